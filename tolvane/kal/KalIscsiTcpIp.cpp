// iSCSI TCP/IP configuration actions: VLAN, DHCP, IPv4 and IPv6 addresses and gateways of an
// iSCSI function, its ARP and route tables, and a ping from the adapter.
#include "KalInternal.h"
#include "KalIscsi.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kCodeDhcpFailed = 33;       // last status: the adapter could not change DHCP
constexpr int kCodeGatewayOffSubnet = 50; // last status: the gateway is not in the address's subnet

// Runs `action` of `group` with empty parameters.
int RunPlain(KovaTag group, const char* action) {
    auto blocks = KalNewActionBlocks();
    return KalRunAction(group, action, *blocks);
}

// The last-status code of the latest call, or -1 when it cannot be fetched.
int LastCode() {
    int code = -1;
    char text[KAL_STATUS_TEXT_SIZE] = {};
    if (KAL_get_last_status(&code, text) != 0) return -1;
    return code;
}

// Writes a gateway property; a refusal because it lies outside the subnet gives 21, another 114.
int WriteGateway(KovaTag group, const char* name, const char* text) {
    if (KalWriteProperty(group, name, text) == 0) return 0;
    return LastCode() == kCodeGatewayOffSubnet ? KAL_STATUS_NO_ENTRY : KAL_STATUS_LIBRARY;
}

// "DHCPEnable" of `tcpip`: 0, 121 when the adapter reports it could not, or the action's failure.
int EnableDhcp(KovaTag tcpip) {
    int rc = RunPlain(tcpip, "DHCPEnable");
    if (rc != 0) return rc;
    return LastCode() == kCodeDhcpFailed ? KAL_STATUS_DHCP_FAILED : 0;
}

// The slot text of an address: the record's when usable, else the current value of `property`
// (with `zeroStandIn` in place of "0.0.0.0" when given).
int AddressOrCurrent(KalActionParams& params, int slot, bool usable, const char* text, KovaTag group,
                     const char* property, const char* zeroStandIn) {
    if (usable) return KalPutSlot(params, slot, text) ? 0 : KAL_STATUS_BAD_ARGUMENT;
    char current[KAL_VALUE_SIZE] = {};
    int rc = KalReadText(group, property, current, sizeof current);
    if (rc != 0) return rc;
    if (zeroStandIn != nullptr && std::strcmp(current, "0.0.0.0") == 0) std::snprintf(current, sizeof current, "%s", zeroStandIn);
    return KalPutSlot(params, slot, current) ? 0 : KAL_STATUS_BAD_ARGUMENT;
}

// Slot text of a VLAN value: the record's number, or the current property ("0" when empty).
int VlanSlot(KalActionParams& params, int slot, int32_t value, KovaTag group, const char* property) {
    if (value != -1) {
        KalPutSlotInt(params, slot, value);
        return 0;
    }
    char current[KAL_VALUE_SIZE] = {};
    int rc = KalReadText(group, property, current, sizeof current);
    if (rc != 0) return rc;
    return KalPutSlot(params, slot, current[0] != '\0' ? current : "0") ? 0 : KAL_STATUS_BAD_ARGUMENT;
}

// The VLAN step. `changed` is set when the record asks for a VLAN change.
int ApplyVlan(KovaTag tcpip, const KalTcpIpConfig& r, bool& changed) {
    if (r.VLANEnabled == 0) {
        char enabled[KAL_VALUE_SIZE] = {};
        if (KalReadText(tcpip, "VLANEnabled", enabled, sizeof enabled) != 0 || std::strcmp(enabled, "True") != 0)
            return 0;
        changed = true;
        int rc = RunPlain(tcpip, "VLANDisable");
        if (rc != 0) return rc;
    } else if (r.VLANId != -1 || r.Priority != -1) {
        changed = true;
        auto blocks = KalNewActionBlocks();
        int rc = VlanSlot(blocks->params, 0, r.VLANId, tcpip, "VLANId");
        if (rc == 0) rc = VlanSlot(blocks->params, 1, r.Priority, tcpip, "Priority");
        if (rc != 0) return rc;
        if ((rc = KalRunAction(tcpip, "ConfigureVLAN", *blocks)) != 0) return rc;
    } else {
        return 0;
    }
    // A new VLAN needs a new DHCP lease, unless this call sets DHCP itself.
    return r.DHCPEnabled == -1 ? Int_KAL_ToggleDHCP(tcpip) : 0;
}

int ApplyIpv4(KovaTag tcpip, const KalTcpIpConfig& r, bool& changed) {
    char text[16];
    if (isNewIpAddress(r.DefaultGateway) != 0) {
        changed = true;
        KalIpv4Text(r.DefaultGateway, text);
        int rc = WriteGateway(tcpip, "DefaultGateway", text);
        if (rc != 0) return rc;
    } else if (isIpAddressAllZeros(r.DefaultGateway) != 0) {
        changed = true;
        int rc = RunPlain(tcpip, "DeleteDefaultGateway");
        if (rc != 0) return rc;
    }
    const bool newAddress = isNewIpAddress(r.InitiatorIPAddress) != 0;
    const bool newMask = isNewIpAddress(r.InitiatorSubnetMask) != 0;
    if (!newAddress && !newMask) return 0;
    changed = true;
    auto blocks = KalNewActionBlocks();
    char address[16];
    char mask[16];
    KalIpv4Text(r.InitiatorIPAddress, address);
    KalIpv4Text(r.InitiatorSubnetMask, mask);
    int rc = AddressOrCurrent(blocks->params, 0, newAddress, address, tcpip, "InitiatorIPAddress", "169.254.1.109");
    if (rc == 0) rc = AddressOrCurrent(blocks->params, 1, newMask, mask, tcpip, "InitiatorSubnetMask", "255.255.255.0");
    if (rc != 0) return rc;
    return KalRunAction(tcpip, "ConfigureIPAddress", *blocks);
}

// The IPv6 step; `done` is set when auto-assignment ends the operation.
int ApplyIpv6(KovaTag v6, const KalTcpIpConfig& r, bool& changed, bool& done) {
    auto blocks = KalNewActionBlocks();
    if (r.AutoAssign != 0) {
        KalPutSlot(blocks->params, 0, "Auto");
        done = true;
        return KalRunAction(v6, "AutoAssignEnable", *blocks);
    }
    blocks->params.slot[0][0] = static_cast<char>(KOVA_NO_VALUE);
    int rc = KalRunAction(v6, "AutoAssignDisable", *blocks);
    if (rc != 0) return rc;

    const KalIpv6Address* addrs[] = {&r.InitiatorLinkLocalAddress, &r.InitiatorRoutableAddress1,
                                     &r.InitiatorRoutableAddress2};
    static constexpr const char* kCurrent[] = {"InitiatorLinkLocalAddress", "InitiatorRoutableAddress1",
                                               "InitiatorRoutableAddress2"};
    bool any = false;
    for (const KalIpv6Address* a : addrs) any = any || isNewIpv6Address(a->addr) != 0;
    if (any) {
        changed = true;
        for (int i = 0; i < 3; ++i) {
            blocks->Clear();
            KalPutSlotInt(blocks->params, 0, i);
            char text[64];
            Ipv6AddressToString(addrs[i]->addr, text);
            rc = AddressOrCurrent(blocks->params, 1, isNewIpv6Address(addrs[i]->addr) != 0, text, v6, kCurrent[i], nullptr);
            if (rc != 0) return rc;
            if ((rc = KalRunAction(v6, "ConfigureIPv6Address", *blocks)) != 0) return rc;
        }
    }
    if (isNewIpv6Address(r.DefaultIPv6Gateway.addr) != 0) {
        changed = true;
        char text[64];
        Ipv6AddressToString(r.DefaultIPv6Gateway.addr, text);
        return WriteGateway(v6, "DefaultIPv6Gateway", text);
    }
    if (isIpv6AddressAllZeros(r.DefaultIPv6Gateway.addr) != 0) {
        changed = true;
        return RunPlain(v6, "DeleteDefaultIpv6Gateway");
    }
    return 0;
}

// Looks up "Network"/"TCPIPConfiguration"/`table` of the function.
int TableGroup(KovaTag function, const char* table, KovaTag* group) {
    return KalFindGroup(function, {"Network", "TCPIPConfiguration", table}, group);
}

// Runs `action` of `table` with the instance number of entry group `entryTag` in slot 0; 21 when no
// entry has that tag (then nothing runs).
int DeleteEntry(KovaTag table, const char* entryName, const char* action, KovaTag entryTag) {
    KovaTag parent = 0;
    KovaTag tag = 0;
    int rc = KalFindAction(table, nullptr, action, &parent, &tag);
    if (rc != 0) return rc;
    uint32_t instance = 0;
    if ((rc = KAL_TagToInstance(table, entryName, entryTag, &instance)) != 0) return rc;
    auto blocks = KalNewActionBlocks();
    KalPutSlotInt(blocks->params, 0, instance);
    return KAL_do_action(table, tag, &blocks->params, &blocks->result, 0);
}

int PingText(KovaTag function, const char* text) {
    KovaTag tcpip = 0;
    int rc = KalFindGroup(function, {"Network", "TCPIPConfiguration"}, &tcpip);
    if (rc != 0) return rc;
    KovaTag parent = 0;
    KovaTag action = 0;
    if ((rc = KalFindAction(tcpip, nullptr, "Ping", &parent, &action)) != 0) return rc;
    if (text == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    auto blocks = KalNewActionBlocks();
    KalPutSlot(blocks->params, 0, text);
    return KAL_do_action(tcpip, action, &blocks->params, &blocks->result, 0);
}

}  // namespace

int KAL_SetTcpIpConfig(KovaTag function, const KalTcpIpConfig* config) {
    if (config == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    const KalTcpIpConfig& r = *config;
    KovaTag tcpip = 0;
    int rc = KalFindGroup(function, {"Network", "TCPIPConfiguration"}, &tcpip);
    if (rc != 0) return rc;
    KovaTag v6 = 0;
    if ((rc = KalFindGroup(tcpip, {"IPv6Configuration"}, &v6)) != 0) return rc;

    bool changed = false;
    if ((rc = ApplyVlan(tcpip, r, changed)) != 0) return rc;
    if (r.DHCPEnabled != -1) {
        changed = true;
        if (r.DHCPEnabled == 1) {
            if ((rc = EnableDhcp(tcpip)) != 0) return rc;
        } else if (r.DHCPEnabled == 0) {
            if ((rc = RunPlain(tcpip, "DHCPDisable")) != 0) return rc;
        } else {
            return KAL_STATUS_NO_ENTRY;
        }
    }
    if ((rc = ApplyIpv4(tcpip, r, changed)) != 0) return rc;
    if (r.IPv6Enabled != 0) {
        bool done = false;
        rc = ApplyIpv6(v6, r, changed, done);
        if (rc != 0 || done) return rc;
    }
    return changed ? 0 : KAL_STATUS_NO_CHANGE;
}

int Int_KAL_ToggleDHCP(KovaTag tcpip) {
    char enabled[KAL_VALUE_SIZE] = {};
    if (KalReadText(tcpip, "DHCPEnabled", enabled, sizeof enabled) != 0 || std::strcmp(enabled, "True") != 0) return 0;
    KovaTag disable = 0;
    KovaTag enable = 0;
    if (KAL_get_node_tag(tcpip, "DHCPDisable", &disable, KOVA_NODE_ACTION) != 0 ||
        KAL_get_node_tag(tcpip, "DHCPEnable", &enable, KOVA_NODE_ACTION) != 0)
        return 0;
    auto blocks = KalNewActionBlocks();
    if (KAL_do_action(tcpip, disable, &blocks->params, &blocks->result, 0) != 0) return 0;
    blocks->Clear();
    if (KAL_do_action(tcpip, enable, &blocks->params, &blocks->result, 0) == 0)
        return LastCode() == kCodeDhcpFailed ? KAL_STATUS_DHCP_FAILED : 0;
    // DHCP stays off when it cannot be switched back on: one more try, and a second failure is
    // reported rather than left for the caller to find.
    blocks->Clear();
    if (KAL_do_action(tcpip, enable, &blocks->params, &blocks->result, 0) == 0)
        return LastCode() == kCodeDhcpFailed ? KAL_STATUS_DHCP_FAILED : 0;
    return KAL_STATUS_DHCP_FAILED;
}

int KAL_AddArpTableEntry(KovaTag function, const KalArpEntry* entry) {
    if (entry == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag arp = 0;
    int rc = TableGroup(function, "ARPTable", &arp);
    if (rc != 0) return rc;
    if ((rc = RunPlain(arp, "RefreshARPTableEntry")) != 0) return rc;
    KovaTag parent = 0;
    KovaTag action = 0;
    if ((rc = KalFindAction(arp, nullptr, "AddARPTableEntry", &parent, &action)) != 0) return rc;
    if (isNewIpAddress(entry->IPAddress) == 0 || isNewMacAddress(entry->MACAddress) == 0)
        return KAL_STATUS_BAD_ARGUMENT;
    auto blocks = KalNewActionBlocks();
    char ip[16];
    KalIpv4Text(entry->IPAddress, ip);
    KalPutSlot(blocks->params, 0, ip);
    const uint8_t* m = entry->MACAddress;
    std::snprintf(blocks->params.slot[1], KOVA_PARAM_SLOT_SIZE, "%02x-%02x-%02x-%02x-%02x-%02x", m[0], m[1], m[2], m[3],
                  m[4], m[5]);
    return KAL_do_action(arp, action, &blocks->params, &blocks->result, 0);
}

int KAL_DeleteArpTableEntry(KovaTag function, KovaTag entry) {
    KovaTag arp = 0;
    int rc = TableGroup(function, "ARPTable", &arp);
    if (rc != 0) return rc;
    if ((rc = RunPlain(arp, "RefreshARPTableEntry")) != 0) return rc;
    return DeleteEntry(arp, "ARPTableEntry", "DeleteARPTableEntry", entry);
}

int KAL_AddRouteTableEntry(KovaTag function, const KalRouteEntry* entry) {
    if (entry == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag route = 0;
    int rc = TableGroup(function, "RouteTable", &route);
    if (rc != 0) return rc;
    KovaTag parent = 0;
    KovaTag action = 0;
    if ((rc = KalFindAction(route, nullptr, "AddRouteTableEntry", &parent, &action)) != 0) return rc;
    if (isNewIpAddress(entry->Destination) == 0 || isNewIpAddress(entry->Gateway) == 0) return KAL_STATUS_BAD_ARGUMENT;
    auto blocks = KalNewActionBlocks();
    char text[16];
    KalIpv4Text(entry->Destination, text);
    KalPutSlot(blocks->params, 0, text);
    KalIpv4Text(entry->SubnetMask, text);
    KalPutSlot(blocks->params, 1, text);
    KalIpv4Text(entry->Gateway, text);
    KalPutSlot(blocks->params, 2, text);
    return KAL_do_action(route, action, &blocks->params, &blocks->result, 0);
}

int KAL_DeleteRouteTableEntry(KovaTag function, KovaTag entry) {
    KovaTag route = 0;
    int rc = TableGroup(function, "RouteTable", &route);
    if (rc != 0) return rc;
    return DeleteEntry(route, "RouteTableEntry", "DeleteRouteTableEntry", entry);
}

int KAL_Ping(KovaTag function, const uint8_t* ipv4) {
    // An unusable address is refused after the lookups, as every action checks its values.
    if (ipv4 == nullptr || isNewIpAddress(ipv4) == 0) return PingText(function, nullptr);
    char text[16];
    KalIpv4Text(ipv4, text);
    return PingText(function, text);
}

int KAL_PingIPv6(KovaTag function, const uint8_t* ipv6) {
    if (ipv6 == nullptr || isNewIpv6Address(ipv6) == 0) return PingText(function, nullptr);
    char text[64];
    Ipv6AddressToString(ipv6, text);
    return PingText(function, text);
}

int KAL_RefreshArpTable() { return KAL_STATUS_NOT_PROVIDED; }

int KAL_RefreshRouteTable() { return KAL_STATUS_NOT_PROVIDED; }
