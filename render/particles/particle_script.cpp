/*
 * Plays compound effects: each script steps a clock and starts its emitters as their times come
 * up, then stops or begins again at the end of its duration. Live scripts enter themselves in a
 * shared list on construction and leave it on destruction. The runtime's Tick walks that list and
 * updates the scripts that are running and not suspended. Initialise must come before the first
 * script is built.
 */
#include "render/particles/particle_script.h"

#include <algorithm>
#include <cassert>

namespace {

struct ScriptRuntime {
    std::vector<CParticleScript *> scripts;
    bool running = true;
    ScriptRuntime() { scripts.reserve(1000); }
};

// Null before Initialise and after Release. The list does not own its scripts, so a script may
// outlive it, and its destructor checks for that.
std::unique_ptr<ScriptRuntime> g_scripts;

constexpr float kTickMs = 20.0f;

}  // namespace

// The definition is only pointed to and must outlive the script. Its entries and the emitters are
// matched by index, hence the equal counts.
CParticleScript::CParticleScript(const CParticleScriptDefinition *definition, std::vector<IParticleEmitter *> emitters)
    : m_definition(definition), m_entryCount(uint32_t(definition->emitters.size())), m_emitters(std::move(emitters)),
      m_started(m_entryCount, false)
{
    assert(m_emitters.size() == m_entryCount);
    assert(g_scripts);
    g_scripts->scripts.push_back(this);
}

CParticleScript::~CParticleScript()
{
    if (!g_scripts)
        return;
    std::vector<CParticleScript *> &list = g_scripts->scripts;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Deletes the script itself, so the pointer is dead afterwards. It must not be called while the
// runtime walks its list, because the destructor erases from that list.
void CParticleScript::Release()
{
    Stop();
    for (IParticleEmitter *e : m_emitters)
        e->Release();
    m_emitters.clear();
    delete this;
}

// Only rewinds the timeline: even an entry at time 0 waits for the next Update to start its
// emitter.
void CParticleScript::Start()
{
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        m_started[i] = false;
        m_emitters[i]->Stop();
    }
    m_time = 0.0f;
    m_running = true;
}

void CParticleScript::Stop()
{
    for (IParticleEmitter *e : m_emitters)
        e->Stop();
    m_running = false;
}

void CParticleScript::SetPosition(const RwV3d *position, bool reset)
{
    for (IParticleEmitter *e : m_emitters)
        e->SetPosition(position, reset);
}

void CParticleScript::SetMatrix(const RwMatrix *matrix, bool reset)
{
    for (IParticleEmitter *e : m_emitters)
        e->SetMatrix(matrix, reset);
}

void CParticleScript::SetOption(bool suspended)
{
    for (IParticleEmitter *e : m_emitters)
        e->SetOption(suspended);
    // The script's own flag makes the runtime skip Update, so the timeline stands still as well.
    m_suspended = suspended;
}

void CParticleScript::SetScale(float scale)
{
    for (IParticleEmitter *e : m_emitters)
        e->SetScale(scale);
}

void CParticleScript::KillParticles()
{
    for (IParticleEmitter *e : m_emitters)
        e->KillParticles();
}

void CParticleScript::SetUpdateWhenPaused(bool update)
{
    m_updateWhenPaused = update;
    for (IParticleEmitter *e : m_emitters)
        e->SetUpdateWhenPaused(update);
}

void CParticleScript::Update(bool running)
{
    if (running || m_updateWhenPaused)
        m_time += kTickMs;
    for (uint32_t i = 0; i < m_entryCount; ++i) {
        // An entry at 50 ms starts on the third step, when the time has gone 20, 40, 60.
        if (!m_started[i] && m_time >= m_definition->startMs[i]) {
            m_emitters[i]->Start();
            m_started[i] = true;
        }
    }
    // A duration of zero or less never ends the script. Otherwise the time must pass it: 100 ms
    // ends on the sixth step, at 120.
    if (m_time > m_definition->durationMs && m_definition->durationMs > 0.0f) {
        if (!m_definition->loop) {
            Stop();
        } else {
            // The emitters run on until their entries come up again and restart them.
            std::fill(m_started.begin(), m_started.end(), false);
            m_time = 0.0f;
        }
    }
}

namespace ParticleScriptRuntime {

void Initialise()
{
    if (!g_scripts)
        g_scripts = std::make_unique<ScriptRuntime>();
}

void Release() { g_scripts.reset(); }

void Tick(bool running)
{
    if (!g_scripts)
        return;
    g_scripts->running = running;
    for (CParticleScript *s : g_scripts->scripts) {
        if (s->IsRunning() && !s->IsSuspended())
            s->Update(running);
    }
}

void Flush()
{
    if (!g_scripts)
        return;
    for (CParticleScript *s : g_scripts->scripts)
        s->KillParticles();
}

uint32_t GetScriptCount() { return g_scripts ? uint32_t(g_scripts->scripts.size()) : 0; }

}  // namespace ParticleScriptRuntime
