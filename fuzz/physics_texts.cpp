// Arbitrary bytes as spring and floater texts: the collections read what groups there are and
// run an update on a body over a floor; every number read must be one the text holds.
// The world and its floor are made once for the run (making a kit world costs far more than
// an input); each input puts its own body in and takes it out again, and the world must hold
// just the floor afterwards.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "physics/floater_collection.h"
#include "physics/number_groups.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"
#include "physics/spring_collection.h"

namespace {

struct Floor {
    CPhysicsWorld *world = CPhysicsWorld::Create();
    pkRigidBody *body = nullptr;

    Floor()
    {
        pkBoxShape *const box = new pkBoxShape(pkVector4(50, 0.5f, 50), 0.0f);
        pkRigidBodyCinfo info;
        info.shape = box;
        info.position = pkVector4(0, -0.5f, 0);
        info.motionType = PK_MOTION_FIXED;
        info.collisionFilterInfo = 2;
        body = new pkRigidBody(info);
        box->RemoveReference();
        world->AddEntity(body);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Floor floor;
    const std::string text(reinterpret_cast<const char *>(data), size);  // stops at a zero byte
    CPhysicsWorld *const world = floor.world;
    {
        CPhysicsEntity board{uint32_t(CPhysicsEntityShape::Sphere)};
        board.SetCollisionLayer(17);
        board.MoveTo(pkVector4(0, 1, 0), pkQuaternion(), true);
        board.AddToWorld();
        CPhysSpringCollection springs;
        springs.LoadSprings(text.c_str());
        if (springs.GetNumSprings() > CPhysSpringCollection::kMaxSprings)
            __builtin_trap();
        springs.Update(&board, false);
        springs.Update(&board, true);
        CPhysFloaterCollection floaters(true);
        floaters.LoadFloaters(text.c_str());
        float splash = 0.0f;
        floaters.Update(&board, splash);
        floaters.Weaken(1.0f, 50.0f);
        world->Update();
        for (const auto &group : ReadNumberGroups(text.c_str(), 3, 1000))
            for (float v : group)
                if (std::isnan(v))
                    __builtin_trap();
        board.RemoveFromWorld();
    }
    if (world->GetEntities().size() != 1 || world->GetHkWorld()->GetNumEntities() != 1)
        __builtin_trap();
    return 0;
}
