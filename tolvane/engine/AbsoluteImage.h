// Absolute image files: the records of ".dwc", ".bwc", ".fwc" and ".all" files (AIF header and
// image), the image family of a file, the compatibility check of a record with an adapter, and the
// walk over the relative images a firmware record carries.
#ifndef TOLVANE_ABSOLUTE_IMAGE_H
#define TOLVANE_ABSOLUTE_IMAGE_H

#include "AllowList.h"
#include "DiaglibCommon.h"

#include <cstdint>
#include <cstdio>
#include <functional>

// The first embedded relative image of a DWC record starts after the header and one word.
inline constexpr uint32_t kDwcFirstPrg = 132;
// Embedded images one record is walked for before its chain is refused.
inline constexpr uint32_t kMaxRecordPrgs = 64;
inline constexpr long kAbsFamilyOffset = 624;

// Family code of the image from the id byte of the file's word at offset 624; the kind byte receives
// 0xC0, 0x78, 0x7A or 0xE0. 0xFFF90001 when the word cannot be read.
uint32_t GetAbsImageType(std::FILE* file, uint8_t* kind);
// The family table of GetAbsImageType for one id byte (pure).
uint32_t AbsFamilyOfId(uint8_t id, uint32_t wholeWord, uint8_t* kind);

// 0 when the record (file positioned after its header) may be written to the adapter; 0xFFF70001,
// 0xFFF90001, 0xFFEB0000 or the PRG header reader's status otherwise. The position is kept.
int CheckAbsImageFile(uint32_t adapter, std::FILE* file, const AIF_HEADER* header);

// Pure decisions of the id tables (the adapter's facts, the image's id; a message to print or null).
AllowDecision DecideDwcType7(const AllowListAdapter& adapter, uint8_t id);
// insideDwc: the rows of the embedded boot images (no 0xFB00 and 0xFE04 rows).
AllowDecision DecideBootBios(const AllowListAdapter& adapter, uint8_t id, bool insideDwc);
// The AWC family rule: true when the image family (and kind byte) suits the adapter family.
bool AwcFamilyAccepted(uint32_t adapterFamily, uint32_t imageFamily, uint8_t kind);
// The ".all" skip list of AWC records whose version the adapter already runs.
bool AwcSkipPair(uint32_t adapterFamily, uint32_t imageFamily);

// Walks the relative images of the absolute record at recordOffset: visit(header, imageOffset) is
// called with the file positioned after each 48-byte header; a nonzero visit result ends the walk
// with it. Ends with 0 at the 0xFFFFFFFF length word, at the end of the record's image or file;
// INVALID_IMAGE_ERROR for a member shorter than its header, one that runs past the record, or a chain
// longer than kMaxRecordPrgs; ERROR_READING_FILE when a seek fails.
int WalkRecordPrgs(std::FILE* file, long recordOffset, const AIF_HEADER& aif,
                   const std::function<int(const PRG_HEADER&, long)>& visit);

#endif
