// A stand-in of the libvoska calls that tolvane's engine makes, linked into a harness in place of the
// library: every call takes its answer from a byte tape that the harness loads from the fuzz input.
// An answer is a status byte, a length byte and that many words (4 bytes each) of reply:
//   status byte below 0xC0: the call succeeds; 0xC0 and above: it returns the byte less 0xBF (1..64);
//   the reply bytes land where the real call writes its answer (a mailbox block from its status
//   half-word on, then its extension buffer; a dump buffer; a register value; a driver record).
// The engine's pauses take no time while the stand-in is linked.
// When the tape is used up every call fails with status 1, so that every loop of the engine ends;
// or, for a harness that fuzzes what the host sends rather than what the adapter answers, every call
// succeeds with no reply. Registers then read as all ones, as a bus with nothing behind it does.
#ifndef TOLVANE_FUZZ_FAKE_VOSKA_H
#define TOLVANE_FUZZ_FAKE_VOSKA_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace fakevoska {

// What the calls answer once the tape is used up.
enum class Then { Fail, Succeed };

// The answers the next calls take, in order (the bytes must outlive the calls); the register hook is
// cleared.
void Load(std::span<const uint8_t> tape, Then then = Then::Fail);

// A model of the register window in place of the tape for ReadCtlReg and WriteCtlReg: it reads or
// writes *value at offset and returns the call's status.
using Registers = std::function<uint32_t(uint32_t offset, uint32_t* value, bool write)>;
void SetRegisters(Registers registers);
// Answers not yet taken, in bytes.
size_t Left();

// For the harnesses whose input is a file the host sends: the input up to the marker is the file,
// what follows it the adapter's answers (none when the marker is missing, as in the seeds).
inline constexpr char kTapeMarker[] = "\n#fakevoska-answers\n";
struct FileAndTape {
    std::span<const uint8_t> file;
    std::span<const uint8_t> tape;
};
FileAndTape SplitInput(const uint8_t* data, size_t size);

// The front end as a harness runs it: what the commands show goes nowhere (screen and script log
// off, standard output to /dev/null), nothing waits for a key (script mode, standard input empty).
void QuietFrontEnd();

// Makes the adapter list one Fibre Channel port (index 0) of the kind a byte picks: bits 0-3 its
// PCI device id from a table of the families the engine tells apart, bit 4 SLI-4, bits 5-6 the
// mailbox data size, bit 7 a flash JEDEC id of the 2 MB parts.
void OneAdapter(uint8_t kind);

}  // namespace fakevoska

#endif
