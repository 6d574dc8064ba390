// CT event waiters: one waiter process per CT registration slot waits in the driver for CT frames of
// its GS type and wakes the registering process; the CT drain fetches the frames and calls back.
#include "vsk_api.h"
#include "vsk_bsg.h"
#include "vsk_mmm.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

inline constexpr uint32_t CT_OUT_SIZE = 65536;

// Drain state of EventHandlerBSG, under tfcd_event_mutex.
int vsk_sgio_eh_busy = 0;
int vsk_sgio_miss_sig = 0;

// Async-signal-safe pause of the waiter.
void pause_seconds(time_t seconds) {
    timespec ts{seconds, 0};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Closes every descriptor the waiter took over from the registering process: it uses none of them,
// and one it kept would keep a pipe's reader from its end-of-file and a released file lock held for
// as long as the registration lasts. System calls only (the waiter may not allocate).
void close_inherited_descriptors() {
    if (::syscall(SYS_close_range, 0U, ~0U, 0U) == 0)
        return;
    rlimit rl{};
    const long last = ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY
                          ? static_cast<long>(std::min<rlim_t>(rl.rlim_cur, 1 << 20))
                          : 65536;
    for (long fd = 0; fd < last; ++fd)
        ::syscall(SYS_close, fd);
}

// The waiter: the child of a process that may run other threads, so it only makes system calls.
// Its request and the node's path were prepared before the fork; it fills in its own pid.
[[noreturn]] void run_waiter(pid_t parent, const char* node, vsk_ct_event_frame& f) {
    close_inherited_descriptors();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(0);  // the parent ended before the death signal was armed
    // The forking thread blocks every signal; the waiter takes them as any process does.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (const int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT})
        ::sigaction(sig, &dfl, nullptr);
    f.req.cmd.set_ct_event.ev_reg_id = static_cast<uint32_t>(::getpid());
    for (;;) {
        const int fd = ::open(node, O_RDWR | O_CLOEXEC);
        const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
        if (fd < 0) {
            pause_seconds(5);
            continue;
        }
        const int rc = send_bsg_set_event(fd, f);
        if (rc == -11)
            continue;
        if (rc != 0) {
            pause_seconds(2);
            continue;
        }
        // Only the parent is woken: a pid that is no longer it may belong to anyone.
        if (::getppid() != parent || ::kill(parent, SIGUSR1) != 0)
            ::_exit(0);
    }
}

// Waiters are forked by a thread of the library's own that lives as long as the process: the
// death signal of a waiter follows the thread that forked it, and the thread that registers may end
// long before the process does. One request at a time; the thread is started by the first.
struct fork_request {
    pid_t parent;
    const char* node;
    vsk_ct_event_frame* frame;
    pid_t pid;
    bool done;
};
pthread_mutex_t forker_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t forker_cond = PTHREAD_COND_INITIALIZER;
fork_request* forker_request = nullptr;
bool forker_running = false;

void* forker_thread(void*) {
    pthread_mutex_lock(&forker_mutex);
    for (;;) {
        while (forker_request == nullptr || forker_request->done)
            pthread_cond_wait(&forker_cond, &forker_mutex);
        fork_request& r = *forker_request;
        r.pid = ::fork();
        if (r.pid == 0)
            run_waiter(r.parent, r.node, *r.frame);
        r.done = true;
        pthread_cond_broadcast(&forker_cond);
    }
}

// The waiter's pid, or -1 when it could not be forked.
pid_t fork_waiter(pid_t parent, const char* node, vsk_ct_event_frame& frame) {
    // The handshake is short and must not stop half-way: a wait cancelled here would keep the mutex
    // and leave the request behind. The caller's cancellation waits until it is done.
    int cancel_state = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
    pthread_mutex_lock(&forker_mutex);
    if (!forker_running)
        forker_running = vsk_start_library_thread(forker_thread);
    pid_t pid = -1;
    if (forker_running) {
        while (forker_request != nullptr)
            pthread_cond_wait(&forker_cond, &forker_mutex);
        fork_request r{parent, node, &frame, -1, false};
        forker_request = &r;
        pthread_cond_broadcast(&forker_cond);
        while (!r.done)
            pthread_cond_wait(&forker_cond, &forker_mutex);
        forker_request = nullptr;
        pthread_cond_broadcast(&forker_cond);
        pid = r.pid;
    }
    pthread_mutex_unlock(&forker_mutex);
    pthread_setcancelstate(cancel_state, nullptr);
    return pid;
}

}  // namespace

int send_bsg_set_event(int fd, vsk_ct_event_frame& f) {
    std::memset(&f.reply, 0, sizeof f.reply);
    const int rc = vsk_bsg_sg_io(fd, f.hdr, false);
    const int32_t result = static_cast<int32_t>(f.reply.reply.result);
    if (rc < 0 || result != 0)
        return result == -EAGAIN ? -11 : -5;
    if (f.reply.reply.reply_payload_rcv_len == 0)
        return -11;
    return 0;
}

int send_bsg_get_event(uint32_t board, uint32_t pid, std::span<uint8_t> data, uint32_t* outsz, uint32_t* tag) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (find_bsg_ioctl_mmm(TFCD_BSG_GET_CT_EVENT, static_cast<int>(FC_BSG_HST_VENDOR)) != MMM_SUPPORTED)
        return -1;
    vsk_ct_event_frame f;
    vsk_bsg_build_get_ct_event(f, pid, data);
    const int fd = map_board_to_bsg(static_cast<int>(board));
    const UniqueFd fd_closer(fd);  // closed on every way out, a cancellation included
    if (fd < 0)
        return -1;
    const int rc = vsk_bsg_sg_io(fd, f.hdr);
    const int32_t result = static_cast<int32_t>(f.reply.reply.result);
    if (result != 0 && result != -ENOENT)
        libvoska_syslog(LOG_ERROR, "%s - reply result x%08x", __func__, f.reply.reply.result);
    if (rc < 0 || result != 0)
        return -5;
    *outsz = std::min<uint32_t>(f.reply.reply.reply_payload_rcv_len, static_cast<uint32_t>(data.size()));
    *tag = f.reply.reply.reply_data.ct_event.immed_data;
    libvoska_syslog(LOG_BSG, "%s - outsize %d tag x%08x", __func__, static_cast<int>(*outsz), *tag);
    return 0;
}

uint32_t bsg_register_for_ct_event(uint32_t board, uint32_t mask, uint32_t type, uint32_t outsz,
                                   vsk_event_func func, void* ctx) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    const pid_t ppid = ::getpid();
    vsk_registration_undo filed;
    uint32_t& first_id = filed.first_id;
    for (vsk_host* host = vsk_host_list.get(); host != nullptr; host = host->next.get()) {
        if ((mask & VSK_EVT_ALL_BOARDS) == 0 && host->brd_idx != static_cast<int>(board))
            continue;
        if (host->brd_idx < 0 || static_cast<uint32_t>(host->brd_idx) >= vsk_event_boards)
            continue;
        vsk_host_guard brd_host =
            board < vsk_event_boards ? vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board)) : vsk_host_guard();
        if (brd_host == nullptr) {
            libvoska_syslog(LOG_ERROR, "%s - ppid %d board %d not found", __func__, ppid, static_cast<int>(board));
            return 0;
        }
        vsk_host_unlock(brd_host);
        std::shared_ptr<std::vector<uint8_t>> out;
        if (!vsk_event_out_buffer(outsz, out)) {
            libvoska_syslog(LOG_ERROR, "%s - ppid %d out of memory", __func__, ppid);
            return 0;
        }
        // Everything the waiter needs is prepared here: after the fork it may not allocate.
        char name[32];
        std::snprintf(name, sizeof name, "%s%u", VSK_BSG_FC_HOST, host->id);
        if (find_bsg_device_mmm(VSK_BSG_DIR, name) != MMM_SUPPORTED ||
            find_bsg_ioctl_mmm(TFCD_BSG_SET_CT_EVENT, static_cast<int>(FC_BSG_HST_VENDOR)) != MMM_SUPPORTED) {
            libvoska_syslog(LOG_ERROR, "%s - ppid %d board %d no CT events in this driver", __func__, ppid,
                            host->brd_idx);
            return 0;
        }
        const std::string node = vsk_bsg_host_node(host->id);
        vsk_ct_event_frame frame;
        vsk_bsg_build_set_ct_event(frame, mask, type, 0);
        RegEvent slot;
        slot.e_mask = mask;
        slot.e_outsz = outsz;
        slot.e_func = func;
        slot.e_ctx = ctx;
        slot.e_gstype = type;
        slot.e_out = std::move(out);
        // The handler is in place before the waiter exists, so its first wake-up cannot end us.
        if (!vsk_event_thread_start())
            return 0;
        // From the fork on nothing allocates: the waiter is filed with its slot or ended.
        const pid_t pid = fork_waiter(ppid, node.c_str(), frame);
        if (pid < 0) {
            libvoska_syslog(LOG_ERROR, "%s - ppid %d fork failed", __func__, ppid);
            return 0;
        }
        slot.e_pid = static_cast<uint32_t>(pid);
        uint32_t id = 0;
        if (!vsk_event_file_slot(host->brd_idx, std::move(slot), first_id, &id)) {
            libvoska_syslog(LOG_ERROR, "%s - kill pid %d max events already registered", __func__, pid);
            vsk_event_kill_waiter(static_cast<uint32_t>(host->brd_idx), vsk_event_slots,
                                  static_cast<uint32_t>(pid));
            return 0;
        }
        if (first_id == 0)
            first_id = id;
        libvoska_syslog(LOG_BSG, "%s - created pid %d event %d mask x%08x ctx x%08x outsz %d", __func__, pid,
                        static_cast<int>(id), mask, static_cast<unsigned>(reinterpret_cast<uintptr_t>(ctx)),
                        static_cast<int>(outsz));
    }
    libvoska_syslog(LOG_BSG, "%s - ppid %d exit with firstchild %d", __func__, ppid, static_cast<int>(first_id));
    return filed.keep();
}

extern "C" VSK_EXPORT VSK_PASSES_UNWIND void EventHandlerBSG(int) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    {
        vsk_event_lock l;
        if (vsk_sgio_eh_busy) {
            const int missed = ++vsk_sgio_miss_sig;
            libvoska_syslog(LOG_BSG, "%s - busy sig %d pid %d ppid %d", __func__, missed,
                            static_cast<int>(::getpid()), static_cast<int>(::getppid()));
            return;
        }
        vsk_sgio_eh_busy = 1;
    }
    // The drain is free again on every way out; the last pass frees it with its check for missed
    // signals.
    struct drain_claim {
        bool held = true;
        ~drain_claim() {
            if (held) {
                vsk_event_lock l;
                vsk_sgio_eh_busy = 0;
            }
        }
    } claim;
    for (;;) {
        for (uint32_t b = 0; b < vsk_event_boards; ++b) {
            for (uint32_t i = 0;; ++i) {
                uint32_t pid, outsz, gstype;
                vsk_ct_event_func func;
                void* ctx;
                std::shared_ptr<std::vector<uint8_t>> out;
                // The fetch looks the board's node up and the callback follows: one delivery.
                vsk_delivery run;
                {
                    vsk_event_lock l;
                    if (i >= vsk_RegEventCnt[b])
                        break;
                    if (!run.begin(b, i, VSK_EVT_CT))
                        continue;
                    const RegEvent& s = vsk_RegEvent[b][i];
                    pid = s.e_pid;
                    outsz = s.e_outsz;
                    gstype = s.e_gstype;
                    func = reinterpret_cast<vsk_ct_event_func>(s.e_func);
                    ctx = s.e_ctx;
                    out = s.e_out;
                }
                // A callback may have taken the environment down: no fetch then, as its look-up
                // would build the host list again behind the application's back.
                while (vsk_host_list) {
                    uint32_t size = outsz, tag = 0;
                    std::span<uint8_t> data = out ? std::span<uint8_t>(*out) : std::span<uint8_t>();
                    if (send_bsg_get_event(b, pid, data, &size, &tag) != 0)
                        break;
                    const bool more = (tag & TFCD_CT_EVENT_MORE) != 0;
                    if (more) {
                        tag &= ~TFCD_CT_EVENT_MORE;
                        libvoska_syslog(LOG_BSG, "%s - retry %d tag x%08x", __func__, static_cast<int>(i) - 1, tag);
                    }
                    if (size != 0 && func != nullptr) {
                        try {
                            func(b, gstype, data.data(), std::min(size, outsz), static_cast<uint16_t>(tag & 0xFFFF),
                                 ctx);
                        } catch (abi::__forced_unwind&) {
                            throw;  // a callback ended its thread: the delivery and the drain end with the scope
                        } catch (...) {
                            libvoska_syslog(LOG_ERROR, "%s - board %d slot %d callback failed", __func__,
                                            static_cast<int>(b), static_cast<int>(i));
                        }
                    }
                    if (out)
                        std::fill(out->begin(), out->end(), 0);
                    if (!more)
                        break;
                }
            }
        }
        vsk_event_lock l;
        if (vsk_sgio_miss_sig == 0) {
            vsk_sgio_eh_busy = 0;
            claim.held = false;
            break;
        }
        --vsk_sgio_miss_sig;
        libvoska_syslog(LOG_BSG, "%s - retrying missed %d signals", __func__, vsk_sgio_miss_sig + 1);
    }
} catch (...) {
    // The delivery and the drain ended with the scope; the next signal finds the drain free.
    vsk_entry_failure();
}

extern "C" VSK_EXPORT void* RegisterForCTEvents(uint32_t board, uint16_t type, vsk_ct_event_func func, void* ctx,
                                                uint32_t* pstat) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    bool exists = false;
    if (board < vsk_event_boards) {
        // Only CT slots name a GS type; another kind's type word is the caller's own.
        vsk_event_lock l;
        for (uint32_t i = 0; i < vsk_RegEventCnt[board] && !exists; ++i)
            exists = (vsk_RegEvent[board][i].e_mask & VSK_EVT_CT) != 0 && vsk_RegEvent[board][i].e_gstype == type;
    }
    if (exists) {
        if (pstat != nullptr)
            *pstat = FC_ERROR_EXISTING_REGISTRATION;
        libvoska_syslog(LOG_ERROR, "%s - board %d already registered type x%04x", __func__, static_cast<int>(board),
                        type);
        return nullptr;
    }
    const uint32_t id =
        RegisterForEvent(board, VSK_EVT_CT, type, CT_OUT_SIZE, reinterpret_cast<vsk_event_func>(func), ctx);
    if (id == 0) {
        if (pstat != nullptr)
            *pstat = FC_ERROR_INSUFFICIENT_RESOURCES;
        libvoska_syslog(LOG_ERROR, "%s - board %d insufficient resources", __func__, static_cast<int>(board));
        return nullptr;
    }
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
} catch (...) {
    vsk_entry_failure();
    if (pstat != nullptr)
        *pstat = FC_ERROR_INSUFFICIENT_RESOURCES;
    return nullptr;
}

extern "C" VSK_EXPORT uint32_t unRegisterForCTEvent(uint32_t board, void* eventid) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    uint32_t id = 0;
    if (eventid != nullptr)
        std::memcpy(&id, eventid, sizeof id);
    if (eventid != nullptr && id != 0 && unRegisterForEvent(board, id) == 0)
        return 0;
    libvoska_syslog(LOG_ERROR, "%s - board %d invalid eventid x%08x", __func__, static_cast<int>(board), id);
    return FC_ERROR_INVALID_TAG;
} catch (...) {
    return vsk_entry_failure(FC_ERROR_INVALID_TAG);
}
