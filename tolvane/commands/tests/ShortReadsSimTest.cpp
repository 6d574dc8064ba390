// Every reader of adapter memory, NV data and configuration regions, given an answer that brings
// nothing or only a part of what it asked for, inside the simulated server of diaglib.srv (host 0: an
// SLI-4 FCoE function, host 1: an SLI-3 Fibre Channel port). A short answer is a failed read: the
// reader says so, hands out nothing of it and nothing is written from it. The files that send these
// reads are found from the sources, and each must have its readers in the table.
#include "AdapterList.h"
#include "BootRegions.h"
#include "Clu_Vpd.h"
#include "ConfigRegions.h"
#include "Listing.h"
#include "NvLog.h"
#include "SimServerFixture.h"
#include "VpdEdit.h"
#include "Wakeup.h"
#include "Wwn.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using simserver::ReadFile;
using simserver::WriteFile;

// fc: the SLI-3 port (host 1); cna: the SLI-4 FCoE function (host 0).
class ShortReads : public simserver::SliLevelsServerTest {
protected:
    void SetUp() override
    {
        SliLevelsServerTest::SetUp();
        if (HasFatalFailure())
            return;
        // The SLI-3 port's boot regions, its factory name and its wakeup parameters.
        std::string region0(kRegion0Bytes, '\0');
        region0.replace(0, 8, "\x10\x00\x00\x00\xc9\x00\x00\x02", 8);
        std::string region8(kRegion8X86Bytes, '\0');
        region8.replace(0, 4, "BIOS");
        std::string region9(kRegion9Bytes, '\0');
        region9.replace(0, 4, "EXTB");
        std::string wakeup(60, '\x11');
        const std::string dir = state + "/adapters/hba/";
        WriteFile(dir + "region-0.bin", region0);
        WriteFile(dir + "region-4.bin", wakeup);
        WriteFile(dir + "region-8.bin", region8);
        WriteFile(dir + "region-9.bin", region9);
        WriteFile(dir + "region-16.bin", std::string("\x00\x00\x00\x10\x02\x00\x00\xc9", 8));
    }
};

// One reader: where it is, and a call that answers true when it reported the read as failed (and
// kept its output as it was).
struct Reader {
    const char* name;
    const char* file;                // the source file that sends its read
    std::function<bool()> failed;
};

// The faults of one kind of short answer: the rule lines, with HOST standing for the reader's host.
struct Answer {
    const char* kind;
    std::string rules;
};

std::string WithHost(std::string rules, uint32_t host)
{
    for (size_t at; (at = rules.find("HOST")) != std::string::npos;)
        rules.replace(at, 4, std::to_string(host));
    return rules;
}

TEST_F(ShortReads, EveryReaderTakesAShortAnswerAsAFailedRead)
{
    const uint32_t fcHost = 1, cnaHost = 0;
    // Adapter-memory dumps: the answer's word count (byte 16) says none, or fewer words than asked;
    // a one-word read can only come back cut off (fewer bytes than the block).
    const std::vector<Answer> memory = {{"nothing", "mbox DUMP_MEMORY host=HOST word=16:0\n"},
                                        {"part", "mbox DUMP_MEMORY host=HOST word=16:1\n"}};
    const std::vector<Answer> memoryWord = {{"nothing", "mbox DUMP_MEMORY host=HOST word=16:0\n"},
                                            {"part", "mbox DUMP_MEMORY host=HOST short=200\n"}};
    // Two reads in a row (the load-list head, then its first entry): each one short in turn.
    const std::vector<Answer> memoryTwo = {{"nothing", "mbox DUMP_MEMORY host=HOST word=16:0\n"},
                                           {"part", "mbox DUMP_MEMORY host=HOST skip=1 word=16:3\n"}};
    // SLI-3 region dumps answer their byte count at 16; the SLI-4 region dump at 24, and the library
    // asks once more for what is missing.
    const std::vector<Answer> region3 = {{"nothing", "mbox DUMP_MEMORY host=HOST word=16:0\n"},
                                         {"part", "mbox DUMP_MEMORY host=HOST word=16:4\n"}};
    const std::vector<Answer> region4 = {
        {"nothing", "mbox DUMP_MEMORY host=HOST word=24:0\n"},
        {"part", "mbox DUMP_MEMORY host=HOST word=24:4\nmbox DUMP_MEMORY host=HOST skip=1 word=24:0\n"}};
    // Both places of the stored names: region 0 short, then region 16 short or empty.
    const std::vector<Answer> storedNames = {{"nothing", "mbox DUMP_MEMORY host=HOST count=2 word=16:0\n"},
                                             {"part", "mbox DUMP_MEMORY host=HOST word=16:4\n"
                                                      "mbox DUMP_MEMORY host=HOST skip=1 word=16:4\n"}};
    // Commands whose answer is the block itself: nothing, or the block cut off.
    auto block = [](const char* command) {
        return std::vector<Answer>{{"nothing", std::string("mbox ") + command + " host=HOST empty\n"},
                                   {"part", std::string("mbox ") + command + " host=HOST short=200\n"}};
    };

    // Two words of memory asked for: a failure, and the destination as it was.
    auto twoWordsUnread = [](uint32_t board) {
        std::array<uint8_t, 8> out;
        out.fill(0xEE);
        return DumpMemory1(board, out, 0x788, 2) != 0 &&
               std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; });
    };
    struct Row {
        Reader reader;
        bool sli4;
        std::vector<Answer> answers;
        std::string notWritten;  // commands that must not follow the short answer
    };
    const std::string writes = "cmd=UPDATE_CFG|cmd=WRITE_NV|cmd=LOAD_SM|cmd=WRITE_VPARMS";
    const std::vector<Row> rows = {
        {{"DumpMemory1, two words", "diaglib.cpp", [&] { return twoWordsUnread(fc); }}, false, memory, writes},
        {{"DumpMemory1, SLI-4", "diaglib.cpp", [&] { return twoWordsUnread(cna); }}, true, memory, writes},
        {{"GetMaxSramSize", "diaglib.cpp",
          [&] {
              uint32_t rbus = 9, ibus = 9;
              return GetMaxSramSize(fc, &rbus, &ibus) != 0 && rbus == 9 && ibus == 9;
          }},
         false, memory, writes},
        {{"ReadJedecID", "diaglib.cpp",
          [&] {
              const uint32_t r = ReadJedecID(fc);
              return r == kDumpShortAnswer || r == kMbxNotDelivered;
          }},
         false, memoryWord, writes},
        {{"GetFullJedecId", "diaglib.cpp", [&] { return GetFullJedecId(fc) == 0; }}, false, memoryWord, writes},
        {{"GetJedecId", "diaglib.cpp", [&] { return GetJedecId(fc) == 0; }}, false, memoryWord, writes},
        {{"ReadNvparms", "diaglib.cpp",
          [&] {
              std::array<uint8_t, kNvparmsBytes> out;
              out.fill(0xEE);
              return ReadNvparms(fc, out) != 0 &&
                     std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; });
          }},
         false, block("READ_NV"), writes},
        {{"ReconstructRegion", "ConfigRegions.cpp", [&] { return ReconstructRegion(fc, 8, 60) != 0; }}, false,
         memoryTwo, writes},
        {{"ReadNvramParams", "ConfigRegions.cpp",
          [&] {
              MailboxBuf mb;
              return ReadNvramParams(fc, mb.span()) != 0;
          }},
         false, block("READ_NV"), writes},
        {{"DumpWholeRegion", "ConfigRegions.cpp",
          [&] {
              std::vector<uint8_t> out(300, 0xEE);
              return DumpWholeRegion(fc, 20, out, 300) != 0;
          }},
         false, region3, writes},
        {{"DumpWholeRegion, SLI-4", "ConfigRegions.cpp",
          [&] {
              std::vector<uint8_t> out(300, 0xEE);
              return DumpWholeRegion(cna, 20, out, 300) != 0;
          }},
         true, region4, writes},
        {{"ReadFlashIEEEAddress", "ConfigRegions.cpp",
          [&] {
              std::array<uint8_t, 8> out{};
              return ReadFlashIEEEAddress(fc, out) != 0;
          }},
         false, region3, writes},
        {{"ReadFlashIEEEAddress, SLI-4", "ConfigRegions.cpp",
          [&] {
              std::array<uint8_t, 8> out{};
              return ReadFlashIEEEAddress(cna, out) != 0;
          }},
         true, region4, writes},
        {{"ReadWakeupParms", "ConfigRegions.cpp",
          [&] {
              WAKEUP_PARMS parms{};
              return ReadWakeupParms(fc, &parms) != 0;
          }},
         false, region3, writes},
        {{"CLU_ReadNvParms", "BootRegions.cpp",
          [&] {
              Region0 out{};
              return CLU_ReadNvParms(fc, out) != 0;
          }},
         false, block("READ_NV"), writes},
        {{"CLU_ReadConfigRegion0", "BootRegions.cpp",
          [&] {
              Region0 out{};
              return CLU_ReadConfigRegion0(fc, out) != 0;
          }},
         false, region3, writes},
        {{"CLU_ReadConfigRegion8_X86", "BootRegions.cpp",
          [&] {
              Region8X86 out{};
              return CLU_ReadConfigRegion8_X86(fc, out) != 0;
          }},
         false, region3, writes},
        {{"CLU_ReadConfigRegion9", "BootRegions.cpp",
          [&] {
              Region9 out{};
              return CLU_ReadConfigRegion9(fc, out) != 0;
          }},
         false, region3, writes},
        {{"CLU_ReadWakeupParams", "BootRegions.cpp",
          [&] {
              WakeupBytes out{};
              return CLU_ReadWakeupParams(fc, out) != 0;
          }},
         false, region3, writes},
        {{"CLU_ReconstructRegion", "BootRegions.cpp", [&] { return CLU_ReconstructRegion(fc, 8, 60) != 0; }},
         false, memoryTwo, writes},
        {{"clearVolatileWWN (its READ_NV)", "Wwn.cpp", [&] { return clearVolatileWWN(fc, 0) != 0; }}, false,
         block("READ_NV"), writes},
        {{"displayAdapterWWN (its READ_NV)", "cmd_listing.cpp",
          [&] {
              gAdapters[fc].ieeeAddress[0] = 0x10000000;
              gAdapters[fc].ieeeAddress[1] = 0xC9000002;
              uint32_t port[2] = {}, node[2] = {}, factory[2] = {}, code = 0;
              return displayAdapterWWN(fc, port, node, factory, code) != 0 && port[0] == 0 && node[0] == 0;
          }},
         false, block("READ_NV"), writes},
        {{"displayAdapterWWN (its stored names: region 0, then region 16)", "cmd_listing.cpp",
          [&] {
              gAdapters[fc].ieeeAddress[0] = 0x10000000;
              gAdapters[fc].ieeeAddress[1] = 0xC9000002;
              uint32_t port[2] = {}, node[2] = {}, factory[2] = {}, code = 0;
              return displayAdapterWWN(fc, port, node, factory, code) != 0;
          }},
         false, storedNames, writes},
        {{"AppendVxVPDField (reads the VPD it edits)", "ConfigRegions.cpp",
          [&] {
              const uint8_t data[] = {'1', '2', '3', '4'};
              return AppendVxVPDField(fc, "V1", data, sizeof data) != 0;
          }},
         false, region3, writes},
        {{"displayNVlog (its event-log reads)", "cmd_nvlog.cpp", [&] { return displayNVlog(fc) != 0; }}, false,
         block("58"), writes},
        {{"CLU_GetVPD, SLI-4", "Clu_Vpd.cpp",
          [&] {
              std::array<uint8_t, 1000> out{};
              uint32_t length = static_cast<uint32_t>(out.size());
              return CLU_GetVPD(cna, out, &length) != 0;
          }},
         true, region4, writes},
    };

    for (const Row& row : rows) {
        for (const Answer& answer : row.answers) {
            const std::string what = std::string(row.reader.name) + " (" + answer.kind + ")";
            std::filesystem::remove(state + "/faults.seen");
            Faults(WithHost(answer.rules, row.sli4 ? cnaHost : fcHost));
            const size_t mark = Journal().size();
            EXPECT_TRUE(row.reader.failed()) << what;
            Faults("");
            const std::string j = Journal().substr(mark);
            const size_t fault = j.find("fault=");
            EXPECT_NE(fault, std::string::npos) << what << ": the short answer never came\n" << j;
            if (fault == std::string::npos)
                continue;
            for (size_t from = 0, bar; from < row.notWritten.size(); from = bar + 1) {
                bar = row.notWritten.find('|', from);
                const std::string command = row.notWritten.substr(from, bar - from);
                EXPECT_EQ(j.find(command, fault), std::string::npos) << what << ": " << command << "\n" << j;
                if (bar == std::string::npos)
                    break;
            }
        }
    }

    // Every source file that sends one of these reads has its readers in the table.
    std::set<std::string> named;
    for (const Row& row : rows)
        named.insert(row.reader.file);
    std::set<std::string> sending;
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(TOLVANE_SOURCES)) {
        const fs::path& p = entry.path();
        const std::string text = p.string();
        if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h") ||
            text.find("/tests/") != std::string::npos || text.find("/fuzz/") != std::string::npos ||
            text.find("/testing/") != std::string::npos)
            continue;
        const std::string source = ReadFile(text);
        for (const char* token : {"MBX_DUMP_MEMORY", "MBX_READ_NV", "VSK_IssueDumpMBox", "kMbxReadNvLog"}) {
            if (source.find(token) != std::string::npos && p.extension() == ".cpp")
                sending.insert(p.filename().string());
        }
    }
    EXPECT_FALSE(sending.empty());
    for (const std::string& file : sending)
        EXPECT_TRUE(named.count(file) != 0) << file << " sends reads that no row of the table tries";
}

}  // namespace
