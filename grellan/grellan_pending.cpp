// Stand-ins for the phases this build does not carry yet. An update run that reaches them fails
// every download it would have made, with a message saying why; nothing here reports success.
#include "grellan_pending.h"

#include "grellan_common.h"
#include "grellan_supported_dev.h"

namespace {

void downloadNotBuilt(HbaRecord* rec) {
    logOutput("\n%s: Error - firmware selection and download are not built in this version: HBA = %s\n",
              grellanUtil, rec->model);
    rec->fwDownloadStatus = 3;  // "Download failed."
    ++fwMatch;
    ++numDownloads;
    ++numFailedDownloads;
}

}  // namespace

int isXmlReportAvailable() {
    return 0;
}

int isLibSysfsAvailable() {
    return 0;
}

void verifyFWmatrixEntries() {}

void useFwMatrix(HbaRecord* rec) {
    downloadNotBuilt(rec);
}

void useAutoDiscovery(HbaRecord* rec) {
    downloadNotBuilt(rec);
}

// Unreachable while isLibSysfsAvailable() is 0: /sysfs ends the run first.
int isKqnetDriverLoaded() {
    return 0;
}
void selectKernelFlashMethod() {}
void discoverKernelFunctions() {}
int isRHEL5() {
    return 0;
}
void restore_modprobe_file() {}

// Unreachable while isXmlReportAvailable() is 0: /xml is refused first.
void printXML_OpenVersionTag() {}
void printXML_OpenSVMTag(const char*) {}
void printXML_CloseSVMTag(const char*) {}
void printXML_ExecutionModeDeviceTag(const HbaRecord*) {}
void printXML_CloseDeviceTag() {}
void printXML_UnsupportedHba(const HbaRecord*) {}
void printXML_InventoryModeDevice(const HbaRecord*) {}
void printXML_RebootTag(int) {}
