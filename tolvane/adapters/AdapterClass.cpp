// Family, personality and slot tests on adapter-list entries; JEDEC id and family code.
#include "AdapterClass.h"

#include "AdapterList.h"
#include "Board.h"
#include "CommonCode.h"
#include "DiagServices.h"

#include <array>
#include <cstring>
#include <string_view>
#include <strings.h>

// Answers yes-or-no questions about entries of gAdapters, reads a board's JEDEC id through the
// mailbox services, and turns ids into a family code. Entry and PortEntry check the index and give
// null for an unusable one, which the tests turn into 0. Driver ports lie below gAdapterCount;
// IsItMcCNA searches the entries from there up to gTotalHBAs by their cna fields. IsItDC and
// AdapterFamily_DOS also leave results in globals, which the next such call may overwrite. The
// family rules on ids alone touch neither the list nor an adapter.
uint8_t gOtherChannel = 0;
uint32_t MaxRbusSize = 0;
uint32_t MaxIbusSize = 0;

namespace {

// The pointer refers into gAdapters itself, so it must not be kept across changes to the list.
const AdapterListEntry* Entry(uint32_t index)
{
    return AdapterExists4V2(index) ? &gAdapters[index] : nullptr;
}

// Fibre Channel driver ports only.
const AdapterListEntry* PortEntry(uint32_t index)
{
    return (index < gAdapterCount && AdapterExists4V2(index)) ? &gAdapters[index] : nullptr;
}

int Dev(const AdapterListEntry* e)
{
    return e->pciDeviceId;
}

int CnaDev(const AdapterListEntry* e)
{
    return static_cast<int>(e->cnaDeviceId);
}

// Each requested bit must be set: asked for CNA and FCoE together, a value with CNA alone gives
// false.
bool AllBits(uint32_t value, uint32_t bits)
{
    return (value & bits) == bits;
}

// A fixed text field viewed up to its terminator or its end, whichever comes first.
template <size_t N>
std::string_view Field(const char (&f)[N])
{
    // strnlen keeps a field that is filled to its last byte, with no terminator, from being read
    // past its end.
    return std::string_view(f, strnlen(f, N));
}

// The size test keeps strncasecmp inside both views and makes "AB1" differ from "AB12". Two empty
// views are equal.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The function number is left out on purpose of the comparison: ports of one board differ in it.
bool SameSlot(const AdapterListEntry& a, const AdapterListEntry& b)
{
    return a.pciBusNumber == b.pciBusNumber && a.pciDeviceNumber == b.pciDeviceNumber;
}

uint32_t Word(const std::array<uint8_t, kMailboxBufferBytes>& mb, size_t offset)
{
    // memcpy avoids an unaligned read and takes the word in host byte order; offset + 4 must lie
    // within the buffer.
    uint32_t w;
    std::memcpy(&w, mb.data() + offset, sizeof w);
    return w;
}

}  // namespace

// ---- record tests ----

int isFenrow(uint32_t i)
{
    const auto* e = Entry(i);
    return (e && e->pciDeviceId == 0xE131) ? 1 : 0;
}

int isTorvikFC(uint32_t i)
{
    const auto* e = Entry(i);
    return (e && (isTorvikFCBoard(Dev(e)) || isTorvikG6Board(Dev(e)))) ? 1 : 0;
}

int isTorvikFCoE(uint32_t i)
{
    const auto* e = Entry(i);
    return (e && isTorvikFCoEBoard(Dev(e))) ? 1 : 0;
}

int isTorvikCNA(uint32_t i)
{
    const auto* e = Entry(i);
    // Either id may identify the board: the driver's device id or the one from the management
    // library.
    return (e && (isTorvikCNABoard(Dev(e)) || isTorvikCNABoard(CnaDev(e)))) ? 1 : 0;
}

int isTorvik(uint32_t i)
{
    const auto* e = Entry(i);
    return (e && (isTorvikBoard(Dev(e)) || isTorvikBoard(CnaDev(e)))) ? 1 : 0;
}

int isTorvikG6(uint32_t i)
{
    const auto* e = Entry(i);
    return (e && isTorvikG6Board(Dev(e))) ? 1 : 0;
}

int isPellanFCoE(uint32_t i)
{
    const auto* e = Entry(i);
    return (e && isPellanFCoEBoard(Dev(e))) ? 1 : 0;
}

int isHBATypeStrandcore(uint32_t i)
{
    const auto* e = Entry(i);
    return (e && AllBits(e->functionFlags, kFunctionCNA)) ? 1 : 0;
}

// Both bits are required, so a 1 here implies a 1 from isHBATypeStrandcore.
int isHBATypeStrandcoreFCoE(uint32_t i)
{
    const auto* e = Entry(i);
    return (e && AllBits(e->functionFlags, kFunctionCNA | kFunctionFCoE)) ? 1 : 0;
}

int isHBATypeStrandcoreiSCSI(uint32_t i)
{
    const auto* e = Entry(i);
    return (e && AllBits(e->functionFlags, kFunctionCNA | kFunctioniSCSI)) ? 1 : 0;
}

int isHBATypeStrandcoreNIC(uint32_t i)
{
    const auto* e = Entry(i);
    return (e && AllBits(e->functionFlags, kFunctionCNA | kFunctionNIC)) ? 1 : 0;
}

// FCoE functions are driven by the FC driver, so only its ports qualify.
int isQBFCoEDevId(uint32_t i)
{
    const auto* e = PortEntry(i);
    return (e && isStrandcoreFCoEBoard(Dev(e))) ? 1 : 0;
}

// iSCSI and NIC functions carry only the management library's ids.
int isQBiSCSIDevId(uint32_t i)
{
    const auto* e = Entry(i);
    return (e && isStrandcoreiSCSIBoard(CnaDev(e))) ? 1 : 0;
}

int isQBNICDevId(uint32_t i)
{
    const auto* e = Entry(i);
    return (e && isStrandcoreNICBoard(CnaDev(e))) ? 1 : 0;
}

int isQBDevId(uint32_t i)
{
    return (isQBFCoEDevId(i) || isQBiSCSIDevId(i) || isQBNICDevId(i)) ? 1 : 0;
}

int isSLI4(uint32_t i)
{
    const auto* e = Entry(i);
    return (e && e->sli4 != 0) ? 1 : 0;
}

// Decided by exclusion, so an entry with the CNA bit but none of the three personality bits still
// counts as legacy unless isTorvikFC claims it. A missing entry is tested first, because the
// negated tests would otherwise make it 1.
int isLegacyFC(uint32_t i)
{
    if (!Entry(i))
        return 0;
    return (!isHBATypeStrandcoreFCoE(i) && !isHBATypeStrandcoreiSCSI(i) && !isHBATypeStrandcoreNIC(i) &&
            !isTorvikFC(i))
               ? 1
               : 0;
}

int isVantryBlade(uint32_t i)
{
    const auto* e = Entry(i);
    if (!e || isHBATypeStrandcore(i) || isTorvikFC(i))
        return 0;
    const int d = e->pciDeviceId, v = e->pciVendorId, ss = e->pciSubsystemId, sv = e->pciSubsystemVendorId;
    return (isZandorBladeBoard(d, v, ss, sv) || isZandorDoskinBladeBoard(d, v, ss, sv) ||
            isBrontBladeBoard(d, v, ss, sv) || isMirelBladeBoard(d, v, ss, sv) || isCaskelBladeBoard(d, v, ss, sv))
               ? 1
               : 0;
}

// ---- slot sharing ----

int IsItDC(uint32_t i)
{
    // The first other port in list order wins: with four functions at indexes 0 to 3, asking for 0
    // stores 1 and asking for 2 stores 0. When the answer is 0, gOtherChannel keeps its former
    // value.
    const auto* e = Entry(i);
    if (!e)
        return 0;
    for (uint32_t j = 0; j < gAdapterCount && j < gAdapters.size(); ++j) {
        if (j == i)
            continue;
        const auto& o = gAdapters[j];
        if (SameSlot(o, *e) && o.pciFunctionNumber != e->pciFunctionNumber) {
            gOtherChannel = static_cast<uint8_t>(j);
            return 1;
        }
    }
    return 0;
}

int IsItQC(uint32_t i)
{
    const auto* e = Entry(i);
    if (!e)
        return 0;
    // The port itself is counted when it lies below gAdapterCount, and the total must be exactly
    // 4; two or eight ports in the slot give 0.
    unsigned count = 0;
    for (uint32_t j = 0; j < gAdapterCount && j < gAdapters.size(); ++j) {
        if (SameSlot(gAdapters[j], *e))
            ++count;
    }
    return count == 4 ? 1 : 0;
}

int IsItMcFC(uint32_t i)
{
    const auto* e = Entry(i);
    if (!e)
        return 0;
    for (uint32_t j = 0; j < gAdapterCount && j < gAdapters.size(); ++j) {
        if (j == i)
            continue;
        const auto& o = gAdapters[j];
        // Function numbers are not compared here; the shared serial number is what ties the
        // channels together.
        if (SameSlot(o, *e) && EqualNoCase(Field(o.vpdSerialNumber), Field(e->vpdSerialNumber)))
            return 1;
    }
    return 0;
}

int IsItMcCNA(uint32_t i)
{
    const auto* e = Entry(i);
    if (!e)
        return 0;
    // Starting at gAdapterCount skips the driver ports, whose slot is compared through the pci
    // fields instead.
    for (uint32_t j = gAdapterCount; j < gTotalHBAs && j < gAdapters.size(); ++j) {
        if (j == i)
            continue;
        const auto& o = gAdapters[j];
        // A bus or device number that could not be read matches none.
        if (CnaValuesRead(o, kCnaBusRead | kCnaDeviceRead) && CnaValuesRead(*e, kCnaBusRead | kCnaDeviceRead) &&
            o.cnaBusNumber == e->cnaBusNumber && o.cnaDeviceNumber == e->cnaDeviceNumber &&
            EqualNoCase(Field(o.cnaSerialNumber), Field(e->cnaSerialNumber)))
            return 1;
    }
    return 0;
}

// ---- JEDEC id ----

uint16_t GetJedecId4(uint32_t i)
{
    if (!isSLI4(i))
        return 0;
    std::array<uint8_t, kMailboxBufferBytes> mb{};
    uint32_t status = ReadRev4(i, mb);
    if (status != 0) {
        KXprintf("ReadRev4 ERROR status %08lX\n", static_cast<unsigned long>(status));
        return 0;
    }
    uint32_t biu = Word(mb, kReadRevBiuRevOffset);
    // A biu_rev of 0x00577003 gives 0x0577, while 0x00000003 has no bit above bit 3 and gives 0.
    // There is no fallback to sm_rev on this path.
    return BiuRevHasJedec(biu) ? JedecFromRevWord(biu) : 0;
}

uint16_t GetJedecId_new(uint32_t i)
{
    const auto* e = Entry(i);
    if (!e)
        return 0;
    std::array<uint8_t, kMailboxBufferBytes> mb{};
    uint32_t status = ReadRev(i, mb);
    if (status != 0) {
        KXprintf("ReadRev ERROR status %08lX\n", static_cast<unsigned long>(status));
        return 0;
    }
    uint32_t biu = Word(mb, kReadRevBiuRevOffset);
    // Boards of device 0xF700 carry the id in sm_rev only.
    if (BiuRevHasJedec(biu) && e->pciDeviceId != 0xF700)
        return JedecFromRevWord(biu);
    // Also reached when biu_rev has nothing above bit 3; an sm_rev of 0x01004000 then gives
    // 0x1004.
    return JedecFromRevWord(Word(mb, kReadRevSmRevOffset));
}

// ---- family code ----

namespace {

// One lookup rule: a listed device id is its own family code, and other devices with this JEDEC id
// get the common code. Unused places in the array are zero-filled.
struct FamilyRow {
    uint16_t jedecId;
    std::array<uint16_t, 7> selfDevices;  // device ids that answer with themselves (0 ends the list)
    uint32_t otherwise;
};

// JEDEC ids 0x0012, 0x0038 and 0x1004 have rules of their own below.
constexpr FamilyRow kFamilyRows[] = {
    {0x0020, {}, 0xF700},
    {0x0021, {0xF085}, 0xF800},
    {0x0025, {0xF085}, 0xF802},
    {0x0026, {0xF095}, 0xF900},
    {0x0028, {0xF095}, 0xF900},
    {0x0364, {0xFC10, 0xF0D5, 0xF0D1, 0xFD11, 0xFD12}, 0xFD00},
    {0x0510, {0xFC30, 0xF0F5, 0xF0F6, 0xF0F7}, kFamilyNone},
    {0x0577, {0xFE04, 0xFE05, 0xFC20, 0xF0E5, 0xF0E1, 0xFE11, 0xFE12}, 0xFE00},
    {0x1ACC, {}, 0x1AE5},
    {0x4838, {}, 0xFB00},
};

}  // namespace

// JEDEC ids with special rules are settled in the switch, the rest in the table. For 0x0577,
// device 0xFE05 returns 0xFE05, while an unlisted device returns 0xFE00. An id found in neither
// gives kFamilyNone.
uint32_t FamilyCodeFromIds(uint16_t jedecId, uint16_t deviceId, uint16_t vendorId, uint16_t subsystemId,
                           uint16_t subsystemVendorId)
{
    switch (jedecId) {
    case 0x0012:
        // Two device ids share each code here, so 0xFC01 is reported as 0xF0A1.
        if (deviceId == 0xF0A1 || deviceId == 0xFC01)
            return 0xF0A1;
        if (deviceId == 0xF0A5 || deviceId == 0xFC05)
            return 0xF0A5;
        return 0xFA00;
    case 0x0038:
        // For JEDEC 0x0038 the ids settle just device 0xF098; for others the caller must run the
        // probe.
        return deviceId == 0xF098 ? 0xF098 : kFamilyNeedsSramProbe;
    case 0x1004:
        for (uint16_t d : {0xF104, 0xF111, 0xF112, 0xFC40, 0xF015, 0xF011}) {
            if (deviceId == d)
                return d;
        }
        // Device 0xF100 is refined by its subsystem ids; when neither blade test matches, control
        // falls through to the plain 0xF100 below.
        if (deviceId == 0xF100) {
            if (isZandorBladeBoard(deviceId, vendorId, subsystemId, subsystemVendorId))
                return 0xF10B;
            if (isZandorDoskinBladeBoard(deviceId, vendorId, subsystemId, subsystemVendorId))
                return 0x338F;
        }
        if (deviceId == 0xF180 || deviceId == 0xE131)
            return deviceId;
        return 0xF100;
    default:
        break;
    }
    for (const auto& row : kFamilyRows) {
        if (row.jedecId != jedecId)
            continue;
        for (uint16_t d : row.selfDevices) {
            // Without the zero test, a device id of 0 would match the padding and return 0, which
            // callers read as kFamilyNeedsSramProbe.
            if (d != 0 && d == deviceId)
                return d;
        }
        return row.otherwise;
    }
    return kFamilyNone;
}

uint32_t FamilyCodeFromSramProbe(uint32_t probeStatus, uint32_t maxRbusSize)
{
    // The size counts only after a successful probe and must match exactly; a failed probe gives
    // 0xF980 whatever the size says.
    return (probeStatus == 0 && maxRbusSize == 0x7FFFC) ? 0xF98D : 0xF980;
}

uint32_t AdapterFamily_DOS(uint32_t i)
{
    const auto* e = Entry(i);
    if (!e)
        return kFamilyNone;
    uint32_t family = FamilyCodeFromIds(e->jedecId, e->pciDeviceId, e->pciVendorId, e->pciSubsystemId,
                                        e->pciSubsystemVendorId);
    // Most ids are settled here, without a mailbox or SRAM access.
    if (family != kFamilyNeedsSramProbe)
        return family;
    // The only case in which the family decision touches the adapter.
    uint32_t status = GetMaxSramSize(i, &MaxRbusSize, &MaxIbusSize);
    // The status goes along with the size because MaxRbusSize is a global and may still hold an
    // earlier probe's value after a failure.
    return FamilyCodeFromSramProbe(status, MaxRbusSize);
}
