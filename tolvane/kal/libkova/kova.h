/* kova.h: the converged-adapter management library's interface, as our stand-in offers it.
 *
 * The library models every converged controller as a tree of nodes below the root (tag 0): groups,
 * properties (text values) and actions (operations with up to six text parameters). Every call
 * returns a KovaStatus (0 success) and leaves a "last status" (backend code and text) that
 * KOVA_get_last_status fetches: the last status always belongs to the latest call, a success
 * leaving code 0 and "Success".
 *
 * Compiles as C and C++. The records below cross the library boundary; their layout is fixed. */
#ifndef KOVA_H
#define KOVA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KOVA_API __attribute__((visibility("default")))
#else
#define KOVA_API
#endif

typedef int32_t KovaTag;   /* 0 root, positive: a node */
typedef int KovaStatus;    /* 0 success; 1..14 see KOVA_STATUS_*; actions may answer larger values */
typedef int KovaNodeType;  /* KOVA_NODE_* */

enum {
    KOVA_NODE_ANY = 0,
    KOVA_NODE_GROUP = 1,
    KOVA_NODE_PROPERTY = 2,
    KOVA_NODE_ACTION = 3
};

enum {
    KOVA_STATUS_SUCCESS = 0,
    KOVA_STATUS_FAILED = 1,
    KOVA_STATUS_VERSION_MISMATCH = 2,
    KOVA_STATUS_NOT_IMPLEMENTED = 3,
    KOVA_STATUS_RESOURCE_BUSY = 4,
    KOVA_STATUS_UNKNOWN_ERROR = 5,
    KOVA_STATUS_INVALID_VALUE = 6,
    KOVA_STATUS_OUT_OF_RANGE = 7,
    KOVA_STATUS_INVALID_LENGTH = 8,
    KOVA_STATUS_PARAMETER_MISSING = 9,
    KOVA_STATUS_READ_ONLY = 10,
    KOVA_STATUS_ARRAY_SMALL = 11,
    KOVA_STATUS_NOT_INITIALISED = 12,
    KOVA_STATUS_ADAPTER_BUSY = 13,
    KOVA_STATUS_LAST_ERROR = 14
};

#define KOVA_PARAM_SLOTS 6
#define KOVA_PARAM_SLOT_SIZE 256
#define KOVA_NO_VALUE 0xFF            /* first byte of a parameter slot that carries no value */
#define KOVA_RESULT_SIZE 16388
#define KOVA_STATUS_TEXT_SIZE 600     /* room the caller gives KOVA_get_last_status */
#define KOVA_NODE_NAME_SIZE 64        /* room the caller gives KOVA_get_node_name */
#define KOVA_MAX_CHILDREN 4096        /* room the caller gives KOVA_get_child_tags */
#define KOVA_PARAM_NAME_SIZE 2083

/* Parameters of an action: slot 0 first, each a NUL-terminated text of at most 255 characters;
 * a slot whose first byte is KOVA_NO_VALUE leaves that parameter unset. */
typedef struct KalActionParams {
    char slot[KOVA_PARAM_SLOTS][KOVA_PARAM_SLOT_SIZE];
} KalActionParams;

/* Output area of an action. */
typedef struct KalActionResult {
    unsigned char data[KOVA_RESULT_SIZE];
} KalActionResult;

typedef struct KovaParamEntry {
    uint8_t required;                  /* nonzero: the action needs this parameter */
    char name[KOVA_PARAM_NAME_SIZE];
} KovaParamEntry;

/* Parameter descriptions of an action, one entry per parameter slot in slot order. */
typedef struct KovaParamInfo {
    uint32_t count;
    KovaParamEntry param[KOVA_PARAM_SLOTS];
} KovaParamInfo;

#ifdef __cplusplus
static_assert(sizeof(KalActionParams) == 1536, "KalActionParams layout");
static_assert(sizeof(KalActionResult) == 16388, "KalActionResult layout");
static_assert(sizeof(KovaParamEntry) == 2084, "KovaParamEntry layout");
static_assert(sizeof(KovaParamInfo) == 12508, "KovaParamInfo layout");
static_assert(offsetof(KovaParamInfo, param) == 4, "KovaParamInfo layout");
#else
_Static_assert(sizeof(KalActionParams) == 1536, "KalActionParams layout");
_Static_assert(sizeof(KalActionResult) == 16388, "KalActionResult layout");
_Static_assert(sizeof(KovaParamEntry) == 2084, "KovaParamEntry layout");
_Static_assert(sizeof(KovaParamInfo) == 12508, "KovaParamInfo layout");
#endif

/* Starts the client; fails when no converged controller tree is available. */
KOVA_API KovaStatus KOVA_init(void);
KOVA_API KovaStatus KOVA_exit(void);

/* Tag of the child of `parent` named `name` of the given kind (KOVA_NODE_ANY: any kind). */
KOVA_API KovaStatus KOVA_get_node_tag(KovaTag parent, const char* name, KovaTag* tag, KovaNodeType type);

/* Value of property `prop` below `parent`, NUL-terminated within `length` bytes
 * (KOVA_STATUS_ARRAY_SMALL when it does not fit). */
KOVA_API KovaStatus KOVA_get_property_val(KovaTag parent, KovaTag prop, char* value, int length);

/* Writes `length` characters of `value` into property `prop` below `parent`. */
KOVA_API KovaStatus KOVA_set_property_val(KovaTag parent, KovaTag prop, const char* value, int length);

/* Instance numbers of the groups named `group` followed by a decimal number below `parent`,
 * ascending. `count`: the array's capacity in, the number of instances out (on
 * KOVA_STATUS_ARRAY_SMALL the number needed). */
KOVA_API KovaStatus KOVA_get_valid_instances(KovaTag parent, const char* group, uint32_t* instances,
                                             uint32_t* count);

KOVA_API KovaStatus KOVA_refresh_group(KovaTag group);

KOVA_API KovaStatus KOVA_do_action(KovaTag parent, KovaTag action, const KalActionParams* params,
                                   KalActionResult* result);

/* Code and text (KOVA_STATUS_TEXT_SIZE bytes of room) of the latest call's outcome. */
KOVA_API KovaStatus KOVA_get_last_status(int* code, char* text);

/* Children of `tag` of the given kind; `tags` has room for KOVA_MAX_CHILDREN entries. */
KOVA_API KovaStatus KOVA_get_child_tags(KovaTag tag, KovaTag* tags, uint32_t* count, KovaNodeType type);

/* Name of node `tag` (which must be of the given kind, or any for KOVA_NODE_ANY) into
 * KOVA_NODE_NAME_SIZE bytes of room. */
KOVA_API KovaStatus KOVA_get_node_name(KovaTag tag, char* name, KovaNodeType type);

KOVA_API KovaStatus KOVA_get_param_info(KovaTag action, KovaParamInfo* info);

#ifdef __cplusplus
}
#endif

#endif
