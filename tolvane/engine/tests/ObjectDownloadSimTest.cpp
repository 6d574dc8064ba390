// The object download inside the simulated server (objdl.srv): ".grp" files go through the dispatch,
// the header checks and the WRITE_OBJECT commands of libvoska's SLI-4 host-buffer path; the journal
// shows what reached the adapter.
#include "AdapterList.h"
#include "Download.h"
#include "FlashFileSys.h"
#include "ImageGen.h"
#include "wintolvane.h"

#include <libvoska_api.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A std::string must not be built from a null pointer, so an unset variable becomes an empty
// string, which SetUp then refuses.
std::string State()
{
    const char* s = std::getenv("SIMHOST_STATE");
    return s != nullptr ? s : "";
}

// Searches the whole journal and keeps no bookmark. A test with more than one download has to
// subtract the count it took before; the absolute counts elsewhere rely on no earlier matching
// lines.
std::vector<std::string> Journal(const std::string& needle)
{
    std::ifstream in(State() + "/journal");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.find(needle) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Appends, so rules add up until the file is truncated. The temporary stream is closed at the end
// of the statement, which puts the rule on disk before the next command is sent.
void AddFault(const std::string& rule)
{
    std::ofstream(State() + "/faults", std::ios::app) << rule << "\n";
}

class ObjectDownload : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(State().empty());
        std::vector<VSK_BRDINFO> boards(8);
        ASSERT_EQ(VSK_InitDiagEnv(boards.data(), 8), 2u);
        // The adapter list is filled by hand and differs only in the device id: index 0 is 0xE200,
        // index 1 is 0xE300. The header check depends on it, as the same default file passes for 0
        // and is refused for 1.
        AdapterListEntry torvik{};
        torvik.pciDeviceId = 0xE200;
        torvik.pciVendorId = 0x10DF;
        torvik.sli4 = 1;
        AdapterListEntry g6 = torvik;
        g6.pciDeviceId = 0xE300;
        gAdapters = {torvik, g6};
        gAdapterCount = gTotalHBAs = 2;
        WIN_Error = 0;
        // mkdtemp() writes the final name into its argument, so this has to be an array of its own
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/cnadl-grp-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override
    {
        gAdapters.clear();
        gAdapterCount = gTotalHBAs = 0;
        std::filesystem::remove_all(dir_);
    }
    std::string Grp(const simimages::GrpSpec& s, const char* name)
    {
        std::string p = dir_ + "/" + name;
        EXPECT_TRUE(simimages::WriteFile(p, simimages::MakeGrp(s)));
        return p;
    }
    // Returns the code of the download and, if asked, the text printed. The capture ends before
    // the return whether or not the text is wanted, since gtest would not allow the next one
    // otherwise.
    uint32_t Download(uint32_t adapter, const std::string& path, std::string* out = nullptr)
    {
        testing::internal::CaptureStdout();
        uint32_t r = UpdateWispenFirmwareWithFeedback(adapter, path.c_str(), nullptr, nullptr);
        std::string text = testing::internal::GetCapturedStdout();
        if (out != nullptr) {
            *out = text;
        }
        return r;
    }
    std::string dir_;
};

TEST_F(ObjectDownload, TheBoardTakesTheExtendedMailbox)
{
    EXPECT_EQ(IsIssueMboxV2ExtSupported(0), 1);
    EXPECT_EQ(IsIssueMboxV2ExtSupported(1), 1);
    // Index 7 lies outside the list of two adapters and must give a plain 0.
    EXPECT_EQ(IsIssueMboxV2ExtSupported(7), 0);
}

TEST_F(ObjectDownload, FilesFailingTheHeaderCheckSendNothing)
{
    simimages::GrpSpec bad;
    bad.corruption = simimages::GrpCorruption::BadSignature;
    std::string out;
    EXPECT_EQ(Download(0, Grp(bad, "bad.grp"), &out), 70u);
    EXPECT_EQ(out, "FFS_VerifyFirmware rmStatus C2 cluStatus 70\n");
    simimages::GrpSpec older;
    EXPECT_EQ(Download(1, Grp(older, "older.grp")), 70u);  // not a sixth-generation file
    // An odd length gets past the header check and is stopped one step later, hence the other
    // function name in the message and 7 in place of 70. C2 is 194 in hexadecimal.
    simimages::GrpSpec odd;
    odd.corruption = simimages::GrpCorruption::OddLength;
    EXPECT_EQ(Download(0, Grp(odd, "odd.grp"), &out), 7u);  // refused by the write itself: 194
    EXPECT_EQ(out, "FFS_DownloadFirmware rmStatus C2 cluStatus 7\n");
    // Covers all three downloads at once: neither a refused header nor a refused length may cause
    // a command.
    EXPECT_TRUE(Journal("cmd=SLI_CONFIG").empty());
}

TEST_F(ObjectDownload, ARefusedPieceEndsTheWriteAsAFailure)
{
    AddFault("mbox SLI_CONFIG count=* status=1");
    simimages::GrpSpec s;
    // The payload alone would fill four pieces of 1024 bytes, so a single write in the journal
    // shows that the download stopped and did not merely finish early.
    s.payloadSize = 4096;
    std::string out;
    EXPECT_EQ(Download(0, Grp(s, "fw.grp"), &out), 7u);
    EXPECT_EQ(WIN_Error, 7u);
    EXPECT_EQ(out, "FFS_DownloadFirmware rmStatus 1 cluStatus 7\n");
    // One WRITE_OBJECT through the host-buffer path, and nothing after the refused piece.
    auto writes = Journal("opcode=0xac");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_NE(writes[0].find("bufs=1"), std::string::npos);
    EXPECT_NE(writes[0].find("dir=write"), std::string::npos);
}

// A piece the adapter answers with an empty or short reply was not taken: the write stops there and
// the download fails, however the rest would have gone.
TEST_F(ObjectDownload, AnUnansweredPieceEndsTheWriteAsAFailure)
{
    // With skip=3 the first three commands are answered normally and the fourth is not. Exactly
    // four writes also show that the download sends no other SLI_CONFIG command ahead of its
    // pieces.
    for (const char* rule : {"mbox SLI_CONFIG skip=3 short=0", "mbox SLI_CONFIG skip=3 short=100"}) {
        SCOPED_TRACE(rule);
        const size_t before = Journal("opcode=0xac").size();
        AddFault(rule);
        simimages::GrpSpec s;
        s.payloadSize = 5000;  // six pieces
        std::string out;
        EXPECT_EQ(Download(0, Grp(s, "fw.grp"), &out), 7u);
        EXPECT_EQ(out, "FFS_DownloadFirmware rmStatus 1 cluStatus 7\n");
        EXPECT_EQ(Journal("opcode=0xac").size() - before, 4u);  // nothing after the fourth piece
        // Rules are appended, so without emptying the file the first rule would still be there
        // when the second one is tried.
        std::ofstream(State() + "/faults", std::ios::trunc);
    }
}

TEST_F(ObjectDownload, FirmwareIsWrittenAsPrgAndActiveAfterAReset)
{
    simimages::GrpSpec s;
    s.version = "12.8.340.7";
    s.payloadSize = 5000;  // 5140 bytes: five full pieces and one of 20
    const std::string path = Grp(s, "fw.grp");
    std::string out;
    // All pieces were taken, yet the result is not 0: callers have to treat 14 as written but not
    // yet running, unlike the 7 of a failed write.
    EXPECT_EQ(Download(0, path, &out), 14u);  // the adapter wants a reset to run the new firmware
    EXPECT_EQ(WIN_Error, 14u);
    EXPECT_EQ(out, "FFS_DownloadFirmware rmStatus FFE90000 cluStatus 14\n");
    auto writes = Journal("opcode=0xac");
    ASSERT_EQ(writes.size(), 6u);
    for (size_t i = 0; i < writes.size(); ++i) {
        char expect[64];
        // Offsets advance by 1024 and the last piece takes the rest: 5140 - 5 * 1024 = 20, at
        // offset 0x1400. Only that piece may carry the end mark, and no piece may hold back the
        // commit.
        std::snprintf(expect, sizeof expect, "object=/prg offset=0x%zx length=%d", i * 1024, i == 5 ? 20 : 1024);
        EXPECT_NE(writes[i].find(expect), std::string::npos) << writes[i];
        EXPECT_EQ(writes[i].find("eof=1") != std::string::npos, i == 5) << i;
        EXPECT_EQ(writes[i].find("nocommit=1"), std::string::npos) << i;
    }

    std::array<char, 32> active{}, flash{};
    // Before the reset the two versions must differ, old one active and new one in flash;
    // afterwards both are the new one.
    ASSERT_EQ(CLU_SLI_CFG_GetFwVersion(0, active.data(), flash.data()), 0);
    EXPECT_STREQ(active.data(), "12.0.193.10");
    EXPECT_STREQ(flash.data(), "12.8.340.7");
    ASSERT_EQ(VSK_ResetAdapter(0, 1), 0u);
    ASSERT_EQ(CLU_SLI_CFG_GetFwVersion(0, active.data(), flash.data()), 0);
    EXPECT_STREQ(active.data(), "12.8.340.7");
    EXPECT_STREQ(flash.data(), "12.8.340.7");

    // The object reads back as the file was.
    std::vector<uint8_t> back(8192);
    uint32_t got = 0;
    ASSERT_EQ(SLI_CFG_ReadObject(0, "/prg", back.data(), static_cast<uint32_t>(back.size()), &got), 0);
    back.resize(got);
    EXPECT_EQ(back, simimages::MakeGrp(s));
    uint32_t count = 0;
    EXPECT_EQ(SLI_CFG_GetObjectListCount(0, "/", &count), 0);
    EXPECT_EQ(count, 1u);
}

TEST_F(ObjectDownload, ObjectsListReadAndDelete)
{
    std::vector<uint8_t> vpd(1168, 0x5A);
    uint32_t n = 0;
    ASSERT_EQ(SLI_CFG_WriteObject(0, "/vpd/fc_pf.vpd", vpd.data(), 1168, &n, 1), 0);
    ASSERT_EQ(SLI_CFG_WriteObject(0, "/vpd/other", vpd.data(), 8, &n, 1), 0);
    // The last argument is 0 here and 1 above; this object must not appear in the list, so the
    // count below is 2 and not 3.
    ASSERT_EQ(SLI_CFG_WriteObject(0, "/vpd/draft", vpd.data(), 8, &n, 0), 0);  // not committed
    // Room for four entries of 160 bytes, more than the two expected. Each entry begins with its
    // name, so the second name is at byte 160.
    std::vector<uint8_t> entries(4 * 160);
    uint32_t count = 0;
    ASSERT_EQ(SLI_CFG_ListObjects(0, entries.data(), 4, "/vpd/", &count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(reinterpret_cast<char*>(&entries[0]), "/vpd/fc_pf.vpd");
    EXPECT_STREQ(reinterpret_cast<char*>(&entries[160]), "/vpd/other");
    std::vector<uint8_t> payload(1024);
    uint32_t length = 0;
    // The object has 1168 bytes and the buffer 1024: the read succeeds and reports what was
    // delivered, not the size of the object.
    EXPECT_EQ(FFS_ReadVPD(0, "/vpd/fc_pf.vpd", payload.data(), 1024, &length), 0);
    EXPECT_EQ(length, 1024u);
    EXPECT_EQ(SLI_CFG_DeleteObject(0, "/vpd/other"), 0);
    EXPECT_EQ(SLI_CFG_DeleteObject(0, "/vpd/other"), 3);  // no such object
    uint32_t size = 0;
    EXPECT_EQ(SLI_CFG_GetObjectSize(0, "/vpd/other", &size), 3);
}

TEST_F(ObjectDownload, VersionQueryFailureIsReported)
{
    // count=* keeps the refusal up for any further try, so a repeated query would show as a second
    // line in the journal.
    AddFault("mbox SLI_CONFIG count=* status=1");
    std::array<char, 32> active{}, flash{};
    EXPECT_EQ(CLU_SLI_CFG_GetFwVersion(0, active.data(), flash.data()), 1);
    EXPECT_EQ(Journal("cmd=SLI_CONFIG").size(), 1u);  // one try: the refusal is not busy
}

} // namespace
