// Boot-from-SAN records of Fibre Channel ports: the stored layouts of configuration regions 0, 8
// (x86 "BIOS" and OpenBoot "OPEN" forms), 9 ("EXTB") and 10 ("EFIB"), and the pure decoders and
// encoders between those bytes and the boot-parameter records. No adapter access here.
#ifndef TOLVANE_BOOT_RECORDS_H
#define TOLVANE_BOOT_RECORDS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

// Lengths of the regions as the boot commands exchange them.
inline constexpr uint32_t kRegion0Bytes = 20;
inline constexpr uint32_t kRegion8X86Bytes = 60;
inline constexpr uint32_t kRegion8OBBytes = 40;
inline constexpr uint32_t kRegion9Bytes = 88;
inline constexpr uint32_t kRegion9WriteBytes = 256;  // SETALTBOOT reads and writes region 9 this long
inline constexpr uint32_t kRegion10Bytes = 256;
inline constexpr uint32_t kBootWakeupBytes = 60;

using Region0 = std::array<uint8_t, kRegion0Bytes>;
using Region8X86 = std::array<uint8_t, kRegion8X86Bytes>;
using Region8OB = std::array<uint8_t, kRegion8OBBytes>;
using Region9 = std::array<uint8_t, kRegion9Bytes>;
using Region10 = std::array<uint8_t, kRegion10Bytes>;
using WakeupBytes = std::array<uint8_t, kBootWakeupBytes>;

// Signatures, four bytes without a terminator.
inline constexpr char gSigRegion8_X86[4] = {'B', 'I', 'O', 'S'};
inline constexpr char gSigRegion8_OB[4] = {'O', 'P', 'E', 'N'};
inline constexpr char gSigRegion9[4] = {'E', 'X', 'T', 'B'};
inline constexpr char gSigRegion10[4] = {'E', 'F', 'I', 'B'};

bool HasSignature(std::span<const uint8_t> region, const char (&sig)[4]);
void PutSignature(std::span<uint8_t> region, const char (&sig)[4]);

// Region 8, x86 form: offsets and flag bits.
namespace x86 {
inline constexpr size_t kFlags = 4;
inline constexpr size_t kHardAlpa = 8;
inline constexpr size_t kBootFlags = 9;
inline constexpr size_t kPlogi = 16;
inline constexpr size_t kWwpn = 17;
inline constexpr size_t kDid = 25;
inline constexpr size_t kLun = 28;
inline constexpr size_t kLinkSpeed = 37;
inline constexpr uint32_t kFlagAlpaValid = 0x0001;
inline constexpr uint32_t kFlagState = 0x0002;
inline constexpr uint32_t kFlagPlogiValid = 0x0040;
inline constexpr uint32_t kFlagDid = 0x0080;
inline constexpr uint32_t kFlagWwpn = 0x0100;
inline constexpr uint32_t kFlagAlternates = 0x0200;
inline constexpr uint32_t kFlagDevice = 0x0400;
inline constexpr uint32_t kFlagStartUnit = 0x1000;
inline constexpr uint32_t kFlagEnvVar = 0x2000;
inline constexpr uint32_t kFlagAutoBootSector = 0x4000;
inline constexpr uint8_t kBootEnable = 0x01;
inline constexpr uint8_t kTopologyMask = 0x0C;
inline constexpr uint8_t kSpinup = 0x10;
inline constexpr uint8_t kAutoScanMask = 0x60;
inline constexpr uint8_t kEdd30 = 0x80;
}  // namespace x86

// Region 9 entry k (0-6) starts here.
inline constexpr size_t Region9Entry(size_t k)
{
    return 4 + 12 * k;
}
// Region 10 boot entry k (0-7) and the fixed fields.
namespace efi {
inline constexpr size_t Entry(size_t k)
{
    return 4 + 24 * k;
}
inline constexpr size_t kFlags = 196;
inline constexpr size_t kMaxLuns = 200;
inline constexpr size_t kPlogi = 203;
inline constexpr size_t kTopology = 204;
inline constexpr size_t kResetDelay = 205;
inline constexpr size_t kLinkSpeed = 206;
}  // namespace efi

// Byte-exact little-endian access at any offset.
uint32_t Le32At(std::span<const uint8_t> b, size_t at);
void PutLe32At(std::span<uint8_t> b, size_t at, uint32_t v);
uint32_t Did24At(std::span<const uint8_t> b, size_t at);
void PutDid24At(std::span<uint8_t> b, size_t at, uint32_t did);

// Word-pair form <-> octet order: the bytes of each 4-byte half reversed; works both ways.
void CLU_SwapLEWwpnParam(uint8_t* destination, const uint8_t* source);
// EFI LUN between record and region: destination 0 = source 1, 1 = source 0, 2-7 = 0.
void CLU_SwapEfiLunParam(uint8_t* destination, const uint8_t* source);
// Reverses the bytes of every 32-bit word (OpenBoot stored form <-> decoded form).
void ReverseRegionWords(std::span<uint8_t> region);

// Default region 0 from the factory address words, by port kind.
enum class Region0Kind { TorvikFC, Other, Converged };
Region0 DefaultRegion0(Region0Kind kind, uint32_t ieee0, uint32_t ieee1);

// ---- boot-parameter records ------------------------------------------------------------------------

struct BootParamEntry {
    int32_t value;
    int32_t defaultValue;
    int32_t minValue;
    int32_t maxValue;
};
static_assert(std::is_standard_layout_v<BootParamEntry> && sizeof(BootParamEntry) == 16);

struct BootDeviceX86 {
    uint8_t TargetWwpn[8];  // octet order
    uint32_t D_ID;
    uint32_t Lun;
};
struct BootDeviceEFI {
    uint8_t TargetWwpn[8];
    uint32_t D_ID;
    uint64_t Lun;
};

enum X86Param : size_t {
    X86_EnableAdapterBoot, X86_EnableBootFromSAN, X86_LinkSpeed, X86_Topology, X86_Reserved4, X86_Reserved5,
    X86_AutoBootSectorEnable, X86_AutoScan, X86_DefaultAlpa, X86_EDD30Enable, X86_EnvVarEnable,
    X86_PlogiRetryTimer, X86_SpinupDelayEnable, X86_StartUnitCommandEnable, X86_Count
};
enum EfiParam : size_t {
    EFI_EnableAdapterBoot, EFI_EnableBootFromSAN, EFI_LinkSpeed, EFI_Topology, EFI_Reserved4, EFI_Reserved5,
    EFI_BootTargetScan, EFI_DefaultAlpa, EFI_DevicePathSelection, EFI_MaxLunsPerTarget, EFI_PlogiRetryTimer,
    EFI_ResetDelayTimer, EFI_Count
};
enum OBParam : size_t {
    OB_EnableAdapterBoot, OB_EnableBootFromSAN, OB_LinkSpeed, OB_Topology, OB_Reserved4, OB_Reserved5,
    OB_DefaultAlpa, OB_PlogiRetryTimer, OB_SfsFlag, OB_Count
};

struct BootStructX86 {
    uint32_t valid;
    BootParamEntry param[X86_Count];
    BootDeviceX86 device[8];
};
struct BootStructEFI {
    uint32_t valid;
    BootParamEntry param[EFI_Count];
    BootDeviceEFI device[8];
};
struct BootStructOB {
    uint32_t valid;
    BootParamEntry param[OB_Count];
    uint8_t TargetWwpn[8];
    uint32_t D_ID;
    uint32_t Lun8;
    uint64_t Lun64;
    uint32_t TargetId;
};

void CLU_InitBootStructX86(BootStructX86* record);
void CLU_InitBootStructEFI(BootStructEFI* record);
void CLU_InitBootStructOB(BootStructOB* record);

// Decoders (always 0). `converged`: the port is a converged function.
int CLU_BuildBootStructX86(const Region0& r0, const Region8X86& r8, const Region9& r9, const WakeupBytes& wakeup,
                           BootStructX86* record);
int CLU_BuildBootStructEFI(bool converged, const Region0& r0, const Region10& r10, const WakeupBytes& wakeup,
                           BootStructEFI* record);
// r8 in decoded form.
int CLU_BuildBootStructOB(bool converged, const Region8OB& r8, const WakeupBytes& wakeup, BootStructOB* record);

// Encoders (always 0).
int CLU_BuildConfigRegion8_X86(const BootStructX86& record, Region8X86& r8);
int CLU_BuildConfigRegion9(const BootStructX86& record, Region9& r9);
int CLU_BuildConfigRegion10(const BootStructEFI& record, Region10& r10);
int CLU_BuildConfigRegion8_OB(const BootStructOB& record, Region8OB& r8);  // decoded form

// Link-speed codes of the regions and the Gbps values of the records.
int32_t LinkSpeedFromCode(uint32_t code);     // x86 and EFI: unknown codes read as 0
uint32_t LinkSpeedToCode(int32_t gbps);       // x86 and EFI: unknown speeds written as 0

#endif
