// What the scene manager and the scene hook into the running game: the languages and the text
// renderer for the whole run, and per scene the text renderer's tick and additive pass, the
// audio system's script global and the 3-D listener that follows the rendered camera.
#include "audio/audio_system.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/entities/class_factory.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/stream_handler.h"
#include "framework/shell/main_loop.h"
#include "game/flow/scene.h"
#include "game/flow/scene_manager.h"
#include "render/camera.h"
#include "render/render_classes.h"
#include "render/wb_render.h"
#include "tests/game/flow/flow_fixture.h"
#include "ui/text/localization_manager.h"
#include "ui/text/text_renderer.h"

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

// While it holds a level the scene is the one shown, whose worlds the level's streams and objects
// fill, and its render singleton draws its worlds; a level whose stream is missing is not shown.
TEST_F(SceneWiringTest, TheSceneShowsItsWorldsAndGivesThemToItsRenderSingletonWhileItHoldsALevel)
{
    CStreamHandler::Create();
    CSceneManager::Create();
    CScene *scene = CScene::Create();
    EXPECT_EQ(GetLevelScene(), scene);
    EXPECT_EQ(GetLevelSceneWorld(), scene->GetWorld());
    EXPECT_EQ(GetLevelSceneTransparentWorld(), scene->GetTransparentWorld());
    EXPECT_EQ(GetLevelSceneAdditiveWorld(), scene->GetAdditiveWorld());
    CWbRender *const render = CWbRender::GetExisting();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->GetLevelScene(), scene);

    EXPECT_FALSE(scene->Load("NOSUCHLEVEL"));
    EXPECT_EQ(GetLevelScene(), nullptr);
    EXPECT_EQ(render->GetLevelScene(), nullptr);
    CScene::DestroyInstance();

    scene = CScene::Create();
    EXPECT_EQ(GetLevelScene(), scene);
    CScene::DestroyInstance();
    EXPECT_EQ(GetLevelScene(), nullptr);
    CStreamHandler::DestroyInstance();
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

// Each rendered frame moves the listener to where the camera stands, on either camera event.
TEST_F(SceneWiringTest, TheListenerFollowsTheRenderedCamera)
{
    CAudioSystem *const audio = CAudioSystem::Create();
    CScene::Create();
    RwCamera *const camera = RwCameraCreate();
    RwFrame *const frame = RwFrameCreate();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(frame, nullptr);
    RwCameraSetFrame(camera, frame);
    const struct {
        CEvent<RwCamera *> *event;
        RwV3d position;
    } cases[] = {
        {&CameraRenderEvent, {0.0f, 7.0f, -20.0f}},
        {&DirectorsCameraRenderEvent, {3.0f, -2.0f, 5.5f}},
        {&CameraRenderEvent, {-1.0f, 0.5f, 40.0f}},
    };
    for (const auto &c : cases) {
        RwMatrix *const matrix = RwFrameGetMatrix(frame);
        matrix->pos = c.position;
        RwMatrixUpdate(matrix);
        RwFrameUpdateObjects(frame);
        c.event->Raise(camera);
        const RwV3d *const listener = audio->GetListenerPosition();
        EXPECT_FLOAT_EQ(listener->x, c.position.x);
        EXPECT_FLOAT_EQ(listener->y, c.position.y);
        EXPECT_FLOAT_EQ(listener->z, c.position.z);
    }
    CScene::DestroyInstance();
    // Without a scene nothing moves it.
    RwFrameGetMatrix(frame)->pos = {9.0f, 9.0f, 9.0f};
    RwFrameUpdateObjects(frame);
    CameraRenderEvent.Raise(camera);
    EXPECT_FLOAT_EQ(audio->GetListenerPosition()->x, -1.0f);
    RwCameraSetFrame(camera, nullptr);
    RwFrameDestroy(frame);
    RwCameraDestroy(camera);
}

// Once the level's camera entity has taken the game camera, every frame is drawn through the
// render singleton from the game camera's pose, and the listener follows that pose; the
// engine camera keeps its own frame. When the level lets the camera go, the scene finishes the
// frames again.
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
    EXPECT_TRUE(LevelSceneCameraDraws());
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
    CWbRender::GetExisting()->m_EventPostRender.RemoveDelegate(&counter, &Counter::Count);

    entity->DeleteEntity();
    EXPECT_FALSE(LevelSceneCameraDraws());
    RwFrameGetMatrix(frame)->pos = {5.0f, 6.0f, 7.0f};
    RwFrameUpdateObjects(frame);
    CameraRenderEvent.Raise(camera);
    EXPECT_FLOAT_EQ(audio->GetListenerPosition()->x, 5.0f);
    CScene::DestroyInstance();
    RwCameraSetFrame(camera, nullptr);
    RwFrameDestroy(frame);
    RwCameraDestroy(camera);
}

}  // namespace
}  // namespace flow_test
