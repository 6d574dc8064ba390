// Event registration and delivery: the registration table, the hosts' event rings, the event thread
// that SIGUSR1 wakes to call the callbacks, the event counters and the RNID management information.
#include "tfcd_nl.h"
#include "vsk_api.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

pthread_mutex_t tfcd_event_mutex = PTHREAD_MUTEX_INITIALIZER;
RegEvent (&vsk_RegEvent)[vsk_event_boards][vsk_event_slots] = *new RegEvent[1][vsk_event_boards][vsk_event_slots];
uint32_t vsk_RegEventCnt[vsk_event_boards];

namespace {

// The eventfd the SIGUSR1 handler writes and the event thread reads; -1 until the thread runs.
std::atomic<int> vsk_event_fd{-1};
pthread_mutex_t vsk_event_start_mutex = PTHREAD_MUTEX_INITIALIZER;

// The holds on delivery, under tfcd_event_mutex; the condition is signalled when a hold or a
// delivery ends.
pthread_cond_t vsk_delivery_cond = PTHREAD_COND_INITIALIZER;
uint32_t vsk_delivery_holds = 0;

}  // namespace

// The deliveries running, of every thread, under the mutex.
struct vsk_delivery_list {
    static inline vsk_delivery* head = nullptr;

    static void file(vsk_delivery& d) {
        d.next_ = head;
        head = &d;
    }
    static void unfile(vsk_delivery& d) {
        for (vsk_delivery** at = &head; *at != nullptr; at = &(*at)->next_)
            if (*at == &d) {
                *at = d.next_;
                break;
            }
        d.next_ = nullptr;
    }
    // True when a delivery of another thread runs on board b (for slot id, unless 0; any board
    // when all, SD deliveries too).
    static bool others(bool all, uint32_t b, uint32_t id) {
        for (const vsk_delivery* d = head; d != nullptr; d = d->next_)
            if (!pthread_equal(d->thread_, pthread_self()) &&
                (all || (!d->sd_ && d->board_ == b && (id == 0 || d->id_ == id))))
                return true;
        return false;
    }
    // True when an SD delivery of another thread runs (any, or one that calls registration handle).
    static bool others_sd(bool any, uint32_t handle) {
        for (const vsk_delivery* d = head; d != nullptr; d = d->next_)
            if (d->sd_ && !pthread_equal(d->thread_, pthread_self()) &&
                (any || (d->sd_named_ && d->id_ == handle)))
                return true;
        return false;
    }
    static bool here() {
        for (const vsk_delivery* d = head; d != nullptr; d = d->next_)
            if (pthread_equal(d->thread_, pthread_self()))
                return true;
        return false;
    }
};

namespace {

// Under the mutex: returns once no delivery for board b (and slot id, unless 0) runs on another
// thread. A callback that removes its own slot does not wait for itself.
void wait_delivery_of(uint32_t b, uint32_t id) {
    while (vsk_delivery_list::others(false, b, id))
        pthread_cond_wait(&vsk_delivery_cond, &tfcd_event_mutex);
}

bool valid_board(int brd_idx) { return brd_idx >= 0 && static_cast<uint32_t>(brd_idx) < vsk_event_boards; }

uint32_t word_at(const uint32_t* data, uint32_t index) {
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const uint8_t*>(data) + 4 * index, sizeof w);
    return w;
}

// ---- removal ----

// Takes slot i of board b out of the table (under the mutex). With compaction the following slots
// move up by one; without, the slot is cleared in place. The count drops by one either way.
RegEvent extract_slot(uint32_t b, uint32_t i, bool compact) {
    RegEvent gone = std::move(vsk_RegEvent[b][i]);
    vsk_RegEvent[b][i] = RegEvent{};
    if (compact) {
        for (uint32_t k = i; k + 1 < vsk_RegEventCnt[b]; ++k)
            vsk_RegEvent[b][k] = std::move(vsk_RegEvent[b][k + 1]);
        vsk_RegEvent[b][vsk_RegEventCnt[b] - 1] = RegEvent{};
    }
    --vsk_RegEventCnt[b];
    return gone;
}

// What removing a slot leaves to do without the mutex: its waiter. The buffer and the queued
// records go with the record.
void finish_removal(uint32_t b, uint32_t i, RegEvent& gone) {
    if (gone.e_pid != 0)
        vsk_event_kill_waiter(b, i, gone.e_pid);
}

// Removes the first slot of board b whose field (event_id or e_firstchild) equals id; its e_mask,
// 0 when there was none.
template <uint32_t RegEvent::*Field>
uint32_t remove_first(uint32_t b, uint32_t id) {
    if (b >= vsk_event_boards || id == 0)
        return 0;
    RegEvent gone;
    uint32_t slot = 0;
    {
        vsk_event_lock l;
        uint32_t i = 0;
        while (i < vsk_RegEventCnt[b] && vsk_RegEvent[b][i].*Field != id)
            ++i;
        if (i == vsk_RegEventCnt[b])
            return 0;
        slot = i;
        gone = extract_slot(b, i, true);
        wait_delivery_of(b, gone.event_id);
    }
    finish_removal(b, slot, gone);
    return gone.e_mask;  // never 0: every filed slot has a kind
}

// ---- delivery ----

using link_cb = void (*)(uint32_t, LINKINFO*);
using rscn_cb = void (*)(uint32_t, void*, uint32_t);
using dump_cb = void (*)(uint32_t, void*, uint32_t);
using temp_cb = void (*)(uint32_t, uint32_t, uint32_t);
using vport_rscn_cb = void (*)(uint32_t, HBA_WWN, void*, uint32_t);

struct delivery {
    uint32_t mask = 0;
    vsk_event_func func = nullptr;
    uint32_t outsz = 0;
    std::shared_ptr<std::vector<uint8_t>> out;
    host_event ev;
};

// Pops the first record of slot i of board b with what its delivery needs, and begins the delivery
// (run); false when the slot is gone, delivers no queued kind, or has nothing queued.
bool pop_record(uint32_t b, uint32_t i, delivery& d, vsk_delivery& run) {
    vsk_event_lock l;
    if (!run.begin(b, i, vsk_event_queued_kinds))
        return false;
    RegEvent& s = vsk_RegEvent[b][i];
    if (s.events.empty()) {
        run.end_locked();
        return false;
    }
    d.mask = s.e_mask;
    d.func = s.e_func;
    d.outsz = s.e_outsz;
    d.out = s.e_out;
    d.ev = std::move(s.events.front());
    s.events.pop_front();
    return true;
}

void zero(const std::shared_ptr<std::vector<uint8_t>>& out) {
    if (out)
        std::fill(out->begin(), out->end(), 0);
}

void deliver(uint32_t board, delivery& d) {
    if (d.func == nullptr)
        return;
    const host_event& ev = d.ev;
    if (ev.event_code == TFCDH_EVT_LINKDOWN || ev.event_code == TFCDH_EVT_LINKUP) {
        // The slot's buffer holds a LINKINFO only when it is large enough (a link-only slot always
        // is); any other slot gets one of the event thread's.
        LINKINFO local{};
        LINKINFO* info = &local;
        if (d.out && d.out->size() >= sizeof(LINKINFO))
            info = reinterpret_cast<LINKINFO*>(d.out->data());
        VSK_GetLinkInfo(board, info);
        info->a_linkState = ev.event_code == TFCDH_EVT_LINKDOWN ? LNK_DOWN : LNK_READY;
        reinterpret_cast<link_cb>(d.func)(board, info);
        zero(d.out);
        return;
    }
    if (ev.event_code != TFCDH_EVT_VENDOR_UNIQUE)
        return;
    switch (ev.data) {
    case TFCD_VENDOR_DUMP:
        reinterpret_cast<dump_cb>(d.func)(board, d.out ? d.out->data() : nullptr, d.outsz);
        zero(d.out);
        break;
    case TFCD_VENDOR_TEMP:
        reinterpret_cast<temp_cb>(d.func)(board, ev.data1, ev.data2);
        break;
    case TFCD_VENDOR_RSCN: {
        if (ev.data_buffer.empty())
            break;
        std::vector<uint8_t> payload = ev.data_buffer;
        const uint32_t len = std::min<uint32_t>(static_cast<uint32_t>(payload.size()), d.outsz);
        if (d.mask & VSK_EVT_RSCN)
            reinterpret_cast<rscn_cb>(d.func)(board, payload.data(), len);
        else
            reinterpret_cast<vport_rscn_cb>(d.func)(board, ev.wwpn, payload.data(), len);
        break;
    }
    default:
        break;
    }
}

// True when some slot still has records queued.
bool queues_pending() {
    vsk_event_lock l;
    if (!vsk_host_list)
        return false;  // they wait for the environment (vsk_delivery::begin)
    for (uint32_t b = 0; b < vsk_event_boards; ++b)
        for (uint32_t i = 0; i < vsk_RegEventCnt[b]; ++i)
            if (!vsk_RegEvent[b][i].events.empty())
                return true;
    return false;
}

// One drain: every queued record is delivered once, in queue order per slot; the CT drain runs
// when a CT slot exists. Passes repeat while records remain (a slot that moved up during a
// removal is met in the next pass).
VSK_PASSES_UNWIND void drain() {
    static const char* const fn = "EventHandler";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    do {
        bool ct = false;
        for (uint32_t b = 0; b < vsk_event_boards; ++b) {
            for (uint32_t i = 0;; ++i) {
                {
                    vsk_event_lock l;
                    if (i >= vsk_RegEventCnt[b])
                        break;
                    if ((vsk_RegEvent[b][i].e_mask & vsk_event_queued_kinds) == 0) {
                        ct = true;
                        continue;
                    }
                }
                delivery d;
                vsk_delivery run;
                while (pop_record(b, i, d, run)) {
                    try {
                        deliver(b, d);
                    } catch (abi::__forced_unwind&) {
                        throw;  // a callback ended its thread: the delivery ends with the scope
                    } catch (...) {
                        // A callback that threw, or a record that could not be copied: the record
                        // is dropped, the delivery ends and the drain goes on.
                        libvoska_syslog(LOG_ERROR, "%s - board %d slot %d delivery failed", fn, static_cast<int>(b),
                                        static_cast<int>(i));
                    }
                    d = delivery{};
                    run.end();
                }
            }
        }
        if (ct)
            EventHandlerBSG(SIGUSR1);
    } while (queues_pending());
}

VSK_PASSES_UNWIND void* event_thread(void*) {
    // A callback that ends this thread (pthread_exit) unwinds through here: a new thread takes the
    // wake-ups over, and is woken for the records the drain left, so the other registrations are
    // still served.
    struct successor {
        bool needed = true;
        ~successor() {
            if (needed && vsk_start_library_thread(event_thread))
                EventHandler(SIGUSR1);
        }
    } next;
    for (;;) {
        eventfd_t n = 0;
        if (eventfd_read(vsk_event_fd.load(), &n) != 0) {
            if (errno == EINTR)
                continue;
            libvoska_syslog(LOG_ERROR, "%s - pid %d eventfd read failed errno %d", "EventHandler",
                            static_cast<int>(::getpid()), errno);
            next.needed = false;
            return nullptr;
        }
        try {
            drain();
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            // Whatever failed, the thread is there for the next wake-up.
        }
    }
}

void install_handler() {
    struct sigaction sa {};
    sa.sa_handler = EventHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // the application's system calls go on after a wake-up
    sigaction(SIGUSR1, &sa, nullptr);
}

}  // namespace

// ---- internal interface ------------------------------------------------------------------------------

bool vsk_delivery::begin(uint32_t b, uint32_t i, uint32_t kinds) {
    // A thread that delivers already (a callback that runs a drain) is waited for by the holder:
    // it does not wait for the hold in turn.
    while (vsk_delivery_holds != 0 && !vsk_delivery_list::here())
        pthread_cond_wait(&vsk_delivery_cond, &tfcd_event_mutex);
    // With the environment freed, a delivery would build it again on this thread behind the
    // application's back (the host lookups scan), and VSK_InitDiagEnv would find it built. The
    // records wait: the hold of VSK_InitDiagEnv wakes the thread when it ends.
    if (!vsk_host_list)
        return false;
    if (i >= vsk_RegEventCnt[b] || (vsk_RegEvent[b][i].e_mask & kinds) == 0)
        return false;
    end_locked();  // a record is filed once, begun again or not
    thread_ = pthread_self();
    board_ = b;
    id_ = vsk_RegEvent[b][i].event_id;
    sd_ = sd_named_ = false;
    filed_ = true;
    vsk_delivery_list::file(*this);
    return true;
}

bool vsk_delivery::begin_sd() {
    for (;;) {
        if (vsk_delivery_holds != 0 && !vsk_delivery_list::here())
            return false;
        // SD callbacks ran one at a time under the SD lock; they still do, without it.
        if (!vsk_delivery_list::others_sd(true, 0))
            break;
        pthread_cond_wait(&vsk_delivery_cond, &tfcd_event_mutex);
    }
    end_locked();
    thread_ = pthread_self();
    board_ = 0;
    id_ = 0;
    sd_ = true;
    sd_named_ = false;
    filed_ = true;
    vsk_delivery_list::file(*this);
    return true;
}

void vsk_delivery::name_sd(uint32_t handle) {
    id_ = handle;
    sd_named_ = true;
}

void vsk_sd_wait_delivery(uint32_t handle) {
    vsk_event_lock l;
    while (vsk_delivery_list::others_sd(false, handle))
        pthread_cond_wait(&vsk_delivery_cond, &tfcd_event_mutex);
}

void vsk_delivery::end() {
    // Only the delivering thread changes its record: filed_ is read without the mutex.
    if (!filed_)
        return;
    vsk_event_lock l;
    end_locked();
}

void vsk_delivery::end_locked() {
    if (!filed_)
        return;
    vsk_delivery_list::unfile(*this);
    filed_ = false;
    pthread_cond_broadcast(&vsk_delivery_cond);
}

vsk_delivery_hold::vsk_delivery_hold() {
    vsk_event_lock l;
    ++vsk_delivery_holds;
    // A callback that calls back in does not wait for its own delivery.
    try {
        while (vsk_delivery_list::others(true, 0, 0))
            pthread_cond_wait(&vsk_delivery_cond, &tfcd_event_mutex);
    } catch (...) {
        // The thread was cancelled while it waited: the hold was never in place.
        --vsk_delivery_holds;
        pthread_cond_broadcast(&vsk_delivery_cond);
        throw;
    }
}

vsk_delivery_hold::~vsk_delivery_hold() {
    vsk_event_lock l;
    --vsk_delivery_holds;
    pthread_cond_broadcast(&vsk_delivery_cond);
    // Records that waited for the environment go out once it is there again.
    if (vsk_delivery_holds == 0 && vsk_host_list)
        EventHandler(SIGUSR1);
}

bool vsk_start_library_thread(void* (*fn)(void*)) {
    // The thread takes no signal of the application's: it is created with all of them blocked.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_t thread;
    const bool ok = pthread_create(&thread, nullptr, fn, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (ok)
        pthread_detach(thread);
    return ok;
}

bool vsk_event_thread_start() {
    pthread_mutex_lock(&vsk_event_start_mutex);
    bool ok = vsk_event_fd.load() >= 0;
    if (!ok) {
        const int fd = ::eventfd(0, EFD_CLOEXEC);
        if (fd >= 0) {
            vsk_event_fd = fd;
            ok = vsk_start_library_thread(event_thread);
            if (!ok) {
                vsk_event_fd = -1;
                vsk_close_nocancel(fd);
            }
        }
        if (!ok)
            libvoska_syslog(LOG_ERROR, "%s - pid %d could not start the event thread", __func__,
                            static_cast<int>(::getpid()));
    }
    pthread_mutex_unlock(&vsk_event_start_mutex);
    if (ok)
        install_handler();
    return ok;
}

bool vsk_event_slot_free(int brd_idx) {
    if (!valid_board(brd_idx))
        return false;
    vsk_event_lock l;
    return vsk_RegEventCnt[brd_idx] < vsk_event_slots;
}

bool vsk_event_file_slot(int brd_idx, RegEvent&& slot, uint32_t first_id, uint32_t* event_id) {
    if (!valid_board(brd_idx))
        return false;
    vsk_event_lock l;
    uint32_t& count = vsk_RegEventCnt[brd_idx];
    if (count >= vsk_event_slots)
        return false;
    slot.event_id = static_cast<uint32_t>(brd_idx) * vsk_event_slots + count + 1;
    slot.e_firstchild = first_id;
    slot.events.clear();
    *event_id = slot.event_id;
    vsk_RegEvent[brd_idx][count] = std::move(slot);
    ++count;
    return true;
}

bool vsk_event_out_buffer(uint32_t outsz, std::shared_ptr<std::vector<uint8_t>>& out) {
    out.reset();
    if (outsz == 0)
        return true;
    try {
        out = std::make_shared<std::vector<uint8_t>>(outsz, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void vsk_event_kill_waiter(uint32_t board, uint32_t slot, uint32_t pid) {
    static const char* const fn = "removeRegEvent";
    const pid_t child = static_cast<pid_t>(pid);
    libvoska_syslog(LOG_IOCTL, "%s - board %d eventid x%08x kill e_pid %d", fn, static_cast<int>(board), slot,
                    static_cast<int>(pid));
    // Killed, the waiter is reaped whatever the caller's cancellation: it would stay a zombie.
    const vsk_no_cancel reaping;
    ::kill(child, SIGKILL);
    for (int waits = 0; waits < 5; ++waits) {
        int status = 0;
        pid_t rc;
        do {
            rc = ::waitpid(child, &status, WUNTRACED | WCONTINUED);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            libvoska_syslog(LOG_IOCTL, "%s - waitpid failed, child %d may already be gone", fn, child);
            break;
        }
        if (WIFEXITED(status)) {
            libvoska_syslog(LOG_IOCTL, "%s - child %d exited, status : %d", fn, child, WEXITSTATUS(status));
            break;
        }
        if (WIFSIGNALED(status)) {
            libvoska_syslog(LOG_IOCTL, "%s - child %d killed by signal %d", fn, child, WTERMSIG(status));
            break;
        }
        if (WIFSTOPPED(status)) {
            libvoska_syslog(LOG_IOCTL, "%s - child %d stopped by signal %d", fn, child, WSTOPSIG(status));
            break;
        }
        if (WIFCONTINUED(status))
            libvoska_syslog(LOG_IOCTL, "%s - child %d continued", fn, child);
        libvoska_syslog(LOG_IOCTL, "%s - wait again for child %d", fn, child);
    }
    libvoska_syslog(LOG_IOCTL, "%s - done", fn);
}

vsk_registration_undo::~vsk_registration_undo() {
    if (kept_ || first_id == 0)
        return;
    // Ending a waiter waits for it; a cancellation must not cut that short inside a destructor.
    int state = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    for (uint32_t b = 0; b < vsk_event_boards; ++b) {
        remove_first<&RegEvent::event_id>(b, first_id);
        remove_first<&RegEvent::e_firstchild>(b, first_id);
    }
    pthread_setcancelstate(state, nullptr);
}

uint32_t unRegOnId(uint32_t board, uint32_t eventid) { return remove_first<&RegEvent::event_id>(board, eventid); }

uint32_t unRegOnChild(uint32_t board, uint32_t eventid) {
    return remove_first<&RegEvent::e_firstchild>(board, eventid);
}

// ---- registration ------------------------------------------------------------------------------------

extern "C" VSK_EXPORT uint32_t netlink_register_for_event(uint32_t board, uint32_t mask, uintptr_t type,
                                                          uint32_t outsz, vsk_event_func func, void* ctx) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    const int pid = static_cast<int>(::getpid());
    const uint32_t kind = mask & 0xFF7;
    if (kind == VSK_EVT_LINK)
        outsz = vsk_link_out_size;
    vsk_registration_undo filed;
    uint32_t& first_id = filed.first_id;
    for (vsk_host* host = vsk_host_list.get(); host != nullptr; host = host->next.get()) {
        if ((mask & VSK_EVT_ALL_BOARDS) == 0 && host->brd_idx != static_cast<int>(board))
            continue;
        // Only a host with a board index below 32 has slots; the others of an all-boards call are
        // passed over.
        if (!valid_board(host->brd_idx))
            continue;
        vsk_host_guard brd_host =
            board < vsk_event_boards ? vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board)) : vsk_host_guard();
        if (brd_host == nullptr) {
            libvoska_syslog(LOG_ERROR, "%s - pid %d board %d not found", __func__, pid, static_cast<int>(board));
            return 0;
        }
        const int sli = vsk_get_sli_mode(brd_host);
        // Read under the host's lock: a rescan writes it under the write lock. Without the all-boards
        // flag the held host is this one.
        const int temp_sensor_support = brd_host->temp_sensor_support;
        vsk_host_unlock(brd_host);
        if (sli < 1) {
            libvoska_syslog(LOG_ERROR, "%s - pid %d sliMode %d to low for board %d", __func__, pid, sli,
                            static_cast<int>(board));
            return 0;
        }
        if ((mask & VSK_EVT_ALL_BOARDS) == 0 && temp_sensor_support == 0 && kind == VSK_EVT_TEMP)
            return 0;
        std::shared_ptr<std::vector<uint8_t>> out;
        if (!vsk_event_out_buffer(outsz, out)) {
            libvoska_syslog(LOG_ERROR, "%s - pid %d out of memory board %d", __func__, pid, static_cast<int>(board));
            return 0;
        }
        if ((mask & vsk_event_queued_kinds) == 0)
            continue;
        if (!vsk_event_thread_start())
            return 0;
        RegEvent slot;
        slot.e_mask = mask;
        slot.e_gstype = static_cast<uint32_t>(type);
        slot.e_func = func;
        slot.e_ctx = ctx;
        slot.e_out = std::move(out);
        slot.e_outsz = outsz;
        uint32_t id = 0;
        if (!vsk_event_file_slot(host->brd_idx, std::move(slot), first_id, &id)) {
            libvoska_syslog(LOG_ERROR, "%s - pid %d max events registered board %d", __func__, pid, host->brd_idx);
            return 0;
        }
        if (first_id == 0)
            first_id = id;
        libvoska_syslog(LOG_IOCTL, "%s - pid %d event %d mask x%08x ctx x%08x outsz %d", __func__, pid,
                        static_cast<int>(id), mask, static_cast<unsigned>(reinterpret_cast<uintptr_t>(ctx)),
                        static_cast<int>(outsz));
    }
    libvoska_syslog(LOG_IOCTL, "%s - pid %d exit with firstchild %d", __func__, pid, static_cast<int>(first_id));
    return filed.keep();
} catch (...) {
    return vsk_entry_failure(0);
}

extern "C" VSK_EXPORT uint32_t VSK_RegisterForEvent(uint32_t board, uint32_t mask, uintptr_t type, uint32_t outsz,
                                                    vsk_event_func func, void* ctx) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    if (mask & VSK_EVT_CT)
        return bsg_register_for_ct_event(board, mask, static_cast<uint32_t>(type), outsz, func, ctx);
    return netlink_register_for_event(board, mask, type, outsz, func, ctx);
} catch (...) {
    return vsk_entry_failure(0);
}

extern "C" VSK_EXPORT uint32_t RegisterForEvent(uint32_t board, uint32_t mask, uintptr_t type, uint32_t outsz,
                                                vsk_event_func func, void* ctx) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return VSK_RegisterForEvent(board, mask, type, outsz, func, ctx);
} catch (...) {
    return vsk_entry_failure(0);
}

extern "C" VSK_EXPORT uint32_t VSK_unRegisterForEvent(uint32_t board, uint32_t eventid) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (board >= vsk_event_boards)
        return 1;
    if (eventid == 0) {
        // Room for every slot first: once taken out of the table, a slot's waiter must be ended.
        std::vector<RegEvent> gone;
        gone.reserve(vsk_event_slots);
        {
            vsk_event_lock l;
            while (vsk_RegEventCnt[board] > 0)
                gone.push_back(extract_slot(board, vsk_RegEventCnt[board] - 1, false));
            wait_delivery_of(board, 0);
        }
        for (size_t k = 0; k < gone.size(); ++k)
            finish_removal(board, static_cast<uint32_t>(gone.size() - 1 - k), gone[k]);
        return 0;
    }
    // The table is searched by board rather than through the host list, so registrations that
    // outlived VSK_FreeDiagEnv can still be removed.
    uint32_t mask = 0;
    for (uint32_t b = 0; b < vsk_event_boards && mask == 0; ++b)
        mask = unRegOnId(b, eventid);
    if (mask == 0)
        return 1;
    if (mask & VSK_EVT_ALL_BOARDS)
        for (uint32_t b = 0; b < vsk_event_boards; ++b)
            unRegOnChild(b, eventid);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t unRegisterForEvent(uint32_t board, uint32_t eventid) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return VSK_unRegisterForEvent(board, eventid);
} catch (...) {
    return vsk_entry_failure(1);
}

// ---- rings and queues --------------------------------------------------------------------------------

extern "C" VSK_EXPORT void post_fc_event(uint32_t host_no, uint32_t seq_num, uint32_t event_code, uint32_t event_data) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host_guard host = vsk_host_find_by_id(vsk_host_list.get(), host_no);
    if (host == nullptr)
        return;
    {
        vsk_event_lock l;
        vsk_host_event_ring& r = host->hbaevt;
        const uint32_t slot = r.put;
        r.put = (r.put + 1) % vsk_event_ring_size;
        if (r.put == r.get) {
            r.get = (r.get + 1) % vsk_event_ring_size;
            ++r.missed;
        }
        ++r.cnt;
        r.buf[slot] = vsk_ring_event{seq_num, event_code, event_data};
    }
    vsk_host_unlock(host);
} catch (...) {
    vsk_entry_failure();
}

extern "C" VSK_EXPORT void signal_async_event_handler(uint32_t host_no, uint32_t seq_num, uint32_t event_code,
                                                      uint32_t* event_data, uint32_t length) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    const int h = static_cast<int>(host_no);
    if (event_data == nullptr)
        length = 0;
    const uint32_t words = length / 4;
    const uint32_t first = words > 0 ? word_at(event_data, 0) : 0;
    uint32_t kind = 0, data1 = 0, data2 = 0;
    std::vector<uint8_t> payload;
    if (event_code == TFCDH_EVT_LINKDOWN) {
        libvoska_syslog(LOG_IOCTL, "%s - host_no %d link down event", __func__, h);
        kind = VSK_EVT_LINK;
    } else if (event_code == TFCDH_EVT_LINKUP) {
        libvoska_syslog(LOG_IOCTL, "%s - host_no %d link up event", __func__, h);
        kind = VSK_EVT_LINK;
    } else if (event_code == TFCDH_EVT_VENDOR_UNIQUE) {
        // Every length is checked against the bytes that came before a word is read.
        if (words < 1) {
            libvoska_syslog(LOG_ERROR, "%s - host_no %d length %d to small for vendor event", __func__, h,
                            static_cast<int>(length));
            return;
        }
        if (first == TFCD_VENDOR_DUMP) {
            kind = VSK_EVT_DUMP;
        } else if (first == TFCD_VENDOR_TEMP) {
            if (length < 12) {
                libvoska_syslog(LOG_ERROR, "%s - host_no %d length %d to small for temp event", __func__, h,
                                static_cast<int>(length));
                return;
            }
            kind = VSK_EVT_TEMP;
            data1 = word_at(event_data, 1);
            data2 = word_at(event_data, 2);
        } else if (first == TFCD_VENDOR_RSCN) {
            if (length < sizeof(tfcd_rscn_event_header)) {
                libvoska_syslog(LOG_ERROR, "%s - host_no %d length %d to small for RSCN event", __func__, h,
                                static_cast<int>(length));
                return;
            }
            const uint32_t declared = word_at(event_data, 1);
            const uint32_t held = length - static_cast<uint32_t>(sizeof(tfcd_rscn_event_header));
            const uint32_t n = std::min(declared, held);
            try {
                const auto* from = reinterpret_cast<const uint8_t*>(event_data) + sizeof(tfcd_rscn_event_header);
                payload.assign(from, from + n);
            } catch (const std::bad_alloc&) {
                libvoska_syslog(LOG_ERROR, "%s - host_no %d could not allocate RSCN buffer of %d size", __func__, h,
                                static_cast<int>(n));
                return;
            }
            kind = VSK_EVT_RSCN;
        } else {
            libvoska_syslog(LOG_IOCTL, "%s - host_no %d san diag event", __func__, h);
            vsk_sd_async_event_handler(host_no, seq_num, event_code, event_data, length);
            return;
        }
    } else {
        libvoska_syslog(LOG_ERROR, "%s - host_no %d event x%08x not handled", __func__, h, event_code);
        return;
    }

    HBA_WWN wwpn{};
    vsk_host_guard host = vsk_host_find_by_id(vsk_host_list.get(), host_no);
    if (host == nullptr) {
        // A vendor RSCN for a SCSI host the list does not hold may be a virtual port's; it goes to
        // the slots of its physical port that asked for virtual-port RSCNs. Only RSCNs: a link
        // event must never reach a callback of another argument list.
        if (kind != VSK_EVT_RSCN)
            return;
        host = vsk_vport_to_physical_host(h);
        if (host == nullptr)
            return;
        vsk_get_wwpn(h, wwpn.wwn);
        kind = VSK_EVT_VPORT_RSCN;
    }
    const int brd = host->brd_idx;
    bool queued = false;
    if (valid_board(brd)) {
        vsk_event_lock l;
        queued = vsk_RegEventCnt[brd] > 0;
        for (uint32_t i = 0; i < vsk_RegEventCnt[brd]; ++i) {
            RegEvent& s = vsk_RegEvent[brd][i];
            if ((s.e_mask & kind) == 0)
                continue;
            try {
                host_event ev;
                ev.seq_num = seq_num;
                ev.event_code = event_code;
                ev.data = first;
                ev.data1 = data1;
                ev.data2 = data2;
                ev.data_buffer = payload;
                ev.wwpn = wwpn;
                s.events.push_back(std::move(ev));
            } catch (const std::bad_alloc&) {
                libvoska_syslog(LOG_ERROR, "%s - brd %d could not allocate host event memory", __func__, brd);
            }
        }
    }
    vsk_host_unlock(host);
    if (queued)
        ::kill(::getpid(), SIGUSR1);
} catch (...) {
    vsk_entry_failure();
}

extern "C" VSK_EXPORT void EventHandler(int) try {
    // Signal context: only the wake-up of the event thread, which does the work. It runs in signal
    // handlers and in destructors (a hold that ends), where a cancellation must not be met: the
    // write is the system call itself, which is no cancellation point as write() and eventfd_write are.
    const int saved = errno;
    const int fd = vsk_event_fd.load();
    if (fd >= 0) {
        const eventfd_t one = 1;
        (void)::syscall(SYS_write, fd, &one, sizeof one);
    }
    errno = saved;
} catch (...) {
    vsk_entry_failure();
}

extern "C" VSK_EXPORT uint32_t GetEventBuffer(uint32_t board, HBA_EVENTINFO* EventBuffer,
                                              HBA_UINT32* EventBufferCount) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", __func__, static_cast<int>(board));
        return 1;
    }
    if (EventBuffer == nullptr || EventBufferCount == nullptr) {
        vsk_host_unlock(host);
        return 1;
    }
    uint32_t i = 0;
    {
        vsk_event_lock l;
        vsk_host_event_ring& r = host->hbaevt;
        while (i < *EventBufferCount && r.get != r.put) {
            const vsk_ring_event e = r.buf[r.get];
            r.get = (r.get + 1) % vsk_event_ring_size;
            HBA_EVENTINFO& out = EventBuffer[i];
            switch (e.event_code) {
            case TFCDH_EVT_LINKUP:
            case TFCDH_EVT_LINKDOWN:
                out.EventCode = e.event_code;
                out.Event.Link_EventInfo.PortFcId = host->port.port_id;
                ++i;
                break;
            case TFCDH_EVT_RSCN:
                out.EventCode = e.event_code;
                out.Event.RSCN_EventInfo.PortFcId = host->port.port_id;
                out.Event.RSCN_EventInfo.NPortPage = e.data;
                ++i;
                break;
            case TFCDH_EVT_VENDOR_UNIQUE:
                out.EventCode = e.event_code;
                out.Event.Pty_EventInfo.PtyData[0] = 0;
                out.Event.Pty_EventInfo.PtyData[1] = 0;
                ++i;
                break;
            default:
                break;  // consumed, not reported
            }
        }
    }
    *EventBufferCount = i;
    vsk_host_unlock(host);
    libvoska_syslog(LOG_IOCTL, "%s - board %d event buffer count %d", __func__, static_cast<int>(board),
                    static_cast<int>(i));
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}

namespace {

template <class Field>
uint32_t host_count(const char* fn, const char* what, uint32_t board, uint32_t* count, Field field) {
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - board %d no host", fn, static_cast<int>(board));
        return 12;
    }
    const uint32_t value = host->*field;
    vsk_host_unlock(host);
    if (count == nullptr)
        return 4;
    *count = value;
    libvoska_syslog(LOG_DIAG, "%s - board %d %s %d", fn, static_cast<int>(board), what, static_cast<int>(value));
    return 0;
}

}  // namespace

extern "C" VSK_EXPORT uint32_t GetEventsCount(uint32_t board, uint32_t* count) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return host_count(__func__, "event count", board, count, &vsk_host::events_count);
} catch (...) {
    return vsk_entry_failure(12);
}

extern "C" VSK_EXPORT uint32_t GetMissedEventsCount(uint32_t board, uint32_t* count) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return host_count(__func__, "missed event count", board, count, &vsk_host::missed_events_count);
} catch (...) {
    return vsk_entry_failure(12);
}

extern "C" VSK_EXPORT uint32_t GetRNIDMgmtInfo(uint32_t board, HBA_MGMTINFO* pInfo) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!vsk_host_list)
        vsk_sysfs_scan_hosts(vsk_host_list);
    vsk_host_guard host = vsk_host_hold_by_idx(vsk_host_list.get(), static_cast<int>(board));
    if (host == nullptr) {
        libvoska_syslog(LOG_ERROR, "%s - no host on board %d", __func__, static_cast<int>(board));
        return 1;
    }
    if (pInfo != nullptr) {
        std::memcpy(pInfo->wwn.wwn, host->port.wwnn, sizeof pInfo->wwn.wwn);
        pInfo->unittype = 7;
        pInfo->PortId = host->port.port_id;
        pInfo->NumberOfAttachedNodes = 0;
        pInfo->TopologyDiscoveryFlags = 0;
    }
    vsk_host_unlock(host);
    return pInfo != nullptr ? 0 : 1;
} catch (...) {
    return vsk_entry_failure(1);
}

extern "C" VSK_EXPORT uint32_t SetRNIDMgmtInfo(uint32_t, HBA_MGMTINFO*) try {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    return 0;
} catch (...) {
    return vsk_entry_failure(1);
}
