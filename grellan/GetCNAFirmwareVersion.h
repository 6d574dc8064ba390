// Build versions of converged-adapter image files (".ufi") and of object firmware files (".grp")
// as grellan's image records hold them.
#ifndef GRELLAN_GET_CNA_FIRMWARE_VERSION_H
#define GRELLAN_GET_CNA_FIRMWARE_VERSION_H

#include "Download_KOVA.h"  // the header records, their readers and the build-string decoder
#include "FlashFileSys.h"   // the ".grp" header and its checks

struct CLUImage;

// Fills the record's generation, version text and revision flags from a ".ufi" file.
int getUFIBuildVersion(const char* path, CLUImage* image);

// 0 when the name carries ".grp" or ".GRP", else 194.
int isTorvikFirmwareFile(const char* fileName);
// The leading digits and dots of the header's version text into out (room for 64 bytes): 0, or 1
// when the text fills all 128 bytes (out is then empty).
int GetTorvikBuildString(char* out, const _GRP_HEADER* header);
// Checks a ".grp" file's header and gives its signature half and version text: 0, 194 (name),
// 199 (cannot open), 197 (shorter than the header), 1 (bad header or version).
int getGRPBuildString(uint16_t* signatureHalf, const char* path, char* version);
// Fills the record's version and generation (32 object image, 64 sixth generation) from a ".grp" file.
int getGRPBuildVersion(const char* path, CLUImage* image);

#endif
