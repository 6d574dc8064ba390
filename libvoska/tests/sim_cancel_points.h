// Cancellations at a chosen cancellation point, for the tests that cancel a library call at each point
// it reaches in turn. The test program that links sim_cancel_points.cpp stands in front of the C
// library's cancellation points, and with them the library's (linked into it): the n-th point this
// thread reaches with its cancellation enabled acts on a cancellation, as the call would if another
// thread had cancelled it just then. A point the simulated server's driver reaches for itself is not
// counted: that is the operating system's, not the call's.
#ifndef SIM_CANCEL_POINTS_H
#define SIM_CANCEL_POINTS_H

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

}  // namespace cancel_points

#endif
