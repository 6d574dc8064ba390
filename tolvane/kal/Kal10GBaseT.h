// Kal10GBaseT: the 10GBASE-T PHY of a converged function, group "BaseT10G" below the function's
// node: its attributes and counters, the cable's nominal velocity of propagation (NVP), its self
// test and cable TDR (time-domain reflectometry) test and their results.
#ifndef TOLVANE_KAL_10GBASET_H
#define TOLVANE_KAL_10GBASET_H

#include "Kal.h"

#include <cstddef>
#include <cstdint>

inline constexpr int KAL_STATUS_PHY_NOT_SUPPORTED = 14;  // the PHY cannot clear its counters

struct Kal10GBaseTAttributes {
    int32_t DiagStatus;  // "10GBaseTDiagStatus"
    int32_t TimeSinceLinkHigh;
    int32_t TimeSinceLinkLow;
    int32_t AverageMSEPairA;
    int32_t AverageMSEPairB;
    int32_t AverageMSEPairC;
    int32_t AverageMSEPairD;
    int32_t LDPCFrameHigh;
    int32_t LDPCFrameLow;
    int32_t PHYCRC8High;
    int32_t PHYCRC8Low;
    int32_t Temperature;
    int32_t PairASNR;
    int32_t PairBSNR;
    int32_t PairCSNR;
    int32_t PairDSNR;
    int32_t NVPValue;
    int32_t PhyLinkDownReason;
};
static_assert(sizeof(Kal10GBaseTAttributes) == 72 && offsetof(Kal10GBaseTAttributes, NVPValue) == 64);

struct Kal10GBaseTCounters {
    int64_t MDIPLLEventCounter;  // 32-bit values kept in 64-bit fields
    int64_t EMIEventCounter;     // "10GEMIEventCounter"
    int64_t PHYFrameCounter;
};
static_assert(sizeof(Kal10GBaseTCounters) == 24);

struct Kal10GBaseTTdrResult {
    int32_t PairAResult;
    int32_t PairBResult;
    int32_t PairCResult;
    int32_t PairDResult;
    int32_t PairALengthEstimation;
    int32_t PairBLengthEstimation;
    int32_t PairCLengthEstimation;
    int32_t PairDLengthEstimation;
    int32_t NVPUsed;
};

// A field whose property cannot be read holds 0. The attributes answer the failure of the decimal
// values, the hexadecimal ones or "PhyLinkDownReason" (an unreadable "NVPValue" only reads 0); the
// counters answer the failure of the two event counters only.
int KAL_10GBaseT_GetAttributes(KovaTag tag, Kal10GBaseTAttributes* attributes);
int KAL_10GBaseT_GetStatistics(KovaTag tag, Kal10GBaseTCounters* counters);
// 14 when "IsClearCountersSupported" reads as no, else the action's status.
int KAL_10GBaseT_ClearCounters(KovaTag tag);
int KAL_10GBaseT_SetCableNVP(KovaTag tag, int nvp);

// Run "SelfTest" / "RunTDR": 0 or the action's failure.
int KAL_10GBaseT_SelfTest(KovaTag tag);
int KAL_10GBaseT_RunTDR(KovaTag tag);
// "SelfTestResult" into `result`; the nine TDR results into the record. A field whose property
// cannot be read holds 0 and the failure is returned.
int KAL_10GBaseT_GetSelfTestResult(KovaTag tag, int* result);
int KAL_10GBaseT_GetTDRResult(KovaTag tag, Kal10GBaseTTdrResult* result);

#endif
