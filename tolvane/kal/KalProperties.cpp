// KAL typed property readers (text values turned into numbers, flags, addresses and fixed texts)
// and the layer's small value helpers.
#include "Kal.h"
#include "KalInternal.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Looks the property up below `tag` and reads its text. 0, or the wrapper's failure (64, 114).
int ReadText(KovaTag tag, const char* name, char (&value)[KAL_VALUE_SIZE]) {
    // Emptied before anything else, so a missing name or a failed lookup also leaves the caller an
    // empty text.
    value[0] = '\0';
    if (name == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag prop = 0;
    int rc = KAL_get_node_tag(tag, name, &prop, KOVA_NODE_PROPERTY);
    if (rc != 0) return rc;
    rc = KAL_get_property_val(tag, prop, value, KAL_VALUE_SIZE);
    // Whatever a failed read put into the buffer is dropped: a nonzero status always comes with an
    // empty text.
    if (rc != 0) value[0] = '\0';
    return rc;
}

// Needs a non-null name. IntReader asks only after ReadText has succeeded, and ReadText refuses a
// null name.
bool IsEto(const char* name) { return std::strcmp(name, "ETO") == 0 || std::strcmp(name, "DefaultETO") == 0; }

// Decimal as atoi reads it (blanks, sign, digits; 0 when none), held within the destination's range.
long long ReadDecimal(const char* s, long long lo, long long hi) {
    errno = 0;
    // strtoll itself stops at the long long limits when the text overflows, so the two tests below
    // hold for numbers of any length. For a 32-bit destination "3000000000" becomes 2147483647.
    long long v = std::strtoll(s, nullptr, 10);
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// Shared body of the 32-bit and 64-bit decimal readers. A lost last status ends the run at once,
// and the remaining destinations stay untouched. Any other failure stores 0 and goes on to the
// next request; the result is the last such failure, and a later success does not clear it.
template <typename T>
int IntReader(KovaTag tag, int count, KalPropertyRequest* req) {
    if (req == nullptr && count > 0) return KAL_STATUS_BAD_ARGUMENT;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        char value[KAL_VALUE_SIZE];
        int rc = ReadText(tag, req[i].name, value);
        if (rc == KAL_STATUS_LAST_ERROR) return rc;
        T v = 0;
        if (rc != 0) {
            result = rc;
        } else if (std::strncmp(value, "N/", 2) == 0) {
            // A text such as "N/A" is no failure. It reads as 268435455 for the two ETO properties
            // and as 0 for the others.
            v = IsEto(req[i].name) ? 0x0FFFFFFF : 0;
        } else {
            v = static_cast<T>(ReadDecimal(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        }
        // Copies sizeof(T) bytes, 4 or 8, whatever the request's size field says, so the
        // destination must match the reader called. memcpy also spares it any alignment demand.
        if (req[i].dest != nullptr) std::memcpy(req[i].dest, &v, sizeof v);
    }
    return result;
}

// One hex property into `dest`: 0 when its read failed (a lost last status aside, which the caller
// answers at once), the number when the text is one; `read` says whether it was.
template <typename T>
int ReadHexOne(KovaTag tag, const char* name, void* dest, bool* read) {
    if (read != nullptr) *read = false;
    char value[KAL_VALUE_SIZE];
    int rc = ReadText(tag, name, value);
    // Without a destination the status is still passed back, but nothing is stored and `read`
    // stays false.
    if (rc == KAL_STATUS_LAST_ERROR || dest == nullptr) return rc;
    if (rc != 0) {
        T zero = 0;
        std::memcpy(dest, &zero, sizeof zero);
    } else if (std::isxdigit(static_cast<unsigned char>(value[0]))) {
        // strtoull takes an optional "0x" and stops at the first character that is no hex digit. A
        // text that does not begin with a hex digit never gets here: the destination keeps what
        // the caller put there, and the status is still 0.
        T v = static_cast<T>(std::strtoull(value, nullptr, 16));
        std::memcpy(dest, &v, sizeof v);
        if (read != nullptr) *read = true;
    }
    return rc;
}

// Works as IntReader does, with one difference: a failed read is reported only for a request that
// has a destination. A request without one can end the run through a lost last status, but
// otherwise leaves the result alone.
template <typename T>
int HexReader(KovaTag tag, int count, KalPropertyRequest* req) {
    if (req == nullptr && count > 0) return KAL_STATUS_BAD_ARGUMENT;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        int rc = ReadHexOne<T>(tag, req[i].name, req[i].dest, nullptr);
        if (rc == KAL_STATUS_LAST_ERROR) return rc;
        if (rc != 0 && req[i].dest != nullptr) result = rc;
    }
    return result;
}

// The next part of `s` up to one of `seps`; false when no part is left.
bool NextPart(const char*& s, const char* seps, const char*& start, size_t& len) {
    // `s` turns null after the last part, which is how the next call knows to stop. "1.2" gives
    // "1", "2", then false; "1." gives "1" and then one empty part.
    if (s == nullptr) return false;
    start = s;
    len = std::strcspn(s, seps);
    s = s[len] != '\0' ? s + len + 1 : nullptr;
    return true;
}

}  // namespace

// Three answers are possible: 1, 0, or 2 for a property that could not be read or whose text is
// not a known one. Apart from a lost last status, read failures show only as that 2, because the
// function itself returns 0.
int KAL_GetBoolProperties(KovaTag tag, int count, KalPropertyRequest* req) {
    if (req == nullptr && count > 0) return KAL_STATUS_BAD_ARGUMENT;
    for (int i = 0; i < count; ++i) {
        int32_t v = 2;
        // Stored before the read, so the destination already holds 2 on each path that leaves this
        // request early.
        if (req[i].dest != nullptr) std::memcpy(req[i].dest, &v, sizeof v);
        char value[KAL_VALUE_SIZE];
        int rc = ReadText(tag, req[i].name, value);
        if (rc == KAL_STATUS_LAST_ERROR) return rc;
        if (rc != 0 || req[i].dest == nullptr) continue;
        // Case does not matter in these comparisons. A text that matches neither list leaves `v`
        // at 2.
        if (strcasecmp(value, "yes") == 0 || strcasecmp(value, "enabled") == 0 || strcasecmp(value, "true") == 0 ||
            strcasecmp(value, "CEE") == 0)
            v = 1;
        else if (strcasecmp(value, "no") == 0 || strcasecmp(value, "disabled") == 0 ||
                 strcasecmp(value, "false") == 0 || strcasecmp(value, "CIN") == 0)
            v = 0;
        std::memcpy(req[i].dest, &v, sizeof v);
    }
    return 0;
}

// Each destination takes four bytes. Callers that must tell a number from other text use
// KalReadHex, which has a flag for it.
int KAL_GetHexProperties(KovaTag tag, int count, KalPropertyRequest* req) {
    return HexReader<uint32_t>(tag, count, req);
}

int KAL_GetHex64Properties(KovaTag tag, int count, KalPropertyRequest* req) {
    return HexReader<uint64_t>(tag, count, req);
}

// Values outside the 32-bit range are held at its ends. A property that may exceed it belongs to
// the 64-bit reader below.
int KAL_GetIntProperties(KovaTag tag, int count, KalPropertyRequest* req) {
    return IntReader<int32_t>(tag, count, req);
}

int KAL_GetInt64Properties(KovaTag tag, int count, KalPropertyRequest* req) {
    return IntReader<int64_t>(tag, count, req);
}

int KAL_GetIpAddrProperties(KovaTag tag, int count, KalPropertyRequest* req) {
    if (req == nullptr && count > 0) return KAL_STATUS_BAD_ARGUMENT;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        char value[KAL_VALUE_SIZE];
        int rc = ReadText(tag, req[i].name, value);
        if (rc == KAL_STATUS_LAST_ERROR) return rc;
        if (rc != 0) result = rc;
        uint8_t addr[4] = {};
        if (rc == 0 && value[0] != '\0' && strcasecmp(value, "n/a") != 0 &&
            std::isdigit(static_cast<unsigned char>(value[0]))) {
            const char* s = value;
            const char* part = nullptr;
            size_t len = 0;
            int parts = 0;
            uint8_t tmp[4] = {};
            while (parts < 4 && NextPart(s, ".", part, len)) {
                tmp[parts++] = static_cast<uint8_t>(std::atoi(std::string(part, len).c_str()) & 0xFF);
            }
            // The parts are collected aside so that a short text such as "10.1" yields four zeros
            // and not half an address.
            if (parts == 4) std::memcpy(addr, tmp, sizeof addr);
        }
        if (req[i].dest != nullptr) std::memcpy(req[i].dest, addr, sizeof addr);
    }
    return result;
}

int KAL_GetIpV6AddrProperties(KovaTag tag, int count, KalPropertyRequest* req) {
    if (req == nullptr && count > 0) return KAL_STATUS_BAD_ARGUMENT;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        char value[KAL_VALUE_SIZE];
        int rc = ReadText(tag, req[i].name, value);
        if (rc == KAL_STATUS_LAST_ERROR) return rc;
        auto* dest = static_cast<KalIpv6Address*>(req[i].dest);
        if (dest == nullptr) {
            if (rc != 0) result = rc;
            continue;
        }
        if (rc != 0) {
            result = rc;
            std::memset(dest->text, 0, sizeof dest->text);
            std::memcpy(dest->text, "Not Available", sizeof "Not Available");
            continue;
        }
        // Kept as read, cut to 63 characters so that the text always ends in its terminator.
        std::memset(dest->text, 0, sizeof dest->text);
        std::memcpy(dest->text, value, strnlen(value, sizeof dest->text - 1));
        // Must come after the text was copied: the parser shortens `value` in place. For
        // "fe80::1%4" the record keeps the full text, while `value` ends up as "fe80::1".
        KAL_IPv6_StrToBin(value, dest->addr);
        // The parser leaves zeros for a text it refuses, so this covers unreadable addresses as
        // well as "::".
        if (isIpv6AddressAllZeros(dest->addr)) {
            std::memset(dest->text, 0, sizeof dest->text);
            std::memcpy(dest->text, "Not Available", sizeof "Not Available");
        }
    }
    return result;
}

// `value` is required, `read` is optional. With status 0 and `read` false the property exists but
// its text is no hex number, and `value` is left as the caller set it.
int KalReadHex(KovaTag tag, const char* name, uint32_t* value, bool* read) {
    if (read != nullptr) *read = false;
    if (value == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    const int rc = ReadHexOne<uint32_t>(tag, name, value, read);
    // ReadHexOne stores nothing when the last status was lost, so the zero is written here for
    // that case too.
    if (rc != 0) *value = 0;
    return rc;
}

// Returns 0, the failure of the read, or 1 when the text has fewer than six parts. `mac` may be
// null, in which case the text is still checked. A failed read clears all six bytes.
int KalReadMac(KovaTag tag, const char* name, uint8_t* mac) {
    char value[KAL_VALUE_SIZE];
    int rc = ReadText(tag, name, value);
    if (rc != 0) {
        if (mac != nullptr) std::memset(mac, 0, 6);
        return rc;
    }
    const char* s = value;
    const char* part = nullptr;
    size_t len = 0;
    int parts = 0;
    // Dashes and colons may be mixed. "02-1a-2b" stores three bytes, leaves the other three alone
    // and ends with 1.
    while (parts < 6 && NextPart(s, "-:", part, len)) {
        char two[3] = {};
        // Takes at most two characters of a part, and the zeroed buffer ends them: "5" reads as
        // 0x05 and an empty part as 0.
        std::memcpy(two, part, len < 2 ? len : 2);
        if (mac != nullptr) mac[parts] = static_cast<uint8_t>(std::strtoul(two, nullptr, 16) & 0xFF);
        ++parts;
    }
    return parts < 6 ? 1 : 0;
}

// Each destination needs room for six bytes. After a failed read the loop goes on, and the last
// failure reported is the result.
int KAL_GetMacAddrProperties(KovaTag tag, int count, KalPropertyRequest* req) {
    if (req == nullptr && count > 0) return KAL_STATUS_BAD_ARGUMENT;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        int rc = KalReadMac(tag, req[i].name, static_cast<uint8_t*>(req[i].dest));
        if (rc == 1) return 1;  // a short address: the bytes already stored stay
        // A missing "MACAddress" itself is not reported.
        if (rc != 0 && std::strcmp(req[i].name != nullptr ? req[i].name : "", "MACAddress") != 0) result = rc;
    }
    return result;
}

// The one reader here that uses the request's size. Texts are cut to fit and always terminated.
int KAL_GetStringProperties(KovaTag tag, int count, KalPropertyRequest* req) {
    if (req == nullptr && count > 0) return KAL_STATUS_BAD_ARGUMENT;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        char value[KAL_VALUE_SIZE];
        const char* name = req[i].name != nullptr ? req[i].name : "";
        int rc = ReadText(tag, req[i].name, value);
        if (rc == KAL_STATUS_LAST_ERROR) return rc;
        const char* shown = value;
        if (rc != 0) {
            // For these names a failed read is an ordinary answer: the destination gets a fixed
            // text and the result stays as it was. Other names get an empty text and report the
            // failure.
            if (std::strcmp(name, "LogicalLinkStatus") == 0) {
                shown = "n/a";
            } else if (std::strcmp(name, "LUNSize") == 0 || std::strcmp(name, "BlockSize") == 0 ||
                       std::strcmp(name, "PortSpeed") == 0 || std::strcmp(name, "PortMaxSpeed") == 0) {
                shown = "Not Available";
            } else {
                shown = "";
                result = rc;
            }
        }
        if (req[i].dest == nullptr || req[i].size == 0) {
            if (rc == 0) result = KAL_STATUS_BAD_ARGUMENT;  // nowhere to put it
            continue;
        }
        auto* dest = static_cast<char*>(req[i].dest);
        size_t n = std::strlen(shown);
        // One byte is kept for the terminator: with a size of 8, "Not Available" is stored as "Not
        // Ava".
        if (n > req[i].size - 1) n = req[i].size - 1;
        std::memcpy(dest, shown, n);
        dest[n] = '\0';
    }
    return result;
}

// `length` holds the buffer's capacity on entry and the number of bytes on return. Capacities
// above 1536 are refused.
int KAL_StrToByteArray(uint8_t* buffer, const char* text, uint32_t* length) {
    if (buffer == nullptr || text == nullptr || length == nullptr || *length > 1536) return KAL_STATUS_BAD_ARGUMENT;
    constexpr size_t kWork = 2048;
    uint8_t work[kWork];
    size_t n = 0;
    // Looks one character past the limit, so an overlong text is noticed without reading it to its
    // end. The 4096 characters allowed make 2048 bytes, just what `work` holds.
    size_t len = strnlen(text, 2 * kWork + 1);
    if (len > 2 * kWork) return KAL_STATUS_BAD_ARGUMENT;
    for (size_t i = 0; i < len; i += 2) {
        // With an odd count the last digit stands alone: "ABC" gives 0xAB and 0x0C.
        char pair[3] = {text[i], i + 1 < len ? text[i + 1] : '\0', '\0'};
        work[n++] = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16) & 0xFF);
    }
    if (n > *length) {
        *length = static_cast<uint32_t>(n);
        // The buffer is untouched, and `length` now tells the caller how many bytes the text
        // needs.
        return KAL_STATUS_BUFFER_SMALL;
    }
    std::memcpy(buffer, work, n);
    *length = static_cast<uint32_t>(n);
    return 0;
}

// There is no status: a text that is refused leaves `addr` all zero, which isIpv6AddressAllZeros
// can test. `text` must be writable, since it is cut in place.
void KAL_IPv6_StrToBin(char* text, uint8_t* addr) {
    if (addr == nullptr) return;
    std::memset(addr, 0, 16);
    // "::" falls out here too, with the zeros that are its right value.
    if (text == nullptr || std::strlen(text) < 3) return;
    size_t cut = 0;
    while (text[cut] != '\0' && (text[cut] == ':' || std::isxdigit(static_cast<unsigned char>(text[cut])))) ++cut;
    // Drops a zone or prefix length: "2001:db8::1/64" becomes "2001:db8::1".
    text[cut] = '\0';

    int colons = 0;
    const char* dbl = nullptr;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != ':') continue;
        ++colons;
        if (p[1] == ':') {
            // ":::" is refused here as well, since its second colon again has a colon after it.
            if (dbl != nullptr) return;  // a second "::"
            dbl = p;
        }
    }
    if (colons > 7 || (dbl == nullptr && colons != 7)) return;

    // Groups before and after the "::" (or all of them when there is none).
    auto parse = [](const char* from, const char* to, uint16_t* out, int& count) -> bool {
        count = 0;
        // Nothing before or after the "::" is valid: "::1" has no head and "fe80::" no tail.
        if (from >= to) return true;
        const char* p = from;
        // Runs up to and including `to`, so that a lone colon at the end shows up as an empty
        // group and is refused.
        while (p <= to) {
            const char* q = p;
            while (q < to && *q != ':') ++q;
            size_t glen = static_cast<size_t>(q - p);
            if (glen == 0 || glen > 4 || count >= 8) return false;
            unsigned v = 0;
            for (const char* c = p; c < q; ++c) {
                if (!std::isxdigit(static_cast<unsigned char>(*c))) return false;
                v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(*c)) ? *c - '0'
                                                                    : std::tolower(static_cast<unsigned char>(*c)) - 'a' + 10);
            }
            out[count++] = static_cast<uint16_t>(v);
            if (q == to) break;
            p = q + 1;
        }
        return true;
    };
    uint16_t head[8] = {};
    uint16_t tail[8] = {};
    int nh = 0;
    int nt = 0;
    const char* end = text + std::strlen(text);
    if (dbl == nullptr) {
        if (!parse(text, end, head, nh) || nh != 8) return;
    } else {
        // Skips both colons of the "::". For "fe80::1" the head is one group, 0xfe80, and the tail
        // one group, 1.
        if (!parse(text, dbl, head, nh) || !parse(dbl + 2, end, tail, nt) || nh + nt > 8) return;
    }
    uint8_t out[16] = {};
    for (int i = 0; i < nh; ++i) {
        out[2 * i] = static_cast<uint8_t>(head[i] >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(head[i] & 0xFF);
    }
    for (int i = 0; i < nt; ++i) {
        // The tail is set against the end. In "fe80::1" its only group gets position 7, bytes 14
        // and 15, and the groups between stay zero.
        int pos = 8 - nt + i;
        out[2 * pos] = static_cast<uint8_t>(tail[i] >> 8);
        out[2 * pos + 1] = static_cast<uint8_t>(tail[i] & 0xFF);
    }
    // Reached only when the whole text was accepted, so the caller never sees a partly filled
    // address.
    std::memcpy(addr, out, 16);
}

// Judges by digits and dots. Any other character answers 0, so a host name fails at its first
// letter and an IPv6 text at its first colon.
int IsIpv4(const char* text) {
    if (text == nullptr) return 0;
    int dots = 0;
    int digits = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            if (++digits == 4) break;
        } else if (*p == '.') {
            digits = 0;
            // Leaves the count at 4, so the final test answers 0.
            if (++dots == 4) break;
        } else {
            return 0;
        }
    }
    return dots == 3 ? 1 : 0;
}

namespace {

bool AllBytes(const uint8_t* a, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != v) return false;
    return true;
}

// Tells whether an address holds a real value: all zeros and all 0xFF both count as unset, as does
// a null pointer. KAL_SetNicPhysicalProperties relies on this to leave a MAC alone.
int IsNew(const uint8_t* a, size_t n) {
    if (a == nullptr) return 0;
    return AllBytes(a, n, 0) || AllBytes(a, n, 0xFF) ? 0 : 1;
}

}  // namespace

// Null answers 0 here and in the next function, so 0 does not prove that there is an address.
int isIpAddressAllZeros(const uint8_t* addr) { return addr != nullptr && AllBytes(addr, 4, 0) ? 1 : 0; }
int isIpv6AddressAllZeros(const uint8_t* addr) { return addr != nullptr && AllBytes(addr, 16, 0) ? 1 : 0; }
int isNewIpAddress(const uint8_t* addr) { return IsNew(addr, 4); }
int isNewIpv6Address(const uint8_t* addr) { return IsNew(addr, 16); }
int isNewMacAddress(const uint8_t* addr) { return IsNew(addr, 6); }
