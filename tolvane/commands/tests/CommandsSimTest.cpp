// The attribute listing, JUMPER and DOWNLOAD on Fibre Channel boards, run through the dispatcher
// inside the simulated server of tests/e2e/tolvane/fc.srv. The adapter list is built here from the
// library's boards as plain Fibre Channel ports (no converged function flags), which the program's
// own discovery only makes of boards it does not take for converged FCoE functions.
#include "AdapterModelLookup.h"
#include "FrontEndFixture.h"
#include "ImageGen.h"
#include "SimServerFixture.h"
#include "libvoska_api.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using simserver::Count;
using simserver::ReadFile;

// Runs whole command lines against two simulated boards and checks the return code, the text in
// Output() or on stdout, and what reached the simulator, seen through its journal and the
// adapters' region files. SetUp takes the boards from the library, builds the adapter list from
// them and remembers by bus number which entry is which, so the tests address a board by its role
// and not by its position. Failures are provoked by writing rules to the faults file before a
// command runs, and the tests replace or clear those rules between commands.
class CommandsSim : public FrontEndTest {
protected:
    std::string state;
    // UINT32_MAX marks a board not found yet. SetUp asserts that both indices were replaced, since
    // they are used as subscripts of gAdapters.
    uint32_t boot = UINT32_MAX;   // board with boot code (bus 6)
    uint32_t plain = UINT32_MAX;  // board without (bus 7)

    void SetUp() override
    {
        FrontEndTest::SetUp();
        state = simserver::StateDir();
        ASSERT_FALSE(state.empty()) << "runs inside simhost";
        const std::vector<vsk_brdinfo> boards = simserver::Boards();
        ASSERT_EQ(boards.size(), 2u);
        const auto n = static_cast<uint32_t>(boards.size());
        MakeList(n);
        for (uint32_t i = 0; i < n; ++i) {
            AdapterListEntry& e = gAdapters[i];
            simserver::FillFromBoard(e, boards[i]);
            // The bus number decides the role: 6 fills boot and any other value fills plain, so
            // two boards off bus 6 would leave boot unset and stop at the assertions below.
            e.pciBusNumber = boards[i].a_busid;
            e.jedecId = 0x0577;
            (boards[i].a_busid == 6 ? boot : plain) = i;
        }
        ASSERT_NE(boot, UINT32_MAX);
        ASSERT_NE(plain, UINT32_MAX);
    }

    // Turns a zero-based index into the one-based number the commands take: index 0 gives n=1.
    std::string N(uint32_t index) const { return "n=" + std::to_string(index + 1); }

    void Faults(const std::string& rules) { simserver::WriteFile(state + "/faults", rules); }

    // Reads byte 8 of region 4 from the simulator's own file, so the check does not depend on how
    // the program reads it. A missing or short file gives 0xEE, which matches none of the values
    // the tests expect.
    uint8_t BootSelect(const char* adapter)
    {
        const std::string region = ReadFile(state + "/adapters/" + adapter + "/region-4.bin");
        return region.size() > 8 ? static_cast<uint8_t>(region[8]) : 0xEE;
    }

    // Writes a type 2 image with 500 data bytes, damaged on request, and returns its path. The
    // path is the same for each call, so a new image replaces the earlier one, and a path kept
    // from before then names the new content.
    std::string Image(simimages::PrgCorruption corruption = simimages::PrgCorruption::None)
    {
        simimages::PrgSpec s;
        s.type = 2;
        s.id = 0xE3;
        s.ver = 0x20;
        s.dataSize = 500;
        s.corruption = corruption;
        const simimages::Bytes b = simimages::MakePrg(s);
        const std::string path = state + "/fw.prg";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        return path;
    }
};

std::string Record(const std::string& listing, uint32_t number)
{
    // The line feed belongs to the search text: without it, number 1 would also match the record
    // of adapter 10.
    const std::string head = "HBA                  : " + std::to_string(number) + "\n";
    const size_t at = listing.find(head);
    if (at == std::string::npos) {
        return "";
    }
    return listing.substr(at, listing.find("\n\n", at) - at + 2);
}

// SAVEVPD saves the region's bytes and zeros after its end; an answer shorter than asked where the
// VPD goes on (nothing, or its first word) is a failed read: the word fails and no file is made.
TEST_F(CommandsSim, SaveVpdSavesNothingFromAShortAnswer)
{
    std::string vpd(164, '\0');
    // The pattern runs from 0x20 to 0x79 and holds no zero, so the end of the stored bytes can be
    // told from the 836 zeros that fill the file up to 1000.
    for (size_t i = 0; i < vpd.size(); ++i)
        vpd[i] = static_cast<char>(0x20 + i % 90);
    simserver::WriteFile(state + "/adapters/plain/region-14.bin", vpd);
    const std::string whole = state + "/whole.vpd";
    ASSERT_EQ(Run({"savevpd", N(plain), "i=" + whole}), 0u) << Output();
    EXPECT_EQ(ReadFile(whole), vpd + std::string(1000 - vpd.size(), '\0'));
    for (const char* answer : {"word=16:4", "word=16:0", "skip=1 word=16:8"}) {
        const std::string out = state + "/short.vpd";
        std::remove(out.c_str());
        std::remove((state + "/faults.seen").c_str());
        Faults(std::string("mbox DUMP_MEMORY host=1 ") + answer + "\n");
        EXPECT_EQ(Run({"savevpd", N(plain), "i=" + out}), 30u) << answer << "\n" << Output();
        Faults("");
        EXPECT_FALSE(std::ifstream(out).good()) << answer;
    }
}

TEST_F(CommandsSim, BootVersionsFromTheWakeupParameters)
{
    EXPECT_EQ(Run({"listattr"}), 0u);
    const std::string out = Output();
    const std::string withBoot = Record(out, boot + 1);
    // The expansion-ROM id 0xE1 (family 28, boot kind) revision 5.20A1; a boot BIOS is named too.
    EXPECT_NE(withBoot.find("Boot Version         : TB5.20A1\nBoot Enabled         : 1\nPort WWN"),
              std::string::npos)
        << withBoot;
    // The firmware name as the board answers it, each 4-byte group reversed ("2.80.0.5" stored).
    EXPECT_NE(withBoot.find("FW Version           : 08.25.0.\n"), std::string::npos) << withBoot;
    EXPECT_NE(withBoot.find("Function Type        : FC\n"), std::string::npos) << withBoot;
    const std::string without = Record(out, plain + 1);
    EXPECT_NE(without.find("Boot Version         : NONE\nBoot Enabled         : 0\n"), std::string::npos)
        << without;
    EXPECT_EQ(out.find("BIOS Version"), std::string::npos);

    EXPECT_EQ(Run({"listfw"}), 0u);
    EXPECT_NE(Output().find("; BC=TB5.20A1; BS=1; pciID="), std::string::npos);
}

TEST_F(CommandsSim, UnreadableValuesTakeTheirSubstitutes)
{
    Faults("mbox DUMP_MEMORY count=* status=5\n");
    // The code reports the failed read, yet the listing goes on: both boards still get a record,
    // with N/A in place of the boot version.
    EXPECT_EQ(Run({"listattr"}), 19u);
    std::string out = Output();
    EXPECT_EQ(Count(out, "Boot Version         : N/A\n"), 2u) << out;

    Faults("mbox READ_REV count=* status=5\n");
    EXPECT_EQ(Run({"listfw"}), 29u);
    out = Output();
    EXPECT_EQ(Count(out, "; FW=XX0.00A0; "), 2u) << out;
    // listrev puts in no substitute: it stops after its first heading with the error text, where
    // listfw still wrote a line for both boards.
    EXPECT_EQ(Run({"listrev", N(boot)}), 29u);
    EXPECT_EQ(Output(), "Chipset Rev:\nRead Rev fails\n");
}

TEST_F(CommandsSim, JumperRewritesTheBootSelectByte)
{
    // The runs below build on each other, each starting from the byte the one before it left, so
    // the start value has to be known.
    ASSERT_EQ(BootSelect("boot"), 0x00);
    EXPECT_EQ(Run({"jumper", N(boot), "s=2", "r=7"}), 0u) << Output();
    // 0x0F is region 7 shifted left by one, 0x0E, with the lowest bit set.
    EXPECT_EQ(BootSelect("boot"), 0x0F);
    EXPECT_EQ(gRegion, 7u);
    EXPECT_EQ(Run({"jumper", N(boot), "s=1"}), 0u);
    // s=1 clears the low four bits left by s=2 and sets bit 4, so 0x0F becomes 0x10.
    EXPECT_EQ(BootSelect("boot"), 0x10);
    EXPECT_EQ(Run({"jumper", N(boot), "s=0"}), 0u);
    EXPECT_EQ(BootSelect("boot"), 0x00);
    // The rest of the record is kept: the boot code is still named.
    EXPECT_EQ(Run({"listattr"}), 0u);
    EXPECT_NE(Record(Output(), boot + 1).find("Boot Version         : TB5.20A1\n"), std::string::npos);

    Faults("mbox UPDATE_CFG count=* status=5\n");
    EXPECT_EQ(Run({"jumper", N(boot), "s=1"}), 20u);
    EXPECT_NE(Output().find("Update Wakeup Parameters fails\n"), std::string::npos);
    // The byte still has the 0x00 of the s=0 run: the refused update changed nothing.
    EXPECT_EQ(BootSelect("boot"), 0x00);
    // The new byte is worked out from the current one, so a failed read ends the command with its
    // own code, 19 and not 20.
    Faults("mbox DUMP_MEMORY count=* status=5\n");
    EXPECT_EQ(Run({"jumper", N(boot), "s=1"}), 19u);
    EXPECT_NE(Output().find("Read Wakeup Parameters Error: "), std::string::npos);
}

TEST_F(CommandsSim, DownloadResetsAfterSuccessOnly)
{
    const std::string image = Image();
    // The journal grows from command to command; its length before the run marks where this
    // command's own lines begin.
    std::string before = ReadFile(state + "/journal");
    EXPECT_EQ(Run({"download", N(boot), "i=" + image}), 0u);
    EXPECT_NE(Output().find("Download and reset successfully completed\n"), std::string::npos);
    std::string j = ReadFile(state + "/journal").substr(before.size());
    // The committed word carries the type 02, id e3 and version 20 that Image() sets.
    EXPECT_EQ(Count(j, "committed=0x02e32000"), 1u);
    // This must hold before the order is compared: a missing reset gives npos, the largest value,
    // which would pass the next check.
    ASSERT_NE(j.find("attr=issue_reset"), std::string::npos) << j;
    // The first reset must come after the last configuration update. A journal without UPDATE_CFG
    // fails as well, because rfind then gives npos.
    EXPECT_GT(j.find("attr=issue_reset"), j.rfind("cmd=UPDATE_CFG"));

    const std::string bad = Image(simimages::PrgCorruption::FileChecksum);
    before = ReadFile(state + "/journal");
    EXPECT_EQ(Run({"download", N(boot), "i=" + bad}), 7u);
    char line[80];
    // The status tells the causes apart: FFF80000 for the wrong checksum here, FFFA0000 for the
    // file that does not exist below.
    std::snprintf(line, sizeof line, "Download failed on adapter %u Stat FFF80000\n", boot + 1);
    EXPECT_NE(Output().find(line), std::string::npos);
    j = ReadFile(state + "/journal").substr(before.size());
    EXPECT_EQ(j.find("attr=issue_reset"), std::string::npos);
    EXPECT_EQ(j.find("cmd=DOWN_LOAD"), std::string::npos);

    EXPECT_EQ(Run({"download", N(boot), "i=" + state + "/missing.prg"}), 7u);
    std::snprintf(line, sizeof line, "Download failed on adapter %u Stat FFFA0000\n", boot + 1);
    EXPECT_NE(Output().find(line), std::string::npos);

    // A reset that fails after a written image is a failure of the command.
    Faults("attr issue_reset count=* errno=EIO\n");
    // The image has to be made again, because the damaged one was written over the good one at the
    // same path.
    EXPECT_EQ(Run({"download", N(boot), "i=" + Image()}), 14u);
    std::snprintf(line, sizeof line, "Reset failed on adapter %u Stat ", boot + 1);
    EXPECT_NE(Output().find(line), std::string::npos);
}

TEST_F(CommandsSim, DownloadByModelTakesEveryBoardOfTheModel)
{
    std::array<char, 80> model{};
    getAdapterModel(static_cast<uint8_t>(boot), model);
    ASSERT_NE(model[0], '\0');
    const std::string image = Image();
    const std::string before = ReadFile(state + "/journal");
    // The per-adapter lines are looked for on stdout and not in Output(), so the capture has to
    // start before the run.
    testing::internal::CaptureStdout();
    const uint32_t code = Run({"download", std::string("a=") + model.data(), "i=" + image});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0u) << out;
    EXPECT_EQ(Count(out, "*** Download to adapter #"), 2u) << out;
    const std::string j = ReadFile(state + "/journal").substr(before.size());
    EXPECT_EQ(Count(j, "attr=issue_reset"), 2u);

    // The model download names no adapter: an n= word before the a= word is not checked, whatever
    // it names.
    for (const char* n : {"", "n=9", "n=0", "n=2"}) {
        // The n= word goes in at position 1, ahead of a=, because the order of the two decides
        // which one counts.
        std::vector<std::string> words = {"download", "a=NOSUCH", "i=" + image};
        if (*n != '\0')
            words.insert(words.begin() + 1, n);
        EXPECT_EQ(Run(words), 6u) << n;
        EXPECT_EQ(Output(), "Invalid Adapter Name\n") << n;
    }
}

TEST_F(CommandsSim, DisplaysOfFibreChannelPorts)
{
    // A Fibre Channel port's record holds its serial number, model and versions; its firmware name
    // is the one READ_REV gives, each 4-byte group reversed as older boards store it.
    for (uint32_t i : {boot, plain}) {
        // The two words form the port name, high half first: 0x10000000 and 0xC9000201 print as
        // 10:00:00:00:C9:00:02:01. The boards differ in the last byte only.
        gAdapters[i].ieeeAddress[0] = 0x10000000;
        gAdapters[i].ieeeAddress[1] = i == boot ? 0xC9000201 : 0xC9000202;
        gAdapters[i].pciSubsystemId = 0xFE00;
        gAdapters[i].pciSubsystemVendorId = 0x10DF;
    }
    EXPECT_EQ(Run({"hbaattr", N(boot)}), 0u);
    EXPECT_EQ(Output(), "HBA                            : " + std::to_string(boot + 1) +
                            "\n"
                            "Serial Number                  : N/A\n"
                            "Model                          : CVe10100\n"
                            "FW Version                     : 08.25.0.\n"
                            "Boot Version                   : TB5.20A1\n"
                            "Boot Enabled                   : 1\n"
                            "Port WWN                       : 10:00:00:00:C9:00:02:01\n"
                            "Function Type                  : FC\n"
                            "Device ID                      : 0704\n"
                            "Vendor ID                      : 10DF\n"
                            "Sub Device ID                  : FE00\n"
                            "Sub Vendor ID                  : 10DF\n"
                            "PCI Bus Number                 : 6\n"
                            "PCI Dev Number                 : 0\n"
                            "PCI Fun Number                 : 0\n"
                            "QBR                            : 0\n"
                            "RevID                          : 10\n"
                            "Port Number                    : 0\n"
                            "\n");
    EXPECT_EQ(Run({"hbaattr"}), 0u);
    EXPECT_EQ(Count(Output(), "Boot Version                   : "), 2u);

    EXPECT_EQ(Run({"listhba"}), 0u);
    const std::string lines = Output();
    // The device id has no leading zero here, 704, where hbaattr above writes 0704.
    EXPECT_NE(lines.find("HBA " + std::to_string(boot + 1) + ": 10000000 C9000201 Functional FW: 08.25.0. devID:704 "
                         "Bus:6 Dev:0 Func:0 CVe10100\n"),
              std::string::npos)
        << lines;

    // The header of a board, read again from its configuration space.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run({"pcidata", N(plain)}), 0u);
    const std::string header = testing::internal::GetCapturedStdout();
    EXPECT_NE(header.find("Base Address 0:       0xC0700004    Base Address 1:       0x00000000\n"), std::string::npos)
        << header;
    EXPECT_NE(header.find("Interrupt Line:       0x20          Interrupt Pin:        0x01\n"), std::string::npos)
        << header;
}

}  // namespace
