/* libvoska: the adapter-access library's exported interface (C ABI). */
#ifndef LIBVOSKA_API_H
#define LIBVOSKA_API_H

#include <stdint.h>

#include "vsk_mbox.h"

#if defined(VSK_BUILDING_LIBRARY)
#define VSK_EXPORT __attribute__((visibility("default")))
#else
#define VSK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the library version text ("12.0.1241") into ver, at most 19 bytes with the terminating zero. */
VSK_EXPORT void VSK_GetLibVer(char* ver);

#ifdef __cplusplus
}
#endif

#endif
