// Object file system of the simulated SLI-4 adapters: the SLI_CONFIG object commands of the common
// subsystem (READ_OBJECT, WRITE_OBJECT with offsets, no-commit and end of file, READ_OBJECT_LIST,
// DELETE_OBJECT) and GET_FW_VERSION. Objects are files of the adapter's state directory; a
// committed "/prg" makes its version text the firmware on flash, active after the next reset.
#ifndef SIM_DRIVER_OBJECTS_H
#define SIM_DRIVER_OBJECTS_H

#include "mbox.h"

namespace simdrv {

void readObject(SliConfigCommand& s);      // 0xAB
void writeObject(SliConfigCommand& s);     // 0xAC
void readObjectList(SliConfigCommand& s);  // 0xAD
void deleteObject(SliConfigCommand& s);    // 0xAE
void getFwVersion(SliConfigCommand& s);    // 0x23

}  // namespace simdrv

#endif
