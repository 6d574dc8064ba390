// Fuzzes grellan's firmware-matrix reader: lines, words and the model lookup of each word.
#include "FuzzInput.h"
#include "grellan_matrix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fuzz::AsStream(data, size);
    MatrixLine line;
    size_t lines = 0;
    while (readMatrixLine(f, line)) {
        FUZZ_CHECK(++lines <= size);
        for (const std::string& word : line.words) {
            FUZZ_CHECK(!word.empty() && word.size() <= kMatrixLineMax);
            const std::string kept = matrixWord(word);
            FUZZ_CHECK(kept.size() < 32 || kept == "INVALID_FILE");
            char type[20] = {};
            (void)isSupportedHBA(word.c_str(), type);
        }
    }
    std::fclose(f);
    return 0;
}
