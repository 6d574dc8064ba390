// Stands in front of the C library's cancellation points (sim_cancel_points.h).
#include "sim_cancel_points.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>

namespace cancel_points {

// Cancels a thread at a chosen cancellation point, so that a test can see what a call leaves
// behind at each one. The functions at the end carry the C library's own names; each passes its
// caller's address to reached() and then goes on to the library's function. cancel_at_each_point
// runs the call in a fresh thread per round, and run_cancelled loads that thread's cancel_in with
// the round's number. reached() counts it down and cancels the thread at zero. The counter is per
// thread, so other threads, including those the call starts, pass through uncounted.
thread_local long cancel_in = 0;
// Load address of a shared object whose own calls are not counted. While it is null, callers from
// everywhere count.
const void* driver_base = nullptr;

namespace {

// Maps a code address to the load address of the object that contains it, or null if no loaded
// object does. A null result never equals a set driver_base, so such a caller is counted.
const void* base_of(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

// One point reached from `caller`: the counted one acts on a cancellation before the call is made,
// where the C library acts on one that is pending.
void reached(const void* caller) {
    // Threads that are not counting leave here, before the costlier address lookup. The counter is
    // also 0 once the cancellation has fired, so cleanup code that runs during the unwinding is
    // not cancelled again.
    if (cancel_in <= 0 || (driver_base != nullptr && base_of(caller) == driver_base))
        return;
    // There is no call that only reads the cancel state, so it is swapped for DISABLE and put
    // straight back.
    int state = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    pthread_setcancelstate(state, nullptr);
    // The order matters: a point passed with cancellation disabled is not counted, as the C
    // library would not act there. With cancel_in at 2, the first enabled point brings it to 1 and
    // returns, the second brings it to 0 and goes on.
    if (state != PTHREAD_CANCEL_ENABLE || --cancel_in != 0)
        return;
    // Under the default deferred type the request only becomes pending here; pthread_testcancel
    // then acts on it, and the thread unwinds without making the real call.
    pthread_cancel(pthread_self());
    pthread_testcancel();
}

template <class F>
F next(const char* name) {
    // RTLD_NEXT looks past this object to the next definition of the name; a plain lookup could
    // find the wrapper itself and recurse. The cast is unchecked, so F must match the real
    // signature.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Names only: being listed does not mean being counted, as with accept, which has no wrapper
// below. Variants such as open64 and __open_2 are listed because a binary may refer to those
// instead of open.
const std::set<std::string>& cancellation_points() {
    // The points POSIX requires, then those it allows that the C library acts on (its stdio reads
    // and writes, getrandom).
    static const std::set<std::string> points = {
        "accept", "aio_suspend", "clock_nanosleep", "close", "connect", "creat", "fcntl", "fdatasync", "fsync",
        "getmsg", "getpmsg", "lockf", "mq_receive", "mq_send", "mq_timedreceive", "mq_timedsend", "msgrcv", "msgsnd",
        "msync", "nanosleep", "open", "openat", "pause", "poll", "pread", "pselect", "pthread_cond_timedwait",
        "pthread_cond_wait", "pthread_join", "pthread_testcancel", "putmsg", "putpmsg", "pwrite", "read", "readv",
        "recv", "recvfrom", "recvmsg", "select", "sem_timedwait", "sem_wait", "send", "sendmsg", "sendto",
        "sigsuspend", "sigtimedwait", "sigwait", "sigwaitinfo", "sleep", "system", "tcdrain", "usleep", "wait",
        "waitid", "waitpid", "write", "writev", "open64", "__open_2", "__open64_2", "openat64", "__openat_2", "ppoll",
        "epoll_wait", "accept4", "fcntl64", "pread64", "pwrite64", "getrandom", "fgets", "fread", "fwrite", "fputs",
        "fflush", "printf", "puts", "fprintf", "vfprintf", "getline", "getdelim", "fgetc", "getc", "fputc", "putc",
        "eventfd_read", "eventfd_write",
    };
    return points;
}

// Each point the program stands in front of, defined below with its name.
namespace {

// Only points at the caller's function object, so both must outlive the thread;
// cancel_at_each_point joins before its copy goes out of scope.
struct cancelled_call {
    const std::function<void()>* call;
    long point;
};

void* run_cancelled(void* arg) {
    const auto* c = static_cast<const cancelled_call*>(arg);
    // Set inside the new thread because the variable is thread-local; setting it in the creating
    // thread would count that one instead.
    cancel_in = c->point;
    (*c->call)();
    // Ends the count, so that points passed while the thread shuts down do not trigger a
    // cancellation.
    cancel_in = 0;
    return nullptr;
}

}  // namespace

// Counts directory entries, including ".", ".." and the descriptor opendir itself holds: with 0, 1
// and 2 open the result is 6. Use it to compare before and after, not as an exact number. A failed
// opendir gives 0.
size_t open_descriptors() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

// The kernel lists children under the thread that created them, so all threads of the process are
// visited and the results merged. A thread that ends during the walk has no readable file and adds
// nothing.
std::set<std::string> child_processes() {
    std::set<std::string> pids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
            for (std::string pid; in >> pid;)
                pids.insert(pid);
        }
        closedir(d);
    }
    return pids;
}

// Returns how many points were cancelled before the round that stopped. A call with three points
// is cancelled in rounds 1 to 3, completes in round 4, and gives 3. The call is repeated from the
// start each round, so it must bear that. A false from after, or a thread that cannot be created,
// also ends the loop with n - 1, so the number alone does not tell why it stopped.
long cancel_at_each_point(const std::function<void()>& call, const std::function<bool(long)>& after) {
    for (long n = 1;; ++n) {
        cancelled_call arg{&call, n};
        pthread_t thread;
        if (pthread_create(&thread, nullptr, run_cancelled, &arg) != 0)
            return n - 1;
        void* result = nullptr;
        pthread_join(thread, &result);
        // after is evaluated first, so it also runs for the round in which the call completed.
        if (!after(n) || result != PTHREAD_CANCELED)
            return n - 1;
    }
}

// The # operator takes its argument unexpanded, so a name that a header also defines as a macro
// stays as written.
#define WATCHED(name) #name
// Nothing ties this list to the definitions below: adding or removing a wrapper means changing it
// by hand.
const std::set<std::string>& watched_points() {
    static const std::set<std::string> names = {
        WATCHED(close), WATCHED(fcntl), WATCHED(fsync), WATCHED(nanosleep), WATCHED(open), WATCHED(openat),
        WATCHED(poll), WATCHED(pread), WATCHED(pwrite), WATCHED(read), WATCHED(write), WATCHED(sleep),
        WATCHED(usleep), WATCHED(waitpid), WATCHED(sigtimedwait), WATCHED(sem_wait), WATCHED(pthread_join),
        WATCHED(pthread_cond_wait), WATCHED(getrandom), WATCHED(fgets), WATCHED(fread), WATCHED(fwrite),
        WATCHED(fputs), WATCHED(fflush), WATCHED(printf), WATCHED(puts), WATCHED(eventfd_read),
    };
    return names;
}
#undef WATCHED

}  // namespace cancel_points

using cancel_points::reached;
using cancel_points::next;

// Has to be a macro: inside a helper function, the return address would lie in the wrapper rather
// than in the code that called it.
#define CALLER __builtin_return_address(0)

extern "C" {

// A cancellation here comes before the real close, so the descriptor stays open and shows up in
// open_descriptors().
int close(int fd) {
    reached(CALLER);
    // Looked up on the first call and kept; initialisation of a local static is thread-safe, so
    // concurrent first calls are fine.
    static auto real = next<int (*)(int)>("close");
    return real(fd);
}

int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    // Read as a pointer whatever the command, so that integer and struct arguments go through one
    // path unchanged.
    void* arg = va_arg(ap, void*);
    va_end(ap);
    // Only the waiting lock commands are cancellation points.
    if (cmd == F_SETLKW || cmd == F_OFD_SETLKW)
        reached(CALLER);
    static auto real = next<int (*)(int, int, void*)>("fcntl");
    return real(fd, cmd, arg);
}

int fsync(int fd) {
    reached(CALLER);
    static auto real = next<int (*)(int)>("fsync");
    return real(fd);
}

int nanosleep(const struct timespec* req, struct timespec* rem) {
    reached(CALLER);
    static auto real = next<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    return real(req, rem);
}

// open and openat take a mode only when they may create the file.
bool takes_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    // The argument may be read only if the caller passed one. O_TMPFILE contains the O_DIRECTORY
    // bit, so takes_mode compares its whole value; otherwise a plain directory open would read a
    // mode that is not there.
    const mode_t mode = takes_mode(flags) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    reached(CALLER);
    static auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = takes_mode(flags) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    reached(CALLER);
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}

// Counted even with a timeout of 0, when the real call would not wait.
int poll(struct pollfd* fds, nfds_t n, int timeout) {
    reached(CALLER);
    static auto real = next<int (*)(struct pollfd*, nfds_t, int)>("poll");
    return real(fds, n, timeout);
}

ssize_t pread(int fd, void* buf, size_t n, off_t off) {
    reached(CALLER);
    static auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return real(fd, buf, n, off);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
    reached(CALLER);
    static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return real(fd, buf, n, off);
}

ssize_t read(int fd, void* buf, size_t n) {
    reached(CALLER);
    static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, buf, n);
}

ssize_t write(int fd, const void* buf, size_t n) {
    reached(CALLER);
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, buf, n);
}

unsigned int sleep(unsigned int seconds) {
    reached(CALLER);
    static auto real = next<unsigned int (*)(unsigned int)>("sleep");
    return real(seconds);
}

int usleep(useconds_t usec) {
    reached(CALLER);
    static auto real = next<int (*)(useconds_t)>("usleep");
    return real(usec);
}

// A cancellation here leaves the child unreaped, since the real call is not made.
pid_t waitpid(pid_t pid, int* status, int options) {
    reached(CALLER);
    static auto real = next<pid_t (*)(pid_t, int*, int)>("waitpid");
    return real(pid, status, options);
}

int sigtimedwait(const sigset_t* set, siginfo_t* info, const struct timespec* timeout) {
    reached(CALLER);
    static auto real = next<int (*)(const sigset_t*, siginfo_t*, const struct timespec*)>("sigtimedwait");
    return real(set, info, timeout);
}

int sem_wait(sem_t* sem) {
    reached(CALLER);
    static auto real = next<int (*)(sem_t*)>("sem_wait");
    return real(sem);
}

// cancel_at_each_point joins through this wrapper too; its own thread normally has cancel_in at 0,
// so that join passes uncounted.
int pthread_join(pthread_t thread, void** result) {
    reached(CALLER);
    static auto real = next<int (*)(pthread_t, void**)>("pthread_join");
    return real(thread, result);
}

int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
    reached(CALLER);
    // glibc exports this symbol in two versions with different condition variable layouts, and a
    // lookup without a version may return the old one. The version string is therefore fixed here.
    static auto real = reinterpret_cast<int (*)(pthread_cond_t*, pthread_mutex_t*)>(
        dlvsym(RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2"));
    return real(cond, mutex);
}

ssize_t getrandom(void* buf, size_t n, unsigned int flags) {
    reached(CALLER);
    static auto real = next<ssize_t (*)(void*, size_t, unsigned int)>("getrandom");
    return real(buf, n, flags);
}

char* fgets(char* s, int n, FILE* f) {
    reached(CALLER);
    static auto real = next<char* (*)(char*, int, FILE*)>("fgets");
    return real(s, n, f);
}

size_t fread(void* p, size_t size, size_t n, FILE* f) {
    reached(CALLER);
    static auto real = next<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
    return real(p, size, n, f);
}

// Counts each call, even one that only fills the stream's buffer, where the C library would reach
// no write.
size_t fwrite(const void* p, size_t size, size_t n, FILE* f) {
    reached(CALLER);
    static auto real = next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    return real(p, size, n, f);
}

int fputs(const char* s, FILE* f) {
    reached(CALLER);
    static auto real = next<int (*)(const char*, FILE*)>("fputs");
    return real(s, f);
}

int fflush(FILE* f) {
    reached(CALLER);
    static auto real = next<int (*)(FILE*)>("fflush");
    return real(f);
}

int printf(const char* format, ...) {
    reached(CALLER);
    va_list ap;
    va_start(ap, format);
    // Variable arguments cannot be handed on to the real printf, so vprintf takes the list. It has
    // no wrapper here, so the call counts once.
    const int n = vprintf(format, ap);
    va_end(ap);
    return n;
}

int eventfd_read(int fd, eventfd_t* value) {
    reached(CALLER);
    static auto real = next<int (*)(int, eventfd_t*)>("eventfd_read");
    return real(fd, value);
}

// Compilers may turn a printf of a fixed line into puts, so both names need a wrapper.
int puts(const char* s) {
    reached(CALLER);
    static auto real = next<int (*)(const char*)>("puts");
    return real(s);
}

}  // extern "C"
