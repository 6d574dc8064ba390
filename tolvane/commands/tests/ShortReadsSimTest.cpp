// Every reader of adapter memory, NV data and configuration regions, given an answer that brings
// nothing or only a part of what it asked for, inside the simulated server of diaglib.srv (host 0: an
// SLI-4 FCoE function, host 1: an SLI-3 Fibre Channel port). A short answer is a failed read: the
// reader says so, hands out nothing of it and nothing is written from it. The functions that send these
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
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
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
    const char* sends;               // the function of the sources that sends its read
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
    // Both places of the stored names: region 0 short, then region 16 short or empty (every answer,
    // so the look at the byte after a short one meets it too).
    const std::vector<Answer> storedNames = {{"nothing", "mbox DUMP_MEMORY host=HOST count=* word=16:0\n"},
                                             {"part", "mbox DUMP_MEMORY host=HOST count=* word=16:4\n"}};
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
        {{"DumpMemory1, two words", "DumpMemory1", [&] { return twoWordsUnread(fc); }}, false, memory, writes},
        {{"DumpMemory1, SLI-4", "DumpMemory1", [&] { return twoWordsUnread(cna); }}, true, memory, writes},
        {{"GetMaxSramSize", "DumpMemory1",
          [&] {
              uint32_t rbus = 9, ibus = 9;
              return GetMaxSramSize(fc, &rbus, &ibus) != 0 && rbus == 9 && ibus == 9;
          }},
         false, memory, writes},
        {{"ReadJedecID", "ReadJedecWord",
          [&] {
              const uint32_t r = ReadJedecID(fc);
              return r == kDumpShortAnswer || r == kMbxNotDelivered;
          }},
         false, memoryWord, writes},
        {{"GetFullJedecId", "ReadJedecWord", [&] { return GetFullJedecId(fc) == 0; }}, false, memoryWord, writes},
        {{"GetJedecId", "ReadJedecWord", [&] { return GetJedecId(fc) == 0; }}, false, memoryWord, writes},
        {{"ReadNvparms", "ReadNvparms",
          [&] {
              std::array<uint8_t, kNvparmsBytes> out;
              out.fill(0xEE);
              return ReadNvparms(fc, out) != 0 &&
                     std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; });
          }},
         false, block("READ_NV"), writes},
        {{"ReconstructRegion", "ReadRegionArea", [&] { return ReconstructRegion(fc, 8, 60) != 0; }}, false,
         memoryTwo, writes},
        {{"ReadNvramParams", "ReadNvramParams",
          [&] {
              MailboxBuf mb;
              return ReadNvramParams(fc, mb.span()) != 0;
          }},
         false, block("READ_NV"), writes},
        {{"DumpWholeRegion", "DumpConfigRegion",
          [&] {
              std::vector<uint8_t> out(300, 0xEE);
              return DumpWholeRegion(fc, 20, out, 300) != 0;
          }},
         false, region3, writes},
        {{"DumpWholeRegion, SLI-4", "DumpConfigRegion",
          [&] {
              std::vector<uint8_t> out(300, 0xEE);
              return DumpWholeRegion(cna, 20, out, 300) != 0;
          }},
         true, region4, writes},
        {{"ReadFlashIEEEAddress", "DumpConfigRegion",
          [&] {
              std::array<uint8_t, 8> out{};
              return ReadFlashIEEEAddress(fc, out) != 0;
          }},
         false, region3, writes},
        {{"ReadFlashIEEEAddress, SLI-4", "DumpConfigRegion",
          [&] {
              std::array<uint8_t, 8> out{};
              return ReadFlashIEEEAddress(cna, out) != 0;
          }},
         true, region4, writes},
        {{"ReadWakeupParms", "DumpConfigRegion",
          [&] {
              WAKEUP_PARMS parms{};
              return ReadWakeupParms(fc, &parms) != 0;
          }},
         false, region3, writes},
        {{"CLU_ReadNvParms", "CLU_ReadNvParms",
          [&] {
              Region0 out{};
              return CLU_ReadNvParms(fc, out) != 0;
          }},
         false, block("READ_NV"), writes},
        {{"CLU_ReadConfigRegion0", "CLU_GenericDumpV2",
          [&] {
              Region0 out{};
              return CLU_ReadConfigRegion0(fc, out) != 0;
          }},
         false, region3, writes},
        {{"CLU_ReadConfigRegion8_X86", "CLU_GenericDumpV2",
          [&] {
              Region8X86 out{};
              return CLU_ReadConfigRegion8_X86(fc, out) != 0;
          }},
         false, region3, writes},
        {{"CLU_ReadConfigRegion9", "CLU_GenericDumpV2",
          [&] {
              Region9 out{};
              return CLU_ReadConfigRegion9(fc, out) != 0;
          }},
         false, region3, writes},
        {{"CLU_ReadWakeupParams", "CLU_GenericDumpV2",
          [&] {
              WakeupBytes out{};
              return CLU_ReadWakeupParams(fc, out) != 0;
          }},
         false, region3, writes},
        {{"CLU_ReconstructRegion", "CLU_ReconstructRegion", [&] { return CLU_ReconstructRegion(fc, 8, 60) != 0; }},
         false, memoryTwo, writes},
        {{"clearVolatileWWN (its READ_NV)", "ReadNames", [&] { return clearVolatileWWN(fc, 0) != 0; }}, false,
         block("READ_NV"), writes},
        {{"displayAdapterWWN (its READ_NV)", "displayAdapterWWN",
          [&] {
              gAdapters[fc].ieeeAddress[0] = 0x10000000;
              gAdapters[fc].ieeeAddress[1] = 0xC9000002;
              uint32_t port[2] = {}, node[2] = {}, factory[2] = {}, code = 0;
              return displayAdapterWWN(fc, port, node, factory, code) != 0 && port[0] == 0 && node[0] == 0;
          }},
         false, block("READ_NV"), writes},
        {{"displayAdapterWWN (its stored names: region 0, then region 16)", "DumpConfigRegion",
          [&] {
              gAdapters[fc].ieeeAddress[0] = 0x10000000;
              gAdapters[fc].ieeeAddress[1] = 0xC9000002;
              uint32_t port[2] = {}, node[2] = {}, factory[2] = {}, code = 0;
              return displayAdapterWWN(fc, port, node, factory, code) != 0;
          }},
         false, storedNames, writes},
        {{"AppendVxVPDField (reads the VPD it edits)", "DumpConfigRegion",
          [&] {
              const uint8_t data[] = {'1', '2', '3', '4'};
              return AppendVxVPDField(fc, "V1", data, sizeof data) != 0;
          }},
         false, region3, writes},
        {{"displayNVlog (its event-log reads)", "displayNVlog", [&] { return displayNVlog(fc) != 0; }}, false,
         block("58"), writes},
        {{"ReadConfigRegion (SAVEVPD: nothing saved)", "DumpConfigRegion",
          [&] {
              const std::string saved = state + "/short.vpd";
              std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", saved.c_str());
              gRegion = 14;
              gConfigLength = 164;
              gWriteVPD = 1;
              const uint32_t rc = ReadConfigRegion(fc);
              gWriteVPD = 0;
              return rc == 30 && !std::filesystem::exists(saved);
          }},
         false, region3, writes},
        {{"CLU_GetBoardTemp (no temperature from a cut answer)", "CLU_GetBoardTemp",
          [&] {
              // A family whose ports answer their temperature.
              AdapterListEntry& e = gAdapters[fc];
              const auto kept = std::make_pair(e.pciDeviceId, e.jedecId);
              e.pciDeviceId = 0xF100;
              e.jedecId = 0x1004;
              uint32_t temperature = 0x5A5A5A;
              const uint32_t rc = CLU_GetBoardTemp(fc, &temperature);
              std::tie(e.pciDeviceId, e.jedecId) = kept;
              return rc != 0 || temperature == 0;
          }},
         false, block("DUMP_MEMORY"), writes},
        {{"CLU_GetVPD, SLI-4", "CLU_GetVPD",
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

    // Every function that sends one of these reads has its readers in the table. A function is found
    // from its body: one that names a read's command (or one of the requests below) and reaches an
    // adapter sends it; one that names it and answers nothing (void) only builds the request, and its
    // callers are the senders. Functions start at column 0 and their bodies open and close there.
    std::set<std::string> named;
    for (const Row& row : rows)
        named.insert(row.reader.sends);
    struct Function {
        std::string file, name, signature, body;
    };
    std::vector<Function> functions;
    std::set<std::string> commands = {"MBX_DUMP_MEMORY", "MBX_READ_NV", "VSK_IssueDumpMBox", "kMbxReadNvLog"};
    const std::regex head(R"(^[A-Za-z].*?([A-Za-z_]\w*)\()");
    const std::regex alias(R"(^\s*(?:inline )?constexpr \w+ (\w+) = (\w+);)");
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(TOLVANE_SOURCES)) {
        const fs::path& p = entry.path();
        const std::string text = p.string();
        if (!entry.is_regular_file() || p.extension() != ".cpp" || text.find("/tests/") != std::string::npos ||
            text.find("/fuzz/") != std::string::npos || text.find("/testing/") != std::string::npos)
            continue;
        std::istringstream in(ReadFile(text));
        Function f{p.filename().string(), "", "", ""};
        bool inBody = false;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (inBody) {
                if (line.rfind("}", 0) == 0) {
                    inBody = false;
                    functions.push_back(f);
                } else {
                    f.body += line + "\n";
                }
            } else if (line.rfind("{", 0) == 0) {
                inBody = true;
                f.body.clear();
            } else if (std::regex_search(line, m, head) && line.back() != ';') {
                f.name = m[1];
                f.signature = line;
            } else if (std::regex_search(line, m, alias) && commands.count(m[2]) != 0) {
                commands.insert(m[1]);
            }
        }
    }
    auto names = [](const std::string& body, const std::set<std::string>& words) {
        return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
            return std::regex_search(body, std::regex("\\b" + w + "\\b"));
        });
    };
    std::set<std::string> builders;
    for (const Function& f : functions)
        if (f.signature.rfind("void ", 0) == 0 && names(f.body, commands))
            builders.insert(f.name);
    std::set<std::string> requests = commands;
    requests.insert(builders.begin(), builders.end());
    std::set<std::string> sending;
    for (const Function& f : functions)
        if (builders.count(f.name) == 0 && names(f.body, requests))
            sending.insert(f.file + ": " + f.name);
    // The scan must see the readers it knows: one in each layer that sends them.
    for (const char* known : {"ConfigRegions.cpp: DumpConfigRegion", "diaglib.cpp: DumpMemory1",
                              "BootRegions.cpp: CLU_ReadNvParms", "cmd_nvlog.cpp: displayNVlog"})
        EXPECT_EQ(sending.count(known), 1u) << known << " not found by the scan";
    for (const std::string& function : sending)
        EXPECT_TRUE(named.count(function.substr(function.find(": ") + 2)) != 0)
            << function << " sends reads that no row of the table tries";
}

}  // namespace
