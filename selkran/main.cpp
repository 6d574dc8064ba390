// selkran: the package wrapper the update manager starts in the package directory.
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
    // Building the component creates the component log before any switch is looked at.
    VantryComp::CComponent component;
    return SelkranMain(component, argc, argv);
}
