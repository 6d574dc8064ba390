// Compatibility tables: their rows, the look-ups, and the narrowing to a driver's management version.
#include "vsk_mmm.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Narrowing writes into the rows it is given, so the tests work on a vector of copies and the
// shared templates stay as they are for the next test. Taking the array by reference lets the
// compiler deduce N, and the copy holds the whole array, including whatever follows the last
// counted row.
template <class Row, size_t N>
std::vector<Row> copy_of(const Row (&table)[N]) {
    return std::vector<Row>(table, table + N);
}

// An empty help text marks the end of a table. A row without help text in the middle would
// therefore hide itself and the rows behind it from this count and from the helpers that loop up
// to it.
template <class Row>
size_t rows_before_end(const std::vector<Row>& t) {
    size_t n = 0;
    // The size is tested first, so a table without an end row stops at its last element and is not
    // read past it.
    while (n < t.size() && t[n].window.a_help[0] != '\0')
        ++n;
    return n;
}

// The set holds file names without their directories, so two switched-off rows with the same file
// name in different directories appear once.
std::set<std::string> unsupported_files(const std::vector<MMM_SYSFS>& t) {
    std::set<std::string> off;
    for (size_t i = 0; i < rows_before_end(t); ++i)
        if (t[i].window.supported != MMM_SUPPORTED)
            off.insert(t[i].file_string);
    return off;
}

// The command number alone is the key. Rows that share a command but differ in their ioctl code
// fall together here.
std::set<uint32_t> unsupported_commands(const std::vector<MMM_BSG_IOCTL>& t) {
    std::set<uint32_t> off;
    for (size_t i = 0; i < rows_before_end(t); ++i)
        if (t[i].window.supported != MMM_SUPPORTED)
            off.insert(t[i].command);
    return off;
}

TEST(MmmTables, RowCountsAndEndRows) {
    // 92 is 37 shared rows, 10 that the second table lacks, and 45 more shared rows; 82 is 37 +
    // 45. Adding or dropping a row means changing these counts together with the fixed indices in
    // the next test.
    EXPECT_EQ(rows_before_end(copy_of(mmm_sys_class_tfcd_template)), 92u);
    EXPECT_EQ(rows_before_end(copy_of(mmm_sys_class_zorvfcoe_template)), 82u);
    EXPECT_EQ(rows_before_end(copy_of(mmm_sys_devices_template)), 4u);
    EXPECT_EQ(rows_before_end(copy_of(mmm_netlink_template)), 15u);
    EXPECT_EQ(rows_before_end(copy_of(mmm_bsg_ioctl_template)), 16u);
    EXPECT_EQ(rows_before_end(copy_of(mmm_bsg_device_template)), 2u);
}

TEST(MmmTables, ZorvfcoeTableIsTheTfcdTableRenamedWithoutNvmeAndAuthentication) {
    const auto tfcd = copy_of(mmm_sys_class_tfcd_template);
    const auto zorv = copy_of(mmm_sys_class_zorvfcoe_template);
    // Rows 0 to 36 pair up at the same index. The comparison depends on row order, so moving a row
    // in one table has to be repeated in the other.
    for (size_t i = 0; i < 37; ++i) {
        std::string name = tfcd[i].file_string;
        // Searching backwards from position 0 can match just at the start of the name.
        // "tfcd_log_verbose" loses its first five characters and becomes "zorvfcoe_log_verbose",
        // while a name without the prefix, such as "protocol", is compared unchanged.
        if (name.rfind("tfcd_", 0) == 0)
            name = "zorvfcoe_" + name.substr(5);
        EXPECT_EQ(name, zorv[i].file_string) << i;
        // The first version is compared for these rows, not the last one or the support flag.
        EXPECT_EQ(tfcd[i].window.minMinor, zorv[i].window.minMinor) << i;
        EXPECT_EQ(tfcd[i].window.minMajor, zorv[i].window.minMajor) << i;
    }
    // Behind the ten extra rows the tables run in step again, shifted by ten: row 47 pairs with
    // row 37, and row 91 with row 81. Directory and file name are compared here, the versions are
    // not.
    for (size_t i = 0; i < 45; ++i) {
        EXPECT_STREQ(tfcd[47 + i].dir_string, zorv[37 + i].dir_string) << i;
        EXPECT_STREQ(tfcd[47 + i].file_string, zorv[37 + i].file_string) << i;
    }
    // Both ends of the ten-row gap are pinned, and the last row of the shorter table, so a shifted
    // index shows up by name.
    EXPECT_STREQ(tfcd[37].file_string, "nvme_info");
    EXPECT_STREQ(tfcd[46].file_string, "auth_state");
    EXPECT_STREQ(zorv[81].file_string, "vport_state");
}

TEST(MmmWindow, CheckNamesTheReason) {
    // The four numbers are lowest major, lowest minor, highest major, highest minor: from11 covers
    // 1.1 to 9.9 and upto12 covers 1.0 to 1.2.
    const MMM_WINDOW from11{MMM_SUPPORTED, 1, 1, 9, 9, "x"};
    const MMM_WINDOW upto12{MMM_SUPPORTED, 1, 0, 1, 2, "x"};
    EXPECT_EQ(vsk_mmm_window_check(from11, 1, 1), 0);
    // 2.0 is inside although its minor is below 1, because the lowest minor counts only on the
    // lowest major.
    EXPECT_EQ(vsk_mmm_window_check(from11, 2, 0), 0);
    EXPECT_EQ(vsk_mmm_window_check(from11, 1, 0), 2);
    // The major number is judged before the minor: 0.9 and 10.0 both give 1, below and above the
    // window alike. Result 2 means the minor is too low on the lowest major, 3 that it is too high
    // on the highest major.
    EXPECT_EQ(vsk_mmm_window_check(from11, 0, 9), 1);
    EXPECT_EQ(vsk_mmm_window_check(from11, 10, 0), 1);
    EXPECT_EQ(vsk_mmm_window_check(upto12, 1, 3), 3);
    EXPECT_EQ(vsk_mmm_window_check(upto12, 1, 2), 0);
}

TEST(MmmWindow, EffectiveVersionNeverAboveTwoZero) {
    struct Case {
        uint32_t major, minor, want_major, want_minor;
    } cases[] = {{1, 0, 1, 0}, {1, 1, 1, 1}, {2, 0, 2, 0}, {3, 0, 2, 0}, {2, 5, 2, 0}, {0, 7, 0, 7}};
    for (const Case& c : cases) {
        // The last two arguments are read as well as written, so they start at 2.0 again for each
        // case; otherwise the low result of one case would cap the next. From 2.0, 1.1 replaces
        // both numbers, 2.5 leaves 2.0, and 0.7 is taken whole although its minor is larger than
        // 0.
        uint32_t major = 2, minor = 0;
        vsk_mmm_lower_version(c.major, c.minor, major, minor);
        EXPECT_EQ(major, c.want_major) << c.major << "." << c.minor;
        EXPECT_EQ(minor, c.want_minor) << c.major << "." << c.minor;
    }
}

// Names and commands are kept where the tests expect particular rows to go off. For the other
// three tables a count is enough, since they are expected to lose nothing.
struct Narrowed {
    std::set<std::string> tfcd_off, zorv_off;
    std::set<uint32_t> bsg_off;
    size_t netlink_off = 0, devices_off = 0, bsg_dev_off = 0;
};

Narrowed narrow_for(uint32_t drv_major, uint32_t drv_minor) {
    uint32_t major = 2, minor = 0;
    // The driver's version is capped before any table sees it, so a 3.0 driver narrows exactly
    // like a 2.0 one.
    vsk_mmm_lower_version(drv_major, drv_minor, major, minor);
    auto tfcd = copy_of(mmm_sys_class_tfcd_template);
    auto zorv = copy_of(mmm_sys_class_zorvfcoe_template);
    auto devices = copy_of(mmm_sys_devices_template);
    auto netlink = copy_of(mmm_netlink_template);
    auto bsg = copy_of(mmm_bsg_ioctl_template);
    auto bsg_dev = copy_of(mmm_bsg_device_template);
    // Three kinds of table share the MMM_SYSFS row type, so the kind is passed along; the netlink
    // and ioctl rows are told apart by their own types. The spans view the vectors, which are
    // changed in place and read again below.
    vsk_mmm_narrow(std::span<MMM_SYSFS>(tfcd), major, minor, vsk_mmm_kind::sys_class);
    vsk_mmm_narrow(std::span<MMM_SYSFS>(zorv), major, minor, vsk_mmm_kind::sys_class);
    vsk_mmm_narrow(std::span<MMM_SYSFS>(devices), major, minor, vsk_mmm_kind::sys_devices);
    vsk_mmm_narrow(std::span<MMM_NETLINK>(netlink), major, minor);
    vsk_mmm_narrow(std::span<MMM_BSG_IOCTL>(bsg), major, minor);
    vsk_mmm_narrow(std::span<MMM_SYSFS>(bsg_dev), major, minor, vsk_mmm_kind::bsg_device);
    Narrowed n;
    n.tfcd_off = unsupported_files(tfcd);
    n.zorv_off = unsupported_files(zorv);
    n.bsg_off = unsupported_commands(bsg);
    n.devices_off = unsupported_files(devices).size();
    n.bsg_dev_off = unsupported_files(bsg_dev).size();
    // Each comparison adds 0 or 1, so this counts rows, whereas the sizes above count distinct
    // file names.
    for (size_t i = 0; i < rows_before_end(netlink); ++i)
        n.netlink_off += netlink[i].window.supported != MMM_SUPPORTED;
    return n;
}

TEST(MmmNarrowing, ManagementVersionOneZero) {
    const Narrowed n = narrow_for(1, 0);
    const std::set<std::string> tfcd_want = {
        "protocol", "tfcd_enable_fcp_priority", "tfcd_velora_supported", "tfcd_EnableVelora", "tfcd_velora_vpt",
        "tfcd_velora_tgt", "tfcd_velora_lun", "tfcd_velora_lun_state", "tfcd_velora_lun_status",
        "tfcd_velora_priority", "tfcd_thottle_log_cnt", "tfcd_thottle_log_time", "nvme_info", "auth_state"};
    EXPECT_EQ(n.tfcd_off, tfcd_want);
    // Twelve names against fourteen above: nvme_info and auth_state have no rows in this table, so
    // they cannot be switched off.
    const std::set<std::string> zorv_want = {
        "protocol", "zorvfcoe_enable_fcp_priority", "zorvfcoe_velora_supported", "zorvfcoe_EnableVelora",
        "zorvfcoe_velora_vpt", "zorvfcoe_velora_tgt", "zorvfcoe_velora_lun", "zorvfcoe_velora_lun_state",
        "zorvfcoe_velora_lun_status", "zorvfcoe_velora_priority", "zorvfcoe_thottle_log_cnt",
        "zorvfcoe_thottle_log_time"};
    EXPECT_EQ(n.zorv_off, zorv_want);
    EXPECT_EQ(n.bsg_off, (std::set<uint32_t>{12, 13}));
    EXPECT_EQ(n.netlink_off, 0u);
    EXPECT_EQ(n.devices_off, 0u);
    EXPECT_EQ(n.bsg_dev_off, 0u);
}

TEST(MmmNarrowing, ManagementVersionOneOne) {
    // Thirteen of the fourteen files that are off at 1.0 are back at 1.1. The priority switch and
    // commands 12 and 13 need a later version, and the next test shows them on at 2.0.
    const Narrowed n = narrow_for(1, 1);
    EXPECT_EQ(n.tfcd_off, (std::set<std::string>{"tfcd_enable_fcp_priority"}));
    EXPECT_EQ(n.zorv_off, (std::set<std::string>{"zorvfcoe_enable_fcp_priority"}));
    EXPECT_EQ(n.bsg_off, (std::set<uint32_t>{12, 13}));
}

TEST(MmmNarrowing, ManagementVersionsTwoZeroAndThreeZeroChangeNothing) {
    for (uint32_t major : {2u, 3u}) {
        const Narrowed n = narrow_for(major, 0);
        EXPECT_TRUE(n.tfcd_off.empty()) << major;
        EXPECT_TRUE(n.zorv_off.empty()) << major;
        EXPECT_TRUE(n.bsg_off.empty()) << major;
        EXPECT_EQ(n.netlink_off + n.devices_off + n.bsg_dev_off, 0u) << major;
    }
}

// Narrowing switches rows off and does not switch them back on. A fresh copy at 2.0 would keep 12
// and 13, but this one has already been through 1.1, so a change of version has to start from the
// templates again.
TEST(MmmNarrowing, ARowOffStaysOff) {
    auto bsg = copy_of(mmm_bsg_ioctl_template);
    vsk_mmm_narrow(std::span<MMM_BSG_IOCTL>(bsg), 1, 1);
    vsk_mmm_narrow(std::span<MMM_BSG_IOCTL>(bsg), 2, 0);
    EXPECT_EQ(unsupported_commands(bsg), (std::set<uint32_t>{12, 13}));
}

TEST(MmmLookup, SysfsClassRows) {
    const auto tfcd = copy_of(mmm_sys_class_tfcd_template);
    const std::span<const MMM_SYSFS> t(tfcd);
    // The directory has to end in "/" and the file name must match in full. The directory counts
    // too: "tx_frames" is found under a host's statistics but not under a remote port.
    struct Case {
        const char* dir;
        const char* file;
        int want;
    } cases[] = {
        {"/sys/class/fc_host/host3/statistics/", "tx_frames", 1},
        {"/sys/class/fc_host/host3/", "port_name", 1},
        {"/sys/class/scsi_host/host3", "fwrev", 0},  // no trailing "/"
        {"/sys/class/scsi_host/host3/", "port", 0},  // only the beginning of "portnum"
        {"/sys/class/scsi_host/host3/", "portnum", 1},
        {"/sys/class/scsi_host/host3/", "mbox", 1},
        {"/sys/class/scsi_host/host3/", "quarn", 0},
        {"/sys/class/scsi_host/host3/", "slimem", 0},
        {"/sys/class/scsi_host/host3/", "stats", 0},
        {"/sys/class/scsi_host/host3/", "tfcd_log_verbose", 1},
        {"/sys/class/scsi_host/host3/", "zorvfcoe_log_verbose", 0},
        {"/sys/class/scsi_host/host3/", "", 0},
        {"/", "fwrev", 0},
        {"/sys/class/fc_remote_ports/rport-2:0-1/", "roles", 1},
        {"/sys/class/fc_remote_ports/rport-2:0-1/", "tx_frames", 0},
        {"/sys/class/fc_vports/vport-2:0-0/", "vport_state", 1},
        {"/sys/devices/pci0000:00/0000:00:03.0/0000:05:00.0/", "config", 1},
        {"/sys/devices/pci0000:00/0000:00:03.0/0000:05:00.0/", "resource", 0},
        {"/etc/", "passwd", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vsk_mmm_find_sys_class_in(t, c.dir, c.file), c.want) << c.dir << c.file;
    // A null directory or file name gives the same 0 as a miss, so the result does not tell the
    // two apart.
    EXPECT_EQ(vsk_mmm_find_sys_class_in(t, nullptr, "fwrev"), 0);
    EXPECT_EQ(vsk_mmm_find_sys_class_in(t, "/sys/class/scsi_host/host3/", nullptr), 0);
}

TEST(MmmLookup, ZorvfcoeClassRows) {
    const auto zorv = copy_of(mmm_sys_class_zorvfcoe_template);
    const std::span<const MMM_SYSFS> t(zorv);
    // The driver prefix decides: the answers for these two names are the reverse of those from the
    // other table.
    EXPECT_EQ(vsk_mmm_find_sys_class_in(t, "/sys/class/scsi_host/host3/", "tfcd_log_verbose"), 0);
    EXPECT_EQ(vsk_mmm_find_sys_class_in(t, "/sys/class/scsi_host/host3/", "zorvfcoe_log_verbose"), 1);
    EXPECT_EQ(vsk_mmm_find_sys_class_in(t, "/sys/class/scsi_host/host3/", "nvme_info"), 0);
}

TEST(MmmLookup, NarrowedRowAnswersZero) {
    auto tfcd = copy_of(mmm_sys_class_tfcd_template);
    vsk_mmm_narrow(std::span<MMM_SYSFS>(tfcd), 1, 0, vsk_mmm_kind::sys_class);
    // A switched-off row answers like a row that does not exist. The second look-up shows that a
    // row whose window includes 1.0 survives the same narrowing.
    EXPECT_EQ(vsk_mmm_find_sys_class_in(tfcd, "/sys/class/scsi_host/host3/", "protocol"), 0);
    EXPECT_EQ(vsk_mmm_find_sys_class_in(tfcd, "/sys/class/scsi_host/host3/", "fwrev"), 1);
}

TEST(MmmLookup, BsgCommandsEventsAndNodes) {
    const auto bsg = copy_of(mmm_bsg_ioctl_template);
    // The constant is too large for an int, hence the cast to the same bit pattern. With this code
    // the command number matters: 7 is listed, 99 and 11 are not.
    EXPECT_EQ(vsk_mmm_find_bsg_ioctl_in(bsg, 7, static_cast<int>(0x800000FF)), 1);
    EXPECT_EQ(vsk_mmm_find_bsg_ioctl_in(bsg, 99, static_cast<int>(0x800000FF)), 0);
    EXPECT_EQ(vsk_mmm_find_bsg_ioctl_in(bsg, 11, static_cast<int>(0x800000FF)), 0);
    EXPECT_EQ(vsk_mmm_find_bsg_ioctl_in(bsg, 0, 0x40000002), 1);
    EXPECT_EQ(vsk_mmm_find_bsg_ioctl_in(bsg, 55, 0x40000001), 1);  // pass-through: the code alone
    EXPECT_EQ(vsk_mmm_find_bsg_ioctl_in(bsg, 0, 0x40000003), 0);

    const auto nl = copy_of(mmm_netlink_template);
    EXPECT_EQ(vsk_mmm_find_netlink_in(nl, 0x0202, 0), 1);
    // For event 0xFFFF the second number takes part in the match: 0x0020 has a row and 0x0008 has
    // none.
    EXPECT_EQ(vsk_mmm_find_netlink_in(nl, 0xFFFF, 0x0020), 1);
    EXPECT_EQ(vsk_mmm_find_netlink_in(nl, 0xFFFF, 0x0008), 0);
    EXPECT_EQ(vsk_mmm_find_netlink_in(nl, 0x0004, 0), 0);

    const auto dev = copy_of(mmm_bsg_device_template);
    // Host and remote-port nodes both match with their numbers filled in, but directory and name
    // must fit together: "fc_host3" under another directory gives 0.
    EXPECT_EQ(vsk_mmm_find_bsg_device_in(dev, "/dev/bsg", "fc_host3"), 1);
    EXPECT_EQ(vsk_mmm_find_bsg_device_in(dev, "/dev/bsg", "rport-2:0-1"), 1);
    EXPECT_EQ(vsk_mmm_find_bsg_device_in(dev, "/dev/bsg", "sg3"), 0);
    EXPECT_EQ(vsk_mmm_find_bsg_device_in(dev, "/dev/sg", "fc_host3"), 0);
}

}  // namespace
