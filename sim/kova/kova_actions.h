// What the stand-in's actions do, and the checks on written values.
#ifndef SIM_KOVA_ACTIONS_H
#define SIM_KOVA_ACTIONS_H

#include "kova.h"
#include "kova_model.h"
#include "kova_state.h"

#include <string>
#include <vector>

namespace kova {

struct ActionArgs {
    bool given[KOVA_PARAM_SLOTS] = {};
    std::string value[KOVA_PARAM_SLOTS];
    bool corrupt = false;  // an injected fault: the test data the action moves arrive damaged
};

// Property value as the latest writer of any process left it.
std::string CurrentValue(StateStore& store, const Node& n);

// Helpers of the actions.
const Node* Child(const Tree& tree, const Node& group, const char* name, KovaNodeType type);
std::string Setting(const Node& group, const char* key, const char* fallback = "");
bool WriteValue(StateStore& store, const Node& prop, const std::string& value, std::string& error);
// Writes the property `name` of `group`; a group without it is left alone.
bool WriteProperty(const Tree& tree, StateStore& store, const Node& group, const char* name,
                   const std::string& value, std::string& error);
bool ParseDecimal(const std::string& s, long& out);
inline Outcome Success() { return {0, 0, "Success", false}; }
inline Outcome Failure(int status, int code, std::string text) { return {status, code, std::move(text), false}; }

// Whether a node is there: an instance group that actions add and delete (a slot) may be absent,
// and so is everything below an absent one.
bool NodePresent(const Tree& tree, StateStore& store, const Node& n);
bool SetPresent(StateStore& store, const Node& n, bool present, std::string& error);

// The actions of one area: true when `n` is one of theirs, with `out` saying how it ended.
bool DcbAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out);
bool PortBootAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out);
bool DiagnosticsAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out);
bool PersonalityAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out);
bool DumpAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out);
bool ProfileAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out);
bool EventLogAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out);
bool ChannelAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out);
bool IscsiAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, KalActionResult& result,
                 Outcome& out);
bool LogAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, Outcome& out);

// Whether the adapter refuses `value` for property `prop` because of the values around it (a
// gateway outside the subnet of the address); `out` then says how.
bool RefusedWrite(const Tree& tree, StateStore& store, const Node& prop, const std::string& value, Outcome& out);

// Writes a file of `size` bytes (a header line, then filler) as the dump actions do, never
// through a link; code 319 when it cannot be written there.
Outcome WriteDumpFile(const std::string& path, const std::string& header, size_t size);

// Whether `value` may be written into property `n`: 0, or the library status that refuses it (6 a
// value it does not take, 7 a number outside its range) with `why` saying what is wrong.
int CheckPropertyValue(const Node& n, const std::string& value, std::string& why);

// Erases what property writes and actions changed below `path` (values, slot presence and hidden
// values), except the properties named in `keep`: the description's values hold again.
bool RestoreBelow(StateStore& store, const std::string& path, const std::vector<std::string>& keep, std::string& error);

// The hidden value of a controller that counts its factory resets: the adapter's functions that the
// FC driver serves take a reset at their next start (sim/common/controller_link.h).
inline constexpr const char* kFactoryResets = "FactoryResets";

// A hidden value an action keeps for a group (not a property of the tree), "" when none.
std::string HiddenValue(StateStore& store, const Node& group, const char* name);
bool SetHiddenValue(StateStore& store, const Node& group, const char* name, const std::string& value,
                    std::string& error);

// The groups below `group` named `prefix` followed by a decimal number, that are there, by number.
std::vector<const Node*> Instances(const Tree& tree, StateStore& store, const Node& group, const char* prefix);

// Writes the converged image at `path` into `controller` as its flash upgrade does: the image checks,
// then the image's version as the controller's version on flash. Also what the NIC driver's flash
// interface (ethtool, the flash_fw file) does.
Outcome FlashController(const Tree& tree, StateStore& store, const Node& controller, const std::string& path);

// Runs action `n` (its parameters already checked) and says how it ended.
Outcome RunAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args,
                  KalActionResult& result);

}  // namespace kova

#endif
