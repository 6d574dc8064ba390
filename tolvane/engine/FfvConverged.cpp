// The FFV name of a converged function: the name its controller reported at discovery. Apart from
// the mailbox forms, so that they link without the front end's controller list.
#include "AdapterList.h"
#include "Ffv.h"
#include "TolvaneStrandcore.h"

#include <algorithm>
#include <cstring>

uint32_t VendorManageFFV_ReadViaKOVA(uint32_t adapter, std::span<uint8_t, kFfvNameBytes> out)
{
    if (gKOVA == 0)
        return kFfvNoKova;
    const StrandcoreEntry* c = adapter < gAdapters.size() ? StrandcoreAt(gAdapters[adapter].controllerIndex) : nullptr;
    if (c == nullptr)
        return kFfvNotAvailable;
    const char* name = c->properties.FFVName;
    if (std::strcmp(name, "Not Available") == 0)
        return kFfvNotAvailable;
    std::fill(out.begin(), out.end(), 0);
    std::copy_n(name, strnlen(name, kFfvNameBytes), out.begin());
    return 0;
}
