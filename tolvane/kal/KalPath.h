// Path access to the management library's tree: a node named by its path of names from the root
// ("/Strandcore0/NICPhysicalHBA0/MACAddress", "\" also separates), its property read or written,
// or its action run with "name=value" parameter texts. A generic interface; the utility's commands
// address nodes by tag instead.
#ifndef TOLVANE_KAL_PATH_H
#define TOLVANE_KAL_PATH_H

#include "Kal.h"

// Resolves `path` (split in place) into the last element's tag and the tag of the node above it
// (0 for a one-element path). 0; 4 for a path that is not one; 27 when an element names no node
// (the tag is then 0).
int _GetKovaTagFromPath(char* path, KovaTag* tag, KovaTag* parent);

// `length`: the buffer's capacity on entry; after a 7 the value's length (a value must fit with its
// terminator). `code`: the library's last-status code after a failed read.
int KAL_GetPropValFromPath(const char* path, char* value, uint32_t* length, int* code);
int KAL_SetPropValFromPath(const char* path, const char* value, int valueLength, int* code);
// `params`: `count` texts "name=value" (at most six), split in place; names match the action's
// parameters ignoring case. `status`: the action's own result (0, 64 or the library's status).
int KAL_DoActionFromPath(const char* path, int count, char** params, int* status);

inline constexpr int KAL_STATUS_NO_NODE = 27;

#endif
