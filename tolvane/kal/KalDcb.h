// KalDcb: the data-center bridging settings of a converged adapter port: local LLDP, the DCBX port
// variables, priority flow control, priority groups, congestion notification and application
// TLVs. For each feature the library keeps what this end wants (administrator), what is in force
// (operational) and, for QCN, what the link partner advertises (peer). Readers fill a record per
// feature; writers change the administrator side only. Every operation takes the KovaTag of the
// node that holds the "LLDP" and "DCBX" groups.
//
// Flags read as 1 (on), 0 (off) or 2 (neither, or unreadable); a writer takes 1, 0, or -1 to leave
// the property alone, and refuses anything else with 21. Bitmaps read from and write as
// hexadecimal; a bitmap or number of -1 (all bits set) leaves the value alone where a writer sends it.
#ifndef TOLVANE_KAL_DCB_H
#define TOLVANE_KAL_DCB_H

#include "Kal.h"

#include <cstdint>

inline constexpr int KAL_STATUS_NOT_SUPPORTED_DCB = 2;  // KAL_GetTlvProperties, KAL_SetTlvProperties
inline constexpr int KAL_DCB_PRIORITY_GROUPS = 8;
inline constexpr int KAL_DCB_APP_TLVS = 15;
inline constexpr uint32_t KAL_DCB_KEEP = 0xFFFFFFFFu;  // a bitmap of -1: leave it

struct KalLldpSettings {
    int32_t TxState;
    int32_t RxState;
    int32_t PortDescriptionTLV;
    int32_t SystemDescriptionTLV;
    int32_t SystemNameTLV;
    int32_t SystemCapabilitiesTLV;
};

struct KalDcbxPortVars {
    int32_t OperatingVersion;
    int32_t MaxVersion;
    int32_t DCBXMode;   // 1 "CEE", 0 "CIN"
    int32_t DCBXState;
};

struct KalDcbPfcSettings {
    struct {
        int32_t Willing;
        int32_t Advertise;
        int32_t Enabled;
        uint32_t PriorityBitMap;
    } admin;
    int32_t unused[2];
    struct {
        int32_t Synced;
        int32_t Error;
        int32_t OperationalMode;
        uint32_t PriorityBitMap;  // all bits set until read
    } oper;
};

struct KalPgEntry {
    int32_t unused;
    uint32_t PriorityMembership;  // the priorities that belong to the group
    int32_t Bandwidth;            // percent of the link
};

struct KalPgSettings {
    struct {
        KalPgEntry pg[KAL_DCB_PRIORITY_GROUPS];
        int32_t Willing;
        int32_t Advertise;
        int32_t Enabled;
        int32_t NumPGSupported;
        uint32_t PG15PriorityMembership;
    } admin;
    struct {
        KalPgEntry pg[KAL_DCB_PRIORITY_GROUPS];
        int32_t unused[2];
        int32_t Synced;
        int32_t Error;
        int32_t OperationalMode;
        int32_t NumPGSupported;
        uint32_t PG15PriorityMembership;
    } oper;
};

struct KalQcnSettings {
    struct {
        int32_t Advertise;
        int32_t Enabled;
        uint32_t CNPVBitMap;
        int32_t spare;
        int32_t Willing;
    } admin;
    struct {
        int32_t Advertise;
        int32_t Enabled;
        int32_t Error;
        uint32_t CNPVBitMap;
        uint32_t ReadyBitMap;
        int32_t Willing;
    } peer;
    struct {
        int32_t Error;
        int32_t OperationalMode;
        uint32_t CNPVBitMap;
        uint32_t ReadyBitMap;
        int32_t Synced;
    } oper;
};
static_assert(sizeof(KalQcnSettings) == 16 * 4, "sixteen values");

struct KalAppTlvEntry {
    uint32_t ProtocolSelector;
    uint32_t ProtocolID;
    uint32_t PriorityBitMap;
    uint32_t OUI;
};

struct KalAppTlvSettings {
    struct {
        int32_t Willing;
        int32_t Advertise;
        int32_t Enabled;
        KalAppTlvEntry tlv[KAL_DCB_APP_TLVS];
        int32_t spare;
    } admin;
    struct {
        int32_t spare;
        int32_t Synced;
        int32_t Error;
        int32_t OperationalMode;
        KalAppTlvEntry tlv[KAL_DCB_APP_TLVS];
    } oper;
};

struct KalAppTlvRequest {
    int32_t ProtocolSelector;
    int32_t ProtocolID;
    int32_t PriorityBitMap;
};

int KAL_GetLldpProperties(KovaTag tag, KalLldpSettings* lldp);
int KAL_SetLldpProperties(KovaTag tag, const KalLldpSettings* lldp);
int KAL_GetDcbxPortVars(KovaTag tag, KalDcbxPortVars* vars);
int KAL_SetDcbxPortVars(KovaTag tag, const KalDcbxPortVars* vars);  // DCBXMode and DCBXState

int KAL_GetTags_PFC(KovaTag tag, KovaTag* admin, KovaTag* oper);
int KAL_GetPfcProperties(KovaTag tag, KalDcbPfcSettings* pfc);
int KAL_SetPfcProperties(KovaTag tag, const KalDcbPfcSettings* pfc);  // administrator part

int KAL_GetTags_PGSettings(KovaTag tag, KovaTag* admin, KovaTag* oper);
int KAL_GetPGProperties(KovaTag tag, KalPgSettings* pg);
int KAL_SetPGProperties(KovaTag tag, const KalPgSettings* pg);   // administrator flags
// Both send every administrator group's membership and bandwidth (the current value where the
// record holds -1) through "ConfigurePGSettings", then PG15's membership.
int KAL_SetPGPriorities(KovaTag tag, const KalPgSettings* pg);
int KAL_SetPGBandwidths(KovaTag tag, const KalPgSettings* pg);

int KAL_GetTags_QCN(KovaTag tag, KovaTag* admin, KovaTag* oper, KovaTag* peer);
int KAL_GetQCNProperties(KovaTag tag, KalQcnSettings* qcn);
int KAL_SetQCNProperties(KovaTag tag, const KalQcnSettings* qcn);  // administrator flags

int KAL_GetAppTlvProperties(KovaTag tag, KalAppTlvSettings* tlv);
int KAL_SetAppTlvProperties(KovaTag tag, const KalAppTlvSettings* tlv);  // administrator flags
int KAL_AddAppTlv(KovaTag tag, const KalAppTlvRequest* request);
// Deletes every administrator application TLV, best effort: 0 unless a group cannot be found. A
// TLV that is still there afterwards is written to the debug log.
int KAL_DelAppTlv(KovaTag tag);

int KAL_GetTlvProperties();  // always 2: nothing is done
int KAL_SetTlvProperties();  // always 2: nothing is done

#endif
