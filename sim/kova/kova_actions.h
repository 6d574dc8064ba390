// What the stand-in's actions do, and the checks on written values.
#ifndef SIM_KOVA_ACTIONS_H
#define SIM_KOVA_ACTIONS_H

#include "kova.h"
#include "kova_model.h"
#include "kova_state.h"

#include <string>

namespace kova {

struct ActionArgs {
    bool given[KOVA_PARAM_SLOTS] = {};
    std::string value[KOVA_PARAM_SLOTS];
};

// Property value as the latest writer of any process left it.
std::string CurrentValue(StateStore& store, const Node& n);

// Whether `value` may be written into property `n`; `why` says what is wrong.
bool ValidPropertyValue(const Node& n, const std::string& value, std::string& why);

// Writes the converged image at `path` into `controller` as its flash upgrade does: the image checks,
// then the image's version as the controller's version on flash. Also what the NIC driver's flash
// interface (ethtool, the flash_fw file) does.
Outcome FlashController(const Tree& tree, StateStore& store, const Node& controller, const std::string& path);

// Runs action `n` (its parameters already checked) and says how it ended.
Outcome RunAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args,
                  KalActionResult& result);

}  // namespace kova

#endif
