// Small helpers the KAL_ source files share: group paths, property writes, action blocks and
// their slots.
#include "KalInternal.h"

#include <cstdio>
#include <cstring>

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

int KalWriteProperty(KovaTag parent, const char* name, const char* value) {
    KovaTag prop = 0;
    int rc = KAL_get_node_tag(parent, name, &prop, KOVA_NODE_PROPERTY);
    if (rc != 0) return rc;
    return KAL_set_property_val(parent, prop, value, static_cast<int>(std::strlen(value)));
}

bool KalPutSlot(KalActionParams& params, int slot, const char* text) {
    char* s = params.slot[slot];
    size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n >= sizeof params.slot[slot]) {
        s[0] = '\0';
        return false;
    }
    std::memcpy(s, text != nullptr ? text : "", n);
    s[n] = '\0';
    return true;
}

void KalPutSlotInt(KalActionParams& params, int slot, long long value) {
    std::snprintf(params.slot[slot], sizeof params.slot[slot], "%lld", value);
}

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
    int rc = KalFindAction(group, nullptr, action, &parent, &tag);
    if (rc != 0) return rc;
    return KAL_do_action(group, tag, &blocks.params, &blocks.result, callerStatus);
}
