// Fixture of the front-end tests: an adapter list built in memory, and everything the commands
// print captured through the script log (console output off).
#ifndef TOLVANE_TESTS_FRONT_END_FIXTURE_H
#define TOLVANE_TESTS_FRONT_END_FIXTURE_H

#include "AdapterList.h"
#include "Dispatcher.h"
#include "FrontEndGlobals.h"
#include "TolvaneAdapterDiscovery.h"
#include "TolvaneStrandcore.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class FrontEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gAdapters.clear();
        gAdapterCount = 0;
        gTotalHBAs = 0;
        gNICCount = 0;
        giSCSICount = 0;
        gScript = 0;
        gScreen = 0;
        gExitFlag = 0;
        gKOVA = 0;
        WIN_Error = 0;
        log_ = std::tmpfile();
        ASSERT_NE(log_, nullptr);
        gLogFile = log_;
    }

    void TearDown() override
    {
        gLogFile = nullptr;
        std::fclose(log_);
        gScreen = 1;
        gScript = 0;
    }

    // Fibre Channel ports first, then converged functions with the given function flags.
    void MakeList(uint32_t fcPorts, std::vector<uint32_t> converged = {})
    {
        gAdapterCount = fcPorts;
        gTotalHBAs = fcPorts + static_cast<uint32_t>(converged.size());
        gAdapters.assign(gTotalHBAs, AdapterListEntry{});
        for (size_t i = 0; i < converged.size(); ++i) {
            gAdapters[fcPorts + i].functionFlags = converged[i];
            if ((converged[i] & 0x22) == 0x22) {
                ++gNICCount;
            }
        }
    }

    // Sets the word table from blank-separated words and runs the command.
    uint32_t Run(const std::vector<std::string>& words)
    {
        std::memset(gCmdArgs, 0, sizeof gCmdArgs);
        for (size_t i = 0; i < words.size() && i < kCmdWords; ++i) {
            std::snprintf(gCmdArgs[i], kCmdWordSize, "%s", words[i].c_str());
        }
        return ExecuteCommand(static_cast<int>(words.size()));
    }

    // Everything printed since the last call.
    std::string Output()
    {
        std::fflush(log_);
        std::string text;
        std::fseek(log_, static_cast<long>(read_), SEEK_SET);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, log_)) > 0) {
            text.append(buf, n);
        }
        read_ += text.size();
        std::fseek(log_, 0, SEEK_END);
        return text;
    }

private:
    FILE* log_ = nullptr;
    size_t read_ = 0;
};

// Inside the simulated server: the server's adapter list as the utility's own discovery finds it, with
// the server's state directory at hand.
class DiscoveredServerTest : public FrontEndTest {
protected:
    void SetUp() override
    {
        FrontEndTest::SetUp();
        const char* s = std::getenv("SIMHOST_STATE");
        ASSERT_NE(s, nullptr) << "runs inside simhost";
        state = s;
        gQBInit = 0;
        char program[] = "tolvane";
        char* argv[] = {program, nullptr};
        ASSERT_EQ(adapterDiscovery(1, argv), 0u);
        ASSERT_EQ(updateStrandcoreAdapters(), 0u);
    }

    // The first entry of the list that kind holds for, or UINT32_MAX.
    template <typename Kind>
    static uint32_t FirstEntry(Kind kind)
    {
        for (uint32_t i = 0; i < gTotalHBAs; ++i) {
            if (kind(i)) {
                return i;
            }
        }
        return UINT32_MAX;
    }

    std::string state;
};

#endif
