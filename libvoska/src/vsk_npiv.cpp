// NPIV virtual ports through the FC transport's sysfs attributes: creation, deletion, attributes,
// the readiness checklist, the board's list of virtual ports, and the FCP targets a local port sees.
#include "vsk_api.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// Virtual ports live in the kernel, so no list of them is kept here: a query walks the FC class
// directories again and matches entries by WWN. newer_tree() picks between two sysfs layouts.
// Creation writes both names to the physical host's vport_create attribute and reads the new port
// back through VSK_VPGetAttrib; deletion calls that function too, for the node name and the static
// flag. A host's lock is released before calling a function that looks the board up again.
// Exported functions end exceptions in their own catch block and return a code. The table below
// turns vport_state text into the state codes and ends at its null name.
const named_const vsk_vport_states[] = {
    {"Unknown", VPORT_STATE_UNKNOWN},
    {"Linkdown", VPORT_STATE_LINKDOWN},
    {"Initializing", VPORT_STATE_INITIALIZING},
    {"No Fabric Support", VPORT_STATE_NO_FABRIC_SUPPORT},
    {"No Fabric Resources", VPORT_STATE_NO_FABRIC_RESOURCES},
    {"Fabric Logout", VPORT_STATE_FABRIC_LOGOUT},
    {"Fabric Rejected WWN", VPORT_STATE_FABRIC_REJECTED_WWN},
    {"VPort Failed", VPORT_STATE_FAILED},
    {"Active", VPORT_STATE_ACTIVE},
    {"Auth Failed", VPORT_STATE_AUTH_FAILED},
    {"Disabled", VPORT_STATE_DISABLED},
    {nullptr, VPORT_STATE_UNKNOWN},
};

namespace {

constexpr const char* kFcHostClass = "/sys/class/fc_host";
constexpr const char* kVportClass = "/sys/class/fc_vports";
// VSK_VPCreate returns 12 when any of these bits is set in the options: options 0x05 give 0x05 &
// 0x9C = 0x04 and are refused, while 0x03 gives 0 and passes.
constexpr uint32_t kRefusedOptions = 0x9C;
// The value the condition bits must equal before vsk_npiv_checklist_for_state adds the fabric's
// answers to them.
constexpr uint32_t kAllConditions = 0x3F;

bool is_zero_wwn(const uint8_t* w) {
    static const uint8_t zero[8] = {};
    return std::memcmp(w, zero, sizeof zero) == 0;
}

// The WWN as 16 lowercase hexadecimal digits.
std::string wwn_text(const uint8_t* w) {
    // Eight bytes give 16 digits, and the 17th character is the terminator.
    char b[17];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x%02x%02x%02x%02x", w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    return b;
}

// The result ends in a slash because callers append an attribute name, or hand it to readers that
// take the directory and the file apart.
std::string class_dir(const char* cls, const std::string& entry) { return std::string(cls) + "/" + entry + "/"; }

bool wwn_equals(const std::string& dir, const char* file, const uint8_t* wwn) {
    uint8_t got[8];
    vsk_sysfs_read_wwn(dir.c_str(), file, got);
    return std::memcmp(got, wwn, sizeof got) == 0;
}

// The newer tree has a class directory of its own for virtual ports.
bool newer_tree() { return vsk_sysfs_test_dir(kVportClass) != 0; }

// The directory that takes vport_create and vport_delete.
std::string board_host_dir(uint32_t host_no, bool newer) {
    // Even the largest host number fits: the scsi_host path with ten digits takes 36 characters
    // and a terminator.
    char dir[64];
    std::snprintf(dir, sizeof dir, newer ? "/sys/class/fc_host/host%u/" : "/sys/class/scsi_host/host%u/", host_no);
    return dir;
}

// FC hosts that are virtual ports: physical ports offer "issue_lip", virtual ones do not.
std::vector<std::string> vport_hosts(bool* opened) {
    // The optional flag is passed on to the directory listing, so that a caller can tell a class
    // directory that could not be opened from one without virtual ports.
    std::vector<std::string> out;
    for (const std::string& name : vsk_list_dir(kFcHostClass, "host", opened)) {
        const std::string path = class_dir(kFcHostClass, name) + "issue_lip";
        if (path.size() >= 256)
            continue;
        struct stat st;
        // A failed stat is what marks the host as virtual, so the test reads no attribute and
        // needs no access to its content.
        if (::stat(path.c_str(), &st) != 0)
            out.push_back(name);
    }
    return out;
}

// The virtual port host whose port name is wwpn, or "".
std::string vport_host_of(const uint8_t* wwpn) {
    for (const std::string& name : vport_hosts(nullptr))
        if (wwn_equals(class_dir(kFcHostClass, name), "port_name", wwpn))
            return name;
    return "";
}

// The fc_vports entry whose port name is wwpn (and node name wwnn, when given), or "".
std::string vport_entry_of(const uint8_t* wwpn, const uint8_t* wwnn) {
    for (const std::string& name : vsk_list_dir(kVportClass, "")) {
        // An empty prefix lets the directory's own dot entries through, and these are no virtual
        // ports.
        if (name[0] == '.')
            continue;
        const std::string dir = class_dir(kVportClass, name);
        // With a null wwnn the port name alone decides; the node name is read only after the port
        // name has matched.
        if (wwn_equals(dir, "port_name", wwpn) && (wwnn == nullptr || wwn_equals(dir, "node_name", wwnn)))
            return name;
    }
    return "";
}

bool text_starts_with(const std::optional<std::string>& text, const char* prefix) {
    // Only the beginning has to match, so "Link Up - Ready" passes for "Link Up". An attribute
    // that gave no text does not match.
    return text && text->compare(0, std::strlen(prefix), prefix) == 0;
}

// The candidate name n: the physical port's name with byte 2 replaced by n.
void candidate_name(const uint8_t* physical, uint8_t n, uint8_t* out) {
    std::memcpy(out, physical, 8);
    // With n = 1, the physical name 1000000011223344 becomes 1000010011223344. The other seven
    // bytes stay, so names made from different adapters differ as long as the adapters' names
    // differ outside byte 2.
    out[2] = n;
}

// Fills the names of a virtual port from the physical port's: the first candidate that no SCSI host
// has as its port name; both zero when all 254 are taken.
void generate_names(const uint8_t* phys_wwpn, const uint8_t* phys_wwnn, VSK_VPAttrib* attr) {
    // The values 0 and 255 are not tried. VSK_VPCreate calls this with the physical host still
    // locked, since both source names are read from it.
    for (unsigned n = 1; n <= 254; ++n) {
        uint8_t cand[8];
        candidate_name(phys_wwpn, static_cast<uint8_t>(n), cand);
        if (vsk_get_host_id(cand) >= 0)
            continue;
        std::memcpy(attr->wwpn.wwn, cand, 8);
        // A node name the caller supplied is kept, and only a zero one is made up, with the same n
        // as the port name. The port name is replaced in either case.
        if (is_zero_wwn(attr->wwnn.wwn))
            candidate_name(phys_wwnn, static_cast<uint8_t>(n), attr->wwnn.wwn);
        return;
    }
    // Zero names are the signal for failure: VSK_VPCreate refuses them further on with code 6.
    std::memset(attr->wwpn.wwn, 0, 8);
    std::memset(attr->wwnn.wwn, 0, 8);
}

}  // namespace

// Returns the positive VPI held in an npiv_info text, or -1 for anything else. In "NPIV Virtual
// (VPI 5)" the marker starts at 0 and has 17 characters; its sizeof is 18 with the terminator,
// which steps over the blank as well, so the number is read at index 18 and the bracket stands at
// 19.
int vsk_npiv_info_vpi(const char* text) {
    static const char marker[] = "NPIV Virtual (VPI";
    if (text == nullptr)
        return -1;
    const char* at = std::strstr(text, marker);
    const char* close = std::strchr(text, ')');
    if (at == nullptr || close == nullptr)
        return -1;
    // The number follows the blank after the marker; a text cut short of it holds no VPI.
    const char* number = at + sizeof marker;
    if (close <= number)
        return -1;
    char* end = nullptr;
    const long vpi = std::strtol(number, &end, 10);
    // Where long has 64 bits a number can exceed int, so the upper bound has to be tested before
    // the cast.
    if (end == number || end > close || vpi <= 0 || vpi > 0x7FFFFFFF)
        return -1;
    return static_cast<int>(vpi);
}

// Builds the line for vport_create: "wwpn:wwnn" on the newer tree and "wwpn:wwnn name" on the
// older one, each with a line end. A null name leaves just the blank after the node name. On the
// newer tree the symbolic name is written separately, once the port exists.
std::string vsk_vport_create_text(const uint8_t* wwpn, const uint8_t* wwnn, bool newer, const char* vname) {
    std::string text = wwn_text(wwpn) + ":" + wwn_text(wwnn);
    if (!newer)
        text += std::string(" ") + (vname != nullptr ? vname : "");
    return text + "\n";
}

// Adds what a virtual port's state tells about the fabric. An incomplete set of conditions comes
// back unchanged, so the two fabric bits are not added while a local condition is missing.
uint32_t vsk_npiv_checklist_for_state(uint32_t conditions, uint8_t vport_state) {
    if (conditions != kAllConditions)
        return conditions;
    if (vport_state == VPORT_STATE_FAILED || vport_state == VPORT_STATE_NO_FABRIC_SUPPORT)
        return kAllConditions;
    // A fabric that ran out of resources does support NPIV, so support is reported and resources
    // are not. The states tested before this one prove neither, and any state left over counts as
    // both.
    if (vport_state == VPORT_STATE_NO_FABRIC_RESOURCES)
        return kAllConditions | NPIV_CHK_FABRIC_SUPPORT;
    return kAllConditions | NPIV_CHK_FABRIC_SUPPORT | NPIV_CHK_FABRIC_RESOURCES;
}

extern "C" VSK_EXPORT void mac_sprintf(uint8_t* IEEEp, char* buf) try {
    if (IEEEp == nullptr || buf == nullptr)
        return;
    // Writes 23 characters, eight pairs of digits with seven colons, and a terminator; the
    // caller's buffer must therefore hold 24 bytes.
    std::snprintf(buf, 24, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", IEEEp[0], IEEEp[1], IEEEp[2], IEEEp[3],
                  IEEEp[4], IEEEp[5], IEEEp[6], IEEEp[7]);
} catch (...) {
    vsk_entry_failure();
}

extern "C" VSK_EXPORT void get_parm_npiv(char* out, char* parm) try {
    if (out == nullptr || parm == nullptr)
        return;
    // The size is fixed because the signature carries none: the caller must provide at least 256
    // bytes.
    get_parm_util(out, 256, parm);
} catch (...) {
    vsk_entry_failure();
}

// The exported functions below as the library's own callers use them: a failure to read (memory) is
// thrown to the caller's entry point, never answered as a value (no VPI, no name, no condition met).
namespace {

// Returns how many virtual port hosts there are, whether or not pWWPN names one of them, and -1
// when the host class cannot be opened. The VPI goes out through vport_number, which stays -1 when
// no host matches or npiv_info gives no usable number.
int vport_npiv_info(HBA_WWN* pWWPN, int* vport_number) {
    if (vport_number != nullptr)
        *vport_number = -1;
    bool opened = false;
    const std::vector<std::string> hosts = vport_hosts(&opened);
    if (!opened)
        return -1;
    if (pWWPN == nullptr)
        return static_cast<int>(hosts.size());
    for (const std::string& name : hosts) {
        if (!wwn_equals(class_dir(kFcHostClass, name), "port_name", pWWPN->wwn))
            continue;
        const std::string scsi_dir = "/sys/class/scsi_host/" + name + "/";
        const std::optional<std::string> info = vsk_sysfs_read_text(scsi_dir.c_str(), "npiv_info");
        if (vport_number != nullptr && info)
            *vport_number = vsk_npiv_info_vpi(info->c_str());
        break;
    }
    return static_cast<int>(hosts.size());
}

// Fills the name field, and for a port listed in fc_vports the state too. The lookup compares both
// WWNs, so wwpn and wwnn must already be set in pAttrib. Without such an entry, the symbolic_name
// attribute in host_dir_name serves as the name, and the state is left as it was.
void vport_name(VSK_VPAttrib* pAttrib, char* host_dir_name) {
    if (pAttrib == nullptr)
        return;
    std::memset(pAttrib->name, 0, sizeof pAttrib->name);
    const std::string entry = vport_entry_of(pAttrib->wwpn.wwn, pAttrib->wwnn.wwn);
    if (!entry.empty()) {
        const std::string dir = class_dir(kVportClass, entry);
        const std::optional<std::string> state = vsk_sysfs_read_text(dir.c_str(), "vport_state");
        pAttrib->state = static_cast<uint8_t>(str2enum(state ? state->c_str() : "", vsk_vport_states));
        char symbolic[64];  // at most 62 characters
        if (vsk_sysfs_read_str(dir.c_str(), "symbolic_name", symbolic, sizeof symbolic) == nullptr)
            symbolic[0] = '\0';
        // The count returned by the call is not needed here. An unknown VPI stays -1 and shows in
        // the name as "VPort--1".
        int vpi = -1;
        vport_npiv_info(&pAttrib->wwpn, &vpi);
        char ppn[24];
        mac_sprintf(pAttrib->wwpn.wwn, ppn);
        if (symbolic[0] != '\0')
            std::snprintf(pAttrib->name, sizeof pAttrib->name, "Vantry PPN-%s VPort-%d VName-%s", ppn, vpi, symbolic);
        else
            std::snprintf(pAttrib->name, sizeof pAttrib->name, "Vantry PPN-%s VPort-%d", ppn, vpi);
        return;
    }
    if (host_dir_name == nullptr)
        return;
    char parm[64];
    get_parm_util(parm, sizeof parm, "symbolic_name");
    if (vsk_sysfs_test_file(host_dir_name, parm))
        vsk_sysfs_read_str(host_dir_name, parm, pAttrib->name, sizeof pAttrib->name);  // at most 254 characters
}

}  // namespace

extern "C" VSK_EXPORT int get_vport_npiv_info(HBA_WWN* pWWPN, int* vport_number) try {
    return vport_npiv_info(pWWPN, vport_number);
} catch (...) {
    return vsk_entry_failure(-1);
}

extern "C" VSK_EXPORT void get_vport_name(VSK_VPAttrib* pAttrib, char* host_dir_name) try {
    vport_name(pAttrib, host_dir_name);
} catch (...) {
    vsk_entry_failure();
}

extern "C" VSK_EXPORT int vsk_set_vport_sybolic_name(HBA_WWN* pWWPN, char* vname) try {
    // No name means nothing to do and counts as success. This is tested before the WWPN, so
    // VSK_VPCreate can pass on a null vname without a check of its own.
    if (vname == nullptr || vname[0] == '\0')
        return 0;
    if (pWWPN == nullptr)
        return -1;
    const std::string entry = vport_entry_of(pWWPN->wwn, nullptr);
    if (entry.empty())
        return -1;
    return vsk_sysfs_write_str(class_dir(kVportClass, entry).c_str(), "symbolic_name", vname);
} catch (...) {
    return vsk_entry_failure(-1);
}

namespace {

// Gathers the conditions one by one from the driver's attributes, the adapter's READ_REV reply and
// the FC host, then lets vsk_npiv_checklist_for_state add the fabric's answers for the given
// state. It locks the board's host itself, so callers release theirs first. A condition that
// cannot be shown to hold leaves its bit clear.
uint32_t checklist_of(uint32_t board, uint8_t vport_state) {
    static const char* const fn = "fill_npiv_checklist";
    // A board without a host meets no condition: 0, never a value that reads as conditions met.
    vsk_host_guard host = vsk_board_host(fn, board, true, vsk_no_host_text::for_board);
    if (host == nullptr)
        return 0;
    uint32_t result = 0;
    const std::string scsi_dir = vsk_host_dir(host);
    const char* d = scsi_dir.c_str();
    char parm[64];
    get_parm_util(parm, sizeof parm, "enable_npiv");
    if (vsk_sysfs_read_int(d, parm) != 0)
        result |= NPIV_CHK_DRIVER_ENABLED;
    // The driver offers the link's state under one of two names; link_state is taken when it
    // exists.
    const char* link_attr = vsk_sysfs_test_file(d, "link_state") ? "link_state" : "state";
    if (text_starts_with(vsk_sysfs_read_text(d, link_attr), "Link Up"))
        result |= NPIV_CHK_LINK_UP;
    if (vsk_get_sli_mode(host) >= 3)
        result |= NPIV_CHK_SLI3;
    // The number is copied because the host must not be used once it is unlocked, and the
    // directories further down are built from it.
    const uint32_t host_no = host->id;
    // READ_REV takes the host's lock itself.
    vsk_host_unlock(host);

    // A READ_REV that was not carried out (no buffer, no reply) tells nothing of the firmware: the
    // list cannot be made, rather than one that reads as firmware too old. The adapter's own refusal
    // (a status) is its answer.
    MAILBOX_t mb;
    const uint32_t rev = readrev(board, &mb);
    if (rev != 0 && rev != 2)
        throw std::runtime_error("READ_REV not carried out");
    // The mailbox is looked at only after a result of 0. With 2, the adapter's refusal, the list
    // is still made but without the firmware bit.
    if (rev == 0 && mb.un.varRdRev.fcph_high >= 9)
        result |= NPIV_CHK_FIRMWARE;
    const std::string tree_dir = board_host_dir(host_no, newer_tree());
    const char* t = tree_dir.c_str();
    // Both counters must exist, and one port must still be free: 254 in use of 255 sets the bit,
    // 255 of 255 does not.
    if (vsk_sysfs_test_file(t, "max_npiv_vports") && vsk_sysfs_test_file(t, "npiv_vports_inuse") &&
        vsk_sysfs_read_uint(t, "npiv_vports_inuse") < vsk_sysfs_read_uint(t, "max_npiv_vports"))
        result |= NPIV_CHK_VPORT_ROOM;
    // The port type is read from the fc_host class on both trees, hence the fixed true in place of
    // newer_tree().
    const std::string fc_dir = board_host_dir(host_no, true);
    if (text_starts_with(vsk_sysfs_read_text(fc_dir.c_str(), "port_type"), "NPort (fabric via point-to-point)"))
        result |= NPIV_CHK_FABRIC;
    return vsk_npiv_checklist_for_state(result, vport_state);
}

}  // namespace

extern "C" VSK_EXPORT uint32_t fill_npiv_checklist(uint32_t board, uint8_t vport_state) try {
    return checklist_of(board, vport_state);
} catch (...) {
    return vsk_entry_failure(0);
}

extern "C" VSK_EXPORT uint32_t VSK_NPIVReadyTest(uint32_t board, uint32_t* pChecklist) try {
    static const char* const fn = "VSK_NPIVReadyTest";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (pChecklist == nullptr)
        return 4;
    *pChecklist = 0;
    vsk_host_guard host = vsk_board_host(fn, board, false, vsk_no_host_text::for_board);
    if (host == nullptr)
        return 3;
    // The host was fetched only to answer 3 for an unknown board. It has to be released here, as
    // checklist_of locks it again. The checklist was zeroed beforehand, so a failure from here on
    // leaves 0 in it.
    vsk_host_unlock(host);
    *pChecklist = checklist_of(board, 0);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Finds the virtual port among the FC hosts by its port name and fills pAttrib from sysfs. The
// caller must set ver beforehand, or the call ends with 1; a name that no virtual port has gives
// 4. No host lock is held here, which lets checklist_of take its own.
extern "C" VSK_EXPORT uint32_t VSK_VPGetAttrib(uint32_t board, HBA_WWN* pWWPN, VSK_VPAttrib* pAttrib) try {
    static const char* const fn = "VSK_VPGetAttrib";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (pWWPN == nullptr || pAttrib == nullptr)
        return 4;
    if (pAttrib->ver != VSK_VPATTRIB_VERSION) {
        libvoska_syslog(LOG_ERROR, "%s - board %d Unsupported VSK_VPAttrib version (%d)", fn, static_cast<int>(board),
                        pAttrib->ver);
        return 1;
    }
    // Any board's virtual port is found by its name.
    const HBA_WWN want = *pWWPN;
    const std::string name = vport_host_of(want.wwn);
    if (name.empty()) {
        libvoska_syslog(LOG_ERROR, "%s - invalid WWPN for board %d", fn, static_cast<int>(board));
        return 4;
    }
    const std::string fc_dir = class_dir(kFcHostClass, name);
    const char* f = fc_dir.c_str();
    vsk_sysfs_read_wwn(f, "port_name", pAttrib->wwpn.wwn);
    vsk_sysfs_read_wwn(f, "node_name", pAttrib->wwnn.wwn);
    pAttrib->portFcId = vsk_sysfs_read_hexuint32(f, "port_id");
    vsk_sysfs_read_wwn(f, "fabric_name", pAttrib->fabricName.wwn);
    std::string scsi_dir = "/sys/class/scsi_host/" + name + "/";
    const char* s = scsi_dir.c_str();
    // This attribute keeps the tfcd prefix on every driver.
    pAttrib->flags = vsk_sysfs_read_int(s, "tfcd_static_vport") == 1 ? 1 : 0;
    char parm[64];
    get_parm_util(parm, sizeof parm, "restrict_login");
    // Only the low byte fits the field: a value of 257 would be stored as 1.
    pAttrib->restrictLogin = static_cast<uint8_t>(vsk_sysfs_read_int(s, parm) & 0xFF);
    // This must follow the reading of both WWNs, by which it finds the fc_vports entry, and
    // precede the checklist, which depends on the state it may set.
    vport_name(pAttrib, scsi_dir.data());
    pAttrib->buf = 0;
    // The board number matters only here and in the log: for a board without a host the other
    // fields are still filled and the checklist is 0.
    pAttrib->checklist = checklist_of(board, pAttrib->state);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Checks the request, writes the names to vport_create and returns the new port's attributes in
// pAttrib. The names come from the caller or, with VSK_VP_OPT_GENERATE_NAMES, from the physical
// port. The checks run from board to names, and the first one that fails decides the code: 11 for
// no host, 12 for options, 2 for no NPIV limit, 4 for no room, 6 for a zero name, 5 for a port
// name in use.
extern "C" VSK_EXPORT uint32_t VSK_VPCreate(uint32_t board, char* vname, VSK_VPAttrib* pAttrib) try {
    static const char* const fn = "VSK_VPCreate";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int b = static_cast<int>(board);
    vsk_host_guard host = vsk_board_host(fn, board, true, vsk_no_host_text::for_board);
    if (host == nullptr)
        return 11;
    if (pAttrib == nullptr) {
        vsk_host_unlock(host);
        return 1;
    }
    const bool newer = newer_tree();
    const std::string host_dir = board_host_dir(host->id, newer);
    if (pAttrib->ver != VSK_VPATTRIB_VERSION) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - board %d Unsupported VSK_VPAttrib version (%d)", fn, b, pAttrib->ver);
        return 1;
    }
    if ((pAttrib->options & kRefusedOptions) != 0) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - Unsupported VSK_VPAttrib option (%d)", fn, static_cast<int>(pAttrib->options));
        return 12;
    }
    if ((pAttrib->options & VSK_VP_OPT_GENERATE_NAMES) != 0)
        generate_names(host->port.wwpn, host->port.wwnn, pAttrib);
    // What follows needs only the directory text and pAttrib. The lock must be gone by then,
    // because checklist_of and VSK_VPGetAttrib fetch the board's host again.
    vsk_host_unlock(host);

    const char* d = host_dir.c_str();
    if (!vsk_sysfs_test_file(d, "max_npiv_vports")) {
        libvoska_syslog(LOG_ERROR, "%s - board %d max_npiv_vports not found", fn, b);
        return 2;
    }
    const int max_vports = vsk_sysfs_read_int(d, "max_npiv_vports");
    const int in_use = vsk_sysfs_read_int(d, "npiv_vports_inuse");
    // A limit of 0 ends here as well, since 0 in use is already as many as allowed.
    if (in_use >= max_vports) {
        libvoska_syslog(LOG_ERROR, "%s - board %d max vports %d already created", fn, b, in_use);
        return 4;
    }
    if (is_zero_wwn(pAttrib->wwpn.wwn) || is_zero_wwn(pAttrib->wwnn.wwn)) {
        libvoska_syslog(LOG_ERROR, "%s - board %d zero WWPN or WWNN", fn, b);
        return 6;
    }
    // A port name that a SCSI host already carries is refused, since later lookups find a virtual
    // port by that name.
    if (vsk_get_host_id(pAttrib->wwpn.wwn) >= 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d illegal WWPN", fn, b);
        return 5;
    }
    const std::string text = vsk_vport_create_text(pAttrib->wwpn.wwn, pAttrib->wwnn.wwn, newer, vname);
    if (vsk_sysfs_write_str(d, "vport_create", text.c_str()) != 0) {
        // The checklist is filled on this failure so that the caller can see which conditions for
        // a virtual port are not met.
        pAttrib->checklist = checklist_of(board, 0);
        libvoska_syslog(LOG_ERROR, "%s - board %d vport_create write error", fn, b);
        return 1;
    }
    HBA_WWN wwpn = pAttrib->wwpn;
    if (newer)
        vsk_set_vport_sybolic_name(&wwpn, vname);
    const uint32_t rc = VSK_VPGetAttrib(board, &wwpn, pAttrib);
    // Code 4 would mean a full adapter to callers of this function, so a new port that cannot be
    // found by its name is reported as 6 instead.
    if (rc == 4) {
        libvoska_syslog(LOG_ERROR, "%s - board %d vp get attrib returned invalid wwpn", fn, b);
        return 6;
    }
    return rc;
} catch (...) {
    return vsk_entry_failure(1);
}

// Deletes the virtual port named by pWWPN. Its attributes are read first, because vport_delete
// takes both names while the caller gives only one, and because a static port has to be refused
// with 15. An error of VSK_VPGetAttrib is returned unchanged, so 4 stands for an unknown name as
// well as a null one.
extern "C" VSK_EXPORT uint32_t VSK_VPDeleteV2(uint32_t board, HBA_WWN* pWWPN, uint32_t, uint8_t*) try {
    static const char* const fn = "VSK_VPDeleteV2";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int b = static_cast<int>(board);
    vsk_host_guard host = vsk_board_host(fn, board, true, vsk_no_host_text::for_board);
    if (host == nullptr)
        return 3;
    const std::string host_dir = board_host_dir(host->id, newer_tree());
    // Released before VSK_VPGetAttrib, whose checklist locks the host again; the directory text
    // was built while the host was still held.
    vsk_host_unlock(host);
    if (pWWPN == nullptr)
        return 4;
    VSK_VPAttrib attr{};
    attr.ver = VSK_VPATTRIB_VERSION;
    const uint32_t rc = VSK_VPGetAttrib(board, pWWPN, &attr);
    if (rc != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d vp get attrib returned error %d", fn, b, static_cast<int>(rc));
        return rc;
    }
    if ((attr.flags & 1) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d cannot delete static vport", fn, b);
        return 15;
    }
    const std::string text = wwn_text(pWWPN->wwn) + ":" + wwn_text(attr.wwnn.wwn);
    if (vsk_sysfs_write_str(host_dir.c_str(), "vport_delete", text.c_str()) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d vport_delete write failed", fn, b);
        return 1;
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t VSK_VPDelete(uint32_t board, HBA_WWN* pWWPN, uint32_t options) try {
    return VSK_VPDeleteV2(board, pWWPN, options, nullptr);
} catch (...) {
    return vsk_entry_failure(1);
}

namespace {

// The newer tree: the fc_vports entries of the board's host (read-locked), each with the N_Port ID
// of its own SCSI host.
uint32_t up_VPGetList(const char* fn, uint32_t board, vsk_host_guard& host, VSK_VPEntryList* list) {
    const int b = static_cast<int>(board);
    // numberOfEntries is the room on the way in and the number found on the way out. With room for
    // 2 and 5 ports found, two entries are filled, the field becomes 5 and the result is 7, so the
    // caller can try again with a larger list.
    const uint32_t room = list->numberOfEntries;
    char prefix[32];
    // The colon keeps host 1 from taking the virtual ports of host 10.
    std::snprintf(prefix, sizeof prefix, "vport-%u:", host->id);
    const std::vector<std::string> names = vsk_list_dir(kVportClass, prefix);
    bool error = false;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i >= room) {
            libvoska_syslog(LOG_NPIV, "%s - board %d skipping vport entry %d", fn, b, static_cast<int>(i));
            continue;
        }
        VSK_VPEntry* e = vsk_list_entry(list, i);
        const std::string dir = class_dir(kVportClass, names[i]);
        vsk_sysfs_read_wwn(dir.c_str(), "port_name", e->wwpn.wwn);
        vsk_sysfs_read_wwn(dir.c_str(), "node_name", e->wwnn.wwn);
        const std::vector<std::string> hosts = vsk_list_dir((dir + "device/").c_str(), "host");
        // A virtual port is expected to have exactly one SCSI host. Otherwise its N_Port ID is
        // left unread, but the remaining entries are still filled, and the call returns 1 at the
        // end.
        if (hosts.size() != 1) {
            libvoska_syslog(LOG_ERROR, "%s - board %d scandir returned %d", fn, b, static_cast<int>(hosts.size()));
            error = true;
            continue;
        }
        e->portFcId = vsk_sysfs_read_hexuint32(class_dir(kFcHostClass, hosts[0]).c_str(), "port_id");
    }
    list->numberOfEntries = static_cast<uint32_t>(names.size());
    vsk_host_unlock(host);
    // The error comes before the shortage of room, so a list with both gives 1, not 7.
    if (error)
        return 1;
    if (room < names.size()) {
        libvoska_syslog(LOG_NPIV, "%s - board %d more data - found %d - list size %d", fn, b,
                        static_cast<int>(names.size()), static_cast<int>(room));
        return 7;
    }
    return 0;
}

// The older tree: the virtual ports' SCSI hosts sit in the physical host's device directory.
uint32_t Rel_VPGetList(vsk_host_guard& host, VSK_VPEntryList* list) {
    const uint32_t room = list->numberOfEntries;
    char dir[64];
    std::snprintf(dir, sizeof dir, "/sys/class/scsi_host/host%u/device/", host->id);
    const std::vector<std::string> names = vsk_list_dir(dir, "host");
    for (size_t i = 0; i < names.size() && i < room; ++i) {
        VSK_VPEntry* e = vsk_list_entry(list, i);
        const std::string fc_dir = class_dir(kFcHostClass, names[i]);
        vsk_sysfs_read_wwn(fc_dir.c_str(), "port_name", e->wwpn.wwn);
        vsk_sysfs_read_wwn(fc_dir.c_str(), "node_name", e->wwnn.wwn);
        e->portFcId = vsk_sysfs_read_hexuint32(fc_dir.c_str(), "port_id");
    }
    list->numberOfEntries = static_cast<uint32_t>(names.size());
    vsk_host_unlock(host);
    return room < names.size() ? 7 : 0;
}

}  // namespace

extern "C" VSK_EXPORT uint32_t VSK_VPGetList(uint32_t board, VSK_VPEntryList* list) try {
    static const char* const fn = "VSK_VPGetList";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (list == nullptr)
        return 4;
    // The lists unlock the host.
    vsk_host_guard host = vsk_board_host(fn, board, true, vsk_no_host_text::for_board);
    if (host == nullptr) {
        list->numberOfEntries = 0;
        return 12;
    }
    return newer_tree() ? up_VPGetList(fn, board, host, list) : Rel_VPGetList(host, list);
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t VSK_VPGetResource(uint32_t board, VSK_VPResource* res) try {
    static const char* const fn = "VSK_VPGetResource";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    vsk_host_guard host = vsk_board_host(fn, board, true, vsk_no_host_text::for_board);
    if (host == nullptr)
        return 3;
    const std::string dir = vsk_host_dir(host);
    const char* d = dir.c_str();
    // All four counters must be there before any is read, so res is either filled completely or
    // left untouched. A null res ends in the same error return.
    if (res != nullptr && vsk_sysfs_test_file(d, "max_vpi") && vsk_sysfs_test_file(d, "used_vpi") &&
        vsk_sysfs_test_file(d, "max_rpi") && vsk_sysfs_test_file(d, "used_rpi")) {
        res->vlinks_max = vsk_sysfs_read_uint(d, "max_vpi");
        res->vlinks_inuse = vsk_sysfs_read_uint(d, "used_vpi");
        res->rpi_max = vsk_sysfs_read_uint(d, "max_rpi");
        res->rpi_inuse = vsk_sysfs_read_uint(d, "used_rpi");
        vsk_host_unlock(host);
        return 0;
    }
    vsk_host_unlock(host);
    libvoska_syslog(LOG_ERROR, "%s - board %d missing - max_npiv used_vpi max_rpi used_rpi", fn,
                    static_cast<int>(board));
    return 1;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t vpGetPhys(uint32_t host_no, int* brd_idx, uint32_t* bus) try {
    static const char* const fn = "vpGetPhys";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    // The host list is scanned on demand, so this function can be the first one a program calls.
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host =
        host_no <= 0x7FFFFFFFu ? vsk_vport_to_physical_host(static_cast<int>(host_no)) : vsk_host_guard();
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host for board %d", fn, static_cast<int>(host_no));
        return 3;
    }
    // Either output may be null when the caller wants only the other. Both are copied while the
    // host is still locked.
    if (brd_idx != nullptr)
        *brd_idx = host->brd_idx;
    if (bus != nullptr)
        *bus = host->id;
    vsk_host_unlock(host);
    return 0;
} catch (...) {
    return vsk_entry_failure(3);
}

// Lists the FCP targets behind the local port with the given name. Remote ports are picked by the
// local host's number in their directory name, whose form depends on sysfs_ver. On return
// numberOfEntries holds the count, and 7 says that it exceeds the room given.
extern "C" VSK_EXPORT uint32_t VSK_GetAllNodeInfoByWWN(uint32_t, HBA_WWN* pWWPN, VSK_GetNodeInfo* pNodeInfo) try {
    libvoska_syslog(LOG_TRACE, "%s()", "VSK_GetAllNodeInfoByWWN");
    if (pWWPN == nullptr || pNodeInfo == nullptr)
        return 4;
    const int host_no = vsk_get_host_id(pWWPN->wwn);
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, sysfs_ver == LK2_6_12 ? "rport-%d:0-" : "target%d:0:", host_no);
    const uint32_t room = pNodeInfo->numberOfEntries;
    uint32_t count = 0;
    // No local port with that name: a prefix of host -1, which no remote port has.
    for (const std::string& name : vsk_list_dir("/sys/class/fc_remote_ports", prefix)) {
        // Once the list is full, further names are counted without being read. The count can
        // therefore include ports that the tests below would pass over, and serves as a large
        // enough size for another call.
        if (count >= room) {
            ++count;
            continue;
        }
        const std::string dir = class_dir("/sys/class/fc_remote_ports", name);
        const char* d = dir.c_str();
        // Names starting with "rport-" cover remote ports of every role, so the roles text has to
        // show an FCP target. The other form of name needs no such test.
        if (sysfs_ver == LK2_6_12) {
            const std::optional<std::string> roles = vsk_sysfs_read_text(d, "roles");
            if ((str2bitfield(roles ? roles->c_str() : nullptr, ',', vsk_rport_roles) & FC_RPORT_ROLE_FCP_TARGET) == 0)
                continue;
        }
        const int target = vsk_sysfs_read_int(d, "scsi_target_id");
        // A remote port without a SCSI target number reads -1 and is passed over.
        if (target == -1)
            continue;
        // count grows only after an entry is filled, so ports passed over leave no gaps in the
        // list.
        VSK_NodeInfoEntry* e = vsk_list_entry(pNodeInfo, count);
        std::memset(e, 0, sizeof *e);
        e->scsiId.ScsiTargetNumber = static_cast<uint32_t>(target);
        e->fcpId.FcId = vsk_sysfs_read_hexuint32(d, "port_id");
        vsk_sysfs_read_wwn(d, "node_name", e->fcpId.NodeWWN.wwn);
        vsk_sysfs_read_wwn(d, "port_name", e->fcpId.PortWWN.wwn);
        e->nodeState = 2;
        ++count;
    }
    pNodeInfo->numberOfEntries = count;
    return count > room ? 7 : 0;
} catch (...) {
    return vsk_entry_failure(1);
}
