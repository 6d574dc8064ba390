// MAC addresses and VLAN settings of converged NIC functions: the rules a new address must pass, the
// duplicate checks on the adapter and in the port's profile, the semi-volatile and non-volatile
// writes, READMAC and the VLAN properties. Every change goes through the KAL layer; nothing here
// touches adapter flash, and nothing written is copied back into the records read at discovery.
#ifndef TOLVANE_MAC_VLAN_H
#define TOLVANE_MAC_VLAN_H

#include "KalNetwork.h"

#include <cstdint>

inline constexpr uint32_t kMacInvalid = 55;
inline constexpr uint32_t kMacDuplicate = 88;
inline constexpr uint32_t kMacKovaFailed = 141;
inline constexpr uint32_t kVlanIdMax = 4095;
inline constexpr uint32_t kVlanPriorityMax = 7;

// The address `m=` gives: its first four hex digits are the high 16 bits, the last eight the low 32
// bits; the twelve digits are the six bytes in text order.
KalMacAddress MacFromHalves(uint32_t low, uint32_t high);

int IsZeroMACAddress(const KalMacAddress& mac);
int IsBroadcastMACAddressProperty(const KalMacAddress& mac);
int IsReservedMACAddressProperty(const KalMacAddress& mac);   // upper four bits of byte 0 set
int IsMulticastMACAddressProperty(const KalMacAddress& mac);  // bit 0 of byte 0 set
// 1 when the address passes the rules (broadcast, zero, reserved nibble, multicast, in that order);
// else 0 after printing the address and the first rule it breaks.
int IsValidMACAddressProperty(const KalMacAddress& mac);

// READMAC: the entry's current, factory and semi-volatile addresses. 84 when its permanent, factory
// or semi-volatile address is all zeros, else 0.
uint32_t PrintMACAddresses(uint32_t index);
// 88 when any NIC function of the entry's controller holds the address (current, permanent, factory
// or semi-volatile; the function written is not excluded), else 0.
uint32_t isUniqueNICPhyHBAMACAddress(uint32_t index, const KalMacAddress& mac);
// The iSCSI and FCoE functions of the port in the controller's active profile: 0, 88 or 141.
uint32_t isValidNVMACAddressUsingPM(KovaTag controller, const KalMacAddress& mac, int32_t portNumber);

// 0, 55 (semi-volatile only), 72, 84, 88 or 141. With skipChecks nothing but the location is checked.
uint32_t writeSvMACAddress(uint32_t index, uint32_t low, uint32_t high, int skipChecks);
uint32_t writeNvMACAddress(uint32_t index, uint32_t low, uint32_t high, int skipChecks);
// The recorded factory-default address written without checks; the result is also WIN_Error.
uint32_t restoreSvMAC(uint32_t index);
uint32_t restoreNvMAC(uint32_t index);

// 0, 72 or 84.
uint32_t readVlanProps(uint32_t index);
// 0, 55, 72, 84 or 141: the ranges are checked before the function is looked up.
uint32_t writeVlanProps(uint32_t index, uint32_t vlanId, uint32_t priority);

#endif
