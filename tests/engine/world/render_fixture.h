// The world library on the Direct3D 9 driver over the software device, with a camera whose
// frame and depth rasters cover a small memory window, and builders of textures, geometry and
// worlds for tests that render and read the frame back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_objects.h"
#include "host/gfx/adapter.h"
#include "host/gfx/image.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"

namespace world_test {

// One vertex of a geometry being built.
struct BuildVertex {
    RwV3d position;
    // The normal and prelit colour are used only when the geometry's format provides arrays for
    // them. The uv is copied into every texture coordinate set.
    RwV3d normal;
    RwRGBA prelit;
    RwTexCoords uv;
};

// The corners index the vertex list, and material indexes the material list passed to MakeGeometry
// with it.
struct BuildTriangle {
    RwUInt16 a, b, c;
    RwUInt16 material;
};

// Picks one byte of a packed colour: shift 24 is alpha, 16 red, 8 green and 0 blue.
// Channel(0xFF804020, 8) gives 0x40.
inline RwUInt8 Channel(uint32_t argb, int shift) { return static_cast<RwUInt8>((argb >> shift) & 0xFF); }

// A test places the camera, calls Begin, renders, and calls End for the image. Project and
// PixelRay then relate pixels of that image to world points. Close undoes Open, so one test can
// render on several profiles in turn.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override { Open(gfx::ProfileKind::Full); }

    void Open(gfx::ProfileKind profile, int w = 96, int h = 72)
    {
        // Kept so that Close can put it back. The default configuration is global and would
        // otherwise leak into later tests.
        saved = gfx::DefaultAdapterConfig();
        gfx::AdapterConfig config;
        config.profile = gfx::MakeProfile(profile);
        // Runs after the profile is made, so it overrides single values of it. SetUp already calls
        // Open, so a test body that sets this has to Close and Open again for it to take effect.
        if (tweakProfile) {
            tweakProfile(config.profile);
        }
        config.desktop = {1280, 720, 60, gfx::FMT_X8R8G8B8};
        config.callLog = true;  // the tests read the calls
        gfx::SetDefaultAdapterConfig(config);
        os::WindowDesc desc;
        desc.width = w;
        desc.height = h;
        desc.memoryOnly = true;
        window = os::Window::Create(desc);
        ASSERT_NE(window, nullptr);
        RwD3D9Install();
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 4 << 20));
        // Each flag is set as soon as its stage succeeds. A failing ASSERT leaves Open early, and
        // Close then undoes only the stages that were reached.
        initialised = true;
        // Plug-ins extend the engine's objects, so they have to be attached between RwEngineInit
        // and RwEngineOpen.
        ASSERT_TRUE(RpWorldPluginAttach());
        AttachPlugins();
        const RwEngineOpenParams params = {window.get()};
        ASSERT_TRUE(RwEngineOpen(&params));
        opened = true;
        ASSERT_TRUE(RwEngineStart());
        started = true;
        width = w;
        height = h;
        camera = RwCameraCreate();
        cameraFrame = RwFrameCreate();
        RwCameraSetFrame(camera, cameraFrame);
        // Depth 0 asks for the default pixel depth. Both rasters have the window's size, so a
        // raster pixel is a pixel of the image read back.
        raster = RwRasterCreate(w, h, 0, rwRASTERTYPECAMERA);
        depth = RwRasterCreate(w, h, 0, rwRASTERTYPEZBUFFER);
        ASSERT_NE(raster, nullptr);
        ASSERT_NE(depth, nullptr);
        RwCameraSetRaster(camera, raster);
        RwCameraSetZRaster(camera, depth);
        RwCameraSetNearClipPlane(camera, 0.5f);
        RwCameraSetFarClipPlane(camera, 100.0f);
        // These are half extents at distance 1. For 96 by 72 they are 0.5 and 0.375, the ratio of
        // the window, so pixels are square.
        const RwV2d viewWindow = {0.5f, 0.5f * static_cast<RwReal>(h) / static_cast<RwReal>(w)};
        RwCameraSetViewWindow(camera, &viewWindow);
    }

    void TearDown() override { Close(); }

    // Plug-ins a test needs beside the world library, attached before the engine opens.
    virtual void AttachPlugins() {}

    // Shuts everything down; Open may start it again (on another profile).
    void Close()
    {
        // Lets TearDown follow a test that has already called Close, and covers an Open that
        // failed before the engine was initialised.
        if (!initialised) {
            return;
        }
        // A test that stops between Begin and End leaves its camera current. The update has to end
        // before the camera is destroyed.
        if (RWSRCGLOBAL(curCamera)) {
            RwCameraEndUpdate(RWSRCGLOBAL(curCamera));
        }
        // Textures from MakeTexture belong to the fixture and are released while the engine is
        // still running.
        for (RwTexture *t : textures) {
            RwTextureDestroy(t);
        }
        if (camera) {
            // A world keeps a list of its cameras, so the camera leaves it before it is destroyed.
            if (RwCameraGetWorld(camera)) {
                RpWorldRemoveCamera(RwCameraGetWorld(camera), camera);
            }
            RwCameraDestroy(camera);
            RwFrameDestroy(cameraFrame);
        }
        if (depth) {
            RwRasterDestroy(depth);
        }
        if (raster) {
            RwRasterDestroy(raster);
        }
        // The engine stages are undone in the reverse order of Open: stop, close, terminate.
        if (started) {
            EXPECT_TRUE(RwEngineStop());
        }
        if (opened) {
            EXPECT_TRUE(RwEngineClose());
        }
        if (initialised) {
            EXPECT_TRUE(RwEngineTerm());
            gfx::SetDefaultAdapterConfig(saved);
        }
        RwEngineSetDriver(nullptr, nullptr);
        // Clears the members so that a following Open starts afresh and a second Close finds
        // nothing to free. The window goes last because the engine was opened on it.
        textures.clear();
        camera = nullptr;
        cameraFrame = nullptr;
        raster = depth = nullptr;
        initialised = opened = started = false;
        window.reset();
    }

    // Looked up on each call rather than stored, so it follows the device across a Close and Open.
    gfx::Device *Device() const { return rwD3D9Device.device; }

    // Puts the camera at a position looking along +z (its frame's at vector).
    void PlaceCamera(RwV3d position)
    {
        RwMatrix *const m = RwFrameGetMatrix(cameraFrame);
        // Starting from the identity drops any earlier rotation, so the camera looks along +z
        // again whatever the test did before.
        RwMatrixSetIdentity(m);
        m->pos = position;
        // The position was written directly into the matrix, so its flags have to be brought up to
        // date, and the frame then marked as changed. Without the latter the camera could go on
        // using its old world matrix.
        RwMatrixUpdate(m);
        RwMatrixOptimize(m, nullptr);
        RwFrameUpdateObjects(cameraFrame);
    }

    void Begin(RwRGBA colour = {0, 0, 0, 255})
    {
        ASSERT_NE(RwCameraClear(camera, &colour, rwCAMERACLEARIMAGE | rwCAMERACLEARZ), nullptr);
        ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
        // Copies are taken while the camera is being updated, so Project and PixelRay still work
        // after End and describe the frame that was rendered.
        view = *RwD3D9GetViewMatrix();
        projection = *RwD3D9GetProjectionMatrix();
    }

    // Ends the update that Begin started and reads the back buffer without showing the raster
    // first.
    gfx::Image End()
    {
        RwCameraEndUpdate(camera);
        return Device()->ReadBackBuffer();
    }

    // Screen position (pixel coordinates, centres at whole numbers) of a world point, from the
    // matrices of the last Begin.
    void Project(const RwV3d &p, float *sx, float *sy) const
    {
        const float in[4] = {p.x, p.y, p.z, 1.0f};
        float v[4], c[4];
        for (int j = 0; j < 4; ++j) {
            // Points are row vectors, multiplied from the left: view first, then projection, with
            // the translation in row 3.
            v[j] = in[0] * view.m[0][j] + in[1] * view.m[1][j] + in[2] * view.m[2][j] + in[3] * view.m[3][j];
        }
        // The division by c[3] below gives coordinates from -1 to 1, with y turned over because
        // rows count downwards. In a 96 by 72 window, 0, 0 lands on 48, 36. A point in the
        // camera's own plane has no screen position, as c[3] is zero there.
        for (int j = 0; j < 4; ++j) {
            c[j] = v[0] * projection.m[0][j] + v[1] * projection.m[1][j] + v[2] * projection.m[2][j] +
                   v[3] * projection.m[3][j];
        }
        *sx = (1.0f + c[0] / c[3]) * static_cast<float>(width) * 0.5f;
        *sy = (1.0f - c[1] / c[3]) * static_cast<float>(height) * 0.5f;
    }

    // The world-space ray through a pixel: origin and unit direction (camera at its frame).
    void PixelRay(int px, int py, RwV3d *origin, RwV3d *direction) const
    {
        // In camera space the ray through (px, py) is (x, y, 1) scaled; view maps world to camera.
        const float ndcX = 2.0f * static_cast<float>(px) / static_cast<float>(width) - 1.0f;
        // Reverses the last step of Project: for a height of 72, row 0 gives 1 and row 36 gives 0.
        const float ndcY = 1.0f - 2.0f * static_cast<float>(py) / static_cast<float>(height);
        // Dividing by the projection's scale gives the offset at distance 1 in front of the
        // camera, which is why the third component of the direction is 1.
        const float cx = ndcX / projection.m[0][0];
        const float cy = ndcY / projection.m[1][1];
        // Camera-space direction (cx, cy, 1) back to world: the view matrix is orthonormal, so its
        // inverse rotation is its transpose.
        const float d[3] = {cx, cy, 1.0f};
        RwV3d w;
        // Project sums over the columns of the view matrix, so its inverse rotation sums over the
        // rows. Row 3 is left out because a direction has no translation.
        w.x = d[0] * view.m[0][0] + d[1] * view.m[0][1] + d[2] * view.m[0][2];
        w.y = d[0] * view.m[1][0] + d[1] * view.m[1][1] + d[2] * view.m[1][2];
        w.z = d[0] * view.m[2][0] + d[1] * view.m[2][1] + d[2] * view.m[2][2];
        // Away from the middle of the image the vector is longer than 1, so it is scaled to unit
        // length here.
        RwV3dNormalize(direction, &w);
        *origin = RwFrameGetWorldMatrix(cameraFrame)->pos;
    }

    // Fills an image from the callback, row by row from y = 0, and turns it into a named texture.
    // The fixture keeps the texture and destroys it in Close, so tests must not destroy it
    // themselves.
    RwTexture *MakeTexture(const char *name, int w, int h, const std::function<RwRGBA(int, int)> &texel)
    {
        RwImage *const image = RwImageCreate(w, h, 32);
        RwImageAllocatePixels(image);
        for (int y = 0; y < h; ++y) {
            // Rows are found by the stride, which may be larger than four bytes times the width.
            auto *const row = reinterpret_cast<RwRGBA *>(RwImageGetPixels(image) + y * RwImageGetStride(image));
            for (int x = 0; x < w; ++x) {
                row[x] = texel(x, y);
            }
        }
        RwRaster *const r = RwRasterCreate(w, h, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        RwRasterSetFromImage(r, image);
        // The raster has its own copy of the pixels by now, so the image is no longer needed.
        RwImageDestroy(image);
        RwTexture *const texture = RwTextureCreate(r);
        RwTextureSetName(texture, name);
        // Nearest filtering returns single texels unblended, so tests can compare colours with
        // what the callback gave.
        RwTextureSetFilterMode(texture, rwTEXTUREFILTERNEAREST);
        textures.push_back(texture);
        return texture;
    }

    // A geometry of one morph target; the format's flags say which arrays are filled.
    static RpGeometry *MakeGeometry(const std::vector<BuildVertex> &vertices,
                                    const std::vector<BuildTriangle> &triangles,
                                    const std::vector<RpMaterial *> &materials, RwUInt32 format)
    {
        // Positions are always requested, since the loop below writes them without a check. The
        // other arrays exist only if the format asks for them, hence the null tests.
        RpGeometry *const g = RpGeometryCreate(static_cast<RwInt32>(vertices.size()),
                                               static_cast<RwInt32>(triangles.size()), format | rpGEOMETRYPOSITIONS);
        RpMorphTarget *const target = RpGeometryGetMorphTarget(g, 0);
        for (size_t i = 0; i < vertices.size(); ++i) {
            target->verts[i] = vertices[i].position;
            if (target->normals) {
                target->normals[i] = vertices[i].normal;
            }
            if (g->preLitLum) {
                g->preLitLum[i] = vertices[i].prelit;
            }
            for (RwInt32 s = 0; s < g->numTexCoordSets; ++s) {
                g->texCoords[s][i] = vertices[i].uv;
            }
        }
        for (size_t t = 0; t < triangles.size(); ++t) {
            g->triangles[t] = RpTriangle{{triangles[t].a, triangles[t].b, triangles[t].c}, triangles[t].material};
        }
        // The order of appending defines the indices stored in the triangles above: the first
        // material is number 0.
        for (RpMaterial *m : materials) {
            RpMaterialListAppendMaterial(&g->matList, m);
        }
        // The vertices were written straight into the morph target, so the sphere has to be worked
        // out from them here.
        RpMorphTargetCalcBoundingSphere(target, &target->boundingSphere);
        // A new geometry starts out locked, and unlocking builds its meshes. That has to wait
        // until the triangles and materials are in place.
        RpGeometryUnlock(g);
        return g;
    }

    // A clump with one atomic of the geometry on a frame at the position.
    static RpClump *MakeClump(RpGeometry *geometry, RwV3d position)
    {
        RpClump *const clump = RpClumpCreate();
        RwFrame *const frame = RwFrameCreate();
        RwMatrix *const m = RwFrameGetMatrix(frame);
        m->pos = position;
        RwMatrixUpdate(m);
        RwMatrixOptimize(m, nullptr);
        // The clump and its atomic share one frame, so moving that frame moves both, and the
        // atomic has no offset of its own.
        RpClumpSetFrame(clump, frame);
        RpAtomic *const atomic = RpAtomicCreate();
        RpAtomicSetFrame(atomic, frame);
        // Flags of 0 let the atomic take over the geometry's bounding sphere. The atomic adds its
        // own reference, so the caller still has to release the geometry.
        RpAtomicSetGeometry(atomic, geometry, 0);
        RpClumpAddAtomic(clump, atomic);
        return clump;
    }

    // Gives null for a clump without atomics, because the callback then never runs.
    static RpAtomic *FirstAtomic(RpClump *clump)
    {
        RpAtomic *found = nullptr;
        RpClumpForAllAtomics(
            clump,
            [](RpAtomic *a, void *data) {
                *static_cast<RpAtomic **>(data) = a;
                // Returning null ends the walk, so the first atomic visited is the one kept.
                return static_cast<RpAtomic *>(nullptr);
            },
            &found);
        return found;
    }

    // A sphere of unit normals with `rings` rings and `segments` segments, wound to face out.
    static void SphereMesh(RwReal radius, int rings, int segments, std::vector<BuildVertex> *vertices,
                           std::vector<BuildTriangle> *triangles)
    {
        const RwReal pi = 3.14159265358979f;
        // Both loops include their end value, so there are rings + 1 rows of segments + 1
        // vertices. The last column repeats the first position with u = 1 instead of 0, which lets
        // a texture wrap without a break. 8 rings and 12 segments give 9 * 13 = 117 vertices.
        for (int r = 0; r <= rings; ++r) {
            const RwReal theta = pi * static_cast<RwReal>(r) / static_cast<RwReal>(rings);
            for (int s = 0; s <= segments; ++s) {
                const RwReal phi = 2.0f * pi * static_cast<RwReal>(s) / static_cast<RwReal>(segments);
                // theta runs from the +y pole to the -y pole. The vector has unit length, so it
                // serves as the normal and, times the radius, as the position.
                const RwV3d n = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
                vertices->push_back(BuildVertex{{n.x * radius, n.y * radius, n.z * radius},
                                                n,
                                                {255, 255, 255, 255},
                                                {static_cast<RwReal>(s) / segments, static_cast<RwReal>(r) / rings}});
            }
        }
        const int row = segments + 1;
        for (int r = 0; r < rings; ++r) {
            for (int s = 0; s < segments; ++s) {
                // a and b are neighbours in one row, c and d lie below them. With 12 segments a
                // row has 13 vertices, so r = 1, s = 2 gives 15, 16, 28 and 29. Numbering starts
                // at 0, so the vertex list must be empty on entry, and the whole grid has to fit
                // 16-bit indices.
                const auto a = static_cast<RwUInt16>(r * row + s), b = static_cast<RwUInt16>(a + 1),
                           c = static_cast<RwUInt16>(a + row), d = static_cast<RwUInt16>(c + 1);
                // The two triangles share the edge from b to c. At each pole one of them has no
                // area, because the vertices of a pole row coincide.
                triangles->push_back({a, b, c, 0});
                triangles->push_back({b, d, c, 0});
            }
        }
    }

    // Changes to the device profile the next Open uses.
    std::function<void(gfx::Profile &)> tweakProfile;
    std::unique_ptr<os::Window> window;
    gfx::AdapterConfig saved;
    // Record how far Open got, one flag for each engine stage that Close has to undo.
    bool initialised = false, opened = false, started = false;
    int width = 0, height = 0;
    RwCamera *camera = nullptr;
    RwFrame *cameraFrame = nullptr;
    RwRaster *raster = nullptr;
    RwRaster *depth = nullptr;
    // Set by Begin, so Project and PixelRay need a Begin before their first use.
    gfx::Matrix view, projection;
    std::vector<RwTexture *> textures;
};

}  // namespace world_test
