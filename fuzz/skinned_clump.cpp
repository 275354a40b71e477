// Arbitrary bytes as a clump stream read with material effects, skinning and hierarchical and
// UV animation attached, on the Direct3D 9 driver over the software device (the first byte
// chooses the `minimal` or the `full` profile). A clump that reads must write back to its stated
// size and read again; then every skinned atomic gets a hierarchy of its skin's bone count (some
// inputs one node short) with turned bones, and the clump is drawn, so that skin instancing, the
// palettes, the blending kernels or the vertex shaders and every effect renderer run on what
// was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/anim.h"
#include "engine/world/clump.h"
#include "engine/world/hanim.h"
#include "engine/world/matfx.h"
#include "engine/world/skin.h"
#include "engine/world/uvanim.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_objects.h"
#include "fuzz/support/chunk_round_trip.h"
#include "host/gfx/adapter.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"

namespace {

// Brings up the engine, a 32 by 24 window, a camera and a world for one device profile, and takes
// them down again in Shutdown. The entry function keeps one such engine alive and replaces it when
// the first input byte asks for the other profile. A clump read from the remaining bytes is
// written and reread through ReadClump, and only then posed and rendered by Draw. Draw lends
// hierarchies to the atomics through GiveHierarchy and takes them back before it returns, so the
// clump can be destroyed by its owner.
struct Engine {
    std::unique_ptr<os::Window> window;
    RwCamera *camera = nullptr;
    RwFrame *cameraFrame = nullptr;
    RpWorld *world = nullptr;
    bool ok = false;

    explicit Engine(gfx::ProfileKind kind)
    {
        gfx::AdapterConfig config = gfx::DefaultAdapterConfig();
        config.profile = gfx::MakeProfile(kind);
        // The default configuration is set before the window, driver and engine are made, so that
        // the device comes up with the chosen profile.
        gfx::SetDefaultAdapterConfig(config);
        os::WindowDesc desc;
        desc.width = 32;
        desc.height = 24;
        desc.memoryOnly = true;
        window = os::Window::Create(desc);
        RwD3D9Install();
        const RwEngineOpenParams params = {window.get()};
        // The order matters: plugins extend the engine's objects, so they attach after
        // RwEngineInit and before RwEngineOpen. The chain stops at the first failure and leaves ok
        // false.
        ok = window && RwEngineInit(nullptr, 0, 1 << 20) && RtAnimInitialize() && RpWorldPluginAttach() &&
             RpHAnimPluginAttach() && RpUVAnimPluginAttach() && RpMaterialEffectsPluginAttach() &&
             RpSkinPluginAttach() && RwEngineOpen(&params) && RwEngineStart();
        if (!ok) {
            return;
        }
        camera = RwCameraCreate();
        cameraFrame = RwFrameCreate();
        RwCameraSetFrame(camera, cameraFrame);
        RwCameraSetRaster(camera, RwRasterCreate(32, 24, 0, rwRASTERTYPECAMERA));
        RwCameraSetZRaster(camera, RwRasterCreate(32, 24, 0, rwRASTERTYPEZBUFFER));
        RwCameraSetNearClipPlane(camera, 0.1f);
        RwCameraSetFarClipPlane(camera, 100.0f);
        RwMatrix *const m = RwFrameGetMatrix(cameraFrame);
        m->pos = RwV3d{0, 0, -8};
        // The position was written straight into the matrix, so the matrix and then the frame must
        // be told of the change.
        RwMatrixUpdate(m);
        RwFrameUpdateObjects(cameraFrame);
        // The upper corner comes first in an RwBBox, so the box spans -100 to 100 on each axis.
        RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
        world = RpWorldCreate(&box);
        RpWorldAddCamera(world, camera);
    }

    // Undoes the constructor in reverse: the camera leaves the world before either is destroyed,
    // and the engine stops, closes and terminates last. Clearing ok keeps a second call from
    // freeing the objects again.
    void Shutdown()
    {
        if (ok) {
            RpWorldRemoveCamera(world, camera);
            RpWorldDestroy(world);
            // The rasters are fetched before they are detached, since the camera gives the only
            // pointers to them.
            RwRaster *const raster = RwCameraGetRaster(camera);
            RwRaster *const depth = RwCameraGetZRaster(camera);
            RwCameraSetRaster(camera, nullptr);
            RwCameraSetZRaster(camera, nullptr);
            RwRasterDestroy(raster);
            RwRasterDestroy(depth);
            RwCameraDestroy(camera);
            RwFrameDestroy(cameraFrame);
            RwEngineStop();
            RwEngineClose();
            RwEngineTerm();
        }
        RwEngineSetDriver(nullptr, nullptr);
        ok = false;
    }
};

// Expects a complete chunk with its header. The header is cut off because RpClumpStreamRead starts
// at the body, just as the entry function calls it after reading the header. The body vector must
// outlive the reader, which reads from its memory.
RpClump *ReadClump(const std::vector<RwUInt8> &chunk)
{
    std::vector<RwUInt8> body(chunk.begin() + rwCHUNKHEADERSIZE, chunk.end());
    RwMemory memory = {body.data(), static_cast<RwUInt32>(body.size())};
    RwStream *const reader = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!reader) {
        return nullptr;
    }
    RpClump *const clump = RpClumpStreamRead(reader);
    RwStreamClose(reader, nullptr);
    return clump;
}

// Carries the list that collects the new hierarchies and two option bits: bit 0 asks for one node
// too few, bit 1 for local-space matrices.
struct Pose {
    std::vector<RpHAnimHierarchy *> *hierarchies;
    RwUInt8 shape;
};

// Returns the atomic on all paths, because a null return would end the walk over the clump's
// atomics.
RpAtomic *GiveHierarchy(RpAtomic *atomic, void *data)
{
    auto *const pose = static_cast<Pose *>(data);
    const RpSkin *const skin = RpSkinGeometryGetSkin(RpAtomicGetGeometry(atomic));
    if (!skin) {
        return atomic;
    }
    RwInt32 nodes = static_cast<RwInt32>(RpSkinGetNumBones(skin));
    // A skin with 4 bones gets 3 nodes here. A skin with one bone keeps its single node, as an
    // empty hierarchy would be useless.
    if ((pose->shape & 1) && nodes > 1) {
        --nodes;  // a hierarchy short of the skin's bones
    }
    if (nodes <= 0) {
        return atomic;
    }
    std::vector<RwUInt32> flags(static_cast<size_t>(nodes), 0);
    flags[0] = rpHANIMPUSHPARENTMATRIX;
    // Combined with |= because with one node the first and last entry are the same, and it must
    // keep its push flag.
    flags.back() |= rpHANIMPOPPARENTMATRIX;
    RpHAnimHierarchy *const h =
        RpHAnimHierarchyCreate(nodes, flags.data(), nullptr, (pose->shape & 2) ? rpHANIMHIERARCHYLOCALSPACEMATRICES : 0,
                               rpHANIMSTDKEYFRAMESIZE);
    if (!h) {
        return atomic;
    }
    pose->hierarchies->push_back(h);
    for (RwInt32 i = 0; i < nodes; ++i) {
        RwMatrix *const m = &h->pMatrixArray[i];
        RwMatrixSetIdentity(m);
        const RwV3d axis = {0, 0, 1};
        // The angles run from 0 to 60 degrees and repeat after seven nodes, so node 8 is turned by
        // 10 degrees. The matrices are filled directly, with no animation played.
        RwMatrixRotate(m, &axis, 10.0f * static_cast<RwReal>(i % 7), rwCOMBINEREPLACE);
    }
    RpSkinAtomicSetHAnimHierarchy(atomic, h);
    // A type the atomic already has is kept; otherwise the choice depends on whether it uses
    // material effects.
    if (!RpSkinAtomicGetType(atomic)) {
        RpSkinAtomicSetType(atomic, RpMaterialEffectsAtomicQuery(atomic) ? rpSKINTYPEMATFX : rpSKINTYPEGENERIC);
    }
    return atomic;
}

void Draw(Engine &engine, RpClump *clump, RwUInt8 shape)
{
    std::vector<RpHAnimHierarchy *> hierarchies;
    Pose pose = {&hierarchies, shape};
    RpClumpForAllAtomics(clump, GiveHierarchy, &pose);
    RpWorldAddClump(engine.world, clump);
    const RwRGBA background = {0, 0, 0, 255};
    RwCameraClear(engine.camera, const_cast<RwRGBA *>(&background), rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    // If the update cannot begin, only the rendering is skipped; the cleanup below still runs.
    if (RwCameraBeginUpdate(engine.camera)) {
        RpWorldRender(engine.world);
        RwCameraEndUpdate(engine.camera);
    }
    RpWorldRemoveClump(engine.world, clump);
    // The atomics must let go of the hierarchies before these are destroyed, or they would keep
    // pointers to freed memory.
    RpClumpForAllAtomics(
        clump,
        [](RpAtomic *atomic, void *) {
            RpSkinAtomicSetHAnimHierarchy(atomic, nullptr);
            return atomic;
        },
        nullptr);
    for (RpHAnimHierarchy *h : hierarchies) {
        RpHAnimHierarchyDestroy(h);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    // One engine per profile for the whole run; the first byte picks it and shapes the pose.
    static Engine *engines[2] = {nullptr, nullptr};
    const int which = data[0] & 1;
    if (!engines[which]) {
        // The engine's state is global, so the old engine is shut down before one with the other
        // profile starts. Shutdown is called explicitly because delete alone frees only the window
        // and the object.
        if (engines[1 - which]) {
            engines[1 - which]->Shutdown();
            delete engines[1 - which];
            engines[1 - which] = nullptr;
        }
        engines[which] = new Engine(which ? gfx::ProfileKind::Full : gfx::ProfileKind::Minimal);
        if (!engines[which]->ok) {
            __builtin_trap();
        }
    }
    Engine &engine = *engines[which];
    // The first byte is left out, being used for options: 6 selects the minimal profile with shape
    // 3, that is, a short hierarchy and local-space matrices.
    std::vector<RwUInt8> bytes(data + 1, data + size);
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream) {
        return 0;
    }
    RwChunkHeaderInfo header;
    RpClump *clump = nullptr;
    // Only the first chunk counts; if it is of another type, clump stays null and nothing is
    // drawn.
    if (RwStreamReadChunkHeaderInfo(stream, &header) && header.type == rwID_CLUMP) {
        clump = RpClumpStreamRead(stream);
    }
    RwStreamClose(stream, nullptr);
    if (clump) {
        const auto first = fuzz_support::WrittenChunk(
            RpClumpStreamGetSize(clump), [&](RwStream *s) { return RpClumpStreamWrite(clump, s) != nullptr; });
        // An empty result means there is nothing to reread, so the round trip is skipped and the
        // clump is still drawn.
        if (!first.empty()) {
            RpClump *const again = ReadClump(first);
            if (!again) {
                __builtin_trap();  // what the writer wrote, the reader must take
            }
            RpClumpDestroy(again);
        }
        Draw(engine, clump, data[0] >> 1);
        RpClumpDestroy(clump);
    }
    RwError error;
    // Fetching the error also clears it, so a refused input leaves none behind for the next one.
    RwErrorGet(&error);
    return 0;
}
