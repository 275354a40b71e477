#include "physics/collision_receiver.h"

#include "physics/collision_handler.h"
#include "physics/interval_caster.h"
#include "physics/physics_world.h"

namespace {

// Main thread only, as every receiver is made and destroyed there.
uint64_t g_nextReceiverSerial = 1;

}  // namespace

ICollisionEventReceiver::ICollisionEventReceiver() : m_receiverSerial(g_nextReceiverSerial++) {}

ICollisionEventReceiver::ICollisionEventReceiver(const ICollisionEventReceiver &)
    : m_receiverSerial(g_nextReceiverSerial++)
{}

ICollisionEventReceiver::~ICollisionEventReceiver()
{
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
        if (CTovrandelCollisionHandler *const handler = world->GetCollisionHandler())
            handler->ForgetReceiver(this);
    // Nor may a caster's answer name it as the owner of what it found.
    CIntervalCasterBase::ForgetOwner(this);
}
