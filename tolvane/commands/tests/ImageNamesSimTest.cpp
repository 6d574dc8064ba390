// Image names and flash load-list entries read from adapter memory, inside the simulated server of
// loadlist.srv: a list of three entries (firmware with a stored name, a boot BIOS, an empty slot)
// and a list whose only entry names itself as the next.
#include "FrontEndFixture.h"
#include "ImageNames.h"
#include "SimServerFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using simserver::Count;
using simserver::ReadFile;

class ImageNamesSim : public FrontEndTest {
protected:
    std::string state;
    uint8_t listed = 0xFF;
    uint8_t looped = 0xFF;

    void SetUp() override
    {
        FrontEndTest::SetUp();
        state = simserver::StateDir();
        ASSERT_FALSE(state.empty()) << "runs inside simhost";
        const std::vector<vsk_brdinfo> boards = simserver::Boards();
        ASSERT_EQ(boards.size(), 2u);
        MakeList(2);
        for (uint8_t i = 0; i < 2; ++i) {
            simserver::FillFromBoard(gAdapters[i], boards[i]);
            gAdapters[i].jedecId = 0x0577;
            (boards[i].a_busid == 6 ? listed : looped) = i;
        }
        ASSERT_NE(listed, 0xFF);
        ASSERT_NE(looped, 0xFF);
    }

    std::string Journal() const { return ReadFile(state + "/journal"); }
};

uint32_t Word0(const PROG_ID& id)
{
    uint32_t w;
    std::memcpy(&w, &id, sizeof w);
    return w;
}

TEST_F(ImageNamesSim, EntriesByPositionAndTheirNames)
{
    LOAD_LIST_ENTRY entry{};
    std::array<char, kImageNameBytes> name{};

    ASSERT_EQ(GetFlashLoadEntry(listed, 0, entry), 0u);
    EXPECT_EQ(Word0(entry.progId), 0x02E32811u);
    EXPECT_EQ(entry.image, 0x8000u);
    EXPECT_EQ(GetImageName(listed, entry, 1, name), 0u);
    EXPECT_STREQ(name.data(), "ZQ FW 2.80.0.5");

    // A boot image is named by its decoded version, not by bytes from adapter memory.
    ASSERT_EQ(GetFlashLoadEntry(listed, 1, entry), 0u);
    EXPECT_EQ(Word0(entry.progId), 0x03E15211u);
    const std::string before = Journal();
    EXPECT_EQ(GetImageName(listed, entry, 1, name), 0u);
    EXPECT_STREQ(name.data(), "TB5.20A1");
    EXPECT_EQ(Count(Journal().substr(before.size()), "DUMP_MEMORY"), 0u);

    // The empty slot and the positions past the end leave the copy as it was.
    EXPECT_EQ(GetFlashLoadEntry(listed, 2, entry), 1u);
    EXPECT_EQ(GetFlashLoadEntry(listed, 3, entry), 1u);
    EXPECT_EQ(Word0(entry.progId), 0x03E15211u);
    std::memset(&entry.progId, 0xFF, sizeof entry.progId);
    EXPECT_EQ(GetImageName(listed, entry, 1, name), 0u);
    EXPECT_STREQ(name.data(), "Available");
}

TEST_F(ImageNamesSim, AListThatNeverEndsIsWalkedABoundedWay)
{
    LOAD_LIST_ENTRY entry{};
    ASSERT_EQ(GetFlashLoadEntry(looped, 0, entry), 0u);
    const std::string before = Journal();
    EXPECT_EQ(GetFlashLoadEntry(looped, 200, entry), 1u);
    // The head, and the one entry once before it comes round again.
    EXPECT_EQ(Count(Journal().substr(before.size()), "cmd=DUMP_MEMORY"), 2u);
}

TEST_F(ImageNamesSim, AnUnreadableNameIsReportedWithAnEmptyName)
{
    LOAD_LIST_ENTRY entry{};
    ASSERT_EQ(GetFlashLoadEntry(listed, 0, entry), 0u);
    simserver::WriteFile(state + "/faults", "mbox DUMP_MEMORY count=* status=5\n");
    std::array<char, kImageNameBytes> name{'x'};
    EXPECT_NE(GetImageName(listed, entry, 1, name), 0u);
    EXPECT_STREQ(name.data(), "");
    EXPECT_EQ(GetFlashLoadEntry(listed, 0, entry), 1u);
}

}  // namespace
