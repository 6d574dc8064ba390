// What grellan tells its caller in text: kit query lines, download result lines and summaries,
// the closing status message with the exit code, the reboot advice and the /iv answer.
#ifndef GRELLAN_STATUS_H
#define GRELLAN_STATUS_H

#include <cstddef>

struct HbaRecord;

// Per-download outcome messages, indexed by fwDownloadStatus / bcDownloadStatus; "" ends the table.
extern const char* const statusSummaryArray[];
constexpr size_t kStatusSummaryCount = 25;

// Kinds of a query line.
constexpr int kQueryPlain = 0;           // nothing appended
constexpr int kQuerySupportedFw = 1;     // ", Supported Firmware=" with the image
constexpr int kQuerySupportedBc = 2;     // ", Supported Boot Code=" with the image
constexpr int kQueryNoFw = 3;            // ", Supported Firmware=NONE"
constexpr int kQueryNoBc = 4;            // ", Supported Boot Code=NONE"

void printVNY_Query(const HbaRecord* rec, const char* supportedImage, int kind);
void printInventoryModeQuery(const HbaRecord* rec, const char* supportedImage, int kind);
void printExecutionModeQuery(const HbaRecord* rec, const char* supportedImage, int kind);
void printFwLine(char* out, size_t outSize, const HbaRecord* rec, const char* newVersion, const char* item,
                 const char* oldVersion, const char* imageFile);
void printOpNotNeeded(const HbaRecord* rec, const char* item);
void printDownloadSummary();
void printUnsupportedHbaSummary();
void printVerboseSummary(int unsupportedCount);
int printExecutionModeStatusMsg();
int printInventoryModeStatusMsg();
void printRebootMessage();
int printDecodedImageVersion(const char* path);
void printCNAFirmwareVersion(const HbaRecord* rec);
void printSwitches();
void printFWMatrixMatch(const HbaRecord* rec, const char* matrixType);

#endif
