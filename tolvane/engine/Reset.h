// Resets and bring-up of Fibre Channel adapters around downloads and name changes, the driver type,
// the version-text comparison and the millisecond sleep of the adapter I/O layer.
#ifndef TOLVANE_RESET_H
#define TOLVANE_RESET_H

#include "DiagServices.h"

#include <cstdint>

// Reset types of VSK_ResetAdapter.
inline constexpr uint32_t kResetSelective = 1;
inline constexpr uint32_t kResetFirmware = 3;
// Board-mode requests of the warm start and the modes they answer.
inline constexpr uint32_t kDumpEnvOffline = 2;
inline constexpr uint32_t kDumpEnvWarm = 3;
inline constexpr uint32_t kWarmstartFailed = 200;
inline constexpr uint32_t kWarmstartPauseMs = 5000;

// The status of VSK_ResetAdapter(adapter, 1); the second argument is not used.
uint32_t ResetAdapter(uint32_t adapter, uint32_t ignored);
uint32_t ResetAdapter1(uint32_t adapter);
// The status of VSK_ResetAdapter(adapter, 3).
uint32_t ResetAdapter3(uint32_t adapter);
// Halts the board, pauses 5 s and warm-starts it: 0 or 200, also stored in WIN_Error.
uint32_t WarmstartReset(uint32_t adapter);
uint32_t Warmstart_DOS(uint32_t adapter);

// Warm start before a direct flash download. gPower: the factory IEEE address could not be read
// (power cycle needed afterwards); gWarmstart: the warm start succeeded; gZandor: the board is of
// device 0xF100, 0xF015 or 0xF011.
extern uint32_t gPower;
extern uint32_t gWarmstart;
extern uint32_t gZandor;
uint32_t WarmstartReset1(uint32_t adapter);
// Warm start, RESTART without configuring the port, then up to 1000 x 100 ms for the firmware
// (bit 0x800000 of the register at 8). WIN_Error: 0, 47 or 200; or a failed register read's status.
inline constexpr uint32_t kFirmwareReadyBit = 0x800000;
inline constexpr uint32_t kFirmwareReadyPolls = 1000;
uint32_t ResetAdapter_NoConfigPort(uint32_t adapter, uint32_t ignored);

// Link state (1 down ... 7 down persistently) of the port: 0, or 1 when it cannot be read.
uint32_t CLU_GetLinkInfo(uint32_t adapter, uint8_t* state);
// The persistent link-down setting (0 or 1): 0; 2 unsupported; 3 no such board; 109 region not
// initialised; 1 other failures.
uint32_t CLU_GetPersistLinkDownCfg(uint32_t adapter, uint8_t* setting);
// Lifts a persistent link-down: 0, 1, 2, 3, 12, 91 or 109.
uint32_t CLU_EnableAdapterPort(uint32_t adapter);
// A link that is down (state 1, or 7 persistently) is put into internal loopback for 15 s before a
// download: 0 (flag set to 1 when it was), or 200 when the link state or the loopback cannot be had.
uint32_t SetLocalLoopBackMode(uint32_t adapter, uint8_t* flag);
// Nothing to prepare on this driver: always 0.
uint32_t BringUpAdapter(uint32_t adapter, uint16_t unused);
// Stores driver type 4 and prints "GetDriverType: DriverType=%08lX\n"; 0.
uint32_t GetDriverType(uint32_t* type);
// 1 when both "a.b.c.d" texts (cut in place) hold the same four numbers, 0 when they differ,
// 4 when either is missing or has fewer than four fields.
uint32_t isActiveFwEqualToFwOnFlash(char* a, char* b);
void cluMilliSecondSleep(uint32_t milliseconds);

// SLI-4 factory defaults: 80 when the adapter took the request, 91 otherwise.
inline constexpr uint32_t kFactoryDefaultsDone = 80;
inline constexpr uint32_t kFactoryDefaultsFailed = 91;
uint32_t setFactoryDefaultsSLI4(uint32_t adapter);
// The embedded SLI_CONFIG request of it (64 words).
void BuildFactoryDefaultsRequest(MailboxBuffer mailbox);
// true when the answer of VSK_IssueMboxWithRetryV2 (library status, reply block) means success.
bool FactoryDefaultsAccepted(uint32_t libraryStatus, MailboxBuffer mailbox);

// The PHY of the board with PCI subsystem id 0xF124.
inline constexpr uint16_t kPhyBoardSubsystem = 0xF124;
// Bytes of a PHY read shown: the reply data from block byte 20 to the end of the 384-byte buffer.
inline constexpr uint32_t kPhyReadMax = kMailboxBufferBytes - 20;
void BuildPhyRegisterRead(MailboxBuffer mailbox, uint32_t offset, uint32_t count);
// Reads and shows count bytes of the PHY's registers from offset; WIN_Error 0, 2 or 67.
void ReadVitesseNow(uint32_t adapter, uint32_t offset, uint32_t count);
// "READVITESSE": n=, o= and c= from command words 1 to count - 1; the resulting WIN_Error, 35 for
// n=all, 50 when a word is missing, 1 for an adapter number outside the list, 0 after a non-numeric
// value (WIN_Error 57).
uint32_t temp_ReadVitesse(int count);

#endif
