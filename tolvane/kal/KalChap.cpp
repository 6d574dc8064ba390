// CHAP settings of an "Authentication" group (read, configure, delete) and the IPv6 text form the
// iSCSI actions send.
#include "KalIscsiRecords.h"

#include "KalInternal.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Reads, changes and clears the CHAP settings of a group whose tag the caller already holds. A
// change is checked first, then laid over the settings read back from the group, and the five
// merged values travel to the library as the parameter slots of a single action. A caller
// therefore fills in the method and whatever should differ, and leaves the rest empty. A separate
// helper turns sixteen address bytes into text.
constexpr size_t kSecretMin = 12;
constexpr size_t kSecretMax = 16;
// One bit per parameter slot that holds a secret: 4 + 16 = 20 for slots 2 and 4. It must follow
// the slot numbers KAL_ConfigureCHAP gives the two secrets.
constexpr unsigned kSecretSlots = (1u << 2) | (1u << 4);

bool ValidSecret(const char* secret, size_t room) {
    const size_t n = strnlen(secret, room);
    // An empty secret passes because it asks for no change. Lengths 12 to 16 pass, 11 and 17 fail;
    // strnlen also bounds the scan when the array has no terminator.
    return n == 0 || (n >= kSecretMin && n <= kSecretMax);
}

// The current value, then a wanted one over it; a slot with neither keeps the no-value marker.
void Merge(KalActionParams& params, int slot, const char* current, size_t currentRoom, const char* wanted,
           size_t wantedRoom, size_t keep) {
    // An empty wanted text falls back to the current one, so this path cannot clear a setting.
    const char* chosen = strnlen(wanted, wantedRoom) != 0 ? wanted : (strnlen(current, currentRoom) != 0 ? current : nullptr);
    if (chosen == nullptr) return;
    const size_t room = chosen == wanted ? wantedRoom : currentRoom;
    size_t n = strnlen(chosen, room);
    // `keep` excludes the terminator: a secret's 19 characters take 20 bytes of the slot, and
    // longer text is cut.
    if (n > keep) n = keep;
    std::memcpy(params.slot[slot], chosen, n);
    params.slot[slot][n] = '\0';
}

}  // namespace

// Writes all eight groups in full, without "::" shortening: 8 x 4 digits and 7 colons make 39
// characters plus the terminator. `text` must still have the 64 bytes passed to snprintf. A null
// argument leaves it unwritten.
void Ipv6AddressToString(const uint8_t* addr, char* text) {
    if (addr == nullptr || text == nullptr) return;
    std::snprintf(text, 64, "%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x", addr[0], addr[1],
                  addr[2], addr[3], addr[4], addr[5], addr[6], addr[7], addr[8], addr[9], addr[10], addr[11], addr[12],
                  addr[13], addr[14], addr[15]);
}

int KAL_GetGroup_Authentication(KovaTag group, KalAuthSettings* auth) {
    if (auth == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KalPropertyRequest text[] = {
        {"AuthenticationMethod", auth->AuthenticationMethod, sizeof auth->AuthenticationMethod},
        {"InitiatorCHAPName", auth->InitiatorCHAPName, sizeof auth->InitiatorCHAPName},
        {"InitiatorSecret", auth->InitiatorSecret, sizeof auth->InitiatorSecret},
        {"TargetCHAPName", auth->TargetCHAPName, sizeof auth->TargetCHAPName},
        {"TargetSecret", auth->TargetSecret, sizeof auth->TargetSecret},
    };
    return KAL_GetStringProperties(group, 5, text);
}

int KAL_ConfigureCHAP(KovaTag group, const KalAuthSettings* w) {
    if (w == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    const bool targetOk = ValidSecret(w->TargetSecret, sizeof w->TargetSecret);
    if (strcasecmp(w->AuthenticationMethod, "One-Way CHAP") == 0) {
        if (!targetOk) return KAL_STATUS_NO_ENTRY;
    } else if (strcasecmp(w->AuthenticationMethod, "Mutual CHAP") == 0) {
        if (!targetOk || !ValidSecret(w->InitiatorSecret, sizeof w->InitiatorSecret)) return KAL_STATUS_NO_ENTRY;
    } else {
        return KAL_STATUS_NO_ENTRY;
    }
    auto blocks = KalNewActionBlocks();
    // Marked before merging, so that a setting empty on both sides goes out as absent.
    for (int i = 0; i <= 4; ++i) blocks->params.slot[i][0] = static_cast<char>(KOVA_NO_VALUE);
    auto current = std::make_unique<KalAuthSettings>();
    std::memset(current.get(), 0, sizeof *current);
    int rc = KAL_GetGroup_Authentication(group, current.get());
    if (rc != 0) return rc;
    KalActionParams& p = blocks->params;
    const KalAuthSettings& c = *current;
    Merge(p, 0, c.AuthenticationMethod, sizeof c.AuthenticationMethod, w->AuthenticationMethod,
          sizeof w->AuthenticationMethod, 255);
    Merge(p, 1, c.InitiatorCHAPName, sizeof c.InitiatorCHAPName, w->InitiatorCHAPName, sizeof w->InitiatorCHAPName, 255);
    Merge(p, 2, c.InitiatorSecret, sizeof c.InitiatorSecret, w->InitiatorSecret, sizeof w->InitiatorSecret, 19);
    Merge(p, 3, c.TargetCHAPName, sizeof c.TargetCHAPName, w->TargetCHAPName, sizeof w->TargetCHAPName, 255);
    Merge(p, 4, c.TargetSecret, sizeof c.TargetSecret, w->TargetSecret, sizeof w->TargetSecret, 19);
    KovaTag action = 0;
    rc = KAL_get_node_tag(group, "ConfigureCHAP", &action, KOVA_NODE_ACTION);
    if (rc == 0) rc = KAL_do_action(group, action, &p, &blocks->result, 0, kSecretSlots);
    // The secrets are not kept past the call.
    std::memset(current.get(), 0, sizeof *current);
    blocks->Clear();
    return rc;
}

int KAL_DeleteCHAP(KovaTag group) {
    auto blocks = KalNewActionBlocks();
    blocks->params.slot[0][0] = static_cast<char>(KOVA_NO_VALUE);
    return KalRunAction(group, "DeleteCHAP", *blocks);
}
