// The player tests' ground: the game-flow fixture with the player's classes, a script manager
// and a physics world, and helpers that make the player, the board and pads from packets, give
// the scene its worlds, play the game's sounds on the loopback output and move the game clock.
#pragma once

#include "../flow/flow_fixture.h"
#include "../props/props_fixture.h"
#include "framework/entities/attribute_handler.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_object.h"
#include "audio/audio_startup.h"
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "engine/world/world_objects.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/runtime/game_clocks.h"
#include "game/flow/script_manager.h"
#include "game/player/boost_board.h"
#include "game/player/player.h"
#include "game/player/player_classes.h"
#include "host/sound/sound_encoder.h"
#include "host/sound/sound_system.h"
#include "physics/physics_world.h"
#include "tests/support/level_sounds.h"
#include "tests/support/packet_entities.h"

namespace player_test {

inline RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0xB0A2u, 0x0001u, 0x0002u}}; }

// Writes one packet's sections; the caller adds its own commands.
using PacketFill = void (*)(AttributePacketWriter &writer);

class PlayerTest : public flow_test::FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        LinkGamePlayerClasses();
        CScriptManager::Create();
        world = CPhysicsWorld::Create();
    }
    void TearDown() override
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            (*it)->DeleteEntity();
        level.ForgetNames();
        CPhysicsWorld::DestroyInstance();
        CScriptManager::DestroyInstance();
        FlowTest::TearDown();
    }
    // An entity of the class at the position, named, with the sections `fill` writes.
    template <class T>
    T *Make(const char *className, const char *name, RwV3d position,
            const std::function<void(AttributePacketWriter &)> &fill = nullptr)
    {
        const uint32_t n = uint32_t(made.size() + 1);
        AttributePacketWriter writer(className);
        writer.InstanceId(Guid(n));
        RwMatrix m = {};
        m.right = {1, 0, 0};
        m.up = {0, 1, 0};
        m.at = {0, 0, 1};
        m.pos = position;
        writer.Section("CSystemCommands").CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, m);
        if (fill)
            fill(writer);
        const AttributePacket packet = level.Open(writer);
        level.Name(Guid(n), name);
        auto *const object = dynamic_cast<T *>(ClassFactory::CreateByName(className, packet));
        EXPECT_NE(object, nullptr);
        if (object) {
            EntityRegistry::Add(object, Guid(n));
            object->OnFirstStreamProcessed();
            made.push_back(object);
        }
        return object;
    }
    // The scene's three worlds (opaque, transparent, additive) the level's objects show in;
    // gone again with DropSceneWorlds, before the engine stops.
    void MakeSceneWorlds()
    {
        RwBBox box = {{200, 200, 200}, {-200, -200, -200}};
        for (RpWorld *&w : worlds)
            w = RpWorldCreate(&box);
        // The scene is shown through the chunk dispatcher, as a level's is.
        madeDispatcher = !CStreamHandler::GetExisting();
        CStreamHandler::GetInstance();
        shownWorlds = CLevelWorlds(worlds[0], worlds[1], worlds[2]);
        ShowLevelScene(&shownWorlds);
    }
    void DropSceneWorlds()
    {
        HideLevelScene(&shownWorlds);
        if (madeDispatcher)
            CStreamHandler::DestroyInstance();
        madeDispatcher = false;
        for (RpWorld *&w : worlds) {
            if (w)
                RpWorldDestroy(w);
            w = nullptr;
        }
    }
    // A box clump of the half size, loaded as a level's clump resource under the name and GUID.
    void LoadBoxClump(const char *name, RwsGuid guid, float half)
    {
        RpClump *const clump = props_test::MakeBoxClump(half);
        clumpBytes.push_back(engine_test::WrittenBytes([clump](RwStream *s) { RpClumpStreamWrite(clump, s); }));
        RpClumpDestroy(clump);
        std::vector<uint8_t> &data = clumpBytes.back();
        RwMemory memory = {data.data(), RwUInt32(data.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        ASSERT_NE(stream, nullptr);
        EXPECT_NE(ResourceRegistry::LoadEmbedded(name, guid, "rwID_CLUMP", stream, RwUInt32(data.size())), nullptr)
            << name;
        RwStreamClose(stream, nullptr);
    }
    // Deletes the entity now (the test's list forgets it).
    void Delete(RWS::CAttributeHandler *entity)
    {
        made.erase(std::remove(made.begin(), made.end(), entity), made.end());
        entity->DeleteEntity();
    }
    // The entities Make made, newest first.
    void DeleteMade()
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            (*it)->DeleteEntity();
        made.clear();
    }
    // The audio stack on the loopback output, recording its calls, with each name a wave of the
    // game's and an audio object of the level (GUIDs from firstId on); StopSounds takes it down.
    void StartSounds(const std::vector<const char *> &names, const std::vector<uint8_t> &wave, uint32_t firstId)
    {
        levelSounds.Start();
        if (HasFatalFailure())
            return;
        for (const char *name : names) {
            test_support::LevelSounds::AddWave(name, wave);
            MakeSound(name, firstId + uint32_t(levelSounds.objects.size()));
        }
    }
    // The audio object of the name under Guid(id), as a level makes it.
    void MakeSound(const char *name, uint32_t id) { levelSounds.Make(level, name, Guid(id)); }
    void StopSounds() { levelSounds.Stop(); }
    // The sounds started on the mixer so far, of any name.
    static size_t Plays() { return test_support::LevelSounds::Plays(); }
    // A wave of the game's under the name (the audio stack started), without an audio object.
    static void AddWave(const char *name) { test_support::LevelSounds::AddWave(name); }
    using HeldSoundCase = test_support::LevelSounds::HeldCase;
    static constexpr const auto &kHeldSoundCases = test_support::LevelSounds::kHeldCases;
    // The sounds the mixer starts while `play` runs, the audio object of the name (under
    // Guid(id)) made as the case says about `make`, which makes its user; the object goes after.
    size_t HeldSoundPlays(const HeldSoundCase &c, const char *name, uint32_t id, const std::function<void()> &make,
                          const std::function<void()> &play)
    {
        return levelSounds.HeldPlays(c, level, name, Guid(id), make, play);
    }
    static CAudioObject *Sound(const char *name) { return CAudioSystem::GetExisting()->FindObject(name); }

    // The game clock moves by whole ticks.
    static void AdvanceMs(uint32_t ms)
    {
        const uint32_t end = CGameClocks::GetGameClockMs() + ms;
        while (int32_t(end - CGameClocks::GetGameClockMs()) > 0)
            CGameClocks::AdvanceGameClock();
    }

    CPhysicsWorld *world = nullptr;
    test_support::PacketEntities level;
    std::vector<RWS::CAttributeHandler *> made;
    test_support::LevelSounds levelSounds;
    RpWorld *worlds[3] = {};
    CLevelWorlds shownWorlds;
    bool madeDispatcher = false;
    std::deque<std::vector<uint8_t>> clumpBytes;
};

}  // namespace player_test
