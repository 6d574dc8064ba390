// Network boot, VLAN, MAC, throttle, VN-Tag and VPD settings of converged functions through the
// libkova stand-in on the demo server's controller tree, and the OEM properties of a controller on a
// small server of the test's own.
#include "KalNetwork.h"
#include "TolvaneStrandcore.h"
#include "kal_fixture.h"

#include <array>
#include <string>
#include <vector>

namespace {

// Checks the network settings of converged functions by calling the KAL_ functions and reading the
// affected properties back from the controller tree. SetUp and Reload collect the tags that the
// tests work on, and Read turns a property or a failed lookup into a text that can be compared.
// Tests that need special data or a failing action start their own server through UseNicServer,
// which also reloads the tags, so the tags are good only for the server started last. Many tests
// use nic1 as the function that lacks the group or feature under test.
class KalNetwork : public KalTest {
protected:
    void SetUp() override
    {
        KalTest::SetUp();
        Reload();
    }
    // The tags of the first controller and of its NIC and iSCSI functions.
    void Reload()
    {
        std::vector<uint32_t> tags(KAL_MIN_ARRAY);
        // count goes in as the room in the array and comes out as the number found, so it is set
        // back to KAL_MIN_ARRAY before each enumeration. The same array serves all three, which is
        // why the tags are copied into the fixture's fields between the calls.
        uint32_t count = KAL_MIN_ARRAY;
        ASSERT_EQ(KAL_EnumerateStrandcores(&count, tags.data()), 0);
        ASSERT_GE(count, 1u);
        controller = static_cast<KovaTag>(tags[0]);
        count = KAL_MIN_ARRAY;
        ASSERT_EQ(KAL_EnumerateHbas(controller, 1, &count, tags.data()), 0);
        ASSERT_GE(count, 2u);
        nic0 = static_cast<KovaTag>(tags[0]);
        nic1 = static_cast<KovaTag>(tags[1]);
        count = KAL_MIN_ARRAY;
        // An iSCSI function is optional: a failed or empty enumeration is no error and leaves
        // iscsi0 unassigned. The test that uses it asserts first that it is not 0.
        if (KAL_EnumerateHbas(controller, 2, &count, tags.data()) == 0 && count > 0)
            iscsi0 = static_cast<KovaTag>(tags[0]);
    }
    // A property below a group path of the function ("" for the function itself).
    std::string Read(KovaTag function, const char* group, const char* name)
    {
        KovaTag tag = function;
        // Failures come back as texts in brackets instead of stopping the test, so a failed
        // comparison shows whether the group or the property could not be read.
        if (group[0] != '\0' && KAL_get_node_tag(function, group, &tag, KOVA_NODE_GROUP) != 0)
            return "(no group)";
        char text[KAL_VALUE_SIZE] = {};
        KalPropertyRequest req{name, text, sizeof text};
        return KAL_GetStringProperties(tag, 1, &req) == 0 ? text : "(unreadable)";
    }
    // A one-controller server whose first NIC function holds the given lines.
    void UseNicServer(const std::string& nicLines, const std::string& more = "")
    {
        // The fixed text ends with the header of the VPD section, so nicLines become properties of
        // that group. The text in more follows them and can open sections of its own.
        // NICPhysicalHBA1 is given a port number and no VPD group.
        UseServer(WriteServer("[kova]\nKOVAServiceVersion = 12.0\nKOVAHierarchyVersion = 2.6\n[kova Strandcore0]\nSerialNumber = X\n[kova Strandcore0/NICPhysicalHBA0]\n"
                              "PortNumber = 0\n[kova Strandcore0/NICPhysicalHBA1]\nPortNumber = 1\n"
                              "[kova Strandcore0/NICPhysicalHBA0/VPD]\n" +
                              nicLines + more));
        // The tags in the fixture came from the server before this one and have to be looked up
        // again in the new tree.
        Reload();
    }
    static std::string Pieces(const std::vector<std::string>& texts)
    {
        std::string lines;
        // All nine pieces are written, those past the end of texts with an empty value, because a
        // missing property fails the read while an empty one adds no bytes. {"12345", "6"} gives
        // VPDData0 = 12345, VPDData1 = 6 and seven empty lines.
        for (size_t i = 0; i < 9; ++i)
            lines += "VPDData" + std::to_string(i) + " = " + (i < texts.size() ? texts[i] : "") + "\n";
        return lines;
    }

    // 0 is the tag of the root and never that of a function, so it can stand for "not found yet".
    KovaTag controller = 0, nic0 = 0, nic1 = 0, iscsi0 = 0;
};

TEST_F(KalNetwork, VpdPiecesBecomeBytes)
{
    // The fill byte shows how far the call wrote: with a length of 74, buf[74] must still hold
    // 0xEE.
    std::vector<uint8_t> buf(1024, 0xEE);
    uint32_t length = static_cast<uint32_t>(buf.size());
    ASSERT_EQ(KAL_GetVPD(nic0, buf.data(), &length), 0);
    ASSERT_EQ(length, 74u);
    EXPECT_EQ(buf[0], 0x82);
    // Three bytes come before the name, whose 12 characters fill indexes 3 to 14. The iSCSI name
    // below has 14 characters and ends at index 16.
    EXPECT_EQ(std::string(buf.begin() + 3, buf.begin() + 15), "ZQE-7102 NIC");
    EXPECT_EQ(buf[length - 1], 0x78);
    EXPECT_EQ(buf[length], 0xEE) << "nothing written past the VPD";

    length = static_cast<uint32_t>(buf.size());
    ASSERT_NE(iscsi0, 0);
    ASSERT_EQ(KAL_GetVPD(iscsi0, buf.data(), &length), 0);
    EXPECT_EQ(std::string(buf.begin() + 3, buf.begin() + 17), "ZQE-7102 iSCSI");
}

TEST_F(KalNetwork, VpdBufferSizes)
{
    std::vector<uint8_t> buf(4096);
    struct Case {
        uint32_t size;
        // The limit applies to the room offered and not to the data: 1023 bytes are refused
        // although the VPD takes only 74.
        int status;
    } cases[] = {{1023, KAL_STATUS_BUFFER_SMALL}, {1024, 0}, {1536, 0}, {2048, 0}, {4096, 0}};
    for (const Case& c : cases) {
        // A fresh copy for each case, since the call replaces the size with the length it read.
        uint32_t length = c.size;
        EXPECT_EQ(KAL_GetVPD(nic0, buf.data(), &length), c.status) << c.size;
        if (c.status == 0) {
            EXPECT_EQ(length, 74u) << c.size;
        }
    }
    uint32_t length = 1024;
    EXPECT_EQ(KAL_GetVPD(nic0, nullptr, &length), KAL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(KAL_GetVPD(nic0, buf.data(), nullptr), KAL_STATUS_BAD_ARGUMENT);
}

TEST_F(KalNetwork, VpdPiecesThatDoNotFitOrAreOdd)
{
    // Nine pieces of 255 digits (128 bytes each): the ninth does not fit into 1024 bytes.
    UseNicServer(Pieces(std::vector<std::string>(9, std::string(255, 'a'))));
    std::vector<uint8_t> buf(2048);
    uint32_t length = 1024;
    EXPECT_EQ(KAL_GetVPD(nic0, buf.data(), &length), KAL_STATUS_BUFFER_SMALL);
    // Eight pieces fill the 1024 bytes exactly, 8 * 128, and the ninth fails the call. The length
    // then reads 0, so the pieces already converted are not reported as a result.
    EXPECT_EQ(length, 0u);
    // A larger buffer takes them all, converted in pieces the converter accepts.
    length = 2048;
    EXPECT_EQ(KAL_GetVPD(nic0, buf.data(), &length), 0);
    EXPECT_EQ(length, 9u * 128u);

    // Five digits give three bytes, the last holding the fifth digit's value.
    UseNicServer(Pieces({"12345", "6"}));
    length = 1024;
    ASSERT_EQ(KAL_GetVPD(nic0, buf.data(), &length), 0);
    // Each piece is converted by itself: three bytes from "12345" and one from "6". The
    // half-filled third byte is not completed with the digit of the next piece.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(buf[0], 0x12);
    EXPECT_EQ(buf[1], 0x34);
    EXPECT_EQ(buf[2], 0x05);
    EXPECT_EQ(buf[3], 0x06);

    // A missing piece or a missing group fails the read.
    UseNicServer("VPDData0 = 01\n");
    length = 1024;
    // One readable piece is not enough: VPDData1 is absent here, and the length is set to 0 again.
    EXPECT_EQ(KAL_GetVPD(nic0, buf.data(), &length), KAL_STATUS_LIBRARY);
    EXPECT_EQ(length, 0u);
    length = 1024;
    EXPECT_EQ(KAL_GetVPD(nic1, buf.data(), &length), KAL_STATUS_LIBRARY);
}

TEST_F(KalNetwork, FruVpd)
{
    std::vector<uint8_t> buf(4096);
    // The smallest buffer accepted here is 1536 bytes, not the 1024 of KAL_GetVPD; 1535 is refused
    // below although the data has 5 bytes.
    uint32_t length = 1536;
    ASSERT_EQ(KAL_GetFRUVPD(nic0, buf.data(), &length), 0);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(buf[4], 0x05);
    length = 4096;
    EXPECT_EQ(KAL_GetFRUVPD(nic0, buf.data(), &length), 0) << "a larger buffer is read in pieces that fit";
    length = 1535;
    EXPECT_EQ(KAL_GetFRUVPD(nic0, buf.data(), &length), KAL_STATUS_BUFFER_SMALL);
    length = 1536;
    // A function without this data answers "not supported", which callers can tell from a library
    // failure.
    EXPECT_EQ(KAL_GetFRUVPD(nic1, buf.data(), &length), KAL_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(KAL_GetFRUVPD(nic0, nullptr, &length), KAL_STATUS_BAD_ARGUMENT);
}

TEST_F(KalNetwork, NetworkBootAndVlan)
{
    ASSERT_EQ(KAL_SetNetbootParams(nic0, "PXE", 1), 0);
    EXPECT_EQ(Read(nic0, "NetworkBootConfiguration", "NetworkBootState"), "Enabled");
    ASSERT_EQ(KAL_SetNetbootParams(nic0, nullptr, 0), 0) << "no boot type: the no-value marker";
    EXPECT_EQ(Read(nic0, "NetworkBootConfiguration", "NetworkBootState"), "Disabled");
    // The call without a boot type changed the state to Disabled but left the method written by
    // the first call.
    EXPECT_EQ(Read(nic0, "NetworkBootConfiguration", "NetworkBootMethod"), "PXE");

    ASSERT_EQ(KAL_SetVLANProps(nic0, 100, 3), 0);
    EXPECT_EQ(Read(nic0, "NetworkBootConfiguration", "VLANId"), "100");
    EXPECT_EQ(Read(nic0, "NetworkBootConfiguration", "VLANPriority"), "3");

    // A failed action is a failure whatever the library's last status says, 0 included: nothing
    // was written.
    const std::string boot = "[kova Strandcore0/NICPhysicalHBA0/NetworkBootConfiguration]\n"
                             "NetworkBootState = Disabled\nNetworkBootMethod = PXE\n"
                             "action:SetNetworkBoot = NetworkBootState, NetworkBootMethod?\n"
                             "result:SetNetworkBoot = 1 0; 1 5 refused\n";
    // The results listed for the action are used up in order, one per run. Both runs fail with
    // status 1, the first leaving the last status 0 and the second leaving 5, so the two calls
    // below cover both cases.
    UseNicServer("", boot);
    EXPECT_EQ(KAL_SetNetbootParams(nic0, "PXE", 1), KAL_STATUS_LIBRARY) << "last status 0";
    EXPECT_EQ(KAL_SetNetbootParams(nic0, "PXE", 1), KAL_STATUS_LIBRARY) << "last status 5";
    EXPECT_EQ(Read(nic0, "NetworkBootConfiguration", "NetworkBootState"), "Disabled");
    EXPECT_EQ(KAL_SetVLANProps(nic0, 1, 1), KAL_STATUS_LIBRARY) << "no such action";
    EXPECT_EQ(KAL_SetNetbootParams(nic1, "PXE", 1), KAL_STATUS_LIBRARY) << "no such group";
}

TEST_F(KalNetwork, MacAddresses)
{
    // The third address differs from the refused all-zero one in its last byte only, so a check
    // that looked at fewer than six bytes would turn it down.
    const KalMacAddress zeros{}, ones{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, last{0, 0, 0, 0, 0, 1};
    // The trace has an entry for each library call, so an empty log proves that the address was
    // checked first.
    StartTrace();
    EXPECT_EQ(KAL_SetVolatileMACAddress(nic0, zeros), KAL_STATUS_BAD_MAC);
    EXPECT_EQ(KAL_SetNonVolatileMACAddress(nic0, ones), KAL_STATUS_BAD_MAC);
    EXPECT_EQ(TraceLog(), "") << "refused before any library call";

    ASSERT_EQ(KAL_SetVolatileMACAddress(nic0, last), 0);
    EXPECT_EQ(Read(nic0, "NetworkBootConfiguration", "VolatileMACAddress"), "00-00-00-00-00-01");
    const KalMacAddress upper{0x00, 0x90, 0xFA, 0xAB, 0xCD, 0xEF};
    ASSERT_EQ(KAL_SetNonVolatileMACAddress(nic0, upper), 0);
    // Addresses are written in lower case with hyphens, so 0xFA becomes "fa". The permanent
    // address is a property of the function itself, the volatile one belongs to the network boot
    // group.
    EXPECT_EQ(Read(nic0, "", "PermanentMACAddress"), "00-90-fa-ab-cd-ef");
}

TEST_F(KalNetwork, ThrottleAndVnTag)
{
    ASSERT_EQ(KAL_SetTxThrottle(nic0, 7), 0);
    int throttle = -1;
    ASSERT_EQ(KAL_GetTxThrottle(nic0, &throttle), 0);
    EXPECT_EQ(throttle, 7);
    EXPECT_NE(KAL_GetTxThrottle(nic1, &throttle), 0);
    EXPECT_EQ(throttle, 0) << "a failed read leaves 0";

    // The preset -1 is no valid answer, so the 0 expected below must have been stored by the call.
    int state = -1;
    ASSERT_EQ(KAL_GetVNTagState(nic0, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(KAL_SetVNTagState(nic0, 0), 0) << "unchanged";
    // This nonzero status does not mean failure: the new state has been written, as the next line
    // reads back, and takes a reboot.
    EXPECT_EQ(KAL_SetVNTagState(nic0, 1), KAL_STATUS_REBOOT_NEEDED);
    EXPECT_EQ(Read(nic0, "", "VNTagState"), "Enabled");
    // 5 counts as enabled, which the state already is, so nothing changes and no reboot is asked
    // for.
    EXPECT_EQ(KAL_SetVNTagState(nic0, 5), 0) << "any nonzero request is the enabled state";
    EXPECT_EQ(KAL_SetVNTagState(nic0, 0), KAL_STATUS_REBOOT_NEEDED);
    EXPECT_EQ(KAL_GetVNTagState(nic1, &state), KAL_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(KAL_SetVNTagState(nic1, 1), KAL_STATUS_NOT_SUPPORTED);
}

TEST_F(KalNetwork, VnTagProvisioning)
{
    ASSERT_EQ(KAL_VNTagConfigProvisionInfo(nic0, 0, "uplink-a"), 0);
    EXPECT_EQ(Read(nic0, "VNTagProfile0", "ProvisionInfo"), "uplink-a");
    EXPECT_EQ(KAL_VNTagConfigProvisionInfo(nic0, 3, "x"), KAL_STATUS_LIBRARY) << "no profile has the number";
    EXPECT_EQ(KAL_VNTagConfigProvisionInfo(nic1, 0, "x"), KAL_STATUS_NOT_SUPPORTED) << "no profile at all";
    // A text longer than the slot is cut to fit it.
    ASSERT_EQ(KAL_VNTagConfigProvisionInfo(nic0, 0, std::string(400, 'p').c_str()), 0);
    // 255 characters are what a 256-byte parameter slot holds beside its NUL.
    EXPECT_EQ(Read(nic0, "VNTagProfile0", "ProvisionInfo"), std::string(255, 'p'));

    // A failed run stays a failure when the library's last status reads 0.
    UseNicServer("", "[kova Strandcore0/NICPhysicalHBA0/VNTagProfile0]\nFunctionNumber = 0\nProvisionInfo =\n"
                     "action:ConfigureProvisionInfo = ProvisionInfo\n"
                     "result:ConfigureProvisionInfo = 1 0\n");
    EXPECT_EQ(KAL_VNTagConfigProvisionInfo(nic0, 0, "uplink-b"), KAL_STATUS_LIBRARY);
    EXPECT_NE(Read(nic0, "VNTagProfile0", "ProvisionInfo"), "uplink-b");
}

TEST_F(KalNetwork, OemProperties)
{
    // Serials that differ, so that the two fields cannot be swapped unnoticed (the demo's
    // controllers carry the same serial in both).
    UseNicServer("", "[kova Strandcore0/OEM]\nPersonalityManagementWord = 7\n"
                     "VantrySerialNumber = ZQ5A0012345\nOEMSerialNumber = OEM-5A0012345\n");
    KalOemProperties oem{};
    ASSERT_EQ(JX_GetOEMProperties(controller, &oem), 0);
    EXPECT_STREQ(oem.VantrySerialNumber, "ZQ5A0012345");
    EXPECT_STREQ(oem.OEMSerialNumber, "OEM-5A0012345");
    EXPECT_EQ(oem.PersonalityManagementWord, 7);
    EXPECT_EQ(JX_GetOEMProperties(controller, nullptr), KAL_STATUS_BAD_ARGUMENT);

    // Discovery keeps them, and "N/A" when the controller has no OEM group.
    auto discover = [] {
        // Discovery keeps its results in globals. They are emptied before each run, so that the
        // second run cannot pass or fail on records left from the first server.
        gQBInit = 0;
        gCB_Strandcore.clear();
        gBeCount = giSCSICount = gNICCount = 0;
        return LocateOrSolo();
    };
    ASSERT_EQ(discover(), 0);
    ASSERT_GE(gCB_Strandcore.size(), 1u);
    EXPECT_STREQ(gCB_Strandcore[0].vantrySerialNumber, "ZQ5A0012345");
    EXPECT_STREQ(gCB_Strandcore[0].oemSerialNumber, "OEM-5A0012345");
    UseNicServer("");
    // Without the OEM group the direct read fails, yet the discovery below still succeeds and
    // fills in its substitute text.
    EXPECT_NE(JX_GetOEMProperties(controller, &oem), 0);
    ASSERT_EQ(discover(), 0);
    ASSERT_GE(gCB_Strandcore.size(), 1u);
    EXPECT_STREQ(gCB_Strandcore[0].vantrySerialNumber, "N/A");
    EXPECT_STREQ(gCB_Strandcore[0].oemSerialNumber, "N/A");
}

}  // namespace
