// The iSCSI side of the KAL layer on small descriptions of its own: tables that stop at their room,
// the IPv6 state and texts, the address step, tolerated and fatal read failures, and the slots the
// actions fill.
#include "KalIscsi.h"
#include "kal_fixture.h"
#include "kal_test_helpers.h"

#include <arpa/inet.h>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the iSCSI readers and setters against small server descriptions that each test builds as
// text. A test passes its sections to Use(), which expands them through Server() and makes the
// result the current server; Fn() then finds the function's tag for the KAL call. Readers are
// judged by the record they fill, often after the record was given a marker that shows whether a
// field was written or left alone. Setters are judged by the trace, so StartTrace() has to come
// before the call under test, and an old log is removed when a later step needs a trace of its
// own.
constexpr const char* kFn = "Strandcore0/iSCSIPhysicalHBA0";

// A controller with one iSCSI function; `body` adds sections (paths relative to the function).
std::string Server(const std::string& body) {
    // The header ends with the function's own section already open. Property lines placed before
    // the first bracketed line of the body therefore belong to the function itself.
    std::string s = "[kova]\nKOVAServiceVersion = 1\nKOVAHierarchyVersion = 2\n[kova " + std::string(kFn) + "]\n";
    std::string out;
    for (size_t at = 0; at < body.size();) {
        size_t end = body.find('\n', at);
        std::string line = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Only lines that start with a bracket are rewritten: "[iSNS]" becomes "[kova
        // Strandcore0/iSCSIPhysicalHBA0/iSNS]", because substr(1) keeps the closing bracket. "[]"
        // names the function itself, "[kova Strandcore0/iSCSIPhysicalHBA0]". Property lines pass
        // unchanged.
        if (line.rfind("[", 0) == 0) line = "[kova " + std::string(kFn) + (line == "[]" ? "]" : "/" + line.substr(1));
        out += line + "\n";
        // A last line without a newline ends the loop by moving to the body's size. A body that
        // does end in a newline stops at the same place and adds no empty line.
        at = end == std::string::npos ? body.size() : end + 1;
    }
    return s + out;
}

// The sections of a TCP/IP group with the given IPv6 state and link-local text.
std::string Network(const std::string& v6State, const std::string& linkLocal) {
    return "[Network/TCPIPConfiguration]\nDHCPEnabled = False\nVLANEnabled = True\nVLANId = 5\nPriority = 1\n"
           "InitiatorIPAddress = 0.0.0.0\nInitiatorSubnetMask = 0.0.0.0\nrw:DefaultGateway = 0.0.0.0\n"
           "action:ConfigureIPAddress = InitiatorIPAddress, InitiatorSubnetMask\n"
           "action:ConfigureVLAN = VLANId, Priority\n"
           "[Network/TCPIPConfiguration/IPv6Configuration]\nIPv6State = " + v6State +
           "\nInitiatorLinkLocalAddress = \"" + linkLocal +
           "\"\nInitiatorRoutableAddress1 = 2001:db8::1\nInitiatorRoutableAddress2 = ::\nDefaultIPv6Gateway = ::\n"
           "action:AutoAssignDisable = Mode?\naction:ConfigureIPv6Address = Index, IPv6Address\n";
}

// A TCP/IP record that keeps every value, IPv6 included.
void KeepAll(KalTcpIpConfig& r) {
    // The fill must come first, since the fields below are set on top of it. Address bytes that
    // are all 0xFF tell the setter to keep the current address, as -1 does for the numbers. A test
    // then writes only the fields it wants changed.
    std::memset(&r, 0xFF, sizeof r);
    r.IPv6Enabled = 1;
    r.AutoAssign = 0;
    r.VLANEnabled = 1;
    r.VLANId = -1;
    r.Priority = -1;
    r.DHCPEnabled = -1;
}

class KalIscsiTest : public KalTest {
protected:
    // Looked up at every call and not stored, so that after another Use() the tag comes from the
    // description now in place.
    KovaTag Fn() { return Path({"Strandcore0", "iSCSIPhysicalHBA0"}); }
    // May be called more than once in a test; the latest description is the one the following
    // calls see.
    void Use(const std::string& body) { UseServer(WriteServer(Server(body))); }
};

// Describes long tables in one server and reads each of them back. Every entry carries its index
// in an address byte or a port, so a check on one element also shows that the order was kept.
TEST_F(KalIscsiTest, TablesStopAtTheirRoom) {
    std::string body = Network("N/A", "::") + "[Network/TCPIPConfiguration/ARPTable]\n[Network/TCPIPConfiguration/RouteTable]\n";
    for (int i = 0; i < 100; ++i) {
        body += "[Network/TCPIPConfiguration/ARPTable/ARPTableEntry" + std::to_string(i) + "]\nIPAddress = 10.0." +
                std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + "\nMACAddress = 00-00-00-00-00-" +
                std::to_string(10 + i % 90) + "\n";
    }
    for (int i = 0; i < 70; ++i) {
        body += "[Network/TCPIPConfiguration/RouteTable/RouteTableEntry" + std::to_string(i) + "]\nDestination = 10." +
                std::to_string(i) + ".0.0\nSubnetMask = 255.255.0.0\nGateway = 10.0.0.1\n";
    }
    body += "[iSNS]\niSNSEnabled = Yes\n";
    for (int i = 0; i < 5; ++i)
        body += "[iSNS/iSNSServer" + std::to_string(i) + "]\nIPAddress = 10.1.0." + std::to_string(i + 1) + "\nPortNumber = 3205\n";
    body += "[Discovery]\n";
    // Portal i ends in i + 1, so the hundredth, at index 99, is 10.2.0.100.
    for (int i = 0; i < 100; ++i) {
        body += "[Discovery/SendTargetPortal" + std::to_string(i) + "]\nIpAddress = 10.2.0." + std::to_string(i + 1) +
                "\nPortNumber = 3260\nPortMacAddress = 00-00-00-00-00-01\n";
    }
    body += "[Target0]\nTargetISCSIName = iqn.t0\nTargetAlias = t0\nETO = N/A\n";
    // The port also carries the index: portal 63 listens on 3260 + 63 = 3323.
    for (int i = 0; i < 70; ++i) {
        body += "[Target0/TargetPortal" + std::to_string(i) + "]\nTargetIPAddress = 10.3.0." + std::to_string(i + 1) +
                "\nTargetPortNumber = " + std::to_string(3260 + i) + "\nPortalGroupTag = 1\n";
    }
    // The five authentication texts are present although four are empty. A missing one is not the
    // same as an empty one: the target read fails without TargetSecret, as
    // AddressStepReadsTheFormTheTextHas shows.
    body += "[Target0/TargetLoginOptions]\nInitialR2T = No\nImmediateData = Yes\nHeaderDigest = CRC32C\nDataDigest = None\n"
            "[Target0/TargetLoginOptions/Authentication]\nAuthenticationMethod = None\nInitiatorCHAPName =\n"
            "InitiatorSecret =\nTargetCHAPName =\nTargetSecret =\n";
    Use(body);
    const KovaTag fn = Fn();

    // One entry past the room of each table: it keeps what was there.
    std::vector<KalArpEntry> arp(KAL_MAX_ARP_ENTRIES + 1);
    // A reader that wrote one entry too many would replace this -7. The routes below get the same
    // marker.
    arp.back().tag = -7;
    // The count is only an output for these tables: it goes in as 0 here and with the previous
    // table's result further down, and the tables are still filled.
    uint32_t count = 0;
    ASSERT_EQ(KAL_GetArpTable(fn, &count, arp.data()), 0);
    EXPECT_EQ(count, KAL_MAX_ARP_ENTRIES);
    EXPECT_EQ(arp.back().tag, -7);
    std::vector<KalRouteEntry> routes(KAL_MAX_ROUTE_ENTRIES + 1);
    routes.back().tag = -7;
    ASSERT_EQ(KAL_GetRouteTable(fn, &count, routes.data()), 0);
    EXPECT_EQ(count, KAL_MAX_ROUTE_ENTRIES);
    EXPECT_EQ(routes.back().tag, -7);
    EXPECT_EQ(routes[63].Destination[1], 63);

    auto isns = std::make_unique<KalIsnsProperties>();
    ASSERT_EQ(KAL_GetiSNSProperties(fn, &count, isns.get()), 0);
    EXPECT_EQ(count, KAL_MAX_ISNS_SERVERS);
    EXPECT_EQ(isns->iSNSEnabled, 1);
    EXPECT_EQ(isns->servers[3].server.address.IPv4Address[3], 4);

    // Send-target portals: a caller's room below 64 is refused before any library call.
    std::vector<KalSendTargetPortal> portals(KAL_MAX_SEND_TARGET_PORTALS);
    StartTrace();
    // Unlike the counts above, this one is read as well as written. It goes in as the caller's
    // capacity and comes back as the number of portals stored.
    uint32_t room = 63;
    EXPECT_EQ(KAL_GetSendTargetPortals(fn, &room, portals.data()), KAL_STATUS_ARRAY_SMALL);
    EXPECT_EQ(TraceLog(), "");
    // The smallest room that is accepted. 100 portals are described, yet the call succeeds with
    // the first 64 and does not report that more exist.
    room = 64;
    ASSERT_EQ(KAL_GetSendTargetPortals(fn, &room, portals.data()), 0);
    EXPECT_EQ(room, 64u);
    // Has to be set again, because the last call left 64 in it. With the full room all 100 portals
    // arrive.
    room = KAL_MAX_SEND_TARGET_PORTALS;
    ASSERT_EQ(KAL_GetSendTargetPortals(fn, &room, portals.data()), 0);
    EXPECT_EQ(room, 100u);
    EXPECT_EQ(portals[99].address.IPv4Address[3], 100);

    auto target = std::make_unique<KalTargetProperties>();
    KovaTag t0 = Path({"Strandcore0", "iSCSIPhysicalHBA0", "Target0"});
    ASSERT_EQ(KAL_GetTargetProperties(t0, target.get()), 0);
    EXPECT_EQ(target->portals[63].TargetPortNumber, 3260 + 63);
    // The description says "N/A" for ETO, and the reader turns that text into this number instead
    // of failing.
    EXPECT_EQ(target->ETO, 0x0FFFFFFF);
    EXPECT_STREQ(target->loginOptions.HeaderDigest, "CRC32C");
}

TEST_F(KalIscsiTest, Ipv6StateAndTexts) {
    // "fe80::1%" has 8 characters, so with 56 more the text is exactly 64 long, one more than fits
    // beside a terminator.
    const std::string sixtyFour = "fe80::1%" + std::string(56, 'z');
    Use(Network("N/A", "fe80::1"));
    auto c = std::make_unique<KalTcpIpConfig>();
    // The fill makes an untouched field recognisable. With the state "N/A" the reader sets
    // IPv6Enabled and AutoAssign to 0 but leaves the IPv6 addresses as they were, so a caller must
    // look at IPv6Enabled before using them.
    std::memset(c.get(), 0x5A, sizeof *c);
    ASSERT_EQ(KAL_GetTcpIpConfig(Fn(), c.get()), 0);
    EXPECT_EQ(c->IPv6Enabled, 0);
    EXPECT_EQ(c->AutoAssign, 0);
    EXPECT_EQ(c->InitiatorLinkLocalAddress.addr[0], 0x5A);  // not touched
    EXPECT_EQ(c->VLANEnabled, 1);
    EXPECT_EQ(c->VLANId, 5);

    // The state compares exactly: "n/a" is an IPv6 state like any other. A text of 64 characters
    // keeps 63 and its terminator.
    Use(Network("n/a", sixtyFour));
    // The same record is used again without clearing, so the IPv6 fields checked from here on must
    // have been written by this call.
    ASSERT_EQ(KAL_GetTcpIpConfig(Fn(), c.get()), 0);
    EXPECT_EQ(c->IPv6Enabled, 1);
    EXPECT_EQ(std::string(c->InitiatorLinkLocalAddress.text), sixtyFour.substr(0, 63));
    // The address is still parsed although its text was cut: everything from the percent sign on
    // is left out of the 16 bytes, and the last byte is the 1 of "fe80::1".
    EXPECT_EQ(c->InitiatorLinkLocalAddress.addr[15], 1);
    // 2001:db8::1 begins with the bytes 20 01 0d b8, so index 3 holds 0xb8. The unset address "::"
    // gets a readable text in place of its own.
    EXPECT_EQ(c->InitiatorRoutableAddress1.addr[3], 0xb8);
    EXPECT_STREQ(c->InitiatorRoutableAddress2.text, "Not Available");
}

// Whether an address is IPv4 or IPv6 is decided by its text alone, since the description has no
// field for it. The flag in the record then tells the caller which member of the address to read.
TEST_F(KalIscsiTest, AddressStepReadsTheFormTheTextHas) {
    Use("[iSNS]\niSNSEnabled = Maybe\n[iSNS/iSNSServer0]\nIPAddress = 192.168.100.200\nPortNumber = 1\n"
        "[iSNS/iSNSServer1]\nIPAddress = 2001:db8:0:0:0:0:0:1\nPortNumber = 2\n"
        "[Target0]\nTargetISCSIName = iqn.t0\nfail:TargetAlias = 1\nTargetAlias = x\nETO = 9\n"
        "[Target0/TargetPortal0]\nTargetIPAddress = 10.1.2.3\nTargetPortNumber = 3260\nPortalGroupTag = 2\n"
        "[Target0/TargetPortal1]\nTargetIPAddress = fe80::1\nTargetPortNumber = 3261\nPortalGroupTag = 3\n"
        "[Target0/TargetLoginOptions]\nInitialR2T = No\nImmediateData = Yes\nHeaderDigest = None\nDataDigest = None\n"
        "[Target0/TargetLoginOptions/Authentication]\nAuthenticationMethod = Mutual CHAP\nInitiatorCHAPName = a\n"
        "InitiatorSecret = \"twenty-five-characters!!\"\nTargetCHAPName = b\n"
        "");
    auto isns = std::make_unique<KalIsnsProperties>();
    uint32_t count = 0;
    ASSERT_EQ(KAL_GetiSNSProperties(Fn(), &count, isns.get()), 0);
    ASSERT_EQ(count, 2u);
    // "Maybe" is neither yes nor no. It is stored as 2, a third value, and the read still
    // succeeds.
    EXPECT_EQ(isns->iSNSEnabled, 2);
    EXPECT_EQ(isns->servers[0].server.flags & KAL_ADDRESS_IPV6, 0);
    EXPECT_EQ(isns->servers[0].server.address.IPv4Address[3], 200);
    EXPECT_EQ(isns->servers[1].server.flags & KAL_ADDRESS_IPV6, KAL_ADDRESS_IPV6);
    EXPECT_EQ(isns->servers[1].server.address.IPv6Address[15], 1);

    // The alias cannot be read: it stays empty and the target is still read. The CHAP group lacks
    // TargetSecret: empty, and the read fails after all five texts were tried; the too long secret
    // is cut to its field.
    auto t = std::make_unique<KalTargetProperties>();
    // An old alias is put in first, so the empty text checked below shows that the reader cleared
    // it and did not just leave it alone.
    std::snprintf(t->TargetAlias, sizeof t->TargetAlias, "old");
    const KovaTag t0 = Path({"Strandcore0", "iSCSIPhysicalHBA0", "Target0"});
    // The status reports a failure, but the record is filled as far as the description allows. The
    // checks below depend on that.
    EXPECT_EQ(KAL_GetTargetProperties(t0, t.get()), KAL_STATUS_LIBRARY);
    EXPECT_STREQ(t->TargetAlias, "");
    EXPECT_STREQ(t->TargetISCSIName, "iqn.t0");
    EXPECT_EQ(t->ETO, 9);
    // The secret in the description has 24 characters. The field keeps the first 19 and ends them
    // with a terminator.
    EXPECT_STREQ(t->auth.InitiatorSecret, "twenty-five-charact");
    EXPECT_STREQ(t->auth.TargetCHAPName, "b");
    EXPECT_STREQ(t->auth.TargetSecret, "");

    std::vector<uint32_t> tags(KAL_MIN_ARRAY);
    // Holds the capacity on the way in and the number of tags on the way out.
    count = KAL_MIN_ARRAY;
    ASSERT_EQ(KAL_EnumerateTargetSubGroup(t0, 0, &count, tags.data()), 0);
    KalTargetPortal p[2]{};
    ASSERT_EQ(KAL_GetGroup_TargetPortal(static_cast<KovaTag>(tags[0]), &p[0]), 0);
    ASSERT_EQ(KAL_GetGroup_TargetPortal(static_cast<KovaTag>(tags[1]), &p[1]), 0);
    EXPECT_EQ(p[0].flags & KAL_ADDRESS_IPV6, 0);
    EXPECT_EQ(p[0].address.IPv4Address[0], 10);
    EXPECT_EQ(p[0].PortalGroupTag, 2);
    EXPECT_EQ(p[1].flags & KAL_ADDRESS_IPV6, KAL_ADDRESS_IPV6);
    // The record's text is the long form, eight groups of four digits, although the description
    // has the short "fe80::1". Code that compares such texts must not expect the form the adapter
    // gave.
    EXPECT_STREQ(p[1].address.IPv6Text, "fe80:0000:0000:0000:0000:0000:0000:0001");
}

// Reads three records, each from a description with something left out, and separates what a
// reader replaces with zeros from what makes it return a failure. Neighbouring numbers in the
// description mostly differ, so that two swapped fields would show.
TEST_F(KalIscsiTest, ToleratedAndFatalReadFailures) {
    Use("[]\nEnabled = Yes\n[InitiatorLoginOptions]\nInitialR2T = Yes\nImmediateData = Yes\nHeaderDigest = None\n"
        "DataDigest = None\n[InitiatorLoginOptions/Authentication]\nAuthenticationMethod = None\nInitiatorCHAPName =\n"
        "InitiatorSecret =\nTargetCHAPName =\nTargetSecret =\n[InitiatorDefaultLoginOptions]\nInitialR2T = No\n"
        "ImmediateData = No\nHeaderDigest = None\nDataDigest = None\nMaxConnections = 1\nMaxOutstandingR2T = 1\n"
        "FirstBurstLength = 2\nMaxBurstLength = 3\nDefaultTime2Wait = 4\nDefaultTime2Retain = 5\nErrorRecoveryLevel = 0\n"
        "DataPDUInOrder = 1\nDataSequenceInOrder = 1\nMaxRecvDataSegmentLength = 8192\n"
        "[InitiatoriSCSIName]\nInitiatoriSCSIName = iqn.i\nInitiatorAlias = al\n"
        "[iSCSIStatistics]\nLastFailureType = a\nLastSessionFailureType = b\nLastSessionRmtNodeName = c\n"
        "LastTgtFailureAddr = d\nLastTgtFailureName = e\n"
        "[Target0/Session0]\niSCSIBoot = false\nSessionInitiatorName = iqn.i\nSessionStatus = Active\n"
        "BootTargetPriority = None\nSessionTSIH = 9\nISIDQualifier = 0x1f\nISID = 0x400001370000\nPersistent = No\n"
        "[Target0/Session0/SessionNegotiatedLoginOptions]\nInitialR2T = Yes\nImmediateData = No\nMaxConnections = 1\n"
        "MaxOutstandingR2T = 1\nFirstBurstLength = 1\nMaxBurstLength = 1\nDefaultTime2Wait = 1\nDefaultTime2Retain = 1\n"
        "ErrorRecoveryLevel = 1\nDataPDUInOrder = 1\nDataSequenceInOrder = 1\n"
        "[Target0/Session0/iSCSISessionStatistics]\nSessionDirection = Outbound\nCmdPdus = 12\n");
    // No QoS group: four zero limits, and the record is still read.
    auto logical = std::make_unique<KalIscsiLogicalProperties>();
    // The limits start as 0x33 bytes, so the zero read below must have been written by the call.
    std::memset(&logical->qos, 0x33, sizeof logical->qos);
    ASSERT_EQ(KAL_GetiSCSILogicalProperties(Fn(), logical.get()), 0);
    EXPECT_EQ(logical->qos.MaxIosPerSecond, 0);
    EXPECT_EQ(logical->defaultLoginOptions.MaxRecvDataSegmentLength, 8192);
    EXPECT_STREQ(logical->defaultLoginOptions.options.InitialR2T, "No");
    EXPECT_EQ(logical->defaultLoginOptions.numbers.FirstBurstLength, 2);
    EXPECT_EQ(logical->defaultLoginOptions.numbers.DefaultTime2Retain, 5);
    EXPECT_STREQ(logical->loginOptions.InitialR2T, "Yes");

    // Statistics whose counters are missing: the texts are read, the counters 0, and it fails.
    KalIscsiStatistics st{};
    // A stale count of 7 has to become 0 even though the call as a whole fails. The texts come
    // from the same group and are still delivered.
    st.SessionCount = 7;
    EXPECT_EQ(KAL_GetiSCSIStatistics(Fn(), &st), KAL_STATUS_LIBRARY);
    EXPECT_STREQ(st.LastTgtFailureName, "e");
    EXPECT_EQ(st.SessionCount, 0);

    // A session without "Connection0": read up to its connection, then the lookup's failure.
    auto s = std::make_unique<KalSessionProperties>();
    // Every value checked below is read before the connection is looked up. The late failure
    // therefore leaves a usable record, although the status alone does not say how far the read
    // got.
    const KovaTag session = Path({"Strandcore0", "iSCSIPhysicalHBA0", "Target0", "Session0"});
    EXPECT_EQ(KAL_GetSessionProperties(session, s.get()), KAL_STATUS_LIBRARY);
    EXPECT_EQ(s->SessionTSIH, 9);
    // Both identifiers are written in hexadecimal with a 0x prefix. The ISID, 0x400001370000,
    // needs more than 32 bits, so this also guards the width of its field.
    EXPECT_EQ(s->ISIDQualifier, 0x1fu);
    EXPECT_EQ(s->ISID, 0x400001370000ull);
    EXPECT_EQ(s->Persistent, 0);
    EXPECT_STREQ(s->ImmediateData, "No");
    EXPECT_EQ(s->numbers.ErrorRecoveryLevel, 1);
    EXPECT_EQ(s->numbers.DataSequenceInOrder, 1);
    EXPECT_EQ(s->statistics.CmdPdus, 12);  // the other counters are missing, which is not a failure
    EXPECT_STREQ(s->statistics.SessionDirection, "Outbound");
}

// Covers the values the setter adds by itself. An action takes all its parameters together, so
// when the caller changes one of them the setter must fill in the rest from the adapter's current
// values or from defaults.
TEST_F(KalIscsiTest, SetterSendsCurrentValuesWhereTheRecordKeepsThem) {
    const std::string body = Network("Manual", "fe80::2") + "[Network/TCPIPConfiguration/ARPTable]\n"
                             "action:RefreshARPTableEntry =\naction:AddARPTableEntry = IPAddress, MACAddress\n";
    Use(body);
    KalTcpIpConfig r{};
    KeepAll(r);
    // Set after KeepAll(), which would otherwise overwrite it. Everything except this address and
    // the routable one below is to be kept.
    ASSERT_EQ(inet_pton(AF_INET, "10.9.8.7", r.InitiatorIPAddress), 1);
    ASSERT_EQ(inet_pton(AF_INET6, "2001:db8::77", r.InitiatorRoutableAddress2.addr), 1);
    StartTrace();
    ASSERT_EQ(KAL_SetTcpIpConfig(Fn(), &r), 0);
    std::string log = TraceLog();
    // The mask reads "0.0.0.0": the adapter's default mask goes with the new address. Only the
    // routable-2 address is new: the other two are sent as they are.
    EXPECT_EQ(TracedSlot(log, 1), (std::vector<std::string>{"255.255.255.0", "fe80::2", "2001:db8::1",
                                                            "2001:0db8:0000:0000:0000:0000:0000:0077"}));
    // Slot 0 lists the first parameter of each action in the order they ran: the new address, the
    // no-value marker for the optional Mode, then indexes 0, 1 and 2 for link-local, routable 1
    // and routable 2. Mode is the only parameter of its action, so slot 1 has four entries and not
    // five.
    EXPECT_EQ(TracedSlot(log, 0), (std::vector<std::string>{"10.9.8.7", "\xff", "0", "1", "2"}));

    // A new mask alone: the current address "0.0.0.0" is sent as the link-local default.
    std::filesystem::remove(dir_ + "/kova/state");  // the description's values again
    Use(body);
    KeepAll(r);
    // With IPv6 off no IPv6 action runs, which is why each slot below holds a single value.
    r.IPv6Enabled = 0;
    ASSERT_EQ(inet_pton(AF_INET, "255.255.0.0", r.InitiatorSubnetMask), 1);
    // The old log goes first, so that the slots show this call alone.
    std::remove((dir_ + "/vnydbg.log").c_str());
    StartTrace();
    ASSERT_EQ(KAL_SetTcpIpConfig(Fn(), &r), 0);
    EXPECT_EQ(TracedSlot(TraceLog(), 0), (std::vector<std::string>{"169.254.1.109"}));
    EXPECT_EQ(TracedSlot(TraceLog(), 1), (std::vector<std::string>{"255.255.0.0"}));

    // An ARP entry for the broadcast address is refused after the refresh ran.
    KalArpEntry e{};
    // Four 0xFF bytes are 255.255.255.255. The MAC below is an ordinary one, which leaves the
    // address as the reason for the refusal.
    std::memset(e.IPAddress, 0xFF, 4);
    const uint8_t mac[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(e.MACAddress, mac, 6);
    std::remove((dir_ + "/vnydbg.log").c_str());
    StartTrace();
    EXPECT_EQ(KAL_AddArpTableEntry(Fn(), &e), KAL_STATUS_BAD_ARGUMENT);
    // The one action is the refresh; the add itself never ran. A refused entry can therefore still
    // have caused work on the adapter.
    EXPECT_EQ(CountOf(TraceLog(), "do_action:"), 1u);
}

}  // namespace
