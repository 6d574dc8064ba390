// tolvane: entry point; the whole run is in TolvaneMain.cpp.
#include <csignal>

#include "TolvaneMain.h"

int main(int argc, char** argv)
{
    // A reader that went away must not end a download part way: the write fails instead, and the run
    // ends as with any output it could not write.
    std::signal(SIGPIPE, SIG_IGN);
    return TolvaneMain(argc, argv);
}
