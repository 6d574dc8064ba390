// Port speed, SR-IOV and iSCSI boot-target operations over the library's actions and properties.
#include "KalPortBoot.h"

#include "KalInternal.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Carries out port speed, virtual function and boot target operations below a node the caller has
// already found. Actions follow one path: fresh blocks, a lookup of the action, the slots filled
// by position, the run, and on failure a translation of the library's status into a result for the
// caller. Virtual functions are found by listing instance numbers, building a group name from each
// and comparing MAC addresses. The last status belongs to the latest library call, so it is read
// directly after the action that failed.
constexpr const char* kVfGroup = "NICLogicalHBA";

// Backend codes of a refused port-speed change and what the caller is told.
struct SpeedCode {
    // `code` is the library's last status and `result` what KAL_SetPhyPortSpeedSettings returns
    // for it. Several codes may share one result, as 6, 7 and 223 do with 432.
    int code;
    int result;
};
constexpr SpeedCode kSpeedCodes[] = {
    {6, 432}, {7, 432}, {223, 432}, {222, 433}, {224, 431}, {225, 430}, {226, 248}, {229, 248}, {240, 0}, {260, 434},
};

// Last-status code that KAL_AddTargetPortalToTarget reports as KAL_STATUS_EXISTS.
constexpr int kCodePortalExists = 214;
// Compared with the action's own return value in KAL_EraseConfig, not with the last-status code.
constexpr int kActionStatusEraseRefused = 55;

// Zeroed blocks and the action below `tag`.
int PrepareAction(KovaTag tag, const char* name, KalActionBlocks& blocks, KovaTag* action) {
    // Clears the blocks first, so slots must be filled after this call; anything put in before it
    // would be lost.
    blocks.Clear();
    return KAL_get_node_tag(tag, name, action, KOVA_NODE_ACTION);
}

// The library's last-status code; false when it cannot be had.
bool LastCode(int* code) {
    // The status text is dropped, as callers here decide by the code alone.
    char text[KAL_STATUS_TEXT_SIZE] = {};
    return KAL_get_last_status(code, text) == 0;
}

// Lists the virtual functions' instance numbers below the function.
int VfInstances(KovaTag function, std::vector<uint32_t>& instances) {
    // The vector is sized before the call because the library writes straight into its memory, and
    // `count` tells it how much room there is.
    instances.assign(KAL_MIN_ARRAY, 0);
    uint32_t count = KAL_MIN_ARRAY;
    int rc = KAL_get_valid_instances(function, kVfGroup, instances.data(), &count);
    // Shrinks the vector to the instances reported, and empties it on failure so that a caller
    // never walks over stale numbers.
    instances.resize(rc == 0 ? count : 0);
    return rc;
}

int VfGroup(KovaTag function, uint32_t instance, KovaTag* group) {
    char name[64];
    // Instance 5 gives "NICLogicalHBA5". The number comes from the library's list and need not
    // match the position in it.
    std::snprintf(name, sizeof name, "%s%u", kVfGroup, instance);
    return KAL_get_node_tag(function, name, group, KOVA_NODE_GROUP);
}

int WriteFlag(KovaTag tag, const char* property, int flag, const char* on, const char* off) {
    // Accepts exactly 0 and 1; any other number is refused before the property is written. The two
    // texts come from the caller because the properties differ in letter case.
    if (flag != 0 && flag != 1) return KAL_STATUS_NO_ENTRY;
    return KalWriteProperty(tag, property, flag == 1 ? on : off);
}

}  // namespace

int KAL_GetPhyPortSpeedSettings(KovaTag port, KalPortSpeedSettings* s) {
    if (s == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    char mode[KAL_VALUE_SIZE] = {};
    KalPropertyRequest text[] = {
        {"ANSpeedsSupported", s->ANSpeedsSupported, sizeof s->ANSpeedsSupported},
        {"ForceSpeedsSupported", s->ForceSpeedsSupported, sizeof s->ForceSpeedsSupported},
        {"ConfiguredSpeed", s->ConfiguredSpeed, sizeof s->ConfiguredSpeed},
        {"Mode", mode, sizeof mode},
    };
    // The three speed texts are read straight into the caller's record, so they may already have
    // changed when a later step fails. Only the mode goes to a local buffer, since it is returned
    // as a number.
    int rc = KAL_GetStringProperties(port, 4, text);
    if (rc != 0) return rc;
    // A port without a configured speed ends here, before the mode and the cable length are looked
    // at.
    if (strcasecmp(s->ConfiguredSpeed, "n/a") == 0) return KAL_STATUS_SPEED_NOT_AVAILABLE;
    if (strcasecmp(mode, "default") == 0) {
        s->speedMode = KAL_SPEED_MODE_DEFAULT;
    } else if (strcasecmp(mode, "auto-negotiate") == 0) {
        s->speedMode = KAL_SPEED_MODE_AUTO;
    } else if (strcasecmp(mode, "force") == 0) {
        s->speedMode = KAL_SPEED_MODE_FORCE;
    }
    KalPropertyRequest cable[] = {{"DACCableLength", &s->DACCableLength, 0}};
    return KAL_GetIntProperties(port, 1, cable);
}

int KAL_SetPhyPortSpeedSettings(KovaTag port, const char* speed, int mode, int8_t cableLength) {
    auto blocks = KalNewActionBlocks();
    KovaTag action = 0;
    int rc = PrepareAction(port, "SetPortSpeed", *blocks, &action);
    if (rc != 0) return rc;
    KalActionParams& p = blocks->params;
    // Marks all three slots as carrying no value, so an argument that is not filled in below
    // reaches the action as absent and not as an empty text.
    for (int i = 0; i < 3; ++i) p.slot[i][0] = static_cast<char>(KOVA_NO_VALUE);
    if (speed != nullptr && speed[0] != '\0') std::snprintf(p.slot[0], KOVA_PARAM_SLOT_SIZE, "%s", speed);
    // An unknown mode returns before the action is run, so the port is left as it was.
    switch (mode) {
        case KAL_SPEED_MODE_AUTO: KalPutSlot(p, 1, "Auto-Negotiate"); break;
        case KAL_SPEED_MODE_FORCE: KalPutSlot(p, 1, "Force"); break;
        case KAL_SPEED_MODE_DEFAULT: KalPutSlot(p, 1, "Default"); break;
        default: return KAL_STATUS_BAD_ARGUMENT;
    }
    // Zero is a real length and is sent; only negative values leave the slot marked as absent.
    if (cableLength >= 0) KalPutSlotInt(p, 2, cableLength);
    rc = KAL_do_action(port, action, &p, &blocks->result, 0);
    if (rc == 0) return 0;
    int code = 0;
    // Without a last-status code there is nothing to translate, so the action's own result is
    // returned.
    if (!LastCode(&code)) return rc;
    // The first matching row wins. For example, code 222 gives 433, while a code missing from the
    // table gives KAL_STATUS_LIBRARY.
    for (const SpeedCode& c : kSpeedCodes) {
        if (c.code == code) return c.result;
    }
    return KAL_STATUS_LIBRARY;
}

int KAL_EnumNIC_SRIOV_VFs(KovaTag function, KalVfMacList* list) {
    if (list == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // Refreshes the node first, so that the instances are listed from its renewed state.
    int rc = KAL_refresh_group(function);
    if (rc != 0) return rc;
    std::vector<uint32_t> instances;
    rc = VfInstances(function, instances);
    if (rc != 0) {
        list->count = 0;
        return rc;
    }
    // The list never holds more than its own room, whatever the caller says it has.
    const uint32_t capacity = list->count < KAL_VF_MAC_MAX ? list->count : KAL_VF_MAC_MAX;
    if (capacity < instances.size()) {
        // Tells the caller how many entries are needed: with room for 2 and 5 virtual functions,
        // `count` becomes 5 and no address is written.
        list->count = static_cast<uint32_t>(instances.size());
        return KAL_STATUS_BUFFER_SMALL;
    }
    for (size_t i = 0; i < instances.size(); ++i) {
        KovaTag group = 0;
        rc = VfGroup(function, instances[i], &group);
        if (rc == 0) {
            KalPropertyRequest mac[] = {{"MACAddress", list->MACAddress[i], 6}};
            rc = KAL_GetMacAddrProperties(group, 1, mac);
        }
        if (rc != 0) {
            // A failure halfway leaves some addresses written, so the count is set to 0 to keep
            // the caller from using a partial list.
            list->count = 0;
            return rc;
        }
    }
    list->count = static_cast<uint32_t>(instances.size());
    return 0;
}

int KAL_GetNICLogicalHbaTag(KovaTag function, const uint8_t* mac, KovaTag* tag) {
    if (tag == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    *tag = 0;
    // The tag is cleared before this check, so a caller that passes no address gets 0 and not an
    // old tag.
    if (mac == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    std::vector<uint32_t> instances;
    int rc = VfInstances(function, instances);
    if (rc != 0) return rc;
    for (uint32_t instance : instances) {
        KovaTag group = 0;
        uint8_t found[6] = {};
        KalPropertyRequest req[] = {{"MACAddress", found, sizeof found}};
        // A virtual function whose lookup or read reports a failure is passed over, so that it
        // does not hide a later one that matches.
        if (VfGroup(function, instance, &group) != 0 || KAL_GetMacAddrProperties(group, 1, req) != 0) continue;
        // Compares the six raw bytes, and the first match ends the search.
        if (std::memcmp(found, mac, sizeof found) == 0) {
            *tag = group;
            return 0;
        }
    }
    return KAL_STATUS_NO_SUCH_VF;
}

int KAL_GetNIC_SRIOV_VFProps(KovaTag function, const uint8_t* mac, KalVfProps* props) {
    if (props == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    int rc = KAL_refresh_group(function);
    if (rc != 0) return rc;
    KovaTag vf = 0;
    // Comes after the refresh, because the search lists the instances again and should see the
    // renewed tree. It also checks `mac` for null.
    rc = KAL_GetNICLogicalHbaTag(function, mac, &vf);
    if (rc != 0) return rc;
    KalPropertyRequest link[] = {{"LinkStatus", props->LinkStatus, sizeof props->LinkStatus}};
    // The link status is optional: when it cannot be read the text becomes "Unknown" and the call
    // goes on.
    if (KAL_GetStringProperties(vf, 1, link) != 0) std::snprintf(props->LinkStatus, sizeof props->LinkStatus, "Unknown");
    KalPropertyRequest ints[] = {{"VLANID", &props->VLANID, 0}, {"TxRate", &props->TxRate, 0}};
    rc = KAL_GetIntProperties(vf, 2, ints);
    // The two numbers are read together, so a failure replaces both, even if one of them had
    // arrived. The failure is still returned, with the record filled.
    if (rc != 0) {
        props->VLANID = -1;
        props->TxRate = 0;
    }
    props->flag0 = 0;
    props->flag1 = 0;
    props->LinkStatus[sizeof props->LinkStatus - 1] = '\0';
    return rc;
}

int KAL_SetNIC_SRIOV_VFProps() { return KAL_STATUS_NOT_PROVIDED; }

int KAL_ConfigureBootTarget(KovaTag target, const KalBootTargetConfig* config) {
    if (config == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    auto blocks = KalNewActionBlocks();
    KovaTag action = 0;
    int rc = PrepareAction(target, "ConfigureBootTarget", *blocks, &action);
    if (rc != 0) return rc;
    KalActionParams& p = blocks->params;
    KalPutSlot(p, 0, config->bootFlag != 0 ? "True" : "False");
    // The buffer is one byte longer than the field and zeroed, so the text ends properly even when
    // all 259 bytes of the field are used.
    char priority[sizeof config->BootPriority + 1] = {};
    std::memcpy(priority, config->BootPriority, sizeof config->BootPriority);
    const bool named = strcasecmp(priority, "Primary") == 0 || strcasecmp(priority, "Secondary") == 0;
    // The caller's own spelling is passed on, so "primary" is sent in lower case; a text that is
    // neither name becomes "None".
    KalPutSlot(p, 1, named ? priority : "None");
    rc = KAL_do_action(target, action, &p, &blocks->result, 1);
    if (rc == 0) return 0;
    int code = 0;
    // The backend's code says why; a code that reads as success never turns the failure into one.
    if (LastCode(&code) && code != 0) return code;
    return rc;
}

int KAL_AddTargetPortalToTarget(KovaTag target, const KalTargetPortal* portal) {
    if (portal == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    auto blocks = KalNewActionBlocks();
    KovaTag action = 0;
    int rc = PrepareAction(target, "AddTargetPortal", *blocks, &action);
    if (rc != 0) return rc;
    KalActionParams& p = blocks->params;
    // Bit 0 of `flags` chooses which form of the address is valid; the other bits are not looked
    // at here.
    const uint8_t* a = (portal->flags & 1) != 0 ? portal->address.IPv6Address : portal->address.IPv4Address;
    if ((portal->flags & 1) != 0) {
        Ipv6AddressToString(a, p.slot[0]);
    } else {
        std::snprintf(p.slot[0], KOVA_PARAM_SLOT_SIZE, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    }
    // Port 0 is refused before the action is run, so no portal is added without a port number.
    if (portal->TargetPortNumber == 0) return KAL_STATUS_NO_ENTRY;
    KalPutSlotInt(p, 1, portal->TargetPortNumber);
    rc = KAL_do_action(target, action, &p, &blocks->result, 0);
    if (rc == 0) return 0;
    int code = 0;
    // Only the code for an existing portal gets a result of its own; other failures keep the
    // action's result.
    if (LastCode(&code) && code == kCodePortalExists) return KAL_STATUS_EXISTS;
    return rc;
}

int KAL_EraseConfig(KovaTag tag, const char* name, uint8_t value) {
    if (name == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    auto blocks = KalNewActionBlocks();
    KovaTag action = 0;
    int rc = PrepareAction(tag, name, *blocks, &action);
    if (rc != 0) return rc;
    // The slot receives the raw byte and not its digits: a value of 1 is stored as the byte 1, not
    // as the character "1".
    blocks->params.slot[0][0] = static_cast<char>(value);
    blocks->params.slot[0][1] = '\0';
    int code = 0;
    char text[KAL_STATUS_TEXT_SIZE] = {};
    rc = KAL_do_action_with_status(tag, action, &blocks->params, &blocks->result, &code, text);
    if (rc == 0) return 0;
    // The action's return value decides: 55 becomes KAL_STATUS_ERASE_REFUSED and any other failure
    // KAL_STATUS_LIBRARY. The code and text fetched with it are not passed on.
    return rc == kActionStatusEraseRefused ? KAL_STATUS_ERASE_REFUSED : KAL_STATUS_LIBRARY;
}

// Writes "True" or "False" with a capital, unlike the session flag below.
int KAL_Set_BootLUN(KovaTag lun, int flag) { return WriteFlag(lun, "BootLUN", flag, "True", "False"); }

int KAL_SetSession_iSCSIBoot(KovaTag session, int flag) { return WriteFlag(session, "iSCSIBoot", flag, "true", "false"); }
