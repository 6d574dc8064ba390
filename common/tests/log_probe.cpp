// Program-start sequence of tolvane and grellan, for the tests that need a real program directory.
#include "IniSettings.h"
#include "LogMessageCommon.h"

#include <cstdio>

int main(int /*argc*/, char** argv) {
    getBinDirectory(argv);
    if (fileExist("vnydbg.log", binDIR) == 0 && OpenIniFile() == 1) {
        ProcessIniFile();
    }
    LogMessage(LogFp, "probe start 100%s");
    std::printf("binDIR=%s\nlogMode=%x\n", binDIR, Options.logMode);
    return 0;
}
