// Relative-image formats and checksums read by both tolvane and grellan: program ids, the PRG header,
// the rotate-and-XOR checksums, option-ROM headers and the byte order of image files.
#ifndef SHARED_DIAGLIB_COMMON_H
#define SHARED_DIAGLIB_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "vsk_mbox.h"

// Download statuses of the image readers and checks (0 is success).
inline constexpr int32_t OPEN_FILE_ERROR = static_cast<int32_t>(0xFFFA0000u);
inline constexpr int32_t INVALID_IMAGE_ERROR = static_cast<int32_t>(0xFFF90000u);
inline constexpr int32_t ERROR_READING_FILE = static_cast<int32_t>(0xFFF90001u);
inline constexpr int32_t SHORT_IMAGE_ERROR = static_cast<int32_t>(0xFFF90002u); // end of file reached
inline constexpr int32_t LONG_IMAGE_ERROR = static_cast<int32_t>(0xFFF90003u);
inline constexpr int32_t INVALID_IMAGE_BASE_ERROR = static_cast<int32_t>(0xFFF90004u);
inline constexpr int32_t BAD_CHECKSUM_ERROR = static_cast<int32_t>(0xFFF80000u);
inline constexpr int32_t INCOMPAT_IMAGE_ERROR = static_cast<int32_t>(0xFFF70000u);
inline constexpr int32_t INCORRECT_ADPT = 1;
inline constexpr int32_t INCORRECT_VERSION = 2;
inline constexpr int32_t NO_FLASH_ROOM_ERROR = static_cast<int32_t>(0xFFF60000u);

// The image identifier PROG_ID, its compatibility word REVCOMPAT and the packed revision
// encoded_rev are libvoska's exported records (vsk_mbox.h): one definition for the library and the
// utility's image code.
static_assert(sizeof(REVCOMPAT) == 4 && sizeof(encoded_rev) == 4 && sizeof(PROG_ID) == 8);
static_assert(offsetof(PROG_ID, Rev) == 0 && offsetof(PROG_ID, Ver) == 1);
static_assert(offsetof(PROG_ID, ID) == 2 && offsetof(PROG_ID, Type) == 3 && offsetof(PROG_ID, u) == 4);

// Image type codes (Type of a PROG_ID).
enum PROG_TYPE : uint8_t {
    PROG_TYPE_TEST = 0,
    PROG_TYPE_UTILITY = 1,
    PROG_TYPE_FUNCTIONAL_FW = 2,
    PROG_TYPE_BOOT_BIOS = 3,
    PROG_TYPE_CONFIG_DATA = 4,
    PROG_TYPE_SEQUENCER_FW = 5,
    PROG_TYPE_SLI1_OVERLAY = 6,
    PROG_TYPE_SLI2_OVERLAY = 7,
    PROG_TYPE_SW_PORT = 8,
    PROG_TYPE_HW_DOWNLOAD = 9,
    PROG_TYPE_SLI3_OVERLAY = 11,
    PROG_TYPE_SLI4_OVERLAY = 14,
};

// Listing name of an image type; "" for the codes without a name.
const char* ProgTypeName(uint8_t type);

// The 48-byte header at the start of every relative image, in host order.
struct PRG_HEADER {
    uint32_t length;    // whole image, header and trailing check word included; 0xFFFFFFFF ends a chain
    PROG_ID prog_id;    // words 1-2
    uint32_t flags;     // PRG_FLAG_*
    uint32_t rsvd1[3];  // words 4-6
    uint32_t link_addr; // word 7: address the image is linked at
    uint32_t kek_loc;   // word 8: locates the key-id block of a signed image
    uint32_t rsvd2[2];  // words 9-10
    uint32_t check;     // word 11: makes the header checksum of words 1-11 come to 0
};
static_assert(sizeof(PRG_HEADER) == 48);
static_assert(offsetof(PRG_HEADER, prog_id) == 4 && offsetof(PRG_HEADER, flags) == 12);
static_assert(offsetof(PRG_HEADER, link_addr) == 28 && offsetof(PRG_HEADER, kek_loc) == 32);
static_assert(offsetof(PRG_HEADER, check) == 44);

inline constexpr uint32_t PRG_FLAG_LONG_HEADER = 0x08; // 100-byte header; image data starts at 100
inline constexpr uint32_t PRG_FLAG_SIGNED = 0x10;      // carries a KEK_ID_BLOCK
inline constexpr uint32_t PRG_HEADER_SIZE = 48;
inline constexpr uint32_t PRG_LONG_HEADER_SIZE = 100;
inline constexpr uint32_t PRG_CHAIN_END = 0xFFFFFFFF;

// Whether a relative-image file ends in a check word.
enum FILE_CHECKSUM_TYPE : int {
    FILE_CHECKSUM_WORD = 1, // the file checksum over the whole image must come to 0
    FILE_CHECKSUM_NONE = 2, // ".aif" files carry no check word
};

// PCI Data Structure of an option ROM ("PCIR"), in the ROM's own byte order.
struct PCI_ROM_HEADER {
    char Signature[4];
    uint16_t VendorId;
    uint16_t DeviceId;
    uint16_t VpdPtr;
    uint16_t Length;
    uint8_t Revision;
    uint8_t ClassCode[3];
    uint16_t ImageLength;
    uint16_t CodeRevision;
    uint8_t CodeType;
    uint8_t Indicator;
    uint16_t MaxRuntimeLength;
    uint16_t ConfigUtilityPtr;
    uint16_t DmtfClpPtr;
};
static_assert(sizeof(PCI_ROM_HEADER) == 28);
static_assert(offsetof(PCI_ROM_HEADER, VendorId) == 4 && offsetof(PCI_ROM_HEADER, DeviceId) == 6);

inline constexpr uint32_t NOP_IMAGE_TYPE = 0xE1A00000; // first word of an absolute image
inline constexpr uint16_t RAVIK_BOOT_DEVICE_ID = 0xF180;

// The 128-byte ARM Image Format header of each image in an absolute file, in host order (every word
// is stored most significant byte first on file).
struct AIF_HEADER {
    uint32_t compress_br;  // NOP_IMAGE_TYPE in every header
    uint32_t reloc_br;
    uint32_t zeroinit_br;  // AIF_IMAGE_KIND
    uint32_t entry_br;
    uint32_t exit_instr;   // low byte: the load area id
    uint32_t ro_size;      // image bytes after the header
    uint32_t rw_size;
    uint32_t debug_size;
    uint32_t zeroinit_size;
    uint32_t debug_type;
    uint32_t image_base;   // flash address of the image
    uint32_t work_space;   // erase length
    uint32_t address_mode;
    uint32_t data_base;
    PROG_ID prog_id;       // words 14-15
    uint32_t debug_init;
    uint32_t zeroinit_code[15];
};
static_assert(sizeof(AIF_HEADER) == 128);
static_assert(offsetof(AIF_HEADER, zeroinit_br) == 8 && offsetof(AIF_HEADER, ro_size) == 20);
static_assert(offsetof(AIF_HEADER, image_base) == 40 && offsetof(AIF_HEADER, prog_id) == 56);
static_assert(offsetof(AIF_HEADER, debug_init) == 64);

// Image kinds of an absolute image (word 2 of its header).
enum AIF_IMAGE_KIND : uint32_t {
    AIF_IMAGE_AWC = 0xE1A01001, // adapter firmware in one block
    AIF_IMAGE_DWC = 0xE1A02002, // firmware carrying a chain of relative images
    AIF_IMAGE_BWC = 0xE1A03003, // boot BIOS
    AIF_IMAGE_FWC = 0xE1A04004, // FPGA image
};

// Reads a 128-byte AIF_HEADER from the current position into host order. 0; SHORT_IMAGE_ERROR when
// the file ends before the whole header; ERROR_READING_FILE on another read error or a null argument.
int ReadAifHeader(std::FILE* file, AIF_HEADER* header);

// 1: every group of 4 file bytes is reversed into a host word (the hosts this runs on); never changed.
extern int dHostEndian;

// Reads 48 bytes from the current position into host-order words. 0; 1 null argument;
// SHORT_IMAGE_ERROR at end of file; ERROR_READING_FILE on another read error.
int ReadPRGImageHeader(std::FILE* file, PRG_HEADER* header);

// Rotate-and-XOR checksum over the words first..last inclusive; 0 means valid.
uint32_t ValidateChecksum(const uint32_t* first, const uint32_t* last);
uint32_t RotateXorChecksum(std::span<const uint32_t> words);
// Header checksum of a relative image: words 1 to 11.
uint32_t PrgHeaderChecksum(const PRG_HEADER& header);

// File checksum over count + 1 big-endian words from the current position, which is restored.
// Returns the sum (0 valid), or 0xFFF90001 when the file ends early or the position cannot be restored.
uint32_t ValidateFileChecksum_DOS(std::FILE* file, uint32_t count);
uint32_t ValidateFileChecksum(std::FILE* file, uint32_t count);

// FILE_CHECKSUM_NONE when the file name's last extension is exactly "aif" or "AIF", else FILE_CHECKSUM_WORD.
int GetFileChecksumType(const char* fileName);

// 1 absolute image (first word NOP_IMAGE_TYPE), 2 relative image, ERROR_READING_FILE. Position restored.
int GetImageType(std::FILE* file);

// Copies length bytes, source byte i to destination byte i XOR 3; the destination must hold the
// length rounded up to a multiple of 4.
void SwapBytes(const void* source, void* destination, uint16_t length);
void SwapBytes0(void* buffer, uint16_t length);

// Option-ROM header of a boot image starting at the current position; the position is left where
// reading stopped. 0 with the PCI Data Structure; 1 null argument or not an option ROM;
// SHORT_IMAGE_ERROR or ERROR_READING_FILE.
int ReadBootImagePciHeader2(std::FILE* file, PCI_ROM_HEADER* pciHeader);
// The same read for the boot-image check of a download, which also writes its steps and its
// signature errors to the debug log.
int ReadBootImagePciHeader(std::FILE* file, PCI_ROM_HEADER* pciHeader);

// 0 when family is 0xF180 and the boot image at the current position is for device 0xF180; the
// position is restored. 0xFFF70001 otherwise, or the header reader's status.
int ValidateRavikBootProgId(std::FILE* file, uint32_t family);

// 0 when id is one of the list's ids (list: count byte, then the ids), else 1.
int checkId(uint8_t id, const uint8_t* allowList);

#endif
