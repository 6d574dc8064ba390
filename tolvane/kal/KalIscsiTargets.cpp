// iSCSI target and discovery actions: iSNS servers, send-target portals, static targets, discovery,
// login and logout, LUN rescans and the boot-target discovery through DHCP (the CHAP actions are in
// KalChap.cpp).
#include "KalInternal.h"
#include "KalIscsi.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// These codes come from KAL_get_last_status and are numbered apart from the KAL_STATUS values that
// the functions return: 21 here says that the target exists, while a returned 21 says that no
// entry was found. They must not be compared with an `rc`.
constexpr int kCodeTargetExists = 21;
constexpr int kCodePortalExists = 22;
constexpr int kCodeLoginRejected = 25;
constexpr int kCodeCredentialsRejected = 26;
constexpr int kCodeLoginRefused287 = 287;
constexpr int kCodeBootSession = 126;

// The last-status code of the latest call, or -1 when it cannot be fetched.
int LastCode() {
    // Has to be asked straight after the action in question, before another library call replaces
    // the code. The -1 equals none of the codes above, so callers fall through to their general
    // failure.
    int code = -1;
    char text[KAL_STATUS_TEXT_SIZE] = {};
    if (KAL_get_last_status(&code, text) != 0) return -1;
    return code;
}

// Marks the slot as carrying no value, which differs from an empty text. A value put into the slot
// later overwrites the mark.
void MarkNoValue(KalActionParams& params, int slot) { params.slot[slot][0] = static_cast<char>(KOVA_NO_VALUE); }

// The address the flags mean, as slot text; false when it is not usable.
bool AddressSlot(KalActionParams& params, int slot, const KalIpAddress& a, uint8_t flags) {
    // Just the family named by the flag is looked at: with the bit set, a good IPv4 address beside
    // an unusable IPv6 one still gives false.
    if ((flags & KAL_ADDRESS_IPV6) != 0) {
        if (isNewIpv6Address(a.IPv6Address) == 0) return false;
        char text[64];
        Ipv6AddressToString(a.IPv6Address, text);
        return KalPutSlot(params, slot, text);
    }
    if (isNewIpAddress(a.IPv4Address) == 0) return false;
    char text[16];
    KalIpv4Text(a.IPv4Address, text);
    return KalPutSlot(params, slot, text);
}

// The boot priority as sent: "Primary" or "Secondary" as given (any case), else "None".
const char* BootPriority(const char* priority) {
    // Returns the caller's own pointer, so "primary" is sent in lower case as given and the text
    // must live until it is in the slot. `priority` must not be null.
    if (strcasecmp(priority, "Primary") == 0 || strcasecmp(priority, "Secondary") == 0) return priority;
    return "None";
}

// Runs `action` of group `group` below `tag` (none: `tag` itself) with empty parameters.
int RunPlain(KovaTag tag, const char* group, const char* action) {
    KovaTag parent = 0;
    KovaTag act = 0;
    // `parent` becomes the node that holds the action, the group or `tag` itself, and the action
    // has to be run on that node.
    int rc = KalFindAction(tag, group, action, &parent, &act);
    if (rc != 0) return rc;
    auto blocks = KalNewActionBlocks();
    return KAL_do_action(parent, act, &blocks->params, &blocks->result, 0);
}

// Runs `action` of `parent` with the instance number of the `entry` group whose tag is `entryTag`
// in slot 0; 21, and nothing run, when no such group is there.
int RunOnInstance(KovaTag parent, const char* entry, KovaTag entryTag, const char* action, int* status = nullptr) {
    uint32_t instance = 0;
    // The library's delete and logout actions name an entry by instance number, whereas callers
    // hold its tag. Translating first means that a stale tag ends here, before anything is
    // changed.
    int rc = KAL_TagToInstance(parent, entry, entryTag, &instance);
    if (rc != 0) return rc;
    KovaTag act = 0;
    if ((rc = KAL_get_node_tag(parent, action, &act, KOVA_NODE_ACTION)) != 0) return rc;
    auto blocks = KalNewActionBlocks();
    KalPutSlotInt(blocks->params, 0, instance);
    // With `status` given, the library's code is delivered beside the return value, so the caller
    // can judge the two separately; the accompanying text is discarded.
    if (status == nullptr) return KAL_do_action(parent, act, &blocks->params, &blocks->result, 0);
    char text[KAL_STATUS_TEXT_SIZE] = {};
    return KAL_do_action_with_status(parent, act, &blocks->params, &blocks->result, status, text);
}

}  // namespace

int KAL_AddiSNSServer(KovaTag function, const KalIsnsServer* server) {
    KovaTag isns = 0;
    KovaTag action = 0;
    // The lookup precedes the argument checks, so on a function without this action the lookup's
    // failure is returned even for a null `server`.
    int rc = KalFindAction(function, "iSNS", "ConfigureiSNSServer", &isns, &action);
    if (rc != 0) return rc;
    if (server == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    auto blocks = KalNewActionBlocks();
    // The address the flags name must be usable: a zero address would be configured as the server.
    if (!AddressSlot(blocks->params, 0, server->server.address, server->server.flags)) return KAL_STATUS_BAD_ARGUMENT;
    // A port of -1 means not given, and this action has no default for it.
    if (server->server.port == -1) return KAL_STATUS_BAD_ARGUMENT;
    KalPutSlotInt(blocks->params, 1, server->server.port);
    return KAL_do_action(isns, action, &blocks->params, &blocks->result, 0);
}

int KAL_DeleteiSNSServer(KovaTag function, KovaTag server) {
    KovaTag isns = 0;
    int rc = KalFindGroup(function, {"iSNS"}, &isns);
    if (rc != 0) return rc;
    KovaTag action = 0;
    // Looked up ahead of RunOnInstance so that a missing action is reported before a missing
    // server. The tag is not passed on; RunOnInstance finds it again.
    if ((rc = KAL_get_node_tag(isns, "DeleteiSNSServer", &action, KOVA_NODE_ACTION)) != 0) return rc;
    return RunOnInstance(isns, "iSNSServer", server, "DeleteiSNSServer");
}

int KAL_DiscoveriSNSServers(KovaTag function) { return RunPlain(function, "iSNS", "DiscoveryiSNSThruDHCP"); }

int KAL_AddSendTargetPortal(KovaTag function, const KalPortalAddress* portal) {
    KovaTag discovery = 0;
    KovaTag action = 0;
    int rc = KalFindAction(function, "Discovery", "AddSendTargetPortal", &discovery, &action);
    if (rc != 0) return rc;
    if (portal == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    auto blocks = KalNewActionBlocks();
    if (!AddressSlot(blocks->params, 0, portal->address, portal->flags)) return KAL_STATUS_BAD_ARGUMENT;
    if (portal->port == -1) return KAL_STATUS_BAD_ARGUMENT;
    KalPutSlotInt(blocks->params, 1, portal->port);
    rc = KAL_do_action(discovery, action, &blocks->params, &blocks->result, 0);
    // The code is consulted only after a failure, since a successful call says nothing about an
    // existing portal.
    if (rc != 0 && LastCode() == kCodePortalExists) return KAL_STATUS_EXISTS;
    return rc;
}

int KAL_DelSendTargetPortal(KovaTag function, KovaTag portal) {
    KovaTag discovery = 0;
    int rc = KalFindGroup(function, {"Discovery"}, &discovery);
    if (rc != 0) return rc;
    return RunOnInstance(discovery, "SendTargetPortal", portal, "DeleteSendTargetPortal");
}

int KAL_RefreshTargets(KovaTag function) { return RunPlain(function, "Discovery", "RefreshAvailableTargets"); }

// A null group makes RunPlain look for the action directly on `tag`, as the rescan below does too.
int KAL_DiscoverTargets(KovaTag tag) { return RunPlain(tag, nullptr, "DiscoverTargets"); }

int KAL_RescanLuns(KovaTag tag) { return RunPlain(tag, nullptr, "RescanLUNs"); }

int KAL_AddTarget(KovaTag function, KalTargetRequest* request) {
    if (request == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // Cleared before any check that can fail, so a non-zero value afterwards means that this call
    // created the target.
    request->newTarget = 0;
    KovaTag action = 0;
    int rc = KAL_get_node_tag(function, "AddTarget", &action, KOVA_NODE_ACTION);
    if (rc != 0) return rc;
    auto blocks = KalNewActionBlocks();
    KalActionParams& p = blocks->params;
    // The second test catches a name that fills its array without a terminator; KalPutSlot takes a
    // plain string and would read on past the array.
    if (strnlen(request->name, sizeof request->name) == 0 || strnlen(request->name, sizeof request->name) == sizeof request->name)
        return KAL_STATUS_NO_ENTRY;
    KalPutSlot(p, 0, request->name);
    if (!AddressSlot(p, 1, request->address, request->flags)) return KAL_STATUS_NO_ENTRY;
    // Zero is the refused value here, unlike the -1 of the iSNS and portal actions.
    if (request->port == 0) return KAL_STATUS_NO_ENTRY;
    KalPutSlotInt(p, 2, request->port);
    KalPutSlot(p, 3, request->boot.bootFlag != 0 ? "True" : "False");
    KalPutSlot(p, 4, BootPriority(request->boot.BootPriority));

    rc = KAL_do_action(function, action, &p, &blocks->result, 1);
    int32_t created = 0;
    // On success the result block starts with the new target's number. It is copied out because
    // the block is raw bytes with no promised alignment for an int32_t.
    std::memcpy(&created, blocks->result.data, sizeof created);
    if (rc == 0 && created > 0) {
        request->newTarget = created;
        return 0;
    }
    // Also reached when the action returned 0 without a positive number, so an existing target is
    // recognised by its code in either case.
    return LastCode() == kCodeTargetExists ? KAL_STATUS_EXISTS : rc;
}

int KAL_DelTarget(KovaTag function, KovaTag target) {
    int code = -1;
    // A deleted target is a success whatever code the library kept beside it.
    return RunOnInstance(function, "Target", target, "DeleteTarget", &code);
}

int KAL_TargetLogin(KovaTag targetTag, const KalLoginRequest* login, const KalTargetRequest* target) {
    if (login == nullptr || target == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    auto blocks = KalNewActionBlocks();
    KalActionParams& p = blocks->params;
    // Address, port, text and number are optional: they start as "no value" and are overwritten
    // below when supplied. The two boot slots are filled on every call and need no mark.
    for (int i = 0; i < 4; ++i) MarkNoValue(p, i);
    if ((login->flags & KAL_ADDRESS_IPV6) != 0) {
        char text[64];
        Ipv6AddressToString(login->address.IPv6Address, text);
        KalPutSlot(p, 0, text);
    } else if (isNewIpAddress(login->address.IPv4Address) != 0) {
        char text[16];
        KalIpv4Text(login->address.IPv4Address, text);
        KalPutSlot(p, 0, text);
    }
    if (login->port != -1) KalPutSlotInt(p, 1, login->port);
    // `loginText` may fill its array without a terminator; the length stops at the array's end and
    // the terminator is added in the slot, which needs room for one character more.
    const size_t textLen = strnlen(login->loginText, sizeof login->loginText);
    if (textLen != 0) {
        std::memcpy(p.slot[2], login->loginText, textLen);
        p.slot[2][textLen] = '\0';
    }
    if (login->loginNumber != -1) KalPutSlotInt(p, 3, login->loginNumber);
    // Only the boot settings are taken from `target`; the address and the port come from `login`.
    KalPutSlot(p, 4, target->boot.bootFlag != 0 ? "True" : "False");
    KalPutSlot(p, 5, BootPriority(target->boot.BootPriority));

    KovaTag action = 0;
    int rc = KAL_get_node_tag(targetTag, "Login", &action, KOVA_NODE_ACTION);
    if (rc != 0) return rc;
    if (KAL_do_action(targetTag, action, &p, &blocks->result, 1) == 0) return 0;
    // The action's own status is replaced by one that tells the reason: 25 and 26 both become a
    // refused login, 287 keeps a status of its own, and anything else, including the -1 of an
    // unavailable code, is a general failure.
    switch (LastCode()) {
        case kCodeLoginRejected:
        case kCodeCredentialsRejected: return KAL_STATUS_LOGIN_REFUSED;
        case kCodeLoginRefused287: return KAL_STATUS_LOGIN_REFUSED_287;
        default: return KAL_STATUS_LOGIN_FAILED;
    }
}

int KAL_TargetLogout(KovaTag targetTag, KovaTag session) {
    int rc = RunOnInstance(targetTag, "Session", session, "Logout");
    // KAL_STATUS_NO_ENTRY is excluded because no logout ran in that case, and the last code would
    // belong to some earlier call.
    if (rc != 0 && rc != KAL_STATUS_NO_ENTRY && LastCode() == kCodeBootSession) return KAL_STATUS_BOOT_SESSION;
    return rc;
}

int KAL_Set_DiscoverBootTargetThruDHCP(KovaTag tag, uint8_t enable) {
    KovaTag prop = 0;
    int rc = KAL_get_node_tag(tag, "DiscoverBootTargetThruDHCP", &prop, KOVA_NODE_PROPERTY);
    if (rc != 0) return rc;
    // Exactly 1 enables; any other value, 2 or 255 for example, disables.
    const char* value = enable == 1 ? "Enabled" : "Disabled";
    rc = KAL_set_property_val(tag, prop, value, static_cast<int>(std::strlen(value)));
    if (rc == 0) return 0;
    // The library's own code of the refused write; one of 0 (or none) would read as success.
    int code = LastCode();
    return code > 0 ? code : rc;
}
