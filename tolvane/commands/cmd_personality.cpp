// PERSONALITYINFO, CHANGEPERSONALITY, LISTFFV, WRITEFFV and LISTCNA: a converged controller's
// personality through the KAL layer, and the FFV name of Torvik FC ports and Pellan functions.
#include "Personality.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "Board.h"
#include "CommandHandlers.h"
#include "CommonCode.h"
#include "Ffv.h"
#include "FlashFileSys.h"
#include "KalPersonality.h"
#include "Reset.h"
#include "TolvaneErrorCodes.h"
#include "TolvaneStrandcore.h"
#include "wintolvane.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

using namespace tolvane_code;

namespace {

// Carries out the personality and FFV commands: each command handler passes the adapter index to a
// worker that returns a result code. The personality workers first fill a fresh record through
// ReadPersonality and then print it or match the operator's choice against it. The FFV workers
// choose between a mailbox call and a KOVA call by the kind of board. WIN_Error, the message
// buffer and the two global text buffers filled by the handlers are shared state, so one command
// must finish before the next begins.
constexpr uint32_t kFfvVersionBytes = 32;

// One message line, the text taken as it stands (never as a format).
void Line(const std::string& text)
{
    // PrintTwo takes no argument, so the text has to be in szTempBuffer before the call. Text
    // longer than the buffer is cut to fit.
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "%s", text.c_str());
    PrintTwo();
}

std::string Name(const char (&name)[KAL_PERSONALITY_NAME_SIZE])
{
    // A name may fill its whole array without a terminator, so the length search stops at the
    // array's size.
    return std::string(name, strnlen(name, sizeof name));
}

// Gives null for an index outside gAdapters, so callers test the result before they read the tag
// or the properties.
const StrandcoreEntry* ControllerOf(uint32_t index)
{
    return index < gAdapters.size() ? StrandcoreAt(gAdapters[index].controllerIndex) : nullptr;
}

// The personality record of the entry's controller, read fresh for every command: WIN_Error and the
// result 0, or 72 or 76 after its message.
uint32_t ReadPersonality(uint32_t index, KalPersonalityInfo& info)
{
    WIN_Error = kOk;
    // The order of the tests matters: without KOVA the KAL layer is not called at all, and the
    // null test on the controller stands before the call that reads its tag.
    if (gKOVA == 0) {
        Line("KOVA not available");
        WIN_Error = kNoKova;
    } else if (const StrandcoreEntry* controller = ControllerOf(index);
               controller == nullptr || KAL_GetAdapterPersonalityInfo(controller->tag, &info) != 0) {
        Line("Get Personality Info fails");
        WIN_Error = kPersonalityUnreadable;
    }
    return WIN_Error;
}

void ListAvailable(const KalPersonalityInfo& info)
{
    Line("Available Personalities:  ");
    // The count comes from the record, so the loop stops at the array limit as well; a zero or
    // negative count lists nothing.
    for (int32_t i = 0; i < info.count && i < KAL_MAX_PERSONALITIES; ++i) {
        Line(Name(info.available[i]));
    }
}

bool IsPellan(const AdapterListEntry& e)
{
    // The entry carries two device ids, and a match on either one is enough.
    return isPellanBoard(e.pciDeviceId) != 0 || isPellanBoard(static_cast<int>(e.cnaDeviceId)) != 0;
}

// The FFV name is read and written by mailbox on Torvik FC ports and Pellan FCoE boards.
bool ByMailbox(uint32_t index)
{
    return isTorvikFC(index) != 0 || (index < gAdapters.size() && isPellanFCoEBoard(gAdapters[index].pciDeviceId) != 0);
}

// Running and flash firmware versions of the entry: 0, 1 when they cannot be had, 71 for an entry
// of no supported kind (after its message).
uint32_t FirmwareVersions(uint32_t index, char (&active)[kFfvVersionBytes], char (&flash)[kFfvVersionBytes])
{
    if (ByMailbox(index)) {
        // The index is checked at full width before it is narrowed to eight bits for the call; an
        // index out of range gives 1, the same as versions that cannot be had.
        return index < gAdapterCount ? static_cast<uint32_t>(CLU_SLI_CFG_GetFwVersion(static_cast<uint8_t>(index),
                                                                                        active, flash))
                                     : 1u;
    }
    if (index < gAdapters.size() && IsPellan(gAdapters[index])) {
        const StrandcoreEntry* controller = ControllerOf(index);
        if (controller == nullptr) {
            return 1;
        }
        // The precision stops the read of the property after 32 bytes even if it has no
        // terminator, while the size argument keeps 31 characters and a terminator in the output.
        std::snprintf(active, sizeof active, "%.*s", static_cast<int>(sizeof active),
                      controller->properties.ActiveFirmwareVersion);
        std::snprintf(flash, sizeof flash, "%.*s", static_cast<int>(sizeof flash),
                      controller->properties.FirmwareVersionOnFlash);
        // "Not Available" is a version discovery could not read: the two cannot then be compared,
        // and the name is not written on a guess.
        const auto known = [](const char* v) { return v[0] != '\0' && std::strcmp(v, "Not Available") != 0; };
        // One unknown version is enough to give 1, and an empty text counts as unknown.
        return known(active) && known(flash) ? 0u : 1u;
    }
    PrintThree("Unsupported Adapter Number: %u", index + 1);
    return kNotSupported;
}

}  // namespace

uint32_t displayPersonality(uint32_t index)
{
    KalPersonalityInfo info{};
    if (const uint32_t rc = ReadPersonality(index, info); rc != kOk) {
        return rc;
    }
    Line("Current Personality:  " + Name(info.current));
    Line("Configured Personality:  " + Name(info.configured));
    ListAvailable(info);
    return kOk;
}

uint32_t changePersonalityNow(uint32_t index)
{
    KalPersonalityInfo info{};
    if (const uint32_t rc = ReadPersonality(index, info); rc != kOk) {
        return rc;
    }
    // The choice arrives through this global, which CmdChangePersonality fills just before the
    // call.
    const std::string selected(gSelectedPersonality, strnlen(gSelectedPersonality, sizeof gSelectedPersonality));
    // The configured personality is not looked at: selecting the current one undoes nothing pending.
    if (selected == Name(info.current)) {
        Line("Selected Personality is the same as Current Personality");
        return kOk;
    }
    // The comparison is exact, including case. The first match settles the command: each path
    // after the continue returns, so at most one change is requested.
    for (int32_t i = 0; i < info.count && i < KAL_MAX_PERSONALITIES; ++i) {
        if (selected != Name(info.available[i])) {
            continue;
        }
        // The record does not keep the controller, so it is looked up again; a null result becomes
        // an error code and takes the same path as a refusal by KAL.
        const StrandcoreEntry* controller = ControllerOf(index);
        const int rc = controller != nullptr ? KAL_ChangeAdapterPersonality(controller->tag, selected.c_str())
                                             : KAL_STATUS_BAD_ARGUMENT;
        if (rc != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "Fail to change personality, error %x", static_cast<unsigned>(rc));
            Line(text);
            WIN_Error = kPersonalityRefused;
            return kPersonalityRefused;
        }
        Line("Please REBOOT the system now to activate the Personality change");
        return kOk;
    }
    // Reached when no listed name matched, which includes an empty list.
    Line("Selected Personality is invalid or not allowed to change");
    ListAvailable(info);
    WIN_Error = kPersonalityRefused;
    return kPersonalityRefused;
}

uint32_t readFFV(uint32_t index, char* buffer, size_t size)
{
    // The size must match exactly; a larger buffer is refused too.
    if (buffer == nullptr || size != kFfvBufferBytes) {
        PrintThree("Insufficient buffer space\n");
        WIN_Error = kFfvReadFailed;
        return WIN_Error;
    }
    std::array<uint8_t, kFfvNameBytes> name{};
    uint32_t rc = 0;
    if (ByMailbox(index)) {
        rc = VendorManageFFV_Read(index, name);
    } else if (index < gAdapters.size() && isPellanBoard(static_cast<int>(gAdapters[index].cnaDeviceId))) {
        rc = VendorManageFFV_ReadViaKOVA(index, name);
    } else {
        PrintThree("Unsupported Adapter Number: %u", index + 1);
        WIN_Error = kNotSupported;
        return WIN_Error;
    }
    if (rc != 0) {
        PrintThree("Reading FFV failed\n");
        WIN_Error = kFfvReadFailed;
        return WIN_Error;
    }
    // The copy brings no terminator of its own, so the zeros laid down first end the string. This
    // needs kFfvBufferBytes to be larger than kFfvNameBytes.
    std::memset(buffer, 0, size);
    std::memcpy(buffer, name.data(), strnlen(reinterpret_cast<const char*>(name.data()), name.size()));
    // An empty name is a success and is later shown with LEN = 0; only a name with content is put
    // to the validity test.
    if (buffer[0] != '\0' && isValidFFVString(buffer) == 0) {
        PrintThree("Invalid data in FFV\n");
        WIN_Error = kFfvReadFailed;
        return WIN_Error;
    }
    WIN_Error = kOk;
    return kOk;
}

uint32_t displayFFV(uint32_t index)
{
    char name[kFfvBufferBytes];
    if (const uint32_t rc = readFFV(index, name, sizeof name); rc != kOk) {
        return rc;
    }
    PrintThree("\nFFV = %s\n", name);
    PrintThree("LEN = %zu\n", std::strlen(name));
    return kOk;
}

uint32_t writeFFV(uint32_t index, const char* name, int checkFirmware)
{
    WIN_Error = kOk;
    if (isHBATypeStrandcore(index) && gKOVA == 0) {
        PrintThree("KOVA is not available\n");
        return kFfvNoKova;
    }
    if (checkFirmware != 0) {
        char active[kFfvVersionBytes] = "";
        char flash[kFfvVersionBytes] = "";
        const uint32_t rc = FirmwareVersions(index, active, flash);
        // Kept apart from other failures because FirmwareVersions has already printed its message
        // for this one.
        if (rc == kNotSupported) {
            WIN_Error = rc;
            return rc;
        }
        if (rc != 0) {
            PrintThree("Unable to retrieve the ActiveFirmware and FwOnFlash - rmStatus = %u\n", rc);
            WIN_Error = kFfvWriteFailed;
            return WIN_Error;
        }
        PrintThree("ActiveFirmware = %s\n", active);
        PrintThree("FwOnFlash      = %s\n", flash);
        // Only versions known to differ stop the write; texts that are no four-part versions do not.
        if (isActiveFwEqualToFwOnFlash(active, flash) == 0) {
            PrintThree("ActiveFirmware != FwOnFlash\n");
            WIN_Error = kFfvWriteFailed;
            return WIN_Error;
        }
    }
    // The null test must come first, as the validity test is given the pointer.
    if (name == nullptr || isValidFFVString(name) == 0) {
        PrintThree("Invalid FFV\n");
        WIN_Error = kFfvWriteFailed;
        return WIN_Error;
    }
    char ffv[kFfvBufferBytes] = {};
    // Eight bytes are copied whatever the length of the text, so the caller's buffer must have at
    // least eight readable bytes. The zero fill of ffv ends the string.
    std::memcpy(ffv, name, 8);
    // The mailbox route needs both tests: the cast turns index 256 into 0, while the comparison
    // with gAdapterCount sees the full value. An index that fails either goes through KOVA.
    const uint32_t rc = AdapterExists(static_cast<uint8_t>(index)) != 0 && index < gAdapterCount
                            ? VendorManageFFV_Write(index, ffv)
                            : VendorManageFFV_WriteViaKOVA(index, ffv);
    if (rc != 0) {
        WIN_Error = kFfvWriteFailed;
        return WIN_Error;
    }
    PrintThree("\nFFV = %s\n", ffv);
    PrintThree("LEN = %zu\n", std::strlen(ffv));
    return kOk;
}

void displayCNAAdapters() {}

// ---- command words -----------------------------------------------------------------------------------

uint32_t CmdPersonalityInfo(CommandContext& ctx)
{
    return displayPersonality(ctx.index);
}

uint32_t CmdChangePersonality(CommandContext& ctx)
{
    std::snprintf(gSelectedPersonality, sizeof gSelectedPersonality, "%s", ctx.params.Text(Key::P).c_str());
    return changePersonalityNow(ctx.index);
}

uint32_t CmdListFfv(CommandContext& ctx)
{
    return displayFFV(ctx.index);
}

uint32_t CmdWriteFfv(CommandContext& ctx)
{
    // Here the global holds the FFV text itself, not the name of a file to open. The 1 passed on
    // the next line turns on the firmware comparison.
    std::snprintf(GselectedInputFileName, sizeof GselectedInputFileName, "%s", ctx.params.Text(Key::I).c_str());
    return writeFFV(ctx.index, GselectedInputFileName, 1);
}

uint32_t CmdListCna(CommandContext&)
{
    displayCNAAdapters();
    return kOk;
}
