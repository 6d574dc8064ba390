// Helpers shared by the KAL_ source files, not part of the layer's interface.
#ifndef TOLVANE_KAL_INTERNAL_H
#define TOLVANE_KAL_INTERNAL_H

#include "Kal.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

// Reads one MAC property into six bytes (zero on failure) and reports its own status, whatever
// the property's name: 0, 1 for fewer than six groups, or the wrapper's failure.
int KalReadMac(KovaTag tag, const char* name, uint8_t* mac);

// Reads one property as the hexadecimal reader does (0 on a failed read, unchanged for a text that
// is no number) and tells in `read` whether a number was read. 0 or the wrapper's failure.
int KalReadHex(KovaTag tag, const char* name, uint32_t* value, bool* read);

// Looks up the groups of `path` one below the other, from `tag`; the first failing lookup ends it.
int KalFindGroup(KovaTag tag, std::initializer_list<const char*> path, KovaTag* group);

// The tags of the groups `entry` followed by an instance number below `group`, in the library's
// order, at most the first `room` of them.
int KalInstanceTags(KovaTag group, const char* entry, uint32_t room, std::vector<KovaTag>& tags);

// Looks up property `name` below `parent` and reads its text into `value` (cut to `size`, NUL
// included; empty after a failure). 0 or the wrapper's failure.
int KalReadText(KovaTag parent, const char* name, char* value, size_t size);

// Looks up property `name` below `parent` and writes `value` into it.
int KalWriteProperty(KovaTag parent, const char* name, const char* value);

// Parameter and result blocks of one action: large, so kept off the stack; zeroed when made.
struct KalActionBlocks {
    KalActionParams params{};
    KalActionResult result{};
    void Clear() {
        std::memset(&params, 0, sizeof params);
        std::memset(&result, 0, sizeof result);
    }
};
inline std::unique_ptr<KalActionBlocks> KalNewActionBlocks() { return std::make_unique<KalActionBlocks>(); }

// Copies `text` into a parameter slot. False, with the slot left empty, when it does not fit: a
// cut text would name something else.
bool KalPutSlot(KalActionParams& params, int slot, const char* text);
void KalPutSlotInt(KalActionParams& params, int slot, long long value);  // decimal

// Looks up group `group` below `tag` (none: `tag` itself) and `action` in it.
int KalFindAction(KovaTag tag, const char* group, const char* action, KovaTag* groupTag, KovaTag* actionTag);

// Looks up `action` below `group` and runs it there with KAL_do_action.
int KalRunAction(KovaTag group, const char* action, KalActionBlocks& blocks, int callerStatus = 0);

// Requests of the typed readers for one field of a record, named as the property that fills it.
#define KAL_TEXT(rec, field) KalPropertyRequest{#field, (rec)->field, sizeof((rec)->field)}
#define KAL_VALUE(rec, field) KalPropertyRequest{#field, &(rec)->field, 0}

template <size_t N>
constexpr int KalCount(const KalPropertyRequest (&)[N]) {
    return static_cast<int>(N);
}

// The text form of an IPv4 address the library takes: "%d.%d.%d.%d".
void KalIpv4Text(const uint8_t* addr, char (&text)[16]);

#endif
