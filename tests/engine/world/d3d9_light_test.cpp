// Direct3D 9 lights: index allocation and reuse, which lights are enabled, the device's limit,
// spot-light cones and ambient-only lighting.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/world/d3d9_light.h"
#include "engine/world/light.h"
#include "render_fixture.h"

namespace world_test {
namespace {

// Checks which lights the Direct3D 9 layer hands to the device and under which index. A test makes
// lights with the fixture, selects them with RpD3D9LightSetDirectional, RpD3D9LightSetLocal or
// RpD3D9LightsSetGlobal, and then calls RpD3D9LightsApply, which switches the device's lights to
// that selection. Selections made after an apply start a new set. The results are read back from
// the device's enable flags and light records, from its call log and from the render state.
class D3D9LightTest : public RenderTest {
protected:
    // Each light gets a frame of its own, so that a test can move it. The caller destroys the
    // light.
    RpLight *Light(RwInt32 type)
    {
        RpLight *const light = RpLightCreate(type);
        RwFrame *const frame = RwFrameCreate();
        RpLightSetFrame(light, frame);
        frames.push_back(frame);
        return light;
    }
    std::vector<bool> Enabled(int count) const
    {
        std::vector<bool> enabled;
        for (int i = 0; i < count; ++i) {
            // Starts as false, so an index for which the device writes nothing counts as off.
            bool on = false;
            Device()->GetLightEnable(static_cast<uint32_t>(i), &on);
            enabled.push_back(on);
        }
        return enabled;
    }
    std::vector<RwFrame *> frames;
};

TEST_F(D3D9LightTest, IndicesAreReusedMostRecentlyFreedFirst)
{
    RpLight *const first = Light(rpLIGHTDIRECTIONAL);
    RpLight *const second = Light(rpLIGHTDIRECTIONAL);
    // A light has no index until it is first selected.
    EXPECT_EQ(RpD3D9LightGetIndex(first), -1);
    RpD3D9LightSetDirectional(first);
    RpD3D9LightSetDirectional(second);
    RpD3D9LightsApply(1);
    EXPECT_EQ(RpD3D9LightGetIndex(first), 0);
    EXPECT_EQ(RpD3D9LightGetIndex(second), 1);
    // Frees index 0 while the second light still holds 1, so the third light must get 0 and not 2.
    RpLightDestroy(first);
    RpLight *const third = Light(rpLIGHTDIRECTIONAL);
    RpD3D9LightSetDirectional(third);
    EXPECT_EQ(RpD3D9LightGetIndex(third), 0);
    RpD3D9LightsApply(1);
    RpLightDestroy(second);
    RpLightDestroy(third);
    // Every index free again: the allocator starts over.
    RpLight *const fourth = Light(rpLIGHTDIRECTIONAL);
    RpD3D9LightSetDirectional(fourth);
    EXPECT_EQ(RpD3D9LightGetIndex(fourth), 0);
    RpD3D9LightsApply(1);
    RpLightDestroy(fourth);
}

TEST_F(D3D9LightTest, OnlyTheCurrentObjectsLightsAreEnabled)
{
    RpLight *const a = Light(rpLIGHTDIRECTIONAL);
    RpLight *const b = Light(rpLIGHTDIRECTIONAL);
    RpLight *const c = Light(rpLIGHTDIRECTIONAL);
    RpD3D9LightSetDirectional(a);
    RpD3D9LightSetDirectional(b);
    RpD3D9LightsApply(1);
    EXPECT_EQ(Enabled(3), (std::vector<bool>{true, true, false}));
    // The counts below must cover the second apply alone, in which index 0 goes off and index 2
    // comes on.
    Device()->Log().Clear();
    RpD3D9LightSetDirectional(b);
    RpD3D9LightSetDirectional(c);
    RpD3D9LightsApply(1);
    EXPECT_EQ(Enabled(3), (std::vector<bool>{false, true, true}));
    // Light 1 stays on throughout: nothing is sent for it.
    EXPECT_EQ(Device()->Log().Count("LightEnable", {0, 0}), 1u);
    EXPECT_EQ(Device()->Log().Count("LightEnable", {1}), 0u);
    RwUInt32 lighting = 0;
    RwD3D9GetRenderState(gfx::RS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, 1u);
    // Applying with 0 turns the lighting render state itself off, whatever was selected before.
    RpD3D9LightsApply(0);
    RwD3D9GetRenderState(gfx::RS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, 0u);
    for (RpLight *light : {a, b, c}) {
        RpLightDestroy(light);
    }
}

TEST_F(D3D9LightTest, TheDevicesLimitKeepsTheFirstLightsCollected)
{
    // The expected flags below are written out for a limit of eight.
    ASSERT_EQ(rpD3D9LightsMaxActive(), 8u);
    std::vector<RpLight *> lights;
    for (int i = 0; i < 10; ++i) {
        lights.push_back(Light(rpLIGHTDIRECTIONAL));
        RpD3D9LightSetDirectional(lights.back());
    }
    RpD3D9LightsApply(1);
    // Ten lights were selected, so the ones at indices 8 and 9 stay off.
    EXPECT_EQ(Enabled(10), (std::vector<bool>{true, true, true, true, true, true, true, true, false, false}));
    for (RpLight *light : lights) {
        RpLightDestroy(light);
    }
}

TEST_F(D3D9LightTest, SpotConesAndLocalLightRecords)
{
    const RwReal pi = 3.14159265358979f;
    // The device's phi is the full outer angle, twice the cone angle: 0.3 gives 0.6. A hard spot
    // has its inner angle theta equal to phi, except that at a phi of pi theta stays 0.001 below
    // it. A soft spot has theta 0, so it fades from the axis outwards.
    struct Case {
        RwInt32 type;
        RwReal cone;
        uint32_t deviceType;
        float theta, phi;
    } cases[] = {
        {rpLIGHTSPOT, pi / 2, gfx::LIGHT_SPOT, pi - 0.001f, pi},
        {rpLIGHTSPOT, 0.3f, gfx::LIGHT_SPOT, 0.6f, 0.6f},
        {rpLIGHTSPOTSOFT, 0.3f, gfx::LIGHT_SPOT, 0.0f, 0.6f},
        {rpLIGHTPOINT, 0.0f, gfx::LIGHT_POINT, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        RpLight *const light = Light(c.type);
        RpLightSetConeAngle(light, c.cone);
        RpLightSetRadius(light, 4.0f);
        const RwV3d at = {1, 2, 3};
        RwFrameTranslate(RpLightGetFrame(light), &at, rwCOMBINEREPLACE);
        ASSERT_TRUE(RpD3D9LightSetLocal(light));
        gfx::Light record;
        // The record is read before the apply: RpD3D9LightSetLocal already sends it to the device,
        // and the apply is left to enable the light.
        Device()->GetLight(static_cast<uint32_t>(RpD3D9LightGetIndex(light)), &record);
        EXPECT_EQ(record.type, c.deviceType);
        // The tolerance is far below the 0.001 that separates theta from phi in the first case.
        EXPECT_NEAR(record.theta, c.theta, 1e-5f);
        EXPECT_NEAR(record.phi, c.phi, 1e-5f);
        EXPECT_EQ(record.range, 4.0f);
        EXPECT_EQ(record.position.y, 2.0f);
        // The defaults (1, 0, 5) per unit of radius: a sixth at the radius.
        EXPECT_FLOAT_EQ(record.attenuation0, 1.0f);
        // The quadratic term is 5 divided by the radius squared, here 16. At distance 4 the
        // divisor is 1 + 16 * 5/16 = 6.
        EXPECT_FLOAT_EQ(record.attenuation2, 5.0f / 16.0f);
        RpD3D9LightsApply(1);
        RpLightDestroy(light);
    }
}

// A local light that is not set (radius 0, or a type the device has no local light for) still
// takes its index first and keeps it: the lights set after it get the indices that follow, and
// it is never enabled.
TEST_F(D3D9LightTest, ALocalLightNotSetStillHoldsItsIndex)
{
    RpLight *const dark = Light(rpLIGHTPOINT);
    EXPECT_FALSE(RpD3D9LightSetLocal(dark));  // radius 0
    RpLight *const ambient = Light(rpLIGHTAMBIENT);
    // With a radius above 0, only the light's type can be the reason for the refusal.
    RpLightSetRadius(ambient, 3.0f);
    EXPECT_FALSE(RpD3D9LightSetLocal(ambient));  // not a local type
    RpLight *const other = Light(0x90);
    RpLightSetRadius(other, 3.0f);
    EXPECT_FALSE(RpD3D9LightSetLocal(other));  // a type the device has no light for
    RpLight *const lit = Light(rpLIGHTPOINT);
    RpLightSetRadius(lit, 3.0f);
    EXPECT_TRUE(RpD3D9LightSetLocal(lit));
    EXPECT_EQ(RpD3D9LightGetIndex(dark), 0);
    EXPECT_EQ(RpD3D9LightGetIndex(ambient), 1);
    EXPECT_EQ(RpD3D9LightGetIndex(other), 2);
    EXPECT_EQ(RpD3D9LightGetIndex(lit), 3);
    RpD3D9LightsApply(1);
    EXPECT_EQ(Enabled(4), (std::vector<bool>{false, false, false, true}));
    // The three refused lights must give back their indices as well, or the next light would not
    // start at 0.
    for (RpLight *light : {dark, ambient, other, lit}) {
        RpLightDestroy(light);
    }
    // Every index is free again: the allocator starts over.
    RpLight *const next = Light(rpLIGHTDIRECTIONAL);
    RpD3D9LightSetDirectional(next);
    EXPECT_EQ(RpD3D9LightGetIndex(next), 0);
    RpD3D9LightsApply(1);
    RpLightDestroy(next);
}

TEST_F(D3D9LightTest, AmbientAloneLeavesLightingOnWithNoLightEnabled)
{
    RwBBox box = {{10, 10, 10}, {-10, -10, -10}};
    RpWorld *const world = RpWorldCreate(&box);
    RpLight *const ambient = RpLightCreate(rpLIGHTAMBIENT);
    RpWorldAddLight(world, ambient);
    RpWorldAddCamera(world, camera);
    // RpD3D9LightsSetGlobal takes no world, so the light and the camera are added to the world and
    // rendering is begun before it is called.
    Begin();
    EXPECT_TRUE(RpD3D9LightsSetGlobal(rpLIGHTLIGHTWORLD));
    RpD3D9LightsApply(1);
    RwUInt32 lighting = 0;
    RwD3D9GetRenderState(gfx::RS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, 1u);
    // Ambient light takes no device light: it is gathered in the colour checked next.
    EXPECT_EQ(Enabled(2), (std::vector<bool>{false, false}));
    EXPECT_FLOAT_EQ(rwD3D9AmbientLightColour()[0], 1.0f);
    End();
    // The camera and the light leave the world before it is destroyed. The camera belongs to the
    // fixture.
    RpWorldRemoveCamera(world, camera);
    RpWorldRemoveLight(world, ambient);
    RpLightDestroy(ambient);
    RpWorldDestroy(world);
}

}  // namespace
}  // namespace world_test
