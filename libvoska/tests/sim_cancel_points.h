// Cancellations at a chosen cancellation point, for the tests that cancel a library call at each point
// it reaches in turn. The test program that links sim_cancel_points.cpp stands in front of the C
// library's cancellation points, and with them the library's (linked into it): the n-th point this
// thread reaches with its cancellation enabled acts on a cancellation, as the call would if another
// thread had cancelled it just then. A point the simulated server's driver reaches for itself is not
// counted: that is the operating system's, not the call's.
#ifndef SIM_CANCEL_POINTS_H
#define SIM_CANCEL_POINTS_H

#include <functional>
#include <set>
#include <string>

namespace cancel_points {

// > 0: this thread is cancelled at its cancel_in-th cancellation point from now (the count is then 0).
extern thread_local long cancel_in;
// The load base of the simulated driver; set it before the first cancellation is asked for.
extern const void* driver_base;

// The functions of the C library that act on a cancellation (the points POSIX names, those it allows
// and the C library acts on), and of them those this program stands in front of.
const std::set<std::string>& cancellation_points();
const std::set<std::string>& watched_points();

// What a cancelled call could leave behind: the descriptors this process has open, and the processes
// it started and has not reaped (of any of its threads).
size_t open_descriptors();
std::set<std::string> child_processes();

// AddressSanitizer's own runtime stops a thread whose cancellation unwinds through instrumented
// frames (its stack check fails in __asan_handle_no_return): cancellations run in the normal build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCancellationRuns = false;
#else
constexpr bool kCancellationRuns = true;
#endif

// Makes `call` on a thread of its own cancelled at its first cancellation point, then on another at
// its second, ... until one returns before its n-th; `after` runs once each has ended (with n) and
// stops the sweep by answering false. The points met: the number of calls that were cancelled.
long cancel_at_each_point(const std::function<void()>& call, const std::function<bool(long)>& after);

}  // namespace cancel_points

#endif
