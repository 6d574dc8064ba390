// Enters a private mount namespace (and a user namespace when not root) and lays the server over
// the system paths.
#ifndef SIM_SIMHOST_NAMESPACE_H
#define SIM_SIMHOST_NAMESPACE_H

#include <string>

namespace sim {

// Runs in the child that will exec the command. stateDir is absolute. Returns false with err.
bool enterServer(const std::string& stateDir, std::string& err);

// Inside the server, after enterServer: the authentication daemon's private "/etc/kestrad.conf"
// (created empty, mode 0600, when missing) and its "/etc/init.d/kestrad", a link to standin; the
// private directory "/usr/sbin/zorvfcoe" of the LUN priority store. Returns false with err.
bool placeDaemonFiles(const std::string& stateDir, bool kestrad, bool krdStore, const std::string& standin,
                      std::string& err);


}  // namespace sim

#endif
