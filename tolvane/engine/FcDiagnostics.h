// The utility's test commands: parameter parsers of the loopback and DMA tests, the Fibre Channel
// PCI, internal and external loopback tests and their loop, and the converged DMA and network
// loopback tests through the management layer.
#ifndef TOLVANE_FC_DIAGNOSTICS_H
#define TOLVANE_FC_DIAGNOSTICS_H

#include "DiagServices.h"

#include <array>
#include <cstdint>

// Test globals: written by the parsers, read by the tests. GTestMask (wintolvane.h) is set by the
// command dispatcher; gAdapterUnderTest (AdapterList.h) holds one flag per Fibre Channel
// adapter, 1 = test it.
extern uint32_t GTestLoopCount;             // cycles per Fibre Channel test (r=)
extern uint32_t GTestErrorOpt;              // o=: 1 stop all tests, 2 repeat the failing test, 3 go on
extern uint32_t gLoopbackTestType;          // converged loopback: 1 MAC, 2 PHY, 3 one-port (external)

inline constexpr uint32_t kTestMaskPci = 1;
inline constexpr uint32_t kTestMaskInternal = 2;
inline constexpr uint32_t kTestMaskExternal = 4;

// The Fibre Channel loopback's frame.
inline constexpr uint32_t kLoopbackFrameBytes = 4096;
extern std::array<uint8_t, kLoopbackFrameBytes> XmitBuf;
extern std::array<uint8_t, kLoopbackFrameBytes> RcvBuf;

// The PCI loopback's buffers and its request (MBX_RUN_BIU_DIAG64): the transmit and receive
// buffer descriptors at bytes 8 and 20.
inline constexpr uint32_t kPciLoopbackBytes = 1024;
void BuildPciLoopbackRequest(MailboxBuffer mailbox, const uint8_t* xmit, uint8_t* rcv, uint32_t size);

// Parsers over gCmdArgs[0 .. count-1]: nonzero when the parameters are accepted, 0 when refused
// (with the message printed and WIN_Error set where a code applies).
int getTestParms(int count);
int getTestParms4(int count, int external);
int getTestParms4v2(int count, uint32_t loopbackType);

// The Fibre Channel tests of GTestMask on every adapter under test; the final WIN_Error.
uint32_t RunTestThruCmd();
// 0 passed, 1 failed.
uint32_t RunPciLoopbackTest64(uint32_t adapter);
// 0 passed; 2 port attributes unreadable, 9 no loopback possible, 25 repeated failures, 200 failed.
uint32_t RunLoopbackTest(uint32_t adapter, int internal);
// 0 or 200.
uint32_t RetryConfigLoopback(uint32_t adapter, int internal);
// The converged tests of a converged function: the result, also in WIN_Error.
uint32_t RunDmaTest1(uint32_t adapter);
uint32_t RunOrsoNWLoopback(uint32_t adapter);
// Power-on self test: WIN_Error 0 or 49.
uint32_t RunPostTest(uint32_t adapter);

#endif
