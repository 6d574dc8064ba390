// The VPD of one adapter of any kind: where its raw VPD comes from (configuration region 14, the SLI-4
// dump of it, the VPD object of Torvik FC boards, the management library for converged NIC and iSCSI
// functions), its conversion into an entry list, the walk over that list and the printed listing.
// CLU_PrintVPD itself is declared in DiagServices.h.
#ifndef TOLVANE_CLU_VPD_H
#define TOLVANE_CLU_VPD_H

#include "DiagServices.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Statuses of the VPD readers beside the sources' own.
inline constexpr uint32_t kVpdNoSource = 1;        // failed FCoE dump, converged function of no known kind
inline constexpr uint32_t kVpdBufferSmall = 7;     // the caller's buffer is smaller than the raw VPD
inline constexpr uint32_t kVpdTooLong = 21;        // conversion of more than 1024 bytes
inline constexpr uint32_t kVpdNoKova = 72;         // the management library is not initialised
inline constexpr uint32_t kVpdNoFunction = 21;     // no function of the controller has the adapter's MAC
inline constexpr uint32_t kVpdNotVpd = 250;        // not VPD, or malformed
inline constexpr int kPrintVpdFailed = 15;
inline constexpr int kPrintVpdFailedCna = 141;     // converged function not running SLI-4

// The object that holds the VPD of Torvik FC boards.
inline constexpr const char* kTorvikVpdObject = "/vpd/fc_pf.vpd";

// Raw VPD of the adapter converted into an entry list in buffer. *length: the room to use in, the raw
// VPD's length out (also after most failures). 0; 1; 7; 21; 72; 231 (the temperature read says the
// board has no VPD); 250; a source's own status.
uint32_t CLU_GetVPD(uint32_t adapter, std::span<uint8_t> buffer, uint32_t* length);
// Raw VPD of a converged NIC or iSCSI function: the function of the adapter's controller that carries
// the adapter's MAC address, read through the management library. *length: room in, bytes out.
uint32_t CLU_NIC_GetVPD(uint32_t adapter, std::span<uint8_t> buffer, uint32_t* length);
uint32_t CLU_iSCSI_GetVPD(uint32_t adapter, std::span<uint8_t> buffer, uint32_t* length);

// Raw VPD (all of buffer) into an entry list in place. 0; 21 longer than 1024 bytes; 250 not starting
// with an identifier string in either byte order, a resource other than identifier and read-only
// data, a length past the data, or no end of the keywords inside the data. On failure the data is
// left as it was (byte order aside).
uint32_t CLU_ConvertVPD(std::span<uint8_t> buffer);

// Copies the entry at pos of the list into key and data (terminated texts) and returns the position
// of the next; none at the end, when key holds 3 bytes or fewer or data fewer than 256.
std::optional<size_t> CLU_GetNextVpdEntry(std::span<const uint8_t> list, size_t pos, std::span<char> key,
                                          std::span<char> data);

// Label of a key in the listing, or nullptr when the key has none.
const char* VpdLabelOf(const char* key);

#endif
