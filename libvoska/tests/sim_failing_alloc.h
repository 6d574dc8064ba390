// Allocations that fail on demand, for the tests that make each allocation inside a library call fail
// in turn. The test program that links sim_failing_alloc.cpp replaces the global allocation functions
// and the C library's malloc, calloc and realloc, and with them the library's and the C library's own
// (a directory stream, a stdio buffer, a thread's storage). An allocation the simulated server's driver makes for
// itself never fails: that would not be the operating system failing.
#ifndef SIM_FAILING_ALLOC_H
#define SIM_FAILING_ALLOC_H

namespace failing_alloc {

// > 0: the fail_in-th allocation of this thread from now fails (and the count is then 0); operator
// new throws, malloc, calloc and realloc answer null with ENOMEM.
extern thread_local long fail_in;
// The load base of the simulated driver; set it before the first failure is asked for.
extern const void* driver_base;

// The load base of the object that holds `address`, or null.
const void* base_of(const void* address);

}  // namespace failing_alloc

#endif
