// The boot configuration words run through the dispatcher inside the simulated server of
// boot.srv: boot device selection and alternates, the boot parameters of each record kind (the
// bytes each leaves in the regions checked with this test's own reading of them), boot-code lists,
// and the syntax errors and refusals of these words. The adapter list is built here from the
// library's boards as Fibre Channel ports; two of them are given a Zandor device id, the family
// GETBOOTPARAMS and SETDEFBOOTPARAMS serve.
#include "BootCommands.h"
#include "BootRegions.h"
#include "FrontEndFixture.h"
#include "SimServerFixture.h"
#include "TolvaneAdapterDiscovery.h"
#include "libvoska_api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using simserver::Count;
using simserver::ReadFile;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kZandorDevice = 0xF100;

// This test's own reading of the stored regions.
uint32_t Le32(const Bytes& b, size_t at)
{
    return b.size() < at + 4 ? 0xDEADBEEF
                             : static_cast<uint32_t>(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 |
                                   static_cast<uint32_t>(b[at + 3]) << 24;
}
Bytes Slice(const Bytes& b, size_t at, size_t n)
{
    return b.size() < at + n ? Bytes{} : Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                                              b.begin() + static_cast<std::ptrdiff_t>(at + n));
}
Bytes Text(const char* s)
{
    return Bytes(s, s + 4);
}

class BootSim : public FrontEndTest {
protected:
    std::string state;
    uint32_t zboot = UINT32_MAX;   // boot code in flash, regions 0, 8 and 9 (bus 6)
    uint32_t zplain = UINT32_MAX;  // no boot code (bus 7)
    uint32_t zloop = UINT32_MAX;   // a load list that loops (bus 8)

    void SetUp() override
    {
        FrontEndTest::SetUp();
        state = simserver::StateDir();
        ASSERT_FALSE(state.empty()) << "runs inside simhost";
        const std::vector<vsk_brdinfo> boards = simserver::Boards();
        ASSERT_EQ(boards.size(), 3u);
        const auto n = static_cast<uint32_t>(boards.size());
        MakeList(n);
        boot.assign(n, {});
        gBootCount.assign(n, {});
        for (uint32_t i = 0; i < n; ++i) {
            AdapterListEntry& e = gAdapters[i];
            simserver::FillFromBoard(e, boards[i]);
            e.jedecId = 0x0577;
            switch (boards[i].a_busid) {
            case 6: zboot = i; e.pciDeviceId = kZandorDevice; break;
            case 7: zplain = i; e.pciDeviceId = kZandorDevice; break;
            default: zloop = i; break;
            }
        }
        ASSERT_NE(zboot, UINT32_MAX);
        ASSERT_NE(zplain, UINT32_MAX);
        ASSERT_NE(zloop, UINT32_MAX);
    }

    std::string N(uint32_t index) const { return "n=" + std::to_string(index + 1); }
    void Faults(const std::string& rules) { simserver::WriteFile(state + "/faults", rules); }
    Bytes Region(const char* adapter, int region) const
    {
        const std::string s = ReadFile(state + "/adapters/" + adapter + "/region-" + std::to_string(region) + ".bin");
        return Bytes(s.begin(), s.end());
    }
    size_t JournalMark() const { return ReadFile(state + "/journal").size(); }
    std::string JournalSince(size_t mark) const { return ReadFile(state + "/journal").substr(mark); }
    // The journal lines of the DUMP_MEMORY requests zboot's port (host 0) took since mark, in order:
    // a line's place is a fault rule's skip= for that request.
    std::vector<std::string> PortDumps(size_t mark) const
    {
        std::vector<std::string> dumps;
        const std::string j = JournalSince(mark);
        for (size_t from = 0, end = 0; end != std::string::npos && from < j.size(); from = end + 1) {
            end = j.find('\n', from);
            std::string line = j.substr(from, end == std::string::npos ? std::string::npos : end - from);
            if (line.find("node=fc_host0 ") != std::string::npos && line.find("cmd=DUMP_MEMORY") != std::string::npos)
                dumps.push_back(std::move(line));
        }
        return dumps;
    }
    // Keeps a copy of the adapter's state; the call it answers puts that copy back.
    std::function<void()> KeepAdapter(const std::string& name) const
    {
        namespace fs = std::filesystem;
        const fs::path adapter = state + "/adapters/" + name;
        const fs::path saved = state + "/" + name + ".saved";
        fs::remove_all(saved);
        fs::copy(adapter, saved, fs::copy_options::recursive);
        return [adapter, saved] {
            fs::remove_all(adapter);
            fs::copy(saved, adapter, fs::copy_options::recursive);
        };
    }

    // Runs a command with console output on and returns what it printed there.
    std::string Shown(const std::vector<std::string>& words, uint32_t expected)
    {
        gScreen = 1;
        testing::internal::CaptureStdout();
        const uint32_t code = Run(words);
        std::string out = testing::internal::GetCapturedStdout();
        gScreen = 0;
        Output();
        EXPECT_EQ(code, expected) << words[0] << "\n" << out;
        return out;
    }
};

TEST_F(BootSim, BootDeviceSetReadDisabledAndEnabled)
{
    size_t mark = JournalMark();
    ASSERT_EQ(Run({"setbootdevice", N(zboot), "l=5", "t=1", "w0=10000000", "w1=c9abcdef"}), 0u) << Output();
    Bytes r8 = Region("zboot", 8);
    ASSERT_EQ(r8.size(), 60u);
    EXPECT_EQ(Slice(r8, 0, 4), Text("BIOS"));
    EXPECT_EQ(Slice(r8, 17, 8), (Bytes{0x00, 0x00, 0x00, 0x10, 0xef, 0xcd, 0xab, 0xc9}));
    EXPECT_EQ(r8[28], 5);
    EXPECT_EQ(Slice(r8, 4, 4), (Bytes{0x42, 0x05, 0x00, 0x00}));
    EXPECT_EQ(r8[16], 1);
    EXPECT_EQ(r8[9], 0x05);
    // An SLI-3 port takes the change at its next start: reset after the write.
    std::string j = JournalSince(mark);
    ASSERT_NE(j.find("attr=issue_reset"), std::string::npos) << j;
    EXPECT_GT(j.find("attr=issue_reset"), j.find("req_type=2 region=8 entry_len=60 byte_len=60"));

    EXPECT_EQ(Run({"readbootdevice", N(zboot)}), 0u);
    const std::string shown = "Boot Device WWN: 10000000   C9ABCDEF\nBoot Device LUN: 5\n"
                              "Topology:        Point-to-Point\n";
    EXPECT_EQ(Output(), shown + "Current State: Enabled\n");

    EXPECT_EQ(Run({"disablebootdevice", N(zboot)}), 0u);
    EXPECT_EQ(Output(), "Configuration changes have been successfully written.\n"
                        "Please reboot the system for the changes to take effect.\n");
    r8 = Region("zboot", 8);
    EXPECT_EQ(r8[9], 0x04);
    EXPECT_EQ(Le32(r8, 4) & 0x0002u, 0x0002u);
    EXPECT_EQ(Run({"readbootdevice", N(zboot)}), 0u);
    EXPECT_EQ(Output(), shown + "Current State: Disabled\n");
    EXPECT_EQ(Run({"enablebootdevice", N(zboot)}), 0u);
    Output();
    EXPECT_EQ(Run({"readbootdevice", N(zboot)}), 0u);
    EXPECT_EQ(Output(), shown + "Current State: Enabled\n");

    // t=2: both topology bits cleared; bits 1 and 4-7 kept.
    ASSERT_EQ(Run({"setbootdevice", N(zboot), "l=0", "t=2", "w0=10000000", "w1=c9abcdef"}), 0u);
    EXPECT_EQ(Region("zboot", 8)[9], 0x01);

    // No boot code: refused before anything is written.
    const Bytes plainBefore = Region("zplain", 8);
    mark = JournalMark();
    EXPECT_EQ(Run({"setbootdevice", N(zplain), "l=5", "t=1", "w0=10000000", "w1=c9abcdef"}), 37u);
    EXPECT_EQ(Output(), "No Boot Code enabled\n");
    EXPECT_EQ(Region("zplain", 8), plainBefore);
    EXPECT_EQ(JournalSince(mark).find("cmd=UPDATE_CFG"), std::string::npos);
}

TEST_F(BootSim, BootDeviceReadAndWriteFailures)
{
    Faults("mbox UPDATE_CFG count=* status=5\n");
    EXPECT_EQ(Run({"enablebootdevice", N(zboot)}), 38u);
    EXPECT_EQ(Output(), "Update Config Region Error\n");
    EXPECT_EQ(Run({"disablebootdevice", N(zboot)}), 38u);
    EXPECT_EQ(Output(), "Update Config Region 8 Error\n");
    EXPECT_EQ(Region("zboot", 8)[9], 0x00);

    Faults("mbox DUMP_MEMORY count=* status=5\n");
    EXPECT_EQ(Run({"readbootdevice", N(zboot)}), 30u);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Run({"enablebootdevice", N(zboot)}), 30u);
    EXPECT_EQ(Output(), "Dump Config Region 8 Error\n");
    gScreen = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run({"setbootdevice", N(zboot), "l=5", "t=1", "w0=10000000", "w1=c9abcdef"}), 30u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "adapter 1: Error status 5\nRead Config Region Error\n");
}

TEST_F(BootSim, AlternatesForEveryIndex)
{
    for (uint32_t k = 1; k <= 7; ++k) {
        char w0[16];
        char w1[16];
        std::snprintf(w0, sizeof w0, "w0=2000000%u", k);
        std::snprintf(w1, sizeof w1, "w1=c900000%u", k);
        const size_t mark = JournalMark();
        ASSERT_EQ(Run({"setaltboot", N(zboot), "i=" + std::to_string(k), "l=" + std::to_string(10 + k), w0, w1}), 0u)
            << Output();
        // Region 9 is written before region 8 names the alternates.
        const std::string j = JournalSince(mark);
        const size_t nine = j.find("region=9 entry_len=256 byte_len=256");
        ASSERT_NE(nine, std::string::npos) << j;
        EXPECT_LT(nine, j.find("req_type=2 region=8 entry_len=60"));
        EXPECT_EQ(j.find("attr=issue_reset"), std::string::npos);
    }
    const Bytes r9 = Region("zboot", 9);
    ASSERT_EQ(r9.size(), 256u);
    EXPECT_EQ(Slice(r9, 0, 4), Text("EXTB"));
    for (uint32_t k = 1; k <= 7; ++k) {
        const size_t at = 4 + 12 * (k - 1);
        EXPECT_EQ(Le32(r9, at), 0x20000000u + k) << k;
        EXPECT_EQ(Le32(r9, at + 4), 0xC9000000u + k) << k;
        EXPECT_EQ(r9[at + 11], 10 + k) << k;
    }
    EXPECT_EQ(Le32(Region("zboot", 8), 4) & 0x0600u, 0x0600u);

    EXPECT_EQ(Run({"readaltboot", N(zboot)}), 0u);
    const std::string out = Output();
    EXPECT_NE(out.find("Alt Boot 1-  \n   Boot Device WWN: 20000001   C9000001\n   Boot Device LUN: 11\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Alt Boot 7-  \n   Boot Device WWN: 20000007   C9000007\n   Boot Device LUN: 17\n"),
              std::string::npos)
        << out;
}

TEST_F(BootSim, AlternatesNeverNamedWhenRegionNineIsNotWritten)
{
    const Bytes r8Before = Region("zboot", 8);
    const std::vector<std::string> words = {"setaltboot", N(zboot), "i=2", "l=3", "w0=20000002", "w1=c9000002"};
    // The first UPDATE_CFG is region 9's: it fails, region 8 stays as it was, the real status shows.
    Faults("mbox UPDATE_CFG count=1 status=0x10\n");
    EXPECT_EQ(Run(words), 38u);
    EXPECT_EQ(Output(), "Update Config Region 9 Error 0010\n");
    EXPECT_EQ(Region("zboot", 8), r8Before);

    // A region the adapter reports as damaged is re-created (its sector erased) and written again.
    Faults("mbox UPDATE_CFG count=1 status=0xFFFE\n");
    size_t mark = JournalMark();
    EXPECT_EQ(Run(words), 0u);
    EXPECT_EQ(Output(), "Update Config Region 9 Error fffe. Try to initialize...\n");
    std::string j = JournalSince(mark);
    EXPECT_EQ(Count(j, "cmd=LOAD_SM"), 1u) << j;
    EXPECT_EQ(Count(j, "erased=9"), 1u) << j;
    EXPECT_EQ(Le32(Region("zboot", 9), 4 + 12), 0x20000002u);

    // An older driver cannot carry the 256 bytes: nothing is written at all.
    gAdapters[zboot].mailboxDataSize = 108;
    Faults("");
    mark = JournalMark();
    EXPECT_EQ(Run(words), 38u);
    EXPECT_EQ(Output(), "This older driver does not allow to write 256 bytes of data\n");
    EXPECT_EQ(JournalSince(mark).find("cmd=UPDATE_CFG"), std::string::npos);
}

TEST_F(BootSim, BootParametersOfEachRecordKind)
{
    ASSERT_EQ(Run({"setbootdevice", N(zboot), "l=5", "t=1", "w0=10000000", "w1=c9abcdef"}), 0u);
    std::string out = Shown({"getbootparams", N(zboot), "p=x86"}, 0);
    EXPECT_NE(out.find("\nCLU_GetBootParams: Success\n\nParameter Name         Value"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  EnableAdapterBoot        1   Enabled"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  EnableBootFromSAN        1   Enabled"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  Topology                 3   PTP"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  PlogiRetryTimer          1   50 ms"), std::string::npos) << out;
    EXPECT_NE(out.find("\n      0  005  000000  10:00:00:00:c9:ab:cd:ef"), std::string::npos) << out;

    // x86 defaults: boot from SAN off, device 0 keeps its WWPN, region 0 loses its hard AL_PA.
    size_t mark = JournalMark();
    Shown({"setdefbootparams", N(zboot), "p=x86"}, 0);
    Bytes r8 = Region("zboot", 8);
    EXPECT_EQ(Slice(r8, 0, 4), Text("BIOS"));
    EXPECT_EQ(Le32(r8, 4), 0x0502u);
    EXPECT_EQ(r8[9], 0x00);
    EXPECT_EQ(Slice(r8, 17, 8), (Bytes{0x00, 0x00, 0x00, 0x10, 0xef, 0xcd, 0xab, 0xc9}));
    EXPECT_EQ(r8[28], 0);
    EXPECT_EQ(Slice(Region("zboot", 9), 0, 4), Text("EXTB"));
    const Bytes r0 = Region("zboot", 0);
    EXPECT_EQ(Slice(r0, 0, 8), (Bytes{0x10, 0, 0, 0, 0xc9, 0, 3, 1}));
    EXPECT_EQ(Le32(r0, 16), 0u);
    EXPECT_EQ(Count(JournalSince(mark), "cmd=WRITE_NV"), 1u);

    // EFI: region 10 was never written; its defaults make it.
    Shown({"setdefbootparams", N(zboot), "p=efi"}, 0);
    const Bytes r10 = Region("zboot", 10);
    ASSERT_EQ(r10.size(), 256u);
    EXPECT_EQ(Slice(r10, 0, 4), Text("EFIB"));
    EXPECT_EQ(Slice(r10, 196, 11), Bytes(11, 0));
    out = Shown({"getbootparams", N(zboot), "p=efi"}, 0);
    EXPECT_NE(out.find("\n  MaxLunsPerTarget       256"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  BootTargetScan           0   Boot Path: NVRAM Targets"), std::string::npos) << out;

    // OpenBoot: re-created and initialised; the x86 form in region 8 is gone.
    mark = JournalMark();
    Shown({"setdefbootparams", N(zboot), "p=obinit"}, 0);
    std::string j = JournalSince(mark);
    EXPECT_EQ(Count(j, "erased=8"), 1u) << j;
    r8 = Region("zboot", 8);
    ASSERT_EQ(r8.size(), 40u);
    EXPECT_EQ(Slice(r8, 0, 4), (Bytes{'N', 'E', 'P', 'O'}));
    EXPECT_EQ(Slice(r8, 4, 36), Bytes(36, 0));
    out = Shown({"getbootparams", N(zboot), "p=ob"}, 0);
    EXPECT_NE(out.find("\n  EnableBootFromSAN        0   Disabled"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  TargetWwpn  00:00:00:00:00:00:00:00"), std::string::npos) << out;
    out = Shown({"getbootparams", N(zboot), "p=x86init"}, 0);  // the x86 form, now unset
    EXPECT_NE(out.find("\n  EnableBootFromSAN        0   Disabled"), std::string::npos) << out;

    // x86init brings regions 8 and 9 back to their signatures alone.
    mark = JournalMark();
    Shown({"setdefbootparams", N(zboot), "p=x86init"}, 0);
    j = JournalSince(mark);
    EXPECT_EQ(Count(j, "erased=8"), 1u) << j;
    EXPECT_EQ(Count(j, "erased=9"), 1u) << j;
    r8 = Region("zboot", 8);
    EXPECT_EQ(Slice(r8, 0, 4), Text("BIOS"));
    EXPECT_EQ(Slice(r8, 4, 56), Bytes(56, 0));
    const Bytes r9 = Region("zboot", 9);
    EXPECT_EQ(Slice(r9, 0, 4), Text("EXTB"));
    EXPECT_EQ(Slice(r9, 4, 84), Bytes(84, 0));
}

TEST_F(BootSim, AnUnreadableRegionZeroStopsTheDefaultsBeforeAnyWrite)
{
    Faults("mbox DUMP_MEMORY count=* status=5\n");
    const size_t mark = JournalMark();
    const std::string out = Shown({"getbootparams", N(zboot), "p=x86"}, 1);
    EXPECT_EQ(out, "\nCLU_GetBootParams: Error\n\n\n");
    Shown({"setdefbootparams", N(zboot), "p=x86"}, 1);
    const std::string j = JournalSince(mark);
    EXPECT_EQ(j.find("cmd=UPDATE_CFG"), std::string::npos) << j;
    EXPECT_EQ(j.find("cmd=WRITE_NV"), std::string::npos) << j;
}

// The boot-parameter defaults write regions 0, 8 and 9 back from what they read: each of those reads
// answered with nothing or with 8 bytes stops the command before anything is written, and every
// region stays byte for byte. The reads are found from a run that goes as it should.
TEST_F(BootSim, ShortRegionReadsStopTheDefaultsBeforeAnyWrite)
{
    namespace fs = std::filesystem;
    const auto restore = KeepAdapter("zboot");
    const std::vector<std::string> words = {"setdefbootparams", N(zboot), "p=x86"};
    size_t mark = JournalMark();
    Shown(words, 0);
    // The port's region dumps by their place, and the regions each reads.
    std::vector<std::pair<size_t, std::string>> reads;
    const std::vector<std::string> dumps = PortDumps(mark);
    for (size_t n = 0; n < dumps.size(); ++n) {
        const size_t r = dumps[n].find(" region=");
        if (r != std::string::npos)
            reads.emplace_back(n, dumps[n].substr(r + 8, dumps[n].find(' ', r + 8) - r - 8));
    }
    std::vector<std::string> seen;
    for (const auto& [at, region] : reads)
        seen.push_back(region);
    // (region 0 is read once more for the write that keeps its other bytes)
    ASSERT_EQ(seen, (std::vector<std::string>{"0", "8", "9", "4", "0"}));
    for (const auto& [at, region] : reads) {
        for (const char* answer : {"word=16:0", "word=16:8"}) {
            const std::string what = "region " + region + ", " + answer;
            restore();
            const Bytes r0 = Region("zboot", 0), r8 = Region("zboot", 8), r9 = Region("zboot", 9);
            fs::remove(state + "/faults.seen");
            Faults("mbox DUMP_MEMORY host=0 skip=" + std::to_string(at) + " " + answer + "\n");
            mark = JournalMark();
            gScreen = 1;
            testing::internal::CaptureStdout();
            const uint32_t code = Run(words);
            const std::string out = testing::internal::GetCapturedStdout();
            gScreen = 0;
            Output();
            Faults("");
            const std::string j = JournalSince(mark);
            EXPECT_NE(code, 0u) << what << "\n" << out;
            EXPECT_NE(j.find("fault="), std::string::npos) << what;
            EXPECT_EQ(j.find("cmd=UPDATE_CFG"), std::string::npos) << what << "\n" << j;
            EXPECT_EQ(j.find("cmd=WRITE_NV"), std::string::npos) << what << "\n" << j;
            EXPECT_EQ(Region("zboot", 0), r0) << what;
            EXPECT_EQ(Region("zboot", 8), r8) << what;
            EXPECT_EQ(Region("zboot", 9), r9) << what;
        }
    }
}

TEST_F(BootSim, BootListsWithAndWithoutBootCode)
{
    EXPECT_EQ(Run({"listboot", N(zboot)}), 0u);
    EXPECT_EQ(Output(), "BootBIOS 1 (disabled):   TB5.00A1\nBootBIOS 2 (enabled):    TB5.20A1\n");
    EXPECT_EQ(Run({"listboot", N(zplain)}), 39u);
    EXPECT_EQ(Output(), "No Boot BIOS program loaded in adapter 2\n");

    // An expansion ROM named by the wakeup parameters but not in the load list: one more line.
    Bytes wakeup(60, 0);
    const Bytes rom = {0x11, 0x52, 0xe1, 0x03};
    std::copy(rom.begin(), rom.end(), wakeup.begin() + 52);
    simserver::WriteFile(state + "/adapters/zplain/region-4.bin", std::string(wakeup.begin(), wakeup.end()));
    EXPECT_EQ(Run({"listboot", N(zplain)}), 0u);
    EXPECT_EQ(Output(), "BootBIOS 1 (disabled):    TB5.20A1\n");

    // A load list that leads back to its own entry instead of the head ends after that entry.
    EXPECT_EQ(Run({"listboot", N(zloop)}), 0u);
    EXPECT_EQ(Output(), "BootBIOS 1 (disabled):   TB5.20A1\n");
}

TEST_F(BootSim, EnablingBootCodeTakesOnlyAListedImage)
{
    size_t mark = JournalMark();
    // No boot image on the adapter, and an index past the two listed: nothing is written.
    EXPECT_EQ(enableAdapterBootCode(zplain, 0, 0), 0u);
    EXPECT_EQ(enableAdapterBootCode(zboot, 5, 1), 0u);
    std::string j = JournalSince(mark);
    EXPECT_EQ(j.find("cmd=UPDATE_CFG"), std::string::npos) << j;
    EXPECT_EQ(j.find("attr=issue_reset"), std::string::npos) << j;
    // The first listed image becomes the boot BIOS; the reset flag resets the port.
    mark = JournalMark();
    EXPECT_EQ(enableAdapterBootCode(zboot, 0, 1), 0u);
    EXPECT_EQ(Slice(Region("zboot", 4), 12, 4), (Bytes{0x11, 0x50, 0xe1, 0x03}));
    EXPECT_NE(JournalSince(mark).find("attr=issue_reset"), std::string::npos);
    EXPECT_EQ(Run({"listboot", N(zboot)}), 0u);
    EXPECT_EQ(Output(), "BootBIOS 1 (enabled):    TB5.00A1\nBootBIOS 2 (disabled):   TB5.20A1\n");
}

// A load-list walk that ended on a failed entry read numbers the images after it wrongly (or not at
// all, leaving the expansion-ROM fallback in their place): enabling an image by its number refuses and
// writes nothing. LISTBOOT still shows the images found before the failed read.
TEST_F(BootSim, EnablingByNumberRefusesAListCutShortByAFailedRead)
{
    size_t mark = JournalMark();
    FormBootList(zboot);
    const std::vector<std::string> dumps = PortDumps(mark);
    size_t head = dumps.size();
    for (size_t n = 0; n < dumps.size() && head == dumps.size(); ++n)
        if (dumps[n].find("addr=0x0000079c ") != std::string::npos)
            head = n;
    ASSERT_LT(head + 3, dumps.size() + 1) << "the walk reads the head and three entries";
    const Bytes wakeup = Region("zboot", 4);
    for (size_t entry : {head + 1, head + 2, head + 3}) {
        for (const char* answer : {"status=0x1", "word=16:1"}) {
            const std::string what = "entry read " + std::to_string(entry - head) + ", " + answer;
            std::filesystem::remove(state + "/faults.seen");
            Faults("mbox DUMP_MEMORY host=0 skip=" + std::to_string(entry) + " " + answer + "\n");
            mark = JournalMark();
            EXPECT_NE(enableAdapterBootCode(zboot, 0, 0), 0u) << what;
            Faults("");
            const std::string j = JournalSince(mark);
            EXPECT_NE(j.find("fault="), std::string::npos) << what;
            EXPECT_EQ(j.find("cmd=UPDATE_CFG"), std::string::npos) << what << "\n" << j;
            EXPECT_EQ(Region("zboot", 4), wakeup) << what;
        }
    }
    // The third entry (the second boot image) unread: the first boot image is still listed.
    std::filesystem::remove(state + "/faults.seen");
    Faults("mbox DUMP_MEMORY host=0 skip=" + std::to_string(head + 3) + " status=0x1\n");
    EXPECT_EQ(Run({"listboot", N(zboot)}), 0u);
    Faults("");
    EXPECT_NE(Output().find("BootBIOS 1 (disabled):   TB5.00A1\n"), std::string::npos);
}

// FACTORYDEFAULTS enables the first boot image: each read of the flash load-list head it makes, failed
// in turn, never leaves the wakeup parameters without a boot BIOS or expansion ROM. A load list that
// cannot be read still offers the expansion ROM the wakeup parameters name.
TEST_F(BootSim, FactoryDefaultsKeepTheBootCodeWhenTheLoadListCannotBeRead)
{
    const auto restore = KeepAdapter("zboot");
    const Bytes rom = Slice(Region("zboot", 4), 52, 8);
    ASSERT_EQ(rom, (Bytes{0x11, 0x52, 0xe1, 0x03, 0, 0, 0, 0}));
    const std::vector<std::string> words = {"factorydefaults", N(zboot)};
    size_t mark = JournalMark();
    ASSERT_EQ(Run(words), 0u) << Output();
    // The port's memory dumps by their place, and which of them read the list head.
    std::vector<size_t> heads;
    const std::vector<std::string> dumps = PortDumps(mark);
    for (size_t n = 0; n < dumps.size(); ++n) {
        if (dumps[n].find("addr=0x0000079c ") != std::string::npos || dumps[n].find("addr=0x79c ") != std::string::npos)
            heads.push_back(n);
    }
    ASSERT_FALSE(heads.empty());
    for (const size_t at : heads) {
        const std::string what = "head read " + std::to_string(at);
        restore();
        std::filesystem::remove(state + "/faults.seen");
        Faults("mbox DUMP_MEMORY host=0 skip=" + std::to_string(at) + " status=0x1\n");
        mark = JournalMark();
        const uint32_t code = Run(words);
        const std::string out = Output();
        Faults("");
        EXPECT_NE(JournalSince(mark).find("fault="), std::string::npos) << what;
        const Bytes wakeup = Region("zboot", 4);
        EXPECT_NE(Le32(wakeup, 12), 0u) << what << " (code " << code << ")\n" << out;
        EXPECT_NE(Le32(wakeup, 52), 0u) << what << " (code " << code << ")\n" << out;
        if (code == 0) {
            // Nothing listed: the expansion ROM is the image enabled.
            EXPECT_EQ(Slice(wakeup, 12, 8), rom) << what;
            EXPECT_EQ(Slice(wakeup, 52, 8), rom) << what;
        }
    }
}

// The defaults that re-create regions 8 and 9 (x86init, and FACTORYDEFAULTS, which sets the x86 and
// EFI defaults) or region 10 (efiinit): every mailbox request the port took in a clean run, failed once
// in turn (and every region or memory read answered with nothing), leaves regions 8 and 9 as they were
// or as the clean run leaves them, never erased and left empty; a success leaves the clean run's.
TEST_F(BootSim, RebuildingBootRegionsNeverLeavesThemEmpty)
{
    namespace fs = std::filesystem;
    const auto restore = KeepAdapter("zboot");
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"setdefbootparams", N(zboot), "p=x86init"},
          std::vector<std::string>{"setdefbootparams", N(zboot), "p=efiinit"},
          std::vector<std::string>{"factorydefaults", N(zboot)}}) {
        restore();
        const Bytes r8Before = Region("zboot", 8), r9Before = Region("zboot", 9);
        ASSERT_EQ(r8Before.size(), 60u);
        size_t mark = JournalMark();
        ASSERT_EQ(Run(words), 0u) << words[0] << " " << words.back() << "\n" << Output();
        const Bytes r8Clean = Region("zboot", 8), r9Clean = Region("zboot", 9);
        // The port's mailbox requests in order, each as the rule that fails it alone.
        std::vector<std::string> rules;
        std::map<std::string, size_t> seen;
        const std::string j = JournalSince(mark);
        for (size_t from = 0, end = 0; end != std::string::npos && from < j.size(); from = end + 1) {
            end = j.find('\n', from);
            const std::string line = j.substr(from, end == std::string::npos ? std::string::npos : end - from);
            const size_t c = line.find(" cmd=");
            if (line.find("node=fc_host0 ") == std::string::npos || c == std::string::npos)
                continue;
            const std::string command = line.substr(c + 5, line.find(' ', c + 5) - c - 5);
            const std::string at = "mbox " + command + " host=0 skip=" + std::to_string(seen[command]++);
            rules.push_back(at + " status=0x5\n");
            if (command == "DUMP_MEMORY")
                rules.push_back(at + " word=16:0\n");
        }
        ASSERT_FALSE(rules.empty());
        EXPECT_GT(seen["LOAD_SM"], 0u) << words.back() << ": no sector erased in the clean run";
        for (const std::string& rule : rules) {
            const std::string what = words[0] + " " + words.back() + ", " + rule;
            restore();
            fs::remove(state + "/faults.seen");
            Faults(rule);
            mark = JournalMark();
            const uint32_t code = Run(words);
            const std::string out = Output();
            Faults("");
            EXPECT_NE(JournalSince(mark).find("fault="), std::string::npos) << what << ": the fault was never met";
            const Bytes r8 = Region("zboot", 8), r9 = Region("zboot", 9);
            EXPECT_TRUE(r8 == r8Before || r8 == r8Clean) << what << " region 8 of " << r8.size() << " bytes\n" << out;
            EXPECT_TRUE(r9 == r9Before || r9 == r9Clean) << what << " region 9 of " << r9.size() << " bytes\n" << out;
            if (code == 0) {
                EXPECT_EQ(r8, r8Clean) << what;
                EXPECT_EQ(r9, r9Clean) << what;
            }
        }
    }
}

TEST_F(BootSim, FormsAConvergedFunctionDoesNotTakeAreRefused)
{
    gAdapters[zboot].functionFlags = kFunctionCNA | kFunctionFCoE;
    const size_t mark = JournalMark();
    EXPECT_EQ(CLU_WriteConfigRegion8_OB(zboot, Region8OB{}), kCluWriteFailed);
    EXPECT_EQ(CLU_WriteConfigRegion10(zboot, Region10{}), kCluWriteFailed);
    EXPECT_EQ(JournalSince(mark).find("cmd=UPDATE_CFG"), std::string::npos);
    // A Torvik FC port lists its boot code from its SLI-4 boot configuration, which an SLI-3 port
    // cannot answer.
    gAdapters[zloop].pciDeviceId = 0xE200;
    EXPECT_EQ(Run({"listboot", N(zloop)}), 79u);
    EXPECT_NE(Output().find("Unable to retrieve current Boot Code configuration on Adapter #3 - Status = "),
              std::string::npos);
}

TEST_F(BootSim, SyntaxErrorsAndRefusals)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
        uint32_t code;
        const char* text;
    };
    const std::string w0 = "w0=10000000";
    const std::string w1 = "w1=c9abcdef";
    const Case cases[] = {
        {"setbootdevice too few words", {"setbootdevice", "n=1"}, 27, "setbootdevice syntax error\n"},
        {"setbootdevice LUN 256", {"setbootdevice", "n=1", "l=256", "t=1", w0, w1}, 36, "Invalid LUN number: 256\n"},
        {"setbootdevice topology 4", {"setbootdevice", "n=1", "l=1", "t=4", w0, w1}, 52, "Invalid Topology input: 4\n"},
        {"setbootdevice short WWN", {"setbootdevice", "n=1", "l=1", "t=1", "w0=1000", w1}, 27,
         "Input for WWN too short\n"},
        {"setbootdevice long WWN", {"setbootdevice", "n=1", "l=1", "t=1", w0, "w1=c9abcdef0"}, 27,
         "Input for WWN too long\n"},
        {"setbootdevice non-hex WWN", {"setbootdevice", "n=1", "l=1", "t=1", "w0=1000000g", w1}, 57,
         "Non-Numeric Input\n"},
        {"setbootdevice all", {"setbootdevice", "n=all", "l=1", "t=1", w0, w1}, 35,
         "Command does not support All Adapters option\n"},
        {"setbootdevice no such adapter", {"setbootdevice", "n=9", "l=1", "t=1", w0, w1}, 1,
         "Invalid Adapter Number: 9\n"},
        {"setbootdevice missing LUN", {"setbootdevice", "n=1", "t=1", w0, w1, "x"}, 50, "Incorrect Input Symbols\n"},
        {"setaltboot too few words", {"setaltboot", "n=1", "i=1"}, 27, "setAltBoot syntax error\n"},
        {"setaltboot index 8", {"setaltboot", "n=1", "i=8", "l=1", w0, w1}, 35, "Index out of range\n"},
        {"setaltboot index 0", {"setaltboot", "n=1", "i=0", "l=1", w0, w1}, 35, "Index out of range\n"},
        {"setaltboot LUN 300", {"setaltboot", "n=1", "i=1", "l=300", w0, w1}, 36, "Invalid LUN number: 300\n"},
        {"setaltboot no such adapter", {"setaltboot", "n=4", "i=1", "l=1", w0, w1}, 1, "Invalid Adapter Number: 4\n"},
        {"readbootdevice alone", {"readbootdevice"}, 27, "readbootdevice syntax error\n"},
        {"readbootdevice non-numeric", {"readbootdevice", "n=x"}, 57, "Non-Numeric Input\n"},
        {"readaltboot no such adapter", {"readaltboot", "n=9"}, 1, "Invalid Adapter Number: 9\n"},
        {"listboot alone", {"listboot"}, 27, "lisboot syntax error\n"},
        {"listboot no such adapter", {"listboot", "n=0"}, 1, "Invalid Adapter Number: 0\n"},
        {"disablebootdevice alone", {"disablebootdevice"}, 27, "disableBootDevice syntax error\n"},
        {"enablebootdevice all", {"enablebootdevice", "n=ALL"}, 35, "Command does not support All Adapters option\n"},
        {"getbootparams too few words", {"getbootparams", "n=1"}, 27, "getbootparams syntax error\n"},
        {"getbootparams upper-case key", {"getbootparams", "n=1", "P=x86"}, 50, "Incorrect Input Symbols\n"},
        {"getbootparams empty keyword", {"getbootparams", "n=1", "p="}, 55, "No Input Parameters\n"},
        {"getbootparams unknown keyword", {"getbootparams", "n=1", "p=abc"}, 50, "Incorrect Input Symbols\n"},
        {"getbootparams not Zandor", {"getbootparams", "n=3", "p=x86"}, 71,
         "Command not supported on Adapter Number: 3\n"},
        {"getbootparams no such adapter", {"getbootparams", "n=7", "p=x86"}, 1, "Invalid Adapter Number: 7\n"},
        {"setdefbootparams x86ini", {"setdefbootparams", "n=1", "p=x86ini"}, 50,
         "\n[CLU_SetDefaultBootParams] - Incorrect Input Symbols\n"},
        {"setdefbootparams not Zandor", {"setdefbootparams", "n=3", "p=x86"}, 71,
         "Command not supported on Adapter Number: 3\n"},
        {"networkboot too few words", {"networkboot", "n=1", "t=pxe"}, 27, "networkboot syntax error\n"},
        {"networkboot non-numeric adapter", {"networkboot", "n=x", "t=pxe", "s=1"}, 57, "Non-Numeric Input!\n"},
        {"networkboot setting 2", {"networkboot", "n=1", "t=pxe", "s=2"}, 55, "Invalid network boot setting\n"},
        {"networkboot non-numeric setting", {"networkboot", "n=1", "t=pxe", "s=on"}, 57, "Non-Numeric Input\n"},
        {"networkboot long type", {"networkboot", "n=1", "t=iscsiboot", "s=1"}, 55, "Invalid network boot type\n"},
        {"networkboot not a NIC", {"networkboot", "n=1", "t=pxe", "s=1"}, 71,
         "Command not supported by Adapter Number: 1\n"},
        {"networkboot no such adapter", {"networkboot", "n=9", "t=pxe", "s=1"}, 1, "Invalid Adapter Number: 9\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.words), c.code);
        EXPECT_EQ(Output(), c.text);
    }
}

}  // namespace
