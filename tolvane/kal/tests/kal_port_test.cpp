// Path access, port speed, SR-IOV virtual functions, boot targets and the property setters over the
// libkova stand-in (sim/kova/tests/kal_port_fixture.srv): each operation's effect read back by name
// (by another process where it matters), and each status mapping shown by a failure injected into
// the stand-in.
#include "KalPath.h"
#include "KalPortBoot.h"
#include "KalSetters.h"
#include "kal_demo_fixture.h"
#include "kal_fixture.h"

#include <memory>
#include "kal_test_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kPort0 = "Strandcore0/PortDiscoveryAndConfiguration0";
// Both paths are written without a leading separator, as fault rules name them. The path calls of
// KAL refuse that form.
constexpr const char* kTarget = "Strandcore0/iSCSIPhysicalHBA0/Target0";

class KalPortTest : public KalTest {
protected:
    // Replaces the stand-in's faults with one rule.
    void Fault(const std::string& rule) { std::ofstream(dir_ + "/kova/faults", std::ios::trunc) << rule << "\n"; }
    void SetUp() override {
        // The base class comes first because dir_ is its member. The directory has to exist before
        // Fault() is used: a file stream does not create directories, and the rule would be lost
        // without an error.
        KalTest::SetUp();
        std::filesystem::create_directories(dir_ + "/kova");
    }
    // These lookups are static so that lambdas which capture nothing, such as the ones run in
    // another process, can call them.
    static KovaTag Port() { return Path({"Strandcore0", "PortDiscoveryAndConfiguration0"}); }
    static KovaTag Nic() { return Path({"Strandcore0", "NICPhysicalHBA0"}); }
    static KovaTag Iscsi() { return Path({"Strandcore0", "iSCSIPhysicalHBA0"}); }
    static KovaTag Target() { return Path({"Strandcore0", "iSCSIPhysicalHBA0", "Target0"}); }
    // A property read back by a process of its own.
    static std::string ReadElsewhere(std::initializer_list<const char*> groups, const char* name) {
        // The names are copied into strings that the lambda then owns, since an initializer list
        // only refers to its elements.
        std::vector<std::string> path(groups.begin(), groups.end());
        return InAnotherProcess([path, name] {
            KovaTag t = 0;
            // Walks down from the root, tag 0, with each tag found becoming the parent of the next
            // lookup. A missing group ends the walk with a text naming it, so the caller's
            // comparison fails with the reason in view.
            for (const std::string& g : path)
                if (KAL_get_node_tag(t, g.c_str(), &t, KOVA_NODE_GROUP) != 0) return std::string("no group ") + g;
            return Value(t, name);
        });
    }
};

// ---- path access ------------------------------------------------------------------------------

TEST_F(KalPortTest, PathsThatAreNoneAreRefusedBeforeAnyLookup) {
    // The trace starts before the loop because the last check counts lookups: a malformed path
    // must be refused from its text alone.
    StartTrace();
    // A path needs a leading separator and at least one name. "ab" and "Strandcore0/FFVName" lack
    // the first, the runs of slashes lack the second, and the empty text lacks both.
    for (const char* path : {"/", "ab", "//", "///", "Strandcore0/FFVName", ""}) {
        // The function takes a writable pointer, so each path is copied and the literal itself is
        // never handed over.
        std::string text = path;
        // Both outputs start at 5 to show that a refusal sets them to 0 and does not leave them
        // alone.
        KovaTag tag = 5;
        KovaTag parent = 5;
        EXPECT_EQ(_GetKovaTagFromPath(text.data(), &tag, &parent), KAL_STATUS_BAD_ARGUMENT) << '"' << path << '"';
        EXPECT_EQ(tag, 0);
        EXPECT_EQ(parent, 0);
    }
    EXPECT_EQ(CountOf(TraceLog(), "get_node_tag"), 0u);
}

TEST_F(KalPortTest, PathsResolveWithDoubledAndMixedSeparators) {
    const KovaTag controller = Path({"Strandcore0"});
    KovaTag ffv = 0;
    ASSERT_EQ(KAL_get_node_tag(controller, "FFVName", &ffv, KOVA_NODE_PROPERTY), 0);
    // Slash and backslash count the same, a run of them counts as one, and one at the end is
    // ignored. All three spellings must give the tag found by name above.
    for (const char* path : {"/Strandcore0/FFVName", "\\Strandcore0\\FFVName", "//Strandcore0\\/FFVName/"}) {
        std::string text = path;
        KovaTag tag = 0;
        KovaTag parent = 0;
        ASSERT_EQ(_GetKovaTagFromPath(text.data(), &tag, &parent), 0) << path;
        EXPECT_EQ(tag, ffv) << path;
        EXPECT_EQ(parent, controller) << path;
    }
    std::string one = "/Strandcore0";
    KovaTag tag = 0;
    // Starts at -1 so that the 0 is seen to be written. A path of one name has the root as its
    // parent.
    KovaTag parent = -1;
    ASSERT_EQ(_GetKovaTagFromPath(one.data(), &tag, &parent), 0);
    EXPECT_EQ(tag, controller);
    EXPECT_EQ(parent, 0);
    std::string missing = "/Strandcore0/NoSuchGroup/FFVName";
    // The name that is missing stands in the middle of the path. The walk stops there and the
    // stale 9 is cleared.
    tag = 9;
    EXPECT_EQ(_GetKovaTagFromPath(missing.data(), &tag, &parent), KAL_STATUS_NO_NODE);
    EXPECT_EQ(tag, 0);
}

TEST_F(KalPortTest, ValueByPathFitsWithItsTerminatorOrIsReported) {
    // The length column is what comes back. When the room is too small it is the value's length
    // without the terminator, so a caller has to add one before trying again: 10 reported, 11
    // needed.
    struct Case {
        uint32_t capacity;
        int status;
        uint32_t length;
        const char* value;
    } cases[] = {{8, KAL_STATUS_BUFFER_SMALL, 10, ""},
                 // Exactly the value's length leaves no room for the terminator: reported, not cut.
                 {10, KAL_STATUS_BUFFER_SMALL, 10, ""},
                 {11, 0, 11, "0123456789"}};
    for (const Case& c : cases) {
        char buf[16] = {};
        uint32_t length = c.capacity;
        int code = -1;
        EXPECT_EQ(KAL_GetPropValFromPath("/Strandcore0/Ten", buf, &length, &code), c.status) << c.capacity;
        EXPECT_EQ(length, c.length) << c.capacity;
        EXPECT_STREQ(buf, c.value) << c.capacity;
        // The library's code is 0 in the refused cases too. A small buffer is found by KAL itself
        // and is not a library failure.
        EXPECT_EQ(code, 0);
    }
    char buf[8];
    // No room at all is a bad argument and not a small buffer, so it cannot be used to ask for the
    // length.
    uint32_t zero = 0;
    int code = 0;
    EXPECT_EQ(KAL_GetPropValFromPath("/Strandcore0/Ten", buf, &zero, &code), KAL_STATUS_BAD_ARGUMENT);
    // A path whose last name does not exist has a status of its own, different from a library
    // failure.
    uint32_t room = sizeof buf;
    EXPECT_EQ(KAL_GetPropValFromPath("/Strandcore0/Nothing", buf, &room, &code), KAL_STATUS_NO_NODE);
}

TEST_F(KalPortTest, PropertySetByPathIsReadByNameInAnotherProcess) {
    int code = -1;
    const char* value = "ZQE-7102B";
    ASSERT_EQ(KAL_SetPropValFromPath("/Strandcore0/FFVName", value, static_cast<int>(std::strlen(value)), &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadElsewhere({"Strandcore0"}, "FFVName"), "ZQE-7102B");

    // A refused write carries the library's own code.
    EXPECT_EQ(KAL_SetPropValFromPath("/Strandcore0/ReadOnlyName", "x", 1, &code), KAL_STATUS_LIBRARY);
    // Two results come back: the status says only that the library refused, and the code says why.
    EXPECT_EQ(code, KOVA_STATUS_READ_ONLY);
    // The rule names the property itself, so it also fails plain reads. The library's code 177
    // must arrive unchanged.
    Fault(std::string("Strandcore0/FFVName 1 177 The name is locked"));
    char buf[64];
    uint32_t length = sizeof buf;
    EXPECT_EQ(KAL_GetPropValFromPath("/Strandcore0/FFVName", buf, &length, &code), KAL_STATUS_LIBRARY);
    EXPECT_EQ(code, 177);
    // The rule is still in place, yet the result is a bad argument: the empty length is refused
    // ahead of the library's answer.
    EXPECT_EQ(KAL_SetPropValFromPath("/Strandcore0/FFVName", "x", 0, &code), KAL_STATUS_BAD_ARGUMENT);
}

TEST_F(KalPortTest, TraceOfAWriteShowsExactlyTheBytesSent) {
    StartTrace();
    int code = -1;
    // A value that carries no terminator: only its length says where it ends.
    const std::string text = "ZQE-7102C";
    // Exactly 9 bytes are allocated, so there is nothing after the text that could end it by
    // chance.
    auto unterminated = std::make_unique<char[]>(text.size());
    std::memcpy(unterminated.get(), text.data(), text.size());
    ASSERT_EQ(KAL_SetPropValFromPath("/Strandcore0/FFVName", unterminated.get(), static_cast<int>(text.size()), &code), 0);
    // A length shorter than the text: the bytes past it were never sent.
    ASSERT_EQ(KAL_SetPropValFromPath("/Strandcore0/FFVName", "ZQE-7102D", 3, &code), 0);
    const std::string trace = TraceLog();
    // The trace prints the value by its length. The second write passes 3 and shows "ZQE" only, so
    // the full text "ZQE-7102D" must not appear anywhere.
    EXPECT_NE(trace.find(", val=ZQE-7102C, len=9:  OK\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(", val=ZQE, len=3:  OK\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("ZQE-7102D"), std::string::npos) << trace;
}

TEST_F(KalPortTest, ActionByPathMatchesParameterNamesIgnoringCase) {
    StartTrace();
    // The parameters are arrays because the call takes writable text. The name in capitals still
    // finds FFVName, and the second name, which the action does not have, is skipped without an
    // error.
    char p0[] = "FFVNAME=ZQE-9000";
    char p1[] = "Unknown=ignored";
    char* params[] = {p0, p1};
    int status = -1;
    ASSERT_EQ(KAL_DoActionFromPath("/Strandcore0/SetNames", 2, params, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadElsewhere({"Strandcore0"}, "FFVName"), "ZQE-9000");
    // The optional parameters not given reach the library with the no-value marker.
    EXPECT_EQ(TracedSlot(TraceLog(), 1), std::vector<std::string>{"\xff"});
}

TEST_F(KalPortTest, ActionByPathRefusesMalformedOrMissingParameters) {
    // Each case breaks one rule. An equals sign, a name and a value are all required, so
    // "FFVName=" cannot be used to clear a name. The number of texts is limited as well, although
    // a single unknown name alone is ignored.
    struct Case {
        const char* name;
        std::vector<std::string> texts;
    } cases[] = {
        {"no equals sign", {"FFVName"}},
        {"no name", {"=x"}},
        {"no value", {"FFVName="}},
        {"required one missing", {"Alias=a"}},
        {"more than the action has", {"FFVName=a", "Alias=b", "Extra=c", "More=d"}},
        {"more than any action has", {"a=1", "b=2", "c=3", "d=4", "e=5", "f=6", "g=7"}},
    };
    StartTrace();
    for (Case& c : cases) {
        std::vector<char*> params;
        // The loop variables are references to non-const, since the parameters are passed as
        // writable text.
        for (std::string& t : c.texts) params.push_back(t.data());
        int status = -1;
        EXPECT_EQ(KAL_DoActionFromPath("/Strandcore0/SetNames", static_cast<int>(params.size()), params.data(), &status),
                  KAL_STATUS_BAD_ARGUMENT)
            << c.name;
        // The action's status is set to 0 even though no action ran. Only the return value tells a
        // refusal from a success.
        EXPECT_EQ(status, 0) << c.name;
    }
    EXPECT_EQ(CountOf(TraceLog(), "do_action"), 0u);
    int status = -1;
    // With no parameters the array may be null.
    EXPECT_EQ(KAL_DoActionFromPath("/Strandcore0/NoAction", 0, nullptr, &status), KAL_STATUS_NO_NODE);
}

TEST_F(KalPortTest, FailedActionByPathKeepsTheLibrarysStatus) {
    char p0[] = "FFVName=x";
    char* params[] = {p0};
    // The return value is the same for both failures. The difference is in the status: 13 is
    // handed on as it is, while 14 appears as the last-error status.
    struct Case {
        const char* rule;
        int status;
    } cases[] = {{"Strandcore0/SetNames 13 13", 13}, {"Strandcore0/SetNames 14 14", KAL_STATUS_LAST_ERROR}};
    for (const Case& c : cases) {
        Fault(c.rule);
        // Written afresh for each round, because the call gets the text through a writable pointer
        // and may have changed it.
        std::snprintf(p0, sizeof p0, "%s", "FFVName=x");
        int status = 0;
        EXPECT_EQ(KAL_DoActionFromPath("/Strandcore0/SetNames", 1, params, &status), KAL_STATUS_LIBRARY) << c.rule;
        EXPECT_EQ(status, c.status) << c.rule;
    }
}

// ---- port speed -------------------------------------------------------------------------------

TEST_F(KalPortTest, PortSpeedIsSetAndReadInAnotherProcess) {
    // Reads the starting values first, since the later checks mean something only if the settings
    // really move away from 10 Gbps, automatic and 3.
    KalPortSpeedSettings s{};
    ASSERT_EQ(KAL_GetPhyPortSpeedSettings(Port(), &s), 0);
    EXPECT_STREQ(s.ANSpeedsSupported, "1 Gbps, 10 Gbps");
    EXPECT_STREQ(s.ConfiguredSpeed, "10 Gbps");
    EXPECT_EQ(s.speedMode, KAL_SPEED_MODE_AUTO);
    EXPECT_EQ(s.DACCableLength, 3);

    ASSERT_EQ(KAL_SetPhyPortSpeedSettings(Port(), "1 Gbps", KAL_SPEED_MODE_FORCE, 5), 0);
    // No speed and no cable length leave those as they are.
    ASSERT_EQ(KAL_SetPhyPortSpeedSettings(Port(), "", KAL_SPEED_MODE_FORCE, -1), 0);
    // The result below reads as status 0, "1 Gbps", mode 3 and cable length 5. The speed and the 5
    // come from the first call, as the second one gave neither.
    std::string seen = InAnotherProcess([] {
        KalPortSpeedSettings s{};
        int rc = KAL_GetPhyPortSpeedSettings(Port(), &s);
        return std::to_string(rc) + " " + s.ConfiguredSpeed + " " + std::to_string(s.speedMode) + " " +
               std::to_string(s.DACCableLength);
    });
    EXPECT_EQ(seen, "0 1 Gbps 3 5");

    // A port without speed settings gets its own status, so a caller can tell it from a failed
    // read.
    KalPortSpeedSettings none{};
    EXPECT_EQ(KAL_GetPhyPortSpeedSettings(Path({"Strandcore0", "PortDiscoveryAndConfiguration1"}), &none),
              KAL_STATUS_SPEED_NOT_AVAILABLE);
}

TEST_F(KalPortTest, SpeedModeOutsideTheThreeRunsNoAction) {
    // The values 0 and 4 lie just outside the range on either side.
    StartTrace();
    EXPECT_EQ(KAL_SetPhyPortSpeedSettings(Port(), "1 Gbps", 0, 1), KAL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(KAL_SetPhyPortSpeedSettings(Port(), "1 Gbps", 4, 1), KAL_STATUS_BAD_ARGUMENT);
    const std::string log = TraceLog();
    // The action is looked up in both calls before the mode is checked, but it is not run.
    EXPECT_EQ(CountOf(log, "name=SetPortSpeed"), 2u);
    EXPECT_EQ(CountOf(log, "do_action"), 0u);
}

TEST_F(KalPortTest, RefusedSpeedChangesMapTheBackendCode) {
    // The first number of an outcome is the action's status, the second the backend's code, and
    // only the code decides the result here. Codes 6, 7 and 223 share 432, and 226 and 229 share
    // 248. Code 240 counts as success although the action reported a failure. A code without an
    // entry, such as 999, becomes the general library failure.
    struct Case {
        const char* outcome;
        int result;
    } cases[] = {
        {"1 6", 432},   {"1 7", 432},   {"1 223", 432}, {"1 222", 433}, {"1 224", 431}, {"1 225", 430},
        {"1 226", 248}, {"1 229", 248}, {"1 240", 0},   {"1 260", 434}, {"1 999", KAL_STATUS_LIBRARY},
    };
    for (const Case& c : cases) {
        // Each call replaces the rule before it, so one outcome is in force at a time.
        Fault(std::string(kPort0) + "/SetPortSpeed " + c.outcome);
        EXPECT_EQ(KAL_SetPhyPortSpeedSettings(Port(), "10 Gbps", KAL_SPEED_MODE_AUTO, 1), c.result) << c.outcome;
    }
    // The stand-in's own refusals: a speed the port does not offer, a cable length out of range.
    Fault("");
    EXPECT_EQ(KAL_SetPhyPortSpeedSettings(Port(), "40 Gbps", KAL_SPEED_MODE_FORCE, 1), 432);
    EXPECT_EQ(KAL_SetPhyPortSpeedSettings(Port(), "1 Gbps", KAL_SPEED_MODE_FORCE, 11), 432);
}

// ---- SR-IOV virtual functions ---------------------------------------------------------------------

TEST_F(KalPortTest, VirtualFunctionsAreListedByMac) {
    auto list = std::make_unique<KalVfMacList>();
    // The capacity is exactly the number of functions described, which must be enough.
    list->count = 3;
    ASSERT_EQ(KAL_EnumNIC_SRIOV_VFs(Nic(), list.get()), 0);
    ASSERT_EQ(list->count, 3u);
    // The last bytes are 00, 01 and 04. The functions are not numbered without gaps, so a place in
    // the list says nothing about a function's number.
    const uint8_t want[3][6] = {{0x00, 0x90, 0xfa, 0x5a, 0x01, 0x00},
                                {0x00, 0x90, 0xfa, 0x5a, 0x01, 0x01},
                                {0x00, 0x90, 0xfa, 0x5a, 0x01, 0x04}};
    EXPECT_EQ(std::memcmp(list->MACAddress, want, sizeof want), 0);

    // One too few. The call fails, but the count becomes 3, the capacity needed for another try.
    list->count = 2;
    EXPECT_EQ(KAL_EnumNIC_SRIOV_VFs(Nic(), list.get()), KAL_STATUS_BUFFER_SMALL);
    EXPECT_EQ(list->count, 3u);
    // A capacity beyond the list's own room is taken as that room.
    list->count = 100000;
    // The list has a fixed number of places, and a larger count from the caller must not lead the
    // call past them.
    EXPECT_EQ(KAL_EnumNIC_SRIOV_VFs(Nic(), list.get()), 0);
    EXPECT_EQ(list->count, 3u);

    // The rule sits on the function's group and not on a property, so it is the refresh at the
    // start of the listing that fails.
    Fault("Strandcore0/NICPhysicalHBA0 1 5");
    list->count = 3;
    EXPECT_EQ(KAL_EnumNIC_SRIOV_VFs(Nic(), list.get()), KAL_STATUS_LIBRARY);  // the refresh fails
}

TEST_F(KalPortTest, VirtualFunctionFoundByMacAndItsProperties) {
    const uint8_t vf4[6] = {0x00, 0x90, 0xfa, 0x5a, 0x01, 0x04};
    KovaTag tag = 0;
    // The MAC address ending in 04 leads to NICLogicalHBA4, whose tag is found by path for
    // comparison.
    ASSERT_EQ(KAL_GetNICLogicalHbaTag(Nic(), vf4, &tag), 0);
    EXPECT_EQ(tag, Path({"Strandcore0", "NICPhysicalHBA0", "NICLogicalHBA4"}));
    // Lies between two existing addresses, differing only in the last byte, so a comparison of
    // fewer than six bytes would find a wrong match.
    const uint8_t other[6] = {0x00, 0x90, 0xfa, 0x5a, 0x01, 0x02};
    // A leftover tag of 7 must be cleared, so that a caller who ignores the status does not go on
    // with it.
    tag = 7;
    EXPECT_EQ(KAL_GetNICLogicalHbaTag(Nic(), other, &tag), KAL_STATUS_NO_SUCH_VF);
    EXPECT_EQ(tag, 0);

    KalVfProps p{};
    ASSERT_EQ(KAL_GetNIC_SRIOV_VFProps(Nic(), vf4, &p), 0);
    EXPECT_EQ(p.VLANID, 7);
    EXPECT_STREQ(p.LinkStatus, "Down");
    EXPECT_EQ(p.TxRate, 0);
    // VF 1 has no VLAN id: both numbers fall back; its link status is cut to its field.
    const uint8_t vf1[6] = {0x00, 0x90, 0xfa, 0x5a, 0x01, 0x01};
    // The call fails because of the missing VLAN id, and the record is still filled with fallback
    // values: -1 for the id and 0 for the rate.
    KalVfProps q{};
    EXPECT_EQ(KAL_GetNIC_SRIOV_VFProps(Nic(), vf1, &q), KAL_STATUS_LIBRARY);
    EXPECT_EQ(q.VLANID, -1);
    EXPECT_EQ(q.TxRate, 0);
    // The field holds 32 characters and then its terminator.
    EXPECT_EQ(std::string(q.LinkStatus), std::string("a link status longer than thirty-two characters").substr(0, 32));
    EXPECT_EQ(KAL_GetNIC_SRIOV_VFProps(Nic(), other, &q), KAL_STATUS_NO_SUCH_VF);
    // Takes no arguments and always answers that the operation is not provided; a later version
    // that gains one has to change this check.
    EXPECT_EQ(KAL_SetNIC_SRIOV_VFProps(), KAL_STATUS_NOT_PROVIDED);
}

// ---- boot targets -----------------------------------------------------------------------------------

TEST_F(KalPortTest, BootTargetIsSetAndClearedForTheNextProcess) {
    // Each value is read by a new process, so the test shows what has been stored and not what
    // this process remembers.
    KalBootTargetConfig on{};
    on.bootFlag = 1;
    std::snprintf(on.BootPriority, sizeof on.BootPriority, "secondary");
    ASSERT_EQ(KAL_ConfigureBootTarget(Target(), &on), 0);
    EXPECT_EQ(ReadElsewhere({"Strandcore0", "iSCSIPhysicalHBA0", "Target0"}, "BootTarget"), "True");
    EXPECT_EQ(ReadElsewhere({"Strandcore0", "iSCSIPhysicalHBA0", "Target0"}, "BootPriority"), "secondary");

    // The flag is 0, so the priority given with it is ignored: the target ends with "None" and not
    // with "Tertiary".
    KalBootTargetConfig off{};
    std::snprintf(off.BootPriority, sizeof off.BootPriority, "Tertiary");
    ASSERT_EQ(KAL_ConfigureBootTarget(Target(), &off), 0);
    EXPECT_EQ(ReadElsewhere({"Strandcore0", "iSCSIPhysicalHBA0", "Target0"}, "BootTarget"), "False");
    EXPECT_EQ(ReadElsewhere({"Strandcore0", "iSCSIPhysicalHBA0", "Target0"}, "BootPriority"), "None");
}

TEST_F(KalPortTest, FailedBootTargetCallIsNeverSuccess) {
    KalBootTargetConfig on{};
    on.bootFlag = 1;
    // The result is the backend's code when there is one, else the action's own status. For "13
    // 301" that is 301, for "1 0" it is 1. The fallback matters: returning the code alone would
    // turn "1 0" into 0, a success.
    struct Case {
        const char* outcome;
        int result;
    } cases[] = {
        {"1 177", 177},  // the backend's code itself
        {"13 301", 301},
        // A failure whose code reads 0 keeps the action's own status.
        {"1 0", 1},
        {"14 0", KAL_STATUS_LAST_ERROR},
    };
    for (const Case& c : cases) {
        Fault(std::string(kTarget) + "/ConfigureBootTarget " + c.outcome);
        EXPECT_EQ(KAL_ConfigureBootTarget(Target(), &on), c.result) << c.outcome;
    }
}

TEST_F(KalPortTest, TargetPortalsAreAddedOnceEach) {
    // The flags stay 0, which marks the address as IPv4.
    KalTargetPortal v4{};
    const uint8_t addr[4] = {192, 0, 2, 9};
    std::memcpy(v4.address.IPv4Address, addr, 4);
    v4.TargetPortNumber = 3260;
    ASSERT_EQ(KAL_AddTargetPortalToTarget(Target(), &v4), 0);
    // Address and port are the same as before, so the backend refuses the entry and the setter
    // reports that it exists.
    EXPECT_EQ(KAL_AddTargetPortalToTarget(Target(), &v4), KAL_STATUS_EXISTS);

    KalTargetPortal v6{};
    v6.address.IPv6Address[15] = 1;
    // The flag selects the IPv6 bytes of the address. Only the last byte is set, so the address is
    // ::1.
    v6.flags = 1;
    v6.TargetPortNumber = 3261;
    ASSERT_EQ(KAL_AddTargetPortalToTarget(Target(), &v6), 0);
    std::string seen = InAnotherProcess([] {
        std::vector<uint32_t> tags(KAL_MIN_ARRAY);
        uint32_t count = KAL_MIN_ARRAY;
        if (KAL_EnumerateTargetSubGroup(Target(), 0, &count, tags.data()) != 0) return std::string("no list");
        std::string out;
        for (uint32_t i = 0; i < count; ++i)
            out += Value(static_cast<KovaTag>(tags[i]), "TargetIPAddress") + ":" + Value(static_cast<KovaTag>(tags[i]), "TargetPortNumber") + " ";
        return out;
    });
    // The first portal was there before the test; the added ones follow in the order of the calls.
    // The IPv6 address is stored in its long form.
    EXPECT_EQ(seen, "192.0.2.5:3260 192.0.2.9:3260 0000:0000:0000:0000:0000:0000:0000:0001:3261 ");

    // A port of 0 is refused even though the address is a valid one.
    v4.TargetPortNumber = 0;
    EXPECT_EQ(KAL_AddTargetPortalToTarget(Target(), &v4), KAL_STATUS_NO_ENTRY);
    // Another refusal than "exists" is the action's mapped failure.
    Fault(std::string(kTarget) + "/AddTargetPortal 1 7");
    // A new port, so that a real duplicate cannot be the cause of what follows. The injected
    // failure alone decides the result.
    v4.TargetPortNumber = 3262;
    EXPECT_EQ(KAL_AddTargetPortalToTarget(Target(), &v4), KAL_STATUS_LIBRARY);
    // Backend code 214 means that the entry exists, also when the action's status is 14 and not 1.
    Fault(std::string(kTarget) + "/AddTargetPortal 14 214");
    EXPECT_EQ(KAL_AddTargetPortalToTarget(Target(), &v4), KAL_STATUS_EXISTS);
}

TEST_F(KalPortTest, EraseActionMapsItsStatus) {
    StartTrace();
    // The last argument is a single character that is sent as a text of one character. A zero
    // character makes an empty text, which the second call below sends.
    ASSERT_EQ(KAL_EraseConfig(Target(), "ClearTargetConfig", '1'), 0);
    EXPECT_EQ(TracedSlot(TraceLog(), 0), std::vector<std::string>{"1"});
    ASSERT_EQ(KAL_EraseConfig(Target(), "ClearTargetConfig", 0), 0);
    EXPECT_EQ(TracedSlot(TraceLog(), 0).size(), 1u);  // an empty text is no traced parameter
    // Status 55 is the only one here with a result of its own; the others become the general
    // library failure.
    struct Case {
        const char* outcome;
        int result;
    } cases[] = {{"55 55", KAL_STATUS_ERASE_REFUSED}, {"14 14", KAL_STATUS_LIBRARY}, {"1 1", KAL_STATUS_LIBRARY}};
    for (const Case& c : cases) {
        Fault(std::string(kTarget) + "/ClearTargetConfig " + c.outcome);
        EXPECT_EQ(KAL_EraseConfig(Target(), "ClearTargetConfig", '1'), c.result) << c.outcome;
    }
    // A missing action is a library failure here, while the path call reports a missing node.
    EXPECT_EQ(KAL_EraseConfig(Target(), "NoSuchAction", '1'), KAL_STATUS_LIBRARY);
}

TEST_F(KalPortTest, BootLunAndSessionFlagsAreWrittenAsTheirTexts) {
    const KovaTag lun = Path({"Strandcore0", "iSCSIPhysicalHBA0", "Target0", "LUN0"});
    const KovaTag session = Path({"Strandcore0", "iSCSIPhysicalHBA0", "Target0", "Session0"});
    ASSERT_EQ(KAL_Set_BootLUN(lun, 1), 0);
    ASSERT_EQ(KAL_SetSession_iSCSIBoot(session, 1), 0);
    // The two flags are stored in different spelling: "True" for the LUN but "true" for the
    // session. Code that compares these texts must keep them apart.
    EXPECT_EQ(ReadElsewhere({"Strandcore0", "iSCSIPhysicalHBA0", "Target0", "LUN0"}, "BootLUN"), "True");
    EXPECT_EQ(ReadElsewhere({"Strandcore0", "iSCSIPhysicalHBA0", "Target0", "Session0"}, "iSCSIBoot"), "true");
    ASSERT_EQ(KAL_SetSession_iSCSIBoot(session, 0), 0);
    EXPECT_EQ(Value(session, "iSCSIBoot"), "false");
    // Only 0 and 1 are accepted. There is no value for leaving the flag alone, so -1 is refused as
    // well.
    EXPECT_EQ(KAL_Set_BootLUN(lun, 2), KAL_STATUS_NO_ENTRY);
    EXPECT_EQ(KAL_SetSession_iSCSIBoot(session, -1), KAL_STATUS_NO_ENTRY);
    EXPECT_EQ(KAL_Set_BootLUN(session, 1), KAL_STATUS_LIBRARY);  // no such property there
}

// ---- setters ----------------------------------------------------------------------------------------

TEST_F(KalPortTest, FlagSettersWriteTheirTextsAndRefuseOtherValuesUnasked) {
    const KovaTag fn = Iscsi();
    const KovaTag isns = Path({"Strandcore0", "iSCSIPhysicalHBA0", "iSNS"});
    // Every flag is switched on and then off again, so a setter that does nothing would fail one
    // of the two rounds. The texts differ by property: yes and no for the BIOS and iSNS flags,
    // True and False for MPIO.
    int32_t bios = 1;
    ASSERT_EQ(KAL_SetiSCSIPhysicalProperties(fn, &bios), 0);
    ASSERT_EQ(KAL_SetiSCSI_MPIO(fn, 1), 0);
    ASSERT_EQ(KAL_SetiSNSState(fn, 1), 0);
    EXPECT_EQ(Value(fn, "iSCSIBIOSEnable"), "yes");
    EXPECT_EQ(Value(fn, "MPIOEnabled"), "True");
    EXPECT_EQ(Value(isns, "iSNSEnabled"), "yes");
    bios = 0;
    ASSERT_EQ(KAL_SetiSCSIPhysicalProperties(fn, &bios), 0);
    ASSERT_EQ(KAL_SetiSCSI_MPIO(fn, 0), 0);
    ASSERT_EQ(KAL_SetiSNSState(fn, 0), 0);
    EXPECT_EQ(Value(fn, "iSCSIBIOSEnable"), "no");
    EXPECT_EQ(Value(fn, "MPIOEnabled"), "False");
    EXPECT_EQ(Value(isns, "iSNSEnabled"), "no");

    StartTrace();
    bios = 2;
    EXPECT_EQ(KAL_SetiSCSIPhysicalProperties(fn, &bios), KAL_STATUS_NO_ENTRY);
    EXPECT_EQ(KAL_SetiSCSI_MPIO(fn, 2), KAL_STATUS_NO_ENTRY);
    // No lookup was traced, so the value is refused before the library is asked.
    EXPECT_EQ(CountOf(TraceLog(), "get_node_tag"), 0u);
    // The iSNS setter looks for its group first: a missing group is reported ahead of a bad value.
    EXPECT_EQ(KAL_SetiSNSState(fn, 5), KAL_STATUS_NO_ENTRY);
    // The same bad value on a function without an iSNS group gives another status, which is how
    // the order of the two checks shows.
    EXPECT_EQ(KAL_SetiSNSState(Nic(), 5), KAL_STATUS_LIBRARY);
}

TEST_F(KalPortTest, LoginOptionsWriteOnlyWhatIsGiven) {
    const KovaTag fn = Iscsi();
    KalLoginOptions o{};
    // The other three texts stay empty, which means leave as it is. Exactly one write is expected
    // in the trace.
    std::snprintf(o.HeaderDigest, sizeof o.HeaderDigest, "CRC32C");
    StartTrace();
    ASSERT_EQ(KAL_SetiSCSILoginOptions(fn, &o), 0);
    EXPECT_EQ(CountOf(TraceLog(), "set_property_val"), 1u);
    const KovaTag options = Path({"Strandcore0", "iSCSIPhysicalHBA0", "InitiatorLoginOptions"});
    EXPECT_EQ(Value(options, "HeaderDigest"), "CRC32C");
    EXPECT_EQ(Value(options, "DataDigest"), "None");

    // The initiator's InitialR2T is read-only: its refused write is not the setter's failure.
    std::snprintf(o.InitialR2T, sizeof o.InitialR2T, "No");
    std::snprintf(o.DataDigest, sizeof o.DataDigest, "CRC32C");
    // The refused InitialR2T must not stop the options written with it, so DataDigest is checked
    // as well. A caller cannot learn from the status that InitialR2T kept its old value.
    EXPECT_EQ(KAL_SetiSCSILoginOptions(fn, &o), 0);
    EXPECT_EQ(Value(options, "DataDigest"), "CRC32C");
    EXPECT_EQ(Value(options, "InitialR2T"), "Yes");

    KalLoginOptions all{};
    std::snprintf(all.InitialR2T, sizeof all.InitialR2T, "No");
    std::snprintf(all.ImmediateData, sizeof all.ImmediateData, "No");
    std::snprintf(all.HeaderDigest, sizeof all.HeaderDigest, "CRC32C");
    std::snprintf(all.DataDigest, sizeof all.DataDigest, "CRC32C");
    // Targets and send-target portals accept InitialR2T, unlike the initiator, and the same record
    // serves both.
    ASSERT_EQ(KAL_SetTargetLoginOptions(Target(), &all), 0);
    ASSERT_EQ(KAL_SetSendTargetPortalLoginOptions(Path({"Strandcore0", "iSCSIPhysicalHBA0", "Discovery", "SendTargetPortal0"}), &all), 0);
    EXPECT_EQ(ReadElsewhere({"Strandcore0", "iSCSIPhysicalHBA0", "Target0", "TargetLoginOptions"}, "InitialR2T"), "No");
    EXPECT_EQ(ReadElsewhere({"Strandcore0", "iSCSIPhysicalHBA0", "Discovery", "SendTargetPortal0", "SendTargetPortalLoginOptions"},
                            "ImmediateData"),
              "No");
    EXPECT_EQ(KAL_SetTargetLoginOptions(Nic(), &all), KAL_STATUS_LIBRARY);  // no such group
}

TEST_F(KalPortTest, InitiatorNamesKeepAnEmptyNameAndClearAnEmptyAlias) {
    auto rec = std::make_unique<KalIscsiLogicalProperties>();
    // With everything zero both names are empty, and the setter treats them differently: the name
    // is left as it was, the alias is cleared. A caller who wants to keep the alias must pass it
    // again.
    std::memset(rec.get(), 0, sizeof *rec);
    ASSERT_EQ(KAL_SetiSCSILogicalProperties(Iscsi(), rec.get()), 0);
    const KovaTag names = Path({"Strandcore0", "iSCSIPhysicalHBA0", "InitiatoriSCSIName"});
    EXPECT_EQ(Value(names, "InitiatorAlias"), "");
    EXPECT_EQ(Value(names, "InitiatoriSCSIName"), "iqn.2001-04.com.vantry:zq5a0012345");
    std::snprintf(rec->InitiatoriSCSIName, sizeof rec->InitiatoriSCSIName, "iqn.2026-12.test:host9");
    std::snprintf(rec->InitiatorAlias, sizeof rec->InitiatorAlias, "host9");
    ASSERT_EQ(KAL_SetiSCSILogicalProperties(Iscsi(), rec.get()), 0);
    EXPECT_EQ(ReadElsewhere({"Strandcore0", "iSCSIPhysicalHBA0", "InitiatoriSCSIName"}, "InitiatoriSCSIName"),
              "iqn.2026-12.test:host9");
    EXPECT_EQ(Value(names, "InitiatorAlias"), "host9");
}

TEST_F(KalPortTest, ChapSettersConfigureOrDeleteAndNeverTraceASecret) {
    const KovaTag auth = Path({"Strandcore0", "iSCSIPhysicalHBA0", "InitiatorLoginOptions", "Authentication"});
    KovaTag deleteChap = 0;
    // The trace shows actions by tag number, so the tag is needed to recognise this one in the
    // log.
    ASSERT_EQ(KAL_get_node_tag(auth, "DeleteCHAP", &deleteChap, KOVA_NODE_ACTION), 0);
    StartTrace();
    KalAuthSettings s{};
    EXPECT_EQ(KAL_SetiSCSIAuthOptions(Iscsi(), &s), KAL_STATUS_NO_ENTRY);  // no method

    // The accepted length is 12 to 16 characters, both ends included. The four secrets have 11,
    // 17, 12 and 16.
    struct Case {
        const char* secret;
        int result;
    } cases[] = {{"elevenchars", KAL_STATUS_NO_ENTRY}, {"seventeen-chars-x", KAL_STATUS_NO_ENTRY},
                 {"twelve-chars", 0}, {"sixteen-chars-xx", 0}};
    for (const Case& c : cases) {
        KalAuthSettings m{};
        std::snprintf(m.AuthenticationMethod, sizeof m.AuthenticationMethod, "Mutual CHAP");
        std::snprintf(m.TargetSecret, sizeof m.TargetSecret, "%s", c.secret);
        EXPECT_EQ(KAL_SetiSCSIAuthOptions(Iscsi(), &m), c.result) << c.secret;
    }
    // The adapter's initiator secret, not given again, is sent again.
    EXPECT_EQ(Value(auth, "AuthenticationMethod"), "Mutual CHAP");
    // The caller gave only a target secret. The setter read the current initiator secret and sent
    // it along, since the action would otherwise have replaced it with nothing.
    EXPECT_EQ(Value(auth, "InitiatorSecret"), "initsecret0001");
    EXPECT_EQ(Value(auth, "TargetSecret"), "sixteen-chars-xx");
    const std::string log = TraceLog();
    // Both newly given secrets and the one that was sent again are searched for, so no way into
    // the trace is left untried.
    for (const char* secret : {"initsecret0001", "twelve-chars", "sixteen-chars-xx", "targsecret0001"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;

    // "None" deletes the CHAP settings, secrets included.
    std::snprintf(s.AuthenticationMethod, sizeof s.AuthenticationMethod, "nONe");
    // The method is compared without regard to case, and this one leads to the delete action
    // instead of the configure action.
    ASSERT_EQ(KAL_SetiSCSIAuthOptions(Iscsi(), &s), 0);
    // The colon after the number keeps a short tag from matching the start of a longer one.
    EXPECT_EQ(CountOf(TraceLog(), "action=" + std::to_string(deleteChap) + ":"), 1u);
    EXPECT_EQ(Value(auth, "InitiatorSecret"), "");

    KalAuthSettings one{};
    std::snprintf(one.AuthenticationMethod, sizeof one.AuthenticationMethod, "one-way chap");
    // This secret has 12 characters, the shortest that is accepted. The method is written just as
    // the caller spelled it, in lower case.
    std::snprintf(one.TargetSecret, sizeof one.TargetSecret, "targetsecret");
    ASSERT_EQ(KAL_SetTargetAuthOptions(Target(), &one), 0);
    ASSERT_EQ(KAL_SetSendTargetPortalAuthOptions(Path({"Strandcore0", "iSCSIPhysicalHBA0", "Discovery", "SendTargetPortal0"}), &one), 0);
    EXPECT_EQ(ReadElsewhere({"Strandcore0", "iSCSIPhysicalHBA0", "Target0", "TargetLoginOptions", "Authentication"},
                            "AuthenticationMethod"),
              "one-way chap");
}

TEST_F(KalPortTest, TargetEtoIsWrittenInDecimal) {
    int32_t eto = 45;
    ASSERT_EQ(KAL_SetTargetProperties(Target(), &eto), 0);
    EXPECT_EQ(ReadElsewhere({"Strandcore0", "iSCSIPhysicalHBA0", "Target0"}, "ETO"), "45");
    Fault(std::string(kTarget) + "/ETO 14 14");
    // Status 14 comes back as the last-error status and is not turned into the general library
    // failure, as many of the other setters do.
    EXPECT_EQ(KAL_SetTargetProperties(Target(), &eto), KAL_STATUS_LAST_ERROR);
}

TEST_F(KalPortTest, NicSettingsWriteStatesThenTheAddress) {
    KalNicSettings s{};
    s.SRIOVState = 1;
    // The first state is valid and the second is not. They are written in order and nothing is
    // undone, so a refused call can leave part of the settings changed.
    s.VEPAState = 5;
    EXPECT_EQ(KAL_SetNicPhysicalProperties(Nic(), &s), KAL_STATUS_NO_ENTRY);
    EXPECT_EQ(Value(Nic(), "SRIOVState"), "Enabled");  // written before the refusal, and kept
    EXPECT_EQ(Value(Nic(), "VEPAState"), "Disabled");

    StartTrace();
    KalNicSettings keep{};
    // -1 keeps a state, and a MAC address of all 0xFF or all zero bytes keeps the address. Both
    // calls must succeed without a single write.
    keep.SRIOVState = keep.VEPAState = -1;
    std::memset(keep.MACAddress, 0xFF, sizeof keep.MACAddress);
    EXPECT_EQ(KAL_SetNicPhysicalProperties(Nic(), &keep), 0);
    std::memset(keep.MACAddress, 0, sizeof keep.MACAddress);
    EXPECT_EQ(KAL_SetNicPhysicalProperties(Nic(), &keep), 0);
    EXPECT_EQ(CountOf(TraceLog(), "set_property_val"), 0u);

    KalNicSettings mac{};
    mac.SRIOVState = 0;
    mac.VEPAState = 1;
    // Every byte has a letter among its digits, which shows that the address is written in lower
    // case with hyphens.
    const uint8_t addr[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    std::memcpy(mac.MACAddress, addr, 6);
    ASSERT_EQ(KAL_SetNicPhysicalProperties(Nic(), &mac), 0);
    EXPECT_EQ(ReadElsewhere({"Strandcore0", "NICPhysicalHBA0"}, "MACAddress"), "0a-1b-2c-3d-4e-5f");
    EXPECT_EQ(Value(Nic(), "SRIOVState"), "Disabled");
    EXPECT_EQ(Value(Nic(), "VEPAState"), "Enabled");
}

TEST_F(KalPortTest, PortStateAndBeacon) {
    // The first number is the beacon, the second the state. The -1 leaves the beacon alone and the
    // 0 disables the port.
    KalPortSettings s{-1, 0};
    ASSERT_EQ(KAL_SetPortPhysicalProperties(Port(), &s), 0);
    EXPECT_EQ(Value(Port(), "PortState"), "Disabled");
    s = {1, 7};  // beacon on, state left
    ASSERT_EQ(KAL_SetPortPhysicalProperties(Port(), &s), 0);
    EXPECT_EQ(ReadElsewhere({"Strandcore0", "PortDiscoveryAndConfiguration0"}, "BeaconState"), "Enabled");
    EXPECT_EQ(Value(Port(), "PortState"), "Disabled");
    // Neither value differs from the call before, but a beacon that is on cannot be switched on
    // again.
    EXPECT_EQ(KAL_SetPortPhysicalProperties(Port(), &s), KAL_STATUS_BEACON_ON);
    // Also prepares the cases below: with the beacon off, the results there come from the injected
    // failures and not from a beacon that is already on.
    s = {0, 1};
    ASSERT_EQ(KAL_SetPortPhysicalProperties(Port(), &s), 0);
    EXPECT_EQ(Value(Port(), "BeaconState"), "Disabled");
    EXPECT_EQ(Value(Port(), "PortState"), "Enabled");
    // A beacon value other than 0 and 1 is not an error here. It means leave alone, as it does for
    // the state.
    s = {3, -1};
    EXPECT_EQ(KAL_SetPortPhysicalProperties(Port(), &s), 0);

    // Backend code 236 means that the beacon is on, whichever status came with it. The
    // neighbouring 237 has no meaning of its own and becomes the general failure.
    struct Case {
        const char* outcome;
        int result;
    } cases[] = {{"1 236", KAL_STATUS_BEACON_ON}, {"1 237", KAL_STATUS_LIBRARY},
                 {"14 236", KAL_STATUS_BEACON_ON}};
    for (const Case& c : cases) {
        Fault(std::string(kPort0) + "/Beacon " + c.outcome);
        KalPortSettings on{1, -1};
        EXPECT_EQ(KAL_SetPortPhysicalProperties(Port(), &on), c.result) << c.outcome;
    }
    Fault(std::string(kPort0) + "/Beacon 14 14");
    // Switching off returns the action's last-error status.
    KalPortSettings off{0, -1};
    EXPECT_EQ(KAL_SetPortPhysicalProperties(Port(), &off), KAL_STATUS_LAST_ERROR);
}

}  // namespace
