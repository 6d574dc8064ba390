// Library utilities: version text, syslog logging under the mask file, name tables, the driver's
// attribute prefix and the one road to sysfs attribute files.
#include "vsk_api.h"
#include "vsk_bsg.h"
#include "vsk_mmm.h"

#include "NamedFile.h"
#include "ProcessRunner.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <system_error>

// The caller gives no length, so ver must have room for 19 bytes. Null is ignored. The function
// body is a try block because C callers cannot take a C++ exception: anything thrown ends in
// vsk_entry_failure.
extern "C" VSK_EXPORT void VSK_GetLibVer(char* ver) try {
    if (ver == nullptr)
        return;
    // The bound counts the terminator, so at most 18 characters are stored. The present numbers
    // give "12.0.1241", nine characters and the terminator.
    std::snprintf(ver, 19, "%d.%d.%d%s", 12, 0, 1241, "");
} catch (...) {
    vsk_entry_failure();
}

// ---- Logging --------------------------------------------------------------------------------------

std::atomic<uint32_t> libvoska_logging_enable{0};
// Time of the last look at the mask file. It starts at 0, so the first message finds it more than
// 20 seconds old and reads the file before anything is logged.
std::atomic<time_t> logging_start_time{0};

// Works on a stat the caller has already filled from the open descriptor. Mode 0644 owned by root
// passes; 0664 fails on the group write bit, and a directory or a FIFO fails on its type.
bool vsk_mask_file_trusted(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Takes up to eight hexadecimal digits: "0000001f\n" gives 31. Null, empty or non-hexadecimal text
// gives 0, which is the same as logging switched off.
uint32_t vsk_mask_from_text(const char* text) {
    unsigned int mask = 0;
    if (text == nullptr || std::sscanf(text, "%08x", &mask) != 1)
        return 0;
    return mask;
}

// Reads the mask file again and makes its value the mask of the whole process. A file that is
// absent, refused or unreadable gives mask 0, so removing the file switches logging off at the
// next look.
void libvoska_open_syslog() {
    // Set before the file is opened, so a failed attempt also waits for the 20 seconds in
    // libvoska_syslog to pass and is not repeated on each message.
    logging_start_time = std::time(nullptr);
    closelog();
    // Anyone can plant a file or a link in /tmp: only a regular file that root owns and nobody else
    // may write switches logging on (it can expose root's mailbox traffic).
    uint32_t mask = 0;
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps a FIFO under this
    // name from holding up the thread that only wanted to log. O_CLOEXEC keeps the descriptor from
    // programs started meanwhile.
    const UniqueFd fd(::open(vsk_mask_file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.valid()) {
        struct stat st {};
        // The descriptor is examined, not the path, so the file that passes the test is the very
        // file that is read next, even if the name is replaced in between.
        if (::fstat(fd.get(), &st) == 0 && vsk_mask_file_trusted(st)) {
            char text[32];
            // One byte is held back for the terminator that vsk_mask_from_text needs; read does
            // not add one.
            const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
            if (n > 0) {
                text[n] = '\0';
                mask = vsk_mask_from_text(text);
            }
        }
    }
    // Stored on every path, 0 included. Leaving the old value in place after a failed read would
    // keep logging on after the file is gone.
    libvoska_logging_enable = mask;
    if ((mask & LOG_MASK) != 0)
        openlog("LIBVOSKA", LOG_CONS | LOG_NDELAY, LOG_USER);
}

// Writes the message when enabled shares a bit with the current mask. The mask is returned in both
// cases, so a caller can learn from it which kinds of message are switched on. Changes to the mask
// file are noticed only here, by the first message more than 20 seconds after the last look.
int libvoska_syslog(uint32_t enabled, const char* format, ...) {
    // Logging is never where a thread's cancellation is met: it runs in destructors and guards too,
    // and the mask file's read and the log's write leave nothing half done.
    if (std::time(nullptr) - logging_start_time.load() > 20) {
        const vsk_no_cancel reading;
        libvoska_open_syslog();
    }
    // Loaded once, after the possible re-read, so that the test, the backtrace choice and the
    // returned value agree even if another thread changes the mask in between.
    const uint32_t mask = libvoska_logging_enable.load();
    if ((enabled & mask) == 0)
        return static_cast<int>(mask);
    const vsk_no_cancel logging;
    // The stack goes out ahead of the message it belongs to. libvoska_backtrace calls syslog
    // directly and not this function, so it cannot call itself again through here.
    if ((mask & LOG_BACKTRACE) != 0)
        libvoska_backtrace();
    va_list ap;
    va_start(ap, format);
    vsyslog(LOG_INFO, format, ap);
    va_end(ap);
    return static_cast<int>(mask);
}

// Stores a new mask for all processes that use the library and applies it to this one at once. A
// value above LOG_MASK is dropped without a change. Zero is a valid value: the file stays and
// holds "00000000". Other processes pick the value up when they next re-read the file.
extern "C" VSK_EXPORT void libvoska_syslog_enable(uint32_t enable) try {
    if (enable > LOG_MASK)
        return;
    char text[16];
    // The text has a fixed length, eight digits and a line feed, for example "0000001f\n". The
    // length check on the write below depends on it.
    const int len = std::snprintf(text, sizeof text, "%08x\n", enable);
    // Never write through the shared name, which may be a planted link: write a private file and
    // rename it over the name (rename replaces a link, it does not follow it).
    char tmp_name[] = "/tmp/libvoska_syslog_enable.XXXXXX";
    // mkostemp writes the name it chose over the XXXXXX, which is why tmp_name is an array of its
    // own and not a pointer to a literal.
    UniqueFd fd(::mkostemp(tmp_name, O_CLOEXEC));
    if (!fd.valid())
        return;
    // From here on an early return removes the private file again, through the destructor of made.
    vsk_new_file made(tmp_name);
    // mkostemp creates the file with mode 0600. The wider mode lets processes of other users read
    // the mask and still passes the write-bit test in vsk_mask_file_trusted. A write of fewer than
    // the nine bytes counts as a failure.
    bool ok = ::fchmod(fd.get(), 0644) == 0 && ::write(fd.get(), text, static_cast<size_t>(len)) == 9;
    // close comes first in the expression so that it runs even after a failed write, and its own
    // error also stops the rename. The file is complete before it gets the shared name.
    ok = fd.close() == 0 && ok;
    if (!ok || ::rename(tmp_name, vsk_mask_file) != 0)
        return;
    // After the rename the private name no longer exists, so there is nothing left for made to
    // remove.
    made.keep();
    libvoska_open_syslog();
} catch (...) {
    vsk_entry_failure();
}

// Logs the names of the callers, innermost first, at most ten frames deep. The symbol text has the
// form "path(function+0x12) [address]"; the part between "(" and "+" is what gets logged.
void libvoska_backtrace() {
    void* frames[10];
    const int count = backtrace(frames, 10);
    // backtrace_symbols returns one allocated block that holds both the pointers and the strings,
    // so a single free of the block releases everything and the strings must not be freed one by
    // one.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    if (!symbols)
        return;
    // Frame 0 is this function and is left out, so the numbers in the log start at 0 with its
    // caller.
    for (int i = 1; i < count; ++i) {
        char text[257];
        std::snprintf(text, sizeof text, "%s", symbols.get()[i]);
        // Decided on the whole text, before it is cut at "+". The first frame outside the library
        // is still logged and then ends the loop, so the trace closes with the code that called
        // in.
        const bool outside = std::strstr(text, "/libvoska.so") == nullptr;
        char* plus = std::strchr(text, '+');
        if (plus != nullptr) {
            *plus = '\0';
            const char* paren = std::strchr(text, '(');
            if (paren != nullptr)
                syslog(LOG_INFO, "stack(%d) - %s\n", i - 1, paren + 1);
        }
        if (outside)
            break;
    }
}

// Removes the mask file; the result is that of unlink, 0 or -1. The mask in memory is left alone,
// so messages it allows still go out until the next re-read finds no file and sets it to 0.
int libvoska_syslog_unlink() {
    closelog();
    return ::unlink(vsk_mask_file);
}

// ---- Name tables ----------------------------------------------------------------------------------

static const char* skip_blanks(const char* s) {
    while (*s == ' ' || *s == '\t')
        ++s;
    return s;
}

// Finds the first row whose name begins str, after leading blanks. The rest of str is ignored, so
// "Online\n" matches a row "Online". A name that begins another name must stand after the longer
// one, or the longer one is never reached.
uint32_t str2enum(const char* str, const named_const* descr) {
    if (descr == nullptr)
        return 0;
    size_t i = 0;
    if (str != nullptr) {
        str = skip_blanks(str);
        for (; descr[i].name != nullptr; ++i) {
            if (std::strncmp(str, descr[i].name, std::strlen(descr[i].name)) == 0)
                return descr[i].val;
        }
    } else {
        while (descr[i].name != nullptr)
            ++i;
    }
    // Reached without a match or with a null str. The closing row, the one with a null name,
    // carries the value for this case, so each table chooses its own default there.
    return descr[i].val;
}

// Stores the name of the first row with exactly this value and returns the characters stored,
// without the terminator. A name of six characters in a buffer of four is cut to three and 3 is
// returned. When no row matches, the result is 0 and str is not touched.
int enum2str(char* str, size_t str_len, uint32_t val, const named_const* descr) {
    if (str == nullptr || str_len == 0 || descr == nullptr)
        return 0;
    for (size_t i = 0; descr[i].name != nullptr; ++i) {
        if (descr[i].val != val)
            continue;
        std::snprintf(str, str_len, "%s", descr[i].name);
        return static_cast<int>(std::min(std::strlen(descr[i].name), str_len - 1));
    }
    return 0;
}

// Splits str at sep and joins the values of all rows whose name begins an item. With
// vsk_rport_roles and a comma, "FCP Target, IP Port" gives the bits of both roles. Items no row
// knows add nothing, and null or empty text gives 0.
uint32_t str2bitfield(const char* str, char sep, const named_const* descr) {
    if (str == nullptr || descr == nullptr)
        return 0;
    uint32_t bits = 0;
    const char* p = str;
    while (*p != '\0') {
        // Separators and blanks are skipped together, so the blank after a comma and empty items
        // as in "a,,b" do no harm.
        while (*p == sep || *p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0')
            break;
        const char* end = std::strchr(p, sep);
        const size_t item_len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        for (size_t i = 0; descr[i].name != nullptr; ++i) {
            const size_t name_len = std::strlen(descr[i].name);
            // The length test keeps a name from matching across the separator into the next item.
            // There is no break after a match: several rows may add their bits for one item.
            if (name_len <= item_len && std::strncmp(p, descr[i].name, name_len) == 0)
                bits |= descr[i].val;
        }
        // Moves to the separator or the terminator, so each round consumes at least one character
        // and the loop ends.
        p += item_len;
    }
    return bits;
}

// The reverse of str2bitfield: lists the names of the rows that share a bit with val, with sep and
// a blank between them. "FCP Target" and "IP Port" give 10 + 2 + 7 = 19 characters. Returns the
// length stored; when the text is cut, that is str_len - 1.
int bitfield2str(char* str, size_t str_len, uint32_t val, char sep, const named_const* descr) {
    if (str == nullptr || str_len == 0 || descr == nullptr)
        return 0;
    size_t pos = 0;
    str[0] = '\0';
    bool first = true;
    for (size_t i = 0; descr[i].name != nullptr; ++i) {
        if ((descr[i].val & val) == 0)
            continue;
        // The separator takes two characters and the terminator one, so more than two bytes must
        // be free. pos stays at most str_len - 1 throughout, which keeps the subtraction for room
        // from going below zero.
        if (!first && str_len - pos > 2) {
            str[pos++] = sep;
            str[pos++] = ' ';
            str[pos] = '\0';
        }
        first = false;
        const size_t name_len = std::strlen(descr[i].name);
        const size_t room = str_len - 1 - pos;
        const size_t n = std::min(name_len, room);
        std::memcpy(str + pos, descr[i].name, n);
        pos += n;
        str[pos] = '\0';
        // The buffer is full at this point, so the remaining rows could not add anything.
        if (n < name_len)
            return static_cast<int>(str_len - 1);
    }
    return static_cast<int>(pos);
}

// Cuts at the last line feed, so text behind it is lost as well; text without one is unchanged.
// The buffer is altered in place and the same pointer comes back, which lets callers return the
// result directly.
char* vsk_str_chop_cr(char* str_buff) {
    if (str_buff == nullptr)
        return nullptr;
    char* lf = std::strrchr(str_buff, '\n');
    if (lf != nullptr)
        *lf = '\0';
    return str_buff;
}

// ---- Driver module --------------------------------------------------------------------------------

bool vsk_zorvfcoe_installed() {
    // The module list does not change under a running process; asking once spares a process start
    // on every attribute access.
    static const bool installed = [] {
        // Runs within the initialisation of a function-local static, which C++ performs once even
        // when several threads arrive together; the others wait for the answer.
        RunRequest req;
        req.argv = {"modinfo", "zorvfcoe"};
        // modinfo ends with 0 when it finds the module on the system, whether or not it is loaded.
        // Any other outcome selects the "tfcd" prefix in get_parm_util for the life of the
        // process.
        return RunProgram(req).status == 0;
    }();
    return installed;
}

// Puts the driver's prefix before a parameter name: "topology" becomes "tfcd_topology" or
// "zorvfcoe_topology". Returns the characters stored, 13 for the first of these, or 0 when an
// argument is missing.
int get_parm_util(char* drvr, size_t drvr_len, const char* parm) {
    if (drvr == nullptr || drvr_len == 0 || parm == nullptr)
        return 0;
    const int n = std::snprintf(drvr, drvr_len, "%s_%s", vsk_zorvfcoe_installed() ? "zorvfcoe" : "tfcd", parm);
    // snprintf reports the length the full text would have had, so the result is limited to what
    // fits in the buffer.
    return std::min(n, static_cast<int>(drvr_len - 1));
}

// These names have no driver prefix. They must go through get_parm_util before they are joined to
// a sysfs directory.
const char temp_sensor[] = "temp_sensor";
const char topology[] = "topology";
const char enable_fcp_priority[] = "enable_fcp_priority";
const char enable_auth_util[] = "enable_auth";

// ---- Locks between processes ----------------------------------------------------------------------

vsk_file_lock::vsk_file_lock(const std::string& path) {
    // The directory is made on first use, and one that is already there is no error. On any other
    // failure the constructor returns without a lock and without throwing.
    if (::mkdir(vsk_lock_dir, 0700) != 0 && errno != EEXIST)
        return;
    // The lock file is created when missing and is not removed when the lock is released. Removing
    // it would let one process lock the old file while another locks a new one of the same name.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return;
    int rc;
    // Waits for as long as another holder keeps the lock. A signal only interrupts the wait, so
    // the call is repeated.
    do {
        rc = ::flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // An open descriptor stands for a held lock in this class, so after a failed flock the
        // descriptor must go and fd_ must say that there is none.
        vsk_close_nocancel(fd_);
        fd_ = -1;
    }
}

vsk_file_lock::~vsk_file_lock() {
    // The lock belongs to the open file, not to one descriptor number. Unlocking explicitly
    // releases it even if a forked child still has a copy of the descriptor, which the close alone
    // would not do.
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        vsk_close_nocancel(fd_);
    }
}

// Takes over the descriptor and closes it on every path. True means that mode, full text, fsync
// and close all succeeded, so a caller can go on to rename the file into place. Empty text is
// valid and leaves the file as it is, apart from the mode.
bool vsk_write_synced(UniqueFd fd, const std::string& text, mode_t mode) {
    bool ok = ::fchmod(fd.get(), mode) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        // Nothing was written when a signal came first, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too; going on with it would repeat the same write for
        // ever.
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd.get()) == 0;
    // close stands first so that it runs even when an earlier step failed, and an error it reports
    // turns success into failure.
    return fd.close() == 0 && ok;
}

// Removes the file unless the object was told to keep it. This is what cleans up on early returns
// and when an exception passes through.
vsk_new_file::~vsk_new_file() {
    if (path_ != nullptr)
        ::unlink(path_);
}

std::FILE* vsk_open_store(const char* path) { return OpenNamedInputStream(path, "r"); }

// ---- Sysfs access ---------------------------------------------------------------------------------

namespace {

// Joins directory and name without adding a slash, so dir_name must end in one:
// "/sys/class/scsi_host/host0/" and "fwrev". Text beyond 255 characters is cut.
struct sysfs_path {
    char text[256];
    sysfs_path(const char* dir_name, const char* file_name) {
        std::snprintf(text, sizeof text, "%s%s", dir_name, file_name);
    }
};

using fd_guard = UniqueFd;

bool args_ok(const char* dir_name, const char* file_name) { return dir_name != nullptr && file_name != nullptr; }

// Opens an allowed attribute; -1 (and the open-failure message) otherwise.
int open_allowed(const char* fn, const char* dir_name, const char* file_name, int flags, bool* refused = nullptr) {
    const sysfs_path path(dir_name, file_name);
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", fn, path.text);
    // The table is asked before the open, so an attribute it does not list is not even opened. The
    // out-parameter refused is only ever set to true; a caller that passes it must set it to false
    // first.
    if (find_sys_class_mmm(dir_name, file_name) != MMM_SUPPORTED) {
        if (refused != nullptr)
            *refused = true;
        return -1;
    }
    // Close-on-exec is added here for all callers, since the library starts programs such as
    // modinfo while descriptors may be open in other threads.
    const int fd = ::open(path.text, flags | O_CLOEXEC);
    if (fd < 0)
        libvoska_syslog(LOG_ERROR, "%s - Open failed file %s in %s", fn, file_name, dir_name);
    return fd;
}

// Reads up to the first line feed, at most max_chars characters; the count read.
size_t read_line(int fd, char* buf, size_t max_chars) {
    // buf must have room for max_chars + 1 bytes, because the terminator goes behind the last
    // character. A read error is treated like the end of the file: what has arrived so far is kept
    // and counted.
    size_t got = 0;
    while (got < max_chars) {
        const ssize_t n = ::read(fd, buf + got, max_chars - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const void* lf = std::memchr(buf + got, '\n', static_cast<size_t>(n));
        if (lf != nullptr) {
            // The line feed is included in the count, so "3\n" gives 2, and a blank line gives 1
            // and not the 0 of an empty file. Bytes that came behind it in the same read are cut
            // off by the terminator.
            got = static_cast<size_t>(static_cast<const char*>(lf) - buf) + 1;
            break;
        }
        got += static_cast<size_t>(n);
    }
    buf[got] = '\0';
    return got;
}

// Writes all of text; 0 or the error number.
int write_all(int fd, const char* text, size_t len) {
    // A write may take only part of the text, so the loop goes on from the byte after the last one
    // accepted. Empty text returns 0 without a write.
    size_t done = 0;
    while (done < len) {
        const ssize_t n = ::write(fd, text + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno != 0 ? errno : EIO;
        if (n == 0)
            return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// False for a failed seek and also for one that ended at another place than asked.
bool seek_to(int fd, off_t offset) { return ::lseek(fd, offset, SEEK_SET) == offset; }

}  // namespace

// The reader under all the text and number functions below. Returns ret_val with the first line
// and no line feed, or null when the attribute is not allowed, cannot be opened or has no content.
// A blank line is a success with empty text. After a failure a usable buffer holds an empty
// string.
char* vsk_sysfs_read_str(const char* dir_name, const char* file_name, char* ret_val, size_t buff_len) {
    if (ret_val == nullptr || buff_len == 0)
        return nullptr;
    ret_val[0] = '\0';
    if (!args_ok(dir_name, file_name))
        return nullptr;
    const fd_guard fd(open_allowed(__func__, dir_name, file_name, O_RDONLY));
    if (fd.get() < 0) {
        libvoska_syslog(LOG_ERROR, "%s - Error did not find file %s in %s", __func__, file_name, dir_name);
        return nullptr;
    }
    // A buffer of 256 bytes takes at most 254 characters, line feed included. With one or two
    // bytes nothing can be read and the result is null.
    const size_t max_chars = buff_len > 2 ? buff_len - 2 : 0;
    if (read_line(fd.get(), ret_val, max_chars) == 0)
        return nullptr;
    return vsk_str_chop_cr(ret_val);
}

// An attribute that is missing, refused, unreadable or blank gives no value in each case, so a
// caller with a value in hand knows it is not empty.
std::optional<std::string> vsk_sysfs_read_text(const char* dir_name, const char* file_name) {
    char buf[256];
    if (vsk_sysfs_read_str(dir_name, file_name, buf, sizeof buf) == nullptr || buf[0] == '\0')
        return std::nullopt;
    return std::string(buf);
}

// Text attributes take a whole new value per write; O_TRUNC is what a shell redirection does too.
int vsk_sysfs_write_str(const char* dir_name, const char* file_name, const char* out_str) {
    // The result is 0 when all text was written, 2 when an argument is missing or the attribute
    // was not opened, and otherwise the error number from write_all.
    if (!args_ok(dir_name, file_name) || out_str == nullptr)
        return 2;
    const fd_guard fd(open_allowed(__func__, dir_name, file_name, O_WRONLY | O_TRUNC));
    if (fd.get() < 0)
        return 2;
    return write_all(fd.get(), out_str, std::strlen(out_str));
}

// Writes lower-case digits without padding or a line feed: 255 becomes "0xff". The result is that
// of vsk_sysfs_write_str.
int vsk_sysfs_write_hexuint64(const char* dir_name, const char* file_name, uint64_t out_val) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIx64, out_val);
    return vsk_sysfs_write_str(dir_name, file_name, text);
}

// 0 stands both for a value of zero and for an attribute that could not be read or does not start
// with a number. Where the difference matters, use vsk_sysfs_read_str. Text behind the number is
// ignored.
int vsk_sysfs_read_int(const char* dir_name, const char* file_name) {
    char buf[256];
    int val = 0;
    if (vsk_sysfs_read_str(dir_name, file_name, buf, sizeof buf) == nullptr || std::sscanf(buf, "%d", &val) != 1)
        return 0;
    return val;
}

uint32_t vsk_sysfs_read_uint(const char* dir_name, const char* file_name) {
    char buf[256];
    unsigned int val = 0;
    if (vsk_sysfs_read_str(dir_name, file_name, buf, sizeof buf) == nullptr || std::sscanf(buf, "%u", &val) != 1)
        return 0;
    return val;
}

// The "0x" is required: "0x0704" gives 0x704, while "0704" without it gives 0, as does a failed
// read.
uint32_t vsk_sysfs_read_hexuint32(const char* dir_name, const char* file_name) {
    char buf[256];
    unsigned int val = 0;
    if (vsk_sysfs_read_str(dir_name, file_name, buf, sizeof buf) == nullptr || std::sscanf(buf, "0x%x", &val) != 1)
        return 0;
    return val;
}

// The 64-bit form of the reader above, used for world wide names and counters. It has the same
// need for "0x" and the same 0 on failure.
uint64_t vsk_sysfs_read_hexuint64(const char* dir_name, const char* file_name) {
    char buf[256];
    uint64_t val = 0;
    if (vsk_sysfs_read_str(dir_name, file_name, buf, sizeof buf) == nullptr ||
        std::sscanf(buf, "0x%" SCNx64, &val) != 1)
        return 0;
    return val;
}

// wwn must have room for eight bytes. They are always written; an attribute that cannot be read
// gives eight zero bytes.
void vsk_sysfs_read_wwn(const char* dir_name, const char* file_name, uint8_t* wwn) {
    vsk_u64_to_wwn(vsk_sysfs_read_hexuint64(dir_name, file_name), wwn);
}

// Answers by opening the attribute for reading, so 1 means present, listed in the table and
// readable by this process. An attribute the table refuses counts as absent.
int vsk_sysfs_test_file(const char* dir_name, const char* file_name) {
    if (!args_ok(dir_name, file_name))
        return 0;
    const fd_guard fd(open_allowed(__func__, dir_name, file_name, O_RDONLY));
    return fd.get() >= 0 ? 1 : 0;
}

// One read and no loop, so the count returned may be less than asked; that is logged but is not an
// error. A failed read gives -1, while missing arguments, a failed open and a failed seek give 0.
int vsk_sysfs_read_binfile(const char* dir_name, const char* file_name, void* buff, off_t offset, size_t buff_len) {
    if (!args_ok(dir_name, file_name) || buff == nullptr)
        return 0;
    const fd_guard fd(open_allowed(__func__, dir_name, file_name, O_RDONLY));
    if (fd.get() < 0)
        return 0;
    // A newly opened file stands at 0 already, so the seek is needed only for other offsets.
    if (offset != 0 && !seek_to(fd.get(), offset)) {
        libvoska_syslog(LOG_ERROR, "%s - lseek failed", __func__);
        return 0;
    }
    const ssize_t n = ::read(fd.get(), buff, buff_len);
    if (n >= 0 && static_cast<size_t>(n) != buff_len)
        libvoska_syslog(LOG_UTIL, "%s - requested %d returned %d", __func__, static_cast<int>(buff_len),
                        static_cast<int>(n));
    return static_cast<int>(n);
}

// The writing counterpart of vsk_sysfs_read_binfile, with the same results. It opens without
// O_TRUNC, because the data replaces only the range at offset and not the whole content.
int vsk_sysfs_write_binfile(const char* dir_name, const char* file_name, const void* buff, off_t offset,
                            size_t buff_len) {
    if (!args_ok(dir_name, file_name) || buff == nullptr)
        return 0;
    const fd_guard fd(open_allowed(__func__, dir_name, file_name, O_WRONLY));
    if (fd.get() < 0)
        return 0;
    if (offset != 0 && !seek_to(fd.get(), offset)) {
        libvoska_syslog(LOG_ERROR, "%s - lseek failed", __func__);
        return 0;
    }
    return static_cast<int>(::write(fd.get(), buff, buff_len));
}

// Takes the exclusive flock of fd (a signal does not end the wait): fd, or -1 with fd closed and
// "flock failed on" the path (dir and file) logged as fn's.
static int lock_or_close(const char* fn, int fd, const char* dir, const char* file) {
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return fd;
    libvoska_syslog(LOG_ERROR, "%s - flock failed on %s%s", fn, dir, file);
    vsk_close_nocancel(fd);
    return -1;
}

// Returns a descriptor that is open for reading and writing and holds the lock. The caller owns it
// and must give it to vsk_sysfs_unlock_binfile. After -1 there is nothing to release.
int vsk_sysfs_lock_binfile(const char* dir_name, const char* file_name) {
    if (!args_ok(dir_name, file_name))
        return -1;
    const int fd = open_allowed(__func__, dir_name, file_name, O_RDWR);
    if (fd < 0 || lock_or_close(__func__, fd, dir_name, file_name) < 0)
        return -1;
    return fd;
}

// The descriptor is closed whatever flock returns, so it must not be used or unlocked again after
// a failure. The result tells only how the unlocking went.
int vsk_sysfs_unlock_binfile(int file_desc) {
    if (file_desc < 0)
        return -1;
    const int rc = ::flock(file_desc, LOCK_UN);
    vsk_close_nocancel(file_desc);
    return rc;
}

// With offset 0 there is no seek, and the read starts where the descriptor stands. A caller that
// reuses a descriptor must put it at the start first, as the mailbox and quarn functions below do.
int vsk_sysfs_read_locked_fd(int file_desc, void* buff, off_t offset, size_t buff_len) {
    if (file_desc < 0 || buff == nullptr)
        return 0;
    if (offset != 0 && !seek_to(file_desc, offset))
        return 0;
    return static_cast<int>(::read(file_desc, buff, buff_len));
}

// The position rule of vsk_sysfs_read_locked_fd holds here as well. A failed write gives -1, and 0
// means that nothing was tried or the seek failed.
int vsk_sysfs_write_locked_fd(int file_desc, const void* buff, off_t offset, size_t buff_len) {
    if (file_desc < 0 || buff == nullptr)
        return 0;
    if (offset != 0 && !seek_to(file_desc, offset)) {
        libvoska_syslog(LOG_ERROR, "%s - lseek failed", __func__);
        return 0;
    }
    return static_cast<int>(::write(file_desc, buff, buff_len));
}

namespace {

// A directory that is not there (or is no directory) is an answer; one that is there and cannot be
// opened or read (no memory, no descriptor, no permission) is a failed call, never an empty or
// absent directory.
bool directory_absent(int err) { return err == ENOENT || err == ENOTDIR; }

// err is passed in and not read from errno here, because the logging above the throw may change
// errno. The exception carries the number and the directory to whoever handles it.
[[noreturn]] void directory_failed(const char* fn, const char* dir_name, int err) {
    libvoska_syslog(LOG_ERROR, "%s - %s cannot be read: errno %d", fn, dir_name, err);
    throw std::system_error(err, std::generic_category(), dir_name);
}

}  // namespace

// 1 for a directory that can be opened, 0 for null or one that does not exist. Other errors are
// thrown, so a caller never takes a lack of descriptors for a missing directory.
int vsk_sysfs_test_dir(const char* dir_name) {
    if (dir_name == nullptr)
        return 0;
    DIR* dir = ::opendir(dir_name);
    if (dir == nullptr) {
        const int err = errno;
        if (directory_absent(err))
            return 0;
        directory_failed(__func__, dir_name, err);
    }
    ::closedir(dir);
    return 1;
}

// Returns the names that begin with prefix; a null or empty prefix takes all of them. An empty
// result can mean an empty directory or none at all, and opened tells these apart. Errors while
// opening or reading are thrown.
std::vector<std::string> vsk_list_dir(const char* dir_name, const char* prefix, bool* opened) {
    std::vector<std::string> names;
    if (opened != nullptr)
        *opened = false;
    if (dir_name == nullptr)
        return names;
    // Closed on every way out: collecting the names may run out of memory.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dir_name), ::closedir);
    if (!dir) {
        const int err = errno;
        if (directory_absent(err))
            return names;
        directory_failed(__func__, dir_name, err);
    }
    if (opened != nullptr)
        *opened = true;
    const size_t prefix_len = prefix != nullptr ? std::strlen(prefix) : 0;
    for (;;) {
        // readdir returns null at the end and on an error alike. Only errno tells which, and
        // readdir leaves it alone at the end, so it must be cleared before each call.
        errno = 0;
        const dirent* ent = ::readdir(dir.get());
        if (ent == nullptr) {
            if (errno != 0)
                directory_failed(__func__, dir_name, errno);  // a part of the list is no list
            break;
        }
        if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0)
            continue;
        if (prefix_len != 0 && std::strncmp(ent->d_name, prefix, prefix_len) != 0)
            continue;
        names.emplace_back(ent->d_name);
    }
    // readdir gives no fixed order. The sort is by text, so "host10" stands before "host2"; code
    // that needs the order of the numbers must see to that itself, as list_insert does.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the stored target as it is, which may be a relative path; it is not resolved. Anything
// that is not a link gives no value, and callers use that to recognise different sysfs layouts.
std::optional<std::string> vsk_read_link(const char* path) {
    if (path == nullptr)
        return std::nullopt;
    char buf[4096];
    const ssize_t n = ::readlink(path, buf, sizeof buf - 1);
    if (n <= 0)
        return std::nullopt;
    // readlink adds no terminator, so the string is built from the returned length.
    return std::string(buf, static_cast<size_t>(n));
}

// ---- Host wrappers --------------------------------------------------------------------------------

std::string vsk_host_dir(const vsk_host* host) {
    char dir[64];
    // The trailing slash is needed: attribute names are joined directly behind it. The callers in
    // this library part test host for null before they come here.
    std::snprintf(dir, sizeof dir, "/sys/class/scsi_host/host%u/", host != nullptr ? host->id : 0u);
    return dir;
}

// This and the functions like it below differ only in the attribute they name. They return what
// the binary reader or writer returns, and 0 for a null host.
int vsk_host_ctlreg_read(const vsk_host* host, void* buff, off_t offset, size_t count) {
    if (host == nullptr)
        return 0;
    return vsk_sysfs_read_binfile(vsk_host_dir(host).c_str(), "ctlreg", buff, offset, count);
}

int vsk_host_ctlreg_write(const vsk_host* host, const void* buff, off_t offset, size_t count) {
    if (host == nullptr)
        return 0;
    return vsk_sysfs_write_binfile(vsk_host_dir(host).c_str(), "ctlreg", buff, offset, count);
}

int vsk_host_slimem_read(const vsk_host* host, void* buff, off_t offset, size_t count) {
    if (host == nullptr)
        return 0;
    return vsk_sysfs_read_binfile(vsk_host_dir(host).c_str(), "slimem", buff, offset, count);
}

int vsk_host_slimem_write(const vsk_host* host, const void* buff, off_t offset, size_t count) {
    if (host == nullptr)
        return 0;
    return vsk_sysfs_write_binfile(vsk_host_dir(host).c_str(), "slimem", buff, offset, count);
}

int vsk_host_stats_read(const vsk_host* host, void* buff, off_t offset, size_t count) {
    if (host == nullptr)
        return 0;
    return vsk_sysfs_read_binfile(vsk_host_dir(host).c_str(), "stats", buff, offset, count);
}

// The path kept in pci_dev ends in a slash, as vsk_pci_dev_from_link makes it, so "config" can be
// joined to it. A host whose PCI directory was not found gives 0.
int vsk_host_pcireg_read(const vsk_host* host, void* buff, off_t offset, size_t count) {
    if (host == nullptr || !host->pci_dev)
        return 0;
    return vsk_sysfs_read_binfile(host->pci_dev->c_str(), "config", buff, offset, count);
}

namespace {

// Works out in advance all that a mailbox access needs: both paths and what the tables say about
// them. With a kept route, a mailbox command spares the string building and both look-ups.
vsk_mbox_route work_out_mbox_route(const vsk_host& host) {
    vsk_mbox_route r;
    // Read before the look-ups. If the tables change meanwhile, the route carries the older
    // number, no longer matches and is worked out again.
    r.generation = vsk_mmm_generation.load();
    char dir[48];
    // The longest host number, 4294967295, makes a path of 36 characters, which fits with its
    // terminator.
    std::snprintf(dir, sizeof dir, "/sys/class/scsi_host/host%u/", host.id);
    std::snprintf(r.lock_path, sizeof r.lock_path, "%smbox", dir);
    r.lock_allowed = find_sys_class_mmm(dir, "mbox") == MMM_SUPPORTED;
    char node[24];
    std::snprintf(node, sizeof node, "%s%u", VSK_BSG_FC_HOST, host.id);
    std::snprintf(r.node_path, sizeof r.node_path, "%s/%s%u", VSK_BSG_DIR, VSK_BSG_FC_HOST, host.id);
    r.node_allowed = find_bsg_device_mmm(VSK_BSG_DIR, node) == MMM_SUPPORTED;
    return r;
}

}  // namespace

// Returns a copy. A kept route is used only while its generation is the current one; otherwise a
// fresh route is worked out for this call and not stored, since host is const here. A null host
// gives a default route.
vsk_mbox_route vsk_host_mbox_route(const vsk_host* host) {
    if (host == nullptr)
        return vsk_mbox_route{};
    if (host->mbox_route.generation == vsk_mmm_generation.load())
        return host->mbox_route;
    return work_out_mbox_route(*host);
}

// Stores a fresh route in the host and so changes the record. vsk_sysfs_scan_host calls it while
// it holds its write guard.
void vsk_host_keep_mbox_route(vsk_host* host) {
    if (host != nullptr)
        host->mbox_route = work_out_mbox_route(*host);
}

// Follows the steps of vsk_sysfs_lock_binfile with answers prepared in the route, and logs under
// that function's name. Returns the locked descriptor, which vsk_host_mbox_unlock must get back,
// or -1.
int vsk_host_mbox_lock(const vsk_mbox_route& route) {
    static const char* const fn = "vsk_sysfs_lock_binfile";
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", fn, route.lock_path);
    if (!route.lock_allowed)
        return -1;
    const int fd = ::open(route.lock_path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        libvoska_syslog(LOG_ERROR, "%s - Open failed file %s", fn, route.lock_path);
        return -1;
    }
    return lock_or_close(fn, fd, route.lock_path, "");
}

int vsk_host_mbox_lock(const vsk_host* host) {
    if (host == nullptr)
        return -1;
    return vsk_host_mbox_lock(vsk_host_mbox_route(host));
}

int vsk_host_mbox_unlock(int file_desc) { return vsk_sysfs_unlock_binfile(file_desc); }

// The rewind is not redundant. Earlier transfers have moved the position, and
// vsk_sysfs_read_locked_fd does not seek for offset 0, so without it a second read at 0 would
// start behind the first.
int vsk_host_mbox_read(int file_desc, void* buff, off_t offset, size_t count) {
    if (file_desc < 0 || ::lseek(file_desc, 0, SEEK_SET) != 0)
        return 0;
    return vsk_sysfs_read_locked_fd(file_desc, buff, offset, count);
}

// Goes back to the start for the same reason as vsk_host_mbox_read: a write normally follows other
// transfers on the same locked descriptor.
int vsk_host_mbox_write(int file_desc, const void* buff, off_t offset, size_t count) {
    if (file_desc < 0 || ::lseek(file_desc, 0, SEEK_SET) != 0)
        return 0;
    return vsk_sysfs_write_locked_fd(file_desc, buff, offset, count);
}

// Returns a locked descriptor for the attribute, to be handed to vsk_host_quarn_unlock, or -1.
int vsk_host_quarn_lock(const vsk_host* host) {
    if (host == nullptr)
        return -1;
    return vsk_sysfs_lock_binfile(vsk_host_dir(host).c_str(), "quarn");
}

int vsk_host_quarn_unlock(int file_desc) { return vsk_sysfs_unlock_binfile(file_desc); }

int vsk_host_quarn_read(int file_desc, void* buff, off_t offset, size_t count) {
    if (file_desc < 0 || ::lseek(file_desc, 0, SEEK_SET) != 0)
        return 0;
    return vsk_sysfs_read_locked_fd(file_desc, buff, offset, count);
}

// Seeks straight to offset. For offset 0 this is the only seek, because vsk_sysfs_write_locked_fd
// leaves it out in that case.
int vsk_host_quarn_write(int file_desc, const void* buff, off_t offset, size_t count) {
    if (file_desc < 0 || ::lseek(file_desc, offset, SEEK_SET) != offset)
        return 0;
    return vsk_sysfs_write_locked_fd(file_desc, buff, offset, count);
}

// Reads one counter, written by sysfs in hexadecimal with "0x". A counter the driver does not
// offer gives 0, the same as one that stands at zero. The test first ends the call at a missing
// one without going into the text reader.
uint64_t vsk_host_stat_read(const vsk_host* host, const char* stat_name) {
    if (host == nullptr || stat_name == nullptr)
        return 0;
    char dir[80];
    std::snprintf(dir, sizeof dir, "/sys/class/fc_host/host%u/statistics/", host->id);
    if (!vsk_sysfs_test_file(dir, stat_name))
        return 0;
    return vsk_sysfs_read_hexuint64(dir, stat_name);
}

static std::string board_online_path(const vsk_host* host) { return vsk_host_dir(host) + "board_online"; }

// Returns the number in the attribute, or -1 when it cannot be opened or holds no number. The path
// is opened directly, without the table look-up that open_allowed makes.
int vsk_host_is_online(const vsk_host* host) {
    if (host == nullptr)
        return -1;
    const std::string path = board_online_path(host);
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", __func__, path.c_str());
    const fd_guard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return -1;
    char text[64];
    int val = 0;
    // The count is not needed: read_line terminates the text even when nothing was read, and the
    // scan then fails on the empty string.
    read_line(fd.get(), text, sizeof text - 1);
    if (std::sscanf(text, "%d", &val) != 1)
        return -1;
    return val;
}

// fn is the name of the public function, so that the log shows which one was called. The error
// number from write_all is reduced to -1, which makes the results the same for all failures.
static int write_board_online(const char* fn, const vsk_host* host, const char* text) {
    if (host == nullptr)
        return -1;
    const std::string path = board_online_path(host);
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", fn, path.c_str());
    const fd_guard fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0)
        return -1;
    return write_all(fd.get(), text, std::strlen(text)) == 0 ? 0 : -1;
}

int vsk_host_online(const vsk_host* host) { return write_board_online(__func__, host, "1\n"); }

int vsk_host_offline(const vsk_host* host) { return write_board_online(__func__, host, "0\n"); }

// The result counts the terminator: a stored text of 8 characters gives 9, and an empty text gives
// 1. Only a missing buffer gives 0. The text is empty when host is null or the attribute cannot be
// read.
int vsk_host_drv_ver(const vsk_host* host, char* buff, size_t count) {
    if (buff == nullptr || count == 0)
        return 0;
    buff[0] = '\0';
    if (host == nullptr)
        return 1;
    char name[64];
    get_parm_util(name, sizeof name, "drvr_version");
    char text[256];
    if (vsk_sysfs_read_str(vsk_host_dir(host).c_str(), name, text, sizeof text) != nullptr) {
        const char* digit = text;
        // Skips any words before the number, so "Driver version: 12.0" gives "12.0". Text without
        // a digit leaves the result empty.
        while (*digit != '\0' && (*digit < '0' || *digit > '9'))
            ++digit;
        std::snprintf(buff, count, "%s", digit);
    }
    return static_cast<int>(std::strlen(buff)) + 1;
}

// Parameter attributes are read and written without a table look-up; the form of the old value
// (hexadecimal or decimal) decides the form of the new one.
static bool is_auth_param_below_sli4(const vsk_host* host, const char* param_name) {
    char auth[64];
    get_parm_util(auth, sizeof auth, enable_auth_util);
    // A host whose mode is not known has -1 and counts as below 4 too. For such hosts the callers
    // report success for this one parameter without touching the file.
    return vsk_get_sli_mode(host) <= 3 && std::strcmp(param_name, auth) == 0;
}

// Parses "0x%x", else "%d"; 1 when hexadecimal, 0 when decimal, -1 when neither (scanf result in rc).
static int parse_param(const char* text, uint32_t* val, int* rc) {
    // Hexadecimal must be tried first. "%d" would accept the 0 of "0x1e" and give 0, whereas
    // "0x%x" fails on decimal text such as "30" and leaves it to the second scan.
    unsigned int hex = 0;
    *rc = std::sscanf(text, "0x%x", &hex);
    if (*rc == 1) {
        *val = hex;
        return 1;
    }
    // Negative text is accepted and kept as its unsigned pattern: "-1" becomes 0xFFFFFFFF.
    int dec = 0;
    *rc = std::sscanf(text, "%d", &dec);
    if (*rc == 1) {
        *val = static_cast<uint32_t>(dec);
        return 0;
    }
    return -1;
}

// Returns 1 for success and 0 for failure, the opposite of vsk_host_param_write. On failure
// *param_value keeps what it held.
int vsk_host_param_read(const vsk_host* host, const char* param_name, uint32_t* param_value) {
    if (host == nullptr || param_name == nullptr || param_value == nullptr)
        return 0;
    // Reports success without storing a value, so the caller must have set *param_value
    // beforehand, as GetCfgParam does with 0.
    if (is_auth_param_below_sli4(host, param_name))
        return 1;
    const std::string path = vsk_host_dir(host) + param_name;
    const fd_guard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        libvoska_syslog(LOG_ERROR, "%s - host brd_idx %d failed to open %s for reading", __func__, host->brd_idx,
                        path.c_str());
        return 0;
    }
    char text[256];
    read_line(fd.get(), text, sizeof text - 1);
    int rc = 0;
    uint32_t val = 0;
    if (parse_param(text, &val, &rc) < 0) {
        libvoska_syslog(LOG_ERROR, "%s - host brd_idx %d unexpected fscanf rc %d reading %s", __func__, host->brd_idx,
                        rc, path.c_str());
        return 0;
    }
    *param_value = val;
    return 1;
}

// Returns 0 for success and 1 for failure. The old value is read first, because it decides the
// form of the new one, and is handed out through old_val if that is given. prefix is put directly
// before the number, so it must bring its own blank, as "nolip " does.
int vsk_host_param_write(const vsk_host* host, const char* param_name, uint32_t val, uint32_t* old_val,
                         const char* prefix) {
    if (host == nullptr || param_name == nullptr)
        return 1;
    if (is_auth_param_below_sli4(host, param_name))
        return 0;
    const std::string path = vsk_host_dir(host) + param_name;
    libvoska_syslog(LOG_DEVICE_NAME, "%s() - %s", __func__, path.c_str());
    int form;
    {
        // A block of its own closes the reading descriptor before the attribute is opened again
        // for writing.
        const fd_guard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) {
            libvoska_syslog(LOG_ERROR, "%s - host brd_idx %d failed to open %s for reading", __func__, host->brd_idx,
                            path.c_str());
            return 1;
        }
        char text[256];
        read_line(fd.get(), text, sizeof text - 1);
        uint32_t old = 0;
        int rc = 0;
        form = parse_param(text, &old, &rc);
        // Without a readable old value the form is not known, so nothing is written.
        if (form < 0)
            return 1;
        if (old_val != nullptr)
            *old_val = old;
    }
    const fd_guard fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0) {
        libvoska_syslog(LOG_ERROR, "%s - host brd_idx %d failed to open %s for writing", __func__, host->brd_idx,
                        path.c_str());
        return 1;
    }
    char out[320];
    const char* pre = prefix != nullptr ? prefix : "";
    // For val 30 the text is "0x1e\n" when the old value was hexadecimal and "30\n" when it was
    // decimal, with prefix in front.
    const int len = form == 1 ? std::snprintf(out, sizeof out, "%s0x%x\n", pre, val)
                              : std::snprintf(out, sizeof out, "%s%u\n", pre, val);
    // A length that reaches the buffer size means that the text was cut. It is checked before the
    // write, so that a shortened number never reaches the driver.
    if (len <= 0 || static_cast<size_t>(len) >= sizeof out || write_all(fd.get(), out, static_cast<size_t>(len)) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - host brd_idx %d fflush or fprintf error on %s", __func__, host->brd_idx,
                        path.c_str());
        return 1;
    }
    return 0;
}

// ---- Host, port and LUN records -------------------------------------------------------------------

std::unique_ptr<vsk_host>& vsk_host_list = *new std::unique_ptr<vsk_host>;
// Number of hosts in the last scan that filled a list. vsk_host_insert and vsk_host_remove do not
// keep it up to date.
uint32_t vsk_host_count = 0;

namespace {

// Releases a chain one record at a time, so a long list never recurses through destructors.
template <class T>
void drop_chain(std::unique_ptr<T>& head) {
    // The move takes next out of the first record before that record is deleted. Its destructor
    // then finds an empty next and deletes nothing further.
    while (head)
        head = std::move(head->next);
}

// Ascending id; equal ids go behind those already present. `last` is a hint from the same list.
template <class T>
T* list_insert(std::unique_ptr<T>& head, T* last, std::unique_ptr<T> node) {
    // Taken before the node is moved into the list; the list owns the record afterwards and
    // callers work with this plain pointer.
    T* raw = node.get();
    if (!head || raw->id < head->id) {
        node->next = std::move(head);
        head = std::move(node);
        return raw;
    }
    // The hint is used only if it does not lie behind the place of the new record; otherwise the
    // walk starts at the head. In 1, 3, 5 with last at 3, a new 4 is compared with 5 only and goes
    // in between.
    T* cur = (last != nullptr && last->id <= raw->id) ? last : head.get();
    while (cur->next && cur->next->id <= raw->id)
        cur = cur->next.get();
    // The new record takes over the rest of the list before cur->next is replaced. In the other
    // order the rest would be deleted.
    node->next = std::move(cur->next);
    cur->next = std::move(node);
    return raw;
}

// Takes node out and hands its ownership to the caller with next empty, so it can be inserted
// again. A null node, or one that is not in the list, gives null and changes nothing. last can
// name the record before it, which saves the walk.
template <class T>
std::unique_ptr<T> list_remove(std::unique_ptr<T>& head, T* last, T* node) {
    if (node == nullptr)
        return nullptr;
    // link points at the owning pointer, either head or some next, so the first record needs no
    // case of its own.
    std::unique_ptr<T>* link = &head;
    if (last != nullptr && last->next.get() == node) {
        link = &last->next;
    } else {
        while (*link && link->get() != node)
            link = &(*link)->next;
    }
    if (!*link)
        return nullptr;
    std::unique_ptr<T> out = std::move(*link);
    *link = std::move(out->next);
    return out;
}

// Searches from the front and returns the first match or null. The list keeps the ownership, so
// the pointer is good only while the record stays in it.
template <class T, class Pred>
T* list_find(T* list, Pred pred) {
    for (T* cur = list; cur != nullptr; cur = cur->next.get())
        if (pred(*cur))
            return cur;
    return nullptr;
}

// Returns the match held by a guard, or an empty guard when there is none, which callers recognise
// by comparing it with null.
template <class Pred>
vsk_host_guard host_find_locked(vsk_host* list, Pred pred) {
    vsk_host_guard held;
    if (vsk_host* host = list_find(list, pred))
        held.lock(host);
    return held;
}

}  // namespace

// Without this, the default destruction of next would call itself once per record and use stack
// for each LUN in the list.
vsk_lun::~vsk_lun() { drop_chain(next); }

vsk_port::~vsk_port() {
    drop_chain(lun_list);
    drop_chain(next);
}

vsk_host::~vsk_host() {
    drop_chain(port_list);
    drop_chain(next);
}

// Takes over new_host and returns the pointer to use from then on, or null when there was no
// record to insert. last is the hint described at list_insert; the returned pointer can serve as
// the next one.
vsk_host* vsk_host_insert(std::unique_ptr<vsk_host>& list, vsk_host* last, std::unique_ptr<vsk_host> new_host) {
    if (!new_host)
        return nullptr;
    return list_insert(list, last, std::move(new_host));
}

// A host that still has ports is refused and stays in the list, so null can mean that as well as
// not found. Its ports must be removed first.
std::unique_ptr<vsk_host> vsk_host_remove(std::unique_ptr<vsk_host>& list, vsk_host* last, vsk_host* host) {
    if (host == nullptr || host->port_list)
        return nullptr;
    return list_remove(list, last, host);
}

// new_port is a reference so that ownership moves only on success. After null the caller still has
// the port.
vsk_port* vsk_host_insert_port(vsk_host* host, vsk_port* last, std::unique_ptr<vsk_port>& new_port) {
    if (host == nullptr || !new_port)
        return nullptr;
    // Inserting overwrites next, so a port that still leads a chain would lose the records behind
    // it.
    if (new_port->next) {
        libvoska_syslog(LOG_ERROR, "%s - board index %d new vsk_port next not empty", __func__, host->brd_idx);
        return nullptr;
    }
    // The scan of a remote port finds its host through this pointer, so it is set before anyone
    // can reach the port in the list.
    new_port->host = host;
    return list_insert(host->port_list, last, std::move(new_port));
}

// The pointer to the host is cleared with the removal; vsk_port_free reports a port that still has
// one.
std::unique_ptr<vsk_port> vsk_host_remove_port(std::unique_ptr<vsk_port>& list, vsk_port* last, vsk_port* port) {
    std::unique_ptr<vsk_port> out = list_remove(list, last, port);
    if (out)
        out->host = nullptr;
    return out;
}

// Sets the pointer to the port, which vsk_sysfs_scan_lun needs. Unlike the port version it takes
// the record by value, so the LUN is gone when port is null.
vsk_lun* vsk_port_insert_lun(vsk_port* port, vsk_lun* last, std::unique_ptr<vsk_lun> new_lun) {
    if (port == nullptr || !new_lun)
        return nullptr;
    new_lun->port = port;
    return list_insert(port->lun_list, last, std::move(new_lun));
}

// lun->port keeps its old value after the removal; inserting the LUN again sets it anew.
std::unique_ptr<vsk_lun> vsk_port_remove_lun(std::unique_ptr<vsk_lun>& lun_list, vsk_lun* last, vsk_lun* lun) {
    return list_remove(lun_list, last, lun);
}

vsk_port* vsk_port_find_by_id(vsk_port* list, uint32_t id) {
    return list_find(list, [id](const vsk_port& p) { return p.id == id; });
}

vsk_port* vsk_port_find_by_target_id(vsk_port* list, uint32_t target_id) {
    return list_find(list, [target_id](const vsk_port& p) { return p.id == target_id; });
}

vsk_port* vsk_port_find_by_port_id(vsk_port* list, uint32_t port_id) {
    return list_find(list, [port_id](const vsk_port& p) { return p.port_id == port_id; });
}

// Compares eight bytes, so wwpn must point to at least that many. Null matches nothing.
vsk_port* vsk_port_find_by_wwpn(vsk_port* list, const uint8_t* wwpn) {
    if (wwpn == nullptr)
        return nullptr;
    return list_find(list, [wwpn](const vsk_port& p) { return std::memcmp(p.wwpn, wwpn, 8) == 0; });
}

vsk_port* vsk_port_find_by_wwnn(vsk_port* list, const uint8_t* wwnn) {
    if (wwnn == nullptr)
        return nullptr;
    return list_find(list, [wwnn](const vsk_port& p) { return std::memcmp(p.wwnn, wwnn, 8) == 0; });
}

vsk_lun* vsk_lun_find_by_id(vsk_lun* list, uint64_t lun_id) {
    return list_find(list, [lun_id](const vsk_lun& l) { return l.id == lun_id; });
}

vsk_host_guard vsk_host_hold_by_idx(vsk_host* list, int brd_idx) {
    // A host that has no board number (-1) is never reached by one: index 0xFFFFFFFF is no board.
    if (brd_idx < 0)
        return vsk_host_guard();
    return host_find_locked(list, [brd_idx](const vsk_host& h) { return h.brd_idx == brd_idx; });
}

// C callers cannot hold a guard, so the host is detached from it and returned as a plain pointer.
// Null means that no host has this number, or that the search failed with an exception.
extern "C" VSK_EXPORT vsk_host* vsk_host_find_by_idx(vsk_host* list, int brd_idx) try {
    return vsk_host_hold_by_idx(list, brd_idx).detach();
} catch (...) {
    return vsk_entry_failure<vsk_host*>(nullptr);
}

vsk_host_guard vsk_host_find_by_id(vsk_host* list, uint32_t host_id) {
    return host_find_locked(list, [host_id](const vsk_host& h) { return h.id == host_id; });
}

// Looks at the port of the host itself, not at the remote ports in its port_list. The two searches
// by world wide name below do the same.
vsk_host_guard vsk_host_find_by_port_id(vsk_host* list, uint32_t port_id) {
    return host_find_locked(list, [port_id](const vsk_host& h) { return h.port.port_id == port_id; });
}

vsk_host_guard vsk_host_find_by_wwpn(vsk_host* list, const uint8_t* wwpn) {
    if (wwpn == nullptr)
        return vsk_host_guard();
    return host_find_locked(list, [wwpn](const vsk_host& h) { return std::memcmp(h.port.wwpn, wwpn, 8) == 0; });
}

vsk_host_guard vsk_host_find_by_wwnn(vsk_host* list, const uint8_t* wwnn) {
    if (wwnn == nullptr)
        return vsk_host_guard();
    return host_find_locked(list, [wwnn](const vsk_host& h) { return std::memcmp(h.port.wwnn, wwnn, 8) == 0; });
}

// Forgets the device names only. The id, the port and the serial number stay, so
// vsk_sysfs_scan_lun can refresh a LUN that is already in a list.
void vsk_lun_clean(vsk_lun* lun) {
    if (lun == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no lun", __func__);
        return;
    }
    lun->generic_scsi_dev.reset();
    lun->block_dev.reset();
    lun->tape_dev.reset();
}

// The record was passed by value and is deleted on return, even if the message about next is
// logged. Anything still chained behind it goes with it.
void vsk_lun_free(std::unique_ptr<vsk_lun> lun) {
    if (!lun) {
        libvoska_syslog(LOG_ERROR, "%s - no lun", __func__);
        return;
    }
    if (lun->next)
        libvoska_syslog(LOG_ERROR, "%s - lun next not empty", __func__);
}

// The checks only report; the port is deleted in any case, and its destructor takes the LUNs and
// the following ports along. vsk_host_free behaves differently and refuses.
void vsk_port_free(std::unique_ptr<vsk_port> port) {
    if (!port) {
        libvoska_syslog(LOG_ERROR, "%s - no port", __func__);
        return;
    }
    if (port->next)
        libvoska_syslog(LOG_ERROR, "%s - port next not empty", __func__);
    if (port->host != nullptr)
        libvoska_syslog(LOG_ERROR, "%s - port host not empty", __func__);
    if (port->lun_list)
        libvoska_syslog(LOG_ERROR, "%s - port lun_list not empty", __func__);
}

// Empties the fields that a scan fills with text, and stat_reset. Ids, the port, port_list and
// next are not touched, so the host can stay in its list meanwhile.
void vsk_host_clean(vsk_host* host) {
    if (host == nullptr)
        return;
    host->pci_dev.reset();
    host->info.reset();
    host->serial_number.reset();
    host->hardware_version.reset();
    host->firmware_revision.reset();
    host->option_rom_version.reset();
    host->protocol.reset();
    host->npiv_info.reset();
    host->stat_reset.clear();
}

// Refuses with -1 while the host is chained or has ports, and the caller then still owns it. On
// success the caller's pointer is empty and the result is 0.
int vsk_host_free(std::unique_ptr<vsk_host>& host) {
    if (!host) {
        libvoska_syslog(LOG_ERROR, "%s - no host", __func__);
        return -1;
    }
    if (host->next) {
        libvoska_syslog(LOG_ERROR, "%s - host %d next not empty", __func__, host->brd_idx);
        return -1;
    }
    if (host->port_list) {
        libvoska_syslog(LOG_ERROR, "%s - host %d port_list not empty", __func__, host->brd_idx);
        return -1;
    }
    vsk_host_clean(host.get());
    host.reset();
    return 0;
}

// Takes the number from the firmware text: "12.0, sli-4:2" gives 4. The result is -1 for a null
// host, a missing revision or text without the mark or a digit.
int vsk_get_sli_mode(const vsk_host* host) {
    if (host == nullptr || !host->firmware_revision)
        return -1;
    // Read on every mailbox command: the digits after ", sli-" without a scanf.
    static constexpr char kMark[] = ", sli-";
    const char* at = std::strstr(host->firmware_revision->c_str(), kMark);
    if (at == nullptr)
        return -1;
    // sizeof counts the terminator of the mark, so one is taken off to arrive at the first digit.
    at += sizeof kMark - 1;
    int mode = 0, digits = 0;
    // At most nine digits are taken, and 999999999 still fits an int, so the sum cannot overflow.
    for (; *at >= '0' && *at <= '9' && digits < 9; ++at, ++digits)
        mode = mode * 10 + (*at - '0');
    return digits > 0 ? mode : -1;
}

// The first test also covers a null host and a missing revision, so firmware_revision can be used
// below without another check. ", sli-4:2" gives 2.
int vsk_get_sli4_if_type(const vsk_host* host) {
    if (vsk_get_sli_mode(host) != 4)
        return -1;
    const char* at = std::strstr(host->firmware_revision->c_str(), ", sli-4:");
    int if_type = -1;
    if (at == nullptr || std::sscanf(at, ", sli-4:%d", &if_type) != 1)
        return -1;
    return if_type;
}

// 1 for "fc", 0 for "fcoe" and -1 for anything else or no text. The whole text must match, in
// lower case. 0 is a real answer here and must not be taken for a failure.
int vsk_get_protocol_mode(const vsk_host* host) {
    if (host == nullptr || !host->protocol)
        return -1;
    if (*host->protocol == "fc")
        return 1;
    if (*host->protocol == "fcoe")
        return 0;
    return -1;
}

int vsk_get_function_type(const vsk_host* host) {
    if (host == nullptr)
        return -1;
    const uint32_t device = host->pci_dev ? vsk_sysfs_read_hexuint32(host->pci_dev->c_str(), "device") : 0;
    // A host without a PCI directory or with an unreadable id has device 0 and so gets 1, like any
    // id not named here.
    return (device == 0xE100 || device == 0xE208 || device == 0xE268) ? 2 : 1;
}

// Shared body of the three functions below: fills the host list on first use, finds the board and
// calls fn while the guard still holds the host. No such board gives -1.
template <class Fn>
static int board_property(uint32_t board, Fn fn) {
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    // The cast turns 0xFFFFFFFF into -1, which vsk_host_hold_by_idx turns down.
    const vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr)
        return -1;
    return fn(host);
}

int vsk_get_board_sli_mode(uint32_t board) { return board_property(board, vsk_get_sli_mode); }

int vsk_get_board_sli4_if_type(uint32_t board) { return board_property(board, vsk_get_sli4_if_type); }

int vsk_get_board_protocol_mode(uint32_t board) { return board_property(board, vsk_get_protocol_mode); }

// The first byte is the highest one, whatever the byte order of the machine: 10 00 00 00 00 00 00
// 05 gives 0x1000000000000005. wwn must point to eight bytes.
uint64_t vsk_wwn_to_u64(const uint8_t* wwn) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | wwn[i];
    return v;
}

void vsk_u64_to_wwn(uint64_t inm, uint8_t* wwn) {
    // Goes from the last byte to the first, because the lowest eight bits of the number belong in
    // the last byte. This exactly undoes vsk_wwn_to_u64.
    for (int i = 7; i >= 0; --i) {
        wwn[i] = static_cast<uint8_t>(inm & 0xFF);
        inm >>= 8;
    }
}

// Splits the number into four 16-bit levels. The lowest level goes first, and within a level the
// high byte goes first. The id 5 gives 00 05 and six zero bytes; 0x20001 gives 00 01 00 02 and
// four zero bytes.
void vsk_lun_id_to_scsi_lun(uint64_t lun_id, uint8_t* scsi_lun) {
    for (int k = 0; k < 4; ++k) {
        const uint64_t level = lun_id >> (16 * k);
        scsi_lun[2 * k] = static_cast<uint8_t>((level >> 8) & 0xFF);
        scsi_lun[2 * k + 1] = static_cast<uint8_t>(level & 0xFF);
    }
}

// Undoes vsk_lun_id_to_scsi_lun: 00 01 00 02 and four zero bytes give 0x20001. The levels take up
// separate bits of the number, so the additions never carry into each other.
uint64_t vsk_scsi_lun_to_lun_id(const uint8_t* scsi_lun) {
    uint64_t lun_id = 0;
    for (int k = 0; k < 4; ++k) {
        const uint64_t level = (static_cast<uint64_t>(scsi_lun[2 * k]) << 8) | scsi_lun[2 * k + 1];
        lun_id += level << (16 * k);
    }
    return lun_id;
}

static void print_wwn(const char* label, const uint8_t* w) {
    std::printf("%s%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x\n", label, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// This and the two functions after it print to standard output, not to the system log, and do not
// depend on the logging mask.
void vsk_host_logdump(const vsk_host* host) {
    if (host == nullptr)
        return;
    std::printf("Host: id:       %d\n", static_cast<int>(host->id));
    std::printf("      vend_idx: %d\n", host->vend_idx);
    std::printf("      brd_idx:  %d\n", host->brd_idx);
    print_wwn("      wwnn[8]:  ", host->port.wwnn);
    print_wwn("      wwpn[8]:  ", host->port.wwpn);
    std::printf("      port_id: 0x%x\n", host->port.port_id);
}

void vsk_port_logdump(const vsk_port* port) {
    if (port == nullptr)
        return;
    std::printf("      Port:  id: %d\n", static_cast<int>(port->id));
    std::printf("      Port: target id: %d\n", static_cast<int>(port->scsi_target_id));
    print_wwn("             wwnn[8]:   ", port->wwnn);
    print_wwn("             wwpn[8]:   ", port->wwpn);
    std::printf("             port_id:   0x%x\n", port->port_id);
}

void vsk_lun_logdump(const vsk_lun* lun) {
    if (lun == nullptr)
        return;
    std::printf("            Lun:  id:          %ld\n", static_cast<long>(lun->id));
    std::printf("                  sn_len:      %zd\n", static_cast<ssize_t>(lun->serial_number_len));
    // A missing text is printed as empty. The temporary string from value_or lives until the end
    // of the printf call, so the pointer is valid while it is used.
    std::printf("                  sn:          %s\n", lun->serial_number.value_or("").c_str());
    std::printf("                  generic_dev: %s\n", lun->generic_scsi_dev.value_or("").c_str());
    std::printf("                  block_dev:   %s\n", lun->block_dev.value_or("").c_str());
}

// ---- Host, port and LUN scans ---------------------------------------------------------------------

sysfs_tree_ver sysfs_ver = LK2_6_12;
// PCI device ids of the adapters the library handles. vsk_sysfs_scan_hosts drops a host whose id
// is not among them, so support for another adapter needs its id here.
const uint32_t qb_ids[4] = {0x0704, 0x0714, 0x0724, 0x072C};

// Names as the roles attribute spells them, for str2bitfield. That function matches beginnings and
// tells upper from lower case, so a new name must not begin another one unless both bits are
// wanted. The null row ends the table.
const named_const vsk_rport_roles[] = {
    {"FCP Target", FC_RPORT_ROLE_FCP_TARGET},
    {"FCP Initiator", FC_RPORT_ROLE_FCP_INITIATOR},
    {"IP Port", FC_RPORT_ROLE_IP_PORT},
    {"Fabric Port", FC_FPORT_ROLE_FABRIC},
    {"Fabric Controller", FC_FPORT_ROLE_FABCTLR},
    {"Directory Server", FC_FPORT_ROLE_DIRSRVR},
    {"Time Server", FC_FPORT_ROLE_TIMESRVR},
    {"Management Server", FC_FPORT_ROLE_MGMTSRVR},
    {"Unknown Fabric Entity", FC_FPORT_ROLE_UNKNFABRIC},
    {"unknown", FC_RPORT_ROLE_UNKNOWN},
    {nullptr, 0},
};

namespace {

// The number that follows a fixed prefix ("host" in "host12"); -1 when there is none.
long number_after(const std::string& name, size_t prefix_len) {
    // The rest of the name must be a whole decimal number: "host12" with prefix length 4 gives 12,
    // while "host" and "host12a" give -1. The upper limit lets callers put the result in an int.
    if (name.size() <= prefix_len)
        return -1;
    const char* start = name.c_str() + prefix_len;
    char* end = nullptr;
    // strtol shows an overflow only through errno, which therefore has to be cleared before the
    // call.
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end == start || *end != '\0' || errno != 0 || value < 0 || value > 0x7FFFFFFF)
        return -1;
    return value;
}

// "/dev" followed by the link's last "/" and name; absent when the link has no "/".
std::optional<std::string> dev_from_link(const std::string& link) {
    // The slash is kept as part of the name: "../../block/sda" gives "/dev/sda".
    const size_t slash = link.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    return "/dev" + link.substr(slash);
}

std::optional<std::string> dev_from_link_at(const std::string& dir, const char* name) {
    const std::optional<std::string> link = vsk_read_link((dir + "/" + name).c_str());
    if (!link)
        return std::nullopt;
    return dev_from_link(*link);
}

// A host belongs to the driver when it has the verbose-log attribute under either prefix. Both are
// tried, so the answer does not depend on what modinfo says.
bool is_driver_host_dir(const char* dir) {
    return vsk_sysfs_test_file(dir, "tfcd_log_verbose") || vsk_sysfs_test_file(dir, "zorvfcoe_log_verbose");
}

// Some kernels make the host entry itself a link into the device tree, others make it a directory
// that contains a link named device. readlink fails on a directory, which leads to the second try.
std::optional<std::string> host_link(uint32_t host_no) {
    char path[80];
    std::snprintf(path, sizeof path, "/sys/class/scsi_host/host%u", host_no);
    std::optional<std::string> link = vsk_read_link(path);
    if (!link) {
        std::snprintf(path, sizeof path, "/sys/class/scsi_host/host%u/device", host_no);
        link = vsk_read_link(path);
    }
    return link;
}

}  // namespace

// Turns a link target into the absolute directory of the PCI function:
// "../../devices/pci0000:00/0000:05:00.0/host2/scsi_host/host2" gives
// "/sys/devices/pci0000:00/0000:05:00.0/". The slash at the end is kept on purpose, because
// attribute names are joined directly to the result.
std::optional<std::string> vsk_pci_dev_from_link(const std::string& link) {
    const size_t host = link.find("/host");
    if (host == std::string::npos)
        return std::nullopt;
    const std::string head = link.substr(0, host + 1);
    const size_t devices = head.find("/devices");
    if (devices == std::string::npos)
        return std::nullopt;
    return "/sys" + head.substr(devices);
}

// 1 only when npiv_info names a physical port or one without NPIV. A virtual port gives 0, and so
// does a host without the attribute, which keeps both out of the host list.
int vsk_sysfs_test_phyport(const char* host_name) {
    if (host_name == nullptr)
        return 0;
    char dir[300];
    std::snprintf(dir, sizeof dir, "/sys/class/scsi_host/%s/", host_name);
    if (!vsk_sysfs_test_dir(dir))
        return 0;
    const std::optional<std::string> npiv = vsk_sysfs_read_text(dir, "npiv_info");
    return npiv && (*npiv == "NPIV Physical" || *npiv == "NPIV Not Supported") ? 1 : 0;
}

// Fills an empty list with the driver's physical hosts, their remote ports and LUNs, and returns
// how many were kept. A list that already has hosts is left alone and gives 0. The layout in
// sysfs_ver is worked out in both cases.
uint32_t vsk_sysfs_scan_hosts(std::unique_ptr<vsk_host>& list) {
    RunRequest modprobe;
    modprobe.argv = {"modprobe", "sg"};
    RunProgram(modprobe);  // the SCSI generic nodes of the LUNs; its outcome does not matter here

    // The newest layout is tested first. This has to come before any host is scanned, because the
    // port scans choose their directories and name patterns by sysfs_ver.
    if (vsk_sysfs_test_dir("/sys/class/fc_remote_ports"))
        sysfs_ver = LK2_6_12;
    else if (vsk_sysfs_test_dir("/sys/class/fc_host"))
        sysfs_ver = RHEL4;
    else
        sysfs_ver = SLES9;
    libvoska_syslog(LOG_UTIL, "%s - sysfs tree ver is %d", __func__, static_cast<int>(sysfs_ver));
    if (list)
        return 0;

    const std::vector<std::string> names = vsk_list_dir("/sys/class/scsi_host", "host");
    libvoska_syslog(LOG_UTIL, "%s - found %d SCSI host(s)", __func__, static_cast<int>(names.size()));
    // Built aside and kept only whole: a scan that fails part-way (a host that cannot be read) leaves
    // no shorter list behind for every later call to take as the server's.
    std::unique_ptr<vsk_host> built;
    uint32_t count = 0;
    vsk_host* prev = nullptr;
    for (const std::string& name : names) {
        const long host_no = number_after(name, 4);
        if (host_no < 0)
            continue;
        const std::string dir = "/sys/class/scsi_host/" + name + "/";
        if (!vsk_sysfs_test_phyport(name.c_str()))
            continue;
        if (!is_driver_host_dir(dir.c_str()))
            continue;
        auto host = std::make_unique<vsk_host>();
        host->id = static_cast<uint32_t>(host_no);
        vsk_sysfs_scan_host(host.get());
        // Without the PCI directory the device id cannot be read, so the host cannot be recognised
        // and is dropped.
        if (!host->pci_dev)
            continue;
        // An id that cannot be read is 0, which is not in qb_ids, so such a host is not kept
        // either.
        const uint32_t device = vsk_sysfs_read_hexuint32(host->pci_dev->c_str(), "device");
        if (std::find(std::begin(qb_ids), std::end(qb_ids), device) == std::end(qb_ids)) {
            libvoska_syslog(LOG_UTIL, "%s - host%u device id 0x%04x not kept", __func__, host->id, device);
            continue;
        }
        // Comes after the id check, so that no time goes into the ports and LUNs of a host that is
        // then dropped.
        vsk_sysfs_scan_rports(host.get());
        host->brd_idx = -1;
        // The names come in text order, so host10 can arrive before host2. list_insert puts the
        // ids in order and ignores prev when it lies too far back in the list.
        prev = vsk_host_insert(built, prev, std::move(host));
        ++count;
    }
    list = std::move(built);
    vsk_host_count = count;
    return count;
}

// Reads the attributes of one host into its record, which may be new or already in use. Only
// host->id must be set beforehand; all paths follow from it. The remote ports are not touched,
// vsk_sysfs_scan_rports sees to those.
void vsk_sysfs_scan_host(vsk_host* host) {
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host", __func__);
        return;
    }
    const vsk_host_write_guard held(host);
    // The local port is part of the host record. It needs this pointer before
    // vsk_sysfs_scan_lport, which returns early without one.
    host->port.host = host;
    host->port.serial_number = &host->serial_number;
    // The old name and stat_reset are saved before vsk_host_clean, which would empty stat_reset.
    // They are compared and put back after the local port has been read.
    uint8_t old_wwpn[8];
    std::memcpy(old_wwpn, host->port.wwpn, sizeof old_wwpn);
    std::vector<uint8_t> old_stat_reset = std::move(host->stat_reset);
    vsk_host_clean(host);

    const std::string dir = vsk_host_dir(host);
    const char* d = dir.c_str();
    host->npiv_info = vsk_sysfs_read_text(d, "npiv_info");
    char parm[64];
    get_parm_util(parm, sizeof parm, topology);
    // The result is not used: when the read fails, topology keeps the value it had before the
    // scan.
    vsk_host_param_read(host, parm, &host->topology);
    host->vend_idx = vsk_sysfs_read_int(d, "unique_id");
    get_parm_util(parm, sizeof parm, temp_sensor);
    host->temp_sensor_support = vsk_sysfs_read_int(d, parm);
    host->events_count = vsk_sysfs_read_uint(d, "nport_evt_cnt");
    host->info = vsk_sysfs_read_text(d, "info");
    host->serial_number = vsk_sysfs_read_text(d, "serialnum");
    host->hardware_version = vsk_sysfs_read_text(d, "hdw");
    host->firmware_revision = vsk_sysfs_read_text(d, "fwrev");
    host->option_rom_version = vsk_sysfs_read_text(d, "option_rom_version");
    host->protocol = vsk_sysfs_read_text(d, "protocol");

    vsk_sysfs_scan_lport(&host->port);
    // The saved data is put back only if the port still has the same world wide name. If that has
    // changed, the old data belongs to another port and stays out.
    if (std::memcmp(old_wwpn, host->port.wwpn, sizeof old_wwpn) == 0)
        host->stat_reset = std::move(old_stat_reset);

    const std::optional<std::string> link = host_link(host->id);
    if (!link) {
        // The lock is released once, below, on this path as on every other.
        libvoska_syslog(LOG_ERROR, "%s - host brd_idx %d readlink error on file %s", __func__, host->brd_idx, d);
    } else {
        host->pci_dev = vsk_pci_dev_from_link(*link);
    }
    vsk_host_keep_mbox_route(host);
}

// Reads the ids of the host's own port. It has no LUNs of its own, so a filled lun_list means that
// a remote port was passed by mistake and ends the call.
void vsk_sysfs_scan_lport(vsk_port* port) {
    if (port == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no port", __func__);
        return;
    }
    if (port->lun_list) {
        libvoska_syslog(LOG_ERROR, "%s - port lun_list not empty", __func__);
        return;
    }
    if (port->host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no port host", __func__);
        return;
    }
    char dir[80];
    std::snprintf(dir, sizeof dir, sysfs_ver < LK2_6_12 ? "/sys/class/scsi_host/host%u/" : "/sys/class/fc_host/host%u/",
                  port->host->id);
    // Both layouts give the same number under different names. An unreadable attribute gives 0, or
    // zero bytes for the two names below.
    port->port_id = vsk_sysfs_read_hexuint32(dir, sysfs_ver < LK2_6_12 ? "portfcid" : "port_id");
    vsk_sysfs_read_wwn(dir, "node_name", port->wwnn);
    vsk_sysfs_read_wwn(dir, "port_name", port->wwpn);
    // Set and not read: the local port is the side that sends the commands.
    port->roles = FC_RPORT_ROLE_FCP_INITIATOR;
}

// Brings the host's remote ports up to date. The present list is set aside, each port found in
// sysfs is taken back from it or created, and what is left at the end has disappeared. A port that
// stays online keeps its record, so pointers to it remain good.
void vsk_sysfs_scan_rports(vsk_host* host) {
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host", __func__);
        return;
    }
    const vsk_host_write_guard held(host);
    std::unique_ptr<vsk_port> old_list = std::move(host->port_list);
    char prefix[48];
    // The number is closed by a colon, so host 2 does not pick up the ports of host 21.
    std::snprintf(prefix, sizeof prefix, sysfs_ver < LK2_6_12 ? "target%u:0:" : "rport-%u:0-", host->id);
    const std::vector<std::string> names = vsk_list_dir("/sys/class/fc_remote_ports", prefix);
    vsk_port* prev = nullptr;
    for (const std::string& name : names) {
        int port_no = 0;
        // "%*d" reads the host number without storing it, so only the last number counts:
        // "rport-2:0-13" gives 13 and a result of 1.
        const int parsed = sysfs_ver < LK2_6_12 ? std::sscanf(name.c_str(), "target%*d:0:%d", &port_no)
                                                : std::sscanf(name.c_str(), "rport-%*d:0-%d", &port_no);
        if (parsed != 1 || port_no < 0) {
            libvoska_syslog(LOG_ERROR, "%s - could not form lun_id from %s", __func__, name.c_str());
            break;
        }
        // An unknown port makes the search return null, and removing null gives null again, so a
        // new record is made below.
        std::unique_ptr<vsk_port> port =
            vsk_host_remove_port(old_list, nullptr, vsk_port_find_by_id(old_list.get(), static_cast<uint32_t>(port_no)));
        if (!port) {
            port = std::make_unique<vsk_port>();
            port->id = static_cast<uint32_t>(port_no);
            if (sysfs_ver < LK2_6_12)
                port->scsi_target_id = static_cast<uint32_t>(port_no);
        }
        const std::string dir = "/sys/class/fc_remote_ports/" + name + "/";
        const std::optional<std::string> state = vsk_sysfs_read_text(dir.c_str(), "port_state");
        if (!state || *state != "Online")
            continue;  // the port and its LUNs go with it
        // The removal left next empty, so a record taken from the old list passes the check in
        // vsk_host_insert_port.
        vsk_port* inserted = vsk_host_insert_port(host, prev, port);
        if (inserted == nullptr)
            continue;
        prev = inserted;
        // Comes after the insertion because the scan reads port->host.
        vsk_sysfs_scan_rport(inserted);
    }
    // Only ports that were not found again are left here; their LUN records are deleted with them.
    drop_chain(old_list);
}

// Fills in one remote port that is already attached to its host. The roles are settled first
// because both the target id and the LUN scan depend on them.
void vsk_sysfs_scan_rport(vsk_port* port) {
    if (port == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no port", __func__);
        return;
    }
    if (port->host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no port host", __func__);
        return;
    }
    char dir[96];
    if (sysfs_ver == LK2_6_12) {
        std::snprintf(dir, sizeof dir, "/sys/class/fc_remote_ports/rport-%u:0-%u/", port->host->id, port->id);
        const std::optional<std::string> roles = vsk_sysfs_read_text(dir, "roles");
        // A missing roles attribute gives no bits at all, so the port is not treated as a target.
        port->roles = static_cast<int>(str2bitfield(roles ? roles->c_str() : nullptr, ',', vsk_rport_roles));
        // A port that is no target has no SCSI target number, and 0xFFFFFFFF marks that.
        port->scsi_target_id = (port->roles & FC_RPORT_ROLE_FCP_TARGET) != 0
                                   ? static_cast<uint32_t>(vsk_sysfs_read_int(dir, "scsi_target_id"))
                                   : 0xFFFFFFFFu;
    } else {
        // The older layout lists targets by their number only. That number is therefore also the
        // id of the port, and the role is known without reading it.
        std::snprintf(dir, sizeof dir, "/sys/class/fc_transport/target%u:0:%u/", port->host->id,
                      port->scsi_target_id);
        port->roles = FC_RPORT_ROLE_FCP_TARGET;
        port->id = port->scsi_target_id;
    }
    port->port_id = vsk_sysfs_read_hexuint32(dir, "port_id");
    vsk_sysfs_read_wwn(dir, "port_name", port->wwpn);
    vsk_sysfs_read_wwn(dir, "node_name", port->wwnn);
    if ((port->roles & FC_RPORT_ROLE_FCP_TARGET) != 0)
        vsk_sysfs_scan_luns(port);
    else
        drop_chain(port->lun_list);  // a port that is no longer a target has no LUNs
}

// Does for LUNs what vsk_sysfs_scan_rports does for ports: known records are taken over from the
// old list, new ones are created and the rest is deleted. A port without the target role is left
// unchanged.
void vsk_sysfs_scan_luns(vsk_port* rport) {
    if (rport == nullptr || rport->host == nullptr || (rport->roles & FC_RPORT_ROLE_FCP_TARGET) == 0)
        return;
    std::unique_ptr<vsk_lun> old_list = std::move(rport->lun_list);
    char prefix[48];
    // Entries are named host:channel:target:lun. For host 2 and target 5 the prefix is "2:0:5:",
    // and its last colon keeps out target 51.
    std::snprintf(prefix, sizeof prefix, "%u:0:%u:", rport->host->id, rport->scsi_target_id);
    const std::vector<std::string> names = vsk_list_dir("/sys/class/scsi_device", prefix);
    vsk_lun* prev = nullptr;
    for (const std::string& name : names) {
        // "%*d:0:%*d:%d": the LUN number follows the third colon.
        const size_t colon = name.rfind(':');
        char* end = nullptr;
        const char* start = colon != std::string::npos ? name.c_str() + colon + 1 : name.c_str();
        errno = 0;
        const unsigned long long lun_no = std::strtoull(start, &end, 10);
        if (colon == std::string::npos || end == start || *end != '\0' || errno != 0) {
            libvoska_syslog(LOG_ERROR, "%s - could not form lun_id from %s", __func__, name.c_str());
            break;
        }
        std::unique_ptr<vsk_lun> lun = vsk_port_remove_lun(old_list, nullptr, vsk_lun_find_by_id(old_list.get(), lun_no));
        if (!lun) {
            lun = std::make_unique<vsk_lun>();
            lun->id = lun_no;
        }
        // The insertion sets lun->port, which the scan on the next line requires, and returns the
        // record as the hint for the next one.
        prev = vsk_port_insert_lun(rport, prev, std::move(lun));
        vsk_sysfs_scan_lun(prev);
    }
    drop_chain(old_list);
}

// Finds the device nodes of a LUN. The generic node is looked up separately; for the disk or tape
// node several sysfs layouts are tried in turn until one gives an answer.
void vsk_sysfs_scan_lun(vsk_lun* lun) {
    if (lun == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no lun", __func__);
        return;
    }
    if (lun->port == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no lun port", __func__);
        return;
    }
    if (lun->port->host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no lun port host", __func__);
        return;
    }
    vsk_lun_clean(lun);
    char d[128];
    std::snprintf(d, sizeof d, "/sys/class/scsi_device/%u:0:%u:%" PRIu64 "/device", lun->port->host->id,
                  lun->port->scsi_target_id, lun->id);
    const std::string dir = d;
    lun->generic_scsi_dev = dev_from_link_at(dir, "generic");
    // Works where "block" is a link. Where it is a directory, readlink fails and the search goes
    // on below.
    if ((lun->block_dev = dev_from_link_at(dir, "block")))
        return;
    if ((lun->tape_dev = dev_from_link_at(dir, "tape")))
        return;
    bool opened = false;
    // Layout with a directory "block" that holds one entry per disk: "sda" gives "/dev/sda". Names
    // without an s are passed over, and anything before the first s is cut off.
    for (const std::string& name : vsk_list_dir((dir + "/block").c_str(), "", &opened)) {
        const size_t s = name.find('s');
        if (s != std::string::npos) {
            lun->block_dev = "/dev/" + name.substr(s);
            return;
        }
    }
    // The directory exists but names no disk. That is an answer, so the older layout is not tried.
    if (opened)
        return;
    // Oldest layout: links in the device directory itself, with names such as "block:sda".
    for (const std::string& name : vsk_list_dir(dir.c_str(), "")) {
        if (name.find("block:") != std::string::npos) {
            lun->block_dev = dev_from_link_at(dir, name.c_str());
            return;
        }
    }
}

// Finds the node for a LUN given by its eight-byte SCSI form, without the host list. The generic
// node is preferred to the disk. Returns 0 with the path, cut if dev_name is too short, or -1 when
// there is none.
int vsk_get_lun_file_name(int host_id, int target_id, const uint8_t* lun_id, char* dev_name, size_t dev_name_len) {
    if (lun_id == nullptr || dev_name == nullptr || dev_name_len == 0)
        return -1;
    char d[128];
    std::snprintf(d, sizeof d, "/sys/class/scsi_device/%d:0:%d:%" PRIu64 "/device", host_id, target_id,
                  vsk_scsi_lun_to_lun_id(lun_id));
    const std::string dir = d;
    std::optional<std::string> dev = dev_from_link_at(dir, "generic");
    if (!dev)
        dev = dev_from_link_at(dir, "block");
    if (!dev) {
        const std::vector<std::string> names = vsk_list_dir(dir.c_str(), "");
        // The order of the two names keeps the preference for the generic node. The first kind
        // that is present ends the search, even if its link cannot be read.
        for (const char* kind : {"scsi_generic:", "block:"}) {
            const auto it = std::find_if(names.begin(), names.end(),
                                         [kind](const std::string& n) { return n.find(kind) != std::string::npos; });
            if (it != names.end()) {
                dev = dev_from_link_at(dir, it->c_str());
                break;
            }
        }
    }
    if (!dev)
        return -1;
    std::snprintf(dev_name, dev_name_len, "%s", dev->c_str());
    return 0;
}

// wwpn must have room for eight bytes. The result is -1 only for a null pointer; a host that does
// not exist gives 0 and eight zero bytes.
int vsk_get_wwpn(int host_no, uint8_t* wwpn) {
    if (wwpn == nullptr)
        return -1;
    char dir[80];
    std::snprintf(dir, sizeof dir, "/sys/class/fc_host/host%d/", host_no);
    vsk_u64_to_wwn(vsk_sysfs_read_hexuint64(dir, "port_name"), wwpn);
    return 0;
}

// Finds the number of the SCSI host whose own port has this name. The names are compared as
// numbers, because that is how the attribute is read. -1 means that no host has it.
int vsk_get_host_id(const uint8_t* pWWPN) {
    if (pWWPN == nullptr)
        return -1;
    const uint64_t want = vsk_wwn_to_u64(pWWPN);
    for (const std::string& name : vsk_list_dir("/sys/class/fc_host", "host")) {
        const std::string dir = "/sys/class/fc_host/" + name + "/";
        if (vsk_sysfs_read_hexuint64(dir.c_str(), "port_name") == want) {
            const long no = number_after(name, 4);
            if (no >= 0)
                return static_cast<int>(no);
        }
    }
    return -1;
}

// Looks for the remote port with this name under one host and returns its SCSI target number, or
// -1 when the host does not see it.
int vsk_get_target_id(int host_id, const uint8_t* pWWPN) {
    if (pWWPN == nullptr)
        return -1;
    const uint64_t want = vsk_wwn_to_u64(pWWPN);
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, sysfs_ver < LK2_6_12 ? "target%d:0:" : "rport-%d:0-", host_id);
    for (const std::string& name : vsk_list_dir("/sys/class/fc_remote_ports", prefix)) {
        const std::string dir = "/sys/class/fc_remote_ports/" + name + "/";
        if (vsk_sysfs_read_hexuint64(dir.c_str(), "port_name") != want)
            continue;
        if (sysfs_ver < LK2_6_12) {
            int target = -1;
            // In the older layout the entry is named after the target, so the number comes from
            // the name: "target2:0:5" gives 5.
            return std::sscanf(name.c_str(), "target%*d:0:%d", &target) == 1 ? target : -1;
        }
        return vsk_sysfs_read_int(dir.c_str(), "scsi_target_id");
    }
    return -1;
}

// Works in two steps: first the name must belong to a virtual port of host_id, then the SCSI host
// number of that port is looked up. A virtual port of another host gives -1, although it exists.
int vsk_get_vport_id(int host_id, const uint8_t* pVPORT_WWPN) {
    if (pVPORT_WWPN == nullptr)
        return -1;
    const uint64_t want = vsk_wwn_to_u64(pVPORT_WWPN);
    // "vport-2:" and not "vport-2", which would also take host 21's virtual ports.
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "vport-%d:", host_id);
    bool found = false;
    for (const std::string& name : vsk_list_dir("/sys/class/fc_vports", prefix)) {
        const std::string dir = "/sys/class/fc_vports/" + name + "/";
        if (vsk_sysfs_read_hexuint64(dir.c_str(), "port_name") == want) {
            found = true;
            break;
        }
    }
    if (!found)
        return -1;
    // The entry in fc_vports does not carry the SCSI host number of the virtual port, so the same
    // name is searched for among all hosts.
    for (const std::string& name : vsk_list_dir("/sys/class/fc_host", "")) {
        const std::string dir = "/sys/class/fc_host/" + name + "/";
        int no = -1;
        if (vsk_sysfs_read_hexuint64(dir.c_str(), "port_name") == want && std::sscanf(name.c_str(), "host%d", &no) == 1)
            return no;
    }
    return -1;
}

// Leads from a virtual port's host number to the physical host it runs on. Any missing step gives
// an empty guard: not the driver's host, not virtual, no link or no parent. The physical host must
// already be in vsk_host_list, since nothing is scanned here.
vsk_host_guard vsk_vport_to_physical_host(int host_no) {
    if (host_no < 0)
        return vsk_host_guard();
    char dir[80];
    std::snprintf(dir, sizeof dir, "/sys/class/scsi_host/host%d/", host_no);
    if (!is_driver_host_dir(dir))
        return vsk_host_guard();
    const std::optional<std::string> npiv = vsk_sysfs_read_text(dir, "npiv_info");
    if (!npiv || npiv->find("NPIV Virtual") == std::string::npos)
        return vsk_host_guard();
    const std::optional<std::string> link = host_link(static_cast<uint32_t>(host_no));
    if (!link)
        return vsk_host_guard();
    // The path of a virtual host runs through its physical host. vsk_pci_dev_from_link cuts at the
    // first "/host", so what remains is the PCI directory in which the physical host lies.
    const std::optional<std::string> parent = vsk_pci_dev_from_link(*link);
    if (!parent)
        return vsk_host_guard();
    const std::vector<std::string> hosts = vsk_list_dir(parent->c_str(), "host");
    // Only a single host directory gives a clear answer; with none or several the parent cannot be
    // told.
    if (hosts.size() != 1 || hosts[0].size() <= 4)
        return vsk_host_guard();
    const long phys = number_after(hosts[0], 4);
    if (phys < 0)
        return vsk_host_guard();
    return vsk_host_find_by_id(vsk_host_list.get(), static_cast<uint32_t>(phys));
}

// ---- Driver parameters ----------------------------------------------------------------------------

const char driver_version[] = "drvr_version";

namespace {
// Flags that every named row of the table below carries. kFc3 and kFc4 add the protocol and the
// SLI level to them for rows that are limited to these.
constexpr uint16_t kRow = CFG_EXPORT | CFG_COMMON;
constexpr uint16_t kFc3 = CFG_FC | CFG_SLI3;
constexpr uint16_t kFc4 = CFG_FC | CFG_SLI4;
}  // namespace

// The position of a row is the idx that SetCfgParam takes, and GetCfgParam returns the rows in
// this order, so inserting or moving a row changes what callers' numbers mean. Names are written
// without the driver prefix, and the row with the empty name ends the table.
const CFGPARAM tfcd_cfg_params_template[vsk_cfg_param_rows + 1] = {
    {"log_verbose", 0, 0xFFFFFFFF, 0, 0, kRow, CFG_DYNAMIC, "Verbose logging bit-mask"},
    {"lun_queue_depth", 1, 512, 30, 0, kRow, CFG_RESTART, "Max number of FCP commands we can queue to a specific LUN"},
    {"tgt_queue_depth", 10, 65535, 65535, 65535, kRow, CFG_DYNAMIC,
     "Max number of FCP commands we can queue to a specific Target"},
    {"scan_down", 0, 1, 1, 0, kRow | kFc3 | CFG_SLI4, CFG_RESTART,
     "Start scanning for devices from highest ALPA to lowest"},
    {"devloss_tmo", 1, 255, 30, 1, kRow | CFG_SLI3 | CFG_SLI4, CFG_DYNAMIC,
     "Seconds driver will hold I/O waiting for a device to come back"},
    {"topology", 0, 6, 0, 0, kRow | kFc3 | CFG_SLI4, CFG_LINKRESET, "Select Fibre Channel topology"},
    {"link_speed", 0, 32, 0, 0, kRow | kFc3 | CFG_SLI4, CFG_LINKRESET, "Select link speed"},
    {"fcp_class", 2, 3, 3, 0, kRow, CFG_RESTART, "Select Fibre Channel class of service for FCP sequences"},
    {"use_adisc", 0, 1, 0, 0, kRow, CFG_DYNAMIC, "Use ADISC on rediscovery to authenticate FCP devices"},
    {"ack0", 0, 1, 0, 0, kRow | kFc3, CFG_RESTART, "Enable ACK0 support"},
    {"cr_delay", 0, 63, 0, 0, kRow | kFc3, CFG_RESTART,
     "A count of milliseconds after which an interrupt response is generated"},
    {"cr_count", 1, 255, 1, 0, kRow | kFc3, CFG_RESTART,
     "A count of I/O completions after which an interrupt response is generated"},
    {"fdmi_on", 0, 1, 1, 1, kRow, CFG_RESTART, "Enable FDMI support"},
    {"max_luns", 0, 65535, 255, 0, kRow, CFG_RESTART, "Maximum allowed LUN"},
    {"enable_npiv", 0, 1, 1, 0, kRow, CFG_RESTART, "NPIV support"},
    {"use_msi", 0, 2, 0, 0, kRow, CFG_RESTART, "Use Message Signaled Interrupts (1) or MSI-X (2)"},
    {"EnableVelora", 0, 1, 0, 0, kRow, CFG_RESTART, "Enable Velora Feature."},
    {"VeloraPriority", 0, 127, 0, 0, kRow, CFG_DYNAMIC, "CS_CTL for Velora Feature."},
    {"throttle_log_cnt", 1, 1000, 10, 10, kRow, CFG_DYNAMIC, "Max throttle log message count per interval."},
    {"throttle_log_time", 1, 60, 1, 10, kRow, CFG_DYNAMIC, "Throttle log message time interval."},
    {"enable_Fabrisk", 0, 1, 0, 0, kRow, CFG_RESTART, "Enable Fabrisk support"},
    {"enable_hba_heartbeat", 0, 1, 0, 0, kRow, CFG_RESTART, "Enable Heartbeat"},
    {"enable_mds_diags", 0, 1, 0, 0, kRow | kFc4, CFG_LINKRESET, "Enable MDS Diags"},
    {"enable_bbcr", 0, 1, 1, 1, kRow | kFc4, CFG_LINKRESET, "Enable BBCredit Recovery"},
    {"", 0, 0, 0, 0, CFG_EXPORT, CFG_REBOOT, ""},
};

// Callers see these flag words in the list from GetCfgParam. If a changed CFG_ constant alters one
// of them, the build stops here.
static_assert((kRow | kFc3 | CFG_SLI4) == 0xB009 && (kRow | CFG_SLI3 | CFG_SLI4) == 0x3009 && (kRow | kFc3) == 0xA009 &&
              (kRow | kFc4) == 0x9009);

// All hosts share one table, so the argument is not used. GetCfgParam and SetCfgParam both go
// through here and therefore agree on the rows.
const CFGPARAM* vsk_variant_cfg_param(const vsk_host*) { return tfcd_cfg_params_template; }

namespace {

// attr has the driver prefix and parm has not, so the prefix is put before parm for the
// comparison.
bool name_is(const char* attr, const char* parm) {
    char want[64];
    get_parm_util(want, sizeof want, parm);
    return std::strcmp(attr, want) == 0;
}

// Compares the table's own spelling, with underscores. It must be used on a row before GetCfgParam
// turns these into dashes.
bool row_is(const CFGPARAM& row, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(row.a_string, n) == 0)
            return true;
    return false;
}

}  // namespace

// Fills cfgparam with one row per parameter, with the current value and flags for this board, and
// returns the number of rows. The array must hold vsk_cfg_param_max rows. 0 means no such board,
// no PCI directory, a null array or an exception.
extern "C" VSK_EXPORT uint32_t GetCfgParam(uint32_t board, CfgParam* cfgparam) try {
    static const char* const fn = "GetCfgParam";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr || !host->pci_dev || cfgparam == nullptr) {
        if (host != nullptr)
            vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - board %d no host", fn, static_cast<int>(board));
        return 0;
    }
    const uint32_t device = vsk_sysfs_read_hexuint32(host->pci_dev->c_str(), "device") & 0xFFFF;
    const int sli = vsk_get_sli_mode(host);
    const int protocol = vsk_get_protocol_mode(host);
    // SLI level and protocol of this host, added to the flags of each row that can be read. An
    // unknown level or protocol adds no bit.
    uint16_t host_mask = sli == 3 ? CFG_SLI3 : sli == 4 ? CFG_SLI4 : 0;
    if (protocol == 0)
        host_mask |= CFG_FCOE;
    else if (protocol == 1)
        host_mask |= CFG_FC;

    const CFGPARAM* tpl = vsk_variant_cfg_param(host);
    uint32_t n = 0;
    for (; n < vsk_cfg_param_max && tpl[n].a_string[0] != '\0'; ++n) {
        CFGPARAM& e = cfgparam[n];
        e = tpl[n];
        char attr[64];
        get_parm_util(attr, sizeof attr, e.a_string);
        uint32_t value = 0;
        // A parameter the driver does not offer keeps the row as the table has it, without the
        // host's flags. value was set to 0 because the read can succeed without storing anything.
        if (vsk_host_param_read(host, attr, &value) != 0) {
            uint16_t flags = e.a_flag;
            // This case comes before the SLI level: here the speed and topology rows are marked to
            // be ignored and taken out of the export, whatever the level is.
            if ((protocol == 0 || device == 0xFE05) && (name_is(attr, topology) || name_is(attr, "link_speed"))) {
                flags = static_cast<uint16_t>((flags | CFG_IGNORE) & ~CFG_EXPORT);
            } else if (sli == 4) {
                // With SLI-4 these three stay visible but lose the applicable mark; all other rows
                // get it.
                if (row_is(e, {"cr_delay", "cr_count", "ack0"}))
                    flags = static_cast<uint16_t>((flags & ~(CFG_IGNORE | CFG_APPLICABLE)) | CFG_EXPORT);
                else
                    flags |= CFG_APPLICABLE;
            } else if (sli == 3) {
                // With SLI-3 these four are shown but ignored. SetCfgParam then accepts a value
                // for them and writes nothing.
                if (row_is(e, {"VeloraPriority", "enable_mds_diags", "enable_bbcr", "EnableVelora"}))
                    flags = static_cast<uint16_t>((flags | CFG_EXPORT | CFG_IGNORE) & ~CFG_APPLICABLE);
                else
                    flags |= CFG_APPLICABLE;
            } else {
                flags |= CFG_APPLICABLE;
            }
            uint8_t supported = 0;
            // The name is compared first, so the adapter is asked for this one row only. A
            // positive answer overrides the flags chosen above.
            if (name_is(attr, "link_speed") && send_bsg_get_torvik_link_speed(host, &supported) == 0 && supported != 0)
                flags = static_cast<uint16_t>((flags | CFG_IGNORE) & ~(CFG_EXPORT | CFG_APPLICABLE));
            e.a_flag = static_cast<uint16_t>(flags | host_mask);
            // A value outside the limits is shown as the nearest one: a lun_queue_depth of 600
            // appears as 512. The attribute itself is not changed.
            e.a_current = std::clamp(value, e.a_low, e.a_hi);
        }
        // Callers see "lun-queue-depth" for lun_queue_depth. Only the caller's copy is changed,
        // and only after the comparisons and the sysfs name that need the underscores.
        for (char* c = e.a_string + 1; *c != '\0'; ++c)
            if (*c == '_')
                *c = '-';
    }
    vsk_host_unlock(host);
    return n;
} catch (...) {
    return vsk_entry_failure(0);
}

// Writes one parameter of a board. The result is 0 when it was written or is to be ignored, 12
// when the board has no list or is not found, and 1 for a bad idx, a parameter that needs a
// restart or a failed write.
extern "C" VSK_EXPORT uint32_t SetCfgParam(uint32_t board, uint32_t idx, uint32_t value) try {
    static const char* const fn = "SetCfgParam";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    std::vector<CFGPARAM> list(vsk_cfg_param_max);
    // The list supplies the number of rows and the flags for this board. GetCfgParam has given the
    // host back by the time it returns, so the host is looked up once more below.
    const uint32_t count = GetCfgParam(board, list.data());
    if (count == 0)
        return 12;
    // Only a row of the list names a parameter.
    if (idx >= count) {
        libvoska_syslog(LOG_ERROR, "%s - board %d idx %d past the %d parameters", fn, static_cast<int>(board),
                        static_cast<int>(idx), static_cast<int>(count));
        return 1;
    }
    // Reported as success, so a caller that applies a whole list does not fail on rows that mean
    // nothing for this board.
    if ((list[idx].a_flag & CFG_IGNORE) != 0)
        return 0;
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no host", fn, static_cast<int>(board));
        return 12;
    }
    // Taken from the table and not from list, whose names have dashes and would not lead to an
    // attribute.
    const CFGPARAM& row = vsk_variant_cfg_param(host)[idx];
    // Only these two kinds take effect on a running driver. lun_queue_depth, marked CFG_RESTART,
    // ends here with 1.
    if (row.a_changestate != CFG_DYNAMIC && row.a_changestate != CFG_LINKRESET) {
        vsk_host_unlock(host);
        libvoska_syslog(LOG_ERROR, "%s - board %d idx %d changestate not dyanamic or linkreset ", fn,
                        static_cast<int>(board), static_cast<int>(idx));
        return 1;
    }
    // A value outside the limits is not refused but moved to the nearest one: 9 for topology,
    // whose limit is 6, is written as 6.
    const uint32_t v = std::clamp(value, row.a_low, row.a_hi);
    char attr[64];
    get_parm_util(attr, sizeof attr, row.a_string);
    int rc;
    if (row.a_changestate == CFG_LINKRESET) {
        // The value is first written with "nolip " in front. If that write fails, it is repeated
        // as a plain number, and only a second failure counts.
        rc = vsk_host_param_write(host, attr, v, nullptr, "nolip ");
        if (rc != 0)
            rc = vsk_host_param_write(host, attr, v, nullptr, nullptr);
    } else {
        rc = vsk_host_param_write(host, attr, v, nullptr, nullptr);
    }
    // The host is released before the result is checked, so the failure message is logged without
    // holding it.
    vsk_host_unlock(host);
    if (rc != 0) {
        libvoska_syslog(LOG_ERROR, "%s - board %d idx %d did not update %s", fn, static_cast<int>(board),
                        static_cast<int>(idx), attr);
        return 1;
    }
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}
