/* libvoska: the adapter-access library's exported interface (C ABI). */
#ifndef LIBVOSKA_API_H
#define LIBVOSKA_API_H

#include <stddef.h>
#include <stdint.h>

#include "vsk_mbox.h"

#if defined(VSK_BUILDING_LIBRARY)
#define VSK_EXPORT __attribute__((visibility("default")))
#else
#define VSK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Logging ------------------------------------------------------------------------------------
 * Messages go to syslog (identity "LIBVOSKA", LOG_USER, LOG_INFO) when their class bit is set in the
 * mask file "/tmp/libvoska_syslog_enable" (one line, "%08x\n"). The file is honoured only when it
 * is a regular file owned by root and writable by nobody else. */
enum log_enable {
    LOG_OFF = 0,
    LOG_ADMIN = 1,
    LOG_AUTHEN = 2,
    LOG_BSG = 4,
    LOG_DIAG = 8,
    LOG_HBAAPI = 16,
    LOG_IOCTL = 32,
    LOG_NETLINK = 64,
    LOG_NPIV = 128,
    LOG_SANDIAG = 256,
    LOG_SCSI = 512,
    LOG_UTIL = 1024,
    LOG_MBOX = 2048,
    LOG_TRACE = 4096,
    LOG_DEVICE_NAME = 8192,
    LOG_ERROR = 16384,
    LOG_MMM = 32768,
    LOG_BACKTRACE = 65536, /* not a class: every logged message is preceded by a stack trace */
    LOG_MBOX_DATA = 131072,
    LOG_MASK = 262143
};

/* Writes a new mask for every process using the library; a value above LOG_MASK is ignored. The
 * file is replaced atomically (never written through an existing name); only a mask written by root
 * is honoured. */
VSK_EXPORT void libvoska_syslog_enable(uint32_t enable);

/* ---- Driver-compatibility windows ---------------------------------------------------------------
 * One row per sysfs attribute, netlink event, bsg command and bsg node the library uses, with the
 * management versions in which the row may be used. An empty a_help ends a table. */
#define MMM_UNSUPPORTED 0
#define MMM_SUPPORTED 1

typedef struct MMM_WINDOW {
    int supported;
    uint32_t minMajor;
    uint32_t minMinor;
    uint32_t maxMajor;
    uint32_t maxMinor;
    char a_help[80];
} MMM_WINDOW;

typedef struct MMM_SYSFS {
    MMM_WINDOW window;
    char dir_string[256];
    char file_string[256];
} MMM_SYSFS;

typedef MMM_SYSFS MMM_BSG_DEV;

typedef struct MMM_NETLINK {
    MMM_WINDOW window;
    uint32_t code;      /* FC transport host event code */
    uint32_t eventCode; /* vendor event bit when code is 0xFFFF, else 0 */
} MMM_NETLINK;

typedef struct MMM_BSG_IOCTL {
    MMM_WINDOW window;
    uint32_t code;    /* FC bsg message code */
    uint32_t command; /* vendor command when code is 0x800000FF, else 0 */
} MMM_BSG_IOCTL;

/* ---- Library frame ------------------------------------------------------------------------------ */

/* Writes the library version text ("12.0.1241") into ver, at most 19 bytes with the terminating zero. */
VSK_EXPORT void VSK_GetLibVer(char* ver);

#ifdef __cplusplus
}

static_assert(sizeof(MMM_WINDOW) == 100, "MMM_WINDOW size");
static_assert(offsetof(MMM_WINDOW, minMajor) == 4 && offsetof(MMM_WINDOW, maxMinor) == 16 &&
                  offsetof(MMM_WINDOW, a_help) == 20,
              "MMM_WINDOW layout");
static_assert(sizeof(MMM_SYSFS) == 612 && offsetof(MMM_SYSFS, dir_string) == 100 &&
                  offsetof(MMM_SYSFS, file_string) == 356,
              "MMM_SYSFS layout");
static_assert(sizeof(MMM_NETLINK) == 108 && offsetof(MMM_NETLINK, code) == 100 &&
                  offsetof(MMM_NETLINK, eventCode) == 104,
              "MMM_NETLINK layout");
static_assert(sizeof(MMM_BSG_IOCTL) == 108 && offsetof(MMM_BSG_IOCTL, code) == 100 &&
                  offsetof(MMM_BSG_IOCTL, command) == 104,
              "MMM_BSG_IOCTL layout");
#endif

#endif
