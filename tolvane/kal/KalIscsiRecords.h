// Records of the iSCSI side of the KAL layer that the setters and the boot-target operations take:
// addresses, login options, CHAP settings, the initiator's logical properties and a target portal;
// with the IPv6 text form and the CHAP operations on an "Authentication" group.
#ifndef TOLVANE_KAL_ISCSI_RECORDS_H
#define TOLVANE_KAL_ISCSI_RECORDS_H

#include "Kal.h"

#include <cstdint>

// Statuses of the iSCSI and port operations both.
inline constexpr int KAL_STATUS_NOT_PROVIDED = 2;  // the table refreshes, the virtual-function setter
inline constexpr int KAL_STATUS_EXISTS = 120;      // the portal or target is there already

struct KalIpAddress {
    uint8_t IPv4Address[4];
    uint8_t IPv6Address[16];  // network order
    char IPv6Text[64];
};

// Login options as the library's texts; an empty text leaves the option as it is when set.
struct KalLoginOptions {
    char InitialR2T[16];
    char ImmediateData[16];
    char HeaderDigest[32];
    char DataDigest[32];
};

// The numeric login options: what an initiator offers by default and what a session negotiated.
struct KalLoginNumbers {
    int32_t MaxConnections;
    int32_t MaxOutstandingR2T;
    int32_t FirstBurstLength;
    int32_t MaxBurstLength;
    int32_t DefaultTime2Wait;
    int32_t DefaultTime2Retain;
    int32_t ErrorRecoveryLevel;
    int32_t DataPDUInOrder;
    int32_t DataSequenceInOrder;
};

struct KalDefaultLoginOptions {
    KalLoginOptions options;
    KalLoginNumbers numbers;
    int32_t MaxRecvDataSegmentLength;
};

// CHAP settings of an "Authentication" group. The secrets (12 to 16 characters) stay in the
// caller's record: nothing prints, logs or keeps them.
struct KalAuthSettings {
    char AuthenticationMethod[256];  // "One-Way CHAP", "Mutual CHAP" or "None"
    char InitiatorCHAPName[256];
    char InitiatorSecret[20];
    char TargetCHAPName[256];
    char TargetSecret[20];
};

struct KalIscsiQos {
    int32_t MinBitsPerSecond;
    int32_t MaxBitsPerSecond;
    int32_t MaxBytesPerSecond;
    int32_t MaxIosPerSecond;
};

struct KalIscsiLogicalProperties {
    char InitiatoriSCSIName[224];
    char InitiatorAlias[256];
    KalDefaultLoginOptions defaultLoginOptions;
    KalLoginOptions loginOptions;
    KalAuthSettings auth;
    KalIscsiQos qos;
    int32_t Enabled;
};

struct KalTargetPortal {
    KalIpAddress address;
    int32_t TargetPortNumber;
    int32_t PortalGroupTag;
    uint8_t flags;  // bit 0: the IPv6 address is meant
};

// Eight groups of four lower-case hexadecimal digits joined by ':', no zero groups shortened.
void Ipv6AddressToString(const uint8_t* addr, char* text);  // 16 bytes; 64 characters of room

int KAL_GetGroup_Authentication(KovaTag group, KalAuthSettings* auth);
// Checks the method and the secrets' lengths before any library call (21), then sends the wanted
// values over the current ones to "ConfigureCHAP".
int KAL_ConfigureCHAP(KovaTag group, const KalAuthSettings* wanted);
int KAL_DeleteCHAP(KovaTag group);

#endif
