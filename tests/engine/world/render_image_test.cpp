// Pictures of the fixed-function paths, each against references computed here: texels times
// prelight colours, the lighting equations evaluated at the sphere's surface under chosen
// pixels, linear fog at chosen depths; and an instanced clump saved as native instance data
// and read back draws the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/stream.h"
#include "engine/world/clump.h"
#include "engine/world/light.h"
#include "render_fixture.h"
#include "tests/support/engine_fixture.h"
#include "world_fixture.h"

namespace world_test {
namespace {

// Builds small scenes in a world seen by a camera at z = -5, draws them and checks chosen pixels
// or whole frames. SetUp makes the world and attaches the camera; a test fills it through Add and
// AddLight, which record what they create in the fixture's lists, and Frame clears, renders and
// returns the image. Project takes a world point to its pixel and PixelRay a pixel to its ray, so
// each expected colour is worked out for the spot that is sampled. TearDown empties the world from
// the lists before destroying it, and the base class shuts down last.
class RenderImageTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // The upper corner comes first, then the lower one.
        RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
        world = RpWorldCreate(&box);
        RpWorldAddCamera(world, camera);
        PlaceCamera({0, 0, -5});
    }
    void TearDown() override
    {
        // Clumps and lights leave the world before they are destroyed, so it never holds a
        // dangling object. Frames go after the lights that point at them.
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
        // Null when SetUp stopped before creating the world; the lists above are then empty too.
        if (world) {
            RpWorldRemoveCamera(world, camera);
            RpWorldDestroy(world);
        }
        RenderTest::TearDown();
    }
    // Takes over the caller's reference to the geometry: it is dropped here once the clump holds
    // its own, so the caller must not destroy it again. TearDown destroys the clump, so a test
    // must not.
    RpClump *Add(RpGeometry *geometry, RwV3d at)
    {
        RpClump *const clump = MakeClump(geometry, at);
        RpGeometryDestroy(geometry);
        RpWorldAddClump(world, clump);
        clumps.push_back(clump);
        return clump;
    }
    // Builds the frame's axes by hand so that its at axis, along which a light shines, runs from
    // `at` to `lookAt`. The two points must differ, or there is no direction to normalise. From
    // (-3, 2, -4) to the origin, forward is (3, -2, 4) / sqrt(29), about (0.56, -0.37, 0.74).
    RpLight *AddLight(RwInt32 type, RwRGBAReal colour, RwV3d at, RwV3d lookAt)
    {
        RpLight *const light = RpLightCreate(type);
        RpLightSetColor(light, &colour);
        RwFrame *const frame = RwFrameCreate();
        RwMatrix *const m = RwFrameGetMatrix(frame);
        RwV3d forward;
        RwV3dSub(&forward, &lookAt, &at);
        RwV3dNormalize(&forward, &forward);
        // Within about 26 degrees of the y axis the cross product with y would shrink towards zero
        // length, so x serves as the helper axis instead.
        const RwV3d worldUp = std::fabs(forward.y) > 0.9f ? RwV3d{1, 0, 0} : RwV3d{0, 1, 0};
        RwV3d right, up;
        RwV3dCrossProduct(&right, &worldUp, &forward);
        RwV3dNormalize(&right, &right);
        RwV3dCrossProduct(&up, &forward, &right);
        m->right = right;
        m->up = up;
        m->at = forward;
        m->pos = at;
        // The axes were written straight into the matrix, so its cached flags (a new frame's is
        // marked identity) have to be brought up to date.
        RwMatrixUpdate(m);
        RpLightSetFrame(light, frame);
        RpWorldAddLight(world, light);
        lights.push_back(light);
        frames.push_back(frame);
        return light;
    }
    gfx::Image Frame()
    {
        Begin({0, 0, 0, 255});
        RpWorldRender(world);
        return End();
    }
    // A unit quad (-1..1 on x and y at z = 0) with uv (0, 0) at (-1, -1) and (1, 1) at (1, 1).
    static std::vector<BuildVertex> Quad(RwRGBA colour, RwReal s = 1.0f)
    {
        // The corners run round the edge, so triangles 0, 1, 2 and 0, 2, 3 share the diagonal from
        // (-s, -s) to (s, s). Normals face the camera on the -z side. The size s scales positions
        // only; the uvs still span the whole texture.
        return {{{-s, -s, 0}, {0, 0, -1}, colour, {0, 0}},
                {{-s, s, 0}, {0, 0, -1}, colour, {0, 1}},
                {{s, s, 0}, {0, 0, -1}, colour, {1, 1}},
                {{s, -s, 0}, {0, 0, -1}, colour, {1, 0}}};
    }
    RpWorld *world = nullptr;
    // A clump put here must still be in the world when the test ends, because TearDown removes it
    // before destroying it.
    std::vector<RpClump *> clumps;
    std::vector<RpLight *> lights;
    std::vector<RwFrame *> frames;
};

// Texel colours of a 2 x 2 texture, rows top first.
const RwRGBA kTexels[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};

TEST_F(RenderImageTest, PrelitTexturedUnlitClumpIsTexelTimesPrelight)
{
    RwTexture *const texture = MakeTexture("quads", 2, 2, [](int x, int y) { return kTexels[y][x]; });
    RpMaterial *const material = RpMaterialCreate();
    RpMaterialSetTexture(material, texture);
    const RwRGBA prelit = {200, 150, 100, 255};
    Add(MakeGeometry(Quad(prelit), {{0, 1, 2, 0}, {0, 2, 3, 0}}, {material}, rpGEOMETRYPRELIT | rpGEOMETRYTEXTURED),
        {0, 0, 0});
    // The geometry keeps its own reference to the material, so the test's can go before the frame
    // is drawn.
    RpMaterialDestroy(material);
    const gfx::Image image = Frame();
    // At the middle of each texel's quarter of the quad: texel x prelight colour / 255.
    for (int ty = 0; ty < 2; ++ty) {
        for (int tx = 0; tx < 2; ++tx) {
            // Gives -0.5 or 0.5 on each axis, which is uv 0.25 or 0.75: the exact centre of a
            // texel, where filtering would mix in no neighbour.
            const RwV3d point = {-0.5f + static_cast<RwReal>(tx), -0.5f + static_cast<RwReal>(ty), 0};
            float sx, sy;
            Project(point, &sx, &sy);
            const uint32_t pixel =
                image.At(static_cast<uint32_t>(std::lround(sx)), static_cast<uint32_t>(std::lround(sy)));
            const RwRGBA &texel = kTexels[ty][tx];
            // Pixels are packed as 0xAARRGGBB, hence shifts 16, 8 and 0. The green texel gives (0,
            // 150, 0) and the white one (200, 150, 100); the tolerance of 1 covers rounding.
            EXPECT_NEAR(Channel(pixel, 16), texel.red * prelit.red / 255.0, 1.0) << tx << "," << ty;
            EXPECT_NEAR(Channel(pixel, 8), texel.green * prelit.green / 255.0, 1.0) << tx << "," << ty;
            EXPECT_NEAR(Channel(pixel, 0), texel.blue * prelit.blue / 255.0, 1.0) << tx << "," << ty;
        }
    }
}

TEST_F(RenderImageTest, UnlitWithoutPrelightDrawsBlackKeepingTextureAlpha)
{
    RwTexture *const texture = MakeTexture("white", 2, 2, [](int, int) { return RwRGBA{255, 255, 255, 255}; });
    RpMaterial *const material = RpMaterialCreate();
    RpMaterialSetTexture(material, texture);
    // The vertices are given white, but without rpGEOMETRYPRELIT that colour must not reach the
    // picture.
    Add(MakeGeometry(Quad({255, 255, 255, 255}), {{0, 1, 2, 0}, {0, 2, 3, 0}}, {material}, rpGEOMETRYTEXTURED),
        {0, 0, 0});
    RpMaterialDestroy(material);
    // A clear colour other than black, so that a black centre pixel shows the quad was really
    // drawn. 40, 80, 120 is 0x28, 0x50, 0x78 in the corner check below.
    Begin({40, 80, 120, 255});
    RpWorldRender(world);
    const gfx::Image image = End();
    EXPECT_EQ(image.At(static_cast<uint32_t>(width / 2), static_cast<uint32_t>(height / 2)), 0xFF000000u);
    EXPECT_EQ(image.At(1, 1), 0xFF285078u);  // the clear colour round it
}

// The lighting of the sphere's surface seen through a pixel, from the light records: the
// directional light's N.L and the point light's N.L / (1 + 5 d^2 / r^2) within its radius.
TEST_F(RenderImageTest, SphereLitByADirectionalAndAPointLight)
{
    std::vector<BuildVertex> vertices;
    std::vector<BuildTriangle> triangles;
    // The mesh is fine enough for colours interpolated between vertices to stay close to the
    // per-pixel reference; a coarser one would need a wider tolerance.
    SphereMesh(1.0f, 48, 64, &vertices, &triangles);
    RpMaterial *const material = RpMaterialCreate();
    // Neither prelight nor an ambient light is set up, so the two lights below are the only source
    // of colour.
    Add(MakeGeometry(vertices, triangles, {material}, rpGEOMETRYNORMALS | rpGEOMETRYLIGHT), {0, 0, 0});
    RpMaterialDestroy(material);
    const RwRGBAReal sunColour = {0.6f, 0.5f, 0.4f, 1};
    const RwV3d sunFrom = {-3, 2, -4};
    AddLight(rpLIGHTDIRECTIONAL, sunColour, sunFrom, {0, 0, 0});
    const RwRGBAReal lampColour = {0.1f, 0.4f, 0.8f, 1};
    const RwV3d lampAt = {1.5f, -1.0f, -1.5f};
    RpLight *const lamp = AddLight(rpLIGHTPOINT, lampColour, lampAt, {0, 0, 0});
    RpLightSetRadius(lamp, 3.0f);
    const gfx::Image image = Frame();

    // The sun looks at the origin, so its position, normalised, is the direction towards it from
    // every point of the surface.
    RwV3d toSun;
    RwV3dNormalize(&toSun, &sunFrom);
    int checked = 0;
    for (int py = 12; py < height - 12; py += 4) {
        for (int px = 24; px < width - 24; px += 4) {
            RwV3d origin, direction;
            PixelRay(px, py, &origin, &direction);
            // |origin + t d| = 1.
            const RwReal b = RwV3dDotProduct(&origin, &direction);
            // With a unit direction this is t^2 + 2bt + c = 0. A ray from (0, 0, -5) along +z has
            // b = -5, c = 24 and disc = 1, so t = 4 and it hits (0, 0, -1).
            const RwReal c = RwV3dDotProduct(&origin, &origin) - 1.0f;
            const RwReal disc = b * b - c;
            // disc is 1 minus the squared distance of the ray from the centre, so rays passing
            // beyond about 0.975 of the radius are skipped; there a small shift in position
            // changes the normal a lot.
            if (disc < 0.05f) {
                continue;  // off the sphere or grazing its rim
            }
            // The smaller root is the side facing the camera.
            const RwReal t = -b - std::sqrt(disc);
            const RwV3d p = {origin.x + t * direction.x, origin.y + t * direction.y, origin.z + t * direction.z};
            const RwV3d n = p;  // unit sphere
            RwReal expected[3] = {0, 0, 0};
            const RwReal sun = std::max(0.0f, RwV3dDotProduct(&n, &toSun));
            RwV3d toLamp;
            RwV3dSub(&toLamp, &lampAt, &p);
            const RwReal d = RwV3dLength(&toLamp);
            RwV3dScale(&toLamp, &toLamp, 1.0f / d);
            // 9 is the radius squared. The divisor is 2.25 at d = 1.5 and 6 at d = 3, so the light
            // still has a sixth of its strength at the radius and then stops at once.
            const RwReal lamp = d <= 3.0f ? std::max(0.0f, RwV3dDotProduct(&n, &toLamp)) / (1 + 5 * d * d / 9) : 0.0f;
            expected[0] = sunColour.red * sun + lampColour.red * lamp;
            expected[1] = sunColour.green * sun + lampColour.green * lamp;
            expected[2] = sunColour.blue * sun + lampColour.blue * lamp;
            const uint32_t pixel = image.At(static_cast<uint32_t>(px), static_cast<uint32_t>(py));
            const int shifts[3] = {16, 8, 0};
            for (int k = 0; k < 3; ++k) {
                // Blue can add up to 0.4 + 0.8 = 1.2, so the sum is capped as the drawn colour is.
                const double want = 255.0 * std::min(1.0f, expected[k]);
                // Lit per vertex and interpolated across triangles: a few levels of difference.
                EXPECT_NEAR(Channel(pixel, shifts[k]), want, 6.0) << px << "," << py << " channel " << k;
            }
            ++checked;
        }
    }
    // Guards against the loop passing because nearly every pixel was skipped.
    EXPECT_GT(checked, 50);
}

TEST_F(RenderImageTest, LinearFogAtChosenDepths)
{
    const RwReal start = 6.0f, end = 26.0f;
    // Fog starts at the fog distance and is complete at the far clip plane, so these two calls set
    // the whole ramp.
    RwCameraSetFogDistance(camera, start);
    RwCameraSetFarClipPlane(camera, end);
    RwRenderStateSet(rwRENDERSTATEFOGENABLE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));
    RwRenderStateSet(rwRENDERSTATEFOGTYPE, reinterpret_cast<void *>(static_cast<uintptr_t>(1)));  // linear
    // Packed as 0xAARRGGBB: red 0x20, green 0x40, blue 0x80, the same values the checks below
    // blend towards.
    RwRenderStateSet(rwRENDERSTATEFOGCOLOR, reinterpret_cast<void *>(static_cast<uintptr_t>(0xFF204080u)));
    // White squares at eye depths 4 (before the fog), 11, 16, 21.
    const RwReal depths[] = {4, 11, 16, 21};
    // Side by side on the screen: x over depth spaced a quarter of the view apart.
    const RwReal xs[] = {-0.35f, -0.12f, 0.12f, 0.35f};
    RpMaterial *const material = RpMaterialCreate();
    for (int i = 0; i < 4; ++i) {
        std::vector<BuildVertex> quad = Quad({255, 255, 255, 255}, 0.25f);
        // The camera stands at z = -5, so depth - 5 is the world z. Multiplying x by the depth
        // cancels the perspective divide and keeps the squares from covering one another.
        Add(MakeGeometry(quad, {{0, 1, 2, 0}, {0, 2, 3, 0}}, {material}, rpGEOMETRYPRELIT),
            {xs[i] * depths[i], 0, depths[i] - 5.0f});
    }
    RpMaterialDestroy(material);
    const gfx::Image image = Frame();
    for (int i = 0; i < 4; ++i) {
        float sx, sy;
        Project(RwV3d{xs[i] * depths[i], 0, depths[i] - 5.0f}, &sx, &sy);
        const uint32_t pixel = image.At(static_cast<uint32_t>(std::lround(sx)), static_cast<uint32_t>(std::lround(sy)));
        // The share of the square's own colour: 22 / 20 capped to 1 at depth 4, then 0.75, 0.5 and
        // 0.25. At depth 16 red is 127.5 + 16 = 143.5.
        const double f = std::clamp((end - depths[i]) / (end - start), 0.0f, 1.0f);
        EXPECT_NEAR(Channel(pixel, 16), 255 * f + 0x20 * (1 - f), 2.0) << depths[i];
        EXPECT_NEAR(Channel(pixel, 8), 255 * f + 0x40 * (1 - f), 2.0) << depths[i];
        EXPECT_NEAR(Channel(pixel, 0), 255 * f + 0x80 * (1 - f), 2.0) << depths[i];
    }
    // Fog is a global render state, so it is switched off again rather than left on for later
    // drawing.
    RwRenderStateSet(rwRENDERSTATEFOGENABLE, nullptr);
}

TEST_F(RenderImageTest, NativeInstanceDataReadBackDrawsTheSamePicture)
{
    RwTexture *const texture = MakeTexture("checks", 4, 4, [](int x, int y) {
        return (x + y) % 2 ? RwRGBA{240, 200, 40, 255} : RwRGBA{30, 60, 200, 255};
    });
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    // The dictionary gets a reference of its own, which goes with it when it is destroyed at the
    // end.
    RwTexDictionaryAddTexture(dict, RwTextureAddRef(texture));
    std::vector<BuildVertex> vertices;
    std::vector<BuildTriangle> triangles;
    SphereMesh(1.2f, 12, 16, &vertices, &triangles);
    for (BuildVertex &v : vertices) {
        // Normals run from -1 to 1, so red stays within 28 to 228 and fits a byte.
        v.prelit = RwRGBA{static_cast<RwUInt8>(128 + 100 * v.normal.x), 140, 90, 255};
    }
    RpMaterial *const material = RpMaterialCreate();
    RpMaterialSetTexture(material, texture);
    RpGeometry *const geometry = MakeGeometry(
        vertices, triangles, {material}, rpGEOMETRYNORMALS | rpGEOMETRYLIGHT | rpGEOMETRYPRELIT | rpGEOMETRYTEXTURED);
    RpMaterialDestroy(material);
    AddLight(rpLIGHTDIRECTIONAL, {0.7f, 0.7f, 0.7f, 1}, {-2, 3, -4}, {0, 0, 0});
    // Made without Add, since this clump is destroyed halfway through the test and must not be in
    // the list TearDown walks.
    RpClump *const clump = MakeClump(geometry, {0, 0, 0});
    RpGeometryDestroy(geometry);
    // Has to come before the write, so that the stream carries the instance, and before the first
    // frame, so that both pictures are drawn from instance data.
    ASSERT_TRUE(RpAtomicInstance(FirstAtomic(clump)));
    RpWorldAddClump(world, clump);
    const gfx::Image before = Frame();

    const std::vector<RwUInt8> bytes =
        engine_test::WrittenBytes([clump](RwStream *stream) { ASSERT_NE(RpClumpStreamWrite(clump, stream), nullptr); });
    // The original leaves the world so that the second frame can show only the copy that was read.
    RpWorldRemoveClump(world, clump);
    RpClumpDestroy(clump);
    // The stream names the texture rather than holding its texels; the reader looks the name up in
    // the current dictionary.
    RwTexDictionarySetCurrent(dict);
    RpClump *const read = ReadBody(bytes, [](RwStream *stream) { return RpClumpStreamRead(stream); });
    // Reset before the assertion, so that a failed read does not leave this dictionary current.
    RwTexDictionarySetCurrent(nullptr);
    ASSERT_NE(read, nullptr);
    RpGeometry *const loaded = FirstAtomic(read)->geometry;
    EXPECT_EQ(loaded->flags & rpGEOMETRYNATIVE, rpGEOMETRYNATIVE);
    EXPECT_EQ(loaded->morphTarget[0].verts, nullptr);  // only the instance holds the vertices
    ASSERT_NE(loaded->repEntry, nullptr);
    RpWorldAddClump(world, read);
    clumps.push_back(read);
    const gfx::Image after = Frame();
    // Compared without tolerance: the light and camera are unchanged, so the same vertex data must
    // give identical pixels.
    EXPECT_EQ(after.pixels, before.pixels);
    RwTexDictionaryDestroy(dict);
}

}  // namespace
}  // namespace world_test
