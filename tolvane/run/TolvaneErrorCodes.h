// tolvane's command error codes (the value of WIN_Error and the exit status). grellan reads the exit
// status, so the codes it relies on live here for both programs to include.
#ifndef TOLVANE_ERROR_CODES_H
#define TOLVANE_ERROR_CODES_H

#include <cstdint>

namespace tolvane_code {
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kInvalidAdapter = 1;
inline constexpr uint32_t kOpenFile = 4;
inline constexpr uint32_t kRegionRange = 5;
inline constexpr uint32_t kDownloadFailed = 7;
inline constexpr uint32_t kNoLoopbackPlug = 9;
inline constexpr uint32_t kSelectionRange = 12;
inline constexpr uint32_t kResetFailed = 14;
inline constexpr uint32_t kReadWakeup = 19;
inline constexpr uint32_t kUpdateWakeup = 20;
inline constexpr uint32_t kTestParameters = 21;
inline constexpr uint32_t kStoppedByUser = 22;
inline constexpr uint32_t kUnknownCommand = 26;
inline constexpr uint32_t kSyntax = 27;
inline constexpr uint32_t kScriptOnly = 28;
inline constexpr uint32_t kNoAllOption = 35;
inline constexpr uint32_t kInvalidLun = 36;
inline constexpr uint32_t kNoBootImage = 39;
inline constexpr uint32_t kWriteWwnFailed = 43;
inline constexpr uint32_t kNotInScript = 44;
inline constexpr uint32_t kNoAdapters = 45;
inline constexpr uint32_t kMissingParameters = 50;
inline constexpr uint32_t kArgumentLength = 51;
inline constexpr uint32_t kInvalidTopology = 52;
inline constexpr uint32_t kBadValue = 55;
inline constexpr uint32_t kNoLibrary = 56;
inline constexpr uint32_t kNonNumeric = 57;
inline constexpr uint32_t kNoMemory = 62;
inline constexpr uint32_t kBoardListMismatch = 63;
inline constexpr uint32_t kPciConfigRead = 64;
inline constexpr uint32_t kImageType = 68;
inline constexpr uint32_t kNotSupported = 71;
inline constexpr uint32_t kNoKova = 72;
inline constexpr uint32_t kNoNicAdapter = 75;
inline constexpr uint32_t kNotRoot = 78;
inline constexpr uint32_t kRebootToActivate = 80;   // success: active after a reboot
inline constexpr uint32_t kZeroAddress = 84;
inline constexpr uint32_t kDownloadTwice = 87;      // success: download again after a reboot
inline constexpr uint32_t kNoSignature = 89;
inline constexpr uint32_t kBadSignature = 90;
inline constexpr uint32_t kReadNvFailed = 33;

// The exit status that stands for a code above 255, which the exit status cannot carry.
inline constexpr int kExitCodeTooLarge = 255;
}  // namespace tolvane_code

// 0, 80 and 87 count as success for the completion line.
constexpr bool IsSuccessCode(uint32_t code)
{
    return code == tolvane_code::kOk || code == tolvane_code::kRebootToActivate ||
           code == tolvane_code::kDownloadTwice;
}

// The exit status of a command error code: 0-255 unchanged; a larger code would wrap (256 -> 0, a
// failure reported as success), so it exits with one fixed non-zero value instead.
constexpr int ExitStatusOf(uint32_t code)
{
    return code <= 255 ? static_cast<int>(code) : tolvane_code::kExitCodeTooLarge;
}

#endif
