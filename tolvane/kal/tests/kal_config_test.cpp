// The 10GBASE-T PHY reads, profile management, event-log configuration and channel management on
// small descriptions of their own: what each reader keeps and reports, what each setter sends, the
// trace-level map and the module checks.
#include "Kal10GBaseT.h"
#include "KalChannel.h"
#include "KalEventLog.h"
#include "KalProfile.h"
#include "kal_fixture.h"
#include "kal_test_helpers.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Fixture for tests that each bring their own node tree. Controller may be called several times in
// one test; each call starts the client on another description, and the tests then look their tags
// up again instead of reusing the ones they held before.
class KalConfigTest : public KalTest {
protected:
    // Starts the client on `text` and answers the tag of Strandcore0.
    KovaTag Controller(const std::string& text) {
        // The two version properties belong to the root section, so a text has to open with a
        // section line of its own; otherwise its first properties would be read as properties of
        // the root.
        UseServer(WriteServer("[kova]\nKOVAServiceVersion = 1\nKOVAHierarchyVersion = 1\n" + text));
        return Path({"Strandcore0"});
    }
};

// ---- 10GBASE-T PHY ----------------------------------------------------------------------------------

constexpr const char* kPhyProperties =
    "TimeSinceLinkHigh = 1\nTimeSinceLinkLow = 2\nAverageMSEPairA = 3\nAverageMSEPairB = 4\n"
    "AverageMSEPairC = 5\nAverageMSEPairD = 6\nLDPCFrameHigh = 7\nLDPCFrameLow = 8\nPHYCRC8High = 9\n"
    "PHYCRC8Low = 10\nTemperature = 11\n10GBaseTDiagStatus = 0x12\nPairASNR = 0x1a\nPairBSNR = 0x1b\n"
    "PairCSNR = 0x1c\nPairDSNR = 0x1d\n"
    "MDIPLLEventCounter = 5\n10GEMIEventCounter = 6\n";

// Each round appends one or both of the last two properties to the shared list. Without NVPValue
// the call still answers 0 and the field reads 0. Without PhyLinkDownReason it answers
// KAL_STATUS_LIBRARY, yet the NVP value 69 is in the record all the same.
TEST_F(KalConfigTest, PhyAttributesToleranceOfAMissingNvpOnly) {
    struct Case {
        const char* name;
        const char* extra;
        int status;
        int32_t nvp;
        int32_t reason;
    } cases[] = {
        {"all there", "NVPValue = 69\nPhyLinkDownReason = 3\n", 0, 69, 3},
        {"no NVP value", "PhyLinkDownReason = 3\n", 0, 0, 3},
        {"no link-down reason", "NVPValue = 69\n", KAL_STATUS_LIBRARY, 69, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KovaTag controller =
            Controller(std::string("[kova Strandcore0/NIC/BaseT10G]\n") + kPhyProperties + c.extra);
        KovaTag nic = Path({"Strandcore0", "NIC"});
        // The record starts at zero, so the 0 expected for an absent property holds whether the
        // reader writes it or leaves the field alone.
        Kal10GBaseTAttributes a{};
        EXPECT_EQ(KAL_10GBaseT_GetAttributes(nic, &a), c.status);
        // These checks run in the failing round too: a caller that gets KAL_STATUS_LIBRARY still
        // finds the values that could be read.
        EXPECT_EQ(a.TimeSinceLinkHigh, 1);
        EXPECT_EQ(a.Temperature, 11);
        // The description mixes number formats: Temperature is the decimal text 11, while
        // DiagStatus and the SNR values are hexadecimal texts, so 0x12 must arrive as 18.
        EXPECT_EQ(a.DiagStatus, 0x12);
        EXPECT_EQ(a.PairDSNR, 0x1d);
        EXPECT_EQ(a.NVPValue, c.nvp);
        EXPECT_EQ(a.PhyLinkDownReason, c.reason);
        // A tag without the group fails every operation at the lookup.
        EXPECT_EQ(KAL_10GBaseT_GetAttributes(controller, &a), KAL_STATUS_LIBRARY);
    }
}

// The two event counters are required and the frame counter is optional, whatever the test's name
// suggests: the value of PHYFrameCounter is reported as well when the node has it.
TEST_F(KalConfigTest, PhyCountersReportOnlyTheEventCounters) {
    // 8589934597 is 2^33 + 5, so a frame counter cut to 32 bits on its way would show up as 5.
    Controller(std::string("[kova Strandcore0/NIC/BaseT10G]\n") + kPhyProperties + "PHYFrameCounter = 8589934597\n");
    KovaTag nic = Path({"Strandcore0", "NIC"});
    Kal10GBaseTCounters c{};
    ASSERT_EQ(KAL_10GBaseT_GetStatistics(nic, &c), 0);
    EXPECT_EQ(c.PHYFrameCounter, 8589934597LL);
    EXPECT_EQ(c.MDIPLLEventCounter, 5);
    EXPECT_EQ(c.EMIEventCounter, 6);

    // Without the frame counter the read still succeeds; without an event counter it does not.
    Controller("[kova Strandcore0/NIC/BaseT10G]\nMDIPLLEventCounter = 5\n10GEMIEventCounter = 6\n");
    nic = Path({"Strandcore0", "NIC"});
    // Cleared because the frame counter from the first read is still in the record and would hide
    // whether this read leaves it at 0.
    c = {};
    EXPECT_EQ(KAL_10GBaseT_GetStatistics(nic, &c), 0);
    EXPECT_EQ(c.PHYFrameCounter, 0);
    // Here 10GEMIEventCounter is the absent one. The record is not cleared again, since just the
    // status is compared afterwards.
    Controller("[kova Strandcore0/NIC/BaseT10G]\nPHYFrameCounter = 1\nMDIPLLEventCounter = 5\n");
    nic = Path({"Strandcore0", "NIC"});
    EXPECT_EQ(KAL_10GBaseT_GetStatistics(nic, &c), KAL_STATUS_LIBRARY);
}

// The property works as a veto: the text "disabled" stops the call before the action runs, while
// "enabled" and even an unknown word such as "maybe" let it through. The count of do_action lines
// in the trace tells a refusal made by this layer from one made by the library.
TEST_F(KalConfigTest, ClearCountersRunsOnlyWhenThePhyDoesNotSayNo) {
    struct Case {
        const char* supported;
        int status;
        size_t actions;
    } cases[] = {{"disabled", KAL_STATUS_PHY_NOT_SUPPORTED, 0}, {"enabled", 0, 1}, {"maybe", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.supported);
        Controller(std::string("[kova Strandcore0/NIC/BaseT10G]\nIsClearCountersSupported = ") + c.supported +
                   "\nPHYFrameCounter = 9\naction:ClearCounters =\n");
        KovaTag nic = Path({"Strandcore0", "NIC"});
        // The log is removed before tracing starts so that the count covers this round alone; with
        // the line of the "enabled" round still there, the "maybe" round could count 2.
        std::remove((dir_ + "/vnydbg.log").c_str());
        StartTrace();
        EXPECT_EQ(KAL_10GBaseT_ClearCounters(nic), c.status);
        EXPECT_EQ(CountOf(TraceLog(), "do_action"), c.actions);
    }
}

// ---- profiles -------------------------------------------------------------------------------------------

// A "ProfileManagement" tree with `profiles` profiles of `protocols` protocols each, and an active
// profile whose port 0 has `functions` functions.
std::string ProfileTree(int profiles, int protocols, int functions, const char* reboot = "Yes") {
    // Protocol nodes take these names in turn by q % 4, so protocol 31 is "NIC+RoCE" (31 % 4 = 3)
    // and its FunctionCount is 32.
    static constexpr const char* kNames[] = {"NIC", "FCoE", "iSCSI", "NIC+RoCE"};
    // The reboot text goes into the tree unchanged, which lets a test try another spelling.
    std::string t = "[kova Strandcore0/ProfileManagement]\nRebootRequired = " + std::string(reboot) +
                    "\naction:SetProfileId = ProfileId\n"
                    "action:SetPortProtocols = P0?, P1?, P2?, P3?, P4?, P5?\naction:SaveProfile =\n";
    // Nodes count from 0 and profile ids from 1: node Profile1 has ProfileId 2 and the description
    // "profile 2".
    for (int p = 0; p < profiles; ++p) {
        t += "[kova Strandcore0/ProfileManagement/Profile" + std::to_string(p) + "]\nProfileId = " +
             std::to_string(p + 1) + "\nProfileDescription = profile " + std::to_string(p + 1) + "\n";
        for (int q = 0; q < protocols; ++q)
            t += "[kova Strandcore0/ProfileManagement/Profile" + std::to_string(p) + "/Protocol" + std::to_string(q) +
                 "]\nProtocolName = " + kNames[q % 4] + "\nFunctionCount = " + std::to_string(q + 1) + "\n";
    }
    // Both profiles get the same Port0 with the same MaxRoCEPFCount of 2, so a difference between
    // the two in the record comes from the reader and not from the tree.
    for (const char* which : {"ActiveProfile", "ConfiguredProfile"}) {
        t += std::string("[kova Strandcore0/ProfileManagement/") + which + "]\nProfileId = 1\n" +
             "[kova Strandcore0/ProfileManagement/" + which + "/Port0]\nMaxRoCEPFCount = 2\n";
        // Function 0 carries a protocol name the reader knows; the others carry "Other", which it
        // does not, and which reads as protocol 0.
        for (int f = 0; f < functions; ++f)
            t += std::string("[kova Strandcore0/ProfileManagement/") + which + "/Port0/Function" + std::to_string(f) +
                 "]\nProtocol = " + (f == 0 ? "FCoE" : "Other") + "\n";
    }
    // The configured ports take up to four functions each.
    return t + "[kova Strandcore0/ProfileManagement/ConfiguredProfile/Port0]\nslots:Function = 4 Protocol\n" +
           "[kova Strandcore0/ProfileManagement/ConfiguredProfile/Port1]\nslots:Function = 4 Protocol\n";
}

// The tree is larger than the record in two places: 40 protocols against room for 32, and 20
// functions against room for 16. The surplus is dropped without an error, so the status is 0 and
// the counts in the record are the numbers kept, not the numbers in the tree.
TEST_F(KalConfigTest, ProfileTreeIsReadWithinTheRecordsBounds) {
    KovaTag controller = Controller(ProfileTree(2, 40, 20));
    auto info = std::make_unique<KalProfileInfo>();
    ASSERT_EQ(KAL_GetProfileInfo(controller, info.get()), 0);
    EXPECT_EQ(info->valid, 1);
    EXPECT_EQ(info->rebootRequired, 1);
    // The 4 is the number of Function slots that the configured Port0 declares, not the 20
    // functions the tree puts under that port.
    EXPECT_EQ(info->limits[0], 4);
    EXPECT_EQ(info->profileCount, 2);
    EXPECT_EQ(info->profiles[1].ProfileId, 2);
    EXPECT_STREQ(info->profiles[1].description, "profile 2");
    EXPECT_EQ(info->profiles[0].protocolCount, 32);
    EXPECT_EQ(info->profiles[0].protocols[0].protocol, KAL_PROTOCOL_NIC);
    EXPECT_EQ(info->profiles[0].protocols[1].protocol, KAL_PROTOCOL_FCOE);
    // The last protocol kept, to show that the entries up to the bound are filled and not merely
    // counted.
    EXPECT_EQ(info->profiles[0].protocols[31].protocol, KAL_PROTOCOL_NIC_ROCE);
    EXPECT_EQ(info->profiles[0].protocols[31].FunctionCount, 32);
    // The active profile has Port0 alone; Port1 exists just under the configured profile and must
    // not be counted here.
    EXPECT_EQ(info->active.portCount, 1);
    EXPECT_EQ(info->active.ports[0].functionCount, 16);
    EXPECT_EQ(info->active.ports[0].MaxRoCEPFCount, 2);
    EXPECT_EQ(info->active.ports[0].functions[0].protocol, KAL_PROTOCOL_FCOE);
    EXPECT_EQ(info->active.ports[0].functions[1].protocol, 0);
    EXPECT_EQ(info->configured.ports[0].MaxRoCEPFCount, 0);  // read for the active profile only

    // "yes" is not "Yes".
    controller = Controller(ProfileTree(1, 1, 1, "yes"));
    // A new record, because the old one holds rebootRequired = 1 from the first read.
    info = std::make_unique<KalProfileInfo>();
    ASSERT_EQ(KAL_GetProfileInfo(controller, info.get()), 0);
    EXPECT_EQ(info->rebootRequired, 0);
}

// 33 is one more than the record has room for. Unlike surplus protocols or functions, surplus
// profiles fail the whole read, and valid stays 0 to mark the record as unusable.
TEST_F(KalConfigTest, MoreThan32ProfilesAreRefusedBeforeAnyIsRead) {
    KovaTag controller = Controller(ProfileTree(33, 1, 1));
    auto info = std::make_unique<KalProfileInfo>();
    // Tracing starts after the client is up, so that lookups made while setting up do not enter
    // the count below.
    StartTrace();
    EXPECT_EQ(KAL_GetProfileInfo(controller, info.get()), KAL_STATUS_TOO_MANY_PROFILES);
    // The port limits are filled in before the profiles are counted, so they are present even on
    // this refusal; as the trace shows no get_property_val, they come from the library by another
    // call.
    EXPECT_EQ(info->limits[1], 4);
    EXPECT_EQ(info->valid, 0);
    EXPECT_EQ(CountOf(TraceLog(), "get_property_val"), 0u);
}

// One setting turns into a profile id and one comma-separated protocol list per port. The position
// in a list is the function's number, so an entry that is sent empty keeps its comma.
TEST_F(KalConfigTest, PortProtocolSlotsAndTheirRefusals) {
    KovaTag controller = Controller(ProfileTree(2, 3, 2));
    auto setting = std::make_unique<KalProfileSetting>();
    setting->ProfileId = 2;
    setting->portCount = 2;
    // The count decides how many entries of functions are used, so it has to be set together with
    // them.
    setting->ports[0].functionCount = 3;
    setting->ports[0].functions[0].protocol = KAL_PROTOCOL_NIC;
    setting->ports[0].functions[1].protocol = KAL_PROTOCOL_NIC_ROCE;
    setting->ports[0].functions[2].protocol = KAL_PROTOCOL_FCOE;
    setting->ports[1].functionCount = 1;
    setting->ports[1].functions[0].protocol = KAL_PROTOCOL_ISCSI;
    StartTrace();
    ASSERT_EQ(KAL_SetPortProtocols(controller, setting.get()), 0) << TraceLog();
    const std::string trace = TraceLog();
    // TracedSlot gathers the values sent at one parameter position over the traced actions, in
    // call order. Position 0 therefore holds "2" from SetProfileId and then the list of port 0.
    // NIC_ROCE is sent as an empty entry, which gives "NIC,,FCoE" and leaves FCoE in third place.
    EXPECT_EQ(TracedSlot(trace, 0), (std::vector<std::string>{"2", "NIC,,FCoE"}));  // profile id, then port 0
    // Position 1 exists in SetPortProtocols alone, so it holds one value, the list of port 1.
    EXPECT_EQ(TracedSlot(trace, 1), (std::vector<std::string>{"iSCSI"}));

    // What the six parameter slots cannot hold is refused before any library call.
    struct Case {
        // The counts lie just outside the ranges: 7 ports against six slots, -1 below zero, and 17
        // functions against the 16 a port record holds.
        const char* name;
        int ports;
        int functions;
    } refused[] = {{"seven ports", 7, 1}, {"negative port count", -1, 1}, {"17 functions", 1, 17}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        setting->portCount = c.ports;
        // Just the count is changed; the entries behind it stay as they were, because the refusal
        // has to come from the count before an entry is read.
        setting->ports[0].functionCount = c.functions;
        std::remove((dir_ + "/vnydbg.log").c_str());
        StartTrace();
        EXPECT_EQ(KAL_SetPortProtocols(controller, setting.get()), KAL_STATUS_BAD_ARGUMENT);
        // An empty log is the proof of the order: a check made after the first library call would
        // give the same status but leave a line here.
        EXPECT_EQ(TraceLog(), "");
    }
    EXPECT_EQ(KAL_SetPortProtocols(controller, nullptr), KAL_STATUS_BAD_ARGUMENT);
}

// -1 means no value and travels as the single byte 0xFF. 0 is an ordinary number for this layer:
// it is sent as the text "0", and the refusal comes from the library. Both calls therefore appear
// in the trace.
TEST_F(KalConfigTest, MaximumFunctionNumberSendsTheNoValueMarkerForNone) {
    KovaTag controller = Controller(
        "[kova Strandcore0/ProfileManagement/ConfiguredProfile]\naction:SetMaxFunctionNumber = Number?\n");
    StartTrace();
    EXPECT_EQ(KAL_SetMaxFunctionNumber(controller, -1), 0);
    EXPECT_EQ(KAL_SetMaxFunctionNumber(controller, 0), KAL_STATUS_LIBRARY);  // no port takes 0 functions
    EXPECT_EQ(TracedSlot(TraceLog(), 0), (std::vector<std::string>{"\xFF", "0"}));
}

// A failed reset answers the error code of the last failure if that is not 0, and the library's
// own status otherwise. With status 1 and code 77 the answer is 77; with status 1 and code 0 it is
// 1, since passing the 0 on would read as success. Status 14 has its own answer,
// KAL_STATUS_LAST_ERROR.
TEST_F(KalConfigTest, FactoryResetNeverReadsAsSuccessWhenItFailed) {
    KovaTag controller = Controller("[kova Strandcore0]\naction:ResetFactoryDefaults =\n");
    struct Case {
        const char* name;
        // A fault text names the action's path, then the status the call returns, then the last
        // error's code and its message; "none" in place of the code means that there is no code to
        // fetch.
        const char* fault;
        int want;
    } cases[] = {
        {"success", nullptr, 0},
        {"failure with a code", "Strandcore0/ResetFactoryDefaults 1 77 busy", 77},
        {"failure whose code reads 0", "Strandcore0/ResetFactoryDefaults 1 0 Success", 1},
        {"failure without a code", "Strandcore0/ResetFactoryDefaults 6 none", 6},
        {"library status 14", "Strandcore0/ResetFactoryDefaults 14 0", KAL_STATUS_LAST_ERROR},
    };
    // The success case has to stay first: no step in this loop takes an injected fault out again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault != nullptr) InjectKovaFault(dir_, c.fault);
        EXPECT_EQ(KAL_ResetFactoryDefaults(controller), c.want);
    }
}

// Empty, null and overlong texts are refused in this layer. After that the library's status is
// handed on as it is, 6 as 6, apart from 14, which becomes KAL_STATUS_LAST_ERROR.
TEST_F(KalConfigTest, FirmwareCommandLineChecksItsTextsAndPassesTheLibrarysStatus) {
    KovaTag controller = Controller("[kova Strandcore0]\naction:RetrieveFwCliData = A, B\n");
    StartTrace();
    EXPECT_EQ(KAL_Run_FwCli(controller, "first", ""), KAL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(KAL_Run_FwCli(controller, nullptr, "second"), KAL_STATUS_BAD_ARGUMENT);
    // 256 characters is a refused length. The temporary string lives until the end of the full
    // expression, so the pointer is valid throughout the call.
    EXPECT_EQ(KAL_Run_FwCli(controller, std::string(256, 'x').c_str(), "second"), KAL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(TraceLog(), "");
    EXPECT_EQ(KAL_Run_FwCli(controller, "first", "second"), 0);
    // The two texts change places on the way: the second argument is sent as the action's first
    // parameter and the first argument as its second.
    EXPECT_EQ(TracedSlot(TraceLog(), 0), (std::vector<std::string>{"second"}));
    EXPECT_EQ(TracedSlot(TraceLog(), 1), (std::vector<std::string>{"first"}));
    InjectKovaFault(dir_, "Strandcore0/RetrieveFwCliData 6");
    EXPECT_EQ(KAL_Run_FwCli(controller, "first", "second"), 6);
    InjectKovaFault(dir_, "Strandcore0/RetrieveFwCliData 14");
    EXPECT_EQ(KAL_Run_FwCli(controller, "first", "second"), KAL_STATUS_LAST_ERROR);
}

// ---- event log ----------------------------------------------------------------------------------------

TEST(KalTraceLevelMap, EveryCodeMapsBothWays) {
    // The index is the code and the entry is the level: code 3 stands for level 1, code 9 for
    // level 48, code 1 for level 255. A new code needs its entry here and the loop's bound raised.
    const int levels[] = {-1, 255, 0, 1, 4, 5, 8, 16, 32, 48, 64, 128};
    for (int code = 0; code < 12; ++code) {
        // 99 is neither a code nor a level in the table, so an output that was not written fails
        // the comparison.
        int level = 99;
        ASSERT_EQ(Dmp_MapToKal_TraceLevel(&level, code), 0) << code;
        EXPECT_EQ(level, levels[code]) << code;
        int back = 99;
        ASSERT_EQ(Dmp_MapFromKal_TraceLevel(&back, level), 0) << code;
        EXPECT_EQ(back, code);
    }
    int out = 0;
    // -1 is accepted as a code besides 0 to 11 and gives level -1, the same level as code 0. The
    // way back from level -1 leads to 0, so this one does not survive a round trip.
    EXPECT_EQ(Dmp_MapToKal_TraceLevel(&out, -1), 0);
    EXPECT_EQ(out, -1);
    // 12 is one past the last code; 255 is a level, which shows that the two number ranges are not
    // interchangeable.
    for (int bad : {12, -2, 255}) EXPECT_EQ(Dmp_MapToKal_TraceLevel(&out, bad), 1) << bad;
    // 2 and 3 are the reverse case: both are codes, but neither is a level.
    for (int bad : {2, 3, 256, -2}) EXPECT_EQ(Dmp_MapFromKal_TraceLevel(&out, bad), 1) << bad;
}

// Modes are counted by their commas, not by their names. "uart ram" has no comma and counts as 1,
// and the empty parts in a run of commas count too. The result stops at 4, so a caller can use it
// to index the modes of a record.
TEST(KalExtFatModes, ModeCountStaysWithinTheRecord) {
    struct Case {
        const char* modes;
        int count;
    } cases[] = {{"", 0}, {"UART", 1}, {"UART,RAM", 2}, {"uart ram", 1}, {"A,B,C,D", 4},
                 {",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,", 4}};
    for (const Case& c : cases) EXPECT_EQ(KAL_ExtFatModeCount(c.modes), c.count) << '"' << c.modes << '"';
}

// Builds a module record whose modes share the same masks. The loop does not check a bound, so a
// caller passes no more names than the record has modes.
DmpConfigDataModule Module(const char* name, std::initializer_list<const char*> modes, int32_t functionMask = 1,
                           int32_t portMask = 1) {
    // Zeroing matters: the modes after the last given one keep an empty name, and an empty name is
    // what ends the list for the conversion.
    DmpConfigDataModule m{};
    std::snprintf(m.name, sizeof m.name, "%s", name);
    int i = 0;
    for (const char* mode : modes) {
        std::snprintf(m.modes[i].name, sizeof m.modes[i].name, "%s", mode);
        m.modes[i].PCIFunctionMask = functionMask;
        m.modes[i].PortMask = portMask;
        // Code 3 in the trace-level map, which converts to level 1.
        m.modes[i].TraceLevel = 3;
        ++i;
    }
    return m;
}

// Kind 2 allows function masks of 4 bits (up to 15) and kind 1 masks of 8 bits (up to 255), while
// the port mask has 4 bits. The first mode must be a known name, in either case; an unknown later
// one just ends the checks, so the module stays valid and what follows it is not looked at.
TEST(KalExtFatValidation, ModuleRecordsAreCheckedByKind) {
    struct Case {
        const char* name;
        DmpConfigDataModule module;
        int kind;
        bool valid;
    } cases[] = {
        {"lower-case first mode", Module("FCoE", {"nvram"}), 0, true},
        {"no module name", Module("", {"UART"}), 0, false},
        {"unknown first mode", Module("FCoE", {"SERIAL"}), 0, false},
        {"unknown second mode ends the checks", Module("FCoE", {"UART", "SERIAL", "x"}, 1, 1), 0, true},
        {"function mask 15 on kind 2", Module("FCoE", {"RAM"}, 15), 2, true},
        {"function mask 16 on kind 2", Module("FCoE", {"RAM"}, 16), 2, false},
        {"function mask 255 on kind 1", Module("FCoE", {"RAM"}, 255), 1, true},
        {"function mask 256 on kind 1", Module("FCoE", {"RAM"}, 256), 1, false},
        {"function mask -1 leaves it", Module("FCoE", {"RAM"}, -1), 1, true},
        {"function mask -2", Module("FCoE", {"RAM"}, -2), 1, false},
        {"port mask 16", Module("FCoE", {"TFTP"}, 1, 16), 1, false},
    };
    // The reference is not const because validation writes into the module it checks, as the last
    // lines of this test show.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither 0 nor 1, so the flag has to be written on refusal as well as on success.
        uint8_t valid = 7;
        EXPECT_EQ(ValidateConfigDataModule(0, &c.module, &valid, c.kind), c.valid ? 0 : KAL_STATUS_NO_ENTRY);
        EXPECT_EQ(valid, c.valid ? 1 : 0);
    }
    // The first mode's name is rewritten in upper case in the caller's record; a caller that needs
    // its own spelling has to keep a copy.
    DmpConfigDataModule m = Module("FCoE", {"nvram"});
    uint8_t valid = 0;
    ValidateConfigDataModule(0, &m, &valid, 0);
    EXPECT_STREQ(m.modes[0].name, "NVRAM");
}

TEST(KalExtFatConversion, ToTheLibraryStopsAtTheFirstEmptyMode) {
    // The zeroed output tells marked modes from untouched ones below: the first empty mode gets -1
    // in its masks and level, and the mode after it still shows 0.
    KalExtFatModule out{};
    DmpConfigDataModule in = Module("NIC", {"UART"});
    ASSERT_EQ(Dmp_CopyToKal_ConfigDataModule(&out, &in), 0);
    EXPECT_STREQ(out.name, "NIC");
    EXPECT_EQ(out.modes[0].TraceLevel, 1);  // code 3
    EXPECT_EQ(out.modes[1].PCIFunctionMask, -1);
    EXPECT_EQ(out.modes[1].PortMask, -1);
    EXPECT_EQ(out.modes[1].TraceLevel, -1);
    EXPECT_EQ(out.modes[2].TraceLevel, 0);

    // A module whose very first mode is empty has nothing to send and is refused.
    DmpConfigDataModule none = Module("NIC", {});
    EXPECT_EQ(Dmp_CopyToKal_ConfigDataModule(&out, &none), KAL_STATUS_NO_ENTRY);
    // 12 is not a trace-level code, and the 1 of the failed mapping becomes the answer of the
    // whole conversion.
    in.modes[0].TraceLevel = 12;
    EXPECT_EQ(Dmp_CopyToKal_ConfigDataModule(&out, &in), 1);

    // From the library: the function mask is cut by kind; an unmapped level fails the module.
    KalExtFatModule lib{};
    std::snprintf(lib.name, sizeof lib.name, "%s", "a module name of thirty-five chars.");
    // Eight bits are set, but kind 2 keeps the low four: 0xff becomes 0xf.
    lib.modes[0].PCIFunctionMask = 0xff;
    lib.modes[0].TraceLevel = 255;
    // The other modes need a level that maps to code 0. Left at zero they would be read as level
    // 0, which is code 2.
    for (int i = 1; i < 4; ++i) lib.modes[i].TraceLevel = -1;
    DmpConfigDataModule util{};
    ASSERT_EQ(Dmp_CopyFromKal_ConfigDataModule(2, &util, &lib), 0);
    EXPECT_EQ(util.modes[0].PCIFunctionMask, 0xf);
    EXPECT_EQ(util.modes[0].TraceLevel, 1);
    EXPECT_EQ(util.modes[1].TraceLevel, 0);
    EXPECT_EQ(std::string(util.name), std::string(lib.name, 31));  // cut, and terminated
    // 3 is a code but not a level. This mode has no name, yet its level is converted too, so one
    // bad entry is enough to fail the module.
    lib.modes[2].TraceLevel = 3;
    EXPECT_EQ(Dmp_CopyFromKal_ConfigDataModule(1, &util, &lib), 1);
}

// The count and the bits come from the same text by different rules. The count goes by commas and
// stops at 4; the bits go by the names found, in either case. So "uart ram" counts 1 but gives
// both bits (3), and NVRAM and TFTP raise the count without adding a bit.
TEST_F(KalConfigTest, SupportedModesGiveTheModeBits) {
    struct Case {
        const char* modes;
        int count;
        uint32_t bits;
    } cases[] = {{"UART,RAM", 2, 3}, {"\"uart ram\"", 1, 3}, {"\"\"", 0, 0}, {"RAM,NVRAM,TFTP,UART,X,Y", 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes);
        std::string text = std::string("[kova Strandcore0/ExtFATData]\nMaxLogEntries = 1\nLogEntrySize = 2\n") +
                           "MaxLoggingFunctions = 3\nMaxLoggingPorts = 4\nLoggingType = ring\nSupportedModes = " +
                           c.modes + "\n[kova Strandcore0/ExtFATData/ExtFATModule0]\nModuleString = NIC\n";
        // Four mode nodes exist in each round, so the number read depends on the count from
        // SupportedModes and not on the tree.
        for (int m = 0; m < 4; ++m)
            text += "[kova Strandcore0/ExtFATData/ExtFATModule0/ExtFATMode" + std::to_string(m) +
                    "]\nMode = UART\nTraceLevel = 4\nPortMask = 0x13\nPCIFunctionMask = 0x1ff\n";
        KovaTag controller = Controller(text);
        auto data = std::make_unique<DmpEventLogConfigData>();
        ASSERT_EQ(GetQbEventLogConfigDataAll(controller, data.get(), 0), 0);
        EXPECT_EQ(data->modeCount, c.count);
        EXPECT_EQ(data->supportedModes, c.bits);
        EXPECT_EQ(data->moduleCount, 1);
        EXPECT_STREQ(data->LoggingType, "ring");
        // With a count of 0 no mode is read, and c.count - 1 would be index -1.
        if (c.count > 0) {
            // 0x13 is 10011 in binary; the low four bits are 0011, which is 3. In the same way
            // 0x1ff is cut to eight bits, 0xff.
            EXPECT_EQ(data->modules[0].modes[c.count - 1].PortMask, 3);  // low 4 bits
            EXPECT_EQ(data->modules[0].modes[c.count - 1].PCIFunctionMask, 0xff);
            // Level 4 happens to have code 4, so this value alone does not show in which of the
            // two forms the record holds it.
            EXPECT_EQ(data->modules[0].modes[c.count - 1].TraceLevel, 4);
        }
    }
    EXPECT_EQ(GetQbEventLogConfigDataAll(Path({"Strandcore0"}), nullptr, 0), KAL_STATUS_BAD_ARGUMENT);
}

// One entry point serves both switches: code 1 runs the disable action with four Yes/No flags, and
// other codes run the enable action with the level in front of the flags. An unknown code, or four
// flags that are all 0, is refused without an action.
TEST_F(KalConfigTest, LoggingSwitchesAndLevelCodes) {
    KovaTag controller = Controller(
        "[kova Strandcore0/ExtFATData]\naction:EnableLoggingOnAllModules = L, A, B, C, D\n"
        "action:DisableLoggingOnAllModules = A, B, C, D\n");
    StartTrace();
    EXPECT_EQ(SetQbEventLogTraceLevel(controller, 1, 1, 0, 0, 1), 0);   // code 1 disables
    EXPECT_EQ(SetQbEventLogTraceLevel(controller, 9, 0, 1, 0, 0), 0);   // level 48
    EXPECT_EQ(SetQbEventLogTraceLevel(controller, 12, 1, 0, 0, 0), 1);  // no such code
    EXPECT_EQ(SetQbEventLogTraceLevel(controller, 3, 0, 0, 0, 0), KAL_STATUS_NO_ENTRY);
    const std::string trace = TraceLog();
    // Position 0 shows the shift: for disable it is the first flag ("Yes"), for enable the level
    // (48). Two values, not four, because the last two calls sent nothing.
    EXPECT_EQ(TracedSlot(trace, 0), (std::vector<std::string>{"Yes", "48"}));
    // Position 3 is the fourth flag of disable (1, so "Yes") but the third flag of enable (0, so
    // "No").
    EXPECT_EQ(TracedSlot(trace, 3), (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(TracedSlot(trace, 4), (std::vector<std::string>{"No"}));

    // A failed enable answers its own failure, though the last status could be fetched.
    InjectKovaFault(dir_, "Strandcore0/ExtFATData/EnableLoggingOnAllModules 1 33 no");
    // The injected code 33 does not reach the caller, unlike in the factory reset, which answers
    // with the fetched code.
    EXPECT_EQ(KAL_EnableLoggingOnAllModules(controller, 4, 1, 1, 1, 1), KAL_STATUS_LIBRARY);
    EXPECT_EQ(KAL_SetDefaultLoggingConfig(controller), KAL_STATUS_LIBRARY);  // no such action
}

// ---- channels ---------------------------------------------------------------------------------------------

std::string Channels(int count) {
    // With a count of 0 the management node and its action still exist; just the channels are
    // absent.
    std::string t =
        "[kova Strandcore0/ChannelManagement]\nSupportedMCTypes = N/A,Tamsel\n"
        "action:ConfigureChannelManagement = State, Type?\n";
    // Values follow from the channel number: channel 3 has LPVID 5 and a MAC address ending in 13.
    // Those digits are read as hexadecimal, so the last byte is 0x13. Channel 1 is the one whose
    // link state is "Disabled".
    for (int c = 0; c < count; ++c)
        t += "[kova Strandcore0/ChannelManagement/Channel" + std::to_string(c) + "]\nLPVID = " + std::to_string(c + 2) +
             "\nOuterVLANID = 0\nMinBandwidth = 0\nMaxBandwidth = 100\nFunctionNumber = 0x" + std::to_string(c) +
             "\nType = NIC\nvNICName = v" + std::to_string(c) + "\nLogicalLinkState = " +
             (c == 1 ? "Disabled" : "Up") + "\nMACAddress = 00-90-fa-00-00-" + std::to_string(10 + c) +
             "\naction:ConfigureQoS = Min, Max\n";
    return t;
}

// 20 channels fill 16 records and the other four are dropped with status 0; a controller without
// channels answers 1.
TEST_F(KalConfigTest, PortChannelsFillAtMost16Records) {
    struct Case {
        int channels;
        int status;
    } cases[] = {{20, 0}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        KovaTag controller = Controller(Channels(c.channels));
        // One record beyond the array the layer fills: it must stay untouched.
        auto records = std::make_unique<KalChannelMgmtChannelInfo[]>(KAL_MAX_PORT_CHANNELS + 1);
        // Filled with a byte pattern, so a write past the sixteenth record changes the 0x5A5A5A5A
        // that LPVID shows here.
        std::memset(&records[KAL_MAX_PORT_CHANNELS], 0x5A, sizeof records[0]);
        EXPECT_EQ(KAL_GetChannelMgmtPortInfo(controller, records.get()), c.status);
        EXPECT_EQ(records[KAL_MAX_PORT_CHANNELS].LPVID, 0x5A5A5A5A);
        if (c.channels == 0) continue;
        // The last record filled: 15 + 2 = 17.
        EXPECT_EQ(records[15].LPVID, 17);
        EXPECT_STREQ(records[15].vNICName, "v15");
        // "Up" reads as 2 and "Disabled" as 0.
        EXPECT_EQ(records[0].LogicalLinkState, 2);
        EXPECT_EQ(records[1].LogicalLinkState, 0);
        EXPECT_EQ(records[3].MACAddress[5], 0x13);
    }
}

// The mode is a text that must match a known spelling, and the link state has its own accepted
// values: 2, which the reader gives for "Up", is refused by the setter.
TEST_F(KalConfigTest, ModeSwitchAndLinkStateRefuseOutsideValuesBeforeTheLibrary) {
    KovaTag controller = Controller(Channels(1));
    KovaTag channel = Path({"Strandcore0", "ChannelManagement", "Channel0"});
    // Started after the path lookups, since the log is expected to be empty after the two
    // refusals.
    StartTrace();
    KalChannelMgmtCnaInfo info{};
    // Lower case is refused here, while "NPAR" in the next test gets as far as the library.
    std::snprintf(info.configured, sizeof info.configured, "%s", "npar");
    EXPECT_EQ(KAL_SetChannelMgmtCnaInfo(controller, &info), KAL_STATUS_NO_ENTRY);
    EXPECT_EQ(KAL_SetChannelMgmtLogicalLinkState(channel, 2), KAL_STATUS_NO_ENTRY);
    EXPECT_EQ(TraceLog(), "");

    std::snprintf(info.configured, sizeof info.configured, "%s", "N/A");
    EXPECT_EQ(KAL_SetChannelMgmtCnaInfo(controller, &info), 0);
    std::snprintf(info.configured, sizeof info.configured, "%s", "Tamsel");
    EXPECT_EQ(KAL_SetChannelMgmtCnaInfo(controller, &info), 0);
    const std::string trace = TraceLog();
    // The state is derived from the mode: "N/A" sends "Disabled" with the no-value marker as its
    // type, and another mode sends "Enabled" with the mode's name as the type.
    EXPECT_EQ(TracedSlot(trace, 0), (std::vector<std::string>{"Disabled", "Enabled"}));
    EXPECT_EQ(TracedSlot(trace, 1), (std::vector<std::string>{"\xFF", "Tamsel"}));
}

// Both setters answer KAL_STATUS_LIBRARY and log the library's error text under the same label, so
// that label in a log does not tell which of the two failed.
TEST_F(KalConfigTest, FailedBandwidthChangeIsLoggedUnderTheModeSwitchsLabel) {
    KovaTag controller = Controller(Channels(1));
    KovaTag channel = Path({"Strandcore0", "ChannelManagement", "Channel0"});
    // Leaves an empty log without switching tracing on, so what is compared at the end is the
    // failure texts alone.
    std::ofstream(dir_ + "/vnydbg.log").close();
    InjectKovaFault(dir_, "Strandcore0/ChannelManagement/Channel0/ConfigureQoS 7 7 bandwidth out of range");
    EXPECT_EQ(KAL_SetChannelMgmtBandwidth(channel, 50, 10), KAL_STATUS_LIBRARY);
    InjectKovaFault(dir_, "Strandcore0/ChannelManagement/ConfigureChannelManagement 1 9 no type");
    KalChannelMgmtCnaInfo info{};
    std::snprintf(info.configured, sizeof info.configured, "%s", "NPAR");
    EXPECT_EQ(KAL_SetChannelMgmtCnaInfo(controller, &info), KAL_STATUS_LIBRARY);
    // An entry is the label, a line break and the message from the fault; the status and the code
    // are not part of it.
    EXPECT_EQ(TraceLog(),
              "KAL_SetChannelMgmtCnaInfo: \nbandwidth out of range\nKAL_SetChannelMgmtCnaInfo: \nno type\n");
}

}  // namespace
