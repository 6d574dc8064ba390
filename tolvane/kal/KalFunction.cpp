// Function and port properties: the records that discovery keeps per iSCSI, NIC and FCoE function,
// and the link states.
#include "Kal.h"
#include "KalInternal.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Takes the request array by reference, as its length would be lost if it were passed as a
// pointer. The readers thus get a count that follows the array when entries are added.
constexpr auto Count = [](const auto& req) { return KalCount(req); };

int Group(KovaTag tag, const char* name, KovaTag* group) { return KAL_get_node_tag(tag, name, group, KOVA_NODE_GROUP); }

// Cuts the text to the field and terminates it, also when it is too long.
void SetText(char* field, size_t size, const char* text) { std::snprintf(field, size, "%s", text); }

// Reads a property's raw text; "N/A" in any case sets `value` to -1.
int MarkNotAvailable(KovaTag tag, const char* name, int32_t* value) {
    KovaTag prop = 0;
    int rc = KAL_get_node_tag(tag, name, &prop, KOVA_NODE_PROPERTY);
    if (rc != 0) return rc;
    char text[KAL_VALUE_SIZE] = {};
    rc = KAL_get_property_val(tag, prop, text, sizeof text);
    // Other texts leave `*value` alone, so the caller has to run the integer reader first and this
    // function after it.
    if (rc == 0 && strcasecmp(text, "N/A") == 0) *value = -1;
    return rc;
}

}  // namespace

int KAL_GetGroup_PCI(KovaTag tag, KalPciIds* ids) {
    if (ids == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // Cleared before the group is looked up, so that a missing "PCI" group leaves no id marked as
    // read from an earlier call.
    ids->valuesRead = 0;
    KovaTag group = 0;
    int rc = Group(tag, "PCI", &group);
    if (rc != 0) return rc;
    // Each id is read on its own and marked when it was read as a number: one the library refuses
    // takes no other with it, and a value not read (0, or what the caller left) never groups,
    // matches or picks a model.
    const struct {
        // One row per id: the property's name, the field it goes to and its bit in `valuesRead`. A
        // new id needs just a new row.
        const char* name;
        uint32_t* field;
        uint32_t bit;
    } reads[] = {{"DomainNumber", &ids->DomainNumber, KAL_PCI_DOMAIN},
                 {"BusNumber", &ids->BusNumber, KAL_PCI_BUS},
                 {"DeviceID", &ids->DeviceID, KAL_PCI_DEVICE_ID},
                 {"DeviceNumber", &ids->DeviceNumber, KAL_PCI_DEVICE},
                 {"FunctionNumber", &ids->FunctionNumber, KAL_PCI_FUNCTION},
                 {"SubsysDeviceID", &ids->SubsysDeviceID, KAL_PCI_SUBSYS_DEVICE_ID},
                 {"SubsysVendorID", &ids->SubsysVendorID, KAL_PCI_SUBSYS_VENDOR_ID},
                 {"VendorID", &ids->VendorID, KAL_PCI_VENDOR_ID}};
    // Two things are remembered over the loop: the most recent failure, and whether
    // KAL_STATUS_LAST_ERROR occurred at all. The latter wins at the end, so if "BusNumber" gives
    // it and "VendorID" fails with something else, the answer is still KAL_STATUS_LAST_ERROR.
    int last = 0;
    bool lastError = false;
    for (const auto& r : reads) {
        bool read = false;
        if (int one = KalReadHex(group, r.name, r.field, &read); one != 0) {
            last = one;
            lastError = lastError || one == KAL_STATUS_LAST_ERROR;
        }
        // The bit follows `read` and not the return value; consumers must test the bit before they
        // use a field.
        if (read) ids->valuesRead |= r.bit;
    }
    return lastError ? KAL_STATUS_LAST_ERROR : last;
}

// Fills two texts from the "Driver" group; when the group is missing, the record is left as the
// caller passed it.
int KAL_GetGroup_Driver(KovaTag tag, KalDriverInfo* driver) {
    if (driver == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int rc = Group(tag, "Driver", &group);
    if (rc != 0) return rc;
    KalPropertyRequest text[] = {KAL_TEXT(driver, DriverName), KAL_TEXT(driver, DriverVersion)};
    return KAL_GetStringProperties(group, Count(text), text);
}

int KAL_GetGroup_vNIC(KovaTag tag, KalVnicInfo* vnic) {
    if (vnic == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // Cleared up front because the function can stop after the flag, and the name, VLAN and
    // bandwidths must not then show old values.
    std::memset(vnic, 0, sizeof *vnic);
    KovaTag group = 0;
    int rc = Group(tag, "vNIC", &group);
    if (rc != 0) return rc;
    KalPropertyRequest flag[] = {KAL_VALUE(vnic, vNICEnabled)};
    rc = KAL_GetBoolProperties(group, Count(flag), flag);
    // A disabled vNIC is a success: `rc` is 0 here, and the remaining fields stay zero without
    // being read.
    if (rc != 0 || vnic->vNICEnabled == 0) return rc;
    KalPropertyRequest text[] = {KAL_TEXT(vnic, vNICName)};
    rc = KAL_GetStringProperties(group, Count(text), text);
    if (rc != 0) return rc;
    KalPropertyRequest ints[] = {KAL_VALUE(vnic, OuterVLANID), KAL_VALUE(vnic, MinBandwidth),
                                 KAL_VALUE(vnic, MaxBandwidth)};
    return KAL_GetIntProperties(group, Count(ints), ints);
}

int KAL_GetGroup_Cim(KovaTag tag, KalCimInfo* cim) {
    if (cim == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int rc = Group(tag, "CIM", &group);
    if (rc != 0) return rc;
    KalPropertyRequest text[] = {KAL_TEXT(cim, Capabilities),     KAL_TEXT(cim, EnabledCapabilities),
                                 KAL_TEXT(cim, LinkTechnology),   KAL_TEXT(cim, ProtocolIfType),
                                 KAL_TEXT(cim, AddressOrigin),    KAL_TEXT(cim, IPProtocolEndPointName),
                                 KAL_TEXT(cim, IPProtocolIfType)};
    // The result is dropped on purpose of the flow below: texts that cannot be read do not keep
    // the addresses from being read.
    KAL_GetStringProperties(group, Count(text), text);
    KalPropertyRequest ipv4[] = {{"IPv4Address", cim->IPv4Address, 0},
                                 {"SubnetMask", cim->SubnetMask, 0},
                                 {"GateWay", cim->GateWay, 0}};
    // From here failures count. If the IPv4 values cannot be read, the IPv6 values are not tried.
    rc = KAL_GetIpAddrProperties(group, Count(ipv4), ipv4);
    if (rc != 0) return rc;
    KalPropertyRequest ipv6[] = {KAL_VALUE(cim, IPv6Address), KAL_VALUE(cim, IPv6Gateway)};
    return KAL_GetIpV6AddrProperties(group, Count(ipv6), ipv6);
}

int KAL_GetGroup_NetworkBootConfiguration(KovaTag tag, KalNetworkBootInfo* boot) {
    if (boot == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int lookup = Group(tag, "NetworkBootConfiguration", &group);
    // Without the group the record still gets a complete set of substitutes: state 2, empty texts,
    // -1 for both VLAN values and an all-FF address marked as not read. The lookup's failure is
    // answered too, so a caller can use either.
    if (lookup != 0) {
        boot->NetworkBootState = 2;
        boot->AvailableNetworkBootMethods[0] = '\0';
        boot->NetworkBootMethod[0] = '\0';
        boot->VLANId = -1;
        boot->VLANPriority = -1;
        std::memset(boot->VolatileMACAddress, 0xFF, sizeof boot->VolatileMACAddress);
        boot->VolatileMACAddressRead = 0;
        return lookup;
    }
    // Unlike the lookup, a failed read below does not end the function. The remaining properties
    // are still read, and the last failure is the result.
    int last = 0;
    KalPropertyRequest flag[] = {KAL_VALUE(boot, NetworkBootState)};
    if (int rc = KAL_GetBoolProperties(group, Count(flag), flag); rc != 0) last = rc;
    KalPropertyRequest text[] = {KAL_TEXT(boot, AvailableNetworkBootMethods), KAL_TEXT(boot, NetworkBootMethod)};
    if (int rc = KAL_GetStringProperties(group, Count(text), text); rc != 0) last = rc;
    KalPropertyRequest ints[] = {KAL_VALUE(boot, VLANId), KAL_VALUE(boot, VLANPriority)};
    // Both VLAN values share one call and one result, so a failure of either sets both to -1, even
    // if the other had been read.
    if (int rc = KAL_GetIntProperties(group, Count(ints), ints); rc != 0) {
        boot->VLANId = -1;
        boot->VLANPriority = -1;
        last = rc;
    }
    KalPropertyRequest mac[] = {{"VolatileMACAddress", boot->VolatileMACAddress, 0}};
    // Set in advance and taken back on failure. The flag is what tells the all-FF substitute from
    // an address the library reported.
    boot->VolatileMACAddressRead = 1;
    if (int rc = KAL_GetMacAddrProperties(group, Count(mac), mac); rc != 0) {
        std::memset(boot->VolatileMACAddress, 0xFF, sizeof boot->VolatileMACAddress);
        boot->VolatileMACAddressRead = 0;
        last = rc;
    }
    return last;
}

// Answers 0 for any record that is not null, whatever could be read. Callers learn of failures
// from the substitutes in the fields and from `addressesRead`.
int KAL_GetGroup_NicPhysicalHBA(KovaTag tag, KalNicFunctionRecord* rec) {
    if (rec == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KalPropertyRequest text[] = {KAL_TEXT(rec, IfName), KAL_TEXT(rec, LogicalLinkStatus), KAL_TEXT(rec, PortSpeed)};
    // The three texts share one result, so a failure may concern another property. "n/a" is
    // therefore set only when the link status itself is empty, which relies on the caller having
    // cleared the record.
    if (KAL_GetStringProperties(tag, Count(text), text) != 0 && rec->LogicalLinkStatus[0] == '\0')
        SetText(rec->LogicalLinkStatus, sizeof rec->LogicalLinkStatus, "n/a");
    // An unreadable port number is kept as -1, as the VLAN values are: 0 would name a real port, and
    // the address writes check the profile of the port this number names.
    KalPropertyRequest port[] = {KAL_VALUE(rec, PortNumber)};
    if (KAL_GetIntProperties(tag, Count(port), port) != 0) rec->PortNumber = -1;
    KalPropertyRequest ints[] = {KAL_VALUE(rec, MinBitsPerSecond), KAL_VALUE(rec, MaxBitsPerSecond),
                                 KAL_VALUE(rec, MaxMTUSize), KAL_VALUE(rec, MTUSize)};
    // The result is ignored; an unreadable speed or MTU size leaves no mark in the record.
    KAL_GetIntProperties(tag, Count(ints), ints);
    int macRc = KalReadMac(tag, "MACAddress", rec->MACAddress);
    int permRc = KalReadMac(tag, "PermanentMACAddress", rec->PermanentMACAddress);
    // The current address stands in for a permanent one that cannot be read, and the mask below
    // then counts the permanent address as read. With a good current address and both others
    // failing, the mask is KAL_MAC_CURRENT and KAL_MAC_PERMANENT.
    if (permRc != 0 && macRc == 0) std::memcpy(rec->PermanentMACAddress, rec->MACAddress, 6);
    int factoryRc = KalReadMac(tag, "FactoryDefaultMACAddress", rec->FactoryDefaultMACAddress);
    if (factoryRc != 0) std::memset(rec->FactoryDefaultMACAddress, 0xFF, 6);
    // The substitutes (zeros, all FF) are no addresses: a check that compares addresses must know them.
    rec->addressesRead = (macRc == 0 ? KAL_MAC_CURRENT : 0) | (permRc == 0 || macRc == 0 ? KAL_MAC_PERMANENT : 0) |
                         (factoryRc == 0 ? KAL_MAC_FACTORY : 0);
    KalPropertyRequest flags[] = {KAL_VALUE(rec, VEPAState), KAL_VALUE(rec, SRIOVState), KAL_VALUE(rec, IsVF),
                                  KAL_VALUE(rec, IsRoCEEnabled)};
    KAL_GetBoolProperties(tag, Count(flags), flags);
    return 0;
}

int KAL_GetGroup_iSCSIPhysicalHBA(KovaTag tag, KalIscsiFunctionRecord* rec) {
    if (rec == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // A port number not read stays -1, as the NIC function's does: 0 would name a real port, and
    // the function takes the link state of the FCoE port its number names.
    rec->PortNumber = -1;
    // Each property is read on its own, so that one the library refuses takes no other with it;
    // the first failure is the result.
    int first = 0;
    // Stores the first nonzero result and hands `rc` back, so a call can be noted and tested in
    // one expression, as the port number's is.
    const auto note = [&first](int rc) {
        if (rc != 0 && first == 0) first = rc;
        return rc;
    };
    KalPropertyRequest flags[] = {KAL_VALUE(rec, iSCSIBIOSEnable), KAL_VALUE(rec, MPIOEnabled)};
    note(KAL_GetBoolProperties(tag, Count(flags), flags));
    KalPropertyRequest ints[] = {KAL_VALUE(rec, DefaultETO), KAL_VALUE(rec, LDTO), KAL_VALUE(rec, MaxCDBLength)};
    // One request per call, because a single call for all three would give them a common result.
    for (KalPropertyRequest& one : ints) note(KAL_GetIntProperties(tag, 1, &one));
    KalPropertyRequest port[] = {KAL_VALUE(rec, PortNumber)};
    if (note(KAL_GetIntProperties(tag, Count(port), port)) != 0) rec->PortNumber = -1;
    // "N/A" itself means no timeout (-1); other "N/..." texts keep what the integer reader stored.
    note(MarkNotAvailable(tag, "DefaultETO", &rec->DefaultETO));
    // Has to run after the integer reads, as it replaces the value they stored. "n/a" in any case
    // gives -1; a text such as "30" leaves the number alone.
    note(MarkNotAvailable(tag, "LDTO", &rec->LDTO));
    return first;
}

// `tag` is the node above "NICConfiguration", for an iSCSI function its "Network" group. Without
// that group nothing is filled; after it is found, all properties are tried and the first failure
// is answered.
int KAL_GetGroup_NicConfiguration(KovaTag tag, KalNicConfigRecord* rec) {
    if (rec == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int rc = Group(tag, "NICConfiguration", &group);
    if (rc != 0) return rc;
    int first = 0;
    KalPropertyRequest text[] = {KAL_TEXT(rec, LogicalLinkStatus), KAL_TEXT(rec, PortMaxSpeed),
                                 KAL_TEXT(rec, PortSpeed)};
    // The assignment reuses `rc`, while `first` keeps the earliest failure, so a later success
    // cannot hide it.
    if (rc = KAL_GetStringProperties(group, Count(text), text); rc != 0 && first == 0) first = rc;
    KalPropertyRequest ints[] = {KAL_VALUE(rec, ActivePort), KAL_VALUE(rec, MaxMTUSize)};
    if (rc = KAL_GetIntProperties(group, Count(ints), ints); rc != 0 && first == 0) first = rc;
    int macRc = KalReadMac(group, "MACAddress", rec->MACAddress);
    int permRc = KalReadMac(group, "PermanentMACAddress", rec->PermanentMACAddress);
    // When the current address replaces the permanent one, `permRc` is reset, and the missing
    // permanent address is not reported as a failure.
    if (permRc != 0 && macRc == 0) {
        std::memcpy(rec->PermanentMACAddress, rec->MACAddress, 6);
        permRc = 0;
    }
    if (permRc != 0 && first == 0) first = permRc;
    return first;
}

// Like the NIC reader it answers 0 for any record that is not null. The texts, flags and PHY type
// are read without a look at the results, so the caller should pass a cleared record.
int KAL_GetGroup_PortDiscoveryAndConfiguration(KovaTag tag, KalPortRecord* rec) {
    if (rec == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KalPropertyRequest text[] = {KAL_TEXT(rec, PhysicalLinkStatus), KAL_TEXT(rec, PortName), KAL_TEXT(rec, FCoEWWPN),
                                 KAL_TEXT(rec, InterfaceType), KAL_TEXT(rec, FCoELinkSpeed)};
    KAL_GetStringProperties(tag, Count(text), text);
    KalPropertyRequest flags[] = {KAL_VALUE(rec, PortState), KAL_VALUE(rec, BeaconState)};
    KAL_GetBoolProperties(tag, Count(flags), flags);
    // An unreadable port number is -1: 0 would name a real port, which the iSCSI functions and the
    // FCoE boards are matched with.
    KalPropertyRequest ints[] = {KAL_VALUE(rec, PortNumber)};
    // Read in a call of its own, so that the result speaks for the port number alone.
    if (KAL_GetIntProperties(tag, Count(ints), ints) != 0) rec->PortNumber = -1;
    KalPropertyRequest hex[] = {KAL_VALUE(rec, PHYType)};
    KAL_GetHexProperties(tag, Count(hex), hex);
    return 0;
}

// The full read of a NIC function: the function's own properties and then its groups, into one
// record. Results are not passed on; what is missing shows in the parts, such as `pci.valuesRead`,
// `netBoot` or `pciConfigRead`.
int KAL_GetNicPhysicalProperties(KovaTag function, KalNicFunctionRecord* rec) {
    if (rec == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KAL_GetGroup_NicPhysicalHBA(function, rec);
    KAL_GetGroup_Cim(function, &rec->cim);
    KAL_GetGroup_Driver(function, &rec->driver);
    KAL_GetGroup_PCI(function, &rec->pci);
    // The flag may have been read before a later property failed. Resetting it keeps a half-filled
    // vNIC from counting as enabled.
    if (KAL_GetGroup_vNIC(function, &rec->vnic) != 0) rec->vnic.vNICEnabled = 0;
    KAL_GetGroup_NetworkBootConfiguration(function, &rec->netBoot);
    // Records whether `pciConfig` holds a dump; its content has no meaning while the flag is 0.
    rec->pciConfigRead = KAL_Dump_PciConfigRegion(function, "DumpNICPCIConfigRegion", rec->pciConfig) == 0 ? 1 : 0;
    return 0;
}

// The short form for discovery: own properties and PCI ids, without CIM, driver, vNIC, boot
// settings or the configuration dump. The result is that of the PCI ids alone, and the other
// fields keep the caller's values.
int KAL_GetNicPhysicalPropertiesForDiscovery(KovaTag function, KalNicFunctionRecord* rec) {
    if (rec == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KAL_GetGroup_NicPhysicalHBA(function, rec);
    return KAL_GetGroup_PCI(function, &rec->pci);
}

int KAL_GetiSCSIPhysicalProperties(KovaTag function, KalIscsiFunctionRecord* rec) {
    if (rec == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // Cleared first, so the flag is right even before the dump further down has run.
    rec->pciConfigRead = 0;
    // Every group is read, whatever failed before it: one property the library refuses (a timeout,
    // the driver name) must not leave the PCI ids and location as the caller's zeros. The first
    // failure is still the result.
    int first = KAL_GetGroup_iSCSIPhysicalHBA(function, rec);
    if (int rc = KAL_GetGroup_Driver(function, &rec->driver); rc != 0 && first == 0) first = rc;
    if (int rc = KAL_GetGroup_PCI(function, &rec->pci); rc != 0 && first == 0) first = rc;
    // Preset to disabled, because the vNIC group is reached through two lookups and is not read if
    // either fails.
    rec->vnic.vNICEnabled = 0;
    KovaTag network = 0;
    KovaTag nicConfig = 0;
    // The path is "Network", then "NICConfiguration", then the vNIC group inside it. A function
    // without it is taken as having no vNIC, and the result of the call is not affected.
    if (Group(function, "Network", &network) == 0 && Group(network, "NICConfiguration", &nicConfig) == 0)
        KAL_GetGroup_vNIC(nicConfig, &rec->vnic);
    // The dump is tried even after earlier failures. Its own failure becomes the result only when
    // all the noted groups were read.
    int rc = KAL_Dump_PciConfigRegion(function, "DumpiSCSIPCIConfigRegion", rec->pciConfig);
    rec->pciConfigRead = rc == 0 ? 1 : 0;
    return first != 0 ? first : rc;
}

// Resolves "Network" and leaves the next step, "NICConfiguration", to
// KAL_GetGroup_NicConfiguration, which expects the node above that group.
int KAL_GetiSCSINicConfigProperties(KovaTag function, KalNicConfigRecord* rec) {
    if (rec == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag network = 0;
    int rc = Group(function, "Network", &network);
    if (rc != 0) return rc;
    return KAL_GetGroup_NicConfiguration(network, rec);
}

int KAL_GetPortPhysicalProperties(KovaTag port, KalPortRecord* rec) {
    if (rec == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KAL_GetGroup_PortDiscoveryAndConfiguration(port, rec);
    // "A0" comes first and its failure ends the call, so `TransceiverA2` is then left as it was.
    // The port's properties are already in the record by this point, and a failure here does not
    // undo them.
    int rc = KAL_Dump_Transceiver(port, "A0", rec->TransceiverA0);
    if (rc != 0) return rc;
    return KAL_Dump_Transceiver(port, "A2", rec->TransceiverA2);
}

// `text` must have room for KAL_VALUE_SIZE characters, the size passed on below. A missing
// property leaves it untouched, whereas a property whose value cannot be read gives "n/a"; both
// answer the failure.
int KAL_GetLogicalLinkStatus(KovaTag function, char* text) {
    if (text == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag prop = 0;
    int rc = KAL_get_node_tag(function, "LogicalLinkStatus", &prop, KOVA_NODE_PROPERTY);
    if (rc != 0) return rc;
    rc = KAL_get_property_val(function, prop, text, KAL_VALUE_SIZE);
    if (rc != 0) SetText(text, KAL_VALUE_SIZE, "n/a");
    return rc;
}

// The iSCSI function keeps its link status two groups down, so those are resolved first and the
// plain reader is used on the inner one. A failed lookup leaves `text` unchanged.
int KAL_GetiSCSILogicalLinkStatus(KovaTag function, char* text) {
    if (text == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag network = 0;
    KovaTag nicConfig = 0;
    int rc = Group(function, "Network", &network);
    if (rc == 0) rc = Group(network, "NICConfiguration", &nicConfig);
    if (rc != 0) return rc;
    return KAL_GetLogicalLinkStatus(nicConfig, text);
}

// Two independent reads: the link text may fail without effect on the result, which depends on
// "PortState" alone. As in the other link readers, `text` needs KAL_VALUE_SIZE characters.
int KAL_GetPhysicalLinkStatus(KovaTag port, char* text, int* portState) {
    if (text == nullptr || portState == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag prop = 0;
    if (KAL_get_node_tag(port, "PhysicalLinkStatus", &prop, KOVA_NODE_PROPERTY) != 0 ||
        KAL_get_property_val(port, prop, text, KAL_VALUE_SIZE) != 0)
        text[0] = '\0';  // not reported; the text then says nothing
    int rc = KAL_get_node_tag(port, "PortState", &prop, KOVA_NODE_PROPERTY);
    if (rc != 0) return rc;
    // Starts empty, and an empty state is a valid case below: it counts as 2.
    char state[KAL_VALUE_SIZE] = {};
    rc = KAL_get_property_val(port, prop, state, sizeof state);
    if (rc != 0) return rc;
    // The texts are matched in any case: "Disabled" gives 0, "ENABLED" gives 1, and "Not
    // Supported", "NA", "N/A" or nothing give 2.
    if (strcasecmp(state, "disabled") == 0) {
        *portState = 0;
    } else if (strcasecmp(state, "enabled") == 0) {
        *portState = 1;
    } else if (strcasecmp(state, "Not Supported") == 0 || strcasecmp(state, "NA") == 0 ||
               strcasecmp(state, "N/A") == 0 || state[0] == '\0') {
        *portState = 2;
    } else {
        // An unknown text is an error and not a guess; `*portState` keeps the caller's value,
        // while `text` has already been filled.
        return KAL_STATUS_LIBRARY;
    }
    return 0;
}
