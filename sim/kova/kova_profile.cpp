// Profiles of a controller in the stand-in ("ProfileManagement"): the profile configured for the
// next start is changed by its actions (profile id, the ports' function protocols within the
// profile's protocols and the maximum functions of a port) and saved, which asks for a reboot;
// the active profile stays as described, the simulated server never starting again. Also the
// controller's factory reset: every value changed below it goes back to the description's.
#include "kova_actions.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kova {

namespace {

// What flash holds is no configuration: a factory reset leaves it.
const std::vector<std::string> kFlashContents = {"FirmwareVersionOnFlash"};

std::string Value(const Tree& tree, StateStore& store, const Node& group, const char* name) {
    const Node* p = Child(tree, group, name, KOVA_NODE_PROPERTY);
    return p == nullptr ? std::string() : CurrentValue(store, *p);
}

Outcome Broken(const std::string& error) { return Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error); }
Outcome Invalid(const std::string& why) {
    return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE, "Invalid Value: " + why);
}
Outcome OutOfRange(const std::string& why) {
    return Failure(KOVA_STATUS_OUT_OF_RANGE, KOVA_STATUS_OUT_OF_RANGE, "Value out of range: " + why);
}

// The available profile whose "ProfileId" is `id`, or null.
const Node* ProfileById(const Tree& tree, StateStore& store, const Node& pm, long id) {
    for (const Node* p : Instances(tree, store, pm, "Profile")) {
        long v = 0;
        if (ParseDecimal(Value(tree, store, *p, "ProfileId"), v) && v == id) return p;
    }
    return nullptr;
}

// The function slots of a configured port: all "Function<N>" groups, there or not.
std::vector<const Node*> FunctionSlots(const Tree& tree, const Node& port) {
    std::vector<const Node*> out;
    for (size_t i = 0;; ++i) {
        const Node* f = Child(tree, port, ("Function" + std::to_string(i)).c_str(), KOVA_NODE_GROUP);
        if (f == nullptr) return out;
        out.push_back(f);
    }
}

// Most functions a configured port may have: what "SetMaxFunctionNumber" set, else all its slots.
long MaxFunctions(StateStore& store, const Node& configured, const Node& port, const Tree& tree) {
    long max = 0;
    if (ParseDecimal(HiddenValue(store, configured, "MaxFunctionNumber"), max)) return max;
    return static_cast<long>(FunctionSlots(tree, port).size());
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t at = s.find(sep, pos);
        out.push_back(s.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
        if (at == std::string::npos) return out;
        pos = at + 1;
    }
}

// "SetProfileId": slot 0 the id of an available profile.
Outcome SetProfileId(const Tree& tree, StateStore& store, const Node& pm, const ActionArgs& args) {
    long id = 0;
    if (!ParseDecimal(args.value[0], id) || ProfileById(tree, store, pm, id) == nullptr)
        return Invalid("no profile '" + args.value[0] + "'");
    const Node* configured = Child(tree, pm, "ConfiguredProfile", KOVA_NODE_GROUP);
    std::string error;
    if (configured == nullptr || !WriteProperty(tree, store, *configured, "ProfileId", std::to_string(id), error))
        return Broken(configured == nullptr ? "no configured profile" : error);
    return Success();
}

// "SetPortProtocols": slot N the protocols of configured port N's functions joined by ','. Each
// name must be one of the configured profile's protocols, used on a port no more often than its
// "FunctionCount", and a port takes at most the maximum functions; an empty name leaves that
// function's protocol as it is. Nothing is written unless every port passes.
Outcome SetPortProtocols(const Tree& tree, StateStore& store, const Node& pm, const ActionArgs& args) {
    const Node* configured = Child(tree, pm, "ConfiguredProfile", KOVA_NODE_GROUP);
    if (configured == nullptr) return Broken("no configured profile");
    long id = 0;
    ParseDecimal(Value(tree, store, *configured, "ProfileId"), id);
    const Node* profile = ProfileById(tree, store, pm, id);
    if (profile == nullptr) return Invalid("the configured profile " + std::to_string(id) + " is not offered");
    std::map<std::string, long> allowed;
    for (const Node* proto : Instances(tree, store, *profile, "Protocol")) {
        long n = 0;
        ParseDecimal(Value(tree, store, *proto, "FunctionCount"), n);
        allowed[Value(tree, store, *proto, "ProtocolName")] = n;
    }

    struct PortChange {
        const Node* port;
        std::vector<std::string> names;
    };
    std::vector<PortChange> changes;
    for (size_t i = 0; i < KOVA_PARAM_SLOTS; ++i) {
        if (!args.given[i] || args.value[i].empty()) continue;  // a port left as it is
        const std::string portName = "Port" + std::to_string(i);
        const Node* port = Child(tree, *configured, portName.c_str(), KOVA_NODE_GROUP);
        if (port == nullptr) return OutOfRange("no " + portName);
        std::vector<std::string> names = Split(args.value[i], ',');
        const long max = MaxFunctions(store, *configured, *port, tree);
        if (static_cast<long>(names.size()) > max ||
            names.size() > FunctionSlots(tree, *port).size())
            return OutOfRange(portName + " takes at most " + std::to_string(max) + " functions");
        std::map<std::string, long> used;
        for (const std::string& name : names) {
            if (name.empty()) continue;
            auto it = allowed.find(name);
            if (it == allowed.end()) return Invalid("profile " + std::to_string(id) + " offers no " + name);
            if (++used[name] > it->second)
                return OutOfRange(portName + " has more " + name + " functions than profile " + std::to_string(id) +
                                  " offers");
        }
        changes.push_back({port, std::move(names)});
    }
    std::string error;
    for (const PortChange& c : changes) {
        std::vector<const Node*> slots = FunctionSlots(tree, *c.port);
        for (size_t f = 0; f < slots.size(); ++f) {
            const bool used = f < c.names.size();
            if (!SetPresent(store, *slots[f], used, error)) return Broken(error);
            if (used && !c.names[f].empty() && !WriteProperty(tree, store, *slots[f], "Protocol", c.names[f], error))
                return Broken(error);
        }
    }
    return Success();
}

// "SetMaxFunctionNumber" of the configured profile: 1 to the function slots of a port; no value
// goes back to all of them.
Outcome SetMaxFunctionNumber(const Tree& tree, StateStore& store, const Node& configured, const ActionArgs& args) {
    std::string error;
    if (!args.given[0]) {
        if (!SetHiddenValue(store, configured, "MaxFunctionNumber", "", error)) return Broken(error);
        return Success();
    }
    long n = 0;
    if (!ParseDecimal(args.value[0], n)) return Invalid("not a number: '" + args.value[0] + "'");
    const Node* port = Child(tree, configured, "Port0", KOVA_NODE_GROUP);
    const long slots = port == nullptr ? 0 : static_cast<long>(FunctionSlots(tree, *port).size());
    if (n < 1 || n > slots) return OutOfRange("a port has 1 to " + std::to_string(slots) + " functions");
    if (!SetHiddenValue(store, configured, "MaxFunctionNumber", std::to_string(n), error)) return Broken(error);
    return Success();
}

Outcome SaveProfile(const Tree& tree, StateStore& store, const Node& pm) {
    std::string error;
    if (!WriteProperty(tree, store, pm, "RebootRequired", "Yes", error)) return Broken(error);
    return Success();
}

// "SetFactoryDefaults": the configured profile as described.
Outcome ProfileDefaults(StateStore& store, const Node& pm) {
    std::string error;
    if (!RestoreBelow(store, pm.path, {}, error)) return Broken(error);
    return Success();
}

// "ResetFactoryDefaults" of a controller: every value changed below it as described, but for the
// firmware on flash.
Outcome FactoryReset(StateStore& store, const Node& controller) {
    std::string error;
    long resets = 0;
    ParseDecimal(HiddenValue(store, controller, kFactoryResets), resets);
    if (!RestoreBelow(store, controller.path, kFlashContents, error) ||
        !SetHiddenValue(store, controller, kFactoryResets, std::to_string(resets + 1), error))
        return Broken(error);
    return Success();
}

}  // namespace

bool ProfileAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out) {
    const Node& group = tree.nodes[static_cast<size_t>(n.parent)];
    if (group.name == "ProfileManagement") {
        if (n.name == "SetProfileId") out = SetProfileId(tree, store, group, args);
        else if (n.name == "SetPortProtocols") out = SetPortProtocols(tree, store, group, args);
        else if (n.name == "SaveProfile") out = SaveProfile(tree, store, group);
        else if (n.name == "SetFactoryDefaults") out = ProfileDefaults(store, group);
        else return false;
        return true;
    }
    if (n.name == "SetMaxFunctionNumber" && group.name == "ConfiguredProfile") {
        out = SetMaxFunctionNumber(tree, store, group, args);
        return true;
    }
    if (n.name == "ResetFactoryDefaults") {
        out = FactoryReset(store, group);
        return true;
    }
    return false;
}

}  // namespace kova
