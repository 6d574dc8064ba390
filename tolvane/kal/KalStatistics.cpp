// Statistics and logs: the iSCSI counters of a function, the controller's event-log entries one at
// a time, and its FAT data written into a file by the library.
#include "KalInternal.h"
#include "KalIscsi.h"

#include <cstdio>
#include <cstring>

// Reads data below a given tag by one pattern: KalFindGroup finds the named group, then arrays of
// property requests fill the caller's record, texts before numbers. The first nonzero status ends
// the call and is returned, so a record can be left partly filled. A walk of the event log has to
// begin at entry 0, because that number alone runs the action that refreshes the log. FAT data
// does not come back to the caller: a flag is checked first, then an action is given the name of
// the file to write.
int KAL_GetiSCSIStatistics(KovaTag function, KalIscsiStatistics* stats) {
    return KAL_GetGroup_iSCSIStatistics(function, stats);
}

int KAL_GetGroup_iSCSIStatistics(KovaTag function, KalIscsiStatistics* stats) {
    if (stats == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int rc = KalFindGroup(function, {"iSCSIStatistics"}, &group);
    if (rc != 0) return rc;
    KalPropertyRequest text[] = {KAL_TEXT(stats, LastFailureType), KAL_TEXT(stats, LastSessionFailureType),
                                 KAL_TEXT(stats, LastSessionRmtNodeName), KAL_TEXT(stats, LastTgtFailureAddr),
                                 KAL_TEXT(stats, LastTgtFailureName)};
    if ((rc = KAL_GetStringProperties(group, KalCount(text), text)) != 0) return rc;
    KalPropertyRequest ints[] = {
        KAL_VALUE(stats, LastFailureTime),          KAL_VALUE(stats, LoginAcceptRsps),
        KAL_VALUE(stats, LoginAuthFailRsps),        KAL_VALUE(stats, LoginAuthFails),
        KAL_VALUE(stats, LoginFailures),            KAL_VALUE(stats, LoginNegoFails),
        KAL_VALUE(stats, LoginOtherFailRsps),       KAL_VALUE(stats, LoginRedirectRsps),
        KAL_VALUE(stats, LogoutNormals),            KAL_VALUE(stats, LogoutOthers),
        KAL_VALUE(stats, NodeCount),                KAL_VALUE(stats, NodeRoles),
        KAL_VALUE(stats, PortalCount),              KAL_VALUE(stats, PortalProtocol),
        KAL_VALUE(stats, PortalRole),               KAL_VALUE(stats, PortalTag),
        KAL_VALUE(stats, PortRowStatus),            KAL_VALUE(stats, SessionConnectionTimeout),
        KAL_VALUE(stats, SessionCount),             KAL_VALUE(stats, SessionDigestErrors),
        KAL_VALUE(stats, SessionFailureCount),      KAL_VALUE(stats, SessionFormatErrors)};
    return KAL_GetIntProperties(group, KalCount(ints), ints);
}

// Entry numbers start at 0. A number that has no group below the log ends the call with the status
// of KalFindGroup, before the record is touched.
int KAL_GetEventLogEntry(KovaTag tag, int entry, KalEventLogEntry* out) {
    if (out == nullptr || entry < 0) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag log = 0;
    int rc = KalFindGroup(tag, {"EventLog"}, &log);
    if (rc != 0) return rc;
    if (entry == 0) {
        // The library's view of the log is read afresh once per walk.
        auto blocks = KalNewActionBlocks();
        if ((rc = KalRunAction(log, "RefreshEventLog", *blocks)) != 0) return rc;
    }
    char name[32];
    // Entry 12 looks for the group "EventLogEntry12". The prefix has 13 characters and the largest
    // int 10 digits, so with the NUL at most 24 of the 32 bytes are used.
    std::snprintf(name, sizeof name, "EventLogEntry%d", entry);
    KovaTag group = 0;
    if ((rc = KalFindGroup(log, {name}, &group)) != 0) return rc;
    KalPropertyRequest text[] = {KAL_TEXT(out, Severity), KAL_TEXT(out, Description)};
    if ((rc = KAL_GetStringProperties(group, KalCount(text), text)) != 0) return rc;
    KalPropertyRequest ints[] = {KAL_VALUE(out, SequenceNumber), KAL_VALUE(out, TimeStamp), KAL_VALUE(out, ErrorCode)};
    return KAL_GetIntProperties(group, KalCount(ints), ints);
}

int KAL_GetFatData(KovaTag tag, const char* fileName) {
    // A cut name would name another file.
    if (fileName == nullptr || fileName[0] == '\0' || std::strlen(fileName) >= KOVA_PARAM_SLOT_SIZE)
        return KAL_STATUS_BAD_ARGUMENT;
    KovaTag fat = 0;
    int rc = KalFindGroup(tag, {"FATData"}, &fat);
    if (rc != 0) return rc;
    // Starts at a value other than 0, so that only a 0 stored by the read leads to the no-data
    // answer below.
    int32_t valid = 2;
    KalPropertyRequest flag[] = {{"FATDataValid", &valid, 0}};
    if ((rc = KAL_GetBoolProperties(fat, KalCount(flag), flag)) != 0) return rc;
    if (valid == 0) return KAL_STATUS_NO_FAT_DATA;

    KovaTag action = 0;
    if ((rc = KAL_get_node_tag(fat, "RetrieveFATData", &action, KOVA_NODE_ACTION)) != 0) return rc;
    auto blocks = KalNewActionBlocks();
    // Slot 0 is the action's first parameter. The length check at the top leaves at most 255
    // characters, which fit the 256-byte slot together with their NUL.
    KalPutSlot(blocks->params, 0, fileName);
    // A failed retrieval answers with the action's mapped status (its own code is in the trace),
    // never with 0.
    return KAL_do_action(fat, action, &blocks->params, &blocks->result, 0);
}
