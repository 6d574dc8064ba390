// Host, port and LUN scans on the scan fixture (sim/servers/scan.srv), run inside the simulated server:
//   host2  physical FCoE port on 0x0714 (kept)     host3  its virtual port
//   host7  driver port on 0xE200 (not kept)        host10 another driver's port
//   host12 physical FCoE port on 0x072C (kept)
#include "vsk_api.h"
#include "vsk_mmm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// These names are compared over their full eight bytes. host2_wwpn and vport_wwpn differ in the
// last byte alone (02 and 03), so a comparison that stopped short would take the virtual port for
// its physical host.
const uint8_t host2_wwpn[8] = {0x10, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x00, 0x02};
const uint8_t target1_wwpn[8] = {0x50, 0x06, 0x01, 0x60, 0x3b, 0x20, 0x00, 0x01};
const uint8_t vport_wwpn[8] = {0x10, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x00, 0x03};
const uint8_t unknown_wwpn[8] = {0x10, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x00, 0x99};

// Walks the owning next pointers without taking ownership and keeps list order, so comparing the
// result checks membership and order at once. A null list gives an empty vector.
std::vector<uint32_t> ids(const vsk_host* list) {
    std::vector<uint32_t> out;
    for (; list != nullptr; list = list->next.get())
        out.push_back(list->id);
    return out;
}

// The host must not be null. The host's own port is held in its port member and does not appear
// here, so the result names remote ports alone.
std::vector<uint32_t> port_ids(const vsk_host* host) {
    std::vector<uint32_t> out;
    for (const vsk_port* p = host->port_list.get(); p != nullptr; p = p->next.get())
        out.push_back(p->id);
    return out;
}

// The fatal assertion needs a void function and leaves just this helper, not the calling test. The
// stream closes on return, so a scan made after the call reads the new text.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

// The list is built once per process, as in the library; tests share it.
class Scan : public ::testing::Test {
protected:
    // The return value counts the hosts a call adds, so it has to be saved from the first scan:
    // the same call made later returns 0.
    static void SetUpTestSuite() { kept_ = vsk_sysfs_scan_hosts(vsk_host_list); }
    static uint32_t kept_;

    // Returns a pointer into the shared list, or null when no kept host has that number. The list
    // stays the owner.
    static vsk_host* host(uint32_t id) {
        for (vsk_host* h = vsk_host_list.get(); h != nullptr; h = h->next.get())
            if (h->id == id)
                return h;
        return nullptr;
    }
};
uint32_t Scan::kept_ = 0;

TEST_F(Scan, KeepsExactlyThePhysicalFcoePortsInHostOrder) {
    EXPECT_EQ(kept_, 2u);
    EXPECT_EQ(vsk_host_count, 2u);
    // Numeric order: sorted by directory name, host12 would come before host2.
    EXPECT_EQ(ids(vsk_host_list.get()), (std::vector<uint32_t>{2, 12}));
    EXPECT_EQ(sysfs_ver, LK2_6_12);
    // -1 marks a host that has no board number yet; the scan assigns none.
    for (const vsk_host* h = vsk_host_list.get(); h != nullptr; h = h->next.get())
        EXPECT_EQ(h->brd_idx, -1);
}

TEST_F(Scan, SecondScanChangesNothing) {
    const vsk_host* first = vsk_host_list.get();
    EXPECT_EQ(vsk_sysfs_scan_hosts(vsk_host_list), 0u);
    // The same head pointer shows that the list was left in place, not rebuilt with equal
    // contents; pointers held by callers stay good.
    EXPECT_EQ(vsk_host_list.get(), first);
    EXPECT_EQ(vsk_host_count, 2u);
    EXPECT_EQ(ids(vsk_host_list.get()), (std::vector<uint32_t>{2, 12}));
}

TEST_F(Scan, HostAttributesAndOwnPort) {
    const vsk_host* h = host(2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->pci_dev.value_or(""), "/sys/devices/pci0000:00/0000:00:03.0/0000:05:00.2/");
    EXPECT_EQ(h->npiv_info.value_or(""), "NPIV Physical");
    EXPECT_EQ(h->serial_number.value_or(""), "ZQSCAN0001");
    EXPECT_EQ(h->protocol.value_or(""), "fcoe");
    EXPECT_EQ(vsk_get_protocol_mode(h), 0);
    EXPECT_EQ(vsk_get_sli_mode(h), 4);
    EXPECT_EQ(vsk_get_sli4_if_type(h), 2);
    EXPECT_EQ(h->vend_idx, 2);
    EXPECT_EQ(std::memcmp(h->port.wwpn, host2_wwpn, 8), 0);
    // A Fibre Channel address has 24 bits: 0x010200 is domain 01, area 02, port 00.
    EXPECT_EQ(h->port.port_id, 0x010200u);
    EXPECT_EQ(h->port.roles, FC_RPORT_ROLE_FCP_INITIATOR);
    EXPECT_EQ(h->port.host, h);
    ASSERT_NE(h->port.serial_number, nullptr);
    EXPECT_EQ(h->port.serial_number->value_or(""), "ZQSCAN0001");
    EXPECT_EQ(vsk_get_function_type(h), 1);

    const vsk_host* h12 = host(12);
    ASSERT_NE(h12, nullptr);
    EXPECT_EQ(h12->pci_dev.value_or(""), "/sys/devices/pci0000:00/0000:00:06.0/0000:0a:00.2/");
}

TEST_F(Scan, OnlineRemotePortsOnlyWithRolesAndLuns) {
    const vsk_host* h = host(2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(port_ids(h), (std::vector<uint32_t>{1, 3}));  // rport 2 is Blocked

    const vsk_port* target = vsk_port_find_by_id(h->port_list.get(), 1);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->roles, FC_RPORT_ROLE_FCP_TARGET);
    EXPECT_EQ(target->scsi_target_id, 1u);
    EXPECT_EQ(std::memcmp(target->wwpn, target1_wwpn, 8), 0);
    EXPECT_EQ(target->port_id, 0x010001u);
    const vsk_lun* lun0 = target->lun_list.get();
    ASSERT_NE(lun0, nullptr);
    ASSERT_NE(lun0->next, nullptr);
    const vsk_lun* lun1 = lun0->next.get();
    EXPECT_EQ(lun0->id, 0u);
    EXPECT_EQ(lun0->generic_scsi_dev.value_or(""), "/dev/sg3");
    EXPECT_EQ(lun0->block_dev.value_or(""), "/dev/sdc");
    // A LUN gets a block device or a tape device according to its kind, and the other stays empty;
    // the tape drive on host 12 shows the reverse.
    EXPECT_FALSE(lun0->tape_dev);
    EXPECT_EQ(lun1->id, 1u);
    EXPECT_EQ(lun1->generic_scsi_dev.value_or(""), "/dev/sg4");
    EXPECT_EQ(lun1->block_dev.value_or(""), "/dev/sdd");
    EXPECT_EQ(lun1->next, nullptr);

    const vsk_port* fabric = vsk_port_find_by_id(h->port_list.get(), 3);
    ASSERT_NE(fabric, nullptr);
    EXPECT_EQ(fabric->roles, FC_FPORT_ROLE_FABRIC);
    // The unsigned form of -1: the fabric port is no SCSI target, and so it has no LUN list
    // either.
    EXPECT_EQ(fabric->scsi_target_id, 0xFFFFFFFFu);
    EXPECT_EQ(fabric->lun_list, nullptr);

    const vsk_host* h12 = host(12);
    ASSERT_NE(h12, nullptr);
    const vsk_port* tape = h12->port_list.get();
    ASSERT_NE(tape, nullptr);
    // Roles are a bit mask, so one port can be target and initiator together.
    EXPECT_EQ(tape->roles, FC_RPORT_ROLE_FCP_TARGET | FC_RPORT_ROLE_FCP_INITIATOR);
    ASSERT_NE(tape->lun_list, nullptr);
    EXPECT_EQ(tape->lun_list->generic_scsi_dev.value_or(""), "/dev/sg5");
    EXPECT_EQ(tape->lun_list->tape_dev.value_or(""), "/dev/st0");
    EXPECT_FALSE(tape->lun_list->block_dev);
}

TEST_F(Scan, LookupsStraightFromSysfs) {
    EXPECT_EQ(vsk_get_host_id(host2_wwpn), 2);
    EXPECT_EQ(vsk_get_host_id(unknown_wwpn), -1);
    EXPECT_EQ(vsk_get_target_id(2, target1_wwpn), 1);
    // The search stays below the host named: target1_wwpn is found on host 2 but not on host 12.
    // The virtual port lookup keeps to the same rule.
    EXPECT_EQ(vsk_get_target_id(12, target1_wwpn), -1);
    EXPECT_EQ(vsk_get_vport_id(2, vport_wwpn), 3);
    EXPECT_EQ(vsk_get_vport_id(12, vport_wwpn), -1);
    uint8_t wwpn[8] = {};
    EXPECT_EQ(vsk_get_wwpn(2, wwpn), 0);
    EXPECT_EQ(std::memcmp(wwpn, host2_wwpn, 8), 0);

    char dev[64];
    // An eight-byte SCSI LUN, with the number in its first two bytes: 00 01 is LUN 1, whose
    // generic device is /dev/sg4.
    const uint8_t lun1[8] = {0x00, 0x01, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(vsk_get_lun_file_name(2, 1, lun1, dev, sizeof dev), 0);
    EXPECT_STREQ(dev, "/dev/sg4");
    const uint8_t lun9[8] = {0x00, 0x09, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(vsk_get_lun_file_name(2, 1, lun9, dev, sizeof dev), -1);
}

TEST_F(Scan, VirtualPortLeadsToItsPhysicalHost) {
    vsk_host_guard phys = vsk_vport_to_physical_host(3);
    // The guard refers to the record in the shared list, not to a copy.
    ASSERT_EQ(phys.get(), host(2));
    EXPECT_NE(pthread_rwlock_trywrlock(phys->rwlock.native()), 0);  // returned read-locked
    phys.release();
    // A host that is no virtual port of this driver gives an empty guard: 2 is itself physical, 10
    // belongs to another driver.
    EXPECT_EQ(vsk_vport_to_physical_host(2).get(), nullptr);
    EXPECT_EQ(vsk_vport_to_physical_host(10).get(), nullptr);
}

TEST_F(Scan, PhysicalHostForTheManagementVersion) {
    // Name order ("host12" before "host2") and no device-id filter.
    EXPECT_EQ(vsk_mmm_pick_physical_host(), 12);
}

TEST_F(Scan, RescanFollowsPortStateAndKeepsRecords) {
    vsk_host* h = host(2);
    ASSERT_NE(h, nullptr);
    const vsk_port* before = vsk_port_find_by_id(h->port_list.get(), 3);
    ASSERT_NE(before, nullptr);

    // rport-2:0-1 reads as host 2, channel 0, remote port 1.
    const std::string state = "/sys/class/fc_remote_ports/rport-2:0-1/port_state";
    write_text(state, "Blocked\n");
    vsk_sysfs_scan_host(h);
    vsk_sysfs_scan_rports(h);
    EXPECT_EQ(port_ids(h), (std::vector<uint32_t>{3}));
    EXPECT_EQ(vsk_port_find_by_id(h->port_list.get(), 3), before);  // same record reused

    // Besides testing the way back, this restores the state that the other tests on the shared
    // fixture expect. Port 1 returns ahead of port 3, so it is not simply appended.
    write_text(state, "Online\n");
    vsk_sysfs_scan_rports(h);
    EXPECT_EQ(port_ids(h), (std::vector<uint32_t>{1, 3}));
    const vsk_port* target = vsk_port_find_by_id(h->port_list.get(), 1);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->lun_list, nullptr);
    EXPECT_EQ(target->lun_list->block_dev.value_or(""), "/dev/sdc");
    // A write lock can be had only when no reader or writer holds the lock, so success rules out a
    // lock left behind by either scan.
    EXPECT_EQ(pthread_rwlock_trywrlock(h->rwlock.native()), 0);  // the scans left the lock free
    h->rwlock.unlock();
}

TEST_F(Scan, StatisticsSnapshotSurvivesARescanWithTheSameWwpn) {
    vsk_host* h = host(12);
    ASSERT_NE(h, nullptr);
    // Planted bytes: the rescan reads the same WWPN for host 12 and must therefore leave them
    // alone.
    h->stat_reset = {1, 2, 3};
    vsk_sysfs_scan_host(h);
    EXPECT_EQ(h->stat_reset, (std::vector<uint8_t>{1, 2, 3}));
    // rfind from position 0 is a prefix test, so text after the version number is accepted while a
    // missing revision fails.
    EXPECT_EQ(h->firmware_revision.value_or("").rfind("11.4.204.25", 0), 0u);
}

TEST_F(Scan, FailedLinkReadReleasesTheHostLockOnce) {
    // No sysfs entry at all for host 99: every read fails, the link read included.
    vsk_host ghost;
    // This record is local and not in the shared list, so the failed scan cannot disturb other
    // tests.
    ghost.id = 99;
    vsk_sysfs_scan_host(&ghost);
    EXPECT_FALSE(ghost.pci_dev);
    // A second release would have corrupted the lock: it must now be free for a writer, and
    // readers must come and go normally.
    ASSERT_EQ(pthread_rwlock_trywrlock(ghost.rwlock.native()), 0);
    ghost.rwlock.unlock();
    ghost.rwlock.read_lock();
    EXPECT_NE(pthread_rwlock_trywrlock(ghost.rwlock.native()), 0);
    ghost.rwlock.unlock();
    EXPECT_EQ(pthread_rwlock_trywrlock(ghost.rwlock.native()), 0);
    ghost.rwlock.unlock();
}

TEST_F(Scan, BoardPropertiesNeedANumberedBoard) {
    EXPECT_EQ(vsk_get_board_sli_mode(0), -1);  // the scan numbers nothing
    // The board getters find a host by brd_idx, so numbering the record by hand is enough. The
    // checks below do not abort the test, which lets the last line put -1 back for the tests that
    // share the list.
    host(2)->brd_idx = 0;
    EXPECT_EQ(vsk_get_board_sli_mode(0), 4);
    EXPECT_EQ(vsk_get_board_sli4_if_type(0), 2);
    EXPECT_EQ(vsk_get_board_protocol_mode(0), 0);
    host(2)->brd_idx = -1;
}

}  // namespace
