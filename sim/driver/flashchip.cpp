// The parallel flash chip behind the register window of the simulated adapters that describe one:
// ownership, CFI answers, the Intel (J3, C3) and AMD command sets, sector erase and word programming.
//
// Description keys: flashchip.type (amd, intel_c3 or intel_j3), flashchip.manufacturer (the CFI
// manufacturer code; default 0 for amd, 0x89 for the Intel sets), flashchip.size_code (CFI device
// size at 0x4E; default 0x15), flashchip.command_set (the CFI command set at 0x26; default 2 for amd,
// 1 for intel_j3, 3 for intel_c3), flashchip.device (device id; default 0x22DA). The chip's contents are
// <adapter dir>/flashchip.bin, big-endian 16-bit words as the host programs them; bytes never
// written read as 0x00 (the firmware the chip held before). Programming only clears bits, as flash
// does; an erase sets a whole sector (128 KB on a J3, else 64 KB) to 0xFF. Fault rules of kind
// `flashchip` fail a word's programming or corrupt a word read from the array.
#include "hostattrs.h"

#include "adapter_state.h"
#include "context.h"
#include "faults.h"
#include "ini.h"
#include "wire.h"

#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace simdrv {

using namespace sim::wire;

namespace {

constexpr off_t kReadData = 0x50, kReadAddr = 0x54, kWriteAddr = 0x5C, kWriteData = 0x60, kOwnership = 0x64;

enum class Mode { Array, Cfi, Status, Id };
enum class Pending { None, Program, Erase, Lock };

// What the chip is doing, kept for the process (a new process finds it reading its array).
struct Chip {
    Mode mode = Mode::Array;
    Pending pending = Pending::None;
    int amdStage = 0;  // 1 after 0xAA, 2 after 0x55, 3 after 0x80, 4 and 5 the second unlock
    uint8_t errors = 0;  // Intel status error bits, until a clear status
};

std::map<std::string, Chip>& chips() {
    static std::map<std::string, Chip> all;
    return all;
}

uint64_t extra(const sim::Adapter& a, const char* key, uint64_t def) {
    auto it = a.extra.find(key);
    if (it == a.extra.end()) return def;
    auto v = sim::parseNumber(it->second);
    return v ? *v : def;
}

uint32_t reg(int fd, off_t at) {
    uint8_t b[4] = {};
    if (::pread(fd, b, sizeof b, at) != static_cast<ssize_t>(sizeof b)) return 0;
    return get32(b);
}

void setReg(int fd, off_t at, uint32_t v) {
    uint8_t b[4];
    put32(b, v);
    if (::pwrite(fd, b, sizeof b, at) != static_cast<ssize_t>(sizeof b)) return;
}

class Contents {
public:
    Contents(const std::string& state, const std::string& adapter)
        : fd_(real::open((sim::adapterDir(state, adapter) + "/flashchip.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                         0644)) {}
    ~Contents() {
        if (fd_ >= 0) real::close(fd_);
    }
    Contents(const Contents&) = delete;
    Contents& operator=(const Contents&) = delete;

    uint16_t word(uint32_t at) const {
        uint8_t b[2] = {};
        if (fd_ < 0 || ::pread(fd_, b, 2, at & ~1u) < 0) return 0;
        return static_cast<uint16_t>(b[0] << 8 | b[1]);
    }
    void program(uint32_t at, uint16_t value) {
        const uint16_t now = word(at) & value;
        const uint8_t b[2] = {static_cast<uint8_t>(now >> 8), static_cast<uint8_t>(now)};
        if (fd_ >= 0 && ::pwrite(fd_, b, 2, at & ~1u) != 2) return;
    }
    void erase(uint32_t at, uint32_t size) {
        const std::vector<uint8_t> ones(size, 0xFF);
        if (fd_ >= 0 && ::pwrite(fd_, ones.data(), size, at & ~(size - 1)) != static_cast<ssize_t>(size)) return;
    }

private:
    int fd_;
};

// A byte written through register 0x60 at the address in register 0x5C.
void busWrite(const sim::Adapter& a, const std::string& state, int host, Chip& chip, uint32_t address,
              uint32_t value) {
    const std::string type = a.extra.count("flashchip.type") ? a.extra.at("flashchip.type") : "";
    const bool amd = type == "amd";
    Contents contents(state, a.name);
    if (chip.pending == Pending::Program) {
        // A failed program leaves the word as it was; an Intel chip says so in its status.
        if (matchFault(state, "flashchip", "program", static_cast<int>(address), host).any)
            chip.errors |= 0x10;
        else
            contents.program(address, static_cast<uint16_t>(value));
        chip.pending = Pending::None;
        chip.mode = amd ? Mode::Array : Mode::Status;
        return;
    }
    const uint8_t cmd = static_cast<uint8_t>(value);
    if (cmd == 0x98) {
        chip.mode = Mode::Cfi;
        return;
    }
    if (amd) {
        if (cmd == 0xF0) {
            chip = Chip{};
        } else if (cmd == 0xAA && (chip.amdStage == 0 || chip.amdStage == 3)) {
            ++chip.amdStage;
        } else if (cmd == 0x55 && (chip.amdStage == 1 || chip.amdStage == 4)) {
            ++chip.amdStage;
        } else if (chip.amdStage == 2 && cmd == 0x80) {
            chip.amdStage = 3;
        } else if (chip.amdStage == 2 && cmd == 0xA0) {
            chip.pending = Pending::Program;
            chip.amdStage = 0;
        } else if (chip.amdStage == 2 && cmd == 0x90) {
            chip.mode = Mode::Id;
            chip.amdStage = 0;
        } else if (chip.amdStage == 5 && cmd == 0x30) {
            contents.erase(address, 0x10000);
            chip = Chip{};
        } else {
            chip.amdStage = 0;
        }
        return;
    }
    switch (cmd) {
    case 0xFF: chip = Chip{.errors = chip.errors}; break;
    case 0x50: chip.pending = Pending::None; chip.errors = 0; break;
    case 0x70: chip.mode = Mode::Status; break;
    case 0x90: chip.mode = Mode::Id; chip.pending = Pending::None; break;
    case 0x40: chip.pending = Pending::Program; break;
    case 0x20: chip.pending = Pending::Erase; break;
    case 0x60: chip.pending = Pending::Lock; break;
    case 0xD0:
        if (chip.pending == Pending::Erase) contents.erase(address, type == "intel_j3" ? 0x20000 : 0x10000);
        chip.pending = Pending::None;
        chip.mode = Mode::Status;
        break;
    default: chip.pending = Pending::None; break;  // 0x01 lock
    }
}

uint16_t busRead(const sim::Adapter& a, const std::string& state, int host, const Chip& chip, uint32_t address) {
    const std::string type = a.extra.at("flashchip.type");
    const uint16_t manufacturer = static_cast<uint16_t>(extra(a, "flashchip.manufacturer", type == "amd" ? 0 : 0x89));
    switch (chip.mode) {
    case Mode::Cfi:
        if (address == 0) return manufacturer;
        if (address == 0x26)
            return static_cast<uint16_t>(
                extra(a, "flashchip.command_set", type == "amd" ? 2 : type == "intel_j3" ? 1 : 3));
        if (address == 0x4E) return static_cast<uint16_t>(extra(a, "flashchip.size_code", 0x15));
        return 0;
    case Mode::Status:
        return static_cast<uint16_t>(0x80 | chip.errors);
    case Mode::Id:
        return (address & 0xFF) == 0 ? manufacturer : static_cast<uint16_t>(extra(a, "flashchip.device", 0x22DA));
    case Mode::Array:
        break;
    }
    // A corrupted read inverts the low bit only, so an AMD chip's data polling (bit 7) still ends.
    const uint16_t word = Contents(state, a.name).word(address);
    return matchFault(state, "flashchip", "read", static_cast<int>(address), host).any ? word ^ 1 : word;
}

}  // namespace

void flashChipWrite(const sim::Adapter& a, const std::string& state, int host, int fd, off_t offset, uint32_t value) {
    if (!a.extra.count("flashchip.type")) return;
    Chip& chip = chips()[a.name];
    if (offset == kOwnership) {
        setReg(fd, kOwnership, value == 1 ? 2 : 0);
    } else if (offset == kWriteData) {
        busWrite(a, state, host, chip, reg(fd, kWriteAddr), value);
    } else if (offset == kReadAddr) {
        setReg(fd, kReadData, static_cast<uint32_t>(busRead(a, state, host, chip, value)) << 16 | 0x10);
    }
}

}  // namespace simdrv
