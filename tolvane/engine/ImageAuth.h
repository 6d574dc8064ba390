// Image authentication and download keys of the adapters that take only signed firmware (family
// 0xF180): the key-id block inside signed images, the table of known download keys (read from a
// root-only file; no key is built in), the get/set key chain with the security mailbox, and the
// clearing of the adapter's security data after a download.
#ifndef TOLVANE_IMAGE_AUTH_H
#define TOLVANE_IMAGE_AUTH_H

#include "DiagServices.h"
#include "DiaglibCommon.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

inline constexpr uint32_t kFamilySignedOnly = 0xF180;

// Results of this layer (0 is success).
inline constexpr int KEK_NOT_SUPPORTED = 2;
inline constexpr int KEK_MISSING_ARGUMENT = 4;
inline constexpr int KEK_FAILURE = 93;
inline constexpr int ZEROIZE_ADAPTER_STATE = 189;

// Key-id block of a signed image (66 big-endian words): word 0 nonzero marks the image signed, the id
// text (NUL-padded) starts at byte 112.
inline constexpr uint32_t kKekBlockBytes = 264;
inline constexpr uint32_t kKekIdTextOffset = 112;
inline constexpr uint32_t kKekIdMax = 152;
// The id text the adapter's answers and the set request carry: 16 words.
inline constexpr uint32_t kKekIdWire = 64;
inline constexpr uint32_t kKekKeyBytes = 40;
inline constexpr uint32_t kKekTableEntries = 3;

// The security mailbox and its sub-commands.
inline constexpr uint8_t MBX_SECURITY = 0xF9;
inline constexpr uint8_t kSecZeroize = 5;
inline constexpr uint8_t kSecGetKek = 12;
inline constexpr uint8_t kSecSetKek = 13;
inline constexpr uint16_t kSecNotSupported = 3846;

// One known download key. Bit 0 of flags: the chain ends here (no predecessor).
struct KekEntry {
    uint32_t flags = 0;
    uint32_t predecessor = 0;
    uint32_t id0 = 0;
    uint32_t id1 = 0;
    std::array<uint8_t, kKekKeyBytes> key{};
    uint32_t idLength = 0;
    std::string idText;
};

// The root-only file the known download keys are read from: one key a line, newest first,
// "FLAGS PREDECESSOR ID0 ID1 KEY KEKID" (numbers decimal or 0x-hex, KEY 80 hex digits, KEKID at most
// 64 characters), '#' starts a comment.
inline constexpr const char* kKekTableFile = "/etc/tolvane/download-kek.tbl";

// Parses the table text: the entries, or an empty list with `why` set. Pure.
std::vector<KekEntry> ParseKekTable(const std::string& text, std::string* why);
// Reads and parses the table file; it must be a regular file owned by root and closed to group and
// others. An empty list (with `why`) when it is missing or refused.
std::vector<KekEntry> LoadKekTable(const char* path, std::string* why);
// The table in use (loaded on first use from kKekTableFile).
const std::vector<KekEntry>& gADL_KEK_Data();
// Replaces the table in use with the file at path (the utility calls it with kKekTableFile); the
// number of entries.
size_t ReloadKekTable(const char* path);

// Pure builders and readers of the security mailbox.
void BuildSecurityRequest(MailboxBuffer mailbox, uint8_t subCommand);
void BuildSetKekRequest(MailboxBuffer mailbox, const KekEntry& entry);
// The id text of a get-KEK answer: 0 with the text, or KEK_FAILURE for a length past the 64 bytes the
// answer carries.
int ParseGetKekAnswer(std::span<const uint8_t> answer, std::string& id);

int ReadKekIdFromImage(std::FILE* file, char* id, uint32_t* length, long offset, uint8_t* signedFlag);
int ValidateKekIdFromImage(std::FILE* file, long offset, uint8_t* signedFlag);
int GetDownloadKekId(uint32_t adapter, char* id, uint32_t* length);
int SetDownloadKek(uint32_t adapter, const KekEntry* entry);
int ProcessKek(uint32_t adapter, const char* target, uint32_t length);

int AuthenticateAWC(uint32_t adapter, std::FILE* file, const AIF_HEADER* header, uint8_t* signedFlag);
int AuthenticatePRG(uint32_t adapter, std::FILE* file, const PRG_HEADER* header, uint8_t* signedFlag);
int AuthenticateFWC(uint32_t adapter, std::FILE* file, uint8_t* signedFlag);

// The same location rules without the adapter: 0 when the image is signed with a known key, else
// 0xFFEB0000 (or a read error). The file position is restored.
int IsAuthenticated_AWC(std::FILE* file, const AIF_HEADER* header, uint8_t* signedFlag);
int IsAuthenticated_PRG(std::FILE* file, const PRG_HEADER* header, uint8_t* signedFlag, bool shortOffset);
int IsAuthenticated_FWC(std::FILE* file, uint8_t* signedFlag);

// Authenticates each relative image packed in the absolute record at recordOffset.
int ValidateAuthenticatePRG(uint32_t adapter, long recordOffset, std::FILE* file, uint8_t* signedFlag);

// Clears the adapter's security data: 0; 189 when the adapter is left in state 2; 0xFFFF0000 when the
// command failed (its command and status in gErrorData).
int ZeroizeSecurityData(uint32_t adapter);

#endif
