// Path access: a node found by the names on its path from the root, then its property read or
// written, or its action run with named parameters.
#include "KalPath.h"

#include "KalInternal.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr size_t kMinPathLength = 3;

bool IsSeparator(char ch) { return ch == '/' || ch == '\\'; }

// Resolves a copy of `path`, leaving the caller's text as it was.
int Resolve(const char* path, KovaTag* tag, KovaTag* parent) {
    std::vector<char> copy(path, path + std::strlen(path) + 1);
    return _GetKovaTagFromPath(copy.data(), tag, parent);
}

// Fetches the library's last status into `code`; left alone when the fetch fails.
void FetchCode(int* code) {
    int fetched = 0;
    char text[KAL_STATUS_TEXT_SIZE] = {};
    if (KAL_get_last_status(&fetched, text) == 0) *code = fetched;
}

}  // namespace

int _GetKovaTagFromPath(char* path, KovaTag* tag, KovaTag* parent) {
    if (tag == nullptr || parent == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    *tag = 0;
    *parent = 0;
    if (path == nullptr || !IsSeparator(path[0]) || std::strlen(path) < kMinPathLength) return KAL_STATUS_BAD_ARGUMENT;
    std::vector<char*> elements;
    for (char* p = path; *p != '\0';) {
        while (IsSeparator(*p)) *p++ = '\0';
        if (*p == '\0') break;
        elements.push_back(p);
        while (*p != '\0' && !IsSeparator(*p)) ++p;
    }
    if (elements.empty()) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag at = 0;
    for (char* name : elements) {
        *parent = at;
        KovaTag next = 0;
        if (KAL_get_node_tag(*parent, name, &next, KOVA_NODE_ANY) != 0) {
            *tag = 0;
            return KAL_STATUS_NO_NODE;
        }
        at = next;
    }
    *tag = at;
    return 0;
}

int KAL_GetPropValFromPath(const char* path, char* value, uint32_t* length, int* code) {
    if (code != nullptr) *code = 0;
    if (path == nullptr || value == nullptr || length == nullptr || *length == 0 || code == nullptr)
        return KAL_STATUS_BAD_ARGUMENT;
    KovaTag tag = 0;
    KovaTag parent = 0;
    int rc = Resolve(path, &tag, &parent);
    if (tag <= 0) return rc != 0 ? rc : KAL_STATUS_BAD_ARGUMENT;
    char text[KAL_VALUE_SIZE] = {};
    rc = KAL_get_property_val(parent, tag, text, sizeof text);
    if (rc != 0) {
        FetchCode(code);
        return rc;
    }
    // The value travels with its terminator: one that only fits without it is reported, not cut.
    const size_t n = strnlen(text, sizeof text);
    if (n >= *length) {
        *length = static_cast<uint32_t>(n);
        return KAL_STATUS_BUFFER_SMALL;
    }
    std::memcpy(value, text, n + 1);
    return 0;
}

int KAL_SetPropValFromPath(const char* path, const char* value, int valueLength, int* code) {
    if (code != nullptr) *code = 0;
    if (path == nullptr || value == nullptr || valueLength <= 0 || code == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag tag = 0;
    KovaTag parent = 0;
    int rc = Resolve(path, &tag, &parent);
    if (tag <= 0) return rc != 0 ? rc : KAL_STATUS_BAD_ARGUMENT;
    rc = KAL_set_property_val(parent, tag, value, valueLength);
    if (rc != 0) FetchCode(code);
    return rc;
}

int KAL_DoActionFromPath(const char* path, int count, char** params, int* status) {
    if (status != nullptr) *status = 0;
    if (path == nullptr || status == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag action = 0;
    KovaTag parent = 0;
    int rc = Resolve(path, &action, &parent);
    if (action <= 0) return rc != 0 ? rc : KAL_STATUS_BAD_ARGUMENT;

    auto blocks = KalNewActionBlocks();
    for (auto& slot : blocks->params.slot) slot[0] = static_cast<char>(KOVA_NO_VALUE);

    // No action takes more than six parameters.
    if (count < 0 || count > KOVA_PARAM_SLOTS || (count > 0 && params == nullptr)) return KAL_STATUS_BAD_ARGUMENT;
    struct Given {
        const char* name;
        const char* value;
    };
    std::vector<Given> given;
    for (int i = 0; i < count; ++i) {
        char* text = params[i];
        char* eq = text != nullptr ? std::strchr(text, '=') : nullptr;
        if (eq == nullptr || eq == text) return KAL_STATUS_BAD_ARGUMENT;
        *eq = '\0';
        char* value = eq + 1;
        if (char* second = std::strchr(value, '=')) *second = '\0';
        if (*value == '\0') return KAL_STATUS_BAD_ARGUMENT;
        given.push_back({text, value});
    }

    auto info = std::make_unique<KovaParamInfo>();
    std::memset(info.get(), 0, sizeof *info);
    KAL_EnterCriticalSection();
    int st = KOVA_get_param_info(action, info.get());
    KAL_LeaveCriticalSection();
    if (st != 0) return st;
    // The library's count is not trusted past the slots its block has.
    const uint32_t slots = info->count < KOVA_PARAM_SLOTS ? info->count : KOVA_PARAM_SLOTS;
    if (given.size() > slots) return KAL_STATUS_BAD_ARGUMENT;

    for (uint32_t i = 0; i < slots; ++i) {
        KovaParamEntry& entry = info->param[i];
        entry.name[sizeof entry.name - 1] = '\0';
        const Given* match = nullptr;
        for (const Given& g : given) {
            if (strcasecmp(g.name, entry.name) == 0) {
                match = &g;
                break;
            }
        }
        if (match != nullptr) {
            std::snprintf(blocks->params.slot[i], KOVA_PARAM_SLOT_SIZE, "%s", match->value);
        } else if (entry.required != 0) {
            return KAL_STATUS_BAD_ARGUMENT;
        }
    }
    *status = KAL_do_action(parent, action, &blocks->params, &blocks->result, 1);
    return *status != 0 ? KAL_STATUS_LIBRARY : 0;
}
