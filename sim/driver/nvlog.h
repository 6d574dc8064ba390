// The non-volatile event log of the simulated adapters: its status and its reads.
#ifndef SIM_DRIVER_NVLOG_H
#define SIM_DRIVER_NVLOG_H

#include "mbox.h"

namespace simdrv {

// READ_EVENT_LOG_STATUS (55): the log size in bytes at block offset 8.
void readEventLogStatus(MboxCommand& c);
// The log read (58): offset in the low 12 bits of the half-word at 4, length at byte 6 (at most
// 120), marker 0x47 at byte 7; the bytes from block offset 8. Only while the port is stopped (a
// RESTART that left the port unconfigured and no reset since).
void readNvLog(MboxCommand& c);
// The restart's effect on the port: stopped when bit 0 of the request's first word asks not to
// configure it.
void noteRestart(MboxCommand& c);

}  // namespace simdrv

#endif
