// Authentication settings on the simulated server (libvoska/tests/settings.srv): the daemon's file
// "/etc/kestrad.conf" changed by two processes at once, passwords that never come back out, lines
// that do not read, and the driver's settings, state and authentication start.
#include "libvoska_api.h"
#include "sim_cancel_points.h"
#include "sim_failing_alloc.h"
#include "sim_journal.h"
#include "sim_planted.h"
#include "sim_syslog.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Handed to posix_spawn so that the settings tool runs with the same environment as the test.
extern char** environ;

namespace {

// Board numbers follow the order in which the library lists the boards, not the host numbers: kOff
// is board 2 although it is host3.
constexpr uint32_t kSli3 = 0;  // host0
constexpr uint32_t kSli4 = 1;  // host1
constexpr uint32_t kOff = 2;   // host3: authentication not enabled
const char* const kConf = "/etc/kestrad.conf";

// Stores the number with its most significant byte first, as names are written: 0x10000000c9300001
// gives 0x10 in wwn[0], shifted by 56, and 0x01 in wwn[7], shifted by 0.
HBA_WWN wwn(uint64_t v) {
    HBA_WWN w;
    for (int i = 0; i < 8; ++i)
        w.wwn[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    return w;
}

const HBA_WWN kLocal3 = wwn(0x10000000c9300001ULL);
const HBA_WWN kRemote3 = wwn(0x5006016000003001ULL);
const HBA_WWN kLocal4 = wwn(0x10000000c9400001ULL);
const HBA_WWN kLocalOff = wwn(0x10000000c9400002ULL);

// A missing file gives an empty string, just like an empty one, so tests that care about the
// difference ask access() as well.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the file if it is missing and replaces its content otherwise. The stream is closed, and
// so flushed, before the function returns.
void write_conf(const std::string& text) {
    std::ofstream(kConf, std::ios::trunc) << text;
}

// Type 1 is a text password. The length does not include a terminating zero, and the text must fit
// the password array because nothing is checked here.
AUTH_PASSWD_INFO text_password(const std::string& text) {
    AUTH_PASSWD_INFO p;
    std::memset(&p, 0, sizeof p);
    p.type = 1;
    p.length = static_cast<uint16_t>(text.size());
    std::memcpy(p.password, text.data(), text.size());
    return p;
}

// Type 2 is a password of arbitrary bytes, which the settings file holds as hex digits. The same
// limit on size applies as for a text.
AUTH_PASSWD_INFO raw_password(const std::vector<uint8_t>& bytes) {
    AUTH_PASSWD_INFO p;
    std::memset(&p, 0, sizeof p);
    p.type = 2;
    p.length = static_cast<uint16_t>(bytes.size());
    std::memcpy(p.password, bytes.data(), bytes.size());
    return p;
}

// Type 3 marks a side that a change leaves alone, or a current password that is not given.
AUTH_PASSWD_INFO ignore() {
    AUTH_PASSWD_INFO p;
    std::memset(&p, 0, sizeof p);
    p.type = 3;
    return p;
}

// Builds settings that the library accepts as they are, provided the timeout is in range. The
// priority lists are filled from the front and the remaining places stay 0, so the hash list reads
// 1:2:0:0.
VNY_FCSP_CONFIG config_for(const HBA_WWN& local, const HBA_WWN& remote, uint16_t timeout) {
    VNY_FCSP_CONFIG c;
    std::memset(&c, 0, sizeof c);
    c.local_entity = local;
    c.remote_entity = remote;
    c.authentication_timeout = timeout;
    c.authentication_mode = 1;
    c.authentication_type_priority[0] = 1;
    c.hash_priority[0] = 1;
    c.hash_priority[1] = 2;
    c.dh_group_priority[0] = 1;
    return c;
}

// A local password change: the remote side left as it is.
VNY_AUTH_PASSWD local_change(const AUTH_PASSWD_INFO& current, const AUTH_PASSWD_INFO& wanted) {
    VNY_AUTH_PASSWD p;
    std::memset(&p, 0, sizeof p);
    p.local_entity = kLocal3;
    p.remote_entity = kRemote3;
    // The record has a current and a new password for each side; a change may name a new one for
    // one side only.
    p.current_local_passwd = current;
    p.new_local_passwd = wanted;
    p.current_remote_passwd = ignore();
    p.new_remote_passwd = ignore();
    return p;
}

// Starts from a local change that asks for nothing, which sets the two port names, and then fills
// in the remote side.
VNY_AUTH_PASSWD remote_change(const AUTH_PASSWD_INFO& current, const AUTH_PASSWD_INFO& wanted) {
    VNY_AUTH_PASSWD p = local_change(ignore(), ignore());
    p.current_remote_passwd = current;
    p.new_remote_passwd = wanted;
    return p;
}

// Counts the reload requests that the simulated daemon has journalled so far. A test that makes
// many changes compares the count before and after each.
size_t reloads() { return journal_lines("prog=kestrad req=reload").size(); }

class AuthFile : public ::testing::Test {
protected:
    // The library must know its boards before any settings call; the simulated server has three of
    // them.
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        std::vector<VSK_BRDINFO> ba(8);
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 3u);
    }
};

// Starts a program given by its path and returns its process id, or -1 if it did not start. The
// pointers refer to the strings in args, which outlive the call, and the list must end with a null
// pointer. posix_spawn reports failure by its result, not by -1.
pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Returns the exit status, or 128 plus the signal number for a process that was killed. The test
// for a negative id matters because waitpid(-1) would wait for any child instead of reporting that
// the start failed.
int wait_for(pid_t pid) {
    int st = 0;
    if (pid < 0 || ::waitpid(pid, &st, 0) != pid)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST_F(AuthFile, TwoProcessesChangingAtOnceLoseNothing) {
    write_conf("# kestrad settings\n");
    constexpr unsigned kEach = 12;
    // Both processes work on the same file at the same time but with different remote ports, so a
    // missing entry can only mean that one process overwrote the work of the other.
    const pid_t a = spawn({SETTINGS_TOOL, "auth", "5006016000000a00", std::to_string(kEach)});
    const pid_t b = spawn({SETTINGS_TOOL, "auth", "5006016000000b00", std::to_string(kEach)});
    EXPECT_EQ(wait_for(a), 0);
    EXPECT_EQ(wait_for(b), 0);

    // Each process added, changed and removed its own ports: the ports it kept are all there.
    std::vector<uint8_t> room(4 + 8 * 64);
    auto* list = reinterpret_cast<VSK_AUTHCONFIGLIST*>(room.data());
    // The count goes in as the room available, here 64 names of 8 bytes after a 4-byte count, and
    // comes back as the number of entries found.
    list->numberOfEntries = 64;
    ASSERT_EQ(VSK_GetAuthConfigList(kSli3, kLocal3, list), 0u);
    // Each process keeps the even half of its 12 ports, which is 6, so the two together leave 12.
    EXPECT_EQ(list->numberOfEntries, kEach);
    for (uint64_t base : {0x5006016000000a00ULL, 0x5006016000000b00ULL}) {
        for (unsigned i = 0; i < kEach; ++i) {
            VNY_FCSP_CONFIG c = config_for(kLocal3, wwn(base + i), 0);
            const uint32_t rc = VSK_GetAuthConfig(kSli3, &c);
            // Ports with an odd index were removed and give 0x8001. Those with an even index must
            // carry the changed timeout of 40, not the value they were added with.
            if (i % 2 == 1) {
                EXPECT_EQ(rc, 0x8001u) << std::hex << base + i;
            } else {
                EXPECT_EQ(rc, 0u) << std::hex << base + i;
                EXPECT_EQ(c.authentication_timeout, 40) << std::hex << base + i;
            }
        }
    }
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the comment is still the first line.
    EXPECT_EQ(read_file(kConf).rfind("# kestrad settings\n", 0), 0u);
    // Every change was followed by a reload; no new file was left behind.
    EXPECT_EQ(reloads(), 2 * (2 * kEach + kEach / 2));
    // The name under which the new content would still be lying beside the file if a change had
    // not finished its replacement.
    EXPECT_NE(::access("/etc/kestrad.conf~", F_OK), 0);
}

TEST_F(AuthFile, SettingsWrittenCorrectedReadAndRemoved) {
    // The file must exist, even if empty: without it a change fails.
    write_conf("");
    AUTH_PASSWD_INFO none = ignore();
    // Three values are out of range on purpose: timeout 19 is one below the minimum, mode 4 is not
    // a valid mode, and interval 3601 is one above the maximum. Such values are corrected with a
    // message instead of being refused.
    VNY_FCSP_CONFIG c = config_for(kLocal3, kRemote3, 19);
    c.authentication_mode = 4;
    c.reauthenticate_time_interval = 3601;
    c.dh_group_priority[1] = 5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(VSK_SetAuthConfig(kSli3, &c, &none), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Adjusting Authentication Timeout to Minimum value.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Authentication Mode Invalid: Setting to default.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Adjusting Re-Authentication Interval to MAX value.\n"), std::string::npos) << out;
    // The corrections are also made in the caller's record, which is why the later calls with c
    // print nothing about them.
    EXPECT_EQ(c.authentication_timeout, 20);
    // The order on the line is local port, remote port, timeout, mode, bidirectional, types,
    // hashes, groups and interval. It shows the corrected 20, 1 and 3600, and names in upper case.
    EXPECT_EQ(read_file(kConf), "CONFIG 10000000C9300001 5006016000003001 20 1 0 1:0:0:0 1:2:0:0 1:5:0:0:0:0:0:0 3600\n");

    // The daemon's file keeps mode 0600 whatever mode it had; the reload saw it so.
    ASSERT_EQ(::chmod(kConf, 0644), 0);
    c.authentication_timeout = 60;
    c.bidirectional = 1;
    EXPECT_EQ(VSK_SetAuthConfig(kSli3, &c, &none), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(kConf, &st), 0);
    // The mask removes the file type and keeps the permission bits together with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::vector<std::string> reload = journal_lines("prog=kestrad req=reload");
    // One reload for each successful change. The second one must already see mode 0600, so the
    // mode has to be right before the daemon is told.
    ASSERT_EQ(reload.size(), 2u);
    EXPECT_NE(reload[1].find("conf_mode=0600 conf_lines=1"), std::string::npos) << reload[1];

    VNY_FCSP_CONFIG back = config_for(kLocal3, kRemote3, 0);
    EXPECT_EQ(VSK_GetAuthConfig(kSli3, &back), 0u);
    EXPECT_EQ(back.authentication_timeout, 60);
    EXPECT_EQ(back.bidirectional, 1u);
    EXPECT_EQ(back.hash_priority[1], 2);
    EXPECT_EQ(back.reauthenticate_time_interval, 3600u);

    // A bad priority list is refused before anything is written.
    const std::string before = read_file(kConf);
    // An unknown priority value, unlike a timeout out of range, is an error. The message names the
    // place and the value: place 1 holds 3.
    c.hash_priority[1] = 3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(VSK_SetAuthConfig(kSli3, &c, &none), 0x8009u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR:Unknown Hash. 1:3\n");
    EXPECT_EQ(read_file(kConf), before);
    EXPECT_EQ(reloads(), 2u);

    EXPECT_EQ(VSK_DeleteAuthConfig(kSli3, kLocal3, kRemote3, &none), 0u);
    EXPECT_EQ(read_file(kConf), "");
    // The entry is gone but the file is still there: a missing file would give 0x800D instead of
    // 0x8001.
    EXPECT_EQ(VSK_GetAuthConfig(kSli3, &back), 0x8001u);
}

// A change with each allocation failing in turn: a failure of the library's own is a failed call,
// never "password does not match" (the caller's password is right), and it leaves the file as it
// was; a change answered as made is in the file and was followed by the daemon's reload.
TEST_F(AuthFile, AFailedAllocationIsAFailedCallNeverAMismatchAndAChangeMadeIsReloaded) {
    // Finds the object that provides the ioctl in use and hands its base address to the failing
    // allocator, which needs it before the first allocation is made to fail.
    failing_alloc::driver_base = failing_alloc::base_of(dlsym(RTLD_DEFAULT, "ioctl"));
    ASSERT_NE(failing_alloc::driver_base, nullptr);
    write_conf("");
    VNY_AUTH_PASSWD set = local_change(ignore(), text_password("Secret-1"));
    // A stored password gives each change below something to verify, so an allocation can also
    // fail in the middle of that check.
    ASSERT_EQ(VSK_SetAuthPassword(kSli3, &set), 0u);
    const std::string start = read_file(kConf);
    // The lambdas capture nothing and so convert to plain function pointers. Each builds its own
    // records, so no attempt sees a record that an earlier failed one has altered.
    const std::vector<std::pair<const char*, uint32_t (*)()>> changes = {
        {"VSK_SetAuthConfig",
         [] {
             VNY_FCSP_CONFIG c = config_for(kLocal3, kRemote3, 60);
             AUTH_PASSWD_INFO pw = text_password("Secret-1");
             return VSK_SetAuthConfig(kSli3, &c, &pw);
         }},
        {"VSK_DeleteAuthConfig",
         [] {
             AUTH_PASSWD_INFO pw = text_password("Secret-1");
             return VSK_DeleteAuthConfig(kSli3, kLocal3, kRemote3, &pw);
         }},
        {"VSK_SetAuthPassword",
         [] {
             VNY_AUTH_PASSWD p = local_change(text_password("Secret-1"), text_password("Secret-2"));
             return VSK_SetAuthPassword(kSli3, &p);
         }},
    };
    for (const auto& [name, change] : changes) {
        bool hit = true;
        // Run n makes the n-th allocation fail. The loop ends with the first run that finishes
        // before reaching its n-th allocation, because by then each allocation of the change has
        // failed once.
        for (long n = 1; hit && n < 4000; ++n) {
            SCOPED_TRACE(std::string(name) + ", allocation " + std::to_string(n));
            // The previous run may have changed the file, so it is put back. This and the reload
            // count come before the failure is armed, since they allocate too.
            write_conf(start);
            const size_t reloaded = reloads();
            failing_alloc::fail_in = n;
            const uint32_t rc = change();
            // The counter has reached 0 if the chosen allocation was met. It is cleared straight
            // afterwards so that the checks below do not run into a failure themselves.
            hit = failing_alloc::fail_in == 0;
            failing_alloc::fail_in = 0;
            EXPECT_NE(rc, 0x8004u);
            // A failed allocation does not have to fail the call. If the call reports success,
            // though, the file must be changed and the daemon told exactly once; otherwise neither
            // may have happened.
            if (rc == 0) {
                EXPECT_NE(read_file(kConf), start);
                EXPECT_EQ(reloads(), reloaded + 1);
            } else {
                EXPECT_EQ(read_file(kConf), start);
                EXPECT_EQ(reloads(), reloaded);
            }
            // Stops at the first broken run, because the following ones would mostly repeat the
            // same message.
            if (HasFailure())
                return;
        }
        // If this is still true, the limit of 4000 ended the loop and later allocations were not
        // tried.
        EXPECT_FALSE(hit) << name << " made no last allocation in 4000";
    }
}

TEST_F(AuthFile, PasswordsAreVerifiedAndNeverComeBackOut) {
    write_conf("");
    // The sink has to be listening before logging is switched on, or the first messages would be
    // missed.
    SyslogSink sink;
    ASSERT_TRUE(sink.bound());
    libvoska_syslog_enable(LOG_MASK & ~LOG_BACKTRACE);
    const std::string secret = "Kx7-Secret-Local";
    // These are the same nine bytes that raw_hex spells out, so the log can be searched for the
    // form in which the file stores them.
    const std::vector<uint8_t> raw = {0xC0, 0xFF, 0xEE, 0x15, 0x90, 0x0D, 0xBE, 0xEF, 0x42};
    const std::string raw_hex = "C0FFEE15900DBEEF42";

    testing::internal::CaptureStdout();
    // A new entry takes any valid current password; the record given is not changed.
    VNY_AUTH_PASSWD p = local_change(ignore(), text_password(secret));
    // A byte-for-byte copy, so that any change to the caller's record shows, including a stored
    // password written into a side marked as ignored.
    VNY_AUTH_PASSWD copy = p;
    EXPECT_EQ(VSK_SetAuthPassword(kSli3, &p), 0u);
    EXPECT_EQ(std::memcmp(&p, &copy, sizeof p), 0);
    p = remote_change(ignore(), raw_password(raw));
    copy = p;
    EXPECT_EQ(VSK_SetAuthPassword(kSli3, &p), 0u);
    // The local side was left as it is: the caller is not told its stored password.
    EXPECT_EQ(std::memcmp(&p, &copy, sizeof p), 0);
    // Both sides share one line for the pair of ports, each as a type followed by its password;
    // the second change added the remote side to the existing line.
    EXPECT_EQ(read_file(kConf),
              "PASSWORD 10000000C9300001 5006016000003001 1 " + secret + " 2 " + raw_hex + "\n");

    // Only the types come back.
    VNY_AUTH_PASSWD q;
    // The fill shows which fields the call writes. Length and password must still hold 0xAA
    // afterwards, so neither the stored text nor its size is given out.
    std::memset(&q, 0xAA, sizeof q);
    q.local_entity = kLocal3;
    q.remote_entity = kRemote3;
    EXPECT_EQ(VSK_GetAuthPassword(kSli3, &q), 0u);
    EXPECT_EQ(q.current_local_passwd.type, 1);
    EXPECT_EQ(q.current_remote_passwd.type, 2);
    EXPECT_EQ(q.new_local_passwd.type, 3);
    EXPECT_EQ(q.current_local_passwd.length, 0xAAAA);
    for (char c : q.current_local_passwd.password)
        ASSERT_EQ(static_cast<uint8_t>(c), 0xAA);
    for (char c : q.current_remote_passwd.password)
        ASSERT_EQ(static_cast<uint8_t>(c), 0xAA);

    // Verification: right, wrong, a raw password that agrees in its first bytes only.
    AUTH_PASSWD_INFO right = text_password(secret), wrong = text_password("Kx7-Secret-Other");
    // The first eight of the nine bytes agree, so a comparison that stops at the shorter length
    // would accept it.
    AUTH_PASSWD_INFO short_raw = raw_password({raw.begin(), raw.end() - 1});
    uint8_t l[8], r[8];
    std::memcpy(l, kLocal3.wwn, 8);
    std::memcpy(r, kRemote3.wwn, 8);
    // A null pointer leaves that side out of the check, so each side can be verified by itself.
    EXPECT_EQ(verify_password(l, r, &right, nullptr), 0u);
    EXPECT_EQ(verify_password(l, r, &wrong, nullptr), 0x8004u);
    AUTH_PASSWD_INFO good_raw = raw_password(raw);
    EXPECT_EQ(verify_password(l, r, nullptr, &good_raw), 0u);
    EXPECT_EQ(verify_password(l, r, nullptr, &short_raw), 0x8004u);

    // A change with the wrong current password costs 3 seconds and changes nothing.
    const std::string before = read_file(kConf);
    // The time slept is measured as a difference, because other calls may have slept before. Three
    // seconds are 3000000 microseconds.
    const uint64_t slept = slept_us();
    p = local_change(wrong, text_password("Kx7-Another-One"));
    EXPECT_EQ(VSK_SetAuthPassword(kSli3, &p), 0x8004u);
    EXPECT_GE(slept_us() - slept, 3000000u);
    EXPECT_EQ(read_file(kConf), before);
    // A new local password that equals the stored remote one.
    p = local_change(right, raw_password(raw));
    // The current password is right here, so the refusal comes from comparing the new local
    // password with the remote one already stored: the two sides must differ.
    EXPECT_EQ(VSK_SetAuthPassword(kSli3, &p), 0x8011u);
    EXPECT_EQ(read_file(kConf), before);
    // Both sides at once is refused before the file is read.
    p = local_change(right, text_password("Kx7-Another-One"));
    // local_change marks the remote side as ignored; giving it a new password as well makes this a
    // change of both sides.
    p.new_remote_passwd = raw_password(raw);
    EXPECT_EQ(VSK_SetAuthPassword(kSli3, &p), 0x800Du);
    // A text password that would not read back whole (or would start a line of its own).
    p = local_change(right, text_password("Kx7\nCONFIG 1 2"));
    EXPECT_EQ(VSK_SetAuthPassword(kSli3, &p), 0x8006u);
    // The old password is still accepted after the refusals above, and the remote half of the line
    // must survive the change.
    p = local_change(right, text_password("Kx7-Changed-Local"));
    EXPECT_EQ(VSK_SetAuthPassword(kSli3, &p), 0u);
    EXPECT_EQ(read_file(kConf),
              "PASSWORD 10000000C9300001 5006016000003001 1 Kx7-Changed-Local 2 " + raw_hex + "\n");
    const std::string out = testing::internal::GetCapturedStdout();

    // The library told syslog about its work, and never a password.
    const std::string log = sink.drain();
    // Checked first, because the searches below would also succeed on a log that received nothing.
    EXPECT_NE(log.find("VSK_SetAuthPassword"), std::string::npos) << log;
    // Covers the old, the new and the refused password. The short C0FFEE would also catch a raw
    // password that was printed only in part.
    for (const std::string& s : {secret, std::string("Kx7-Changed-Local"), std::string("Kx7-Another-One"), raw_hex,
                                 std::string("C0FFEE")}) {
        EXPECT_EQ(log.find(s), std::string::npos) << s;
        EXPECT_EQ(out.find(s), std::string::npos) << s;
    }
    struct stat st {};
    ASSERT_EQ(::stat(kConf, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(AuthFile, LinesThatDoNotReadAreRefusedAndKept) {
    const std::string long_text(129, 'a');
    // 258 hex digits are 129 bytes, the same length as the text above, so both kinds are tested
    // with equally long passwords.
    const std::string long_raw(258, 'A');
    const std::string long_word(60, '1');
    // The fields are in order up to the last number, which is padded with 2100 zeros, so it is the
    // length of the line that is being tested.
    const std::string over_long = "CONFIG 10000000C9300001 50060160000030D0 45 1 0 1:0:0:0 1:0:0:0 1:0:0:0:0:0:0:0 " +
                                  std::string(2100, '0');
    // Two passwords that are too long, one oversized word, a line that ends early and an over-long
    // line come first. The only good line is last, which the prefix comparison further down relies
    // on.
    const std::string text =
        "# comment\n"
        "PASSWORD 10000000C9300001 50060160000030A0 1 " + long_text + " 3 0\n"
        "PASSWORD 10000000C9300001 50060160000030B0 2 " + long_raw + " 3 0\n"
        "CONFIG 10000000C9300001 50060160000030C0 45 1 0 " + long_word + " 1:0:0:0 1:0:0:0:0:0:0:0 0\n"
        "CONFIG 10000000C9300001 50060160000030C1 45 1\n" +
        over_long + "\n" +
        "config 10000000c9300001 50060160000030e0 45 2 1 1:2 1:0:0:0 0:1:2:3:4:5:0:0 0\n";
    write_conf(text);
    VNY_AUTH_PASSWD q;
    for (uint64_t remote : {0x50060160000030A0ULL, 0x50060160000030B0ULL}) {
        std::memset(&q, 0, sizeof q);
        q.local_entity = kLocal3;
        q.remote_entity = wwn(remote);
        EXPECT_EQ(VSK_GetAuthPassword(kSli3, &q), 0x800Du) << std::hex << remote;
        AUTH_PASSWD_INFO any = text_password("whatever-password");
        VNY_AUTH_PASSWD p = local_change(any, text_password("a-new-password"));
        p.remote_entity = wwn(remote);
        // The getter reports the unreadable line with 0x800D, while a change gets 0x8004: with no
        // readable password stored, the given one cannot be confirmed.
        EXPECT_EQ(VSK_SetAuthPassword(kSli3, &p), 0x8004u) << std::hex << remote;
    }
    for (uint64_t remote : {0x50060160000030C0ULL, 0x50060160000030C1ULL, 0x50060160000030D0ULL}) {
        VNY_FCSP_CONFIG c = config_for(kLocal3, wwn(remote), 77);
        EXPECT_EQ(VSK_GetAuthConfig(kSli3, &c), 0x800Du) << std::hex << remote;
        // The caller's 77 is still there, so a line that does not read leaves no half-filled
        // record.
        EXPECT_EQ(c.authentication_timeout, 77);
    }
    EXPECT_EQ(read_file(kConf), text);

    // A good line among them reads (any case, lists shorter than their places), and a change of it
    // keeps every other line as it was.
    VNY_FCSP_CONFIG c = config_for(kLocal3, wwn(0x50060160000030E0ULL), 0);
    // The line lists the types as 1:2, so the third place is not mentioned. The 9 shows that
    // reading leaves such a place as the caller had it.
    c.authentication_type_priority[2] = 9;
    EXPECT_EQ(VSK_GetAuthConfig(kSli3, &c), 0u);
    EXPECT_EQ(c.authentication_timeout, 45);
    EXPECT_EQ(c.authentication_mode, 2);
    EXPECT_EQ(c.bidirectional, 1u);
    EXPECT_EQ(c.authentication_type_priority[1], 2);
    EXPECT_EQ(c.authentication_type_priority[2], 9);
    EXPECT_EQ(c.dh_group_priority[5], 5);
    AUTH_PASSWD_INFO none = ignore();
    // The marker is removed before the settings are written back.
    c.authentication_type_priority[2] = 0;
    c.authentication_timeout = 50;
    EXPECT_EQ(VSK_SetAuthConfig(kSli3, &c, &none), 0u);
    const std::string after = read_file(kConf);
    // The changed entry is the last line and is written again in upper case. Cutting both texts
    // just before it leaves the other lines, which must agree byte for byte.
    EXPECT_EQ(after.substr(0, after.rfind("CONFIG 10000000C9300001 50060160000030E0 ")),
              text.substr(0, text.rfind("config 10000000c9300001")));

    // A PASSWORD line that does not read cannot be checked, and never keeps its pair from going.
    for (const char* remote : {"50060160000030A0", "50060160000030B0"}) {
        // Any valid password will do for these pairs, since there is nothing readable to compare
        // it with.
        AUTH_PASSWD_INFO any = text_password("whatever-password");
        EXPECT_EQ(VSK_DeleteAuthConfig(kSli3, kLocal3, wwn(std::stoull(remote, nullptr, 16)), &any), 0u) << remote;
        EXPECT_EQ(read_file(kConf).find(remote), std::string::npos) << remote;
    }
    // The CONFIG line of a pair that was not deleted stays in the file although it does not read.
    EXPECT_NE(read_file(kConf).find("50060160000030C0"), std::string::npos);
}

TEST_F(AuthFile, BoardsAndPortsTheFileDoesNotServe) {
    write_conf("");
    AUTH_PASSWD_INFO none = ignore();
    VNY_FCSP_CONFIG c = config_for(kLocal4, kRemote3, 45);
    testing::internal::CaptureStdout();
    EXPECT_EQ(VSK_SetAuthConfig(kSli4, &c, &none), 0x8009u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid request for SLI4 type board\n");
    // The board number is a valid one here and below, so the refusals come from the local port
    // named in the record.
    c = config_for(kLocalOff, kRemote3, 45);
    EXPECT_EQ(VSK_GetAuthConfig(kSli3, &c), 0x800Du);  // authentication not enabled on that port
    c = config_for(wwn(0x10000000c9ffffffULL), kRemote3, 45);
    EXPECT_EQ(VSK_GetAuthConfig(kSli3, &c), 0x800Du);  // no such port
    std::vector<uint8_t> room(12);
    auto* list = reinterpret_cast<VSK_AUTHCONFIGLIST*>(room.data());
    list->numberOfEntries = 1;
    // The list call reports an unknown port with 0x8005, where the single lookup above gives
    // 0x800D.
    EXPECT_EQ(VSK_GetAuthConfigList(kSli3, wwn(0x10000000c9ffffffULL), list), 0x8005u);

    // Without the file the getters fail at once, the changers after the wait.
    ASSERT_EQ(::unlink(kConf), 0);
    c = config_for(kLocal3, kRemote3, 45);
    testing::internal::CaptureStdout();
    // The two results differ for the same missing file: 0x800D from the getter and 0x8004 from the
    // change. Each prints the message once, which makes the two lines expected below.
    EXPECT_EQ(VSK_GetAuthConfig(kSli3, &c), 0x800Du);
    EXPECT_EQ(VSK_SetAuthConfig(kSli3, &c, &none), 0x8004u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Unable to open Config File /etc/kestrad.conf\n"
              "ERROR: Unable to open Config File /etc/kestrad.conf\n");
    // A failed change must not create the file, and the daemon is not told.
    EXPECT_NE(::access(kConf, F_OK), 0);
    EXPECT_EQ(reloads(), 0u);
}

// A change cancelled at any cancellation point it reaches leaves the file as it was or as changed, and
// nothing beside it: no new file, no descriptor, no reload command still running.
TEST_F(AuthFile, AChangeCancelledAnywhereLeavesTheFileWholeAndNothingBesideIt) {
    if (!cancel_points::kCancellationRuns)
        GTEST_SKIP() << "AddressSanitizer's runtime cannot unwind a cancelled thread through instrumented frames";
    // Builds its records on each call, so a cancelled run cannot leave a half-changed one for the
    // next.
    auto change = [] {
        AUTH_PASSWD_INFO none = ignore();
        VNY_FCSP_CONFIG c = config_for(kLocal3, kRemote3, 45);
        return VSK_SetAuthConfig(kSli3, &c, &none);
    };
    const std::string before = "# kestrad settings\n";
    write_conf(before);
    // One complete run first, to learn what the finished file looks like; the file is then put
    // back for the cancelled runs.
    ASSERT_EQ(change(), 0u);
    const std::string changed = read_file(kConf);
    ASSERT_NE(changed, before);
    write_conf(before);
    // Both baselines are taken after the complete run, so what the library keeps open from its
    // first change is not mistaken for a leak.
    const size_t descriptors = cancel_points::open_descriptors();
    const std::set<std::string> children = cancel_points::child_processes();
    // The first function is the work to cut short and the second checks what each cut left behind,
    // returning false once a check has failed.
    const long points = cancel_points::cancel_at_each_point(
        [&change] { change(); },
        [&](long n) {
            SCOPED_TRACE("cancellation point " + std::to_string(n));
            const std::string now = read_file(kConf);
            // The content may be the old or the new one, depending on whether the cut came before
            // or after the replacement, but never a mixture or a part.
            EXPECT_TRUE(now == before || now == changed) << now;
            EXPECT_NE(::access("/etc/kestrad.conf~", F_OK), 0);
            EXPECT_EQ(cancel_points::open_descriptors(), descriptors);
            EXPECT_EQ(cancel_points::child_processes(), children);
            write_conf(before);  // for the next cut
            return !HasFailure();
        });
    // Guards against a run that meets hardly any cancellation point and would therefore prove
    // nothing.
    EXPECT_GT(points, 5) << "the change met fewer cancellation points than it has writes and waits";
}

// A file that is not regular is refused at once by the getters, as a missing one is, and is left as it
// stands.
TEST_F(AuthFile, AFileThatIsNotRegularIsRefusedAtOnce) {
    std::vector<uint8_t> room(4 + 8 * 8);
    auto* list = reinterpret_cast<VSK_AUTHCONFIGLIST*>(room.data());
    // The body runs for each kind of planted file, so the entry count is set again and the output
    // is captured separately each time.
    with_each_planted(kConf, [list] {
        list->numberOfEntries = 8;
        testing::internal::CaptureStdout();
        // The time limit is part of the test: a plain open of a FIFO for reading, for example,
        // waits until a writer appears.
        EXPECT_EQ(answer_within([list] { return VSK_GetAuthConfigList(kSli3, kLocal3, list); }), 0x800Du);
        EXPECT_EQ(answer_within([] {
                      VNY_FCSP_CONFIG c = config_for(kLocal3, kRemote3, 45);
                      return VSK_GetAuthConfig(kSli3, &c);
                  }),
                  0x800Du);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "ERROR: Unable to open Config File /etc/kestrad.conf\n"
                  "ERROR: Unable to open Config File /etc/kestrad.conf\n");
    });
    EXPECT_EQ(reloads(), 0u);
}

// ---- Through the driver ---------------------------------------------------------------------------

class AuthDriver : public AuthFile {};

TEST_F(AuthDriver, StatusReadAndAuthenticationStarted) {
    VSK_AUTHSTATUS s;
    std::memset(&s, 0, sizeof s);
    s.local_entity = kLocal3;
    s.remote_entity = wwn(~0ULL);
    // Read before authentication is started, so state 1 here is the starting point for the change
    // to 3 below.
    EXPECT_EQ(VSK_GetAuthStatus(0, &s), 0u);
    EXPECT_EQ(s.auth_state, 1);

    EXPECT_EQ(VSK_InitiateAuthentication(0, kLocal3, kRemote3), 0u);
    const std::vector<std::string> started = journal_lines("attr=tfcd_authenticate");
    ASSERT_EQ(started.size(), 1u);
    // The driver is given the remote name as 16 hex digits without a prefix; the simulator shows
    // it again as the target number it read from them.
    EXPECT_NE(started[0].find("host=0 attr=tfcd_authenticate value=\"5006016000003001\" target=0x5006016000003001 errno=0"),
              std::string::npos)
        << started[0];
    EXPECT_EQ(VSK_GetAuthStatus(0, &s), 0u);
    EXPECT_EQ(s.auth_state, 3);
    EXPECT_EQ(s.auth_type, 1);
    EXPECT_EQ(s.dhGroup, 1);
    EXPECT_EQ(s.hash, 1);
    EXPECT_EQ(s.localAuth, 1u);
    EXPECT_EQ(s.remoteAuth, 0u);

    // The driver refuses a port it cannot reach; a port without authentication is refused at once.
    EXPECT_EQ(VSK_InitiateAuthentication(0, kLocal3, wwn(0x5006016000009999ULL)), 0x800Du);
    EXPECT_EQ(VSK_InitiateAuthentication(0, kLocalOff, kRemote3), 0x800Du);
    // Two lines for three attempts: the successful start and the one the driver refused. The start
    // on the port without authentication never reached the driver.
    EXPECT_EQ(journal_lines("attr=tfcd_authenticate").size(), 2u);

    struct Case {
        const char* state;
        uint8_t reason;
    };
    // The first text contains the second one, so they have to be told apart: 5 when Busy follows
    // and 4 without it. A failure text that is not known gives the general reason 1.
    for (const Case& c : {Case{"Failed - LS_RJT Busy", 5}, Case{"Failed - LS_RJT", 4}, Case{"Failed - ELS Timeout", 2},
                          Case{"Failed - Transaction Timeout", 3}, Case{"Failed - AUTH RJT", 6},
                          Case{"Failed - something else", 1}}) {
        std::ofstream("/sys/class/scsi_host/host0/auth_state", std::ios::trunc) << c.state << "\n";
        EXPECT_EQ(VSK_GetAuthStatus(0, &s), 0u) << c.state;
        EXPECT_EQ(s.auth_state, 4) << c.state;
        EXPECT_EQ(s.auth_failReason, c.reason) << c.state;
    }
    s.remote_entity = kRemote3;
    // A preset to see whether the call writes the state. For this remote port it fails with 0x8005
    // but sets the state to 1; for the port without authentication below, the 9 is left alone.
    s.auth_state = 9;
    EXPECT_EQ(VSK_GetAuthStatus(0, &s), 0x8005u);
    EXPECT_EQ(s.auth_state, 1);
    s.local_entity = kLocalOff;
    s.auth_state = 9;
    EXPECT_EQ(VSK_GetAuthStatus(0, &s), 0x800Du);
    EXPECT_EQ(s.auth_state, 9);
}

TEST_F(AuthDriver, SettingsKeptPersistedAndDeletedByTheDriver) {
    // A 12-byte header and four entries of 48 bytes. The vector starts zeroed, so fields that are
    // not set below are 0.
    std::vector<uint8_t> room(12 + 48 * 4);
    auto* list = reinterpret_cast<VNY_FCSP_CONFIG_LIST*>(room.data());
    list->entry_cnt = 2;
    for (int i = 0; i < 2; ++i) {
        VNY_FCSP_CONFIG_V2& e = list->cfg_entry[i];
        e.local_entity = kLocal4;
        e.remote_entity = wwn(0x5006016000004001ULL + static_cast<uint64_t>(i));
        // The entries differ in remote port and timeout, 50 and 51, so the read below can show
        // that the second one kept its own values.
        e.authentication_timeout = static_cast<uint16_t>(50 + i);
        e.authentication_type_priority[0] = 1;
    }
    EXPECT_EQ(VSK_SetAuthConfigV2(kSli4, list), 0u);

    std::vector<uint8_t> back_room(12 + 48 * 4);
    auto* back = reinterpret_cast<VNY_FCSP_CONFIG_LIST*>(back_room.data());
    // The count goes in as the room for entries, four, and comes back as the two that were stored.
    back->entry_cnt = 4;
    EXPECT_EQ(VSK_GetAuthConfigV2(kSli4, kLocal4, back, 0), 0u);
    EXPECT_EQ(back->entry_cnt, 2u);
    EXPECT_EQ(back->cfg_entry[1].authentication_timeout, 51);
    const std::vector<std::string> get = journal_lines("cmd=15 op=2");
    ASSERT_EQ(get.size(), 1u);
    EXPECT_NE(get[0].find("wwpn=10000000c9400001 found=2"), std::string::npos) << get[0];

    VNY_AUTH_PASSWD_V2 pw;
    std::memset(&pw, 0, sizeof pw);
    pw.local_entity = kLocal4;
    pw.remote_entity = wwn(0x5006016000004001ULL);
    pw.local_passwd = text_password("V2-Local-Secret");
    // The remote side is left alone, which the journal shows as type 3. The local text has 15
    // characters, and that is the length the driver receives.
    pw.remote_passwd = ignore();
    EXPECT_EQ(VSK_SetAuthPasswordV2(kSli4, &pw), 0u);
    EXPECT_NE(journal_lines("cmd=15 op=4")[0].find("local_type=1 local_len=15 remote_type=3"), std::string::npos);
    EXPECT_EQ(VSK_GetAuthPasswordV2(kSli4, &pw, 0), 0u);
    EXPECT_EQ(pw.local_passwd.type, 1);

    EXPECT_EQ(VSK_PersistAuthConfig(kSli4), 0u);
    // The simulator keeps the adapter's persisted object as a file, so its presence shows directly
    // whether persisting and deleting took effect.
    const std::string object = sim_state() + "/adapters/fc4/objects/2f6472697665722f617574682e636667";
    EXPECT_EQ(::access(object.c_str(), F_OK), 0);
    // The list still holds both entries, but with a count of 1 only the first is deleted, so one
    // is left to read back.
    list->entry_cnt = 1;
    EXPECT_EQ(VSK_DeleteAuthConfigV2(kSli4, list, 0), 0u);
    // The earlier read set the count to 2, so the room has to be given again.
    back->entry_cnt = 4;
    EXPECT_EQ(VSK_GetAuthConfigV2(kSli4, kLocal4, back, 0), 0u);
    EXPECT_EQ(back->entry_cnt, 1u);
    EXPECT_EQ(VSK_DeleteAuthConfigObject(kSli4), 0u);
    EXPECT_NE(::access(object.c_str(), F_OK), 0);
    // The driver has no object left to delete: its answer comes back as it is.
    EXPECT_EQ(VSK_DeleteAuthConfigObject(kSli4), static_cast<uint32_t>(-ENOENT));

    // A failing persist is 0x800D; other failures are the driver's value.
    add_fault("vendor 15 result=-5");
    EXPECT_EQ(VSK_PersistAuthConfig(kSli4), 0x800Du);
    add_fault("vendor 15 count=1 result=-5");
    // The driver's -5 comes back converted to unsigned, 0xFFFFFFFB, whereas the same failure of a
    // persist is replaced by 0x800D.
    EXPECT_EQ(VSK_SetAuthConfigV2(kSli4, list), static_cast<uint32_t>(-5));
}

TEST_F(AuthDriver, BoardsTheDriverFamilyDoesNotServe) {
    std::vector<uint8_t> room(12 + 48);
    auto* list = reinterpret_cast<VNY_FCSP_CONFIG_LIST*>(room.data());
    testing::internal::CaptureStdout();
    EXPECT_EQ(VSK_SetAuthConfigV2(kSli3, list), 0x8009u);
    // Board 7 does not exist among the three, yet it is answered like a board of the wrong family,
    // with the SLI-1 message.
    EXPECT_EQ(VSK_PersistAuthConfig(7), 0x8009u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid request for SLI3 type board\nInvalid request for SLI-1 type board\n");
    EXPECT_EQ(VSK_SetAuthConfigV2(kOff, list), 0x800Du);       // authentication not enabled
    EXPECT_EQ(VSK_DeleteAuthConfigObject(kOff), static_cast<uint32_t>(-ENOENT));  // it is not asked
    // Switching authentication on or off is answered with 0x8030 even on the SLI-4 board, which
    // does accept the other driver calls.
    EXPECT_EQ(VSK_EnableAuthentication(kSli4), 0x8030u);
    EXPECT_EQ(VSK_DisableAuthentication(kSli4), 0x8030u);
    // None of the refused settings calls got as far as the driver.
    EXPECT_TRUE(journal_lines("cmd=15 op=1").empty());
}

// A plain TEST without the fixture, because its SetUp calls VSK_InitDiagEnv and these calls must
// be made before that has happened.
TEST(AuthDriverUninitialised, NoHostListMeansNotInitialised) {
    std::vector<uint8_t> room(12 + 48);
    EXPECT_EQ(VSK_SetAuthConfigV2(1, reinterpret_cast<VNY_FCSP_CONFIG_LIST*>(room.data())), 0x800Cu);
    EXPECT_EQ(VSK_PersistAuthConfig(1), 0x800Cu);
}

}  // namespace
