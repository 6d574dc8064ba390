// File helpers for the paths root writes in shared places: links are never followed, and a file
// is replaced whole (temporary file beside it, then rename) so a reader never sees half of it.
#ifndef GRELLAN_FILES_H
#define GRELLAN_FILES_H

#include <string>
#include <sys/types.h>

// A plain file name: not empty, no '/', not "." or "..".
bool isPlainFileName(const std::string& name);

// What a file written here takes: its permission bits, and an owner and group to give it when the
// program runs as root (only root may give a file away; -1 keeps the writer's own).
struct FileAttributes {
    mode_t mode = 0644;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
};

// Reads the whole file, and the attributes of the file read when asked. The file is opened without
// waiting and taken only when it is a regular file; a link at the last component is refused, and a
// read error is a failure, never the end. False with errno set, and nothing in content.
bool readWholeFile(const std::string& path, std::string& content, FileAttributes* attributes = nullptr);

// Replaces path with content: the data goes into a temporary file in the same directory, which is
// then renamed over path (a link standing there is replaced, never followed). False with errno set.
bool writeFileAtomically(const std::string& path, const std::string& content, const FileAttributes& attributes);
bool writeFileAtomically(const std::string& path, const std::string& content, mode_t mode);

// The same, but only where nothing stands at path yet (a link included): false with errno EEXIST
// otherwise, and what stands there is left as it is.
bool writeNewFileAtomically(const std::string& path, const std::string& content, const FileAttributes& attributes);

// Copies src to dst the same way (dst replaced whole), with the given mode. False with errno set.
bool copyFileAtomically(const std::string& src, const std::string& dst, mode_t mode);
// The same, dst taking src's mode, and its owner when the program runs as root, as "cp -p" would.
bool copyFileKeepingAttributes(const std::string& src, const std::string& dst);

#endif
