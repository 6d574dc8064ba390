// iSCSI network properties: the TCP/IP configuration, the ARP and route tables, the iSNS servers and
// the DHCP boot-target flag of an iSCSI function (the CHAP groups are read by KalChap.cpp).
#include "KalInternal.h"
#include "KalIscsi.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// One of the two tables below "Network"/"TCPIPConfiguration".
struct TableNames {
    // Name of the table's group directly below "TCPIPConfiguration".
    const char* group;  // "ARPTable", "RouteTable"
    // Name of an entry without its number, which KalInstanceTags appends.
    const char* entry;  // "ARPTableEntry", "RouteTableEntry"
};

// Looks up the table's groups and the tags of its kept entries (at most `room` of them).
int TableEntryTags(KovaTag function, const TableNames& names, uint32_t room, std::vector<KovaTag>& tags) {
    KovaTag table = 0;
    // The table group is only needed to list its entries; callers get the entry tags and read each
    // entry through its own tag.
    int rc = KalFindGroup(function, {"Network", "TCPIPConfiguration", names.group}, &table);
    if (rc != 0) return rc;
    return KalInstanceTags(table, names.entry, room, tags);
}

}  // namespace

int KAL_GetTcpIpConfig(KovaTag function, KalTcpIpConfig* config) { return KAL_GetGroup_Network(function, config); }

// Fills the record step by step and stops at the first failure, so after a nonzero status some
// fields may be new and others still as the caller left them. Only status 0 makes the record
// usable as a whole.
int KAL_GetGroup_Network(KovaTag function, KalTcpIpConfig* config) {
    if (config == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag tcpip = 0;
    int rc = KalFindGroup(function, {"Network", "TCPIPConfiguration"}, &tcpip);
    if (rc != 0) return rc;
    KovaTag v6 = 0;
    // Both groups are looked up before the first property is read, so a missing group leaves the
    // record untouched. The IPv6 group is required even where its state turns out to be "N/A".
    rc = KalFindGroup(tcpip, {"IPv6Configuration"}, &v6);
    if (rc != 0) return rc;

    KalPropertyRequest flags[] = {KAL_VALUE(config, DHCPEnabled), KAL_VALUE(config, VLANEnabled)};
    if ((rc = KAL_GetBoolProperties(tcpip, KalCount(flags), flags)) != 0) return rc;
    KalPropertyRequest ints[] = {KAL_VALUE(config, Priority), KAL_VALUE(config, VLANId)};
    if ((rc = KAL_GetIntProperties(tcpip, KalCount(ints), ints)) != 0) return rc;
    // Holds 34 characters and the NUL; KalReadText cuts a longer state, which can then match
    // neither of the short words compared below.
    char state[35] = {};
    if ((rc = KalReadText(v6, "IPv6State", state, sizeof state)) != 0) return rc;
    KalPropertyRequest v4[] = {{"DefaultGateway", config->DefaultGateway, 0},
                               {"InitiatorIPAddress", config->InitiatorIPAddress, 0},
                               {"InitiatorSubnetMask", config->InitiatorSubnetMask, 0}};
    if ((rc = KAL_GetIpAddrProperties(tcpip, KalCount(v4), v4)) != 0) return rc;

    // The IPv6 addresses are not read in this case and keep what the caller put there, which is
    // why the record has to be zeroed beforehand.
    if (std::strcmp(state, "N/A") == 0) {
        config->IPv6Enabled = 0;
        config->AutoAssign = 0;
        return 0;
    }
    config->IPv6Enabled = 1;
    // Each state but "N/A" counts as enabled, and the comparison is case-sensitive: "AutoAssign"
    // gives 1 and 1, while "autoassign" gives IPv6Enabled 1 and AutoAssign 0.
    config->AutoAssign = std::strcmp(state, "AutoAssign") == 0 ? 1 : 0;
    KalPropertyRequest addrs[] = {KAL_VALUE(config, DefaultIPv6Gateway), KAL_VALUE(config, InitiatorLinkLocalAddress),
                                  KAL_VALUE(config, InitiatorRoutableAddress1),
                                  KAL_VALUE(config, InitiatorRoutableAddress2)};
    // These properties sit below the "IPv6Configuration" group, unlike the IPv4 ones read from
    // `tcpip`. The status of this last read is the result of the whole call.
    return KAL_GetIpV6AddrProperties(v6, KalCount(addrs), addrs);
}

// `entries` must have room for KAL_MAX_ARP_ENTRIES, since the array's real size is not passed in;
// TableEntryTags drops entries beyond that number. An empty table is a success with a count of 0.
int KAL_GetArpTable(KovaTag function, uint32_t* count, KalArpEntry* entries) {
    if (count == nullptr || entries == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    std::vector<KovaTag> tags;
    int rc = TableEntryTags(function, {"ARPTable", "ARPTableEntry"}, KAL_MAX_ARP_ENTRIES, tags);
    if (rc != 0) return rc;
    // All tags are stored before the first address is read, so a read that fails at entry 2 still
    // leaves every kept entry's tag in place. `count` stays unwritten then, and the caller must
    // not take the array as filled.
    for (size_t i = 0; i < tags.size(); ++i) entries[i].tag = tags[i];
    for (size_t i = 0; i < tags.size(); ++i) {
        KalArpEntry* e = &entries[i];
        KalPropertyRequest ip[] = {{"IPAddress", e->IPAddress, 0}};
        if ((rc = KAL_GetIpAddrProperties(e->tag, KalCount(ip), ip)) != 0) return rc;
        KalPropertyRequest mac[] = {{"MACAddress", e->MACAddress, 0}};
        if ((rc = KAL_GetMacAddrProperties(e->tag, KalCount(mac), mac)) != 0) return rc;
    }
    *count = static_cast<uint32_t>(tags.size());
    return 0;
}

// Works as KAL_GetArpTable does, with KAL_MAX_ROUTE_ENTRIES as the room the caller must provide.
int KAL_GetRouteTable(KovaTag function, uint32_t* count, KalRouteEntry* entries) {
    if (count == nullptr || entries == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    std::vector<KovaTag> tags;
    int rc = TableEntryTags(function, {"RouteTable", "RouteTableEntry"}, KAL_MAX_ROUTE_ENTRIES, tags);
    if (rc != 0) return rc;
    for (size_t i = 0; i < tags.size(); ++i) entries[i].tag = tags[i];
    for (size_t i = 0; i < tags.size(); ++i) {
        KalRouteEntry* e = &entries[i];
        // KAL_VALUE turns the field name into the property name, so renaming one of these fields
        // would change what is asked of the library.
        KalPropertyRequest v4[] = {KAL_VALUE(e, Destination), KAL_VALUE(e, Gateway), KAL_VALUE(e, SubnetMask)};
        if ((rc = KAL_GetIpAddrProperties(e->tag, KalCount(v4), v4)) != 0) return rc;
    }
    *count = static_cast<uint32_t>(tags.size());
    return 0;
}

// The enabled flag is read before the servers are listed, so it is filled even when there are none
// and `count` becomes 0. As with the tables, `count` is written only after each kept server was
// read without failure.
int KAL_GetiSNSProperties(KovaTag function, uint32_t* count, KalIsnsProperties* props) {
    if (count == nullptr || props == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag isns = 0;
    int rc = KalFindGroup(function, {"iSNS"}, &isns);
    if (rc != 0) return rc;
    KalPropertyRequest flag[] = {KAL_VALUE(props, iSNSEnabled)};
    if ((rc = KAL_GetBoolProperties(isns, KalCount(flag), flag)) != 0) return rc;
    std::vector<KovaTag> tags;
    if ((rc = KalInstanceTags(isns, "iSNSServer", KAL_MAX_ISNS_SERVERS, tags)) != 0) return rc;
    for (size_t i = 0; i < tags.size(); ++i) props->servers[i].tag = tags[i];
    for (size_t i = 0; i < tags.size(); ++i) {
        KalIsnsServer& s = props->servers[i];
        char text[KAL_VALUE_SIZE] = {};
        // The address is read as text first to choose its form; the matching typed reader then
        // reads the same property again into the record.
        if ((rc = KalReadText(s.tag, "IPAddress", text, sizeof text)) != 0) return rc;
        if (std::strlen(text) <= 15) {
            KalPropertyRequest v4[] = {{"IPAddress", s.server.address.IPv4Address, 0}};
            if ((rc = KAL_GetIpAddrProperties(s.tag, KalCount(v4), v4)) != 0) return rc;
            // Only the IPv6 bit is changed, here and in the other branch; the remaining flag bits
            // stay as the caller set them.
            s.server.flags &= static_cast<uint8_t>(~KAL_ADDRESS_IPV6);
        } else {
            // The typed reader fills a KalIpv6Address, while the record keeps its bytes and text
            // in separate members, so the result passes through a local and is copied over.
            KalIpv6Address v6addr{};
            KalPropertyRequest v6[] = {{"IPAddress", &v6addr, 0}};
            if ((rc = KAL_GetIpV6AddrProperties(s.tag, KalCount(v6), v6)) != 0) return rc;
            std::memcpy(s.server.address.IPv6Address, v6addr.addr, sizeof v6addr.addr);
            std::memcpy(s.server.address.IPv6Text, v6addr.text, sizeof v6addr.text);
            s.server.flags |= KAL_ADDRESS_IPV6;
        }
        // The port is read the same way for both address forms.
        KalPropertyRequest port[] = {{"PortNumber", &s.server.port, 0}};
        if ((rc = KAL_GetIntProperties(s.tag, KalCount(port), port)) != 0) return rc;
    }
    *count = static_cast<uint32_t>(tags.size());
    return 0;
}

// The property lies directly below the function, with no group between. Case does not matter, so
// "ENABLED" gives 1, while other text, an empty one included, gives 0. `enabled` is left alone
// when the read fails.
int KAL_Get_DiscoverBootTargetThruDHCP(KovaTag function, uint8_t* enabled) {
    if (enabled == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    char text[KAL_VALUE_SIZE] = {};
    int rc = KalReadText(function, "DiscoverBootTargetThruDHCP", text, sizeof text);
    if (rc != 0) return rc;
    *enabled = strcasecmp(text, "Enabled") == 0 ? 1 : 0;
    return 0;
}
