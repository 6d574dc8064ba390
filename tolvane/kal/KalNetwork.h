// KalNetwork: per-function network settings of a converged adapter through the KAL layer (network
// boot and its VLAN, the semi-volatile and permanent MAC address, the transmit throttle, VN-Tag and
// its provisioning), the raw VPD and FRU VPD bytes of a function, and the OEM properties of a
// controller. Every operation takes the KovaTag that discovery keeps for the function or controller.
#ifndef TOLVANE_KAL_NETWORK_H
#define TOLVANE_KAL_NETWORK_H

#include "Kal.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Further statuses of these operations (beside those of Kal.h).
inline constexpr int KAL_STATUS_BAD_MAC = 106;        // an address of all zeros or all 0xFF
inline constexpr int KAL_STATUS_REBOOT_NEEDED = 247;  // the VN-Tag state changed
inline constexpr int KAL_STATUS_NOT_SUPPORTED = 251;  // no VN-Tag state, no FRU VPD, no VN-Tag profile

// Buffer sizes of the VPD reads: the least each accepts.
inline constexpr uint32_t KAL_VPD_MIN = 1024;
inline constexpr uint32_t KAL_FRU_VPD_MIN = 1536;

// Six bytes in transmission order.
using KalMacAddress = std::array<uint8_t, 6>;

// "SetNetworkBoot": enabled nonzero sends "Enabled", else "Disabled"; bootType may be null (no
// value). 0, 114, or the lookup's status. A failed action is 114 whatever its last-status code.
int KAL_SetNetbootParams(KovaTag function, const char* bootType, int enabled);
// "ConfigureVLAN" with the id and priority. Statuses as KAL_SetNetbootParams.
int KAL_SetVLANProps(KovaTag function, uint32_t vlanId, uint32_t vlanPriority);

// The MAC writes; the new address takes effect after a reboot. 0; 106 all zeros or all 0xFF (no
// library call); the write's status.
int KAL_SetVolatileMACAddress(KovaTag function, KalMacAddress mac);
int KAL_SetNonVolatileMACAddress(KovaTag function, KalMacAddress mac);

// The MAC address as the library takes it: "%02x-%02x-%02x-%02x-%02x-%02x".
void KAL_MacToText(const KalMacAddress& mac, char (&text)[18]);

int KAL_GetTxThrottle(KovaTag function, int* throttle);  // a failed read leaves 0
int KAL_SetTxThrottle(KovaTag function, int throttle);

// state: 1 enabled, 0 otherwise. 0; 251 when the state cannot be read; 4 null output.
int KAL_GetVNTagState(KovaTag function, int* state);
// 0 (unchanged); 247 changed (reboot needed); 251 not supported; the write's status.
int KAL_SetVNTagState(KovaTag function, int state);
// Runs "ConfigureProvisionInfo" of the VN-Tag profile whose FunctionNumber matches. 0; 114 no such
// profile or a failed action (whatever its last-status code); 251 no profile at all; a lookup or
// read status, or the action's own when its last status cannot be fetched.
int KAL_VNTagConfigProvisionInfo(KovaTag function, int functionNumber, const char* provisionInfo);

// The raw VPD (pieces "VPDData0".."VPDData8") and FRU VPD ("FRUVPDData0".."FRUVPDData10") of a
// function. *length: the buffer's size in, the bytes written out (0 after a failure). 0; 4 null
// argument; 7 buffer below the minimum or the pieces do not fit; 251 (FRU) no FRU VPD; a library
// status.
int KAL_GetVPD(KovaTag function, uint8_t* buffer, uint32_t* length);
int KAL_GetFRUVPD(KovaTag function, uint8_t* buffer, uint32_t* length);

// A converged controller's OEM group.
struct KalOemProperties {
    char VantrySerialNumber[256];
    char OEMSerialNumber[256];
    int32_t PersonalityManagementWord;
};
static_assert(sizeof(KalOemProperties) == 516 && offsetof(KalOemProperties, OEMSerialNumber) == 256 &&
              offsetof(KalOemProperties, PersonalityManagementWord) == 512);

// Reads the "OEM" group of the controller. 0; 4 null record; the failing status of the layer.
int JX_GetOEMProperties(KovaTag controller, KalOemProperties* props);

#endif
