// KalIscsi: the iSCSI side of the KAL layer. The network settings of an iSCSI function, its
// counters and the controller's event log and FAT data, the initiator, target, session and LUN
// records, and the actions that change TCP/IP settings and manage portals, targets and logins (the
// CHAP records and operations are in KalIscsiRecords.h).
// Every operation takes KovaTags that discovery or the enumerations gave; records belong to the
// caller, who zeroes them.
#ifndef TOLVANE_KAL_ISCSI_H
#define TOLVANE_KAL_ISCSI_H

#include "Kal.h"
#include "KalIscsiRecords.h"
#include "KalPortBoot.h"

#include <cstddef>
#include <cstdint>

// Further statuses of these operations (beside those of Kal.h).
inline constexpr int KAL_STATUS_LOGIN_FAILED = 98;       // a login without a more specific reason
inline constexpr int KAL_STATUS_DHCP_FAILED = 121;       // the adapter could not change its DHCP setting
inline constexpr int KAL_STATUS_BOOT_SESSION = 126;      // the session is an active boot session
inline constexpr int KAL_STATUS_LOGIN_REFUSED_287 = 201; // a login the library refused with code 287
inline constexpr int KAL_STATUS_LOGIN_REFUSED = 206;     // the target refused the login or its credentials
inline constexpr int KAL_STATUS_NO_CHANGE = 215;         // the TCP/IP record asked for nothing
inline constexpr int KAL_STATUS_NO_FAT_DATA = 600;       // the controller holds no valid FAT data

// Room of the fixed tables.
inline constexpr uint32_t KAL_MAX_ARP_ENTRIES = 64;
inline constexpr uint32_t KAL_MAX_ROUTE_ENTRIES = 64;
inline constexpr uint32_t KAL_MAX_ISNS_SERVERS = 4;
inline constexpr uint32_t KAL_MAX_TARGET_PORTALS = 64;
inline constexpr uint32_t KAL_MAX_SEND_TARGET_PORTALS = 128;
inline constexpr uint32_t KAL_MIN_SEND_TARGET_PORTALS = 64;  // least room a caller must offer
inline constexpr int KAL_SESSION_CONNECTIONS = 4;

inline constexpr size_t KAL_ISCSI_NAME_SIZE = 224;  // an iSCSI name of 223 characters and its NUL

// Flag bit 0 of the address records: the IPv6 address is meant.
inline constexpr uint8_t KAL_ADDRESS_IPV6 = 0x01;

// ---- network and authentication ------------------------------------------------------------------

struct KalTcpIpConfig {
    uint8_t InitiatorIPAddress[4];
    uint8_t InitiatorSubnetMask[4];
    uint8_t DefaultGateway[4];
    KalIpv6Address InitiatorLinkLocalAddress;
    KalIpv6Address InitiatorRoutableAddress1;
    KalIpv6Address InitiatorRoutableAddress2;
    KalIpv6Address DefaultIPv6Gateway;
    int32_t IPv6Enabled;  // 1 unless "IPv6State" reads "N/A"
    int32_t AutoAssign;   // 1 when "IPv6State" reads "AutoAssign"
    int32_t VLANEnabled;  // flag; the setter: 0 asks for VLAN off
    int32_t VLANId;       // the setter: -1 keeps
    int32_t Priority;     // the setter: -1 keeps
    int32_t DHCPEnabled;  // flag; the setter: -1 keeps, 1 on, 0 off
};

struct KalArpEntry {
    uint8_t IPAddress[4];
    uint8_t MACAddress[6];
    KovaTag tag;  // of its "ARPTableEntry" group
};

struct KalRouteEntry {
    uint8_t Destination[4];
    uint8_t SubnetMask[4];
    uint8_t Gateway[4];
    KovaTag tag;  // of its "RouteTableEntry" group
};

struct KalPortalAddress {
    KalIpAddress address;
    int32_t port;   // -1: none
    uint8_t flags;  // KAL_ADDRESS_IPV6
};

struct KalIsnsServer {
    KovaTag tag;  // of its "iSNSServer" group; not read when adding
    KalPortalAddress server;
};

struct KalIsnsProperties {
    int32_t iSNSEnabled;  // flag
    KalIsnsServer servers[KAL_MAX_ISNS_SERVERS];
};

int KAL_GetTcpIpConfig(KovaTag function, KalTcpIpConfig* config);
int KAL_GetGroup_Network(KovaTag function, KalTcpIpConfig* config);
// `entries` has room for KAL_MAX_ARP_ENTRIES (KAL_MAX_ROUTE_ENTRIES); the count is written on success.
int KAL_GetArpTable(KovaTag function, uint32_t* count, KalArpEntry* entries);
int KAL_GetRouteTable(KovaTag function, uint32_t* count, KalRouteEntry* entries);
int KAL_GetiSNSProperties(KovaTag function, uint32_t* count, KalIsnsProperties* props);
int KAL_Get_DiscoverBootTargetThruDHCP(KovaTag function, uint8_t* enabled);

// ---- statistics and logs -------------------------------------------------------------------------

struct KalIscsiStatistics {
    int32_t LastFailureTime;
    int32_t LoginAcceptRsps;
    int32_t LoginAuthFailRsps;
    int32_t LoginAuthFails;
    int32_t LoginFailures;
    int32_t LoginNegoFails;
    int32_t LoginOtherFailRsps;
    int32_t LoginRedirectRsps;
    int32_t LogoutNormals;
    int32_t LogoutOthers;
    int32_t NodeCount;
    int32_t NodeRoles;
    int32_t PortalCount;
    int32_t PortalProtocol;
    int32_t PortalRole;
    int32_t PortalTag;
    int32_t PortRowStatus;
    int32_t SessionConnectionTimeout;
    int32_t SessionCount;
    int32_t SessionDigestErrors;
    int32_t SessionFailureCount;
    int32_t SessionFormatErrors;
    char LastFailureType[256];
    char LastSessionFailureType[256];
    char LastSessionRmtNodeName[KAL_ISCSI_NAME_SIZE];
    char LastTgtFailureAddr[256];
    char LastTgtFailureName[KAL_ISCSI_NAME_SIZE];
};

struct KalEventLogEntry {
    int32_t SequenceNumber;
    int32_t TimeStamp;
    char Severity[256];
    char Description[256];
    int32_t ErrorCode;
};

int KAL_GetiSCSIStatistics(KovaTag function, KalIscsiStatistics* stats);
int KAL_GetGroup_iSCSIStatistics(KovaTag function, KalIscsiStatistics* stats);
// Entry 0 refreshes the library's view of the log first; a walk asks for 0, 1, 2 ... until the
// entry is missing.
int KAL_GetEventLogEntry(KovaTag tag, int entry, KalEventLogEntry* out);
// Has the library write the FAT data into `fileName`. 0; 600 no valid FAT data; 4 no name or one
// longer than a parameter holds; a library failure.
int KAL_GetFatData(KovaTag tag, const char* fileName);

// ---- initiator, target, session and LUN properties -----------------------------------------------

struct KalTargetProperties {
    KalTargetPortal portals[KAL_MAX_TARGET_PORTALS];
    KalLoginOptions loginOptions;
    KalAuthSettings auth;
    char TargetISCSIName[256];
    char TargetAlias[256];
    int32_t ETO;
};

struct KalSendTargetPortal {
    KalIpAddress address;
    uint8_t flags;  // KAL_ADDRESS_IPV6
    uint8_t PortMacAddress[6];
    int32_t PortNumber;
};

struct KalSendTargetPortalProperties {
    KalLoginOptions loginOptions;
    KalAuthSettings auth;
};

struct KalConnectionRecord {
    int32_t MaxSendDataSegmentLength;
    int32_t TCPMSS;
    char AuthenticationMethod[32];
    char DataDigest[32];
    char HeaderDigest[32];
    KalIpAddress source;
    KalIpAddress destination;
    KalIpAddress redirectedDestination;
    int32_t iSCSIConnectionID;
    int32_t SourcePortNumber;
    int32_t DestinationPortNumber;
    int32_t RedirectedDestinationPort;
    char Status[32];
    uint8_t flags;  // KAL_ADDRESS_IPV6: the three addresses are IPv6
};

struct KalSessionStatistics {
    int32_t CmdPdus;
    int32_t RspPdus;
    int32_t TxDataOctetsHigh;
    int32_t RxDataOctetsHigh;
    int32_t DigestErrors;
    int32_t CxnTimeoutErrors;
    char SessionDirection[256];
    char SessionTargetAlias[256];
};

struct KalSessionProperties {
    char InitialR2T[16];
    char ImmediateData[16];
    KalLoginNumbers numbers;  // as negotiated
    KalSessionStatistics statistics;
    KalConnectionRecord connections[KAL_SESSION_CONNECTIONS];  // only the first is read
    uint64_t ISID;
    uint32_t ISIDQualifier;
    int32_t SessionTSIH;
    char SessionInitiatorName[KAL_ISCSI_NAME_SIZE];
    char SessionStatus[32];
    char iSCSIBoot[16];
    char BootTargetPriority[256];
    int32_t Persistent;  // flag
};

struct KalLunProperties {
    uint32_t LUNType;
    char LUNNumber[256];
    char LUNSize[256];
    char BlockSize[256];
    char DeviceVendorName[256];
    char DeviceModelNumber[256];
    char LUNSerialNumber[256];
    int32_t BootLUN;  // flag
};

// Group readers: each reads the properties its name says into the caller's record.
int KAL_GetGroup_InitiatoriSCSIName(KovaTag function, KalIscsiLogicalProperties* props);
int KAL_GetGroup_InitiatorDefaultLoginOptions(KovaTag function, KalDefaultLoginOptions* options);
// The group named `prefix` followed by "LoginOptions" below `tag`.
int KAL_GetGroup_LoginOptions(KovaTag tag, const char* prefix, KalLoginOptions* options);
int KAL_GetGroup_iSCSIQoS(KovaTag function, KalIscsiQos* qos);
int KAL_GetGroup_Target(KovaTag target, KalTargetProperties* props);
int KAL_GetGroup_TargetPortal(KovaTag portal, KalTargetPortal* out);
int KAL_GetGroup_SendTargetPortal(KovaTag portal, KalSendTargetPortal* out);
int KAL_GetGroup_Session(KovaTag session, KalSessionProperties* props);
int KAL_GetGroup_SessionNegotiatedLoginOptions(KovaTag session, KalSessionProperties* props);
int KAL_GetGroup_iSCSISessionStatistics(KovaTag session, KalSessionStatistics* stats);
int KAL_GetGroup_Connection(KovaTag session, KalConnectionRecord* conn);
int KAL_GetGroup_ConnectionNegotiatedLoginOptions(KovaTag session, KalConnectionRecord* conn);
int KAL_GetGroup_LUN(KovaTag lun, KalLunProperties* props);

// Object readers.
int KAL_GetiSCSILogicalProperties(KovaTag function, KalIscsiLogicalProperties* props);
int KAL_GetTargetProperties(KovaTag target, KalTargetProperties* props);
int KAL_GetSendTargetPortalProperties(KovaTag portal, KalSendTargetPortalProperties* props);
// `count`: the array's room in (at least 64), the number of portals read out (at most 128).
int KAL_GetSendTargetPortals(KovaTag function, uint32_t* count, KalSendTargetPortal* portals);
int KAL_GetSessionProperties(KovaTag session, KalSessionProperties* props);
int KAL_GetLunProperties(KovaTag lun, KalLunProperties* props);

// ---- TCP/IP configuration actions ----------------------------------------------------------------

// Applies the record in the order VLAN, DHCP, IPv4 gateway, IPv4 address, IPv6. 0; 215 nothing
// asked; 21 a DHCP value other than -1, 0, 1 or a gateway outside the subnet; 121 the adapter
// could not change DHCP; a library failure. Steps done before a failure stay done.
int KAL_SetTcpIpConfig(KovaTag function, const KalTcpIpConfig* config);
// Renews DHCP after a VLAN change: 0, or 121 when the adapter reports it could not.
int Int_KAL_ToggleDHCP(KovaTag tcpip);
int KAL_AddArpTableEntry(KovaTag function, const KalArpEntry* entry);
int KAL_DeleteArpTableEntry(KovaTag function, KovaTag entry);
int KAL_AddRouteTableEntry(KovaTag function, const KalRouteEntry* entry);
int KAL_DeleteRouteTableEntry(KovaTag function, KovaTag entry);
int KAL_Ping(KovaTag function, const uint8_t* ipv4);
int KAL_PingIPv6(KovaTag function, const uint8_t* ipv6);
int KAL_RefreshArpTable();    // always 2: the library offers no such refresh
int KAL_RefreshRouteTable();  // always 2

// ---- targets, discovery and CHAP actions ---------------------------------------------------------

struct KalTargetRequest {
    char name[256];
    KalIpAddress address;
    int32_t port;  // 0 is refused; -1 is sent as it is
    KalBootTargetConfig boot;
    int32_t newTarget;  // written by KAL_AddTarget
    uint8_t flags;      // KAL_ADDRESS_IPV6
};

struct KalLoginRequest {
    KalIpAddress address;
    int32_t port;                          // -1: none
    char loginText[KAL_ISCSI_NAME_SIZE];  // empty: none
    int32_t loginNumber;                   // -1: none
    uint8_t flags;                         // KAL_ADDRESS_IPV6
};

int KAL_AddiSNSServer(KovaTag function, const KalIsnsServer* server);
int KAL_DeleteiSNSServer(KovaTag function, KovaTag server);
int KAL_DiscoveriSNSServers(KovaTag function);
int KAL_AddSendTargetPortal(KovaTag function, const KalPortalAddress* portal);
int KAL_DelSendTargetPortal(KovaTag function, KovaTag portal);
int KAL_RefreshTargets(KovaTag function);
int KAL_DiscoverTargets(KovaTag tag);
int KAL_AddTarget(KovaTag function, KalTargetRequest* request);
int KAL_DelTarget(KovaTag function, KovaTag target);
// Only the boot setting of `target` is read.
int KAL_TargetLogin(KovaTag targetTag, const KalLoginRequest* login, const KalTargetRequest* target);
int KAL_TargetLogout(KovaTag targetTag, KovaTag session);
int KAL_RescanLuns(KovaTag tag);
int KAL_Set_DiscoverBootTargetThruDHCP(KovaTag tag, uint8_t enable);

#endif
