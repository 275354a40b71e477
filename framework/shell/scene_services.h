// Game-wide services of the libraries above the game flow (the 2-D interface, for one): made
// with the scene manager and unmade with it, in reverse order, and joined to the drawing of
// every scene while it lasts. A library registers its services before the program starts.
#pragma once

class CWbRender;

struct SceneServices {
    void (*create)() = nullptr;                        // the scene manager is made
    void (*destroy)() = nullptr;                       // the scene manager goes (its levels are gone)
    void (*sceneBuilt)(CWbRender *render) = nullptr;   // a scene made its render singleton
    void (*sceneDestroyed)() = nullptr;                // a scene is about to destroy it
    void (*sceneGone)() = nullptr;                     // the scene's own managers are gone
};

void AddSceneServices(const SceneServices *services);
void RemoveSceneServices(const SceneServices *services);

void CreateSceneServices();
void DestroySceneServices();
void ConnectSceneServices(CWbRender *render);
void DisconnectSceneServices();
void EndSceneServices();

// Registers the services for the life of the object (a static of the library).
class CSceneServicesRegistrar {
public:
    explicit CSceneServicesRegistrar(const SceneServices *services) : m_services(services)
    {
        AddSceneServices(services);
    }
    ~CSceneServicesRegistrar() { RemoveSceneServices(m_services); }
    CSceneServicesRegistrar(const CSceneServicesRegistrar &) = delete;
    CSceneServicesRegistrar &operator=(const CSceneServicesRegistrar &) = delete;

private:
    const SceneServices *m_services;
};
