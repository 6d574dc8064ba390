// selkran: the package wrapper the update manager starts in the package directory.
#include <csignal>

#include "NamedFile.h"
#include "VantryComp.h"

int main(int argc, char** argv) {
    // Before anything is opened: a standard descriptor we were started without would otherwise be
    // taken by the log file. Output to it is lost, as to a closed pipe.
    KeepStandardDescriptors();
    RemoveTemporaryFilesOnSignal();
    // A reader that went away (selkran | head) must not end a run while the kit flashes: the echo
    // fails instead, the log keeps every line, and the run goes on to its end. The process runner
    // gives the kit the default back.
    std::signal(SIGPIPE, SIG_IGN);
    // Building the component creates the component log before any switch is looked at.
    VantryComp::CComponent component;
    return SelkranMain(component, argc, argv);
}
