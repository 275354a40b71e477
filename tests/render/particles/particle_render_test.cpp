// Particles drawn headless on the software device: a burst of additive particles at three
// places is compared with the picture the test works out itself, square by square from the
// camera's matrices; a local-space particle at its offset through the emitter's matrix; the
// camera-plane skip and the state the draw leaves behind.
#include "particle_fixture.h"

#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_camera.h"
#include "host/gfx/device.h"
#include "host/gfx/image.h"
#include "render/particles/particle_emitter.h"

namespace particles_test {
namespace {

constexpr int kWidth = 64, kHeight = 48;

class RenderTest : public ParticleEngineTest {
protected:
    void SetUp() override
    {
        ParticleEngineTest::SetUp();
        camera = RwCameraCreate();
        frame = RwFrameCreate();
        RwCameraSetFrame(camera, frame);
        raster = RwRasterCreate(kWidth, kHeight, 0, rwRASTERTYPECAMERA);
        depth = RwRasterCreate(kWidth, kHeight, 0, rwRASTERTYPEZBUFFER);
        ASSERT_NE(raster, nullptr);
        ASSERT_NE(depth, nullptr);
        RwCameraSetRaster(camera, raster);
        RwCameraSetZRaster(camera, depth);
        RwCameraSetNearClipPlane(camera, 0.1f);
        RwCameraSetFarClipPlane(camera, 100.0f);
        const RwV2d window = {0.5f, 0.5f * float(kHeight) / float(kWidth)};
        RwCameraSetViewWindow(camera, &window);
        RwMatrixSetIdentity(RwFrameGetMatrix(frame));  // at the origin, looking along +z
        RwFrameUpdateObjects(frame);
    }
    void TearDown() override
    {
        RwCameraSetRaster(camera, nullptr);
        RwCameraSetZRaster(camera, nullptr);
        RwRasterDestroy(raster);
        RwRasterDestroy(depth);
        RwCameraSetFrame(camera, nullptr);
        RwCameraDestroy(camera);
        RwFrameDestroy(frame);
        ParticleEngineTest::TearDown();
    }

    gfx::Image Draw()
    {
        RwRGBA black = {0, 0, 0, 255};
        RwCameraClear(camera, &black, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        EXPECT_NE(RwCameraBeginUpdate(camera), nullptr);
        view = *RwD3D9GetViewMatrix();
        projection = *RwD3D9GetProjectionMatrix();
        ParticleEmitterRuntime::Render(camera, CParticleBank::GetInstance()->GetAtlasTexture());
        RwCameraEndUpdate(camera);
        return rwD3D9Device.device->ReadBackBuffer();
    }

    // Pixel coordinates (centres at whole numbers) of a world point.
    void Project(const RwV3d &p, float *sx, float *sy) const
    {
        const float in[4] = {p.x, p.y, p.z, 1.0f};
        float v[4], c[4];
        for (int j = 0; j < 4; ++j)
            v[j] = in[0] * view.m[0][j] + in[1] * view.m[1][j] + in[2] * view.m[2][j] + in[3] * view.m[3][j];
        for (int j = 0; j < 4; ++j)
            c[j] = v[0] * projection.m[0][j] + v[1] * projection.m[1][j] + v[2] * projection.m[2][j] +
                   v[3] * projection.m[3][j];
        *sx = (1.0f + c[0] / c[3]) * float(kWidth) * 0.5f;
        *sy = (1.0f - c[1] / c[3]) * float(kHeight) * 0.5f;
    }

    // Every pixel well inside one of the camera-facing squares of half side `size` around the
    // centres has the colour; every pixel well away from all of them is black. Gives the count of
    // pixels looked at inside.
    int ExpectOnlySquaresAt(const gfx::Image &image, const std::vector<RwV3d> &centres, float size, uint32_t colour)
    {
        // Each square's screen box runs between the projections of two opposite corners.
        struct Box {
            float x0, y0, x1, y1;
        };
        std::vector<Box> boxes;
        for (const RwV3d &p : centres) {
            float ax, ay, bx, by;
            Project({p.x - size, p.y - size, p.z}, &ax, &ay);
            Project({p.x + size, p.y + size, p.z}, &bx, &by);
            boxes.push_back({std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)});
        }
        int inside = 0, outside = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                bool in = false, near = false;
                for (const Box &b : boxes) {
                    in |= cx > b.x0 + 1 && cx < b.x1 - 1 && cy > b.y0 + 1 && cy < b.y1 - 1;
                    near |= cx > b.x0 - 1 && cx < b.x1 + 1 && cy > b.y0 - 1 && cy < b.y1 + 1;
                }
                const uint32_t pixel = image.At(uint32_t(x), uint32_t(y)) & 0xFFFFFFu;
                if (in) {
                    ++inside;
                    EXPECT_EQ(pixel, colour) << x << "," << y;
                } else if (!near) {
                    ++outside;
                    EXPECT_EQ(pixel, 0u) << x << "," << y;
                }
            }
        }
        EXPECT_GT(outside, 1000);
        return inside;
    }

    RwCamera *camera = nullptr;
    RwFrame *frame = nullptr;
    RwRaster *raster = nullptr, *depth = nullptr;
    gfx::Matrix view{}, projection{};
};

// One particle a burst, still, square (fixed rotation 0), white atlas, additive colour.
ParticleBankRecord BurstBank(float size)
{
    ParticleEmitterRecord e = Emitter("Burst", 1.0f, 1.0f);
    e.mode = 2;
    e.additive = 1;
    e.fixedRotation = 1;
    for (ParticleKeyframeRecord &k : e.keyframes)
        k = {size, 0, 0, 200, 100, 50, 255};
    ParticleBankRecord bank = Bank({e}, {}, 16, 16);
    std::fill(bank.atlas.begin(), bank.atlas.end(), 0xFF);
    return bank;
}

TEST_F(RenderTest, BurstMatchesTheSquaresWorkedOutFromTheCamera)
{
    const float size = 0.5f;
    ASSERT_TRUE(Load(Bytes(BurstBank(size))));
    const RwV3d places[] = {{0.0f, 0.0f, 10.0f}, {-2.5f, 1.0f, 8.0f}, {2.0f, -1.0f, 12.0f}};
    std::vector<CParticleEmitter *> emitters;
    for (const RwV3d &p : places) {
        emitters.push_back(CParticleBank::GetInstance()->CreateEmitter("Burst"));
        emitters.back()->SetPosition(&p, true);
        emitters.back()->Start();
    }
    ParticleEmitterRuntime::Tick(true);
    ASSERT_EQ(ParticleEmitterRuntime::GetLiveCount(true), 3u);
    const gfx::Image image = Draw();
    ASSERT_EQ(image.width, uint32_t(kWidth));
    EXPECT_EQ(ParticleEmitterRuntime::GetDrawnCount(true), 3u);
    // Each particle is a square of half side `size` facing the camera.
    EXPECT_GT(ExpectOnlySquaresAt(image, {std::begin(places), std::end(places)}, size, 0xC86432u), 20);
    for (CParticleEmitter *e : emitters)
        e->Release();
}

// A local-space emitter whose cone is straight up with radius 3 starts its particle 3 units up
// its own axis: the offset turns and moves with the emitter's matrix. This matrix lays the
// emitter's up along world x and stands it 10 units in front of the camera.
TEST_F(RenderTest, ALocalSpaceParticleStartsAtItsOffsetTurnedAndMovedByTheEmittersMatrix)
{
    const float size = 1.0f;
    ParticleBankRecord bank = BurstBank(size);
    ParticleEmitterRecord &e = bank.emitters[0];
    e.localSpace = 1;
    e.shape = 0;
    e.radius = 3.0f;
    e.coneFrom = e.coneTo = 0.0f;
    ASSERT_TRUE(Load(Bytes(bank)));
    CParticleEmitter *const emitter = CParticleBank::GetInstance()->CreateEmitter("Burst");
    RwMatrix matrix;
    RwMatrixSetIdentity(&matrix);
    matrix.right = {0.0f, -1.0f, 0.0f};
    matrix.up = {1.0f, 0.0f, 0.0f};
    matrix.at = {0.0f, 0.0f, 1.0f};
    matrix.pos = {0.0f, 0.0f, 10.0f};
    emitter->SetMatrix(&matrix, true);
    emitter->Start();
    ParticleEmitterRuntime::Tick(true);
    ASSERT_EQ(ParticleEmitterRuntime::GetLiveCount(true), 1u);
    const gfx::Image image = Draw();
    EXPECT_EQ(ParticleEmitterRuntime::GetDrawnCount(true), 1u);
    // Drawn at (3, 0, 10) only; the emitter's own place (0, 0, 10) stays black.
    EXPECT_GT(ExpectOnlySquaresAt(image, {{3.0f, 0.0f, 10.0f}}, size, 0xC86432u), 20);
    emitter->Release();
}

TEST_F(RenderTest, ParticleCloseToTheCameraPlaneIsSkippedButKeepsAgeing)
{
    ASSERT_TRUE(Load(Bytes(BurstBank(0.5f))));
    CParticleEmitter *const e = CParticleBank::GetInstance()->CreateEmitter("Burst");
    const RwV3d close = {0.0f, 0.0f, 0.4f};
    e->SetPosition(&close, true);
    e->Start();
    ParticleEmitterRuntime::Tick(true);
    const gfx::Image image = Draw();
    EXPECT_EQ(ParticleEmitterRuntime::GetDrawnCount(true), 0u);
    EXPECT_EQ(ParticleEmitterRuntime::GetLiveCount(true), 1u);
    for (uint32_t pixel : image.pixels)
        ASSERT_EQ(pixel & 0xFFFFFFu, 0u);
    // Its life is 1 s: 50 more ticks and a draw end it.
    for (int tick = 0; tick < 50; ++tick)
        ParticleEmitterRuntime::Tick(true);
    Draw();
    EXPECT_EQ(ParticleEmitterRuntime::GetLiveCount(true), 0u);
    e->Release();
}

TEST_F(RenderTest, DrawRestoresTheStatesItChanged)
{
    ASSERT_TRUE(Load(Bytes(BurstBank(0.5f))));
    const RwRenderState states[] = {rwRENDERSTATEZWRITEENABLE, rwRENDERSTATESRCBLEND, rwRENDERSTATEDESTBLEND,
                                    rwRENDERSTATECULLMODE, rwRENDERSTATETEXTUREFILTER, rwRENDERSTATEFOGCOLOR};
    uintptr_t before[std::size(states)] = {}, after[std::size(states)] = {};
    EXPECT_NE(RwCameraBeginUpdate(camera), nullptr);
    for (size_t i = 0; i < std::size(states); ++i)
        RwRenderStateGet(states[i], &before[i]);
    ParticleEmitterRuntime::Render(camera, CParticleBank::GetInstance()->GetAtlasTexture());
    for (size_t i = 0; i < std::size(states); ++i) {
        RwRenderStateGet(states[i], &after[i]);
        EXPECT_EQ(after[i], before[i]) << "state " << states[i];
    }
    RwCameraEndUpdate(camera);
}

}  // namespace
}  // namespace particles_test
