// VPD reading: the piecewise walk of region 14 into the shared record. (The VPD of one adapter of
// any kind, converted and printed, is in Clu_Vpd.cpp.)
#include "VpdRead.h"

#include "AdapterClass.h"
#include "CommonCode.h"
#include "ConfigRegions.h"
#include "VpdConversion.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

VpdRecord vpd{};
int gHostEndian = 1;

namespace {

constexpr uint32_t kVpdRegion = 14;
constexpr uint32_t kPieceWords = 26;
constexpr uint32_t kPieceBytes = kPieceWords * 4;
constexpr uint8_t kTagIdentifier = 0x82;
constexpr uint8_t kTagReadOnly = 0x90;
constexpr int kKeywordsWanted = 5;

// A window of region 14: the piece that holds the current offset.
class Cursor {
public:
    explicit Cursor(const VpdPieceReader& read) : read_(read) {}

    bool last = false;  // the region ends within the current piece

    uint32_t Offset() const { return base_ + static_cast<uint32_t>(pos_); }
    size_t Remaining() const { return piece_.size() - pos_; }
    uint8_t At(size_t i) const { return piece_[pos_ + i]; }

    // Reads the piece that starts at the current offset.
    bool Load()
    {
        const uint32_t at = Offset();
        const uint32_t skip = at % 4;
        std::array<uint8_t, kPieceBytes> raw{};
        uint32_t n = 0;
        if (read_(at - skip, raw, &n) != 0)
            return false;
        n = std::min(n, kPieceBytes);
        if (gHostEndian != 1)
            SwapBytes1(raw.data(), n);
        if (n < kPieceBytes)
            last = true;
        base_ = at;
        pos_ = 0;
        piece_.assign(raw.begin() + std::min(skip, n), raw.begin() + n);
        return true;
    }

    // Steps over k bytes; past the piece's end the next piece starts at the new offset.
    void Advance(size_t k)
    {
        if (pos_ + k <= piece_.size()) {
            pos_ += k;
            return;
        }
        base_ = Offset() + static_cast<uint32_t>(k);
        pos_ = 0;
        piece_.clear();
    }

private:
    const VpdPieceReader& read_;
    uint32_t base_ = 0;
    size_t pos_ = 0;
    std::vector<uint8_t> piece_;
};

enum class Search { Found, End, ReadFailed };

// Finds the read-only resource; resLeft gets its length.
Search FindReadOnly(Cursor& c, int64_t& resLeft)
{
    resLeft = 0;
    for (;;) {
        if (c.Remaining() == 0) {
            if (c.last)
                return Search::End;
            if (!c.Load())
                return Search::ReadFailed;
            if (c.Remaining() == 0)
                return Search::End;
        }
        const uint8_t tag = c.At(0);
        if (tag != kTagIdentifier && tag != kTagReadOnly) {
            c.last = true;
            return Search::End;
        }
        if (c.Remaining() < 3) {
            if (c.last)
                return Search::End;
            if (!c.Load())
                return Search::ReadFailed;
            continue;
        }
        const uint32_t len = c.At(1) | (static_cast<uint32_t>(c.At(2)) << 8);
        if (tag == kTagIdentifier) {
            c.Advance(len + 3);
            continue;
        }
        if (len == 0) {
            c.last = true;
            return Search::End;
        }
        resLeft = len;
        c.Advance(3);
        return Search::Found;
    }
}

// The record field of a keyword and the characters it takes.
std::span<char> FieldOf(VpdRecord* r, uint8_t k0, uint8_t k1)
{
    if (k0 == 'S' && k1 == 'N')
        return std::span<char>(r->SN).first(sizeof r->SN - 1);
    if (k0 != 'V')
        return {};
    switch (k1) {
    case '1':
        return std::span<char>(r->V1).first(sizeof r->V1 - 1);
    case '2':
        return std::span<char>(r->V2).first(sizeof r->V2 - 1);
    case '3':
        return std::span<char>(r->V3).first(sizeof r->V3 - 1);
    case '4':
        return std::span<char>(r->V4).first(sizeof r->V4 - 1);
    default:
        return {};
    }
}

// Walks the keywords of one read-only resource. true when the resource was used up and the search
// may go on; false when the walk stops.
bool WalkKeywords(Cursor& c, int64_t resLeft, VpdRecord* record, int& count)
{
    while (resLeft > 0) {
        if (c.Remaining() < 3) {
            if (c.last || resLeft <= 2)
                return false;
            if (!c.Load() || c.Remaining() < 3)
                return false;
        }
        const uint8_t k0 = c.At(0), k1 = c.At(1);
        const uint32_t len = c.At(2);
        const std::span<char> field = FieldOf(record, k0, k1);
        if (field.data() == nullptr) {
            resLeft -= 3 + static_cast<int64_t>(len);
            c.Advance(3 + len);
            continue;
        }
        ++count;
        c.Advance(3);
        resLeft -= 3;
        const uint32_t wanted = std::min<uint32_t>(len, static_cast<uint32_t>(field.size()));
        uint32_t copied = 0;
        while (copied < wanted) {
            if (resLeft <= 0)
                return false;
            if (c.Remaining() == 0) {
                if (c.last || !c.Load() || c.Remaining() == 0)
                    return false;
            }
            const auto n = static_cast<uint32_t>(
                std::min<int64_t>({static_cast<int64_t>(wanted - copied), static_cast<int64_t>(c.Remaining()), resLeft}));
            for (uint32_t i = 0; i < n; ++i)
                field[copied + i] = static_cast<char>(c.At(i));
            c.Advance(n);
            copied += n;
            resLeft -= n;
            if (resLeft <= 0)
                return false;
        }
        resLeft -= len - copied;
        c.Advance(len - copied);
        if (count == kKeywordsWanted)
            return false;
    }
    return true;
}

}  // namespace

bool WalkVpdRegion(const VpdPieceReader& read, VpdRecord* record)
{
    *record = VpdRecord{};
    Cursor c(read);
    int count = 0;
    for (;;) {
        int64_t resLeft = 0;
        const Search s = FindReadOnly(c, resLeft);
        if (s == Search::ReadFailed)
            return false;
        if (resLeft <= 2)
            return true;
        record->present = 1;
        if (!WalkKeywords(c, resLeft, record, count) || c.last)
            return true;
    }
}

void readVPD(uint32_t adapter, VpdRecord* record)
{
    const VpdPieceReader reader = [adapter](uint32_t offset, std::span<uint8_t, kPieceBytes> out, uint32_t* bytes) {
        return DumpConfigurationData(adapter, out, kVpdRegion, kPieceWords, offset, bytes);
    };
    if (!WalkVpdRegion(reader, record))
        KXprintf("Attempt to read VPD information fails. Adapter #%d has no VPD information\n",
                 static_cast<int>(adapter) + 1);
}
