// Build versions of converged-adapter image files (".ufi") as grellan's image records hold them.
#ifndef GRELLAN_GET_CNA_FIRMWARE_VERSION_H
#define GRELLAN_GET_CNA_FIRMWARE_VERSION_H

#include "Download_KOVA.h"  // the header records, their readers and the build-string decoder

struct CLUImage;

// Fills the record's generation, version text and revision flags from a ".ufi" file.
int getUFIBuildVersion(const char* path, CLUImage* image);

#endif
