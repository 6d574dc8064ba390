// Boot BIOS maintenance during absolute downloads.
#include "BootBios.h"

#include "AbsoluteImage.h"
#include "AdapterList.h"
#include "CommonCode.h"
#include "LoadList.h"
#include "RelativeDownload.h"
#include "diaglib.h"

#include <array>
#include <cstring>

// Keeps the expansion-ROM and boot BIOS wakeup slots matched to images that are really in flash
// while DWC and BWC records are applied. GetBootBiosImages1 collects the flash images into the
// shared bootId table, FindBootImage looks up the current expansion-ROM slot there, and
// processLoadExpRom then activates the changed slots. The two Build functions choose which of
// these rules apply to a record. ValidateBootBIOS uses none of that state: it only walks the file
// and judges the embedded boot image.
PROG_ID bootId[kBootIdEntries]{};

namespace {

using download_feedback::Word0;

void SetWord0(PROG_ID& id, uint32_t w)
{
    std::memcpy(&id, &w, 4);
}

// Everything beyond the first word stays zero, unlike SetWord0 on an existing slot, which keeps
// the remaining bytes.
PROG_ID WithWord0(uint32_t w)
{
    PROG_ID id{};
    SetWord0(id, w);
    return id;
}

// The first flash boot image whose word 0 is the expansion ROM slot's, or null.
const PROG_ID* FindBootImage(const WAKEUP_PARMS& parms)
{
    for (const PROG_ID& id : bootId)
        if (Word0(id) == Word0(parms.exp_rom))
            return &id;
    return nullptr;
}

// Without a match the slots stay as they are, done stays 0 and the result is 0. With one, done is
// set before the activation runs, so a failed activation still reports changed slots.
int MaintainDwc(uint32_t adapter, WAKEUP_PARMS* parms, int* done, bool bothSlots)
{
    *done = 0;
    GetBootBiosImages1(adapter);
    const PROG_ID* found = FindBootImage(*parms);
    if (found == nullptr)
        return 0;
    const PROG_ID id = *found;
    parms->exp_rom = id;
    if (bothSlots)
        parms->boot_bios = id;
    *done = 1;
    return processLoadExpRom(adapter, parms, 0);
}

}  // namespace

void GetBootBiosImages1(uint32_t adapter)
{
    std::array<uint8_t, 4> head{};
    if (DumpMemory(adapter, head, kFlashListHead, 1) != 0)
        return;
    // The head word holds the address of the first entry. The walk ends when the table is full,
    // when the chain leads back to the head, or when the guard turns an address down. A failed
    // read just ends it, keeping what was collected so far.
    uint32_t address = GetWord(head, 0);
    uint32_t found = 0;
    LoadListGuard guard;
    while (found < kBootIdEntries && address != kFlashListHead && guard.Visit(address)) {
        std::array<uint8_t, kFlashEntryWords * 4> raw{};
        if (DumpMemory(adapter, raw, address, kFlashEntryWords) != 0)
            return;
        LOAD_LIST_ENTRY entry{};
        ParseLoadListEntry(raw, true, entry);
        const uint32_t w0 = Word0(entry.progId);
        // A first word of all zeros or all ones names no image. Skipped entries use up no table
        // place, because found advances only on a store.
        if (w0 != 0 && w0 != 0xFFFFFFFF && entry.progId.Type == PROG_TYPE_BOOT_BIOS)
            bootId[found++] = entry.progId;
        address = entry.next;
    }
}

int maintainBootBios_DWC1(uint32_t adapter, WAKEUP_PARMS* parms, int* done)
{
    return MaintainDwc(adapter, parms, done, false);
}

int maintainBootBios_DWC2(uint32_t adapter, WAKEUP_PARMS* parms, int* done)
{
    return MaintainDwc(adapter, parms, done, true);
}

int maintainBootBios_BWC(uint32_t adapter, WAKEUP_PARMS* parms, int* done, uint32_t newWord0)
{
    *done = 0;
    GetBootBiosImages1(adapter);
    if (const PROG_ID* found = FindBootImage(*parms)) {
        const PROG_ID id = *found;
        parms->exp_rom = id;
        // An empty boot BIOS slot stays empty; only one already in use follows the expansion ROM.
        if (Word0(parms->boot_bios) != 0)
            parms->boot_bios = id;
    } else {
        SetWord0(parms->exp_rom, newWord0);
        if (Word0(parms->boot_bios) != 0)
            SetWord0(parms->boot_bios, newWord0);
    }
    const int rc = processLoadExpRom(adapter, parms, 0);
    *done = 1;
    return rc;
}

int BuildWakeupParms2Mb_BWC(uint32_t adapter, int fileKind, std::FILE* /*file*/, long /*recordOffset*/,
                            const AIF_HEADER* header, WAKEUP_PARMS* parms)
{
    const uint32_t w = Word0(header->prog_id);
    // Kind 3 names the image in both slots without activating it here. Kinds other than 1 and 3
    // leave the slots alone and still return 1.
    if (fileKind == 3) {
        parms->boot_bios = WithWord0(w);
        parms->exp_rom = WithWord0(w);
        return 1;
    }
    if (fileKind != 1)
        return 1;
    int rc = 0;
    // Only a slot that names a different image needs the flash search. An empty or equal slot
    // takes the new word directly.
    if (Word0(parms->exp_rom) != 0 && Word0(parms->exp_rom) != w) {
        int done = 0;
        rc = maintainBootBios_BWC(adapter, parms, &done, w);
    } else {
        if (Word0(parms->boot_bios) != 0)
            parms->boot_bios = WithWord0(w);
        parms->exp_rom = WithWord0(w);
        rc = processLoadExpRom(adapter, parms, 0);
    }
    // An activation that failed leaves the adapter presenting an old ROM: that is the download's failure.
    return rc != 0 ? rc : 1;
}

int BuildWakeupParms2Mb_DWC(uint32_t adapter, int fileKind, int bwcFlag, std::FILE* file, long recordOffset,
                            const AIF_HEADER* header, WAKEUP_PARMS* parms, bool laterDwc)
{
    std::memset(bootId, 0, sizeof bootId);
    // The boot BIOS rules judge what the adapter holds. The first firmware record's slots are set over
    // the adapter's parameters, so that the slots it does not carry keep their values; a later one's
    // over what the download has named so far, so that an earlier record of the same file keeps its
    // images.
    WAKEUP_PARMS read{};
    if (ReadWakeupParms(adapter, &read) != 0)
        return static_cast<int>(WAKEUP_FAILURE);
    WAKEUP_PARMS work = laterDwc ? *parms : read;
    int flag = 0;
    const int rc = WalkRecordPrgs(file, recordOffset, *header, [&](const PRG_HEADER& h, long) {
        const uint8_t type = h.prog_id.Type;
        switch (type) {
        case PROG_TYPE_FUNCTIONAL_FW:
        case PROG_TYPE_SLI1_OVERLAY:
        case PROG_TYPE_SLI2_OVERLAY:
        case PROG_TYPE_SLI3_OVERLAY:
        case PROG_TYPE_SLI4_OVERLAY:
            *WakeupSlot(work, type) = h.prog_id;
            flag = 1;
            return 0;
        case PROG_TYPE_BOOT_BIOS: {
            if (bwcFlag != 1 && fileKind != 2)
                return 0;
            // The choice rests on the slots as read, not on work, which earlier images may have
            // changed. Two set slots with different words match neither rule, so nothing is
            // activated.
            const bool romSet = Word0(read.exp_rom) != 0, biosSet = Word0(read.boot_bios) != 0;
            int done = 0, act = 0;
            if (romSet && !biosSet)
                act = maintainBootBios_DWC1(adapter, &work, &done);
            else if (romSet && biosSet && Word0(read.exp_rom) == Word0(read.boot_bios))
                act = maintainBootBios_DWC2(adapter, &work, &done);
            if (done != 0)
                flag = 1;
            return act;
        }
        default:
            return 0;
        }
    });
    // Returning before the copy leaves the caller's slots untouched after a failure.
    if (rc != 0)
        return rc;
    *parms = work;
    return flag;
}

int ValidateBootBIOS(uint32_t adapter, long recordOffset, const AIF_HEADER* header, std::FILE* file)
{
    if (header == nullptr || file == nullptr || std::fseek(file, recordOffset, SEEK_SET) != 0)
        return ERROR_READING_FILE;
    const uint32_t family = AdapterFamily(adapter);
    // An index outside the adapter list still gets checked, by family alone, with device id 0 and
    // both flags false.
    const AllowListAdapter facts =
        adapter < gAdapters.size() ? AllowListAdapterOf(gAdapters[adapter], family) : AllowListAdapter{family};
    // A non-zero result ends the walk, so this marker stops it after the first boot image that
    // passes. It is turned back into 0 at the end, the same result as for a record with no boot
    // image.
    constexpr int kFirstBootChecked = 1;
    const int rc = WalkRecordPrgs(file, recordOffset, *header, [&](const PRG_HEADER& h, long) {
        if (h.prog_id.Type != PROG_TYPE_BOOT_BIOS)
            return 0;
        KXprintf("Boot BIOS imageID %x\n", h.prog_id.ID);
        const AllowDecision d = DecideBootBios(facts, h.prog_id.ID, true);
        if (d.message != nullptr)
            KXprintf("%s", d.message);
        return d.status != 0 ? d.status : kFirstBootChecked;
    });
    return rc == kFirstBootChecked ? 0 : rc;
}
