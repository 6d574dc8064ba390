// The firmware matrix "fwmatrix.txt" and the update decisions: for every record of an update run,
// which firmware and boot image applies (by matrix or, with /auto, from the image directory) and
// whether it replaces what is installed.
#ifndef GRELLAN_MATRIX_H
#define GRELLAN_MATRIX_H

#include "CLUImage.h"

#include <cstddef>
#include <string>
#include <vector>

struct HbaRecord;

// Longest matrix line (without its line feed); a longer one is one invalid line as a whole.
constexpr size_t kMatrixLineMax = 255;

// Largest matrix file taken (a matrix names one image per model).
constexpr size_t kMatrixFileMax = 16 * 1024 * 1024;

// Opens the matrix file as `matrix`: the file is opened without waiting, taken only when it is a
// regular file, and read whole at once, a read error failing the open; `matrix` then reads that
// text, so no later look-up can meet a read error. False (and `matrix` null) with errno on any failure.
bool openFwMatrix(const char* path);

// One line of the matrix: its blank-separated words, or overLong for a line beyond the limit.
struct MatrixLine {
    bool overLong = false;
    std::vector<std::string> words;
};
// The next whole line of the file; false at its end.
bool readMatrixLine(FILE* file, MatrixLine& line);
// A file or model word as the matrix holds it: "INVALID_FILE" for 32 characters or more.
std::string matrixWord(const std::string& word);

// 0 when the word names a model of the devices table (case ignored), else 1. typeOut (room for 20)
// receives the row's empty type text.
int isSupportedHBA(const char* word, char* typeOut);
void verifyFWmatrixEntries();
// 1 when some line matches the record (the last one decides), else 0; both outs (room for 32)
// "NONE" then.
int getFwMatrixMatch(HbaRecord* rec, char* fwFile, char* bcFile);

// A record with a value the listing could not read (PCI ids or location, the installed four-part
// firmware version) is not updated: it is reported with a failure status and counted as a failed
// download, and true is returned. False for any other record, which is left as it was.
bool refuseUnreadRecord(HbaRecord* rec);

void useFwMatrix(HbaRecord* rec);
void useAutoDiscovery(HbaRecord* rec);

int updateNeeded(const HbaRecord* rec, const CLUImage* installed, const CLUImage* image);
int attemptAutoDownload(HbaRecord* rec, const CLUImage* image, int purpose);
int attemptBootCodeUpgrade(HbaRecord* rec);
int attemptBootCodeDownload(const char* typeCode, HbaRecord* rec, const CLUImage** image);
int attemptFinalBootCodeDownload(HbaRecord* rec, const char* typeCode, const CLUImageList& list, int matchLength);
int isGreater(const char* a, const char* b, int start);

#endif
