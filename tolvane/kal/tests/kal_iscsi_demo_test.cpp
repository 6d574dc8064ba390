// The iSCSI side of the KAL layer on the demo server's controllers, run inside simhost, each case
// in a fresh server: TCP/IP settings read back by another process, ARP and route entries, a target
// found behind a portal, logged in and out, CHAP secrets that never reach the trace, each status
// mapping of the actions shown by an injected failure, counters, the event log and FAT data.
#include "IniSettings.h"
#include "KalIscsi.h"
#include "LogMessageCommon.h"
#include "kal_demo_fixture.h"
#include "kal_test_helpers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Drives the iSCSI calls through whole sequences of change, read back and undo, and compares the
// results as short texts. Tags come from enumeration by position: Function gives the n-th iSCSI
// function of a controller, or -1 when there are fewer, and Listed gives the targets, portals,
// sessions or LUNs below a tag. State carries over from step to step inside a test, so the order
// of the steps matters. Lambdas run by InAnotherProcess look their tags up anew and hand back
// text, which proves that a change outlived the calling client. Failures that the demo state does
// not produce by itself are planted with InjectKovaFault.
KovaTag Function(int controller, int n) {
    std::vector<uint32_t> tags(KAL_MIN_ARRAY);
    uint32_t count = KAL_MIN_ARRAY;
    EXPECT_EQ(KAL_EnumerateHbas(DemoController(controller), 2, &count, tags.data()), 0);
    return n < static_cast<int>(count) ? static_cast<KovaTag>(tags[static_cast<size_t>(n)]) : -1;
}

// The tags an enumeration lists (kind: -1 targets, 0 portals, 1 sessions, 2 LUNs of `tag`).
std::vector<KovaTag> Listed(KovaTag tag, int kind) {
    std::vector<uint32_t> tags(KAL_MIN_ARRAY);
    uint32_t count = KAL_MIN_ARRAY;
    // Targets have an enumeration of their own, so a negative kind selects that call; the other
    // kinds go to the subgroup call as they are.
    int rc = kind < 0 ? KAL_EnumerateTargets(tag, &count, tags.data())
                      : KAL_EnumerateTargetSubGroup(tag, kind, &count, tags.data());
    EXPECT_EQ(rc, 0);
    // After a failure count says nothing about the array, so the list is empty. Callers that index
    // the result directly count on an entry being there.
    if (rc != 0) return {};
    return std::vector<KovaTag>(tags.begin(), tags.begin() + count);
}

std::string Ipv4(const uint8_t* a) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    return text;
}

// A failed ASSERT leaves this helper only; the calling test runs on with the address unset, though
// it is marked as failed.
void SetIpv4(uint8_t* dest, const char* text) { ASSERT_EQ(inet_pton(AF_INET, text, dest), 1) << text; }

// A TCP/IP record that asks for nothing: every value kept.
KalTcpIpConfig Unchanged() {
    KalTcpIpConfig r{};
    // Bytes of 0xFF mean keep. Zero would not do as the keep value, because a zero gateway deletes
    // the one that is set.
    std::memset(r.InitiatorIPAddress, 0xFF, 4);
    std::memset(r.InitiatorSubnetMask, 0xFF, 4);
    std::memset(r.DefaultGateway, 0xFF, 4);
    for (KalIpv6Address* a : {&r.InitiatorLinkLocalAddress, &r.InitiatorRoutableAddress1, &r.InitiatorRoutableAddress2,
                              &r.DefaultIPv6Gateway})
        std::memset(a->addr, 0xFF, sizeof a->addr);
    // These two look like settings but ask for nothing: with them port 0 reports no change while
    // it reads IPv6 on and VLAN off. IPv6Enabled 0 therefore does not switch IPv6 off, and
    // VLANEnabled 1 switches nothing on while the id and priority are -1. VLANEnabled 0, in
    // contrast, is a real request.
    r.IPv6Enabled = 0;
    r.VLANEnabled = 1;
    r.VLANId = -1;
    r.Priority = -1;
    r.DHCPEnabled = -1;
    return r;
}

// The VLAN part reads enabled:id:priority, so "vlan 1:12:3" is a VLAN that is on, with id 12 and
// priority 3. One string lets a single comparison cover the whole record and catch a value that
// changed by accident.
std::string TcpIpSummary(const KalTcpIpConfig& c) {
    return Ipv4(c.InitiatorIPAddress) + "/" + Ipv4(c.InitiatorSubnetMask) + " gw " + Ipv4(c.DefaultGateway) +
           " dhcp " + std::to_string(c.DHCPEnabled) + " vlan " + std::to_string(c.VLANEnabled) + ":" +
           std::to_string(c.VLANId) + ":" + std::to_string(c.Priority) + " v6 " + std::to_string(c.IPv6Enabled) + " " +
           c.InitiatorRoutableAddress1.text;
}

// The TCP/IP settings of port 0 of Strandcore0, as a client of another process reads them.
std::string TcpIpSeenElsewhere() {
    return InAnotherProcess([] {
        KalTcpIpConfig c{};
        int rc = KAL_GetTcpIpConfig(Function(0, 0), &c);
        // A failed read comes back as "rc=" and the status, so the comparison shows the cause
        // instead of a summary of zeros.
        return rc == 0 ? TcpIpSummary(c) : "rc=" + std::to_string(rc);
    });
}

using KalIscsiDemoTest = KalDemoServerTest;

// The steps build on each other: the VLAN and IPv6 address set in the static step are expected
// again after the DHCP step and after the one that switches things off.
TEST_F(KalIscsiDemoTest, TcpIpSettingsSetStaticallyAndByDhcpAreReadBackByAnotherProcess) {
    const KovaTag fn = Function(0, 0);
    KalTcpIpConfig now{};
    ASSERT_EQ(KAL_GetTcpIpConfig(fn, &now), 0);
    // An IPv6 address that is not set reads as the text "Not Available", not as an empty string.
    EXPECT_EQ(TcpIpSummary(now), "192.168.10.51/255.255.255.0 gw 192.168.10.1 dhcp 0 vlan 0:0:0 v6 1 Not Available");
    EXPECT_STREQ(now.InitiatorLinkLocalAddress.text, "fe80::290:faff:fe5a:12");
    // The text and the bytes must agree: the last group, 12, is 0x0012, so byte 15 holds 0x12.
    EXPECT_EQ(now.InitiatorLinkLocalAddress.addr[15], 0x12);

    KalTcpIpConfig r = Unchanged();
    // This pins the keep values of Unchanged, on which the later records rely to change just the
    // fields they name.
    EXPECT_EQ(KAL_SetTcpIpConfig(fn, &r), KAL_STATUS_NO_CHANGE);

    // Static: a new address and gateway in a new subnet, a VLAN and a routable IPv6 address.
    SetIpv4(r.InitiatorIPAddress, "10.20.30.40");
    SetIpv4(r.InitiatorSubnetMask, "255.255.0.0");
    // VLANEnabled is already 1 from Unchanged, so giving an id and a priority is enough to turn
    // the VLAN on; it reads back as 1:12:3.
    r.VLANId = 12;
    r.Priority = 3;
    r.IPv6Enabled = 1;
    // Only the bytes are filled in. The text is produced on reading, in the long form with every
    // group written out.
    ASSERT_EQ(inet_pton(AF_INET6, "2001:db8::40", r.InitiatorRoutableAddress1.addr), 1);
    ASSERT_EQ(KAL_SetTcpIpConfig(fn, &r), 0);
    // The old gateway lies outside the new subnet: the adapter refuses it (its code 50).
    KalTcpIpConfig gw = Unchanged();
    SetIpv4(gw.DefaultGateway, "192.168.10.254");
    EXPECT_EQ(KAL_SetTcpIpConfig(fn, &gw), KAL_STATUS_NO_ENTRY);
    SetIpv4(gw.DefaultGateway, "10.20.0.1");
    ASSERT_EQ(KAL_SetTcpIpConfig(fn, &gw), 0);
    EXPECT_EQ(TcpIpSeenElsewhere(),
              "10.20.30.40/255.255.0.0 gw 10.20.0.1 dhcp 0 vlan 1:12:3 v6 1 2001:0db8:0000:0000:0000:0000:0000:0040");

    // DHCP: the lease replaces the static values; a zero gateway record deletes nothing here.
    KalTcpIpConfig dhcp = Unchanged();
    dhcp.DHCPEnabled = 1;
    ASSERT_EQ(KAL_SetTcpIpConfig(fn, &dhcp), 0);
    EXPECT_EQ(TcpIpSeenElsewhere(),
              "192.168.10.151/255.255.255.0 gw 192.168.10.1 dhcp 1 vlan 1:12:3 v6 1 2001:0db8:0000:0000:0000:0000:0000:0040");
    // The field takes -1 to keep, 0 for off and 1 for on. Another value is refused, not read as
    // "on".
    dhcp.DHCPEnabled = 2;
    EXPECT_EQ(KAL_SetTcpIpConfig(fn, &dhcp), KAL_STATUS_NO_ENTRY);

    // VLAN off, gateway deleted, DHCP off.
    KalTcpIpConfig off = Unchanged();
    off.VLANEnabled = 0;
    off.DHCPEnabled = 0;
    std::memset(off.DefaultGateway, 0, 4);
    ASSERT_EQ(KAL_SetTcpIpConfig(fn, &off), 0);
    // Switching DHCP off keeps the leased address and mask. The VLAN id and priority also stay
    // stored as 12 and 3 while the flag goes to 0; the gateway is what gets cleared.
    EXPECT_EQ(TcpIpSeenElsewhere(),
              "192.168.10.151/255.255.255.0 gw 0.0.0.0 dhcp 0 vlan 0:12:3 v6 1 2001:0db8:0000:0000:0000:0000:0000:0040");

    // Auto-assignment ends the operation: the addresses in the record are not applied.
    KalTcpIpConfig autoV6 = Unchanged();
    autoV6.IPv6Enabled = 1;
    autoV6.AutoAssign = 1;
    ASSERT_EQ(KAL_SetTcpIpConfig(fn, &autoV6), 0);
    ASSERT_EQ(KAL_GetTcpIpConfig(fn, &now), 0);
    EXPECT_EQ(now.AutoAssign, 1);
    // The other port keeps its own settings.
    ASSERT_EQ(KAL_GetTcpIpConfig(Function(0, 1), &now), 0);
    EXPECT_EQ(Ipv4(now.InitiatorIPAddress), "192.168.11.52");
}

TEST_F(KalIscsiDemoTest, ArpAndRouteEntriesAreAddedListedAndDeleted) {
    const KovaTag fn = Function(1, 0);
    auto arp = std::make_unique<KalArpEntry[]>(KAL_MAX_ARP_ENTRIES);
    // 99 is neither the size of the array nor an expected result, so the 1 checked below must have
    // been written by the call.
    uint32_t count = 99;
    ASSERT_EQ(KAL_GetArpTable(fn, &count, arp.get()), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(Ipv4(arp[0].IPAddress), "192.168.20.1");

    KalArpEntry add{};
    SetIpv4(add.IPAddress, "192.168.20.30");
    const uint8_t mac[6] = {0x00, 0x10, 0x18, 0xbb, 0x00, 0x30};
    std::memcpy(add.MACAddress, mac, 6);
    EXPECT_EQ(KAL_Ping(fn, add.IPAddress), KAL_STATUS_LIBRARY);  // no answer yet
    // The ping before and the ping after differ in nothing but this entry, so the change from
    // KAL_STATUS_LIBRARY to 0 comes from it.
    ASSERT_EQ(KAL_AddArpTableEntry(fn, &add), 0);
    EXPECT_EQ(KAL_Ping(fn, add.IPAddress), 0);
    std::string listed = InAnotherProcess([] {
        auto e = std::make_unique<KalArpEntry[]>(KAL_MAX_ARP_ENTRIES);
        uint32_t n = 0;
        int rc = KAL_GetArpTable(Function(1, 0), &n, e.get());
        std::string out = "rc=" + std::to_string(rc);
        for (uint32_t i = 0; i < n; ++i) {
            char m[32];
            // The last two bytes are enough to tell the entries apart: 00:10:18:bb:00:30 shows up
            // as "00:30".
            std::snprintf(m, sizeof m, " %02x:%02x", e[i].MACAddress[4], e[i].MACAddress[5]);
            out += " " + Ipv4(e[i].IPAddress) + m;
        }
        return out;
    });
    EXPECT_EQ(listed, "rc=0 192.168.20.1 0a:01 192.168.20.30 00:30");
    // The table is read again because the deletion needs the tag the entry was given, and the add
    // record is not used to get it. The new entry is listed after the existing one, hence index 1.
    ASSERT_EQ(KAL_GetArpTable(fn, &count, arp.get()), 0);
    ASSERT_EQ(count, 2u);
    const KovaTag added = arp[1].tag;
    ASSERT_EQ(KAL_DeleteArpTableEntry(fn, added), 0);
    // The tag is stale now, and a stale tag has to be reported, not taken as a deletion that
    // worked.
    EXPECT_EQ(KAL_DeleteArpTableEntry(fn, added), KAL_STATUS_NO_ENTRY);
    ASSERT_EQ(KAL_GetArpTable(fn, &count, arp.get()), 0);
    EXPECT_EQ(count, 1u);
    // In an entry to be added, 0xFF bytes are no keep value as they are in a TCP/IP record; the
    // address is refused as an argument.
    std::memset(add.IPAddress, 0xFF, 4);
    EXPECT_EQ(KAL_AddArpTableEntry(fn, &add), KAL_STATUS_BAD_ARGUMENT);

    KalRouteEntry route{};
    SetIpv4(route.Destination, "172.16.0.0");
    SetIpv4(route.SubnetMask, "255.240.0.0");
    SetIpv4(route.Gateway, "192.168.20.254");
    ASSERT_EQ(KAL_AddRouteTableEntry(fn, &route), 0);
    auto routes = std::make_unique<KalRouteEntry[]>(KAL_MAX_ROUTE_ENTRIES);
    ASSERT_EQ(KAL_GetRouteTable(fn, &count, routes.get()), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(Ipv4(routes[1].Destination) + "/" + Ipv4(routes[1].SubnetMask) + " via " + Ipv4(routes[1].Gateway),
              "172.16.0.0/255.240.0.0 via 192.168.20.254");
    ASSERT_EQ(KAL_DeleteRouteTableEntry(fn, routes[1].tag), 0);
    ASSERT_EQ(KAL_GetRouteTable(fn, &count, routes.get()), 0);
    EXPECT_EQ(count, 1u);
    // The large offset makes a tag that is not the remaining route's, so the deletion must find
    // nothing and not remove that route.
    EXPECT_EQ(KAL_DeleteRouteTableEntry(fn, routes[0].tag + 100000), KAL_STATUS_NO_ENTRY);
    // The rest of the record was accepted above, so the refusal can come only from the missing
    // gateway.
    std::memset(route.Gateway, 0, 4);
    EXPECT_EQ(KAL_AddRouteTableEntry(fn, &route), KAL_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(KAL_RefreshArpTable(), KAL_STATUS_NOT_PROVIDED);
    EXPECT_EQ(KAL_RefreshRouteTable(), KAL_STATUS_NOT_PROVIDED);
}

TEST_F(KalIscsiDemoTest, TargetFoundBehindAPortalIsLoggedInItsLunsReadAndLoggedOut) {
    const KovaTag fn = Function(0, 0);
    // One target exists from the start, which is why index 1 is taken as the newly found one, here
    // and in the other process.
    ASSERT_EQ(Listed(fn, -1).size(), 1u);

    auto stp = std::make_unique<KalSendTargetPortal[]>(KAL_MIN_SEND_TARGET_PORTALS);
    // room goes in as the number of records the array can take and comes back as the number of
    // portals found.
    uint32_t room = KAL_MIN_SEND_TARGET_PORTALS;
    ASSERT_EQ(KAL_GetSendTargetPortals(fn, &room, stp.get()), 0);
    ASSERT_EQ(room, 1u);
    EXPECT_EQ(Ipv4(stp[0].address.IPv4Address), "192.168.10.20");
    EXPECT_EQ(stp[0].PortNumber, 3260);

    KalPortalAddress portal{};
    SetIpv4(portal.address.IPv4Address, "192.168.10.21");
    portal.port = 3260;
    // Adding the portal is also what triggers the discovery: without a further call the target
    // list grows from one to two.
    ASSERT_EQ(KAL_AddSendTargetPortal(fn, &portal), 0);
    EXPECT_EQ(KAL_AddSendTargetPortal(fn, &portal), KAL_STATUS_EXISTS);
    const std::vector<KovaTag> targets = Listed(fn, -1);
    ASSERT_EQ(targets.size(), 2u);
    const KovaTag disk2 = targets[1];
    auto props = std::make_unique<KalTargetProperties>();
    ASSERT_EQ(KAL_GetTargetProperties(disk2, props.get()), 0);
    EXPECT_STREQ(props->TargetISCSIName, "iqn.2001-05.com.demo:storage.disk2");
    EXPECT_STREQ(props->TargetAlias, "disk2");
    EXPECT_EQ(props->ETO, 30);
    EXPECT_EQ(Ipv4(props->portals[0].address.IPv4Address), "192.168.10.21");
    EXPECT_EQ(props->portals[0].flags & KAL_ADDRESS_IPV6, 0);
    EXPECT_STREQ(props->auth.AuthenticationMethod, "None");
    // A target that was merely discovered has no sessions (kind 1) and no LUNs (kind 2); both
    // lists fill through the login below.
    EXPECT_TRUE(Listed(disk2, 1).empty());
    EXPECT_TRUE(Listed(disk2, 2).empty());

    KalLoginRequest login{};
    login.port = -1;
    login.loginNumber = -1;
    // Left zeroed, the request asks for an ordinary session, which reads back as "boot false". The
    // same object is turned into a boot request further down.
    KalTargetRequest boot{};
    ASSERT_EQ(KAL_TargetLogin(disk2, &login, &boot), 0);
    const std::vector<KovaTag> sessions = Listed(disk2, 1);
    ASSERT_EQ(sessions.size(), 1u);
    std::string seen = InAnotherProcess([] {
        // The tags of this process are not carried over; the target is found again by its
        // position, and the session and LUN below it likewise.
        const KovaTag target = Listed(Function(0, 0), -1)[1];
        auto s = std::make_unique<KalSessionProperties>();
        int rc = KAL_GetSessionProperties(Listed(target, 1)[0], s.get());
        auto lun = std::make_unique<KalLunProperties>();
        const std::vector<KovaTag> luns = Listed(target, 2);
        // A missing LUN gives -1 in the text in place of an index past the end of an empty list.
        int lrc = luns.empty() ? -1 : KAL_GetLunProperties(luns[0], lun.get());
        return "rc=" + std::to_string(rc) + " " + s->SessionStatus + " " + s->SessionInitiatorName + " to " +
               Ipv4(s->connections[0].destination.IPv4Address) + ":" + std::to_string(s->connections[0].DestinationPortNumber) +
               " from " + Ipv4(s->connections[0].source.IPv4Address) + " boot " + s->iSCSIBoot + "; luns " +
               std::to_string(luns.size()) + " rc=" + std::to_string(lrc) + " " + lun->DeviceVendorName + " " +
               lun->DeviceModelNumber + " " + lun->LUNSize + " " + lun->LUNNumber;
    });
    EXPECT_EQ(seen,
              "rc=0 Active iqn.1990-07.com.vantry:zq5a0012345-0 to 192.168.10.21:3260 from 192.168.10.51 boot false; "
              "luns 1 rc=0 DEMO VDISK-2 51200 MB 0");

    // The LUNs are reached through the session, so ending the single session has to empty both
    // lists.
    ASSERT_EQ(KAL_TargetLogout(disk2, sessions[0]), 0);
    EXPECT_TRUE(Listed(disk2, 1).empty());
    EXPECT_TRUE(Listed(disk2, 2).empty());
    EXPECT_EQ(KAL_TargetLogout(disk2, sessions[0]), KAL_STATUS_NO_ENTRY);
    EXPECT_EQ(KAL_RescanLuns(disk2), KAL_STATUS_LIBRARY);  // no session to rescan through

    // A boot session stays.
    boot.boot.bootFlag = 1;
    // The login record is reused unchanged; the flag and this priority text are all that turn the
    // next session into a boot session.
    std::snprintf(boot.boot.BootPriority, sizeof boot.boot.BootPriority, "primary");
    ASSERT_EQ(KAL_TargetLogin(disk2, &login, &boot), 0);
    auto s = std::make_unique<KalSessionProperties>();
    ASSERT_EQ(KAL_GetSessionProperties(Listed(disk2, 1)[0], s.get()), 0);
    EXPECT_STREQ(s->iSCSIBoot, "true");
    EXPECT_STREQ(s->BootTargetPriority, "primary");
    EXPECT_EQ(KAL_TargetLogout(disk2, Listed(disk2, 1)[0]), KAL_STATUS_BOOT_SESSION);
    // The same rescan failed above for want of a session. Its success here confirms that the
    // refused logout left the session in place.
    ASSERT_EQ(KAL_RescanLuns(disk2), 0);

    // The portal goes; deleting it twice finds nothing the second time.
    room = KAL_MIN_SEND_TARGET_PORTALS;
    ASSERT_EQ(KAL_GetSendTargetPortals(fn, &room, stp.get()), 0);
    ASSERT_EQ(room, 2u);
    // The portal records were read by address above; reading the properties of one portal and
    // deleting it need its tag, which this enumeration supplies.
    std::vector<uint32_t> portalTags(KAL_MIN_ARRAY);
    uint32_t n = KAL_MIN_ARRAY;
    ASSERT_EQ(KAL_EnumerateSendTargetPortals(fn, &n, portalTags.data()), 0);
    auto stpProps = std::make_unique<KalSendTargetPortalProperties>();
    ASSERT_EQ(KAL_GetSendTargetPortalProperties(static_cast<KovaTag>(portalTags[1]), stpProps.get()), 0);
    EXPECT_STREQ(stpProps->loginOptions.HeaderDigest, "None");
    ASSERT_EQ(KAL_DelSendTargetPortal(fn, static_cast<KovaTag>(portalTags[1])), 0);
    EXPECT_EQ(KAL_DelSendTargetPortal(fn, static_cast<KovaTag>(portalTags[1])), KAL_STATUS_NO_ENTRY);
}

TEST_F(KalIscsiDemoTest, StaticTargetsAreAddedOnceAndDeleted) {
    const KovaTag fn = Function(1, 0);
    KalTargetRequest req{};
    std::snprintf(req.name, sizeof req.name, "iqn.2020-01.com.demo:tape");
    SetIpv4(req.address.IPv4Address, "192.168.20.40");
    req.port = 3260;
    // The call also writes to the request: newTarget receives the tag of the new target, and a
    // refused duplicate sets it back to 0, so an old tag cannot be mistaken for a new one.
    ASSERT_EQ(KAL_AddTarget(fn, &req), 0);
    const std::vector<KovaTag> targets = Listed(fn, -1);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(req.newTarget, targets[1]);
    EXPECT_EQ(KAL_AddTarget(fn, &req), KAL_STATUS_EXISTS);
    EXPECT_EQ(req.newTarget, 0);

    // Starting again from the good request keeps one fault per case. The name is already taken in
    // the last two cases, yet they give KAL_STATUS_NO_ENTRY and not KAL_STATUS_EXISTS.
    KalTargetRequest bad = req;
    bad.name[0] = '\0';
    EXPECT_EQ(KAL_AddTarget(fn, &bad), KAL_STATUS_NO_ENTRY);
    bad = req;
    bad.port = 0;
    EXPECT_EQ(KAL_AddTarget(fn, &bad), KAL_STATUS_NO_ENTRY);
    bad = req;
    // The flag decides which address counts: the IPv4 address is still filled in but is no longer
    // used.
    bad.flags = KAL_ADDRESS_IPV6;  // no usable IPv6 address given
    EXPECT_EQ(KAL_AddTarget(fn, &bad), KAL_STATUS_NO_ENTRY);

    // A deletion is a success whatever code the library leaves beside it.
    InjectKovaFault(DemoState(), "Strandcore1/iSCSIPhysicalHBA0/DeleteTarget 0 77 Deleted, rescan pending");
    EXPECT_EQ(KAL_DelTarget(fn, targets[1]), 0);
    EXPECT_EQ(Listed(fn, -1).size(), 1u);
    EXPECT_EQ(KAL_DelTarget(fn, targets[1]), KAL_STATUS_NO_ENTRY);
}

TEST_F(KalIscsiDemoTest, ChapSecretsOfTheBoundaryLengthsAndNoSecretInTheTrace) {
    // Tracing has to run before the first CHAP call; otherwise the search for secrets at the end
    // would look through a log that never saw them.
    StartTrace();

    const KovaTag fn = Function(0, 0);
    const KovaTag auth = Below(fn, {"InitiatorLoginOptions", "Authentication"});
    struct Case {
        const char* name;
        const char* method;
        const char* initiatorSecret;
        const char* targetSecret;
        int want;
    };
    // Accepted secrets have 12 to 16 characters: "init-secret1" has 12 and "target-secret-16" has
    // 16, while the refused ones have 11 or 17. The method is matched without regard to case. The
    // two accepted changes come first, so the read after the loop also shows that the five refused
    // ones altered nothing.
    const Case cases[] = {
        {"mutual, 12 and 16", "Mutual CHAP", "init-secret1", "target-secret-16", 0},
        {"one-way, 16", "one-way chap", "", "tgt-sec-sixteen!", 0},
        {"target secret of 11", "One-Way CHAP", "", "tgt-secret1", KAL_STATUS_NO_ENTRY},
        {"target secret of 17", "One-Way CHAP", "", "target-secret-17x", KAL_STATUS_NO_ENTRY},
        {"initiator secret of 11", "Mutual CHAP", "init-secre1", "target-secret-16", KAL_STATUS_NO_ENTRY},
        {"initiator secret of 17", "Mutual CHAP", "init-secret-17chr", "target-secret-16", KAL_STATUS_NO_ENTRY},
        {"no method", "None", "", "target-secret-16", KAL_STATUS_NO_ENTRY},
    };
    std::vector<std::string> secrets;
    for (const Case& c : cases) {
        KalAuthSettings w{};
        std::snprintf(w.AuthenticationMethod, sizeof w.AuthenticationMethod, "%s", c.method);
        std::snprintf(w.InitiatorCHAPName, sizeof w.InitiatorCHAPName, "iqn.demo.initiator");
        std::snprintf(w.TargetCHAPName, sizeof w.TargetCHAPName, "demo-target");
        std::snprintf(w.InitiatorSecret, sizeof w.InitiatorSecret, "%s", c.initiatorSecret);
        std::snprintf(w.TargetSecret, sizeof w.TargetSecret, "%s", c.targetSecret);
        EXPECT_EQ(KAL_ConfigureCHAP(auth, &w), c.want) << c.name;
        // Secrets of refused calls are collected too, since they must stay out of the trace as
        // well. Empty ones are skipped because find matches an empty text at position 0, which
        // would fail the final check.
        for (const char* s : {c.initiatorSecret, c.targetSecret})
            if (*s != '\0') secrets.emplace_back(s);
    }
    // The one-way change kept the initiator secret of the mutual one and took the new target secret.
    KalAuthSettings now{};
    ASSERT_EQ(KAL_GetGroup_Authentication(auth, &now), 0);
    // The method is stored in the caller's spelling, not in a normalised one.
    EXPECT_STREQ(now.AuthenticationMethod, "one-way chap");
    EXPECT_STREQ(now.InitiatorSecret, "init-secret1");
    EXPECT_STREQ(now.TargetSecret, "tgt-sec-sixteen!");
    // The function's logical properties contain the same authentication group, so the secret set
    // through its tag has to show up here as well.
    auto logical = std::make_unique<KalIscsiLogicalProperties>();
    ASSERT_EQ(KAL_GetiSCSILogicalProperties(fn, logical.get()), 0);
    EXPECT_STREQ(logical->auth.TargetSecret, "tgt-sec-sixteen!");
    EXPECT_STREQ(logical->InitiatoriSCSIName, "iqn.1990-07.com.vantry:zq5a0012345-0");
    EXPECT_STREQ(logical->InitiatorAlias, "demohost-c0p0");
    EXPECT_EQ(logical->qos.MaxIosPerSecond, 200000);
    EXPECT_EQ(logical->defaultLoginOptions.MaxRecvDataSegmentLength, 65536);
    EXPECT_STREQ(logical->defaultLoginOptions.options.InitialR2T, "Yes");
    EXPECT_EQ(logical->Enabled, 1);

    // A target's CHAP group is read and changed the same way.
    const KovaTag target = Listed(fn, -1)[0];
    const KovaTag targetAuth = Below(target, {"TargetLoginOptions", "Authentication"});
    KalAuthSettings w{};
    std::snprintf(w.AuthenticationMethod, sizeof w.AuthenticationMethod, "Mutual CHAP");
    std::snprintf(w.InitiatorSecret, sizeof w.InitiatorSecret, "disk1-in-secret");
    std::snprintf(w.TargetSecret, sizeof w.TargetSecret, "disk1-out-secret");
    // The vector takes copies, so these entries do not depend on w. At 15 and 16 characters both
    // secrets are within the accepted lengths.
    secrets.emplace_back(w.InitiatorSecret);
    secrets.emplace_back(w.TargetSecret);
    ASSERT_EQ(KAL_ConfigureCHAP(targetAuth, &w), 0);
    auto tp = std::make_unique<KalTargetProperties>();
    ASSERT_EQ(KAL_GetTargetProperties(target, tp.get()), 0);
    EXPECT_STREQ(tp->auth.InitiatorSecret, "disk1-in-secret");
    // Deleting resets the group instead of removing it: the tag stays valid and the next read
    // finds the method "None".
    ASSERT_EQ(KAL_DeleteCHAP(targetAuth), 0);
    ASSERT_EQ(KAL_GetGroup_Authentication(targetAuth, &now), 0);
    EXPECT_STREQ(now.AuthenticationMethod, "None");
    EXPECT_STREQ(now.TargetSecret, "");

    const std::string log = TraceLog();
    // These positive matches give the search below its worth: they show that the calls were
    // traced, with the name readable and the secret masked. An empty log would otherwise pass.
    EXPECT_NE(log.find("params[1]: iqn.demo.initiator"), std::string::npos) << log;
    EXPECT_NE(log.find("params[2]: ********"), std::string::npos);
    EXPECT_NE(log.find("val=********"), std::string::npos);
    for (const std::string& s : secrets) EXPECT_EQ(log.find(s), std::string::npos) << s;
}

// Each status mapping of the actions, shown by a failure the library is made to give.
TEST_F(KalIscsiDemoTest, EachStatusMappingOfTheActions) {
    const KovaTag fn = Function(0, 0);
    const KovaTag disk1 = Listed(fn, -1)[0];
    // Rules in the table are written relative to this function, so it must name the same one as
    // fn.
    const std::string f0 = "Strandcore0/iSCSIPhysicalHBA0/";
    KalLoginRequest login{};
    login.port = -1;
    login.loginNumber = -1;
    KalTargetRequest noBoot{};
    KalTargetRequest add{};
    std::snprintf(add.name, sizeof add.name, "iqn.2020-01.com.demo:new");
    SetIpv4(add.address.IPv4Address, "192.168.10.44");
    add.port = 3260;
    KalPortalAddress portal{};
    SetIpv4(portal.address.IPv4Address, "192.168.10.45");
    portal.port = 3260;
    KalIsnsServer isns{};
    SetIpv4(isns.server.address.IPv4Address, "192.168.10.5");
    isns.server.port = 3205;

    // The calls are stored here and run in the loop, after the faults of their case are in place.
    // The tag of disk1 is looked up beforehand, so no planted fault can disturb finding it.
    const std::function<int()> dhcpOn = [fn] {
        KalTcpIpConfig r = Unchanged();
        r.DHCPEnabled = 1;
        return KAL_SetTcpIpConfig(fn, &r);
    };
    const std::function<int()> vlanChange = [fn] {
        KalTcpIpConfig r = Unchanged();
        r.VLANId = 7;
        return KAL_SetTcpIpConfig(fn, &r);
    };
    const std::function<int()> gateway = [fn] {
        KalTcpIpConfig r = Unchanged();
        SetIpv4(r.DefaultGateway, "192.168.10.2");
        return KAL_SetTcpIpConfig(fn, &r);
    };
    const std::function<int()> loginDisk1 = [&] { return KAL_TargetLogin(disk1, &login, &noBoot); };
    const std::function<int()> addTarget = [&] { return KAL_AddTarget(fn, &add); };
    struct Case {
        const char* name;
        std::vector<std::string> faults;  // rules below the function
        std::function<int()> call;
        int want;
    };
    // A rule gives the action, an optional count, the status, the code and a text. The code often
    // decides: Login with status 1 gives LOGIN_REFUSED for 25 and 26, a status of its own for 287
    // and LOGIN_FAILED for 99. Elsewhere a number is passed on: AddTarget with "7 7" returns 7,
    // and boot discovery with "1 88" returns 88. With "1 0" passing it on would return 0 and look
    // like success, so KAL_STATUS_LIBRARY is returned. Cases run in order, and the state they
    // leave behind carries over.
    const Case cases[] = {
        {"DHCP enable reports code 33", {"Network/TCPIPConfiguration/DHCPEnable 0 33"}, dhcpOn, KAL_STATUS_DHCP_FAILED},
        {"DHCP enable fails", {"Network/TCPIPConfiguration/DHCPEnable 1 40"}, dhcpOn, KAL_STATUS_LIBRARY},
        // DHCP is on from the first case: a VLAN change renews the lease. (A rule's uses are counted
        // by its text, hence a text of its own.)
        {"DHCP renewal after a VLAN change reports 33",
         {"Network/TCPIPConfiguration/DHCPEnable 0 33 renewal refused"}, vlanChange,
         KAL_STATUS_DHCP_FAILED},
        {"DHCP cannot be switched back on after a VLAN change",
         {"Network/TCPIPConfiguration/DHCPEnable count=2 1 40"}, vlanChange, KAL_STATUS_DHCP_FAILED},
        {"gateway refused with code 50", {"Network/TCPIPConfiguration/DefaultGateway 1 50"}, gateway,
         KAL_STATUS_NO_ENTRY},
        {"gateway refused otherwise", {"Network/TCPIPConfiguration/DefaultGateway 1 60"}, gateway, KAL_STATUS_LIBRARY},
        {"gateway refused with status 14", {"Network/TCPIPConfiguration/DefaultGateway 14"}, gateway,
         KAL_STATUS_LIBRARY},
        {"portal exists", {"Discovery/AddSendTargetPortal 1 22"}, [&] { return KAL_AddSendTargetPortal(fn, &portal); },
         KAL_STATUS_EXISTS},
        {"portal refused", {"Discovery/AddSendTargetPortal 1 23"}, [&] { return KAL_AddSendTargetPortal(fn, &portal); },
         KAL_STATUS_LIBRARY},
        {"target exists", {"AddTarget 1 21"}, addTarget, KAL_STATUS_EXISTS},
        {"target refused, raw status", {"AddTarget 7 7"}, addTarget, 7},
        {"target refused, status 14", {"AddTarget 14 30"}, addTarget, KAL_STATUS_LAST_ERROR},
        {"login rejected (25)", {"Target0/Login 1 25"}, loginDisk1, KAL_STATUS_LOGIN_REFUSED},
        {"credentials rejected (26)", {"Target0/Login 1 26"}, loginDisk1, KAL_STATUS_LOGIN_REFUSED},
        {"login refused (287)", {"Target0/Login 1 287"}, loginDisk1, KAL_STATUS_LOGIN_REFUSED_287},
        {"login failed otherwise", {"Target0/Login 1 99"}, loginDisk1, KAL_STATUS_LOGIN_FAILED},
        {"login failed, no status", {"Target0/Login 1 none"}, loginDisk1, KAL_STATUS_LOGIN_FAILED},
        {"logout of a boot session", {"Target0/Logout 1 126"},
         [&] { return KAL_TargetLogout(disk1, Listed(disk1, 1)[0]); }, KAL_STATUS_BOOT_SESSION},
        {"logout refused", {"Target0/Logout 1 127"}, [&] { return KAL_TargetLogout(disk1, Listed(disk1, 1)[0]); },
         KAL_STATUS_LIBRARY},
        {"boot discovery by DHCP refused", {"DiscoverBootTargetThruDHCP 1 88"},
         [fn] { return KAL_Set_DiscoverBootTargetThruDHCP(fn, 1); }, 88},
        {"boot discovery refused, code 0", {"DiscoverBootTargetThruDHCP 1 0"},
         [fn] { return KAL_Set_DiscoverBootTargetThruDHCP(fn, 1); }, KAL_STATUS_LIBRARY},
        {"iSNS server refused", {"iSNS/ConfigureiSNSServer 14"}, [&] { return KAL_AddiSNSServer(fn, &isns); },
         KAL_STATUS_LAST_ERROR},
        {"FAT data cannot be retrieved", {"../FATData/RetrieveFATData 1 319"},
         [] { return KAL_GetFatData(DemoController(0), "/tmp/fat.bin"); }, KAL_STATUS_LIBRARY},
    };
    for (const Case& c : cases) {
        // The rules of the previous case are dropped so that an unused one cannot strike here.
        // Settings such as DHCP being on are not reset.
        std::filesystem::remove(DemoState() + "/kova/faults");
        for (const std::string& rule : c.faults) {
            // A leading "../" moves up to the controller: "../FATData/RetrieveFATData 1 319"
            // becomes "Strandcore0/FATData/RetrieveFATData 1 319". Other rules get the function's
            // path, so "AddTarget 1 21" becomes "Strandcore0/iSCSIPhysicalHBA0/AddTarget 1 21".
            const std::string path = rule.rfind("../", 0) == 0 ? "Strandcore0/" + rule.substr(3) : f0 + rule;
            InjectKovaFault(DemoState(), path);
        }
        // EXPECT lets the loop go on after a wrong mapping, and the case name tells which one it
        // was.
        EXPECT_EQ(c.call(), c.want) << c.name;
    }
}

TEST_F(KalIscsiDemoTest, IsnsServersAndBootDiscoveryByDhcp) {
    const KovaTag fn = Function(1, 1);
    KalIsnsServer s{};
    SetIpv4(s.server.address.IPv4Address, "192.168.21.5");
    s.server.port = 3205;
    ASSERT_EQ(KAL_AddiSNSServer(fn, &s), 0);
    // The record keeps its IPv4 address; the flag alone makes the call take the IPv6 one, which is
    // why a second server is added and not a duplicate of the first.
    s.server.flags = KAL_ADDRESS_IPV6;
    ASSERT_EQ(inet_pton(AF_INET6, "2001:db8::5", s.server.address.IPv6Address), 1);
    ASSERT_EQ(KAL_AddiSNSServer(fn, &s), 0);
    // A port of -1 is no wildcard here, although the login request accepts it.
    s.server.port = -1;
    EXPECT_EQ(KAL_AddiSNSServer(fn, &s), KAL_STATUS_BAD_ARGUMENT);
    std::memset(s.server.address.IPv6Address, 0, 16);
    s.server.port = 3205;
    EXPECT_EQ(KAL_AddiSNSServer(fn, &s), KAL_STATUS_BAD_ARGUMENT);  // the IPv6 address meant is not usable

    auto props = std::make_unique<KalIsnsProperties>();
    uint32_t count = 0;
    ASSERT_EQ(KAL_GetiSNSProperties(fn, &count, props.get()), 0);
    ASSERT_EQ(count, 2u);
    // Configuring servers does not switch iSNS on: the flag still reads 0 with two of them listed.
    EXPECT_EQ(props->iSNSEnabled, 0);
    EXPECT_EQ(Ipv4(props->servers[0].server.address.IPv4Address), "192.168.21.5");
    EXPECT_EQ(props->servers[0].server.flags & KAL_ADDRESS_IPV6, 0);
    EXPECT_EQ(props->servers[0].server.port, 3205);
    EXPECT_EQ(props->servers[1].server.flags & KAL_ADDRESS_IPV6, KAL_ADDRESS_IPV6);
    EXPECT_STREQ(props->servers[1].server.address.IPv6Text, "2001:0db8:0000:0000:0000:0000:0000:0005");
    // The tag comes from the list read above, which is not refreshed before the second attempt, so
    // that attempt uses the tag of a deleted server.
    ASSERT_EQ(KAL_DeleteiSNSServer(fn, props->servers[0].tag), 0);
    EXPECT_EQ(KAL_DeleteiSNSServer(fn, props->servers[0].tag), KAL_STATUS_NO_ENTRY);
    ASSERT_EQ(KAL_GetiSNSProperties(fn, &count, props.get()), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(KAL_DiscoveriSNSServers(fn), 0);

    // 9 is neither off nor on, so a call that returned 0 without writing the value would be
    // noticed.
    uint8_t on = 9;
    ASSERT_EQ(KAL_Get_DiscoverBootTargetThruDHCP(fn, &on), 0);
    EXPECT_EQ(on, 0);
    ASSERT_EQ(KAL_Set_DiscoverBootTargetThruDHCP(fn, 1), 0);
    std::string seen = InAnotherProcess([] {
        uint8_t v = 9;
        int rc = KAL_Get_DiscoverBootTargetThruDHCP(Function(1, 1), &v);
        return std::to_string(rc) + ":" + std::to_string(v);
    });
    // The text is status and value: 0 for a read that worked, 1 for the setting made by the first
    // process.
    EXPECT_EQ(seen, "0:1");
}

TEST_F(KalIscsiDemoTest, CountersEventLogEntriesAndFatData) {
    KalIscsiStatistics st{};
    ASSERT_EQ(KAL_GetiSCSIStatistics(Function(0, 0), &st), 0);
    // The demo state starts with three accepted logins and one session. The login below must raise
    // both by exactly one, to 4 and 2.
    EXPECT_EQ(st.LoginAcceptRsps, 3);
    EXPECT_EQ(st.SessionCount, 1);
    EXPECT_EQ(st.PortalProtocol, 6);
    EXPECT_STREQ(st.LastFailureType, "Login failure");
    EXPECT_STREQ(st.LastTgtFailureName, "iqn.2001-05.com.demo:storage.disk1");
    // A login counts.
    const KovaTag disk1 = Listed(Function(0, 0), -1)[0];
    KalLoginRequest login{};
    login.port = -1;
    login.loginNumber = -1;
    KalTargetRequest noBoot{};
    ASSERT_EQ(KAL_TargetLogin(disk1, &login, &noBoot), 0);
    ASSERT_EQ(KAL_GetiSCSIStatistics(Function(0, 0), &st), 0);
    EXPECT_EQ(st.LoginAcceptRsps, 4);
    EXPECT_EQ(st.SessionCount, 2);

    const KovaTag controller = DemoController(1);
    std::string walk;
    KalEventLogEntry e{};
    int n = 0;
    // n is a position in the log, not a sequence number: positions 0, 1 and 2 give the entries
    // 101, 102 and 103, and the first failing read, at position 3, ends the walk.
    for (; KAL_GetEventLogEntry(controller, n, &e) == 0; ++n)
        walk += std::to_string(e.SequenceNumber) + " " + e.Severity + " " + std::to_string(e.ErrorCode) + "; ";
    EXPECT_EQ(n, 3);
    EXPECT_EQ(walk, "101 Informational 0; 102 Warning 2561; 103 Error 2577; ");
    // The loop stops on any failure, so the status is checked separately to tell the end of the
    // log from some other error.
    EXPECT_EQ(KAL_GetEventLogEntry(controller, 3, &e), KAL_STATUS_LIBRARY);
    ASSERT_EQ(KAL_ClearEventLog(controller), 0);
    EXPECT_EQ(KAL_GetEventLogEntry(controller, 0, &e), KAL_STATUS_LIBRARY);

    const std::string file = DemoState() + "/fat-data.bin";
    ASSERT_EQ(KAL_GetFatData(controller, file.c_str()), 0);
    struct stat sb{};
    ASSERT_EQ(stat(file.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_size, 16384);
    // rfind with position 0 tests for a prefix. The controller name in it shows that the data came
    // from the controller asked for, not from the first one.
    EXPECT_EQ(FileText(file).rfind("KOVA FAT data of Strandcore1\n", 0), 0u);
    EXPECT_EQ(KAL_GetFatData(controller, ""), KAL_STATUS_BAD_ARGUMENT);
    // Clearing has to follow the successful retrieval, because afterwards there is no data left to
    // fetch.
    ASSERT_EQ(KAL_ClearFatData(controller), 0);
    EXPECT_EQ(KAL_GetFatData(controller, (file + ".2").c_str()), KAL_STATUS_NO_FAT_DATA);
    // The second attempt uses a new file name, since the first file still exists and would hide
    // whether the failed call had created one.
    EXPECT_NE(access((file + ".2").c_str(), F_OK), 0);
}

}  // namespace
