// Fuzzes grellan's firmware matrix the way a run reads it: the lines and words, the check of every
// line's model word, and the look-up and matrix flow of an FC adapter (model cut at '-'), a converged
// function and a Torvik FC port, each then judging the files the matching line names in an image
// directory that holds one unreadable image.
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "grellanOffline.h"
#include "grellan_common.h"
#include "grellan_matrix.h"
#include "grellan_supported_dev.h"

namespace {

// The image directories of the run: "fw.ufi" and "bc.prg" are there, and read as no image.
const char* ImageDirectory() {
    static const uint8_t kNoImage[] = {'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'};
    for (const char* name : {"fw.ufi", "bc.prg"}) {
        (void)fuzz::AsNamedFile(kNoImage, sizeof kNoImage, name);
    }
    return fuzz::TempDir().c_str();
}

HbaRecord Record(uint32_t functionType, uint32_t deviceId, const std::string& key) {
    HbaRecord r{};
    r.functionType = functionType;
    r.deviceId = deviceId;
    copyBounded(r.fwMatrixType, sizeof r.fwMatrixType, key.c_str());
    copyBounded(r.model, sizeof r.model, key.c_str());
    return r;
}

bool Terminated(const char* text, size_t room) {
    return std::memchr(text, '\0', room) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initGlobals();
    copyBounded(fwDIR, sizeof fwDIR, ImageDirectory());
    copyBounded(bcDIR, sizeof bcDIR, ImageDirectory());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {

    FILE* f = fuzz::AsStream(data, size);
    MatrixLine line;
    size_t lines = 0;
    std::string firstWord;
    while (readMatrixLine(f, line)) {
        FUZZ_CHECK(++lines <= size);
        FUZZ_CHECK(!line.overLong || line.words.empty());
        for (const std::string& word : line.words) {
            FUZZ_CHECK(!word.empty() && word.size() <= kMatrixLineMax);
            FUZZ_CHECK(word.find_first_of(" \t\r\n") == std::string::npos);
            const std::string kept = matrixWord(word);
            FUZZ_CHECK(kept.size() < 32 || kept == "INVALID_FILE");
            char type[20] = {};
            (void)isSupportedHBA(word.c_str(), type);
        }
        if (firstWord.empty() && !line.words.empty()) {
            firstWord = line.words.front().substr(0, 31);
        }
    }

    // The run: every line's model word checked, then each record looked up and its flow taken.
    matrix = f;
    verboseFlag = 1;
    xmlFlag = static_cast<uint32_t>(size & 1);  // both reports, by the input's length
    verifyFWmatrixEntries();
    HbaRecord records[] = {
        Record(kFunctionFC, 0xF100, firstWord.empty() ? "ZQ1234" : firstWord),
        Record(kFunctionFCoE, 0x0714, "CVe11100-FCoE"),
        Record(kFunctionFC, 0xE200, firstWord),
    };
    for (HbaRecord& rec : records) {
        char fwFile[32];
        char bcFile[32];
        const int found = getFwMatrixMatch(&rec, fwFile, bcFile);
        FUZZ_CHECK(Terminated(fwFile, sizeof fwFile) && Terminated(bcFile, sizeof bcFile));
        if (found == 0) {
            FUZZ_CHECK(std::strcmp(fwFile, "NONE") == 0 && std::strcmp(bcFile, "NONE") == 0);
        }
        if (isCNA(&rec) != 0 || isTorvikFCHBA(&rec) != 0) {
            FUZZ_CHECK(std::strcmp(bcFile, "NONE") == 0);  // these never take a boot file from the matrix
        }
        updateFlag = 1;
        useFwMatrix(&rec);
        updateFlag = 0;
        // Nothing downloads: the files named are missing, invalid or unreadable images.
        FUZZ_CHECK(rec.fwDownloadStatus != 0 && rec.fwDownloadStatus != 2);
    }
    matrix = nullptr;
    std::fclose(f);
    return 0;
}
