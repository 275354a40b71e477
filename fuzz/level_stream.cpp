// Arbitrary bytes as a level stream through the chunk dispatcher, with every framework chunk
// of entities, messages, class lists and resources registered and every resource handler the
// game registers present: the framework's (engine chunks, texts, textures, world geometry with
// occluders, entity-name lists), the static world collision's (in a physics world), the wave
// dictionaries' (into a sound-system owner on the loopback output), and those of splines, rail
// paths, navigation meshes, particle banks, light volumes and UV animations. It runs on the
// Direct3D 9 driver over the software device. Entities of the demo prop class copy their model
// clumps into the scene's world. After each input every entity is deleted and every resource
// unloaded, and both must leave nothing behind.
//
// Seeds: the demo level content-build writes (DEMO.RWS), small streams of each chunk kind, and
// one resource of each kind the game's handlers read, made from the seeds of the handlers' own
// targets by fuzz/support/level_stream_corpus.py.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "audio/audio_resource.h"
#include "audio/audio_startup.h"
#include "audio/duv_audio.h"
#include "engine/core/engine.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/dict_schema.h"
#include "engine/world/uvanim.h"
#include "engine/world/world.h"
#include "engine/world/world_objects.h"
#include "framework/entities/entity_registry.h"
#include "framework/entities/messages.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/entity_chunks.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_handler.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/levels/text_resource.h"
#include "framework/levels/texture_resource.h"
#include "framework/levels/world_geometry_resource.h"
#include "framework/runtime/debug_stream.h"
#include "fuzz/support/anim_plugins.h"
#include "game/enemies/navigation_mesh.h"
#include "game/enemies/rail_path.h"
#include "game/enemies/spline_entities.h"
#include "host/gfx/adapter.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"
#include "host/sound/sound_system.h"
#include "physics/physics_world.h"
#include "physics/static_world_collision.h"
#include "render/effects/light_volume.h"
#include "render/effects/uv_anim.h"
#include "render/particles/particle_bank.h"
#include "render/particles/particle_bank_format.h"
#include "render/particles/particle_system.h"
#include "tests/support/d3d9_engine.h"

namespace {

void Quiet(const char *) {}

[[noreturn]] void Fail(const char *why)
{
    std::fprintf(stderr, "level stream: %s\n", why);
    std::abort();
}

// The type of one resource of each handler the game registers: each must find its handler.
const char *const kHandledTypes[] = {
    "rwID_TEXDICTIONARY",
    "rwID_CLUMP",
    "TEXT",
    "wbID_Texture",
    "wbID_WORLDGEOMETRY",
    "wbID_ENTITYNAMELIST",
    kStaticWorldCollisionType,
    RWS::CAudioResource::kType,
    CSplineResourceHandler::kType,
    CRailPathResourceHandler::kType,
    "wbID_NAVIGATIONMESH",
    particle_format::kResourceType,
    "LVO",
    "UVA",
};

DUVAudio *StartAudio()
{
    snd::CreateOptions options;
    options.output = snd::Output::Loopback;
    snd::SetCreateOptions(options);
    std::atexit([] { DUVAudio::DestroyInstance(); });
    DUVAudio *const audio = DUVAudio::Create();
    if (!audio->IsEnabled())
        Fail("the sound-system owner does not start");
    audio->GetSystem()->GetCallLog().SetEnabled(false);
    return audio;
}

struct Level {
    engine_test::D3D9Engine driver{gfx::ProfileKind::Full, {32, 32, 1 << 20, fuzz_support::AttachAnimationPlugins}};
    RpWorld *worlds[3] = {};
    RWS::CEngineResource engineResources;
    RWS::CTextResource texts;
    CTextureResource textures;
    CWorldGeometryResource worldGeometry;
    CEntityNameListResource names;

    Level()
    {
        // The reports of refused chunks are what most inputs make: kept off the output.
        GetDebugStream().GetBuffer()->RemoveOutput(OutputToDebugger);
        GetDebugStream().GetBuffer()->AddOutput(Quiet);
        RegisterDeletionMessages();
        CStreamHandler *const dispatcher = CStreamHandler::Create();
        RegisterEntityChunks();
        RegisterMessageChunk();
        RegisterClassListChunk();
        RegisterResourceChunks();
        dispatcher->RegisterSkipChunk();
        RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
        for (RpWorld *&world : worlds)
            world = RpWorldCreate(&box);
        static CLevelWorlds shown(worlds[0], worlds[1], worlds[2]);
        ShowLevelScene(&shown);
        // The handlers of the game's other libraries are static objects of their files: naming
        // their files links them in.
        GetAudioResourceHandler();
        GetPhysicsResource();
        GetSplineResourceHandler();
        GetRailPathResourceHandler();
        GetNavigationMeshResource();
        GetParticleResourceHandler();
        LinkLightVolume();
        if (ReadUVAnimDictionary(nullptr, 0))
            Fail("no bytes make a UV animation dictionary");
        for (const char *type : kHandledTypes) {
            if (!FindResourceHandler(type)) {
                std::fprintf(stderr, "level stream: no handler for %s\n", type);
                std::abort();
            }
        }
    }

    DUVAudio *audio = StartAudio();
    CPhysicsWorld *physics = CPhysicsWorld::Create();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Kept for the whole run (never stopped: inputs run until the process ends).
    static Level &level = *new Level;
    LoadProgressStream *const stream = LoadProgressStream::OpenMemory(data, size);
    if (!stream)
        return 0;
    CStreamHandler::GetExisting()->ProcessStream(*stream);
    LoadProgressStream::Close(stream);
    EntityRegistry::DeleteAll();
    if (!ResourceRegistry::UnloadAll() || ResourceRegistry::Count() != 0)
        Fail("a resource was not unloaded");
    for (RpWorld *world : level.worlds)
        if (RpWorldGetNumClumps(world) != 0)
            Fail("a clump was left in a world");  // entities and world geometry take them out again
    // What the handlers made went with their resources.
    if (!level.physics->GetEntities().empty() || level.physics->GetStaticWorldShape() || CRailPath::GetExisting() ||
        CParticleBank::GetExisting() || CParticleSystem::GetExisting() || CLightVolume::GetExisting() ||
        RtDictTypeGetCurrentDict(RpUVAnimGetDictSchema()))
        Fail("a handler left what it made behind");
    // Waves stay in the sound-system owner's table until it stops; the next input starts empty.
    level.audio->ReleaseWaves();
    RwTexDictionarySetCurrent(nullptr);
    return 0;
}
