// KAL core: one wrapper per management-library call under gKovaMutex, the call trace, the status
// mapping, start and end of the library client, and the flash upgrade.
#include "Kal.h"
#include "KalTrace.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// The order counts: "Success" stands at 0 and "Last Error" at 14, the value of
// kKovaLastErrorStatus, so an entry added in the middle would shift the texts after it.
const char* const kova_error_strings[15] = {
    "Success",
    "Failed",
    "Version mismatch",
    "Not Implemented",
    "Resource Busy",
    "Unknown Error",
    "Invalid Value",
    "Value out of range",
    "Invalid number of characters",
    "Parameter Missing",
    "Read only property",
    "Array length small",
    ("Hierarchy Not initialisedThe IPAddress for the \"lo\" interface should be \"127.0.0.1\" for KOVA daemon to "
     "start."),
    "Failed to execute command because adapter is in busy state.",
    "Last Error",
};

// Not recursive: code that already holds it must call the KOVA_ functions directly, as the helpers
// ending in Locked do. A KAL_ wrapper called there would wait for its own thread.
pthread_mutex_t gKovaMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

constexpr size_t kMaxActionEntry = 511;
constexpr const char* kMasked = "********";
constexpr int kKovaLastErrorStatus = 14;

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf returns the length the full text would have had, so a result of 2000 is brought down
// to the 1023 characters that buf really holds. Names and values of unknown length are therefore
// joined outside Fmt, where this limit does not cut them.
std::string Fmt(const char* format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) return {};
    return std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// Appends keeping the entry within `limit` characters.
void Join(std::string& entry, const std::string& more, size_t limit) {
    entry += more;
    // An entry already at the limit takes nothing more, so what is joined last, such as the status
    // line after long parameters, is cut first.
    if (entry.size() > limit) entry.resize(limit);
}

// Keeps apart the one failure for which the library has a further account: 14 becomes
// KAL_STATUS_LAST_ERROR, while 1 or 6, for example, both become KAL_STATUS_LIBRARY.
int MapStatus(int status) {
    if (status == 0) return 0;
    return status == kKovaLastErrorStatus ? KAL_STATUS_LAST_ERROR : KAL_STATUS_LIBRARY;
}

// Whether the property behind `tag` holds a secret. Asked only while tracing, inside the caller's
// locked section; a node whose name cannot be had is treated as a secret.
bool TagIsSecretLocked(KovaTag tag) {
    char name[KOVA_NODE_NAME_SIZE] = {};
    if (KOVA_get_node_name(tag, name, KOVA_NODE_ANY) != 0) return true;
    return KAL_IsSecretName(name);
}

// Slots of the action behind `action` that carry secrets. Asked only while tracing, inside the
// caller's locked section.
unsigned SecretSlotsLocked(KovaTag action) {
    unsigned mask = 0;
    char name[KOVA_NODE_NAME_SIZE] = {};
    bool named = KOVA_get_node_name(action, name, KOVA_NODE_ACTION) == 0;
    // Slots 2 and 4 of this action are masked by position (mask 0x14), whatever the parameter
    // names looked up below say.
    if (named && std::strcmp(name, "ConfigureCHAP") == 0) mask |= (1u << 2) | (1u << 4);
    KovaParamInfo info;
    std::memset(&info, 0, sizeof info);
    if (KOVA_get_param_info(action, &info) == 0) {
        for (uint32_t i = 0; i < info.count && i < KOVA_PARAM_SLOTS; ++i) {
            // KAL_IsSecretName reads up to a NUL, so one is forced into the last byte in case the
            // name fills its field.
            info.param[i].name[sizeof info.param[i].name - 1] = '\0';
            if (KAL_IsSecretName(info.param[i].name)) mask |= 1u << i;
        }
    } else if (!named) {
        mask = (1u << KOVA_PARAM_SLOTS) - 1;  // nothing known about it: show no value
    }
    return mask;
}

// "  params[i]: ..." lines of slots 0 to 4 that are not empty; slot 5 is never traced.
std::string ParamLines(const KalActionParams* params, unsigned secretSlots) {
    std::string lines;
    if (params == nullptr) return lines;
    for (int i = 0; i < 5; ++i) {
        const char* slot = params->slot[i];
        // Skipped before the mask is looked at, so a line of stars means that the slot did hold a
        // value.
        if (slot[0] == '\0') continue;
        // strnlen stops at the slot's size, so a slot filled to its last byte without a NUL is not
        // read past its end.
        std::string value = (secretSlots & (1u << i)) != 0 ? std::string(kMasked)
                                                             : std::string(slot, strnlen(slot, KOVA_PARAM_SLOT_SIZE));
        lines += Fmt("  params[%d]: ", i) + value + "\n";
    }
    return lines;
}

void Trace(const std::string& entry) {
    if (KalTraceOn()) KalTraceWrite(entry);
}

}  // namespace

// Finds "secret" anywhere in the name and in any case, so "CHAPSecret" and "secret_key" both
// match; a null name does not. The cast to unsigned char is needed because tolower is undefined
// for negative values other than EOF, which a plain char above 0x7F can be.
bool KAL_IsSecretName(const char* name) {
    if (name == nullptr) return false;
    std::string lower;
    for (const char* p = name; *p != '\0'; ++p) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return lower.find("secret") != std::string::npos;
}

void KAL_EnterCriticalSection() { pthread_mutex_lock(&gKovaMutex); }

void KAL_LeaveCriticalSection() { pthread_mutex_unlock(&gKovaMutex); }

int KAL_get_last_status(int* code, char* text) {
    std::string entry = "get_last_status: ";
    KAL_EnterCriticalSection();
    int st = KOVA_get_last_status(code, text);
    KAL_LeaveCriticalSection();
    entry += st == 0 ? "string=" + std::string(text != nullptr ? text : "") + "\n" : Fmt("ERROR: status=%d\n", st);
    Trace(entry);
    return st;
}

// Hands the status back unchanged. It takes gKovaMutex through KAL_get_last_status, so callers
// must have left their own locked section first.
int KAL_ProcessKOVAStatus(int status) {
    if (status != 0) {
        // Only so that the trace shows the library's own account of the failure.
        int code = 0;
        char text[KAL_STATUS_TEXT_SIZE] = {};
        KAL_get_last_status(&code, text);
    }
    return status;
}

int KAL_get_node_tag(KovaTag parent, const char* name, KovaTag* tag, KovaNodeType type) {
    std::string entry = Fmt("get_node_tag:     parent=%d, name=", parent) + (name != nullptr ? name : "(null)") +
                        Fmt(", type=%d: ", type);
    KAL_EnterCriticalSection();
    int st = KOVA_get_node_tag(parent, name, tag, type);
    KAL_LeaveCriticalSection();
    // The tag is read only on success; after a failure the caller's variable may hold anything.
    entry += st == 0 ? Fmt("tag=%d\n", *tag) : Fmt("ERROR: status=%d\n", st);
    Trace(entry);
    KAL_ProcessKOVAStatus(st);
    // Unlike MapStatus, this folds every failure into KAL_STATUS_LIBRARY, status 14 included.
    return st == 0 ? 0 : KAL_STATUS_LIBRARY;
}

int KAL_get_property_val(KovaTag parent, KovaTag tag, char* value, int length) {
    std::string entry = Fmt("get_property_val: parent=%d, tag=%d:  ", parent, tag);
    // Asked once and kept for the whole call. If tracing were switched on between the secret check
    // and the write, a second question could let a secret value into the trace unmasked.
    const bool tracing = KalTraceOn();
    KAL_EnterCriticalSection();
    // The name lookup comes before the read, so that it does not stand between a failed read and
    // the request for the last status that follows it.
    bool secret = tracing && TagIsSecretLocked(tag);
    int st = KOVA_get_property_val(parent, tag, value, length);
    KAL_LeaveCriticalSection();
    if (st == 0) {
        // The value is looked at only after success and for at most length bytes, so the trace
        // does not depend on a terminator.
        entry += "val=" + (secret ? std::string(kMasked) : std::string(value, strnlen(value, static_cast<size_t>(length)))) +
                 "\n";
    } else {
        entry += Fmt("ERROR: status=%d\n", st);
    }
    if (tracing) KalTraceWrite(entry);
    KAL_ProcessKOVAStatus(st);
    return MapStatus(st);
}

int KAL_set_property_val(KovaTag parent, KovaTag tag, const char* value, int length) {
    const bool tracing = KalTraceOn();
    KAL_EnterCriticalSection();
    bool secret = tracing && TagIsSecretLocked(tag);
    // The value goes to the library as given; masking changes only the copy made for the trace.
    int st = KOVA_set_property_val(parent, tag, value, length);
    KAL_LeaveCriticalSection();
    // Exactly the bytes the call carries: a value need not be terminated, nor end at its length.
    std::string shown = secret            ? std::string(kMasked)
                        : value == nullptr ? std::string("(null)")
                                           : std::string(value, static_cast<size_t>(std::max(length, 0)));
    // A negative length shows as an empty value, since max turns -1 into 0; cast straight to
    // size_t it would ask for a huge string. The len field still shows the number as passed.
    std::string entry = Fmt("set_property_val: parent=%d, tag=%d, val=", parent, tag) + shown +
                        Fmt(", len=%d:  ", length) + (st == 0 ? std::string("OK\n") : Fmt("ERROR: status=%d\n", st));
    if (tracing) KalTraceWrite(entry);
    KAL_ProcessKOVAStatus(st);
    return MapStatus(st);
}

// On entry count is the room in instances, and on success it is the number found. Failures all
// come back as KAL_STATUS_LIBRARY.
int KAL_get_valid_instances(KovaTag parent, const char* name, uint32_t* instances, uint32_t* count) {
    std::string entry = Fmt("get_valid_inst:   parent=%d, name=", parent) + (name != nullptr ? name : "(null)") + ":  ";
    KAL_EnterCriticalSection();
    int st = KOVA_get_valid_instances(parent, name, instances, count);
    KAL_LeaveCriticalSection();
    entry += st == 0 ? Fmt("count=%d\n", static_cast<int>(*count)) : Fmt("ERROR: status=%d\n", st);
    Trace(entry);
    KAL_ProcessKOVAStatus(st);
    return st == 0 ? 0 : KAL_STATUS_LIBRARY;
}

int KAL_refresh_group(KovaTag group) {
    std::string entry = Fmt("refresh_group:    group=%d: ", group);
    KAL_EnterCriticalSection();
    int st = KOVA_refresh_group(group);
    KAL_LeaveCriticalSection();
    entry += st == 0 ? std::string("OK\n") : Fmt("ERROR: status=%d\n", st);
    Trace(entry);
    KAL_ProcessKOVAStatus(st);
    return MapStatus(st);
}

// With callerStatus nonzero, a failure returns the library's own number: status 4 gives 4, but
// KAL_STATUS_LIBRARY when callerStatus is 0. Status 14 gives KAL_STATUS_LAST_ERROR either way.
// Bits in secretSlots name slots to mask in the trace, for secrets that the action's names do not
// reveal.
int KAL_do_action(KovaTag parent, KovaTag action, KalActionParams* params, KalActionResult* result,
                  int callerStatus, unsigned secretSlots) {
    const bool tracing = KalTraceOn();
    KAL_EnterCriticalSection();
    // Adds to the caller's bits and never clears one, so a slot is masked if either side calls it
    // secret.
    if (tracing) secretSlots |= SecretSlotsLocked(action);
    int st = KOVA_do_action(parent, action, params, result);
    KAL_LeaveCriticalSection();
    if (tracing) {
        std::string entry = Fmt("do_action:        parent=%d, action=%d:  \n", parent, action);
        Join(entry, ParamLines(params, secretSlots), kMaxActionEntry);
        Join(entry, st == 0 ? std::string("OK\n") : Fmt("ERROR: status=%d\n", st), kMaxActionEntry);
        KalTraceWrite(entry);
    }
    KAL_ProcessKOVAStatus(st);
    if (st == 0) return 0;
    if (st == kKovaLastErrorStatus) return KAL_STATUS_LAST_ERROR;
    return callerStatus != 0 ? st : KAL_STATUS_LIBRARY;
}

// Runs the action and fetches its code and text, whether it succeeded or not. No size goes along
// with text, so a caller's buffer must have room for whatever the library writes.
int KAL_do_action_with_status(KovaTag parent, KovaTag action, KalActionParams* params, KalActionResult* result,
                              int* code, char* text, unsigned secretSlots) {
    int localCode = 0;
    char localText[KAL_STATUS_TEXT_SIZE] = {};
    if (code == nullptr) code = &localCode;
    if (text == nullptr) text = localText;

    const bool tracing = KalTraceOn();
    KAL_EnterCriticalSection();
    if (tracing) secretSlots |= SecretSlotsLocked(action);
    int st = KOVA_do_action(parent, action, params, result);
    // Fetched before the mutex is released, so that no other thread's call through these wrappers
    // can replace the last status in between. The lookups for the trace run before the action for
    // the same reason.
    int fetch = KOVA_get_last_status(code, text);
    KAL_LeaveCriticalSection();
    // A failed fetch does not change the return value, which speaks for the action alone; the
    // caller sees it by KAL_CODE_NOT_FETCHED and an empty text.
    if (fetch != 0) {
        *code = KAL_CODE_NOT_FETCHED;
        text[0] = '\0';
    }
    if (tracing) {
        std::string entry = Fmt("do_action_with_status:        parent=%d, action=%d:  \n", parent, action);
        Join(entry, ParamLines(params, secretSlots), kMaxActionEntry);
        Join(entry, st == 0 ? std::string("  KOVA_do_action: OK\n") : Fmt("  KOVA_do_action: ERROR: status=%d\n", st),
             kMaxActionEntry);
        KalTraceWrite(entry);
        // A second entry with its own limit of 511 characters, so that long parameters in the
        // first cannot push out the code and text.
        std::string second = fetch == 0 ? std::string("  KOVA_get_last_status: OK\n")
                                        : Fmt("  KOVA_get_last_status: ERROR: status=%d\n", fetch);
        Join(second, Fmt("  status_code = %d\n", *code), kMaxActionEntry);
        Join(second, "  status_string = " + std::string(text) + "\n", kMaxActionEntry);
        KalTraceWrite(second);
    }
    if (st == 0) return 0;
    // Statuses other than 14 pass through as the library gave them, not as KAL_STATUS_LIBRARY.
    return st == kKovaLastErrorStatus ? KAL_STATUS_LAST_ERROR : st;
}

// Starts the client and reads its two versions. Both output buffers need KAL_VALUE_SIZE bytes and
// are written only when both reads succeed.
int KAL_KOVA_Init(char* serviceVersion, char* hierarchyVersion, bool* clientStarted) {
    if (clientStarted != nullptr) *clientStarted = false;
    if (serviceVersion == nullptr || hierarchyVersion == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    std::string entry = "KAL_KOVA_init:\n";
    // KAL_KOVA_Exit destroys the mutex, so a later start needs it set up again before the first
    // lock.
    pthread_mutex_init(&gKovaMutex, nullptr);
    KAL_EnterCriticalSection();
    int st = KOVA_init();
    KAL_LeaveCriticalSection();
    entry += st == 0 ? std::string("OK\n") : Fmt("ERROR: KOVA_init: status=%d\n", st);
    Trace(entry);
    if (st != 0) return MapStatus(st);
    // Set before the versions are read: if one of those reads fails, the function returns an error
    // with the client running, and the caller learns here that KAL_KOVA_Exit is still due.
    if (clientStarted != nullptr) *clientStarted = true;

    char service[KAL_VALUE_SIZE] = {};
    char hierarchy[KAL_VALUE_SIZE] = {};
    struct {
        const char* name;
        char* value;
    } versions[] = {{"KOVAServiceVersion", service}, {"KOVAHierarchyVersion", hierarchy}};
    for (auto& v : versions) {
        KovaTag tag = 0;
        int rc = KAL_get_node_tag(0, v.name, &tag, KOVA_NODE_PROPERTY);
        if (rc != 0) return rc;
        rc = KAL_get_property_val(0, tag, v.value, KAL_VALUE_SIZE);
        if (rc != 0) return rc;
    }
    std::snprintf(serviceVersion, KAL_VALUE_SIZE, "%s", service);
    std::snprintf(hierarchyVersion, KAL_VALUE_SIZE, "%s", hierarchy);
    return 0;
}

int KAL_KOVA_Exit() {
    Trace("KAL_KOVA_exit:\n");
    KAL_EnterCriticalSection();
    int st = KOVA_exit();
    KAL_LeaveCriticalSection();
    // Destroyed even when KOVA_exit fails. No thread may be inside a wrapper now or enter one
    // until KAL_KOVA_Init has run again.
    pthread_mutex_destroy(&gKovaMutex);
    Trace(st == 0 ? std::string("OK\n") : Fmt("ERROR: KOVA_exit: status=%d\n", st));
    return st == 0 ? 0 : KAL_STATUS_LIBRARY;
}

// Returns the upgrade's own code where there is one, otherwise a KAL status. The action is looked
// up before the path is checked, so a controller without it reports that first, even for a null
// path.
int KAL_UpgradeFlash(KovaTag controller, const char* imagePath) {
    // The flash upgrade's codes that read as a written image: never the answer of a failed action.
    constexpr int kCodeRebootNeeded = 55;
    constexpr int kCodeUnknown = -1;

    KalActionParams params;
    KalActionResult result;
    std::memset(&params, 0, sizeof params);
    std::memset(&result, 0, sizeof result);
    KovaTag action = 0;
    int rc = KAL_get_node_tag(controller, "UpgradeFlashROM", &action, KOVA_NODE_ACTION);
    if (rc != 0) return rc;
    // A cut path would name another file.
    if (imagePath == nullptr || std::strlen(imagePath) >= KOVA_PARAM_SLOT_SIZE) return KAL_STATUS_BAD_ARGUMENT;

    std::memset(&params, 0, sizeof params);
    std::memset(&result, 0, sizeof result);
    // The check above refuses a path as long as the slot, which leaves a byte for the terminator,
    // so nothing is cut here.
    std::snprintf(params.slot[0], sizeof params.slot[0], "%s", imagePath);
    int code = kCodeUnknown;
    char text[604] = {};
    rc = KAL_do_action_with_status(controller, action, &params, &result, &code, text);
    // A successful action that leaves the code at -1 is reported as 55, reboot needed; any other
    // code, 0 included, is returned as it is.
    if (rc == 0) return code == kCodeUnknown ? kCodeRebootNeeded : code;
    // The action failed: its own code tells why, unless that code reads as success.
    if (code == 0 || code == kCodeUnknown || code == kCodeRebootNeeded) return KAL_STATUS_LIBRARY;
    // A failed action with code 7 returns 7, while 0, -1 or 55 has already become
    // KAL_STATUS_LIBRARY, so a failure is not taken for a written image.
    return code;
}
