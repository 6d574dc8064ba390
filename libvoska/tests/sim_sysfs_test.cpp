// Sysfs access through the compatibility tables, run inside the simulated server (scan fixture,
// driver zorvfcoe, management version 2.0).
#include "vsk_api.h"
#include "vsk_mmm.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char* const host2 = "/sys/class/scsi_host/host2/";

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

std::unique_ptr<vsk_host> host_record(uint32_t id, const char* fwrev) {
    auto h = std::make_unique<vsk_host>();
    h->id = id;
    h->firmware_revision = fwrev;
    return h;
}

TEST(DriverModule, PrefixComesFromTheModuleTools) {
    EXPECT_TRUE(vsk_zorvfcoe_installed());
    char name[64];
    EXPECT_EQ(get_parm_util(name, sizeof name, topology), 17);
    EXPECT_STREQ(name, "zorvfcoe_topology");
    char small[8];
    EXPECT_EQ(get_parm_util(small, sizeof small, topology), 7);
    EXPECT_STREQ(small, "zorvfco");
    EXPECT_EQ(mmm_set_sys_class(), mmm_sys_class_zorvfcoe_template);
}

TEST(SysfsRead, TextThroughTheTables) {
    char buf[64];
    EXPECT_EQ(vsk_sysfs_read_str(host2, "serialnum", buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "ZQSCAN0001");

    // One line of at most buff_len - 2 characters.
    char small[6];
    EXPECT_EQ(vsk_sysfs_read_str(host2, "serialnum", small, sizeof small), small);
    EXPECT_STREQ(small, "ZQSC");
}

TEST(SysfsRead, EmptyFileReadsEmptyNeverTheOldBuffer) {
    char buf[64];
    std::strcpy(buf, "previous content");
    EXPECT_EQ(vsk_sysfs_read_str(host2, "zorvfcoe_drvr_stat_data", buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(vsk_sysfs_read_text(host2, "zorvfcoe_drvr_stat_data"));
}

TEST(SysfsRead, RefusedAttributeIsNeverOpened) {
    // "proc_name" exists and holds text, but no table row names it; "tfcd_log_verbose" is the
    // other driver's name and we create it here.
    const std::string planted = std::string(host2) + "tfcd_log_verbose";
    write_file(planted, "0x7\n");
    for (const char* name : {"proc_name", "tfcd_log_verbose"}) {
        char buf[64];
        std::strcpy(buf, "previous");
        EXPECT_EQ(vsk_sysfs_read_str(host2, name, buf, sizeof buf), nullptr) << name;
        EXPECT_STREQ(buf, "") << name;
        EXPECT_EQ(vsk_sysfs_test_file(host2, name), 0) << name;
        EXPECT_EQ(vsk_sysfs_read_hexuint32(host2, name), 0u) << name;
        EXPECT_EQ(vsk_sysfs_write_str(host2, name, "online"), 2) << name;
        uint8_t raw[4] = {};
        EXPECT_EQ(vsk_sysfs_read_binfile(host2, name, raw, 0, sizeof raw), 0) << name;
        EXPECT_EQ(vsk_sysfs_write_binfile(host2, name, raw, 0, sizeof raw), 0) << name;
        EXPECT_EQ(vsk_sysfs_lock_binfile(host2, name), -1) << name;
    }
    EXPECT_EQ(read_file(planted), "0x7\n");
    EXPECT_EQ(read_file(std::string(host2) + "proc_name"), "zorvfcoe\n");
    ::unlink(planted.c_str());

    // Attributes that no table lists at all.
    EXPECT_EQ(vsk_host_quarn_lock(nullptr), -1);
    auto h = host_record(2, "x, sli-4:2:a");
    EXPECT_EQ(vsk_host_quarn_lock(h.get()), -1);
    uint8_t raw[16];
    EXPECT_EQ(vsk_host_slimem_read(h.get(), raw, 0, sizeof raw), 0);
    EXPECT_EQ(vsk_host_stats_read(h.get(), raw, 0, sizeof raw), 0);
}

TEST(SysfsRead, NumbersAndHexadecimalForms) {
    const char* fc = "/sys/class/fc_host/host2/";
    EXPECT_EQ(vsk_sysfs_read_hexuint64(fc, "port_name"), 0x10000090fa000002ull);
    EXPECT_EQ(vsk_sysfs_read_hexuint32(fc, "port_id"), 0x010200u);
    EXPECT_EQ(vsk_sysfs_read_int(host2, "unique_id"), 2);
    EXPECT_EQ(vsk_sysfs_read_uint(host2, "unique_id"), 2u);
    // Hexadecimal readers want the "0x" form: "2" reads as 0.
    EXPECT_EQ(vsk_sysfs_read_hexuint64(host2, "unique_id"), 0u);
    EXPECT_EQ(vsk_sysfs_read_hexuint32(host2, "unique_id"), 0u);
    // Text that is no number reads as 0.
    EXPECT_EQ(vsk_sysfs_read_int(host2, "serialnum"), 0);
    // Statistics one level below the host directory (error counters do not move with traffic).
    auto h = host_record(2, "x");
    EXPECT_EQ(vsk_host_stat_read(h.get(), "error_frames"), 0u);
    write_file("/sys/class/fc_host/host2/statistics/error_frames", "0x1234\n");
    EXPECT_EQ(vsk_host_stat_read(h.get(), "error_frames"), 0x1234u);
    EXPECT_EQ(vsk_host_stat_read(h.get(), "fcp_input_requests"), 0u);  // not in the tables
}

TEST(SysfsWrite, TextAndHexValues) {
    const std::string path = std::string(host2) + "zorvfcoe_log_verbose";
    EXPECT_EQ(vsk_sysfs_write_hexuint64(host2, "zorvfcoe_log_verbose", 0x10ff), 0);
    EXPECT_EQ(read_file(path), "0x10ff\n");  // the driver shows the value it took
    EXPECT_EQ(vsk_sysfs_read_hexuint64(host2, "zorvfcoe_log_verbose"), 0x10ffu);
    EXPECT_EQ(vsk_sysfs_write_str(host2, "zorvfcoe_log_verbose", "0x0\n"), 0);
    EXPECT_EQ(read_file(path), "0x0\n");
}

TEST(SysfsWrite, FailedWriteComesBackAsItsErrorNumber) {
    // A write that fails after the open: with a file size limit of 0 the kernel refuses it with
    // EFBIG. Done in a child so the limit stays there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit none {0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        const int rc = vsk_sysfs_write_str(host2, "zorvfcoe_log_verbose", "0x1");
        ::_exit(rc == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // An attribute that cannot be opened gives 2.
    EXPECT_EQ(vsk_sysfs_write_str("/sys/class/scsi_host/host99/", "board_mode", "online"), 2);
}

TEST(SysfsRaw, BinaryReadAndWriteAtOffsets) {
    auto h = host_record(2, "x");
    uint8_t in[8];
    std::memset(in, 0xAA, sizeof in);
    EXPECT_EQ(vsk_host_ctlreg_read(h.get(), in, 14, sizeof in), 8);
    const uint8_t want[8] = {};
    EXPECT_EQ(std::memcmp(in, want, 8), 0);
    // The register window of an SLI-4 port takes no writes: the driver refuses them.
    uint8_t out[8] = {};
    EXPECT_EQ(vsk_host_ctlreg_write(h.get(), out, 16, sizeof out), -1);
    EXPECT_EQ(vsk_host_ctlreg_read(h.get(), in, 252, sizeof in), 4);  // short read at the end

    h->pci_dev = "/sys/devices/pci0000:00/0000:00:03.0/0000:05:00.2/";
    uint8_t cfg[4] = {};
    EXPECT_EQ(vsk_host_pcireg_read(h.get(), cfg, 0, sizeof cfg), 4);
    EXPECT_EQ(cfg[0] | cfg[1] << 8, 0x10DF);
    EXPECT_EQ(cfg[2] | cfg[3] << 8, 0x0714);
    h->pci_dev.reset();
    EXPECT_EQ(vsk_host_pcireg_read(h.get(), cfg, 0, sizeof cfg), 0);
}

TEST(SysfsHost, DriverVersionOnlineAndParameters) {
    auto h = host_record(2, "10.2.370.15, sli-4:2:a");
    char ver[16];
    EXPECT_EQ(vsk_host_drv_ver(h.get(), ver, sizeof ver), 12);
    EXPECT_STREQ(ver, "12.0.193.14");
    char cut[5];
    EXPECT_EQ(vsk_host_drv_ver(h.get(), cut, sizeof cut), 5);
    EXPECT_STREQ(cut, "12.0");

    EXPECT_EQ(vsk_host_is_online(h.get()), 1);
    auto missing = host_record(99, "x");
    EXPECT_EQ(vsk_host_is_online(missing.get()), -1);
    EXPECT_EQ(vsk_host_online(missing.get()), -1);

    // The driver shows log_verbose in hexadecimal and topology in decimal: a new value goes in the
    // form of the old one.
    const std::string verbose = std::string(host2) + "zorvfcoe_log_verbose";
    const std::string topo = std::string(host2) + "zorvfcoe_topology";
    uint32_t old = 7;
    EXPECT_EQ(vsk_host_param_write(h.get(), "zorvfcoe_log_verbose", 0x20, &old, nullptr), 0);
    EXPECT_EQ(old, 0u);
    EXPECT_EQ(read_file(verbose), "0x20\n");
    EXPECT_EQ(vsk_host_param_write(h.get(), "zorvfcoe_topology", 3, &old, nullptr), 0);
    EXPECT_EQ(old, 0u);
    EXPECT_EQ(read_file(topo), "3\n");
    EXPECT_EQ(vsk_host_param_write(h.get(), "zorvfcoe_topology", 4, &old, "nolip "), 0);
    EXPECT_EQ(old, 3u);
    EXPECT_EQ(read_file(topo), "4\n");
    // The driver refuses a value outside the parameter's limits and keeps the old one.
    EXPECT_EQ(vsk_host_param_write(h.get(), "zorvfcoe_topology", 32, &old, nullptr), 1);
    EXPECT_EQ(read_file(topo), "4\n");

    uint32_t value = 7;
    EXPECT_EQ(vsk_host_param_read(h.get(), "zorvfcoe_topology", &value), 1);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(vsk_host_param_read(h.get(), "zorvfcoe_log_verbose", &value), 1);
    EXPECT_EQ(value, 0x20u);
    EXPECT_EQ(vsk_host_param_read(h.get(), "no_such_param", &value), 0);
    EXPECT_EQ(vsk_host_param_write(h.get(), "no_such_param", 1, &old, nullptr), 1);
    // A text that is no number is no parameter value.
    EXPECT_EQ(vsk_host_param_read(h.get(), "serialnum", &value), 0);
    EXPECT_EQ(vsk_host_param_write(h.get(), "serialnum", 1, &old, nullptr), 1);

    // Below SLI-4 the authentication switch is neither read nor written.
    auto sli3 = host_record(2, "2.10A7, sli-3");
    value = 77;
    EXPECT_EQ(vsk_host_param_read(sli3.get(), "zorvfcoe_enable_auth", &value), 1);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(vsk_host_param_write(sli3.get(), "zorvfcoe_enable_auth", 1, &old, nullptr), 0);
}

// The mailbox attribute lock keeps a second process out until the first releases it.
TEST(SysfsLock, SecondProcessWaitsForTheMailboxLock) {
    auto h = host_record(2, "x");
    const int fd = vsk_host_mbox_lock(h.get());
    ASSERT_GE(fd, 0);

    auto* released = static_cast<std::atomic<int>*>(
        ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(released, MAP_FAILED);
    new (released) std::atomic<int>(0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // While the parent holds it, the lock cannot be had without waiting.
        const int probe = ::open("/sys/class/scsi_host/host2/mbox", O_RDWR | O_CLOEXEC);
        const bool excluded = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (probe >= 0)
            ::close(probe);
        const char go = 'g';
        (void)!::write(ready[1], &go, 1);
        const int mine = vsk_host_mbox_lock(h.get());  // waits for the parent
        const bool after_release = released->load() == 1;
        vsk_host_mbox_unlock(mine);
        ::_exit(excluded && mine >= 0 && after_release ? 0 : 1);
    }
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    released->store(1);  // set before the release, so the child can only see 1 once it holds the lock
    EXPECT_EQ(vsk_host_mbox_unlock(fd), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::munmap(released, sizeof(std::atomic<int>));
    ::close(ready[0]);
    ::close(ready[1]);

    // The locked descriptor reads and writes the attribute from its start.
    const int again = vsk_host_mbox_lock(h.get());
    ASSERT_GE(again, 0);
    const uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_EQ(vsk_host_mbox_write(again, block, 0, sizeof block), 4);
    uint8_t back[4] = {};
    EXPECT_EQ(vsk_host_mbox_read(again, back, 0, sizeof back), 4);
    EXPECT_EQ(std::memcmp(back, block, 4), 0);
    EXPECT_EQ(vsk_host_mbox_unlock(again), 0);
}

}  // namespace
