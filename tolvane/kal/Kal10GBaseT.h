// Kal10GBaseT: the 10GBASE-T PHY of a converged function, group "BaseT10G" below the function's
// node: its self test and cable TDR (time-domain reflectometry) test and their results.
#ifndef TOLVANE_KAL_10GBASET_H
#define TOLVANE_KAL_10GBASET_H

#include "Kal.h"

#include <cstdint>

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

// Run "SelfTest" / "RunTDR": 0 or the action's failure.
int KAL_10GBaseT_SelfTest(KovaTag tag);
int KAL_10GBaseT_RunTDR(KovaTag tag);
// "SelfTestResult" into `result`; the nine TDR results into the record. A field whose property
// cannot be read holds 0 and the failure is returned.
int KAL_10GBaseT_GetSelfTestResult(KovaTag tag, int* result);
int KAL_10GBaseT_GetTDRResult(KovaTag tag, Kal10GBaseTTdrResult* result);

#endif
