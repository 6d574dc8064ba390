// A syslog receiver for the in-server tests: what the library logs, read back as text.
#ifndef VOSKA_TESTS_SIM_SYSLOG_H
#define VOSKA_TESTS_SIM_SYSLOG_H

#include "libvoska_api.h"

#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

// Messages the library sends to syslog, received on our own "/dev/log" inside the server by a
// thread of their own (a full socket would block the library's sends).
class SyslogSink {
public:
    SyslogSink() {
        ::umount2("/dev/log", MNT_DETACH);
        ::unlink("/dev/log");
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "/dev/log");
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (bound_)
            reader_ = std::thread([this] { read(); });
    }
    ~SyslogSink() { stop(); }
    bool bound() const { return bound_; }
    // Everything received so far; the sink stops.
    std::string drain() {
        stop();
        return text_;
    }

private:
    void read() {
        char buf[4096];
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                text_.append(buf, static_cast<size_t>(n)).push_back('\n');
        }
    }
    void stop() {
        // Messages already sent are still queued: read them before the thread ends.
        libvoska_syslog_enable(0);
        stopping_ = true;
        if (reader_.joinable())
            reader_.join();
        if (fd_ >= 0) {
            char buf[4096];
            for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
                text_.append(buf, static_cast<size_t>(n)).push_back('\n');
            ::close(fd_);
            fd_ = -1;
        }
    }
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
    std::string text_;
};

#endif
