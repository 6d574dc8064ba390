// World wide names and VPD editing against the simulated adapters of wwn.srv (host 0:
// SLI-4 FCoE function, host 1: SLI-3 Fibre Channel port). Runs inside simhost; names are read back
// from the adapter (READ_NV) and from sysfs after the resets, the journal tells what was sent.
#include "AdapterList.h"
#include "ConfigRegions.h"
#include "SimServerFixture.h"
#include "VpdEdit.h"
#include "VpdTestReader.h"
#include "Wwn.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using simserver::Count;
using simserver::ReadFile;
using simserver::WriteFile;

// Both factory names begin with 0x1000, the form the tests expect changeWWN to accept. The
// expected node names are worked out from them with Derived() and are not listed as constants of
// their own.
constexpr uint64_t kFactoryFc = 0x10000000C9123456;    // region 16 of the SLI-3 port
constexpr uint64_t kFactoryFcoe = 0x10000090FA000001;  // region 32 of the FCoE function

// Zero padding to 16 lower-case digits matters because the text is compared with sysfs and
// searched for in the journal as it stands: 0x10000000C9ABCDEF gives "0x10000000c9abcdef". Prefix,
// digits and terminator take 19 of the 24 bytes.
std::string NameText(uint64_t w)
{
    char b[24];
    std::snprintf(b, sizeof b, "0x%016llx", static_cast<unsigned long long>(w));
    return b;
}

// Node name expected for a factory port name: the top four bits are replaced by 2 and the other 60
// stay, so 0x10000000C9123456 becomes 0x20000000C9123456.
uint64_t Derived(uint64_t w)
{
    return (w & 0x0FFFFFFFFFFFFFFFull) | 0x2000000000000000ull;
}

// The change functions take no names as arguments; they work on these globals, so this must run
// before each call that needs other names. The high word goes first: 0x10000000C9ABCDEF is stored
// as gWWN[0] = 0x10000000 and gWWN[1] = 0xC9ABCDEF. A zero name is a request of its own, see
// AZeroPortWordKeepsThePortName.
void SetNames(uint64_t port, uint64_t node)
{
    gWWN[0] = static_cast<uint32_t>(port >> 32);
    gWWN[1] = static_cast<uint32_t>(port);
    gWWNN[0] = static_cast<uint32_t>(node >> 32);
    gWWNN[1] = static_cast<uint32_t>(node);
}

// Finds the two boards by their SLI mode, so that a test can address either path without relying
// on the board order. What a test observes comes from three places: the names in force from sysfs,
// the stored names by a mailbox command, and the commands sent from the journal, of which each
// NewJournal() call returns the part not read before.
class NamesSim : public ::testing::Test {
protected:
    // UINT32_MAX means not found yet. If both boards reported the same SLI mode, one of the two
    // would keep this value and SetUp would stop the test.
    uint32_t fc = UINT32_MAX;   // SLI-3 port, host 1
    uint32_t cna = UINT32_MAX;  // SLI-4 FCoE function, host 0
    std::string state;

    void SetUp() override
    {
        state = simserver::StateDir();
        ASSERT_FALSE(state.empty()) << "runs inside simhost";
        const std::vector<vsk_brdinfo> boards = simserver::ListBoards();
        ASSERT_EQ(boards.size(), 2u);
        for (uint32_t i = 0; i < boards.size(); ++i) {
            VSKDRVINFO info{};
            // The structure version is filled in before the call, since it tells the library which
            // layout the caller passes.
            info.drvInfoVer = 4;
            ASSERT_EQ(VSK_GetDrvInfo(i, &info), 0u);
            gAdapters[i].sli4 = info.sliMode == 4 ? 1 : 0;
            (info.sliMode == 4 ? cna : fc) = i;
        }
        ASSERT_NE(fc, UINT32_MAX);
        ASSERT_NE(cna, UINT32_MAX);
        gAdapters[fc].pciDeviceId = 0xF100;
        // Names and error code are globals that outlive a test, so both are cleared here;
        // otherwise a name left by the previous test could be written, or its error be taken for
        // this one's.
        gWWN[0] = gWWN[1] = gWWNN[0] = gWWNN[1] = 0;
        WIN_Error = 0;
        // The SLI-3 firmware shows itself ready after a restart without configured port.
        uint32_t ready = kFirmwareReadyBitForTests;
        ASSERT_EQ(WriteCtlReg(fc, &ready, 8), 0u);
        // Moves the bookmark past the lines that the set-up and earlier tests left in the journal,
        // so the counts in a test cover its own commands only.
        NewJournal();
    }
    void TearDown() override { gAdapters.clear(); }

    static constexpr uint32_t kFirmwareReadyBitForTests = 0x800000;

    // The library's adapter index and the host number in sysfs are separate numberings; the paths
    // below need the host number.
    uint32_t Host(uint32_t adapter) const { return adapter == fc ? 1 : 0; }
    // The names in force, as sysfs shows them after the last reset.
    std::string PortInForce(uint32_t adapter) const
    {
        return ReadFile("/sys/class/fc_host/host" + std::to_string(Host(adapter)) + "/port_name");
    }
    std::string NodeInForce(uint32_t adapter) const
    {
        return ReadFile("/sys/class/fc_host/host" + std::to_string(Host(adapter)) + "/node_name");
    }
    // The non-volatile names as the adapter answers READ_NV (SLI-2/3 host words, SLI-4 name order).
    std::pair<uint64_t, uint64_t> NonVolatile(uint32_t adapter)
    {
        MailboxBuf mb;
        mb.bytes[mbx::kCommand] = MBX_READ_NV;
        EXPECT_EQ(gAdapters[adapter].sli4 ? IssueMbox4(adapter, mb.span()) : IssueMbox1(adapter, mb.span()), 0u);
        auto name = [&](size_t at) {
            uint64_t w = 0;
            if (gAdapters[adapter].sli4) {
                // SLI-4 answers with the name's bytes from the most significant one on, so each
                // byte is shifted in from the right: 10 00 00 90 FA 00 00 01 becomes
                // 0x10000090FA000001.
                for (size_t i = 0; i < 8; ++i)
                    w = w << 8 | mb.bytes[at + i];
                return w;
            }
            // SLI-2/3 answers with two host words, the high one first. Reading these byte by byte
            // as above would turn each word around.
            return static_cast<uint64_t>(GetWord(mb.bytes, at)) << 32 | GetWord(mb.bytes, at + 4);
        };
        return {name(nvparm::kPortName), name(nvparm::kNodeName)};
    }

    // Returns what was added since the last call and moves the bookmark, so a second call at once
    // gives an empty string. Two counts over the same operation therefore need the text kept in a
    // variable, as several tests do.
    std::string NewJournal()
    {
        const std::string all = ReadFile(state + "/journal");
        // substr() throws when the start lies past the end. With min() a journal that is shorter
        // than the bookmark, say 200 bytes against 500, gives an empty string instead.
        const std::string fresh = all.substr(std::min(seen_, all.size()));
        seen_ = all.size();
        return fresh;
    }
    // Rules with count=* stay in force for every later command of the test, including the reads
    // made by its own checks, until this is called again.
    void Faults(const std::string& rules) { WriteFile(state + "/faults", rules); }
    std::string File(const std::string& name) const { return state + "/" + name; }

    // Runs the operation with the given operator input on standard input; its standard output.
    template <typename Op>
    std::string WithInput(const std::string& input, Op op)
    {
        const std::string path = File("input.txt");
        WriteFile(path, input);
        std::fflush(stdin);
        // Keeps the original standard input open under another number; without it the descriptor
        // could not be put back after the call.
        const int saved = ::dup(STDIN_FILENO);
        const int fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
        // A case that reads its input to the end leaves the end-of-file flag set on the stream.
        // Swapping the descriptor does not reset that flag, so without this the next case could
        // see the end at once.
        std::clearerr(stdin);
        testing::internal::CaptureStdout();
        op();
        const std::string out = testing::internal::GetCapturedStdout();
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
        std::clearerr(stdin);
        return out;
    }

private:
    // Length of the journal already returned, in bytes. gtest builds a new fixture for each test,
    // so it starts at 0 and SetUp brings it up to date.
    size_t seen_ = 0;
};

// ---- non-volatile and volatile names ----------------------------------------------------------------

TEST_F(NamesSim, NonVolatileNamesChangedAndReadBackOnBothPaths)
{
    const struct {
        const char* name;
        bool sli4;
        uint64_t port, node;
    } cases[] = {
        {"SLI-3", false, 0x10000000C9ABCDEF, 0x20000000C9ABCDEF},
        {"SLI-4", true, 0x10000090FA0000AA, 0x20000090FA0000AA},
    };
    for (const auto& c : cases) {
        const uint32_t a = c.sli4 ? cna : fc;
        SetNames(c.port, c.node);
        // The second argument asks for the reset that brings the names into force; the next test
        // passes 0 and finds no reset in the journal.
        ASSERT_EQ(changeWWN(a, 1), 0u) << c.name;
        EXPECT_EQ(WIN_Error, 0u);
        const std::string j = NewJournal();
        EXPECT_EQ(Count(j, "cmd=WRITE_NV"), 1u) << j;
        EXPECT_EQ(Count(j, "wwpn=" + NameText(c.port) + " wwnn=" + NameText(c.node)), 1u) << j;
        EXPECT_EQ(Count(j, "issue_reset"), 1u) << j;
        EXPECT_EQ(PortInForce(a), NameText(c.port) + "\n") << c.name;
        EXPECT_EQ(NodeInForce(a), NameText(c.node) + "\n") << c.name;
        EXPECT_EQ(NonVolatile(a), std::make_pair(c.port, c.node)) << c.name;
    }
}

TEST_F(NamesSim, AZeroPortWordKeepsThePortName)
{
    // The old port name has to be read before the change, as it is half of the expected result:
    // port from before, node 0x20000000C9000077.
    const auto before = NonVolatile(fc);
    SetNames(0, 0x20000000C9000077);
    ASSERT_EQ(changeWWN(fc, 0), 0u);
    EXPECT_EQ(NonVolatile(fc), std::make_pair(before.first, uint64_t{0x20000000C9000077}));
    EXPECT_EQ(Count(NewJournal(), "issue_reset"), 0u) << "no reset asked for";
}

TEST_F(NamesSim, InvalidNamesAreRefusedBeforeAnyWrite)
{
    // Three ways to miss the accepted form, each in the first two bytes: 40 00 has a leading digit
    // 4, 11 00 has a leading 1 with a second digit that is not zero, and 10 01 has a second byte
    // that is not zero. The node name is valid throughout, so the refusal comes from the port
    // name.
    const uint64_t invalid[] = {0x40000000C9000001, 0x11000000C9000001, 0x10010000C9000001};
    for (uint64_t port : invalid) {
        for (uint32_t a : {fc, cna}) {
            SetNames(port, 0x20000000C9000001);
            testing::internal::CaptureStdout();
            EXPECT_EQ(changeWWN(a, 1), kWwnInvalid) << NameText(port);
            EXPECT_NE(testing::internal::GetCapturedStdout().find("Invalid Non-Volatile WWN"), std::string::npos);
            EXPECT_EQ(WIN_Error, kWwnInvalid);
            EXPECT_EQ(Count(NewJournal(), "cmd=WRITE_NV"), 0u);
            // With the node name zero only the port name is left to be judged on the volatile
            // path. The NewJournal() before it has used up the lines of changeWWN, so the count
            // below belongs to changeVWWN alone.
            SetNames(port, 0);
            EXPECT_EQ(changeVWWN(a), kWwnInvalid) << NameText(port);
            EXPECT_EQ(Count(NewJournal(), "cmd=WRITE_VPARMS"), 0u);
        }
    }
}

TEST_F(NamesSim, AdapterFailuresGiveTheirCodes)
{
    // An error status from the adapter and a command that fails with an errno must give the same
    // code. READ_NV stands here beside WRITE_NV because changeWWN also depends on reading the
    // stored names: when that read fails, the whole change fails with kWwnReadNv.
    const struct {
        const char* faults;
        uint32_t result;
    } cases[] = {
        {"mbox READ_NV count=* status=0x10\n", kWwnReadNv},
        {"mbox WRITE_NV count=* status=0x10\n", kWwnWriteNv},
        {"mbox READ_NV count=* errno=EIO\n", kWwnReadNv},
    };
    for (const auto& c : cases) {
        for (uint32_t a : {fc, cna}) {
            Faults(c.faults);
            SetNames(0x10000000C9000009, 0x20000000C9000009);
            testing::internal::CaptureStdout();
            EXPECT_EQ(changeWWN(a, 1), c.result) << c.faults << a;
            testing::internal::GetCapturedStdout();
            // A change that failed must not reset the adapter, even though the caller asked for a
            // reset with 1.
            EXPECT_EQ(Count(NewJournal(), "issue_reset"), 0u) << c.faults;
        }
    }
    Faults("mbox WRITE_VPARMS status=0x10\n");
    SetNames(0x10000000C9000009, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(changeVWWN(fc), kWwnWriteVolatile);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("changeVWWN: Write Volatile Parms error"), std::string::npos);
    // A failed volatile write on SLI-2/3 still resets the adapter it restarted.
    EXPECT_EQ(Count(NewJournal(), "issue_reset"), 1u);
}

TEST_F(NamesSim, VolatileNamesOverrideUntilCleared)
{
    // The stored names are noted first, as they serve twice: the volatile write must leave them as
    // they are, and clearing must bring them back into force.
    for (uint32_t a : {fc, cna}) {
        const auto nv = NonVolatile(a);
        SetNames(0x10000000C9FEED01, 0x20000000C9FEED01);
        ASSERT_EQ(changeVWWN(a), 0u) << a;
        const std::string j = NewJournal();
        EXPECT_EQ(Count(j, "cmd=WRITE_VPARMS"), 1u) << j;
        EXPECT_EQ(Count(j, "cmd=WRITE_NV"), 0u) << j;
        if (a == fc)
            EXPECT_LT(j.find("cmd=RESTART"), j.find("cmd=WRITE_VPARMS")) << j;
        else
            ASSERT_EQ(VSK_ResetAdapter(a, 1), 0u);  // SLI-4: no reset of its own; the next one brings them in
        EXPECT_EQ(PortInForce(a), "0x10000000c9feed01\n") << a;
        EXPECT_EQ(NonVolatile(a), nv) << "volatile names leave the non-volatile ones alone";

        // Clearing is a write of zero names, which the journal line below shows, followed by a
        // reset. After it the names in force must be the stored ones again.
        ASSERT_EQ(clearVolatileWWN(a, 1), 0u) << a;
        EXPECT_NE(NewJournal().find("vwwpn=0x0 vwwnn=0x0 alpa_did=0x0"), std::string::npos);
        EXPECT_EQ(PortInForce(a), NameText(nv.first) + "\n") << a;
        EXPECT_EQ(NodeInForce(a), NameText(nv.second) + "\n") << a;
    }
}

TEST_F(NamesSim, RestoredToTheFactoryAddress)
{
    const struct {
        bool sli4;
        uint64_t factory;
    } cases[] = {{false, kFactoryFc}, {true, kFactoryFcoe}};
    for (const auto& c : cases) {
        const uint32_t a = c.sli4 ? cna : fc;
        // Other names are stored first; without that the restore would have nothing to undo and
        // the checks could pass on an adapter that was never changed.
        SetNames(0x10000000C9000042, 0x20000000C9000042);
        ASSERT_EQ(changeWWN(a, 1), 0u);
        ASSERT_EQ(restoreOriginalWWN(a, 1), 0u);
        EXPECT_EQ(NonVolatile(a), std::make_pair(c.factory, Derived(c.factory)));
        EXPECT_EQ(PortInForce(a), NameText(c.factory) + "\n");
        EXPECT_EQ(NodeInForce(a), NameText(Derived(c.factory)) + "\n");
    }
    // With every DUMP_MEMORY failing the factory address cannot be had, and the restore ends with
    // its own code. This comes last because the rule stays in force.
    Faults("mbox DUMP_MEMORY count=* status=0xFFF7\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(restoreOriginalWWN(fc, 1), kWwnNoFactoryIeee);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("restoreOriginalWWN: Unable to read Factory IEEE"),
              std::string::npos);
}

// ---- saved-WWN files --------------------------------------------------------------------------------

TEST_F(NamesSim, SavedFileRestoresTheFactoryNamesOnBothPaths)
{
    const std::string file = File("wwn.bin");
    ReadAndSaveWWN(fc, file.c_str());
    EXPECT_EQ(WIN_Error, 0u);
    // The file holds two 32-bit words, high word first, each with its low byte first: 0x10000000
    // is 00 00 00 10 and 0xC9123456 is 56 34 12 C9. The length 8 is given because a plain literal
    // would end at the first zero byte and compare as empty.
    EXPECT_EQ(ReadFile(file), std::string("\x00\x00\x00\x10\x56\x34\x12\xc9", 8));
    // the FCoE function's region holds its name in name order; its file has the same form
    const std::string file4 = File("wwn4.bin");
    ReadAndSaveWWN(cna, file4.c_str());
    // The same form for 0x10000090FA000001: the words 0x10000090 and 0xFA000001 become 90 00 00 10
    // and 01 00 00 FA. A file with the region's own byte order would begin with 10.
    EXPECT_EQ(ReadFile(file4), std::string("\x90\x00\x00\x10\x01\x00\x00\xfa", 8));

    for (uint32_t a : {fc, cna}) {
        SetNames(0x10000000C9000055, 0x20000000C9000055);
        ASSERT_EQ(changeWWN(a, 1), 0u);
        // Drops the reset made by changeWWN, so that the one counted at the end is that of
        // RestoreWWN.
        NewJournal();
        // the SLI-3 port's file restores the same names on either adapter
        ASSERT_EQ(RestoreWWN(a, file.c_str()), 0u) << a;
        EXPECT_EQ(NonVolatile(a), std::make_pair(kFactoryFc, Derived(kFactoryFc))) << a;
        EXPECT_EQ(PortInForce(a), NameText(kFactoryFc) + "\n") << a;
        EXPECT_EQ(Count(NewJournal(), "issue_reset"), 1u);
    }
}

TEST_F(NamesSim, ACorruptFileIsRefusedWithNothingWritten)
{
    // The bytes are in file order, so the first byte of the name is the fourth of the file: 00 00
    // 00 40 is the word 0x40000000, and 00 00 05 10 is 0x10050000, whose second byte is 05. The
    // nine-byte case starts with a complete valid name and must still be refused, with the read
    // code and a message of its own.
    const struct {
        const char* name;
        std::string bytes;
        uint32_t result;
        const char* message;
    } cases[] = {
        {"7 bytes", std::string("\x00\x00\x00\x10\x56\x34\x12", 7), kWwnFileShort, "RestoreWWN: File Too Short error"},
        {"empty", "", kWwnFileShort, "RestoreWWN: File Too Short error"},
        {"9 bytes", std::string("\x00\x00\x00\x10\x56\x34\x12\xc9\x00", 9), kWwnFileRead, "RestoreWWN: File Too Long error"},
        {"NAA 4", std::string("\x00\x00\x00\x40\x56\x34\x12\xc9", 8), kWwnInvalid, "RestoreWWN: Invalid Non-Volatile WWN"},
        {"NAA 1 with a second byte", std::string("\x00\x00\x05\x10\x56\x34\x12\xc9", 8), kWwnInvalid,
         "RestoreWWN: Invalid Non-Volatile WWN"},
        {"missing", "", kWwnOpenFile, "RestoreWWN: Open File error"},
    };
    const auto before = NonVolatile(fc);
    // Removes the READ_NV line of the read above; the loop demands an empty journal, not just one
    // without writes.
    NewJournal();
    for (const auto& c : cases) {
        // The position in the table numbers the files, bad-0 to bad-5. The last one is not
        // created, which is what makes it the missing file.
        const std::string file = File(std::string("bad-") + std::to_string(&c - cases));
        if (c.result != kWwnOpenFile)
            WriteFile(file, c.bytes);
        testing::internal::CaptureStdout();
        EXPECT_EQ(RestoreWWN(fc, file.c_str()), c.result) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStdout().find(c.message), std::string::npos) << c.name;
        EXPECT_EQ(WIN_Error, c.result);
        EXPECT_EQ(NewJournal(), "") << c.name << ": nothing goes to the adapter";
    }
    testing::internal::CaptureStdout();
    // The seven-byte file once more through the SLI-4 path, which gives the same code but names
    // itself RestoreWWN4 in the message.
    EXPECT_EQ(RestoreWWN(cna, File("bad-0").c_str()), kWwnFileShort);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("RestoreWWN4: File Too Short error"), std::string::npos);
    EXPECT_EQ(NonVolatile(fc), before);
}

TEST_F(NamesSim, AFailedFactoryReadKeepsAnEarlierSavedFile)
{
    const std::string file = File("kept.bin");
    // Eight bytes, the length of a real saved file. They must survive, so a save may not truncate
    // the file before it has the factory address in hand.
    WriteFile(file, "12345678");
    Faults("mbox DUMP_MEMORY count=* status=0xFFF7\n");
    testing::internal::CaptureStdout();
    ReadAndSaveWWN(fc, file.c_str());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ReadAndSaveWWN: No Factory IEEE"), std::string::npos);
    EXPECT_EQ(WIN_Error, kWwnNoFactoryIeee);
    EXPECT_EQ(ReadFile(file), "12345678");
    testing::internal::CaptureStdout();
    // The DUMP_MEMORY rule still stands, so the factory read would fail here too. The expected
    // code is nevertheless the one for opening the file: a path that cannot be opened is reported
    // ahead of the read.
    ReadAndSaveWWN(fc, File("no/such/dir").c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(WIN_Error, kWwnOpenFile);
}

// ---- the operator's entries -------------------------------------------------------------------------

TEST_F(NamesSim, WriteOneWwnTakesFourWordsOfEightDigits)
{
    // Entries are taken in the order port high, port low, node high, node low. The first three
    // cases fail on the form of an entry, and input that ends early counts as a wrong length. The
    // last has four well-formed words and fails only when the name 0x40000000C9000001 is judged.
    const struct {
        const char* name;
        const char* input;
        uint32_t result;
    } cases[] = {
        {"nine digits", "100000001\n", kWwnInputLength},
        {"a G", "1000000G\n", kWwnNonNumeric},
        {"input ends", "10000000\n", kWwnInputLength},
        {"invalid name", "40000000\nc9000001\n20000000\nc9000001\n", kWwnInvalid},
    };
    for (const auto& c : cases) {
        uint32_t rc = 0;
        const std::string out = WithInput(c.input, [&] { rc = writeOneWWN(fc, 1); });
        EXPECT_EQ(rc, c.result) << c.name << out;
        EXPECT_EQ(Count(NewJournal(), "cmd=WRITE_NV"), 0u) << c.name;
    }
    // Starts at 1 so that success can only come from the call itself.
    uint32_t rc = 1;
    const std::string out =
        WithInput("10000000\nc9000abc\n20000000\nc9000abc\n", [&] { rc = writeOneWWN(fc, 1); });
    ASSERT_EQ(rc, 0u) << out;
    // The operator counts adapters from 1, the library from 0, hence fc + 1 in the prompt.
    EXPECT_NE(out.find("Write WWN for adapter " + std::to_string(fc + 1) + ": \n"), std::string::npos);
    EXPECT_NE(out.find("Enter or Scan value for WWNN word 1 now\n"), std::string::npos);
    EXPECT_EQ(NonVolatile(fc), std::make_pair(uint64_t{0x10000000C9000ABC}, uint64_t{0x20000000C9000ABC}));
}

TEST_F(NamesSim, WriteIeeeChecksTheAdapterAndReportsTheRefusedCommand)
{
    // Here the adapter number is an entry too. 4294967297 is 2^32 + 1 and would become 1, an
    // existing adapter, if it were cut to 32 bits; it must be refused as not a number. An invalid
    // first word, 40000000, does not end the entry but is asked for again. An empty "says" matches
    // any output, so those cases check the code only.
    const struct {
        const char* name;
        const char* input;
        uint32_t result;
        const char* says;
    } cases[] = {
        {"no such adapter", "7\n", kWwnInvalidAdapter, "Invalid Adapter Number: 7\n"},
        {"a huge number", "4294967297\n", kWwnNonNumeric, ""},
        {"not a number", "one\n", kWwnNonNumeric, ""},
        {"short word", "2\n1000000\n", kWwnInputLength, "Write IEEE for adapter 2"},
        {"not hexadecimal", "2\n1000000X\n", kWwnNonNumeric, ""},
        {"input ends while retrying", "2\n40000000\n", kWwnNonNumeric, "Invalid WWN value. Try again\n"},
        // The library does not admit WRITE_WWN: the write fails, and says so.
        {"refused by the library", "2\n40000000\n10000000\nc9111111\n", kWwnIeeeWriteFailed, "Write IEEE failed\n"},
    };
    for (const auto& c : cases) {
        uint32_t rc = 0;
        const std::string out = WithInput(c.input, [&] { rc = writeIEEE(); });
        EXPECT_EQ(rc, c.result) << c.name << "\n" << out;
        EXPECT_EQ(WIN_Error, c.result) << c.name;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.name << "\n" << out;
        // Holds for the last case as well: the library turns the command down before it reaches
        // the adapter, so the journal has no line for it.
        EXPECT_EQ(Count(NewJournal(), "cmd=WRITE_WWN"), 0u) << c.name;
    }
    std::array<uint8_t, 8> ieee{};
    ASSERT_EQ(ReadFlashIEEEAddress(fc, ieee), 0u);
    // The region's bytes in the same form as the saved file: the words 0x10000000 and 0xC9123456,
    // low byte first.
    EXPECT_EQ(ieee, (std::array<uint8_t, 8>{0, 0, 0, 0x10, 0x56, 0x34, 0x12, 0xc9})) << "the factory address stays";
}

// ---- VPD editing --------------------------------------------------------------------------------------

vpdtest::Image Region14(uint32_t adapter)
{
    vpdtest::Image img{};
    uint32_t read = 0;
    EXPECT_EQ(DumpConfigurationData(adapter, img, 14, 256, 0, &read), 0u);
    return img;
}

TEST_F(NamesSim, KeywordReplacedAndAddedWithAValidChecksum)
{
    const std::string v1 = "a new V1 value";
    ASSERT_EQ(AppendVxVPDField(fc, "V1", reinterpret_cast<const uint8_t*>(v1.data()), static_cast<uint32_t>(v1.size())), 0u);
    const std::string v5 = "added";
    ASSERT_EQ(AppendVxVPDField(fc, "V5", reinterpret_cast<const uint8_t*>(v5.data()), static_cast<uint32_t>(v5.size())), 0u);
    const vpdtest::Reading r = vpdtest::Read(Region14(fc));
    ASSERT_EQ(r.error, "");
    // The order is part of the check. V1 stands behind V2 and occurs once, so a replaced keyword
    // is taken out and its new value put at the end, where V5 then follows it.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"PN", "PN000001"}, {"EC", "A1B2"}, {"SN", "SN0123456789"}, {"V2", "ZQ-FC3-LP"}, {"V1", v1}, {"V5", v5}};
    EXPECT_EQ(r.keywords, expected);
    const std::string j = NewJournal();
    EXPECT_EQ(Count(j, "cmd=UPDATE_CFG"), 2u) << j;
    // The write covers 1024 bytes although the helper above asks for 256, and each of the two
    // edits sends one such write.
    EXPECT_EQ(Count(j, "req_type=2 region=14 entry_len=1024 byte_len=1024 obit=1"), 2u) << j;
}

TEST_F(NamesSim, VpdThatCannotBeEditedIsNeverWritten)
{
    const std::string v1 = "x";
    const auto* data = reinterpret_cast<const uint8_t*>(v1.data());
    // a checksum that does not verify
    std::string region = ReadFile(state + "/adapters/hba/region-14.bin");
    // Flipping a bit changes the byte whatever its value is, so the stored checksum cannot match
    // any more. The lengths and keywords stay intact, which leaves the checksum as the reason for
    // the refusal.
    region[45] ^= 1;  // a byte of SN's data
    WriteFile(state + "/adapters/hba/region-14.bin", region);
    NewJournal();
    EXPECT_EQ(AppendVxVPDField(fc, "V1", data, 1), kVpdEditMalformed);
    EXPECT_EQ(AppendVxVPDField(fc, "V9", data, 1), kVpdEditMalformed);
    EXPECT_EQ(Count(NewJournal(), "cmd=UPDATE_CFG"), 0u);
    // Compares the stored file in full, so a change outside the part that an edit looks at would
    // be noticed too.
    EXPECT_EQ(ReadFile(state + "/adapters/hba/region-14.bin"), region);
    // a region that cannot be read
    Faults("mbox DUMP_MEMORY count=* status=0xFFF7\n");
    EXPECT_EQ(AppendVxVPDField(fc, "V1", data, 1), kVpdEditReadFailed);
}

// Every step of an edit failing in turn, the issue's rule first: region 14 holds its old bytes after
// each failed edit. "asks" is the adapter's answer to the first write that asks for the region to be
// rebuilt; the rule after it fails one later step (UPDATE_CFG: the write that asked, the clean-up that
// shows writes are taken, the clean-up and initialisation of the rebuild, the write after it, the
// write-back).
TEST_F(NamesSim, EveryFailedVpdEditLeavesTheRegionAsItWas)
{
    const vpdtest::Image asRead = Region14(fc);
    const std::string data = "lost";
    // One edit under the given rules. The journal is taken before the rules are lifted, and the
    // rules are lifted before returning, so that the caller's Region14() reads neither fail nor
    // appear in the counts.
    auto edit = [&](const std::string& rules, std::string& journal) {
        // The skip= and count= values of the cases are counted from the start of one edit, so
        // nothing remembered from the edit before may remain.
        std::remove(File("faults.seen").c_str());
        Faults(rules);
        NewJournal();
        testing::internal::CaptureStdout();
        const uint32_t rc = AppendVxVPDField(fc, "V1", reinterpret_cast<const uint8_t*>(data.data()), 4);
        testing::internal::GetCapturedStdout();
        journal = NewJournal();
        Faults("");
        return rc;
    };
    // The reads of the edit itself come first; the rebuild's own reads follow them.
    std::string journal;
    EXPECT_NE(edit("mbox UPDATE_CFG count=* busy\n", journal), 0u);
    // The number of reads is measured, not assumed, since the cases below must hit reads of the
    // rebuild. If it is 2, skip=2 lets the edit's own reads pass and fails the first read of the
    // rebuild, and skip=3 fails the second.
    const size_t reads = Count(journal, "cmd=DUMP_MEMORY");
    ASSERT_GT(reads, 0u);
    EXPECT_EQ(Count(journal, "cmd=LOAD_SM"), 0u) << "busy asks for no rebuild";
    EXPECT_EQ(Region14(fc), asRead);

    const std::string asks = "mbox UPDATE_CFG count=1 status=0xFFFE\n";
    // The skip= values select a write by its place: skip=3 lets the asking write and both
    // clean-ups pass and fails the fourth write, the initialisation. From "the clean-up after the
    // erase" on the region has already been erased, so its old bytes can only be there again if
    // the edit wrote them back.
    const struct {
        const char* name;
        std::string rules;
    } cases[] = {
        {"every write refused with an error status", "mbox UPDATE_CFG count=* status=0x10\n"},
        {"every write lost on the way", "mbox UPDATE_CFG count=* errno=EIO\n"},
        {"the region cannot be read", "mbox DUMP_MEMORY count=* status=0xFFF7\n"},
        {"a rebuild asked for, but no write taken", "mbox UPDATE_CFG count=* status=0xFFFE\n"},
        {"a rebuild asked for, then the adapter busy", asks + "mbox UPDATE_CFG skip=1 count=* busy\n"},
        {"the load list head cannot be read",
         asks + "mbox DUMP_MEMORY skip=" + std::to_string(reads) + " count=* status=0x10\n"},
        {"the first flash entry cannot be read",
         asks + "mbox DUMP_MEMORY skip=" + std::to_string(reads + 1) + " count=* status=0x10\n"},
        {"the erase refused", asks + "mbox LOAD_SM count=* status=0x10\n"},
        {"the clean-up before the erase", asks + "mbox UPDATE_CFG skip=1 count=1 status=0x10\n"},
        {"the clean-up after the erase", asks + "mbox UPDATE_CFG skip=2 count=1 status=0x10\n"},
        {"the initialisation", asks + "mbox UPDATE_CFG skip=3 count=1 status=0x10\n"},
        {"the write into the rebuilt region", asks + "mbox UPDATE_CFG skip=4 count=1 status=0x10\n"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(edit(c.rules, journal), 0u) << c.name << "\n" << journal;
        EXPECT_EQ(Region14(fc), asRead) << c.name << "\n" << journal;
        // Equality alone would also hold for an image that was invalid from the start; this shows
        // that the kept bytes are VPD that can be read.
        EXPECT_EQ(vpdtest::Read(Region14(fc)).error, "") << c.name;
    }

    // A rebuild the adapter asks for, and every step of it taken: the edit lands.
    ASSERT_EQ(edit(asks, journal), 0u) << journal;
    EXPECT_EQ(Count(journal, "cmd=LOAD_SM"), 1u) << journal;
    const vpdtest::Reading r = vpdtest::Read(Region14(fc));
    ASSERT_EQ(r.error, "");
    // Edited keywords go to the end, so V1 is looked for in the last place.
    EXPECT_EQ(r.keywords.back(), (std::pair<std::string, std::string>{"V1", data}));
}

TEST_F(NamesSim, AVpdWriteThatCannotBeSentChangesNothing)
{
    const std::string v1 = "lost";
    const auto* data = reinterpret_cast<const uint8_t*>(v1.data());
    // SLI-4 boards: the library refuses the write; the region is neither rebuilt nor changed
    const vpdtest::Image sli4 = Region14(cna);
    NewJournal();
    testing::internal::CaptureStdout();
    // The library's refusal is passed on as 3, with no message, and unlike a rebuild request from
    // the adapter it must not lead to an erase.
    EXPECT_EQ(AppendVxVPDField(cna, "V1", data, 4), 3u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Count(NewJournal(), "cmd=UPDATE_CFG"), 0u);
    EXPECT_EQ(Region14(cna), sli4);
    // without the large mailbox nothing is sent, and the write-back cannot happen either
    gAdapters[fc].mailboxDataSize = 108;
    NewJournal();
    // The size is changed in the adapter list and not on the simulated board, so this refusal is
    // decided from the list entry before a command is sent.
    EXPECT_EQ(AppendVxVPDField(fc, "V1", data, 4), kVpdEditSmallMailbox);
    EXPECT_EQ(Count(NewJournal(), "cmd=UPDATE_CFG"), 0u);
}

}  // namespace
