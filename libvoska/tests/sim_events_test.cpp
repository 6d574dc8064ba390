// Event registration and delivery inside the simulated server: events injected as the kernel sends
// them go through the netlink listener into the hosts' rings and to the registered callbacks, which
// the library's event thread calls.
#include "sim_events.h"
#include "vsk_api.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

constexpr int kHost0 = 2;   // board 0, with temperature sensing
constexpr int kHost1 = 12;  // board 1
constexpr int kVport = 3;   // host 2's virtual port
constexpr uint32_t kHost0PortId = 0x010200;
const uint8_t kHost0Wwpn[8] = {0x10, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x00, 0x02};
const uint8_t kVportWwpn[8] = {0x10, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x00, 0x03};

pid_t tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// One callback call as the test saw it.
struct Call {
    std::string kind;
    uint32_t board = 0;
    uint32_t a = 0;  // link: state; temperature: first word; payloads: length; dump: outsz
    uint32_t b = 0;  // link: D_ID; temperature: second word
    std::vector<uint8_t> bytes;  // link: port name; payloads: the payload
    std::vector<uint8_t> wwpn;   // vport RSCN
    pid_t thread = 0;
};

class Recorder {
public:
    void add(Call c) {
        c.thread = tid();
        std::lock_guard<std::mutex> l(m_);
        calls_.push_back(std::move(c));
        cv_.notify_all();
    }
    bool wait_for(size_t n, int ms = 20000) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return calls_.size() >= n; });
    }
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> l(m_);
        return calls_;
    }
    size_t size() {
        std::lock_guard<std::mutex> l(m_);
        return calls_.size();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Call> calls_;
};

Recorder rec_a, rec_b;

std::vector<uint8_t> bytes_of(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

template <Recorder& R>
void on_link(uint32_t board, LINKINFO* info) {
    R.add({"link", board, info->a_linkState, info->a_DID, bytes_of(info->a_wwpName, 8), {}, 0});
}
void on_rscn(uint32_t board, void* payload, uint32_t len) { rec_a.add({"rscn", board, len, 0, bytes_of(payload, len), {}, 0}); }
void on_dump(uint32_t board, void* out, uint32_t outsz) {
    rec_a.add({"dump", board, outsz, 0, out != nullptr ? bytes_of(out, outsz) : std::vector<uint8_t>(), {}, 0});
}
void on_temp(uint32_t board, uint32_t d1, uint32_t d2) { rec_a.add({"temp", board, d1, d2, {}, {}, 0}); }
void on_vport(uint32_t board, HBA_WWN wwpn, void* payload, uint32_t len) {
    rec_b.add({"vport", board, len, 0, bytes_of(payload, len), bytes_of(wwpn.wwn, 8), 0});
}

template <class F>
vsk_event_func fn(F f) {
    return reinterpret_cast<vsk_event_func>(f);
}

const vsk_host_event_ring& ring_of(int host_no) {
    for (const vsk_host* h = vsk_host_list.get(); h != nullptr; h = h->next.get())
        if (static_cast<int>(h->id) == host_no)
            return h->hbaevt;
    throw std::runtime_error("no such host");
}

uint32_t ring_count(int host_no) {
    vsk_event_lock l;
    return ring_of(host_no).cnt;
}

// A vendor RSCN's data: type 2, the declared payload length, the payload (zero-padded to words).
std::string rscn_hex(uint32_t declared, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> padded = payload;
    padded.resize((payload.size() + 3) / 4 * 4, 0);
    return words_hex({2, declared}) + bytes_hex(padded);
}

class Events : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(VSK_InitDiagEnv(ba_, 8), 2u); }
    void TearDown() override {
        for (uint32_t b = 0; b < vsk_event_boards; ++b)
            VSK_unRegisterForEvent(b, 0);
        VSK_FreeDiagEnv();
        EXPECT_TRUE(children_of(getpid()).empty());
    }
    VSK_BRDINFO ba_[8]{};
};

TEST_F(Events, LinkUpAndDownReachTheBoardsCallbackWithItsLinkInformation) {
    ASSERT_EQ(VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, fn(on_link<rec_a>), nullptr), 1u);
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_LINKUP), 1);
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_LINKDOWN), 1);
    EXPECT_EQ(inject_event(kHost1, TFCDH_EVT_LINKUP), 1);  // board 1: nobody registered
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_LINKUP), 1);  // after it, so board 1's was handled first
    ASSERT_TRUE(rec_a.wait_for(3));
    pause_ms(50);
    const std::vector<Call> calls = rec_a.calls();
    ASSERT_EQ(calls.size(), 3u);
    const uint32_t states[] = {LNK_READY, LNK_DOWN, LNK_READY};
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].board, 0u);
        EXPECT_EQ(calls[i].a, states[i]);
        EXPECT_EQ(calls[i].b, kHost0PortId);
        EXPECT_EQ(calls[i].bytes, bytes_of(kHost0Wwpn, 8));
        EXPECT_NE(calls[i].thread, tid());  // the event thread, never a signal on ours
    }
}

TEST_F(Events, KindsNobodyRegisteredForAreDroppedWhileTheRingKeepsWhatTheDriverWindowAccepts) {
    ASSERT_NE(VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, fn(on_link<rec_a>), nullptr), 0u);
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_VENDOR_UNIQUE, rscn_hex(4, {1, 2, 3, 4})), 1);
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_VENDOR_UNIQUE, words_hex({0x20, 40, 2})), 1);
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_VENDOR_UNIQUE, words_hex({0x10})), 1);
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_LIP), 1);          // outside the driver's window
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_PORT_ONLINE), 1);  // ringed, never reported
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_LINKUP), 1);
    ASSERT_TRUE(rec_a.wait_for(1));
    pause_ms(50);
    EXPECT_EQ(rec_a.size(), 1u);
    EXPECT_EQ(rec_a.calls()[0].kind, "link");

    HBA_EVENTINFO info[10];
    std::memset(info, 0xEE, sizeof info);
    HBA_UINT32 count = 10;
    ASSERT_EQ(GetEventBuffer(0, info, &count), 0u);
    ASSERT_EQ(count, 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(info[i].EventCode, static_cast<uint32_t>(TFCDH_EVT_VENDOR_UNIQUE));
        EXPECT_EQ(info[i].Event.Pty_EventInfo.PtyData[0], 0u);
        EXPECT_EQ(info[i].Event.Pty_EventInfo.PtyData[1], 0u);
        EXPECT_EQ(info[i].Event.Pty_EventInfo.PtyData[2], 0xEEEEEEEEu);  // left as it was
    }
    EXPECT_EQ(info[3].EventCode, static_cast<uint32_t>(TFCDH_EVT_LINKUP));
    EXPECT_EQ(info[3].Event.Link_EventInfo.PortFcId, kHost0PortId);
    count = 10;
    EXPECT_EQ(GetEventBuffer(0, info, &count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(GetEventBuffer(5, info, &count), 1u);  // no host
}

TEST_F(Events, AFullRingKeepsTheNewest127AndCountsTheMissed) {
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_RSCN, words_hex({0x77}), 130, 1), 1);
    ASSERT_TRUE(wait_until([] { return ring_count(kHost0) == 130; }));
    {
        vsk_event_lock l;
        const vsk_host_event_ring& r = ring_of(kHost0);
        EXPECT_EQ(r.missed, 3u);
        EXPECT_EQ(r.buf[r.get].seq_num, 4u);  // events 1 to 3 went
    }
    HBA_EVENTINFO info[200];
    HBA_UINT32 count = 2;
    ASSERT_EQ(GetEventBuffer(0, info, &count), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(info[0].EventCode, static_cast<uint32_t>(TFCDH_EVT_RSCN));
    EXPECT_EQ(info[0].Event.RSCN_EventInfo.PortFcId, kHost0PortId);
    EXPECT_EQ(info[0].Event.RSCN_EventInfo.NPortPage, 0x77u);
    count = 200;
    ASSERT_EQ(GetEventBuffer(0, info, &count), 0u);
    EXPECT_EQ(count, 125u);
}

TEST_F(Events, TwoCallersOnOneHostBothReceiveUntilEachUnregisters) {
    const uint32_t a = VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, fn(on_link<rec_a>), nullptr);
    const uint32_t b = RegisterForEvent(0, VSK_EVT_LINK, 0, 0, fn(on_link<rec_b>), nullptr);
    ASSERT_EQ(a, 1u);
    ASSERT_EQ(b, 2u);
    inject_event(kHost0, TFCDH_EVT_LINKUP);
    ASSERT_TRUE(rec_a.wait_for(1));
    ASSERT_TRUE(rec_b.wait_for(1));

    EXPECT_EQ(VSK_unRegisterForEvent(0, a), 0u);
    EXPECT_EQ(VSK_unRegisterForEvent(0, a), 1u);  // gone already
    inject_event(kHost0, TFCDH_EVT_LINKDOWN);
    ASSERT_TRUE(rec_b.wait_for(2));
    pause_ms(50);
    EXPECT_EQ(rec_a.size(), 1u);

    // B moved up to slot 0 keeping id 2; a new registration is numbered 2 as well, and removing id 2
    // removes the older one first.
    ASSERT_EQ(VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, fn(on_link<rec_a>), nullptr), 2u);
    EXPECT_EQ(unRegisterForEvent(0, 2), 0u);
    inject_event(kHost0, TFCDH_EVT_LINKUP);
    ASSERT_TRUE(rec_a.wait_for(2));
    pause_ms(50);
    EXPECT_EQ(rec_b.size(), 2u);
}

TEST_F(Events, VendorEventsReachTheirKindsCallbacksWithTheDataThatCame) {
    ASSERT_NE(VSK_RegisterForEvent(0, VSK_EVT_RSCN, 0, 8, fn(on_rscn), nullptr), 0u);
    ASSERT_NE(VSK_RegisterForEvent(0, VSK_EVT_TEMP, 0, 0, fn(on_temp), nullptr), 0u);
    ASSERT_NE(VSK_RegisterForEvent(0, VSK_EVT_DUMP, 0, 32, fn(on_dump), nullptr), 0u);
    struct Case {
        const char* name;
        std::string data;
        const char* kind;  // nullptr: dropped
        uint32_t a, b;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"RSCN cut to the slot's 8 bytes", rscn_hex(10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), "rscn", 8, 0,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"RSCN declaring more than came", rscn_hex(200, {9, 8}), "rscn", 4, 0, {9, 8, 0, 0}},
        {"RSCN declaring less than came", rscn_hex(1, {7, 6, 5, 4}), "rscn", 1, 0, {7}},
        {"temperature", words_hex({0x20, 41, 7}), "temp", 41, 7, {}},
        {"temperature with 8 bytes", words_hex({0x20, 41}), nullptr, 0, 0, {}},
        {"dump", words_hex({0x10}), "dump", 32, 0, std::vector<uint8_t>(32, 0)},
        {"RSCN without its length word", words_hex({2}), nullptr, 0, 0, {}},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(inject_event(kHost0, TFCDH_EVT_VENDOR_UNIQUE, c.data), 1);
        // A temperature event after each case shows when the case was handled.
        ASSERT_EQ(inject_event(kHost0, TFCDH_EVT_VENDOR_UNIQUE, words_hex({0x20, 0, 0})), 1);
        expected += c.kind != nullptr ? 2 : 1;
        ASSERT_TRUE(rec_a.wait_for(expected));
        const std::vector<Call> calls = rec_a.calls();
        ASSERT_EQ(calls.size(), expected);
        if (c.kind == nullptr)
            continue;
        // The drain goes slot by slot, so the marker (temperature slot) may come before the case's
        // call of a later slot; within one slot the queue order holds, so a temperature case comes
        // before its marker.
        const Call& got = calls[expected - 2].kind == c.kind ? calls[expected - 2] : calls[expected - 1];
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.board, 0u);
        EXPECT_EQ(got.a, c.a);
        EXPECT_EQ(got.b, c.b);
        EXPECT_EQ(got.bytes, c.bytes);
    }
}

TEST_F(Events, AVirtualPortsRscnReachesOnlyVirtualPortSlotsWithItsPortName) {
    ASSERT_NE(VSK_RegisterForEvent(0, VSK_EVT_RSCN, 0, 64, fn(on_rscn), nullptr), 0u);
    ASSERT_NE(VSK_RegisterForEvent(0, VSK_EVT_VPORT_RSCN, 0, 64, fn(on_vport), nullptr), 0u);
    ASSERT_EQ(inject_event(kVport, TFCDH_EVT_VENDOR_UNIQUE, rscn_hex(4, {0xA, 0xB, 0xC, 0xD})), 1);
    // A link event of the virtual port is not an RSCN: it reaches nobody.
    ASSERT_EQ(inject_event(kVport, TFCDH_EVT_LINKUP), 1);
    ASSERT_TRUE(rec_b.wait_for(1));
    ASSERT_EQ(inject_event(kHost0, TFCDH_EVT_VENDOR_UNIQUE, rscn_hex(1, {0x5})), 1);
    ASSERT_TRUE(rec_a.wait_for(1));
    pause_ms(50);
    ASSERT_EQ(rec_b.size(), 1u);
    const Call v = rec_b.calls()[0];
    EXPECT_EQ(v.board, 0u);
    EXPECT_EQ(v.wwpn, bytes_of(kVportWwpn, 8));
    EXPECT_EQ(v.bytes, (std::vector<uint8_t>{0xA, 0xB, 0xC, 0xD}));
    ASSERT_EQ(rec_a.size(), 1u);
    EXPECT_EQ(rec_a.calls()[0].bytes, std::vector<uint8_t>{0x5});
}

TEST_F(Events, RegistrationRefusals) {
    EXPECT_EQ(VSK_RegisterForEvent(5, VSK_EVT_LINK, 0, 0, fn(on_link<rec_a>), nullptr), 0u);  // no host
    EXPECT_EQ(VSK_RegisterForEvent(40, VSK_EVT_LINK, 0, 0, fn(on_link<rec_a>), nullptr), 0u);
    EXPECT_EQ(VSK_RegisterForEvent(1, VSK_EVT_TEMP, 0, 0, fn(on_temp), nullptr), 0u);  // no sensing
    EXPECT_NE(VSK_RegisterForEvent(0, VSK_EVT_TEMP, 0, 0, fn(on_temp), nullptr), 0u);
    // A link-only slot holds one LINKINFO whatever the caller asks.
    for (uint32_t outsz : {0u, 4096u, 4u, 16u, 100u, 168u, 1u})
        EXPECT_NE(VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, outsz, fn(on_link<rec_a>), nullptr), 0u);
    EXPECT_EQ(VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, fn(on_link<rec_a>), nullptr), 0u);  // the ninth
    for (uint32_t i = 1; i < vsk_event_slots; ++i)
        EXPECT_EQ(vsk_RegEvent[0][i].e_outsz, vsk_link_out_size) << i;
    EXPECT_EQ(VSK_unRegisterForEvent(0, 0), 0u);
    EXPECT_EQ(vsk_RegEventCnt[0], 0u);
}

TEST_F(Events, AnAllBoardsRegistrationServesEveryBoardAndGoesAsAWhole) {
    const uint32_t id = VSK_RegisterForEvent(0, VSK_EVT_LINK | VSK_EVT_ALL_BOARDS, 0, 0, fn(on_link<rec_a>), nullptr);
    ASSERT_EQ(id, 1u);
    ASSERT_EQ(vsk_RegEventCnt[1], 1u);
    EXPECT_EQ(vsk_RegEvent[1][0].e_firstchild, id);
    inject_event(kHost1, TFCDH_EVT_LINKDOWN);
    ASSERT_TRUE(rec_a.wait_for(1));
    inject_event(kHost0, TFCDH_EVT_LINKUP);
    ASSERT_TRUE(rec_a.wait_for(2));
    EXPECT_EQ(rec_a.calls()[0].board, 1u);
    EXPECT_EQ(rec_a.calls()[1].board, 0u);
    EXPECT_EQ(VSK_unRegisterForEvent(0, id), 0u);
    EXPECT_EQ(vsk_RegEventCnt[0], 0u);
    EXPECT_EQ(vsk_RegEventCnt[1], 0u);
}

TEST_F(Events, AThousandEventsArriveWhileTheApplicationKeepsUsingTheEventTable) {
    ASSERT_NE(VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, fn(on_link<rec_a>), nullptr), 0u);
    std::atomic<bool> done{false};
    std::thread injector([&] {
        EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_LINKUP, "", 1000), 1);
        done = true;
    });
    // Meanwhile this thread takes the event lock again and again, and moves slots about.
    size_t rounds = 0;
    while (!done) {
        HBA_EVENTINFO info[4];
        HBA_UINT32 count = 4;
        GetEventBuffer(0, info, &count);
        const uint32_t extra = VSK_RegisterForEvent(0, VSK_EVT_DUMP, 0, 16, fn(on_dump), nullptr);
        VSK_unRegisterForEvent(0, extra);
        ++rounds;
    }
    injector.join();
    EXPECT_GT(rounds, 0u);
    ASSERT_TRUE(rec_a.wait_for(1000, 120000)) << rec_a.size();
    ASSERT_TRUE(wait_until([] { return ring_count(kHost0) == 1000; }));
    pause_ms(100);
    EXPECT_EQ(rec_a.size(), 1000u);
}

// A callback that takes its time, telling whether it runs and how often it ran.
std::atomic<bool> slow_running{false};
std::atomic<int> slow_calls{0};
void on_link_slow(uint32_t, LINKINFO*) {
    slow_running = true;
    ++slow_calls;
    pause_ms(300);
    slow_running = false;
}
std::atomic<int> busy_calls{0};
std::atomic<bool> busy_running{false};
void on_link_busy(uint32_t, LINKINFO*) {
    busy_running = true;
    ++busy_calls;
    pause_ms(1);
    busy_running = false;
}

// The application cannot wait for the event thread itself: freeing the environment (and building it
// again) waits for the delivery in progress, and none starts on hosts that are going.
TEST_F(Events, FreeingAndBuildingTheEnvironmentDuringDeliveryIsSafe) {
    ASSERT_NE(VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, fn(on_link_busy), nullptr), 0u);
    std::atomic<bool> done{false};
    std::thread injector([&] {
        inject_event(kHost0, TFCDH_EVT_LINKUP, "", 400);
        done = true;
    });
    ASSERT_TRUE(wait_until([] { return busy_calls > 0; }));
    int cycles = 0, running_after_free = 0;
    for (; cycles < 30; ++cycles) {
        VSK_FreeDiagEnv();
        running_after_free += busy_running ? 1 : 0;
        ASSERT_EQ(VSK_InitDiagEnv(ba_, 8), 2u);
    }
    injector.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(cycles, 30);
    EXPECT_EQ(running_after_free, 0);
    // The environment built last hears and delivers events as the first did.
    ASSERT_TRUE(wait_until([] {
        const int before = busy_calls;
        pause_ms(50);
        return busy_calls == before;
    }));
    const int before = busy_calls;
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_LINKUP), 1);
    EXPECT_TRUE(wait_until([&] { return busy_calls > before; }));
}

// Any call builds the host list when there is none; the environment built on that list still
// listens for events.
TEST_F(Events, AnEnvironmentBuiltOnAListAnotherCallScannedHearsEvents) {
    ASSERT_NE(VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, fn(on_link<rec_a>), nullptr), 0u);
    VSK_FreeDiagEnv();
    uint32_t count = 0;
    GetEventsCount(0, &count);  // scans the hosts again (boards are numbered by VSK_InitDiagEnv)
    ASSERT_TRUE(vsk_host_list);
    ASSERT_EQ(VSK_InitDiagEnv(ba_, 8), 2u);
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_LINKUP), 1);
    EXPECT_TRUE(rec_a.wait_for(1));
}

// Records queued when the environment goes are not delivered without it (the event thread would
// build it behind the application's back): they go out once it is built again.
TEST_F(Events, RecordsQueuedWhenTheEnvironmentGoesWaitForItToBeBuiltAgain) {
    ASSERT_NE(VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, fn(on_link_slow), nullptr), 0u);
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_LINKUP, "", 2), 1);
    ASSERT_TRUE(wait_until([] { return slow_running.load(); }));
    ASSERT_TRUE(wait_until([] {
        vsk_event_lock l;
        return !vsk_RegEvent[0][0].events.empty();
    }));
    VSK_FreeDiagEnv();  // waits for the first delivery; the second record is queued
    EXPECT_FALSE(slow_running);
    EXPECT_EQ(slow_calls, 1);
    pause_ms(500);
    EXPECT_EQ(slow_calls, 1);
    EXPECT_FALSE(vsk_host_list);
    ASSERT_EQ(VSK_InitDiagEnv(ba_, 8), 2u);
    EXPECT_TRUE(wait_until([] { return slow_calls == 2 && !slow_running; }));
}

// Once unregistering returns, the slot's callback is not running and never runs again.
TEST_F(Events, UnregisteringWaitsForTheCallbackThatRuns) {
    const uint32_t id = VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, fn(on_link_slow), nullptr);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(inject_event(kHost0, TFCDH_EVT_LINKUP, "", 3), 1);
    ASSERT_TRUE(wait_until([] { return slow_running.load(); }));
    EXPECT_EQ(VSK_unRegisterForEvent(0, id), 0u);
    EXPECT_FALSE(slow_running);
    const int seen = slow_calls;
    pause_ms(800);
    EXPECT_EQ(slow_calls, seen);
    EXPECT_FALSE(slow_running);
}

// A program that loads the library with dlopen, registers and removes a callback, takes the library
// down and closes it keeps the SIGUSR1 handler the registration installed: the library stays loaded
// for it, and a later SIGUSR1 finds it there.
TEST_F(Events, TheLibraryStaysLoadedForItsHandlerAfterItIsClosed) {
    RunRequest r;
    r.argv = {UNLOAD_CLIENT, VOSKA_LIBRARY};
    r.timeoutMs = 60000;
    const RunResult res = RunProgram(r);
    EXPECT_FALSE(res.timedOut);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, "done\n");
}

TEST_F(Events, CountersAndRnidManagementInformation) {
    uint32_t count = 99;
    EXPECT_EQ(GetEventsCount(0, &count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(GetMissedEventsCount(1, &count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(GetEventsCount(7, &count), 12u);
    EXPECT_EQ(GetMissedEventsCount(7, &count), 12u);

    HBA_MGMTINFO info;
    std::memset(&info, 0xAA, sizeof info);
    ASSERT_EQ(GetRNIDMgmtInfo(0, &info), 0u);
    const uint8_t wwnn[8] = {0x20, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x00, 0x02};
    EXPECT_EQ(0, std::memcmp(info.wwn.wwn, wwnn, 8));
    EXPECT_EQ(info.unittype, 7u);
    EXPECT_EQ(info.PortId, kHost0PortId);
    EXPECT_EQ(info.NumberOfAttachedNodes, 0u);
    EXPECT_EQ(info.TopologyDiscoveryFlags, 0u);
    EXPECT_EQ(info.UDPPort, 0xAAAAu);  // left as it was
    EXPECT_EQ(GetRNIDMgmtInfo(9, &info), 1u);
    EXPECT_EQ(SetRNIDMgmtInfo(0, &info), 0u);
}

}  // namespace
