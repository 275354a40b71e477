// Rendering through generated vertex shaders: a lit, fogged, textured sphere drawn by the
// vertex-shader atomic body on the `full` profile against the fixed-function picture of the
// same sphere on the `minimal` profile; the light constants the shaders read; and the cache
// kept open by the default pipelines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/pipeline.h"
#include "engine/world/d3d9_vertex_shader.h"
#include "engine/world/d3d9_vs_render.h"
#include "engine/world/light.h"
#include "render_fixture.h"

namespace world_test {
namespace {

int shadedMeshes = 0;

RwBool CountingMeshRender(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, const RwUInt32 *key,
                          const RpD3D9VertexShaderLayout *layout)
{
    shadedMeshes += mesh->vertexShader != nullptr ? 1 : 0;
    return RpD3D9VertexShaderMeshRenderCallback(instance, mesh, key, layout);
}

RwBool VertexShaderNodeInit(RxPipelineNode *node)
{
    *static_cast<RpD3D9VertexShaderNodeData *>(node->privateData) = RpD3D9VertexShaderNodeData{
        RpD3D9AtomicInstanceCallback,        RpD3D9VertexShaderKeyBuild, RpD3D9VertexShaderLightingCallback,
        RpD3D9VertexShaderGetShaderCallback, CountingMeshRender,         RpD3D9VertexShaderEndCallback};
    return 1;
}

RxNodeDefinition vertexShaderNode = {"nodeTestVertexShaderAtomic.csl",
                                     RpD3D9VertexShaderAtomicNodeBody,
                                     nullptr,
                                     nullptr,
                                     VertexShaderNodeInit,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     0,
                                     nullptr,
                                     nullptr,
                                     0,
                                     nullptr,
                                     sizeof(RpD3D9VertexShaderNodeData),
                                     0,
                                     0,
                                     0};

class VertexShaderRenderTest : public RenderTest {
protected:
    void TearDown() override
    {
        Clear();
        RenderTest::TearDown();
    }

    void Clear()
    {
        for (RpClump *c : clumps) {
            RpWorldRemoveClump(world, c);
            RpClumpDestroy(c);
        }
        for (RpLight *l : lights) {
            RpWorldRemoveLight(world, l);
            RpLightDestroy(l);
        }
        for (RwFrame *f : frames) {
            RwFrameDestroy(f);
        }
        if (pipeline) {
            RxPipelineDestroy(pipeline);
        }
        if (world) {
            RpWorldRemoveCamera(world, camera);
            RpWorldDestroy(world);
        }
        clumps.clear();
        lights.clear();
        frames.clear();
        pipeline = nullptr;
        world = nullptr;
    }

    RpLight *AddLight(RwInt32 type, RwRGBAReal colour, RwV3d from)
    {
        RpLight *const light = RpLightCreate(type);
        RpLightSetColor(light, &colour);
        RwFrame *const frame = RwFrameCreate();
        RwMatrix *const m = RwFrameGetMatrix(frame);
        RwV3d forward = {-from.x, -from.y, -from.z};
        RwV3dNormalize(&forward, &forward);
        RwV3d right, up;
        const RwV3d worldUp = {0, 1, 0};
        RwV3dCrossProduct(&right, &worldUp, &forward);
        RwV3dNormalize(&right, &right);
        RwV3dCrossProduct(&up, &forward, &right);
        m->right = right;
        m->up = up;
        m->at = forward;
        m->pos = from;
        RwMatrixUpdate(m);
        RpLightSetFrame(light, frame);
        RpWorldAddLight(world, light);
        lights.push_back(light);
        frames.push_back(frame);
        return light;
    }

    // The geometry in a clump at the origin of the world, lit by an ambient and a directional
    // light.
    RpClump *AddLitClump(RpGeometry *geometry)
    {
        RpClump *const clump = MakeClump(geometry, {0, 0, 0});
        RpGeometryDestroy(geometry);
        RpWorldAddClump(world, clump);
        clumps.push_back(clump);
        AddLight(rpLIGHTAMBIENT, {0.25f, 0.2f, 0.3f, 1}, {0, 0, 0});
        AddLight(rpLIGHTDIRECTIONAL, {0.8f, 0.7f, 0.6f, 1}, {-3, 2, -4});
        return clump;
    }

    // The clump's atomic drawn by the vertex-shader atomic body.
    void DrawThroughShaders(RpClump *clump)
    {
        pipeline = RxPipelineCreate();
        EXPECT_NE(RxPipelineLock(pipeline), nullptr);
        EXPECT_NE(RxLockedPipeAddFragment(pipeline, nullptr, &vertexShaderNode, nullptr), nullptr);
        EXPECT_NE(RxPipelineUnlock(pipeline), nullptr);
        RpAtomicSetPipeline(FirstAtomic(clump), pipeline);
    }

    // A textured, lit sphere with a tinted material, an ambient and a directional light, and
    // linear fog from 3 to 9 units; through the vertex-shader body when asked.
    gfx::Image DrawScene(bool shaders)
    {
        RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
        world = RpWorldCreate(&box);
        RpWorldAddCamera(world, camera);
        PlaceCamera({0, 0, -5});
        RwCameraSetFogDistance(camera, 3.0f);
        RwCameraSetFarClipPlane(camera, 9.0f);
        RwTexture *const texture = MakeTexture("checks", 8, 8, [](int x, int y) {
            return ((x + y) & 1) ? RwRGBA{255, 230, 120, 255} : RwRGBA{90, 160, 255, 255};
        });
        RpMaterial *const material = RpMaterialCreate();
        RpMaterialSetTexture(material, texture);
        const RwRGBA tint = {230, 200, 170, 255};
        material->color = tint;
        std::vector<BuildVertex> vertices;
        std::vector<BuildTriangle> triangles;
        SphereMesh(1.5f, 24, 32, &vertices, &triangles);
        RpGeometry *const geometry =
            MakeGeometry(vertices, triangles, {material},
                         rpGEOMETRYTEXTURED | rpGEOMETRYNORMALS | rpGEOMETRYLIGHT | rpGEOMETRYMODULATEMATERIALCOLOR);
        RpMaterialDestroy(material);
        RpClump *const clump = AddLitClump(geometry);
        if (shaders) {
            DrawThroughShaders(clump);
        }
        RwRenderStateSet(rwRENDERSTATEFOGENABLE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
        RwRenderStateSet(rwRENDERSTATEFOGTYPE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
        RwRenderStateSet(rwRENDERSTATEFOGCOLOR, reinterpret_cast<void *>(static_cast<uintptr_t>(0xFF406080u)));
        Begin({0, 0, 0, 255});
        RpWorldRender(world);
        gfx::Image image = End();
        RwRenderStateSet(rwRENDERSTATEFOGENABLE, nullptr);
        return image;
    }

    RpWorld *world = nullptr;
    RxPipeline *pipeline = nullptr;
    std::vector<RpClump *> clumps;
    std::vector<RpLight *> lights;
    std::vector<RwFrame *> frames;
};

// Per-vertex lighting and fog through the generated shader against the fixed-function path:
// the same equations in single precision; fog is per pixel on eye depth on `full` and per
// vertex on `minimal`, linear in depth either way. Every channel within 3 levels, except along
// the silhouette where rasterisation may take a pixel one way or the other (at most 2 % of
// the sphere's pixels).
TEST_F(VertexShaderRenderTest, ShaderPictureMatchesFixedFunctionPicture)
{
    ASSERT_EQ(RpD3D9VertexShaderGetLevel(), 20u);
    shadedMeshes = 0;
    const gfx::Image shaded = DrawScene(true);
    EXPECT_GT(shadedMeshes, 0);
    Clear();
    Close();
    Open(gfx::ProfileKind::Minimal);
    ASSERT_EQ(RpD3D9VertexShaderGetLevel(), 0u);
    const gfx::Image fixed = DrawScene(false);
    ASSERT_EQ(shaded.width, fixed.width);
    int sphere = 0, far = 0, maxDifference = 0;
    for (uint32_t y = 0; y < fixed.height; ++y) {
        for (uint32_t x = 0; x < fixed.width; ++x) {
            const uint32_t a = shaded.At(x, y), b = fixed.At(x, y);
            if ((b & 0xFFFFFF) != 0) {
                ++sphere;
            }
            int worst = 0;
            for (int shift : {16, 8, 0}) {
                worst = std::max(worst, std::abs(int(Channel(a, shift)) - int(Channel(b, shift))));
            }
            if (worst > 3) {
                ++far;
            } else {
                maxDifference = std::max(maxDifference, worst);
            }
        }
    }
    EXPECT_GT(sphere, 1000);
    EXPECT_LE(far * 50, sphere) << far << " of " << sphere << " pixels differ by more than 3";
    EXPECT_LE(maxDifference, 3);
    // The centre, well inside the silhouette, is lit and fogged alike.
    const uint32_t cx = fixed.width / 2, cy = fixed.height / 2;
    for (int shift : {16, 8, 0}) {
        EXPECT_NEAR(Channel(shaded.At(cx, cy), shift), Channel(fixed.At(cx, cy), shift), 3);
    }
    EXPECT_NE(fixed.At(cx, cy) & 0xFFFFFF, 0u);
}

// A mesh whose material has coefficients of 0 lights nothing, and the mesh after it gets the
// light colours as collected times its own coefficients: the registers from c4 hold what they
// hold for a sphere of that second material alone.
TEST_F(VertexShaderRenderTest, AMaterialOfCoefficientZeroLeavesTheNextMeshItsOwnScale)
{
    constexpr int registers = 8;
    float constants[2][registers][4] = {};
    for (int scene = 0; scene < 2; ++scene) {
        Clear();
        RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
        world = RpWorldCreate(&box);
        RpWorldAddCamera(world, camera);
        PlaceCamera({0, 0, -5});
        RpMaterial *const dark = RpMaterialCreate();
        dark->surfaceProps.ambient = 0.0f;
        dark->surfaceProps.diffuse = 0.0f;
        RpMaterial *const half = RpMaterialCreate();
        half->surfaceProps.ambient = 0.5f;
        half->surfaceProps.diffuse = 0.25f;
        std::vector<BuildVertex> vertices;
        std::vector<BuildTriangle> triangles;
        SphereMesh(1.5f, 12, 16, &vertices, &triangles);
        for (size_t t = 0; t < triangles.size(); ++t) {
            triangles[t].material = scene == 0 && t < triangles.size() / 2 ? 0 : 1;
        }
        RpGeometry *const geometry =
            MakeGeometry(vertices, triangles, {dark, half}, rpGEOMETRYNORMALS | rpGEOMETRYLIGHT);
        RpMaterialDestroy(dark);
        RpMaterialDestroy(half);
        ASSERT_EQ(geometry->mesh->numMeshes, scene == 0 ? 2u : 1u);
        RpClump *const clump = AddLitClump(geometry);
        DrawThroughShaders(clump);
        Begin({0, 0, 0, 255});
        RpWorldRender(world);
        End();
        ASSERT_TRUE(gfx::Succeeded(Device()->GetVertexShaderConstantF(4, &constants[scene][0][0], registers)));
    }
    EXPECT_FLOAT_EQ(constants[0][0][0], 0.25f * 0.5f);  // the ambient register
    for (int r = 0; r < registers; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_TRUE(std::isfinite(constants[0][r][c])) << "c" << 4 + r << "." << c;
            EXPECT_FLOAT_EQ(constants[0][r][c], constants[1][r][c]) << "c" << 4 + r << "." << c;
        }
    }
}

TEST_F(VertexShaderRenderTest, DefaultPipelineOpensTheCacheForTheProfile)
{
    EXPECT_EQ(RpD3D9VertexShaderGetLevel(), 20u);
    EXPECT_EQ(RpD3D9VertexShaderGetMaxConstants(), 256u);
    RwUInt32 key = 0;
    RpD3D9VertexShaderLayout layout;
    gfx::VertexShader *const shader = RpD3D9GetVertexShader(&key, &layout);
    EXPECT_NE(shader, nullptr);
    EXPECT_EQ(rpD3D9VertexShaderCacheCount(), 1u);
    // Served again from the same entry.
    EXPECT_EQ(RpD3D9GetVertexShader(&key, &layout), shader);
    EXPECT_EQ(rpD3D9VertexShaderCacheCount(), 1u);
}

// Light constants: a hard spot gets k = 999.99994, a soft one of 60 degrees k = 2 and -1.
TEST_F(VertexShaderRenderTest, SpotLightConeFactors)
{
    RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
    world = RpWorldCreate(&box);
    RpWorldAddCamera(world, camera);
    PlaceCamera({0, 0, -5});
    std::vector<BuildVertex> vertices;
    std::vector<BuildTriangle> triangles;
    SphereMesh(1.0f, 6, 8, &vertices, &triangles);
    RpMaterial *const material = RpMaterialCreate();
    RpGeometry *const geometry = MakeGeometry(vertices, triangles, {material}, rpGEOMETRYNORMALS | rpGEOMETRYLIGHT);
    RpMaterialDestroy(material);
    RpClump *const clump = MakeClump(geometry, {0, 0, 0});
    RpGeometryDestroy(geometry);
    RpWorldAddClump(world, clump);
    clumps.push_back(clump);
    RpLight *const hard = AddLight(rpLIGHTSPOT, {1, 1, 1, 1}, {0, 0, -2});
    RpLight *const soft = AddLight(rpLIGHTSPOTSOFT, {1, 1, 1, 1}, {0, 0, -2});
    RpLightSetRadius(hard, 10.0f);
    RpLightSetRadius(soft, 10.0f);
    RpLightSetConeAngle(hard, 1.0f);
    RpLightSetConeAngle(soft, 3.14159265f / 3.0f);
    Begin();
    RpAtomic *const atomic = FirstAtomic(clump);
    RpD3D9VertexShaderSetWorldMatrix(RwFrameGetWorldMatrix(RpAtomicGetFrame(atomic)));
    float constants[64][4] = {};
    RwUInt32 key = 0;
    const RwUInt32 end = RpD3D9VertexShaderSetLights(atomic, 1, constants, &key);
    End();
    ASSERT_EQ(rpD3D9VSKeyGet(key, rpVSKEYSPOT, 4), 2u);
    EXPECT_EQ(end, 4u + 1 + 1 + 8);
    // c4 ambient, c5 reciprocal ranges, then per light position, direction, cone, colour.
    EXPECT_FLOAT_EQ(constants[1][0], 0.1f);
    const float *hardCone = constants[4], *softCone = constants[8];
    EXPECT_FLOAT_EQ(hardCone[0], 999.99994f);
    EXPECT_NEAR(softCone[0], 2.0f, 1e-4);
    EXPECT_NEAR(softCone[1], -1.0f, 1e-4);
    EXPECT_FLOAT_EQ(softCone[2], 0.5f);
}

TEST_F(VertexShaderRenderTest, ObjectSpaceRadius)
{
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    m.pos = {3, 0, 0};
    RwMatrixUpdate(&m);
    RwMatrixOptimize(&m, nullptr);
    RpD3D9VertexShaderSetWorldMatrix(&m);
    RwReal r = 0;
    RpD3D9WorldToObjectRadius(4.0f, &r);
    EXPECT_FLOAT_EQ(r, 4.0f);
    RwMatrix scaled = m;
    scaled.right = {2, 0, 0};
    scaled.up = {0, 2, 0};
    scaled.at = {0, 0, 2};
    RwMatrixUpdate(&scaled);
    RwMatrixOptimize(&scaled, nullptr);
    RpD3D9VertexShaderSetWorldMatrix(&scaled);
    RpD3D9WorldToObjectRadius(4.0f, &r);
    EXPECT_NEAR(r, 8.0f, 1e-3);
    RwV3d local, point = {5, 0, 0};
    RpD3D9WorldToObjectPoint(&point, &local);
    EXPECT_NEAR(local.x, 1.0f, 1e-5);
    RpD3D9VertexShaderSetWorldMatrix(nullptr);
}

}  // namespace
}  // namespace world_test

namespace world_test {
namespace {

RwUInt32 LightKey(RwUInt32 i)
{
    RwUInt32 key = 0;
    rpD3D9VSKeySet(&key, rpVSKEYDIRECTIONAL, 4, i & 15);
    rpD3D9VSKeySet(&key, rpVSKEYPOINT, 4, (i >> 4) & 15);
    rpD3D9VSKeySet(&key, rpVSKEYNORMALS, 1, 1);
    return key;
}

// 256 keys fill the cache; the 257th evicts the least recently used, the entries stay sorted
// and every one left is found again without being generated anew.
TEST_F(VertexShaderRenderTest, TheTwoHundredFiftySeventhKeyEvictsTheLeastRecentlyUsed)
{
    RpD3D9VertexShaderCacheFlush();
    RpD3D9VertexShaderLayout layout;
    std::vector<gfx::VertexShader *> shaders;
    for (RwUInt32 i = 0; i < 256; ++i) {
        RWSRCGLOBAL(renderFrame) = static_cast<RwUInt16>(i + 1);
        const RwUInt32 key = LightKey(255 - i);  // inserted in descending order
        shaders.push_back(RpD3D9GetVertexShader(&key, &layout));
        ASSERT_NE(shaders.back(), nullptr) << i;
    }
    ASSERT_EQ(rpD3D9VertexShaderCacheCount(), 256u);
    // Key 255 (first inserted, frame 1) is used again; key 254 (frame 2) becomes the oldest.
    RWSRCGLOBAL(renderFrame) = 300;
    const RwUInt32 first = LightKey(255);
    EXPECT_EQ(RpD3D9GetVertexShader(&first, &layout), shaders[0]);
    EXPECT_EQ(RpD3D9GetVertexShader(&first, &layout), shaders[0]);  // the last-hit entry
    RWSRCGLOBAL(renderFrame) = 301;
    RwUInt32 extra = LightKey(3);
    rpD3D9VSKeySet(&extra, rpVSKEYSPOT, 4, 1);
    EXPECT_NE(RpD3D9GetVertexShader(&extra, &layout), nullptr);
    EXPECT_EQ(rpD3D9VertexShaderCacheCount(), 256u);
    std::vector<RwUInt32> keys;
    for (RwUInt32 i = 0; i < 256; ++i) {
        keys.push_back(rpD3D9VertexShaderCacheKey(i));
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(std::find(keys.begin(), keys.end(), LightKey(254)), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), LightKey(255)), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), extra), keys.end());
    for (RwUInt32 i = 0; i < 256; ++i) {
        if (i == 1) {
            continue;
        }
        const RwUInt32 key = LightKey(255 - i);
        EXPECT_EQ(RpD3D9GetVertexShader(&key, &layout), shaders[i]) << i;
    }
    EXPECT_EQ(rpD3D9VertexShaderCacheCount(), 256u);
}

// With a 96-register device the fitting loop drops spot lights first: 15 point and 15 spot
// lights keep 11 spots (5 + (4 + 30) + (3 + 44) = 86 registers, the most allowed).
TEST(VertexShaderFit, FifteenPointAndSpotLightsKeepElevenSpots)
{
    rpD3D9VertexShaderSetCapabilities(20, 96, 0);
    RwUInt32 key = 0;
    rpD3D9VSKeySet(&key, rpVSKEYPOINT, 4, 15);
    rpD3D9VSKeySet(&key, rpVSKEYSPOT, 4, 15);
    while (RpD3D9VertexShaderKeyGetConstantCount(&key) > 96 - 10) {
        rpD3D9VSKeySet(&key, rpVSKEYSPOT, 4, rpD3D9VSKeyGet(key, rpVSKEYSPOT, 4) - 1);
    }
    EXPECT_EQ(rpD3D9VSKeyGet(key, rpVSKEYSPOT, 4), 11u);
    EXPECT_EQ(RpD3D9VertexShaderKeyGetConstantCount(&key), 86u);
    rpD3D9VertexShaderSetCapabilities(0, 0, 0);
}

}  // namespace
}  // namespace world_test
