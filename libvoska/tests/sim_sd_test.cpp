// SAN diagnostics inside the simulated server: the driver's SD events decoded into the SD records,
// and the latency buckets and per-target data of statistics collection.
#include "libvoska_api.h"
#include "sim_events.h"
#include "sim_journal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

constexpr int kHost0 = 2;  // board 0
constexpr int kVport = 3;  // host 2's virtual port

// Takes at most eight bytes, since the copy is not bounded by the array; with fewer, the rest stay
// zero.
HBA_WWN wwn(std::initializer_list<uint8_t> b) {
    HBA_WWN w{};
    std::copy(b.begin(), b.end(), w.wwn);
    return w;
}
// Given as the port argument, this makes a call go by its board number alone.
const HBA_WWN kNone{};
const HBA_WWN kHost0Wwpn = wwn({0x10, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x00, 0x02});
// The port of host 12, which is board 1.
const HBA_WWN kHost1Wwpn = wwn({0x10, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x00, 0x12});
const HBA_WWN kVportWwpn = wwn({0x10, 0x00, 0x00, 0x90, 0xfa, 0x00, 0x00, 0x03});
// A port on the far side of the link. No local host bears it, so calls that expect a local port
// name refuse it.
const HBA_WWN kRemote = wwn({0x50, 0x06, 0x01, 0x60, 0x3b, 0x20, 0x00, 0x01});
const HBA_WWN kRemoteNode = wwn({0x50, 0x06, 0x01, 0x60, 0xbb, 0x20, 0x00, 0x01});
const HBA_WWN kLogo = wwn({0x21, 0x00, 0x00, 0x24, 0xff, 0x00, 0x00, 0x99});

// The tests write EXPECT_TRUE(a == b) because EXPECT_EQ compares inside gtest's own namespace,
// where an operator from this unnamed namespace is not found.
bool operator==(const HBA_WWN& a, const HBA_WWN& b) { return std::memcmp(a.wwn, b.wwn, 8) == 0; }

// ---- SD events -------------------------------------------------------------------------------------

// The driver's event data, built field by field at its offsets.
struct Bytes {
    std::vector<uint8_t> b;
    // Appends the low byte first whatever the machine's byte order: 128 becomes 80 00 00 00.
    // Returning the object lets the fields be chained in the order of the event's layout.
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes& w(const HBA_WWN& v) {
        b.insert(b.end(), v.wwn, v.wwn + 8);
        return *this;
    }
};

// The common head of an ELS event is 24 bytes: driver category at 0, subcategory at 4, port name
// at 8, node name at 16. Kinds with more data append it from offset 24.
Bytes els(uint32_t sub) { return Bytes().u32(128).u32(sub).w(kRemote).w(kRemoteNode); }
Bytes fabric(uint32_t sub) { return Bytes().u32(256).u32(sub).w(kRemote).w(kRemoteNode); }
// SCSI events carry a LUN, here 3, at offset 8. It moves the two names to 12 and 20, and further
// data starts at offset 28.
Bytes scsi(uint32_t sub) { return Bytes().u32(512).u32(sub).u32(3).w(kRemote).w(kRemoteNode); }

// What one callback was given, copied out so that the test can examine it after the callback has
// returned. Without details the version stays 0 and the payload empty.
struct Seen {
    uint32_t board, category, sub;
    HBA_WWN port;
    void* ctx;
    size_t size;
    bool has_details;
    uint32_t details_version;
    std::vector<uint8_t> payload;  // the payload record's bytes
};

// Guards seen, which the library's netlink thread fills while the test thread reads. Nothing here
// empties seen between tests, so the absolute counts some tests expect hold only if they start
// with it empty.
std::mutex m;
std::condition_variable cv;
std::vector<Seen> seen;

// The callback most tests register. The payload has no length of its own, so it is worked out from
// the total: a PLOGI event of 60 bytes, less 24 for SD_event and 16 for the details record on a
// 64-bit build, leaves 20. Returning from here ends the library's use of the registration for this
// event.
int on_sd(uint32_t board, HBA_WWN port, uint32_t category, uint32_t sub, void* ctx, SD_event* ev) {
    Seen s{board, category, sub, port, ctx, ev->sd_evt_size, ev->sd_evt_payload != nullptr, 0, {}};
    if (ev->sd_evt_payload != nullptr) {
        // Every details record is a version word and the payload pointer.
        const auto* d = static_cast<const SD_els_event_details_v0*>(ev->sd_evt_payload);
        s.details_version = d->sd_elsevent_version;
        const auto* p = static_cast<const uint8_t*>(d->sd_elsevent_payload);
        s.payload.assign(p, p + (ev->sd_evt_size - sizeof(SD_event) - sizeof(SD_els_event_details_v0)));
    }
    std::lock_guard<std::mutex> l(m);
    seen.push_back(std::move(s));
    cv.notify_all();
    return 0;
}

// Waits for at least n callbacks since the process began, not for n new ones. The predicate is
// tested before sleeping, so a callback that came earlier is not missed; false means the time ran
// out.
bool wait_seen(size_t n, int ms = 20000) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return seen.size() >= n; });
}

size_t seen_count() {
    std::lock_guard<std::mutex> l(m);
    return seen.size();
}

// Returns a copy, as another callback may move the vector's storage once the lock is gone. At
// least one event must have been seen, since back() on an empty vector is undefined.
Seen last_seen() {
    std::lock_guard<std::mutex> l(m);
    return seen.back();
}

// Takes the SCSI host number, not the board number. The event goes through the simulated driver as
// a vendor-unique event, so its decoding happens on the library's side and callers have to wait
// for the callback.
bool inject_sd(int host, const Bytes& data) {
    return inject_event(host, TFCDH_EVT_VENDOR_UNIQUE, bytes_hex(data.b)) == 1;
}

// Copies the bytes because the vector promises no object of type T. A size mismatch is reported as
// a failure, and the smaller size is then copied so that neither side is overrun; fields not
// reached stay zero.
template <class T>
T as(const std::vector<uint8_t>& payload) {
    T v{};
    EXPECT_EQ(payload.size(), sizeof v);
    std::memcpy(&v, payload.data(), std::min(payload.size(), sizeof v));
    return v;
}

class SdEvents : public ::testing::Test {
protected:
    // The array has room for eight boards and two are found: board 0 is host 2 and board 1 is host
    // 12. The test body does not run if this fails.
    void SetUp() override { ASSERT_EQ(VSK_InitDiagEnv(ba_, 8), 2u); }
    void TearDown() override { VSK_FreeDiagEnv(); }
    VSK_BRDINFO ba_[8]{};
    // Just its address matters, as the context pointer that must come back unchanged in the
    // callback.
    int ctx_ = 0;
};

TEST_F(SdEvents, EachKindIsDecodedIntoItsRecords) {
    // Category and sub are the numbers of the API, while event holds the driver's own numbers.
    // Size is the whole sd_evt_size, and a null check means that the payload's fields are not
    // examined.
    struct Case {
        const char* name;
        uint32_t category, sub;
        Bytes event;
        size_t size;
        std::function<void(const std::vector<uint8_t>&)> check;
    };
    // The driver's category number is the API's shifted left by seven bits: 1 becomes 128, 4
    // becomes 512, 16 becomes 2048. Size 24 is the bare SD_event, for kinds delivered without
    // details. A check condition has 72: 24 + 16 for the two outer records and 32 for its payload.
    const std::vector<Case> cases = {
        {"PLOGI", 1, 1, els(1), 60, [](const auto& p) {
             const auto r = as<sd_plogi_rcv_v0>(p);
             EXPECT_TRUE(r.sd_plogir_portname == kRemote);
             EXPECT_TRUE(r.sd_plogir_nodename == kRemoteNode);
         }},
        {"PRLO", 1, 2, els(2), 52, [](const auto& p) { EXPECT_TRUE(as<sd_prlo_rcv_v0>(p).sd_prlor_remoteport == kRemote); }},
        {"ADISC", 1, 4, els(4), 60, [](const auto& p) {
             const auto r = as<sd_adisc_rcv_v0>(p);
             EXPECT_TRUE(r.sd_adiscr_portname == kRemote);
             EXPECT_TRUE(r.sd_adiscr_nodename == kRemoteNode);
         }},
        {"LS_RJT", 1, 8, els(8).u32(0x03).u32(0x09).u32(0x29), 64, [](const auto& p) {
             // The three words after the common head, at offsets 24, 28 and 32, have different
             // values, so fields taken in the wrong order would show.
             const auto r = as<sd_lsrjt_rcv_v0>(p);
             EXPECT_TRUE(r.sd_lsrjtr_remoteport == kRemote);
             EXPECT_EQ(r.sd_lsrjtr_original_cmd, 0x03u);
             EXPECT_EQ(r.sd_lsrjtr_reasoncode, 0x09u);
             EXPECT_EQ(r.sd_lsrjtr_reasoncodeexpl, 0x29u);
         }},
        {"LOGO", 1, 16, els(16).w(kLogo), 60, [](const auto& p) {
             // A LOGO holds two port names: the sender's from the head and another at offset 24.
             // Different names are used so that one cannot pass for the other.
             const auto r = as<sd_logo_rcv_v0>(p);
             EXPECT_TRUE(r.sd_logo_rportname == kRemote);
             EXPECT_TRUE(r.sd_logo_payloadwwpn == kLogo);
         }},
        {"fabric without details", 2, 1, fabric(1), 24, nullptr},
        {"port busy", 2, 2, fabric(2), 52, [](const auto& p) { EXPECT_TRUE(as<sd_pbsy_rcv_v0>(p).sd_pbsyr_rport == kRemote); }},
        {"FCP read check error", 2, 4, fabric(4).u32(5).u32(0x28).u32(0x1000), 64, [](const auto& p) {
             const auto r = as<sd_fcprdchkerr_v0>(p);
             EXPECT_TRUE(r.sd_fcprdchkerr_rport == kRemote);
             EXPECT_EQ(r.sd_fcprdchkerr_lun, 5u);
             EXPECT_EQ(r.sd_fcprdchkerr_opcode, 0x28u);
             EXPECT_EQ(r.sd_fcprdchkerr_fcpiparam, 0x1000u);
         }},
        {"SCSI generic 1", 4, 1, scsi(1), 56, nullptr},
        {"SCSI generic 2", 4, 2, scsi(2), 56, nullptr},
        {"SCSI generic 8", 4, 8, scsi(8), 56, nullptr},
        {"SCSI generic 16", 4, 16, scsi(16), 56, [](const auto& p) {
             const auto r = as<SD_scsi_generic_v0>(p);
             EXPECT_TRUE(r.sd_scsi_generic_rport == kRemote);
             EXPECT_EQ(r.sd_scsi_generic_lun, 3u);
         }},
        {"check condition", 4, 4, scsi(4).u8(0x2a).u8(6).u8(0x29).u8(0x01), 72, [](const auto& p) {
             // Four single bytes at offsets 28 to 31, one for each of these fields, not one 32-bit
             // word.
             const auto r = as<sd_scsi_checkcondition_v0>(p);
             EXPECT_TRUE(r.sd_checkcondition_rport == kRemote);
             EXPECT_EQ(r.sd_checkcondition_lun, 3u);
             EXPECT_EQ(r.sd_checkcondition_cmdcode, 0x2au);
             EXPECT_EQ(r.sd_checkcondition_senskey, 6u);
             EXPECT_EQ(r.sd_checkcondition_asc, 0x29u);
             EXPECT_EQ(r.sd_checkcondition_ascq, 1u);
         }},
        {"SCSI without details", 4, 32, scsi(32), 24, nullptr},
        {"queue depth changed", 4, 64, scsi(64).u32(32).u32(16), 64, [](const auto& p) {
             // The old depth comes first, at offset 28, and the new one at 32: a fall from 32 to
             // 16.
             const auto r = as<sd_scsi_varquedepth_v0>(p);
             EXPECT_TRUE(r.sd_varquedepth_rport == kRemote);
             EXPECT_EQ(r.sd_varquedepth_lun, 3u);
             EXPECT_EQ(r.sd_varquedepth_oldval, 32u);
             EXPECT_EQ(r.sd_varquedepth_newval, 16u);
         }},
        {"board", 8, 1, Bytes().u32(1024).u32(1), 24, nullptr},
        {"adapter", 16, 1, Bytes().u32(2048).u32(1), 24, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t handle = 99;
        ASSERT_EQ(VSK_SD_RegisterForEvent(0, kNone, c.category, c.sub, &ctx_, &handle, on_sd), SD_OK);
        // Counted before the event is sent. Taken afterwards, it could already include this
        // callback, and the wait for one more would run out.
        const size_t before = seen_count();
        ASSERT_TRUE(inject_sd(kHost0, c.event));
        ASSERT_TRUE(wait_seen(before + 1));
        const Seen s = last_seen();
        EXPECT_EQ(s.board, 0u);
        EXPECT_EQ(s.category, c.category);
        EXPECT_EQ(s.sub, c.sub);
        EXPECT_EQ(s.ctx, &ctx_);
        EXPECT_EQ(s.size, c.size);
        // The payload pointer and the size must agree: null exactly when the size covers SD_event
        // alone.
        EXPECT_EQ(s.has_details, c.size > sizeof(SD_event));
        EXPECT_EQ(s.details_version, 0u);
        if (c.check)
            c.check(s.payload);
        // Removed before the next case, so a single registration exists at a time and the callback
        // can belong to no other.
        EXPECT_EQ(VSK_SD_unRegisterForEvent(0, kNone, handle), SD_OK);
    }
}

TEST_F(SdEvents, TheNewestMatchingRegistrationAloneIsCalledAndMisfitEventsAreDropped) {
    // These are never read: their addresses serve as contexts that tell which of the three
    // registrations was called.
    int by_board = 0, by_port = 0, by_vport = 0;
    uint32_t h_board, h_port, h_vport;
    // The same category and subcategory three times is no duplicate, because the port names
    // differ.
    ASSERT_EQ(VSK_SD_RegisterForEvent(0, kNone, 1, 8, &by_board, &h_board, on_sd), SD_OK);
    ASSERT_EQ(VSK_SD_RegisterForEvent(0, kHost0Wwpn, 1, 8, &by_port, &h_port, on_sd), SD_OK);
    ASSERT_EQ(VSK_SD_RegisterForEvent(0, kVportWwpn, 1, 8, &by_vport, &h_vport, on_sd), SD_OK);
    EXPECT_EQ(h_board, 0u);
    EXPECT_EQ(h_port, 1u);
    EXPECT_EQ(h_vport, 2u);
    const Bytes lsrjt = els(8).u32(1).u32(2).u32(3);

    ASSERT_TRUE(inject_sd(kHost0, els(8)));  // 24 bytes: not an LS_RJT, dropped
    ASSERT_TRUE(inject_sd(kHost0, lsrjt));
    ASSERT_TRUE(wait_seen(1));
    // Both the board-wide and the port registration match, and the newer one wins. The virtual
    // port's is newer still but names another port, so it is passed over.
    EXPECT_EQ(last_seen().ctx, &by_port);
    EXPECT_TRUE(last_seen().port == kHost0Wwpn);
    // The virtual port's SCSI host has no board: its events find registrations by port name.
    ASSERT_TRUE(inject_sd(kVport, lsrjt));
    ASSERT_TRUE(wait_seen(2));
    EXPECT_EQ(last_seen().ctx, &by_vport);

    // With the port's registration gone, the older board-wide one, hidden until now, receives the
    // same event.
    EXPECT_EQ(VSK_SD_unRegisterForEvent(0, kHost0Wwpn, h_port), SD_OK);
    ASSERT_TRUE(inject_sd(kHost0, lsrjt));
    ASSERT_TRUE(wait_seen(3));
    EXPECT_EQ(last_seen().ctx, &by_board);
    // Four events went to the driver and three were heard, so the short one did not turn up late
    // either.
    EXPECT_EQ(seen_count(), 3u);

    // Handles only move on: with 0 and 2 left, the next is 3.
    uint32_t next;
    ASSERT_EQ(VSK_SD_RegisterForEvent(1, kNone, 2, 2, &by_board, &next, on_sd), SD_OK);
    EXPECT_EQ(next, 3u);

    testing::internal::CaptureStdout();
    EXPECT_EQ(vsk_sd_show_events(), SD_OK);
    const std::string shown = testing::internal::GetCapturedStdout();
    // The output is matched to the letter. A registration made by board prints a port name of
    // zeros, and find() leaves the order of the lines open.
    EXPECT_NE(shown.find("Handle 3 Board 1 Port 00:00:00:00:00:00:00:00 Category 2 Subcategory 2 occurences 0\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Handle 2 Board 0 Port 10:00:00:90:fa:00:00:03 Category 1 Subcategory 8 occurences 0\n"),
              std::string::npos)
        << shown;
}

// The exported decoding steps, called by the application on an event of its own.
TEST_F(SdEvents, TheDecodingStepsServeAnApplicationsEvent) {
    uint32_t handle = 99, other = 99;
    ASSERT_EQ(VSK_SD_RegisterForEvent(0, kNone, SD_EVENT_CAT_ELS, 1, &ctx_, &handle, on_sd), SD_OK);
    ASSERT_EQ(VSK_SD_RegisterForEvent(0, kNone, SD_EVENT_CAT_FABRIC, 2, &ctx_, &other, on_sd), SD_OK);
    uint32_t cat = 0, sub = 0;
    // Turns the API's category into the driver's, 4 into 512, and passes the subcategory through
    // unchanged.
    EXPECT_EQ(vsk_sd_validate_category(SD_EVENT_CAT_SCSI, 64, &cat, &sub), SD_OK);
    EXPECT_EQ(cat, 512u);
    EXPECT_EQ(sub, 64u);
    // Subcategories are single bits. 3 would be 1 and 2 together, which is refused rather than
    // split.
    EXPECT_EQ(vsk_sd_validate_category(SD_EVENT_CAT_ELS, 3, &cat, &sub), SD_ERROR_SUBCATEGORY_NOT_SUPPORTED);
    EXPECT_EQ(vsk_sd_validate_category(32, 1, &cat, &sub), SD_ERROR_CATEGORY_NOT_SUPPORTED);
    // The opposite direction, from the driver's number to the API's. 4 is no driver category, and
    // 0 reports that.
    EXPECT_EQ(vsk_sd_which_event_category(2048), static_cast<uint32_t>(SD_EVENT_CAT_ADAPTER));
    EXPECT_EQ(vsk_sd_which_event_category(4), 0u);

    uint32_t found = 77;
    // Searches by SCSI host and driver category, and hands back the handle through the last
    // argument.
    EXPECT_EQ(vsk_sd_find_event(kHost0, 128, 1, &found), SD_OK);
    EXPECT_EQ(found, handle);
    EXPECT_EQ(vsk_sd_find_event(kHost0, 128, 2, &found), SD_ERROR_NO_ACTIVE_REGISTRATION);

    Bytes plogi = els(1);
    // A decoder accepts its own category alone: a PLOGI carries 128, not the fabric's 256.
    EXPECT_EQ(vsk_sd_decode_fabric(kHost0, plogi.b.data(), static_cast<uint32_t>(plogi.b.size())),
              SD_ERROR_CATEGORY_NOT_SUPPORTED);
    // One byte short of the 24 that a PLOGI needs.
    EXPECT_EQ(vsk_sd_decode_els(kHost0, plogi.b.data(), static_cast<uint32_t>(plogi.b.size() - 1)),
              SD_ERROR_INVALID_ARG);
    // None of the refused calls reached a callback.
    EXPECT_EQ(seen_count(), 0u);
    EXPECT_EQ(vsk_sd_decode_els(kHost0, plogi.b.data(), static_cast<uint32_t>(plogi.b.size())), SD_OK);
    EXPECT_EQ(vsk_sd_decode_category(kHost0, plogi.b.data(), static_cast<uint32_t>(plogi.b.size())), SD_OK);
    // The callback step goes to the registration named, when the event is of its kind.
    EXPECT_EQ(vsk_sd_els_callback(handle, plogi.b.data(), static_cast<uint32_t>(plogi.b.size())), SD_OK);
    EXPECT_EQ(vsk_sd_els_callback(other, plogi.b.data(), static_cast<uint32_t>(plogi.b.size())), SD_ERROR_INVALID_ARG);
    EXPECT_EQ(vsk_sd_fabric_callback(handle, plogi.b.data(), static_cast<uint32_t>(plogi.b.size())),
              SD_ERROR_INVALID_ARG);
    EXPECT_EQ(vsk_sd_els_callback(1234, plogi.b.data(), static_cast<uint32_t>(plogi.b.size())), SD_ERROR_REG_HANDLE);
    // Three calls succeeded: the ELS decoder, the category dispatcher and the callback step. The
    // count is read without waiting, which relies on these functions running the callback before
    // they return.
    ASSERT_EQ(seen_count(), 3u);
    const Seen s = last_seen();
    EXPECT_EQ(s.category, static_cast<uint32_t>(SD_EVENT_CAT_ELS));
    EXPECT_EQ(s.sub, 1u);
    EXPECT_EQ(s.ctx, &ctx_);
    const auto p = as<sd_plogi_rcv_v0>(s.payload);
    EXPECT_TRUE(p.sd_plogir_portname == kRemote);
    EXPECT_TRUE(p.sd_plogir_nodename == kRemoteNode);
}

// Shared by the test, the removing thread and the thread that runs the callback, hence atomic. The
// first tells that the callback is inside, the second lets it go.
std::atomic<bool> held_running{false}, release_held{false};
// Stays inside until the test sets release_held. held_running falls as the last act before
// returning, so a remover that comes back while it is still true did not wait.
int on_sd_held(uint32_t, HBA_WWN, uint32_t, uint32_t, void*, SD_event*) {
    held_running = true;
    wait_until([] { return release_held.load(); });
    held_running = false;
    return 0;
}

// The callback runs without the SD lock, yet as long as it runs its registration stays: removing it
// on another thread, or freeing the environment, returns only once the callback has.
TEST_F(SdEvents, RemovingOrFreeingWaitsForTheCallbackThatRuns) {
    for (const bool free_env : {false, true}) {
        SCOPED_TRACE(free_env ? "free" : "unregister");
        if (free_env) {
            // The environment from SetUp is still there, and initializing again must be accepted.
            // It must also drop the old registrations: the second round registers the same event
            // for board 1 as the first did, and a duplicate would be refused.
            ASSERT_EQ(VSK_InitDiagEnv(ba_, 8), 2u);
        }
        release_held = false;
        uint32_t handle = 99;
        ASSERT_EQ(VSK_SD_RegisterForEvent(0, kNone, SD_EVENT_CAT_ELS, 1, &ctx_, &handle, on_sd_held), SD_OK);
        ASSERT_TRUE(inject_sd(kHost0, els(1)));
        // The callback has to be inside before the remover starts; otherwise the registration
        // might be removed before the event reaches it, and nothing would be tested.
        ASSERT_TRUE(wait_until([] { return held_running.load(); }));
        // Other SD calls go on meanwhile.
        uint32_t other = 99;
        // If the callback ran under the SD lock, this call would be stuck behind it.
        EXPECT_EQ(VSK_SD_RegisterForEvent(1, kNone, SD_EVENT_CAT_ELS, 2, &ctx_, &other, on_sd), SD_OK);
        std::atomic<bool> done{false};
        std::atomic<int> rc{-1};
        // A thread of its own, because the call under test is meant to block. rc is stored before
        // done, so whoever sees done true also sees the result.
        std::thread remover([&] {
            rc = free_env ? static_cast<int>(VSK_FreeDiagEnv()) : VSK_SD_unRegisterForEvent(0, kNone, handle);
            done = true;
        });
        // Gives the remover time to return too early, which is what the next two checks would
        // catch.
        pause_ms(300);
        EXPECT_FALSE(done);
        EXPECT_TRUE(held_running);
        // Must come before the join: the remover waits for the callback, and the callback waits
        // for this flag.
        release_held = true;
        remover.join();
        EXPECT_EQ(rc, SD_OK);
        EXPECT_FALSE(held_running);
    }
}

// A callback may free the environment, on the library's netlink thread and on an application's
// thread that hands the library an event, or end the netlink thread (the events after it are still
// heard); each case runs in a process of its own under a time limit, as a callback that waits on
// itself never returns.
TEST_F(SdEvents, ACallbackThatFreesTheEnvironmentOrEndsItsThreadReturns) {
    for (const char* mode : {"sd-free-netlink", "sd-free-app", "sd-exit-netlink"}) {
        RunRequest r;
        r.argv = {CT_CLIENT, mode};
        r.timeoutMs = 30000;
        const RunResult res = RunProgram(r);
        // A hang and a bad exit are told apart: the time limit is checked first, then the status,
        // with the client's error output shown.
        EXPECT_FALSE(res.timedOut) << mode;
        EXPECT_EQ(res.status, 0) << mode << ": " << res.err;
    }
}

TEST_F(SdEvents, RegistrationRefusals) {
    uint32_t h = 0;
    struct Case {
        const char* name;
        uint32_t board;
        HBA_WWN port;
        uint32_t category, sub;
        int want;
    };
    // Two boards exist, so 2 and 9 both lie outside them. The last row names a remote port, which
    // is not a port of this machine.
    const Case cases[] = {
        {"ELS subcategory 3", 0, kNone, 1, 3, SD_ERROR_SUBCATEGORY_NOT_SUPPORTED},
        {"category 32", 0, kNone, 32, 1, SD_ERROR_CATEGORY_NOT_SUPPORTED},
        {"board beyond the count", 9, kNone, 1, 1, SD_ERROR_INVALID_BOARD_ID},
        {"board without a host", 2, kNone, 1, 1, SD_ERROR_INVALID_BOARD_ID},
        {"port no host bears", 0, kRemote, 1, 1, SD_ERROR_INVALID_PORT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VSK_SD_RegisterForEvent(c.board, c.port, c.category, c.sub, &ctx_, &h, on_sd), c.want) << c.name;
    // The context pointer is required, even though the library merely passes it through.
    EXPECT_EQ(VSK_SD_RegisterForEvent(0, kNone, 1, 1, nullptr, &h, on_sd), SD_ERROR_ARG_MISSING);
    EXPECT_EQ(VSK_SD_unRegisterForEvent(0, kNone, 0), SD_ERROR_REG_HANDLE);  // none registered
    // The first registration to succeed, with handle 0: the refusals before it used up no numbers.
    // The removals below count on that.
    ASSERT_EQ(VSK_SD_RegisterForEvent(1, kHost1Wwpn, 1, 1, &ctx_, &h, on_sd), SD_OK);
    EXPECT_EQ(VSK_SD_RegisterForEvent(1, kHost1Wwpn, 1, 1, &ctx_, &h, on_sd), SD_ERROR_EVENT_ALREADY_REGISTERED);
    EXPECT_EQ(VSK_SD_unRegisterForEvent(1, kHost1Wwpn, 5), SD_ERROR_REG_HANDLE);
    // Handle 0 exists, but it was registered under a port name, and the removal has to name the
    // same port.
    EXPECT_EQ(VSK_SD_unRegisterForEvent(1, kNone, 0), SD_ERROR_INVALID_PORT);
    EXPECT_EQ(VSK_SD_unRegisterForEvent(0, kHost1Wwpn, 0), SD_ERROR_INVALID_PORT);  // another board
    // Ends the environment early to try calls without one. TearDown frees it a second time and
    // ignores the result.
    VSK_FreeDiagEnv();
    EXPECT_EQ(VSK_SD_RegisterForEvent(0, kNone, 1, 1, &ctx_, &h, on_sd), SD_ERROR_LIB_NOT_INIT);
    // Captured to keep the test's output clear; the text itself is not examined.
    testing::internal::CaptureStdout();
    EXPECT_EQ(vsk_sd_show_events(), SD_ERROR_LIB_NOT_INIT);
    testing::internal::GetCapturedStdout();
}

// ---- latency buckets and data collection ---------------------------------------------------------------

constexpr uint32_t kMs = 1000000;  // nanoseconds

// Reads the attribute whole. A file that cannot be opened gives an empty string, so a search for
// expected text then fails.
std::string ctrl_of(int host) {
    std::ifstream in("/sys/class/scsi_host/host" + std::to_string(host) + "/zorvfcoe_stat_data_ctrl");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Latency : public SdEvents {};

TEST_F(Latency, BucketsAreCheckedAgainstTheGranularityAndSetOnEveryPort) {
    ASSERT_EQ(VSK_SD_Get_Granularity(), kMs);
    struct Case {
        const char* name;
        uint16_t type, search;
        uint32_t base, step;
        int want;
    };
    // Base and step must be multiples of the granularity: kMs / 2 is 500000 ns against 1000000.
    // Search type 1 is linear and does not start at 0, while type 2, by powers of two, may do so
    // but needs a step.
    const Case refused[] = {
        {"half a millisecond", 1, 1, 2 * kMs, kMs / 2, SD_ERROR_INVALID_ARG},
        {"linear from 0", 1, 1, 0, kMs, SD_ERROR_INVALID_ARG},
        {"no step", 1, 2, kMs, 0, SD_ERROR_INVALID_ARG},
        {"search type 3", 1, 3, kMs, kMs, SD_ERROR_INVALID_SEARCH_TYPE},
        {"latency type 2", 2, 1, kMs, kMs, SD_ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : refused)
        EXPECT_EQ(VSK_SD_Set_Bucket(c.type, c.search, c.base, c.step), c.want) << c.name;
    uint16_t search = 0;
    uint32_t base = 1, step = 1;
    uint64_t values[SD_MAX_BUCKETS];
    // The refused calls above must have stored nothing.
    EXPECT_EQ(VSK_SD_Get_Bucket(1, &search, &base, &step, values), SD_ERROR_BUCKET_NOTSET);

    // Each limit is the base plus the step times a power of two. The last is 2^19 ms, or
    // 524288000000 ns, which no longer fits in 32 bits; the values are therefore 64-bit.
    ASSERT_EQ(VSK_SD_Set_Bucket(1, 2, 0, kMs), SD_OK);
    ASSERT_EQ(VSK_SD_Get_Bucket(1, &search, &base, &step, values), SD_OK);
    EXPECT_EQ(search, 2);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(values[19], (1ull << 19) * kMs);

    ASSERT_EQ(VSK_SD_Set_Bucket(1, 1, 2 * kMs, kMs), SD_OK);
    // The API counts in nanoseconds and the driver's attribute in milliseconds, so 2000000 and
    // 1000000 arrive as 2 and 1. One write for each of the two hosts. The new setting replaces the
    // former one without a destroy in between.
    EXPECT_EQ(journal_lines("attr=zorvfcoe_stat_data_ctrl value=\"setbucket linear 2 1\" errno=0").size(), 2u);
    for (int host : {2, 12})
        EXPECT_NE(ctrl_of(host).find("Bucket type :linear, Bucket base :2, Bucket step :1"), std::string::npos) << host;
    ASSERT_EQ(VSK_SD_Get_Bucket(1, &search, &base, &step, values), SD_OK);
    EXPECT_EQ(search, 1);
    EXPECT_EQ(base, 2 * kMs);
    EXPECT_EQ(step, kMs);
    // The linear limits run 2 ms, 3 ms, 4 ms and so on, a step apart.
    for (uint64_t i = 0; i < SD_MAX_BUCKETS; ++i)
        EXPECT_EQ(values[i], (2 + i) * kMs) << i;
    EXPECT_EQ(VSK_SD_Get_Bucket(1, nullptr, &base, &step, values), SD_ERROR_ARG_MISSING);
    EXPECT_EQ(VSK_SD_Get_Bucket(2, &search, &base, &step, values), SD_ERROR_NOT_SUPPORTED);

    EXPECT_EQ(VSK_SD_Destroy_Bucket(1), SD_OK);
    EXPECT_EQ(VSK_SD_Get_Bucket(1, &search, &base, &step, values), SD_ERROR_BUCKET_NOTSET);
    EXPECT_EQ(VSK_SD_Destroy_Bucket(1), SD_ERROR_BUCKET_NOTSET);
}

TEST_F(Latency, CollectionStartsStopsAndReadsEachTargetsCounts) {
    SD_IO_Latency_Response buf[4];
    uint16_t targets = 0;
    // Reading and starting both need a bucket, so setting one comes first.
    EXPECT_EQ(VSK_SD_Get_Data(0, kNone, 1, &targets, sizeof buf, buf), SD_ERROR_BUCKET_NOTSET);
    EXPECT_EQ(VSK_SD_Start_Data_Collection(0, kNone, 1, nullptr), SD_ERROR_BUCKET_NOTSET);
    ASSERT_EQ(VSK_SD_Set_Bucket(1, 1, 2 * kMs, kMs), SD_OK);

    ASSERT_EQ(VSK_SD_Start_Data_Collection(0, kNone, 1, nullptr), SD_OK);
    EXPECT_EQ(VSK_SD_Start_Data_Collection(0, kNone, 1, nullptr), SD_ERROR_DATA_COLLECTION_ACTIVE);
    // While a collection runs its buckets are fixed, even against a setting equal to the present
    // one; counts already gathered would lose their meaning.
    EXPECT_EQ(VSK_SD_Set_Bucket(1, 1, 2 * kMs, kMs), SD_ERROR_DATA_COLLECTION_ACTIVE);
    EXPECT_EQ(VSK_SD_Destroy_Bucket(1), SD_ERROR_DATA_COLLECTION_ACTIVE);

    // Fills the buffer with a mark, so that a record the call does not write can be recognized
    // afterwards.
    std::memset(buf, 0xFF, sizeof buf);
    ASSERT_EQ(VSK_SD_Get_Data(0, kNone, 1, &targets, sizeof buf, buf), SD_OK);
    ASSERT_EQ(targets, 3);
    const HBA_WWN t1 = wwn({0x50, 0x06, 0x01, 0x60, 0x31, 0x20, 0x00, 0x01});
    const HBA_WWN t3 = wwn({0x50, 0x06, 0x01, 0x60, 0x31, 0x20, 0x00, 0x03});
    EXPECT_TRUE(buf[0].sd_iolatency_target_wwpn == t1);
    EXPECT_TRUE(buf[2].sd_iolatency_target_wwpn == t3);
    // A different pattern for each target: 1, 2, 3 and up; 0, 100, 200 and up; and 7 throughout.
    // Mixed-up targets or shifted buckets would show.
    for (uint32_t b = 0; b < SD_MAX_BUCKETS; ++b) {
        EXPECT_EQ(buf[0].sd_time_stats_array[b].sd_tstats_bucket_count, b + 1);
        EXPECT_EQ(buf[1].sd_time_stats_array[b].sd_tstats_bucket_count, 100 * b);
        EXPECT_EQ(buf[2].sd_time_stats_array[b].sd_tstats_bucket_count, 7u);
    }
    EXPECT_EQ(buf[3].sd_time_stats_array[0].sd_tstats_bucket_count, 0xFFFFFFFFu);  // untouched

    // Room for one: it is filled, and the count says how many there are.
    ASSERT_EQ(VSK_SD_Get_Data(0, kNone, 1, &targets, sizeof(SD_IO_Latency_Response), buf), SD_ERROR_MORE_DATA_AVAILABLE);
    EXPECT_EQ(targets, 3);
    EXPECT_TRUE(buf[0].sd_iolatency_target_wwpn == t1);
    // A size of 0 is a way to ask for the number of targets; a buffer for the full answer is that
    // number times the record size.
    EXPECT_EQ(VSK_SD_Get_Data(0, kNone, 1, &targets, 0, buf), SD_ERROR_MORE_DATA_AVAILABLE);
    EXPECT_EQ(targets, 3);

    EXPECT_EQ(VSK_SD_Stop_Data_Collection(0, kNone, 1), SD_OK);
    EXPECT_EQ(VSK_SD_Stop_Data_Collection(0, kNone, 1), SD_ERROR_DATA_COLLECTION_NOT_ACTIVE);
    // Reset is allowed after the stop. It clears the counts but keeps the targets, as the read
    // below shows, and that read needs no running collection.
    EXPECT_EQ(VSK_SD_Reset_Data_Collection(0, kNone, 1), SD_OK);
    ASSERT_EQ(VSK_SD_Get_Data(0, kNone, 1, &targets, sizeof buf, buf), SD_OK);
    EXPECT_EQ(targets, 3);
    EXPECT_TRUE(buf[2].sd_iolatency_target_wwpn == t3);
    EXPECT_EQ(buf[2].sd_time_stats_array[19].sd_tstats_bucket_count, 0u);

    // By port name: board 0 names host 12's port, whose collection then runs.
    ASSERT_EQ(VSK_SD_Start_Data_Collection(0, kHost1Wwpn, 1, nullptr), SD_OK);
    // Board 1 is the same host 12, so the collection started by port name above counts as active
    // here too, and can be stopped by board number.
    EXPECT_EQ(VSK_SD_Start_Data_Collection(1, kNone, 1, nullptr), SD_ERROR_DATA_COLLECTION_ACTIVE);
    EXPECT_EQ(VSK_SD_Stop_Data_Collection(1, kNone, 1), SD_OK);

    EXPECT_EQ(VSK_SD_Start_Data_Collection(0, kRemote, 1, nullptr), SD_ERROR_INVALID_PORT);
    EXPECT_EQ(VSK_SD_Start_Data_Collection(5, kNone, 1, nullptr), SD_ERROR_INVALID_BOARD_ID);
    EXPECT_EQ(VSK_SD_Start_Data_Collection(0, kNone, 2, nullptr), SD_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(VSK_SD_Get_Data(0, kNone, 1, nullptr, sizeof buf, buf), SD_ERROR_ARG_MISSING);
}

TEST_F(Latency, ARecordThatIsNotTheDriversFormEndsTheData) {
    ASSERT_EQ(VSK_SD_Set_Bucket(1, 1, 2 * kMs, kMs), SD_OK);
    SD_IO_Latency_Response buf[4]{};
    uint16_t targets = 0;
    // Board 1: 25 counts (the first 20 taken), then a port name of 15 digits.
    EXPECT_EQ(VSK_SD_Get_Data(1, kNone, 1, &targets, sizeof buf, buf), SD_ERROR_GENERIC);
    // The error does not take back what was decoded before it: the target read in full is
    // delivered and counted, the broken one is not.
    EXPECT_EQ(targets, 1);
    EXPECT_TRUE(buf[0].sd_iolatency_target_wwpn == wwn({0x50, 0x06, 0x01, 0x60, 0x31, 0x20, 0x00, 0x04}));
    // Buckets hold 1 to 20, the first counts of the record; the five beyond them are dropped
    // without being an error.
    for (uint32_t b = 0; b < SD_MAX_BUCKETS; ++b)
        EXPECT_EQ(buf[0].sd_time_stats_array[b].sd_tstats_bucket_count, b + 1);
}

}  // namespace
