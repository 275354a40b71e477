/*
 * Reads a level into three worlds and draws them through one camera. LoadFile pulls a file into
 * memory and hands it to LoadStream, which makes the worlds, publishes them as the shown level
 * scene and only then runs the chunk dispatcher, so the scene is in place while chunks are
 * processed. Unload takes it all down again and also clears a half-made set of worlds. A non-null
 * opaque world is what marks a level as loaded.
 */
#include "game/objects/demo_scene.h"

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/world/world.h"
#include "engine/world/world_objects.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/maths/frame_helpers.h"
#include "host/os/whole_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The scene's worlds hold whatever a level brings; sectors are not split.
constexpr float kWorldExtent = 4096.0f;

// Where a camera that is in no world yet is put to look at a level: where the eye stands and
// what it looks at.
constexpr RwV3d kViewpointEye = {0.0f, 7.0f, -20.0f};
constexpr RwV3d kViewpointTarget = {0.0f, 1.0f, 2.0f};

}  // namespace

bool CDemoScene::MakeWorlds()
{
    // RwBBox takes the upper corner first, so the worlds span -4096 to 4096 on each axis.
    RwBBox box = {{kWorldExtent, kWorldExtent, kWorldExtent}, {-kWorldExtent, -kWorldExtent, -kWorldExtent}};
    world_ = RpWorldCreate(&box);
    transparent_ = RpWorldCreate(&box);
    additive_ = RpWorldCreate(&box);
    return world_ && transparent_ && additive_;
}

bool CDemoScene::LoadFile(const std::filesystem::path &path)
{
    // Only a regular file is read, and never waited for.
    std::string bytes;
    if (OsReadRegularFile(path, UINT32_MAX, bytes) != OsReadResult::Read)
        return false;
    LoadProgressStream *const stream = LoadProgressStream::OpenMemory(bytes.data(), bytes.size());
    if (!stream)
        return false;
    const bool loaded = LoadStream(*stream);
    // The stream was opened on bytes, so it is closed before that buffer goes out of scope.
    LoadProgressStream::Close(stream);
    return loaded;
}

bool CDemoScene::LoadStream(LoadProgressStream &stream)
{
    CStreamHandler *const dispatcher = CStreamHandler::GetExisting();
    // A second load without Unload is refused; the worlds already held would otherwise be
    // overwritten and lost.
    if (!dispatcher || world_)
        return false;
    if (!MakeWorlds()) {
        Unload(nullptr);
        return false;
    }
    shown_ = CLevelWorlds(world_, transparent_, additive_);
    ShowLevelScene(&shown_);
    StreamDispatch dispatch;
    // A refused chunk or a missing resource still counts as loaded; only LoadedCleanly tells the
    // difference.
    clean_ = dispatcher->ProcessStream(stream, &dispatch) && dispatch.resourcesNotLoaded == 0;
    return true;
}

void CDemoScene::Unload(RwCamera *camera)
{
    if (camera && RwCameraGetWorld(camera))
        RpWorldRemoveCamera(RwCameraGetWorld(camera), camera);
    if (world_) {
        // Entities go before the resources they may use, and both before the worlds.
        EntityRegistry::DeleteAll();
        ResourceRegistry::UnloadAll();
    }
    HideLevelScene(&shown_);
    shown_ = CLevelWorlds();
    for (RpWorld **world : {&world_, &transparent_, &additive_}) {
        if (*world) {
            RpWorldDestroy(*world);
            *world = nullptr;
        }
    }
    clean_ = false;
}

bool CDemoScene::Render(RwCamera *camera)
{
    if (!world_ || !camera || !RwCameraGetRaster(camera) || !RwCameraGetFrame(camera))
        return false;
    // The loop below puts the camera into a world and leaves it in one, so later frames keep
    // whatever view the caller gives it.
    if (!RwCameraGetWorld(camera))
        FrameLookAt(RwCameraGetFrame(camera), kViewpointEye, kViewpointTarget);
    RwRGBA sky = {0x6C, 0x9C, 0xD0, 0xFF};
    if (!RwCameraClear(camera, &sky, rwCAMERACLEARIMAGE | rwCAMERACLEARZ))
        return false;
    // Opaque, then transparent, then additive: the camera goes into each world in turn.
    for (RpWorld *world : {world_, transparent_, additive_}) {
        // The opaque world is visited even when it is empty.
        if (world != world_ && RpWorldGetNumClumps(world) == 0)
            continue;
        if (RwCameraGetWorld(camera) != world) {
            if (RwCameraGetWorld(camera))
                RpWorldRemoveCamera(RwCameraGetWorld(camera), camera);
            RpWorldAddCamera(world, camera);
        }
        if (RwCameraBeginUpdate(camera)) {
            RpWorldRender(world);
            RwCameraEndUpdate(camera);
        }
    }
    return true;
}
