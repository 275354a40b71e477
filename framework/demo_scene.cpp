/*
 * Builds three worlds and two lights, fills the worlds from a level stream, draws them in turn
 * through one camera and takes everything down again. Both file loaders only open a stream and
 * hand it to LoadStream, which creates the worlds and registers them before any chunk is
 * dispatched. A non-null world_ marks the scene as loaded, so a second load is refused until
 * Unload has run. Unload also serves as the cleanup after a partly failed setup, which is why it
 * tests each pointer.
 */
#include "framework/demo_scene.h"

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "engine/world/world_objects.h"
#include "framework/demo_prop.h"
#include "framework/entity_registry.h"
#include "framework/file_path_mapper.h"
#include "framework/level_scene.h"
#include "framework/load_progress_stream.h"
#include "framework/resource_registry.h"
#include "framework/stream_handler.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The scene's worlds hold whatever a level brings; sectors are not split.
constexpr float kWorldExtent = 4096.0f;

// A frame at `eye` whose at vector points at `target`, up as near world up as it can be.
void LookAt(RwFrame *frame, const RwV3d &eye, const RwV3d &target)
{
    // The target must differ from the eye and not lie straight above or below it, or the cross
    // product has no direction to give. For the demo viewpoint the difference (0, -6, 22) gives at
    // = (0, -0.26, 0.96), right = (1, 0, 0) and up = (0, 0.96, 0.26).
    RwV3d at, right, up;
    RwV3dSub(&at, &target, &eye);
    RwV3dNormalize(&at, &at);
    const RwV3d worldUp = {0.0f, 1.0f, 0.0f};
    RwV3dCrossProduct(&right, &worldUp, &at);
    // The cross product with world up is shorter than one unit whenever the view is tilted. Once
    // right has unit length, up needs no normalising, being the product of two perpendicular unit
    // vectors.
    RwV3dNormalize(&right, &right);
    RwV3dCrossProduct(&up, &at, &right);
    RwMatrix *const m = RwFrameGetMatrix(frame);
    m->right = right;
    m->up = up;
    m->at = at;
    m->pos = eye;
    // The axes were written straight into the matrix, so its flags are refreshed, and the frame is
    // then told so that attached objects pick up the change.
    RwMatrixUpdate(m);
    RwMatrixOptimize(m, nullptr);
    RwFrameUpdateObjects(frame);
}

}  // namespace

bool CDemoScene::MakeWorlds()
{
    RwBBox box = {{kWorldExtent, kWorldExtent, kWorldExtent}, {-kWorldExtent, -kWorldExtent, -kWorldExtent}};
    world_ = RpWorldCreate(&box);
    transparent_ = RpWorldCreate(&box);
    additive_ = RpWorldCreate(&box);
    ambient_ = RpLightCreate(rpLIGHTAMBIENT);
    sun_ = RpLightCreate(rpLIGHTDIRECTIONAL);
    sunFrame_ = RwFrameCreate();
    // Whatever was created stays in the members on failure; LoadStream releases it through Unload.
    if (!world_ || !transparent_ || !additive_ || !ambient_ || !sun_ || !sunFrame_)
        return false;
    const RwRGBAReal dim = {0.35f, 0.35f, 0.4f, 1.0f};
    const RwRGBAReal sunlight = {0.85f, 0.8f, 0.7f, 1.0f};
    RpLightSetColor(ambient_, &dim);
    RpLightSetColor(sun_, &sunlight);
    RpLightSetFrame(sun_, sunFrame_);
    // A directional light shines along its frame's at vector, so only the direction counts, here
    // about (0.38, -0.77, 0.51).
    LookAt(sunFrame_, RwV3d{-6.0f, 12.0f, -8.0f}, RwV3d{0.0f, 0.0f, 0.0f});
    // Both lights join the opaque world only.
    RpWorldAddLight(world_, ambient_);
    RpWorldAddLight(world_, sun_);
    return true;
}

bool CDemoScene::Load(const std::string &levelName)
{
    const std::string path = MapFilePath("Streams\\" + levelName + ".RWS");
    LoadProgressStream *const stream = LoadProgressStream::OpenFile(path.c_str());
    if (!stream)
        return false;
    stream->EnableProgress();
    // LoadStream never closes the stream, so it is closed here whether or not the load succeeded.
    const bool loaded = LoadStream(*stream);
    LoadProgressStream::Close(stream);
    return loaded;
}

bool CDemoScene::LoadFile(const std::filesystem::path &path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // Files whose size does not fit in 32 bits are refused before anything is read.
    if (error || size > UINT32_MAX)
        return false;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A failed open or a short read shows up as a count that differs from the size asked for
    // earlier.
    if (bytes.size() != size)
        return false;
    // The stream is closed before bytes goes out of scope, so the buffer outlives it.
    LoadProgressStream *const stream = LoadProgressStream::OpenMemory(bytes.data(), bytes.size());
    if (!stream)
        return false;
    const bool loaded = LoadStream(*stream);
    LoadProgressStream::Close(stream);
    return loaded;
}

bool CDemoScene::LoadStream(LoadProgressStream &stream)
{
    CStreamHandler *const dispatcher = CStreamHandler::GetExisting();
    // A level already loaded is left untouched by this refusal.
    if (!dispatcher || world_)
        return false;
    if (!MakeWorlds()) {
        Unload(nullptr);
        return false;
    }
    SetLevelSceneWorlds(world_, transparent_, additive_);
    CDemoProp::Register();
    // A refused chunk does not fail the load: the result is still true, and only clean_ records
    // it.
    clean_ = dispatcher->ProcessStream(stream);
    return true;
}

void CDemoScene::Unload(RwCamera *camera)
{
    // The camera is taken out of whichever world the last frame left it in, before that world is
    // destroyed.
    if (camera && RwCameraGetWorld(camera))
        RpWorldRemoveCamera(RwCameraGetWorld(camera), camera);
    if (world_) {
        // Entities go before the resources, and both while the worlds still exist.
        EntityRegistry::DeleteAll();
        ResourceRegistry::UnloadAll();
        CDemoProp::Unregister();
    }
    SetLevelSceneWorlds(nullptr, nullptr, nullptr);
    // The loop runs over the addresses of the members, so clearing through the pointer resets the
    // member itself and a repeated Unload finds nothing to do. Each light leaves its world and
    // lets go of its frame before being destroyed, which leaves the sun's frame free to be
    // destroyed next.
    for (RpLight **light : {&ambient_, &sun_}) {
        if (*light) {
            if (RpLightGetWorld(*light))
                RpWorldRemoveLight(RpLightGetWorld(*light), *light);
            RpLightSetFrame(*light, nullptr);
            RpLightDestroy(*light);
            *light = nullptr;
        }
    }
    if (sunFrame_) {
        RwFrameDestroy(sunFrame_);
        sunFrame_ = nullptr;
    }
    for (RpWorld **world : {&world_, &transparent_, &additive_}) {
        if (*world) {
            RpWorldDestroy(*world);
            *world = nullptr;
        }
    }
    clean_ = false;
}

bool CDemoScene::Render(RwCamera *camera) { return RenderWorlds(camera, world_, transparent_, additive_); }

bool CDemoScene::RenderWorlds(RwCamera *camera, RpWorld *world_, RpWorld *transparent_, RpWorld *additive_)
{
    if (!world_ || !camera || !RwCameraGetRaster(camera) || !RwCameraGetFrame(camera))
        return false;
    // The fixed viewpoint is set only while the camera is in no world, normally on the first
    // frame. Afterwards it stays in the last world drawn, so a caller may move it without being
    // overridden.
    if (!RwCameraGetWorld(camera))
        LookAt(RwCameraGetFrame(camera), RwV3d{kDemoEye[0], kDemoEye[1], kDemoEye[2]},
               RwV3d{kDemoTarget[0], kDemoTarget[1], kDemoTarget[2]});
    RwRGBA sky = {0x6C, 0x9C, 0xD0, 0xFF};
    // The image and depth are cleared once for all three worlds, so the later ones are tested
    // against the opaque depth.
    if (!RwCameraClear(camera, &sky, rwCAMERACLEARIMAGE | rwCAMERACLEARZ))
        return true;  // nothing to draw into now (a minimised window, a lost device)
    // Opaque, then transparent, then additive: the camera goes into each world in turn.
    for (RpWorld *world : {world_, transparent_, additive_}) {
        // Empty transparent and additive worlds are skipped, sparing the camera a move; the opaque
        // world is drawn even without clumps.
        if (!world || (world != world_ && RpWorldGetNumClumps(world) == 0))
            continue;
        // A camera belongs to one world at a time, so it must leave the old one before joining the
        // next.
        if (RwCameraGetWorld(camera) != world) {
            if (RwCameraGetWorld(camera))
                RpWorldRemoveCamera(RwCameraGetWorld(camera), camera);
            RpWorldAddCamera(world, camera);
        }
        // The end call is paired only with a begin that succeeded; a failed begin skips this world
        // and the loop goes on.
        if (RwCameraBeginUpdate(camera)) {
            RpWorldRender(world);
            RwCameraEndUpdate(camera);
        }
    }
    return true;
}
