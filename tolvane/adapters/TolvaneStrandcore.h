// The converged controllers as the management library shows them: one StrandcoreEntry per
// controller with its iSCSI, NIC and FCoE function entries, enumerated once per process.
#ifndef TOLVANE_STRANDCORE_H
#define TOLVANE_STRANDCORE_H

#include "Kal.h"

#include <cstdint>
#include <vector>

// Bits of StrandcoreEntry::flags.
inline constexpr uint32_t kControllerConverged = 0x20;
inline constexpr uint32_t kControllerFCoE = 0x08;
inline constexpr uint32_t kControlleriSCSI = 0x04;
inline constexpr uint32_t kControllerNIC = 0x02;

struct IscsiFunctionEntry {
    uint32_t controllerIndex;
    uint32_t functionIndex;
    KovaTag tag;
    int32_t linkUp;  // from the FCoE port with the same port number; 0 when there is none
    KalIscsiFunctionRecord record;
    uint8_t macAddress[6];
    uint8_t permanentMacAddress[6];
};

struct NicFunctionEntry {
    uint32_t controllerIndex;
    uint32_t functionIndex;
    KovaTag tag;
    KalNicFunctionRecord record;
};

struct FcoePortEntry {
    uint32_t controllerIndex;
    uint32_t portNumber;
    int32_t linkUp;
    char fcoeWwpn[32];
    char portName[32];
};

struct StrandcoreEntry {
    uint32_t flags = 0;
    uint32_t iscsiCount = 0;
    uint32_t nicCount = 0;
    uint32_t fcoeCount = 0;
    KovaTag tag = 0;
    KalQbProperties properties{};
    char vantrySerialNumber[256] = "";
    char oemSerialNumber[256] = "";
    uint32_t personalityManagementWord = 0;
    std::vector<NicFunctionEntry> nicFunctions;
    std::vector<IscsiFunctionEntry> iscsiFunctions;
    std::vector<FcoePortEntry> fcoePorts;
};

extern std::vector<StrandcoreEntry> gCB_Strandcore;
extern uint32_t gBeCount;
extern uint32_t giSCSICount;
extern uint32_t gNICCount;
extern int gKOVA;
extern int gQBInit;
extern char KOVA_ServiceVersion[256];

// 0 after a completed or empty enumeration; 255 when it already ran; the initialisation status when
// the library cannot be initialised; 62 when memory runs out; 63 when the library started but what
// it holds cannot be listed (the client is ended, no controller is kept: a list without some
// functions would give the adapters after them other numbers).
int LocateOrSolo();
int TolvaneInitKova(char* serviceVersion, char* hierarchyVersion, bool* clientStarted = nullptr);
// Ends this process's use of the management library when it is initialised.
void TolvaneExitKova();

// An adapter-list entry's controller index that names no controller (an unpaired FCoE board).
inline constexpr uint32_t kNoController = UINT32_MAX;
// The controller an index names, or nullptr when it names none.
StrandcoreEntry* StrandcoreAt(uint32_t controllerIndex);

// 1 when the text holds "Up", 0 otherwise (also when it holds "Down").
int32_t LinkStateOf(const char* physicalLinkStatus);

#endif
