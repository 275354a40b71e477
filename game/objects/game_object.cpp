/*
 * Runs the activity life of game objects. Two flags drive it: m_active says the object was
 * activated, m_running that it is not suspended, and the five callbacks are meant to be subscribed
 * only while both hold. Activate hooks UpdateSuspension to the running tick, and that check calls
 * Resume or Suspend when the answer of IsSuspended no longer matches m_running; these in turn
 * subscribe or unsubscribe the callbacks. The rest finds inactive objects by name and copies a
 * physics body's pose into a clump's frame.
 */
#include "game/objects/game_object.h"

#include "engine/core/frame.h"
#include "engine/core/random.h"
#include "engine/world/clump.h"
#include "framework/entities/entity_registry.h"
#include "framework/shell/logic_manager.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"

#include <vector>

namespace {

// Every subscription of a game object carries this debug name.
constexpr const char *kSubscriptionName = "UnknownName";

}  // namespace

CGameObject::CGameObject(const AttributePacket &packet) : CAttributeHandler(packet) {}

CGameObject::~CGameObject()
{
    if (m_active)
        CGameObject::Deactivate();
}

void CGameObject::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        uint32_t value = 0;
        if (it.GetCommandId() == kCmdAutoActivate && it.GetCommand().ReadUInt32(value))
            m_autoActivate = value != 0;
    }
}

void CGameObject::OnStreamProcessed()
{
    if (m_autoActivate && !IsActive())
        Activate();
}

void CGameObject::OnFirstStreamProcessed() { CAttributeHandler::OnFirstStreamProcessed(); }

void CGameObject::Activate()
{
    if (m_active)
        return;
    // This subscription stays through a suspension, unlike the five callbacks; without it nothing
    // would notice that the object may run again.
    RunningTickEvent.AddDelegate(this, &CGameObject::UpdateSuspension, kSuspensionCheckPriority, kSubscriptionName);
    m_active = true;
    // Overwrites any state set by SetRunning or SetNotRunning while the object was inactive.
    m_running = !IsSuspended();
    if (m_running)
        Resume();
}

void CGameObject::Deactivate()
{
    if (!m_active)
        return;
    RunningTickEvent.RemoveDelegate(this, &CGameObject::UpdateSuspension);
    m_active = false;
    // A suspended object has already run Suspend, so it is not called a second time.
    if (m_running) {
        Suspend();
        m_running = false;
    }
}

void CGameObject::UpdateSuspension()
{
    const bool suspended = IsSuspended();
    // Resume and Suspend run only on a change of state, with the flag already updated when they
    // are called.
    if (suspended && m_running) {
        m_running = false;
        if (m_active)
            Suspend();
    } else if (!suspended && !m_running) {
        m_running = true;
        if (m_active)
            Resume();
    }
}

void CGameObject::RegisterCallbacks()
{
    // A second set would call every callback twice per frame.
    if (m_callbacksSubscribed)
        return;
    RunningTickEvent.AddDelegate(this, &CGameObject::CallUpdate, kCallbackPriority, kSubscriptionName);
    if (CEvent<CVoid> *const event = CGameRenderEvents::PreRender())
        event->AddDelegate(this, &CGameObject::CallPreRender, kCallbackPriority, kSubscriptionName);
    if (CEvent<CVoid> *const event = CGameRenderEvents::PostRender())
        event->AddDelegate(this, &CGameObject::CallPostRender, kCallbackPriority, kSubscriptionName);
    // The level's world, which its scene made; none is made here (outside a level there is
    // none, and one made here would outlive the level and carry its settings into the next).
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting()) {
        world->m_EventPrePhysicsStep.AddDelegate(this, &CGameObject::CallPrePhysicsStep, kCallbackPriority,
                                                 kSubscriptionName);
        // Only this subscription uses the adjustable priority, which is why SetUpdatePriority
        // moves it and no other.
        world->m_EventPostPhysicsStep.AddDelegate(this, &CGameObject::CallPostPhysicsStep, m_updatePriority,
                                                  kSubscriptionName);
    }
    // Set even when an event or the world was missing, so one that appears later is picked up only
    // after the callbacks are unregistered and registered again.
    m_callbacksSubscribed = true;
}

void CGameObject::UnregisterCallbacks()
{
    if (!m_callbacksSubscribed)
        return;
    RunningTickEvent.RemoveDelegate(this, &CGameObject::CallUpdate);
    if (CEvent<CVoid> *const event = CGameRenderEvents::PreRender())
        event->RemoveDelegate(this, &CGameObject::CallPreRender);
    if (CEvent<CVoid> *const event = CGameRenderEvents::PostRender())
        event->RemoveDelegate(this, &CGameObject::CallPostRender);
    // A world that has gone took its subscriptions with it; none is made here.
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting()) {
        world->m_EventPrePhysicsStep.RemoveDelegate(this, &CGameObject::CallPrePhysicsStep);
        world->m_EventPostPhysicsStep.RemoveDelegate(this, &CGameObject::CallPostPhysicsStep);
    }
    m_callbacksSubscribed = false;
}

void CGameObject::Resume() { RegisterCallbacks(); }
void CGameObject::Suspend() { UnregisterCallbacks(); }

void CGameObject::SetRunning()
{
    // Only a change resumes: a running object resumed again would subscribe twice.
    const bool wasRunning = m_running;
    m_running = true;
    if (m_active && !wasRunning)
        Resume();
}

void CGameObject::SetNotRunning()
{
    const bool wasRunning = m_running;
    // On an active object this lasts until the next tick's check, which resumes it if
    // IsSuspended() returns false.
    m_running = false;
    if (m_active && wasRunning)
        Suspend();
}

void CGameObject::SetUpdatePriority(int priority)
{
    if (priority == m_updatePriority)
        return;
    // Kept even while unsubscribed; RegisterCallbacks reads it the next time.
    m_updatePriority = priority;
    if (!m_callbacksSubscribed)
        return;
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting()) {
        // The priority is given when subscribing, so a change means removing the delegate and
        // adding it again.
        world->m_EventPostPhysicsStep.RemoveDelegate(this, &CGameObject::CallPostPhysicsStep);
        world->m_EventPostPhysicsStep.AddDelegate(this, &CGameObject::CallPostPhysicsStep, m_updatePriority,
                                                  kSubscriptionName);
    }
}

namespace {

// The game objects under the name in name-index order, up to the first entity that is not one.
template <class Visit>
void WalkGameObjectsNamed(const char *name, Visit visit)
{
    if (!name)
        return;
    for (RWS::CAttributeHandler *handler = EntityRegistry::FindByName(name); handler;
         handler = handler->GetNextWithSameName()) {
        // The visitor returns true to go on and false to stop; an entity of another type also ends
        // the walk, even when game objects follow it.
        auto *const object = dynamic_cast<CGameObject *>(handler);
        if (!object || !visit(object))
            return;
    }
}

}  // namespace

CGameObject *CGameObject::FindInactiveByName(const char *name)
{
    CGameObject *found = nullptr;
    WalkGameObjectsNamed(name, [&](CGameObject *object) {
        if (object->IsActive())
            return true;
        found = object;
        return false;
    });
    return found;
}

CGameObject *CGameObject::FindRandomInactiveByName(const char *name)
{
    std::vector<CGameObject *> inactive;
    WalkGameObjectsNamed(name, [&](CGameObject *object) {
        if (!object->IsActive())
            inactive.push_back(object);
        return true;
    });
    if (inactive.empty())
        return nullptr;
    // The remainder keeps the index in range: with 3 candidates and a draw of 10 the pick is index
    // 1. An empty list has to be turned away first, as a remainder by zero is undefined.
    return inactive[RwRandomNext() % inactive.size()];
}

void SetClumpFrameFromBody(RpClump *clump, const CPhysicsEntity *physicsEntity)
{
    if (!clump || !physicsEntity || !physicsEntity->GetRigidBody())
        return;
    RwFrame *const frame = RpClumpGetFrame(clump);
    if (!frame)
        return;
    const pkRigidBody *const body = physicsEntity->GetRigidBody();
    const pkQuaternion q = body->GetRotation();
    const pkVector4 &position = body->GetPosition();
    // Dividing by the squared length lets an unnormalised quaternion still give a pure rotation:
    // (0, 0, 1, 1) has norm 2 and s = 1, so right becomes (0, 1, 0) and up (-1, 0, 0), a quarter
    // turn about z.
    const float norm = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // A zero quaternion has no rotation to give; the identity stands in for it.
    const float s = norm > 0.0f ? 2.0f / norm : 0.0f;
    RwMatrix *const m = RwFrameGetMatrix(frame);
    m->right = RwV3d{1.0f - s * (q.y * q.y + q.z * q.z), s * (q.x * q.y + q.w * q.z), s * (q.x * q.z - q.w * q.y)};
    m->up = RwV3d{s * (q.x * q.y - q.w * q.z), 1.0f - s * (q.x * q.x + q.z * q.z), s * (q.y * q.z + q.w * q.x)};
    m->at = RwV3d{s * (q.x * q.z + q.w * q.y), s * (q.y * q.z - q.w * q.x), 1.0f - s * (q.x * q.x + q.y * q.y)};
    // Cleared because the translation below is added to whatever position is there.
    m->pos = RwV3d{0.0f, 0.0f, 0.0f};
    // The axes are written directly, so the matrix type has to be stated by hand.
    m->flags = rwMATRIXTYPEORTHONORMAL;
    const RwV3d translation{position.x, position.y, position.z};
    RwMatrixTranslate(m, &translation, rwCOMBINEPOSTCONCAT);
}
