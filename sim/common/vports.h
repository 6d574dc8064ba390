// The server's virtual ports as they change at run time: the description's list until a port is
// created or deleted, then the list in <state>/vports (description syntax) that every process of
// the server, and every later run on the same state, reads.
#ifndef SIM_COMMON_VPORTS_H
#define SIM_COMMON_VPORTS_H

#include "desc.h"

#include <string>

namespace sim {

// Replaces srv.vports by the state's list when there is one. False with err when that list is
// unreadable or names a parent or a SCSI host that does not fit the description.
bool applyVportState(Server& srv, const std::string& stateDir, std::string& err);
bool saveVportState(const Server& srv, const std::string& stateDir);

// Exclusive lock over the state's list of virtual ports; released by the destructor.
class VportLock {
public:
    explicit VportLock(const std::string& stateDir);
    ~VportLock();
    VportLock(const VportLock&) = delete;
    VportLock& operator=(const VportLock&) = delete;

private:
    int fd_ = -1;
};

// Maximum virtual ports of a physical FC host (fc_host max_npiv_vports) and those in use.
int maxVports(const FcHost& fc);
int vportsInUse(const Server& srv, const std::string& parentFunction);

}  // namespace sim

#endif
