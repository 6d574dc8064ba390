// Console, validation and print helpers of the command programs, and their small time helpers.
#ifndef SHARED_COMMON_CODE_H
#define SHARED_COMMON_CODE_H

#include <cstddef>
#include <cstdint>
#include <ctime>

// One message line (without its line feed, at most 254 characters) for PrintTwo.
extern char szTempBuffer[256];
extern int32_t nWrite; // length of the last text written to the script log

struct SystemTimerSlot {
    time_t start;
    time_t stop;
};
constexpr int kSystemTimerSlots = 15;
extern SystemTimerSlot gSystemTimer[kSystemTimerSlots];

// Input checks.
int kbhit();                                       // 1 when standard input has data waiting; never blocks
int IsDecNumeric(const char* text);                // 1 when all decimal digits (line ends too while gScript)
int IsHexNumeric(char* text);                      // upper-cases text in place, then 1 when all 0-9/A-F
int isValidFFVString(const char* text);            // 8 characters, first three '.' fields decimal
int isValid4Tupple(const char* text, size_t size); // four '.' fields decimal; size: caller's buffer
int ValidateWwn(const void* wwn);                  // 0 when acceptable, 58 (invalid WWN) otherwise
void ToUpper(char* text);

// Reverses the bytes inside every whole 32-bit word of the buffer; bytes after the last whole word
// stay as they are.
void SwapBytes1(void* buffer, uint32_t length);

// Download progress callbacks.
void dispDlStr(const char* stage);
void dispDlInt(int percent);

// Output. KXprintf: console only, at most 255 characters (longer results are cut). PrintTwo: the
// message in szTempBuffer plus a line feed, to the console (when gScreen) and the script log.
int KXprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintTwo();
void PrintToLogFile();
// Writes text to the script log when one is open, flushed at once. A write that fails is reported on
// standard error and kept in gLogLost; the log is closed and the console turned back on, so what
// follows is not lost as well (the text that failed is shown there when the console was off).
void WriteToLogFile(const char* text, size_t length);
// Closes the script log; false (gLogLost set, the reason on standard error) when text was lost.
bool CloseLogFile();
int PrintThree(const char* format, ...) __attribute__((format(printf, 1, 2)));
void pause_and_wait();
void DumpBytes(const uint8_t* data, uint32_t length);
void DumpWords(const uint32_t* words, uint32_t count);

// Timers; a slot outside 0-14 is ignored.
void StartTimer(int slot);
void StopTimer(int slot);
void ShowStartTime(int slot);
void ShowStopTime(int slot);
long GetTimerResults(int slot);

// Adapter numbers are 1-based, adapter indexes 0-based; the 8-bit forms wrap.
uint32_t GetAdapterNumber(uint8_t index);
uint8_t GetAdapterIndex(uint8_t number);
uint32_t GetAdapterIndexV2(uint32_t number);

// Sleeps with select() on no descriptors.
void vny_usleep(uint32_t microseconds);

#endif
