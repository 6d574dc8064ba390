// Event-log configuration of converged controllers: the library's ExtFAT data and modules, the
// logging switches for all modules, and the utility-side records, level codes and checks.
#include "KalEventLog.h"
#include "KalInternal.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Utility level code (the index) against library level.
constexpr int kTraceLevels[] = {-1, 255, 0, 1, 4, 5, 8, 16, 32, 48, 64, 128};
// Taken from the array, so a new level needs no second edit; the twelve entries give codes 0 to
// 11.
constexpr int kTraceLevelCount = static_cast<int>(sizeof kTraceLevels / sizeof kTraceLevels[0]);

// Both masks serve to cut values read from the library; the port mask is also the upper limit when
// a module record is checked.
constexpr uint32_t kPortMaskBits = 0xF;
constexpr uint32_t kFunctionMaskBits = 0xFF;

const char* YesNo(int on) { return on != 0 ? "Yes" : "No"; }

// Copies at most `width` characters of a fixed field into a fixed field of `size` bytes, always
// terminated within it.
template <size_t N>
void CopyField(char (&to)[N], const char* from, size_t width) {
    // The bounded length matters because a fixed field may be full and have no terminator. `width`
    // must not exceed the size of the source field.
    size_t n = strnlen(from, width);
    // One byte is kept for the terminator: 36 characters going into a 32-byte field are cut to 31.
    if (n > N - 1) n = N - 1;
    // Clearing the whole field first supplies the terminator and removes any leftover behind a
    // shorter text.
    std::memset(to, 0, N);
    std::memcpy(to, from, n);
}

// The value works both as a bit mask, when records are read, and as the highest allowed number,
// when they are checked.
int32_t FunctionMaskLimit(int kind) { return kind == KAL_CONTROLLER_KIND_4_FUNCTIONS ? 0xF : 0xFF; }

// Runs one of the logging actions of "ExtFATData"; after a failure the library's account is
// fetched into the trace and the action's failure answered.
int RunLoggingAction(KovaTag controller, const char* action, KalActionBlocks& blocks) {
    KovaTag fat = 0;
    KovaTag act = 0;
    // The action is run with two tags, that of the group and that of the action inside it, and
    // nothing is run when the search for them fails.
    int rc = KalFindAction(controller, "ExtFATData", action, &fat, &act);
    if (rc != 0) return rc;
    rc = KAL_do_action(fat, act, &blocks.params, &blocks.result, 0);
    if (rc != 0) {
        int code = 0;
        char text[KAL_STATUS_TEXT_SIZE] = {};
        // The code and text stay local, and `rc` is not overwritten, so the caller sees why the
        // action failed and not how this query went.
        KAL_get_last_status(&code, text);
    }
    return rc;
}

// Vector and count are reset on each call because the enumeration takes the capacity from `count`
// and replaces it. The vector keeps its full KAL_MIN_ARRAY entries afterwards; those from `count`
// on are not tags.
int ListModules(KovaTag controller, std::vector<uint32_t>& tags, uint32_t& count) {
    tags.assign(KAL_MIN_ARRAY, 0);
    count = KAL_MIN_ARRAY;
    return KAL_EnumerateExtFatModules(controller, &count, tags.data());
}

// Reads the mode group "ExtFATMode<index>" of a module.
int ReadMode(KovaTag module, int index, KalExtFatMode& mode) {
    char name[32];
    std::snprintf(name, sizeof name, "ExtFATMode%d", index);
    KovaTag group = 0;
    int rc = KAL_get_node_tag(module, name, &group, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    // Text, integer and hex properties each need their own reader, hence three calls. A failure in
    // the first or second returns before the masks are touched.
    KalPropertyRequest text[] = {{"Mode", mode.name, sizeof mode.name}};
    if ((rc = KAL_GetStringProperties(group, 1, text)) != 0) return rc;
    KalPropertyRequest level[] = {{"TraceLevel", &mode.TraceLevel, 0}};
    if ((rc = KAL_GetIntProperties(group, 1, level)) != 0) return rc;
    uint32_t ports = 0;
    uint32_t functions = 0;
    KalPropertyRequest masks[] = {{"PortMask", &ports, 0}, {"PCIFunctionMask", &functions, 0}};
    // The result is held back until the masks are stored; as both locals start at 0, the record
    // gets defined masks even if the reader stores nothing.
    rc = KAL_GetHexProperties(group, 2, masks);
    // Higher bits are dropped: 0x1F from the library becomes 0xF.
    mode.PortMask = static_cast<int32_t>(ports & kPortMaskBits);
    mode.PCIFunctionMask = static_cast<int32_t>(functions & kFunctionMaskBits);
    return rc;
}

// The mode group (index 0 or 1) of a module whose "Mode" is `name` exactly.
int FindModeGroup(KovaTag module, const char* name, KovaTag* group) {
    // Searching by name lets the record's order differ from the library's: a record whose first
    // mode is "RAM" finds it in "ExtFATMode1" when "ExtFATMode0" is "UART". A failed lookup or
    // read ends the search with that failure.
    for (int index = 0; index < 2; ++index) {
        char groupName[32];
        std::snprintf(groupName, sizeof groupName, "ExtFATMode%d", index);
        KovaTag g = 0;
        int rc = KAL_get_node_tag(module, groupName, &g, KOVA_NODE_GROUP);
        if (rc != 0) return rc;
        KovaTag prop = 0;
        if ((rc = KAL_get_node_tag(g, "Mode", &prop, KOVA_NODE_PROPERTY)) != 0) return rc;
        char value[KAL_VALUE_SIZE] = {};
        if ((rc = KAL_get_property_val(g, prop, value, sizeof value)) != 0) return rc;
        // The comparison minds case, which is why the utility side makes mode names upper case
        // before they arrive here.
        if (std::strcmp(value, name) == 0) {
            *group = g;
            return 0;
        }
    }
    return KAL_STATUS_NO_ENTRY;
}

int WriteUnlessUnset(KovaTag group, const char* name, const char* format, int32_t value) {
    // -1 counts as success without a write, so a caller can change one property and keep the
    // others.
    if (value == -1) return 0;
    char text[32];
    // `format` must hold exactly one integer conversion: "0x%x" turns 15 into "0xf", "%d" turns it
    // into "15".
    std::snprintf(text, sizeof text, format, value);
    return KalWriteProperty(group, name, text);
}

// Reads the module tags and the whole ExtFAT data of a controller.
int ReadAll(KovaTag controller, std::vector<uint32_t>& tags, uint32_t& count, KalExtFatData& data) {
    // The tags come from one listing and the module records from a second one inside
    // KAL_GetExtFatData. Callers pair `tags[m]` with `modules[m]`, so both must keep the same
    // order.
    int rc = ListModules(controller, tags, count);
    if (rc != 0) return rc;
    return KAL_GetExtFatData(controller, &data);
}

}  // namespace

// Counts separators and not names: "UART,RAM" has one comma and gives 2.
int KAL_ExtFatModeCount(const char* supportedModes) {
    if (supportedModes == nullptr || supportedModes[0] == '\0') return 0;
    int count = 1;
    // 32 is the size of the record's "SupportedModes" field, which may be full and without a
    // terminator.
    for (size_t i = 0; i < 32 && supportedModes[i] != '\0'; ++i)
        if (supportedModes[i] == ',') ++count;
    // A module record holds four modes; more would be read past it.
    return count > KAL_EXTFAT_MODES ? KAL_EXTFAT_MODES : count;
}

int KAL_GetExtFatData(KovaTag controller, KalExtFatData* d) {
    if (d == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag fat = 0;
    int rc = KAL_get_node_tag(controller, "ExtFATData", &fat, KOVA_NODE_GROUP);
    if (rc != 0) return rc;
    KalPropertyRequest ints[] = {{"MaxLogEntries", &d->MaxLogEntries, 0},
                                 {"LogEntrySize", &d->LogEntrySize, 0},
                                 {"MaxLoggingFunctions", &d->MaxLoggingFunctions, 0},
                                 {"MaxLoggingPorts", &d->MaxLoggingPorts, 0}};
    // The number passed must equal the entries in the request array; change both together.
    if ((rc = KAL_GetIntProperties(fat, 4, ints)) != 0) return rc;
    KalPropertyRequest texts[] = {{"LoggingType", d->LoggingType, sizeof d->LoggingType},
                                  {"SupportedModes", d->SupportedModes, sizeof d->SupportedModes}};
    if ((rc = KAL_GetStringProperties(fat, 2, texts)) != 0) return rc;

    std::vector<uint32_t> tags;
    uint32_t count = 0;
    if ((rc = ListModules(controller, tags, count)) != 0) return rc;
    // The cut must come before the loop, since `modules` has room for 64 records.
    if (count > KAL_EXTFAT_MODULES) count = KAL_EXTFAT_MODULES;
    d->moduleCount = static_cast<int32_t>(count);
    // Needs "SupportedModes" to be read already. The one count then applies to all modules of the
    // controller.
    d->modeCount = KAL_ExtFatModeCount(d->SupportedModes);

    for (uint32_t m = 0; m < count; ++m) {
        KalExtFatModule& module = d->modules[m];
        const KovaTag tag = static_cast<KovaTag>(tags[m]);
        KalPropertyRequest name[] = {{"ModuleString", module.name, sizeof module.name}};
        if ((rc = KAL_GetStringProperties(tag, 1, name)) != 0) return rc;
        // Modes from `modeCount` on are not written and keep what the caller put there, zeros in a
        // cleared record.
        for (int i = 0; i < d->modeCount; ++i) {
            if ((rc = ReadMode(tag, i, module.modes[i])) != 0) return rc;
        }
    }
    return 0;
}

// Properties are written one by one, with no undo: a failure at the second mode leaves the first
// mode's new values in place.
int KAL_SetExtFatModule(KovaTag module, const KalExtFatModule* data) {
    if (data == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    for (int i = 0; i < 2; ++i) {
        const KalExtFatMode& mode = data->modes[i];
        // One byte longer than the field, so that a name filling all 8 characters still ends in a
        // terminator for the exact comparison in FindModeGroup.
        char name[sizeof mode.name + 1] = {};
        std::memcpy(name, mode.name, strnlen(mode.name, sizeof mode.name));
        // An empty name ends the record's modes. If the first is empty, nothing is written and the
        // result is 0.
        if (name[0] == '\0') break;
        KovaTag group = 0;
        int rc = FindModeGroup(module, name, &group);
        if (rc != 0) return rc;
        if ((rc = WriteUnlessUnset(group, "PCIFunctionMask", "0x%x", mode.PCIFunctionMask)) != 0) return rc;
        if ((rc = WriteUnlessUnset(group, "PortMask", "0x%x", mode.PortMask)) != 0) return rc;
        if ((rc = WriteUnlessUnset(group, "TraceLevel", "%d", mode.TraceLevel)) != 0) return rc;
    }
    return 0;
}

int KAL_EnableLoggingOnAllModules(KovaTag controller, int traceLevel, int s1, int s2, int s3, int s4) {
    auto blocks = KalNewActionBlocks();
    KalPutSlotInt(blocks->params, 0, traceLevel);
    const int switches[] = {s1, s2, s3, s4};
    // Slot 0 is taken by the trace level, so the switches fill slots 1 to 4, in the order s1 to
    // s4.
    for (int i = 0; i < 4; ++i) KalPutSlot(blocks->params, i + 1, YesNo(switches[i]));
    return RunLoggingAction(controller, "EnableLoggingOnAllModules", *blocks);
}

int KAL_DisableLoggingOnAllModules(KovaTag controller, int s1, int s2, int s3, int s4) {
    auto blocks = KalNewActionBlocks();
    const int switches[] = {s1, s2, s3, s4};
    // This action has no trace level, so its switches start at slot 0; the two layouts must not be
    // mixed up.
    for (int i = 0; i < 4; ++i) KalPutSlot(blocks->params, i, YesNo(switches[i]));
    return RunLoggingAction(controller, "DisableLoggingOnAllModules", *blocks);
}

// Runs the action with the blocks as they were created, since no slot is filled.
int KAL_SetDefaultLoggingConfig(KovaTag controller) {
    auto blocks = KalNewActionBlocks();
    return RunLoggingAction(controller, "SetDefaultLoggingConfiguration", *blocks);
}

// The code is the index into the table: 6 gives library level 8 and 11 gives 128. On failure
// `*level` is not touched.
int Dmp_MapToKal_TraceLevel(int* level, int code) {
    if (level == nullptr) return 1;
    // -1 is let through ahead of the range check. Codes -1 and 0 thus both give library level -1,
    // which WriteUnlessUnset takes as "leave it".
    if (code == -1) {
        *level = -1;
        return 0;
    }
    if (code < 0 || code >= kTraceLevelCount) return 1;
    *level = kTraceLevels[code];
    return 0;
}

// Searches the table from the front. Level 255 gives code 1, level 2 is not listed and answers 1,
// and -1 comes back as code 0, so a -1 code does not survive the way there and back.
int Dmp_MapFromKal_TraceLevel(int* code, int level) {
    if (code == nullptr) return 1;
    for (int i = 0; i < kTraceLevelCount; ++i) {
        if (kTraceLevels[i] == level) {
            *code = i;
            return 0;
        }
    }
    return 1;
}

int Dmp_CopyFromKal_ConfigDataModule(int kind, DmpConfigDataModule* out, const KalExtFatModule* in) {
    if (out == nullptr || in == nullptr) return 1;
    std::memset(out, 0, sizeof *out);
    // The width is that of the smaller target, 32, so longer library names are cut to 31
    // characters.
    CopyField(out->name, in->name, sizeof out->name);
    const uint32_t functionBits = static_cast<uint32_t>(FunctionMaskLimit(kind));
    for (int i = 0; i < KAL_EXTFAT_MODES; ++i) {
        const KalExtFatMode& from = in->modes[i];
        DmpConfigDataMode& to = out->modes[i];
        // For the controller kind with four functions a mask of 0xFF becomes 0xF; other kinds keep
        // all eight bits.
        to.PCIFunctionMask = static_cast<int32_t>(static_cast<uint32_t>(from.PCIFunctionMask) & functionBits);
        to.PortMask = from.PortMask;
        // All four modes are converted, also those past `modeCount`. Their zeros from a cleared
        // record pass because library level 0 is in the table, as code 2. A level that is not
        // listed stops the conversion and leaves the record partly filled.
        if (Dmp_MapFromKal_TraceLevel(&to.TraceLevel, from.TraceLevel) != 0) return 1;
        std::memcpy(to.name, from.name, sizeof to.name);
    }
    return 0;
}

int Dmp_CopyToKal_ConfigDataModule(KalExtFatModule* out, const DmpConfigDataModule* in) {
    if (out == nullptr || in == nullptr) return 1;
    std::memset(out, 0, sizeof *out);
    CopyField(out->name, in->name, sizeof in->name);
    for (int i = 0; i < KAL_EXTFAT_MODES; ++i) {
        const DmpConfigDataMode& from = in->modes[i];
        KalExtFatMode& to = out->modes[i];
        // An empty first name means there is nothing to write. A later one ends the list: it gets
        // -1 in its three values, and the modes behind it stay zero from the clearing above.
        if (from.name[0] == '\0') {
            if (i == 0) return KAL_STATUS_NO_ENTRY;
            to.PCIFunctionMask = -1;
            to.PortMask = -1;
            to.TraceLevel = -1;
            break;
        }
        std::memcpy(to.name, from.name, sizeof to.name);
        to.PCIFunctionMask = from.PCIFunctionMask;
        to.PortMask = from.PortMask;
        if (Dmp_MapToKal_TraceLevel(&to.TraceLevel, from.TraceLevel) != 0) return 1;
    }
    return 0;
}

int ValidateConfigDataModule(int /*unused*/, DmpConfigDataModule* module, uint8_t* valid, int kind) {
    uint8_t ok = 1;
    // The null test must come first, because the name is read through the pointer; `ok` at 0 then
    // keeps the loop from touching the modes.
    if (module == nullptr || module->name[0] == '\0') ok = 0;
    static constexpr const char* kModes[] = {"UART", "RAM", "NVRAM", "TFTP"};
    const int32_t functionLimit = FunctionMaskLimit(kind);
    for (int i = 0; ok != 0 && i < KAL_EXTFAT_MODES; ++i) {
        DmpConfigDataMode& mode = module->modes[i];
        // Converts all 8 bytes of the caller's record. The cast to unsigned char is needed because
        // toupper is undefined for negative values other than EOF.
        for (char& c : mode.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        bool known = false;
        // The bound of 8 covers names without a terminator, yet the match is still exact: the
        // known names are shorter than 8, so "RAMX" differs from "RAM" at the terminator.
        for (const char* k : kModes) known = known || std::strncmp(mode.name, k, sizeof mode.name) == 0;
        if (!known) {
            if (i == 0) ok = 0;
            break;  // the modes after an unknown one are not looked at
        }
        // -1 passes as "leave unchanged". With four functions 0xF is the highest mask and 0x10
        // fails; other kinds go up to 0xFF.
        if (mode.PCIFunctionMask < -1 || mode.PCIFunctionMask > functionLimit) ok = 0;
        // The limit is cast to signed on purpose: compared as unsigned, -1 would turn into
        // 4294967295 and be refused.
        if (mode.PortMask < -1 || mode.PortMask > static_cast<int32_t>(kPortMaskBits)) ok = 0;
    }
    if (valid != nullptr) *valid = ok;
    return ok != 0 ? 0 : KAL_STATUS_NO_ENTRY;
}

int GetQbEventLogConfigDataAll(KovaTag controller, DmpEventLogConfigData* data, int kind) {
    if (data == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    std::vector<uint32_t> tags;
    uint32_t count = 0;
    // make_unique zeroes the record, which is the cleared state KAL_GetExtFatData expects, and
    // keeps its 7512 bytes off the stack.
    auto kal = std::make_unique<KalExtFatData>();
    int rc = ReadAll(controller, tags, count, *kal);
    if (rc != 0) return rc;
    data->MaxLogEntries = kal->MaxLogEntries;
    data->LogEntrySize = kal->LogEntrySize;
    data->modeCount = kal->modeCount;
    data->moduleCount = kal->moduleCount;

    // The bits are added with |= below, so the field has to start at 0 whatever the caller left in
    // it.
    data->supportedModes = 0;
    char modes[sizeof kal->SupportedModes + 1] = {};
    std::memcpy(modes, kal->SupportedModes, strnlen(kal->SupportedModes, sizeof kal->SupportedModes));
    for (char* p = modes; *p != '\0';) {
        // Splits at a space or a comma. "UART, RAM" gives "UART", an empty piece between the comma
        // and the space, and "RAM"; the empty piece matches no mode.
        size_t len = std::strcspn(p, " ,");
        char piece[32] = {};
        std::memcpy(piece, p, len < sizeof piece - 1 ? len : sizeof piece - 1);
        for (char& c : piece) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (std::strcmp(piece, "UART") == 0) data->supportedModes |= DMP_MODE_UART;
        if (std::strcmp(piece, "RAM") == 0) data->supportedModes |= DMP_MODE_RAM;
        p += len;
        // Steps over one separator, but not over the terminator, which has to end the loop.
        if (*p != '\0') ++p;
    }
    CopyField(data->LoggingType, kal->LoggingType, sizeof kal->LoggingType);
    for (int m = 0; m < kal->moduleCount && m < KAL_EXTFAT_MODULES; ++m) {
        // One module that cannot be converted fails the whole call; the fields and modules before
        // it are already filled.
        if (Dmp_CopyFromKal_ConfigDataModule(kind, &data->modules[m], &kal->modules[m]) != 0) return 1;
    }
    return 0;
}

// The order is check, read, find by name, convert, write, so a record that fails the check causes
// no library access. The caller's mode names are upper case afterwards.
int SetQbEventLogConfigDataModule(KovaTag controller, DmpConfigDataModule* module, int kind) {
    uint8_t valid = 0;
    int rc = ValidateConfigDataModule(0, module, &valid, kind);
    if (rc != 0 || valid == 0) return rc != 0 ? rc : KAL_STATUS_NO_ENTRY;
    std::vector<uint32_t> tags;
    uint32_t count = 0;
    auto kal = std::make_unique<KalExtFatData>();
    if ((rc = ReadAll(controller, tags, count, *kal)) != 0) return rc;
    for (int m = 0; m < kal->moduleCount && m < KAL_EXTFAT_MODULES; ++m) {
        // Module names are compared with regard to case, as only the mode names were converted.
        // The first match is written and ends the loop.
        if (std::strncmp(kal->modules[m].name, module->name, sizeof module->name) != 0) continue;
        KalExtFatModule converted;
        if ((rc = Dmp_CopyToKal_ConfigDataModule(&converted, module)) != 0) return rc;
        return KAL_SetExtFatModule(static_cast<KovaTag>(tags[static_cast<size_t>(m)]), &converted);
    }
    return KAL_STATUS_NO_ENTRY;
}

int SetQbEventLogTraceLevel(KovaTag controller, int code, int s1, int s2, int s3, int s4) {
    // Tested before the code, so disabling with no switch set is refused as well.
    if (s1 == 0 && s2 == 0 && s3 == 0 && s4 == 0) return KAL_STATUS_NO_ENTRY;
    // Must come before the mapping: the table would turn code 1 into level 255 and the logging
    // would be enabled with it.
    if (code == 1) return KAL_DisableLoggingOnAllModules(controller, s1, s2, s3, s4);
    int level = 0;
    if (Dmp_MapToKal_TraceLevel(&level, code) != 0) return 1;
    return KAL_EnableLoggingOnAllModules(controller, level, s1, s2, s3, s4);
}

int SetQbDefaultLoggingConfig(KovaTag controller) { return KAL_SetDefaultLoggingConfig(controller); }
