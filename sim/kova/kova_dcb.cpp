// Data-center bridging actions of the stand-in: a priority group's membership and bandwidth
// ("ConfigurePGSettings"), and the administrator's application TLVs, kept as slot instances
// "ApplicationTLV<N>" that "AddApplicationTLV" fills and "DeleteApplicationTLV" empties.
#include "kova_actions.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kova {

namespace {

constexpr int kPriorityGroups = 8;
constexpr long kMaxBandwidth = 100;  // percent of the link, over all priority groups together

// Stored form of DCB numbers: lower-case hex with prefix, so 32962 becomes "0x80c2". The buffer
// holds the longest case, "0x" plus 16 digits and the terminator.
std::string Hex(unsigned long v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%lx", v);
    return buf;
}

// Base 16 with an optional "0x": "18" and "0x18" both give 24. The whole text must be consumed, so
// "0G" fails at the G. The empty check is needed because strtoul would stop at once on the
// terminator and pass for a valid 0.
bool ParseHex(const std::string& s, unsigned long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtoul(s.c_str(), &end, 16);
    return *end == '\0';
}

// A group without the property counts as 0 in the sum, as does a value that doesn't start with a
// number.
long CurrentBandwidth(const Tree& tree, StateStore& store, const Node& pg) {
    const Node* p = Child(tree, pg, "Bandwidth", KOVA_NODE_PROPERTY);
    return p == nullptr ? 0 : std::strtol(CurrentValue(store, *p).c_str(), nullptr, 10);
}

// "ConfigurePGSettings" in group "PG<n>": the priorities (a bitmap of 0-7) and the bandwidth; the
// bandwidths of the eight groups may not add up to more than the whole link.
Outcome ConfigurePriorityGroup(const Tree& tree, StateStore& store, const Node& action, const ActionArgs& args) {
    const Node& pg = tree.nodes[static_cast<size_t>(action.parent)];
    const Node& admin = tree.nodes[static_cast<size_t>(pg.parent)];
    unsigned long members = 0;
    long bandwidth = 0;
    if (!ParseHex(args.value[0], members) || !ParseDecimal(args.value[1], bandwidth))
        return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE, "Invalid Value");
    // Eight bits, one for each priority. The bandwidth is bounded on its own first, then as part
    // of the sum below.
    if (members > 0xFF || bandwidth < 0 || bandwidth > kMaxBandwidth)
        return Failure(KOVA_STATUS_OUT_OF_RANGE, KOVA_STATUS_OUT_OF_RANGE, "Value out of range");
    // Starts from the requested value and skips this group's stored one, which it replaces. With
    // 60 in the other groups, a request for 40 gives 100 and passes, whatever this group held
    // before; 50 gives 110 and is refused.
    long total = bandwidth;
    for (int i = 0; i < kPriorityGroups; ++i) {
        const std::string name = "PG" + std::to_string(i);
        if (name == pg.name) continue;
        if (const Node* other = Child(tree, admin, name.c_str(), KOVA_NODE_GROUP))
            total += CurrentBandwidth(tree, store, *other);
    }
    if (total > kMaxBandwidth)
        return Failure(KOVA_STATUS_OUT_OF_RANGE, KOVA_STATUS_OUT_OF_RANGE,
                       "Value out of range: the priority groups' bandwidths add up to " + std::to_string(total) + "%");
    std::string error;
    if (!WriteProperty(tree, store, pg, "PriorityMembership", Hex(members), error) ||
        !WriteProperty(tree, store, pg, "Bandwidth", std::to_string(bandwidth), error))
        return Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error);
    return Success();
}

// Null for an index the tree doesn't describe, and for a group of that name that is not a slot. A
// slot that is returned may still be absent; callers check NodePresent.
const Node* TlvSlot(const Tree& tree, const Node& group, long index) {
    const Node* g = Child(tree, group, ("ApplicationTLV" + std::to_string(index)).c_str(), KOVA_NODE_GROUP);
    return g != nullptr && g->slot ? g : nullptr;
}

// Reads back what Hex wrote: "0x8906" gives 35078. Comparing numbers instead of text makes prefix
// and letter case irrelevant.
unsigned long SlotValue(const Tree& tree, StateStore& store, const Node& slot, const char* name) {
    const Node* p = Child(tree, slot, name, KOVA_NODE_PROPERTY);
    return p == nullptr ? 0 : std::strtoul(CurrentValue(store, *p).c_str(), nullptr, 16);
}

// "AddApplicationTLV": protocol selector, protocol id and priority bitmap in decimal, the OUI
// optional; the entry takes the lowest free instance.
Outcome AddApplicationTlv(const Tree& tree, StateStore& store, const Node& action, const ActionArgs& args) {
    const Node& group = tree.nodes[static_cast<size_t>(action.parent)];
    // The setting supplies the OUI when the fourth argument is not given; either one goes through
    // the range check below.
    long selector = 0, id = 0, priorities = 0, oui = std::strtol(Setting(group, "tlv.oui", "32962").c_str(), nullptr, 10);
    if (!ParseDecimal(args.value[0], selector) || !ParseDecimal(args.value[1], id) ||
        !ParseDecimal(args.value[2], priorities) || (args.given[3] && !ParseDecimal(args.value[3], oui)))
        return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE, "Invalid Value");
    // The lower bounds also protect the casts to unsigned long further down, where a negative
    // number would wrap to a huge one.
    if (selector < 0 || selector > 3 || id < 0 || id > 0xFFFF || priorities < 0 || priorities > 0xFF || oui < 0 ||
        oui > 0xFFFFFF)
        return Failure(KOVA_STATUS_OUT_OF_RANGE, KOVA_STATUS_OUT_OF_RANGE, "Value out of range");
    const Node* free = nullptr;
    // Ends at the first index without a slot, so the slots must be numbered from 0 without gaps.
    // It doesn't stop at a free slot, because a later one may hold the same entry.
    for (long i = 0;; ++i) {
        const Node* slot = TlvSlot(tree, group, i);
        if (slot == nullptr) break;
        if (!NodePresent(tree, store, *slot)) {
            if (free == nullptr) free = slot;
            continue;
        }
        // Selector and id together identify an entry; the same pair with other priorities or
        // another OUI is still a duplicate.
        if (SlotValue(tree, store, *slot, "ProtocolSelector") == static_cast<unsigned long>(selector) &&
            SlotValue(tree, store, *slot, "ProtocolID") == static_cast<unsigned long>(id))
            return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE,
                           "Invalid Value: the application TLV is configured already");
    }
    if (free == nullptr)
        return Failure(KOVA_STATUS_OUT_OF_RANGE, KOVA_STATUS_OUT_OF_RANGE, "Value out of range: no room for another TLV");
    std::string error;
    // Presence is set last, and && stops at the first failed write, so a slot that could not be
    // filled is not marked as present.
    bool ok = WriteProperty(tree, store, *free, "ProtocolSelector", Hex(static_cast<unsigned long>(selector)), error) &&
              WriteProperty(tree, store, *free, "ProtocolID", Hex(static_cast<unsigned long>(id)), error) &&
              WriteProperty(tree, store, *free, "PriorityBitMap", Hex(static_cast<unsigned long>(priorities)), error) &&
              WriteProperty(tree, store, *free, "OUI", Hex(static_cast<unsigned long>(oui)), error) &&
              SetPresent(store, *free, true, error);
    return ok ? Success() : Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error);
}

// "DeleteApplicationTLV": slot 0 the instance number.
Outcome DeleteApplicationTlv(const Tree& tree, StateStore& store, const Node& action, const ActionArgs& args) {
    const Node& group = tree.nodes[static_cast<size_t>(action.parent)];
    long index = 0;
    if (!ParseDecimal(args.value[0], index))
        return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE, "Invalid Value");
    const Node* slot = TlvSlot(tree, group, index);
    // An absent slot is refused like an unknown one, so deleting the same instance twice fails the
    // second time.
    if (slot == nullptr || !NodePresent(tree, store, *slot))
        return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE,
                       "Invalid Value: no application TLV " + std::to_string(index));
    std::string error;
    // Only the presence changes; no property is written here. The slot is then free for the next
    // add, which writes all four values anew.
    if (!SetPresent(store, *slot, false, error)) return Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error);
    return Success();
}

}  // namespace

// A false return leaves `out` untouched. A true return means only that the action belongs here;
// whether it succeeded is in `out`.
bool DcbAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out) {
    if (n.name == "ConfigurePGSettings") out = ConfigurePriorityGroup(tree, store, n, args);
    else if (n.name == "AddApplicationTLV") out = AddApplicationTlv(tree, store, n, args);
    else if (n.name == "DeleteApplicationTLV") out = DeleteApplicationTlv(tree, store, n, args);
    else return false;
    return true;
}

}  // namespace kova
