// Descriptors closed with the thread's cancellation held off.
#include "Descriptor.h"

#include <cerrno>
#include <pthread.h>
#include <unistd.h>

// Closes descriptors with cancellation held off, and keeps close's errno across the call that
// restores the old state.
int CloseNoCancel(int fd) {
    if (fd < 0) {
        return 0;
    }
    int state = 0;
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    const int rc = ::close(fd);
    const int err = errno;
    ::pthread_setcancelstate(state, nullptr);
    errno = err;
    return rc;
}

int UniqueFd::close() {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    // Released first, so the destructor cannot close the same number again, even after a failure.
    return CloseNoCancel(release());
}
