// The engine on the fake device with a recording of the immediate 2-D quads and render states,
// a main camera of a given frame-buffer size, the game's script state, and the image renderer
// and object factory as the scene manager makes them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/im2d.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "framework/binder/script_binder.h"
#include "framework/scripting/game_script_state.h"
#include "framework/shell/main_loop.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/recording_2d_test.h"
#include "tests/support/script_chunks.h"
#include "ui/hud/image_renderer.h"
#include "ui/hud/object_factory.h"

namespace hud_test {

class HudTest : public test_support::Recording2dTest {
protected:
    void SetUp() override
    {
        Recording2dTest::SetUp();
        L = ScriptOpenGameState(&memory);
        ASSERT_NE(L, nullptr);
        images = CImageRenderer::Create();
        CObjectFactory::Create();
    }
    void TearDown() override
    {
        CObjectFactory::DestroyInstance();
        CImageRenderer::DestroyInstance();
        ScriptCloseGameState(L);
        SetMainCamera(nullptr);
        if (camera) {
            RwRasterDestroy(RwCameraGetRaster(camera));
            RwCameraDestroy(camera);
        }
        for (RwTexture *texture : textures)
            RwTextureDestroy(texture);
        Recording2dTest::TearDown();
    }
    // The main camera with a frame buffer of that size.
    void Screen(int width, int height)
    {
        camera = RwCameraCreate();
        RwCameraSetRaster(camera, RwRasterCreate(width, height, 0, rwRASTERTYPECAMERA));
        SetMainCamera(camera);
    }
    // A texture of that size, named, which the test keeps one reference of.
    RwTexture *Texture(const char *name, int width, int height)
    {
        RwTexture *const texture = RwTextureCreate(RwRasterCreate(width, height, 0, rwRASTERTYPETEXTURE));
        RwTextureSetName(texture, name);
        textures.push_back(texture);
        return texture;
    }
    std::string Run(const std::string &code) { return test_support::RunScriptChunk(L, code); }
    double Number(const std::string &expression)
    {
        const int top = scr_gettop(L);
        const std::string code = "return " + expression;
        double value = -12345.0;
        if (scrL_loadbuffer(L, code.c_str(), code.size(), "=test") == 0 && scr_pcall(L, 0, 1, 0) == 0)
            value = scr_tonumber(L, -1);
        scr_settop(L, top);
        return value;
    }

    ScriptMemoryLimit memory;
    scr_State *L = nullptr;
    CImageRenderer *images = nullptr;
    RwCamera *camera = nullptr;
    std::vector<RwTexture *> textures;
};

}  // namespace hud_test
