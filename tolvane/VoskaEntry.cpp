// Name look-ups of libvoska entry points in the library this program is linked with.
#include "VoskaEntry.h"

#include <dlfcn.h>

namespace {

constexpr const char* kLibvoskaSoname = "libvoska.so.12";

template <typename Fn>
Fn Lookup(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

}  // namespace

uint32_t Vsk_ReadPciCfg(uint32_t board, uint8_t* data, uint32_t offset, uint32_t count)
{
    using Fn = uint32_t (*)(uint32_t, uint8_t*, uint32_t, uint32_t);
    static Fn fn = Lookup<Fn>("VSK_ReadPciCfg");
    return fn != nullptr ? fn(board, data, offset, count) : 1;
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
