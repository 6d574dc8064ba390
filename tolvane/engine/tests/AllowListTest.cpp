// The relative-image allow lists: every list, every selection row with its variants and message, the
// version rule, the V3 list of the VPD and the 2 MB families.
#include "AllowList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The list set as text: "KEY VARIANT : type 2 : type 3 : type 6 : type 7 : types 11/14 : type 9";
// "-" is no list.
const char kListSet[] = R"(
1AE5 - : 01 02 09 80 : 01 : 01 09 : 01 09 0A : - : -
338F - : - : - : - : 74 : 74 : -
F011 - : 48 : 49 4A 4B 4C 4D 4E 4F : - : 42 : 42 : -
F015 - : 28 : 29 2A 2B 2C 2D 2E 2F : - : 29 : 29 : -
F015 DC : 28 : 29 2A 2B 2C 2D 2E 2F : - : 29 : 29 : -
F085 - : B0 : 31 32 33 35 36 : 31 : 31 39 : - : -
F095 - : D0 : 51 52 53 55 56 : 51 : 51 : - : -
F098 - : F0 : 71 72 73 75 76 77 : 71 : 71 : 71 : -
F0A1 - : B2 B8 : B1 B2 B3 B5 B6 B7 : B2 : B2 : B2 : -
F0A1 OEMDEV : - : B4 : - : - : - : -
F0A5 - : 98 : 91 92 93 95 96 97 : 91 : 91 : 91 : -
F0A5 OEMDEV : - : 94 : - : - : - : -
F0D1 - : A8 : A9 AA AB AC AD AF : A2 : A2 : A2 : -
F0D5 - : D8 : D1 D2 D3 D5 D6 D7 : D1 : D1 : D1 : -
F0E1 - : 18 : 19 1A 1B 1D 1E 1F : 12 : 12 : 12 : -
F0E5 - : F8 : F1 F2 F3 F5 F6 F7 : F1 : F1 : F1 : -
F0F5 - : 38 : 39 3A 3B 3D 3E 3F : 32 : 32 : 32 : -
F100 - : 78 7B : 79 7A 7B 7C 7D 7E 7F : - : 73 79 7A 7B : 73 79 7A 7B : -
F100 DC : 78 79 74 : 79 7A 7B 7C 7D 7E 7F : - : 73 79 7A 7B : 73 79 7A 7B : -
F100 OEM : - : - : - : - : 73 7C : -
F10B - : - : - : - : 79 : 79 : -
F180 - : 72 : 79 7A 7B 7D 7E 7F : - : 73 : 72 : 30
F700 - : 11 12 90 : 11 12 13 14 15 16 : 11 12 : 11 12 1A : - : -
F800 - : 21 22 23 A0 : 21 22 23 24 25 26 : 21 22 23 : 21 22 23 2A 2B : - : -
F802 - : - : - : - : 21 22 23 : - : -
F900 - : 41 43 C0 : 41 42 43 44 45 46 : 41 43 : 41 43 4A 4B : - : -
F980 - : 63 E0 : 61 62 63 64 65 66 67 : 63 : 63 6B 6C : 63 6B : -
F98D - : 61 E0 : - : 61 : 61 6A : 61 6A : -
FA00 - : 81 83 88 : 81 82 83 85 86 87 : 81 83 : 81 83 8A 8B 8C : 81 83 8A 8B 8C : -
FA00 OEMDEV : - : 84 : - : - : - : -
FB00 - : - : A1 A2 A3 A5 A6 A7 : - : A1 : A1 : -
FC10 - : C3 C8 : C4 : C3 : C3 : C3 : -
FC10 DC : C1 C8 : C4 : C1 : C1 : C1 : -
FC20 - : E3 E8 : E4 : E3 : E3 : E3 : -
FC20 DC : E1 E8 : E4 : E1 : E1 : E1 : -
FC30 - : - : 3C : - : - : - : -
FD00 - : C3 C8 : C1 C2 C3 C5 C6 C7 : C3 : C3 CB CC CD : C3 CB CC CD : -
FD00 DC : C1 C8 : C1 C2 C3 C5 C6 C7 : C1 : C1 CA : C1 CA : -
FD00 DCOEM : C1 C3 C8 : - : - : C1 : CE C1 CB CC : -
FD00 OEM : C1 C3 C8 : - : - : C3 CB : CD C3 CB CC : -
FD11 - : C3 C8 : C1 C2 C3 C5 C6 C7 : C3 : C3 : C3 : -
FD12 - : C1 C8 : C1 C2 C3 C5 C6 C7 : C1 : C1 : C1 : -
FE00 - : E3 E8 : E1 E2 E3 E5 E6 E7 : E3 : E3 EB EC : E3 EB EC : -
FE00 DC : E1 E8 : E1 E2 E3 E5 E6 E7 : E1 : E1 EA : E1 EA : -
FE00 DCOEM : E1 E8 : - : - : E1 EA EB EC : EE E1 EA EB EC : -
FE00 OEM : E3 E8 : - : - : E3 EA EB EC : ED E3 EA EB EC : -
FE04 - : E1 E8 : E1 E2 E3 E5 E6 E7 : E1 : EB : EB : -
FE05 - : 50 : 59 5A 5B 5D 5E 5F : - : 53 : 53 : -
FE05 DC : 50 : 59 5A 5B 5D 5E 5F : - : 59 : 59 : -
FE11 - : E3 E8 : E1 E2 E3 E5 E6 E7 : E3 : E3 : E3 : -
FE12 - : E1 E8 : E1 E2 E3 E5 E6 E7 : E1 : E1 : E1 : -
)";

// Selection tables: "families : list key (none: refused without a list) : variants : message [: ver]".
const char kStubSelect[] = R"(
1AE5 : 1AE5 : - : yes
F700 : F700 : - : yes
F800 F802 : F800 : - : yes : ver
F900 : F900 : - : yes
F085 : F085 : - : yes
F095 : F095 : - : yes
F980 : F980 : - : yes
F98D : F98D : - : yes
F098 : F098 : - : yes
FA00 FC00 : FA00 : - : no
F0A5 : F0A5 : - : no
F0A1 : F0A1 : - : no
FD00 : FD00 : DC,OEM,DCOEM : no
F0D5 : F0D5 : - : no
FC10 : FC10 : DC : no
F0D1 : F0D1 : - : no
FD11 : FD11 : - : no
FD12 : FD12 : - : no
F100 F104 F10B 338F : F100 : DC : no
F111 F112 : F100 : - : no
F015 : F015 : DC : no
F011 : F011 : - : no
FE04 : FE04 : - : no
FE00 : FE00 : DC,OEM,DCOEM : no
FE05 : FE05 : DC : no
F0E5 : F0E5 : - : no
F0E1 : F0E1 : - : no
FC20 : FC20 : DC : no
FE11 : FE11 : - : no
FE12 : FE12 : - : no
FC30 F0F5 F0F6 F0F7 : F0F5 : - : no
F180 : F180 : - : no
)";
// Type 3 rows. F98D shares F980's row because the list set gives it no type-3 list of its own,
// while F0F5 and FC30 have different lists and so separate rows. OEMDEV is used in this table
// alone, for the three keys that have such a list. FD00 and FE00 offer just DC here, since their
// OEM and DCOEM lines hold "-" in the type-3 column.
const char kPciBootSelect[] = R"(
1AE5 : 1AE5 : - : yes
F700 : F700 : - : yes
F800 F802 : F800 : - : yes
F900 : F900 : - : yes
F085 : F085 : - : yes
F095 : F095 : - : yes
F980 F98D : F980 : - : yes
F098 : F098 : - : yes
F0A1 : F0A1 : OEMDEV : yes
FA00 : FA00 : OEMDEV : yes
F0A5 : F0A5 : OEMDEV : yes
FB00 : FB00 : - : yes
FD00 : FD00 : DC : no
F0D5 : F0D5 : - : no
FC10 : FC10 : DC : no
F0D1 : F0D1 : - : no
FD11 : FD11 : - : no
FD12 : FD12 : - : no
F100 F10B F104 338F : F100 : DC : no
F015 : F015 : DC : no
F111 F112 : F100 : - : no
F011 : F011 : - : no
FE04 : FE04 : - : no
FE00 : FE00 : DC : no
FE05 : FE05 : DC : no
F0E5 : F0E5 : - : no
F0E1 : F0E1 : - : no
FC20 : FC20 : DC : no
FE11 : FE11 : - : no
FE12 : FE12 : - : no
F0F5 F0F6 F0F7 : F0F5 : - : yes
FC30 : FC30 : - : yes
F180 : F180 : - : yes
)";
// Type 6 rows. FB00 is listed with "none", so all of its images are refused, whereas F100, F015,
// F011, FE05 and F180 have no row and take every image. Removing the FB00 row would therefore not
// be neutral: it would turn an expected refusal into an expected acceptance.
const char kSli1Select[] = R"(
FB00 : none : - : yes
1AE5 : 1AE5 : - : yes
F700 : F700 : - : yes
F800 F802 : F800 : - : yes : ver
F085 : F085 : - : yes
F900 : F900 : - : yes
F095 : F095 : - : yes
F980 : F980 : - : yes
F98D : F98D : - : yes
F098 : F098 : - : yes
F0A1 : F0A1 : - : yes
FA00 : FA00 : - : yes
F0A5 : F0A5 : - : yes
FD00 : FD00 : DC : yes
F0D5 : F0D5 : - : yes
F0D1 : F0D1 : - : yes
FC10 : FC10 : DC : yes
FD11 : FD11 : - : yes
FD12 : FD12 : - : yes
FE00 : FE00 : DC : yes
FE04 : FE04 : - : yes
F0E5 : F0E5 : - : yes
FC20 : FC20 : DC : yes
F0E1 : F0E1 : - : yes
FE11 : FE11 : - : yes
FE12 : FE12 : - : yes
F0F5 FC30 F0F6 F0F7 : F0F5 : - : yes
)";
// Type 7 rows. F802 stands apart from F800 because its own list stops at 21 22 23, it refuses
// without a message and it has no version rule. F10B and 338F also select their own one-id lists
// here, while the tables for types 2 and 3 send them to F100.
const char kSli2Select[] = R"(
1AE5 : 1AE5 : - : yes
F700 : F700 : - : yes
F800 : F800 : - : yes : ver
F802 : F802 : - : no
F900 : F900 : - : yes
F085 : F085 : - : yes
F095 : F095 : - : yes
F980 : F980 : - : yes
F98D : F98D : - : yes
F098 : F098 : - : yes
F0A1 : F0A1 : - : yes
FA00 : FA00 : - : yes
F0A5 : F0A5 : - : yes
FB00 : FB00 : - : yes
FD00 : FD00 : DC,OEM,DCOEM : yes
F0D5 : F0D5 : - : yes
F0D1 : F0D1 : - : yes
FC10 : FC10 : DC : yes
FD11 : FD11 : - : yes
FD12 : FD12 : - : yes
F100 F111 F112 F104 : F100 : DC : yes
F015 : F015 : DC : yes
F10B : F10B : - : yes
338F : 338F : - : yes
F011 : F011 : - : yes
FE00 : FE00 : DC,OEM,DCOEM : yes
FE05 : FE05 : DC : yes
FE04 : FE04 : - : yes
F0E5 : F0E5 : - : yes
FC20 : FC20 : DC : yes
F0E1 : F0E1 : - : yes
FE11 : FE11 : - : yes
FE12 : FE12 : - : yes
F0F5 FC30 F0F6 F0F7 : F0F5 : - : yes
F180 : F180 : - : yes
)";
// Types 11 and 14 rows. The first row refuses seven families outright. F111 and F112, which share
// F100's row for type 7, have no row here and so take every image. F100 offers DC and OEM but not
// DCOEM, so a board with both flags falls to the DC list.
const char kSli3and4Select[] = R"(
1AE5 F700 F800 F802 F900 F085 F095 : none : - : yes
F980 : F980 : - : yes
F98D : F98D : - : yes
F098 : F098 : - : yes
F0A1 : F0A1 : - : yes
FA00 : FA00 : - : yes
F0A5 : F0A5 : - : yes
FB00 : FB00 : - : yes
FD00 : FD00 : DC,OEM,DCOEM : yes
F0D5 : F0D5 : - : yes
F0D1 : F0D1 : - : yes
FC10 : FC10 : DC : yes
FD11 : FD11 : - : yes
FD12 : FD12 : - : yes
F100 F104 : F100 : DC,OEM : yes
F015 : F015 : DC : yes
F011 : F011 : - : yes
F10B : F10B : - : yes
338F : 338F : - : yes
FE04 : FE04 : - : yes
FE00 : FE00 : DC,OEM,DCOEM : yes
FE05 : FE05 : DC : yes
F0E5 : F0E5 : - : yes
FC20 : FC20 : DC : yes
F0E1 : F0E1 : - : yes
FE11 : FE11 : - : yes
FE12 : FE12 : - : yes
F0F5 FC30 F0F6 F0F7 : F0F5 : - : yes
F180 : F180 : - : yes
)";

// Cuts at each separator and trims blanks around every piece. Empty pieces are kept, so cell
// positions stay fixed, and callers must skip them: the raw-string tables begin with a newline,
// which yields an empty first line. A separator at the very end adds no further piece.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, sep)) {
        auto b = part.find_first_not_of(' ');
        auto e = part.find_last_not_of(' ');
        // A piece of blanks alone has no first non-blank, and substr from npos would throw, hence
        // the separate case. For " F700 " b is 1 and e is 4, which gives a length of 4.
        out.push_back(b == std::string::npos ? "" : part.substr(b, e - b + 1));
    }
    return out;
}

// Serves both two-digit ids and four-digit families, which is why the element type is 16 bits
// wide. "C3 C8" becomes {0xC3, 0xC8}, and "-" becomes an empty vector. A word that doesn't start
// with a hex number makes stoul throw, so a mistyped table fails the test.
std::vector<uint16_t> Hex(const std::string& s) {
    std::vector<uint16_t> v;
    for (const auto& w : Split(s, ' ')) {
        if (!w.empty() && w != "-") {
            v.push_back(static_cast<uint16_t>(std::stoul(w, nullptr, 16)));
        }
    }
    return v;
}

// at() throws for a name outside the map, so a misspelt variant in the list set ends the test with
// an error and doesn't pass as Base.
AllowVariant VariantOf(const std::string& name) {
    static const std::map<std::string, AllowVariant> m = {{"-", AllowVariant::Base},
                                                          {"DC", AllowVariant::DC},
                                                          {"OEM", AllowVariant::OEM},
                                                          {"DCOEM", AllowVariant::DCOEM},
                                                          {"OEMDEV", AllowVariant::OEMDevice}};
    return m.at(name);
}

// The order must match the cells of a list-set line after its head. The position in this array is
// the column number used in ListKey and in CheckUnderTest::column, so moving an entry would
// compare lists of different image types.
constexpr AllowColumn kColumns[] = {AllowColumn::Type2, AllowColumn::Type3,       AllowColumn::Type6,
                                    AllowColumn::Type7, AllowColumn::Type11And14, AllowColumn::Type9};

using ListKey = std::tuple<int, uint16_t, AllowVariant>; // column index, key, variant

// Turns the list set into a map with one entry per existing list. A "-" cell adds no entry, so a
// missing key means "no list", which is what the tests compare with a null result from
// FindAllowList.
std::map<ListKey, std::vector<uint16_t>> ParseListSet() {
    std::map<ListKey, std::vector<uint16_t>> lists;
    for (const auto& line : Split(kListSet, '\n')) {
        if (line.empty()) {
            continue;
        }
        auto cells = Split(line, ':');
        // Cell 0 holds key and variant together, as in "FD00 DC", so it is split again at the
        // blank. The list columns start at cell 1, hence the c + 1 below.
        auto head = Split(cells.at(0), ' ');
        uint16_t key = static_cast<uint16_t>(std::stoul(head.at(0), nullptr, 16));
        for (int c = 0; c < 6; ++c) {
            if (cells.at(static_cast<size_t>(c) + 1) != "-") {
                // Assignment overwrites, so a line repeated for the same key and variant would
                // leave fewer entries than written and show up in the size check of
                // EveryListAsWritten.
                lists[{c, key, VariantOf(head.at(1))}] = Hex(cells[static_cast<size_t>(c) + 1]);
            }
        }
    }
    return lists;
}

// Fetches a list from the code under test in the form ParseListSet produces. A null pointer is
// reported through exists, not just as an empty vector, so "no list" and "empty list" stay
// distinct.
std::vector<uint16_t> InCode(AllowColumn column, uint16_t key, AllowVariant variant, bool* exists) {
    const uint8_t* l = FindAllowList(column, key, variant);
    *exists = l != nullptr;
    std::vector<uint16_t> v;
    if (l != nullptr) {
        // Lists are length-prefixed: l[0] is the number of ids and the ids follow from l[1]. The
        // bytes 3, C1, C3, C8 give {C1, C3, C8}. A wrong count byte would read too few ids or run
        // past the list.
        v.assign(l + 1, l + 1 + l[0]);
    }
    return v;
}

// Compares the lists both ways. For each key, all five variants and six columns are probed, so a
// list that exists in the code but is "-" or absent in the text fails just like a missing one.
TEST(AllowLists, EveryListAsWritten) {
    auto lists = ParseListSet();
    // The fixed total guards the parser itself: lines or cells it dropped would otherwise shrink
    // the expectation unnoticed. Adding or removing a list means changing this number too.
    ASSERT_EQ(lists.size(), 201u);
    // Holds one key per list, so a key with several lists occurs several times. The repeats cost
    // time but change no result.
    std::vector<uint16_t> keys;
    for (const auto& [k, ids] : lists) {
        keys.push_back(std::get<1>(k));
    }
    keys.push_back(0x1234); // a key without lists
    for (uint16_t key : keys) {
        for (AllowVariant v : {AllowVariant::Base, AllowVariant::DC, AllowVariant::OEM, AllowVariant::DCOEM,
                               AllowVariant::OEMDevice}) {
            for (int c = 0; c < 6; ++c) {
                bool exists = false;
                auto got = InCode(kColumns[c], key, v, &exists);
                auto it = lists.find({c, key, v});
                // Has to be a fatal assertion: if the code had a list that the text lacks, the
                // comparison below would dereference the end iterator. The vector comparison that
                // follows checks the order of the ids as well as their values.
                ASSERT_EQ(exists, it != lists.end())
                    << std::hex << key << " variant " << int(v) << " column " << c;
                if (exists) {
                    EXPECT_EQ(got, it->second) << std::hex << key << " variant " << int(v) << " column " << c;
                }
            }
        }
    }
}

// One parsed line of a selection table. It describes the expected choice for a group of families
// that share a list key.
struct SelectRow {
    std::vector<uint16_t> families;
    // Empty when the table says "none", which means every id is refused. This differs from a
    // family that is in no row, whose images are all accepted.
    std::optional<uint16_t> key;
    std::vector<std::string> variants;
    bool message;
    bool versionRule;
};

// Reads the selection tables with the same Split and Hex helpers as the list set. "-" in the
// variant cell leaves variants empty, so every flag combination of that row expects the Base list.
std::vector<SelectRow> ParseSelect(const char* text) {
    std::vector<SelectRow> rows;
    for (const auto& line : Split(text, '\n')) {
        if (line.empty()) {
            continue;
        }
        auto c = Split(line, ':');
        SelectRow r;
        r.families = Hex(c.at(0));
        if (c.at(1) != "none") {
            r.key = static_cast<uint16_t>(std::stoul(c[1], nullptr, 16));
        }
        if (c.at(2) != "-") {
            r.variants = Split(c[2], ',');
        }
        r.message = c.at(3) == "yes";
        // The fifth cell is optional, so its presence is tested before it is read. Rows such as
        // "F700 : F700 : - : yes" have four cells and no version rule.
        r.versionRule = c.size() > 4 && c[4] == "ver";
        rows.push_back(r);
    }
    return rows;
}

bool Has(const std::vector<std::string>& v, const char* name) {
    return std::find(v.begin(), v.end(), name) != v.end();
}

// The PCI device id that makes a family use its OEMDEV list. Zero means the key has no such
// device, and the selection test checks for that before it expects the OEMDevice variant.
uint16_t OemDevice(uint16_t key) {
    return key == 0xFA00 ? 0xFC00 : key == 0xF0A1 ? 0xFC01 : key == 0xF0A5 ? 0xFC05 : 0;
}

// Ties a decision function to its expected table and list column. All decision functions share one
// signature, so the tests can run the same loops over every image type.
struct CheckUnderTest {
    const char* name;
    const char* table;
    int column;
    AllowDecision (*decide)(const AllowListAdapter&, const PRG_HEADER&);
};

// Columns 0 to 4 index kColumns. Column 5, type 9, has no entry here, and its lists are covered by
// EveryListAsWritten.
const CheckUnderTest kChecks[] = {
    {"type 2", kStubSelect, 0, DecideRelativeStub},
    {"type 3", kPciBootSelect, 1, DecideRelativePciBootType},
    {"type 6", kSli1Select, 2, DecideRelativeSLI1},
    {"type 7", kSli2Select, 3, DecideRelativeSLI2},
    {"types 11/14", kSli3and4Select, 4, DecideRelativeSLI3and4},
};

// Fields that aren't set stay zero. The default version 0x10 is not one the F800 rule refuses, so
// tests that are about ids get an adapter decision and not a version refusal.
PRG_HEADER Header(uint8_t type, uint8_t id, uint8_t ver = 0x10) {
    PRG_HEADER h{};
    h.prog_id.Type = type;
    h.prog_id.ID = id;
    h.prog_id.Ver = ver;
    return h;
}

// For every row, family, flag combination and device: the ids of the list the row selects are taken,
// any other id is refused with the row's message; a row without list refuses everything.
TEST(AllowLists, EverySelectionRowWithItsVariants) {
    auto lists = ParseListSet();
    for (const CheckUnderTest& check : kChecks) {
        auto rows = ParseSelect(check.table);
        // Without this, a table that parsed to nothing would let the loops below pass without
        // checking anything.
        ASSERT_FALSE(rows.empty()) << check.name;
        for (const SelectRow& row : rows) {
            for (uint16_t family : row.families) {
                // Bit 0 is the dual-channel flag, bit 1 the OEM board and bit 2 the OEM device id.
                // Counting from 0 to 7 covers each combination, including those where a flag must
                // have no effect because the row doesn't list its variant.
                for (int flags = 0; flags < 8; ++flags) {
                    AllowListAdapter a;
                    a.family = family;
                    a.dualChannel = flags & 1;
                    a.oemBoard = flags & 2;
                    // The && binds tighter than ?:, so a row without key always gets 0x1234. With
                    // bit 2 set, a key without OEM device gets id 0, which must still select the
                    // same list as any ordinary device.
                    a.pciDeviceId = (flags & 4) && row.key ? OemDevice(*row.key) : 0x1234;
                    std::vector<uint16_t> allowed;
                    if (row.key) {
                        AllowVariant v = AllowVariant::Base;
                        // The order of these branches is the expected precedence: OEM device, then
                        // both flags, then dual channel, then OEM board. A variant missing from
                        // the row falls through to the next branch. For type 3 on FD00, both flags
                        // give DC since DCOEM isn't offered, and the OEM flag alone gives Base.
                        if (Has(row.variants, "OEMDEV") && (flags & 4) && OemDevice(*row.key) != 0) {
                            v = AllowVariant::OEMDevice;
                        } else if (a.dualChannel && a.oemBoard && Has(row.variants, "DCOEM")) {
                            v = AllowVariant::DCOEM;
                        } else if (a.dualChannel && Has(row.variants, "DC")) {
                            v = AllowVariant::DC;
                        } else if (a.oemBoard && Has(row.variants, "OEM")) {
                            v = AllowVariant::OEM;
                        }
                        auto it = lists.find({check.column, *row.key, v});
                        // Catches a row that names a variant for which the list set has no list in
                        // this column, before the iterator is used.
                        ASSERT_NE(it, lists.end())
                            << check.name << " " << std::hex << family << " flags " << flags;
                        allowed = it->second;
                    }
                    // Trying all 256 ids proves that nothing beyond the list gets through. For
                    // type 3 on FA00 with the OEM device, 0x84 must pass and the other 255 must be
                    // refused.
                    for (int id = 0; id < 256; ++id) {
                        bool ok = std::find(allowed.begin(), allowed.end(), id) != allowed.end();
                        // The header's type stays 0 because each function under test already
                        // stands for one image type. The outcome here must depend on the id and
                        // the adapter facts.
                        AllowDecision d = check.decide(a, Header(0, static_cast<uint8_t>(id)));
                        ASSERT_EQ(d.status, ok ? 0 : ALLOW_REFUSED_ADAPTER)
                            << check.name << " family " << std::hex << family << " flags " << flags << " id "
                            << id;
                        if (!ok) {
                            // Refusals carry the same status whether or not there is a text, so
                            // the row's message cell has to be checked separately. Type 2 on FD00
                            // is refused silently, on F980 with the text.
                            ASSERT_EQ(d.message != nullptr, row.message)
                                << check.name << " family " << std::hex << family;
                            if (d.message != nullptr) {
                                ASSERT_STREQ(d.message, kMsgIncorrectAdapter);
                            }
                        } else {
                            ASSERT_EQ(d.message, nullptr);
                        }
                    }
                }
            }
        }
    }
}

TEST(AllowLists, FamiliesWithoutRowTakeEveryImage) {
    for (const CheckUnderTest& check : kChecks) {
        // Collects the families of all rows, including those marked "none", because such rows
        // refuse and must not be tested as accepting.
        std::vector<uint16_t> listed;
        for (const auto& row : ParseSelect(check.table)) {
            listed.insert(listed.end(), row.families.begin(), row.families.end());
        }
        // Whether a candidate applies depends on the table. F111 is skipped for types 2, 3 and 7
        // but used for type 6 and types 11/14, and F180 is used for type 6 alone. 0xFFF20000 adds
        // a family code wider than 16 bits.
        for (uint32_t family : {0x1234u, 0xF300u, 0xF111u, 0xF180u, 0xFFF20000u, 0xFC40u}) {
            if (std::find(listed.begin(), listed.end(), family) != listed.end()) {
                continue;
            }
            AllowListAdapter a;
            a.family = family;
            // Both ends of the id range and one id that is in real lists, so acceptance can't come
            // from an unusual id being ignored.
            for (int id : {0x00, 0x61, 0xFF}) {
                EXPECT_EQ(check.decide(a, Header(0, static_cast<uint8_t>(id))).status, 0)
                    << check.name << " " << std::hex << family;
            }
        }
    }
}

TEST(AllowLists, VersionRuleOfFamilyF800) {
    struct Case {
        uint8_t ver;
        bool refused;
    };
    // The refused cases have all three bits of 0x38 set and the others don't: 0xF8 & 0x38 is 0x38,
    // while 0x37 & 0x38 is 0x30 and 0x28 & 0x38 is 0x28.
    const Case cases[] = {{0x38, true},  {0xF8, true},  {0x3F, true},
                          {0x28, false}, {0x37, false}, {0x00, false}};
    for (const CheckUnderTest& check : kChecks) {
        bool rule = false;
        // The rule counts for the whole check as soon as one row has "ver". That holds for types
        // 2, 6 and 7, but not for type 3 or types 11/14.
        for (const auto& row : ParseSelect(check.table)) {
            rule = rule || row.versionRule;
        }
        for (uint32_t family : {0xF800u, 0xF802u}) {
            for (const Case& c : cases) {
                AllowListAdapter a;
                a.family = family;
                // 0x23 is in the F800 lists of types 2, 3, 6 and 7 and in F802's type-7 list.
                AllowDecision d = check.decide(a, Header(0, 0x23, c.ver));
                // The family is tested as well because the rows for types 2 and 6 group F800 with
                // F802, and the rule spares F802 even there.
                if (rule && family == 0xF800 && c.refused) {
                    EXPECT_EQ(d.status, ALLOW_REFUSED_VERSION) << check.name << std::hex << int(c.ver);
                    EXPECT_STREQ(d.message, kMsgIncorrectVersion);
                } else {
                    // Demands just that it isn't a version refusal. Status 0 would be too strict,
                    // as types 11/14 refuse F800 for its adapter whatever the version.
                    EXPECT_NE(d.status, ALLOW_REFUSED_VERSION) << check.name << std::hex << int(c.ver);
                }
            }
        }
    }
}

TEST(AllowLists, NamedCases) {
    // F98D and F980 have separate type-2 lists, 61 E0 and 63 E0, so the same image 0x61 passes on
    // one and is refused on the other.
    AllowListAdapter f98d{0xF98D, 0xF0F5, false, false};
    AllowListAdapter f980{0xF980, 0xF0F5, false, false};
    EXPECT_EQ(DecideRelativeStub(f98d, Header(2, 0x61)).status, 0);
    AllowDecision d = DecideRelativeStub(f980, Header(2, 0x61));
    EXPECT_EQ(d.status, ALLOW_REFUSED_ADAPTER);
    EXPECT_STREQ(d.message, kMsgIncorrectAdapter);

    // With both flags FD00 uses its DCOEM list, which holds C3. With dual channel alone it uses
    // the DC list C1 C8, so C3 is refused, and without a message because the FD00 row says "no".
    AllowListAdapter both{0xFD00, 0xF100, true, true};
    AllowListAdapter dcOnly{0xFD00, 0xF100, true, false};
    EXPECT_EQ(DecideRelativeStub(both, Header(2, 0xC3)).status, 0);
    d = DecideRelativeStub(dcOnly, Header(2, 0xC3));
    EXPECT_EQ(d.status, ALLOW_REFUSED_ADAPTER);
    EXPECT_EQ(d.message, nullptr);

    // The type-6 contrast between a row without list and no row: FB00 refuses even 0xA1, an id
    // from its type-3 and type-7 lists, while F100 and F180 accept the unlisted 0x99.
    EXPECT_EQ(DecideRelativeSLI1({0xFB00, 0, false, false}, Header(6, 0xA1)).status, ALLOW_REFUSED_ADAPTER);
    EXPECT_EQ(DecideRelativeSLI1({0xF100, 0, false, false}, Header(6, 0x99)).status, 0);
    EXPECT_EQ(DecideRelativeSLI1({0xF180, 0, false, false}, Header(6, 0x99)).status, 0);
    EXPECT_EQ(DecideRelativeSLI3and4({0xF800, 0, false, false}, Header(11, 0x21)).status,
              ALLOW_REFUSED_ADAPTER);
    EXPECT_EQ(DecideRelativeSLI3and4({0xF111, 0, false, false}, Header(11, 0x55)).status, 0);
    EXPECT_EQ(DecideRelativeSLI3and4({0xF112, 0, false, false}, Header(14, 0x55)).status, 0);
    // 0x2A is in F800's type-7 list but not in F802's, so this refusal shows that F802 does not
    // borrow the larger list.
    d = DecideRelativeSLI2({0xF802, 0, false, false}, Header(7, 0x2A));
    EXPECT_EQ(d.status, ALLOW_REFUSED_ADAPTER);
    EXPECT_EQ(d.message, nullptr);
    // Type 3 on an OEM device of family 0xFA00: only 0x84.
    EXPECT_EQ(DecideRelativePciBootType({0xFA00, 0xFC00, false, false}, Header(3, 0x84)).status, 0);
    EXPECT_EQ(DecideRelativePciBootType({0xFA00, 0xFC00, false, false}, Header(3, 0x81)).status,
              ALLOW_REFUSED_ADAPTER);
    EXPECT_EQ(DecideRelativePciBootType({0xFA00, 0xFA00, false, false}, Header(3, 0x81)).status, 0);
    // Types 11/14 on family 0xF100 with both flags: the dual-channel list wins.
    EXPECT_EQ(DecideRelativeSLI3and4({0xF100, 0, true, true}, Header(11, 0x79)).status, 0);
    // 0x7C is in the OEM list 73 7C but not in the DC list 73 79 7A 7B. Its refusal with both
    // flags and acceptance with the OEM flag alone prove which list was used.
    EXPECT_NE(DecideRelativeSLI3and4({0xF100, 0, true, true}, Header(11, 0x7C)).status, 0);
    EXPECT_EQ(DecideRelativeSLI3and4({0xF100, 0, false, true}, Header(11, 0x7C)).status, 0);
}

TEST(AllowLists, FactsFromTheAdapterListEntry) {
    AdapterListEntry e{};
    e.pciDeviceId = 0xFC00;
    // A second state bit is set on purpose. When it alone remains further down, dualChannel must
    // turn false, which shows that one bit is read and not the whole word taken as true.
    e.stateFlags = kStateDualChannel | kStateDownloadRunning;
    e.oemBoardFlag = 1;
    AllowListAdapter a = AllowListAdapterOf(e, 0xFA00);
    EXPECT_EQ(a.family, 0xFA00u);
    EXPECT_EQ(a.pciDeviceId, 0xFC00);
    EXPECT_TRUE(a.dualChannel);
    EXPECT_TRUE(a.oemBoard);
    e.stateFlags = kStateDownloadRunning;
    e.oemBoardFlag = 0;
    a = AllowListAdapterOf(e, 0xFA00);
    EXPECT_FALSE(a.dualChannel);
    EXPECT_FALSE(a.oemBoard);
}

// Six calls leave four lines: the accepted 0x63 prints nothing, and the type-3 refusal on FD00 is
// silent because its row has no message. The captured text also fixes the order of the lines.
TEST(AllowLists, ChecksPrintTheirLine) {
    AllowListAdapter f980{0xF980, 0, false, false};
    testing::internal::CaptureStdout();
    EXPECT_EQ(checkFamilyRelativeStub(f980, Header(2, 0x61)), ALLOW_REFUSED_ADAPTER);
    EXPECT_EQ(checkFamilyRelativeStub(f980, Header(2, 0x63)), 0);
    EXPECT_EQ(checkFamilyRelativeSLI2({0xF800, 0, false, false}, Header(7, 0x21, 0x38)),
              ALLOW_REFUSED_VERSION);
    EXPECT_EQ(checkFamilyRelativePciBootType({0xFD00, 0, false, false}, Header(3, 0x11)),
              ALLOW_REFUSED_ADAPTER);
    EXPECT_EQ(checkFamilyRelativeSLI1({0xFB00, 0, false, false}, Header(6, 1)), ALLOW_REFUSED_ADAPTER);
    EXPECT_EQ(checkFamilyRelativeSLI3and4({0xF700, 0, false, false}, Header(11, 1)), ALLOW_REFUSED_ADAPTER);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Incompatible Image - Incorrect Adapter\n"
                                                      "Incompatible Image - Incorrect Version\n"
                                                      "Incompatible Image - Incorrect Adapter\n"
                                                      "Incompatible Image - Incorrect Adapter\n");
}

TEST(VpdAllowList, Groups) {
    struct Case {
        const char* text;
        uint8_t type;
        uint8_t id;
        // 0 means the text lists this id for this type, 1 means it doesn't. Unlike the family
        // check, a type without a group in the text gives 1, not acceptance.
        int result;
    };
    // Types and ids are both read as hex and cut to their last two digits, so "T102" counts as
    // type 02 and "1234" as id 34. A new T ends the group before it, with no separator needed.
    const Case cases[] = {
        {"T2:12,34", 2, 0x34, 0},
        {"T2:12,34", 2, 0x12, 0},
        {"T2:12,34", 2, 0x56, 1},
        {"T2:12,34T2:56", 2, 0x56, 1}, // only the first group of the type counts
        {"T3:56T2:12,34", 2, 0x34, 0},
        {"T3:56T2:12,34", 3, 0x56, 0},
        {"T3:56T2:12,34", 3, 0x12, 1},
        {"T2:0X12,0X34", 2, 0x34, 0},
        {"T2:0x12", 2, 0x12, 0},
        {"T2:0x5", 2, 0x05, 0},
        {"T2:0X5", 2, 0x05, 0},
        {"T2:1234", 2, 0x34, 0}, // only the last two digits count
        {"T102:34", 2, 0x34, 0},
        {"TB:72", 0x0B, 0x72, 0},
        {"Tb:72", 0x0B, 0x72, 0},
        {"TFF:72,73", 0xFF, 0x73, 0},
        {"T7:a1", 7, 0xA1, 0},
        {"T2:12,", 2, 0x00, 1}, // an empty id lists nothing
        {"T2:,12", 2, 0x00, 1},
        {"T:12", 0, 0x12, 1},  // a group without type
        {"T2 12", 2, 0x12, 1}, // no colon: no group
        {"", 2, 0x12, 1},
        {"garbage", 2, 0x12, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkVPDProgType(c.text, c.type, c.id), c.result)
            << c.text << " type " << int(c.type) << " id " << std::hex << int(c.id);
    }
    EXPECT_EQ(checkVPDProgType(nullptr, 2, 0x12), 1);
}

TEST(VpdAllowList, ReadsAtMost256Characters) {
    // The 250 blands put T at index 250, the colon at 252 and the digits from 253 on. Cut after
    // index 255, the id reads "123", whose last two digits are 23, so 0x23 matches and 0x34 does
    // not.
    std::string text(250, ' ');
    text += "T2:1234"; // characters 253-255 are "123"; the "4" lies past the limit
    EXPECT_EQ(checkVPDProgType(text.c_str(), 2, 0x23), 0);
    EXPECT_EQ(checkVPDProgType(text.c_str(), 2, 0x34), 1);
    // Here the whole group starts past the limit, so there is nothing to match.
    std::string far(300, ' ');
    far += "T2:12";
    EXPECT_EQ(checkVPDProgType(far.c_str(), 2, 0x12), 1);
}

// Both letter cases count as digits. 'X' gives -1 like any other non-digit, so the X of a "0X12"
// prefix has no digit value.
TEST(VpdAllowList, HexDigits) {
    EXPECT_EQ(HexToInt('0'), 0);
    EXPECT_EQ(HexToInt('9'), 9);
    EXPECT_EQ(HexToInt('A'), 10);
    EXPECT_EQ(HexToInt('f'), 15);
    EXPECT_EQ(HexToInt('g'), -1);
    EXPECT_EQ(HexToInt('X'), -1);
}

TEST(RelativeImageAllowed, VpdDecidesAloneElseTheFamilyCheck) {
    AllowListAdapter f980{0xF980, 0, false, false};
    testing::internal::CaptureStdout();
    EXPECT_EQ(CheckRelativeImageAllowed(f980, Header(2, 0x61), "T2:61"), 0); // V3 overrides the list
    // 0x63 is in F980's type-2 list, yet the V3 text names 61 alone, so the image is refused: the
    // text replaces the family list and is not added to it.
    EXPECT_EQ(CheckRelativeImageAllowed(f980, Header(2, 0x63), "T2:61"), ALLOW_REFUSED_ADAPTER);
    EXPECT_EQ(CheckRelativeImageAllowed(f980, Header(2, 0x61), ""), ALLOW_REFUSED_ADAPTER);
    EXPECT_EQ(CheckRelativeImageAllowed(f980, Header(2, 0x63), nullptr), 0);
    EXPECT_EQ(CheckRelativeImageAllowed(f980, Header(4, 0x99), nullptr), 0); // no list for type 4
    // Types 14 and 11 go through the same list, 63 6B for F980. 0x6C is refused although the
    // type-7 list of this family has it.
    EXPECT_EQ(CheckRelativeImageAllowed(f980, Header(14, 0x6B), nullptr), 0);
    EXPECT_EQ(CheckRelativeImageAllowed(f980, Header(11, 0x6C), nullptr), ALLOW_REFUSED_ADAPTER);
    // The VPD path prints a line for a match as well as for a miss, while the family check prints
    // on refusal alone. The accepted calls without V3 text therefore leave no trace here.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "VPD Style T2:61 2 61\n"
                                                      "VPD Style: NO match T2:61 2 63\n"
                                                      "Incompatible Image - Incorrect Adapter\n"
                                                      "Incompatible Image - Incorrect Adapter\n");
}

TEST(TwoMegFamilies, Codes) {
    const uint32_t codes[] = {
        0x338F, 0xE100, 0xE10A, 0xE10C, 0xE131, 0xF011, 0xF015, 0xF098, 0xF0A1, 0xF0A5, 0xF0D1, 0xF0D5,
        0xF0E1, 0xF0E5, 0xF0F5, 0xF0F6, 0xF0F7, 0xF100, 0xF104, 0xF10A, 0xF10B, 0xF111, 0xF112, 0xF180,
        0xF980, 0xF98D, 0xFA00, 0xFA0D, 0xFB00, 0xFC00, 0xFC10, 0xFC1D, 0xFC20, 0xFC2D, 0xFC40, 0xFC50,
        0xFD00, 0xFD0D, 0xFD11, 0xFD12, 0xFDA5, 0xFE00, 0xFE04, 0xFE05, 0xFE0D, 0xFE11, 0xFE12, 0xFED5,
    };
    int count = 0;
    // Runs through every 16-bit code, so a family wrongly added to the function fails just like
    // one that is missing.
    for (uint32_t f = 0; f <= 0xFFFF; ++f) {
        bool want = std::find(std::begin(codes), std::end(codes), f) != std::end(codes);
        ASSERT_EQ(IsIt2MFamilyCode(f), want ? 1 : 0) << std::hex << f;
        count += want;
    }
    // Counts the distinct codes found. A code entered twice in the table above would bring the
    // count below 48.
    EXPECT_EQ(count, 48);
    EXPECT_EQ(IsIt2MFamilyCode(0xFFF20000u), 0);
    // The low half of 0x1F100 is the listed code 0xF100, so a comparison cut to 16 bits would
    // wrongly return 1.
    EXPECT_EQ(IsIt2MFamilyCode(0x1F100u), 0);
}

} // namespace
