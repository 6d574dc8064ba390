// The model-and-description tables: shape of the generated data, and the lookups' edge cases.
#include "AdapterModelAndDesc.h"

#include "Board.h"
#include "ModelNames.h"
#include "ModelTableData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Checks the model tables from two sides. The data tests walk the rows of each table and compare
// them with a description of its expected shape: counts, unique keys, row order and text lengths.
// The lookup tests then build requests, mostly from ids found in the tables, and check which row
// answers, what an invalid request leaves behind and in which order the families are asked. The
// lookups rely on the row order and lengths that the data tests establish, so a failure there can
// explain failures further down.
struct Shape {
    const char* name;
    const ModelTable* table;
    // Every keyed row's device must satisfy this predicate, which ties the table to the board
    // family it serves.
    int (*isFamily)(int);
    uint16_t vendor;
    std::map<uint16_t, int> keyedPerDevice;  // device -> keyed rows; empty map: any count per device
    int keyedRows;
    std::vector<uint16_t> defaults;  // function default rows, in table order
    int catchAlls;
    // Also selects the kind of check: when it is null, each row must bring its own base model, and
    // when it is set, no row may have one.
    const char* familyBase;  // converged tables only
};

// The list is built on the first call and shared afterwards. The numbers must be updated together
// with the table data; for Orsolo, three devices with 61 rows each give the 183 keyed rows.
const std::vector<Shape>& Shapes()
{
    static const std::vector<Shape> shapes = {
        {"Pellan", &kPellanTable, isPellanBoard, 0x10DF, {}, 334, {0x0724, 0x0722, 0x0720}, 1, kNameGenericPellan},
        {"Quillet", &kQuilletTable, isQuilletBoard, 0x19A2, {}, 307, {0x0714, 0x0712, 0x0710}, 1,
         kNameGenericQuillet},
        {"Orsolo", &kOrsoloTable, isOrsoloBoard, 0x19A2, {{0x0700, 61}, {0x0702, 61}, {0x0704, 61}}, 183,
         {0x0704, 0x0702, 0x0700}, 1, kNameGenericOrsolo},
        {"TorvikG6", &kTorvikG6Table, isTorvikG6Board, 0x10DF, {{0xE300, 19}}, 19, {}, 1, nullptr},
        {"Torvik", &kTorvikTable, isTorvikBoard, 0x10DF, {}, 117, {0xE220, 0xE200}, 1, nullptr},
        {"Zandor", &kZandorTable, isZandorBoard, 0x10DF, {}, 46, {}, 2, nullptr},
    };
    return shapes;
}

// Walks each table once, collecting counts and keys, and compares the totals after the loop. The
// checks do not abort, so one run reports every deviation, with the table name added by the trace.
TEST(ModelTableData, CountsKeysOrderAndTexts)
{
    for (const Shape& s : Shapes()) {
        SCOPED_TRACE(s.name);
        int keyed = 0, split = 0, catchAll = 0;
        std::vector<uint16_t> defaults;
        std::map<uint16_t, int> perDevice;
        // Holds the keys of rows that serve any channel count; keys divided by channel count go
        // into the second set, so a key turning up in both can be detected.
        std::set<std::tuple<int, int, int, int>> keys;
        std::set<std::tuple<int, int, int, int>> splitKeys;
        RowKind last = RowKind::Keyed;
        for (const ModelRow& r : s.table->rows) {
            // Compares enumerator values, so it depends on RowKind listing keyed, default and
            // catch-all in that order. Equal neighbours are fine, a step back is not.
            EXPECT_GE(static_cast<int>(r.kind), static_cast<int>(last)) << "keyed, then defaults, then catch-all";
            last = r.kind;
            // The model has to fit an 80-byte field with its terminator, the size of the model
            // name in an adapter entry.
            EXPECT_LT(std::strlen(r.model), 80u) << r.model;
            EXPECT_LT(std::strlen(r.familyText), 255u);
            EXPECT_LT(std::strlen(r.description), 255u);
            // The base model comes from exactly one place, either the row or the table, and never
            // from both.
            EXPECT_EQ(r.baseModel == nullptr, s.familyBase != nullptr) << r.model;
            if (r.baseModel) {
                EXPECT_LT(std::strlen(r.baseModel), 80u);
            }
            switch (r.kind) {
            case RowKind::Keyed: {
                ++keyed;
                EXPECT_EQ(r.vendorId, s.vendor) << r.model;
                EXPECT_TRUE(s.isFamily(r.deviceId)) << r.model;
                ++perDevice[r.deviceId];
                auto key = std::make_tuple(r.vendorId, r.deviceId, r.subsystemVendorId, r.subsystemId);
                // A negative value marks a row that does not depend on the channel count.
                if (r.dual >= 0) {
                    ++split;
                    splitKeys.insert(key);
                    // a split key has exactly one dual and one single row, never an unsplit one
                    EXPECT_EQ(keys.count(key), 0u);
                } else {
                    // The insert reports false when the key is already there, which is how a
                    // duplicate is found.
                    EXPECT_TRUE(keys.insert(key).second) << "key listed twice: " << r.model;
                    EXPECT_EQ(splitKeys.count(key), 0u);
                }
                break;
            }
            case RowKind::FunctionDefault:
                defaults.push_back(r.deviceId);
                // Converged tables use their family's base model for these rows. Among the others
                // only Torvik has such rows, so its generic name is expected there.
                EXPECT_STREQ(r.model, s.familyBase ? s.familyBase : kNameGenericTorvik);
                break;
            case RowKind::CatchAll:
                ++catchAll;
                break;
            }
        }
        EXPECT_EQ(keyed, s.keyedRows);
        if (!s.keyedPerDevice.empty()) {
            EXPECT_EQ(perDevice, s.keyedPerDevice);
        }
        EXPECT_EQ(defaults, s.defaults);
        EXPECT_EQ(catchAll, s.catchAlls);
        // With a catch-all at the end, a valid request for a device of the family still finds an
        // answer when no other row fits.
        EXPECT_EQ(s.table->rows.back().kind, RowKind::CatchAll);
        if (s.familyBase) {
            EXPECT_STREQ(s.table->familyBaseModel, s.familyBase) << "the base model is the generic name";
        } else {
            EXPECT_EQ(s.table->familyBaseModel, nullptr);
        }
        if (std::string(s.name) == "Zandor") {
            EXPECT_EQ(split, 4) << "two keys split into dual and single rows";
            EXPECT_EQ(splitKeys.size(), 2u);
            // Of the 46 keyed rows, 4 are split rows sharing 2 keys, and the other 42 have a key
            // each: 42 + 2 = 44.
            EXPECT_EQ(keys.size() + splitKeys.size(), 44u);
        } else {
            EXPECT_EQ(split, 0);
        }
    }
}

TEST(ModelTableData, ConvergedDefaultTexts)
{
    // The table ends with three default rows and one catch-all, so the fourth row from the end is
    // the first default, the one for 0x0724. Adding a row at the end moves this position, which
    // the kind check below only partly guards.
    const ModelRow& r = kPellanTable.rows[kPellanTable.rows.size() - 4];
    ASSERT_EQ(r.kind, RowKind::FunctionDefault);
    EXPECT_EQ(std::string(r.familyText), std::string("Vantry Strandcore ") + kNameGenericPellan +
                                             ", FCoE Initiator, Port x");
    EXPECT_STREQ(r.familyText, r.description);
}

// Callers may pass short buffers: nine bytes hold the eight characters allowed here plus the
// terminator, so a longer generic name would be cut.
TEST(ModelTableData, GenericNameLengths)
{
    for (const char* n : {kNameGenericPellan, kNameGenericQuillet, kNameGenericOrsolo, kNameGenericCna,
                          kNameGenericTorvik, kNameGenericTorvikBlade})
        EXPECT_LE(std::strlen(n), 8u) << n;
    for (const char* n : {kNameGenericTorvikG6, kNameGenericZandor, kNameGenericZandorDc, kNameLegacy0577SubFE2E,
                          kNameLegacy0364Blade, kNameUnknown})
        EXPECT_LE(std::strlen(n), 13u) << n;
    EXPECT_STREQ(kNameUnknown, "Unknown");
}

// ---- lookups ----

AdapterModelAndDescRec Request(uint32_t device, uint32_t vendor, uint32_t subsysVendor, uint32_t subsys,
                               uint32_t dual = 0)
{
    // The record is zeroed first, so every text field starts as an empty string. Note the argument
    // order: the subsystem vendor comes before the subsystem id.
    AdapterModelAndDescRec r{};
    r.deviceId = device;
    r.vendorId = vendor;
    r.subsystemVendorId = subsysVendor;
    r.subsystemId = subsys;
    // 256 is the smallest size the lookups accept for the family text, description and base model;
    // 255 is refused.
    r.modelSize = r.familyTextSize = r.descriptionSize = r.baseModelSize = 256;
    r.dualChannel = dual;
    return r;
}

const ModelRow& FirstKeyed(const ModelTable& t, uint16_t device)
{
    for (const auto& r : t.rows) {
        if (r.kind == RowKind::Keyed && r.deviceId == device)
            return r;
    }
    ADD_FAILURE() << "no keyed row for device " << device;
    // The failure is already recorded, but the function must return a valid reference, so the test
    // goes on with the first row.
    return t.rows.front();
}

// A request with all four ids of a keyed row gets that row's texts. The base model is the
// exception, as it comes from the table and not from the row.
TEST(ModelTables, PellanExactMatch)
{
    const ModelRow& row = FirstKeyed(kPellanTable, 0x0724);
    auto r = Request(row.deviceId, row.vendorId, row.subsystemVendorId, row.subsystemId);
    ASSERT_EQ(GetPellanAdapterModelAndDesc(&r), 0);
    EXPECT_STREQ(r.model, row.model);
    EXPECT_STREQ(r.familyText, row.familyText);
    EXPECT_STREQ(r.description, row.description);
    EXPECT_STREQ(r.baseModel, kNameGenericPellan);
}

// Each case breaks one thing in an otherwise valid request. The lookup must return 1 and leave all
// four texts alone, so a caller can try another source without clearing them.
TEST(ModelTables, InvalidRequestsWriteNothing)
{
    const ModelRow& row = FirstKeyed(kPellanTable, 0x0724);
    struct Case {
        const char* name;
        void (*spoil)(AdapterModelAndDescRec&);
    } const cases[] = {
        {"descriptionSize 255", [](AdapterModelAndDescRec& r) { r.descriptionSize = 255; }},
        {"modelSize 0", [](AdapterModelAndDescRec& r) { r.modelSize = 0; }},
        {"familyTextSize 255", [](AdapterModelAndDescRec& r) { r.familyTextSize = 255; }},
        {"baseModelSize 255", [](AdapterModelAndDescRec& r) { r.baseModelSize = 255; }},
        {"subsystemId 0", [](AdapterModelAndDescRec& r) { r.subsystemId = 0; }},
        {"vendorId 0", [](AdapterModelAndDescRec& r) { r.vendorId = 0; }},
        {"subsystemVendorId 0", [](AdapterModelAndDescRec& r) { r.subsystemVendorId = 0; }},
        {"device of another family", [](AdapterModelAndDescRec& r) { r.deviceId = 0x0714; }},
        {"device above 16 bits", [](AdapterModelAndDescRec& r) { r.deviceId = 0x10724; }},
    };
    // The request is rebuilt for each case so that faults do not add up. Device 0x10724 matters
    // because cutting it to 16 bits would give 0x0724, a listed device, so the check must see the
    // full value.
    for (const auto& c : cases) {
        auto r = Request(row.deviceId, row.vendorId, row.subsystemVendorId, row.subsystemId);
        for (char* f : {r.model, r.familyText, r.description, r.baseModel})
            std::strcpy(f, "untouched");
        // The marker texts are written before this call, and the spoilers touch only ids and
        // sizes, so any changed text must come from the lookup.
        c.spoil(r);
        EXPECT_EQ(GetPellanAdapterModelAndDesc(&r), 1) << c.name;
        for (const char* f : {r.model, r.familyText, r.description, r.baseModel})
            EXPECT_STREQ(f, "untouched") << c.name;
    }
    EXPECT_EQ(GetPellanAdapterModelAndDesc(nullptr), 1);
}

TEST(ModelTables, LargerSizesAccepted)
{
    const ModelRow& row = FirstKeyed(kTorvikTable, 0xE200);
    auto r = Request(row.deviceId, row.vendorId, row.subsystemVendorId, row.subsystemId);
    r.modelSize = r.descriptionSize = 100000;  // a size above the field never lets a text past it
    ASSERT_EQ(GetTorvikAdapterModelAndDesc(&r), 0);
    EXPECT_STREQ(r.model, row.model);
}

// Uses a subsystem id without a row to get past the keyed rows. A device with its own default row
// gets a text naming the function, such as "NIC, Port x"; one without, such as 0x0718, falls
// through to the catch-all and the bare family name.
TEST(ModelTables, DefaultAndCatchAllRows)
{
    struct Case {
        const char* name;
        int (*fn)(AdapterModelAndDescRec*);
        uint32_t device, vendor;
        std::string model, familyText;
    } const cases[] = {
        {"Quillet NIC default", GetQuilletAdapterModelAndDesc, 0x0710, 0x19A2, kNameGenericQuillet,
         std::string("Vantry Strandcore ") + kNameGenericQuillet + ", NIC, Port x"},
        {"Quillet 0x0718 catch-all", GetQuilletAdapterModelAndDesc, 0x0718, 0x19A2, kNameGenericQuillet,
         std::string("Vantry Strandcore ") + kNameGenericQuillet},
        {"Orsolo FCoE default", GetOrsoloAdapterModelAndDesc, 0x0704, 0x19A2, kNameGenericOrsolo,
         std::string("Vantry Strandcore ") + kNameGenericOrsolo + ", FCoE Initiator, Port x"},
        {"Orsolo 0x0214 catch-all", GetOrsoloAdapterModelAndDesc, 0x0214, 0x19A2, kNameGenericOrsolo,
         std::string("Vantry Strandcore ") + kNameGenericOrsolo},
        {"Pellan iSCSI default", GetPellanAdapterModelAndDesc, 0x0722, 0x10DF, kNameGenericPellan,
         std::string("Vantry Strandcore ") + kNameGenericPellan + ", iSCSI Initiator, Port x"},
        {"Torvik FC default", GetTorvikAdapterModelAndDesc, 0xE200, 0x10DF, kNameGenericTorvik, ""},
        {"Torvik FCoE has no default", GetTorvikAdapterModelAndDesc, 0xE260, 0x10DF, kNameGenericTorvik,
         std::string(kTorvikTable.rows.back().familyText)},
    };
    for (const auto& c : cases) {
        auto r = Request(c.device, c.vendor, 0x10DF, 0x7777);  // a subsystem id no row lists
        ASSERT_EQ(c.fn(&r), 0) << c.name;
        EXPECT_EQ(std::string(r.model), c.model) << c.name;
        // An empty expectation means the text is not compared. It still has to equal the
        // description, which is checked for every case.
        if (!c.familyText.empty()) {
            EXPECT_EQ(std::string(r.familyText), c.familyText) << c.name;
        }
        EXPECT_STREQ(r.familyText, r.description) << c.name;
    }
}

// Unlike the other fallbacks tested here, this catch-all carries a model that differs from its
// base model, so an unlisted subsystem id does not lead to a bare generic name.
TEST(ModelTables, TorvikG6CatchAllIsAFullModel)
{
    auto r = Request(0xE300, 0x10DF, 0x10DF, 0x7777);
    ASSERT_EQ(GetTorvikG6AdapterModelAndDesc(&r), 0);
    const ModelRow& any = kTorvikG6Table.rows.back();
    EXPECT_STREQ(r.model, any.model);
    EXPECT_STREQ(r.baseModel, any.baseModel);
    EXPECT_STRNE(r.model, r.baseModel);
}

// For some keys the channel count picks between two rows, so the same four ids must give different
// models. The fallback is divided in the same way.
TEST(ModelTables, ZandorSplitByDualChannel)
{
    std::vector<const ModelRow*> split;
    for (const auto& row : kZandorTable.rows) {
        if (row.kind == RowKind::Keyed && row.dual >= 0)
            split.push_back(&row);
    }
    // Stops the test if the table no longer has split rows, because the loop below would then pass
    // without checking anything.
    ASSERT_EQ(split.size(), 4u);
    for (const ModelRow* row : split) {
        auto r = Request(row->deviceId, row->vendorId, row->subsystemVendorId, row->subsystemId,
                         row->dual == 1 ? 1 : 0);
        ASSERT_EQ(GetZandorAdapterModelAndDesc(&r), 0);
        EXPECT_STREQ(r.model, row->model);
        EXPECT_STREQ(r.baseModel, row->baseModel);
    }
    auto dual = Request(0xF100, 0x10DF, 0x10DF, 0x7777, 1);
    auto single = Request(0xF100, 0x10DF, 0x10DF, 0x7777, 0);
    // The request field is treated as a yes or no value: 5 has to select the same row as 1.
    auto anyNonzero = Request(0xF100, 0x10DF, 0x10DF, 0x7777, 5);
    ASSERT_EQ(GetZandorAdapterModelAndDesc(&dual), 0);
    ASSERT_EQ(GetZandorAdapterModelAndDesc(&single), 0);
    ASSERT_EQ(GetZandorAdapterModelAndDesc(&anyNonzero), 0);
    EXPECT_STREQ(dual.model, kNameGenericZandorDc);
    EXPECT_STREQ(single.model, kNameGenericZandor);
    EXPECT_STREQ(anyNonzero.model, kNameGenericZandorDc);
}

// Checks the combined lookup, which asks the family tables one after another. The order matters
// where a device fits two families.
TEST(ModelTables, ChainOrder)
{
    // 0xE300 is a Torvik device too, but the G6 table answers it first.
    const ModelRow& g6 = FirstKeyed(kTorvikG6Table, 0xE300);
    auto r = Request(0xE300, 0x10DF, 0x10DF, g6.subsystemId);
    ASSERT_EQ(GetAdapterModelAndDesc(&r), 0);
    EXPECT_STREQ(r.model, g6.model);
    auto viaTorvik = Request(0xE300, 0x10DF, 0x10DF, g6.subsystemId);
    ASSERT_EQ(GetTorvikAdapterModelAndDesc(&viaTorvik), 0);
    // The same ids asked of the Torvik table directly give another model, so putting Torvik ahead
    // of G6 in the chain would change the name shown for 0xE300.
    EXPECT_STRNE(viaTorvik.model, g6.model);

    // A device of each family reaches its own table through the chain.
    const ModelRow& q = FirstKeyed(kQuilletTable, 0x0714);
    auto rq = Request(q.deviceId, q.vendorId, q.subsystemVendorId, q.subsystemId);
    ASSERT_EQ(GetAdapterModelAndDesc(&rq), 0);
    EXPECT_STREQ(rq.model, q.model);
    const ModelRow& z = FirstKeyed(kZandorTable, 0xF111);
    auto rz = Request(z.deviceId, z.vendorId, z.subsystemVendorId, z.subsystemId);
    ASSERT_EQ(GetAdapterModelAndDesc(&rz), 0);
    EXPECT_STREQ(rz.model, z.model);

    // None of the tables takes 0xF800, so the chain as a whole must refuse it and keep the
    // caller's text, just as a single table does.
    auto old = Request(0xF800, 0x10DF, 0x10DF, 0xF800);
    std::strcpy(old.model, "untouched");
    EXPECT_EQ(GetAdapterModelAndDesc(&old), 1);
    EXPECT_STREQ(old.model, "untouched");
}

}  // namespace
