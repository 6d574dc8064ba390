// Profile configuration and the FCoE port's diagnostic SLI_CONFIG commands of the simulated SLI-4
// adapters, the physical port number they address, and the common configuration sub-commands.
#ifndef SIM_DRIVER_PROFILE_H
#define SIM_DRIVER_PROFILE_H

#include "mbox.h"

namespace simdrv {

void getProfileConfig(SliConfigCommand& s);   // common 0xA4, not embedded
void setProfileConfig(SliConfigCommand& s);   // common 0xA5, embedded
void getPortNumber(SliConfigCommand& s);      // common 0x3A
void setLinkDiagState(SliConfigCommand& s);   // FCoE 0x22
void setDPortMode(SliConfigCommand& s);       // FCoE 0x27
void getDPortResults(SliConfigCommand& s);    // FCoE 0x28

// The common configuration sub-commands (sliconfig_common.cpp).
void getCntlAddlAttributes(SliConfigCommand& s);  // 0x79, not embedded
void getBootConfig(SliConfigCommand& s);          // 0x42
void setBootConfig(SliConfigCommand& s);          // 0x43
void getVpdData(SliConfigCommand& s);             // 0x5B, not embedded
void getPhyConfig(SliConfigCommand& s);           // 0x66
void setFeature(SliConfigCommand& s);             // 0xBF
void readFruEeprom(SliConfigCommand& s);          // vendor 0x03
void getPortName(SliConfigCommand& s);            // 0x4D

}  // namespace simdrv

#endif
