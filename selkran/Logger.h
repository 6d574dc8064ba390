// Logger: the component log. Every message is echoed to stdout (unless silent) and appended to the log.
#ifndef SELKRAN_LOGGER_H
#define SELKRAN_LOGGER_H

#include "Descriptor.h"

#include <string>
#include <string_view>

inline constexpr const char* kComponentLogPath = "/var/qzt/Component.log";

class Logger {
public:
    // Creates the log's directory (0755) and the log file itself; what fails here shows on the first write.
    explicit Logger(std::string path = kComponentLogPath);

    Logger& Write(const char* text);
    Logger& Write(std::string_view text);
    Logger& Write(std::wstring_view text);  // written narrow, one byte per character
    Logger& Write(int value);

    void SetSilent(bool silent) { silent_ = silent; }
    bool Silent() const { return silent_; }
    const std::string& Path() const { return path_; }

    // The log opened for appending; a symlink as the log, a symlink as its directory that neither root
    // nor we made, and anything but a regular file or a character device, are refused (invalid fd).
    UniqueFd OpenForAppend() const;

    // At the end of a run: when the echo on standard output was lost (a closed pipe, a full disk),
    // says so on standard error and in the log. The log holds every line the echo lost.
    void TellLostEcho();

private:
    void Emit(std::string_view bytes);

    std::string path_;
    bool silent_ = false;
    int echoError_ = 0;  // why the first echo failed, 0 while none has
};

#endif
