// tolvane: entry point; the whole run is in TolvaneMain.cpp.
#include "TolvaneMain.h"

int main(int argc, char** argv)
{
    return TolvaneMain(argc, argv);
}
