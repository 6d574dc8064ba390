// KalChannel: multichannel management of a converged controller (group "ChannelManagement"): the
// controller's current, configured and supported multichannel types, the channels (virtual NICs)
// of its ports, the mode switch and each channel's link state, LPVID, port type and bandwidth.
#ifndef TOLVANE_KAL_CHANNEL_H
#define TOLVANE_KAL_CHANNEL_H

#include "Kal.h"

#include <cstddef>
#include <cstdint>

inline constexpr int KAL_MAX_PORT_CHANNELS = 16;  // channel records a port's array holds

struct KalChannelMgmtCnaInfo {
    char current[32];
    char configured[32];  // the mode switch reads it
    char supported[256];
};
static_assert(sizeof(KalChannelMgmtCnaInfo) == 320);

struct KalChannelMgmtChannelInfo {
    char Type[32];
    uint32_t FunctionNumber;
    int32_t LogicalLinkState;  // 1 yes-like, 0 no-like, 2 other
    uint8_t MACAddress[6];
    int32_t LPVID;
    int32_t OuterVLANID;
    char vNICName[32];
    int32_t MinBandwidth;
    int32_t MaxBandwidth;
};
static_assert(offsetof(KalChannelMgmtChannelInfo, MACAddress) == 40 && offsetof(KalChannelMgmtChannelInfo, LPVID) == 48 &&
              sizeof(KalChannelMgmtChannelInfo) == 96);

// Whether `type` is a multichannel type the mode switch takes (exact spelling).
bool KAL_IsMultichannelType(const char* type);

int KAL_GetChannelMgmtCnaInfo(KovaTag controller, KalChannelMgmtCnaInfo* info);
// The same for controllers that keep the types in port 0 of their active and configured profiles.
int KAL_GetChannelMgmtCnaInfoPellan(KovaTag controller, KalChannelMgmtCnaInfo* info);
// 1 for a MAC address that does not parse.
int KAL_GetChannelMgmtChannelInfo(KovaTag channel, KalChannelMgmtChannelInfo* info);
// `channels`: room for KAL_MAX_PORT_CHANNELS records; the first 16 channels are read. 1 when there
// is none; the channels read before a failure stay.
int KAL_GetChannelMgmtPortInfo(KovaTag tag, KalChannelMgmtChannelInfo* channels);
// 21 for a type outside the accepted names, before any library call.
int KAL_SetChannelMgmtCnaInfo(KovaTag controller, const KalChannelMgmtCnaInfo* info);
// 21 for a state other than 1 (enabled) or 0 (disabled), before any library call.
int KAL_SetChannelMgmtLogicalLinkState(KovaTag channel, uint8_t state);
int KAL_SetChannelMgmtLPVID(KovaTag channel, int lpvid);
int KAL_SetChannelMgmtPortType(KovaTag channel, const char* type);
int KAL_SetChannelMgmtBandwidth(KovaTag channel, int minimum, int maximum);

#endif
