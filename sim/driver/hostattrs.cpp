// Driver parameters, control registers and link statistics of the simulated adapters.
#include "hostattrs.h"

#include "adapter_state.h"
#include "context.h"
#include "driver.h"
#include "driver_params.h"
#include "faults.h"
#include "stat_data.h"
#include "wire.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace simdrv {

namespace {

std::string scsiHostPath(int host, const std::string& attr) {
    return "/sys/class/scsi_host/host" + std::to_string(host) + "/" + attr;
}

// One read of at most 255 bytes, enough for a short attribute. A missing, unreadable or empty file
// gives "", so callers cannot tell these apart.
std::string readFile(const std::string& path) {
    int fd = real::open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return "";
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    real::close(fd);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// 0 or the errno of the failed write.
int writeFile(const std::string& path, const std::string& text) {
    // Without O_CREAT a missing attribute is an error for the caller and no new file appears.
    int fd = real::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    int err = 0;
    // A short write need not set errno, so EIO stands in when it is 0.
    if (real::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) err = errno ? errno : EIO;
    real::close(fd);
    return err;
}

std::string trim(const std::string& v) {
    size_t b = v.find_first_not_of(" \t\r\n");
    size_t e = v.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : v.substr(b, e - b + 1);
}

// "0x1f" or "31"; false for anything else.
bool parseValue(const std::string& t, uint64_t& v) {
    if (t.empty()) return false;
    const bool hex = t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0;
    const std::string digits = hex ? t.substr(2) : t;
    // Ten digits at most, leading zeros included, keep the value far below 64 bits, so strtoull
    // cannot overflow.
    if (digits.empty() || digits.size() > 10) return false;
    for (char ch : digits)
        if (!(hex ? isxdigit(static_cast<unsigned char>(ch)) : isdigit(static_cast<unsigned char>(ch)))) return false;
    // The explicit base makes "010" ten, where base 0 would read it as octal eight.
    v = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    return true;
}

}  // namespace

bool isParamAttribute(const std::string& attr) { return sim::driverParam(attr) != nullptr; }

int paramWrite(int host, const std::string& attr, const std::string& value) {
    const sim::DriverParam* p = sim::driverParam(attr);
    if (!p) return EINVAL;
    if (!p->runtime) return EPERM;
    std::string t = trim(value);
    // The prefix is only checked against linkReset and cut off: "nolip 2" stores the same text as
    // "2". A bare "nolip" lost its space to trim, so it falls through and fails as a number.
    if (t.rfind("nolip ", 0) == 0) {
        if (!p->linkReset) return EINVAL;
        t = trim(t.substr(6));
    }
    uint64_t v = 0;
    if (!parseValue(t, v) || v < p->low || v > p->high) return EINVAL;
    const std::string path = scsiHostPath(host, attr);
    // The new text keeps the notation the attribute already has: 31 becomes "0x1f" over a "0x..."
    // value and "31" over anything else.
    const bool hexForm = trim(readFile(path)).rfind("0x", 0) == 0;
    char text[32];
    snprintf(text, sizeof text, hexForm ? "0x%llx\n" : "%llu\n", static_cast<unsigned long long>(v));
    return writeFile(path, text);
}

int ctlregWrite(int host, const std::string& record, off_t offset) {
    using namespace sim::wire;
    const Context& c = ctx();
    const sim::Adapter* a = c.server.adapterOfHost(host);
    std::string line = who() + " req=attr host=" + std::to_string(host) + " attr=ctlreg offset=" +
                       std::to_string(static_cast<long long>(offset));
    int err = 0;
    uint32_t sig = 0, val = 0;
    // Decoded before any check, so the journal shows the value even when the write is then
    // refused.
    if (record.size() == 8) {
        sig = get32(reinterpret_cast<const uint8_t*>(record.data()));
        val = get32(reinterpret_cast<const uint8_t*>(record.data()) + 4);
        char b[48];
        snprintf(b, sizeof b, " value=0x%08x", val);
        line += b;
    }
    Fault f = matchFault(c.state, "attr", "ctlreg", 0, host);
    if (f.any) line += " fault=\"" + f.text + "\"";
    if (f.crash) {
        // The journal line must be written before the kill, since nothing after SIGKILL runs; it
        // therefore carries no errno.
        sim::appendJournal(c.state, line);
        ::kill(::getpid(), SIGKILL);
    }
    // An injected error wins over the checks below. Those accept offsets 0 to 252 in steps of 4,
    // as the four bytes must end within the 256-byte window.
    if (f.err) err = f.err;
    else if (!a || a->sli >= 4) err = EPERM;  // SLI-4 ports have no register window
    else if (record.size() != 8 || sig != kCtlRegSignature) err = EINVAL;
    else if (offset < 0 || offset % 4 != 0 || offset + 4 > 256) err = EINVAL;
    if (!err) {
        // Held to the end of this block, because flashChipWrite requires the lock and reads and
        // writes further registers through the same fd.
        sim::BoardLock lock(c.state, a->name);
        int fd = real::open(scsiHostPath(host, "ctlreg").c_str(), O_RDWR | O_CLOEXEC, 0);
        uint8_t word[4];
        put32(word, val);
        // The chip is driven only after the value has landed in the register file; a failed write
        // leaves it untouched.
        if (fd < 0 || ::pwrite(fd, word, sizeof word, offset) != static_cast<ssize_t>(sizeof word)) err = EIO;
        else flashChipWrite(*a, c.state, host, fd, offset, val);
        if (fd >= 0) real::close(fd);
    }
    line += " errno=" + std::to_string(err);
    sim::appendJournal(c.state, line);
    return err;
}

void statisticsRead(const char* path) {
    // Counters that move with traffic, and how far each read finds them moved on.
    static const struct {
        const char* name;
        uint64_t step;
    } kTraffic[] = {{"seconds_since_last_reset", 1}, {"tx_frames", 100}, {"tx_words", 2400},
                    {"rx_frames", 120}, {"rx_words", 2900}};
    // This array hides the namespace of the same name in plain use, but real::open below still
    // works because lookup before :: ignores variables.
    char real[PATH_MAX];
    if (!realpath(path, real)) return;
    // Searched for in the resolved path, which may have device directories in front:
    // ".../fc_host/host3/statistics/tx_frames" gives host 3 and name "tx_frames".
    const char* at = strstr(real, "/fc_host/host");
    int host;
    char name[64];
    if (!at || sscanf(at, "/fc_host/host%d/statistics/%63s", &host, name) != 2) return;
    // Stays 0 for a name outside the table, and such a counter is left unchanged.
    uint64_t step = 0;
    for (const auto& t : kTraffic)
        if (strcmp(t.name, name) == 0) step = t.step;
    if (!step) return;
    int fd = real::open(real, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return;
    // Readers in other processes see each step once.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    char buf[64] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    const uint64_t v = n > 0 ? std::strtoull(buf, nullptr, 0) : 0;
    if (v != ~0ull) {  // a counter the driver does not keep stays as it is
        char text[32];
        const int len = snprintf(text, sizeof text, "0x%llx\n", static_cast<unsigned long long>(v + step));
        // Emptied first, so a shorter new text leaves no old digits behind it. The lock spans read
        // and rewrite, and closing fd releases it.
        if (::ftruncate(fd, 0) == 0) {
            const ssize_t w = ::pwrite(fd, text, static_cast<size_t>(len), 0);
            (void)w;
        }
    }
    real::close(fd);
}

void readLnkStat(MboxCommand& c) {
    using namespace sim::wire;
    // READ_LNK_VAR: rsvd1, then the counters in this order from block offset 8.
    static const char* const counters[] = {"link_failure_count", "loss_of_sync_count", "loss_of_signal_count",
                                           "prim_seq_protocol_err_count", "invalid_tx_word_count",
                                           "invalid_crc_count"};
    memset(c.rep + kMbVar, 0, 40);
    const std::string dir = "/sys/class/fc_host/host" + std::to_string(c.host) + "/statistics/";
    for (size_t i = 0; i < sizeof counters / sizeof counters[0]; ++i) {
        const std::string t = trim(readFile(dir + counters[i]));
        const uint64_t v = std::strtoull(t.c_str(), nullptr, 0);
        // The first word stays zero, so counter i lands at 4 + 4 * i. A missing file counts as 0,
        // and wider values keep their low 32 bits.
        put32(c.rep + kMbVar + 4 + 4 * i, static_cast<uint32_t>(v));
    }
    // Offset 24 is 4 + 4 * 5, the sixth counter, invalid_crc_count.
    c.note("link_failures=" + std::to_string(get32(c.rep + kMbVar + 4)) +
           " crc=" + std::to_string(get32(c.rep + kMbVar + 24)));
    c.setStatus(0);
}

namespace {

constexpr char kStatCtrl[] = "stat_data_ctrl";

// Loops to end of file, unlike readFile, so longer attribute texts arrive complete.
std::string readWhole(const std::string& path) {
    std::string out;
    int fd = real::open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    real::close(fd);
    return out;
}

}  // namespace

bool isStatCtrlAttribute(const std::string& attr) {
    return attr == std::string("tfcd_") + kStatCtrl || attr == std::string("zorvfcoe_") + kStatCtrl;
}

int statCtrlWrite(int host, const std::string& attr, const std::string& command) {
    const std::string path = scsiHostPath(host, attr);
    sim::StatCtrl c;
    // Each command, "reset" included, needs a control text that parses.
    if (!sim::parseStatCtrl(readWhole(path), c)) return EIO;
    char type[16] = {};
    unsigned base = 0, step = 0;
    char tail = 0;
    // The final %c catches trailing text: "setbucket linear 10 5" converts three items, "setbucket
    // linear 10 5 x" four, which ends in EINVAL. Trailing blanks are skipped.
    if (sscanf(command.c_str(), "setbucket %15s %u %u %c", type, &base, &step, &tail) == 3) {
        if (std::string(type) != "linear" && std::string(type) != "power2") return EINVAL;
        if (c.enabled) return EBUSY;
        c.type = type;
        c.base = base;
        c.step = step;
    } else if (command == "destroybucket") {
        if (c.enabled) return EBUSY;
        c = sim::StatCtrl{};
    } else if (command == "start") {
        if (c.type == "No Bucket") return EINVAL;
        // Starting twice succeeds, as does stopping when already stopped.
        c.enabled = true;
    } else if (command == "stop") {
        c.enabled = false;
    } else if (command == "reset") {
        // Swaps the 14-character suffix and keeps the prefix: "tfcd_stat_data_ctrl" becomes
        // "tfcd_drvr_stat_data". The name must have passed isStatCtrlAttribute, or the subtraction
        // could wrap.
        const std::string data = scsiHostPath(host, attr.substr(0, attr.size() - std::strlen(kStatCtrl)) + "drvr_stat_data");
        // Returns here because the control attribute does not change; allowed while collection
        // runs.
        return writeFile(data, sim::statDataReset(readWhole(data)));
    } else {
        return EINVAL;
    }
    // Reached only by commands that passed their checks, so a refused one leaves the attribute as
    // it was.
    return writeFile(path, sim::statCtrlText(c));
}

}  // namespace simdrv
