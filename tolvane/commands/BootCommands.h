// Boot configuration of one adapter: boot device selection in regions 8 and 9, the boot-parameter
// records (GETBOOTPARAMS, SETDEFBOOTPARAMS), boot-code lists (LISTBOOT), the enabling of boot code
// through the wakeup parameters and network boot of converged NIC functions. Every handler takes
// the 0-based adapter index and returns the command error code.
#ifndef TOLVANE_BOOT_COMMANDS_H
#define TOLVANE_BOOT_COMMANDS_H

#include "BootRecords.h"
#include "TolvaneStrandcore.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Region 8 (x86 form) and region 9 as the boot device commands last read them.
extern std::array<uint8_t, kRegion8X86Bytes> bios_var;
extern std::array<uint8_t, kRegion9WriteBytes> AltBoot;

// 0 when the wakeup parameters name a boot BIOS, 37 when not, 19 when they cannot be read.
uint32_t DoBootBiosEnabled(uint32_t board);
// topology: the boot-flag bits (0x0C loop, 0x04 point-to-point, 0x00 auto loop first, 0x08 auto
// point-to-point first).
uint32_t SelectBootDevice(uint32_t board, uint8_t topology);
uint32_t SelectAltBootDevice(uint32_t board);  // gALT, gWWN, gLUN
uint32_t ReadBootDeviceInfo(uint32_t board);
uint32_t ReadAltBootDeviceInfo(uint32_t board);
uint32_t DoEnableBootDevice(uint32_t board);
uint32_t DoDisableBootDevice(uint32_t board);

// Boot parameters: the forms read from and written to the adapter.
uint32_t CLU_GetBootParamsX86(uint32_t board, BootStructX86* record);
uint32_t CLU_GetBootParamsEFI(uint32_t board, BootStructEFI* record);
uint32_t CLU_GetBootParamsOB(uint32_t board, BootStructOB* record);
// A null record initialises the form (re-creating its regions first with recreate).
uint32_t CLU_SetBootParamsX86(uint32_t board, int recreate, const BootStructX86* record);
uint32_t CLU_SetBootParamsEFI(uint32_t board, int recreate, const BootStructEFI* record);
uint32_t CLU_SetBootParamsOB(uint32_t board, int recreate, const BootStructOB* record);
// Region 0 read into `region0` with DefaultAlpa stored: the read status (0 or 217 store it).
uint32_t CLU_BuildConfigRegion0(uint32_t board, int32_t defaultAlpa, Region0& region0);
void CLU_PrintDecodedEnableParam(int32_t value);
void CLU_PrintDecodedLinkSpeed(int32_t value);
void CLU_PrintDecodedTopology(int32_t value);
void CLU_PrintDecodedAutoScan(int32_t value);
void CLU_PrintDecodedBootTargetScan(int32_t value);
void CLU_PrintDecodedDevicePathSel(int32_t value);
void CLU_PrintDecodedPlogiRetryTimer(int32_t value);
void CLU_DisplayBootParamsX86(const BootStructX86& record);
void CLU_DisplayBootParamsEFI(const BootStructEFI& record);
void CLU_DisplayBootParamsOB(const BootStructOB& record);
uint32_t CLU_GetBootParams(uint32_t board, const char* keyword);
uint32_t CLU_SetDefaultBootParams(uint32_t board, const char* keyword);

// Boot-code lists.
inline constexpr uint32_t kBootSlots = 12;
inline constexpr size_t kBootNameOffset = kBootSlots * 8;
inline constexpr size_t kBootNameBytes = 24;
void FormBootList(uint32_t board);
void displayBoots(uint32_t board);
uint32_t displayBoots4(uint32_t board);
uint32_t displayBootsFFS(uint32_t board);
uint32_t enableAdapterBootCode(uint32_t board, uint32_t bootIndex, int reset);
uint32_t disableAdapterBootCode(uint32_t board);
uint32_t updateFFSBootStatus(uint32_t board, int enable);
uint32_t UpdateNetworkBootStatus(uint32_t board, const char* bootType, uint32_t setting);

#endif
