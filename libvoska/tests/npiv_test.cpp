// The pure pieces of the virtual-port entry points: the VPI of an npiv_info text, the creation text,
// the checklist raised by the port's state, the colon-separated name, the virtual port states.
#include "vsk_api.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The name serves as test name and failure label; vpi is the expected result, with -1 for no
// usable number.
struct VpiCase {
    const char* name;
    const char* text;
    int vpi;
};

// GoogleTest finds this by argument-dependent look-up, so it must stay in the namespace of
// VpiCase; a failure then prints the case's name.
void PrintTo(const VpiCase& c, std::ostream* os) { *os << c.name; }

class Vpi : public ::testing::TestWithParam<VpiCase> {};

TEST_P(Vpi, ReadOnlyWhatTheTextHolds) { EXPECT_EQ(vsk_npiv_info_vpi(GetParam().text), GetParam().vpi); }

// The closing parenthesis must follow the number: "(VPI 1" may be a cut "(VPI 12)", so it gives -1
// rather than a wrong 1. Names from the last argument must be unique and free of blanks and
// punctuation, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(
    NpivInfo, Vpi,
    ::testing::Values(VpiCase{"Plain", "NPIV Virtual (VPI 3)", 3}, VpiCase{"TwoDigits", "NPIV Virtual (VPI 12)", 12},
                      VpiCase{"AfterOtherText", "x NPIV Virtual (VPI 7) y", 7},
                      VpiCase{"Physical", "NPIV Physical", -1}, VpiCase{"NoMarker", "NPIV Virtual", -1},
                      VpiCase{"Zero", "NPIV Virtual (VPI 0)", -1},
                      // A cut attribute: nothing, or only part of the number, after the marker.
                      VpiCase{"CutAtTheMarker", "NPIV Virtual (VPI", -1},
                      VpiCase{"CutAfterTheBlank", "NPIV Virtual (VPI ", -1},
                      VpiCase{"CutInTheNumber", "NPIV Virtual (VPI 1", -1},
                      VpiCase{"ParenthesisBeforeTheNumber", "NPIV Virtual (VPI)", -1},
                      VpiCase{"ParenthesisBeforeTheMarker", "x) NPIV Virtual (VPI 4)", -1},
                      VpiCase{"NoNumber", "NPIV Virtual (VPI x)", -1}, VpiCase{"Null", nullptr, -1}),
    [](const ::testing::TestParamInfo<VpiCase>& info) { return std::string(info.param.name); });

// The two names differ in their first byte, so swapping them would show in the created text.
const uint8_t kWwpn[8] = {0x20, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kWwnn[8] = {0x28, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55};

TEST(VportCreateText, NamesInLowercaseHexWithTheNameOnlyOnTheOlderTree) {
    EXPECT_EQ(vsk_vport_create_text(kWwpn, kWwnn, true, "db1"), "2000011122334455:2800011122334455\n");
    EXPECT_EQ(vsk_vport_create_text(kWwpn, kWwnn, false, "db1"), "2000011122334455:2800011122334455 db1\n");
    // Without a name the blank in front of it stays, just before the line feed.
    EXPECT_EQ(vsk_vport_create_text(kWwpn, kWwnn, false, nullptr), "2000011122334455:2800011122334455 \n");
    const uint8_t upper[8] = {0xAB, 0xCD, 0xEF, 0, 0, 0, 0, 1};
    EXPECT_EQ(vsk_vport_create_text(upper, upper, true, nullptr), "abcdef0000000001:abcdef0000000001\n");
}

TEST(NpivChecklist, OnlyAReadyBoardIsRaisedByTheState) {
    // Conditions 0x3F gain 0xC0 when the state is unknown or active, 0x40 when the fabric lacks
    // resources, and nothing in the other two states. With a bit missing, as in 0x3E, the value
    // comes back unchanged.
    struct Case {
        uint32_t conditions;
        uint8_t state;
        uint32_t want;
    } cases[] = {
        {0x3F, VPORT_STATE_UNKNOWN, 0xFF},
        {0x3F, VPORT_STATE_ACTIVE, 0xFF},
        {0x3F, VPORT_STATE_NO_FABRIC_RESOURCES, 0x7F},
        {0x3F, VPORT_STATE_FAILED, 0x3F},
        {0x3F, VPORT_STATE_NO_FABRIC_SUPPORT, 0x3F},
        {0x3E, VPORT_STATE_UNKNOWN, 0x3E},  // NPIV off in the driver
        {0x00, VPORT_STATE_ACTIVE, 0x00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vsk_npiv_checklist_for_state(c.conditions, c.state), c.want) << c.conditions << " " << int(c.state);
}

TEST(MacSprintf, EightBytesLowercaseWithColons) {
    uint8_t w[8] = {0x20, 0x00, 0x00, 0x11, 0x22, 0x33, 0xAA, 0x55};
    // Eight pairs of digits, seven colons and the terminator take exactly 24 bytes. The function
    // is given no size, so the caller must provide that much.
    char buf[24];
    mac_sprintf(w, buf);
    EXPECT_STREQ(buf, "20:00:00:11:22:33:aa:55");
}

TEST(VportStates, MatchedByPrefixUnknownIsZero) {
    EXPECT_EQ(str2enum("Active", vsk_vport_states), static_cast<uint32_t>(VPORT_STATE_ACTIVE));
    // This name and the next share the beginning "No Fabric ", so they are told apart only by
    // comparing the table's whole name.
    EXPECT_EQ(str2enum("No Fabric Resources", vsk_vport_states), static_cast<uint32_t>(VPORT_STATE_NO_FABRIC_RESOURCES));
    EXPECT_EQ(str2enum("No Fabric Support", vsk_vport_states), static_cast<uint32_t>(VPORT_STATE_NO_FABRIC_SUPPORT));
    // Text behind a known name is ignored, so a state followed by a reason is still recognised.
    EXPECT_EQ(str2enum("VPort Failed (reason)", vsk_vport_states), static_cast<uint32_t>(VPORT_STATE_FAILED));
    EXPECT_EQ(str2enum("Deleting", vsk_vport_states), 0u);
}

}  // namespace
