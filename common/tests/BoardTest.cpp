// Board predicates: every device-id predicate over the whole 16-bit range, board variants by table.
#include "Board.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// One row of the id sweep. The set has to be complete, because it is compared for equality with
// what the function accepts: an id missing here fails the test just as an extra one does.
struct DevicePredicate {
    const char* name;
    int (*fn)(int);
    std::set<int> accepted;
};

// Merges id sets into the expectation for a composite predicate. Ids held by more than one input
// collapse to one entry, so overlapping families may be passed together.
std::set<int> Union(std::initializer_list<std::set<int>> sets)
{
    std::set<int> out;
    for (const auto& s : sets)
        out.insert(s.begin(), s.end());
    return out;
}

const std::set<int> kWispen = {0x1AE5, 0xF085, 0xF095, 0xF185, 0xF295, 0xF300,
                               0xF700, 0xF800, 0xF802, 0xF900, 0xF902, 0xF912};
const std::set<int> kTorvikG6 = {0xE300};
const std::set<int> kTorvikFC = {0xE200, 0xE208, 0xE300};
const std::set<int> kTorvikFCoE = {0xE260, 0xE268};
const std::set<int> kTorvikNIC = {0xE220, 0xE228};
// Each Orsolo set pairs an 0x02xx id with an 0x07xx id; isOrsoloBoardPhase1 is expected to accept
// just the 0x07xx half.
const std::set<int> kOrsoloFCoE = {0x0214, 0x0704};
const std::set<int> kOrsoloiSCSI = {0x0212, 0x0702};
const std::set<int> kOrsoloNIC = {0x0211, 0x0700};
const std::set<int> kQuilletFCoE = {0x0714, 0x071C};
const std::set<int> kQuilletiSCSI = {0x0712, 0x0713, 0x071A, 0x071B};
const std::set<int> kQuilletNIC = {0x0710, 0x0718};
// The Pellan ids are the Quillet ids plus 0x10, for example 0x0714 and 0x0724, so a predicate that
// compares only the low digit would confuse the two families.
const std::set<int> kPellanFCoE = {0x0724, 0x072C};
const std::set<int> kPellaniSCSI = {0x0722, 0x0723, 0x072A, 0x072B};
const std::set<int> kPellanNIC = {0x0720, 0x0728};

// The table is built on the first call and then shared. Building it inside a function means the id
// sets above, which are initialised at namespace scope, are ready before a test has them copied.
const std::vector<DevicePredicate>& DevicePredicates()
{
    // Composite rows are unions of the same constants as their parts, so an id added to a family
    // constant raises the expectation for the family and its composites at once. The Torvik iSCSI
    // pair is written out in its row because no union takes it in.
    static const std::vector<DevicePredicate> preds = {
        {"isWispenBoard", isWispenBoard, kWispen},
        {"isHaldenBoard", isHaldenBoard, {0xF098, 0xF980, 0xF98D}},
        {"isBrontBoard", isBrontBoard, {0xF0A1, 0xF0A5, 0xFA00, 0xFA0D, 0xFC00, 0xFDA5}},
        {"isMirelBoard", isMirelBoard, {0xF0D1, 0xF0D5, 0xFC10, 0xFC1D, 0xFD00, 0xFD0D, 0xFD11, 0xFD12}},
        {"isCaskelBoard", isCaskelBoard,
         {0xF0E1, 0xF0E5, 0xF0F5, 0xF0F6, 0xF0F7, 0xFC20, 0xFC2D, 0xFE00, 0xFE04, 0xFE05, 0xFE0D, 0xFE11, 0xFE12,
          0xFED5}},
        {"isZandorBoard", isZandorBoard,
         {0x338F, 0xF011, 0xF015, 0xF100, 0xF104, 0xF10A, 0xF10B, 0xF111, 0xF112, 0xF180, 0xFC40}},
        {"isOstrelBoard", isOstrelBoard, {0xE100, 0xE10A, 0xE10C, 0xE131, 0xFC50}},
        {"isTorvikG6Board", isTorvikG6Board, kTorvikG6},
        {"isTorvikFCBoard", isTorvikFCBoard, kTorvikFC},
        {"isTorvikFCoEBoard", isTorvikFCoEBoard, kTorvikFCoE},
        {"isTorvikiSCSIBoard", isTorvikiSCSIBoard, {0xE240, 0xE248}},
        {"isTorvikNICBoard", isTorvikNICBoard, kTorvikNIC},
        {"isTorvikCNABoard", isTorvikCNABoard, Union({kTorvikFCoE, kTorvikNIC})},
        {"isTorvikBoard", isTorvikBoard, Union({kTorvikFC, kTorvikFCoE, kTorvikNIC})},
        {"isOrsoloFCoEBoard", isOrsoloFCoEBoard, kOrsoloFCoE},
        {"isOrsoloiSCSIBoard", isOrsoloiSCSIBoard, kOrsoloiSCSI},
        {"isOrsoloNICBoard", isOrsoloNICBoard, kOrsoloNIC},
        {"isOrsoloBoard", isOrsoloBoard, Union({kOrsoloFCoE, kOrsoloiSCSI, kOrsoloNIC})},
        {"isOrsoloBoardPhase1", isOrsoloBoardPhase1, {0x0700, 0x0702, 0x0704}},
        {"isQuilletFCoEBoard", isQuilletFCoEBoard, kQuilletFCoE},
        {"isQuilletiSCSIBoard", isQuilletiSCSIBoard, kQuilletiSCSI},
        {"isQuilletNICBoard", isQuilletNICBoard, kQuilletNIC},
        {"isQuilletBoard", isQuilletBoard, Union({kQuilletFCoE, kQuilletiSCSI, kQuilletNIC})},
        {"isPellanFCoEBoard", isPellanFCoEBoard, kPellanFCoE},
        {"isPellaniSCSIBoard", isPellaniSCSIBoard, kPellaniSCSI},
        {"isPellanNICBoard", isPellanNICBoard, kPellanNIC},
        {"isPellanBoard", isPellanBoard, Union({kPellanFCoE, kPellaniSCSI, kPellanNIC})},
        {"isStrandcoreFCoEBoard", isStrandcoreFCoEBoard, Union({kOrsoloFCoE, kQuilletFCoE, kPellanFCoE})},
        {"isStrandcoreiSCSIBoard", isStrandcoreiSCSIBoard, Union({kOrsoloiSCSI, kQuilletiSCSI, kPellaniSCSI})},
        {"isStrandcoreNICBoard", isStrandcoreNICBoard, Union({kOrsoloNIC, kQuilletNIC, kPellanNIC})},
        {"isStrandcoreBoard", isStrandcoreBoard,
         Union({kOrsoloFCoE, kOrsoloiSCSI, kOrsoloNIC, kQuilletFCoE, kQuilletiSCSI, kQuilletNIC, kPellanFCoE,
                kPellaniSCSI, kPellanNIC})},
    };
    return preds;
}

// Each device predicate accepts exactly its ids in the whole 16-bit range, and nothing above it.
TEST(BoardDevicePredicates, AcceptExactlyTheirIds)
{
    for (const auto& p : DevicePredicates()) {
        std::set<int> got;
        // The whole range is tried rather than the known ids, so an unintended match anywhere
        // among the 65536 values is caught.
        for (int id = 0; id <= 0xFFFF; ++id) {
            int r = p.fn(id);
            // Checked before the result is used as a truth value: a return of 2 would otherwise be
            // counted as acceptance. A failure here ends the whole test, so later predicates are
            // not run.
            ASSERT_TRUE(r == 0 || r == 1) << p.name << " returned " << r;
            if (r)
                got.insert(id);
        }
        // Set equality covers both directions, ids wrongly accepted and ids wrongly refused; as a
        // non-fatal check it lets the remaining predicates run.
        EXPECT_EQ(got, p.accepted) << p.name;
        // Setting bit 16 leaves the low half equal to an accepted id, as 0xE300 becomes 0x1E300. A
        // predicate that narrows its argument to 16 bits before comparing would accept it and fail
        // here.
        for (int id : p.accepted)
            EXPECT_EQ(p.fn(id | 0x10000), 0) << p.name << ": only the 16-bit value names a device";
        EXPECT_EQ(p.fn(-1), 0) << p.name;
    }
}

// Guards against a slip when the composites are edited: the Torvik iSCSI ids have a predicate of
// their own, yet neither the CNA nor the overall Torvik predicate may accept them. The G6 device,
// by contrast, does count as an FC board.
TEST(BoardDevicePredicates, TorvikiSCSIBelongsToNoComposite)
{
    EXPECT_EQ(isTorvikCNABoard(0xE240), 0);
    EXPECT_EQ(isTorvikBoard(0xE248), 0);
    EXPECT_EQ(isTorvikFCBoard(0xE300), 1);
}

// One call of a board variant predicate with its expected result. Rows are filled by position and
// the four id columns are plain ints, so two swapped values compile without complaint; keep to
// device, vendor, subsystem id, subsystem vendor.
struct VariantCase {
    const char* name;
    int (*fn)(int, int, int, int);
    int device, vendor, subsystemId, subsystemVendor;
    int expected;
};

// The id that the row names call the own vendor. It is used in both the vendor and the subsystem
// vendor column, which do not weigh the same: the ZandorBlade row with vendor 0x1234 is still
// accepted, while an own subsystem id under subsystem vendor 0x103C is refused.
constexpr int V = 0x10DF;

TEST(BoardVariantPredicates, Table)
{
    // Accepting rows are set beside near misses, to show which columns a predicate reads.
    // Subsystem id and subsystem vendor must match as a pair: 0x1719 passes with 0x103C but not
    // with V, and 0xF124 passes with V but not with 0x103C. The Torvik16 rows do the same with
    // 0x1054, which is a valid id under 0x17AA and is refused under 0x1054.
    const VariantCase cases[] = {
        // Zandor blades: device 0xF100 and a listed pair; gaps and other devices refused.
        {"ZandorBlade own first", isZandorBladeBoard, 0xF100, V, 0xF124, V, 1},
        {"ZandorBlade own last", isZandorBladeBoard, 0xF100, V, 0xF13C, V, 1},
        {"ZandorBlade gap F128", isZandorBladeBoard, 0xF100, V, 0xF128, V, 0},
        {"ZandorBlade gap F129", isZandorBladeBoard, 0xF100, V, 0xF129, V, 0},
        {"ZandorBlade gap F12D", isZandorBladeBoard, 0xF100, V, 0xF12D, V, 0},
        {"ZandorBlade OEM 103C", isZandorBladeBoard, 0xF100, V, 0x1719, 0x103C, 1},
        {"ZandorBlade OEM 1734", isZandorBladeBoard, 0xF100, V, 0x113C, 0x1734, 1},
        {"ZandorBlade OEM 1054", isZandorBladeBoard, 0xF100, V, 0x3053, 0x1054, 1},
        {"ZandorBlade OEM id own vendor", isZandorBladeBoard, 0xF100, V, 0x1719, V, 0},
        {"ZandorBlade own id OEM vendor", isZandorBladeBoard, 0xF100, V, 0xF124, 0x103C, 0},
        {"ZandorBlade other device", isZandorBladeBoard, 0xF104, V, 0xF124, V, 0},
        {"ZandorBlade vendor ignored", isZandorBladeBoard, 0xF100, 0x1234, 0xF12A, V, 1},
        {"Doskin", isZandorDoskinBladeBoard, 0xF100, V, 0x338F, 0x103C, 1},
        {"Doskin own vendor", isZandorDoskinBladeBoard, 0xF100, V, 0x338F, V, 0},
        {"Doskin other device", isZandorDoskinBladeBoard, 0xF104, V, 0x338F, 0x103C, 0},
        // Bront, Mirel, Caskel blades ignore the device id.
        {"BrontBlade any device", isBrontBladeBoard, 0x1234, 0, 0x1702, 0x103C, 1},
        {"BrontBlade own vendor", isBrontBladeBoard, 0xFA00, V, 0x1702, V, 0},
        {"MirelBlade", isMirelBladeBoard, 0x0001, 0, 0xFD23, V, 1},
        {"MirelBlade FD25", isMirelBladeBoard, 0xFD00, V, 0xFD25, V, 0},
        {"CaskelBlade own", isCaskelBladeBoard, 0x0002, 0, 0xFE26, V, 1},
        {"CaskelBlade FE23", isCaskelBladeBoard, 0xFE00, V, 0xFE23, V, 0},
        {"CaskelBlade 1734", isCaskelBladeBoard, 0xFE00, V, 0x10F4, 0x1734, 1},
        {"CaskelBlade 103C", isCaskelBladeBoard, 0xFE00, V, 0x1708, 0x103C, 1},
        {"CaskelBlade 103C wrong id", isCaskelBladeBoard, 0xFE00, V, 0x10F4, 0x103C, 0},
        // Torvik blades.
        {"Torvik8 E200", isTorvik8GbFCBladeBoard, 0xE200, V, 0xE211, V, 1},
        {"Torvik8 on G6 device", isTorvik8GbFCBladeBoard, 0xE300, V, 0xE294, V, 1},
        {"Torvik8 vendor 17AA pair", isTorvik8GbFCBladeBoard, 0xE208, V, 0x1055, 0x17AA, 1},
        {"Torvik8 FCoE device", isTorvik8GbFCBladeBoard, 0xE260, V, 0xE211, V, 0},
        {"Torvik16", isTorvik16GbFCBladeBoard, 0xE200, V, 0xE293, V, 1},
        {"Torvik16 1054", isTorvik16GbFCBladeBoard, 0xE200, V, 0x307E, 0x1054, 1},
        {"Torvik16 17AA", isTorvik16GbFCBladeBoard, 0xE200, V, 0x1054, 0x17AA, 1},
        {"Torvik16 wrong vendor", isTorvik16GbFCBladeBoard, 0xE200, V, 0x1054, 0x1054, 0},
        {"Torvik32", isTorvik32GbFCBladeBoard, 0xE300, V, 0xE374, V, 1},
        {"Torvik32 F0", isTorvik32GbFCBladeBoard, 0xE300, V, 0xE3F0, V, 1},
        {"Torvik32 needs G6", isTorvik32GbFCBladeBoard, 0xE200, V, 0xE374, V, 0},
        {"TorvikFCBlade via 8", isTorvikFCBladeBoard, 0xE200, V, 0xE216, V, 1},
        {"TorvikFCBlade via 16", isTorvikFCBladeBoard, 0xE208, V, 0x8001, 0x103C, 1},
        {"TorvikFCBlade via 32", isTorvikFCBladeBoard, 0xE300, V, 0xE375, V, 1},
        {"TorvikFCBlade none", isTorvikFCBladeBoard, 0xE200, V, 0xE374, V, 0},
        {"TorvikFCoEBlade", isTorvikFCoEBladeBoard, 0xE260, V, 0xE263, V, 1},
        {"TorvikFCoEBlade 1014", isTorvikFCoEBladeBoard, 0xE268, V, 0x04BB, 0x1014, 1},
        {"TorvikFCoEBlade NIC id", isTorvikFCoEBladeBoard, 0xE260, V, 0xE221, V, 0},
        {"TorvikFCoEBlade NIC device", isTorvikFCoEBladeBoard, 0xE220, V, 0xE263, V, 0},
        {"TorvikNICBlade", isTorvikNICBladeBoard, 0xE220, V, 0xE221, V, 1},
        {"TorvikNICBlade 1014", isTorvikNICBladeBoard, 0xE228, V, 0x04BA, 0x1014, 1},
        {"TorvikNICBlade FCoE 1014 id", isTorvikNICBladeBoard, 0xE220, V, 0x04BB, 0x1014, 0},
        {"TorvikCNABlade FCoE", isTorvikCNABladeBoard, 0xE260, V, 0x0452, 0x1014, 1},
        {"TorvikCNABlade NIC", isTorvikCNABladeBoard, 0xE228, V, 0xE223, V, 1},
        {"TorvikCNABlade FC device", isTorvikCNABladeBoard, 0xE200, V, 0xE264, V, 0},
        // Beaconable: each device has its own subsystem list.
        {"Beacon F100", isBeaconableBladeBoard, 0xF100, V, 0xF135, V, 1},
        {"Beacon E200", isBeaconableBladeBoard, 0xE200, V, 0xE21C, V, 1},
        {"Beacon crossed lists", isBeaconableBladeBoard, 0xF100, V, 0xE264, V, 0},
        {"Beacon other vendor", isBeaconableBladeBoard, 0xE200, V, 0xE20B, 0x103C, 0},
        {"Beacon other device", isBeaconableBladeBoard, 0xE208, V, 0xE20B, V, 0},
        // Dual-dual-channel boards.
        {"DDC Zandor", isDualDualChannelZandor, 0xF100, V, 0xF121, V, 1},
        {"DDC Zandor 1014", isDualDualChannelZandor, 0xF100, V, 0x0401, 0x1014, 1},
        {"DDC Zandor wrong pair", isDualDualChannelZandor, 0xF100, V, 0x0401, V, 0},
        {"DDC Zandor other device", isDualDualChannelZandor, 0xF104, V, 0xF121, V, 0},
        {"DDC Caskel FE00", isDualDualChannelCaskel, 0xFE00, V, 0xFE27, 0x1234, 1},
        {"DDC Caskel FE14", isDualDualChannelCaskel, 0xFE14, 0, 0xFE14, 0x9999, 1},
        {"DDC Caskel crossed", isDualDualChannelCaskel, 0xFE00, V, 0xFE14, V, 0},
        // The one predicate that reads the vendor id.
        {"FCNIC", isTorvikFCNICBoard, 0xE200, V, 0xE264, V, 1},
        {"FCNIC wrong vendor", isTorvikFCNICBoard, 0xE200, 0x10DE, 0xE264, V, 0},
        {"FCNIC wrong subvendor", isTorvikFCNICBoard, 0xE200, V, 0xE264, 0x103C, 0},
        {"FCNIC NIC device", isTorvikFCNICBoard, 0xE220, V, 0xE264, V, 0},
        {"Ombra", isOrsoloZQOmbraBoard, 0x0704, V, 0x1749, 0x103C, 1},
        {"Ombra phase 0 device", isOrsoloZQOmbraBoard, 0x0211, V, 0x174B, 0x103C, 1},
        {"Ombra Quillet device", isOrsoloZQOmbraBoard, 0x0714, V, 0x1747, 0x103C, 0},
        {"Ombra wrong vendor", isOrsoloZQOmbraBoard, 0x0704, V, 0x1747, V, 0},
    };
    // Failures are non-fatal and carry the row name, so one run lists each row that disagrees.
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.device, c.vendor, c.subsystemId, c.subsystemVendor), c.expected) << c.name;
}

// Both arguments must fit. The first two calls pass with different pairs; each refusal then keeps
// one half of the first pair and changes the other.
TEST(BoardVariantPredicates, CopperPhy)
{
    EXPECT_EQ(isStrandcoreCopperPhyBoard(0x0710, 0xE701), 1);
    EXPECT_EQ(isStrandcoreCopperPhyBoard(0x071B, 0xE743), 1);
    EXPECT_EQ(isStrandcoreCopperPhyBoard(0x0720, 0xE701), 0);  // a Pellan device
    EXPECT_EQ(isStrandcoreCopperPhyBoard(0x0710, 0xE702), 0);
}

// Pins this lookup at -1 even for a filled-in name, so a caller that needs a domain must get it
// from another lookup and must not read the -1 as proof that the port is absent.
TEST(BoardDomainLookup, LibSysFsNeverAnswers)
{
    const uint8_t name[8] = {0x10, 0, 0, 0, 0xC9, 0x1A, 0x2B, 0x3C};
    EXPECT_EQ(GetDomainNumUsingLibSysFS(name), -1);
}

}  // namespace
