// Property setters: single settings of converged functions and ports written as the library's
// texts (the iSCSI initiator's names, BIOS, multipath and iSNS flags, login options and CHAP of the
// initiator, targets and send-target portals, a target's ETO, a NIC function's SR-IOV, VEPA and MAC,
// an FCoE port's state and beacon). Each stops at its first failure; earlier writes stay.
#ifndef TOLVANE_KAL_SETTERS_H
#define TOLVANE_KAL_SETTERS_H

#include "Kal.h"
#include "KalIscsiRecords.h"

#include <cstdint>

inline constexpr int KAL_STATUS_BEACON_ON = 147;

// A state of -1 leaves it, 1 enables, 0 disables; an all-zero or all-0xFF MAC leaves the address.
struct KalNicSettings {
    int32_t MaxBitsPerSecond;  // not written: the library sets bandwidth elsewhere
    uint8_t MACAddress[6];
    int32_t SRIOVState;
    int32_t VEPAState;
};

struct KalPortSettings {
    int32_t beacon;     // -1 leave, 1 on, 0 off
    int32_t PortState;  // 1 enable, 0 disable, other values leave
};

int KAL_SetiSCSILogicalProperties(KovaTag function, const KalIscsiLogicalProperties* initiator);
int KAL_SetiSCSIPhysicalProperties(KovaTag function, const int32_t* biosEnable);
int KAL_SetiSCSI_MPIO(KovaTag function, uint8_t enabled);
int KAL_SetiSNSState(KovaTag function, int32_t state);
int KAL_SetiSCSILoginOptions(KovaTag function, const KalLoginOptions* options);
int KAL_SetTargetLoginOptions(KovaTag target, const KalLoginOptions* options);
int KAL_SetSendTargetPortalLoginOptions(KovaTag portal, const KalLoginOptions* options);
int KAL_SetiSCSIAuthOptions(KovaTag function, const KalAuthSettings* auth);
int KAL_SetTargetAuthOptions(KovaTag target, const KalAuthSettings* auth);
int KAL_SetSendTargetPortalAuthOptions(KovaTag portal, const KalAuthSettings* auth);
int KAL_SetTargetProperties(KovaTag target, const int32_t* eto);
int KAL_SetNicPhysicalProperties(KovaTag function, const KalNicSettings* settings);
int KAL_SetPortPhysicalProperties(KovaTag port, const KalPortSettings* settings);

#endif
