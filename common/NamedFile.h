// Files a program opens by a name it was given or found (a switch, a script, a directory listing, a
// fixed place): opened without waiting, checked on the descriptor, and taken only as what they should be.
// Every open by name in the programs goes through here (scripts/check-named-files holds to that).
//
// An input is a regular file. An output is a regular file or a character device (/dev/null, a
// terminal). A FIFO would otherwise block the open until a peer came, /dev/zero would read as an
// endless line and a directory as an empty file. A refusal sets errno: EISDIR for a directory, EINVAL
// for any other kind of file, or the open's own errno. A read error is an error, never the end.
//
// A name the user gave (a command line, a script's words) may lead to a pipe or FIFO as well, as for
// any Unix tool: the user chose it. Such a FIFO is opened the way such a tool opens it, waiting for its
// other end, and is read or written once from start to end; the OpenUser* functions below take it. A
// name the program found or made itself (a fixed place, a directory's entry, a file beside the
// program) uses the others: a FIFO planted there never stops the run.
#ifndef SHARED_NAMED_FILE_H
#define SHARED_NAMED_FILE_H

#include <cstddef>
#include <cstdio>
#include <csignal>
#include <dirent.h>
#include <string>
#include <sys/types.h>

// Opens `path` for reading. `extraFlags` adds open flags (O_NOFOLLOW, say). Answers the descriptor,
// blocking again, or -1 with errno.
int OpenNamedInput(const char* path, int extraFlags = 0);

// The same as a stream; `mode` is "r" or "rb". nullptr with errno on a refusal.
std::FILE* OpenNamedInputStream(const char* path, const char* mode = "r", int extraFlags = 0);

// The same for a name the user gave: a pipe or FIFO is taken too (a FIFO waits for its writer). Only
// for a file read once from start to end: a file read twice or by seeking stays a regular file.
int OpenUserInput(const char* path, int extraFlags = 0);
std::FILE* OpenUserInputStream(const char* path, const char* mode = "r", int extraFlags = 0);

// A directory by name, for its entries or as the place of later openat calls: opened without waiting
// (anything but a directory is refused with ENOTDIR before it is opened). `extraFlags` as above.
int OpenNamedDirectory(const char* path, int extraFlags = 0);
DIR* OpenNamedDirectoryStream(const char* path, int extraFlags = 0);

// Opens `path` for writing with `flags` (the access mode and O_CREAT, O_TRUNC, O_APPEND, O_EXCL,
// O_NOFOLLOW as the caller needs), creating it with `mode`. A FIFO or a directory is refused before
// anything is written; a regular file found is truncated only when O_TRUNC is asked.
int OpenNamedOutput(const char* path, int flags, mode_t mode = 0666);

// The same for `name` in the directory open as `dirFd` (openat), so that a directory checked once
// (opened with O_NOFOLLOW, say) is the one written in.
int OpenNamedOutputAt(int dirFd, const char* name, int flags, mode_t mode = 0666);

// The same as a stream; `mode` is "w", "wb", "a" or "ab" (a "+" is allowed).
std::FILE* OpenNamedOutputStream(const char* path, const char* mode, int extraFlags = 0);

// The same for a name the user gave: a pipe or FIFO is taken too (a FIFO waits for its reader).
int OpenUserOutput(const char* path, int flags, mode_t mode = 0666);
std::FILE* OpenUserOutputStream(const char* path, const char* mode, int extraFlags = 0);
// The record of one new file this process made beside a file it replaces (mkostemp), until it is put
// in place or removed. A terminating signal (SIGHUP, SIGINT, SIGQUIT, SIGTERM) that ends the process
// first removes every file still recorded, and only those: the handler reads a fixed table of this
// process's own records and does nothing but unlink them, then ends the process as the signal would.
class TemporaryFileRecord {
  public:
    TemporaryFileRecord() = default;
    ~TemporaryFileRecord() { Forget(); }
    TemporaryFileRecord(const TemporaryFileRecord&) = delete;
    TemporaryFileRecord& operator=(const TemporaryFileRecord&) = delete;

    // Makes the new file from `name` (a template ending in XXXXXX, filled in) and records it; its
    // descriptor (close-on-exec), or -1 with errno (also when the table is full, EMFILE, or the
    // name too long to record, ENAMETOOLONG: the file is then not left either).
    int Make(char* name);
    // The file was put in place (renamed or linked) or removed: no longer this record's.
    void Forget();

  private:
    int slot_ = -1;
};

// Holds off the terminating signals in this thread while in scope, so that a rename and the end of
// its record, or the making of a file and its record, are never parted by one.
class TerminatingSignalsHeld {
  public:
    TerminatingSignalsHeld();
    ~TerminatingSignalsHeld();
    TerminatingSignalsHeld(const TerminatingSignalsHeld&) = delete;
    TerminatingSignalsHeld& operator=(const TerminatingSignalsHeld&) = delete;

  private:
    sigset_t old_{};
};

// A named output that is written whole or not at all. A regular file that stands at the name, or a name
// where nothing stands, is written into a new file beside it (same directory) that Commit puts in its
// place once the text is complete and on disk, so that a failed or interrupted write leaves the old file
// as it was; the new file keeps the old one's permission bits (and, when root writes, its owner), or takes
// `mode` less the umask. Any other output OpenUserOutput takes (a character device: /dev/null, a
// terminal; a pipe or FIFO the user named) is written as it is. A writer that is not committed leaves nothing behind.
class NamedOutputFile {
  public:
    NamedOutputFile() = default;
    ~NamedOutputFile();
    NamedOutputFile(const NamedOutputFile&) = delete;
    NamedOutputFile& operator=(const NamedOutputFile&) = delete;

    // Checks `path` as OpenUserOutput does and makes the new file. `extraFlags` adds open flags:
    // O_NOFOLLOW refuses a link at `path` (ELOOP); without it a link to a file has its target replaced.
    // False with errno.
    bool Open(const char* path, mode_t mode = 0666, int extraFlags = 0);
    // Appends `size` bytes. False with errno; the first failure is kept for Commit.
    bool Write(const void* data, size_t size);
    // Puts what was written in place (flushed to disk, then renamed over the name). False with errno
    // when any write or this last step failed; the old file is then untouched.
    bool Commit();
    // Drops what was written; the name keeps what it had.
    void Discard();

  private:
    int fd_ = -1;
    bool replacing_ = false;  // a new file beside the name, renamed over it by Commit
    int error_ = 0;           // the first failed write
    mode_t mode_ = 0;
    uid_t uid_ = static_cast<uid_t>(-1);
    gid_t gid_ = static_cast<gid_t>(-1);
    std::string target_;      // the name the new file replaces
    std::string temporary_;   // the new file's own name
    TemporaryFileRecord record_;
};

// For main, first thing: a standard descriptor (0, 1, 2) that is closed at start is opened on /dev/null,
// so that no file the program opens takes its number. It is opened the other way round (standard input
// for writing, the outputs for reading), as the C library does for set-id programs: every use of it
// fails (EBADF) as a closed one would, so output written there counts as lost, as for a closed pipe.
void KeepStandardDescriptors();

// For main: the terminating signals that are at their default (an ignored one stays ignored) remove the
// recorded new files before they end the process.
void RemoveTemporaryFilesOnSignal();

// `size` bytes of `data` as the whole content of `path`, through a NamedOutputFile. False with errno.
bool WriteNamedFile(const char* path, const void* data, size_t size, mode_t mode = 0666, int extraFlags = 0);

// Reads the whole of a named input into `out`. False with errno on a refusal, a read error or a file
// longer than `limit` (EFBIG); `out` then holds nothing.
bool ReadNamedFile(const char* path, std::string& out, size_t limit = static_cast<size_t>(-1));

// Reads the rest of an open stream into `out`; false with errno on a read error or past `limit`.
bool ReadStream(std::FILE* file, std::string& out, size_t limit = static_cast<size_t>(-1));

// An output stream's writes so far arrived: no write failed and the buffer flushes. errno on failure.
bool FlushOutputStream(std::FILE* file);

// Closes an output stream; false with errno when any write, the last flush or the close failed.
// The stream is closed either way. A null stream is a success.
bool CloseOutputStream(std::FILE* file);

#endif
