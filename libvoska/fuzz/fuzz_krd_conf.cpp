// Fuzzes the lines of the LUN priority store "krd.conf" as its reader takes them (at most 257 bytes).
#include <cstring>

#include "FuzzInput.h"
#include "vsk_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (std::string line : fuzz::Lines(fuzz::AsText(data, size))) {
        line.resize(std::min<size_t>(line.size(), 256));
        line = line.c_str();  // the reader's lines end at a zero byte
        krdLunRec rec{};
        bool isRecord = false;
        const bool ok = vsk_get_krd_rec(line.c_str(), &rec, &isRecord);
        FUZZ_CHECK(ok || isRecord);
    }
    return 0;
}
