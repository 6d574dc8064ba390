// Adapter I/O services of the download engine that discovery and the listings call: region reads
// and the mailbox paths.
#ifndef TOLVANE_ENGINE_SERVICES_H
#define TOLVANE_ENGINE_SERVICES_H

#include "DiagServices.h"

#include <cstdint>
#include <span>

// Reads `*length` bytes of configuration region `region` from `offset` into `buffer`; 0 with the
// length read in `*length`, else the failing status.
uint32_t DumpConfigRegion(uint32_t adapter, uint32_t region, uint32_t offset, uint32_t* length,
                          std::span<uint8_t> buffer);
// Sends a prepared mailbox (SLI-2/3 path; IssueMbox4 the SLI-4 path); 0, or the mailbox status.
uint32_t IssueMbox1(uint32_t adapter, MailboxBuffer mailbox);
uint32_t IssueMbox4(uint32_t adapter, MailboxBuffer mailbox);

#endif
