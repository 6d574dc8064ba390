// KalPersonality: loopback mode of a converged controller's ports, the controller's personality
// (the mix of functions it presents) and its link configuration. A personality or link
// configuration change is recorded by the controller and takes effect at its next start; until
// then "ConfiguredPersonality" and "ConfiguredLinkConfigID" show the pending value.
#ifndef TOLVANE_KAL_PERSONALITY_H
#define TOLVANE_KAL_PERSONALITY_H

#include "Kal.h"

#include <cstddef>
#include <cstdint>

// Further statuses of these operations (beside those of Kal.h).
inline constexpr int KAL_STATUS_PERSONALITIES_UNREADABLE = 311;  // library last status 176
inline constexpr int KAL_STATUS_CONFIGURED_UNREADABLE = 312;     // library last status 177
inline constexpr int KAL_STATUS_PERSONALITY_REFUSED = 320;       // library last status 6 or 151

// Loopback types of KAL_EnterLoopbackMode.
inline constexpr int KAL_LOOPBACK_MAC = 1;
inline constexpr int KAL_LOOPBACK_PHY = 2;
inline constexpr int KAL_LOOPBACK_ONE_PORT = 3;

inline constexpr int KAL_PERSONALITY_NAME_SIZE = 20;
inline constexpr int KAL_MAX_PERSONALITIES = 48;
inline constexpr int KAL_MAX_LINK_CONFIGS = 32;

struct KalPersonalityInfo {
    char current[KAL_PERSONALITY_NAME_SIZE];
    char configured[KAL_PERSONALITY_NAME_SIZE];  // in force after the next reboot
    int32_t count;                               // names in `available`
    char available[KAL_MAX_PERSONALITIES][KAL_PERSONALITY_NAME_SIZE];
};
static_assert(sizeof(KalPersonalityInfo) == 1004 && offsetof(KalPersonalityInfo, count) == 40 &&
              offsetof(KalPersonalityInfo, available) == 44);

struct KalLinkConfigEntry {
    int32_t linkConfigID;
    char LinkConfigDescription[32];
};

struct KalLinkReconfigInfo {
    int32_t ActiveLinkConfigID;
    int32_t ConfiguredLinkConfigID;
    int32_t count;  // listed entries whose linkConfigID is nonzero
    KalLinkConfigEntry entries[KAL_MAX_LINK_CONFIGS];
};
static_assert(sizeof(KalLinkReconfigInfo) == 12 + 32 * 36 && offsetof(KalLinkReconfigInfo, entries) == 12);

// `tag`: the node holding "Diagnostics" (the controller). Type 1 MAC, 2 PHY, 3 one-port; any other
// type gives 21 without running the action.
int KAL_EnterLoopbackMode(KovaTag tag, int sourcePort, int destinationPort, int loopbackType);
int KAL_ExitLoopbackMode(KovaTag tag, int sourcePort, int destinationPort);

// 0, 4 (no record), 311, 312, 114, or a lookup failure.
int KAL_GetAdapterPersonalityInfo(KovaTag controller, KalPersonalityInfo* info);
// 0, 4 (no name, or one that does not fit a parameter), 320, 114, or a lookup failure. A change
// that failed is never reported as done.
int KAL_ChangeAdapterPersonality(KovaTag controller, const char* personality);

// `tag`: the node holding "LinkReconfiguration" (the controller). A failed read leaves the record
// partly filled.
int KAL_GetPortLinkReconfigInfo(KovaTag tag, KalLinkReconfigInfo* info);
// "SetLinkConfigFactoryDefaults" when `factory` is nonzero, else "SetLinkConfigID"; the id goes
// in both cases.
int KAL_SetPortLinkReConfigInfo(KovaTag tag, int linkConfigId, uint8_t factory);

#endif
