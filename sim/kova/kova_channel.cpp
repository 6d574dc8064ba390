// Multichannel management of a controller in the stand-in ("ChannelManagement"): the mode switch
// records the configured type (in force at the controller's next start; a controller that keeps
// it by profile also in port 0 of its configured profile), and a channel's bandwidth is set by
// "ConfigureQoS".
#include "kova_actions.h"

#include <string>

namespace kova {

namespace {

constexpr long kMaxBandwidth = 100;  // percent of the port

Outcome Refused(int status, const std::string& why) {
    return Failure(status, status, std::string(StatusText(status)) + ": " + why);
}

// Whether the comma- or blank-separated list names `type`.
bool Lists(const std::string& list, const std::string& type) {
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t end = list.find_first_of(", ", pos);
        if (end == std::string::npos) end = list.size();
        if (end > pos && list.compare(pos, end - pos, type) == 0 && type.size() == end - pos) return true;
        pos = end + 1;
    }
    return false;
}

// "ConfigureChannelManagement": "Enabled" and a type the controller supports, or "Disabled".
Outcome ConfigureChannels(const Tree& tree, StateStore& store, const Node& cm, const ActionArgs& args) {
    std::string type;
    if (args.value[0] == "Disabled") {
        type = "N/A";
    } else if (args.value[0] == "Enabled" && args.given[1]) {
        type = args.value[1];
        const Node* supported = Child(tree, cm, "SupportedMCTypes", KOVA_NODE_PROPERTY);
        if (type == "N/A" || supported == nullptr || !Lists(CurrentValue(store, *supported), type))
            return Refused(KOVA_STATUS_INVALID_VALUE, "the controller supports no multichannel type '" + type + "'");
    } else {
        return Refused(KOVA_STATUS_INVALID_VALUE, "state '" + args.value[0] + "'");
    }
    std::string error;
    if (!WriteProperty(tree, store, cm, "ConfiguredManagementType", type, error))
        return Refused(KOVA_STATUS_UNKNOWN_ERROR, error);
    const Node& controller = tree.nodes[static_cast<size_t>(cm.parent)];
    const Node* pm = Child(tree, controller, "ProfileManagement", KOVA_NODE_GROUP);
    const Node* configured = pm == nullptr ? nullptr : Child(tree, *pm, "ConfiguredProfile", KOVA_NODE_GROUP);
    const Node* port0 = configured == nullptr ? nullptr : Child(tree, *configured, "Port0", KOVA_NODE_GROUP);
    if (port0 != nullptr && !WriteProperty(tree, store, *port0, "MCType", type, error))
        return Refused(KOVA_STATUS_UNKNOWN_ERROR, error);
    return Success();
}

// "ConfigureQoS" of a channel: minimum and maximum bandwidth, 0 <= minimum <= maximum <= 100.
Outcome ConfigureQoS(const Tree& tree, StateStore& store, const Node& channel, const ActionArgs& args) {
    long lo = 0;
    long hi = 0;
    if (!ParseDecimal(args.value[0], lo) || !ParseDecimal(args.value[1], hi))
        return Refused(KOVA_STATUS_INVALID_VALUE, "bandwidth");
    if (lo < 0 || hi > kMaxBandwidth || lo > hi)
        return Refused(KOVA_STATUS_OUT_OF_RANGE, "bandwidth " + std::to_string(lo) + " to " + std::to_string(hi));
    std::string error;
    if (!WriteProperty(tree, store, channel, "MinBandwidth", std::to_string(lo), error) ||
        !WriteProperty(tree, store, channel, "MaxBandwidth", std::to_string(hi), error))
        return Refused(KOVA_STATUS_UNKNOWN_ERROR, error);
    return Success();
}

}  // namespace

bool ChannelAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out) {
    const Node& group = tree.nodes[static_cast<size_t>(n.parent)];
    if (n.name == "ConfigureChannelManagement" && group.name == "ChannelManagement")
        out = ConfigureChannels(tree, store, group, args);
    else if (n.name == "ConfigureQoS" && group.name.rfind("Channel", 0) == 0)
        out = ConfigureQoS(tree, store, group, args);
    else
        return false;
    return true;
}

}  // namespace kova
