// The non-volatile event log the simulated adapters keep: entries from the description, read in
// pieces while the port is stopped.
#include "nvlog.h"

#include "context.h"
#include "wire.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace simdrv {

using namespace sim::wire;

namespace {

constexpr size_t kLogSize = 8;       // status: 32-bit size in bytes
constexpr size_t kReadOffset = 4;    // read: 16-bit, offset in bits 0-11
constexpr size_t kReadLength = 6;
constexpr size_t kReadMarker = 7;
constexpr uint8_t kMarker = 0x47;
constexpr size_t kReadData = 8;
constexpr size_t kMaxPiece = 120;    // what fits in an SLI-2/3 block after the data offset
constexpr uint16_t kStatusBadRequest = 16;
constexpr uint16_t kStatusPortRunning = 3;
constexpr off_t kHostStatus = 8;
constexpr uint32_t kFirmwareReady = 0x800000;

std::vector<uint8_t> logBytes(const sim::Adapter& a) {
    std::vector<uint8_t> out;
    for (const auto& [n, words] : a.nvlog) {
        for (uint32_t w : words) {
            uint8_t b[4];
            put32(b, w);
            out.insert(out.end(), b, b + 4);
        }
    }
    return out;
}

}  // namespace

void readEventLogStatus(MboxCommand& c) {
    const uint64_t size = c.adapter.nvlogSize.value_or(logBytes(c.adapter).size());
    memset(c.rep + kMbVar, 0, 120);
    put32(c.rep + kLogSize, static_cast<uint32_t>(size));
    c.note("size=" + std::to_string(size));
    c.setStatus(0);
}

void readNvLog(MboxCommand& c) {
    const uint32_t offset = get16(c.req + kReadOffset) & 0xFFF;
    const size_t length = c.req[kReadLength];
    c.note("offset=" + std::to_string(offset) + " length=" + std::to_string(length));
    if (c.st().get("port.stopped") != "1") {
        c.note("port=running");
        c.setStatus(kStatusPortRunning);
        return;
    }
    if (c.req[kReadMarker] != kMarker || length == 0 || length > kMaxPiece || (get16(c.req + kReadOffset) & 0xF000)) {
        c.setStatus(kStatusBadRequest);
        return;
    }
    const std::vector<uint8_t> log = logBytes(c.adapter);
    memset(c.rep + kMbVar, 0, 120);
    const size_t n = offset < log.size() ? std::min(length, log.size() - offset) : 0;
    memcpy(c.rep + kReadData, log.data() + offset, n);
    c.setStatus(0);
}

void noteRestart(MboxCommand& c) {
    if (get32(c.req + kMbVar) & 1) c.st().set("port.stopped", "1");
    else c.st().kv.erase("port.stopped");
    // The restarted firmware shows itself ready in the host status register (byte offset 8) of the
    // register window that SLI-2/3 ports have.
    if (c.adapter.sli >= 4) return;
    for (int h : c.server.hosts()) {
        const sim::Adapter* a = c.server.adapterOfHost(h);
        if (!a || a->name != c.adapter.name) continue;
        const std::string path = "/sys/class/scsi_host/host" + std::to_string(h) + "/ctlreg";
        int fd = real::open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) continue;
        uint8_t word[4] = {};
        if (::pread(fd, word, sizeof word, kHostStatus) == static_cast<ssize_t>(sizeof word)) {
            put32(word, get32(word) | kFirmwareReady);
            ssize_t n = ::pwrite(fd, word, sizeof word, kHostStatus);
            (void)n;
        }
        real::close(fd);
    }
}

}  // namespace simdrv
