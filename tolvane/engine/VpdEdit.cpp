// Editing of a Fibre Channel adapter's VPD: the keyword walk, removal and insertion with the "RV"
// checksum, and the region-14 write through the extension-buffer mailbox.
#include "VpdEdit.h"

#include "AdapterList.h"
#include "CommonCode.h"
#include "ConfigRegions.h"
#include "VpdRead.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

constexpr uint32_t kVpdRegion = 14;
constexpr size_t kKeywordHeader = 3;     // two key characters and the length byte
constexpr size_t kResourceHeader = 3;    // tag and 16-bit length
constexpr size_t kVpdBlock = 128;
constexpr size_t kRvMinLength = 4;        // the shortest "RV" field the keyword walk reaches
constexpr uint8_t kLargeResourceBit = 0x80;
constexpr uint32_t kWriteWords = kVpdImageBytes / 4;
constexpr uint32_t kWriteAnswerWords = 32;
constexpr uint8_t kWriteMailboxOffset = 5;
constexpr uint32_t kRegionWriteFailed = 38;
constexpr uint32_t kLibraryMailboxStatus = 2;  // the library's "the adapter answered a status"

uint16_t Length16(ConstVpdImage image, size_t at)
{
    return static_cast<uint16_t>(image[at] | (image[at + 1] << 8));
}

// Where the read-only resource starts, and where it ends by its declared length; nothing when the
// identifier string or the resource header lies outside the image.
struct ReadOnlyResource {
    size_t tag;
    size_t end;  // one past its last byte
};

std::optional<ReadOnlyResource> FindReadOnly(ConstVpdImage image)
{
    if (image[0] != kVpdIdentifierTag)
        return std::nullopt;
    const size_t tag = kResourceHeader + Length16(image, 1);
    if (tag + kResourceHeader > image.size() || image[tag] != kVpdReadOnlyTag)
        return std::nullopt;
    return ReadOnlyResource{tag, tag + kResourceHeader + Length16(image, tag + 1)};
}

// One past the end tag that closes the resources starting at `from` (large ones by their 16-bit
// length); nothing when they run out of the image before it.
std::optional<size_t> EndOfResources(ConstVpdImage image, size_t from)
{
    size_t at = from;
    while (at < image.size() && (image[at] & kLargeResourceBit) != 0)
        at += kResourceHeader + (at + kResourceHeader <= image.size() ? Length16(image, at + 1) : image.size());
    if (at >= image.size() || image[at] != kVpdEndTag)
        return std::nullopt;
    return at + 1;
}

bool IsKeyword(const char* keyword)
{
    return keyword != nullptr && keyword[0] != '\0' && keyword[1] != '\0';
}

bool IsRv(const char* keyword)
{
    return keyword[0] == 'R' && keyword[1] == 'V';
}

// The value that makes the bytes before `at` and itself sum to 0 modulo 256.
uint8_t BalancingByte(ConstVpdImage image, size_t at)
{
    return static_cast<uint8_t>(0x100 - ComputeAddingChecksum(image.first(at)));
}

}  // namespace

uint8_t ComputeAddingChecksum(std::span<const uint8_t> bytes)
{
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

std::optional<size_t> FindVpdTag(ConstVpdImage image, const char* name)
{
    if (name == nullptr || image[0] != kVpdIdentifierTag)
        return std::nullopt;
    const auto first = static_cast<uint8_t>(name[0]);
    if (first == kVpdIdentifierTag)
        return 0;
    const std::optional<ReadOnlyResource> ro = FindReadOnly(image);
    if (!ro)
        return std::nullopt;
    if (first == kVpdReadOnlyTag)
        return ro->tag;
    if (!IsKeyword(name))
        return std::nullopt;
    // Keywords lie below the resource's length less 3, counted from its tag; a length below 3 holds
    // none, and nothing past the image is looked at whatever the lengths claim.
    const size_t declared = ro->end - ro->tag - kResourceHeader;
    if (declared < kKeywordHeader)
        return std::nullopt;
    for (size_t off = kResourceHeader; off < declared - kKeywordHeader;) {
        const size_t at = ro->tag + off;
        if (at + kKeywordHeader > image.size())
            return std::nullopt;
        if (image[at] == kVpdEndTag || image[at] == 0)
            return std::nullopt;
        if (image[at] == static_cast<uint8_t>(name[0]) && image[at + 1] == static_cast<uint8_t>(name[1]))
            return at;
        if (image[at] == 'R' && image[at + 1] == 'V')
            return std::nullopt;
        off += kKeywordHeader + image[at + 2];
    }
    return std::nullopt;
}

bool VpdChecksumVerifies(ConstVpdImage image)
{
    const std::optional<size_t> rv = FindVpdTag(image, "RV");
    if (!rv || image[*rv + 2] == 0)
        return false;
    const size_t checksum = *rv + kKeywordHeader;
    return checksum < image.size() && ComputeAddingChecksum(image.first(checksum + 1)) == 0;
}

bool VpdFileVerifies(std::span<const uint8_t> bytes)
{
    // What lies past the image is never read as VPD, so the VPD must lie within it. The keywords are
    // walked to the resource's declared end: a file's "RV" may well be its last few bytes.
    std::array<uint8_t, kVpdImageBytes> image{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
    const std::optional<ReadOnlyResource> ro = FindReadOnly(image);
    if (!ro || ro->end > image.size())
        return false;
    for (size_t at = ro->tag + kResourceHeader; at + kKeywordHeader <= ro->end;) {
        if (image[at] == kVpdEndTag || image[at] == 0)
            return false;
        if (image[at] == 'R' && image[at + 1] == 'V') {
            const size_t checksum = at + kKeywordHeader;
            return image[at + 2] != 0 && checksum < ro->end &&
                   ComputeAddingChecksum(std::span<const uint8_t>(image).first(checksum + 1)) == 0;
        }
        at += kKeywordHeader + image[at + 2];
    }
    return false;
}

uint32_t RemoveVxVpdField(VpdImage image, const char* keyword)
{
    if (!IsKeyword(keyword) || IsRv(keyword))
        return kVpdEditBadArgument;
    const std::optional<ReadOnlyResource> ro = FindReadOnly(image);
    const std::optional<size_t> field = FindVpdTag(image, keyword);
    const std::optional<size_t> rv = FindVpdTag(image, "RV");
    if (!ro || !field || !rv)
        return kVpdEditMissing;
    if (!VpdChecksumVerifies(image))
        return kVpdEditMalformed;
    // The keyword lies before "RV" (the walk stops there), so its end does too.
    const size_t fieldEnd = *field + kKeywordHeader + image[*field + 2];
    const size_t newRv = *field + (*rv - fieldEnd);
    const size_t checksum = newRv + kKeywordHeader;
    // "RV" fills the resource up to where it ended before; its length must fit its byte.
    if (ro->end > image.size() || ro->end <= checksum || ro->end - checksum > 0xFF)
        return kVpdEditBadArgument;

    std::array<uint8_t, kVpdImageBytes> work{};
    std::copy_n(image.begin(), *field, work.begin());
    std::copy(image.begin() + static_cast<std::ptrdiff_t>(fieldEnd), image.begin() + static_cast<std::ptrdiff_t>(*rv),
              work.begin() + static_cast<std::ptrdiff_t>(*field));
    work[newRv] = 'R';
    work[newRv + 1] = 'V';
    work[newRv + 2] = static_cast<uint8_t>(ro->end - checksum);
    work[checksum] = BalancingByte(work, checksum);
    std::copy_n(work.begin(), ro->end, image.begin());
    return 0;
}

uint32_t InsertVxVpdField(VpdImage image, const char* keyword, const uint8_t* data, uint8_t length)
{
    if (!IsKeyword(keyword) || IsRv(keyword) || data == nullptr || length > kVpdFieldDataMax)
        return kVpdEditBadArgument;
    if (image[0] != kVpdIdentifierTag)
        return kVpdEditMalformed;
    const std::optional<ReadOnlyResource> ro = FindReadOnly(image);
    const std::optional<size_t> rv = FindVpdTag(image, "RV");
    if (!ro || !rv)
        return kVpdEditMissing;
    if (!VpdChecksumVerifies(image))
        return kVpdEditMalformed;

    // What follows the read-only resource (further resources, then the end tag) moves with its end.
    const std::optional<size_t> tailEnd = EndOfResources(image, ro->end);
    if (!tailEnd)
        return kVpdEditMalformed;
    const std::vector<uint8_t> tail(image.begin() + static_cast<std::ptrdiff_t>(ro->end),
                                    image.begin() + static_cast<std::ptrdiff_t>(*tailEnd));

    const size_t newRv = *rv + kKeywordHeader + length;
    const size_t checksum = newRv + kKeywordHeader;
    // The field ends on the last byte but one of the checksum's 128-byte block, so that what follows
    // the resource starts on the block's last byte. The keyword walk stops 3 bytes short of the
    // resource's end: a field of fewer than 4 bytes would never be found, so it runs a block further.
    size_t rvLength = kVpdBlock * (checksum / kVpdBlock + 1) - 1 - checksum;
    if (rvLength < kRvMinLength)
        rvLength += kVpdBlock;
    const size_t end = checksum + rvLength;
    if (end + tail.size() > image.size())
        return kVpdEditBadArgument;

    uint8_t* at = image.data() + *rv;
    at[0] = static_cast<uint8_t>(keyword[0]);
    at[1] = static_cast<uint8_t>(keyword[1]);
    at[2] = length;
    std::memcpy(at + kKeywordHeader, data, length);
    image[newRv] = 'R';
    image[newRv + 1] = 'V';
    image[newRv + 2] = static_cast<uint8_t>(rvLength);
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(checksum), rvLength, 0);
    std::copy(tail.begin(), tail.end(), image.begin() + static_cast<std::ptrdiff_t>(end));
    // Nothing of the old layout stays behind a shorter one.
    if (*tailEnd > end + tail.size())
        std::fill(image.begin() + static_cast<std::ptrdiff_t>(end + tail.size()),
                  image.begin() + static_cast<std::ptrdiff_t>(*tailEnd), 0);
    // Readers stop at the resource's declared length: it follows the new end, so that they still see
    // the new keyword and "RV".
    const auto declared = static_cast<uint16_t>(end - ro->tag - kResourceHeader);
    image[ro->tag + 1] = static_cast<uint8_t>(declared & 0xFF);
    image[ro->tag + 2] = static_cast<uint8_t>(declared >> 8);
    image[checksum] = BalancingByte(image, checksum);
    return 0;
}

uint32_t AppendVxVPDField(uint32_t adapter, const char* keyword, const uint8_t* data, uint32_t length)
{
    if (keyword == nullptr || data == nullptr || length > kVpdFieldDataMax)
        return kVpdEditBadArgument;
    std::array<uint8_t, kVpdImageBytes> asRead{};
    uint32_t read = 0;
    if (DumpConfigurationData(adapter, asRead, kVpdRegion, kWriteWords, 0, &read) != 0)
        return kVpdEditReadFailed;
    std::array<uint8_t, kVpdImageBytes> edited = asRead;
    if (FindVpdTag(edited, keyword)) {
        if (const uint32_t rc = RemoveVxVpdField(edited, keyword); rc != 0)
            return rc;
    }
    if (const uint32_t rc = InsertVxVpdField(edited, keyword, data, static_cast<uint8_t>(length)); rc != 0)
        return rc;
    const uint32_t rc = WriteVpd(adapter, edited, kVpdImageBytes);
    if (rc == 0)
        return 0;
    // The region may have been rebuilt empty: put back what was read. The edit still failed, so a
    // successful write-back must not read as success.
    const uint32_t restored = WriteVpd(adapter, asRead, kVpdImageBytes);
    return restored != 0 ? restored : rc;
}

namespace {

// One UPDATE_CFG of the image into region 14: 0, or the library's status with the adapter's mailbox
// status in `mailboxStatus` (0 when none came back).
uint32_t SendVpd(uint32_t adapter, ConstVpdImage image, uint16_t* mailboxStatus)
{
    MailboxBuf mb;
    BuildUpdateCfg(mb.bytes, 2, kVpdRegion, kVpdImageBytes);
    mb.bytes[mbx::kOwner] |= mbx::kOwnerBit;
    mb.bytes[mbx::kUpdType] |= mbx::kUpdObit;
    // The library writes its answer words over the extension buffer: it gets a copy.
    std::array<uint8_t, kVpdImageBytes> data{};
    std::copy(image.begin(), image.end(), data.begin());
    if (gHostEndian != 1)
        SwapBytes1(data.data(), kVpdImageBytes);
    const uint32_t rc = VSK_IssueMboxWithRetryEx(adapter, mb.block(), data.data(), kWriteMailboxOffset, kWriteWords,
                                                 kWriteAnswerWords, 2, 100);
    *mailboxStatus = rc == kLibraryMailboxStatus ? GetHalf(mb.bytes, mbx::kStatus) : 0;
    return rc;
}

}  // namespace

uint32_t WriteVpd(uint32_t adapter, ConstVpdImage image, uint32_t /*length*/)
{
    WIN_Error = 0;
    if (adapter >= gAdapters.size() || gAdapters[adapter].mailboxDataSize <= mbx::kSli3DumpBytes)
        return kVpdEditSmallMailbox;
    uint16_t status = 0;
    const uint32_t rc = SendVpd(adapter, image, &status);
    if (rc == 0)
        return 0;
    // Only a region the adapter reports as damaged is rebuilt: a busy adapter, an error status, a
    // call that never reached it (or that the library refused, on SLI-4 boards) leave the VPD there
    // as it is, and rebuilding would only wipe it.
    if (rc != kLibraryMailboxStatus || !RegionNeedsRebuild(status))
        return rc;
    std::snprintf(szTempBuffer, sizeof szTempBuffer, "Attempt to re-initialize Config Region\n");
    PrintTwo();
    // The rebuild erases the region: first the adapter must show that it takes region commands at
    // all, so that the bytes can go back in after the erase.
    if (CleanupRegionConfig(adapter) != 0 || ReconstructRegion(adapter, kVpdRegion, kVpdImageBytes) != 0) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "Attempt to re-initialize Config Region fails\n");
        PrintTwo();
        WIN_Error = kRegionWriteFailed;
        return kVpdWriteRebuildFailed;
    }
    // The rebuilt region holds no VPD: the image goes in at once.
    return SendVpd(adapter, image, &status);
}
