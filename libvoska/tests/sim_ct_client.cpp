// A process of its own for the event tests, which run it under a time limit:
//   sim_ct_client                registers for CT frames on board 0 and ends without unregistering;
//                                prints the pid of each waiter process it leaves, for the test to see
//                                them end with it
//   sim_ct_client throw-ct       a CT callback on the library's event thread throws; then
//                                VSK_FreeDiagEnv
//   sim_ct_client throw-link     a link callback throws; the next link event is still delivered;
//                                then VSK_FreeDiagEnv
//   sim_ct_client drain-unregister  the application drains CT frames on its own thread (SIGUSR1 is
//                                its own) and the callback removes its own registration
//   sim_ct_client drain-free     the same, and the callback frees the environment
//   sim_ct_client exit-link      a link callback ends the library's event thread (pthread_exit);
//                                the next link event is still delivered; then VSK_FreeDiagEnv
//   sim_ct_client exit-ct-drain  a CT callback ends the application's thread that runs the drain
//                                (pthread_exit): the thread ends, the drain is free for the next
//                                frame, and VSK_FreeDiagEnv returns
//   sim_ct_client sd-free-netlink  an SAN-diagnostics callback on the library's netlink thread frees
//                                the environment; it is built again and hears the next SD event
//   sim_ct_client sd-free-app    the application hands the library an SD event on its own thread,
//                                and the callback frees the environment
//   sim_ct_client sd-exit-netlink  an SAN-diagnostics callback ends the library's netlink thread
//                                (pthread_exit); the next SD event is still heard; then VSK_FreeDiagEnv
//   sim_ct_client exit-delivering  the process exits while a link callback on the library's event
//                                thread reads the adapters' attributes over and over: it exits 0,
//                                and no freed memory is read (the AddressSanitizer tree reports it)
// Exits 0 when all went as described, else a code of the step that did not (on stderr).
#include "libvoska_api.h"
#include "sim_events.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kHost0 = 2;  // board 0

std::atomic<int> calls{0};
void* handle = nullptr;
std::atomic<uint32_t> callback_rc{~0u};

void on_frame(uint32_t, uint32_t, void*, uint32_t, uint16_t, void*) {}

void on_frame_throws(uint32_t, uint32_t, void*, uint32_t, uint16_t, void*) {
    ++calls;
    throw std::runtime_error("a CT callback that throws");
}

void on_link_throws(uint32_t, LINKINFO*) {
    if (++calls == 1)
        throw std::runtime_error("a link callback that throws");
}

void on_frame_unregisters(uint32_t board, uint32_t, void*, uint32_t, uint16_t, void*) {
    callback_rc = unRegisterForCTEvent(board, &handle);
    ++calls;
}

void on_frame_frees(uint32_t, uint32_t, void*, uint32_t, uint16_t, void*) {
    callback_rc = VSK_FreeDiagEnv();
    ++calls;
}

void on_link_exits(uint32_t, LINKINFO*) {
    if (++calls == 1)
        pthread_exit(nullptr);
}

void on_frame_exits(uint32_t, uint32_t, void*, uint32_t, uint16_t, void*) {
    if (++calls == 1)
        pthread_exit(nullptr);
}

bool inject_ct() {
    const RunResult r = simhost({"ct-event", "--host", std::to_string(kHost0), "--type", "250", "--data", "0102",
                                 "--tag", "7", "--wait", "20000"});
    return r.status == 0 && std::atoi(r.out.c_str()) == 1;
}

bool inject_link() {
    const RunResult r = simhost({"event", "--host", std::to_string(kHost0), "--code", std::to_string(TFCDH_EVT_LINKUP),
                                 "--num", "1", "--count", "1"});
    return r.status == 0 && std::atoi(r.out.c_str()) >= 1;  // the test's own listener may hear it too
}

int fail(int code, const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return code;
}

int leave_waiter() {
    uint32_t status = 0;
    if (RegisterForCTEvents(0, 0xFA, on_frame, nullptr, &status) == nullptr)
        return 3;
    for (pid_t pid : children_of(getpid()))
        std::printf("%d\n", static_cast<int>(pid));
    return 0;
}

int throw_ct() {
    if (RegisterForCTEvents(0, 0xFA, on_frame_throws, nullptr, nullptr) == nullptr)
        return fail(3, "no registration");
    if (!inject_ct() || !wait_until([] { return calls == 1; }))
        return fail(4, "no frame delivered");
    VSK_FreeDiagEnv();
    return 0;
}

int throw_link() {
    if (VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, reinterpret_cast<vsk_event_func>(on_link_throws), nullptr) == 0)
        return fail(3, "no registration");
    if (!inject_link() || !wait_until([] { return calls == 1; }))
        return fail(4, "no link event delivered");
    if (!inject_link() || !wait_until([] { return calls == 2; }))
        return fail(5, "no link event delivered after the callback threw");
    VSK_FreeDiagEnv();
    return 0;
}

// The application takes SIGUSR1 for itself and runs the CT drain on its own thread until the
// callback ran.
int drain(vsk_ct_event_func func) {
    handle = RegisterForCTEvents(0, 0xFA, func, nullptr, nullptr);
    if (handle == nullptr)
        return fail(3, "no registration");
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &ignore, nullptr);
    if (!inject_ct())
        return fail(4, "no waiter took the frame");
    if (!wait_until([] {
            EventHandlerBSG(SIGUSR1);
            return calls == 1;
        }))
        return fail(5, "the drain delivered nothing");
    if (callback_rc != 0)
        return fail(6, "the callback's call failed");
    return 0;
}

int drain_unregister() {
    if (const int rc = drain(on_frame_unregisters); rc != 0)
        return rc;
    if (!children_of(getpid()).empty())
        return fail(7, "the waiter was not reaped");
    uint32_t status = 0;
    if (RegisterForCTEvents(0, 0xFA, on_frame, nullptr, &status) == nullptr)
        return fail(8, "the type is still registered");
    VSK_unRegisterForEvent(0, 0);
    VSK_FreeDiagEnv();
    return 0;
}

int exit_link() {
    if (VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, reinterpret_cast<vsk_event_func>(on_link_exits), nullptr) == 0)
        return fail(3, "no registration");
    if (!inject_link() || !wait_until([] { return calls == 1; }))
        return fail(4, "no link event delivered");
    if (!inject_link() || !wait_until([] { return calls == 2; }))
        return fail(5, "no link event delivered after the callback ended its thread");
    VSK_unRegisterForEvent(0, 0);
    VSK_FreeDiagEnv();  // waits for every delivery: none was left begun
    return 0;
}

// The application's thread runs the drain until the callback ends it.
void* application_drain(void*) {
    wait_until([] {
        EventHandlerBSG(SIGUSR1);
        return calls >= 1;
    });
    return reinterpret_cast<void*>(1);  // the callback did not end the thread
}

int exit_ct_drain() {
    handle = RegisterForCTEvents(0, 0xFA, on_frame_exits, nullptr, nullptr);
    if (handle == nullptr)
        return fail(3, "no registration");
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &ignore, nullptr);
    if (!inject_ct())
        return fail(4, "no waiter took the frame");
    pthread_t app;
    if (pthread_create(&app, nullptr, application_drain, nullptr) != 0)
        return fail(5, "no thread");
    void* result = nullptr;
    pthread_join(app, &result);
    if (result != PTHREAD_CANCELED && result != nullptr)
        return fail(6, "the thread did not end in the callback");
    if (calls != 1)
        return fail(7, "the callback did not run once");
    // The drain is free again: the next frame is fetched by this thread's drain.
    if (!inject_ct())
        return fail(8, "no waiter took the second frame");
    if (!wait_until([] {
            EventHandlerBSG(SIGUSR1);
            return calls == 2;
        }))
        return fail(9, "the drain delivered nothing after the callback ended its thread");
    if (unRegisterForCTEvent(0, &handle) != 0)
        return fail(10, "the registration could not be removed");
    VSK_FreeDiagEnv();  // waits for every delivery: none was left begun
    return 0;
}

// Reads the adapter's attributes until the process has ended it.
std::atomic<bool> delivering{false};
void on_link_reads(uint32_t board, LINKINFO*) {
    delivering = true;
    for (;;) {
        HBA_ADAPTERATTRIBUTES a;
        GetAdapterAttributes(board, &a);
    }
}

int exit_delivering() {
    if (VSK_RegisterForEvent(0, VSK_EVT_LINK, 0, 0, reinterpret_cast<vsk_event_func>(on_link_reads), nullptr) == 0)
        return fail(3, "no registration");
    if (!inject_link() || !wait_until([] { return delivering.load(); }))
        return fail(4, "no link event delivered");
    return 0;  // exit runs while the callback reads
}

// An ELS PLOGI event of the driver: type 128, subcategory 1, the remote port's and node's names.
const std::vector<uint32_t> kPlogi = {128, 1, 0x60010650, 0x0100203b, 0x60010650, 0x010020bb};

int sd_frees(uint32_t, HBA_WWN, uint32_t, uint32_t, void*, SD_event*) {
    callback_rc = VSK_FreeDiagEnv();
    ++calls;
    return 0;
}

int sd_counts(uint32_t, HBA_WWN, uint32_t, uint32_t, void*, SD_event*) {
    ++calls;
    return 0;
}

bool register_sd(sd_callback func) {
    static int ctx;
    uint32_t h = 0;
    return VSK_SD_RegisterForEvent(0, HBA_WWN{}, SD_EVENT_CAT_ELS, 1, &ctx, &h, func) == SD_OK;
}

bool inject_plogi() { return inject_event(kHost0, TFCDH_EVT_VENDOR_UNIQUE, words_hex(kPlogi)) >= 1; }

// After the environment was freed by the callback, nothing of it is left registered.
bool freed() { return callback_rc == 0 && !register_sd(sd_counts); }

int sd_exits(uint32_t, HBA_WWN, uint32_t, uint32_t, void*, SD_event*) {
    if (++calls == 1)
        pthread_exit(nullptr);
    return 0;
}

int sd_exit_netlink() {
    if (!register_sd(sd_exits))
        return fail(3, "no registration");
    if (!inject_plogi() || !wait_until([] { return calls == 1; }))
        return fail(4, "no SD event delivered");
    if (!inject_plogi() || !wait_until([] { return calls == 2; }))
        return fail(5, "no SD event delivered after the callback ended the netlink thread");
    VSK_FreeDiagEnv();  // joins the listener that took over
    return 0;
}

int sd_free_netlink() {
    if (!register_sd(sd_frees))
        return fail(3, "no registration");
    if (!inject_plogi() || !wait_until([] { return calls == 1; }))
        return fail(4, "no SD event delivered");
    if (!wait_until(freed))
        return fail(5, "the environment was not freed");
    // A new listener hears the next event.
    VSK_BRDINFO ba[8];
    if (VSK_InitDiagEnv(ba, 8) == 0 || !register_sd(sd_counts))
        return fail(6, "the environment was not built again");
    if (!inject_plogi() || !wait_until([] { return calls == 2; }))
        return fail(7, "no SD event delivered after the environment was built again");
    VSK_FreeDiagEnv();
    return 0;
}

int sd_free_app() {
    if (!register_sd(sd_frees))
        return fail(3, "no registration");
    std::vector<uint32_t> words = kPlogi;
    signal_async_event_handler(kHost0, 1, TFCDH_EVT_VENDOR_UNIQUE, words.data(),
                               static_cast<uint32_t>(words.size() * 4));
    if (calls != 1)
        return fail(4, "the callback did not run");
    if (!freed())
        return fail(5, "the environment was not freed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    VSK_BRDINFO ba[8];
    if (VSK_InitDiagEnv(ba, 8) == 0)
        return 2;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode.empty())
        return leave_waiter();
    if (mode == "throw-ct")
        return throw_ct();
    if (mode == "throw-link")
        return throw_link();
    if (mode == "drain-unregister")
        return drain_unregister();
    if (mode == "drain-free")
        return drain(on_frame_frees);
    if (mode == "exit-link")
        return exit_link();
    if (mode == "exit-delivering")
        return exit_delivering();
    if (mode == "exit-ct-drain")
        return exit_ct_drain();
    if (mode == "sd-free-netlink")
        return sd_free_netlink();
    if (mode == "sd-free-app")
        return sd_free_app();
    if (mode == "sd-exit-netlink")
        return sd_exit_netlink();
    return fail(9, "unknown mode");
}
