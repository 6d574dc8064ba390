// grellan: the offline flash orchestrator.
#include "grellanOffline.h"

int main(int argc, char* argv[]) {
    return grellanMain(argc, argv);
}
