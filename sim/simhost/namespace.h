// Enters a private mount namespace (and a user namespace when not root) and lays the server over
// the system paths.
#ifndef SIM_SIMHOST_NAMESPACE_H
#define SIM_SIMHOST_NAMESPACE_H

#include <string>
#include <vector>

namespace sim {

// Runs in the child that will exec the command. stateDir is absolute. `reachable` lists the absolute
// paths the command needs from the caller's machine (its program and arguments, the server
// description, the working directory, the stand-ins): each stays reachable under its own path though
// /tmp is private; one that lies in /tmp brings its whole top-level entry there (a clone in /tmp/x
// keeps /tmp/x). Returns false with err.
bool enterServer(const std::string& stateDir, const std::vector<std::string>& reachable, std::string& err);

// Removes a directory tree (no mount points inside; used on the host side only).
void removeTree(const std::string& path);

}  // namespace sim

#endif
