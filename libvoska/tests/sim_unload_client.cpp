// A program that loads the library only through dlopen, as a plugin host would:
//   sim_unload_client LIBRARY
// brings the library up, registers a link callback and removes it, takes the library down, closes
// it, then raises SIGUSR1 and lets the library's threads run a while. The handler the registration
// installed stays installed: the library must still be there for it. Exits 0 when all went so, else
// a code of the step that did not (on stderr); a crash is the failure this looks for.
#include "libvoska_api.h"

#include <dlfcn.h>
#include <signal.h>
#include <time.h>

#include <cstdio>

namespace {

void on_link(uint32_t, LINKINFO*) {}

template <class F>
F symbol(void* lib, const char* name) {
    return reinterpret_cast<F>(dlsym(lib, name));
}

int fail(int code, const char* what) {
    std::fprintf(stderr, "sim_unload_client: %s\n", what);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return fail(64, "usage: sim_unload_client LIBRARY");
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr)
        return fail(2, dlerror());
    const auto init = symbol<decltype(&VSK_InitDiagEnv)>(lib, "VSK_InitDiagEnv");
    const auto reg = symbol<decltype(&VSK_RegisterForEvent)>(lib, "VSK_RegisterForEvent");
    const auto unreg = symbol<decltype(&VSK_unRegisterForEvent)>(lib, "VSK_unRegisterForEvent");
    const auto free_env = symbol<decltype(&VSK_FreeDiagEnv)>(lib, "VSK_FreeDiagEnv");
    if (init == nullptr || reg == nullptr || unreg == nullptr || free_env == nullptr)
        return fail(3, "missing symbol");
    VSK_BRDINFO ba[8] = {};
    if (init(ba, 8) == 0)
        return fail(4, "no boards");
    const uint32_t id = reg(0, VSK_EVT_LINK, 0, 0, reinterpret_cast<vsk_event_func>(on_link), nullptr);
    if (id == 0)
        return fail(5, "registration failed");
    if (unreg(0, id) != 0)
        return fail(6, "unregistration failed");
    free_env();
    if (dlclose(lib) != 0)
        return fail(7, dlerror());
    raise(SIGUSR1);
    const timespec pause{0, 200 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    std::printf("done\n");
    return 0;
}
