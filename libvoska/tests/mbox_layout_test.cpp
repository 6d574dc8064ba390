// Mailbox block layout: every field lands on its own block bytes, bit-fields included, and the
// C compiler lays the block out exactly as C++ does.
#include "vsk_mbox.h"

#include <cctype>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

// Defined in mbox_c_check.c and built by the C compiler, so C linkage is needed for the names to
// match. The prototype is repeated here by hand: a change to one copy has to be made in the other,
// because C linkage does not encode the parameter types and a mismatch could still link. The block
// must hold sizeof(struct MAILBOX) bytes, as the function clears that many before it fills
// anything.
extern "C" void vsk_c_fill_block(int which, void* block);

namespace {

using Block = std::array<uint8_t, sizeof(struct MAILBOX)>;

// Takes the block's raw bytes with memcpy, so bit-fields, union members and padding can be
// compared alike without aliasing trouble. The result is a snapshot: later writes to mb do not
// show in it.
Block bytes_of(const struct MAILBOX& mb) {
    Block b;
    std::memcpy(b.data(), &mb, b.size());
    return b;
}

// Joins width bytes starting at off into one number, lowest byte first: bytes 34 12 78 56 give
// 0x56781234. A width above 8 would not fit the result, and off + width must stay inside the block
// because operator[] does not check its index.
uint64_t load_le(const Block& b, size_t off, size_t width) {
    uint64_t v = 0;
    // Each byte is widened to 64 bits before it is shifted; left as an int, a shift of 32 or more
    // would be undefined.
    for (size_t i = 0; i < width; ++i)
        v |= uint64_t{b[off + i]} << (8 * i);
    return v;
}

// One row of the table: a setter and the bytes it must own. The variants in un start at block
// offset 4, so varWords[5] sits at 4 + 4 * 5 = 24. For a bit-field the range is usually the whole
// word it shares, and expect holds the shifted bits: sge_count is five bits wide from bit 3, so
// 0x1F gives 0xF8.
struct FieldCase {
    const char* name;
    // The fixed signature lets the rows use lambdas with auto&: each one is instantiated for
    // struct MAILBOX when it is stored here.
    std::function<void(struct MAILBOX&)> set;
    size_t offset; // block offset
    size_t width;  // bytes
    // The value of the whole range, not just of the field, so a bit that strays into a neighbour
    // within the same word also fails the row.
    uint64_t expect;
};

// Each setter writes one field (all ones for bit-fields, a marked value otherwise) into a zeroed
// block; exactly the field's bytes may change.
const FieldCase kFields[] = {
    // block header
    {"mbxOwner", [](auto& m) { m.mbxOwner = 1; }, 0, 1, 0x01},
    {"mbxHc", [](auto& m) { m.mbxHc = 1; }, 0, 1, 0x02},
    {"mbxReserved", [](auto& m) { m.mbxReserved = 0x3F; }, 0, 1, 0xFC},
    {"mbxCommand", [](auto& m) { m.mbxCommand = MBX_SLI_CONFIG; }, 1, 1, 0x9B},
    {"mbxStatus", [](auto& m) { m.mbxStatus = 0xFFF7; }, 2, 2, 0xFFF7},
    {"varWords[5]", [](auto& m) { m.un.varWords[5] = 0x11223344; }, 24, 4, 0x11223344},
    {"varWords[30]", [](auto& m) { m.un.varWords[30] = 0x55667788; }, 124, 4, 0x55667788},
    {"us.s2.host[1].rspGetInx", [](auto& m) { m.us.s2.host[1].rspGetInx = 9; }, 140, 4, 9},
    {"us.s2.port[3].rspPutInx", [](auto& m) { m.us.s2.port[3].rspPutInx = 9; }, 252, 4, 9},
    // DUMP_VAR
    {"dump type", [](auto& m) { m.un.varDmp.type = 0xF; }, 4, 4, 0x0000000F},
    {"dump version", [](auto& m) { m.un.varDmp.version = 1; }, 4, 4, 0x00000010},
    {"dump offset", [](auto& m) { m.un.varDmp.offset = 1; }, 4, 4, 0x00000020},
    {"dump ack", [](auto& m) { m.un.varDmp.ack = 1; }, 4, 4, 0x00000040},
    {"dump rsvd", [](auto& m) { m.un.varDmp.rsvd = 0x1FFFFFF; }, 4, 4, 0xFFFFFF80},
    {"dump region_id", [](auto& m) { m.un.varDmp.region_id = 0xFFFF; }, 8, 4, 0x0000FFFF},
    {"dump entry_index", [](auto& m) { m.un.varDmp.entry_index = 0xFFFF; }, 8, 4, 0xFFFF0000},
    {"dump base_adr", [](auto& m) { m.un.varDmp.base_adr = 0xA1B2C3D4; }, 12, 4, 0xA1B2C3D4},
    {"dump word_cnt", [](auto& m) { m.un.varDmp.word_cnt = 0xA1B2C3D4; }, 16, 4, 0xA1B2C3D4},
    {"dump resp_data", [](auto& m) { m.un.varDmp.resp_data = 0xA1B2C3D4; }, 20, 4, 0xA1B2C3D4},
    // UPDATE_CFG_VAR
    {"upd req_type", [](auto& m) { m.un.varUpdateCfg.req_type = 0xF; }, 4, 4, 0x0000000F},
    {"upd Vbit", [](auto& m) { m.un.varUpdateCfg.Vbit = 1; }, 4, 4, 0x00000010},
    {"upd Obit", [](auto& m) { m.un.varUpdateCfg.Obit = 1; }, 4, 4, 0x00000020},
    {"upd Abit", [](auto& m) { m.un.varUpdateCfg.Abit = 1; }, 4, 4, 0x00000040},
    {"upd proc_type", [](auto& m) { m.un.varUpdateCfg.proc_type = 0xFF; }, 4, 4, 0x0000FF00},
    {"upd rsvd2", [](auto& m) { m.un.varUpdateCfg.rsvd2 = 0xFFFF; }, 4, 4, 0xFFFF0000},
    {"upd region_id", [](auto& m) { m.un.varUpdateCfg.region_id = 0xFFFF; }, 8, 4, 0x0000FFFF},
    {"upd entry_len", [](auto& m) { m.un.varUpdateCfg.entry_len = 0xFFFF; }, 8, 4, 0xFFFF0000},
    {"upd rsp_info", [](auto& m) { m.un.varUpdateCfg.rsp_info = 0x01020304; }, 12, 4, 0x01020304},
    {"upd byte_len", [](auto& m) { m.un.varUpdateCfg.byte_len = 2048; }, 16, 4, 2048},
    {"upd cfg_data", [](auto& m) { m.un.varUpdateCfg.cfg_data = 0x01020304; }, 20, 4, 0x01020304},
    // SLI4_CONFIG
    {"sli4 emb", [](auto& m) { m.un.varSli4Cfg.emb = 1; }, 4, 4, 0x00000001},
    {"sli4 sge_count", [](auto& m) { m.un.varSli4Cfg.sge_count = 0x1F; }, 4, 4, 0x000000F8},
    {"sli4 rsvd2", [](auto& m) { m.un.varSli4Cfg.rsvd2 = 0xFFFF; }, 4, 4, 0x00FFFF00},
    {"sli4 special", [](auto& m) { m.un.varSli4Cfg.special = 0xFF; }, 4, 4, 0xFF000000},
    {"sli4 payload_length", [](auto& m) { m.un.varSli4Cfg.payload_length = 0x1234; }, 8, 4, 0x1234},
    {"sli4 tag_hi", [](auto& m) { m.un.varSli4Cfg.tag_hi = 0x1234; }, 16, 4, 0x1234},
    {"sli4 qb_op_code", [](auto& m) { m.un.varSli4Cfg.qb_op_code = 0xAC; }, 24, 1, 0xAC},
    {"sli4 qb_subsystem", [](auto& m) { m.un.varSli4Cfg.qb_subsystem = 1; }, 25, 1, 1},
    {"sli4 qb_domain", [](auto& m) { m.un.varSli4Cfg.qb_domain = 7; }, 27, 1, 7},
    {"sli4 qb_request_length", [](auto& m) { m.un.varSli4Cfg.qb_request_length = 9; }, 32, 4, 9},
    // READ_EVENT_LOG_VAR and BDE_64
    {"evlog MODE", [](auto& m) { m.un.varRdEventLog.MODE = 1; }, 4, 4, 0x20000000},
    {"evlog CLR", [](auto& m) { m.un.varRdEventLog.CLR = 1; }, 4, 4, 0x40000000},
    {"evlog RD", [](auto& m) { m.un.varRdEventLog.RD = 1; }, 4, 4, 0x80000000},
    {"evlog bdeSize", [](auto& m) { m.un.varRdEventLog.rcv_bde64.tus.f.bdeSize = 0xFFFFFF; }, 12, 4,
     0x00FFFFFF},
    {"evlog bdeFlags", [](auto& m) { m.un.varRdEventLog.rcv_bde64.tus.f.bdeFlags = 0xFF; }, 12, 4,
     0xFF000000},
    {"evlog addrLow", [](auto& m) { m.un.varRdEventLog.rcv_bde64.addrLow = 0xDEADBEEF; }, 16, 4, 0xDEADBEEF},
    {"evlog addrHigh", [](auto& m) { m.un.varRdEventLog.rcv_bde64.addrHigh = 0xDEADBEEF; }, 20, 4,
     0xDEADBEEF},
    // BIU_DIAG_VAR64 and BIU_DIAG_VAR
    {"biu64 xmit size", [](auto& m) { m.un.varBIUdiag64.xmit_bde.tus.f.bdeSize = 0x100; }, 8, 4, 0x100},
    {"biu64 xmit addrHigh", [](auto& m) { m.un.varBIUdiag64.xmit_bde.addrHigh = 5; }, 16, 4, 5},
    {"biu64 rcv size", [](auto& m) { m.un.varBIUdiag64.rcv_bde.tus.w = 0x200; }, 20, 4, 0x200},
    {"biu64 rcv addrLow", [](auto& m) { m.un.varBIUdiag64.rcv_bde.addrLow = 6; }, 24, 4, 6},
    {"biu s1 rcv bdeSize", [](auto& m) { m.un.varBIUdiag.un.s1.rcv_bde.bdeSize = 0xFFFFFF; }, 20, 4,
     0x00FFFFFF},
    {"biu s1 rcv bdeAddrHigh", [](auto& m) { m.un.varBIUdiag.un.s1.rcv_bde.bdeAddrHigh = 0xF; }, 20, 4,
     0x0F000000},
    {"biu s1 rcv bdeReserved", [](auto& m) { m.un.varBIUdiag.un.s1.rcv_bde.bdeReserved = 0xF; }, 20, 4,
     0xF0000000},
    // READ_REV_VAR
    {"rev word_offset", [](auto& m) { m.un.varRdRev.word_offset = 0x3FFF; }, 4, 4, 0x0000FFFC},
    {"rev data_present", [](auto& m) { m.un.varRdRev.data_present = 1; }, 4, 4, 0x10000000},
    {"rev offset_present", [](auto& m) { m.un.varRdRev.offset_present = 1; }, 4, 4, 0x20000000},
    {"rev recognition", [](auto& m) { m.un.varRdRev.recognition = 1; }, 4, 4, 0x40000000},
    {"rev version", [](auto& m) { m.un.varRdRev.version = 1; }, 4, 4, 0x80000000},
    {"rev fw_rev", [](auto& m) { m.un.varRdRev.fw_rev = 0x0A0B0C0D; }, 16, 4, 0x0A0B0C0D},
    {"rev fcph_high", [](auto& m) { m.un.varRdRev.fcph_high = 0x33; }, 25, 1, 0x33},
    {"rev op_fw_rev", [](auto& m) { m.un.varRdRev.op_fw_rev = 1; }, 32, 4, 1},
    {"rev op_fw_name[0]", [](auto& m) { m.un.varRdRev.op_fw_name[0] = 'A'; }, 36, 1, 'A'},
    {"rev sli1_fw_rev", [](auto& m) { m.un.varRdRev.sli1_fw_rev = 1; }, 52, 4, 1},
    {"rev sli2_fw_name[15]", [](auto& m) { m.un.varRdRev.sli2_fw_name[15] = 'Z'; }, 91, 1, 'Z'},
    {"rev RandomData[6]", [](auto& m) { m.un.varRdRev.RandomData[6] = 1; }, 120, 4, 1},
    // READ_NV_VAR / WRITE_NV_VAR
    {"nv portname", [](auto& m) { m.un.varRDnvp.portname[1] = 0x10000090; }, 24, 4, 0x10000090},
    {"nv nodename", [](auto& m) { m.un.varWTnvp.nodename[0] = 0x20000090; }, 28, 4, 0x20000090},
    {"nv hardAL_PA", [](auto& m) { m.un.varWTnvp.hardAL_PA = 0xFF; }, 36, 4, 0x000000FF},
    {"nv pref_DID", [](auto& m) { m.un.varWTnvp.pref_DID = 0xFFFFFF; }, 36, 4, 0xFFFFFF00},
    // download and load-list variants
    {"ldsm acknowledgment", [](auto& m) { m.un.varLdSM.acknowledgment = 1; }, 4, 4, 0x40},
    {"ldsm dl_len", [](auto& m) { m.un.varLdSM.dl_len = 108; }, 12, 4, 108},
    {"ldsm prog_id.Type", [](auto& m) { m.un.varLdSM.un.prog_id.Type = 2; }, 19, 1, 2},
    {"area progress", [](auto& m) { m.un.varLdArea.progress = 0xFF; }, 4, 4, 0x0000FF00},
    {"area step", [](auto& m) { m.un.varLdArea.step = 0xFF; }, 4, 4, 0x00FF0000},
    {"area area_id", [](auto& m) { m.un.varLdArea.area_id = 0xFF; }, 4, 4, 0xFF000000},
    {"area dl_to_adr", [](auto& m) { m.un.varLdArea.dl_to_adr = 0x1000; }, 8, 4, 0x1000},
    {"area bde64 addrLow", [](auto& m) { m.un.varLdArea.u.dl_from_bde64.addrLow = 1; }, 20, 4, 1},
    {"exprom step", [](auto& m) { m.un.varLdExpRom.step = 0xFF; }, 4, 4, 0x00FF0000},
    {"exprom prog_id", [](auto& m) { m.un.varLdExpRom.u.prog_id.u.revcomp = 7; }, 20, 4, 7},
    {"delld list_req", [](auto& m) { m.un.varDeleteLoadEntry.list_req = 3; }, 4, 4, 0x3},
    {"delld list_rsp", [](auto& m) { m.un.varDeleteLoadEntry.list_rsp = 3; }, 4, 4, 0xC},
    {"delld prog_id.Rev", [](auto& m) { m.un.varDeleteLoadEntry.prog_id.Rev = 0x5A; }, 8, 1, 0x5A},
    // link, ring and counter variants
    {"initlnk link_flags", [](auto& m) { m.un.varInitLnk.link_flags = 0xBEEF; }, 8, 2, 0xBEEF},
    {"initlnk fabric_AL_PA", [](auto& m) { m.un.varInitLnk.fabric_AL_PA = 0xEF; }, 11, 1, 0xEF},
    {"cfglnk cr_delay", [](auto& m) { m.un.varCfgLnk.cr_delay = 0x3F; }, 4, 4, 0x3F000000},
    {"cfglnk cr", [](auto& m) { m.un.varCfgLnk.cr = 1; }, 4, 4, 0x80000000},
    {"cfglnk rrq_immed", [](auto& m) { m.un.varCfgLnk.rrq_immed = 1; }, 44, 4, 0x40000000},
    {"cfgring numMask", [](auto& m) { m.un.varCfgRing.numMask = 0xFF; }, 4, 4, 0x00FF0000},
    {"cfgring recvSeq", [](auto& m) { m.un.varCfgRing.recvSeq = 1; }, 4, 4, 0x02000000},
    {"cfgring rrRegs[5].tval", [](auto& m) { m.un.varCfgRing.rrRegs[5].tval = 0xAA; }, 35, 1, 0xAA},
    {"rdconfig topology", [](auto& m) { m.un.varRdConfig.topology = 0xFF; }, 8, 4, 0xFF000000},
    {"rdconfig AR", [](auto& m) { m.un.varRdConfig.AR = 1; }, 12, 4, 0x80000000},
    {"rdstatus clrCounters", [](auto& m) { m.un.varRdStatus.clrCounters = 1; }, 4, 1, 0x01},
    {"readla Dlu", [](auto& m) { m.un.varReadLA.Dlu = 1; }, 28, 4, 0x80000000},
    {"readla UlnkSpeed", [](auto& m) { m.un.varReadLA.UlnkSpeed = 0xFF; }, 32, 4, 0x0000FF00},
    {"xri exchOrig/si", [](auto& m) { m.un.varRdXRI.si = 1; }, 32, 4, 0x2},
    {"setvar warn", [](auto& m) { m.un.varSetVar.over_temp_warn_thsld = 0x3FF; }, 8, 4, 0xFFC00000},
    {"setvar write_select", [](auto& m) { m.un.varSetVar.write_select = 7; }, 8, 4, 0x0000000E},
    {"setvar crit", [](auto& m) { m.un.varSetVar.over_temp_crit_thsld = 0x3FF; }, 12, 4, 0xFFC00000},
    {"wrlog adl", [](auto& m) { m.un.varWrEventLog.adl = 0xFF; }, 12, 4, 0xFF000000},
    {"wrlog evt_type", [](auto& m) { m.un.varWrEventLog.evt_type = 0xF; }, 12, 4, 0x0000F000},
    {"farp IPAddress", [](auto& m) { m.un.varCfgFarp.IPAddress = 0x0A000001; }, 36, 4, 0x0A000001},
    {"cfgport hbainit[4]", [](auto& m) { m.un.varCfgPort.hbainit[4] = 1; }, 32, 4, 1},
    {"readla64 lilpBde addrHigh", [](auto& m) { m.un.varReadLA64.lilpBde.addrHigh = 1; }, 24, 4, 1},
};

// Empty fixture that only carries the row type. Each row of kFields becomes a test of its own, so
// a failure names the field at fault.
class BlockField : public ::testing::TestWithParam<FieldCase> {};

// Applies one setter to a zeroed block, then checks both sides of the claim: the row's range holds
// the expected value, and the bytes outside it are still zero. The first check alone would miss a
// setter that also writes elsewhere.
TEST_P(BlockField, LandsOnItsOwnBytes) {
    const FieldCase& c = GetParam();
    struct MAILBOX mb;
    // memset rather than a braced initialiser: the stray-byte loop needs every byte zero, and
    // braces need not clear padding or union bytes beyond the first member.
    std::memset(&mb, 0, sizeof mb);
    c.set(mb);
    Block b = bytes_of(mb);
    EXPECT_EQ(load_le(b, c.offset, c.width), c.expect) << c.name;
    for (size_t i = 0; i < b.size(); ++i) {
        // The range is half-open: for mbxStatus, offset 2 and width 2, bytes 2 and 3 are skipped
        // while 0, 1 and everything from 4 on are checked.
        if (i >= c.offset && i < c.offset + c.width)
            continue;
        // EXPECT rather than ASSERT, so one run lists all the stray bytes and shows where a
        // misplaced field really went.
        EXPECT_EQ(b[i], 0) << c.name << ": stray byte at block offset " << i;
    }
}

// The last argument names each test. GoogleTest wants these names unique and made of letters,
// digits and underscores, which raw field names such as varWords[5] are not.
INSTANTIATE_TEST_SUITE_P(Mailbox, BlockField, ::testing::ValuesIn(kFields),
                         [](const ::testing::TestParamInfo<FieldCase>& info) {
                             // The field's name, letters and digits only, with the row number.
                             std::string name;
                             for (const char* p = info.param.name; *p != 0; ++p) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // char values. Brackets, dots, spaces and slashes all become
                                 // underscores, so varWords[5] turns into varWords_5_.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             // The index keeps names apart even if two fields reduce to the same
                             // text: varWords[5], at index 5, ends up as varWords_5__5. Inserting
                             // a row shifts the index of the rows after it, and with it the test
                             // names that a filter may rely on.
                             return name + "_" + std::to_string(info.index);
                         });

// The SLI_CONFIG overlays, laid over the block and the word after it, name the same bytes as the
// block's SLI4_CONFIG variant and the descriptor positions the firmware reads.
TEST(SliConfigOverlay, DescriptorPositions) {
    struct Case {
        const char* name;
        std::function<void(tfcd_sli_config_mbox&)> set;
        size_t offset;
    };
    // Descriptors are 12 bytes apart in both arrays: mse[18].buf_len is at 32 + 216 = 248, and
    // hbd[7].pa_hi at 156 + 84 + 8 = 248. Testing a high index as well as the first pins the
    // stride, not only the start of the array.
    const Case cases[] = {
        {"hdr word1", [](auto& o) { o.un.sli_config_emb0_subsys.sli_config_hdr.word1 = 1; }, 4},
        {"payload_length", [](auto& o) { o.un.sli_config_emb1_subsys.sli_config_hdr.payload_length = 1; }, 8},
        {"mse[0].pa_lo", [](auto& o) { o.un.sli_config_emb0_subsys.mse[0].pa_lo = 1; }, 24},
        {"mse[0].buf_len", [](auto& o) { o.un.sli_config_emb0_subsys.mse[0].buf_len = 1; }, 32},
        {"mse[18].buf_len", [](auto& o) { o.un.sli_config_emb0_subsys.mse[18].buf_len = 1; }, 32 + 12 * 18},
        {"word64", [](auto& o) { o.un.sli_config_emb0_subsys.word64 = 1; }, 256},
        {"word6", [](auto& o) { o.un.sli_config_emb1_subsys.word6 = 1; }, 24},
        {"rd_offset", [](auto& o) { o.un.sli_config_emb1_subsys.rd_offset = 1; }, 44},
        {"obj_name", [](auto& o) { o.un.sli_config_emb1_subsys.obj_name[0] = 1; }, 48},
        {"hbd_count", [](auto& o) { o.un.sli_config_emb1_subsys.hbd_count = 1; }, 152},
        {"hbd[0].buf_len", [](auto& o) { o.un.sli_config_emb1_subsys.hbd[0].buf_len = 1; }, 156},
        {"hbd[7].pa_hi", [](auto& o) { o.un.sli_config_emb1_subsys.hbd[7].pa_hi = 1; }, 156 + 12 * 7 + 8},
    };
    for (const Case& c : cases) {
        tfcd_sli_config_mbox o;
        std::memset(&o, 0, sizeof o);
        c.set(o);
        // Sized by the overlay rather than by Block, because word64 at offset 256 has to be
        // readable too.
        std::array<uint8_t, sizeof o> b;
        std::memcpy(b.data(), &o, sizeof o);
        uint32_t w;
        std::memcpy(&w, b.data() + c.offset, 4);
        // This reads 1 only when the field's low byte is exactly at the offset; a field one byte
        // later would read as 0x100. Unlike BlockField, the check does not look at the rest of the
        // overlay.
        EXPECT_EQ(w, 1u) << c.name;
    }

    // emb and the buffer count of SLI4_CONFIG are bits 0 and 3-7 of the overlay's word1.
    struct MAILBOX mb;
    std::memset(&mb, 0, sizeof mb);
    mb.un.varSli4Cfg.emb = 1;
    mb.un.varSli4Cfg.sge_count = 5;
    tfcd_sli_config_mbox o;
    // The copy below fills only the first sizeof mb bytes, so the rest of the overlay would stay
    // indeterminate without this.
    std::memset(&o, 0, sizeof o);
    std::memcpy(&o, &mb, sizeof mb);
    // With emb 1 and sge_count 5 the word is 1 | 5 << 3 = 0x29; shifting right by 3 and masking
    // with 0x1F gives the count back.
    uint32_t word1 = o.un.sli_config_emb0_subsys.sli_config_hdr.word1;
    EXPECT_EQ(word1 & 1u, 1u);
    EXPECT_EQ((word1 >> 3) & 0x1Fu, 5u);
    // opcode and subsystem of the embedded object commands sit in word6 as in the SLI4_CONFIG bytes.
    mb.un.varSli4Cfg.qb_op_code = 0xAB;
    mb.un.varSli4Cfg.qb_subsystem = 1;
    // The overlay is a copy, not a view of mb, so the two bytes just set reach it only through a
    // second memcpy.
    std::memcpy(&o, &mb, sizeof mb);
    // Byte 24 holds 0xAB and byte 25 holds 1, which read as 0x01AB with the low byte first. The
    // mask leaves out the upper half of word6, where qb_domain has byte 27.
    EXPECT_EQ(o.un.sli_config_emb1_subsys.word6 & 0xFFFFu, 0x01ABu);
}

// SLI-4 region write: cfg_data is the first word of a BDE_64 at block offset 20.
TEST(UpdateCfg, Sli4DataDescriptorOverlay) {
    struct MAILBOX mb;
    std::memset(&mb, 0, sizeof mb);
    BDE_64 bde{};
    bde.tus.f.bdeSize = 2048;
    bde.addrLow = 0x89ABCDEF;
    bde.addrHigh = 0x7F;
    // The three words of the descriptor land on block offsets 20, 24 and 28, which are varWords[4]
    // to varWords[6]. The byte pointer matters: adding 20 to a MAILBOX pointer would step over 20
    // whole blocks.
    std::memcpy(reinterpret_cast<uint8_t*>(&mb) + 20, &bde, sizeof bde);
    // bdeFlags has the top byte of this word, so the mask keeps just the 24 bits of bdeSize.
    EXPECT_EQ(mb.un.varUpdateCfg.cfg_data & 0xFFFFFFu, 2048u);
    EXPECT_EQ(mb.un.varWords[5], 0x89ABCDEFu);
    EXPECT_EQ(mb.un.varWords[6], 0x7Fu);
}

// The packed revision and image identifier share word 0.
TEST(ProgId, EncodedRevisionFields) {
    PROG_ID id{};
    id.Rev = 0xC5; // dist_cnt 5, dist_type 0, fixlevel 3
    id.Ver = 0x21; // version 2, revision 1
    id.ID = 0x44;
    id.Type = 2;
    encoded_rev r;
    // Reads the same bytes again as bit-fields, with memcpy instead of a pointer cast to respect
    // aliasing. 0xC5 is 1100 0101 in binary: the low four bits give 5, bits 4-5 give 0 and bits
    // 6-7 give 3.
    std::memcpy(&r, &id, sizeof r);
    EXPECT_EQ(r.dist_cnt, 5u);
    EXPECT_EQ(r.dist_type, 0u);
    EXPECT_EQ(r.fixlevel, 3u);
    EXPECT_EQ(r.revision, 1u);
    EXPECT_EQ(r.version, 2u);
    EXPECT_EQ(r.id, 0x44u);
    EXPECT_EQ(r.type, 2u);
    // ldflag is bit 31 of revcomp and BIUver its low four bits; comparing the full word also shows
    // that no bit in between was touched.
    id.u.bits.ldflag = 1;
    id.u.bits.BIUver = 0xF;
    EXPECT_EQ(id.u.revcomp, 0x8000000Fu);
}

// Command codes as the utility's mailbox layer writes them (hex) match the enumeration.
TEST(Codes, CommandAndStatusValues) {
    // The codes are spelled out as literals so that inserting or reordering enumerators cannot
    // shift a listed one unnoticed. The MBX_MAX_CMDS row is relative: it expects one past
    // MBX_LOAD_EXP_ROM, 0x9C + 1 = 0x9D, so a new highest command means changing this row too.
    const std::pair<int, int> commands[] = {
        {MBX_LOAD_SM, 0x01},      {MBX_READ_NV, 0x02},
        {MBX_WRITE_NV, 0x03},     {MBX_INIT_LINK, 0x05},
        {MBX_CONFIG_LINK, 0x07},  {MBX_CONFIG_RING, 0x09},
        {MBX_READ_CONFIG, 0x0B},  {MBX_READ_STATUS, 0x0E},
        {MBX_READ_REV, 0x11},     {MBX_READ_LNK_STAT, 0x12},
        {MBX_DUMP_MEMORY, 0x17},  {MBX_RESTART, 0x1A},
        {MBX_UPDATE_CFG, 0x1B},   {MBX_DOWN_LOAD, 0x1C},
        {MBX_DEL_LD_ENTRY, 0x1D}, {MBX_WRITE_VPARMS, 0x32},
        {MBX_LOAD_AREA, 0x81},    {MBX_RUN_BIU_DIAG64, 0x84},
        {MBX_WRITE_WWN, 0x98},    {MBX_SLI_CONFIG, 0x9B},
        {MBX_LOAD_EXP_ROM, 0x9C}, {MBX_MAX_CMDS, MBX_LOAD_EXP_ROM + 1},
    };
    for (auto [code, hex] : commands)
        EXPECT_EQ(code, hex);

    // 252..255 fit the 16-bit status; the two wide declared values cannot be stored in it.
    EXPECT_EQ(MBX_STATUS_INTERNAL_DRIVER_ERROR, 252);
    EXPECT_EQ(MBX_NOT_FINISHED, 255);
    // uint16_t ends at 65535. Storing either value in mbxStatus would truncate it, so a status
    // read back from a block cannot equal MBX_BUSY or MBX_TIMEOUT; they need a wider variable.
    EXPECT_GT(static_cast<long>(MBX_BUSY), std::numeric_limits<uint16_t>::max());
    EXPECT_GT(static_cast<long>(MBX_TIMEOUT), std::numeric_limits<uint16_t>::max());
    EXPECT_EQ(CONFIG_DATA_INVALID_HEADER, 0xFFFE);
    EXPECT_EQ(MAILBOX_WRITE, 1);
    EXPECT_EQ(MAILBOX_EMBEDDED_HBD, 2);
}

// What C writes into a block is what C++ writes into it, byte for byte.
TEST(CLayout, SameBytesAsCxx) {
    // The position in this array is the case number passed to vsk_c_fill_block, so both lists must
    // keep the same order and the same values. A new fill needs an entry here and a case in the C
    // file.
    const std::function<void(struct MAILBOX&)> cxx[] = {
        [](auto& m) {
            m.mbxOwner = OWN_CHIP;
            m.mbxCommand = MBX_DUMP_MEMORY;
            m.un.varDmp.type = 2;
            // rsvd begins at bit 7 of its word, so a shift of 17 puts the byte at bit 24. It just
            // fits the field, as 8 + 17 = 25 bits.
            m.un.varDmp.rsvd = 0xABu << 17;
            m.un.varDmp.region_id = 0x1234;
            m.un.varDmp.entry_index = 0x5678;
            m.un.varDmp.base_adr = 3840;
        },
        [](auto& m) {
            m.mbxCommand = MBX_UPDATE_CFG;
            // req_type, Obit and proc_type share the word at offset 4: 0x4 | 0x20 | 0x5A00 =
            // 0x5A24.
            m.un.varUpdateCfg.req_type = 4;
            m.un.varUpdateCfg.Obit = 1;
            m.un.varUpdateCfg.proc_type = 0x5A;
            m.un.varUpdateCfg.region_id = 23;
            // entry_len is the upper half of the word that region_id begins, so with region 23 the
            // word at offset 8 is 0x01000017.
            m.un.varUpdateCfg.entry_len = 0x100;
            m.un.varUpdateCfg.byte_len = 2048;
            m.un.varUpdateCfg.cfg_data = 0xC0DE;
        },
        [](auto& m) {
            m.mbxCommand = MBX_SLI_CONFIG;
            m.mbxStatus = MBX_STATUS_BUSY_RETRY;
            // The C fill also writes 0 to emb; here the cleared block already provides it, so the
            // bytes still agree.
            m.un.varSli4Cfg.sge_count = 19;
            m.un.varSli4Cfg.special = 0xEE;
            m.un.varSli4Cfg.payload_length = 0x1000;
            m.un.varSli4Cfg.qb_op_code = 0xAC;
            m.un.varSli4Cfg.qb_subsystem = 1;
        },
        [](auto& m) {
            m.mbxCommand = MBX_READ_EVENT_LOG;
            m.un.varRdEventLog.MODE = 1;
            m.un.varRdEventLog.RD = 1;
            m.un.varRdEventLog.offset = 7;
            // Size and flags together fill one word, 0x12ABCDEF. Each byte differs, so swapped or
            // shifted bytes would show.
            m.un.varRdEventLog.rcv_bde64.tus.f.bdeSize = 0xABCDEF;
            m.un.varRdEventLog.rcv_bde64.tus.f.bdeFlags = 0x12;
            m.un.varRdEventLog.rcv_bde64.addrLow = 0x89ABCDEF;
            m.un.varRdEventLog.rcv_bde64.addrHigh = 0x01234567;
        },
        [](auto& m) {
            m.mbxCommand = MBX_READ_REV;
            m.un.varRdRev.version = 1;
            // word_offset takes bits 2 to 15 and version bit 31, which makes the word at offset 4
            // equal to 0x8000FFFC.
            m.un.varRdRev.word_offset = 0x3FFF;
            m.un.varRdRev.fw_rev = 0x02123456;
            m.un.varRdRev.feature_level_high = 0x77;
            // This character is block byte 91, and RandomData[6] below starts at byte 120. Fields
            // this deep in the variant also expose a size difference in a member before them.
            m.un.varRdRev.sli2_fw_name[15] = 'Z';
            m.un.varRdRev.RandomData[6] = 0xFEEDFACE;
        },
    };
    // The C function leaves a zeroed block for a number it has no case for, so an entry added only
    // to the C++ list fails the comparison as long as it sets a nonzero byte.
    for (int which = 0; which < static_cast<int>(std::size(cxx)); ++which) {
        struct MAILBOX a;
        std::memset(&a, 0, sizeof a);
        cxx[which](a);
        Block from_c;
        // A nonzero pattern that the C side has to overwrite. If its struct were smaller, the tail
        // would keep 0xCC and differ from the zeroed C++ block.
        from_c.fill(0xCC);
        vsk_c_fill_block(which, from_c.data());
        EXPECT_EQ(bytes_of(a), from_c) << "fill " << which;
    }

    // Spot checks of the C image against the bytes each field owns.
    Block b;
    // Equality with the C++ image shows only that both languages agree; these literals tie the C
    // image to fixed positions by itself. b needs no initialiser because the fill clears the whole
    // block first.
    vsk_c_fill_block(2, b.data());
    EXPECT_EQ(b[1], 0x9B);
    EXPECT_EQ(load_le(b, 2, 2), 253u);
    EXPECT_EQ(load_le(b, 4, 4), 0xEE000098u); // sge_count 19 << 3, special in the top byte
    EXPECT_EQ(b[24], 0xAC);
    // Reusing b is fine for the same reason: nothing of fill 2 is left once fill 0 has cleared the
    // block.
    vsk_c_fill_block(0, b.data());
    EXPECT_EQ(b[0], 0x01);
    // The context byte at bits 24-31 and type 2 in the low four bits.
    EXPECT_EQ(load_le(b, 4, 4), 0xAB000002u);
    // entry_index 0x5678 is the high half and region_id 0x1234 the low half, though the region
    // comes first in memory.
    EXPECT_EQ(load_le(b, 8, 4), 0x56781234u);
    EXPECT_EQ(load_le(b, 12, 4), 3840u);
}

// A caller may hand the volatile block type anywhere a block is taken.
TEST(Mailbox, VolatileTypeSharesTheLayout) {
    // Both conditions are checked at compile time. Standard layout is what lets the struct be
    // shared with C code.
    static_assert(std::is_volatile_v<MAILBOX_t>);
    static_assert(std::is_standard_layout_v<struct MAILBOX>);
    struct MAILBOX plain;
    std::memset(&plain, 0, sizeof plain);
    // Adding volatile is an implicit conversion and needs no cast. The object itself is not
    // volatile, so it may be written through vol and then read as plain; reading a truly volatile
    // object through a plain type would be undefined.
    MAILBOX_t* vol = &plain;
    vol->mbxCommand = MBX_READ_REV;
    vol->un.varRdRev.version = 1;
    EXPECT_EQ(bytes_of(plain)[1], MBX_READ_REV);
    // version alone is bit 31 of the first word after the header, so the write through the
    // volatile pointer hit the same bit as the rev version row in kFields.
    EXPECT_EQ(load_le(bytes_of(plain), 4, 4), 0x80000000u);
}

} // namespace
