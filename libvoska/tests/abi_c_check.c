/* The exported header compiles as C. */
#include "libvoska_api.h"

int vsk_abi_c_check(void);
int vsk_abi_c_check(void) {
    MMM_WINDOW w = {MMM_SUPPORTED, 1, 0, 9, 9, "x"};
    return w.supported + (int)sizeof(MMM_SYSFS) + LOG_ERROR;
}
