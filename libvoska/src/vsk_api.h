// libvoska internals: logging, sysfs access, text tables, host/port/LUN model and the sysfs scans.
// Nothing here is exported; the C interface is libvoska_api.h.
#ifndef VSK_API_H
#define VSK_API_H

#include "libvoska_api.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// ---- Logging --------------------------------------------------------------------------------------

inline constexpr const char* vsk_mask_file = "/tmp/libvoska_syslog_enable";

extern std::atomic<uint32_t> libvoska_logging_enable;  // mask in force, 0 when the file is missing
extern std::atomic<time_t> logging_start_time;         // when the mask was last read

void libvoska_open_syslog();
int libvoska_syslog(uint32_t enabled, const char* format, ...) __attribute__((format(printf, 2, 3)));
void libvoska_backtrace();
int libvoska_syslog_unlink();

// The mask file is trusted only when it is a regular file owned by root that no one else may write.
bool vsk_mask_file_trusted(const struct stat& st);
// Parses the mask text ("%08x"); 0 when it holds no number.
uint32_t vsk_mask_from_text(const char* text);

// ---- Name tables ----------------------------------------------------------------------------------

// A table ends with an entry whose name is null; its val answers "no match" in str2enum.
struct named_const {
    const char* name;
    uint32_t val;
};

uint32_t str2enum(const char* str, const named_const* descr);
int enum2str(char* str, size_t str_len, uint32_t val, const named_const* descr);
uint32_t str2bitfield(const char* str, char sep, const named_const* descr);
int bitfield2str(char* str, size_t str_len, uint32_t val, char sep, const named_const* descr);
char* vsk_str_chop_cr(char* str_buff);

// ---- Driver module --------------------------------------------------------------------------------

// True when the module tools know "zorvfcoe"; asked once, kept for the life of the process.
bool vsk_zorvfcoe_installed();

// Writes the driver-prefixed parameter name ("zorvfcoe_%s" or "tfcd_%s"); returns its length.
int get_parm_util(char* drvr, size_t drvr_len, const char* parm);

extern const char temp_sensor[];
extern const char topology[];
extern const char enable_fcp_priority[];
extern const char enable_auth_util[];

// ---- Sysfs access (every generic accessor asks the compatibility tables first) --------------------

char* vsk_sysfs_read_str(const char* dir_name, const char* file_name, char* ret_val, size_t buff_len);
int vsk_sysfs_write_str(const char* dir_name, const char* file_name, const char* out_str);
int vsk_sysfs_write_hexuint64(const char* dir_name, const char* file_name, uint64_t out_val);
int vsk_sysfs_read_int(const char* dir_name, const char* file_name);
uint32_t vsk_sysfs_read_uint(const char* dir_name, const char* file_name);
uint32_t vsk_sysfs_read_hexuint32(const char* dir_name, const char* file_name);
uint64_t vsk_sysfs_read_hexuint64(const char* dir_name, const char* file_name);
int vsk_sysfs_test_file(const char* dir_name, const char* file_name);
int vsk_sysfs_read_binfile(const char* dir_name, const char* file_name, void* buff, off_t offset,
                           size_t buff_len);
int vsk_sysfs_write_binfile(const char* dir_name, const char* file_name, const void* buff, off_t offset,
                            size_t buff_len);
int vsk_sysfs_lock_binfile(const char* dir_name, const char* file_name);
int vsk_sysfs_unlock_binfile(int file_desc);
int vsk_sysfs_read_locked_fd(int file_desc, void* buff, off_t offset, size_t buff_len);
int vsk_sysfs_write_locked_fd(int file_desc, const void* buff, off_t offset, size_t buff_len);
int vsk_sysfs_test_dir(const char* dir_name);

// One attribute line as a text; absent when refused, unreadable or empty.
std::optional<std::string> vsk_sysfs_read_text(const char* dir_name, const char* file_name);

// Sorted names of a directory that begin with prefix (all names when prefix is empty; never "." or "..").
// A directory that cannot be opened lists nothing; `opened` tells the two apart.
std::vector<std::string> vsk_list_dir(const char* dir_name, const char* prefix, bool* opened = nullptr);
// Target of a symbolic link; absent when it cannot be read.
std::optional<std::string> vsk_read_link(const char* path);

// ---- Host, port and LUN records -------------------------------------------------------------------

struct vsk_port;
struct vsk_host;

struct vsk_lun {
    vsk_lun() = default;
    vsk_lun(const vsk_lun&) = delete;
    vsk_lun& operator=(const vsk_lun&) = delete;
    ~vsk_lun();

    std::unique_ptr<vsk_lun> next;  // ascending id
    vsk_port* port = nullptr;
    uint64_t id = 0;
    size_t serial_number_len = 0;
    std::optional<std::string> serial_number;
    std::optional<std::string> generic_scsi_dev;
    std::optional<std::string> block_dev;
    std::optional<std::string> tape_dev;
};

struct vsk_port {
    vsk_port() = default;
    vsk_port(const vsk_port&) = delete;
    vsk_port& operator=(const vsk_port&) = delete;
    ~vsk_port();

    std::unique_ptr<vsk_port> next;  // ascending id
    vsk_host* host = nullptr;
    std::unique_ptr<vsk_lun> lun_list;
    uint32_t id = 0;
    uint32_t scsi_target_id = 0;
    int roles = 0;
    uint8_t wwnn[8] = {};
    uint8_t wwpn[8] = {};
    uint32_t port_id = 0;
    const std::optional<std::string>* serial_number = nullptr;  // the host's, for the host's own port
    uint32_t mlomgmt = 0;
};

// Reader-writer lock of a host. glibc's default kind lets a thread that holds it shared take it
// shared again while a writer waits, which two entry points rely on.
class vsk_rwlock {
public:
    vsk_rwlock() { pthread_rwlock_init(&lock_, nullptr); }
    ~vsk_rwlock() { pthread_rwlock_destroy(&lock_); }
    vsk_rwlock(const vsk_rwlock&) = delete;
    vsk_rwlock& operator=(const vsk_rwlock&) = delete;
    void read_lock() { pthread_rwlock_rdlock(&lock_); }
    void write_lock() { pthread_rwlock_wrlock(&lock_); }
    void unlock() { pthread_rwlock_unlock(&lock_); }
    pthread_rwlock_t* native() { return &lock_; }

private:
    pthread_rwlock_t lock_;
};

struct vsk_host {
    vsk_host() = default;
    vsk_host(const vsk_host&) = delete;
    vsk_host& operator=(const vsk_host&) = delete;
    ~vsk_host();

    std::unique_ptr<vsk_host> next;  // ascending id
    std::unique_ptr<vsk_port> port_list;
    vsk_rwlock rwlock;
    uint32_t id = 0;  // SCSI host number
    int vend_idx = 0;
    int brd_idx = -1;
    vsk_port port;
    uint32_t topology = 0;
    uint32_t events_count = 0;
    uint32_t missed_events_count = 0;
    uint32_t refresh_timer = 0;
    std::optional<std::string> pci_dev;  // /sys/devices/.../<domain:bus:dev.fn>/
    std::optional<std::string> info;
    std::optional<std::string> serial_number;
    std::optional<std::string> hardware_version;
    std::optional<std::string> firmware_revision;
    std::optional<std::string> option_rom_version;
    std::optional<std::string> protocol;
    std::optional<std::string> npiv_info;
    std::vector<uint8_t> stat_reset;
    int temp_sensor_support = 0;
};

// Process-wide host list, built once by the host scan.
extern std::unique_ptr<vsk_host> vsk_host_list;
extern uint32_t vsk_host_count;

// List operations; `last` is an optional hint from the same list.
vsk_host* vsk_host_insert(std::unique_ptr<vsk_host>& list, vsk_host* last, std::unique_ptr<vsk_host> new_host);
std::unique_ptr<vsk_host> vsk_host_remove(std::unique_ptr<vsk_host>& list, vsk_host* last, vsk_host* host);
vsk_port* vsk_host_insert_port(vsk_host* host, vsk_port* last, std::unique_ptr<vsk_port>& new_port);
std::unique_ptr<vsk_port> vsk_host_remove_port(std::unique_ptr<vsk_port>& list, vsk_port* last, vsk_port* port);
vsk_lun* vsk_port_insert_lun(vsk_port* port, vsk_lun* last, std::unique_ptr<vsk_lun> new_lun);
std::unique_ptr<vsk_lun> vsk_port_remove_lun(std::unique_ptr<vsk_lun>& lun_list, vsk_lun* last, vsk_lun* lun);

// Look-ups in a list, no locking.
vsk_port* vsk_port_find_by_id(vsk_port* list, uint32_t id);
vsk_port* vsk_port_find_by_target_id(vsk_port* list, uint32_t target_id);
vsk_port* vsk_port_find_by_port_id(vsk_port* list, uint32_t port_id);
vsk_port* vsk_port_find_by_wwpn(vsk_port* list, const uint8_t* wwpn);
vsk_port* vsk_port_find_by_wwnn(vsk_port* list, const uint8_t* wwnn);
vsk_lun* vsk_lun_find_by_id(vsk_lun* list, uint64_t lun_id);

// Host look-ups: the host comes back read-locked; the caller releases it with vsk_host_unlock.
vsk_host* vsk_host_find_by_idx(vsk_host* list, int brd_idx);
vsk_host* vsk_host_find_by_id(vsk_host* list, uint32_t host_id);
vsk_host* vsk_host_find_by_port_id(vsk_host* list, uint32_t port_id);
vsk_host* vsk_host_find_by_wwpn(vsk_host* list, const uint8_t* wwpn);
vsk_host* vsk_host_find_by_wwnn(vsk_host* list, const uint8_t* wwnn);
inline void vsk_host_unlock(vsk_host* host) { host->rwlock.unlock(); }

// Release.
void vsk_lun_clean(vsk_lun* lun);
void vsk_lun_free(std::unique_ptr<vsk_lun> lun);
void vsk_port_free(std::unique_ptr<vsk_port> port);
void vsk_host_clean(vsk_host* host);
int vsk_host_free(std::unique_ptr<vsk_host>& host);  // 0 released; -1 refused (still linked or has ports)

// Derived properties.
int vsk_get_sli_mode(const vsk_host* host);
int vsk_get_sli4_if_type(const vsk_host* host);
int vsk_get_protocol_mode(const vsk_host* host);
int vsk_get_function_type(const vsk_host* host);
int vsk_get_board_sli_mode(uint32_t board);
int vsk_get_board_sli4_if_type(uint32_t board);
int vsk_get_board_protocol_mode(uint32_t board);

// Conversions.
uint64_t vsk_wwn_to_u64(const uint8_t* wwn);
void vsk_u64_to_wwn(uint64_t inm, uint8_t* wwn);
void vsk_lun_id_to_scsi_lun(uint64_t lun_id, uint8_t* scsi_lun);
uint64_t vsk_scsi_lun_to_lun_id(const uint8_t* scsi_lun);

// Debug dumps to standard output.
void vsk_host_logdump(const vsk_host* host);
void vsk_port_logdump(const vsk_port* port);
void vsk_lun_logdump(const vsk_lun* lun);

// ---- Host wrappers around the sysfs accessors ------------------------------------------------------

std::string vsk_host_dir(const vsk_host* host);  // "/sys/class/scsi_host/host%d/"
int vsk_host_ctlreg_read(const vsk_host* host, void* buff, off_t offset, size_t count);
int vsk_host_ctlreg_write(const vsk_host* host, const void* buff, off_t offset, size_t count);
int vsk_host_slimem_read(const vsk_host* host, void* buff, off_t offset, size_t count);
int vsk_host_slimem_write(const vsk_host* host, const void* buff, off_t offset, size_t count);
int vsk_host_stats_read(const vsk_host* host, void* buff, off_t offset, size_t count);
int vsk_host_pcireg_read(const vsk_host* host, void* buff, off_t offset, size_t count);
int vsk_host_mbox_lock(const vsk_host* host);
int vsk_host_mbox_unlock(int file_desc);
int vsk_host_mbox_read(int file_desc, void* buff, off_t offset, size_t count);
int vsk_host_mbox_write(int file_desc, const void* buff, off_t offset, size_t count);
int vsk_host_quarn_lock(const vsk_host* host);
int vsk_host_quarn_unlock(int file_desc);
int vsk_host_quarn_read(int file_desc, void* buff, off_t offset, size_t count);
int vsk_host_quarn_write(int file_desc, const void* buff, off_t offset, size_t count);
uint64_t vsk_host_stat_read(const vsk_host* host, const char* stat_name);
int vsk_host_is_online(const vsk_host* host);
int vsk_host_online(const vsk_host* host);
int vsk_host_offline(const vsk_host* host);
int vsk_host_drv_ver(const vsk_host* host, char* buff, size_t count);
int vsk_host_param_read(const vsk_host* host, const char* param_name, uint32_t* param_value);
int vsk_host_param_write(const vsk_host* host, const char* param_name, uint32_t val, uint32_t* old_val,
                         const char* prefix);

// ---- Scans ----------------------------------------------------------------------------------------

enum sysfs_tree_ver { SLES9 = 0, RHEL4 = 1, LK2_6_12 = 2 };
extern sysfs_tree_ver sysfs_ver;
extern const uint32_t qb_ids[4];

enum rport_role : uint32_t {
    FC_RPORT_ROLE_UNKNOWN = 0,
    FC_RPORT_ROLE_FCP_TARGET = 1,
    FC_RPORT_ROLE_FCP_INITIATOR = 2,
    FC_RPORT_ROLE_IP_PORT = 4,
    FC_FPORT_ROLE_FABRIC = 16,
    FC_FPORT_ROLE_FABCTLR = 32,
    FC_FPORT_ROLE_DIRSRVR = 64,
    FC_FPORT_ROLE_TIMESRVR = 128,
    FC_FPORT_ROLE_MGMTSRVR = 256,
    FC_FPORT_ROLE_UNKNFABRIC = 2048,
};
extern const named_const vsk_rport_roles[];

// The PCI function directory of a host from its sysfs link text: the part before the first
// "/host", from "/devices" on, prefixed with "/sys" and ending in "/". Absent without either.
std::optional<std::string> vsk_pci_dev_from_link(const std::string& link);

uint32_t vsk_sysfs_scan_hosts(std::unique_ptr<vsk_host>& list);
void vsk_sysfs_scan_host(vsk_host* host);
void vsk_sysfs_scan_lport(vsk_port* port);
void vsk_sysfs_scan_rports(vsk_host* host);
void vsk_sysfs_scan_rport(vsk_port* port);
void vsk_sysfs_scan_luns(vsk_port* rport);
void vsk_sysfs_scan_lun(vsk_lun* lun);
int vsk_sysfs_test_phyport(const char* host_name);
int vsk_get_wwpn(int host_no, uint8_t* wwpn);
int vsk_get_host_id(const uint8_t* pWWPN);
int vsk_get_target_id(int host_id, const uint8_t* pWWPN);
int vsk_get_vport_id(int host_id, const uint8_t* pVPORT_WWPN);
vsk_host* vsk_vport_to_physical_host(int host_no);
int vsk_get_lun_file_name(int host_id, int target_id, const uint8_t* lun_id, char* dev_name, size_t dev_name_len);

// ---- Bsg transport (vsk_ioctl.cpp) ----------------------------------------------------------------

struct sg_io_v4;
struct fc_bsg_request;
struct fc_bsg_reply;

// The one SG_IO ioctl of the library, for bsg (sg_io_v4) and SCSI generic (sg_io_hdr) headers alike;
// retried when a signal interrupts it. Result of the ioctl, errno set when negative.
int vsk_sg_io(int fd, void* hdr);
// A bsg request through it, traced.
int vsk_bsg_sg_io(int fd, sg_io_v4& hdr);
// 0 prepared; 1 when the driver's version does not offer (code, command).
int bsg_init_header(sg_io_v4& hdr, fc_bsg_request& req, fc_bsg_reply& reply, uint32_t code, uint32_t command,
                    uint32_t timeout);
int map_host_to_bsg(const vsk_host* host);
vsk_host* lookup_vsk_host(uint32_t board);
int map_board_to_bsg(int board);
// Byte count the driver returned (0 possible), -1 no node, -5 any other failure.
int send_bsg_mbox_write_read(const vsk_host* host, uint8_t* req, uint8_t* rep, uint8_t mbOffset, uint32_t inExtWLen,
                             uint32_t outExtWLen);
int send_bsg_mbox_write_read_extended(const vsk_host* host, uint8_t* req, uint8_t* rep, uint8_t mbOffset,
                                      uint32_t inExtWLen, uint32_t outExtWLen, uint32_t extMBoxTag,
                                      uint32_t extSeqNum, uint32_t timeout);
int send_bsg_get_mgmt_rev(uint32_t* major, uint32_t* minor);
// The management version from a SCSI host's node, opened without a table look-up; 1 read, 0 not.
int vsk_bsg_read_mgmt_rev(uint32_t host_no, uint32_t* major, uint32_t* minor);

// ---- Statistics-collection state (vsk_sdapi.cpp) ---------------------------------------------------

extern int vsk_sd_configured;
extern int vsk_board_count;
void vsk_sd_init(const VSK_BRDINFO* boards, uint32_t count);
void vsk_sd_deinit();

// ---- Netlink listener (vsk_netlink.cpp) ------------------------------------------------------------

int net_link_init();
void net_link_exit();

// ---- Configuration regions (vsk_diag.cpp) ----------------------------------------------------------

inline constexpr uint32_t vsk_r23_region = 23;
inline constexpr uint32_t vsk_r23_size = 1024;
inline constexpr uint16_t vsk_r23_driver_id = 32;

uint32_t getRegionData(uint32_t board, uint32_t type, uint32_t region, uint16_t offset, uint8_t* pBuffer,
                       uint32_t* pLength, uint32_t* mbStatus, uint32_t tContext1);
uint32_t setRegionData(uint32_t board, uint32_t type, uint32_t region, uint32_t region_length, uint32_t offset,
                       uint8_t* pBuffer, uint32_t* pLength, uint32_t* responseInfo);
// Status texts of the region reader and writer.
const char* vsk_region_status_text(uint32_t mbxStatus);
const char* vsk_region_rsp_info_text(int32_t rsp_info);

// Region 23 helpers; region_data and rebuild_data are 1024-byte images.
int get_r23_TLV(uint32_t board, uint8_t type, uint8_t* region_data, int* offset, uint32_t* mbStatus);
uint32_t initRegion23(uint32_t board, uint8_t* region_data, int* offset, uint32_t* responseInfo);
int create_driver_specific(uint16_t option, int offset, uint8_t* region_data);
int remove_driver_specific(const uint8_t* region_data, uint8_t* rebuild_data, int offset, int* end_offset);
int rebuild_port_status(uint8_t* region_data, uint16_t option, int offset, int* new_length);
int add_driver_specific(uint8_t* region_data, int offset, uint8_t* rebuild_data, int rebuild_end_offset,
                        int driver_specific_length);
// The walk of get_r23_TLV over an image already read: 0 found, -2 end head, -7 no end head.
int vsk_r23_find(const uint8_t* region_data, uint8_t type, int* offset);
// Path of the lock file that serialises changes of a board's region 23 between processes.
std::string vsk_r23_lock_path(const vsk_host* host);

// ---- HBA-API attributes (vsk_hbaapi.cpp) -----------------------------------------------------------

extern const named_const vsk_port_states[];
extern const named_const vsk_port_types[];
extern const named_const vsk_port_speeds[];
extern const named_const vsk_fc_cos[];

int vsk_sysfs_read_port(vsk_port* port, HBA_PORTATTRIBUTES* attr);
int vsk_sysfs_read_mlomode(vsk_port* port);
// Up to 32 items "0x.." separated by blanks, one byte each; stops at the first that does not fit.
void vsk_parse_fc4_types(const char* text, uint8_t* bits);
// Releases the host's lock, rescans the host and its remote ports, and takes the lock again.
void vsk_host_refresh(vsk_host* host);

// ---- Link and node information (vsk_diag.cpp) ------------------------------------------------------

// The loop map: own AL_PA then remote ports' addresses of at most 0xFF, never more than 126.
void vsk_build_alpa_map(LinkInfo* info, uint32_t own, const std::vector<uint32_t>& remote);

// ---- Driver parameters (vsk_util.cpp) --------------------------------------------------------------

inline constexpr size_t vsk_cfg_param_rows = 24;
inline constexpr size_t vsk_cfg_param_max = 64;
extern const CFGPARAM tfcd_cfg_params_template[vsk_cfg_param_rows + 1];
extern const char driver_version[];
const CFGPARAM* vsk_variant_cfg_param(const vsk_host* host);
// 0 with *supported set; -1 or -5 on failure.
int send_bsg_get_torvik_link_speed(const vsk_host* host, uint8_t* supported);

#endif
