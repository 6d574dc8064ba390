// Direct programming of an adapter's parallel flash chip through its register window.
#include "DirectFlash.h"

#include "CommonCode.h"
#include "NamedFile.h"
#include "diaglib.h"

#include <array>
#include <memory>
#include <vector>

uint32_t FlashDevice = 0;
uint32_t IntelType = 0;
uint32_t AMDtype = 0;
uint16_t ReadModeCmd = 0xFF;
uint32_t ManufactureCode = 0;
uint32_t FlashSize = 0;
uint32_t SectorSize = 0;
uint32_t SectorCount = 0;
uint32_t TotalFlashSize = 0;
uint32_t sectorBase = 0;
uint32_t ROMbase = 0;
uint32_t channel = 0;
uint32_t ioBase = 0;

namespace {

constexpr uint32_t kReadDone = 0x10;
constexpr uint32_t kOwned = 0x02;
constexpr uint32_t kOwnershipPolls = 127;
constexpr uint32_t kReadPolls = 0xFFFFFF;
constexpr uint32_t kReadyFirstTimeout = 0x1FFFFF;
constexpr uint32_t kStatusFirstTimeout = 0xFFFFFF;
constexpr uint32_t kAmdProgramTimeout = 0x1FFFFFF;
constexpr uint8_t kStatusReady = 0x80;
constexpr uint8_t kStatusEraseError = 0x20;
constexpr uint8_t kStatusProgramError = 0x10;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Set by the first register write the adapter did not take. From then on the chip never saw the
// commands its answers would follow, so every wait and every step ends at once as a failure; only
// the ownership register is still written, to hand the flash back.
bool writeFailed = false;

// The count-down the chip's lock commands need between steps.
void ShortPause()
{
    volatile int count = 20;
    while (count > 0)
        count = count - 1;
}

// One CFI read: the word at `address`, false after the watchdog ran out (`value` the last register).
bool CfiRead(uint32_t address, uint32_t* value)
{
    uint32_t reg = 0;
    CommonWriteData(kFlashReadAddr, address);
    for (uint32_t n = 0; n < kReadPolls && !writeFailed; ++n) {
        reg = ReadIoReg(ioBase, kFlashReadData);
        if ((reg & kReadDone) != 0) {
            *value = reg >> 16;
            return true;
        }
    }
    *value = reg;
    return false;
}

// A read whose watchdog ran out ends the download; the slash-n texts are the system's own. A read
// that could not even be asked for was reported when its write failed.
bool CfiTimeout(uint32_t reg, bool slashN)
{
    if (!writeFailed)
        KXprintf(slashN ? "CFI watch dog time out: data %08lx/n" : "CFI watch dog time out: data %08lx\n",
                 static_cast<unsigned long>(reg));
    return false;
}

// One CFI read with its timeout message; false ends the identification.
bool CfiReadOrTimeout(uint32_t address, uint32_t* value, bool slashN)
{
    return CfiRead(address, value) || CfiTimeout(*value, slashN);
}

bool IntelReady(uint32_t status)
{
    return (status & kStatusReady) != 0;
}

// False when the chip never got ready.
bool ClearStatusAndWait()
{
    IssueSequenceCmd(sectorBase, 0x50);
    return IntelReady(waitForReady_INTEL());
}

// Polls the status register until the chip is ready. A chip still busy at the first timeout is
// given up: the operator is told once and the last status (without the ready bit) is returned.
uint32_t PollStatus(bool reissue, uint32_t timeout)
{
    if (!reissue) {
        IssueSequenceCmd(sectorBase, 0x70);
        CommonWriteData(kFlashReadAddr, sectorBase);
    }
    uint32_t status = 0;
    for (uint32_t polls = 0; polls < timeout; ++polls) {
        if (reissue) {
            IssueSequenceCmd(sectorBase, 0x70);
            CommonWriteData(kFlashReadAddr, sectorBase);
        }
        if (writeFailed)
            return 0;  // never ready
        status = (ReadIoReg(ioBase, kFlashReadData) >> 16) & 0xFF;
        if (IntelReady(status))
            return status;
    }
    KXprintf("Timeout Reading status = %04lx\n", static_cast<unsigned long>(status));
    pauseExit();
    return status;
}

}  // namespace

uint32_t CommonWriteData(uint32_t reg, uint32_t value)
{
    if (writeFailed && reg != kFlashOwnership)
        return 1;
    const uint32_t rc = WriteIoReg(ioBase, reg, value);
    if (rc != 0 && !writeFailed) {
        KXprintf("Flash register %02lx write fails - Status %lx\n", static_cast<unsigned long>(reg),
                 static_cast<unsigned long>(rc));
        writeFailed = true;
    }
    return rc;
}

void IssueSequenceCmd(uint32_t address, uint32_t value)
{
    CommonWriteData(kFlashWriteAddr, address + ROMbase);
    CommonWriteData(kFlashWriteData, value);
}

uint32_t RequestOwnership()
{
    if (CommonWriteData(kFlashOwnership, 1) != 0)
        return 1;
    for (uint32_t n = 0; n < kOwnershipPolls; ++n)
        if ((ReadIoReg(ioBase, kFlashOwnership) & kOwned) != 0)
            return 0;
    return 1;
}

uint32_t ReleaseOwnership()
{
    CommonWriteData(kFlashOwnership, 0);
    return 0;
}

void pauseExit1()
{
    IssueSequenceCmd(sectorBase, ReadModeCmd);
    CommonWriteData(kFlashOwnership, 5);
}

void pauseExit()
{
    pauseExit1();
    KXprintf("Flash Device Interface Error - Hit Control C to EXIT \n");
}

uint32_t waitForReady_INTEL()
{
    return PollStatus(true, kReadyFirstTimeout);
}

uint32_t ReadFlashStatus_INTEL()
{
    return PollStatus(false, kStatusFirstTimeout);
}

uint32_t checkSuccessfulProgram(uint32_t status)
{
    return !IntelReady(status) || (status & kStatusProgramError) != 0 ? 1 : 0;
}

uint32_t programWord_INTEL(uint32_t offset, uint16_t word)
{
    IssueSequenceCmd(sectorBase, 0x40);
    CommonWriteData(kFlashWriteAddr, offset + ROMbase);
    CommonWriteData(kFlashWriteData, word);
    return checkSuccessfulProgram(waitForReady_INTEL());
}

uint32_t programWord_AMD(uint32_t offset, uint16_t word)
{
    IssueSequenceCmd(0xAAA, 0xAA);
    IssueSequenceCmd(0x555, 0x55);
    IssueSequenceCmd(0xAAA, 0xA0);
    CommonWriteData(kFlashWriteAddr, offset + ROMbase);
    CommonWriteData(kFlashWriteData, word);
    // Data polling: bit 7 reads as written once the word is in.
    for (uint32_t polls = 0; polls < kAmdProgramTimeout && !writeFailed; ++polls)
        if (((readWord(offset) ^ word) & 0x80) == 0)
            return writeFailed ? 1 : 0;
    if (writeFailed)
        return 1;
    KXprintf("Program TimeOut: Word %04x at %08x\n", word, offset);
    pauseExit();
    return 1;
}

uint32_t readWord(uint32_t address)
{
    if (FlashDevice == 1) {
        if (!ClearStatusAndWait())
            return 0xFFFFFFFF;
        IssueSequenceCmd(sectorBase, ReadModeCmd);
        if ((address & 0x80000000u) != 0) {
            IssueSequenceCmd(sectorBase, 0x90);
            address &= 7;
        }
    }
    uint32_t reg = 0;
    for (uint32_t n = 0; n < kReadPolls; ++n) {
        if (CommonWriteData(kFlashReadAddr, address) != 0)
            return 0xFFFFFFFF;
        reg = ReadIoReg(ioBase, kFlashReadData);
        if ((reg & kReadDone) != 0)
            return reg >> 16;
    }
    KXprintf("Read watch dog time out: data=%08lx/n", static_cast<unsigned long>(reg));
    return 0xFFFFFFFF;
}

uint32_t EraseSector_INTEL()
{
    const uint32_t start = sectorBase;
    for (uint32_t i = 0; i < SectorCount; ++i) {
        if (!ClearStatusAndWait()) {
            sectorBase = start;
            return 1;
        }
        if (IntelType == 3) {
            IssueSequenceCmd(sectorBase, 0x60);
            IssueSequenceCmd(sectorBase, 0xD0);
            IssueSequenceCmd(sectorBase, 0x90);
            ShortPause();
        }
        IssueSequenceCmd(sectorBase, 0x20);
        IssueSequenceCmd(sectorBase, 0xD0);
        const uint32_t status = waitForReady_INTEL();
        if (!IntelReady(status) || (status & kStatusEraseError) != 0) {
            KXprintf("Erase ERROR at sector %08lx\n", static_cast<unsigned long>(sectorBase));
            sectorBase = start;
            return 1;
        }
        KXprintf(". ");
        // The top sectors of a C3 on channel B or of a 2 MB part are 8 KB parameter blocks.
        const bool small = IntelType == 3 && i >= 30 && (channel != 0 || TotalFlashSize == 0x200000);
        sectorBase += small ? 0x2000 : SectorSize;
    }
    sectorBase = start;
    return ClearStatusAndWait() ? 0 : 1;
}

uint32_t EraseSector_AMD()
{
    const uint32_t start = sectorBase;
    IssueSequenceCmd(sectorBase, ReadModeCmd);
    for (uint32_t i = 0; i < SectorCount; ++i) {
        IssueSequenceCmd(0xAAA, 0xAA);
        IssueSequenceCmd(0x555, 0x55);
        IssueSequenceCmd(0xAAA, 0x80);
        IssueSequenceCmd(0xAAA, 0xAA);
        IssueSequenceCmd(0x555, 0x55);
        IssueSequenceCmd(sectorBase, 0x30);
        uint32_t polls = 0;
        uint32_t word = 0;
        while ((word = readWord(sectorBase)) != 0xFFFF && !writeFailed && ++polls < kReadPolls) {
        }
        if (word != 0xFFFF || writeFailed) {
            if (!writeFailed)
                KXprintf("Erase watch dog time out: first verifydata %08lx\n", static_cast<unsigned long>(word));
            sectorBase = start;
            return 1;
        }
        while ((word = readWord(sectorBase + SectorSize - 2)) != 0xFFFF && !writeFailed && ++polls < kReadPolls) {
        }
        if (writeFailed) {
            sectorBase = start;
            return 1;
        }
        if (word != 0xFFFF) {
            KXprintf("Erase watch dog time out: last verifydata %08lx\n", static_cast<unsigned long>(word));
            sectorBase = start;
            return 1;
        }
        KXprintf(". ");
        uint32_t size = 0x10000;
        if (channel != 0 && AMDtype == 4 && i >= 31)
            size = 0x2000;
        else if (channel != 0 && AMDtype == 2 && i == 30)
            size = 0x8000;
        else if (channel != 0 && AMDtype == 2 && (i == 31 || i == 32))
            size = 0x2000;
        else if (channel != 0 && AMDtype == 2 && i == 33)
            size = 0x4000;
        sectorBase += size;
    }
    sectorBase = start;
    return writeFailed ? 1 : 0;
}

uint32_t J3UnlockBlocks()
{
    if (!ClearStatusAndWait())
        return 1;
    IssueSequenceCmd(sectorBase, 0x60);
    IssueSequenceCmd(sectorBase, 0xD0);
    ShortPause();
    return ClearStatusAndWait() ? 0 : 1;
}

uint32_t J3LockBlocks()
{
    const uint32_t start = sectorBase;
    if (!ClearStatusAndWait())
        return 1;
    // The top two 128 KB blocks stay unlocked.
    for (uint32_t i = 0; i + 2 < SectorCount; ++i) {
        IssueSequenceCmd(sectorBase, 0x60);
        IssueSequenceCmd(sectorBase, 0x01);
        ShortPause();
        sectorBase += SectorSize;
    }
    sectorBase = start;
    return ClearStatusAndWait() ? 0 : 1;
}

uint16_t fgetw(FILE* file)
{
    const int high = std::fgetc(file);
    if (high == EOF)
        return 0x5252;
    const int low = std::fgetc(file);
    if (low == EOF) {
        KXprintf("ERROR: odd EOF boundry\n");
        pauseExit();
        return 0x5252;
    }
    return static_cast<uint16_t>(high << 8 | low);
}

namespace {

// The first 36 bytes of a raw flash image: eight marker words and a zero word.
bool CheckImageHead(FILE* file, const char* fileName)
{
    std::array<uint8_t, 36> head{};
    if (std::fread(head.data(), 1, head.size(), file) != head.size()) {
        KXprintf("Fail to read file %s\n", fileName);
        return false;
    }
    KXprintf("First 8 words: ");
    for (size_t w = 0; w < 9; ++w) {
        const uint32_t word = static_cast<uint32_t>(head[4 * w]) << 24 | static_cast<uint32_t>(head[4 * w + 1]) << 16 |
                              static_cast<uint32_t>(head[4 * w + 2]) << 8 | head[4 * w + 3];
        if (w < 8)
            KXprintf("%08lX ", static_cast<unsigned long>(word));
        if ((w < 8 && word != kFlashImageMarker) || (w == 8 && word != 0)) {
            KXprintf("\nCorrupted or incorrect file\n");
            return false;
        }
    }
    KXprintf("\n");
    std::rewind(file);
    return true;
}

void SelectChannel(uint32_t windowBase, int8_t function)
{
    ioBase = windowBase & 0xFFFF;
    ROMbase = 0;
    channel = function != 0 ? 1 : 0;
    sectorBase = 0;
    if (channel == 0) {
        KXprintf("channel A: ioBase %08lx ROMbase %08lx\n", static_cast<unsigned long>(ioBase),
                 static_cast<unsigned long>(ROMbase));
        KXprintf("Direct Download to Channel A\n");
    } else {
        KXprintf("Direct Download to Channel B\n");
        KXprintf("channel B: ioBase %08lx ROMbase %08lx\n", static_cast<unsigned long>(ioBase),
                 static_cast<unsigned long>(ROMbase));
    }
}

// The geometry of an Intel C3 (or compatible) part.
bool IdentifyIntelC3()
{
    uint32_t value = 0;
    if (!CfiReadOrTimeout(0x4E, &value, true))
        return false;
    KXprintf("CFI Device Size Code %04X\n", value);
    if (value == 0x15) {
        KXprintf("2MB Flash - Single Channel\n");
        TotalFlashSize = 0x200000;
    } else {
        TotalFlashSize = 0x400000;
    }
    FlashDevice = 1;
    ReadModeCmd = 0xFF;
    IntelType = 3;
    FlashSize = 0x200000;
    SectorSize = 0x10000;
    SectorCount = channel == 0 && TotalFlashSize == 0x400000 ? 32 : 39;
    KXprintf(ManufactureCode == 0x89 ? "INTEL_C3 FlashSize 0x%08lX SectorSize 0x%08lX SectorCount %d\n"
                                     : "STMicro FlashSize 0x%08lX SectorSize 0x%08lX SectorCount %d\n",
             static_cast<unsigned long>(FlashSize), static_cast<unsigned long>(SectorSize),
             static_cast<int>(SectorCount));
    return true;
}

void IdentifyIntelJ3()
{
    FlashDevice = 1;
    ReadModeCmd = 0xFF;
    IntelType = 1;
    FlashSize = 0x200000;
    SectorSize = 0x20000;
    SectorCount = 16;
    KXprintf("INTEL_J3 FlashSize 0x%08lX SectorSize 0x%08lX SectorCount %d\n", static_cast<unsigned long>(FlashSize),
             static_cast<unsigned long>(SectorSize), static_cast<int>(SectorCount));
}

// The geometry of an AMD (or compatible) part; also taken for a command set this code does not know.
bool IdentifyAmd()
{
    FlashDevice = 2;
    ReadModeCmd = 0xF0;
    KXprintf("AMD Flash\n");
    uint32_t value = 0;
    if (!CfiReadOrTimeout(0x4E, &value, false))
        return false;
    KXprintf("CFI Device Size Code %04X\n", value);
    if (value == 0x15) {
        AMDtype = 2;
        if (channel != 0)
            SectorCount = 35;
    } else if (value == 0x16) {
        AMDtype = 4;
        if (channel != 0)
            SectorCount = 39;
    } else {
        KXprintf("Unknown device size %04X\n", value);
    }
    if (channel == 0)
        SectorCount = 32;
    FlashSize = 0x200000;
    SectorSize = 0x10000;
    KXprintf("FlashSize 0x%08lX SectorSize 0x%08lX SectorCount %d\n", static_cast<unsigned long>(FlashSize),
             static_cast<unsigned long>(SectorSize), static_cast<int>(SectorCount));
    return true;
}

// The manufacturer and device codes, as the chip's command set reads them.
bool ShowChipIdentifier()
{
    if (FlashDevice == 1) {
        KXprintf("Manufacture Code = %02x\n", readWord(0x80000000));
        KXprintf("Device Code      = %02x\n", readWord(0x80000002));
        return !writeFailed;
    }
    const uint32_t idAddress = sectorBase & ~0xFFu;
    for (uint32_t step = 0; step < 2; ++step) {
        IssueSequenceCmd(sectorBase, ReadModeCmd);
        IssueSequenceCmd(sectorBase + 0xAAA, 0xAA);
        IssueSequenceCmd(sectorBase + 0x555, 0x55);
        IssueSequenceCmd(sectorBase + 0xAAA, 0x90);
        uint32_t value = 0;
        if (!CfiReadOrTimeout(idAddress + 2 * step, &value, false))
            return false;
        KXprintf(step == 0 ? "Manufacturer ID %04x\n" : "Device ID %04x\n", value);
    }
    return true;
}

// The CFI query: manufacturer, command set and geometry, then the chip's identifier.
bool IdentifyChip()
{
    IssueSequenceCmd(sectorBase + 0xAA, 0x98);
    uint32_t value = 0;
    if (!CfiReadOrTimeout(0, &value, true))
        return false;
    KXprintf("CFI Manufacture Code %04X\n", value);
    if (value == 0x20) {
        KXprintf("STMicro Flash\n");
    } else if (value == 0x89) {
        KXprintf("Intel Flash\n");
    } else if (value == 0) {
        KXprintf("AMD Flash\n");
    } else {
        KXprintf("Invalid Manufacture Code\n");
        return false;
    }
    ManufactureCode = value;
    if (!CfiReadOrTimeout(0x26, &value, false))
        return false;
    KXprintf("CFI OEM command set %04X\n", value);
    if (value == 3) {
        if (!IdentifyIntelC3())
            return false;
    } else if (value == 1) {
        IdentifyIntelJ3();
    } else {
        if (value != 2)
            KXprintf("Unknown Flash Device of Code %02x\n", value);
        if (!IdentifyAmd())
            return false;
    }
    return ShowChipIdentifier();
}

// Nothing is erased for an image that cannot be programmed whole: its size, known before the erase.
bool MeasureImage(FILE* file, const char* fileName, unsigned long* fileSize)
{
    if (std::fseek(file, 0, SEEK_END) != 0 || std::ftell(file) < 0) {
        KXprintf("Fail to read file %s\n", fileName);
        return false;
    }
    *fileSize = static_cast<unsigned long>(std::ftell(file));
    std::rewind(file);
    if (*fileSize > FlashSize) {
        KXprintf("ERROR: file of %lu bytes does not fit the flash of %lu bytes\n", *fileSize,
                 static_cast<unsigned long>(FlashSize));
        return false;
    }
    if (*fileSize % 2 != 0) {
        KXprintf("ERROR: odd EOF boundry\n");
        return false;
    }
    return true;
}

bool EraseChip()
{
    if (FlashDevice == 1 && IntelType == 1) {
        if (J3UnlockBlocks() != 0)
            return false;
        KXprintf("Unlock Blocks completed\n");
    }
    KXprintf("Going to erase %d sectors\n", static_cast<int>(SectorCount));
    if ((FlashDevice == 1 ? EraseSector_INTEL() : EraseSector_AMD()) != 0) {
        KXprintf("Erase fails\n");
        return false;
    }
    KXprintf("\nErase completed. Going to program over erased sectors\n");
    if (FlashDevice == 1 && !IntelReady(waitForReady_INTEL()))
        return false;
    KXprintf(". ");
    return true;
}

// Programs the image word by word from offset 0; `written` keeps the words for the read-back.
bool ProgramImage(FILE* file, const char* fileName, unsigned long fileSize, std::vector<uint16_t>& written)
{
    written.reserve(fileSize / 2);
    for (uint32_t offset = 0;; offset += 2) {
        const uint16_t word = fgetw(file);
        if (std::feof(file) || std::ferror(file))
            break;
        if (offset != 0 && offset % 0x10000 == 0)
            KXprintf(". ");
        const uint32_t error = FlashDevice == 1 ? programWord_INTEL(offset, word) : programWord_AMD(offset, word);
        if (error != 0) {
            KXprintf("PciInterfaceDownload #2: After PROGRAM, error=%d data_flash_offset=%d FlashSize=%d\n",
                     static_cast<int>(error), static_cast<int>(offset), static_cast<int>(FlashSize));
            return false;
        }
        written.push_back(word);
    }
    // The image may have changed since it was measured: only all of it, as measured, is a download.
    if (std::ferror(file) || written.size() * 2 != fileSize) {
        KXprintf("Fail to read file %s\n", fileName);
        return false;
    }
    KXprintf("\nEnd of File Detected\n");
    return true;
}

// Locks the J3's blocks again and leaves an Intel chip reading its array.
bool FinishChip()
{
    if (FlashDevice != 1)
        return true;
    if (IntelType == 1 && J3LockBlocks() != 0)
        return false;
    IssueSequenceCmd(sectorBase, 0x50);
    if (!IntelReady(waitForReady_INTEL()))
        return false;
    IssueSequenceCmd(sectorBase, ReadModeCmd);
    return !writeFailed;
}

// Every programmed word is read back from the array and must be the image's.
bool VerifyImage(const std::vector<uint16_t>& written)
{
    for (uint32_t n = 0; n < written.size(); ++n) {
        const uint32_t back = readWord(2 * n);
        if (writeFailed)
            return false;
        if (back != written[n]) {
            KXprintf("Verify ERROR at offset %08lx: wrote %04x read %04lx\n", static_cast<unsigned long>(2 * n),
                     written[n], static_cast<unsigned long>(back));
            return false;
        }
    }
    return true;
}

}  // namespace

uint32_t PciInterfaceDownload(uint32_t adapter, uint32_t windowBase, uint32_t /*unused*/, int8_t function,
                              const char* fileName)
{
    WINboard = adapter;
    writeFailed = false;
    File file(OpenNamedInputStream(fileName, "rb"));
    if (!file) {
        KXprintf("Fail to open file %s\n", fileName);
        return 1;
    }
    if (!CheckImageHead(file.get(), fileName))
        return 1;
    SelectChannel(windowBase, function);
    KXprintf("Ask for Ownership\n");
    if (RequestOwnership() != 0) {
        KXprintf("\nRom Access is not granted\n");
        return 1;
    }
    KXprintf("Granted\n");

    unsigned long fileSize = 0;
    std::vector<uint16_t> written;
    // Each step ends at its first failure, a failed register write included; the flash goes back
    // to the adapter whatever happened.
    const bool done = IdentifyChip() && MeasureImage(file.get(), fileName, &fileSize) && EraseChip() &&
                      ProgramImage(file.get(), fileName, fileSize, written) && FinishChip() &&
                      VerifyImage(written) && !writeFailed;
    file.reset();
    if (done)
        KXprintf("Successful Direct Download for this adapter\n");
    ReleaseOwnership();
    return done ? 0 : 1;
}
