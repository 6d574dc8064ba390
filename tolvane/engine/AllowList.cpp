// Which adapter families take which relative images.
#include "AllowList.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

namespace {

// An id list as the lookup takes it: count byte, then the ids. kNoList marks a column without a list.
using IdList = std::array<uint8_t, 8>;
// Takes the place of the count byte. It cannot be mistaken for a real count, because L allows
// seven ids at most.
constexpr uint8_t kNoList = 0xFF;
constexpr IdList X = {kNoList};

// Puts the count in front and leaves the remaining bytes 0: L(0x01, 0x09) becomes {2, 1, 9, 0, 0,
// 0, 0, 0}. The assert keeps count and ids within the eight bytes, and the casts allow plain int
// literals.
template <typename... T> constexpr IdList L(T... ids) {
    static_assert(sizeof...(ids) <= 7);
    return IdList{static_cast<uint8_t>(sizeof...(ids)), static_cast<uint8_t>(ids)...};
}

using V = AllowVariant;

// The id lists of one family key and variant, one per AllowColumn. FindAllowList takes the first
// row with the same key and variant, so that pair has to stay unique.
struct ListSetRow {
    uint16_t key;
    AllowVariant variant;
    // Rows are filled by position, and t9 comes last, after t11. X in a place means there is no
    // list for that column, which Decide treats as a refusal.
    IdList t2, t3, t6, t7, t11, t9;
};

// clang-format off
constexpr ListSetRow kListSet[] = {
    {0x1AE5, V::Base, L(0x01, 0x02, 0x09, 0x80), L(0x01), L(0x01, 0x09), L(0x01, 0x09, 0x0A), X, X},
    {0x338F, V::Base, X, X, X, L(0x74), L(0x74), X},
    {0xF011, V::Base, L(0x48), L(0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F), X, L(0x42), L(0x42), X},
    {0xF015, V::Base, L(0x28), L(0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F), X, L(0x29), L(0x29), X},
    {0xF015, V::DC,   L(0x28), L(0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F), X, L(0x29), L(0x29), X},
    {0xF085, V::Base, L(0xB0), L(0x31, 0x32, 0x33, 0x35, 0x36), L(0x31), L(0x31, 0x39), X, X},
    {0xF095, V::Base, L(0xD0), L(0x51, 0x52, 0x53, 0x55, 0x56), L(0x51), L(0x51), X, X},
    {0xF098, V::Base, L(0xF0), L(0x71, 0x72, 0x73, 0x75, 0x76, 0x77), L(0x71), L(0x71), L(0x71), X},
    {0xF0A1, V::Base, L(0xB2, 0xB8), L(0xB1, 0xB2, 0xB3, 0xB5, 0xB6, 0xB7), L(0xB2), L(0xB2), L(0xB2), X},
    {0xF0A1, V::OEMDevice, X, L(0xB4), X, X, X, X},
    {0xF0A5, V::Base, L(0x98), L(0x91, 0x92, 0x93, 0x95, 0x96, 0x97), L(0x91), L(0x91), L(0x91), X},
    {0xF0A5, V::OEMDevice, X, L(0x94), X, X, X, X},
    {0xF0D1, V::Base, L(0xA8), L(0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAF), L(0xA2), L(0xA2), L(0xA2), X},
    {0xF0D5, V::Base, L(0xD8), L(0xD1, 0xD2, 0xD3, 0xD5, 0xD6, 0xD7), L(0xD1), L(0xD1), L(0xD1), X},
    {0xF0E1, V::Base, L(0x18), L(0x19, 0x1A, 0x1B, 0x1D, 0x1E, 0x1F), L(0x12), L(0x12), L(0x12), X},
    {0xF0E5, V::Base, L(0xF8), L(0xF1, 0xF2, 0xF3, 0xF5, 0xF6, 0xF7), L(0xF1), L(0xF1), L(0xF1), X},
    {0xF0F5, V::Base, L(0x38), L(0x39, 0x3A, 0x3B, 0x3D, 0x3E, 0x3F), L(0x32), L(0x32), L(0x32), X},
    {0xF100, V::Base, L(0x78, 0x7B), L(0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F), X,
                      L(0x73, 0x79, 0x7A, 0x7B), L(0x73, 0x79, 0x7A, 0x7B), X},
    {0xF100, V::DC,   L(0x78, 0x79, 0x74), L(0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F), X,
                      L(0x73, 0x79, 0x7A, 0x7B), L(0x73, 0x79, 0x7A, 0x7B), X},
    {0xF100, V::OEM,  X, X, X, X, L(0x73, 0x7C), X},
    {0xF10B, V::Base, X, X, X, L(0x79), L(0x79), X},
    {0xF180, V::Base, L(0x72), L(0x79, 0x7A, 0x7B, 0x7D, 0x7E, 0x7F), X, L(0x73), L(0x72), L(0x30)},
    {0xF700, V::Base, L(0x11, 0x12, 0x90), L(0x11, 0x12, 0x13, 0x14, 0x15, 0x16), L(0x11, 0x12),
                      L(0x11, 0x12, 0x1A), X, X},
    {0xF800, V::Base, L(0x21, 0x22, 0x23, 0xA0), L(0x21, 0x22, 0x23, 0x24, 0x25, 0x26), L(0x21, 0x22, 0x23),
                      L(0x21, 0x22, 0x23, 0x2A, 0x2B), X, X},
    {0xF802, V::Base, X, X, X, L(0x21, 0x22, 0x23), X, X},
    {0xF900, V::Base, L(0x41, 0x43, 0xC0), L(0x41, 0x42, 0x43, 0x44, 0x45, 0x46), L(0x41, 0x43),
                      L(0x41, 0x43, 0x4A, 0x4B), X, X},
    {0xF980, V::Base, L(0x63, 0xE0), L(0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67), L(0x63), L(0x63, 0x6B, 0x6C),
                      L(0x63, 0x6B), X},
    {0xF98D, V::Base, L(0x61, 0xE0), X, L(0x61), L(0x61, 0x6A), L(0x61, 0x6A), X},
    {0xFA00, V::Base, L(0x81, 0x83, 0x88), L(0x81, 0x82, 0x83, 0x85, 0x86, 0x87), L(0x81, 0x83),
                      L(0x81, 0x83, 0x8A, 0x8B, 0x8C), L(0x81, 0x83, 0x8A, 0x8B, 0x8C), X},
    {0xFA00, V::OEMDevice, X, L(0x84), X, X, X, X},
    {0xFB00, V::Base, X, L(0xA1, 0xA2, 0xA3, 0xA5, 0xA6, 0xA7), X, L(0xA1), L(0xA1), X},
    {0xFC10, V::Base, L(0xC3, 0xC8), L(0xC4), L(0xC3), L(0xC3), L(0xC3), X},
    {0xFC10, V::DC,   L(0xC1, 0xC8), L(0xC4), L(0xC1), L(0xC1), L(0xC1), X},
    {0xFC20, V::Base, L(0xE3, 0xE8), L(0xE4), L(0xE3), L(0xE3), L(0xE3), X},
    {0xFC20, V::DC,   L(0xE1, 0xE8), L(0xE4), L(0xE1), L(0xE1), L(0xE1), X},
    {0xFC30, V::Base, X, L(0x3C), X, X, X, X},
    {0xFD00, V::Base, L(0xC3, 0xC8), L(0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7), L(0xC3),
                      L(0xC3, 0xCB, 0xCC, 0xCD), L(0xC3, 0xCB, 0xCC, 0xCD), X},
    {0xFD00, V::DC,   L(0xC1, 0xC8), L(0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7), L(0xC1), L(0xC1, 0xCA),
                      L(0xC1, 0xCA), X},
    {0xFD00, V::DCOEM, L(0xC1, 0xC3, 0xC8), X, X, L(0xC1), L(0xCE, 0xC1, 0xCB, 0xCC), X},
    {0xFD00, V::OEM,  L(0xC1, 0xC3, 0xC8), X, X, L(0xC3, 0xCB), L(0xCD, 0xC3, 0xCB, 0xCC), X},
    {0xFD11, V::Base, L(0xC3, 0xC8), L(0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7), L(0xC3), L(0xC3), L(0xC3), X},
    {0xFD12, V::Base, L(0xC1, 0xC8), L(0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7), L(0xC1), L(0xC1), L(0xC1), X},
    {0xFE00, V::Base, L(0xE3, 0xE8), L(0xE1, 0xE2, 0xE3, 0xE5, 0xE6, 0xE7), L(0xE3), L(0xE3, 0xEB, 0xEC),
                      L(0xE3, 0xEB, 0xEC), X},
    {0xFE00, V::DC,   L(0xE1, 0xE8), L(0xE1, 0xE2, 0xE3, 0xE5, 0xE6, 0xE7), L(0xE1), L(0xE1, 0xEA),
                      L(0xE1, 0xEA), X},
    {0xFE00, V::DCOEM, L(0xE1, 0xE8), X, X, L(0xE1, 0xEA, 0xEB, 0xEC), L(0xEE, 0xE1, 0xEA, 0xEB, 0xEC), X},
    {0xFE00, V::OEM,  L(0xE3, 0xE8), X, X, L(0xE3, 0xEA, 0xEB, 0xEC), L(0xED, 0xE3, 0xEA, 0xEB, 0xEC), X},
    {0xFE04, V::Base, L(0xE1, 0xE8), L(0xE1, 0xE2, 0xE3, 0xE5, 0xE6, 0xE7), L(0xE1), L(0xEB), L(0xEB), X},
    {0xFE05, V::Base, L(0x50), L(0x59, 0x5A, 0x5B, 0x5D, 0x5E, 0x5F), X, L(0x53), L(0x53), X},
    {0xFE05, V::DC,   L(0x50), L(0x59, 0x5A, 0x5B, 0x5D, 0x5E, 0x5F), X, L(0x59), L(0x59), X},
    {0xFE11, V::Base, L(0xE3, 0xE8), L(0xE1, 0xE2, 0xE3, 0xE5, 0xE6, 0xE7), L(0xE3), L(0xE3), L(0xE3), X},
    {0xFE12, V::Base, L(0xE1, 0xE8), L(0xE1, 0xE2, 0xE3, 0xE5, 0xE6, 0xE7), L(0xE1), L(0xE1), L(0xE1), X},
};
// clang-format on

// Variants a selection row may pick.
enum : uint8_t { kDC = 1, kOEM = 2, kDCOEM = 4, kOEMDev = 8 };

// One row of a check's selection table: the families it serves, the list key (0: refused without a
// list), the variants it knows and whether a refusal prints the message.
struct SelectRow {
    // Decide passes over the zero slots, so a family code of 0 matches no row.
    std::array<uint16_t, 7> families; // unused slots are 0
    // Often one family's list serves others: in the stub table 0xFC00 reads the lists of 0xFA00,
    // and 0xF0F6 those of 0xF0F5. That is why the key is kept apart from the families.
    uint16_t listKey;
    // Bits of the enum above. PickVariant ignores an adapter flag whose bit is missing here. Each
    // bit set needs a kListSet row for the key and that variant, because the lookup does not fall
    // back to Base.
    uint8_t variants;
    // Whether a refusal by this row carries kMsgIncorrectAdapter; the status is the same without
    // it.
    bool message;
};

using F = std::array<uint16_t, 7>;

// clang-format off
constexpr SelectRow kStubRows[] = {
    {F{0x1AE5}, 0x1AE5, 0, true},
    {F{0xF700}, 0xF700, 0, true},
    {F{0xF800, 0xF802}, 0xF800, 0, true},
    {F{0xF900}, 0xF900, 0, true},
    {F{0xF085}, 0xF085, 0, true},
    {F{0xF095}, 0xF095, 0, true},
    {F{0xF980}, 0xF980, 0, true},
    {F{0xF98D}, 0xF98D, 0, true},
    {F{0xF098}, 0xF098, 0, true},
    {F{0xFA00, 0xFC00}, 0xFA00, 0, false},
    {F{0xF0A5}, 0xF0A5, 0, false},
    {F{0xF0A1}, 0xF0A1, 0, false},
    {F{0xFD00}, 0xFD00, kDC | kOEM | kDCOEM, false},
    {F{0xF0D5}, 0xF0D5, 0, false},
    {F{0xFC10}, 0xFC10, kDC, false},
    {F{0xF0D1}, 0xF0D1, 0, false},
    {F{0xFD11}, 0xFD11, 0, false},
    {F{0xFD12}, 0xFD12, 0, false},
    {F{0xF100, 0xF104, 0xF10B, 0x338F}, 0xF100, kDC, false},
    {F{0xF111, 0xF112}, 0xF100, 0, false},
    {F{0xF015}, 0xF015, kDC, false},
    {F{0xF011}, 0xF011, 0, false},
    {F{0xFE04}, 0xFE04, 0, false},
    {F{0xFE00}, 0xFE00, kDC | kOEM | kDCOEM, false},
    {F{0xFE05}, 0xFE05, kDC, false},
    {F{0xF0E5}, 0xF0E5, 0, false},
    {F{0xF0E1}, 0xF0E1, 0, false},
    {F{0xFC20}, 0xFC20, kDC, false},
    {F{0xFE11}, 0xFE11, 0, false},
    {F{0xFE12}, 0xFE12, 0, false},
    {F{0xFC30, 0xF0F5, 0xF0F6, 0xF0F7}, 0xF0F5, 0, false},
    {F{0xF180}, 0xF180, 0, false},
};

// Read against column Type3. Family 0xF98D is sent to the key 0xF980 because its own row has no
// list in that column. Three families here know special boards by device id (kOEMDev), and 0xFC30
// has a key of its own, unlike in the other tables.
constexpr SelectRow kPciBootRows[] = {
    {F{0x1AE5}, 0x1AE5, 0, true},
    {F{0xF700}, 0xF700, 0, true},
    {F{0xF800, 0xF802}, 0xF800, 0, true},
    {F{0xF900}, 0xF900, 0, true},
    {F{0xF085}, 0xF085, 0, true},
    {F{0xF095}, 0xF095, 0, true},
    {F{0xF980, 0xF98D}, 0xF980, 0, true},
    {F{0xF098}, 0xF098, 0, true},
    {F{0xF0A1}, 0xF0A1, kOEMDev, true},
    {F{0xFA00}, 0xFA00, kOEMDev, true},
    {F{0xF0A5}, 0xF0A5, kOEMDev, true},
    {F{0xFB00}, 0xFB00, 0, true},
    {F{0xFD00}, 0xFD00, kDC, false},
    {F{0xF0D5}, 0xF0D5, 0, false},
    {F{0xFC10}, 0xFC10, kDC, false},
    {F{0xF0D1}, 0xF0D1, 0, false},
    {F{0xFD11}, 0xFD11, 0, false},
    {F{0xFD12}, 0xFD12, 0, false},
    {F{0xF100, 0xF10B, 0xF104, 0x338F}, 0xF100, kDC, false},
    {F{0xF015}, 0xF015, kDC, false},
    {F{0xF111, 0xF112}, 0xF100, 0, false},
    {F{0xF011}, 0xF011, 0, false},
    {F{0xFE04}, 0xFE04, 0, false},
    {F{0xFE00}, 0xFE00, kDC, false},
    {F{0xFE05}, 0xFE05, kDC, false},
    {F{0xF0E5}, 0xF0E5, 0, false},
    {F{0xF0E1}, 0xF0E1, 0, false},
    {F{0xFC20}, 0xFC20, kDC, false},
    {F{0xFE11}, 0xFE11, 0, false},
    {F{0xFE12}, 0xFE12, 0, false},
    {F{0xF0F5, 0xF0F6, 0xF0F7}, 0xF0F5, 0, true},
    {F{0xFC30}, 0xFC30, 0, true},
    {F{0xF180}, 0xF180, 0, true},
};

// Read against column Type6. The 0xFB00 row has list key 0, which refuses every image of this type
// for that family. The row is needed for that, because a family without a row would be accepted.
constexpr SelectRow kSli1Rows[] = {
    {F{0xFB00}, 0, 0, true},
    {F{0x1AE5}, 0x1AE5, 0, true},
    {F{0xF700}, 0xF700, 0, true},
    {F{0xF800, 0xF802}, 0xF800, 0, true},
    {F{0xF085}, 0xF085, 0, true},
    {F{0xF900}, 0xF900, 0, true},
    {F{0xF095}, 0xF095, 0, true},
    {F{0xF980}, 0xF980, 0, true},
    {F{0xF98D}, 0xF98D, 0, true},
    {F{0xF098}, 0xF098, 0, true},
    {F{0xF0A1}, 0xF0A1, 0, true},
    {F{0xFA00}, 0xFA00, 0, true},
    {F{0xF0A5}, 0xF0A5, 0, true},
    {F{0xFD00}, 0xFD00, kDC, true},
    {F{0xF0D5}, 0xF0D5, 0, true},
    {F{0xF0D1}, 0xF0D1, 0, true},
    {F{0xFC10}, 0xFC10, kDC, true},
    {F{0xFD11}, 0xFD11, 0, true},
    {F{0xFD12}, 0xFD12, 0, true},
    {F{0xFE00}, 0xFE00, kDC, true},
    {F{0xFE04}, 0xFE04, 0, true},
    {F{0xF0E5}, 0xF0E5, 0, true},
    {F{0xFC20}, 0xFC20, kDC, true},
    {F{0xF0E1}, 0xF0E1, 0, true},
    {F{0xFE11}, 0xFE11, 0, true},
    {F{0xFE12}, 0xFE12, 0, true},
    {F{0xF0F5, 0xFC30, 0xF0F6, 0xF0F7}, 0xF0F5, 0, true},
};

// The families that SLI-2 and SLI-3/4 images treat alike; each table adds its own rows. A family has
// one row in a table, so the order of the joined rows does not matter.
constexpr SelectRow kSli2And3Shared[] = {
    {F{0xF980}, 0xF980, 0, true},
    {F{0xF98D}, 0xF98D, 0, true},
    {F{0xF098}, 0xF098, 0, true},
    {F{0xF0A1}, 0xF0A1, 0, true},
    {F{0xFA00}, 0xFA00, 0, true},
    {F{0xF0A5}, 0xF0A5, 0, true},
    {F{0xFB00}, 0xFB00, 0, true},
    {F{0xFD00}, 0xFD00, kDC | kOEM | kDCOEM, true},
    {F{0xF0D5}, 0xF0D5, 0, true},
    {F{0xF0D1}, 0xF0D1, 0, true},
    {F{0xFC10}, 0xFC10, kDC, true},
    {F{0xFD11}, 0xFD11, 0, true},
    {F{0xFD12}, 0xFD12, 0, true},
    {F{0xF015}, 0xF015, kDC, true},
    {F{0xF10B}, 0xF10B, 0, true},
    {F{0x338F}, 0x338F, 0, true},
    {F{0xF011}, 0xF011, 0, true},
    {F{0xFE00}, 0xFE00, kDC | kOEM | kDCOEM, true},
    {F{0xFE05}, 0xFE05, kDC, true},
    {F{0xFE04}, 0xFE04, 0, true},
    {F{0xF0E5}, 0xF0E5, 0, true},
    {F{0xFC20}, 0xFC20, kDC, true},
    {F{0xF0E1}, 0xF0E1, 0, true},
    {F{0xFE11}, 0xFE11, 0, true},
    {F{0xFE12}, 0xFE12, 0, true},
    {F{0xF0F5, 0xFC30, 0xF0F6, 0xF0F7}, 0xF0F5, 0, true},
    {F{0xF180}, 0xF180, 0, true},
};

// Family 0xF802 has its own key here, while the stub, boot and SLI-1 tables send it to 0xF800. Its
// list holds 0x21 to 0x23 and leaves out the 0x2A and 0x2B that 0xF800 takes.
constexpr SelectRow kSli2OwnRows[] = {
    {F{0x1AE5}, 0x1AE5, 0, true},
    {F{0xF700}, 0xF700, 0, true},
    {F{0xF800}, 0xF800, 0, true},
    {F{0xF802}, 0xF802, 0, false},
    {F{0xF900}, 0xF900, 0, true},
    {F{0xF085}, 0xF085, 0, true},
    {F{0xF095}, 0xF095, 0, true},
    {F{0xF100, 0xF111, 0xF112, 0xF104}, 0xF100, kDC, true},
};

// List key 0 refuses SLI-3/4 images for all the families in the first row. The second row knows DC
// and OEM but not DCOEM, so a board with both flags gets the DC list.
constexpr SelectRow kSli3and4OwnRows[] = {
    {F{0x1AE5, 0xF700, 0xF800, 0xF802, 0xF900, 0xF085, 0xF095}, 0, 0, true},
    {F{0xF100, 0xF104}, 0xF100, kDC | kOEM, true},
};

// Works at compile time, so the joined tables are constants and need no start-up order. Both sizes
// are taken from the arrays, so a row added to either one is picked up without another edit.
template <size_t A, size_t B>
constexpr std::array<SelectRow, A + B> Join(const SelectRow (&own)[A], const SelectRow (&shared)[B]) {
    std::array<SelectRow, A + B> rows{};
    std::copy(std::begin(own), std::end(own), rows.begin());
    std::copy(std::begin(shared), std::end(shared), rows.begin() + A);
    return rows;
}

// The result has 8 own rows and 27 shared ones. A family moved into the shared part has to leave
// the own rows of both tables, or the own row, which comes first, would win.
constexpr auto kSli2Rows = Join(kSli2OwnRows, kSli2And3Shared);
constexpr auto kSli3and4Rows = Join(kSli3and4OwnRows, kSli2And3Shared);

// IsIt2MFamilyCode searches this from front to back, so the ascending order helps the reader but
// is not required.
constexpr uint16_t k2MFamilies[] = {
    0x338F, 0xE100, 0xE10A, 0xE10C, 0xE131, 0xF011, 0xF015, 0xF098, 0xF0A1, 0xF0A5, 0xF0D1, 0xF0D5,
    0xF0E1, 0xF0E5, 0xF0F5, 0xF0F6, 0xF0F7, 0xF100, 0xF104, 0xF10A, 0xF10B, 0xF111, 0xF112, 0xF180,
    0xF980, 0xF98D, 0xFA00, 0xFA0D, 0xFB00, 0xFC00, 0xFC10, 0xFC1D, 0xFC20, 0xFC2D, 0xFC40, 0xFC50,
    0xFD00, 0xFD0D, 0xFD11, 0xFD12, 0xFDA5, 0xFE00, 0xFE04, 0xFE05, 0xFE0D, 0xFE11, 0xFE12, 0xFED5,
};
// Stops the build when an entry is added or lost without the count being changed on purpose.
static_assert(std::size(k2MFamilies) == 48);
// clang-format on

// The device id that marks the OEM variant of a family's boards.
uint16_t OemDeviceOf(uint16_t key) {
    // The same three pairs stand in BootTable in AbsoluteImage.cpp, so a change here belongs there
    // too. PickVariant asks for rows with kOEMDev alone, and their keys are these three, so the
    // default 0 is not compared with a device id.
    switch (key) {
    case 0xFA00:
        return 0xFC00;
    case 0xF0A1:
        return 0xFC01;
    case 0xF0A5:
        return 0xFC05;
    default:
        return 0;
    }
}

// Returns a reference into the constant table, which FindAllowList relies on when it hands out a
// pointer to the list.
const IdList& ColumnOf(const ListSetRow& row, AllowColumn column) {
    switch (column) {
    case AllowColumn::Type2:
        return row.t2;
    case AllowColumn::Type3:
        return row.t3;
    case AllowColumn::Type6:
        return row.t6;
    case AllowColumn::Type7:
        return row.t7;
    case AllowColumn::Type11And14:
        return row.t11;
    case AllowColumn::Type9:
        return row.t9;
    }
    // Reached only by a value outside the enumerators; it gives the function a result on all
    // paths.
    return row.t9;
}

// Chooses the most specific variant that both the board has and the row knows, so the order of the
// tests matters. A dual-channel OEM board gets DCOEM for a 0xFD00 stub, but its boot row knows kDC
// alone and the same board gets DC there. What the row does not know ends in Base.
AllowVariant PickVariant(const SelectRow& row, const AllowListAdapter& a) {
    // Tested before the flags: in the rows that use it, the device id alone settles the variant.
    if ((row.variants & kOEMDev) && a.pciDeviceId == OemDeviceOf(row.listKey)) {
        return V::OEMDevice;
    }
    if (a.dualChannel && a.oemBoard && (row.variants & kDCOEM)) {
        return V::DCOEM;
    }
    if (a.dualChannel && (row.variants & kDC)) {
        return V::DC;
    }
    if (a.oemBoard && (row.variants & kOEM)) {
        return V::OEM;
    }
    return V::Base;
}

// Version bits 4-7 above 2 and revision bits 0-3 above 7: an image too new for family 0xF800.
bool FailsF800VersionRule(const AllowListAdapter& a, const PRG_HEADER& h) {
    // Both halves must be over their limit. Ver 0x38 splits into 3 and 8 and fails; 0x37 passes on
    // its low half and 0x29 on its high half.
    return a.family == 0xF800 && (h.prog_id.Ver >> 4) > 2 && (h.prog_id.Ver & 0x0F) > 7;
}

// The common path of the five Decide functions: version rule if asked for, then the first row with
// the adapter's family, then the id list of the chosen variant. That row settles the matter either
// way. A boot image with id 0x84 on a 0xFA00 adapter with device id 0xFC00 picks OEMDevice, finds
// {0x84} and is accepted; with another device id the Base list lacks 0x84 and it is refused.
AllowDecision Decide(std::span<const SelectRow> rows, AllowColumn column, const AllowListAdapter& a,
                     const PRG_HEADER& h, bool versionRule) {
    // Comes before the table, so an image that fails on both version and id is reported with the
    // version status and message.
    if (versionRule && FailsF800VersionRule(a, h)) {
        return {ALLOW_REFUSED_VERSION, kMsgIncorrectVersion};
    }
    for (const SelectRow& row : rows) {
        bool match = std::any_of(row.families.begin(), row.families.end(),
                                 [&](uint16_t f) { return f != 0 && f == a.family; });
        if (!match) {
            continue;
        }
        const char* msg = row.message ? kMsgIncorrectAdapter : nullptr;
        // Must be caught before the lookup, since key 0 is a mark for "refuse" and not a family.
        if (row.listKey == 0) {
            return {ALLOW_REFUSED_ADAPTER, msg};
        }
        const uint8_t* list = FindAllowList(column, row.listKey, PickVariant(row, a));
        // A missing list counts as a refusal, and the null test has to come first because checkId
        // is handed the list. checkId answers 0 when the id is listed.
        if (list == nullptr || checkId(h.prog_id.ID, list) != 0) {
            return {ALLOW_REFUSED_ADAPTER, msg};
        }
        return {};
    }
    return {}; // a family without a row takes any image
}

// Prints the message where there is one and passes the status on, for accepted decisions as well.
// Keeping the output here leaves the Decide functions free of side effects.
int Report(const AllowDecision& d) {
    if (d.message != nullptr) {
        std::fputs(d.message, stdout);
    }
    return d.status;
}

} // namespace

// The pointer leads to a constant table, so the caller neither frees it nor has to copy it. It
// points at the count byte, not at the first id: column Type3 of 0xFC10 with variant DC gives 1,
// 0xC4. Null means either that no row has this key and variant or that the row has no list in this
// column.
const uint8_t* FindAllowList(AllowColumn column, uint16_t key, AllowVariant variant) {
    for (const ListSetRow& row : kListSet) {
        if (row.key == key && row.variant == variant) {
            const IdList& list = ColumnOf(row, column);
            return list[0] == kNoList ? nullptr : list.data();
        }
    }
    return nullptr;
}

// Column Type2 with the version rule on, so a stub that is too new for family 0xF800 is refused
// before its id is looked at.
AllowDecision DecideRelativeStub(const AllowListAdapter& adapter, const PRG_HEADER& header) {
    return Decide(kStubRows, AllowColumn::Type2, adapter, header, true);
}

// Boot images are judged by id alone; the 0xF800 version rule is switched off.
AllowDecision DecideRelativePciBootType(const AllowListAdapter& adapter, const PRG_HEADER& header) {
    return Decide(kPciBootRows, AllowColumn::Type3, adapter, header, false);
}

AllowDecision DecideRelativeSLI1(const AllowListAdapter& adapter, const PRG_HEADER& header) {
    return Decide(kSli1Rows, AllowColumn::Type6, adapter, header, true);
}

// The version rule applies to family 0xF800 and not to 0xF802, although the two share lists
// elsewhere, because the rule compares the adapter's own family and not the list key.
AllowDecision DecideRelativeSLI2(const AllowListAdapter& adapter, const PRG_HEADER& header) {
    return Decide(kSli2Rows, AllowColumn::Type7, adapter, header, true);
}

// The version rule would have no effect here, since the table refuses family 0xF800 outright.
AllowDecision DecideRelativeSLI3and4(const AllowListAdapter& adapter, const PRG_HEADER& header) {
    return Decide(kSli3and4Rows, AllowColumn::Type11And14, adapter, header, false);
}

// The checkFamily functions add the printed message to the pure decision and return its status.
// Use the matching Decide function where nothing may be printed.
int checkFamilyRelativeStub(const AllowListAdapter& adapter, PRG_HEADER header) {
    return Report(DecideRelativeStub(adapter, header));
}

int checkFamilyRelativePciBootType(const AllowListAdapter& adapter, PRG_HEADER header) {
    return Report(DecideRelativePciBootType(adapter, header));
}

int checkFamilyRelativeSLI1(const AllowListAdapter& adapter, PRG_HEADER header) {
    return Report(DecideRelativeSLI1(adapter, header));
}

int checkFamilyRelativeSLI2(const AllowListAdapter& adapter, PRG_HEADER header) {
    return Report(DecideRelativeSLI2(adapter, header));
}

int checkFamilyRelativeSLI3and4(const AllowListAdapter& adapter, PRG_HEADER header) {
    return Report(DecideRelativeSLI3and4(adapter, header));
}

// Returns -1 for a character that is no hexadecimal digit, which keeps it apart from the digit 0.
// Both letter cases are taken.
int HexToInt(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Looks for (type, id) in a text of groups, each a "T", a type, a colon and ids split by commas; 0
// means listed, 1 not listed. Take "T7:0XE1,0XEAT3:C4" with type 7: id 0xEA fails against 0xE1,
// moves over the comma, matches and gives 0. Id 0xC4 reaches the "T" of the next group and gives
// 1, without looking into the type 3 group.
int checkVPDProgType(const char* v3Text, uint8_t type, uint8_t id) {
    constexpr size_t kMaxChars = 256;
    if (v3Text == nullptr) {
        return 1;
    }
    size_t i = 0;
    // Reads past the limit give an end mark, so a text without a terminator within 256 characters
    // is cut there. All access to the text goes through this, including the look one character
    // ahead.
    auto at = [&](size_t k) -> char { return k < kMaxChars ? v3Text[k] : '\0'; };
    // A hexadecimal number up to one of the stop characters; only its last two digits count.
    // Characters that are not digits add nothing. Returns whether any digit was seen.
    auto readNumber = [&](uint8_t* value, auto isStop) {
        unsigned acc = 0;
        bool digits = false;
        // Leaves i on the stop character or the end, not behind it. The code after each call looks
        // at that character to see what ended the number.
        while (at(i) != '\0' && !isStop(at(i))) {
            int d = HexToInt(at(i));
            if (d >= 0) {
                // The mask drops the older digits, so "1E1" is read as 0xE1 and a long run of
                // digits cannot overflow.
                acc = (acc * 16 + static_cast<unsigned>(d)) & 0xFF;
                digits = true;
            }
            ++i;
        }
        *value = static_cast<uint8_t>(acc);
        return digits;
    };
    for (;;) {
        // Whatever stands between groups is passed over until the next "T".
        while (at(i) != '\0' && at(i) != 'T') {
            ++i;
        }
        if (at(i) == '\0') {
            return 1;
        }
        ++i; // over the "T"
        uint8_t groupType = 0;
        // Stopping at "T" as well as at the colon lets a new group begin inside a broken one: in
        // "T7T3:C4" the first "T" is given up and type 3 is still found.
        bool typeDigits = readNumber(&groupType, [](char c) { return c == ':' || c == 'T'; });
        if (at(i) != ':') {
            // Nothing is consumed here, so i still stands on the "T" or the end and the search
            // above picks up from there.
            continue; // no colon before the next group or the end: not a group
        }
        ++i;
        // A colon without a digit before it would read as type 0, so the digits are asked for
        // separately. The ids of an unwanted group need no parsing, because the search for the
        // next "T" runs over them.
        if (!typeDigits || groupType != type) {
            continue;
        }
        for (;;) {
            // The digits after the prefix would give the same value without this step. What it
            // changes is a bare "0X": with its zero skipped no digit is seen, and the entry does
            // not pass for id 0.
            if (at(i) == '0' && at(i + 1) == 'X') {
                i += 2;
            }
            uint8_t listed = 0;
            bool idDigits = readNumber(&listed, [](char c) { return c == ',' || c == 'T'; });
            // An empty entry, as between two commas, leaves listed at 0. Without the digit test it
            // would match an image with id 0.
            if (idDigits && listed == id) {
                return 0;
            }
            if (at(i) == ',') {
                ++i;
                continue;
            }
            return 1; // end of the group or of the text: only the first group of the type counts
        }
    }
}

// An adapter with a V3 text is judged by that text alone: the tables and the 0xF800 version rule
// are not consulted, whether it says yes or no. A null or empty text leads to the table for the
// image's type.
int CheckRelativeImageAllowed(const AllowListAdapter& adapter, const PRG_HEADER& header, const char* v3Text) {
    const uint8_t type = header.prog_id.Type;
    const uint8_t id = header.prog_id.ID;
    if (v3Text != nullptr && v3Text[0] != '\0') {
        if (checkVPDProgType(v3Text, type, id) != 0) {
            std::printf("VPD Style: NO match %s %x %x\n", v3Text, type, id);
            return ALLOW_REFUSED_ADAPTER;
        }
        std::printf("VPD Style %s %x %x\n", v3Text, type, id);
        return 0;
    }
    switch (type) {
    case PROG_TYPE_FUNCTIONAL_FW:
        return checkFamilyRelativeStub(adapter, header);
    case PROG_TYPE_BOOT_BIOS:
        return checkFamilyRelativePciBootType(adapter, header);
    case PROG_TYPE_SLI1_OVERLAY:
        return checkFamilyRelativeSLI1(adapter, header);
    case PROG_TYPE_SLI2_OVERLAY:
        return checkFamilyRelativeSLI2(adapter, header);
    // Both types share one table and one id column, so a change to that column affects the two
    // together.
    case PROG_TYPE_SLI3_OVERLAY:
    case PROG_TYPE_SLI4_OVERLAY:
        return checkFamilyRelativeSLI3and4(adapter, header);
    // Types without a table of their own are let through here. The t9 column is not used by this
    // function, so its ids do not restrict type 9 images on this path.
    default:
        return 0;
    }
}

// Compares the full 32-bit value with 16-bit entries, so a code with any higher bit set is not
// found. Returns 1 or 0.
int IsIt2MFamilyCode(uint32_t family) {
    return std::find(std::begin(k2MFamilies), std::end(k2MFamilies), family) != std::end(k2MFamilies) ? 1 : 0;
}
