// Fast-forwarded sleeps: a retry pause costs no time, the server keeps the total.
#include "context.h"
#include "driver.h"
#include "ini.h"

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

namespace simdrv {

bool fastForwardSleep(uint64_t micros) {
    const Context& c = ctx();
    if (!c.active || !c.server.fastSleep) return false;
    {
        Inside in;
        int saved = errno;
        // <state>/sleep: "total_us = N" and "count = N", updated under a lock of its own.
        const std::string path = c.state + "/sleep";
        int lock = real::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock >= 0) {
            while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
            }
            std::string text;
            uint64_t total = 0, count = 0;
            if (sim::readFile(path, text)) {
                unsigned long long t = 0, n = 0;
                if (sscanf(text.c_str(), "total_us = %llu count = %llu", &t, &n) == 2) {
                    total = t;
                    count = n;
                }
            }
            total += micros;
            ++count;
            sim::writeFileAtomic(path, "total_us = " + std::to_string(total) + "\ncount = " + std::to_string(count) + "\n");
            real::close(lock);
        }
        errno = saved;
    }
    // The pause is skipped, not its cancellation point: a sleep acts on a cancellation pending.
    pthread_testcancel();
    return true;
}

}  // namespace simdrv
