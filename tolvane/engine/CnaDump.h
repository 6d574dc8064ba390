// The "DUMP" command's side in the adapter I/O: the name of a converged controller's dump file
// (directory, host name, serial number and time) and the hand-over to the management library,
// which writes the file.
#ifndef TOLVANE_CNA_DUMP_H
#define TOLVANE_CNA_DUMP_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

inline constexpr uint32_t kDumpNoKova = 72;
inline constexpr uint32_t kDumpNoController = 71;
inline constexpr uint32_t kHostNameTooLong = 4;
inline constexpr size_t kHostNameMax = 64;
inline constexpr size_t kDumpDirectoryMax = 126;
inline constexpr size_t kDumpNameMax = 255;
// Where the dump goes when the current directory cannot be had or is too long for the name.
inline constexpr const char* kDumpFallbackDirectory = "/usr/sbin/tolvane";

// Writes the firmware log of the converged function's controller into a new ".vdx" file and prints
// "Successfully created %s.\n". 0; 72 (WIN_Error too) without the management library; 71 when the
// adapter names no controller; 4 when the directory leaves no room for the file name; a failure of
// the property read or of the dump.
uint32_t Dump(uint32_t adapter, uint32_t ignored, int mode, int extra);

// The node name (at most length - 1 characters and a terminator), "DEFAULTHostName" when uname
// fails. 0; 4 when length exceeds 64.
int GetHostName(char* buffer, size_t length);

// The dump file's directory with its trailing "/": the current one when it can be had and has at
// most 126 characters, else "/usr/sbin/tolvane/".
std::string VdxDumpDirectory();
// "%y%m%d-%H%M%S" of the local time; empty when the local time cannot be had.
std::string VdxTimeStamp(const std::time_t* when);
// "%s%s_%s_%s.vdx" of the directory, the host name and serial number (each reduced to the
// characters a file name may take: no "/", no leading dot) and the time stamp; at most 255 characters,
// the serial number and then the host name shortened to fit; empty when the directory leaves no room.
std::string VdxDumpFileName(const std::string& directory, const char* hostName, const char* serial,
                            const std::string& stamp);

#endif
