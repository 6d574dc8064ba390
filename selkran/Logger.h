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
    // What is left of a record that no line end closed is written now.
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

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

    // A record is the text up to a line end, however many writes chained it ("Flash complete [", the
    // code, "]\n"): it is echoed and appended in one write once whole, so a log that refuses one
    // append loses the record, never a part of it, and its error line never falls inside one. Flush
    // writes what is pending without a line end (before a program that appends to the log runs).
    void Flush();

    // At the end of a run: when the echo on standard output was lost (a closed pipe, a full disk),
    // says so on standard error and in the log. The log holds every line the echo lost.
    void TellLostEcho();

private:
    void Emit(std::string_view bytes);
    void EmitRecord(std::string_view record);

    std::string path_;
    bool silent_ = false;
    int echoError_ = 0;  // why the first echo failed, 0 while none has
    std::string pending_;  // the record being built: the writes since the last line end
};

#endif
