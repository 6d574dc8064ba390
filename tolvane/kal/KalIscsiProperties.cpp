// iSCSI initiator, target, session and LUN properties: the group readers of an iSCSI function's
// tree and the object readers that combine them, with the address step that reads a portal or
// connection address as IPv4 or IPv6 by the form of its text.
#include "KalInternal.h"
#include "KalIscsi.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Reader = int (*)(KovaTag, int, KalPropertyRequest*);

// Runs `reader` on the requests one at a time; the first failure ends the reads.
template <size_t N>
int ReadEach(Reader reader, KovaTag tag, KalPropertyRequest (&req)[N]) {
    // The array length comes from the type, so the count cannot differ from the list. Passing one
    // request a call makes the returned status that of a single property, and stopping early
    // leaves the values read before it in the caller's record while the later fields stay as they
    // were.
    for (size_t i = 0; i < N; ++i) {
        int rc = reader(tag, 1, &req[i]);
        if (rc != 0) return rc;
    }
    return 0;
}

// One-level form of KalFindGroup; readers that need a nested group, such as ReadChap, pass the
// longer path to KalFindGroup themselves.
int Group(KovaTag tag, const char* name, KovaTag* group) { return KalFindGroup(tag, {name}, group); }

// The numeric login options, in the order the library lists them.
int ReadLoginNumbers(KovaTag group, KalLoginNumbers* n) {
    // The same nine names are read from "InitiatorDefaultLoginOptions" and from
    // "SessionNegotiatedLoginOptions", so a name added here must exist in both groups: ReadEach
    // stops at a missing one and the calling reader fails with it.
    KalPropertyRequest ints[] = {KAL_VALUE(n, DataPDUInOrder),     KAL_VALUE(n, DataSequenceInOrder),
                                 KAL_VALUE(n, DefaultTime2Retain), KAL_VALUE(n, DefaultTime2Wait),
                                 KAL_VALUE(n, ErrorRecoveryLevel), KAL_VALUE(n, FirstBurstLength),
                                 KAL_VALUE(n, MaxBurstLength),     KAL_VALUE(n, MaxConnections),
                                 KAL_VALUE(n, MaxOutstandingR2T)};
    return ReadEach(KAL_GetIntProperties, group, ints);
}

// One address of the address step and where it goes.
struct AddressField {
    // Property name below the tag given to ReadAddresses. The order of the entries matters,
    // because the text of entry 0 picks the address family for the others too.
    const char* name;
    // Points into the caller's record. One family's members are written per read; those of the
    // other family keep what they held, so a user of the record has to look at the flag first.
    KalIpAddress* dest;
};

// The address step: the first field's text decides whether all fields are read as IPv4 or IPv6;
// a text that cannot be read counts as not IPv4. `copyFailedIpv6`: the IPv6 values are stored
// even when their read failed (the connection does so), and that read's status returned.
int ReadAddresses(KovaTag tag, const AddressField* fields, int n, uint8_t* flags, bool copyFailedIpv6) {
    // Zeroed so that the buffer is an empty string if the read below stores nothing.
    char text[KAL_VALUE_SIZE] = {};
    const bool v4 = KalReadText(tag, fields[0].name, text, sizeof text) == 0 && IsIpv4(text) != 0;
    // Three requests, like the three address buffers below, are the upper bound for `n`: portals
    // pass 1 and a connection passes 3. A longer list needs all three arrays enlarged.
    KalPropertyRequest req[3];
    if (v4) {
        uint8_t addr[3][4] = {};
        // The requests point at local buffers rather than the record, so a failed read returns
        // with the caller's addresses and flag unchanged. Unlike ReadEach, this sends the list in
        // one call with a single status.
        for (int i = 0; i < n; ++i) req[i] = {fields[i].name, addr[i], 0};
        int rc = KAL_GetIpAddrProperties(tag, n, req);
        if (rc != 0) return rc;
        for (int i = 0; i < n; ++i) std::memcpy(fields[i].dest->IPv4Address, addr[i], 4);
        *flags = static_cast<uint8_t>(*flags & ~KAL_ADDRESS_IPV6);
        return 0;
    }
    // Zeroed because a failed read may still be copied out: an address that the call did not fill
    // then becomes sixteen zero bytes, with the text "0000:0000:0000:0000:0000:0000:0000:0000",
    // instead of stack contents.
    KalIpv6Address addr[3] = {};
    for (int i = 0; i < n; ++i) req[i] = {fields[i].name, &addr[i], 0};
    int rc = KAL_GetIpV6AddrProperties(tag, n, req);
    // With `copyFailedIpv6` set, `rc` is kept and the copy goes on, so the caller can receive a
    // filled record together with a failure status.
    if (rc != 0 && !copyFailedIpv6) return rc;
    for (int i = 0; i < n; ++i) {
        std::memcpy(fields[i].dest->IPv6Address, addr[i].addr, sizeof addr[i].addr);
        // The text is made from the same bytes, so both forms agree. It takes 8 * 4 digits, 7
        // colons and a terminator, 40 characters of the 64 in IPv6Text.
        Ipv6AddressToString(addr[i].addr, fields[i].dest->IPv6Text);
    }
    *flags |= KAL_ADDRESS_IPV6;
    return rc;
}

// Looks up `first`/`second` below `tag` and reads the CHAP settings of that group.
int ReadChap(KovaTag tag, const char* first, KalAuthSettings* chap) {
    // Function, target and send-target portal each keep "Authentication" under a login options
    // group of a different name, which is why the caller supplies `first`. If either level is
    // missing, the lookup's status is returned and `chap` is not touched.
    KovaTag group = 0;
    int rc = KalFindGroup(tag, {first, "Authentication"}, &group);
    if (rc != 0) return rc;
    return KAL_GetGroup_Authentication(group, chap);
}

}  // namespace

// ---- group readers -------------------------------------------------------------------------------

int KAL_GetGroup_InitiatoriSCSIName(KovaTag function, KalIscsiLogicalProperties* props) {
    if (props == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int rc = Group(function, "InitiatoriSCSIName", &group);
    if (rc != 0) return rc;
    KalPropertyRequest text[] = {KAL_TEXT(props, InitiatorAlias), KAL_TEXT(props, InitiatoriSCSIName)};
    return ReadEach(KAL_GetStringProperties, group, text);
}

// Fills the numbers and the segment length but not `o->options`. Those four texts are in the same
// group and are read by KAL_GetGroup_LoginOptions with the prefix "InitiatorDefault", so a
// complete record needs both calls.
int KAL_GetGroup_InitiatorDefaultLoginOptions(KovaTag function, KalDefaultLoginOptions* o) {
    if (o == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int rc = Group(function, "InitiatorDefaultLoginOptions", &group);
    if (rc != 0) return rc;
    if ((rc = ReadLoginNumbers(group, &o->numbers)) != 0) return rc;
    KalPropertyRequest segment[] = {KAL_VALUE(o, MaxRecvDataSegmentLength)};
    return ReadEach(KAL_GetIntProperties, group, segment);
}

int KAL_GetGroup_LoginOptions(KovaTag tag, const char* prefix, KalLoginOptions* o) {
    if (prefix == nullptr || o == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // The prefix is joined to the fixed ending, so "Target" looks up "TargetLoginOptions". The
    // string is a named local because its characters have to outlive the lookup that takes the
    // pointer.
    const std::string name = std::string(prefix) + "LoginOptions";
    KovaTag group = 0;
    int rc = Group(tag, name.c_str(), &group);
    if (rc != 0) return rc;
    KalPropertyRequest text[] = {KAL_TEXT(o, DataDigest), KAL_TEXT(o, HeaderDigest), KAL_TEXT(o, ImmediateData),
                                 KAL_TEXT(o, InitialR2T)};
    return ReadEach(KAL_GetStringProperties, group, text);
}

int KAL_GetGroup_iSCSIQoS(KovaTag function, KalIscsiQos* qos) {
    if (qos == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int rc = Group(function, "iSCSIQoS", &group);
    if (rc != 0) return rc;
    // A failure part of the way leaves the limits read before it in `qos`.
    // KAL_GetiSCSILogicalProperties relies on the status to clear such a half-filled record.
    KalPropertyRequest ints[] = {KAL_VALUE(qos, MinBitsPerSecond), KAL_VALUE(qos, MaxBitsPerSecond),
                                 KAL_VALUE(qos, MaxBytesPerSecond), KAL_VALUE(qos, MaxIosPerSecond)};
    return ReadEach(KAL_GetIntProperties, group, ints);
}

int KAL_GetGroup_Target(KovaTag target, KalTargetProperties* props) {
    if (props == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // An alias that cannot be read stays empty; the target is still read.
    KalPropertyRequest alias[] = {KAL_TEXT(props, TargetAlias)};
    KAL_GetStringProperties(target, KalCount(alias), alias);
    // The name is requested separately from the alias so that its status can be told apart:
    // without a name the target read fails, while a failed alias does not count.
    KalPropertyRequest name[] = {KAL_TEXT(props, TargetISCSIName)};
    int rc = KAL_GetStringProperties(target, KalCount(name), name);
    if (rc != 0) return rc;
    KalPropertyRequest eto[] = {KAL_VALUE(props, ETO)};
    return KAL_GetIntProperties(target, KalCount(eto), eto);
}

int KAL_GetGroup_TargetPortal(KovaTag portal, KalTargetPortal* out) {
    if (out == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // The numbers come first; if one fails, the address and the flag are not read at all.
    KalPropertyRequest ints[] = {KAL_VALUE(out, TargetPortNumber), KAL_VALUE(out, PortalGroupTag)};
    int rc = ReadEach(KAL_GetIntProperties, portal, ints);
    if (rc != 0) return rc;
    const AddressField field[] = {{"TargetIPAddress", &out->address}};
    // The address step changes just the IPv6 bit of `out->flags` and keeps the other bits, so the
    // caller should pass a record with initialised flags. A failed IPv6 read stores nothing here,
    // as the last argument is false.
    return ReadAddresses(portal, field, 1, &out->flags, false);
}

int KAL_GetGroup_SendTargetPortal(KovaTag portal, KalSendTargetPortal* out) {
    if (out == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KalPropertyRequest port[] = {KAL_VALUE(out, PortNumber)};
    int rc = KAL_GetIntProperties(portal, KalCount(port), port);
    if (rc != 0) return rc;
    const AddressField field[] = {{"IpAddress", &out->address}};
    if ((rc = ReadAddresses(portal, field, 1, &out->flags, false)) != 0) return rc;
    // Read last, so a failure here comes back with the port number and the address already stored
    // in `out`.
    KalPropertyRequest mac[] = {{"PortMacAddress", out->PortMacAddress, 0}};
    return KAL_GetMacAddrProperties(portal, KalCount(mac), mac);
}

int KAL_GetGroup_Session(KovaTag session, KalSessionProperties* p) {
    if (p == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // The session's properties are grouped by value type because each type has its own library
    // reader. The steps run in sequence and the first failure returns, leaving the fields of the
    // later steps unread.
    KalPropertyRequest text[] = {KAL_TEXT(p, iSCSIBoot), KAL_TEXT(p, SessionInitiatorName), KAL_TEXT(p, SessionStatus),
                                 KAL_TEXT(p, BootTargetPriority)};
    int rc = ReadEach(KAL_GetStringProperties, session, text);
    if (rc != 0) return rc;
    KalPropertyRequest tsih[] = {KAL_VALUE(p, SessionTSIH)};
    if ((rc = KAL_GetIntProperties(session, KalCount(tsih), tsih)) != 0) return rc;
    KalPropertyRequest qualifier[] = {KAL_VALUE(p, ISIDQualifier)};
    if ((rc = KAL_GetHexProperties(session, KalCount(qualifier), qualifier)) != 0) return rc;
    // An iSCSI ISID is 48 bits long, hence the 64-bit hexadecimal reader where the qualifier above
    // uses the plain one.
    KalPropertyRequest isid[] = {KAL_VALUE(p, ISID)};
    if ((rc = KAL_GetHex64Properties(session, KalCount(isid), isid)) != 0) return rc;
    KalPropertyRequest flag[] = {KAL_VALUE(p, Persistent)};
    return KAL_GetBoolProperties(session, KalCount(flag), flag);
}

int KAL_GetGroup_SessionNegotiatedLoginOptions(KovaTag session, KalSessionProperties* p) {
    if (p == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int rc = Group(session, "SessionNegotiatedLoginOptions", &group);
    if (rc != 0) return rc;
    // Just these two texts are negotiated for the session as a whole. The digests belong to a
    // connection and are read by KAL_GetGroup_ConnectionNegotiatedLoginOptions.
    KalPropertyRequest text[] = {KAL_TEXT(p, ImmediateData), KAL_TEXT(p, InitialR2T)};
    if ((rc = ReadEach(KAL_GetStringProperties, group, text)) != 0) return rc;
    return ReadLoginNumbers(group, &p->numbers);
}

int KAL_GetGroup_iSCSISessionStatistics(KovaTag session, KalSessionStatistics* s) {
    if (s == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    int rc = Group(session, "iSCSISessionStatistics", &group);
    if (rc != 0) return rc;
    // Counters that cannot be read keep their failure values; only a missing group fails.
    KalPropertyRequest text[] = {KAL_TEXT(s, SessionDirection), KAL_TEXT(s, SessionTargetAlias)};
    // The status is dropped here and for the counters below, so a session without some of its
    // statistics does not stop KAL_GetSessionProperties before it reaches the connection.
    KAL_GetStringProperties(group, KalCount(text), text);
    KalPropertyRequest ints[] = {KAL_VALUE(s, CmdPdus),      KAL_VALUE(s, CxnTimeoutErrors),
                                 KAL_VALUE(s, DigestErrors), KAL_VALUE(s, RspPdus),
                                 KAL_VALUE(s, RxDataOctetsHigh), KAL_VALUE(s, TxDataOctetsHigh)};
    KAL_GetIntProperties(group, KalCount(ints), ints);
    return 0;
}

int KAL_GetGroup_Connection(KovaTag session, KalConnectionRecord* c) {
    if (c == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    // The connection is found by this fixed name, so one connection per session is read; others
    // under the session would not be seen.
    int rc = Group(session, "Connection0", &group);
    if (rc != 0) return rc;
    KalPropertyRequest status[] = {KAL_TEXT(c, Status)};
    if ((rc = KAL_GetStringProperties(group, KalCount(status), status)) != 0) return rc;
    KalPropertyRequest ints[] = {KAL_VALUE(c, DestinationPortNumber), KAL_VALUE(c, iSCSIConnectionID),
                                 KAL_VALUE(c, RedirectedDestinationPort), KAL_VALUE(c, SourcePortNumber)};
    if ((rc = ReadEach(KAL_GetIntProperties, group, ints)) != 0) return rc;
    // The destination has to stay first: its text settles whether the redirected and source
    // addresses are read as IPv4 or IPv6.
    const AddressField fields[] = {{"DestinationIPAddress", &c->destination},
                                   {"RedirectedDestinationIPAddress", &c->redirectedDestination},
                                   {"SourceIPAddress", &c->source}};
    // The final true keeps the IPv6 addresses that could be read even if the call as a whole
    // fails. The failure is still returned, and KAL_GetSessionProperties then ends before the
    // negotiated connection options.
    return ReadAddresses(group, fields, 3, &c->flags, true);
}

int KAL_GetGroup_ConnectionNegotiatedLoginOptions(KovaTag session, KalConnectionRecord* c) {
    if (c == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KovaTag group = 0;
    // Takes the session's tag, not the connection's, and walks both levels itself, so it does not
    // depend on KAL_GetGroup_Connection having run.
    int rc = KalFindGroup(session, {"Connection0", "ConnectionNegotiatedLoginOptions"}, &group);
    if (rc != 0) return rc;
    KalPropertyRequest text[] = {KAL_TEXT(c, AuthenticationMethod), KAL_TEXT(c, DataDigest), KAL_TEXT(c, HeaderDigest)};
    if ((rc = ReadEach(KAL_GetStringProperties, group, text)) != 0) return rc;
    KalPropertyRequest ints[] = {KAL_VALUE(c, MaxSendDataSegmentLength), KAL_VALUE(c, TCPMSS)};
    return ReadEach(KAL_GetIntProperties, group, ints);
}

int KAL_GetGroup_LUN(KovaTag lun, KalLunProperties* p) {
    if (p == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    KalPropertyRequest flag[] = {KAL_VALUE(p, BootLUN)};
    int rc = KAL_GetBoolProperties(lun, KalCount(flag), flag);
    if (rc != 0) return rc;
    // Number, size and block size are kept as the library's texts; nothing here parses them or
    // checks that they are numeric.
    KalPropertyRequest text[] = {KAL_TEXT(p, DeviceModelNumber), KAL_TEXT(p, DeviceVendorName),
                                 KAL_TEXT(p, LUNNumber),         KAL_TEXT(p, LUNSerialNumber),
                                 KAL_TEXT(p, LUNSize),           KAL_TEXT(p, BlockSize)};
    if ((rc = ReadEach(KAL_GetStringProperties, lun, text)) != 0) return rc;
    KalPropertyRequest type[] = {KAL_VALUE(p, LUNType)};
    return KAL_GetHexProperties(lun, KalCount(type), type);
}

// ---- object readers ------------------------------------------------------------------------------

int KAL_GetiSCSILogicalProperties(KovaTag function, KalIscsiLogicalProperties* props) {
    if (props == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    // The first of several steps that fill one record. On a failure the members set by earlier
    // steps stay set, so the record is complete only when 0 is returned.
    KalPropertyRequest flag[] = {KAL_VALUE(props, Enabled)};
    int rc = KAL_GetBoolProperties(function, KalCount(flag), flag);
    if (rc != 0) return rc;
    if ((rc = ReadChap(function, "InitiatorLoginOptions", &props->auth)) != 0) return rc;
    if ((rc = KAL_GetGroup_InitiatorDefaultLoginOptions(function, &props->defaultLoginOptions)) != 0) return rc;
    if ((rc = KAL_GetGroup_InitiatoriSCSIName(function, props)) != 0) return rc;
    // QoS is the one optional part. Its reader may have stored some limits before failing, so the
    // whole member is reset to zeros rather than left half filled.
    if (KAL_GetGroup_iSCSIQoS(function, &props->qos) != 0) props->qos = KalIscsiQos{};  // no limits known
    if ((rc = KAL_GetGroup_LoginOptions(function, "Initiator", &props->loginOptions)) != 0) return rc;
    // Completes `defaultLoginOptions`, whose numbers were read above from the same
    // "InitiatorDefaultLoginOptions" group.
    return KAL_GetGroup_LoginOptions(function, "InitiatorDefault", &props->defaultLoginOptions.options);
}

int KAL_GetTargetProperties(KovaTag target, KalTargetProperties* props) {
    if (props == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    int rc = KAL_GetGroup_Target(target, props);
    if (rc != 0) return rc;
    if ((rc = KAL_GetGroup_LoginOptions(target, "Target", &props->loginOptions)) != 0) return rc;
    if ((rc = ReadChap(target, "TargetLoginOptions", &props->auth)) != 0) return rc;
    std::vector<uint32_t> tags(KAL_MIN_ARRAY);
    // Goes in as the capacity of `tags` and comes back as the number of portals found, so it must
    // match the vector's size.
    uint32_t count = KAL_MIN_ARRAY;
    if ((rc = KAL_EnumerateTargetSubGroup(target, 0, &count, tags.data())) != 0) return rc;
    // Bounds the index into `props->portals`; portals beyond the limit are left out without an
    // error. The number kept is not stored in the record, and entries after the last one read stay
    // as the caller passed them.
    if (count > KAL_MAX_TARGET_PORTALS) count = KAL_MAX_TARGET_PORTALS;
    for (uint32_t i = 0; i < count; ++i) {
        if ((rc = KAL_GetGroup_TargetPortal(static_cast<KovaTag>(tags[i]), &props->portals[i])) != 0) return rc;
    }
    return 0;
}

// Reads the login side of a portal only. Its address, port and MAC address come from
// KAL_GetGroup_SendTargetPortal, which takes the same kind of tag.
int KAL_GetSendTargetPortalProperties(KovaTag portal, KalSendTargetPortalProperties* props) {
    if (props == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    int rc = ReadChap(portal, "SendTargetPortalLoginOptions", &props->auth);
    if (rc != 0) return rc;
    return KAL_GetGroup_LoginOptions(portal, "SendTargetPortal", &props->loginOptions);
}

int KAL_GetSendTargetPortals(KovaTag function, uint32_t* count, KalSendTargetPortal* portals) {
    // A null `count` gives the same status as one that is too small, and this is tested before
    // `portals`. The caller must therefore announce at least KAL_MIN_SEND_TARGET_PORTALS entries,
    // even if it expects fewer.
    if (count == nullptr || *count < KAL_MIN_SEND_TARGET_PORTALS) return KAL_STATUS_ARRAY_SMALL;
    if (portals == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    std::vector<uint32_t> tags(KAL_MIN_ARRAY);
    uint32_t found = KAL_MIN_ARRAY;
    int rc = KAL_EnumerateSendTargetPortals(function, &found, tags.data());
    if (rc != 0) return rc;
    if (found > KAL_MAX_SEND_TARGET_PORTALS) found = KAL_MAX_SEND_TARGET_PORTALS;
    // The second limit is the caller's own array size. The result goes to `*count` before the
    // portals are read, so after a failure in the loop it tells how many were to be read, not how
    // many were filled.
    if (found > *count) found = *count;
    *count = found;
    for (uint32_t i = 0; i < found; ++i) {
        if ((rc = KAL_GetGroup_SendTargetPortal(static_cast<KovaTag>(tags[i]), &portals[i])) != 0) return rc;
    }
    return 0;
}

int KAL_GetSessionProperties(KovaTag session, KalSessionProperties* props) {
    if (props == nullptr) return KAL_STATUS_BAD_ARGUMENT;
    int rc = KAL_GetGroup_Session(session, props);
    if (rc != 0) return rc;
    if ((rc = KAL_GetGroup_SessionNegotiatedLoginOptions(session, props)) != 0) return rc;
    if ((rc = KAL_GetGroup_iSCSISessionStatistics(session, &props->statistics)) != 0) return rc;
    // This call and the next fill the same record, entry 0: first the state and the addresses,
    // then what was negotiated. Other entries of `connections` are not written.
    if ((rc = KAL_GetGroup_Connection(session, &props->connections[0])) != 0) return rc;
    return KAL_GetGroup_ConnectionNegotiatedLoginOptions(session, &props->connections[0]);
}

int KAL_GetLunProperties(KovaTag lun, KalLunProperties* props) { return KAL_GetGroup_LUN(lun, props); }
