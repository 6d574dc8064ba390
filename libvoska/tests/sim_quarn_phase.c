/* A C caller of the bridge-chip step may pass any int as its phase: C++ cannot make such a value of
 * the enumeration, C can. */
#include "libvoska_api.h"

uint32_t issue_quarn_phase(uint32_t board, uint8_t* cmd_buf, uint32_t incnt, uint8_t* rsp_buf, uint32_t* outcnt,
                           uint32_t* xri, int phase);
uint32_t issue_quarn_phase(uint32_t board, uint8_t* cmd_buf, uint32_t incnt, uint8_t* rsp_buf, uint32_t* outcnt,
                           uint32_t* xri, int phase) {
    return IssueQuarn(board, cmd_buf, incnt, rsp_buf, outcnt, xri, (quarn_type)phase);
}
