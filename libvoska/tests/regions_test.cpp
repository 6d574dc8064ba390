// The region-23 record walk and rebuild, the READ_FCF_TABLE exchange, the loop map and the FC-4 type
// parser, without I/O.
#include "vsk_api.h"
#include "vsk_fcoe.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Image = std::array<uint8_t, 1024>;

// A zeroed 1024-byte region with the ASCII signature RG23 in bytes 0-3, a 1 in byte 4 and an end
// head (0xFF) at offset 8, where the first record goes. A test overwrites that end head when it
// puts a record at 8, so it has to supply a new end head itself.
Image fresh() {
    Image r{};
    r[0] = 0x52, r[1] = 0x47, r[2] = 0x32, r[3] = 0x33, r[4] = 1;
    r[8] = 0xFF;
    return r;
}

// Writes the bytes one after another from offset at. The array index is not checked, so at plus
// the number of bytes must stay within 1024.
void put(Image& r, int at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        r[static_cast<size_t>(at++)] = b;
}

TEST(Region23Walk, FindsRecordsByTypeAndDriverId) {
    Image r = fresh();
    // A head is type, length in words, driver id, zero, and the next head lies 4 * (1 + length)
    // bytes on. So the record at 8 (length 1) leads to 16, the one at 16 (length 0) to 20, and the
    // one at 20 (length 2) to the end head at 32.
    put(r, 8, {0xA0, 0x01, 0, 0, 1, 2, 3, 4, 0xA2, 0x00, 0x21, 0x00, 0xA2, 0x02, 0x20, 0x00, 1, 0, 1, 0, 0xFF, 0, 0, 0,
               0xFF, 0, 0, 0});
    int off = 0;
    EXPECT_EQ(vsk_r23_find(r.data(), 0xA0, &off), 0);
    EXPECT_EQ(off, 8);
    EXPECT_EQ(vsk_r23_find(r.data(), 0xA2, &off), 0);
    EXPECT_EQ(off, 20);  // the record of another driver id is skipped
    EXPECT_EQ(vsk_r23_find(r.data(), 0xA1, &off), -2);
    // A type that is not found still sets off: it is left at the end head, 32, the place where a
    // new record could be appended.
    EXPECT_EQ(off, 32);
    // No end head before the region ends.
    Image full = fresh();
    // Turns each word from 8 to 1020 into a head of type 0xA0 and length 0, so the walk advances 4
    // bytes at a time and meets no 0xFF. This gives -7 and offset -1, unlike the -2 of a walk that
    // reaches an end head.
    for (int at = 8; at < 1024; at += 4)
        full[static_cast<size_t>(at)] = 0xA0;
    EXPECT_EQ(vsk_r23_find(full.data(), 0xA1, &off), -7);
    EXPECT_EQ(off, -1);
}

TEST(Region23Record, CreateRemoveRebuildAndAdd) {
    Image r = fresh();
    ASSERT_EQ(create_driver_specific(1, 8, r.data()), 0);
    const std::vector<uint8_t> rec(r.begin() + 8, r.begin() + 24);
    // The record takes 12 bytes: its head with length 2, the port status sub-record and the
    // closing sub-head. The last four bytes are the region's new end head. A first argument of 1
    // stores status 0, the reverse of its own value.
    EXPECT_EQ(rec, (std::vector<uint8_t>{0xA2, 2, 0x20, 0, 1, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0}));
    // Record and end head need 16 bytes, and 1010 + 16 = 1026 lies past the region.
    EXPECT_EQ(create_driver_specific(0, 1010, r.data()), 1);

    // Our record first, an FCoE record behind it.
    put(r, 20, {0xA0, 0x01, 0, 0, 9, 9, 9, 9, 0xFF, 0, 0, 0});
    Image rebuild{};
    int end = 0;
    // The rebuild image receives the region without our record: 8 header bytes and the 8-byte 0xA0
    // record, hence end = 16. Our record stays in r, where the next two calls still need it.
    ASSERT_EQ(remove_driver_specific(r.data(), rebuild.data(), 8, &end), 0);
    EXPECT_EQ(end, 16);
    EXPECT_EQ(rebuild[8], 0xA0);
    int len = 0;
    // Runs on r, not on the rebuild image. The status word exists already, so the length stays at
    // 12 bytes and just the status byte changes.
    ASSERT_EQ(rebuild_port_status(r.data(), 0, 8, &len), 0);
    EXPECT_EQ(len, 12);
    EXPECT_EQ(r[14], 1);  // status 1: the port is enabled
    // Uses end and len from the two calls before, so the order is remove, rebuild, add. The
    // 12-byte record goes behind the kept one at 16, the end head follows at 28, and the result is
    // back in r: our record has moved from first to last place.
    ASSERT_EQ(add_driver_specific(r.data(), 8, rebuild.data(), end, len), 0);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 8, r.begin() + 32),
              (std::vector<uint8_t>{0xA0, 1, 0, 0, 9, 9, 9, 9, 0xA2, 2, 0x20, 0, 1, 0, 1, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0}));
}

TEST(Region23Record, PortStatusIsAddedWhenMissing) {
    Image r = fresh();
    // A record with another sub-record only, then the closing sub-head.
    put(r, 8, {0xA2, 0x03, 0x20, 0x00, 0x05, 0x01, 0, 0, 0xAB, 0xCD, 0xEF, 0x01, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0});
    int len = 0;
    // Sub-record 05 has one value word, AB CD EF 01, which must be stepped over and not taken for
    // a sub-head. The closing sub-head is then found at 20. The status word takes its place and
    // pushes it to 24 and the end head to 28, so the length goes from 3 to 4 words, or 20 bytes
    // with the head.
    ASSERT_EQ(rebuild_port_status(r.data(), 1, 8, &len), 0);
    EXPECT_EQ(len, 20);
    EXPECT_EQ(r[9], 4);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 20, r.begin() + 32),
              (std::vector<uint8_t>{1, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0}));
    // An empty record becomes two words.
    Image e = fresh();
    put(e, 8, {0xA2, 0x00, 0x20, 0x00, 0xFF, 0, 0, 0});
    // With length 0 there is not even a closing sub-head, so both the status word and the closing
    // one are added: 4 + 2 * 4 = 12 bytes.
    ASSERT_EQ(rebuild_port_status(e.data(), 1, 8, &len), 0);
    EXPECT_EQ(len, 12);
    EXPECT_EQ(e[9], 2);
}

TEST(Region23Record, BrokenRecordsAreRefused) {
    Image r = fresh();
    // Length 255 without a port status: the record cannot grow.
    put(r, 8, {0xA2, 0xFF, 0x20, 0x00});
    // Sub-records of one value word each, so a head stands every 8 bytes. The bound is 1028, but
    // with this step the last head goes to 1020 and ends exactly at the end of the image.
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
    // Length 0x40 means 4 + 64 * 4 = 260 bytes, and 1000 + 260 = 1260 exceeds 1024. The offset is
    // passed directly, so no walk has to reach this record.
    put(c, 1000, {0xA2, 0x40, 0x20, 0x00});
    EXPECT_EQ(remove_driver_specific(c.data(), rebuild.data(), 1000, &end), 1);
    // 1012 + 12 = 1024: the record itself would just fit, but no room would be left for the 4-byte
    // end head behind it.
    EXPECT_EQ(add_driver_specific(c.data(), 8, rebuild.data(), 1012, 12), 1);
}

// Copies the word instead of casting the pointer, so the offset need not be aligned. The value
// comes out in host byte order.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

TEST(FcfExchange, RequestAtItsOffsetsAndResponseFromThem) {
    // 836 = 256 + 580, the mailbox command followed by the one buffer. The 0xEE fill shows that a
    // refused call writes nothing and, further down, that a successful one clears what it does not
    // set.
    std::vector<uint8_t> x(836, 0xEE);
    EXPECT_FALSE(vsk_fcf_build_request(std::span<uint8_t>(x.data(), 835), 5));
    EXPECT_EQ(x[0], 0xEE);
    ASSERT_TRUE(vsk_fcf_build_request(x, 0x1234));
    // SLI_CONFIG, not embedded, one buffer of 580 bytes, a 24-byte request.
    EXPECT_EQ(x[1], 0x9B);
    EXPECT_EQ(u32(x, 4), 1u << 3);
    EXPECT_EQ(u32(x, 8), 24u);
    EXPECT_EQ(u32(x, 24), 0u);
    EXPECT_EQ(u32(x, 28), 0u);
    EXPECT_EQ(u32(x, 32), 580u);
    EXPECT_EQ(x[256], 8);
    EXPECT_EQ(x[257], 12);
    EXPECT_EQ(u32(x, 260), 0u);
    // The request length leaves out the 16-byte header: 580 - 16 = 564. Opcode and subsystem stand
    // in the first two bytes of that header, at 256.
    EXPECT_EQ(u32(x, 264), 564u);
    EXPECT_EQ(x[272] | x[273] << 8, 0x1234);
    // Counting the nonzero bytes covers the places that have no check of their own: a leftover
    // 0xEE or a stray field would raise the count above 11.
    size_t nonzero = 0;
    for (uint8_t b : x)
        nonzero += b != 0;
    // Command, word1, payload length, buf_len (2 bytes), opcode, subsystem, length (2), index (2).
    EXPECT_EQ(nonzero, 11u);

    // The response over the same buffer.
    x[256 + 4] = 0, x[256 + 5] = 0;
    const uint8_t tail[] = {0x34, 0x02, 0, 0};  // actual length 564
    // 0x0234 = 564, low byte first. The answer reuses the request's header, so the actual length
    // stands 12 bytes into the buffer at 256.
    std::memcpy(&x[256 + 12], tail, 4);
    x[256 + 20] = 0x20, x[256 + 21] = 0x00;
    // The record follows the 16-byte header and two more words, at 280. Its last byte, rec[555],
    // is therefore x[835], the end of the whole exchange.
    uint8_t* rec = &x[256 + 24];
    rec[4] = 0x40, rec[5] = 0x1F;  // keep-alive 8000
    rec[8] = 7;                    // priority
    const uint8_t mac[6] = {0x0e, 0xfc, 0, 0, 0, 5};
    std::memcpy(rec + 12, mac, 6);
    rec[18] = 1;                   // available
    rec[20] = 0x10, rec[27] = 0x05;
    rec[28] = 0x0e, rec[29] = 0xfc, rec[30] = 0x03;
    rec[31] = 1;                   // valid
    // The VLAN bitmap begins at byte 36 of the record: 100 / 8 = 12 with remainder 4, so byte 12,
    // bit 4, which is 0x10.
    rec[36 + 12] = 0x10;           // VLAN 100
    rec[548] = 0x20, rec[555] = 0x05;
    const vsk_tfcd_sli4_read_fcf_table_rsp rsp = vsk_fcf_response(x);
    EXPECT_EQ(rsp.actual_length, 564u);
    EXPECT_EQ(rsp.next_valid_fcf_index, 0x20);
    EXPECT_EQ(rsp.record.fcfValid, 1);
    VSK_FCoEFCFInfo info;
    // Without this fill the checks that the reserved fields are 0 would prove nothing, since a
    // skipped field could hold 0 by chance.
    std::memset(&info, 0xEE, sizeof info);
    vsk_fcf_fill_info(rsp.record, info);
    const uint8_t fabric[8] = {0x10, 0, 0, 0, 0, 0, 0, 0x05}, sw[8] = {0x20, 0, 0, 0, 0, 0, 0, 0x05};
    EXPECT_EQ(std::memcmp(info.fabricName, fabric, 8), 0);
    EXPECT_EQ(std::memcmp(info.switchName, sw, 8), 0);
    EXPECT_EQ(std::memcmp(info.mac, mac, 6), 0);
    EXPECT_EQ(info.state, 1);
    EXPECT_EQ(info.vlanBitmap[12], 0x10);
    EXPECT_EQ(info.fcMap[2], 0x03);
    EXPECT_EQ(info.reserved1, 0);
    EXPECT_EQ(info.lkaPeriod, 8000u);
    EXPECT_EQ(info.priority, 7u);
    EXPECT_EQ(u32(std::vector<uint8_t>(info.reserved2, info.reserved2 + 4), 0), 0u);
}

TEST(Region23Fcoe, RecordsBuiltAndReadAtTheirOffsets) {
    Image r = fresh();
    VSK_FCoEFCFConnectEntry e[2] = {};
    e[0].flags = 0x3F, e[0].vlanId = 0x0123, e[0].fabricName[0] = 0x10, e[0].switchName[7] = 0x20;
    // Bit 6 lies outside bits 1-5. The first build passes a count of 1 and does not reach this
    // entry, while the build with a count of 2 at the end of the block is refused with 5.
    e[1].flags = 0x40;
    EXPECT_EQ(vsk_r23_build_fcf_connect(r.data(), 8, e, 1), 0u);
    EXPECT_EQ(r[8], 0xA1);
    // The length covers 80 words whatever the number of entries used: 320 bytes, and with 20 bytes
    // per entry (12 to 31 is entry 0) that is room for 16.
    EXPECT_EQ(r[9], 80);
    EXPECT_EQ(r[12], 0x3F);  // in use, and the caller's bits 1-5
    EXPECT_EQ(r[14], 0x23);
    EXPECT_EQ(r[15], 0x01);
    EXPECT_EQ(r[16], 0x10);
    EXPECT_EQ(r[31], 0x20);
    EXPECT_EQ(r[32], 0x00);  // entry 1 unused
    // 8 + 4 + 320 = 332, the first byte behind the table. The end head has to be written in a step
    // of its own.
    vsk_r23_end_after(r.data(), 332);
    EXPECT_EQ(r[332], 0xFF);
    VSK_FCoEFCFConnectEntry back[2];
    std::memset(back, 0xEE, sizeof back);
    EXPECT_EQ(vsk_r23_read_fcf_connect(r.data(), 8, back, 1), 1u);
    // Bit 0 marks the entry as in use inside the region and is taken off on reading, so 0x3F comes
    // back as 0x3E.
    EXPECT_EQ(back[0].flags, 0x3E);
    EXPECT_EQ(back[0].vlanId, 0x0123);
    EXPECT_EQ(back[1].flags, 0xEEEE);  // beyond the room
    EXPECT_EQ(vsk_r23_build_fcf_connect(r.data(), 8, e, 2), 5u);

    VSK_FCoEParam p{1, {}, {0x0E, 0xFC, 0x03}, 1, 0x123};
    // Writes at the offset it is given without a walk, so it does not matter that 336 lies behind
    // the end head at 332. The VLAN id 0x123 is stored low byte first as 23 01.
    vsk_r23_build_fip(r.data(), 336, p);
    const uint8_t fip[12] = {0xA0, 2, 1, 1, 0x0E, 0xFC, 0x03, 0, 0x23, 0x01, 0, 0};
    EXPECT_EQ(std::memcmp(&r[336], fip, sizeof fip), 0);
    VSK_FCoEParam q;
    std::memset(&q, 0xEE, sizeof q);
    vsk_r23_read_fip(r.data(), 336, q);
    EXPECT_EQ(q.VLanValid, 1);
    EXPECT_EQ(q.VLanId, 0x123);
    EXPECT_EQ(q.reserved[0], 0);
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
    // 0x010200 does not fit in one byte, so it is no loop address and is left out without using up
    // a place. Map places count from 1, and the own address takes the first.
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
    // The own address takes place 1 and remote[k] place k + 2, so place 126 holds remote[124] and
    // the other 75 are dropped. remote[1] equals the own address 2 and still takes a place:
    // duplicates are not removed.
    EXPECT_EQ(li.a_alpaMap[126], remote[124]);
    EXPECT_EQ(li.a_alpaMap[127], 0);
    EXPECT_EQ(li.a_wwpName[0], 0xCC);  // nothing written past the map
}

TEST(Fc4Types, ItemsFillBytesUntilOneDoesNotFit) {
    uint8_t bits[32];
    // The array is not initialised here, so the zero in bits[4] has to come from the parser, which
    // clears the bytes that no item fills.
    vsk_parse_fc4_types("0x00 0x00 0x01 0x20", bits);
    EXPECT_EQ(bits[2], 0x01);
    EXPECT_EQ(bits[3], 0x20);
    EXPECT_EQ(bits[4], 0);
    // 0x100 does not fit in a byte and ends the parse. The 0x02 behind it is not moved up into the
    // free place.
    vsk_parse_fc4_types("0x01 0x100 0x02", bits);
    EXPECT_EQ(bits[0], 0x01);
    EXPECT_EQ(bits[1], 0);
    vsk_parse_fc4_types("0x01 zz 0x02", bits);
    EXPECT_EQ(bits[2], 0);
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "0x07 ";
    // 40 items for 32 bytes: byte 31 is filled and the last eight items are dropped, so the array
    // is not overrun.
    vsk_parse_fc4_types(many.c_str(), bits);
    EXPECT_EQ(bits[31], 0x07);
}

TEST(HbaTables, TextsMapAsTheTransportShowsThem) {
    EXPECT_EQ(str2enum("NPort (fabric via point-to-point)", vsk_port_types), 5u);
    EXPECT_EQ(str2enum("Point-To-Point (direct nport connection)", vsk_port_types), 21u);
    // A text that is not in the table gives the table's fallback value, here 1, and not an error.
    EXPECT_EQ(str2enum("Something", vsk_port_types), 1u);
    EXPECT_EQ(str2enum("Not negotiated", vsk_port_speeds), 0u);
    EXPECT_EQ(str2enum("10 Gbit", vsk_port_speeds), 4u);
    // The values of the parts are combined: 32 + 16 + 8 = 56. The blank behind each comma does not
    // stop a part from matching its table text.
    EXPECT_EQ(str2bitfield("16 Gbit, 8 Gbit, 4 Gbit", ',', vsk_port_speeds), 56u);
    EXPECT_EQ(str2bitfield("Class 2, Class 3", ',', vsk_fc_cos), 12u);
    EXPECT_EQ(str2enum("Linkdown", vsk_port_states), 6u);
}

}  // namespace
