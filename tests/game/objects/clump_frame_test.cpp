/*
 * Checks that a clump's frame is given the same matrix as a physics body. One clump, frame and
 * body serve every case: the body is moved, its pose copied to the frame, and the frame's matrix
 * compared with the body's own, row by row. Null arguments are tried last.
 */
#include "engine/core/frame.h"
#include "engine/world/clump.h"
#include "engine/world/world_attach.h"
#include "game/objects/game_object.h"
#include "physics/physics_entity.h"
#include "tests/support/engine_fixture.h"

#include <cmath>

namespace {

class ClumpFrameFromBody : public engine_test::EngineTest {
protected:
    // Clumps belong to the world plugin, which has to be attached before any is created.
    void RegisterPlugins() override { ASSERT_TRUE(RpWorldPluginAttach()); }
};

TEST_F(ClumpFrameFromBody, TheFrameTakesTheBodysRotationAndPosition)
{
    RpClump *const clump = RpClumpCreate();
    RwFrame *const frame = RwFrameCreate();
    RpClumpSetFrame(clump, frame);
    CPhysicsEntity body(CPhysicsEntityShape::Sphere);
    const struct {
        pkVector4 axis;
        float angle;
        pkVector4 position;
    } cases[] = {
        {pkVector4(0, 1, 0), 1.5707964f, pkVector4(3, 4, 5)},
        {pkVector4(1, 0, 0), 0.5f, pkVector4(-1, 0, 2)},
        {pkVector4(0, 0, 1), 0.0f, pkVector4(0, 0, 0)},
    };
    // The last case has no rotation and sits at the origin, so values left in the frame by the
    // case before would show up as differences.
    for (const auto &c : cases) {
        ASSERT_TRUE(body.MoveTo(c.position, pkQuaternion::FromAxisAngle(c.axis, c.angle), true));
        SetClumpFrameFromBody(clump, &body);
        RwMatrix expected;
        body.GetMatrix(&expected);
        const RwMatrix *const m = RwFrameGetMatrix(frame);
        const RwV3d *const rows[4] = {&m->right, &m->up, &m->at, &m->pos};
        const RwV3d *const want[4] = {&expected.right, &expected.up, &expected.at, &expected.pos};
        for (int r = 0; r < 4; ++r) {
            // Compared within 1e-5 because rotations are built from rounded floats.
            EXPECT_NEAR(rows[r]->x, want[r]->x, 1e-5f) << c.angle << " row " << r;
            EXPECT_NEAR(rows[r]->y, want[r]->y, 1e-5f) << c.angle << " row " << r;
            EXPECT_NEAR(rows[r]->z, want[r]->z, 1e-5f) << c.angle << " row " << r;
        }
    }
    // Without a clump or a body nothing is touched.
    SetClumpFrameFromBody(nullptr, &body);
    SetClumpFrameFromBody(clump, nullptr);
    RpClumpDestroy(clump);
}

}  // namespace
