// Stand-ins for the external commands the programs run, and the event injector.
#ifndef SIM_SIMHOST_STANDINS_H
#define SIM_SIMHOST_STANDINS_H

#include <string>

namespace sim {

int standinModinfo(int argc, char** argv);
int standinModprobe(int argc, char** argv);
int standinLsmod(int argc, char** argv);
int standinRmmod(int argc, char** argv);
int standinEthtool(int argc, char** argv);
int standinIp(int argc, char** argv);
int cmdEvent(int argc, char** argv);
// "/etc/init.d/kestrad reload": journals the reload with the mode and line count of the daemon's file.
int standinKestrad(int argc, char** argv);
int cmdCtEvent(int argc, char** argv);

}  // namespace sim

void showObjects(const std::string& state, const std::string& adapter);

#endif
