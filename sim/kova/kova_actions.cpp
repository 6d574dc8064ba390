// Actions of the stand-in: the flash upgrade with its image checks, the PCI and transceiver dumps,
// and the plain actions whose parameters set the group's properties of the same names.
#include "kova_actions.h"

#include "pci_config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kova {

namespace {

// Backend codes of the flash upgrade.
constexpr int kCodeCannotOpen = 39;
// Answers both a file too short for the header and a build string whose first character names no
// known generation.
constexpr int kCodeNotUfi = 40;
constexpr int kCodeIncompatible = 162;

// Smallest converged image: its 128-byte header.
constexpr size_t kUfiHeaderSize = 128;
// The build string takes bytes 72 to 95 of the header, inside the 128 bytes that are read.
constexpr size_t kBuildStringOffset = 72;
constexpr size_t kBuildStringSize = 24;

// The length is compared first, as the subtraction would wrap around for a text shorter than the
// suffix.
bool EndsWith(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool IsMacText(const std::string& v) {
    // six two-digit hex groups separated by '-' or ':'
    if (v.size() != 17) return false;
    for (size_t i = 0; i < v.size(); ++i) {
        // Positions 2, 5, 8, 11 and 14 hold the separators and the other twelve the digits, 17
        // characters in all. Each separator is tested alone, so a mix of '-' and ':' passes.
        if (i % 3 == 2) {
            if (v[i] != '-' && v[i] != ':') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(v[i]))) {
            return false;
        }
    }
    return true;
}

// Reads the current value, so a property written since the start counts. A missing property or
// text that is not hexadecimal gives 0; "10" gives 16, with or without a "0x" in front.
unsigned long HexValue(const Tree& tree, StateStore& store, const Node& group, const char* name) {
    const Node* p = Child(tree, group, name, KOVA_NODE_PROPERTY);
    if (p == nullptr) return 0;
    return std::strtoul(CurrentValue(store, *p).c_str(), nullptr, 16);
}

// "UpgradeFlashROM": slot 0 the image path.
Outcome UpgradeFlash(const Tree& tree, StateStore& store, const Node& action, const ActionArgs& args) {
    // The controller is the group that holds the action. An unset slot leaves the path empty,
    // which FlashController answers as an image it cannot open.
    return FlashController(tree, store, tree.nodes[static_cast<size_t>(action.parent)], args.value[0]);
}

// "Dump...PCIConfigRegion" below a function's "PCI" group: slot 0 offset, slot 1 length.
Outcome DumpPciConfig(const Tree& tree, StateStore& store, const Node& action, const ActionArgs& args) {
    const Node& pci = tree.nodes[static_cast<size_t>(action.parent)];
    long offset = 0;
    long length = 0;
    // Both numbers are decimal, unlike the identifiers below, and an unset slot fails here because
    // its text is empty.
    if (!ParseDecimal(args.value[0], offset) || !ParseDecimal(args.value[1], length))
        return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE, "Invalid Value");
    if (offset < 0 || length <= 0 || offset + length > 256)
        return Failure(KOVA_STATUS_OUT_OF_RANGE, KOVA_STATUS_OUT_OF_RANGE, "Value out of range");

    sim::PciHeaderIds ids;
    ids.vendor = static_cast<uint16_t>(HexValue(tree, store, pci, "VendorID"));
    ids.device = static_cast<uint16_t>(HexValue(tree, store, pci, "DeviceID"));
    ids.subVendor = static_cast<uint16_t>(HexValue(tree, store, pci, "SubsysVendorID"));
    ids.subDevice = static_cast<uint16_t>(HexValue(tree, store, pci, "SubsysDeviceID"));
    // The revision and the class come from settings of the group, not from properties, so a client
    // cannot change them through KOVA_set_property_val.
    ids.revision = static_cast<uint8_t>(std::strtoul(Setting(pci, "revision", "0").c_str(), nullptr, 16));
    // An iSCSI function is a SCSI storage controller, a NIC function an Ethernet controller.
    const bool iscsi = action.name.find("iSCSI") != std::string::npos;
    // The setting "class" wins over the default chosen from the action's name; both are read as
    // hexadecimal.
    ids.classCode =
        static_cast<uint32_t>(std::strtoul(Setting(pci, "class", iscsi ? "010000" : "020000").c_str(), nullptr, 16));
    ids.bus = static_cast<unsigned>(HexValue(tree, store, pci, "BusNumber"));
    ids.slot = static_cast<unsigned>(HexValue(tree, store, pci, "DeviceNumber"));
    ids.function = static_cast<unsigned>(HexValue(tree, store, pci, "FunctionNumber"));
    ids.multiFunction = true;  // a converged controller presents several functions
    unsigned char cfg[sim::kPciConfigSpace];
    sim::fillPciConfig(cfg, ids);

    std::string text;
    char byte[4];
    for (long i = offset; i < offset + length; ++i) {
        // Two digits and the terminator fit in byte. With the spaces between them, a dump of 4
        // bytes is 11 characters long.
        std::snprintf(byte, sizeof byte, "%02x", cfg[i]);
        if (!text.empty()) text += ' ';
        text += byte;
    }
    return {0, 0, text};
}

// "DumpTransceiverData" below a port: slot 0 the page, "A0" or "A2"; words from "set:transceiver.<page>".
Outcome DumpTransceiver(const Tree& tree, const Node& action, const ActionArgs& args) {
    const Node& port = tree.nodes[static_cast<size_t>(action.parent)];
    const std::string& page = args.value[0];
    // An unset slot is an empty page name and is refused here as well.
    if (page != "A0" && page != "A2")
        return Failure(KOVA_STATUS_INVALID_VALUE, KOVA_STATUS_INVALID_VALUE, "Invalid Value");
    std::string words = Setting(port, ("transceiver." + page).c_str());
    // All words start at zero, so a setting with fewer than 64 words still yields a full dump.
    unsigned long w[64] = {};
    const char* p = words.c_str();
    for (int i = 0; i < 64 && *p != '\0'; ++i) {
        char* end = nullptr;
        // unsigned long can be wider than 32 bits; the mask keeps each word to the eight digits
        // printed below.
        w[i] = std::strtoul(p, &end, 16) & 0xFFFFFFFFUL;
        // Text that is no hexadecimal number ends the reading: "1 2 zz" gives the words 1 and 2
        // and leaves the rest zero.
        if (end == p) break;
        p = end;
    }
    std::string text;
    char word[12];
    // The result has a fixed length: 64 words of 8 digits with 63 spaces between them make 575
    // characters.
    for (int i = 0; i < 64; ++i) {
        std::snprintf(word, sizeof word, "%08lx", w[i]);
        if (!text.empty()) text += ' ';
        text += word;
    }
    return {0, 0, text};
}

// Any other action: each given parameter that names a property of the action's group sets it.
Outcome PlainAction(const Tree& tree, StateStore& store, const Node& action, const ActionArgs& args) {
    const Node& group = tree.nodes[static_cast<size_t>(action.parent)];
    // This first pass only checks. Nothing is written until each given value has passed, so a bad
    // second parameter leaves the property of the first unchanged.
    for (size_t i = 0; i < action.params.size(); ++i) {
        if (!args.given[i]) continue;
        const Node* prop = Child(tree, group, action.params[i].name.c_str(), KOVA_NODE_PROPERTY);
        // A parameter without a property of its name is accepted and has no effect.
        if (prop == nullptr) continue;
        std::string why;
        if (int st = CheckPropertyValue(*prop, args.value[i], why); st != 0)
            return Failure(st, st, std::string(StatusText(st)) + ": " + why);
    }
    // Each write is a store update of its own, so if one fails, the properties written before it
    // keep their new values.
    for (size_t i = 0; i < action.params.size(); ++i) {
        if (!args.given[i]) continue;
        const Node* prop = Child(tree, group, action.params[i].name.c_str(), KOVA_NODE_PROPERTY);
        if (prop == nullptr) continue;
        std::string error;
        if (!WriteValue(store, *prop, args.value[i], error)) return Failure(KOVA_STATUS_UNKNOWN_ERROR, 5, error);
    }
    return Success();
}

}  // namespace

// Looks at the tree alone and does not ask whether the node is present; callers that care about
// deleted instances use NodePresent. The pointer points into tree.nodes.
const Node* Child(const Tree& tree, const Node& group, const char* name, KovaNodeType type) {
    KovaTag t = FindChild(tree, group.tag, name, type);
    return t < 0 ? nullptr : &tree.nodes[static_cast<size_t>(t)];
}

// The fallback is for a missing key only; a setting that is there but empty comes back empty.
std::string Setting(const Node& group, const char* key, const char* fallback) {
    auto it = group.settings.find(key);
    return it == group.settings.end() ? std::string(fallback) : it->second;
}

// Stores the value unchecked, so a value from a client has to pass CheckPropertyValue before it
// gets here.
bool WriteValue(StateStore& store, const Node& prop, const std::string& value, std::string& error) {
    const std::string key = "P " + prop.path;
    return store.Update([&](StateStore::Map& m) { m[key] = value; }, error);
}

// A group without such a property counts as success, so false means that the store update failed
// and error says why.
bool WriteProperty(const Tree& tree, StateStore& store, const Node& group, const char* name,
                   const std::string& value, std::string& error) {
    const Node* prop = Child(tree, group, name, KOVA_NODE_PROPERTY);
    return prop == nullptr || WriteValue(store, *prop, value, error);
}

bool ParseDecimal(const std::string& s, long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    out = std::strtol(s.c_str(), &end, 10);
    // The whole text must be used up: "-5" is accepted, "12x" is not.
    return errno == 0 && *end == '\0';
}

// A node is there only if it and each instance above it are: with "A/B" deleted, "A/B/C" is absent
// too. The walk ends at the root, which is always present.
bool NodePresent(const Tree& tree, StateStore& store, const Node& n) {
    for (const Node* p = &n; p->tag != 0; p = &tree.nodes[static_cast<size_t>(p->parent)]) {
        if (!p->slot) continue;
        std::string v;
        // A stored mark, "1" or "0", wins over the default from the description.
        bool present = store.Get("G " + p->path, v) ? v == "1" : p->presentByDefault;
        if (!present) return false;
    }
    return true;
}

// A deletion is stored as "0" instead of erasing the key, since a missing key would bring back
// presentByDefault.
bool SetPresent(StateStore& store, const Node& n, bool present, std::string& error) {
    const std::string key = "G " + n.path;
    return store.Update([&](StateStore::Map& m) { m[key] = present ? "1" : "0"; }, error);
}

// Returns 0 for a value the property can take, else the failing status with the reason in why. The
// tests use only the node's description, not the store.
int CheckPropertyValue(const Node& n, const std::string& value, std::string& why) {
    if (value.find_first_of("\r\n") != std::string::npos) {
        why = "line break in value";
        return KOVA_STATUS_INVALID_VALUE;
    }
    std::string name = n.name;
    // Works on a copy of the name, so that one suffix test below covers both spellings. The
    // replacement has the same 10 characters, so the positions found stay right.
    for (size_t at = name.find("MacAddress"); at != std::string::npos; at = name.find("MacAddress", at + 1))
        name.replace(at, 10, "MACAddress");
    if (EndsWith(name, "MACAddress") && !IsMacText(value)) {
        why = "not a MAC address: " + value;
        return KOVA_STATUS_INVALID_VALUE;
    }
    // An empty list of choices means no restriction; otherwise the value must match one of them
    // exactly, letter case included.
    if (!n.choices.empty() && std::find(n.choices.begin(), n.choices.end(), value) == n.choices.end()) {
        why = n.name + " takes no value '" + value + "'";
        return KOVA_STATUS_INVALID_VALUE;
    }
    if (n.ranged) {
        long v = 0;
        if (!ParseDecimal(value, v)) {
            why = n.name + " takes a decimal number, not '" + value + "'";
            return KOVA_STATUS_INVALID_VALUE;
        }
        // Both ends of the range are allowed. A number outside it gets a status different from
        // that of text that is no number.
        if (v < n.rangeLo || v > n.rangeHi) {
            why = n.name + " takes " + std::to_string(n.rangeLo) + " to " + std::to_string(n.rangeHi);
            return KOVA_STATUS_OUT_OF_RANGE;
        }
    }
    return 0;
}

// Erases what was stored below path, so property values and presence fall back to the description
// and hidden values become empty. Entries whose path ends in one of the keep names survive.
bool RestoreBelow(StateStore& store, const std::string& path, const std::vector<std::string>& keep, std::string& error) {
    // The slash keeps neighbours apart: restoring "A/B" leaves "A/B1/C" alone, and it also leaves
    // the entry of "A/B" itself.
    const std::string below = path + "/";
    return store.Update(
        [&](StateStore::Map& m) {
            for (auto it = m.begin(); it != m.end();) {
                const std::string& key = it->first;
                // Script counters, whose keys start with "R ", are not restorable, so a restore
                // does not replay outcomes already used.
                const bool restorable = key.size() > 2 && (key[0] == 'P' || key[0] == 'G' || key[0] == 'X') && key[1] == ' ';
                const std::string at = restorable ? key.substr(2) : std::string();
                bool kept = false;
                for (const std::string& k : keep) {
                    // A keep name must match whole path parts: "Name" keeps "A/B/Name" but not
                    // "A/B/OtherName". Requiring the path to be longer makes the look at the
                    // character before the match valid.
                    kept = kept || (at.size() > k.size() && at.compare(at.size() - k.size(), k.size(), k) == 0 &&
                                    at[at.size() - k.size() - 1] == '/');
                }
                if (restorable && !kept && at.compare(0, below.size(), below) == 0)
                    it = m.erase(it);
                else
                    ++it;
            }
        },
        error);
}

// Hidden values live in the store under "X " keys and have no node in the tree, so the property
// calls cannot reach them. One that was never set reads as empty.
std::string HiddenValue(StateStore& store, const Node& group, const char* name) {
    std::string v;
    return store.Get("X " + group.path + "/" + name, v) ? v : std::string();
}

// An empty value removes the key. HiddenValue answers the same for an empty and a missing one, so
// nothing is lost.
bool SetHiddenValue(StateStore& store, const Node& group, const char* name, const std::string& value,
                    std::string& error) {
    const std::string key = "X " + group.path + "/" + name;
    return store.Update(
        [&](StateStore::Map& m) {
            if (value.empty())
                m.erase(key);
            else
                m[key] = value;
        },
        error);
}

// Finds the present child groups named prefix plus digits, sorted by number. Unlike
// KOVA_get_valid_instances it also accepts leading zeros. The pointers belong to the tree.
std::vector<const Node*> Instances(const Tree& tree, StateStore& store, const Node& group, const char* prefix) {
    std::vector<std::pair<unsigned long, const Node*>> found;
    const size_t len = std::strlen(prefix);
    for (KovaTag c : group.children) {
        const Node& n = tree.nodes[static_cast<size_t>(c)];
        if (n.type != KOVA_NODE_GROUP || n.name.size() <= len || n.name.compare(0, len, prefix) != 0) continue;
        if (!std::all_of(n.name.begin() + static_cast<long>(len), n.name.end(),
                         [](char ch) { return ch >= '0' && ch <= '9'; }))
            continue;
        if (!NodePresent(tree, store, n)) continue;
        found.emplace_back(std::strtoul(n.name.c_str() + len, nullptr, 10), &n);
    }
    // Sorting by number puts "Port2" before "Port10", which a sort by name would reverse.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Node*> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

// Picks the handler by name first, then offers the action to each group of handlers in turn. One
// that returns true has filled out, and PlainAction takes what none of them claimed.
Outcome RunAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args,
                  KalActionResult& result) {
    if (n.name == "UpgradeFlashROM") return UpgradeFlash(tree, store, n, args);
    if (n.name == "DumpTransceiverData") return DumpTransceiver(tree, n, args);
    // Takes a name with anything between the two parts, and has to come before DumpAction is
    // asked.
    if (n.name.rfind("Dump", 0) == 0 && EndsWith(n.name, "PCIConfigRegion")) return DumpPciConfig(tree, store, n, args);
    Outcome out;
    if (PortBootAction(tree, store, n, args, out)) return out;
    // The || chain stops at the first handler that returns true, so the order decides when two
    // could take the same action.
    if (DcbAction(tree, store, n, args, out) || DiagnosticsAction(tree, store, n, args, out) ||
        PersonalityAction(tree, store, n, args, out) || DumpAction(tree, store, n, args, out) ||
        ProfileAction(tree, store, n, args, out) || EventLogAction(tree, store, n, args, out) ||
        ChannelAction(tree, store, n, args, out) || IscsiAction(tree, store, n, args, result, out) ||
        LogAction(tree, store, n, args, out))
        return out;
    return PlainAction(tree, store, n, args);
}

// Property value as the latest writer left it.
std::string CurrentValue(StateStore& store, const Node& n) {
    std::string v;
    // A stored value wins even when it is empty. Once RestoreBelow has erased the entry, the value
    // of the description shows again.
    if (store.Get("P " + n.path, v)) return v;
    return n.value;
}

// The controller opens the image, checks its size and the generation its build string names,
// writes it and then reports the image's version as the version on flash.
Outcome FlashController(const Tree& tree, StateStore& store, const Node& controller, const std::string& path) {
    // An empty path skips the open and is answered like a file that cannot be opened.
    int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failure(KOVA_STATUS_FAILED, kCodeCannotOpen, "Unable to open the firmware image file");
    struct stat st{};
    unsigned char header[kUfiHeaderSize] = {};
    ssize_t got = 0;
    // got stays 0 for anything but a regular file of at least 128 bytes, so a directory or a short
    // file is answered as an invalid image, not as one that cannot be opened.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) >= kUfiHeaderSize) {
        got = pread(fd, header, sizeof header, 0);
    }
    // Closed before the result is looked at, so none of the returns below leaks the descriptor.
    close(fd);
    if (got != static_cast<ssize_t>(kUfiHeaderSize))
        return Failure(KOVA_STATUS_FAILED, kCodeNotUfi, "The firmware image is not a valid UFI file");

    char build[kBuildStringSize] = {};
    // Copies 23 of the 24 bytes; the last stays zero and ends the text even when the header fills
    // the whole field.
    std::memcpy(build, header + kBuildStringOffset, kBuildStringSize - 1);
    int generation = 0;
    // The first character decides the generation, and both '1' and '2' stand for 2.
    switch (build[0]) {
        case '1':
        case '2': generation = 2; break;
        case '3': generation = 3; break;
        case '4': generation = 4; break;
        default: return Failure(KOVA_STATUS_FAILED, kCodeNotUfi, "The firmware image is not a valid UFI file");
    }
    std::string want = Setting(controller, "generation");
    // A controller without a "generation" setting takes an image of any known generation.
    if (!want.empty() && std::atoi(want.c_str()) != generation)
        return Failure(KOVA_STATUS_FAILED, kCodeIncompatible,
                       "The firmware image is not compatible with the controller");

    // A space in second place marks the first character as a prefix: "4 10.2" gives "10.2", while
    // "4.6.1" is kept whole.
    std::string version = (build[1] == ' ') ? std::string(build + 2) : std::string(build);
    if (const Node* flash = Child(tree, controller, "FirmwareVersionOnFlash", KOVA_NODE_PROPERTY)) {
        std::string error;
        if (!WriteValue(store, *flash, version, error)) return Failure(KOVA_STATUS_UNKNOWN_ERROR, 5, error);
    }
    std::string code = Setting(controller, "upgrade.code", "0");
    // The status is 0, but the code and text can be scripted through settings, so an upgrade may
    // succeed with a code other than 0. The new version has been stored by then.
    return {0, std::atoi(code.c_str()), Setting(controller, "upgrade.text", "Success")};
}

}  // namespace kova
