// A port's identification beacon and a target's portals in the stand-in: "Beacon" turns the port's
// beacon on or off (on while it is on already fails with code 236), and "AddTargetPortal" fills the
// lowest absent "TargetPortal<N>" slot of a target (code 214 when the address and port are there
// already).
#include "kova_actions.h"

#include <string>

namespace kova {

namespace {

constexpr int kCodeBeaconOn = 236;
constexpr int kCodePortalExists = 214;

std::string Current(const Tree& tree, StateStore& store, const Node& group, const char* name) {
    const Node* p = Child(tree, group, name, KOVA_NODE_PROPERTY);
    return p == nullptr ? std::string() : CurrentValue(store, *p);
}

// "Beacon": duration, a second value, then "Enabled" or "Disabled".
Outcome Beacon(const Tree& tree, StateStore& store, const Node& port, const ActionArgs& args) {
    const std::string& state = args.value[2];
    if (state != "Enabled" && state != "Disabled")
        return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE, "Invalid Value: beacon state '" + state + "'");
    if (state == "Enabled" && Current(tree, store, port, "BeaconState") == "Enabled")
        return Failure(KOVA_STATUS_FAILED, kCodeBeaconOn, "The beacon is already on");
    std::string error;
    if (!WriteProperty(tree, store, port, "BeaconState", state, error)) return Failure(KOVA_STATUS_UNKNOWN_ERROR, 5, error);
    return Success();
}

// "AddTargetPortal": the portal's address and port number.
Outcome AddTargetPortal(const Tree& tree, StateStore& store, const Node& target, const ActionArgs& args) {
    long port = 0;
    if (args.value[0].empty() || !ParseDecimal(args.value[1], port))
        return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE, "Invalid Value");
    if (port < 1 || port > 65535) return Failure(KOVA_STATUS_OUT_OF_RANGE, KOVA_STATUS_OUT_OF_RANGE, "Value out of range");
    for (const Node* p : Instances(tree, store, target, "TargetPortal")) {
        if (Current(tree, store, *p, "TargetIPAddress") == args.value[0] && Current(tree, store, *p, "TargetPortNumber") == args.value[1])
            return Failure(KOVA_STATUS_FAILED, kCodePortalExists, "The target portal exists");
    }
    for (int i = 0;; ++i) {
        const Node* slot = Child(tree, target, ("TargetPortal" + std::to_string(i)).c_str(), KOVA_NODE_GROUP);
        if (slot == nullptr) break;
        if (!slot->slot || NodePresent(tree, store, *slot)) continue;
        std::string error;
        if (!WriteProperty(tree, store, *slot, "TargetIPAddress", args.value[0], error) ||
            !WriteProperty(tree, store, *slot, "TargetPortNumber", args.value[1], error) || !SetPresent(store, *slot, true, error))
            return Failure(KOVA_STATUS_UNKNOWN_ERROR, 5, error);
        return Success();
    }
    return Failure(KOVA_STATUS_OUT_OF_RANGE, KOVA_STATUS_OUT_OF_RANGE, "No room for another target portal");
}

}  // namespace

bool PortBootAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out) {
    const Node& group = tree.nodes[static_cast<size_t>(n.parent)];
    if (n.name == "Beacon")
        out = Beacon(tree, store, group, args);
    else if (n.name == "AddTargetPortal")
        out = AddTargetPortal(tree, store, group, args);
    else
        return false;
    return true;
}

}  // namespace kova
