// LISTBOOT and NETWORKBOOT: the boot code of one adapter listed by its kind (the flash load list
// against the wakeup parameters, the converged controller's versions, or a Torvik FC port's boot
// configuration), the enabling and disabling of boot code, and network boot of NIC functions.
#include "BootCommands.h"
#include "NicFunction.h"
#include "CommandHandlers.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "CommonCode.h"
#include "KalNetwork.h"
#include "LoadList.h"
#include "LogMessageCommon.h"
#include "Report.h"
#include "Reset.h"
#include "Revision.h"
#include "SLI_Config.h"
#include "TolvaneAdapterDiscovery.h"
#include "TolvaneErrorCodes.h"
#include "Wakeup.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

using namespace tolvane_code;

namespace {

// Lists an adapter's boot images and switches its boot code on or off. Where there is a flash load
// list, a walk of it fills the shared boot and gBootCount arrays for the board; display and
// enabling then pick images from them by number, so the list must be formed first. An image is
// enabled when its id stands in boot_bios of the wakeup parameters. Converged controllers and
// Torvik FC ports bypass those arrays and take their data from a controller record or controller
// commands. Network boot is set separately, on the NIC function found for the board.
constexpr uint32_t kBootConfigFailed = 79;
constexpr uint32_t kNetbootFailed = 141;
constexpr uint8_t kBootBiosType = 3;
constexpr uint32_t kLoadListEntryWords = 12;

// Ids are compared, and tested for being empty, by their first four bytes alone. The memcpy reads
// them without alignment or aliasing trouble.
uint32_t FirstWord(const PROG_ID& id)
{
    uint32_t w = 0;
    std::memcpy(&w, &id, sizeof w);
    return w;
}

bool HasList(uint32_t board)
{
    return board < boot.size() && board < gBootCount.size();
}

// Ids sit 8 bytes apart from the start of the board's buffer, so slot 2 begins at byte 16. Neither
// board nor k is checked here; callers do that first.
PROG_ID SlotId(uint32_t board, uint32_t k)
{
    PROG_ID id{};
    std::memcpy(&id, boot[board].data() + k * 8, sizeof id);
    return id;
}

// Names share the buffer with the ids, starting at kBootNameOffset. The pointer leads into shared
// storage, so its text is lost when the list is formed again.
const char* SlotName(uint32_t board, uint32_t k)
{
    return reinterpret_cast<const char*>(boot[board].data() + kBootNameOffset + k * kBootNameBytes);
}

std::string RevText(uint32_t board, const PROG_ID& id)
{
    char text[kBootNameBytes] = "";
    show_encoded_rev1(board, EncodedRevOf(id), text);
    return text;
}

// FormBootList's work; false when the walk ended on an entry it could not read, so that the images
// after it are unknown and a number into the list may name another image.
bool FormBootListWhole(uint32_t board);

}  // namespace

void FormBootList(uint32_t board)
{
    FormBootListWhole(board);
}

namespace {

// Clears the board's slots and counters, follows the linked load list in flash and keeps boot BIOS
// ids with their names while slots last, then adds the expansion ROM if the walk did not meet it.
// A board without a list gives true, as no read was cut short.
bool FormBootListWhole(uint32_t board)
{
    if (!HasList(board)) {
        return true;
    }
    auto& list = boot[board];
    auto& counts = gBootCount[board];
    list.fill(0);
    WAKEUP_PARMS parms{};
    const bool romPresent = ReadWakeupParms(board, &parms) == 0 && FirstWord(parms.exp_rom) != 0;
    // Counter 0 holds the images kept from the list, 1 tells whether the wakeup parameters name an
    // expansion ROM, and 2 whether that ROM is among the kept images.
    counts = {0, static_cast<uint8_t>(romPresent ? 1 : 0), 0, 0};
    std::array<uint8_t, 4> headWord{};
    const uint32_t headStatus = DumpMemory(board, headWord, kFlashListHead, 1);
    if (headStatus != 0) {
        // No list to walk; the expansion ROM the wakeup parameters name is still offered below.
        KXprintf("DumpMemory fails, status %08lx\n", static_cast<unsigned long>(headStatus));
    }
    // The walk ends back at the list head; a list that loops or never ends stops at the guard.
    LoadListGuard guard;
    bool whole = true;
    // After a failed head read the walk starts at its own end mark, so the loop is skipped and the
    // result stays true.
    uint32_t address = headStatus == 0 ? GetWord(headWord, 0) : kFlashListHead;
    while (address != kFlashListHead && guard.Visit(address)) {
        // Two parts of the 48 bytes are used: word 0, the address of the next entry, and the id at
        // byte 16.
        std::array<uint8_t, kLoadListEntryWords * 4> entry{};
        if (DumpMemory(board, entry, address, kLoadListEntryWords) != 0) {
            whole = false;
            break;
        }
        PROG_ID id{};
        std::memcpy(&id, entry.data() + 16, sizeof id);
        const uint32_t first = FirstWord(id);
        // A first word of 0 or all ones is not taken as an id, and other types are passed over.
        // With the slots full the walk goes on but stores nothing, which keeps the copies below
        // inside the buffer.
        if (first != 0 && first != 0xFFFFFFFF && id.Type == kBootBiosType && counts[0] < kBootSlots) {
            const uint32_t k = counts[0]++;
            std::memcpy(list.data() + k * 8, &id, sizeof id);
            const std::string name = RevText(board, id);
            std::snprintf(reinterpret_cast<char*>(list.data() + kBootNameOffset + k * kBootNameBytes),
                          kBootNameBytes, "%s", name.c_str());
            if (first == FirstWord(parms.exp_rom)) {
                counts[2] = 1;
            }
        }
        address = GetWord(entry, 0);
    }
    // An unlisted ROM takes the slot after the last listed image without raising counter 0: with
    // two listed images it lands in slot 2 and the count stays 2. Readers must add it from
    // counters 1 and 2. Its name is not stored; displayBoots makes it from the wakeup parameters.
    if (romPresent && counts[2] == 0 && counts[0] < kBootSlots) {
        std::memcpy(list.data() + counts[0] * 8, &parms.exp_rom, sizeof parms.exp_rom);
    }
    return whole;
}

}  // namespace

void displayBoots(uint32_t board)
{
    if (!HasList(board)) {
        return;
    }
    WAKEUP_PARMS parms{};
    if (ReadWakeupParms(board, &parms) != 0) {
        // Zeroed parameters match no listed image, because ids with a zero first word are kept out
        // of the list; the listed images then show as disabled.
        parms = WAKEUP_PARMS{};
    }
    const auto& counts = gBootCount[board];
    if (counts[0] == 0 && counts[1] == 0) {
        Report("No Boot BIOS program loaded in adapter %u", board + 1);
        return;
    }
    for (uint32_t k = 0; k < counts[0]; ++k) {
        const bool enabled = FirstWord(SlotId(board, k)) == FirstWord(parms.boot_bios);
        // Printed numbers start at 1, while enableAdapterBootCode takes an index from 0: BootBIOS
        // 2 is index 1.
        Report(enabled ? "BootBIOS %u (enabled):    %.79s" : "BootBIOS %u (disabled):   %.79s", k + 1,
               SlotName(board, k));
    }
    if (counts[1] != 0 && counts[2] == 0) {
        const bool occupied = FirstWord(parms.boot_bios) != 0;
        Report(occupied ? "BootBIOS %u (enabled):     %s" : "BootBIOS %u (disabled):    %s", counts[0] + 1u,
               RevText(board, parms.exp_rom).c_str());
    }
}

uint32_t displayBoots4(uint32_t board)
{
    static constexpr const char* kLabels[] = {"BIOSVersion", "BootCodeVersion", "FirmwareStatus",
                                              "FCoEUniversalVersion", "FCoEx86BIOSVersion", "FCoEEFIVersion",
                                              "FCoEFCODEVersion", "UEFIBIOSVersion", "UEFINICVersion",
                                              "UEFIFCODEVersion", "UEFIiSCSIVersion"};
    const StrandcoreEntry* controller =
        gKOVA != 0 && board < gAdapters.size() ? StrandcoreAt(gAdapters[board].controllerIndex) : nullptr;
    if (controller == nullptr) {
        for (const char* label : kLabels) {
            PrintThree("%-30s : %s\n", label, "N/A");
        }
        return kNoKova;
    }
    const KalQbProperties& p = controller->properties;
    // Values pair with kLabels by position, so a new property needs the same place in both arrays.
    // The static_assert catches a difference in length, not in order.
    const char* values[] = {p.BIOSVersion, p.BootCodeVersion, p.FirmwareStatus, p.FCoEUniversalVersion,
                            p.FCoEx86BIOSVersion, p.FCoEEFIVersion, p.FCoEFCODEVersion, p.UEFIBIOSVersion,
                            p.UEFINICVersion, p.UEFIFCODEVersion, p.UEFISCSIVersion};
    static_assert(std::size(values) == std::size(kLabels));
    for (size_t i = 0; i < std::size(kLabels); ++i) {
        PrintThree("%-30s : %.255s\n", kLabels[i], values[i]);
    }
    return kOk;
}

uint32_t displayBootsFFS(uint32_t board)
{
    uint8_t config = 0;
    if (const int rc = SC_PerformCommonGetBootConfig(board, &config); rc != 0) {
        Report("Unable to retrieve current Boot Code configuration on Adapter #%u - Status = %d", board + 1, rc);
        return kBootConfigFailed;
    }
    CntlAddlAttributes a{};
    if (const int rc = SC_PerformCommonGetCntlAddlAttributes(board, &a); rc != 0) {
        Report("%s", "fc_universal_bios_version   = N/A");
        Report("%s", "fc_x86_bios_version         = N/A");
        Report("%s", "fc_efi_bios_version         = N/A");
        Report("%s", "fc_fcode_version            = N/A");
        Report("RM Status                   = %X", static_cast<unsigned>(rc));
        return kBootConfigFailed;
    }
    // The precision in %.32s ends the print after 32 characters, even if no terminator was met.
    Report(config != 0 ? "Boot Code (enabled)         = %.32s" : "Boot Code (disabled)        = %.32s",
           a.fc_universal_bios_version);
    Report("fc_universal_bios_version   = %.32s", a.fc_universal_bios_version);
    Report("fc_x86_bios_version         = %.32s", a.fc_x86_bios_version);
    Report("fc_efi_bios_version         = %.32s", a.fc_efi_bios_version);
    Report("fc_fcode_version            = %.32s", a.fc_fcode_version);
    return kOk;
}

// Forms the list anew, takes the id at bootIndex, puts it into the wakeup parameters as boot_bios,
// writes them back and resets the adapter if asked. The status is returned and also left in
// WIN_Error.
uint32_t enableAdapterBootCode(uint32_t board, uint32_t bootIndex, int reset)
{
    // A list cut short by a failed read numbers its images wrongly from there on: no number is taken
    // from it. (A list whose head cannot be read has no walk and offers the expansion ROM alone.)
    if (!FormBootListWhole(board)) {
        DebugLog("[enableAdapterBootCode] - Flash load list read failed, no image enabled\n");
        PrintThree("Read Flash Load List Error\n");
        WIN_Error = kNoBootImage;
        return WIN_Error;
    }
    const auto counts = HasList(board) ? gBootCount[board] : std::array<uint8_t, 4>{};
    // Matches the numbering of displayBoots: two listed images and a ROM outside the list give 3,
    // so indexes 0 to 2 are accepted. A ROM already listed adds nothing.
    const uint32_t total = counts[0] + ((counts[1] != 0 && counts[2] == 0) ? 1u : 0u);
    DebugLog("\n[enableAdapterBootCode]\n");
    DebugLog("[enableAdapterBootCode] - Boot BIOS Count %d\n", counts[0]);
    DebugLog("[enableAdapterBootCode] - EromPresent %X\n", counts[1]);
    DebugLog("[enableAdapterBootCode] - EromIncluded %X\n", counts[2]);
    DebugLog("[enableAdapterBootCode] - Total Count %u\n", total);
    DebugLog("[enableAdapterBootCode] - Index %u\n", bootIndex);
    // An index past the images listed names no boot image: nothing to enable.
    if (bootIndex >= total || bootIndex >= kBootSlots) {
        DebugLog("[enableAdapterBootCode] - Index %u beyond the %u boot images, skipped\n", bootIndex, total);
        WIN_Error = kOk;
        return WIN_Error;
    }
    WAKEUP_PARMS parms{};
    const int readStatus = ReadWakeupParms(board, &parms);
    DebugLog("[enableAdapterBootCode] - ReadWakeupParms returnStat %08X\n", static_cast<unsigned>(readStatus));
    if (readStatus != 0) {
        PrintThree("Read Wakeup Parameters Error: %08X\n", static_cast<unsigned>(readStatus));
        WIN_Error = kReadWakeup;
        return WIN_Error;
    }
    parms.boot_bios = SlotId(board, bootIndex);
    if (IsIt2MjedecID(board)) {
        // For these adapters the expansion ROM id follows the boot image, and processLoadExpRom
        // gets the changed parameters before they are written.
        parms.exp_rom = parms.boot_bios;
        const int rc = processLoadExpRom(board, &parms, 0);
        DebugLog("[enableAdapterBootCode] - processLoadExpRom returnStat %08X\n", static_cast<unsigned>(rc));
    }
    const auto update = static_cast<uint16_t>(UpdateWakeupParms1(board, &parms));
    DebugLog("[enableAdapterBootCode] - UpdateWakeupParms1 returnStat %08X\n", static_cast<unsigned>(update));
    if (update != 0) {
        PrintThree("[enableAdapterBootCode] - Update Wakeup Parms error %08X", static_cast<unsigned>(update));
        WIN_Error = kUpdateWakeup;
        return WIN_Error;
    }
    WIN_Error = kOk;
    if (reset != 0) {
        // The parameters are already written here, so kResetFailed does not mean that the boot
        // image stayed the same.
        const uint32_t rc = ResetAdapter(board, 1);
        DebugLog("[enableAdapterBootCode] - ResetAdapter returnStat %u\n", rc);
        if (rc != 0) {
            WIN_Error = kResetFailed;
        }
    } else {
        DebugLog("[enableAdapterBootCode] - Skipping adapter reset\n");
    }
    return WIN_Error;
}

// Boot code counts as disabled when boot_bios is zero; in that case neither a write nor a reset is
// done.
uint32_t disableAdapterBootCode(uint32_t board)
{
    DebugLog("\n[disableAdapterBootCode]\n");
    WAKEUP_PARMS parms{};
    if (const int rc = ReadWakeupParms(board, &parms); rc != 0) {
        DebugLog("\n[disableAdapterBootCode] - Read Wakeup Parameters Error: %08X\n", static_cast<unsigned>(rc));
        PrintThree("Read Wakeup Parameters Error: %08X\n", static_cast<unsigned>(rc));
        WIN_Error = kReadWakeup;
        return WIN_Error;
    }
    if (FirstWord(parms.boot_bios) != 0) {
        const std::string text = RevText(board, parms.boot_bios);
        parms.boot_bios = PROG_ID{};
        UpdateWakeupParms1(board, &parms);
        ResetAdapter(board, 1);
        DebugLog("\n[disableAdapterBootCode] - Boot BIOS %s is now disabled\n", text.c_str());
    } else {
        DebugLog("\n[disableAdapterBootCode] - Boot BIOS is already disabled\n");
    }
    WIN_Error = kOk;
    return WIN_Error;
}

uint32_t updateFFSBootStatus(uint32_t board, int enable)
{
    uint8_t config = 0;
    if (const int rc = SC_PerformCommonGetBootConfig(board, &config); rc != 0) {
        Report("Unable to retrieve current Boot Code configuration on Adapter #%u - Status = %d", board + 1, rc);
        return kBootConfigFailed;
    }
    // Any nonzero configuration counts as enabled here, but disabling accepts only 1. A value of 2
    // gives "already enabled" on enable and "Could not determine" on disable, and nothing is
    // written in either case.
    if (enable != 0 && config != 0) {
        Report("%s", "Boot Code is already enabled");
        return kOk;
    }
    if (enable == 0 && config == 0) {
        Report("%s", "Boot Code is already disabled");
        return kOk;
    }
    if (enable == 0 && config != 1) {
        Report("%s", "Could not determine boot code status");
        return kBootConfigFailed;
    }
    if (const int rc = SC_PerformCommonSetBootConfig(board, enable != 0 ? 1 : 0); rc != 0) {
        Report("Unable to update Boot Code configuration on Adapter #%u - Status = %d", board + 1, rc);
        return kBootConfigFailed;
    }
    // The version for the message is queried after the change, so a failure here does not mean
    // that the setting was left as it was.
    CntlAddlAttributes a{};
    if (const int rc = SC_PerformCommonGetCntlAddlAttributes(board, &a); rc != 0) {
        Report("Unable to retrieve new Boot Code configuration on Adapter #%u - Status = %d", board + 1, rc);
        return kBootConfigFailed;
    }
    // The extra zero byte ends the text even when the version fills its whole field, as the %s
    // below needs.
    char version[sizeof a.fc_universal_bios_version + 1] = "";
    std::memcpy(version, a.fc_universal_bios_version, sizeof a.fc_universal_bios_version);
    ToUpper(version);
    Report(enable != 0 ? "Boot Code %s is now enabled" : "Boot Code %s is now disabled", version);
    return kOk;
}

// ---- network boot ------------------------------------------------------------------------------------

uint32_t UpdateNetworkBootStatus(uint32_t board, const char* bootType, uint32_t setting)
{
    std::vector<NicFunctionEntry>* functions = nullptr;
    uint32_t at = 0;
    if (const uint32_t rc = LocateNICPhysicalHBAPtr(board, functions, at); rc != kOk) {
        PrintThree("UpdateNetworkBootStatus failed. Unable to find MAC Address. Status %u\n", rc);
        return rc;
    }
    if (const int rc = KAL_SetNetbootParams((*functions)[at].tag, bootType, static_cast<int>(setting)); rc != 0) {
        PrintThree("UpdateNetworkBootStatus failed. Setting the networkboot parameter failed. Status %d\n", rc);
        return kNetbootFailed;
    }
    return kOk;
}

// ---- command words -----------------------------------------------------------------------------------

uint32_t CmdListBoot(CommandContext& ctx)
{
    const uint32_t board = ctx.index;
    // These two adapter kinds are sorted out first, as their versions do not come from the load
    // list. The remaining ones form the list before showing it.
    if (isHBATypeStrandcore(board)) {
        return displayBoots4(board);
    }
    if (isTorvikFC(board)) {
        return displayBootsFFS(board);
    }
    FormBootList(board);
    displayBoots(board);
    const bool any = HasList(board) && (gBootCount[board][0] != 0 || gBootCount[board][1] != 0);
    return any ? kOk : kNoBootImage;
}

uint32_t CmdNetworkBoot(CommandContext& ctx)
{
    const std::string& type = ctx.params.Text(Key::T);  // PXE in any case, checked with the parameters
    return UpdateNetworkBootStatus(ctx.index, type.c_str(), ctx.params.Number(Key::S));
}
