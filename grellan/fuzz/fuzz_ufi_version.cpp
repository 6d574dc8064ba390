// Fuzzes grellan's reading of a ".ufi" file's build version.
#include "CLUImage.h"
#include "FuzzInput.h"
#include "GetCNAFirmwareVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CLUImage image{};
    (void)getUFIBuildVersion(fuzz::AsFile(data, size), &image);
    return 0;
}
