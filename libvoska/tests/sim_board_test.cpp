// The board table through the exported interface, inside the demo server: four FCoE ports on two
// converged adapters (hosts 0-3, PCI 05:00.4/.5 and 08:00.4/.5), driver zorvfcoe 12.0.193.14.
#include "libvoska_api.h"
#include "sim_journal.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks what the library's exported calls return and write, with the simulated driver's four
// boards as the known answers. VSK_InitDiagEnv builds the board table and numbers the boards;
// later calls take those numbers, so a test that needs a board builds the table first. Table and
// board modes stay in the library between calls, which is why some tests free the table before
// they start or put a mode back. Several records are pre-filled with a pattern byte, so that a
// field the library must leave alone can be told from one it wrote.
struct Expect {
    uint32_t bus, dev, fn, device;
    uint8_t wwpn_last;
    const char* fw_prefix;
};
// Rows stand in board-number order, because the test below pairs row i with entry i of the filled
// array.
const Expect demo[] = {
    {0x05, 0, 4, 0x0714, 0x14, "10.2.370.15"},
    {0x05, 0, 5, 0x0714, 0x15, "10.2.370.15"},
    {0x08, 0, 4, 0x0724, 0x24, "10.0.803.9"},
    {0x08, 0, 5, 0x0724, 0x25, "10.0.803.9"},
};

TEST(BoardTable, InitDiagEnvFillsTheDemoBoards) {
    std::vector<VSK_BRDINFO> ba(256);
    ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 256), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const VSK_BRDINFO& b = ba[i];
        const Expect& e = demo[i];
        EXPECT_EQ(b.a_busid, e.bus) << i;
        EXPECT_EQ(b.a_devid, e.dev) << i;
        EXPECT_EQ(b.a_pciFunc, e.fn) << i;
        // Device ID in the upper half, vendor ID in the lower: 0x0714 gives 0x071410DF.
        EXPECT_EQ(b.a_pci, (e.device << 16) | 0x10DF) << i;
        EXPECT_EQ(b.a_mem_hi, 0xFFFFFFFFu);
        EXPECT_EQ(b.a_siglvl, 10);
        EXPECT_EQ(b.a_ddi, i);
        EXPECT_STREQ(b.a_drvrid, "12.0.193.14");
        // rfind with start position 0 can match only at the front, so a result of 0 means "begins
        // with"; text after the prefix is not compared.
        EXPECT_EQ(std::string(b.a_fwname).rfind(e.fw_prefix, 0), 0u) << b.a_fwname;
        EXPECT_EQ(b.a_offmask, 1u);  // online
        EXPECT_EQ(b.a_wwpn[0], 0x10);
        EXPECT_EQ(b.a_wwpn[7], e.wwpn_last);
        EXPECT_EQ(b.a_onmask, 0x1F40Fu | ONDI_LTL_ENDIAN | ONDI_SLI2);
        EXPECT_GT(b.a_intrlvl, 0u);
    }
    EXPECT_EQ(VSK_GetInitDiagStatus(), 0u);
    EXPECT_EQ(VSK_FreeDiagEnv(), 0u);
}

TEST(BoardTable, NoManagementVersionMeansNoBoards) {
    // The driver's answer to the management-version request fails.
    const char* state = std::getenv("SIMHOST_STATE");
    ASSERT_NE(state, nullptr);
    {
        // The inner scope closes the stream, so the fault line is in the file before the library
        // call that has to meet it.
        std::ofstream faults(std::string(state) + "/faults", std::ios::app);
        faults << "vendor 6 count=* result=-5\n";
    }
    std::vector<VSK_BRDINFO> ba(8);
    EXPECT_EQ(VSK_InitDiagEnv(ba.data(), 8), 0u);
    // No boards, but not for want of hosts: the caller learns the list was not had.
    EXPECT_EQ(VSK_GetInitDiagStatus(), 1u);
    VSK_PCIIds ids{};
    // With no table built, even index 0 is refused; 3 is the same answer an index past the last
    // board gets.
    EXPECT_EQ(VSK_GetPCIIds(0, &ids), 3u);
    // Opening with trunc empties the fault file, so later tests get normal answers again. The
    // checks since the fault was written are EXPECTs, so a failing one still gets here.
    std::ofstream(std::string(state) + "/faults", std::ios::trunc);
}

// Calls once for the list, once more for the same count, then with an array of exactly that count.
// All three must give the same bytes.
TEST(BoardTable, TheUtilitysThreeCallPattern) {
    std::vector<VSK_BRDINFO> first(256), second(256);
    const uint32_t n = VSK_InitDiagEnv(first.data(), 256);
    ASSERT_EQ(n, 4u);
    ASSERT_EQ(VSK_InitDiagEnv(second.data(), 256), n);
    std::vector<VSK_BRDINFO> exact(n);
    ASSERT_EQ(VSK_InitDiagEnv(exact.data(), n), n);
    for (uint32_t i = 0; i < n; ++i) {
        // memcmp also covers bytes the library may not write; the vectors start zeroed, so those
        // compare equal.
        EXPECT_EQ(std::memcmp(&first[i], &exact[i], sizeof(VSK_BRDINFO)), 0) << i;
        EXPECT_EQ(std::memcmp(&second[i], &exact[i], sizeof(VSK_BRDINFO)), 0) << i;
    }
}

// The return value is the number of boards found, not the number copied: room for 1 still returns
// 4. Only entries that fit get a board number, which limits what later calls accept.
TEST(BoardTable, SmallArraysGetTheFullCount) {
    // Starts without a table, so the numbering checked below comes from this test's own call.
    VSK_FreeDiagEnv();
    VSK_BRDINFO one[1];
    std::memset(one, 0, sizeof one);
    EXPECT_EQ(VSK_InitDiagEnv(one, 1), 4u);
    EXPECT_EQ(one[0].a_pciFunc, 4);
    VSK_PCIIds ids{};
    EXPECT_EQ(VSK_GetPCIIds(0, &ids), 0u);
    EXPECT_EQ(VSK_GetPCIIds(1, &ids), 3u);  // only board 0 was numbered
    // A null array with size 0 serves as a pure count query.
    EXPECT_EQ(VSK_InitDiagEnv(nullptr, 0), 4u);
}

TEST(BoardTable, OlderEntriesAndPciIds) {
    // The older entry takes no array size, so the caller must bring enough room; 32 entries are
    // ample for four boards.
    std::vector<BRDINFO> old(32);
    std::memset(old.data(), 0xAB, old.size() * sizeof(BRDINFO));
    ASSERT_EQ(InitDiagEnv(old.data()), 4u);
    EXPECT_EQ(old[2].a_busid, 8u);
    EXPECT_EQ(old[2].a_ddi, 2);
    EXPECT_EQ(old[2].a_rsvd1, 0xAB);  // left as the caller had it
    EXPECT_STREQ(old[2].a_drvrid, "12.0.193.14");

    VSK_PCIIds ids;
    std::memset(&ids, 0x5A, sizeof ids);
    // Board 3 is the last one, 08:00.5, and index 4 below is the first one out of range.
    EXPECT_EQ(VSK_GetPCIIds(3, &ids), 0u);
    EXPECT_EQ(ids.pciSegment, 0u);
    EXPECT_EQ(ids.pciBus, 8u);
    EXPECT_EQ(ids.pciDevice, 0u);
    EXPECT_EQ(ids.pciFunction, 5u);
    EXPECT_EQ(ids.reserved[0], 0x5A5A5A5A5A5A5A5Aull);
    EXPECT_EQ(VSK_GetPCIIds(4, &ids), 3u);
    EXPECT_EQ(FreeDiagEnv(), 0u);
    // Freeing the table takes the numbers away: index 0, valid a moment ago, is now refused like
    // index 4.
    EXPECT_EQ(VSK_GetPCIIds(0, &ids), 3u);
}

// Hosts without a board number carry -1 inside the library: index 0xFFFFFFFF must not reach them,
// before the board table is built or when it numbers only some hosts.
TEST(BoardTable, UnnumberedHostIsNoBoard) {
    const uint32_t none = 0xFFFFFFFF;
    // Run once for each state of the table. The trace text tells which of the two a failure
    // belongs to.
    auto unreachable = [&](const char* when) {
        SCOPED_TRACE(when);
        HBA_ADAPTERATTRIBUTES attrs{};
        EXPECT_NE(GetAdapterAttributes(none, &attrs), 0u);
        // attrs starts zeroed, so an empty Model shows that no host's attributes were filled in
        // despite the error.
        EXPECT_EQ(attrs.Model[0], '\0');
        MboxImage m(256, MBX_READ_REV);
        EXPECT_EQ(VSK_IssueMboxWithRetryV2(none, m.mb(), 64, 0, 0), 3u);
        // The return code alone would not show whether the command went out; the journal must hold
        // no mailbox request at all.
        EXPECT_TRUE(journal_lines("req=mbox").empty());
    };
    VSK_FreeDiagEnv();
    unreachable("before the board table");
    VSK_BRDINFO one[1] = {};
    // Room for one entry numbers board 0 and leaves the other three hosts unnumbered, the case
    // where a search for -1 could find one.
    ASSERT_EQ(VSK_InitDiagEnv(one, 1), 4u);
    unreachable("with board 0 numbered only");
    VSK_FreeDiagEnv();
}

// SetBrdEnv returns the mode in force after the call, and DDI_SHOW reads it without a change: 1,
// then 2 after DDI_OFFDI, still 2 when shown, and 1 again after DDI_ONDI. An unknown mode or board
// gives 0.
TEST(BoardModes, SetReadAndDump) {
    std::vector<VSK_BRDINFO> ba(8);
    ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 4u);
    EXPECT_EQ(SetBrdEnv(0, DDI_SHOW), 1u);
    EXPECT_EQ(SetBrdEnv(0, DDI_OFFDI), 2u);
    EXPECT_EQ(SetBrdEnv(0, DDI_SHOW), 2u);
    // Puts board 0 back in its first mode, which SetDiagEnv reads below.
    EXPECT_EQ(SetBrdEnv(0, DDI_ONDI), 1u);
    EXPECT_EQ(SetBrdEnv(0, 6), 0u);
    EXPECT_EQ(SetBrdEnv(9, DDI_SHOW), 0u);
    EXPECT_EQ(SetDiagEnv(DDI_SHOW), 1u);
    EXPECT_EQ(VSK_SetDumpEnv(9, 2), 1u);
}

// A reset type that is not accepted gives 4 and a missing board gives 1, so a caller can tell the
// two apart; 0 is success.
TEST(Reset, TypesAndResults) {
    std::vector<VSK_BRDINFO> ba(8);
    ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 4u);
    EXPECT_EQ(VSK_ResetAdapter(0, SLI_RESET_UNKNOWN), 4u);
    EXPECT_EQ(VSK_ResetAdapter(0, 7), 4u);
    EXPECT_EQ(VSK_ResetAdapter(9, SLI_RESET_SELECTIVE), 1u);
    EXPECT_EQ(VSK_ResetAdapter(0, SLI_RESET_SELECTIVE), 0u);
    EXPECT_EQ(VSK_ResetAdapter(0, SLI_RESET_FW_RESET), 0u);
}

TEST(DriverInfo, VersionFourRecord) {
    std::vector<VSK_BRDINFO> ba(8);
    ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 4u);
    VSKDRVINFO info;
    std::memset(&info, 0xEE, sizeof info);
    // The version is an input as well: the caller states which record layout it holds, and the
    // library answers according to it.
    info.drvInfoVer = 4;
    EXPECT_EQ(VSK_GetDrvInfo(0, &info), 0u);
    EXPECT_EQ(info.drvInfoVer, 4);
    EXPECT_EQ(info.drvType, 16);
    EXPECT_EQ(info.rmLevel, 3);
    EXPECT_EQ(info.hbaapiLevel, 1);
    EXPECT_STREQ(info.drvVer, "12.0.193.14");
    EXPECT_STREQ(info.drvName, "zorvfco");
    EXPECT_EQ(info.ftrDrvName[0], 0);
    EXPECT_EQ(info.d_id, 0x010400u);
    EXPECT_EQ(info.wwpn[7], 0x14);
    EXPECT_EQ(info.wwnn[0], 0x20);
    EXPECT_EQ(info.sliMode, 4u);
    // Still the fill pattern: the call succeeds without writing this field.
    EXPECT_EQ(info.NPIVsupport, 0xEEEEEEEEu);
    char host[64] = {};
    ::gethostname(host, sizeof host);
    EXPECT_EQ(std::string(info.hostname, strnlen(info.hostname, sizeof info.hostname)), host);
    // FCoE function, SLI-4 path; the zorvfcoe tables offer Velora support and priority but no
    // nvme_info or authentication switch.
    EXPECT_EQ(info.featureList & 0x71u, 0x71u);
    // A mask compared with itself needs all its bits set, one compared with 0 needs none. 0x71 is
    // 0x40 + 0x20 + 0x10 + 0x01, so four features are required there. Bits outside these masks are
    // not checked.
    EXPECT_EQ(info.featureList & 0x200u, 0x200u);
    EXPECT_EQ(info.featureList & 0x400u, 0u);
    EXPECT_EQ(info.featureList & 0x1000u, 0x1000u);
    EXPECT_EQ(info.featureList & (0x8000u | 0x4u), 0u);
}

// For a version other than 4 the call returns 4 and writes 4 into drvInfoVer, yet still fills the
// common fields such as drvVer. Of the three versions tried, only 3 gets the host name.
TEST(DriverInfo, OtherRecordVersionsAndNoBoard) {
    std::vector<VSK_BRDINFO> ba(8);
    ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 4u);
    struct Case {
        uint8_t ver;
        bool hostname;
    } cases[] = {{1, false}, {3, true}, {5, false}};
    for (const Case& c : cases) {
        VSKDRVINFO info;
        std::memset(&info, 0xEE, sizeof info);
        info.drvInfoVer = c.ver;
        EXPECT_EQ(VSK_GetDrvInfo(1, &info), 4u) << int(c.ver);
        EXPECT_EQ(info.drvInfoVer, 4);
        EXPECT_EQ(info.sliMode, 0xEEEEEEEEu);
        EXPECT_EQ(info.featureList, 0xEEEEEEEEEEEEEEEEull);
        // The cast matters where char is signed: 0xEE would read as -18 and differ from 0xEE even
        // when untouched.
        EXPECT_EQ(static_cast<uint8_t>(info.hostname[0]) != 0xEE, c.hostname) << int(c.ver);
        EXPECT_STREQ(info.drvVer, "12.0.193.14");
    }
    VSKDRVINFO info{};
    info.drvInfoVer = 4;
    EXPECT_EQ(VSK_GetDrvInfo(7, &info), 12u);
}

// A host name longer than the record's 32 bytes, up to the 64 characters Linux allows, is cut and
// ends within the field; the next field stays as the caller left it. The name is set in a UTS
// namespace of a child of its own.
TEST(DriverInfo, LongHostNameEndsWithinTheField) {
    for (const std::string& name : {std::string("simhost-with-a-rather-long-name.example.test"),  // 44 characters
                                   std::string(64, 'h')}) {
        SCOPED_TRACE(name.size());
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A new UTS namespace needs privilege; without it the child ends with 3. _exit leaves
            // without running the exit handlers or flushing the stdio buffers inherited from the
            // parent.
            if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(name.data(), name.size()) != 0)
                ::_exit(3);
            std::vector<VSK_BRDINFO> ba(8);
            if (VSK_InitDiagEnv(ba.data(), 8) != 4)
                ::_exit(4);
            VSKDRVINFO info;
            std::memset(&info, 0xEE, sizeof info);
            info.drvInfoVer = 4;
            if (VSK_GetDrvInfo(0, &info) != 0)
                ::_exit(5);
            // Must come before strlen, which would run past the field if no terminator were there.
            if (std::memchr(info.hostname, '\0', sizeof info.hostname) == nullptr)
                ::_exit(6);
            // The 32-byte field holds 31 characters and the terminator, so the 44-character name
            // must arrive as "simhost-with-a-rather-long-name".
            if (std::strlen(info.hostname) != sizeof info.hostname - 1 ||
                name.compare(0, sizeof info.hostname - 1, info.hostname) != 0)
                ::_exit(7);
            ::_exit(info.NPIVsupport == 0xEEEEEEEEu ? 0 : 8);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no UTS namespace, 4-5: no board, 6: unterminated, 7: wrong name, "
                                             "8: next field written";
    }
}

// The length counts bytes. Seven bytes hold one whole 32-bit word, which is reversed, and a tail
// of three that stays; a length of 3 holds no word, so the second call changes nothing.
TEST(Swap, WholeWordsOnly) {
    uint8_t buf[7] = {1, 2, 3, 4, 5, 6, 7};
    swap32_buffer(buf, 7);
    const uint8_t want[7] = {4, 3, 2, 1, 5, 6, 7};
    EXPECT_EQ(std::memcmp(buf, want, 7), 0);
    swap32_buffer(buf, 3);
    EXPECT_EQ(std::memcmp(buf, want, 7), 0);
}

TEST(LibVersion, Text) {
    // The call takes no size, so the buffer must be large enough beforehand; this text needs 10
    // bytes with its terminator.
    char ver[19];
    VSK_GetLibVer(ver);
    EXPECT_STREQ(ver, "12.0.1241");
}

}  // namespace
