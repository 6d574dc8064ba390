// The hidden factory word's address write taken to its end, which the simulated server cannot show:
// libvoska does not admit the address command. The stand-in of the library's calls that the fuzz
// harnesses link (tolvane/fuzz/FakeVoska.h) answers instead, one answer per call in order.
#include "AdapterList.h"
#include "FakeVoska.h"
#include "FrontEndGlobals.h"
#include "Wwn.h"
#include "wintolvane.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// writeIEEE with the adapter number and the two address words typed in (through a pipe); its output.
std::string WriteIeee(uint32_t& rc)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const std::string input = "1\n10000000\nc9777777\n";
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    std::fflush(stdin);
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    std::clearerr(stdin);
    testing::internal::CaptureStdout();
    rc = writeIEEE();
    const std::string out = testing::internal::GetCapturedStdout();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    std::clearerr(stdin);
    return out;
}

// The port is restarted without configuring it (the warm start answers "warm", the restart succeeds,
// the status register shows the firmware ready) and the address command is taken.
const std::vector<uint8_t> kUpToTheReset = {
    0xC2, 0,              // VSK_SetDumpEnv: 3, warm
    0, 0,                 // RESTART
    0, 1, 0, 0, 0x80, 0,  // ReadCtlReg: 0x00800000, firmware ready
    0, 0,                 // the address command
};

TEST(WriteIeeeStandIn, FailedResetAfterTheWriteIsAFailure)
{
    const struct {
        const char* name;
        bool resetSucceeds;
        uint32_t code;
        const char* says;
    } cases[] = {
        {"reset succeeds", true, 0, "\nGoing to RESET this adapter\n"},
        {"reset fails", false, 14, "writeIEEE: Reset adapter error\n"},
    };
    for (const auto& c : cases) {
        fakevoska::OneAdapter(2);  // an SLI-3 port
        gScreen = 1;
        gLogFile = nullptr;
        std::vector<uint8_t> tape = kUpToTheReset;
        if (c.resetSucceeds)
            tape.insert(tape.end(), {0, 0});
        fakevoska::Load(tape);  // then every call fails
        uint32_t rc = 99;
        const std::string out = WriteIeee(rc);
        EXPECT_EQ(rc, c.code) << c.name << "\n" << out;
        EXPECT_EQ(WIN_Error, c.code) << c.name;
        EXPECT_NE(out.find("Finished writing IEEE for adapter 1\n"), std::string::npos) << c.name << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.name << "\n" << out;
        EXPECT_EQ(fakevoska::Left(), 0u) << c.name << ": the calls were not those of the tape";
    }
}

}  // namespace
