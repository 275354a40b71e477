// Arbitrary bytes as a level stream through the chunk dispatcher, with every framework chunk
// of entities, messages, class lists and resources registered and every resource handler of
// the framework present (engine chunks, texts, textures, world geometry with occluders,
// entity-name lists), on the Direct3D 9 driver over the software device. Entities of the demo
// prop class copy their model clumps into the scene's world. After each input every entity is
// deleted and every resource unloaded, and both must leave nothing behind.
// Seeds: the demo level content-build writes (DEMO.RWS) and small streams of each chunk kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/core/engine.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/world.h"
#include "engine/world/world_objects.h"
#include "framework/entities/entity_registry.h"
#include "framework/entities/messages.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/entity_chunks.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/levels/text_resource.h"
#include "framework/levels/texture_resource.h"
#include "framework/levels/world_geometry_resource.h"
#include "framework/runtime/debug_stream.h"
#include "fuzz/support/anim_plugins.h"
#include "game/objects/demo_prop.h"
#include "host/gfx/adapter.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"
#include "tests/support/d3d9_engine.h"

namespace {

void Quiet(const char *) {}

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
        CDemoProp::Register();
        RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
        for (RpWorld *&world : worlds)
            world = RpWorldCreate(&box);
        SetLevelSceneWorlds(worlds[0], worlds[1], worlds[2]);
    }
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
        std::abort();  // every handler of the framework releases what it loaded
    for (RpWorld *world : level.worlds)
        if (RpWorldGetNumClumps(world) != 0)
            std::abort();  // entities and world geometry took their clumps out again
    RwTexDictionarySetCurrent(nullptr);
    return 0;
}
