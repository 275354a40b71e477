#include "framework/demo_scene.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/chunk.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/pitexdict.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/clump.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "engine/world/world_objects.h"

namespace {

// Demo files are small; anything larger is not one of them.
constexpr std::uintmax_t kLargestFile = 64u << 20;

bool ReadFile(const std::filesystem::path &path, std::vector<RwUInt8> *bytes)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size == 0 || size > kLargestFile)
        return false;
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

// Runs read on a memory stream over the file, positioned past the first chunk of the type.
template <typename T, typename Read>
T *ReadChunk(const std::filesystem::path &path, RwUInt32 type, Read read)
{
    std::vector<RwUInt8> bytes;
    if (!ReadFile(path, &bytes))
        return nullptr;
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream)
        return nullptr;
    T *const object = RwStreamFindChunk(stream, type, nullptr, nullptr) ? read(stream) : nullptr;
    RwStreamClose(stream, nullptr);
    return object;
}

// A frame at `eye` whose at vector points at `target`, up as near world up as it can be.
void LookAt(RwFrame *frame, const RwV3d &eye, const RwV3d &target)
{
    RwV3d at, right, up;
    RwV3dSub(&at, &target, &eye);
    RwV3dNormalize(&at, &at);
    const RwV3d worldUp = {0.0f, 1.0f, 0.0f};
    RwV3dCrossProduct(&right, &worldUp, &at);
    RwV3dNormalize(&right, &right);
    RwV3dCrossProduct(&up, &at, &right);
    RwMatrix *const m = RwFrameGetMatrix(frame);
    m->right = right;
    m->up = up;
    m->at = at;
    m->pos = eye;
    RwMatrixUpdate(m);
    RwMatrixOptimize(m, nullptr);
    RwFrameUpdateObjects(frame);
}

}  // namespace

bool CDemoScene::Load(const std::filesystem::path &dataRoot)
{
    const std::filesystem::path folder = dataRoot / "demo";
    dictionary_ = ReadChunk<RwTexDictionary>(folder / "demo.txd", rwID_PITEXDICTIONARY, RwTexDictionaryPIStreamRead);
    if (!dictionary_)
        return false;
    // Materials find their textures in the current dictionary while they are read.
    RwTexDictionary *const previous = RwTexDictionaryGetCurrent();
    RwTexDictionarySetCurrent(dictionary_);
    world_ = ReadChunk<RpWorld>(folder / "demo.bsp", rwID_WORLD, RpWorldStreamRead);
    crate_ = ReadChunk<RpClump>(folder / "crate.dff", rwID_CLUMP, RpClumpStreamRead);
    RwTexDictionarySetCurrent(previous);
    ambient_ = RpLightCreate(rpLIGHTAMBIENT);
    sun_ = RpLightCreate(rpLIGHTDIRECTIONAL);
    sunFrame_ = RwFrameCreate();
    if (!world_ || !crate_ || !ambient_ || !sun_ || !sunFrame_ || !RpClumpGetFrame(crate_)) {
        Unload(nullptr);
        return false;
    }
    const RwRGBAReal dim = {0.35f, 0.35f, 0.4f, 1.0f};
    const RwRGBAReal sunlight = {0.85f, 0.8f, 0.7f, 1.0f};
    RpLightSetColor(ambient_, &dim);
    RpLightSetColor(sun_, &sunlight);
    RpLightSetFrame(sun_, sunFrame_);
    LookAt(sunFrame_, RwV3d{-6.0f, 12.0f, -8.0f}, RwV3d{0.0f, 0.0f, 0.0f});
    RpWorldAddLight(world_, ambient_);
    RpWorldAddLight(world_, sun_);

    RwFrame *const crateFrame = RpClumpGetFrame(crate_);
    const RwV3d yAxis = {0.0f, 1.0f, 0.0f};
    const RwV3d position = {kDemoCrate[0], kDemoCrate[1], kDemoCrate[2]};
    RwFrameRotate(crateFrame, &yAxis, 30.0f, rwCOMBINEREPLACE);
    RwFrameTranslate(crateFrame, &position, rwCOMBINEPOSTCONCAT);
    RpWorldAddClump(world_, crate_);
    return true;
}

void CDemoScene::Unload(RwCamera *camera)
{
    if (camera && world_ && RwCameraGetWorld(camera) == world_)
        RpWorldRemoveCamera(world_, camera);
    if (crate_) {
        if (RpClumpGetWorld(crate_))
            RpWorldRemoveClump(RpClumpGetWorld(crate_), crate_);
        RpClumpDestroy(crate_);
        crate_ = nullptr;
    }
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
    if (world_) {
        RpWorldDestroy(world_);
        world_ = nullptr;
    }
    if (dictionary_) {
        RwTexDictionaryDestroy(dictionary_);
        dictionary_ = nullptr;
    }
}

bool CDemoScene::Render(RwCamera *camera)
{
    if (!world_ || !camera || !RwCameraGetRaster(camera) || !RwCameraGetFrame(camera))
        return false;
    if (RwCameraGetWorld(camera) != world_) {
        LookAt(RwCameraGetFrame(camera), RwV3d{kDemoEye[0], kDemoEye[1], kDemoEye[2]},
               RwV3d{kDemoTarget[0], kDemoTarget[1], kDemoTarget[2]});
        RpWorldAddCamera(world_, camera);
    }
    RwRGBA sky = {0x6C, 0x9C, 0xD0, 0xFF};
    if (!RwCameraClear(camera, &sky, rwCAMERACLEARIMAGE | rwCAMERACLEARZ))
        return true;  // nothing to draw into now (a minimised window, a lost device)
    if (RwCameraBeginUpdate(camera)) {
        RpWorldRender(world_);
        RwCameraEndUpdate(camera);
    }
    return true;
}
