// VPD conversion into the compact list, list walk and OEM check.
#include "VpdConversion.h"

#include "AdapterList.h"
#include "DiagServices.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

constexpr uint8_t kTagIdentifier = 0x82;
constexpr uint8_t kTagReadOnly = 0x90;
constexpr uint32_t kVpdRegion = 14;

// Appends n bytes as text: the copy stops at a zero byte and leaves zeros behind it. The slot of n bytes
// is taken whatever was copied.
void AppendText(std::array<uint8_t, kVpdAreaBytes>& out, size_t& o, const uint8_t* src, size_t n)
{
    const uint8_t* end = std::find(src, src + n, 0);
    std::copy(src, end, out.begin() + static_cast<std::ptrdiff_t>(o));
    o += n;
}

}  // namespace

int CConvertVPD(std::span<uint8_t> data, bool endInsideData)
{
    const size_t len = data.size();
    if (len > kVpdAreaBytes)
        return 1;
    if (len == 0 || data[0] != kTagIdentifier)
        return 2;

    // Bytes past the data read as zero: a list without "RV" ends where the data ends.
    auto at = [&](size_t p) -> uint8_t { return p < len ? data[p] : 0; };

    std::array<uint8_t, kVpdAreaBytes> out{};
    size_t o = 0;
    size_t p = 0;
    bool complete = false;
    while (!complete) {
        const uint8_t tag = at(p);
        const size_t resLen = at(p + 1) | (static_cast<size_t>(at(p + 2)) << 8);
        p += 3;
        if (tag == kTagIdentifier) {
            // A record must lie inside the data read and its entry inside the 1024-byte area.
            if (p + resLen > len || o + 3 + resLen > out.size())
                return 1;
            out[o++] = kTagIdentifier;
            out[o++] = kTagIdentifier;
            out[o++] = static_cast<uint8_t>(resLen & 0xFF);
            AppendText(out, o, data.data() + p, resLen);
            p += resLen;
        } else if (tag == kTagReadOnly) {
            for (;;) {
                const uint8_t k0 = at(p), k1 = at(p + 1);
                if (endInsideData && (p >= len || (k0 != 0 && p + 1 >= len)))
                    return 1;
                if (k0 == 0 || (k0 == 'R' && k1 == 'V')) {
                    complete = true;
                    break;
                }
                const size_t n = at(p + 2);
                p += 3;
                if (p + n > len || o + 3 + n > out.size())
                    return 1;
                out[o++] = k0;
                out[o++] = k1;
                out[o++] = static_cast<uint8_t>(n);
                AppendText(out, o, data.data() + p, n);
                p += n;
            }
        } else {
            return 1;
        }
    }

    // The final copy is a text copy too: the list ends at its first zero byte.
    std::fill(data.begin(), data.end(), 0);
    const auto end = std::find(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(o, len)), 0);
    std::copy(out.begin(), end, data.begin());
    return 0;
}

uint32_t GetVPD(uint32_t index, std::span<uint8_t> buffer, uint32_t* length)
{
    const size_t capacity = std::min<size_t>(*length, buffer.size());
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(capacity), 0);
    std::array<uint8_t, kVpdAreaBytes> work{};

    uint32_t bytesRead = 0;
    uint32_t status = DumpConfigurationData(index, work, kVpdRegion, kVpdAreaBytes / 4, 0, &bytesRead);
    if (status != 0) {
        *length = bytesRead;
        return status;
    }
    *length = bytesRead;
    // A reader that claims more than the work area holds cannot be trusted; nothing of it is copied.
    if (bytesRead > work.size() || capacity < bytesRead)
        return 1;
    std::copy_n(work.begin(), bytesRead, buffer.begin());
    return static_cast<uint32_t>(CConvertVPD(buffer.first(bytesRead)));
}

std::optional<size_t> GetNextVpdEntry(std::span<const uint8_t> list, size_t pos, std::span<char> name,
                                      std::span<char> value)
{
    if (name.size() <= 3 || value.size() < 256 || pos + 2 >= list.size() || list[pos] == 0)
        return std::nullopt;
    const size_t n = list[pos + 2];
    if (n == 0)
        return std::nullopt;
    std::fill(name.begin(), name.end(), '\0');
    std::fill(value.begin(), value.end(), '\0');
    // Both copies are text copies, bounded by the list's end; n is at most 255, so the value stays terminated.
    for (size_t k = 0; k < 2 && list[pos + k] != 0; ++k)
        name[k] = static_cast<char>(list[pos + k]);
    const size_t avail = std::min(n, list.size() - (pos + 3));
    for (size_t k = 0; k < avail && list[pos + 3 + k] != 0; ++k)
        value[k] = static_cast<char>(list[pos + 3 + k]);
    return pos + 3 + n;
}

void Varkon_ZRange_Check(uint32_t index)
{
    if (!AdapterExists4V2(index))
        return;
    gAdapters[index].oemBoardFlag = 0;

    std::array<uint8_t, kVpdAreaBytes> buf{};
    uint32_t length = static_cast<uint32_t>(buf.size());
    if (GetVPD(index, buf, &length) != 0)
        return;

    std::array<char, 4> name{};
    std::array<char, 256> value{};
    std::optional<size_t> pos = 0;
    while (pos && *pos < buf.size()) {
        const size_t here = *pos;
        pos = GetNextVpdEntry(buf, here, name, value);
        if (!pos)
            break;
        if (std::strcmp(name.data(), "VG") == 0) {
            const std::string_view v(value.data());
            if (v.size() >= 4 && v.substr(v.size() - 4) == "1014")
                gAdapters[index].oemBoardFlag = 1;
        }
    }
}
