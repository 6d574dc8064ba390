// Process-wide context of the simulated driver: the server it belongs to and the real libc calls.
#ifndef SIM_DRIVER_CONTEXT_H
#define SIM_DRIVER_CONTEXT_H

#include "desc.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

namespace simdrv {

struct Context {
    bool active = false;     // inside a simulated server
    std::string state;       // SIMHOST_STATE
    sim::Server server;
};

// The context, loaded on first use. Never fails: outside a server it is inactive.
const Context& ctx();

// Calls into the next definition (libc, or a sanitizer runtime in front of it).
namespace real {
int open(const char* path, int flags, mode_t mode);
int openat(int dirfd, const char* path, int flags, mode_t mode);
int close(int fd);
int ioctl(int fd, unsigned long req, void* arg);
ssize_t write(int fd, const void* buf, size_t n);
int socket(int domain, int type, int protocol);
}  // namespace real

// Marks the calling thread as running driver code, so that interposed calls made by the driver
// itself go straight to libc; the thread's cancellation is held off while it does.
class Inside {
public:
    Inside();
    ~Inside();
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
    static bool active();
};

// "pid=N prog=NAME" for journal lines.
std::string who();

// Keeps a driver mutex usable in a child that a threaded program forks (a library's helper process
// goes on calling into the driver): fork waits until no other thread holds it. Returns true.
bool forkSafe(std::mutex& m);

}  // namespace simdrv

#endif
