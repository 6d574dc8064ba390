// QoS (FCP priority rules and flag, logical link speed) and LUN priority (run time through the
// driver's attributes, persistent in "krd.conf") on the simulated server (libvoska/tests/settings.srv).
#include "libvoska_api.h"
#include "sim_cancel_points.h"
#include "sim_journal.h"
#include "sim_planted.h"

#include <dirent.h>
#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr uint32_t kSli3 = 0;  // host0
constexpr uint32_t kSli4 = 1;  // host1: LUN priority enabled, a virtual port (host2)
constexpr uint32_t kOff = 2;   // host3: no LUN priority
const char* const kStore = "/usr/sbin/zorvfcoe/krd.conf";
const char* const kStoreOld = "/usr/sbin/zorvfcoe/krd.conf.old";

HBA_WWN wwn(uint64_t v) {
    HBA_WWN w;
    for (int i = 0; i < 8; ++i)
        w.wwn[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    return w;
}

uint64_t number(const HBA_WWN& w) {
    uint64_t v = 0;
    for (uint8_t b : w.wwn)
        v = v << 8 | b;
    return v;
}

const HBA_WWN kPort = wwn(0x10000000c9400001ULL);
const HBA_WWN kTarget = wwn(0x5006016000004001ULL);
const HBA_WWN kVport = wwn(0x10000000c9400101ULL);
const HBA_WWN kVportTarget = wwn(0x5006016000004101ULL);
const HBA_WWN kStranger = wwn(0x5006016000009999ULL);
const HBA_WWN kNobody = wwn(0x10000000c9ffffffULL);

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Priority : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        std::vector<VSK_BRDINFO> ba(8);
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 3u);
    }
};

// ---- QoS ------------------------------------------------------------------------------------------

struct Rules {
    std::vector<uint8_t> bytes;
    explicit Rules(uint32_t capacity) : bytes(4 + sizeof(VSK_QoSEntry) * capacity) { config()->numberOfEntries = capacity; }
    VSK_QoSConfig* config() { return reinterpret_cast<VSK_QoSConfig*>(bytes.data()); }
    VSK_QoSEntry& at(uint32_t i) { return config()->fcQoSEntry[i]; }
};

VSK_QoSEntry rule(uint64_t src, uint64_t tgt, uint64_t first, uint64_t last, uint8_t priority) {
    VSK_QoSEntry e;
    std::memset(&e, 0, sizeof e);
    e.src_wwpn = wwn(src);
    e.tgt_wwpn = wwn(tgt);
    const HBA_WWN f = wwn(first), l = wwn(last);
    std::memcpy(e.first_lun, f.wwn, 8);
    std::memcpy(e.last_lun, l.wwn, 8);
    e.fcp_priority = priority;
    return e;
}

constexpr uint64_t kAny = ~0ULL;

TEST_F(Priority, RulesGoToTheDriverMostSpecificFirst) {
    Rules set(5);
    set.at(0) = rule(kAny, 0x50, 0, 9, 1);                 // any initiator
    set.at(1) = rule(0x10, 0x50, 0, 9, 2);                 // fully specific A
    set.at(2) = rule(0x10, 0x51, 0, 9, 3);                 // fully specific B
    set.at(3) = rule(0x10, kAny, 0, 9, 4);                 // specific initiator, any target
    set.at(4) = rule(0x10, 0x52, kAny, 3, 5);              // any first LUN, whatever the last
    EXPECT_EQ(VSK_QoSSetConfig(kSli4, set.config()), 0u);
    std::vector<int> order;
    for (uint32_t i = 0; i < 5; ++i)
        order.push_back(set.at(i).fcp_priority);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 5, 4, 1}));
    const std::vector<std::string> sent = journal_lines("req=vendor cmd=13");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("rules=5 priorities=3,2,5,4,1 result=0"), std::string::npos) << sent[0];

    Rules got(8);
    EXPECT_EQ(VSK_QoSGetConfig(kSli4, got.config()), 0u);
    ASSERT_EQ(got.config()->numberOfEntries, 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(std::memcmp(&got.at(i), &set.at(i), sizeof(VSK_QoSEntry)), 0) << i;
    // Room for two: the driver's count and the first two rules.
    Rules few(2);
    EXPECT_EQ(VSK_QoSGetConfig(kSli4, few.config()), 7u);
    EXPECT_EQ(few.config()->numberOfEntries, 5u);
    EXPECT_EQ(few.at(1).fcp_priority, 2);

    // No rules is an empty list; more than 1000 are sorted and refused.
    Rules none(0);
    EXPECT_EQ(VSK_QoSSetConfig(kSli4, none.config()), 0u);
    EXPECT_EQ(VSK_QoSGetConfig(kSli4, got.config()), 0u);
    EXPECT_EQ(got.config()->numberOfEntries, 0u);
    Rules many(1001);
    many.at(0) = rule(kAny, 1, 1, 1, 9);
    EXPECT_EQ(VSK_QoSSetConfig(kSli4, many.config()), 1u);
    EXPECT_EQ(many.at(1000).fcp_priority, 9);
    Rules big(1001);
    EXPECT_EQ(VSK_QoSGetConfig(kSli4, big.config()), 1u);
    EXPECT_EQ(journal_lines("req=vendor cmd=1").size(), 5u);
    EXPECT_EQ(VSK_QoSSetConfig(9, set.config()), 3u);
}

TEST_F(Priority, DriverFailuresAreReportedAsFailures) {
    Rules set(1);
    set.at(0) = rule(0x10, 0x50, 0, 9, 1);
    add_fault("vendor 13 result=-5");
    EXPECT_EQ(VSK_QoSSetConfig(kSli4, set.config()), 1u);
    add_fault("vendor 13 count=1 errno=EIO");
    EXPECT_EQ(VSK_QoSSetConfig(kSli4, set.config()), 0xFFFFFFFBu);
    add_fault("vendor 12 result=-22");
    Rules got(4);
    EXPECT_EQ(VSK_QoSGetConfig(kSli4, got.config()), 1u);
    // A reply shorter than the count it carries (or none at all) is no list: the caller's stale count
    // and rules are never taken for the driver's.
    clear_faults();
    ASSERT_EQ(VSK_QoSSetConfig(kSli4, set.config()), 0u);
    for (const char* reply : {"empty", "short=4", "short=39"}) {
        clear_faults();
        add_fault(std::string("vendor 12 ") + reply);
        Rules stale(4);
        EXPECT_EQ(VSK_QoSGetConfig(kSli4, stale.config()), 1u) << reply;
    }
    clear_faults();
    EXPECT_EQ(VSK_QoSSetConfig(kSli4, set.config()), 0u);
}

TEST_F(Priority, GlobalFlagAndLinkSpeed) {
    uint32_t flag = 9;
    EXPECT_EQ(VSK_QoSGetGlobalFlag(kSli4, &flag), 0u);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(VSK_QoSSetGlobalFlag(kSli4, 1), 0u);
    EXPECT_EQ(VSK_QoSGetGlobalFlag(kSli4, &flag), 0u);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(VSK_QoSSetGlobalFlag(kSli4, 2), 1u);
    EXPECT_EQ(VSK_QoSSetGlobalFlag(9, 1), 3u);
    EXPECT_EQ(journal_lines("attr=tfcd_enable_fcp_priority").size(), 1u);
    add_fault("attr tfcd_enable_fcp_priority errno=EIO");
    EXPECT_EQ(VSK_QoSSetGlobalFlag(kSli4, 0), 1u);
    // The attribute's text as the driver shows it (written beside the driver).
    const std::string attr = sim_state() + "/sys/class/scsi_host/host1/tfcd_enable_fcp_priority";
    std::ofstream(attr, std::ios::trunc) << "0x1\n";
    EXPECT_EQ(VSK_QoSGetGlobalFlag(kSli4, &flag), 0u);
    EXPECT_EQ(flag, 1u);
    std::ofstream(attr, std::ios::trunc) << "2\n";
    EXPECT_EQ(VSK_QoSGetGlobalFlag(kSli4, &flag), 1u);
    EXPECT_EQ(flag, 2u);

    uint16_t speed = 0;
    EXPECT_EQ(VSK_GetQoSLinkSpeed(kSli4, &speed), 0u);
    EXPECT_EQ(speed, 1600);
    EXPECT_EQ(VSK_GetQoSLinkSpeed(kOff, &speed), 0u);
    EXPECT_EQ(speed, 0xFFFF);
    EXPECT_EQ(VSK_GetQoSLinkSpeed(kSli3, &speed), 2u);
}

// ---- LUN priority ---------------------------------------------------------------------------------

std::vector<uint8_t> lun_list_room(uint32_t capacity) {
    std::vector<uint8_t> room(8 + sizeof(VSK_KRDLUNINFO) * capacity);
    reinterpret_cast<VSK_KRDLUNLIST*>(room.data())->NumberOfEntries = capacity;
    return room;
}

VSK_KRDLUNSETINFO set_info(uint64_t lun, uint8_t state, uint8_t priority) {
    VSK_KRDLUNSETINFO s;
    std::memset(&s, 0, sizeof s);
    s.osLun = lun;
    s.krdState = state;
    s.priority = priority;
    return s;
}

TEST_F(Priority, RunTimeLunsThroughTheDriverAttributes) {
    HBA_WWN port = kPort, target = kTarget, vport = kVport, vtarget = kVportTarget, stranger = kStranger;
    VSK_KRDLUNSETINFO s = set_info(5, 1, 3);
    EXPECT_EQ(VSK_SetKRDLunV2(kSli4, &port, &target, 0, &s), 0u);
    s = set_info(7, 1, 2);
    EXPECT_EQ(VSK_SetKRDLunV2(kSli4, &vport, &vtarget, 0, &s), 0u);
    // A target the initiator cannot see: the settings stand, the answer says so.
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &stranger, 9, 0, 1), 18u);
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &stranger, &target, 11, 0, 1), 17u);

    std::vector<uint8_t> room = lun_list_room(8);
    auto* list = reinterpret_cast<VSK_KRDLUNLIST*>(room.data());
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, nullptr, &target, 0, list), 0u);
    ASSERT_EQ(list->NumberOfEntries, 4u);
    const VSK_KRDLUNINFO& first = list->entry[0];
    EXPECT_EQ(first.osLun, 5u);
    EXPECT_EQ(first.fcLun[1], 5);
    EXPECT_EQ(first.priority, 3);
    EXPECT_EQ(first.lunState, 1);
    EXPECT_EQ(first.krdState, 1);
    EXPECT_EQ(number(first.Initiator), number(kPort));
    EXPECT_EQ(number(first.Target), number(kTarget));
    EXPECT_EQ(number(list->entry[1].Initiator), number(kVport));

    // The pair's own LUNs; a changed priority; a disabled LUN is gone.
    room = lun_list_room(8);
    list = reinterpret_cast<VSK_KRDLUNLIST*>(room.data());
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, &vport, &vtarget, 0, list), 0u);
    ASSERT_EQ(list->NumberOfEntries, 1u);
    EXPECT_EQ(list->entry[0].osLun, 7u);
    s = set_info(5, 1, 6);
    EXPECT_EQ(VSK_SetKRDLunV2(kSli4, &port, &target, 0, &s), 0u);
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &stranger, 9, 0, 0), 0u);  // it was enabled: no check
    list->NumberOfEntries = 0;
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, nullptr, nullptr, 0, list), 7u);
    EXPECT_EQ(list->NumberOfEntries, 3u);
    list->NumberOfEntries = 1;
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, &port, &target, 0, list), 0u);
    EXPECT_EQ(list->entry[0].priority, 6);

    // Nothing enabled for a pair: known pairs list nothing, unknown ones say which side is missing.
    list->NumberOfEntries = 8;
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, &vport, &target, 0, list), 5u);
    HBA_WWN nobody = kNobody;
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, &nobody, &target, 0, list), 15u);
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, &port, nullptr, 0, list), 1u);
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, &port, &target, 2, list), 1u);
    s = set_info(5, 2, 0);
    EXPECT_EQ(VSK_SetKRDLunV2(kSli4, &port, &target, 0, &s), 1u);
    s = set_info(~0ULL, 1, 0);
    EXPECT_EQ(VSK_SetKRDLunV2(kSli4, &port, &target, 0, &s), 1u);

    // A port without the feature: nothing of it is touched.
    const size_t writes = journal_lines("req=attr ").size();
    EXPECT_EQ(VSK_SetKRDLun(kOff, &port, &target, 5, 0, 1), 32u);
    EXPECT_EQ(VSK_GetKRDLunList(kOff, nullptr, nullptr, 1, list), 32u);
    EXPECT_EQ(journal_lines("req=attr ").size(), writes);
    EXPECT_EQ(VSK_GetKRDLunList(9, nullptr, nullptr, 1, list), 3u);
}

TEST_F(Priority, RunTimeEnableStopsAt256Luns) {
    HBA_WWN port = kPort, target = kTarget;
    // The driver holds 256 enabled LUNs of the port already.
    std::string luns;
    for (int lun = 0; lun < 256; ++lun) {
        char item[64];
        std::snprintf(item, sizeof item, "%s10000000c9400001:5006016000004001:%x:1", lun ? "," : "", lun);
        luns += item;
    }
    std::ofstream(sim_state() + "/adapters/fc4/state", std::ios::app) << "velora.1.luns = " << luns << "\n";
    const size_t writes = journal_lines("attr=tfcd_velora_lun_state").size();
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 256, 0, 1), 34u);
    EXPECT_EQ(journal_lines("attr=tfcd_velora_lun_state").size(), writes);
    // One already enabled is not limited; a disable makes room.
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 17, 0, 1), 0u);
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 17, 0, 0), 0u);
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 256, 0, 1), 0u);
}

std::vector<std::string> store_dir() {
    std::vector<std::string> names;
    if (DIR* d = ::opendir("/usr/sbin/zorvfcoe")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

constexpr const char* kLine5 = "krdlun: 0x10000000c9400001 0x10000000c9400001 0x5006016000004001 0x5 0x3\n";
constexpr const char* kLine7 = "krdlun: 0x10000000c9400001 0x10000000c9400101 0x5006016000004101 0x7 0x0\n";

TEST_F(Priority, PersistentLunsKeptInTheStore) {
    HBA_WWN port = kPort, target = kTarget, vport = kVport, vtarget = kVportTarget;
    std::vector<uint8_t> room = lun_list_room(8);
    auto* list = reinterpret_cast<VSK_KRDLUNLIST*>(room.data());
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, nullptr, nullptr, 1, list), 15u);
    EXPECT_EQ(list->NumberOfEntries, 0u);

    VSK_KRDLUNSETINFO s = set_info(5, 1, 3);
    EXPECT_EQ(VSK_SetKRDLunV2(kSli4, &port, &target, 1, &s), 0u);
    EXPECT_EQ(read_file(kStore), kLine5);
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &vport, &vtarget, 7, 1, 1), 0u);
    EXPECT_EQ(read_file(kStore), std::string(kLine5) + kLine7);
    EXPECT_EQ(read_file(kStoreOld), kLine5);
    EXPECT_TRUE(journal_lines("attr=tfcd_velora").empty());  // the store is the library's alone

    list->NumberOfEntries = 8;
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, nullptr, nullptr, 1, list), 0u);
    ASSERT_EQ(list->NumberOfEntries, 2u);
    EXPECT_EQ(list->entry[1].osLun, 7u);
    EXPECT_EQ(number(list->entry[1].Initiator), number(kVport));
    EXPECT_EQ(list->entry[1].lunState, 0);
    EXPECT_EQ(list->entry[1].krdState, 1);
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, &port, &vtarget, 1, list), 5u);
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, &target, &target, 1, list), 15u);
    list->NumberOfEntries = 1;
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, nullptr, nullptr, 1, list), 7u);
    EXPECT_EQ(list->NumberOfEntries, 2u);

    // The same LUN again changes only its priority; disabling one the store lacks touches nothing.
    s = set_info(5, 1, 4);
    EXPECT_EQ(VSK_SetKRDLunV2(kSli4, &port, &target, 1, &s), 0u);
    EXPECT_EQ(read_file(kStore), std::string(kLine5).replace(std::string(kLine5).size() - 2, 1, "4") + kLine7);
    struct stat before {}, after {};
    ASSERT_EQ(::stat(kStore, &before), 0);
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 99, 1, 0), 0u);
    ASSERT_EQ(::stat(kStore, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &vport, &vtarget, 7, 1, 0), 0u);
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 5, 1, 0), 0u);
    EXPECT_EQ(read_file(kStore), "");
    EXPECT_EQ(store_dir(), (std::vector<std::string>{"krd.conf", "krd.conf.old"}));
}

TEST_F(Priority, StoreLinesAndLimits) {
    HBA_WWN port = kPort, target = kTarget;
    std::string text = "# written by hand\nkrdlun: 0x10000000c9400001 0x10000000c9400001 0x5006016000004001 0x2\n";
    for (int lun = 3; lun < 258; ++lun) {
        char line[128];
        std::snprintf(line, sizeof line, "krdlun: 0x10000000c9400001 0x10000000c9400001 0x5006016000004001 0x%x 0x1\n",
                      lun);
        text += line;
    }
    std::ofstream(kStore) << text;
    std::vector<uint8_t> room = lun_list_room(300);
    auto* list = reinterpret_cast<VSK_KRDLUNLIST*>(room.data());
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, &port, &target, 1, list), 0u);
    ASSERT_EQ(list->NumberOfEntries, 256u);
    EXPECT_EQ(list->entry[0].priority, 0);  // no fifth number
    // Full: a new record is refused, a known one may still change.
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 1000, 1, 1), 35u);
    EXPECT_EQ(read_file(kStore), text);
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 3, 1, 0), 0u);
    EXPECT_EQ(read_file(kStoreOld), text);

    // A line with three numbers makes the store unreadable, and it is left alone.
    const std::string bad = "krdlun: 0x10000000c9400001 0x10000000c9400001 0x5006016000004001\n";
    std::ofstream(kStore, std::ios::trunc) << bad;
    list->NumberOfEntries = 8;
    EXPECT_EQ(VSK_GetKRDLunList(kSli4, nullptr, nullptr, 1, list), 35u);
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 5, 1, 1), 35u);
    EXPECT_EQ(read_file(kStore), bad);
}

// A store that is not a regular file is refused at once, by the reader and by a change, and is left
// as it stands.
TEST_F(Priority, AStoreThatIsNotARegularFileIsRefusedAtOnce) {
    std::vector<uint8_t> room = lun_list_room(8);
    auto* list = reinterpret_cast<VSK_KRDLUNLIST*>(room.data());
    with_each_planted(kStore, [list] {
        list->NumberOfEntries = 8;
        EXPECT_EQ(answer_within([list] { return VSK_GetKRDLunList(kSli4, nullptr, nullptr, 1, list); }), 35u);
        EXPECT_EQ(answer_within([] {
                      HBA_WWN port = kPort, target = kTarget;
                      return VSK_SetKRDLun(kSli4, &port, &target, 5, 1, 1);
                  }),
                  35u);
    });
    EXPECT_EQ(store_dir(), std::vector<std::string>{});
}

int run_tool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST_F(Priority, FailedStoreWriteLeavesThePreviousStore) {
    HBA_WWN port = kPort, target = kTarget;
    VSK_KRDLUNSETINFO s = set_info(5, 1, 3);
    ASSERT_EQ(VSK_SetKRDLunV2(kSli4, &port, &target, 1, &s), 0u);
    ASSERT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 6, 1, 1), 0u);
    const std::string stored = read_file(kStore);
    const std::vector<std::string> files = store_dir();

    struct Case {
        const char* name;
        const char* rule;
    };
    // The new store was written but could not be made safe, or not put in place.
    for (const Case& c : {Case{"sync", "file fsync:krd.conf* errno=EIO"}, Case{"rename", "file rename:krd.conf errno=EIO"}}) {
        clear_faults();
        add_fault(c.rule);
        EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 8, 1, 1), 35u) << c.name;
        EXPECT_EQ(journal_lines("req=file").size(), c.name == std::string("sync") ? 1u : 2u) << c.name;
        EXPECT_EQ(read_file(kStore), stored) << c.name;
        EXPECT_EQ(store_dir(), files) << c.name;
    }
    // The process dies between writing the new store and putting it in place.
    clear_faults();
    add_fault("file rename:krd.conf crash");
    EXPECT_EQ(run_tool({SETTINGS_TOOL, "krd", "9"}), 128 + SIGKILL);
    EXPECT_EQ(read_file(kStore), stored);
    clear_faults();
    EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 8, 1, 1), 0u);
    EXPECT_EQ(read_file(kStore), stored + "krdlun: 0x10000000c9400001 0x10000000c9400001 0x5006016000004001 0x8 0x0\n");
    EXPECT_EQ(read_file(kStoreOld), stored);
    // The next change cleared away the new store the dead writer left.
    EXPECT_EQ(store_dir(), files);
}

// A change cancelled at any cancellation point it reaches leaves the store as it was or as changed,
// and nothing beside it: no new store, no descriptor.
TEST_F(Priority, AChangeCancelledAnywhereLeavesTheStoreWholeAndNothingBesideIt) {
    if (!cancel_points::kCancellationRuns)
        GTEST_SKIP() << "AddressSanitizer's runtime cannot unwind a cancelled thread through instrumented frames";
    HBA_WWN port = kPort, target = kTarget;
    ASSERT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 5, 1, 1), 0u);
    ASSERT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 6, 1, 1), 0u);
    const std::string before = read_file(kStore);
    const std::string changed = before + "krdlun: 0x10000000c9400001 0x10000000c9400001 0x5006016000004001 0x8 0x0\n";
    const std::vector<std::string> files = store_dir();
    const size_t descriptors = cancel_points::open_descriptors();
    const long points = cancel_points::cancel_at_each_point(
        [] {
            HBA_WWN p = kPort, t = kTarget;
            VSK_SetKRDLun(kSli4, &p, &t, 8, 1, 1);
        },
        [&](long n) {
            SCOPED_TRACE("cancellation point " + std::to_string(n));
            const std::string now = read_file(kStore);
            EXPECT_TRUE(now == before || now == changed) << now;
            EXPECT_EQ(store_dir(), files);
            EXPECT_EQ(cancel_points::open_descriptors(), descriptors);
            if (now == changed) {
                EXPECT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 8, 1, 0), 0u);  // as before, for the next cut
            }
            return !HasFailure();
        });
    EXPECT_GT(points, 5) << "the change met fewer cancellation points than it has writes";
}

// Files a person keeps beside the store, whatever they are named, outlive every change: the library
// removes only a new store of its own.
TEST_F(Priority, FilesBesideTheStoreOutliveEveryChange) {
    const std::vector<std::string> mine = {"krd.conf.backup", "krd.conf.241217", "krd.conf.orig.1", "krd.conf.old2",
                                           "krd.conf.Ab12Cd", "krd.conf.XXXXXX", "krd.conf.lock",  "krd.conf."};
    const std::string dir = "/usr/sbin/zorvfcoe/";
    for (const std::string& name : mine)
        std::ofstream(dir + name) << "kept by hand: " << name << "\n";
    HBA_WWN port = kPort, target = kTarget;
    for (uint64_t change = 0; change < 10; ++change)
        ASSERT_EQ(VSK_SetKRDLun(kSli4, &port, &target, 0x40 + change / 2, 1, change % 2 == 0 ? 1 : 0), 0u) << change;
    for (const std::string& name : mine)
        EXPECT_EQ(read_file(dir + name), "kept by hand: " + name + "\n") << name;
    std::vector<std::string> want = mine;
    want.insert(want.end(), {"krd.conf", "krd.conf.old"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(store_dir(), want);
}

// A writer killed after recording its new store's name but before making it (a library before the
// record held the file's identity) leaves a record that may name a person's file of the same shape:
// the next change leaves that file alone, as it does a file whose device or inode is not the
// recorded one.
TEST_F(Priority, AStaleRecordNamingAPersonsFileLeavesItAlone) {
    const std::string person = "/usr/sbin/zorvfcoe/krd.conf.241217";
    const std::string lock = "/var/lib/libvoska/krd.conf.lock";
    ::mkdir("/var/lib/libvoska", 0700);
    HBA_WWN port = kPort, target = kTarget;
    std::ofstream(person) << "kept by hand\n";
    struct stat st {};
    ASSERT_EQ(::stat(person.c_str(), &st), 0);
    const auto dev = static_cast<unsigned long long>(st.st_dev);
    const auto ino = static_cast<unsigned long long>(st.st_ino);
    const std::string name = "krd.conf.241217 ";
    const std::string records[] = {
        "krd.conf.241217",
        name + std::to_string(dev) + " " + std::to_string(ino + 1),
        name + std::to_string(dev + 1) + " " + std::to_string(ino),
        name + "x y",
    };
    uint64_t lun = 0x60;
    for (const std::string& record : records) {
        std::ofstream(lock, std::ios::trunc) << record;
        ASSERT_EQ(VSK_SetKRDLun(kSli4, &port, &target, lun++, 1, 1), 0u) << record;
        EXPECT_EQ(read_file(person), "kept by hand\n") << record;
        EXPECT_EQ(read_file(lock), "") << record;  // the record was done with
    }
    EXPECT_EQ(store_dir(), (std::vector<std::string>{"krd.conf", "krd.conf.241217", "krd.conf.old"}));
}

// Processes changing the store at once lose nothing: every record each of them was told is stored
// is there, and none was refused.
TEST_F(Priority, ProcessesChangingTheStoreAtOnceLoseNothing) {
    constexpr int kProcesses = 4, kEach = 10;
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcesses; ++p) {
        const std::string first = std::to_string(0x100 + p * kEach), count = std::to_string(kEach);
        const char* argv[] = {SETTINGS_TOOL, "krd", first.c_str(), count.c_str(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        pids.push_back(pid);
    }
    for (const pid_t pid : pids) {
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    std::vector<uint8_t> room = lun_list_room(64);
    auto* list = reinterpret_cast<VSK_KRDLUNLIST*>(room.data());
    list->NumberOfEntries = 64;
    HBA_WWN port = kPort, target = kTarget;
    ASSERT_EQ(VSK_GetKRDLunList(kSli4, &port, &target, 1, list), 0u);
    std::vector<uint64_t> luns;
    for (uint32_t i = 0; i < list->NumberOfEntries; ++i)
        luns.push_back(list->entry[i].osLun);
    std::sort(luns.begin(), luns.end());
    std::vector<uint64_t> want;
    for (uint64_t lun = 0x100; lun < 0x100 + kProcesses * kEach; ++lun)
        want.push_back(lun);
    EXPECT_EQ(luns, want);
    EXPECT_EQ(store_dir(), (std::vector<std::string>{"krd.conf", "krd.conf.old"}));
}

}  // namespace
