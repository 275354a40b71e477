// The particle bank: every particle effect of the game in one resource ("qelID_PARTICLEBANK"):
// named emitter definitions, named scripts (timelines of emitters) and one texture atlas,
// halved by a box filter as it is read, from which every particle takes its image cell.
// CParticleResourceHandler (particle_system.h) claims the resource and has the bank read it.
#pragma once

#include "framework/shared/singleton.h"
#include "render/particles/particle_emitter_definition.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CParticleEmitter;
class CParticleScript;
struct RpMaterial;
struct RwRaster;
struct RwStream;
struct RwTexture;

class CParticleBank : public CSingleton<CParticleBank, 20> {
public:
    ~CParticleBank() override;

    // Reads size bytes of the stream. Names longer than 255 bytes, counts the remaining bytes
    // cannot hold and an atlas larger than its data or smaller than 2 x 2 refuse the whole bank:
    // false with the reason, and nothing of it is kept. An emitter without keyframes and a
    // script naming an emitter the bank does not hold are left out (each with a debug line).
    bool Load(RwStream *stream, uint32_t size, std::string *error);
    void Unload();
    bool IsLoaded() const { return m_material != nullptr; }

    // Live effects bound to the definition of that name (case-sensitive), or null. They draw
    // from the bank, so each is released before the bank unloads.
    CParticleEmitter *CreateEmitter(const std::string &name) const;
    CParticleScript *CreateScript(const std::string &name) const;

    // Case-sensitive; null for a name the bank does not hold.
    const CParticleEmitterDefinition *FindEmitterDefinition(const std::string &name) const;
    const CParticleScriptDefinition *FindScriptDefinition(const std::string &name) const;
    size_t GetEmitterCount() const { return m_emitters.size(); }
    size_t GetScriptCount() const { return m_scripts.size(); }
    // In name order.
    std::vector<const CParticleEmitterDefinition *> GetEmitterDefinitions() const;
    std::vector<const CParticleScriptDefinition *> GetScriptDefinitions() const;

    // From the kept stream, within the resource's size; false (nothing read) past its end.
    bool Read(void *destination, uint32_t count);

    RwTexture *GetAtlasTexture() const { return m_texture; }
    RpMaterial *GetAtlasMaterial() const { return m_material; }

private:
    friend class CSingleton<CParticleBank, 20>;
    CParticleBank() = default;

    bool ReadBlock(std::string *error);
    bool ReadName(std::string *name, std::string *error);
    bool ReadEmitter(CParticleEmitterDefinition *definition, std::string *error);
    bool ReadScript(CParticleScriptDefinition *definition, bool *resolved, std::string *error);
    bool ReadAtlas(std::string *error);

    std::map<std::string, std::unique_ptr<CParticleEmitterDefinition>> m_emitters;
    std::map<std::string, std::unique_ptr<CParticleScriptDefinition>> m_scripts;
    RwTexture *m_texture = nullptr;
    RpMaterial *m_material = nullptr;
    RwStream *m_stream = nullptr;
    uint32_t m_remaining = 0;
};
