// Model lookups on the adapter list: names with and without VPD model names, the start-up VPD pass and
// the Torvik model pass.
#include "AdapterModelLookup.h"

#include "AdapterClass.h"
#include "AdapterFixture.h"
#include "ModelNames.h"
#include "ModelTableData.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

// Drives the model lookups through a global adapter list that each test fills first, then compares
// the names returned with rows taken from the real model tables or with the fixed generic and
// legacy names. Expected texts come from the table data, so a table change does not need new
// literals here. The Lookup tests query a prepared list of mixed entries, while the VpdPass tests
// script the fake I/O services, run a pass over the list and inspect the entries it changed. The
// list, the VPD name switch, the fake and the last VPD record are global, so they must be reset
// before each test.
const ModelRow& Keyed(const ModelTable& t, uint16_t device, size_t nth = 0)
{
    for (const auto& r : t.rows) {
        // The decrement comes last in the condition, so only rows that already match the kind and
        // device are counted. With nth = 3 the first three matches are skipped and the fourth is
        // returned.
        if (r.kind == RowKind::Keyed && r.deviceId == device && nth-- == 0)
            return r;
    }
    ADD_FAILURE() << "no keyed row for device " << device;
    // ADD_FAILURE does not stop the test, and a reference must still be returned, so the first row
    // stands in after the failure has been recorded.
    return t.rows.front();
}

PciIds IdsOf(const ModelRow& r)
{
    // The order follows PciIds, where the subsystem id comes before the subsystem vendor.
    return {r.deviceId, r.vendorId, r.subsystemId, r.subsystemVendorId};
}

// Takes the entry by value and returns the changed copy, so it can wrap FcPort directly inside an
// initializer list. The dual flag is written in both directions, which means false clears it.
AdapterListEntry WithJedec(AdapterListEntry e, uint16_t jedec, bool dual = false)
{
    e.jedecId = jedec;
    SetState(e, kStateDualChannel, dual);
    return e;
}

// Fills the buffer with a starting text before the call, so a test can tell a lookup that leaves
// the destination alone from one that writes an empty string.
std::string ModelOf(uint8_t index, const char* initial = "")
{
    std::array<char, 80> out{};
    std::snprintf(out.data(), out.size(), "%s", initial);
    getAdapterModel(index, out);
    return out.data();
}

// Starts from a zeroed record, so an empty result means that no base model was written.
std::string V2BaseOf(uint8_t index)
{
    AdapterModelAndDescRec r{};
    getAdapterModelV2(index, &r);
    return r.baseModel;
}

// Prepares fourteen entries whose positions the tests use as adapter indexes. SetAdapterList
// appends the converged functions to the driver ports, so indexes 0 to 9 are ports and 10 to 13
// are converged functions; inserting an entry shifts every later index used in the tests.
class Lookup : public AdapterListTest {
protected:
    void SetUp() override
    {
        AdapterListTest::SetUp();
        // Uses the fourth keyed row for this device and gives the entry a VPD name as well, so the
        // two sources cannot be confused: with the switch off the row's base model must appear
        // instead of VPD-NAME-7.
        AdapterListEntry vpdNamed = FcPort(IdsOf(Keyed(kTorvikTable, 0xE200, 3)));
        SetText(vpdNamed.modelName, "VPD-NAME-7");
        SetState(vpdNamed, kStateModelFromVpd, true);
        // A zero subsystem id makes the table refuse the request, so the name has to come from the
        // generic fallback.
        AdapterListEntry pellanNoSubsys = CnaFunction({0x0722, 0x10DF, 0, 0x10DF}, 0x24);
        // The vendor id is zero while the subsystem id is 0xE221, so this entry is expected to get
        // the generic blade name rather than a table row.
        AdapterListEntry torvikBladeNic = CnaFunction({0xE220, 0, 0xE221, 0x10DF}, 0x22);
        SetAdapterList(
            {
                FcPort(IdsOf(Keyed(kPellanTable, 0x0724)), 0x28),                             // 0
                FcPort(IdsOf(Keyed(kTorvikTable, 0xE200))),                                   // 1
                FcPort({0xE200, 0x10DF, 0, 0x10DF}),                                          // 2
                FcPort(IdsOf(Keyed(kTorvikG6Table, 0xE300))),                                 // 3
                WithJedec(FcPort({0xF100, 0x10DF, 0x7777, 0}), 0x1004, true),                 // 4
                WithJedec(FcPort({0xFC20, 0x10DF, 0xFE2E, 0x10DF}), 0x0577),                  // 5
                WithJedec(FcPort({0x1234}), 0x0012),                                          // 6
                FcPort({0xF800}),                                                             // 7
                vpdNamed,                                                                     // 8
                WithJedec(FcPort(IdsOf(Keyed(kZandorTable, 0xF111))), 0x1004),               // 9
            },
            {
                CnaFunction(IdsOf(Keyed(kQuilletTable, 0x0710)), 0x22),  // 10
                CnaFunction({0xE240}, 0x24),                             // 11
                pellanNoSubsys,                                          // 12
                torvikBladeNic,                                          // 13
            });
    }
};

// Checks both settings of the VPD name switch against one list. With the switch off, a converged
// entry falls back to its family's generic name, while a Fibre Channel entry with a table row
// falls back to that row's base model.
TEST_F(Lookup, NamesWithVpdNamesOnAndOff)
{
    struct Case {
        uint8_t index;
        std::string on;   // getAdapterModel with VPD model names in use
        std::string off;  // with "/c"
    };
    const ModelRow& pellan = Keyed(kPellanTable, 0x0724);
    const ModelRow& torvik = Keyed(kTorvikTable, 0xE200);
    const ModelRow& torvik3 = Keyed(kTorvikTable, 0xE200, 3);
    const ModelRow& g6 = Keyed(kTorvikG6Table, 0xE300);
    const ModelRow& zandor = Keyed(kZandorTable, 0xF111);
    const ModelRow& quillet = Keyed(kQuilletTable, 0x0710);
    // Index 6 is left out because its lookup writes nothing, which the next test covers. Where
    // both columns are equal, the name does not depend on the switch.
    const Case cases[] = {
        {0, pellan.model, kNameGenericPellan},
        {1, torvik.model, torvik.baseModel},
        {2, kNameGenericTorvik, kNameGenericTorvik},  // the table refuses a zero subsystem id
        {3, g6.model, g6.baseModel},
        {4, kNameGenericZandor, kNameGenericZandor},  // table refused: one-channel name even when dual
        {5, kNameLegacy0577SubFE2E, kNameLegacy0577SubFE2E},
        {7, kNameUnknown, kNameUnknown},
        {8, "VPD-NAME-7", torvik3.baseModel},
        {9, zandor.model, zandor.baseModel},
        {10, quillet.model, kNameGenericQuillet},
        {11, kNameUnknown, kNameUnknown},  // Torvik iSCSI: no branch covers it
        {12, kNameGenericPellan, kNameGenericPellan},
        {13, kNameGenericTorvikBlade, kNameGenericTorvikBlade},
    };
    // The switch is global and stays at 0 after the loop; the fixture's SetUp puts it back to 1
    // for the next test.
    for (int on : {1, 0}) {
        gUseVPD_ModelName = on;
        for (const auto& c : cases)
            EXPECT_EQ(ModelOf(c.index), on ? c.on : c.off) << "index " << int(c.index) << " switch " << on;
    }
}

// Entry 6 has JEDEC id 0x0012 with device 0x1234, a pair without a name. The caller's text
// survives, so callers must initialise the buffer before the lookup.
TEST_F(Lookup, UnlistedDeviceKeepsTheDestination)
{
    EXPECT_EQ(ModelOf(6, "kept"), "kept");
    EXPECT_EQ(ModelOf(6), "");
}

// Covers the record-filling lookup, whose answers differ from getAdapterModel in places: entry 4
// gets the two-channel generic name because it is dual, and entry 13 gets the plain Torvik name
// instead of the blade one. For entry 8 the VPD name is delivered as the base model.
TEST_F(Lookup, V2BaseModel)
{
    const ModelRow& torvik = Keyed(kTorvikTable, 0xE200);
    EXPECT_EQ(V2BaseOf(0), kNameGenericPellan);  // converged table: the family base model
    EXPECT_EQ(V2BaseOf(1), torvik.baseModel);
    EXPECT_EQ(V2BaseOf(2), kNameGenericTorvik);
    EXPECT_EQ(V2BaseOf(4), kNameGenericZandorDc) << "the two-channel generic name when dual";
    EXPECT_EQ(V2BaseOf(5), kNameLegacy0577SubFE2E);
    EXPECT_EQ(V2BaseOf(8), "VPD-NAME-7");
    EXPECT_EQ(V2BaseOf(12), kNameGenericPellan);
    EXPECT_EQ(V2BaseOf(13), kNameGenericTorvik) << "the Torvik generic name, not the blade one";

    AdapterModelAndDescRec r{};
    getAdapterModelV2(1, &r);
    // The record still holds the request after the call, so the ids and the field sizes used for
    // the table lookup can be checked along with the texts.
    EXPECT_EQ(r.deviceId, 0xE200u);
    EXPECT_EQ(r.modelSize, 256u);
    EXPECT_STREQ(r.model, torvik.model);
    EXPECT_STREQ(r.description, torvik.description);
    // The same record is reused without clearing, so the call has to overwrite what entry 1 left.
    // Entry 4 was built with the dual flag, which arrives as 1.
    getAdapterModelV2(4, &r);
    EXPECT_EQ(r.dualChannel, 1u);
    getAdapterModelV2(1, nullptr);  // does nothing
}

// Entry 10 was built by CnaFunction, which fills only the cna id fields and leaves the pci ones
// zero. Finding the Quillet ids in the record shows that the request takes them from the converged
// set when the PCI set is empty.
TEST_F(Lookup, RequestJoinsBothIdSets)
{
    AdapterModelAndDescRec r{};
    getAdapterModelV2(10, &r);
    const ModelRow& quillet = Keyed(kQuilletTable, 0x0710);
    EXPECT_EQ(r.deviceId, quillet.deviceId);
    EXPECT_EQ(r.subsystemId, quillet.subsystemId);
    EXPECT_STREQ(r.model, quillet.model);
}

// Runs the names that are picked by JEDEC id, device id and, for some, subsystem ids or channel
// count. Each case rebuilds the list with two entries, so nothing carries over from the case
// before.
TEST_F(Lookup, LegacyFixedNames)
{
    struct Case {
        const char* name;
        uint16_t jedec;
        PciIds ids;
        bool dual;
        bool twoPorts;  // a second port in the same slot with another function number
        std::string want;
    };
    // Some neighbouring cases separate the two signs of a dual adapter. For 0012 with F0A5 the
    // second port in the slot decides and the state flag alone gives the single name; for 0364
    // with FC10 it is the reverse, as the flag gives the dual name and a second port does not.
    const Case cases[] = {
        {"0012 F0A1", 0x0012, {0xF0A1}, false, false, kNameLegacy0012F0A1},
        {"0012 F0A5 dc", 0x0012, {0xF0A5}, false, true, kNameLegacy0012F0A5Dc},
        {"0012 F0A5", 0x0012, {0xF0A5}, true, false, kNameLegacy0012F0A5},
        {"0012 FC05 dc", 0x0012, {0xFC05}, false, true, kNameLegacy0012FC05Dc},
        {"0020", 0x0020, {0x1111}, false, false, kNameLegacy0020},
        {"0021 F085", 0x0021, {0xF085}, false, false, kNameLegacy0021F085},
        {"0021 other", 0x0021, {0xF800}, false, false, kNameLegacy0021},
        {"0028 F095", 0x0028, {0xF095}, false, false, kNameLegacy0028F095},
        {"0038 F098", 0x0038, {0xF098}, false, false, kNameLegacy0038F098},
        {"0364 FC10 dual", 0x0364, {0xFC10}, true, false, kNameLegacy0364FC10Dc},
        {"0364 FC10", 0x0364, {0xFC10}, false, true, kNameLegacy0364FC10},
        {"0364 blade", 0x0364, {0xFD00, 0x10DF, 0xFD22, 0x10DF}, true, false, kNameLegacy0364Blade},
        {"0364 other dual", 0x0364, {0xFD00}, true, false, kNameLegacy0364Dc},
        {"0510 F0F5 dual", 0x0510, {0xF0F5}, true, false, kNameLegacy0510F0F5Dc},
        {"0577 FE05", 0x0577, {0xFE05}, false, false, kNameLegacy0577FE05},
        {"0577 FE14/FE14", 0x0577, {0xFE14, 0x10DF, 0xFE14}, false, false, kNameLegacy0577FE14},
        {"0577 FC20/FC23", 0x0577, {0xFC20, 0x10DF, 0xFC23}, true, false, kNameLegacy0577FC20Sub},
        {"0577 FC20 other dual", 0x0577, {0xFC20, 0x10DF, 0xFC24}, true, false, kNameLegacy0577FC20Dc},
        {"0577 FE27", 0x0577, {0xFE00, 0x10DF, 0xFE27}, false, false, kNameLegacy0577SubFE27},
        {"0577 blade", 0x0577, {0xFE00, 0x10DF, 0x1708, 0x103C}, false, false, kNameLegacy0577Blade},
        {"0577 other", 0x0577, {0xFE00}, false, false, kNameLegacy0577},
        {"1ACC", 0x1ACC, {0x1AE5}, false, false, kNameLegacy1ACC},
        {"4838", 0x4838, {0xFB00}, false, false, kNameLegacy4838},
        {"0", 0x0000, {0xF100}, false, false, kNameUnknown},
    };
    for (const auto& c : cases) {
        AdapterListEntry e = WithJedec(FcPort(c.ids), c.jedec, c.dual);
        AdapterListEntry other = e;
        other.pciFunctionNumber = 1;
        // The first entry sits on bus 0. Giving the copy bus 0 puts both functions in one slot,
        // while bus 9 makes it an unrelated adapter that must not count as a second port.
        other.pciBusNumber = c.twoPorts ? 0 : 9;
        SetAdapterList({e, other});
        EXPECT_EQ(ModelOf(0), c.want) << c.name;
        // For these adapters the record-filling lookup must agree with the plain one, dual names
        // included.
        EXPECT_EQ(V2BaseOf(0), c.want) << c.name;
    }
}

// The name depends on the memory size that the I/O service reports, not on the entry alone. A size
// of 0x7FFFC gives the two-channel name, and a failing size read gives the plain one.
TEST_F(Lookup, HaldenNameFollowsTheFamilyProbe)
{
    SetAdapterList({WithJedec(FcPort({0xF980}), 0x0038)});
    Fake().adapters[0].rbus = 0x7FFFC;
    EXPECT_EQ(ModelOf(0), kNameLegacy0038Dc);
    // Only the scripted status changes between the two lookups, so the second result also shows
    // that the probe is repeated for each call and not remembered.
    Fake().adapters[0].sramStatus = 4;
    EXPECT_EQ(ModelOf(0), kNameLegacy0038);
}

TEST_F(Lookup, DestinationIsNeverOverrun)
{
    // The model field of an entry is 80 bytes; a smaller destination is cut, not overrun.
    const ModelRow& pellan = Keyed(kPellanTable, 0x0724);
    // The '#' filling leaves no zero byte behind, so a missing terminator would show up in the
    // comparison. Six bytes hold five characters and the terminator.
    std::array<char, 6> small;
    small.fill('#');
    getAdapterModel(0, small);
    EXPECT_EQ(std::string(small.data()), std::string(pellan.model).substr(0, 5));
    // Nine bytes are enough for a generic name of up to eight characters. This lookup answers with
    // the generic name even though entry 0 has a full model in its table.
    std::array<char, 9> cna{};
    getAdapterModel4(0, cna);
    EXPECT_STREQ(cna.data(), kNameGenericPellan);
}

// Checks the short family names of converged adapters. The subsystem id can matter as well as the
// device: 0xE260 with 0xE263 is named as a blade, with 0xE262 it is not.
TEST_F(Lookup, GenericConvergedNames)
{
    struct Case {
        AdapterListEntry e;
        // Entries built with FcPort carry their ids in the pci fields and those built with
        // CnaFunction in the cna fields, so the lookup has to cope with both. Device 0xE240 with
        // flags 0x24 gets the general converged name here, although getAdapterModel answers
        // Unknown for the same entry.
        const char* want;
    } const cases[] = {
        {FcPort({0x0704}, 0x28), kNameGenericOrsolo},
        {CnaFunction({0x0211}, 0x22), kNameGenericOrsolo},
        {CnaFunction({0x071B}, 0x24), kNameGenericQuillet},
        {FcPort({0xE260, 0x10DF, 0xE263, 0x10DF}, 0x28), kNameGenericTorvikBlade},
        {FcPort({0xE260, 0x10DF, 0xE262, 0x10DF}, 0x28), kNameGenericTorvik},
        {CnaFunction({0xE228, 0x10DF, 0x04BA, 0x1014}, 0x22), kNameGenericTorvikBlade},
        {CnaFunction({0x0728}, 0x22), kNameGenericPellan},
        {CnaFunction({0xE240}, 0x24), kNameGenericCna},
    };
    for (const auto& c : cases) {
        // The entry goes into the converged part, so the driver port count is 0 and the total is
        // 1. Index 0 is then a converged function even when FcPort built it.
        SetAdapterList({}, {c.e});
        std::array<char, 9> out{};
        getCNAModelString4(0, out);
        EXPECT_STREQ(out.data(), c.want);
    }
}

// Starts from the empty list of the base fixture, because the passes write into the entries and
// each test needs its own set.
class VpdPass : public AdapterListTest {};

// Runs the start-up pass over four adapters that differ in what their VPD offers, then checks the
// calls made and the fields stored for each.
TEST_F(VpdPass, FillsModelSerialAndPortFields)
{
    AdapterListEntry sli4 = FcPort({0xE200, 0x10DF, 0x7777, 0x10DF});
    // This flag makes the pass use ReadRev4 for the entry. One entry has it and three do not,
    // hence the counts 1 and 3 below.
    sli4.sli4 = 1;
    SetAdapterList({
        sli4,                                   // 0: SLI-4, VPD with a model name
        FcPort({0xF100, 0x10DF, 0x7777}),       // 1: VPD with SN but no V2
        FcPort({0x0704, 0x10DF, 0x7777}, 0x28), // 2: Orsolo FCoE with a VPD model name
        FcPort({0xFE00}),                       // 3: VPD cannot be read
    });
    auto& f = Fake().adapters;
    // The expected JEDEC id is the revision value shifted right by twelve bits: 0x00364010 gives
    // 0x0364 and 0x01ACC010 gives 0x1ACC.
    f[0] = {.biuRev = 0x00364010, .sn = "ab12cd", .v2 = "VP-MODEL-1", .v4 = "12 extra words"};
    f[1] = {.biuRev = 0x01004010, .sn = "ZZ99", .v4 = "5"};
    f[2] = {.biuRev = 0x01ACC010, .sn = "s2", .v2 = "ORS-VPD", .v4 = "x1 y"};
    f[3] = {.biuRev = 0x00577010, .vpdStatus = 15};
    // A preset value is needed to tell "left alone" from "set to zero", since the V4 text "x1 y"
    // does not start with a number.
    gAdapters[2].vpdPortNumber = 33;

    // The fake prints a message for a failing read; capturing it keeps the test log quiet and lets
    // the text be checked.
    testing::internal::CaptureStdout();
    // The result is 0 although the last adapter's VPD cannot be read, so callers cannot detect
    // such a failure from the return value.
    EXPECT_EQ(getAdapterVPD(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The message counts adapters from one, so index 3 appears as #4.
    EXPECT_NE(out.find("Attempt to read VPD information fails. Adapter #4 - RM_STATUS = 15"), std::string::npos);

    EXPECT_EQ(Fake().readRev4Calls, 1);
    EXPECT_EQ(Fake().readRevCalls, 3);
    EXPECT_EQ(gAdapters[0].jedecId, 0x0364);
    EXPECT_EQ(gAdapters[1].jedecId, 0x1004);
    EXPECT_EQ(gAdapters[2].jedecId, 0x1ACC);
    EXPECT_EQ(Fake().dumpCalls, 3) << "the OEM check runs for JEDEC 0x1004, 0x0577 and 0x0364 only";

    EXPECT_STREQ(gAdapters[0].modelName, "VP-MODEL-1");
    EXPECT_TRUE(HasState(gAdapters[0], kStateModelFromVpd));
    EXPECT_TRUE(HasState(gAdapters[0], kStateVpdModelPresent));
    EXPECT_STREQ(gAdapters[0].vpdSerialNumber, "AB12CD");
    // From "12 extra words" the leading number is taken as the port number, and the first word
    // alone is kept as the port text.
    EXPECT_EQ(gAdapters[0].vpdPortNumber, 12);
    EXPECT_STREQ(gAdapters[0].vpdPortText, "12");

    EXPECT_STREQ(gAdapters[1].vpdSerialNumber, "N/A") << "a serial number without a model name is not taken";
    EXPECT_EQ(gAdapters[1].vpdPortNumber, 0);
    EXPECT_STREQ(gAdapters[1].vpdPortText, "");
    EXPECT_FALSE(HasState(gAdapters[1], kStateVpdModelPresent));
    EXPECT_STREQ(gAdapters[1].modelName, kNameGenericZandor);

    EXPECT_STREQ(gAdapters[2].modelName, "ORS-VPD");
    EXPECT_FALSE(HasState(gAdapters[2], kStateModelFromVpd)) << "Orsolo FCoE keeps showing the table's model";
    EXPECT_EQ(gAdapters[2].vpdPortNumber, 33) << "V4 not starting with a number leaves the value";
    EXPECT_STREQ(gAdapters[2].vpdPortText, "x1");
    EXPECT_EQ(ModelOf(2), kNameGenericOrsolo) << "the listing shows the table's answer";

    EXPECT_STREQ(gAdapters[3].vpdSerialNumber, "N/A");
    // Without VPD the name comes from the JEDEC id that the revision read supplied, here 0x0577.
    EXPECT_STREQ(gAdapters[3].modelName, kNameLegacy0577);
}

// The switch affects only where the model name comes from. The serial number, the port number and
// the flag recording that a VPD name exists are still filled in, and a negative port number such
// as -3 is accepted.
TEST_F(VpdPass, SwitchOffKeepsTableNames)
{
    gUseVPD_ModelName = 0;
    SetAdapterList({FcPort({0xE200, 0x10DF, 0x7777, 0x10DF})});
    Fake().adapters[0] = {.sn = "q1", .v2 = "VP-MODEL-1", .v4 = "-3"};
    getAdapterVPD();
    EXPECT_STREQ(gAdapters[0].modelName, kNameGenericTorvik);
    EXPECT_FALSE(HasState(gAdapters[0], kStateModelFromVpd));
    EXPECT_TRUE(HasState(gAdapters[0], kStateVpdModelPresent));
    EXPECT_STREQ(gAdapters[0].vpdSerialNumber, "Q1");
    EXPECT_EQ(gAdapters[0].vpdPortNumber, -3);
}

TEST_F(VpdPass, LongVpdTextsAreCut)
{
    SetAdapterList({FcPort({0xE200, 0x10DF, 0x7777, 0x10DF})});
    Fake().adapters[0] = {.sn = std::string(40, 's'), .v2 = std::string(100, 'M'), .v4 = std::string(19, '9')};
    getAdapterVPD();
    // Each text is cut to its field less the terminator: 79 characters for the model name and 31
    // for the serial number, which is also turned to upper case.
    EXPECT_EQ(std::string(gAdapters[0].modelName), std::string(79, 'M'));
    EXPECT_EQ(std::string(gAdapters[0].vpdSerialNumber), std::string(31, 'S'));
    EXPECT_EQ(gAdapters[0].vpdPortNumber, 0) << "a number beyond 32 bits is not taken";
    EXPECT_EQ(std::string(gAdapters[0].vpdPortText), std::string(19, '9'));
}

// Checks how the pass decides on dual channel: two Torvik ports count as one adapter when they
// share a slot and a serial number. The serials "sn1" and "SN1" match, so letter case is ignored.
TEST_F(VpdPass, TorvikModelPass)
{
    auto port = [](uint8_t fn, const char* serial) {
        AdapterListEntry e = FcPort({0xE200, 0x10DF, 0x7777, 0x10DF});
        e.pciBusNumber = 4;
        e.pciFunctionNumber = fn;
        SetText(e.vpdSerialNumber, serial);
        return e;
    };
    // This port starts with the dual flag set but sits alone on bus 5, so the pass has to clear a
    // stale flag as well as set new ones.
    AdapterListEntry lone = port(0, "OTHER");
    lone.pciBusNumber = 5;
    SetState(lone, kStateDualChannel, true);
    AdapterListEntry notTorvik = FcPort({0xF100});
    SetState(notTorvik, kStateDualChannel, true);
    SetAdapterList({port(0, "sn1"), port(1, "SN1"), lone, notTorvik});

    // A VPD model name in the last record read, with VPD names in use: nothing changes.
    std::snprintf(vpd.V2, sizeof vpd.V2, "%s", "LASTPORT");
    EXPECT_EQ(getTorvikModelName(), 0);
    EXPECT_FALSE(HasState(gAdapters[0], kStateDualChannel));
    EXPECT_STREQ(gAdapters[0].modelName, "");

    // The pass looks at the global record left by the last VPD read, so emptying its model name is
    // what lets the second call do its work.
    vpd.V2[0] = '\0';
    EXPECT_EQ(getTorvikModelName(), 0);
    EXPECT_TRUE(HasState(gAdapters[0], kStateDualChannel));
    EXPECT_TRUE(HasState(gAdapters[1], kStateDualChannel));
    EXPECT_FALSE(HasState(gAdapters[2], kStateDualChannel)) << "cleared when no port shares its slot and serial";
    EXPECT_TRUE(HasState(gAdapters[3], kStateDualChannel)) << "only Torvik ports are touched";
    EXPECT_STREQ(gAdapters[0].modelName, kNameGenericTorvik);
    EXPECT_STREQ(gAdapters[3].modelName, "");

    // A port that took its VPD model name keeps it.
    SetText(gAdapters[1].modelName, "FROM-VPD");
    SetState(gAdapters[1], kStateModelFromVpd, true);
    // The record's model name is still empty here, so the pass does run and skips only the name of
    // the entry that is marked as named from VPD.
    getTorvikModelName();
    EXPECT_STREQ(gAdapters[1].modelName, "FROM-VPD");
}

// Checks the description text, which is read from VPD for each call, and the model string, which
// comes from the stored entry.
TEST_F(VpdPass, ModelDescriptionAndString)
{
    SetAdapterList({FcPort({0xF100})}, {CnaFunction({0x0710}, 0x22), CnaFunction({0x0700}, 0x22)});
    for (uint32_t i = 0; i < 3; ++i)
        Fake().adapters[i].v1 = "Adapter text " + std::to_string(i);
    SetText(gAdapters[1].modelName, "M1");
    std::array<char, 256> out;
    for (uint8_t i = 0; i < 3; ++i) {
        out.fill('#');
        getAdapterModelDesc(i, out);
        // Index 2 has a scripted text too, yet its description must be empty: device 0x0700 gets
        // none, while 0x0710 does. The '#' filling proves that the empty string was really
        // written.
        EXPECT_EQ(std::string(out.data()), i == 2 ? "" : "Adapter text " + std::to_string(i)) << int(i);
    }
    // After a failed read the description must be emptied, not left with the text of an earlier
    // call.
    Fake().adapters[0].vpdStatus = 15;
    testing::internal::CaptureStdout();
    getAdapterModelDesc(0, out);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(out.data(), "");
    GetAdapterString(1, out);
    EXPECT_STREQ(out.data(), "M1");
}

}  // namespace
