// Faults a test injects into the stand-in while a scenario runs: STATE/kova/faults, one rule a
// line, counted across all processes in the state.
#ifndef SIM_KOVA_FAULTS_H
#define SIM_KOVA_FAULTS_H

#include "kova_model.h"
#include "kova_state.h"

namespace kova {

struct InjectedFault {
    Outcome outcome;       // status 0: the call runs, then reports the outcome's code and text
    bool corrupt = false;  // a test action's data arrive damaged
};

// The fault that applies to this call on `n`, if any rule of the faults file takes it.
bool TakeInjectedFault(StateStore& store, const Node& n, InjectedFault& fault);

}  // namespace kova

#endif
