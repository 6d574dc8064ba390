// The common-library layer of the HBA API discovery path: the vendor libraries that /etc/hba.conf
// lists, the adapters they offer, combined adapter handles and the pass-through of every
// version-1 entry point.
#ifndef SELKRAN_HBA_LIBRARY_H
#define SELKRAN_HBA_LIBRARY_H

#include "HbaApi.h"

#include <cstdint>
#include <string>

inline constexpr int kHbaMaxLibraries = 32;
inline constexpr int kHbaMaxAdapters = 64;
inline constexpr size_t kHbaNameSize = 64;   // library and adapter names: at most 63 characters
inline constexpr size_t kHbaPathSize = 256;  // library paths: at most 255 characters

// One line of /etc/hba.conf: the library name and its cleaned path. False for a comment, an empty
// line, a line without separator or with an empty or overlong word.
bool ParseHbaConfLine(const std::string& line, std::string& name, std::string& path);

// Opens a file only when it is a regular file owned by root that no one else may write; -1 (errno
// set) otherwise, never waiting on a FIFO. The configuration file and every library it names go
// through here.
int OpenTrustedFile(const std::string& path);

// Loads the libraries /etc/hba.conf lists (the table starts afresh): 0, or 1 when the file cannot
// be opened or is not a trusted file.
int HbaLoadLibraries();
int HbaFreeLibraries();
// Rebuilds the adapter-name table from the loaded libraries; the adapter count.
int HbaEnumerateAdapters();
// 0, or HBA_STATUS_ERROR_ILLEGAL_INDEX (6) for a position not below the count. name: 64 bytes.
int HbaGetAdapterName(uint32_t position, char* name);
// The dynamic-library handle of the adapter's library (null when there is none); its path.
void* HbaGetAdapterLibrary(uint32_t position, std::string& path);
// The combined handle (library index in the upper 16 bits, the library's own handle in the low
// 16 bits), or 0.
uint32_t HbaOpenAdapter(const char* name);
// 0; HBA_STATUS_ERROR_INVALID_HANDLE (3) for a library index out of range; HBA_STATUS_ERROR (1)
// for a library that is not loaded.
int HbaDecodeHandle(uint32_t handle, uint32_t* libraryIndex, HBA_HANDLE* libraryHandle);
uint32_t HbaGetVersion();

// Pass-throughs: the decoding status when the handle does not decode, 0 when the library lacks the
// entry point, else the entry point's status.
void HbaCloseAdapter(uint32_t handle);
HBA_STATUS HbaGetAdapterAttributes(uint32_t handle, HBA_ADAPTERATTRIBUTES* attributes);
HBA_STATUS HbaGetAdapterPortAttributes(uint32_t handle, HBA_UINT32 port, HBA_PORTATTRIBUTES* attributes);
HBA_STATUS HbaGetPortStatistics(uint32_t handle, HBA_UINT32 port, HBA_PORTSTATISTICS* statistics);
HBA_STATUS HbaGetDiscoveredPortAttributes(uint32_t handle, HBA_UINT32 port, HBA_UINT32 discovered,
                                          HBA_PORTATTRIBUTES* attributes);
HBA_STATUS HbaGetPortAttributesByWWN(uint32_t handle, HBA_WWN wwn, HBA_PORTATTRIBUTES* attributes);
HBA_STATUS HbaSendCTPassThru(uint32_t handle, void* request, HBA_UINT32 requestSize, void* response,
                             HBA_UINT32 responseSize);
void HbaRefreshInformation(uint32_t handle);
void HbaResetStatistics(uint32_t handle, HBA_UINT32 port);
HBA_STATUS HbaGetFcpTargetMapping(uint32_t handle, HBA_FCPTargetMapping* mapping);
HBA_STATUS HbaGetFcpPersistentBinding(uint32_t handle, HBA_FCPBinding* binding);
HBA_STATUS HbaGetEventBuffer(uint32_t handle, HBA_EventInfo* events, HBA_UINT32* count);
HBA_STATUS HbaSetRNIDMgmtInfo(uint32_t handle, HBA_MgmtInfo* info);
HBA_STATUS HbaGetRNIDMgmtInfo(uint32_t handle, HBA_MgmtInfo* info);
HBA_STATUS HbaSendRNID(uint32_t handle, HBA_WWN wwn, HBA_WWNTYPE type, void* response, HBA_UINT32* responseSize);
HBA_STATUS HbaSendScsiInquiry(uint32_t handle, HBA_WWN port, HBA_UINT64 lun, uint8_t evpd, HBA_UINT32 page,
                              void* response, HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
HBA_STATUS HbaSendReportLUNs(uint32_t handle, HBA_WWN port, void* response, HBA_UINT32 responseSize, void* sense,
                             HBA_UINT32 senseSize);
HBA_STATUS HbaSendReadCapacity(uint32_t handle, HBA_WWN port, HBA_UINT64 lun, void* response,
                               HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);

// A library loaded from a trusted file (OpenTrustedFile), with lazy binding, through the descriptor
// that was checked. The descriptor stays open while the library is loaded: it is the library's
// name to the loader.
struct TrustedLibrary {
    void* handle = nullptr;
    int fd = -1;
};
TrustedLibrary LoadTrustedLibrary(const std::string& path);
void UnloadTrustedLibrary(TrustedLibrary& library);

#endif
