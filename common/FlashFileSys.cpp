// Object commands over embedded SLI_CONFIG mailboxes, ".grp" header checks, the object firmware
// download and the firmware-version query.
#include "FlashFileSys.h"

#include "IniSettings.h"
#include "LogMessageCommon.h"
#include "NamedFile.h"
#include "WireFields.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// unique_ptr never calls its deleter on a null pointer, so a failed open needs no guard here, and
// each early return below still closes the file.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Handed to FFS_IssueMbox with each command, next to the wait time. Object commands get 300000 ms,
// five minutes, while the version query gives up after 100 ms.
constexpr uint32_t kRetries = 1;
constexpr uint32_t kObjectWaitMs = 300000;
constexpr uint32_t kVersionWaitMs = 100;

// One command's outcome: the library status and the answer's status bytes.
struct Outcome {
    uint32_t vsk = 0;
    uint8_t status = 0;
    uint8_t additional = 0;
    // Both layers have to succeed: the library call itself and the status byte in the answer. The
    // additional status plays no part here; it only refines the reason once a command has failed.
    bool ok() const { return vsk == 0 && status == 0; }
};

// Sends the command and reads the answer from the same buffer, so the request must not be relied
// on afterwards. That is why the loops below build a fresh CommandBuffer for each piece instead of
// reusing one.
Outcome Issue(uint8_t board, std::span<uint8_t> buffer, uint32_t words, uint32_t waitMs)
{
    Outcome o;
    o.vsk = FFS_IssueMbox(board, buffer.data(), words, kRetries, waitMs);
    o.status = buffer[objmb::kRspStatus];
    o.additional = buffer[objmb::kRspAdditional];
    return o;
}

// The limit counts characters without the terminator, so a name of exactly max characters passes.
// The null test comes first because the other two read through the pointer.
bool NameUsable(const char* name, size_t max)
{
    return name != nullptr && name[0] != '\0' && std::strlen(name) <= max;
}

// A mailbox image with room for one host buffer, 8-byte aligned for the library's block view.
struct CommandBuffer : AlignedBuffer {
    explicit CommandBuffer(uint32_t hostBuffer) : AlignedBuffer(kMailboxImage + hostBuffer) {}
};

// Reads the header into the caller's structure and compares it. Returns 4 for a null argument, 199
// when the file cannot be opened or positioned, 197 when it is shorter than a header, 1 when magic
// or signature differ, and 0 on a match. After a mismatch the header stays filled in, already in
// host byte order.
int VerifyGrpHeader(_GRP_HEADER* header, const char* path, uint32_t magic, uint16_t signature)
{
    if (header == nullptr || path == nullptr) {
        return 4;
    }
    File f(OpenNamedInputStream(path, "rb"));
    if (!f) {
        return 199;
    }
    if (std::fseek(f.get(), 0, SEEK_END) != 0) {
        return 199;
    }
    long size = std::ftell(f.get());
    // A failing ftell gives -1, which is also below the header size and so ends as 197.
    if (size < static_cast<long>(sizeof(_GRP_HEADER))) {
        return 197;
    }
    std::rewind(f.get());
    if (std::fread(header, 1, sizeof(*header), f.get()) != sizeof(*header)) {
        return 197;
    }
    // Must come before the comparison, because the expected magic and signature are host-order
    // values.
    SwapGRPHeaderForBigEndian(header);
    // Only the upper 16 bits of the signature word identify the file type. A word of 0x12340005,
    // for example, is compared as 0x1234, and its lower half is ignored.
    return header->magic == magic && (header->signature >> 16) == signature ? 0 : 1;
}

} // namespace

// Fills in one embedded SLI_CONFIG request and returns the number of 32-bit words to issue, or 0
// when the host buffer is too large, the span too small or the name unusable. The public functions
// check names before they get here, and CommandBuffer supplies the space, so callers pass the
// count on without testing it.
uint32_t BuildObjectCommand(std::span<uint8_t> buffer, const ObjectCommand& command)
{
    const size_t need = kMailboxImage + command.hostBuffer;
    if (command.hostBuffer > kObjectPiece || buffer.size() < need) {
        return 0;
    }
    // A null name is allowed, for commands such as the version query that address no object. The
    // cap of kNameField - 1 keeps one byte of the field for the terminator that SwapString copies
    // too.
    if (command.name != nullptr && !NameUsable(command.name, std::min(command.nameMax, objmb::kNameField - 1))) {
        return 0;
    }
    // Clears the entire span, host buffer included. Write data therefore has to be copied in after
    // this call, and a final piece shorter than the host buffer is followed by zeros.
    std::fill(buffer.begin(), buffer.end(), 0);
    buffer[objmb::kCommand] = objmb::kSliConfig;
    buffer[objmb::kEmbedded] = 1;
    PutWord(buffer, objmb::kPayloadLength, objmb::kEmbeddedPayload);
    buffer[objmb::kOpCode] = command.opCode;
    buffer[objmb::kSubSystem] = 1;
    PutWord(buffer, objmb::kRequestLength, command.requestLength);
    PutWord(buffer, objmb::kBody0, command.body0);
    PutWord(buffer, objmb::kBody1, command.body1);
    if (command.name != nullptr) {
        SwapString(buffer.data() + objmb::kName, command.name);
    }
    // With a host buffer, a single descriptor announces its length and the word count covers the
    // mailbox image plus the buffer behind it. Without one, only the image is issued.
    if (command.hostBuffer != 0) {
        PutWord(buffer, objmb::kDescriptorCount, 1);
        PutWord(buffer, objmb::kDescriptor, command.hostBuffer & objmb::kLengthMask);
        return static_cast<uint32_t>(need / 4);
    }
    return kMailboxImage / 4;
}

// Turns the answer's status bytes into this module's codes. The signature results 203 and 209 are
// recognised only for a write, so the same bytes from another operation give the general 1. A
// library failure that leaves the status at 0 also ends as 1.
int ObjectCommandFailure(uint8_t opCode, uint8_t status, uint8_t additionalStatus)
{
    if (status == 1 && additionalStatus == 0xA0) {
        return 3;
    }
    if (opCode == kOpWriteObject && status == 0x17) {
        if (additionalStatus == 0x56) {
            return 203;
        }
        if (additionalStatus == 0x57) {
            return 209;
        }
    }
    return 1;
}

// Maps what the adapter reports after a completed write: 0 needs nothing further, 1 needs a
// reboot, 2 and 3 need a reset. An unknown value yields 1 even though the data has already been
// accepted.
int MapObjectChangeStatus(uint8_t changeStatus)
{
    switch (changeStatus) {
    case 0:
        return 0;
    case 1:
        return FFS_REBOOT_NEEDED;
    case 2:
    case 3:
        return FFS_RESET_NEEDED;
    default:
        return 1;
    }
}

namespace {

// A failed read of an object or a directory listing: the debug line and the status of the command.
int ReadFailure(const char* caller, const char* name, uint8_t opCode, const Outcome& o)
{
    DebugLog("[%s]Error reading %s: vskStatus %d, rsp status x%04x, rsp additionalStatus x%04x\n", caller, name, o.vsk,
             o.status, o.additional);
    return ObjectCommandFailure(opCode, o.status, o.additional);
}

// A request that carries only a name (no host buffer): the answer is the first body word, the size
// of an object or the entry count of a directory.
int QueryByName(uint8_t board, uint8_t opCode, const char* name, size_t nameMax, const char* caller, uint32_t* body0)
{
    CommandBuffer buf(0);
    ObjectCommand cmd;
    cmd.opCode = opCode;
    cmd.requestLength = 116;
    cmd.name = name;
    cmd.nameMax = nameMax;
    uint32_t words = BuildObjectCommand(buf.bytes(), cmd);
    Outcome o = Issue(board, buf.bytes(), words, kObjectWaitMs);
    if (!o.ok()) {
        return ReadFailure(caller, name, cmd.opCode, o);
    }
    *body0 = GetWord(buf.bytes(), objmb::kBody0);
    return 0;
}

} // namespace

// Checks arguments first, then support, so a bad name gives 4 even on a board that would give 2.
// The count is zero after any failure past the argument check.
int SLI_CFG_GetObjectListCount(uint8_t board, const char* directory, uint32_t* count)
{
    if (count == nullptr || !NameUsable(directory, kObjectDirNameMax)) {
        return 4;
    }
    *count = 0;
    if (!IsIssueMboxV2ExtSupported(board)) {
        return 2;
    }
    uint32_t body0 = 0;
    int status =
        QueryByName(board, kOpReadObjectList, directory, kObjectDirNameMax, "SLI_CFG_GetObjectListCount", &body0);
    if (status != 0) {
        return status;
    }
    *count = body0 & 0xFFFF;  // the count is the low half of the word
    return 0;
}

// Capacity counts entries, not bytes: the caller provides capacity * kObjectListEntry bytes. The
// total is queried first, then entries are fetched one per command, with the count raised after
// each, so a failure midway still tells how many entries are valid.
int SLI_CFG_ListObjects(uint8_t board, uint8_t* entries, uint32_t capacity, const char* directory, uint32_t* count)
{
    uint32_t total = 0;
    int status = SLI_CFG_GetObjectListCount(board, directory, &total);
    if (status != 0) {
        return status;
    }
    // Lets a caller ask for the size first. With five objects and a capacity of 0, the count
    // becomes 5 and the result is 7, even with a null entries pointer, because that pointer is
    // tested only afterwards.
    if (total > capacity) {
        *count = total;
        return 7;
    }
    if (entries == nullptr) {
        return 4;
    }
    if (!IsIssueMboxV2ExtSupported(board)) {
        return 2;
    }
    *count = 0;
    uint32_t fetched = 0;
    while (fetched < total && fetched < kObjectListMax) {
        CommandBuffer buf(kObjectListEntry);
        ObjectCommand cmd;
        cmd.opCode = kOpReadObjectList;
        cmd.requestLength = 128;
        // The index sits in the upper half and the wanted number in the lower, so index 3 gives
        // 0x00030001. The total was masked to 16 bits, so the shift loses nothing.
        cmd.body0 = 1u | (fetched << 16);  // one entry wanted, at index `fetched`
        cmd.name = directory;
        cmd.nameMax = kObjectDirNameMax;
        cmd.hostBuffer = kObjectListEntry;
        uint32_t words = BuildObjectCommand(buf.bytes(), cmd);
        Outcome o = Issue(board, buf.bytes(), words, kObjectWaitMs);
        if (!o.ok()) {
            return ReadFailure("SLI_CFG_ListObjects", directory, cmd.opCode, o);
        }
        uint32_t got = GetHalf(buf.bytes(), objmb::kBody0);
        if (got > 1) {
            DebugLog("[SLI_CFG_ListObjects]Error reading %s, Actual Count %d > Requested count %d\n", directory, got, 1);
            return 1;
        }
        // An answer without an entry while entries remain would ask for the same index for ever.
        if (got == 0) {
            DebugLog("[SLI_CFG_ListObjects]Error reading %s, no entry at index %u of %u\n", directory, fetched, total);
            return 1;
        }
        // The entry arrives in the host buffer, which starts directly behind the mailbox image.
        std::memcpy(entries + static_cast<size_t>(fetched) * kObjectListEntry, buf.bytes().data() + kMailboxImage,
                    kObjectListEntry);
        ++fetched;
        *count = fetched;
    }
    return 0;
}

// Sends a read request without a host buffer, so no data moves and the first word of the answer is
// the object's size in bytes.
int SLI_CFG_GetObjectSize(uint8_t board, const char* name, uint32_t* size)
{
    if (size == nullptr || !NameUsable(name, kObjectNameMax)) {
        return 4;
    }
    *size = 0;
    if (!IsIssueMboxV2ExtSupported(board)) {
        return 2;
    }
    int status = QueryByName(board, kOpReadObject, name, kObjectNameMax, "SLI_CFG_GetObjectSize", size);
    if (status != 0) {
        return status;
    }
    DebugLog("[SLI_CFG_GetObjectSize] %s size: 0x%x\n", name, *size);
    return 0;
}

// Queries the size, checks the buffer against it, then reads piece by piece. bytesRead follows the
// progress and keeps the amount already copied when a later piece fails; with result 7 from the
// size check it holds the size needed.
int SLI_CFG_ReadObject(uint8_t board, const char* name, uint8_t* buffer, uint32_t length, uint32_t* bytesRead)
{
    if (bytesRead == nullptr || !NameUsable(name, kObjectNameMax)) {
        return 4;
    }
    *bytesRead = 0;
    uint32_t size = 0;
    int status = SLI_CFG_GetObjectSize(board, name, &size);
    if (status != 0) {
        return status;
    }
    // An empty object succeeds before the buffer is looked at, so a null buffer is acceptable in
    // that case.
    if (size == 0) {
        return 0;
    }
    if (buffer == nullptr || length == 0 || length < size) {
        *bytesRead = size;
        return 7;
    }
    // The rule applies to the buffer length, not the object size. A 10-byte object is refused with
    // 4 for a length of 10 but read with a length of 12.
    if (length % 4 != 0) {
        return 4;
    }
    if (!IsIssueMboxV2ExtSupported(board)) {
        return 2;
    }
    uint32_t offset = 0;
    bool endOfFile = false;
    // The adapter may deliver less than requested; the next request then starts where the data
    // ended. An early end-of-file flag stops the loop with success, so callers must use bytesRead
    // rather than the size queried before.
    while (offset < size && !endOfFile) {
        const uint32_t desired = std::min(size - offset, kObjectPiece);
        CommandBuffer buf(kObjectPiece);
        ObjectCommand cmd;
        cmd.opCode = kOpReadObject;
        cmd.requestLength = 128;
        cmd.body0 = desired;
        cmd.body1 = offset;
        cmd.name = name;
        cmd.hostBuffer = kObjectPiece;
        uint32_t words = BuildObjectCommand(buf.bytes(), cmd);
        DebugLog("[SLI_CFG_ReadObject]Call VSK_IssueMboxWithRetryV2 for %s object: readOffset: 0x%x, desiredReadLength: "
                 "%d, hostBufferDescriptorCount: %d, hostBufferSize: %d, request_length: %d\n",
                 name, offset, desired, 1, kObjectPiece, cmd.requestLength);
        Outcome o = Issue(board, buf.bytes(), words, kObjectWaitMs);
        if (!o.ok()) {
            return ReadFailure("SLI_CFG_ReadObject", name, cmd.opCode, o);
        }
        const uint32_t actual = GetWord(buf.bytes(), objmb::kBody0);
        endOfFile = (GetWord(buf.bytes(), objmb::kBody1) & objmb::kEndOfFile) != 0;
        // Keeps the copy below within bounds: desired never exceeds size - offset, and the buffer
        // was checked to hold size bytes.
        if (actual > desired) {
            return 7;
        }
        // Nothing read and no end of file: asking again would read the same nothing for ever.
        if (actual == 0 && !endOfFile) {
            DebugLog("[SLI_CFG_ReadObject]Error reading %s: no data at offset 0x%x\n", name, offset);
            return 1;
        }
        std::memcpy(buffer + offset, buf.bytes().data() + kMailboxImage, actual);
        offset += actual;
        *bytesRead = offset;
        DebugLog("[SLI_CFG_ReadObject]pReadSubRsp->actualReadLength: 0x%x\n", actual);
    }
    return 0;
}

// Splits the data into pieces of at most kObjectPiece and sends them in order. The result is not
// just 0 or an error: FFS_REBOOT_NEEDED and FFS_RESET_NEEDED also mean that everything was
// written. bytesWritten adds up what the adapter reports for each piece.
int SLI_CFG_WriteObject(uint8_t board, const char* name, const uint8_t* data, uint32_t length, uint32_t* bytesWritten,
                        int commit)
{
    if (bytesWritten == nullptr || !NameUsable(name, kObjectNameMax)) {
        return 4;
    }
    *bytesWritten = 0;
    // Tested before the data pointer, so an empty write succeeds with a null pointer and sends no
    // command.
    if (length == 0) {
        return 0;
    }
    if (data == nullptr) {
        return 4;
    }
    if (length % 4 != 0) {
        return 194;
    }
    if (!IsIssueMboxV2ExtSupported(board)) {
        return 2;
    }
    uint32_t offset = 0;
    uint8_t changeStatus = 0;
    while (offset < length) {
        const uint32_t remaining = length - offset;
        const uint32_t desired = std::min(remaining, kObjectPiece);
        // Marks the piece that completes the object. For a length of kObjectPiece + 4, the request
        // at offset 0 is not last; once that piece is taken in full, the remaining 4 bytes are.
        const bool last = remaining <= kObjectPiece;
        CommandBuffer buf(kObjectPiece);
        ObjectCommand cmd;
        cmd.opCode = kOpWriteObject;
        cmd.requestLength = 128;
        // Length and flags share this word. Here the end-of-file flag belongs to the first body
        // word, whereas a read answer carries it in the second.
        cmd.body0 = desired | (last ? objmb::kEndOfFile : 0) | (commit == 0 ? objmb::kNoCommit : 0);
        cmd.body1 = offset;
        cmd.name = name;
        cmd.hostBuffer = kObjectPiece;
        uint32_t words = BuildObjectCommand(buf.bytes(), cmd);
        // Has to follow BuildObjectCommand, which clears the buffer.
        std::memcpy(buf.bytes().data() + kMailboxImage, data + offset, desired);
        if (last) {
            DebugLog("[SLI_CFG_WriteObject]Call VSK_IssueMboxWithRetryV2 for %s object: writeOffset: 0x%x, "
                     "desiredWriteLength: %d, hostBufferDescriptorCount: %d, hostBufferSize: %d, request_length: %d\n",
                     name, offset, desired, 1, kObjectPiece, cmd.requestLength);
        }
        Outcome o = Issue(board, buf.bytes(), words, kObjectWaitMs);
        if (!o.ok()) {
            DebugLog("[SLI_CFG_WriteObject]Error writing %s object: writeOffset: 0x%x, desiredWriteLength: %d, "
                     "hostBufferDescriptorCount: %d, hostBufferSize: %d, request_length: %d, vskStatus %d, rsp status "
                     "x%04x, rsp additionalStatus x%04x\n",
                     name, offset, desired, 1, kObjectPiece, cmd.requestLength, o.vsk, o.status, o.additional);
            int failure = ObjectCommandFailure(cmd.opCode, o.status, o.additional);
            if (failure == 203) {
                DebugLog("[SLI_CFG_WriteObject] Invalid Digital Signature:pWriteSubRsp->additionalStatus: 0x%x\n",
                         o.additional);
            } else if (failure == 209) {
                DebugLog("[SLI_CFG_WriteObject] Missing Digital Signature:pWriteSubRsp->additionalStatus: 0x%x\n",
                         o.additional);
            }
            return failure;
        }
        const uint32_t actual = GetWord(buf.bytes(), objmb::kBody0);
        *bytesWritten += actual;
        if (actual > desired) {
            DebugLog("[SLI_CFG_WriteObject]Error: Actual length %d > Request length %d \n", actual, desired);
            return 1;
        }
        // An adapter that takes nothing would be sent the same piece for ever.
        if (actual == 0) {
            DebugLog("[SLI_CFG_WriteObject]Error: Actual length 0 at writeOffset 0x%x\n", offset);
            return 1;
        }
        // Advances by what was accepted, not by what was offered, so after a partial acceptance
        // the next request resends the rest from the right offset.
        offset += actual;
        // Overwritten by each answer, so the value that decides the result is the one from the
        // final piece.
        changeStatus = buf.bytes()[objmb::kBody1];
    }
    DebugLog("[SLI_CFG_WriteObject]pWriteSubRsp->change_status: 0x%x\n", changeStatus);
    return MapObjectChangeStatus(changeStatus);
}

// Unlike the read and write functions, this needs a single command and no host buffer. A name that
// the adapter rejects comes back through ObjectCommandFailure, not as 4.
int SLI_CFG_DeleteObject(uint8_t board, const char* name)
{
    if (!NameUsable(name, kObjectNameMax)) {
        return 4;
    }
    if (!IsIssueMboxV2ExtSupported(board)) {
        return 2;
    }
    CommandBuffer buf(0);
    ObjectCommand cmd;
    cmd.opCode = kOpDeleteObject;
    cmd.requestLength = 112;
    cmd.name = name;
    uint32_t words = BuildObjectCommand(buf.bytes(), cmd);
    Outcome o = Issue(board, buf.bytes(), words, kObjectWaitMs);
    if (!o.ok()) {
        DebugLog("[SLI_CFG_DeleteObject]Error deleting %s: vskStatus %d, rsp status x%04x, rsp additionalStatus x%04x\n",
                 name, o.vsk, o.status, o.additional);
        return ObjectCommandFailure(cmd.opCode, o.status, o.additional);
    }
    return 0;
}

int VerifyGRP_InitHeader(_GRP_HEADER* header, const char* path)
{
    return VerifyGrpHeader(header, path, kGrpMagic, kGrpSignature);
}

int VerifyGRP_G6_InitHeader(_GRP_HEADER* header, const char* path)
{
    return VerifyGrpHeader(header, path, kGrpMagicG6, kGrpSignatureG6);
}

// Folds every header failure into 194, so an unreadable or short file cannot be told from one with
// the wrong magic. Callers that need the reason use VerifyGRP_InitHeader.
int FFS_VerifyFirmwareV2(const char* path)
{
    _GRP_HEADER header{};
    return VerifyGRP_InitHeader(&header, path) == 0 ? 0 : 194;
}

int FFS_VerifyFirmwareG6(const char* path)
{
    _GRP_HEADER header{};
    return VerifyGRP_G6_InitHeader(&header, path) == 0 ? 0 : 194;
}

// The first argument is ignored; the check is the V2 one whatever is passed. G6 files have to go
// through FFS_VerifyFirmwareG6.
int FFS_VerifyFirmware(int, const char* path)
{
    return FFS_VerifyFirmwareV2(path);
}

// Loads the whole file into memory and writes it as one committed object. File problems return 1
// and lack of memory 8; otherwise the status of SLI_CFG_WriteObject is passed on, including 194
// for a size that is not a multiple of 4.
int FFS_DownloadFile(uint8_t board, const char* objectName, const char* path)
{
    if (path == nullptr || path[0] == '\0') {
        return 4;
    }
    File f(OpenNamedInputStream(path, "rb"));
    if (!f) {
        DebugLog("[FFS_DownloadFile] Error opening file %s:\n", path);
        return 1;
    }
    if (std::fseek(f.get(), 0, SEEK_END) != 0) {
        return 1;
    }
    long size = std::ftell(f.get());
    // The negative test must come first: a -1 from ftell is a failure, and the unsigned cast is
    // meaningful only for a real size.
    if (size < 0 || static_cast<unsigned long>(size) > kObjectFileMax) {
        DebugLog("[FFS_DownloadFile] Error: %s is not an object file of a usable size\n", path);
        return 1;
    }
    std::rewind(f.get());
    std::vector<uint8_t> data;
    try {
        data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return 8;
    }
    size_t got = std::fread(data.data(), 1, data.size(), f.get());
    if (got != data.size()) {
        DebugLog("[FFS_DownloadFile] Error reading file %s\n", path);
        return 1;
    }
    DebugLog("[FFS_DownloadFile] Calling SLI_CFG_WriteObject: board: %d, fileName: %s, objectName: %s, objectsize: %d "
             "bytes\n",
             board, path, objectName != nullptr ? objectName : "", static_cast<int>(got));
    uint32_t written = 0;
    int status = SLI_CFG_WriteObject(board, objectName, data.data(), static_cast<uint32_t>(got), &written, 1);
    // A required reboot or reset follows a successful write, so neither is logged as an error.
    if (status != 0 && status != FFS_REBOOT_NEEDED && status != FFS_RESET_NEEDED) {
        DebugLog("[FFS_DownloadFile] Error SLI_CFG_WriteObject returned: %d\n", status);
    } else if (status == 0) {
        DebugLog("[FFS_DownloadFile] %d bytes written\n", written);
    }
    return status;
}

// Writes the file to the object "/prg" without checking its header; the FFS_VerifyFirmware
// functions are separate and not called from here.
int FFS_DownloadFirmware(uint8_t board, const char* path)
{
    if (path == nullptr || path[0] == '\0') {
        return 4;
    }
    int status = FFS_DownloadFile(board, "/prg", path);
    if (status != 0 && status != FFS_REBOOT_NEEDED && status != FFS_RESET_NEEDED) {
        DebugLog("[FFS_DownloadFirmware] Error FFS_DownloadFile returned: %d\n", status);
    }
    return status;
}

// Copies the middle of the object, leaving out the first 140 bytes and the last 4. An object of
// 400 bytes gives a payload of 256, taken from offsets 140 to 395. Objects under 144 bytes and
// buffers shorter than the payload return 7 and leave the outputs untouched.
int FFS_ExtractVpdPayload(std::span<const uint8_t> object, uint8_t* buffer, uint32_t length, uint32_t* payloadLength)
{
    if (buffer == nullptr || length == 0 || payloadLength == nullptr) {
        return 4;
    }
    const uint32_t size = static_cast<uint32_t>(object.size());
    const uint32_t needed = size >= 144 ? size - 144 : 0;
    if (size < 144 || length < needed) {
        DebugLog("[FFS_ReadVPD] Error: The VPD buffer (%d bytes) is too small (%d bytes required).\n", length,
                 static_cast<int>(size - 144));
        return 7;
    }
    std::memcpy(buffer, object.data() + 140, needed);
    *payloadLength = needed;
    return 0;
}

// Fills 64 bytes that the caller must provide: the active version at offset 0 and the flash
// version at 32. Nothing is written to them unless the query succeeds.
int SLI_CFG_GetFwVersion(uint8_t board, char* versions)
{
    DebugLog("[SLI_CFG_GetFwVersion] Entered\n");
    if (versions == nullptr) {
        return 4;
    }
    if (!IsIssueMboxV2ExtSupported(board)) {
        return 2;
    }
    CommandBuffer buf(0);
    ObjectCommand cmd;
    cmd.opCode = kOpGetFwVersion;
    cmd.requestLength = 64;
    uint32_t words = BuildObjectCommand(buf.bytes(), cmd);
    Outcome o = Issue(board, buf.bytes(), words, kVersionWaitMs);
    // The mailbox has its own status besides that of the subcommand, so three values have to be
    // zero before the version fields can be used.
    const uint16_t mbxStatus = GetHalf(buf.bytes(), objmb::kStatus);
    DebugLog("[SLI_CFG_GetFwVersion] MBX: vskStat=%x, sliConfigStat=%x, SubCmdStat=%d\n", o.vsk, mbxStatus, o.status);
    if (o.vsk != 0 || mbxStatus != 0 || o.status != 0) {
        DebugLog("[SLI_CFG_GetFwVersion]: Failed to retrieve the firmware version\n");
        return 1;
    }
    // Clearing first and copying 31 of each 32 bytes guarantees a terminator in both halves, even
    // when the adapter fills its field completely.
    std::memset(versions, 0, 64);
    std::memcpy(versions, buf.bytes().data() + objmb::kActiveVersion, 31);
    std::memcpy(versions + 32, buf.bytes().data() + objmb::kFlashVersion, 31);
    return 0;
}

// Splits the combined answer into two strings. Each output must hold 32 bytes, and both stay
// unchanged when the query fails.
int CLU_SLI_CFG_GetFwVersion(uint8_t board, char* active, char* flash)
{
    if (active == nullptr || flash == nullptr) {
        return 4;
    }
    std::array<char, 64> versions{};
    int status = SLI_CFG_GetFwVersion(board, versions.data());
    if (status == 0) {
        std::snprintf(active, 32, "%.31s", versions.data());
        std::snprintf(flash, 32, "%.31s", versions.data() + 32);
    }
    return status;
}

int isBigEndian()
{
    const uint32_t probe = 1;
    uint8_t first = 0;
    // The value 1 has its only nonzero byte at the lowest address on a little-endian host, so a
    // zero there means big-endian.
    std::memcpy(&first, &probe, 1);
    return first == 0 ? 1 : 0;
}

void SwapSizeN(uint8_t* bytes, size_t n)
{
    if (bytes != nullptr && n > 1) {
        std::reverse(bytes, bytes + n);
    }
}

// The file stores these words with the high byte first. They are therefore reversed on
// little-endian hosts, and a big-endian host returns early, whatever the name suggests. Calling it
// twice on a little-endian host undoes the conversion.
void SwapGRPHeaderForBigEndian(_GRP_HEADER* header)
{
    if (header == nullptr || isBigEndian()) {
        return;
    }
    for (uint32_t* w : {&header->word0, &header->magic, &header->signature}) {
        SwapSizeN(reinterpret_cast<uint8_t*>(w), 4);
    }
}

// Copies the name with its terminator and changes no byte order. It has no length limit of its
// own; BuildObjectCommand checks the name against the field size beforehand, and a new caller must
// do the same.
void SwapString(uint8_t* field, const char* name)
{
    if (field == nullptr || name == nullptr) {
        return;
    }
    std::memcpy(field, name, std::strlen(name) + 1);
}
