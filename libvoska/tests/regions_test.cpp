// The region-23 record walk and rebuild, the loop map and the FC-4 type parser, without I/O.
#include "vsk_api.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Image = std::array<uint8_t, 1024>;

Image fresh() {
    Image r{};
    r[0] = 0x52, r[1] = 0x47, r[2] = 0x32, r[3] = 0x33, r[4] = 1;
    r[8] = 0xFF;
    return r;
}

void put(Image& r, int at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        r[static_cast<size_t>(at++)] = b;
}

TEST(Region23Walk, FindsRecordsByTypeAndDriverId) {
    Image r = fresh();
    put(r, 8, {0xA0, 0x01, 0, 0, 1, 2, 3, 4, 0xA2, 0x00, 0x21, 0x00, 0xA2, 0x02, 0x20, 0x00, 1, 0, 1, 0, 0xFF, 0, 0, 0,
               0xFF, 0, 0, 0});
    int off = 0;
    EXPECT_EQ(vsk_r23_find(r.data(), 0xA0, &off), 0);
    EXPECT_EQ(off, 8);
    EXPECT_EQ(vsk_r23_find(r.data(), 0xA2, &off), 0);
    EXPECT_EQ(off, 20);  // the record of another driver id is skipped
    EXPECT_EQ(vsk_r23_find(r.data(), 0xA1, &off), -2);
    EXPECT_EQ(off, 32);
    // No end head before the region ends.
    Image full = fresh();
    for (int at = 8; at < 1024; at += 4)
        full[static_cast<size_t>(at)] = 0xA0;
    EXPECT_EQ(vsk_r23_find(full.data(), 0xA1, &off), -7);
    EXPECT_EQ(off, -1);
}

TEST(Region23Record, CreateRemoveRebuildAndAdd) {
    Image r = fresh();
    ASSERT_EQ(create_driver_specific(1, 8, r.data()), 0);
    const std::vector<uint8_t> rec(r.begin() + 8, r.begin() + 24);
    EXPECT_EQ(rec, (std::vector<uint8_t>{0xA2, 2, 0x20, 0, 1, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0}));
    EXPECT_EQ(create_driver_specific(0, 1010, r.data()), 1);

    // Our record first, an FCoE record behind it.
    put(r, 20, {0xA0, 0x01, 0, 0, 9, 9, 9, 9, 0xFF, 0, 0, 0});
    Image rebuild{};
    int end = 0;
    ASSERT_EQ(remove_driver_specific(r.data(), rebuild.data(), 8, &end), 0);
    EXPECT_EQ(end, 16);
    EXPECT_EQ(rebuild[8], 0xA0);
    int len = 0;
    ASSERT_EQ(rebuild_port_status(r.data(), 0, 8, &len), 0);
    EXPECT_EQ(len, 12);
    EXPECT_EQ(r[14], 1);  // status 1: the port is enabled
    ASSERT_EQ(add_driver_specific(r.data(), 8, rebuild.data(), end, len), 0);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 8, r.begin() + 32),
              (std::vector<uint8_t>{0xA0, 1, 0, 0, 9, 9, 9, 9, 0xA2, 2, 0x20, 0, 1, 0, 1, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0}));
}

TEST(Region23Record, PortStatusIsAddedWhenMissing) {
    Image r = fresh();
    // A record with another sub-record only, then the closing sub-head.
    put(r, 8, {0xA2, 0x03, 0x20, 0x00, 0x05, 0x01, 0, 0, 0xAB, 0xCD, 0xEF, 0x01, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0});
    int len = 0;
    ASSERT_EQ(rebuild_port_status(r.data(), 1, 8, &len), 0);
    EXPECT_EQ(len, 20);
    EXPECT_EQ(r[9], 4);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 20, r.begin() + 32),
              (std::vector<uint8_t>{1, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0}));
    // An empty record becomes two words.
    Image e = fresh();
    put(e, 8, {0xA2, 0x00, 0x20, 0x00, 0xFF, 0, 0, 0});
    ASSERT_EQ(rebuild_port_status(e.data(), 1, 8, &len), 0);
    EXPECT_EQ(len, 12);
    EXPECT_EQ(e[9], 2);
}

TEST(Region23Record, BrokenRecordsAreRefused) {
    Image r = fresh();
    // Length 255 without a port status: the record cannot grow.
    put(r, 8, {0xA2, 0xFF, 0x20, 0x00});
    for (int at = 12; at < 12 + 4 * 254; at += 8)
        put(r, at, {0x05, 0x01, 0, 0});
    int len = 0;
    EXPECT_EQ(rebuild_port_status(r.data(), 1, 8, &len), 1);
    // A record whose last value word is not the closing sub-head.
    Image b = fresh();
    put(b, 8, {0xA2, 0x02, 0x20, 0x00, 1, 0, 1, 0, 0x07, 0, 0, 0});
    Image rebuild{};
    int end = 0;
    EXPECT_EQ(remove_driver_specific(b.data(), rebuild.data(), 8, &end), 1);
    // A record that runs past the region.
    Image c = fresh();
    put(c, 1000, {0xA2, 0x40, 0x20, 0x00});
    EXPECT_EQ(remove_driver_specific(c.data(), rebuild.data(), 1000, &end), 1);
    EXPECT_EQ(add_driver_specific(c.data(), 8, rebuild.data(), 1012, 12), 1);
}

TEST(RegionTexts, StatusAndResponseTexts) {
    EXPECT_STREQ(vsk_region_status_text(0xFFFD), "Region not initialized");
    EXPECT_STREQ(vsk_region_status_text(0xFFA5), "File system read faild");
    EXPECT_STREQ(vsk_region_status_text(0x1234), "Unknown");
    EXPECT_STREQ(vsk_region_rsp_info_text(-19), "First word cannot be all 0 or 1");
    EXPECT_STREQ(vsk_region_rsp_info_text(-3), "Unknown");
}

TEST(LoopMap, OwnAddressThenRemotePortsOnTheLoop) {
    LinkInfo li{};
    vsk_build_alpa_map(&li, 0x01, {0xE8, 0x010200, 0xEF});
    EXPECT_EQ(li.a_alpa, 0x01);
    EXPECT_EQ(li.a_alpaCnt, 3);
    EXPECT_EQ(li.a_alpaMap[1], 0x01);
    EXPECT_EQ(li.a_alpaMap[2], 0xE8);
    EXPECT_EQ(li.a_alpaMap[3], 0xEF);
    EXPECT_EQ(li.a_alpaMap[4], 0);
}

TEST(LoopMap, StopsAt126Addresses) {
    LinkInfo li;
    std::memset(&li, 0xCC, sizeof li);
    std::vector<uint32_t> remote(200);
    for (size_t i = 0; i < remote.size(); ++i)
        remote[i] = static_cast<uint32_t>(i % 0xEF + 1);
    vsk_build_alpa_map(&li, 0x02, remote);
    EXPECT_EQ(li.a_alpaCnt, 126);
    EXPECT_EQ(li.a_alpaMap[126], remote[124]);
    EXPECT_EQ(li.a_alpaMap[127], 0);
    EXPECT_EQ(li.a_wwpName[0], 0xCC);  // nothing written past the map
}

TEST(Fc4Types, ItemsFillBytesUntilOneDoesNotFit) {
    uint8_t bits[32];
    vsk_parse_fc4_types("0x00 0x00 0x01 0x20", bits);
    EXPECT_EQ(bits[2], 0x01);
    EXPECT_EQ(bits[3], 0x20);
    EXPECT_EQ(bits[4], 0);
    vsk_parse_fc4_types("0x01 0x100 0x02", bits);
    EXPECT_EQ(bits[0], 0x01);
    EXPECT_EQ(bits[1], 0);
    vsk_parse_fc4_types("0x01 zz 0x02", bits);
    EXPECT_EQ(bits[2], 0);
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "0x07 ";
    vsk_parse_fc4_types(many.c_str(), bits);
    EXPECT_EQ(bits[31], 0x07);
}

TEST(HbaTables, TextsMapAsTheTransportShowsThem) {
    EXPECT_EQ(str2enum("NPort (fabric via point-to-point)", vsk_port_types), 5u);
    EXPECT_EQ(str2enum("Point-To-Point (direct nport connection)", vsk_port_types), 21u);
    EXPECT_EQ(str2enum("Something", vsk_port_types), 1u);
    EXPECT_EQ(str2enum("Not negotiated", vsk_port_speeds), 0u);
    EXPECT_EQ(str2enum("10 Gbit", vsk_port_speeds), 4u);
    EXPECT_EQ(str2bitfield("16 Gbit, 8 Gbit, 4 Gbit", ',', vsk_port_speeds), 56u);
    EXPECT_EQ(str2bitfield("Class 2, Class 3", ',', vsk_fc_cos), 12u);
    EXPECT_EQ(str2enum("Linkdown", vsk_port_states), 6u);
}

}  // namespace
