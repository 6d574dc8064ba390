// The converged tests of a converged function of the demo server, after the utility's own discovery:
// the DMA test and the network loopback through the management layer, their pattern, and the
// failures they report.
#include "AdapterClass.h"
#include "AdapterList.h"
#include "FcDiagnostics.h"
#include "FrontEndGlobals.h"
#include "IniSettings.h"
#include "LogMessageCommon.h"
#include "TolvaneAdapterDiscovery.h"
#include "TolvaneStrandcore.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class CnaDiagSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* s = std::getenv("SIMHOST_STATE");
        ASSERT_NE(s, nullptr) << "runs inside simhost";
        state = s;
        gLogFile = nullptr;
        gScreen = 1;
        gQBInit = 0;
        char program[] = "tolvane";
        char* argv[] = {program, nullptr};
        ASSERT_EQ(adapterDiscovery(1, argv), 0u);
        ASSERT_EQ(updateStrandcoreAdapters(), 0u);
        for (uint32_t i = 0; i < gTotalHBAs && nic == UINT32_MAX; ++i)
            if (isQBNICDevId(i))
                nic = i;
        ASSERT_NE(nic, UINT32_MAX);
        ASSERT_EQ(gKOVA, 1);
        gTestRepeatCount = 3;
        gTestByteCount = 1500;
        gLoopbackTestType = 1;
        std::snprintf(gSelectedPattern, sizeof gSelectedPattern, "%s", "abcdefgh");
        WIN_Error = 0;
    }
    void TearDown() override
    {
        Options.logMode = 0;
        binDIR[0] = '\0';
    }

    void KovaFault(const std::string& rule)
    {
        std::filesystem::create_directories(state + "/kova");
        std::ofstream(state + "/kova/faults", std::ios::app) << rule << "\n";
    }
    // The management calls from here on go to the debug log.
    void StartTrace()
    {
        std::snprintf(binDIR, sizeof binDIR, "%s/", state.c_str());
        std::ofstream(state + "/vnydbg.log", std::ios::trunc).close();
        Options.logMode = kLogModeMgmtTrace;
    }
    std::string Trace()
    {
        std::ifstream in(state + "/vnydbg.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    uint32_t Run(uint32_t (*test)(uint32_t), std::string& out)
    {
        testing::internal::CaptureStdout();
        const uint32_t rc = test(nic);
        out = testing::internal::GetCapturedStdout();
        return rc;
    }

    std::string state;
    uint32_t nic = UINT32_MAX;
};

TEST_F(CnaDiagSim, TestsPassAndCarryThePattern)
{
    std::string out;
    StartTrace();
    EXPECT_EQ(Run(RunDmaTest1, out), 0u) << out;
    EXPECT_EQ(WIN_Error, 0u);
    const std::string dma = Trace();
    EXPECT_NE(dma.find("HostToDDRDMATest"), std::string::npos) << dma;
    EXPECT_NE(dma.find("params[0]: abcdefgh\n"), std::string::npos) << dma;

    StartTrace();
    EXPECT_EQ(Run(RunOrsoNWLoopback, out), 0u) << out;
    const std::string loop = Trace();
    EXPECT_NE(loop.find("NetworkLoopBackTest"), std::string::npos) << loop;
    EXPECT_NE(loop.find("params[0]: abcdefg\n"), std::string::npos) << loop;  // seven characters travel
}

TEST_F(CnaDiagSim, FailuresAreReportedAsTheCommandsCode)
{
    std::string out;
    // A damaged transfer fails the test with the library's code.
    KovaFault("Strandcore0/Diagnostics/HostToDDRDMATest count=1 corrupt");
    KovaFault("Strandcore0/Diagnostics/NetworkLoopBackTest count=1 corrupt");
    EXPECT_EQ(Run(RunDmaTest1, out), 114u) << out;
    EXPECT_EQ(WIN_Error, 114u);
    EXPECT_EQ(Run(RunOrsoNWLoopback, out), 114u) << out;

    // A size the test does not take is a value out of range.
    gTestByteCount = 8193;
    EXPECT_EQ(Run(RunOrsoNWLoopback, out), 55u) << out;
    gTestByteCount = 1500;

    // No cycles would never end: refused before the library.
    gTestRepeatCount = 0;
    StartTrace();
    EXPECT_EQ(Run(RunDmaTest1, out), 55u) << out;
    EXPECT_NE(out.find("No Repeat Count\n"), std::string::npos) << out;
    EXPECT_EQ(Trace(), "");
    gTestRepeatCount = 3;

    // Without the management library, or on a Fibre Channel port.
    gKOVA = 0;
    EXPECT_EQ(Run(RunDmaTest1, out), 72u) << out;
    EXPECT_NE(out.find("KOVA not available\n"), std::string::npos) << out;
    gKOVA = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunOrsoNWLoopback(0), 71u);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Command not supported on Adapter Number: 1\n"), std::string::npos) << out;
}

}  // namespace
