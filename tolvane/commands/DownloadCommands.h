// The pure rules of the DOWNLOAD and JUMPER commands, apart from their handlers.
#ifndef TOLVANE_DOWNLOAD_COMMANDS_H
#define TOLVANE_DOWNLOAD_COMMANDS_H

#include <cstdint>

struct ParsedParams;

// The model download runs when an a= word comes after the last n= word (word positions, 0 for none).
bool ModelDownloadSelected(bool hasModel, int lastModelWord, int lastAdapterWord);
// The same rule over the parsed parameters and the word table of a DOWNLOAD line.
bool ModelDownloadRequested(const ParsedParams& params, int wordCount);

// The texts and command error code of a download status on entry `index`, by the adapter's kind;
// Fibre Channel and Torvik adapters are reset here when the status asks for it.
uint32_t DownloadOutcome(uint32_t status, uint32_t index);

// Byte 8 of the wakeup parameters after a JUMPER selection (0, 1 or 2) with region 6 or 7: bits 5
// to 7 kept as read.
uint8_t BootSelectByte(uint8_t current, uint32_t selection, uint32_t region);

#endif
