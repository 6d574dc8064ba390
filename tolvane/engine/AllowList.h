// Which adapter families take which relative images: the per-type image-id allow lists, the five
// family checks of the relative download, the V3 allow list of the VPD and the 2 MB flash families.
#ifndef TOLVANE_ALLOW_LIST_H
#define TOLVANE_ALLOW_LIST_H

#include "AdapterList.h"
#include "DiaglibCommon.h"

#include <cstdint>

// The list columns: one per image type, one shared by types 11 and 14.
enum class AllowColumn : uint8_t { Type2, Type3, Type6, Type7, Type11And14, Type9 };

// A list key is a family code, optionally with a variant chosen by the adapter record.
enum class AllowVariant : uint8_t {
    Base,
    DC,        // dual-channel flag set
    OEM,       // OEM-board flag set
    DCOEM,     // both flags set
    OEMDevice, // PCI device id is the OEM variant of the family (type 3 only)
};

// The list for a column and key as a byte string (count, then ids), or nullptr when none exists.
const uint8_t* FindAllowList(AllowColumn column, uint16_t key, AllowVariant variant);

// The facts of an adapter that the checks read: its family code (AdapterFamily), its PCI device id,
// the dual-channel bit of its state byte and its OEM-board flag.
struct AllowListAdapter {
    uint32_t family = 0;
    uint16_t pciDeviceId = 0;
    bool dualChannel = false;
    bool oemBoard = false;
};

// The facts from the adapter's list entry; the family code comes from AdapterFamily (mailbox layer).
inline AllowListAdapter AllowListAdapterOf(const AdapterListEntry& entry, uint32_t family) {
    return {family, entry.pciDeviceId, HasState(entry, kStateDualChannel), entry.oemBoardFlag != 0};
}

inline constexpr int ALLOW_REFUSED_ADAPTER = INCOMPAT_IMAGE_ERROR | INCORRECT_ADPT;    // 0xFFF70001
inline constexpr int ALLOW_REFUSED_VERSION = INCOMPAT_IMAGE_ERROR | INCORRECT_VERSION; // 0xFFF70002

// Outcome of one check before anything is printed: the status and the console line, if any.
struct AllowDecision {
    int status = 0;
    const char* message = nullptr;
};

inline constexpr char kMsgIncorrectAdapter[] = "Incompatible Image - Incorrect Adapter\n";
inline constexpr char kMsgIncorrectVersion[] = "Incompatible Image - Incorrect Version\n";

// The decisions of the five checks (only the header's ID and Ver bytes are read).
AllowDecision DecideRelativeStub(const AllowListAdapter& adapter, const PRG_HEADER& header);
AllowDecision DecideRelativePciBootType(const AllowListAdapter& adapter, const PRG_HEADER& header);
AllowDecision DecideRelativeSLI1(const AllowListAdapter& adapter, const PRG_HEADER& header);
AllowDecision DecideRelativeSLI2(const AllowListAdapter& adapter, const PRG_HEADER& header);
AllowDecision DecideRelativeSLI3and4(const AllowListAdapter& adapter, const PRG_HEADER& header);

// The five checks: print the decision's line on the console and return its status
// (0, 0xFFF70001 made for another adapter, 0xFFF70002 wrong version).
int checkFamilyRelativeStub(const AllowListAdapter& adapter, PRG_HEADER header);        // type 2
int checkFamilyRelativePciBootType(const AllowListAdapter& adapter, PRG_HEADER header); // type 3
int checkFamilyRelativeSLI1(const AllowListAdapter& adapter, PRG_HEADER header);        // type 6
int checkFamilyRelativeSLI2(const AllowListAdapter& adapter, PRG_HEADER header);        // type 7
int checkFamilyRelativeSLI3and4(const AllowListAdapter& adapter, PRG_HEADER header);    // types 11, 14

// Value of one hexadecimal digit, or -1 for any other character.
int HexToInt(char c);

// V3 allow list of the VPD ("T<type>:<id>,<id>...T<type>:..."): 0 when the first group of the image's
// type lists the id, else 1. At most 256 characters are read.
int checkVPDProgType(const char* v3Text, uint8_t type, uint8_t id);

// Steps of the relative download that decide on ids alone: a non-empty V3 text decides by itself
// ("VPD Style ..." lines), else the family check for the image type runs. Prints its lines and returns
// 0 or the refusal status.
int CheckRelativeImageAllowed(const AllowListAdapter& adapter, const PRG_HEADER& header, const char* v3Text);

// 1 for the families with 2 MB flash (expansion-ROM wakeup slot, boot-BIOS activation, local loopback).
int IsIt2MFamilyCode(uint32_t family);

#endif
