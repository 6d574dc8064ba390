/*
 * Checks the exact library version text and that buf[19] stays untouched.
 */
#include "libvoska_api.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(LibVersion, TextAndBound) {
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    VSK_GetLibVer(buf);
    EXPECT_STREQ(buf, "12.0.1241");
    EXPECT_EQ(buf[19], 'x');
}
