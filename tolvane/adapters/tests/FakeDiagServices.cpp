// Test-only implementation of the adapter I/O services, answering from FakeDiag.
#include "FakeDiagServices.h"

#include "AdapterClass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Replaces the adapter I/O with answers from one FakeDiag object and counts the calls in it. A
// test writes its scripts through Fake(), runs the code and then reads the counters or the
// results. The scripts and the global VPD record outlive a test, so ResetFake has to run before
// the next one. AdapterFamily is not scripted: it passes the question on to AdapterFamily_DOS.
VpdRecord vpd;

namespace {
FakeDiag gFake;

uint32_t ReadRevCommon(uint32_t adapter, MailboxBuffer mailbox)
{
    // Clearing first means that a failing read leaves nothing but the command byte, with no
    // revision from an earlier call.
    std::fill(mailbox.begin(), mailbox.end(), 0);
    // Indexing the map creates a default entry, so an adapter without a script succeeds with zero
    // revisions.
    const FakeAdapter& a = gFake.adapters[adapter];
    mailbox[1] = 17;  // MBX_READ_REV
    if (a.readRevStatus != 0)
        return a.readRevStatus;
    std::memcpy(mailbox.data() + kReadRevBiuRevOffset, &a.biuRev, 4);
    std::memcpy(mailbox.data() + kReadRevSmRevOffset, &a.smRev, 4);
    return 0;
}

template <size_t N>
void Put(char (&field)[N], const std::string& s)
{
    std::snprintf(field, N, "%s", s.c_str());
}
}  // namespace

FakeDiag& Fake()
{
    return gFake;
}

void ResetFake()
{
    gFake = FakeDiag{};
    vpd = VpdRecord{};
}

uint32_t ReadRev(uint32_t adapter, MailboxBuffer mailbox)
{
    ++gFake.readRevCalls;
    return ReadRevCommon(adapter, mailbox);
}

uint32_t ReadRev4(uint32_t adapter, MailboxBuffer mailbox)
{
    ++gFake.readRev4Calls;
    uint32_t status = ReadRevCommon(adapter, mailbox);
    if (status != 0)
        std::printf("Failed IssueMbox4\n");
    return status;
}

uint32_t DumpConfigurationData(uint32_t adapter, std::span<uint8_t> buffer, uint32_t region, uint32_t words,
                               uint32_t offset, uint32_t* bytesRead)
{
    ++gFake.dumpCalls;
    *bytesRead = 0;
    const FakeAdapter& a = gFake.adapters[adapter];
    // The word count is widened before multiplying, so a huge request cannot wrap around and pass
    // the size check.
    if (region != 14 || offset != 0 || static_cast<size_t>(words) * 4 > buffer.size())
        return 0xBAD;
    if (a.region14Status != 0)
        return a.region14Status;
    // A script shorter than the request is copied as far as it goes; the rest of the buffer keeps
    // its contents.
    const size_t n = std::min<size_t>(a.region14.size(), static_cast<size_t>(words) * 4);
    std::copy_n(a.region14.begin(), n, buffer.begin());
    *bytesRead = a.claimedBytes != 0 ? a.claimedBytes : static_cast<uint32_t>(n);
    return 0;
}

uint32_t AdapterFamily(uint32_t adapter)
{
    return AdapterFamily_DOS(adapter);
}

uint32_t GetMaxSramSize(uint32_t adapter, uint32_t* maxRbusSize, uint32_t* maxIbusSize)
{
    ++gFake.sramCalls;
    const FakeAdapter& a = gFake.adapters[adapter];
    if (a.sramStatus != 0)
        return a.sramStatus;
    *maxRbusSize = a.rbus;
    *maxIbusSize = a.ibus;
    return 0;
}

int CLU_PrintVPD(int adapter, VpdRecord* record, uint8_t)
{
    ++gFake.printVpdCalls;
    *record = VpdRecord{};
    const FakeAdapter& a = gFake.adapters[static_cast<uint32_t>(adapter)];
    if (a.vpdStatus != 0) {
        std::printf("Attempt to read VPD information fails. Adapter #%d - RM_STATUS = %d\n", adapter + 1,
                    a.vpdStatus);
        return a.vpdStatus;
    }
    record->present = 1;
    Put(record->SN, a.sn);
    Put(record->V1, a.v1);
    Put(record->V2, a.v2);
    Put(record->V3, a.v3);
    Put(record->V4, a.v4);
    return 0;
}
