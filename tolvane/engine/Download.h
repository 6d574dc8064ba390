// The download engine's one entry point: classifies the image file by its name's extension and the
// adapter by its class, and hands the work to the converged download (".ufi" through the management
// library), the object download (".grp" written as "/prg") or the Fibre Channel download (relative
// and absolute images).
#ifndef TOLVANE_DOWNLOAD_H
#define TOLVANE_DOWNLOAD_H

#include <cstdint>
#include <string>

// Progress callbacks; either may be null. The text callback takes a step name ("Opening File"...),
// the percent callback the percentage done (the front end passes dispDlStr and dispDlInt).
using DownloadTextCallback = void (*)(const char* step);
using DownloadPercentCallback = void (*)(int percent);

// File kinds.
inline constexpr int kImageKindNone = 0;  // relative or absolute, told by the first word
inline constexpr int kImageKindAll = 1;
inline constexpr int kImageKindDwc = 2;
inline constexpr int kImageKindBwc = 3;
inline constexpr int kImageKindFwc = 4;
inline constexpr int kImageKindUfi = 10;
inline constexpr int kImageKindGrp = 14;

// The kind of an image file from the extensions anywhere in its name (".all"/".ALL", ".dwc"/".DWC",
// ".bwc"/".BWC", ".fwc"/".FWC", ".ufi"/".UFI", ".grp"/".GRP"; the later in this order wins); the
// directories and mixed case do not count.
int GetImageFileKind(const char* fileName);

// The name as a script line gives it: trailing carriage returns and line feeds removed.
std::string StripLineEnd(const char* fileName);

// Writes the image file into the adapter (0-based index). 0 success; a command error (70, 7, 14,
// 80, 89, 90, or the converged path's) on the paths that set WIN_Error; otherwise a download status
// of the Fibre Channel path.
uint32_t UpdateWispenFirmwareWithFeedback(uint32_t adapter, const char* fileName, DownloadTextCallback text,
                                          DownloadPercentCallback percent);

// Converged download of one function: checks, flash upgrade, and the command error (also stored in
// WIN_Error).
uint32_t DownloadCNAImage1(uint32_t adapter, const char* imagePath, int ignored = 0);

// The PCI revision id (configuration byte 8) of a Fibre Channel driver port's function: 0 with the
// id, else the library's failure.
int ReadFunctionRevisionId(uint32_t adapter, uint32_t* revision);

// The Fibre Channel download (relative and absolute images, file kinds 0 to 4) of the given name as
// the caller gave it: a download status, 0 success.
uint32_t DownloadFibreChannelImage(uint32_t adapter, const char* fileName, int kind, DownloadTextCallback text,
                                   DownloadPercentCallback percent);

#endif
