// Host locks on every way out, on the simulated server (libvoska/tests/fcoe.srv): entry points whose
// allocations fail one after another throw nothing and leave every host free, and VSK_FreeDiagEnv
// frees a host only once the board call that holds it is done.
#include "libvoska_api.h"
#include "sim_failing_alloc.h"
#include "sim_journal.h"
#include "vsk_api.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <thread>
#include <vector>

using failing_alloc::base_of;
using failing_alloc::driver_base;
using failing_alloc::fail_in;

namespace {

// A pause the simulated server does not fast-forward.
void pause_ms(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    ppoll(nullptr, 0, &ts, nullptr);
}

constexpr uint32_t kFc4 = 0;  // host0, SLI-4 Fibre Channel
constexpr uint32_t kFc3 = 1;  // host1, SLI-3 Fibre Channel behind the bridge chip

class HostLocks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim_state().empty());
        void* frames[1];
        backtrace(frames, 1);  // loads the unwinder before any allocation is watched
        // The driver's system calls come first: they are what the preloaded driver replaces.
        driver_base = base_of(dlsym(RTLD_DEFAULT, "ioctl"));
        ASSERT_NE(driver_base, nullptr);
        std::vector<VSK_BRDINFO> ba(8);
        ASSERT_EQ(VSK_InitDiagEnv(ba.data(), 8), 5u);
    }
};

// Hosts whose lock some thread still holds.
std::vector<uint32_t> held_hosts() {
    std::vector<uint32_t> held;
    for (vsk_host* h = vsk_host_list.get(); h != nullptr; h = h->next.get()) {
        if (pthread_rwlock_trywrlock(h->rwlock.native()) != 0)
            held.push_back(h->id);
        else
            h->rwlock.unlock();
    }
    return held;
}

TEST_F(HostLocks, EveryAllocationOfABoardCallFailingLeavesNoHostHeldAndThrowsNothing) {
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"SetBrdEnv online", [] { SetBrdEnv(kFc4, DDI_ONDI); }},
        {"SetBrdEnv show", [] { SetBrdEnv(kFc4, DDI_SHOW); }},
        {"SetDiagEnv online", [] { SetDiagEnv(DDI_ONDI); }},
        {"VSK_ResetAdapter selective", [] { VSK_ResetAdapter(kFc4, SLI_RESET_SELECTIVE); }},
        {"VSK_ResetAdapter firmware", [] { VSK_ResetAdapter(kFc4, SLI_RESET_FW_RESET); }},
        {"VSK_ConfigLoopback behind the bridge chip", [] { VSK_ConfigLoopback(kFc3, 1, 15); }},
    };
    for (const Case& c : cases) {
        // The n-th allocation fails, for n = 1, 2, ... until the call makes no n-th.
        long failed = 0;
        for (long n = 1; n < 500; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(n));
            bool threw = false;
            fail_in = n;
            try {
                c.call();
            } catch (...) {
                threw = true;
            }
            const bool hit = fail_in == 0;
            fail_in = 0;
            const std::vector<uint32_t> held = held_hosts();
            EXPECT_FALSE(threw);
            EXPECT_EQ(held, std::vector<uint32_t>{});
            if (threw || !held.empty() || !hit)
                break;
            ++failed;
        }
        EXPECT_GT(failed, 0) << c.name;
    }
}

// A board call holds its host's read lock while it runs: VSK_FreeDiagEnv waits for it before the
// host goes.
TEST_F(HostLocks, FreeingTheEnvironmentWaitsForTheBoardCallThatHoldsAHost) {
    vsk_host* host = vsk_host_find_by_idx(vsk_host_list.get(), static_cast<int>(kFc3));
    ASSERT_NE(host, nullptr);
    std::atomic<bool> freed{false};
    std::thread freeing([&] {
        VSK_FreeDiagEnv();
        freed = true;
    });
    pause_ms(300);
    EXPECT_FALSE(freed);
    EXPECT_EQ(host->id, 1u);  // still the library's record (AddressSanitizer would see it freed)
    host->rwlock.unlock();
    freeing.join();
    EXPECT_TRUE(freed);
    EXPECT_FALSE(vsk_host_list);
}

}  // namespace
