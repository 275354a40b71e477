// The particle system: the front door of the particle effects while a particle bank is
// loaded. It makes effects by name, ticks the script and emitter runtimes on every running
// logic tick, and draws every particle once per camera render, after the worlds and before
// the frame's last pass. Scripts reach it as the global "CParticleSystem".
#pragma once

#include "framework/levels/resource_handler.h"
#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CParticleEmitter;
class CParticleScript;
class IParticleEmitter;
struct RwCamera;
struct RwStream;

class CParticleSystem : public CSingleton<CParticleSystem, 20>, public IObject {
public:
    static const char *GetScriptTypeName() { return "CParticleSystem*"; }
    static void BindScript();
    // Where the camera render event draws the particles: after the worlds (the backdrop at -1,
    // the game camera's frame at 0, which clears the picture) and with the scene's last pass (1).
    static constexpr int kRenderPriority = 1;

    ~CParticleSystem() override;

    // Null while no bank is loaded or the bank has no such definition (names are case-sensitive).
    static CParticleEmitter *CreateEmitter(const std::string &name);
    static CParticleScript *CreateScript(const std::string &name);
    // "s:NAME" only a script, "e:NAME" only an emitter (the prefix in either case); any other
    // name a script first, then an emitter.
    static IParticleEmitter *CreateEffect(const char *name);
    // Both pools, from the bank's atlas; the camera's update must be open.
    static void Render(RwCamera *camera);

    // Scripts: every live script's and emitter's particles removed.
    void Flush();

private:
    friend class CSingleton<CParticleSystem, 20>;
    // Creates the bank (empty until it loads) and hangs the tick and the draw on their events.
    CParticleSystem();

    void Tick();
    void OnCameraRender(RwCamera *camera);
};

// The handler of "qelID_PARTICLEBANK" resources (the program's one instance): a load creates
// the particle system, has the bank read the resource and publishes the system to scripts; an
// unload takes all of it down again. A bank that is refused leaves no particle system; a
// second bank while one is loaded is refused and the first one stays.
class CParticleResourceHandler final : public RWS::CResourceHandler {
public:
    bool IsHandled(const char *type) override;
    void *Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
               uint32_t &extra) override;
    bool UnLoad(const char *type, void *resource) override;
};

CParticleResourceHandler &GetParticleResourceHandler();

// Links the particle resource handler and the particle script classes into the program.
size_t LinkParticleClasses();
