// Property setters of converged functions and ports.
#include "KalSetters.h"

#include "KalInternal.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The library's last-status code that KAL_SetPortPhysicalProperties turns into
// KAL_STATUS_BEACON_ON.
constexpr int kCodeBeaconOn = 236;

// The text a flag setter writes for 1 and 0; nullptr for a value it does not take.
const char* FlagText(int value, const char* on, const char* off) {
    if (value == 1) return on;
    if (value == 0) return off;
    return nullptr;
}

// A value other than 0 and 1 ends with KAL_STATUS_NO_ENTRY and nothing is written. The two texts
// are passed in because the library's properties differ in wording: "yes", "True" or "Enabled".
int WriteFlag(KovaTag parent, const char* property, int value, const char* on, const char* off) {
    const char* text = FlagText(value, on, off);
    if (text == nullptr) return KAL_STATUS_NO_ENTRY;
    return KalWriteProperty(parent, property, text);
}

// A text field of a caller's record as a terminated text.
template <size_t N>
bool Filled(const char (&field)[N]) {
    // The length is bounded by N because a field filled to its last byte may have no terminator.
    return strnlen(field, N) != 0;
}

// The copy is one byte longer than the field and starts zeroed, so a field using all N bytes still
// ends in a terminator.
template <size_t N>
int WriteField(KovaTag group, const char* property, const char (&field)[N]) {
    char text[N + 1] = {};
    std::memcpy(text, field, N);
    return KalWriteProperty(group, property, text);
}

// Shared by initiator, targets and portals, which differ only in the group name. An empty field
// means that the option stays as it is, so a record can carry a single change.
int SetLoginOptions(KovaTag tag, const char* group, const KalLoginOptions* o) {
    if (o == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag options = 0;
    int rc = KAL_get_node_tag(tag, group, &options, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    if (Filled(o->DataDigest) && (rc = WriteField(options, "DataDigest", o->DataDigest)) != 0) return rc;
    if (Filled(o->HeaderDigest) && (rc = WriteField(options, "HeaderDigest", o->HeaderDigest)) != 0) return rc;
    if (Filled(o->ImmediateData) && (rc = WriteField(options, "ImmediateData", o->ImmediateData)) != 0) return rc;
    if (Filled(o->InitialR2T)) {
        // Not every target lets InitialR2T change: a refused write is not the setter's failure,
        // but a missing property is.
        KovaTag prop = 0;
        // Lookup and write are separate calls here, so that the status of the first can be
        // returned and that of the second dropped.
        rc = KAL_get_node_tag(options, "InitialR2T", &prop, KOVA_NODE_PROPERTY);
        if (rc != 0) return rc;
        char text[sizeof o->InitialR2T + 1] = {};
        std::memcpy(text, o->InitialR2T, sizeof o->InitialR2T);
        KAL_set_property_val(options, prop, text, static_cast<int>(std::strlen(text)));
    }
    return 0;
}

// The group is looked up before the method is checked: where both are wrong, the caller gets the
// lookup's status.
int SetAuthOptions(KovaTag tag, const char* group, const KalAuthSettings* auth) {
    if (auth == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag authGroup = 0;
    int rc = KalFindGroup(tag, {group, "Authentication"}, &authGroup);
    if (rc != 0) return rc;
    // Unlike a login option, an empty method does not mean "leave it": the call is refused and
    // CHAP stays as it was.
    if (!Filled(auth->AuthenticationMethod)) return KAL_STATUS_NO_ENTRY;
    char method[sizeof auth->AuthenticationMethod + 1] = {};
    std::memcpy(method, auth->AuthenticationMethod, sizeof auth->AuthenticationMethod);
    // "None" in any case removes CHAP. Any other method goes on to KAL_ConfigureCHAP with the
    // whole record.
    if (strcasecmp(method, "None") == 0) return KAL_DeleteCHAP(authGroup);
    return KAL_ConfigureCHAP(authGroup, auth);
}

// Runs the port's "Beacon" action with its duration, its second value and the state.
int RunBeacon(KovaTag port, const char* duration, const char* state) {
    auto blocks = KalNewActionBlocks();
    KovaTag action = 0;
    int rc = KAL_get_node_tag(port, "Beacon", &action, KOVA_NODE_ACTION);
    if (rc != 0) return rc;
    // The slots go by position. Switching on sends "60", "0", "Enabled"; switching off sends "0",
    // "0", "Disabled".
    KalPutSlot(blocks->params, 0, duration);
    KalPutSlot(blocks->params, 1, "0");
    KalPutSlot(blocks->params, 2, state);
    return KAL_do_action(port, action, &blocks->params, &blocks->result, 0);
}

}  // namespace

// The alias is written on every call, so a caller who wants to keep it must fill in the present
// one. The name follows only once the alias was accepted.
int KAL_SetiSCSILogicalProperties(KovaTag function, const KalIscsiLogicalProperties* initiator) {
    if (initiator == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int rc = KAL_get_node_tag(function, "InitiatoriSCSIName", &group, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    // An empty alias clears it; an empty name keeps the one there is.
    rc = WriteField(group, "InitiatorAlias", initiator->InitiatorAlias);
    if (rc != 0) return rc;
    if (Filled(initiator->InitiatoriSCSIName)) return WriteField(group, "InitiatoriSCSIName", initiator->InitiatoriSCSIName);
    return 0;
}

int KAL_SetiSCSIPhysicalProperties(KovaTag function, const int32_t* biosEnable) {
    if (biosEnable == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    return WriteFlag(function, "iSCSIBIOSEnable", *biosEnable, "yes", "no");
}

// Here 0 and 1 are the only values taken; another nonzero byte is not read as true but gives
// KAL_STATUS_NO_ENTRY.
int KAL_SetiSCSI_MPIO(KovaTag function, uint8_t enabled) { return WriteFlag(function, "MPIOEnabled", enabled, "True", "False"); }

// The flag belongs to the "iSNS" group below the function, so that group's lookup failure is
// returned before `state` is examined.
int KAL_SetiSNSState(KovaTag function, int32_t state) {
    KovaTag isns = 0;
    int rc = KAL_get_node_tag(function, "iSNS", &isns, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    return WriteFlag(isns, "iSNSEnabled", state, "yes", "no");
}

int KAL_SetiSCSILoginOptions(KovaTag function, const KalLoginOptions* options) {
    return SetLoginOptions(function, "InitiatorLoginOptions", options);
}

int KAL_SetTargetLoginOptions(KovaTag target, const KalLoginOptions* options) {
    return SetLoginOptions(target, "TargetLoginOptions", options);
}

int KAL_SetSendTargetPortalLoginOptions(KovaTag portal, const KalLoginOptions* options) {
    return SetLoginOptions(portal, "SendTargetPortalLoginOptions", options);
}

// The settings go to the "Authentication" group inside the same login-options group that
// KAL_SetiSCSILoginOptions writes to.
int KAL_SetiSCSIAuthOptions(KovaTag function, const KalAuthSettings* auth) {
    return SetAuthOptions(function, "InitiatorLoginOptions", auth);
}

int KAL_SetTargetAuthOptions(KovaTag target, const KalAuthSettings* auth) {
    return SetAuthOptions(target, "TargetLoginOptions", auth);
}

int KAL_SetSendTargetPortalAuthOptions(KovaTag portal, const KalAuthSettings* auth) {
    return SetAuthOptions(portal, "SendTargetPortalLoginOptions", auth);
}

int KAL_SetTargetProperties(KovaTag target, const int32_t* eto) {
    if (eto == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    char text[16];
    // Sixteen bytes hold the longest 32-bit number, "-2147483648", with its terminator. The value
    // is sent without a range check of its own.
    std::snprintf(text, sizeof text, "%d", *eto);
    return KalWriteProperty(target, "ETO", text);
}

int KAL_SetNicPhysicalProperties(KovaTag function, const KalNicSettings* s) {
    if (s == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    const struct {
        const char* property;
        int32_t value;
    } states[] = {{"SRIOVState", s->SRIOVState}, {"VEPAState", s->VEPAState}};
    for (const auto& st : states) {
        // Only -1 skips a state. With SRIOVState 1 and VEPAState 2 the first is written, then the
        // call ends with KAL_STATUS_NO_ENTRY and the MAC is not reached.
        if (st.value == -1) continue;
        int rc = WriteFlag(function, st.property, st.value, "Enabled", "Disabled");
        if (rc != 0) return rc;
    }
    if (isNewMacAddress(s->MACAddress) != 0) {
        const uint8_t* m = s->MACAddress;
        // Six pairs of digits, five dashes and the terminator make exactly 18 bytes, as in
        // "02-1a-2b-3c-4d-5e".
        char text[18];
        std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
        int rc = KalWriteProperty(function, "MacAddress", text);
        if (rc != 0) return rc;
    }
    return 0;
}

int KAL_SetPortPhysicalProperties(KovaTag port, const KalPortSettings* s) {
    if (s == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // Tested before WriteFlag, which would answer any other value with KAL_STATUS_NO_ENTRY, while
    // here such a value means no change.
    if (s->PortState == 1 || s->PortState == 0) {
        int rc = WriteFlag(port, "PortState", s->PortState, "Enabled", "Disabled");
        if (rc != 0) return rc;
    }
    // Follows the port state, so a failed state write leaves the beacon alone.
    if (s->beacon == 1) {
        int rc = RunBeacon(port, "60", "Enabled");
        if (rc == 0) return 0;
        int code = 0;
        char text[KAL_STATUS_TEXT_SIZE] = {};
        // Asked right after the failed action, before another library call could replace the last
        // status. Code 236 becomes KAL_STATUS_BEACON_ON; anything else, a missing "Beacon" action
        // included, becomes KAL_STATUS_LIBRARY.
        if (KAL_get_last_status(&code, text) == 0 && code == kCodeBeaconOn) return KAL_STATUS_BEACON_ON;
        return KAL_STATUS_LIBRARY;
    }
    // Switching off returns the status of RunBeacon unchanged, without the translation used for
    // switching on.
    if (s->beacon == 0) return RunBeacon(port, "0", "Disabled");
    return 0;
}
