// Direct programming of the flash chips of flashchips.srv: an Intel J3 part, a part answering a
// command set the utility does not know (programmed as AMD wiring), and a part of an unknown maker
// (refused before anything is written). Every run hands the flash back.
#include "AdapterList.h"
#include "DirectFlash.h"
#include "SimServerFixture.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using simserver::ReadFile;

struct ChipCase {
    const char* name;
    const char* adapter;   // the adapter's name in flashchips.srv
    uint32_t bus;
    uint32_t result;
    std::vector<const char*> lines;  // printed in this order
    bool programmed;
};

const ChipCase kChips[] = {
    {"IntelJ3", "j3", 8, 0,
     {"CFI Manufacture Code 0089\nIntel Flash\n", "CFI OEM command set 0001\n",
      "INTEL_J3 FlashSize 0x00200000 SectorSize 0x00020000 SectorCount 16\n", "Unlock Blocks completed\n",
      "Going to erase 16 sectors\n", "Successful Direct Download for this adapter\n"},
     true},
    {"UnknownCommandSet", "odd", 9, 0,
     {"CFI OEM command set 0004\n", "Unknown Flash Device of Code 04\nAMD Flash\n",
      "FlashSize 0x00200000 SectorSize 0x00010000 SectorCount 32\n", "Going to erase 32 sectors\n",
      "Successful Direct Download for this adapter\n"},
     true},
    {"UnknownMaker", "alien", 10, 1, {"CFI Manufacture Code 0012\n", "Invalid Manufacture Code\n"}, false},
};

void PrintTo(const ChipCase& c, std::ostream* os)
{
    *os << c.name;
}

class DirectFlashChipSim : public ::testing::TestWithParam<ChipCase> {};

TEST_P(DirectFlashChipSim, IdentifiedAndProgrammedOrRefused)
{
    const ChipCase& c = GetParam();
    const std::string state = simserver::StateDir();
    ASSERT_FALSE(state.empty()) << "runs inside simhost";
    const std::vector<vsk_brdinfo> boards = simserver::ListBoards();
    uint32_t adapter = UINT32_MAX;
    for (uint32_t i = 0; i < boards.size(); ++i)
        if (boards[i].a_busid == c.bus)
            adapter = i;
    ASSERT_NE(adapter, UINT32_MAX);

    // The marker words, a zero word, then 4 KB of counting bytes.
    std::string image;
    for (int w = 0; w < 8; ++w)
        image += "\xE5\x9F\xF3\xF8";
    image.append(4, '\0');
    for (int i = 0; i < 4096; ++i)
        image.push_back(static_cast<char>(i * 5 + 3));
    const std::string path = state + "/direct.bin";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << image;

    const size_t before = ReadFile(state + "/journal").size();
    testing::internal::CaptureStdout();
    EXPECT_EQ(PciInterfaceDownload(adapter, 0, 0, 0, path.c_str()), c.result);
    const std::string out = testing::internal::GetCapturedStdout();
    size_t at = 0;
    for (const char* line : c.lines) {
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << out;
        at = found;
    }
    const std::string chip = ReadFile(state + "/adapters/" + c.adapter + "/flashchip.bin");
    if (c.programmed) {
        EXPECT_EQ(chip.substr(0, image.size()), image);
    } else {
        EXPECT_EQ(chip, "") << "nothing erased or written";
        EXPECT_EQ(out.find("Going to erase"), std::string::npos) << out;
    }
    // The last write to the ownership register (0x64) hands the flash back.
    const std::string journal = ReadFile(state + "/journal").substr(before);
    const size_t last = journal.rfind("attr=ctlreg offset=100 ");
    ASSERT_NE(last, std::string::npos) << journal;
    EXPECT_EQ(journal.compare(last, 47, "attr=ctlreg offset=100 value=0x00000000 errno=0"), 0)
        << journal.substr(last, 60);
}

// A FIFO, a directory or a link to /dev/zero is a file that cannot be opened, found at once, before
// anything reaches the adapter.
TEST(DirectFlashFiles, NoRegularFileIsAFileThatCannotBeOpened)
{
    const std::string state = simserver::StateDir();
    ASSERT_FALSE(state.empty()) << "runs inside simhost";
    const size_t before = ReadFile(state + "/journal").size();
    ::alarm(30);
    for (const std::string& odd : simserver::NoRegularFiles(state)) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(PciInterfaceDownload(0, 0, 0, 0, odd.c_str()), 1u) << odd;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "Fail to open file " + odd + "\n");
    }
    ::alarm(0);
    EXPECT_EQ(ReadFile(state + "/journal").size(), before);
}

INSTANTIATE_TEST_SUITE_P(Chips, DirectFlashChipSim, ::testing::ValuesIn(kChips),
                         [](const ::testing::TestParamInfo<ChipCase>& i) { return std::string(i.param.name); });

}  // namespace
