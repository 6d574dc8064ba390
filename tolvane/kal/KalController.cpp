// Controller properties: identity, versions and state of a converged controller (KalQbProperties),
// whether it is alive, whether it supports loopback diagnostics.
#include "Kal.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

#define KAL_TEXT(rec, field) KalPropertyRequest{#field, (rec)->field, sizeof((rec)->field)}

// Runs a text read; on a failure other than 64 the fields left empty read "Not Available".
int ReadTextsOrNotAvailable(KovaTag tag, KalPropertyRequest* req, int count) {
    int rc = KAL_GetStringProperties(tag, count, req);
    if (rc == KAL_STATUS_LAST_ERROR) return rc;
    if (rc != 0) {
        for (int i = 0; i < count; ++i) {
            auto* field = static_cast<char*>(req[i].dest);
            if (field[0] == '\0') std::snprintf(field, req[i].size < 32 ? req[i].size : 32, "%s", "Not Available");
        }
    }
    return 0;
}

}  // namespace

int KAL_GetQBProperties(KovaTag controller, KalQbProperties* p) {
    if (p == nullptr) return KAL_STATUS_BAD_ARGUMENT;

    KalPropertyRequest step1[] = {
        KAL_TEXT(p, ActiveFirmwareVersion), KAL_TEXT(p, BIOSVersion),        KAL_TEXT(p, BootCodeVersion),
        KAL_TEXT(p, Capabilities),          KAL_TEXT(p, ControllerStatus),   KAL_TEXT(p, Description),
        KAL_TEXT(p, FirmwareStatus),        KAL_TEXT(p, FirmwareVersionOnFlash), KAL_TEXT(p, Manufacturer),
        KAL_TEXT(p, ModelNumber),           KAL_TEXT(p, SerialNumber),       KAL_TEXT(p, PHYFirmwareVersion),
        KAL_TEXT(p, PHYConfigurationId),    KAL_TEXT(p, Skyledger),          KAL_TEXT(p, IsSecureJumperEnabled),
    };
    if (ReadTextsOrNotAvailable(controller, step1, 15) == KAL_STATUS_LAST_ERROR) return KAL_STATUS_LAST_ERROR;

    KalPropertyRequest temp[] = {{"StrandcoreOnDieTemperature", &p->StrandcoreOnDieTemperature, 0}};
    int rc = KAL_GetIntProperties(controller, 1, temp);
    if (rc == KAL_STATUS_LAST_ERROR) return rc;
    if (rc != 0) p->StrandcoreOnDieTemperature = 0;
    if (p->StrandcoreOnDieTemperature != 0) p->StrandcoreOnDieTemperature &= 0xFF;

    KalPropertyRequest step3[] = {
        KAL_TEXT(p, IPLFileName),     KAL_TEXT(p, FCoEUniversalVersion), KAL_TEXT(p, FCoEx86BIOSVersion),
        KAL_TEXT(p, FCoEEFIVersion),  KAL_TEXT(p, FCoEFCODEVersion),     KAL_TEXT(p, UEFIBIOSVersion),
        KAL_TEXT(p, UEFINICVersion),  KAL_TEXT(p, UEFIFCODEVersion),     KAL_TEXT(p, UEFISCSIVersion),
        KAL_TEXT(p, PXEBIOSVersion),
    };
    if (ReadTextsOrNotAvailable(controller, step3, 10) == KAL_STATUS_LAST_ERROR) return KAL_STATUS_LAST_ERROR;

    KalPropertyRequest step4[] = {KAL_TEXT(p, PCIExpressLinkSpeed), KAL_TEXT(p, PCIExpressBusWidth)};
    if (ReadTextsOrNotAvailable(controller, step4, 2) == KAL_STATUS_LAST_ERROR) return KAL_STATUS_LAST_ERROR;

    KalPropertyRequest step5[] = {KAL_TEXT(p, FFVName)};
    if (ReadTextsOrNotAvailable(controller, step5, 1) == KAL_STATUS_LAST_ERROR) return KAL_STATUS_LAST_ERROR;

    KovaTag group = 0;
    if (KAL_get_node_tag(controller, "OEM", &group, KOVA_NODE_GROUP) == 0) {
        KalPropertyRequest pmw[] = {{"PersonalityManagementWord", &p->PersonalityManagementWord, 0}};
        if (KAL_GetHexProperties(group, 1, pmw) == KAL_STATUS_LAST_ERROR) return KAL_STATUS_LAST_ERROR;
        KalPropertyRequest serials[] = {KAL_TEXT(p, OEMSerialNumber), KAL_TEXT(p, VantrySerialNumber)};
        if (KAL_GetStringProperties(group, 2, serials) == KAL_STATUS_LAST_ERROR) return KAL_STATUS_LAST_ERROR;
    }

    p->FATDataValid = 0;
    if (KAL_get_node_tag(controller, "FATData", &group, KOVA_NODE_GROUP) == 0) {
        KalPropertyRequest fat[] = {{"FATDataValid", &p->FATDataValid, 0}};
        if (KAL_GetBoolProperties(group, 1, fat) == KAL_STATUS_LAST_ERROR) return KAL_STATUS_LAST_ERROR;
    }

    p->MaxSupportedController = 0;
    p->ControllerType[0] = '\0';
    p->PortControllerName[0] = '\0';
    p->ProtocolSupported[0] = '\0';
    if (KAL_get_node_tag(controller, "NICCIM", &group, KOVA_NODE_GROUP) == 0) {
        KalPropertyRequest max[] = {{"MaxSupportedController", &p->MaxSupportedController, 0}};
        if (KAL_GetIntProperties(group, 1, max) == KAL_STATUS_LAST_ERROR) return KAL_STATUS_LAST_ERROR;
        KalPropertyRequest cim[] = {KAL_TEXT(p, ControllerType), KAL_TEXT(p, PortControllerName),
                                    KAL_TEXT(p, ProtocolSupported)};
        if (KAL_GetStringProperties(group, 3, cim) == KAL_STATUS_LAST_ERROR) return KAL_STATUS_LAST_ERROR;
    }

    p->NCSIVersion[0] = '\0';
    rc = KAL_get_node_tag(controller, "NCSI", &group, KOVA_NODE_GROUP);
    if (rc == 0) {
        KalPropertyRequest ncsi[] = {KAL_TEXT(p, NCSIVersion)};
        rc = KAL_GetStringProperties(group, 1, ncsi);
        if (rc == KAL_STATUS_LAST_ERROR) return rc;
    }
    if (rc != 0) std::snprintf(p->NCSIVersion, sizeof p->NCSIVersion, "%s", "Not Available");
    return 0;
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
