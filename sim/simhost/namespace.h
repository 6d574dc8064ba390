// Enters a private mount namespace (and a user namespace when not root) and lays the server over
// the system paths.
#ifndef SIM_SIMHOST_NAMESPACE_H
#define SIM_SIMHOST_NAMESPACE_H

#include <string>
#include <vector>

namespace sim {

// Runs in the child that will exec the command: a private mount namespace, and a user namespace
// that maps the caller to root when not started as root. Returns false with err.
bool enterNamespaces(std::string& err);

// Mounts an empty in-memory file system on dir (inside the namespaces), for a server's state that
// lasts as long as its command.
bool mountScratch(const std::string& dir, std::string& err);

// Lays the server of stateDir (absolute) over the system paths. `reachable` lists the absolute paths
// the command needs from the caller's machine (its program and arguments, the server description,
// the working directory, the stand-ins): each stays reachable under its own path though /tmp is
// private; one that lies in /tmp brings its whole top-level entry there (a clone in /tmp/x keeps
// /tmp/x). Returns false with err.
bool layServer(const std::string& stateDir, const std::vector<std::string>& reachable, std::string& err);

// Inside the server, after enterServer: the authentication daemon's private "/etc/kestrad.conf"
// (created empty, mode 0600, when missing) and its "/etc/init.d/kestrad", a link to standin; the
// private directory "/usr/sbin/zorvfcoe" of the LUN priority store. Returns false with err.
bool placeDaemonFiles(const std::string& stateDir, bool kestrad, bool krdStore, const std::string& standin,
                      std::string& err);


}  // namespace sim

#endif
