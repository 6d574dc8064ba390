// Network boot, VLAN, MAC address, throttle and VN-Tag settings of a converged function, its VPD
// and FRU VPD bytes, and the OEM properties of a controller.
#include "KalNetwork.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

namespace {

// Action parameter and result blocks are large: kept off the stack, cleared before use.
struct ActionBlocks {
    KalActionParams params{};
    KalActionResult result{};
};

int RunAction(KovaTag group, const char* action, ActionBlocks& blocks, KovaTag* actionTag = nullptr)
{
    KovaTag tag = 0;
    const int rc = KAL_get_node_tag(group, action, &tag, KOVA_NODE_ACTION);
    if (rc != 0)
        return rc;
    if (actionTag != nullptr)
        *actionTag = tag;
    return KAL_do_action(group, tag, &blocks.params, &blocks.result, 0);
}

// A failed action stays a failure, also when the library's last status reads 0: nothing was
// written. The last status is still fetched, so that the trace holds the library's account.
int SettleFailedAction(int status)
{
    if (status == 0)
        return 0;
    int code = 0;
    char text[KAL_STATUS_TEXT_SIZE] = {};
    KAL_get_last_status(&code, text);
    return KAL_STATUS_LIBRARY;
}

// Copies text into an action slot, cut to fit with its terminator.
void PutSlot(KalActionParams& params, int slot, const char* text)
{
    std::snprintf(params.slot[slot], sizeof params.slot[slot], "%s", text);
}

// Runs an action of the function's "NetworkBootConfiguration" group.
int NetworkBootAction(KovaTag function, const char* action, const ActionBlocks& filled)
{
    KovaTag group = 0;
    int rc = KAL_get_node_tag(function, "NetworkBootConfiguration", &group, KOVA_NODE_GROUP);
    if (rc != 0)
        return rc;
    KovaTag tag = 0;
    rc = KAL_get_node_tag(group, action, &tag, KOVA_NODE_ACTION);
    if (rc != 0)
        return rc;
    auto blocks = std::make_unique<ActionBlocks>(filled);
    return SettleFailedAction(KAL_do_action(group, tag, &blocks->params, &blocks->result, 0));
}

int WriteProperty(KovaTag parent, const char* name, const char* value)
{
    KovaTag prop = 0;
    const int rc = KAL_get_node_tag(parent, name, &prop, KOVA_NODE_PROPERTY);
    if (rc != 0)
        return rc;
    return KAL_set_property_val(parent, prop, value, static_cast<int>(std::strlen(value)));
}

int WriteMac(KovaTag parent, const char* name, const KalMacAddress& mac)
{
    char text[18];
    KAL_MacToText(mac, text);
    return WriteProperty(parent, name, text);
}

// The converter refuses more room than this; a larger buffer is filled in pieces that fit.
constexpr uint32_t kConverterRoom = 1536;

struct VpdKind {
    const char* group;
    const char* piecePrefix;
    int pieces;
    uint32_t minimum;
    bool fru;
};

int ReadVpdPieces(KovaTag function, const VpdKind& kind, uint8_t* buffer, uint32_t* length)
{
    if (buffer == nullptr || length == nullptr)
        return KAL_STATUS_BAD_ARGUMENT;
    const uint32_t size = *length;
    if (size < kind.minimum)
        return KAL_STATUS_BUFFER_SMALL;
    *length = 0;

    KovaTag group = 0;
    int rc = KAL_get_node_tag(function, kind.group, &group, KOVA_NODE_GROUP);
    if (rc != 0)
        return kind.fru ? KAL_STATUS_NOT_SUPPORTED : rc;

    // One piece: its property name and its text.
    struct Piece {
        char name[32];
        char text[KAL_VALUE_SIZE];
    };
    std::vector<Piece> pieces(static_cast<size_t>(kind.pieces));
    std::vector<KalPropertyRequest> req(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::snprintf(pieces[i].name, sizeof pieces[i].name, "%s%zu", kind.piecePrefix, i);
        req[i] = {pieces[i].name, pieces[i].text, sizeof pieces[i].text};
    }
    rc = KAL_GetStringProperties(group, kind.pieces, req.data());
    if (rc != 0)
        return rc;

    uint32_t written = 0;
    for (const Piece& piece : pieces) {
        const auto digits = static_cast<uint32_t>(strnlen(piece.text, sizeof piece.text));
        const uint32_t count = (digits + 1) / 2;
        if (written + count > size)
            return KAL_STATUS_BUFFER_SMALL;
        uint32_t room = std::min(size - written, kConverterRoom);
        rc = KAL_StrToByteArray(buffer + written, piece.text, &room);
        if (rc != 0)
            return rc;
        written += room;
    }
    *length = written;
    return 0;
}

}  // namespace

void KAL_MacToText(const KalMacAddress& mac, char (&text)[18])
{
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

int KAL_SetNetbootParams(KovaTag function, const char* bootType, int enabled)
{
    ActionBlocks blocks{};
    PutSlot(blocks.params, 0, enabled != 0 ? "Enabled" : "Disabled");
    if (bootType != nullptr)
        PutSlot(blocks.params, 1, bootType);
    else
        blocks.params.slot[1][0] = static_cast<char>(KOVA_NO_VALUE);
    return NetworkBootAction(function, "SetNetworkBoot", blocks);
}

int KAL_SetVLANProps(KovaTag function, uint32_t vlanId, uint32_t vlanPriority)
{
    ActionBlocks blocks{};
    std::snprintf(blocks.params.slot[0], sizeof blocks.params.slot[0], "%u", vlanId);
    std::snprintf(blocks.params.slot[1], sizeof blocks.params.slot[1], "%u", vlanPriority);
    return NetworkBootAction(function, "ConfigureVLAN", blocks);
}

int KAL_SetVolatileMACAddress(KovaTag function, KalMacAddress mac)
{
    if (!isNewMacAddress(mac.data()))
        return KAL_STATUS_BAD_MAC;
    KovaTag group = 0;
    const int rc = KAL_get_node_tag(function, "NetworkBootConfiguration", &group, KOVA_NODE_GROUP);
    if (rc != 0)
        return rc;
    return WriteMac(group, "VolatileMACAddress", mac);
}

int KAL_SetNonVolatileMACAddress(KovaTag function, KalMacAddress mac)
{
    if (!isNewMacAddress(mac.data()))
        return KAL_STATUS_BAD_MAC;
    return WriteMac(function, "PermanentMacAddress", mac);
}

int KAL_GetTxThrottle(KovaTag function, int* throttle)
{
    if (throttle == nullptr)
        return KAL_STATUS_BAD_ARGUMENT;
    int32_t value = 0;
    KalPropertyRequest req{"TxThrottle", &value, sizeof value};
    const int rc = KAL_GetIntProperties(function, 1, &req);
    *throttle = rc == 0 ? value : 0;
    return rc;
}

int KAL_SetTxThrottle(KovaTag function, int throttle)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", throttle);
    return WriteProperty(function, "TxThrottle", text);
}

int KAL_GetVNTagState(KovaTag function, int* state)
{
    if (state == nullptr)
        return KAL_STATUS_BAD_ARGUMENT;
    *state = 0;
    char text[KAL_VALUE_SIZE] = {};
    KalPropertyRequest req{"VNTagState", text, sizeof text};
    if (KAL_GetStringProperties(function, 1, &req) != 0)
        return KAL_STATUS_NOT_SUPPORTED;
    *state = strcasecmp(text, "enabled") == 0 ? 1 : 0;
    return 0;
}

int KAL_SetVNTagState(KovaTag function, int state)
{
    int previous = 0;
    int rc = KAL_GetVNTagState(function, &previous);
    if (rc != 0)
        return rc;
    const int wanted = state != 0 ? 1 : 0;
    rc = WriteProperty(function, "VNTagState", wanted != 0 ? "Enabled" : "Disabled");
    if (rc != 0)
        return rc;
    // Any nonzero request means "enabled": only a real change needs the reboot.
    return wanted != previous ? KAL_STATUS_REBOOT_NEEDED : 0;
}

int KAL_VNTagConfigProvisionInfo(KovaTag function, int functionNumber, const char* provisionInfo)
{
    if (provisionInfo == nullptr)
        return KAL_STATUS_BAD_ARGUMENT;
    std::vector<uint32_t> instances(KAL_MIN_ARRAY);
    uint32_t count = KAL_MIN_ARRAY;
    int rc = KAL_get_valid_instances(function, "VNTagProfile", instances.data(), &count);
    if (rc != 0)
        return rc;
    count = std::min<uint32_t>(count, KAL_MIN_ARRAY);
    if (count == 0)
        return KAL_STATUS_NOT_SUPPORTED;

    for (uint32_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "VNTagProfile%u", instances[i]);
        KovaTag profile = 0;
        if (KAL_get_node_tag(function, name, &profile, KOVA_NODE_GROUP) != 0)
            continue;
        int32_t number = 0;
        KalPropertyRequest req{"FunctionNumber", &number, sizeof number};
        rc = KAL_GetIntProperties(profile, 1, &req);
        if (rc != 0)
            return rc;
        if (number != functionNumber)
            continue;
        auto blocks = std::make_unique<ActionBlocks>();
        PutSlot(blocks->params, 0, provisionInfo);
        KovaTag action = 0;
        rc = RunAction(profile, "ConfigureProvisionInfo", *blocks, &action);
        if (rc == 0)
            return 0;
        if (action == 0)
            return rc;  // the action itself is missing
        int code = 0;
        char text[KAL_STATUS_TEXT_SIZE] = {};
        if (KAL_get_last_status(&code, text) != 0)
            return rc;
        return KAL_STATUS_LIBRARY;  // a code of 0 after a failed run is no success either
    }
    return KAL_STATUS_LIBRARY;
}

int KAL_GetVPD(KovaTag function, uint8_t* buffer, uint32_t* length)
{
    static constexpr VpdKind kVpd{"VPD", "VPDData", 9, KAL_VPD_MIN, false};
    return ReadVpdPieces(function, kVpd, buffer, length);
}

int KAL_GetFRUVPD(KovaTag function, uint8_t* buffer, uint32_t* length)
{
    static constexpr VpdKind kFru{"FRUVPD", "FRUVPDData", 11, KAL_FRU_VPD_MIN, true};
    return ReadVpdPieces(function, kFru, buffer, length);
}

int JX_GetOEMProperties(KovaTag controller, KalOemProperties* props)
{
    if (props == nullptr)
        return KAL_STATUS_BAD_ARGUMENT;
    KovaTag oem = 0;
    int rc = KAL_get_node_tag(controller, "OEM", &oem, KOVA_NODE_GROUP);
    if (rc != 0)
        return rc;
    KalPropertyRequest texts[] = {
        {"VantrySerialNumber", props->VantrySerialNumber, sizeof props->VantrySerialNumber},
        {"OEMSerialNumber", props->OEMSerialNumber, sizeof props->OEMSerialNumber},
    };
    rc = KAL_GetStringProperties(oem, 2, texts);
    if (rc != 0)
        return rc;
    KalPropertyRequest word{"PersonalityManagementWord", &props->PersonalityManagementWord,
                            sizeof props->PersonalityManagementWord};
    return KAL_GetIntProperties(oem, 1, &word);
}
