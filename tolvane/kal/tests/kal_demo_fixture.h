// Fixture of the KAL tests that run inside simhost on the demo server: a library client of their
// own per case, and the demo's controllers by number.
#ifndef TOLVANE_TESTS_KAL_DEMO_FIXTURE_H
#define TOLVANE_TESTS_KAL_DEMO_FIXTURE_H

#include "Kal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

inline KovaTag DemoController(int n) {
    std::vector<uint32_t> tags(KAL_MIN_ARRAY);
    uint32_t count = KAL_MIN_ARRAY;
    EXPECT_EQ(KAL_EnumerateStrandcores(&count, tags.data()), 0);
    return n < static_cast<int>(count) ? static_cast<KovaTag>(tags[static_cast<size_t>(n)]) : -1;
}

class KalDemoServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("SIMHOST_SERVER"), nullptr) << "runs inside simhost";
        char service[256];
        char hierarchy[256];
        ASSERT_EQ(KAL_KOVA_Init(service, hierarchy), 0);
    }
    void TearDown() override { KAL_KOVA_Exit(); }
};

#endif
