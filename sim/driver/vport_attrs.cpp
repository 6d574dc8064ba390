// Virtual ports of the simulated driver: created and deleted through the FC transport's attributes,
// kept in the server's state and laid into the running sysfs tree.
#include "vport_attrs.h"

#include "sysfs_tree.h"
#include "vports.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace simdrv {

namespace {

// Turns writes to the transport's create, delete and symbolic-name attributes into changes of the
// server's list of virtual ports. A write has its text checked first, then takes the list's lock
// and lays the saved state over its own copy of the server description. It finds the parent port
// by host number, changes the copy, saves it, and only then touches the sysfs tree. The copy is
// dropped on return, so the saved state is what carries a change to the next write. Results are
// errno values, with 0 for success.
constexpr size_t kSymbolicNameMax = 64;

// The length and digit checks come first because strtoull alone would accept blanks, signs and
// short text. Sixteen digits fill 64 bits exactly, so the conversion cannot overflow.
bool parseWwnText(const std::string& t, uint64_t& out) {
    if (t.size() != 16) return false;
    for (char ch : t)
        if (!isxdigit(static_cast<unsigned char>(ch))) return false;
    out = std::strtoull(t.c_str(), nullptr, 16);
    return true;
}

// "<wwpn>:<wwnn>" with at most one line feed after it.
bool parseNames(std::string text, uint64_t& wwpn, uint64_t& wwnn) {
    // A second line feed stays in the text and makes it 34 characters, which the length check (16
    // + 1 + 16) refuses. A name of all zeros is refused too.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.size() == 33 && text[16] == ':' && parseWwnText(text.substr(0, 16), wwpn) &&
           parseWwnText(text.substr(17), wwnn) && wwpn != 0 && wwnn != 0;
}

// Only port names must be unique, among physical and virtual ports alike; a node name may be
// shared.
bool nameInUse(const sim::Server& srv, uint64_t wwpn) {
    for (const auto& f : srv.functions)
        if (f.fc && f.fc->wwpn == wwpn) return true;
    for (const auto& v : srv.vports)
        if (v.fc.wwpn == wwpn) return true;
    return false;
}

// One above the highest number found, so gaps are not filled: with 6 as the highest the result is
// 7, and with no hosts at all it is 0.
int nextHost(const sim::Server& srv) {
    int h = -1;
    for (int x : srv.hosts()) h = std::max(h, x);
    for (const auto& r : srv.rports) h = std::max(h, r.host);
    return h + 1;
}

// Either attribute is enough, but its value must be exactly "1".
bool isStatic(const sim::Vport& v) {
    for (const char* attr : {"tfcd_static_vport", "zorvfcoe_static_vport"}) {
        auto it = v.fc.scsiAttrs.find(attr);
        if (it != v.fc.scsiAttrs.end() && it->second == "1") return true;
    }
    return false;
}

std::string vportLabel(int parentHost, int number) {
    return "vport-" + std::to_string(parentHost) + ":0-" + std::to_string(number);
}

// The server with the state's virtual ports, read and changed under the lock of that list.
struct LiveVports {
    // The lock is declared first so that it is held before the state is read and released last,
    // after the caller has saved and changed the tree. Callers must test ok before they use srv.
    sim::VportLock lock;
    sim::Server srv;
    bool ok = false;
    explicit LiveVports(const Context& c) : lock(c.state), srv(c.server) {
        std::string err;
        ok = sim::applyVportState(srv, c.state, err);
    }
};

}  // namespace

namespace {

int create(const Context& c, sim::Server& srv, const sim::Function* parent, int host, uint64_t wwpn, uint64_t wwnn,
           std::string& note) {
    // A virtual port's own fc_host offers no room for virtual ports.
    if (!parent || !parent->fc || sim::vportsInUse(srv, parent->name) >= sim::maxVports(*parent->fc)) return ENOSPC;
    if (nameInUse(srv, wwpn)) return EEXIST;
    sim::Vport v;
    v.parent = parent->name;
    // Takes the first number not used under this parent, so a number freed by a deletion is given
    // out again. Another parent may use the same number.
    while (std::any_of(srv.vports.begin(), srv.vports.end(),
                       [&](const sim::Vport& o) { return o.parent == v.parent && o.number == v.number; }))
        ++v.number;
    v.fc.host = nextHost(srv);
    v.name = "created-" + std::to_string(v.fc.host);
    v.fc.wwpn = wwpn;
    v.fc.wwnn = wwnn;
    const sim::FcHost& p = *parent->fc;
    // The parent's upper 16 bits stay and only the low byte moves, wrapping within itself: parent
    // 0x0102FF with number 0 gives 0x010200, not 0x010300.
    v.fc.portId = (p.portId & 0xFFFF00u) | ((p.portId + static_cast<uint32_t>(v.number) + 1) & 0xFFu);
    v.fc.portState = p.portState;
    v.fc.speed = p.speed;
    v.fc.linkState = p.linkState;
    v.fc.boardMode = p.boardMode;
    v.fc.npiv = "virtual";
    v.symbolicName = "";
    srv.vports.push_back(v);
    std::string err;
    // If saving fails the tree is left alone, since the second call is then skipped.
    if (!sim::saveVportState(srv, c.state) || !sim::addVportTree(srv, v, "/sys", c.state, err)) return EIO;
    note = " vport=" + vportLabel(host, v.number) + " vhost=" + std::to_string(v.fc.host);
    return 0;
}

int remove(const Context& c, sim::Server& srv, const sim::Function* parent, int host, uint64_t wwpn, uint64_t wwnn,
           std::string& note) {
    // Both names must match and the port must belong to this parent. A null parent matches nothing
    // and so ends in ENODEV.
    auto it = std::find_if(srv.vports.begin(), srv.vports.end(), [&](const sim::Vport& v) {
        return parent && v.parent == parent->name && v.fc.wwpn == wwpn && v.fc.wwnn == wwnn;
    });
    if (it == srv.vports.end()) return ENODEV;
    if (isStatic(*it)) return EPERM;
    // Copied because erase invalidates the iterator, while the tree removal and the note still
    // need the port's data.
    const sim::Vport gone = *it;
    srv.vports.erase(it);
    std::string err;
    if (!sim::saveVportState(srv, c.state) || !sim::removeVportTree(srv, gone, "/sys", err)) return EIO;
    note = " vport=" + vportLabel(host, gone.number) + " vhost=" + std::to_string(gone.fc.host);
    return 0;
}

}  // namespace

int vportWrite(const Context& c, int host, const std::string& attr, const std::string& value, std::string& note) {
    uint64_t wwpn = 0, wwnn = 0;
    if (!parseNames(value, wwpn, wwnn)) return EINVAL;
    LiveVports live(c);
    if (!live.ok) return EIO;
    const sim::Function* parent = live.srv.functionOfHost(host);
    // Any attribute name other than "vport_create" is taken as a deletion, so the caller must pass
    // only the two names.
    return attr == "vport_create" ? create(c, live.srv, parent, host, wwpn, wwnn, note)
                                  : remove(c, live.srv, parent, host, wwpn, wwnn, note);
}

bool isVportNameAttribute(const std::string& attr) {
    int h, n;
    char tail[32];
    // sscanf alone is too lenient, so the path is rebuilt from the parsed numbers and compared:
    // "vport-03:0-1" parses as 3 and 1 but does not match "vport-3:0-1".
    return sscanf(attr.c_str(), "fc_vports/vport-%d:0-%d/%31s", &h, &n, tail) == 3 &&
           attr == "fc_vports/" + vportLabel(h, n) + "/symbolic_name";
}

std::string vportNameAttribute(int parentHost, int number) {
    return "fc_vports/" + vportLabel(parentHost, number) + "/symbolic_name";
}

int vportNameWrite(const Context& c, const std::string& attr, const std::string& value) {
    int host = -1, number = -1;
    if (sscanf(attr.c_str(), "fc_vports/vport-%d:0-%d/", &host, &number) != 2) return EINVAL;
    std::string name = value;
    if (!name.empty() && name.back() == '\n') name.pop_back();
    // Checked after the line feed is gone, so 64 characters plus a line feed pass. An empty name
    // is allowed.
    if (name.size() > kSymbolicNameMax) return EINVAL;
    LiveVports live(c);
    if (!live.ok) return EIO;
    sim::Server& srv = live.srv;
    const sim::Function* parent = srv.functionOfHost(host);
    auto it = std::find_if(srv.vports.begin(), srv.vports.end(),
                           [&](const sim::Vport& v) { return parent && v.parent == parent->name && v.number == number; });
    if (it == srv.vports.end()) return ENODEV;
    it->symbolicName = name;
    if (!sim::saveVportState(srv, c.state)) return EIO;
    const std::string path = "/sys/class/" + attr;
    // Without O_CREAT the attribute file must already exist; if it does not, the write ends in
    // EIO.
    int fd = real::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (fd < 0) return EIO;
    const std::string text = name + "\n";
    // A short write counts as a failure, and the descriptor is closed in either case.
    const bool ok = real::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    real::close(fd);
    return ok ? 0 : EIO;
}

}  // namespace simdrv
