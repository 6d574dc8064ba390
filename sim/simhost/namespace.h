// Enters a private mount namespace (and a user namespace when not root) and lays the server over
// the system paths.
#ifndef SIM_SIMHOST_NAMESPACE_H
#define SIM_SIMHOST_NAMESPACE_H

#include <string>

namespace sim {

// Runs in the child that will exec the command. stateDir is absolute. Returns false with err.
bool enterServer(const std::string& stateDir, std::string& err);

}  // namespace sim

#endif
