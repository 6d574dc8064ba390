// Driver parameters on the simulated server (libvoska/tests/attrs.srv): the list with its limits
// and flags per board, and changes written to the driver's attributes.
#include "libvoska_api.h"
#include "sim_journal.h"
#include "vsk_api.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFc4 = 0;
constexpr uint32_t kFc3 = 2;
constexpr uint32_t kCna = 3;

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string param_file(int host, const char* name) {
    return read_file("/sys/class/scsi_host/host" + std::to_string(host) + "/tfcd_" + name);
}

class Params : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        std::vector<VSK_BRDINFO> ba(8);
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 4u);
    }
    std::vector<CFGPARAM> list(uint32_t board, uint32_t* count) {
        std::vector<CFGPARAM> l(vsk_cfg_param_max);
        *count = GetCfgParam(board, l.data());
        return l;
    }
    static int index_of(const std::vector<CFGPARAM>& l, const char* name) {
        for (size_t i = 0; i < l.size(); ++i)
            if (std::strcmp(l[i].a_string, name) == 0)
                return static_cast<int>(i);
        return -1;
    }
};

TEST_F(Params, Sli3FcBoardListsEveryParameterWithLimitsAndFlags) {
    uint32_t n = 0;
    const std::vector<CFGPARAM> l = list(kFc3, &n);
    ASSERT_EQ(n, 24u);
    EXPECT_STREQ(l[0].a_string, "log-verbose");
    EXPECT_EQ(l[0].a_hi, 0xFFFFFFFFu);
    EXPECT_STREQ(l[0].a_help, "Verbose logging bit-mask");
    EXPECT_EQ(l[0].a_flag, CFG_EXPORT | CFG_COMMON | CFG_APPLICABLE | CFG_SLI3 | CFG_FC);
    const int lqd = index_of(l, "lun-queue-depth");
    ASSERT_EQ(lqd, 1);
    EXPECT_EQ(l[1].a_low, 1u);
    EXPECT_EQ(l[1].a_hi, 512u);
    EXPECT_EQ(l[1].a_default, 30u);
    EXPECT_EQ(l[1].a_current, 512u);  // the driver shows 1024: clamped to the limit
    EXPECT_EQ(l[1].a_changestate, CFG_RESTART);
    EXPECT_EQ(l[index_of(l, "cr-count")].a_current, 1u);  // 0, raised to the low limit
    const CFGPARAM& vp = l[index_of(l, "VeloraPriority")];
    EXPECT_EQ(vp.a_flag & (CFG_EXPORT | CFG_IGNORE | CFG_APPLICABLE), CFG_EXPORT | CFG_IGNORE);
    EXPECT_EQ(l[index_of(l, "topology")].a_flag, 0xB009 | CFG_APPLICABLE);
}

TEST_F(Params, FcoeAndSli4BoardsFlagTheirRows) {
    uint32_t n = 0;
    std::vector<CFGPARAM> l = list(kCna, &n);
    ASSERT_EQ(n, 24u);
    for (const char* name : {"topology", "link-speed"}) {
        const CFGPARAM& e = l[index_of(l, name)];
        EXPECT_NE(e.a_flag & CFG_IGNORE, 0) << name;
        EXPECT_EQ(e.a_flag & CFG_EXPORT, 0) << name;
        EXPECT_NE(e.a_flag & CFG_FCOE, 0) << name;
    }
    // Nothing to do on an ignored row: no write.
    EXPECT_EQ(SetCfgParam(kCna, static_cast<uint32_t>(index_of(l, "topology")), 2), 0u);
    EXPECT_TRUE(journal_lines("attr=tfcd_topology").empty());

    l = list(kFc4, &n);
    ASSERT_EQ(n, 24u);
    const CFGPARAM& ack0 = l[index_of(l, "ack0")];
    EXPECT_EQ(ack0.a_flag & (CFG_EXPORT | CFG_IGNORE | CFG_APPLICABLE), CFG_EXPORT);
    EXPECT_NE(ack0.a_flag & CFG_SLI4, 0);
    EXPECT_NE(l[index_of(l, "enable-bbcr")].a_flag & CFG_APPLICABLE, 0);
    // The driver was asked about a forced link speed once, for the link speed row.
    EXPECT_EQ(journal_lines("node=fc_host0 req=vendor cmd=14").size(), 1u);
    EXPECT_EQ(GetCfgParam(9, l.data()), 0u);
}

TEST_F(Params, ChangesGoToTheBoardsAttributes) {
    uint32_t n = 0;
    const std::vector<CFGPARAM> l = list(kFc4, &n);
    const auto idx = [&](const char* name) { return static_cast<uint32_t>(index_of(l, name)); };
    // A dynamic parameter, clamped into its limits.
    EXPECT_EQ(SetCfgParam(kFc4, idx("throttle-log-cnt"), 5000), 0u);
    EXPECT_EQ(param_file(0, "throttle_log_cnt"), "1000\n");
    EXPECT_EQ(param_file(1, "throttle_log_cnt"), "10\n");  // the other port is untouched
    // A link-reset parameter goes with "nolip ".
    EXPECT_EQ(SetCfgParam(kFc4, idx("topology"), 2), 0u);
    EXPECT_EQ(param_file(0, "topology"), "2\n");
    std::vector<std::string> lines = journal_lines("attr=tfcd_topology");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("host=0 attr=tfcd_topology value=\"nolip 2\" errno=0"), std::string::npos) << lines[0];
    // Hexadecimal stays hexadecimal.
    EXPECT_EQ(SetCfgParam(kFc4, idx("log-verbose"), 0x1040), 0u);
    EXPECT_EQ(param_file(0, "log_verbose"), "0x1040\n");
    // Not changeable while the driver runs.
    EXPECT_EQ(SetCfgParam(kFc4, idx("lun-queue-depth"), 64), 1u);
    EXPECT_TRUE(journal_lines("attr=tfcd_lun_queue_depth").empty());
    // An index past the list names no parameter.
    EXPECT_EQ(SetCfgParam(kFc4, n, 1), 1u);
    EXPECT_EQ(SetCfgParam(kFc4, 1000, 1), 1u);
    EXPECT_EQ(SetCfgParam(9, 0, 1), 12u);

    // The same change for every board.
    for (uint32_t board = 0; board < 4; ++board)
        EXPECT_EQ(SetCfgParam(board, idx("devloss-tmo"), 45), 0u) << board;
    for (int host = 0; host < 4; ++host)
        EXPECT_EQ(param_file(host, "devloss_tmo"), "45\n") << host;
    EXPECT_EQ(journal_lines("attr=tfcd_devloss_tmo value=\"45\" errno=0").size(), 4u);
}

TEST_F(Params, DriverRefusalsComeBack) {
    uint32_t n = 0;
    const std::vector<CFGPARAM> l = list(kFc4, &n);
    const auto topo = static_cast<uint32_t>(index_of(l, "topology"));
    // The driver takes no "nolip " here: the value goes again without it.
    add_fault("attr tfcd_topology count=1 errno=EINVAL");
    EXPECT_EQ(SetCfgParam(kFc4, topo, 4), 0u);
    EXPECT_EQ(param_file(0, "topology"), "4\n");
    const std::vector<std::string> lines = journal_lines("attr=tfcd_topology");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("value=\"4\" errno=0"), std::string::npos) << lines[1];
    add_fault("attr tfcd_devloss_tmo errno=EIO");
    EXPECT_EQ(SetCfgParam(kFc4, static_cast<uint32_t>(index_of(l, "devloss-tmo")), 50), 1u);
    clear_faults();
    // Out of its limits the driver refuses a value written directly.
    std::ofstream("/sys/class/scsi_host/host0/tfcd_devloss_tmo") << "300\n";
    EXPECT_EQ(param_file(0, "devloss_tmo"), "30\n");
}

}  // namespace
