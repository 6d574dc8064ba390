// SAN-diagnostics statistics collection: the state that VSK_InitDiagEnv sets up and VSK_FreeDiagEnv
// tears down (the board count and the lock under which registrations live).
#include "vsk_api.h"

#include <pthread.h>

int vsk_sd_configured = 0;
int vsk_board_count = 0;

static pthread_rwlock_t vsk_sd_rwlock;

void vsk_sd_deinit() {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (!vsk_sd_configured) {
        libvoska_syslog(LOG_SANDIAG, "%s - not initialized", __func__);
        return;
    }
    const bool locked = pthread_rwlock_wrlock(&vsk_sd_rwlock) == 0;
    vsk_board_count = 0;
    if (locked)
        pthread_rwlock_unlock(&vsk_sd_rwlock);
}

void vsk_sd_init(const VSK_BRDINFO* boards, uint32_t count) {
    libvoska_syslog(LOG_TRACE, "%s()", __func__);
    if (count == 0 || boards == nullptr) {
        libvoska_syslog(LOG_SANDIAG, "%s - zero count or no board info", __func__);
        return;
    }
    if (vsk_sd_configured) {
        vsk_sd_deinit();
    } else if (pthread_rwlock_init(&vsk_sd_rwlock, nullptr) != 0) {
        libvoska_syslog(LOG_ERROR, "%s - rwlock not initialized", __func__);
        return;
    }
    vsk_sd_configured = 1;
    vsk_board_count = static_cast<int>(count);
}
