// Holds the precompiled GoogleTest header that every test program of the build reuses (see
// voska_test_programs in the top-level CMakeLists.txt); it has no tests of its own.
#include <gtest/gtest.h>
