// Generates the sysfs tree of a described server.
#include "sysfs_tree.h"

#include "pci_config.h"

#include "adapter_state.h"
#include "driver_params.h"
#include "ini.h"
#include "vports.h"
#include "stat_data.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace sim {

namespace {

// Writes a tree of plain files, directories and symlinks that mimics /sys for a described server.
// buildSysfs lays down the fixed directories and the drivers, then every adapter's bridge and
// functions; addVportTree and removeVportTree later change a tree that is already built. The work
// goes through a Builder, whose calls take paths relative to root and return false with the reason
// in err, so they are chained with && and stop at the first failure. Directories must be made
// before files or links go into them, because mkdirs is the one call that creates parents. Device
// directories sit under devices, and their class entries are symlinks to them.
struct Builder {
    // Must exist already: mkdirs creates only the components below it.
    std::string root;
    // Text of the latest failure. A later success does not clear it, so read it only after a call
    // has returned false.
    std::string err;

    // Creates rel one component at a time, so "class/net" makes root/class and then
    // root/class/net. EEXIST is accepted at every step, which lets callers name overlapping paths
    // and run again over a built tree.
    bool mkdirs(const std::string& rel) {
        std::string p = root;
        size_t pos = 0;
        while (pos < rel.size()) {
            size_t q = rel.find('/', pos);
            if (q == std::string::npos) q = rel.size();
            p += "/" + rel.substr(pos, q - pos);
            if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) {
                err = "mkdir " + p + ": " + strerror(errno);
                return false;
            }
            pos = q + 1;
        }
        return true;
    }
    // Replaces any earlier content, so a second call updates an attribute. The mode counts only
    // when the file is created, and is then narrowed by the umask.
    bool file(const std::string& rel, const std::string& content, mode_t mode = 0644) {
        std::string p = root + "/" + rel;
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        if (fd < 0) {
            err = "create " + p + ": " + strerror(errno);
            return false;
        }
        // A short write counts as a failure too; errno would not be meaningful for it, so the
        // message carries only the path.
        bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        ::close(fd);
        if (!ok) err = "write " + p;
        return ok;
    }
    // Appends the newline that ends a sysfs text attribute. Binary contents and files that must
    // stay empty go through file() instead.
    bool text(const std::string& dir, const std::string& name, const std::string& value) {
        return file(dir + "/" + name, value + "\n");
    }
    // A relative symlink at rel pointing to target (also relative to root).
    bool link(const std::string& rel, const std::string& target) {
        // One "../" for each slash in rel climbs from the link's directory back to root. For
        // "class/net/lo" that is two, giving "../../devices/virtual/net/lo". Being relative, the
        // link still resolves when root is seen as /sys.
        int depth = 0;
        for (char c : rel) if (c == '/') ++depth;
        std::string t;
        for (int i = 0; i < depth; ++i) t += "../";
        t += target;
        std::string p = root + "/" + rel;
        ::unlink(p.c_str());
        if (::symlink(t.c_str(), p.c_str()) != 0) {
            err = "symlink " + p + ": " + strerror(errno);
            return false;
        }
        return true;
    }
    // A symlink with a literal target.
    bool rawLink(const std::string& rel, const std::string& target) {
        // The target is resolved from the link's own directory, which suits links to a neighbour
        // such as "scsi_generic/sg7". The old link is unlinked first because symlink() refuses an
        // existing name.
        std::string p = root + "/" + rel;
        ::unlink(p.c_str());
        if (::symlink(target.c_str(), p.c_str()) != 0) {
            err = "symlink " + p + ": " + strerror(errno);
            return false;
        }
        return true;
    }
};

// The width counts digits after "0x": hex(0x714, 4) gives "0x0714", and width 0 gives the shortest
// form, with zero as "0x0". A value longer than the width is not cut.
std::string hex(uint64_t v, int width = 0) {
    char b[40];
    snprintf(b, sizeof b, "0x%0*llx", width, static_cast<unsigned long long>(v));
    return b;
}

// Prints the low 48 bits from the highest byte down, so 0x0efc00000005 becomes
// "0e:fc:00:00:00:05". Higher bits are ignored.
std::string macText(uint64_t m) {
    char b[32];
    snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", static_cast<unsigned>(m >> 40 & 0xFF),
             static_cast<unsigned>(m >> 32 & 0xFF), static_cast<unsigned>(m >> 24 & 0xFF),
             static_cast<unsigned>(m >> 16 & 0xFF), static_cast<unsigned>(m >> 8 & 0xFF),
             static_cast<unsigned>(m & 0xFF));
    return b;
}

// Any personality other than "nic" and "iscsi" falls through to the last value, so a new kind of
// function needs its own line here.
uint32_t classCode(const std::string& personality) {
    if (personality == "nic") return 0x020000;
    if (personality == "iscsi") return 0x010000;
    return 0x0C0400;  // Fibre Channel controller, FCoE functions included
}

// Writes the binary config file and the text attributes from the same ids, so that a reader of
// either sees the same device. It makes the directory itself; links to it are up to the caller.
bool pciDevice(Builder& b, const std::string& dir, const sim::PciHeaderIds& ids) {
    if (!b.mkdirs(dir)) return false;
    uint8_t cfg[sim::kPciConfigSpace];
    sim::fillPciConfig(cfg, ids);
    const uint16_t vendor = ids.vendor, device = ids.device, subVendor = ids.subVendor, subDevice = ids.subDevice;
    const uint8_t rev = ids.revision;
    const uint32_t cls = ids.classCode;
    const int irq = ids.irq;
    std::string resource;
    // Thirteen lines of zero start, end and flags: the device shows no address regions.
    for (int i = 0; i < 13; ++i) resource += "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
    // The explicit length matters, because config space contains zero bytes and a plain C string
    // would end at the first one.
    return b.file(dir + "/config", std::string(reinterpret_cast<char*>(cfg), sizeof cfg)) &&
           b.text(dir, "vendor", hex(vendor, 4)) && b.text(dir, "device", hex(device, 4)) &&
           b.text(dir, "subsystem_vendor", hex(subVendor, 4)) && b.text(dir, "subsystem_device", hex(subDevice, 4)) &&
           b.text(dir, "class", hex(cls, 6)) && b.text(dir, "revision", hex(rev, 2)) &&
           b.text(dir, "irq", std::to_string(irq)) && b.text(dir, "enable", "1") &&
           b.text(dir, "numa_node", "-1") && b.file(dir + "/resource", resource);
}

// Always sixteen digits, so a zero name shows as "0x" and sixteen zeros rather than "0x0".
std::string wwnText(uint64_t w) { return hex(w, 16); }

// INQUIRY text fields as sysfs shows them: blank-padded to their width.
std::string padded(const std::string& t, size_t width) { return t.size() >= width ? t : t + std::string(width - t.size(), ' '); }

// Decides whether a host gets the driver's own scsi_host attributes. A host under another driver
// gets just the common ones and whatever the description adds.
bool isVendorDriver(const std::string& d) { return d == "tfcd" || d == "zorvfcoe"; }

// What an FC host is: a physical port with its virtual ports in use, or a virtual port with its VPI.
struct HostRole {
    // Selects the port type and the NPIV text, and leaves out issue_lip when true.
    bool isVport = false;
    // Used only in the npiv_info text of a virtual port.
    int vpi = 0;
    // Stays 0 for a virtual port, which therefore reports no virtual ports of its own.
    int vportsInUse = 0;
};

// A statistics counter as the FC transport shows it; "none" is a counter the driver does not keep.
std::string statText(const std::string& value) {
    if (value == "none") return "0xffffffffffffffff";
    auto v = parseNumber(value);
    // Text that parseNumber cannot read ends up as "0x0", not as an error.
    return hex(v.value_or(0));
}

// scsi_host and fc_host class directories of one FC host (physical port or vport).
bool fcHostDirs(Builder& b, const Server& srv, const Adapter& a, const Function& fn, const FcHost& fc,
                const std::string& hostDir, const std::string& fwrev, const HostRole& role) {
    // Attributes are first collected in a map, s for scsi_host and f for fc_host, then overlaid
    // with the described values, and only then written. The overlay can therefore replace a
    // default or add a name, and each attribute is written once.
    const bool isVport = role.isVport;
    const std::string h = "host" + std::to_string(fc.host);
    const std::string sh = hostDir + "/scsi_host/" + h;
    const std::string fh = hostDir + "/fc_host/" + h;
    // Creating fh/statistics also creates fh. Both directories must be there before the links and
    // attributes below.
    if (!b.mkdirs(sh) || !b.mkdirs(fh + "/statistics")) return false;
    if (!b.text(hostDir, "uevent", "DEVTYPE=scsi_host")) return false;
    // Each class directory's "device" link leads back to the host directory, from where a reader
    // can climb to the PCI function.
    if (!b.link(sh + "/device", hostDir) || !b.link(fh + "/device", hostDir)) return false;

    std::map<std::string, std::string> s;  // scsi_host attributes
    const std::string& drv = fn.driver;
    s["unique_id"] = std::to_string(fc.host);
    s["proc_name"] = drv;
    // Cuts bus and device out of the adapter's pci text: "0000:05:00" gives "05" at offset 5 and
    // "00" at offset 8. substr throws if the text is shorter than the offset, so pci must have
    // this form.
    s["info"] = (a.model.empty() ? std::string("Adapter") : a.model) + " on PCI bus " + a.pci.substr(5, 2) +
                " device " + a.pci.substr(8, 2) + " irq " + std::to_string(fn.irq) +
                (fn.personality == "fcoe" ? " port " : " port ") + std::to_string(fn.function);
    // From here to the end of the block, names that start with p carry the driver's name, so the
    // same attribute is tfcd_topology under one driver and zorvfcoe_topology under the other.
    if (isVendorDriver(drv)) {
        const std::string p = drv + "_";
        // Anything but "physical" and "virtual" reads as not supported. A virtual port also names
        // its VPI, as in "NPIV Virtual (VPI 1)" for the port numbered 0.
        s["npiv_info"] = fc.npiv == "physical" ? "NPIV Physical"
                         : fc.npiv == "virtual" ? (isVport ? "NPIV Virtual (VPI " + std::to_string(role.vpi) + ")" : "NPIV Virtual")
                                                : "NPIV Not Supported";
        s[p + "log_verbose"] = "0x0";
        s[p + "temp_sensor"] = "0";
        s["nport_evt_cnt"] = "0";
        s["serialnum"] = a.serial;
        s["hdw"] = a.hdw;
        s["fwrev"] = fwrev;
        s["option_rom_version"] = a.bootVersion;
        s[p + "drvr_version"] = (drv == "zorvfcoe" ? "Zorvik FCoE " : "Torvik FC ") + srv.driverVersion;
        s["board_mode"] = fc.boardMode;
        // Derived from the described board mode: exactly "online" gives 1, and any other mode
        // gives 0.
        s["board_online"] = fc.boardMode == "online" ? "1" : "0";
        s["modelname"] = a.model;
        s["modeldesc"] = a.description;
        s["programtype"] = "FW: " + a.fwVersion;
        s["portnum"] = std::to_string(fn.function);
        s["link_state"] = fc.linkState;
        std::string records;
        // Records are joined without a separator of our own, in the order statData holds them.
        for (const auto& [n, text] : fc.statData) records += statRecord(text);
        s[p + "drvr_stat_data"] = records;
        s[p + "stat_data_ctrl"] = statCtrlText(StatCtrl{});
        s["mbox"] = "";
        s["issue_reset"] = "";
        s[p + "enable_npiv"] = "1";
        s[p + "restrict_login"] = isVport ? "1" : "0";
        s[p + "static_vport"] = "0";
        s[p + "enable_fcp_priority"] = "0";
        s[p + "topology"] = "0";
        s["protocol"] = fn.personality == "fcoe" ? "fcoe" : "fc";
        s[p + "velora_supported"] = "0";
        s[p + "EnableVelora"] = "0";
        // The LUN priority protocol: select initiator and target, then read the LUNs one by one.
        s[p + "velora_vpt"] = "0x0";
        s[p + "velora_tgt"] = "0x0";
        s[p + "velora_lun"] = "0xffffffffffffffff";
        s[p + "velora_lun_state"] = "0";
        s[p + "velora_lun_status"] = "0";
        s[p + "velora_priority"] = "0";
        s[p + "thottle_log_cnt"] = "0";
        s[p + "thottle_log_time"] = "0";
        // These exist under tfcd alone. Two of them spell out the tfcd_ prefix instead of using p.
        if (drv == "tfcd") {
            s["nvme_info"] = "NVME Initiator Disabled";
            s["tfcd_enable_auth"] = "0";
            s["tfcd_authenticate"] = "";
            s["auth_state"] = "Not Authenticated";
            s["auth_protocol"] = "1";
            s["auth_dhgroup"] = "0";
            s["auth_hash"] = "5";
            s["auth_dir"] = "Local";
            s["auth_last"] = "0";
            s["auth_next"] = "0";
        }
        // The driver's tunable parameters with their defaults.
        for (const sim::DriverParam* dp = sim::kDriverParams; dp->name; ++dp)
            if (!s.count(p + dp->name)) s[p + dp->name] = dp->hex ? hex(dp->def, 1) : std::to_string(dp->def);
    }
    // Must follow the defaults, including the driver parameters, which fill only names not yet
    // set. Values derived earlier are not worked out again: a described board_mode leaves
    // board_online as it was.
    for (const auto& [k, v] : fc.scsiAttrs) s[k] = v;
    for (const auto& [k, v] : s) {
        // These are written as they are, without a newline. The search for "stat_data" catches
        // both the records and the control attribute, whichever driver prefix they have.
        if (k == "mbox" || k == "issue_reset" || k.find("stat_data") != std::string::npos) {
            if (!b.file(sh + "/" + k, v)) return false;
        } else if (!b.text(sh, k, v)) {
            return false;
        }
    }
    // ctlreg defaults to 256 zero bytes, built with an explicit size because the content is all
    // NULs. A described ctlreg was already written by the loop above and must not be truncated
    // here.
    if (isVendorDriver(drv) && !fc.scsiAttrs.count("ctlreg") &&
        !b.file(sh + "/ctlreg", std::string(256, '\0')))
        return false;

    std::map<std::string, std::string> f;
    // Six digits for the 24-bit port address, so 0x1000 shows as "0x001000".
    f["port_id"] = hex(fc.portId, 6);
    f["node_name"] = wwnText(fc.wwnn);
    f["port_name"] = wwnText(fc.wwpn);
    f["port_type"] = isVport ? "NPIV VPORT" : "NPort (fabric via point-to-point)";
    f["port_state"] = fc.portState;
    f["supported_classes"] = "Class 3";
    f["symbolic_name"] = (a.model.empty() ? std::string("Adapter") : a.model) + " FV" + a.fwVersion + " DV" + srv.driverVersion;
    f["supported_speeds"] = fc.speed;
    f["speed"] = fc.speed;
    f["maxframe_size"] = "2048 bytes";
    // The fabric name is made from the node name by setting bit 60: 0x20000090fa000001 becomes
    // 0x30000090fa000001. A zero node name stays zero, so a port without one gets no invented
    // fabric.
    f["fabric_name"] = wwnText(fc.wwnn ? (fc.wwnn | 0x1000000000000000ull) : 0);
    f["supported_fc4s"] = "0x00 0x00 0x01 0x00 0x00 0x00 0x00 0x01 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00";
    f["active_fc4s"] = f["supported_fc4s"];
    // A virtual port cannot hold further virtual ports, hence the fixed 0.
    f["max_npiv_vports"] = std::to_string(isVport ? 0 : maxVports(fc));
    f["npiv_vports_inuse"] = std::to_string(role.vportsInUse);
    if (!isVport) f["issue_lip"] = "";  // virtual ports have none: that is how they are told apart
    f["tgtid_bind_type"] = "wwpn (World Wide Port Name)";
    f["vport_create"] = "";
    f["vport_delete"] = "";
    if (!isVport) f["issue_lip"] = "";  // the transport offers the link reset on physical ports only
    // Described values win over everything above. An issue_lip entry given for a virtual port
    // would bring back the file whose absence marks it as virtual.
    for (const auto& [k, v] : fc.fcAttrs) f[k] = v;
    for (const auto& [k, v] : f) {
        // Control files that users write to start out truly empty, whereas text() would leave a
        // newline in them.
        if (k == "vport_create" || k == "vport_delete" || k == "issue_lip") {
            if (!b.file(fh + "/" + k, v)) return false;
        } else if (!b.text(fh, k, v)) {
            return false;
        }
    }
    static const char* stats[] = {"seconds_since_last_reset", "tx_frames", "tx_words", "rx_frames", "rx_words",
                                  "lip_count", "nos_count", "error_frames", "dumped_frames", "link_failure_count",
                                  "loss_of_sync_count", "loss_of_signal_count", "prim_seq_protocol_err_count",
                                  "invalid_tx_word_count", "invalid_crc_count", "fcp_input_requests",
                                  "fcp_output_requests", "fcp_control_requests", "fcp_input_megabytes",
                                  "fcp_output_megabytes"};
    // The list above decides which files exist, so a described counter with another name is not
    // shown. A listed counter missing from the description reads "0x0", unlike "none", which reads
    // as all ones.
    for (const char* st : stats) {
        auto it = fc.stats.find(st);
        if (!b.text(fh + "/statistics", st, it == fc.stats.end() ? "0x0" : statText(it->second))) return false;
    }
    if (!b.file(fh + "/statistics/reset_statistics", "")) return false;

    // The class links come last, so a host whose directories could not be completed does not
    // appear under class.
    return b.link("class/scsi_host/" + h, sh) && b.link("class/fc_host/" + h, fh);
}

// Adds the remote ports that the given host sees, with their LUNs, below hostDir. It serves
// physical and virtual ports alike, since rports are matched by SCSI host number alone.
bool remotePorts(Builder& b, const Server& srv, int host, const std::string& hostDir) {
    for (const auto& r : srv.rports) {
        if (r.host != host) continue;
        // Host 3 and number 1 give "rport-3:0-1". buildBsgNodes forms the same name for its nodes,
        // so the two must change together.
        const std::string rn = "rport-" + std::to_string(host) + ":0-" + std::to_string(r.number);
        const std::string rd = hostDir + "/" + rn;
        const std::string cd = rd + "/fc_remote_ports/" + rn;
        if (!b.mkdirs(cd)) return false;
        if (!b.text(cd, "roles", r.roles) || !b.text(cd, "port_name", wwnText(r.wwpn)) ||
            !b.text(cd, "node_name", wwnText(r.wwnn)) || !b.text(cd, "port_id", hex(r.portId, 6)) ||
            !b.text(cd, "scsi_target_id", std::to_string(r.target)) || !b.text(cd, "supported_classes", "Class 3") ||
            !b.text(cd, "maxframe_size", "2048 bytes") || !b.text(cd, "port_state", r.state) ||
            !b.text(cd, "dev_loss_tmo", "30") || !b.link(cd + "/device", rd) ||
            !b.link("class/fc_remote_ports/" + rn, cd))
            return false;
        // A negative target means the port is no SCSI target: it keeps its class entry, with the
        // negative scsi_target_id, but gets no target or LUN directories.
        if (r.target < 0) continue;
        const std::string tn = "target" + std::to_string(host) + ":0:" + std::to_string(r.target);
        for (const auto& l : r.luns) {
            // Host, channel, target and LUN, with the channel always 0: LUN 1 of target 0 on host
            // 3 is "3:0:0:1".
            const std::string ln = std::to_string(host) + ":0:" + std::to_string(r.target) + ":" + std::to_string(l.id);
            const std::string ld = rd + "/" + tn + "/" + ln;
            if (!b.mkdirs(ld + "/scsi_device/" + ln)) return false;
            if (!b.link(ld + "/scsi_device/" + ln + "/device", ld) || !b.link("class/scsi_device/" + ln, ld + "/scsi_device/" + ln))
                return false;
            // Vendor and model are padded to 8 and 16 characters, so "VDISK" is followed by eleven
            // blanks. The SCSI type is 1 for a LUN with a tape name and 0, a disk, for the others.
            if (!b.text(ld, "vendor", padded(l.vendor, 8)) || !b.text(ld, "model", padded(l.product, 16)) ||
                !b.text(ld, "type", l.tape.empty() ? "0" : "1") || !b.text(ld, "state", "running"))
                return false;
            // An empty device name means the LUN has no such device, so neither its directory nor
            // its links are made. The same test guards the block and tape parts below.
            if (!l.sg.empty()) {
                if (!b.mkdirs(ld + "/scsi_generic/" + l.sg) || !b.rawLink(ld + "/generic", "scsi_generic/" + l.sg) ||
                    !b.link("class/scsi_generic/" + l.sg, ld + "/scsi_generic/" + l.sg))
                    return false;
            }
            // A block device is linked twice, under class/block and under the top-level block
            // directory, so it can be found by either path.
            if (!l.block.empty()) {
                if (!b.mkdirs(ld + "/block/" + l.block) || !b.text(ld + "/block/" + l.block, "dev", "8:0") ||
                    !b.link("class/block/" + l.block, ld + "/block/" + l.block) ||
                    !b.link("block/" + l.block, ld + "/block/" + l.block))
                    return false;
            }
            // The "tape" link stays within the LUN directory and so takes a literal target, like
            // "generic" above.
            if (!l.tape.empty()) {
                if (!b.mkdirs(ld + "/scsi_tape/" + l.tape) || !b.rawLink(ld + "/tape", "scsi_tape/" + l.tape) ||
                    !b.link("class/scsi_tape/" + l.tape, ld + "/scsi_tape/" + l.tape))
                    return false;
            }
        }
    }
    return true;
}

// Joins the parent's host number with the port's own number, as in "vport-3:0-1". Creation and
// removal both rely on this name, and parent.fc must be set.
std::string vportName(const Function& parent, const Vport& v) {
    return "vport-" + std::to_string(parent.fc->host) + ":0-" + std::to_string(v.number);
}

// A virtual port below its parent's host directory: its fc_vports entry, its own SCSI and FC hosts
// and its remote ports. fnDir is the parent's PCI function directory.
bool vportDirs(Builder& b, const Server& srv, const Adapter& a, const Function& parent, const Vport& v,
               const std::string& fnDir, const std::string& fwrev) {
    const std::string vn = vportName(parent, v);
    // The port's whole subtree, its SCSI host and remote ports included, hangs below this one
    // directory. removeVportTree depends on that.
    const std::string vd = fnDir + "/host" + std::to_string(parent.fc->host) + "/" + vn;
    const std::string vc = vd + "/fc_vports/" + vn;
    // The symbolic name falls back to the port's name in the description. A port state other than
    // "Online" is shown as "Linkdown".
    if (!b.mkdirs(vc) || !b.text(vc, "port_name", wwnText(v.fc.wwpn)) || !b.text(vc, "node_name", wwnText(v.fc.wwnn)) ||
        !b.text(vc, "symbolic_name", v.symbolicName.value_or(v.name)) ||
        !b.text(vc, "vport_state", v.fc.portState == "Online" ? "Active" : "Linkdown") ||
        !b.text(vc, "vport_type", "NPIV") || !b.text(vc, "roles", "FCP Initiator") || !b.link(vc + "/device", vd) ||
        !b.link("class/fc_vports/" + vn, vc))
        return false;
    const std::string vh = vd + "/host" + std::to_string(v.fc.host);
    HostRole role;
    role.isVport = true;
    role.vpi = v.number + 1;  // VPI 0 is the physical port's
    // Driver, interrupt and personality come from the parent function, while names, state and
    // statistics come from the virtual port's own FC data.
    return fcHostDirs(b, srv, a, parent, v.fc, vh, fwrev, role) && remotePorts(b, srv, v.fc.host, vh);
}

// The parent function of a virtual port with its interrupt as the tree shows it, and its adapter.
bool vportParent(const Server& srv, const Vport& v, Function& parent, const Adapter*& a, std::string& err) {
    const Function* p = srv.function(v.parent);
    a = p ? srv.adapter(p->adapter) : nullptr;
    // The parent must exist, be an FC port and belong to a known adapter. Callers use parent.fc
    // and the adapter without testing them again.
    if (!p || !p->fc || !a) {
        err = "vport " + v.name + ": no parent port " + v.parent;
        return false;
    }
    // A copy, so that filling in the interrupt leaves the description untouched.
    parent = *p;
    // Must match the default in buildSysfs, since the number appears in the info attribute:
    // function 2 without an interrupt gets 34.
    if (!parent.irq) parent.irq = 32 + parent.function;
    return true;
}

// The parent's count of virtual ports in a built tree, as srv lists them.
bool writeVportsInUse(const Server& srv, const Adapter& a, const Function& parent, const std::string& root,
                      std::string& err) {
    // Rewrites one attribute in a tree whose parent host directory already exists. The number is
    // counted from srv, so srv has to be up to date before the call.
    Builder b{root, ""};
    const std::string fh = pciFunctionDir(a, parent.function) + "/host" + std::to_string(parent.fc->host) +
                           "/fc_host/host" + std::to_string(parent.fc->host);
    if (b.text(fh, "npiv_vports_inuse", std::to_string(vportsInUse(srv, parent.name)))) return true;
    err = b.err;
    return false;
}

}  // namespace

// Expects v to be in srv's list already, because the parent's count is taken from there. If a step
// fails, directories made so far are left behind and the count is not rewritten.
bool addVportTree(const Server& srv, const Vport& v, const std::string& root, const std::string& stateDir,
                  std::string& err) {
    Function parent;
    const Adapter* a = nullptr;
    if (!vportParent(srv, v, parent, a, err)) return false;
    std::string fw = a->fwVersion;
    AdapterState st;
    // The firmware version in the saved state wins over the described one, so a port added later
    // shows the same fwrev as its parent after a firmware change.
    if (loadAdapterState(stateDir, a->name, st)) fw = st.get("fw_version", fw);
    Builder b{root, ""};
    if (!vportDirs(b, srv, *a, parent, v, pciFunctionDir(*a, parent.function), fwrevText(*a, fw))) {
        err = b.err;
        return false;
    }
    return writeVportsInUse(srv, *a, parent, root, err);
}

// The parent must still be in srv, while v should already be gone from its list, or the count
// written at the end would include it.
bool removeVportTree(const Server& srv, const Vport& v, const std::string& root, std::string& err) {
    Function parent;
    const Adapter* a = nullptr;
    if (!vportParent(srv, v, parent, a, err)) return false;
    const std::string hostDir = pciFunctionDir(*a, parent.function) + "/host" + std::to_string(parent.fc->host);
    const std::string vn = vportName(parent, v);
    // Class links into the port's directory go with it.
    for (const char* cls : {"fc_vports", "scsi_host", "fc_host", "fc_remote_ports", "scsi_device", "scsi_generic",
                            "block", "scsi_tape"}) {
        const std::string dir = root + "/class/" + cls;
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        // Matches are gathered first and unlinked after closedir, because removing entries during
        // a readdir loop makes it unspecified what the loop still returns.
        std::vector<std::string> gone;
        while (dirent* e = ::readdir(d)) {
            char target[4096];
            // readlink adds no terminator, so one byte is kept free for it. It fails on ".", ".."
            // and anything else that is not a symlink, and those entries are skipped.
            const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = 0;
            // Compares the link's text without following it. The slashes on both sides keep
            // "vport-3:0-1" from also matching "vport-3:0-10".
            if (std::strstr(target, ("/" + vn + "/").c_str())) gone.push_back(dir + "/" + e->d_name);
        }
        ::closedir(d);
        for (const auto& g : gone) ::unlink(g.c_str());
    }
    // Taking away this one directory removes the port's hosts, remote ports and LUNs together.
    removeTree(root + "/" + hostDir + "/" + vn);
    return writeVportsInUse(srv, *a, parent, root, err);
}

// The root bus comes from the bridge address: "0000:00:03.0" yields domain "0000" and bus "00",
// hence "pci0000:00". The adapter's own address follows below the bridge, with the function number
// appended.
std::string pciFunctionDir(const Adapter& a, int function) {
    std::string dom = a.bridge.substr(0, 4), bus = a.bridge.substr(5, 2);
    return "devices/pci" + dom + ":" + bus + "/" + a.bridge + "/" + a.pci + "." + std::to_string(function);
}

// Goes from the fixed directories to the drivers and then the adapters, because links need their
// directories in place. root must exist; an empty stateDir means that described values are used
// throughout. A failure leaves the partly built tree behind.
bool buildSysfs(const Server& srv, const std::string& root, const std::string& stateDir, std::string& err) {
    Builder b{root, ""};
    auto fail = [&]() { err = b.err; return false; };
    // Made even when the server has nothing to put in them, so a reader finds empty classes rather
    // than missing ones. link() also needs them, as it creates no parents.
    for (const char* d : {"class/scsi_host", "class/fc_host", "class/fc_remote_ports", "class/fc_vports",
                          "class/fc_transport", "class/scsi_device", "class/scsi_generic", "class/block",
                          "class/scsi_tape", "class/net", "class/firmware", "block", "bus/pci/devices",
                          "bus/pci/drivers", "module", "devices/virtual/net/lo", "kernel"})
        if (!b.mkdirs(d)) return fail();
    if (!b.text("class/firmware", "timeout", "60")) return fail();
    if (!b.text("devices/virtual/net/lo", "address", "00:00:00:00:00:00") ||
        !b.text("devices/virtual/net/lo", "operstate", "unknown") || !b.text("devices/virtual/net/lo", "ifindex", "1") ||
        !b.text("devices/virtual/net/lo", "type", "772") || !b.text("devices/virtual/net/lo", "mtu", "65536") ||
        !b.link("class/net/lo", "devices/virtual/net/lo"))
        return fail();

    // Driver modules that the functions name, plus the FC driver and sg.
    std::set<std::string> drivers = {srv.fcDriver};
    // The set drops repeats, so a driver named by several functions is set up once.
    for (const auto& f : srv.functions) drivers.insert(f.driver);
    for (const auto& m : srv.modules) drivers.insert(m);
    for (const auto& d : drivers) {
        if (!b.mkdirs("module/" + d + "/parameters") || !b.mkdirs("bus/pci/drivers/" + d)) return fail();
        // Only modules the server knows get a version file; the others have just their
        // directories.
        if (srv.knowsModule(d) && !b.text("module/" + d, "version", srv.driverVersion)) return fail();
    }
    if (!b.mkdirs("module/sg/parameters")) return fail();

    std::set<std::string> bridges;
    // Index 1 is taken by lo. Network functions are numbered on from here across all adapters, in
    // the order they are visited.
    int nextIfindex = 2;
    for (const auto& a : srv.adapters) {
        // Takes the path of function 0 and cuts its last component, which leaves the bridge's
        // directory.
        std::string bridgeDir = pciFunctionDir(a, 0);
        bridgeDir = bridgeDir.substr(0, bridgeDir.rfind('/'));
        // Adapters may share a bridge. insert() reports true for the first one only, so the bridge
        // is written once.
        if (bridges.insert(bridgeDir).second) {
            sim::PciHeaderIds bridgeIds;
            bridgeIds.vendor = 0x8086;
            bridgeIds.device = 0x3C04;
            bridgeIds.revision = 0x07;
            bridgeIds.classCode = 0x060400;
            if (!pciDevice(b, bridgeDir, bridgeIds) ||
                !b.link("bus/pci/devices/" + a.bridge, bridgeDir))
                return fail();
        }
        // Counted before any function is written, because every function's config header has to
        // say whether the device has several.
        int nFunctions = 0;
        for (const auto& f : srv.functions) if (f.adapter == a.name) ++nFunctions;

        // Fresh for each adapter. Without saved state it stays empty, and the lookups below fall
        // back to the described values.
        AdapterState st;
        std::string fw = a.fwVersion;
        if (!stateDir.empty() && loadAdapterState(stateDir, a.name, st)) fw = st.get("fw_version", fw);

        for (const auto& f : srv.functions) {
            if (f.adapter != a.name) continue;
            const std::string fd = pciFunctionDir(a, f.function);
            const std::string addr = a.pci + "." + std::to_string(f.function);
            // A function without an interrupt gets 32 plus its number. vportParent repeats this
            // rule for ports added later.
            int irq = f.irq ? f.irq : 32 + f.function;
            sim::PciHeaderIds ids;
            ids.vendor = a.vendor;
            ids.device = f.device;
            ids.subVendor = a.subsystemVendor;
            // A function may carry its own subsystem id; otherwise it shares the adapter's.
            ids.subDevice = f.subsystem.value_or(a.subsystem);
            ids.revision = a.revision;
            ids.classCode = classCode(f.personality);
            ids.irq = irq;
            ids.multiFunction = nFunctions > 1;
            unsigned dom = 0, slot = 0;
            // All three parts are hexadecimal: "0000:05:1f" gives bus 5 and slot 31. The domain is
            // read just to get past it.
            sscanf(a.pci.c_str(), "%x:%x:%x", &dom, &ids.bus, &slot);
            ids.slot = slot;
            ids.function = static_cast<unsigned>(f.function);
            // Device and driver point at each other: "driver" leads from the function to its
            // driver, and the driver's directory lists the function by address.
            if (!pciDevice(b, fd, ids) ||
                !b.link("bus/pci/devices/" + addr, fd) || !b.link(fd + "/driver", "bus/pci/drivers/" + f.driver) ||
                !b.link("bus/pci/drivers/" + f.driver + "/" + addr, fd))
                return fail();
            if (f.fc) {
                // Works on a copy that holds the resolved interrupt, so the physical port and its
                // virtual ports show the same one as the PCI attributes.
                Function fn = f;
                fn.irq = irq;
                const std::string hostDir = fd + "/host" + std::to_string(f.fc->host);
                HostRole role;
                role.vportsInUse = vportsInUse(srv, f.name);
                if (!fcHostDirs(b, srv, a, fn, *f.fc, hostDir, fwrevText(a, fw), role)) return fail();
                if (!remotePorts(b, srv, f.fc->host, hostDir)) return fail();
                // Virtual ports go in after the parent's own host directory. Each brings its own
                // hosts and remote ports.
                for (const auto& v : srv.vports)
                    if (v.parent == f.name && !vportDirs(b, srv, a, fn, v, fd, fwrevText(a, fw))) return fail();
            }
            if (f.personality == "nic") {
                // The interface as its driver registers it, in the state the ip stand-in left it;
                // flash_fw is the driver's firmware-flash file (the simulated driver acts on writes).
                const std::string nd = fd + "/net/" + f.netdev;
                // A saved "link.<netdev>" value wins over the described link. Exactly "up" counts
                // as up, and it sets operstate, flags and carrier together so that they agree.
                const bool up = st.get("link." + f.netdev, f.link) == "up";
                if (!b.mkdirs(nd) || !b.text(nd, "address", macText(f.mac)) ||
                    !b.text(nd, "operstate", up ? "up" : "down") ||
                    !b.text(nd, "flags", up ? "0x1003" : "0x1002") ||
                    !b.text(nd, "ifindex", std::to_string(nextIfindex++)) || !b.text(nd, "type", "1") ||
                    !b.text(nd, "mtu", "1500") || !b.text(nd, "carrier", up ? "1" : "0") ||
                    !b.file(nd + "/flash_fw", "", 0200) || !b.link(nd + "/device", fd) ||
                    !b.link("class/net/" + f.netdev, nd))
                    return fail();
            }
            // A negative scsiHost means the function registered no SCSI host, so nothing is added
            // beyond its PCI entries.
            if (f.personality == "iscsi" && f.scsiHost >= 0) {
                // The iSCSI driver's SCSI host: no FC transport, so the FC library passes it by.
                const std::string h = "host" + std::to_string(f.scsiHost);
                const std::string hd = fd + "/" + h;
                const std::string sh = hd + "/scsi_host/" + h;
                if (!b.mkdirs(sh) || !b.text(hd, "uevent", "DEVTYPE=scsi_host") || !b.link(sh + "/device", hd) ||
                    !b.text(sh, "proc_name", f.driver) || !b.text(sh, "unique_id", std::to_string(f.scsiHost)) ||
                    !b.text(sh, "address", macText(f.mac)) || !b.link("class/scsi_host/" + h, sh))
                    return fail();
            }
        }
    }
    return true;
}

namespace {
// Device nodes are plain files: the simulated driver answers SG_IO on them by name.
bool createNodes(const std::string& dir, const std::vector<std::string>& names, std::string& err) {
    // Stops at the first node that cannot be created and leaves the earlier ones in place. Nodes
    // that exist are emptied, so running it again is harmless.
    for (const auto& n : names) {
        std::string p = dir + "/" + n;
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            err = "create " + p + ": " + strerror(errno);
            return false;
        }
        ::close(fd);
    }
    return true;
}
}  // namespace

// Creates bsgDir itself but not its parents. There is one node per SCSI host, such as "fc_host3",
// and one per remote port, such as "rport-3:0-1".
bool buildBsgNodes(const Server& srv, const std::string& bsgDir, std::string& err) {
    if (::mkdir(bsgDir.c_str(), 0755) != 0 && errno != EEXIST) {
        err = "mkdir " + bsgDir + ": " + strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    for (int h : srv.hosts()) names.push_back("fc_host" + std::to_string(h));
    for (const auto& r : srv.rports)
        names.push_back("rport-" + std::to_string(r.host) + ":0-" + std::to_string(r.number));
    return createNodes(bsgDir, names, err);
}

// Unlike buildBsgNodes, this expects devDir to exist. A LUN adds a node for each of its sg, block
// and tape names that is not empty.
bool buildLunNodes(const Server& srv, const std::string& devDir, std::string& err) {
    std::vector<std::string> names;
    for (const auto& r : srv.rports)
        for (const auto& l : r.luns)
            for (const std::string* n : {&l.sg, &l.block, &l.tape})
                if (!n->empty()) names.push_back(*n);
    return createNodes(devDir, names, err);
}

}  // namespace sim
