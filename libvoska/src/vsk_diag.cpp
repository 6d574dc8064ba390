// Mailbox command path (admission, the host's mailbox lock, busy retries, the multi-buffer SLI_CONFIG
// exchange), driver information, configuration regions, registers and PCI configuration, link,
// node and VPD information, FCoE bridge-chip commands and loopback diagnostics, and the FCoE FCF
// lists and parameters.
#include "vsk_api.h"
#include "vsk_bsg.h"
#include "vsk_fcoe.h"
#include "vsk_mbox.h"

#include <pthread.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Every image in this path is laid out as this 256-byte mailbox block followed by the command's
// data, so data is addressed as base + kBlock for requests, replies and callers' multi-word images
// alike.
constexpr size_t kBlock = 256;
constexpr size_t kBuf = 4096;
constexpr size_t kExtMax = 2048;            // extension data of one command
// The word form of kExtMax: 512 words of 4 bytes are 2048 bytes. Some checks count words and
// others bytes, so the two constants have to change together.
constexpr uint32_t kExtMaxWords = 512;
constexpr size_t kGenericImage = kBlock + kExtMax;  // the private image of IssueMboxGeneric
// What is left of a 4096-byte exchange buffer behind the block. A larger answer could not be held
// in the thread's reply buffer, so admission refuses it before anything is sent.
constexpr uint32_t kRcvMax = kBuf - kBlock;  // 3840
// The status this path writes into a block when the command was refused here or its reply was not
// usable, so that the caller does not read its own request back as an answer.
constexpr uint16_t kRefused = MBX_STATUS_INTERNAL_DRIVER_ERROR;
// The one status on which the retry loops repeat a command; any other nonzero status ends them at
// once.
constexpr uint16_t kBusy = MBX_STATUS_BUSY_RETRY;
constexpr uint8_t kMbxReadNvEventLog = 0x3A;  // not in mbox_commands: the utility's event log read

// Block offsets of the fields the path reads (the variant starts at block offset 4).
constexpr size_t kCommand = 1;
constexpr size_t kStatus = 2;
constexpr size_t kWord1 = 4;
// On an SLI-4 dump this word carries the number of bytes wanted: getRegionData stores it there and
// admit_mbox reads it back as the receive size.
constexpr size_t kDumpBaseAdr = 4 + offsetof(DUMP_VAR, base_adr);
constexpr size_t kCfgByteLen = 4 + offsetof(UPDATE_CFG_VAR, byte_len);
constexpr size_t kCfgData = 4 + offsetof(UPDATE_CFG_VAR, cfg_data);
// Start of a three-word descriptor: the size word at 12, the low address word at 16 and the high
// address word at 20. The size shares its word with other bits and is masked with kBdeSizeMask.
constexpr size_t kRelBde = 4 + offsetof(READ_EVENT_LOG_VAR, rcv_bde64);
// Two descriptors of 12 bytes each stand side by side here, transmit at offsets 8 to 19 and
// receive at 20 to 31, each as size word, low address, high address.
constexpr size_t kBiuXmit = 4 + offsetof(BIU_DIAG_VAR64, xmit_bde);
constexpr size_t kBiuRcv = 4 + offsetof(BIU_DIAG_VAR64, rcv_bde);
constexpr size_t kSliPayloadLen = 4 + offsetof(SLI4_CONFIG, payload_length);
// In an embedded request the opcode and the subsystem are the first two bytes of word6 inside the
// block; in a non-embedded one they are the first two bytes behind it, hence 256 and 257 below.
constexpr size_t kEmbOpcode = 24;
constexpr size_t kEmbSubsystem = 25;
constexpr size_t kHbdCount = offsetof(tfcd_sli_config_mbox, un.sli_config_emb1_subsys.hbd_count);
constexpr size_t kNonEmbOpcode = 256;
constexpr size_t kNonEmbSubsystem = 257;

// These assertions tie the hand-written byte offsets to the structures of the headers. The path
// reads blocks through raw bytes, so a field that moved would otherwise be read from the wrong
// place without any error from the compiler.
static_assert(offsetof(struct MAILBOX, mbxCommand) == kCommand && offsetof(struct MAILBOX, mbxStatus) == kStatus);
static_assert(kDumpBaseAdr == 12 && kCfgByteLen == 16 && kCfgData == 20 && kRelBde == 12);
static_assert(kBiuXmit == 8 && kBiuRcv == 20 && kSliPayloadLen == 8 && kHbdCount == 152);
static_assert(offsetof(tfcd_sli_config_mbox, un.sli_config_emb1_subsys.word6) == kEmbOpcode);

// Bits of the first variant word.
constexpr uint32_t kDumpTypeMask = 0xF;    // DUMP_VAR type
constexpr uint32_t kCfgObit = 1u << 5;     // UPDATE_CFG_VAR Obit
constexpr uint32_t kRelMode = 1u << 29;    // READ_EVENT_LOG_VAR MODE
constexpr uint32_t kSliEmb = 1u << 0;      // SLI4_CONFIG emb
// The low 24 bits of a descriptor's first word are its size. Masking also keeps the sum of two
// sizes well inside 32 bits, which the BIU check in admit_mbox relies on.
constexpr uint32_t kBdeSizeMask = 0x00FFFFFF;

// Source of the tag that marks the pieces of one multi-buffer exchange as belonging together. It
// is shared by all threads and atomic, so two exchanges running at once take different tags.
std::atomic<uint32_t> ext_mbox_tag_cnt{0};

// Copies rather than casts, because blocks are plain byte buffers that need not be aligned for a
// word. The value is in the host's byte order, and p must hold off + 4 bytes.
uint32_t get32(const uint8_t* p, size_t off) {
    uint32_t v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
}

uint16_t status_of(const uint8_t* mb) {
    uint16_t s;
    std::memcpy(&s, mb + kStatus, sizeof s);
    return s;
}

// Touches bytes 2 and 3 of the block only. Callers that hold an image of unknown length check it
// first, as the write is done without a bound.
void set_status(uint8_t* mb, uint16_t s) { std::memcpy(mb + kStatus, &s, sizeof s); }

// The board's SLI mode; negative (logged) when it cannot be told.
int board_sli_mode(const char* fn, uint32_t board) {
    const int sli = vsk_get_board_sli_mode(board);
    if (sli < 0)
        libvoska_syslog(LOG_ERROR, "%s - board %d invalid sliMode %d", fn, static_cast<int>(board), sli);
    return sli;
}

// Drops the qualifier the typedef may carry, so that the rest of the path can treat the block as
// ordinary bytes and use memcpy on it.
uint8_t* bytes_of(MAILBOX_t* mb) { return reinterpret_cast<uint8_t*>(const_cast<struct MAILBOX*>(mb)); }

// A caller's buffer address carried in a BDE (low word, high word).
uint8_t* bde_address(const uint8_t* mb, size_t low, size_t high) {
    // The high word is widened before the shift, otherwise its bits would be lost. For example low
    // 0x00001000 and high 0x00000001 give the address 0x100001000.
    const uint64_t addr = (static_cast<uint64_t>(get32(mb, high)) << 32) | get32(mb, low);
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addr));
}

// A linear search of a fixed list. Being listed is the first condition only: admit_mbox goes on to
// check the sizes and buffers of the commands that move data.
bool is_admitted(uint8_t cmd) {
    static constexpr uint8_t allowed[] = {
        MBX_LOAD_SM,      MBX_READ_NV,    MBX_WRITE_NV,    MBX_READ_CONFIG,     MBX_READ_STATUS,
        MBX_READ_REV,     MBX_READ_LNK_STAT, MBX_DUMP_MEMORY, MBX_RESTART,      MBX_UPDATE_CFG,
        MBX_DOWN_LOAD,    MBX_DEL_LD_ENTRY, MBX_SET_VARIABLE, MBX_BEACON,       MBX_WRITE_VPARMS,
        MBX_READ_EVENT_LOG_STATUS, MBX_READ_EVENT_LOG, MBX_LOAD_AREA, MBX_RUN_BIU_DIAG64, MBX_READ_LA64,
        MBX_SLI_CONFIG,   MBX_LOAD_EXP_ROM,
        // The utility's read of the non-volatile event log (READNVLOG): a plain block whose answer
        // carries the piece in the block itself.
        kMbxReadNvEventLog,
    };
    return std::find(std::begin(allowed), std::end(allowed), cmd) != std::end(allowed);
}

void pause_seconds(uint32_t delay_ms) {
    // Rounds up to whole seconds: 0 ms gives no pause, 100 ms gives (100 + 999) / 1000 = 1 second,
    // 1000 ms also 1, and 1001 ms gives 2. A caller's small delay is therefore stretched.
    const uint32_t secs = (delay_ms + 999) / 1000;
    if (secs != 0)
        ::sleep(secs);
}

void log_block(const char* fn, const char* what, const uint8_t* mb) {
    // Prints the command and the first eight words, so the block handed in must hold at least 32
    // bytes.
    libvoska_syslog(LOG_MBOX, "%s - %s x%02x %08x %08x %08x %08x %08x %08x %08x %08x", fn, what, mb[kCommand],
                    get32(mb, 0), get32(mb, 4), get32(mb, 8), get32(mb, 12), get32(mb, 16), get32(mb, 20),
                    get32(mb, 24), get32(mb, 28));
}

void log_data_lines(const char* label, const uint8_t* data, size_t len) {
    for (size_t off = 0; off < len; off += 16) {
        char line[80];
        int pos = std::snprintf(line, sizeof line, "%s[%03zx] ", label, off);
        // snprintf returns the length it would have needed, so pos can run past the line's size;
        // the loop ends then, and also when the prefix could not be formatted. With the labels
        // used here a line takes 10 characters of prefix and 32 of hex.
        for (size_t i = off; i < std::min(len, off + 16) && pos > 0 && static_cast<size_t>(pos) < sizeof line; ++i)
            pos += std::snprintf(line + pos, sizeof line - static_cast<size_t>(pos), "%02x", data[i]);
        libvoska_syslog(LOG_MBOX_DATA, "%s", line);
    }
}

// What an admitted command moves besides the plain extension words.
enum class mbox_kind { plain, dump, update_obit, event_log, biu };

// One command as admitted: its kind and the sizes and caller's addresses of what it moves, taken from
// the request before it is sent (the reply overwrites the block).
struct mbox_plan {
    uint8_t cmd = 0;
    // Decides where stage_mbox takes outgoing data from and whether take_mbox_reply expects data
    // behind the reply block. It stays plain for commands whose data, if any, is described by the
    // extension word counts alone.
    mbox_kind kind = mbox_kind::plain;
    // Bytes expected behind the reply block for dump, event log and BIU commands; 0 for the
    // others.
    uint32_t rcv_size = 0;
    uint32_t xmit_size = 0;
    // Byte length of the configuration data of an update with the Obit set. It is a byte count and
    // not a word count, so lengths that are not multiples of 4 are staged whole.
    uint32_t cfg_len = 0;
    // Where the answer's data goes. For a dump it is the extension buffer, or the space behind the
    // block when there is none; for event log and BIU it is the address the caller put in the
    // descriptor.
    uint8_t* rcv_to = nullptr;
    const uint8_t* xmit_from = nullptr;
    // Room at rcv_to. For a dump it comes from the buffer lengths passed in; for descriptor
    // addresses the caller's own size is the only bound there is, so it equals rcv_size.
    size_t rcv_room = 0;
};

// Admission: the command must be allowed and what it moves must fit. Fills plan; false with the
// refusal in reason.
bool admit_mbox(const char* fn, const vsk_host* host, uint8_t* mb, size_t mb_len, uint8_t* ext, size_t ext_len,
                uint32_t inExtWLen, uint32_t outExtWLen, mbox_plan& p, char (&reason)[160]) {
    p.cmd = mb[kCommand];
    // The first variant word holds the type and mode bits that tell apart the forms of one
    // command, so the kind is chosen from the command and this word together.
    const uint32_t word1 = get32(mb, kWord1);
    if (!is_admitted(p.cmd)) {
        std::snprintf(reason, sizeof reason, "%s - mbxCommand x%02x not supported", fn, p.cmd);
        return false;
    }
    // Type 4 dumps, and dumps on boards below SLI-4, do not enter this branch: they stay plain and
    // return data through outExtWLen.
    if (p.cmd == MBX_DUMP_MEMORY && vsk_get_sli_mode(host) == 4 && (word1 & kDumpTypeMask) != 4) {
        p.kind = mbox_kind::dump;
        p.rcv_size = get32(mb, kDumpBaseAdr);
        p.rcv_to = ext != nullptr ? ext : mb + kBlock;
        p.rcv_room = ext != nullptr ? ext_len : mb_len - kBlock;
        // At most 3840 bytes, since 256 + 3840 = 4096 fills the reply buffer. The room can be
        // tighter: the image of issue_mbox_generic has 2304 - 256 = 2048 bytes. Extension words
        // are excluded because the reply has one data area, and it already belongs to the dump.
        if (p.rcv_size == 0 || p.rcv_size > kRcvMax || p.rcv_size > p.rcv_room || inExtWLen != 0 || outExtWLen != 0) {
            std::snprintf(reason, sizeof reason, "%s - dump size error rcv_size %d total_size %d max size %d", fn,
                          static_cast<int>(p.rcv_size), static_cast<int>(p.rcv_size + kBlock), static_cast<int>(kBuf));
            return false;
        }
    } else if (p.cmd == MBX_UPDATE_CFG && (word1 & kCfgObit) != 0) {
        p.kind = mbox_kind::update_obit;
        // A length of 0 is accepted without an extension buffer. Any other length needs one that
        // holds it, because stage_mbox copies cfg_len bytes from there.
        p.cfg_len = get32(mb, kCfgByteLen);
        if (p.cfg_len > kExtMax || (p.cfg_len != 0 && (ext == nullptr || p.cfg_len > ext_len))) {
            std::snprintf(reason, sizeof reason, "%s - update cfg len too big %d", fn, static_cast<int>(p.cfg_len));
            return false;
        }
    } else if (p.cmd == MBX_READ_EVENT_LOG && (word1 & kRelMode) == 0) {
        p.kind = mbox_kind::event_log;
        // With the MODE bit clear the log is delivered into a buffer of the caller's, described by
        // the size and address words in the block.
        p.rcv_size = get32(mb, kRelBde) & kBdeSizeMask;
        p.rcv_to = bde_address(mb, kRelBde + 4, kRelBde + 8);
        p.rcv_room = p.rcv_size;
        if (p.rcv_size == 0 || p.rcv_size > kRcvMax || p.rcv_to == nullptr || inExtWLen != 0 || outExtWLen != 0) {
            std::snprintf(reason, sizeof reason, "%s - READ EVENT LOG size error", fn);
            return false;
        }
    } else if (p.cmd == MBX_RUN_BIU_DIAG64) {
        // The BIU diagnostic sends one buffer and receives another. Both must be given and
        // nonempty, because the result is the comparison of what went out with what came back,
        // which the caller makes.
        p.kind = mbox_kind::biu;
        p.xmit_size = get32(mb, kBiuXmit) & kBdeSizeMask;
        p.xmit_from = bde_address(mb, kBiuXmit + 4, kBiuXmit + 8);
        p.rcv_size = get32(mb, kBiuRcv) & kBdeSizeMask;
        p.rcv_to = bde_address(mb, kBiuRcv + 4, kBiuRcv + 8);
        p.rcv_room = p.rcv_size;
        libvoska_syslog(LOG_MBOX, "%s - BIU xmit_buff_ptr %p size %d rcv_buff_ptr %p size %d total_size %d", fn,
                        static_cast<const void*>(p.xmit_from), static_cast<int>(p.xmit_size),
                        static_cast<void*>(p.rcv_to), static_cast<int>(p.rcv_size),
                        static_cast<int>(p.xmit_size + p.rcv_size + kBlock));
        // Both directions together with the block must fit 4096 bytes although they travel in
        // separate buffers: 1920 + 1920 + 256 is just accepted. Each size has at most 24 bits, so
        // the addition cannot wrap.
        if (p.xmit_size == 0 || p.rcv_size == 0 || p.xmit_size + p.rcv_size + kBlock > kBuf || p.xmit_from == nullptr ||
            p.rcv_to == nullptr || inExtWLen != 0 || outExtWLen != 0) {
            std::snprintf(reason, sizeof reason, "%s - BIU no xmit or rcv size or size too big", fn);
            return false;
        }
    }
    // Plain extension words need a buffer that holds them.
    if ((inExtWLen != 0 || outExtWLen != 0) &&
        (ext == nullptr || size_t{std::max(inExtWLen, outExtWLen)} * 4 > ext_len)) {
        std::snprintf(reason, sizeof reason, "%s - extension buffer too small inExtWLen %d outExtWLen %d", fn,
                      static_cast<int>(inExtWLen), static_cast<int>(outExtWLen));
        return false;
    }
    return true;
}

// The buffers the mailbox path works in, one set per thread and kept: the steady state allocates
// nothing. Every thread of a program linked with the library carries its thread storage, whether
// it calls the library or not: only the pointer is thread storage; the set is made on the thread's
// first use and freed when the thread ends.
struct mbox_buffers {
    uint8_t out[kBuf];  // the request; zero past `staged` between exchanges
    uint8_t in[kBuf];   // the reply
    // How many leading bytes of out may be nonzero from the last exchange. stage_mbox uses it to
    // clear no more than needed; code that fills out by itself must set it, as
    // issue_extended_sli_config does.
    size_t staged;
    uint8_t generic[kGenericImage];  // IssueMboxGeneric's private image
    uint8_t ext[kExtMax];            // VSK_IssueMboxWithRetryEx's extension buffer
    std::vector<uint8_t> image;      // VSK_IssueMboxWithRetryV2's working copy (it only grows)
};
// The pointer has no destructor of its own: a thread storage with one registers it on the thread's
// first use, and the C library ends the process when that registration runs out of memory. The set
// is freed at the thread's end through a key instead, whose value is set without allocating.
thread_local mbox_buffers* tls_mbox = nullptr;
// Holds the same pointer as tls_mbox, for the sake of the key's destructor: that is what frees the
// buffers at the end of the thread.
pthread_key_t mbox_key;
// Set inside the pthread_once routine. That routine runs once per process, so if the key could not
// be created the flag stays false and later calls throw as well.
bool mbox_key_made = false;

void free_thread_buffers(void* b) { delete static_cast<mbox_buffers*>(b); }

// The thread's buffers, zeroed when first made; std::bad_alloc when they cannot be (a failed call,
// never an end of the process). Taken before any lock, so that no lock is held when it throws.
mbox_buffers& thread_buffers() {
    if (tls_mbox == nullptr) {
        static pthread_once_t once = PTHREAD_ONCE_INIT;
        pthread_once(&once, [] { mbox_key_made = pthread_key_create(&mbox_key, free_thread_buffers) == 0; });
        if (!mbox_key_made)
            throw std::bad_alloc();
        // make_unique value-initialises the set, so the arrays are zero and staged is 0 from the
        // start, which is the state stage_mbox builds on.
        auto b = std::make_unique<mbox_buffers>();
        // The unique_ptr keeps ownership until the key holds the pointer, so a failure here frees
        // the set. Releasing it before the key was set would leave nobody to free it.
        if (pthread_setspecific(mbox_key, b.get()) != 0)
            throw std::bad_alloc();
        tls_mbox = b.release();
    }
    return *tls_mbox;
}

// Lays the block and the data the command sends out in the thread's request buffer, zero after them.
uint8_t* stage_mbox(mbox_buffers& b, const mbox_plan& p, const uint8_t* mb, const uint8_t* ext, uint32_t inExtWLen) {
    size_t data = 0;
    const uint8_t* from = nullptr;
    // The three sources exclude each other: admission allows BIU no extension words, and an update
    // with the Obit is taken by its byte length even when inExtWLen is set too.
    if (p.kind == mbox_kind::biu) {
        from = p.xmit_from;
        data = p.xmit_size;
    } else if (p.kind == mbox_kind::update_obit) {
        from = ext;
        data = p.cfg_len;
    } else if (inExtWLen != 0) {
        from = ext;
        data = size_t{inExtWLen} * 4;
    }
    const size_t staged = kBlock + data;
    // Copies a whole block, so mb must point to at least 256 bytes even if the command uses fewer;
    // the callers pass padded images for this reason.
    std::memcpy(b.out, mb, kBlock);
    if (data != 0)
        std::memcpy(b.out + kBlock, from, data);
    // Clears just the remainder of a longer earlier request. If the last one staged 1256 bytes and
    // this one stages 256, bytes 256 to 1255 are zeroed and the rest is zero already.
    if (b.staged > staged)
        std::memset(b.out + staged, 0, b.staged - staged);
    b.staged = staged;
    return b.out;
}

// Takes the reply of n bytes from the thread's reply buffer: the block back into mb when the reply
// holds it and every data byte the call reads back (anything shorter would hand the caller its own
// request, or zeros, as the adapter's answer), then the data. 0, 1 (not delivered) or 2 (status).
uint32_t take_mbox_reply(const char* fn, const mbox_plan& p, const uint8_t* in, int n, uint8_t* mb, uint8_t* ext,
                         uint8_t mbOffset, uint32_t inExtWLen, uint32_t outExtWLen) {
    // Data read back is either the extension words or the planned receive size. An outExtWLen of
    // 128, for instance, means the reply must bring 256 + 512 = 768 bytes to count as delivered.
    size_t wanted = 0;
    if (outExtWLen != 0)
        wanted = size_t{outExtWLen} * 4;
    else if (p.kind == mbox_kind::dump || p.kind == mbox_kind::event_log || p.kind == mbox_kind::biu)
        wanted = std::min<size_t>(p.rcv_size, p.rcv_room);
    const bool delivered = n > 0 && static_cast<size_t>(n) >= kBlock + wanted;
    // A count of 0 and a short reply do not return 1 here: they get the refused status and leave
    // through the status test further down. Just a negative count returns 1.
    if (n <= 0) {
        set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - internal error", fn);
    } else if (!delivered) {
        set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - short reply %d bytes of %d", fn, n, static_cast<int>(kBlock + wanted));
    } else {
        // From here on the block holds the adapter's answer and the request's fields are gone,
        // which is why sizes and addresses were saved in the plan before.
        std::memcpy(mb, in, kBlock);
        log_block(fn, "mbxReply  ", mb);
    }
    size_t moved = 0;
    // Data is handed over for a completed command only. On a bad status the caller's data buffer
    // keeps what it had, whatever the reply carried behind the block.
    if (delivered && status_of(mb) == 0 && wanted != 0) {
        moved = wanted;
        std::memcpy(outExtWLen != 0 ? ext : p.rcv_to, in + kBlock, moved);
    }
    if (n < 0) {
        libvoska_syslog(LOG_ERROR, "%s - trans_size x%08x cmd x%02x mbOffset %d inExtWLen %d (%d) outExtWLen %d", fn,
                        static_cast<unsigned>(n), p.cmd, mbOffset, static_cast<int>(inExtWLen),
                        static_cast<int>(inExtWLen * 4), static_cast<int>(outExtWLen));
        return 1;
    }
    if (status_of(mb) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - mbxCommand x%02x mbxStatus x%04x %08x %08x %08x", fn, p.cmd, status_of(mb),
                        get32(mb, 0), get32(mb, 4), get32(mb, 8));
        return 2;
    }
    // The level is tested up front so that the line-by-line formatting below is skipped when data
    // logging is off.
    if ((libvoska_logging_enable.load() & LOG_MBOX_DATA) != 0) {
        libvoska_syslog(LOG_MBOX_DATA, "%s - cmd x%02x mbOffset %d inExtWLen %d (%d) outExtWLen %d rcv_size %d", fn,
                        p.cmd, mbOffset, static_cast<int>(inExtWLen), static_cast<int>(inExtWLen * 4),
                        static_cast<int>(outExtWLen), static_cast<int>(p.rcv_size));
        log_data_lines("MBOX", mb, kBlock);
        log_data_lines("EXTO", in + kBlock, moved);
    }
    return 0;
}

// Admits and sends one command. mb is an image of mb_len bytes (the block first); ext, of ext_len
// bytes, is the extension buffer (may be null). The steps: find the host, admit the command, take
// the host's mailbox lock, stage and send the request, release, take the reply.
uint32_t issue_mbox_ex(uint32_t board, uint8_t* mb, size_t mb_len, uint8_t* ext, size_t ext_len, uint8_t mbOffset,
                       uint32_t inExtWLen, uint32_t outExtWLen) {
    static const char* const fn = "IssueMboxEx";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    mbox_buffers& b = thread_buffers();
    // The host list is built on first need. Entry points that must not do this look the board up
    // without it and report a missing host instead.
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    // The host comes back read-locked. Each early return below unlocks it before leaving.
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - board %d no host", fn, static_cast<int>(board));
        return 1;
    }
    // This bound comes first since the staging relies on it: 512 words are 2048 bytes, and with
    // the block 2304 of the request buffer's 4096 bytes.
    if (inExtWLen > kExtMaxWords || outExtWLen > kExtMaxWords) {
        set_status(mb, kRefused);
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - max cnt %d inExtWLen %d outExtWLen %d", fn, static_cast<int>(kExtMaxWords),
                        static_cast<int>(inExtWLen), static_cast<int>(outExtWLen));
        return 1;
    }
    // The route is worked out while the host is held and then serves both the lock and the send,
    // so the command goes out on the mailbox that was locked.
    const vsk_mbox_route route = vsk_host_mbox_route(host);
    vsk_mbox_lock lock(vsk_host_mbox_lock(route));
    if (lock < 0) {
        set_status(mb, kRefused);
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - mailbox lock failed", fn);
        return 1;
    }
    log_block(fn, "mbxCommand", mb);
    mbox_plan plan;
    char reason[160];
    // Admission reads the host's SLI mode, so it runs while the host is held. Its refusal text is
    // kept in reason and logged once the locks are gone.
    const bool admitted = admit_mbox(fn, host, mb, mb_len, ext, ext_len, inExtWLen, outExtWLen, plan, reason);
    int n = 0;
    if (admitted)
        n = send_bsg_mbox_write_read(route, stage_mbox(b, plan, mb, ext, inExtWLen), b.in, mbOffset, inExtWLen,
                                     outExtWLen);
    // The locks are dropped before the reply is looked at. That is possible because the reply lies
    // in this thread's own buffer, which no other thread's command can overwrite.
    lock.release();
    vsk_host_unlock(host);
    if (!admitted) {
        set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s", reason);
        return 1;
    }
    return take_mbox_reply(fn, plan, b.in, n, mb, ext, mbOffset, inExtWLen, outExtWLen);
}

// Runs a command on a private 2304-byte image, so the caller may pass fewer words than a block.
// incnt counts words sent in, outcnt counts bytes copied back; the two units differ and are easily
// confused.
uint32_t issue_mbox_generic(uint32_t board, uint8_t* mb, uint32_t incnt, uint32_t outcnt) {
    static const char* const fn = "IssueMboxGeneric";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int sli = board_sli_mode(fn, board);
    if (sli < 0)
        return 1;
    // The limits are the same size in different units: 512 words in, 2048 bytes out. Both lie
    // within the image, so the copies below stay inside it.
    if (incnt > kExtMaxWords || outcnt > kExtMax) {
        set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - board %d max incnt %d incnt %d max outcnt %d outcnt %d", fn,
                        static_cast<int>(board), static_cast<int>(kExtMaxWords), static_cast<int>(incnt),
                        static_cast<int>(kExtMax), static_cast<int>(outcnt));
        return 1;
    }
    // The private image, one per thread and kept: zero past the caller's words.
    uint8_t (&image)[kGenericImage] = thread_buffers().generic;
    std::memcpy(image, mb, size_t{incnt} * 4);
    // Pads with zeros up to the image's end: for incnt 64 the first 256 bytes are the caller's and
    // the following 2048 are cleared. The image is reused between calls, so without this an older
    // command's bytes would be sent.
    std::memset(image + size_t{incnt} * 4, 0, kGenericImage - size_t{incnt} * 4);
    uint8_t* ext = nullptr;
    size_t ext_len = 0;
    uint8_t mbOffset = 0;
    uint32_t inExtWLen = 0;
    // An update with the Obit carries its data inside the caller's words. ext is pointed into the
    // same image, so that issue_mbox_ex finds the data as an extension buffer.
    if (image[kCommand] == MBX_UPDATE_CFG && (get32(image, kWord1) & kCfgObit) != 0) {
        const uint32_t byte_len = get32(image, kCfgByteLen);
        // On SLI-4 the data follows the block; otherwise the cfg_data word is its offset in the
        // image. The sum is formed in 64 bits, so that two large 32-bit values cannot wrap and
        // slip under the limit.
        const uint64_t at = sli == 4 ? kBlock : get32(image, kCfgData);
        if (at + byte_len > kGenericImage) {
            set_status(mb, kRefused);
            libvoska_syslog(LOG_ERROR, "%s - update cfg len too big %d", fn, static_cast<int>(byte_len));
            return 1;
        }
        ext = image + at;
        ext_len = kGenericImage - at;
        mbOffset = 5;
        inExtWLen = byte_len / 4;
    }
    // The whole image is given as mb_len, so a dump without an extension buffer has its data put
    // behind the block and returned with it.
    const uint32_t rc = issue_mbox_ex(board, image, sizeof image, ext, ext_len, mbOffset, inExtWLen, 0);
    // Done on failure as well, which is how a refused or adapter status reaches the caller,
    // provided outcnt covers the status field.
    std::memcpy(mb, image, outcnt);
    return rc;
}

// Sends a payload too large for one exchange as a series of numbered pieces under one tag, with
// the mailbox lock held from the first to the last so that no other command gets between them.
// wLen is the length of mb in words and bounds all access to it.
uint32_t issue_extended_sli_config(uint32_t board, uint8_t* mb, mailbox_type mode, mailbox_format fmt, uint32_t wLen) {
    static const char* const fn = "IssueExtendedSLIConfig";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const uint32_t tag = ++ext_mbox_tag_cnt;
    const std::span<uint8_t> image(mb, size_t{wLen} * 4);
    mbox_buffers& b = thread_buffers();
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        // The image may be shorter than a block when the caller passed a small wLen, so the status
        // is written only if a whole block is there.
        if (image.size() >= kBlock)
            set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - board %d no host", fn, static_cast<int>(board));
        return 1;
    }
    vsk_sli_config_plan plan;
    // Splits the exchange into plan.count pieces from the lengths in the image, and does so before
    // the mailbox lock is taken, so a malformed request costs no lock.
    const vsk_frame_rc planned = vsk_sli_config_plan_exchange(image, fmt, plan);
    if (planned != vsk_frame_rc::ok) {
        vsk_host_unlock(host);
        if (image.size() >= kBlock)
            set_status(mb, kRefused);
        // A short image or an unknown format is 1; other planning failures are 5, which
        // VSK_IssueMboxWithRetryV2 treats as final and does not repeat.
        return planned == vsk_frame_rc::short_image || planned == vsk_frame_rc::bad_format ? 1 : 5;
    }
    // Nothing to move counts as success; the mailbox is not touched.
    if (plan.count == 0) {
        vsk_host_unlock(host);
        return 0;
    }
    vsk_mbox_lock lock(vsk_host_mbox_lock(host));
    if (lock < 0) {
        vsk_host_unlock(host);
        set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - board %d no host", fn, static_cast<int>(board));
        return 1;
    }
    // The exchange's buffer is the thread's request buffer, whole and zeroed first (its pieces are
    // both sent and received there); it is left dirty.
    const std::span<uint8_t> buf(b.out);
    std::memset(b.out, 0, kBuf);
    // Records the buffer as fully used, so the next stage_mbox clears everything behind its own
    // data instead of sending leftovers of this exchange.
    b.staged = kBuf;
    uint32_t rc = 0;
    for (uint32_t i = 0; i < plan.count; ++i) {
        if (vsk_sli_config_stage(plan, i, mode, image, buf) != vsk_frame_rc::ok) {
            set_status(mb, kRefused);
            rc = 1;
            break;
        }
        // One buffer serves as request and reply. Pieces are numbered from 1, and the timeout is
        // the flash one because these exchanges may carry flash writes.
        const int n = send_bsg_mbox_write_read_extended(host, buf.data(), buf.data(), VSK_SLI_CONFIG_MBOFFSET, 0, 0,
                                                        tag, i + 1, VSK_BSG_FLASH_TIMEOUT_MS);
        // A read piece must come back whole, and the last write piece must bring the reply block:
        // the buffer still holds what was sent, which is no answer.
        const bool last = i + 1 == plan.count;
        // For a read each piece must return its planned length. For a write the earlier pieces may
        // return nothing and the last must return the 256-byte block with the final status.
        const size_t wanted = mode == MAILBOX_READ ? plan.chunk[i].length : last ? kBlock : 0;
        if (n < 0 || static_cast<size_t>(n) < wanted) {
            if (n >= 0)
                libvoska_syslog(LOG_ERROR, "%s - board %d short reply %d bytes of %d to buffer %d", fn,
                                static_cast<int>(board), n, static_cast<int>(wanted), static_cast<int>(i + 1));
            set_status(mb, kRefused);
            rc = 1;
            break;
        }
        vsk_sli_config_take(plan, i, mode, buf, image);
        // The status is meaningful at one point of the exchange: with the first piece of a read,
        // where an error stops the rest from being fetched, and with the last piece of a write,
        // when the adapter has all the data.
        const bool check = mode == MAILBOX_READ ? i == 0 : last;
        if (check && status_of(mb) != 0) {
            rc = 2;
            break;
        }
    }
    lock.release();
    vsk_host_unlock(host);
    return rc;
}

}  // namespace

// The failure answer of the generic mailbox entries: the command was not carried out, and the block
// says so as a command the driver could not deliver does (answer 1 with the driver's status), never
// the caller's own request read back as an answer.
namespace {
VSK_PASSES_UNWIND uint32_t mbox_not_carried_out(MAILBOX_t* mb) {
    if (mb != nullptr)
        set_status(bytes_of(mb), kRefused);
    return vsk_entry_failure(1u);
}
}  // namespace

// Runs a single command on a board of any SLI mode, without retries. incnt is in words and at most
// 512, outcnt in bytes and at most 2048; mb must hold the larger of the two extents.
extern "C" VSK_EXPORT uint32_t IssueMboxGeneric(uint32_t board, MAILBOX_t* mb, uint32_t incnt, uint32_t outcnt) try {
    if (mb == nullptr)
        return 1;
    return issue_mbox_generic(board, bytes_of(mb), incnt, outcnt);
} catch (...) {
    return mbox_not_carried_out(mb);
}

extern "C" VSK_EXPORT uint32_t IssueMbox(uint32_t board, MAILBOX_t* mb, uint32_t incnt, uint32_t outcnt) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    const int sli = vsk_get_board_sli_mode(board);
    // Boards at SLI-4 are refused with 3 before mb is looked at. An unknown (negative) mode passes
    // this test and is turned into 1 by issue_mbox_generic, which reads the mode again.
    if (sli == 4) {
        libvoska_syslog(LOG_ERROR, "%s - board %d sliMode %d not supported", __func__, static_cast<int>(board), sli);
        return 3;
    }
    if (mb == nullptr)
        return 1;
    return issue_mbox_generic(board, bytes_of(mb), incnt, outcnt);
} catch (...) {
    return mbox_not_carried_out(mb);
}

// One multi-buffer exchange without retries. Here the caller names direction and format, whereas
// VSK_IssueMboxWithRetryV2 works them out from the request's opcode.
extern "C" VSK_EXPORT uint32_t IssueExtendedSLIConfig(uint32_t board, MAILBOX_t* mb, enum mailbox_type mode,
                                                      enum mailbox_format cmd, uint32_t wLen) try {
    if (mb == nullptr)
        return 1;
    return issue_extended_sli_config(board, bytes_of(mb), mode, cmd, wLen);
} catch (...) {
    return mbox_not_carried_out(mb);
}

extern "C" VSK_EXPORT uint32_t VSK_IssueMboxWithRetry(uint32_t board, MAILBOX_t* mb, uint32_t incnt, uint32_t outcnt,
                                                      uint32_t retrycnt, uint32_t retrydelay) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (mb == nullptr)
        return 1;
    uint8_t* caller = bytes_of(mb);
    const int sli = vsk_get_board_sli_mode(board);
    // The form for boards below SLI-4. A higher mode gives 3, an unreadable mode 1, and in both
    // cases the caller's block is left as it was.
    if (sli > 3) {
        libvoska_syslog(LOG_ERROR, "%s - board %d sliMode %d not supported", __func__, static_cast<int>(board), sli);
        return 3;
    }
    if (sli < 0)
        return 1;
    // The working copy is a single block, so at most 64 words go in and 256 bytes come back.
    if (incnt > kBlock / 4 || outcnt > kBlock) {
        set_status(caller, kRefused);
        return 1;
    }
    uint8_t block[kBlock];
    uint32_t rc = 0;
    for (uint32_t retries = 0;;) {
        // The copy is made anew for each attempt, because the reply has overwritten the previous
        // one; the caller's block is the unchanged source until the loop ends.
        std::memset(block, 0, sizeof block);
        std::memcpy(block, caller, size_t{incnt} * 4);
        rc = issue_mbox_generic(board, block, incnt, outcnt);
        if (rc == 0)
            break;
        // A status in the block outranks the transport result: the caller gets 2 whenever there is
        // a status to look at, and another nonzero code when there is none.
        if (status_of(block) != 0)
            rc = 2;
        if (status_of(block) != kBusy)
            break;
        pause_seconds(retrydelay);
        // retrycnt counts repeats, not attempts: with 5 a board that stays busy is tried 6 times.
        // The pause comes before the count, so it also follows the last attempt; with a delay of
        // 100 ms each pause lasts a second.
        if (++retries > retrycnt)
            break;
    }
    // The last attempt's block goes back whether it succeeded or not, so the caller can read the
    // status that goes with the result 2.
    std::memcpy(caller, block, outcnt);
    return rc;
} catch (...) {
    return vsk_entry_failure(1);
}

// The form with a separate extension buffer, for boards below SLI-4. Up to inExtWLen words go out
// from pMbExt and outExtWLen words come back into it, the latter on success only.
extern "C" VSK_EXPORT uint32_t VSK_IssueMboxWithRetryEx(uint32_t board, MAILBOX_t* mb, void* pMbExt, uint8_t mbOffset,
                                                        uint32_t inExtWLen, uint32_t outExtWLen, uint32_t retrycnt,
                                                        uint32_t retrydelay) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (mb == nullptr)
        return 1;
    uint8_t* caller = bytes_of(mb);
    auto* caller_ext = static_cast<uint8_t*>(pMbExt);
    const int sli = vsk_get_board_sli_mode(board);
    if (sli > 3) {
        libvoska_syslog(LOG_ERROR, "%s - board %d sliMode %d not supported", __func__, static_cast<int>(board), sli);
        return 3;
    }
    if (sli < 0)
        return 1;
    if (inExtWLen > kExtMaxWords || outExtWLen > kExtMaxWords) {
        libvoska_syslog(LOG_ERROR, "%s - board %d max cnt %d incnt %d outcnt %d", __func__, static_cast<int>(board),
                        static_cast<int>(kExtMaxWords), static_cast<int>(inExtWLen), static_cast<int>(outExtWLen));
        return 3;
    }
    const uint8_t cmd = caller[kCommand];
    // Bytes to take from pMbExt. If no word count is given, two commands name the length in their
    // own block: an update with the Obit, and SLI_CONFIG through its payload length.
    size_t in_len = 0;
    if (inExtWLen != 0) {
        in_len = size_t{inExtWLen} * 4;
    } else if (cmd == MBX_UPDATE_CFG && (get32(caller, kWord1) & kCfgObit) != 0) {
        in_len = get32(caller, kCfgByteLen);
        if (in_len > kExtMax) {
            set_status(caller, kRefused);
            libvoska_syslog(LOG_ERROR, "%s - update cfg byte len too big %d max %d", __func__, static_cast<int>(in_len),
                            static_cast<int>(kExtMax));
            return 1;
        }
    } else if (cmd == MBX_SLI_CONFIG) {
        in_len = get32(caller, kSliPayloadLen);
        if (in_len > kExtMax) {
            set_status(caller, kRefused);
            libvoska_syslog(LOG_ERROR, "%s - update cfg byte len too big %d max %d", __func__, static_cast<int>(in_len),
                            static_cast<int>(kExtMax));
            return 1;
        }
    }
    // Checked before the first copy, since the loop reads in_len bytes from the buffer and success
    // writes outExtWLen words to it.
    if ((in_len != 0 || outExtWLen != 0) && caller_ext == nullptr) {
        set_status(caller, kRefused);
        return 1;
    }
    // The extension buffer, one per thread and kept; every attempt sends what the caller's buffer
    // holds (it is written only after success).
    uint8_t (&ext)[kExtMax] = thread_buffers().ext;
    uint8_t block[kBlock];
    uint32_t rc = 0;
    for (uint32_t retries = 0;;) {
        std::memset(block, 0, sizeof block);
        // Only the first 128 bytes of the caller's block are used and, after the loop, given back.
        // The other half of the working block stays zero.
        std::memcpy(block, caller, kBlock / 2);
        if (in_len != 0)
            std::memcpy(ext, caller_ext, in_len);
        // The buffer is kept between calls, so the part behind this command's data is cleared;
        // otherwise an earlier command's data would still be in it.
        std::memset(ext + in_len, 0, kExtMax - in_len);
        rc = issue_mbox_ex(board, block, sizeof block, ext, sizeof ext, mbOffset, inExtWLen, outExtWLen);
        if (rc == 0)
            break;
        if (status_of(block) != 0)
            rc = 2;
        if (status_of(block) != kBusy)
            break;
        // Delays up to a second are kept to the millisecond with usleep; longer ones go through
        // pause_seconds and are rounded up, so 1500 ms waits 2 seconds.
        if (retrydelay > 1000)
            pause_seconds(retrydelay);
        else if (retrydelay != 0)
            ::usleep(retrydelay * 1000);
        if (++retries > retrycnt)
            break;
    }
    std::memcpy(caller, block, kBlock / 2);
    if (rc == 0 && outExtWLen != 0)
        std::memcpy(caller_ext, ext, size_t{outExtWLen} * 4);
    return rc;
} catch (...) {
    return vsk_entry_failure(1);
}

// The SLI-4 form. It reads the opcode of an SLI_CONFIG request to choose between one plain
// exchange and a multi-buffer one, then repeats the chosen one while the adapter is busy. pMb
// holds wLen words, request and data together, and receives the answer in place.
extern "C" VSK_EXPORT uint32_t VSK_IssueMboxWithRetryV2(uint32_t board, MAILBOX_t* pMb, uint32_t wLen, uint32_t retryCnt,
                                                        uint32_t retryWait) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (pMb == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no pMb", __func__);
        return 1;
    }
    uint8_t* caller = bytes_of(pMb);
    const int sli = vsk_get_board_sli_mode(board);
    if (sli < 4) {
        libvoska_syslog(LOG_ERROR, "%s - board %d sliMode %d not supported", __func__, static_cast<int>(board), sli);
        return 3;
    }
    const size_t len = size_t{wLen} * 4;
    // Only bytes inside the caller's image are read.
    auto refuse_short = [&] {
        // The status occupies bytes 2 and 3, so one word is enough to take it; with a wLen of 0
        // the caller's memory is not written at all.
        if (len >= kStatus + 2)
            set_status(caller, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - board %d image of %d words too short", __func__, static_cast<int>(board),
                        static_cast<int>(wLen));
        return 1u;
    };
    if (wLen == 0)
        return refuse_short();

    bool multi = false;
    mailbox_type mode = MAILBOX_READ;
    mailbox_format fmt = MAILBOX_NONEMBEDDED;
    if (caller[kCommand] == MBX_SLI_CONFIG) {
        // The tests below read fields as far in as offset 152, so an SLI_CONFIG request must bring
        // a whole block.
        if (len < kBlock)
            return refuse_short();
        if ((get32(caller, kWord1) & kSliEmb) != 0) {
            const uint8_t subsystem = caller[kEmbSubsystem];
            const uint8_t opcode = caller[kEmbOpcode];
            // Read as signed, so a count with its top bit set looks negative and is treated like a
            // missing one.
            const auto hbd_count = static_cast<int32_t>(get32(caller, kHbdCount));
            // Opcode 0xAC writes from host buffers and makes no sense without any, hence the plain
            // 1. 0xAB and 0xAD read into host buffers; with no buffers listed they fit the block
            // and go as an ordinary single command.
            if (subsystem == 1 && opcode == 0xAC) {
                if (hbd_count <= 0)
                    return 1;
                multi = true;
                mode = MAILBOX_WRITE;
                fmt = MAILBOX_EMBEDDED_HBD;
            } else if (subsystem == 1 && (opcode == 0xAB || opcode == 0xAD) && hbd_count > 0) {
                multi = true;
                fmt = MAILBOX_EMBEDDED_HBD;
            }
        } else {
            // Opcode and subsystem are bytes 256 and 257, so the image needs at least 65 words
            // (260 bytes) before they may be read.
            if (len <= kNonEmbSubsystem)
                return refuse_short();
            const uint8_t subsystem = caller[kNonEmbSubsystem];
            const uint8_t opcode = caller[kNonEmbOpcode];
            multi = true;
            // Subsystem 12 is limited to opcode 9, which writes, and opcode 8, which reads;
            // subsystem 1 to 0x20, 0x79 and 0xA4, all reads. Other subsystems are not tested here
            // and go out as reads.
            if (subsystem == 12 && opcode == 9) {
                mode = MAILBOX_WRITE;
            } else if ((subsystem == 12 && opcode != 8) ||
                       (subsystem == 1 && opcode != 0x20 && opcode != 0x79 && opcode != 0xA4)) {
                libvoska_syslog(LOG_ERROR, "%s - Non-embedded 0x9B (x%x/x%x) not supported", __func__, subsystem,
                                opcode);
                return 1;
            }
        }
    }

    // The working copy, one per thread and kept (it only grows): the steady state allocates nothing.
    std::vector<uint8_t>& image = thread_buffers().image;
    try {
        // The vector may be longer than this command and then holds older bytes behind len. They
        // stay out of play because len or wLen bounds each use of the image below.
        if (image.size() < len)
            image.resize(len);
    } catch (const std::bad_alloc&) {
        libvoska_syslog(LOG_ERROR, "%s - failed allocate mbox", __func__);
        return 1;
    }
    uint32_t rc = 0;
    for (uint32_t retries = 0;;) {
        std::memcpy(image.data(), caller, len);
        // A single exchange goes through issue_mbox_generic and so inherits its limit of 512
        // words, block included; a longer plain command comes back refused.
        rc = multi ? issue_extended_sli_config(board, image.data(), mode, fmt, wLen)
                   : issue_mbox_generic(board, image.data(), wLen, static_cast<uint32_t>(std::min(len, kExtMax)));
        // 5 means the request itself could not be planned. Sending the same image again would fail
        // the same way, so it is returned at once.
        if (rc == 0 || rc == 5)
            break;
        const uint16_t status = status_of(image.data());
        // No status to judge by, so the failure is returned with the code the exchange gave,
        // without a retry.
        if (status == 0)
            break;
        libvoska_syslog(LOG_ERROR, "%s - board %d mbxStatus x%04x", __func__, static_cast<int>(board), status);
        rc = 2;
        if (status != kBusy)
            break;
        pause_seconds(retryWait);
        if (++retries > retryCnt)
            break;
    }
    std::memcpy(caller, image.data(), len);
    return rc;
} catch (...) {
    return vsk_entry_failure(1);
}

// ---- Driver information ---------------------------------------------------------------------------

int get_parm_diag(char* drvr, size_t drvr_len, const char* parm) { return get_parm_util(drvr, drvr_len, parm); }

// Answers 0 for every host, including a null one; the argument is not looked at.
int vsk_variant(const vsk_host*) { return 0; }

extern "C" VSK_EXPORT void swap32_buffer(void* buffer, uint32_t size) try {
    if (buffer == nullptr)
        return;
    auto* p = static_cast<uint8_t*>(buffer);
    // Reverses each whole word in place and leaves a remainder of up to 3 bytes alone: 11 22 33 44
    // becomes 44 33 22 11, and with a size of 10 the last 2 bytes keep their order.
    for (uint32_t i = 0; i + 4 <= size; i += 4) {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
} catch (...) {
    vsk_entry_failure();
}

// Works on the host list as it stands and does not build it. The caller states the layout it knows
// in drvInfoVer; the common fields are filled for any version, the feature list and SLI mode for
// version 4 only.
extern "C" VSK_EXPORT uint32_t VSK_GetDrvInfo(uint32_t board, VSKDRVINFO* info) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no host", __func__, static_cast<int>(board));
        return 12;
    }
    if (info == nullptr) {
        vsk_host_unlock(host);
        return 4;
    }
    info->drvType = 16;
    info->rmLevel = 3;
    info->mpLevel = 0;
    info->hbaapiLevel = 1;
    // At most 7 characters: "zorvfcoe" reads "zorvfco".
    const char* drv = vsk_zorvfcoe_installed() ? "zorvfcoe" : "tfcd";
    // The field is cleared and at most its size less one is copied, so the name is terminated even
    // when it is cut.
    std::memset(info->drvName, 0, sizeof info->drvName);
    std::memcpy(info->drvName, drv, std::min(std::strlen(drv), sizeof info->drvName - 1));
    vsk_host_drv_ver(host, info->drvVer, sizeof info->drvVer);
    std::memset(info->ftrDrvVer, 0, sizeof info->ftrDrvVer);
    std::memset(info->ftrDrvName, 0, sizeof info->ftrDrvName);
    std::memset(info->ipDrvVer, 0, sizeof info->ipDrvVer);
    std::memset(info->ipDrvName, 0, sizeof info->ipDrvName);
    info->d_id = host->port.port_id;
    std::memcpy(info->wwpn, host->port.wwpn, sizeof info->wwpn);
    std::memcpy(info->wwnn, host->port.wwnn, sizeof info->wwnn);

    uint32_t rc = 0;
    // Taken now because drvInfoVer is overwritten with 4 at the end, while the steps below still
    // depend on what the caller asked for.
    const uint8_t ver = info->drvInfoVer;
    if (ver == 4) {
        const std::string dir = vsk_host_dir(host);
        const char* d = dir.c_str();
        char name[64];
        // The base set of bits; the tests below add one bit for each ability found in sysfs or in
        // the host's state.
        uint64_t features = 0x71;
        uint8_t one = 0;
        get_parm_diag(name, sizeof name, "drvr_stat_ctrl");
        // One byte is read instead of testing for the file, so the bit stands for an attribute
        // that can really be read.
        if (vsk_sysfs_read_binfile(d, name, &one, 0, 1) == 1)
            features |= 0x100;
        const int sli = vsk_get_sli_mode(host);
        info->sliMode = static_cast<uint32_t>(sli);
        if (host->info) {
            features |= vsk_get_protocol_mode(host) == 0 ? 0x200 : 0x400;
            if (sli == 4) {
                features |= 0x1000;
                get_parm_diag(name, sizeof name, "velora_supported");
                // This attribute must hold a nonzero value, whereas the ones after it count by
                // being present at all.
                if (vsk_sysfs_read_int(d, name) != 0)
                    features |= 0x2000;
                get_parm_diag(name, sizeof name, "velora_priority");
                if (vsk_sysfs_test_file(d, name))
                    features |= 0x4000;
                if (vsk_sysfs_test_file(d, "nvme_info"))
                    features |= 0x8000;
                get_parm_diag(name, sizeof name, enable_auth_util);
                if (vsk_sysfs_test_file(d, name))
                    features |= 0x4;
            }
        }
        info->featureList = features;
    } else {
        // For any version but 4 the result is 4 even though the common fields, and for 2 and 3 the
        // host name below, have been filled in.
        rc = 4;
    }
    if (ver >= 2 && ver <= 4) {
        // A name longer than the field is cut and still ends within it.
        // Room for the longest name Linux allows and its end: gethostname fails on less.
        char name[HOST_NAME_MAX + 1] = {};
        if (::gethostname(name, sizeof name) != 0)
            name[0] = '\0';
        // gethostname need not write a terminator when the name fills the buffer, so one is put in
        // place before strnlen reads it.
        name[sizeof name - 1] = '\0';
        std::memset(info->hostname, 0, sizeof info->hostname);
        std::memcpy(info->hostname, name, strnlen(name, sizeof info->hostname - 1));
    }
    // Tells the caller which version of the structure this code fills at most, so it can ask again
    // with it.
    info->drvInfoVer = 4;
    vsk_host_unlock(host);
    return rc;
} catch (...) {
    return vsk_entry_failure(1);
}

// ---- Configuration regions ------------------------------------------------------------------------

namespace {

constexpr size_t kDumpRegionWord = 8;  // region_id, entry_index
constexpr size_t kDumpWordCnt = 4 + offsetof(DUMP_VAR, word_cnt);
constexpr size_t kDumpReturned = 4 + 5 * 4;  // varWords[5]: bytes returned on SLI-4
constexpr size_t kCfgRegionWord = 4 + 4;     // region_id, entry_len
constexpr size_t kCfgRspInfo = 4 + offsetof(UPDATE_CFG_VAR, rsp_info);
static_assert(kDumpRegionWord == 8 && kDumpWordCnt == 16 && kDumpReturned == 24 && kCfgRspInfo == 12);

constexpr uint32_t kDumpVersion = 1u << 4;
constexpr uint32_t kDumpOffset = 1u << 5;
constexpr uint32_t kCfgVbit = 1u << 4;

void put32(uint8_t* p, size_t off, uint32_t v) { std::memcpy(p + off, &v, sizeof v); }

// A work image of the block and n data bytes, whole words.
bool work_image(std::vector<uint8_t>& image, size_t n) {
    try {
        // Rounds the whole image up to a word boundary: 10 data bytes need 266, and (10 + 256 + 3)
        // & ~3 gives 268. The word counts that getRegionData and setRegionData pass are rounded
        // the same way and so stay inside it.
        image.assign((n + kBlock + 3) & ~size_t{3}, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A valid region 23 starts with these four bytes followed by version byte 1; its records begin at
// offset 8. initRegion23 writes this header and get_r23_TLV insists on it.
constexpr uint8_t kR23Sig[4] = {0x52, 0x47, 0x32, 0x33};
// A record head with type 0xFF and length 0. It closes the list of records, and a new record is
// written over it with a fresh end head behind.
constexpr uint8_t kEndHead[4] = {0xFF, 0x00, 0x00, 0x00};
constexpr int kR23Size = static_cast<int>(vsk_r23_size);

// The id in bytes 2 and 3 of a record head, low byte first: a head of A2 02 20 00 carries the id
// 0x0020.
uint16_t r23_id(const uint8_t* d, int off) { return static_cast<uint16_t>(d[off + 2] | d[off + 3] << 8); }

// Host facts the link-down entry points need, read under the host lock.
struct link_down_board {
    uint32_t rc = 0;  // 0, or 3 no host
    // True for a host whose protocol mode is not 0 and whose function type is not 2; the entry
    // points answer 2 otherwise.
    bool supported = false;
    // Copied out as a string, so that the region lock can be taken after the host has been
    // unlocked.
    std::string lock_path;
};

link_down_board link_down_lookup(const char* fn, uint32_t board) {
    link_down_board b;
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    // A host without a PCI device directory is treated as missing, as the region lock is named
    // after that directory.
    if (host == nullptr || !host->pci_dev) {
        if (host != nullptr)
            vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", fn, static_cast<int>(board));
        b.rc = 3;
        return b;
    }
    b.supported = vsk_get_protocol_mode(host) != 0 && vsk_get_function_type(host) != 2;
    b.lock_path = vsk_r23_lock_path(host);
    vsk_host_unlock(host);
    return b;
}

// Both the caller's buffer and its length are given (a missing one is logged).
bool region_arguments(const char* fn, const uint8_t* pBuffer, const uint32_t* pLength) {
    if (pBuffer == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no pBuffer", fn);
        return false;
    }
    if (pLength == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no pLength", fn);
        return false;
    }
    return true;
}

}  // namespace

// Text for the log. Unlisted codes yield "Unknown", so the result can be passed to a format string
// without a null check.
const char* vsk_region_status_text(uint32_t mbxStatus) {
    switch (mbxStatus) {
    case 0xFFFE: return "Invalid region header";
    case 0xFFFD: return "Region not initialized";
    case 0xFFFC: return "Invalid region ID";
    case 0xFFF7: return "No entry in region";
    case 0xFFF6: return "No valid entry in region";
    case 0xFFA5: return "File system read faild";
    case 0x00D0: return "Heap malloc operation failed";
    case 0x00D5: return "Unsupported command optiomn";
    case 0x00E0: return "Link module is not the type with serial ID";
    case 0x00E1: return "Link module not plugged in";
    case 0x00E2: return "Error accessing link module serial ID data";
    case 0x1741: return "WKI tag not supported";
    case 0x1742: return "No WKI tag defined for this index";
    case 0x1744: return "Invalid entry index field for Type 4 dump";
    default: return "Unknown";
    }
}

// The response word is unsigned in the block; the caller converts it to signed so that 0xFFFFFFFE,
// for example, is matched as -2.
const char* vsk_region_rsp_info_text(int32_t rsp_info) {
    switch (rsp_info) {
    case -2: return "Invalid region header";
    case -4: return "Invalid region ID";
    case -11: return "Invalid entry length";
    case -13: return "Internal processing error";
    case -14: return "Unable to write data to flash ROM";
    case -15: return "Save area not available for cleanup";
    case -16: return "Unable to erase configuration data";
    case -17: return "Cleanup required";
    case -18: return "Bad length";
    case -19: return "First word cannot be all 0 or 1";
    default: return "Unknown";
    }
}

// Reads a configuration region piece by piece with dump commands until the wanted length is there
// or the adapter returns no more. *pLength is the buffer size on entry and the number of bytes
// read on return, on failure too once the first command has been sent; mbStatus may be null.
uint32_t getRegionData(uint32_t board, uint32_t type, uint32_t region, uint16_t offset, uint8_t* pBuffer,
                       uint32_t* pLength, uint32_t* mbStatus, uint32_t tContext1) {
    static const char* const fn = "getRegionData";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (!region_arguments(fn, pBuffer, pLength))
        return 1;
    uint32_t status_local = 0;
    if (mbStatus == nullptr)
        mbStatus = &status_local;
    *mbStatus = 0;
    const int sli = board_sli_mode(fn, board);
    if (sli < 0)
        return 1;
    // Kept apart because *pLength becomes the result; the loop measures its progress against the
    // length first asked for.
    const uint32_t want = *pLength;
    std::vector<uint8_t> image;
    if (!work_image(image, want))
        return 1;
    uint8_t* mb = image.data();
    uint32_t sum = 0;
    uint32_t at = offset;
    uint16_t status = 0;
    for (;;) {
        // The reply of the previous piece lies in the same image, so it is cleared and the request
        // is written again for each piece.
        std::fill(image.begin(), image.end(), 0);
        mb[kCommand] = MBX_DUMP_MEMORY;
        uint32_t rc;
        uint32_t got;
        if (sli != 4) {
            // Pieces of 128 words as long as 512 bytes remain, then the rest. For 1280 bytes the
            // counts are 128, 128 and 64 words.
            const uint32_t n = sum + 512 <= want ? 128 : (want - sum) / 4;
            put32(mb, kWord1, (type & kDumpTypeMask) | kDumpVersion | kDumpOffset);
            // Region in the low half and offset in the high half of the word: region 23 at offset
            // 512 gives 0x02000017.
            put32(mb, kDumpRegionWord, (region & 0xFFFF) | (at & 0xFFFF) << 16);
            put32(mb, kDumpWordCnt, n);
            // The caller's buffer itself is the extension buffer, so the data arrives at its place
            // without a copy, and n words is exactly what may be written.
            rc = VSK_IssueMboxWithRetryEx(board, reinterpret_cast<MAILBOX_t*>(mb), pBuffer + sum, 5, 0, n, 1, 100);
            // The reply counts bytes; never more than the words asked for, which is what the
            // caller's buffer has room for.
            got = std::min(get32(mb, kDumpWordCnt), n * 4);
        } else {
            // The low byte of tContext1 travels in the top byte of the type word; this form has no
            // such field on boards below SLI-4, where it is ignored.
            put32(mb, kWord1, type | (tContext1 & 0xFF) << 24);
            put32(mb, kDumpRegionWord, (region & 0xFFFF) | (at & 0xFFFF) << 16);
            put32(mb, kDumpBaseAdr, want - sum);
            // Whole words, rounded up: a length that is not a multiple of 4 still brings its last
            // bytes back (the work image is rounded up to words too).
            const auto words = static_cast<uint32_t>((want - sum + kBlock + 3) / 4);
            // Goes out as one plain exchange, whose limit of 512 words includes the block: 1792
            // data bytes are the most that one command can ask for.
            rc = VSK_IssueMboxWithRetryV2(board, reinterpret_cast<MAILBOX_t*>(mb), words, 1, 100);
            // The adapter's own count is not trusted beyond what was asked for, since it sets the
            // length of the copy into the caller's buffer.
            got = std::min(get32(mb, kDumpReturned), want - sum);
            if (rc == 0)
                std::memcpy(pBuffer + sum, mb + kBlock, got);
        }
        status = status_of(mb);
        if (status != 0)
            libvoska_syslog(LOG_ERROR, "%s - Mailbox status x%04x : board %d region %d %s", fn, status,
                            static_cast<int>(board), static_cast<int>(region), vsk_region_status_text(status));
        // The caller learns how much had arrived before the failure through *pLength, and the
        // adapter's reason through *mbStatus.
        if (rc != 0) {
            *pLength = sum;
            *mbStatus = status;
            return rc;
        }
        // A region the adapter has (good status) yet gives nothing of is a lost answer, not an empty
        // region: taken as read, its caller would write back nothing but zeros. A piece that comes
        // back short is where the region ends; the caller learns it from *pLength.
        if (got == 0 && sum == 0 && want != 0) {
            libvoska_syslog(LOG_ERROR, "%s - board %d region %d no data returned", fn, static_cast<int>(board),
                            static_cast<int>(region));
            *pLength = 0;
            *mbStatus = status;
            return 1;
        }
        sum += got;
        // Ends at the full length or at a piece with no data. A short piece alone does not end the
        // loop: the next one asks for what follows it.
        if (sum >= want || got == 0)
            break;
        at += got;
    }
    *pLength = sum;
    *mbStatus = status;
    return 0;
}

// Writes a whole region with one update command. *pLength is the size of pBuffer on entry and the
// number of bytes taken on return; responseInfo, which may be null, receives the adapter's code
// even when the write fails.
uint32_t setRegionData(uint32_t board, uint32_t type, uint32_t region, uint32_t region_length, uint32_t offset,
                       uint8_t* pBuffer, uint32_t* pLength, uint32_t* responseInfo) {
    static const char* const fn = "setRegionData";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    (void)offset;  // a region is always written from its start
    if (!region_arguments(fn, pBuffer, pLength))
        return 1;
    uint32_t rsp_local = 0;
    if (responseInfo == nullptr)
        responseInfo = &rsp_local;
    *responseInfo = 0;
    const int sli = board_sli_mode(fn, board);
    if (sli < 0)
        return 1;
    if (sli != 4 && (type < 1 || type > 4)) {
        libvoska_syslog(LOG_ERROR, "%s - board %d sliMode %d with invalid type %d", fn, static_cast<int>(board), sli,
                        static_cast<int>(type));
        return 2;
    }
    // Types 2 and 4 are the ones carried out on any SLI mode; the test before it merely gives
    // out-of-range types on older boards a message of their own.
    if (type != 2 && type != 4) {
        libvoska_syslog(LOG_ERROR, "%s - board %d type %d not supported", fn, static_cast<int>(board),
                        static_cast<int>(type));
        return 2;
    }
    // The region is taken from the caller's buffer: never more than it holds.
    if (region_length > *pLength) {
        libvoska_syslog(LOG_ERROR, "%s - board %d region_length %d more than buffer %d", fn, static_cast<int>(board),
                        static_cast<int>(region_length), static_cast<int>(*pLength));
        return 1;
    }
    std::vector<uint8_t> image;
    if (!work_image(image, *pLength))
        return 1;
    uint8_t* mb = image.data();
    mb[kCommand] = MBX_UPDATE_CFG;
    // The Obit is what makes admission treat the command as one with data attached, so the data is
    // staged behind the block.
    put32(mb, kWord1, kCfgObit | kCfgVbit | (type & 0xF));
    put32(mb, kCfgRegionWord, (region & 0xFFFF) | (region_length & 0xFFFF) << 16);
    put32(mb, kCfgByteLen, region_length);
    uint32_t rc;
    if (sli == 4) {
        // On SLI-4 the cfg_data words form a buffer descriptor: length, low address, high address.
        // The data itself is placed behind the block too, which is where issue_mbox_generic looks
        // for it.
        put32(mb, kCfgData, region_length & kBdeSizeMask);
        const uint64_t addr = reinterpret_cast<uintptr_t>(pBuffer);
        put32(mb, kCfgData + 4, static_cast<uint32_t>(addr));
        put32(mb, kCfgData + 8, static_cast<uint32_t>(addr >> 32));
        std::memcpy(mb + kBlock, pBuffer, *pLength);
        // Whole words, rounded up, as on the read side: a length that is not a multiple of 4 still
        // sends its last bytes (the work image is rounded up to words).
        const auto words = static_cast<uint32_t>((*pLength + kBlock + 3) / 4);
        rc = VSK_IssueMboxWithRetryV2(board, reinterpret_cast<MAILBOX_t*>(mb), words, 1, 100);
    } else {
        // Below SLI-4 the data is sent straight from the caller's buffer as extension words, one
        // retry with a 100 ms pause.
        rc = VSK_IssueMboxWithRetryEx(board, reinterpret_cast<MAILBOX_t*>(mb), pBuffer, 5, region_length / 4, 0, 1,
                                      100);
    }
    // Read from the block whatever the result was; the adapter explains a refused write here, and
    // the image was returned with the answer in it.
    const uint32_t rsp = get32(mb, kCfgRspInfo);
    if (status_of(mb) != 0)
        libvoska_syslog(LOG_ERROR, "%s - Response Info %d : %s", fn, static_cast<int32_t>(rsp),
                        vsk_region_rsp_info_text(static_cast<int32_t>(rsp)));
    *pLength = sli == 4 ? region_length : get32(mb, kCfgByteLen);
    *responseInfo = rsp;
    return rc;
}

// The exported region read for SLI-4 boards. It turns three region statuses into results of their
// own: 4 for not initialised, 5 for no entry and 6 for no valid entry; a zero length is 7.
extern "C" VSK_EXPORT uint32_t VSK_IssueDumpMBox(uint32_t board, uint32_t type, uint32_t tContext1, uint32_t region,
                                                 uint32_t offset, uint8_t* pBuffer, uint32_t* pLength) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (pBuffer == nullptr || pLength == nullptr)
        return 1;
    if (*pLength == 0) {
        libvoska_syslog(LOG_ERROR, "%s - length is zero", __func__);
        return 7;
    }
    const int sli = vsk_get_board_sli_mode(board);
    if (sli != 4) {
        libvoska_syslog(LOG_ERROR, "%s - board %d sliMode %d not supported", __func__, static_cast<int>(board), sli);
        return 3;
    }
    uint32_t status = 0;
    const uint32_t rc = getRegionData(board, type, region, static_cast<uint16_t>(offset), pBuffer, pLength, &status,
                                      tContext1);
    if (status != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d mailbox status x%04x", __func__, static_cast<int>(board), status);
        // These codes replace rc, so a caller can tell a region without content from a failed
        // command. Any other status leaves rc as getRegionData gave it.
        if (status == CONFIG_DATA_NOT_INITIALIZED)
            return 4;
        if (status == CONFIG_DATA_NO_ENTRY)
            return 5;
        if (status == CONFIG_DATA_NO_VALID_ENTRY)
            return 6;
    }
    return rc;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t VSK_IssueUpdateCfgMBox(uint32_t board, uint8_t reqType, uint32_t region,
                                                      uint8_t* pBuffer, uint32_t length, uint32_t* pRespInfo) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    const int sli = vsk_get_board_sli_mode(board);
    if (sli != 4) {
        libvoska_syslog(LOG_ERROR, "%s - board %d sliMode %d not supported", __func__, static_cast<int>(board), sli);
        return 3;
    }
    // Types outside 1 to 3 are answered with 2. Of the three in range only type 2 goes on; 1 and 3
    // end in the next test with 1, like a missing buffer.
    if (reqType < 1 || reqType > 3) {
        libvoska_syslog(LOG_ERROR, "%s - board %d reqType %d not supported", __func__, static_cast<int>(board), reqType);
        return 2;
    }
    if (reqType != 2 || pBuffer == nullptr || pRespInfo == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - board %d reqType %d no buffer or info", __func__, static_cast<int>(board),
                        reqType);
        return 1;
    }
    uint32_t written = length;
    const uint32_t rc = setRegionData(board, 2, region, length, 0, pBuffer, &written, pRespInfo);
    if (rc != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d set region %d data for length %d reqType %d", __func__,
                        static_cast<int>(board), static_cast<int>(region), static_cast<int>(length), reqType);
        return rc;
    }
    // A success whose count differs from the length is reported as a failure, because part of the
    // region may hold older data.
    if (written != length) {
        libvoska_syslog(LOG_ERROR, "%s - board %d byte count %d not equal to length %d", __func__,
                        static_cast<int>(board), static_cast<int>(written), static_cast<int>(length));
        return 1;
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// ---- Region 23 ------------------------------------------------------------------------------------

std::string vsk_r23_lock_path(const vsk_host* host) {
    // One lock per adapter: the PCI function's name without its function number.
    std::string slot = "unknown";
    if (host != nullptr && host->pci_dev) {
        std::string dir = *host->pci_dev;
        while (!dir.empty() && dir.back() == '/')
            dir.pop_back();
        // With trailing slashes gone, what follows the last one is the PCI function:
        // ".../0000:05:00.1/" gives "0000:05:00.1" and, cut at the dot, "0000:05:00". The
        // functions of one adapter thus share a lock file, as they share the region.
        slot = dir.substr(dir.rfind('/') + 1);
        const size_t dot = slot.rfind('.');
        if (dot != std::string::npos)
            slot.resize(dot);
    }
    return std::string(vsk_lock_dir) + "/region23-" + slot + ".lock";
}

// Walks the records from offset 8. Returns 0 with *offset at the record found, -2 with *offset at
// the end head (the place for a new record), or -7 with *offset -1 when the walk ran out of the
// region.
int vsk_r23_find(const uint8_t* region_data, uint8_t type, int* offset) {
    int off = 8;
    while (off + 4 <= kR23Size - 1) {
        const uint8_t t = region_data[off];
        if (t == 0xFF) {
            *offset = off;
            return -2;
        }
        // A0 and A1 match by type alone. A2 records belong to a driver and must also carry this
        // driver's id, so another driver's A2 record is stepped over like any foreign type.
        if (((t == 0xA0 || t == 0xA1) && t == type) ||
            (t == 0xA2 && type == 0xA2 && r23_id(region_data, off) == vsk_r23_driver_id)) {
            *offset = off;
            return 0;
        }
        // The length byte counts the words behind the 4-byte head, so a record at offset 8 with
        // length 2 is followed by one at 8 + 4 + 8 = 20.
        const int next = off + 4 + 4 * region_data[off + 1];
        // The next head must lie whole before the region's last byte. This keeps a damaged length
        // from leading the walk out of the buffer.
        if (next > kR23Size - 5)
            break;
        off = next;
    }
    *offset = -1;
    return -7;
}

// Reads region 23 into region_data, which must hold vsk_r23_size bytes, checks its header and
// looks for the record. Positive results mean the region could not be used, with *mbStatus giving
// the adapter's reason; 0, -2 and -7 are those of vsk_r23_find.
int get_r23_TLV(uint32_t board, uint8_t type, uint8_t* region_data, int* offset, uint32_t* mbStatus) {
    static const char* const fn = "get_r23_TLV";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    *offset = -1;
    uint32_t len = vsk_r23_size;
    const uint32_t rc = getRegionData(board, 2, vsk_r23_region, 0, region_data, &len, mbStatus, 0);
    if (rc != 0)
        return static_cast<int>(rc);
    const int b = static_cast<int>(board);
    const int r = static_cast<int>(vsk_r23_region);
    if (len == 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d region %d needs to be initialized", fn, b, r);
        *mbStatus = CONFIG_DATA_NO_ENTRY;
        *offset = 0;
        return 1;
    }
    // The callers change this image and write it back whole, so a partly read region is refused
    // rather than padded with zeros.
    if (len != vsk_r23_size) {
        libvoska_syslog(LOG_ERROR, "%s - board %d region %d length %d should be %d", fn, b, r, static_cast<int>(len),
                        kR23Size);
        return 1;
    }
    if (std::memcmp(region_data, kR23Sig, sizeof kR23Sig) != 0 || region_data[4] != 1) {
        libvoska_syslog(LOG_ERROR, "%s - board %d region %d bad signature x%02x%02x%02x%02x", fn, b, r, region_data[0],
                        region_data[1], region_data[2], region_data[3]);
        return 3;
    }
    const int found = vsk_r23_find(region_data, type, offset);
    if (found == -2)
        libvoska_syslog(LOG_UTIL, "%s - board %d region %d end of tlv reached", fn, b, r);
    else if (found == -7)
        libvoska_syslog(LOG_ERROR, "%s - board %d region %d not enough space", fn, b, r);
    return found;
}

uint32_t initRegion23(uint32_t board, uint8_t* region_data, int* offset, uint32_t* responseInfo) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // Builds an empty region: signature, version 1 at byte 4, and an end head at offset 8.
    // Everything the region held before is gone after the write, and region_data holds the new
    // image.
    std::memset(region_data, 0, vsk_r23_size);
    std::memcpy(region_data, kR23Sig, sizeof kR23Sig);
    region_data[4] = 1;
    std::memcpy(region_data + 8, kEndHead, sizeof kEndHead);
    uint32_t len = vsk_r23_size;
    const uint32_t rc = setRegionData(board, 2, vsk_r23_region, vsk_r23_size, 0, region_data, &len, responseInfo);
    *offset = rc == 0 ? 8 : -1;
    return rc;
}

// Writes a new driver record over the end head at offset. It needs 16 bytes, as the region's new
// end head is part of what it writes.
int create_driver_specific(uint16_t option, int offset, uint8_t* region_data) {
    if (offset < 0 || offset + 16 > kR23Size) {
        libvoska_syslog(LOG_ERROR, "%s - region %d no space left", __func__, static_cast<int>(vsk_r23_region));
        return 1;
    }
    // The stored port status is the inverse of the option: link down (1) is stored as 0, and
    // anything else as 1. VSK_GetPersistLinkDown turns it back.
    const uint8_t s = option == 1 ? 0 : 1;
    // Four words: the record head with length 2 and id 0x0020, the port status sub-record, the end
    // of the sub-records, and the end head of the region. The length covers the two words in the
    // middle.
    const uint8_t rec[16] = {0xA2, 0x02, 0x20, 0x00, 0x01, 0x00, s, 0x00, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0};
    std::memcpy(region_data + offset, rec, sizeof rec);
    return 0;
}

// Copies the region into rebuild_data without the record at offset, closing the gap, and reports
// where the end head now stands. region_data is left unchanged, because its record is still to be
// edited.
int remove_driver_specific(const uint8_t* region_data, uint8_t* rebuild_data, int offset, int* end_offset) {
    static const char* const fn = "remove_driver_specific";
    const int r = static_cast<int>(vsk_r23_region);
    if (offset < 8 || offset + 4 > kR23Size) {
        libvoska_syslog(LOG_ERROR, "%s - region %d error in specific length %d", fn, r, 0);
        return 1;
    }
    const int len = region_data[offset + 1];
    // Where the record's own closing 0xFF must stand. For length 2 that is offset + 8, the last of
    // its words, while the next record begins at skip = offset + 12; for lengths 0 and 1 it is the
    // word right behind the head.
    const int closing = offset + (len <= 1 ? 4 : 4 * len);
    const int skip = offset + 4 + 4 * len;
    if (closing > kR23Size - 4 || skip > kR23Size - 1) {
        libvoska_syslog(LOG_ERROR, "%s - region %d error in specific length %d", fn, r, len);
        return 1;
    }
    if (region_data[closing] != 0xFF) {
        libvoska_syslog(LOG_ERROR, "%s - missing region %d end tlv", fn, r);
        return 1;
    }
    std::memset(rebuild_data, 0, vsk_r23_size);
    std::memcpy(rebuild_data, region_data, static_cast<size_t>(offset));
    // Moves the records behind the removed one up to its place. The last byte of the region is
    // left out of the copy, in line with the limits used by the walk.
    std::memcpy(rebuild_data + offset, region_data + skip, static_cast<size_t>(kR23Size - 1 - skip));
    // Looks for the end head from the back in steps of 4. The space behind it was zeroed, so the
    // first 0xFF met is the last one in the list.
    for (int at = kR23Size - 4; at >= 0; at -= 4) {
        if (rebuild_data[at] == 0xFF) {
            *end_offset = at;
            return 0;
        }
    }
    libvoska_syslog(LOG_ERROR, "%s - region %d missing end tlv", fn, r);
    return 1;
}

// Sets the port status inside the driver record at offset: changed in place if the sub-record
// exists, else added at the end of the sub-records. *new_length is the size of the record in bytes
// with its head.
int rebuild_port_status(uint8_t* region_data, uint16_t option, int offset, int* new_length) {
    static const char* const fn = "rebuild_port_status";
    const uint8_t s = option == 1 ? 0 : 1;
    if (offset < 8 || offset + 8 > kR23Size - 1) {
        libvoska_syslog(LOG_ERROR, "%s - Not enough space for driver header", fn);
        return 1;
    }
    int len = region_data[offset + 1];
    libvoska_syslog(LOG_UTIL, "%s - offset %d DRVRhdr size %d specific type x%02x length %d driver id x%04x cumulative offset %d",
                    fn, offset, 4, region_data[offset], len, r23_id(region_data, offset), offset + 4);
    int pos = offset + 4;
    // Bytes of sub-records still to look at. It is kept apart from the region's limit, so that the
    // walk stops at the end of this record and does not read the next one as part of it.
    int budget = 4 * len;
    while (budget > 0) {
        const uint8_t sub = region_data[pos];
        const uint8_t sub_len = region_data[pos + 1];
        libvoska_syslog(LOG_UTIL, "%s - Checking subType x%02x length %d", fn, sub, sub_len);
        // The sub-record is rewritten at the same size, so the record's length stays: with length
        // 2 the new_length is 4 + 8 = 12.
        if (sub == 1) {
            const uint8_t rec[4] = {0x01, 0x00, s, 0x00};
            std::memcpy(region_data + pos, rec, sizeof rec);
            libvoska_syslog(LOG_UTIL, "%s - updated port status at offset %d", fn, pos);
            *new_length = 4 + 4 * len;
            libvoska_syslog(LOG_UTIL, "%s - rc %d new_length %d", fn, 0, *new_length);
            return 0;
        }
        // The end of the sub-records; pos stays on it, so the new port status is written over it.
        if (sub == 0xFF)
            break;
        const int step = 4 + 4 * sub_len;
        libvoska_syslog(LOG_UTIL, "%s - skipping %d bytes to next tlv", fn, step);
        budget -= step;
        pos += step;
        if (budget <= 0)
            break;
        if (pos > kR23Size - 5) {
            libvoska_syslog(LOG_ERROR, "%s - Not enough space for driver header", fn);
            return 1;
        }
    }
    if (pos + 12 > kR23Size - 1) {
        libvoska_syslog(LOG_ERROR, "%s - Not enough space for port\tstatus", fn);
        return 1;
    }
    // Adding a status word lengthens the record by one, since the old closing word was counted
    // already: 1 becomes 2. A record of length 0 had no closing word and gets both, hence 2.
    len = len == 0 ? 2 : len + 1;
    if (len > 255) {
        libvoska_syslog(LOG_ERROR, "%s - Too many driver specfic words", fn);
        return 1;
    }
    region_data[offset + 1] = static_cast<uint8_t>(len);
    // Port status, end of the sub-records and an end head. The third word lies behind the record
    // and overwrites what followed it, so the other records must have been saved first, as
    // VSK_SetPersistLinkDown does with remove_driver_specific.
    const uint8_t rec[12] = {0x01, 0x00, s, 0x00, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0};
    std::memcpy(region_data + pos, rec, sizeof rec);
    libvoska_syslog(LOG_UTIL, "%s - adding port status at offset %d", fn, pos);
    *new_length = 4 + 4 * len;
    libvoska_syslog(LOG_UTIL, "%s - rc %d new_length %d", fn, 0, *new_length);
    return 0;
}

// Puts the edited record at the end of the rebuilt region, over its end head, adds a new one
// behind it and copies the result back. After this region_data is complete again and ready to be
// written.
int add_driver_specific(uint8_t* region_data, int offset, uint8_t* rebuild_data, int rebuild_end_offset,
                        int driver_specific_length) {
    if (offset < 0 || driver_specific_length < 0 || rebuild_end_offset < 0 ||
        offset + driver_specific_length > kR23Size || rebuild_end_offset + driver_specific_length + 4 > kR23Size) {
        libvoska_syslog(LOG_ERROR, "%s - region %d no space left", __func__, static_cast<int>(vsk_r23_region));
        return 1;
    }
    std::memcpy(rebuild_data + rebuild_end_offset, region_data + offset, static_cast<size_t>(driver_specific_length));
    std::memcpy(rebuild_data + rebuild_end_offset + driver_specific_length, kEndHead, sizeof kEndHead);
    std::memcpy(region_data, rebuild_data, vsk_r23_size);
    return 0;
}

// Stores whether the link is to stay down (1) or not (0) in the driver record of region 23.
// Returns 4 for another value, 3 without a host, 2 for an unsupported board, 1 for a failure in
// between, and otherwise the result of the write.
extern "C" VSK_EXPORT uint32_t VSK_SetPersistLinkDown(uint32_t board, uint16_t linkDownConfig) try {
    static const char* const fn = "VSK_SetPersistLinkDown";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int b = static_cast<int>(board);
    const int r = static_cast<int>(vsk_r23_region);
    if (linkDownConfig > 1) {
        libvoska_syslog(LOG_ERROR, "%s - board %d linkDownConfig %d must be %d or %d", fn, b, linkDownConfig, 0, 1);
        return 4;
    }
    const link_down_board lb = link_down_lookup(fn, board);
    if (lb.rc != 0)
        return lb.rc;
    if (!lb.supported) {
        libvoska_syslog(LOG_ERROR, "%s - board %d not supported", fn, b);
        return 2;
    }
    // Read, change and write the region as one step against other processes.
    const vsk_file_lock lock(lb.lock_path);
    if (!lock.held()) {
        libvoska_syslog(LOG_ERROR, "%s - board %d region %d lock failed", fn, b, r);
        return 1;
    }
    std::vector<uint8_t> image(vsk_r23_size, 0), rebuild(vsk_r23_size, 0);
    int off = -1;
    uint32_t status = 0;
    uint32_t rsp = 0;
    int rc = get_r23_TLV(board, 0xA2, image.data(), &off, &status);
    // A region that was never written, or one whose header is wrong, is laid out afresh. Other
    // failures must not come here, because initialising discards the records of the region.
    if ((rc > 0 && (status == CONFIG_DATA_NO_ENTRY || status == CONFIG_DATA_NOT_INITIALIZED)) || rc == 3) {
        if (initRegion23(board, image.data(), &off, &rsp) != 0) {
            libvoska_syslog(LOG_ERROR, "%s - board %d failed to init region %d", fn, b, r);
            return 1;
        }
        // The region is read again after the initialisation, so the offset comes from what the
        // adapter now holds and not from the local image.
        std::fill(image.begin(), image.end(), 0);
        rc = get_r23_TLV(board, 0xA2, image.data(), &off, &status);
    }
    auto write_region = [&] {
        uint32_t len = vsk_r23_size;
        return setRegionData(board, 2, vsk_r23_region, vsk_r23_size, 0, image.data(), &len, &rsp);
    };
    if (rc == -7 || off < 0 || (rc != 0 && rc != -2)) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no space left in region %d", fn, b, r);
        return 1;
    }
    // No record of ours yet: off is the end head, and the new record goes there. Nothing has to be
    // moved in this case.
    if (rc == -2) {
        if (create_driver_specific(linkDownConfig, off, image.data()) != 0)
            return 1;
        return write_region();
    }
    if (off + 8 > kR23Size - 1) {
        libvoska_syslog(LOG_ERROR, "%s - board %d bad internal length", fn, b);
        return 1;
    }
    const uint16_t id = r23_id(image.data(), off);
    if (id != vsk_r23_driver_id) {
        libvoska_syslog(LOG_ERROR, "%s - board %d driver specific id %d is not ours %d", fn, b, id, vsk_r23_driver_id);
        return 1;
    }
    int end = -1;
    // The order matters. The other records are copied out first, because rebuild_port_status may
    // write beyond the end of our record and damage the one behind it in image.
    if (remove_driver_specific(image.data(), rebuild.data(), off, &end) != 0)
        return 1;
    int new_length = 0;
    const int rebuilt = rebuild_port_status(image.data(), linkDownConfig, off, &new_length);
    if (rebuilt != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d failed to rebuild port status", fn, b);
        return static_cast<uint32_t>(rebuilt);
    }
    // end + new_length is where the new end head goes, and it takes 4 bytes more. On success the
    // record has moved to the end of the list and image holds the whole region.
    if (end + new_length + 4 > kR23Size ||
        add_driver_specific(image.data(), off, rebuild.data(), end, new_length) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no space left in region %d", fn, b, r);
        return 1;
    }
    return write_region();
} catch (...) {
    return vsk_entry_failure(1);
}

// Reads the setting back. *linkDownConfig is 0 from the start, and a missing region, record or
// port status counts as that default with result 0. It does not take the region lock, as it
// changes nothing.
extern "C" VSK_EXPORT uint32_t VSK_GetPersistLinkDown(uint32_t board, uint16_t* linkDownConfig) try {
    static const char* const fn = "VSK_GetPersistLinkDown";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int b = static_cast<int>(board);
    const int r = static_cast<int>(vsk_r23_region);
    if (linkDownConfig == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no linkDownConfig", fn);
        return 1;
    }
    *linkDownConfig = 0;
    const link_down_board lb = link_down_lookup(fn, board);
    if (lb.rc != 0)
        return lb.rc;
    if (!lb.supported) {
        libvoska_syslog(LOG_ERROR, "%s - board %d not supported", fn, b);
        return 2;
    }
    std::vector<uint8_t> image(vsk_r23_size, 0);
    int off = -1;
    uint32_t status = 0;
    const int rc = get_r23_TLV(board, 0xA2, image.data(), &off, &status);
    if (rc > 0 && (status == CONFIG_DATA_NO_ENTRY || status == CONFIG_DATA_NOT_INITIALIZED)) {
        libvoska_syslog(LOG_UTIL, "%s - board %d region %d not initialized", fn, b, r);
        return 0;
    }
    if (rc == -2) {
        libvoska_syslog(LOG_UTIL, "%s - board %d region %d no driver specific, defaults used", fn, b, r);
        return 0;
    }
    if (rc != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d region %d error %d", fn, b, r, rc);
        return static_cast<uint32_t>(rc);
    }
    if (off + 8 > kR23Size - 1) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no space left in region %d", fn, b, r);
        return 1;
    }
    const int len = image[static_cast<size_t>(off) + 1];
    if (len == 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d internal error specific length is zero", fn, b);
        return 1;
    }
    // A single word leaves room for the closing word only, so there is no port status to read.
    if (len == 1) {
        libvoska_syslog(LOG_UTIL, "%s - board %d specific length is 1, using defaults", fn, b);
        return 0;
    }
    int pos = off + 4;
    int budget = 4 * len;
    // The same walk over the sub-records as in rebuild_port_status: budget limits it to the
    // record, and the check at the end of the loop to the region.
    while (budget > 0) {
        const uint8_t sub = image[static_cast<size_t>(pos)];
        const uint8_t sub_len = image[static_cast<size_t>(pos) + 1];
        if (sub == 1) {
            // Stored as 0 for a link kept down and 1 for a normal one, so the value is inverted
            // for the caller; anything else, or a sub-record with a length, is an error.
            const uint8_t port_status = image[static_cast<size_t>(pos) + 2];
            if (sub_len != 0 || port_status > 1) {
                libvoska_syslog(LOG_ERROR, "%s - board %d internal error portStatus %d not %d or %d", fn, b,
                                port_status, 1, 0);
                return 1;
            }
            *linkDownConfig = port_status == 0 ? 1 : 0;
            return 0;
        }
        const int step = 4 + 4 * sub_len;
        budget -= step;
        pos += step;
        if (budget <= 0)
            break;
        if (pos > kR23Size - 5) {
            libvoska_syslog(LOG_ERROR, "%s - board %d internal count or offset error in region %d", fn, b, r);
            return 1;
        }
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// ---- Registers, adapter memory and PCI configuration ----------------------------------------------

namespace {

// The word the driver requires in front of every register value before it writes the register.
constexpr uint32_t kCtlRegSignature = 0x54464344;

// The board's host, read-locked; logs the missing board.
vsk_host_guard board_host(const char* fn, uint32_t board) {
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr)
        libvoska_syslog(LOG_ERROR, "%s - board %d no host", fn, static_cast<int>(board));
    return host;
}

// 0 when the host has registers; 1 or 2 otherwise (logged).
uint32_t register_level(const char* fn, uint32_t board, const vsk_host* host) {
    const int sli = vsk_get_sli_mode(host);
    if (sli <= 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d sliMode %d too low", fn, static_cast<int>(board), sli);
        return 1;
    }
    if (sli >= 4) {
        libvoska_syslog(LOG_ERROR, "%s - board %d sliMode %d too high", fn, static_cast<int>(board), sli);
        return 2;
    }
    return 0;
}

// One transfer of `cnt` bytes through the host's SLIM window (`transfer` is the read or the write):
// 0 when all of them moved, else 1 (logged as a failed `what`).
template <typename Transfer>
uint32_t slim_transfer(const char* fn, uint32_t board, uint8_t* data, uint32_t offset, uint32_t cnt, const char* what,
                       Transfer transfer) {
    vsk_host_guard host = board_host(fn, board);
    if (host == nullptr)
        return 12;
    // A missing buffer is turned into a failed transfer here, after the board test, so an unknown
    // board is reported first.
    const int n = data != nullptr ? transfer(host, data, offset, cnt) : -1;
    vsk_host_unlock(host);
    // A transfer of fewer bytes than asked for is a failure, but the bytes that did move stay in
    // the buffer or in the adapter.
    if (n < 0 || static_cast<uint32_t>(n) != cnt) {
        libvoska_syslog(LOG_ERROR, "%s - board %d host slim %s failed at offset %d count %d", fn,
                        static_cast<int>(board), what, static_cast<int>(offset), static_cast<int>(cnt));
        return 1;
    }
    return 0;
}

}  // namespace

// Reads one 32-bit register at a byte offset. Returns 12 without a host, 2 on SLI-4 and above, and
// 1 for an unknown mode, a null pointer or a read that did not bring 4 bytes.
extern "C" VSK_EXPORT uint32_t ReadCtlReg(uint32_t board, uint32_t* data, uint32_t offset) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host_guard host = board_host(__func__, board);
    if (host == nullptr)
        return 12;
    uint32_t rc = register_level(__func__, board, host);
    if (rc == 0 && data == nullptr)
        rc = 1;
    if (rc == 0) {
        const int n = vsk_host_ctlreg_read(host, data, offset, sizeof *data);
        if (n != static_cast<int>(sizeof *data)) {
            libvoska_syslog(LOG_ERROR, "%s - board %d Error: ReadCtlReg: read wrong size %zu at offset %un", __func__,
                            static_cast<int>(board), static_cast<size_t>(n), offset);
            libvoska_syslog(LOG_ERROR, "%s - board = %d; data = %p", __func__, static_cast<int>(board),
                            static_cast<void*>(data));
            rc = 1;
        }
    }
    vsk_host_unlock(host);
    return rc;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t WriteCtlReg(uint32_t board, uint32_t* data, uint32_t offset) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host_guard host = board_host(__func__, board);
    if (host == nullptr)
        return 12;
    uint32_t rc = register_level(__func__, board, host);
    if (rc == 0 && data == nullptr)
        rc = 1;
    if (rc == 0) {
        // Two words go out for one register: the signature and then the value. The count expected
        // back is therefore 8 bytes.
        const uint32_t record[2] = {kCtlRegSignature, *data};
        if (vsk_host_ctlreg_write(host, record, offset, sizeof record) != static_cast<int>(sizeof record)) {
            libvoska_syslog(LOG_ERROR, "%s - board %d host ctlreg write failed at offset %d", __func__,
                            static_cast<int>(board), static_cast<int>(offset));
            rc = 1;
        }
    }
    vsk_host_unlock(host);
    return rc;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t ReadMem(uint32_t board, uint8_t* data, uint32_t offset, uint32_t cnt) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return slim_transfer(__func__, board, data, offset, cnt, "read", vsk_host_slimem_read);
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t WriteMem(uint32_t board, uint8_t* data, uint32_t offset, uint32_t cnt) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return slim_transfer(__func__, board, data, offset, cnt, "write", vsk_host_slimem_write);
} catch (...) {
    return vsk_entry_failure(1);
}

// Reads PCI configuration space. A read that returns fewer bytes than cnt still succeeds, and the
// caller is not told the number, so it should prepare its buffer if it needs to notice the
// difference.
extern "C" VSK_EXPORT uint32_t VSK_ReadPciCfg(uint32_t board, uint8_t* data, uint32_t offset, uint32_t cnt) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host_guard host = board_host(__func__, board);
    if (host == nullptr)
        return 12;
    const int n = data != nullptr && host->pci_dev ? vsk_host_pcireg_read(host, data, offset, cnt) : -1;
    vsk_host_unlock(host);
    if (n <= 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d host pcireg read failed offset %d count %d", __func__,
                        static_cast<int>(board), static_cast<int>(offset), static_cast<int>(cnt));
        return 1;
    }
    if (static_cast<uint32_t>(n) < cnt)
        libvoska_syslog(LOG_DIAG, "%s - board %d offset %d requested %d read %d", __func__, static_cast<int>(board),
                        static_cast<int>(offset), static_cast<int>(cnt), n);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t ReadPciCfg(uint32_t board, uint8_t* data, uint32_t offset, uint32_t cnt) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return VSK_ReadPciCfg(board, data, offset, cnt);
} catch (...) {
    return vsk_entry_failure(1);
}

// Writing is not offered: any call returns 2 and has no effect on the device.
extern "C" VSK_EXPORT uint32_t WritePciCfg(uint32_t, uint8_t*, uint32_t, uint32_t) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return 2;
} catch (...) {
    return vsk_entry_failure(1);
}

// Identifier 0 returns the control registers, up to 256 bytes, on boards below SLI-4. Identifiers
// 1 to 7 give 4 and higher ones 2. *buff_len is the wanted size on entry and is corrected when the
// read falls short.
extern "C" VSK_EXPORT uint32_t VSK_GetDriverDumpRegion(uint32_t board, uint32_t identifier, uint8_t* buff,
                                                       uint32_t* buff_len) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    const int b = static_cast<int>(board);
    vsk_host_guard host = board_host(__func__, board);
    if (host == nullptr)
        return 12;
    const int sli = vsk_get_sli_mode(host);
    uint32_t rc = 0;
    if (sli <= 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d invalid sliMode %d", __func__, b, sli);
        rc = 1;
    } else if (sli == 4) {
        libvoska_syslog(LOG_ERROR, "%s - board %d not supported", __func__, b);
        rc = 2;
    } else if (identifier == 0) {
        if (buff == nullptr || buff_len == nullptr) {
            rc = 1;
        } else if (*buff_len > 256) {
            libvoska_syslog(LOG_ERROR, "%s - board %d buff_len %d max 256", __func__, b, static_cast<int>(*buff_len));
            *buff_len = 0;
            rc = 3;
        } else {
            const int n = vsk_host_ctlreg_read(host, buff, 0, *buff_len);
            if (n < 0 || static_cast<uint32_t>(n) != *buff_len) {
                libvoska_syslog(LOG_ERROR, "%s - board %d out_len %d not equal to buff_len %d", __func__, b, n,
                                static_cast<int>(*buff_len));
                *buff_len = n > 0 ? static_cast<uint32_t>(n) : 0;
                rc = 1;
            }
        }
    } else if (identifier < 8) {
        libvoska_syslog(LOG_ERROR, "%s - board %d identifier %d not supported", __func__, b, static_cast<int>(identifier));
        rc = 4;
    } else {
        libvoska_syslog(LOG_ERROR, "%s - board %d identifier %d invalid", __func__, b, static_cast<int>(identifier));
        rc = 2;
    }
    vsk_host_unlock(host);
    return rc;
} catch (...) {
    return vsk_entry_failure(1);
}

// Asks the adapter for its revision data. mb must be a full 256-byte block: it is cleared here and
// receives the answer.
extern "C" VSK_EXPORT uint32_t readrev(uint32_t board, MAILBOX_t* mb) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr)
        return 3;
    if (!host->pci_dev || mb == nullptr) {
        vsk_host_unlock(host);
        return 3;
    }
    uint8_t* block = bytes_of(mb);
    std::memset(block, 0, kBlock);
    block[kCommand] = MBX_READ_REV;
    put32(block, kWord1, 1u << 31);  // version
    const int sli = vsk_get_sli_mode(host);
    // The host is let go before the command is sent, since the mailbox functions look it up and
    // hold it themselves.
    vsk_host_unlock(host);
    // The SLI-4 form takes 64 words, a whole block. The other takes 32 words in and returns 64
    // bytes. Both allow 5 repeats with a pause that is rounded up to one second.
    if (sli == 4)
        return VSK_IssueMboxWithRetryV2(board, mb, 64, 5, 100);
    return VSK_IssueMboxWithRetry(board, mb, 32, 64, 5, 100);
} catch (...) {
    return vsk_entry_failure(1);
}

// ---- Link, node and VPD information ---------------------------------------------------------------

namespace {

// Maps the text of the tgtid_bind_type attribute to the seed flag of a node. The strings must
// match the kernel's wording exactly, and the null name ends the table.
const named_const tgtid_bind_types[] = {
    {"none", 0},
    {"wwpn (World Wide Port Name)", NODE_SEED_WWPN},
    {"wwnn (World Wide Node Name)", NODE_SEED_WWNN},
    {"port_id (FC Address)", NODE_SEED_DID},
    {nullptr, 0},
};

// The remote port roles that make a node count as part of the fabric. The assertion below pins the
// mask's value, so a changed role constant is noticed when the library is built.
constexpr uint32_t kFabricRoles = FC_FPORT_ROLE_FABRIC | FC_FPORT_ROLE_FABCTLR | FC_FPORT_ROLE_DIRSRVR |
                                  FC_FPORT_ROLE_TIMESRVR | FC_FPORT_ROLE_MGMTSRVR | FC_FPORT_ROLE_UNKNFABRIC;
static_assert(kFabricRoles == 0x9F0);

constexpr size_t kAlpaMax = 126;

uint8_t topology_of(uint32_t port_type) {
    // The case values are port types of the HBA API: 5 is an N_Port, 6 an NL_Port on a public
    // loop, 20 a private loop port and 21 a point-to-point one. Other types give 0.
    switch (port_type) {
    case 5: return LNK_FABRIC;
    case 6: return LNK_PUBLIC_LOOP;
    case 20: return LNK_LOOP;
    case 21: return LNK_PT2PT;
    default: return 0;
    }
}

// The link event count: "lip_count", or "nos_count" when the driver does not keep it.
std::optional<uint64_t> link_event_count(const vsk_host* host) {
    constexpr uint64_t kNotKept = ~uint64_t{0};
    // A counter that reads as all ones is one the driver does not keep. Then the second counter is
    // tried, and without either there is no count at all, which differs from a count of 0.
    uint64_t c = vsk_host_stat_read(host, "lip_count");
    if (c == kNotKept)
        c = vsk_host_stat_read(host, "nos_count");
    if (c == kNotKept)
        return std::nullopt;
    return c;
}

}  // namespace

// Lists the port's own AL_PA first and the remote ones after it. With own 0x01 and remotes 0xEF
// and 0x010200 the count is 2 and the map from index 1 reads 01, EF, 00. Index 0 is left to
// VSK_GetLinkInfo, which puts the count there.
void vsk_build_alpa_map(LinkInfo* info, uint32_t own, const std::vector<uint32_t>& remote) {
    info->a_alpa = static_cast<uint8_t>(own);
    info->a_alpaCnt = 1;
    info->a_alpaMap[1] = static_cast<uint8_t>(own);
    for (const uint32_t did : remote) {
        // An address above 0xFF has domain or area bits and is not a loop address, so it is left
        // out of the map.
        if (did > 0xFF)
            continue;
        // The map holds the count, 126 AL_PAs and the closing 0.
        if (info->a_alpaCnt >= kAlpaMax)
            break;
        ++info->a_alpaCnt;
        info->a_alpaMap[info->a_alpaCnt] = static_cast<uint8_t>(did);
    }
    info->a_alpaMap[info->a_alpaCnt + 1] = 0;
}

namespace {

// linkDownUser as VSK_GetLinkInfo uses it: a failure to read (memory) is thrown, never answered as
// a link the user did not take down.
int32_t link_down_by_user(uint32_t board) {
    static const char* const fn = "linkDownUser";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr)
        return 0;
    const std::string dir = vsk_host_dir(host);
    // link_state is preferred and state is the fallback. The comparison below wants the exact text
    // the driver shows for a link disabled by the user.
    std::optional<std::string> text = vsk_sysfs_read_text(dir.c_str(), "link_state");
    if (!text)
        text = vsk_sysfs_read_text(dir.c_str(), "state");
    vsk_host_unlock(host);
    if (text && *text == "Link Down - User disabled") {
        libvoska_syslog(LOG_DIAG, "%s - board %d link down by user", fn, static_cast<int>(board));
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" VSK_EXPORT int32_t linkDownUser(uint32_t board) try {
    return link_down_by_user(board);
} catch (...) {
    return vsk_entry_failure(0);
}

// Collects the link's state, addresses and event counts. The result is built in a local copy and
// handed over at the end, so info is untouched when the call fails.
extern "C" VSK_EXPORT uint32_t VSK_GetLinkInfo(uint32_t board, LinkInfo* info) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host_guard host = board_host(__func__, board);
    if (host == nullptr)
        return 12;
    if (info == nullptr) {
        vsk_host_unlock(host);
        return 1;
    }
    vsk_host_refresh(host);
    HBA_PORTATTRIBUTES attr{};
    const int rc = vsk_read_port(&host->port, &attr);
    if (rc != 0) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - board %d sysfs read port status error", __func__, static_cast<int>(board));
        return static_cast<uint32_t>(rc);
    }
    LinkInfo li;
    // Starts from the caller's bytes, so members that are not set below keep their values. memcpy
    // also avoids any demand on the alignment of info.
    std::memcpy(&li, info, sizeof li);
    li.a_topology = topology_of(attr.PortType);
    li.a_DID = attr.PortFcId;
    li.a_alpa = 0;
    li.a_alpaCnt = 0;
    // The AL_PA map is made on a loop only, and only if the port's address fits one byte;
    // otherwise the count stays 0.
    if ((li.a_topology == LNK_LOOP || li.a_topology == LNK_PUBLIC_LOOP) && attr.PortFcId <= 0xFF) {
        std::vector<uint32_t> remote;
        for (const vsk_port* p = host->port_list.get(); p != nullptr; p = p->next.get())
            remote.push_back(p->port_id);
        vsk_build_alpa_map(&li, attr.PortFcId, remote);
    }
    li.a_alpaMap[0] = li.a_alpaCnt;
    switch (attr.PortState) {
    case 4:
        li.a_linkState = LNK_UP;
        break;
    case 6:
        li.a_linkState = LNK_DOWN;
        if (vsk_sysfs_read_mlomode(&host->port) == 1)
            li.a_topology = LNK_MLOMGMT;
        // A link taken down by the user is reported as persistently down. If the attribute cannot
        // be read for lack of memory the exception ends the call with 1, so a wrong plain LNK_DOWN
        // is not given out.
        if (link_down_by_user(board) == 1)
            li.a_linkState = LNK_DOWN_PERSIST;
        break;
    case 2:
        li.a_linkState = LNK_READY;
        break;
    default:
        li.a_linkState = 0;
        break;
    }
    std::memcpy(li.a_wwpName, attr.PortWWN.wwn, sizeof li.a_wwpName);
    std::memcpy(li.a_wwnName, attr.NodeWWN.wwn, sizeof li.a_wwnName);
    li.a_linkEventTag = li.a_linkUp = li.a_linkDown = li.a_linkMulti = 0;
    // One event count stands for both directions: a count of 3 gives 3 ups, 3 downs and the event
    // tag 6. Without a count all of them stay 0.
    if (const std::optional<uint64_t> c = link_event_count(host)) {
        li.a_linkUp = li.a_linkDown = static_cast<uint32_t>(*c);
        li.a_linkEventTag = static_cast<uint32_t>(*c * 2);
    }
    vsk_host_unlock(host);
    std::memcpy(info, &li, sizeof li);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t GetLinkInfo(uint32_t board, LinkInfo* info) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return VSK_GetLinkInfo(board, info);
} catch (...) {
    return vsk_entry_failure(1);
}

// Fills one NodeInfo for each remote port that can be read and returns their number. The call has
// no size parameter, so the caller's array must have room for all remote ports of the host. -12 is
// no host; -1 is no array or no nodes.
extern "C" VSK_EXPORT int32_t GetNodeInfo(uint32_t board, NodeInfo* nodeinfo) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host_guard host = board_host(__func__, board);
    if (host == nullptr)
        return -12;
    if (nodeinfo == nullptr) {
        vsk_host_unlock(host);
        return -1;
    }
    vsk_host_refresh(host);
    char fc_dir[64];
    std::snprintf(fc_dir, sizeof fc_dir, "/sys/class/fc_host/host%u/", host->id);
    int32_t count = 0;
    for (vsk_port* p = host->port_list.get(); p != nullptr; p = p->next.get()) {
        HBA_PORTATTRIBUTES attr{};
        // A port that cannot be read is skipped without using up an entry, so the entries stay
        // contiguous.
        if (vsk_read_port(p, &attr) != 0)
            continue;
        NodeInfo& n = nodeinfo[count];
        uint16_t flag = 0;
        const auto roles = static_cast<uint32_t>(p->roles);
        if ((roles & FC_RPORT_ROLE_FCP_TARGET) != 0)
            flag |= NODE_FCP_TARGET;
        if ((roles & FC_RPORT_ROLE_IP_PORT) != 0)
            flag |= NODE_IP_NODE;
        if ((roles & kFabricRoles) != 0)
            flag |= NODE_FABRIC;
        uint16_t state = NODE_UNUSED;
        // An online port without a SCSI target id is logged in but not mapped; with an id it is
        // mapped, and gets the host's binding type added to its flags. A port in any other state
        // stays NODE_UNUSED.
        if (attr.PortState == 2 && p->scsi_target_id == 0xFFFFFFFFu) {
            state = NODE_PRLI;
        } else if (attr.PortState == 2) {
            state = NODE_ALLOC;
            flag |= NODE_AUTOMAP;
            if (const std::optional<std::string> bind = vsk_sysfs_read_text(fc_dir, "tgtid_bind_type"))
                flag |= static_cast<uint16_t>(str2enum(bind->c_str(), tgtid_bind_types));
        }
        n.a_flag = flag;
        n.a_state = state;
        n.a_did = attr.PortFcId;
        std::memcpy(n.a_wwpn, attr.PortWWN.wwn, sizeof n.a_wwpn);
        std::memcpy(n.a_wwnn, attr.NodeWWN.wwn, sizeof n.a_wwnn);
        n.a_targetid = p->scsi_target_id;
        ++count;
    }
    vsk_host_unlock(host);
    if (count == 0) {
        libvoska_syslog(LOG_DIAG, "%s - board %d no nodes", __func__, static_cast<int>(board));
        return -1;
    }
    return count;
} catch (...) {
    return vsk_entry_failure(-1);
}

// Fills the four descriptive strings from sysfs. The caller must have set version to 1; another
// version or a null pointer gives 1, and a board not in the existing list 2.
extern "C" VSK_EXPORT uint32_t GetVPDInfo(uint32_t board, Vpd* vpdinfo) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (vpdinfo == nullptr || vpdinfo->version != 1)
        return 1;
    // The existing list only: this entry point never builds it.
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no host", __func__, static_cast<int>(board));
        return 2;
    }
    // Cleared before the reads, so that no bytes of the caller's old content remain where a read
    // writes nothing.
    std::memset(vpdinfo->ModelDescription, 0, sizeof vpdinfo->ModelDescription);
    std::memset(vpdinfo->Model, 0, sizeof vpdinfo->Model);
    std::memset(vpdinfo->ProgramType, 0, sizeof vpdinfo->ProgramType);
    std::memset(vpdinfo->PortNum, 0, sizeof vpdinfo->PortNum);
    const std::string dir = vsk_host_dir(host);
    const char* d = dir.c_str();
    vsk_sysfs_read_str(d, "modeldesc", vpdinfo->ModelDescription, sizeof vpdinfo->ModelDescription);
    vsk_sysfs_read_str(d, "modelname", vpdinfo->Model, sizeof vpdinfo->Model);
    vsk_sysfs_read_str(d, "programtype", vpdinfo->ProgramType, sizeof vpdinfo->ProgramType);
    vsk_sysfs_read_str(d, "portnum", vpdinfo->PortNum, sizeof vpdinfo->PortNum);
    vsk_host_unlock(host);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// ---- FCoE bridge chip and loopback diagnostics ---------------------------------------------------

namespace {

constexpr uint32_t kQuarnDownload = 2;
constexpr uint32_t kQuarnLoopback = 20;
constexpr uint32_t kQuarnVarClear = 0x80000001;
constexpr uint32_t kQuarnVarSet = 0x80000002;
constexpr uint32_t kQuarnVarClearCode = 0x00103007;
constexpr uint32_t kQuarnVarSetCode = 0x00103107;
// A download command starts with three words, the second of which is the length of the data that
// follows. VSK_SendQuarnCommand sends these 12 bytes and the data in separate phases.
constexpr uint32_t kQuarnDownloadHead = 12;
constexpr uint32_t kQuarnBoardDevice = 0xFE05;  // a Fibre Channel port behind the Quarn bridge chip
constexpr uint32_t kRspNoBoard = 1;
constexpr uint32_t kRspTooLong = 7;

uint32_t word_at(const uint8_t* p, size_t i) { return get32(p, 4 * i); }

// The first response word, when the caller gave room for it.
void set_response_code(uint8_t* rsp_buf, const uint32_t* outcnt, uint32_t code) {
    if (rsp_buf != nullptr && outcnt != nullptr && *outcnt >= 4)
        std::memcpy(rsp_buf, &code, sizeof code);
}

// The phase as the caller passed it. A C caller may pass any int, which is no value of the
// enumeration to C++: its bytes are read rather than the enumeration.
bool known_phase(const quarn_type& type) {
    static_assert(sizeof(quarn_type) == sizeof(uint32_t));
    uint32_t raw;
    std::memcpy(&raw, &type, sizeof raw);
    return raw == QUARN_CMD || raw == QUARN_DATA;
}

// Looks the board up (building the host list when it is empty); with need_pci a host without a PCI
// device directory counts as none. The host comes back read-locked when found.
vsk_host_guard find_board(uint32_t board, bool need_pci) {
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    // The unlocked guard is returned as "none": callers test it against null, so this depends on
    // vsk_host_unlock leaving it empty. loopback_host uses the same convention for an invalid SLI
    // level.
    if (host != nullptr && need_pci && !host->pci_dev)
        vsk_host_unlock(host);
    return host;
}

// The host of a loopback entry point, read-locked, when the board has one (with a PCI device
// directory when need_pci) and a usable SLI level; otherwise logged and none.
vsk_host_guard loopback_host(const char* fn, uint32_t board, bool need_pci, int& sli) {
    vsk_host_guard host = find_board(board, need_pci);
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", fn, static_cast<int>(board));
        return host;
    }
    sli = vsk_get_sli_mode(host);
    if (sli <= 0) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - board %d sli %d invalid", fn, static_cast<int>(board), sli);
    }
    return host;
}

uint32_t pci_device(const vsk_host* host) {
    // The low 16 bits of the device attribute, or 0 when the host has no PCI directory, which
    // matches no board tested for here.
    return host->pci_dev ? vsk_sysfs_read_hexuint32(host->pci_dev->c_str(), "device") & 0xFFFF : 0;
}

// Sends one bridge-chip command with a cleared 4-byte response: 0, or 1 with the step's error line.
uint32_t quarn_step(const char* fn, uint32_t board, int step, const uint32_t* words, uint32_t count) {
    // Room for three words, so count must not be more than 3. Unused words are zero but are not
    // sent, as the size passed is count * 4.
    uint8_t cmd[12] = {};
    std::memcpy(cmd, words, size_t{count} * 4);
    uint8_t rsp[4] = {};
    uint32_t rsp_size = sizeof rsp;
    const uint32_t rval = VSK_SendQuarnCommand(board, cmd, count * 4, rsp, &rsp_size);
    const int b = static_cast<int>(board);
    if (rval != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d cmd %d error rval %d", fn, b, step, static_cast<int>(rval));
        return 1;
    }
    // The transport may succeed while the chip refuses the command, so the first response word has
    // to be 0 as well.
    const uint32_t code = get32(rsp, 0);
    if (code != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d cmd %d error rsp code %d", fn, b, step, static_cast<int>(code));
        return 1;
    }
    return 0;
}

}  // namespace

// Checks and passes on one phase of a bridge-chip command. Where the response buffer has room for
// a word, a missing board and an excessive length are also reported there, as 1 and 7, besides the
// result 1.
extern "C" VSK_EXPORT uint32_t IssueQuarn(uint32_t board, uint8_t* cmd_buf, uint32_t incnt, uint8_t* rsp_buf, uint32_t* outcnt,
                    uint32_t* xri, quarn_type type) try {
    static const char* const fn = "IssueQuarn";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    vsk_host_guard host = find_board(board, false);
    if (host == nullptr) {
        set_response_code(rsp_buf, outcnt, kRspNoBoard);
        libvoska_syslog(LOG_ERROR, "%s - board %d no host", fn, static_cast<int>(board));
        return 1;
    }
    // The host was needed just to confirm that the board exists; the send function takes the board
    // number.
    vsk_host_unlock(host);
    const uint32_t out = outcnt != nullptr ? *outcnt : 0;
    // A command that is not there, a response without room, or a phase that is neither would go
    // out empty, lost or as something else.
    if ((cmd_buf == nullptr && incnt != 0) || (rsp_buf == nullptr && out != 0) || !known_phase(type)) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no command, no response room or an unknown phase", fn,
                        static_cast<int>(board));
        return 1;
    }
    // A null outcnt was read as 0 above and is refused here, because the send function reports the
    // response length through it.
    if (incnt > vsk_quarn_max_cnt || out > vsk_quarn_max_cnt || outcnt == nullptr) {
        set_response_code(rsp_buf, outcnt, kRspTooLong);
        libvoska_syslog(LOG_ERROR, "%s - board %d max cnt %d - incnt %d outcnt %d", fn, static_cast<int>(board),
                        static_cast<int>(vsk_quarn_max_cnt), static_cast<int>(incnt), static_cast<int>(out));
        return 1;
    }
    return static_cast<uint32_t>(send_bsg_quarn_command(board, cmd_buf, incnt, rsp_buf, outcnt, xri, type));
} catch (...) {
    return vsk_entry_failure(1);
}

// Translates the two variable commands of the bridge chip into a SET_VARIABLE mailbox. cmd_buf
// must hold two words, the code and the value; the third parameter is unused.
extern "C" VSK_EXPORT uint32_t QuarnMBXvar(uint32_t board, uint8_t* cmd_buf, void* p) try {
    (void)p;
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (cmd_buf == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no command", __func__, static_cast<int>(board));
        return 1;
    }
    struct MAILBOX mb;
    std::memset(&mb, 0, sizeof mb);
    mb.mbxCommand = MBX_SET_VARIABLE;
    mb.mbxOwner = OWN_HOST;
    const uint32_t code = word_at(cmd_buf, 0);
    if (code == kQuarnVarClear)
        mb.un.varSetVar.uniq_code = kQuarnVarClearCode;
    else if (code == kQuarnVarSet)
        mb.un.varSetVar.uniq_code = kQuarnVarSetCode;
    else
        return 1;  // no variable of that code: nothing was set
    // The word after uniq_code takes the command's value (value2 of a set is not used).
    auto* block = reinterpret_cast<uint8_t*>(&mb);
    put32(block, kWord1 + 4, word_at(cmd_buf, 1));
    // Only a mailbox that completed set the variable: 1 (no board, or refused) sent nothing.
    const uint32_t rc = VSK_IssueMboxWithRetry(board, reinterpret_cast<MAILBOX_t*>(&mb), 32, 64, 5, 100);
    // Folds all mailbox results into 0 or 1, including the 3 for an SLI-4 board, on which this
    // mailbox form is not available.
    return rc == 0 ? 0 : 1;
} catch (...) {
    return vsk_entry_failure(1);
}

// Puts one port of the bridge chip into loopback in three commands: the variable is set to 1, the
// port is looped, the variable is set back to 0. They must go in this order, and the first failure
// stops the sequence.
extern "C" VSK_EXPORT uint32_t ConfigQuarnLoopback(uint32_t board, char* pci_dev) try {
    static const char* const fn = "ConfigQuarnLoopback";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int b = static_cast<int>(board);
    if (pci_dev == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no pci_dev", fn, b);
        return 1;
    }
    // The port is the PCI function digit, the character before the directory's trailing '/'.
    const size_t len = std::strlen(pci_dev);
    // For ".../0000:05:00.1/" the character before the final slash is '1', so port 1 is used.
    // Names shorter than 2 characters give '?' and are refused along with functions above 1.
    const char digit = len >= 2 ? pci_dev[len - 2] : '?';
    if (digit != '0' && digit != '1') {
        libvoska_syslog(LOG_ERROR, "%s - board %d port %d > 1", fn, b, digit - '0');
        return 1;
    }
    const uint32_t port = static_cast<uint32_t>(digit - '0');
    const uint32_t set[3] = {kQuarnVarSet, 1, 0};
    const uint32_t loop[3] = {kQuarnLoopback, port, 1};
    const uint32_t done[3] = {kQuarnVarSet, 0, 0};
    if (quarn_step(fn, board, 1, set, 3) != 0 || quarn_step(fn, board, 2, loop, 3) != 0 ||
        quarn_step(fn, board, 3, done, 3) != 0)
        return 1;
    ::sleep(1);  // the chip needs a moment before the port's own loopback is set
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t unConfigQuarnLoopback(uint32_t board) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    const uint32_t clear[2] = {kQuarnVarClear, 0};
    return quarn_step(__func__, board, 1, clear, 2);
} catch (...) {
    return vsk_entry_failure(1);
}

// Dispatches a bridge-chip command by its first word: the variable codes become a mailbox command,
// a download is sent in two phases, and everything else goes out as a single command phase.
extern "C" VSK_EXPORT uint32_t VSK_SendQuarnCommand(uint32_t board, uint8_t* cmd_buf, uint32_t cmd_size,
                                                    uint8_t* rsp_buf, uint32_t* rsp_size) try {
    static const char* const fn = "VSK_SendQuarnCommand";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    // The command code and the response code are whole words of the caller's buffers.
    if (cmd_buf == nullptr || cmd_size < 4 || rsp_buf == nullptr || rsp_size == nullptr || *rsp_size < 4) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no command or response room", fn, static_cast<int>(board));
        return 1;
    }
    const uint32_t code = word_at(cmd_buf, 0);
    uint32_t xri = 0;
    if (code == kQuarnVarClear || code == kQuarnVarSet) {
        // The mailbox path returns no response of its own, so the buffer is cleared; the caller
        // then reads response code 0 and takes the outcome from the return value.
        std::memset(rsp_buf, 0, *rsp_size);
        if (cmd_size < 8) {
            libvoska_syslog(LOG_ERROR, "%s - board %d cmd x%08x size %d", fn, static_cast<int>(board), code,
                            static_cast<int>(cmd_size));
            return 1;
        }
        return QuarnMBXvar(board, cmd_buf, nullptr);
    }
    if (code != kQuarnDownload)
        return IssueQuarn(board, cmd_buf, cmd_size, rsp_buf, rsp_size, &xri, QUARN_CMD);
    // Held in 64 bits, so that adding the head cannot wrap. A length of 100 requires a cmd_size of
    // exactly 112; shorter and longer buffers are both refused.
    const uint64_t length = cmd_size >= kQuarnDownloadHead ? word_at(cmd_buf, 1) : 0;
    if (cmd_size < kQuarnDownloadHead || length + kQuarnDownloadHead != cmd_size) {
        libvoska_syslog(LOG_ERROR, "%s - board %d download size %d length %d", fn, static_cast<int>(board),
                        static_cast<int>(cmd_size), static_cast<int>(length));
        return 1;
    }
    uint8_t head_rsp[4] = {};
    uint32_t head_size = sizeof head_rsp;
    // The command phase answers into a local buffer, and the caller's buffer receives the answer
    // of the data phase. Both phases get the same xri variable, so what the first stores in it is
    // there for the second.
    const uint32_t rc = IssueQuarn(board, cmd_buf, kQuarnDownloadHead, head_rsp, &head_size, &xri, QUARN_CMD);
    if (rc != 0)
        return rc;
    return IssueQuarn(board, cmd_buf + kQuarnDownloadHead, static_cast<uint32_t>(length), rsp_buf, rsp_size, &xri,
                      QUARN_DATA);
} catch (...) {
    return vsk_entry_failure(1);
}

// Type 2 is passed straight to the driver. Type 1 first sets up the bridge chip if the port sits
// behind one, and then the port itself. Other types give 3.
extern "C" VSK_EXPORT uint32_t VSK_ConfigLoopback(uint32_t board, uint32_t type, uint32_t timeout) try {
    static const char* const fn = "VSK_ConfigLoopback";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int b = static_cast<int>(board);
    int sli = -1;
    // The guard is a temporary and is gone after this test. It establishes that the board exists
    // with a usable SLI level; the type 1 branch takes the host anew.
    if (loopback_host(fn, board, true, sli) == nullptr)
        return 1;
    if (type == 2)
        return static_cast<uint32_t>(send_bsg_config_loopback(board, 2, timeout));
    if (type != 1) {
        libvoska_syslog(LOG_ERROR, "%s - board %d type %d invalid", fn, b, static_cast<int>(type));
        return 3;
    }
    vsk_host_guard host = find_board(board, true);
    if (!host) {
        libvoska_syslog(LOG_ERROR, "%s - board %d invalid inside switch", fn, b);
        return 1;
    }
    // Behind the bridge chip the chip loops the port first; the host stays read-locked meanwhile.
    if (pci_device(host.get()) == kQuarnBoardDevice) {
        // A copy of the directory name, because ConfigQuarnLoopback takes a writable char pointer;
        // the trailing slash it relies on comes along.
        std::string dir = *host->pci_dev;
        if (ConfigQuarnLoopback(board, dir.data()) != 0) {
            host.release();
            libvoska_syslog(LOG_ERROR, "%s - board %d vespin not supported", fn, b);
            return 1;
        }
    }
    host.release();
    return static_cast<uint32_t>(send_bsg_config_loopback(board, 1, timeout));
} catch (...) {
    return vsk_entry_failure(1);
}

// Runs the loopback data test through the driver with the caller's two buffers, both of bufSize
// bytes. Only protocol mode 1 is supported; others return 2.
extern "C" VSK_EXPORT uint32_t VSK_RunLoopbackTest(uint32_t board, Loopback* pLoopback) try {
    static const char* const fn = "VSK_RunLoopbackTest";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int b = static_cast<int>(board);
    if (pLoopback == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no pLoopback", fn, b);
        return 1;
    }
    int sli = -1;
    vsk_host_guard host = loopback_host(fn, board, false, sli);
    if (host == nullptr)
        return 1;
    const int protocol = vsk_get_protocol_mode(host);
    vsk_host_unlock(host);
    if (protocol != 1) {
        libvoska_syslog(LOG_ERROR, "%s - board %d protocol %d not supported", fn, b, protocol);
        return 2;
    }
    if (send_bsg_test_loopback(board, pLoopback->bufSize, pLoopback->XmitBuffer, pLoopback->RcvBuffer) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d bsg loopback failed", fn, b);
        return 1;
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Ends loopback. On SLI-4 the driver has a request for it; on older boards the bridge chip is
// reset where present and then the link, which takes the port out of loopback.
extern "C" VSK_EXPORT uint32_t VSK_EndLoopback(uint32_t board) try {
    static const char* const fn = "VSK_EndLoopback";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int b = static_cast<int>(board);
    int sli = -1;
    vsk_host_guard host = loopback_host(fn, board, true, sli);
    if (host == nullptr)
        return 1;
    if (sli >= 4) {
        vsk_host_unlock(host);
        return static_cast<uint32_t>(send_bsg_sli4_endloopback(board));
    }
    // The chip's loopback goes first; a failure there still leaves the link reset to end the port's.
    if (pci_device(host) == kQuarnBoardDevice)
        unConfigQuarnLoopback(board);
    // Saved while the host is held, as the path of the reset attribute is put together after the
    // unlock.
    const uint32_t host_no = host->id;
    vsk_host_unlock(host);
    // A link reset ends loopback on these boards.
    char path[64];
    std::snprintf(path, sizeof path, "/sys/class/fc_host/host%u/issue_lip", host_no);
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", fn, path);
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d could not open %s", fn, b, path);
        return 1;
    }
    // A reset the driver refused leaves the port in loopback: that is a failure, not an end.
    static const char lip[] = "1\n";
    ssize_t n;
    do {
        n = ::write(fd, lip, sizeof lip - 1);
    } while (n < 0 && errno == EINTR);
    const int err = n < 0 ? errno : 0;
    // Both bytes must have been taken by the driver. errno was saved right after the write, since
    // logging may change it.
    if (n != static_cast<ssize_t>(sizeof lip - 1)) {
        libvoska_syslog(LOG_ERROR, "%s - board %d could not write %s errno %d", fn, b, path, err);
        return 1;
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// ---- FCoE FCF lists and parameters -----------------------------------------------------------------

bool vsk_fcf_build_request(std::span<uint8_t> exchange, uint16_t fcf_index) {
    if (exchange.size() < vsk_fcf_exchange_len)
        return false;
    std::fill(exchange.begin(), exchange.end(), 0);
    tfcd_sli_config_mbox mb{};
    // Puts the command into the second byte of the block, where kCommand expects it on a
    // little-endian host.
    mb.word0 = uint32_t{MBX_SLI_CONFIG} << 8;
    auto& hdr = mb.un.sli_config_emb0_subsys;
    // The embedded bit 0 stays clear, which sends VSK_IssueMboxWithRetryV2 down its non-embedded
    // branch.
    hdr.sli_config_hdr.word1 = 1u << 3;  // not embedded, one buffer
    hdr.sli_config_hdr.payload_length = vsk_fcf_request_len;
    hdr.mse[0].buf_len = vsk_fcf_payload_len;
    std::memcpy(exchange.data(), &mb, kBlock);
    vsk_tfcd_sli4_read_fcf_table_cmd cmd{};
    // Opcode 8 of subsystem 12 is the pair that VSK_IssueMboxWithRetryV2 accepts as a multi-buffer
    // read. The payload length in this header is that of the response.
    cmd.opCode = 8;
    cmd.subSystem = 12;
    cmd.payload_length = vsk_fcf_response_len;
    cmd.fcf_index = fcf_index;
    std::memcpy(exchange.data() + kBlock, &cmd, sizeof cmd);
    return true;
}

// Returns an all-zero response for an exchange that is too short; its actual_length of 0 then
// fails the length test of VSK_FCoEGetFCFList.
vsk_tfcd_sli4_read_fcf_table_rsp vsk_fcf_response(std::span<const uint8_t> exchange) {
    vsk_tfcd_sli4_read_fcf_table_rsp rsp{};
    if (exchange.size() >= vsk_fcf_exchange_len)
        std::memcpy(&rsp, exchange.data() + kBlock, sizeof rsp);
    return rsp;
}

void vsk_fcf_fill_info(const vsk_fcf_record_entry& rec, VSK_FCoEFCFInfo& info) {
    std::memset(&info, 0, sizeof info);
    // Gathered member by member, so the names come out in the order 0 to 7 regardless of how the
    // record arranges these bytes.
    const uint8_t fabric[8] = {rec.fabric_name0, rec.fabric_name1, rec.fabric_name2, rec.fabric_name3,
                               rec.fabric_name4, rec.fabric_name5, rec.fabric_name6, rec.fabric_name7};
    const uint8_t sw[8] = {rec.switch_name0, rec.switch_name1, rec.switch_name2, rec.switch_name3,
                           rec.switch_name4, rec.switch_name5, rec.switch_name6, rec.switch_name7};
    const uint8_t mac[6] = {rec.mac0, rec.mac1, rec.mac2, rec.mac3, rec.mac4, rec.mac5};
    const uint8_t map[3] = {rec.fcMap0, rec.fcMap1, rec.fcMap2};
    std::memcpy(info.fabricName, fabric, sizeof fabric);
    std::memcpy(info.switchName, sw, sizeof sw);
    std::memcpy(info.mac, mac, sizeof mac);
    // Only the exact value 1 counts as available; any other is reported as 0.
    info.state = rec.fcf_available == 1 ? 1 : 0;
    std::memcpy(info.vlanBitmap, rec.vlan_bitmap, sizeof info.vlanBitmap);
    std::memcpy(info.fcMap, map, sizeof map);
    info.lkaPeriod = rec.fip_keep_alive;
    info.priority = rec.fip_priority;
}

// Closes the region at the given offset and clears what lies behind, except for its last byte.
// Records further on are lost, so this is for a new record at the end of the list, not for one
// rewritten in place.
void vsk_r23_end_after(uint8_t* region_data, int at) {
    std::memcpy(region_data + at, kEndHead, sizeof kEndHead);
    if (at + 4 < kR23Size - 1)
        std::memset(region_data + at + 4, 0, static_cast<size_t>(kR23Size - 1 - (at + 4)));
}

// Writes the connection list record. Entries beyond count stay zero and so are not marked in use.
// An entry with unknown flags gives 5, and r23_change then leaves the adapter's region as it was.
uint32_t vsk_r23_build_fcf_connect(uint8_t* region_data, int offset, const VSK_FCoEFCFConnectEntry* entries,
                                   uint32_t count) {
    FCFChdr rec{};
    rec.type = vsk_r23_fcfc_type;
    rec.length = vsk_r23_fcfc_words;
    std::memcpy(region_data + offset, &rec, sizeof rec);
    const auto* from = reinterpret_cast<const uint8_t*>(entries);
    for (uint32_t i = 0; i < count && i < vsk_fcoe_max_connect; ++i) {
        VSK_FCoEFCFConnectEntry e;
        // The entries are reached through bytes and copied out one at a time, so the caller's list
        // needs no particular alignment.
        std::memcpy(&e, from + size_t{i} * sizeof e, sizeof e);
        if ((e.flags & ~vsk_fcfc_flags_allowed) != 0) {
            libvoska_syslog(LOG_ERROR, "%s - entry(%d) invalid flags x%08x mask x%08x", "VSK_FCoESetFCFConnectList",
                            static_cast<int>(i), e.flags, vsk_fcfc_flags_allowed);
            return 5;
        }
        FCFC& c = rec.record[i];
        // The in-use bit is the library's own and is added here; a caller cannot set it, as its
        // flags are limited to the allowed ones. Numbers are stored low byte first, so VLAN 0x0123
        // becomes 23 01.
        const uint16_t flags1 = vsk_fcfc_in_use | (e.flags & vsk_fcfc_flags_mask);
        c.flags1[0] = static_cast<uint8_t>(flags1);
        c.flags1[1] = static_cast<uint8_t>(flags1 >> 8);
        c.vlan_tag[0] = static_cast<uint8_t>(e.vlanId);
        c.vlan_tag[1] = static_cast<uint8_t>(e.vlanId >> 8);
        std::memcpy(c.fabric_name, e.fabricName, sizeof c.fabric_name);
        std::memcpy(c.switch_name, e.switchName, sizeof c.switch_name);
        libvoska_syslog(LOG_UTIL, "%s - entry(%d) copied", "VSK_FCoESetFCFConnectList", static_cast<int>(i));
    }
    std::memcpy(region_data + offset, &rec, sizeof rec);
    return 0;
}

uint32_t vsk_r23_read_fcf_connect(const uint8_t* region_data, int offset, VSK_FCoEFCFConnectEntry* entries,
                                  uint32_t room) {
    FCFChdr rec;
    std::memcpy(&rec, region_data + offset, sizeof rec);
    auto* to = reinterpret_cast<uint8_t*>(entries);
    uint32_t count = 0;
    for (const FCFC& c : rec.record) {
        const auto flags1 = static_cast<uint16_t>(c.flags1[0] | c.flags1[1] << 8);
        if ((flags1 & vsk_fcfc_in_use) == 0)
            continue;
        // Entries beyond the caller's room are counted but not stored. The returned count may
        // therefore exceed room, which is how the caller recognises a list that was too small.
        if (++count > room)
            continue;
        VSK_FCoEFCFConnectEntry e;
        std::memset(&e, 0, sizeof e);
        e.flags = flags1 & vsk_fcfc_flags_mask;
        e.vlanId = static_cast<uint16_t>(c.vlan_tag[0] | c.vlan_tag[1] << 8);
        std::memcpy(e.fabricName, c.fabric_name, sizeof e.fabricName);
        std::memcpy(e.switchName, c.switch_name, sizeof e.switchName);
        std::memcpy(to + size_t{count - 1} * sizeof e, &e, sizeof e);
    }
    return count;
}

void vsk_r23_build_fip(uint8_t* region_data, int offset, const VSK_FCoEParam& param) {
    FIPhdr rec{};
    rec.type = vsk_r23_fip_type;
    rec.length = vsk_r23_fip_words;
    rec.version = 1;
    std::memcpy(rec.FCMAP, param.FCMap, sizeof rec.FCMAP);
    // The VLAN is stored with its flag only when the caller marks it valid; otherwise flag and tag
    // stay zero.
    if (param.VLanValid == VLAN_ID_VALID) {
        rec.parm_flags = 1;
        rec.VLAN_tag[0] = static_cast<uint8_t>(param.VLanId);
        rec.VLAN_tag[1] = static_cast<uint8_t>(param.VLanId >> 8);
    }
    std::memcpy(region_data + offset, &rec, sizeof rec);
}

void vsk_r23_read_fip(const uint8_t* region_data, int offset, VSK_FCoEParam& param) {
    FIPhdr rec;
    std::memcpy(&rec, region_data + offset, sizeof rec);
    std::memset(&param, 0, sizeof param);
    param.version = 1;
    std::memcpy(param.FCMap, rec.FCMAP, sizeof param.FCMap);
    param.VLanValid = VLAN_ID_VALID;
    // Without the flag the stored tag is not used and VLanId stays 0.
    if ((rec.parm_flags & 1) != 0)
        param.VLanId = static_cast<uint16_t>(rec.VLAN_tag[0] | rec.VLAN_tag[1] << 8);
}

namespace {

constexpr uint8_t kDefaultFcMap[3] = {0x0E, 0xFC, 0x00};  // FC-BB-5's default FC-MAP

// What the FCoE entry points need of their host, read under its lock.
struct fcoe_board {
    std::string lock_path;
    // Result of reading the port, kept apart from the lookup's own result so that the entry point
    // can report it in its own words.
    int port_rc = 0;
    // True when the port reports a fabric name that is not all zero. VSK_FCoEGetFCFList derives
    // the number of active FCFs from it.
    bool fabric = false;
};

// The board and protocol tests: 0, 3 no host, 2 not an FCoE host. The protocol and, when asked,
// the port's attributes are read before the host lock is dropped: a rescan by another thread
// rewrites the host record under that lock.
uint32_t fcoe_lookup(const char* fn, uint32_t board, bool read_port, fcoe_board& out) {
    vsk_host_guard host = find_board(board, false);
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", fn, static_cast<int>(board));
        return 3;
    }
    const int protocol = vsk_get_protocol_mode(host);
    out.lock_path = vsk_r23_lock_path(host);
    // The port is read for FCoE hosts only (protocol mode 0) and when the caller needs it, as it
    // costs further reads from the system.
    if (protocol == 0 && read_port) {
        HBA_PORTATTRIBUTES attr{};
        out.port_rc = vsk_read_port(&host->port, &attr);
        const uint8_t* f = attr.FabricName.wwn;
        out.fabric = std::any_of(f, f + sizeof attr.FabricName.wwn, [](uint8_t x) { return x != 0; });
    }
    vsk_host_unlock(host);
    if (protocol != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d not supported", fn, static_cast<int>(board));
        return 2;
    }
    return 0;
}

// The tests every FCoE entry point makes first, in this order: the record is given (1, "no <what>"),
// its version is 1 (4, the version then reads 1; logged unless quiet), the entry point's own check
// of its input, then the board (3) and its protocol (2). 0 when all pass.
template <class Rec, class Check>
uint32_t fcoe_checks(const char* fn, const char* what, uint32_t board, Rec* rec, bool quiet, Check&& own,
                     bool read_port, fcoe_board& fb) {
    if (rec == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no %s", fn, what);
        return 1;
    }
    if (rec->version != 1) {
        if (!quiet)
            libvoska_syslog(LOG_ERROR, "%s - board %d bad version %d expected %d", fn, static_cast<int>(board),
                            rec->version, 1);
        // Written back so that the caller can see which version is expected and try again with it.
        rec->version = 1;
        return 4;
    }
    // The entry point's own check runs after the version test, so it may rely on the layout, and
    // before the board lookup, so bad input is refused without touching the host.
    if (const uint32_t rc = own(); rc != 0)
        return rc;
    return fcoe_lookup(fn, board, read_port, fb);
}

uint32_t no_more_checks() { return 0; }

// A change of one FCoE record of region 23, read, changed and written as one step against other
// processes (the region-23 lock). The region is read (written afresh first when it is empty or not
// initialised) and the record of type found, or the end head where a new one goes, with room for
// size bytes and an end head after them ("did not find <what> record" when the walk failed). A
// found record must pass record_ok (which logs); build(image, offset) then writes it (0, or its
// refusal), a new record gets an end head after it, and the whole region is written. 1 for the
// failures before the build; the build's refusal; the write's result.
template <class Check, class Build>
uint32_t r23_change(const char* fn, uint32_t board, const std::string& lock_path, uint8_t type, const char* what,
                    int size, Check&& record_ok, Build&& build) {
    const int b = static_cast<int>(board);
    const int r = static_cast<int>(vsk_r23_region);
    // Held until the function returns, so that reading, changing and writing happen under one
    // lock. Released in between, a change made by another process would be overwritten.
    const vsk_file_lock lock(lock_path);
    if (!lock.held()) {
        libvoska_syslog(LOG_ERROR, "%s - board %d region %d lock failed", fn, b, r);
        return 1;
    }
    std::vector<uint8_t> image(vsk_r23_size, 0);
    int off = -1;
    uint32_t status = 0;
    uint32_t rsp = 0;
    int rc = get_r23_TLV(board, type, image.data(), &off, &status);
    // Only a region reported as empty or not initialised is laid out anew. A wrong signature is an
    // error here, unlike in VSK_SetPersistLinkDown, and the region is left alone.
    if (rc > 0 && (status == CONFIG_DATA_NO_ENTRY || status == CONFIG_DATA_NOT_INITIALIZED)) {
        if (initRegion23(board, image.data(), &off, &rsp) != 0) {
            libvoska_syslog(LOG_ERROR, "%s - board %d failed to init region %d", fn, b, r);
            return 1;
        }
        std::fill(image.begin(), image.end(), 0);
        rc = get_r23_TLV(board, type, image.data(), &off, &status);
    }
    if (off < 0 || (rc != 0 && rc != -2)) {
        libvoska_syslog(LOG_ERROR, "%s - board %d did not find %s record in region %d", fn, b, what, r);
        return 1;
    }
    // Demanded for a record found as well as for a new one, before anything reads or writes the
    // record through off.
    if (off + size + 4 > kR23Size - 1) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no space left in region %d", fn, b, r);
        return 1;
    }
    const bool found = rc == 0;
    // A found record is overwritten in place. Its length was checked against the size to be
    // written, which keeps the records behind it where they are.
    if (found && !record_ok(image.data() + off))
        return 1;
    if (const uint32_t built = build(image.data(), off); built != 0)
        return built;
    // A new record replaced the old end head, so the list has to be closed again behind it.
    if (!found)
        vsk_r23_end_after(image.data(), off + size);
    uint32_t len = vsk_r23_size;
    return setRegionData(board, 2, vsk_r23_region, vsk_r23_size, 0, image.data(), &len, &rsp);
}

// Region 23 read for a record of type, which must leave room for size bytes before the region's
// last byte: true with off set when it is there; false with rc 0 only when the region was read and
// holds no such record (or was never initialised); false with rc 1 when the region could not be
// read whole (a failed, empty or short reply, a bad signature) or the record is too close to the end.
bool r23_read_record(const char* fn, uint32_t board, uint8_t type, int size, uint8_t* image, int& off, uint32_t& rc) {
    uint32_t status = 0;
    rc = 0;
    const int found = get_r23_TLV(board, type, image, &off, &status);
    if (found == -2)
        return false;
    if (found > 0 && (status == CONFIG_DATA_NO_ENTRY || status == CONFIG_DATA_NOT_INITIALIZED))
        return false;
    if (found != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d region %d not read", fn, static_cast<int>(board),
                        static_cast<int>(vsk_r23_region));
        rc = 1;
        return false;
    }
    if (off + size > kR23Size - 1) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no space left in region %d", fn, static_cast<int>(board),
                        static_cast<int>(vsk_r23_region));
        rc = 1;
        return false;
    }
    return true;
}

// The caller's entries follow the list heads; they are reached through bytes, as the records
// declare one entry only.
template <class Entry, class List>
Entry* list_entries(List* list) {
    // Adds the offset of the entries to the list's address by bytes; how many entries are really
    // there is known from the caller's count alone.
    return reinterpret_cast<Entry*>(reinterpret_cast<uint8_t*>(list) + offsetof(List, entries));
}

void log_fcf_words(const char* fn, const char* what, uint32_t value, const uint8_t* payload) {
    libvoska_syslog(LOG_UTIL, "%s - %s %x %08x %08x %08x %08x %08x %08x %08x %08x", fn, what, value,
                    get32(payload, 0), get32(payload, 4), get32(payload, 8), get32(payload, 12), get32(payload, 16),
                    get32(payload, 20), get32(payload, 24), get32(payload, 28));
}

}  // namespace

// Follows the adapter's chain of FCF records, one command per record, and copies the valid ones
// into the caller's list. numberOfEntries is the room on entry and the number found on return; 7
// says that there were more than fitted.
extern "C" VSK_EXPORT uint32_t VSK_FCoEGetFCFList(uint32_t board, VSK_FCoEFCFList* pFCFList) try {
    static const char* const fn = "VSK_FCoEGetFCFList";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int b = static_cast<int>(board);
    fcoe_board fb;
    if (const uint32_t rc = fcoe_checks(fn, "pFCFList", board, pFCFList, false, no_more_checks, true, fb); rc != 0)
        return rc;
    if (fb.port_rc != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d read port failed", fn, b);
        return 1;
    }
    std::vector<uint8_t> exchange, seen;
    try {
        exchange.assign(vsk_fcf_exchange_len, 0);
        // One bit for each possible 16-bit index: 65536 / 8 = 8192 bytes.
        seen.assign(0x10000 / 8, 0);
    } catch (const std::bad_alloc&) {
        libvoska_syslog(LOG_ERROR, "%s - board %d out of memory", fn, b);
        return 1;
    }
    const uint32_t room = pFCFList->numberOfEntries;
    VSK_FCoEFCFInfo* entries = list_entries<VSK_FCoEFCFInfo>(pFCFList);
    uint32_t count = 0;
    uint16_t index = vsk_fcf_first_index;
    for (;;) {
        // The answer overwrites the exchange, so the request is built again for each index.
        vsk_fcf_build_request(exchange, index);
        const uint8_t* payload = exchange.data() + kBlock;
        libvoska_syslog(LOG_UTIL, "%s - fcf_cmd for fcf index x%04x %08x %08x %08x %08x %08x %08x %08x %08x", fn,
                        index, get32(payload, 0), get32(payload, 4), get32(payload, 8), get32(payload, 12),
                        get32(payload, 16), get32(payload, 20), get32(payload, 24), get32(payload, 28));
        const uint32_t rc = VSK_IssueMboxWithRetryV2(board, reinterpret_cast<MAILBOX_t*>(exchange.data()),
                                                     vsk_fcf_exchange_len / 4, 1, 100);
        log_fcf_words(fn, "fcf_rsp rc", rc, payload);
        if (rc != 0)
            return rc;
        const vsk_tfcd_sli4_read_fcf_table_rsp rsp = vsk_fcf_response(exchange);
        if (rsp.status != 0 || rsp.additional_status != 0) {
            libvoska_syslog(LOG_ERROR, "%s - fcf response status x%04x", fn, rsp.status);
            return 1;
        }
        if (rsp.actual_length != vsk_fcf_response_len) {
            libvoska_syslog(LOG_ERROR, "%s - fcf response length incorrect: %d expected but got %d", fn,
                            static_cast<int>(vsk_fcf_response_len), static_cast<int>(rsp.actual_length));
            return 1;
        }
        // Records that are not valid are passed over but still lead on to the next index.
        if (rsp.record.fcfValid != 0) {
            ++count;
            // Never past the room the caller gave.
            if (count <= room) {
                VSK_FCoEFCFInfo info;
                vsk_fcf_fill_info(rsp.record, info);
                std::memcpy(reinterpret_cast<uint8_t*>(entries) + size_t{count - 1} * sizeof info, &info, sizeof info);
            }
        }
        const uint16_t next = rsp.next_valid_fcf_index;
        if (next == vsk_fcf_first_index)
            break;
        // A chain that comes back to an index it has read would never end.
        uint8_t& bit = seen[next / 8];
        // Index 10, for example, is bit 2 of byte 1. Each round either marks a new bit or ends the
        // walk, so the loop is finite whatever the adapter returns.
        if ((bit & (1u << (next % 8))) != 0) {
            libvoska_syslog(LOG_ERROR, "%s - board %d fcf index x%04x read twice", fn, b, next);
            return 1;
        }
        bit = static_cast<uint8_t>(bit | 1u << (next % 8));
        index = next;
    }
    pFCFList->version = 1;
    pFCFList->numberOfEntries = static_cast<uint16_t>(std::min<uint32_t>(count, 0xFFFF));
    pFCFList->nActiveFCFs = fb.fabric ? 1 : 0;
    return count > room ? 7 : 0;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t VSK_FCoESetFCFConnectList(uint32_t board, VSK_FCoEConnectList* pFCFConnectList) try {
    static const char* const fn = "VSK_FCoESetFCFConnectList";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    // Refuses a list longer than the record can hold and puts the allowed maximum into the
    // caller's count before returning 7.
    auto at_most_16 = [&] {
        if (pFCFConnectList->numberOfEntries <= vsk_fcoe_max_connect)
            return 0u;
        libvoska_syslog(LOG_ERROR, "%s - board %d bad numberOfEntries %d max %d", fn, static_cast<int>(board),
                        pFCFConnectList->numberOfEntries, static_cast<int>(vsk_fcoe_max_connect));
        pFCFConnectList->numberOfEntries = vsk_fcoe_max_connect;
        return 7u;
    };
    fcoe_board fb;
    if (const uint32_t rc = fcoe_checks(fn, "pFCFConnectList", board, pFCFConnectList, false, at_most_16, false, fb);
        rc != 0)
        return rc;
    auto record_ok = [&](const uint8_t* rec) {
        // A stored record of another length cannot be replaced in place, so it is refused and not
        // overwritten.
        if (rec[1] == vsk_r23_fcfc_words)
            return true;
        libvoska_syslog(LOG_ERROR, "%s - board %d bad internal length %d or version %d", fn, static_cast<int>(board),
                        rec[1], rec[0]);
        return false;
    };
    auto build = [&](uint8_t* image, int off) {
        return vsk_r23_build_fcf_connect(image, off, list_entries<VSK_FCoEFCFConnectEntry>(pFCFConnectList),
                                         pFCFConnectList->numberOfEntries);
    };
    return r23_change(fn, board, fb.lock_path, vsk_r23_fcfc_type, "connection", static_cast<int>(sizeof(FCFChdr)),
                      record_ok, build);
} catch (...) {
    return vsk_entry_failure(1);
}

// Reads the stored connection list. numberOfEntries is the room on entry and the number in use on
// return, and 7 means that not all of them fitted.
extern "C" VSK_EXPORT uint32_t VSK_FCoEGetFCFConnectList(uint32_t board, VSK_FCoEConnectList* pFCFConnectList) try {
    static const char* const fn = "VSK_FCoEGetFCFConnectList";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    fcoe_board fb;
    if (const uint32_t rc =
            fcoe_checks(fn, "pFCFConnectList", board, pFCFConnectList, false, no_more_checks, false, fb);
        rc != 0)
        return rc;
    std::vector<uint8_t> image(vsk_r23_size, 0);
    int off = -1;
    uint32_t rc = 0;
    if (!r23_read_record(fn, board, vsk_r23_fcfc_type, static_cast<int>(sizeof(FCFChdr)), image.data(), off, rc)) {
        // Only a region that was read and has no list, or was never initialised, is answered as an
        // empty list. A failed read stays an error.
        if (rc != 0)
            return rc;
        pFCFConnectList->numberOfEntries = 0;  // no list yet, or none that can be read
        pFCFConnectList->maxNumOfEntries = vsk_fcoe_max_connect;
        return 0;
    }
    const uint32_t room = pFCFConnectList->numberOfEntries;
    const uint32_t count = vsk_r23_read_fcf_connect(image.data(), off,
                                                    list_entries<VSK_FCoEFCFConnectEntry>(pFCFConnectList), room);
    pFCFConnectList->numberOfEntries = static_cast<uint8_t>(count);
    pFCFConnectList->maxNumOfEntries = vsk_fcoe_max_connect;
    return count > room ? 7 : 0;
} catch (...) {
    return vsk_entry_failure(1);
}

// Stores the FC-MAP and the VLAN in the FIP record of region 23, through the same read, change and
// write step as the connection list.
extern "C" VSK_EXPORT uint32_t VSK_FCoESetParams(uint32_t board, VSK_FCoEParam* pParam) try {
    static const char* const fn = "VSK_FCoESetParams";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int b = static_cast<int>(board);
    // The flag must be one of the two defined values; the comparison covers both, as VLAN_ID_VALID
    // is the higher one.
    auto vlan_flag = [&] {
        if (pParam->VLanValid <= VLAN_ID_VALID)
            return 0u;
        libvoska_syslog(LOG_ERROR, "%s - board %d bad VLanValid %d must be %d or %d", fn, b, pParam->VLanValid,
                        VLAN_ID_INVALID, VLAN_ID_VALID);
        return 1u;
    };
    fcoe_board fb;
    if (const uint32_t rc = fcoe_checks(fn, "pParam", board, pParam, false, vlan_flag, false, fb); rc != 0)
        return rc;
    auto record_ok = [&](const uint8_t* rec) {
        if (rec[1] == vsk_r23_fip_words && rec[2] == 1)
            return true;
        libvoska_syslog(LOG_ERROR, "%s - board %d bad internal length %d or version %d", fn, b, rec[1], rec[2]);
        return false;
    };
    auto build = [&](uint8_t* image, int off) {
        vsk_r23_build_fip(image, off, *pParam);
        return 0u;
    };
    return r23_change(fn, board, fb.lock_path, vsk_r23_fip_type, "parameter", static_cast<int>(sizeof(FIPhdr)),
                      record_ok, build);
} catch (...) {
    return vsk_entry_failure(1);
}

// Reads the stored FCoE parameters, or gives the defaults when the region has no record for them.
// A wrong version is answered with 4 without a log line, so a caller may use the call to ask for
// the version.
extern "C" VSK_EXPORT uint32_t VSK_FCoEGetParams(uint32_t board, VSK_FCoEParam* pParam) try {
    static const char* const fn = "VSK_FCoEGetParams";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int b = static_cast<int>(board);
    fcoe_board fb;
    if (const uint32_t rc = fcoe_checks(fn, "pParam", board, pParam, true, no_more_checks, false, fb); rc != 0)
        return rc;
    std::vector<uint8_t> image(vsk_r23_size, 0);
    int off = -1;
    uint32_t rc = 0;
    if (!r23_read_record(fn, board, vsk_r23_fip_type, 10, image.data(), off, rc)) {
        if (rc != 0)
            return rc;
        // The defaults: the standard FC-MAP 0E FC 00 and VLAN id 0, with the structure otherwise
        // zero.
        std::memset(pParam, 0, sizeof *pParam);
        pParam->version = 1;
        std::memcpy(pParam->FCMap, kDefaultFcMap, sizeof kDefaultFcMap);
        pParam->VLanValid = VLAN_ID_VALID;
        libvoska_syslog(LOG_UTIL, "%s - board %d returning defaults", fn, b);
        return 0;
    }
    const auto at = static_cast<size_t>(off);
    // Length and version are checked before the record is interpreted, since vsk_r23_read_fip
    // copies it without any test.
    if (image[at + 1] != vsk_r23_fip_words || image[at + 2] != 1) {
        libvoska_syslog(LOG_ERROR, "%s - board %d bad length %d or version %d", fn, b, image[at + 1], image[at + 2]);
        return 1;
    }
    vsk_r23_read_fip(image.data(), off, *pParam);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}
