// Benchmark: a 1 MiB relative image through the relative download into the simulated flash manager.
// Reports the mailbox commands the adapter received and the time per MiB.
//   simhost run --server tolvane/engine/tests/reldl.srv -- reldl_bench [MIB]
#include "AdapterList.h"
#include "ImageGen.h"
#include "RelativeDownload.h"
#include "Wakeup.h"

#include <libvoska_api.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Rereads the journal from its start on each call, so the difference of two calls is what was
// logged between them. A line holding the text twice counts once, and a journal that cannot be
// opened counts as 0.
size_t JournalLines(const std::string& state, const std::string& what)
{
    std::ifstream in(state + "/journal");
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(what) != std::string::npos ? 1 : 0;
    return n;
}

// unique_ptr calls its deleter for a non-null pointer alone, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int main(int argc, char** argv)
{
    const char* stateEnv = std::getenv("SIMHOST_STATE");
    if (stateEnv == nullptr) {
        std::fprintf(stderr, "reldl_bench: run inside simhost with tolvane/engine/tests/reldl.srv\n");
        return 2;
    }
    const std::string state = stateEnv;
    const double mib = argc > 1 ? std::strtod(argv[1], nullptr) : 1.0;
    // The negated form also refuses NaN, which strtod accepts as text and which fails both
    // comparisons. An argument that is not a number becomes 0 and is refused too.
    if (!(mib > 0 && mib <= 1.9)) {
        std::fprintf(stderr, "reldl_bench: size in MiB must be above 0 and at most 1.9\n");
        return 2;
    }
    std::vector<vsk_brdinfo> boards(8);
    const uint32_t n = VSK_InitDiagEnv(boards.data(), static_cast<uint32_t>(boards.size()));
    gAdapters.assign(n, AdapterListEntry{});
    uint32_t board = UINT32_MAX;
    // Entry i must describe boards[i], since the same index later names the board to the download.
    // If several boards sit on bus 6, the last one is taken.
    for (uint32_t i = 0; i < n; ++i) {
        gAdapters[i].pciDeviceId = static_cast<uint16_t>(boards[i].a_pci >> 16);
        gAdapters[i].jedecId = 0x0577;
        if (boards[i].a_busid == 6)
            board = i;
    }
    gAdapterCount = gTotalHBAs = n;
    if (board == UINT32_MAX) {
        std::fprintf(stderr, "reldl_bench: the server has no adapter on bus 6\n");
        return 1;
    }

    simimages::PrgSpec spec;
    spec.type = 2;
    spec.id = 0xE3;
    spec.ver = 0x20;
    // Rounds down to whole 4-byte words: an argument of 0.1 gives 104857.6, cut to 104857 and then
    // to 104856.
    const uint32_t length = static_cast<uint32_t>(mib * 1024 * 1024) & ~3u;
    spec.dataSize = length - 52;
    const simimages::Bytes image = simimages::MakePrg(spec);
    const std::string path = state + "/bench.prg";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before fopen reads it below.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                 static_cast<std::streamsize>(image.size()));

    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    WAKEUP_PARMS wakeup{};
    if (!f || ReadWakeupParms(board, &wakeup) != 0) {
        std::fprintf(stderr, "reldl_bench: cannot prepare the download\n");
        return 1;
    }
    // Both counts start after the wakeup parameters are read, which keeps that read's own commands
    // out of the result.
    const size_t before = JournalLines(state, "req=mbox");
    const size_t piecesBefore = JournalLines(state, "cmd=DOWN_LOAD");
    uint8_t signedFlag = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = RelativeDownloadWithRetry(board, f.get(), &wakeup, &signedFlag, nullptr, nullptr);
    // The clock stops before the journal is read again, so the counting does not add to the time.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) {
        std::fprintf(stderr, "reldl_bench: download failed with %08X\n", static_cast<unsigned>(rc));
        return 1;
    }
    const size_t commands = JournalLines(state, "req=mbox") - before;
    const size_t downLoads = JournalLines(state, "cmd=DOWN_LOAD") - piecesBefore;
    // Rounds up, so one byte beyond a full piece counts as a second piece.
    const size_t pieces = (image.size() + kDownloadPiece - 1) / kDownloadPiece;
    std::printf("image bytes          %zu\n", image.size());
    // "others" is what exceeds one command per piece, so a DOWN_LOAD sent again is counted there
    // as well.
    std::printf("mailbox commands     %zu (DOWN_LOAD %zu; pieces %zu; others %zu)\n", commands, downLoads, pieces,
                commands - pieces);
    std::printf("time                 %.3f s\n", seconds);
    // Scaled by the bytes really sent: half a MiB in 2 s is shown as 4 s.
    std::printf("time per MiB         %.3f s\n", seconds * 1024 * 1024 / static_cast<double>(image.size()));
    std::printf("commands per second  %.0f\n", static_cast<double>(commands) / seconds);
    return 0;
}
