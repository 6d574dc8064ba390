// Board predicates: device-id families, board variants by subsystem ids, and the FCoE PCI domain lookup.
#include "Board.h"

#include "NamedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

// Classifies a PCI function by comparing its ids with fixed lists, and finds the PCI domain of an
// FCoE port by walking sysfs. The family predicates look at the device id alone, and the composite
// ones join their answers. The variant predicates add a match on the subsystem ids, some of them
// behind a device or family test. None of the predicates keeps state, so they can be called in any
// order. The domain lookup is separate: it turns the port name into text, compares it with the
// port_name files below the driver's directory, and reads the domain from the matching function's
// name.
constexpr int kOwnVendor = 0x10DF;

// Matches exact values, with no ranges or masks, so an id with any bits set above the low 16
// matches nothing in these lists.
bool InList(int id, std::initializer_list<int> ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

struct SubsysPair {
    int subsystemVendorId;
    int subsystemId;
};

// Takes the subsystem vendor first, while the public predicates take the subsystem id first. Both
// are plain ints, so swapped arguments would compile and simply stop matching. Vendor and id must
// match within one pair: a vendor from one entry and an id from another do not count.
bool InPairs(int subsystemVendorId, int subsystemId, std::initializer_list<SubsysPair> pairs)
{
    return std::any_of(pairs.begin(), pairs.end(), [&](const SubsysPair& p) {
        return p.subsystemVendorId == subsystemVendorId && p.subsystemId == subsystemId;
    });
}

int Yes(bool b)
{
    return b ? 1 : 0;
}

}  // namespace

// ---- Fibre Channel controllers ----

int isWispenBoard(int d)
{
    // The list is sparse on purpose of the match: 0xF900 and 0xF902 answer 1, but 0xF901 answers
    // 0. A new id has to be entered here to be recognised.
    return Yes(InList(d, {0x1AE5, 0xF085, 0xF095, 0xF185, 0xF295, 0xF300, 0xF700, 0xF800, 0xF802, 0xF900,
                          0xF902, 0xF912}));
}

int isHaldenBoard(int d)
{
    return Yes(InList(d, {0xF098, 0xF980, 0xF98D}));
}

int isBrontBoard(int d)
{
    return Yes(InList(d, {0xF0A1, 0xF0A5, 0xFA00, 0xFA0D, 0xFC00, 0xFDA5}));
}

int isMirelBoard(int d)
{
    return Yes(InList(d, {0xF0D1, 0xF0D5, 0xFC10, 0xFC1D, 0xFD00, 0xFD0D, 0xFD11, 0xFD12}));
}

int isCaskelBoard(int d)
{
    return Yes(InList(d, {0xF0E1, 0xF0E5, 0xF0F5, 0xF0F6, 0xF0F7, 0xFC20, 0xFC2D, 0xFE00, 0xFE04, 0xFE05,
                          0xFE0D, 0xFE11, 0xFE12, 0xFED5}));
}

int isZandorBoard(int d)
{
    return Yes(InList(d, {0x338F, 0xF011, 0xF015, 0xF100, 0xF104, 0xF10A, 0xF10B, 0xF111, 0xF112, 0xF180,
                          0xFC40}));
}

int isOstrelBoard(int d)
{
    return Yes(InList(d, {0xE100, 0xE10A, 0xE10C, 0xE131, 0xFC50}));
}

// ---- Torvik ----

int isTorvikG6Board(int d)
{
    return Yes(d == 0xE300);
}

int isTorvikFCBoard(int d)
{
    // G6 counts as Fibre Channel here, so 0xE300 answers 1. isTorvikFCBladeBoard depends on this,
    // because it asks this predicate before it tries the 32 Gb list.
    return Yes(InList(d, {0xE200, 0xE208}) || isTorvikG6Board(d));
}

int isTorvikFCoEBoard(int d)
{
    return Yes(InList(d, {0xE260, 0xE268}));
}

int isTorvikiSCSIBoard(int d)
{
    return Yes(InList(d, {0xE240, 0xE248}));
}

int isTorvikNICBoard(int d)
{
    return Yes(InList(d, {0xE220, 0xE228}));
}

// The iSCSI personality belongs to neither composite.
int isTorvikCNABoard(int d)
{
    return Yes(isTorvikFCoEBoard(d) || isTorvikNICBoard(d));
}

int isTorvikBoard(int d)
{
    return Yes(isTorvikFCBoard(d) || isTorvikCNABoard(d) || isTorvikG6Board(d));
}

// ---- Strandcore ----

int isOrsoloFCoEBoard(int d)
{
    return Yes(InList(d, {0x0214, 0x0704}));
}

int isOrsoloiSCSIBoard(int d)
{
    return Yes(InList(d, {0x0212, 0x0702}));
}

int isOrsoloNICBoard(int d)
{
    return Yes(InList(d, {0x0211, 0x0700}));
}

int isOrsoloBoard(int d)
{
    // All three functions count towards the family, iSCSI included, unlike in isTorvikBoard.
    return Yes(isOrsoloFCoEBoard(d) || isOrsoloiSCSIBoard(d) || isOrsoloNICBoard(d));
}

int isOrsoloBoardPhase1(int d)
{
    // A subset of isOrsoloBoard: 0x0704 answers 1 to both, while 0x0214 is an Orsolo id that
    // answers 0 here.
    return Yes(InList(d, {0x0700, 0x0702, 0x0704}));
}

int isQuilletFCoEBoard(int d)
{
    return Yes(InList(d, {0x0714, 0x071C}));
}

int isQuilletiSCSIBoard(int d)
{
    return Yes(InList(d, {0x0712, 0x0713, 0x071A, 0x071B}));
}

int isQuilletNICBoard(int d)
{
    return Yes(InList(d, {0x0710, 0x0718}));
}

int isQuilletBoard(int d)
{
    return Yes(isQuilletFCoEBoard(d) || isQuilletiSCSIBoard(d) || isQuilletNICBoard(d));
}

int isPellanFCoEBoard(int d)
{
    return Yes(InList(d, {0x0724, 0x072C}));
}

int isPellaniSCSIBoard(int d)
{
    return Yes(InList(d, {0x0722, 0x0723, 0x072A, 0x072B}));
}

int isPellanNICBoard(int d)
{
    return Yes(InList(d, {0x0720, 0x0728}));
}

int isPellanBoard(int d)
{
    return Yes(isPellanFCoEBoard(d) || isPellaniSCSIBoard(d) || isPellanNICBoard(d));
}

int isStrandcoreFCoEBoard(int d)
{
    // Groups by function across the three families, where isStrandcoreBoard groups by family. The
    // underlying lists do not overlap, so an id accepted by isStrandcoreBoard is accepted by
    // exactly one of the FCoE, iSCSI and NIC forms. A further family would have to be added to all
    // four to keep that true.
    return Yes(isOrsoloFCoEBoard(d) || isQuilletFCoEBoard(d) || isPellanFCoEBoard(d));
}

int isStrandcoreiSCSIBoard(int d)
{
    return Yes(isOrsoloiSCSIBoard(d) || isQuilletiSCSIBoard(d) || isPellaniSCSIBoard(d));
}

int isStrandcoreNICBoard(int d)
{
    return Yes(isOrsoloNICBoard(d) || isQuilletNICBoard(d) || isPellanNICBoard(d));
}

int isStrandcoreBoard(int d)
{
    return Yes(isOrsoloBoard(d) || isQuilletBoard(d) || isPellanBoard(d));
}

// ---- Board variants ----
// Only isTorvikFCNICBoard looks at the vendor id; the others take it for a uniform argument list.

int isZandorBladeBoard(int d, int, int ss, int sv)
{
    // Tests for device id 0xF100 itself, not for the Zandor family: another id from isZandorBoard
    // answers 0 whatever its subsystem ids are.
    return Yes(d == 0xF100 &&
               InPairs(sv, ss,
                       {{kOwnVendor, 0xF124}, {kOwnVendor, 0xF125}, {kOwnVendor, 0xF126}, {kOwnVendor, 0xF127},
                        {kOwnVendor, 0xF12A}, {kOwnVendor, 0xF12B}, {kOwnVendor, 0xF12C}, {kOwnVendor, 0xF130},
                        {kOwnVendor, 0xF131}, {kOwnVendor, 0xF134}, {kOwnVendor, 0xF135}, {kOwnVendor, 0xF136},
                        {kOwnVendor, 0xF137}, {kOwnVendor, 0xF13A}, {kOwnVendor, 0xF13B}, {kOwnVendor, 0xF13C},
                        {0x103C, 0x1719}, {0x1734, 0x113C}, {0x1054, 0x3053}}));
}

int isZandorDoskinBladeBoard(int d, int, int ss, int sv)
{
    // Here 0x338F is a subsystem id; isZandorBoard lists the same number as a device id. The pair
    // 0x103C/0x338F is not in isZandorBladeBoard's list, so a board accepted here is refused there
    // and a caller interested in both must ask both.
    return Yes(d == 0xF100 && sv == 0x103C && ss == 0x338F);
}

int isBrontBladeBoard(int, int, int ss, int sv)
{
    // The device id is ignored, so the answer says nothing about the family. A caller that needs
    // that must ask isBrontBoard as well; the Mirel and Caskel blade tests work the same way.
    return Yes(sv == 0x103C && ss == 0x1702);
}

int isMirelBladeBoard(int, int, int ss, int sv)
{
    return Yes(sv == kOwnVendor && InList(ss, {0xFD22, 0xFD23, 0xFD24}));
}

int isCaskelBladeBoard(int, int, int ss, int sv)
{
    return Yes(InPairs(sv, ss,
                       {{kOwnVendor, 0xFE22}, {kOwnVendor, 0xFE24}, {kOwnVendor, 0xFE25}, {kOwnVendor, 0xFE26},
                        {0x1734, 0x10F4}, {0x103C, 0x1708}}));
}

int isTorvik8GbFCBladeBoard(int d, int, int ss, int sv)
{
    // The device id test is essential, as subsystem id 0xE264 also stands in the FCoE and NIC
    // blade lists. With device 0xE200 it matches here, with 0xE260 it matches
    // isTorvikFCoEBladeBoard instead.
    return Yes(isTorvikFCBoard(d) &&
               InPairs(sv, ss,
                       {{kOwnVendor, 0xE211}, {kOwnVendor, 0xE214}, {kOwnVendor, 0xE216}, {kOwnVendor, 0xE264},
                        {kOwnVendor, 0xE294}, {0x17AA, 0x1055}}));
}

int isTorvik16GbFCBladeBoard(int d, int, int ss, int sv)
{
    return Yes(isTorvikFCBoard(d) &&
               InPairs(sv, ss,
                       {{kOwnVendor, 0xE202}, {kOwnVendor, 0xE209}, {kOwnVendor, 0xE20B}, {kOwnVendor, 0xE20C},
                        {kOwnVendor, 0xE218}, {kOwnVendor, 0xE275}, {kOwnVendor, 0xE276}, {kOwnVendor, 0xE277},
                        {kOwnVendor, 0xE282}, {kOwnVendor, 0xE287}, {kOwnVendor, 0xE293}, {0x103C, 0x8001},
                        {0x1734, 0x1208}, {0x1054, 0x307E}, {0x17AA, 0x1054}}));
}

int isTorvik32GbFCBladeBoard(int d, int, int ss, int sv)
{
    // Requires the G6 device id 0xE300, so the 8 Gb and 16 Gb devices 0xE200 and 0xE208 answer 0
    // even with one of these subsystem ids.
    return Yes(isTorvikG6Board(d) && sv == kOwnVendor && InList(ss, {0xE374, 0xE375, 0xE3F0}));
}

int isTorvikFCBladeBoard(int d, int v, int ss, int sv)
{
    return Yes(isTorvikFCBoard(d) && (isTorvik8GbFCBladeBoard(d, v, ss, sv) || isTorvik16GbFCBladeBoard(d, v, ss, sv) ||
                                      isTorvik32GbFCBladeBoard(d, v, ss, sv)));
}

int isTorvikFCoEBladeBoard(int d, int, int ss, int sv)
{
    // Under subsystem vendor 0x1014 the ids differ by function: 0x0434 is listed here, 0x0433 in
    // isTorvikNICBladeBoard. The kOwnVendor ids here all appear in the NIC list too, where only
    // the device id tells the functions apart.
    return Yes(isTorvikFCoEBoard(d) &&
               InPairs(sv, ss,
                       {{kOwnVendor, 0xE20C}, {kOwnVendor, 0xE263}, {kOwnVendor, 0xE264}, {kOwnVendor, 0xE266},
                        {kOwnVendor, 0xE272}, {kOwnVendor, 0xE274}, {kOwnVendor, 0xE275}, {kOwnVendor, 0xE276},
                        {kOwnVendor, 0xE277}, {0x1014, 0x0434}, {0x1014, 0x0452}, {0x1014, 0x04BB}}));
}

int isTorvikNICBladeBoard(int d, int, int ss, int sv)
{
    return Yes(isTorvikNICBoard(d) &&
               InPairs(sv, ss,
                       {{kOwnVendor, 0xE20C}, {kOwnVendor, 0xE221}, {kOwnVendor, 0xE223}, {kOwnVendor, 0xE263},
                        {kOwnVendor, 0xE264}, {kOwnVendor, 0xE266}, {kOwnVendor, 0xE272}, {kOwnVendor, 0xE274},
                        {kOwnVendor, 0xE275}, {kOwnVendor, 0xE276}, {kOwnVendor, 0xE277}, {0x1014, 0x0433},
                        {0x1014, 0x0451}, {0x1014, 0x04BA}}));
}

int isTorvikCNABladeBoard(int d, int v, int ss, int sv)
{
    return Yes(isTorvikFCoEBladeBoard(d, v, ss, sv) || isTorvikNICBladeBoard(d, v, ss, sv));
}

int isBeaconableBladeBoard(int d, int, int ss, int sv)
{
    // The vendor is settled first, because the lists below hold bare subsystem ids that mean
    // nothing under another vendor.
    if (sv != kOwnVendor)
        return 0;
    if (d == 0xF100)
        return Yes(InList(ss, {0xF134, 0xF135, 0xF136}));
    // Applies to 0xE200 alone: subsystem id 0xE264 answers 1 with that device but 0 with 0xE208,
    // although both are Fibre Channel devices of the family.
    if (d == 0xE200)
        return Yes(InList(ss, {0xE20B, 0xE21C, 0xE264}));
    return 0;
}

int isDualDualChannelZandor(int d, int, int ss, int sv)
{
    return Yes(d == 0xF100 && InPairs(sv, ss, {{kOwnVendor, 0xF121}, {0x1014, 0x0401}}));
}

// The subsystem vendor is not examined for these two boards.
int isDualDualChannelCaskel(int d, int, int ss, int)
{
    return Yes((d == 0xFE00 && ss == 0xFE27) || (d == 0xFE14 && ss == 0xFE14));
}

int isTorvikFCNICBoard(int d, int v, int ss, int sv)
{
    // Both vendor ids must be 0x10DF. Ids that pass also satisfy isTorvik8GbFCBladeBoard, which
    // lists the same pair, so the two answers are not alternatives.
    return Yes(isTorvikFCBoard(d) && v == kOwnVendor && sv == kOwnVendor && ss == 0xE264);
}

int isOrsoloZQOmbraBoard(int d, int, int ss, int sv)
{
    return Yes(isOrsoloBoard(d) && sv == 0x103C && InList(ss, {0x1747, 0x1749, 0x174B}));
}

int isStrandcoreCopperPhyBoard(int d, int ss)
{
    // The subsystem vendor is not a parameter, so the id is matched whoever the vendor is. The
    // family test limits this to Quillet devices.
    return Yes(isQuilletBoard(d) && InList(ss, {0xE701, 0xE703, 0xE723, 0xE727, 0xE741, 0xE743}));
}

// ---- PCI domain lookup ----

namespace {

const char kFcoeDriverDir[] = "/sys/bus/pci/drivers/zorvfcoe";
constexpr size_t kPortNameRead = 50;
constexpr size_t kPortNameCompare = 18;  // "0x" and 16 hex digits; a trailing line feed does not count

// unique_ptr calls its deleter only for a non-null pointer, so a handle from a failed open never
// reaches closedir. It also closes the directories on the early return in the middle of the
// search.
struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle OpenDir(const std::string& path)
{
    return DirHandle(OpenNamedDirectoryStream(path.c_str()));
}

bool IsDotEntry(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Reads up to 50 bytes of the first of the candidate files that opens; empty when none opens or it is empty.
std::string ReadPortNameOf(const std::string& functionDir, const std::string& host)
{
    // The two layouts below the PCI function come first, then the class directories, which are
    // addressed by host name alone.
    const std::array<std::string, 4> candidates = {
        functionDir + "/" + host + "/fc_host/" + host + "/port_name",
        functionDir + "/" + host + "/fc_host:" + host + "/port_name",
        "/sys/class/fc_host/" + host + "/port_name",
        "/sys/class/scsi_host/" + host + "/port_name",
    };
    for (const std::string& path : candidates) {
        int fd = OpenNamedInput(path.c_str());
        if (fd < 0)
            continue;
        std::array<char, kPortNameRead> buf{};
        ssize_t n = read(fd, buf.data(), buf.size());
        close(fd);
        // The first file that opens decides. A read error or an empty file ends the search, and
        // the later candidates are not tried.
        if (n <= 0)
            return {};
        return std::string(buf.data(), static_cast<size_t>(n));
    }
    return {};
}

}  // namespace

int GetDomainNumUsingLibSysFS(std::span<const uint8_t, 8>)
{
    return -1;
}

int GetDomainNumUsingSysDir(std::span<const uint8_t, 8> portName)
{
    DirHandle driverDir = OpenDir(kFcoeDriverDir);
    if (!driverDir)
        return -1;

    char wanted[32];
    // Port name bytes 10 00 00 00 00 00 00 01 become "0x1000000000000001": 18 characters plus the
    // terminator. The digits are lower-case and the later comparison is case-sensitive.
    std::snprintf(wanted, sizeof wanted, "0x%02x%02x%02x%02x%02x%02x%02x%02x", portName[0], portName[1],
                  portName[2], portName[3], portName[4], portName[5], portName[6], portName[7]);

    while (dirent* e = readdir(driverDir.get())) {
        if (IsDotEntry(e->d_name))
            continue;
        const std::string functionName = e->d_name;
        const std::string functionDir = std::string(kFcoeDriverDir) + "/" + functionName;
        // Control files of the driver (bind, new_id ...) do not open as directories.
        DirHandle fnDir = OpenDir(functionDir);
        if (!fnDir)
            continue;
        while (dirent* h = readdir(fnDir.get())) {
            // A prefix test, so "host3" passes and the function's other entries are skipped
            // without trying to open port_name files for them.
            if (std::strncmp(h->d_name, "host", 4) != 0)
                continue;
            const std::string text = ReadPortNameOf(functionDir, h->d_name);
            if (text.size() < kPortNameCompare || text.compare(0, kPortNameCompare, wanted) != 0)
                continue;
            // The function is named domain:bus:device.function.
            const std::string domain = functionName.substr(0, functionName.find(':'));
            // The domain is hexadecimal: "0001:04:00.0" gives 1 and "0010:04:00.0" gives 16. The
            // first matching port ends both loops.
            return static_cast<int>(std::strtoul(domain.c_str(), nullptr, 16));
        }
    }
    return -1;
}

int GetDomainNumber(std::span<const uint8_t, 8> portName)
{
    int domain = GetDomainNumUsingLibSysFS(portName);
    // The cast folds two tests into one: -1 becomes 0xFFFFFFFF and fails, as does any value above
    // 254. Such an answer falls through to the sysfs walk, whose result is returned without this
    // limit.
    if (static_cast<unsigned>(domain) <= 254)
        return domain;
    return GetDomainNumUsingSysDir(portName);
}
