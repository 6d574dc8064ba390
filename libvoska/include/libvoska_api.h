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

/* ---- Library frame and board table -------------------------------------------------------------
 * Results of the board-index entry points (vsk_status): 0 success; 1 failure (system call, sysfs
 * access or driver request failed; for resets, dump mode and mailbox also no host); 2 not supported
 * (for mailbox commands also a nonzero mailbox status); 3 no host for the index, wrong SLI mode, or a
 * type or size out of range; 4 bad argument; 5 invalid entry or flag in the caller's record; 6 region
 * holds no valid entry; 7 zero length or more data than the record takes; 12 no host for the index
 * (register, memory, PCI configuration, link, driver information and HBA-API entry points). */

/* Online-diagnostic capability bits of a_onmask. */
enum ondi_masks {
    ONDI_MBOX = 1, ONDI_IOINFO = 2, ONDI_LNKINFO = 4, ONDI_NODEINFO = 8, ONDI_TRACEINFO = 16,
    ONDI_SETTRACE = 32, ONDI_SLI1 = 64, ONDI_SLI2 = 128, ONDI_BIG_ENDIAN = 256, ONDI_LTL_ENDIAN = 512,
    ONDI_RMEM = 1024, ONDI_RFLASH = 2048, ONDI_RPCI = 4096, ONDI_RCTLREG = 8192, ONDI_CFGPARAM = 16384,
    ONDI_CT = 32768, ONDI_HBAAPI = 65536, ONDI_SBUS = 131072, ONDI_FAILOVER = 262144, ONDI_MPULSE = 524288
};

/* Offline-diagnostic bits; no entry point fills them. */
enum offdi_masks {
    OFFDI_MBOX = 1, OFFDI_RMEM = 2, OFFDI_WMEM = 4, OFFDI_RFLASH = 8, OFFDI_WFLASH = 16, OFFDI_RPCI = 32,
    OFFDI_WPCI = 64, OFFDI_RCTLREG = 128, OFFDI_WCTLREG = 256, OFFDI_OFFLINE = (int)0x80000000u
};

/* The flag of SetBrdEnv and SetDiagEnv; 1 to 5 are written as "online", "offline", "warm", "dump",
 * "error". */
enum set_diag_commands { DDI_SHOW = 0, DDI_ONDI = 1, DDI_OFFDI = 2, DDI_WARMDI = 3, DDI_FWDUMPDI = 4, DDI_DIAGDI = 5 };

/* The type of VSK_ResetAdapter: "selective", "coordinated", "fw_reset". */
enum sli_reset_type { SLI_RESET_UNKNOWN = 0, SLI_RESET_SELECTIVE = 1, SLI_RESET_COORDINATED = 2, SLI_RESET_FW_RESET = 3 };

/* Board entry of VSK_InitDiagEnv, 108 bytes, host byte order. */
typedef struct VSK_BRDINFO {
    uint32_t a_mem_hi;     /* 0xFFFFFFFF */
    uint32_t a_mem_low;    /* 0xFFFFFFFF */
    uint32_t a_flash_hi;   /* 0xFFFFFFFF */
    uint32_t a_flash_low;  /* 0xFFFFFFFF */
    uint32_t a_ctlreg_hi;  /* 0xFFFFFFFF */
    uint32_t a_ctlreg_low; /* 0xFFFFFFFF */
    uint32_t a_intrlvl;    /* interrupt number */
    uint32_t a_pci;        /* PCI device id (upper 16 bits), vendor id (lower 16 bits) */
    uint32_t a_busid;      /* PCI bus */
    uint32_t a_devid;      /* PCI device (slot) number alone */
    uint8_t a_pciFunc;     /* PCI function */
    uint8_t a_siglvl;      /* 10 */
    uint16_t a_ddi;        /* the host's unique id */
    uint32_t a_onmask;     /* ondi_masks */
    uint32_t a_offmask;    /* board mode: 1 online, 2 offline, 3 warm, 4 dump, 5 error, 0 unknown */
    char a_drvrid[16];     /* driver version */
    char a_fwname[32];     /* firmware revision */
    uint8_t a_wwpn[8];     /* port name, first byte most significant */
} VSK_BRDINFO, vsk_brdinfo;

/* The older 100-byte board entry of InitDiagEnv. */
typedef struct BRDINFO {
    uint32_t a_mem_hi;
    uint32_t a_mem_low;
    uint32_t a_flash_hi;
    uint32_t a_flash_low;
    uint32_t a_ctlreg_hi;
    uint32_t a_ctlreg_low;
    uint32_t a_intrlvl;
    uint32_t a_pci;
    uint32_t a_busid;
    uint32_t a_devid;
    uint8_t a_rsvd1;
    uint8_t a_rsvd2;
    uint8_t a_siglvl;
    uint8_t a_ddi;
    uint32_t a_onmask;
    uint32_t a_offmask;
    char a_drvrid[16];
    char a_fwname[32];
} BRDINFO, brdinfo;

/* PCI location of a board, filled by VSK_GetPCIIds; reserved is left as the caller had it. */
typedef struct VSK_PCIIds {
    uint64_t pciSegment;
    uint64_t pciBus;
    uint64_t pciDevice;
    uint64_t pciFunction;
    uint64_t reserved[2];
} VSK_PCIIds;

/* Bringing the library up and taking it down change process-wide state without a lock: call
 * VSK_InitDiagEnv, InitDiagEnv, VSK_FreeDiagEnv and FreeDiagEnv while no other thread of the
 * application uses the library. A call that starts on another thread meanwhile may work on hosts
 * that are being freed, or find the board table half built. (The library's own threads and the
 * callbacks it runs are waited for, see Events.) */

/* Brings the library up: scans the driver's hosts once, numbers them and fills at most count
 * entries of ba. Returns the number of boards (0 on any failure), which may exceed count. */
VSK_EXPORT uint32_t VSK_InitDiagEnv(vsk_brdinfo* ba, uint32_t count);
/* The older form: ba must hold 32 entries; returns at most 32. */
VSK_EXPORT uint32_t InitDiagEnv(brdinfo* ba);
/* How the last VSK_InitDiagEnv of the process ended, which its count alone cannot tell when it is 0:
 * 0 when it answered the driver's own list (no boards: the driver names no host the library keeps);
 * 1 when the list could not be had (a request to the driver or a step of bringing the library up
 * failed), and before the first VSK_InitDiagEnv. */
VSK_EXPORT uint32_t VSK_GetInitDiagStatus(void);
/* Takes the library down; deletes the logging mask file. A board's records go once the board calls
 * other threads are running on it are done, and once no event callback runs on another thread (see
 * Events); a board call that starts while it runs is not waited for (see above). Returns 0. */
VSK_EXPORT uint32_t VSK_FreeDiagEnv(void);
VSK_EXPORT uint32_t FreeDiagEnv(void);

/* Writes the library version text ("12.0.1241") into ver, at most 19 bytes with the terminating zero. */
VSK_EXPORT void VSK_GetLibVer(char* ver);

/* PCI domain, bus, device and function of a board: 0; 3 no host; 1 no PCI path. */
VSK_EXPORT uint32_t VSK_GetPCIIds(uint32_t board, VSK_PCIIds* PCIIds);
/* Sets (flag 1 to 5) or only reads (flag 0) the board mode; returns the mode, 0 on failure. */
VSK_EXPORT uint32_t SetBrdEnv(uint32_t board, uint32_t flag);
/* SetBrdEnv on every board until one returns 0; the last board's mode. */
VSK_EXPORT uint32_t SetDiagEnv(uint32_t flag);
/* Flag 2 halts the board (returns 2 when halted), flag 3 asks for a warm start; 1 no host. */
VSK_EXPORT uint32_t VSK_SetDumpEnv(uint32_t board, uint32_t flag);
/* Resets the adapter (sli_reset_type): 0 done; 1 no host or the reset failed; 4 unknown type. */
VSK_EXPORT uint32_t VSK_ResetAdapter(uint32_t board, uint32_t type);

/* ---- Mailbox commands ---------------------------------------------------------------------------
 * The block's mbxStatus after a call is the firmware's status, or 252 when the library refused the
 * command or could not deliver it. Busy (253) is retried with the given pause. */

/* SLI-2/3 boards: incnt words in (at most 64), outcnt bytes back (at most 256). 0; 1 failure without
 * status; 2 nonzero mbxStatus; 3 the board runs SLI-4. */
VSK_EXPORT uint32_t VSK_IssueMboxWithRetry(uint32_t board, MAILBOX_t* mb, uint32_t incnt, uint32_t outcnt,
                                           uint32_t retrycnt, uint32_t retrydelay);
/* SLI-2/3 boards with an extension buffer (lengths in words, at most 512 each); only the first 128
 * bytes of the block travel. 0; 1; 2; 3 SLI-4 board or an extension length above 512 words. */
VSK_EXPORT uint32_t VSK_IssueMboxWithRetryEx(uint32_t board, MAILBOX_t* mb, void* pMbExt, uint8_t mbOffset,
                                             uint32_t inExtWLen, uint32_t outExtWLen, uint32_t retrycnt,
                                             uint32_t retrydelay);
/* SLI-4 boards: an image of wLen words, the block first; SLI_CONFIG object and non-embedded
 * commands take the multi-buffer path. 0; 1; 2; 3 not SLI-4 or no such board; 5 buffers too long. */
VSK_EXPORT uint32_t VSK_IssueMboxWithRetryV2(uint32_t board, MAILBOX_t* pMb, uint32_t wLen, uint32_t retryCnt,
                                             uint32_t retryWait);
/* One attempt, no retry: incnt words in (at most 512), outcnt bytes back (at most 2048). */
VSK_EXPORT uint32_t IssueMboxGeneric(uint32_t board, MAILBOX_t* mb, uint32_t incnt, uint32_t outcnt);
/* IssueMboxGeneric for boards that do not run SLI-4 (3 otherwise). */
VSK_EXPORT uint32_t IssueMbox(uint32_t board, MAILBOX_t* mb, uint32_t incnt, uint32_t outcnt);
/* The multi-buffer SLI_CONFIG exchange over an image of wLen words. */
VSK_EXPORT uint32_t IssueExtendedSLIConfig(uint32_t board, MAILBOX_t* mb, enum mailbox_type mode,
                                           enum mailbox_format cmd, uint32_t wLen);

/* ---- Driver information ------------------------------------------------------------------------- */

/* 152 bytes, host byte order; the caller sets drvInfoVer to 4. */
typedef struct VSKDRVINFO {
    uint8_t drvInfoVer;
    uint8_t drvType;       /* 16 */
    uint16_t reserved;
    uint8_t rmLevel;       /* 3 */
    uint8_t mpLevel;       /* 0 */
    uint8_t hbaapiLevel;   /* 1 */
    uint8_t rsvd;
    char drvVer[16];
    char drvName[8];       /* "tfcd" or "zorvfco" */
    char ftrDrvVer[16];
    char ftrDrvName[8];
    char ipDrvVer[16];
    char ipDrvName[8];
    uint32_t d_id;
    uint8_t wwpn[8];
    uint8_t wwnn[8];
    char hostname[32];
    uint32_t NPIVsupport;
    uint32_t sliMode;      /* version 4 only */
    uint32_t rsvd2;        /* alignment gap, left as the caller had it */
    uint64_t featureList;  /* version 4 only */
} VSKDRVINFO, VSKDrvInfo;

/* 0 complete (version 4); 4 drvInfoVer was not 4 (it reads 4 afterwards); 12 no host. */
VSK_EXPORT uint32_t VSK_GetDrvInfo(uint32_t board, VSKDRVINFO* info);
/* Reverses the bytes of each whole 32-bit word of the first size bytes. */
VSK_EXPORT void swap32_buffer(void* buffer, uint32_t size);

/* ---- Configuration regions -----------------------------------------------------------------------
 * Regions of an adapter's flash, read with MBX_DUMP_MEMORY (dump type 2) and written with
 * MBX_UPDATE_CFG. Region 23 is a 1024-byte record store; this library keeps the persistent
 * link-down of a Fibre Channel port in it. */

/* SLI-4 boards: reads *pLength bytes of region from offset into pBuffer; *pLength becomes the bytes
 * read. 0; 1 no buffer; 7 *pLength 0; 3 not SLI-4 or no board; 4 region not initialised; 5 region
 * has no entry; 6 no valid entry; otherwise the mailbox result. */
VSK_EXPORT uint32_t VSK_IssueDumpMBox(uint32_t board, uint32_t type, uint32_t tContext1, uint32_t region,
                                      uint32_t offset, uint8_t* pBuffer, uint32_t* pLength);
/* SLI-4 boards: writes length bytes as region with request type 2 (1 and 3 give 1, others 2);
 * *pRespInfo receives the firmware's response information. 0; 1; 2; 3 not SLI-4. */
VSK_EXPORT uint32_t VSK_IssueUpdateCfgMBox(uint32_t board, uint8_t reqType, uint32_t region, uint8_t* pBuffer,
                                           uint32_t length, uint32_t* pRespInfo);
/* Persistent link-down of an FC port (1 keep the link down, 0 clear). 0; 1; 2 board not supported;
 * 3 no host; 4 value other than 0 and 1. */
VSK_EXPORT uint32_t VSK_SetPersistLinkDown(uint32_t board, uint16_t linkDownConfig);
/* *linkDownConfig 1 when the link stays down, else 0. 0; 1; 2; 3; other region errors. */
VSK_EXPORT uint32_t VSK_GetPersistLinkDown(uint32_t board, uint16_t* linkDownConfig);

/* ---- Registers, adapter memory and PCI configuration ---------------------------------------------
 * 12 when no board has the index. Registers exist on SLI-2/3 boards only (2 on SLI-4). */
VSK_EXPORT uint32_t ReadCtlReg(uint32_t board, uint32_t* data, uint32_t offset);
VSK_EXPORT uint32_t WriteCtlReg(uint32_t board, uint32_t* data, uint32_t offset);
VSK_EXPORT uint32_t ReadMem(uint32_t board, uint8_t* data, uint32_t offset, uint32_t cnt);
VSK_EXPORT uint32_t WriteMem(uint32_t board, uint8_t* data, uint32_t offset, uint32_t cnt);
/* 0 when at least one byte was read (a short read too); 1 nothing read. */
VSK_EXPORT uint32_t VSK_ReadPciCfg(uint32_t board, uint8_t* data, uint32_t offset, uint32_t cnt);
VSK_EXPORT uint32_t ReadPciCfg(uint32_t board, uint8_t* data, uint32_t offset, uint32_t cnt);
/* Writes nothing: always 2. */
VSK_EXPORT uint32_t WritePciCfg(uint32_t board, uint8_t* data, uint32_t offset, uint32_t cnt);
/* Region 0: the first *buff_len (at most 256) bytes of the register window. */
VSK_EXPORT uint32_t VSK_GetDriverDumpRegion(uint32_t board, uint32_t identifier, uint8_t* buff, uint32_t* buff_len);
/* Issues READ_REV into mb; 3 when no board has the index. */
VSK_EXPORT uint32_t readrev(uint32_t board, MAILBOX_t* mb);

/* ---- Link, node and VPD information -------------------------------------------------------------- */

enum linkinfo_topologies { LNK_LOOP = 1, LNK_PUBLIC_LOOP = 2, LNK_FABRIC = 3, LNK_PT2PT = 4, LNK_MLOMGMT = 5 };
enum linkinfo_linkstates {
    LNK_DOWN = 1, LNK_UP = 2, LNK_FLOGI = 3, LNK_DISCOVERY = 4, LNK_REDISCOVERY = 5, LNK_READY = 6,
    LNK_DOWN_PERSIST = 7
};

/* 168 bytes. */
typedef struct LINKINFO {
    uint32_t a_linkEventTag;
    uint32_t a_linkUp;
    uint32_t a_linkDown;
    uint32_t a_linkMulti;
    uint32_t a_DID;
    uint8_t a_topology;   /* linkinfo_topologies, 0 when none applies */
    uint8_t a_linkState;  /* linkinfo_linkstates, 0 when none applies */
    uint8_t a_alpa;
    uint8_t a_alpaCnt;
    uint8_t a_alpaMap[128]; /* count, at most 126 AL_PAs, a terminating 0 */
    uint8_t a_wwpName[8];
    uint8_t a_wwnName[8];
} LINKINFO, LinkInfo;

enum node_info_flags {
    NODE_RPI_XRI = 0x1, NODE_REQ_SND = 0x2, NODE_ADDR_AUTH = 0x4, NODE_RM_ENTRY = 0x8, NODE_FARP_SND = 0x10,
    NODE_FABRIC = 0x20, NODE_FCP_TARGET = 0x40, NODE_IP_NODE = 0x80, NODE_DISC_START = 0x100,
    NODE_SEED_WWPN = 0x200, NODE_SEED_WWNN = 0x400, NODE_SEED_DID = 0x800, NODE_SEED_MASK = 0xE00,
    NODE_AUTOMAP = 0x1000, NODE_NS_REMOVED = 0x2000
};
enum node_info_states {
    NODE_UNUSED = 0, NODE_LIMBO = 1, NODE_LOGOUT = 2, NODE_PLOGI = 3, NODE_LOGIN = 4, NODE_PRLI = 5,
    NODE_ALLOC = 6, NODE_SEED = 7
};

/* 28 bytes, one per remote port. */
typedef struct NODEINFO {
    uint16_t a_flag;
    uint16_t a_state;
    uint32_t a_did;
    uint8_t a_wwpn[8];
    uint8_t a_wwnn[8];
    uint32_t a_targetid; /* 0xFFFFFFFF when the port is no SCSI target */
} NODEINFO, NodeInfo;

/* 616 bytes; the caller sets version to 1. */
typedef struct VPD {
    uint32_t version;
    char ModelDescription[256];
    char Model[80];
    char ProgramType[256];
    char PortNum[20];
} VPD, Vpd;

/* 0; 12 no board; 8 the port's sysfs data is gone. */
VSK_EXPORT uint32_t VSK_GetLinkInfo(uint32_t board, LinkInfo* info);
VSK_EXPORT uint32_t GetLinkInfo(uint32_t board, LinkInfo* info);
/* The entries written (one per remote port: the array must hold them all); -1 none; -12 no board. */
VSK_EXPORT int32_t GetNodeInfo(uint32_t board, NodeInfo* nodeinfo);
/* 0; 1 version is not 1; 2 no board in the host list. */
VSK_EXPORT uint32_t GetVPDInfo(uint32_t board, Vpd* vpdinfo);
/* 1 when the link was taken down by the user, else 0. */
VSK_EXPORT int32_t linkDownUser(uint32_t board);

/* ---- FCoE bridge chip and loopback diagnostics --------------------------------------------------- */

/* 24 bytes: one loopback frame of VSK_RunLoopbackTest. */
typedef struct LOOPBACK {
    uint32_t bufSize;    /* bytes to send and to receive */
    uint8_t* XmitBuffer; /* bytes to send */
    uint8_t* RcvBuffer;  /* room for the bytes received, at least bufSize */
} LOOPBACK, Loopback;

/* Passes one command (little-endian 32-bit words, the command code first) to the board's Quarn FCoE
 * bridge chip. Codes 0x80000001 and 0x80000002 are variable commands carried by MBX_SET_VARIABLE
 * (the response bytes are cleared, no code is written); code 2 is a firmware download (12-byte
 * header: code, length, type; cmd_size must be length + 12) sent in two phases; any other code
 * goes to the chip unchanged. The first response word is the chip's response code, 0 for success;
 * the library writes 1 there when no board has the index and 7 when a size is above 0x54000. 0;
 * 1 (no board, a size out of range, or a download whose size does not add up); else the failing
 * step's result, nonzero also when the driver failed the request (the response word is then not
 * the chip's). *rsp_size must be at least 4; it is not changed. */
VSK_EXPORT uint32_t VSK_SendQuarnCommand(uint32_t board, uint8_t* cmd_buf, uint32_t cmd_size, uint8_t* rsp_buf,
                                         uint32_t* rsp_size);
/* Puts a Fibre Channel port into loopback: type 1 internal, 2 external; timeout is passed on to the
 * driver. 0; 1 no board or no SLI level (worth a retry after a reset); 3 bad type; else the
 * driver request's result. */
VSK_EXPORT uint32_t VSK_ConfigLoopback(uint32_t board, uint32_t type, uint32_t timeout);
/* Sends one frame and receives it back into RcvBuffer; the caller compares the bytes. 0; 1 no board,
 * no SLI level, or the frame did not come back whole; 2 the port is not Fibre Channel. */
VSK_EXPORT uint32_t VSK_RunLoopbackTest(uint32_t board, Loopback* pLoopback);
/* Ends loopback: SLI-4 boards leave diagnostic mode, others have their link reset. 0; 1 no board,
 * no SLI level, or the link reset could not be issued (the port stays in loopback); on SLI-4 boards
 * the driver request's result. */
VSK_EXPORT uint32_t VSK_EndLoopback(uint32_t board);

/* The steps below the bridge-chip and loopback calls. The phase of a bridge-chip request: a command
 * or a download header, or the data that follow a header. */
enum quarn_type { QUARN_CMD = 0, QUARN_DATA = 1 };
#ifndef __cplusplus
typedef enum quarn_type quarn_type;
#endif
/* One bridge-chip request of incnt bytes out and up to *outcnt bytes of response in, under exchange
 * id *xri (which receives the id the chip answers). 0; 1 no board or a count above 0x54000 (response
 * code 1 or 7 written into the first response word), or, with nothing sent and no code written, no
 * cmd_buf for incnt bytes, no rsp_buf for *outcnt bytes, or a type that is neither QUARN_CMD nor
 * QUARN_DATA; else the driver request's result. */
VSK_EXPORT uint32_t IssueQuarn(uint32_t board, uint8_t* cmd_buf, uint32_t incnt, uint8_t* rsp_buf, uint32_t* outcnt,
                               uint32_t* xri, enum quarn_type type);
/* A variable command (0x80000001, 0x80000002; cmd_buf holds at least 8 bytes) as MBX_SET_VARIABLE.
 * 0 when the mailbox completed, else 1 (also without cmd_buf, and for another code, which sends
 * nothing). p is not used. */
VSK_EXPORT uint32_t QuarnMBXvar(uint32_t board, uint8_t* cmd_buf, void* p);
/* The bridge chip's loopback on the port of the PCI function directory pci_dev (ending in "/"; its
 * function digit is the port, 0 or 1): 0 when set, else 1. */
VSK_EXPORT uint32_t ConfigQuarnLoopback(uint32_t board, char* pci_dev);
/* Clears the bridge chip's loopback: 0, else 1. */
VSK_EXPORT uint32_t unConfigQuarnLoopback(uint32_t board);

/* ---- FCoE FCF lists and parameters ----------------------------------------------------------------
 * For FCoE hosts only. Results shared by the five calls: 1 null record; 4 version is not 1 (it
 * reads 1 afterwards); 3 no board; 2 not an FCoE host. The connection list and the parameters are
 * kept in the adapter's configuration region 23. */

/* 552 bytes: one FCF the firmware knows. */
typedef struct VSK_FCOEFCFINFO {
    uint8_t fabricName[8];
    uint8_t switchName[8];
    uint8_t mac[6];
    uint16_t state;          /* 1 when the FCF is available, else 0 */
    uint8_t vlanBitmap[512]; /* as the firmware gives it */
    uint8_t fcMap[3];
    uint8_t reserved1;
    uint32_t lkaPeriod;      /* FIP keep-alive period */
    uint8_t reserved2[4];
    uint32_t priority;       /* FIP priority */
} VSK_FCOEFCFINFO, VSK_FCoEFCFInfo;

/* An 8-byte head and numberOfEntries entries (declared with one: 560 bytes). */
typedef struct VSK_FCOEFCFLIST {
    uint8_t version;          /* 1 */
    uint8_t reserved[3];
    uint16_t numberOfEntries; /* in: entries the caller has room for; out: valid FCFs found */
    uint16_t nActiveFCFs;     /* out: 1 when the port has a fabric name, else 0 */
    VSK_FCoEFCFInfo entries[1];
} VSK_FCOEFCFLIST, VSK_FCoEFCFList;

/* 22 bytes: one entry of the persistent FCF connection list. */
typedef struct VSK_FCOEFCFCONNECTENTRY {
    uint16_t flags; /* bits 1 to 5 are kept; bit 0 belongs to the library */
    uint16_t vlanId;
    uint8_t fabricName[8];
    uint8_t switchName[8];
    uint8_t reserved[2];
} VSK_FCOEFCFCONNECTENTRY, VSK_FCoEFCFConnectEntry;

/* A 4-byte head and numberOfEntries entries (declared with one: 26 bytes). */
typedef struct VSK_FCOEFCFCONNECTLIST {
    uint8_t version;         /* 1 */
    uint8_t reserved;
    uint8_t numberOfEntries; /* set: entries given, at most 16; get: in room, out entries in use */
    uint8_t maxNumOfEntries; /* get: 16 */
    VSK_FCoEFCFConnectEntry entries[1];
} VSK_FCOEFCFCONNECTLIST, VSK_FCoEConnectList;

enum VLAN_FLAGS { VLAN_ID_INVALID = 0, VLAN_ID_VALID = 1 };

/* 10 bytes: the persistent FIP parameters. */
typedef struct VSK_FCOEPARAM {
    uint8_t version; /* 1 */
    uint8_t reserved[3];
    uint8_t FCMap[3];
    uint8_t VLanValid; /* VLAN_FLAGS */
    uint16_t VLanId;
} VSK_FCOEPARAM, VSK_FCoEParam;

/* The FCFs the firmware knows, in table order, at most numberOfEntries of them written. 0; 7 more
 * valid FCFs than room (numberOfEntries tells how many); 1 port attributes or the table could not
 * be read; 2; 3; 4; or the nonzero result of the mailbox call. */
VSK_EXPORT uint32_t VSK_FCoEGetFCFList(uint32_t board, VSK_FCoEFCFList* pFCFList);
/* Replaces the persistent FCF connection list. 0 or the region write's result; 1; 2; 3; 4; 5 an
 * entry's flags outside 0x3F (nothing written); 7 more than 16 entries (numberOfEntries reads 16). */
VSK_EXPORT uint32_t VSK_FCoESetFCFConnectList(uint32_t board, VSK_FCoEConnectList* pFCFConnectList);
/* The connection entries in use, at most numberOfEntries of them written; no list yet gives 0
 * entries. 0; 7 more entries in use than room; 1; 2; 3; 4. */
VSK_EXPORT uint32_t VSK_FCoEGetFCFConnectList(uint32_t board, VSK_FCoEConnectList* pFCFConnectList);
/* Stores the FC-MAP and, with VLanValid 1, the VLAN id. 0 or the region write's result; 1 (also
 * VLanValid above 1); 2; 3; 4. */
VSK_EXPORT uint32_t VSK_FCoESetParams(uint32_t board, VSK_FCoEParam* pParam);
/* The stored parameters, or the defaults (FC-MAP 0E FC 00, VLanValid 1, VLAN id 0) when none are
 * stored; VLanValid reads 1 and VLanId 0 when no VLAN id was stored. 0; 1; 2; 3; 4. */
VSK_EXPORT uint32_t VSK_FCoEGetParams(uint32_t board, VSK_FCoEParam* pParam);

/* ---- Driver parameters --------------------------------------------------------------------------- */

enum cfgparam_flags {
    CFG_EXPORT = 0x1, CFG_IGNORE = 0x2, CFG_APPLICABLE = 0x4, CFG_COMMON = 0x8, CFG_SLI4 = 0x1000,
    CFG_SLI3 = 0x2000, CFG_FCOE = 0x4000, CFG_FC = 0x8000
};
enum cfgparam_changestates { CFG_REBOOT = 0, CFG_DYNAMIC = 1, CFG_RESTART = 2, CFG_LINKRESET = 3 };

/* 132 bytes, one parameter. */
typedef struct CFGPARAM {
    char a_string[32]; /* the name, "_" after the first character shown as "-" */
    uint32_t a_low;
    uint32_t a_hi;
    uint32_t a_default;
    uint32_t a_current;
    uint16_t a_flag;        /* cfgparam_flags */
    uint16_t a_changestate; /* cfgparam_changestates */
    char a_help[80];
} CFGPARAM, CfgParam;

/* Fills one entry per parameter (24, never more than 64); 0 when no board has the index. */
VSK_EXPORT uint32_t GetCfgParam(uint32_t board, CfgParam* cfgparam);
/* Sets parameter idx (a row of GetCfgParam's list), value clamped into its limits. 0 set or nothing
 * to do; 1 failure, not changeable at run time, or idx past the list; 12 no board. */
VSK_EXPORT uint32_t SetCfgParam(uint32_t board, uint32_t idx, uint32_t value);

/* ---- HBA-API adapter and port attributes (SNIA HBA API layouts) ---------------------------------- */

typedef struct HBA_wwn {
    uint8_t wwn[8]; /* most significant byte first */
} HBA_WWN;

typedef struct HBA_fc4types {
    uint8_t bits[32];
} HBA_FC4TYPES;

typedef uint32_t HBA_PORTTYPE;
typedef uint32_t HBA_PORTSTATE;
typedef uint32_t HBA_COS;
typedef uint32_t HBA_PORTSPEED;

/* 2192 bytes. */
typedef struct hba_AdapterAttributes {
    char Manufacturer[64];
    char SerialNumber[64];
    char Model[256];
    char ModelDescription[256];
    HBA_WWN NodeWWN;
    char NodeSymbolicName[256];
    char HardwareVersion[256];
    char DriverVersion[256];
    char OptionROMVersion[256];
    char FirmwareVersion[256];
    uint32_t VendorSpecificID;
    uint32_t NumberOfPorts;
    char DriverName[256];
} HBA_ADAPTERATTRIBUTES;

/* 632 bytes. */
typedef struct HBA_PortAttributes {
    HBA_WWN NodeWWN;
    HBA_WWN PortWWN;
    uint32_t PortFcId;
    HBA_PORTTYPE PortType;
    HBA_PORTSTATE PortState;
    HBA_COS PortSupportedClassofService;
    HBA_FC4TYPES PortSupportedFc4Types;
    HBA_FC4TYPES PortActiveFc4Types;
    char PortSymbolicName[256];
    char OSDeviceName[256]; /* starts with an HBA_OSDN */
    HBA_PORTSPEED PortSupportedSpeed;
    HBA_PORTSPEED PortSpeed;
    uint32_t PortMaxFrameSize;
    HBA_WWN FabricName;
    uint32_t NumberofDiscoveredPorts;
} HBA_PORTATTRIBUTES;

/* 116 bytes, laid over the start of OSDeviceName. */
typedef struct HBA_osdn {
    char drvname[32];
    uint32_t instance;
    uint32_t target;
    uint32_t lun;
    uint32_t bus;
    char flags;
    char sizeSN;
    char InquirySN[64]; /* not terminated when 64 long */
} HBA_OSDN;

/* 0; 12 no board or no PCI device. */
VSK_EXPORT uint32_t GetAdapterAttributes(uint32_t board, HBA_ADAPTERATTRIBUTES* out);
/* The board's own port (chan 0 only). 0; 1 chan not 0; 12 no board; 8 port data gone. */
VSK_EXPORT uint32_t GetAdapterPortAttributes(uint32_t board, uint32_t chan, HBA_PORTATTRIBUTES* out);
/* Remote port port_idx in list order. 0; 1 chan not 0 or no such port; 12 no board; 8. */
VSK_EXPORT uint32_t GetPortAttributesByIndex(uint32_t board, uint32_t chan, uint32_t port_idx,
                                             HBA_PORTATTRIBUTES* attr);
/* As GetPortAttributesByIndex, but 12 when there is no such port. */
VSK_EXPORT uint32_t GetDiscoveredPortAttributes(uint32_t board, uint32_t chan, uint32_t port_idx,
                                                HBA_PORTATTRIBUTES* attr);
/* The remote port with that WWPN. 0; 8 no board, no such port, or port data gone. */
VSK_EXPORT uint32_t GetPortAttributesByWWN(uint32_t board, HBA_WWN* PortWWN, HBA_PORTATTRIBUTES* attr);

/* The library's host (board) and remote-port records. */
struct vsk_host;
struct vsk_port;
/* The host of board brd_idx in list, read-locked (the lock is the library's: only its own code,
 * which releases it, has use for this); null when none. */
VSK_EXPORT struct vsk_host* vsk_host_find_by_idx(struct vsk_host* list, int brd_idx);
/* Reads a port's attributes from sysfs into attr: 0, else nonzero. */
VSK_EXPORT int vsk_sysfs_read_port(struct vsk_port* port, HBA_PORTATTRIBUTES* attr);
/* Rescans the board's host and remote ports. 0; 12 no board. */
VSK_EXPORT uint32_t RefreshInformation(uint32_t board);
/* Writes "tfcd_<parm>" or "zorvfcoe_<parm>" into out, which must hold 256 bytes. */
VSK_EXPORT void get_parm_hbaapi(char* out, char* parm);

/* ---- SCSI and FCP command pass-through ------------------------------------------------------------
 * One SG_IO (sg_io_hdr, interface 'S') on the LUN's SCSI generic, block or tape node. A SCSI LUN
 * passed as uint64_t is the 8-byte FCP LUN in memory order. data/sense sizes are the room on entry
 * and the bytes received on return. A command that completes returns 0 whatever its SCSI status: a
 * CHECK CONDITION shows as sense bytes (or, for FCP commands, in the FCP_RSP). Results: 0; 1 failure
 * (bad size, no LUN, open or ioctl failure); 3 no file name or device node; 4 no host or target for
 * the WWNs; FCP commands 2 when the ioctl fails. */

/* The library's LUN record; it stays valid until the next rescan of its host. */
struct vsk_lun;

VSK_EXPORT uint32_t vsk_send_bsg_scsi_cmd(const char* file_name, int data_dir, uint32_t timeout, uint8_t* cmd_blk,
                                          uint64_t cmd_size, uint8_t* data_buff, uint32_t* data_size,
                                          uint8_t* sense_buff, uint32_t* sense_size);
VSK_EXPORT uint32_t vsk_send_scsi_cmd(const char* file_name, int data_dir, uint32_t timeout, uint8_t* cmd_blk,
                                      uint64_t cmd_size, uint8_t* data_buff, uint32_t* data_size,
                                      uint8_t* sense_buff, uint32_t* sense_size);
/* INQUIRY with allocation length *data_size (at most 65535). */
VSK_EXPORT uint32_t vsk_send_scsi_inq(const char* file_name, int evpd, uint32_t page, uint8_t* data_buff,
                                      uint32_t* data_size, uint8_t* sense_buff, uint32_t* sense_size);
/* The LUN's sg node name, else its block node name; null when it has neither. */
VSK_EXPORT const char* vsk_lun_to_file_name(struct vsk_lun* lun);
/* The LUN of the board's remote port rwwpn, from the current host list (no scan); null when none. */
VSK_EXPORT struct vsk_lun* vsk_search_lun(uint32_t board, HBA_WWN* rwwpn, uint64_t lun);

/* INQUIRY (EVPD page pagecode when evpd is set). 1 also when *data_size is above 65535. */
VSK_EXPORT uint32_t SendScsiInquiry(uint32_t board, HBA_WWN* wwpn, uint64_t lun, uint8_t evpd, uint32_t pagecode,
                                    uint8_t* data_buff, uint32_t* data_size, uint8_t* sense_buff,
                                    uint32_t* sense_size);
VSK_EXPORT uint32_t SendReadCapacity(uint32_t board, HBA_WWN* wwpn, uint64_t lun, uint8_t* data_buff,
                                     uint32_t* data_size, uint8_t* sense_buff, uint32_t* sense_size);
/* READ(10) / WRITE(10) of *data_size / 512 blocks at sector. */
VSK_EXPORT uint32_t SendScsiRead(uint32_t board, void* wwpn, uint64_t lun, uint32_t sector, uint8_t* data_buff,
                                 uint32_t* data_size, uint8_t* sense_buff, uint32_t* sense_size);
VSK_EXPORT uint32_t SendScsiWrite(uint32_t board, void* wwpn, uint64_t lun, uint32_t sector, uint8_t* data_buff,
                                  uint32_t* data_size, uint8_t* sense_buff, uint32_t* sense_size);
/* A 16-byte CDB holding only the opcode (low 8 bits), data from the device. */
VSK_EXPORT uint32_t SendScsiCDB(uint32_t board, HBA_WWN* wwpn, uint64_t lun, uint32_t opcode, uint8_t* data_buff,
                                uint32_t* data_size, uint8_t* sense_buff, uint32_t* sense_size);
/* REPORT LUNS to LUN 0 of the port; without LUN 0 the answer is built from the library's LUN records
 * (1 when the buffer cannot hold the 8-byte header). */
VSK_EXPORT uint32_t SendReportLUNs(uint32_t board, HBA_WWN* wwpn, uint8_t* data_buff, uint32_t* data_size,
                                   uint8_t* sense_buff, uint32_t* sense_size);
/* By local and remote port names; board is not used. */
VSK_EXPORT uint32_t VSK_SendReportLUNsByWWN(uint32_t board, HBA_WWN* lwwpn, HBA_WWN* rwwpn, uint8_t* data_buff,
                                            uint32_t* data_size, uint8_t* sense_buff, uint32_t* sense_size);
/* lun is the OS LUN number; its low 16 bits are used. */
VSK_EXPORT uint32_t VSK_SendReadCapacityByWWN(uint32_t board, HBA_WWN* lwwpn, HBA_WWN* rwwpn, uint32_t lun,
                                              uint8_t* data_buff, uint32_t* data_size, uint8_t* sense_buff,
                                              uint32_t* sense_size);
VSK_EXPORT uint32_t VSK_SendScsiInquiryByWWN(uint32_t board, HBA_WWN* lwwpn, HBA_WWN* rwwpn, uint64_t lun,
                                             uint8_t evpd, uint32_t pagecode, uint8_t* data_buff,
                                             uint32_t* data_size, uint8_t* sense_buff, uint32_t* sense_size);
/* A 32-byte FCP_CMND IU to the LUN it names; the answer comes back as an FCP_RSP of *fcp_rsp_size
 * bytes (32 to 287), sense data from byte 32. The transfer length is the IU's FCP_DL, which must
 * not exceed *data_size; *data_size becomes the bytes moved. timeout in seconds, 0 for no limit. */
VSK_EXPORT uint32_t SendBSGFcpCmdEx(uint32_t board, HBA_WWN* wwpn, void* cmd_buff, uint32_t cmd_size,
                                    void* data_buff, uint32_t* data_size, void* fcp_rsp_buffer,
                                    uint32_t* fcp_rsp_size, uint32_t timeout);
VSK_EXPORT uint32_t SendFcpCmdEx(uint32_t board, HBA_WWN* wwpn, void* cmd_buff, uint32_t cmd_size, void* data_buff,
                                 uint32_t* data_size, void* fcp_rsp_buffer, uint32_t* fcp_rsp_size,
                                 uint32_t timeout);
VSK_EXPORT uint32_t SendFcpCmd(uint32_t board, HBA_WWN* wwpn, void* cmd_buff, uint32_t cmd_size, void* data_buff,
                               uint32_t* data_size, void* fcp_rsp_buffer, uint32_t* fcp_rsp_size);
VSK_EXPORT uint32_t VSK_SendFcpCmd(uint32_t board, HBA_WWN* wwpn, void* cmd_buff, uint32_t cmd_size,
                                   void* data_buff, uint32_t* data_size, void* fcp_rsp_buffer,
                                   uint32_t* fcp_rsp_size);

/* ---- CT, ELS and RNID pass-through ------------------------------------------------------------------
 * Requests to a remote port through its FC transport bsg node ("/dev/bsg/rport-H:0-N"), found by
 * the port's D_ID or WWN in "/sys/class/fc_remote_ports". Every request waits at most 60 s. */

/* Destination of an ELS: by d_id when idType is 1, else by wwpn. 16 bytes. */
typedef struct DESTID {
    uint32_t idType;
    uint32_t d_id;
    uint8_t wwpn[8];
} DestID;

typedef enum HBA_wwntype { NODE_WWN = 0, PORT_WWN = 1 } HBA_WWNTYPE;

/* A CT IU to the fabric service its FS_TYPE (byte 4) names: 0xFA-0xFD to 0xFFFFFA-0xFFFFFD, any
 * other to the name server 0xFFFFFC. *RspBufferSize: room in, bytes received out. 0; 1 failure. */
VSK_EXPORT uint32_t SendCTPassThru(uint32_t board, void* pReqBuffer, uint32_t ReqBufferSize, void* pRspBuffer,
                                   uint32_t* RspBufferSize);
/* A CT IU to a well-known fabric address (bits 8-23 all set, else -4): bytes received or negative. */
VSK_EXPORT int GetCTInfo(uint32_t board, uint32_t portid, void* inbuf, uint32_t incnt, void* outbuf,
                         uint32_t outcnt);
/* A CT IU to the remote port PortWWN; *outcnt receives the bytes received or the negative status.
 * 0; 1 when the request failed. tmo is not used. */
VSK_EXPORT uint32_t SendMgmtCommand(uint32_t board, HBA_WWN PortWWN, void* inbuf, uint32_t incnt, void* outbuf,
                                    uint32_t* outcnt, uint32_t tmo);
/* Answers the CT request that arrived with exchange tag. 0; 255 buffer overflow; 250 invalid tag;
 * 253 link unavailable; 252 any other failure. */
VSK_EXPORT uint32_t SendMgmtResponse(uint32_t board, void* outbuf, uint32_t outcnt, uint32_t tag);
/* An ELS payload to the destination; the response buffer must hold at least 8 bytes. A rejected
 * request comes back as an 8-byte LS_RJT (01 00 00 00, action, reason, explanation, vendor) with
 * *rspsize 8. 0; 0xFFFFFFFF failure. */
VSK_EXPORT uint32_t VSK_SendELSCmd(uint32_t board, DestID* dest, void* reqbuf, uint32_t reqsize, void* rspbuf,
                                   uint32_t* rspsize);
/* RNID (general topology discovery format) to the remote port with that node or port name. 0; 1. */
VSK_EXPORT uint32_t SendRNID(uint32_t board, HBA_WWN* wwn, HBA_WWNTYPE wwntype, void* pRspBuffer,
                             uint32_t* RspBufferSize);
/* The driver's management revision. 0; 1 not available. */
VSK_EXPORT uint32_t GetMgmtRev(uint32_t* major, uint32_t* minor);
/* 0 when the driver's management interface answers, else 1. */
VSK_EXPORT uint32_t open_tfcdvsk(void);

/* Building blocks of the above. The node mappings return an open descriptor (the caller closes it)
 * or -1; the senders close every node they open. */
VSK_EXPORT int map_rport_to_bsg(int board, const char* filename, const char* match_str);
VSK_EXPORT int map_wwn_to_bsg(int board, HBA_WWN wwn);
VSK_EXPORT int map_did_to_bsg(int board, uint32_t did);
VSK_EXPORT int map_wwn_to_port_id(int board, HBA_WWNTYPE wwntype, HBA_WWN wwn, uint32_t* did);
/* Bytes received, the reply's nonzero result, minus errno of a failed ioctl, or -22 (not offered). */
VSK_EXPORT int send_bsg_ct(int fd, void* inbuf, uint32_t incnt, void* outbuf, uint32_t outcnt);
VSK_EXPORT int send_bsg_ct_to_wwn(uint32_t board, HBA_WWN PortWWN, void* inbuf, uint32_t incnt, void* outbuf,
                                  uint32_t outcnt, uint32_t tmo);
/* Bytes received; 0 timed out; -1 no node or access; -2 no memory; -3 range; -4 other. */
VSK_EXPORT int send_bsg_ct_to_did(uint32_t board, uint32_t portid, void* inbuf, uint32_t incnt, void* outbuf,
                                  uint32_t outcnt);
VSK_EXPORT int send_bsg_els(uint32_t board, DestID* dest, void* reqbuf, uint32_t reqsize, void* rspbuf,
                            uint32_t* rspsize);
VSK_EXPORT int send_bsg_els_rnid(uint32_t board, HBA_WWN* wwn, HBA_WWNTYPE wwntype, void* rspbuf,
                                 uint32_t* rspsize);
/* 0; -5 the driver refused; -1 any other failure (errno tells why). */
VSK_EXPORT int send_bsg_mgmt_response(uint32_t board, void* outbuf, uint32_t outcnt, uint32_t tag);

/* ---- Port statistics, target mappings and bindings (SNIA HBA API layouts) ------------------------
 * In every list record NumberOfEntries is the caller's room on entry and the number of items found
 * on return; nothing is written past the room, and a room of 0 asks for the count only. The entry
 * arrays are declared with one element: allocate the header and as many entries as the room says. */

/* 120 bytes; a counter the driver does not keep reads -1. */
typedef struct HBA_PortStatistics {
    int64_t SecondsSinceLastReset;
    int64_t TxFrames;
    int64_t TxWords;
    int64_t RxFrames;
    int64_t RxWords;
    int64_t LIPCount;
    int64_t NOSCount;
    int64_t ErrorFrames;
    int64_t DumpedFrames;
    int64_t LinkFailureCount;
    int64_t LossOfSyncCount;
    int64_t LossOfSignalCount;
    int64_t PrimitiveSeqProtocolErrCount;
    int64_t InvalidTxWordCount;
    int64_t InvalidCRCCount;
} HBA_PORTSTATISTICS;

/* 268 bytes: the operating system's address of a LUN. */
typedef struct HBA_ScsiId {
    char OSDeviceName[256];
    uint32_t ScsiBusNumber;
    uint32_t ScsiTargetNumber;
    uint32_t ScsiOSLun;
} HBA_SCSIID;

/* 32 bytes: the FC address of a LUN; FcpLun is the 8-byte SCSI LUN, first byte first in memory. */
typedef struct HBA_FcpId {
    uint32_t FcId;
    HBA_WWN NodeWWN;
    HBA_WWN PortWWN;
    uint64_t FcpLun;
} HBA_FCPID;

/* A logical unit identifier: the first designation descriptor of INQUIRY page 0x83. */
typedef struct HBA_LUID {
    char buffer[256];
} HBA_LUID;

typedef struct HBA_FcpScsiEntry {
    HBA_SCSIID ScsiId;
    HBA_FCPID FcpId;
} HBA_FCPSCSIENTRY;

typedef struct HBA_FcpTargetMapping {
    uint32_t NumberOfEntries;
    HBA_FCPSCSIENTRY entry[1];
} HBA_FCPTARGETMAPPING;

typedef struct HBA_FcpScsiEntryV2 {
    HBA_SCSIID ScsiId;
    HBA_FCPID FcpId;
    HBA_LUID LUID;
} HBA_FCPSCSIENTRYV2;

typedef struct HBA_FcpTargetMappingV2 {
    uint32_t NumberOfEntries;
    HBA_FCPSCSIENTRYV2 entry[1];
} HBA_FCPTARGETMAPPINGV2;

typedef uint32_t HBA_FCPBINDINGTYPE;
enum { TO_D_ID = 0, TO_WWN = 1, TO_OTHER = 2 };

typedef struct HBA_FcpBindingEntry {
    HBA_FCPBINDINGTYPE type;
    HBA_SCSIID ScsiId;
    HBA_FCPID FcpId;
    uint32_t FcId;
} HBA_FCPBINDINGENTRY;

typedef struct HBA_FcpBinding {
    uint32_t NumberOfEntries;
    HBA_FCPBINDINGENTRY entry[1];
} HBA_FCPBINDING;

typedef uint32_t HBA_BINDTYPE;
enum { BIND_NONE = 0, BIND_WWNN = 1, BIND_WWPN = 2, BIND_DID = 3, BIND_ALPA = 4 };

/* 32 bytes, one per remote port. flags: 5 a SCSI target, 8 no SCSI target. */
typedef struct HBA_BindEntry {
    HBA_BINDTYPE bind_type;
    uint32_t scsi_id;
    uint32_t did;
    HBA_WWN wwnn;
    HBA_WWN wwpn;
    uint32_t flags;
} HBA_BIND_ENTRY;

typedef struct HBA_BindList {
    uint32_t NumberOfEntries;
    HBA_BIND_ENTRY entry[1];
} HBA_BIND_LIST, *HBA_BIND_LIST_PTR;

/* Never filled: GetIOinfo answers "not supported". */
typedef struct IOinfo IOinfo;

/* The counters of the board's port, less those at the last ResetStatistics. 0; 1 the counters
 * could not be read; 12 no board. pidx is not used. */
VSK_EXPORT uint32_t GetPortStatistics(uint32_t board, uint32_t pidx, HBA_PORTSTATISTICS* pstat);
/* Takes the current counters as the baseline of later GetPortStatistics calls (the driver's
 * counters themselves are not reset). portindex is not used. */
VSK_EXPORT void ResetStatistics(uint32_t board, uint32_t portindex);
/* One entry per LUN of the board's remote ports. 0 (also when no board has the index: no
 * entries); 7 more LUNs than room. */
VSK_EXPORT uint32_t GetFcpTargetMapping(uint32_t board, HBA_FCPTARGETMAPPING* mapping);
/* As GetFcpTargetMapping, with each LUN's identifier from INQUIRY page 0x83 (left as the caller
 * had it when the LUN gives none). 0; 1 failure; 5 hbaPortWWN is not the board's port; 7. */
VSK_EXPORT uint32_t VSK_GetFcpTargetMappingV2(uint32_t board, HBA_WWN* hbaPortWWN, HBA_FCPTARGETMAPPINGV2* mapping2);
/* Always 2 (not supported). */
VSK_EXPORT uint32_t VSK_GetFcpTargetMappingByWWN(uint32_t board, HBA_WWN* pWWPN, HBA_FCPTARGETMAPPING* outbuf);
/* Persistent bindings are not kept: NumberOfEntries 0, returns 0. */
VSK_EXPORT uint32_t GetFcpPersistentBinding(uint32_t board, HBA_FCPBINDING* binding);
/* One entry per remote port. 0 (also when no board has the index: no entries); 1 more ports than
 * room. */
VSK_EXPORT uint32_t GetFcpBindList(uint32_t board, HBA_BIND_LIST_PTR bind_list);
/* Always 2 (not supported). */
VSK_EXPORT uint32_t AddBind(uint32_t board, uint8_t bind_type, void* bind_id, uint32_t scsi_id);
VSK_EXPORT uint32_t DelBind(uint32_t board, uint8_t bind_type, void* bind_id);
VSK_EXPORT uint32_t GetIOinfo(uint32_t board, IOinfo* ioinfo);

/* ---- Virtual ports (NPIV) -------------------------------------------------------------------------
 * Created and deleted through the FC transport's "vport_create" and "vport_delete" attributes; the
 * library keeps no record of them and reads the kernel's view afresh at every call. A WWN as text is
 * 16 lowercase hexadecimal digits, most significant byte first. */

/* State of a virtual port, from the fc_vports attribute "vport_state". */
enum vport_state {
    VPORT_STATE_UNKNOWN = 0, VPORT_STATE_LINKDOWN = 1, VPORT_STATE_INITIALIZING = 2,
    VPORT_STATE_NO_FABRIC_SUPPORT = 3, VPORT_STATE_NO_FABRIC_RESOURCES = 4, VPORT_STATE_FABRIC_LOGOUT = 5,
    VPORT_STATE_FABRIC_REJECTED_WWN = 6, VPORT_STATE_FAILED = 7, VPORT_STATE_ACTIVE = 8,
    VPORT_STATE_AUTH_FAILED = 9, VPORT_STATE_DISABLED = 10
};

/* NPIV checklist bits: what a board needs before virtual ports work on it; 0xFF is fully ready. */
enum npiv_checklist {
    NPIV_CHK_DRIVER_ENABLED = 0x01,  /* the driver's enable_npiv parameter is set */
    NPIV_CHK_SLI3 = 0x02,            /* the board runs SLI-3 or later */
    NPIV_CHK_FIRMWARE = 0x04,        /* READ_REV: FC-PH high version at least 9 */
    NPIV_CHK_VPORT_ROOM = 0x08,      /* fewer virtual ports in use than the maximum */
    NPIV_CHK_LINK_UP = 0x10,         /* the link is up */
    NPIV_CHK_FABRIC = 0x20,          /* the port is an N_Port attached to a fabric */
    NPIV_CHK_FABRIC_SUPPORT = 0x40,  /* all above, and the fabric did not refuse NPIV */
    NPIV_CHK_FABRIC_RESOURCES = 0x80 /* all above, and the fabric had resources */
};

#define VSK_VPATTRIB_VERSION 3
/* options of VSK_VPCreate: generate the names from the physical port's. 0x04, 0x08, 0x10 and 0x80
 * are refused. */
#define VSK_VP_OPT_GENERATE_NAMES 0x02u

/* 344 bytes; the caller sets ver to VSK_VPATTRIB_VERSION. */
typedef struct VSK_VPAttrib {
    uint8_t ver;
    uint8_t reserved1[3];
    HBA_WWN wwpn;
    HBA_WWN wwnn;
    char name[256];         /* "Vantry PPN-<port name> VPort-<VPI>[ VName-<symbolic name>]" */
    uint32_t options;
    uint32_t portFcId;
    uint8_t state;          /* vport_state */
    uint8_t restrictLogin;  /* the driver's restrict-login setting of the virtual port's host */
    uint8_t flags;          /* bit 0: static virtual port, which cannot be deleted */
    uint8_t reserved2;
    uint64_t buf;
    HBA_WWN fabricName;
    uint32_t checklist;     /* npiv_checklist */
    uint8_t accessKey[32];  /* not used */
} VSK_VPAttrib;

/* 20 bytes. */
typedef struct VSK_VPEntry {
    HBA_WWN wwpn;
    HBA_WWN wwnn;
    uint32_t portFcId;
} VSK_VPEntry;

typedef struct VSK_VPEntryList {
    uint32_t numberOfEntries;
    VSK_VPEntry entry[1];
} VSK_VPEntryList;

typedef struct VSK_VPResource {
    uint32_t vlinks_max;
    uint32_t vlinks_inuse;
    uint32_t rpi_max;
    uint32_t rpi_inuse;
} VSK_VPResource;

/* 312 bytes, one per FCP target a local port sees. */
typedef struct VSK_NodeInfoEntry {
    uint32_t type;
    HBA_SCSIID scsiId;
    HBA_FCPID fcpId;
    uint32_t nodeState;
    uint32_t reserved;
} VSK_NodeInfoEntry;

typedef struct VSK_GetNodeInfo {
    uint32_t numberOfEntries;
    VSK_NodeInfoEntry entry[1];
} VSK_GetNodeInfo;

/* Creates a virtual port on the board's physical port with pAttrib's names (or generated ones,
 * options VSK_VP_OPT_GENERATE_NAMES) and vname as its symbolic name, then reads it back into
 * pAttrib. 0; 1 wrong version or the driver refused (checklist then says why); 2 the board offers
 * no virtual ports; 4 no free slot; 5 WWPN in use; 6 zero name or the port did not appear; 11 no
 * board; 12 refused option. */
VSK_EXPORT uint32_t VSK_VPCreate(uint32_t board, char* vname, VSK_VPAttrib* pAttrib);
/* Deletes the virtual port with that WWPN. 0; 1 the driver refused; 3 no board; 4 no such port;
 * 15 static port. options and pAccessKey are not used. */
VSK_EXPORT uint32_t VSK_VPDeleteV2(uint32_t board, HBA_WWN* pWWPN, uint32_t options, uint8_t* pAccessKey);
VSK_EXPORT uint32_t VSK_VPDelete(uint32_t board, HBA_WWN* pWWPN, uint32_t options);
/* Reads the virtual port with that WWPN (of any board). 0; 1 wrong version; 4 no such port. */
VSK_EXPORT uint32_t VSK_VPGetAttrib(uint32_t board, HBA_WWN* pWWPN, VSK_VPAttrib* pAttrib);
/* The board's NPIV checklist in *pChecklist. 0; 3 no board (checklist 0). */
VSK_EXPORT uint32_t VSK_NPIVReadyTest(uint32_t board, uint32_t* pChecklist);
/* The checklist of a board whose virtual port is in vport_state; 0 when no board has the index. */
VSK_EXPORT uint32_t fill_npiv_checklist(uint32_t board, uint8_t vport_state);
/* Fills pAttrib's name and state from the fc_vports entry of its wwpn and wwnn. */
VSK_EXPORT void get_vport_name(VSK_VPAttrib* pAttrib, char* host_dir_name);
/* The number of virtual port hosts; *vport_number the VPI of the one with that WWPN, or -1. */
VSK_EXPORT int get_vport_npiv_info(HBA_WWN* pWWPN, int* vport_number);
/* Writes vname as the symbolic name of the virtual port with that WWPN. 0 written or nothing to
 * write; -1 no such port; else the write's error. */
VSK_EXPORT int vsk_set_vport_sybolic_name(HBA_WWN* pWWPN, char* vname);
/* The 8 bytes as "xx:xx:xx:xx:xx:xx:xx:xx" into buf, which must hold 24 bytes. */
VSK_EXPORT void mac_sprintf(uint8_t* IEEEp, char* buf);
/* Writes "tfcd_<parm>" or "zorvfcoe_<parm>" into out, which must hold 256 bytes. */
VSK_EXPORT void get_parm_npiv(char* out, char* parm);
/* The board's virtual ports. 0; 1 a port's SCSI host was not found (its names are listed, its
 * portFcId is left as it was); 7 more ports than room; 12 no board. */
VSK_EXPORT uint32_t VSK_VPGetList(uint32_t board, VSK_VPEntryList* list);
/* The driver's counts of virtual links and remote port indexes. 0; 1 not offered; 3 no board. */
VSK_EXPORT uint32_t VSK_VPGetResource(uint32_t board, VSK_VPResource* res);
/* Board index and SCSI host number of the physical port behind the virtual port's SCSI host
 * host_no. 0; 3 host_no is no virtual port of a board. */
VSK_EXPORT uint32_t vpGetPhys(uint32_t host_no, int* brd_idx, uint32_t* bus);
/* The FCP targets that the local port with WWPN pWWPN sees (board is not used). 0 (no entries
 * when no local port has that WWPN); 7 more targets than room. */
VSK_EXPORT uint32_t VSK_GetAllNodeInfoByWWN(uint32_t board, HBA_WWN* pWWPN, VSK_GetNodeInfo* pNodeInfo);
/* ---- Authentication (FC-SP, DH-CHAP) ------------------------------------------------------------
 * Boards below SLI-4 keep their settings in the authentication daemon's file "/etc/kestrad.conf";
 * SLI-4 boards keep them in the driver (the V2 family). Results: 0 success; 0x8001 no entry for the
 * pair; 0x8004 the current password does not match; 0x8005 no such port (list) or a remote entity
 * other than all ones (status); 0x8006 a password record is not valid; 0x8009 wrong SLI level or a
 * setting out of range; 0x800C no host list or no host for the board; 0x800D no such port,
 * authentication not enabled, the file cannot be read or replaced, a driver write or persist
 * failed, or both password sides given; 0x8011 a new password equals the other side's; 0x8030 not
 * supported. Passwords are never handed back: the getters give their types only. */

/* 132 bytes. type: 1 text, 2 raw bytes, 3 ignore (no password, or leave this side as it is). */
typedef struct AUTH_PASSWD_INFO {
    uint16_t length; /* bytes of password, 8 to 128 for types 1 and 2 */
    uint16_t type;
    char password[128]; /* a text password need not end with a zero byte */
} AUTH_PASSWD_INFO;

/* 40 bytes: the settings of one local/remote port pair. */
typedef struct _VNY_FCSP_CONFIG {
    HBA_WWN local_entity;
    HBA_WWN remote_entity;
    uint16_t authentication_timeout;          /* 20 to 999 */
    uint8_t authentication_mode;              /* 1 to 3 */
    unsigned int bidirectional : 1;
    unsigned int pad : 7;
    uint8_t authentication_type_priority[4];  /* 0 to 5, 0 none; the first must be set */
    uint8_t hash_priority[4];                 /* 0 to 2, 0 none; the first must be set */
    uint8_t dh_group_priority[8];             /* 0 to 5 */
    uint32_t reauthenticate_time_interval;    /* 0 none, else 10 to 3600 */
} VNY_FCSP_CONFIG;

/* 544 bytes: the passwords of a pair, as the caller believes them stored and as they are to be. */
typedef struct _VNY_AUTH_PASSWD {
    HBA_WWN local_entity;
    HBA_WWN remote_entity;
    AUTH_PASSWD_INFO current_local_passwd;
    AUTH_PASSWD_INFO current_remote_passwd;
    AUTH_PASSWD_INFO new_local_passwd;
    AUTH_PASSWD_INFO new_remote_passwd;
} VNY_AUTH_PASSWD;

/* numberOfEntries: capacity in, entries found out (may exceed the capacity); 4 + 8 x capacity bytes. */
typedef struct VSK_AuthConfigList {
    uint32_t numberOfEntries;
    HBA_WWN entity[1];
} VSK_AUTHCONFIGLIST;

/* 40 bytes: the authentication state of a port. */
typedef struct VSK_AuthStatus {
    HBA_WWN local_entity;
    HBA_WWN remote_entity;    /* must be all ones */
    uint8_t auth_state;       /* 1 not authenticated, 2 authenticating, 3 authenticated, 4 failed */
    uint8_t auth_failReason;  /* 1 other, 2 ELS timeout, 3 transaction timeout, 4 LS_RJT, 5 LS_RJT busy, 6 AUTH reject */
    uint8_t auth_type;        /* 1 DH-CHAP */
    uint8_t dhGroup;          /* 1 to 5 */
    uint8_t hash;             /* 1 MD5, 2 SHA-1 */
    unsigned int localAuth : 1;
    unsigned int remoteAuth : 1;
    unsigned int pad : 6;
    uint16_t reserved0;
    uint32_t time_from_last_auth;
    uint32_t time_until_next_auth;
    uint32_t reserved1;
    uint32_t reserved2;
} VSK_AUTHSTATUS;

/* 48 bytes: one entry of the driver's settings; status and the values are the driver's. */
typedef struct VNY_FCSP_CONFIG_V2 {
    HBA_WWN local_entity;
    HBA_WWN remote_entity;
    uint16_t authentication_timeout;
    uint8_t authentication_mode;
    unsigned int bidirectional : 1;
    unsigned int pad : 7;
    uint8_t authentication_type_priority[4];
    uint8_t hash_priority[4];
    uint8_t dh_group_priority[8];
    uint32_t reauthenticate_time_interval;
    uint32_t status;
    uint32_t reserved;
} VNY_FCSP_CONFIG_V2;

/* 12 + 48 x entry_cnt bytes. */
typedef struct VNY_FCSP_CONFIG_LIST {
    uint32_t version;
    uint32_t entry_cnt;
    uint32_t reserved;
    VNY_FCSP_CONFIG_V2 cfg_entry[1];
} VNY_FCSP_CONFIG_LIST;

/* 280 bytes. */
typedef struct VNY_AUTH_PASSWD_V2 {
    HBA_WWN local_entity;
    HBA_WWN remote_entity;
    AUTH_PASSWD_INFO local_passwd;
    AUTH_PASSWD_INFO remote_passwd;
} VNY_AUTH_PASSWD_V2;

/* Attribute names: "enable_auth" and "authenticate", before the driver prefix. */
VSK_EXPORT extern const char enable_auth[];
VSK_EXPORT extern const char authenticate[];

/* The settings of the pair (local_entity, remote_entity) from the daemon's file. */
VSK_EXPORT uint32_t VSK_GetAuthConfig(uint32_t board, VNY_FCSP_CONFIG* config);
/* Stores the settings (out-of-range timeout, mode and interval corrected in place) after checking
 * password, the current local password of the pair. */
VSK_EXPORT uint32_t VSK_SetAuthConfig(uint32_t board, VNY_FCSP_CONFIG* config, AUTH_PASSWD_INFO* password);
/* Removes every setting and password of the pair after checking the current local password. */
VSK_EXPORT uint32_t VSK_DeleteAuthConfig(uint32_t board, HBA_WWN hba_wwpn, HBA_WWN tgt_wwpn,
                                         AUTH_PASSWD_INFO* password);
/* The stored password types of the pair (current_*_passwd.type; the new types read 3). */
VSK_EXPORT uint32_t VSK_GetAuthPassword(uint32_t board, VNY_AUTH_PASSWD* password);
/* Changes the passwords of one side: the side whose two types are not both 3. The record is not
 * changed. */
VSK_EXPORT uint32_t VSK_SetAuthPassword(uint32_t board, VNY_AUTH_PASSWD* password);
/* The remote ports configured for the local port hba_wwpn; board is not used. */
VSK_EXPORT uint32_t VSK_GetAuthConfigList(uint32_t board, HBA_WWN hba_wwpn, VSK_AUTHCONFIGLIST* pList);
/* Compares the given current passwords (either may be null) with the stored ones: 0 match (or no
 * entry and only ignore types), 0x8001 no entry, 0x8004 mismatch, 0x800D file unreadable. */
VSK_EXPORT uint32_t verify_password(uint8_t* hba_wwpn, uint8_t* tgt_wwpn, AUTH_PASSWD_INFO* lpassword,
                                    AUTH_PASSWD_INFO* rpassword);
/* Writes "tfcd_<parm>" or "zorvfcoe_<parm>" into drvr, which must hold 256 bytes. */
VSK_EXPORT void get_parm_auth(char* drvr, const char* parm);

/* Always 0x8030. */
VSK_EXPORT uint32_t VSK_EnableAuthentication(uint32_t board);
VSK_EXPORT uint32_t VSK_DisableAuthentication(uint32_t board);
/* SLI-4 boards: the records go to the driver unchanged; 0, 0x8009, 0x800C, 0x800D or the driver's
 * answer (0xFFFFFFFF when the request could not be sent). */
VSK_EXPORT uint32_t VSK_SetAuthConfigV2(uint32_t board, VNY_FCSP_CONFIG_LIST* pList);
VSK_EXPORT uint32_t VSK_GetAuthConfigV2(uint32_t board, HBA_WWN hba_wwpn, VNY_FCSP_CONFIG_LIST* pList, uint8_t src);
VSK_EXPORT uint32_t VSK_DeleteAuthConfigV2(uint32_t board, VNY_FCSP_CONFIG_LIST* pList, uint8_t flag);
VSK_EXPORT uint32_t VSK_SetAuthPasswordV2(uint32_t board, VNY_AUTH_PASSWD_V2* pBuf);
VSK_EXPORT uint32_t VSK_GetAuthPasswordV2(uint32_t board, VNY_AUTH_PASSWD_V2* pBuf, uint8_t src);
/* Asks the driver to store its settings in its object "/driver/auth.cfg": 0, 0x8009, 0x800C, 0x800D. */
VSK_EXPORT uint32_t VSK_PersistAuthConfig(uint32_t board);
/* Asks the driver to delete that object (the enable attribute is not consulted). */
VSK_EXPORT uint32_t VSK_DeleteAuthConfigObject(uint32_t board);
/* The state of the port local_entity; board is not used. 0, 0x8005, 0x800D. */
VSK_EXPORT uint32_t VSK_GetAuthStatus(uint32_t board, VSK_AUTHSTATUS* pStatus);
/* Starts an authentication of hba_wwpn with tgt_wwpn; board is not used. 0, 0x800D. */
VSK_EXPORT uint32_t VSK_InitiateAuthentication(uint32_t board, HBA_WWN hba_wwpn, HBA_WWN tgt_wwpn);
/* One manage-auth-config request (vendor command 15) with pBuf as data out and in: the driver's
 * result, -1 when it cannot be sent, or the failing SG_IO result. */
VSK_EXPORT int32_t send_bsg_auth_cfg_mgmt(uint32_t board, uint8_t cmd, HBA_WWN* wwpn, uint32_t bufSize, void* pBuf,
                                          uint8_t flgs);

/* ---- QoS and FCP priority -----------------------------------------------------------------------
 * Results: 0; 1 failure (bad flag, write failure, more than 1000 rules, no memory, a failed get, an
 * invalid value read back, a set the driver refused); 2 not supported; 3 no host; 7 the driver holds
 * more rules than the capacity; set only: 0xFFFFFFFF no bsg node, 0xFFFFFFFB the request failed. */

/* 36 bytes. A field of all 0xFF bytes matches anything. */
typedef struct VSK_QoSEntry {
    HBA_WWN src_wwpn;
    HBA_WWN tgt_wwpn;
    uint8_t first_lun[8];
    uint8_t last_lun[8];
    uint8_t fcp_priority;
    uint8_t reserved[3];
} VSK_QoSEntry;

/* 4 + 36 x n bytes; at most 1000 rules in one transfer. */
typedef struct VSK_QoSConfig {
    uint32_t numberOfEntries;
    VSK_QoSEntry fcQoSEntry[1];
} VSK_QoSConfig;

/* "enable_fcp_priority", before the driver prefix. */
VSK_EXPORT extern const char enable_fcp_priority[];

/* Sorts the rules from the most specific to the most general and gives them to the driver. */
VSK_EXPORT uint32_t VSK_QoSSetConfig(uint32_t board, VSK_QoSConfig* pQosConfig);
/* The driver's rules; numberOfEntries is the capacity in and the driver's count out. */
VSK_EXPORT uint32_t VSK_QoSGetConfig(uint32_t board, VSK_QoSConfig* pQosConfig);
VSK_EXPORT uint32_t VSK_QoSSetGlobalFlag(uint32_t board, uint32_t flag);
VSK_EXPORT uint32_t VSK_QoSGetGlobalFlag(uint32_t board, uint32_t* pflag);
/* SLI-4 boards: the logical link speed from the host's info text, divided by 10; 0xFFFF when the
 * text does not give it. */
VSK_EXPORT uint32_t VSK_GetQoSLinkSpeed(uint32_t board, uint16_t* pQoSSpeed);
/* Sorts in place: fully specific rules first, then wildcard last LUN, first LUN, target, initiator;
 * within a class in reverse order. 0, or 1 when memory ran out (the list is unchanged). */
VSK_EXPORT uint32_t order_fcp_priority_list(VSK_QoSConfig* pQosConfig);
/* Vendor commands 13 (set) and 12 (get): 0; 1; 2 not offered; set: -1 no bsg node, -5 request failed. */
VSK_EXPORT int32_t send_bsg_set_fcp_priority(uint32_t board, VSK_QoSConfig* pQosConfig);
VSK_EXPORT int32_t send_bsg_get_fcp_priority(uint32_t board, VSK_QoSConfig* pQosConfig);

/* ---- LUN priority (KRD) --------------------------------------------------------------------------
 * Option 0 works on the driver's run-time settings, option 1 on the store
 * "/usr/sbin/zorvfcoe/krd.conf" (the previous version kept as "krd.conf.old"). Results: 0; 1 bad
 * argument, failed write or no memory; 3 no host; 5 target not found; 7 more LUNs than the capacity;
 * 15 initiator not found; 17, 18 run-time set: initiator, target not found (the settings stand);
 * 32 feature not supported; 33 feature not enabled; 34 run-time set: 256 LUNs enabled already, or
 * the LUN write failed; 35 store full, unreadable or not written. */

/* 16 bytes. */
typedef struct VSK_KrdLunSetInfo {
    uint8_t version;
    uint8_t krdState; /* 1 enable, 0 disable */
    uint8_t priority;
    uint8_t reserved[5];
    uint64_t osLun;
} VSK_KRDLUNSETINFO;

/* 40 bytes: one enabled LUN. */
typedef struct VSK_KrdLunInfo {
    uint8_t fcLun[8]; /* SCSI LUN form */
    uint64_t osLun;
    uint8_t lunState; /* run time: bit 0 of the driver's status; store: 0 */
    uint8_t krdState; /* 1 */
    uint8_t priority;
    uint8_t reserved;
    HBA_WWN Initiator;
    HBA_WWN Target;
    uint8_t pad[4];
} VSK_KRDLUNINFO;

/* NumberOfEntries: capacity in, LUNs found out (only the first capacity entries are filled). */
typedef struct VSK_KrdLunList {
    uint32_t NumberOfEntries;
    uint32_t reserved;
    VSK_KRDLUNINFO entry[1];
} VSK_KRDLUNLIST;

/* Attribute names before the driver prefix. */
VSK_EXPORT extern const char velora_supported_admin[];
VSK_EXPORT extern const char velora_enable[];
VSK_EXPORT extern const char velora_vpt[];
VSK_EXPORT extern const char velora_tgt[];
VSK_EXPORT extern const char velora_lun[];
VSK_EXPORT extern const char velora_lun_state[];
VSK_EXPORT extern const char velora_lun_status[];
VSK_EXPORT extern const char velora_priority[];

VSK_EXPORT uint32_t VSK_SetKRDLunV2(uint32_t board, HBA_WWN* pInitiatorWWPN, HBA_WWN* pTargetWWPN, uint32_t option,
                                    VSK_KRDLUNSETINFO* setinfo);
/* VSK_SetKRDLunV2 with priority 0. */
VSK_EXPORT uint32_t VSK_SetKRDLun(uint32_t board, HBA_WWN* pInitiatorWWPN, HBA_WWN* pTargetWWPN, uint64_t osLun,
                                  uint32_t option, uint8_t krdState);
/* Without an initiator every LUN of the port; an initiator needs a target. */
VSK_EXPORT uint32_t VSK_GetKRDLunList(uint32_t board, HBA_WWN* pInitiatorWWPN, HBA_WWN* pTargetWWPN, uint32_t option,
                                      VSK_KRDLUNLIST* pLunList);
/* Writes "tfcd_<parm>" or "zorvfcoe_<parm>" into drvr, which must hold 256 bytes. */
VSK_EXPORT void get_parm_admin(char* drvr, const char* parm);
/* ---- Events ----------------------------------------------------------------------------------------
 * Asynchronous events of a board, registered per board in 8 slots (boards 0 to 31). Link, RSCN, dump,
 * temperature and virtual-port RSCN events come from the kernel's FC transport over netlink; CT
 * frames addressed to the host come through a waiter process per CT registration. Either source
 * raises SIGUSR1 in the registering process; the library's SIGUSR1 handler only wakes the library's
 * event thread, which calls the callbacks, one call per event, never from signal context (an
 * application may run the CT drain, EventHandlerBSG, on a thread of its own: its CT callbacks then
 * run there). A callback may call the library, also to remove its own registration or to free the
 * environment. Removing a registration returns once no callback of it runs on another thread, and
 * VSK_FreeDiagEnv once no callback runs on another thread; neither waits for the callback that
 * calls it. Two callbacks on two threads that each wait for the other (each removing the other's
 * registration, or both freeing the environment) wait for ever. A callback that throws loses that
 * event; the delivery ends and the others go on. The handler stays installed when the last
 * registration goes, and the event thread lives as long as the process: once loaded, the library
 * stays loaded, and dlclose does not unload it. */

typedef uint32_t HBA_UINT32;

/* Registration mask bits of VSK_RegisterForEvent. */
enum vsk_event_mask {
    VSK_EVT_LINK = 0x01,       /* link up and link down: func(board, LINKINFO*) */
    VSK_EVT_RSCN = 0x02,       /* RSCN: func(board, void* payload, uint32_t length) */
    VSK_EVT_CT = 0x04,         /* CT frames (see RegisterForCTEvents) */
    VSK_EVT_DUMP = 0x10,       /* dump event: func(board, void* out, uint32_t outsz) */
    VSK_EVT_TEMP = 0x20,       /* temperature event: func(board, uint32_t data1, uint32_t data2) */
    VSK_EVT_VPORT_RSCN = 0x40, /* virtual-port RSCN: func(board, HBA_WWN wwpn, void* payload, uint32_t length) */
    VSK_EVT_ALL_BOARDS = 0x80  /* not a kind: register on every board */
};

/* Event codes of the FC transport, as GetEventBuffer reports them. */
enum tfcd_host_event_code {
    TFCDH_EVT_LIP = 1,
    TFCDH_EVT_LINKUP = 2,
    TFCDH_EVT_LINKDOWN = 3,
    TFCDH_EVT_LIPRESET = 4,
    TFCDH_EVT_RSCN = 5,
    TFCDH_EVT_ADAPTER_CHANGE = 259,
    TFCDH_EVT_PORT_UNKNOWN = 512,
    TFCDH_EVT_PORT_OFFLINE = 513,
    TFCDH_EVT_PORT_ONLINE = 514,
    TFCDH_EVT_PORT_FABRIC = 516,
    TFCDH_EVT_LINK_UNKNOWN = 1280,
    TFCDH_EVT_VENDOR_UNIQUE = 65535
};

/* Statuses of the HBA-API style event calls. */
enum fc_error_codes {
    FC_ERROR_BUFFER_OVERFLOW = 255,
    FC_ERROR_RESPONSE_TIMEOUT = 254,
    FC_ERROR_LINK_UNAVAILABLE = 253,
    FC_ERROR_INSUFFICIENT_RESOURCES = 252,
    FC_ERROR_EXISTING_REGISTRATION = 251,
    FC_ERROR_INVALID_TAG = 250,
    FC_ERROR_INVALID_WWN = 249,
    FC_ERROR_CREATEVENT_FAILED = 248
};

/* A callback of any kind; it is called with the argument list of its kind (vsk_event_mask). */
typedef void (*vsk_event_func)(void);
/* The callback of a CT registration: the frame's data (size bytes, valid during the call) and the
 * low 16 bits of its exchange tag, to answer with SendMgmtResponse. */
typedef void (*vsk_ct_event_func)(uint32_t board, uint32_t type, void* data, uint32_t size, uint16_t tag, void* ctx);

typedef struct HBA_LinkEventInfo {
    HBA_UINT32 PortFcId;
    HBA_UINT32 Reserved[3];
} HBA_LINK_EVENTINFO;

typedef struct HBA_RscnEventInfo {
    HBA_UINT32 PortFcId;
    HBA_UINT32 NPortPage;
    HBA_UINT32 Reserved[2];
} HBA_RSCN_EVENTINFO;

typedef struct HBA_PropEventInfo {
    HBA_UINT32 PtyData[4];
} HBA_PTY_EVENTINFO;

/* 20 bytes. */
typedef struct HBA_EventInfo {
    HBA_UINT32 EventCode;
    union {
        HBA_LINK_EVENTINFO Link_EventInfo;
        HBA_RSCN_EVENTINFO RSCN_EventInfo;
        HBA_PTY_EVENTINFO Pty_EventInfo;
    } Event;
} HBA_EVENTINFO;

/* 44 bytes. */
typedef struct HBA_MgmtInfo {
    HBA_WWN wwn;
    HBA_UINT32 unittype;
    HBA_UINT32 PortId;
    HBA_UINT32 NumberOfAttachedNodes;
    uint16_t IPVersion;
    uint16_t UDPPort;
    uint8_t IPAddress[16];
    uint16_t reserved;
    uint16_t TopologyDiscoveryFlags;
} HBA_MGMTINFO;

/* Registers func for the kinds in mask on board (or on every board with VSK_EVT_ALL_BOARDS); type is
 * the caller's type word (the CT GS type for VSK_EVT_CT), outsz the size of the output buffer the
 * slot owns (168 bytes, one LINKINFO, for link-only registrations). The registration id, or 0: no
 * host, SLI mode too low, temperature kind on a board without sensing, no memory, 8 slots in use. */
VSK_EXPORT uint32_t VSK_RegisterForEvent(uint32_t board, uint32_t mask, uintptr_t type, uint32_t outsz,
                                         vsk_event_func func, void* ctx);
VSK_EXPORT uint32_t RegisterForEvent(uint32_t board, uint32_t mask, uintptr_t type, uint32_t outsz,
                                     vsk_event_func func, void* ctx);
/* The form of VSK_RegisterForEvent for the kinds the event thread delivers. */
VSK_EXPORT uint32_t netlink_register_for_event(uint32_t board, uint32_t mask, uintptr_t type, uint32_t outsz,
                                               vsk_event_func func, void* ctx);
/* Removes registration eventid (on every board for an all-boards registration), or with eventid 0
 * every registration of board, once no callback of it runs on another thread. A CT registration's
 * waiter process is killed and reaped first. 0 removed (always for eventid 0 on a board below 32);
 * 1 no such registration. */
VSK_EXPORT uint32_t VSK_unRegisterForEvent(uint32_t board, uint32_t eventid);
VSK_EXPORT uint32_t unRegisterForEvent(uint32_t board, uint32_t eventid);
/* Reads at most *EventBufferCount of the board's unread events (the newest 127 are kept);
 * *EventBufferCount becomes the number written. 0; 1 no host. */
VSK_EXPORT uint32_t GetEventBuffer(uint32_t board, HBA_EVENTINFO* EventBuffer, HBA_UINT32* EventBufferCount);
/* The driver's N_Port event count of the board, and the missed-event count. 0; 12 no host. */
VSK_EXPORT uint32_t GetEventsCount(uint32_t board, uint32_t* count);
VSK_EXPORT uint32_t GetMissedEventsCount(uint32_t board, uint32_t* count);
/* Sets wwn, unittype (7), PortId, NumberOfAttachedNodes and TopologyDiscoveryFlags (0); the other
 * fields are left as they were. 0; 1 no host. */
VSK_EXPORT uint32_t GetRNIDMgmtInfo(uint32_t board, HBA_MGMTINFO* pInfo);
/* Accepts and ignores the record: 0. */
VSK_EXPORT uint32_t SetRNIDMgmtInfo(uint32_t board, HBA_MGMTINFO* pInfo);
/* The event path of the netlink listener, open to applications: files one event in the host's
 * ring, and queues one (event_data: length bytes of data words) for the matching registrations. */
VSK_EXPORT void post_fc_event(uint32_t host_no, uint32_t seq_num, uint32_t event_code, uint32_t event_data);
VSK_EXPORT void signal_async_event_handler(uint32_t host_no, uint32_t seq_num, uint32_t event_code,
                                           uint32_t* event_data, uint32_t length);
/* The SIGUSR1 handler: wakes the event thread. Keep it installed while registrations exist. */
VSK_EXPORT void EventHandler(int sig);
/* The CT drain the event thread runs: fetches the frames of every CT slot and calls their callbacks.
 * An application may run it on a thread of its own (one that handles SIGUSR1 itself, say): the
 * callbacks then run on that thread. Single-entry: a call during a running drain adds one more pass
 * to it. sig is not used. */
VSK_EXPORT void EventHandlerBSG(int sig);

/* Registers for CT frames of GS type on board: a waiter process waits for them in the driver. The
 * waiter lives until the registration is removed or the process ends, whichever thread registered.
 * The registration id as
 * a handle, or null with *pstat FC_ERROR_EXISTING_REGISTRATION (type already registered on the
 * board) or FC_ERROR_INSUFFICIENT_RESOURCES. */
VSK_EXPORT void* RegisterForCTEvents(uint32_t board, uint16_t type, vsk_ct_event_func func, void* ctx,
                                     uint32_t* pstat);
/* eventid points at the handle RegisterForCTEvents gave. 0; FC_ERROR_INVALID_TAG. */
VSK_EXPORT uint32_t unRegisterForCTEvent(uint32_t board, void* eventid);

/* ---- SAN diagnostics: events ---------------------------------------------------------------------
 * Results are SD_RETURN_CODES. Registrations live until unregistered or VSK_FreeDiagEnv. Events are
 * decoded on the library's netlink thread, and the callback runs there (or on the application's
 * thread that hands the library an event itself: signal_async_event_handler,
 * vsk_sd_async_event_handler and the decoding steps below). SD callbacks run one at a time, with no
 * lock of the library held: a callback may call the library, an SD entry point too, also to remove
 * its own registration or to free the environment. Removing a registration returns once its
 * callback runs on no other thread, and VSK_FreeDiagEnv once no callback runs on another thread;
 * neither waits for the callback that calls it. An SD event that comes while the environment is
 * being built or taken apart is dropped. */

typedef enum SD_RETURN_CODES {
    SD_OK = 0,
    SD_ERROR_GENERIC = 1,
    SD_ERROR_INVALID_ARG = 2,
    SD_ERROR_INVALID_BOARD_ID = 3,
    SD_ERROR_INVALID_PORT = 4,
    SD_ERROR_NOT_SUPPORTED = 5,
    SD_ERROR_CATEGORY_NOT_SUPPORTED = 6,
    SD_ERROR_SUBCATEGORY_NOT_SUPPORTED = 7,
    SD_ERROR_MORE_DATA_AVAILABLE = 8,
    SD_ERROR_EVENT_ALREADY_REGISTERED = 9,
    SD_ERROR_NO_ACTIVE_REGISTRATION = 10,
    SD_ERROR_ARG_MISSING = 11,
    SD_ERROR_NO_MEMORY = 12,
    SD_ERROR_BUCKET_NOTSET = 13,
    SD_ERROR_REG_HANDLE = 14,
    SD_ERROR_INVALID_SEARCH_TYPE = 15,
    SD_ERROR_FUNCTION_NOT_SUPPORTED = 16,
    SD_ERROR_OUT_OF_HANDLES = 17,
    SD_ERROR_LIB_NOT_INIT = 18,
    SD_ERROR_DATA_COLLECTION_ACTIVE = 19,
    SD_ERROR_DATA_COLLECTION_NOT_ACTIVE = 20,
    SD_MAX_RETURN_CODES = 21
} SD_RETURN_CODES;

/* Categories and their subcategories. */
#define SD_EVENT_CAT_ELS 1         /* 1 PLOGI, 2 PRLO, 4 ADISC, 8 LS_RJT, 16 LOGO received */
#define SD_EVENT_CAT_FABRIC 2      /* 1 no details, 2 port busy, 4 FCP read check error */
#define SD_EVENT_CAT_SCSI 4        /* 4 check condition, 64 queue depth changed, 32 no details, 1 2 8 16 generic */
#define SD_EVENT_CAT_BOARD 8       /* 1 */
#define SD_EVENT_CAT_ADAPTER 16    /* 1 */

/* The record handed to the callback; sd_evt_size counts it, its details record and the payload. */
typedef struct SD_event {
    uint32_t sd_evt_version;
    size_t sd_evt_size;
    void* sd_evt_payload; /* the details record, or null */
} SD_event;

typedef struct SD_els_event_details_v0 {
    uint32_t sd_elsevent_version;
    void* sd_elsevent_payload;
} SD_els_event_details_v0;

typedef struct SD_fabric_event_details_v0 {
    uint32_t sd_fabric_event_version;
    void* sd_fabric_event_payload;
} SD_fabric_event_details_v0;

typedef struct sd_scsi_event_details_v0 {
    uint32_t sd_scsi_event_version;
    void* sd_scsi_event_payload;
} sd_scsi_event_details_v0;

typedef struct sd_plogi_rcv_v0 {
    uint32_t sd_plogir_version;
    HBA_WWN sd_plogir_portname;
    HBA_WWN sd_plogir_nodename;
} sd_plogi_rcv_v0;

typedef struct sd_prlo_rcv_v0 {
    uint32_t sd_prlor_version;
    HBA_WWN sd_prlor_remoteport;
} sd_prlo_rcv_v0;

typedef struct sd_adisc_rcv_v0 {
    uint32_t sd_adiscr_version;
    HBA_WWN sd_adiscr_portname;
    HBA_WWN sd_adiscr_nodename;
} sd_adisc_rcv_v0;

typedef struct sd_lsrjt_rcv_v0 {
    uint32_t sd_lsrjtr_version;
    HBA_WWN sd_lsrjtr_remoteport;
    uint32_t sd_lsrjtr_original_cmd;
    uint32_t sd_lsrjtr_reasoncode;
    uint32_t sd_lsrjtr_reasoncodeexpl;
} sd_lsrjt_rcv_v0;

typedef struct sd_logo_rcv_v0 {
    uint32_t sd_logo_version;
    HBA_WWN sd_logo_rportname;
    HBA_WWN sd_logo_payloadwwpn;
} sd_logo_rcv_v0;

typedef struct sd_pbsy_rcv_v0 {
    uint32_t sd_pbsyr_version;
    HBA_WWN sd_pbsyr_rport;
} sd_pbsy_rcv_v0;

typedef struct sd_fcprdchkerr_v0 {
    uint32_t sd_fcprdchkerr_version;
    HBA_WWN sd_fcprdchkerr_rport;
    uint32_t sd_fcprdchkerr_lun;
    uint32_t sd_fcprdchkerr_opcode;
    uint32_t sd_fcprdchkerr_fcpiparam;
} sd_fcprdchkerr_v0;

typedef struct SD_scsi_generic_v0 {
    uint32_t sd_scsi_generic_version;
    HBA_WWN sd_scsi_generic_rport;
    uint32_t sd_scsi_generic_lun;
} SD_scsi_generic_v0;

typedef struct sd_scsi_checkcondition_v0 {
    uint32_t sd_checkcondition_version;
    HBA_WWN sd_checkcondition_rport;
    uint32_t sd_checkcondition_lun;
    uint32_t sd_checkcondition_cmdcode;
    uint32_t sd_checkcondition_senskey;
    uint32_t sd_checkcondition_asc;
    uint32_t sd_checkcondition_ascq;
} sd_scsi_checkcondition_v0;

typedef struct sd_scsi_varquedepth_v0 {
    uint32_t sd_varquedepth_version;
    HBA_WWN sd_varquedepth_rport;
    uint32_t sd_varquedepth_lun;
    uint32_t sd_varquedepth_oldval;
    uint32_t sd_varquedepth_newval;
} sd_scsi_varquedepth_v0;

/* board_id and port_id of the registration; the records live for the call only. The result is
 * not used. */
typedef int (*sd_callback)(uint32_t board_id, HBA_WWN port_id, uint32_t category, uint32_t subcategory,
                           void* context, SD_event* event);

/* Registers func for one category and subcategory on board_id's port (port_id all zero) or on the
 * FC port named port_id; *reg_handle receives the handle. Only the newest matching registration
 * receives an event. */
VSK_EXPORT int VSK_SD_RegisterForEvent(uint32_t board_id, HBA_WWN port_id, uint32_t event_category,
                                       uint32_t event_subcategory, void* context, uint32_t* reg_handle,
                                       sd_callback func);
VSK_EXPORT int VSK_SD_unRegisterForEvent(uint32_t board_id, HBA_WWN port_id, uint32_t reg_handle);
/* Prints every registration to standard output (a debugging aid). 0, or the lock's code. */
VSK_EXPORT int vsk_sd_show_events(void);
/* The decoding entry for vendor events, as signal_async_event_handler hands them on. */
VSK_EXPORT void vsk_sd_async_event_handler(uint32_t host_no, uint32_t seq_num, uint32_t event_code,
                                           uint32_t* event_data, uint32_t length);

/* The decoding steps of vsk_sd_async_event_handler, on one event of the driver for SCSI host
 * host_no (event_data: length bytes, the driver's layout of its type and subcategory, which the
 * length must match). Each decodes under the SD lock and calls the callback without it, as above.
 * Results: SD_OK; the lock's code (SD_ERROR_LIB_NOT_INIT also while the environment is being built
 * or taken apart); SD_ERROR_ARG_MISSING a null out pointer; SD_ERROR_INVALID_ARG no data or a length
 * that does not match; SD_ERROR_CATEGORY_NOT_SUPPORTED an event type outside the table (or of
 * another category than the step's); SD_ERROR_SUBCATEGORY_NOT_SUPPORTED; SD_ERROR_NO_ACTIVE_REGISTRATION
 * no registration takes the event; SD_ERROR_REG_HANDLE no registration has the handle. */
/* The driver's event type and subcategory of an SD category and subcategory (the subcategory value
 * is the same on both sides). */
VSK_EXPORT int vsk_sd_validate_category(uint32_t event_category, uint32_t event_subcategory,
                                        uint32_t* tfcd_category, uint32_t* tfcd_subcategory);
/* The SD category of a driver event type (128, 256, 512, 1024, 2048); 0 for any other. */
VSK_EXPORT uint32_t vsk_sd_which_event_category(uint32_t tfcd_event_type);
/* The handle of the registration that would receive such an event of host_no: the newest on the
 * host's board with the board's own port, or on the host's port name. */
VSK_EXPORT int vsk_sd_find_event(uint32_t host_no, uint32_t tfcd_event_type, uint32_t tfcd_subcategory,
                                 uint32_t* reg_handle);
/* Decodes the event and calls the registration that takes it: any category, or only the step's. */
VSK_EXPORT int vsk_sd_decode_category(uint32_t host_no, void* event_data, uint32_t length);
VSK_EXPORT int vsk_sd_decode_els(uint32_t host_no, void* event_data, uint32_t length);
VSK_EXPORT int vsk_sd_decode_fabric(uint32_t host_no, void* event_data, uint32_t length);
VSK_EXPORT int vsk_sd_decode_scsi(uint32_t host_no, void* event_data, uint32_t length);
VSK_EXPORT int vsk_sd_decode_board(uint32_t host_no, void* event_data, uint32_t length);
VSK_EXPORT int vsk_sd_decode_adapter(uint32_t host_no, void* event_data, uint32_t length);
/* Builds the records of the event for registration reg_handle (of the step's category and the
 * event's subcategory) and calls its callback. */
VSK_EXPORT int vsk_sd_els_callback(uint32_t reg_handle, void* event_data, uint32_t length);
VSK_EXPORT int vsk_sd_fabric_callback(uint32_t reg_handle, void* event_data, uint32_t length);
VSK_EXPORT int vsk_sd_scsi_callback(uint32_t reg_handle, void* event_data, uint32_t length);
VSK_EXPORT int vsk_sd_board_callback(uint32_t reg_handle, void* event_data, uint32_t length);
VSK_EXPORT int vsk_sd_adapter_callback(uint32_t reg_handle, void* event_data, uint32_t length);

/* ---- SAN diagnostics: latency buckets and data collection -----------------------------------------
 * The driver counts each target's I/O completions per latency range ("bucket"). Times are in
 * nanoseconds; the driver works in whole milliseconds. Only latency type 1 exists. */

#define SD_MAX_BUCKETS 20

typedef struct SD_time_stats_v0 {
    uint32_t sd_tstats_bucket_count;
} SD_time_stats_v0;

/* 88 bytes, one per target. */
typedef struct SD_IO_Latency_Response {
    HBA_WWN sd_iolatency_target_wwpn;
    SD_time_stats_v0 sd_time_stats_array[SD_MAX_BUCKETS];
} SD_IO_Latency_Response;

/* The clock granularity in nanoseconds, never below 1000000. */
VSK_EXPORT uint32_t VSK_SD_Get_Granularity(void);
/* search_type 1 linear, 2 power of two; base and step whole multiples of the granularity. Applies
 * to every port; refused while any port collects. */
VSK_EXPORT int VSK_SD_Set_Bucket(uint16_t type, uint16_t search_type, uint32_t base, uint32_t step);
/* The setting of the first port and its 20 range boundaries. */
VSK_EXPORT int VSK_SD_Get_Bucket(uint16_t type, uint16_t* search_type, uint32_t* base, uint32_t* step,
                                 uint64_t* values);
VSK_EXPORT int VSK_SD_Destroy_Bucket(uint16_t type);
/* On board_id's port, or on the FC port named port_id when it is not all zero; arg is not used. */
VSK_EXPORT int VSK_SD_Start_Data_Collection(uint32_t board_id, HBA_WWN port_id, uint16_t type, void* arg);
VSK_EXPORT int VSK_SD_Stop_Data_Collection(uint32_t board_id, HBA_WWN port_id, uint16_t type);
VSK_EXPORT int VSK_SD_Reset_Data_Collection(uint32_t board_id, HBA_WWN port_id, uint16_t type);
/* Fills buff (buf_size bytes) with one record per target; *target becomes the number of targets,
 * SD_ERROR_MORE_DATA_AVAILABLE when they did not all fit. */
VSK_EXPORT int VSK_SD_Get_Data(uint32_t board_id, HBA_WWN port_id, uint16_t type, uint16_t* target,
                               uint32_t buf_size, SD_IO_Latency_Response* buff);
/* Writes "tfcd_<parm>" or "zorvfcoe_<parm>" into out, which must hold 256 bytes. */
VSK_EXPORT void get_parm_sdapi(char* out, char* parm);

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
static_assert(sizeof(VSK_BRDINFO) == 108 && offsetof(VSK_BRDINFO, a_intrlvl) == 24 &&
                  offsetof(VSK_BRDINFO, a_pciFunc) == 40 && offsetof(VSK_BRDINFO, a_siglvl) == 41 &&
                  offsetof(VSK_BRDINFO, a_ddi) == 42 && offsetof(VSK_BRDINFO, a_onmask) == 44 &&
                  offsetof(VSK_BRDINFO, a_offmask) == 48 && offsetof(VSK_BRDINFO, a_drvrid) == 52 &&
                  offsetof(VSK_BRDINFO, a_fwname) == 68 && offsetof(VSK_BRDINFO, a_wwpn) == 100,
              "VSK_BRDINFO layout");
static_assert(sizeof(BRDINFO) == 100 && offsetof(BRDINFO, a_rsvd1) == 40 && offsetof(BRDINFO, a_ddi) == 43 &&
                  offsetof(BRDINFO, a_onmask) == 44 && offsetof(BRDINFO, a_drvrid) == 52 &&
                  offsetof(BRDINFO, a_fwname) == 68,
              "BRDINFO layout");
static_assert(sizeof(VSK_PCIIds) == 48 && offsetof(VSK_PCIIds, reserved) == 32, "VSK_PCIIds layout");
static_assert(sizeof(VSKDRVINFO) == 152 && offsetof(VSKDRVINFO, rmLevel) == 4 && offsetof(VSKDRVINFO, drvVer) == 8 &&
                  offsetof(VSKDRVINFO, drvName) == 24 && offsetof(VSKDRVINFO, ftrDrvVer) == 32 &&
                  offsetof(VSKDRVINFO, ipDrvName) == 72 && offsetof(VSKDRVINFO, d_id) == 80 &&
                  offsetof(VSKDRVINFO, wwpn) == 84 && offsetof(VSKDRVINFO, wwnn) == 92 &&
                  offsetof(VSKDRVINFO, hostname) == 100 && offsetof(VSKDRVINFO, NPIVsupport) == 132 &&
                  offsetof(VSKDRVINFO, sliMode) == 136 && offsetof(VSKDRVINFO, featureList) == 144,
              "VSKDRVINFO layout");
static_assert(sizeof(LINKINFO) == 168 && offsetof(LINKINFO, a_DID) == 16 && offsetof(LINKINFO, a_topology) == 20 &&
                  offsetof(LINKINFO, a_alpaCnt) == 23 && offsetof(LINKINFO, a_alpaMap) == 24 &&
                  offsetof(LINKINFO, a_wwpName) == 152 && offsetof(LINKINFO, a_wwnName) == 160,
              "LINKINFO layout");
static_assert(sizeof(NODEINFO) == 28 && offsetof(NODEINFO, a_did) == 4 && offsetof(NODEINFO, a_wwpn) == 8 &&
                  offsetof(NODEINFO, a_wwnn) == 16 && offsetof(NODEINFO, a_targetid) == 24,
              "NODEINFO layout");
static_assert(sizeof(VPD) == 616 && offsetof(VPD, ModelDescription) == 4 && offsetof(VPD, Model) == 260 &&
                  offsetof(VPD, ProgramType) == 340 && offsetof(VPD, PortNum) == 596,
              "VPD layout");
static_assert(sizeof(CFGPARAM) == 132 && offsetof(CFGPARAM, a_low) == 32 && offsetof(CFGPARAM, a_current) == 44 &&
                  offsetof(CFGPARAM, a_flag) == 48 && offsetof(CFGPARAM, a_changestate) == 50 &&
                  offsetof(CFGPARAM, a_help) == 52,
              "CFGPARAM layout");
static_assert(sizeof(HBA_WWN) == 8 && sizeof(HBA_FC4TYPES) == 32, "HBA_WWN, HBA_FC4TYPES size");
static_assert(sizeof(HBA_ADAPTERATTRIBUTES) == 2192 && offsetof(HBA_ADAPTERATTRIBUTES, SerialNumber) == 64 &&
                  offsetof(HBA_ADAPTERATTRIBUTES, Model) == 128 &&
                  offsetof(HBA_ADAPTERATTRIBUTES, ModelDescription) == 384 &&
                  offsetof(HBA_ADAPTERATTRIBUTES, NodeWWN) == 640 &&
                  offsetof(HBA_ADAPTERATTRIBUTES, NodeSymbolicName) == 648 &&
                  offsetof(HBA_ADAPTERATTRIBUTES, HardwareVersion) == 904 &&
                  offsetof(HBA_ADAPTERATTRIBUTES, DriverVersion) == 1160 &&
                  offsetof(HBA_ADAPTERATTRIBUTES, OptionROMVersion) == 1416 &&
                  offsetof(HBA_ADAPTERATTRIBUTES, FirmwareVersion) == 1672 &&
                  offsetof(HBA_ADAPTERATTRIBUTES, VendorSpecificID) == 1928 &&
                  offsetof(HBA_ADAPTERATTRIBUTES, NumberOfPorts) == 1932 &&
                  offsetof(HBA_ADAPTERATTRIBUTES, DriverName) == 1936,
              "HBA_ADAPTERATTRIBUTES layout");
static_assert(sizeof(HBA_PORTATTRIBUTES) == 632 && offsetof(HBA_PORTATTRIBUTES, PortWWN) == 8 &&
                  offsetof(HBA_PORTATTRIBUTES, PortFcId) == 16 && offsetof(HBA_PORTATTRIBUTES, PortType) == 20 &&
                  offsetof(HBA_PORTATTRIBUTES, PortState) == 24 &&
                  offsetof(HBA_PORTATTRIBUTES, PortSupportedClassofService) == 28 &&
                  offsetof(HBA_PORTATTRIBUTES, PortSupportedFc4Types) == 32 &&
                  offsetof(HBA_PORTATTRIBUTES, PortActiveFc4Types) == 64 &&
                  offsetof(HBA_PORTATTRIBUTES, PortSymbolicName) == 96 &&
                  offsetof(HBA_PORTATTRIBUTES, OSDeviceName) == 352 &&
                  offsetof(HBA_PORTATTRIBUTES, PortSupportedSpeed) == 608 &&
                  offsetof(HBA_PORTATTRIBUTES, PortSpeed) == 612 &&
                  offsetof(HBA_PORTATTRIBUTES, PortMaxFrameSize) == 616 &&
                  offsetof(HBA_PORTATTRIBUTES, FabricName) == 620 &&
                  offsetof(HBA_PORTATTRIBUTES, NumberofDiscoveredPorts) == 628,
              "HBA_PORTATTRIBUTES layout");
static_assert(sizeof(HBA_OSDN) == 116 && offsetof(HBA_OSDN, instance) == 32 && offsetof(HBA_OSDN, target) == 36 &&
                  offsetof(HBA_OSDN, lun) == 40 && offsetof(HBA_OSDN, bus) == 44 && offsetof(HBA_OSDN, flags) == 48 &&
                  offsetof(HBA_OSDN, sizeSN) == 49 && offsetof(HBA_OSDN, InquirySN) == 50,
              "HBA_OSDN layout");

static_assert(sizeof(HBA_PORTSTATISTICS) == 120 && offsetof(HBA_PORTSTATISTICS, LIPCount) == 40 &&
                  offsetof(HBA_PORTSTATISTICS, DumpedFrames) == 64 &&
                  offsetof(HBA_PORTSTATISTICS, InvalidCRCCount) == 112,
              "HBA_PORTSTATISTICS layout");
static_assert(sizeof(HBA_SCSIID) == 268 && offsetof(HBA_SCSIID, ScsiBusNumber) == 256 &&
                  offsetof(HBA_SCSIID, ScsiTargetNumber) == 260 && offsetof(HBA_SCSIID, ScsiOSLun) == 264,
              "HBA_SCSIID layout");
static_assert(sizeof(HBA_FCPID) == 32 && offsetof(HBA_FCPID, NodeWWN) == 4 && offsetof(HBA_FCPID, PortWWN) == 12 &&
                  offsetof(HBA_FCPID, FcpLun) == 24,
              "HBA_FCPID layout");
static_assert(sizeof(HBA_LUID) == 256, "HBA_LUID size");
static_assert(sizeof(HBA_FCPSCSIENTRY) == 304 && offsetof(HBA_FCPSCSIENTRY, FcpId) == 272 &&
                  offsetof(HBA_FCPTARGETMAPPING, entry) == 8,
              "HBA_FCPTARGETMAPPING layout");
static_assert(sizeof(HBA_FCPSCSIENTRYV2) == 560 && offsetof(HBA_FCPSCSIENTRYV2, FcpId) == 272 &&
                  offsetof(HBA_FCPSCSIENTRYV2, LUID) == 304 && offsetof(HBA_FCPTARGETMAPPINGV2, entry) == 8,
              "HBA_FCPTARGETMAPPINGV2 layout");
static_assert(sizeof(HBA_FCPBINDINGENTRY) == 312 && offsetof(HBA_FCPBINDINGENTRY, ScsiId) == 4 &&
                  offsetof(HBA_FCPBINDINGENTRY, FcpId) == 272 && offsetof(HBA_FCPBINDINGENTRY, FcId) == 304 &&
                  offsetof(HBA_FCPBINDING, entry) == 8,
              "HBA_FCPBINDING layout");
static_assert(sizeof(HBA_BIND_ENTRY) == 32 && offsetof(HBA_BIND_ENTRY, scsi_id) == 4 &&
                  offsetof(HBA_BIND_ENTRY, did) == 8 && offsetof(HBA_BIND_ENTRY, wwnn) == 12 &&
                  offsetof(HBA_BIND_ENTRY, wwpn) == 20 && offsetof(HBA_BIND_ENTRY, flags) == 28 &&
                  offsetof(HBA_BIND_LIST, entry) == 4,
              "HBA_BIND_LIST layout");
static_assert(sizeof(VSK_VPAttrib) == 344 && offsetof(VSK_VPAttrib, wwpn) == 4 && offsetof(VSK_VPAttrib, wwnn) == 12 &&
                  offsetof(VSK_VPAttrib, name) == 20 && offsetof(VSK_VPAttrib, options) == 276 &&
                  offsetof(VSK_VPAttrib, portFcId) == 280 && offsetof(VSK_VPAttrib, state) == 284 &&
                  offsetof(VSK_VPAttrib, restrictLogin) == 285 && offsetof(VSK_VPAttrib, flags) == 286 &&
                  offsetof(VSK_VPAttrib, buf) == 288 && offsetof(VSK_VPAttrib, fabricName) == 296 &&
                  offsetof(VSK_VPAttrib, checklist) == 304 && offsetof(VSK_VPAttrib, accessKey) == 308,
              "VSK_VPAttrib layout");
static_assert(sizeof(VSK_VPEntry) == 20 && offsetof(VSK_VPEntry, wwnn) == 8 && offsetof(VSK_VPEntry, portFcId) == 16 &&
                  offsetof(VSK_VPEntryList, entry) == 4,
              "VSK_VPEntryList layout");
static_assert(sizeof(VSK_VPResource) == 16 && offsetof(VSK_VPResource, rpi_inuse) == 12, "VSK_VPResource layout");
static_assert(sizeof(VSK_NodeInfoEntry) == 312 && offsetof(VSK_NodeInfoEntry, scsiId) == 4 &&
                  offsetof(VSK_NodeInfoEntry, fcpId) == 272 && offsetof(VSK_NodeInfoEntry, nodeState) == 304 &&
                  offsetof(VSK_NodeInfoEntry, reserved) == 308 && offsetof(VSK_GetNodeInfo, entry) == 8,
              "VSK_GetNodeInfo layout");
static_assert(sizeof(AUTH_PASSWD_INFO) == 132 && offsetof(AUTH_PASSWD_INFO, type) == 2 &&
                  offsetof(AUTH_PASSWD_INFO, password) == 4,
              "AUTH_PASSWD_INFO layout");
static_assert(sizeof(VNY_FCSP_CONFIG) == 40 && offsetof(VNY_FCSP_CONFIG, remote_entity) == 8 &&
                  offsetof(VNY_FCSP_CONFIG, authentication_timeout) == 16 &&
                  offsetof(VNY_FCSP_CONFIG, authentication_mode) == 18 &&
                  offsetof(VNY_FCSP_CONFIG, authentication_type_priority) == 20 &&
                  offsetof(VNY_FCSP_CONFIG, hash_priority) == 24 && offsetof(VNY_FCSP_CONFIG, dh_group_priority) == 28 &&
                  offsetof(VNY_FCSP_CONFIG, reauthenticate_time_interval) == 36,
              "VNY_FCSP_CONFIG layout");
static_assert(sizeof(VNY_AUTH_PASSWD) == 544 && offsetof(VNY_AUTH_PASSWD, current_local_passwd) == 16 &&
                  offsetof(VNY_AUTH_PASSWD, current_remote_passwd) == 148 &&
                  offsetof(VNY_AUTH_PASSWD, new_local_passwd) == 280 &&
                  offsetof(VNY_AUTH_PASSWD, new_remote_passwd) == 412,
              "VNY_AUTH_PASSWD layout");
static_assert(offsetof(VSK_AUTHCONFIGLIST, entity) == 4, "VSK_AUTHCONFIGLIST layout");
static_assert(sizeof(VSK_AUTHSTATUS) == 40 && offsetof(VSK_AUTHSTATUS, auth_state) == 16 &&
                  offsetof(VSK_AUTHSTATUS, hash) == 20 && offsetof(VSK_AUTHSTATUS, reserved0) == 22 &&
                  offsetof(VSK_AUTHSTATUS, time_from_last_auth) == 24 &&
                  offsetof(VSK_AUTHSTATUS, time_until_next_auth) == 28 && offsetof(VSK_AUTHSTATUS, reserved2) == 36,
              "VSK_AUTHSTATUS layout");
static_assert(sizeof(VNY_FCSP_CONFIG_V2) == 48 && offsetof(VNY_FCSP_CONFIG_V2, authentication_type_priority) == 20 &&
                  offsetof(VNY_FCSP_CONFIG_V2, reauthenticate_time_interval) == 36 &&
                  offsetof(VNY_FCSP_CONFIG_V2, status) == 40 && offsetof(VNY_FCSP_CONFIG_V2, reserved) == 44,
              "VNY_FCSP_CONFIG_V2 layout");
static_assert(offsetof(VNY_FCSP_CONFIG_LIST, entry_cnt) == 4 && offsetof(VNY_FCSP_CONFIG_LIST, cfg_entry) == 12,
              "VNY_FCSP_CONFIG_LIST layout");
static_assert(sizeof(VNY_AUTH_PASSWD_V2) == 280 && offsetof(VNY_AUTH_PASSWD_V2, local_passwd) == 16 &&
                  offsetof(VNY_AUTH_PASSWD_V2, remote_passwd) == 148,
              "VNY_AUTH_PASSWD_V2 layout");
static_assert(sizeof(VSK_QoSEntry) == 36 && offsetof(VSK_QoSEntry, tgt_wwpn) == 8 &&
                  offsetof(VSK_QoSEntry, first_lun) == 16 && offsetof(VSK_QoSEntry, last_lun) == 24 &&
                  offsetof(VSK_QoSEntry, fcp_priority) == 32,
              "VSK_QoSEntry layout");
static_assert(offsetof(VSK_QoSConfig, fcQoSEntry) == 4, "VSK_QoSConfig layout");
static_assert(sizeof(VSK_KRDLUNSETINFO) == 16 && offsetof(VSK_KRDLUNSETINFO, krdState) == 1 &&
                  offsetof(VSK_KRDLUNSETINFO, priority) == 2 && offsetof(VSK_KRDLUNSETINFO, osLun) == 8,
              "VSK_KRDLUNSETINFO layout");
static_assert(sizeof(VSK_KRDLUNINFO) == 40 && offsetof(VSK_KRDLUNINFO, osLun) == 8 &&
                  offsetof(VSK_KRDLUNINFO, lunState) == 16 && offsetof(VSK_KRDLUNINFO, priority) == 18 &&
                  offsetof(VSK_KRDLUNINFO, Initiator) == 20 && offsetof(VSK_KRDLUNINFO, Target) == 28,
              "VSK_KRDLUNINFO layout");
static_assert(offsetof(VSK_KRDLUNLIST, entry) == 8, "VSK_KRDLUNLIST layout");
static_assert(sizeof(LOOPBACK) == 24 && offsetof(LOOPBACK, XmitBuffer) == 8 && offsetof(LOOPBACK, RcvBuffer) == 16,
              "LOOPBACK layout");
static_assert(sizeof(VSK_FCOEFCFINFO) == 552 && offsetof(VSK_FCOEFCFINFO, switchName) == 8 &&
                  offsetof(VSK_FCOEFCFINFO, mac) == 16 && offsetof(VSK_FCOEFCFINFO, state) == 22 &&
                  offsetof(VSK_FCOEFCFINFO, vlanBitmap) == 24 && offsetof(VSK_FCOEFCFINFO, fcMap) == 536 &&
                  offsetof(VSK_FCOEFCFINFO, reserved1) == 539 && offsetof(VSK_FCOEFCFINFO, lkaPeriod) == 540 &&
                  offsetof(VSK_FCOEFCFINFO, reserved2) == 544 && offsetof(VSK_FCOEFCFINFO, priority) == 548,
              "VSK_FCOEFCFINFO layout");
static_assert(sizeof(VSK_FCOEFCFLIST) == 560 && offsetof(VSK_FCOEFCFLIST, numberOfEntries) == 4 &&
                  offsetof(VSK_FCOEFCFLIST, nActiveFCFs) == 6 && offsetof(VSK_FCOEFCFLIST, entries) == 8,
              "VSK_FCOEFCFLIST layout");
static_assert(sizeof(VSK_FCOEFCFCONNECTENTRY) == 22 && offsetof(VSK_FCOEFCFCONNECTENTRY, vlanId) == 2 &&
                  offsetof(VSK_FCOEFCFCONNECTENTRY, fabricName) == 4 &&
                  offsetof(VSK_FCOEFCFCONNECTENTRY, switchName) == 12 &&
                  offsetof(VSK_FCOEFCFCONNECTENTRY, reserved) == 20,
              "VSK_FCOEFCFCONNECTENTRY layout");
static_assert(sizeof(VSK_FCOEFCFCONNECTLIST) == 26 && offsetof(VSK_FCOEFCFCONNECTLIST, numberOfEntries) == 2 &&
                  offsetof(VSK_FCOEFCFCONNECTLIST, maxNumOfEntries) == 3 &&
                  offsetof(VSK_FCOEFCFCONNECTLIST, entries) == 4,
              "VSK_FCOEFCFCONNECTLIST layout");
static_assert(sizeof(VSK_FCOEPARAM) == 10 && offsetof(VSK_FCOEPARAM, FCMap) == 4 &&
                  offsetof(VSK_FCOEPARAM, VLanValid) == 7 && offsetof(VSK_FCOEPARAM, VLanId) == 8,
              "VSK_FCOEPARAM layout");
#endif

#ifdef __cplusplus
static_assert(sizeof(HBA_EVENTINFO) == 20 && offsetof(HBA_EVENTINFO, Event) == 4, "HBA_EVENTINFO layout");
static_assert(sizeof(HBA_MGMTINFO) == 44 && offsetof(HBA_MGMTINFO, unittype) == 8 && offsetof(HBA_MGMTINFO, PortId) == 12 &&
                  offsetof(HBA_MGMTINFO, NumberOfAttachedNodes) == 16 && offsetof(HBA_MGMTINFO, IPVersion) == 20 &&
                  offsetof(HBA_MGMTINFO, UDPPort) == 22 && offsetof(HBA_MGMTINFO, IPAddress) == 24 &&
                  offsetof(HBA_MGMTINFO, reserved) == 40 && offsetof(HBA_MGMTINFO, TopologyDiscoveryFlags) == 42,
              "HBA_MGMTINFO layout");
static_assert(sizeof(SD_event) == 24 && offsetof(SD_event, sd_evt_size) == 8 && offsetof(SD_event, sd_evt_payload) == 16,
              "SD_event layout");
static_assert(sizeof(SD_els_event_details_v0) == 16 && sizeof(SD_fabric_event_details_v0) == 16 &&
                  sizeof(sd_scsi_event_details_v0) == 16,
              "SD details records");
static_assert(sizeof(sd_plogi_rcv_v0) == 20 && sizeof(sd_prlo_rcv_v0) == 12 && sizeof(sd_adisc_rcv_v0) == 20 &&
                  sizeof(sd_lsrjt_rcv_v0) == 24 && sizeof(sd_logo_rcv_v0) == 20 && sizeof(sd_pbsy_rcv_v0) == 12 &&
                  sizeof(sd_fcprdchkerr_v0) == 24 && sizeof(SD_scsi_generic_v0) == 16 &&
                  sizeof(sd_scsi_checkcondition_v0) == 32 && sizeof(sd_scsi_varquedepth_v0) == 24,
              "SD payload sizes");
static_assert(offsetof(sd_lsrjt_rcv_v0, sd_lsrjtr_original_cmd) == 12 &&
                  offsetof(sd_scsi_checkcondition_v0, sd_checkcondition_cmdcode) == 16 &&
                  offsetof(sd_scsi_varquedepth_v0, sd_varquedepth_oldval) == 16,
              "SD payload layouts");
static_assert(sizeof(SD_IO_Latency_Response) == 88 && offsetof(SD_IO_Latency_Response, sd_time_stats_array) == 8,
              "SD_IO_Latency_Response layout");
static_assert(sizeof(DestID) == 16 && offsetof(DestID, d_id) == 4 && offsetof(DestID, wwpn) == 8, "DestID layout");
#endif

#endif
