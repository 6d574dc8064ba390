// CT event waiters inside the simulated server: a registration starts a waiter process that waits
// in the driver; a CT frame the fabric sends reaches the callback with its data and exchange tag.
#include "libvoska_api.h"
#include "sim_events.h"
#include "sim_journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

constexpr int kHost0 = 2;  // board 0

struct Frame {
    uint32_t board, type;
    std::vector<uint8_t> data;
    uint32_t size;
    uint16_t tag;
    void* ctx;
};

std::mutex m;
std::condition_variable cv;
std::vector<Frame> frames;

void on_frame(uint32_t board, uint32_t type, void* data, uint32_t size, uint16_t tag, void* ctx) {
    const auto* b = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> l(m);
    frames.push_back({board, type, std::vector<uint8_t>(b, b + size), size, tag, ctx});
    cv.notify_all();
}

bool wait_frames(size_t n, int ms = 20000) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return frames.size() >= n; });
}

// Hands CT frames of type to the host's waiters, once one is there when wait_ms allows; the
// waiters reached.
int inject_ct(uint32_t type, const std::string& data_hex, uint32_t tag, int count = 1, int wait_ms = 20000) {
    const RunResult r = simhost({"ct-event", "--host", std::to_string(kHost0), "--type", std::to_string(type), "--data",
                                 data_hex, "--tag", std::to_string(tag), "--count", std::to_string(count), "--wait",
                                 std::to_string(wait_ms)});
    return r.status == 0 ? std::atoi(r.out.c_str()) : -1;
}

class CtEvents : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(VSK_InitDiagEnv(ba_, 8), 2u); }
    void TearDown() override {
        VSK_unRegisterForEvent(0, 0);
        VSK_FreeDiagEnv();
        // Every waiter was killed and reaped.
        EXPECT_TRUE(children_of(getpid()).empty());
    }
    VSK_BRDINFO ba_[8]{};
};

TEST_F(CtEvents, AFrameReachesTheCallbackAndUnregisteringEndsTheWaiter) {
    int ctx = 0;
    uint32_t status = 77;
    void* handle = RegisterForCTEvents(0, 0xFA, on_frame, &ctx, &status);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(status, 77u);  // left alone on success
    const std::vector<pid_t> waiters = children_of(getpid());
    ASSERT_EQ(waiters.size(), 1u);

    ASSERT_EQ(inject_ct(0xFA, "0102030405", 0x123), 1);
    ASSERT_TRUE(wait_frames(1));
    {
        std::lock_guard<std::mutex> l(m);
        EXPECT_EQ(frames[0].board, 0u);
        EXPECT_EQ(frames[0].type, 0xFAu);
        EXPECT_EQ(frames[0].data, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(frames[0].tag, 0x123);
        EXPECT_EQ(frames[0].ctx, &ctx);
    }
    // The driver saw the waiter's requests with its pid as registration id.
    const std::string reg = "reg=" + std::to_string(waiters[0]);
    EXPECT_FALSE(journal_lines("req=vendor cmd=1 type_mask=0x4 type=0xfa " + reg).empty());
    EXPECT_FALSE(journal_lines("req=vendor cmd=2 " + reg + " tag=0x123 bytes=5").empty());

    EXPECT_EQ(unRegisterForCTEvent(0, &handle), 0u);
    EXPECT_FALSE(running(waiters[0]));
    EXPECT_EQ(unRegisterForCTEvent(0, &handle), static_cast<uint32_t>(FC_ERROR_INVALID_TAG));
    EXPECT_EQ(inject_ct(0xFA, "01", 0x124, 1, 0), 0);  // nobody waits any more
}

TEST_F(CtEvents, FramesPendingTogetherAreFetchedInOneDrainWithTheirTagsCutTo16Bits) {
    void* handle = RegisterForCTEvents(0, 0x20, on_frame, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(inject_ct(0x20, "aabb", 0x12345, 3), 1);
    ASSERT_TRUE(wait_frames(3));
    std::lock_guard<std::mutex> l(m);
    ASSERT_EQ(frames.size(), 3u);
    for (uint16_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].tag, 0x2345 + i);  // no "more" bit, low 16 bits
        EXPECT_EQ(frames[i].data, (std::vector<uint8_t>{0xAA, 0xBB}));
    }
    // The three were announced together: bit 31 said more were pending until the last.
    EXPECT_EQ(journal_lines("tag=0x80012345 ").size(), 1u);
    EXPECT_EQ(journal_lines("tag=0x80012346 ").size(), 1u);
    EXPECT_EQ(journal_lines("tag=0x12347 ").size(), 1u);
}

TEST_F(CtEvents, OneRegistrationPerTypeOnABoard) {
    uint32_t status = 0;
    ASSERT_NE(RegisterForCTEvents(0, 0xFA, on_frame, nullptr, &status), nullptr);
    EXPECT_EQ(RegisterForCTEvents(0, 0xFA, on_frame, nullptr, &status), nullptr);
    EXPECT_EQ(status, static_cast<uint32_t>(FC_ERROR_EXISTING_REGISTRATION));
    EXPECT_NE(RegisterForCTEvents(0, 0xFB, on_frame, nullptr, &status), nullptr);
    EXPECT_EQ(RegisterForCTEvents(6, 0xFA, on_frame, nullptr, &status), nullptr);
    EXPECT_EQ(status, static_cast<uint32_t>(FC_ERROR_INSUFFICIENT_RESOURCES));
    EXPECT_EQ(children_of(getpid()).size(), 2u);
    EXPECT_EQ(unRegisterForCTEvent(0, nullptr), static_cast<uint32_t>(FC_ERROR_INVALID_TAG));
}

TEST_F(CtEvents, AWaiterRetriesWhatTheDriverFailsAndStillDelivers) {
    add_fault("vendor 1 count=1 errno=EIO");  // the waiter's first wait fails at once
    void* handle = RegisterForCTEvents(0, 0xFA, on_frame, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(inject_ct(0xFA, "11", 0x200), 1);
    ASSERT_TRUE(wait_frames(1));
    std::lock_guard<std::mutex> l(m);
    EXPECT_EQ(frames[0].tag, 0x200);
}

// The descriptors a process holds, as what they name.
std::vector<std::string> descriptors_of(pid_t pid) {
    std::vector<std::string> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return out;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        char target[4096];
        const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        out.emplace_back(n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("?"));
    }
    closedir(d);
    return out;
}

// A waiter keeps nothing of the registering process: the writer of a pipe and a file lock the
// process holds when it registers are the process's alone, so the reader sees its end-of-file once
// the process closes the writer, and another open of the file locks it once the process lets go;
// the waiter's only descriptor is its own node.
TEST_F(CtEvents, AWaiterHoldsNoDescriptorButItsOwnNode) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const int locked = memfd_create("voska-ct-lock", MFD_CLOEXEC);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(flock(locked, LOCK_EX), 0);
    const std::string lock_path = "/proc/self/fd/" + std::to_string(locked);
    const int other = open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);

    void* handle = RegisterForCTEvents(0, 0xFA, on_frame, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    const std::vector<pid_t> waiters = children_of(getpid());
    ASSERT_EQ(waiters.size(), 1u);
    const std::vector<std::string> own{"/dev/bsg/fc_host" + std::to_string(kHost0)};
    EXPECT_TRUE(wait_until([&] { return descriptors_of(waiters[0]) == own; }, 10000))
        << ::testing::PrintToString(descriptors_of(waiters[0]));

    close(p[1]);
    pollfd pf{p[0], POLLIN, 0};
    ASSERT_EQ(poll(&pf, 1, 5000), 1) << "the pipe's writer is still held";
    char c;
    EXPECT_EQ(read(p[0], &c, 1), 0);
    close(p[0]);

    close(locked);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the released lock is still held";
    close(other);

    size_t seen = 0;
    {
        std::lock_guard<std::mutex> l(m);
        seen = frames.size();
    }
    ASSERT_EQ(inject_ct(0xFA, "0102", 0x1), 1);  // and it still delivers
    EXPECT_TRUE(wait_frames(seen + 1));
    EXPECT_EQ(unRegisterForCTEvent(0, &handle), 0u);
}

// A waiter lives as long as the process, not the thread that registered it.
TEST_F(CtEvents, AWaiterOutlivesTheThreadThatRegisteredIt) {
    void* handle = nullptr;
    std::thread worker([&] {
        handle = RegisterForCTEvents(0, 0xFA, on_frame, nullptr, nullptr);
        pause_ms(200);  // the waiter is settled before the thread ends
    });
    worker.join();
    ASSERT_NE(handle, nullptr);
    pause_ms(200);  // time for a death signal to have ended it
    const std::vector<pid_t> waiters = children_of(getpid());
    ASSERT_EQ(waiters.size(), 1u);
    EXPECT_TRUE(running(waiters[0]));
    ASSERT_EQ(inject_ct(0xFA, "0a0b", 0x310), 1);
    ASSERT_TRUE(wait_frames(1));
    EXPECT_EQ(unRegisterForCTEvent(0, &handle), 0u);
    EXPECT_FALSE(running(waiters[0]));
    // The type is free again.
    uint32_t status = 0;
    void* again = RegisterForCTEvents(0, 0xFA, on_frame, nullptr, &status);
    EXPECT_NE(again, nullptr) << status;
}

TEST_F(CtEvents, AWaiterEndsWithTheProcessThatRegisteredIt) {
    RunRequest r;
    r.argv = {CT_CLIENT};
    r.timeoutMs = 60000;
    const RunResult res = RunProgram(r);
    ASSERT_EQ(res.status, 0) << res.err;
    std::istringstream in(res.out);
    std::vector<pid_t> waiters;
    for (long pid; in >> pid;)
        waiters.push_back(static_cast<pid_t>(pid));
    ASSERT_EQ(waiters.size(), 1u);
    EXPECT_TRUE(wait_until([&] { return !running(waiters[0]); }));
    EXPECT_EQ(inject_ct(0xFA, "01", 0x300, 1, 0), 0);
}

// A callback that throws, that calls back in from a drain the application runs on its own thread,
// or that ends its thread (pthread_exit: the library's event thread from a link callback, the
// application's drain from a CT callback), ends its delivery: the process goes on and frees its
// environment. Each case runs in a process of its own under a time limit, as a delivery left begun
// would hold it for ever.
TEST_F(CtEvents, CallbacksThatThrowCallBackInOrEndTheirThreadEndTheirDelivery) {
    for (const char* mode : {"throw-ct", "throw-link", "drain-unregister", "drain-free", "exit-link", "exit-ct-drain"}) {
        RunRequest r;
        r.argv = {CT_CLIENT, mode};
        r.timeoutMs = 30000;
        const RunResult res = RunProgram(r);
        EXPECT_FALSE(res.timedOut) << mode;
        EXPECT_EQ(res.status, 0) << mode << ": " << res.err;
    }
}

// A process that exits while the library's event thread is in a delivery: the state the callback
// reads outlives the exit's destructors. Many times over, as the exit and the callback race; in the
// AddressSanitizer tree a read of freed memory would end the process with its report.
TEST_F(CtEvents, AnExitWhileAnEventIsDeliveredReadsNothingFreed) {
    for (int i = 0; i < 12; ++i) {
        RunRequest r;
        r.argv = {CT_CLIENT, "exit-delivering"};
        r.timeoutMs = 30000;
        const RunResult res = RunProgram(r);
        ASSERT_FALSE(res.timedOut) << "run " << i;
        ASSERT_EQ(res.status, 0) << "run " << i << ": " << res.err;
        ASSERT_EQ(res.err.find("AddressSanitizer"), std::string::npos) << res.err;
    }
}

// Callbacks that run until the test lets them go, then remove their own registrations.
std::atomic<bool> link_running{false}, ct_running{false}, release_link{false}, release_ct{false};
uint32_t link_id = 0;
void* ct_handle = nullptr;
std::atomic<uint32_t> link_rc{~0u}, ct_rc{~0u};
void on_link_held(uint32_t board, LINKINFO*) {
    link_running = true;
    wait_until([] { return release_link.load(); });
    link_rc = VSK_unRegisterForEvent(board, link_id);
    link_running = false;
}
void on_frame_held(uint32_t board, uint32_t, void*, uint32_t, uint16_t, void*) {
    ct_running = true;
    wait_until([] { return release_ct.load(); });
    ct_rc = unRegisterForCTEvent(board, &ct_handle);
    ct_running = false;
}

// Deliveries on two threads at once, the event thread's and an application's own CT drain, are each
// waited for: once VSK_FreeDiagEnv returns, neither callback runs. Each may call back in meanwhile.
TEST_F(CtEvents, DeliveriesOnTwoThreadsAtOnceAreEachWaitedFor) {
    link_id = VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, reinterpret_cast<vsk_event_func>(on_link_held), nullptr);
    ASSERT_NE(link_id, 0u);
    ct_handle = RegisterForCTEvents(0, 0xFA, on_frame_held, nullptr, nullptr);
    ASSERT_NE(ct_handle, nullptr);
    ASSERT_EQ(inject_event(kHost0, TFCDH_EVT_LINKUP), 1);
    ASSERT_TRUE(wait_until([] { return link_running.load(); }));
    // The event thread is held in the link callback: the application's drain fetches the frame.
    ASSERT_EQ(inject_ct(0xFA, "01", 0x400), 1);
    std::thread app([] {
        wait_until([] {
            EventHandlerBSG(SIGUSR1);
            return ct_running.load() || release_ct.load();
        });
    });
    ASSERT_TRUE(wait_until([] { return ct_running.load(); }));
    std::atomic<bool> freed{false};
    std::thread freeing([&] {
        VSK_FreeDiagEnv();
        freed = true;
    });
    pause_ms(200);
    EXPECT_FALSE(freed);
    release_link = true;
    EXPECT_TRUE(wait_until([] { return !link_running.load(); }));
    pause_ms(200);
    EXPECT_FALSE(freed);  // the application's callback still runs
    EXPECT_TRUE(ct_running);
    release_ct = true;
    freeing.join();
    app.join();
    EXPECT_FALSE(link_running);
    EXPECT_FALSE(ct_running);
    EXPECT_EQ(link_rc, 0u);
    EXPECT_EQ(ct_rc, 0u);
    EXPECT_EQ(VSK_unRegisterForEvent(0, link_id), 1u);  // both gone
    EXPECT_EQ(unRegisterForCTEvent(0, &ct_handle), static_cast<uint32_t>(FC_ERROR_INVALID_TAG));
}

}  // namespace
