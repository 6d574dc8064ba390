// Loopback diagnostics and bridge-chip commands on the simulated server (libvoska/tests/fcoe.srv):
// a port put into loopback, frames sent round and compared, loopback ended (and a failed end
// reported), and the Quarn bridge chip's commands, downloads and variables.
#include "libvoska_api.h"
#include "sim_journal.h"
#include "vsk_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

extern "C" uint32_t issue_quarn_phase(uint32_t board, uint8_t* cmd_buf, uint32_t incnt, uint8_t* rsp_buf,
                                      uint32_t* outcnt, uint32_t* xri, int phase);

namespace {

constexpr uint32_t kFc4 = 0;    // host0, SLI-4 Fibre Channel
constexpr uint32_t kFc3 = 1;    // host1, SLI-3 Fibre Channel behind the bridge chip
constexpr uint32_t kFcoe = 2;   // host2, FCoE
constexpr uint32_t kNoBoard = 9;

class LoopbackDiag : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        std::vector<VSK_BRDINFO> ba(8);
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 5u);
        ASSERT_EQ(ba[kFc3].a_busid, 0x0Cu);
    }
    void TearDown() override { clear_faults(); }
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// One frame round the port, as the utility runs it: the library's result, and whether the bytes
// that came back equal those sent.
struct Frame {
    uint32_t rc;
    bool same;
};

Frame run_frame(uint32_t board, size_t size = 4096) {
    std::vector<uint8_t> xmit = pattern(size), rcv(size, 0);
    Loopback lb{static_cast<uint32_t>(size), xmit.data(), rcv.data()};
    const uint32_t rc = VSK_RunLoopbackTest(board, &lb);
    return Frame{rc, rcv == xmit};
}

// The requests a host's node received, in order, one word each: "cmd=4" for a vendor request,
// "cmd=SET_VARIABLE" for a mailbox. The management-version requests of start-up are left out.
std::vector<std::string> requests(uint32_t host) {
    std::vector<std::string> out;
    for (const std::string& line : journal_lines("node=fc_host" + std::to_string(host) + " ")) {
        const size_t at = line.find(" cmd=");
        const std::string word = at == std::string::npos ? "" : line.substr(at + 1, line.find(' ', at + 1) - at - 1);
        if (word != "cmd=6")
            out.push_back(word);
    }
    return out;
}

std::string adapter_state(const std::string& adapter) {
    std::ifstream in(sim_state() + "/adapters/" + adapter + "/state");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(LoopbackDiag, FramesGoRoundUntilLoopbackEnds) {
    EXPECT_EQ(run_frame(kFc4).rc, 1u);  // not looped yet: the driver sends nothing round
    ASSERT_EQ(VSK_ConfigLoopback(kFc4, 1, 15), 0u);
    const Frame good = run_frame(kFc4);
    EXPECT_EQ(good.rc, 0u);
    EXPECT_TRUE(good.same);
    // A frame the link corrupts comes back whole: only the caller's comparison finds it.
    add_fault("vendor 5 corrupt");
    const Frame bad = run_frame(kFc4);
    EXPECT_EQ(bad.rc, 0u);
    EXPECT_FALSE(bad.same);
    // A frame that comes back short is a failed test, whatever the receive buffer held.
    add_fault("vendor 5 short=4000");
    EXPECT_EQ(run_frame(kFc4).rc, 1u);
    EXPECT_EQ(VSK_EndLoopback(kFc4), 0u);
    EXPECT_EQ(run_frame(kFc4).rc, 1u);

    EXPECT_EQ(requests(0), (std::vector<std::string>{"cmd=5", "cmd=4", "cmd=5", "cmd=5", "cmd=5", "cmd=10", "cmd=5"}));
    const std::vector<std::string> set = journal_lines("req=vendor cmd=4");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_NE(set[0].find("diag=set type=1 timeout=15 result=0"), std::string::npos) << set[0];
    const std::vector<std::string> test = journal_lines("req=vendor cmd=5");
    ASSERT_EQ(test.size(), 5u);
    EXPECT_NE(test[1].find("len=4096 loopback=internal result=0 rcv=4096"), std::string::npos) << test[1];
}

// Only a Fibre Channel port (protocol text "fc") runs the test: an FCoE port ("fcoe") takes loopback
// mode and leaves it, but its test answers 2 and no frame is sent to it.
TEST_F(LoopbackDiag, FcoePortRunsNoFrame) {
    ASSERT_EQ(VSK_ConfigLoopback(kFcoe, 1, 15), 0u);
    EXPECT_EQ(run_frame(kFcoe).rc, 2u);
    EXPECT_EQ(VSK_EndLoopback(kFcoe), 0u);
    EXPECT_EQ(requests(2), (std::vector<std::string>{"cmd=4", "cmd=10"}));
}

struct FailedEnd {
    const char* name;
    uint32_t board;
    uint32_t type;
    const char* fault;
    uint32_t rc;         // what VSK_EndLoopback reports
    const char* request; // the journal line of the end
};

void PrintTo(const FailedEnd& c, std::ostream* os) { *os << c.name; }

class FailedEndOfLoopback : public LoopbackDiag, public ::testing::WithParamInterface<FailedEnd> {};

TEST_P(FailedEndOfLoopback, IsReportedAndLeavesThePortLooped) {
    const FailedEnd& c = GetParam();
    ASSERT_EQ(VSK_ConfigLoopback(c.board, c.type, 15), 0u);
    add_fault(c.fault);
    EXPECT_EQ(VSK_EndLoopback(c.board), c.rc);
    const Frame still = run_frame(c.board, 512);
    EXPECT_EQ(still.rc, 0u);
    EXPECT_TRUE(still.same);
    // The next end goes through and the port is out of loopback.
    EXPECT_EQ(VSK_EndLoopback(c.board), 0u);
    EXPECT_EQ(run_frame(c.board, 512).rc, 1u);
    const std::vector<std::string> ends = journal_lines(c.request);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_NE(ends[0].find("fault="), std::string::npos) << ends[0];
    EXPECT_EQ(ends[1].find("fault="), std::string::npos) << ends[1];
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FailedEndOfLoopback,
    ::testing::Values(FailedEnd{"Sli4DriverResult", kFc4, 1, "vendor 10 result=-5", static_cast<uint32_t>(-5),
                                "req=vendor cmd=10"},
                      FailedEnd{"Sli4Ioctl", kFc4, 2, "vendor 10 errno=EBUSY", static_cast<uint32_t>(-EBUSY),
                                "req=vendor cmd=10"},
                      FailedEnd{"Sli3LinkReset", kFc3, 2, "attr issue_lip errno=EIO", 1u,
                                "attr=issue_lip value=\"1\""}),
    [](const ::testing::TestParamInfo<FailedEnd>& i) { return i.param.name; });

TEST_F(LoopbackDiag, RefusedBeforeAnyRequest) {
    EXPECT_EQ(VSK_ConfigLoopback(kFc4, 0, 15), 3u);
    EXPECT_EQ(VSK_ConfigLoopback(kFc4, 3, 15), 3u);
    EXPECT_EQ(VSK_ConfigLoopback(kNoBoard, 1, 15), 1u);
    std::vector<uint8_t> xmit = pattern(64), rcv(64);
    Loopback lb{64, xmit.data(), rcv.data()};
    EXPECT_EQ(VSK_RunLoopbackTest(kNoBoard, &lb), 1u);
    EXPECT_EQ(VSK_RunLoopbackTest(kFc4, nullptr), 1u);
    EXPECT_EQ(VSK_EndLoopback(kNoBoard), 1u);
    EXPECT_TRUE(requests(0).empty());
    EXPECT_TRUE(requests(2).empty());
    EXPECT_TRUE(journal_lines("issue_lip").empty());
}

TEST_F(LoopbackDiag, ExternalLoopbackOnSli3EndsWithALinkReset) {
    ASSERT_EQ(VSK_ConfigLoopback(kFc3, 2, 30), 0u);
    EXPECT_TRUE(run_frame(kFc3, 2048).same);
    EXPECT_EQ(VSK_EndLoopback(kFc3), 0u);
    EXPECT_EQ(requests(1), (std::vector<std::string>{"cmd=4", "cmd=5"}));
    EXPECT_EQ(journal_lines("req=vendor cmd=4 diag=set type=2 timeout=30").size(), 1u);
    EXPECT_EQ(journal_lines("attr=issue_lip value=\"1\" errno=0").size(), 1u);
    EXPECT_NE(adapter_state("fc3").find("lips.1 = 1"), std::string::npos);
}

// ---- the bridge chip ----------------------------------------------------------------------------

uint32_t send_chip(uint32_t board, std::vector<uint32_t> words, std::vector<uint8_t>& rsp, uint32_t size = 0) {
    std::vector<uint8_t> cmd(size != 0 ? size : words.size() * 4, 0);
    std::memcpy(cmd.data(), words.data(), std::min(cmd.size(), words.size() * 4));
    uint32_t rsp_size = static_cast<uint32_t>(rsp.size());
    return VSK_SendQuarnCommand(board, cmd.data(), static_cast<uint32_t>(cmd.size()), rsp.data(), &rsp_size);
}

uint32_t response_code(const std::vector<uint8_t>& rsp) {
    uint32_t v;
    std::memcpy(&v, rsp.data(), sizeof v);
    return v;
}

TEST_F(LoopbackDiag, BridgeChipCommandsDownloadsAndVariables) {
    // A variable command is a mailbox: the response bytes are cleared, no code is written.
    std::vector<uint8_t> rsp(8, 0xAA);
    EXPECT_EQ(send_chip(kFc3, {0x80000002u, 1, 0}, rsp), 0u);
    EXPECT_EQ(rsp, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(journal_lines("cmd=SET_VARIABLE code=33 variable=0x103107 value=1 status=0x0").size(), 1u);

    rsp.assign(4, 0xAA);
    EXPECT_EQ(send_chip(kFc3, {20, 1, 1}, rsp), 0u);
    EXPECT_EQ(response_code(rsp), 0u);
    EXPECT_EQ(journal_lines("req=vendor cmd=8 code=0x14 port=1 type=1 rsp_code=0").size(), 1u);

    // A download: the header opens an exchange, the data follow under its id.
    std::vector<uint32_t> image = {2, 100, 3};
    image.resize(3 + 25, 0x5A5A5A5A);
    rsp.assign(4, 0xAA);
    EXPECT_EQ(send_chip(kFc3, image, rsp), 0u);
    EXPECT_EQ(response_code(rsp), 0u);
    EXPECT_EQ(journal_lines("req=vendor cmd=8 code=0x2 length=100 type=3 rsp_code=0 xri=0x100").size(), 1u);
    EXPECT_EQ(journal_lines("req=vendor cmd=9 len=100 rsp_code=0 xri=0x100").size(), 1u);
    EXPECT_NE(adapter_state("fc3").find("quarn.image = 100 3"), std::string::npos);

    // A download whose size does not add up sends nothing; sizes above the limit and a missing
    // board are answered by the library itself.
    const size_t before = journal_lines().size();
    EXPECT_EQ(send_chip(kFc3, image, rsp, 12 + 99), 1u);
    rsp.assign(4, 0);
    EXPECT_EQ(send_chip(kFc3, {21}, rsp, vsk_quarn_max_cnt + 1), 1u);
    EXPECT_EQ(response_code(rsp), 7u);
    EXPECT_EQ(send_chip(kNoBoard, {21}, rsp), 1u);
    EXPECT_EQ(response_code(rsp), 1u);
    // A variable for a missing board went nowhere: that is no success.
    for (const uint32_t code : {0x80000001u, 0x80000002u})
        EXPECT_EQ(send_chip(kNoBoard, {code, 1, 0}, rsp), 1u) << std::hex << code;
    EXPECT_EQ(journal_lines().size(), before);

    // A data phase that fails is the call's result; so is a driver that refuses the request.
    add_fault("vendor 9 result=-5");
    EXPECT_EQ(send_chip(kFc3, image, rsp), static_cast<uint32_t>(-5));
    EXPECT_EQ(send_chip(kFc4, {20, 0, 1}, rsp), static_cast<uint32_t>(-5));  // no chip on this adapter
}

// The steps below the bridge-chip call refuse what they cannot carry before anything is sent: no
// command, no room for the response asked for, a phase that is neither command nor data.
TEST_F(LoopbackDiag, BridgeChipStepsRefuseBadArgumentsBeforeAnyRequest) {
    const size_t before = journal_lines().size();
    for (const uint32_t board : {kFc3, kNoBoard})
        EXPECT_EQ(QuarnMBXvar(board, nullptr, nullptr), 1u) << board;
    // Only the two variable codes set anything: any other is a failure, not a success.
    for (const uint32_t code : {0u, 20u, 0x80000000u, 0x80000003u}) {
        uint8_t var[12] = {};
        std::memcpy(var, &code, sizeof code);
        EXPECT_EQ(QuarnMBXvar(kFc3, var, nullptr), 1u) << std::hex << code;
    }
    uint8_t cmd[12] = {20, 0, 0, 0, 1};
    uint8_t rsp[4] = {};
    uint32_t xri = 0;
    struct Case {
        const char* name;
        uint8_t* cmd;
        uint8_t* rsp;
        int phase;
    };
    for (const Case& c : {Case{"no response room", cmd, nullptr, QUARN_CMD}, Case{"no command", nullptr, rsp, QUARN_CMD},
                          Case{"phase 2", cmd, rsp, 2}, Case{"phase -1", cmd, rsp, -1}}) {
        uint32_t count = sizeof rsp;
        EXPECT_EQ(issue_quarn_phase(kFc3, c.cmd, sizeof cmd, c.rsp, &count, &xri, c.phase), 1u) << c.name;
        EXPECT_EQ(count, sizeof rsp) << c.name;
    }
    EXPECT_EQ(journal_lines().size(), before);
}

TEST_F(LoopbackDiag, BridgeChipLoopbackOfAPort) {
    char port1[] = "/sys/devices/pci0000:00/0000:00:07.0/0000:0c:00.1/";
    const uint64_t slept = slept_us();
    EXPECT_EQ(ConfigQuarnLoopback(kFc3, port1), 0u);
    EXPECT_GE(slept_us() - slept, 1000000u);
    EXPECT_EQ(requests(1), (std::vector<std::string>{"cmd=SET_VARIABLE", "cmd=8", "cmd=SET_VARIABLE"}));
    const std::vector<std::string> vars = journal_lines("cmd=SET_VARIABLE");
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_NE(vars[0].find("variable=0x103107 value=1"), std::string::npos) << vars[0];
    EXPECT_NE(vars[1].find("variable=0x103107 value=0"), std::string::npos) << vars[1];
    EXPECT_EQ(journal_lines("req=vendor cmd=8 code=0x14 port=1 type=1").size(), 1u);
    EXPECT_NE(adapter_state("fc3").find("quarn.loopback.1 = 1"), std::string::npos);

    EXPECT_EQ(unConfigQuarnLoopback(kFc3), 0u);
    EXPECT_EQ(journal_lines("variable=0x103007 value=0").size(), 1u);
    EXPECT_EQ(adapter_state("fc3").find("quarn.loopback."), std::string::npos);

    // Only functions 0 and 1 sit behind the chip; a failed step ends the sequence.
    const size_t before = journal_lines().size();
    char port2[] = "/sys/devices/pci0000:00/0000:00:07.0/0000:0c:00.2/";
    EXPECT_EQ(ConfigQuarnLoopback(kFc3, port2), 1u);
    EXPECT_EQ(ConfigQuarnLoopback(kFc3, nullptr), 1u);
    EXPECT_EQ(journal_lines().size(), before);
    add_fault("vendor 8 result=-5");
    EXPECT_EQ(ConfigQuarnLoopback(kFc3, port1), 1u);
    EXPECT_EQ(journal_lines().size(), before + 2);  // the variable, then the chip command that failed
    EXPECT_EQ(requests(1).back(), "cmd=8");
}

}  // namespace
