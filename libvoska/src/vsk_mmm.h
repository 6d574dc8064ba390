// libvoska internals: driver-compatibility tables and the driver's management version.
#ifndef VSK_MMM_H
#define VSK_MMM_H

#include "libvoska_api.h"

#include <atomic>
#include <cstdint>
#include <span>

// Row counts before the all-zero end row.
inline constexpr size_t vsk_mmm_sys_class_tfcd_rows = 92;
inline constexpr size_t vsk_mmm_sys_class_zorvfcoe_rows = 82;
inline constexpr size_t vsk_mmm_sys_devices_rows = 4;
inline constexpr size_t vsk_mmm_netlink_rows = 15;
inline constexpr size_t vsk_mmm_bsg_ioctl_rows = 16;
inline constexpr size_t vsk_mmm_bsg_device_rows = 2;

// The tables in force: built as listed, narrowed once the driver's version is known.
extern MMM_SYSFS mmm_sys_class_tfcd_template[vsk_mmm_sys_class_tfcd_rows + 1];
extern MMM_SYSFS mmm_sys_class_zorvfcoe_template[vsk_mmm_sys_class_zorvfcoe_rows + 1];
extern MMM_SYSFS mmm_sys_devices_template[vsk_mmm_sys_devices_rows + 1];
extern MMM_NETLINK mmm_netlink_template[vsk_mmm_netlink_rows + 1];
extern MMM_BSG_IOCTL mmm_bsg_ioctl_template[vsk_mmm_bsg_ioctl_rows + 1];
extern MMM_BSG_DEV mmm_bsg_device_template[vsk_mmm_bsg_device_rows + 1];

// Moves on whenever the tables in force change: what was worked out from them before is stale.
extern std::atomic<uint32_t> vsk_mmm_generation;

// Driver's management version (0.0 until read) and the library's effective one (never above 2.0).
extern uint32_t tfcd_major;
extern uint32_t tfcd_minor;
extern uint32_t libvoska_major;
extern uint32_t libvoska_minor;

MMM_SYSFS* mmm_set_sys_class();
int find_sys_class_mmm(const char* dir_name, const char* file_name);
int find_sys_device_mmm(const char* dir_name, const char* file_name);
int find_bsg_device_mmm(const char* dir_name, const char* file_name);
int find_bsg_ioctl_mmm(int command, int code);
int find_netlink_mmm(int code, int eventCode);
void vsk_show_mmm(int display);

// Narrows every table to the driver's management version; 1 when the version was read, else 0.
int get_tfcd_management_version();
// Lowers the effective version to the driver's (major, minor) and narrows the tables in force.
void vsk_mmm_apply_driver_version(uint32_t drv_major, uint32_t drv_minor);
// SCSI host number of the first physical driver port (in name order), or -1.
int vsk_mmm_pick_physical_host();

// ---- Pure pieces, also used on copies of the tables ----------------------------------------------

// Why a window excludes a version: 0 it does not, 1 major out of range, 2 minor below the lower
// bound, 3 minor above the upper bound.
int vsk_mmm_window_check(const MMM_WINDOW& w, uint32_t major, uint32_t minor);
// The library's effective version for a driver version, starting from the library's own 2.0.
void vsk_mmm_lower_version(uint32_t drv_major, uint32_t drv_minor, uint32_t& lib_major, uint32_t& lib_minor);

enum class vsk_mmm_kind { sys_class, sys_devices, bsg_device };
void vsk_mmm_narrow(std::span<MMM_SYSFS> table, uint32_t major, uint32_t minor, vsk_mmm_kind kind);
void vsk_mmm_narrow(std::span<MMM_NETLINK> table, uint32_t major, uint32_t minor);
void vsk_mmm_narrow(std::span<MMM_BSG_IOCTL> table, uint32_t major, uint32_t minor);

int vsk_mmm_find_sys_class_in(std::span<const MMM_SYSFS> table, const char* dir_name, const char* file_name);
int vsk_mmm_find_sys_device_in(std::span<const MMM_SYSFS> table, const char* dir_name, const char* file_name);
int vsk_mmm_find_bsg_device_in(std::span<const MMM_SYSFS> table, const char* dir_name, const char* file_name);
int vsk_mmm_find_bsg_ioctl_in(std::span<const MMM_BSG_IOCTL> table, int command, int code);
int vsk_mmm_find_netlink_in(std::span<const MMM_NETLINK> table, int code, int eventCode);

#endif
