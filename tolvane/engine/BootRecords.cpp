// Boot-from-SAN records: decoding configuration regions 0, 8, 9 and 10 into the boot-parameter
// records and encoding the records back, byte for byte as the adapter's boot code reads them.
#include "BootRecords.h"

#include <algorithm>
#include <cstring>

namespace {

// Translates between raw configuration regions and the x86, EFI and OpenBoot boot records. Each
// decoder first resets its record to defaults and limits, then fills it from a region only if the
// signature matches, and for the x86 and EFI forms takes the default ALPA from region 0. Each
// encoder clears the region, writes the signature and collects flag bits in a local word that is
// stored last. The small byte-order helpers are shared by both directions, so changing one affects
// reading and writing alike. EnableAdapterBoot comes from the wakeup parameters and is not written
// to a region by these encoders.
bool AnyNonZero(const uint8_t* bytes, size_t n)
{
    return std::any_of(bytes, bytes + n, [](uint8_t b) { return b != 0; });
}

// The limits are only recorded here; the encoders in this file do not clamp values to them.
void SetRange(BootParamEntry& e, int32_t maxValue, int32_t defaultValue = 0, int32_t minValue = 0)
{
    e.value = 0;
    e.defaultValue = defaultValue;
    e.minValue = minValue;
    e.maxValue = maxValue;
}

// EnableAdapterBoot: the wakeup parameters name a boot BIOS (either word of bytes 12-19).
int32_t BootBiosNamed(const WakeupBytes& wakeup)
{
    return (Le32At(wakeup, 12) != 0 || Le32At(wakeup, 16) != 0) ? 1 : 0;
}

}  // namespace

bool HasSignature(std::span<const uint8_t> region, const char (&sig)[4])
{
    // The size test comes first so that a region shorter than four bytes is never compared, only
    // rejected.
    return region.size() >= 4 && std::memcmp(region.data(), sig, 4) == 0;
}

void PutSignature(std::span<uint8_t> region, const char (&sig)[4])
{
    // There is no length test here, so the region must hold at least four bytes.
    std::memcpy(region.data(), sig, 4);
}

uint32_t Le32At(std::span<const uint8_t> b, size_t at)
{
    // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int. The result does not depend on the host's byte order. The caller must make
    // sure that at + 3 is inside the span.
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void PutLe32At(std::span<uint8_t> b, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t Did24At(std::span<const uint8_t> b, size_t at)
{
    // Only three bytes are read because the fourth can belong to another field: in a region 9
    // entry the ID is at +8 and the LUN at +11.
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16;
}

void PutDid24At(std::span<uint8_t> b, size_t at, uint32_t did)
{
    // Bits above the low 24 are dropped and the byte after the ID is left alone, so a neighbouring
    // LUN or flag byte survives.
    for (size_t i = 0; i < 3; ++i) {
        b[at + i] = static_cast<uint8_t>(did >> (8 * i));
    }
}

void CLU_SwapLEWwpnParam(uint8_t* destination, const uint8_t* source)
{
    // Each four-byte half is reversed separately and the halves keep their order: 01 02 03 04 05
    // 06 07 08 becomes 04 03 02 01 08 07 06 05. Applying it twice restores the input, so decoders
    // and encoders use the same function. The temporary buffer allows source and destination to be
    // the same.
    uint8_t tmp[8];
    for (size_t half = 0; half < 2; ++half) {
        for (size_t i = 0; i < 4; ++i) {
            tmp[half * 4 + i] = source[half * 4 + 3 - i];
        }
    }
    std::memcpy(destination, tmp, sizeof tmp);
}

void CLU_SwapEfiLunParam(uint8_t* destination, const uint8_t* source)
{
    // Both bytes are read before the destination is cleared, so the conversion also works in
    // place. Only the first two bytes count: 01 02 becomes 02 01, followed by six zeros.
    const uint8_t b0 = source[0];
    const uint8_t b1 = source[1];
    std::memset(destination, 0, 8);
    destination[0] = b1;
    destination[1] = b0;
}

void ReverseRegionWords(std::span<uint8_t> region)
{
    // A tail shorter than four bytes is left as it is.
    for (size_t at = 0; at + 4 <= region.size(); at += 4) {
        std::reverse(region.begin() + static_cast<std::ptrdiff_t>(at),
                     region.begin() + static_cast<std::ptrdiff_t>(at + 4));
    }
}

Region0 DefaultRegion0(Region0Kind kind, uint32_t ieee0, uint32_t ieee1)
{
    // The same two names are stored in either byte order, at offsets 0 and 8. In both layouts the
    // low byte of ieee0 in the second name is then replaced by 0x20. With ieee0 = 0x12345610,
    // TorvikFC stores 10 56 34 12 and changes byte 8, while Other stores 12 34 56 10 and changes
    // byte 11. Converged stays all zero.
    Region0 r{};
    switch (kind) {
    case Region0Kind::TorvikFC:
        for (size_t name : {size_t{0}, size_t{8}}) {
            PutLe32At(r, name, ieee0);
            PutLe32At(r, name + 4, ieee1);
        }
        r[8] = 0x20;
        break;
    case Region0Kind::Other:
        for (size_t name : {size_t{0}, size_t{8}}) {
            for (size_t i = 0; i < 4; ++i) {
                r[name + i] = static_cast<uint8_t>(ieee0 >> (24 - 8 * i));
                r[name + 4 + i] = static_cast<uint8_t>(ieee1 >> (24 - 8 * i));
            }
        }
        r[11] = 0x20;
        break;
    case Region0Kind::Converged:
        break;
    }
    return r;
}

int32_t LinkSpeedFromCode(uint32_t code)
{
    // Speeds up to 8 are their own code; 16 and 32 have separate ones. An unknown code becomes 0.
    switch (code) {
    case 1:
    case 2:
    case 4:
    case 8:
        return static_cast<int32_t>(code);
    case 0x11:
        return 16;
    case 0x14:
        return 32;
    default:
        return 0;
    }
}

uint32_t LinkSpeedToCode(int32_t gbps)
{
    // A speed without a code gives 0, and that includes the -1 that a converged EFI record
    // carries.
    switch (gbps) {
    case 1:
    case 2:
    case 4:
    case 8:
        return static_cast<uint32_t>(gbps);
    case 16:
        return 0x11;
    case 32:
        return 0x14;
    default:
        return 0;
    }
}

// ---- records -----------------------------------------------------------------------------------------

void CLU_InitBootStructX86(BootStructX86* record)
{
    *record = BootStructX86{};
    // The maxima are matched to parameters by position, so this list must follow the order of the
    // X86_ indexes. A missing trailing number would silently become a maximum of 0.
    static constexpr int32_t kMax[X86_Count] = {1, 1, 8, 3, 0, 0, 1, 3, 0xEF, 1, 1, 3, 1, 1};
    for (size_t i = 0; i < X86_Count; ++i) {
        SetRange(record->param[i], kMax[i]);
    }
}

void CLU_InitBootStructEFI(BootStructEFI* record)
{
    *record = BootStructEFI{};
    static constexpr int32_t kMax[EFI_Count] = {1, 1, 8, 3, 0, 0, 2, 0xEF, 1, 4096, 3, 0xFF};
    for (size_t i = 0; i < EFI_Count; ++i) {
        SetRange(record->param[i], kMax[i]);
    }
    // Replaces the range the loop has just set, so it must come after it. The value itself is
    // still 0, below the minimum of 1, until a region is decoded.
    SetRange(record->param[EFI_MaxLunsPerTarget], 4096, 256, 1);
}

void CLU_InitBootStructOB(BootStructOB* record)
{
    *record = BootStructOB{};
    static constexpr int32_t kMax[OB_Count] = {1, 1, 8, 3, 0, 0, 0xEF, 3, 1};
    for (size_t i = 0; i < OB_Count; ++i) {
        SetRange(record->param[i], kMax[i]);
    }
}

// ---- x86 form ----------------------------------------------------------------------------------------

int CLU_BuildBootStructX86(const Region0& r0, const Region8X86& r8, const Region9& r9, const WakeupBytes& wakeup,
                           BootStructX86* record)
{
    CLU_InitBootStructX86(record);
    auto& p = record->param;
    p[X86_EnableAdapterBoot].value = BootBiosNamed(wakeup);
    // The default ALPA comes from region 0 even when region 8 has no signature. Region 8's own
    // ALPA byte, which the encoder fills, is not read back here.
    if (r0[16] != 0) {
        p[X86_DefaultAlpa].value = r0[16];
    }
    if (HasSignature(r8, gSigRegion8_X86)) {
        record->valid = 1;
        const uint32_t flags = Le32At(r8, x86::kFlags);
        const uint8_t bf = r8[x86::kBootFlags];
        p[X86_EnableBootFromSAN].value = bf & x86::kBootEnable;
        p[X86_LinkSpeed].value = LinkSpeedFromCode(Le32At(r8, x86::kLinkSpeed));
        // The two topology bits do not count upwards: 0x08 is 1, 0x0C is 2 and 0x04 is 3. The
        // encoder has the same table in reverse, and both must change together.
        switch (bf & x86::kTopologyMask) {
        case 0x08: p[X86_Topology].value = 1; break;
        case 0x0C: p[X86_Topology].value = 2; break;
        case 0x04: p[X86_Topology].value = 3; break;
        default: p[X86_Topology].value = 0; break;
        }
        p[X86_AutoBootSectorEnable].value = (flags & x86::kFlagAutoBootSector) != 0 ? 1 : 0;
        // The shift brings the bits down to a small number, so 0x60 gives 3.
        p[X86_AutoScan].value = (bf & x86::kAutoScanMask) >> 5;
        p[X86_EDD30Enable].value = (bf & x86::kEdd30) != 0 ? 1 : 0;
        p[X86_EnvVarEnable].value = (flags & x86::kFlagEnvVar) != 0 ? 1 : 0;
        // The retry byte counts only with its valid flag. Its codes 1, 2 and 4 stand for the
        // settings 1, 2 and 3.
        if ((flags & x86::kFlagPlogiValid) != 0) {
            switch (r8[x86::kPlogi]) {
            case 1: p[X86_PlogiRetryTimer].value = 1; break;
            case 2: p[X86_PlogiRetryTimer].value = 2; break;
            case 4: p[X86_PlogiRetryTimer].value = 3; break;
            default: p[X86_PlogiRetryTimer].value = 0; break;
            }
        }
        p[X86_SpinupDelayEnable].value = (bf & x86::kSpinup) != 0 ? 1 : 0;
        p[X86_StartUnitCommandEnable].value = (flags & x86::kFlagStartUnit) != 0 ? 1 : 0;
        // Device 0 is the primary one and lives in region 8; region 9 holds devices 1 to 7.
        BootDeviceX86& d = record->device[0];
        CLU_SwapLEWwpnParam(d.TargetWwpn, r8.data() + x86::kWwpn);
        d.D_ID = Did24At(r8, x86::kDid);
        d.Lun = r8[x86::kLun];
    }
    // This test is independent of region 8, so alternates can be loaded while valid is still 0.
    if (HasSignature(r9, gSigRegion9)) {
        for (size_t k = 0; k < 7; ++k) {
            const size_t at = Region9Entry(k);
            BootDeviceX86& d = record->device[k + 1];
            CLU_SwapLEWwpnParam(d.TargetWwpn, r9.data() + at);
            d.D_ID = Did24At(r9, at + 8);
            d.Lun = r9[at + 11];
        }
    }
    return 0;
}

int CLU_BuildConfigRegion8_X86(const BootStructX86& record, Region8X86& r8)
{
    // Clearing first means that a setting which is off needs no write of its own.
    r8.fill(0);
    PutSignature(r8, gSigRegion8_X86);
    const auto& p = record.param;
    uint32_t flags = x86::kFlagState;
    uint8_t bf = 0;
    if (p[X86_EnableBootFromSAN].value != 0) {
        bf |= x86::kBootEnable;
    }
    PutLe32At(r8, x86::kLinkSpeed, LinkSpeedToCode(p[X86_LinkSpeed].value));
    switch (p[X86_Topology].value) {
    case 1: bf |= 0x08; break;
    case 2: bf |= 0x0C; break;
    case 3: bf |= 0x04; break;
    default: break;
    }
    if (p[X86_AutoBootSectorEnable].value != 0) {
        flags |= x86::kFlagAutoBootSector;
    }
    switch (p[X86_AutoScan].value) {
    case 1: bf |= 0x20; break;
    case 2: bf |= 0x40; break;
    case 3: bf |= 0x60; break;
    default: break;
    }
    if (p[X86_DefaultAlpa].value != 0) {
        r8[x86::kHardAlpa] = static_cast<uint8_t>(p[X86_DefaultAlpa].value);
        flags |= x86::kFlagAlpaValid;
    }
    if (p[X86_EDD30Enable].value != 0) {
        bf |= x86::kEdd30;
    }
    if (p[X86_EnvVarEnable].value != 0) {
        flags |= x86::kFlagEnvVar;
    }
    // A setting above 3 stores code 0 but still raises the valid flag; the decoder reads that back
    // as 0.
    if (p[X86_PlogiRetryTimer].value != 0) {
        switch (p[X86_PlogiRetryTimer].value) {
        case 1: r8[x86::kPlogi] = 1; break;
        case 2: r8[x86::kPlogi] = 2; break;
        case 3: r8[x86::kPlogi] = 4; break;
        default: r8[x86::kPlogi] = 0; break;
        }
        flags |= x86::kFlagPlogiValid;
    }
    if (p[X86_SpinupDelayEnable].value != 0) {
        bf |= x86::kSpinup;
    }
    if (p[X86_StartUnitCommandEnable].value != 0) {
        flags |= x86::kFlagStartUnit;
    }
    const BootDeviceX86& d = record.device[0];
    CLU_SwapLEWwpnParam(r8.data() + x86::kWwpn, d.TargetWwpn);
    PutDid24At(r8, x86::kDid, d.D_ID);
    r8[x86::kLun] = static_cast<uint8_t>(d.Lun);
    // An ID and a port name each mark the device as present and add their own bit, so both bits
    // can be set. A LUN alone marks nothing.
    if (d.D_ID != 0) {
        flags |= x86::kFlagDevice | x86::kFlagDid;
    }
    if (AnyNonZero(d.TargetWwpn, 8)) {
        flags |= x86::kFlagDevice | x86::kFlagWwpn;
    }
    // One alternate with an ID or a name is enough to raise the flag; the alternates themselves
    // are written by CLU_BuildConfigRegion9.
    for (size_t k = 1; k < 8; ++k) {
        if (record.device[k].D_ID != 0 || AnyNonZero(record.device[k].TargetWwpn, 8)) {
            flags |= x86::kFlagDevice | x86::kFlagAlternates;
        }
    }
    r8[x86::kBootFlags] = bf;
    PutLe32At(r8, x86::kFlags, flags);
    return 0;
}

int CLU_BuildConfigRegion9(const BootStructX86& record, Region9& r9)
{
    r9.fill(0);
    PutSignature(r9, gSigRegion9);
    for (size_t k = 0; k < 7; ++k) {
        const size_t at = Region9Entry(k);
        // Entry k holds device k + 1, because device 0 belongs to region 8. Unused devices are
        // written as zeros, which keeps the later ones in their places.
        const BootDeviceX86& d = record.device[k + 1];
        CLU_SwapLEWwpnParam(r9.data() + at, d.TargetWwpn);
        PutDid24At(r9, at + 8, d.D_ID);
        r9[at + 11] = static_cast<uint8_t>(d.Lun);
    }
    return 0;
}

// ---- EFI form ----------------------------------------------------------------------------------------

int CLU_BuildBootStructEFI(bool converged, const Region0& r0, const Region10& r10, const WakeupBytes& wakeup,
                           BootStructEFI* record)
{
    CLU_InitBootStructEFI(record);
    auto& p = record->param;
    p[EFI_EnableAdapterBoot].value = BootBiosNamed(wakeup);
    if (r0[16] != 0) {
        p[EFI_DefaultAlpa].value = r0[16];
    }
    if (HasSignature(r10, gSigRegion10)) {
        record->valid = 1;
        const uint32_t flags = Le32At(r10, efi::kFlags);
        p[EFI_EnableBootFromSAN].value = flags & 1;
        p[EFI_LinkSpeed].value = LinkSpeedFromCode(r10[efi::kLinkSpeed]);
        // Codes 2 and 3 trade places between region and record, so a stored 2 becomes topology 3.
        // CLU_BuildConfigRegion10 swaps them back.
        switch (r10[efi::kTopology]) {
        case 1: p[EFI_Topology].value = 1; break;
        case 2: p[EFI_Topology].value = 3; break;
        case 3: p[EFI_Topology].value = 2; break;
        default: p[EFI_Topology].value = 0; break;
        }
        // All three bits under the mask are compared together: exactly 0x04 or 0x08 selects a scan
        // mode, while a mix such as 0x0C or 0x44 counts as 0.
        switch (flags & 0x4C) {
        case 0x04: p[EFI_BootTargetScan].value = 1; break;
        case 0x08: p[EFI_BootTargetScan].value = 2; break;
        default: p[EFI_BootTargetScan].value = 0; break;
        }
        p[EFI_DevicePathSelection].value = (flags & 0x20) != 0 ? 1 : 0;
        const uint32_t maxLuns = static_cast<uint32_t>(r10[efi::kMaxLuns]) | static_cast<uint32_t>(r10[efi::kMaxLuns + 1]) << 8;
        // A stored 0 means the default of 256, not a limit of no LUNs.
        p[EFI_MaxLunsPerTarget].value = maxLuns == 0 ? 256 : static_cast<int32_t>(maxLuns);
        const uint8_t plogi = r10[efi::kPlogi];
        p[EFI_PlogiRetryTimer].value = (plogi >= 1 && plogi <= 3) ? plogi : 0;
        p[EFI_ResetDelayTimer].value = r10[efi::kResetDelay];
        for (size_t k = 0; k < 8; ++k) {
            const size_t at = efi::Entry(k);
            BootDeviceEFI& d = record->device[k];
            CLU_SwapLEWwpnParam(d.TargetWwpn, r10.data() + at);
            uint8_t lun[8];
            CLU_SwapEfiLunParam(lun, r10.data() + at + 8);
            // The region stores the LUN high byte first. Bytes 01 02 are swapped to 02 01 and
            // combined to 0x0102, which is 258. LUN bytes beyond these two are ignored.
            d.Lun = static_cast<uint64_t>(lun[0]) | static_cast<uint64_t>(lun[1]) << 8;
            // The mask removes the fourth byte, where the encoder keeps the entry's flags.
            d.D_ID = Le32At(r10, at + 16) & 0xFFFFFF;
        }
    }
    // This must follow the decoding, since it overrides what the regions gave, and it applies
    // without a valid signature too. The -1 marks settings that do not apply to a converged
    // adapter.
    if (converged) {
        p[EFI_EnableAdapterBoot].value = 1;
        p[EFI_LinkSpeed].value = -1;
        p[EFI_Topology].value = -1;
        p[EFI_DefaultAlpa].value = -1;
    }
    return 0;
}

int CLU_BuildConfigRegion10(const BootStructEFI& record, Region10& r10)
{
    r10.fill(0);
    PutSignature(r10, gSigRegion10);
    const auto& p = record.param;
    uint32_t flags = 0;
    if (p[EFI_EnableBootFromSAN].value != 0) {
        flags |= 1;
    }
    r10[efi::kLinkSpeed] = static_cast<uint8_t>(LinkSpeedToCode(p[EFI_LinkSpeed].value));
    switch (p[EFI_Topology].value) {
    case 0: r10[efi::kTopology] = 0; break;
    case 1: r10[efi::kTopology] = 1; break;
    case 2: r10[efi::kTopology] = 3; break;
    case 3: r10[efi::kTopology] = 2; break;
    // Any other value, such as the -1 of a converged adapter, leaves the byte at the 0 from the
    // clearing.
    default: break;
    }
    switch (p[EFI_BootTargetScan].value) {
    case 1: flags |= 0x04; break;
    case 2: flags |= 0x08; break;
    default: flags &= ~0x4Cu; break;
    }
    if (p[EFI_DevicePathSelection].value == 1) {
        flags |= 0x20;
    }
    // Stored low byte first in 16 bits: 4096 is 0x1000 and becomes 00 10. A 0 is written unchanged
    // and is decoded as 256.
    const auto maxLuns = static_cast<uint16_t>(p[EFI_MaxLunsPerTarget].value);
    r10[efi::kMaxLuns] = static_cast<uint8_t>(maxLuns);
    r10[efi::kMaxLuns + 1] = static_cast<uint8_t>(maxLuns >> 8);
    const int32_t plogi = p[EFI_PlogiRetryTimer].value;
    r10[efi::kPlogi] = static_cast<uint8_t>((plogi >= 1 && plogi <= 3) ? plogi : 0);
    r10[efi::kResetDelay] = static_cast<uint8_t>(p[EFI_ResetDelayTimer].value);
    for (size_t k = 0; k < 8; ++k) {
        const size_t at = efi::Entry(k);
        const BootDeviceEFI& d = record.device[k];
        CLU_SwapLEWwpnParam(r10.data() + at, d.TargetWwpn);
        // Only the low 16 bits of the LUN fit the region; higher bits are lost.
        uint8_t lun[8] = {static_cast<uint8_t>(d.Lun), static_cast<uint8_t>(d.Lun >> 8)};
        CLU_SwapEfiLunParam(r10.data() + at + 8, lun);
        PutDid24At(r10, at + 16, d.D_ID);
        // Bit 0 says that the port name is set and bit 1 that the ID is, so an entry with both
        // gets 3. The byte shares a word with the three ID bytes.
        uint8_t entryFlags = 0;
        if (AnyNonZero(d.TargetWwpn, 8)) {
            entryFlags |= 0x01;
        }
        if (d.D_ID != 0) {
            entryFlags |= 0x02;
        }
        r10[at + 19] = entryFlags;
    }
    PutLe32At(r10, efi::kFlags, flags);
    return 0;
}

// ---- OpenBoot form (decoded) -------------------------------------------------------------------------

int CLU_BuildBootStructOB(bool converged, const Region8OB& r8, const WakeupBytes& wakeup, BootStructOB* record)
{
    CLU_InitBootStructOB(record);
    auto& p = record->param;
    p[OB_EnableAdapterBoot].value = BootBiosNamed(wakeup);
    if (HasSignature(r8, gSigRegion8_OB)) {
        record->valid = 1;
        p[OB_EnableBootFromSAN].value = r8[9] != 0 ? 1 : 0;
        // Unlike the other two forms, an unknown code becomes -1 instead of 0. The encoder turns
        // -1 into 0xFF, which is read as -1 again.
        switch (r8[37]) {
        case 0: case 1: case 2: case 4: case 8: p[OB_LinkSpeed].value = r8[37]; break;
        case 0x11: p[OB_LinkSpeed].value = 16; break;
        case 0x14: p[OB_LinkSpeed].value = 32; break;
        default: p[OB_LinkSpeed].value = -1; break;
        }
        switch (r8[10]) {
        case 0: p[OB_Topology].value = 0; break;
        case 8: p[OB_Topology].value = 1; break;
        case 1: p[OB_Topology].value = 2; break;
        case 4: p[OB_Topology].value = 3; break;
        default: p[OB_Topology].value = -1; break;
        }
        // This form takes the ALPA from region 8 itself; region 0 is not an input.
        p[OB_DefaultAlpa].value = r8[8];
        p[OB_PlogiRetryTimer].value = r8[16];
        p[OB_SfsFlag].value = r8[13] != 0 ? 1 : 0;
        record->Lun8 = r8[25];
        uint64_t lun64 = 0;
        // The low byte comes first, in bytes 29 to 36, just before the link speed at 37.
        for (size_t i = 0; i < 8; ++i) {
            lun64 |= static_cast<uint64_t>(r8[29 + i]) << (8 * i);
        }
        record->Lun64 = lun64;
        record->D_ID = Did24At(r8, 26);
        record->TargetId = static_cast<uint32_t>(r8[11]) | static_cast<uint32_t>(r8[12]) << 8;
        // The port name is copied in its stored order, without the word swap used by the x86 and
        // EFI forms. The encoder does the same.
        std::memcpy(record->TargetWwpn, r8.data() + 17, 8);
    }
    // Comes last so that these values win over the region's, whether or not it was valid.
    if (converged) {
        p[OB_EnableAdapterBoot].value = 1;
        p[OB_LinkSpeed].value = -1;
        p[OB_Topology].value = -1;
        p[OB_DefaultAlpa].value = -1;
    }
    return 0;
}

int CLU_BuildConfigRegion8_OB(const BootStructOB& record, Region8OB& r8)
{
    r8.fill(0);
    PutSignature(r8, gSigRegion8_OB);
    const auto& p = record.param;
    uint32_t flags = 0;
    if (p[OB_EnableBootFromSAN].value != 0) {
        r8[9] = 1;
    }
    switch (p[OB_LinkSpeed].value) {
    case 0: case 1: case 2: case 4: case 8: r8[37] = static_cast<uint8_t>(p[OB_LinkSpeed].value); break;
    case 16: r8[37] = 0x11; break;
    case 32: r8[37] = 0x14; break;
    default: r8[37] = 0xFF; break;
    }
    switch (p[OB_Topology].value) {
    case 0: r8[10] = 0; break;
    case 1: r8[10] = 8; break;
    case 2: r8[10] = 1; break;
    case 3: r8[10] = 4; break;
    default: r8[10] = 0xFF; break;
    }
    // The -1 of a converged adapter is not 0, so it is stored as 0xFF.
    if (p[OB_DefaultAlpa].value != 0) {
        r8[8] = static_cast<uint8_t>(p[OB_DefaultAlpa].value);
    }
    if (p[OB_PlogiRetryTimer].value != 0) {
        r8[16] = static_cast<uint8_t>(p[OB_PlogiRetryTimer].value);
    }
    if (p[OB_SfsFlag].value != 0) {
        r8[13] = 1;
    }
    if (record.Lun8 != 0) {
        r8[25] = static_cast<uint8_t>(record.Lun8);
    }
    if (record.Lun64 != 0) {
        for (size_t i = 0; i < 8; ++i) {
            r8[29 + i] = static_cast<uint8_t>(record.Lun64 >> (8 * i));
        }
    }
    // The ID and the port name share flag bit 0x0004 and add 0x0080 and 0x0100 respectively, so a
    // device with both ends up with 0x0184.
    if (record.D_ID != 0) {
        PutDid24At(r8, 26, record.D_ID);
        flags |= 0x0084;
    }
    // Only the low 16 bits of the target id have room, low byte first.
    if (record.TargetId != 0) {
        r8[11] = static_cast<uint8_t>(record.TargetId);
        r8[12] = static_cast<uint8_t>(record.TargetId >> 8);
    }
    std::memcpy(r8.data() + 17, record.TargetWwpn, 8);
    if (AnyNonZero(record.TargetWwpn, 8)) {
        flags |= 0x0104;
    }
    PutLe32At(r8, 4, flags);
    return 0;
}
