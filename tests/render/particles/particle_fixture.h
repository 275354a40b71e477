// The engine with the world plug-in on the software device, in a window that lives in memory,
// and helpers that build particle banks and load them from memory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/stream.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/world_attach.h"
#include "host/gfx/adapter.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"
#include "render/particles/particle_bank.h"
#include "render/particles/particle_bank_format.h"
#include "render/particles/particle_system.h"

namespace particles_test {

// An emitter of the given name whose particles live `life` seconds, with enough keyframes.
inline ParticleEmitterRecord Emitter(const std::string &name, float rate = 50.0f, float life = 0.1f)
{
    ParticleEmitterRecord e;
    e.name = name;
    e.rate = rate;
    e.life = life;
    e.keyframes.resize(size_t(life * 100.0f) + 1);
    return e;
}

inline ParticleBankRecord Bank(std::vector<ParticleEmitterRecord> emitters, std::vector<ParticleScriptRecord> scripts = {},
                               uint32_t width = 4, uint32_t height = 4)
{
    ParticleBankRecord bank;
    bank.emitters = std::move(emitters);
    bank.scripts = std::move(scripts);
    bank.atlasWidth = width;
    bank.atlasHeight = height;
    bank.atlas.assign(size_t(width) * height * 4, 0x80);
    return bank;
}

inline std::vector<uint8_t> Bytes(const ParticleBankRecord &bank)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(WriteParticleBank(bank, &bytes, &error)) << error;
    return bytes;
}

class ParticleEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = gfx::DefaultAdapterConfig();
        gfx::AdapterConfig config = saved;
        config.profile = gfx::MakeProfile(gfx::ProfileKind::Full);
        gfx::SetDefaultAdapterConfig(config);
        os::WindowDesc desc;
        desc.width = 64;
        desc.height = 48;
        desc.memoryOnly = true;
        window = os::Window::Create(desc);
        ASSERT_NE(window, nullptr);
        RwD3D9Install();
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 4 << 20));
        initialised = true;
        ASSERT_TRUE(RpWorldPluginAttach());
        const RwEngineOpenParams params = {window.get()};
        ASSERT_TRUE(RwEngineOpen(&params));
        opened = true;
        ASSERT_TRUE(RwEngineStart());
        started = true;
    }

    void TearDown() override
    {
        CParticleSystem::DestroyInstance();
        CParticleBank::DestroyInstance();
        if (started)
            RwEngineStop();
        if (opened)
            RwEngineClose();
        if (initialised)
            RwEngineTerm();
        gfx::SetDefaultAdapterConfig(saved);
    }

    // Loads the bytes into the bank; false with the reason when the bank refuses them.
    bool Load(const std::vector<uint8_t> &bytes, std::string *error = nullptr)
    {
        std::vector<uint8_t> copy = bytes;
        copy.reserve(1);
        RwMemory memory = {copy.data(), RwUInt32(copy.size())};
        RwStream stream{};
        RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        std::string reason;
        const bool ok = CParticleBank::GetInstance()->Load(&stream, RwUInt32(copy.size()), &reason);
        if (error)
            *error = reason;
        return ok;
    }

    // Loads the bytes as the game's particle bank resource, which brings up the particle system;
    // the test's TearDown unloads it with UnloadResource.
    void LoadResource(std::vector<uint8_t> bank)
    {
        resourceBytes = std::move(bank);
        RwMemory memory = {resourceBytes.data(), RwUInt32(resourceBytes.size())};
        RwStream stream{};
        RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        uint32_t extra = 0;
        resource = GetParticleResourceHandler().Load("fx", "qelID_PARTICLEBANK", "", &stream,
                                                     RwUInt32(resourceBytes.size()), extra);
        ASSERT_NE(resource, nullptr);
    }
    void UnloadResource()
    {
        if (resource) {
            EXPECT_TRUE(GetParticleResourceHandler().UnLoad("qelID_PARTICLEBANK", resource));
        }
        resource = nullptr;
    }

    std::vector<uint8_t> resourceBytes;
    void *resource = nullptr;
    std::unique_ptr<os::Window> window;
    gfx::AdapterConfig saved;
    bool initialised = false, opened = false, started = false;
};

}  // namespace particles_test
