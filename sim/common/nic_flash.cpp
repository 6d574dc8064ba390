// The NIC driver's flash interface over the libkova stand-in's controllers.
#include "nic_flash.h"

#include "adapter_state.h"
#include "controller_link.h"
#include "host_modules.h"
#include "ini.h"
#include "kova_actions.h"
#include "kova_model.h"
#include "kova_state.h"

#include <cerrno>
#include <sys/stat.h>

namespace sim {

namespace {

// The interface exists and its driver is loaded.
bool servedInterface(const std::string& stateDir, const Server& srv, const std::string& ifname, std::string& why) {
    const Function* f = nicOfInterface(srv, ifname);
    if (f == nullptr) {
        why = "No such device";
        return false;
    }
    // The description lists an interface whether or not its driver is loaded, so the current
    // module list is consulted too.
    if (!moduleLoaded(stateDir, srv, f->driver)) {
        why = "No such device (" + f->driver + " is not loaded)";
        return false;
    }
    return true;
}

// The kernel's firmware loader takes names below its directory, never one that leaves it.
bool firmwareName(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    size_t pos = 0;
    // Checks one path component per pass. For "a/b" these are "a" and "b", after which pos is 4,
    // past the size of 3.
    while (pos <= name.size()) {
        size_t slash = name.find('/', pos);
        if (slash == std::string::npos) slash = name.size();
        // Only a component that is exactly two dots is refused: "x/../y" fails, while "a..b" and
        // "..." pass.
        if (name.compare(pos, slash - pos, "..") == 0 && slash - pos == 2) return false;
        pos = slash + 1;
    }
    return true;
}

}  // namespace

// The pointer refers into srv.functions, so it is valid only while that vector is unchanged.
const Function* nicOfInterface(const Server& srv, const std::string& ifname) {
    for (const auto& f : srv.functions)
        if (f.personality == "nic" && f.netdev == ifname) return &f;
    return nullptr;
}

bool nicFirmwareVersion(const std::string& stateDir, const Server& srv, const std::string& ifname,
                        std::string& version, std::string& why) {
    // Checking the driver first gives an unloaded one its own reason, before any controller is
    // opened.
    if (!servedInterface(stateDir, srv, ifname, why)) return false;
    ControllerLink c;
    if (!c.openByInterface(stateDir, srv, ifname, why)) return false;
    version = c.property("FirmwareVersionOnFlash");
    // The active version is used only when the controller gives no version on flash.
    if (version.empty()) version = c.property("ActiveFirmwareVersion");
    return true;
}

int nicFlash(const std::string& stateDir, const Server& srv, const std::string& ifname, const std::string& name,
             const std::string& who, std::string& why) {
    int err = 0;
    std::string version;
    ControllerLink c;
    // The order of these tests decides the error when several apply: an unknown interface with a
    // bad name gives ENODEV. The name must pass before it is joined to the firmware directory and
    // looked up on disk.
    if (!servedInterface(stateDir, srv, ifname, why)) {
        err = ENODEV;
    } else if (!firmwareName(name)) {
        why = "Invalid argument";
        err = EINVAL;
    } else {
        const std::string path = "/lib/firmware/" + name;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            why = "No such file or directory";
            err = ENOENT;
        } else if (!c.openByInterface(stateDir, srv, ifname, why)) {
            err = ENODEV;
        } else {
            // The controller is opened only once the file is known to exist, so earlier refusals
            // leave it untouched.
            kova::Outcome o = kova::FlashController(c.tree, c.store, *c.controller, path);
            if (o.status != 0) {
                why = o.text;
                // Whatever status the controller refuses with, the caller gets EINVAL; the
                // particular cause survives only in why.
                err = EINVAL;
            } else {
                // Read after the flash, so that the journal gets the version the controller
                // reports from then on.
                version = c.property("FirmwareVersionOnFlash");
            }
        }
    }
    // A bad name on eth0 gives: who req=nic-flash dev=eth0 image="../x" result=22 reason="Invalid
    // argument".
    std::string line = who + " req=nic-flash dev=" + ifname + " image=\"" + name + "\" result=" + std::to_string(err);
    if (err == 0) line += " version=" + version;
    else line += " reason=\"" + why + "\"";
    // The branches above set err instead of returning, so refused requests are journaled as well
    // as successful ones.
    appendJournal(stateDir, line);
    return err;
}

}  // namespace sim
