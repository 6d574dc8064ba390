// Netlink listener: one thread per process receives the FC transport's events from the kernel and
// hands the accepted ones to the event unit.
#include "tfcd_nl.h"
#include "vsk_api.h"
#include "vsk_mmm.h"

#include <netlink/netlink.h>
#include <netlink/socket.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

vsk_nl_message vsk_nl_parse(const uint8_t* buf, size_t len) {
    vsk_nl_message m;
    nlmsghdr nlh{};
    if (buf == nullptr || len < sizeof nlh)
        return m;
    std::memcpy(&nlh, buf, sizeof nlh);
    if (nlh.nlmsg_len < sizeof nlh || nlh.nlmsg_len > len)
        return m;
    m.type = nlh.nlmsg_type;
    const uint8_t* payload = buf + NLMSG_HDRLEN;
    const size_t payload_len = nlh.nlmsg_len >= NLMSG_HDRLEN ? nlh.nlmsg_len - NLMSG_HDRLEN : 0;
    if (nlh.nlmsg_type == VSK_NL_ERROR) {
        if (payload_len < sizeof(int32_t))
            return m;
        std::memcpy(&m.error, payload, sizeof m.error);
        m.kind = vsk_nl_kind::error_message;
        return m;
    }
    if (nlh.nlmsg_type != VSK_NL_SCSI_TRANSPORT_MSG) {
        m.kind = vsk_nl_kind::unknown_type;
        return m;
    }
    scsi_nl_hdr snlh{};
    if (payload_len < sizeof snlh)
        return m;
    std::memcpy(&snlh, payload, sizeof snlh);
    if (snlh.version != VSK_SCSI_NL_VERSION) {
        m.kind = vsk_nl_kind::bad_version;
        m.value = snlh.version;
        return m;
    }
    if (snlh.transport != VSK_SCSI_NL_TRANSPORT_FC) {
        m.kind = vsk_nl_kind::bad_transport;
        m.value = snlh.transport;
        return m;
    }
    if (snlh.msgtype != VSK_FC_NL_ASYNC_EVENT) {
        m.kind = vsk_nl_kind::bad_msgtype;
        m.value = snlh.msgtype;
        return m;
    }
    if (payload_len < sizeof(fc_nl_event) || snlh.msglen > payload_len)
        return m;
    std::memcpy(&m.event, payload, sizeof m.event);
    if (offsetof(fc_nl_event, event_data) + static_cast<size_t>(m.event.event_datalen) > payload_len)
        return m;
    m.data = payload + offsetof(fc_nl_event, event_data);
    m.kind = vsk_nl_kind::fc_event;
    return m;
}

namespace {

// One listener: its socket, its thread and the wake-up that net_link_exit writes to end a waiting
// receive. A plain pthread: the utility never stops the listener, and process exit must end it
// without running any destructor of a still-joinable thread object. The record is the thread's
// own once stopped from that very thread (a callback it runs takes the library down): the thread
// cannot be joined by itself, so it frees the record on its way out. A callback that ends the
// thread (pthread_exit) hands the record to a successor thread, which net_link_exit then joins.
struct listener {
    nl_sock* handle = nullptr;
    int wake_fd = -1;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;  // thread, and the stop against a hand-over
    pthread_t thread{};
    std::atomic<bool> stopping{false};
    bool frees_itself = false;  // set under mutex before the thread learns it is stopping
};

sem_t event_thread_init_done;

// The running listener, or none; changed only by net_link_init and net_link_exit, which run while
// no other thread uses the library.
listener* running_listener = nullptr;

void free_listener(listener* l) {
    const std::unique_ptr<listener> owned(l);
    nl_socket_free(owned->handle);
    vsk_close_nocancel(owned->wake_fd);
}

void process_fc_event(const uint8_t* buf, size_t len) {
    static const char* const fn = "process_fc_event";
    libvoska_syslog(LOG_TRACE, "%s()", fn);
    const int pid = static_cast<int>(::getpid());
    const vsk_nl_message m = vsk_nl_parse(buf, len);
    switch (m.kind) {
    case vsk_nl_kind::fc_event:
        libvoska_syslog(LOG_NETLINK, "%s - pid %d post fc event - host%d num x%08x code x%08x", fn, pid,
                        m.event.host_no, m.event.event_num, m.event.event_code);
        if (find_netlink_mmm(static_cast<int>(m.event.event_code), static_cast<int>(m.event.event_data)) ==
            MMM_SUPPORTED) {
            post_fc_event(m.event.host_no, m.event.event_num, m.event.event_code, m.event.event_data);
            try {
                // The data words, aligned and whole: event_datalen was checked against what came.
                std::vector<uint32_t> words(m.event.event_datalen / 4u + 1u, 0);
                std::memcpy(words.data(), m.data, m.event.event_datalen);
                signal_async_event_handler(m.event.host_no, m.event.event_num, m.event.event_code, words.data(),
                                           m.event.event_datalen);
            } catch (const std::bad_alloc&) {
                libvoska_syslog(LOG_ERROR, "%s - pid %d no memory for event x%08x", fn, pid, m.event.event_num);
            }
        }
        break;
    case vsk_nl_kind::error_message:
        if (m.error != 0)
            libvoska_syslog(LOG_ERROR, "%s - pid %d Error Msg Received: error %d", fn, pid, m.error);
        break;
    case vsk_nl_kind::bad_version:
        libvoska_syslog(LOG_ERROR, "%s - pid %d Bad Version #: %d", fn, pid, static_cast<int>(m.value));
        break;
    case vsk_nl_kind::bad_transport:
        libvoska_syslog(LOG_ERROR, "%s - pid %d transport x%08x not SCSI_NL_TRANSPORT_FC", fn, pid, m.value);
        break;
    case vsk_nl_kind::bad_msgtype:
        libvoska_syslog(LOG_ERROR, "%s - pid %d NL TRANSPOPT Uknown Msg Type %d", fn, pid, static_cast<int>(m.value));
        break;
    case vsk_nl_kind::unknown_type:
        libvoska_syslog(LOG_ERROR, "%s - pid %d Msg Type x%08x unknown", fn, pid, static_cast<unsigned>(m.type));
        break;
    case vsk_nl_kind::bad_length:
        libvoska_syslog(LOG_ERROR, "%s - pid %d message of %d bytes with a length that does not fit", fn, pid,
                        static_cast<int>(len));
        break;
    }
}

void receive_events(listener* c) {
    static const char* const fn = "wait_for_netlink_event";
    const int pid = static_cast<int>(::getpid());
    while (!c->stopping.load()) {
        pollfd fds[2] = {{nl_socket_get_fd(c->handle), POLLIN, 0}, {c->wake_fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (c->stopping.load())
            return;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (fds[0].revents & POLLIN) == 0) {
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return;
            continue;
        }
        sockaddr_nl peer{};
        unsigned char* received = nullptr;
        const int n = nl_recv(c->handle, &peer, &received, nullptr);
        // Freed on every way out, a callback that ends this thread included.
        const std::unique_ptr<unsigned char, decltype(&std::free)> msg(received, &std::free);
        if (n > 0) {
            // Only the kernel (port id 0) speaks on this protocol.
            if (peer.nl_pid == 0)
                process_fc_event(msg.get(), static_cast<size_t>(n));
            else
                libvoska_syslog(LOG_ERROR, "%s - pid %d message from port id %u dropped", fn, pid, peer.nl_pid);
        } else if (!c->stopping.load()) {
            libvoska_syslog(LOG_ERROR, "%s - pid %d Netlink event nl_recv failed\t0x%x", fn, pid, static_cast<unsigned>(n));
            ::usleep(1000);
        }
    }
}

void* keep_listening(void* arg);

// The way out of a listener thread. Stopped by a callback on the thread itself, nobody joins it
// and the record is its own. Ended by a callback (pthread_exit unwinds through here) while nobody
// stops the listener, a successor takes the record over and this thread is let go, so the events
// after it are still heard; net_link_exit joins whichever thread holds the record.
struct listener_exit {
    listener* c;
    bool returned = false;
    ~listener_exit() {
        pthread_mutex_lock(&c->mutex);
        if (!returned && !c->stopping.load()) {
            pthread_t next;
            if (pthread_create(&next, nullptr, keep_listening, c) == 0) {
                c->thread = next;
                pthread_detach(pthread_self());
                pthread_mutex_unlock(&c->mutex);
                return;
            }
            libvoska_syslog(LOG_ERROR, "%s - pid %d Could not create thread", "wait_for_netlink_event",
                            static_cast<int>(::getpid()));
        }
        const bool frees = c->frees_itself;
        pthread_mutex_unlock(&c->mutex);
        if (frees)
            free_listener(c);
    }
};

void* keep_listening(void* arg) {
    listener_exit way_out{static_cast<listener*>(arg)};
    receive_events(way_out.c);
    way_out.returned = true;
    return nullptr;
}

void* wait_for_netlink_event(void* arg) {
    sem_post(&event_thread_init_done);
    return keep_listening(arg);
}

nl_sock* connect_handle() {
    nl_sock* sk = nl_socket_alloc();
    if (sk == nullptr)
        return nullptr;
    nl_socket_disable_seq_check(sk);
    nl_join_groups(sk, static_cast<int>(0xFFFFFFFFu));
    if (nl_connect(sk, VSK_NETLINK_SCSITRANSPORT) < 0) {
        nl_socket_free(sk);
        return nullptr;
    }
    return sk;
}

}  // namespace

int net_link_init() {
    const int pid = static_cast<int>(::getpid());
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    libvoska_syslog(LOG_NETLINK, "%s - pid %d Enter", __func__, pid);
    if (running_listener != nullptr)
        return 0;
    nl_sock* sk = connect_handle();
    if (sk == nullptr)
        sk = connect_handle();
    if (sk == nullptr) {
        const int err = errno;
        libvoska_syslog(LOG_ERROR, "%s(%d) - nl_connect failed: attempt %d ret x%08x errno x%08x (%d)", __func__, 0, 2,
                        static_cast<unsigned>(-1), static_cast<unsigned>(err), err);
        return -1;
    }
    std::unique_ptr<listener> l;
    try {
        l = std::make_unique<listener>();
    } catch (const std::bad_alloc&) {
    }
    const int wake_fd = l ? ::eventfd(0, EFD_CLOEXEC) : -1;
    if (wake_fd < 0) {
        libvoska_syslog(LOG_ERROR, "%s - pid %d Could not create thread", __func__, pid);
        nl_socket_free(sk);
        return -1;
    }
    l->handle = sk;
    l->wake_fd = wake_fd;
    sem_init(&event_thread_init_done, 0, 0);
    if (pthread_create(&l->thread, nullptr, wait_for_netlink_event, l.get()) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - pid %d Could not create thread", __func__, pid);
        nl_socket_free(sk);
        vsk_close_nocancel(wake_fd);
        return -1;
    }
    while (sem_wait(&event_thread_init_done) != 0 && errno == EINTR) {
    }
    running_listener = l.release();
    libvoska_syslog(LOG_NETLINK, "%s - pid %d ok", __func__, pid);
    return 0;
}

void net_link_exit() {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    listener* l = running_listener;
    if (l == nullptr)
        return;
    running_listener = nullptr;
    pthread_mutex_lock(&l->mutex);
    const pthread_t thread = l->thread;
    const bool own = pthread_equal(thread, pthread_self()) != 0;
    // A callback on the listener's own thread takes the library down: the thread ends once the
    // callback has returned, and frees its own record.
    l->frees_itself = own;
    l->stopping = true;
    pthread_mutex_unlock(&l->mutex);
    if (own) {
        pthread_detach(thread);
    } else {
        // The listener ends at once when woken: the stop is not cut by the caller's cancellation,
        // which would leave the thread and its socket with nobody to end them.
        const vsk_no_cancel stopping;
        const uint64_t one = 1;
        (void)!::write(l->wake_fd, &one, sizeof one);
        pthread_join(thread, nullptr);
        free_listener(l);
    }
    libvoska_syslog(LOG_NETLINK, "%s - pid %d Exit", __func__, static_cast<int>(::getpid()));
}
