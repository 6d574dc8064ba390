// iSCSI actions of the stand-in: the TCP/IP settings of an iSCSI function (VLAN, DHCP, addresses,
// gateways, a ping), its ARP and route tables and iSNS servers, send-target portals and the targets
// found behind them, static targets, logins that create sessions and logouts that remove them, and
// the CHAP settings. Table entries, portals, targets and sessions are slot instances
// (see "slots:") that these actions make present or absent.
#include "kova_actions.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kova {

namespace {

// Backend codes of the iSCSI actions.
constexpr int kCodeGatewayOffSubnet = 50;
// These codes go out beside KOVA_STATUS_FAILED, so that a caller can tell apart refusals that
// share this status.
constexpr int kCodeTargetExists = 21;
constexpr int kCodePortalExists = 22;
constexpr int kCodeBootSession = 126;
constexpr int kCodeNoReply = 152;

// `n` must have a parent, because its tag is used as an index without a check.
const Node& Parent(const Tree& tree, const Node& n) { return tree.nodes[static_cast<size_t>(n.parent)]; }

const Node* Group(const Tree& tree, const Node& from, const char* name) {
    return Child(tree, from, name, KOVA_NODE_GROUP);
}

// Current value of property `name` of `group`, "" when it has none.
std::string Value(const Tree& tree, StateStore& store, const Node* group, const char* name) {
    // A null group reads as "", so callers can pass the result of a lookup straight in; Login
    // relies on this for functions without a network group.
    if (group == nullptr) return {};
    const Node* p = Child(tree, *group, name, KOVA_NODE_PROPERTY);
    return p == nullptr ? std::string() : CurrentValue(store, *p);
}

// For refusals without a backend code of their own: the status doubles as the code.
Outcome Refused(int status, const std::string& why) { return Failure(status, status, std::string(StatusText(status)) + ": " + why); }

Outcome StoreFailed(const std::string& error) { return Failure(KOVA_STATUS_UNKNOWN_ERROR, KOVA_STATUS_UNKNOWN_ERROR, error); }

// Writes every (name, value) pair into `group`'s properties of those names.
bool WriteAll(const Tree& tree, StateStore& store, const Node& group,
              std::initializer_list<std::pair<const char*, std::string>> values, std::string& error) {
    // Pairs are written in order up to the first failure, and those already written are not taken
    // back here. Callers that fill a slot therefore make it present only after this succeeds.
    for (const auto& [name, value] : values) {
        if (!WriteProperty(tree, store, group, name, value, error)) return false;
    }
    return true;
}

bool ParseIpv4(const std::string& text, uint32_t& out) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    out = ntohl(a.s_addr);
    return true;
}

bool IsIpv6(const std::string& text) {
    in6_addr a{};
    return inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

bool IsAddress(const std::string& text) {
    uint32_t v4 = 0;
    return ParseIpv4(text, v4) || IsIpv6(text);
}

// Every slot group `prefix`<N> of `group`, present or not, by number.
std::vector<const Node*> AllSlots(const Tree& tree, const Node& group, const char* prefix) {
    std::vector<std::pair<unsigned long, const Node*>> found;
    const size_t len = std::strlen(prefix);
    for (KovaTag c : group.children) {
        const Node& n = tree.nodes[static_cast<size_t>(c)];
        // The name must be longer than the prefix and the remainder all digits, so that the prefix
        // "Target" takes "Target3" but neither "Target" nor "TargetPortal0".
        if (!n.slot || n.name.size() <= len || n.name.compare(0, len, prefix) != 0) continue;
        if (!std::all_of(n.name.begin() + static_cast<long>(len), n.name.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            continue;
        found.emplace_back(std::strtoul(n.name.c_str() + len, nullptr, 10), &n);
    }
    // Sorted by value and not by text, which would put slot 10 before slot 2. FreeSlot depends on
    // this order to hand out the lowest number.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Node*> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

// The first absent slot of `prefix` below `group`, or null when the table is full.
const Node* FreeSlot(const Tree& tree, StateStore& store, const Node& group, const char* prefix) {
    // A released slot is absent again, so its number is given to the next entry that needs one.
    for (const Node* s : AllSlots(tree, group, prefix))
        if (!NodePresent(tree, store, *s)) return s;
    return nullptr;
}

// Makes a slot present (values written by `fill`) or absent again with its description's values.
Outcome Occupy(StateStore& store, const Node& slot) {
    std::string error;
    // Callers write the slot's values before this step, so an entry does not show up half filled;
    // when a write fails, the slot stays absent and free.
    if (!SetPresent(store, slot, true, error)) return StoreFailed(error);
    return Success();
}

Outcome Release(StateStore& store, const Node& slot) {
    std::string error;
    // The values are restored first, and a failure there leaves the slot present. Restoring
    // matters for the next user of the slot, and for targets: one that the description names gets
    // its name back and can be discovered again.
    if (!RestoreBelow(store, slot.path, {}, error) || !SetPresent(store, slot, false, error)) return StoreFailed(error);
    return Success();
}

// The present slot `prefix`<instance> below `group` named by an action's instance parameter.
const Node* PresentInstance(const Tree& tree, StateStore& store, const Node& group, const char* prefix,
                            const std::string& instance) {
    long n = 0;
    // `instance` is the number in the slot's name, not a tag: "3" with the prefix "Session" looks
    // up "Session3". A slot that exists but is absent counts as not found, so an entry cannot be
    // deleted twice.
    if (!ParseDecimal(instance, n) || n < 0) return nullptr;
    const Node* s = Group(tree, group, (prefix + std::to_string(n)).c_str());
    return s != nullptr && s->slot && NodePresent(tree, store, *s) ? s : nullptr;
}

Outcome DeleteInstance(const Tree& tree, StateStore& store, const Node& group, const char* prefix,
                       const std::string& instance) {
    const Node* s = PresentInstance(tree, store, group, prefix, instance);
    if (s == nullptr) return Refused(KOVA_STATUS_INVALID_VALUE, "no " + std::string(prefix) + " " + instance);
    return Release(store, *s);
}

// Adds an entry to a table of slots: the values are written into its properties of those names.
Outcome AddEntry(const Tree& tree, StateStore& store, const Node& table, const char* prefix,
                 std::initializer_list<std::pair<const char*, std::string>> values) {
    // Takes the lowest free slot, fills it and only then makes it present. Duplicates are not
    // looked for here; callers that care check before calling.
    const Node* slot = FreeSlot(tree, store, table, prefix);
    if (slot == nullptr) return Refused(KOVA_STATUS_OUT_OF_RANGE, std::string(prefix) + " table full");
    std::string error;
    if (!WriteAll(tree, store, *slot, values, error)) return StoreFailed(error);
    return Occupy(store, *slot);
}

// ---- TCP/IP configuration ------------------------------------------------------------------------

Outcome TcpIpAction(const Tree& tree, StateStore& store, const Node& n, const Node& tcpip, const ActionArgs& args) {
    std::string error;
    const std::string& a0 = args.value[0];
    const std::string& a1 = args.value[1];
    bool ok = true;
    if (n.name == "VLANDisable") {
        ok = WriteProperty(tree, store, tcpip, "VLANEnabled", "False", error);
    } else if (n.name == "ConfigureVLAN") {
        long id = 0;
        long priority = 0;
        if (!ParseDecimal(a0, id) || !ParseDecimal(a1, priority)) return Refused(KOVA_STATUS_INVALID_VALUE, "VLAN");
        // Both limits are inclusive and follow from the VLAN tag, which has 12 bits for the id and
        // 3 for the priority. Text that is not a number is an invalid value, while a number such
        // as 4096 is out of range.
        if (id < 0 || id > 4095 || priority < 0 || priority > 7) return Refused(KOVA_STATUS_OUT_OF_RANGE, "VLAN");
        ok = WriteAll(tree, store, tcpip, {{"VLANEnabled", "True"}, {"VLANId", a0}, {"Priority", a1}}, error);
    } else if (n.name == "DHCPEnable") {
        // The lease a DHCP server would give, when the description names one.
        ok = WriteProperty(tree, store, tcpip, "DHCPEnabled", "True", error);
        for (const char* name : {"InitiatorIPAddress", "InitiatorSubnetMask", "DefaultGateway"}) {
            // The lease comes from settings of the group named after the property, such as
            // "dhcp.DefaultGateway". A setting that is missing or empty leaves its property as it
            // was, and after a failed write the remaining ones are skipped.
            std::string lease = Setting(tcpip, ("dhcp." + std::string(name)).c_str());
            if (ok && !lease.empty()) ok = WriteProperty(tree, store, tcpip, name, lease, error);
        }
    } else if (n.name == "DHCPDisable") {
        // Only the switch changes; addresses taken from a lease stay in place.
        ok = WriteProperty(tree, store, tcpip, "DHCPEnabled", "False", error);
    } else if (n.name == "DeleteDefaultGateway") {
        ok = WriteProperty(tree, store, tcpip, "DefaultGateway", "0.0.0.0", error);
    } else if (n.name == "ConfigureIPAddress") {
        uint32_t addr = 0;
        uint32_t mask = 0;
        // Both texts are parsed only to check them; what gets stored is the text as given.
        if (!ParseIpv4(a0, addr) || !ParseIpv4(a1, mask)) return Refused(KOVA_STATUS_INVALID_VALUE, "IPv4 address");
        ok = WriteAll(tree, store, tcpip, {{"InitiatorIPAddress", a0}, {"InitiatorSubnetMask", a1}}, error);
    } else if (n.name == "Ping") {
        // The adapter gets an answer from its gateway and the hosts of its ARP table.
        if (!IsAddress(a0)) return Refused(KOVA_STATUS_INVALID_VALUE, "address");
        // Addresses are compared as text, so an IPv6 address has to be spelled as it is stored to
        // get an answer.
        bool answered = a0 == Value(tree, store, &tcpip, "DefaultGateway");
        if (const Node* arp = Group(tree, tcpip, "ARPTable")) {
            for (const Node* e : Instances(tree, store, *arp, "ARPTableEntry"))
                answered = answered || Value(tree, store, e, "IPAddress") == a0;
        }
        if (!answered) return Failure(KOVA_STATUS_FAILED, kCodeNoReply, "No reply from " + a0);
    } else {
        // An unknown action of this group is answered here with a refusal, and IscsiAction still
        // reports it as handled.
        return Refused(KOVA_STATUS_NOT_IMPLEMENTED, n.name);
    }
    return ok ? Success() : StoreFailed(error);
}

Outcome Ipv6Action(const Tree& tree, StateStore& store, const Node& n, const Node& v6, const ActionArgs& args) {
    std::string error;
    bool ok = true;
    if (n.name == "AutoAssignEnable") {
        ok = WriteProperty(tree, store, v6, "IPv6State", "AutoAssign", error);
    } else if (n.name == "AutoAssignDisable") {
        ok = WriteProperty(tree, store, v6, "IPv6State", "Manual", error);
    } else if (n.name == "ConfigureIPv6Address") {
        static constexpr const char* kAddress[] = {"InitiatorLinkLocalAddress", "InitiatorRoutableAddress1",
                                                   "InitiatorRoutableAddress2"};
        long index = -1;
        // The range check must come before the index is used on kAddress: 0 selects the link-local
        // address, 1 and 2 the routable ones.
        if (!ParseDecimal(args.value[0], index) || index < 0 || index > 2 || !IsIpv6(args.value[1]))
            return Refused(KOVA_STATUS_INVALID_VALUE, "IPv6 address");
        ok = WriteProperty(tree, store, v6, kAddress[index], args.value[1], error);
    } else if (n.name == "DeleteDefaultIpv6Gateway") {
        ok = WriteProperty(tree, store, v6, "DefaultIPv6Gateway", "::", error);
    } else {
        return Refused(KOVA_STATUS_NOT_IMPLEMENTED, n.name);
    }
    return ok ? Success() : StoreFailed(error);
}

// ---- targets, portals and sessions ---------------------------------------------------------------

const Node* TargetPortal0(const Tree& tree, const Node& target) { return Group(tree, target, "TargetPortal0"); }

// Targets of `function` that are not listed yet and answer behind a present send-target portal
// become listed.
bool DiscoverBehindPortals(const Tree& tree, StateStore& store, const Node& function, std::string& error) {
    const Node* discovery = Group(tree, function, "Discovery");
    // A function without a discovery group has nothing to search, which is a success and not an
    // error.
    if (discovery == nullptr) return true;
    const auto portals = Instances(tree, store, *discovery, "SendTargetPortal");
    for (const Node* target : AllSlots(tree, function, "Target")) {
        // An absent target with a name is one that can be found; an absent one without a name is
        // free room for AddTarget and must not be listed.
        if (NodePresent(tree, store, *target) || Value(tree, store, target, "TargetISCSIName").empty()) continue;
        const Node* tp = TargetPortal0(tree, *target);
        const std::string addr = Value(tree, store, tp, "TargetIPAddress");
        const std::string port = Value(tree, store, tp, "TargetPortNumber");
        for (const Node* p : portals) {
            // Address and port must both equal those of the same portal, compared as text. One
            // match is enough, so the search of the portals ends there.
            if (Value(tree, store, p, "IpAddress") == addr && Value(tree, store, p, "PortNumber") == port) {
                if (!SetPresent(store, *target, true, error)) return false;
                break;
            }
        }
    }
    return true;
}

// Makes every LUN of `target` present or absent.
bool ShowLuns(const Tree& tree, StateStore& store, const Node& target, bool present, std::string& error) {
    // Goes through all slots and not only the present ones, since absent LUNs are the ones to be
    // shown.
    for (const Node* lun : AllSlots(tree, target, "LUN"))
        if (!SetPresent(store, *lun, present, error)) return false;
    return true;
}

// Adds 1 to a counter of the function's "iSCSIStatistics" group.
bool Count(const Tree& tree, StateStore& store, const Node& function, const char* counter, std::string& error) {
    const Node* stats = Group(tree, function, "iSCSIStatistics");
    // Statistics are optional: without the group nothing is counted and the caller carries on.
    if (stats == nullptr) return true;
    // A counter without a value reads as 0, so the first count stores 1.
    long v = std::strtol(Value(tree, store, stats, counter).c_str(), nullptr, 10);
    return WriteProperty(tree, store, *stats, counter, std::to_string(v + 1), error);
}

// "AddTarget": name, address, port, boot flag, boot priority. A target the function knows by that
// name but does not list is listed; else the first free target takes it. The result's first word
// is the new target's tag.
Outcome AddTarget(const Tree& tree, StateStore& store, const Node& function, const ActionArgs& args,
                  KalActionResult& result) {
    const std::string& name = args.value[0];
    if (!IsAddress(args.value[1])) return Refused(KOVA_STATUS_INVALID_VALUE, "target address");
    const Node* chosen = nullptr;
    // The loop goes on after a match, because a later slot with the same name may already be
    // listed, and that has to refuse the call. If several absent targets have the name, the last
    // one is taken.
    for (const Node* t : AllSlots(tree, function, "Target")) {
        if (Value(tree, store, t, "TargetISCSIName") != name) continue;
        if (NodePresent(tree, store, *t)) return Failure(KOVA_STATUS_FAILED, kCodeTargetExists, "The target exists already");
        chosen = t;
    }
    if (chosen == nullptr) {
        for (const Node* t : AllSlots(tree, function, "Target")) {
            // Only a nameless slot is free. An absent target that has a name is kept for discovery
            // and must not be overwritten with another one.
            if (!NodePresent(tree, store, *t) && Value(tree, store, t, "TargetISCSIName").empty()) {
                chosen = t;
                break;
            }
        }
    }
    if (chosen == nullptr) return Refused(KOVA_STATUS_OUT_OF_RANGE, "no room for another target");
    std::string error;
    bool ok = WriteProperty(tree, store, *chosen, "TargetISCSIName", name, error);
    // A target without a "TargetPortal0" group is listed all the same, with the address and port
    // left out.
    if (const Node* tp = TargetPortal0(tree, *chosen); ok && tp != nullptr)
        ok = WriteAll(tree, store, *tp, {{"TargetIPAddress", args.value[1]}, {"TargetPortNumber", args.value[2]}}, error);
    if (!ok) return StoreFailed(error);
    // Listing comes last, after name and address are stored, and the tag is handed out only if
    // listing worked.
    Outcome o = Occupy(store, *chosen);
    if (o.status == 0) {
        const int32_t tag = chosen->tag;
        // Copied as 32 bits in the machine's byte order into the start of the result; the rest of
        // the data is not touched.
        std::memcpy(result.data, &tag, sizeof tag);
    }
    return o;
}

// "Login" of a target: address, port, login text, login number (each optional), boot flag and
// boot priority. The first free session of the target takes the login; its LUNs show.
Outcome Login(const Tree& tree, StateStore& store, const Node& target, const ActionArgs& args) {
    const Node& function = Parent(tree, target);
    // Sessions already present do not stand in the way: each login takes another slot until the
    // target has none left.
    const Node* session = FreeSlot(tree, store, target, "Session");
    if (session == nullptr) return Refused(KOVA_STATUS_OUT_OF_RANGE, "no room for another session");
    const Node* tp = TargetPortal0(tree, target);
    // An address or port that was not given falls back to the one stored for the target.
    const std::string dest = args.given[0] ? args.value[0] : Value(tree, store, tp, "TargetIPAddress");
    const std::string port = args.given[1] ? args.value[1] : Value(tree, store, tp, "TargetPortNumber");
    // Stays null when the function lacks either group; the connection's source address is then
    // written as "".
    const Node* tcpip = nullptr;
    if (const Node* net = Group(tree, function, "Network")) tcpip = Group(tree, *net, "TCPIPConfiguration");
    // The group and the property inside it have the same name, hence the two lookups.
    const std::string initiator = Value(tree, store, Group(tree, function, "InitiatoriSCSIName"), "InitiatoriSCSIName");
    // The argument is spelled "True", but the session stores "true" or "false" in lower case, and
    // Logout compares with that spelling.
    const bool boot = args.value[4] == "True";

    std::string error;
    // The tag of the session's node serves as its TSIH: it differs between the sessions of the
    // tree, and a slot used again shows the same number again.
    bool ok = WriteAll(tree, store, *session,
                       {{"SessionStatus", "Active"},
                        {"SessionInitiatorName", initiator},
                        {"iSCSIBoot", boot ? "true" : "false"},
                        {"BootTargetPriority", args.given[5] ? args.value[5] : "None"},
                        {"SessionTSIH", std::to_string(session->tag)}},
                       error);
    if (const Node* conn = Group(tree, *session, "Connection0"); ok && conn != nullptr) {
        ok = WriteAll(tree, store, *conn,
                      {{"Status", "Connected"},
                       {"DestinationIPAddress", dest},
                       {"RedirectedDestinationIPAddress", dest},
                       {"DestinationPortNumber", port},
                       {"SourceIPAddress", Value(tree, store, tcpip, "InitiatorIPAddress")}},
                      error);
    }
    // Each step runs only if the ones before it worked, so a failed write to the session or to a
    // LUN does not raise the counters.
    ok = ok && ShowLuns(tree, store, target, true, error) && Count(tree, store, function, "LoginAcceptRsps", error) &&
         Count(tree, store, function, "SessionCount", error);
    if (!ok) return StoreFailed(error);
    // The session becomes present last, when its own values and those of its connection are in
    // place.
    return Occupy(store, *session);
}

// "Logout" of a target: slot 0 the session's instance. An active boot session stays.
Outcome Logout(const Tree& tree, StateStore& store, const Node& target, const ActionArgs& args) {
    const Node* session = PresentInstance(tree, store, target, "Session", args.value[0]);
    if (session == nullptr) return Refused(KOVA_STATUS_INVALID_VALUE, "no session " + args.value[0]);
    // This check has to come before Release, which puts the description's values back over the
    // flag that Login wrote.
    if (Value(tree, store, session, "iSCSIBoot") == "true")
        return Failure(KOVA_STATUS_FAILED, kCodeBootSession, "The session is an active boot session");
    Outcome o = Release(store, *session);
    if (o.status != 0) return o;
    std::string error;
    // Evaluated after the release, so the session just removed no longer counts. With sessions 0
    // and 1, logging out 0 leaves the LUNs visible, and logging out 1 as well finds the list empty
    // and hides them.
    const bool last = Instances(tree, store, target, "Session").empty();
    if ((last && !ShowLuns(tree, store, target, false, error)) ||
        !Count(tree, store, Parent(tree, target), "LogoutNormals", error))
        return StoreFailed(error);
    return Success();
}

Outcome RescanLuns(const Tree& tree, StateStore& store, const Node& target) {
    // LUNs are visible only through a session, so without one the rescan fails instead of showing
    // them.
    if (Instances(tree, store, target, "Session").empty())
        return Failure(KOVA_STATUS_FAILED, KOVA_STATUS_FAILED, "No session to the target");
    std::string error;
    return ShowLuns(tree, store, target, true, error) ? Success() : StoreFailed(error);
}

// "AddSendTargetPortal": address and port; the targets behind it are found at once.
Outcome AddPortal(const Tree& tree, StateStore& store, const Node& discovery, const ActionArgs& args) {
    if (!IsAddress(args.value[0])) return Refused(KOVA_STATUS_INVALID_VALUE, "portal address");
    for (const Node* p : Instances(tree, store, discovery, "SendTargetPortal")) {
        // Only present portals are compared, and both values must match; the same address with
        // another port is a new portal.
        if (Value(tree, store, p, "IpAddress") == args.value[0] && Value(tree, store, p, "PortNumber") == args.value[1])
            return Failure(KOVA_STATUS_FAILED, kCodePortalExists, "A portal with that address and port exists");
    }
    Outcome o = AddEntry(tree, store, discovery, "SendTargetPortal",
                         {{"IpAddress", args.value[0]}, {"PortNumber", args.value[1]}});
    std::string error;
    // The portal must be present before this search, which looks only at present portals. When the
    // table is full nothing has changed and the search is left out.
    if (o.status == 0 && !DiscoverBehindPortals(tree, store, Parent(tree, discovery), error)) return StoreFailed(error);
    return o;
}

// ---- CHAP ----------------------------------------------------------------------------------------

// "ConfigureCHAP": method, names and secrets; a parameter without a value keeps its property. The
// adapter takes secrets of 12 to 16 characters; the refusal never repeats the secret.
Outcome ConfigureChap(const Tree& tree, StateStore& store, const Node& n, const Node& group, const ActionArgs& args) {
    // All secrets are checked before anything is written, so a wrong length leaves every setting
    // as it was. A parameter counts as a secret when its name contains "Secret".
    for (size_t i = 0; i < n.params.size(); ++i) {
        if (!args.given[i] || n.params[i].name.find("Secret") == std::string::npos) continue;
        const size_t len = args.value[i].size();
        // An empty secret passes and clears the property in the loop below. Otherwise 12 and 16
        // are still accepted, while 11 and 17 are refused.
        if (len != 0 && (len < 12 || len > 16))
            return Refused(KOVA_STATUS_INVALID_LENGTH, n.params[i].name + " must have 12 to 16 characters");
    }
    std::string error;
    for (size_t i = 0; i < n.params.size(); ++i) {
        // The parameters have the names of the properties they set, so a new parameter in the
        // description needs a property of the same name in this group.
        if (args.given[i] && !WriteProperty(tree, store, group, n.params[i].name.c_str(), args.value[i], error))
            return StoreFailed(error);
    }
    return Success();
}

Outcome DeleteChap(const Tree& tree, StateStore& store, const Node& group) {
    std::string error;
    if (!WriteAll(tree, store, group,
                  {{"AuthenticationMethod", "None"},
                   {"InitiatorCHAPName", ""},
                   {"InitiatorSecret", ""},
                   {"TargetCHAPName", ""},
                   {"TargetSecret", ""}},
                  error))
        return StoreFailed(error);
    return Success();
}

}  // namespace

// Returns true when the action belongs here, even if it was refused, with the answer in `out`.
// False means the name is unknown, and `out` is left untouched.
bool IscsiAction(const Tree& tree, StateStore& store, const Node& n, const ActionArgs& args, KalActionResult& result,
                 Outcome& out) {
    const Node& group = Parent(tree, n);
    const std::string& a0 = args.value[0];
    std::string error;
    // These two groups are matched by the parent's name and take every action below them. All
    // other actions are matched by their own name, with `group` as the table, target or function
    // they work on.
    if (group.name == "TCPIPConfiguration") {
        out = TcpIpAction(tree, store, n, group, args);
    } else if (group.name == "IPv6Configuration") {
        out = Ipv6Action(tree, store, n, group, args);
    } else if (n.name == "RefreshARPTableEntry" || n.name == "DiscoveryiSNSThruDHCP") {
        // There is nothing to refresh or to ask in the simulated state, so these succeed without
        // changing it.
        out = Success();
    } else if (n.name == "AddARPTableEntry") {
        // The comma expression fills `out` and then returns true, since a refused action has still
        // been handled.
        if (!IsAddress(a0)) return out = Refused(KOVA_STATUS_INVALID_VALUE, "address"), true;
        // A host already in the table gets its new address.
        for (const Node* e : Instances(tree, store, group, "ARPTableEntry")) {
            if (Value(tree, store, e, "IPAddress") == a0) {
                out = WriteProperty(tree, store, *e, "MACAddress", args.value[1], error) ? Success() : StoreFailed(error);
                return true;
            }
        }
        out = AddEntry(tree, store, group, "ARPTableEntry", {{"IPAddress", a0}, {"MACAddress", args.value[1]}});
    } else if (n.name == "DeleteARPTableEntry") {
        out = DeleteInstance(tree, store, group, "ARPTableEntry", a0);
    } else if (n.name == "AddRouteTableEntry") {
        uint32_t v = 0;
        // `v` is overwritten by each call and not used; only whether the three texts parse
        // matters.
        if (!ParseIpv4(a0, v) || !ParseIpv4(args.value[1], v) || !ParseIpv4(args.value[2], v))
            return out = Refused(KOVA_STATUS_INVALID_VALUE, "route"), true;
        out = AddEntry(tree, store, group, "RouteTableEntry",
                       {{"Destination", a0}, {"SubnetMask", args.value[1]}, {"Gateway", args.value[2]}});
    } else if (n.name == "DeleteRouteTableEntry") {
        out = DeleteInstance(tree, store, group, "RouteTableEntry", a0);
    } else if (n.name == "ConfigureiSNSServer") {
        if (!IsAddress(a0)) return out = Refused(KOVA_STATUS_INVALID_VALUE, "address"), true;
        out = AddEntry(tree, store, group, "iSNSServer", {{"IPAddress", a0}, {"PortNumber", args.value[1]}});
    } else if (n.name == "DeleteiSNSServer") {
        out = DeleteInstance(tree, store, group, "iSNSServer", a0);
    } else if (n.name == "AddSendTargetPortal") {
        out = AddPortal(tree, store, group, args);
    } else if (n.name == "DeleteSendTargetPortal") {
        // Only the portal goes away; targets that were found behind it stay listed.
        out = DeleteInstance(tree, store, group, "SendTargetPortal", a0);
    } else if (n.name == "RefreshAvailableTargets") {
        // This action sits in a group below the function, so the function is one level further up,
        // whereas for "DiscoverTargets" the group is the function itself.
        out = DiscoverBehindPortals(tree, store, Parent(tree, group), error) ? Success() : StoreFailed(error);
    } else if (n.name == "DiscoverTargets") {
        out = DiscoverBehindPortals(tree, store, group, error) ? Success() : StoreFailed(error);
    } else if (n.name == "AddTarget") {
        out = AddTarget(tree, store, group, args, result);
    } else if (n.name == "DeleteTarget") {
        out = DeleteInstance(tree, store, group, "Target", a0);
    } else if (n.name == "Login") {
        out = Login(tree, store, group, args);
    } else if (n.name == "Logout") {
        out = Logout(tree, store, group, args);
    } else if (n.name == "RescanLUNs") {
        out = RescanLuns(tree, store, group);
    } else if (n.name == "ConfigureCHAP") {
        out = ConfigureChap(tree, store, n, group, args);
    } else if (n.name == "DeleteCHAP") {
        out = DeleteChap(tree, store, group);
    } else {
        return false;
    }
    return true;
}

// Returns true when the write must not happen, with the reason in `out`; false means there is no
// objection from here. "DefaultGateway" is the one property it looks at.
bool RefusedWrite(const Tree& tree, StateStore& store, const Node& prop, const std::string& value, Outcome& out) {
    if (prop.name != "DefaultGateway") return false;
    const Node& group = Parent(tree, prop);
    uint32_t gw = 0;
    uint32_t addr = 0;
    uint32_t mask = 0;
    if (!ParseIpv4(value, gw)) {
        out = Refused(KOVA_STATUS_INVALID_VALUE, "not an IPv4 address");
        return true;
    }
    // Without a readable initiator address and mask there is no subnet to compare with, so the
    // gateway is let through.
    if (!ParseIpv4(Value(tree, store, &group, "InitiatorIPAddress"), addr) ||
        !ParseIpv4(Value(tree, store, &group, "InitiatorSubnetMask"), mask))
        return false;
    // Only the bits set in the mask count. With mask 0xFFFFFF00, gateway 0x0A000101 gives
    // 0x0A000100 and address 0x0A000005 gives 0x0A000000, which differ, so the write is refused. A
    // mask of 0 makes both sides 0 and accepts every gateway.
    if ((gw & mask) == (addr & mask)) return false;
    out = Failure(KOVA_STATUS_FAILED, kCodeGatewayOffSubnet, "The gateway is not in the subnet of the initiator address");
    return true;
}

}  // namespace kova
