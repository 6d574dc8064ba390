// libvoska entry points as discovery reaches them, and the look-up of an entry point in the library
// this program is linked with.
#include "VoskaEntry.h"

#include <dlfcn.h>

namespace {

constexpr const char* kLibvoskaSoname = "libvoska.so.12";

}  // namespace

uint32_t Vsk_ReadPciCfg(uint32_t board, uint8_t* data, uint32_t offset, uint32_t count)
{
    return VSK_ReadPciCfg(board, data, offset, count);
}

LibvoskaState LinkedLibvoskaHas(const char* name)
{
    // RTLD_NOLOAD: only the copy already mapped into this process counts.
    void* handle = ::dlopen(kLibvoskaSoname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return LibvoskaState::Missing;
    }
    bool has = ::dlsym(handle, name) != nullptr;
    ::dlclose(handle);
    return has ? LibvoskaState::WithSymbol : LibvoskaState::WithoutSymbol;
}
