/*
 * Answers ray and sphere questions at intervals and collects the pairs that the kit reports for
 * overlap queries. Cast adds up tick time and, when the interval has passed, calls the derived
 * DoCast and refreshes m_cached; in between it copies out the old answer. The living casters form
 * a doubly linked list through s_firstCaster, which the Forget functions walk to clear pointers
 * that are about to go stale. The collectors receive pairs during a query and are read after it.
 */
#include "physics/interval_caster.h"

#include "engine/core/random.h"
#include "physics/collision_filter.h"
#include "physics/collision_handler.h"
#include "physics/physics_world.h"

namespace {

// The time one call of Cast stands for, so the intervals hold only if Cast is called once per
// tick, 50 times a second.
constexpr float kTickSeconds = 0.02f;

// A phase within the interval, so that casters made in the same tick cast in different ones.
float RandomPhase(float interval) { return interval * float(double(RwRandomNext()) / 4294967296.0); }

}  // namespace

CIntervalCasterBase *CIntervalCasterBase::s_firstCaster = nullptr;

CIntervalCasterBase::CIntervalCasterBase()
{
    // Uses the default interval of 0.3; SetInterval draws a new phase for its own.
    m_accumulated = RandomPhase(m_interval);
    m_nextCaster = s_firstCaster;
    if (s_firstCaster)
        s_firstCaster->m_previousCaster = this;
    s_firstCaster = this;
}

CIntervalCasterBase::~CIntervalCasterBase()
{
    // A caster with no predecessor is the head of the list, so the head has to move on instead.
    if (m_previousCaster)
        m_previousCaster->m_nextCaster = m_nextCaster;
    else
        s_firstCaster = m_nextCaster;
    if (m_nextCaster)
        m_nextCaster->m_previousCaster = m_previousCaster;
}

void CIntervalCasterBase::DropAnswer()
{
    // The position is left as it is, since hit 0 says that there is nothing at it. The accumulated
    // time stays too, so the next cast comes no sooner.
    m_cached.hit = 0;
    m_cached.collidable = nullptr;
    m_cached.body = nullptr;
    m_cached.phantom = nullptr;
    m_cached.owner = nullptr;
}

void CIntervalCasterBase::ForgetCollidable(const pkWorldObject *object)
{
    if (!object)
        return;
    for (CIntervalCasterBase *caster = s_firstCaster; caster; caster = caster->m_nextCaster) {
        // Compares addresses without looking into the object.
        const CasterResult &cached = caster->m_cached;
        if (cached.collidable == object || cached.body == object || cached.phantom == object)
            caster->DropAnswer();
    }
}

void CIntervalCasterBase::ForgetAllAnswers()
{
    for (CIntervalCasterBase *caster = s_firstCaster; caster; caster = caster->m_nextCaster)
        caster->DropAnswer();
}

void CIntervalCasterBase::ForgetOwner(const ICollisionEventReceiver *owner)
{
    if (!owner)
        return;
    for (CIntervalCasterBase *caster = s_firstCaster; caster; caster = caster->m_nextCaster)
        if (caster->m_cached.owner == owner)
            caster->m_cached.owner = nullptr;  // the body it owned may still be in the world
}

void CIntervalCasterBase::SetInterval(float seconds)
{
    m_interval = seconds;
    m_accumulated = RandomPhase(seconds);
}

void CIntervalCasterBase::Cast(const pkVector4 &from, const pkVector4 &to, CasterResult &out)
{
    m_accumulated += kTickSeconds;
    if (m_accumulated > m_interval) {
        // Subtracting the interval instead of clearing keeps the remainder, so the average rate
        // holds: at interval 0.3, a time of 0.29 becomes 0.31, casts and leaves 0.01.
        m_accumulated -= m_interval;
        const pkWorldObject *const collidable = DoCast(from, to, m_layer);
        m_cached.collidable = collidable;
        if (!collidable) {
            m_cached.hit = 0;
            m_cached.body = nullptr;
            m_cached.phantom = nullptr;
            m_cached.owner = nullptr;
        } else if (collidable->GetKind() == pkWorldObject::RIGID_BODY) {
            // GetKind decides the cast to the derived type; body and phantom are never both set in
            // one answer.
            const auto *const body = static_cast<const pkRigidBody *>(collidable);
            m_cached.body = body;
            m_cached.phantom = nullptr;
            m_cached.owner = GetCollidableOwner(body);
            const pkVector4 &p = body->GetPosition();
            m_cached.position[0] = p.x;
            m_cached.position[1] = p.y;
            m_cached.position[2] = p.z;
            m_cached.hit = 1;
        } else {
            // The kit's only phantom kind is the shape phantom.
            const auto *const phantom = static_cast<const pkShapePhantom *>(collidable);
            m_cached.body = nullptr;
            m_cached.phantom = phantom;
            m_cached.owner = nullptr;
            const pkVector4 p = phantom->GetTransform().translation;
            m_cached.position[0] = p.x;
            m_cached.position[1] = p.y;
            m_cached.position[2] = p.z;
            m_cached.hit = 1;
        }
    }
    out = m_cached;
}

const pkWorldObject *CIntervalRaycaster::DoCast(const pkVector4 &from, const pkVector4 &to, uint32_t layer)
{
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    return world ? world->CastRay(from, to, layer) : nullptr;
}

CIntervalSphereCaster::CIntervalSphereCaster(float radius) { MakePhantom(radius); }

CIntervalSphereCaster::~CIntervalSphereCaster() { DropPhantom(); }

void CIntervalSphereCaster::MakePhantom(float radius)
{
    // The phantom keeps its own reference to the sphere, so the one from new is dropped here. If
    // there is no physics world yet, the phantom stays outside and DoCast finds nothing.
    auto *const sphere = new pkSphereShape(radius);
    m_phantom = new pkShapePhantom(sphere, pkTransform::Identity(), kLayerBlastSphere);
    sphere->RemoveReference();
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
        world->AddPhantom(m_phantom);
}

void CIntervalSphereCaster::DropPhantom()
{
    if (!m_phantom)
        return;
    // Leaves the world before the reference goes, and the null pointer afterwards makes a second
    // call do nothing.
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
        world->RemovePhantom(m_phantom);
    m_phantom->RemoveReference();
    m_phantom = nullptr;
}

void CIntervalSphereCaster::SetRadius(float radius)
{
    // The radius is fixed in the shape, so a new size needs a new phantom.
    DropPhantom();
    MakePhantom(radius);
}

const pkWorldObject *CIntervalSphereCaster::DoCast(const pkVector4 &from, const pkVector4 &, uint32_t layer)
{
    if (!m_phantom || !m_phantom->GetWorld())
        return nullptr;
    // Layer and position are set before the query, which runs with the phantom as it stands; the
    // layer given at creation lasts until the first test.
    m_phantom->SetCollisionFilterInfo(layer);
    pkTransform t = m_phantom->GetTransform();
    t.translation = pkVector4(from.x, from.y, from.z);
    m_phantom->SetTransform(t);
    CCollisionCollector collector(nullptr, m_phantom);
    m_phantom->GetWorld()->GetPhantomPenetrations(m_phantom, collector);
    return collector.GetFound();
}

void CCollisionCollector::AddCdBodyPair(const pkCdBody &a, const pkCdBody &b)
{
    // The pair may name the own object on either side; a pair without it is passed over, and
    // otherwise the opposite side is the find.
    if (a.root != m_own && b.root != m_own)
        return;
    m_found = a.root == m_own ? b.root : a.root;
    SetEarlyOut();
}

void CPhantomCollisionCollector::AddCdBodyPair(const pkCdBody &a, const pkCdBody &b)
{
    ICollisionEventReceiver *const ra = GetCollidableOwner(a.root);
    ICollisionEventReceiver *const rb = GetCollidableOwner(b.root);
    // Pairs with an ownerless side are not registered but still counted. There is no early out, as
    // the handler needs every overlap and not just the first.
    if (ra && rb && m_receiver)
        m_receiver->RegisterPair(ra, rb);
    ++m_pairs;
}

void CPlayerShipCollector::AddCdBodyPair(const pkCdBody &a, const pkCdBody &b)
{
    if ((a.root && a.root->HasProperty(1)) || (b.root && b.root->HasProperty(1))) {
        m_found = true;
        SetEarlyOut();
    }
}

bool IsPlayerShipInPhantom(const pkShapePhantom *phantom)
{
    // A phantom outside a world has nothing to be tested against, so the answer is false.
    if (!phantom || !phantom->GetWorld())
        return false;
    CPlayerShipCollector collector;
    phantom->GetWorld()->GetPhantomPenetrations(phantom, collector);
    return collector.IsFound();
}

CShapePhantom::CShapePhantom(const pkShape *shape, const pkTransform &transform)
    : m_phantom(new pkShapePhantom(shape, transform, kLayerTrigger))
{}

// Gives back the reference from new and does not take the phantom out of a world; whoever added it
// there has to do that.
CShapePhantom::~CShapePhantom() { m_phantom->RemoveReference(); }
