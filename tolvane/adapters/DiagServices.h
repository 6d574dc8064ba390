// Adapter I/O services that identification asks of the download engine: revision reads, region dumps,
// the family code, the SRAM probe and the VPD reader. The download engine implements them.
#ifndef TOLVANE_DIAG_SERVICES_H
#define TOLVANE_DIAG_SERVICES_H

#include <cstddef>
#include <cstdint>
#include <span>

// The mailbox buffer of the revision reads: a 256-byte mailbox block and room behind it.
inline constexpr size_t kMailboxBufferBytes = 384;
using MailboxBuffer = std::span<uint8_t, kMailboxBufferBytes>;

// Where the READ_REV reply words sit in the mailbox block (the variant starts at byte 4).
inline constexpr size_t kReadRevBiuRevOffset = 8;
inline constexpr size_t kReadRevSmRevOffset = 12;

// VPD as the VPD reader leaves it for one adapter at a time. Texts are cut to their fields.
struct VpdRecord {
    char SN[32];       // serial number
    uint32_t present;  // 1 once VPD was found
    char V1[256];
    char V2[80];       // the VPD model name
    char V3[256];      // the image allow list
    char V4[20];
};

// The shared record; the VPD reader fills it for one adapter at a time.
extern VpdRecord vpd;

// READ_REV on the SLI-2/3 mailbox path. Clears the buffer; the reply stays in it. 0, else the mailbox status.
uint32_t ReadRev(uint32_t adapter, MailboxBuffer mailbox);
// READ_REV on the SLI-4 mailbox path. Prints "Failed IssueMbox4\n" on failure. 0, else the mailbox status.
uint32_t ReadRev4(uint32_t adapter, MailboxBuffer mailbox);

// Reads words x 4 bytes of configuration region `region` from byte `offset` into `buffer`, which must hold
// them all. Returns 0 and the bytes read, or the failing status with bytesRead 0.
uint32_t DumpConfigurationData(uint32_t adapter, std::span<uint8_t> buffer, uint32_t region, uint32_t words,
                               uint32_t offset, uint32_t* bytesRead);

// The family code of the adapter, as AdapterFamily_DOS gives it.
uint32_t AdapterFamily(uint32_t adapter);

// Reads the two SRAM size words at adapter address 0x788. 0 on success; else nonzero, outputs unchanged.
uint32_t GetMaxSramSize(uint32_t adapter, uint32_t* maxRbusSize, uint32_t* maxIbusSize);

// Clears `record`, reads up to 1024 bytes of the adapter's VPD and fills SN and V1 to V4; prints every
// keyword when `print` is set. 0; 15 when the read fails (141 for a converged function not running SLI-4),
// after printing "Attempt to read VPD information fails. Adapter #%d - RM_STATUS = %d".
int CLU_PrintVPD(int adapter, VpdRecord* record, uint8_t print);

#endif
