/* The exported header compiles as C. */
#include "libvoska_api.h"

int vsk_abi_c_check(void);
int vsk_abi_c_check(void) {
    MMM_WINDOW w = {MMM_SUPPORTED, 1, 0, 9, 9, "x"};
    /* The lower steps are callable from C with their own types. */
    uint32_t (*issue)(uint32_t, uint8_t*, uint32_t, uint8_t*, uint32_t*, uint32_t*, quarn_type) = IssueQuarn;
    int (*decode)(uint32_t, void*, uint32_t) = vsk_sd_decode_category;
    struct vsk_host* (*find)(struct vsk_host*, int) = vsk_host_find_by_idx;
    return w.supported + (int)sizeof(MMM_SYSFS) + LOG_ERROR + (issue != 0) + (decode != 0) + (find != 0) + QUARN_DATA;
}

/* Statistics, mappings, bindings and virtual ports: the same layouts in C. */
_Static_assert(sizeof(HBA_PORTSTATISTICS) == 120, "HBA_PORTSTATISTICS");
_Static_assert(sizeof(HBA_FCPSCSIENTRY) == 304 && sizeof(HBA_FCPSCSIENTRYV2) == 560, "HBA_FCPSCSIENTRY");
_Static_assert(offsetof(HBA_FCPTARGETMAPPINGV2, entry) == 8 && offsetof(HBA_BIND_LIST, entry) == 4, "lists");
_Static_assert(sizeof(HBA_FCPBINDINGENTRY) == 312 && sizeof(HBA_BIND_ENTRY) == 32, "bindings");
_Static_assert(sizeof(VSK_VPAttrib) == 344 && offsetof(VSK_VPAttrib, buf) == 288, "VSK_VPAttrib");
_Static_assert(sizeof(VSK_VPEntry) == 20 && offsetof(VSK_VPEntryList, entry) == 4, "VSK_VPEntryList");
_Static_assert(sizeof(VSK_NodeInfoEntry) == 312 && offsetof(VSK_GetNodeInfo, entry) == 8, "VSK_GetNodeInfo");
