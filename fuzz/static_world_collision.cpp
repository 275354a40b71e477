// Arbitrary bytes as a static world collision resource in a physics world: whatever loads is
// stepped with a falling sphere, cast at and queried, then unloaded; the world must be empty
// afterwards and the static world shape forgotten. The physics world is made once for the run
// (making a kit world costs far more than an input); each input's static world and sphere
// come and go in it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/stream.h"
#include "framework/runtime/debug_stream.h"
#include "physics/physics_world.h"
#include "physics/static_world_collision.h"

namespace {

void Quiet(const char *) {}

CPhysicsWorld *StartOnce()
{
    GetDebugStream().GetBuffer()->RemoveOutput(OutputToDebugger);
    GetDebugStream().GetBuffer()->AddOutput(Quiet);
    return CPhysicsWorld::Create();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CPhysicsWorld *const world = StartOnce();
    std::vector<uint8_t> bytes(data, data + size);
    bytes.reserve(1);
    RwMemory memory = {bytes.data(), RwUInt32(bytes.size())};
    RwStream stream;
    RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);

    uint32_t extra = 0;
    CPhysicsResource &handler = GetPhysicsResource();
    void *const resource = handler.Load("fuzz", kStaticWorldCollisionType, "", &stream, uint32_t(size), extra);
    if (resource) {
        pkSphereShape *const sphere = new pkSphereShape(0.5f);
        pkRigidBodyCinfo info;
        info.shape = sphere;
        info.position = pkVector4(0.3f, 2.0f, 0.2f);
        info.collisionFilterInfo = 17;
        pkRigidBody *const ball = new pkRigidBody(info);
        sphere->RemoveReference();
        world->AddEntity(ball);
        for (int i = 0; i < 5; ++i)
            world->Update();
        float fraction = 0.0f;
        pkVector4 normal;
        world->CastWorldRay(pkVector4(0.1f, 50, 0.1f), pkVector4(0.1f, -50, 0.1f), &fraction, &normal);
        world->QuerySphereAgainstStaticWorld(pkVector4(0, 0, 0), 1.0f);
        world->RemoveEntity(ball);
        ball->RemoveReference();
        if (!handler.UnLoad(kStaticWorldCollisionType, resource))
            __builtin_trap();
    }
    if (!world->GetEntities().empty() || world->GetStaticWorldShape() || world->GetHkWorld()->GetNumEntities() != 0)
        __builtin_trap();
    return 0;
}
