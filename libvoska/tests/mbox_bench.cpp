// Benchmark (not a test): the cost of a mailbox round trip through the library against a bare bsg
// client sending the same requests, in user instructions counted by callgrind (wall time means
// little on a shared machine). Inside the server of libvoska/tests/mbox_bench.srv:
//   simhost run --server libvoska/tests/mbox_bench.srv -- voska_mbox_bench [ROUNDS [RUNS]]
// runs itself under "valgrind --tool=callgrind" RUNS times (default 5) for each path, ROUNDS rounds
// of the requests each (default 200), and prints the instructions per command of both paths and
// their ratio, the median of the runs. "voska_mbox_bench library|bare ROUNDS" replays one path
// once (what the measuring runs do).
#include "ProcessRunner.h"
#include "libvoska_api.h"
#include "vsk_bsg.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 256;
constexpr uint32_t kDumpBytes = 128;  // the region data each dump brings back

// One mailbox request of the replay: its block, its extension data, and how it is sent.
struct request {
    uint32_t board;
    uint32_t host_no;
    int sli;
    uint8_t block[kBlock];
    uint8_t mb_offset;
    uint32_t in_words, out_words;  // extension words (SLI-2/3 dump); SLI-4 data follows the block
};

void put32(uint8_t* p, size_t off, uint32_t v) { std::memcpy(p + off, &v, sizeof v); }

// READ_REV and a region dump on the first SLI-4 and the first SLI-3 board of the server.
std::vector<request> requests(uint32_t count) {
    std::vector<request> out;
    bool sli4 = false, sli3 = false;
    for (uint32_t b = 0; b < count; ++b) {
        VSKDRVINFO info{};
        info.drvInfoVer = 4;
        if (VSK_GetDrvInfo(b, &info) != 0)
            continue;
        const int sli = static_cast<int>(info.sliMode);
        if ((sli == 4 && sli4) || (sli != 4 && sli3))
            continue;
        char path[64];
        unsigned host_no = 0;
        for (unsigned h = 0; h < 64; ++h) {
            std::snprintf(path, sizeof path, "/sys/class/fc_host/host%u/port_id", h);
            std::ifstream in(path);
            unsigned long id = 0;
            if (in >> std::hex >> id && id == info.d_id) {
                host_no = h;
                break;
            }
        }
        request rev{b, host_no, sli, {}, 0, 0, 0};
        rev.block[1] = MBX_READ_REV;
        out.push_back(rev);
        request dump{b, host_no, sli, {}, 0, 0, 0};
        dump.block[1] = MBX_DUMP_MEMORY;
        if (sli == 4) {
            put32(dump.block, 4, 2);           // type 2
            put32(dump.block, 8, 4);           // region 4
            put32(dump.block, 12, kDumpBytes); // bytes wanted
        } else {
            put32(dump.block, 4, 2 | 1u << 4 | 1u << 5);  // type 2, version, offset
            put32(dump.block, 8, 4);
            put32(dump.block, 16, kDumpBytes / 4);
            dump.mb_offset = 5;
            dump.out_words = kDumpBytes / 4;
        }
        out.push_back(dump);
        (sli == 4 ? sli4 : sli3) = true;
    }
    return out;
}

// The library's path: the entry point the utility uses for the board's SLI level.
extern "C" __attribute__((noinline)) int bench_replay_library(const std::vector<request>& reqs, int rounds) {
    std::vector<uint8_t> image(kBlock + kDumpBytes);
    uint8_t ext[kDumpBytes];
    int failed = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const request& q : reqs) {
            std::fill(image.begin(), image.end(), 0);
            std::memcpy(image.data(), q.block, kBlock);
            auto* mb = reinterpret_cast<MAILBOX_t*>(image.data());
            uint32_t rc;
            if (q.sli == 4)
                rc = VSK_IssueMboxWithRetryV2(q.board, mb, static_cast<uint32_t>(image.size() / 4), 1, 100);
            else if (q.out_words != 0)
                rc = VSK_IssueMboxWithRetryEx(q.board, mb, ext, q.mb_offset, q.in_words, q.out_words, 1, 100);
            else
                rc = VSK_IssueMboxWithRetry(q.board, mb, kBlock / 4, kBlock, 1, 100);
            failed += rc != 0;
        }
    }
    return failed;
}

// A bare client: what any program must do for one request (the host's mailbox lock, the node, one
// SG_IO with the block and its data), with its buffers made once.
extern "C" __attribute__((noinline)) int bench_replay_bare(const std::vector<request>& reqs, int rounds) {
    std::vector<uint8_t> out(VSK_BSG_MBOX_BUF_LEN), in(VSK_BSG_MBOX_BUF_LEN);
    int failed = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const request& q : reqs) {
            char lock_path[64], node[32];
            std::snprintf(lock_path, sizeof lock_path, "/sys/class/scsi_host/host%u/mbox", q.host_no);
            std::snprintf(node, sizeof node, "/dev/bsg/fc_host%u", q.host_no);
            const int lock = ::open(lock_path, O_RDWR | O_CLOEXEC);
            ::flock(lock, LOCK_EX);
            std::memset(out.data(), 0, kBlock + kDumpBytes);
            std::memcpy(out.data(), q.block, kBlock);
            vsk_bsg_frame f;
            vsk_bsg_fill_header(f.hdr, f.req, f.reply, FC_BSG_HST_VENDOR, TFCD_BSG_MBOX, 60000);
            vsk_bsg_build_mbox(f, out, in, q.mb_offset, q.in_words, q.out_words, 0, 0, 60000);
            const int fd = ::open(node, O_RDWR | O_CLOEXEC);
            failed += fd < 0 || ::ioctl(fd, SG_IO, &f.hdr) < 0 || f.reply.result != 0 || in[2] != 0;
            ::close(fd);
            ::flock(lock, LOCK_UN);
            ::close(lock);
        }
    }
    return failed;
}

int replay(const char* path, int rounds) {
    std::vector<VSK_BRDINFO> boards(8);
    const uint32_t count = VSK_InitDiagEnv(boards.data(), 8);
    const std::vector<request> reqs = requests(count);
    if (reqs.empty()) {
        std::fprintf(stderr, "no boards to replay on\n");
        return 2;
    }
    // One round first, outside the count: what the first call sets up is not the steady state.
    const bool library = std::strcmp(path, "library") == 0;
    int failed = library ? bench_replay_library(reqs, 1) : bench_replay_bare(reqs, 1);
    failed += library ? bench_replay_library(reqs, rounds) : bench_replay_bare(reqs, rounds);
    std::printf("%zu\n", reqs.size() * static_cast<size_t>(rounds));
    if (failed != 0) {
        std::fprintf(stderr, "%d requests failed\n", failed);
        return 1;
    }
    return 0;
}

// Instructions callgrind counted in the replay function of one run of path; 0 when it could not run.
double measure(const char* self, const char* path, int rounds, const std::string& out_file) {
    RunRequest r;
    r.argv = {"valgrind", "--tool=callgrind", "--collect-atstart=no",
              std::string("--toggle-collect=bench_replay_") + path, "--callgrind-out-file=" + out_file, self, path,
              std::to_string(rounds)};
    r.timeoutMs = 600000;
    const RunResult res = RunProgram(r);
    const double commands = std::atof(res.out.c_str());
    std::ifstream in(out_file);
    std::string line;
    double total = 0;
    while (std::getline(in, line))
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
            total = std::atof(line.c_str() + line.find(':') + 1);
    ::unlink(out_file.c_str());
    if (res.status != 0 || commands <= 0 || total <= 0) {
        std::fprintf(stderr, "%s run failed (status %d): %s\n", path, res.status, res.err.c_str());
        return 0;
    }
    return total / commands;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::strcmp(argv[1], "library") == 0 || std::strcmp(argv[1], "bare") == 0))
        return replay(argv[1], std::max(1, std::atoi(argv[2])));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const char* state = std::getenv("SIMHOST_STATE");
    if (state == nullptr) {
        std::fprintf(stderr, "run inside the simulated server (simhost run --server ... -- %s)\n", argv[0]);
        return 2;
    }
    const std::string out_file = std::string(state) + "/callgrind.bench";
    // valgrind runs this program by its own path ("/proc/self/exe" would name valgrind there).
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 2;
    self[n] = '\0';
    std::vector<double> library, bare, ratio;
    for (int i = 0; i < runs; ++i) {
        const double l = measure(self, "library", rounds, out_file);
        const double b = measure(self, "bare", rounds, out_file);
        if (l <= 0 || b <= 0)
            return 1;
        library.push_back(l);
        bare.push_back(b);
        ratio.push_back(l / b);
        std::printf("run %d: library %.0f, bare client %.0f instructions per command, ratio %.3f\n", i + 1, l, b,
                    l / b);
    }
    std::printf("median of %d runs: library %.0f, bare client %.0f instructions per command, ratio %.3fx\n", runs,
                median(library), median(bare), median(ratio));
    return 0;
}
