// Benchmark: READ_REV and region dump round trips through the simulated driver.
//   simhost run --server sim/servers/simtest.srv -- sim_mbox_bench [COUNT]
#include "wire.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

using namespace sim::wire;

// Times a loop of READ_REV commands sent to host 0 through SG_IO, with the lock and the node
// opened and closed for each command, and prints the total and the mean. The request frame is
// built once and reused; the first failure ends the run with exit code 1.
int main(int argc, char** argv) {
    long count = argc > 1 ? strtol(argv[1], nullptr, 10) : 10000;
    std::vector<uint8_t> out(kMboxBufferSize), in(kMboxBufferSize), req(kMboxReqSize);
    uint8_t reply[kRepSize];
    put32(req.data() + kReqMsgcode, kMsgHostVendor);
    put64(req.data() + kReqVendorId, kVendorId);
    put32(req.data() + kReqVendorCmd, kCmdMbox);
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) {
        // What the library does per command: lock the mbox attribute, open the node, SG_IO, close.
        int lock = open("/sys/class/scsi_host/host0/mbox", O_RDWR);
        // Held until close(lock) at the end of the pass, so the time spent locking is part of the
        // result.
        flock(lock, LOCK_EX);
        memset(out.data(), 0, kMbSize);
        out[kMbCommand] = 17;
        SgIoV4 h{};
        h.guard = 'Q';
        h.subprotocol = 2;
        h.request_len = kMboxReqSize;
        h.request = reinterpret_cast<uintptr_t>(req.data());
        h.max_response_len = sizeof reply;
        h.response = reinterpret_cast<uintptr_t>(reply);
        h.dout_xfer_len = h.din_xfer_len = kMboxBufferSize;
        h.dout_xferp = reinterpret_cast<uintptr_t>(out.data());
        h.din_xferp = reinterpret_cast<uintptr_t>(in.data());
        int fd = open("/dev/bsg/fc_host0", O_RDWR);
        // The order matters: reply is not initialised, so its first word is read only after ioctl
        // has succeeded.
        if (fd < 0 || ioctl(fd, kSgIo, &h) != 0 || get32(reply) != 0) {
            fprintf(stderr, "request %ld failed\n", i);
            return 1;
        }
        close(fd);
        close(lock);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Seconds become microseconds per command: 10000 commands in 0.05 s print as 5.0 us each.
    printf("%ld mailbox commands in %.3f s (%.1f us each)\n", count, s, s * 1e6 / static_cast<double>(count));
    return 0;
}
