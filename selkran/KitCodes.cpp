// The flash kit's exit codes mapped to selkran's.
#include "KitCodes.h"

#include "Component.h"

// Looks the kit's exit code up in a fixed table and returns selkran's result, the log text and the
// advice flag together, while KitQueryFailed classifies the same codes for a query run.
KitOutcome MapKitExitCode(int kitCode) {
    switch (kitCode) {
    case 0:
        return {kExitRebootNeeded, "All updates were successful.  Reboot needed.\n", false};
    case 1:
        return {kExitNothingDone, "No operation performed.  No updates needed or discovery command executed.\n",
                false};
    // Five codes share one outcome, so the log text does not tell them apart.
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return {kExitFailed, "All updates failed.\n", false};
    // Codes 11 to 16 all give kExitFailed and ask for advice, whatever their text says.
    case 11:
        return {kExitFailed, "All updates were successful.  Skipped any XR481QT or MK300V CNAs.\n", true};
    case 12:
        return {kExitFailed, "No updates needed.  Skipped any XR481QT or MK300V CNAs.\n", true};
    case 13:
        return {kExitFailed, "All updates failed.  Skipped any XR481QT or MK300V CNAs.\n", true};
    case 14:
        return {kExitFailed, "Some updates failed.  Skipped any XR481QT or MK300V CNAs.\n", true};
    case 15:
        return {kExitFailed, "No supported hardware found.  Skipped any XR481QT or MK300V CNAs.\n", true};
    case 16:
        return {kExitFailed, "No updates available.  Skipped any XR481QT or MK300V CNAs.\n", true};
    default:
        return {kitCode, nullptr, false};
    }
}

bool KitQueryFailed(int kitCode) {
    // Codes 4 to 6 are not included, although MapKitExitCode treats them like 2 and 3.
    return kitCode == 2 || kitCode == 3 || kitCode == 13 || kitCode == 14;
}
