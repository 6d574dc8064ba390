// KAL harness: prints the converged-adapter inventory of the server it runs on.
#include "kal_inventory.h"

#include <cstdio>

int main() {
    std::string out;
    int rc = KalInventory(out);
    std::fputs(out.c_str(), stdout);
    return rc == 0 ? 0 : 1;
}
