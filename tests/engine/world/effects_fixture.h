// The world library with material effects, hierarchical animation and skinning attached, on
// the software device, with a world holding the camera and helpers that draw one clump.
#pragma once

#include <vector>

#include "engine/world/hanim.h"
#include "engine/world/matfx.h"
#include "engine/world/skin.h"
#include "engine/world/uvanim.h"
#include "render_fixture.h"

namespace world_test {

class EffectsTest : public RenderTest {
protected:
    void AttachPlugins() override
    {
        ASSERT_TRUE(RtAnimInitialize());
        ASSERT_TRUE(RpHAnimPluginAttach());
        ASSERT_TRUE(RpUVAnimPluginAttach());
        ASSERT_TRUE(RpMaterialEffectsPluginAttach());
        ASSERT_TRUE(RpSkinPluginAttach());
    }

    void SetUp() override { Reopen(gfx::ProfileKind::Full); }

    void TearDown() override
    {
        Clear();
        RenderTest::TearDown();
    }

    void Reopen(gfx::ProfileKind profile)
    {
        Clear();
        Close();
        Open(profile);
        RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
        world = RpWorldCreate(&box);
        RpWorldAddCamera(world, camera);
        PlaceCamera({0, 0, -5});
    }

    // Everything made for the current engine, before it stops.
    virtual void Clear()
    {
        for (RpClump *c : clumps) {
            RpWorldRemoveClump(world, c);
            RpClumpDestroy(c);
        }
        clumps.clear();
        if (world) {
            RpWorldRemoveCamera(world, camera);
            RpWorldDestroy(world);
            world = nullptr;
        }
    }

    RpClump *AddClump(RpGeometry *geometry, RwV3d position = {0, 0, 0})
    {
        RpClump *const clump = MakeClump(geometry, position);
        RpWorldAddClump(world, clump);
        clumps.push_back(clump);
        return clump;
    }

    gfx::Image Frame(RwRGBA background = {0, 0, 0, 255})
    {
        Begin(background);
        RpWorldRender(world);
        return End();
    }

    // A square of side 2 at z = 0 facing the camera, texture coordinates (0, 0) at the top left.
    static void Square(RwRGBA prelit, std::vector<BuildVertex> *vertices, std::vector<BuildTriangle> *triangles)
    {
        const RwV3d n = {0, 0, -1};
        *vertices = {{{-1, 1, 0}, n, prelit, {0, 0}},
                     {{1, 1, 0}, n, prelit, {1, 0}},
                     {{-1, -1, 0}, n, prelit, {0, 1}},
                     {{1, -1, 0}, n, prelit, {1, 1}}};
        *triangles = {{0, 1, 2, 0}, {1, 3, 2, 0}};
    }

    RpWorld *world = nullptr;
    std::vector<RpClump *> clumps;
};

}  // namespace world_test
