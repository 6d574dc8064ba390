// libvoska internals: logging, sysfs access, text tables, host/port/LUN model and the sysfs scans.
// Nothing here is exported; the C interface is libvoska_api.h.
#ifndef VSK_API_H
#define VSK_API_H

#include "Descriptor.h"
#include "libvoska_api.h"

#include <cxxabi.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

// ---- The way out of every exported function ----------------------------------------------------------
// Every exported function is one try block whose catch (...) answers through vsk_entry_failure: an
// exception becomes the function's own failure answer, never a crossing of the C interface. A
// thread that is cancelled or calls pthread_exit unwinds as an exception too, which must go on
// (glibc ends the process when it is swallowed): it is passed on, and the guards on its way let go
// of every lock and delivery it holds. Called only inside a catch handler.
//
// A handler of abi::__forced_unwind binds its reference to an unwinding that carries no exception
// object, which UBSan's null check reports as an error: the few functions that pass a thread's
// cancellation on are built without that one check.
#define VSK_PASSES_UNWIND __attribute__((no_sanitize("null")))

template <class Answer>
VSK_PASSES_UNWIND Answer vsk_entry_failure(Answer answer) {
    try {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
    return answer;
}
inline void vsk_entry_failure() { vsk_entry_failure(0); }

// Closes fd with the thread's cancellation held off: a destructor that closes must not end in a
// cancellation (it cannot pass one on), and a close met by one would leave the descriptor open. A
// descriptor the library opens is held by a UniqueFd (Descriptor.h), which closes it this way on
// every way out of its scope.
inline void vsk_close_nocancel(int fd) { CloseNoCancel(fd); }

// Holds the thread's cancellation off for a scope that must not stop half-way (a child killed and
// not yet reaped, a thread woken and not yet joined).
class vsk_no_cancel {
public:
    vsk_no_cancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state_); }
    ~vsk_no_cancel() { pthread_setcancelstate(state_, nullptr); }
    vsk_no_cancel(const vsk_no_cancel&) = delete;
    vsk_no_cancel& operator=(const vsk_no_cancel&) = delete;

private:
    int state_ = 0;
};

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
extern const char enable_auth_util[];

// ---- Locks between processes ----------------------------------------------------------------------

// Directory of the library's lock files.
inline constexpr const char* vsk_lock_dir = "/var/lib/libvoska";

// Exclusive flock on a lock file (created 0600 in vsk_lock_dir, never through a link), held until
// the destructor; held() is false when the file could not be opened or locked.
class vsk_file_lock {
public:
    explicit vsk_file_lock(const std::string& path);
    ~vsk_file_lock();
    vsk_file_lock(const vsk_file_lock&) = delete;
    vsk_file_lock& operator=(const vsk_file_lock&) = delete;
    bool held() const { return fd_ >= 0; }
    // The lock file's descriptor (-1 when not held): a record of the lock holder's own.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// A new file's whole contents: mode set, text written, synced to disk and fd closed (also on failure,
// and when the thread is cancelled in a write). True when all of it is on disk.
bool vsk_write_synced(UniqueFd fd, const std::string& text, mode_t mode);

// A new file the library made, removed when the scope is left before keep() (a failure, an
// exception, the thread cancelled in one of its writes): nothing half made stays behind. The name
// must outlive the guard.
class vsk_new_file {
public:
    explicit vsk_new_file(const char* path) : path_(path) {}
    ~vsk_new_file();
    vsk_new_file(const vsk_new_file&) = delete;
    vsk_new_file& operator=(const vsk_new_file&) = delete;
    void keep() { path_ = nullptr; }

private:
    const char* path_;
};

// Opens one of the library's own stores (the LUN priority store, the authentication daemon's file)
// for reading. They are files it finds at fixed places: opened without waiting and taken only as
// regular files, so a FIFO, a device or a directory placed there is refused, never waited on or read
// for ever. nullptr with errno.
std::FILE* vsk_open_store(const char* path);

// ---- Sysfs access (every generic accessor asks the compatibility tables first) --------------------

char* vsk_sysfs_read_str(const char* dir_name, const char* file_name, char* ret_val, size_t buff_len);
int vsk_sysfs_write_str(const char* dir_name, const char* file_name, const char* out_str);
int vsk_sysfs_write_hexuint64(const char* dir_name, const char* file_name, uint64_t out_val);
int vsk_sysfs_read_int(const char* dir_name, const char* file_name);
uint32_t vsk_sysfs_read_uint(const char* dir_name, const char* file_name);
uint32_t vsk_sysfs_read_hexuint32(const char* dir_name, const char* file_name);
uint64_t vsk_sysfs_read_hexuint64(const char* dir_name, const char* file_name);
// A hexadecimal name attribute into 8 bytes, most significant first (zeros when unreadable).
void vsk_sysfs_read_wwn(const char* dir_name, const char* file_name, uint8_t* wwn);
int vsk_sysfs_test_file(const char* dir_name, const char* file_name);
int vsk_sysfs_read_binfile(const char* dir_name, const char* file_name, void* buff, off_t offset,
                           size_t buff_len);
int vsk_sysfs_write_binfile(const char* dir_name, const char* file_name, const void* buff, off_t offset,
                            size_t buff_len);
int vsk_sysfs_lock_binfile(const char* dir_name, const char* file_name);
int vsk_sysfs_unlock_binfile(int file_desc);
int vsk_sysfs_read_locked_fd(int file_desc, void* buff, off_t offset, size_t buff_len);
int vsk_sysfs_write_locked_fd(int file_desc, const void* buff, off_t offset, size_t buff_len);
// 1 when the directory is there, 0 when it is not (or is no directory); one that is there and cannot
// be opened throws std::system_error: a failed call, never an absent directory.
int vsk_sysfs_test_dir(const char* dir_name);

// One attribute line as a text; absent when refused, unreadable or empty.
std::optional<std::string> vsk_sysfs_read_text(const char* dir_name, const char* file_name);

// Sorted names of a directory that begin with prefix (all names when prefix is empty; never "." or "..").
// A directory that is not there lists nothing; `opened` tells it from an empty one. One that is there
// and cannot be opened or read whole throws std::system_error: a failed call, never a shorter list.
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

// Ring of a host's transport events for polling through GetEventBuffer; get equal to put means
// empty, so at most 127 entries are unread. Guarded by tfcd_event_mutex.
inline constexpr uint32_t vsk_event_ring_size = 128;
struct vsk_ring_event {
    uint32_t seq_num = 0;
    uint32_t event_code = 0;
    uint32_t data = 0;
};
struct vsk_host_event_ring {
    vsk_ring_event buf[vsk_event_ring_size];
    uint32_t get = 0;     // oldest unread entry
    uint32_t put = 0;     // next entry to write
    uint32_t cnt = 0;     // events ever posted
    uint32_t missed = 0;  // unread entries lost to a full ring
};

// What every mailbox exchange on a host opens besides the request: its "mbox" attribute (the lock)
// and its bsg node, and whether the driver-compatibility tables allow them, as they stood at
// generation vsk_mmm_generation (0: never worked out). Kept in the host by its scan, so the exchange
// formats no path and searches no table.
struct vsk_mbox_route {
    uint32_t generation = 0;
    bool lock_allowed = false;
    bool node_allowed = false;
    char lock_path[64] = {};
    char node_path[40] = {};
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
    vsk_host_event_ring hbaevt;
    vsk_mbox_route mbox_route;
};

// Process-wide host list, built once by the host scan. Never destroyed (like the event table and the
// SAN-diagnostics registrations): the library's detached threads may be in a delivery that reads it
// while the process exits, after the destructors of static storage have run.
extern std::unique_ptr<vsk_host>& vsk_host_list;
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

// Holds a host read-locked until the guard goes, so that every way out of a call (an exception,
// a thread's cancellation or exit, an early return) lets the host go. Inside the library a host is
// taken only through one: the look-ups below hand it over in a guard.
class vsk_host_guard {
public:
    explicit vsk_host_guard(vsk_host* host = nullptr) : host_(host) {}
    ~vsk_host_guard() { release(); }
    vsk_host_guard(vsk_host_guard&& other) noexcept : host_(other.host_) { other.host_ = nullptr; }
    vsk_host_guard& operator=(vsk_host_guard&& other) noexcept {
        if (this != &other) {
            release();
            host_ = other.host_;
            other.host_ = nullptr;
        }
        return *this;
    }
    vsk_host_guard(const vsk_host_guard&) = delete;
    vsk_host_guard& operator=(const vsk_host_guard&) = delete;
    vsk_host* get() const { return host_; }
    vsk_host* operator->() const { return host_; }
    operator vsk_host*() const { return host_; }
    void release() {
        if (host_ != nullptr)
            host_->rwlock.unlock();
        host_ = nullptr;
    }
    // Takes host's read lock and holds it (after letting go of the one held).
    void lock(vsk_host* host) {
        release();
        host->rwlock.read_lock();
        host_ = host;
    }
    // The host, still read-locked, for a caller outside the library; the guard holds nothing.
    vsk_host* detach() {
        vsk_host* host = host_;
        host_ = nullptr;
        return host;
    }

private:
    vsk_host* host_;
};

// Holds a host's write lock for a scope (the scans that rebuild its record).
class vsk_host_write_guard {
public:
    explicit vsk_host_write_guard(vsk_host* host) : host_(host) { host_->rwlock.write_lock(); }
    ~vsk_host_write_guard() { host_->rwlock.unlock(); }
    vsk_host_write_guard(const vsk_host_write_guard&) = delete;
    vsk_host_write_guard& operator=(const vsk_host_write_guard&) = delete;

private:
    vsk_host* host_;
};

// Host look-ups: the host comes back read-locked in its guard, an empty guard when none matches.
// The exported vsk_host_find_by_idx (libvoska_api.h) hands the lock to callers outside.
vsk_host_guard vsk_host_hold_by_idx(vsk_host* list, int brd_idx);
vsk_host_guard vsk_host_find_by_id(vsk_host* list, uint32_t host_id);
vsk_host_guard vsk_host_find_by_port_id(vsk_host* list, uint32_t port_id);
vsk_host_guard vsk_host_find_by_wwpn(vsk_host* list, const uint8_t* wwpn);
vsk_host_guard vsk_host_find_by_wwnn(vsk_host* list, const uint8_t* wwnn);
inline void vsk_host_unlock(vsk_host_guard& host) { host.release(); }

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
// The host's mailbox route for the tables in force: the one its scan kept, else worked out now.
vsk_mbox_route vsk_host_mbox_route(const vsk_host* host);
// Works the host's route out and keeps it in the host (under its write lock).
void vsk_host_keep_mbox_route(vsk_host* host);
// The "mbox" attribute opened and locked exclusively (flock): its descriptor, or -1.
int vsk_host_mbox_lock(const vsk_host* host);
int vsk_host_mbox_lock(const vsk_mbox_route& route);
int vsk_host_mbox_unlock(int file_desc);
// A host's "mbox" lock for a scope: let go on every way out of the exchange, so another process's
// or thread's exchange never waits for a descriptor left open.
class vsk_mbox_lock {
public:
    explicit vsk_mbox_lock(int fd) : fd_(fd) {}
    ~vsk_mbox_lock() { release(); }
    vsk_mbox_lock(const vsk_mbox_lock&) = delete;
    vsk_mbox_lock& operator=(const vsk_mbox_lock&) = delete;
    operator int() const { return fd_; }
    void release() {
        if (fd_ >= 0)
            vsk_host_mbox_unlock(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};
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
vsk_host_guard vsk_vport_to_physical_host(int host_no);
int vsk_get_lun_file_name(int host_id, int target_id, const uint8_t* lun_id, char* dev_name, size_t dev_name_len);

// ---- Bsg transport (vsk_ioctl.cpp) ----------------------------------------------------------------

struct sg_io_v4;
struct fc_bsg_request;
struct fc_bsg_reply;

// The one SG_IO ioctl of the library, for bsg (sg_io_v4) and SCSI generic (sg_io_hdr) headers alike;
// retried when a signal interrupts it. Result of the ioctl, errno set when negative.
int vsk_sg_io(int fd, void* hdr);
// A bsg request through it; requests and results are traced around it unless trace is false (a CT
// waiter, the child of a threaded process, must not log).
int vsk_bsg_sg_io(int fd, sg_io_v4& hdr, bool trace = true);
// 0 prepared; 1 when the driver's version does not offer (code, command).
int bsg_init_header(sg_io_v4& hdr, fc_bsg_request& req, fc_bsg_reply& reply, uint32_t code, uint32_t command,
                    uint32_t timeout);
int map_host_to_bsg(const vsk_host* host);
vsk_host_guard lookup_vsk_host(uint32_t board);
int map_board_to_bsg(int board);
// Byte count the driver returned (0 possible), -1 no node, -5 any other failure.
int send_bsg_mbox_write_read(const vsk_host* host, uint8_t* req, uint8_t* rep, uint8_t mbOffset, uint32_t inExtWLen,
                             uint32_t outExtWLen);
// The same on the node of a route already worked out.
int send_bsg_mbox_write_read(const vsk_mbox_route& route, uint8_t* req, uint8_t* rep, uint8_t mbOffset,
                             uint32_t inExtWLen, uint32_t outExtWLen);
int send_bsg_mbox_write_read_extended(const vsk_mbox_route& route, uint8_t* req, uint8_t* rep, uint8_t mbOffset,
                                      uint32_t inExtWLen, uint32_t outExtWLen, uint32_t extMBoxTag,
                                      uint32_t extSeqNum, uint32_t timeout);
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

// ---- Event registration and delivery (vsk_event.cpp) -----------------------------------------------
// Registrations live in a table of 32 boards by 8 slots; slots 0..count-1 of a board are in use.
// Netlink events are queued per slot and delivered by the event thread, which SIGUSR1 wakes (the
// handler only writes an eventfd); CT slots are served by a waiter process each (vsk_ctevent.cpp)
// and the same thread's CT drain (which an application may also run on a thread of its own).
// tfcd_event_mutex guards the table, every queue and every host
// ring; a host's read lock is taken before it. Callbacks run with the mutex released.

inline constexpr uint32_t vsk_event_boards = 32;
inline constexpr uint32_t vsk_event_slots = 8;
inline constexpr uint32_t vsk_event_queued_kinds = 0x73;  // link, RSCN, dump, temperature, vport RSCN
inline constexpr uint32_t vsk_link_out_size = 168;         // one LINKINFO

// One queued event of a slot.
struct host_event {
    uint32_t seq_num = 0;
    uint32_t event_code = 0;   // tfcd_host_event_code
    uint32_t data = 0;         // first data word
    uint32_t data1 = 0;
    uint32_t data2 = 0;
    std::vector<uint8_t> data_buffer;  // own copy of an RSCN payload
    HBA_WWN wwpn{};            // the virtual port of a vport RSCN
};

struct RegEvent {
    uint32_t e_mask = 0;
    uint32_t e_gstype = 0;
    uint32_t e_pid = 0;        // the CT waiter process; 0 for other registrations
    uint32_t event_id = 0;     // board x 8 + slot + 1 when filed
    uint32_t e_firstchild = 0; // 0, or the id of the call's first slot on another board
    uint32_t e_outsz = 0;
    uint32_t e_pad = 0;
    vsk_event_func e_func = nullptr;
    void* e_ctx = nullptr;
    // Owned by the slot; a delivery in progress keeps its own reference, so removing the slot
    // during a callback does not take the buffer from under it.
    std::shared_ptr<std::vector<uint8_t>> e_out;
    // A list, not a deque: a slot is made, moved and cleared without allocating, so filing,
    // compacting and removing slots cannot stop half-way when memory runs out.
    std::list<host_event> events;
};
static_assert(std::is_nothrow_default_constructible_v<RegEvent> && std::is_nothrow_move_constructible_v<RegEvent> &&
              std::is_nothrow_move_assignable_v<RegEvent>);

extern pthread_mutex_t tfcd_event_mutex;

// Holds tfcd_event_mutex for a scope.
class vsk_event_lock {
public:
    vsk_event_lock() { pthread_mutex_lock(&tfcd_event_mutex); }
    ~vsk_event_lock() { pthread_mutex_unlock(&tfcd_event_mutex); }
    vsk_event_lock(const vsk_event_lock&) = delete;
    vsk_event_lock& operator=(const vsk_event_lock&) = delete;
};
extern RegEvent (&vsk_RegEvent)[vsk_event_boards][vsk_event_slots];
extern uint32_t vsk_RegEventCnt[vsk_event_boards];

// Starts the event thread (once per process) and installs EventHandler for SIGUSR1; false when the
// thread cannot be started.
bool vsk_event_thread_start();
// Starts fn on a detached thread of the library's own, created with every signal blocked (the
// application's signals are not for it); false when it could not be created.
bool vsk_start_library_thread(void* (*fn)(void*));
// Files slot as the next slot of board brd_idx, setting its event_id and e_firstchild (first_id:
// the id of the call's first slot, 0 when this is it); takes the mutex. false when 8 are in use.
bool vsk_event_file_slot(int brd_idx, RegEvent&& slot, uint32_t first_id, uint32_t* event_id);
// True when board brd_idx has room for one more slot.
bool vsk_event_slot_free(int brd_idx);
// A zero-filled output buffer of outsz bytes (null for 0); false when memory runs out.
bool vsk_event_out_buffer(uint32_t outsz, std::shared_ptr<std::vector<uint8_t>>& out);
// Kills a CT waiter and reaps it (at most 5 waits); called without the mutex.
void vsk_event_kill_waiter(uint32_t board, uint32_t slot, uint32_t pid);
// The slots one registration call has filed: the first slot's id, and the slots of the other boards
// that name it. A call that does not end in success takes them back (their waiters end), on every way
// out, so a failed registration leaves the table as it found it.
class vsk_registration_undo {
public:
    vsk_registration_undo() = default;
    ~vsk_registration_undo();
    vsk_registration_undo(const vsk_registration_undo&) = delete;
    vsk_registration_undo& operator=(const vsk_registration_undo&) = delete;
    // The call succeeded: its slots stay; returns the first slot's id.
    uint32_t keep() {
        kept_ = true;
        return first_id;
    }
    uint32_t first_id = 0;

private:
    bool kept_ = false;
};

// One delivery: a slot's callback, with what it reads first, run by the delivering thread (the
// library's event thread, or an application's thread that runs EventHandlerBSG), or an SD event's
// callback, with its decoding (the netlink thread, or an application's thread that hands the
// library an event). Deliveries of several threads may run at once, but SD deliveries one at a
// time. A removal of the slot (or SD registration) waits for each of its deliveries to end,
// and VSK_InitDiagEnv and VSK_FreeDiagEnv hold every delivery off while they build or take apart
// the host list; none of them waits for a delivery of its own thread (a callback that calls back
// in). The record lives on the delivering thread's stack and is filed while the delivery runs; it
// ends on every way out (the destructor).
class vsk_delivery {
public:
    vsk_delivery() = default;
    ~vsk_delivery() { end(); }
    vsk_delivery(const vsk_delivery&) = delete;
    vsk_delivery& operator=(const vsk_delivery&) = delete;
    // Under tfcd_event_mutex: waits until no hold is in place (at once when this thread delivers
    // already: the holder waits for that delivery), then, when the host list is there and slot i of
    // board b is there and delivers one of kinds, files the delivery (true).
    bool begin(uint32_t b, uint32_t i, uint32_t kinds);
    // Under tfcd_event_mutex: begins an SD event's delivery once no SD delivery of another thread
    // runs (true). While a hold is in place it begins none (false): the environment is being built
    // or taken apart, and its SD registrations go with it. It never waits for a hold, since the
    // holder may be waiting for the netlink thread that delivers.
    bool begin_sd();
    // Under the mutex: the SD registration whose callback the delivery calls.
    void name_sd(uint32_t handle);
    // Ends the delivery when it runs; end takes the mutex, end_locked is called under it.
    void end();
    void end_locked();

private:
    friend struct vsk_delivery_list;
    pthread_t thread_{};
    uint32_t board_ = 0;
    uint32_t id_ = 0;
    bool filed_ = false;
    bool sd_ = false;        // an SD event's delivery
    bool sd_named_ = false;  // id_ holds the SD registration's handle
    vsk_delivery* next_ = nullptr;
};
// Takes the mutex: returns once no delivery of another thread calls SD registration handle.
void vsk_sd_wait_delivery(uint32_t handle);
// Held for a scope by VSK_InitDiagEnv and VSK_FreeDiagEnv: returns once no delivery of another
// thread runs, and none starts until the last hold goes (but a nested one on a thread whose
// delivery the holder waits for).
class vsk_delivery_hold {
public:
    vsk_delivery_hold();
    ~vsk_delivery_hold();
    vsk_delivery_hold(const vsk_delivery_hold&) = delete;
    vsk_delivery_hold& operator=(const vsk_delivery_hold&) = delete;
};
uint32_t unRegOnId(uint32_t board, uint32_t eventid);
uint32_t unRegOnChild(uint32_t board, uint32_t eventid);

// ---- CT event waiters (vsk_ctevent.cpp) -------------------------------------------------------------
// A CT registration forks one waiter process per slot. The waiter loops on the driver's set-CT-event
// command (built before the fork: the child only opens the node, issues SG_IO, closes it and
// signals) and raises SIGUSR1 in its parent when a frame is ready; it is forked by a library thread
// that lives as long as the process, dies with the process (PR_SET_PDEATHSIG) and never signals a
// process that is not its parent. The event thread (or an application's thread)
// then runs EventHandlerBSG, which fetches each slot's frames with the get-CT-event command and
// calls the callbacks with the data and the exchange tag (SendMgmtResponse answers with it).

// The CT form of VSK_RegisterForEvent: the registration id, or 0.
uint32_t bsg_register_for_ct_event(uint32_t board, uint32_t mask, uint32_t type, uint32_t outsz,
                                   vsk_event_func func, void* ctx);
struct vsk_ct_event_frame;
// One set-CT-event command on an open node with a request built before the fork: 0 a frame is
// ready, -11 try again, -5 failure. Allocates nothing and logs nothing: the waiter runs it.
int send_bsg_set_event(int fd, vsk_ct_event_frame& f);
// One get-CT-event command on the board's node for waiter pid into data: 0 with *outsz the bytes
// received and *tag the exchange tag (bit 31: more frames pending); -5 failure or no frame; -1 no
// node or the command is outside the driver's window.
int send_bsg_get_event(uint32_t board, uint32_t pid, std::span<uint8_t> data, uint32_t* outsz, uint32_t* tag);
// The CT drain, EventHandlerBSG, is exported (libvoska_api.h).

// ---- SAN diagnostics (vsk_sdapi.cpp) ---------------------------------------------------------------

// The SD lock, exclusive: 0 held; 18 not configured or no boards; 1 the lock failed.
int get_sd_lock();
int free_sd_lock();
// A host's read lock: 0, or 1 when the lock call fails.
int get_host_lock(vsk_host* host);
int free_host_lock(vsk_host* host);

// The control attribute of statistics collection: line 1 "label:value" fields (1 state, "0"
// stopped; 3 bucket type; 4 and 5 base and step in ms), line 2 a label, a colon and 20 boundaries.
struct vsk_sd_ctrl {
    bool has_state = false;
    std::string state;
    bool has_type = false;
    std::string type;
    bool has_base = false;
    bool has_step = false;
    uint32_t base = 0;
    uint32_t step = 0;
    bool has_line2 = false;
    uint32_t bounds_count = 0;
    uint64_t bounds[SD_MAX_BUCKETS] = {};
};
vsk_sd_ctrl vsk_sd_parse_ctrl(std::string_view text);
// One 238-byte data record ("<16 hex digits>:<count>,<count>,...\n"): 0 with the target's WWPN and
// up to 20 counts in out; 1 when the WWPN part is not 16 hexadecimal digits before a colon.
int vsk_sd_parse_record(std::string_view record, SD_IO_Latency_Response& out);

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

// vsk_sysfs_read_port (exported, libvoska_api.h) as the library's own callers use it: 0, or 8 when the
// port's sysfs data is gone; a failure to read (memory) is thrown, never answered as a gone port.
int vsk_read_port(vsk_port* port, HBA_PORTATTRIBUTES* attr);
int vsk_sysfs_read_mlomode(vsk_port* port);
// Up to 32 items "0x.." separated by blanks, one byte each; stops at the first that does not fit.
void vsk_parse_fc4_types(const char* text, uint8_t* bits);
// Releases the host's lock, rescans the host and its remote ports, and takes the lock again.
void vsk_host_refresh(vsk_host_guard& host);
// The board's host, read-locked, the hosts scanned first when the list is empty; with refresh the
// host and its remote ports are rescanned. None: logs "<fn> - no host for board N" or "... on board N".
enum class vsk_no_host_text { for_board, on_board };
vsk_host_guard vsk_board_host(const char* fn, uint32_t board, bool refresh, vsk_no_host_text text);

// Entry i of a caller's list record, whose entry array holds as many entries as the caller's room.
template <class List>
auto* vsk_list_entry(List* list, size_t i) {
    using Entry = std::remove_reference_t<decltype(list->entry[0])>;
    return reinterpret_cast<Entry*>(reinterpret_cast<unsigned char*>(list) + offsetof(List, entry) + i * sizeof(Entry));
}

// ---- Virtual ports (vsk_npiv.cpp) -----------------------------------------------------------------

extern const named_const vsk_vport_states[];
// The VPI of a virtual port's "npiv_info" text ("NPIV Virtual (VPI 3)"); -1 when the text holds
// none, also when it was cut before the number's closing parenthesis.
int vsk_npiv_info_vpi(const char* text);
// The text written to "vport_create": "<wwpn>:<wwnn>\n", on the older tree "<wwpn>:<wwnn> <vname>\n".
std::string vsk_vport_create_text(const uint8_t* wwpn, const uint8_t* wwnn, bool newer, const char* vname);
// The checklist from the conditions 0x01-0x20 found and the virtual port's state.
uint32_t vsk_npiv_checklist_for_state(uint32_t conditions, uint8_t vport_state);

// ---- Link and node information (vsk_diag.cpp) ------------------------------------------------------

// The loop map: own AL_PA then remote ports' addresses of at most 0xFF, never more than 126.
void vsk_build_alpa_map(LinkInfo* info, uint32_t own, const std::vector<uint32_t>& remote);

// ---- FCoE bridge chip and loopback (vsk_diag.cpp; the senders in vsk_ioctl.cpp) -------------------

// quarn_type, IssueQuarn, QuarnMBXvar, ConfigQuarnLoopback and unConfigQuarnLoopback are exported.
inline constexpr uint32_t vsk_quarn_max_cnt = 0x54000;  // bytes out or in of one request

// Bsg senders of the loopback and bridge-chip requests (the board's node, looked up without a
// rescan). Quarn: 0, -1 not offered or no node, -5 the ioctl failed, the driver's reply result
// was not 0, or the ioctl returned a positive value; *xri the driver's exchange id in every case.
int send_bsg_quarn_command(uint32_t board, uint8_t* cmd_buf, uint32_t cmd_size, uint8_t* rsp_buf, uint32_t* rsp_size,
                           uint32_t* xri, quarn_type type);
// 0; -1 not offered or no node; -errno the ioctl failed; the driver's nonzero reply result.
int send_bsg_config_loopback(uint32_t board, uint32_t type, uint32_t timeout);
// 0; -1; the ioctl's negative result; the reply result; -5 the frame came back shorter than sent.
int send_bsg_test_loopback(uint32_t board, uint32_t bufSize, uint8_t* XmitBuffer, uint8_t* RcvBuffer);
// 0; -1 not offered; -5 no node; -errno; the reply result.
int send_bsg_sli4_endloopback(uint32_t board);

// ---- Driver parameters (vsk_util.cpp) --------------------------------------------------------------

inline constexpr size_t vsk_cfg_param_rows = 24;
inline constexpr size_t vsk_cfg_param_max = 64;
extern const CFGPARAM tfcd_cfg_params_template[vsk_cfg_param_rows + 1];
extern const char driver_version[];
const CFGPARAM* vsk_variant_cfg_param(const vsk_host* host);
// 0 with *supported set; -1 or -5 on failure.
int send_bsg_get_torvik_link_speed(const vsk_host* host, uint8_t* supported);

// ---- Authentication configuration file (vsk_auth.cpp) ----------------------------------------------

extern const char config_file[32];      // "/etc/kestrad.conf"
extern const char new_config_file[32];  // "/etc/kestrad.conf~"

inline constexpr size_t vsk_auth_line_max = 2047;     // longest line the file may hold
inline constexpr size_t vsk_auth_list_word_max = 59;  // longest priority list word of a CONFIG line

// What decides which entry a line belongs to: its kind by the first character ('C' CONFIG, 'P'
// PASSWORD) and its two WWPNs. kind 0: not an entry (comments, blank or unreadable lines).
struct vsk_auth_entry {
    char kind = 0;
    uint64_t local = 0;
    uint64_t remote = 0;
};
vsk_auth_entry vsk_auth_parse_entry(const std::string& line);
// The first max_words words of a line (white space separates them).
std::vector<std::string> vsk_auth_words(const std::string& line, size_t max_words);
// A whole PASSWORD line; false when it is not one, holds another number of fields, a text over 128
// characters, raw digits that are not hexadecimal or decode to more than 128 bytes, or is over-long.
bool read_password(const std::string& line, uint64_t* local, uint64_t* remote, AUTH_PASSWD_INFO* lpassword,
                   AUTH_PASSWD_INFO* rpassword);
// The PASSWORD and CONFIG lines as the daemon reads them, without the line end.
std::string write_password(uint64_t local, uint64_t remote, const AUTH_PASSWD_INFO& lpassword,
                           const AUTH_PASSWD_INFO& rpassword);
std::string write_config(const VNY_FCSP_CONFIG& config);
// Fills the settings of a CONFIG line into config, correcting values out of range with "CFG FILE
// ERROR" messages; false (config untouched) when the line does not read whole.
bool vsk_auth_read_config(const std::string& line, VNY_FCSP_CONFIG* config);
// 0 or 0x8006 (with its message).
uint32_t check_password(const AUTH_PASSWD_INFO* password);
// Corrects timeout, mode and interval in place; 0x8009 for a bad priority list.
uint32_t check_config(VNY_FCSP_CONFIG* config);
// The verification rule: equal types, and for text and raw passwords equal lengths and bytes.
bool vsk_auth_passwords_match(const AUTH_PASSWD_INFO& given, const AUTH_PASSWD_INFO& stored);

// ---- LUN priority store (vsk_admin.cpp) --------------------------------------------------------------

// One record of "krd.conf", also its form in memory. A record whose os_lun is all ones is deleted.
struct krdLunRec {
    HBA_WWN host_wwpn;
    HBA_WWN vport_wwpn;
    HBA_WWN target_wwpn;
    uint64_t os_lun;
    uint8_t priority;
    uint8_t rsvd[3];
};
static_assert(sizeof(krdLunRec) == 40 && offsetof(krdLunRec, os_lun) == 24 && offsetof(krdLunRec, priority) == 32);

inline constexpr size_t vsk_krd_max_records = 256;
inline constexpr const char* vsk_krd_dir = "/usr/sbin/zorvfcoe";
inline constexpr const char* vsk_krd_file = "/usr/sbin/zorvfcoe/krd.conf";
inline constexpr const char* vsk_krd_old_file = "/usr/sbin/zorvfcoe/krd.conf.old";

// One line of the store into rec; false when it has fewer than four numbers (or one out of range).
// A line without "krdlun:" is no record: *is_record false.
bool vsk_get_krd_rec(const char* line, krdLunRec* rec, bool* is_record);
// The record count, -1 when the file cannot be opened or read, -2 when its directory is missing.
int vsk_read_krd_config_file(krdLunRec* table, size_t max);
// The lines written, or -1 with the store as it was. Called under the store's lock, whose file
// (record_fd) names the new store while it is written.
int vsk_write_krd_config_file(const krdLunRec* table, size_t count, int record_fd);

#endif
