// The all-adapters factory run over the Torvik FC ports of factory.srv: the two ports of one
// adapter are reset once, and a port on the same bus number in another PCI domain is an adapter of
// its own. The adapter list is built here from the library's boards, given a Torvik FC device id.
#include "FrontEndFixture.h"
#include "IniSettings.h"
#include "LogMessageCommon.h"
#include "Reset.h"
#include "SimServerFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using simserver::Count;
using simserver::ReadFile;

constexpr uint16_t kTorvikFC = 0xE200;

class FactorySim : public FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        state = simserver::StateDir();
        ASSERT_FALSE(state.empty()) << "runs inside simhost";
        const std::vector<vsk_brdinfo> boards = simserver::ListBoards();
        ASSERT_EQ(boards.size(), 3u);
        for (size_t i = 0; i < boards.size(); ++i) {
            gAdapters[i].pciBusNumber = boards[i].a_busid;
            gAdapters[i].pciDeviceId = kTorvikFC;
        }
    }
    size_t Resets() { return Count(ReadFile(state + "/journal"), "factory-defaults"); }

    std::string state;
};

TEST_F(FactorySim, OneResetPerAdapterOfADomainAndBus)
{
    EXPECT_EQ(Run({"factorydefaults", "n=all"}), 80u);
    const std::string out = Output();
    EXPECT_EQ(Count(out, "Executing setFactoryDefaultsSLI4\n"), 2u) << out;
    EXPECT_EQ(Count(out, "factorydefaults has already executed on this adapter\n"), 1u) << out;
    EXPECT_NE(out.find("2 adapter(s) are now offline and will exhibit inconsistent behavior\n"), std::string::npos);
    EXPECT_EQ(Resets(), 2u);
}

TEST_F(FactorySim, ARefusedRequestIsAFailure)
{
    simserver::WriteFile(state + "/faults", "mbox SLI_CONFIG count=* status=5\n");
    EXPECT_EQ(Run({"factorydefaults", "n=1"}), 91u);
    EXPECT_EQ(Output(), "factorydefaults error 91 on HBA 1\n");
    EXPECT_EQ(Run({"factorydefaults", "n=all"}), 91u);
    EXPECT_NE(Output().find("factorydefaults failed on 2 supported adapter(s)\n"), std::string::npos);
    EXPECT_EQ(Resets(), 0u);
}

// With debug logging on, the request's fields, the answer's and the outcome go to the debug log.
TEST_F(FactorySim, TheRequestAndItsAnswerAreTraced)
{
    std::snprintf(binDIR, sizeof binDIR, "%s/", state.c_str());
    const std::string log = state + "/vnydbg.log";
    Options.logMode = kLogModeDebug;
    std::ofstream(log, std::ios::trunc).close();
    EXPECT_EQ(setFactoryDefaultsSLI4(0), kFactoryDefaultsDone);
    std::string t = ReadFile(log);
    for (const char* line :
         {"[setFactoryDefaultsSLI4] - pSubCmd->opCode           = A9\n",
          "[setFactoryDefaultsSLI4] - pSubCmd->subSystem        = 1\n",
          "[setFactoryDefaultsSLI4] - pSubCmd->requestLength    = 4\n",
          "[setFactoryDefaultsSLI4] - pSubCmd->operation        = 1\n",
          "[setFactoryDefaultsSLI4] - pSubRsp->status           = 2C\n",
          "[setFactoryDefaultsSLI4] - pSubRsp->additionalStatus = 0\n",
          "\n[setFactoryDefaultsSLI4] - Success exit status (80)\n"})
        EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;

    simserver::WriteFile(state + "/faults", "mbox SLI_CONFIG count=* status=5\n");
    std::ofstream(log, std::ios::trunc).close();
    EXPECT_EQ(setFactoryDefaultsSLI4(0), kFactoryDefaultsFailed);
    t = ReadFile(log);
    EXPECT_NE(t.find("\n[setFactoryDefaultsSLI4] - Failure exit status (91)\n"), std::string::npos) << t;
    Options.logMode = 0;
}

}  // namespace
