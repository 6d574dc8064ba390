// The all-adapters factory run over the Torvik FC ports of factory.srv: the two ports of one
// adapter are reset once, and a port on the same bus number in another PCI domain is an adapter of
// its own. The adapter list is built here from the library's boards, given a Torvik FC device id.
#include "FrontEndFixture.h"
#include "SimServerFixture.h"

#include <gtest/gtest.h>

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

}  // namespace
