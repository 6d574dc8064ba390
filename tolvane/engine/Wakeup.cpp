// Wakeup parameters of Fibre Channel adapters (configuration region 4).
#include "Wakeup.h"

#include "AllowList.h"
#include "CommonCode.h"
#include "ConfigRegions.h"
#include "diaglib.h"

#include <array>
#include <cstring>

namespace {

constexpr size_t kUpdEntryLenShift = 16;  // entry_len shares the word at 8 with region_id
constexpr uint8_t kExpRomCommand = 0x9C;
constexpr size_t kExpProgress = 5;
constexpr size_t kExpStep = 6;
constexpr size_t kExpAddress = 8;
constexpr size_t kExpProgId = 16;

bool TwoMbFamily(uint32_t adapter)
{
    return IsIt2MFamilyCode(AdapterFamily(adapter)) != 0;
}

// Sends the record with UPDATE_CFG; 0 or the mailbox status (command and status in gErrorData).
uint32_t WriteRecord(uint32_t adapter, const WAKEUP_PARMS& parms, bool ownerAndVbit, size_t clear)
{
    MailboxBuf mb;
    BuildWakeupWrite(mb.span(), parms, ownerAndVbit, clear);
    const uint32_t rc = IssueMbox1(adapter, mb.span());
    if (rc != 0)
        SetErrorData(mb.span());
    return rc;
}

uint32_t ReadBigEndianWord(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

std::optional<size_t> WakeupSlotOffset(uint8_t type)
{
    switch (type) {
    case PROG_TYPE_FUNCTIONAL_FW:
        return offsetof(WAKEUP_PARMS, prog_id);
    case PROG_TYPE_BOOT_BIOS:
        return offsetof(WAKEUP_PARMS, boot_bios);
    case PROG_TYPE_SLI1_OVERLAY:
        return offsetof(WAKEUP_PARMS, sli1);
    case PROG_TYPE_SLI2_OVERLAY:
        return offsetof(WAKEUP_PARMS, sli2);
    case PROG_TYPE_SLI3_OVERLAY:
        return offsetof(WAKEUP_PARMS, sli3);
    case PROG_TYPE_SLI4_OVERLAY:
        return offsetof(WAKEUP_PARMS, sli4);
    default:
        return std::nullopt;
    }
}

PROG_ID* WakeupSlot(WAKEUP_PARMS& parms, uint8_t type)
{
    switch (type) {
    case PROG_TYPE_FUNCTIONAL_FW:
        return &parms.prog_id;
    case PROG_TYPE_BOOT_BIOS:
        return &parms.boot_bios;
    case PROG_TYPE_SLI1_OVERLAY:
        return &parms.sli1;
    case PROG_TYPE_SLI2_OVERLAY:
        return &parms.sli2;
    case PROG_TYPE_SLI3_OVERLAY:
        return &parms.sli3;
    case PROG_TYPE_SLI4_OVERLAY:
        return &parms.sli4;
    default:
        return nullptr;
    }
}

uint32_t PutWakeupSlot(WAKEUP_PARMS& parms, const PROG_ID& id, bool twoMbFamily)
{
    PROG_ID* slot = WakeupSlot(parms, id.Type);
    if (slot == nullptr)
        return WAKEUP_NO_SLOT;
    *slot = id;
    if (id.Type == PROG_TYPE_BOOT_BIOS && twoMbFamily)
        parms.exp_rom = id;
    return 0;
}

uint32_t PutTempWakeupSlot(WAKEUP_PARMS& parms, const PROG_ID& id, bool twoMbFamily)
{
    if (id.Type == PROG_TYPE_SLI4_OVERLAY)
        return WAKEUP_NO_SLOT;
    return PutWakeupSlot(parms, id, twoMbFamily);
}

void BuildWakeupWrite(MailboxBuffer mailbox, const WAKEUP_PARMS& parms, bool ownerAndVbit, size_t clear)
{
    std::memset(mailbox.data(), 0, std::min(clear, mailbox.size()));
    mailbox[mbx::kOwner] = ownerAndVbit ? mbx::kOwnerBit : 0;
    mailbox[mbx::kCommand] = MBX_UPDATE_CFG;
    mailbox[mbx::kUpdType] = static_cast<uint8_t>(2 | (ownerAndVbit ? mbx::kUpdVbit : 0));
    PutWord(mailbox, mbx::kUpdRegion, kWakeupRegion | kWakeupBytes << kUpdEntryLenShift);
    PutWord(mailbox, mbx::kUpdByteLen, kWakeupBytes);
    std::memcpy(mailbox.data() + mbx::kUpdCfgData, &parms, sizeof parms);
}

void BuildLoadExpRom(MailboxBuffer mailbox, uint8_t step, uint32_t address, const PROG_ID& id)
{
    std::memset(mailbox.data(), 0, mailbox.size());
    mailbox[mbx::kCommand] = kExpRomCommand;
    mailbox[kExpStep] = step;
    PutWord(mailbox, kExpAddress, address);
    std::memcpy(mailbox.data() + kExpProgId, &id, sizeof id);
}

int ReadWakeupParms(uint32_t adapter, WAKEUP_PARMS* parms)
{
    std::array<uint8_t, kWakeupBytes> bytes{};
    uint32_t read = 0;
    const uint32_t rc = DumpConfigurationData(adapter, bytes, kWakeupRegion, kWakeupBytes / 4, 0, &read);
    if (rc != 0)
        return static_cast<int>(rc);
    // Every slot is written back, compared or shown: a record that came back short is not one.
    if (read < kWakeupBytes)
        return static_cast<int>(kRegionShortRead);
    std::memcpy(parms, bytes.data(), sizeof *parms);
    return 0;
}

int UpdateWakeupParms(uint32_t adapter, const PROG_ID* id)
{
    WAKEUP_PARMS parms{};
    if (ReadWakeupParms(adapter, &parms) != 0) {
        KXprintf("Read fails  ");
        return static_cast<int>(WAKEUP_FAILURE);
    }
    const bool twoMb = TwoMbFamily(adapter);
    if (PutWakeupSlot(parms, *id, twoMb) != 0)
        return static_cast<int>(WAKEUP_NO_SLOT);
    // A boot BIOS the adapter did not activate must not be named as the one it starts.
    if (id->Type == PROG_TYPE_BOOT_BIOS && twoMb) {
        if (int rc = processLoadExpRom(adapter, &parms, 0); rc != 0)
            return rc;
    }
    return static_cast<int>(WriteRecord(adapter, parms, false, 128));
}

int UpdateTempWakeupParms(uint32_t adapter, const PROG_ID* id, WAKEUP_PARMS* parms)
{
    const bool twoMb = TwoMbFamily(adapter);
    if (PutTempWakeupSlot(*parms, *id, twoMb) != 0)
        return static_cast<int>(WAKEUP_NO_SLOT);
    if (id->Type == PROG_TYPE_BOOT_BIOS && twoMb)
        return processLoadExpRom(adapter, parms, 1);
    return 0;
}

int UpdateWakeupParms1(uint32_t adapter, const WAKEUP_PARMS* parms)
{
    MailboxBuf mb;
    BuildWakeupWrite(mb.span(), *parms, true, kMailboxBufferBytes);
    return static_cast<int>(IssueMbox1(adapter, mb.span()));
}

int UpdateAbsWakeupParms(uint32_t adapter, const WAKEUP_PARMS* parms)
{
    return WriteRecord(adapter, *parms, false, kMailboxBufferBytes) != 0 ? static_cast<int>(WAKEUP_FAILURE) : 0;
}

int DisableBootBios(uint32_t adapter)
{
    WAKEUP_PARMS parms{};
    const int rc = ReadWakeupParms(adapter, &parms);
    if (rc != 0)
        return rc;
    parms.boot_bios = PROG_ID{};
    return WriteRecord(adapter, parms, false, 128) != 0 ? static_cast<int>(WAKEUP_FAILURE) : 0;
}

int IsWakeupImage(uint32_t adapter, const PROG_ID* id)
{
    WAKEUP_PARMS parms{};
    const int rc = ReadWakeupParms(adapter, &parms);
    if (rc != 0)
        return rc;
    const PROG_ID* slot = WakeupSlot(parms, id->Type);
    if (slot == nullptr)
        return 0;
    uint32_t a = 0, b = 0;
    std::memcpy(&a, id, 4);
    std::memcpy(&b, slot, 4);
    return a == b ? 1 : 0;
}

int BuildWakeupParms(uint32_t /*adapter*/, std::FILE* file, uint8_t* aifHeader, WAKEUP_PARMS* parms)
{
    WAKEUP_PARMS work{};
    if (std::fread(aifHeader, 1, kAifHeaderBytes, file) != kAifHeaderBytes)
        return ERROR_READING_FILE;
    const uint32_t roSize = ReadBigEndianWord(aifHeader + 5 * 4);
    const uint32_t rwSize = ReadBigEndianWord(aifHeader + 6 * 4);
    const uint32_t imageBase = ReadBigEndianWord(aifHeader + 10 * 4);
    if (imageBase == 0 && uint64_t{roSize} + rwSize <= 0x20000)
        return 0;
    uint64_t offset = imageBase == 0x20000 ? 0x80 : 0x20080;
    bool filled = false;
    // A chain whose length word is 0 would never advance: the walk stops at a bound.
    for (uint32_t n = 0;; ++n) {
        if (n == kMaxPackedImages)
            return INVALID_IMAGE_ERROR;
        if (offset > 0x7FFFFFFF || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
            break;
        PRG_HEADER header{};
        if (ReadPRGImageHeader(file, &header) != 0 || header.length == PRG_CHAIN_END)
            break;
        if (header.length < PRG_HEADER_SIZE)
            return INVALID_IMAGE_ERROR;
        const uint8_t type = header.prog_id.Type;
        if (type == PROG_TYPE_FUNCTIONAL_FW || type == PROG_TYPE_BOOT_BIOS || type == PROG_TYPE_SLI1_OVERLAY ||
            type == PROG_TYPE_SLI2_OVERLAY) {
            *WakeupSlot(work, type) = header.prog_id;
            filled = true;
        }
        offset += header.length;
    }
    if (filled)
        *parms = work;
    return filled ? 1 : 0;
}

int processLoadExpRom(uint32_t adapter, const WAKEUP_PARMS* parms, int noUpdate)
{
    MailboxBuf mb;
    auto send = [&](uint8_t step, uint32_t address) -> uint32_t {
        BuildLoadExpRom(mb.span(), step, address, parms->exp_rom);
        const uint32_t rc = IssueMbox1(adapter, mb.span());
        if (rc != 0)
            SetErrorData(mb.span());
        return rc;
    };
    uint32_t rc = send(8, 0);
    if (rc != 0)
        return static_cast<int>(rc);
    uint8_t progress = mb.bytes[kExpProgress];
    if (progress == 11) {
        UpdateAbsWakeupParms(adapter, parms);
        return 0;
    }
    if (progress != 8)
        return static_cast<int>(EXP_ROM_BAD_PROGRESS);
    // The adapter moves on by itself; one that never does is given up after a bound.
    for (const auto& [step, until] : {std::pair<uint8_t, uint8_t>{9, 9}, {10, 11}}) {
        uint32_t rounds = 0;
        do {
            if (rounds++ == kExpRomMaxRounds)
                return static_cast<int>(EXP_ROM_BAD_PROGRESS);
            rc = send(step, GetWord(mb.bytes, kExpAddress));
            if (rc != 0)
                return static_cast<int>(rc);
            progress = mb.bytes[kExpProgress];
        } while (progress != until);
    }
    if (noUpdate == 0)
        UpdateAbsWakeupParms(adapter, parms);
    return 0;
}
