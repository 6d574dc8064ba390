// The libvoska entry points and records that discovery uses, reached by name in the linked library.
// The records are the library's documented layouts (checked below); an entry point the linked
// library does not export answers as the library does when it finds nothing (0 boards, status 1).
#ifndef TOLVANE_VOSKA_ENTRY_H
#define TOLVANE_VOSKA_ENTRY_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct VskBoardInfo {  // VSK_BRDINFO
    uint32_t a_mem_hi;
    uint32_t a_mem_low;
    uint32_t a_flash_hi;
    uint32_t a_flash_low;
    uint32_t a_ctlreg_hi;
    uint32_t a_ctlreg_low;
    uint32_t a_intrlvl;
    uint32_t a_pci;
    uint32_t a_busid;
    uint32_t a_devid;
    uint8_t a_pciFunc;
    uint8_t a_siglvl;
    uint16_t a_ddi;
    uint32_t a_onmask;
    uint32_t a_offmask;
    char a_drvrid[16];
    char a_fwname[32];
    uint8_t a_wwpn[8];
};
static_assert(std::is_standard_layout_v<VskBoardInfo> && sizeof(VskBoardInfo) == 108);
static_assert(offsetof(VskBoardInfo, a_busid) == 32 && offsetof(VskBoardInfo, a_devid) == 36 &&
              offsetof(VskBoardInfo, a_pciFunc) == 40 && offsetof(VskBoardInfo, a_drvrid) == 52 &&
              offsetof(VskBoardInfo, a_wwpn) == 100);

struct VskDriverInfo {  // VSKDRVINFO
    uint8_t drvInfoVer;
    uint8_t drvType;
    uint16_t reserved;
    uint8_t rmLevel;
    uint8_t mpLevel;
    uint8_t hbaapiLevel;
    uint8_t rsvd;
    char drvVer[16];
    char drvName[8];
    char ftrDrvVer[16];
    char ftrDrvName[8];
    char ipDrvVer[16];
    char ipDrvName[8];
    uint32_t d_id;
    uint8_t wwpn[8];
    uint8_t wwnn[8];
    char hostname[32];
    uint32_t NPIVsupport;
    uint32_t sliMode;
    uint32_t gap;
    uint64_t featureList;
};
static_assert(std::is_standard_layout_v<VskDriverInfo> && sizeof(VskDriverInfo) == 152);
static_assert(offsetof(VskDriverInfo, drvVer) == 8 && offsetof(VskDriverInfo, d_id) == 80 &&
              offsetof(VskDriverInfo, hostname) == 100 && offsetof(VskDriverInfo, sliMode) == 136 &&
              offsetof(VskDriverInfo, featureList) == 144);

inline constexpr uint64_t kFeatureFCoE = 0x200;

uint32_t Vsk_InitDiagEnv(VskBoardInfo* boards, uint32_t count);
uint32_t Vsk_GetDrvInfo(uint32_t board, VskDriverInfo* info);
uint32_t Vsk_ReadPciCfg(uint32_t board, uint8_t* data, uint32_t offset, uint32_t count);

// Whether the linked libvoska (found by its soname, never by a path or the development link)
// exports `name`. False when the library is not loaded at all.
enum class LibvoskaState { Missing, WithoutSymbol, WithSymbol };
LibvoskaState LinkedLibvoskaHas(const char* name);

#endif
