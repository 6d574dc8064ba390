// KAL controller and function records, link states, maintenance and dump actions.
#include "kal_fixture.h"

#include <cstring>
#include <memory>

namespace {

using KalRecordsTest = KalTest;

// Six 0xFF bytes are what the records hold for a factory or volatile MAC address that could not be
// read.
const uint8_t kAllFF[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

TEST_F(KalRecordsTest, ControllerPropertiesOfAFullController) {
    auto p = std::make_unique<KalQbProperties>();
    ASSERT_EQ(KAL_GetQBProperties(Path({"Strandcore0"}), p.get()), 0);
    EXPECT_STREQ(p->ActiveFirmwareVersion, "11.2.1153.23");
    // The record keeps the leading "../" of the serial number. KAL_SerialNumberForPath is the step
    // that drops it when the number is to become part of a path.
    EXPECT_STREQ(p->SerialNumber, "../VS12345678");  // as the adapter reports it
    EXPECT_STREQ(p->Description, "Converged Network Adapter, two ports");
    EXPECT_EQ(p->StrandcoreOnDieTemperature, 44);    // 300 & 0xFF
    // This mark is needed because a missing temperature also leaves 0 in the value field; only the
    // pair tells a reading of 0 from no reading.
    EXPECT_EQ(p->temperatureRead, 1);
    EXPECT_STREQ(p->UEFISCSIVersion, "11.2.8.0");
    EXPECT_STREQ(p->PCIExpressBusWidth, "x8");
    EXPECT_STREQ(p->FFVName, "A very long FFV name that will not ");  // cut to its 36 bytes
    EXPECT_EQ(p->PersonalityManagementWord, 0x1Cu);
    EXPECT_STREQ(p->OEMSerialNumber, "OEM-7788");
    EXPECT_STREQ(p->VantrySerialNumber, "VS12345678");
    EXPECT_EQ(p->FATDataValid, 1);
    EXPECT_EQ(p->MaxSupportedController, 4);
    EXPECT_STREQ(p->ProtocolSupported, "TCP");
    EXPECT_STREQ(p->NCSIVersion, "1.1");
    EXPECT_EQ(KAL_isControllerAlive(Path({"Strandcore0"})), 1);
    int loopback = -1;
    EXPECT_EQ(KAL_GetDiagnosticsProperties(Path({"Strandcore0"}), &loopback), 0);
    EXPECT_EQ(loopback, 1);
}

TEST_F(KalRecordsTest, ControllerPropertiesWithGroupsAndValuesMissing) {
    auto p = std::make_unique<KalQbProperties>();
    // Non-zero values are planted first, since in a zeroed record a field left alone would look
    // the same as one written with 0.
    p->PersonalityManagementWord = 0x77;
    std::strcpy(p->OEMSerialNumber, "caller's");
    const KovaTag c1 = Path({"Strandcore1"});
    // Missing groups and values do not fail the whole call. The caller learns of them from the
    // failure texts and from marks such as FATDataValid.
    ASSERT_EQ(KAL_GetQBProperties(c1, p.get()), 0);
    for (const char* f : {p->ActiveFirmwareVersion, p->BIOSVersion, p->Manufacturer, p->SerialNumber,
                          p->IsSecureJumperEnabled, p->IPLFileName, p->PXEBIOSVersion, p->PCIExpressLinkSpeed,
                          p->FFVName, p->NCSIVersion})
        EXPECT_STREQ(f, "Not Available");
    EXPECT_STREQ(p->ControllerStatus, "dead");
    EXPECT_EQ(p->StrandcoreOnDieTemperature, 0);
    EXPECT_EQ(p->PersonalityManagementWord, 0x77u);  // no OEM group: untouched
    EXPECT_STREQ(p->OEMSerialNumber, "caller's");
    EXPECT_EQ(p->FATDataValid, 0);
    EXPECT_STREQ(p->ControllerType, "");
    EXPECT_EQ(KAL_isControllerAlive(c1), 0);
    int loopback = -1;
    EXPECT_EQ(KAL_GetDiagnosticsProperties(c1, &loopback), KAL_STATUS_LIBRARY);
    // Only a status that was read can deny that a controller is alive: "dead" gives 0 above, while
    // here there is none to go by.
    EXPECT_EQ(KAL_isControllerAlive(Path({"Strandcore3"})), 1);  // no status: alive

    // Status 64 on the first read is reported, and takes no other property with it: the readable
    // ones hold their values, the others their failure values, never what the caller left there.
    auto busy = std::make_unique<KalQbProperties>();
    std::strcpy(busy->FFVName, "caller's");
    busy->StrandcoreOnDieTemperature = 55;
    // Other than in the typed readers, status 64 does not cut the work short: "2.0" is still read
    // for BIOSVersion. The error is kept for the return value, so the record is usable even when
    // this call fails.
    EXPECT_EQ(KAL_GetQBProperties(Path({"Strandcore3"}), busy.get()), KAL_STATUS_LAST_ERROR);
    EXPECT_STREQ(busy->ActiveFirmwareVersion, "Not Available");
    EXPECT_STREQ(busy->BIOSVersion, "2.0");
    EXPECT_STREQ(busy->FFVName, "Not Available");
    EXPECT_STREQ(busy->UEFINICVersion, "Not Available");
    EXPECT_EQ(busy->StrandcoreOnDieTemperature, 0);
    EXPECT_EQ(busy->temperatureRead, 0);
    EXPECT_EQ(p->temperatureRead, 0);
}

TEST(KalSerialForPath, KeepsOnlySafeCharacters) {
    // Unwanted characters are dropped, not replaced, so "a/b\\c d" closes up to "abcd". Dots go
    // only at the start: ".hidden.x_y-z" loses its first and keeps its second.
    const struct {
        const char* serial;
        const char* want;
    } cases[] = {
        {"VS12345678", "VS12345678"},
        {"../VS1", "VS1"},
        {"..", ""},
        {"a/b\\c d", "abcd"},
        {".hidden.x_y-z", "hidden.x_y-z"},
        {"/etc/passwd", "etcpasswd"},
        {"\n\t%s%n", "sn"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char out[64];
        // The return value is the length of the text written. It is 0 for "..", where nothing
        // remains, so a caller has to be ready for an empty name.
        EXPECT_EQ(KAL_SerialNumberForPath(c.serial, out, sizeof out), std::strlen(c.want)) << c.serial;
        EXPECT_STREQ(out, c.want) << c.serial;
    }
    char small[4];
    // Four bytes hold three characters and the terminator. The result is 3 and not the full 7 that
    // snprintf would return, so it does not reveal the cut.
    EXPECT_EQ(KAL_SerialNumberForPath("ABCDEFG", small, sizeof small), 3u);
    EXPECT_STREQ(small, "ABC");
    // A null serial still ends in a valid empty string; the buffer held "ABC" from the call
    // before, so the terminator must have been written.
    EXPECT_EQ(KAL_SerialNumberForPath(nullptr, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}

TEST_F(KalRecordsTest, NicFunctionRecord) {
    auto r = std::make_unique<KalNicFunctionRecord>();
    ASSERT_EQ(KAL_GetNicPhysicalProperties(Path({"Strandcore0", "NICPhysicalHBA0"}), r.get()), 0);
    EXPECT_EQ(r->pci.DeviceID, 0x720u);
    EXPECT_EQ(r->pci.BusNumber, 0x81u);
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(std::memcmp(r->MACAddress, mac, 6), 0);
    EXPECT_EQ(std::memcmp(r->PermanentMACAddress, mac, 6), 0);  // missing: a copy of MACAddress
    EXPECT_EQ(std::memcmp(r->FactoryDefaultMACAddress, kAllFF, 6), 0);
    EXPECT_STREQ(r->IfName, "eth2");
    EXPECT_EQ(r->PortNumber, 0);
    EXPECT_EQ(r->MaxMTUSize, 9000);
    EXPECT_EQ(r->SRIOVState, 1);
    EXPECT_EQ(r->IsRoCEEnabled, 2);
    EXPECT_STREQ(r->driver.DriverName, "kvnic");
    EXPECT_EQ(r->cim.GateWay[3], 1);
    EXPECT_STREQ(r->cim.IPv6Gateway.text, "Not Available");
    EXPECT_EQ(r->vnic.vNICEnabled, 1);
    EXPECT_EQ(r->vnic.OuterVLANID, 100);
    EXPECT_STREQ(r->netBoot.NetworkBootMethod, "PXE");
    EXPECT_EQ(r->netBoot.VLANId, 12);
    EXPECT_EQ(r->netBoot.VolatileMACAddress[0], 0x02);
    // Offsets follow PCI configuration space, which is little-endian, so index 0 is the low byte
    // of the vendor id.
    EXPECT_EQ(r->pciConfig[0], 0xdf);
    EXPECT_EQ(r->pciConfig[8], 0x10);  // revision id
    EXPECT_EQ(r->pciConfig[0x2E], 0x2e);
    // What was read is marked as read; the factory address the function lacks is not.
    EXPECT_EQ(r->pci.valuesRead, KAL_PCI_IDS | KAL_PCI_LOCATION);
    // The permanent bit is set even though that address was missing and filled from MACAddress.
    // The bit therefore says that the field holds a usable address, not that the property itself
    // exists.
    EXPECT_EQ(r->addressesRead, KAL_MAC_CURRENT | KAL_MAC_PERMANENT);
    EXPECT_EQ(r->netBoot.VolatileMACAddressRead, 1);

    // A function with little: vNIC disabled, no boot VLAN, no PCI group.
    auto s = std::make_unique<KalNicFunctionRecord>();
    ASSERT_EQ(KAL_GetNicPhysicalProperties(Path({"Strandcore0", "NICPhysicalHBA1"}), s.get()), 0);
    EXPECT_EQ(s->PermanentMACAddress[5], 0x99);
    EXPECT_EQ(s->FactoryDefaultMACAddress[5], 0x98);
    EXPECT_EQ(s->PortNumber, -1);  // missing: no port, where 0 would name one
    EXPECT_STREQ(s->LogicalLinkStatus, "n/a");
    EXPECT_EQ(s->vnic.vNICEnabled, 0);
    EXPECT_STREQ(s->vnic.vNICName, "");
    EXPECT_EQ(s->vnic.OuterVLANID, 0);  // not read while disabled
    EXPECT_EQ(s->netBoot.NetworkBootState, 0);
    // The two VLAN fields use -1 for a missing value, whereas OuterVLANID stays 0 while the vNIC
    // is disabled. Here vNICEnabled has to be checked first.
    EXPECT_EQ(s->netBoot.VLANId, -1);
    EXPECT_EQ(s->netBoot.VLANPriority, -1);
    EXPECT_EQ(std::memcmp(s->netBoot.VolatileMACAddress, kAllFF, 6), 0);
    EXPECT_EQ(s->netBoot.VolatileMACAddressRead, 0);
    EXPECT_EQ(s->addressesRead, KAL_MAC_CURRENT | KAL_MAC_PERMANENT | KAL_MAC_FACTORY);
    EXPECT_EQ(s->pci.valuesRead, 0u);  // no PCI group: the zeros are no ids
    // The same function that the full read accepted with 0 gives an error here, so the two calls
    // treat missing parts differently and their statuses cannot be swapped.
    EXPECT_EQ(KAL_GetNicPhysicalPropertiesForDiscovery(Path({"Strandcore0", "NICPhysicalHBA1"}), s.get()),
              KAL_STATUS_LIBRARY);

    KalNetworkBootInfo boot{};
    // The whole group is absent, yet the record still gets its failure values: state 2, as from
    // the flag reader, a priority of -1 and an address of 0xFF bytes. Without them the zeros from
    // the initializer would read as a disabled boot on VLAN priority 0.
    EXPECT_EQ(KAL_GetGroup_NetworkBootConfiguration(Path({"Strandcore0"}), &boot), KAL_STATUS_LIBRARY);
    EXPECT_EQ(boot.NetworkBootState, 2);
    EXPECT_EQ(boot.VLANPriority, -1);
    EXPECT_EQ(std::memcmp(boot.VolatileMACAddress, kAllFF, 6), 0);
}

TEST_F(KalRecordsTest, IscsiFunctionRecords) {
    const KovaTag f = Path({"Strandcore0", "iSCSIPhysicalHBA0"});
    auto r = std::make_unique<KalIscsiFunctionRecord>();
    ASSERT_EQ(KAL_GetiSCSIPhysicalProperties(f, r.get()), 0);
    // The record shows -1 here, while the int reader gave 0x0FFFFFFF for a property of the same
    // name under "Readers". Code that handles both has to keep the two forms apart.
    EXPECT_EQ(r->DefaultETO, -1);
    EXPECT_EQ(r->LDTO, -1);
    EXPECT_EQ(r->MaxCDBLength, 16);
    EXPECT_EQ(r->PortNumber, 1);
    EXPECT_EQ(r->iSCSIBIOSEnable, 1);
    EXPECT_EQ(r->MPIOEnabled, 0);
    EXPECT_EQ(r->pci.FunctionNumber, 2u);
    EXPECT_EQ(r->pci.SubsysDeviceID, 0xe72eu);
    EXPECT_EQ(r->pci.valuesRead, KAL_PCI_IDS | KAL_PCI_LOCATION);
    EXPECT_STREQ(r->vnic.vNICName, "iv0");
    EXPECT_EQ(r->pciConfig[8], 0x11);

    KalNicConfigRecord n{};
    EXPECT_EQ(KAL_GetiSCSINicConfigProperties(f, &n), 0);
    EXPECT_EQ(n.MACAddress[5], 0x57);
    EXPECT_EQ(n.PermanentMACAddress[5], 0x57);
    EXPECT_EQ(n.ActivePort, 1);
    // The missing speed gets its default text and does not disturb the status of 0, just as in the
    // string reader.
    EXPECT_STREQ(n.PortMaxSpeed, "Not Available");

    // Neither link status call takes a size, so the caller must bring a buffer large enough for
    // any text they store.
    char text[256] = "x";
    EXPECT_EQ(KAL_GetiSCSILogicalLinkStatus(f, text), 0);
    EXPECT_STREQ(text, "Down");
    EXPECT_EQ(KAL_GetLogicalLinkStatus(Path({"Strandcore0", "NICPhysicalHBA0"}), text), 0);
    EXPECT_STREQ(text, "Up");
    std::strcpy(text, "untouched");
    // For this same function the full record holds "n/a" and succeeds. The direct call reports the
    // missing status and leaves the buffer alone, so the text counts only when the result is 0.
    EXPECT_EQ(KAL_GetLogicalLinkStatus(Path({"Strandcore0", "NICPhysicalHBA1"}), text), KAL_STATUS_LIBRARY);
    EXPECT_STREQ(text, "untouched");
    // A function without its identity groups reports the first failure (and reads none of them).
    auto none = std::make_unique<KalIscsiFunctionRecord>();
    // A controller tag is passed where a function tag is expected, which gives a node without the
    // function's groups.
    EXPECT_EQ(KAL_GetiSCSIPhysicalProperties(Path({"Strandcore1"}), none.get()), KAL_STATUS_LIBRARY);
    EXPECT_EQ(none->pci.valuesRead, 0u);
}

TEST_F(KalRecordsTest, PortRecordAndPhysicalLink) {
    const KovaTag p0 = Path({"Strandcore0", "PortDiscoveryAndConfiguration0"});
    auto r = std::make_unique<KalPortRecord>();
    ASSERT_EQ(KAL_GetPortPhysicalProperties(p0, r.get()), 0);
    EXPECT_STREQ(r->PhysicalLinkStatus, "Up");
    EXPECT_STREQ(r->FCoEWWPN, "10:00:00:00:c9:11:22:33");
    EXPECT_EQ(r->PortState, 2);
    EXPECT_EQ(r->BeaconState, 0);
    EXPECT_EQ(r->PHYType, 0x2Au);
    EXPECT_EQ(r->TransceiverA0[0], 0x03040710u);
    EXPECT_EQ(r->TransceiverA0[1], 1u);
    EXPECT_EQ(r->TransceiverA2[0], 0x5Au);

    int state = -1;
    char text[256];
    EXPECT_EQ(KAL_GetPhysicalLinkStatus(p0, text, &state), 0);
    EXPECT_STREQ(text, "Up");
    EXPECT_EQ(state, 2);  // "Not Supported"
    const KovaTag p1 = Path({"Strandcore0", "PortDiscoveryAndConfiguration1"});
    // state is set back to -1 because the call before stored 2. "Unknown" is thus seen to store
    // nothing, while "Not Supported" is a valid answer of 2.
    state = -1;
    EXPECT_EQ(KAL_GetPhysicalLinkStatus(p1, text, &state), KAL_STATUS_LIBRARY);  // "Unknown"
    EXPECT_EQ(state, -1);

    // The second page fails: the first stays filled.
    auto q = std::make_unique<KalPortRecord>();
    EXPECT_EQ(KAL_GetPortPhysicalProperties(p1, q.get()), KAL_STATUS_LIBRARY);
    EXPECT_STREQ(q->PhysicalLinkStatus, "Down");
}

TEST_F(KalRecordsTest, MaintenanceActions) {
    const KovaTag c0 = Path({"Strandcore0"});
    EXPECT_EQ(KAL_ClearEventLog(c0), 0);
    EXPECT_EQ(KAL_ClearFatData(c0), 0);
    EXPECT_EQ(KAL_EraseConfiguration(c0), 0);
    EXPECT_EQ(KAL_ClearEventLog(Path({"Strandcore1"})), KAL_STATUS_LIBRARY);
    // The level is signed: -1 has to arrive as the text "-1" and not as a large unsigned number.
    EXPECT_EQ(KAL_SetKovaDebugLevel(-1), 0);
    EXPECT_EQ(Value(0, "KOVADebugLevel"), "-1");

    uint8_t cfg[256];
    // The call gets no size and fills the whole region, so the buffer must have 256 bytes. The 0
    // at index 255 replaces 0xEE and shows that the end was written too.
    std::memset(cfg, 0xEE, sizeof cfg);
    EXPECT_EQ(KAL_Dump_PciConfigRegion(Path({"Strandcore0", "NICPhysicalHBA0"}), "DumpNICPCIConfigRegion", cfg), 0);
    EXPECT_EQ(cfg[2], 0x20);
    EXPECT_EQ(cfg[255], 0);
    // The action name has to suit the function: the iSCSI dump fails on a NIC function whose own
    // dump has just worked.
    EXPECT_EQ(KAL_Dump_PciConfigRegion(Path({"Strandcore0", "NICPhysicalHBA0"}), "DumpiSCSIPCIConfigRegion", cfg),
              KAL_STATUS_LIBRARY);
}

}  // namespace
