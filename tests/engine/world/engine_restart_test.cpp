// The engine started, used and stopped twice in one process: the second start begins clean. The
// plug-ins the first engine attached, and the second does not, are not attached then, and their
// offsets into objects, kept from the first engine, find nothing where another plug-in's data
// now stands.
#include <gtest/gtest.h>

#include "engine/world/geometry.h"
#include "engine/world/hanim.h"
#include "engine/world/matfx.h"
#include "engine/world/skin.h"
#include "engine/world/user_data.h"
#include "engine/world/world_attach.h"
#include "tests/support/fake_device.h"

namespace {

bool AttachWorldSkinAndEffects()
{
    return RpWorldPluginAttach() && RpHAnimPluginAttach() && RpSkinPluginAttach() && RpMaterialEffectsPluginAttach();
}

// The user data takes the place on geometries that the skin had in the first engine.
bool AttachWorldAndUserData() { return RpWorldPluginAttach() && RpUserDataPluginAttach(); }

TEST(EngineRestart, ASecondStartFindsNoPlugInOfTheFirstThatItDidNotAttach)
{
    {
        engine_test::StartedEngine first(1 << 20, AttachWorldSkinAndEffects);
        ASSERT_TRUE(first.ok);
        EXPECT_TRUE(RpMaterialEffectsPluginAttached());
        RpGeometry *const geometry = RpGeometryCreate(3, 1, rpGEOMETRYPOSITIONS);
        ASSERT_NE(geometry, nullptr);
        RpSkin *const skin = RpSkinCreate(3, 1, nullptr, nullptr, nullptr);
        ASSERT_NE(skin, nullptr);
        RpSkinGeometrySetSkin(geometry, skin);
        EXPECT_EQ(RpSkinGeometryGetSkin(geometry), skin);
        RpGeometryDestroy(geometry);
    }
    {
        engine_test::StartedEngine second(1 << 20, AttachWorldAndUserData);
        ASSERT_TRUE(second.ok);
        EXPECT_FALSE(RpMaterialEffectsPluginAttached());
        RpGeometry *const geometry = RpGeometryCreate(3, 1, rpGEOMETRYPOSITIONS);
        ASSERT_NE(geometry, nullptr);
        ASSERT_GE(RpGeometryAddUserDataArray(geometry, "tag", rpINTUSERDATA, 1), 0);
        EXPECT_EQ(RpSkinGeometryGetSkin(geometry), nullptr);
        RpGeometryDestroy(geometry);
    }
}

// Two full rounds with the same plug-ins: each start gives working objects.
TEST(EngineRestart, TheSamePlugInsWorkAgainAfterARestart)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        engine_test::StartedEngine engine(1 << 20, AttachWorldSkinAndEffects);
        ASSERT_TRUE(engine.ok);
        EXPECT_TRUE(RpMaterialEffectsPluginAttached());
        RpGeometry *const geometry = RpGeometryCreate(3, 1, rpGEOMETRYPOSITIONS);
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(RpSkinGeometryGetSkin(geometry), nullptr);
        RpSkin *const skin = RpSkinCreate(3, 1, nullptr, nullptr, nullptr);
        RpSkinGeometrySetSkin(geometry, skin);
        EXPECT_EQ(RpSkinGeometryGetSkin(geometry), skin);
        RpGeometryDestroy(geometry);
    }
}

}  // namespace
