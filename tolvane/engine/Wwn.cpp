// World wide names of Fibre Channel adapters: every name change is one READ_NV, the named fields
// changed in its answer, and the answer sent back as WRITE_NV or WRITE_VPARMS.
#include "Wwn.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "CommonCode.h"
#include "ConfigRegions.h"
#include "IniSettings.h"
#include "LogMessageCommon.h"
#include "NamedFile.h"
#include "Reset.h"
#include "wintolvane.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint8_t kWriteVparms = 0x32;
constexpr uint32_t kInputPollMs = 10;
constexpr size_t kInputLine = 80;   // at most 79 characters of a line
constexpr size_t kWordDigits = 8;

// How one operation reads, changes and writes the NV parameters, and what it says on failure.
struct Steps {
    const char* op;              // prefix of the messages
    bool sli4;                   // IssueMbox4, and the names in name order in the mailbox
    bool presetRsvd1;            // READ_NV with the three rsvd1 words 0xFFFFFFFF
    bool restartFirst;           // restart without configured port before the change
    bool resetOnFailure;         // a failed restart, validation or write still resets the adapter
    uint8_t writeCommand;        // WRITE_NV or WRITE_VPARMS
    const char* invalidText;     // the validation failure's message
    const char* writeOp;         // prefix of the write failure's message
    const char* writeText;
    uint32_t writeFailure;
    bool reset;                  // a reset ends a successful write
};

// The change: names to put in (a missing one keeps the adapter's), or every volatile field cleared.
struct Names {
    std::optional<WwnWords> port;
    std::optional<WwnWords> node;
    bool clear = false;
};

uint32_t Done(uint32_t code)
{
    WIN_Error = code;
    return code;
}

void Say(const char* text)
{
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "%s", text);
    PrintTwo();
}

void Message(const char* op, const char* text)
{
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "%s: %s", op, text);
    PrintTwo();
}

void Debug(const char* op, const char* what, uint32_t status)
{
    if ((Options.logMode & kLogModeDebug) != 0)
        rm_fprintf(LogFp, "\n[%s] - %s%d\n", op, what, static_cast<int>(status));
}

WwnWords GetName(MailboxBuffer m, size_t at)
{
    return {GetWord(m, at), GetWord(m, at + 4)};
}

void PutName(MailboxBuffer m, size_t at, const WwnWords& name)
{
    PutWord(m, at, name[0]);
    PutWord(m, at + 4, name[1]);
}

// SLI-4 adapters carry the names in name order: the four name words reversed, both ways.
void ReverseNameWords(MailboxBuffer m)
{
    SwapBytes1(m.data() + nvparm::kPortName, 16);
}

uint32_t Send(uint32_t adapter, MailboxBuffer m, bool sli4)
{
    return sli4 ? IssueMbox4(adapter, m) : IssueMbox1(adapter, m);
}

// READ_NV with the names left in host words. 0 or the layer's status.
uint32_t ReadNames(uint32_t adapter, MailboxBuffer m, bool sli4, bool presetRsvd1)
{
    std::fill(m.begin(), m.end(), 0);
    m[mbx::kCommand] = MBX_READ_NV;
    if (presetRsvd1) {
        for (size_t i = 0; i < 3; ++i)
            PutWord(m, nvparm::kRsvd1 + 4 * i, 0xFFFFFFFF);
    }
    const uint32_t rc = Send(adapter, m, sli4);
    if (rc == 0 && sli4)
        ReverseNameWords(m);
    return rc;
}

uint32_t WriteNames(uint32_t adapter, const Steps& s, const Names& names)
{
    MailboxBuf mb;
    MailboxBuffer m = mb.span();
    if (const uint32_t rc = ReadNames(adapter, m, s.sli4, s.presetRsvd1); rc != 0) {
        Debug(s.op, "Read_NVPARMS error vskStatus ", rc);
        Message(s.op, "Read_NVPARMS error");
        return Done(kWwnReadNv);
    }
    auto failed = [&](const char* op, const char* text, uint32_t code) {
        Message(op, text);
        if (s.resetOnFailure)
            ResetAdapter(adapter, 0);
        return Done(code);
    };
    // A failed restart has already put the port back into service; after a good one, every failure
    // below must do so, whatever the operation asks on failure.
    bool restarted = false;
    if (s.restartFirst) {
        if (ResetAdapter_NoConfigPort(adapter, 0) != 0) {
            Message(s.op, "Restart HBA Error");
            return Done(kWwnRestart);
        }
        restarted = true;
    }
    auto failedStopped = [&](const char* op, const char* text, uint32_t code) {
        if (restarted && !s.resetOnFailure)
            ResetAdapter(adapter, 0);
        return failed(op, text, code);
    };
    if (names.clear) {
        PutName(m, nvparm::kPortName, {0, 0});
        PutName(m, nvparm::kNodeName, {0, 0});
        PutWord(m, nvparm::kAlpaDid, 0);
    } else {
        if (names.port)
            PutName(m, nvparm::kPortName, *names.port);
        if (names.node)
            PutName(m, nvparm::kNodeName, *names.node);
        const WwnWords port = GetName(m, nvparm::kPortName), node = GetName(m, nvparm::kNodeName);
        if (ValidateWwn(port.data()) != 0 || ValidateWwn(node.data()) != 0)
            return failedStopped(s.op, s.invalidText, kWwnInvalid);
    }
    // The whole answer goes back with only the names (and, when clearing, the addresses) changed.
    if (s.sli4)
        ReverseNameWords(m);
    else
        m[mbx::kOwner] |= mbx::kOwnerBit;
    m[mbx::kCommand] = s.writeCommand;
    PutHalf(m, mbx::kStatus, 0);
    if (Send(adapter, m, s.sli4) != 0)
        return failedStopped(s.writeOp, s.writeText, s.writeFailure);
    if (!s.reset) {
        Debug(s.op, "Skipping adapter reset", 0);
        return Done(0);
    }
    if (ResetAdapter(adapter, 0) != 0) {
        Message(s.op, "Reset adapter error");
        return Done(kWwnResetFailed);
    }
    return Done(0);
}

// gWWN and gWWNN as the change: a first word of 0 keeps the adapter's name.
Names GlobalNames()
{
    Names n;
    if (gWWN[0] != 0)
        n.port = WwnWords{gWWN[0], gWWN[1]};
    if (gWWNN[0] != 0)
        n.node = WwnWords{gWWNN[0], gWWNN[1]};
    return n;
}

Steps NonVolatile(const char* op, bool sli4, bool reset)
{
    return {op, sli4, false, false, false, MBX_WRITE_NV, "Invalid Non-Volatile WWN", op, "Write_NVPARMS error",
            kWwnWriteNv, reset};
}

// One line the operator typed, without its line end. False at the end of the input (line empty).
bool ReadEntry(std::array<char, kInputLine>& line)
{
    line[0] = '\0';
    while (kbhit() == 0) {
        if (::fcntl(STDIN_FILENO, F_GETFL) == -1)
            return false;
        cluMilliSecondSleep(kInputPollMs);
    }
    if (std::fgets(line.data(), static_cast<int>(line.size()), stdin) == nullptr) {
        line[0] = '\0';
        return false;
    }
    cluMilliSecondSleep(kInputPollMs);
    line[std::strcspn(line.data(), "\r\n")] = '\0';
    return true;
}

// A name word typed as 8 hexadecimal digits. 0, 27 or 57.
uint32_t ReadWord(uint32_t& word)
{
    std::array<char, kInputLine> line{};
    ReadEntry(line);
    if (line[0] != '\0')
        word = static_cast<uint32_t>(std::strtoul(line.data(), nullptr, 16));
    if (std::strlen(line.data()) != kWordDigits) {
        Say("Incorrect Input length for WWN");
        return kWwnInputLength;
    }
    if (IsHexNumeric(line.data()) == 0) {
        Say("Non-Numeric Input");
        return kWwnNonNumeric;
    }
    return 0;
}

// The saved file's name: exactly 8 bytes holding a valid name. 0 or the failure (already reported).
uint32_t ReadSavedFile(const char* op, const char* path, WwnWords& name)
{
    FILE* f = path != nullptr ? OpenUserInputStream(path, "rb") : nullptr;  // read once: a pipe may hold it
    if (f == nullptr) {
        Message(op, "Open File error");
        return kWwnOpenFile;
    }
    std::array<uint8_t, nvparm::kSavedFileBytes> bytes{};
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    const bool atEnd = std::feof(f) != 0;
    const bool longer = n == bytes.size() && std::fgetc(f) != EOF;
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (n < bytes.size() && atEnd) {
        Message(op, "File Too Short error");
        return kWwnFileShort;
    }
    if (n < bytes.size() || failed) {
        Message(op, "Read File error");
        return kWwnFileRead;
    }
    // A file with more than one name in it is no saved name either: nothing is written from it.
    if (longer) {
        Message(op, "File Too Long error");
        return kWwnFileRead;
    }
    const std::optional<WwnWords> saved = SavedFileName(bytes);
    if (!saved) {
        Message(op, "Invalid Non-Volatile WWN");
        return kWwnInvalid;
    }
    name = *saved;
    return 0;
}

uint32_t RestoreFromFile(uint32_t adapter, const char* path, const char* op, bool sli4)
{
    WwnWords port{};
    if (const uint32_t rc = ReadSavedFile(op, path, port); rc != 0)
        return Done(rc);
    Steps s = NonVolatile(op, sli4, true);
    s.presetRsvd1 = true;
    return WriteNames(adapter, s, Names{port, DerivedNodeName(port), false});
}

}  // namespace

WwnWords DerivedNodeName(const WwnWords& name)
{
    return {(name[0] & 0x0FFFFFFF) | 0x20000000, name[1]};
}

std::optional<WwnWords> SavedFileName(const std::array<uint8_t, nvparm::kSavedFileBytes>& bytes)
{
    const WwnWords name{GetWord(bytes, 0), GetWord(bytes, 4)};
    if (ValidateWwn(name.data()) != 0)
        return std::nullopt;
    return name;
}

uint32_t changeWWN(uint32_t adapter, uint32_t reset)
{
    if (isSLI4(adapter))
        return changeWWN4(adapter, reset);
    return WriteNames(adapter, NonVolatile("changeWWN", false, reset != 0), GlobalNames());
}

uint32_t changeWWN4(uint32_t adapter, uint32_t reset)
{
    return WriteNames(adapter, NonVolatile("changeWWN4", true, reset != 0), GlobalNames());
}

uint32_t changeVWWN(uint32_t adapter)
{
    if (isSLI4(adapter))
        return changeVWWN4(adapter);
    const Steps s{"changeVWWN", false, true, true, true, kWriteVparms, "Invalid Volatile WWN", "changeVWWN",
                  "Write Volatile Parms error", kWwnWriteVolatile, true};
    return WriteNames(adapter, s, GlobalNames());
}

uint32_t changeVWWN4(uint32_t adapter)
{
    const Steps s{"changeVWWN4", true, false, false, false, kWriteVparms, "Invalid Volatile WWN", "changeVWWN",
                  "Write Volatile Parms error", kWwnWriteVolatile, false};
    return WriteNames(adapter, s, GlobalNames());
}

uint32_t clearVolatileWWN(uint32_t adapter, uint32_t reset)
{
    if (isSLI4(adapter))
        return clearVolatileWWN4(adapter, reset);
    const Steps s{"clearVolatileWWN", false, true, true, false, kWriteVparms, nullptr, "clearVolatileWWN",
                  "Write Volatile Parms error", kWwnWriteVolatile, reset != 0};
    return WriteNames(adapter, s, Names{std::nullopt, std::nullopt, true});
}

uint32_t clearVolatileWWN4(uint32_t adapter, uint32_t reset)
{
    const Steps s{"clearVolatileWWN4", true, false, false, false, kWriteVparms, nullptr, "clearVolatileWWN4",
                  "Write Volatile Parms error", kWwnWriteVolatile, reset != 0};
    return WriteNames(adapter, s, Names{std::nullopt, std::nullopt, true});
}

uint32_t writeOneWWN(uint32_t adapter, uint32_t reset)
{
    std::printf("Write WWN for adapter %d: \n", static_cast<int>(adapter + 1));
    MailboxBuf mb;
    if (ReadNames(adapter, mb.span(), isSLI4(adapter) != 0, true) != 0) {
        std::printf("writeOneWWN: Read_NVPARMS error\n");
        return Done(kWwnReadNv);
    }
    const WwnWords port = GetName(mb.span(), nvparm::kPortName), node = GetName(mb.span(), nvparm::kNodeName);
    gWWN[0] = port[0];
    gWWN[1] = port[1];
    gWWNN[0] = node[0];
    gWWNN[1] = node[1];
    static const char* const kPrompts[] = {
        "Enter or Scan value for WWPN word 0 now\n", "Enter or Scan value for WWPN word 1 now\n",
        "Enter or Scan value for WWNN word 0 now\n", "Enter or Scan value for WWNN word 1 now\n"};
    uint32_t* const words[] = {&gWWN[0], &gWWN[1], &gWWNN[0], &gWWNN[1]};
    for (size_t i = 0; i < 4; ++i) {
        std::fputs(kPrompts[i], stdout);
        std::fflush(stdout);
        if (const uint32_t rc = ReadWord(*words[i]); rc != 0)
            return Done(rc);
    }
    const uint32_t rc = changeWWN(adapter, reset);
    return Done(rc);
}

uint32_t writeIEEE()
{
    std::array<char, kInputLine> line{};
    std::fputs("Enter the selected adapter number now\n", stdout);
    std::fflush(stdout);
    ReadEntry(line);
    // The number must name a Fibre Channel port: the address goes nowhere else.
    if (line[0] == '\0' || IsDecNumeric(line.data()) == 0 || std::strlen(line.data()) > 9) {
        Say("Non-Numeric Input");
        return Done(kWwnNonNumeric);
    }
    const auto number = static_cast<uint32_t>(std::strtoul(line.data(), nullptr, 10));
    const uint32_t index = number != 0 ? number - 1 : 0;
    if (index >= gAdapterCount || index >= gAdapters.size()) {
        std::printf("Invalid Adapter Number: %u\n", number);
        return Done(kWwnInvalidAdapter);
    }
    std::printf("Write IEEE for adapter %d: \n", static_cast<int>(index + 1));
    std::array<uint32_t, 2> words{};
    std::fputs("Enter value for IEEE word 0 now\n", stdout);
    std::fflush(stdout);
    if (const uint32_t rc = ReadWord(words[0]); rc != 0)
        return Done(rc);
    while (ValidateWwn(words.data()) != 0) {
        std::fputs("Invalid WWN value. Try again\n", stdout);
        std::fflush(stdout);
        // Input that ends here would otherwise ask forever.
        if (!ReadEntry(line)) {
            Say("Non-Numeric Input");
            return Done(kWwnNonNumeric);
        }
        words[0] = static_cast<uint32_t>(std::strtoul(line.data(), nullptr, 16));
        std::printf("%s\n", line.data());
    }
    std::fputs("Enter value for IEEE word 1 now\n", stdout);
    std::fflush(stdout);
    if (const uint32_t rc = ReadWord(words[1]); rc != 0)
        return Done(rc);
    ResetAdapter_NoConfigPort(index, 0);
    cluMilliSecondSleep(20);
    if (WriteUla(index, words) != 0) {
        std::fputs("Write IEEE failed\n", stdout);
        ResetAdapter(index, 0);  // the restart took the port out of service
        return Done(kWwnIeeeWriteFailed);
    }
    std::printf("Finished writing IEEE for adapter %d\n", static_cast<int>(index + 1));
    std::fputs("\nGoing to RESET this adapter\n", stdout);
    cluMilliSecondSleep(40);
    // The restart took the port out of service; only the reset puts it back.
    if (ResetAdapter(index, 0) != 0) {
        Message("writeIEEE", "Reset adapter error");
        return Done(kWwnResetFailed);
    }
    return Done(0);
}

void ReadAndSaveWWN(uint32_t adapter, const char* path)
{
    // The new file is written beside the name and put in its place only once the address was read and
    // written whole: an earlier saved file, which RESTOREWWN needs, survives any failure. Never through
    // a link planted at the name.
    NamedOutputFile file;
    if (path == nullptr || !file.Open(path, 0644, O_NOFOLLOW)) {
        Message("ReadAndSaveWWN", "Open File error");
        WIN_Error = kWwnOpenFile;
        return;
    }
    std::array<uint8_t, nvparm::kSavedFileBytes> ieee{};
    if (ReadFlashIEEEAddress(adapter, ieee) != 0) {
        file.Discard();
        Message("ReadAndSaveWWN", "No Factory IEEE");
        WIN_Error = kWwnNoFactoryIeee;
        return;
    }
    if (isSLI4(adapter))
        SwapBytes1(ieee.data(), static_cast<uint32_t>(ieee.size()));
    if (!file.Write(ieee.data(), ieee.size()) || !file.Commit()) {
        Message("ReadAndSaveWWN", "Write File error");
        WIN_Error = kWwnOpenFile;
    }
}

uint32_t RestoreWWN(uint32_t adapter, const char* path)
{
    if (isSLI4(adapter))
        return RestoreWWN4(adapter, path);
    return RestoreFromFile(adapter, path, "RestoreWWN", false);
}

uint32_t RestoreWWN4(uint32_t adapter, const char* path)
{
    return RestoreFromFile(adapter, path, "RestoreWWN4", true);
}

uint32_t restoreOriginalWWN(uint32_t adapter, uint32_t reset)
{
    std::array<uint8_t, nvparm::kSavedFileBytes> ieee{};
    if (ReadFlashIEEEAddress(adapter, ieee) != 0) {
        Message("restoreOriginalWWN", "Unable to read Factory IEEE");
        return Done(kWwnNoFactoryIeee);
    }
    if (isSLI4(adapter))
        SwapBytes1(ieee.data(), static_cast<uint32_t>(ieee.size()));
    gWWN[0] = GetWord(ieee, 0);
    gWWN[1] = GetWord(ieee, 4);
    const WwnWords node = DerivedNodeName({gWWN[0], gWWN[1]});
    gWWNN[0] = node[0];
    gWWNN[1] = node[1];
    return changeWWN(adapter, reset);
}
