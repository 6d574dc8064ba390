// KalDumps: what only the management library can fetch from a converged controller, written by
// the library into a file this layer names (the ARM log snapshot, a core dump, a PCI dump), and
// the report of the library's whole node tree.
#ifndef TOLVANE_KAL_DUMPS_H
#define TOLVANE_KAL_DUMPS_H

#include "Kal.h"

#include <cstddef>
#include <cstdio>

// Further statuses of the dumps (beside those of Kal.h).
inline constexpr int KAL_STATUS_DUMP_FAILED = 33;          // the library could not write the dump
inline constexpr int KAL_STATUS_CORE_DUMP_NO_PATH = 37;
inline constexpr int KAL_STATUS_ARM_LOG_EMPTY = 108;       // the ExtFAT log holds no entries
inline constexpr int KAL_STATUS_DUMP_REBOOT_NEEDED = 247;  // the core dump is done; reboot the machine

// Snapshot sources of the ARM log: 0 "FLASH", 1 "RAM", 2 "DDR".
inline constexpr int KAL_SNAPSHOT_FLASH = 0;
inline constexpr int KAL_SNAPSHOT_RAM = 1;
inline constexpr int KAL_SNAPSHOT_DDR = 2;

// The dump files are made here before the library writes them: a link, a file of another owner or
// one that is not a plain file at the path refuses the dump (33, or 319 from the PCI dump) and
// nothing is written through it. A path that does not fit a parameter (255 characters) gives 4.

// ARM log snapshot into `path`: 0; 4 (no path, mode not 0-2); 108 (empty log); 33; a lookup failure.
int GenerateVdxDump(KovaTag controller, int snapshotMode, const char* path, int unused);
// The mode's text into `out`: 0, or 4 for a buffer of 5 bytes or less or a mode other than 0-2.
int Dmp_CopyToKal_SnapshotMode(char* out, size_t size, int snapshotMode);
// "RetrieveARMLog": 0, 108, 33, or a lookup failure.
int KAL_RetrieveArmLog(KovaTag controller, const char* path, const char* modeText);

// Core dump: 0; 4 (the library found a value invalid); 247 (done, reboot needed); 33 (cannot be
// written there); 37 (no path); 114 (any other failure).
int GenerateCoreDump(KovaTag tag, const char* second, const char* path);
// "RetrieveCorvaneCoreDump": the library's last-status code, or the status of fetching it; a
// failed action whose code reads 0 gives 114.
int KAL_RetrieveCoreDump(KovaTag tag, const char* path, const char* second);
// "RetrieveCorvanePCIDump": 0, the library's last-status code, 114, or a lookup failure; a failure
// never reads 0.
int KAL_RetrievePCIDump(KovaTag tag, const char* path);

// Prints the library's node tree from the root: every group as a "\n<path> :" header, every
// property as "  <name>=<value>" wrapped at 79 characters; CHAP secrets as asterisks. `depthLimit`
// 0 prints all; N prints the nodes of depth below N in full and the headers of depth N. `out`
// null: standard output. Returns the number of headers and property lines printed.
int Dmp_KovaReport(unsigned depthLimit, FILE* out);

// Steps of the report: one node (its header, properties and groups), its property lines, its groups.
int _LocalDmp_ReportKovaNode(KovaTag tag, const char* path, unsigned depth, unsigned depthLimit, FILE* out);
int _LocalDmp_ReportKovaProperties(KovaTag tag, FILE* out);
int _LocalDmp_ReportKovaGroups(KovaTag tag, const char* path, unsigned depth, unsigned depthLimit, FILE* out);

#endif
