// Revision texts of Fibre Channel adapters: the READ_REV listing of one board (LISTREV) and the two
// formatters of a 4-byte encoded revision, with the model name (show_encoded_rev) or with the
// two-letter image code (show_encoded_rev1) that boot versions and boot lists show.
#ifndef TOLVANE_REVISION_H
#define TOLVANE_REVISION_H

#include "DiagServices.h"
#include "DiaglibCommon.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An encoded revision from a host-order word (byte 0 the distribution fields, byte 3 the type).
encoded_rev EncodedRevOf(uint32_t word);
// The encoded revision in the first word of a program id.
encoded_rev EncodedRevOf(const PROG_ID& id);

// Version "." revision, fix level, then the distribution letter and count (neither for type X with
// count 0): "5.20A3" with upper-case letters, "5.20a3" with lower case.
std::string RevisionText(const encoded_rev& rev, bool upperCase);
// The two-letter code of an image id: family letter and kind letter, "XX" for an id without one.
std::string ImageIdCode(uint8_t id);
// The kind marker after the model name: " Init Load ", " Overlay " or a single blank.
std::string_view ImageKindMarker(uint8_t type);
// FC-PH version text of a READ_REV byte.
const char* FcphVersionText(uint8_t value);

// Model name, kind marker and lower-case revision text of the entry's adapter.
void show_encoded_rev(uint32_t index, const encoded_rev& rev, std::span<char> out);
// Two-letter code and upper-case revision text; family 0xF180 boards show the family-0 letter first.
// `out` needs room for 16 characters.
void show_encoded_rev1(uint32_t index, const encoded_rev& rev, std::span<char> out);

// The READ_REV reply fields the listings show, gathered from a mailbox block.
struct ReadRevReply {
    uint32_t word0 = 0;
    uint32_t biuRev = 0;
    uint32_t smRev = 0;
    uint32_t fwRev = 0;
    uint32_t endecRev = 0;
    uint8_t fcphLow = 0;
    uint8_t fcphHigh = 0;
    uint32_t postKernRev = 0;
    uint32_t opFwRev = 0;
    uint32_t sli1FwRev = 0;
    uint32_t sli2FwRev = 0;
    uint32_t rsvd3 = 0;
    std::string opFwName;    // 16 bytes, as stored
    std::string sli1FwName;
    std::string sli2FwName;
};
// `swapNames`: each 4-byte group of the names reversed, as older boards store them.
ReadRevReply ReadRevReplyOf(std::span<const uint8_t> mailbox, bool swapNames);

// The listing lines, without any adapter access; `model` is the name show_encoded_rev starts with.
std::string ModelRevText(const std::string& model, uint32_t word);
std::vector<std::string> FormatRev4Lines(const ReadRevReply& reply, const std::string& model);
std::vector<std::string> FormatRevLines(const ReadRevReply& reply, uint32_t family, const std::string& model);

// LISTREV on SLI-4 boards and on the others; 0, or 29 when READ_REV fails.
uint32_t displayRev4(uint32_t index);
uint32_t displayRev(uint32_t index);

#endif
