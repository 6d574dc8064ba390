// Fuzzes grellan's image-version readers with one file under every name they tell apart: the version
// display of /iv= for an absolute (".all"), relative (".prg"), object (".grp") and converged (".ufi")
// file, and the image lists the run builds from a directory holding those files (each file read, the
// list sorted newest first, and the look-ups of a run over it).
#include <cstring>
#include <string>

#include "CLUImage.h"
#include "FuzzInput.h"
#include "grellanOffline.h"
#include "grellan_common.h"
#include "grellan_status.h"

namespace {

bool Terminated(const char* text, size_t room) {
    return std::memchr(text, '\0', room) != nullptr;
}

void CheckRecord(const CLUImage& image) {
    FUZZ_CHECK(Terminated(image.filename, sizeof image.filename));
    FUZZ_CHECK(Terminated(image.decodedVersion, sizeof image.decodedVersion));
    FUZZ_CHECK(Terminated(image.sortedVersion, sizeof image.sortedVersion));
    FUZZ_CHECK(Terminated(image.legacyType, sizeof image.legacyType));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initGlobals();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* name : {"image.all", "image.prg", "image.grp", "image.ufi"}) {
        const std::string path = fuzz::AsNamedFile(data, size, name);
        (void)printDecodedImageVersion(path.c_str());
        CLUImage image{};
        if (isValidFileExtension(name, &image.extType, kPurposeEither) == 0 && verifyFwFile(path.c_str(), &image) == 0) {
            CheckRecord(image);
        }
    }
    for (int purpose : {kPurposeFirmware, kPurposeEither}) {
        int status = 0;
        const CLUImageList list = makeFileNameList(fuzz::TempDir().c_str(), &status, purpose);
        FUZZ_CHECK(list.size() <= 4);
        FUZZ_CHECK((status == 0) == !list.empty());
        const CLUImage* previous = nullptr;
        for (const CLUImage& image : list) {
            CheckRecord(image);
            FUZZ_CHECK(purpose == kPurposeEither || image.extType == UFIext);
            if (previous != nullptr && isFourTupleImage(previous) && isFourTupleImage(&image)) {
                FUZZ_CHECK(isGreaterCNAVersion(&image, previous) != 1);  // newest first
            }
            previous = &image;
        }
        if (!list.empty()) {
            const CLUImage& front = list.front();
            (void)getFirstCNAMatch(front.imageType, list);
            (void)getFirstQBRMatch(&front, list);
            (void)getFirstQB4Match(&front, list);
            (void)getFirstMatch(front.sortedVersion, list, 0);
            (void)getFirstMatch(front.sortedVersion, list, 1);
            (void)isUpdateNeededCNA(&front, &list.back(), 1);
            (void)isUpdateNeededFC(&front, &list.back(), 0);
        }
    }
    return 0;
}
