// Driver, daemon and module-configuration handling around converged-adapter downloads: stop the
// management daemons, unload the FC, NIC and iSCSI modules, save "/etc/modprobe.conf" without the
// NIC driver's lines and restore it. No phase of the main flow starts these; they are callable.
#ifndef GRELLAN_DRIVER_H
#define GRELLAN_DRIVER_H

#include <string>

int unload_drivers();
int unload_driver(const char* module);
int stop_daemons();
int backup_modprobe_file();
int restore_modprobe_file();
int isFlashExeAvailable();

// The configuration text without the lines that mention the NIC driver.
std::string withoutKqnetLines(const std::string& text);
// True when a process whose command name is exactly `name` runs (one that has ended and only
// waits to be reaped does not).
bool isProcessRunning(const char* name);

#endif
