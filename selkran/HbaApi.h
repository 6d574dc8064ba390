// The SNIA HBA API (version 1) as the vendor libraries listed in /etc/hba.conf offer it: statuses,
// the entry-point table that HBA_RegisterLibrary fills, and the server maker's QZTFC_ extension.
// The adapter and port attribute records, the port statistics and the WWN type are the standard's,
// as libvoska's exported header lays them out.
#ifndef SELKRAN_HBA_API_H
#define SELKRAN_HBA_API_H

#include <cstddef>
#include <cstdint>

#include "libvoska_api.h"  // HBA_WWN, HBA_WWNTYPE, HBA_FC4TYPES, the attribute and statistics records

extern "C" {

// These widths are part of the binary interface to the libraries, so they are fixed-width types
// rather than int or long.
typedef uint32_t HBA_UINT32;
typedef uint32_t HBA_HANDLE;
typedef uint32_t HBA_STATUS;
// Signed, because a library reports a counter it does not keep as -1, which CopyPortStatistics
// tests for.
typedef int64_t HBA_INT64;
typedef uint64_t HBA_UINT64;

// The fixed underlying type gives the constants the same width and signedness as the values the
// entry points return, so comparisons need no conversion.
enum : HBA_STATUS {
    HBA_STATUS_OK = 0,
    HBA_STATUS_ERROR = 1,
    HBA_STATUS_ERROR_NOT_SUPPORTED = 2,
    HBA_STATUS_ERROR_INVALID_HANDLE = 3,
    HBA_STATUS_ERROR_ARG = 4,
    HBA_STATUS_ERROR_ILLEGAL_WWN = 5,
    HBA_STATUS_ERROR_ILLEGAL_INDEX = 6,
};

// Records of entry points this discovery never calls: passed on as they come.
struct HBA_FCPTargetMapping;
// Declared without members: a pointer to an incomplete type is enough for the table below, while
// creating or reading such a record would not compile.
struct HBA_FCPBinding;
struct HBA_EventInfo;
struct HBA_MgmtInfo;

// The version-1 entry points in the standard's order.
typedef struct HBA_EntryPoints {
    // A library fills this table by position, not by name. Moving, adding or removing a member
    // would make later calls land in the wrong function, so new entry points cannot be put in
    // between.
    HBA_UINT32 (*GetVersionHandler)(void);
    HBA_STATUS (*LoadLibraryHandler)(void);
    HBA_STATUS (*FreeLibraryHandler)(void);
    HBA_UINT32 (*GetNumberOfAdaptersHandler)(void);
    // No buffer size is passed, so the library cannot know the limit; the caller has to bring an
    // array large enough for any name, as Refresh does with kHbaNameSize.
    HBA_STATUS (*GetAdapterNameHandler)(HBA_UINT32 index, char* name);
    // Gives a handle instead of a status, so failure shows only as handle 0. The name is not
    // const, so it needs a writable array.
    HBA_HANDLE (*OpenAdapterHandler)(char* name);
    void (*CloseAdapterHandler)(HBA_HANDLE handle);
    HBA_STATUS (*GetAdapterAttributesHandler)(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes);
    // port counts from 0 on the adapter; Refresh asks for 0 up to NumberOfPorts - 1.
    HBA_STATUS (*GetAdapterPortAttributesHandler)(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTATTRIBUTES* attributes);
    HBA_STATUS (*GetPortStatisticsHandler)(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS* statistics);
    HBA_STATUS (*GetDiscoveredPortAttributesHandler)(HBA_HANDLE handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                                     HBA_PORTATTRIBUTES* attributes);
    HBA_STATUS (*GetPortAttributesByWWNHandler)(HBA_HANDLE handle, HBA_WWN wwn, HBA_PORTATTRIBUTES* attributes);
    HBA_STATUS (*SendCTPassThruHandler)(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize, void* response,
                                        HBA_UINT32 responseSize);
    void (*RefreshInformationHandler)(HBA_HANDLE handle);
    void (*ResetStatisticsHandler)(HBA_HANDLE handle, HBA_UINT32 port);
    HBA_STATUS (*GetFcpTargetMappingHandler)(HBA_HANDLE handle, struct HBA_FCPTargetMapping* mapping);
    HBA_STATUS (*GetFcpPersistentBindingHandler)(HBA_HANDLE handle, struct HBA_FCPBinding* binding);
    HBA_STATUS (*GetEventBufferHandler)(HBA_HANDLE handle, struct HBA_EventInfo* events, HBA_UINT32* count);
    HBA_STATUS (*SetRNIDMgmtInfoHandler)(HBA_HANDLE handle, struct HBA_MgmtInfo* info);
    HBA_STATUS (*GetRNIDMgmtInfoHandler)(HBA_HANDLE handle, struct HBA_MgmtInfo* info);
    HBA_STATUS (*SendRNIDHandler)(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE type, void* response,
                                  HBA_UINT32* responseSize);
    HBA_STATUS (*ScsiInquiryHandler)(HBA_HANDLE handle, HBA_WWN port, HBA_UINT64 lun, uint8_t evpd, HBA_UINT32 page,
                                     void* response, HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
    HBA_STATUS (*ReportLUNsHandler)(HBA_HANDLE handle, HBA_WWN port, void* response, HBA_UINT32 responseSize,
                                    void* sense, HBA_UINT32 senseSize);
    HBA_STATUS (*ReadCapacityHandler)(HBA_HANDLE handle, HBA_WWN port, HBA_UINT64 lun, void* response,
                                      HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
} HBA_ENTRYPOINTS;

// The caller owns the table and passes its address; the library writes its function pointers into
// it.
typedef HBA_STATUS (*HBA_RegisterLibraryFunc)(HBA_ENTRYPOINTS* entryPoints);

// The server maker's extended adapter attributes (QZTFC_GetAdapterAttributes2).
typedef struct QZTFC_AdapterAttributes2 {
    // The standard record is embedded whole and comes first, so the added fields start right
    // behind its 2192 bytes.
    HBA_ADAPTERATTRIBUTES attributes;
    uint32_t subsystemIds;  // two 16-bit subsystem ids: low half, high half
    uint8_t bus;
    uint8_t function;
    uint8_t segment;
    // Completes the group of four single bytes at 2196 to 2199, so the record ends at 2200 without
    // hidden padding.
    uint8_t reserved;
} QZTFC_ADAPTERATTRIBUTES2;

// These types mirror the standard calls, but each function stands alone instead of sitting in a
// registered table.
typedef HBA_STATUS (*QZTFC_LoadLibraryFunc)(void);
typedef HBA_STATUS (*QZTFC_FreeLibraryFunc)(void);
typedef HBA_UINT32 (*QZTFC_GetNumberOfAdaptersFunc)(void);
typedef HBA_STATUS (*QZTFC_GetAdapterNameFunc)(HBA_UINT32 index, char* name);
typedef HBA_HANDLE (*QZTFC_OpenAdapterFunc)(char* name);
// Writes the full 2200-byte record, so the buffer must be this type and not a plain
// HBA_ADAPTERATTRIBUTES.
typedef HBA_STATUS (*QZTFC_GetAdapterAttributes2Func)(HBA_HANDLE handle, QZTFC_ADAPTERATTRIBUTES2* attributes);
typedef void (*QZTFC_CloseAdapterFunc)(HBA_HANDLE handle);

}  // extern "C"

// Fifteen counters of 8 bytes make 120. DumpedFrames is the ninth, at 8 * 8 = 64, and
// InvalidCRCCount the last, at 14 * 8 = 112.
static_assert(sizeof(HBA_PORTSTATISTICS) == 120 && offsetof(HBA_PORTSTATISTICS, DumpedFrames) == 64 &&
              offsetof(HBA_PORTSTATISTICS, InvalidCRCCount) == 112);
// Counted in pointers, so it holds for 32-bit and 64-bit builds alike; with 8-byte pointers
// OpenAdapterHandler lies at 40 and the table takes 192 bytes. A misplaced member stops the build
// instead of misdirecting a call.
static_assert(sizeof(HBA_ENTRYPOINTS) == 24 * sizeof(void*) &&
              offsetof(HBA_ENTRYPOINTS, OpenAdapterHandler) == 5 * sizeof(void*) &&
              offsetof(HBA_ENTRYPOINTS, GetPortStatisticsHandler) == 9 * sizeof(void*) &&
              offsetof(HBA_ENTRYPOINTS, ReadCapacityHandler) == 23 * sizeof(void*));
// The ids take 2192 to 2195 and the single bytes follow directly. A change in the embedded
// standard record would shift them all and fail here.
static_assert(sizeof(QZTFC_ADAPTERATTRIBUTES2) == 2200 && offsetof(QZTFC_ADAPTERATTRIBUTES2, subsystemIds) == 2192 &&
              offsetof(QZTFC_ADAPTERATTRIBUTES2, bus) == 2196 && offsetof(QZTFC_ADAPTERATTRIBUTES2, function) == 2197 &&
              offsetof(QZTFC_ADAPTERATTRIBUTES2, segment) == 2198);

#endif
