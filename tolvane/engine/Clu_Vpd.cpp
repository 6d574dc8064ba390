// VPD of one adapter by its kind: reading, conversion into the entry list, and the listing that also
// fills the shared VpdRecord.
#include "Clu_Vpd.h"

#include "AdapterClass.h"
#include "AdapterList.h"
#include "CommonCode.h"
#include "ConfigRegions.h"
#include "FlashFileSys.h"
#include "KalNetwork.h"
#include "TolvaneStrandcore.h"
#include "VpdConversion.h"

#include <libvoska_api.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kVpdRegion = 14;
constexpr uint8_t kTagIdentifier = 0x82;

// One listing line through the message buffer: the prefix, then the data cut to what is left of
// the buffer (PrintTwo adds the line feed).
void PrintLine(const char* prefix, const char* data)
{
    const int room = static_cast<int>(sizeof szTempBuffer) - 2 - static_cast<int>(::strnlen(prefix, 64));
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "%.64s%.*s", prefix, room < 0 ? 0 : room, data);
    PrintTwo();
}

// Copies the text into the field, cut to the field.
template <size_t N>
void PutField(char (&field)[N], const char* text)
{
    const size_t n = ::strnlen(text, N - 1);
    std::memcpy(field, text, n);
    field[n] = '\0';
}

// The function of a converged controller whose MAC address is the adapter's; its tag, or 0. An
// address that could not be read (all zeros, or all 0xFF) matches nothing: it would find another
// function whose read failed the same way, never this one by right.
template <typename Entries, typename MacOf>
KovaTag FunctionByMac(const Entries& functions, const uint8_t (&mac)[6], MacOf macOf)
{
    if (isNewMacAddress(mac) == 0)
        return 0;
    for (const auto& f : functions) {
        if (std::memcmp(macOf(f), mac, sizeof mac) == 0)
            return f.tag;
    }
    return 0;
}

template <typename Pick>
uint32_t FunctionVpd(uint32_t adapter, std::span<uint8_t> buffer, uint32_t* length, Pick pick)
{
    if (!gKOVA)
        return kVpdNoKova;
    if (adapter >= gAdapters.size())
        return kVpdNoFunction;
    const AdapterListEntry& e = gAdapters[adapter];
    const StrandcoreEntry* controller = StrandcoreAt(e.controllerIndex);
    if (controller == nullptr)
        return kVpdNoFunction;
    const KovaTag tag = pick(*controller, e.macAddress);
    if (tag == 0)
        return kVpdNoFunction;
    // The library never writes more than the room it is told of.
    uint32_t room = std::min<uint32_t>(*length, static_cast<uint32_t>(buffer.size()));
    const int rc = KAL_GetVPD(tag, buffer.data(), &room);
    *length = rc == 0 ? room : 0;
    return static_cast<uint32_t>(rc);
}

}  // namespace

uint32_t CLU_NIC_GetVPD(uint32_t adapter, std::span<uint8_t> buffer, uint32_t* length)
{
    return FunctionVpd(adapter, buffer, length, [](const StrandcoreEntry& c, const uint8_t (&mac)[6]) {
        return FunctionByMac(c.nicFunctions, mac, [](const NicFunctionEntry& f) { return f.record.MACAddress; });
    });
}

uint32_t CLU_iSCSI_GetVPD(uint32_t adapter, std::span<uint8_t> buffer, uint32_t* length)
{
    return FunctionVpd(adapter, buffer, length, [](const StrandcoreEntry& c, const uint8_t (&mac)[6]) {
        return FunctionByMac(c.iscsiFunctions, mac, [](const IscsiFunctionEntry& f) { return f.macAddress; });
    });
}

uint32_t CLU_GetVPD(uint32_t adapter, std::span<uint8_t> buffer, uint32_t* length)
{
    const size_t room = std::min<size_t>(*length, buffer.size());
    std::fill_n(buffer.begin(), room, 0);
    std::array<uint8_t, kVpdAreaBytes> work{};
    uint32_t raw = 0;
    uint32_t rc = 0;

    if (isQBFCoEDevId(adapter) || isTorvikFCoE(adapter)) {
        raw = static_cast<uint32_t>(work.size());
        if (VSK_IssueDumpMBox(adapter, 2, 0, kVpdRegion, 0, work.data(), &raw) != 0) {
            rc = kVpdNoSource;
            raw = 0;
        }
    } else if (isQBNICDevId(adapter) || (isTorvikCNA(adapter) && !isTorvikFCoE(adapter))) {
        raw = static_cast<uint32_t>(work.size());
        rc = CLU_NIC_GetVPD(adapter, work, &raw);
    } else if (isQBiSCSIDevId(adapter)) {
        raw = static_cast<uint32_t>(work.size());
        rc = CLU_iSCSI_GetVPD(adapter, work, &raw);
    } else if (isHBATypeStrandcore(adapter) || isTorvikCNA(adapter)) {
        rc = kVpdNoSource;
    } else if (isTorvikFC(adapter)) {
        rc = static_cast<uint32_t>(
            FFS_ReadVPD(static_cast<uint8_t>(adapter), kTorvikVpdObject, work.data(), static_cast<uint32_t>(work.size()), &raw));
    } else {
        uint32_t temperature = 0;
        if (CLU_GetBoardTemp(adapter, &temperature) == kTempNotSupported)
            rc = kTempNotSupported;
        else
            rc = CLU_ReadConfigRegion(adapter, kVpdRegion, kRegionSaveBytes, &raw, work);
    }
    // A source that claims more than the work area holds is not believed.
    if (rc == 0 && raw > work.size())
        rc = kVpdNoSource;
    if (rc != 0) {
        *length = std::min<uint32_t>(raw, static_cast<uint32_t>(work.size()));
        return rc;
    }
    *length = raw;
    if (room < raw)
        return kVpdBufferSmall;
    std::copy_n(work.begin(), raw, buffer.begin());
    return CLU_ConvertVPD(buffer.first(raw));
}

int CLU_PrintVPD(int adapter, VpdRecord* record, uint8_t print)
{
    if (record == nullptr)
        return kPrintVpdFailed;
    *record = VpdRecord{};
    const auto index = static_cast<uint32_t>(adapter);
    std::array<uint8_t, kVpdAreaBytes> buf{};
    uint32_t length = static_cast<uint32_t>(buf.size());
    const uint32_t rc = adapter < 0 ? kVpdNoSource : CLU_GetVPD(index, buf, &length);
    if (rc != 0) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer,
                      "Attempt to read VPD information fails. Adapter #%d - RM_STATUS = %d", adapter + 1,
                      static_cast<int>(rc));
        PrintTwo();
        return isHBATypeStrandcore(index) && !isSLI4(index) ? kPrintVpdFailedCna : kPrintVpdFailed;
    }
    record->present = 1;

    std::array<char, 4> key{};
    std::array<char, 256> data{};
    std::optional<size_t> pos = 0;
    while ((pos = CLU_GetNextVpdEntry(buf, *pos, key, data))) {
        if (print) {
            char prefix[64];
            if (const char* label = VpdLabelOf(key.data()))
                std::snprintf(prefix, sizeof prefix, "%s: ", label);
            else if (static_cast<uint8_t>(key[0]) == kTagIdentifier)
                std::snprintf(prefix, sizeof prefix, "Product Name          : ");
            else
                std::snprintf(prefix, sizeof prefix, "%.3s                    : ", key.data());
            PrintLine(prefix, data.data());
        }
        if (std::strcmp(key.data(), "SN") == 0)
            PutField(record->SN, data.data());
        else if (std::strcmp(key.data(), "V1") == 0)
            PutField(record->V1, data.data());
        else if (std::strcmp(key.data(), "V2") == 0)
            PutField(record->V2, data.data());
        else if (std::strcmp(key.data(), "V3") == 0)
            PutField(record->V3, data.data());
        else if (std::strcmp(key.data(), "V4") == 0)
            PutField(record->V4, data.data());
    }
    return 0;
}
