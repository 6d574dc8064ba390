// Flash of the simulated Fibre Channel adapters. The flash manager keeps a load list of stored
// images; DOWN_LOAD erases room for one image, takes its bytes in pieces and stores it in the list
// only when every byte arrived and its header and checksums hold. The list and the images show in
// adapter memory for DUMP_MEMORY, laid out as the adapters lay them out.
//
// State: <state>/adapters/<name>/flash/
//   list              one line per stored image, in list order: "WORD0 WORD1 LENGTH" (hex)
//   img-W0-W1.bin     the stored image in adapter (host) word order
//   staging.hdr/.bin  the image being received since the last erase
// Description keys: flash.image.N = WORD0 WORD1 [LENGTH] (images stored from the start),
// flash.image_base (adapter address of the first image, default 0x400000),
// flash.room (bytes of flash for images, default 8 MiB), flash.exprom_rounds (step-9 answers
// before the expansion ROM is ready, default 1; "forever" never gets ready).
#include "download.h"
#include "diag.h"

#include "ini.h"
#include "wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace simdrv {

using namespace sim::wire;

namespace {

// Mailbox layouts, offsets from the start of the block.
constexpr size_t kDlWord = 4;        // LOAD_SM_VAR flags
constexpr size_t kDlPhyMark = 5;     // 0x8C: a request for the PHY, not the flash
constexpr size_t kDlLen = 12;        // dl_len
constexpr size_t kDlFrom = 16;       // erase: PROG_ID; data: offset of the data in the block
constexpr size_t kDlData = 20;
constexpr uint32_t kDlLast = 0x01, kDlFlash = 0x08, kDlErase = 0x10, kDlMember = 0x80;
constexpr uint32_t kDlMaxPiece = 108;

constexpr size_t kDelListReq = 4;
constexpr size_t kDelProgId = 8;

constexpr size_t kExpProgress = 5;
constexpr size_t kExpStep = 6;
constexpr size_t kExpAddr = 8;
constexpr size_t kExpProgId = 16;

// Statuses of the flash manager.
constexpr uint16_t kNoRoom = 241;
constexpr uint16_t kRefused = 16;     // out of sequence or malformed request
constexpr uint16_t kBadImage = 17;    // all bytes came but the image does not hold together

// Adapter memory.
constexpr uint32_t kFlashHead = 0x79C;
constexpr uint32_t kRamHead = 0x794;
constexpr uint32_t kEntryBase = 0x00200000;
constexpr uint32_t kEntryStride = 0x20;
constexpr uint32_t kImageBase = 0x00400000;
constexpr uint32_t kImageStride = 0x00200000;  // also the largest image
constexpr uint32_t kMaxImages = 10;
constexpr uint64_t kDefaultRoom = 8u << 20;

struct Stored {
    uint32_t w0 = 0, w1 = 0, length = 0;
};

std::string hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

std::string flashDir(const MboxCommand& c) { return sim::adapterDir(c.state, c.adapter.name) + "/flash"; }
std::string imagePath(const MboxCommand& c, const Stored& s) {
    char b[40];
    snprintf(b, sizeof b, "/img-%08x-%08x.bin", s.w0, s.w1);
    return flashDir(c) + b;
}

uint32_t rotl1(uint32_t v) { return v << 1 | v >> 31; }
// Rotate-and-XOR over host-order words; 0 means the words hold together.
uint32_t rotXor(const uint8_t* p, size_t words) {
    uint32_t c = 0xAAAAAAAA;
    for (size_t i = 0; i < words; ++i) c = rotl1(c) ^ get32(p + 4 * i);
    return c;
}

// A valid image for a description entry: header, zero body, check word.
std::vector<uint8_t> synthesize(const Stored& s) {
    std::vector<uint8_t> b(s.length, 0);
    put32(&b[0], s.length);
    put32(&b[4], s.w0);
    put32(&b[8], s.w1);
    put32(&b[44], rotl1(rotXor(&b[4], 10)));
    put32(&b[s.length - 4], rotl1(rotXor(b.data(), s.length / 4 - 1)));
    return b;
}

bool writeBytes(const std::string& path, const uint8_t* p, size_t n, bool append) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, p, n) == static_cast<ssize_t>(n);
    ::close(fd);
    return ok;
}

bool readBytes(const std::string& path, std::vector<uint8_t>& out) {
    std::string s;
    if (!sim::readFile(path, s)) return false;
    out.assign(s.begin(), s.end());
    return true;
}

off_t fileSize(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 ? sb.st_size : -1;
}

bool parseStored(const std::string& line, Stored& s) {
    unsigned w0 = 0, w1 = 0, len = 0;
    if (sscanf(line.c_str(), "%x %x %x", &w0, &w1, &len) != 3) return false;
    s = {w0, w1, len};
    return true;
}

void saveList(const MboxCommand& c, const std::vector<Stored>& list) {
    std::string text;
    char b[64];
    for (const auto& s : list) {
        snprintf(b, sizeof b, "%08x %08x %x\n", s.w0, s.w1, s.length);
        text += b;
    }
    sim::writeFileAtomic(flashDir(c) + "/list", text);
}

// The stored images; the first use creates them from the description.
std::vector<Stored> loadList(const MboxCommand& c) {
    std::vector<Stored> list;
    std::string text;
    if (sim::readFile(flashDir(c) + "/list", text)) {
        size_t at = 0;
        while (at < text.size()) {
            size_t nl = text.find('\n', at);
            std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
            Stored s;
            if (parseStored(line, s)) list.push_back(s);
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        return list;
    }
    ::mkdir(flashDir(c).c_str(), 0755);
    std::vector<std::pair<uint64_t, Stored>> described;
    for (const auto& [k, v] : c.adapter.extra) {
        if (k.rfind("flash.image.", 0) != 0) continue;
        auto n = sim::parseNumber(k.substr(12));
        unsigned w0 = 0, w1 = 0, len = 0x100;
        int got = sscanf(v.c_str(), "%x %x %x", &w0, &w1, &len);
        if (!n || got < 2 || len < 52 || len % 4 || len > kImageStride) continue;
        described.push_back({*n, Stored{w0, w1, len}});
    }
    std::sort(described.begin(), described.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [n, s] : described) {
        if (list.size() == kMaxImages) break;
        auto bytes = synthesize(s);
        writeBytes(imagePath(c, s), bytes.data(), bytes.size(), false);
        list.push_back(s);
    }
    saveList(c, list);
    return list;
}

uint64_t extraNum(const MboxCommand& c, const std::string& key, uint64_t def) {
    auto it = c.adapter.extra.find(key);
    if (it == c.adapter.extra.end()) return def;
    auto v = sim::parseNumber(it->second);
    return v ? *v : def;
}

void dropStaging(const MboxCommand& c) {
    ::unlink((flashDir(c) + "/staging.hdr").c_str());
    ::unlink((flashDir(c) + "/staging.bin").c_str());
}

void erase(MboxCommand& c, uint32_t len) {
    Stored s{get32(c.req + kDlFrom), get32(c.req + kDlFrom + 4), len};
    c.note("erase len=" + std::to_string(len) + " prog_id=" + hex(s.w0) + ":" + hex(s.w1));
    auto list = loadList(c);
    dropStaging(c);
    if (len < 52 || len % 4) {
        c.setStatus(kRefused);
        return;
    }
    uint64_t used = 0;
    bool replaces = false;
    for (const auto& e : list) {
        if (e.w0 == s.w0 && e.w1 == s.w1) replaces = true;
        else used += e.length;
    }
    if (len > kImageStride || used + len > extraNum(c, "flash.room", kDefaultRoom) ||
        (!replaces && list.size() >= kMaxImages)) {
        c.setStatus(kNoRoom);
        return;
    }
    char b[64];
    snprintf(b, sizeof b, "%08x %08x %x\n", s.w0, s.w1, s.length);
    writeBytes(flashDir(c) + "/staging.hdr", reinterpret_cast<const uint8_t*>(b), strlen(b), false);
    writeBytes(flashDir(c) + "/staging.bin", nullptr, 0, false);
    c.setStatus(0);
}

// The image is whole: it joins the load list when its header and checksums hold.
void commit(MboxCommand& c, const Stored& s) {
    std::vector<uint8_t> img;
    const std::string staged = flashDir(c) + "/staging.bin";
    if (!readBytes(staged, img) || img.size() != s.length || get32(&img[0]) != s.length ||
        get32(&img[4]) != s.w0 || get32(&img[8]) != s.w1 || rotXor(&img[4], 11) != 0 ||
        rotXor(img.data(), s.length / 4) != 0) {
        c.note("image=bad");
        dropStaging(c);
        c.setStatus(kBadImage);
        return;
    }
    auto list = loadList(c);
    auto same = std::find_if(list.begin(), list.end(), [&](const Stored& e) { return e.w0 == s.w0 && e.w1 == s.w1; });
    if (same != list.end()) *same = s;
    else list.push_back(s);
    ::rename(staged.c_str(), imagePath(c, s).c_str());
    ::unlink((flashDir(c) + "/staging.hdr").c_str());
    saveList(c, list);
    c.st().set("pending.flash.type" + std::to_string(s.w0 >> 24), hex(s.w0) + " " + hex(s.w1));
    c.dirty = true;
    c.note("committed=" + hex(s.w0) + ":" + hex(s.w1));
    c.setStatus(0);
}

void piece(MboxCommand& c, uint32_t word, uint32_t len) {
    std::string hdr;
    Stored s;
    if (!sim::readFile(flashDir(c) + "/staging.hdr", hdr) || !parseStored(hdr, s)) {
        c.note("piece=" + std::to_string(len) + " erased=0");
        c.setStatus(kRefused);
        return;
    }
    const std::string staged = flashDir(c) + "/staging.bin";
    const off_t have = fileSize(staged);
    c.note("piece=" + std::to_string(len) + " at=" + std::to_string(have) + ((word & kDlLast) ? " last=1" : "") +
           ((word & kDlMember) ? " member=1" : ""));
    if (have < 0 || len == 0 || len > kDlMaxPiece || get32(c.req + kDlFrom) != kDlData ||
        static_cast<uint64_t>(have) + len > s.length || !writeBytes(staged, c.req + kDlData, len, true)) {
        dropStaging(c);
        c.setStatus(kRefused);
        return;
    }
    if (word & kDlLast) {
        commit(c, s);
        return;
    }
    c.setStatus(0);
}

std::vector<uint8_t> describedMemory(const sim::Adapter& a, uint32_t addr, size_t n) {
    std::vector<uint8_t> out(n, 0);
    for (const auto& [base, data] : a.memory)
        for (size_t i = 0; i < data.size(); ++i) {
            uint64_t at = static_cast<uint64_t>(base) + i;
            if (at >= addr && at < addr + n) out[at - addr] = data[i];
        }
    return out;
}

// One word of adapter memory with the flash shown in it.
struct FlashMemory {
    const MboxCommand& c;
    std::vector<Stored> list;
    std::map<size_t, std::vector<uint8_t>> images;

    uint32_t word(uint32_t addr) {
        // flash.image_base places the images (its low 20 bits tell the flash layout to the region erase)
        const auto imageBase = static_cast<uint32_t>(extraNum(c, "flash.image_base", kImageBase));
        const uint32_t n = static_cast<uint32_t>(list.size());
        if (addr == kFlashHead) return n ? kEntryBase : kFlashHead;
        if (addr == kRamHead && !c.adapter.memory.count(kRamHead)) return kRamHead;
        if (addr >= kEntryBase && addr < kEntryBase + n * kEntryStride) {
            const uint32_t k = (addr - kEntryBase) / kEntryStride, w = (addr - kEntryBase) % kEntryStride / 4;
            switch (w) {
            case 0: return k + 1 < n ? kEntryBase + (k + 1) * kEntryStride : kFlashHead;
            case 2: return imageBase + k * kImageStride;
            case 4: return list[k].w0;
            case 5: return list[k].w1;
            default: return 0;
            }
        }
        if (addr >= imageBase && addr < imageBase + n * kImageStride) {
            const uint32_t k = (addr - imageBase) / kImageStride, off = (addr - imageBase) % kImageStride;
            if (off >= list[k].length) return 0;
            auto it = images.find(k);
            if (it == images.end()) {
                std::vector<uint8_t> b;
                readBytes(imagePath(c, list[k]), b);
                it = images.emplace(k, std::move(b)).first;
            }
            return off + 4 <= it->second.size() ? get32(&it->second[off]) : 0;
        }
        auto d = describedMemory(c.adapter, addr, 4);
        return get32(d.data());
    }
};

}  // namespace

bool flashMemoryDump(MboxCommand& c) {
    if (c.adapter.memory.count(kFlashHead)) return false;
    FlashMemory mem{c, loadList(c), {}};
    const uint32_t addr = get32(c.req + kDumpBaseAdr) & ~3u;
    const uint32_t words = get32(c.req + kDumpWordCnt);
    c.note("addr=" + hex(addr) + " words=" + std::to_string(words));
    const uint32_t inBlock = std::min<uint32_t>(words, (kMbSize / 2 - kDumpRespData) / 4);
    for (uint32_t i = 0; i < inBlock; ++i) put32(c.rep + kDumpRespData + 4 * i, mem.word(addr + 4 * i));
    if (c.outExtWLen && c.repCap > kMbSize) {
        uint32_t n = std::min<uint32_t>(words, c.outExtWLen);
        n = std::min<uint32_t>(n, static_cast<uint32_t>((c.repCap - kMbSize) / 4));
        for (uint32_t i = 0; i < n; ++i) put32(c.rep + kMbSize + 4 * i, mem.word(addr + 4 * i));
    }
    c.setStatus(0);
    return true;
}

void downLoad(MboxCommand& c) {
    const uint32_t word = get32(c.req + kDlWord);
    if (c.req[kDlPhyMark] == 0x8C) {  // the PHY's loader, not the flash manager
        c.note("phy=1");
        phyLoader(c);
        return;
    }
    const uint32_t len = get32(c.req + kDlLen);
    if (!(word & kDlFlash)) {
        c.note("flash=0");
        c.setStatus(kRefused);
        return;
    }
    if (word & kDlErase) erase(c, len);
    else piece(c, word, len);
}

void delLdEntry(MboxCommand& c) {
    const uint32_t w0 = get32(c.req + kDelProgId), w1 = get32(c.req + kDelProgId + 4);
    const int listReq = c.req[kDelListReq] & 3;
    c.note("list_req=" + std::to_string(listReq) + " prog_id=" + hex(w0) + ":" + hex(w1));
    auto list = loadList(c);
    auto it = std::find_if(list.begin(), list.end(), [&](const Stored& e) { return e.w0 == w0 && e.w1 == w1; });
    if (listReq != 1 || it == list.end()) {
        c.setStatus(kRefused);
        return;
    }
    ::unlink(imagePath(c, *it).c_str());
    list.erase(it);
    saveList(c, list);
    c.setStatus(0);
}

void loadExpRom(MboxCommand& c) {
    const int step = c.req[kExpStep];
    const uint32_t w0 = get32(c.req + kExpProgId), w1 = get32(c.req + kExpProgId + 4);
    auto it = c.adapter.extra.find("flash.exprom_rounds");
    const bool forever = it != c.adapter.extra.end() && it->second == "forever";
    const uint64_t rounds = forever ? 0 : extraNum(c, "flash.exprom_rounds", 1);
    uint64_t round = c.st().getNum("exprom.round");
    uint8_t progress = 0;
    switch (step) {
    case 8:
        round = 0;
        progress = rounds == 0 && !forever ? 11 : 8;
        break;
    case 9:
        ++round;
        progress = !forever && round >= rounds ? 9 : 8;
        break;
    case 10:
        progress = 11;
        break;
    default:
        c.note("step=" + std::to_string(step));
        c.setStatus(kRefused);
        return;
    }
    c.st().setNum("exprom.round", round);
    if (progress == 11) c.st().set("pending.exp_rom", hex(w0) + " " + hex(w1));
    c.dirty = true;
    memset(c.rep + kMbVar, 0, 20);
    c.rep[kExpProgress] = progress;
    put32(c.rep + kExpAddr, 0x1000 + static_cast<uint32_t>(round) * 0x100);
    c.note("step=" + std::to_string(step) + " progress=" + std::to_string(progress) + " prog_id=" + hex(w0) + ":" + hex(w1));
    c.setStatus(0);
}

// The configuration regions lie in 4 KB sectors above a base that the first stored image's start
// address selects; the erase carries the adapter's guard in bits 17-31 of its first word.
void loadSm(MboxCommand& c) {
    constexpr uint32_t kMethod = 1u << 1, kUpdateFlash = 1u << 3, kEraseOrProg = 1u << 4;
    constexpr uint32_t kGuard = 0x52E1;  // bits 17-31
    constexpr size_t kSmToAdr = 8, kSmLen = 12;
    const uint32_t word = get32(c.req + kDlWord);
    const uint32_t to = get32(c.req + kSmToAdr);
    c.note("word=" + hex(word) + " to=" + hex(to) + " len=" + std::to_string(get32(c.req + kSmLen)));
    if ((word >> 17) != kGuard || !(word & kMethod) || !(word & kUpdateFlash) || (word & kEraseOrProg)) {
        c.setStatus(kRefused);
        return;
    }
    auto memWord = [&](uint32_t addr) {
        if (c.adapter.memory.count(kFlashHead)) return get32(describedMemory(c.adapter, addr, 4).data());
        FlashMemory mem{c, loadList(c), {}};
        return mem.word(addr);
    };
    uint32_t base = 0;
    switch (memWord(memWord(kFlashHead) + 8) & 0xFFFFF) {
    case 0x20000: base = 0x70000; break;
    case 0x40004: base = 0x1E0000; break;
    default: break;
    }
    if (base == 0 || to < base || (to - base) % 4096 != 0 || (to - base) / 4096 > 32) {
        c.setStatus(kRefused);
        return;
    }
    const int region = static_cast<int>((to - base) / 4096);
    sim::eraseRegion(c.state, sim::regionOwner(c.server, c.adapter, c.host, region), region);
    c.note("erased=" + std::to_string(region));
    c.setStatus(0);
}

}  // namespace simdrv
