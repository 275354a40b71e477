// The world tests' render fixture: the render singleton made and given the level's three worlds
// as its scene's, and every render event and step recorded by name.
#pragma once

#include "framework/levels/level_scene.h"
#include "framework/shell/logic_manager.h"
#include "render/render_services.h"
#include "render/wb_render.h"
#include "render_fixture.h"

#include <string>
#include <vector>

namespace render_test {

// Builds a scene of three empty worlds around the render singleton and lets tests put prelit
// squares into it. Step names reach the running test's own list through this pointer, because the
// observer lambda captures nothing. SetUp aims the pointer at that list and TearDown clears it
// again. Teardown runs from the users of the worlds down to the worlds themselves, so clumps and
// camera are detached before any world is destroyed.
inline std::vector<std::string> *g_steps = nullptr;

class WbRenderTest : public world_test::RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // RwBBox holds its upper corner first, so this spans -50 to 50 on each axis.
        RwBBox box = {{50, 50, 50}, {-50, -50, -50}};
        opaque = RpWorldCreate(&box);
        transparent = RpWorldCreate(&box);
        additive = RpWorldCreate(&box);
        scene = CLevelWorlds(opaque, transparent, additive);
        render = CWbRender::Create();
        render->SetLevelScene(&scene);
        g_steps = &steps;
        GetRenderServices().stepObserver = [](const char *step) {
            if (g_steps)
                g_steps->push_back(step);
        };
        CLogicManager::Reset();
        CLogicManager::Resume();  // running
    }
    void TearDown() override
    {
        // The observer goes first, so no later teardown step can write into a list that is about
        // to die with the fixture.
        GetRenderServices().stepObserver = nullptr;
        g_steps = nullptr;
        CWbRender::DestroyInstance();
        // Emptied before the worlds are destroyed, so the scene keeps no pointers to them.
        scene = CLevelWorlds();
        for (RpClump *clump : clumps) {
            if (RpClumpGetWorld(clump))
                RpWorldRemoveClump(RpClumpGetWorld(clump), clump);
            RpClumpDestroy(clump);
        }
        if (camera && RwCameraGetWorld(camera))
            RpWorldRemoveCamera(RwCameraGetWorld(camera), camera);
        for (RpWorld *world : {opaque, transparent, additive})
            if (world)
                RpWorldDestroy(world);
        CLogicManager::Reset();
        RenderTest::TearDown();
    }

    // A small prelit square of half-size `size` facing the camera, in the world.
    RpAtomic *Square(RpWorld *world, RwV3d at, RwReal size = 0.5f, RwRGBA colour = {255, 255, 255, 255})
    {
        // Corners run round the square from (-size, -size), so the triangles 0-1-2 and 0-2-3 share
        // the diagonal 0-2. The normals point along -z, towards a camera looking along +z.
        const std::vector<world_test::BuildVertex> v = {{{-size, -size, 0}, {0, 0, -1}, colour, {0, 0}},
                                                        {{-size, size, 0}, {0, 0, -1}, colour, {0, 0}},
                                                        {{size, size, 0}, {0, 0, -1}, colour, {0, 0}},
                                                        {{size, -size, 0}, {0, 0, -1}, colour, {0, 0}}};
        RpMaterial *const m = RpMaterialCreate();
        RpGeometry *const g = MakeGeometry(v, {{0, 1, 2, 0}, {0, 2, 3, 0}}, {m}, rpGEOMETRYPRELIT);
        RpMaterialDestroy(m);
        RpClump *const clump = MakeClump(g, at);
        RpGeometryDestroy(g);
        RpWorldAddClump(world, clump);
        // TearDown destroys every clump listed here, so the caller must not destroy the one behind
        // the returned atomic.
        clumps.push_back(clump);
        return FirstAtomic(clump);
    }

    RpWorld *opaque = nullptr;
    RpWorld *transparent = nullptr;
    RpWorld *additive = nullptr;
    CWbRender *render = nullptr;
    CLevelWorlds scene;  // the worlds as the scene the render singleton draws
    std::vector<std::string> steps;
    std::vector<RpClump *> clumps;
};

}  // namespace render_test
