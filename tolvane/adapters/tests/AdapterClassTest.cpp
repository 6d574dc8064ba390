// Record tests, slot sharing, JEDEC ids and family codes of adapter-list entries.
#include "AdapterClass.h"

#include "AdapterFixture.h"

#include <gtest/gtest.h>

namespace {

// Checks how adapter-list entries are classified, found, paired with other channels and given
// JEDEC ids and family codes. Each test builds its list with SetAdapterList, which puts driver
// ports first and converged functions behind them, so the index of an entry depends on its kind.
// The JEDEC and SRAM tests also set register values and statuses in Fake().adapters and count the
// calls that reach the fake. Expected values are written out as literals, so a changed rule in the
// tested code shows up as a named failing case.
class AdapterClass : public AdapterListTest {};

// One row of the record table: fn is called with the index the entry gets in the list and must
// return expected. The name goes into the failure message, as all rows share one assertion.
struct RecordCase {
    const char* name;
    int (*fn)(uint32_t);
    AdapterListEntry entry;
    bool fcPort;  // listed as a Fibre Channel driver port, else as a converged function
    int expected;
};

TEST_F(AdapterClass, RecordTestsTable)
{
    // Works on a copy, so that the same 0xE200 port can be tested with the flag (1) and without it
    // (0).
    auto sli4 = [](AdapterListEntry e) {
        e.sli4 = 1;
        return e;
    };
    // Most tests have a matching row and a near miss. For FCoE, flags 0x08 alone give 0, while
    // 0x28, which adds the converged bit 0x20, gives 1. Some rows keep the ids and change only the
    // place in the list: 0x0704 with 0x28 is accepted as a driver port and refused as a converged
    // function.
    const RecordCase cases[] = {
        {"Fenrow", isFenrow, FcPort({0xE131}), true, 1},
        {"Fenrow other", isFenrow, FcPort({0xE100}), true, 0},
        {"TorvikFC E200", isTorvikFC, FcPort({0xE200}), true, 1},
        {"TorvikFC G6", isTorvikFC, FcPort({0xE300}), true, 1},
        {"TorvikFC FCoE", isTorvikFC, FcPort({0xE260}), true, 0},
        {"TorvikFCoE", isTorvikFCoE, FcPort({0xE268}), true, 1},
        {"TorvikFCoE by cna id only", isTorvikFCoE, CnaFunction({0xE260}, 0x28), false, 0},
        {"TorvikCNA NIC cna id", isTorvikCNA, CnaFunction({0xE220}, 0x22), false, 1},
        {"TorvikCNA FCoE port", isTorvikCNA, FcPort({0xE260}, 0x28), true, 1},
        {"TorvikCNA iSCSI", isTorvikCNA, CnaFunction({0xE240}, 0x24), false, 0},
        {"Torvik NIC cna id", isTorvik, CnaFunction({0xE220}, 0x22), false, 1},
        {"Torvik FC", isTorvik, FcPort({0xE208}), true, 1},
        {"Torvik iSCSI", isTorvik, CnaFunction({0xE248}, 0x24), false, 0},
        {"TorvikG6", isTorvikG6, FcPort({0xE300}), true, 1},
        {"TorvikG6 E200", isTorvikG6, FcPort({0xE200}), true, 0},
        {"PellanFCoE", isPellanFCoE, FcPort({0x072C}, 0x28), true, 1},
        {"PellanFCoE NIC", isPellanFCoE, FcPort({0x0720}), true, 0},
        {"Strandcore iSCSI", isHBATypeStrandcore, CnaFunction({0x0712}, 0x24), false, 1},
        {"Strandcore iSCSI is iSCSI", isHBATypeStrandcoreiSCSI, CnaFunction({0x0712}, 0x24), false, 1},
        {"Strandcore iSCSI not FCoE", isHBATypeStrandcoreFCoE, CnaFunction({0x0712}, 0x24), false, 0},
        {"Strandcore iSCSI not NIC", isHBATypeStrandcoreNIC, CnaFunction({0x0712}, 0x24), false, 0},
        {"FCoE bit without 0x20", isHBATypeStrandcoreFCoE, FcPort({0x0714}, 0x08), true, 0},
        {"FCoE port", isHBATypeStrandcoreFCoE, FcPort({0x0714}, 0x28), true, 1},
        {"NIC function", isHBATypeStrandcoreNIC, CnaFunction({0x0710}, 0x22), false, 1},
        {"plain FC not converged", isHBATypeStrandcore, FcPort({0xF100}), true, 0},
        {"QBFCoE port", isQBFCoEDevId, FcPort({0x0704}, 0x28), true, 1},
        {"QBFCoE converged index", isQBFCoEDevId, FcPort({0x0704}, 0x28), false, 0},
        {"QBiSCSI cna id", isQBiSCSIDevId, CnaFunction({0x0722}, 0x24), false, 1},
        {"QBiSCSI PCI id ignored", isQBiSCSIDevId, FcPort({0x0722}), true, 0},
        {"QBNIC cna id", isQBNICDevId, CnaFunction({0x0700}, 0x22), false, 1},
        {"QB any", isQBDevId, CnaFunction({0x0718}, 0x22), false, 1},
        {"QB none", isQBDevId, FcPort({0xF100}), true, 0},
        {"SLI4", isSLI4, sli4(FcPort({0xE200})), true, 1},
        {"not SLI4", isSLI4, FcPort({0xE200}), true, 0},
        {"legacy FC", isLegacyFC, FcPort({0xF100}), true, 1},
        {"legacy not Torvik FC", isLegacyFC, FcPort({0xE200}), true, 0},
        {"legacy not FCoE", isLegacyFC, FcPort({0x0714}, 0x28), true, 0},
        {"legacy not NIC", isLegacyFC, CnaFunction({0x0710}, 0x22), false, 0},
        {"blade Zandor", isVantryBlade, FcPort({0xF100, 0x10DF, 0xF12A, 0x10DF}), true, 1},
        {"blade Doskin", isVantryBlade, FcPort({0xF100, 0x10DF, 0x338F, 0x103C}), true, 1},
        {"blade Bront", isVantryBlade, FcPort({0xFA00, 0x10DF, 0x1702, 0x103C}), true, 1},
        {"blade Mirel", isVantryBlade, FcPort({0xFD00, 0x10DF, 0xFD22, 0x10DF}), true, 1},
        {"blade Caskel", isVantryBlade, FcPort({0xFE00, 0x10DF, 0x1708, 0x103C}), true, 1},
        {"blade but converged", isVantryBlade, FcPort({0xFA00, 0x10DF, 0x1702, 0x103C}, 0x28), true, 0},
        {"blade but Torvik FC", isVantryBlade, FcPort({0xE200, 0x10DF, 0x1702, 0x103C}), true, 0},
        {"not a blade", isVantryBlade, FcPort({0xF100, 0x10DF, 0xF121, 0x10DF}), true, 0},
    };
    for (const auto& c : cases) {
        // A converged entry is listed behind a plain 0xF100 port, which moves it to index 1, past
        // the driver ports.
        if (c.fcPort)
            SetAdapterList({c.entry});
        else
            SetAdapterList({FcPort({0xF100})}, {c.entry});
        const uint32_t index = c.fcPort ? 0 : 1;
        EXPECT_EQ(c.fn(index), c.expected) << c.name;
        // Past the end of the list every test answers 0.
        EXPECT_EQ(c.fn(gTotalHBAs), 0) << c.name;
        // 255 is the largest index that fits in 8 bits, far beyond these lists of one or two
        // entries.
        EXPECT_EQ(c.fn(255), 0) << c.name;
    }
}

TEST_F(AdapterClass, IndexPastAShortListIsRefused)
{
    SetAdapterList({FcPort({0xE300})});
    // Index 2 is now below both counts but outside the one-entry list, so a test that trusts the
    // counts alone would read past the end.
    gTotalHBAs = 3;  // counts ahead of the list must not reach past it
    gAdapterCount = 3;
    // The entry that does exist must still be recognised; the size check may not refuse
    // everything.
    EXPECT_EQ(isTorvikG6(0), 1);
    EXPECT_EQ(isTorvikG6(2), 0);
    EXPECT_EQ(AdapterExists(2), 0);
    EXPECT_EQ(AdapterExists4(2), 0);
}

TEST_F(AdapterClass, ExistenceRanges)
{
    // One driver port and one converged function: index 0 is the port, index 1 the function, and 2
    // is past the end.
    SetAdapterList({FcPort({0xF100})}, {CnaFunction({0x0710}, 0x22)});
    EXPECT_EQ(AdapterExists(0), 1);
    // gAdapterCount is 1 here, the index of the converged function. AdapterExists covers driver
    // ports and refuses it, while AdapterExists4 accepts it.
    EXPECT_EQ(AdapterExists(static_cast<uint8_t>(gAdapterCount)), 0);
    EXPECT_EQ(AdapterExists4(static_cast<uint8_t>(gAdapterCount)), 1);
    EXPECT_EQ(AdapterExists4(2), 0);
    EXPECT_EQ(AdapterExists4V2(1), 1);
    // Cut to 8 bits, 257 would become 1, which is a valid index in this list, so a wrap would
    // wrongly answer 1.
    EXPECT_EQ(AdapterExists4V2(257), 0);  // no 8-bit wrap
}

// Makes a 0xF100 driver port at a given PCI position. The tests that compare slots vary just these
// values, so a result can be traced to position or serial number.
AdapterListEntry At(uint32_t bus, uint32_t dev, uint8_t fn, const char* serial = "")
{
    AdapterListEntry e = FcPort({0xF100});
    e.pciBusNumber = bus;
    e.pciDeviceNumber = dev;
    e.pciFunctionNumber = fn;
    SetText(e.vpdSerialNumber, serial);
    return e;
}

TEST_F(AdapterClass, DualChannel)
{
    // Ports 1 and 2 share bus 3 and device 0 and differ in function number, so each is the other's
    // partner. Port 0 is alone on bus 2.
    SetAdapterList({At(2, 0, 0), At(3, 0, 0), At(3, 0, 1)});
    // 77 is no index of this list, so a value left untouched can be told from one that was
    // written.
    gOtherChannel = 77;
    EXPECT_EQ(IsItDC(1), 1);
    EXPECT_EQ(gOtherChannel, 2);
    EXPECT_EQ(IsItDC(2), 1);
    EXPECT_EQ(gOtherChannel, 1);
    // Set again because the call for port 2 left 1 here, which would hide a write by the next
    // call.
    gOtherChannel = 77;
    EXPECT_EQ(IsItDC(0), 0);
    EXPECT_EQ(gOtherChannel, 77) << "left unchanged without a partner";

    SetAdapterList({At(3, 0, 0), At(3, 0, 0)});
    EXPECT_EQ(IsItDC(0), 0) << "equal function numbers are not two channels";
}

TEST_F(AdapterClass, DualChannelLooksOnlyAtDriverPorts)
{
    AdapterListEntry cna = At(3, 0, 1);
    // Bus, device and function number would make this entry a partner of port 0; its place among
    // the converged functions is what rules it out.
    cna.functionFlags = 0x22;
    SetAdapterList({At(3, 0, 0)}, {cna});
    EXPECT_EQ(IsItDC(0), 0);
}

TEST_F(AdapterClass, QuadChannelCountsExactlyFour)
{
    // The counts lie on both sides of four, so a test for "at least four" fails at 5 and one for
    // "more than one" fails at 3.
    for (int n : {1, 3, 4, 5}) {
        std::vector<AdapterListEntry> ports;
        for (int k = 0; k < n; ++k)
            ports.push_back(At(4, 1, static_cast<uint8_t>(k)));
        // Same device number on another bus. If the bus were ignored, three ports would count as
        // four and four as five, so both cases would fail.
        ports.push_back(At(5, 1, 0));
        SetAdapterList(ports);
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(IsItQC(static_cast<uint32_t>(k)), n == 4 ? 1 : 0) << n << " ports";
        EXPECT_EQ(IsItQC(static_cast<uint32_t>(n)), 0);
    }
}

TEST_F(AdapterClass, MultiChannelFC)
{
    // Ports 0 and 1 match in bus, device and serial number. Port 2 differs from them in device
    // number alone, and port 3 has bus 7 to itself.
    SetAdapterList({At(6, 0, 0, "ab12"), At(6, 0, 0, "AB12"), At(6, 1, 0, "AB12"), At(7, 0, 1, "zz")});
    EXPECT_EQ(IsItMcFC(0), 1) << "same slot, serial equal ignoring case, function not compared";
    EXPECT_EQ(IsItMcFC(2), 0) << "other device number";
    EXPECT_EQ(IsItMcFC(3), 0);
    // Here the slot is the same and one character of the serial number differs, which shows that
    // the slot alone is not enough.
    SetAdapterList({At(6, 0, 0, "AB12"), At(6, 0, 1, "AB13")});
    EXPECT_EQ(IsItMcFC(0), 0) << "different serials";
}

TEST_F(AdapterClass, MultiChannelCNA)
{
    // Sets the cna position and serial number, which are fields apart from the pci and vpd ones
    // that the driver-port tests fill.
    auto fn = [](uint32_t bus, uint32_t dev, const char* serial) {
        AdapterListEntry e = CnaFunction({0x0710}, 0x22);
        e.cnaBusNumber = bus;
        e.cnaDeviceNumber = dev;
        SetText(e.cnaSerialNumber, serial);
        return e;
    };
    AdapterListEntry port = FcPort({0x0714}, 0x28);
    SetText(port.cnaSerialNumber, "SER1");
    // The functions get indices 1 to 3 behind the port. The first two share bus 9, device 0 and a
    // serial number that differs only in case; the third has device 1.
    SetAdapterList({port}, {fn(9, 0, "ser1"), fn(9, 0, "SER1"), fn(9, 1, "SER1")});
    EXPECT_EQ(IsItMcCNA(1), 1);
    EXPECT_EQ(IsItMcCNA(2), 1);
    EXPECT_EQ(IsItMcCNA(3), 0);
    EXPECT_EQ(IsItMcCNA(0), 0) << "driver ports are not among the converged functions compared";
    // A bus number that could not be read (left 0) matches none, not even another one not read.
    AdapterListEntry a = fn(0, 0, "SER2");
    AdapterListEntry b = fn(0, 0, "SER2");
    // Clearing the bit marks the bus as not read although its field holds 0, the same number as in
    // the other entries.
    a.cnaValuesRead &= ~kCnaBusRead;
    b.cnaValuesRead &= ~kCnaBusRead;
    // The third function's bit is not cleared here. Its bus 0 equals the field of the two unread
    // ones, yet no pair may come of it in either direction.
    SetAdapterList({port}, {a, b, fn(0, 0, "SER2")});
    EXPECT_EQ(IsItMcCNA(1), 0);
    EXPECT_EQ(IsItMcCNA(2), 0);
    EXPECT_EQ(IsItMcCNA(3), 0);
}

TEST_F(AdapterClass, JedecIdSli4)
{
    AdapterListEntry e = FcPort({0xE200});
    e.sli4 = 1;
    SetAdapterList({e, FcPort({0xE200})});
    // The id is what remains above the low 12 bits: 0x01004123 shifted right by 12 gives 0x1004.
    Fake().adapters[0].biuRev = 0x01004123;
    EXPECT_EQ(GetJedecId4(0), 0x1004);
    Fake().adapters[0].biuRev = 0x0000000F;  // nothing above bit 3
    EXPECT_EQ(GetJedecId4(0), 0);
    EXPECT_EQ(GetJedecId4(1), 0) << "not SLI-4";
    // Three calls were made, but the one for entry 1, which is not SLI-4, must return before it
    // reaches the register read.
    EXPECT_EQ(Fake().readRev4Calls, 2);

    Fake().adapters[0].readRevStatus = 0x11;
    // Capturing starts just before the failing call, so the comparison covers its messages alone,
    // including the status padded to eight hex digits.
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetJedecId4(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed IssueMbox4\nReadRev4 ERROR status 00000011\n");
}

TEST_F(AdapterClass, JedecIdSli3)
{
    SetAdapterList({FcPort({0xF100}), FcPort({0xF700})});
    // Assigning a whole record also puts the fields not named here, such as the read status, back
    // to their defaults.
    Fake().adapters[0] = {.biuRev = 0x00577010, .smRev = 0x00364000};
    EXPECT_EQ(GetJedecId_new(0), 0x0577);
    // 0x00000008 shifted right by 12 is 0, so the id has to come from smRev: 0x00364000 gives
    // 0x0364.
    Fake().adapters[0].biuRev = 0x00000008;
    EXPECT_EQ(GetJedecId_new(0), 0x0364) << "biu_rev without an id: sm_rev";
    // biuRev holds a usable 0x0577 here, so the expected 0x0020 can come from smRev alone.
    Fake().adapters[1] = {.biuRev = 0x00577010, .smRev = 0x00020000};
    EXPECT_EQ(GetJedecId_new(1), 0x0020) << "device 0xF700 always takes sm_rev";

    Fake().adapters[0].readRevStatus = 0xFFF7;
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetJedecId_new(0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ReadRev ERROR status 0000FFF7\n");
    // Index 5 lies past the two-entry list and must give 0 like a failed read.
    EXPECT_EQ(GetJedecId_new(5), 0);
}

// One row of the family table: a JEDEC id and the PCI ids of a board, with the family code both
// lookups must give.
struct FamilyCase {
    uint16_t jedec;
    PciIds ids;
    uint32_t expected;
};

TEST_F(AdapterClass, FamilyCodeTable)
{
    // The JEDEC id is decisive: 0xF0E5 gives 0xFD00 under 0x0364 but 0xF0E5 under 0x0577. A device
    // id without a code of its own mostly falls back to a default of its JEDEC id, as 0x1234 does
    // to 0xFA00 under 0x0012, while 0xFE00 under 0x0510 gives kFamilyNone. Under 0x1004, device
    // 0xF100 gives 0xF10B, 0xF100 or 0x338F depending on the subsystem ids.
    const FamilyCase cases[] = {
        {0x0012, {0xF0A1}, 0xF0A1}, {0x0012, {0xFC01}, 0xF0A1}, {0x0012, {0xF0A5}, 0xF0A5},
        {0x0012, {0xFC05}, 0xF0A5}, {0x0012, {0xFA00}, 0xFA00}, {0x0012, {0x1234}, 0xFA00},
        {0x0020, {0xF085}, 0xF700}, {0x0021, {0xF085}, 0xF085}, {0x0021, {0xF095}, 0xF800},
        {0x0025, {0xF085}, 0xF085}, {0x0025, {0xF800}, 0xF802}, {0x0026, {0xF095}, 0xF095},
        {0x0026, {0xF900}, 0xF900}, {0x0028, {0xF095}, 0xF095}, {0x0028, {0xF902}, 0xF900},
        {0x0038, {0xF098}, 0xF098},
        {0x0364, {0xFC10}, 0xFC10}, {0x0364, {0xF0D5}, 0xF0D5}, {0x0364, {0xF0D1}, 0xF0D1},
        {0x0364, {0xFD11}, 0xFD11}, {0x0364, {0xFD12}, 0xFD12}, {0x0364, {0xFD00}, 0xFD00},
        {0x0364, {0xF0E5}, 0xFD00},
        {0x0510, {0xFC30}, 0xFC30}, {0x0510, {0xF0F5}, 0xF0F5}, {0x0510, {0xF0F6}, 0xF0F6},
        {0x0510, {0xF0F7}, 0xF0F7}, {0x0510, {0xFE00}, kFamilyNone},
        {0x0577, {0xFE04}, 0xFE04}, {0x0577, {0xFE05}, 0xFE05}, {0x0577, {0xFC20}, 0xFC20},
        {0x0577, {0xF0E5}, 0xF0E5}, {0x0577, {0xF0E1}, 0xF0E1}, {0x0577, {0xFE11}, 0xFE11},
        {0x0577, {0xFE12}, 0xFE12}, {0x0577, {0xFE14}, 0xFE00},
        {0x1004, {0xF104}, 0xF104}, {0x1004, {0xF111}, 0xF111}, {0x1004, {0xF112}, 0xF112},
        {0x1004, {0xFC40}, 0xFC40}, {0x1004, {0xF015}, 0xF015}, {0x1004, {0xF011}, 0xF011},
        {0x1004, {0xF100, 0x10DF, 0xF12A, 0x10DF}, 0xF10B},
        {0x1004, {0xF100, 0x10DF, 0xF121, 0x10DF}, 0xF100},
        {0x1004, {0xF100, 0x10DF, 0x338F, 0x103C}, 0x338F},
        {0x1004, {0xF180}, 0xF180}, {0x1004, {0xE131}, 0xE131}, {0x1004, {0xF10A}, 0xF100},
        {0x1ACC, {0x1AE5}, 0x1AE5}, {0x4838, {0xFB00}, 0xFB00},
        {0x0000, {0xF100}, kFamilyNone}, {0x0577 + 1, {0xFE00}, kFamilyNone},
    };
    for (const auto& c : cases) {
        AdapterListEntry e = FcPort(c.ids);
        e.jedecId = c.jedec;
        SetAdapterList({e});
        EXPECT_EQ(AdapterFamily_DOS(0), c.expected) << std::hex << "jedec " << c.jedec << " device " << c.ids.device;
        // The same ids go straight into the function that needs no list, so the two ways cannot
        // drift apart.
        EXPECT_EQ(FamilyCodeFromIds(c.jedec, c.ids.device, c.ids.vendor, c.ids.subsystemId, c.ids.subsystemVendor),
                  c.expected);
    }
    // The table has a row with JEDEC 0x38 too, but its device 0xF098 is settled by the ids, so
    // even that row must not reach the SRAM probe.
    EXPECT_EQ(Fake().sramCalls, 0) << "only JEDEC 0x38 probes the adapter";
    EXPECT_EQ(AdapterFamily_DOS(1), kFamilyNone);
}

TEST_F(AdapterClass, FamilySramProbe)
{
    // Device 0xF980 with JEDEC 0x38 is a combination the ids do not settle, so the probed size
    // decides between 0xF980 and 0xF98D.
    AdapterListEntry e = FcPort({0xF980});
    e.jedecId = 0x0038;
    SetAdapterList({e});
    struct {
        uint32_t status, rbus;
        uint32_t expected;
    } const probes[] = {
        {0, 0x7FFFC, 0xF98D},
        {0, 0x3FFFC, 0xF980},
        {0x1F, 0x7FFFC, 0xF980},  // a failed probe never counts its (stale) size
    };
    for (const auto& p : probes) {
        Fake().adapters[0].sramStatus = 0;
        Fake().adapters[0].rbus = 0x7FFFC;
        // This first call succeeds with 0x7FFFC, the size that leads to 0xF98D. In the third case
        // the failing probe would give that code if the old size were used.
        AdapterFamily_DOS(0);  // leaves a size that a failed probe must not reuse
        Fake().adapters[0].sramStatus = p.status;
        Fake().adapters[0].rbus = p.rbus;
        Fake().adapters[0].ibus = 0x1234;
        EXPECT_EQ(AdapterFamily_DOS(0), p.expected) << p.status << " " << p.rbus;
        EXPECT_EQ(FamilyCodeFromSramProbe(p.status, p.rbus), p.expected);
        // The sizes are compared after a successful probe only, since a failed one gives no new
        // values to expect.
        if (p.status == 0) {
            EXPECT_EQ(MaxRbusSize, p.rbus);
            EXPECT_EQ(MaxIbusSize, 0x1234u);
        }
    }
    // Three cases with two AdapterFamily_DOS calls each make six probes; FamilyCodeFromSramProbe
    // works on the values passed in and adds none.
    EXPECT_EQ(Fake().sramCalls, 6);
}

}  // namespace
