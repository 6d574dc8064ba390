// Board predicates: class a PCI function by its ids alone, plus the PCI domain lookup of an FCoE port.
// Shared by tolvane and grellan. Every id is a 16-bit PCI register value carried in an int; every
// predicate answers 1 or 0 and has no side effects.
#ifndef SHARED_BOARD_H
#define SHARED_BOARD_H

#include <cstdint>
#include <span>

// Fibre Channel controllers, by device id.
int isWispenBoard(int deviceId);
int isHaldenBoard(int deviceId);
int isBrontBoard(int deviceId);
int isMirelBoard(int deviceId);
int isCaskelBoard(int deviceId);
int isZandorBoard(int deviceId);
int isOstrelBoard(int deviceId);

// Torvik controllers (Fibre Channel and converged functions), by device id.
int isTorvikG6Board(int deviceId);
int isTorvikFCBoard(int deviceId);
int isTorvikFCoEBoard(int deviceId);
int isTorvikiSCSIBoard(int deviceId);
int isTorvikNICBoard(int deviceId);
int isTorvikCNABoard(int deviceId);
int isTorvikBoard(int deviceId);

// Strandcore converged controllers (Orsolo, Quillet, Pellan), by function device id.
int isOrsoloFCoEBoard(int deviceId);
int isOrsoloiSCSIBoard(int deviceId);
int isOrsoloNICBoard(int deviceId);
int isOrsoloBoard(int deviceId);
int isOrsoloBoardPhase1(int deviceId);
int isQuilletFCoEBoard(int deviceId);
int isQuilletiSCSIBoard(int deviceId);
int isQuilletNICBoard(int deviceId);
int isQuilletBoard(int deviceId);
int isPellanFCoEBoard(int deviceId);
int isPellaniSCSIBoard(int deviceId);
int isPellanNICBoard(int deviceId);
int isPellanBoard(int deviceId);
int isStrandcoreFCoEBoard(int deviceId);
int isStrandcoreiSCSIBoard(int deviceId);
int isStrandcoreNICBoard(int deviceId);
int isStrandcoreBoard(int deviceId);

// Board variants: (device id, vendor id, subsystem id, subsystem vendor id).
int isZandorBladeBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isZandorDoskinBladeBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isBrontBladeBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isMirelBladeBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isCaskelBladeBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isTorvik8GbFCBladeBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isTorvik16GbFCBladeBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isTorvik32GbFCBladeBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isTorvikFCBladeBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isTorvikFCoEBladeBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isTorvikNICBladeBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isTorvikCNABladeBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isBeaconableBladeBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isDualDualChannelZandor(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isDualDualChannelCaskel(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isTorvikFCNICBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isOrsoloZQOmbraBoard(int deviceId, int vendorId, int subsystemId, int subsystemVendorId);
int isStrandcoreCopperPhyBoard(int deviceId, int subsystemId);

// PCI domain of the FCoE port whose world wide port name (8 bytes, wire order) is given, or -1.
int GetDomainNumber(std::span<const uint8_t, 8> portName);
int GetDomainNumUsingLibSysFS(std::span<const uint8_t, 8> portName);
int GetDomainNumUsingSysDir(std::span<const uint8_t, 8> portName);

#endif
