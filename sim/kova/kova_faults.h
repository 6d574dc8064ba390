// Faults a test injects into the stand-in while a scenario runs: STATE/kova/faults, one rule a
// line, counted across all processes in the state.
#ifndef SIM_KOVA_FAULTS_H
#define SIM_KOVA_FAULTS_H

#include "kova_model.h"
#include "kova_state.h"

#include <string>
#include <string_view>

namespace kova {

struct InjectedFault {
    Outcome outcome;       // status 0: the call runs, then reports the outcome's code and text
    bool corrupt = false;  // a test action's data arrive damaged
};

// The fault that applies to the library call `call` (its exported name, "KOVA_get_node_tag") on the
// node at `path` (the root is "/"), if any rule of the faults file takes it. A rule without
// "call=" takes the node's own calls only: reads and writes of a property, refreshes of a group
// and runs of an action.
bool TakeInjectedFault(StateStore& store, std::string_view call, const std::string& path, InjectedFault& fault);

}  // namespace kova

#endif
