// Image authentication and download keys: key-id blocks, the key table, the KEK chain walk, zeroize.
#include "ImageAuth.h"

#include "AbsoluteImage.h"
#include "AllowList.h"
#include "CommonCode.h"
#include "LogMessageCommon.h"
#include "NamedFile.h"
#include "RelativeDownload.h"
#include "diaglib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

namespace {

// Decides whether a firmware image carries a known download key id, and brings the adapter to the
// key that image needs. The key table is read from its file on first use and shared by all
// lookups. The Authenticate functions read the id from the image's key block and pass it to
// ProcessKek, which may send keys to the adapter; the IsAuthenticated functions and
// ValidateKekIdFromImage compare the file with the table and send nothing. The block is found
// relative to the current file position, so callers must have the stream where the respective
// header ends, or begins for the FWC functions.
constexpr uint32_t kKekBias = 268;     // PRG and AWC blocks: offset word - 268
constexpr uint32_t kKekBiasFwc = 264;  // FWC blocks
constexpr uint32_t kKekTableMaxBytes = 64 * 1024;
constexpr uint8_t kSetKekFixed[6] = {0x20, 0x02, 0x01, 0x00, 0x28, 0x02};

// A static inside the function is constructed on first use, so the table can be used whatever the
// initialization order of other translation units.
std::vector<KekEntry>& Table()
{
    static std::vector<KekEntry> table;
    return table;
}

// Kept apart from the table because an empty table is a valid outcome of loading: without the
// flag, an unusable file would be opened again on every lookup.
bool& TableLoaded()
{
    static bool loaded = false;
    return loaded;
}

// Swaps the byte order of a word: 0x11223344 becomes 0x44332211.
uint32_t Reverse(uint32_t v)
{
    return __builtin_bswap32(v);
}

// Base 0 lets the table use decimal, hexadecimal or octal: "16", "0x10" and "020" all give 16.
// Trailing characters and values above 32 bits are refused, and out is written only on success.
bool ParseNumber(const std::string& text, uint32_t& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps the value: "-18446744073709551615" would come out as
    // 1 and pass the range check, hence the test of the first character.
    if (errno != 0 || end == nullptr || *end != '\0' || v > UINT32_MAX || text[0] == '-')
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// The id text of the image's block: bytes before the first NUL, at most 152.
uint32_t IdLength(const char* id)
{
    return static_cast<uint32_t>(strnlen(id, kKekIdMax));
}

// Whether the texts agree over the entry's id length (an image id longer than it still matches).
bool MatchesEntry(const KekEntry& e, const char* id, uint32_t length)
{
    // An entry with an empty id would match every image, so it matches none. The length test also
    // keeps a shorter id from matching: entry "ABC" accepts "ABCD" but not "AB".
    return e.idLength != 0 && length >= e.idLength && std::memcmp(e.idText.data(), id, e.idLength) == 0;
}

// The first match wins, so the order of the table counts when one id is the beginning of another.
// The index returned is also the start of the walk in ProcessKek.
std::optional<uint32_t> FindEntry(const char* id, uint32_t length)
{
    const auto& table = gADL_KEK_Data();
    for (uint32_t i = 0; i < table.size(); ++i)
        if (MatchesEntry(table[i], id, length))
            return i;
    return std::nullopt;
}

// Sends one security request: 0, or the library's failure with gErrorData set.
uint32_t SendSecurity(uint32_t adapter, MailboxBuf& mb, uint32_t inWords, uint32_t outBytes, uint32_t retries)
{
    // The answer overwrites the request in mb. gErrorData is refreshed only on failure, so callers
    // may read it only after a non-zero result.
    const uint32_t rc = VSK_IssueMboxWithRetry(adapter, mb.block(), inWords, outBytes, retries, 6000);
    if (rc != 0)
        SetErrorData(mb.span());
    return rc;
}

// The low byte comes first: bytes 34 12 give 0x1234.
uint16_t Status(const MailboxBuf& mb)
{
    return static_cast<uint16_t>(mb.bytes[mbx::kStatus] | mb.bytes[mbx::kStatus + 1] << 8);
}

// Reads the key id at the block `offset` bytes past the current position and restores the position.
int ReadIdRestoring(std::FILE* file, long offset, char* id, uint32_t* length, uint8_t* signedFlag)
{
    const long pos = std::ftell(file);
    if (pos < 0)
        return ERROR_READING_FILE;
    // The position is put back even when this read fails, and a failure to restore it takes
    // precedence over the read's own result.
    const int rc = ReadKekIdFromImage(file, id, length, offset, signedFlag);
    if (std::fseek(file, pos, SEEK_SET) != 0)
        return ERROR_READING_FILE;
    return rc;
}

// The block offset of a PRG image from its header (position after the 48-byte header); nullopt when
// it would lie before the image.
std::optional<long> PrgBlockOffset(const PRG_HEADER& h, uint32_t bias)
{
    // The subtraction is unsigned and would wrap: with bias 268, kek_loc 1000 gives 732, but 200
    // would give a huge offset.
    if (h.kek_loc < bias)
        return std::nullopt;
    return static_cast<long>(h.kek_loc - bias);
}

int RunProcessKek(uint32_t adapter, const char* id, uint32_t length)
{
    const int rc = ProcessKek(adapter, id, length);
    // An adapter without the key commands does not need them; its own signature check remains.
    return rc == KEK_NOT_SUPPORTED ? 0 : rc;
}

// A read error is passed on as it is. After that the image must both carry the signed mark and
// name a key of the table; either one missing gives IMAGE_NOT_SIGNED.
int KnownSigned(int readResult, const char* id, uint32_t length, const uint8_t* signedFlag)
{
    if (readResult != 0)
        return readResult;
    return *signedFlag != 0 && FindEntry(id, length) ? 0 : static_cast<int>(IMAGE_NOT_SIGNED);
}

}  // namespace

// One key per line, in six fields separated by blanks: flags, predecessor index, id0, id1, the key
// in hex and the id text. The result is all or nothing: the first bad line empties it and puts the
// reason in why, if given.
std::vector<KekEntry> ParseKekTable(const std::string& text, std::string* why)
{
    std::vector<KekEntry> out;
    // Clears what has been collected, so that a table cut short by an error can't be taken for a
    // complete one.
    auto fail = [&](const std::string& reason) {
        if (why != nullptr)
            *why = reason;
        out.clear();
        return out;
    };
    std::istringstream lines(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(lines, line)) {
        ++lineNo;
        // Everything from '#' on is a comment, so an id text can contain neither '#' nor blanks.
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        // Blank and comment lines have already been counted, so the number in a message is the
        // line's number in the file.
        if (w.empty())
            continue;
        const std::string where = "line " + std::to_string(lineNo);
        if (w.size() != 6)
            return fail(where + ": six fields expected");
        if (out.size() == kKekTableEntries)
            return fail(where + ": more than three keys");
        KekEntry e;
        if (!ParseNumber(w[0], e.flags) || !ParseNumber(w[1], e.predecessor) || !ParseNumber(w[2], e.id0) ||
            !ParseNumber(w[3], e.id1))
            return fail(where + ": bad number");
        // Checked against the table's capacity, not the lines present: in a file of two keys,
        // predecessor 2 passes here, and ProcessKek's test against the table size stops the walk
        // there.
        if (e.predecessor >= kKekTableEntries)
            return fail(where + ": predecessor out of range");
        if (w[4].size() != 2 * kKekKeyBytes)
            return fail(where + ": the key takes 80 hex digits");
        for (uint32_t i = 0; i < kKekKeyBytes; ++i) {
            // Two digits make one byte, high half first: "A5" gives 10 << 4 | 5 = 0xA5. HexToInt
            // signals a character that is no digit with a negative value.
            const int hi = HexToInt(w[4][2 * i]), lo = HexToInt(w[4][2 * i + 1]);
            if (hi < 0 || lo < 0)
                return fail(where + ": the key takes 80 hex digits");
            e.key[i] = static_cast<uint8_t>(hi << 4 | lo);
        }
        // The wire field of the set-key request holds 64 bytes, so a longer id could not be sent
        // whole.
        if (w[5].size() > kKekIdWire)
            return fail(where + ": key id longer than 64 characters");
        e.idText = w[5];
        e.idLength = static_cast<uint32_t>(e.idText.size());
        out.push_back(std::move(e));
    }
    if (out.empty())
        return fail("no keys");
    return out;
}

// Opens, checks and reads the file, then leaves the contents to ParseKekTable. Every failure gives
// an empty table with the reason in why.
std::vector<KekEntry> LoadKekTable(const char* path, std::string* why)
{
    auto refuse = [&](const std::string& reason) {
        if (why != nullptr)
            *why = reason;
        return std::vector<KekEntry>{};
    };
    const int fd = OpenNamedInput(path, O_NOFOLLOW);  // never waits on a FIFO
    if (fd < 0)
        return refuse(std::strerror(errno));
    struct stat sb {};
    std::string text;
    // The checks use the open descriptor, so they apply to the very file that is read below, even
    // if the path is replaced meanwhile. Mode 0600 passes and 0640 is refused; the size limit
    // bounds the allocation that follows.
    bool ok = ::fstat(fd, &sb) == 0;
    // Key material: only root may have written or be able to read it.
    if (ok && (!S_ISREG(sb.st_mode) || sb.st_uid != 0 || (sb.st_mode & 077) != 0 ||
               sb.st_size > static_cast<off_t>(kKekTableMaxBytes))) {
        ::close(fd);
        return refuse("not a regular file of root's, closed to group and others");
    }
    if (ok) {
        text.resize(static_cast<size_t>(sb.st_size));
        size_t have = 0;
        // A read may deliver less than asked for, so it is repeated until the size from fstat is
        // reached. End of file before that means the file shrank, and counts as a failure just
        // like an error.
        while (have < text.size()) {
            const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
            if (n <= 0) {
                ok = false;
                break;
            }
            have += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    if (!ok)
        return refuse("read failed");
    return ParseKekTable(text, why);
}

// Loads the default file at the first call. The reference stays valid for the life of the program,
// but ReloadKekTable replaces the contents behind it, so indexes must not be kept across a reload.
const std::vector<KekEntry>& gADL_KEK_Data()
{
    if (!TableLoaded())
        ReloadKekTable(kKekTableFile);
    return Table();
}

// Replaces the table even when the new file can't be used, leaving it empty then. Returns the
// number of keys now held.
size_t ReloadKekTable(const char* path)
{
    std::string why;
    Table() = LoadKekTable(path, &why);
    TableLoaded() = true;
    if (Table().empty())
        rm_fprintf(nullptr, "[KEK] Download key table %s not used: %s\n", path, why.c_str());
    return Table().size();
}

// Clears the whole block first, so it must run before any other field is filled in.
void BuildSecurityRequest(MailboxBuffer mailbox, uint8_t subCommand)
{
    std::fill(mailbox.begin(), mailbox.end(), uint8_t{0});
    mailbox[mbx::kCommand] = MBX_SECURITY;
    mailbox[7] = subCommand;
}

// Lays out the request: the id length at 14, id1 at 16, id0 at 20, the 40 key bytes at 24 to 63
// and the id text at 64 to 127. The finished block contains the key, so it must not be printed or
// kept.
void BuildSetKekRequest(MailboxBuffer mailbox, const KekEntry& entry)
{
    BuildSecurityRequest(mailbox, kSecSetKek);
    std::memcpy(mailbox.data() + 8, kSetKekFixed, sizeof kSetKekFixed);
    PutHalf(mailbox, 14, static_cast<uint16_t>(entry.idLength));
    PutWord(mailbox, 16, Reverse(entry.id1));
    PutWord(mailbox, 20, Reverse(entry.id0));
    std::memcpy(mailbox.data() + 24, entry.key.data(), kKekKeyBytes);
    const size_t n = std::min<size_t>(entry.idText.size(), kKekIdWire);
    std::memcpy(mailbox.data() + 64, entry.idText.data(), n);
    // The id text travels with the bytes of each word reversed: "ABCD" is stored as "DCBA". The
    // padding is swapped along with it, so "AB" followed by two NULs becomes two NULs followed by
    // "BA".
    for (size_t w = 0; w < kKekIdWire / 4; ++w)
        PutWord(mailbox, 64 + 4 * w, Reverse(GetWord(mailbox, 64 + 4 * w)));
}

// The answer holds the id's length at byte 8 and its text from byte 12, so fewer than 12 + 64 = 76
// bytes can't be a full answer. id is assigned only on success.
int ParseGetKekAnswer(std::span<const uint8_t> answer, std::string& id)
{
    if (answer.size() < 12 + kKekIdWire)
        return KEK_FAILURE;
    uint32_t length = 0;
    std::memcpy(&length, answer.data() + 8, 4);
    // The length comes from the adapter and is used below to copy out of a 64-byte buffer, so it
    // has to be bounded first.
    if (length > kKekIdWire) {
        DebugLog("[GetKEK_ID] Error: KEK ID length %u is longer than the answer\n", static_cast<unsigned>(length));
        return KEK_FAILURE;
    }
    char plain[kKekIdWire];
    // Undoes the byte reversal within each word, as BuildSetKekRequest applies it: plain[0] comes
    // from answer[15], plain[3] from answer[12].
    for (uint32_t w = 0; w < kKekIdWire / 4; ++w)
        for (uint32_t b = 0; b < 4; ++b)
            plain[4 * w + b] = static_cast<char>(answer[12 + 4 * w + (3 - b)]);
    id.assign(plain, length);
    return 0;
}

// length goes in as the room in id, at least kKekIdMax, and comes out as the length of the text.
// The stream is left behind the block; callers that need the old position restore it themselves.
int ReadKekIdFromImage(std::FILE* file, char* id, uint32_t* length, long offset, uint8_t* signedFlag)
{
    if (file == nullptr || id == nullptr || length == nullptr || signedFlag == nullptr || *length < kKekIdMax)
        return KEK_FAILURE;
    if (std::fseek(file, offset, SEEK_CUR) != 0) {
        DebugLog("[ReadKekIdFromPRG] Failed seeking file pointer\n");
        return ERROR_READING_FILE;
    }
    std::array<uint8_t, kKekBlockBytes> block{};
    // An end of file here means the image is too short to hold the block, which is reported apart
    // from a real read error.
    if (std::fread(block.data(), 1, block.size(), file) != block.size())
        return std::feof(file) ? SHORT_IMAGE_ERROR : ERROR_READING_FILE;
    // The flag is only ever set, never cleared, so the caller must start it at 0. Any non-zero bit
    // in the block's first four bytes marks the image as signed.
    if ((block[0] | block[1] | block[2] | block[3]) != 0)
        *signedFlag = 1;
    // Copies the full field without adding a terminator. The callers here pass a zeroed buffer one
    // byte longer, so the text ends properly even when it fills the field.
    std::memcpy(id, block.data() + kKekIdTextOffset, kKekIdMax);
    *length = IdLength(id);
    return 0;
}

// Tests the id against the table without involving the adapter and keeps the file position. Read
// errors and unknown ids alike give KEK_FAILURE; the signed mark is handed back for the caller to
// judge.
int ValidateKekIdFromImage(std::FILE* file, long offset, uint8_t* signedFlag)
{
    if (file == nullptr || signedFlag == nullptr)
        return KEK_FAILURE;
    char id[kKekIdMax + 1]{};
    uint32_t length = kKekIdMax;
    if (ReadIdRestoring(file, offset, id, &length, signedFlag) != 0)
        return KEK_FAILURE;
    if (!FindEntry(id, length)) {
        DebugLog("[ValidateKekIdFromImage] Error: Target KEK ID for download was not known.\n");
        return KEK_FAILURE;
    }
    return 0;
}

// Asks the adapter for the id of the key it holds now. As in ReadKekIdFromImage, length is both
// the room offered and the result, so it must be set again before every call.
int GetDownloadKekId(uint32_t adapter, char* id, uint32_t* length)
{
    if (id == nullptr || length == nullptr || *length < kKekIdMax)
        return KEK_FAILURE;
    MailboxBuf mb;
    BuildSecurityRequest(mb.span(), kSecGetKek);
    // 31 words go out and 124 bytes come back, the same amount, as 31 * 4 = 124.
    const uint32_t rc = SendSecurity(adapter, mb, 31, 124, 10);
    if (rc != 0) {
        DebugLog("[GetKEK_ID] VSK_IssueMboxWithRetry (Board %d): returnStat %d, mbxCommand= 0x%x, mbxStatus=0x%x\n",
                 static_cast<int>(adapter), static_cast<int>(rc), gErrorData[0], gErrorData[1]);
        // ProcessKek must tell an adapter without the key commands from a failed one, since
        // RunProcessKek lets the former pass.
        return Status(mb) == kSecNotSupported ? KEK_NOT_SUPPORTED : KEK_FAILURE;
    }
    std::string text;
    if (ParseGetKekAnswer(std::span<const uint8_t>(mb.bytes).first(124), text) != 0)
        return KEK_FAILURE;
    // Clears the whole field, so nothing of an earlier, longer id remains behind the new text. The
    // text is at most 64 bytes and fits.
    std::memset(id, 0, kKekIdMax);
    std::memcpy(id, text.data(), text.size());
    *length = static_cast<uint32_t>(text.size());
    return 0;
}

// Sends one key of the table to the adapter. The block is wiped right after the exchange, whatever
// its result.
int SetDownloadKek(uint32_t adapter, const KekEntry* entry)
{
    if (entry == nullptr)
        return KEK_FAILURE;
    MailboxBuf mb;
    BuildSetKekRequest(mb.span(), *entry);
    const uint32_t rc = SendSecurity(adapter, mb, 31, 124, 10);
    // The request carries key material: nothing of it goes to a log.
    std::fill(mb.bytes.begin(), mb.bytes.end(), uint8_t{0});
    if (rc != 0) {
        DebugLog("[SetKEK] VSK_IssueMboxWithRetry (Board %d): returnStat %d, mbxCommand= 0x%x, mbxStatus=0x%x\n",
                 static_cast<int>(adapter), static_cast<int>(rc), gErrorData[0], gErrorData[1]);
        // The status is taken from gErrorData, which SendSecurity filled, because the block has
        // been cleared by now.
        return gErrorData[1] == kSecNotSupported ? KEK_NOT_SUPPORTED : KEK_FAILURE;
    }
    return 0;
}

// Finds the table entry for target, follows predecessors back until it meets the key the adapter
// holds, then sends the keys between the two in forward order and reads the id back to confirm.
// KEK_NOT_SUPPORTED is kept apart from KEK_FAILURE throughout.
int ProcessKek(uint32_t adapter, const char* target, uint32_t length)
{
    if (target == nullptr)
        return KEK_FAILURE;
    const auto& table = gADL_KEK_Data();
    const std::optional<uint32_t> t = FindEntry(target, length);
    if (!t) {
        DebugLog("[ProcessKEK] Error: Target KEK ID for download was not known.\n");
        return KEK_FAILURE;
    }
    DebugLog("[ProcessKEK] TARGET KEK FOUND\n");
    DebugLog("[ProcessKEK] READ INITIAL HBA DOWNLOAD KEK\n");
    char board[kKekIdMax + 1]{};
    uint32_t boardLength = kKekIdMax;
    int rc = GetDownloadKekId(adapter, board, &boardLength);
    if (rc == KEK_NOT_SUPPORTED) {
        rm_fprintf(nullptr, "[ProcessKEK] ERROR: GetDownloadKekId command not supported.\n");
        return KEK_NOT_SUPPORTED;
    }
    if (rc != 0) {
        rm_fprintf(nullptr, "[ProcessKEK] ERROR: Failed to get the board KEK ID string.\n");
        return KEK_FAILURE;
    }
    DebugLog("[ProcessKEK] INITIAL HBA DOWNLOAD KEK READ\n");
    DebugLog("[ProcessKEK] CALCULATE UPDATE PATH TO REACH TARGET KEK\n");
    std::array<uint32_t, kKekTableEntries> path{};
    uint32_t k = *t;
    std::optional<uint32_t> steps;
    // path[0] is the target and each further element the predecessor of the one before. If key 2
    // follows 1, 1 follows 0, and the adapter holds 0, path becomes 2, 1, 0 and steps 2. The bound
    // on s also ends the walk when the predecessors form a circle.
    for (uint32_t s = 0; s < kKekTableEntries && k < table.size(); ++s) {
        path[s] = k;
        if (MatchesEntry(table[k], board, boardLength)) {
            steps = s;
            break;
        }
        // Bit 0 of the flags marks the end of a chain: the entry's predecessor is not followed.
        // The test comes after the match, so such an entry can still be the one the adapter holds.
        if ((table[k].flags & 1) != 0)
            break;
        k = table[k].predecessor;
    }
    if (!steps) {
        DebugLog("[ProcessKEK] ERROR: Could not find a valid path to the required download KEK.  HBA may need to "
                 "be zeroized.\n");
        return KEK_FAILURE;
    }
    if (*steps == 0) {
        DebugLog("[ProcessKEK] HBA already has the required download KEK, no SET KEK operation required!\n");
        return 0;
    }
    DebugLog("[ProcessKEK] UPDATE PATH FOUND\n");
    DebugLog("[ProcessKEK] PERFORM UPDATE STEPS\n");
    // Runs from steps - 1 down to 0, because path[steps] is already on the adapter: in the example
    // above it sends key 1, then key 2. If one step fails, the keys sent before it stay in force,
    // and a later call starts from the id the adapter then reports.
    for (uint32_t j = *steps; j-- > 0;) {
        rc = SetDownloadKek(adapter, &table[path[j]]);
        if (rc == KEK_NOT_SUPPORTED) {
            rm_fprintf(nullptr, "[ProcessKEK] ERROR: SetDownloadKek command not supported.\n");
            return KEK_NOT_SUPPORTED;
        }
        if (rc != 0) {
            DebugLog("[ProcessKEK] ERROR: Failed to update download KEK. SET_KEK failure.\n");
            return KEK_FAILURE;
        }
    }
    DebugLog("[ProcessKEK] HBA UPDATED TO TARGET KEK\n");
    DebugLog("[ProcessKEK] VERIFY KEK UPDATE BY READING KEK ID\n");
    // After the first call this holds the length of the old id, which is below kKekIdMax, and
    // GetDownloadKekId would refuse it as too little room.
    boardLength = kKekIdMax;
    std::memset(board, 0, sizeof board);
    rc = GetDownloadKekId(adapter, board, &boardLength);
    if (rc == KEK_NOT_SUPPORTED) {
        rm_fprintf(nullptr, "[ProcessKEK] ERROR: GetDownloadKekId command not supported.\n");
        return KEK_NOT_SUPPORTED;
    }
    if (rc != 0) {
        rm_fprintf(nullptr, "[ProcessKEK] ERROR: Failed to verify the set KEK ID string.\n");
        return KEK_FAILURE;
    }
    // Here length and bytes must both agree exactly; a common beginning is not enough.
    return boardLength == length && std::memcmp(board, target, length) == 0 ? 0 : KEK_FAILURE;
}

// The block lies ro_size - 268 bytes past the current position, so the stream must stand where
// that distance is counted from; ro_size 1268 leads 1000 bytes ahead. The position is restored
// before the adapter is addressed.
int AuthenticateAWC(uint32_t adapter, std::FILE* file, const AIF_HEADER* header, uint8_t* signedFlag)
{
    if (file == nullptr || header == nullptr || signedFlag == nullptr)
        return KEK_MISSING_ARGUMENT;
    if (header->ro_size < kKekBias) {
        DebugLog("[AuthenticateAWC] Failed reading KEK from AWC image\n");
        return ERROR_READING_FILE;
    }
    char id[kKekIdMax + 1]{};
    uint32_t length = kKekIdMax;
    if (int rc = ReadIdRestoring(file, static_cast<long>(header->ro_size - kKekBias), id, &length, signedFlag); rc != 0)
        return rc;
    return RunProcessKek(adapter, id, length);
}

// Expects the stream right behind the image's header. An image without the signed flag, or with a
// key location too small, is turned away before anything is read or sent.
int AuthenticatePRG(uint32_t adapter, std::FILE* file, const PRG_HEADER* header, uint8_t* signedFlag)
{
    if (file == nullptr || header == nullptr || signedFlag == nullptr)
        return KEK_MISSING_ARGUMENT;
    const std::optional<long> offset = PrgBlockOffset(*header, kKekBias);
    if ((header->flags & PRG_FLAG_SIGNED) == 0 || !offset)
        return static_cast<int>(IMAGE_NOT_SIGNED);
    char id[kKekIdMax + 1]{};
    uint32_t length = kKekIdMax;
    if (int rc = ReadIdRestoring(file, *offset, id, &length, signedFlag); rc != 0)
        return rc;
    return RunProcessKek(adapter, id, length);
}

int AuthenticateFWC(uint32_t adapter, std::FILE* file, uint8_t* signedFlag)
{
    if (file == nullptr || signedFlag == nullptr)
        return KEK_MISSING_ARGUMENT;
    // Remembers the start of the header, since this function reads the header itself and has to
    // return the stream to the point before it.
    const long pos = std::ftell(file);
    if (pos < 0)
        return ERROR_READING_FILE;
    PRG_HEADER h{};
    const int read = ReadPRGImageHeader(file, &h);
    const std::optional<long> offset = PrgBlockOffset(h, kKekBiasFwc);
    // The read result is tested first, so the flags and offset count only when the header was
    // really read. A read error is returned in preference to IMAGE_NOT_SIGNED.
    if (read != 0 || (h.flags & PRG_FLAG_SIGNED) == 0 || !offset) {
        if (std::fseek(file, pos, SEEK_SET) != 0)
            return ERROR_READING_FILE;
        return read != 0 ? read : static_cast<int>(IMAGE_NOT_SIGNED);
    }
    char id[kKekIdMax + 1]{};
    uint32_t length = kKekIdMax;
    // Called directly and not through ReadIdRestoring, because the position to go back to is the
    // one before the header, not the one after it.
    const int rc = ReadKekIdFromImage(file, id, &length, *offset, signedFlag);
    if (std::fseek(file, pos, SEEK_SET) != 0)
        return ERROR_READING_FILE;
    if (rc != 0)
        return rc;
    return RunProcessKek(adapter, id, length);
}

// Checks the file alone, without an adapter. Missing arguments and an ro_size too small for the
// block are reported as IMAGE_NOT_SIGNED, not as separate errors.
int IsAuthenticated_AWC(std::FILE* file, const AIF_HEADER* header, uint8_t* signedFlag)
{
    if (file == nullptr || header == nullptr || signedFlag == nullptr || header->ro_size < kKekBias)
        return static_cast<int>(IMAGE_NOT_SIGNED);
    char id[kKekIdMax + 1]{};
    uint32_t length = kKekIdMax;
    const int rc = ReadIdRestoring(file, static_cast<long>(header->ro_size - kKekBias), id, &length, signedFlag);
    return KnownSigned(rc, id, length, signedFlag);
}

// shortOffset picks the bias of FWC blocks: a kek_loc of 1000 leads to 736 instead of 732. The
// stream must stand right behind the header, and returns there.
int IsAuthenticated_PRG(std::FILE* file, const PRG_HEADER* header, uint8_t* signedFlag, bool shortOffset)
{
    if (file == nullptr || header == nullptr || signedFlag == nullptr)
        return static_cast<int>(IMAGE_NOT_SIGNED);
    const std::optional<long> offset = PrgBlockOffset(*header, shortOffset ? kKekBiasFwc : kKekBias);
    if ((header->flags & PRG_FLAG_SIGNED) == 0 || !offset)
        return static_cast<int>(IMAGE_NOT_SIGNED);
    char id[kKekIdMax + 1]{};
    uint32_t length = kKekIdMax;
    const int rc = ReadIdRestoring(file, *offset, id, &length, signedFlag);
    return KnownSigned(rc, id, length, signedFlag);
}

int IsAuthenticated_FWC(std::FILE* file, uint8_t* signedFlag)
{
    if (file == nullptr || signedFlag == nullptr)
        return static_cast<int>(IMAGE_NOT_SIGNED);
    const long pos = std::ftell(file);
    if (pos < 0)
        return ERROR_READING_FILE;
    PRG_HEADER h{};
    const int read = ReadPRGImageHeader(file, &h);
    // Reading the header leaves the stream where IsAuthenticated_PRG expects it. The seek below
    // then goes back to before the header, whatever the result.
    int rc = read != 0 ? read : IsAuthenticated_PRG(file, &h, signedFlag, true);
    if (std::fseek(file, pos, SEEK_SET) != 0)
        rc = ERROR_READING_FILE;
    return rc;
}

// Authenticates the program images of one record, whose header is at the absolute position
// recordOffset. Each image may cause keys to be sent to the adapter. The caller's file position is
// not kept.
int ValidateAuthenticatePRG(uint32_t adapter, long recordOffset, std::FILE* file, uint8_t* signedFlag)
{
    if (file == nullptr || signedFlag == nullptr)
        return KEK_MISSING_ARGUMENT;
    AIF_HEADER aif{};
    if (std::fseek(file, recordOffset, SEEK_SET) != 0 || ReadAifHeader(file, &aif) != 0)
        return ERROR_READING_FILE;
    return WalkRecordPrgs(file, recordOffset, aif, [&](const PRG_HEADER& h, long) {
        // On success the stream is back behind the image's header, so the walk finds it where it
        // was.
        const int rc = AuthenticatePRG(adapter, file, &h, signedFlag);
        if (rc != 0)
            KXprintf("Authentication Error\n");
        return rc;
    });
}

// Has the adapter erase its security data, then checks the state it ends up in.
// DownloadFibreChannelImage returns this result as that of the whole download.
int ZeroizeSecurityData(uint32_t adapter)
{
    MailboxBuf mb;
    BuildSecurityRequest(mb.span(), kSecZeroize);
    const uint32_t rc = SendSecurity(adapter, mb, 32, 32, 0);
    // Status 254 is not counted as a failure even though the library reports one; the adapter's
    // state below then decides.
    if (rc != 0 && Status(mb) != 254) {
        DebugLog("[ZeroizeSecurityData] VSK_IssueMboxWithRetry (Board %d): returnStat %d, mbxCommand= 0x%x, "
                 "mbxStatus=0x%x\n",
                 static_cast<int>(adapter), static_cast<int>(rc), gErrorData[0], gErrorData[1]);
        // Security data left on the adapter is a failure of the download, not a detail.
        KXprintf("Zeroize security data failed, status %x\n", static_cast<unsigned>(gErrorData[1]));
        return static_cast<int>(kMboxWrapperFailure);
    }
    // An accepted command is not enough: state 2 afterwards is reported with a code of its own.
    return GetAdapterState(adapter) == 2 ? ZEROIZE_ADAPTER_STATE : 0;
}
