// Host attributes of the simulated driver beyond the board modes: the driver parameters, the
// control-register window, and the link statistics the mailbox reports.
#ifndef SIM_DRIVER_HOSTATTRS_H
#define SIM_DRIVER_HOSTATTRS_H

#include "mbox.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace simdrv {

// The word the driver wants in front of every register value written to "ctlreg".
constexpr uint32_t kCtlRegSignature = 0x54464344;

// A driver parameter attribute ("tfcd_topology"): names of the parameter table.
bool isParamAttribute(const std::string& attr);
// A write of "[nolip ]VALUE": 0, or EINVAL (bad text or value out of range), EPERM (not
// changeable while the driver runs).
int paramWrite(int host, const std::string& attr, const std::string& value);

// A write of the 8-byte register record (signature, value) at a register's byte offset; the value
// lands in the register. 0 or the errno of the refusal. Journals and applies faults itself.
int ctlregWrite(int host, const std::string& record, off_t offset);
// The flash chip behind the register window of an adapter that describes one (flashchip.type): a
// register write just made through fd (the ctlreg file, open for reading and writing) drives the
// chip, whose answers land in the window's registers; `flashchip` fault rules of host apply. Caller
// holds the board lock.
void flashChipWrite(const sim::Adapter& a, const std::string& state, int host, int fd, off_t offset, uint32_t value);

// The statistics-collection control attribute ("tfcd_stat_data_ctrl", "zorvfcoe_stat_data_ctrl").
bool isStatCtrlAttribute(const std::string& attr);
// A command written to it: "setbucket linear|power2 BASE STEP", "destroybucket", "start", "stop",
// "reset" (zeroes the counts of the data attribute). 0, EINVAL (bad command, start without a
// bucket) or EBUSY (the bucket changes while collection runs).
int statCtrlWrite(int host, const std::string& attr, const std::string& command);

// MBX_READ_LNK_STAT: the host's link error counters from its FC transport statistics.
void readLnkStat(MboxCommand& c);

}  // namespace simdrv

#endif
