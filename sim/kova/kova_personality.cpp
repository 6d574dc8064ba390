// Personality and link configuration of a controller in the stand-in: a change is recorded as the
// configured value, which takes effect at the controller's next start (the simulated server has
// none, so it stays pending).
#include "kova_actions.h"

#include <cstdlib>
#include <string>

namespace kova {

namespace {

constexpr int kCodeChangeNotSupported = 151;

std::string Value(const Tree& tree, StateStore& store, const Node& group, const char* name) {
    const Node* p = Child(tree, group, name, KOVA_NODE_PROPERTY);
    return p == nullptr ? std::string() : CurrentValue(store, *p);
}

// "SetPersonality": one of the names "AvailablePersonalities" lists, joined by '/'.
Outcome SetPersonality(const Tree& tree, StateStore& store, const Node& group, const ActionArgs& args) {
    if (Setting(group, "change") == "unsupported")
        return Failure(KOVA_STATUS_FAILED, kCodeChangeNotSupported,
                       "The personality change is not supported on this controller");
    const std::string& want = args.value[0];
    const std::string list = Value(tree, store, group, "AvailablePersonalities");
    bool known = false;
    for (size_t pos = 0; pos <= list.size() && !known;) {
        size_t slash = list.find('/', pos);
        if (slash == std::string::npos) slash = list.size();
        known = slash > pos && list.compare(pos, slash - pos, want) == 0 && want.size() == slash - pos;
        pos = slash + 1;
    }
    if (!known)
        return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE,
                       "Invalid Value: the controller offers no personality '" + want + "'");
    std::string error;
    if (!WriteProperty(tree, store, group, "ConfiguredPersonality", want, error))
        return Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error);
    return Success();
}

// The nonzero link configuration ids the "LinkConfig<N>" groups offer, in description order.
bool OffersLinkConfig(const Tree& tree, StateStore& store, const Node& group, long id, long* first) {
    bool found = false;
    for (KovaTag c : group.children) {
        const Node& g = tree.nodes[static_cast<size_t>(c)];
        if (g.type != KOVA_NODE_GROUP || g.name.rfind("LinkConfig", 0) != 0) continue;
        long v = std::strtol(Value(tree, store, g, "linkConfigID").c_str(), nullptr, 10);
        if (v == 0) continue;
        if (first != nullptr && *first == 0) *first = v;
        if (v == id) found = true;
    }
    return found;
}

// "SetLinkConfigID" (slot 0 an offered id) and "SetLinkConfigFactoryDefaults" (the "factory"
// setting, else the first offered id).
Outcome SetLinkConfig(const Tree& tree, StateStore& store, const Node& group, const ActionArgs& args, bool factory) {
    long id = 0;
    if (factory) {
        long first = 0;
        OffersLinkConfig(tree, store, group, -1, &first);
        id = std::strtol(Setting(group, "factory", std::to_string(first).c_str()).c_str(), nullptr, 10);
    } else if (!ParseDecimal(args.value[0], id) || !OffersLinkConfig(tree, store, group, id, nullptr)) {
        return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE,
                       "Invalid Value: no link configuration '" + args.value[0] + "'");
    }
    std::string error;
    if (!WriteProperty(tree, store, group, "ConfiguredLinkConfigID", std::to_string(id), error))
        return Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error);
    return Success();
}

}  // namespace

bool PersonalityAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out) {
    const Node& group = tree.nodes[static_cast<size_t>(n.parent)];
    if (n.name == "SetPersonality") out = SetPersonality(tree, store, group, args);
    else if (n.name == "SetLinkConfigID") out = SetLinkConfig(tree, store, group, args, false);
    else if (n.name == "SetLinkConfigFactoryDefaults") out = SetLinkConfig(tree, store, group, args, true);
    else return false;
    return true;
}

}  // namespace kova
