// Path access, port speed, SR-IOV and the NIC and port setters on the demo server's first
// controller, run inside simhost: what one process changes, another process reads back.
#include "KalPath.h"
#include "KalPortBoot.h"
#include "KalSetters.h"
#include "kal_demo_fixture.h"
#include "kal_test_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Changes settings through KAL in the test's process and reads them back in a second one, so that
// a value merely remembered by the first process cannot pass. The reading lambdas look up their
// tags again through these helpers instead of capturing them, and return the status and the fields
// as one text, so a failed read shows up in the comparison. Within a test the steps build on each
// other: later expectations include what earlier calls have set.
KovaTag Port0() { return Below(DemoController(0), {"PortDiscoveryAndConfiguration0"}); }
KovaTag Nic0() { return Below(DemoController(0), {"NICPhysicalHBA0"}); }

using KalPortDemoTest = KalDemoServerTest;

TEST_F(KalPortDemoTest, PropertySetByPathIsReadByNameElsewhere) {
    int code = -1;
    // The length counts the characters without a terminator, 7 for "Enabled".
    ASSERT_EQ(KAL_SetPropValFromPath("/Strandcore0/NICPhysicalHBA0/SRIOVState", "Enabled", 7, &code), 0);
    std::string seen = InAnotherProcess([] {
        auto rec = std::make_unique<KalNicFunctionRecord>();
        // Cleared first, so that the 1 in the result can only come from the read.
        std::memset(rec.get(), 0, sizeof *rec);
        int rc = KAL_GetNicPhysicalProperties(Nic0(), rec.get());
        return std::to_string(rc) + " sriov=" + std::to_string(rec->SRIOVState);
    });
    EXPECT_EQ(seen, "0 sriov=1");
    char value[64];
    // Less than the buffer really has, because the call must go by this number. It comes back as
    // 45, the length of the value without its terminator.
    uint32_t length = 32;
    EXPECT_EQ(KAL_GetPropValFromPath("\\Strandcore1\\Description", value, &length, &code), KAL_STATUS_BUFFER_SMALL);
    EXPECT_EQ(length, 45u);
    // Set again because 45 would still be too small: the terminator needs a 46th byte.
    length = sizeof value;
    ASSERT_EQ(KAL_GetPropValFromPath("\\Strandcore1\\Description", value, &length, &code), 0);
    EXPECT_STREQ(value, "ZQ 10Gb 2-port FCoE Converged Network Adapter");
}

TEST_F(KalPortDemoTest, PortSpeedSetByPathOrByOperationIsReadElsewhere) {
    char mode[] = "mode=Force";
    // The name is in capitals on purpose, since parameter names match in any case. The cable
    // length is not given at all and stays 3 in the result.
    char speed[] = "CONFIGUREDSPEED=1 Gbps";
    char* params[] = {mode, speed};
    int status = -1;
    ASSERT_EQ(KAL_DoActionFromPath("/Strandcore0/PortDiscoveryAndConfiguration0/SetPortSpeed", 2, params, &status), 0);
    auto read = [] {
        KalPortSpeedSettings s{};
        int rc = KAL_GetPhyPortSpeedSettings(Port0(), &s);
        return std::to_string(rc) + " " + s.ConfiguredSpeed + " mode=" + std::to_string(s.speedMode) +
               " dac=" + std::to_string(s.DACCableLength);
    };
    // Reads as status 0, "1 Gbps", mode 3 for forced and the untouched cable length of 3.
    EXPECT_EQ(InAnotherProcess(read), "0 1 Gbps mode=3 dac=3");

    ASSERT_EQ(KAL_SetPhyPortSpeedSettings(Port0(), "10 Gbps", KAL_SPEED_MODE_AUTO, 2), 0);
    EXPECT_EQ(InAnotherProcess(read), "0 10 Gbps mode=2 dac=2");
    // The port does not offer this speed. The refusal must leave the settings of the call before
    // it in place.
    EXPECT_EQ(KAL_SetPhyPortSpeedSettings(Port0(), "25 Gbps", KAL_SPEED_MODE_FORCE, 2), 432);

    // The rule makes the action fail with backend code 225, which the setter returns as 430. The
    // read after it still shows 10 Gbps, mode 2 and length 2, so neither refused call changed the
    // port.
    InjectKovaFault(DemoState(), "Strandcore0/PortDiscoveryAndConfiguration0/SetPortSpeed 1 225 Speed not supported by the SFP");
    EXPECT_EQ(KAL_SetPhyPortSpeedSettings(Port0(), "1 Gbps", KAL_SPEED_MODE_FORCE, -1), 430);
    EXPECT_EQ(InAnotherProcess(read), "0 10 Gbps mode=2 dac=2");
}

TEST_F(KalPortDemoTest, VirtualFunctionsOfTheNicFunctionAreListed) {
    auto list = std::make_unique<KalVfMacList>();
    // The count is the capacity going in and the number found coming out.
    list->count = KAL_VF_MAC_MAX;
    ASSERT_EQ(KAL_EnumNIC_SRIOV_VFs(Nic0(), list.get()), 0);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(list->MACAddress[1][5], 0x01);
    KalVfProps p{};
    // A virtual function is addressed by its MAC address and not by its place in the list.
    ASSERT_EQ(KAL_GetNIC_SRIOV_VFProps(Nic0(), list->MACAddress[1], &p), 0);
    EXPECT_EQ(p.VLANID, 200);
    EXPECT_STREQ(p.LinkStatus, "Down");
    EXPECT_EQ(p.TxRate, 500);
    // The other controller's NIC function has none.
    list->count = KAL_VF_MAC_MAX;
    // No virtual functions is a success with a count of 0, not an error. The capacity was set
    // again because the first listing left 2 in it.
    ASSERT_EQ(KAL_EnumNIC_SRIOV_VFs(Below(DemoController(1), {"NICPhysicalHBA0"}), list.get()), 0);
    EXPECT_EQ(list->count, 0u);
}

TEST_F(KalPortDemoTest, NicAndPortSettersAreSeenByTheNextProcess) {
    // The MAC address stays all zero, which the setter takes as no change, so only the two states
    // are written.
    KalNicSettings nic{};
    nic.SRIOVState = 1;
    nic.VEPAState = 1;
    ASSERT_EQ(KAL_SetNicPhysicalProperties(Nic0(), &nic), 0);
    // The first number is the beacon, the second the port state; -1 leaves the state alone.
    KalPortSettings port{1, -1};
    ASSERT_EQ(KAL_SetPortPhysicalProperties(Port0(), &port), 0);
    // The same request again is refused because the beacon is already on. Callers must expect this
    // status when they repeat a call.
    EXPECT_EQ(KAL_SetPortPhysicalProperties(Port0(), &port), KAL_STATUS_BEACON_ON);
    std::string seen = InAnotherProcess([] {
        auto nic = std::make_unique<KalNicFunctionRecord>();
        std::memset(nic.get(), 0, sizeof *nic);
        KalPortRecord port{};
        // The two statuses are joined with OR, so the text starts with 0 only if both reads
        // succeeded.
        int rc = KAL_GetNicPhysicalProperties(Nic0(), nic.get()) | KAL_GetPortPhysicalProperties(Port0(), &port);
        return std::to_string(rc) + " sriov=" + std::to_string(nic->SRIOVState) + " vepa=" + std::to_string(nic->VEPAState) +
               " beacon=" + std::to_string(port.BeaconState);
    });
    EXPECT_EQ(seen, "0 sriov=1 vepa=1 beacon=1");
    // Turns the beacon off and disables the port in one call.
    port = {0, 0};
    ASSERT_EQ(KAL_SetPortPhysicalProperties(Port0(), &port), 0);
    seen = InAnotherProcess([] {
        KalPortRecord port{};
        int rc = KAL_GetPortPhysicalProperties(Port0(), &port);
        return std::to_string(rc) + " beacon=" + std::to_string(port.BeaconState) + " state=" + std::to_string(port.PortState);
    });
    EXPECT_EQ(seen, "0 beacon=0 state=0");
}

}  // namespace
