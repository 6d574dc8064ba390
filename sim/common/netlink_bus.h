// The server's stand-in for the SCSI-transport netlink multicast group.
//
// A process inside the server that binds a protocol-18 netlink socket (the simulated driver makes
// it a Unix datagram socket under an abstract name) registers <state>/netlink/<entry>; an
// injector sends each datagram to every registered receiver, which sees it as coming from the
// kernel (port id 0).
#ifndef SIM_COMMON_NETLINK_BUS_H
#define SIM_COMMON_NETLINK_BUS_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

std::string netlinkDir(const std::string& stateDir);
// Abstract socket name (without the leading NUL) of a registry entry.
std::string netlinkAbstractName(const std::string& entry);
// Sends bytes to every registered receiver; drops entries whose socket is gone. Returns the
// number of receivers reached, or -1 when the registry cannot be read.
int netlinkInject(const std::string& stateDir, const std::vector<uint8_t>& bytes);

// A kernel-style FC transport event: netlink header (type 0x11, port id 0), scsi_nl_hdr
// (version 1, FC transport, msgtype 0x100) and fc_nl_event with the given data words.
std::vector<uint8_t> buildFcEvent(uint16_t host, uint32_t eventNum, uint32_t eventCode, uint64_t vendorId,
                                  const std::vector<uint8_t>& data, uint64_t seconds);

}  // namespace sim

#endif
