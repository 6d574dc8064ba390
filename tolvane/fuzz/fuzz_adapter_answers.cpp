// Fuzzes tolvane's readers of the adapter's answers, fed through a stand-in of libvoska's calls
// (FakeVoska.h) in place of the library. The first byte picks what is read, the second the port's
// kind; the rest are the answers, in the order the reader asks for them:
//   0 flash and RAM load lists, image descriptions and the boot-image report
//   1 wakeup parameters (both readers)
//   2 region dumps (SLI-2/3 pieces and SLI-4 dumps, the extension-buffer read, the IEEE address,
//     the board temperature, "READCONFIG")
//   3 READ_REV and the revision listings
//   4 the boot regions 0, 8 (both forms), 9 and 10
//   5 READ_NV
//   6 SLI_CONFIG answers: controller attributes, profiles, option-ROM presentation, D_Port results,
//     VPD and FRU reads, the PHY configuration, the port number and name, and the FFV name
//   7 the non-volatile event log ("READNVLOG")
//   8 the Fibre Channel test results (loopbacks, DMA, POST)
//   9 and on: the listing commands over the adapter's answers, as a script line runs them (attributes,
//     firmware, PCI data, names, boot devices and lists, FFV, revisions, boot parameters, VPD)
// Whatever the answers, a reader keeps within its buffers and ends.
#include <cstring>
#include <string>
#include <vector>

#include "AdapterList.h"
#include "BootRegions.h"
#include "ConfigRegions.h"
#include "DiagServices.h"
#include "Dispatcher.h"
#include "FakeVoska.h"
#include "FcDiagnostics.h"
#include "Ffv.h"
#include "FrontEndGlobals.h"
#include "FuzzInput.h"
#include "LoadList.h"
#include "NvLog.h"
#include "Revision.h"
#include "SLI_Config.h"
#include "SLI_ConfigProfile.h"
#include "Wakeup.h"
#include "diaglib.h"
#include "wintolvane.h"

namespace {

void LoadLists() {
    FLASH_LOAD_LIST list{};
    if (ReadFlashLoadList(0, &list) == 0) {
        FUZZ_CHECK(list.count <= kMaxLoadListEntries);
    }
    uint32_t cursor = 0;
    for (int i = 0; i < 12; ++i) {
        LOAD_LIST_ENTRY entry{};
        if (GetNextRamEntry(0, &entry, &cursor) != 0) break;
    }
    BOOT_IMAGE_REPORT report{};
    (void)IsBootBiosEnabled(0, &report);
    FUZZ_CHECK(report.enabledCount + report.disabledCount <= kMaxLoadListEntries);
    for (const uint16_t flash : {1, 0}) {
        LOAD_LIST_ENTRY entry{};
        entry.image = 0x1000;
        entry.progId.Type = 2;
        if (GetProgramDescription(0, flash, &entry) == 0) {
            FUZZ_CHECK(std::memchr(entry.description, '\0', sizeof entry.description) != nullptr);
        }
    }
}

void RegionDumps(uint8_t pick) {
    static uint8_t buffer[2048];
    for (const uint32_t region : {uint32_t{pick} & 0x1Fu, 16u, 14u}) {
        uint32_t length = (pick & 0x20) != 0 ? 1024 : 100;
        if (DumpConfigRegion(0, region, (pick & 0x40) != 0 ? 4 : 0, &length, std::span<uint8_t>(buffer, 1024)) == 0) {
            FUZZ_CHECK(length <= 1024);
        }
        uint32_t read = 0;
        if (CLU_GenericDumpV2(0, 1, region, kGenericDumpMax, &read, std::span<uint8_t>(buffer, kGenericDumpMax)) == 0) {
            FUZZ_CHECK(read <= kGenericDumpMax);
        }
    }
    std::array<uint8_t, 8> ieee{};
    (void)ReadFlashIEEEAddress(0, ieee);
    uint32_t temperature = 0;
    (void)CLU_GetBoardTemp(0, &temperature);
    gRegion = pick & 0x1F;
    gWriteVPD = 0;
    (void)ReadConfigRegion(0);
}

void BootRegionReads() {
    Region0 r0{};
    Region8X86 r8{};
    Region8OB ob{};
    Region9 r9{};
    Region10 r10{};
    (void)CLU_ReadConfigRegion0(0, r0);
    (void)CLU_ReadConfigRegion8_X86(0, r8);
    (void)CLU_ReadConfigRegion8_OB(0, ob);
    (void)CLU_ReadConfigRegion9(0, r9);
    (void)CLU_ReadConfigRegion10(0, r10);
}

void SliConfigReads() {
    CntlAddlAttributes attributes{};
    (void)SC_PerformCommonGetCntlAddlAttributes(0, &attributes);
    ProfileDescriptor descriptors[7]{};
    uint32_t count = 7;
    if (SC_CommonGetProfileConfig_V0(0, 0, 0, 0, descriptors, &count) == 0) {
        FUZZ_CHECK(count <= 7);
    }
    uint8_t presented = 0;
    uint8_t locked = 0;
    (void)SC_GetXROMPresentation(0, &presented, &locked);
    FcoeDPortResults dport{};
    (void)SC_Perform_FcoeGetDPortResults(0, &dport);
    static uint8_t vpd[4096];
    for (const uint32_t capacity : {64u, 4096u}) {
        uint32_t length = 0;
        if (SC_GetVPD_V0(0, vpd, capacity, &length) == 0) {
            FUZZ_CHECK(length <= capacity);
        }
        length = 0;
        if (SC_GetVPD_V1(0, 1, vpd, capacity, &length) == 0) {
            FUZZ_CHECK(length <= capacity);
        }
    }
    uint32_t fru = 1536;
    if (SC_GetFRUVPD(0, vpd, &fru) == 0) {
        FUZZ_CHECK(fru <= 1536);
    }
    PhyConfigRecord phy{};
    (void)SC_GetPhyConfig(0, &phy);
    (void)SLI_CFG_GetPortNumber(0);
    uint8_t name[256] = {};
    (void)SLI_CFG_GetPortName(0, name);
    std::array<uint8_t, kFfvNameBytes> ffv{};
    (void)VendorManageFFV_Read(0, ffv);
}

// The listing commands, each as a script line names it.
const std::vector<std::vector<std::string>> kListings = {
    {"listattr"}, {"hbaattr", "n=1"}, {"listfw"}, {"pcidata", "n=1"}, {"listwwn"}, {"readbootdevice", "n=1"},
    {"readaltboot", "n=1"}, {"listboot", "n=1"}, {"listffv", "n=1"}, {"listrev", "n=1"}, {"getbootparams", "n=1", "x86"},
    {"getbootparams", "n=1", "efi"}, {"vpd", "n=1"}, {"readmac", "n=1"}, {"personalityinfo", "n=1"}};

void Listing(const std::vector<std::string>& words) {
    std::memset(gCmdArgs, 0, sizeof gCmdArgs);
    for (size_t i = 0; i < words.size() && i < kCmdWords; ++i) {
        std::snprintf(gCmdArgs[i], kCmdWordSize, "%s", words[i].c_str());
    }
    (void)ExecuteCommand(static_cast<int>(words.size()));
}

void TestResults() {
    GTestLoopCount = 2;
    gAdapters[0].testCounters[0] = gAdapters[0].testCounters[1] = gAdapters[0].testCounters[2] = 0;
    (void)RunPciLoopbackTest64(0);
    (void)RunLoopbackTest(0, 1);
    (void)RunLoopbackTest(0, 0);
    (void)RunDmaTest1(0);
    (void)RunPostTest(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    fakevoska::QuietFrontEnd();
    WIN_Error = 0;
    fakevoska::OneAdapter(data[1]);
    fakevoska::Load(std::span<const uint8_t>(data + 2, size - 2));
    const size_t op = data[0] % (9 + kListings.size());
    if (op >= 9) {
        Listing(kListings[op - 9]);
        return 0;
    }
    switch (op) {
    case 0:
        LoadLists();
        break;
    case 1: {
        WAKEUP_PARMS parms{};
        (void)ReadWakeupParms(0, &parms);
        WakeupBytes bytes{};
        (void)CLU_ReadWakeupParams(0, bytes);
        break;
    }
    case 2:
        RegionDumps(data[1]);
        break;
    case 3:
        (void)displayRev(0);
        (void)displayRev4(0);
        break;
    case 4:
        BootRegionReads();
        break;
    case 5: {
        std::array<uint8_t, 256> nv{};
        (void)ReadNvparms(0, nv);
        Region0 r0{};
        (void)CLU_ReadNvParms(0, r0);
        break;
    }
    case 6:
        SliConfigReads();
        break;
    case 7:
        (void)displayNVlog(0);
        break;
    case 8:
        TestResults();
        break;
    }
    return 0;
}
