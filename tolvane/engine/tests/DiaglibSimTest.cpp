// The mailbox layer, the SLI-3 commands, the region commands and the VPD readers against the simulated
// adapters of diaglib.srv (host 0: SLI-4 FCoE function, host 1: SLI-3 Fibre Channel port). Runs
// inside simhost; the adapter's journal tells which commands went out.
#include "AdapterList.h"
#include "ConfigRegions.h"
#include "SimServerFixture.h"
#include "VpdRead.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using simserver::ReadFile;
using simserver::WriteFile;

// Splits at newlines. Empty text gives an empty vector, so NewJournal().empty() means that nothing
// was journalled; a last line without a newline is still returned.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Counts the lines that contain the text, each line once at most. The match is a plain substring:
// "words=1" would also count a line with "words=17", so patterns have to be long enough to tell
// commands apart.
size_t Count(const std::vector<std::string>& lines, const std::string& what)
{
    size_t n = 0;
    for (const auto& l : lines)
        n += l.find(what) != std::string::npos ? 1 : 0;
    return n;
}

// Bytes of the fixture's regions (as diaglib.srv gives them).
std::vector<uint8_t> Region300()
{
    // Byte i is (i * 7 + 3) mod 256: 0x03, 0x0A, 0x11, 0x18 and so on. Because 7 is odd, the
    // values repeat only after 256 bytes, so a piece copied to the wrong offset shows up in a
    // comparison: offset 108 must hold 0xF7, not 0x03.
    std::vector<uint8_t> b(300);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>((i * 7 + 3) & 0xFF);
    return b;
}

// Adds a position in the adapter's journal to the two-adapter server fixture. A test usually calls
// NewJournal() to drop what came before, runs one operation, and calls it again to see what that
// operation sent.
class DiagSim : public simserver::SliLevelsServerTest {
protected:
    void SetUp() override
    {
        SliLevelsServerTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure())
            return;
        // These globals outlive a test. Without the reset, a command and status left by an earlier
        // failure could pass for this test's own, and a leftover gWriteVPD would make
        // ReadConfigRegion save to a file instead of printing.
        gErrorData[0] = gErrorData[1] = 0;
        gWriteVPD = 0;
    }

    // Journal lines written since the last call.
    std::vector<std::string> NewJournal()
    {
        const std::string all = ReadFile(state + "/journal");
        // The whole file is read again and cut at the size seen last time. The min keeps substr
        // from throwing should the journal be shorter than before.
        const std::string fresh = all.substr(std::min(seen_, all.size()));
        seen_ = all.size();
        return Lines(fresh);
    }

private:
    size_t seen_ = 0;
};

// ---- mailbox layer and wrappers -------------------------------------------------------------------

TEST_F(DiagSim, RevisionsOnBothPaths)
{
    MailboxBuf mb;
    ASSERT_EQ(ReadRev(fc, mb.span()), 0u);
    EXPECT_EQ(GetWord(mb.bytes, kReadRevBiuRevOffset), 2u);
    EXPECT_EQ(GetWord(mb.bytes, kReadRevSmRevOffset), 7u);
    EXPECT_EQ(GetWord(mb.bytes, 16), 0x02800005u);
    ASSERT_EQ(ReadRev4(cna, mb.span()), 0u);
    EXPECT_EQ(GetWord(mb.bytes, 16), 0x0A020172u);
    const auto j = NewJournal();
    // ReadRev and ReadRev4 take different entry points but journal the same command name, hence
    // two in total and one on the SLI-3 port's host.
    EXPECT_EQ(Count(j, "cmd=READ_REV"), 2u);
    EXPECT_EQ(Count(j, "node=fc_host1 req=mbox"), 1u);
}

TEST_F(DiagSim, ARefusalThatLeavesTheStatusAtZeroIsAFailure)
{
    // The library refuses the SLI-2/3 entry point for a board that runs SLI-4 and writes no status.
    gAdapters[cna].sli4 = 0;
    MailboxBuf mb;
    NewJournal();
    // The result must not be taken from the mailbox status alone, which would read as success
    // here. gErrorData still names the command, and the empty journal shows that it never reached
    // the adapter.
    EXPECT_EQ(ReadRev(cna, mb.span()), kMbxNotDelivered);
    EXPECT_EQ(gErrorData[0], MBX_READ_REV);
    EXPECT_TRUE(NewJournal().empty());
}

TEST_F(DiagSim, AdapterStatusesComeBackAsTheResult)
{
    // The two wrappers report differently: ReadRev returns the adapter's own status, while
    // ReadConfig returns kMboxWrapperFailure and leaves the status, 0x10, in gErrorData[1]. A
    // caller of the second kind has to look there for the cause.
    Faults("mbox READ_REV status=0xFFF7\nmbox READ_CONFIG status=0x10\n");
    MailboxBuf mb;
    EXPECT_EQ(ReadRev(fc, mb.span()), 0xFFF7u);
    EXPECT_EQ(gErrorData[0], MBX_READ_REV);
    EXPECT_EQ(gErrorData[1], 0xFFF7);
    std::array<uint8_t, kReadConfigBytes> config{};
    EXPECT_EQ(ReadConfig(fc, config), kMboxWrapperFailure);
    EXPECT_EQ(gErrorData[0], MBX_READ_CONFIG);
    EXPECT_EQ(gErrorData[1], 0x10);
    // a busy adapter is asked three times in all, then its status stands
    Faults("mbox READ_STATUS count=* busy\n");
    NewJournal();
    std::array<uint8_t, kReadStatusBytes> status{};
    EXPECT_EQ(ReadStatus(fc, status, 3), kMboxWrapperFailure);
    EXPECT_EQ(gErrorData[1], kMbxBusy);
    EXPECT_EQ(Count(NewJournal(), "cmd=READ_STATUS"), 3u);
}

TEST_F(DiagSim, MemoryDumpNeverMovesMoreThanAsked)
{
    // The 40 words asked would fill the 160 bytes exactly, but one command brings 27 words, or 108
    // bytes, and DumpMemory1 does not go back for the rest. It still returns 0, so the 0xEE
    // filling is what shows where the data ends.
    std::vector<uint8_t> dest(160, 0xEE);
    NewJournal();
    ASSERT_EQ(DumpMemory1(fc, dest, 0x788, 40), 0u);
    EXPECT_EQ(GetWord(dest, 0), 0x7FFFCu);
    EXPECT_EQ(GetWord(dest, 4), 0x80000u);
    EXPECT_EQ(dest[107], 0);      // 27 words were read
    EXPECT_EQ(dest[108], 0xEE);   // and nothing beyond them
    EXPECT_EQ(Count(NewJournal(), "addr=0x788 words=27"), 1u);

    // a destination smaller than the words asked takes only what it holds
    std::vector<uint8_t> small(4, 0xEE);
    // Two words are 8 bytes and the destination holds 4, so just the first word arrives. The call
    // still succeeds.
    ASSERT_EQ(DumpMemory1(fc, std::span<uint8_t>(small), 0x788, 2), 0u);
    EXPECT_EQ(GetWord(small, 0), 0x7FFFCu);
    NewJournal();

    // bit 25 is out of range unless the flash part is a direct-download part
    EXPECT_EQ(DumpMemory1(fc, dest, 0x02000000, 1), kDumpAddressRefused);
    EXPECT_TRUE(NewJournal().empty());
    gAdapters[fc].jedecId = 0x12;
    // With this flash part the same bit is accepted. The low two bits of the address are dropped:
    // 0x02000002 goes out as 0x2000000, the start of its word.
    EXPECT_EQ(DumpMemory1(fc, dest, 0x02000002, 1), 0u);
    EXPECT_EQ(Count(NewJournal(), "addr=0x2000000 words=1"), 1u);
}

TEST_F(DiagSim, MemoryWordProbes)
{
    uint32_t rbus = 1, ibus = 1;
    ASSERT_EQ(GetMaxSramSize(fc, &rbus, &ibus), 0u);
    EXPECT_EQ(rbus, 0x7FFFCu);
    EXPECT_EQ(ibus, 0x80000u);
    EXPECT_EQ(GetFullJedecId(fc), 0x05037000u);
    // The short id is the full one without its low 12 bits: 0x05037000 gives 0x5037.
    EXPECT_EQ(GetJedecId(fc), 0x5037u);
    EXPECT_EQ(ReadJedecID(fc), 0x05037000u);
    Faults("mbox DUMP_MEMORY count=* status=0x10\n");
    // The nines show that a failed probe leaves both outputs as they were, so callers must check
    // the result before using them. GetJedecId has no separate status and answers 0 on failure.
    rbus = ibus = 9;
    EXPECT_EQ(GetMaxSramSize(fc, &rbus, &ibus), 0x10u);
    EXPECT_EQ(rbus, 9u);
    EXPECT_EQ(ibus, 9u);
    EXPECT_EQ(GetJedecId(fc), 0u);
}

TEST_F(DiagSim, RestartLeavesTheBoardOnlineWhateverItsOutcome)
{
    Faults("mbox RESTART status=0x10\n");
    NewJournal();
    // The board goes offline, the command is sent, and the board goes online again even though the
    // command was refused. Returning early on the failure would leave the port offline.
    EXPECT_EQ(Restart(fc, 1, 0), kMboxWrapperFailure);
    EXPECT_EQ(gErrorData[0], MBX_RESTART);
    const auto j = NewJournal();
    // Must be an ASSERT, since the next lines index three entries.
    ASSERT_EQ(j.size(), 3u);
    EXPECT_NE(j[0].find("attr=board_mode value=\"offline\""), std::string::npos) << j[0];
    EXPECT_NE(j[1].find("cmd=RESTART"), std::string::npos) << j[1];
    EXPECT_NE(j[2].find("attr=board_mode value=\"online\""), std::string::npos) << j[2];
    // The fault above was used up by the first restart, so this one succeeds.
    EXPECT_EQ(Restart(fc, 1, 1), 0u);
}

TEST_F(DiagSim, DeleteLoadEntrySendsTheImageIdAsItStands)
{
    // Each field has a different value so that a swapped byte is visible. Rev is the lowest byte
    // and Type the highest of the first word, which gives 0x44332211; the revcomp word follows
    // unchanged.
    PROG_ID id{};
    id.Rev = 0x11;
    id.Ver = 0x22;
    id.ID = 0x33;
    id.Type = 0x44;
    id.u.revcomp = 0x55667788;
    NewJournal();
    // no such image on the adapter: refused, and the wrapper's failure keeps the status
    EXPECT_EQ(DeleteLoadEntry(fc, id), kMboxWrapperFailure);
    EXPECT_EQ(gErrorData[0], MBX_DEL_LD_ENTRY);
    EXPECT_NE(gErrorData[1], 0);
    EXPECT_EQ(Count(NewJournal(), "list_req=1 prog_id=0x44332211:0x55667788"), 1u);
}

TEST_F(DiagSim, ControlRegistersAndInitializeWispen)
{
    NewJournal();
    // Three journal lines in a fixed order: board offline, bit 27 set at offset 12, then the
    // register cleared again. No online line follows, even on success, so bringing the board back
    // is left to the caller.
    ASSERT_EQ(InitializeWispen(fc), 0u);
    auto j = NewJournal();
    ASSERT_EQ(j.size(), 3u);
    EXPECT_NE(j[0].find("attr=board_mode value=\"offline\""), std::string::npos) << j[0];
    EXPECT_NE(j[1].find("attr=ctlreg offset=12 value=0x08000000"), std::string::npos) << j[1];
    EXPECT_NE(j[2].find("attr=ctlreg offset=12 value=0x00000000"), std::string::npos) << j[2];

    // the register forms of the direct programming address WINboard, whatever base they are given
    WINboard = fc;
    // The write and the read below are given different bases and still meet in the same register,
    // because WINboard picks the adapter. It has to be set before either is called.
    WriteIoReg(0xDEAD0000, 16, 0x1234);
    EXPECT_EQ(ReadIoReg(0xBEEF0000, 16), 0x1234u);
    uint32_t value = 0;
    EXPECT_EQ(ReadCtlReg1(fc, &value, 16), 0u);
    EXPECT_EQ(value, 0x1234u);
    WriteIoReg1(fc, 99, 20, 0x55);
    EXPECT_EQ(ReadIoReg(0, 20), 0x55u);

    // SLI-4 boards have no register window: the first write fails and the board stays offline
    NewJournal();
    EXPECT_EQ(InitializeWispen(cna), kCtlRegWriteFailure);
    WINboard = cna;
    // ReadIoReg returns the value itself and has no status, so a failed read looks the same as a
    // register that holds 0. ReadCtlReg1 above returns a status and can tell the two apart.
    EXPECT_EQ(ReadIoReg(0, 16), 0u);
    j = NewJournal();
    EXPECT_EQ(Count(j, "attr=ctlreg"), 0u) << ::testing::PrintToString(j);
    EXPECT_EQ(Count(j, "value=\"offline\""), 1u) << ::testing::PrintToString(j);
    EXPECT_EQ(Count(j, "value=\"online\""), 0u);
}

TEST_F(DiagSim, LinkInformation)
{
    LINKINFO info{};
    EXPECT_EQ(GetLinkInfo(fc, &info), 0u);
    EXPECT_NE(GetLinkInfo(7, &info), 0u);
}

// ---- region reads ---------------------------------------------------------------------------------

TEST_F(DiagSim, Sli3RegionReadComesInPiecesOf108Bytes)
{
    std::vector<uint8_t> buf(300, 0);
    // The length is both input and output: the bytes wanted go in, the bytes read come out.
    uint32_t length = 300;
    NewJournal();
    ASSERT_EQ(DumpConfigRegion(fc, 20, 0, &length, buf), 0u);
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(buf, Region300());
    const auto j = NewJournal();
    // 300 bytes split into 108 + 108 + 84. Once the wanted length is reached there is no extra
    // look past the end, so three commands are enough.
    ASSERT_EQ(Count(j, "cmd=DUMP_MEMORY"), 3u);
    EXPECT_EQ(Count(j, "region=20 offset=0 want=108"), 1u);
    EXPECT_EQ(Count(j, "region=20 offset=108 want=108"), 1u);
    EXPECT_EQ(Count(j, "region=20 offset=216 want=84"), 1u);
}

TEST_F(DiagSim, Sli3RegionThatEndsEarlyStopsAtItsEnd)
{
    // Region 22 holds 60 bytes counting up from 0x40. The 0xEE filling shows that byte 60, the
    // first after its end, is not touched.
    std::vector<uint8_t> buf(300, 0xEE);
    uint32_t length = 300;
    NewJournal();
    ASSERT_EQ(DumpConfigRegion(fc, 22, 0, &length, buf), 0u);
    EXPECT_EQ(length, 60u);
    EXPECT_EQ(buf[0], 0x40);
    EXPECT_EQ(buf[59], 0x40 + 59);
    EXPECT_EQ(buf[60], 0xEE);
    // The piece, then a look at the byte after the end, which the region no longer has.
    EXPECT_EQ(Count(NewJournal(), "cmd=DUMP_MEMORY"), 2u);

    uint32_t read = 1;
    std::array<uint8_t, 8> ieee{};
    // The size is given in words, the offset and the count read in bytes: 4 words from offset 8
    // are 16 bytes, and the first is 0x40 + 8 = 0x48.
    EXPECT_EQ(DumpConfigurationData(fc, buf, 22, 4, 8, &read), 0u);
    EXPECT_EQ(read, 16u);
    EXPECT_EQ(buf[0], 0x48);
    EXPECT_EQ(ReadFlashIEEEAddress(fc, ieee), kRegionNoEntry);
}

TEST_F(DiagSim, RegionStatusesOfBothPaths)
{
    // The same regions are tried on both adapters, and each path has its own set of status values.
    // Even a refused command differs: kMbxNotDelivered on SLI-3, 2 on SLI-4. A caller has to know
    // the path before it compares a result.
    struct Case {
        const char* name;
        bool sli4;
        uint32_t region;
        const char* faults;
        uint32_t status;
    } cases[] = {
        {"SLI-3 never written", false, 21, "", kRegionNoEntry},
        {"SLI-3 not initialised", false, 23, "", kRegionNotInitialised},
        {"SLI-3 refused", false, 20, "mbox DUMP_MEMORY host=1 errno=EIO\n", kMbxNotDelivered},
        {"SLI-3 invalid header", false, 20, "mbox DUMP_MEMORY status=0xFFFE\n", kRegionInvalidHeader},
        {"SLI-4 never written", true, 21, "", kDump4NoEntry},
        {"SLI-4 not initialised", true, 23, "", kDump4NotInitialised},
        {"SLI-4 no valid entry", true, 20, "mbox DUMP_MEMORY status=0xFFF6\n", kDump4NoValidEntry},
        {"SLI-4 refused", true, 20, "mbox DUMP_MEMORY host=0 errno=EIO\n", 2},
    };
    for (const Case& c : cases) {
        Faults(c.faults);
        // 104 bytes match the 26 words asked. The starting values 0xEE and 77 show that a failure
        // sets the count to 0 but leaves the buffer alone.
        std::vector<uint8_t> buf(104, 0xEE);
        uint32_t read = 77;
        EXPECT_EQ(DumpConfigurationData(c.sli4 ? cna : fc, buf, c.region, 26, 0, &read), c.status) << c.name;
        EXPECT_EQ(read, 0u) << c.name;
        EXPECT_EQ(buf[0], 0xEE) << c.name;
    }
}

TEST_F(DiagSim, Sli4RegionReadAndTheIeeeRegion)
{
    std::vector<uint8_t> buf(300, 0);
    uint32_t length = 300;
    NewJournal();
    ASSERT_EQ(DumpConfigRegion(cna, 20, 0, &length, buf), 0u);
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(buf, Region300());
    // One SLI-4 command brings the 300 bytes for which the SLI-3 path needs three.
    EXPECT_EQ(Count(NewJournal(), "cmd=DUMP_MEMORY"), 1u);

    std::array<uint8_t, 8> ieee{};
    ASSERT_EQ(ReadFlashIEEEAddress(cna, ieee), 0u);
    EXPECT_EQ(ieee, (std::array<uint8_t, 8>{0x10, 0, 0, 0x90, 0xFA, 0, 0, 1}));
    EXPECT_EQ(Count(NewJournal(), "region=32"), 1u);
}

TEST_F(DiagSim, ExtensionBufferRegionRead)
{
    std::vector<uint8_t> buf(1000, 0);
    uint32_t read = 0;
    ASSERT_EQ(CLU_ReadConfigRegion(fc, 14, 1000, &read, buf), 0u);
    // Asking for more than the region holds is no error: the read stops after 164 bytes and the
    // count says so.
    EXPECT_EQ(read, 164u);
    EXPECT_EQ(buf[0], 0x82);
    EXPECT_EQ(CLU_ReadConfigRegion(fc, 21, 100, &read, buf), kGenericDumpNoEntry);
    // Never written (21) and not initialised (23) give the same code here, unlike in
    // DumpConfigurationData. Other adapter statuses become 2, and a command that was not delivered
    // becomes 1.
    EXPECT_EQ(CLU_ReadConfigRegion(fc, 23, 100, &read, buf), kGenericDumpNoEntry);
    Faults("mbox DUMP_MEMORY status=0xE0\n");
    EXPECT_EQ(CLU_ReadConfigRegion(fc, 14, 100, &read, buf), 2u);
    Faults("mbox DUMP_MEMORY errno=EIO\n");
    EXPECT_EQ(CLU_ReadConfigRegion(fc, 14, 100, &read, buf), 1u);
    // the extension buffer holds 1000 bytes: a longer read is refused before anything is sent
    std::vector<uint8_t> big(1004, 0);
    NewJournal();
    // Returns 1, the same as a failed delivery, so the code alone does not tell whether anything
    // was sent; the journal does.
    EXPECT_EQ(CLU_ReadConfigRegion(fc, 14, 1004, &read, big), 1u);
    EXPECT_TRUE(NewJournal().empty());
}

// ---- VPD ------------------------------------------------------------------------------------------

TEST_F(DiagSim, VpdOfRegion14IntoTheRecord)
{
    for (uint32_t adapter : {fc, cna}) {
        VpdRecord rec{};
        readVPD(adapter, &rec);
        EXPECT_EQ(rec.present, 1u) << adapter;
        EXPECT_STREQ(rec.SN, "SN0123456789ABCDEFGHIJKLMNOPQRS") << adapter;
        EXPECT_STREQ(rec.V2, "ZQ-FC3-LP") << adapter;
        EXPECT_STREQ(rec.V3, "T2:12,34T3:5") << adapter;
        EXPECT_STREQ(rec.V4, "2 A") << adapter;
    }
    // count=* keeps the fault in force for each dump command, so no repeated attempt can succeed.
    Faults("mbox DUMP_MEMORY count=* errno=EIO\n");
    VpdRecord rec{};
    // A stale value that readVPD has to clear, or the caller would take the record as filled. The
    // message counts adapters from 1, hence fc + 1.
    rec.present = 5;
    testing::internal::CaptureStdout();
    readVPD(fc, &rec);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Attempt to read VPD information fails. Adapter #" + std::to_string(fc + 1) + " has no VPD information\n");
    EXPECT_EQ(rec.present, 0u);
}

// ---- region writes --------------------------------------------------------------------------------

class RegionWrite : public DiagSim {
protected:
    std::string file;
    std::string data;

    void SetUp() override
    {
        DiagSim::SetUp();
        file = state + "/region.bin";
        // 300 letters running from A to Z and round again, the last one N. The length is more than
        // one 108-byte mailbox load.
        for (int i = 0; i < 300; ++i)
            data.push_back(static_cast<char>('A' + i % 26));
        WriteFile(file, data);
        // DoConfigRegion takes only the adapter as an argument: file name and region number come
        // from globals, and the outcome goes to WIN_Error. Both inputs must be set before each
        // call.
        std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", file.c_str());
        gRegion = 24;
        NewJournal();
    }

    // The region as the extension-buffer reader (SLI-2/3) or the SLI-4 dump sees it.
    std::string RegionBytes(uint32_t adapter, uint32_t region)
    {
        // 1000 bytes is the longest read the extension buffer takes. Reading back sends commands
        // of its own, so a test that counts commands takes its journal first.
        std::vector<uint8_t> buf(1000, 0);
        uint32_t length = 1000;
        const uint32_t rc = gAdapters[adapter].sli4 ? DumpConfigRegion(adapter, region, 0, &length, buf)
                                                    : CLU_ReadConfigRegion(adapter, region, 1000, &length, buf);
        // A marker rather than an empty string, so that a failed read cannot be mistaken for an
        // empty region.
        if (rc != 0)
            return "<unreadable>";
        return std::string(buf.begin(), buf.begin() + length);
    }
};

TEST_F(RegionWrite, FileGoesIntoTheRegionThroughTheExtensionBuffer)
{
    testing::internal::CaptureStdout();
    DoConfigRegion(fc);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Finish updating Config Region 24\n");
    EXPECT_EQ(WIN_Error, 0u);
    EXPECT_EQ(gConfigLength, 300u);
    const auto j = NewJournal();
    EXPECT_EQ(Count(j, "cmd=UPDATE_CFG"), 1u);
    EXPECT_EQ(Count(j, "req_type=2 region=24 entry_len=300 byte_len=300 obit=1"), 1u);
    EXPECT_EQ(RegionBytes(fc, 24), data);
}

TEST_F(RegionWrite, ADamagedRegionIsRebuiltAndWrittenAgain)
{
    // Without a count the rule is used up by the first UPDATE_CFG, so the later ones of the
    // rebuild go through. The status 0xFFFE is what starts the rebuild.
    Faults("mbox UPDATE_CFG status=0xFFFE\n");
    testing::internal::CaptureStdout();
    DoConfigRegion(fc);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(WIN_Error, 0u);
    EXPECT_NE(out.find("Attempt to re-initialize Config Region\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Finish updating Config Region 24\n"), std::string::npos) << out;
    const auto j = NewJournal();
    // failed write, load-list head and first entry, sector erase, clean up, initialise, write
    EXPECT_EQ(Count(j, "addr=0x79c words=1"), 1u);
    EXPECT_EQ(Count(j, "addr=0x1000 words=6"), 1u);
    EXPECT_EQ(Count(j, "cmd=LOAD_SM"), 1u);
    EXPECT_EQ(Count(j, "req_type=3"), 1u);
    EXPECT_EQ(Count(j, "req_type=1 region=24 entry_len=300 byte_len=300"), 1u);
    // The four are the failed write, the clean up (req_type=3), the initialisation (req_type=1)
    // and the repeated write (req_type=2).
    EXPECT_EQ(Count(j, "cmd=UPDATE_CFG"), 4u);
    EXPECT_EQ(Count(j, "req_type=2 region=24 entry_len=300 byte_len=300 obit=1"), 1u);
    EXPECT_EQ(RegionBytes(fc, 24), data);
}

TEST_F(RegionWrite, TransportFailuresAndBusyNeverCostTheRegion)
{
    // A rebuild erases a flash sector, so it may start only on statuses that speak of the region
    // itself, such as 0xFFFE. A lost command, a busy adapter or a plain 0x10 says nothing about
    // the region and must end as error 38.
    for (const char* rule : {"mbox UPDATE_CFG count=* errno=EIO\n", "mbox UPDATE_CFG count=* busy\n",
                             "mbox UPDATE_CFG count=* status=0x10\n"}) {
        Faults(rule);
        testing::internal::CaptureStdout();
        DoConfigRegion(fc);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(WIN_Error, 38u) << rule;
        EXPECT_EQ(out.find("re-initialize"), std::string::npos) << rule << out;
        const auto j = NewJournal();
        // LOAD_SM is the erase and DUMP_MEMORY the look at the load list before it; neither may be
        // sent.
        EXPECT_EQ(Count(j, "cmd=LOAD_SM"), 0u) << rule;
        EXPECT_EQ(Count(j, "cmd=DUMP_MEMORY"), 0u) << rule;
    }
}

TEST_F(RegionWrite, RebuildStopsOnAnUnknownFlashLayoutAndOnAFailedStep)
{
    // The first entry's image must lie at 0x20000 or 0x40004; here the erase itself fails.
    Faults("mbox UPDATE_CFG status=0xFFFD\nmbox LOAD_SM status=0x10\n");
    // 0xFFFD starts a rebuild as 0xFFFE does. The erase then fails with 0x10, printed in hex as
    // "10", and the rebuild ends before the initialisation, which must not run on a sector that
    // was not erased.
    testing::internal::CaptureStdout();
    DoConfigRegion(fc);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(WIN_Error, 38u);
    EXPECT_NE(out.find("\n[ReconstructRegion] - Region 24 - IssueMbox1 v3 10\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Attempt to re-initialize Config Region fails\n"), std::string::npos) << out;
    EXPECT_EQ(Count(NewJournal(), "req_type=1"), 0u);
}

TEST_F(RegionWrite, FilesThatDoNotFitAreRefused)
{
    // The limit depends on the adapter's mailbox data size: 2048 allows 2028 bytes, 20 less, while
    // 108 allows the full 108. Each pair of rows sits on either side of its limit.
    struct Case {
        size_t fileBytes;
        uint32_t dataSize;
        uint32_t error;
        const char* message;
    } cases[] = {
        {2028, 2048, 0, "Finish updating Config Region 24\n"},
        {2029, 2048, 51, "VPD File Size more than 2028 bytes\n"},
        {108, 108, 0, nullptr},
        {109, 108, 51, "VPD File Size more than 108 bytes\n"},
    };
    for (const Case& c : cases) {
        WriteFile(file, std::string(c.fileBytes, 'z'));
        gAdapters[fc].mailboxDataSize = c.dataSize;
        testing::internal::CaptureStdout();
        DoConfigRegion(fc);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.error != 0) {
            EXPECT_EQ(WIN_Error, c.error) << c.fileBytes;
            // The size is checked before anything is written, so a refused file leaves the region
            // as it was.
            EXPECT_EQ(Count(NewJournal(), "cmd=UPDATE_CFG"), 0u) << c.fileBytes;
        }
        if (c.message != nullptr) {
            EXPECT_EQ(out, c.message) << c.fileBytes;
        }
        // Drops the journal of an accepted write; otherwise its UPDATE_CFG would be counted
        // against the next row.
        NewJournal();
    }
    std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s/missing.bin", state.c_str());
    testing::internal::CaptureStdout();
    DoConfigRegion(fc);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Can't open specified file\n");
    EXPECT_EQ(WIN_Error, 4u);
}

TEST_F(RegionWrite, InlineWriteOfAShortFile)
{
    WriteFile(file, data.substr(0, 60));
    // With a data size of 108 the 60 bytes travel inside the mailbox command itself. Reading back
    // exactly 60 bytes shows that the region keeps the file's length, not the size of the mailbox.
    gAdapters[fc].mailboxDataSize = 108;
    testing::internal::CaptureStdout();
    DoConfigRegion(fc);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Finish updating Config Region 24\n");
    EXPECT_EQ(WIN_Error, 0u);
    EXPECT_EQ(RegionBytes(fc, 24), data.substr(0, 60));
}

TEST_F(RegionWrite, ConvergedFunctionWritesThroughTheSli4Path)
{
    testing::internal::CaptureStdout();
    DoConfigRegion(cna);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(WIN_Error, 0u);
    EXPECT_EQ(Count(NewJournal(), "req_type=2 region=24 entry_len=300 byte_len=300 obit=1"), 1u);
    EXPECT_EQ(RegionBytes(cna, 24), data);

    // an adapter that asks for the region to be initialised first: the library cannot, so it fails
    Faults("mbox UPDATE_CFG status=0x10 rsp_info=0xFFF5\n");
    testing::internal::CaptureStdout();
    DoConfigRegion(cna);
    // The rsp_info, 0xFFF5 here, decides that initialisation is tried, and it is repeated in the
    // message in hex. The failed attempt ends as error 38, like a failed write on the SLI-3 path.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Re-initialize this config region 24\nRe-initialize region fails Status 1 Rsp_info fff5\n");
    EXPECT_EQ(WIN_Error, 38u);
}

// ---- READCONFIG and SAVEVPD -----------------------------------------------------------------------

TEST_F(DiagSim, ReadConfigShowsOrSaves)
{
    gRegion = 20;
    gConfigLength = 0;
    NewJournal();
    // A length of 0 and one above 1000 have different errors, 51 and 55. The journal check below
    // covers both: neither sends a command.
    EXPECT_EQ(ReadConfigRegion(fc), 51u);
    gConfigLength = 1001;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadConfigRegion(fc), 55u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Byte Length too large\n");
    EXPECT_TRUE(NewJournal().empty());

    // Ten bytes are two groups of eight. Region 20 starts 03 0A 11 18, shown as 18110a03; bytes 8
    // and 9 are 3B 42, which with two zeros become 0000423b.
    gConfigLength = 10;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadConfigRegion(fc), 0u);
    // region 20 is shown word-reversed; the last group is shown whole, the bytes behind the read as zeros
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n00000000: 18110a03 342d261f |....4-&.|\n\n00000008: 0000423b |..B;|\n");
    // Region 14 is shown in the order read, so its text stays legible: 5a 51 2d 46 43 appears as
    // ZQ-FC.
    gRegion = 14;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadConfigRegion(fc), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n00000000: 820e005a 512d4643 |...ZQ-FC|\n\n00000008: 33200000 |3 ..|\n");
}

TEST_F(DiagSim, SaveVpdWritesExactly1000Bytes)
{
    const std::string out = state + "/saved.vpd";
    // With gWriteVPD set, the input file name is used as the name of the file to write, and
    // nothing has to exist there beforehand.
    std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", out.c_str());
    gRegion = 20;
    gConfigLength = 1000;
    gWriteVPD = 1;
    ASSERT_EQ(ReadConfigRegion(cna), 0u);
    const std::string saved = ReadFile(out);
    // Must be an ASSERT, because the comparison below takes 300 bytes from the start. The region
    // holds 300 of the 1000 bytes asked, and the other 700 are written as zeros.
    ASSERT_EQ(saved.size(), 1000u);
    const auto r = Region300();
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.begin() + 300), r);
    EXPECT_EQ(saved.substr(300), std::string(700, '\0'));

    Faults("mbox DUMP_MEMORY errno=EIO\n");
    // A failed region read in save mode is reported as 30.
    EXPECT_EQ(ReadConfigRegion(cna), 30u);
}

}  // namespace
