// Walks the converged-controller tree the way discovery does: controllers, then per controller its
// iSCSI, NIC and FCoE functions.
#include "kal_inventory.h"

#include "Kal.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Builds the inventory as plain text, one formatted line at a time, by appending to the caller's
// string. KalInventory starts the client, walks the controllers and hands each controller's tag to
// Functions, which indents the iSCSI, NIC and FCoE functions below it. The client has to be
// started before the first enumeration, and once started it is ended on the way out even when the
// walk stopped early. Records are read fresh per tag, so nothing is shared between lines but the
// output string.
void Add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Add(std::string& out, const char* format, ...) {
    // A line holds at most 511 characters; vsnprintf cuts a longer one and still terminates it.
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    out += line;
}

std::string Mac(const uint8_t* m) {
    char t[24];
    std::snprintf(t, sizeof t, "%02x-%02x-%02x-%02x-%02x-%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return t;
}

std::string Pci(const KalPciIds& p) {
    // Domain, bus, device and function take 12 characters and the two id pairs 9 each; with two
    // spaces that makes 32, well inside the buffer.
    char t[64];
    std::snprintf(t, sizeof t, "%04x:%02x:%02x.%x %04x:%04x %04x:%04x", p.DomainNumber, p.BusNumber, p.DeviceNumber,
                  p.FunctionNumber, p.VendorID, p.DeviceID, p.SubsysVendorID, p.SubsysDeviceID);
    return t;
}

void Functions(std::string& out, KovaTag controller) {
    std::vector<uint32_t> tags(KAL_MIN_ARRAY);
    // count goes in as the size of the array and comes back as the number of tags, so it is set
    // again before the NIC and FCoE enumerations.
    uint32_t count = KAL_MIN_ARRAY;
    // The second argument picks the kind: 2 for iSCSI, 1 for NIC, 0 for FCoE. A kind that cannot
    // be enumerated is left out, and its status does not reach KalInventory.
    if (KAL_EnumerateHbas(controller, 2, &count, tags.data()) == 0) {
        for (uint32_t i = 0; i < count; ++i) {
            auto rec = std::make_unique<KalIscsiFunctionRecord>();
            KalNicConfigRecord nic{};
            char link[KAL_VALUE_SIZE] = "";
            int rc = KAL_GetiSCSIPhysicalProperties(static_cast<KovaTag>(tags[i]), rec.get());
            KAL_GetiSCSINicConfigProperties(static_cast<KovaTag>(tags[i]), &nic);
            KAL_GetiSCSILogicalLinkStatus(static_cast<KovaTag>(tags[i]), link);
            // Byte 8 of PCI configuration space is the revision id. The status shown is that of
            // the physical properties read alone.
            Add(out, "  iSCSI %u: pci %s rev %02x port %d mac %s permanent %s link %s (status %d)\n", i,
                Pci(rec->pci).c_str(), rec->pciConfig[8], rec->PortNumber, Mac(nic.MACAddress).c_str(),
                Mac(nic.PermanentMACAddress).c_str(), link, rc);
        }
    }
    count = KAL_MIN_ARRAY;
    if (KAL_EnumerateHbas(controller, 1, &count, tags.data()) == 0) {
        for (uint32_t i = 0; i < count; ++i) {
            auto rec = std::make_unique<KalNicFunctionRecord>();
            KAL_GetNicPhysicalProperties(static_cast<KovaTag>(tags[i]), rec.get());
            Add(out, "  NIC %u: pci %s rev %02x port %d %s mac %s permanent %s factory %s link %s vNIC %d\n", i,
                Pci(rec->pci).c_str(), rec->pciConfig[8], rec->PortNumber, rec->IfName, Mac(rec->MACAddress).c_str(),
                Mac(rec->PermanentMACAddress).c_str(), Mac(rec->FactoryDefaultMACAddress).c_str(),
                rec->LogicalLinkStatus, rec->vnic.vNICEnabled);
        }
    }
    count = KAL_MIN_ARRAY;
    if (KAL_EnumerateHbas(controller, 0, &count, tags.data()) == 0) {
        for (uint32_t i = 0; i < count; ++i) {
            auto rec = std::make_unique<KalPortRecord>();
            KalPciIds pci{};
            KAL_GetGroup_PortDiscoveryAndConfiguration(static_cast<KovaTag>(tags[i]), rec.get());
            KAL_GetGroup_PCI(static_cast<KovaTag>(tags[i]), &pci);
            Add(out, "  FCoE %u: pci %s port %d wwpn %s link %s speed %s state %d\n", i, Pci(pci).c_str(),
                rec->PortNumber, rec->FCoEWWPN, rec->PhysicalLinkStatus, rec->FCoELinkSpeed, rec->PortState);
        }
    }
}

}  // namespace

int KalInventory(std::string& out) {
    char service[KAL_VALUE_SIZE] = "";
    char hierarchy[KAL_VALUE_SIZE] = "";
    // A client that did not start is not ended: this path returns before KAL_KOVA_Exit.
    int rc = KAL_KOVA_Init(service, hierarchy);
    if (rc != 0) {
        Add(out, "KOVA not available (%d)\n", rc);
        return rc;
    }
    Add(out, "KOVA service %s, hierarchy %s\n", service, hierarchy);
    std::vector<uint32_t> tags(KAL_MIN_ARRAY);
    uint32_t count = KAL_MIN_ARRAY;
    rc = KAL_EnumerateStrandcores(&count, tags.data());
    // A controller whose properties cannot be read is still printed with its functions, then rc
    // ends the walk.
    for (uint32_t c = 0; rc == 0 && c < count; ++c) {
        const auto tag = static_cast<KovaTag>(tags[c]);
        auto p = std::make_unique<KalQbProperties>();
        rc = KAL_GetQBProperties(tag, p.get());
        Add(out, "Controller %u: %s %s, serial %s, %s\n", c, p->Manufacturer, p->ModelNumber, p->SerialNumber,
            KAL_isControllerAlive(tag) != 0 ? "alive" : "dead");
        Add(out, "  firmware active %s, on flash %s, BIOS %s, boot code %s, NCSI %s\n", p->ActiveFirmwareVersion,
            p->FirmwareVersionOnFlash, p->BIOSVersion, p->BootCodeVersion, p->NCSIVersion);
        Add(out, "  Vantry serial %s, OEM serial %s, FFV name %s, temperature %d\n", p->VantrySerialNumber,
            p->OEMSerialNumber, p->FFVName, p->StrandcoreOnDieTemperature);
        Functions(out, tag);
    }
    // The exit call runs whatever the walk gave; a walk failure takes precedence over the exit
    // status in the result.
    int rcExit = KAL_KOVA_Exit();
    return rc != 0 ? rc : rcExit;
}
