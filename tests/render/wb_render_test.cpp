// The render singleton's frame: the order of its steps and events, the atomic lists, the render
// states around the passes, the pause rule and the 2-D pass's camera.
#include "engine/core/device.h"
#include "engine/world/world_objects.h"
#include "framework/entities/attribute_packet.h"
#include "render_fixture_ext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace render_test {
namespace {

// Hangs a recording delegate on every render event.
class Recorder {
public:
    // The delegates are bound to this object's address, so a Recorder has to stay where it is
    // while it is hooked up. Every method appends to the list behind g_steps, which must point at
    // a vector before a frame is rendered.
    explicit Recorder(CWbRender &r) : render(r)
    {
        r.m_EventPreRender.AddDelegate(this, &Recorder::PreRender, 0);
        r.m_EventPostRender.AddDelegate(this, &Recorder::PostRender, 0);
        r.m_EventRenderSkyDome.AddDelegate(this, &Recorder::SkyDome, 0);
        r.m_EventRenderWorld.AddDelegate(this, &Recorder::World, 0);
        r.m_EventRenderTransparent.AddDelegate(this, &Recorder::Transparent, 0);
        r.m_EventRenderAfterParticles.AddDelegate(this, &Recorder::AfterParticles, 0);
        r.m_EventRenderAdditiveWhileRunning.AddDelegate(this, &Recorder::AdditiveWhileRunning, 0);
        r.m_EventRenderAdditive.AddDelegate(this, &Recorder::Additive, 0);
        r.m_EventRenderPostWorld.AddDelegate(this, &Recorder::PostWorld, 0);
        r.m_EventRender2d.AddDelegate(this, &Recorder::TwoD, 0);
        r.m_EventRender2dOverlay.AddDelegate(this, &Recorder::Overlay, 0);
        r.m_EventRenderFader.AddDelegate(this, &Recorder::Fader, 0);
        r.m_EventRenderDebug.AddDelegate(this, &Recorder::Debug, 0);
        // The lambda captures nothing and so converts to a plain function pointer. It ignores its
        // context and writes the same text at each call, which is why the expected frame below
        // holds "behaviour render" twice.
        r.SetBehaviorRender([](void *, RwCamera *) { g_steps->push_back("behaviour render"); }, this);
    }
    // Undoes the constructor hook by hook. The tests keep the Recorder on the stack while the
    // render object belongs to the fixture, so a delegate left behind would call into a dead
    // object at the next frame. An event added to the constructor needs its removal here.
    ~Recorder()
    {
        render.m_EventPreRender.RemoveDelegate(this, &Recorder::PreRender);
        render.m_EventPostRender.RemoveDelegate(this, &Recorder::PostRender);
        render.m_EventRenderSkyDome.RemoveDelegate(this, &Recorder::SkyDome);
        render.m_EventRenderWorld.RemoveDelegate(this, &Recorder::World);
        render.m_EventRenderTransparent.RemoveDelegate(this, &Recorder::Transparent);
        render.m_EventRenderAfterParticles.RemoveDelegate(this, &Recorder::AfterParticles);
        render.m_EventRenderAdditiveWhileRunning.RemoveDelegate(this, &Recorder::AdditiveWhileRunning);
        render.m_EventRenderAdditive.RemoveDelegate(this, &Recorder::Additive);
        render.m_EventRenderPostWorld.RemoveDelegate(this, &Recorder::PostWorld);
        render.m_EventRender2d.RemoveDelegate(this, &Recorder::TwoD);
        render.m_EventRender2dOverlay.RemoveDelegate(this, &Recorder::Overlay);
        render.m_EventRenderFader.RemoveDelegate(this, &Recorder::Fader);
        render.m_EventRenderDebug.RemoveDelegate(this, &Recorder::Debug);
        render.SetBehaviorRender(nullptr, nullptr);
    }

    void PreRender() { g_steps->push_back("pre-render delegate"); }
    void PostRender() { g_steps->push_back("post-render delegate"); }
    void SkyDome(RwCamera *) { g_steps->push_back("sky delegate"); }
    // Samples the alpha test from inside the opaque pass, since the state is put back before
    // DoRender returns and could not be read afterwards.
    void World(RwCamera *)
    {
        g_steps->push_back("world delegate");
        RwRenderStateGet(rwRENDERSTATEALPHATESTFUNCTION, &alphaFunctionInWorld);
        RwRenderStateGet(rwRENDERSTATEALPHATESTFUNCTIONREF, &alphaReferenceInWorld);
    }
    // Runs after the opaque pass and inside the transparent one, so one visit answers two
    // questions: whether the alpha test was restored, and which depth write and blend states the
    // transparent pass set.
    void Transparent(RwCamera *)
    {
        g_steps->push_back("transparent delegate");
        RwRenderStateGet(rwRENDERSTATEALPHATESTFUNCTION, &alphaFunctionAfterOpaque);
        RwRenderStateGet(rwRENDERSTATEALPHATESTFUNCTIONREF, &alphaReferenceAfterOpaque);
        RwRenderStateGet(rwRENDERSTATEZWRITEENABLE, &zWriteInTransparent);
        RwRenderStateGet(rwRENDERSTATESRCBLEND, &sourceBlendInTransparent);
        RwRenderStateGet(rwRENDERSTATEDESTBLEND, &destinationBlendInTransparent);
    }
    void AfterParticles(RwCamera *) { g_steps->push_back("after-particles delegate"); }
    void AdditiveWhileRunning(RwCamera *) { g_steps->push_back("additive-while-running delegate"); }
    void Additive(RwCamera *) { g_steps->push_back("additive delegate"); }
    void PostWorld(RwCamera *) { g_steps->push_back("post-world delegate"); }
    // The pose has to be judged here, during the event, because the camera and its frame are
    // destroyed before DoRender returns.
    void TwoD(RwCamera *camera)
    {
        g_steps->push_back("2d delegate");
        twoDCamera = camera;
        RwFrame *const frame = RwCameraGetFrame(camera);
        // A missing frame counts as not identity. With unit-length axes, at.z = 1 and up.y = 1
        // leave no room for other components in those two axes, so these five comparisons are
        // enough without checking the whole matrix.
        twoDFrameIsIdentity = frame && RwFrameGetWorldMatrix(frame)->pos.x == 0.0f &&
                              RwFrameGetWorldMatrix(frame)->pos.y == 0.0f &&
                              RwFrameGetWorldMatrix(frame)->pos.z == 0.0f &&
                              RwFrameGetWorldMatrix(frame)->at.z == 1.0f && RwFrameGetWorldMatrix(frame)->up.y == 1.0f;
        // Kept for comparing addresses after the frame; it must not be dereferenced then.
        twoDFrame = frame;
    }
    void Overlay(RwCamera *camera)
    {
        g_steps->push_back("2d overlay delegate");
        overlayCamera = camera;
    }
    void Fader(RwCamera *) { g_steps->push_back("fader delegate"); }
    void Debug(RwCamera *) { g_steps->push_back("debug delegate"); }

    CWbRender &render;
    // RwRenderStateGet writes through an untyped pointer, and the matching set call takes the
    // value as a void pointer, hence pointer-sized fields rather than int.
    uintptr_t alphaFunctionInWorld = 0, alphaReferenceInWorld = 0;
    uintptr_t alphaFunctionAfterOpaque = 0, alphaReferenceAfterOpaque = 0;
    // Depth write starts at 99 because the test expects 0: a start of 0 would pass even if the
    // delegate had not run. The blend fields can start at 0, as the values expected of them are 2
    // and 1, then 5 and 6.
    uintptr_t zWriteInTransparent = 99, sourceBlendInTransparent = 0, destinationBlendInTransparent = 0;
    RwCamera *twoDCamera = nullptr;
    RwCamera *overlayCamera = nullptr;
    RwFrame *twoDFrame = nullptr;
    bool twoDFrameIsIdentity = false;
};

// Profiler names and delegate texts land in one list, so their interleaving shows that each event
// fires inside its own profiler step.
TEST_F(WbRenderTest, AFrameRunsItsStepsAndEventsInOrderUnderTheirProfilerNames)
{
    Recorder recorder(*render);
    PlaceCamera({0, 0, -10});
    render->DoRender(camera);
    const std::vector<std::string> expected = {
        "DoRender",
        "m_EventPreRender",
        "pre-render delegate",
        "RwCameraClear",
        "m_EventRenderSkyDome",
        "sky delegate",
        "World render",
        "OcclusionSystem",
        "m_EventRenderWorld",
        "world delegate",
        "Transparent World render",
        "m_EventRenderTransparent",
        "transparent delegate",
        "ParticleSystem",
        "behaviour render",
        "m_EventRenderAfterParticles",
        "after-particles delegate",
        "Additive World render",
        "behaviour render",
        "m_EventRenderAdditiveWhileRunning",
        "additive-while-running delegate",
        "m_EventRenderAdditive",
        "additive delegate",
        "m_EventRenderPostWorld",
        "post-world delegate",
        "2d render",
        "m_EventRender2d",
        "2d delegate",
        "m_EventRender2dOverlay",
        "2d overlay delegate",
        "Fader",
        "fader delegate",
        "m_EventPostRender",
        "post-render delegate",
    };
    // Comparing the whole list catches a missing, extra or swapped step. The debug delegate is
    // hooked too but is absent from the expected list, so a frame that fired the debug event would
    // fail here.
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(RwCameraGetWorld(camera), nullptr);  // taken out of the additive world again
}

// Covers both modes in which the game stands still, paused and frozen. Counting the two additive
// texts, instead of comparing the order, keeps this test independent of the other steps.
TEST_F(WbRenderTest, WhilePausedTheAdditivePassSkipsOnlyTheRunningEvent)
{
    Recorder recorder(*render);
    CLogicManager::Pause();
    ASSERT_EQ(CLogicManager::GetMode(), CLogicManager::Paused);
    render->DoRender(camera);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "additive-while-running delegate"), 0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "additive delegate"), 1);
    CLogicManager::SetFrozenMode();
    // The list grows over frames; without clearing it, the additive delegate would be counted
    // twice below.
    steps.clear();
    render->DoRender(camera);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "additive-while-running delegate"), 0);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "additive delegate"), 1);
}

TEST_F(WbRenderTest, TheTwoDimensionalPassGetsAnIdentityFrameCloneThatIsDestroyedAfterwards)
{
    Recorder recorder(*render);
    // A position away from the origin makes the identity check mean something: the 2-D pass could
    // not pass it by using the game camera's own frame.
    PlaceCamera({3, 4, -10});
    render->DoRender(camera);
    ASSERT_NE(recorder.twoDCamera, nullptr);
    EXPECT_NE(recorder.twoDCamera, camera);
    // Both 2-D events share one clone, so overlay drawing sees the same camera as the drawing
    // beneath it.
    EXPECT_EQ(recorder.overlayCamera, recorder.twoDCamera);
    EXPECT_TRUE(recorder.twoDFrameIsIdentity);
    EXPECT_NE(recorder.twoDFrame, cameraFrame);
    // The game camera kept its frame and its pose.
    EXPECT_EQ(RwCameraGetFrame(camera), cameraFrame);
    EXPECT_EQ(RwFrameGetWorldMatrix(cameraFrame)->pos.x, 3.0f);
    // The clone and its frame went back to the engine's free lists: the next frame's clone may
    // reuse them, and nothing keeps a camera in the additive world.
    EXPECT_EQ(RpWorldGetNumClumps(additive), 0);
}

TEST_F(WbRenderTest, TheAlphaTestStateIsSetForTheOpaquePassAndRestoredAfterIt)
{
    Recorder recorder(*render);
    // 8 and 33 differ from the 5 and 127 the opaque pass sets, so a state left unrestored cannot
    // be mistaken for a restored one.
    RwRenderStateSet(rwRENDERSTATEALPHATESTFUNCTION, reinterpret_cast<void *>(uintptr_t(8)));
    RwRenderStateSet(rwRENDERSTATEALPHATESTFUNCTIONREF, reinterpret_cast<void *>(uintptr_t(33)));
    uintptr_t function = 0, reference = 0;
    // The values are read back and the restore is compared with what the engine reports, not with
    // the numbers passed in.
    RwRenderStateGet(rwRENDERSTATEALPHATESTFUNCTION, &function);
    RwRenderStateGet(rwRENDERSTATEALPHATESTFUNCTIONREF, &reference);
    render->DoRender(camera);
    EXPECT_EQ(recorder.alphaFunctionInWorld, 5u);
    EXPECT_EQ(recorder.alphaReferenceInWorld, 127u);
    EXPECT_EQ(recorder.alphaFunctionAfterOpaque, function);
    EXPECT_EQ(recorder.alphaReferenceAfterOpaque, reference);
    // Without the blending flag the transparent world is drawn one/zero, depth writes off.
    EXPECT_EQ(recorder.zWriteInTransparent, 0u);
    EXPECT_EQ(recorder.sourceBlendInTransparent, 2u);
    EXPECT_EQ(recorder.destinationBlendInTransparent, 1u);
    // With it: source alpha over inverse source alpha.
    render->GetSettings().transparentBlending = true;
    // The second frame overwrites the Recorder's fields, so the two blend checks below speak of
    // this frame alone.
    render->DoRender(camera);
    EXPECT_EQ(recorder.sourceBlendInTransparent, 5u);
    EXPECT_EQ(recorder.destinationBlendInTransparent, 6u);
}

// An atomic's render callback has no context argument, so the list is reached through this
// pointer. It must be set before an atomic that uses RecordingRender is drawn; the fixture below
// sets and clears it.
std::vector<RpAtomic *> *g_drawn = nullptr;
// Notes the atomic and then draws it as usual, so a test can check the order of drawing and the
// resulting picture in the same frame.
RpAtomic *RecordingRender(RpAtomic *atomic)
{
    g_drawn->push_back(atomic);
    return RpAtomicDefaultRenderCallBack(atomic);
}

class WbRenderAtomicsTest : public WbRenderTest {
protected:
    void SetUp() override
    {
        WbRenderTest::SetUp();
        g_drawn = &drawn;
    }
    void TearDown() override
    {
        // Cleared before the base teardown, so the global does not outlive the vector it points
        // to.
        g_drawn = nullptr;
        WbRenderTest::TearDown();
    }
    // Replaces the opaque world by one of three sectors: x < 0 split at z = 0, and x >= 0.
    void ThreeSectors()
    {
        // The scene lets go of the opaque world before that world is destroyed, and takes the new
        // one only once its tree is complete.
        scene = CLevelWorlds(nullptr, transparent, additive);
        RpWorldDestroy(opaque);
        // The upper corner comes first in an RwBBox, then the lower one.
        RwBBox box = {{50, 50, 50}, {-50, -50, -50}};
        opaque = RpWorldCreate(&box);
        RpWorldSector *leaves[3];
        for (RpWorldSector *&leaf : leaves)
            leaf = rpWorldSectorCreate(opaque, 0, 0);
        // Built from the leaves up: this node splits the first two leaves at z = 0 (axis 8), and
        // the root below splits the pair from the third leaf at x = 0 (axis 0).
        auto *const left = rpPlaneSectorCreate(8, 0, 0, reinterpret_cast<RpSector *>(leaves[0]),
                                               reinterpret_cast<RpSector *>(leaves[1]));
        auto *const root =
            rpPlaneSectorCreate(0, 0, 0, reinterpret_cast<RpSector *>(left), reinterpret_cast<RpSector *>(leaves[2]));
        // A failed ASSERT returns from this helper alone, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_NE(rpWorldSetTree(opaque, reinterpret_cast<RpSector *>(root)), nullptr);
        scene = CLevelWorlds(opaque, transparent, additive);
    }
    std::vector<RpAtomic *> drawn;
};

TEST_F(WbRenderAtomicsTest, AnAtomicInThreeSectorsIsDrawnOnceAndUnflaggedOrOutsideAtomicsNever)
{
    ASSERT_NO_FATAL_FAILURE(ThreeSectors());
    // The origin lies on both splitting planes, which puts this square into all three leaves.
    RpAtomic *const across = Square(opaque, {0, 0, 0});
    RpAtomic *const unflagged = Square(opaque, {-2, 0, 2});
    // The camera stands at z = -10 looking towards +z, so z = -30 is behind it. The unflagged
    // square is in front, leaving its cleared flag as the reason it is not drawn.
    RpAtomic *const behind = Square(opaque, {0, 0, -30});
    for (RpAtomic *atomic : {across, unflagged, behind})
        atomic->renderCallBack = RecordingRender;
    RpAtomicSetFlags(unflagged, RpAtomicGetFlags(unflagged) & ~rpATOMICRENDER);
    PlaceCamera({0, 0, -10});
    render->DoRender(camera);
    int sectors = 0;
    RpAtomicForAllWorldSectors(
        across,
        [](RpWorldSector *sector, void *count) {
            ++*static_cast<int *>(count);
            return sector;
        },
        &sectors);
    // Checks the premise: if the atomic sat in one sector, being drawn once would prove nothing.
    // The callback returns the sector because a null would end the walk early.
    EXPECT_EQ(sectors, 3);
    EXPECT_EQ(drawn, std::vector<RpAtomic *>{across});
    // And so every frame.
    drawn.clear();
    render->DoRender(camera);
    // Whatever keeps the atomic from being drawn three times in one frame must not carry over and
    // suppress it in the next.
    EXPECT_EQ(drawn, std::vector<RpAtomic *>{across});
    // The picture: the white square in the middle over the cleared (black) frame.
    const gfx::Image image = Device()->ReadBackBuffer();
    EXPECT_EQ(image.At(width / 2, height / 2), 0xFFFFFFFFu);
    EXPECT_EQ(image.At(1, 1) & 0xFFFFFFu, 0u);
}

// From the camera at z = -10 the transparent squares are 10, 30 and about 20 away, and the
// additive ones 11 and 15. They are created out of drawing order, so creation order cannot pass.
// The additive world is sorted by itself and follows the transparent one, although both its
// squares are nearer than the far one.
TEST_F(WbRenderAtomicsTest, TransparentAtomicsAreDrawnFarthestFirst)
{
    RpAtomic *const near = Square(transparent, {0, 0, 0});
    RpAtomic *const far = Square(transparent, {0, 0, 20});
    RpAtomic *const middle = Square(transparent, {1, 0, 10});
    RpAtomic *const additiveOne = Square(additive, {0, 0, 1});
    RpAtomic *const additiveTwo = Square(additive, {0, 0, 5});
    for (RpAtomic *atomic : {near, far, middle, additiveOne, additiveTwo})
        atomic->renderCallBack = RecordingRender;
    PlaceCamera({0, 0, -10});
    render->DoRender(camera);
    EXPECT_EQ(drawn, (std::vector<RpAtomic *>{far, middle, near, additiveTwo, additiveOne}));
}

TEST_F(WbRenderAtomicsTest, AFullListStopsAtItsCapacityAndReportsOnce)
{
    // Lays the squares out in rows of 40, half a unit apart, so that they do not coincide: number
    // 41 goes to x = -9.5, y = -5.5. Six more than the list holds are enough to overflow it.
    for (uint32_t i = 0; i < CWbRender::kSortedCapacity + 6; ++i)
        Square(transparent, {float(i % 40) * 0.5f - 10.0f, float(i / 40) * 0.5f - 6.0f, 10.0f}, 0.1f)->renderCallBack =
            RecordingRender;
    PlaceCamera({0, 0, -30});
    EXPECT_FALSE(render->HasReportedOverflow());
    render->DoRender(camera);
    EXPECT_EQ(drawn.size(), size_t(CWbRender::kSortedCapacity));
    EXPECT_TRUE(render->HasReportedOverflow());
    drawn.clear();
    render->DoRender(camera);
    // The same count again shows that the list starts empty each frame and that an overflow does
    // not stop later frames from drawing.
    EXPECT_EQ(drawn.size(), size_t(CWbRender::kSortedCapacity));
}

// A render behaviour made from the packet the writer holds handles it.
void HandleRenderBehaviourPacket(AttributePacketWriter &writer)
{
    const std::vector<uint8_t> bytes = writer.Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    // The behaviour is gone when this returns, yet the tests then read the results from the render
    // object: the settings live there, not in the behaviour.
    CWbRenderBehavior behavior(packet);
    behavior.HandleAttributes(packet);
}

// The settings packet: each command into its setting; clip planes that are not positive numbers
// are refused, other commands skipped.
TEST_F(WbRenderTest, TheRenderBehaviourPacketWritesTheSettings)
{
    AttributePacketWriter writer("CWbRenderBehavior");
    writer.InstanceId(RwsGuid{{1, 2, 3, 4}}).Section("CWbRenderBehavior");
    writer.CommandUInt32(CWbRenderBehavior::kCmdTransparentBlending, 1);
    const float farClip = 750.0f, nearClip = -2.0f, fogDistance = 120.0f;
    writer.CommandFloats(CWbRenderBehavior::kCmdFarClip, &farClip, 1);
    writer.CommandFloats(CWbRenderBehavior::kCmdNearClip, &nearClip, 1);  // refused
    writer.CommandUInt32(CWbRenderBehavior::kCmdFogEnable, 1);
    // The packed colour splits into red, green and blue from the high byte down: 0x6C is 108, 0x9C
    // is 156 and 0xD0 is 208, stored as floats on the 0 to 255 scale.
    writer.CommandUInt32(CWbRenderBehavior::kCmdFogColour, 0x6C9CD0);
    writer.CommandFloats(CWbRenderBehavior::kCmdFogDistance, &fogDistance, 1);
    writer.CommandUInt32(CWbRenderBehavior::kCmdOcclusionDebugStyle, 0);
    writer.CommandUInt32(77, 5);  // skipped
    HandleRenderBehaviourPacket(writer);
    const CWbRender::Settings &s = render->GetSettings();
    EXPECT_TRUE(s.transparentBlending);
    EXPECT_EQ(s.farClip, 750.0f);
    // The near plane still has the distance it had before the packet, and the commands after the
    // refused one were read all the same.
    EXPECT_EQ(s.nearClip, 1.0f);
    EXPECT_TRUE(s.fogEnable);
    EXPECT_EQ(s.fogColour[0], 108.0f);
    EXPECT_EQ(s.fogColour[1], 156.0f);
    EXPECT_EQ(s.fogColour[2], 208.0f);
    EXPECT_EQ(s.fogDistance, 120.0f);
    // The packet carried 0 and the setting reads true, so the number in the packet is not the
    // setting's value.
    EXPECT_TRUE(s.occlusionDebugStyle);
    EXPECT_EQ(s.cullMode, 2);
    // The clear colour of the next frame is the fog colour.
    render->DoRender(camera);
    EXPECT_EQ(Device()->ReadBackBuffer().At(2, 2) & 0xFFFFFFu, 0x6C9CD0u);
}

// A clip plane that is 0 or less, or no number, is refused, the far one as the near one: each
// plane keeps the distance it had, and the other plane is left alone.
TEST_F(WbRenderTest, AClipPlaneThatIsNotAPositiveNumberIsRefused)
{
    // One command per packet, so that a refusal can be pinned to a single value.
    const auto send = [](uint32_t command, float value) {
        AttributePacketWriter writer("CWbRenderBehavior");
        writer.InstanceId(RwsGuid{{1, 2, 3, 4}}).Section("CWbRenderBehavior").CommandFloats(command, &value, 1);
        HandleRenderBehaviourPacket(writer);
    };
    // A reference, not a copy: the checks in the loop see the settings as they stand after each
    // packet.
    const CWbRender::Settings &s = render->GetSettings();
    // Valid distances go in first, and the near one differs from the 1 it starts with. A refusal
    // that reset a plane instead of leaving it alone would therefore show.
    send(CWbRenderBehavior::kCmdFarClip, 750.0f);
    send(CWbRenderBehavior::kCmdNearClip, 2.5f);
    ASSERT_EQ(s.farClip, 750.0f);
    ASSERT_EQ(s.nearClip, 2.5f);
    const struct {
        const char *plane;
        uint32_t command;
    } planes[] = {{"far", CWbRenderBehavior::kCmdFarClip}, {"near", CWbRenderBehavior::kCmdNearClip}};
    for (const auto &plane : planes) {
        // The values fail in different ways: both zeros compare equal to 0, a NaN makes every
        // ordered comparison false, and positive infinity passes a test for "greater than 0", so
        // it needs a check of its own.
        for (const float bad : {0.0f, -0.0f, -300.0f, std::nanf(""), INFINITY, -INFINITY}) {
            SCOPED_TRACE(std::string(plane.plane) + " clip " + std::to_string(bad));
            send(plane.command, bad);
            EXPECT_EQ(s.farClip, 750.0f);
            EXPECT_EQ(s.nearClip, 2.5f);
        }
    }
}

}  // namespace
}  // namespace render_test
