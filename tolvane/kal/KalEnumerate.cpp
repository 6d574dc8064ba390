// KAL enumeration: the instances of a repeated group ("Port0", "Port2", ...) as an array of tags.
#include "Kal.h"

#include <cstdio>
#include <vector>

namespace {

// Lists the instances of `group` below `parent` into `tags` and turns each into its node's tag.
int EnumerateBelow(KovaTag parent, const char* group, uint32_t* count, uint32_t* tags) {
    // The caller's capacity goes in through `count` and the number of instances comes back in it;
    // until the loop rewrites them, the entries of `tags` are instance numbers.
    int rc = KAL_get_valid_instances(parent, group, tags, count);
    if (rc != 0) return rc;
    // The array is converted in place: with group "Port" and instances 0 and 2, the entries 0 and
    // 2 become the tags of "Port0" and "Port2". An empty group skips the loop and answers 0 with a
    // count of 0.
    for (uint32_t i = 0; i < *count; ++i) {
        char name[KOVA_NODE_NAME_SIZE + 16];
        // The 16 spare bytes hold the number, at most ten digits for 32 bits, and the terminator.
        std::snprintf(name, sizeof name, "%s%u", group, tags[i]);
        KovaTag tag = 0;
        rc = KAL_get_node_tag(parent, name, &tag, KOVA_NODE_GROUP);
        if (rc != 0) return rc;  // entries from i on still hold instance numbers
        tags[i] = static_cast<uint32_t>(tag);
    }
    return 0;
}

// `*count` is input as well as output: the enumeration overwrites it with the number found, so a
// caller reusing the variable must set the capacity again before the next call.
bool CapacityOk(const uint32_t* count, const uint32_t* tags) {
    return count != nullptr && tags != nullptr && *count >= KAL_MIN_ARRAY;
}

}  // namespace

// Strandcores are looked up with parent tag 0, since no other node stands above them here.
int KAL_EnumerateStrandcores(uint32_t* count, uint32_t* tags) {
    if (!CapacityOk(count, tags)) return KAL_STATUS_ARRAY_SMALL;
    return EnumerateBelow(0, "Strandcore", count, tags);
}

int KAL_EnumerateHbas(KovaTag controller, int kind, uint32_t* count, uint32_t* tags) {
    if (!CapacityOk(count, tags)) return KAL_STATUS_ARRAY_SMALL;
    static constexpr const char* kGroups[] = {"PortDiscoveryAndConfiguration", "NICPhysicalHBA", "iSCSIPhysicalHBA",
                                              "LogicalHBA"};
    // The check must stay ahead of the indexing below and match the length of `kGroups`; kind 3,
    // "LogicalHBA", is the last valid one.
    if (kind < 0 || kind > 3) return KAL_STATUS_NO_ENTRY;
    return EnumerateBelow(controller, kGroups[kind], count, tags);
}

int KAL_EnumerateTargets(KovaTag tag, uint32_t* count, uint32_t* tags) {
    if (!CapacityOk(count, tags)) return KAL_STATUS_ARRAY_SMALL;
    return EnumerateBelow(tag, "Target", count, tags);
}

int KAL_EnumerateTargetSubGroup(KovaTag target, int kind, uint32_t* count, uint32_t* tags) {
    if (!CapacityOk(count, tags)) return KAL_STATUS_ARRAY_SMALL;
    static constexpr const char* kGroups[] = {"TargetPortal", "Session", "LUN"};
    // The same guard for three names: 0 is "TargetPortal", 1 "Session", 2 "LUN".
    if (kind < 0 || kind > 2) return KAL_STATUS_NO_ENTRY;
    return EnumerateBelow(target, kGroups[kind], count, tags);
}

namespace {

// Serves groups that sit one level down: it resolves `parentGroup` below `tag` first and lists the
// instances there. A missing parent group answers the lookup's failure with `count` and `tags`
// untouched.
int EnumerateInGroup(KovaTag tag, const char* parentGroup, const char* group, uint32_t* count, uint32_t* tags,
                     bool refresh = false) {
    if (!CapacityOk(count, tags)) return KAL_STATUS_ARRAY_SMALL;
    KovaTag parent = 0;
    int rc = KAL_get_node_tag(tag, parentGroup, &parent, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    if (refresh) {
        // The refresh has to come before the listing to have an effect on it, and its failure ends
        // the call before the array is written.
        rc = KAL_refresh_group(parent);
        if (rc != 0) return rc;
    }
    return EnumerateBelow(parent, group, count, tags);
}

}  // namespace

int KAL_EnumerateSendTargetPortals(KovaTag function, uint32_t* count, uint32_t* tags) {
    return EnumerateInGroup(function, "Discovery", "SendTargetPortal", count, tags);
}

int KAL_EnumerateExtFatModules(KovaTag controller, uint32_t* count, uint32_t* tags) {
    return EnumerateInGroup(controller, "ExtFATData", "ExtFATModule", count, tags);
}

// The one caller that asks for the refresh: "ChannelManagement" is refreshed before its channels
// are listed.
int KAL_EnumerateChannels(KovaTag controller, uint32_t* count, uint32_t* tags) {
    return EnumerateInGroup(controller, "ChannelManagement", "Channel", count, tags, true);
}

int KAL_EnumerateProfiles(KovaTag controller, uint32_t* count, uint32_t* tags) {
    return EnumerateInGroup(controller, "ProfileManagement", "Profile", count, tags);
}

int KAL_EnumerateProtocols(KovaTag tag, uint32_t* count, uint32_t* tags) {
    if (!CapacityOk(count, tags)) return KAL_STATUS_ARRAY_SMALL;
    return EnumerateBelow(tag, "Protocol", count, tags);
}

// `profile` is a node name used as it stands, so the path is "ProfileManagement", then that name,
// then "Port0", "Port1" and so on.
int KAL_EnumeratePMPorts(KovaTag controller, const char* profile, uint32_t* count, uint32_t* tags) {
    if (!CapacityOk(count, tags)) return KAL_STATUS_ARRAY_SMALL;
    if (profile == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag pm = 0;
    int rc = KAL_get_node_tag(controller, "ProfileManagement", &pm, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    KovaTag prof = 0;
    rc = KAL_get_node_tag(pm, profile, &prof, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    return EnumerateBelow(prof, "Port", count, tags);
}

int KAL_EnumeratePMPortFunctions(KovaTag port, uint32_t* count, uint32_t* tags) {
    if (!CapacityOk(count, tags)) return KAL_STATUS_ARRAY_SMALL;
    return EnumerateBelow(port, "Function", count, tags);
}

// The reverse of the enumeration: it lists the instances again, resolves the tag of each in turn
// and stops at the one equal to `tag`. That costs up to one lookup per instance.
int KAL_TagToInstance(KovaTag parent, const char* group, KovaTag tag, uint32_t* instance) {
    if (group == nullptr || instance == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    std::vector<uint32_t> inst(KAL_MIN_ARRAY);
    uint32_t count = KAL_MIN_ARRAY;
    int rc = KAL_get_valid_instances(parent, group, inst.data(), &count);
    if (rc != 0) return rc;
    // The second bound keeps the loop inside the vector whatever count the library answers.
    for (uint32_t i = 0; i < count && i < inst.size(); ++i) {
        char name[KOVA_NODE_NAME_SIZE + 16];
        std::snprintf(name, sizeof name, "%s%u", group, inst[i]);
        KovaTag found = 0;
        rc = KAL_get_node_tag(parent, name, &found, KOVA_NODE_GROUP);
        // A failed lookup ends the search, even if a later instance would have matched.
        if (rc != 0) return rc;
        if (found == tag) {
            *instance = inst[i];
            return 0;
        }
    }
    // Reached for an empty group or an unknown tag; `*instance` is left as it was.
    return KAL_STATUS_NO_ENTRY;
}
