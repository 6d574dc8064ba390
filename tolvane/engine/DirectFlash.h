// Direct programming of an adapter's parallel flash chip through its register window: ownership,
// CFI identification, erase by sector and programming word by word for the Intel J3, Intel C3 (and
// compatible) and AMD (and compatible) command sets.
#ifndef TOLVANE_DIRECT_FLASH_H
#define TOLVANE_DIRECT_FLASH_H

#include <cstdint>
#include <cstdio>

// Register window (32-bit registers, through ReadIoReg/WriteIoReg on WINboard).
inline constexpr uint32_t kFlashReadData = 0x50;   // bit 4 read done, bits 16-31 the word
inline constexpr uint32_t kFlashReadAddr = 0x54;
inline constexpr uint32_t kFlashWriteAddr = 0x5C;
inline constexpr uint32_t kFlashWriteData = 0x60;
inline constexpr uint32_t kFlashOwnership = 0x64;  // 1 request, 0 release, 5 hand back; bit 1 owned
// The first eight words of every raw flash image, and a zero ninth.
inline constexpr uint32_t kFlashImageMarker = 0xE59FF3F8;

// Chip state set by identification and read by the erase and program steps.
extern uint32_t FlashDevice;     // 1 Intel command set, 2 AMD
extern uint32_t IntelType;       // 1 J3, 3 C3
extern uint32_t AMDtype;         // 2 for a 2 MB part, 4 for a 4 MB part
extern uint16_t ReadModeCmd;     // 0xFF Intel, 0xF0 AMD
extern uint32_t ManufactureCode;
extern uint32_t FlashSize;
extern uint32_t SectorSize;
extern uint32_t SectorCount;
extern uint32_t TotalFlashSize;
extern uint32_t sectorBase;
extern uint32_t ROMbase;
extern uint32_t channel;         // 0 channel A, else channel B
extern uint32_t ioBase;

// Programs the raw flash image `fileName` into the adapter's flash chip and reads it back: 0, or 1
// for a file that cannot be read, is not a flash image or does not fit the flash (odd length, larger
// than FlashSize; refused before the erase), a refused or silent flash, a chip that never gets
// ready, or a failed erase, program or read-back. The flash is released on every path.
uint32_t PciInterfaceDownload(uint32_t adapter, uint32_t windowBase, uint32_t unused, int8_t function,
                              const char* fileName);

// One adapter: warm reset, direct programming of GselectedInputFileName, reset. 0 or the failing
// status; 1 when the adapter must be power-cycled.
extern uint32_t gPciDownloadOne;  // calls, never read
uint32_t PciDownloadOne(uint32_t adapter);
// Every port of the model gAdapterStr, channel A before channel B ("default": the first one or two
// ports). The default form returns WIN_Error (0, 71, 6 or 200), the named form 0 with WIN_Error 0,
// 6, 71 or 200.
uint32_t DoPciInterfaceDownload();

// Primitives, all on the adapter in WINboard.
uint32_t RequestOwnership();
uint32_t ReleaseOwnership();
// One register write: 0, or the failing status. After a failed write nothing but the ownership
// register is written again until the next download, and every wait on the chip ends at once.
uint32_t CommonWriteData(uint32_t reg, uint32_t value);
void IssueSequenceCmd(uint32_t address, uint32_t value);
uint32_t readWord(uint32_t address);
uint32_t waitForReady_INTEL();
uint32_t ReadFlashStatus_INTEL();
uint32_t checkSuccessfulProgram(uint32_t status);
uint32_t programWord_INTEL(uint32_t offset, uint16_t word);
uint32_t programWord_AMD(uint32_t offset, uint16_t word);  // 1 after a data-polling timeout
uint32_t EraseSector_INTEL();
uint32_t EraseSector_AMD();
uint32_t J3UnlockBlocks();
uint32_t J3LockBlocks();
// The next big-endian 16-bit word; 0x5252 at the end of the file.
uint16_t fgetw(FILE* file);
void pauseExit();
void pauseExit1();

#endif
