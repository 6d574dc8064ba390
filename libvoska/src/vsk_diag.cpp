// Mailbox command path (admission, the host's mailbox lock, busy retries, the multi-buffer SLI_CONFIG
// exchange) and driver information.
#include "vsk_api.h"
#include "vsk_bsg.h"
#include "vsk_mbox.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr size_t kBlock = 256;
constexpr size_t kBuf = 4096;
constexpr size_t kExtMax = 2048;            // extension data of one command
constexpr uint32_t kExtMaxWords = 512;
constexpr size_t kGenericImage = kBlock + kExtMax;  // the private image of IssueMboxGeneric
constexpr uint32_t kRcvMax = kBuf - kBlock;  // 3840
constexpr uint16_t kRefused = MBX_STATUS_INTERNAL_DRIVER_ERROR;
constexpr uint16_t kBusy = MBX_STATUS_BUSY_RETRY;

// Block offsets of the fields the path reads (the variant starts at block offset 4).
constexpr size_t kCommand = 1;
constexpr size_t kStatus = 2;
constexpr size_t kWord1 = 4;
constexpr size_t kDumpBaseAdr = 4 + offsetof(DUMP_VAR, base_adr);
constexpr size_t kCfgByteLen = 4 + offsetof(UPDATE_CFG_VAR, byte_len);
constexpr size_t kCfgData = 4 + offsetof(UPDATE_CFG_VAR, cfg_data);
constexpr size_t kRelBde = 4 + offsetof(READ_EVENT_LOG_VAR, rcv_bde64);
constexpr size_t kBiuXmit = 4 + offsetof(BIU_DIAG_VAR64, xmit_bde);
constexpr size_t kBiuRcv = 4 + offsetof(BIU_DIAG_VAR64, rcv_bde);
constexpr size_t kSliPayloadLen = 4 + offsetof(SLI4_CONFIG, payload_length);
constexpr size_t kEmbOpcode = 24;
constexpr size_t kEmbSubsystem = 25;
constexpr size_t kHbdCount = offsetof(tfcd_sli_config_mbox, un.sli_config_emb1_subsys.hbd_count);
constexpr size_t kNonEmbOpcode = 256;
constexpr size_t kNonEmbSubsystem = 257;

static_assert(offsetof(struct MAILBOX, mbxCommand) == kCommand && offsetof(struct MAILBOX, mbxStatus) == kStatus);
static_assert(kDumpBaseAdr == 12 && kCfgByteLen == 16 && kCfgData == 20 && kRelBde == 12);
static_assert(kBiuXmit == 8 && kBiuRcv == 20 && kSliPayloadLen == 8 && kHbdCount == 152);
static_assert(offsetof(tfcd_sli_config_mbox, un.sli_config_emb1_subsys.word6) == kEmbOpcode);

// Bits of the first variant word.
constexpr uint32_t kDumpTypeMask = 0xF;    // DUMP_VAR type
constexpr uint32_t kCfgObit = 1u << 5;     // UPDATE_CFG_VAR Obit
constexpr uint32_t kRelMode = 1u << 29;    // READ_EVENT_LOG_VAR MODE
constexpr uint32_t kSliEmb = 1u << 0;      // SLI4_CONFIG emb
constexpr uint32_t kBdeSizeMask = 0x00FFFFFF;

std::atomic<uint32_t> ext_mbox_tag_cnt{0};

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

void set_status(uint8_t* mb, uint16_t s) { std::memcpy(mb + kStatus, &s, sizeof s); }

uint8_t* bytes_of(MAILBOX_t* mb) { return reinterpret_cast<uint8_t*>(const_cast<struct MAILBOX*>(mb)); }

// A caller's buffer address carried in a BDE (low word, high word).
uint8_t* bde_address(const uint8_t* mb, size_t low, size_t high) {
    const uint64_t addr = (static_cast<uint64_t>(get32(mb, high)) << 32) | get32(mb, low);
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addr));
}

bool is_admitted(uint8_t cmd) {
    static constexpr uint8_t allowed[] = {
        MBX_LOAD_SM,      MBX_READ_NV,    MBX_WRITE_NV,    MBX_READ_CONFIG,     MBX_READ_STATUS,
        MBX_READ_REV,     MBX_READ_LNK_STAT, MBX_DUMP_MEMORY, MBX_RESTART,      MBX_UPDATE_CFG,
        MBX_DOWN_LOAD,    MBX_DEL_LD_ENTRY, MBX_SET_VARIABLE, MBX_BEACON,       MBX_WRITE_VPARMS,
        MBX_READ_EVENT_LOG_STATUS, MBX_READ_EVENT_LOG, MBX_LOAD_AREA, MBX_RUN_BIU_DIAG64, MBX_READ_LA64,
        MBX_SLI_CONFIG,   MBX_LOAD_EXP_ROM,
    };
    return std::find(std::begin(allowed), std::end(allowed), cmd) != std::end(allowed);
}

void pause_seconds(uint32_t delay_ms) {
    const uint32_t secs = (delay_ms + 999) / 1000;
    if (secs != 0)
        ::sleep(secs);
}

void log_block(const char* fn, const char* what, const uint8_t* mb) {
    libvoska_syslog(LOG_MBOX, "%s - %s x%02x %08x %08x %08x %08x %08x %08x %08x %08x", fn, what, mb[kCommand],
                    get32(mb, 0), get32(mb, 4), get32(mb, 8), get32(mb, 12), get32(mb, 16), get32(mb, 20),
                    get32(mb, 24), get32(mb, 28));
}

void log_data_lines(const char* label, const uint8_t* data, size_t len) {
    for (size_t off = 0; off < len; off += 16) {
        char line[80];
        int pos = std::snprintf(line, sizeof line, "%s[%03zx] ", label, off);
        for (size_t i = off; i < std::min(len, off + 16) && pos > 0 && static_cast<size_t>(pos) < sizeof line; ++i)
            pos += std::snprintf(line + pos, sizeof line - static_cast<size_t>(pos), "%02x", data[i]);
        libvoska_syslog(LOG_MBOX_DATA, "%s", line);
    }
}

// What an admitted command moves besides the plain extension words.
enum class mbox_kind { plain, dump, update_obit, event_log, biu };

// Admits and sends one command. mb is an image of mb_len bytes (the block first); ext, of ext_len
// bytes, is the extension buffer (may be null). Sizes and addresses are taken from the request
// before it is sent, since the reply overwrites the block.
uint32_t issue_mbox_ex(uint32_t board, uint8_t* mb, size_t mb_len, uint8_t* ext, size_t ext_len, uint8_t mbOffset,
                       uint32_t inExtWLen, uint32_t outExtWLen) {
    static const char* const fn = "IssueMboxEx";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - board %d no host", fn, static_cast<int>(board));
        return 1;
    }
    if (inExtWLen > kExtMaxWords || outExtWLen > kExtMaxWords) {
        set_status(mb, kRefused);
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - max cnt %d inExtWLen %d outExtWLen %d", fn, static_cast<int>(kExtMaxWords),
                        static_cast<int>(inExtWLen), static_cast<int>(outExtWLen));
        return 1;
    }
    const int lock = vsk_host_mbox_lock(host);
    if (lock < 0) {
        set_status(mb, kRefused);
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - mailbox lock failed", fn);
        return 1;
    }
    auto release = [&] {
        vsk_host_mbox_unlock(lock);
        vsk_host_unlock(host);
    };
    log_block(fn, "mbxCommand", mb);

    const uint8_t cmd = mb[kCommand];
    const uint32_t word1 = get32(mb, kWord1);
    mbox_kind kind = mbox_kind::plain;
    uint32_t rcv_size = 0;
    uint32_t xmit_size = 0;
    uint32_t cfg_len = 0;
    uint8_t* rcv_to = nullptr;
    const uint8_t* xmit_from = nullptr;
    size_t rcv_room = 0;
    const char* refusal = nullptr;
    char reason[160];
    if (!is_admitted(cmd)) {
        std::snprintf(reason, sizeof reason, "%s - mbxCommand x%02x not supported", fn, cmd);
        refusal = reason;
    } else if (cmd == MBX_DUMP_MEMORY && vsk_get_sli_mode(host) == 4 && (word1 & kDumpTypeMask) != 4) {
        kind = mbox_kind::dump;
        rcv_size = get32(mb, kDumpBaseAdr);
        rcv_to = ext != nullptr ? ext : mb + kBlock;
        rcv_room = ext != nullptr ? ext_len : mb_len - kBlock;
        if (rcv_size == 0 || rcv_size > kRcvMax || rcv_size > rcv_room || inExtWLen != 0 || outExtWLen != 0) {
            std::snprintf(reason, sizeof reason, "%s - dump size error rcv_size %d total_size %d max size %d", fn,
                          static_cast<int>(rcv_size), static_cast<int>(rcv_size + kBlock), static_cast<int>(kBuf));
            refusal = reason;
        }
    } else if (cmd == MBX_UPDATE_CFG && (word1 & kCfgObit) != 0) {
        kind = mbox_kind::update_obit;
        cfg_len = get32(mb, kCfgByteLen);
        if (cfg_len > kExtMax || (cfg_len != 0 && (ext == nullptr || cfg_len > ext_len))) {
            std::snprintf(reason, sizeof reason, "%s - update cfg len too big %d", fn, static_cast<int>(cfg_len));
            refusal = reason;
        }
    } else if (cmd == MBX_READ_EVENT_LOG && (word1 & kRelMode) == 0) {
        kind = mbox_kind::event_log;
        rcv_size = get32(mb, kRelBde) & kBdeSizeMask;
        rcv_to = bde_address(mb, kRelBde + 4, kRelBde + 8);
        rcv_room = rcv_size;
        if (rcv_size == 0 || rcv_size > kRcvMax || rcv_to == nullptr || inExtWLen != 0 || outExtWLen != 0) {
            std::snprintf(reason, sizeof reason, "%s - READ EVENT LOG size error", fn);
            refusal = reason;
        }
    } else if (cmd == MBX_RUN_BIU_DIAG64) {
        kind = mbox_kind::biu;
        xmit_size = get32(mb, kBiuXmit) & kBdeSizeMask;
        xmit_from = bde_address(mb, kBiuXmit + 4, kBiuXmit + 8);
        rcv_size = get32(mb, kBiuRcv) & kBdeSizeMask;
        rcv_to = bde_address(mb, kBiuRcv + 4, kBiuRcv + 8);
        rcv_room = rcv_size;
        libvoska_syslog(LOG_MBOX, "%s - BIU xmit_buff_ptr %p size %d rcv_buff_ptr %p size %d total_size %d", fn,
                        static_cast<const void*>(xmit_from), static_cast<int>(xmit_size), static_cast<void*>(rcv_to),
                        static_cast<int>(rcv_size), static_cast<int>(xmit_size + rcv_size + kBlock));
        if (xmit_size == 0 || rcv_size == 0 || xmit_size + rcv_size + kBlock > kBuf || xmit_from == nullptr ||
            rcv_to == nullptr || inExtWLen != 0 || outExtWLen != 0) {
            std::snprintf(reason, sizeof reason, "%s - BIU no xmit or rcv size or size too big", fn);
            refusal = reason;
        }
    }
    // Plain extension words need a buffer that holds them.
    if (refusal == nullptr && (inExtWLen != 0 || outExtWLen != 0) &&
        (ext == nullptr || size_t{std::max(inExtWLen, outExtWLen)} * 4 > ext_len)) {
        std::snprintf(reason, sizeof reason, "%s - extension buffer too small inExtWLen %d outExtWLen %d", fn,
                      static_cast<int>(inExtWLen), static_cast<int>(outExtWLen));
        refusal = reason;
    }
    if (refusal != nullptr) {
        release();
        set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s", refusal);
        return 1;
    }

    std::vector<uint8_t> out, in;
    try {
        out.assign(kBuf, 0);
        in.assign(kBuf, 0);
    } catch (const std::bad_alloc&) {
        release();
        set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - malloc failed", fn);
        return 1;
    }
    std::memcpy(out.data(), mb, kBlock);
    if (kind == mbox_kind::biu)
        std::memcpy(out.data() + kBlock, xmit_from, xmit_size);
    else if (kind == mbox_kind::update_obit)
        std::memcpy(out.data() + kBlock, ext, cfg_len);
    else if (inExtWLen != 0)
        std::memcpy(out.data() + kBlock, ext, size_t{inExtWLen} * 4);

    const int n = send_bsg_mbox_write_read(host, out.data(), in.data(), mbOffset, inExtWLen, outExtWLen);
    release();

    if (n <= 0) {
        set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - internal error", fn);
    } else {
        std::memcpy(mb, in.data(), kBlock);
        log_block(fn, "mbxReply  ", mb);
    }
    const size_t reply_data = n > static_cast<int>(kBlock) ? static_cast<size_t>(n) - kBlock : 0;
    size_t moved = 0;
    if (n > 0 && status_of(mb) == 0) {
        if (outExtWLen != 0) {
            moved = size_t{outExtWLen} * 4;
            std::memcpy(ext, in.data() + kBlock, moved);
        } else if (kind == mbox_kind::dump || kind == mbox_kind::event_log || kind == mbox_kind::biu) {
            // Never more than the driver returned, nor more than was asked for.
            moved = std::min<size_t>({rcv_size, reply_data, rcv_room});
            std::memcpy(rcv_to, in.data() + kBlock, moved);
        }
    }
    if (n < 0) {
        libvoska_syslog(LOG_ERROR, "%s - trans_size x%08x cmd x%02x mbOffset %d inExtWLen %d (%d) outExtWLen %d", fn,
                        static_cast<unsigned>(n), cmd, mbOffset, static_cast<int>(inExtWLen),
                        static_cast<int>(inExtWLen * 4), static_cast<int>(outExtWLen));
        return 1;
    }
    if (status_of(mb) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - mbxCommand x%02x mbxStatus x%04x %08x %08x %08x", fn, cmd, status_of(mb),
                        get32(mb, 0), get32(mb, 4), get32(mb, 8));
        return 2;
    }
    if ((libvoska_logging_enable.load() & LOG_MBOX_DATA) != 0) {
        libvoska_syslog(LOG_MBOX_DATA, "%s - cmd x%02x mbOffset %d inExtWLen %d (%d) outExtWLen %d rcv_size %d", fn, cmd,
                        mbOffset, static_cast<int>(inExtWLen), static_cast<int>(inExtWLen * 4),
                        static_cast<int>(outExtWLen), static_cast<int>(rcv_size));
        log_data_lines("MBOX", mb, kBlock);
        log_data_lines("EXTO", in.data() + kBlock, moved);
    }
    return 0;
}

uint32_t issue_mbox_generic(uint32_t board, uint8_t* mb, uint32_t incnt, uint32_t outcnt) {
    static const char* const fn = "IssueMboxGeneric";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int sli = vsk_get_board_sli_mode(board);
    if (sli < 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d invalid sliMode %d", fn, static_cast<int>(board), sli);
        return 1;
    }
    if (incnt > kExtMaxWords || outcnt > kExtMax) {
        set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - board %d max incnt %d incnt %d max outcnt %d outcnt %d", fn,
                        static_cast<int>(board), static_cast<int>(kExtMaxWords), static_cast<int>(incnt),
                        static_cast<int>(kExtMax), static_cast<int>(outcnt));
        return 1;
    }
    std::vector<uint8_t> image(kGenericImage, 0);
    std::memcpy(image.data(), mb, size_t{incnt} * 4);
    uint8_t* ext = nullptr;
    size_t ext_len = 0;
    uint8_t mbOffset = 0;
    uint32_t inExtWLen = 0;
    if (image[kCommand] == MBX_UPDATE_CFG && (get32(image.data(), kWord1) & kCfgObit) != 0) {
        const uint32_t byte_len = get32(image.data(), kCfgByteLen);
        const uint64_t at = sli == 4 ? kBlock : get32(image.data(), kCfgData);
        if (at + byte_len > kGenericImage) {
            set_status(mb, kRefused);
            libvoska_syslog(LOG_ERROR, "%s - update cfg len too big %d", fn, static_cast<int>(byte_len));
            return 1;
        }
        ext = image.data() + at;
        ext_len = kGenericImage - at;
        mbOffset = 5;
        inExtWLen = byte_len / 4;
    }
    const uint32_t rc = issue_mbox_ex(board, image.data(), image.size(), ext, ext_len, mbOffset, inExtWLen, 0);
    std::memcpy(mb, image.data(), outcnt);
    return rc;
}

uint32_t issue_extended_sli_config(uint32_t board, uint8_t* mb, mailbox_type mode, mailbox_format fmt, uint32_t wLen) {
    static const char* const fn = "IssueExtendedSLIConfig";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const uint32_t tag = ++ext_mbox_tag_cnt;
    const std::span<uint8_t> image(mb, size_t{wLen} * 4);
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        if (image.size() >= kBlock)
            set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - board %d no host", fn, static_cast<int>(board));
        return 1;
    }
    vsk_sli_config_plan plan;
    const vsk_frame_rc planned = vsk_sli_config_plan_exchange(image, fmt, plan);
    if (planned != vsk_frame_rc::ok) {
        vsk_host_unlock(host);
        if (image.size() >= kBlock)
            set_status(mb, kRefused);
        return planned == vsk_frame_rc::short_image || planned == vsk_frame_rc::bad_format ? 1 : 5;
    }
    if (plan.count == 0) {
        vsk_host_unlock(host);
        return 0;
    }
    const int lock = vsk_host_mbox_lock(host);
    if (lock < 0) {
        vsk_host_unlock(host);
        set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - board %d no host", fn, static_cast<int>(board));
        return 1;
    }
    std::vector<uint8_t> buf;
    try {
        buf.assign(kBuf, 0);
    } catch (const std::bad_alloc&) {
        vsk_host_mbox_unlock(lock);
        vsk_host_unlock(host);
        set_status(mb, kRefused);
        libvoska_syslog(LOG_ERROR, "%s - malloc failed", fn);
        return 1;
    }
    uint32_t rc = 0;
    for (uint32_t i = 0; i < plan.count; ++i) {
        if (vsk_sli_config_stage(plan, i, mode, image, buf) != vsk_frame_rc::ok) {
            set_status(mb, kRefused);
            rc = 1;
            break;
        }
        const int n = send_bsg_mbox_write_read_extended(host, buf.data(), buf.data(), VSK_SLI_CONFIG_MBOFFSET, 0, 0,
                                                        tag, i + 1, VSK_BSG_FLASH_TIMEOUT_MS);
        if (n < 0) {
            set_status(mb, kRefused);
            rc = 1;
            break;
        }
        vsk_sli_config_take(plan, i, mode, buf, image);
        const bool check = mode == MAILBOX_READ ? i == 0 : i + 1 == plan.count;
        if (check && status_of(mb) != 0) {
            rc = 2;
            break;
        }
    }
    vsk_host_mbox_unlock(lock);
    vsk_host_unlock(host);
    return rc;
}

}  // namespace

extern "C" VSK_EXPORT uint32_t IssueMboxGeneric(uint32_t board, MAILBOX_t* mb, uint32_t incnt, uint32_t outcnt) try {
    if (mb == nullptr)
        return 1;
    return issue_mbox_generic(board, bytes_of(mb), incnt, outcnt);
} catch (...) {
    return 1;
}

extern "C" VSK_EXPORT uint32_t IssueMbox(uint32_t board, MAILBOX_t* mb, uint32_t incnt, uint32_t outcnt) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    const int sli = vsk_get_board_sli_mode(board);
    if (sli == 4) {
        libvoska_syslog(LOG_ERROR, "%s - board %d sliMode %d not supported", __func__, static_cast<int>(board), sli);
        return 3;
    }
    if (mb == nullptr)
        return 1;
    return issue_mbox_generic(board, bytes_of(mb), incnt, outcnt);
} catch (...) {
    return 1;
}

extern "C" VSK_EXPORT uint32_t IssueExtendedSLIConfig(uint32_t board, MAILBOX_t* mb, enum mailbox_type mode,
                                                      enum mailbox_format cmd, uint32_t wLen) try {
    if (mb == nullptr)
        return 1;
    return issue_extended_sli_config(board, bytes_of(mb), mode, cmd, wLen);
} catch (...) {
    return 1;
}

extern "C" VSK_EXPORT uint32_t VSK_IssueMboxWithRetry(uint32_t board, MAILBOX_t* mb, uint32_t incnt, uint32_t outcnt,
                                                      uint32_t retrycnt, uint32_t retrydelay) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (mb == nullptr)
        return 1;
    uint8_t* caller = bytes_of(mb);
    const int sli = vsk_get_board_sli_mode(board);
    if (sli > 3) {
        libvoska_syslog(LOG_ERROR, "%s - board %d sliMode %d not supported", __func__, static_cast<int>(board), sli);
        return 3;
    }
    if (sli < 0)
        return 1;
    if (incnt > kBlock / 4 || outcnt > kBlock) {
        set_status(caller, kRefused);
        return 1;
    }
    uint8_t block[kBlock];
    uint32_t rc = 0;
    for (uint32_t retries = 0;;) {
        std::memset(block, 0, sizeof block);
        std::memcpy(block, caller, size_t{incnt} * 4);
        rc = issue_mbox_generic(board, block, incnt, outcnt);
        if (rc == 0)
            break;
        if (status_of(block) != 0)
            rc = 2;
        if (status_of(block) != kBusy)
            break;
        pause_seconds(retrydelay);
        if (++retries > retrycnt)
            break;
    }
    std::memcpy(caller, block, outcnt);
    return rc;
} catch (...) {
    return 1;
}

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
    // The extension data that travels in, taken once from the caller's buffer.
    std::vector<uint8_t> ext_in(kExtMax, 0);
    const uint8_t cmd = caller[kCommand];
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
    if ((in_len != 0 || outExtWLen != 0) && caller_ext == nullptr) {
        set_status(caller, kRefused);
        return 1;
    }
    if (in_len != 0)
        std::memcpy(ext_in.data(), caller_ext, in_len);

    uint8_t block[kBlock];
    std::vector<uint8_t> ext(kExtMax);
    uint32_t rc = 0;
    for (uint32_t retries = 0;;) {
        std::memset(block, 0, sizeof block);
        std::memcpy(block, caller, kBlock / 2);
        ext = ext_in;
        rc = issue_mbox_ex(board, block, sizeof block, ext.data(), ext.size(), mbOffset, inExtWLen, outExtWLen);
        if (rc == 0)
            break;
        if (status_of(block) != 0)
            rc = 2;
        if (status_of(block) != kBusy)
            break;
        if (retrydelay > 1000)
            pause_seconds(retrydelay);
        else if (retrydelay != 0)
            ::usleep(retrydelay * 1000);
        if (++retries > retrycnt)
            break;
    }
    std::memcpy(caller, block, kBlock / 2);
    if (rc == 0 && outExtWLen != 0)
        std::memcpy(caller_ext, ext.data(), size_t{outExtWLen} * 4);
    return rc;
} catch (...) {
    return 1;
}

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
        if (len < kBlock)
            return refuse_short();
        if ((get32(caller, kWord1) & kSliEmb) != 0) {
            const uint8_t subsystem = caller[kEmbSubsystem];
            const uint8_t opcode = caller[kEmbOpcode];
            const auto hbd_count = static_cast<int32_t>(get32(caller, kHbdCount));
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
            if (len <= kNonEmbSubsystem)
                return refuse_short();
            const uint8_t subsystem = caller[kNonEmbSubsystem];
            const uint8_t opcode = caller[kNonEmbOpcode];
            multi = true;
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

    std::vector<uint8_t> image;
    try {
        image.resize(len);
    } catch (const std::bad_alloc&) {
        libvoska_syslog(LOG_ERROR, "%s - failed allocate mbox", __func__);
        return 1;
    }
    uint32_t rc = 0;
    for (uint32_t retries = 0;;) {
        std::memcpy(image.data(), caller, len);
        rc = multi ? issue_extended_sli_config(board, image.data(), mode, fmt, wLen)
                   : issue_mbox_generic(board, image.data(), wLen, static_cast<uint32_t>(std::min(len, kExtMax)));
        if (rc == 0 || rc == 5)
            break;
        const uint16_t status = status_of(image.data());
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
    return 1;
}

// ---- Driver information ---------------------------------------------------------------------------

int get_parm_diag(char* drvr, size_t drvr_len, const char* parm) { return get_parm_util(drvr, drvr_len, parm); }

int vsk_variant(const vsk_host*) { return 0; }

extern "C" VSK_EXPORT void swap32_buffer(void* buffer, uint32_t size) {
    if (buffer == nullptr)
        return;
    auto* p = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i + 4 <= size; i += 4) {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
}

extern "C" VSK_EXPORT uint32_t VSK_GetDrvInfo(uint32_t board, VSKDRVINFO* info) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(board));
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
    const uint8_t ver = info->drvInfoVer;
    if (ver == 4) {
        const std::string dir = vsk_host_dir(host);
        const char* d = dir.c_str();
        char name[64];
        uint64_t features = 0x71;
        uint8_t one = 0;
        get_parm_diag(name, sizeof name, "drvr_stat_ctrl");
        if (vsk_sysfs_read_binfile(d, name, &one, 0, 1) == 1)
            features |= 0x100;
        const int sli = vsk_get_sli_mode(host);
        info->sliMode = static_cast<uint32_t>(sli);
        if (host->info) {
            features |= vsk_get_protocol_mode(host) == 0 ? 0x200 : 0x400;
            if (sli == 4) {
                features |= 0x1000;
                get_parm_diag(name, sizeof name, "velora_supported");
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
        rc = 4;
    }
    if (ver >= 2 && ver <= 4) {
        char name[32] = {};
        ::gethostname(name, sizeof name);
        std::memcpy(info->hostname, name, sizeof info->hostname);
    }
    info->drvInfoVer = 4;
    vsk_host_unlock(host);
    return rc;
} catch (...) {
    return 1;
}
