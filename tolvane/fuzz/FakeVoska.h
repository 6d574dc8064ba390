// A stand-in of the libvoska calls that tolvane's engine makes, linked into a harness in place of the
// library: every call takes its answer from a byte tape that the harness loads from the fuzz input.
// An answer is a status byte, a length byte and that many words (4 bytes each) of reply:
//   status byte below 0xC0: the call succeeds; 0xC0 and above: it returns the byte less 0xBF (1..64);
//   the reply bytes land where the real call writes its answer (a mailbox block from its status
//   half-word on, then its extension buffer; a dump buffer; a register value; a driver record).
// When the tape is used up every call fails with status 1, so that every loop of the engine ends.
#ifndef TOLVANE_FUZZ_FAKE_VOSKA_H
#define TOLVANE_FUZZ_FAKE_VOSKA_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace fakevoska {

// The answers the next calls take, in order (the bytes must outlive the calls).
void Load(std::span<const uint8_t> tape);
// Answers not yet taken, in bytes.
size_t Left();

// Makes the adapter list one Fibre Channel port (index 0) of the kind a byte picks: bits 0-3 its
// PCI device id from a table of the families the engine tells apart, bit 4 SLI-4, bits 5-6 the
// mailbox data size, bit 7 a flash JEDEC id of the 2 MB parts.
void OneAdapter(uint8_t kind);

}  // namespace fakevoska

#endif
