// The 10GBASE-T PHY of a converged function: attributes, counters, cable NVP, self test and cable
// TDR test, and their results.
#include "Kal10GBaseT.h"
#include "KalInternal.h"

#include <cstdio>

namespace {

// Stringizing makes the field's name the property name too, so renaming a struct field changes
// what is asked of the library. The size stays 0, which the numeric readers ignore; a text
// destination needs an entry with its real width.
#define KAL_FIELD(rec, field) KalPropertyRequest{#field, &(rec)->field, 0}

// Properties and actions of the PHY are addressed to the group's own tag, so each public call
// resolves it first and returns the lookup's failure unchanged.
int FindPhy(KovaTag tag, KovaTag* phy) { return KAL_get_node_tag(tag, "BaseT10G", phy, KOVA_NODE_GROUP); }

// Runs a parameterless action of "BaseT10G"; a failure leaves the library's account in the trace.
int RunPhyAction(KovaTag tag, const char* action) {
    KovaTag phy = 0;
    int rc = FindPhy(tag, &phy);
    if (rc != 0) return rc;
    auto blocks = KalNewActionBlocks();
    rc = KalRunAction(phy, action, *blocks);
    if (rc != 0) {
        // The fetch's own outcome is dropped: the caller still gets the status of the failed
        // action in rc.
        int code = 0;
        char text[KAL_STATUS_TEXT_SIZE] = {};
        KAL_get_last_status(&code, text);
    }
    return rc;
}

}  // namespace

int KAL_10GBaseT_SelfTest(KovaTag tag) { return RunPhyAction(tag, "SelfTest"); }

// The returned status covers the action alone; the pair results and length estimations are read
// separately through KAL_10GBaseT_GetTDRResult.
int KAL_10GBaseT_RunTDR(KovaTag tag) { return RunPhyAction(tag, "RunTDR"); }

int KAL_10GBaseT_GetSelfTestResult(KovaTag tag, int* result) {
    if (result == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag phy = 0;
    int rc = FindPhy(tag, &phy);
    if (rc != 0) return rc;
    KalPropertyRequest req[] = {{"SelfTestResult", result, 0}};
    return KAL_GetIntProperties(phy, 1, req);
}

int KAL_10GBaseT_GetTDRResult(KovaTag tag, Kal10GBaseTTdrResult* r) {
    if (r == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag phy = 0;
    int rc = FindPhy(tag, &phy);
    if (rc != 0) return rc;
    KalPropertyRequest req[] = {KAL_FIELD(r, PairAResult),           KAL_FIELD(r, PairBResult),
                                KAL_FIELD(r, PairCResult),           KAL_FIELD(r, PairDResult),
                                KAL_FIELD(r, PairALengthEstimation), KAL_FIELD(r, PairBLengthEstimation),
                                KAL_FIELD(r, PairCLengthEstimation), KAL_FIELD(r, PairDLengthEstimation),
                                KAL_FIELD(r, NVPUsed)};
    // The count must match the entries in req; all nine fields are int32_t, the width this reader
    // writes.
    return KAL_GetIntProperties(phy, 9, req);
}

int KAL_10GBaseT_GetAttributes(KovaTag tag, Kal10GBaseTAttributes* a) {
    if (a == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag phy = 0;
    int rc = FindPhy(tag, &phy);
    if (rc != 0) return rc;
    KalPropertyRequest decimals[] = {
        KAL_FIELD(a, TimeSinceLinkHigh), KAL_FIELD(a, TimeSinceLinkLow), KAL_FIELD(a, AverageMSEPairA),
        KAL_FIELD(a, AverageMSEPairB),   KAL_FIELD(a, AverageMSEPairC),  KAL_FIELD(a, AverageMSEPairD),
        KAL_FIELD(a, LDPCFrameHigh),     KAL_FIELD(a, LDPCFrameLow),     KAL_FIELD(a, PHYCRC8High),
        KAL_FIELD(a, PHYCRC8Low),        KAL_FIELD(a, Temperature)};
    // A failure here returns before the hexadecimal values, the NVP and the link-down reason are
    // requested.
    if ((rc = KAL_GetIntProperties(phy, 11, decimals)) != 0) return rc;
    // DiagStatus is spelled out because its property name starts with a digit, which a C++ field
    // name cannot do, so KAL_FIELD cannot produce it.
    KalPropertyRequest hex[] = {{"10GBaseTDiagStatus", &a->DiagStatus, 0}, KAL_FIELD(a, PairASNR),
                                KAL_FIELD(a, PairBSNR), KAL_FIELD(a, PairCSNR), KAL_FIELD(a, PairDSNR)};
    if ((rc = KAL_GetHexProperties(phy, 5, hex)) != 0) return rc;
    KalPropertyRequest nvp[] = {KAL_FIELD(a, NVPValue)};
    KAL_GetIntProperties(phy, 1, nvp);  // a PHY without it reads 0
    KalPropertyRequest reason[] = {KAL_FIELD(a, PhyLinkDownReason)};
    return KAL_GetIntProperties(phy, 1, reason);
}

int KAL_10GBaseT_GetStatistics(KovaTag tag, Kal10GBaseTCounters* c) {
    if (c == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag phy = 0;
    int rc = FindPhy(tag, &phy);
    if (rc != 0) return rc;
    KalPropertyRequest frames[] = {KAL_FIELD(c, PHYFrameCounter)};
    // The result is discarded, so an unreadable frame counter does not stop the event counters
    // from being read.
    KAL_GetInt64Properties(phy, 1, frames);
    // The event counters are 32-bit values.
    int32_t pll = 0;
    // The int reader writes four bytes, so it fills these locals rather than the 64-bit fields,
    // where half of each would stay unwritten.
    int32_t emi = 0;
    KalPropertyRequest events[] = {{"MDIPLLEventCounter", &pll, 0}, {"10GEMIEventCounter", &emi, 0}};
    rc = KAL_GetIntProperties(phy, 2, events);
    // Copied even when the read failed, before rc is returned. Widening keeps the sign: -1 stays
    // -1.
    c->MDIPLLEventCounter = pll;
    c->EMIEventCounter = emi;
    return rc;
}

int KAL_10GBaseT_ClearCounters(KovaTag tag) {
    KovaTag phy = 0;
    int rc = FindPhy(tag, &phy);
    if (rc != 0) return rc;
    int32_t supported = 2;
    KalPropertyRequest req[] = {{"IsClearCountersSupported", &supported, 0}};
    if ((rc = KAL_GetBoolProperties(phy, 1, req)) != 0) return rc;
    // Only a clear no (0) refuses. The reader's third value, 2, goes on to the action, whose
    // status then decides.
    if (supported == 0) return KAL_STATUS_PHY_NOT_SUPPORTED;
    auto blocks = KalNewActionBlocks();
    return KalRunAction(phy, "ClearCounters", *blocks);
}

int KAL_10GBaseT_SetCableNVP(KovaTag tag, int nvp) {
    KovaTag phy = 0;
    int rc = FindPhy(tag, &phy);
    if (rc != 0) return rc;
    // Room for any 32-bit int: "-2147483648" takes 11 characters and the terminator. The value is
    // passed on without a range check here.
    char text[16];
    std::snprintf(text, sizeof text, "%d", nvp);
    return KalWriteProperty(phy, "NVPValue", text);
}
