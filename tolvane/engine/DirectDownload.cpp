// The direct-download entry points: one adapter with its warm reset and reset, and every port of a
// model, channel A before channel B.
#include "AdapterClass.h"
#include "AdapterList.h"
#include "CommonCode.h"
#include "DirectFlash.h"
#include "Reset.h"
#include "diaglib.h"
#include "wintolvane.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Programs adapter flash directly, on the default board or on the ports of a named model.
// DoPciInterfaceDownload picks the ports and turns away unsupported kinds; PciDownloadOne then
// takes a port through warm start, download and reset, in that order. In a run by model name,
// gDirectDownloadDone keeps a state for each port, so a two-channel board met through either
// channel has no port programmed twice. WIN_Error carries the outcome.
uint32_t gPciDownloadOne = 0;

namespace {

constexpr uint32_t kDirectFailed = 200;
// kSelected marks a port whose download is under way; Program replaces it with kDone or kFailed.
enum DoneState : int { kNotSelected = 0, kSelected = 1, kDone = 2, kFailed = 3 };

// Ports the direct download never programs: the Fenrow board, Torvik Fibre Channel ports,
// converged functions and device 0xF180.
bool Refused(uint32_t index)
{
    // Reads gAdapters directly, so the index must already be within the list.
    return isFenrow(index) != 0 || isTorvikFC(index) != 0 || isHBATypeStrandcore(index) != 0 ||
           gAdapters[index].pciDeviceId == 0xF180;
}

// Users count adapters from 1, so index 0 is shown as 1. The 71 is returned as well, which lets
// the caller pass it straight on.
uint32_t RefuseAdapter(uint32_t index)
{
    PrintThree("Command not supported on Adapter Number: %d\n", static_cast<int>(index) + 1);
    WIN_Error = 71;
    return WIN_Error;
}

// Programs one port and records its outcome; false on failure (WIN_Error 200).
bool Program(uint32_t index, int& failures)
{
    gDirectDownloadDone[index] = kSelected;
    // A reset that fails after a good download counts as a failure here too.
    if (PciDownloadOne(index) != 0) {
        ++failures;
        WIN_Error = kDirectFailed;
        gDirectDownloadDone[index] = kFailed;
        return false;
    }
    gDirectDownloadDone[index] = kDone;
    return true;
}

bool NotDone(uint32_t index)
{
    return gDirectDownloadDone[index] == kNotSelected;
}

}  // namespace

uint32_t PciDownloadOne(uint32_t adapter)
{
    ++gPciDownloadOne;
    KXprintf("\n***** Adapter #%d Direct Download *****", static_cast<int>(adapter) + 1);
    // A failure here ends the work before the download has been started.
    if (const uint32_t rc = WarmstartReset1(adapter); rc != 0) {
        KXprintf("WarmstartReset fails\n");
        return rc;
    }
    AdapterListEntry& entry = gAdapters[adapter];
    const uint32_t status = PciInterfaceDownload(adapter, entry.ioBase, entry.romBase,
                                                 static_cast<int8_t>(entry.pciFunctionNumber), GselectedInputFileName);
    if (status != 0) {
        KXprintf("Pci Interface Download failed on adapter %d Stat %08lX\n", static_cast<int>(adapter) + 1,
                 static_cast<unsigned long>(status));
        // With gPower set, the user's power cycle replaces the reset on both paths. A failed
        // download then returns 1 instead of its own status.
        if (gPower != 0) {
            KXprintf("Please POWER CYCLE now\n");
            return 1;
        }
        // With gWarmstart set, a failed download still goes on to the reset, but its status
        // remains the result.
        if (gWarmstart == 0)
            return status;
    } else if (gPower != 0) {
        KXprintf("Successful Direct Download. Please power cycle to complete the operation!\n");
        return 0;
    }
    KXprintf("Going to RESET this adapter\n");
    SetState(entry, kStateDirectDownloadReset, true);
    SetState(entry, kStateDownloadRunning, false);
    cluMilliSecondSleep(40);
    // The warm start took the port out of service; a reset that fails leaves it there.
    if (const uint32_t reset = ResetAdapter(adapter, 1); reset != 0) {
        KXprintf("Reset failed on adapter %d Stat %08lX\n", static_cast<int>(adapter) + 1,
                 static_cast<unsigned long>(reset));
        // The download's failure outranks the reset's: the reset status is returned only when the
        // download itself succeeded.
        if (status == 0)
            return reset;
    }
    return status;
}

uint32_t DoPciInterfaceDownload()
{
    // The smaller of the two counts bounds every index used below.
    const uint32_t ports = gAdapterCount < gAdapters.size() ? gAdapterCount : static_cast<uint32_t>(gAdapters.size());
    if (gDirectDownloadDone.size() < ports)
        gDirectDownloadDone.resize(ports, kNotSelected);
    // Compared as typed, in lower case. With more than two ports, "default" is treated as a model
    // name.
    if (std::strcmp(gAdapterStr, "default") == 0 && (ports == 1 || ports == 2)) {
        if (Refused(0))
            return RefuseAdapter(0);
        KXprintf("\nForce Direct Download to default adapter");
        WIN_Error = 0;
        const bool channelB = gAdapters[0].pciFunctionNumber != 0;
        // Channel A goes first. If port 0 is channel B, two ports give the order 1, 0; a single
        // port gives 0, 0, and the loop skips the repeat. If port 0 is channel A, the order is 0,
        // 1, and 1 is skipped when there is one port.
        const uint32_t order[2] = {channelB && ports == 2 ? 1u : 0u, channelB ? 0u : 1u};
        for (uint32_t k = 0; k < 2; ++k) {
            if (order[k] >= ports || (k == 1 && order[1] == order[0]))
                continue;
            if (PciDownloadOne(order[k]) != 0)
                WIN_Error = kDirectFailed;
        }
        return WIN_Error;
    }

    // Works on copies, so gAdapterStr and the model names in the list keep their spelling.
    char wanted[sizeof gAdapterStr];
    std::snprintf(wanted, sizeof wanted, "%s", gAdapterStr);
    ToUpper(wanted);
    std::fill(gDirectDownloadDone.begin(), gDirectDownloadDone.end(), kNotSelected);
    int matches = 0, failures = 0;
    for (uint32_t j = 0; j < ports; ++j) {
        char model[sizeof gAdapters[j].modelName];
        std::snprintf(model, sizeof model, "%s", gAdapters[j].modelName);
        ToUpper(model);
        if (std::strcmp(model, wanted) != 0 || IsItDirectDownloadJedecID1() == 0)
            continue;
        ++matches;
        if (Refused(j))
            return RefuseAdapter(j);
        // gOtherChannel is read after IsItDC has run, and copied at once so that later calls
        // cannot change it under the loop.
        const bool dual = IsItDC(j) != 0 && gOtherChannel < ports;
        const uint32_t other = gOtherChannel;
        if (gAdapters[j].pciFunctionNumber == 0) {
            if (!NotDone(j))
                continue;
            KXprintf("\nadapter #%d channel A\n", static_cast<int>(j) + 1);
            KXprintf("DirectDownload to channel A now\n");
            // When channel A fails, channel B is not programmed in this step; it stays unselected
            // and can still get its own turn later in the loop.
            if (!Program(j, failures))
                continue;
            if (dual && NotDone(other)) {
                KXprintf("\nadapter #%d channel B\n", static_cast<int>(other) + 1);
                KXprintf("DirectDownload to channel B now\n");
                Program(other, failures);
            }
            continue;
        }
        if (!NotDone(j))
            continue;
        KXprintf("\nadapter #%d channel B\n", static_cast<int>(j) + 1);
        // Channel B was met first, so its partner is programmed ahead of it; B follows whatever
        // the outcome for A.
        if (dual && NotDone(other)) {
            KXprintf("\nadapter #%d channel A\n", static_cast<int>(other) + 1);
            KXprintf("DirectDownload to channel A first\n");
            Program(other, failures);
        }
        KXprintf("\nDirectDownload to channel B now\n");
        Program(j, failures);
    }
    if (matches == 0) {
        std::snprintf(szTempBuffer, sizeof szTempBuffer, "Invalid Adapter Name");
        PrintTwo();
        WIN_Error = 6;
        return 6;
    }
    KXprintf("\nResults:\n");
    for (uint32_t j = 0; j < ports; ++j) {
        if (gDirectDownloadDone[j] == kDone)
            KXprintf("\tadapter %d: OK\n", static_cast<int>(j) + 1);
        else if (gDirectDownloadDone[j] == kFailed)
            KXprintf("\tadapter %d: *FAIL*\n", static_cast<int>(j) + 1);
        else if (gDirectDownloadDone[j] == kSelected)
            KXprintf("\tadapter %d: Not Done\n", static_cast<int>(j) + 1);
    }
    // Once ports have been tried, the return value is 0 and WIN_Error tells the result: 200 if at
    // least one port failed.
    WIN_Error = failures != 0 ? kDirectFailed : 0;
    return 0;
}
