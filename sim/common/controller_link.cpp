// The libkova stand-in's controllers as the simulated drivers reach them.
#include "controller_link.h"

#include "ini.h"
#include "kova_actions.h"

namespace sim {

// Finds one controller in the kova description tree and reads or writes its properties through a
// state store. Both open functions first call load, which parses the file at srv.path and opens
// the store under <state>/kova, then point `controller` at a node inside `tree`. Until one has
// succeeded, property gives an empty string, factoryResets gives 0 and setProperty fails. As the
// pointer leads into the object's own tree, a copied ControllerLink would still point into the
// original.
bool ControllerLink::load(const std::string& stateDir, const Server& srv, std::string& why) {
    std::string text;
    if (!readFile(srv.path, text) || !kova::ParseDescription(text, tree, why)) {
        if (why.empty()) why = "cannot read " + srv.path;
        return false;
    }
    return store.Open(stateDir + "/kova", why);
}

bool ControllerLink::openByInterface(const std::string& stateDir, const Server& srv, const std::string& ifname,
                                     std::string& why) {
    if (!load(stateDir, srv, why)) return false;
    // The interface name is a property "IfName" of the controller's NIC function group.
    for (const kova::Node& n : tree.nodes) {
        if (n.type != KOVA_NODE_PROPERTY || n.name != "IfName" || kova::CurrentValue(store, n) != ifname) continue;
        // The first path component names the controller: for a property at `c0/nic0/IfName` this
        // is `c0`, whose group node is then looked up.
        const std::string top = n.path.substr(0, n.path.find('/'));
        for (const kova::Node& c : tree.nodes)
            if (c.type == KOVA_NODE_GROUP && c.path == top) controller = &c;
    }
    if (controller == nullptr) {
        why = "no controller serves " + ifname;
        return false;
    }
    return true;
}

bool ControllerLink::openByAdapter(const std::string& stateDir, const Server& srv, const Adapter& a) {
    std::string why;
    if (a.controller.empty() || !load(stateDir, srv, why)) return false;
    // By the controller's own name in the description: a serial number is a text two boards can share.
    for (const kova::Node& c : tree.nodes) {
        if (c.type == KOVA_NODE_GROUP && c.parent == 0 && c.path == a.controller) {
            controller = &c;
            return true;
        }
    }
    return false;
}

std::string ControllerLink::property(const char* name) {
    return controller == nullptr ? std::string() : property(*controller, name);
}

// A property the group lacks reads as an empty string, the same as one whose value is empty.
std::string ControllerLink::property(const kova::Node& group, const char* name) {
    const kova::Node* p = kova::Child(tree, group, name, KOVA_NODE_PROPERTY);
    return p == nullptr ? std::string() : kova::CurrentValue(store, *p);
}

bool ControllerLink::setProperty(const char* name, const std::string& value) {
    const kova::Node* p = controller == nullptr ? nullptr : kova::Child(tree, *controller, name, KOVA_NODE_PROPERTY);
    std::string error;
    return p != nullptr && kova::WriteValue(store, *p, value, error);
}

// A counter that does not parse as a decimal number counts as 0.
long ControllerLink::factoryResets() {
    long n = 0;
    return controller != nullptr && kova::ParseDecimal(kova::HiddenValue(store, *controller, kova::kFactoryResets), n)
               ? n
               : 0;
}

}  // namespace sim
