// The phases this build does not carry yet: firmware-matrix decisions, downloads, the XML report
// and the kernel-interface discovery. Each one either refuses with a failure status or cannot be
// reached (the switch that leads to it is refused first); none ever reports success.
#ifndef GRELLAN_PENDING_H
#define GRELLAN_PENDING_H

struct HbaRecord;

// 1 when the XML report can be written; the main flow refuses /xml otherwise.
int isXmlReportAvailable();
// 1 when the sysfs library could be loaded (the main flow ends with 20 otherwise).
int isLibSysfsAvailable();

// Reports each matrix line's model word as recognised or not.
void verifyFWmatrixEntries();
// The per-record decisions of an update run: matrix and automatic selection.
void useFwMatrix(HbaRecord* rec);
void useAutoDiscovery(HbaRecord* rec);

// Kernel-interface discovery and driver handling (only with /sysfs).
int isKqnetDriverLoaded();
void selectKernelFlashMethod();
void discoverKernelFunctions();
int isRHEL5();
void restore_modprobe_file();

// XML report elements (only with /xml).
void printXML_OpenVersionTag();
void printXML_OpenSVMTag(const char* kind);
void printXML_CloseSVMTag(const char* kind);
void printXML_ExecutionModeDeviceTag(const HbaRecord* rec);
void printXML_CloseDeviceTag();
void printXML_UnsupportedHba(const HbaRecord* rec);
void printXML_InventoryModeDevice(const HbaRecord* rec);
void printXML_RebootTag(int reboot);

#endif
