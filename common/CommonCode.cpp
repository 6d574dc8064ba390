// Console, validation and print helpers. Every formatted text goes through a bounded buffer or a
// sized string, and text from outside is only ever an argument, never a format.
#include "CommonCode.h"

#include "FormatText.h"
#include "FrontEndGlobals.h"
#include "LogMessageCommon.h"
#include "NamedFile.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <poll.h>
#include <string>
#include <sys/select.h>
#include <utility>

// Checks typed text and names, prints to the console and the script log, and offers small timer,
// dump and sleep helpers. Messages reach the log by way of szTempBuffer and PrintTwo, or as
// formatted text through PrintThree; both end in WriteToLogFile. The globals gScreen and gLogFile
// decide where text goes, and a failed log write changes both and records the error in gLogLost.
// The shared buffer and timer slots have no locking here, so they suit one thread at a time.
char szTempBuffer[256] = "";
int32_t nWrite = 0;
SystemTimerSlot gSystemTimer[kSystemTimerSlots] = {};

namespace {

constexpr int kInvalidWwn = 58;

// 1 data waiting (or end of input), 0 nothing yet, -1 standard input unusable.
int StdinState() {
    struct pollfd p = {0, POLLIN, 0};
    // A timeout of 0 makes poll return at once. When nothing is ready revents stays 0, and the
    // final test answers 0.
    int n = ::poll(&p, 1, 0);
    if (n < 0 || (p.revents & (POLLNVAL | POLLERR)) != 0) {
        return -1;
    }
    // A hang-up counts as data waiting so that the caller goes on to read and meets end of input,
    // instead of waiting for ever.
    return (p.revents & (POLLIN | POLLHUP)) != 0 ? 1 : 0;
}

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Splits like strtok on '.', so empty fields are skipped; 1 when the first `count` fields exist and
// are decimal.
int DecimalFields(const std::string& text, int count) {
    size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        pos = text.find_first_not_of('.', pos);
        if (pos == std::string::npos) {
            return 0;
        }
        size_t end = text.find('.', pos);
        std::string field = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!IsDecNumeric(field.c_str())) {
            return 0;
        }
        pos = end;
    }
    return 1;
}

// A script log that lost text: the reason on standard error (the log itself cannot take it), the first
// failure kept for the exit status.
void ScriptLogLost(int err) {
    // Only the first error is kept, since later ones may merely follow from it. Standard output is
    // flushed before the message so that the two streams appear in order on a shared terminal.
    if (gLogLost == 0) {
        gLogLost = err;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "Unable to write logfile: %s\n", std::strerror(err));
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < kSystemTimerSlots;
}

void ShowTime(time_t t) {
    char text[32];
    if (::ctime_r(&t, text) == nullptr) {
        KXprintf("Time is not available\n");
        return;
    }
    // ctime_r gives text such as "Thu Jan  1 00:00:00 1970" and a line feed; 19 characters keep it
    // up to the seconds and drop the year and line feed.
    KXprintf("%.19s\n", text);
}

} // namespace

int kbhit() {
    return StdinState() == 1 ? 1 : 0;
}

int IsDecNumeric(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    // Empty text passes, because no character fails. A sign, a blank or a decimal point is
    // refused.
    for (const char* p = text; *p != '\0'; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            continue;
        }
        if (gScript == 1 && IsLineEnd(*p)) {
            continue;
        }
        return 0;
    }
    return 1;
}

int IsHexNumeric(char* text) {
    if (text == nullptr) {
        return 0;
    }
    // The text is changed even when the check then fails, so the caller must pass a writable
    // buffer.
    ToUpper(text);
    for (const char* p = text; *p != '\0'; ++p) {
        if (gScript == 1 && IsLineEnd(*p)) {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(*p))) {
            return 0;
        }
    }
    return 1;
}

int isValidFFVString(const char* text) {
    if (text == nullptr || std::strlen(text) != 8) {
        return 0;
    }
    return DecimalFields(text, 3);
}

int isValid4Tupple(const char* text, size_t size) {
    if (text == nullptr || size == 0 || text[0] == '\0') {
        return 0;
    }
    try {
        // The caller's buffer is `size` bytes; its last byte is taken as the end.
        std::string copy(text, ::strnlen(text, size - 1));
        return DecimalFields(copy, 4);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int ValidateWwn(const void* wwn) {
    if (wwn == nullptr) {
        return kInvalidWwn;
    }
    uint8_t name[8];
    std::memcpy(name, wwn, sizeof name);
    // The swap works on a local copy, so the caller's name keeps its word order. A stored first
    // word of 00 00 00 10 becomes 10 00 00 00.
    SwapBytes1(name, sizeof name); // mailbox words to name order: byte 0 is the first name byte
    // The top four bits of the first byte select the name format. Formats 2, 3 and 5 pass as they
    // are; format 1 also needs the next 12 bits to be zero, so 10 00 passes and 10 01 does not.
    switch (name[0] >> 4) {
    case 2:
    case 3:
    case 5:
        return 0;
    case 1:
        return ((name[0] & 0x0F) == 0 && name[1] == 0) ? 0 : kInvalidWwn;
    default:
        return kInvalidWwn;
    }
}

void ToUpper(char* text) {
    if (text == nullptr) {
        return;
    }
    for (char* p = text; *p != '\0'; ++p) {
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
}

void SwapBytes1(void* buffer, uint32_t length) {
    if (buffer == nullptr) {
        return;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    // A length that is no multiple of 4 must not reach past the buffer: only whole words turn.
    for (uint32_t i = 0; i + 4 <= length; i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
}

void dispDlStr(const char* stage) {
    KXprintf("%s...\n", stage != nullptr ? stage : "");
}

void dispDlInt(int percent) {
    if (percent == 100) {
        KXprintf("%d%% complete\n", percent);
    } else {
        KXprintf("%d%% complete ", percent);
    }
}

int KXprintf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) {
        return 0;
    }
    // vsnprintf returns the length the full text would have had, so the length is taken from the
    // buffer. A 300-character result prints, and returns, 255.
    size_t len = std::strlen(text); // cut to the buffer when the result was longer
    std::fwrite(text, 1, len, stdout);
    return static_cast<int>(len);
}

void PrintTwo() {
    // Room for the line feed is made by cutting the message, never by writing past the buffer.
    size_t len = ::strnlen(szTempBuffer, sizeof szTempBuffer);
    // The limit is 254 characters, which puts the line feed at index 254 and the terminator at
    // 255. The result still fits KXprintf's buffer uncut.
    if (len > sizeof szTempBuffer - 2) {
        len = sizeof szTempBuffer - 2;
    }
    szTempBuffer[len] = '\n';
    szTempBuffer[len + 1] = '\0';
    if (gScreen) {
        KXprintf("%s", szTempBuffer);
    }
    PrintToLogFile();
}

void PrintToLogFile() {
    if (gLogFile == nullptr) {
        return;
    }
    size_t len = ::strnlen(szTempBuffer, sizeof szTempBuffer);
    nWrite = static_cast<int32_t>(len);
    WriteToLogFile(szTempBuffer, len);
}

void WriteToLogFile(const char* text, size_t length) {
    if (gLogFile == nullptr) {
        return;
    }
    if (std::fwrite(text, 1, length, gLogFile) == length && FlushOutputStream(gLogFile)) {
        return;
    }
    // errno is saved before fclose can change it, and EIO stands in when no error was set, so that
    // gLogLost never records 0 for a loss.
    const int err = errno != 0 ? errno : EIO;
    std::fclose(gLogFile);
    gLogFile = nullptr;
    ScriptLogLost(err);
    // With the console on, PrintTwo and PrintThree have already shown the text, so it is printed
    // here only when the console was off. Both must therefore write to the console before the log;
    // the other order would show it twice.
    if (!gScreen) {
        gScreen = 1;
        std::fwrite(text, 1, length, stdout);
        std::fflush(stdout);
    }
}

bool CloseLogFile() {
    std::FILE* log = gLogFile;
    // The global is cleared before the close, so nothing can write to the stream afterwards,
    // whatever the close returns.
    gLogFile = nullptr;
    if (CloseOutputStream(log)) {
        return true;
    }
    ScriptLogLost(errno != 0 ? errno : EIO);
    return false;
}

int PrintThree(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    if (gScreen) {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    WriteToLogFile(text.data(), text.size());
    std::fflush(stdout);
    return static_cast<int>(text.size());
}

void pause_and_wait() {
    KXprintf("\nHit RETURN or ENTER key to continue\n");
    std::fflush(stdout);
    int state;
    while ((state = StdinState()) == 0) {
        // Looks again every 10 ms. An unusable standard input gives -1, which ends the loop
        // without a read, so the pause cannot hang there.
        vny_usleep(10000);
    }
    if (state == 1) {
        char line[100];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            // Clears the end-of-file mark so that it does not stick to the stream and fail later
            // reads by itself.
            std::clearerr(stdin);
        }
    }
}

void DumpBytes(const uint8_t* data, uint32_t length) {
    rm_printf("\nByte Dump");
    for (uint32_t i = 0; data != nullptr && i < length; ++i) {
        // Starts a row every 16 bytes with its offset in hex: 18 bytes give rows 0000: and 0010:.
        if (i % 16 == 0) {
            rm_printf("\n%04x:", i);
        }
        rm_printf(" %02x", data[i]);
    }
    rm_printf("\n");
}

void DumpWords(const uint32_t* words, uint32_t count) {
    rm_printf("\nWord Dump");
    for (uint32_t i = 0; words != nullptr && i < count; ++i) {
        if (i % 4 == 0) {
            // The offset is in bytes although the loop counts words, so the second row of four is
            // labelled 0010:.
            rm_printf("\n%04x:", i * 4);
        }
        rm_printf(" %08lx", static_cast<unsigned long>(words[i]));
    }
    rm_printf("\n");
}

void StartTimer(int slot) {
    if (ValidSlot(slot)) {
        gSystemTimer[slot].start = std::time(nullptr);
    }
}

void StopTimer(int slot) {
    if (ValidSlot(slot)) {
        gSystemTimer[slot].stop = std::time(nullptr);
    }
}

void ShowStartTime(int slot) {
    if (ValidSlot(slot)) {
        ShowTime(gSystemTimer[slot].start);
    }
}

void ShowStopTime(int slot) {
    if (ValidSlot(slot)) {
        ShowTime(gSystemTimer[slot].stop);
    }
}

long GetTimerResults(int slot) {
    if (!ValidSlot(slot)) {
        return 0;
    }
    // Whole seconds. The difference means something only after StartTimer and then StopTimer on
    // the same slot; a slot restarted since its last stop can give a negative value.
    return static_cast<long>(gSystemTimer[slot].stop - gSystemTimer[slot].start);
}

uint32_t GetAdapterNumber(uint8_t index) {
    // Widened before the addition, so index 255 gives 256 and not 0.
    return static_cast<uint32_t>(index) + 1;
}

uint8_t GetAdapterIndex(uint8_t number) {
    // Number 0 wraps to 255 here, and to 0xFFFFFFFF in GetAdapterIndexV2.
    return static_cast<uint8_t>(number - 1);
}

uint32_t GetAdapterIndexV2(uint32_t number) {
    return number - 1;
}

void vny_usleep(uint32_t microseconds) {
    struct timeval tv;
    // Split because tv_usec must stay below one million: 2500000 becomes 2 s and 500000 us.
    tv.tv_sec = static_cast<time_t>(microseconds / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
    ::select(0, nullptr, nullptr, nullptr, &tv);
}
