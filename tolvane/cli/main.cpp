// tolvane: entry point; the whole run is in TolvaneMain.cpp.
#include <csignal>

#include "NamedFile.h"
#include "TolvaneMain.h"

int main(int argc, char** argv)
{
    // Before anything is opened: a standard descriptor we were started without would otherwise be
    // taken by the first file the run opens. Output to it is lost, as to a closed pipe.
    KeepStandardDescriptors();
    RemoveTemporaryFilesOnSignal();
    // A reader that went away must not end a download part way: the write fails instead, and the run
    // ends as with any output it could not write.
    std::signal(SIGPIPE, SIG_IGN);
    return TolvaneMain(argc, argv);
}
