// A converged controller of the libkova stand-in as the simulated driver sees it: the controller
// that serves a network interface (the NIC driver's view) or that a described adapter is (the FC
// driver's view of its FCoE functions). The controller-wide facts (firmware versions, the FFV name,
// a factory reset) are kept once, in the stand-in's state, so that every function of a controller
// answers for one device whichever driver or library asks.
#ifndef SIM_COMMON_CONTROLLER_LINK_H
#define SIM_COMMON_CONTROLLER_LINK_H

#include "desc.h"
#include "kova_model.h"
#include "kova_state.h"

#include <string>

namespace sim {

class ControllerLink {
public:
    // The controller whose NIC function has `IfName` = ifname. False, with the reason, when none.
    bool openByInterface(const std::string& stateDir, const Server& srv, const std::string& ifname, std::string& why);
    // The controller that adapter `a` is (its `controller` key names the controller's group). False
    // when the adapter is no converged controller of the stand-in.
    bool openByAdapter(const std::string& stateDir, const Server& srv, const Adapter& a);

    // A property of the controller as it stands now ("" when it has none).
    std::string property(const char* name);
    // Writes a property of the controller; false when it has none or the write failed.
    bool setProperty(const char* name, const std::string& value);
    // How many factory resets the controller has taken.
    long factoryResets();

    kova::Tree tree;
    kova::StateStore store;
    const kova::Node* controller = nullptr;

private:
    bool load(const std::string& stateDir, const Server& srv, std::string& why);
    std::string property(const kova::Node& group, const char* name);
};

}  // namespace sim

#endif
