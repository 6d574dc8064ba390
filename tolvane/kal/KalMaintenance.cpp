// Maintenance and dump actions: clear the event log and FAT data, set the KOVA debug level, erase
// the configuration, and dump PCI configuration space and transceiver pages (the library answers
// the dumps in the text of its last status).
#include "Kal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct ActionBlocks {
    KalActionParams params;
    KalActionResult result;
    ActionBlocks() { Clear(); }
    void Clear() {
        std::memset(&params, 0, sizeof params);
        std::memset(&result, 0, sizeof result);
    }
};

int RunNamed(KovaTag parent, const char* action, ActionBlocks& blocks) {
    KovaTag tag = 0;
    int rc = KAL_get_node_tag(parent, action, &tag, KOVA_NODE_ACTION);
    if (rc != 0) return rc;
    return KAL_do_action(parent, tag, &blocks.params, &blocks.result, 0);
}

// Splits `text` at blanks and stores up to `max` numbers read with `parse`; returns how many.
template <typename Store>
size_t ParseNumbers(const char* text, size_t max, Store store) {
    size_t n = 0;
    const char* p = text;
    while (n < max) {
        while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
        if (*p == '\0') break;
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 16);
        if (end == p) break;
        store(n++, v);
        p = end;
    }
    return n;
}

}  // namespace

int KAL_ClearEventLog(KovaTag tag) {
    KovaTag log = 0;
    int rc = KAL_get_node_tag(tag, "EventLog", &log, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    auto blocks = std::make_unique<ActionBlocks>();
    rc = RunNamed(log, "RefreshEventLog", *blocks);
    if (rc != 0) return rc;
    blocks->Clear();
    return RunNamed(log, "ClearEventLog", *blocks);
}

int KAL_ClearFatData(KovaTag tag) {
    KovaTag fat = 0;
    int rc = KAL_get_node_tag(tag, "FATData", &fat, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    auto blocks = std::make_unique<ActionBlocks>();
    return RunNamed(fat, "ClearFATData", *blocks);
}

int KAL_SetKovaDebugLevel(int level) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", level);
    KovaTag prop = 0;
    int rc = KAL_get_node_tag(0, "KOVADebugLevel", &prop, KOVA_NODE_PROPERTY);
    if (rc != 0) return rc;
    return KAL_set_property_val(0, prop, text, static_cast<int>(std::strlen(text)));
}

int KAL_EraseConfiguration(KovaTag tag) {
    auto blocks = std::make_unique<ActionBlocks>();
    blocks->params.slot[0][0] = static_cast<char>(KOVA_NO_VALUE);
    return RunNamed(tag, "EraseConfiguration", *blocks);
}

int KAL_Dump_PciConfigRegion(KovaTag function, const char* action, uint8_t* buffer) {
    if (action == nullptr || buffer == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag pci = 0;
    int rc = KAL_get_node_tag(function, "PCI", &pci, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    KovaTag dump = 0;
    rc = KAL_get_node_tag(pci, action, &dump, KOVA_NODE_ACTION);
    if (rc != 0) return rc;
    auto blocks = std::make_unique<ActionBlocks>();
    for (int b = 0; b < 4; ++b) {
        blocks->Clear();
        std::snprintf(blocks->params.slot[0], KOVA_PARAM_SLOT_SIZE, "%d", b * 64);
        std::snprintf(blocks->params.slot[1], KOVA_PARAM_SLOT_SIZE, "%s", "64");
        rc = KAL_do_action(pci, dump, &blocks->params, &blocks->result, 0);
        if (rc != 0) return rc;
        int code = 0;
        char text[KAL_STATUS_TEXT_SIZE] = {};
        rc = KAL_get_last_status(&code, text);
        if (rc != 0) return rc;
        uint8_t* block = buffer + b * 64;
        // A short answer is a failed dump: the bytes it did not give would read as zeros.
        if (ParseNumbers(text, 64, [block](size_t i, unsigned long v) { block[i] = static_cast<uint8_t>(v & 0xFF); }) !=
            64)
            return KAL_STATUS_LIBRARY;
    }
    return 0;
}

int KAL_Dump_Transceiver(KovaTag port, const char* page, uint32_t* words) {
    if (page == nullptr || words == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag dump = 0;
    int rc = KAL_get_node_tag(port, "DumpTransceiverData", &dump, KOVA_NODE_ACTION);
    if (rc != 0) return rc;
    auto blocks = std::make_unique<ActionBlocks>();
    std::snprintf(blocks->params.slot[0], KOVA_PARAM_SLOT_SIZE, "%s", page);
    rc = KAL_do_action(port, dump, &blocks->params, &blocks->result, 0);
    if (rc != 0) return rc;
    int code = 0;
    char text[KAL_STATUS_TEXT_SIZE] = {};
    rc = KAL_get_last_status(&code, text);
    if (rc != 0) return rc;
    ParseNumbers(text, 64, [words](size_t i, unsigned long v) { words[i] = static_cast<uint32_t>(v & 0xFFFFFFFFUL); });
    return 0;
}
