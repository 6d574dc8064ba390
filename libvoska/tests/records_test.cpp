// Host, port and LUN records: ordered lists, locked look-ups, derived properties and conversions.
#include "vsk_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The list tests need just an id; the look-up tests also give a board index.
std::unique_ptr<vsk_host> host_with_id(uint32_t id, int brd_idx = -1) {
    auto h = std::make_unique<vsk_host>();
    h->id = id;
    h->brd_idx = brd_idx;
    return h;
}

// Each host owns its successor through next, so this walks on borrowed pointers. No lock is taken,
// as the lists here are used by one thread.
std::vector<uint32_t> host_ids(const std::unique_ptr<vsk_host>& list) {
    std::vector<uint32_t> ids;
    for (const vsk_host* h = list.get(); h != nullptr; h = h->next.get())
        ids.push_back(h->id);
    return ids;
}

// True when the lock is held at all, for reading as well as writing, because a write lock is
// refused in both cases. The attempt does not block, and a lock gained by it is given back at
// once, so the check leaves the host as it was.
bool write_locked(vsk_host* h) {
    if (pthread_rwlock_trywrlock(h->rwlock.native()) != 0)
        return true;
    h->rwlock.unlock();
    return false;
}

TEST(HostList, InsertKeepsAscendingIdsAndEqualIdsGoBehind) {
    std::unique_ptr<vsk_host> list;
    // The list takes ownership, and the returned plain pointer stays usable while the host is
    // linked. The second argument is a hint where the search may begin; null means from the head.
    vsk_host* h10 = vsk_host_insert(list, nullptr, host_with_id(10));
    vsk_host_insert(list, h10, host_with_id(2));  // a hint above the new id is not used
    vsk_host* h7 = vsk_host_insert(list, nullptr, host_with_id(7));
    EXPECT_EQ(host_ids(list), (std::vector<uint32_t>{2, 7, 10}));

    // With equal ids the newcomer goes behind the existing host, so hosts with the same id keep
    // the order in which they were added.
    vsk_host* second7 = vsk_host_insert(list, h7, host_with_id(7));
    EXPECT_EQ(host_ids(list), (std::vector<uint32_t>{2, 7, 7, 10}));
    EXPECT_EQ(h7->next.get(), second7);
    vsk_host_insert(list, h10, host_with_id(12));
    EXPECT_EQ(host_ids(list), (std::vector<uint32_t>{2, 7, 7, 10, 12}));
}

TEST(HostList, RemoveRefusesAHostWithPortsAndUnknownHosts) {
    std::unique_ptr<vsk_host> list;
    vsk_host* h3 = vsk_host_insert(list, nullptr, host_with_id(3));
    vsk_host_insert(list, nullptr, host_with_id(5));
    auto port = std::make_unique<vsk_port>();
    port->id = 1;
    // The port is passed by reference, not moved: after a success the host owns it, after a
    // refusal the caller still does.
    ASSERT_NE(vsk_host_insert_port(h3, nullptr, port), nullptr);
    EXPECT_EQ(vsk_host_remove(list, nullptr, h3), nullptr);
    EXPECT_EQ(host_ids(list), (std::vector<uint32_t>{3, 5}));

    vsk_host stranger;
    EXPECT_EQ(vsk_host_remove(list, nullptr, &stranger), nullptr);

    // The port has to go first. Removal hands it back to the caller and clears its pointer to the
    // host, so it does not refer to a host that may be freed later.
    std::unique_ptr<vsk_port> gone = vsk_host_remove_port(h3->port_list, nullptr, h3->port_list.get());
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->host, nullptr);
    std::unique_ptr<vsk_host> removed = vsk_host_remove(list, nullptr, h3);
    ASSERT_NE(removed, nullptr);
    // If next were still set, the removed host would own host 5 and take it along when freed.
    EXPECT_EQ(removed->next, nullptr);
    EXPECT_EQ(host_ids(list), (std::vector<uint32_t>{5}));
    // Freeing also empties the caller's pointer, which only happens when the host is no longer
    // linked to another.
    EXPECT_EQ(vsk_host_free(removed), 0);
    EXPECT_EQ(removed, nullptr);
}

TEST(HostList, FreeRefusesALinkedHost) {
    std::unique_ptr<vsk_host> chain = host_with_id(1);
    chain->next = host_with_id(2);
    // The refusal leaves the chain with the caller, so the second host is not released by
    // accident.
    EXPECT_EQ(vsk_host_free(chain), -1);
    EXPECT_NE(chain, nullptr);
}

TEST(HostList, InsertPortRefusesALinkedPort) {
    vsk_host host;
    auto port = std::make_unique<vsk_port>();
    // A port that already leads to another would bring a whole chain into the list, so it is
    // turned down and stays with the caller.
    port->next = std::make_unique<vsk_port>();
    EXPECT_EQ(vsk_host_insert_port(&host, nullptr, port), nullptr);
    EXPECT_NE(port, nullptr);
    EXPECT_EQ(host.port_list, nullptr);
}

TEST(HostList, LunsInAscendingOrderAndFoundById) {
    vsk_port port;
    vsk_lun* prev = nullptr;
    // The ids arrive out of order, so the hint from the previous round is sometimes above the new
    // id, as with 4 before 0. 65541 is 65536 + 5 and shows that ids wider than 16 bits are kept
    // whole.
    for (uint64_t id : {4u, 0u, 2u, 65541u}) {
        auto lun = std::make_unique<vsk_lun>();
        lun->id = id;
        prev = vsk_port_insert_lun(&port, prev, std::move(lun));
        EXPECT_EQ(prev->port, &port);
    }
    std::vector<uint64_t> ids;
    for (const vsk_lun* l = port.lun_list.get(); l != nullptr; l = l->next.get())
        ids.push_back(l->id);
    EXPECT_EQ(ids, (std::vector<uint64_t>{0, 2, 4, 65541}));
    vsk_lun* two = vsk_lun_find_by_id(port.lun_list.get(), 2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(vsk_port_remove_lun(port.lun_list, nullptr, two)->id, 2u);
    EXPECT_EQ(vsk_lun_find_by_id(port.lun_list.get(), 2), nullptr);
    EXPECT_EQ(vsk_port_remove_lun(port.lun_list, nullptr, two), nullptr);
}

TEST(HostList, LongChainsReleaseWithoutRecursion) {
    vsk_port port;
    vsk_lun* prev = nullptr;
    for (uint64_t id = 0; id < 200000; ++id) {
        auto lun = std::make_unique<vsk_lun>();
        lun->id = id;
        // Passing the last LUN as the hint lets the search start at the tail instead of walking up
        // to 200000 entries for each insert.
        prev = vsk_port_insert_lun(&port, prev, std::move(lun));
    }
    // The real check comes after this line, when port goes out of scope. Plain nested unique_ptr
    // destruction would go one level deeper per LUN and could exhaust the stack.
    SUCCEED();
}

TEST(HostLookup, FoundHostComesBackReadLockedAndMissesLockNothing) {
    std::unique_ptr<vsk_host> list;
    vsk_host* a = vsk_host_insert(list, nullptr, host_with_id(2, 0));
    vsk_host* b = vsk_host_insert(list, nullptr, host_with_id(5, 1));
    a->port.port_id = 0x010200;
    b->port.wwpn[7] = 0x42;
    b->port.wwnn[0] = 0x20;

    // Board index 7 belongs to neither host. A miss must leave no lock behind, since the caller
    // gets no pointer through which to release it.
    EXPECT_EQ(vsk_host_find_by_idx(list.get(), 7), nullptr);
    EXPECT_FALSE(write_locked(a));
    EXPECT_FALSE(write_locked(b));

    vsk_host* found = vsk_host_find_by_idx(list.get(), 1);
    ASSERT_EQ(found, b);
    EXPECT_TRUE(write_locked(b));
    EXPECT_FALSE(write_locked(a));
    // A second shared acquisition by the same thread is granted.
    EXPECT_EQ(pthread_rwlock_tryrdlock(b->rwlock.native()), 0);
    // Two shared locks are held by now, one from the look-up and one from the line above, so two
    // unlocks are needed before the host is free.
    b->rwlock.unlock();
    found->rwlock.unlock();  // the exported look-up hands the lock to its caller
    EXPECT_FALSE(write_locked(b));
    // Inside the library the lock comes in a guard, and goes with it.
    {
        const vsk_host_guard held = vsk_host_hold_by_idx(list.get(), 1);
        ASSERT_EQ(held.get(), b);
        EXPECT_TRUE(write_locked(b));
    }
    EXPECT_FALSE(write_locked(b));
    EXPECT_EQ(vsk_host_hold_by_idx(list.get(), -1).get(), nullptr);

    const uint8_t wwpn[8] = {0, 0, 0, 0, 0, 0, 0, 0x42};
    const uint8_t wwnn[8] = {0x20, 0, 0, 0, 0, 0, 0, 0};
    // The guards are filled when the array is built, so both hosts are read-locked twice at the
    // same time. That works because the locks are shared.
    struct Case {
        vsk_host_guard got;
        vsk_host* want;
    } cases[] = {
        {vsk_host_find_by_id(list.get(), 2), a},
        {vsk_host_find_by_port_id(list.get(), 0x010200), a},
        {vsk_host_find_by_wwpn(list.get(), wwpn), b},
        {vsk_host_find_by_wwnn(list.get(), wwnn), b},
    };
    for (Case& c : cases) {
        ASSERT_EQ(c.got.get(), c.want);
        EXPECT_TRUE(write_locked(c.got));
        // Here release() gives up the lock, unlike the release() of a unique_ptr. The checks
        // behind the loop rely on it, because the array and its guards still exist there.
        c.got.release();
    }
    EXPECT_FALSE(write_locked(a));
    EXPECT_FALSE(write_locked(b));
    EXPECT_EQ(vsk_host_find_by_id(list.get(), 3).get(), nullptr);
}

TEST(HostProperties, SliModeInterfaceTypeAndProtocol) {
    struct Case {
        const char* fwrev;
        int sli, if_type;
    } cases[] = {
        {"12.8.340.8, sli-4:2:b", 4, 2},
        {"2.10A7 (B2F2.10A7), sli-3", 3, -1},
        {"12.8.340.8", -1, -1},
        {"12.8.340.8, sli-x", -1, -1},
        {"12.8.340.8, sli-4", 4, -1},
    };
    // The mode is the number behind "sli-" and the interface type the number after the next colon:
    // "sli-4:2:b" gives 4 and 2, while "sli-4" gives 4 and -1. Without a readable number the
    // result is -1, as it is for an empty revision.
    for (const Case& c : cases) {
        vsk_host h;
        h.firmware_revision = c.fwrev;
        EXPECT_EQ(vsk_get_sli_mode(&h), c.sli) << c.fwrev;
        EXPECT_EQ(vsk_get_sli4_if_type(&h), c.if_type) << c.fwrev;
    }
    vsk_host none;
    EXPECT_EQ(vsk_get_sli_mode(&none), -1);
    EXPECT_EQ(vsk_get_sli_mode(nullptr), -1);

    struct Proto {
        const char* text;
        int mode;
    } protos[] = {{"fcoe", 0}, {"fc", 1}, {"FC", -1}, {"fc ", -1}};
    // The protocol text must match exactly; capitals or a trailing blank give -1.
    for (const Proto& p : protos) {
        vsk_host h;
        h.protocol = p.text;
        EXPECT_EQ(vsk_get_protocol_mode(&h), p.mode) << p.text;
    }
    EXPECT_EQ(vsk_get_protocol_mode(&none), -1);
}

TEST(Conversions, WorldWideNames) {
    const uint8_t wwn[8] = {0x10, 0x00, 0x00, 0x90, 0xfa, 0x12, 0x34, 0x56};
    // The first byte becomes the highest one of the number, whatever the byte order of the
    // machine.
    EXPECT_EQ(vsk_wwn_to_u64(wwn), 0x10000090fa123456ull);
    uint8_t back[8];
    vsk_u64_to_wwn(0x10000090fa123456ull, back);
    EXPECT_EQ(std::memcmp(back, wwn, 8), 0);
}

TEST(Conversions, LunNumbersAndScsiLuns) {
    struct Case {
        uint64_t id;
        uint8_t lun[8];
    } cases[] = {
        {5, {0x00, 0x05, 0, 0, 0, 0, 0, 0}},
        {(1ull << 16) | 5, {0x00, 0x05, 0x00, 0x01, 0, 0, 0, 0}},
        {0x4001, {0x40, 0x01, 0, 0, 0, 0, 0, 0}},
        {0x1122334455667788ull, {0x77, 0x88, 0x55, 0x66, 0x33, 0x44, 0x11, 0x22}},
    };
    // The id is cut into 16-bit pieces with the lowest first, each stored high byte first: (1 <<
    // 16) | 5 becomes 00 05 00 01. The way back must restore the same id, so both functions have
    // to change together.
    for (const Case& c : cases) {
        uint8_t lun[8];
        vsk_lun_id_to_scsi_lun(c.id, lun);
        EXPECT_EQ(std::memcmp(lun, c.lun, 8), 0) << c.id;
        EXPECT_EQ(vsk_scsi_lun_to_lun_id(c.lun), c.id);
    }
}

TEST(Conversions, PciDirectoryFromHostLink) {
    struct Case {
        const char* link;
        const char* want;
    } cases[] = {
        {"../../devices/pci0000:00/0000:00:03.0/0000:05:00.2/host2/scsi_host/host2",
         "/sys/devices/pci0000:00/0000:00:03.0/0000:05:00.2/"},
        {"../../devices/pci0000:00/0000:00:03.0/0000:05:00.2/host2/vport-2:0-0/host3/scsi_host/host3",
         "/sys/devices/pci0000:00/0000:00:03.0/0000:05:00.2/"},
        {"../../devices/virtual/scsi_host", nullptr},
        {"../../platform/x/host4/scsi_host/host4", nullptr},
        {"", nullptr},
    };
    // The result ends before the first numbered host directory, so a virtual port's host3 below
    // host2 leads to the same PCI device as host2 itself. The "../.." start becomes "/sys", and
    // the closing "/" is kept, which the table look-ups for such directories need.
    for (const Case& c : cases) {
        const std::optional<std::string> got = vsk_pci_dev_from_link(c.link);
        if (c.want == nullptr)
            EXPECT_FALSE(got) << c.link;
        else
            EXPECT_EQ(got.value_or("<none>"), c.want) << c.link;
    }
}

}  // namespace
