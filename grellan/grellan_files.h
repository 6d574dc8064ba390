// File helpers for the paths root writes in shared places: links are never followed, and a file
// is replaced whole (temporary file beside it, then rename) so a reader never sees half of it.
#ifndef GRELLAN_FILES_H
#define GRELLAN_FILES_H

#include <string>
#include <sys/types.h>

// A plain file name: not empty, no '/', not "." or "..".
bool isPlainFileName(const std::string& name);

// Reads the whole file (a link at the last component is refused). False with errno set.
bool readWholeFile(const std::string& path, std::string& content);

// Replaces path with content: the data goes into a temporary file in the same directory, which is
// then renamed over path (a link standing there is replaced, never followed). False with errno set.
bool writeFileAtomically(const std::string& path, const std::string& content, mode_t mode);

// Copies src to dst the same way (dst replaced whole). False with errno set.
bool copyFileAtomically(const std::string& src, const std::string& dst, mode_t mode);

#endif
