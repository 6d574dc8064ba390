// The image record: one image file, or one installed version, with its version encodings; image
// lists sorted newest first, the version comparisons and the update tests.
#ifndef GRELLAN_CLU_IMAGE_H
#define GRELLAN_CLU_IMAGE_H

#include "DiaglibCommon.h"

#include <cstdint>
#include <list>

// imageType codes.
constexpr uint32_t FC_IMAGE = 1;
constexpr uint32_t QB2_IMAGE = 2;
constexpr uint32_t QB3_IMAGE = 3;
constexpr uint32_t QB4_IMAGE = 4;
constexpr uint32_t GRP_IMAGE = 32;
constexpr uint32_t GRP_G6_IMAGE = 64;

// extType codes.
constexpr uint32_t ALLext = 1;
constexpr uint32_t PRGext = 5;
constexpr uint32_t UFIext = 10;
constexpr uint32_t GRPext = 14;

// Purposes of the file-name test.
constexpr int kPurposeFirmware = 0;
constexpr int kPurposeBootCode = 1;
constexpr int kPurposeEither = 2;

struct CLUImage {
    struct encoded_rev encoded_rev;  // FC images: the first word of the PROG_ID; else zero
    uint32_t CNAMajorVer;
    uint32_t CNAMinorVer;
    uint32_t CNAReleaseVer;
    uint32_t CNABuildVer;
    char legacyType[8];
    uint32_t imageType;
    uint32_t extType;
    char filename[64];
    char decodedVersion[64];
    char sortedVersion[64];
    uint8_t isQBR;
    uint32_t asicRevisionId;
};

// An image list; the front is the newest image.
using CLUImageList = std::list<CLUImage>;

// Predicates on imageType.
int isKXImage(const CLUImage* image);
int isQBImage(const CLUImage* image);
int isGRPImage(const CLUImage* image);
int isGRP_G6_Image(const CLUImage* image);
int isFourTupleImage(const CLUImage* image);

// Scans dirPath (ending in '/') for accepted image files: status 0 when one was accepted, 6 when
// the directory cannot be opened, else 1.
CLUImageList makeFileNameList(const char* dirPath, int* status, int purpose);
// Fills a caller-owned record from one named file: 0, 1, or the reader's status.
int initFileImage(CLUImage* image, const char* dirPath, const char* fileName, int purpose);
// 0 accepted (extType set), 1 not accepted, 4 bad arguments.
int isValidFileExtension(const char* fileName, uint32_t* extType, int purpose);
// 0, 6 for a kind that is not read, 4, or the reader's status.
int verifyFwFile(const char* filePath, CLUImage* image);

// Splits a dotted four-part version; 0, 4 (fewer than four parts or bad arguments), 8.
int encodeCNAVersion(uint32_t* major, uint32_t* minor, uint32_t* release, uint32_t* build,
                     uint32_t workSize, const char* version);
int padVersionString(CLUImage* image);
// out holds at least 15 characters.
int padKxFwVersionString(char* out, const char* version);
int isGreaterFCVersion(const char* a, const char* b);
int isGreaterCNAVersion(const CLUImage* a, const CLUImage* b);
void addFileNameToList(const CLUImage& image, CLUImageList& list);
int isUpdateNeededCNA(const CLUImage* installed, const CLUImage* image, int equalCounts);
int isUpdateNeededFC(const CLUImage* installed, const CLUImage* image, int equalCounts);
int decodeRawFCBuildString(CLUImage* image, const char* version);

const CLUImage* getFirstCNAMatch(uint32_t imageType, const CLUImageList& list);
const CLUImage* getFirstQBRMatch(const CLUImage* adapter, const CLUImageList& list);
const CLUImage* getFirstQB4Match(const CLUImage* adapter, const CLUImageList& list);
const CLUImage* getFirstMatch(const char* prefix, const CLUImageList& list, int oneLetter);

// Version gates on four-part versions.
int compareTuple(uint32_t current, uint32_t reference);
int isSupportedQB2FirmwareVersion(uint32_t major, uint32_t minor, uint32_t release, uint32_t build);
int isCompatibleQB2FirmwareImage(const CLUImage* image);
int isTorvikMissingObjsFWVersion(uint32_t major, uint32_t minor, uint32_t release, uint32_t build);
int isTorvikInterimFWVersion(uint32_t major, uint32_t minor, uint32_t release, uint32_t build);
int requiresInterimTorvikDownload(uint32_t major, uint32_t minor, uint32_t release, uint32_t build);
int isSupportedNimborFw(uint32_t major, uint32_t minor, uint32_t release, uint32_t build);

// Debug listings (dbg.log only).
void printCLUImage(const CLUImage* image);
void printCLUImageList(const CLUImageList& list);
const char* printCLUImageType(uint32_t imageType);
const char* printCLUImageExtType(uint32_t extType);
void printLegacyEncodedRev(uint32_t version, uint32_t revision, uint32_t fixlevel, uint32_t distType,
                           uint32_t distCount);
void printCNAEncodedRev(const CLUImage* image);

#endif
