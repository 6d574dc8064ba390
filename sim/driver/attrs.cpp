// Active sysfs attributes: writes that act on the adapter.
#include "adapter_state.h"
#include "context.h"
#include "diag.h"
#include "driver.h"
#include "faults.h"
#include "hostattrs.h"
#include "mbox.h"
#include "vport_attrs.h"
#include "settings.h"
#include "nic_flash.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace simdrv {

namespace {

// Handles writes to sysfs attributes that must do more than store text. attributeWrite trims the
// value, looks for an injected fault, then acts under the board lock on state loaded from disk,
// and saves that state only where a branch calls for it. Visible results go back into the
// attribute files through setAttr, which ignores a file it cannot open. Except for ctlreg and
// hosts without an adapter, each write that returns leaves one journal line with its errno.
void setAttr(int host, const char* attr, const std::string& text) {
    const std::string p = "/sys/class/scsi_host/host" + std::to_string(host) + "/" + attr;
    int fd = real::open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (fd < 0) return;
    ssize_t n = real::write(fd, text.data(), text.size());
    (void)n;
    real::close(fd);
}

// Strips blanks and line ends at both ends: " online\n" becomes "online", and a value of blanks
// alone becomes empty.
std::string word(const std::string& v) {
    size_t e = v.find_last_not_of(" \t\r\n");
    size_t b = v.find_first_not_of(" \t\r\n");
    return b == std::string::npos ? "" : v.substr(b, e - b + 1);
}

// A firmware reset or a selective/coordinated reset: counts it and activates what is pending.
void reset(const Context& c, const sim::Adapter& a, sim::AdapterState& st, const std::string& kind) {
    // Counts the reset twice, in the total and under its kind, such as "resets.warm". The changes
    // stay in st until the caller saves it.
    st.setNum("resets", st.getNum("resets") + 1);
    st.setNum("resets." + kind, st.getNum("resets." + kind) + 1);
    st.kv.erase("port.stopped");  // a reset brings the port back into service
    applyPending(c.server, a, st);
}

}  // namespace

bool isActiveAttribute(const std::string& name) {
    return name == "board_mode" || name == "issue_reset" || name == "board_online" || name == "ctlreg" ||
           name == "vport_create" || name == "vport_delete" || name == "symbolic_name" || name == "issue_lip" ||
           isParamAttribute(name) || isSettingsAttribute(name) || isStatCtrlAttribute(name);
}

int attributeWrite(int host, const std::string& attr, const std::string& value, off_t offset) {
    // Goes first because it needs the untrimmed bytes and the file offset.
    if (attr == "ctlreg") return ctlregWrite(host, value, offset);
    const Context& c = ctx();
    const sim::Adapter* a = c.server.adapterOfHost(host);
    const std::string w = word(value);
    std::string line = who() + " req=attr host=" + std::to_string(host) + " attr=" + attr + " value=\"" + w + "\"";
    if (!a) return 0;
    const bool vportName = isVportNameAttribute(attr);
    // Virtual port name attributes share the fault name "symbolic_name", so one rule can match
    // them whatever the attribute's full name is.
    Fault f = matchFault(c.state, "attr", vportName ? "symbolic_name" : attr, 0, host);
    if (f.any) line += " fault=\"" + f.text + "\"";
    if (f.crash) {
        // Written before the kill, since SIGKILL leaves the process no later chance.
        sim::appendJournal(c.state, line);
        ::kill(::getpid(), SIGKILL);
    }
    int err = f.err;
    // An injected errno skips the action but still reaches the journal line below.
    if (!err) {
        // Held from the load to the save, so that another holder of this lock cannot change the
        // state in between and have its change overwritten.
        sim::BoardLock lock(c.state, a->name);
        sim::AdapterState st;
        sim::loadAdapterState(c.state, a->name, st);
        // Cleared by branches that fail or leave st out of their work.
        bool save = true;
        if (attr == "board_mode") {
            if (w == "fw_reset") {
                reset(c, *a, st, "fw_reset");
                setAttr(host, "board_mode", "online\n");
                setAttr(host, "board_online", "1\n");
            } else if (w == "online" || w == "offline" || w == "error" || w == "dump" || w == "warm") {
                // a warm start or a dump brings the board back online
                std::string mode = (w == "warm" || w == "dump") ? "online" : w;
                setAttr(host, "board_mode", mode + "\n");
                setAttr(host, "board_online", mode == "online" ? "1\n" : "0\n");
                // Kept per host, for example "board_mode.3", while the reset counters belong to
                // the adapter.
                st.set("board_mode." + std::to_string(host), mode);
                if (w == "warm") reset(c, *a, st, "warm");
            } else {
                err = EINVAL;
                save = false;
            }
        } else if (attr == "issue_reset") {
            if (w == "selective" || w == "coordinated") reset(c, *a, st, w);
            else { err = EINVAL; save = false; }
        } else if (attr == "board_online") {
            if (w == "1" || w == "0") {
                setAttr(host, "board_online", w + "\n");
                setAttr(host, "board_mode", w == "1" ? "online\n" : "offline\n");
            } else {
                err = EINVAL;
            }
            save = false;
        } else if (attr == "issue_lip") {
            err = issueLip(host, w, st);
            // On an error the changes made to st in memory are dropped.
            save = err == 0;
        } else if (isParamAttribute(attr)) {
            // Takes the value as written, not the trimmed word.
            err = paramWrite(host, attr, value);
            save = false;
        } else if (attr == "vport_create" || attr == "vport_delete") {
            std::string note;
            err = vportWrite(c, host, attr, value, note);
            line += note;
            save = false;
        } else if (vportName) {
            err = vportNameWrite(c, attr, value);
            save = false;
        } else if (isSettingsAttribute(attr)) {
            std::string note;
            err = settingsWrite(*a, st, host, attr, w, note);
            line += note;
            save = err == 0;
        } else if (isStatCtrlAttribute(attr)) {
            err = statCtrlWrite(host, attr, w);
            save = false;
        }
        if (save) sim::saveAdapterState(c.state, a->name, st);
    }
    line += " errno=" + std::to_string(err);
    sim::appendJournal(c.state, line);
    return err;
}

// Trims the value as attributeWrite does and hands it on with the caller's identity; no board lock
// is taken and no journal line is written at this level.
int nicFlashWrite(const std::string& ifname, const std::string& value) {
    const Context& c = ctx();
    std::string why;
    return sim::nicFlash(c.state, c.server, ifname, word(value), who(), why);
}

}  // namespace simdrv
