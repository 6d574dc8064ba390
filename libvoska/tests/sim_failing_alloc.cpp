// Replaces the program's allocation functions with ones that fail when a test asks (sim_failing_alloc.h).
#include "sim_failing_alloc.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace failing_alloc {

thread_local long fail_in = 0;
const void* driver_base = nullptr;

const void* base_of(const void* address) {
    Dl_info info{};
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

namespace {

bool driver_allocates() {
    void* frames[64];
    const int n = backtrace(frames, 64);
    for (int i = 1; i < n; ++i)
        if (base_of(frames[i]) == driver_base)
            return true;
    return false;
}

// The allocator the program would have used: the C library's, or the sanitizer's in front of it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" void* __interceptor_malloc(std::size_t);
extern "C" void* __interceptor_calloc(std::size_t, std::size_t);
extern "C" void* __interceptor_realloc(void*, std::size_t);
inline __attribute__((always_inline)) void* real_malloc(std::size_t n) { return __interceptor_malloc(n); }
inline __attribute__((always_inline)) void* real_calloc(std::size_t n, std::size_t size) {
    return __interceptor_calloc(n, size);
}
inline __attribute__((always_inline)) void* real_realloc(void* p, std::size_t n) { return __interceptor_realloc(p, n); }
#else
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
inline __attribute__((always_inline)) void* real_malloc(std::size_t n) { return __libc_malloc(n); }
inline __attribute__((always_inline)) void* real_calloc(std::size_t n, std::size_t size) {
    return __libc_calloc(n, size);
}
inline __attribute__((always_inline)) void* real_realloc(void* p, std::size_t n) { return __libc_realloc(p, n); }
#endif

// True when this allocation is the one asked to fail. The look at the stack is made only then, so
// that an allocation made while it looks (the unwinder's) is not counted.
thread_local bool looking = false;
bool fails_now() {
    if (fail_in <= 0 || looking)
        return false;
    looking = true;
    const bool driver = driver_allocates();
    looking = false;
    return !driver && --fail_in == 0;
}

void* allocate(std::size_t n) {
    if (fails_now())
        throw std::bad_alloc();
    if (void* p = real_malloc(n != 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace
}  // namespace failing_alloc

void* operator new(std::size_t n) { return failing_alloc::allocate(n); }
void* operator new[](std::size_t n) { return failing_alloc::allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return failing_alloc::allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// The C library's allocation functions, for its own allocations (a directory stream, a stdio buffer,
// a thread's storage) and the program's. Each hands on to the allocator by a tail call, so that the
// allocator sees its caller as the allocation's (the leak checker leaves the dynamic loader's own
// allocations alone by that caller).
#define FAILING_ALLOC_TAIL __attribute__((optimize("O2", "omit-frame-pointer", "optimize-sibling-calls")))
extern "C" FAILING_ALLOC_TAIL void* malloc(std::size_t n) {
    if (failing_alloc::fails_now()) {
        errno = ENOMEM;
        return nullptr;
    }
    return failing_alloc::real_malloc(n);
}
extern "C" FAILING_ALLOC_TAIL void* calloc(std::size_t n, std::size_t size) {
    if (failing_alloc::fails_now()) {
        errno = ENOMEM;
        return nullptr;
    }
    return failing_alloc::real_calloc(n, size);
}
extern "C" FAILING_ALLOC_TAIL void* realloc(void* p, std::size_t n) {
    if (failing_alloc::fails_now()) {
        errno = ENOMEM;
        return nullptr;
    }
    return failing_alloc::real_realloc(p, n);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
