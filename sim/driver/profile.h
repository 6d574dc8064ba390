// Profile configuration and the FCoE port's diagnostic SLI_CONFIG commands of the simulated SLI-4
// adapters, and the physical port number they address.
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

}  // namespace simdrv

#endif
