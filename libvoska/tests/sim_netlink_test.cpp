// The netlink listener's life inside the simulated server, where protocol 18 exists.
#include "ProcessRunner.h"
#include "vsk_api.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(NetlinkListener, StartsOnceStopsAndSurvivesEvents) {
    EXPECT_EQ(net_link_init(), 0);
    EXPECT_EQ(net_link_init(), 0);  // already running: nothing new
    // Events from the kernel side, good and foreign, while it runs.
    for (const char* code : {"0x202", "0x1", "0xffff"}) {
        RunRequest ev;
        ev.argv = {SIMHOST_BIN, "event", "--host", "2", "--code", code};
        EXPECT_EQ(RunProgram(ev).status, 0) << code;
    }
    RunRequest raw;
    raw.argv = {SIMHOST_BIN, "event", "--raw", "1400000011000000000000000000000001"};
    RunProgram(raw);
    net_link_exit();
    net_link_exit();  // not running: nothing to do
    EXPECT_EQ(net_link_init(), 0);
    net_link_exit();
}

TEST(NetlinkListener, InitDiagEnvStartsItAndFreeDiagEnvStopsIt) {
    std::vector<VSK_BRDINFO> ba(4);
    EXPECT_EQ(VSK_InitDiagEnv(ba.data(), 4), 2u);
    EXPECT_EQ(VSK_FreeDiagEnv(), 0u);
    EXPECT_EQ(VSK_InitDiagEnv(ba.data(), 4), 2u);
}

}  // namespace
