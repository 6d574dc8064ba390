// Entry points of the simulated driver, called by the interposed system calls.
#ifndef SIM_DRIVER_DRIVER_H
#define SIM_DRIVER_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

namespace simdrv {

// SG_IO on a bsg node ("fc_host3", "rport-2:0-1"). Returns the ioctl result; -1 with errno set.
int sgIo(const std::string& node, void* hdr);
// SG_IO on a LUN's sg, block or tape node ("sg3", "sdc", "st0"); the same results.
int scsiIo(const std::string& dev, void* hdr);

// SG_IO (version-3 header) on a LUN's device node ("sg3", "sdc", "st0"): INQUIRY from the
// description, CHECK CONDITION for anything else. -1 with ENOTTY when no LUN has that node.
int scsiIo(const std::string& node, void* hdr);

// An active sysfs attribute: of a SCSI host "board_mode", "issue_reset", "board_online", "ctlreg"
// and the driver parameters; of an FC host "vport_create" and "vport_delete"; of a virtual port
// its "symbolic_name" (host is then the parent's, attr "fc_vports/vport-H:0-N/symbolic_name").
bool isActiveAttribute(const std::string& name);
// A write to it at a byte offset; returns 0 or the errno the write fails with.
int attributeWrite(int host, const std::string& attr, const std::string& value, off_t offset = 0);

// A read of an fc_host statistics counter at that path is about to start: a counter that moves
// with traffic advances by its step first.
void statisticsRead(const char* path);

// The NIC driver's firmware-flash file of a network interface (".../net/<ifname>/flash_fw"): a
// write names a file below /lib/firmware that the driver flashes. Returns 0 or an errno.
constexpr const char* kNicFlashAttribute = "flash_fw";
int nicFlashWrite(const std::string& ifname, const std::string& value);

// Sleeps: true when the server fast-forwards them (the duration is added to the total).
bool fastForwardSleep(uint64_t micros);

// The SCSI-transport netlink socket (protocol 18).
int nlSocket(int type);
bool nlIsOurs(int fd);
int nlBind(int fd, const sockaddr* addr, socklen_t len);
int nlGetsockname(int fd, sockaddr* addr, socklen_t* len);
int nlSetsockopt(int fd, int level, int name, const void* val, socklen_t len, bool& handled);
int nlGetsockopt(int fd, int level, int name, void* val, socklen_t* len, bool& handled);
ssize_t nlRecvmsg(int fd, msghdr* msg, int flags);
ssize_t nlRecvfrom(int fd, void* buf, size_t n, int flags, sockaddr* from, socklen_t* fromLen);
ssize_t nlSend(int fd, size_t n);
void nlClose(int fd);

}  // namespace simdrv

#endif
