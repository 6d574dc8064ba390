// The FFV name of a converged function: the name its controller reported at discovery, and a new
// name written through the management library. Apart from the mailbox forms, so that they link
// without the front end's controller list.
#include "AdapterList.h"
#include "Ffv.h"
#include "KalProfile.h"
#include "TolvaneStrandcore.h"

#include <algorithm>
#include <array>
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

uint32_t VendorManageFFV_WriteViaKOVA(uint32_t adapter, const char* text)
{
    if (gKOVA == 0)
        return kFfvNoKova;
    const StrandcoreEntry* c = adapter < gAdapters.size() ? StrandcoreAt(gAdapters[adapter].controllerIndex) : nullptr;
    if (c == nullptr || text == nullptr)
        return kFfvNotAvailable;
    // 32 bytes of the name in a zeroed 36-byte buffer: always terminated.
    std::array<char, kFfvNameBytes + 4> name{};
    std::copy_n(text, strnlen(text, kFfvNameBytes), name.begin());
    return static_cast<uint32_t>(KAL_SetFFVName(c->tag, name.data()));
}
