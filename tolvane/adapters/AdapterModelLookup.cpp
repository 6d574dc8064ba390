// Model lookups on the adapter list: VPD model names, family tables, generic names and the fixed names
// of older Fibre Channel adapters.
#include "AdapterModelLookup.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "Board.h"
#include "DiagServices.h"
#include "ModelNames.h"
#include "VpdConversion.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Turns an adapter index into model text. The VPD pass stores a flash id and a name in each port's
// entry, and the Torvik pass may then rewrite the names of its ports. A lookup prefers a stored
// VPD name, then answers "N/A" for converged ids that were not read, and otherwise lets Classify
// choose a family table or a fixed name. The passes use the same lookup to fill modelName, so
// jedecId has to be stored before it is called. The shared vpd record links the two passes, which
// makes their order matter.
constexpr uint32_t kTextSize = 256;
constexpr size_t kTableCopyBound = 255;  // a table column is copied with at most 254 characters
// The model of a converged function whose ids could not be read: the text that stands for a value
// not read, which keys no image.
constexpr const char* kNoModel = "N/A";

template <size_t N>
std::string_view Field(const char (&f)[N])
{
    // strnlen stops at the end of the array, so a field filled to its last byte without a
    // terminator is not read past its end.
    return std::string_view(f, strnlen(f, N));
}

// Copies text as a terminated string into dest, bounded by `bound` and by dest's own size.
void CopyBounded(std::span<char> dest, std::string_view text, size_t bound)
{
    // Both limits count the terminator: an 80-byte modelName with a bound of 255 gives a cap of
    // 80, hence at most 79 characters.
    const size_t cap = std::min(bound, dest.size());
    if (cap == 0)
        return;
    // The precision carries the length because a string_view need not end in a terminator.
    std::snprintf(dest.data(), cap, "%.*s", static_cast<int>(text.size()), text.data());
}

void CopyName(std::span<char> dest, std::string_view text)
{
    CopyBounded(dest, text, dest.size());
}

// Since the unused side of an entry stays zero, OR acts as a choice: 0xF098 | 0 is 0xF098. The
// four texts are not cleared here, so a caller's record keeps its old ones until a branch
// overwrites them.
void FillRequest(const AdapterListEntry& e, AdapterModelAndDescRec& r)
{
    // An entry holds either the PCI ids or the management library's ids, never both.
    r.deviceId = e.pciDeviceId | e.cnaDeviceId;
    r.vendorId = e.pciVendorId | e.cnaVendorId;
    r.subsystemId = e.pciSubsystemId | e.cnaSubsystemId;
    r.subsystemVendorId = e.pciSubsystemVendorId | e.cnaSubsystemVendorId;
    r.modelSize = r.familyTextSize = r.descriptionSize = r.baseModelSize = kTextSize;
    r.dualChannel = HasState(e, kStateDualChannel) ? 1 : 0;
}

// The table column the listings show: the exact model with VPD names in use, the base model with "/c".
const char* TableColumn(const AdapterModelAndDescRec& r)
{
    return gUseVPD_ModelName ? r.model : r.baseModel;
}

// The fixed name of an older Fibre Channel adapter (JEDEC ids other than 0x1004), or nullptr where
// nothing is written.
const char* LegacyName(uint8_t index, const AdapterListEntry& e)
{
    const int d = e.pciDeviceId, v = e.pciVendorId, ss = e.pciSubsystemId, sv = e.pciSubsystemVendorId;
    const bool dual = HasState(e, kStateDualChannel);
    // Two different tests for two channels: byDual uses the state flag stored in the entry, byDC
    // asks IsItDC. Each case names the one it relies on, so they are not interchangeable.
    auto byDual = [&](const char* two, const char* one) { return dual ? two : one; };
    auto byDC = [&](const char* two, const char* one) { return IsItDC(index) ? two : one; };

    switch (e.jedecId) {
    case 0x0012:
        // An unlisted device under this flash id gives nullptr, which leaves the caller's text
        // unchanged, whereas an unlisted flash id gives kNameUnknown.
        switch (d) {
        case 0xF0A1: return kNameLegacy0012F0A1;
        case 0xF0A5: return byDC(kNameLegacy0012F0A5Dc, kNameLegacy0012F0A5);
        case 0xFA00: return byDC(kNameLegacy0012FA00Dc, kNameLegacy0012FA00);
        case 0xFC00: return byDC(kNameLegacy0012FC00Dc, kNameLegacy0012FC00);
        case 0xFC01: return kNameLegacy0012FC01;
        case 0xFC05: return byDC(kNameLegacy0012FC05Dc, kNameLegacy0012FC05);
        default: return nullptr;
        }
    case 0x0020: return kNameLegacy0020;
    case 0x0021: return d == 0xF085 ? kNameLegacy0021F085 : kNameLegacy0021;
    case 0x0025: return d == 0xF085 ? kNameLegacy0025F085 : kNameLegacy0025;
    case 0x0026: return d == 0xF095 ? kNameLegacy0026F095 : kNameLegacy0026;
    case 0x0028: return d == 0xF095 ? kNameLegacy0028F095 : kNameLegacy0028;
    case 0x0038:
        if (d == 0xF098)
            return kNameLegacy0038F098;
        return AdapterFamily(index) == 0xF98D ? kNameLegacy0038Dc : kNameLegacy0038;
    case 0x0364:
        switch (d) {
        case 0xF0D5: return kNameLegacy0364F0D5;
        case 0xF0D1: return kNameLegacy0364F0D1;
        case 0xFD11: return kNameLegacy0364FD11;
        case 0xFD12: return kNameLegacy0364FD12;
        case 0xFC10: return byDual(kNameLegacy0364FC10Dc, kNameLegacy0364FC10);
        default: break;
        }
        // Reached only by device ids that the switch does not list, so the blade test cannot
        // override a name given above.
        if (isMirelBladeBoard(d, v, ss, sv))
            return kNameLegacy0364Blade;
        return byDual(kNameLegacy0364Dc, kNameLegacy0364);
    case 0x0510:
        switch (d) {
        case 0xF0F6: return kNameLegacy0510F0F6;
        case 0xF0F7: return kNameLegacy0510F0F7;
        case 0xFC30: return kNameLegacy0510FC30;
        case 0xF0F5: return byDual(kNameLegacy0510F0F5Dc, kNameLegacy0510F0F5);
        default: return nullptr;
        }
    case 0x0577:
        switch (d) {
        case 0xFE05: return byDual(kNameLegacy0577FE05Dc, kNameLegacy0577FE05);
        case 0xF0E5: return kNameLegacy0577F0E5;
        case 0xF0E1: return kNameLegacy0577F0E1;
        case 0xFE11: return kNameLegacy0577FE11;
        case 0xFE12: return kNameLegacy0577FE12;
        default: break;
        }
        // The subsystem test comes before the device tests below.
        if (ss == 0xFE2E)
            return kNameLegacy0577SubFE2E;
        // Both ids must be 0xFE14. The same device with another subsystem falls through to the
        // subsystem, blade and channel tests below.
        if (d == 0xFE14 && ss == 0xFE14)
            return kNameLegacy0577FE14;
        // Both arms return, so a 0xFC20 device never reaches the tests below. With subsystem
        // 0xFC23 it gets the Sub name, with 0xFE27 the plain or Dc one, and with 0xFE2E it has
        // already returned above.
        if (d == 0xFC20)
            return (ss == 0xFC23 || ss == 0xFC2E) ? kNameLegacy0577FC20Sub
                                                  : byDual(kNameLegacy0577FC20Dc, kNameLegacy0577FC20);
        if (ss == 0xFE27)
            return kNameLegacy0577SubFE27;
        if (isCaskelBladeBoard(d, v, ss, sv))
            return kNameLegacy0577Blade;
        return byDual(kNameLegacy0577Dc, kNameLegacy0577);
    case 0x1ACC: return kNameLegacy1ACC;
    case 0x4838: return kNameLegacy4838;
    // A flash id of 0 also ends here, as for a converged function that no family test accepted.
    default: return kNameUnknown;
    }
}

// What a branch of the lookup produced: the table filled the record, or a fixed name stands for it
// (nullptr: nothing is written).
struct Outcome {
    bool tableFilled = false;
    bool converged = false;        // no table answer: the generic converged name stands for it
    const char* name = nullptr;    // getAdapterModel's name when no table answered
    const char* v2Base = nullptr;  // getAdapterModelV2's base model when no table answered
};

// The first match decides. The first three tests use the device id in the record, so they work for
// driver ports and converged functions alike; the Torvik tests take the index, and the flash id
// counts only after all of them fail.
Outcome Classify(uint8_t index, const AdapterListEntry& e, AdapterModelAndDescRec& r)
{
    Outcome o;
    const int dev = static_cast<int>(r.deviceId);
    int (*table)(AdapterModelAndDescRec*) = nullptr;
    const char* generic = nullptr;
    if (isPellanBoard(dev)) {
        table = GetPellanAdapterModelAndDesc;
        generic = kNameGenericPellan;
    } else if (isQuilletBoard(dev)) {
        table = GetQuilletAdapterModelAndDesc;
        generic = kNameGenericQuillet;
    } else if (isOrsoloBoard(dev)) {
        table = GetOrsoloAdapterModelAndDesc;
        generic = kNameGenericOrsolo;
    } else if (isTorvikCNA(index)) {
        table = GetTorvikAdapterModelAndDesc;
        generic = kNameGenericTorvik;
    }
    if (table != nullptr) {
        // The table refuses a record holding a zero id, for example subsystemId 0, even though the
        // family matched. The generic name then stands in.
        o.tableFilled = table(&r) == 0;
        // Set even when the table answered, so callers must test tableFilled first. name stays
        // nullptr here because getAdapterModel gets its text from getAdapterModel4 instead.
        o.converged = true;
        o.v2Base = generic;
        return o;
    }
    if (isTorvikG6(index)) {
        o.tableFilled = GetTorvikG6AdapterModelAndDesc(&r) == 0;
        o.name = o.v2Base = kNameGenericTorvikG6;
        return o;
    }
    if (isTorvikFC(index)) {
        o.tableFilled = GetTorvikAdapterModelAndDesc(&r) == 0;
        o.name = o.v2Base = kNameGenericTorvik;
        return o;
    }
    // This family is picked by flash id, but its table still checks the device id and may refuse.
    // The fallback then differs by caller: getAdapterModel gets the plain name, getAdapterModelV2
    // the Dc name on a dual-channel adapter.
    if (e.jedecId == 0x1004) {
        o.tableFilled = GetZandorAdapterModelAndDesc(&r) == 0;
        o.name = kNameGenericZandor;
        o.v2Base = HasState(e, kStateDualChannel) ? kNameGenericZandorDc : kNameGenericZandor;
        return o;
    }
    o.name = o.v2Base = LegacyName(index, e);
    return o;
}

bool UsesVpdModel(const AdapterListEntry& e)
{
    return gUseVPD_ModelName != 0 && HasState(e, kStateModelFromVpd);
}

void UpperCase(char* s, size_t n)
{
    // The cast matters: toupper is undefined for a negative char, which a byte above 0x7F can be.
    for (size_t i = 0; i < n && s[i] != '\0'; ++i)
        s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
}

}  // namespace

void getCNAModelString4(uint32_t index, std::span<char> destination)
{
    if (!AdapterExists4V2(index))
        return;
    const AdapterListEntry& e = gAdapters[index];
    // A nonzero PCI id wins; the cna id is used only when the PCI one is 0.
    auto pick = [](uint32_t pci, uint32_t cna) { return static_cast<int>(pci != 0 ? pci : cna); };
    const int d = pick(e.pciDeviceId, e.cnaDeviceId), v = pick(e.pciVendorId, e.cnaVendorId),
              ss = pick(e.pciSubsystemId, e.cnaSubsystemId),
              sv = pick(e.pciSubsystemVendorId, e.cnaSubsystemVendorId);
    // Stands when no family test accepts the device id, so an existing entry gets some name.
    const char* name = kNameGenericCna;
    if (isOrsoloBoard(d))
        name = kNameGenericOrsolo;
    else if (isQuilletBoard(d))
        name = kNameGenericQuillet;
    else if (isTorvikBoard(d))
        name = isTorvikCNABladeBoard(d, v, ss, sv) ? kNameGenericTorvikBlade : kNameGenericTorvik;
    else if (isPellanBoard(d))
        name = kNameGenericPellan;
    CopyName(destination, name);
}

void getAdapterModel4(uint32_t index, std::span<char> destination)
{
    getCNAModelString4(index, destination);
}

void getAdapterModel(uint8_t index, std::span<char> destination)
{
    // An index out of range leaves the destination untouched, so a caller that prints it must
    // initialise it first.
    if (!AdapterExists4(index))
        return;
    const AdapterListEntry& e = gAdapters[index];
    if (UsesVpdModel(e)) {
        // getTorvikModelName passes the entry's own modelName as destination. The text is then
        // already in place, and snprintf between overlapping buffers is undefined.
        if (destination.data() != e.modelName)
            CopyName(destination, Field(e.modelName));
        return;
    }
    if (CnaIdsUnread(e)) {
        CopyName(destination, kNoModel);
        return;
    }
    AdapterModelAndDescRec r{};
    FillRequest(e, r);
    const Outcome o = Classify(index, e, r);
    if (o.tableFilled) {
        CopyBounded(destination, TableColumn(r), kTableCopyBound);
    } else if (o.converged) {
        getAdapterModel4(index, destination);
    } else if (o.name != nullptr) {
        CopyName(destination, o.name);
    }
}

void getAdapterModelV2(uint8_t index, AdapterModelAndDescRec* rec)
{
    if (rec == nullptr || !AdapterExists4(index))
        return;
    const AdapterListEntry& e = gAdapters[index];
    // Done before the early exits, so ids, sizes and dualChannel are filled on the VPD and "N/A"
    // paths too.
    FillRequest(e, *rec);
    std::span<char> base(rec->baseModel);
    if (UsesVpdModel(e)) {
        // Only baseModel is written on this path; model, familyText and description keep what the
        // caller had in them.
        CopyBounded(base, Field(e.modelName), kTableCopyBound);
        return;
    }
    if (CnaIdsUnread(e)) {
        CopyName(rec->model, kNoModel);
        CopyName(base, kNoModel);
        return;
    }
    const Outcome o = Classify(index, e, *rec);
    if (!o.tableFilled && o.v2Base != nullptr)
        CopyBounded(base, o.v2Base, kTableCopyBound);
}

int getAdapterVPD()
{
    for (uint32_t i = 0; i < gAdapterCount && i < gAdapters.size(); ++i) {
        const auto index = static_cast<uint8_t>(i);
        AdapterListEntry& e = gAdapters[i];
        // Has to come before the getAdapterModel call below, since Classify and LegacyName choose
        // by this id.
        e.jedecId = isSLI4(i) ? GetJedecId4(i) : GetJedecId_new(i);
        if (e.jedecId == 0x1004 || e.jedecId == 0x0577 || e.jedecId == 0x0364)
            Varkon_ZRange_Check(i);

        // A failed read has printed its message and left the record cleared.
        CLU_PrintVPD(static_cast<int>(i), &vpd, 0);
        // A view into the shared record, not a copy: it must be used before the next port's read
        // overwrites it.
        const std::string_view v2 = Field(vpd.V2);

        if (gUseVPD_ModelName == 0 || v2.empty()) {
            getAdapterModel(index, e.modelName);
        } else {
            // Stored for Orsolo FCoE boards as well. With their flag clear, getAdapterModel asks
            // the table, while GetAdapterString still copies this VPD name.
            CopyName(e.modelName, v2);
            // Orsolo FCoE functions show the table's model even when their VPD names one.
            SetState(e, kStateModelFromVpd, !isOrsoloFCoEBoard(e.pciDeviceId));
        }

        // Does not depend on gUseVPD_ModelName: with "/c" the serial number and port are still
        // taken from the VPD.
        if (!v2.empty()) {
            SetState(e, kStateVpdModelPresent, true);
            CopyName(e.vpdSerialNumber, Field(vpd.SN));
            const std::string v4(Field(vpd.V4));
            // strtol sets errno on overflow but does not reset it, so an older error would
            // otherwise reject a good number.
            errno = 0;
            char* end = nullptr;
            const long n = std::strtol(v4.c_str(), &end, 10);
            // Text after the number is accepted: "12 A" stores 12. "A1" has no leading digits and
            // leaves vpdPortNumber as it was, as does a value outside 32 bits.
            if (end != v4.c_str() && errno == 0 && n >= INT32_MIN && n <= INT32_MAX)
                e.vpdPortNumber = static_cast<int32_t>(n);
            // For "  2 B" start is 2 and the next blank is at 3, so the word is "2". With no blank
            // after it, the length is huge and substr cuts it at the end of the text.
            const size_t start = v4.find_first_not_of(" \t\r\n\v\f");
            const std::string_view word =
                start == std::string::npos
                    ? std::string_view()
                    : std::string_view(v4).substr(start, v4.find_first_of(" \t\r\n\v\f", start) - start);
            CopyName(e.vpdPortText, word);
            UpperCase(e.vpdSerialNumber, sizeof e.vpdSerialNumber);
        }
        // Covers a port without V2, whose serial field was not written above, as well as an empty
        // SN.
        if (e.vpdSerialNumber[0] == '\0')
            CopyName(e.vpdSerialNumber, "N/A");
    }
    return 0;
}

// Must run after getAdapterVPD: it tests the record that pass left behind and needs the stored
// jedecId. Its early return skips every port, not just the last one.
int getTorvikModelName()
{
    // The shared record holds the last port's VPD.
    if (gUseVPD_ModelName != 0 && vpd.V2[0] != '\0')
        return 0;
    for (uint32_t i = 0; i < gAdapterCount && i < gAdapters.size(); ++i) {
        if (!isTorvik(i))
            continue;
        AdapterListEntry& e = gAdapters[i];
        // Writes the flag both ways, so a port for which IsItMcFC answers 0 has it cleared.
        SetState(e, kStateDualChannel, IsItMcFC(i) != 0);
        // Bounded by the 80-byte model field.
        getAdapterModel(static_cast<uint8_t>(i), e.modelName);
    }
    return 0;
}

void GetAdapterString(uint8_t index, std::span<char> destination)
{
    if (AdapterExists4(index))
        CopyName(destination, Field(gAdapters[index].modelName));
}

void getAdapterModelDesc(uint8_t index, std::span<char> destination)
{
    // Cleared first, so a bad index, a board that is not listed or a failed read all give the
    // empty text, unlike GetAdapterString, which leaves the destination alone.
    CopyName(destination, "");
    if (!AdapterExists4(index))
        return;
    const int kd = static_cast<int>(gAdapters[index].cnaDeviceId);
    if (isQuilletNICBoard(kd) || isQuilletiSCSIBoard(kd) || isPellanNICBoard(kd) || isPellaniSCSIBoard(kd) ||
        AdapterExists(index)) {
        // A local record keeps this read from overwriting the shared vpd, which getTorvikModelName
        // consults.
        VpdRecord own{};
        if (CLU_PrintVPD(index, &own, 0) == 0)
            CopyName(destination, Field(own.V1));
    }
}
