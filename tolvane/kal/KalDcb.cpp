// Data-center bridging settings of a converged adapter port: readers of the LLDP, DCBX, PFC,
// priority-group, QCN and application-TLV groups, and the writers of their administrator side.
#include "KalDcb.h"
#include "KalInternal.h"

#include "LogMessageCommon.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// Moves data-center bridging settings between a port's property groups and the caller's records.
// Each feature has a tag lookup that turns the port's tag into its administrator and operational
// groups; readers then fill both sides of a record in batches, while writers touch the
// administrator side only. Simple flags are written property by property, but priority groups and
// application TLVs change through library actions. Nothing is rolled back, so a failure midway
// leaves earlier fields read or earlier settings written. KAL_FIELD takes the property name from
// the record's field name, so renaming a field also changes which property is asked for.
#define KAL_FIELD(rec, field) KalPropertyRequest{#field, &(rec).field, 0}

// One flag of a writer: 1 writes `on`, 0 `off`, -1 leaves the property alone.
struct FlagWrite {
    // The property's name in the library, which need not come from a record field.
    const char* name;
    int32_t value;
    const char* on;
    const char* off;
};

// Writes the flags in order; any other value stops the writer with 21, the earlier ones written.
int WriteFlags(KovaTag group, std::initializer_list<FlagWrite> flags) {
    for (const FlagWrite& f : flags) {
        if (f.value == -1) continue;
        // Values are checked one at a time, not up front. With Enabled 1, Advertise -1 and Willing
        // 2, Enabled is written as "yes", Advertise is skipped, and Willing ends the call with an
        // error while Enabled stays changed.
        if (f.value != 0 && f.value != 1) return KAL_STATUS_NO_ENTRY;
        int rc = KalWriteProperty(group, f.name, f.value == 1 ? f.on : f.off);
        if (rc != 0) return rc;
    }
    return 0;
}

// Shared by the PFC, priority-group and QCN writers. The three values have the same type and are
// matched by position, so a swapped pair compiles without complaint; the order is enabled,
// advertise, willing, which is also the order of the writes.
int WriteYesNo(KovaTag group, int32_t enabled, int32_t advertise, int32_t willing) {
    return WriteFlags(group, {{"Enabled", enabled, "yes", "no"},
                              {"Advertise", advertise, "yes", "no"},
                              {"Willing", willing, "yes", "no"}});
}

int WriteHex(KovaTag group, const char* name, uint32_t value) {
    // The longest text, "0xffffffff", takes 11 bytes with its terminator. Digits are lower case
    // and unpadded, so 8 becomes "0x8".
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return KalWriteProperty(group, name, text);
}

// Looks up "DCBX"/`feature` and the named groups below it.
int FeatureGroups(KovaTag tag, const char* feature, std::initializer_list<std::pair<const char*, KovaTag*>> groups) {
    KovaTag base = 0;
    int rc = KalFindGroup(tag, {"DCBX", feature}, &base);
    if (rc != 0) return rc;
    for (const auto& [name, out] : groups) {
        rc = KAL_get_node_tag(base, name, out, KOVA_NODE_GROUP);
        if (rc != 0) return rc;
    }
    return 0;
}

// The group of `path` below `tag` that an operation on `rec` works in; 4 without a record.
int RecordGroup(const void* rec, KovaTag tag, std::initializer_list<const char*> path, KovaTag* group) {
    // Checked before the lookup, so a null record costs no library call and callers may
    // dereference `rec` once this returns 0.
    if (rec == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    return KalFindGroup(tag, path, group);
}

// At namespace scope the arrays behind these lists live as long as the program. A list built
// inside a function and returned from it would point at an array that is gone.
constexpr std::initializer_list<const char*> kLldpPath = {"LLDP", "LocalConfiguration"};
constexpr std::initializer_list<const char*> kDcbxPortVarsPath = {"DCBX", "DCBXPortVars"};

// Used by the operations that change application TLVs. The reader looks up the parent group
// instead, since it needs the operational side as well.
int AppTlvAdminGroup(KovaTag tag, KovaTag* admin) {
    return KalFindGroup(tag, {"DCBX", "ApplicationTLVGroups", "AdministratorTLVSetting"}, admin);
}

// The groups "PG0" to "PG7" below `group`: each one's "Bandwidth" and "PriorityMembership".
int ReadPriorityGroups(KovaTag group, KalPgEntry* entries) {
    for (int i = 0; i < KAL_DCB_PRIORITY_GROUPS; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "PG%d", i);
        KovaTag pg = 0;
        // All eight groups must exist: a missing one ends the read with its status, and the
        // entries from that index on keep what the caller had in them.
        int rc = KAL_get_node_tag(group, name, &pg, KOVA_NODE_GROUP);
        if (rc != 0) return rc;
        KalPropertyRequest bw[] = {{"Bandwidth", &entries[i].Bandwidth, 0}};
        if ((rc = KAL_GetIntProperties(pg, 1, bw)) != 0) return rc;
        KalPropertyRequest members[] = {{"PriorityMembership", &entries[i].PriorityMembership, 0}};
        if ((rc = KAL_GetHexProperties(pg, 1, members)) != 0) return rc;
    }
    return 0;
}

// "NumPGSupported" of a PG group: 0 stands for eight; `unreadable` when it cannot be read.
int32_t NumPgSupported(KovaTag group, int32_t unreadable) {
    int32_t n = 0;
    KalPropertyRequest req[] = {{"NumPGSupported", &n, 0}};
    if (KAL_GetIntProperties(group, 1, req) != 0) return unreadable;
    // A readable 0 never reaches the caller as 0; it becomes 8. A caller that passes 0 as
    // `unreadable` can therefore tell a failed read from a real count, while one that passes 8
    // cannot.
    return n == 0 ? KAL_DCB_PRIORITY_GROUPS : n;
}

// "PG15PriorityMembership" when the group has it: 0 for a missing property, else the read's status.
int ReadPg15(KovaTag group, uint32_t* members) {
    KovaTag prop = 0;
    // A missing property is no error and leaves *members untouched, so the caller has to preset
    // it.
    if (KAL_get_node_tag(group, "PG15PriorityMembership", &prop, KOVA_NODE_PROPERTY) != 0) return 0;
    KalPropertyRequest req[] = {{"PG15PriorityMembership", members, 0}};
    return KAL_GetHexProperties(group, 1, req);
}

// The application TLVs "ApplicationTLV0" .. "ApplicationTLV14" below `group`, up to the first
// missing one.
int ReadAppTlvs(KovaTag group, KalAppTlvEntry* entries) {
    for (int i = 0; i < KAL_DCB_APP_TLVS; ++i) {
        // The longest name, "ApplicationTLV14", needs 17 bytes with its terminator.
        char name[24];
        std::snprintf(name, sizeof name, "ApplicationTLV%d", i);
        KovaTag tlv = 0;
        // A gap ends the list: with instances 0, 1 and 3 present, only 0 and 1 are read. Entries
        // past the end are not cleared and no count is returned, so a caller has to initialize the
        // array to recognize unused entries.
        if (KAL_get_node_tag(group, name, &tlv, KOVA_NODE_GROUP) != 0) break;
        KalPropertyRequest req[] = {KAL_FIELD(entries[i], ProtocolSelector), KAL_FIELD(entries[i], ProtocolID),
                                    KAL_FIELD(entries[i], PriorityBitMap), KAL_FIELD(entries[i], OUI)};
        int rc = KAL_GetHexProperties(tlv, 4, req);
        if (rc != 0) return rc;
    }
    return 0;
}

// "ConfigurePGSettings" of every administrator group, then PG15's membership.
int ConfigurePriorityGroups(KovaTag tag, const KalPgSettings* pg) {
    if (pg == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag admin = 0;
    KovaTag oper = 0;
    int rc = KAL_GetTags_PGSettings(tag, &admin, &oper);
    if (rc != 0) return rc;
    auto blocks = KalNewActionBlocks();
    for (int i = 0; i < KAL_DCB_PRIORITY_GROUPS; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "PG%d", i);
        KovaTag group = 0;
        if ((rc = KAL_get_node_tag(admin, name, &group, KOVA_NODE_GROUP)) != 0) return rc;
        // A copy, because the caller's record is const and its keep markers are replaced here by
        // values read from the group.
        KalPgEntry now = pg->admin.pg[i];
        if (now.PriorityMembership == KAL_DCB_KEEP) {
            now.PriorityMembership = 0;
            KalPropertyRequest req[] = {{"PriorityMembership", &now.PriorityMembership, 0}};
            if ((rc = KAL_GetHexProperties(group, 1, req)) != 0) return rc;
        }
        if (now.Bandwidth == -1) {
            KalPropertyRequest req[] = {{"Bandwidth", &now.Bandwidth, 0}};
            if ((rc = KAL_GetIntProperties(group, 1, req)) != 0) return rc;
        }
        // The blocks are reused for all eight groups, so the previous group's parameters and
        // result are wiped before the next values go in.
        blocks->Clear();
        std::snprintf(blocks->params.slot[0], KOVA_PARAM_SLOT_SIZE, "0x%x", now.PriorityMembership);
        KalPutSlotInt(blocks->params, 1, now.Bandwidth);
        if ((rc = KalRunAction(group, "ConfigurePGSettings", *blocks)) != 0) return rc;
    }
    if (pg->admin.PG15PriorityMembership == KAL_DCB_KEEP) return 0;
    KovaTag prop = 0;
    // A group without this property counts as success: PG0 to PG7 are already configured, and
    // there is nowhere to put the value.
    if (KAL_get_node_tag(admin, "PG15PriorityMembership", &prop, KOVA_NODE_PROPERTY) != 0) return 0;
    // Written as the readers read it back: hexadecimal.
    return WriteHex(admin, "PG15PriorityMembership", pg->admin.PG15PriorityMembership);
}

}  // namespace

int KAL_GetLldpProperties(KovaTag tag, KalLldpSettings* lldp) {
    KovaTag group = 0;
    int rc = RecordGroup(lldp, tag, kLldpPath, &group);
    if (rc != 0) return rc;
    KalPropertyRequest req[] = {KAL_FIELD(*lldp, PortDescriptionTLV),   KAL_FIELD(*lldp, RxState),
                                KAL_FIELD(*lldp, SystemCapabilitiesTLV), KAL_FIELD(*lldp, SystemDescriptionTLV),
                                KAL_FIELD(*lldp, SystemNameTLV),         KAL_FIELD(*lldp, TxState)};
    return KAL_GetBoolProperties(group, 6, req);
}

// Flags set to -1 stay as they are. A record meant to change one flag therefore needs -1 in the
// other five; a zeroed record would disable all six.
int KAL_SetLldpProperties(KovaTag tag, const KalLldpSettings* lldp) {
    KovaTag group = 0;
    int rc = RecordGroup(lldp, tag, kLldpPath, &group);
    if (rc != 0) return rc;
    return WriteFlags(group, {{"PortDescriptionTLV", lldp->PortDescriptionTLV, "enabled", "disabled"},
                              {"RxState", lldp->RxState, "enabled", "disabled"},
                              {"SystemCapabilitiesTLV", lldp->SystemCapabilitiesTLV, "enabled", "disabled"},
                              {"SystemDescriptionTLV", lldp->SystemDescriptionTLV, "enabled", "disabled"},
                              {"SystemNameTLV", lldp->SystemNameTLV, "enabled", "disabled"},
                              {"TxState", lldp->TxState, "enabled", "disabled"}});
}

int KAL_GetDcbxPortVars(KovaTag tag, KalDcbxPortVars* vars) {
    KovaTag group = 0;
    int rc = RecordGroup(vars, tag, kDcbxPortVarsPath, &group);
    if (rc != 0) return rc;
    KalPropertyRequest numbers[] = {KAL_FIELD(*vars, MaxVersion), KAL_FIELD(*vars, OperatingVersion)};
    if ((rc = KAL_GetIntProperties(group, 2, numbers)) != 0) return rc;
    KalPropertyRequest flags[] = {KAL_FIELD(*vars, DCBXMode), KAL_FIELD(*vars, DCBXState)};
    return KAL_GetBoolProperties(group, 2, flags);
}

// Only the mode and the state are written; the two version numbers the reader fills in are ignored
// here. For DCBXMode, 1 selects "CEE" and 0 selects "CIN".
int KAL_SetDcbxPortVars(KovaTag tag, const KalDcbxPortVars* vars) {
    KovaTag group = 0;
    int rc = RecordGroup(vars, tag, kDcbxPortVarsPath, &group);
    if (rc != 0) return rc;
    return WriteFlags(group, {{"DCBXMode", vars->DCBXMode, "CEE", "CIN"},
                              {"DCBXState", vars->DCBXState, "enabled", "disabled"}});
}

// Both groups must be present, so the PFC writer fails on a missing operational group although it
// writes only to the administrator one.
int KAL_GetTags_PFC(KovaTag tag, KovaTag* admin, KovaTag* oper) {
    if (admin == nullptr || oper == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    return FeatureGroups(tag, "PFC", {{"AdministratorPFCSetting", admin}, {"OperationalPFCSettings", oper}});
}

int KAL_GetPfcProperties(KovaTag tag, KalDcbPfcSettings* pfc) {
    if (pfc == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // Set before the first lookup, so that after an early failure the operational map holds the
    // keep marker and not a leftover that looks like a real bit map.
    pfc->oper.PriorityBitMap = KAL_DCB_KEEP;
    KovaTag admin = 0;
    KovaTag oper = 0;
    int rc = KAL_GetTags_PFC(tag, &admin, &oper);
    if (rc != 0) return rc;
    KalPropertyRequest adminMap[] = {KAL_FIELD(pfc->admin, PriorityBitMap)};
    if ((rc = KAL_GetHexProperties(admin, 1, adminMap)) != 0) return rc;
    KalPropertyRequest adminFlags[] = {KAL_FIELD(pfc->admin, Advertise), KAL_FIELD(pfc->admin, Enabled),
                                       KAL_FIELD(pfc->admin, Willing)};
    if ((rc = KAL_GetBoolProperties(admin, 3, adminFlags)) != 0) return rc;
    KalPropertyRequest operMap[] = {KAL_FIELD(pfc->oper, PriorityBitMap)};
    if ((rc = KAL_GetHexProperties(oper, 1, operMap)) != 0) return rc;
    KalPropertyRequest operFlags[] = {KAL_FIELD(pfc->oper, OperationalMode), KAL_FIELD(pfc->oper, Error),
                                      KAL_FIELD(pfc->oper, Synced)};
    return KAL_GetBoolProperties(oper, 3, operFlags);
}

int KAL_SetPfcProperties(KovaTag tag, const KalDcbPfcSettings* pfc) {
    if (pfc == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag admin = 0;
    KovaTag oper = 0;
    int rc = KAL_GetTags_PFC(tag, &admin, &oper);
    if (rc != 0) return rc;
    if (pfc->admin.PriorityBitMap != KAL_DCB_KEEP) {
        // The map goes out before the flags, so a failed map write leaves Enabled, Advertise and
        // Willing as they were.
        if ((rc = WriteHex(admin, "PriorityBitMap", pfc->admin.PriorityBitMap)) != 0) return rc;
    }
    return WriteYesNo(admin, pfc->admin.Enabled, pfc->admin.Advertise, pfc->admin.Willing);
}

int KAL_GetTags_PGSettings(KovaTag tag, KovaTag* admin, KovaTag* oper) {
    if (admin == nullptr || oper == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    return FeatureGroups(tag, "PriorityGroups", {{"AdministratorPGSetting", admin}, {"OperationalPGSettings", oper}});
}

int KAL_GetPGProperties(KovaTag tag, KalPgSettings* pg) {
    if (pg == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag admin = 0;
    KovaTag oper = 0;
    int rc = KAL_GetTags_PGSettings(tag, &admin, &oper);
    if (rc != 0) return rc;
    // The two sides report an unreadable count differently: the operational one shows 0, the
    // administrator one falls back to eight.
    pg->oper.NumPGSupported = NumPgSupported(oper, 0);
    pg->admin.NumPGSupported = NumPgSupported(admin, KAL_DCB_PRIORITY_GROUPS);

    KalPropertyRequest adminFlags[] = {KAL_FIELD(pg->admin, Advertise), KAL_FIELD(pg->admin, Enabled),
                                       KAL_FIELD(pg->admin, Willing)};
    if ((rc = KAL_GetBoolProperties(admin, 3, adminFlags)) != 0) return rc;
    if ((rc = ReadPriorityGroups(admin, pg->admin.pg)) != 0) return rc;
    KalPropertyRequest operFlags[] = {KAL_FIELD(pg->oper, OperationalMode), KAL_FIELD(pg->oper, Error),
                                      KAL_FIELD(pg->oper, Synced)};
    if ((rc = KAL_GetBoolProperties(oper, 3, operFlags)) != 0) return rc;
    if ((rc = ReadPriorityGroups(oper, pg->oper.pg)) != 0) return rc;

    // ReadPg15 leaves its target alone when the property is missing; zeroing both fields first
    // makes that case read as no members.
    pg->oper.PG15PriorityMembership = 0;
    pg->admin.PG15PriorityMembership = 0;
    ReadPg15(oper, &pg->oper.PG15PriorityMembership);
    return ReadPg15(admin, &pg->admin.PG15PriorityMembership);
}

// Writes the three flags only. Bandwidths and memberships in the record are ignored; they go
// through KAL_SetPGPriorities or KAL_SetPGBandwidths.
int KAL_SetPGProperties(KovaTag tag, const KalPgSettings* pg) {
    if (pg == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag admin = 0;
    KovaTag oper = 0;
    int rc = KAL_GetTags_PGSettings(tag, &admin, &oper);
    if (rc != 0) return rc;
    return WriteYesNo(admin, pg->admin.Enabled, pg->admin.Advertise, pg->admin.Willing);
}

// Applies both memberships and bandwidths, exactly as KAL_SetPGBandwidths does. To change
// memberships alone, set each Bandwidth to -1.
int KAL_SetPGPriorities(KovaTag tag, const KalPgSettings* pg) { return ConfigurePriorityGroups(tag, pg); }

// To change bandwidths alone, set each PriorityMembership, and PG15PriorityMembership, to
// KAL_DCB_KEEP.
int KAL_SetPGBandwidths(KovaTag tag, const KalPgSettings* pg) { return ConfigurePriorityGroups(tag, pg); }

// QCN has a third group for the peer's settings, and it is required as well: without it neither
// the QCN reader nor the writer gets past this lookup.
int KAL_GetTags_QCN(KovaTag tag, KovaTag* admin, KovaTag* oper, KovaTag* peer) {
    if (admin == nullptr || oper == nullptr || peer == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    return FeatureGroups(tag, "QCN",
                         {{"AdministratorQCNSetting", admin}, {"OperationalQCNSettings", oper}, {"PeerQCNSetting", peer}});
}

int KAL_GetQCNProperties(KovaTag tag, KalQcnSettings* qcn) {
    if (qcn == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag admin = 0;
    KovaTag oper = 0;
    KovaTag peer = 0;
    int rc = KAL_GetTags_QCN(tag, &admin, &oper, &peer);
    if (rc != 0) return rc;
    // The request arrays only record names and destinations; nothing is read until the calls
    // below, which go administrator, operational, peer and stop at the first failure.
    KalPropertyRequest adminMap[] = {KAL_FIELD(qcn->admin, CNPVBitMap)};
    KalPropertyRequest adminFlags[] = {KAL_FIELD(qcn->admin, Advertise), KAL_FIELD(qcn->admin, Enabled),
                                       KAL_FIELD(qcn->admin, Willing)};
    KalPropertyRequest operMaps[] = {KAL_FIELD(qcn->oper, CNPVBitMap), KAL_FIELD(qcn->oper, ReadyBitMap)};
    KalPropertyRequest operFlags[] = {KAL_FIELD(qcn->oper, Error), KAL_FIELD(qcn->oper, OperationalMode),
                                      KAL_FIELD(qcn->oper, Synced)};
    KalPropertyRequest peerMaps[] = {KAL_FIELD(qcn->peer, CNPVBitMap), KAL_FIELD(qcn->peer, ReadyBitMap)};
    KalPropertyRequest peerFlags[] = {KAL_FIELD(qcn->peer, Error), KAL_FIELD(qcn->peer, Advertise),
                                      KAL_FIELD(qcn->peer, Enabled), KAL_FIELD(qcn->peer, Willing)};
    if ((rc = KAL_GetHexProperties(admin, 1, adminMap)) != 0) return rc;
    if ((rc = KAL_GetBoolProperties(admin, 3, adminFlags)) != 0) return rc;
    if ((rc = KAL_GetHexProperties(oper, 2, operMaps)) != 0) return rc;
    if ((rc = KAL_GetBoolProperties(oper, 3, operFlags)) != 0) return rc;
    if ((rc = KAL_GetHexProperties(peer, 2, peerMaps)) != 0) return rc;
    return KAL_GetBoolProperties(peer, 4, peerFlags);
}

int KAL_SetQCNProperties(KovaTag tag, const KalQcnSettings* qcn) {
    if (qcn == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag admin = 0;
    KovaTag oper = 0;
    KovaTag peer = 0;
    int rc = KAL_GetTags_QCN(tag, &admin, &oper, &peer);
    if (rc != 0) return rc;
    // The administrator's CNPVBitMap, which the reader fills in, is not written.
    return WriteYesNo(admin, qcn->admin.Enabled, qcn->admin.Advertise, qcn->admin.Willing);
}

int KAL_GetAppTlvProperties(KovaTag tag, KalAppTlvSettings* tlv) {
    if (tlv == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag groups = 0;
    int rc = KalFindGroup(tag, {"DCBX", "ApplicationTLVGroups"}, &groups);
    if (rc != 0) return rc;
    KovaTag admin = 0;
    if ((rc = KAL_get_node_tag(groups, "AdministratorTLVSetting", &admin, KOVA_NODE_GROUP)) != 0) return rc;
    KalPropertyRequest adminFlags[] = {KAL_FIELD(tlv->admin, Advertise), KAL_FIELD(tlv->admin, Enabled),
                                       KAL_FIELD(tlv->admin, Willing)};
    if ((rc = KAL_GetBoolProperties(admin, 3, adminFlags)) != 0) return rc;
    if ((rc = ReadAppTlvs(admin, tlv->admin.tlv)) != 0) return rc;

    KovaTag oper = 0;
    // Looked up only after the administrator side has been read, so if this group is missing the
    // caller gets an error but tlv->admin is already filled.
    if ((rc = KAL_get_node_tag(groups, "OperationalTLVSettings", &oper, KOVA_NODE_GROUP)) != 0) return rc;
    KalPropertyRequest operFlags[] = {KAL_FIELD(tlv->oper, OperationalMode), KAL_FIELD(tlv->oper, Error),
                                      KAL_FIELD(tlv->oper, Synced)};
    if ((rc = KAL_GetBoolProperties(oper, 3, operFlags)) != 0) return rc;
    return ReadAppTlvs(oper, tlv->oper.tlv);
}

int KAL_SetAppTlvProperties(KovaTag tag, const KalAppTlvSettings* tlv) {
    if (tlv == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag admin = 0;
    int rc = AppTlvAdminGroup(tag, &admin);
    if (rc != 0) return rc;
    return WriteFlags(admin, {{"Advertise", tlv->admin.Advertise, "yes", "no"},
                              {"Enabled", tlv->admin.Enabled, "yes", "no"},
                              {"Willing", tlv->admin.Willing, "yes", "no"}});
}

int KAL_AddAppTlv(KovaTag tag, const KalAppTlvRequest* request) {
    if (request == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag admin = 0;
    int rc = AppTlvAdminGroup(tag, &admin);
    if (rc != 0) return rc;
    auto blocks = KalNewActionBlocks();
    KalPutSlotInt(blocks->params, 0, request->ProtocolSelector);
    KalPutSlotInt(blocks->params, 1, request->ProtocolID);
    KalPutSlotInt(blocks->params, 2, request->PriorityBitMap);
    // The fourth parameter slot is marked as carrying no value.
    blocks->params.slot[3][0] = static_cast<char>(KOVA_NO_VALUE);
    return KalRunAction(admin, "AddApplicationTLV", *blocks);
}

// Removes all application TLVs, not a chosen one. Only a failed lookup of the group or the action
// gives a nonzero status; 0 does not prove that the list is empty, so a caller that depends on it
// has to read the TLVs again.
int KAL_DelAppTlv(KovaTag tag) {
    KovaTag admin = 0;
    int rc = AppTlvAdminGroup(tag, &admin);
    if (rc != 0) return rc;
    KovaTag action = 0;
    // `admin` is passed both as the starting group and as the place for the resulting one, so the
    // deletions and the final listing use whatever tag this call leaves in it.
    if ((rc = KalFindAction(admin, nullptr, "DeleteApplicationTLV", &admin, &action)) != 0) return rc;
    // Highest instance first, so that no deletion moves the ones still to come. A deletion of an
    // instance that is not there fails, which is expected.
    auto blocks = KalNewActionBlocks();
    for (int i = KAL_DCB_APP_TLVS - 1; i >= 0; --i) {
        blocks->Clear();
        KalPutSlotInt(blocks->params, 0, i);
        KAL_do_action(admin, action, &blocks->params, &blocks->result, 1);
    }
    // Best effort, but a TLV that survived is a failure worth a line in the debug log.
    std::vector<uint32_t> left(KAL_MIN_ARRAY);
    // Starts as the number of entries `left` can hold and is then used as the number found; the
    // loop below relies on it not exceeding that size.
    uint32_t count = KAL_MIN_ARRAY;
    if (KAL_get_valid_instances(admin, "ApplicationTLV", left.data(), &count) != 0) {
        DebugLog("[KAL_DelAppTlv] Error: the application TLVs left cannot be listed\n");
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i)
        DebugLog("[KAL_DelAppTlv] Error: application TLV %u is still configured\n", left[i]);
    return 0;
}

// Takes no port and no record: it reports a fixed not-supported status without a library call, and
// so does KAL_SetTlvProperties.
int KAL_GetTlvProperties() { return KAL_STATUS_NOT_SUPPORTED_DCB; }

int KAL_SetTlvProperties() { return KAL_STATUS_NOT_SUPPORTED_DCB; }
