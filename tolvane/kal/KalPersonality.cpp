// Loopback mode, personality and link reconfiguration of a converged controller.
#include "KalPersonality.h"
#include "KalInternal.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Runs the loopback, personality and link configuration operations of a controller by turning each
// call into named lookups below the caller's tag, followed by property reads or one action. Reads
// look up a group first and then copy its values into the caller's record; changes put their
// arguments as text into numbered parameter slots and run an action. Nothing is kept between calls
// except the library's own last status, which must be fetched straight after the failure it
// explains. The personality functions turn that status into their own results, while the loopback
// and link functions hand back what the lookup, read or action gave.
constexpr int kLastStatusPersonalities = 176;
constexpr int kLastStatusConfigured = 177;
constexpr int kLastStatusInvalidValue = 6;
constexpr int kLastStatusNotSupported = 151;

// Gives the text the action expects for a KAL_LOOPBACK_* value, or nullptr for any other number,
// which LoopbackAction uses to refuse the call.
const char* LoopbackTypeText(int type) {
    switch (type) {
        case KAL_LOOPBACK_MAC: return "MacLoopBack";
        case KAL_LOOPBACK_PHY: return "PhyLoopBack";
        case KAL_LOOPBACK_ONE_PORT: return "OnePortLoopBack";
        default: return nullptr;
    }
}

// Runs a "Diagnostics" action with the two ports and, when given, the loopback type.
int LoopbackAction(KovaTag tag, const char* action, int sourcePort, int destinationPort, const int* type) {
    // The lookup comes before the check of the type, so a controller without the action answers
    // with the lookup's failure even when the type is bad too.
    KovaTag diag = 0;
    KovaTag act = 0;
    int rc = KalFindAction(tag, "Diagnostics", action, &diag, &act);
    if (rc != 0) return rc;
    auto blocks = KalNewActionBlocks();
    // The slots go by position: 0 is the source port, 1 the destination port and 2 the loopback
    // type. Swapping them would change the request without any error here.
    KalPutSlotInt(blocks->params, 0, sourcePort);
    KalPutSlotInt(blocks->params, 1, destinationPort);
    // Leaving loopback mode passes no type, so slot 2 then stays as the new blocks came.
    if (type != nullptr) {
        const char* text = LoopbackTypeText(*type);
        if (text == nullptr) return KAL_STATUS_NO_ENTRY;
        KalPutSlot(blocks->params, 2, text);
    }
    return KAL_do_action(diag, act, &blocks->params, &blocks->result, 0);
}

// Copies at most 19 characters and the terminator.
void CopyName(char (&to)[KAL_PERSONALITY_NAME_SIZE], const char* from, size_t len) {
    // The length is cut before the copy, so the terminator always has room: with 20 bytes, a name
    // of 25 characters keeps its first 19.
    if (len > sizeof to - 1) len = sizeof to - 1;
    std::memcpy(to, from, len);
    to[len] = '\0';
}

// Why a personality property could not be read, by the library's last status.
int PersonalityReadFailure() {
    // Must run before any other library call, since it asks for the last status and a later call
    // could replace it. The text is fetched only because the call needs a buffer for it; the code
    // alone decides the result.
    int code = 0;
    char text[KAL_STATUS_TEXT_SIZE] = {};
    if (KAL_get_last_status(&code, text) != 0) return KAL_STATUS_LIBRARY;
    if (code == kLastStatusPersonalities) return KAL_STATUS_PERSONALITIES_UNREADABLE;
    if (code == kLastStatusConfigured) return KAL_STATUS_CONFIGURED_UNREADABLE;
    return KAL_STATUS_LIBRARY;
}

}  // namespace

int KAL_EnterLoopbackMode(KovaTag tag, int sourcePort, int destinationPort, int loopbackType) {
    return LoopbackAction(tag, "EnterLoopBackMode", sourcePort, destinationPort, &loopbackType);
}

int KAL_ExitLoopbackMode(KovaTag tag, int sourcePort, int destinationPort) {
    // The null type tells LoopbackAction to send the two ports only.
    return LoopbackAction(tag, "ExitLoopBackMode", sourcePort, destinationPort, nullptr);
}

int KAL_GetAdapterPersonalityInfo(KovaTag controller, KalPersonalityInfo* info) {
    if (info == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int rc = KAL_get_node_tag(controller, "Personality", &group, KOVA_NODE_GROUP);
    if (rc != 0) return rc;

    // One read at a time, so that the last status fetched after a failure is that read's own.
    char current[KAL_VALUE_SIZE] = {};
    char available[KAL_VALUE_SIZE] = {};
    char configured[KAL_VALUE_SIZE] = {};
    KalPropertyRequest req[] = {{"CurrentPersonality", current, sizeof current},
                                {"AvailablePersonalities", available, sizeof available},
                                {"ConfiguredPersonality", configured, sizeof configured}};
    for (KalPropertyRequest& r : req) {
        // The first failure ends the call before anything is copied, so the caller's record is
        // still untouched at that point.
        if (KAL_GetStringProperties(group, 1, &r) != 0) return PersonalityReadFailure();
    }

    CopyName(info->current, current, std::strlen(current));
    CopyName(info->configured, configured, std::strlen(configured));
    info->count = 0;
    // Splits the list at "/" and skips empty parts, so "A//B/" gives the two names "A" and "B".
    // Names after the first KAL_MAX_PERSONALITIES are dropped without an error.
    for (const char* p = available; *p != '\0' && info->count < KAL_MAX_PERSONALITIES;) {
        size_t len = std::strcspn(p, "/");
        if (len != 0) CopyName(info->available[info->count++], p, len);
        p += len;
        // Steps over the separator only when there is one; at the end of the text the pointer
        // stays on the terminator, which ends the loop.
        if (*p == '/') ++p;
    }
    return 0;
}

int KAL_ChangeAdapterPersonality(KovaTag controller, const char* personality) {
    if (personality == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    KovaTag action = 0;
    int rc = KalFindAction(controller, "Personality", "SetPersonality", &group, &action);
    if (rc != 0) return rc;
    auto blocks = KalNewActionBlocks();
    // A cut name could name another personality.
    if (!KalPutSlot(blocks->params, 0, personality)) return KAL_STATUS_BAD_ARGUMENT;
    if (KAL_do_action(group, action, &blocks->params, &blocks->result, 0) == 0) return 0;

    // The action failed, so its reason is fetched at once. Codes 6 and 151 both become "refused";
    // any other code is a plain library failure.
    int code = 0;
    char text[KAL_STATUS_TEXT_SIZE] = {};
    if (KAL_get_last_status(&code, text) != 0) return KAL_STATUS_LIBRARY;
    if (code == kLastStatusInvalidValue || code == kLastStatusNotSupported) return KAL_STATUS_PERSONALITY_REFUSED;
    // A failed change stays a failure, also when the library's code reads 0.
    return KAL_STATUS_LIBRARY;
}

int KAL_GetPortLinkReconfigInfo(KovaTag tag, KalLinkReconfigInfo* info) {
    if (info == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int rc = KAL_get_node_tag(tag, "LinkReconfiguration", &group, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    std::vector<uint32_t> instances(KAL_MIN_ARRAY);
    // On entry this is the room in the array, on return the number of instances found.
    uint32_t count = KAL_MIN_ARRAY;
    if ((rc = KAL_get_valid_instances(group, "LinkConfig", instances.data(), &count)) != 0) return rc;
    // Caps the number at what the record's `entries` can hold, so both loops below stay inside the
    // array.
    if (count > KAL_MAX_LINK_CONFIGS) count = KAL_MAX_LINK_CONFIGS;

    KalPropertyRequest ids[] = {{"ActiveLinkConfigID", &info->ActiveLinkConfigID, 0},
                                {"ConfiguredLinkConfigID", &info->ConfiguredLinkConfigID, 0}};
    if ((rc = KAL_GetIntProperties(group, 2, ids)) != 0) return rc;

    // All the groups are looked up before any entry is read, so a missing group ends the call with
    // the entries untouched.
    KovaTag configs[KAL_MAX_LINK_CONFIGS] = {};
    for (uint32_t i = 0; i < count; ++i) {
        char name[32];
        // The name uses the instance number and not the loop index: instances 1 and 3 give
        // "LinkConfig1" and "LinkConfig3". The longest name takes 21 bytes with its terminator.
        std::snprintf(name, sizeof name, "LinkConfig%u", instances[i]);
        if ((rc = KAL_get_node_tag(group, name, &configs[i], KOVA_NODE_GROUP)) != 0) return rc;
    }
    info->count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        KalLinkConfigEntry& e = info->entries[i];
        KalPropertyRequest id[] = {{"linkConfigID", &e.linkConfigID, 0}};
        if ((rc = KAL_GetIntProperties(configs[i], 1, id)) != 0) return rc;
        if (e.linkConfigID != 0) ++info->count;
        KalPropertyRequest text[] = {{"LinkConfigDescription", e.LinkConfigDescription, sizeof e.LinkConfigDescription}};
        if ((rc = KAL_GetStringProperties(configs[i], 1, text)) != 0) return rc;
    }
    return 0;
}

int KAL_SetPortLinkReConfigInfo(KovaTag tag, int linkConfigId, uint8_t factory) {
    auto blocks = KalNewActionBlocks();
    KalPutSlotInt(blocks->params, 0, linkConfigId);
    KovaTag group = 0;
    int rc = KAL_get_node_tag(tag, "LinkReconfiguration", &group, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    // One function serves both actions, and `factory` only picks the name; the parameter block is
    // the same.
    return KalRunAction(group, factory != 0 ? "SetLinkConfigFactoryDefaults" : "SetLinkConfigID", *blocks);
}
