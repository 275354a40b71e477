/*
 * Creates, ticks and draws particle effects for as long as a particle bank is loaded, and handles
 * the loading of that bank. A load creates the system, whose constructor creates the bank and
 * hooks up the tick; the bank then reads the stream, and the system is published to scripts.
 * Effects are looked up in the bank by name. Unloading goes the other way, and without a system
 * the static calls make and draw nothing.
 */
#include "render/particles/particle_system.h"

#include "framework/runtime/debug_stream.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "render/particles/particle_bank.h"
#include "render/particles/particle_bank_format.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_script.h"
#include "render/render_services.h"
#include "framework/binder/script_binder.h"

#include <cctype>
#include <cstring>

namespace {

const CScriptTypeRegistration g_systemRegistration(CParticleSystem::GetScriptTypeName(), CParticleSystem::BindScript);
CParticleResourceHandler g_particleResourceHandler;
constexpr const char *kGlobalName = "CParticleSystem";

// "s:" or "e:" (either case) and something after it.
bool HasPrefix(const char *name, char letter)
{
    // A bare "s:" is too short and counts as a plain name. Only the name is lowered, so the letter
    // must be passed in lower case; the cast is needed because std::tolower is undefined for
    // negative values.
    return std::strlen(name) > 2 && std::tolower(static_cast<unsigned char>(name[0])) == letter && name[1] == ':';
}

}  // namespace

void CParticleSystem::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CParticleSystem>(type, &CParticleSystem::Flush, "Flush");
}

CParticleSystem::CParticleSystem()
{
    CParticleBank::Create();
    RunningTickEvent.AddDelegate(this, &CParticleSystem::Tick, 0, "CParticleSystem::Tick");
}

CParticleSystem::~CParticleSystem()
{
    // Unhooked before the bank goes, so that no tick can arrive during or after its destruction.
    RunningTickEvent.RemoveDelegate(this, &CParticleSystem::Tick);
    CParticleBank::DestroyInstance();
}

CParticleEmitter *CParticleSystem::CreateEmitter(const std::string &name)
{
    const CParticleBank *const bank = GetExisting() ? CParticleBank::GetExisting() : nullptr;
    return bank ? bank->CreateEmitter(name) : nullptr;
}

CParticleScript *CParticleSystem::CreateScript(const std::string &name)
{
    const CParticleBank *const bank = GetExisting() ? CParticleBank::GetExisting() : nullptr;
    return bank ? bank->CreateScript(name) : nullptr;
}

// A prefix is binding: "S:smoke" asks for the script "smoke" and gives null if there is none,
// without trying an emitter. Only a name without a prefix falls through from script to emitter.
IParticleEmitter *CParticleSystem::CreateEffect(const char *name)
{
    if (!name)
        return nullptr;
    if (HasPrefix(name, 's'))
        return CreateScript(name + 2);
    if (HasPrefix(name, 'e'))
        return CreateEmitter(name + 2);
    if (IParticleEmitter *const script = CreateScript(name))
        return script;
    return CreateEmitter(name);
}

void CParticleSystem::Render(RwCamera *camera)
{
    const CParticleBank *const bank = GetExisting() ? CParticleBank::GetExisting() : nullptr;
    // The atlas comes from the bank, so nothing is drawn before it has loaded.
    if (bank && bank->IsLoaded())
        ParticleEmitterRuntime::Render(camera, bank->GetAtlasTexture());
}

void CParticleSystem::Flush()
{
    ParticleScriptRuntime::Flush();
    ParticleEmitterRuntime::Flush();
}

void CParticleSystem::Tick()
{
    // Hung on the running tick only, so the logic runs whenever this is called: a paused or
    // frozen game freezes every particle, whatever an effect's update-when-paused flag says.
    ParticleScriptRuntime::Tick(true);
    // The emitters come second, so those that a script's timeline has just started are already
    // started when their own tick runs.
    ParticleEmitterRuntime::Tick(true);
}

CParticleResourceHandler &GetParticleResourceHandler() { return g_particleResourceHandler; }

bool CParticleResourceHandler::IsHandled(const char *type)
{
    return type && std::strcmp(type, particle_format::kResourceType) == 0;
}

void *CParticleResourceHandler::Load(const char *name, const char *type, const char *, RwStream *stream,
                                     uint32_t size, uint32_t &)
{
    if (!IsHandled(type))
        return nullptr;
    // One bank a game: reading a second over the first would leave the first one's live
    // effects pointing into freed definitions.
    if (CParticleSystem::GetExisting()) {
        GetDebugStream() << "particle bank '" << (name ? name : "")
                         << "' is not loaded: a particle bank is loaded already" << std::endl;
        return nullptr;
    }
    // The system's constructor creates the bank, which is why the bank can be fetched right after.
    CParticleSystem *const system = CParticleSystem::Create();
    CParticleBank *const bank = CParticleBank::GetExisting();
    std::string error;
    if (!bank || !bank->Load(stream, size, &error)) {
        GetDebugStream() << "particle bank '" << (name ? name : "") << "' is not loaded: " << error << std::endl;
        // Takes the still unusable bank down along with the system, so a later load can try again.
        CParticleSystem::DestroyInstance();
        return nullptr;
    }
    // Published only after a successful load, so scripts never get hold of a system whose bank was
    // refused.
    if (CScriptBinder *const binder = CScriptBinder::GetExisting())
        binder->SetGlobal(system, CParticleSystem::GetScriptTypeName(), kGlobalName);
    // The bank is the resource handle, and UnLoad accepts no other pointer.
    return bank;
}

bool CParticleResourceHandler::UnLoad(const char *type, void *resource)
{
    if (!IsHandled(type) || !resource || resource != CParticleBank::GetExisting())
        return false;
    // The bank is emptied first, then the script global is removed while the system still exists,
    // and last the system is destroyed, taking the bank object with it.
    CParticleBank::GetExisting()->Unload();
    if (CScriptBinder *const binder = CScriptBinder::GetExisting())
        binder->RemoveGlobal(kGlobalName);
    CParticleSystem::DestroyInstance();
    return true;
}

size_t LinkParticleEntityClasses();

size_t LinkParticleClasses()
{
    GetParticleResourceHandler();
    (void)&g_systemRegistration;
    // The hook is a static function and stays set between banks; Render itself checks whether
    // there is anything to draw from.
    GetRenderServices().renderParticles = &CParticleSystem::Render;
    return 1 + LinkParticleEntityClasses();
}
