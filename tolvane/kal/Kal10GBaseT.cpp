// The 10GBASE-T PHY of a converged function: self test and cable TDR test, and their results.
#include "Kal10GBaseT.h"
#include "KalInternal.h"

namespace {

#define KAL_FIELD(rec, field) KalPropertyRequest{#field, &(rec)->field, 0}

// Runs a parameterless action of "BaseT10G"; a failure leaves the library's account in the trace.
int RunPhyAction(KovaTag tag, const char* action) {
    KovaTag phy = 0;
    int rc = KAL_get_node_tag(tag, "BaseT10G", &phy, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    auto blocks = KalNewActionBlocks();
    rc = KalRunAction(phy, action, *blocks);
    if (rc != 0) {
        int code = 0;
        char text[KAL_STATUS_TEXT_SIZE] = {};
        KAL_get_last_status(&code, text);
    }
    return rc;
}

}  // namespace

int KAL_10GBaseT_SelfTest(KovaTag tag) { return RunPhyAction(tag, "SelfTest"); }

int KAL_10GBaseT_RunTDR(KovaTag tag) { return RunPhyAction(tag, "RunTDR"); }

int KAL_10GBaseT_GetSelfTestResult(KovaTag tag, int* result) {
    if (result == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag phy = 0;
    int rc = KAL_get_node_tag(tag, "BaseT10G", &phy, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    KalPropertyRequest req[] = {{"SelfTestResult", result, 0}};
    return KAL_GetIntProperties(phy, 1, req);
}

int KAL_10GBaseT_GetTDRResult(KovaTag tag, Kal10GBaseTTdrResult* r) {
    if (r == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag phy = 0;
    int rc = KAL_get_node_tag(tag, "BaseT10G", &phy, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    KalPropertyRequest req[] = {KAL_FIELD(r, PairAResult),           KAL_FIELD(r, PairBResult),
                                KAL_FIELD(r, PairCResult),           KAL_FIELD(r, PairDResult),
                                KAL_FIELD(r, PairALengthEstimation), KAL_FIELD(r, PairBLengthEstimation),
                                KAL_FIELD(r, PairCLengthEstimation), KAL_FIELD(r, PairDLengthEstimation),
                                KAL_FIELD(r, NVPUsed)};
    return KAL_GetIntProperties(phy, 9, req);
}
