// Fuzzes the reader of the settings file "rm.conf".
#include "FuzzInput.h"
#include "IniSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Options = OptionsRecord{};
    IniFp = fuzz::AsStream(data, size);
    ProcessIniFile();  // closes the file
    FUZZ_CHECK(IniFp == nullptr);
    return 0;
}
