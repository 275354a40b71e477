// Choosing the span shaders' vector path once per process, or as tests force it.
#include "host/gfx/span_vector.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gfx {

namespace {

bool HasAvx2()
{
    // Checks the operating system saves the wide registers too, not only the processor bit.
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

VectorPath Widest() { return HasAvx2() ? VectorPath::Avx2 : VectorPath::Sse2; }

VectorPath FromEnvironment()
{
    const char *name = std::getenv("BRONTAVAX_GFX_VECTOR");
    if (name == nullptr || *name == '\0')
        return Widest();
    for (VectorPath path : {VectorPath::General, VectorPath::Sse2, VectorPath::Avx2}) {
        if (std::strcmp(name, VectorPathName(path)) != 0)
            continue;
        if (VectorPathSupported(path))
            return path;
        std::fprintf(stderr, "gfx: BRONTAVAX_GFX_VECTOR=%s: the processor lacks it; using %s\n", name,
                     VectorPathName(Widest()));
        return Widest();
    }
    std::fprintf(stderr, "gfx: BRONTAVAX_GFX_VECTOR=%s is not general, sse2 or avx2; using %s\n", name,
                 VectorPathName(Widest()));
    return Widest();
}

// -1 while no path is forced: the environment's choice holds.
std::atomic<int> gForced{-1};

}  // namespace

bool VectorPathSupported(VectorPath path) { return path != VectorPath::Avx2 || HasAvx2(); }

const char *VectorPathName(VectorPath path)
{
    switch (path) {
    case VectorPath::General:
        return "general";
    case VectorPath::Sse2:
        return "sse2";
    default:
        return "avx2";
    }
}

VectorPath ActiveVectorPath()
{
    const int forced = gForced.load(std::memory_order_relaxed);
    if (forced >= 0)
        return VectorPath(forced);
    static const VectorPath chosen = FromEnvironment();
    return chosen;
}

bool SetVectorPath(VectorPath path)
{
    if (!VectorPathSupported(path))
        return false;
    gForced.store(int(path));
    return true;
}

}  // namespace gfx
