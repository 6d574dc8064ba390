// Fuzzes the images the host sends to a flash part line by line or word by word: the PHY firmware
// image of LOADIMAGE (split into lines, every line checked before the first is sent) and the raw
// image of the direct flash download (marker words, length against the part, programmed word by word
// and read back). The input is the image, then optionally the PHY's answers (FakeVoska.h). The adapter is the libvoska stand-in accepting every
// mailbox; for the direct download a small model of the register window plays a flash part (CFI
// identification of an Intel C3, J3 or AMD part of 2 or 4 MB, status always ready, the words
// programmed read back), the part chosen by the image's length.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "AdapterList.h"
#include "DirectFlash.h"
#include "FakeVoska.h"
#include "FrontEndGlobals.h"
#include "FuzzInput.h"
#include "PhyLoader.h"
#include "Reset.h"
#include "wintolvane.h"

namespace {

// The flash part behind the register window.
class FlashModel {
public:
    explicit FlashModel(uint8_t pick) : pick_(pick) {}

    uint32_t Access(uint32_t offset, uint32_t* value, bool write) {
        if (value == nullptr) return 1;
        if (write) {
            Write(offset, *value);
        } else {
            *value = Read(offset);
        }
        return 0;
    }

private:
    void Write(uint32_t offset, uint32_t value) {
        switch (offset) {
        case kFlashReadAddr:
            readAddress_ = value;
            break;
        case kFlashWriteAddr:
            writeAddress_ = value;
            break;
        case kFlashWriteData: {
            const uint16_t word = static_cast<uint16_t>(value);
            if (programNext_) {
                memory_[writeAddress_] = word;
                programNext_ = false;
            } else if (word == 0x98) {
                mode_ = Mode::Cfi;
            } else if (word == 0xFF || word == 0xF0) {
                mode_ = Mode::Array;
            } else if (word == 0x40 || word == 0x10 || word == 0xA0) {
                programNext_ = true;  // the next data write programs a word
                if (word != 0xA0) mode_ = Mode::Status;
            } else if (word == 0x20 || word == 0x30) {
                memory_.clear();  // a sector erase: the model erases it all
                if (word == 0x20) mode_ = Mode::Status;
            } else if (word == 0x70 || word == 0x50 || word == 0xD0) {
                mode_ = Mode::Status;
            }
            break;
        }
        default:
            break;
        }
    }

    uint32_t Read(uint32_t offset) const {
        if (offset == kFlashOwnership) return 0x2;  // owned
        if (offset != kFlashReadData) return 0;
        return uint32_t{Word()} << 16 | 0x10;       // read done
    }

    uint16_t Word() const {
        if (mode_ == Mode::Cfi) {
            const uint32_t query = readAddress_ & 0xFF;
            static constexpr uint16_t kMakers[] = {0x89, 0x20, 0x00};
            static constexpr uint16_t kSets[] = {3, 1, 2};
            if (query == 0) return kMakers[pick_ % 3];
            if (query == 0x26) return kSets[(pick_ / 3) % 3];
            if (query == 0x4E) return (pick_ & 0x10) != 0 ? 0x15 : 0x16;
            return 0;
        }
        if (mode_ == Mode::Status) return 0x80;  // ready, no error
        const auto it = memory_.find(readAddress_);
        return it != memory_.end() ? it->second : 0xFFFF;  // erased
    }

    enum class Mode { Array, Cfi, Status };
    uint8_t pick_;
    uint32_t readAddress_ = 0;
    uint32_t writeAddress_ = 0;
    Mode mode_ = Mode::Array;
    bool programNext_ = false;
    std::map<uint32_t, uint16_t> memory_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fakevoska::QuietFrontEnd();
    const auto [file, tape] = fakevoska::SplitInput(data, size);
    const std::string path = fuzz::AsFile(file.data(), file.size());

    fakevoska::OneAdapter(0x08);
    gAdapters[0].pciSubsystemId = kPhyBoardSubsystem;
    fakevoska::Load(tape, fakevoska::Then::Succeed);
    WIN_Error = 0;
    LoadVitesseImage(0, path.c_str(), 0);

    fakevoska::OneAdapter(0x08);
    fakevoska::Load({}, fakevoska::Then::Succeed);
    FlashModel flash(static_cast<uint8_t>(file.size()));
    fakevoska::SetRegisters([&flash](uint32_t offset, uint32_t* value, bool write) {
        return flash.Access(offset, value, write);
    });
    (void)PciInterfaceDownload(0, 0x1000, 0, static_cast<int8_t>(file.size() & 1), path.c_str());
    fakevoska::SetRegisters(nullptr);
    return 0;
}
