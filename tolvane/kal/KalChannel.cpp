// Multichannel management of converged controllers: types, channels, the mode switch and the
// channel settings.
#include "KalChannel.h"
#include "KalInternal.h"

#include "LogMessageCommon.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// After a failed mode switch or bandwidth change: the library's account, into the debug log.
void LogFailure() {
    // Both start out zeroed, so the text printed below is a terminated string even if the fetch
    // stores nothing.
    int code = 0;
    char text[KAL_STATUS_TEXT_SIZE] = {};
    KAL_get_last_status(&code, text);
    LogMessage(LogFp, "KAL_SetChannelMgmtCnaInfo: ");
    rm_fprintf(LogFp, "%s\n", text);
}

// Runs `action` of `group`; a failed run (not a failed lookup) leaves its account in the debug log.
int RunChannelAction(KovaTag group, const char* action, KalActionBlocks& blocks) {
    KovaTag parent = 0;
    KovaTag tag = 0;
    int rc = KalFindAction(group, nullptr, action, &parent, &tag);
    if (rc != 0) return rc;
    rc = KAL_do_action(group, tag, &blocks.params, &blocks.result, 0);
    if (rc != 0) LogFailure();
    return rc;
}

// Taking the array by reference keeps sizeof at 32, the width the text reader cuts to; a plain
// pointer parameter would give the pointer's size instead. Only Port0 of the named profile is
// consulted, so its type stands for the whole controller.
int ReadMcType(KovaTag controller, const char* profile, char (&type)[32]) {
    KovaTag port = 0;
    int rc = KalFindGroup(controller, {"ProfileManagement", profile, "Port0"}, &port);
    if (rc != 0) return rc;
    KalPropertyRequest req[] = {{"MCType", type, sizeof type}};
    return KAL_GetStringProperties(port, 1, req);
}

}  // namespace

// The comparison is exact and case-sensitive: "NPAR" passes, "npar" does not.
// KAL_SetChannelMgmtCnaInfo accepts just these names, so a new type has to be added here before it
// can be configured.
bool KAL_IsMultichannelType(const char* type) {
    if (type == nullptr) return false;
    static constexpr const char* kTypes[] = {"N/A", "Tamsel", "Harlo1", "Harlo2", "Quenby", "NPAR"};
    for (const char* t : kTypes)
        if (std::strcmp(type, t) == 0) return true;
    return false;
}

int KAL_GetChannelMgmtCnaInfo(KovaTag controller, KalChannelMgmtCnaInfo* info) {
    if (info == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag cm = 0;
    int rc = KAL_get_node_tag(controller, "ChannelManagement", &cm, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    KalPropertyRequest req[] = {{"SupportedMCTypes", info->supported, sizeof info->supported},
                                {"CurrentManagementType", info->current, sizeof info->current},
                                {"ConfiguredManagementType", info->configured, sizeof info->configured}};
    return KAL_GetStringProperties(cm, 3, req);
}

// Fills the same record as KAL_GetChannelMgmtCnaInfo, but takes the current and configured types
// from the two profiles; only the supported list comes from "ChannelManagement". The first failure
// ends the read, leaving the later fields as the caller passed them.
int KAL_GetChannelMgmtCnaInfoPellan(KovaTag controller, KalChannelMgmtCnaInfo* info) {
    if (info == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    int rc = ReadMcType(controller, "ActiveProfile", info->current);
    if (rc != 0) return rc;
    if ((rc = ReadMcType(controller, "ConfiguredProfile", info->configured)) != 0) return rc;
    KovaTag cm = 0;
    if ((rc = KAL_get_node_tag(controller, "ChannelManagement", &cm, KOVA_NODE_GROUP)) != 0) return rc;
    KalPropertyRequest req[] = {{"SupportedMCTypes", info->supported, sizeof info->supported}};
    return KAL_GetStringProperties(cm, 1, req);
}

// Each reader handles one value format, hence five calls in sequence. The first failure returns at
// once, so the record is complete only when the result is 0; the MAC address, read last, is the
// first thing to be missing.
int KAL_GetChannelMgmtChannelInfo(KovaTag channel, KalChannelMgmtChannelInfo* c) {
    if (c == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KalPropertyRequest ints[] = {{"LPVID", &c->LPVID, 0},
                                 {"OuterVLANID", &c->OuterVLANID, 0},
                                 {"MinBandwidth", &c->MinBandwidth, 0},
                                 {"MaxBandwidth", &c->MaxBandwidth, 0}};
    int rc = KAL_GetIntProperties(channel, 4, ints);
    if (rc != 0) return rc;
    KalPropertyRequest hex[] = {{"FunctionNumber", &c->FunctionNumber, 0}};
    if ((rc = KAL_GetHexProperties(channel, 1, hex)) != 0) return rc;
    KalPropertyRequest texts[] = {{"Type", c->Type, sizeof c->Type}, {"vNICName", c->vNICName, sizeof c->vNICName}};
    if ((rc = KAL_GetStringProperties(channel, 2, texts)) != 0) return rc;
    KalPropertyRequest link[] = {{"LogicalLinkState", &c->LogicalLinkState, 0}};
    if ((rc = KAL_GetBoolProperties(channel, 1, link)) != 0) return rc;
    KalPropertyRequest mac[] = {{"MACAddress", c->MACAddress, 0}};
    return KAL_GetMacAddrProperties(channel, 1, mac);
}

int KAL_GetChannelMgmtPortInfo(KovaTag tag, KalChannelMgmtChannelInfo* channels) {
    if (channels == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // The enumeration demands a capacity of at least 1024, far more than the caller's array need
    // hold, so the tags go into a buffer of their own. count carries that capacity in and the
    // number found out.
    std::vector<uint32_t> tags(KAL_MIN_ARRAY);
    uint32_t count = KAL_MIN_ARRAY;
    int rc = KAL_EnumerateChannels(tag, &count, tags.data());
    if (rc != 0) return rc;
    // 1 tells a port without channels apart from a successful read; no record is written in that
    // case.
    if (count == 0) return 1;
    if (count > KAL_MAX_PORT_CHANNELS) count = KAL_MAX_PORT_CHANNELS;  // the caller's array ends there
    for (uint32_t i = 0; i < count; ++i) {
        // A failure at channel i leaves the records before it filled and those after it untouched.
        // After success, too, entries beyond the last channel keep what they held.
        if ((rc = KAL_GetChannelMgmtChannelInfo(static_cast<KovaTag>(tags[i]), &channels[i])) != 0) return rc;
    }
    return 0;
}

// Only the configured type is used; the record's current and supported texts are not consulted.
int KAL_SetChannelMgmtCnaInfo(KovaTag controller, const KalChannelMgmtCnaInfo* info) {
    if (info == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    char type[sizeof info->configured + 1] = {};
    // Copies at most the field's width into a zeroed buffer one byte longer, so a field filled to
    // its last byte still ends in a terminator. "NPAR" copies 4 bytes; a full 32-byte field leaves
    // byte 33 as the zero.
    std::memcpy(type, info->configured, strnlen(info->configured, sizeof info->configured));
    if (!KAL_IsMultichannelType(type)) return KAL_STATUS_NO_ENTRY;
    auto blocks = KalNewActionBlocks();
    // "N/A" means multichannel off: slot 0 gets "Disabled" and slot 1 is marked as carrying no
    // value. Another accepted type, such as "NPAR", gives "Enabled" and "NPAR".
    if (std::strcmp(type, "N/A") == 0) {
        KalPutSlot(blocks->params, 0, "Disabled");
        blocks->params.slot[1][0] = static_cast<char>(KOVA_NO_VALUE);
    } else {
        KalPutSlot(blocks->params, 0, "Enabled");
        KalPutSlot(blocks->params, 1, type);
    }
    KovaTag cm = 0;
    int rc = KAL_get_node_tag(controller, "ChannelManagement", &cm, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    return RunChannelAction(cm, "ConfigureChannelManagement", *blocks);
}

int KAL_SetChannelMgmtLogicalLinkState(KovaTag channel, uint8_t state) {
    // Refused before the library is called: 0 writes "Disabled", 1 writes "Enabled", and 2 or
    // above answers 21.
    if (state > 1) return KAL_STATUS_NO_ENTRY;
    return KalWriteProperty(channel, "LogicalLinkState", state == 1 ? "Enabled" : "Disabled");
}

int KAL_SetChannelMgmtLPVID(KovaTag channel, int lpvid) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", lpvid);
    return KalWriteProperty(channel, "LPVID", text);
}

int KAL_SetChannelMgmtPortType(KovaTag channel, const char* type) {
    if (type == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // The text is handed on as given, without the check against the multichannel type names.
    return KalWriteProperty(channel, "Type", type);
}

int KAL_SetChannelMgmtBandwidth(KovaTag channel, int minimum, int maximum) {
    auto blocks = KalNewActionBlocks();
    // The action takes its parameters by position, minimum first. Neither their range nor their
    // order of size is checked here; a failed run is logged and its status returned.
    KalPutSlotInt(blocks->params, 0, minimum);
    KalPutSlotInt(blocks->params, 1, maximum);
    return RunChannelAction(channel, "ConfigureQoS", *blocks);
}
