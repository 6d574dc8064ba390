// The server's virtual ports as they change at run time.
#include "vports.h"

#include "ini.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {
// Keeps the virtual port list in one file of the state directory and loads it over the
// description's list. A load changes srv.vports only after the whole file has parsed and fitted
// the server; a save rewrites the full list. VportLock serialises processes through a separate
// lock file.
std::string listPath(const std::string& stateDir) { return stateDir + "/vports"; }
}  // namespace

bool applyVportState(Server& srv, const std::string& stateDir, std::string& err) {
    std::string text;
    struct stat sb;
    if (::stat(listPath(stateDir).c_str(), &sb) != 0) return true;  // nothing changed yet
    if (!readFile(listPath(stateDir), text)) {
        err = "cannot read " + listPath(stateDir);
        return false;
    }
    std::vector<Vport> list;
    if (!parseVports(text, list, err)) {
        err = listPath(stateDir) + ": " + err;
        return false;
    }
    // Starts with the physical FC hosts; each port then adds its own number, so a number used
    // twice, by a function or another port, fails the insert.
    std::set<int> hosts;
    for (const auto& f : srv.functions)
        if (f.fc) hosts.insert(f.fc->host);
    for (const auto& v : list) {
        const Function* p = srv.function(v.parent);
        if (!p || !p->fc || !hosts.insert(v.fc.host).second) {
            err = listPath(stateDir) + ": vport '" + v.name + "' does not fit the description";
            return false;
        }
    }
    srv.vports = std::move(list);
    return true;
}

bool saveVportState(const Server& srv, const std::string& stateDir) {
    std::string text = "# Virtual ports of the server, kept by the simulated driver\n";
    for (const auto& v : srv.vports) text += "\n" + vportText(v);
    return writeFileAtomic(listPath(stateDir), text);
}

VportLock::VportLock(const std::string& stateDir) {
    fd_ = ::open((stateDir + "/vports.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    // A signal can interrupt the wait, so it is retried.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

VportLock::~VportLock() {
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

int maxVports(const FcHost& fc) {
    auto it = fc.fcAttrs.find("max_npiv_vports");
    if (it != fc.fcAttrs.end()) {
        auto v = parseNumber(it->second);
        // An unparsable value or one of 65536 and above counts as 0, which means no virtual ports.
        return v && *v < 65536 ? static_cast<int>(*v) : 0;
    }
    return fc.npiv == "physical" ? 255 : 0;
}

int vportsInUse(const Server& srv, const std::string& parentFunction) {
    int n = 0;
    for (const auto& v : srv.vports)
        if (v.parent == parentFunction) ++n;
    return n;
}

}  // namespace sim
