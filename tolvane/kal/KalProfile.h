// KalProfile: profile management of newer converged controllers (group "ProfileManagement": the
// available profiles, the active profile and the one configured for the next start, their ports'
// function protocols), and three controller-wide operations: the factory-defaults reset, the FFV
// name and the firmware command line.
#ifndef TOLVANE_KAL_PROFILE_H
#define TOLVANE_KAL_PROFILE_H

#include "Kal.h"

#include <cstddef>
#include <cstdint>

inline constexpr int KAL_STATUS_TOO_MANY_PROFILES = 191;

inline constexpr int KAL_MAX_PROFILES = 32;
inline constexpr int KAL_MAX_PROFILE_PROTOCOLS = 32;
inline constexpr int KAL_MAX_PROFILE_PORTS = 16;
inline constexpr int KAL_MAX_PROFILE_FUNCTIONS = 16;
// "SetPortProtocols" takes one parameter slot per port.
inline constexpr int KAL_MAX_PROTOCOL_PORTS = KOVA_PARAM_SLOTS;

// Protocol codes of "ProtocolName" and "Protocol"; any other text is 0.
inline constexpr int KAL_PROTOCOL_NIC = 1;
inline constexpr int KAL_PROTOCOL_ISCSI = 2;
inline constexpr int KAL_PROTOCOL_FCOE = 3;
inline constexpr int KAL_PROTOCOL_NIC_ROCE = 4;

struct KalProfileFunction {
    int32_t protocol;
};

struct KalProfilePort {
    int32_t functionCount;
    KalProfileFunction functions[KAL_MAX_PROFILE_FUNCTIONS];
    int32_t MaxRoCEPFCount;  // active profile only
};
static_assert(sizeof(KalProfilePort) == 72 && offsetof(KalProfilePort, MaxRoCEPFCount) == 68);

struct KalProfileSetting {
    int32_t ProfileId;
    int32_t portCount;
    KalProfilePort ports[KAL_MAX_PROFILE_PORTS];
};
static_assert(sizeof(KalProfileSetting) == 8 + 16 * 72);

struct KalProfileProtocol {
    int32_t protocol;
    int32_t FunctionCount;
};

struct KalProfileEntry {
    int32_t ProfileId;
    int32_t protocolCount;
    char description[64];
    KalProfileProtocol protocols[KAL_MAX_PROFILE_PROTOCOLS];
};
static_assert(sizeof(KalProfileEntry) == 72 + 32 * 8);

struct KalProfileInfo {
    int32_t valid;           // 1 once the whole tree was read
    int32_t rebootRequired;  // "RebootRequired" reads "Yes"
    int32_t profileCount;
    int32_t limits[2];       // both set to 4 by the reader
    KalProfileSetting active;
    KalProfileSetting configured;
    KalProfileEntry profiles[KAL_MAX_PROFILES];
};
static_assert(offsetof(KalProfileInfo, active) == 20 && offsetof(KalProfileInfo, profiles) == 20 + 2 * 1160 &&
              sizeof(KalProfileInfo) == 20 + 2 * 1160 + 32 * 328);

struct KalPMFunctionProfile {
    int32_t protocol;
    uint32_t FunctionNumber;
    uint8_t MACAddress[6];
};
static_assert(offsetof(KalPMFunctionProfile, MACAddress) == 8);

// The protocol code of a "ProtocolName" or "Protocol" text.
int KAL_ProtocolCode(const char* text);

// The caller clears the record. 0, 191 (more than 32 profiles), or the first failure, leaving what
// was filled and valid 0.
int KAL_GetProfileInfo(KovaTag controller, KalProfileInfo* info);
// Selects the setting's profile and its ports' function protocols. A setting of more than six
// ports, or a port of more than 16 functions, is refused with 4 before any library call.
int KAL_SetPortProtocols(KovaTag controller, const KalProfileSetting* setting);
int KAL_SetProfileID(KovaTag controller, int profileId);
int KAL_PM_SetFactoryDefaults(KovaTag controller);
int KAL_PM_SaveProfile(KovaTag controller);
int KAL_SetMaxFunctionNumber(KovaTag controller, int number);  // -1: none
// `function`: a function group as KAL_EnumeratePMPortFunctions lists it.
int KAL_GetPMFunctionProfileSetting(KovaTag function, KalPMFunctionProfile* profile);

// 0, the library's last-status code of a failed reset, or the action's failure when that code is
// 0 or cannot be had: a failed reset never answers 0.
int KAL_ResetFactoryDefaults(KovaTag controller);
int KAL_SetFFVName(KovaTag controller, const char* name);
// 4 for a missing or empty text, or one longer than a parameter holds; else 0, 64 or the library's
// own status.
int KAL_Run_FwCli(KovaTag tag, const char* first, const char* second);

#endif
