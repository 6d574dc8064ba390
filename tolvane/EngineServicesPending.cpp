// Interim answers of the download engine's adapter I/O services until the engine is part of this
// program: every read reports failure, so no caller takes a made-up value for adapter data.
#include "DiagServices.h"
#include "EngineServices.h"

#include <cstring>

namespace {
constexpr uint32_t kUnavailable = 1;
}

VpdRecord vpd;

uint32_t ReadRev(uint32_t, MailboxBuffer mailbox)
{
    std::memset(mailbox.data(), 0, mailbox.size());
    return kUnavailable;
}

uint32_t ReadRev4(uint32_t, MailboxBuffer mailbox)
{
    std::memset(mailbox.data(), 0, mailbox.size());
    return kUnavailable;
}

uint32_t DumpConfigurationData(uint32_t, std::span<uint8_t>, uint32_t, uint32_t, uint32_t, uint32_t* bytesRead)
{
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    return kUnavailable;
}

uint32_t AdapterFamily(uint32_t)
{
    return 0xFFF20000;
}

uint32_t GetMaxSramSize(uint32_t, uint32_t*, uint32_t*)
{
    return kUnavailable;
}

int CLU_PrintVPD(int, VpdRecord* record, uint8_t)
{
    if (record != nullptr) {
        *record = VpdRecord{};
    }
    return 15;
}

uint32_t DumpConfigRegion(uint32_t, uint32_t, uint32_t, uint32_t* length, std::span<uint8_t>)
{
    if (length != nullptr) {
        *length = 0;
    }
    return kUnavailable;
}

uint32_t IssueMbox1(uint32_t, MailboxBuffer)
{
    return kUnavailable;
}

uint32_t IssueMbox4(uint32_t, MailboxBuffer)
{
    return kUnavailable;
}
