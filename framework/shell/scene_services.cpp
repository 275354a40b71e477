/*
 * Keeps one process-wide list of callback tables and walks it at each stage of a scene's life.
 * Creating and connecting go in registration order and the three teardown walks go backwards, so a
 * service is undone before those registered ahead of it. A table may leave callbacks null.
 */
#include "framework/shell/scene_services.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<const SceneServices *> &Services()
{
    // Built on first use, so a registrar that runs during static initialisation finds the list
    // ready.
    static std::vector<const SceneServices *> services;
    return services;
}

}  // namespace

void AddSceneServices(const SceneServices *services)
{
    // Only the pointer is kept, and a second registration of it is ignored, so one removal
    // suffices.
    if (services && std::find(Services().begin(), Services().end(), services) == Services().end())
        Services().push_back(services);
}

void RemoveSceneServices(const SceneServices *services)
{
    std::erase(Services(), services);
}

void CreateSceneServices()
{
    for (const SceneServices *services : Services())
        if (services->create)
            services->create();
}

void DestroySceneServices()
{
    for (auto it = Services().rbegin(); it != Services().rend(); ++it)
        if ((*it)->destroy)
            (*it)->destroy();
}

void ConnectSceneServices(CWbRender *render)
{
    for (const SceneServices *services : Services())
        if (services->sceneBuilt)
            services->sceneBuilt(render);
}

void DisconnectSceneServices()
{
    for (auto it = Services().rbegin(); it != Services().rend(); ++it)
        if ((*it)->sceneDestroyed)
            (*it)->sceneDestroyed();
}

void EndSceneServices()
{
    for (auto it = Services().rbegin(); it != Services().rend(); ++it)
        if ((*it)->sceneGone)
            (*it)->sceneGone();
}
