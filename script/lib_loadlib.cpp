// The dynamic-library loader and the set of libraries the host opens.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "script/auxlib.h"
#include "script/libraries.h"

namespace {

// loadlib(path, name): the named function of a shared library as a C closure holding the
// library handle; else nil, the system's text and "open" or "init".
int LoadLib(scr_State *L)
{
    const char *path = scrL_checkstring(L, 1);
    const char *init = scrL_checkstring(L, 2);
    void *lib = dlopen(path, RTLD_NOW);
    if (lib != nullptr) {
        void *sym = dlsym(lib, init);
        if (sym != nullptr) {
            scr_CFunction f;
            std::memcpy(&f, &sym, sizeof f);
            scr_pushlightuserdata(L, lib);
            scr_pushcclosure(L, f, 1);
            return 1;
        }
    }
    const char *err = dlerror();
    char text[129];
    if (err != nullptr) {
        std::strncpy(text, err, 128);
        text[128] = '\0';
    } else {
        std::snprintf(text, sizeof text, "system error %d\n", errno);
    }
    scr_pushnil(L);
    scr_pushstring(L, text);
    scr_pushstring(L, lib != nullptr ? "init" : "open");
    if (lib != nullptr)
        dlclose(lib);
    return 3;
}

}  // namespace

int scr_loadlibopen(scr_State *L)
{
    scr_pushstring(L, "loadlib");
    scr_pushcfunction(L, LoadLib);
    scr_settable(L, SCR_GLOBALSINDEX);
    return 0;
}

void ScriptOpenLibraries(scr_State *L)
{
    scr_baselibopen(L);
    scr_tablibopen(L);
    scr_strlibopen(L);
    scr_mathlibopen(L);
    scr_dblibopen(L);
    scr_settop(L, 0);
}
