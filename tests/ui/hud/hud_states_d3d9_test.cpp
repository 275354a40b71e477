// The overlay quads' drawing states over the Direct3D 9 driver: whatever texture addressing the
// pass before them left, each way of it comes back as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "engine/core/engine.h"
#include "framework/scripting/game_script_state.h"
#include "tests/support/d3d9_state_test.h"
#include "ui/hud/gui_common.h"
#include "ui/hud/image_renderer.h"

namespace {

class HudStatesD3D9Test : public engine_test::D3D9StateTest {
protected:
    void SetUp() override
    {
        L = ScriptOpenGameState(&memory);
        ASSERT_NE(L, nullptr);
        images = CImageRenderer::Create();
    }
    void TearDown() override
    {
        CImageRenderer::DestroyInstance();
        ScriptCloseGameState(L);
    }

    ScriptMemoryLimit memory;
    scr_State *L = nullptr;
    CImageRenderer *images = nullptr;
};

TEST_F(HudStatesD3D9Test, EachWayOfTheAddressingIsPutBackEvenWhenTheTwoDiffer)
{
    // Addressing: 1 wrap, 2 mirror, 3 clamp; the quads set wrap (images) and clamp (GUI quads).
    struct Drawing {
        const char *name;
        std::function<void()> draw;
    };
    const Drawing drawings[] = {
        {"images", [this] { images->DrawQueuedImages(nullptr); }},
        {"GUI quad", [] { GuiDrawTexturedQuad(nullptr, 0.0f, 0.0f, 8.0f, 8.0f, 1.0f); }},
    };
    struct Ways {
        uintptr_t u, v;
    };
    const Ways cases[] = {{1, 3}, {3, 1}, {2, 3}, {2, 2}};
    for (const Drawing &drawing : drawings) {
        for (const Ways &c : cases) {
            SCOPED_TRACE(testing::Message() << drawing.name << ": " << c.u << " " << c.v);
            Set(rwRENDERSTATETEXTUREADDRESSU, c.u);
            Set(rwRENDERSTATETEXTUREADDRESSV, c.v);
            Set(rwRENDERSTATEZWRITEENABLE, 1);
            drawing.draw();
            EXPECT_EQ(Current(rwRENDERSTATETEXTUREADDRESSU), c.u);
            EXPECT_EQ(Current(rwRENDERSTATETEXTUREADDRESSV), c.v);
            EXPECT_EQ(Current(rwRENDERSTATEZWRITEENABLE), 1u);
        }
    }
}

}  // namespace
