// Discovery's pure parts: address comparison, the switches as whole words, the order of the
// appended converged functions, and the pairing of converged FCoE boards with their ports.
#include "FrontEndFixture.h"
#include "TolvaneErrorCodes.h"
#include "VoskaEntry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Discovery = FrontEndTest;

// Each entry keeps its address as two 32-bit words with the first byte of the text highest, so
// 10:00:00:00 is 0x10000000 and c9:1a:2b:3c is 0xC91A2B3C. Letter case and missing leading zeros
// make no difference, while a text of seven numbers is a mismatch even though all seven agree.
TEST_F(Discovery, CompareIeeeAddressesReadsEightHexNumbers)
{
    MakeList(1);
    gAdapters[0].ieeeAddress[0] = 0x10000000;
    gAdapters[0].ieeeAddress[1] = 0xC91A2B3C;
    EXPECT_EQ(compareIEEEAddresses(0, "10:00:00:00:c9:1a:2b:3c"), 0);
    EXPECT_EQ(compareIEEEAddresses(0, "10:00:00:00:C9:1A:2B:3C"), 0);
    EXPECT_EQ(compareIEEEAddresses(0, "10:0:0:0:c9:1a:2b:3c"), 0);
    EXPECT_EQ(compareIEEEAddresses(0, "10:00:00:00:c9:1a:2b"), 1);
    EXPECT_EQ(compareIEEEAddresses(0, "10:00:00:00:c9:1a:2b:3d"), 1);
    // The last number ends in 3c, the right byte, so a reader that kept just its low eight bits
    // would call this a match.
    EXPECT_EQ(compareIEEEAddresses(0, "10:00:00:00:c9:1a:2b:fffffffffff3c"), 1);
    EXPECT_EQ(compareIEEEAddresses(0, nullptr), 1);
    EXPECT_EQ(compareIEEEAddresses(0, ""), 1);
    // Index 5 lies outside the list built by MakeList(1); the answer has to be a plain mismatch
    // and not a read past the list.
    EXPECT_EQ(compareIEEEAddresses(5, "10:00:00:00:c9:1a:2b:3c"), 1);
}

TEST(Switches, CountOnlyAsWholeWords)
{
    char prog[] = "tolvane";
    char dl[] = "download";
    // This path contains both switches as substrings, "/c" at the start of "/cdrom" and "/nokova"
    // in the middle, so a substring search would wrongly switch both on.
    char path[] = "i=/cdrom/nokova/x.grp";
    char c[] = "/c";
    char nokova[] = "/nokova";
    char* plain[] = {prog, dl, path};
    EXPECT_FALSE(HasSwitchWord(3, plain, "/c"));
    EXPECT_FALSE(HasSwitchWord(3, plain, "/nokova"));
    char* withSwitches[] = {prog, dl, path, c, nokova};
    EXPECT_TRUE(HasSwitchWord(5, withSwitches, "/c"));
    EXPECT_TRUE(HasSwitchWord(5, withSwitches, "/nokova"));
}

TEST(LinkedLibrary, EntryPointsAreLookedUpInTheLinkedLibvoska)
{
    // The copy mapped into this process by its soname; no path, no development link.
    EXPECT_EQ(LinkedLibvoskaHas("VSK_IssueMboxWithRetryEx"), LibvoskaState::WithSymbol);
    EXPECT_EQ(LinkedLibvoskaHas("VSK_NoSuchEntryPoint"), LibvoskaState::WithoutSymbol);
}

// The result has two values, so a text such as "Unknown" that says nothing about the link reads as
// 0, the same as "Down".
TEST(LinkState, UpOrElseDown)
{
    EXPECT_EQ(LinkStateOf("Up"), 1);
    EXPECT_EQ(LinkStateOf("Link Up"), 1);
    EXPECT_EQ(LinkStateOf("Down"), 0);
    EXPECT_EQ(LinkStateOf("Unknown"), 0);
}

// Gives each test an empty controller table and a management library that counts as initialised.
// gCB_Strandcore and gBeCount have to move together, because a controller's index is its position
// in the table.
class Controllers : public FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        gCB_Strandcore.clear();
        gBeCount = 0;
        // With gKOVA at 0 both functions under test return 72 before doing their work, so the
        // tests that need results start from 1.
        gKOVA = 1;
    }
    // The table and its flags are globals that outlive a test; left as they are, they would leak
    // controllers into whichever test runs next.
    void TearDown() override
    {
        gCB_Strandcore.clear();
        gBeCount = 0;
        gKOVA = 0;
        FrontEndTest::TearDown();
    }
    // Appends one controller with the given numbers of functions and keeps the per-controller and
    // global counts in step. Use the returned reference before adding another controller, since it
    // points into the table and growth may move the entries.
    StrandcoreEntry& AddController(uint32_t iscsi, uint32_t nic)
    {
        uint32_t c = gBeCount++;
        gCB_Strandcore.emplace_back();
        StrandcoreEntry& e = gCB_Strandcore.back();
        for (uint32_t i = 0; i < iscsi; ++i) {
            IscsiFunctionEntry f{};
            f.controllerIndex = c;
            f.functionIndex = i;
            f.record.PortNumber = static_cast<int32_t>(i);
            e.iscsiFunctions.push_back(f);
        }
        for (uint32_t i = 0; i < nic; ++i) {
            NicFunctionEntry f{};
            f.controllerIndex = c;
            f.functionIndex = i;
            // The last address byte tells controller and function apart: controller 1, function 1
            // gives 0x10 * 2 + 1 = 0x21, the value the order test looks for.
            f.record.MACAddress[5] = static_cast<uint8_t>(0x10 * (c + 1) + i);
            e.nicFunctions.push_back(f);
        }
        e.iscsiCount = iscsi;
        e.nicCount = nic;
        giSCSICount += iscsi;
        gNICCount += nic;
        return e;
    }
};

// One existing board and three controllers with one iSCSI and two NIC functions each make 1 + 3 +
// 6 = 10 entries. The expected flags show the board's 0 first, then 0x24, 0x22, 0x22 per
// controller; grouping by function type across controllers would fail.
TEST_F(Controllers, AppendedFunctionsFollowControllerOrderIscsiThenNic)
{
    gUseVPD_ModelName = 0;
    for (int c = 0; c < 3; ++c) {
        AddController(1, 2);
    }
    gAdapterCount = 1;
    gTotalHBAs = gAdapterCount + giSCSICount + gNICCount;
    // The list gets its full size beforehand, as the appended functions fill the slots behind
    // gAdapterCount.
    gAdapters.assign(gTotalHBAs, AdapterListEntry{});
    EXPECT_EQ(updateStrandcoreAdapters(), 0u);
    const uint32_t expected[] = {0, 0x24, 0x22, 0x22, 0x24, 0x22, 0x22, 0x24, 0x22, 0x22};
    ASSERT_EQ(gAdapters.size(), std::size(expected));
    for (size_t i = 0; i < gAdapters.size(); ++i) {
        EXPECT_EQ(gAdapters[i].functionFlags, expected[i]) << i;
    }
    // Entry 5 is 1 board + 3 entries of controller 0 + 1 iSCSI entry of controller 1, hence the
    // first NIC function of controller 1.
    EXPECT_EQ(gAdapters[5].controllerIndex, 1u);
    EXPECT_EQ(gAdapters[5].functionIndex, 0u);
    EXPECT_EQ(gAdapters[6].macAddress[5], 0x21);
    EXPECT_STREQ(gAdapters[1].cnaSerialNumber, "N/A");
}

TEST_F(Controllers, WithoutTheLibraryNothingIsAppended)
{
    gKOVA = 0;
    EXPECT_EQ(updateStrandcoreAdapters(), 72u);
    EXPECT_EQ(getAdditionalFCoEProps(), 72u);
}

TEST_F(Controllers, FcoeBoardsPairByAddressAndAnUnpairedBoardHasNoController)
{
    StrandcoreEntry& a = AddController(0, 0);
    FcoePortEntry p{};
    p.controllerIndex = 0;
    p.portNumber = 1;
    p.linkUp = 1;
    std::snprintf(p.fcoeWwpn, sizeof p.fcoeWwpn, "%s", "10:00:00:90:fa:5a:00:15");
    a.fcoePorts.push_back(p);
    a.fcoeCount = 1;
    MakeList(2);
    for (auto& e : gAdapters) {
        e.functionFlags = 0x28;
    }
    // The port name 10:00:00:90:fa:5a:00:15 split into its two words; the second board differs in
    // the last byte alone, so it must stay unpaired.
    gAdapters[0].ieeeAddress[0] = 0x10000090;
    gAdapters[0].ieeeAddress[1] = 0xFA5A0015;
    gAdapters[1].ieeeAddress[0] = 0x10000090;
    gAdapters[1].ieeeAddress[1] = 0xFA5A00FF;
    EXPECT_EQ(getAdditionalFCoEProps(), 0u);
    EXPECT_EQ(gAdapters[0].controllerIndex, 0u);
    EXPECT_EQ(gAdapters[0].portNumber, 1u);
    EXPECT_EQ(gAdapters[0].linkUp, 1);
    EXPECT_EQ(gCB_Strandcore[0].flags & 0x28u, 0x28u);
    EXPECT_EQ(gAdapters[1].controllerIndex, kNoController);
    // Looking up kNoController yields a null pointer, so code that follows an entry's
    // controllerIndex has to test the result first.
    EXPECT_EQ(StrandcoreAt(gAdapters[1].controllerIndex), nullptr);
    EXPECT_EQ(StrandcoreAt(0), &gCB_Strandcore[0]);
}

TEST_F(Controllers, FcoeBoardsPairBySerialNumberOnlyWhenBothWereRead)
{
    // A port whose name could not be read sends the boards to the second pass: the bus and the
    // serial numbers. "N/A" on both sides is two reads that failed, no serial number in common; a
    // bus number the NIC function's read left 0 is no bus number, not even the board's bus 0.
    const struct {
        const char* board;
        const char* controller;
        bool paired;
        uint32_t bus = 5;
        // False stands for a location that could not be read. Together with bus 0 it separates the
        // last two cases, whose serial and bus numbers are identical: the real bus 0 pairs, the
        // unread one does not.
        bool busRead = true;
    } cases[] = {
        {"ZQ5A0012345", "zq5a0012345", true},
        {"N/A", "N/A", false},
        {"Not Available", "Not Available", false},
        {"", "", false},
        {"ZQ5A0012345", "ZQ5B0067890", false},
        {"ZQ5A0012345", "ZQ5A0012345", true, 0},
        {"ZQ5A0012345", "ZQ5A0012345", false, 0, false},
    };
    for (const auto& c : cases) {
        gCB_Strandcore.clear();
        gBeCount = 0;
        StrandcoreEntry& a = AddController(0, 1);
        a.nicFunctions[0].record.pci.BusNumber = c.bus;
        // valuesRead records which PCI fields hold real data; without KAL_PCI_LOCATION the
        // BusNumber above must not be used for pairing.
        a.nicFunctions[0].record.pci.valuesRead = c.busRead ? KAL_PCI_IDS | KAL_PCI_LOCATION : KAL_PCI_IDS;
        std::snprintf(a.oemSerialNumber, sizeof a.oemSerialNumber, "%s", c.controller);
        FcoePortEntry p{};
        p.portNumber = 0;
        a.fcoePorts.push_back(p);
        a.fcoeCount = 1;
        MakeList(1);
        gAdapters[0].functionFlags = 0x28;
        gAdapters[0].pciBusNumber = c.bus;
        std::snprintf(gAdapters[0].vpdSerialNumber, sizeof gAdapters[0].vpdSerialNumber, "%s", c.board);
        EXPECT_EQ(getAdditionalFCoEProps(), 0u);
        EXPECT_EQ(gAdapters[0].controllerIndex, c.paired ? 0u : kNoController) << c.board << " " << c.controller;
    }
}

}  // namespace
