// Host checks and kernel-interface discovery (/sysfs): the sysfs library, the NIC driver, the
// kernel release and ethtool's flash support that choose the NIC flash mechanism; the walks over
// the net, scsi_host and fc_host classes that add converged functions; the PCI scan; the NIC
// functions' firmware versions and interface state.
#ifndef GRELLAN_HOST_H
#define GRELLAN_HOST_H

#include <cstdint>
#include <string>

extern char LINUX_KERNEL_VER[64];

int is_nic_dev_id(uint32_t deviceId);
int is_iscsi_dev_id(uint32_t deviceId);
int is_fcoe_dev_id(uint32_t deviceId);

// The library handle (dlclose it), or null. Tried: LIBSYSFS_PATH, LIBSYSFS_PATH2, then the soname.
void* getLibSysfsHandle();
int isLibSysfsAvailable();

int isKqnetDriverLoaded();
int getKernelVersion();
int isKernelSupported();
int isEthtoolSupported();
int isRHEL5();
int updateFirmwareTimeout();

void getSysFSFCOEDevices(const char* driverName);
void getSysFSSCSIDevices();
void getSysFSNICDevices();
void dump_pci_devices();
int updateNICDevices();
void updateNICFirmware();
void updateCNAFirmware(const struct HbaRecord* nic);
void updateNICInterfaceStatus();

// Offered readers of a sysfs attribute file. getDeviceID: the file's last line (at most 255
// characters) without its last character, as a hexadecimal number; 0 for an empty file or one
// that cannot be opened (with a message). getMacAddress: the whole file (at most 5119 characters)
// without its last character into out; 0, or 4 when the file cannot be opened (with a message).
uint32_t getDeviceID(const char* path);
int getMacAddress(char* out, size_t outSize, const char* path);

// The steps of the main flow: the mechanism choice after the driver check, and the discovery
// after the utility's listing.
void selectKernelFlashMethod();
void discoverKernelFunctions();

// Pure pieces, tested on their own.
// The word after the first "version" of a /proc/version text (at most 63 characters), or "".
std::string kernelReleaseFromVersionText(const std::string& text);
// 1 when the release allows ethtool flashing (3 or later, or 2.6.32 and later in the old rule).
int kernelAllowsEthtool(const char* release, int* major, int* minor, int* patch);
// Field 7 of the release text (split at single blanks), as major and minor numbers; false when
// there is no such field.
bool redhatReleaseNumbers(const std::string& text, long* major, long* minor);
// True when the lsmod output lists the module by its exact name.
bool lsmodListsModule(const std::string& output, const char* module);
// The value of ethtool -i's "firmware-version:" line, or "".
std::string ethtoolFirmwareVersion(const std::string& output);

#endif
