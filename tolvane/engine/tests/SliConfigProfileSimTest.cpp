// Profile descriptors, the expansion-ROM presentation, the FCoE port diagnostics and the common
// configuration sub-commands on the demo server's FCoE functions, through the simulated driver: the fields the adapter decoded from the
// wire (its journal) and the answers read back. cna1 keeps three descriptors and a presentation that
// cannot change, cna2 five and a D-port test of 20 entries.
#include "AdapterClass.h"
#include "FrontEndFixture.h"
#include "SLI_Config.h"
#include "SLI_ConfigProfile.h"
#include "SimServerFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class ProfileSim : public DiscoveredServerTest {
protected:
    void SetUp() override
    {
        DiscoveredServerTest::SetUp();
        // A fatal assertion in the base only returns from the base's own SetUp, so the failure has
        // to be checked here before the adapters are used.
        if (HasFatalFailure())
            return;
        // The FCoE ports in list order: cna1's two, then cna2's; told apart by their descriptors.
        for (uint32_t i = 0; i < gAdapterCount; ++i) {
            if (!isQBFCoEDevId(i))
                continue;
            ProfileDescriptor d[8];
            // The count goes in as the room in d and comes back as the number of descriptors the
            // adapter has, which sorts the board into five or three.
            uint32_t count = 8;
            ASSERT_EQ(SC_CommonGetProfileConfig_V0(i, 0, 0, 0, d, &count), 0);
            (count == 5 ? five : three).push_back(i);
        }
        ASSERT_EQ(three.size(), 2u);
        ASSERT_EQ(five.size(), 2u);
        // Discards the lines caused by the reads above, so each test counts its commands from
        // zero.
        Journal();
    }
    // Journal lines of SLI_CONFIG commands written since the last call.
    std::vector<std::string> Journal()
    {
        const std::string all = simserver::ReadFile(state + "/journal");
        std::vector<std::string> lines;
        for (size_t at = seen; at < all.size();) {
            size_t end = all.find('\n', at);
            // A last line without a newline is taken up to the end of the text.
            if (end == std::string::npos)
                end = all.size();
            std::string line = all.substr(at, end - at);
            if (line.find("cmd=SLI_CONFIG") != std::string::npos)
                lines.push_back(line);
            at = end + 1;
        }
        seen = all.size();
        return lines;
    }
    void Faults(const std::string& rules) { simserver::WriteFile(state + "/faults", rules); }
    static bool Has(const std::string& line, const std::string& fields) { return line.find(fields) != std::string::npos; }

    // A presentation descriptor with these bits in byte 23, written as the adapter's own.
    static ProfileDescriptor Xrom(uint8_t byte23)
    {
        ProfileDescriptor d{};
        d.bytes[0] = 0x40;
        d.bytes[1] = 72;
        d.bytes[23] = byte23;
        return d;
    }

    // Board indices grouped by how many descriptors their adapter reports; element 0 is the first
    // FCoE function of that adapter and element 1 the second.
    std::vector<uint32_t> three, five;
    size_t seen = 0;
};

TEST_F(ProfileSim, DescriptorsAreReadWithTheirSelectorsWithinTheRoom)
{
    std::vector<ProfileDescriptor> d(50);
    // Room for two on an adapter that has five: two are copied, the count still comes back as 5,
    // and the status says there are more.
    uint32_t count = 2;
    EXPECT_EQ(SC_CommonGetProfileConfig_V0(five[0], 7, 9, 3, d.data(), &count), SC_STATUS_MORE_DESCRIPTORS);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(d[0].bytes[0], 0x10);
    EXPECT_EQ(d[1].bytes[0], 0x11);
    EXPECT_EQ(d[2].bytes[0], 0);  // past the room: untouched
    auto j = Journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_TRUE(Has(j[0], "subsystem=1 opcode=0xa4")) << j[0];
    // The payload is 20 bytes plus 72 for each descriptor there is room for, so two make 164.
    EXPECT_TRUE(Has(j[0], "payload_length=164 request_length=4 version=0 domain=3 selector_a=7 selector_b=9")) << j[0];
    EXPECT_TRUE(Has(j[0], "descriptors=5 sent=2")) << j[0];

    count = 5;
    ASSERT_EQ(SC_CommonGetProfileConfig_V0(five[0], 0, 0, 0, d.data(), &count), 0);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(d[4].bytes[0], 0x40);
    EXPECT_EQ(d[4].bytes[23] >> 6, 2);

    // A room past what one payload carries is cut to 41 descriptors (3000 bytes at most).
    count = 50;
    ASSERT_EQ(SC_CommonGetProfileConfig_V0(five[0], 0, 0, 0, d.data(), &count), 0);
    j = Journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_TRUE(Has(j[1], "payload_length=2972 ")) << j[1];

    // A room of zero is refused as an argument error and not answered with the adapter's count.
    count = 0;
    EXPECT_EQ(SC_CommonGetProfileConfig_V0(five[0], 0, 0, 0, d.data(), &count), SC_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(SC_CommonGetProfileConfig_V0(five[0], 0, 0, 0, nullptr, &count), SC_STATUS_BAD_ARGUMENT);
}

TEST_F(ProfileSim, PresentationIsFoundBeyondTheFirstRoomAndChanged)
{
    for (uint32_t board : {three[0], five[0]}) {
        // Neither 9 is a possible answer, so both outputs must really have been written.
        uint8_t presented = 9, locked = 9;
        ASSERT_EQ(SC_GetXROMPresentation(board, &presented, &locked), 0);
        EXPECT_EQ(presented, 1);
        EXPECT_EQ(locked, board == three[0] ? 1 : 0);
        // The first read had room for two; the second for every descriptor the adapter named.
        auto j = Journal();
        ASSERT_EQ(j.size(), 2u) << board;
        EXPECT_TRUE(Has(j[0], "payload_length=164 ")) << j[0];
        // Three descriptors need 20 + 216 = 236 bytes and five need 20 + 360 = 380. The
        // presentation descriptor comes last on cna2, so a single read with room for two would
        // miss it.
        EXPECT_TRUE(Has(j[1], board == five[0] ? "payload_length=380 " : "payload_length=236 ")) << j[1];
    }

    ASSERT_EQ(SC_SetXROMPresentation(five[0], 0), 0);
    auto j = Journal();
    // Setting costs three commands: the same two reads find the current descriptor, and the third
    // writes it back.
    ASSERT_EQ(j.size(), 3u);
    EXPECT_TRUE(Has(j[2], "subsystem=1 opcode=0xa5")) << j[2];
    // The request is 8 bytes plus one descriptor of 72. Byte 23 is 0x40, so its top bits are 1,
    // which stands for not presented.
    EXPECT_TRUE(Has(j[2], "payload_length=232 request_length=80 version=0 count=1 type=0x40 byte3=0x0 bytes12=ffffff "
                          "bytes16=ffff byte23=0x40"))
        << j[2];
    uint8_t presented = 9, locked = 9;
    ASSERT_EQ(SC_GetXROMPresentation(five[0], &presented, &locked), 0);
    EXPECT_EQ(presented, 0);
    ASSERT_EQ(SC_SetXROMPresentation(five[0], 1), 0);
    ASSERT_EQ(SC_GetXROMPresentation(five[0], &presented, &locked), 0);
    EXPECT_EQ(presented, 1);
    // The other adapter kept its own.
    ASSERT_EQ(SC_GetXROMPresentation(three[0], &presented, &locked), 0);
    EXPECT_EQ(presented, 1);
}

TEST_F(ProfileSim, PresentationThatIsNeitherValueOrLockedIsReported)
{
    uint8_t presented = 9, locked = 9;
    Journal();
    EXPECT_EQ(SC_SetXROMPresentation(three[0], 0), SC_STATUS_NOT_SUPPORTED);
    // The refusal rests on what was read from the adapter, so reads may appear in the journal but
    // the write opcode may not.
    for (const std::string& line : Journal())
        EXPECT_FALSE(Has(line, "opcode=0xa5")) << "nothing is written: " << line;
    ASSERT_EQ(SC_GetXROMPresentation(three[0], &presented, &locked), 0);
    EXPECT_EQ(presented, 1);

    // Top bits of 3 are neither of the two regular values. The descriptor is written with the
    // general call because SC_SetXROMPresentation takes only the plain setting.
    ProfileDescriptor odd = Xrom(3u << 6);
    ASSERT_EQ(SC_CommonSetProfileConfig_V0(five[0], &odd, 1), 0);
    // Set to 9 again to show that both outputs are zeroed even though the read reports an error.
    presented = locked = 9;
    EXPECT_EQ(SC_GetXROMPresentation(five[0], &presented, &locked), SC_STATUS_BAD_PRESENTATION);
    EXPECT_EQ(presented, 0);
    EXPECT_EQ(locked, 0);
}

TEST_F(ProfileSim, DescriptorsTheBlockCannotCarryWholeAreRefused)
{
    ProfileDescriptor three_[3] = {Xrom(0x60), Xrom(0x60), Xrom(0x60)};
    // Three descriptors make a request of 8 + 216 = 224 bytes, which with the 16 bytes of header
    // exceeds the 232-byte payload. Two make 152 and fit.
    EXPECT_EQ(SC_CommonSetProfileConfig_V0(five[0], three_, 3), SC_STATUS_NOT_SUPPORTED);
    // The array holds only three, so this relies on the count being refused before any descriptor
    // is read.
    EXPECT_EQ(SC_CommonSetProfileConfig_V0(five[0], three_, 4), SC_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(SC_CommonSetProfileConfig_V0(five[0], nullptr, 1), SC_STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(Journal().empty());
    ASSERT_EQ(SC_CommonSetProfileConfig_V0(five[0], three_, 2), 0);
    auto j = Journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_TRUE(Has(j[0], "request_length=152 version=0 count=2 ")) << j[0];
}

TEST_F(ProfileSim, FcoeDiagnosticsAddressTheirPhysicalPort)
{
    // cna1's second FCoE function is physical port 1.
    const uint32_t port1 = three[1];
    ASSERT_EQ(SC_Perform_FcoeSetLinkDiagState(port1, 0x5), 0);
    ASSERT_EQ(SC_Perform_FcoeSetLinkDiagState(port1, 0x8), 0);
    ASSERT_EQ(SC_Perform_FcoeSetDPortMode(port1, 1), 0);
    auto j = Journal();
    ASSERT_EQ(j.size(), 6u);  // each asks for the port number first
    // The port query precedes each command, so the commands themselves are at the odd positions 1,
    // 3 and 5.
    EXPECT_TRUE(Has(j[0], "subsystem=1 opcode=0x3a")) << j[0];
    EXPECT_TRUE(Has(j[1], "subsystem=12 opcode=0x22")) << j[1];
    EXPECT_TRUE(Has(j[1], "payload_length=20 request_length=4 version=0 port=1 port_flags=1 state=0x5")) << j[1];
    EXPECT_TRUE(Has(j[3], "port=1 port_flags=1 state=0x8")) << j[3];
    EXPECT_TRUE(Has(j[5], "subsystem=12 opcode=0x27")) << j[5];
    // Switching the mode on sends 0x5 and switching it off sends 0x4, so the lowest bit carries
    // the setting.
    EXPECT_TRUE(Has(j[5], "payload_length=36 request_length=20 version=0 port=1 port_flags=1 mode=0x5")) << j[5];

    // Without a port number the commands address port 63.
    Faults("mbox SLI_CONFIG count=1 status=1\n");
    ASSERT_EQ(SC_Perform_FcoeSetDPortMode(three[0], 0), 0);
    j = Journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_TRUE(Has(j[1], "port=63 port_flags=1 mode=0x4")) << j[1];
}

TEST_F(ProfileSim, DPortResultsCopyOnlyTheEntriesTheBlockCarried)
{
    // The mode has to be set first because value0 in the results reports it.
    ASSERT_EQ(SC_Perform_FcoeSetDPortMode(five[0], 1), 0);
    auto r = std::make_unique<FcoeDPortResults>();
    // Fills the record so that whatever the call does not copy stays recognisable.
    std::memset(r.get(), 0xEE, sizeof *r);
    ASSERT_EQ(SC_Perform_FcoeGetDPortResults(five[0], r.get()), 0);
    EXPECT_EQ(r->leading[0], 0xEE);
    EXPECT_EQ(r->result, 1);
    // The count is the adapter's total of 20, although only 16 entries came with the answer. A
    // reader of the entries must not take testCount as the number that were filled.
    EXPECT_EQ(r->testCount, 20);
    EXPECT_EQ(r->value0, 1u);  // the D-port mode just set
    EXPECT_EQ(r->value1, 0x1000u);
    EXPECT_EQ(r->half0, 5);
    EXPECT_EQ(r->half1, 3);
    EXPECT_EQ(r->entries[0][0], 1);
    EXPECT_EQ(r->entries[15][11], 16);
    EXPECT_EQ(r->entries[16][0], 0xEE);  // not carried, not copied
    auto j = Journal();
    // Two calls with two commands each: a port query and then the command, which puts the results
    // request at position 3.
    ASSERT_EQ(j.size(), 4u);
    EXPECT_TRUE(Has(j[3], "subsystem=12 opcode=0x28")) << j[3];
    EXPECT_TRUE(Has(j[3], "payload_length=232 request_length=4 version=0 port=0 port_flags=1 tests=20 carried=16")) << j[3];

    // An adapter that claims more than its block holds still gets no more than the block.
    Faults("mbox SLI_CONFIG skip=1 count=1 word=32:0xffff\n");
    std::memset(r.get(), 0xEE, sizeof *r);
    ASSERT_EQ(SC_Perform_FcoeGetDPortResults(five[0], r.get()), 0);
    EXPECT_EQ(r->entries[15][0], 16);
    EXPECT_EQ(r->entries[16][0], 0xEE);
    EXPECT_EQ(SC_Perform_FcoeGetDPortResults(five[0], nullptr), SC_STATUS_BAD_ARGUMENT);
}

// ---- the common configuration sub-commands --------------------------------------------------------

TEST_F(ProfileSim, AttributesCarryTheBootCodeVersionsCutAtTheirBlank)
{
    CntlAddlAttributes a{};
    ASSERT_EQ(SC_PerformCommonGetCntlAddlAttributes(five[0], &a), 0);
    EXPECT_STREQ(a.fc_universal_bios_version, "10.0.803.9");
    EXPECT_STREQ(a.fc_x86_bios_version, "10.0.803.9");
    EXPECT_STREQ(a.fc_efi_bios_version, "10.0.803.9");
    EXPECT_STREQ(a.fc_fcode_version, "10.0.803.9");
    EXPECT_STREQ(a.fc_fifth_version, "10.0.803.9");
    auto j = Journal();
    ASSERT_EQ(j.size(), 1u);
    // One command brings all five version texts.
    EXPECT_TRUE(Has(j[0], "subsystem=1 opcode=0x79")) << j[0];
    EXPECT_TRUE(Has(j[0], "payload_length=620")) << j[0];
}

TEST_F(ProfileSim, BootCodeEnableIsKeptByTheAdapter)
{
    uint8_t config = 9;
    ASSERT_EQ(SC_PerformCommonGetBootConfig(three[0], &config), 0);
    EXPECT_EQ(config, 0);
    // The value is read before and after the set, so the change can be put down to this command,
    // which is the second of the three in the journal.
    ASSERT_EQ(SC_PerformCommonSetBootConfig(three[0], 1), 0);
    ASSERT_EQ(SC_PerformCommonGetBootConfig(three[0], &config), 0);
    EXPECT_EQ(config, 1);
    auto j = Journal();
    ASSERT_EQ(j.size(), 3u);
    EXPECT_TRUE(Has(j[1], "subsystem=1 opcode=0x43")) << j[1];
    EXPECT_TRUE(Has(j[1], "request_length=4 version=0 value=1 valid=1")) << j[1];
    // The other adapter keeps its own.
    ASSERT_EQ(SC_PerformCommonGetBootConfig(five[0], &config), 0);
    EXPECT_EQ(config, 0);
}

TEST_F(ProfileSim, PhyConfigurationFieldsInTheirOrder)
{
    PhyConfigRecord r{};
    ASSERT_EQ(SC_GetPhyConfig(three[0], &r), 0);
    // All seven values differ, so two fields stored in the wrong order would show.
    const uint32_t want[7] = {0x0001, 0x0002, 0x00000014, 0x0208, 0x0103, 0x0420, 0x0310};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(r.field[i], want[i]) << i;
}

TEST_F(ProfileSim, FeatureParametersReachTheAdapterWithinTheBlock)
{
    const uint8_t params[3] = {1, 2, 3};
    ASSERT_EQ(SC_CommonSetFeature(three[0], 5, sizeof params, params), 0);
    auto j = Journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_TRUE(Has(j[0], "subsystem=1 opcode=0xbf")) << j[0];
    // The request length is 8 bytes plus the 3 parameter bytes, not rounded up to a whole word.
    EXPECT_TRUE(Has(j[0], "request_length=11 version=0 feature=5 param_length=3 params=010203")) << j[0];
    // One byte too many: 16 + 8 + 209 = 233 against a payload of 232. The call returns 4 and sends
    // nothing.
    std::vector<uint8_t> big(209, 0xAA);
    EXPECT_EQ(SC_CommonSetFeature(three[0], 5, static_cast<uint32_t>(big.size()), big.data()), 4);
    EXPECT_TRUE(Journal().empty());
}

TEST_F(ProfileSim, FruEepromIsReadInPiecesIntoTheBufferItFits)
{
    std::vector<uint8_t> buf(1536);
    uint32_t length = static_cast<uint32_t>(buf.size());
    ASSERT_EQ(SC_GetFRUVPD(three[0], buf.data(), &length), 0);
    EXPECT_EQ(length, 1536u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data()), 11), "ZQ5A0012345");
    EXPECT_EQ(buf[1535], static_cast<uint8_t>(1535 * 7 + 3));
    auto j = Journal();
    // 1536 bytes in pieces of 128 make 12 commands, the last one at offset 11 * 128 = 1408.
    ASSERT_EQ(j.size(), 12u);
    EXPECT_TRUE(Has(j[11], "subsystem=19 opcode=0x3")) << j[11];
    EXPECT_TRUE(Has(j[11], "offset=1408 length=128 sent=128")) << j[11];

    // The length passed in is the limit, though the vector is larger. Seven pieces fill 896 bytes
    // and the eighth would reach 1024, so the call ends with 191 after eight commands.
    length = 1000;
    EXPECT_EQ(SC_GetFRUVPD(three[0], buf.data(), &length), 191);
    EXPECT_EQ(Journal().size(), 8u);
}

TEST_F(ProfileSim, PortNameIsTheAdaptersFourNames)
{
    uint8_t name[4] = {9, 9, 9, 9};
    ASSERT_EQ(SLI_CFG_GetPortName(three[0], name), 0);
    // The four characters are not terminated, so the string is built with an explicit length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), 4), "0123");
    auto j = Journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_TRUE(Has(j[0], "request_length=4 version=1 link_type=1")) << j[0];
    // Agrees with the port=1 that the diagnostics commands carry for the same function.
    EXPECT_EQ(SLI_CFG_GetPortNumber(three[1]), 1);
}

} // namespace
