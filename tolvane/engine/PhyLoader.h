// The PHY firmware loader of the OEM board whose 10 Gb PHY takes its firmware from the host: a text
// image sent line by line through DOWN_LOAD mailboxes, then the PHY's application version.
#ifndef TOLVANE_PHY_LOADER_H
#define TOLVANE_PHY_LOADER_H

#include "DiagServices.h"

#include <cstdint>
#include <span>

// The line text starts at block byte 32 and only the first 128 bytes of a block travel, so a line
// whose data would run past them is refused before anything is sent.
inline constexpr uint32_t kPhyLineDataAt = 32;
inline constexpr uint32_t kPhyLineMax = 92;
// A line of at most this many characters (CR and LF included) is the image's last.
inline constexpr uint32_t kPhyLastLineMax = 76;

// Bytes of a line's text that travel: its length plus 5, rounded down to an even count.
inline constexpr uint32_t PhyLineDataBytes(uint32_t length)
{
    return (length + 5) & ~1u;
}

// The DOWN_LOAD of one line: `offset` is the byte offset of the line in the file, `number` its
// 0-based line number. The line must be at most kPhyLineMax bytes.
void BuildPhyLineRequest(MailboxBuffer mailbox, std::span<const uint8_t> line, uint32_t offset, uint32_t number,
                         bool last);
// The PHY's application-version query.
void BuildPhyVersionQuery(MailboxBuffer mailbox);

// LOADIMAGE: sends the PHY image `fileName` to the adapter, resets it and shows the new version.
// WIN_Error 0; 2 a mailbox failed; 4 the file cannot be opened or holds a line too long to send;
// 67 not the PHY board. With `pause` set the operator is asked before and after the load.
void LoadVitesseImage(uint32_t adapter, const char* fileName, int pause);

#endif
