// Absolute flash areas and the security commands of the simulated Fibre Channel adapters.
//
// LOAD_AREA (0x81) writes an absolute image at a fixed flash address: erase requests clear the area
// one 64 KB sector at a time (the answer names the next sector and says 2 once the erase length is
// covered), data pieces must follow each other from the area's base address, and the piece marked
// load complete (or a first piece, never marked, that fills the erased length) makes the received
// image the area's content. Until then the area keeps what it held, so a download that stops
// half-way leaves the old image in place.
//
// State: <state>/adapters/<name>/flash/
//   area-BASE.bin        the image the area at flash address BASE (hex) holds
//   area-staging         "BASE AREA_ID" of the area being loaded since its last erase
//   area-staging.bin     the bytes received so far, in adapter word order
// Adapter state keys: security.kek (the download key id, default the description's security.kek),
// security.zeroized (count of zeroize commands).
// Description keys: security.kek (the key id the adapter starts with), security.chain (key ids oldest
// first: a set-key request is taken only for the successor of the adapter's key).
#include "download.h"

#include "ini.h"
#include "wire.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace simdrv {

using namespace sim::wire;

namespace {

// LOAD_AREA fields (offsets from the start of the block).
constexpr size_t kLaFlags = 4;        // bit 0 load complete, 1 method, 3 update flash, 4 erase
constexpr size_t kLaProgress = 5;
constexpr size_t kLaStep = 6;
constexpr size_t kLaArea = 7;
constexpr size_t kLaTo = 8;
constexpr size_t kLaLen = 12;
constexpr size_t kLaFrom = 16;
constexpr size_t kLaData = 20;
constexpr uint8_t kComplete = 0x01, kMethod = 0x02, kFlash = 0x08, kErase = 0x10;
constexpr uint32_t kSector = 0x10000;
constexpr uint32_t kMaxPiece = 108;
constexpr uint32_t kMaxArea = 16u << 20;
constexpr uint16_t kRefused = 16;

// Security command (0xF9): sub-command at byte 7.
constexpr size_t kSecSub = 7;
constexpr size_t kSecLen = 8;
constexpr size_t kSecIdText = 12;     // get answer: 16 words, each byte-reversed
constexpr size_t kSetFixed = 8;       // 0x20 0x02 0x01 0x00 0x28 0x02
constexpr size_t kSetIdLen = 14;      // 16-bit
constexpr size_t kSetIdText = 64;     // 16 words, each byte-reversed (only 60 bytes travel in 31 words)
constexpr uint16_t kSecBadRequest = 0x0F01;
constexpr uint16_t kSecOutOfChain = 0x0F02;

std::string dir(const MboxCommand& c) { return sim::adapterDir(c.state, c.adapter.name) + "/flash"; }

std::string hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

std::string areaPath(const MboxCommand& c, uint32_t base) {
    char b[32];
    snprintf(b, sizeof b, "/area-%08x.bin", base);
    return dir(c) + b;
}

off_t sizeOf(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 ? sb.st_size : -1;
}

bool append(const std::string& path, const uint8_t* p, size_t n, bool truncate) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), 0644);
    if (fd < 0) return false;
    bool ok = n == 0 || ::write(fd, p, n) == static_cast<ssize_t>(n);
    ::close(fd);
    return ok;
}

void dropStaging(const MboxCommand& c) {
    ::unlink((dir(c) + "/area-staging").c_str());
    ::unlink((dir(c) + "/area-staging.bin").c_str());
}

void areaErase(MboxCommand& c) {
    const uint32_t to = get32(c.req + kLaTo), len = get32(c.req + kLaLen);
    const int step = c.req[kLaStep];
    c.note("erase step=" + std::to_string(step) + " to=" + hex(to) + " len=" + hex(len) + " area=" +
           std::to_string(c.req[kLaArea]));
    ::mkdir(dir(c).c_str(), 0755);
    std::string staged;
    uint32_t base = to, eraseLen = len;
    if (step == 1) {
        if (len == 0 || len > kMaxArea) {
            c.setStatus(kRefused);
            return;
        }
        dropStaging(c);
        std::ostringstream s;
        s << std::hex << to << " " << std::dec << int{c.req[kLaArea]} << " " << len << "\n";
        sim::writeFileAtomic(dir(c) + "/area-staging", s.str());
    } else {
        unsigned b = 0, area = 0, l = 0;
        if (step != 2 || !sim::readFile(dir(c) + "/area-staging", staged) ||
            sscanf(staged.c_str(), "%x %u %u", &b, &area, &l) != 3 || to < b) {
            c.setStatus(kRefused);
            return;
        }
        base = b;
        eraseLen = l;
    }
    const uint32_t next = to + kSector;
    memset(c.rep + kMbVar, 0, 20);
    // Erase requests past the erased length find nothing more to erase and answer done again.
    const bool done = next - base >= eraseLen;
    c.rep[kLaProgress] = done ? 2 : 1;
    put32(c.rep + kLaTo, next);
    if (done) append(dir(c) + "/area-staging.bin", nullptr, 0, true);
    c.setStatus(0);
}

void areaPiece(MboxCommand& c) {
    const uint8_t flags = c.req[kLaFlags];
    const uint32_t to = get32(c.req + kLaTo), len = get32(c.req + kLaLen);
    const int step = c.req[kLaStep];
    std::string staged;
    unsigned base = 0, area = 0, eraseLen = 0;
    const std::string bin = dir(c) + "/area-staging.bin";
    const off_t have = sizeOf(bin);
    c.note("piece=" + std::to_string(len) + " step=" + std::to_string(step) + " to=" + hex(to) +
           ((flags & kComplete) ? " last=1" : ""));
    if (!sim::readFile(dir(c) + "/area-staging", staged) ||
        sscanf(staged.c_str(), "%x %u %u", &base, &area, &eraseLen) != 3 || have < 0) {
        c.note("erased=0");
        c.setStatus(kRefused);
        return;
    }
    // Pieces come in order from the base, inside the erased length, with the data where the block says.
    if (!(flags & kMethod) || len == 0 || len > kMaxPiece || get32(c.req + kLaFrom) != kLaData ||
        to != base + static_cast<uint32_t>(have) || static_cast<uint64_t>(have) + len > eraseLen ||
        c.req[kLaArea] != area || (step != 3 && step != 4) || ((flags & kComplete) != 0) != (step == 4) ||
        !append(bin, c.req + kLaData, len, false)) {
        dropStaging(c);
        c.setStatus(kRefused);
        return;
    }
    memset(c.rep + kMbVar, 0, 20);
    put32(c.rep + kLaTo, to + len);
    // A first piece is never marked last: when it fills the erased length it is the whole image.
    const bool whole = have == 0 && step == 3 && static_cast<uint64_t>(len) == eraseLen;
    if ((flags & kComplete) || whole) {
        const std::string path = areaPath(c, base);
        ::rename(bin.c_str(), path.c_str());
        ::unlink((dir(c) + "/area-staging").c_str());
        c.st().set("area." + hex(base), std::to_string(have + len));
        c.dirty = true;
        c.note("committed_area=" + hex(base));
        c.rep[kLaProgress] = 4;
    } else {
        c.rep[kLaProgress] = 3;
    }
    c.setStatus(0);
}

// The text of 16 byte-reversed words.
std::string reversedText(const uint8_t* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(p[(i & ~size_t{3}) + (3 - (i & 3))]));
    return out;
}

std::vector<std::string> chainOf(const sim::Adapter& a) {
    std::vector<std::string> chain;
    auto it = a.extra.find("security.chain");
    if (it == a.extra.end()) return chain;
    std::istringstream s(it->second);
    for (std::string w; s >> w;) chain.push_back(w);
    return chain;
}

std::string currentKek(MboxCommand& c) {
    auto it = c.adapter.extra.find("security.kek");
    return c.st().get("security.kek", it == c.adapter.extra.end() ? "" : it->second);
}

}  // namespace

void loadArea(MboxCommand& c) {
    const uint8_t flags = c.req[kLaFlags];
    if (!(flags & kFlash)) {
        c.note("flash=0");
        c.setStatus(kRefused);
        return;
    }
    if (flags & kErase) areaErase(c);
    else areaPiece(c);
}

void security(MboxCommand& c) {
    const int sub = c.req[kSecSub];
    c.note("sub=" + std::to_string(sub));
    memset(c.rep + kMbVar, 0, kMbSize - kMbVar);
    switch (sub) {
    case 5:
        c.st().setNum("security.zeroized", c.st().getNum("security.zeroized") + 1);
        c.dirty = true;
        c.note("zeroize=1");
        c.setStatus(0);
        return;
    case 12: {
        const std::string id = currentKek(c);
        std::vector<uint8_t> plain(64, 0);
        memcpy(plain.data(), id.data(), std::min<size_t>(id.size(), 64));
        put32(c.rep + kSecLen, static_cast<uint32_t>(std::min<size_t>(id.size(), 64)));
        const std::string rev = reversedText(plain.data(), 64);
        memcpy(c.rep + kSecIdText, rev.data(), 64);
        c.note("kek=" + id);
        c.setStatus(0);
        return;
    }
    case 13: {
        static const uint8_t fixed[6] = {0x20, 0x02, 0x01, 0x00, 0x28, 0x02};
        const uint16_t n = get16(c.req + kSetIdLen);
        if (memcmp(c.req + kSetFixed, fixed, sizeof fixed) != 0 || n == 0 || n > 60) {
            c.setStatus(kSecBadRequest);
            return;
        }
        const std::string id = reversedText(c.req + kSetIdText, 64).substr(0, n);
        c.note("kek_set=" + id);  // the key material in the request is never written anywhere
        const auto chain = chainOf(c.adapter);
        const std::string cur = currentKek(c);
        bool successor = chain.empty();
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            if (chain[i] == cur && chain[i + 1] == id) successor = true;
        if (!successor) {
            c.setStatus(kSecOutOfChain);
            return;
        }
        c.st().set("security.kek", id);
        c.dirty = true;
        c.setStatus(0);
        return;
    }
    default:
        c.setStatus(kSecBadRequest);
        return;
    }
}

}  // namespace simdrv
