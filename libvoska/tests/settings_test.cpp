// The pure pieces of the settings: lines of the authentication daemon's file, the checks of
// passwords and settings, the LUN priority store's lines, the order of the FCP priority rules, and
// the bsg frames of the FCP priority and manage-auth-config commands.
#include "libvoska_api.h"
#include "vsk_api.h"
#include "vsk_bsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

HBA_WWN wwn(uint64_t v) {
    HBA_WWN w;
    vsk_u64_to_wwn(v, w.wwn);
    return w;
}

// Builds a password record from a string, which may hold zero bytes. The length is that of the
// whole string, while the copy stops at the size of the array, so too long a string gives a record
// whose length exceeds its content. The rest of the array is zero.
AUTH_PASSWD_INFO password(uint16_t type, const std::string& bytes) {
    AUTH_PASSWD_INFO p;
    std::memset(&p, 0, sizeof p);
    p.type = type;
    p.length = static_cast<uint16_t>(bytes.size());
    std::memcpy(p.password, bytes.data(), std::min(bytes.size(), sizeof p.password));
    return p;
}

// ---- PASSWORD lines ---------------------------------------------------------------------------------

struct PasswordLine {
    // Also becomes the end of the test's name, so it must be unique and consist of letters, digits
    // and underscores.
    const char* name;
    std::string line;
    // False means that the line must be refused. The type and bytes that follow are then not
    // looked at.
    bool reads;
    uint16_t type;        // of the local side
    std::string bytes;    // of the local side
};

// GoogleTest finds this by overload and prints the case's name in messages instead of the raw
// bytes of the structure.
void PrintTo(const PasswordLine& c, std::ostream* os) { *os << c.name; }

class PasswordLines : public ::testing::TestWithParam<PasswordLine> {};

TEST_P(PasswordLines, ReadWithBoundsOnEveryField) {
    const PasswordLine& c = GetParam();
    uint64_t l = 0, r = 0;
    // Type 9 is no password type, so it serves as a marker for a record that was not written.
    AUTH_PASSWD_INFO lp = password(9, "untouched"), rp = password(9, "untouched");
    ASSERT_EQ(read_password(c.line, &l, &r, &lp, &rp), c.reads);
    if (!c.reads) {
        // Holds also for the line whose local side is good and whose remote side is too long: the
        // local record must not be filled before the whole line has passed.
        EXPECT_EQ(lp.type, 9);
        return;
    }
    EXPECT_EQ(l, 0x10000000AABBCCDDULL);
    EXPECT_EQ(r, 0x20000000EEFF0011ULL);
    EXPECT_EQ(lp.type, c.type);
    // Has to stop the test when it fails, since the next line builds a string from lp.length
    // bytes.
    ASSERT_EQ(lp.length, c.bytes.size());
    EXPECT_EQ(std::string(lp.password, lp.length), c.bytes);
}

// The word and the two port names. Each case adds four more fields: type and password of the local
// side, then the same of the remote side.
const std::string kHead = "PASSWORD 10000000AABBCCDD 20000000EEFF0011 ";

// The limit is 128 bytes for either kind, so 128 characters of text or 256 digits of a raw
// password pass and one more is refused. An odd number of digits is read as if a 0 stood in front:
// ABCDE gives 0A BC DE. Words may be in lower case and set apart by tabs or several blanks. The
// number of fields must match exactly, and a line with 2100 trailing blanks is refused for its
// length alone.
INSTANTIATE_TEST_SUITE_P(
    Auth, PasswordLines,
    ::testing::Values(
        PasswordLine{"text", kHead + "1 secret-one 3 0", true, 1, "secret-one"},
        PasswordLine{"raw", kHead + "2 0A0B0C0D0E0F1011 3 0", true, 2, "\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11"},
        PasswordLine{"raw_odd_digits", kHead + "2 ABCDE 3 0", true, 2, "\x0A\xBC\xDE"},
        PasswordLine{"lower_case", "password 10000000aabbccdd 20000000eeff0011\t3 0   2 00", true, 3, "0"},
        PasswordLine{"text_128", kHead + "1 " + std::string(128, 'x') + " 3 0", true, 1, std::string(128, 'x')},
        PasswordLine{"text_129", kHead + "1 " + std::string(129, 'x') + " 3 0", false, 0, ""},
        PasswordLine{"raw_256_digits", kHead + "2 " + std::string(256, 'F') + " 3 0", true, 2, std::string(128, '\xFF')},
        PasswordLine{"raw_257_digits", kHead + "2 " + std::string(257, 'F') + " 3 0", false, 0, ""},
        PasswordLine{"raw_not_hex", kHead + "2 0A0G 3 0", false, 0, ""},
        PasswordLine{"remote_too_long", kHead + "3 0 1 " + std::string(200, 'y'), false, 0, ""},
        PasswordLine{"field_missing", kHead + "1 secret-one 3", false, 0, ""},
        PasswordLine{"field_more", kHead + "1 secret-one 3 0 9", false, 0, ""},
        PasswordLine{"type_not_a_number", kHead + "x secret-one 3 0", false, 0, ""},
        PasswordLine{"over_long_line", kHead + "1 secret-one 3 0" + std::string(2100, ' '), false, 0, ""},
        PasswordLine{"config_line", "CONFIG 10000000AABBCCDD 20000000EEFF0011 1 secret-one 3 0", false, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The raw password is built with an explicit length, because its third byte is zero and a plain
// literal would end there.
TEST(AuthLines, PasswordWrittenAsTheDaemonReadsIt) {
    const AUTH_PASSWD_INFO text = password(1, "secret-one"), raw = password(2, std::string("\x01\xAB\x00\xFF", 4)),
                           none = password(3, "");
    EXPECT_EQ(write_password(0x10000000AABBCCDDULL, 0x20000000EEFF0011ULL, text, raw),
              "PASSWORD 10000000AABBCCDD 20000000EEFF0011 1 secret-one 2 01AB00FF");
    // Names are written without leading zeros. Type 3 has no password, but a 0 holds its place so
    // that the line keeps its number of fields.
    EXPECT_EQ(write_password(1, 2, none, none), "PASSWORD 1 2 3 0 3 0");
    // Only the length counts of a text password: what follows it in the record is not written.
    AUTH_PASSWD_INFO longer = password(1, "secret-one-and-more");
    longer.length = 10;
    EXPECT_EQ(write_password(1, 2, longer, none), "PASSWORD 1 2 1 secret-one 3 0");

    uint64_t l = 0, r = 0;
    AUTH_PASSWD_INFO lp, rp;
    // Writing and reading must be inverse, also for the zero byte inside the raw password.
    ASSERT_TRUE(read_password(write_password(7, 8, text, raw), &l, &r, &lp, &rp));
    EXPECT_TRUE(vsk_auth_passwords_match(text, lp));
    EXPECT_TRUE(vsk_auth_passwords_match(raw, rp));
    // Three bytes against four with the same beginning: the length has to be compared, not just
    // the common part.
    EXPECT_FALSE(vsk_auth_passwords_match(password(2, std::string("\x01\xAB\x00", 3)), rp));
    // The same four bytes under type 1 do not match those under type 2.
    EXPECT_FALSE(vsk_auth_passwords_match(password(1, std::string("\x01\xAB\x00\xFF", 4)), rp));
    // For type 3 on both sides the content does not count, so even records with different bytes
    // match.
    EXPECT_TRUE(vsk_auth_passwords_match(none, password(3, "anything")));
}

TEST(AuthLines, EntriesAreToldByKindAndPair) {
    // One letter is enough to tell the kind, in either case, and it is reported in upper case.
    // Names are hexadecimal with or without 0x, so 20 is 0x20.
    const vsk_auth_entry c = vsk_auth_parse_entry("c 0x10 20 whatever");
    EXPECT_EQ(c.kind, 'C');
    EXPECT_EQ(c.local, 0x10u);
    EXPECT_EQ(c.remote, 0x20u);
    EXPECT_EQ(vsk_auth_parse_entry("Pass 1 2").kind, 'P');
    // Kind 0 means that the line is no entry. The word must start in the first column, so a
    // leading # or blank is enough to rule it out, and both names must be whole: 17 digits exceed
    // 64 bits, and the Z in 2Z is no digit.
    EXPECT_EQ(vsk_auth_parse_entry("# CONFIG 1 2").kind, 0);
    EXPECT_EQ(vsk_auth_parse_entry(" CONFIG 1 2").kind, 0);
    EXPECT_EQ(vsk_auth_parse_entry("CONFIG 1").kind, 0);
    EXPECT_EQ(vsk_auth_parse_entry("CONFIG 1 12345678901234567").kind, 0);
    EXPECT_EQ(vsk_auth_parse_entry("CONFIG 1 2Z").kind, 0);
}

// ---- CONFIG lines and settings --------------------------------------------------------------------

VNY_FCSP_CONFIG good_config() {
    VNY_FCSP_CONFIG c;
    // Clears padding as well, so records made from this one can be compared with memcmp.
    std::memset(&c, 0, sizeof c);
    c.local_entity = wwn(0x10000000AABBCCDDULL);
    c.remote_entity = wwn(0x20000000EEFF0011ULL);
    c.authentication_timeout = 45;
    c.authentication_mode = 1;
    c.authentication_type_priority[0] = 1;
    c.hash_priority[0] = 1;
    c.hash_priority[1] = 2;
    // Fills six of the eight places with the groups 0 to 5. Here 0 is a group of its own, while in
    // the two lists above it marks an empty place.
    for (uint8_t i = 0; i < 6; ++i)
        c.dh_group_priority[i] = i;
    return c;
}

TEST(AuthLines, ConfigWrittenAndReadBack) {
    const VNY_FCSP_CONFIG c = good_config();
    const std::string line = write_config(c);
    // The order is local and remote name, timeout, mode, bidirectional, the three priority lists
    // and the interval. Lists are written with all their places, 4, 4 and 8, empty ones as 0.
    EXPECT_EQ(line, "CONFIG 10000000AABBCCDD 20000000EEFF0011 45 1 0 1:0:0:0 1:2:0:0 0:1:2:3:4:5:0:0 0");
    VNY_FCSP_CONFIG back;
    std::memset(&back, 0x5A, sizeof back);
    ASSERT_TRUE(vsk_auth_read_config(line, &back));
    EXPECT_EQ(back.authentication_timeout, 45);
    EXPECT_EQ(back.authentication_mode, 1);
    EXPECT_EQ(back.bidirectional, 0u);
    // 16 bytes from the type list on: 4 + 4 + 8 places, so this one comparison covers the three
    // lists.
    EXPECT_EQ(std::memcmp(back.authentication_type_priority, c.authentication_type_priority, 16), 0);
    EXPECT_EQ(back.reauthenticate_time_interval, 0u);
}

TEST(AuthLines, ConfigValuesOutOfRangeAreCorrectedOnRead) {
    VNY_FCSP_CONFIG c = good_config();
    // A value in a place that the line's hash list, 1:2, does not reach, to show below that it
    // survives.
    c.hash_priority[3] = 7;
    testing::internal::CaptureStdout();
    // Carries one odd value per field: timeout 1000, mode 259, bidirectional 3, a type list that
    // is no number, a short hash list and a negative interval. The read still succeeds, and three
    // of them are reported on standard output, the interval before the types although it stands
    // last in the line.
    ASSERT_TRUE(vsk_auth_read_config("CONFIG 1 2 1000 259 3 x 1:2 0:1:2:3:4:5:0:0 -4", &c));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "CFG FILE ERROR: Invalid Authentication Timeout\n"
              "CFG FILE ERROR: Invalid Reauthentication interval\n"
              "CFG FILE ERROR: Must have 1-5 Authentication types\n");
    EXPECT_EQ(c.authentication_timeout, 999);
    // 259 is 0x103, and its lowest byte is 3.
    EXPECT_EQ(c.authentication_mode, 3);  // the lowest byte
    EXPECT_EQ(c.bidirectional, 1u);
    // -4 is raised to the lowest interval, 10, and does not wrap round to a huge number that would
    // be cut to 3600.
    EXPECT_EQ(c.reauthenticate_time_interval, 10u);
    EXPECT_EQ(c.authentication_type_priority[0], 1);  // kept: the list did not read
    EXPECT_EQ(c.hash_priority[1], 2);
    EXPECT_EQ(c.hash_priority[3], 7);  // a place the list does not fill keeps its value
    // A priority word over 59 characters, or a missing field, is no line at all.
    const VNY_FCSP_CONFIG before = c;
    // 60 characters are one more than the word may have. In the next line the interval is missing,
    // so the last three values are the lists.
    EXPECT_FALSE(vsk_auth_read_config("CONFIG 1 2 45 1 0 " + std::string(60, '1') + " 1 1 0", &c));
    EXPECT_FALSE(vsk_auth_read_config("CONFIG 1 2 45 1 0 1 1 1", &c));
    // A refused line must leave the whole record alone, including the fields that stand before the
    // faulty one.
    EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
}

struct ConfigCase {
    const char* name;
    // Applied to a fresh good_config(), so each case differs from an accepted record in what this
    // function sets. Lambdas without captures convert to such a plain function pointer.
    void (*change)(VNY_FCSP_CONFIG&);
    uint32_t rc;
    // May be null, which suits the refused cases, where no corrected value is to be expected.
    void (*expect)(const VNY_FCSP_CONFIG&);
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class ConfigChecks : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigChecks, CorrectOrRefuse) {
    VNY_FCSP_CONFIG c = good_config();
    GetParam().change(c);
    testing::internal::CaptureStdout();
    EXPECT_EQ(check_config(&c), GetParam().rc);
    // Drops the messages, which are not under test here, and ends the capture. A second capture
    // cannot begin while one is running.
    testing::internal::GetCapturedStdout();
    if (GetParam().expect != nullptr)
        GetParam().expect(c);
}

// Single numbers are corrected and give 0: the timeout is brought into 20 to 999, mode 4 becomes
// 1, and an interval into 10 to 3600, except that 0 is kept. The priority lists are not corrected:
// a value out of range or an empty first place in the type or hash list gives 0x8009. For the
// groups the first place is not examined, while a 6 in the last one is refused.
INSTANTIATE_TEST_SUITE_P(
    Auth, ConfigChecks,
    ::testing::Values(
        ConfigCase{"timeout_19", [](VNY_FCSP_CONFIG& c) { c.authentication_timeout = 19; }, 0,
                   [](const VNY_FCSP_CONFIG& c) { EXPECT_EQ(c.authentication_timeout, 20); }},
        ConfigCase{"timeout_1000", [](VNY_FCSP_CONFIG& c) { c.authentication_timeout = 1000; }, 0,
                   [](const VNY_FCSP_CONFIG& c) { EXPECT_EQ(c.authentication_timeout, 999); }},
        ConfigCase{"mode_4", [](VNY_FCSP_CONFIG& c) { c.authentication_mode = 4; }, 0,
                   [](const VNY_FCSP_CONFIG& c) { EXPECT_EQ(c.authentication_mode, 1); }},
        ConfigCase{"interval_9", [](VNY_FCSP_CONFIG& c) { c.reauthenticate_time_interval = 9; }, 0,
                   [](const VNY_FCSP_CONFIG& c) { EXPECT_EQ(c.reauthenticate_time_interval, 10u); }},
        ConfigCase{"interval_3601", [](VNY_FCSP_CONFIG& c) { c.reauthenticate_time_interval = 3601; }, 0,
                   [](const VNY_FCSP_CONFIG& c) { EXPECT_EQ(c.reauthenticate_time_interval, 3600u); }},
        ConfigCase{"interval_0", [](VNY_FCSP_CONFIG& c) { c.reauthenticate_time_interval = 0; }, 0,
                   [](const VNY_FCSP_CONFIG& c) { EXPECT_EQ(c.reauthenticate_time_interval, 0u); }},
        ConfigCase{"first_type_unset",
                   [](VNY_FCSP_CONFIG& c) {
                       // A valid type in the second place does not make up for an empty first one:
                       // the list has to be filled from the front.
                       c.authentication_type_priority[0] = 0;
                       c.authentication_type_priority[1] = 1;
                   },
                   0x8009, nullptr},
        ConfigCase{"type_6", [](VNY_FCSP_CONFIG& c) { c.authentication_type_priority[3] = 6; }, 0x8009, nullptr},
        ConfigCase{"first_hash_unset", [](VNY_FCSP_CONFIG& c) { c.hash_priority[0] = 0; }, 0x8009, nullptr},
        ConfigCase{"hash_3", [](VNY_FCSP_CONFIG& c) { c.hash_priority[1] = 3; }, 0x8009, nullptr},
        ConfigCase{"first_dh_group_not_tested", [](VNY_FCSP_CONFIG& c) { c.dh_group_priority[0] = 9; }, 0, nullptr},
        ConfigCase{"dh_group_6", [](VNY_FCSP_CONFIG& c) { c.dh_group_priority[7] = 6; }, 0x8009, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AuthLines, PasswordChecks) {
    struct Case {
        AUTH_PASSWD_INFO p;
        uint32_t rc;
        const char* message;
    };
    AUTH_PASSWD_INFO bad_type = password(4, "12345678"), long_raw = password(2, "12345678");
    // Set by hand so that the length alone is wrong. It must be refused from this number, without
    // looking at bytes that the record does not have.
    long_raw.length = 129;
    // Type 3 passes with length 0, the others need 8 to 128 bytes. A blank is refused in text,
    // because the fields of a PASSWORD line are set apart by blanks and the password would fall
    // into two. A raw one is written as hexadecimal digits, so any byte will do.
    for (const Case& c : {Case{password(3, ""), 0, ""}, Case{password(1, "1234567"), 0x8006, "ERROR: Password too short (7)\n"},
                          Case{password(2, "12345678"), 0, ""}, Case{long_raw, 0x8006, "ERROR: Password too long (129)\n"},
                          Case{bad_type, 0x8006, "ERROR: Invalid Password type (4)\n"},
                          Case{password(1, "1234 5678"), 0x8006,
                               "ERROR: Password holds white space or a control character\n"},
                          Case{password(2, "1234 5678"), 0, ""}}) {
        // Started anew for each case, so that the message compared belongs to this password alone.
        // An accepted one must print nothing.
        testing::internal::CaptureStdout();
        EXPECT_EQ(check_password(&c.p), c.rc);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
}

// ---- LUN priority store lines ------------------------------------------------------------------------

TEST(KrdStore, LinesOfTheStore) {
    krdLunRec r;
    bool is_record = false;
    // The fields are host port, virtual port, target port, LUN and priority, in hexadecimal.
    ASSERT_TRUE(vsk_get_krd_rec("krdlun: 0x10000000c9400001 0x10 0x5006016000004001 0x5 0x3\n", &r, &is_record));
    EXPECT_TRUE(is_record);
    EXPECT_EQ(vsk_wwn_to_u64(r.host_wwpn.wwn), 0x10000000c9400001ULL);
    EXPECT_EQ(vsk_wwn_to_u64(r.vport_wwpn.wwn), 0x10u);
    EXPECT_EQ(r.os_lun, 5u);
    EXPECT_EQ(r.priority, 3);
    // The key may stand anywhere in the line and needs no blank behind its colon. The fifth field
    // may be left out and then means priority 0.
    ASSERT_TRUE(vsk_get_krd_rec("x krdlun:0x1 0x2 0x3 0x4", &r, &is_record));
    EXPECT_EQ(r.priority, 0);
    // Three fields lack the LUN and are refused. So are a priority of 0x100, which exceeds one
    // byte, and a LUN of 17 digits, which exceeds 64 bits.
    EXPECT_FALSE(vsk_get_krd_rec("krdlun: 0x1 0x2 0x3", &r, &is_record));
    EXPECT_FALSE(vsk_get_krd_rec("krdlun: 0x1 0x2 0x3 0x4 0x100", &r, &is_record));
    EXPECT_FALSE(vsk_get_krd_rec("krdlun: 0x1 0x2 0x3 0x11112222333344445", &r, &is_record));
    // A line without the key is no error: the call succeeds and just is_record says that there is
    // nothing to use. A caller has to look at both results.
    ASSERT_TRUE(vsk_get_krd_rec("# 0x1 0x2 0x3 0x4", &r, &is_record));
    EXPECT_FALSE(is_record);
}

// ---- FCP priority rules ----------------------------------------------------------------------------

TEST(QoS, RulesSortedFromTheMostSpecific) {
    // The list is a 4-byte count with the entries directly behind it, so the room is reserved as
    // bytes and then viewed as the structure.
    std::vector<uint8_t> room(4 + sizeof(VSK_QoSEntry) * 6);
    auto* q = reinterpret_cast<VSK_QoSConfig*>(room.data());
    q->numberOfEntries = 6;
    const uint64_t any = ~0ULL;
    // Source, target, first LUN and last LUN of each rule, where all ones stands for any value.
    const uint64_t fields[6][4] = {{any, 2, 3, 4}, {1, 2, 3, 4}, {1, any, 3, 4}, {1, 2, any, 4}, {1, 2, 3, any}, {1, 2, 3, 5}};
    for (int i = 0; i < 6; ++i) {
        VSK_QoSEntry& e = q->fcQoSEntry[i];
        e.src_wwpn = wwn(fields[i][0]);
        e.tgt_wwpn = wwn(fields[i][1]);
        vsk_u64_to_wwn(fields[i][2], e.first_lun);
        vsk_u64_to_wwn(fields[i][3], e.last_lun);
        // The priority carries the entry's original index here, so that the order after sorting
        // can be read off it.
        e.fcp_priority = static_cast<uint8_t>(i);
    }
    ASSERT_EQ(order_fcp_priority_list(q), 0u);
    std::vector<int> order;
    for (int i = 0; i < 6; ++i)
        order.push_back(q->fcQoSEntry[i].fcp_priority);
    // Fields are compared from left to right, the larger value goes first and any counts as the
    // lowest. So 5 (last LUN 5) precedes 1 (last LUN 4), then 4 with any last LUN, 3 with any
    // first LUN, 2 with any target, and 0 with any source comes last.
    EXPECT_EQ(order, (std::vector<int>{5, 1, 4, 3, 2, 0}));
    EXPECT_EQ(q->numberOfEntries, 6u);
}

// ---- bsg frames ------------------------------------------------------------------------------------

uint32_t word(const void* base, size_t off) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + off, 4);
    return v;
}

TEST(SettingsFrames, FcpPriorityRules) {
    // A count word and three rules of 36 bytes: 4 + 108 = 112, the transfer length expected below.
    std::vector<uint8_t> rules(4 + 36 * 3);
    vsk_bsg_frame f;
    ASSERT_EQ(vsk_bsg_build_fcp_priority(f, true, rules, 3, 60000), vsk_frame_rc::ok);
    EXPECT_EQ(f.hdr.request_len, 28u);
    // The message code for a vendor command to the host in the kernel's FC bsg interface. The
    // vendor's own command number follows at byte 12.
    EXPECT_EQ(word(&f.req, 0), 0x800000FFu);
    EXPECT_EQ(word(&f.req, 12), 13u);
    EXPECT_EQ(word(&f.req, 16), 3u);
    EXPECT_EQ(word(&f.req, 20), 0u);
    EXPECT_EQ(f.hdr.dout_xfer_len, 112u);
    EXPECT_EQ(f.hdr.din_xfer_len, 112u);
    // Writing the rules is a transfer both ways through one buffer, so the answer replaces what
    // the caller passed in.
    EXPECT_EQ(f.hdr.dout_xferp, f.hdr.din_xferp);
    EXPECT_EQ(f.hdr.timeout, 60000u);

    ASSERT_EQ(vsk_bsg_build_fcp_priority(f, false, rules, 2, 60000), vsk_frame_rc::ok);
    EXPECT_EQ(word(&f.req, 12), 12u);
    // Reading sends nothing out. The length in follows from the count, 4 + 2 * 36 = 76, and not
    // from the size of the buffer, which is 112.
    EXPECT_EQ(f.hdr.dout_xfer_len, 0u);
    EXPECT_EQ(f.hdr.din_xfer_len, 76u);

    // Four rules need 148 bytes and the buffer has 112, so the frame is refused before a length
    // beyond the buffer gets into it.
    EXPECT_EQ(vsk_bsg_build_fcp_priority(f, true, rules, 4, 60000), vsk_frame_rc::short_out);
    // Large enough for 1001 rules, so that the refusal comes from the limit of 1000 and not from a
    // short buffer.
    std::vector<uint8_t> many(4 + 36 * 1001);
    EXPECT_EQ(vsk_bsg_build_fcp_priority(f, true, many, 1001, 60000), vsk_frame_rc::too_many_buffers);
    EXPECT_EQ(vsk_bsg_build_fcp_priority(f, true, many, 1000, 60000), vsk_frame_rc::ok);
}

TEST(SettingsFrames, ManageAuthConfig) {
    std::vector<uint8_t> buf(280);
    const HBA_WWN w = wwn(0x10000000C9400001ULL);
    vsk_bsg_frame f;
    vsk_bsg_build_auth_cfg_mgmt(f, 2, w.wwn, 0xAB, buf, 60000);
    EXPECT_EQ(f.hdr.request_len, 40u);
    EXPECT_EQ(word(&f.req, 12), 15u);
    EXPECT_EQ(word(&f.req, 16), 2u);
    // The port name begins at byte 20, which is no multiple of 8, so it is compared as bytes.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&f.req) + 20, w.wwn, 8), 0);
    EXPECT_EQ(word(&f.req, 28), 0xABu);
    EXPECT_EQ(word(&f.req, 32), 0u);
    EXPECT_EQ(word(&f.req, 36), 0u);
    EXPECT_EQ(f.hdr.dout_xfer_len, 280u);
    EXPECT_EQ(f.hdr.din_xfer_len, 280u);
    // Both directions use the caller's buffer itself and not a copy, so it has to stay alive until
    // the frame has been sent.
    EXPECT_EQ(f.hdr.dout_xferp, reinterpret_cast<uintptr_t>(buf.data()));
    EXPECT_EQ(f.hdr.din_xferp, reinterpret_cast<uintptr_t>(buf.data()));
    // Uses the same frame again, which still holds the name from the call before. Without a name
    // the builder has to clear these eight bytes, or the old port would be addressed.
    vsk_bsg_build_auth_cfg_mgmt(f, 6, nullptr, 0, buf, 60000);
    for (size_t off = 20; off < 28; ++off)
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&f.req)[off], 0) << off;
}

}  // namespace
