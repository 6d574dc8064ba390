// Controller properties: identity, versions and state of a converged controller (KalQbProperties),
// whether it is alive, whether it supports loopback diagnostics.
#include "Kal.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

#define KAL_TEXT(rec, field) KalPropertyRequest{#field, (rec)->field, sizeof((rec)->field)}

// Notes a reader's status: 64 (library status 14) is kept for the caller, as the layer reports it.
struct LastError {
    bool seen = false;
    int Note(int rc) {
        if (rc == KAL_STATUS_LAST_ERROR) seen = true;
        return rc;
    }
};

// Reads the texts one by one, so that a property the library refuses with 14 takes no other with
// it; when any read failed, the fields left empty read "Not Available": an empty text is a value
// (an FFV name never written), and a text that could not be read must not pass for one.
void ReadTextsOrNotAvailable(KovaTag tag, KalPropertyRequest* req, int count, LastError& last) {
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        if (last.Note(KAL_GetStringProperties(tag, 1, &req[i])) != 0) failed = true;
    }
    if (!failed) return;
    for (int i = 0; i < count; ++i) {
        auto* field = static_cast<char*>(req[i].dest);
        if (field[0] == '\0') std::snprintf(field, req[i].size < 32 ? req[i].size : 32, "%s", "Not Available");
    }
}

}  // namespace

// Every property is read, also after one the library refuses with 14 (which is still reported):
// a field that could not be read holds its failure value, never what happened to be there.
int KAL_GetQBProperties(KovaTag controller, KalQbProperties* p) {
    if (p == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    LastError last;

    KalPropertyRequest step1[] = {
        KAL_TEXT(p, ActiveFirmwareVersion), KAL_TEXT(p, BIOSVersion),        KAL_TEXT(p, BootCodeVersion),
        KAL_TEXT(p, Capabilities),          KAL_TEXT(p, ControllerStatus),   KAL_TEXT(p, Description),
        KAL_TEXT(p, FirmwareStatus),        KAL_TEXT(p, FirmwareVersionOnFlash), KAL_TEXT(p, Manufacturer),
        KAL_TEXT(p, ModelNumber),           KAL_TEXT(p, SerialNumber),       KAL_TEXT(p, PHYFirmwareVersion),
        KAL_TEXT(p, PHYConfigurationId),    KAL_TEXT(p, Skyledger),          KAL_TEXT(p, IsSecureJumperEnabled),
    };
    ReadTextsOrNotAvailable(controller, step1, 15, last);

    KalPropertyRequest temp[] = {{"StrandcoreOnDieTemperature", &p->StrandcoreOnDieTemperature, 0}};
    p->temperatureRead = last.Note(KAL_GetIntProperties(controller, 1, temp)) == 0 ? 1 : 0;
    if (p->temperatureRead == 0) p->StrandcoreOnDieTemperature = 0;
    if (p->StrandcoreOnDieTemperature != 0) p->StrandcoreOnDieTemperature &= 0xFF;

    KalPropertyRequest step3[] = {
        KAL_TEXT(p, IPLFileName),     KAL_TEXT(p, FCoEUniversalVersion), KAL_TEXT(p, FCoEx86BIOSVersion),
        KAL_TEXT(p, FCoEEFIVersion),  KAL_TEXT(p, FCoEFCODEVersion),     KAL_TEXT(p, UEFIBIOSVersion),
        KAL_TEXT(p, UEFINICVersion),  KAL_TEXT(p, UEFIFCODEVersion),     KAL_TEXT(p, UEFISCSIVersion),
        KAL_TEXT(p, PXEBIOSVersion),
    };
    ReadTextsOrNotAvailable(controller, step3, 10, last);

    KalPropertyRequest step4[] = {KAL_TEXT(p, PCIExpressLinkSpeed), KAL_TEXT(p, PCIExpressBusWidth)};
    ReadTextsOrNotAvailable(controller, step4, 2, last);

    KalPropertyRequest step5[] = {KAL_TEXT(p, FFVName)};
    ReadTextsOrNotAvailable(controller, step5, 1, last);

    KovaTag group = 0;
    if (KAL_get_node_tag(controller, "OEM", &group, KOVA_NODE_GROUP) == 0) {
        KalPropertyRequest pmw[] = {{"PersonalityManagementWord", &p->PersonalityManagementWord, 0}};
        last.Note(KAL_GetHexProperties(group, 1, pmw));
        KalPropertyRequest serials[] = {KAL_TEXT(p, OEMSerialNumber), KAL_TEXT(p, VantrySerialNumber)};
        for (auto& serial : serials) last.Note(KAL_GetStringProperties(group, 1, &serial));
    }

    p->FATDataValid = 0;
    if (KAL_get_node_tag(controller, "FATData", &group, KOVA_NODE_GROUP) == 0) {
        KalPropertyRequest fat[] = {{"FATDataValid", &p->FATDataValid, 0}};
        if (last.Note(KAL_GetBoolProperties(group, 1, fat)) != 0) p->FATDataValid = 2;
    }

    p->MaxSupportedController = 0;
    p->ControllerType[0] = '\0';
    p->PortControllerName[0] = '\0';
    p->ProtocolSupported[0] = '\0';
    if (KAL_get_node_tag(controller, "NICCIM", &group, KOVA_NODE_GROUP) == 0) {
        KalPropertyRequest max[] = {{"MaxSupportedController", &p->MaxSupportedController, 0}};
        if (last.Note(KAL_GetIntProperties(group, 1, max)) != 0) p->MaxSupportedController = 0;
        KalPropertyRequest cim[] = {KAL_TEXT(p, ControllerType), KAL_TEXT(p, PortControllerName),
                                    KAL_TEXT(p, ProtocolSupported)};
        for (auto& text : cim) last.Note(KAL_GetStringProperties(group, 1, &text));
    }

    p->NCSIVersion[0] = '\0';
    int rc = KAL_get_node_tag(controller, "NCSI", &group, KOVA_NODE_GROUP);
    if (rc == 0) {
        KalPropertyRequest ncsi[] = {KAL_TEXT(p, NCSIVersion)};
        rc = last.Note(KAL_GetStringProperties(group, 1, ncsi));
    }
    if (rc != 0) std::snprintf(p->NCSIVersion, sizeof p->NCSIVersion, "%s", "Not Available");
    return last.seen ? KAL_STATUS_LAST_ERROR : 0;
}

int KAL_isControllerAlive(KovaTag controller) {
    KovaTag prop = 0;
    if (KAL_get_node_tag(controller, "ControllerStatus", &prop, KOVA_NODE_PROPERTY) != 0) return 1;
    char value[KAL_VALUE_SIZE] = {};
    if (KAL_get_property_val(controller, prop, value, sizeof value) != 0) return 1;
    return strcasecmp(value, "Dead") == 0 ? 0 : 1;
}

int KAL_GetDiagnosticsProperties(KovaTag tag, int* loopbackSupported) {
    if (loopbackSupported == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int rc = KAL_get_node_tag(tag, "Diagnostics", &group, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    KalPropertyRequest req[] = {{"IsLoopbackSupported", loopbackSupported, 0}};
    KAL_GetBoolProperties(group, 1, req);
    return 0;
}

size_t KAL_SerialNumberForPath(const char* serial, char* out, size_t size) {
    if (out == nullptr || size == 0) return 0;
    size_t n = 0;
    for (const char* s = serial != nullptr ? serial : ""; *s != '\0' && n + 1 < size; ++s) {
        char c = *s;
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
        if (!keep) continue;
        if (n == 0 && c == '.') continue;  // no hidden file, no "." or ".." element
        out[n++] = c;
    }
    out[n] = '\0';
    return n;
}
