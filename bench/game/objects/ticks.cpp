// The cost of game objects per running logic tick: suspended objects should cost one call
// (their suspension check) and running ones their five callbacks besides their own work.
#include "framework/entities/attribute_packet.h"
#include "framework/shell/logic_manager.h"
#include "game/objects/game_object.h"
#include "physics/physics_world.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The least a game object needs to be ticked. Its suspension answer is fixed at construction, so
// an object cannot change group during a run.
class IdleObject : public CGameObject {
public:
    IdleObject(const AttributePacket &packet, bool suspended) : CGameObject(packet), m_suspended(suspended) {}
    const char *GetClassName() const override { return "CIdleObject"; }
    void GetPosition2d(RwV2d &out) override { out = RwV2d{0.0f, 0.0f}; }
    bool IsSuspended() override { return m_suspended; }
    // The visible increment keeps the update from being optimised away while adding almost no work
    // of its own.
    void Update() override { benchmark::DoNotOptimize(++m_updates); }

private:
    bool m_suspended;
    int m_updates = 0;
};

void TickObjects(benchmark::State &state, bool suspended)
{
    // The library may call this function several times while it settles the iteration count, so
    // each call starts from a reset manager and undoes its setup at the end.
    CLogicManager::Reset();
    CLogicManager::RegisterMessages();
    CLogicManager::Resume();
    CPhysicsWorld::Create();
    AttributePacketWriter writer("CIdleObject");
    writer.InstanceId(RwsGuid{{1, 2, 3, 4}});
    const std::vector<uint8_t> bytes = writer.Finish();
    AttributePacket packet;
    AttributePacket::Open(bytes.data(), bytes.size(), packet);
    std::vector<std::unique_ptr<IdleObject>> objects;
    for (int64_t i = 0; i < state.range(0); ++i) {
        // Every object is built from the one packet and so from the same instance id; the vector
        // owns them.
        objects.push_back(std::make_unique<IdleObject>(packet, suspended));
        objects.back()->Activate();
    }
    for (auto _ : state)
        CLogicManager::Poll();
    // One iteration is one tick, so 1000 objects count as 1000 items and the rate is object ticks
    // per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // The objects go first, while the physics world and the manager's messages still exist; left
    // to the end of the scope, they would be destroyed after both.
    objects.clear();
    CPhysicsWorld::DestroyInstance();
    CLogicManager::UnRegisterMessages();
    CLogicManager::Reset();
}

void BM_TickSuspendedObjects(benchmark::State &state) { TickObjects(state, true); }
void BM_TickRunningObjects(benchmark::State &state) { TickObjects(state, false); }

}  // namespace

BENCHMARK(BM_TickSuspendedObjects)->Arg(100)->Arg(1000);
BENCHMARK(BM_TickRunningObjects)->Arg(100)->Arg(1000);
