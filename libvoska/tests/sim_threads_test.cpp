// The library called the way a management agent calls it, on the simulated server
// (libvoska/tests/events.srv): several threads at once reading attributes, rescanning, issuing
// mailbox commands and registering for events while link events flow to a callback that calls back
// in. Every call answers as it does alone; `make tsan` runs this test with ThreadSanitizer, where a
// data race between the threads ends the test with its report.
#include "libvoska_api.h"
#include "sim_events.h"
#include "sim_journal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kHost0 = 2;  // board 0
constexpr uint32_t kBoards = 2;

std::atomic<int> delivered{0};
std::atomic<int> callback_failures{0};

// A link callback that reads the adapter's attributes, as an agent refreshing its view does.
void on_link(uint32_t board, LINKINFO*) {
    HBA_ADAPTERATTRIBUTES a{};
    if (GetAdapterAttributes(board, &a) != 0)
        ++callback_failures;
    ++delivered;
}

// Failed answers of one worker's calls.
struct Tally {
    int attributes = 0, refresh = 0, mailbox = 0, registration = 0;
};

void worker(int n, const std::atomic<bool>& stop, Tally& t) {
    for (int i = 0; !stop; ++i) {
        const uint32_t board = static_cast<uint32_t>(n + i) % kBoards;
        HBA_ADAPTERATTRIBUTES a{};
        if (GetAdapterAttributes(board, &a) != 0)
            ++t.attributes;
        switch ((n + i) % 3) {
        case 0:
            if (RefreshInformation(board) != 0)
                ++t.refresh;
            break;
        case 1: {
            MAILBOX_t mb{};
            if (readrev(board, &mb) != 0)
                ++t.mailbox;
            break;
        }
        default: {
            // A temperature registration reads whether the board senses one; removed again at once.
            const uint32_t id = VSK_RegisterForEvent(board, VSK_EVT_TEMP, 0, 0, nullptr, nullptr);
            if (board == 0 && id == 0)
                ++t.registration;
            if (id != 0)
                VSK_unRegisterForEvent(board, id);
            break;
        }
        }
    }
}

TEST(Threads, ExportsCalledFromSeveralThreadsWhileEventsFlowAnswerAsAlone) {
    ASSERT_FALSE(sim_state().empty());
    VSK_BRDINFO ba[8]{};
    ASSERT_EQ(VSK_InitDiagEnv(ba, 8), kBoards);
    const uint32_t link = VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, reinterpret_cast<vsk_event_func>(on_link), nullptr);
    ASSERT_NE(link, 0u);

    constexpr int kWorkers = 6;
    std::atomic<bool> stop{false};
    std::vector<Tally> tallies(kWorkers);
    std::vector<std::thread> threads;
    for (int n = 0; n < kWorkers; ++n)
        threads.emplace_back(worker, n, std::cref(stop), std::ref(tallies[static_cast<size_t>(n)]));
    // Events flow the whole time: each injection is a process of its own.
    int injected = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < end || injected < 5) {
        if (inject_event(kHost0, TFCDH_EVT_LINKUP) >= 1)
            ++injected;
    }
    EXPECT_TRUE(wait_until([&] { return delivered.load() >= 1; }));
    stop = true;
    for (std::thread& t : threads)
        t.join();

    for (int n = 0; n < kWorkers; ++n) {
        SCOPED_TRACE("worker " + std::to_string(n));
        const Tally& t = tallies[static_cast<size_t>(n)];
        EXPECT_EQ(t.attributes, 0);
        EXPECT_EQ(t.refresh, 0);
        EXPECT_EQ(t.mailbox, 0);
        EXPECT_EQ(t.registration, 0);
    }
    EXPECT_EQ(callback_failures.load(), 0);
    EXPECT_EQ(VSK_unRegisterForEvent(0, link), 0u);
    EXPECT_EQ(VSK_FreeDiagEnv(), 0u);
}

}  // namespace
