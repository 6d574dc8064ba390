// Port speed, SR-IOV virtual functions and iSCSI boot-target operations: a physical port's speeds
// and speed mode, the "NICLogicalHBA" instances below a NIC function, and the boot settings of
// targets, target portals, LUNs and sessions, with a generic erase action.
#ifndef TOLVANE_KAL_PORT_BOOT_H
#define TOLVANE_KAL_PORT_BOOT_H

#include "Kal.h"
#include "KalIscsiRecords.h"

#include <cstdint>

inline constexpr int KAL_SPEED_MODE_DEFAULT = 1;
inline constexpr int KAL_SPEED_MODE_AUTO = 2;
inline constexpr int KAL_SPEED_MODE_FORCE = 3;

inline constexpr int KAL_STATUS_ERASE_REFUSED = 247;
inline constexpr int KAL_STATUS_SPEED_NOT_AVAILABLE = 251;
inline constexpr int KAL_STATUS_NO_SUCH_VF = 260;

struct KalPortSpeedSettings {
    char ANSpeedsSupported[256];
    char ForceSpeedsSupported[256];
    char ConfiguredSpeed[256];
    int32_t speedMode;  // KAL_SPEED_MODE_*
    int32_t DACCableLength;
};

inline constexpr uint32_t KAL_VF_MAC_MAX = 256;  // room of a KalVfMacList

struct KalVfMacList {
    uint32_t count;  // capacity in entries on entry (at most KAL_VF_MAC_MAX), virtual functions on return
    uint8_t MACAddress[KAL_VF_MAC_MAX][6];
};

struct KalVfProps {
    int32_t VLANID;  // -1 when it cannot be read
    uint8_t flag0;
    char LinkStatus[33];
    int32_t TxRate;  // 0 when it cannot be read
    uint8_t flag1;
};

struct KalBootTargetConfig {
    uint8_t bootFlag;       // nonzero: the target is a boot target
    char BootPriority[259];  // "Primary", "Secondary" or anything else ("None")
};

int KAL_GetPhyPortSpeedSettings(KovaTag port, KalPortSpeedSettings* settings);
// `speed` may be absent or empty; a negative `cableLength` sends none.
int KAL_SetPhyPortSpeedSettings(KovaTag port, const char* speed, int mode, int8_t cableLength);
int KAL_EnumNIC_SRIOV_VFs(KovaTag function, KalVfMacList* list);
int KAL_GetNICLogicalHbaTag(KovaTag function, const uint8_t* mac, KovaTag* tag);
int KAL_GetNIC_SRIOV_VFProps(KovaTag function, const uint8_t* mac, KalVfProps* props);
int KAL_SetNIC_SRIOV_VFProps();
int KAL_ConfigureBootTarget(KovaTag target, const KalBootTargetConfig* config);
int KAL_AddTargetPortalToTarget(KovaTag target, const KalTargetPortal* portal);
int KAL_EraseConfig(KovaTag tag, const char* action, uint8_t value);
int KAL_Set_BootLUN(KovaTag lun, int flag);
int KAL_SetSession_iSCSIBoot(KovaTag session, int flag);

#endif
