// Small helpers the KAL_ source files share: group paths, property writes, action blocks and
// their slots.
#include "KalInternal.h"

#include <cstdio>
#include <cstring>

// Turns names into tags one tree level at a time, then reads, writes or runs what was found there.
// A nonzero status from a lookup goes back to the caller unchanged, so 0 alone means success. The
// group walk stores its result only after the whole path resolved; an empty path gives the
// starting tag itself.
int KalFindGroup(KovaTag tag, std::initializer_list<const char*> path, KovaTag* group) {
    KovaTag at = tag;
    for (const char* name : path) {
        KovaTag next = 0;
        int rc = KAL_get_node_tag(at, name, &next, KOVA_NODE_GROUP);
        if (rc != 0) return rc;
        at = next;
    }
    if (group != nullptr) *group = at;
    return 0;
}

// `value` must not be null, because its length is taken here; the length passed on leaves out the
// NUL.
int KalWriteProperty(KovaTag parent, const char* name, const char* value) {
    KovaTag prop = 0;
    int rc = KAL_get_node_tag(parent, name, &prop, KOVA_NODE_PROPERTY);
    if (rc != 0) return rc;
    return KAL_set_property_val(parent, prop, value, static_cast<int>(std::strlen(value)));
}

bool KalPutSlot(KalActionParams& params, int slot, const char* text) {
    char* s = params.slot[slot];
    size_t n = text != nullptr ? std::strlen(text) : 0;
    // The NUL needs a byte too, so a text exactly as long as the slot is already refused.
    if (n >= sizeof params.slot[slot]) {
        s[0] = '\0';
        return false;
    }
    // A null text counts as empty: n is 0, the slot becomes "" and the call succeeds.
    std::memcpy(s, text != nullptr ? text : "", n);
    s[n] = '\0';
    return true;
}

void KalPutSlotInt(KalActionParams& params, int slot, long long value) {
    std::snprintf(params.slot[slot], sizeof params.slot[slot], "%lld", value);
}

// Both output pointers must be valid; `groupTag` is written even when the lookup of the action
// then fails.
int KalFindAction(KovaTag tag, const char* group, const char* action, KovaTag* groupTag, KovaTag* actionTag) {
    *groupTag = tag;
    if (group != nullptr) {
        int rc = KAL_get_node_tag(tag, group, groupTag, KOVA_NODE_GROUP);
        if (rc != 0) return rc;
    }
    return KAL_get_node_tag(*groupTag, action, actionTag, KOVA_NODE_ACTION);
}

int KalRunAction(KovaTag group, const char* action, KalActionBlocks& blocks, int callerStatus) {
    KovaTag parent = 0;
    KovaTag tag = 0;
    // With no group name the action is searched in `group` itself, so `parent` comes back equal to
    // `group`.
    int rc = KalFindAction(group, nullptr, action, &parent, &tag);
    if (rc != 0) return rc;
    // The blocks are not cleared here, so parameters of an earlier run go along unless the caller
    // calls Clear() in between.
    return KAL_do_action(group, tag, &blocks.params, &blocks.result, callerStatus);
}

int KalReadText(KovaTag parent, const char* name, char* value, size_t size) {
    if (value == nullptr || size == 0) return KAL_STATUS_BAD_ARGUMENT;
    value[0] = '\0';
    KovaTag prop = 0;
    int rc = KAL_get_node_tag(parent, name, &prop, KOVA_NODE_PROPERTY);
    if (rc != 0) return rc;
    // The full value is read into a local buffer first, so a caller's smaller buffer only shortens
    // the copy.
    char text[KAL_VALUE_SIZE] = {};
    rc = KAL_get_property_val(parent, prop, text, sizeof text);
    if (rc == 0) std::snprintf(value, size, "%s", text);
    return rc;
}

void KalIpv4Text(const uint8_t* addr, char (&text)[16]) {
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", addr[0], addr[1], addr[2], addr[3]);
}

int KalInstanceTags(KovaTag group, const char* entry, uint32_t room, std::vector<KovaTag>& tags) {
    std::vector<uint32_t> inst(KAL_MIN_ARRAY);
    uint32_t count = KAL_MIN_ARRAY;
    int rc = KAL_get_valid_instances(group, entry, inst.data(), &count);
    if (rc != 0) return rc;
    if (count > room) count = room;  // the caller's table holds no more
    tags.clear();
    for (uint32_t i = 0; i < count; ++i) {
        char name[KOVA_NODE_NAME_SIZE + 16];
        // The name uses the reported instance number, not the loop index: "ARPTableEntry" with
        // instance 3 gives "ARPTableEntry3".
        std::snprintf(name, sizeof name, "%s%u", entry, inst[i]);
        KovaTag tag = 0;
        rc = KAL_get_node_tag(group, name, &tag, KOVA_NODE_GROUP);
        // A failure here leaves the tags found so far in `tags`, so callers must use the list only
        // after 0.
        if (rc != 0) return rc;
        tags.push_back(tag);
    }
    return 0;
}
