// The particle system: the front door of the particle effects while a particle bank is
// loaded. It makes effects by name, ticks the script and emitter runtimes on every running
// logic tick, and draws every particle when the render singleton's transparent pass asks, over
// the transparent world and under the additive world, the head-up display and the 2-D
// interface. Scripts reach it as the global "CParticleSystem".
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
    ~CParticleSystem() override;

    // Null while no bank is loaded or the bank has no such definition (names are case-sensitive).
    static CParticleEmitter *CreateEmitter(const std::string &name);
    static CParticleScript *CreateScript(const std::string &name);
    // "s:NAME" only a script, "e:NAME" only an emitter (the prefix in either case); any other
    // name a script first, then an emitter.
    static IParticleEmitter *CreateEffect(const char *name);
    // Both pools, from the bank's atlas, while the system exists; the camera's update must be
    // open. The render singleton's transparent pass calls it on every frame it draws (also when
    // no particle lives: a draw restarts the time gathered for ageing).
    static void Render(RwCamera *camera);

    // Scripts: every live script's and emitter's particles removed.
    void Flush();

private:
    friend class CSingleton<CParticleSystem, 20>;
    // Creates the bank (empty until it loads) and hangs the tick on the running tick.
    CParticleSystem();

    void Tick();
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

// Links the particle resource handler and the particle script classes into the program, and
// gives the render singleton the particle system's draw.
size_t LinkParticleClasses();
