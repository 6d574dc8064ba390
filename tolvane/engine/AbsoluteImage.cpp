// Absolute image files: image family, record compatibility and the embedded image walk.
#include "AbsoluteImage.h"

#include "AdapterList.h"
#include "CommonCode.h"
#include "DiagServices.h"
#include "RelativeDownload.h"
#include "VpdRead.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using Ids = std::vector<uint8_t>;

// Linear search over a short literal set of family codes. AwcFamilyAccepted and AwcSkipPair use it
// to keep each rule on one line.
bool In(uint32_t v, std::initializer_list<uint32_t> set)
{
    return std::find(set.begin(), set.end(), v) != set.end();
}

bool Has(const Ids& ids, uint8_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Both ends are included, so Range(0x61, 0x67) gives seven ids. The counter is wider than a byte,
// because a uint8_t counter would wrap past 0xFF and never end when `to` is 0xFF.
Ids Range(uint8_t from, uint8_t to)
{
    Ids out;
    for (unsigned i = from; i <= to; ++i)
        out.push_back(static_cast<uint8_t>(i));
    return out;
}

// A row of the DWC type-7 table: the list by the dual-channel and OEM flags (an empty variant takes
// the plain list); `oemIgnored` rows choose by the dual-channel flag alone.
struct Type7Row {
    Type7Row(std::vector<uint32_t> f, Ids bothFlags, Ids dcFlag, Ids oemFlag, Ids neither, bool m = false,
             bool ignoreOem = false)
        : families(std::move(f)), dcOem(std::move(bothFlags)), dc(std::move(dcFlag)), oem(std::move(oemFlag)),
          plain(std::move(neither)), message(m), oemIgnored(ignoreOem)
    {
    }
    std::vector<uint32_t> families;
    // An empty list means "use plain", not "admit nothing". With both flags set an empty dcOem
    // also goes straight to plain; dc and oem are not tried in between.
    Ids dcOem, dc, oem, plain;
    // Selects whether a refusal carries kMsgIncorrectAdapter or stays silent; the status is the
    // same either way.
    bool message;
    bool oemIgnored;
};

// Built once on first use, so the references Type7List returns into it stay valid. A family may
// have more than one row, and then an id must pass each of them: 0xFE00 has two, so neither can be
// dropped as a duplicate without changing the result.
const std::vector<Type7Row>& Type7Table()
{
    static const std::vector<Type7Row> rows = {
        {{0xFB00}, {}, {}, {}, {0xA1}},
        {{0xFD00}, {0xC1}, {0xC1, 0xCA}, {0xC3, 0xCB}, {0xC3, 0xCB, 0xCC, 0xCD}},
        {{0xFC10}, {0xC1}, {0xC1}, {}, {0xC3}},
        {{0xF0D5}, {}, {}, {}, {0xD1}},
        {{0xF0D1}, {}, {}, {}, {0xA2}},
        {{0xFD11}, {}, {}, {}, {0xC3}},
        {{0xFD12}, {}, {}, {}, {0xC1}},
        {{0xF100, 0xF111, 0xF104}, {}, {}, {}, {0x73, 0x79, 0x7A, 0x7B}, true},
        {{0xF015}, {}, {}, {}, {0x29}, true},
        {{0xF011}, {}, {}, {}, {0x42}, true},
        {{0xF10B}, {}, {}, {}, {0x79}, true},
        {{0x338F}, {}, {}, {}, {0x74}, true},
        {{0xFE04}, {}, {}, {}, {0xEB}},
        {{0xFE00}, {0xE1, 0xEA, 0xEB, 0xEC}, {0xE1, 0xEA}, {0xE3, 0xEA, 0xEB, 0xEC}, {0xE3, 0xEB, 0xEC}},
        {{0xFE05}, {0x59}, {0x59}, {}, {0x53}},
        // The second 0xFE00 test: the OEM flag is not looked at.
        {{0xFE00}, {}, {0xE1, 0xEA}, {}, {0xE3, 0xEB, 0xEC}, false, true},
        {{0xFC20}, {0xE1}, {0xE1}, {}, {0xE3}},
        {{0xF0E5}, {}, {}, {}, {0xF1}},
        {{0xF0E1}, {}, {}, {}, {0x12}},
        {{0xFE11}, {}, {}, {}, {0xE3}},
        {{0xFE12}, {}, {}, {}, {0xE1}},
        {{0xF0A1}, {}, {}, {}, {0xB2}},
        {{0xF0F5, 0xFC30, 0xF0F6, 0xF0F7}, {}, {}, {}, {0x32}},
        {{0xFA00}, {}, {}, {}, {0x81, 0x83, 0x8A, 0x8B, 0x8C}},
        {{0xF0A5}, {}, {}, {}, {0x91}},
        {{0xF980}, {}, {}, {}, {0x63, 0x6B, 0x6C}},
        {{0xF98D}, {}, {}, {}, {0x61, 0x6A}},
        {{0xF098}, {}, {}, {}, {0x71}},
        {{0xF180}, {}, {}, {}, {0x73}},
    };
    return rows;
}

// Picks one list by the two flags, the combined case first. An OEM board of family 0xFC10 without
// dual channel finds its oem list empty and gets plain, which is {0xC3}; with dual channel it gets
// {0xC1}.
const Ids& Type7List(const Type7Row& r, bool dc, bool oem)
{
    const Ids& chosen = dc && oem ? r.dcOem : dc ? r.dc : oem ? r.oem : r.plain;
    return chosen.empty() ? r.plain : chosen;
}

// One boot image rule. Unlike the type-7 rows it does not look at the dual-channel or OEM flags; a
// special board is recognised by its PCI device id, and its list replaces the normal one instead
// of adding to it.
struct BootRow {
    BootRow(std::vector<uint32_t> f, Ids i, uint16_t d = 0, Ids di = {}, bool m = false, bool inside = true)
        : families(std::move(f)), ids(std::move(i)), device(d), deviceIds(std::move(di)), message(m), insideDwc(inside)
    {
    }
    std::vector<uint32_t> families;
    Ids ids;
    uint16_t device;  // nonzero: that PCI device id takes deviceIds instead
    Ids deviceIds;
    bool message;
    // False makes DecideBootBios pass over the row when it judges an image embedded in a firmware
    // record.
    bool insideDwc;
};

// The first usable row of a family decides, so a second row for the same family would have no
// effect while the first one applies. This differs from the type-7 table, where all rows of the
// family count.
const std::vector<BootRow>& BootTable()
{
    static const Ids kStd = {0xE1, 0xE2, 0xE3, 0xE5, 0xE6, 0xE7};
    static const Ids kC = {0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7};
    static const std::vector<BootRow> rows = {
        {{0xF980, 0xF98D}, Range(0x61, 0x67)},
        {{0xF098}, {0x71, 0x72, 0x73, 0x75, 0x76, 0x77}},
        {{0xF0A1}, {0xB1, 0xB2, 0xB3, 0xB5, 0xB6, 0xB7}, 0xFC01, {0xB4}},
        {{0xFA00}, {0x81, 0x82, 0x83, 0x85, 0x86, 0x87}, 0xFC00, {0x84}},
        {{0xF0A5}, {0x91, 0x92, 0x93, 0x95, 0x96, 0x97}, 0xFC05, {0x94}},
        {{0xFB00}, {0xA1, 0xA2, 0xA3, 0xA5, 0xA6, 0xA7}, 0, {}, false, false},
        {{0xFD00}, kC},
        {{0xFC10}, {0xC4}},
        {{0xF0D5}, {0xD1, 0xD2, 0xD3, 0xD5, 0xD6, 0xD7}, 0, {}, true},
        {{0xF0D1}, {0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAF}, 0, {}, true},
        {{0xFD11, 0xFD12}, kC, 0, {}, true},
        {{0xF100, 0xF10B, 0x338F, 0xF104, 0xF111, 0xF112}, Range(0x79, 0x7F)},
        {{0xF015}, Range(0x29, 0x2F)},
        {{0xF011}, Range(0x49, 0x4F)},
        {{0xFE05}, {0x59, 0x5A, 0x5B, 0x5D, 0x5E, 0x5F}},
        {{0xFE00}, kStd},
        {{0xFC20}, {0xE4}},
        {{0xFE04}, kStd, 0, {}, true, false},
        {{0xF0E5}, {0xF1, 0xF2, 0xF3, 0xF5, 0xF6, 0xF7}, 0, {}, true},
        {{0xF0E1}, {0x19, 0x1A, 0x1B, 0x1D, 0x1E, 0x1F}, 0, {}, true},
        {{0xFE11, 0xFE12}, kStd, 0, {}, true},
        {{0xF0F5, 0xF0F6, 0xF0F7}, {0x39, 0x3A, 0x3B, 0x3D, 0x3E, 0x3F}, 0, {}, true},
        {{0xFC30}, {0x3C}, 0, {}, true},
        {{0xF180}, {0x79, 0x7A, 0x7B, 0x7D, 0x7E, 0x7F}, 0, {}, true},
    };
    return rows;
}

bool ContainsFamily(const std::vector<uint32_t>& families, uint32_t family)
{
    return std::find(families.begin(), families.end(), family) != families.end();
}

// The adapter's V3 allow list: whether it has one, and whether it admits (type, id).
struct VpdVerdict {
    bool present = false;
    bool admits = false;
};

// Refreshes the shared vpd buffer before looking at it. The callers print vpd.V3 afterwards and
// depend on this read having been made for the same adapter.
VpdVerdict AskVpd(uint32_t adapter, uint8_t type, uint8_t id)
{
    readVPD(adapter, &vpd);
    // An empty V3 text means the adapter has no list of its own, which leaves the decision to the
    // built-in tables.
    if (vpd.V3[0] == '\0')
        return {};
    // checkVPDProgType answers 0 for a match, hence the comparison.
    return {true, checkVPDProgType(vpd.V3, type, id) == 0};
}

// An index outside gAdapters still yields usable facts: the family with device id 0 and both flags
// off, which selects the plain lists.
AllowListAdapter FactsOf(uint32_t adapter, uint32_t family)
{
    if (adapter < gAdapters.size())
        return AllowListAdapterOf(gAdapters[adapter], family);
    return {family, 0, false, false};
}

// Turns a decision into a status and prints its message, if it has one. Accepted decisions pass
// through here too, so the callers can return the result directly.
int Refuse(const AllowDecision& d)
{
    if (d.message != nullptr)
        KXprintf("%s", d.message);
    return d.status;
}

// The signed-header test of family 0xF180: the PRG header after the AIF header must carry the signed
// flag. The position is kept.
int CheckSignedHeader(std::FILE* file)
{
    // The reader below moves the file on by a header, while the caller still expects to stand
    // right after the AIF header.
    const long pos = std::ftell(file);
    if (pos < 0)
        return ERROR_READING_FILE;
    PRG_HEADER h{};
    const int rc = ReadPRGImageHeader(file, &h);
    // Seeking back comes before the look at rc, so the position is restored even when the header
    // could not be read.
    if (std::fseek(file, pos, SEEK_SET) != 0)
        return ERROR_READING_FILE;
    if (rc != 0)
        return rc;
    return (h.flags & PRG_FLAG_SIGNED) != 0 ? 0 : static_cast<int>(IMAGE_NOT_SIGNED);
}

// Two chances to be accepted: the adapter's own V3 list, asked with type 0xFF and the image's id
// byte, then the family rule. A V3 list that does not name the image is not a refusal here, unlike
// in CheckBwc and CheckFwc; it just leads on to the family rule.
int CheckAwc(uint32_t adapter, std::FILE* file, uint32_t family)
{
    const long pos = std::ftell(file);
    if (pos < 0)
        return ERROR_READING_FILE;
    readVPD(adapter, &vpd);
    if (std::fseek(file, kAbsFamilyOffset, SEEK_SET) == 0) {
        std::array<uint8_t, 4> w{};
        // The id is the second byte of the word at kAbsFamilyOffset, the same byte GetAbsImageType
        // looks up. A short read skips the list and goes on to the family rule.
        if (std::fread(w.data(), 1, w.size(), file) == w.size() && vpd.V3[0] != '\0' &&
            checkVPDProgType(vpd.V3, 0xFF, w[1]) == 0) {
            KXprintf("VPD Style OK %s %x %x\n", vpd.V3, 0xFF, w[1]);
            return std::fseek(file, pos, SEEK_SET) == 0 ? 0 : ERROR_READING_FILE;
        }
    }
    // The look at offset 624 moved the file, so the caller's position is put back before anything
    // else can return.
    if (std::fseek(file, pos, SEEK_SET) != 0)
        return ERROR_READING_FILE;
    // Must start at 0: GetAbsImageType writes it for four ids alone, and AwcFamilyAccepted
    // compares it with 0xC0 and 0xE0.
    uint8_t kind = 0;
    const uint32_t imageFamily = GetAbsImageType(file, &kind);
    KXprintf("AWC for Adapter Family %x\n", imageFamily);
    if (std::fseek(file, pos, SEEK_SET) != 0)
        return ERROR_READING_FILE;
    if (!AwcFamilyAccepted(family, imageFamily, kind))
        return ALLOW_REFUSED_ADAPTER;
    return family == 0xF180 ? CheckSignedHeader(file) : 0;
}

// The V3 list comes first and its yes is final. Its no is final as well, except on an OEM board,
// which gets a second chance with the built-in rules below. Without a list those rules decide
// alone.
int CheckDwc(uint32_t adapter, const AIF_HEADER& h, uint32_t family)
{
    const uint8_t id = h.prog_id.ID, type = h.prog_id.Type;
    KXprintf("DWC imageID %x\n", id);
    const VpdVerdict v = AskVpd(adapter, type, id);
    const AllowListAdapter facts = FactsOf(adapter, family);
    if (v.present) {
        if (v.admits) {
            KXprintf("VPD Style OK %s %x %x\n", vpd.V3, type, id);
            return 0;
        }
        if (!facts.oemBoard) {
            KXprintf("VPD Style: NO match %s %x %x\n", vpd.V3, type, id);
            return ALLOW_REFUSED_ADAPTER;
        }
    }
    if (type == 7)
        return Refuse(DecideDwcType7(facts, id));
    // Type 11 is restricted on family 0xF180 alone, where the id must be 0x72. Other types and
    // families that reach this point are accepted.
    if (type == 11 && family == 0xF180 && id != 0x72)
        return ALLOW_REFUSED_ADAPTER;
    return 0;
}

// Where the adapter has a V3 list its answer is final both ways, OEM board or not. The boot table
// is asked only without one, with insideDwc false so that the 0xFB00 and 0xFE04 rows apply to this
// standalone record.
int CheckBwc(uint32_t adapter, const AIF_HEADER& h, uint32_t family)
{
    const uint8_t id = h.prog_id.ID, type = h.prog_id.Type;
    KXprintf("BWC imageID %x\n", id);
    const VpdVerdict v = AskVpd(adapter, type, id);
    if (v.present) {
        KXprintf(v.admits ? "VPD Style: OK %s %x %x\n" : "VPD Style: NO match %s %x %x\n", vpd.V3, type, id);
        return v.admits ? 0 : ALLOW_REFUSED_ADAPTER;
    }
    return Refuse(DecideBootBios(FactsOf(adapter, family), id, false));
}

// A V3 list decides alone when present. Without one the sole accepted pair is family 0xF180 with
// id 0x30, and the record must then also carry the signed flag.
int CheckFwc(uint32_t adapter, std::FILE* file, const AIF_HEADER& h, uint32_t family)
{
    const uint8_t id = h.prog_id.ID, type = h.prog_id.Type;
    KXprintf("FWC imageID %x\n", id);
    KXprintf("FWC imageType %x\n", type);
    const VpdVerdict v = AskVpd(adapter, type, id);
    if (v.present) {
        KXprintf(v.admits ? "VPD Style OK %s %x %x\n" : "VPD Style: NO match %s %x %x\n", vpd.V3, type, id);
        return v.admits ? 0 : ALLOW_REFUSED_ADAPTER;
    }
    if (family != 0xF180 || id != 0x30) {
        KXprintf("Incompatible FPGA Image - Incorrect Adapter\n");
        return ALLOW_REFUSED_ADAPTER;
    }
    return CheckSignedHeader(file);
}

}  // namespace

// Several ids can lead to one family: 0xC0, 0xCA, 0xCB and 0xCC all give 0xFD00. An id in no row
// returns the whole word unchanged, so a caller must be ready for a value that is no family code.
uint32_t AbsFamilyOfId(uint8_t id, uint32_t wholeWord, uint8_t* kind)
{
    struct Row {
        std::initializer_list<uint8_t> ids;
        uint32_t family;
    };
    static const Row rows[] = {
        {{0x00, 0x0A}, 0x1AE5}, {{0x10, 0x1A}, 0xF700}, {{0x18}, 0xF0E1},       {{0x20, 0x2A}, 0xF800},
        {{0x30}, 0xF085},       {{0x40, 0x4A}, 0xF900}, {{0x50, 0x51}, 0xF095}, {{0x60, 0x6A}, 0xF980},
        {{0x70, 0x71}, 0xF098}, {{0x80, 0x8A, 0x8B}, 0xFA00}, {{0x90, 0x91}, 0xF0A5}, {{0xA0, 0xA1}, 0xFB00},
        {{0xB0, 0xB1}, 0xF0A1}, {{0xC0, 0xCA, 0xCB, 0xCC}, 0xFD00}, {{0xD0, 0xD1}, 0xF0D5}, {{0xA8}, 0xF0D1},
        {{0x78, 0x7A}, 0xF100}, {{0x28}, 0xF015},       {{0x48}, 0xF011},       {{0xE0, 0xEA, 0xEB, 0xEC}, 0xFE00},
        {{0x58}, 0xFE05},       {{0xF0, 0xF1}, 0xF0E5}, {{0x72}, 0xF180},
    };
    for (const Row& r : rows) {
        if (std::find(r.ids.begin(), r.ids.end(), id) == r.ids.end())
            continue;
        // Other ids leave *kind untouched, so the caller has to initialise it. It keeps apart ids
        // of one family: 0xC0 and 0xCA both give 0xFD00, but 0xC0 alone sets the kind.
        if (kind != nullptr && (id == 0xC0 || id == 0x78 || id == 0x7A || id == 0xE0))
            *kind = id;
        return r.family;
    }
    return wholeWord;
}

// Leaves the file just after the word it read; callers that need their position save and restore
// it. Errors come back through the same return value as a family code.
uint32_t GetAbsImageType(std::FILE* file, uint8_t* kind)
{
    if (file == nullptr || std::fseek(file, kAbsFamilyOffset, SEEK_SET) != 0)
        return static_cast<uint32_t>(ERROR_READING_FILE);
    std::array<uint8_t, 4> w{};
    // A file too short to name its family names none.
    if (std::fread(w.data(), 1, w.size(), file) != w.size())
        return static_cast<uint32_t>(ERROR_READING_FILE);
    // The word is put together high byte first, whatever the host's byte order. Bytes 00 E0 12 34
    // give 0x00E01234, and the id 0xE0 from w[1] gives family 0xFE00 with kind 0xE0.
    const uint32_t word = uint32_t{w[0]} << 24 | uint32_t{w[1]} << 16 | uint32_t{w[2]} << 8 | w[3];
    return AbsFamilyOfId(w[1], word, kind);
}

// Goes through all rows of the family and refuses at the first that lacks the id. An OEM board of
// family 0xFE00 without dual channel shows why: id 0xEA is in the first row's oem list, but the
// second row ignores the OEM flag and uses {0xE3, 0xEB, 0xEC}, so 0xEA is refused. A family
// without a row takes any id.
AllowDecision DecideDwcType7(const AllowListAdapter& adapter, uint8_t id)
{
    for (const Type7Row& r : Type7Table()) {
        if (!ContainsFamily(r.families, adapter.family))
            continue;
        if (!Has(Type7List(r, adapter.dualChannel, adapter.oemBoard && !r.oemIgnored), id))
            return {ALLOW_REFUSED_ADAPTER, r.message ? kMsgIncorrectAdapter : nullptr};
    }
    return {};
}

// Stops at the first usable row. An adapter of family 0xFA00 with PCI device id 0xFC00 takes 0x84
// and nothing else, while its siblings take 0x81 to 0x87 without 0x84.
AllowDecision DecideBootBios(const AllowListAdapter& adapter, uint8_t id, bool insideDwc)
{
    for (const BootRow& r : BootTable()) {
        // Skipping a row for embedded images does not refuse them: with no other row for 0xFB00 or
        // 0xFE04 the loop runs out and the id is accepted.
        if (!ContainsFamily(r.families, adapter.family) || (insideDwc && !r.insideDwc))
            continue;
        const Ids& ids = r.device != 0 && adapter.pciDeviceId == r.device ? r.deviceIds : r.ids;
        if (!Has(ids, id))
            return {ALLOW_REFUSED_ADAPTER, r.message ? kMsgIncorrectAdapter : nullptr};
        return {};
    }
    return {};
}

// Three forms of rule: the image family equals the adapter's, one image family serves a group of
// adapters, or the kind byte decides.
bool AwcFamilyAccepted(uint32_t adapterFamily, uint32_t imageFamily, uint8_t kind)
{
    const uint32_t f = adapterFamily;
    if (In(f, {0xF980, 0xF98D}))
        return imageFamily == 0xF980;
    if (In(f, {0xF098, 0xF0A1, 0xFA00, 0xF0A5, 0xFB00, 0xFD00, 0xF0D5, 0xF0D1}))
        return imageFamily == f;
    // These adapters share images with 0xFD00, but the kind byte admits id 0xC0 alone. Id 0xCA
    // also maps to 0xFD00, leaves kind at 0 and is refused.
    if (In(f, {0xFC10, 0xFD11, 0xFD12}))
        return kind == 0xC0;
    if (In(f, {0xF100, 0xF104, 0xF10B, 0x338F, 0xF111, 0xF112, 0xFC40}))
        return imageFamily == 0xF100;
    if (In(f, {0xF015, 0xF011, 0xFE05, 0xFE00, 0xF0E5}))
        return imageFamily == f;
    if (In(f, {0xFC20, 0xFE11, 0xFE12, 0xFE04}))
        return kind == 0xE0;
    if (In(f, {0xF0F5, 0xFC30, 0xF0F6, 0xF0F7}))
        return imageFamily == 0xF0F5;
    if (f == 0xF180)
        return imageFamily == 0xF180;
    // A family named in no rule above, 0xF0E1 for one, is not restricted.
    return true;
}

// The default is the opposite of AwcFamilyAccepted: a family not listed here gives false, so its
// record is not skipped. Family 0xFE04 pairs with image family 0xFE00 here, although acceptance
// goes by the kind byte.
bool AwcSkipPair(uint32_t adapterFamily, uint32_t imageFamily)
{
    const uint32_t f = adapterFamily;
    if (In(f, {0xF980, 0xF98D}))
        return imageFamily == 0xF980;
    if (In(f, {0xF100, 0xF111, 0xF112, 0xF10B, 0x338F, 0xF104}))
        return imageFamily == 0xF100;
    if (In(f, {0xFE00, 0xFE04}))
        return imageFamily == 0xFE00;
    return In(f, {0xF098, 0xF0A1, 0xFA00, 0xF0A5, 0xFB00, 0xFD00, 0xF0D5, 0xF0D1, 0xF015, 0xF011, 0xFE05, 0xF0E5,
                  0xF0E1, 0xF0F5, 0xF180}) &&
           imageFamily == f;
}

// The record type comes from the header's zeroinit_br word, and an unknown value is refused. The
// family is looked up once and handed down, so each check judges the same adapter facts.
int CheckAbsImageFile(uint32_t adapter, std::FILE* file, const AIF_HEADER* header)
{
    if (file == nullptr || header == nullptr)
        return ERROR_READING_FILE;
    KXprintf("Validate file type\n");
    const uint32_t family = AdapterFamily(adapter);
    switch (header->zeroinit_br) {
    case AIF_IMAGE_AWC:
        return CheckAwc(adapter, file, family);
    case AIF_IMAGE_DWC:
        return CheckDwc(adapter, *header, family);
    case AIF_IMAGE_BWC:
        return CheckBwc(adapter, *header, family);
    case AIF_IMAGE_FWC:
        return CheckFwc(adapter, file, *header, family);
    default:
        return ALLOW_REFUSED_ADAPTER;
    }
}

int WalkRecordPrgs(std::FILE* file, long recordOffset, const AIF_HEADER& aif,
                   const std::function<int(const PRG_HEADER&, long)>& visit)
{
    if (recordOffset < 0)
        return ERROR_READING_FILE;
    // Computed in 64 bits, so a huge ro_size from the file cannot wrap round to a small end. A
    // record at offset 0 with ro_size 0x1000 ends at 128 + 4096 = 4224, and its first member is
    // looked for at 132.
    const uint64_t end = uint64_t(recordOffset) + sizeof(AIF_HEADER) + aif.ro_size;
    uint64_t at = uint64_t(recordOffset) + kDwcFirstPrg;
    // The bound ends the walk on a chain that never closes. The round that finds the end counts as
    // well, so the end has to be met within kMaxRecordPrgs rounds.
    for (uint32_t n = 0; n < kMaxRecordPrgs; ++n) {
        // Less than a header's worth of bytes left is a normal end of the chain, not an error.
        if (at + PRG_HEADER_SIZE > end)
            return 0;
        // fseek takes a long, which has 32 bits on some platforms; a larger offset would be cut by
        // the cast.
        if (at > 0x7FFFFFFF || std::fseek(file, static_cast<long>(at), SEEK_SET) != 0)
            return ERROR_READING_FILE;
        PRG_HEADER h{};
        const int rc = ReadPRGImageHeader(file, &h);
        if (rc == SHORT_IMAGE_ERROR || (rc == 0 && h.length == PRG_CHAIN_END))
            return 0;
        if (rc != 0)
            return rc;
        // A length that does not move the walk on, or runs past the record, is a broken chain.
        if (h.length < PRG_HEADER_SIZE || at + h.length > end) {
            KXprintf("Invalid Image - Bad Embedded Image Length %x\n", h.length);
            return INVALID_IMAGE_ERROR;
        }
        // The visitor may read on or seek as it likes, since each round seeks to its own computed
        // offset.
        if (int v = visit(h, static_cast<long>(at)); v != 0)
            return v;
        at += h.length;
    }
    KXprintf("Invalid Image - Too Many Embedded Images\n");
    return INVALID_IMAGE_ERROR;
}
