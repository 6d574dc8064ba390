// The boot records against byte tables: each region as the adapter's boot code reads it, decoded
// into the boot-parameter records and encoded back.
#include "BootRecords.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes [at, at + n) of a region.
template <size_t N>
Bytes At(const std::array<uint8_t, N>& r, size_t at, size_t n)
{
    // Copies the slice, so it can be compared with a literal. There is no range check: at + n must
    // not exceed N. The casts are there because iterator offsets are signed.
    return Bytes(r.begin() + static_cast<std::ptrdiff_t>(at), r.begin() + static_cast<std::ptrdiff_t>(at + n));
}

const uint8_t kWwpn[8] = {0x10, 0x00, 0x00, 0x00, 0xc9, 0xab, 0xcd, 0xef};
// kWwpn with each 32-bit half reversed in place: 10 00 00 00 becomes 00 00 00 10 and c9 ab cd ef
// becomes ef cd ab c9. The halves don't change places.
const Bytes kWordPair = {0x00, 0x00, 0x00, 0x10, 0xef, 0xcd, 0xab, 0xc9};

TEST(BootRecords, WwpnWordPairAndEfiLun)
{
    uint8_t pair[8];
    CLU_SwapLEWwpnParam(pair, kWwpn);
    EXPECT_EQ(Bytes(pair, pair + 8), kWordPair);
    uint8_t back[8];
    // Swapping twice gives the original back, so one function serves both encoding and decoding.
    CLU_SwapLEWwpnParam(back, pair);
    EXPECT_EQ(Bytes(back, back + 8), Bytes(kWwpn, kWwpn + 8));

    struct {
        const char* name;
        uint64_t lun;
        Bytes stored;
    } const cases[] = {
        {"lun 5", 5, {0x00, 0x05, 0, 0, 0, 0, 0, 0}},
        {"lun 300", 300, {0x01, 0x2c, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BootStructEFI r;
        CLU_InitBootStructEFI(&r);
        r.device[0].Lun = c.lun;
        Region10 r10{};
        CLU_BuildConfigRegion10(r, r10);
        // The LUN follows the 8-byte WWPN of the entry and has its high byte first: 300 is 0x012C
        // and is stored as 01 2c, with the remaining six bytes zero.
        EXPECT_EQ(At(r10, efi::Entry(0) + 8, 8), c.stored);
        BootStructEFI decoded;
        CLU_BuildBootStructEFI(false, Region0{}, r10, WakeupBytes{}, &decoded);
        EXPECT_EQ(decoded.device[0].Lun, c.lun);
    }
}

TEST(BootRecords, DefaultRegion0ByPortKind)
{
    // The two words fill bytes 0 to 7, then again bytes 8 to 15 with 0x20 set in the first word,
    // giving 10 00 00 20. The TorvikFC form below has the same words with their bytes reversed, so
    // that word becomes 20 00 00 10. The converged form is all zero.
    const Region0 sli3 = DefaultRegion0(Region0Kind::Other, 0x10000000, 0xC9ABCDEF);
    EXPECT_EQ(Bytes(sli3.begin(), sli3.end()),
              (Bytes{0x10, 0, 0, 0, 0xc9, 0xab, 0xcd, 0xef, 0x10, 0, 0, 0x20, 0xc9, 0xab, 0xcd, 0xef, 0, 0, 0, 0}));
    const Region0 torvik = DefaultRegion0(Region0Kind::TorvikFC, 0x10000000, 0xC9ABCDEF);
    EXPECT_EQ(Bytes(torvik.begin(), torvik.end()),
              (Bytes{0, 0, 0, 0x10, 0xef, 0xcd, 0xab, 0xc9, 0x20, 0, 0, 0x10, 0xef, 0xcd, 0xab, 0xc9, 0, 0, 0, 0}));
    const Region0 converged = DefaultRegion0(Region0Kind::Converged, 0x10000000, 0xC9ABCDEF);
    EXPECT_EQ(Bytes(converged.begin(), converged.end()), Bytes(20, 0));
}

TEST(BootRecords, X86FormEncodesEveryField)
{
    // Sets nearly every field to a value that differs from its neighbours where it can, so a
    // swapped offset or byte order shows up in the stored bytes. Devices 0 and 7 cover region 8
    // and the last entry of region 9.
    BootStructX86 r;
    CLU_InitBootStructX86(&r);
    auto& p = r.param;
    p[X86_EnableBootFromSAN].value = 1;
    p[X86_LinkSpeed].value = 16;
    p[X86_Topology].value = 2;
    p[X86_AutoBootSectorEnable].value = 1;
    p[X86_AutoScan].value = 3;
    p[X86_DefaultAlpa].value = 0xE8;
    p[X86_EDD30Enable].value = 1;
    p[X86_EnvVarEnable].value = 1;
    p[X86_PlogiRetryTimer].value = 3;
    p[X86_SpinupDelayEnable].value = 1;
    p[X86_StartUnitCommandEnable].value = 1;
    std::copy(kWwpn, kWwpn + 8, r.device[0].TargetWwpn);
    r.device[0].D_ID = 0x010203;
    r.device[0].Lun = 7;
    r.device[7].D_ID = 0x0A0B0C;
    r.device[7].Lun = 9;
    Region8X86 r8{};
    Region9 r9{};
    CLU_BuildConfigRegion8_X86(r, r8);
    CLU_BuildConfigRegion9(r, r9);

    // The parts named below combine to 0x77C3: 0x0400, 0x0500 and 0x0600 overlap and together set
    // just 0x0700. The word is stored low byte first, so it reads C3 77 00 00.
    EXPECT_EQ(At(r8, 0, 4), (Bytes{'B', 'I', 'O', 'S'}));
    // 0x0002 | 0x0001 alpa | 0x0040 plogi | 0x0480 D_ID | 0x0500 WWPN | 0x0600 alternates | 0x1000 | 0x2000 | 0x4000
    EXPECT_EQ(At(r8, 4, 4), (Bytes{0xC3, 0x77, 0x00, 0x00}));
    EXPECT_EQ(r8[8], 0xE8);
    EXPECT_EQ(r8[9], 0x01 | 0x0C | 0x10 | 0x60 | 0x80);
    EXPECT_EQ(r8[16], 4);
    EXPECT_EQ(At(r8, 17, 8), kWordPair);
    // The D_ID takes three bytes, lowest first, so 0x010203 becomes 03 02 01, and the LUN has a
    // single byte after it.
    EXPECT_EQ(At(r8, 25, 3), (Bytes{0x03, 0x02, 0x01}));
    EXPECT_EQ(r8[28], 7);
    EXPECT_EQ(At(r8, 37, 4), (Bytes{0x11, 0, 0, 0}));
    EXPECT_EQ(At(r9, 0, 4), (Bytes{'E', 'X', 'T', 'B'}));
    // Alternates take 12 bytes each after the 4-byte signature, and device 1 is entry 0. Device 7
    // is thus at 4 + 6 * 12 = 76: eight WWPN bytes, three of D_ID and one of LUN.
    EXPECT_EQ(At(r9, 76, 12), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0x0B, 0x0A, 9}));

    Region0 r0{};
    r0[16] = 0xE8;
    BootStructX86 back;
    WakeupBytes wakeup{};
    wakeup[16] = 1;  // the second word of the boot BIOS slot is enough
    CLU_BuildBootStructX86(r0, r8, r9, wakeup, &back);
    EXPECT_EQ(back.valid, 1u);
    // Starts at the boot-from-SAN switch. X86_EnableAdapterBoot is checked separately because r
    // never set it: it comes from the wakeup bytes.
    for (size_t i = X86_EnableBootFromSAN; i < X86_Count; ++i) {
        EXPECT_EQ(back.param[i].value, r.param[i].value) << "parameter " << i;
    }
    EXPECT_EQ(back.param[X86_EnableAdapterBoot].value, 1);
    EXPECT_EQ(Bytes(back.device[0].TargetWwpn, back.device[0].TargetWwpn + 8), Bytes(kWwpn, kWwpn + 8));
    EXPECT_EQ(back.device[0].D_ID, 0x010203u);
    EXPECT_EQ(back.device[7].D_ID, 0x0A0B0Cu);
    EXPECT_EQ(back.device[7].Lun, 9u);
}

TEST(BootRecords, UnsetRegionsKeepTheInitialValues)
{
    Region0 r0{};
    r0[16] = 0x01;
    Region8X86 r8{};  // an empty read: no "BIOS"
    // Would set options if region 8 were read. Without the signature it must be ignored, so boot
    // from SAN stays 0 and valid stays 0.
    r8[9] = 0xFF;
    Region9 r9{};
    PutSignature(r9, gSigRegion9);
    // Byte 11 of an entry is its LUN. Region 9 has its own signature, so it is decoded although
    // region 8 is not.
    r9[Region9Entry(0) + 11] = 4;
    BootStructX86 r;
    CLU_BuildBootStructX86(r0, r8, r9, WakeupBytes{}, &r);
    EXPECT_EQ(r.valid, 0u);
    EXPECT_EQ(r.param[X86_EnableBootFromSAN].value, 0);
    EXPECT_EQ(r.param[X86_DefaultAlpa].value, 1);
    EXPECT_EQ(r.param[X86_DefaultAlpa].maxValue, 0xEF);
    EXPECT_EQ(r.device[1].Lun, 4u);  // the alternates still come from region 9

    BootStructEFI e;
    CLU_BuildBootStructEFI(false, r0, Region10{}, WakeupBytes{}, &e);
    EXPECT_EQ(e.valid, 0u);
    // With no signature the value stays at its initial 0. A signed region that stores 0 decodes as
    // 256 instead, as a row of EfiFormTable shows.
    EXPECT_EQ(e.param[EFI_MaxLunsPerTarget].value, 0);
    EXPECT_EQ(e.param[EFI_MaxLunsPerTarget].defaultValue, 256);
}

TEST(BootRecords, EfiFormTable)
{
    // One parameter per row: the value set, the bytes expected at an offset and the value read
    // back. The last can differ from the first, because some values have no stored form.
    struct Row {
        const char* name;
        EfiParam param;
        int32_t value;
        size_t at;
        Bytes stored;
        int32_t decoded;
    };
    // Worked cases: 4096 is 0x1000 and is stored low byte first as 00 10; 0x1AB loses its high
    // part in the one-byte delay; topology 2 and 3 trade places in storage; speed 3 has no code
    // and becomes 0.
    const Row rows[] = {
        {"boot from SAN", EFI_EnableBootFromSAN, 1, efi::kFlags, {0x01, 0, 0, 0}, 1},
        {"scan discovered", EFI_BootTargetScan, 1, efi::kFlags, {0x04, 0, 0, 0}, 1},
        {"scan none", EFI_BootTargetScan, 2, efi::kFlags, {0x08, 0, 0, 0}, 2},
        {"device path SCSI", EFI_DevicePathSelection, 1, efi::kFlags, {0x20, 0, 0, 0}, 1},
        {"max luns 0 reads 256", EFI_MaxLunsPerTarget, 0, efi::kMaxLuns, {0, 0}, 256},
        {"max luns 4096", EFI_MaxLunsPerTarget, 4096, efi::kMaxLuns, {0x00, 0x10}, 4096},
        {"plogi 200 ms", EFI_PlogiRetryTimer, 3, efi::kPlogi, {3}, 3},
        {"plogi unknown", EFI_PlogiRetryTimer, 7, efi::kPlogi, {0}, 0},
        {"topology loop", EFI_Topology, 2, efi::kTopology, {3}, 2},
        {"topology ptp", EFI_Topology, 3, efi::kTopology, {2}, 3},
        {"reset delay", EFI_ResetDelayTimer, 0x1AB, efi::kResetDelay, {0xAB}, 0xAB},
        {"16 Gbps", EFI_LinkSpeed, 16, efi::kLinkSpeed, {0x11}, 16},
        {"speed without code", EFI_LinkSpeed, 3, efi::kLinkSpeed, {0}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BootStructEFI r;
        // Each row starts from fresh initial values, which add no bits to the flag word. That is
        // why all four flag bytes can be compared for a single changed parameter.
        CLU_InitBootStructEFI(&r);
        r.param[row.param].value = row.value;
        Region10 r10{};
        CLU_BuildConfigRegion10(r, r10);
        EXPECT_EQ(At(r10, 0, 4), (Bytes{'E', 'F', 'I', 'B'}));
        EXPECT_EQ(At(r10, row.at, row.stored.size()), row.stored);
        BootStructEFI back;
        CLU_BuildBootStructEFI(false, Region0{}, r10, WakeupBytes{}, &back);
        EXPECT_EQ(back.param[row.param].value, row.decoded);
    }
    // A device: WWPN in word-pair form, D_ID in the low 24 bits, then its entry flags.
    BootStructEFI r;
    CLU_InitBootStructEFI(&r);
    std::copy(kWwpn, kWwpn + 8, r.device[3].TargetWwpn);
    r.device[3].D_ID = 0x123456;
    Region10 r10{};
    CLU_BuildConfigRegion10(r, r10);
    EXPECT_EQ(At(r10, efi::Entry(3), 8), kWordPair);
    // Bytes 16 to 18 of the entry, after WWPN and LUN, hold 0x123456 lowest first. The fourth byte
    // of the same word is the flags, so writing the D_ID as a full 32-bit value would wipe them.
    EXPECT_EQ(At(r10, efi::Entry(3) + 16, 4), (Bytes{0x56, 0x34, 0x12, 0x03}));
    BootStructEFI back;
    CLU_BuildBootStructEFI(true, Region0{}, r10, WakeupBytes{}, &back);
    EXPECT_EQ(back.device[3].D_ID, 0x123456u);
    // A converged function: boot code is always there, link values are not shown.
    EXPECT_EQ(back.param[EFI_EnableAdapterBoot].value, 1);
    // -1 marks a value as not available, which keeps it apart from 0, a valid decoded setting.
    EXPECT_EQ(back.param[EFI_LinkSpeed].value, -1);
    EXPECT_EQ(back.param[EFI_DefaultAlpa].value, -1);
}

TEST(BootRecords, OpenBootDecodedAndStoredForms)
{
    BootStructOB r;
    CLU_InitBootStructOB(&r);
    r.param[OB_EnableBootFromSAN].value = 1;
    r.param[OB_LinkSpeed].value = 16;
    r.param[OB_Topology].value = 1;
    r.param[OB_DefaultAlpa].value = 0x02;
    r.param[OB_PlogiRetryTimer].value = 2;
    r.param[OB_SfsFlag].value = 1;
    std::copy(kWwpn, kWwpn + 8, r.TargetWwpn);
    r.D_ID = 0x0A0B0C;
    r.Lun8 = 5;
    r.Lun64 = 0x0102;
    r.TargetId = 0x0304;
    Region8OB r8{};
    CLU_BuildConfigRegion8_OB(r, r8);
    // Target id 0x0304 is stored as 04 03, and topology 1 as code 8 in byte 10. The WWPN after
    // this block keeps its plain byte order, unlike in the x86 and EFI regions.
    EXPECT_EQ(At(r8, 0, 17), (Bytes{'O', 'P', 'E', 'N', 0x84, 0x01, 0, 0, 0x02, 1, 8, 0x04, 0x03, 1, 0, 0, 2}));
    EXPECT_EQ(At(r8, 17, 8), Bytes(kWwpn, kWwpn + 8));
    // LUN, three D_ID bytes and an 8-byte LUN, the last two lowest byte first. The EFI region
    // stores its LUN the other way round.
    EXPECT_EQ(At(r8, 25, 12), (Bytes{5, 0x0C, 0x0B, 0x0A, 0x02, 0x01, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r8[37], 0x11);

    Region8OB stored = r8;
    // Works on a copy, since the decoder below takes the unreversed form. Each 4-byte word is
    // turned round, so "OPEN" becomes "NEPO" and 84 01 00 00 becomes 00 00 01 84.
    ReverseRegionWords(stored);
    EXPECT_EQ(At(stored, 0, 8), (Bytes{'N', 'E', 'P', 'O', 0, 0, 0x01, 0x84}));

    BootStructOB back;
    CLU_BuildBootStructOB(false, r8, WakeupBytes{}, &back);
    EXPECT_EQ(back.valid, 1u);
    for (size_t i = OB_EnableBootFromSAN; i < OB_Count; ++i) {
        EXPECT_EQ(back.param[i].value, r.param[i].value) << "parameter " << i;
    }
    EXPECT_EQ(back.D_ID, r.D_ID);
    EXPECT_EQ(back.Lun8, r.Lun8);
    EXPECT_EQ(back.Lun64, r.Lun64);
    EXPECT_EQ(back.TargetId, r.TargetId);

    // Codes without a value read as not available.
    r8[10] = 2;
    r8[37] = 3;
    // Decodes into the record already filled above, so the -1 results also show that the earlier
    // values 1 and 16 are replaced.
    CLU_BuildBootStructOB(false, r8, WakeupBytes{}, &back);
    EXPECT_EQ(back.param[OB_Topology].value, -1);
    EXPECT_EQ(back.param[OB_LinkSpeed].value, -1);
    // ... and a value without a code is stored as 0xFF.
    r.param[OB_LinkSpeed].value = 3;
    // Neither 9 as topology nor 3 as speed has a code in this form. The EFI region stores 0 for
    // such a speed, so the two encoders can't share that fallback.
    r.param[OB_Topology].value = 9;
    CLU_BuildConfigRegion8_OB(r, r8);
    EXPECT_EQ(r8[37], 0xFF);
    EXPECT_EQ(r8[10], 0xFF);
}

}  // namespace
