// The optional settings file "rm.conf" beside the program, read at start only when the debug log
// "vnydbg.log" exists there.
#ifndef SHARED_INI_SETTINGS_H
#define SHARED_INI_SETTINGS_H

#include <cstdint>
#include <cstdio>

// Bits of Options.logMode.
constexpr uint32_t kLogModeDebug = 0x8000;      // debug-log lines whose call sites test it
constexpr uint32_t kLogModeMgmtTrace = 0x80000; // trace of the converged-adapter management calls

// The settings; every field is 0 unless "rm.conf" sets it. Only logMode is acted on.
struct OptionsRecord {
    uint32_t dbgMode;  // DBG_MODE
    uint32_t logMode;  // LOG_MODE
    uint32_t param01;  // PARAM01
    uint32_t param02;  // PARAM02
    uint32_t param03;  // PARAM03
    uint32_t param04;  // PARAM04
    uint32_t inSizeR;  // INSIZER
    uint32_t outSizeR; // OUTSIZER
    uint32_t inSizeW;  // INSIZEW
    uint32_t outSizeW; // OUTSIZEW
    uint8_t fillByte;  // FILLBYTE
};

extern OptionsRecord Options;
extern char IniFnFull[256]; // binDIR followed by "rm.conf"
extern FILE* IniFp;         // the settings file while it is read

// Opens "rm.conf" in binDIR for reading into IniFp: 1 when opened, else 0 (also when binDIR is unknown,
// and when it is not a regular file).
int OpenIniFile();

// Reads IniFp to its end into Options and closes it. Prints "Unkonw Token Found" for a key it does
// not know and goes on. A read error leaves Options as they were (a line in the debug log says why).
void ProcessIniFile();

#endif
