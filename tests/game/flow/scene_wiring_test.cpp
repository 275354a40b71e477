// What the scene manager and the scene hook into the running game: the languages and the text
// renderer for the whole run, and per scene the text renderer's tick and additive pass, the
// audio system's script global, the loading sound, and the level's camera, which alone draws
// the frames and moves the 3-D listener.
#include "audio/audio_object.h"
#include "audio/audio_startup.h"
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/stream_handler.h"
#include "framework/shell/main_loop.h"
#include "game/flow/scene.h"
#include "game/flow/scene_manager.h"
#include "host/sound/sound_encoder.h"
#include "host/sound/sound_system.h"
#include "render/camera.h"
#include "render/render_classes.h"
#include "render/wb_render.h"
#include "tests/game/flow/flow_fixture.h"
#include "tests/support/packet_entities.h"
#include "ui/text/localization_manager.h"
#include "ui/text/text_renderer.h"

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace flow_test {
namespace {

class SceneWiringTest : public FlowTest {
protected:
    void TearDown() override
    {
        CScene::DestroyInstance();
        CSceneManager::DestroyInstance();
        CAudioSystem::DestroyInstance();
        FlowTest::TearDown();
    }
    // The kinds of level a load meets: one whose stream is read whole, one without a stream, one
    // whose stream is there and cannot be read (it is empty) and one whose stream is read whole
    // but leaves the level without a name (it makes no level-settings entity), which is no level.
    struct LevelKind {
        const char *level;
        bool loads, read, shown;
    };
    static constexpr LevelKind kLevelKinds[] = {{"LEVEL", true, true, true},
                                                {"NOSUCHLEVEL", false, false, true},
                                                {"EMPTY", false, false, false},
                                                {"UNNAMED", false, true, false}};
    static void WriteLevelKinds(engine_test::ScratchDrive &drive)
    {
        WriteLoadableLevels(drive, {"LEVEL"});
        std::ofstream(drive / "Streams" / "EMPTY.RWS", std::ios::binary);
        const std::string text = "return 1\n";
        LevelStreamWriter unnamed;
        unnamed.EmbeddedResource({"UNNAMED.scr", RwsGuid{{0x5E77, 0x1E65, 0, 1}}, "SCRIPT", "", "", false},
                                 std::vector<uint8_t>(text.begin(), text.end()));
        std::ofstream(drive / "Streams" / "UNNAMED.RWS", std::ios::binary)
            .write(reinterpret_cast<const char *>(unnamed.Bytes().data()), std::streamsize(unnamed.Bytes().size()));
    }
    static void QueueText()
    {
        WideText text;
        text.AssignNarrow("queued");
        CTextRenderer::GetExisting()->RenderText(text, 1, 2, 3, 4, {255, 255, 255, 255});
    }
};

TEST_F(SceneWiringTest, TheSceneManagerKeepsTheLanguagesAndTheTextRendererForTheRun)
{
    CSceneManager::Create();
    EXPECT_NE(CLocalizationManager::GetExisting(), nullptr);
    ASSERT_NE(CTextRenderer::GetExisting(), nullptr);
    EXPECT_EQ(Eval("type(CTextRenderer)"), "table");
    EXPECT_EQ(Eval("type(CLocalizationManager)"), "table");
    // The script state goes with the manager too.
    CSceneManager::DestroyInstance();
    EXPECT_EQ(CLocalizationManager::GetExisting(), nullptr);
    EXPECT_EQ(CTextRenderer::GetExisting(), nullptr);
}

// A queued text lasts until the next tick only while a scene shows it.
TEST_F(SceneWiringTest, TheTextQueueEmptiesEveryTickWhileASceneExists)
{
    CSceneManager::Create();
    CTextRenderer *const texts = CTextRenderer::GetExisting();
    QueueText();
    Tick();
    EXPECT_EQ(texts->GetQueue().size(), 1u) << "no scene: nothing empties the queue";
    CScene *const scene = CScene::Create();
    EXPECT_NE(scene->GetRenderAdditiveEvent().FindDelegate(texts, &CTextRenderer::DrawQueuedTexts), nullptr);
    Tick();
    EXPECT_TRUE(texts->GetQueue().empty());
    QueueText();
    CScene::DestroyInstance();
    Tick();
    EXPECT_EQ(texts->GetQueue().size(), 1u);
}

// The scene is the one shown, whose worlds the level's streams and objects fill, and its render
// singleton draws its worlds: from its making, and after a load, whether the level was read or
// has no stream (an empty scene). A stream that is there but cannot be read, or that leaves the
// level without a name, leaves no level, and the scene is no longer shown.
TEST_F(SceneWiringTest, TheSceneIsShownFromItsMakingAndALevelWithoutAStreamLeavesItShownEmpty)
{
    engine_test::ScratchDrive drive;
    WriteLevelKinds(drive);
    CStreamHandler::Create();
    CSceneManager::Create();
    CWbRender *render = nullptr;
    for (const LevelKind &c : kLevelKinds) {
        SCOPED_TRACE(c.level);
        CScene *const scene = CScene::Create();
        EXPECT_EQ(GetLevelScene(), scene);
        EXPECT_EQ(GetLevelSceneWorld(), scene->GetWorld());
        EXPECT_EQ(GetLevelSceneTransparentWorld(), scene->GetTransparentWorld());
        EXPECT_EQ(GetLevelSceneAdditiveWorld(), scene->GetAdditiveWorld());
        render = CWbRender::GetExisting();
        ASSERT_NE(render, nullptr);
        EXPECT_EQ(render->GetLevelScene(), scene);

        DebugCapture debug;
        EXPECT_EQ(scene->Load(c.level), c.loads);
        EXPECT_EQ(GetLevelScene(), c.shown ? scene : nullptr);
        EXPECT_EQ(render->GetLevelScene(), c.shown ? scene : nullptr);
        scene->UnLoad();
        CScene::DestroyInstance();
        EXPECT_EQ(GetLevelScene(), nullptr);
    }
    CSceneManager::DestroyInstance();
    CStreamHandler::DestroyInstance();
}

// The scene lights nothing itself: its three worlds hold no lights, before a level is read and
// after one without lights of its own; what lights a level's models comes with the level.
TEST_F(SceneWiringTest, TheScenesWorldsHoldNoLightsOfTheirOwn)
{
    engine_test::ScratchDrive drive;
    WriteLevelKinds(drive);
    CStreamHandler::Create();
    CSceneManager::Create();
    CScene *const scene = CScene::Create();
    const auto lights = [scene] {
        int n = 0;
        for (RpWorld *w : {scene->GetWorld(), scene->GetTransparentWorld(), scene->GetAdditiveWorld()}) {
            EXPECT_NE(w, nullptr);
            if (w)
                RpWorldForAllLights(
                    w, [](RpLight *light, void *count) { return ++*static_cast<int *>(count), light; }, &n);
        }
        return n;
    };
    EXPECT_EQ(lights(), 0);
    EXPECT_TRUE(scene->Load("LEVEL"));
    EXPECT_EQ(lights(), 0);
    scene->UnLoad();
    CScene::DestroyInstance();
    CSceneManager::DestroyInstance();
    CStreamHandler::DestroyInstance();
}

// The loading sound (the audio object "Loading") plays while the level's stream is read, under
// the scene's own owner, and is stopped once the stream has been read, whatever became of the
// level: read whole, without a stream, or there and unreadable. The loading page that follows is
// silent.
TEST_F(SceneWiringTest, TheLoadingSoundPlaysWhileTheStreamIsReadAndStopsOnceItIsRead)
{
    engine_test::ScratchDrive drive;
    WriteLevelKinds(drive);
    snd::SetCreateOptions(snd::CreateOptions{.output = snd::Output::Loopback, .callLog = true});
    AudioStartup();
    ASSERT_NE(DUVAudio::GetExisting(), nullptr);
    snd::System *const sound = DUVAudio::GetExisting()->GetSystem();
    ASSERT_NE(sound, nullptr);
    const std::vector<uint8_t> blip = snd::EncodeWave(snd::MakeTone(1320, 11025, 1, 22050), 1, 22050);
    ASSERT_GE(DUVAudio::GetExisting()->AddWave("blip", blip.data(), uint32_t(blip.size()), true), 0);
    test_support::PacketEntities level;
    const RwsGuid id{{0x10AD, 0x50D, 1, 1}};
    level.Name(id, "Loading");
    AttributePacketWriter writer(CAudioObject::TypeName());
    writer.InstanceId(id);
    writer.Section(CAudioObject::TypeName()).CommandString(0, "blip");
    const AttributePacket packet = level.Open(writer);
    auto loading = std::make_unique<CAudioObject>(packet);
    loading->HandleAttributes(packet);
    ASSERT_EQ(CAudioSystem::GetExisting()->FindObject("Loading"), loading.get());

    const auto playing = [sound] {
        int count = 0;
        sound->getChannelsPlaying(&count);
        return count;
    };
    // What plays as the stream's first bytes are read.
    struct ReadWatch {
        std::function<int()> playing;
        int whileRead = -1;
        void OnLoadStarted() { whileRead = playing(); }
    } watch{playing};
    LoadStartedEvent.AddDelegate(&watch, &ReadWatch::OnLoadStarted, 0);
    CStreamHandler::Create();
    for (const LevelKind &c : kLevelKinds) {
        SCOPED_TRACE(c.level);
        CScene *const scene = CScene::Create();
        EXPECT_EQ(playing(), 0);
        const size_t plays = sound->GetCallLog().Count("System::playSound");
        watch.whileRead = -1;
        DebugCapture debug;
        EXPECT_EQ(scene->Load(c.level), c.loads);
        EXPECT_EQ(sound->GetCallLog().Count("System::playSound"), plays + 1) << "the loading sound was played";
        EXPECT_EQ(watch.whileRead, c.read ? 1 : -1) << "the loading sound plays while the stream is read";
        EXPECT_EQ(playing(), 0) << "the loading sound goes on after the stream was read";
        scene->UnLoad();
        CScene::DestroyInstance();
    }
    LoadStartedEvent.RemoveDelegate(&watch, &ReadWatch::OnLoadStarted);
    CStreamHandler::DestroyInstance();
    loading.reset();
    level.Clear();
    AudioShutdown();
    snd::SetCreateOptions(snd::CreateOptions{});
}

TEST_F(SceneWiringTest, TheAudioSystemIsAScriptGlobalWhileASceneExists)
{
    CAudioSystem::Create();
    EXPECT_EQ(Eval("CAudioSystem"), "nil");
    CScene::Create();
    EXPECT_EQ(Eval("type(CAudioSystem)"), "table");
    CScene::DestroyInstance();
    EXPECT_EQ(Eval("CAudioSystem"), "nil");
}

// Only the level's camera draws a frame: until a level's camera entity takes the game camera,
// frames of either camera event draw no queued text (the render singleton's additive pass is
// the camera's) and leave the listener where it is.
TEST_F(SceneWiringTest, WithoutTheLevelsCameraAFrameDrawsNoTextsAndLeavesTheListener)
{
    CSceneManager::Create();
    CAudioSystem *const audio = CAudioSystem::Create();
    CScene *const scene = CScene::Create();
    RwCamera *const camera = RwCameraCreate();
    RwFrame *const frame = RwFrameCreate();
    RwRaster *const raster = RwRasterCreate(64, 48, 0, rwRASTERTYPECAMERA);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(raster, nullptr);
    RwCameraSetFrame(camera, frame);
    RwCameraSetRaster(camera, raster);
    struct Counter {
        int passes = 0;
        void Count(RwCamera *) { ++passes; }
    } additive;
    scene->GetRenderAdditiveEvent().AddDelegate(&additive, &Counter::Count, 0);
    const RwV3d before = *audio->GetListenerPosition();
    for (CEvent<RwCamera *> *event : {&CameraRenderEvent, &DirectorsCameraRenderEvent}) {
        QueueText();
        RwFrameGetMatrix(frame)->pos = {3.0f, -2.0f, 5.5f};
        RwFrameUpdateObjects(frame);
        event->Raise(camera);
        EXPECT_EQ(additive.passes, 0);
        EXPECT_FLOAT_EQ(audio->GetListenerPosition()->x, before.x);
        EXPECT_FLOAT_EQ(audio->GetListenerPosition()->y, before.y);
        EXPECT_FLOAT_EQ(audio->GetListenerPosition()->z, before.z);
    }
    scene->GetRenderAdditiveEvent().RemoveDelegate(&additive, &Counter::Count);
    CScene::DestroyInstance();
    RwCameraSetRaster(camera, nullptr);
    RwRasterDestroy(raster);
    RwCameraSetFrame(camera, nullptr);
    RwFrameDestroy(frame);
    RwCameraDestroy(camera);
}

// The scene makes the level's game camera and leaves it as it is made: at the origin, looking
// along +z, with the view-window tangent tan 60 degrees, until a behaviour of the camera or the
// level's scripts move it.
TEST_F(SceneWiringTest, TheGameCameraStartsAtTheOriginWithTheTangentOfSixtyDegrees)
{
    CScene::Create();
    CCamera *const camera = CCamera::GetExisting();
    ASSERT_NE(camera, nullptr);
    const RwMatrix *const m = camera->GetMatrix();
    const float expected[4][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    const RwV3d *const rows[4] = {&m->right, &m->up, &m->at, &m->pos};
    for (int row = 0; row < 4; ++row) {
        EXPECT_FLOAT_EQ(rows[row]->x, expected[row][0]) << row;
        EXPECT_FLOAT_EQ(rows[row]->y, expected[row][1]) << row;
        EXPECT_FLOAT_EQ(rows[row]->z, expected[row][2]) << row;
    }
    EXPECT_FLOAT_EQ(camera->GetViewWindowTangent(), 1.7320508f);
    CScene::DestroyInstance();
}

// Once the level's camera entity has taken the game camera, every frame is drawn through the
// render singleton from the game camera's pose, and the listener follows that pose; the
// engine camera keeps its own frame. When the level lets the camera go, nothing draws frames
// or moves the listener any more.
TEST_F(SceneWiringTest, TheLevelsCameraDrawsTheFrameAndTheListenerFollowsItsPose)
{
    ASSERT_GT(LinkRenderClasses(), 0u);
    CAudioSystem *const audio = CAudioSystem::Create();
    CScene::Create();
    ASSERT_NE(CWbRender::GetExisting(), nullptr);
    CCamera *const game = CCamera::GetExisting();
    ASSERT_NE(game, nullptr);
    AttributePacketWriter writer("CCamera");
    writer.InstanceId(RwsGuid{{7, 7, 7, 7}}).Section("CCamera").CommandUInt32(CCamera::kCmdMode, 1);
    const std::vector<uint8_t> bytes = writer.Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    RWS::CAttributeHandler *const entity = ClassFactory::CreateByName("CCamera", packet);
    ASSERT_EQ(entity, game);
    entity->HandleAttributes(packet);
    EXPECT_EQ(game->GetMode(), CAMERA_MODE_CUTSCENE);
    game->LookAt(RwV3d{0.0f, 0.0f, 0.0f}, RwV3d{12.0f, 3.0f, -4.0f});

    RwCamera *const camera = RwCameraCreate();
    RwFrame *const frame = RwFrameCreate();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(frame, nullptr);
    RwCameraSetFrame(camera, frame);
    struct Counter {
        int frames = 0;
        void Count() { ++frames; }
    } counter;
    CWbRender::GetExisting()->m_EventPostRender.AddDelegate(&counter, &Counter::Count, 0);
    CameraRenderEvent.Raise(camera);
    EXPECT_EQ(counter.frames, 1);
    EXPECT_FLOAT_EQ(audio->GetListenerPosition()->x, 12.0f);
    EXPECT_FLOAT_EQ(audio->GetListenerPosition()->z, -4.0f);
    EXPECT_EQ(RwCameraGetFrame(camera), frame);

    entity->DeleteEntity();
    RwFrameGetMatrix(frame)->pos = {5.0f, 6.0f, 7.0f};
    RwFrameUpdateObjects(frame);
    CameraRenderEvent.Raise(camera);
    EXPECT_EQ(counter.frames, 1);
    EXPECT_FLOAT_EQ(audio->GetListenerPosition()->x, 12.0f);
    CWbRender::GetExisting()->m_EventPostRender.RemoveDelegate(&counter, &Counter::Count);
    CScene::DestroyInstance();
    RwCameraSetFrame(camera, nullptr);
    RwFrameDestroy(frame);
    RwCameraDestroy(camera);
}

}  // namespace
}  // namespace flow_test
