// SCSI, FCP, CT, ELS and RNID pass-through through the exported interface, on the simulated server
// of libvoska/tests/passthru.srv: LUNs answer on their sg and block nodes, remote ports on their bsg
// nodes, each from the description; the journal shows what reached them.
#include "libvoska_api.h"
#include "sim_journal.h"
#include "sim_syslog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBoard = 0;  // host1
// Host 10 is chosen because its number begins with host 1's digit, so the look-up test can tell
// "rport-1:" from "rport-10:".
constexpr uint32_t kOther = 1;  // host10

constexpr HBA_WWN kLocal = {{0x10, 0x00, 0x00, 0x00, 0xc9, 0x77, 0x00, 0x01}};
constexpr HBA_WWN kDisk = {{0x50, 0x06, 0x01, 0x60, 0x00, 0x00, 0x00, 0x01}};
// Differs from the disk's port name in byte 4 only (0x80 for 0x00), so a look-up that mixes up the
// two kinds of name finds the wrong thing or nothing.
constexpr HBA_WWN kDiskNode = {{0x50, 0x06, 0x01, 0x60, 0x80, 0x00, 0x00, 0x01}};
constexpr HBA_WWN kNoLun0 = {{0x50, 0x06, 0x01, 0x60, 0x00, 0x00, 0x00, 0x02}};
constexpr HBA_WWN kInitiator = {{0x21, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};
// Only host 10 sees this port. Asked of kBoard it stands for a well-formed name that is not there.
constexpr HBA_WWN kOtherHostPort = {{0x50, 0x06, 0x01, 0x60, 0x00, 0x00, 0x00, 0x10}};

// The 8-byte FCP LUN of a single-level LUN number, as the u64 the interface takes.
uint64_t scsi_lun(uint16_t n) {
    // The number goes in big-endian, so 258 gives 01 02 followed by six zero bytes.
    const uint8_t bytes[8] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0, 0, 0, 0, 0, 0};
    uint64_t v;
    // The bytes are copied as they stand and not shifted together, so the u64 holds the wire order
    // in memory whatever the host's byte order. On a little-endian host LUN 1 is the value 0x0100,
    // not 1.
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

// Each byte is widened to uint32_t before its shift, since a byte of 0x80 or more shifted by 24 as
// an int would run into the sign bit. The bytes 00 3F FF FF give 0x3FFFFF.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Takes exactly n bytes and looks for no terminator, so the blanks that pad SCSI text fields stay
// and must appear in the expected strings.
std::string text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The list is of int so that character literals and numbers can stand side by side. A value above
// 255 would lose its high bits without a word.
std::vector<uint8_t> hex_bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }

// Reads the journal anew on each call, and the counts add up over a test: a later check must
// include the commands that earlier steps sent.
std::vector<std::string> scsi_lines() { return journal_lines("req=scsi"); }

// A plain substring search, so an expected text must name neighbouring fields in the journal's own
// order and spacing. A number at its end also matches a longer one unless a blank follows it.
bool has(const std::string& line, const std::string& what) { return line.find(what) != std::string::npos; }

// Each test starts from a simulated server with a fresh board table. Tests add fault rules to make
// one request fail, then read the journal to tell a request that was refused in the library from
// one that reached a node.
class Passthru : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test goes on without the
        // simulated server.
        ASSERT_FALSE(sim_state().empty());
        std::vector<VSK_BRDINFO> ba(4);
        // There is room for four boards and two are found: the result is the number of boards, not
        // the capacity. Board numbers 0 and 1 are therefore valid, and the tests use 9 as one that
        // is not.
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 4), 2u);
    }
    // Runs after a failed assertion too, so a rule left by a test that stopped half-way cannot
    // fail the next one.
    void TearDown() override { clear_faults(); }
};

// ---- SCSI commands by board and by WWN ----------------------------------------------------------------

TEST_F(Passthru, InquiryReturnsTheLunsDataFromTheDescription) {
    HBA_WWN disk = kDisk;
    uint8_t data[96] = {}, sense[32] = {};
    // Both sizes are in-out: room on the way in, bytes returned on the way out. They have to be
    // set again before a call that needs the full room.
    uint32_t data_size = sizeof data, sense_size = sizeof sense;
    ASSERT_EQ(SendScsiInquiry(kBoard, &disk, scsi_lun(1), 0, 0, data, &data_size, sense, &sense_size), 0u);
    EXPECT_EQ(data_size, 36u);
    // A sense size of 0 is how the caller learns that the command ended without sense data.
    EXPECT_EQ(sense_size, 0u);
    EXPECT_EQ(text(data + 8, 8), "ZQSTOR  ");
    EXPECT_EQ(text(data + 16, 16), "FLASHARRAY      ");
    EXPECT_EQ(text(data + 32, 4), "4.2a");
    std::vector<std::string> lines = scsi_lines();
    ASSERT_EQ(lines.size(), 1u);
    // Bytes 3 and 4 of the CDB are the allocation length: 0x0060 is the 96 bytes of room given,
    // though only 36 come back.
    EXPECT_TRUE(has(lines[0], "node=sg1 req=scsi host=1 target=0 lun=1 op=INQUIRY cdb=120000006000 dir=from len=96"))
        << lines[0];

    // The unit serial number page, by local and remote port names; the tape LUN by its own data.
    HBA_WWN local = kLocal;
    // The first inquiry left 36 and 0 here, which would otherwise be taken as the room for this
    // one.
    data_size = sizeof data;
    sense_size = sizeof sense;
    // Board 77 does not exist and the call still succeeds, because the local port name picks the
    // port. The arguments 1 and 0x80 ask for a vital product data page and name it.
    ASSERT_EQ(VSK_SendScsiInquiryByWWN(77, &local, &disk, scsi_lun(1), 1, 0x80, data, &data_size, sense, &sense_size),
              0u);
    // A 4-byte page header, whose last byte is the length 12, and the 12 characters of the serial
    // number.
    ASSERT_EQ(data_size, 16u);
    EXPECT_EQ(data[1], 0x80);
    EXPECT_EQ(text(data + 4, data[3]), "ZQ7700000001");
    data_size = sizeof data;
    ASSERT_EQ(SendScsiInquiry(kBoard, &disk, scsi_lun(2), 0, 0, data, &data_size, sense, &sense_size), 0u);
    EXPECT_EQ(data[0], 0x01);  // sequential-access device
    EXPECT_EQ(text(data + 16, 16), "VTAPE           ");

    // Refused before any device is opened.
    data_size = 65536;
    // The allocation length in the CDB has two bytes, so 65535 is the most it can ask for and
    // 65536 does not fit.
    EXPECT_EQ(vsk_send_scsi_inq("/dev/sg1", 0, 0, data, &data_size, sense, &sense_size), 1u);
    EXPECT_EQ(vsk_send_scsi_inq(nullptr, 0, 0, data, &data_size, sense, &sense_size), 3u);
    // The three inquiries that succeeded, and nothing from the two refused calls.
    EXPECT_EQ(scsi_lines().size(), 3u);
}

TEST_F(Passthru, LunsThatAreNotThereAreNotFound) {
    HBA_WWN disk = kDisk, stranger = kOtherHostPort, local = kLocal;
    uint8_t data[64], sense[32];
    uint32_t data_size = sizeof data, sense_size = sizeof sense;
    // The look-up gives a null pointer for each part that can be wrong: the LUN, the port (seen by
    // the other host only) and the board.
    EXPECT_EQ(vsk_search_lun(kBoard, &disk, scsi_lun(7)), nullptr);
    EXPECT_EQ(vsk_search_lun(kBoard, &stranger, scsi_lun(0)), nullptr);
    EXPECT_EQ(vsk_search_lun(9, &disk, scsi_lun(0)), nullptr);
    struct vsk_lun* lun1 = vsk_search_lun(kBoard, &disk, scsi_lun(1));
    ASSERT_NE(lun1, nullptr);
    EXPECT_STREQ(vsk_lun_to_file_name(lun1), "/dev/sg1");
    // The calls by board answer 1 whether the LUN or the port is missing. Those by WWN tell them
    // apart below: 4 when either port name is unknown, 1 when both are known but the LUN is not.
    EXPECT_EQ(SendScsiInquiry(kBoard, &disk, scsi_lun(7), 0, 0, data, &data_size, sense, &sense_size), 1u);
    EXPECT_EQ(SendReadCapacity(kBoard, &stranger, scsi_lun(0), data, &data_size, sense, &sense_size), 1u);
    EXPECT_EQ(VSK_SendReadCapacityByWWN(0, &local, &stranger, 0, data, &data_size, sense, &sense_size), 4u);
    // The disk's name stands where the local port's belongs. It is a known name, but not of a
    // local port, so the answer is 4.
    EXPECT_EQ(VSK_SendReadCapacityByWWN(0, &disk, &disk, 0, data, &data_size, sense, &sense_size), 4u);
    EXPECT_EQ(VSK_SendReadCapacityByWWN(0, &local, &disk, 9, data, &data_size, sense, &sense_size), 1u);
    EXPECT_TRUE(scsi_lines().empty());
}

TEST_F(Passthru, ReadCapacityByBoardAndByWwn) {
    HBA_WWN disk = kDisk, local = kLocal;
    uint8_t data[8], sense[32];
    uint32_t data_size = sizeof data, sense_size = sizeof sense;
    ASSERT_EQ(SendReadCapacity(kBoard, &disk, scsi_lun(1), data, &data_size, sense, &sense_size), 0u);
    // READ CAPACITY returns the address of the last block, not the number of blocks: 0x3FFFFF with
    // 512-byte blocks is 4194304 blocks, or 2 GiB.
    EXPECT_EQ(be32(data), 0x3FFFFFu);
    EXPECT_EQ(be32(data + 4), 512u);
    data_size = sizeof data;
    ASSERT_EQ(VSK_SendReadCapacityByWWN(0, &local, &disk, 0, data, &data_size, sense, &sense_size), 0u);
    EXPECT_EQ(be32(data), 0x1FFFFFu);  // LUN 0 keeps the default size
    const std::vector<std::string> lines = scsi_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(has(lines[1], "node=sg0 req=scsi host=1 target=0 lun=0 op=READ_CAPACITY cdb=25000000000000000000"))
        << lines[1];
}

TEST_F(Passthru, ReportLunsAskedOfLunZeroOrBuiltFromTheRecords) {
    HBA_WWN disk = kDisk, nolun0 = kNoLun0, local = kLocal;
    uint8_t data[64] = {}, sense[32];
    uint32_t data_size = sizeof data, sense_size = sizeof sense;
    ASSERT_EQ(SendReportLUNs(kBoard, &disk, data, &data_size, sense, &sense_size), 0u);
    // An 8-byte header and three 8-byte entries. The length field checked next counts the entries
    // only, hence 24.
    EXPECT_EQ(data_size, 32u);
    EXPECT_EQ(be32(data), 24u);
    // The LUN number of a single-level entry is in its second byte, so entry k has it at offset 8
    // + 8k + 1.
    EXPECT_EQ(data[8 + 1], 0);
    EXPECT_EQ(data[16 + 1], 1);
    EXPECT_EQ(data[24 + 1], 2);
    ASSERT_EQ(scsi_lines().size(), 1u);
    // Bytes 6 to 9 of this CDB are the allocation length, 0x40 for the 64 bytes of room.
    EXPECT_TRUE(has(scsi_lines()[0], "node=sg0 req=scsi host=1 target=0 lun=0 op=REPORT_LUNS cdb=a00000000000000000400000"));

    // No LUN 0: the records answer, as far as the buffer goes.
    uint8_t small[24];
    // Filled with a value that no answer contains, so bytes the library did not write can be
    // recognized.
    std::memset(small, 0xEE, sizeof small);
    data_size = sizeof small;
    sense_size = sizeof sense;
    ASSERT_EQ(SendReportLUNs(kBoard, &nolun0, small, &data_size, sense, &sense_size), 0u);
    // The target has three LUNs but 24 bytes hold the header and two entries. The length then
    // counts the entries returned (16), not those that exist.
    EXPECT_EQ(be32(small), 16u);
    EXPECT_EQ(small[9], 1);
    EXPECT_EQ(small[17], 2);
    EXPECT_EQ(data_size, 24u);
    EXPECT_EQ(sense_size, 0u);

    // The same by WWN, from the SCSI devices of the target.
    std::memset(data, 0xEE, sizeof data);
    data_size = sizeof data;
    ASSERT_EQ(VSK_SendReportLUNsByWWN(0, &local, &nolun0, data, &data_size, sense, &sense_size), 0u);
    EXPECT_EQ(be32(data), 24u);
    EXPECT_EQ(data_size, 32u);
    // The sum is compared because the order of the SCSI devices is not fixed. LUNs 1, 2 and 3 give
    // 6 in any order.
    EXPECT_EQ(data[9] + data[17] + data[25], 1 + 2 + 3);
    // The last byte of the third entry was 0xEE before the call, so a zero shows that the entries
    // are written in all their eight bytes.
    EXPECT_EQ(data[31], 0);

    // A buffer that cannot hold the header is refused, whichever way the answer is built.
    for (uint32_t room : {0u, 4u, 7u}) {
        std::memset(small, 0xEE, sizeof small);
        data_size = room;
        // The header takes 8 bytes, so 7 is the largest room that must fail. The size and the
        // buffer have to come back untouched.
        EXPECT_EQ(SendReportLUNs(kBoard, &nolun0, small, &data_size, sense, &sense_size), 1u) << room;
        EXPECT_EQ(VSK_SendReportLUNsByWWN(0, &local, &nolun0, small, &data_size, sense, &sense_size), 1u) << room;
        EXPECT_EQ(data_size, room);
        EXPECT_EQ(small[0], 0xEE);
    }
    // Still only the REPORT LUNS sent to the first target's LUN 0: an answer built from records
    // sends no command.
    EXPECT_EQ(scsi_lines().size(), 1u);
}

TEST_F(Passthru, CheckConditionReturnsItsSenseData) {
    HBA_WWN disk = kDisk;
    // The rule gives the sense bytes the simulated LUN will return: 16 bytes, with the key in byte
    // 2 and the additional code and its qualifier in bytes 12 and 13.
    add_fault("scsi TEST_UNIT_READY lun=1 sense=700002000000000a0000000004010000");
    uint8_t data[16], sense[64];
    uint32_t data_size = 0, sense_size = sizeof sense;
    // The result is 0 although the command failed on the LUN. The return value says that the
    // exchange worked, and the caller must look at the sense size to learn how the command ended.
    ASSERT_EQ(SendScsiCDB(kBoard, &disk, scsi_lun(1), 0x00, data, &data_size, sense, &sense_size), 0u);
    ASSERT_EQ(sense_size, 16u);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0x02);  // not ready
    EXPECT_EQ(sense[12], 0x04);
    EXPECT_EQ(sense[13], 0x01);

    // The rule names LUN 1: LUN 0 is ready.
    sense_size = sizeof sense;
    ASSERT_EQ(SendScsiCDB(kBoard, &disk, scsi_lun(0), 0x00, data, &data_size, sense, &sense_size), 0u);
    EXPECT_EQ(sense_size, 0u);

    // A command the LUN does not know: ILLEGAL REQUEST, invalid command operation code. The sense
    // room the caller gives bounds what comes back.
    data_size = sizeof data;
    // The smallest room that still includes byte 13, the qualifier. The size returned is cut to
    // it.
    sense_size = 14;
    ASSERT_EQ(SendScsiCDB(kBoard, &disk, scsi_lun(0), 0x5A, data, &data_size, sense, &sense_size), 0u);
    EXPECT_EQ(sense_size, 14u);
    EXPECT_EQ(sense[2], 0x05);
    EXPECT_EQ(sense[12], 0x20);
    EXPECT_EQ(data_size, 0u);
}

TEST_F(Passthru, ReadAndWriteTenMoveTheirBlocks) {
    HBA_WWN disk = kDisk;
    std::vector<uint8_t> data(4096, 0xEE);
    uint8_t sense[32];
    uint32_t data_size = 4096, sense_size = sizeof sense;
    // Block 258 is 0x102, with two different bytes that are not zero, so a swapped or shortened
    // address would show in the CDB. The length comes from the buffer size: 4096 / 512 = 8 blocks.
    ASSERT_EQ(SendScsiRead(kBoard, &disk, scsi_lun(1), 258, data.data(), &data_size, sense, &sense_size), 0u);
    EXPECT_EQ(data_size, 4096u);
    EXPECT_EQ(be32(data.data() + 4), 258u);        // each block starts with its LBA
    EXPECT_EQ(be32(data.data() + 512 + 4), 259u);
    // Writes back what was read, with the size the read left in data_size, which the check above
    // has shown to be 4096.
    ASSERT_EQ(SendScsiWrite(kBoard, &disk, scsi_lun(1), 258, data.data(), &data_size, sense, &sense_size), 0u);
    const std::vector<std::string> lines = scsi_lines();
    ASSERT_EQ(lines.size(), 2u);
    // The CDB ends in address 00000102, a group byte, count 0008 and a control byte. A call that
    // takes no timeout argument shows 4294967295 in the journal.
    EXPECT_TRUE(has(lines[0], "op=READ_10 cdb=28000000010200000800 dir=from len=4096 timeout=4294967295")) << lines[0];
    EXPECT_TRUE(has(lines[1], "op=WRITE_10 cdb=2a000000010200000800 dir=to len=4096")) << lines[1];
    EXPECT_TRUE(has(lines[1], "moved=4096")) << lines[1];
}

// ---- FCP commands ------------------------------------------------------------------------------------------

struct FcpCmnd {
    // Zeroed first, so the rest of the LUN field, the bytes before the flags and the tail of a
    // short CDB are all 0 without being set.
    std::array<uint8_t, 32> iu{};
    // Builds the 32-byte command IU: LUN in bytes 0 to 7, flags in byte 11, CDB in bytes 12 to 27
    // and the expected transfer length in bytes 28 to 31. The length is separate from the CDB so
    // that a test can make the two disagree.
    FcpCmnd(uint16_t lun, uint8_t flags, std::initializer_list<uint8_t> cdb, uint32_t fcp_dl) {
        iu[0] = static_cast<uint8_t>(lun >> 8);
        iu[1] = static_cast<uint8_t>(lun);
        iu[11] = flags;
        // The CDB field has 16 bytes. Bytes of a longer list are dropped at 28 so that they cannot
        // run into the length field.
        size_t i = 12;
        for (const uint8_t b : cdb)
            if (i < 28)
                iu[i++] = b;
        // Big-endian: 4096 becomes 00 00 10 00.
        iu[28] = static_cast<uint8_t>(fcp_dl >> 24);
        iu[29] = static_cast<uint8_t>(fcp_dl >> 16);
        iu[30] = static_cast<uint8_t>(fcp_dl >> 8);
        iu[31] = static_cast<uint8_t>(fcp_dl);
    }
};

TEST_F(Passthru, FcpReadReportsTheUnderRunInItsResponse) {
    HBA_WWN disk = kDisk;
    // The CDB reads one block at address 7, 512 bytes, while the IU announces 4096. The difference
    // is the under-run.
    FcpCmnd cmd(1, 0x02, {0x28, 0, 0, 0, 0, 7, 0, 0, 1, 0}, 4096);
    std::vector<uint8_t> data(4096, 0xEE);
    uint8_t rsp[64];
    std::memset(rsp, 0xEE, sizeof rsp);
    uint32_t data_size = 4096, rsp_size = sizeof rsp;
    ASSERT_EQ(VSK_SendFcpCmd(kBoard, &disk, cmd.iu.data(), 32, data.data(), &data_size, rsp, &rsp_size), 0u);
    EXPECT_EQ(data_size, 512u);
    EXPECT_EQ(be32(data.data() + 4), 7u);
    // Unlike data_size, the response size is not lowered to what was used: it stays at the room
    // given.
    EXPECT_EQ(rsp_size, sizeof rsp);
    // The bit for a residual under-run. The next fields are the status (0, good), the residual
    // 4096 - 512 = 3584 and the sense length.
    EXPECT_EQ(rsp[10], 0x08);
    EXPECT_EQ(rsp[11], 0x00);
    EXPECT_EQ(be32(rsp + 12), 3584u);
    EXPECT_EQ(be32(rsp + 16), 0u);
    EXPECT_EQ(rsp[63], 0);  // the whole response buffer was cleared

    // Seconds become milliseconds; beyond 4294966 s the longest bounded wait.
    data_size = 4096;
    ASSERT_EQ(SendFcpCmdEx(kBoard, &disk, cmd.iu.data(), 32, data.data(), &data_size, rsp, &rsp_size, 30), 0u);
    // Each call lowers the size to the 512 bytes that moved. With 512 left here, the announced
    // 4096 would be larger than the buffer and the call would be refused.
    data_size = 4096;
    ASSERT_EQ(SendBSGFcpCmdEx(kBoard, &disk, cmd.iu.data(), 32, data.data(), &data_size, rsp, &rsp_size, 4294967),
              0u);
    const std::vector<std::string> lines = scsi_lines();
    ASSERT_EQ(lines.size(), 3u);
    // The whole 16-byte CDB field of the IU goes out, zeros included, where SendScsiRead sends the
    // ten bytes of READ(10).
    EXPECT_TRUE(has(lines[0], "lun=1 op=READ_10 cdb=28000000000700000100000000000000 dir=from len=4096 "
                              "timeout=4294967295"))
        << lines[0];
    EXPECT_TRUE(has(lines[1], "timeout=30000 ")) << lines[1];
    // 4294967 s is one second past the limit, so the wait is held at 4294966 s, or 4294966000 ms.
    EXPECT_TRUE(has(lines[2], "timeout=4294966000 ")) << lines[2];
}

TEST_F(Passthru, FcpCheckConditionComesBackInTheResponse) {
    HBA_WWN disk = kDisk;
    add_fault("scsi READ_10 lun=1 sense=700003000000000a0000000011000000");
    FcpCmnd cmd(1, 0x02, {0x28, 0, 0, 0, 0, 7, 0, 0, 1, 0}, 512);
    std::vector<uint8_t> data(512);
    uint8_t rsp[40];
    // 40 bytes leave 8 after the 32-byte header, fewer than the 16 sense bytes of the rule, so the
    // sense data is cut.
    uint32_t data_size = 512, rsp_size = sizeof rsp;
    // As with the plain SCSI calls, the check condition is no failure of the call. It is in the
    // status byte, 0x02, of the response.
    ASSERT_EQ(SendFcpCmd(kBoard, &disk, cmd.iu.data(), 32, data.data(), &data_size, rsp, &rsp_size), 0u);
    EXPECT_EQ(rsp[11], 0x02);
    EXPECT_EQ(rsp[10], 0x02 | 0x08);  // sense length valid, nothing moved
    EXPECT_EQ(be32(rsp + 16), 8u);     // the sense room after the 32-byte header
    EXPECT_EQ(be32(rsp + 12), 512u);
    // Sense data starts at offset 32, so rsp[34] is sense byte 2, the key (3, medium error).
    EXPECT_EQ(rsp[32], 0x70);
    EXPECT_EQ(rsp[34], 0x03);
    EXPECT_EQ(data_size, 0u);
}

TEST_F(Passthru, FcpCommandsWithBadSizesAreRefusedBeforeAnythingIsSent) {
    HBA_WWN disk = kDisk, stranger = kOtherHostPort;
    std::vector<uint8_t> data(8192);
    uint8_t rsp[300];
    struct Case {
        const char* name;
        // Each row has one wrong value and is otherwise acceptable, so its result can only come
        // from that value. The limit of 287 is the 32-byte header and 255 bytes of sense.
        uint32_t cmd_size, fcp_dl, data_size, rsp_size;
        HBA_WWN* port;
        uint32_t rc;
    } cases[] = {
        {"transfer larger than the buffer", 32, 8192, 4096, 64, &disk, 1},
        {"no room for the response header", 32, 512, 4096, 31, &disk, 1},
        {"response room above 287", 32, 512, 4096, 288, &disk, 1},
        {"IU not 32 bytes", 40, 512, 4096, 64, &disk, 1},
        {"no such port", 32, 512, 4096, 64, &stranger, 1},
    };
    for (const Case& c : cases) {
        FcpCmnd cmd(1, 0x02, {0x28, 0, 0, 0, 0, 0, 0, 0, 16, 0}, c.fcp_dl);
        uint32_t data_size = c.data_size, rsp_size = c.rsp_size;
        std::memset(rsp, 0xEE, sizeof rsp);
        // One row passes an IU size of 40 while the array holds 32. The refusal must come before
        // the IU is read to that length.
        EXPECT_EQ(SendBSGFcpCmdEx(kBoard, c.port, cmd.iu.data(), c.cmd_size, data.data(), &data_size, rsp, &rsp_size,
                                  0),
                  c.rc)
            << c.name;
        EXPECT_EQ(data_size, c.data_size) << c.name;
    }
    EXPECT_TRUE(scsi_lines().empty());

    // Byte 11 with an additional CDB length and the read bit is no direction the library knows.
    FcpCmnd cmd(1, 0x06, {0x00, 0, 0, 0, 0, 0}, 0);
    // 32 bytes of response room is the smallest accepted size: the same call with 31 is refused
    // above.
    uint32_t data_size = 0, rsp_size = 32;
    // 0x06 is the read bit 0x02 and a 0x04 of additional CDB length. The byte as a whole matches
    // no known direction, so the command is still sent, but with none.
    ASSERT_EQ(SendBSGFcpCmdEx(kBoard, &disk, cmd.iu.data(), 32, data.data(), &data_size, rsp, &rsp_size, 0), 0u);
    ASSERT_EQ(scsi_lines().size(), 1u);
    EXPECT_TRUE(has(scsi_lines()[0], "op=TEST_UNIT_READY cdb=00000000000000000000000000000000 dir=none len=0"));
}

// ---- remote-port look-ups -----------------------------------------------------------------------------------

// The node an open descriptor stands for ("/dev/bsg/rport-1:0-0"), and closes it; "" for none.
std::string node_of(int fd) {
    // A failed look-up returns -1, which becomes an empty string here, so a comparison with a node
    // name fails with a readable text.
    if (fd < 0)
        return "";
    char link[64], path[256] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink writes no terminator and returns the length, or -1. The result is therefore built
    // from n bytes.
    const ssize_t n = readlink(link, path, sizeof path - 1);
    // The look-ups hand over an open descriptor that the caller must close. It is closed before
    // the result is judged, so a failed readlink leaks nothing.
    close(fd);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

TEST_F(Passthru, RemotePortFoundByWwnDidAndAttribute) {
    EXPECT_EQ(node_of(map_wwn_to_bsg(kBoard, kDisk)), "/dev/bsg/rport-1:0-0");
    // 0xFFFFFC is the well-known address of the name server, which has a remote port like the
    // others.
    EXPECT_EQ(node_of(map_did_to_bsg(kBoard, 0xFFFFFC)), "/dev/bsg/rport-1:0-2");
    // The attribute is compared as text, so the name is written with its 0x prefix, as the
    // attribute shows it.
    EXPECT_EQ(node_of(map_rport_to_bsg(kBoard, "node_name", "0x5006016080000002")), "/dev/bsg/rport-1:0-1");
    EXPECT_EQ(node_of(map_rport_to_bsg(kBoard, "roles", "FCP Initiator")), "/dev/bsg/rport-1:0-3");

    uint32_t did = 0;
    // The type says which name is compared. The node name leads to the disk's address only when
    // NODE_WWN is given, as the failing call below confirms.
    EXPECT_EQ(map_wwn_to_port_id(kBoard, NODE_WWN, kDiskNode, &did), 0);
    EXPECT_EQ(did, 0x010E00u);
    EXPECT_EQ(map_wwn_to_port_id(kBoard, PORT_WWN, kInitiator, &did), 0);
    EXPECT_EQ(did, 0x011000u);
    // A node name is no port name.
    EXPECT_EQ(map_wwn_to_port_id(kBoard, PORT_WWN, kDiskNode, &did), -1);

    // Host 10's remote port is never taken for one of host 1's ("rport-1:" is no prefix of it).
    EXPECT_EQ(map_wwn_to_bsg(kBoard, kOtherHostPort), -1);
    EXPECT_EQ(map_did_to_bsg(kBoard, 0x020E00), -1);
    // The same name is found when asked of its own host, so the -1 above comes from the host and
    // not from a missing port.
    EXPECT_EQ(node_of(map_wwn_to_bsg(kOther, kOtherHostPort)), "/dev/bsg/rport-10:0-0");

    // A port address has 24 bits, and 0x1000000 is the first value beyond them.
    EXPECT_EQ(map_did_to_bsg(kBoard, 0x1000000), -1);
    EXPECT_EQ(map_wwn_to_bsg(9, kDisk), -1);
    EXPECT_EQ(map_rport_to_bsg(kBoard, "port_state", "Blocked"), -1);
}

// ---- ELS ---------------------------------------------------------------------------------------------------

TEST_F(Passthru, ElsEchoReturnsItsPayloadByWwnAndByDid) {
    const std::vector<uint8_t> echo = hex_bytes({0x10, 0, 0, 0, 'p', 'i', 'n', 'g', 1, 2, 3, 4});
    std::vector<uint8_t> req = echo;
    // With type 1 the library goes by d_id, with type 0 by the port name. Both fields name the
    // same port, so the two answers must be alike.
    for (uint32_t id_type : {0u, 1u}) {
        DestID dest{};
        dest.idType = id_type;
        dest.d_id = 0x010E00;
        std::memcpy(dest.wwpn, kDisk.wwn, 8);
        uint8_t rsp[64] = {};
        uint32_t rsp_size = sizeof rsp;
        ASSERT_EQ(VSK_SendELSCmd(kBoard, &dest, req.data(), static_cast<uint32_t>(req.size()), rsp, &rsp_size), 0u)
            << id_type;
        // 0x02 is LS_ACC. An echo returns the payload after its first word unchanged.
        EXPECT_EQ(rsp[0], 0x02);
        EXPECT_EQ(text(rsp + 4, 8), text(echo.data() + 4, 8));
    }
    const std::vector<std::string> lines = journal_lines("req=els");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(has(lines[0], "node=rport-1:0-0 req=els code=0x10 cmd=ECHO len=12 rsp=ACC result=0 rcv=12"))
        << lines[0];
}

TEST_F(Passthru, RnidReturnsTheNodeIdentificationData) {
    for (HBA_WWNTYPE type : {PORT_WWN, NODE_WWN}) {
        // The name has to match the type, but both lead to the same port, so the identification
        // data below is the same in both rounds.
        HBA_WWN name = type == PORT_WWN ? kDisk : kDiskNode;
        uint8_t rsp[128] = {};
        uint32_t rsp_size = sizeof rsp;
        ASSERT_EQ(SendRNID(kBoard, &name, type, rsp, &rsp_size), 0u) << type;
        EXPECT_EQ(rsp[0], 0x02);
        EXPECT_EQ(rsp[4], 0xDF);  // general topology discovery, as asked
        // 16 bytes of common data (port name, then node name) start at offset 8. The 52 specific
        // bytes follow at 24, and the vendor text is read 4 bytes into them.
        EXPECT_EQ(rsp[5], 16);
        EXPECT_EQ(rsp[7], 52);
        EXPECT_EQ(std::memcmp(rsp + 8, kDisk.wwn, 8), 0);
        EXPECT_EQ(std::memcmp(rsp + 16, kDiskNode.wwn, 8), 0);
        EXPECT_EQ(text(rsp + 28, 6), "ZQSTOR");
    }
    const std::vector<std::string> lines = journal_lines("cmd=RNID");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(has(lines[0], "node=rport-1:0-0 req=els code=0x78 cmd=RNID len=8 rsp=ACC")) << lines[0];

    HBA_WWN disk = kDisk;
    uint8_t rsp[128];
    uint32_t rsp_size = sizeof rsp;
    // 2 is neither of the two name types that the loop used. Neither this call nor the one for an
    // unknown port may send a request, so the count stays at two.
    EXPECT_EQ(SendRNID(kBoard, &disk, static_cast<HBA_WWNTYPE>(2), rsp, &rsp_size), 1u);
    HBA_WWN stranger = kOtherHostPort;
    EXPECT_EQ(SendRNID(kBoard, &stranger, PORT_WWN, rsp, &rsp_size), 1u);
    EXPECT_EQ(journal_lines("cmd=RNID").size(), 2u);
}

TEST_F(Passthru, RejectedElsComesBackAsLsRjt) {
    // The port answers no RNID: LS_RJT, command not supported.
    HBA_WWN initiator = kInitiator;
    uint8_t rsp[64];
    std::memset(rsp, 0xEE, sizeof rsp);
    uint32_t rsp_size = sizeof rsp;
    ASSERT_EQ(SendRNID(kBoard, &initiator, PORT_WWN, rsp, &rsp_size), 0u);
    EXPECT_EQ(rsp_size, 8u);
    // Nine bytes are compared: the 8 of the LS_RJT, with the reason 0x0B in byte 5, and one 0xEE
    // to show that nothing was written after them.
    EXPECT_EQ(std::vector<uint8_t>(rsp, rsp + 9), hex_bytes({0x01, 0, 0, 0, 0, 0x0B, 0, 0, 0xEE}));

    // A reject flag on an echo whose answer is a full LS_ACC is no reject; on a cut-short one it is.
    DestID dest{};
    dest.idType = 1;
    dest.d_id = 0x011000;
    std::vector<uint8_t> echo = hex_bytes({0x10, 0, 0, 0, 9, 8, 7, 6});
    // The two numbers are the reason and the explanation. They turn up in bytes 5 and 6 of the
    // reject that the library builds further down.
    add_fault("els ECHO reject=0x09:0x2a");
    rsp_size = sizeof rsp;
    ASSERT_EQ(VSK_SendELSCmd(kBoard, &dest, echo.data(), 8, rsp, &rsp_size), 0u);
    // An accept leaves the size at the room given, while a reject sets it to 8.
    EXPECT_EQ(rsp_size, sizeof rsp);
    EXPECT_EQ(std::vector<uint8_t>(rsp, rsp + 8), hex_bytes({0x02, 0, 0, 0, 9, 8, 7, 6}));
    clear_faults();
    // Only 4 of the 8 answer bytes arrive now, so the reject flag is believed and an LS_RJT takes
    // the place of the answer.
    add_fault("els ECHO reject=0x09:0x2a short=4");
    ASSERT_EQ(VSK_SendELSCmd(kBoard, &dest, echo.data(), 8, rsp, &rsp_size), 0u);
    EXPECT_EQ(rsp_size, 8u);
    EXPECT_EQ(std::vector<uint8_t>(rsp, rsp + 8), hex_bytes({0x01, 0, 0, 0, 0, 0x09, 0x2a, 0}));

    // Room for less than an LS_RJT: refused before the request goes out.
    const size_t sent = journal_lines("req=els").size();
    for (uint32_t room : {0u, 4u, 7u}) {
        rsp_size = room;
        // An LS_RJT takes 8 bytes, so 7 is the largest room refused. VSK_SendELSCmd reports it as
        // 0xFFFFFFFF and SendRNID as 1.
        EXPECT_EQ(VSK_SendELSCmd(kBoard, &dest, echo.data(), 8, rsp, &rsp_size), 0xFFFFFFFFu) << room;
        EXPECT_EQ(rsp_size, room);
        EXPECT_EQ(SendRNID(kBoard, &initiator, PORT_WWN, rsp, &rsp_size), 1u) << room;
    }
    EXPECT_EQ(journal_lines("req=els").size(), sent);
}

TEST_F(Passthru, FailedElsIsReportedAsFailure) {
    DestID dest{};
    dest.idType = 1;
    dest.d_id = 0x010E00;
    std::vector<uint8_t> echo = hex_bytes({0x10, 0, 0, 0, 1, 2, 3, 4});
    uint8_t rsp[16];
    uint32_t rsp_size = sizeof rsp;
    // Three different failures give the same result: the request ends with an error in its reply,
    // the ioctl itself fails, and no port has the address. A reject by the port is none of them
    // and returns 0.
    add_fault("els ECHO result=-110");
    EXPECT_EQ(VSK_SendELSCmd(kBoard, &dest, echo.data(), 8, rsp, &rsp_size), 0xFFFFFFFFu);
    clear_faults();
    add_fault("els * errno=EIO");
    EXPECT_EQ(VSK_SendELSCmd(kBoard, &dest, echo.data(), 8, rsp, &rsp_size), 0xFFFFFFFFu);
    dest.d_id = 0x123456;
    EXPECT_EQ(VSK_SendELSCmd(kBoard, &dest, echo.data(), 8, rsp, &rsp_size), 0xFFFFFFFFu);
}

// ---- CT ------------------------------------------------------------------------------------------------------

// A CT IU: revision 1, FS_TYPE and subtype, the command code, then the payload.
std::vector<uint8_t> ct_iu(uint8_t fs_type, uint8_t subtype, uint16_t cmd, std::initializer_list<uint8_t> payload) {
    // The 16-byte CT header, with the payload appended after it. Fields not set below stay 0.
    std::vector<uint8_t> iu(16, 0);
    iu[0] = 0x01;
    iu[4] = fs_type;
    iu[5] = subtype;
    iu[8] = static_cast<uint8_t>(cmd >> 8);
    iu[9] = static_cast<uint8_t>(cmd);
    for (const uint8_t b : payload)
        iu.push_back(b);
    return iu;
}

TEST_F(Passthru, CtRequestToTheNameServerReturnsItsAnswer) {
    // GID_FT asks for the ports of one FC-4 type; the 8 in the last payload byte is FCP.
    std::vector<uint8_t> gid_ft = ct_iu(0xFC, 0x02, 0x0171, {0, 0, 0, 8});
    uint8_t rsp[256] = {};
    uint32_t rsp_size = sizeof rsp;
    ASSERT_EQ(SendCTPassThru(kBoard, gid_ft.data(), static_cast<uint32_t>(gid_ft.size()), rsp, &rsp_size), 0u);
    // The 16-byte header and three 4-byte entries, each a control byte and a 24-bit address. The
    // 0x80 in the third marks the end of the list.
    ASSERT_EQ(rsp_size, 28u);
    EXPECT_EQ(rsp[8], 0x80);
    EXPECT_EQ(rsp[9], 0x02);  // accept
    EXPECT_EQ(std::vector<uint8_t>(rsp + 16, rsp + 28),
              hex_bytes({0x00, 0x01, 0x0E, 0x00, 0x00, 0x01, 0x0F, 0x00, 0x80, 0x01, 0x10, 0x00}));

    // Any FS_TYPE other than 0xFA to 0xFD goes to the name server; a query it cannot answer is
    // its CT reject, carried back like an accept.
    std::vector<uint8_t> gpn_id = ct_iu(0x20, 0x02, 0x0112, {0, 0x01, 0x0F, 0x00});
    rsp_size = sizeof rsp;
    ASSERT_EQ(SendCTPassThru(kBoard, gpn_id.data(), static_cast<uint32_t>(gpn_id.size()), rsp, &rsp_size), 0u);
    // The header and one 8-byte port name, that of the port at 0x010F00.
    ASSERT_EQ(rsp_size, 24u);
    EXPECT_EQ(std::memcmp(rsp + 16, kNoLun0.wwn, 8), 0);
    std::vector<uint8_t> unknown = ct_iu(0xFC, 0x02, 0x0112, {0, 0x0A, 0x0B, 0x0C});
    rsp_size = sizeof rsp;
    ASSERT_EQ(SendCTPassThru(kBoard, unknown.data(), static_cast<uint32_t>(unknown.size()), rsp, &rsp_size), 0u);
    // Code 0x8001 is a reject, with its reason in byte 13. The call still returned 0, so a caller
    // has to read the code in the answer.
    EXPECT_EQ(rsp[9], 0x01);
    EXPECT_EQ(rsp[13], 0x09);

    const std::vector<std::string> lines = journal_lines("req=ct");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(has(lines[0], "node=rport-1:0-2 req=ct fs_type=0xfc cmd=GID_FT len=20 rsp=accept result=0 rcv=28"))
        << lines[0];
    EXPECT_TRUE(has(lines[1], "node=rport-1:0-2 req=ct fs_type=0x20 cmd=GPN_ID")) << lines[1];

    // The management service has no port on this fabric; an ordinary N_Port is no fabric address.
    std::vector<uint8_t> to_fa = ct_iu(0xFA, 0x01, 0x0100, {});
    rsp_size = sizeof rsp;
    EXPECT_EQ(SendCTPassThru(kBoard, to_fa.data(), 16, rsp, &rsp_size), 1u);
    EXPECT_EQ(GetCTInfo(kBoard, 0x010E00, gid_ft.data(), 20, rsp, sizeof rsp), -4);
    // 15 bytes are less than a CT header. This and the two calls before it send nothing, and the
    // count stays at three.
    EXPECT_EQ(SendCTPassThru(kBoard, gid_ft.data(), 15, rsp, &rsp_size), 1u);
    EXPECT_EQ(journal_lines("req=ct").size(), 3u);
}

TEST_F(Passthru, CtRequestThatTimesOutIsAFailure) {
    std::vector<uint8_t> gid_ft = ct_iu(0xFC, 0x02, 0x0171, {0, 0, 0, 8});
    uint8_t rsp[64];
    uint32_t rsp_size = sizeof rsp;
    // count=* keeps the rule in force for both calls below.
    add_fault("ct GID_FT count=* result=-110");
    // The inner call tells failures apart: 0 for this timeout, -2 when the ioctl fails and -3 for
    // another error in the reply. SendCTPassThru returns 1 for the timeout and leaves the caller's
    // size alone.
    EXPECT_EQ(send_bsg_ct_to_did(kBoard, 0xFFFFFC, gid_ft.data(), 20, rsp, sizeof rsp), 0);
    EXPECT_EQ(SendCTPassThru(kBoard, gid_ft.data(), 20, rsp, &rsp_size), 1u);
    EXPECT_EQ(rsp_size, sizeof rsp);
    clear_faults();
    add_fault("ct * count=* errno=ENOMEM");
    EXPECT_EQ(send_bsg_ct_to_did(kBoard, 0xFFFFFC, gid_ft.data(), 20, rsp, sizeof rsp), -2);
    clear_faults();
    add_fault("ct * count=* result=-34");
    EXPECT_EQ(send_bsg_ct_to_did(kBoard, 0xFFFFFC, gid_ft.data(), 20, rsp, sizeof rsp), -3);
}

// ---- management commands and responses -------------------------------------------------------------------

TEST_F(Passthru, FailedManagementCommandIsReportedAsFailed) {
    std::vector<uint8_t> vendor = ct_iu(0xFA, 0x10, 0xFA01, {1, 2, 3, 4});
    uint8_t rsp[64] = {};
    uint32_t outcnt = sizeof rsp;
    ASSERT_EQ(SendMgmtCommand(kBoard, kDisk, vendor.data(), static_cast<uint32_t>(vendor.size()), rsp, &outcnt, 5), 0u);
    EXPECT_EQ(outcnt, 20u);
    EXPECT_EQ(rsp[9], 0x02);
    EXPECT_EQ(rsp[19], 0x2A);

    outcnt = sizeof rsp;
    EXPECT_EQ(SendMgmtCommand(kBoard, kOtherHostPort, vendor.data(), 20, rsp, &outcnt, 5), 1u);
    // On failure the size carries a negative code, -1 for a port not found or the negated errno.
    // It must be set again before the next call, or that code would be read as a huge room.
    EXPECT_EQ(static_cast<int32_t>(outcnt), -1);
    add_fault("ct 0xfa01 errno=EIO");
    outcnt = sizeof rsp;
    EXPECT_EQ(SendMgmtCommand(kBoard, kDisk, vendor.data(), 20, rsp, &outcnt, 5), 1u);
    EXPECT_EQ(static_cast<int32_t>(outcnt), -EIO);
    // The successful command and the one that met EIO reached the node; the one for the unknown
    // port did not.
    EXPECT_EQ(journal_lines("cmd=0xfa01").size(), 2u);
}

TEST_F(Passthru, ManagementResponseCarriesTheTagAndMapsFailures) {
    std::vector<uint8_t> answer = ct_iu(0xFA, 0x10, 0x8002, {0, 0, 0, 1});
    ASSERT_EQ(SendMgmtResponse(kBoard, answer.data(), static_cast<uint32_t>(answer.size()), 0x1234), 0u);
    std::vector<std::string> lines = journal_lines("req=vendor cmd=3");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(has(lines[0], "node=fc_host1 req=vendor cmd=3 tag=0x1234 len=20 result=0")) << lines[0];

    struct Case {
        const char* rule;
        // Rows with an errno make the ioctl fail, rows with a result fail in the driver's reply. A
        // timeout gives 250 either way.
        uint32_t rc;
    } cases[] = {
        {"vendor 3 errno=ETIMEDOUT", 250},
        {"vendor 3 errno=EACCES", 253},
        {"vendor 3 errno=EIO", 252},
        {"vendor 3 result=-34", 255},  // the driver's refusal in the reply
        {"vendor 3 result=-110", 250},
    };
    for (const Case& c : cases) {
        // Without this the rule of the row before could still be in force and answer in place of
        // the new one.
        clear_faults();
        add_fault(c.rule);
        EXPECT_EQ(SendMgmtResponse(kBoard, answer.data(), 20, 0x1234), c.rc) << c.rule;
    }
    // An unknown board and an empty payload both share 252 with the plain I/O error, so that value
    // alone does not tell them apart.
    EXPECT_EQ(SendMgmtResponse(9, answer.data(), 20, 0x1234), 252u);
    EXPECT_EQ(SendMgmtResponse(kBoard, answer.data(), 0, 0x1234), 252u);
}

TEST_F(Passthru, ManagementRevisionOfTheDriver) {
    // The minor number starts at 7 because the expected value is 0: a call that left it alone
    // would otherwise pass.
    uint32_t major = 0, minor = 7;
    EXPECT_EQ(GetMgmtRev(&major, &minor), 0u);
    EXPECT_EQ(major, 2u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(open_tfcdvsk(), 0u);
    add_fault("vendor 6 errno=EIO");
    // Opening depends on the same revision request, vendor command 6, so a failure of that request
    // makes it fail.
    EXPECT_EQ(open_tfcdvsk(), 1u);
}

// A failed request logs in the sender's own words: the ioctl's failure, or the driver's result.
TEST_F(Passthru, AFailedManagementRevisionIsLoggedAsTheSendersOwn) {
    struct Case {
        const char* fault;
        const char* logged;
    };
    // The second text is the driver's -5 printed as an unsigned hexadecimal number, 0xfffffffb.
    for (const Case& c : {Case{"vendor 6 errno=EIO", "send_bsg_get_mgmt_rev - ioctl failed xffffff"},
                          Case{"vendor 6 result=-5", "send_bsg_get_mgmt_rev - result xfffffffb"}}) {
        clear_faults();
        add_fault(c.fault);
        // A new sink for each case, bound before the call, so the text drained holds this case's
        // messages only.
        SyslogSink sink;
        ASSERT_TRUE(sink.bound());
        libvoska_syslog_enable(LOG_ERROR);
        uint32_t major = 0, minor = 0;
        EXPECT_EQ(GetMgmtRev(&major, &minor), 1u) << c.fault;
        const std::string log = sink.drain();
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.fault << "\n" << log;
        // The sender's message must also stand alone: a more general wording of the same failure
        // in the log fails the test.
        EXPECT_FALSE(std::regex_search(log, std::regex("bad result|ioctl failed x[0-9a-f]{8} result")))
            << log;
    }
}

} // namespace
