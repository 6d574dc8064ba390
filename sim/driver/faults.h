// The faults file: injected outcomes by request kind, command and occurrence.
//
// <state>/faults, one rule a line ('#' comments):
//   KIND MATCH [host=N] [skip=N] [count=N|count=*] OUTCOME...
// KIND    mbox (MATCH: command name such as READ_REV or MBX_READ_REV, code, or *),
//         vendor (MATCH: bsg vendor command number or *), attr (MATCH: attribute name or *),
//         file (MATCH: OP:NAME, a rename to NAME or an fsync of NAME, e.g. rename:krd.conf; a trailing
//         * matches any rest: fsync:krd.conf*),
//         scsi (MATCH: SCSI opcode name such as INQUIRY, or code), els (MATCH: ELS command name such
//         as ECHO or RNID, or code), ct (MATCH: CT command name such as GID_FT, or code)
// lun     scsi rules: only commands to that LUN number
// skip    matching requests let through before the rule applies (default 0)
// count   how many matching requests it applies to after that (default 1; * for all)
// OUTCOME busy | status=V | rsp_info=V | short=N | empty | result=V | errno=E | crash | corrupt
//   busy       mailbox status 253, the command is not carried out
//   status=V   mailbox status V, the command is not carried out
//   rsp_info=V with status: the UPDATE_CFG response information
//   short=N    the reply carries only N bytes (received length N)
//   empty      the reply carries no bytes (received length 0)
//   result=V   the bsg reply's result word is V (e.g. -5)
//   errno=E    the call fails with errno E (name such as EIO or a number): SG_IO or the attribute write
//   crash      the process is killed (SIGKILL) when the request arrives
//   signal=S   file rules: the process is sent signal S (HUP, INT, QUIT, TERM or a number) when the
//              call arrives, as an interrupt from outside; a process that lives on makes the call
//   corrupt    vendor requests that return data (a loopback frame): the first byte returned is inverted;
//              mailbox commands: the first data byte after the block (the PCI loopback's echo)
//   word=OFF:V the reply block's 32-bit word at byte offset OFF reads V after the command (a
//              firmware that answers out of bounds)
//   sense=HEX  scsi: the LUN answers CHECK CONDITION with these sense bytes, no data moves
//   reject=R:E els, ct: the driver flags the reply rejected with reason R and explanation E (the
//              request is still carried out, so an answer may be in the buffer)
// Each rule counts the requests it matches in <state>/faults.seen (keyed by the rule's text), so
// occurrences are counted across all processes of the server and a new rule starts at zero.
#ifndef SIM_DRIVER_FAULTS_H
#define SIM_DRIVER_FAULTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace simdrv {

struct Fault {
    bool any = false;
    bool busy = false;
    std::optional<uint16_t> status;
    std::optional<uint32_t> rspInfo;
    std::optional<uint32_t> shortLen;
    std::optional<int32_t> result;
    int err = 0;
    bool crash = false;
    int signal = 0;  // file rules: sent to the process when the call arrives
    bool corrupt = false;  // vendor requests that return data: the first byte returned is inverted
    std::optional<std::pair<uint32_t, uint32_t>> word;  // reply block offset, value
    std::optional<std::vector<uint8_t>> sense;           // CHECK CONDITION with these sense bytes
    std::optional<std::pair<uint8_t, uint8_t>> reject;   // rejected: reason code, explanation
    std::string text;  // the rule as written, for the journal
};

// kind "mbox", "vendor", "attr", "scsi", "els", "ct" or "flashchip"; what is the command's,
// attribute's or flash-chip operation's name, code its number (a flash-chip operation's address);
// lun the LUN number of a scsi request.
Fault matchFault(const std::string& state, const std::string& kind, const std::string& what, int code, int host,
                 int64_t lun = -1);

// A file operation ("rename", "fsync") on path: 0, or the errno a rule injects (journalled; a
// crash rule kills the process).
int fileFault(const std::string& op, const std::string& path);

}  // namespace simdrv

#endif
