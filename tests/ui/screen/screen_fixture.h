// The screen's test ground: the text pipeline with its 24-pixel test font and languages, a main
// camera of a given size, the image renderer and the text renderer as a scene has them, an input
// manager, and the logic manager in running mode ticking the system clock.
#pragma once

#include "engine/core/camera.h"
#include "framework/binder/script_binder.h"
#include "framework/scripting/game_script_state.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "platform/input_manager_base.h"
#include "tests/support/script_chunks.h"
#include "tests/ui/text/text_fixture.h"
#include "ui/hud/image_renderer.h"
#include "ui/text/text_renderer.h"

#include <string>

namespace screen_test {

class TestInputManager : public CInputManagerBase {
public:
    void Reserved() override {}
    bool IsRumbleEnabled() override { return false; }
    void SetRumbleEnabled(bool) override {}
    void Rumble(float, int32_t, bool) override {}
    // The action let go and pressed again, as the platform manager feeds it: its triggers set.
    void Press(int32_t action)
    {
        UpdateAction(action, false);
        UpdateAction(action, true);
    }
};

class ScreenTest : public text_test::TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        L = ScriptOpenGameState(&memory);
        ASSERT_NE(L, nullptr);
        Manager();
        texts = CTextRenderer::Create();
        images = CImageRenderer::Create();
        input = new TestInputManager();
        CLogicManager::Reset();
        CLogicManager::RegisterMessages();
        CLogicManager::Resume();
        Screen(640, 480);
    }
    void TearDown() override
    {
        CLogicManager::UnRegisterMessages();
        CLogicManager::Reset();
        delete input;
        CImageRenderer::DestroyInstance();
        SetMainCamera(nullptr);
        if (camera) {
            RwRasterDestroy(RwCameraGetRaster(camera));
            RwCameraDestroy(camera);
        }
        ScriptCloseGameState(L);
        TextTest::TearDown();
    }
    void Screen(int width, int height)
    {
        camera = RwCameraCreate();
        RwCameraSetRaster(camera, RwRasterCreate(width, height, 0, rwRASTERTYPECAMERA));
        SetMainCamera(camera);
    }
    static void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            CLogicManager::Poll();
    }
    std::string Run(const std::string &code) { return test_support::RunScriptChunk(L, code); }
    std::string Eval(const std::string &expression)
    {
        const int top = scr_gettop(L);
        const std::string code = "return tostring(" + expression + ")";
        std::string value = "<error>";
        if (scrL_loadbuffer(L, code.c_str(), code.size(), "=test") == 0 && scr_pcall(L, 0, 1, 0) == 0)
            value = scr_tostring(L, -1);
        scr_settop(L, top);
        return value;
    }
    // The texts queued this tick, as UTF-8-free ASCII.
    std::vector<std::string> QueuedTexts() const
    {
        std::vector<std::string> out;
        for (const TextRequest &request : texts->GetQueue()) {
            std::string line;
            for (uint16_t code : request.text.Codes())
                line.push_back(char(code));
            out.push_back(line);
        }
        return out;
    }

    ScriptMemoryLimit memory;
    scr_State *L = nullptr;
    CTextRenderer *texts = nullptr;
    CImageRenderer *images = nullptr;
    TestInputManager *input = nullptr;
    RwCamera *camera = nullptr;
};

}  // namespace screen_test
