// grellan: the offline flash orchestrator.
#include <csignal>

#include "NamedFile.h"
#include "grellanOffline.h"

int main(int argc, char* argv[]) {
    // Before anything is opened: a standard descriptor we were started without would otherwise be
    // taken by the log or the debug file. Output to it is lost, as to a closed pipe.
    KeepStandardDescriptors();
    RemoveTemporaryFilesOnSignal();
    // A reader that went away (grellan /update | head) must not end an update between two adapters:
    // the write fails instead, and the run ends as with any output it could not write. The process
    // runner gives the programs we start the default back.
    std::signal(SIGPIPE, SIG_IGN);
    return grellanMain(argc, argv);
}
