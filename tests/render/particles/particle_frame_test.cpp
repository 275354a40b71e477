// The particles in the frame the game camera draws: the particle system is drawn by the render
// singleton's transparent pass, after the transparent world and before the after-particles
// event, so that the additive world, the head-up display and the 2-D interface are drawn over
// them. The frame is raised as the main loop raises it, through the camera render event.
#include "particle_fixture.h"

#include "engine/core/im2d.h"
#include "engine/core/render_state_scope.h"
#include "framework/shell/main_loop.h"
#include "render/camera.h"
#include "render/particles/particle_emitter.h"
#include "render_fixture_ext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace particles_test {
namespace {

// One still, square, additive particle a burst (white atlas), lit as 0xC86432 over black.
constexpr uint32_t kParticleColour = 0xC86432u;
// The colour a screen that covers the whole picture is drawn in.
constexpr uint32_t kScreenColour = 0x204080u;

ParticleBankRecord OneParticleBank()
{
    ParticleEmitterRecord e = Emitter("Burst", 1.0f, 1.0f);
    e.mode = 2;
    e.additive = 1;
    e.fixedRotation = 1;
    for (ParticleKeyframeRecord &k : e.keyframes)
        k = {0.5f, 0, 0, 200, 100, 50, 255};
    ParticleBankRecord bank = Bank({e}, {}, 16, 16);
    std::fill(bank.atlas.begin(), bank.atlas.end(), 0xFF);
    return bank;
}

class ParticleFrameTest : public render_test::WbRenderTest {
protected:
    void SetUp() override
    {
        WbRenderTest::SetUp();
        // The game's linking gives the render singleton the particle system's draw.
        LinkParticleClasses();
        bank = Bytes(OneParticleBank());
        RwMemory memory = {bank.data(), RwUInt32(bank.size())};
        RwStream stream{};
        RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        uint32_t extra = 0;
        resource =
            GetParticleResourceHandler().Load("fx", "qelID_PARTICLEBANK", "", &stream, RwUInt32(bank.size()), extra);
        ASSERT_NE(resource, nullptr);
        // The game camera, 10 in front of the particle, looking at it; the engine camera's own
        // frame stands there too, so that the particle is in the middle of the picture whichever
        // frame it is drawn from.
        PlaceCamera({0, 0, -10});
        game = CCamera::Create();
        game->Activate();
        game->LookAt(RwV3d{0, 0, 10}, RwV3d{0, 0, -10});
        game->SetViewWindowTangent(0.5f);
        emitter = CParticleSystem::CreateEmitter("Burst");
        ASSERT_NE(emitter, nullptr);
        const RwV3d place = {0, 0, 0};
        emitter->SetPosition(&place, true);
        emitter->Start();
        RunningTickEvent.Raise();
    }
    void TearDown() override
    {
        if (emitter)
            emitter->Release();
        CCamera::DestroyInstance();
        if (resource)
            GetParticleResourceHandler().UnLoad("qelID_PARTICLEBANK", resource);
        GetRenderServices().renderParticles = nullptr;
        WbRenderTest::TearDown();
    }

public:
    // The picture at the particle's place, the middle of the frame.
    uint32_t AtTheParticle() const
    {
        return Device()->ReadBackBuffer().At(uint32_t(width / 2), uint32_t(height / 2)) & 0xFFFFFFu;
    }

protected:
    std::vector<uint8_t> bank;
    void *resource = nullptr;
    CCamera *game = nullptr;
    CParticleEmitter *emitter = nullptr;
};

// Hangs a delegate on each camera event of the frame that notes the event and whether the
// particle shows in the picture yet.
class Probe {
public:
    Probe(CWbRender &render, const ParticleFrameTest &test, std::vector<std::string> &seen)
        : m_render(render), m_test(test), m_seen(seen)
    {
        for (const Hook &hook : Hooks())
            (render.*hook.event).AddDelegate(this, hook.note, 0);
    }
    ~Probe()
    {
        for (const Hook &hook : Hooks())
            (m_render.*hook.event).RemoveDelegate(this, hook.note);
    }

private:
    struct Hook {
        CEvent<RwCamera *> CWbRender::*event;
        void (Probe::*note)(RwCamera *);
    };
    static std::vector<Hook> Hooks()
    {
        return {{&CWbRender::m_EventRenderSkyDome, &Probe::SkyDome},
                {&CWbRender::m_EventRenderWorld, &Probe::World},
                {&CWbRender::m_EventRenderTransparent, &Probe::Transparent},
                {&CWbRender::m_EventRenderAfterParticles, &Probe::AfterParticles},
                {&CWbRender::m_EventRenderAdditive, &Probe::Additive},
                {&CWbRender::m_EventRenderPostWorld, &Probe::PostWorld},
                {&CWbRender::m_EventRender2d, &Probe::TwoD},
                {&CWbRender::m_EventRender2dOverlay, &Probe::Overlay},
                {&CWbRender::m_EventRenderFader, &Probe::Fader}};
    }
    void Note(const char *event)
    {
        m_seen.push_back(std::string(event) +
                         (m_test.AtTheParticle() == kParticleColour ? ": the particle shows" : ""));
    }
    void SkyDome(RwCamera *) { Note("sky dome"); }
    void World(RwCamera *) { Note("world"); }
    void Transparent(RwCamera *) { Note("transparent world"); }
    void AfterParticles(RwCamera *) { Note("after particles"); }
    void Additive(RwCamera *) { Note("additive"); }
    void PostWorld(RwCamera *) { Note("post-world"); }
    void TwoD(RwCamera *) { Note("2-D"); }
    void Overlay(RwCamera *) { Note("2-D overlay"); }
    void Fader(RwCamera *) { Note("fader"); }

    CWbRender &m_render;
    const ParticleFrameTest &m_test;
    std::vector<std::string> &m_seen;
};

TEST_F(ParticleFrameTest, TheParticlesAreDrawnAfterTheTransparentWorldAndBeforeTheRestOfTheFrame)
{
    std::vector<std::string> seen;
    {
        const Probe probe(*render, *this, seen);
        CameraRenderEvent.Raise(camera);
    }
    const std::vector<std::string> expected = {
        "sky dome",
        "world",
        "transparent world",
        "after particles: the particle shows",
        "additive: the particle shows",
        "post-world: the particle shows",
        "2-D: the particle shows",
        "2-D overlay: the particle shows",
        "fader: the particle shows",
    };
    EXPECT_EQ(seen, expected);
    // Drawn within the frame's "ParticleSystem" step.
    const auto step = std::find(steps.begin(), steps.end(), "ParticleSystem");
    ASSERT_NE(step, steps.end());
    EXPECT_EQ(std::count(step, steps.end(), "m_EventRenderTransparent"), 0);
    EXPECT_EQ(std::count(step, steps.end(), "m_EventRenderAfterParticles"), 1);
    EXPECT_EQ(AtTheParticle(), kParticleColour);
}

// The particles are seen from where the game camera stands, as the worlds are, wherever the
// engine camera's own frame stands (the game camera lends it its frame for the frame's drawing).
TEST_F(ParticleFrameTest, TheParticlesAreSeenFromTheGameCamerasPose)
{
    PlaceCamera({30, 0, -10});
    CameraRenderEvent.Raise(camera);
    EXPECT_EQ(ParticleEmitterRuntime::GetDrawnCount(true), 1u);
    EXPECT_EQ(AtTheParticle(), kParticleColour);
    EXPECT_EQ(RwCameraGetFrame(camera), cameraFrame);
}

// A screen of the 2-D interface (the statistics, the high-score table) covers the picture: where
// it stands, the picture is the screen's, with the particle under it.
TEST_F(ParticleFrameTest, AScreenOfTheInterfaceCoversTheParticles)
{
    struct Screen {
        void Draw(RwCamera *)
        {
            RwImmediate2DVertex quad[4];
            const float z = RwIm2DGetNearScreenZ(), w = float(width), h = float(height);
            const RwUInt32 colour = 0xFF000000u | kScreenColour;
            RwIm2DVertexSet(&quad[0], 0.0f, 0.0f, z, 1.0f, colour, 0.0f, 0.0f);
            RwIm2DVertexSet(&quad[1], 0.0f, h, z, 1.0f, colour, 0.0f, 1.0f);
            RwIm2DVertexSet(&quad[2], w, h, z, 1.0f, colour, 1.0f, 1.0f);
            RwIm2DVertexSet(&quad[3], w, 0.0f, z, 1.0f, colour, 1.0f, 0.0f);
            const RwRenderStateScope states({
                {rwRENDERSTATETEXTURERASTER, 0},
                {rwRENDERSTATEVERTEXALPHAENABLE, 0},
                {rwRENDERSTATESRCBLEND, 2},
                {rwRENDERSTATEDESTBLEND, 1},
                {rwRENDERSTATEZTESTENABLE, 0},
                {rwRENDERSTATEZWRITEENABLE, 0},
            });
            static RwUInt16 indices[6] = {0, 1, 2, 0, 2, 3};
            RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, quad, 4, indices, 6);
        }
        int width, height;
    } screen{width, height};
    render->m_EventRender2d.AddDelegate(&screen, &Screen::Draw, 0);
    CameraRenderEvent.Raise(camera);
    render->m_EventRender2d.RemoveDelegate(&screen, &Screen::Draw);
    EXPECT_EQ(ParticleEmitterRuntime::GetDrawnCount(true), 1u);
    EXPECT_EQ(AtTheParticle(), kScreenColour);
}

}  // namespace
}  // namespace particles_test
