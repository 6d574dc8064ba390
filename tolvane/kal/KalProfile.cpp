// Profile management of converged controllers, the factory-defaults reset, the FFV name and the
// firmware command line.
#include "KalProfile.h"
#include "KalInternal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads and changes a controller's profiles, and also resets it to defaults, sets its FFV name and
// runs a firmware command. The profile functions start from the "ProfileManagement" group: reading
// walks down from there through numbered groups of profiles, ports, functions and protocols into
// one record, while changes run an action on it or on its "ConfiguredProfile" group. Protocols
// travel as text in the library and as codes in the records, and are converted at that border.
// Reads stop at the first failure and leave what was already written in place.
constexpr int32_t kProfileLimit = 4;
// Room for the longest protocol name known here, "NIC+RoCE", which needs 9 bytes with its
// terminator.
constexpr int kProtocolTextSize = 10;
constexpr int kRebootTextSize = 5;

// Reads a short text property into `size` bytes (a longer value is the library's failure).
int ReadShortText(KovaTag parent, const char* name, char* value, int size) {
    // Emptied first, so a failed lookup leaves a valid empty text in the buffer.
    value[0] = '\0';
    KovaTag prop = 0;
    int rc = KAL_get_node_tag(parent, name, &prop, KOVA_NODE_PROPERTY);
    if (rc != 0) return rc;
    return KAL_get_property_val(parent, prop, value, size);
}

int ReadProtocol(KovaTag parent, const char* name, int32_t* code) {
    char text[kProtocolTextSize] = {};
    int rc = ReadShortText(parent, name, text, sizeof text);
    // The code is written only after a successful read; a text that KAL_ProtocolCode does not know
    // is stored as 0 and is not an error.
    if (rc == 0) *code = KAL_ProtocolCode(text);
    return rc;
}

int ReadInt(KovaTag parent, const char* name, int32_t* value) {
    KalPropertyRequest req[] = {{name, value, 0}};
    return KAL_GetIntProperties(parent, 1, req);
}

// Lists the instances of `group` below `parent`, keeps at most `max` of them (or, with `tooMany`
// nonzero, answers it for more) and looks each kept one up. `count` receives the number kept.
int ListGroups(KovaTag parent, const char* group, uint32_t max, std::vector<KovaTag>& tags, int32_t* count,
               int tooMany = 0) {
    // Holds the instance numbers as the library lists them. They are needed only to build the
    // group names and are not kept.
    std::vector<uint32_t> instances(KAL_MIN_ARRAY);
    uint32_t n = KAL_MIN_ARRAY;
    int rc = KAL_get_valid_instances(parent, group, instances.data(), &n);
    if (rc != 0) return rc;
    // With a limit of 4 and 6 instances found, a nonzero `tooMany` is returned at once with
    // `count` and `tags` unchanged; without it the list is cut to the first 4.
    if (n > max && tooMany != 0) return tooMany;
    if (n > max) n = max;
    *count = static_cast<int32_t>(n);
    tags.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        // The 16 extra bytes leave room for the instance number, which takes at most 10 digits,
        // and for the terminator.
        char name[KOVA_NODE_NAME_SIZE + 16];
        std::snprintf(name, sizeof name, "%s%u", group, instances[i]);
        // A failed lookup returns with `count` already set, so the count may be relied on only
        // when the result is 0.
        if ((rc = KAL_get_node_tag(parent, name, &tags[i], KOVA_NODE_GROUP)) != 0) return rc;
    }
    return 0;
}

// "ActiveProfile" or "ConfiguredProfile": its id, ports and their functions' protocols.
int ReadSetting(KovaTag pm, const char* which, bool active, KalProfileSetting& s) {
    // Works from the outside in: the setting's group, its ports, then the functions of each port.
    // ListGroups caps the ports and functions at the sizes of the record's arrays, so the indexes
    // below stay in range.
    KovaTag group = 0;
    int rc = KAL_get_node_tag(pm, which, &group, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    if ((rc = ReadInt(group, "ProfileId", &s.ProfileId)) != 0) return rc;
    std::vector<KovaTag> ports;
    if ((rc = ListGroups(group, "Port", KAL_MAX_PROFILE_PORTS, ports, &s.portCount)) != 0) return rc;
    for (size_t p = 0; p < ports.size(); ++p) {
        KalProfilePort& port = s.ports[p];
        // Read for the active setting only; in the configured one the field keeps whatever the
        // caller had in it.
        if (active && (rc = ReadInt(ports[p], "MaxRoCEPFCount", &port.MaxRoCEPFCount)) != 0) return rc;
        std::vector<KovaTag> functions;
        if ((rc = ListGroups(ports[p], "Function", KAL_MAX_PROFILE_FUNCTIONS, functions, &port.functionCount)) != 0)
            return rc;
        for (size_t f = 0; f < functions.size(); ++f) {
            if ((rc = ReadProtocol(functions[f], "Protocol", &port.functions[f].protocol)) != 0) return rc;
        }
    }
    return 0;
}

int RunPmAction(KovaTag controller, const char* action, KalActionBlocks& blocks) {
    // Looks the group up anew on each call, so no tag is carried over from one action to the next.
    KovaTag pm = 0;
    int rc = KAL_get_node_tag(controller, "ProfileManagement", &pm, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    return KalRunAction(pm, action, blocks);
}

// The reverse of KAL_ProtocolCode for three of its four codes. An unknown code gives an empty
// text, not a null pointer, so the caller can append it without a check.
const char* ProtocolName(int32_t code) {
    switch (code) {
        case KAL_PROTOCOL_FCOE: return "FCoE";
        case KAL_PROTOCOL_ISCSI: return "iSCSI";
        case KAL_PROTOCOL_NIC: return "NIC";
        default: return "";  // NIC+RoCE included: the library takes no name for it here
    }
}

}  // namespace

int KAL_ProtocolCode(const char* text) {
    if (text == nullptr) return 0;
    static constexpr struct {
        const char* name;
        int code;
    } kCodes[] = {{"NIC", KAL_PROTOCOL_NIC},
                  {"iSCSI", KAL_PROTOCOL_ISCSI},
                  {"FCoE", KAL_PROTOCOL_FCOE},
                  {"NIC+RoCE", KAL_PROTOCOL_NIC_ROCE}};
    // The comparison is exact, including letter case: "iSCSI" is known, but "ISCSI" gives 0, the
    // same answer as for a null text.
    for (const auto& c : kCodes)
        if (std::strcmp(text, c.name) == 0) return c.code;
    return 0;
}

int KAL_GetProfileInfo(KovaTag controller, KalProfileInfo* info) {
    if (info == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag pm = 0;
    int rc = KAL_get_node_tag(controller, "ProfileManagement", &pm, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    // Both limits are fixed numbers and not read from the controller.
    info->limits[0] = kProfileLimit;
    info->limits[1] = kProfileLimit;

    std::vector<KovaTag> profiles;
    // Too many profiles is an error here, while surplus protocols, ports and functions are cut
    // without one.
    rc = ListGroups(pm, "Profile", KAL_MAX_PROFILES, profiles, &info->profileCount, KAL_STATUS_TOO_MANY_PROFILES);
    if (rc != 0) return rc;

    // Each profile's entry is filled completely, protocols included, before the next one is
    // started.
    for (size_t i = 0; i < profiles.size(); ++i) {
        KalProfileEntry& e = info->profiles[i];
        KalPropertyRequest text[] = {{"ProfileDescription", e.description, sizeof e.description}};
        if ((rc = KAL_GetStringProperties(profiles[i], 1, text)) != 0) return rc;
        if ((rc = ReadInt(profiles[i], "ProfileId", &e.ProfileId)) != 0) return rc;
        std::vector<KovaTag> protocols;
        if ((rc = ListGroups(profiles[i], "Protocol", KAL_MAX_PROFILE_PROTOCOLS, protocols, &e.protocolCount)) != 0)
            return rc;
        for (size_t p = 0; p < protocols.size(); ++p) {
            if ((rc = ReadProtocol(protocols[p], "ProtocolName", &e.protocols[p].protocol)) != 0) return rc;
            // The function count belongs to the protocol just read, so both go into the entry with
            // the same index.
            if ((rc = ReadInt(protocols[p], "FunctionCount", &e.protocols[p].FunctionCount)) != 0) return rc;
        }
    }
    // The active setting is read first, with its MaxRoCEPFCount values; the configured one has the
    // same shape and is read without them.
    if ((rc = ReadSetting(pm, "ActiveProfile", true, info->active)) != 0) return rc;
    if ((rc = ReadSetting(pm, "ConfiguredProfile", false, info->configured)) != 0) return rc;

    char reboot[kRebootTextSize] = {};
    if ((rc = ReadShortText(pm, "RebootRequired", reboot, sizeof reboot)) != 0) return rc;
    // Only the exact text "Yes" counts as a required reboot; any other text gives 0.
    info->rebootRequired = std::strcmp(reboot, "Yes") == 0 ? 1 : 0;
    // Set last, after every read has succeeded. On a failure the field keeps the caller's value,
    // so it says something only if the caller cleared it first.
    info->valid = 1;
    return 0;
}

int KAL_SetPortProtocols(KovaTag controller, const KalProfileSetting* setting) {
    if (setting == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // One parameter slot per port: a seventh port has nowhere to go.
    if (setting->portCount < 0 || setting->portCount > KAL_MAX_PROTOCOL_PORTS) return KAL_STATUS_BAD_ARGUMENT;
    // All the slots are built before anything is sent, so a bad function count on the last port is
    // found while the controller is still unchanged.
    auto blocks = KalNewActionBlocks();
    for (int p = 0; p < setting->portCount; ++p) {
        const KalProfilePort& port = setting->ports[p];
        if (port.functionCount < 0 || port.functionCount > KAL_MAX_PROFILE_FUNCTIONS) return KAL_STATUS_BAD_ARGUMENT;
        std::string slot;
        for (int f = 0; f < port.functionCount; ++f) {
            // The comma is added even when the name is empty, so each function keeps its position:
            // NIC, NIC+RoCE, FCoE becomes "NIC,,FCoE".
            if (f != 0) slot += ',';
            slot += ProtocolName(port.functions[f].protocol);
        }
        KalPutSlot(blocks->params, p, slot.c_str());  // at most 16 names of 5 characters: it fits
    }
    // The profile is selected first and the protocols are sent after it; if the selection fails,
    // the protocols are not sent.
    int rc = KAL_SetProfileID(controller, setting->ProfileId);
    if (rc != 0) return rc;
    return RunPmAction(controller, "SetPortProtocols", *blocks);
}

int KAL_SetProfileID(KovaTag controller, int profileId) {
    auto blocks = KalNewActionBlocks();
    // The id is sent as decimal text in the only slot this action fills. KAL_SetPortProtocols uses
    // this function for its first step.
    KalPutSlotInt(blocks->params, 0, profileId);
    return RunPmAction(controller, "SetProfileId", *blocks);
}

int KAL_PM_SetFactoryDefaults(KovaTag controller) {
    auto blocks = KalNewActionBlocks();
    // Takes no parameters and acts on the profile management group, unlike
    // KAL_ResetFactoryDefaults, which runs an action of the controller itself.
    return RunPmAction(controller, "SetFactoryDefaults", *blocks);
}

int KAL_PM_SaveProfile(KovaTag controller) {
    auto blocks = KalNewActionBlocks();
    return RunPmAction(controller, "SaveProfile", *blocks);
}

int KAL_SetMaxFunctionNumber(KovaTag controller, int number) {
    KovaTag configured = 0;
    // The action sits one level deeper than the other profile actions, below "ConfiguredProfile",
    // so RunPmAction cannot be used for it.
    int rc = KalFindGroup(controller, {"ProfileManagement", "ConfiguredProfile"}, &configured);
    if (rc != 0) return rc;
    auto blocks = KalNewActionBlocks();
    // -1 means no number: the slot gets the marker byte in place of digits. Other negative numbers
    // are sent as they are.
    if (number == -1)
        blocks->params.slot[0][0] = static_cast<char>(KOVA_NO_VALUE);
    else
        KalPutSlotInt(blocks->params, 0, number);
    return KalRunAction(configured, "SetMaxFunctionNumber", *blocks);
}

int KAL_GetPMFunctionProfileSetting(KovaTag function, KalPMFunctionProfile* profile) {
    if (profile == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // The protocol, the address and the number are read in this order, and a failure leaves the
    // later fields unchanged.
    int rc = ReadProtocol(function, "Protocol", &profile->protocol);
    if (rc != 0) return rc;
    // The duplicate check compares this address: a read that failed is reported, never left as six
    // zero bytes that pass the check (the typed reader does not count a failed "MACAddress").
    if ((rc = KalReadMac(function, "MACAddress", profile->MACAddress)) != 0) return rc;
    // This property goes through the hexadecimal reader, not through the ReadInt helper used for
    // the other numbers.
    KalPropertyRequest number[] = {{"FunctionNumber", &profile->FunctionNumber, 0}};
    return KAL_GetHexProperties(function, 1, number);
}

int KAL_ResetFactoryDefaults(KovaTag controller) {
    KovaTag action = 0;
    int rc = KAL_get_node_tag(controller, "ResetFactoryDefaults", &action, KOVA_NODE_ACTION);
    if (rc != 0) return rc;
    auto blocks = KalNewActionBlocks();
    // The action is given a first parameter that is marked as absent.
    blocks->params.slot[0][0] = static_cast<char>(KOVA_NO_VALUE);
    // Starts at -1 so that a code the library never filled in can be told from a real one. For
    // example, if the action returns 64, a code of 12 gives 12, but 0 or -1 gives 64.
    int code = -1;
    char text[KAL_STATUS_TEXT_SIZE] = {};
    rc = KAL_do_action_with_status(controller, action, &blocks->params, &blocks->result, &code, text);
    if (rc == 0) return 0;
    // The reset failed: the library's code says why, unless it reads as success or is missing.
    return code != 0 && code != -1 ? code : rc;
}

int KAL_SetFFVName(KovaTag controller, const char* name) {
    if (name == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // Writes the name directly as a property of the controller; no action is involved.
    return KalWriteProperty(controller, "FFVName", name);
}

int KAL_Run_FwCli(KovaTag tag, const char* first, const char* second) {
    // Both texts are required, and an empty one is refused like a missing one, before any lookup
    // is made.
    if (first == nullptr || second == nullptr || first[0] == '\0' || second[0] == '\0')
        return KAL_STATUS_BAD_ARGUMENT;
    auto blocks = KalNewActionBlocks();
    // A cut text would ask the firmware something else.
    if (!KalPutSlot(blocks->params, 0, second) || !KalPutSlot(blocks->params, 1, first)) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag action = 0;
    // The lookup follows the checks of the texts, so a text that does not fit is reported even on
    // a node without this action.
    int rc = KAL_get_node_tag(tag, "RetrieveFwCliData", &action, KOVA_NODE_ACTION);
    if (rc != 0) return rc;
    return KAL_do_action(tag, action, &blocks->params, &blocks->result, 1);
}
