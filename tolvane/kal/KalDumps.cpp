// Converged-adapter dumps (ARM log snapshot, core dump, PCI dump), written by the management
// library into files this layer names and makes, and the report of the library's node tree.
#include "KalDumps.h"
#include "KalInternal.h"
#include "NamedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kCodeNoLogEntries = 205;
constexpr int kCodeInvalidValue = 6;
constexpr int kCodeInvalidValueBackend = 17;
constexpr int kCodeRebootNeeded = 239;
constexpr int kCodeCannotCreate = 319;

// Room of the report's lists: the library hands over a node's children without a capacity.
constexpr size_t kReportTagRoom = 4300;
static_assert(kReportTagRoom >= KOVA_MAX_CHILDREN);
constexpr size_t kReportErrorSize = 512;
constexpr int kReportLine = 76;  // name and value part of a property line
constexpr const char* kSecretShown = "********";

// The dump file at `path`, made before the library writes it: a new file of ours (`made` names it),
// or one of ours that is there already. A link, someone else's file or anything but a plain file is
// refused, so that the library never writes through it.
struct MadeFile {
    bool created = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

bool PrepareDumpFile(const char* path, MadeFile& made) {
    made = MadeFile{};
    int fd = OpenNamedOutput(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        struct stat st {};
        made.created = fstat(fd, &st) == 0;
        made.dev = st.st_dev;
        made.ino = st.st_ino;
        close(fd);
        return made.created;
    }
    if (errno != EEXIST) return false;
    fd = OpenNamedOutput(path, O_WRONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid();
    close(fd);
    return ok;
}

// After a failed dump: the file made for it goes again, empty or cut short by the failure (a full
// disk), so that no part of a dump is left to be taken for a whole one. Only the file made here.
void DropDumpFile(const char* path, const MadeFile& made) {
    struct stat st {};
    if (made.created && lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == made.dev &&
        st.st_ino == made.ino)
        unlink(path);
}

bool Missing(const char* path) { return path == nullptr || path[0] == '\0'; }

// The library's code after a failure: `code`, or false when it cannot be fetched.
bool LastCode(int& code) {
    code = 0;
    char text[KAL_STATUS_TEXT_SIZE] = {};
    return KAL_get_last_status(&code, text) == 0;
}

// ---- node-tree report --------------------------------------------------------------------------

std::vector<KovaTag> ChildTags(KovaTag tag, KovaNodeType type) {
    std::vector<KovaTag> tags(kReportTagRoom);
    uint32_t count = 0;
    KAL_EnterCriticalSection();
    int st = KOVA_get_child_tags(tag, tags.data(), &count, type);
    KAL_LeaveCriticalSection();
    if (st != 0) return {};
    tags.resize(count < tags.size() ? count : tags.size());
    return tags;
}

bool NodeName(KovaTag tag, KovaNodeType type, char (&name)[KOVA_NODE_NAME_SIZE + 1]) {
    std::memset(name, 0, sizeof name);
    KAL_EnterCriticalSection();
    int st = KOVA_get_node_name(tag, name, type);
    KAL_LeaveCriticalSection();
    name[KOVA_NODE_NAME_SIZE] = '\0';
    return st == 0;
}

// The value of property `prop` below `node`, or the text that says why it cannot be had (cut to
// the report's room for it).
std::string PropertyText(KovaTag node, KovaTag prop) {
    char value[KAL_VALUE_SIZE] = {};
    KAL_EnterCriticalSection();
    int st = KOVA_get_property_val(node, prop, value, sizeof value);
    KAL_LeaveCriticalSection();
    if (st == 0) {
        value[sizeof value - 1] = '\0';
        return value;
    }
    int code = 0;
    char msg[KAL_STATUS_TEXT_SIZE] = {};
    KAL_EnterCriticalSection();
    KOVA_get_last_status(&code, msg);
    KAL_LeaveCriticalSection();
    msg[sizeof msg - 1] = '\0';
    const std::string head = "ERROR: KOVA_get_property_val - ";
    std::string text;
    if (msg[0] != '\0')
        text = head + "get_last_status code=" + std::to_string(code) + ", Error msg='" + msg + "'";
    else if (code != 0)
        text = head + "get_last_status code=" + std::to_string(code) + ", no error msg.";
    else if (st >= 1 && st <= 14)
        text = head + "kova_status=" + std::to_string(st) + " (" + kova_error_strings[st] + ")";
    else
        text = head + "kova_status=" + std::to_string(st);
    if (text.size() >= kReportErrorSize) text.resize(kReportErrorSize - 1);
    return text;
}

// "  name=value", the value wrapped so that no line is longer than 79 characters.
void PrintProperty(FILE* out, const char* name, const char* value) {
    std::fputs("  ", out);
    std::fputs(name, out);
    std::fputc('=', out);
    const size_t nameLen = std::strlen(name);
    const size_t width = nameLen < static_cast<size_t>(kReportLine) ? kReportLine - nameLen : 1;
    const size_t indent = nameLen + 3;
    size_t left = std::strlen(value);
    while (left > width) {
        std::fwrite(value, 1, width, out);
        std::fputc('\n', out);
        for (size_t i = 0; i < indent; ++i) std::fputc(' ', out);
        value += width;
        left -= width;
    }
    std::fwrite(value, 1, left, out);
    std::fputc('\n', out);
}

}  // namespace

int Dmp_CopyToKal_SnapshotMode(char* out, size_t size, int snapshotMode) {
    static const char* const kModes[] = {"FLASH", "RAM", "DDR"};
    if (out == nullptr || size <= 5 || snapshotMode < KAL_SNAPSHOT_FLASH || snapshotMode > KAL_SNAPSHOT_DDR)
        return KAL_STATUS_BAD_ARGUMENT;
    std::snprintf(out, size, "%s", kModes[snapshotMode]);
    return 0;
}

int GenerateVdxDump(KovaTag controller, int snapshotMode, const char* path, int /*unused*/) {
    if (Missing(path)) return KAL_STATUS_BAD_ARGUMENT;
    char mode[8];
    if (Dmp_CopyToKal_SnapshotMode(mode, sizeof mode, snapshotMode) != 0) return KAL_STATUS_BAD_ARGUMENT;
    return KAL_RetrieveArmLog(controller, path, mode);
}

int KAL_RetrieveArmLog(KovaTag controller, const char* path, const char* modeText) {
    if (Missing(path) || modeText == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag extFat = 0;
    KovaTag action = 0;
    int rc = KalFindAction(controller, "ExtFATData", "RetrieveARMLog", &extFat, &action);
    if (rc != 0) return rc;
    auto blocks = KalNewActionBlocks();
    if (!KalPutSlot(blocks->params, 0, path) || !KalPutSlot(blocks->params, 1, modeText))
        return KAL_STATUS_BAD_ARGUMENT;
    MadeFile made;
    if (!PrepareDumpFile(path, made)) return KAL_STATUS_DUMP_FAILED;
    if (KAL_do_action(extFat, action, &blocks->params, &blocks->result, 0) == 0) return 0;
    DropDumpFile(path, made);
    int code = 0;
    return LastCode(code) && code == kCodeNoLogEntries ? KAL_STATUS_ARM_LOG_EMPTY : KAL_STATUS_DUMP_FAILED;
}

int KAL_RetrieveCoreDump(KovaTag tag, const char* path, const char* second) {
    if (Missing(path)) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag action = 0;
    int rc = KAL_get_node_tag(tag, "RetrieveCorvaneCoreDump", &action, KOVA_NODE_ACTION);
    if (rc != 0) return rc;
    auto blocks = KalNewActionBlocks();
    if (!KalPutSlot(blocks->params, 0, path)) return KAL_STATUS_BAD_ARGUMENT;
    if (second == nullptr || second[0] == '\0')
        blocks->params.slot[1][0] = static_cast<char>(KOVA_NO_VALUE);
    else
        std::snprintf(blocks->params.slot[1], KOVA_PARAM_SLOT_SIZE, "%s", second);
    MadeFile made;
    if (!PrepareDumpFile(path, made)) return kCodeCannotCreate;

    rc = KAL_do_action(tag, action, &blocks->params, &blocks->result, 1);
    if (rc != 0) DropDumpFile(path, made);
    int code = 0;
    char text[KAL_STATUS_TEXT_SIZE] = {};
    int fetch = KAL_get_last_status(&code, text);
    if (fetch != 0) return fetch;
    // The code tells how the dump went; a failed action is never a success, whatever it reads.
    return rc != 0 && code == 0 ? KAL_STATUS_LIBRARY : code;
}

int GenerateCoreDump(KovaTag tag, const char* second, const char* path) {
    if (Missing(path)) return KAL_STATUS_CORE_DUMP_NO_PATH;
    if (std::strlen(path) >= KOVA_PARAM_SLOT_SIZE) return KAL_STATUS_BAD_ARGUMENT;
    switch (KAL_RetrieveCoreDump(tag, path, second)) {
        case 0: return 0;
        case kCodeInvalidValue:
        case kCodeInvalidValueBackend: return KAL_STATUS_BAD_ARGUMENT;
        case kCodeRebootNeeded: return KAL_STATUS_DUMP_REBOOT_NEEDED;
        case kCodeCannotCreate: return KAL_STATUS_DUMP_FAILED;
        default: return KAL_STATUS_LIBRARY;
    }
}

int KAL_RetrievePCIDump(KovaTag tag, const char* path) {
    if (Missing(path)) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag action = 0;
    int rc = KAL_get_node_tag(tag, "RetrieveCorvanePCIDump", &action, KOVA_NODE_ACTION);
    if (rc != 0) return rc;
    auto blocks = KalNewActionBlocks();
    if (!KalPutSlot(blocks->params, 0, path)) return KAL_STATUS_BAD_ARGUMENT;
    MadeFile made;
    if (!PrepareDumpFile(path, made)) return kCodeCannotCreate;
    int code = 0;
    char text[KAL_STATUS_TEXT_SIZE] = {};
    // The status is fetched right after the action; a fetch that failed there is the library's
    // failure, not a code to ask for again.
    if (KAL_do_action_with_status(tag, action, &blocks->params, &blocks->result, &code, text) == 0) return 0;
    DropDumpFile(path, made);
    if (code == KAL_CODE_NOT_FETCHED || code == 0) return KAL_STATUS_LIBRARY;
    return code;
}

int Dmp_KovaReport(unsigned depthLimit, FILE* out) {
    return _LocalDmp_ReportKovaNode(0, "/", 0, depthLimit, out != nullptr ? out : stdout);
}

int _LocalDmp_ReportKovaNode(KovaTag tag, const char* path, unsigned depth, unsigned depthLimit, FILE* out) {
    std::fprintf(out, "\n%s :\n", path);
    int count = 1;
    if (depthLimit != 0 && depth >= depthLimit) return count;
    count += _LocalDmp_ReportKovaProperties(tag, out);
    count += _LocalDmp_ReportKovaGroups(tag, path, depth, depthLimit, out);
    return count;
}

int _LocalDmp_ReportKovaProperties(KovaTag tag, FILE* out) {
    int count = 0;
    for (KovaTag prop : ChildTags(tag, KOVA_NODE_PROPERTY)) {
        char name[KOVA_NODE_NAME_SIZE + 1];
        if (!NodeName(prop, KOVA_NODE_PROPERTY, name)) continue;
        const std::string text = PropertyText(tag, prop);
        PrintProperty(out, name, KAL_IsSecretName(name) ? kSecretShown : text.c_str());
        ++count;
    }
    return count;
}

int _LocalDmp_ReportKovaGroups(KovaTag tag, const char* path, unsigned depth, unsigned depthLimit, FILE* out) {
    int count = 0;
    const bool root = std::strcmp(path, "/") == 0;
    for (KovaTag group : ChildTags(tag, KOVA_NODE_GROUP)) {
        char name[KOVA_NODE_NAME_SIZE + 1];
        if (!NodeName(group, KOVA_NODE_GROUP, name)) continue;
        std::string child;
        try {
            child = root ? std::string("/") + name : std::string(path) + "/" + name;
        } catch (const std::bad_alloc&) {
            continue;  // no room for the path: leave the group out
        }
        count += _LocalDmp_ReportKovaNode(group, child.c_str(), depth + 1, depthLimit, out);
    }
    return count;
}
