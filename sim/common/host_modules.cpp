// The loaded-module list of a simulated server.
#include "host_modules.h"

#include "ini.h"

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// Keeps a server's loaded-module list as a text file in its state directory, and falls back to a
// list computed from the server description when that file cannot be read. Queries read the file
// afresh on each call. A change takes an exclusive lock, reads the list, edits it and replaces the
// whole file. Readers take no lock: they rely on the replacement being a rename, which shows them
// either the old list or the new one.
std::string listPath(const std::string& stateDir) { return stateDir + "/modules"; }

std::vector<std::string> parseList(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        if (!line.empty()) out.push_back(line);
        pos = nl + 1;
    }
    return out;
}

bool writeList(const std::string& stateDir, const std::vector<std::string>& mods) {
    std::string text;
    for (const auto& m : mods) text += m + "\n";
    return writeFileAtomic(listPath(stateDir), text);
}

// Serializes changes of the list among the server's processes.
class ListLock {
public:
    explicit ListLock(const std::string& stateDir)
        : fd_(::open((stateDir + "/modules.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        // Blocks until another process holding the lock lets go of it.
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~ListLock() {
        // Closing the descriptor releases the lock. The lock file stays on disk, so that later
        // processes lock the same file.
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice and drop the lock while the other object still
    // counts on it.
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    int fd_;
};

}  // namespace

std::vector<std::string> bootModules(const Server& srv) {
    std::vector<std::string> mods;
    auto add = [&](const std::string& m) {
        // A driver shared by several functions is listed once, at the place where it first
        // appeared.
        if (!m.empty() && std::find(mods.begin(), mods.end(), m) == mods.end()) mods.push_back(m);
    };
    add(srv.fcDriver);
    for (const auto& f : srv.functions) add(f.driver);
    for (const auto& m : srv.modules) add(m);
    add("sg");
    return mods;
}

bool initModules(const std::string& stateDir, const Server& srv, std::string& err) {
    struct stat st;
    // Even an empty file counts as a list, so modules unloaded in an earlier run stay unloaded.
    if (::stat(listPath(stateDir).c_str(), &st) == 0) return true;
    if (!writeList(stateDir, bootModules(srv))) {
        err = "cannot write " + listPath(stateDir);
        return false;
    }
    return true;
}

std::vector<std::string> loadedModules(const std::string& stateDir, const Server& srv) {
    std::string text;
    // An empty list file means no modules, whereas an unreadable one means the boot list.
    if (stateDir.empty() || !readFile(listPath(stateDir), text)) return bootModules(srv);
    return parseList(text);
}

bool moduleLoaded(const std::string& stateDir, const Server& srv, const std::string& module) {
    auto mods = loadedModules(stateDir, srv);
    return std::find(mods.begin(), mods.end(), module) != mods.end();
}

bool setModuleLoaded(const std::string& stateDir, const Server& srv, const std::string& module, bool loaded) {
    // The lock must be held before the list is read. Otherwise two processes could start from the
    // same list, and the later write would undo the earlier change.
    ListLock lock(stateDir);
    auto mods = loadedModules(stateDir, srv);
    auto it = std::find(mods.begin(), mods.end(), module);
    // Nothing to change counts as success and writes nothing. Past this point an unload has a
    // valid iterator to erase.
    if (loaded == (it != mods.end())) return true;
    if (loaded) mods.push_back(module);
    else mods.erase(it);
    return writeList(stateDir, mods);
}

}  // namespace sim
