/* libvoska: the adapter-access library's exported interface (C ABI). */
#ifndef LIBVOSKA_API_H
#define LIBVOSKA_API_H

#include <stddef.h>
#include <stdint.h>

#include "vsk_mbox.h"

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

/* Brings the library up: scans the driver's hosts once, numbers them and fills at most count
 * entries of ba. Returns the number of boards (0 on any failure), which may exceed count. */
VSK_EXPORT uint32_t VSK_InitDiagEnv(vsk_brdinfo* ba, uint32_t count);
/* The older form: ba must hold 32 entries; returns at most 32. */
VSK_EXPORT uint32_t InitDiagEnv(brdinfo* ba);
/* Takes the library down; deletes the logging mask file. Returns 0. */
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
static_assert(sizeof(DestID) == 16 && offsetof(DestID, d_id) == 4 && offsetof(DestID, wwpn) == 8, "DestID layout");
#endif

#endif
