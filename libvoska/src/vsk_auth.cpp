// Authentication settings (FC-SP, DH-CHAP): the authentication daemon's file "/etc/kestrad.conf"
// for boards below SLI-4, the driver's settings of SLI-4 boards (manage auth config), the
// authentication state of a port and the start of an authentication.
//
// The daemon reads the passwords in clear from its file, so the file holds them, but only ever with
// mode 0600; the library never logs, prints or returns a password (at most a type or a length).
#include "vsk_api.h"

#include "NamedFile.h"
#include "ProcessRunner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// These two are base names: get_parm_auth turns each into the attribute name that is then read or
// written in the host's sysfs directory, so neither is passed to a sysfs call as it stands.
const char enable_auth[] = "enable_auth";
const char authenticate[] = "authenticate";

const char config_file[32] = "/etc/kestrad.conf";
// It sits in the same directory as config_file, because rename replaces a file in one step only
// within one filesystem.
const char new_config_file[32] = "/etc/kestrad.conf~";

namespace {

// Zero is the one success value, so callers test a status with rc != 0. These numbers go back
// unchanged to the callers of the exported functions, which makes them part of the interface.
constexpr uint32_t AUTH_SUCCESS = 0;
constexpr uint32_t AUTH_NO_ENTRY = 0x8001;
constexpr uint32_t AUTH_PASSWORD_MISMATCH = 0x8004;
constexpr uint32_t AUTH_NO_PORT = 0x8005;
constexpr uint32_t AUTH_INVALID_PASSWORD = 0x8006;
constexpr uint32_t AUTH_INVALID_REQUEST = 0x8009;
constexpr uint32_t AUTH_NO_HOST = 0x800C;
constexpr uint32_t AUTH_FAILED = 0x800D;
constexpr uint32_t AUTH_SAME_PASSWORD = 0x8011;
constexpr uint32_t AUTH_NOT_SUPPORTED = 0x8030;

// The types are also the type words of a PASSWORD line: 1 is followed by the password as it is, 2
// by its bytes in hexadecimal, 3 by a placeholder that is not looked at.
constexpr uint16_t PASSWD_TEXT = 1;
constexpr uint16_t PASSWD_RAW = 2;
constexpr uint16_t PASSWD_IGNORE = 3;

constexpr const char* reload_command = "/etc/init.d/kestrad";
// The name has 16 characters; with its terminating NUL it takes 17 bytes, which fits the 32-byte
// buffers it is copied into below.
constexpr const char* auth_cfg_object = "/driver/auth.cfg";

void print_line(const char* text) { std::printf("%s\n", text); }

void unable_to_open() { std::printf("ERROR: Unable to open Config File %s\n", config_file); }

// The result keeps its trailing slash: host 3 gives "/sys/class/scsi_host/host3/".
std::string host_dir(int host_no) {
    char dir[64];
    std::snprintf(dir, sizeof dir, "/sys/class/scsi_host/host%d/", host_no);
    return dir;
}

// The port's enable attribute: nonzero when authentication is enabled (0 when unreadable).
uint32_t auth_enabled(int host_no) {
    // get_parm_auth tells get_parm_util that the buffer has 256 bytes, so this array must not be
    // made smaller.
    char name[256];
    get_parm_auth(name, enable_auth);
    return vsk_sysfs_read_uint(host_dir(host_no).c_str(), name);
}

// Checks of the file entry points: the port of the local WWPN, a board below SLI-4, authentication
// enabled. 0 when they pass.
uint32_t file_entry_checks(uint32_t board, const HBA_WWN& local) {
    // The port is looked up before the board's mode is examined, so an unknown WWPN is answered
    // with 0x800D whatever the SLI mode is.
    const int host_no = vsk_get_host_id(local.wwn);
    if (host_no < 0)
        return AUTH_FAILED;
    // This is the counterpart of driver_entry_checks, which refuses mode 3 and below: a given mode
    // passes one of the two families and is refused by the other.
    const int sli = vsk_get_board_sli_mode(board);
    if (sli > 3) {
        std::printf("Invalid request for SLI%d type board\n", sli);
        return AUTH_INVALID_REQUEST;
    }
    return auth_enabled(host_no) == 0 ? AUTH_FAILED : AUTH_SUCCESS;
}

// The whole file as lines (without their line ends); false when it cannot be opened.
bool read_conf(std::vector<std::string>& lines) {
    // The deleter closes the stream on each way out, a thrown exception included. A stream that
    // did not open is caught by the !in test, before ReadStream could be given a null pointer.
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> in(vsk_open_store(config_file), &std::fclose);
    std::string text;
    if (!in || !ReadStream(in.get(), text))
        return false;
    lines.clear();
    // "a\n\nb" gives "a", "" and "b": blank lines are kept, so a rewrite preserves them. A line
    // end at the very end adds no empty line, and a last line without one is still taken because
    // min replaces npos by the size.
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

// The kind takes part in the comparison because a pair usually has both a CONFIG and a PASSWORD
// line. Lines that match no entry, such as remarks, are copied through by the edits for this
// reason.
bool same_pair(const vsk_auth_entry& e, char kind, uint64_t local, uint64_t remote) {
    return e.kind == kind && e.local == local && e.remote == remote;
}

// Index of the first line of that kind for the pair, or -1.
long find_entry(const std::vector<std::string>& lines, char kind, uint64_t local, uint64_t remote) {
    // With duplicate lines for a pair the first one counts. The index starts at 0, hence the "at +
    // 1" where a line number is logged.
    for (size_t i = 0; i < lines.size(); ++i)
        if (same_pair(vsk_auth_parse_entry(lines[i]), kind, local, remote))
            return static_cast<long>(i);
    return -1;
}

// Serialises the read-modify-write changes of the file between threads and processes.
std::string conf_lock_path() { return std::string(vsk_lock_dir) + "/kestrad.conf.lock"; }

// Replaces the file with lines: a new file created exclusively (never through a link) with mode 0600,
// synced, renamed over the old one. The daemon is told to reload by the caller.
uint32_t replace_conf(const char* fn, const std::vector<std::string>& lines) {
    // Each line gets a line end, the last one too, even if the file read before had none there.
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    // Only a change of ours can have left it (under the lock): a rename that failed.
    if (::unlink(new_config_file) != 0 && errno != ENOENT) {
        unable_to_open();
        return AUTH_FAILED;
    }
    // O_EXCL makes the open fail if the name exists, which is why the leftover is unlinked first.
    // The mode is given at creation, so there is no moment at which the passwords lie in a file
    // open to others.
    UniqueFd fd(::open(new_config_file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        unable_to_open();
        return AUTH_FAILED;
    }
    {
        // A write cut short (a failure, the thread cancelled in it) leaves no partial file.
        vsk_new_file written(new_config_file);
        if (!vsk_write_synced(std::move(fd), text, 0600)) {
            libvoska_syslog(LOG_AUTHEN | LOG_ERROR, "%s - writing %s failed", fn, new_config_file);
            return AUTH_FAILED;
        }
        // Without this the guard would remove the finished file at the end of its block, and the
        // rename below would find nothing to move.
        written.keep();
    }
    // Until this call the old file is untouched, so each failure above leaves the daemon's
    // settings as they were. A reader opening config_file gets either the whole old file or the
    // whole new one.
    if (::rename(new_config_file, config_file) != 0) {
        libvoska_syslog(LOG_AUTHEN | LOG_ERROR, "%s - rename of %s failed: errno %d", fn, new_config_file, errno);
        return AUTH_FAILED;
    }
    return AUTH_SUCCESS;
}

// The command that tells the daemon to read its file again, made ready before the file is replaced:
// once the new file is in place, nothing is left to fail for want of memory, so a change made is
// never answered as a failure nor left untold. What the command answers is not examined.
PreparedRun reload_daemon() {
    // Nothing is started here. The prepared command waits in change_conf, which runs it only once
    // the new file is in place.
    RunRequest req;
    req.argv = {reload_command, "reload"};
    req.discardOutput = true;
    return PreparedRun(req);
}

// The result of a verification as the changers see it: an entry that does not exist yet may be
// created with any current password; anything else costs the caller 3 seconds.
bool verified(uint32_t rc) {
    // No distinction is made between a wrong password and stored passwords that could not be read:
    // change_conf answers both with AUTH_PASSWORD_MISMATCH.
    if (rc == AUTH_SUCCESS || rc == AUTH_NO_ENTRY)
        return true;
    return false;
}

// The sleep blocks the calling thread, so this must be called after the file lock has been
// released; otherwise one wrong password would hold up the other changers for 3 seconds.
uint32_t refuse_after_wait() {
    ::sleep(3);
    return AUTH_PASSWORD_MISMATCH;
}

// The first line of that kind for the pair: 0, 0x8001 none, 0x800D the file cannot be read.
uint32_t read_entry_line(char kind, uint64_t local, uint64_t remote, std::string& line, long& at) {
    // No lock is taken: since replace_conf swaps whole files, a reader cannot meet a half-written
    // one. During a change this runs under the lock that change_conf holds.
    std::vector<std::string> lines;
    if (!read_conf(lines)) {
        unable_to_open();
        return AUTH_FAILED;
    }
    // at is set even when nothing is found (-1), while line is written only on success.
    at = find_entry(lines, kind, local, remote);
    if (at < 0)
        return AUTH_NO_ENTRY;
    line = lines[static_cast<size_t>(at)];
    return AUTH_SUCCESS;
}

// The stored passwords of the pair: 0, 0x8001 no entry, 0x800D the file or the line does not read.
uint32_t read_stored_passwords(const char* fn, uint64_t local, uint64_t remote, AUTH_PASSWD_INFO& stored_local,
                               AUTH_PASSWD_INFO& stored_remote) {
    std::string line;
    long at = -1;
    if (const uint32_t rc = read_entry_line('P', local, remote, line, at); rc != 0)
        return rc;
    // The pair read back from the line is not needed, since the line was found by that very pair;
    // read_password just requires somewhere to put it.
    uint64_t l = 0, r = 0;
    if (!read_password(line, &l, &r, &stored_local, &stored_remote)) {
        // The line is named by its number and not quoted, because its text may contain a password.
        libvoska_syslog(LOG_AUTHEN | LOG_ERROR, "%s - malformed PASSWORD line %ld in %s", fn, at + 1, config_file);
        return AUTH_FAILED;
    }
    return AUTH_SUCCESS;
}

// True when the pair's first PASSWORD line is there and does not read.
bool password_line_malformed(uint64_t local, uint64_t remote) {
    std::string line;
    long at = -1;
    // A file that does not open and a pair without a line both give false here.
    // VSK_DeleteAuthConfig relies on this to tell a damaged line from the other causes of
    // AUTH_FAILED.
    if (read_entry_line('P', local, remote, line, at) != AUTH_SUCCESS)
        return false;
    uint64_t l = 0, r = 0;
    AUTH_PASSWD_INFO a{}, b{};
    return !read_password(line, &l, &r, &a, &b);
}

// One change of the file, serialised with every other: verify gives the verification of the caller's
// current password; edit turns the lines into the new ones (or refuses with a status, and nothing is
// written). A mismatch costs 3 seconds, outside the lock; a change made is followed by a reload.
template <class Verify, class Edit>
uint32_t change_conf(const char* fn, Verify verify, Edit edit) {
    uint32_t rc;
    // Prepared before the lock is taken, so an exception thrown here leaves both the lock and the
    // file alone.
    PreparedRun reload = reload_daemon();
    {
        // The lock covers verification, reading, editing and replacing together. If it were
        // released in between, another changer could replace the file, and its change would be
        // lost when these older lines were written back.
        const vsk_file_lock lock(conf_lock_path());
        if (!lock.held()) {
            libvoska_syslog(LOG_AUTHEN | LOG_ERROR, "%s - cannot lock %s", fn, config_file);
            return AUTH_FAILED;
        }
        std::vector<std::string> lines, out;
        // verify reads the file for itself and read_conf reads it again for the edit. Both happen
        // under the one lock, so both see the same contents as far as other users of the lock are
        // concerned.
        if (!verified(verify())) {
            rc = AUTH_PASSWORD_MISMATCH;
        } else if (!read_conf(lines)) {
            unable_to_open();
            rc = AUTH_FAILED;
        } else {
            // edit must fill out with the complete new file, since what it leaves out is gone. Any
            // status other than success skips replace_conf and is returned to the caller as it is.
            rc = edit(lines, out);
            if (rc == AUTH_SUCCESS)
                rc = replace_conf(fn, out);
        }
    }
    // The lock's block has ended here, so neither the wait nor the reload runs while the lock is
    // held.
    if (rc == AUTH_PASSWORD_MISMATCH)
        return refuse_after_wait();
    if (rc == AUTH_SUCCESS)
        reload.Run();
    return rc;
}

// Gives a WWN the numeric form that parse_wwpn produces from the file's words, so that lookups
// compare numbers and are not affected by letter case or leading zeros.
uint64_t wwn_number(const HBA_WWN& w) { return vsk_wwn_to_u64(w.wwn); }

// The -1 for any other character has to be tested before the digit is shifted into a value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A WWPN word of the file: hexadecimal, at most 16 digits (an optional 0x before them).
bool parse_wwpn(const std::string& word, uint64_t* value) {
    size_t at = 0;
    // The prefix is skipped only if something follows it. A bare "0x" therefore stays whole and is
    // refused at its 'x', which is no hexadecimal digit.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        at = 2;
    // Sixteen digits fill the 64 bits exactly; one more would push the first digit out and let two
    // different words give the same number.
    if (word.size() == at || word.size() - at > 16)
        return false;
    uint64_t v = 0;
    for (size_t i = at; i < word.size(); ++i) {
        const int d = hex_digit(word[i]);
        if (d < 0)
            return false;
        // For "1F" v is 1 after the first digit and then 1 << 4 | 15, which is 31.
        v = v << 4 | static_cast<uint64_t>(d);
    }
    *value = v;
    return true;
}

// A decimal number word (an optional sign), within int.
bool parse_int(const std::string& word, int* value) {
    // Eleven characters are enough for the longest int, "-2147483648". A longer word is refused
    // even if leading zeros make up the excess.
    if (word.empty() || word.size() > 11)
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 10);
    // The end pointer must reach the end of the word, so "12x" is refused and not read as 12. The
    // range test matters where long is wider than int.
    if (errno != 0 || end != word.c_str() + word.size() || v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

// One side of a PASSWORD line, from its type and its password word.
bool parse_side(const std::string& type_word, const std::string& text, AUTH_PASSWD_INFO* out) {
    int type = 0;
    // Any 16-bit number is accepted as a type. All types but 2 take the text branch below, so the
    // "3 0" that append_side writes for an ignored side reads back as type 3 with the one
    // character '0'.
    if (!parse_int(type_word, &type) || type < 0 || type > 0xFFFF)
        return false;
    // Starting from zeros leaves the unused rest of the password array defined, and out is written
    // only after the whole side has been accepted.
    AUTH_PASSWD_INFO p{};
    p.type = static_cast<uint16_t>(type);
    if (type == PASSWD_RAW) {
        // Two digits a byte from the left; an odd count makes the first digit a byte alone.
        const size_t bytes = (text.size() + 1) / 2;
        if (text.empty() || bytes > sizeof p.password)
            return false;
        // With "ABC", bytes is (3 + 1) / 2 = 2: the first round takes one digit and stores 0x0A,
        // the second takes two and stores 0xBC.
        size_t at = 0;
        for (size_t i = 0; i < bytes; ++i) {
            int v = 0;
            const size_t digits = (i == 0 && text.size() % 2 == 1) ? 1 : 2;
            for (size_t k = 0; k < digits; ++k) {
                const int d = hex_digit(text[at++]);
                if (d < 0)
                    return false;
                v = v << 4 | d;
            }
            p.password[i] = static_cast<char>(v);
        }
        p.length = static_cast<uint16_t>(bytes);
    } else {
        // The size is checked before the copy because the word comes from a file that can be
        // edited by hand.
        if (text.size() > sizeof p.password)
            return false;
        std::memcpy(p.password, text.data(), text.size());
        p.length = static_cast<uint16_t>(text.size());
    }
    *out = p;
    return true;
}

// end is what follows the side on its line: a blank after the local side, nothing after the remote
// one, which closes the line.
void append_side(std::string& line, const AUTH_PASSWD_INFO& p, const char* end) {
    char part[16];
    if (p.type == PASSWD_TEXT) {
        // The length comes with the record, so it is capped to the array before it is used to read
        // from it.
        const size_t len = std::min<size_t>(p.length, sizeof p.password);
        std::snprintf(part, sizeof part, "%d ", PASSWD_TEXT);
        line += part;
        // Appended by length, since the password need not be terminated by a NUL.
        line.append(p.password, len);
        line += end;
    } else if (p.type == PASSWD_RAW) {
        std::snprintf(part, sizeof part, "%d ", PASSWD_RAW);
        line += part;
        const size_t len = std::min<size_t>(p.length, sizeof p.password);
        for (size_t i = 0; i < len; ++i) {
            // The cast keeps a byte of 0x80 or above from being widened as a negative number,
            // which would print as eight digits where two are expected.
            std::snprintf(part, sizeof part, "%02X", static_cast<unsigned char>(p.password[i]));
            line += part;
        }
        line += end;
    } else {
        // The 0 stands where the password would be, so the line still has the seven words
        // read_password insists on. Any type other than text and raw ends up here and is written
        // as 3.
        std::snprintf(part, sizeof part, "%d 0", PASSWD_IGNORE);
        line += part;
        line += end;
    }
}

// Up to max numbers "a:b:c" into out (signed bytes as the daemon writes them); how many were read.
int parse_list(const std::string& word, uint8_t* out, int max) {
    // "1:2:3" with max 4 stores 1, 2, 3 and returns 3. Slots beyond the count are not cleared and
    // keep what the caller had in them.
    int got = 0;
    const char* p = word.c_str();
    while (got < max) {
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        // strtol leaves end at p when there is no digit, as after a trailing colon; what was read
        // up to there still counts.
        if (end == p || errno != 0)
            break;
        // Going through signed char makes "-1" and "255" the same stored byte, 0xFF. write_config
        // prints it as 255, which reads back to the same value.
        out[got++] = static_cast<uint8_t>(static_cast<signed char>(v));
        if (*end != ':')
            break;
        p = end + 1;
    }
    return got;
}

// The driver-side entry checks of the V2 family and the object operations. 0 when they pass.
uint32_t driver_entry_checks(const char* fn, uint32_t board, bool need_enabled) {
    // The host list is tested first because the lookup further down dereferences it.
    if (!vsk_host_list) {
        libvoska_syslog(LOG_ERROR, "%s - not initialized", fn);
        return AUTH_NO_HOST;
    }
    const int sli = vsk_get_board_sli_mode(board);
    if (sli <= 3) {
        std::printf("Invalid request for SLI%d type board\n", sli);
        return AUTH_INVALID_REQUEST;
    }
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr)
        return AUTH_NO_HOST;
    // The number is copied while the host is held; after the unlock the sysfs read works from the
    // copy and no longer touches the host.
    const int host_no = static_cast<int>(host->id);
    vsk_host_unlock(host);
    if (need_enabled && auth_enabled(host_no) == 0)
        return AUTH_FAILED;
    return AUTH_SUCCESS;
}

// One manage-auth-config operation of an entry point: a nonzero answer is logged and returned.
uint32_t driver_operation(const char* fn, uint32_t board, uint8_t op, HBA_WWN* wwpn, uint64_t len, void* buf,
                          uint8_t param) {
    // The request takes a 32-bit length, so a larger one is refused here; the cast below would
    // otherwise cut it to a small, wrong length.
    if (len > UINT32_MAX)
        return AUTH_INVALID_REQUEST;
    const int32_t rc = send_bsg_auth_cfg_mgmt(board, op, wwpn, static_cast<uint32_t>(len), buf, param);
    if (rc != 0)
        libvoska_syslog(LOG_ERROR, "%s - failed %x", fn, static_cast<unsigned>(rc));
    // A negative answer passes through as its unsigned equivalent: -1 becomes 0xFFFFFFFF. Callers
    // should test for nonzero and not expect just the 0x80xx codes.
    return static_cast<uint32_t>(rc);
}

// Counts the bytes up to the first entry plus entry_cnt entries. The sum is done in 64 bits, so a
// huge count reaches the limit in driver_operation and does not wrap to a small length. The list
// is dereferenced, so callers test it for null first.
uint64_t config_list_len(const VNY_FCSP_CONFIG_LIST* list) {
    return offsetof(VNY_FCSP_CONFIG_LIST, cfg_entry) + uint64_t{sizeof(VNY_FCSP_CONFIG_V2)} * list->entry_cnt;
}

}  // namespace

// ---- Pure pieces of the file format ---------------------------------------------------------------

vsk_auth_entry vsk_auth_parse_entry(const std::string& line) {
    vsk_auth_entry e;
    if (line.empty())
        return e;
    // The first letter of the line alone decides the kind, so "CONFIG" and "config" are alike. A
    // line that starts with a blank or another letter is no entry.
    const char c = line[0];
    const char kind = (c == 'C' || c == 'c') ? 'C' : (c == 'P' || c == 'p') ? 'P' : 0;
    if (kind == 0)
        return e;
    // Three words suffice to identify an entry. The remaining words are judged by read_password
    // and vsk_auth_read_config, so a line with a damaged tail is still found for its pair.
    const std::vector<std::string> words = vsk_auth_words(line, 3);
    if (words.size() < 3 || !parse_wwpn(words[1], &e.local) || !parse_wwpn(words[2], &e.remote))
        return e;
    // Set last, when both WWPNs have been read: local may already be filled in for a line whose
    // second WWPN is bad, so callers must go by kind first.
    e.kind = kind;
    return e;
}

// Callers that need an exact count ask for one word more than they expect, so that a surplus word
// shows up in the size and the line can be refused.
std::vector<std::string> vsk_auth_words(const std::string& line, size_t max_words) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size() && words.size() < max_words) {
        // The cast is needed because isspace is undefined for negative values, which a plain char
        // above 0x7F can have.
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        const size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        // Blanks at the end of the line leave i equal to start; without this test they would add
        // an empty word.
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool read_password(const std::string& line, uint64_t* local, uint64_t* remote, AUTH_PASSWD_INFO* lpassword,
                   AUTH_PASSWD_INFO* rpassword) {
    if (line.size() > vsk_auth_line_max)
        return false;
    const vsk_auth_entry e = vsk_auth_parse_entry(line);
    // The seven words are the keyword, the two WWPNs, and a type and a password for each side.
    // Asking for eight exposes a surplus one.
    const std::vector<std::string> w = vsk_auth_words(line, 8);
    if (e.kind != 'P' || w.size() != 7)
        return false;
    // Both sides go into local records first, so a line that fails on its second side leaves all
    // four outputs as they were.
    AUTH_PASSWD_INFO l{}, r{};
    if (!parse_side(w[3], w[4], &l) || !parse_side(w[5], w[6], &r))
        return false;
    *local = e.local;
    *remote = e.remote;
    *lpassword = l;
    *rpassword = r;
    return true;
}

std::string write_password(uint64_t local, uint64_t remote, const AUTH_PASSWD_INFO& lpassword,
                           const AUTH_PASSWD_INFO& rpassword) {
    // The pair 1F and 2A with the text password abcdefgh on the local side and an ignored remote
    // side gives "PASSWORD 1F 2A 1 abcdefgh 3 0". The head needs at most 43 characters: the
    // keyword, two numbers of 16 digits and the blanks.
    char head[64];
    std::snprintf(head, sizeof head, "PASSWORD %" PRIX64 " %" PRIX64 " ", local, remote);
    std::string line = head;
    append_side(line, lpassword, " ");
    append_side(line, rpassword, "");
    return line;
}

std::string write_config(const VNY_FCSP_CONFIG& c) {
    char text[256];
    // The ten words stand in the order in which vsk_auth_read_config picks them by index, so a
    // change here needs the same change there. The lists are joined by colons without blanks
    // because each must remain one word.
    const int n = std::snprintf(
        text, sizeof text, "CONFIG %" PRIX64 " %" PRIX64 " %d %d %d %d:%d:%d:%d %d:%d:%d:%d %d:%d:%d:%d:%d:%d:%d:%d %d",
        wwn_number(c.local_entity), wwn_number(c.remote_entity), c.authentication_timeout, c.authentication_mode,
        static_cast<int>(c.bidirectional), c.authentication_type_priority[0], c.authentication_type_priority[1],
        c.authentication_type_priority[2], c.authentication_type_priority[3], c.hash_priority[0], c.hash_priority[1],
        c.hash_priority[2], c.hash_priority[3], c.dh_group_priority[0], c.dh_group_priority[1], c.dh_group_priority[2],
        c.dh_group_priority[3], c.dh_group_priority[4], c.dh_group_priority[5], c.dh_group_priority[6],
        c.dh_group_priority[7], static_cast<int>(c.reauthenticate_time_interval));
    // snprintf returns the length it would have needed, which can exceed the buffer; the cap keeps
    // the string from reading past the array.
    return std::string(text, static_cast<size_t>(std::min<int>(n, sizeof text - 1)));
}

bool vsk_auth_read_config(const std::string& line, VNY_FCSP_CONFIG* config) {
    if (line.size() > vsk_auth_line_max)
        return false;
    const vsk_auth_entry e = vsk_auth_parse_entry(line);
    // Ten words are required and eleven asked for, so a line with a surplus word is refused too.
    const std::vector<std::string> w = vsk_auth_words(line, 11);
    int timeout = 0, mode = 0, bidi = 0, interval = 0;
    if (e.kind != 'C' || w.size() != 10 || !parse_int(w[3], &timeout) || !parse_int(w[4], &mode) ||
        !parse_int(w[5], &bidi) || !parse_int(w[9], &interval))
        return false;
    // Words 6 to 8 are the three priority lists. This is the last test that can refuse the line;
    // config has not been written up to here.
    for (size_t i = 6; i <= 8; ++i)
        if (w[i].size() > vsk_auth_list_word_max)
            return false;

    // Out-of-range numbers are reported and adjusted, and the line is still accepted: a timeout of
    // 5 reads as 20, one of 1200 as 999.
    if (timeout < 20 || timeout > 999) {
        print_line("CFG FILE ERROR: Invalid Authentication Timeout");
        timeout = timeout < 20 ? 20 : 999;
    }
    config->authentication_timeout = static_cast<uint16_t>(timeout);
    config->authentication_mode = static_cast<uint8_t>(mode);
    // Only the lowest bit counts, so a 3 in the file reads as 1 and a 2 as 0.
    config->bidirectional = static_cast<unsigned>(bidi) & 1u;
    // Zero is let through unchanged, while a negative value or 1 to 9 becomes 10. So 0 stays 0, 5
    // becomes 10 and 7200 becomes 3600.
    if (interval < 0 || (interval >= 1 && interval <= 9)) {
        print_line("CFG FILE ERROR: Invalid Reauthentication interval");
        interval = 10;
    } else if (interval > 3600) {
        print_line("CFG FILE ERROR: Invalid Reauthentication interval");
        interval = 3600;
    }
    config->reauthenticate_time_interval = static_cast<uint32_t>(interval);
    // A list without any number is reported but does not fail the read: that field keeps the
    // values the record had before.
    if (parse_list(w[6], config->authentication_type_priority, 4) == 0)
        print_line("CFG FILE ERROR: Must have 1-5 Authentication types");
    if (parse_list(w[7], config->hash_priority, 4) == 0)
        print_line("CFG FILE ERROR: Must have 1-5 Hash functions");
    if (parse_list(w[8], config->dh_group_priority, 8) == 0)
        print_line("CFG FILE ERROR: Must have 1-8 DH groups");
    return true;
}

uint32_t check_password(const AUTH_PASSWD_INFO* password) {
    if (password == nullptr)
        return AUTH_INVALID_PASSWORD;
    if (password->type != PASSWD_TEXT && password->type != PASSWD_RAW && password->type != PASSWD_IGNORE) {
        std::printf("ERROR: Invalid Password type (%d)\n", password->type);
        return AUTH_INVALID_PASSWORD;
    }
    // An ignored password is accepted before its length is looked at, so callers may leave the
    // length unset for this type.
    if (password->type == PASSWD_IGNORE)
        return AUTH_SUCCESS;
    // The limits of 8 and 128 count bytes for both remaining types; a raw password of the minimum
    // length is therefore written as 16 hexadecimal digits.
    if (password->length < 8) {
        std::printf("ERROR: Password too short (%d)\n", password->length);
        return AUTH_INVALID_PASSWORD;
    }
    if (password->length > 128) {
        std::printf("ERROR: Password too long (%d)\n", password->length);
        return AUTH_INVALID_PASSWORD;
    }
    // A text password is one word of its line: a blank would cut it short when read back, a line end
    // would start a line of its own in the daemon's file.
    if (password->type == PASSWD_TEXT) {
        for (size_t i = 0; i < password->length; ++i) {
            // As a signed char, bytes from 0x80 up would be negative and fail the comparison with
            // the blank; unsigned, they pass as ordinary password characters.
            const unsigned char c = static_cast<unsigned char>(password->password[i]);
            if (c <= ' ' || c == 0x7F) {
                print_line("ERROR: Password holds white space or a control character");
                return AUTH_INVALID_PASSWORD;
            }
        }
    }
    return AUTH_SUCCESS;
}

// Works on the caller's record: timeout, mode and interval are corrected in place, so the caller
// sees afterwards what was written. Bad priority lists are refused and not corrected, and
// corrections made before such a refusal remain in the record.
uint32_t check_config(VNY_FCSP_CONFIG* config) {
    if (config->authentication_timeout < 20) {
        print_line("Adjusting Authentication Timeout to Minimum value.");
        config->authentication_timeout = 20;
    } else if (config->authentication_timeout > 999) {
        print_line("Adjusting Authentication Timeout to Maximum value.");
        config->authentication_timeout = 999;
    }
    if (config->authentication_mode == 0 || config->authentication_mode > 3) {
        print_line("Authentication Mode Invalid: Setting to default.");
        config->authentication_mode = 1;
    }
    for (int i = 0; i < 4; ++i) {
        if (i == 0 && config->authentication_type_priority[0] == 0) {
            print_line("ERROR:First Authentication Type Not Set.");
            return AUTH_INVALID_REQUEST;
        }
        // Zero is accepted in the slots after the first, so a list may be shorter than four types.
        if (config->authentication_type_priority[i] > 5) {
            print_line("ERROR:Unknown Authentication Type.");
            return AUTH_INVALID_REQUEST;
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (i == 0 && config->hash_priority[0] == 0) {
            print_line("ERROR:First Hash Not Set.");
            return AUTH_INVALID_REQUEST;
        }
        if (config->hash_priority[i] > 2) {
            std::printf("ERROR:Unknown Hash. %d:%d\n", i, config->hash_priority[i]);
            return AUTH_INVALID_REQUEST;
        }
    }
    for (int i = 1; i < 8; ++i) {
        if (config->dh_group_priority[i] > 5) {
            print_line("ERROR:Unknown DH Group.");
            return AUTH_INVALID_REQUEST;
        }
    }
    // The limits are those vsk_auth_read_config applies, so an interval written after this check
    // reads back unchanged. Zero is kept here as well.
    const uint32_t interval = config->reauthenticate_time_interval;
    if (interval >= 1 && interval <= 9) {
        print_line("Adjusting Re-Authentication Interval to MIN value.");
        config->reauthenticate_time_interval = 10;
    } else if (interval > 3600) {
        print_line("Adjusting Re-Authentication Interval to MAX value.");
        config->reauthenticate_time_interval = 3600;
    }
    return AUTH_SUCCESS;
}

bool vsk_auth_passwords_match(const AUTH_PASSWD_INFO& given, const AUTH_PASSWD_INFO& stored) {
    // The same bytes given once as text and once as raw do not match, because the type is part of
    // the comparison.
    if (given.type != stored.type)
        return false;
    // Two ignored sides match whatever their bytes are. This is needed because the stored "3 0"
    // reads back with a length of 1, which the caller's record need not have.
    if (given.type != PASSWD_TEXT && given.type != PASSWD_RAW)
        return true;
    // The length tests come before memcmp and stop the evaluation, so no more bytes are compared
    // than the array has.
    return given.length == stored.length && given.length <= sizeof given.password &&
           std::memcmp(given.password, stored.password, given.length) == 0;
}

// ---- The daemon's file ----------------------------------------------------------------------------

extern "C" VSK_EXPORT void get_parm_auth(char* drvr, const char* parm) try {
    // drvr receives the attribute name and must point to at least 256 bytes.
    get_parm_util(drvr, 256, parm);
} catch (...) {
    // The exported functions are called through a C interface, which an exception must not cross,
    // so each has such a handler around its whole body.
    vsk_entry_failure();
}

namespace {

// The caller's passwords against the pair's stored ones. A failure of its own (an allocation) is
// thrown, never answered as a mismatch: the changers' callers would wait 3 seconds to be told the
// password was wrong.
uint32_t check_passwords(uint8_t* hba_wwpn, uint8_t* tgt_wwpn, AUTH_PASSWD_INFO* lpassword,
                         AUTH_PASSWD_INFO* rpassword) {
    if (hba_wwpn == nullptr || tgt_wwpn == nullptr)
        return AUTH_FAILED;
    AUTH_PASSWD_INFO stored_local{}, stored_remote{};
    const uint32_t rc =
        read_stored_passwords("verify_password", vsk_wwn_to_u64(hba_wwpn), vsk_wwn_to_u64(tgt_wwpn), stored_local, stored_remote);
    // With no entry stored, a caller who gave no real password gets success, and one who gave a
    // password learns that there is nothing to compare it with. The changers accept both answers,
    // see verified.
    if (rc == AUTH_NO_ENTRY) {
        const bool given = (lpassword != nullptr && lpassword->type != PASSWD_IGNORE) ||
                           (rpassword != nullptr && rpassword->type != PASSWD_IGNORE);
        return given ? AUTH_NO_ENTRY : AUTH_SUCCESS;
    }
    if (rc != AUTH_SUCCESS)
        return rc;
    // A null pointer leaves that side unchecked, which is different from type PASSWD_IGNORE: an
    // ignored password compared with a stored text or raw one is a mismatch, as the types differ.
    if ((lpassword != nullptr && !vsk_auth_passwords_match(*lpassword, stored_local)) ||
        (rpassword != nullptr && !vsk_auth_passwords_match(*rpassword, stored_remote)))
        return AUTH_PASSWORD_MISMATCH;
    return AUTH_SUCCESS;
}

}  // namespace

// Unlike the changers, this answers a mismatch at once, without the 3-second wait, and passes on
// AUTH_NO_ENTRY and AUTH_FAILED as they are.
extern "C" VSK_EXPORT uint32_t verify_password(uint8_t* hba_wwpn, uint8_t* tgt_wwpn, AUTH_PASSWD_INFO* lpassword,
                                               AUTH_PASSWD_INFO* rpassword) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return check_passwords(hba_wwpn, tgt_wwpn, lpassword, rpassword);
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_GetAuthConfig(uint32_t board, VNY_FCSP_CONFIG* config) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (config == nullptr)
        return AUTH_INVALID_REQUEST;
    // The record is input as well as output: both entity fields must be filled in before the call,
    // since they select the port and the line.
    if (const uint32_t rc = file_entry_checks(board, config->local_entity); rc != 0)
        return rc;
    std::string line;
    long at = -1;
    if (const uint32_t rc =
            read_entry_line('C', wwn_number(config->local_entity), wwn_number(config->remote_entity), line, at);
        rc != 0)
        return rc;
    // Read into a copy: a line that does not read whole changes nothing of the caller's record.
    VNY_FCSP_CONFIG read = *config;
    if (!vsk_auth_read_config(line, &read)) {
        libvoska_syslog(LOG_AUTHEN | LOG_ERROR, "%s - malformed CONFIG line %ld in %s", __func__, at + 1, config_file);
        return AUTH_FAILED;
    }
    *config = read;
    return AUTH_SUCCESS;
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_SetAuthConfig(uint32_t board, VNY_FCSP_CONFIG* config,
                                                 AUTH_PASSWD_INFO* password) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (config == nullptr)
        return AUTH_INVALID_REQUEST;
    if (const uint32_t rc = file_entry_checks(board, config->local_entity); rc != 0)
        return rc;
    // Tested before change_conf, so a password of an invalid form is answered at once, without the
    // lock or the wait. A null password is refused here too.
    if (check_password(password) != 0)
        return AUTH_INVALID_PASSWORD;
    const uint64_t local = wwn_number(config->local_entity), remote = wwn_number(config->remote_entity);
    // The password given is compared with the stored local one; the null for the remote side
    // leaves that one unchecked.
    return change_conf(
        __func__,
        [&] { return check_passwords(config->local_entity.wwn, config->remote_entity.wwn, password, nullptr); },
        [&](const std::vector<std::string>& lines, std::vector<std::string>& out) {
            // Done after the verification, so a caller with a wrong password gets the record back
            // uncorrected. A refusal here leaves the file as it was.
            if (check_config(config) != 0)
                return AUTH_INVALID_REQUEST;
            // The first line of the pair is replaced where it stands, which keeps the order of the
            // file. Further lines for the same pair fall through both branches and are dropped, so
            // one remains.
            bool replaced = false;
            for (const std::string& line : lines) {
                if (!same_pair(vsk_auth_parse_entry(line), 'C', local, remote))
                    out.push_back(line);
                else if (!replaced) {
                    out.push_back(write_config(*config));
                    replaced = true;
                }
            }
            if (!replaced)
                out.push_back(write_config(*config));
            return AUTH_SUCCESS;
        });
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_DeleteAuthConfig(uint32_t board, HBA_WWN hba_wwpn, HBA_WWN tgt_wwpn,
                                                    AUTH_PASSWD_INFO* password) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (const uint32_t rc = file_entry_checks(board, hba_wwpn); rc != 0)
        return rc;
    if (check_password(password) != 0)
        return AUTH_INVALID_PASSWORD;
    const uint64_t local = wwn_number(hba_wwpn), remote = wwn_number(tgt_wwpn);
    // A PASSWORD line that does not read holds no password to check: it never keeps its pair from
    // being removed (else the pair could never go).
    auto verify = [&] {
        const uint32_t rc = check_passwords(hba_wwpn.wwn, tgt_wwpn.wwn, password, nullptr);
        // AUTH_FAILED can also mean that the file did not open. password_line_malformed is false
        // in that case, so the failure stands and the change is refused.
        return rc == AUTH_FAILED && password_line_malformed(local, remote) ? AUTH_SUCCESS : rc;
    };
    return change_conf(
        __func__, verify,
        [&](const std::vector<std::string>& lines, std::vector<std::string>& out) {
            // Removes the CONFIG and PASSWORD lines of the pair, duplicates included. If there are
            // none, the file is rewritten with the same lines and the answer is still success.
            for (const std::string& line : lines) {
                const vsk_auth_entry e = vsk_auth_parse_entry(line);
                if (!same_pair(e, 'C', local, remote) && !same_pair(e, 'P', local, remote))
                    out.push_back(line);
            }
            return AUTH_SUCCESS;
        });
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_GetAuthPassword(uint32_t board, VNY_AUTH_PASSWD* password) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (password == nullptr)
        return AUTH_INVALID_PASSWORD;
    if (const uint32_t rc = file_entry_checks(board, password->local_entity); rc != 0)
        return rc;
    AUTH_PASSWD_INFO stored_local{}, stored_remote{};
    if (const uint32_t rc = read_stored_passwords(__func__, wwn_number(password->local_entity),
                                                  wwn_number(password->remote_entity), stored_local, stored_remote);
        rc != 0)
        return rc;
    // The types only: a stored password never leaves the library.
    password->current_local_passwd.type = stored_local.type;
    password->current_remote_passwd.type = stored_remote.type;
    // Marking the new passwords as ignored means a record handed on to VSK_SetAuthPassword asks
    // for no change until the caller sets one.
    password->new_local_passwd.type = PASSWD_IGNORE;
    password->new_remote_passwd.type = PASSWD_IGNORE;
    return AUTH_SUCCESS;
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_SetAuthPassword(uint32_t board, VNY_AUTH_PASSWD* password) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (password == nullptr)
        return AUTH_INVALID_PASSWORD;
    if (const uint32_t rc = file_entry_checks(board, password->local_entity); rc != 0)
        return rc;
    const VNY_AUTH_PASSWD& p = *password;
    bool local_side;
    // One call changes one side, and a side counts as untouched when both its current and its new
    // password are ignored. If that holds for both sides, this first branch wins and the remote
    // side is taken, with nothing to change.
    if (p.current_local_passwd.type == PASSWD_IGNORE && p.new_local_passwd.type == PASSWD_IGNORE) {
        local_side = false;
    } else if (p.current_remote_passwd.type == PASSWD_IGNORE && p.new_remote_passwd.type == PASSWD_IGNORE) {
        local_side = true;
    } else {
        print_line("ERROR: Remote.type!=ignore && local.type!=ignore");
        return AUTH_FAILED;
    }
    const AUTH_PASSWD_INFO& current = local_side ? p.current_local_passwd : p.current_remote_passwd;
    const AUTH_PASSWD_INFO& wanted = local_side ? p.new_local_passwd : p.new_remote_passwd;
    // Ignored passwords pass, so the current one can be left out when the pair has no entry yet or
    // its stored side is ignored. With a text or raw password stored, the verification below
    // refuses it.
    if (check_password(&current) != 0 || check_password(&wanted) != 0)
        return AUTH_INVALID_PASSWORD;
    libvoska_syslog(LOG_AUTHEN, "%s - %s password of type %d, length %d", __func__, local_side ? "local" : "remote",
                    wanted.type, wanted.type == PASSWD_IGNORE ? 0 : wanted.length);

    const uint64_t local = wwn_number(p.local_entity), remote = wwn_number(p.remote_entity);
    return change_conf(
        __func__,
        [&] {
            // The side that is not being changed is passed as null, so the caller does not have to
            // know its password.
            return check_passwords(password->local_entity.wwn, password->remote_entity.wwn,
                                   local_side ? &password->current_local_passwd : nullptr,
                                   local_side ? nullptr : &password->current_remote_passwd);
        },
        [&](const std::vector<std::string>& lines, std::vector<std::string>& out) {
            bool written = false;
            for (const std::string& line : lines) {
                if (!same_pair(vsk_auth_parse_entry(line), 'P', local, remote)) {
                    out.push_back(line);
                    continue;
                }
                // Later lines for the pair are dropped once the first has been rewritten, so
                // duplicates collapse into one.
                if (written)
                    continue;
                uint64_t l = 0, r = 0;
                AUTH_PASSWD_INFO stored_local{}, stored_remote{};
                if (!read_password(line, &l, &r, &stored_local, &stored_remote))
                    return AUTH_FAILED;
                // The comparison is crosswise: a new local password must differ from the stored
                // remote one and the other way round, while repeating a side's own old password is
                // not refused. The tests for PASSWD_IGNORE are needed because two ignored
                // passwords count as matching.
                if ((p.new_local_passwd.type != PASSWD_IGNORE &&
                     vsk_auth_passwords_match(p.new_local_passwd, stored_remote)) ||
                    (p.new_remote_passwd.type != PASSWD_IGNORE &&
                     vsk_auth_passwords_match(p.new_remote_passwd, stored_local)))
                    return AUTH_SAME_PASSWORD;
                // The side left as it is keeps its stored password; the caller's record is not told it.
                const AUTH_PASSWD_INFO& l_out =
                    p.new_local_passwd.type == PASSWD_IGNORE ? stored_local : p.new_local_passwd;
                const AUTH_PASSWD_INFO& r_out =
                    p.new_remote_passwd.type == PASSWD_IGNORE ? stored_remote : p.new_remote_passwd;
                out.push_back(write_password(local, remote, l_out, r_out));
                written = true;
            }
            // For a pair without a line the ignored side is written as "3 0", and a later call can
            // fill it in.
            if (!written)
                out.push_back(write_password(local, remote, p.new_local_passwd, p.new_remote_passwd));
            return AUTH_SUCCESS;
        });
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_GetAuthConfigList(uint32_t board, HBA_WWN hba_wwpn, VSK_AUTHCONFIGLIST* pList) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    (void)board;
    if (pList == nullptr)
        return AUTH_INVALID_REQUEST;
    const int host_no = vsk_get_host_id(hba_wwpn.wwn);
    // An unknown port gets a code of its own here, whereas the entry points that use
    // file_entry_checks answer it with 0x800D.
    if (host_no < 0)
        return AUTH_NO_PORT;
    if (auth_enabled(host_no) == 0)
        return AUTH_FAILED;
    std::vector<std::string> lines;
    if (!read_conf(lines)) {
        unable_to_open();
        return AUTH_FAILED;
    }
    // numberOfEntries carries the capacity of the array in and the number of entries found out, so
    // the caller must set it before the call.
    const uint32_t capacity = pList->numberOfEntries;
    const uint64_t local = wwn_number(hba_wwpn);
    uint32_t count = 0;
    for (const std::string& line : lines) {
        const vsk_auth_entry e = vsk_auth_parse_entry(line);
        if (e.kind != 'C' || e.local != local)
            continue;
        // Counting goes on when the array is full: with room for 2 and 5 lines in the file, two
        // WWNs are stored and 5 is returned with success. A caller that gets back more than its
        // capacity can call again with a larger array.
        if (count < capacity)
            vsk_u64_to_wwn(e.remote, pList->entity[count].wwn);
        ++count;
    }
    pList->numberOfEntries = count;
    return AUTH_SUCCESS;
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

// ---- Through the driver -----------------------------------------------------------------------------

extern "C" VSK_EXPORT uint32_t VSK_EnableAuthentication(uint32_t board) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    (void)board;
    // The answer is the same for any board. In this code the enable attribute is read but not
    // written.
    return AUTH_NOT_SUPPORTED;
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_DisableAuthentication(uint32_t board) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    (void)board;
    return AUTH_NOT_SUPPORTED;
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_SetAuthConfigV2(uint32_t board, VNY_FCSP_CONFIG_LIST* pList) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (const uint32_t rc = driver_entry_checks(__func__, board, true); rc != 0)
        return rc;
    if (pList == nullptr)
        return AUTH_INVALID_REQUEST;
    // entry_cnt determines how many bytes are sent, so the buffer must really hold that many
    // entries. The null test has to stay above this line, since config_list_len reads the count
    // from the list.
    return driver_operation(__func__, board, 1, nullptr, config_list_len(pList), pList, 0);
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_GetAuthConfigV2(uint32_t board, HBA_WWN hba_wwpn, VNY_FCSP_CONFIG_LIST* pList,
                                                   uint8_t src) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (const uint32_t rc = driver_entry_checks(__func__, board, true); rc != 0)
        return rc;
    if (pList == nullptr)
        return AUTH_INVALID_REQUEST;
    // entry_cnt must be set for a read as well, because it gives the size of the buffer handed
    // over. hba_wwpn is this function's own copy, so its address is good only until the return.
    return driver_operation(__func__, board, 2, &hba_wwpn, config_list_len(pList), pList, src);
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_DeleteAuthConfigV2(uint32_t board, VNY_FCSP_CONFIG_LIST* pList, uint8_t flag) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (const uint32_t rc = driver_entry_checks(__func__, board, true); rc != 0)
        return rc;
    if (pList == nullptr)
        return AUTH_INVALID_REQUEST;
    return driver_operation(__func__, board, 3, nullptr, config_list_len(pList), pList, flag);
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_SetAuthPasswordV2(uint32_t board, VNY_AUTH_PASSWD_V2* pBuf) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (const uint32_t rc = driver_entry_checks(__func__, board, true); rc != 0)
        return rc;
    if (pBuf == nullptr)
        return AUTH_INVALID_PASSWORD;
    // The record is handed over as the caller filled it in; check_password is not applied on this
    // path.
    return driver_operation(__func__, board, 4, nullptr, sizeof *pBuf, pBuf, 0);
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_GetAuthPasswordV2(uint32_t board, VNY_AUTH_PASSWD_V2* pBuf, uint8_t src) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (const uint32_t rc = driver_entry_checks(__func__, board, true); rc != 0)
        return rc;
    if (pBuf == nullptr)
        return AUTH_INVALID_PASSWORD;
    return driver_operation(__func__, board, 5, nullptr, sizeof *pBuf, pBuf, src);
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_PersistAuthConfig(uint32_t board) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (const uint32_t rc = driver_entry_checks(__func__, board, true); rc != 0)
        return rc;
    char name[32];
    std::snprintf(name, sizeof name, "%s", auth_cfg_object);
    // The length includes the terminating NUL, 17 bytes in all. Any nonzero answer is reduced to
    // AUTH_FAILED here, whereas the operations that go through driver_operation return the
    // driver's own code.
    return send_bsg_auth_cfg_mgmt(board, 6, nullptr, static_cast<uint32_t>(std::strlen(auth_cfg_object) + 1), name,
                                  0) == 0
               ? AUTH_SUCCESS
               : AUTH_FAILED;
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_DeleteAuthConfigObject(uint32_t board) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    // The last argument drops the enable test, so the stored object can be removed while
    // authentication is switched off.
    if (const uint32_t rc = driver_entry_checks(__func__, board, false); rc != 0)
        return rc;
    // The name is copied because the buffer parameter is a plain void pointer, which a constant
    // string cannot be passed to.
    char name[32];
    std::snprintf(name, sizeof name, "%s", auth_cfg_object);
    return driver_operation(__func__, board, 7, nullptr, std::strlen(auth_cfg_object) + 1, name, 0);
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_GetAuthStatus(uint32_t board, VSK_AUTHSTATUS* pStatus) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    (void)board;
    if (pStatus == nullptr)
        return AUTH_FAILED;
    const int host_no = vsk_get_host_id(pStatus->local_entity.wwn);
    if (host_no < 0 || auth_enabled(host_no) == 0)
        return AUTH_FAILED;
    // Set before the remote port is examined, so a caller who gets AUTH_NO_PORT finds the state
    // "not authenticated" and no leftover value.
    pStatus->auth_state = 1;
    static const uint8_t all_ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(pStatus->remote_entity.wwn, all_ones, sizeof all_ones) != 0)
        return AUTH_NO_PORT;

    const std::string dir = host_dir(host_no);
    // Only the beginning is compared, so a line end or further text after the word does no harm.
    // An attribute that could not be read matches nothing.
    const auto starts = [](const std::optional<std::string>& text, const char* word) {
        return text && text->compare(0, std::strlen(word), word) == 0;
    };
    const std::optional<std::string> state = vsk_sysfs_read_text(dir.c_str(), "auth_state");
    if (starts(state, "Not Authenticated")) {
        pStatus->auth_state = 1;
    } else if (starts(state, "Authenticating")) {
        pStatus->auth_state = 2;
    } else if (starts(state, "Authenticated")) {
        pStatus->auth_state = 3;
        const std::optional<std::string> protocol = vsk_sysfs_read_text(dir.c_str(), "auth_protocol");
        // Reading the first character of an empty string is defined and gives a NUL, so an empty
        // attribute leaves the field alone.
        if (protocol && (*protocol)[0] == '1')
            pStatus->auth_type = 1;
        const std::optional<std::string> group = vsk_sysfs_read_text(dir.c_str(), "auth_dhgroup");
        // The digit is stored one higher: '0' gives 1 and '4' gives 5. Any other character leaves
        // dhGroup as the caller had it.
        if (group && (*group)[0] >= '0' && (*group)[0] <= '4')
            pStatus->dhGroup = static_cast<uint8_t>((*group)[0] - '0' + 1);
        const std::optional<std::string> hash = vsk_sysfs_read_text(dir.c_str(), "auth_hash");
        if (hash && (*hash)[0] == '5')
            pStatus->hash = 1;
        else if (hash && (*hash)[0] == '6')
            pStatus->hash = 2;
        const std::optional<std::string> dir_text = vsk_sysfs_read_text(dir.c_str(), "auth_dir");
        // These flags are set but not cleared here, so a caller reusing a record should zero it
        // before the call to tell old values from new ones.
        if (starts(dir_text, "Local")) {
            pStatus->localAuth = 1;
        } else if (starts(dir_text, "Remote")) {
            pStatus->remoteAuth = 1;
        } else if (starts(dir_text, "Bidi")) {
            pStatus->localAuth = 1;
            pStatus->remoteAuth = 1;
        }
        pStatus->time_from_last_auth = vsk_sysfs_read_uint(dir.c_str(), "auth_last");
        pStatus->time_until_next_auth = vsk_sysfs_read_uint(dir.c_str(), "auth_next");
    } else {
        // Everything else counts as failed, including an auth_state that could not be read, which
        // ends with the general reason 1.
        pStatus->auth_state = 4;
        // The order matters: "Failed - LS_RJT" is also the beginning of the Busy text, so if it
        // were tested first, reason 5 would not be reached.
        if (starts(state, "Failed - ELS Timeout"))
            pStatus->auth_failReason = 2;
        else if (starts(state, "Failed - Transaction Timeout"))
            pStatus->auth_failReason = 3;
        else if (starts(state, "Failed - LS_RJT Busy"))
            pStatus->auth_failReason = 5;
        else if (starts(state, "Failed - LS_RJT"))
            pStatus->auth_failReason = 4;
        else if (starts(state, "Failed - AUTH RJT"))
            pStatus->auth_failReason = 6;
        else
            pStatus->auth_failReason = 1;
    }
    return AUTH_SUCCESS;
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}

extern "C" VSK_EXPORT uint32_t VSK_InitiateAuthentication(uint32_t board, HBA_WWN hba_wwpn, HBA_WWN tgt_wwpn) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    (void)board;
    const int host_no = vsk_get_host_id(hba_wwpn.wwn);
    if (host_no < 0 || auth_enabled(host_no) == 0)
        return AUTH_FAILED;
    char name[256];
    get_parm_auth(name, authenticate);
    // The number needs at most 16 digits and a NUL. It is written in capitals, without a 0x prefix
    // or leading zeros.
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIX64, wwn_number(tgt_wwpn));
    // Success means that the request was written, not that the port has authenticated; the outcome
    // is read with VSK_GetAuthStatus.
    return vsk_sysfs_write_str(host_dir(host_no).c_str(), name, text) == 0 ? AUTH_SUCCESS : AUTH_FAILED;
} catch (...) {
    return vsk_entry_failure(AUTH_FAILED);
}
