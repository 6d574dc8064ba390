// Event-log configuration of a controller in the stand-in ("ExtFATData"): logging switched on or
// off for all modules at once through the four mode switches (switch N selects each module's mode
// group "ExtFATMode<N-1>"), and the defaults of the description restored.
#include "kova_actions.h"

#include <string>

namespace kova {

namespace {

constexpr int kSwitches = 4;
constexpr const char* kLoggingOff = "255";  // the library level that disables a mode

// Writes `level` into "TraceLevel" of the selected modes of every module; nothing is written when
// a switch or the level is refused.
Outcome SetAllModules(const Tree& tree, StateStore& store, const Node& fat, const std::string& level,
                      const ActionArgs& args, size_t firstSwitch) {
    bool on[kSwitches] = {};
    for (int i = 0; i < kSwitches; ++i) {
        const std::string& v = args.value[firstSwitch + static_cast<size_t>(i)];
        if (v != "Yes" && v != "No")
            return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE, "Invalid Value: switch '" + v + "'");
        on[i] = v == "Yes";
    }
    std::vector<const Node*> targets;
    for (const Node* module : Instances(tree, store, fat, "ExtFATModule")) {
        for (int i = 0; i < kSwitches; ++i) {
            if (!on[i]) continue;
            const Node* mode = Child(tree, *module, ("ExtFATMode" + std::to_string(i)).c_str(), KOVA_NODE_GROUP);
            const Node* prop = mode == nullptr ? nullptr : Child(tree, *mode, "TraceLevel", KOVA_NODE_PROPERTY);
            if (prop == nullptr) continue;
            std::string why;
            if (int st = CheckPropertyValue(*prop, level, why); st != 0)
                return Failure(st, st, std::string(StatusText(st)) + ": " + why);
            targets.push_back(prop);
        }
    }
    std::string error;
    for (const Node* prop : targets)
        if (!WriteValue(store, *prop, level, error))
            return Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error);
    return Success();
}

}  // namespace

bool EventLogAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out) {
    const Node& fat = tree.nodes[static_cast<size_t>(n.parent)];
    if (fat.name != "ExtFATData") return false;
    if (n.name == "EnableLoggingOnAllModules") {
        out = SetAllModules(tree, store, fat, args.value[0], args, 1);
    } else if (n.name == "DisableLoggingOnAllModules") {
        out = SetAllModules(tree, store, fat, kLoggingOff, args, 0);
    } else if (n.name == "SetDefaultLoggingConfiguration") {
        std::string error;
        out = RestoreBelow(store, fat.path, {}, error) ? Success()
                                                        : Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error);
    } else {
        return false;
    }
    return true;
}

}  // namespace kova
