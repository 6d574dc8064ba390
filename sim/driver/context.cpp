// Process-wide context of the simulated driver.
#include "context.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <vector>
#include <unistd.h>

extern char* program_invocation_short_name;

namespace simdrv {

namespace {
thread_local int tInside = 0;
thread_local int tCancelState = PTHREAD_CANCEL_ENABLE;

Context* gCtx = nullptr;
std::once_flag gOnce;

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

// A kernel's work for a call is no cancellation point: the driver's own calls (the journal, the
// state files) must not act on the thread's cancellation either. The outermost scope holds it off
// and gives it back.
Inside::Inside() {
    if (tInside++ == 0) pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &tCancelState);
}
Inside::~Inside() {
    if (--tInside == 0) pthread_setcancelstate(tCancelState, nullptr);
}
bool Inside::active() { return tInside > 0; }

const Context& ctx() {
    std::call_once(gOnce, [] {
        Inside in;
        int saved = errno;
        // Kept for the life of the process: interposed calls may come from exit handlers.
        gCtx = std::make_unique<Context>().release();
        const char* st = getenv("SIMHOST_STATE");
        const char* srv = getenv("SIMHOST_SERVER");
        std::string err;
        if (st && *st && srv && *srv && sim::loadServer(srv, gCtx->server, err)) {
            gCtx->state = st;
            gCtx->active = true;
        }
        errno = saved;
    });
    return *gCtx;
}

namespace real {
int open(const char* path, int flags, mode_t mode) {
    static auto f = next<int (*)(const char*, int, ...)>("open");
    return f(path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, mode_t mode) {
    static auto f = next<int (*)(int, const char*, int, ...)>("openat");
    return f(dirfd, path, flags, mode);
}
int close(int fd) {
    static auto f = next<int (*)(int)>("close");
    return f(fd);
}
int ioctl(int fd, unsigned long req, void* arg) {
    static auto f = next<int (*)(int, unsigned long, ...)>("ioctl");
    return f(fd, req, arg);
}
ssize_t write(int fd, const void* buf, size_t n) {
    static auto f = next<ssize_t (*)(int, const void*, size_t)>("write");
    return f(fd, buf, n);
}
int socket(int domain, int type, int protocol) {
    static auto f = next<int (*)(int, int, int)>("socket");
    return f(domain, type, protocol);
}
}  // namespace real

std::string who() {
    return "pid=" + std::to_string(getpid()) + " prog=" + (program_invocation_short_name ? program_invocation_short_name : "?");
}

namespace {

std::vector<std::mutex*>& forkMutexes() {
    static std::vector<std::mutex*> all;
    return all;
}

void lockAll() {
    for (std::mutex* m : forkMutexes()) m->lock();
}

void unlockAll() {
    for (auto it = forkMutexes().rbegin(); it != forkMutexes().rend(); ++it) (*it)->unlock();
}

}  // namespace

bool forkSafe(std::mutex& m) {
    static const bool registered = pthread_atfork(lockAll, unlockAll, unlockAll) == 0;
    forkMutexes().push_back(&m);
    return registered;
}

}  // namespace simdrv
