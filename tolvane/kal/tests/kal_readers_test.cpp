// KAL typed property readers, value helpers and enumeration.
#include "kal_fixture.h"

#include <cstring>
#include <vector>

namespace {

using KalReadersTest = KalTest;

// Each reader takes an array of requests that pair a property name with a destination, and gives
// back one status for the whole array. The outputs are checked apart from the status, because a
// failed request may still write a failure value.
TEST_F(KalReadersTest, FlagsIntsAndHex) {
    KovaTag r = Path({"Readers"});
    // The slots start at -1, which none of the expected lists contains, so a slot the reader
    // passed over would show.
    int32_t f[6] = {-1, -1, -1, -1, -1, -1};
    KalPropertyRequest flags[] = {{"Flag1", &f[0], 0}, {"Flag2", &f[1], 0}, {"Flag3", &f[2], 0},
                                  {"Flag4", &f[3], 0}, {"Missing", &f[4], 0}, {"Broken", &f[5], 0}};
    EXPECT_EQ(KAL_GetBoolProperties(r, 6, flags), 0);  // failures other than 64 are not reported
    // The result has three values. "Missing" and "Broken" end as 2, not 0, so a caller has to
    // compare with 1 instead of testing for non-zero.
    EXPECT_EQ(std::vector<int32_t>(f, f + 6), (std::vector<int32_t>{1, 0, 2, 1, 2, 2}));

    int32_t i[6] = {-1, -1, -1, -1, -1, -1};
    KalPropertyRequest ints[] = {{"ETO", &i[0], 0}, {"DefaultETO", &i[1], 0}, {"Other", &i[2], 0},
                                 {"Neg", &i[3], 0}, {"Missing", &i[4], 0},    {"Flag1", &i[5], 0}};
    // Unlike the flag reader, this one reports the failure, yet it still goes on: "Flag1" stands
    // after "Missing" and its slot changes from -1 to 0. As "Other" also gives 0, the value alone
    // does not tell a failure from a zero.
    EXPECT_EQ(KAL_GetIntProperties(r, 6, ints), KAL_STATUS_LIBRARY);
    EXPECT_EQ(std::vector<int32_t>(i, i + 6), (std::vector<int32_t>{0x0FFFFFFF, 0x0FFFFFFF, 0, -42, 0, 0}));
    // 99999999999 is beyond the 32-bit limit of 2147483647, so the destination has to be an
    // int64_t; the request itself carries no type that could catch a smaller one.
    int64_t big = 0;
    KalPropertyRequest i64[] = {{"Big", &big, 0}};
    EXPECT_EQ(KAL_GetInt64Properties(r, 1, i64), 0);
    EXPECT_EQ(big, 99999999999LL);

    // Starting from 7 separates the two kinds of failure: a missing property overwrites its slot
    // with 0, while a text that does not parse leaves the 7 in place. A caller should therefore
    // set its default before the call.
    uint32_t h[3] = {7, 7, 7};
    KalPropertyRequest hex[] = {{"Hex1", &h[0], 0}, {"Hex2", &h[1], 0}, {"Missing", &h[2], 0}};
    EXPECT_EQ(KAL_GetHexProperties(r, 3, hex), KAL_STATUS_LIBRARY);
    EXPECT_EQ(h[0], 0x1Fu);
    EXPECT_EQ(h[1], 7u);  // not hexadecimal: left as it was
    EXPECT_EQ(h[2], 0u);
    uint64_t h64 = 0;
    KalPropertyRequest hex64[] = {{"Hex3", &h64, 0}};
    EXPECT_EQ(KAL_GetHex64Properties(r, 1, hex64), 0);
    // The expected value has 40 one bits, so a conversion through 32 bits would lose the top
    // eight.
    EXPECT_EQ(h64, 0xffffffffffULL);
}

TEST_F(KalReadersTest, Status64EndsAReadAtOnceExceptForMacs) {
    KovaTag r = Path({"Readers"});
    int32_t a = -1;
    int32_t b = -1;
    // "Busy" stands first so that the second slot shows whether the read went on. "Neg" would have
    // turned b into -42.
    KalPropertyRequest ints[] = {{"Busy", &a, 0}, {"Neg", &b, 0}};
    EXPECT_EQ(KAL_GetIntProperties(r, 2, ints), KAL_STATUS_LAST_ERROR);
    EXPECT_EQ(b, -1);
    KalPropertyRequest flags[] = {{"Busy", &a, 0}, {"Flag1", &b, 0}};
    EXPECT_EQ(KAL_GetBoolProperties(r, 2, flags), KAL_STATUS_LAST_ERROR);
    // The flag reader writes the failure value 2 for the entry that stopped it, but nothing for
    // the entries behind it.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, -1);
    char text[32] = "keep";
    // Both requests share one buffer, so "keep" survives only if neither the failing entry nor the
    // one after it writes there.
    KalPropertyRequest texts[] = {{"Busy", text, sizeof text}, {"Text", text, sizeof text}};
    EXPECT_EQ(KAL_GetStringProperties(r, 2, texts), KAL_STATUS_LAST_ERROR);
    EXPECT_STREQ(text, "keep");

    uint8_t m1[6];
    uint8_t m2[6];
    // The address reader remembers status 64 and carries on: "Mac1" is filled, and its success
    // does not replace the error that is returned at the end.
    KalPropertyRequest macs[] = {{"Busy", m1, 0}, {"Mac1", m2, 0}};
    EXPECT_EQ(KAL_GetMacAddrProperties(r, 2, macs), KAL_STATUS_LAST_ERROR);
    EXPECT_EQ(m2[5], 0x55);
}

TEST_F(KalReadersTest, Addresses) {
    KovaTag r = Path({"Readers"});
    uint8_t ip[5][4];
    // The 0xEE fill proves that the zero rows below were written by the reader and are not
    // leftovers.
    std::memset(ip, 0xEE, sizeof ip);
    KalPropertyRequest v4[] = {{"Ip1", ip[0], 0}, {"Ip2", ip[1], 0}, {"Ip3", ip[2], 0}, {"Ip4", ip[3], 0},
                               {"Missing", ip[4], 0}};
    EXPECT_EQ(KAL_GetIpAddrProperties(r, 5, v4), KAL_STATUS_LIBRARY);
    const uint8_t want[5][4] = {{10, 1, 2, 3}, {0, 0, 0, 0}, {0, 0, 0, 0}, {44, 1, 2, 3}, {0, 0, 0, 0}};
    EXPECT_EQ(std::memcmp(ip, want, sizeof want), 0);

    KalIpv6Address v6[3];
    std::memset(v6, 0x11, sizeof v6);
    // On failure only the text half of the record gets a failure value. The binary half of the
    // missing entry keeps its 0x11 bytes, so text has to be looked at before addr is used.
    KalPropertyRequest six[] = {{"V6a", &v6[0], 0}, {"V6b", &v6[1], 0}, {"Missing", &v6[2], 0}};
    EXPECT_EQ(KAL_GetIpV6AddrProperties(r, 3, six), KAL_STATUS_LIBRARY);
    EXPECT_EQ(v6[0].addr[0], 0xfe);
    EXPECT_EQ(v6[0].addr[15], 1);
    EXPECT_STREQ(v6[0].text, "fe80::1/64");
    EXPECT_STREQ(v6[1].text, "Not Available");
    EXPECT_STREQ(v6[2].text, "Not Available");
    EXPECT_EQ(v6[2].addr[0], 0x11);  // left as it was

    uint8_t mac[3][6];
    std::memset(mac, 0xEE, sizeof mac);
    KalPropertyRequest macs[] = {{"Mac1", mac[0], 0}, {"MACAddress", mac[1], 0}};
    EXPECT_EQ(KAL_GetMacAddrProperties(r, 2, macs), 0);  // a missing "MACAddress" is not reported
    const uint8_t m1[6] = {0x00, 0x1a, 0x2b, 0x33, 0x44, 0x55};
    const uint8_t zero[6] = {};
    EXPECT_EQ(std::memcmp(mac[0], m1, 6), 0);
    EXPECT_EQ(std::memcmp(mac[1], zero, 6), 0);
    // The short address comes first to show that the good read after it does not clear the status
    // of 1. Its five bytes are stored as far as they go, and index 5 keeps 0xEE, so the buffer may
    // then mix new and old bytes.
    KalPropertyRequest shortMac[] = {{"Mac5", mac[2], 0}, {"Mac1", mac[0], 0}};
    EXPECT_EQ(KAL_GetMacAddrProperties(r, 2, shortMac), 1);
    EXPECT_EQ(mac[2][4], 0x44);
    EXPECT_EQ(mac[2][5], 0xEE);
}

TEST_F(KalReadersTest, TextsAreCutToTheirFieldAndHaveDefaults) {
    KovaTag r = Path({"Readers"});
    char small[16];
    char link[32];
    char speed[32];
    char other[32] = "x";
    KalPropertyRequest req[] = {{"Text", small, sizeof small},
                                {"LogicalLinkStatus", link, sizeof link},
                                {"PortSpeed", speed, sizeof speed},
                                {"Missing", other, sizeof other}};
    EXPECT_EQ(KAL_GetStringProperties(r, 4, req), KAL_STATUS_LIBRARY);
    // Sixteen bytes hold 15 characters and the terminator, so a cut text is still a proper C
    // string. The cut by itself is not told apart in the status.
    EXPECT_STREQ(small, "a value longer ");
    EXPECT_STREQ(link, "n/a");
    EXPECT_STREQ(speed, "Not Available");
    EXPECT_STREQ(other, "");
    // "LogicalLinkStatus" is asked for again and the call returns 0, so falling back to its "n/a"
    // is no failure. The error of the first call came from elsewhere in the array.
    KalPropertyRequest quiet[] = {{"LogicalLinkStatus", link, sizeof link}, {"PortMaxSpeed", speed, sizeof speed}};
    EXPECT_EQ(KAL_GetStringProperties(r, 2, quiet), 0);
}

TEST(KalValueHelpers, StrToByteArray) {
    uint8_t buf[8] = {};
    // len goes in as the capacity and comes back as the number of bytes needed. Five digits make
    // three bytes, and the lone last digit becomes 0x02, not 0x20.
    uint32_t len = sizeof buf;
    ASSERT_EQ(KAL_StrToByteArray(buf, "0A1B2", &len), 0);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(buf[0], 0x0A);
    EXPECT_EQ(buf[1], 0x1B);
    EXPECT_EQ(buf[2], 0x02);
    std::memset(buf, 0x77, sizeof buf);
    // With room for two bytes where three are needed, the buffer stays untouched and len says 3,
    // so a caller can allocate that much and call again.
    len = 2;
    EXPECT_EQ(KAL_StrToByteArray(buf, "0A1B2", &len), KAL_STATUS_BUFFER_SMALL);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(buf[0], 0x77);
    // The capacity is checked for itself: 1537 is refused although "00" needs a single byte.
    len = 1537;
    EXPECT_EQ(KAL_StrToByteArray(buf, "00", &len), KAL_STATUS_BAD_ARGUMENT);
    len = 2;
    EXPECT_EQ(KAL_StrToByteArray(nullptr, "00", &len), KAL_STATUS_BAD_ARGUMENT);
    len = 2;
    // Digits that are not hexadecimal raise no error. Each pair is converted on its own up to the
    // first bad character, so "zz" gives 0 and "5g" gives 5.
    ASSERT_EQ(KAL_StrToByteArray(buf, "zz5g", &len), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 5);
}

TEST(KalValueHelpers, IPv6TextToBinary) {
    const struct {
        const char* text;
        std::vector<uint16_t> groups;  // empty: all zero
    } cases[] = {
        {"fe80::1/64", {0xfe80, 0, 0, 0, 0, 0, 0, 1}},
        {"::1", {0, 0, 0, 0, 0, 0, 0, 1}},
        {"::a:b", {0, 0, 0, 0, 0, 0, 0xa, 0xb}},
        {"1:2:3:4:5:6:7:8%eth0", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"2001:db8::", {0x2001, 0xdb8, 0, 0, 0, 0, 0, 0}},
        {"1::2::3", {}},
        {"1:2:3:4:5:6:7", {}},
        {"1:2:3:4:5:6:7:8:9", {}},
        {"12345::1", {}},
        {"ab", {}},
    };
    for (const auto& c : cases) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.text);
        uint8_t addr[16];
        // The 0xAA fill shows that a refused text leads to sixteen written zeros and not to an
        // untouched buffer.
        std::memset(addr, 0xAA, sizeof addr);
        KAL_IPv6_StrToBin(text, addr);
        std::vector<uint16_t> got;
        // The address is in network order, high byte first: 0xfe and 0x80 join to 0xfe80.
        for (int i = 0; i < 8; ++i) got.push_back(static_cast<uint16_t>(addr[2 * i] << 8 | addr[2 * i + 1]));
        // An empty list marks a refused text, such as one with two "::", a group of five digits or
        // seven groups without "::". The all-zero address is the sign of refusal checked here, as
        // no status is looked at.
        std::vector<uint16_t> want = c.groups.empty() ? std::vector<uint16_t>(8, 0) : c.groups;
        EXPECT_EQ(got, want) << c.text;
    }
}

TEST(KalValueHelpers, AddressTests) {
    const struct {
        const char* text;
        int want;
    } v4[] = {{"1.2.3.4", 1}, {"1.2.3", 0}, {"1.2.3.x", 0}, {"1.2.3.4444", 1}, {"", 0}, {"1.2.3.4.5", 0}};
    // The answer is about form: four parts made of digits. "1.2.3.4444" passes, so a 1 does not
    // promise that each part fits in a byte.
    for (const auto& c : v4) EXPECT_EQ(IsIpv4(c.text), c.want) << c.text;
    EXPECT_EQ(IsIpv4(nullptr), 0);

    const uint8_t ff[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t zero[16] = {};
    // Only bytes 5 and 15 are set, which probes how far each helper looks: the MAC test sees byte
    // 5 within its six, the IPv4 test stops after four zeros, and the IPv6 tests see both.
    const uint8_t one[16] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(isNewMacAddress(ff), 0);
    EXPECT_EQ(isNewMacAddress(zero), 0);
    EXPECT_EQ(isNewMacAddress(one), 1);
    EXPECT_EQ(isNewIpAddress(one), 0);  // first four bytes zero
    EXPECT_EQ(isNewIpv6Address(one), 1);
    EXPECT_EQ(isNewIpv6Address(ff), 0);
    EXPECT_EQ(isIpAddressAllZeros(zero), 1);
    EXPECT_EQ(isIpv6AddressAllZeros(one), 0);
}

TEST_F(KalReadersTest, Enumeration) {
    std::vector<uint32_t> tags(KAL_MIN_ARRAY, 0xEEEEEEEE);
    // count goes in as the capacity and has to be at least KAL_MIN_ARRAY, however few entries
    // exist. One less is refused before count or the array is changed.
    uint32_t count = KAL_MIN_ARRAY - 1;
    EXPECT_EQ(KAL_EnumerateStrandcores(&count, tags.data()), KAL_STATUS_ARRAY_SMALL);
    EXPECT_EQ(count, KAL_MIN_ARRAY - 1);
    EXPECT_EQ(tags[0], 0xEEEEEEEEu);

    count = KAL_MIN_ARRAY;
    ASSERT_EQ(KAL_EnumerateStrandcores(&count, tags.data()), 0);
    ASSERT_EQ(count, 3u);  // instances 0, 1 and 3
    EXPECT_EQ(static_cast<KovaTag>(tags[0]), Path({"Strandcore0"}));
    // Index and instance differ once there is a gap: index 2 holds instance 3. KAL_TagToInstance
    // gives the number back, so callers need not derive it from the position.
    EXPECT_EQ(static_cast<KovaTag>(tags[2]), Path({"Strandcore3"}));
    uint32_t instance = 99;
    EXPECT_EQ(KAL_TagToInstance(0, "Strandcore", static_cast<KovaTag>(tags[2]), &instance), 0);
    EXPECT_EQ(instance, 3u);
    EXPECT_EQ(KAL_TagToInstance(0, "Strandcore", Path({"Readers"}), &instance), KAL_STATUS_NO_ENTRY);

    const KovaTag c0 = Path({"Strandcore0"});
    const struct {
        int kind;
        int status;
        uint32_t count;
    } kinds[] = {{0, 0, 2}, {1, 0, 2}, {2, 0, 1}, {3, 0, 0}, {4, KAL_STATUS_NO_ENTRY, 0}, {-1, KAL_STATUS_NO_ENTRY, 0}};
    for (const auto& k : kinds) {
        count = KAL_MIN_ARRAY;
        EXPECT_EQ(KAL_EnumerateHbas(c0, k.kind, &count, tags.data()), k.status) << k.kind;
        if (k.status == 0) {
            EXPECT_EQ(count, k.count) << k.kind;
        }
    }
    // The loop reused tags for all kinds, so kind 2 is listed again before its tag is checked.
    count = KAL_MIN_ARRAY;
    ASSERT_EQ(KAL_EnumerateHbas(c0, 2, &count, tags.data()), 0);
    EXPECT_EQ(static_cast<KovaTag>(tags[0]), Path({"Strandcore0", "iSCSIPhysicalHBA0"}));

    // Groups that are not there.
    count = KAL_MIN_ARRAY;
    // A missing group is an error, unlike an empty list, and count still holds the capacity. A
    // caller that ignored the status would walk over KAL_MIN_ARRAY stale entries.
    EXPECT_EQ(KAL_EnumerateSendTargetPortals(c0, &count, tags.data()), KAL_STATUS_LIBRARY);
    EXPECT_EQ(count, KAL_MIN_ARRAY);

    // Non-consecutive instances: "Port0" and "Port2".
    count = KAL_MIN_ARRAY;
    ASSERT_EQ(KAL_EnumeratePMPorts(c0, "ActiveProfile", &count, tags.data()), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(static_cast<KovaTag>(tags[1]), Path({"Strandcore0", "ProfileManagement", "ActiveProfile", "Port2"}));
    // The functions go to an array of their own, so the port tags, one of which is the input here,
    // stay intact.
    std::vector<uint32_t> functions(KAL_MIN_ARRAY);
    count = KAL_MIN_ARRAY;
    EXPECT_EQ(KAL_EnumeratePMPortFunctions(static_cast<KovaTag>(tags[1]), &count, functions.data()), 0);
    EXPECT_EQ(count, 2u);
    count = KAL_MIN_ARRAY;
    EXPECT_EQ(KAL_EnumeratePMPorts(c0, "OtherProfile", &count, tags.data()), KAL_STATUS_LIBRARY);
}

}  // namespace
