// KalEventLog: the event-log ("ExtFAT") configuration of a converged controller: modules that log
// through up to four modes, each with a trace level and port and PCI function masks. The KAL_
// operations speak the library's names and trace levels; the Dmp_ side converts to the utility's
// records and level codes 0 to 11 and checks a module record before it is written.
#ifndef TOLVANE_KAL_EVENT_LOG_H
#define TOLVANE_KAL_EVENT_LOG_H

#include "Kal.h"

#include <cstddef>
#include <cstdint>

inline constexpr int KAL_EXTFAT_MODES = 4;     // modes a module record holds
inline constexpr int KAL_EXTFAT_MODULES = 64;  // modules a data record holds

// Controller kind whose PCI function mask has 4 bits; every other kind has 8.
inline constexpr int KAL_CONTROLLER_KIND_4_FUNCTIONS = 2;

// Supported-mode bits of DmpEventLogConfigData.
inline constexpr uint32_t DMP_MODE_UART = 1u << 0;
inline constexpr uint32_t DMP_MODE_RAM = 1u << 1;

struct KalExtFatMode {
    char name[8];             // "Mode"
    int32_t PortMask;         // low 4 bits; -1 on writing: leave it
    int32_t PCIFunctionMask;  // low 8 bits; -1 on writing: leave it
    int32_t TraceLevel;       // a library level; -1 on writing: leave it
};
static_assert(sizeof(KalExtFatMode) == 20);

struct KalExtFatModule {
    char name[36];  // "ModuleString"
    KalExtFatMode modes[KAL_EXTFAT_MODES];
};
static_assert(sizeof(KalExtFatModule) == 116 && offsetof(KalExtFatModule, modes) == 36);

struct KalExtFatData {
    int32_t MaxLogEntries;
    int32_t LogEntrySize;
    char LoggingType[32];
    int32_t MaxLoggingFunctions;
    int32_t MaxLoggingPorts;
    char SupportedModes[32];
    int32_t modeCount;    // from "SupportedModes", at most 4
    int32_t moduleCount;  // at most 64
    KalExtFatModule modules[KAL_EXTFAT_MODULES];
};
static_assert(offsetof(KalExtFatData, SupportedModes) == 48 && offsetof(KalExtFatData, modules) == 88 &&
              sizeof(KalExtFatData) == 88 + 64 * 116);

struct DmpConfigDataMode {
    int32_t PortMask;         // -1: leave unchanged
    int32_t PCIFunctionMask;  // -1: leave unchanged
    int32_t TraceLevel;       // utility level code
    char name[8];             // "UART", "RAM", "NVRAM" or "TFTP"; empty ends the modes
};
static_assert(sizeof(DmpConfigDataMode) == 20);

struct DmpConfigDataModule {
    DmpConfigDataMode modes[KAL_EXTFAT_MODES];
    char name[32];
};
static_assert(sizeof(DmpConfigDataModule) == 112 && offsetof(DmpConfigDataModule, name) == 80);

struct DmpEventLogConfigData {
    int32_t MaxLogEntries;
    int32_t LogEntrySize;
    int32_t modeCount;
    int32_t moduleCount;
    uint32_t supportedModes;  // DMP_MODE_*
    char LoggingType[32];
    DmpConfigDataModule modules[KAL_EXTFAT_MODULES];
};
static_assert(offsetof(DmpEventLogConfigData, LoggingType) == 20 && offsetof(DmpEventLogConfigData, modules) == 52);

// The number of modes "SupportedModes" names (1 plus its commas within 32 characters, 0 when
// empty), at most the four a module record holds.
int KAL_ExtFatModeCount(const char* supportedModes);

// The caller clears the record. Stops at the first failure, leaving what was filled.
int KAL_GetExtFatData(KovaTag controller, KalExtFatData* data);
// Writes the first two modes of the record into the module's mode groups 0 and 1 (the group whose
// "Mode" bears the mode's name); 21 when neither does.
int KAL_SetExtFatModule(KovaTag module, const KalExtFatModule* data);
// Switches: nonzero is "Yes". A failed action answers its own failure.
int KAL_EnableLoggingOnAllModules(KovaTag controller, int traceLevel, int s1, int s2, int s3, int s4);
int KAL_DisableLoggingOnAllModules(KovaTag controller, int s1, int s2, int s3, int s4);
int KAL_SetDefaultLoggingConfig(KovaTag controller);

// Utility level code to library level and back: 0 or 1 for a value outside the table.
int Dmp_MapToKal_TraceLevel(int* level, int code);
int Dmp_MapFromKal_TraceLevel(int* code, int level);
int Dmp_CopyFromKal_ConfigDataModule(int kind, DmpConfigDataModule* out, const KalExtFatModule* in);
int Dmp_CopyToKal_ConfigDataModule(KalExtFatModule* out, const DmpConfigDataModule* in);

// 0 with the flag 1, or 21 with the flag 0. Mode names are made upper case in place.
int ValidateConfigDataModule(int unused, DmpConfigDataModule* module, uint8_t* valid, int kind);

int GetQbEventLogConfigDataAll(KovaTag controller, DmpEventLogConfigData* data, int kind);
int SetQbEventLogConfigDataModule(KovaTag controller, DmpConfigDataModule* module, int kind);
// Level code 1 disables logging; all four switches off gives 21.
int SetQbEventLogTraceLevel(KovaTag controller, int code, int s1, int s2, int s3, int s4);
int SetQbDefaultLoggingConfig(KovaTag controller);

#endif
