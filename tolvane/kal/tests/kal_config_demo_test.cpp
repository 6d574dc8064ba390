// The 10GBASE-T PHY, profiles, the FFV name and the factory reset, event-log configuration and
// channels on the demo server's controllers, run inside simhost: Strandcore1 has the copper ports
// and the profiles, Strandcore0 the event-log modules and its own channels. What one process
// changes, another process reads back.
#include "Kal10GBaseT.h"
#include "KalChannel.h"
#include "KalDiagnostics.h"
#include "KalEventLog.h"
#include "KalProfile.h"
#include "kal_demo_fixture.h"
#include "kal_test_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Changes settings of the two demo controllers and checks the outcome both in this process and,
// through InAnotherProcess, in a second one, which proves that a change reached the server's
// state. Small helpers condense a whole record into one line of text, starting with the status of
// the read in most cases, so that one comparison covers every field shown. After refused calls the
// tests often compare that line again to show that nothing moved. Failures of an action are
// arranged with InjectKovaFault just before the call that is to meet them. The controllers differ
// in what they offer, so each also serves as the one that refuses the other's operations.
KovaTag Nic(int controller, int n) {
    return Below(DemoController(controller), {("NICPhysicalHBA" + std::to_string(n)).c_str()});
}

// The values are passed as long, so a format may use only long conversions such as %ld and %lx; an
// int argument is widened on the way in. Values that the format does not use are ignored.
// Fmt("/%ld/%lx/%lx", 7, 3, 255) gives "/7/3/ff". Text past 255 characters is cut.
std::string Fmt(const char* format, long a, long b = 0, long c = 0, long d = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, a, b, c, d);
    return buf;
}

using KalConfigDemoTest = KalDemoServerTest;

// ---- 10GBASE-T PHY ----------------------------------------------------------------------------------

TEST_F(KalConfigDemoTest, PhyOfTheCopperPortsIsReadTestedAndCleared) {
    const KovaTag nic = Nic(1, 0);
    Kal10GBaseTAttributes a{};
    ASSERT_EQ(KAL_10GBaseT_GetAttributes(nic, &a), 0);
    EXPECT_EQ(a.Temperature, 48);
    EXPECT_EQ(a.TimeSinceLinkLow, 86400);
    EXPECT_EQ(a.PairBSNR, 0x1d);
    EXPECT_EQ(a.NVPValue, 69);
    Kal10GBaseTCounters c{};
    ASSERT_EQ(KAL_10GBaseT_GetStatistics(nic, &c), 0);
    // The value is 2^33 + 5, so a counter that passed through 32 bits anywhere on the way would
    // read 5.
    EXPECT_EQ(c.PHYFrameCounter, 8589934597LL);
    EXPECT_EQ(c.MDIPLLEventCounter, 2);

    // The preset -1 makes sure that the 0 checked below was stored by the test run.
    int result = -1;
    ASSERT_EQ(RunMDIOSelfTest(nic, &result), 0);
    EXPECT_EQ(result, 0);
    Kal10GBaseTTdrResult tdr{};
    ASSERT_EQ(RunTDRTest(nic, &tdr), 0);
    EXPECT_EQ(tdr.PairCLengthEstimation, 13);
    // The cable test reports the NVP in force at the time, the 69 read above; it is changed to 72
    // only afterwards.
    EXPECT_EQ(tdr.NVPUsed, 69);

    ASSERT_EQ(KAL_10GBaseT_ClearCounters(nic), 0);
    ASSERT_EQ(KAL_10GBaseT_SetCableNVP(nic, 72), 0);
    EXPECT_EQ(KAL_10GBaseT_SetCableNVP(nic, 120), KAL_STATUS_LIBRARY);  // outside what the PHY takes
    // The function run in the other process captures nothing and looks up its tags itself, so what
    // it returns can come only from the shared state of the server.
    std::string seen = InAnotherProcess([] {
        const KovaTag nic = Nic(1, 0);
        Kal10GBaseTCounters c{};
        Kal10GBaseTAttributes a{};
        // The bitwise or makes both calls run and gives 0 only when both succeed.
        int rc = KAL_10GBaseT_GetStatistics(nic, &c) | KAL_10GBaseT_GetAttributes(nic, &a);
        return Fmt("rc=%ld frames=%ld ldpc=%ld nvp=%ld", rc, static_cast<long>(c.PHYFrameCounter), a.LDPCFrameLow,
                   a.NVPValue);
    });
    // The frame count comes from the statistics and the LDPC count from the attributes, so the
    // clearing is checked in both records. An nvp of 72 also shows that the refused 120 left the
    // accepted value in place.
    EXPECT_EQ(seen, "rc=0 frames=0 ldpc=0 nvp=72");
    // The other function's PHY keeps its counters.
    ASSERT_EQ(KAL_10GBaseT_GetStatistics(Nic(1, 1), &c), 0);
    EXPECT_EQ(c.PHYFrameCounter, 8589934597LL);
}

TEST_F(KalConfigDemoTest, PhyOperationsAreRefusedOnTheFibrePorts) {
    // Both ports are tried with all six operations, since each function has a PHY lookup of its
    // own that has to fail.
    for (int n = 0; n < 2; ++n) {
        const KovaTag nic = Nic(0, n);
        Kal10GBaseTAttributes a{};
        Kal10GBaseTCounters c{};
        Kal10GBaseTTdrResult tdr{};
        int result = 0;
        EXPECT_EQ(KAL_10GBaseT_GetAttributes(nic, &a), KAL_STATUS_LIBRARY);
        EXPECT_EQ(KAL_10GBaseT_GetStatistics(nic, &c), KAL_STATUS_LIBRARY);
        EXPECT_EQ(KAL_10GBaseT_ClearCounters(nic), KAL_STATUS_LIBRARY);
        EXPECT_EQ(KAL_10GBaseT_SetCableNVP(nic, 70), KAL_STATUS_LIBRARY);
        EXPECT_EQ(RunMDIOSelfTest(nic, &result), KAL_STATUS_LIBRARY);
        EXPECT_EQ(RunTDRTest(nic, &tdr), KAL_STATUS_LIBRARY);
    }
    // A self test the PHY fails is a failure.
    InjectKovaFault(DemoState(), "Strandcore1/NICPhysicalHBA1/BaseT10G/SelfTest 1 40 PHY busy");
    int result = 0;
    // The injected fault makes this run fail with code 40, and the caller sees the general library
    // status. It is used up by one run, so the self test on the next line succeeds.
    EXPECT_EQ(KAL_10GBaseT_SelfTest(Nic(1, 1)), KAL_STATUS_LIBRARY);
    EXPECT_EQ(RunMDIOSelfTest(Nic(1, 1), &result), 0);
}

// ---- profiles, FFV name, factory reset --------------------------------------------------------------

std::string ProfileSummary(KovaTag controller) {
    // make_unique zeroes the record, so a failed read shows zeros in the summary instead of
    // leftover memory.
    auto info = std::make_unique<KalProfileInfo>();
    int rc = KAL_GetProfileInfo(controller, info.get());
    // The line is put together from two Fmt calls because one call takes no more than four values.
    std::string out = Fmt("rc=%ld profiles=%ld active=%ld configured=%ld", rc, info->profileCount,
                          info->active.ProfileId, info->configured.ProfileId) +
                      Fmt(" reboot=%ld", info->rebootRequired);
    for (int p = 0; p < info->configured.portCount; ++p) {
        out += " port" + std::to_string(p) + ":";
        // Protocol codes are written side by side: NIC (1) followed by FCoE (3) on port 0 becomes
        // "port0:13". This stays readable only while the codes have one digit.
        for (int f = 0; f < info->configured.ports[p].functionCount; ++f)
            out += std::to_string(info->configured.ports[p].functions[f].protocol);
    }
    return out;
}

TEST_F(KalConfigDemoTest, ProfilesAreListedActivatedAndTheirPortProtocolsSet) {
    const KovaTag controller = DemoController(1);
    auto info = std::make_unique<KalProfileInfo>();
    ASSERT_EQ(KAL_GetProfileInfo(controller, info.get()), 0);
    ASSERT_EQ(info->profileCount, 3);
    // List positions start at 0 while profile numbers start at 1, so position 1 is the profile
    // chosen as ProfileId 2 further down.
    EXPECT_STREQ(info->profiles[1].description, "NIC and iSCSI");
    EXPECT_EQ(info->profiles[2].protocols[1].protocol, KAL_PROTOCOL_NIC_ROCE);
    EXPECT_EQ(info->active.portCount, 2);
    EXPECT_EQ(info->active.ports[1].functions[1].protocol, KAL_PROTOCOL_FCOE);
    EXPECT_EQ(ProfileSummary(controller), "rc=0 profiles=3 active=1 configured=1 reboot=0 port0:13 port1:13");

    // Profile 2 (NIC and iSCSI): port 0 gets NIC and iSCSI, port 1 one NIC.
    auto setting = std::make_unique<KalProfileSetting>();
    setting->ProfileId = 2;
    setting->portCount = 2;
    setting->ports[0].functionCount = 2;
    setting->ports[0].functions[0].protocol = KAL_PROTOCOL_NIC;
    setting->ports[0].functions[1].protocol = KAL_PROTOCOL_ISCSI;
    setting->ports[1].functionCount = 1;
    setting->ports[1].functions[0].protocol = KAL_PROTOCOL_NIC;
    // The port protocols are set first and the profile is saved after that, before the other
    // process looks at the result.
    ASSERT_EQ(KAL_SetPortProtocols(controller, setting.get()), 0);
    ASSERT_EQ(KAL_PM_SaveProfile(controller), 0);
    // The new choice is configured but not yet active: active stays 1, configured is 2, and the
    // reboot flag is raised. Port 0 shows NIC and iSCSI as 12, port 1 its single NIC as 1.
    EXPECT_EQ(InAnotherProcess([] { return ProfileSummary(DemoController(1)); }),
              "rc=0 profiles=3 active=1 configured=2 reboot=1 port0:12 port1:1");

    // Within the maximum functions and the profile's protocols only.
    ASSERT_EQ(KAL_SetMaxFunctionNumber(controller, 1), 0);
    // Port 0 asks for two functions while the maximum is now one, so the setting accepted a moment
    // ago is refused.
    EXPECT_EQ(KAL_SetPortProtocols(controller, setting.get()), KAL_STATUS_LIBRARY);
    // The maximum is changed back first, so that the next refusal is due to the protocol: profile
    // 2 offers NIC and iSCSI, not FCoE.
    ASSERT_EQ(KAL_SetMaxFunctionNumber(controller, -1), 0);
    setting->ports[1].functions[0].protocol = KAL_PROTOCOL_FCOE;
    EXPECT_EQ(KAL_SetPortProtocols(controller, setting.get()), KAL_STATUS_LIBRARY);
    EXPECT_EQ(KAL_SetProfileID(controller, 9), KAL_STATUS_LIBRARY);
    EXPECT_EQ(KAL_SetMaxFunctionNumber(controller, 5), KAL_STATUS_LIBRARY);
    // The four refused calls, two for protocols, one for a profile number and one for a maximum,
    // left the configuration as it was saved.
    EXPECT_EQ(ProfileSummary(controller), "rc=0 profiles=3 active=1 configured=2 reboot=1 port0:12 port1:1");

    // The profile defaults undo it all.
    ASSERT_EQ(KAL_PM_SetFactoryDefaults(controller), 0);
    // The defaults are profile 1 again, which is also the active one, so no reboot is pending any
    // more.
    EXPECT_EQ(InAnotherProcess([] { return ProfileSummary(DemoController(1)); }),
              "rc=0 profiles=3 active=1 configured=1 reboot=0 port0:13 port1:13");

    // A function of the active profile.
    std::vector<uint32_t> ports(KAL_MIN_ARRAY);
    std::vector<uint32_t> functions(KAL_MIN_ARRAY);
    uint32_t count = KAL_MIN_ARRAY;
    // The tags are reached in two steps: the ports below the active profile, then the functions
    // below one of those ports. count is the room in the array on the way in and has to be set
    // again for the second step.
    ASSERT_EQ(KAL_EnumeratePMPorts(controller, "ActiveProfile", &count, ports.data()), 0);
    count = KAL_MIN_ARRAY;
    ASSERT_EQ(KAL_EnumeratePMPortFunctions(static_cast<KovaTag>(ports[1]), &count, functions.data()), 0);
    KalPMFunctionProfile fn{};
    ASSERT_EQ(KAL_GetPMFunctionProfileSetting(static_cast<KovaTag>(functions[1]), &fn), 0);
    EXPECT_EQ(fn.protocol, KAL_PROTOCOL_FCOE);
    // Function numbers run on across the ports: with two functions on each, the second one of port
    // 1 is number 3 counted from 0.
    EXPECT_EQ(fn.FunctionNumber, 3u);
    EXPECT_EQ(fn.MACAddress[5], 0x25);

    // The other controller is not configured by profiles.
    EXPECT_EQ(KAL_GetProfileInfo(DemoController(0), info.get()), KAL_STATUS_LIBRARY);
    EXPECT_EQ(KAL_SetProfileID(DemoController(0), 1), KAL_STATUS_LIBRARY);
}

// The status comes before the name, as in "0 ZQE-7102-LAB", so a read that failed cannot be
// mistaken for a good one with the same name.
std::string FfvName(int controller) {
    auto props = std::make_unique<KalQbProperties>();
    int rc = KAL_GetQBProperties(DemoController(controller), props.get());
    return std::to_string(rc) + " " + props->FFVName;
}

TEST_F(KalConfigDemoTest, FactoryResetRestoresTheDescriptionForTheNextProcess) {
    ASSERT_EQ(KAL_SetFFVName(DemoController(0), "ZQE-7102-LAB"), 0);
    // Both controllers get a name, but only this one is reset later. The name of the first must
    // survive, which shows that the reset acts on one controller.
    ASSERT_EQ(KAL_SetFFVName(DemoController(1), "ZQE-7202-LAB"), 0);
    ASSERT_EQ(KAL_SetProfileID(DemoController(1), 3), 0);
    KalChannelMgmtCnaInfo cna{};
    std::snprintf(cna.configured, sizeof cna.configured, "%s", "NPAR");
    // With the name and the profile changed above, this gives the reset three kinds of settings to
    // restore.
    ASSERT_EQ(KAL_SetChannelMgmtCnaInfo(DemoController(1), &cna), 0);
    EXPECT_EQ(InAnotherProcess([] { return FfvName(0) + ", " + FfvName(1); }), "0 ZQE-7102-LAB, 0 ZQE-7202-LAB");

    // A reset that failed, also one whose code reads 0, is no success and changes nothing.
    InjectKovaFault(DemoState(), "Strandcore1/ResetFactoryDefaults 1 0 Success");
    // The action fails with status 1 but leaves code 0. Returning that code would look like
    // success, so only a nonzero answer is accepted here.
    EXPECT_NE(KAL_ResetFactoryDefaults(DemoController(1)), 0);
    InjectKovaFault(DemoState(), "Strandcore1/ResetFactoryDefaults 1 97 reset refused");
    // A nonzero code of the failed action is handed on as it is, unlike the self test above, whose
    // code 40 became the library status.
    EXPECT_EQ(KAL_ResetFactoryDefaults(DemoController(1)), 97);
    EXPECT_EQ(FfvName(1), "0 ZQE-7202-LAB");

    ASSERT_EQ(KAL_ResetFactoryDefaults(DemoController(1)), 0);
    std::string seen = InAnotherProcess([] {
        auto info = std::make_unique<KalProfileInfo>();
        KalChannelMgmtCnaInfo cna{};
        int rc = KAL_GetProfileInfo(DemoController(1), info.get()) |
                 KAL_GetChannelMgmtCnaInfoPellan(DemoController(1), &cna);
        return FfvName(0) + ", " + FfvName(1) + Fmt(", rc=%ld configured=%ld ", rc, info->configured.ProfileId) +
               cna.configured;
    });
    // The second controller is back to its plain name, to profile 1 and to the type "N/A", while
    // the first keeps its "-LAB" name.
    EXPECT_EQ(seen, "0 ZQE-7102-LAB, 0 ZQE-7202, rc=0 configured=1 N/A");
}

// ---- event log ----------------------------------------------------------------------------------------

// "name:mode/level/ports/functions ..." of every module, levels as utility codes.
std::string Modules(KovaTag controller) {
    auto data = std::make_unique<DmpEventLogConfigData>();
    int rc = GetQbEventLogConfigDataAll(controller, data.get(), 0);
    std::string out = Fmt("rc=%ld modes=%ld bits=%ld", rc, data->modeCount, data->supportedModes);
    for (int m = 0; m < data->moduleCount; ++m) {
        out += std::string(" ") + data->modules[m].name + ":";
        // The number of modes is kept once for the controller and holds for every module.
        for (int i = 0; i < data->modeCount; ++i) {
            const DmpConfigDataMode& mode = data->modules[m].modes[i];
            // An entry such as "UART/7/3/ff" gives the mode's name, its level code, the port mask
            // and the PCI function mask, the masks in hexadecimal.
            out += std::string(i == 0 ? "" : ",") + mode.name +
                   Fmt("/%ld/%lx/%lx", mode.TraceLevel, mode.PortMask, mode.PCIFunctionMask);
        }
    }
    return out;
}

TEST_F(KalConfigDemoTest, EventLogModulesAreConfiguredAndTheLevelsMapBothWays) {
    const KovaTag controller = DemoController(0);
    // Library levels 16, 4 and 255 read as codes 7, 4 and 1.
    EXPECT_EQ(Modules(controller),
              "rc=0 modes=2 bits=3 FCoE:UART/7/3/ff,RAM/1/3/ff NIC:UART/4/3/ff,RAM/1/3/ff iSCSI:UART/1/3/ff,RAM/1/3/ff");

    DmpConfigDataModule nic{};
    std::snprintf(nic.name, sizeof nic.name, "%s", "NIC");
    // The values are the port mask 1, the function mask 5 and the level code 11. The mode is found
    // by its name, whatever the case and the position: "ram" stands first here, though RAM is the
    // controller's second mode.
    nic.modes[0] = {1, 0x5, 11, "ram"};    // level 128
    nic.modes[1] = {-1, -1, 0, "UART"};    // masks left, level "not set" (-1) is not written
    ASSERT_EQ(SetQbEventLogConfigDataModule(controller, &nic, 0), 0);
    // Only RAM of the NIC module has changed, to 11/1/5. UART keeps 4/3/ff because its entry asked
    // for nothing to be written.
    EXPECT_EQ(InAnotherProcess([] { return Modules(DemoController(0)); }),
              "rc=0 modes=2 bits=3 FCoE:UART/7/3/ff,RAM/1/3/ff NIC:UART/4/3/ff,RAM/11/1/5 iSCSI:UART/1/3/ff,RAM/1/3/ff");

    // A module the controller lacks, and a mask the kind does not take.
    std::snprintf(nic.name, sizeof nic.name, "%s", "RDMA");
    EXPECT_EQ(SetQbEventLogConfigDataModule(controller, &nic, 0), KAL_STATUS_NO_ENTRY);
    std::snprintf(nic.name, sizeof nic.name, "%s", "NIC");
    // 0x10 is the bit of a fifth function, which a controller of the four-function kind does not
    // have.
    nic.modes[0].PCIFunctionMask = 0x10;
    EXPECT_EQ(SetQbEventLogConfigDataModule(controller, &nic, KAL_CONTROLLER_KIND_4_FUNCTIONS), KAL_STATUS_NO_ENTRY);

    // Code 1 switches the UART modes off (255); code 9 sets the RAM modes to 48.
    ASSERT_EQ(SetQbEventLogTraceLevel(controller, 1, 1, 0, 0, 0), 0);
    ASSERT_EQ(SetQbEventLogTraceLevel(controller, 9, 0, 1, 0, 0), 0);
    // The level call changes levels alone: RAM of the NIC module now has code 9 but keeps the
    // masks 1 and 5 set earlier.
    EXPECT_EQ(Modules(controller),
              "rc=0 modes=2 bits=3 FCoE:UART/1/3/ff,RAM/9/3/ff NIC:UART/1/3/ff,RAM/9/1/5 iSCSI:UART/1/3/ff,RAM/9/3/ff");

    // The defaults bring back the masks as well as the levels, so the line equals the one read at
    // the start.
    ASSERT_EQ(SetQbDefaultLoggingConfig(controller), 0);
    EXPECT_EQ(InAnotherProcess([] { return Modules(DemoController(0)); }),
              "rc=0 modes=2 bits=3 FCoE:UART/7/3/ff,RAM/1/3/ff NIC:UART/4/3/ff,RAM/1/3/ff iSCSI:UART/1/3/ff,RAM/1/3/ff");

    // The other controller keeps no modules.
    auto data = std::make_unique<DmpEventLogConfigData>();
    EXPECT_EQ(GetQbEventLogConfigDataAll(DemoController(1), data.get(), 0), KAL_STATUS_LIBRARY);
    EXPECT_EQ(SetQbEventLogTraceLevel(DemoController(1), 4, 1, 1, 0, 0), KAL_STATUS_LIBRARY);
}

// ---- channels ---------------------------------------------------------------------------------------------

std::string Channels(KovaTag controller) {
    // The call reports no number of channels, so the list ends at the first entry with an empty
    // name or at the array's limit. make_unique zeroes the array, which makes entries that were
    // not filled read as empty.
    auto c = std::make_unique<KalChannelMgmtChannelInfo[]>(KAL_MAX_PORT_CHANNELS);
    int rc = KAL_GetChannelMgmtPortInfo(controller, c.get());
    std::string out = Fmt("rc=%ld", rc);
    for (int i = 0; i < KAL_MAX_PORT_CHANNELS && c[i].vNICName[0] != '\0'; ++i)
        out += std::string(" ") + c[i].vNICName + "/" + c[i].Type +
               Fmt("/%ld/%ld/%ld-%ld", c[i].LPVID, c[i].LogicalLinkState, c[i].MinBandwidth, c[i].MaxBandwidth);
    return out;
}

std::string Types(const KalChannelMgmtCnaInfo& i) {
    return std::string(i.current) + " -> " + i.configured + " of " + i.supported;
}

TEST_F(KalConfigDemoTest, ChannelsAreListedTheModeSwitchedAndAChannelChanged) {
    const KovaTag controller = DemoController(0);
    // Each entry gives name, type, LPVID, link state and the bandwidth range, so vnic2 starts as
    // NIC with LPVID 4, state 1 and 25-50.
    EXPECT_EQ(Channels(controller),
              "rc=0 vnic0/NIC/2/1/25-100 vnic1/NIC/3/1/25-100 vnic2/NIC/4/1/25-50 vnic3/NIC/5/1/25-50");
    KalChannelMgmtCnaInfo cna{};
    ASSERT_EQ(KAL_GetChannelMgmtCnaInfo(controller, &cna), 0);
    EXPECT_EQ(Types(cna), "Tamsel -> Tamsel of N/A,Tamsel,Harlo1,NPAR");

    std::snprintf(cna.configured, sizeof cna.configured, "%s", "NPAR");
    ASSERT_EQ(KAL_SetChannelMgmtCnaInfo(controller, &cna), 0);
    std::snprintf(cna.configured, sizeof cna.configured, "%s", "Harlo2");  // a name this controller lacks
    // "Harlo2" is not in the list of supported types read above. The refusal must leave NPAR
    // configured, which the other process confirms below.
    EXPECT_EQ(KAL_SetChannelMgmtCnaInfo(controller, &cna), KAL_STATUS_LIBRARY);

    std::vector<uint32_t> tags(KAL_MIN_ARRAY);
    uint32_t count = KAL_MIN_ARRAY;
    ASSERT_EQ(KAL_EnumerateChannels(controller, &count, tags.data()), 0);
    ASSERT_EQ(count, 4u);
    // The third tag belongs to vnic2, the entry that differs in the list read later.
    const KovaTag channel = static_cast<KovaTag>(tags[2]);
    // Each field of the channel has its own call, except the bandwidth, whose minimum and maximum
    // are set together.
    ASSERT_EQ(KAL_SetChannelMgmtLPVID(channel, 100), 0);
    ASSERT_EQ(KAL_SetChannelMgmtLogicalLinkState(channel, 0), 0);
    ASSERT_EQ(KAL_SetChannelMgmtPortType(channel, "iSCSI"), 0);
    ASSERT_EQ(KAL_SetChannelMgmtBandwidth(channel, 10, 60), 0);
    // The minimum of 70 lies above the maximum of 60. The pair is refused as a whole, so the 10-60
    // set just before stays.
    EXPECT_EQ(KAL_SetChannelMgmtBandwidth(channel, 70, 60), KAL_STATUS_LIBRARY);
    EXPECT_EQ(KAL_SetChannelMgmtLPVID(channel, 5000), KAL_STATUS_LIBRARY);
    EXPECT_EQ(KAL_SetChannelMgmtPortType(channel, "Bridge"), KAL_STATUS_LIBRARY);

    std::string seen = InAnotherProcess([] {
        KalChannelMgmtCnaInfo cna{};
        int rc = KAL_GetChannelMgmtCnaInfo(DemoController(0), &cna);
        return Channels(DemoController(0)) + Fmt(" / rc=%ld ", rc) + Types(cna);
    });
    // vnic2 holds the accepted values only and its neighbours are unchanged. The type in force is
    // still Tamsel, with NPAR configured beside it.
    EXPECT_EQ(seen,
              "rc=0 vnic0/NIC/2/1/25-100 vnic1/NIC/3/1/25-100 vnic2/iSCSI/100/0/10-60 vnic3/NIC/5/1/25-50"
              " / rc=0 Tamsel -> NPAR of N/A,Tamsel,Harlo1,NPAR");

    // Multichannel off again.
    std::snprintf(cna.configured, sizeof cna.configured, "%s", "N/A");
    // "N/A" is one of the supported types and can be set like the others.
    ASSERT_EQ(KAL_SetChannelMgmtCnaInfo(controller, &cna), 0);
    ASSERT_EQ(KAL_GetChannelMgmtCnaInfo(controller, &cna), 0);
    EXPECT_STREQ(cna.configured, "N/A");
    // This controller keeps no types in profiles.
    EXPECT_EQ(KAL_GetChannelMgmtCnaInfoPellan(controller, &cna), KAL_STATUS_LIBRARY);
}

TEST_F(KalConfigDemoTest, ProfileManagedControllerKeepsItsTypeInTheProfiles) {
    const KovaTag controller = DemoController(1);
    KalChannelMgmtCnaInfo cna{};
    ASSERT_EQ(KAL_GetChannelMgmtCnaInfoPellan(controller, &cna), 0);
    EXPECT_EQ(Types(cna), "N/A -> N/A of N/A,NPAR");
    std::snprintf(cna.configured, sizeof cna.configured, "%s", "Tamsel");
    // Only N/A and NPAR are supported here, so Tamsel, which the other controller accepts, is
    // refused.
    EXPECT_EQ(KAL_SetChannelMgmtCnaInfo(controller, &cna), KAL_STATUS_LIBRARY);
    std::snprintf(cna.configured, sizeof cna.configured, "%s", "NPAR");
    ASSERT_EQ(KAL_SetChannelMgmtCnaInfo(controller, &cna), 0);
    // The setter is the one used for the other controller too, but the result is read through the
    // call for types kept in profiles. NPAR is configured while the current type stays N/A.
    EXPECT_EQ(InAnotherProcess([] {
                  KalChannelMgmtCnaInfo cna{};
                  int rc = KAL_GetChannelMgmtCnaInfoPellan(DemoController(1), &cna);
                  return Fmt("rc=%ld ", rc) + Types(cna);
              }),
              "rc=0 N/A -> NPAR of N/A,NPAR");
    // The channel list can be read on this controller as well and holds a single entry, with a
    // bandwidth range of 0 to 100.
    EXPECT_EQ(Channels(controller), "rc=0 pf0/NIC/2/1/0-100");
}

}  // namespace
