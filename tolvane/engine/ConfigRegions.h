// Configuration regions of Fibre Channel adapters: readers (DUMP_MEMORY region dumps), the region
// writer of "WRITEVPD", the rebuilding of a damaged region, "READCONFIG"/"SAVEVPD", the factory IEEE
// address and the board temperature.
#ifndef TOLVANE_CONFIG_REGIONS_H
#define TOLVANE_CONFIG_REGIONS_H

#include "diaglib.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Region statuses of SLI-2/3 adapters (in mbxStatus) and of the SLI-4 region dump.
inline constexpr uint32_t kRegionNoValidEntry = 0xFFF6;
inline constexpr uint32_t kRegionNoEntry = 0xFFF7;
inline constexpr uint32_t kRegionInvalidId = 0xFFFC;
inline constexpr uint32_t kRegionNotInitialised = 0xFFFD;
inline constexpr uint32_t kRegionInvalidHeader = 0xFFFE;
inline constexpr uint32_t kRegionReinitialise = 0xFFF5;  // SLI-4 write answer: initialise the region first
// The SLI-4 dump's statuses for not initialised, no entry and no valid entry.
inline constexpr uint32_t kDump4NotInitialised = 4;
inline constexpr uint32_t kDump4NoEntry = 5;
inline constexpr uint32_t kDump4NoValidEntry = 6;
// DumpConfigRegion: the caller's buffer is smaller than the length asked for.
inline constexpr uint32_t kRegionBufferTooSmall = 7;
// A region the adapter has answered with fewer bytes than the reader keeps: a failed read, whose
// bytes are never written back, shown or compared.
inline constexpr uint32_t kRegionShortRead = kDumpShortAnswer;

inline constexpr uint32_t kGenericDumpNoEntry = 217;   // CLU_GenericDumpV2: region never written or not initialised
inline constexpr uint32_t kReconstructUnknownLayout = 200;
inline constexpr uint32_t kTempNotSupported = 231;

inline constexpr uint32_t kRegionFileMax = 2028;        // bytes of a "WRITEVPD" file
inline constexpr uint32_t kRegionSaveBytes = 1000;      // bytes of a "SAVEVPD" file and of a "READCONFIG" read
inline constexpr uint32_t kGenericDumpMax = 1000;       // extension buffer of CLU_GenericDumpV2
inline constexpr uint32_t kEraseGuard = 0xA5C35A;       // bits 8-31 of the LOAD_SM word that erases flash
inline constexpr uint32_t kFlashSectorBytes = 4096;

// Region counter of DoConfigRegion.
extern uint32_t gDoConfigRegion;

// Reads *length bytes of the region from offset into buffer (108-byte pieces on SLI-2/3 adapters;
// region 16 is read as region 32 on SLI-4 adapters). *length becomes the bytes read, fewer only where
// the region ends (SLI-2/3: an answer short of its piece whose next byte the region still has is
// kRegionShortRead). 0; the mailbox status of a failed piece (SLI-4: 4, 5, 6 or the library status);
// 7 when buffer is smaller than *length. On a failure the buffer is left as it was.
uint32_t DumpConfigRegion(uint32_t adapter, uint32_t region, uint32_t offset, uint32_t* length,
                          std::span<uint8_t> buffer);
// Region bytes from offset 0 that are to be written back: buffer.size() bytes are asked for, and
// fewer than `whole` coming back is kRegionShortRead. 0, or the DumpConfigRegion failure.
uint32_t DumpWholeRegion(uint32_t adapter, uint32_t region, std::span<uint8_t> buffer, uint32_t whole);
// 0 and the bytes read, or the DumpConfigRegion failure with *bytesRead 0. (Declared in DiagServices.h.)
// uint32_t DumpConfigurationData(adapter, buffer, region, words, offset, bytesRead);

// One region read through the extension-buffer mailbox, length at most 1000 bytes. 0; 217 the region
// was never written or is not initialised; 2 status 0xE0; 1 any other failure.
uint32_t CLU_GenericDumpV2(uint32_t adapter, uint32_t type, uint32_t region, uint32_t length, uint32_t* read,
                           std::span<uint8_t> buffer);
uint32_t CLU_ReadConfigRegion(uint32_t adapter, uint32_t region, uint32_t length, uint32_t* read,
                              std::span<uint8_t> buffer);

// True for the statuses that mean the adapter no longer accepts the region as it stands (not
// initialised, no entry, no valid entry, invalid header): the only ones worth a rebuild.
bool RegionNeedsRebuild(uint32_t status);
// Erases the region's flash sector and initialises it with length bytes. 0; 200 unknown flash layout;
// the status of the failing step.
uint32_t ReconstructRegion(uint32_t adapter, uint32_t region, uint32_t length);
// ReconstructRegion in its two halves: the reads that tell where the region area starts (0, their
// failure, or kReconstructUnknownLayout; nothing erased), then the erase and re-creation from there.
uint32_t ReadRegionArea(uint32_t adapter, uint32_t region, uint32_t* start);
uint32_t ReconstructRegionAt(uint32_t adapter, uint32_t region, uint32_t length, uint32_t start);

// "WRITEVPD": writes the file GselectedInputFileName into region gRegion; outcome in WIN_Error.
void DoConfigRegion(uint32_t adapter);
// The bytes of a region file, at most one more than kRegionFileMax (so that a file too large is
// told apart). False after "ERROR: Can't open specified file" (WIN_Error 4) or a read error (31).
bool ReadRegionFile(const char* path, std::vector<uint8_t>& data);
// Writes data into region gRegion: what a caller has checked is exactly what is written, also
// after a rebuild. Data larger than the adapter takes gives 51; outcome in WIN_Error.
void DoConfigRegionBytes(uint32_t adapter, std::span<const uint8_t> data);
void DoConfigRegion4(uint32_t adapter, uint32_t region, uint32_t length, std::span<const uint8_t> data);
void DoConfigAll();
// "READCONFIG" (show) and "SAVEVPD" (save with gWriteVPD); the outcome, also stored in WIN_Error.
uint32_t ReadConfigRegion(uint32_t adapter);

uint32_t ReadNvramParams(uint32_t adapter, MailboxBuffer mailbox);
uint32_t InitializeRegion(uint32_t adapter, uint32_t region, uint32_t length);
uint32_t CleanupRegionConfig(uint32_t adapter);
uint32_t DoUpdateConfig4(uint32_t adapter, uint32_t region, uint32_t length, std::span<const uint8_t> data);
// An SLI-4 region the adapter answered kRegionReinitialise for: initialised for `bytes` (the data about
// to be written). `rsp` holds the write's response information and takes this request's. 0, else the
// library's status.
uint32_t ReinitialiseRegion4(uint32_t adapter, uint32_t region, std::span<uint8_t> bytes, uint32_t& rsp);

// 0 (temperature 0 also when not asked or the read failed); 1 null output; 231 not supported
// (temperature 0xFFFFFF).
uint32_t CLU_GetBoardTemp(uint32_t adapter, uint32_t* temperature);
// Two words of region 16 from offset 0; 0xFFF6 when the region holds fewer bytes.
uint32_t ReadFlashIEEEAddress(uint32_t adapter, std::span<uint8_t, 8> out);

// Shows length bytes eight a line; order 1 straight, else reversed within each word.
void DisplayMemoryBuffer(std::span<const uint8_t> data, uint32_t base, uint32_t length, int order);
// One line of it (without the line end): the line that starts at offset r.
std::string FormatMemoryLine(std::span<const uint8_t> data, uint32_t base, uint32_t r, uint32_t length, int order);
// Saves 1000 bytes into GselectedInputFileName. 0; 4 when the file cannot be written.
uint32_t WriteMemoryBuffer(std::span<const uint8_t, kRegionSaveBytes> data);

// Pure builders; mailbox holds at least the 256-byte block and is zero-filled first.
void BuildRegionDump(std::span<uint8_t> mailbox, uint32_t region, uint32_t alignedOffset, uint32_t words);
void BuildUpdateCfg(std::span<uint8_t> mailbox, uint32_t reqType, uint32_t region, uint32_t length);
void BuildSectorErase(std::span<uint8_t> mailbox, uint32_t sectorAddress);
// Start of the configuration regions from the first flash entry's image address; 0 when unknown.
uint32_t RegionAreaStart(uint32_t imageAddress);
// The board temperature word from the three answer words.
uint32_t PackBoardTemp(uint32_t w0, uint32_t w1, uint32_t w2);
bool BoardTempFamily(uint32_t family);

#endif
