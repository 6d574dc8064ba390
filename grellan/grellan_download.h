// One download: the utility's "download" command for an FC HBA or a converged adapter, or the
// kernel's NIC flash (ethtool or the interface's "flash_fw" file) for the NIC functions found
// through sysfs; the outcome becomes the record's status, download state, counters and result line.
#ifndef GRELLAN_DOWNLOAD_H
#define GRELLAN_DOWNLOAD_H

#include <string>
#include <vector>

struct HbaRecord;
struct CLUImage;

// The command of a download, as an argv or as the flash-file write.
struct DownloadCommand {
    enum class Kind { Utility, Ethtool, SysfsFlash } kind = Kind::Utility;
    std::vector<std::string> argv;  // Utility: the utility's arguments; Ethtool: the whole argv
    std::string flashFile;          // SysfsFlash: the interface's flash file
    std::string flashText;          // SysfsFlash: what is written to it (the image file name)
};

// purpose 1 boot code, any other firmware; 0 success or preview, 1 failure.
int executeDownload(HbaRecord* rec, const CLUImage* image, int purpose);
int executeFwDownload(HbaRecord* rec, const CLUImage* image);
int executeBiosDownload(HbaRecord* rec, const CLUImage* image);

// 0 with the command built; 1 when it cannot be (an interface name that is not one, or an image the
// firmware loader's directory did not take whole).
int prepareFwDownloadCommand(const HbaRecord* rec, const char* fileName, DownloadCommand& cmd);
int prepareBiosDownloadCommand(const HbaRecord* rec, const char* fileName, DownloadCommand& cmd);

// Puts the image into the firmware loader's directory, replacing an earlier file of its name only
// once whole: 0, or the errno of the failed step (after its message). Names that are not plain file names are refused (EINVAL) and nothing is touched.
int copyUFI_To_SysFS_FW_DIR(const char* fileName);

// Copies the record's outcome to every function of its adapter (itself included).
void updateCNAdownloadStatus(const HbaRecord* rec);

// The text the NIC flash outcome leaves in the capture for an exit status.
std::string nicFlashOutcomeText(int exitStatus);

// A network interface name that can stand in a /sys/class/net path and an argv.
bool isInterfaceName(const char* name);

#endif
