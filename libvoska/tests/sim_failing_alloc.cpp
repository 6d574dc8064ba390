// Replaces the program's allocation functions with ones that fail when a test asks (sim_failing_alloc.h).
#include "sim_failing_alloc.h"

#include <dlfcn.h>
#include <execinfo.h>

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

void* allocate(std::size_t n) {
    if (fail_in > 0 && !driver_allocates() && --fail_in == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(n != 0 ? n : 1))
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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
