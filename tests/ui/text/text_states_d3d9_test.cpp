// The text renderer's drawing states over the Direct3D 9 driver: whatever texture addressing
// the pass before it left, each way of it comes back as it was.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/core/engine.h"
#include "tests/support/d3d9_state_test.h"
#include "ui/text/text_renderer.h"

namespace {

class TextStatesD3D9Test : public engine_test::D3D9StateTest {
protected:
    void TearDown() override { CTextRenderer::DestroyInstance(); }
};

TEST_F(TextStatesD3D9Test, EachWayOfTheAddressingIsPutBackEvenWhenTheTwoDiffer)
{
    // Addressing: 1 wrap, 2 mirror, 3 clamp.
    struct Case {
        uintptr_t u, v;
    };
    const Case cases[] = {{1, 3}, {3, 1}, {2, 3}, {3, 3}};
    CTextRenderer *const renderer = CTextRenderer::Create();
    ASSERT_NE(renderer, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << " " << c.v);
        Set(rwRENDERSTATETEXTUREADDRESSU, c.u);
        Set(rwRENDERSTATETEXTUREADDRESSV, c.v);
        Set(rwRENDERSTATESRCBLEND, 2);
        renderer->DrawQueuedTexts(nullptr);
        EXPECT_EQ(Current(rwRENDERSTATETEXTUREADDRESSU), c.u);
        EXPECT_EQ(Current(rwRENDERSTATETEXTUREADDRESSV), c.v);
        EXPECT_EQ(Current(rwRENDERSTATESRCBLEND), 2u);
    }
}

}  // namespace
