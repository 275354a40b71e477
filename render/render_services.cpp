#include "render/render_services.h"

namespace {

const IRenderServices *&Installed()
{
    static const IRenderServices *services = nullptr;
    return services;
}

}  // namespace

void SetRenderServices(const IRenderServices *services) { Installed() = services; }

const IRenderServices *GetRenderServices() { return Installed(); }
