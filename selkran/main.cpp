// selkran: the package wrapper the update manager starts in the package directory.
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "VantryComp.h"

namespace {

// A standard descriptor we were started without would otherwise be taken by the log file.
void KeepStandardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) {
            const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    KeepStandardDescriptorsOpen();
    // A reader that went away (selkran | head) must not end a run while the kit flashes: the echo
    // fails instead, the log keeps every line, and the run goes on to its end. The process runner
    // gives the kit the default back.
    std::signal(SIGPIPE, SIG_IGN);
    // Building the component creates the component log before any switch is looked at.
    VantryComp::CComponent component;
    return SelkranMain(component, argc, argv);
}
