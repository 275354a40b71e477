/*
 * Collects touching pairs of receivers during a physics step and delivers their effects and
 * callbacks after it. ContactPointAdded and other callers feed RegisterPair, which fills the
 * current set and, for pairs absent from the previous one, the begin set. DispatchEvents delivers
 * begins, then works out the ends by comparing the two sets, and swaps them for the next step. The
 * sets are ordered by serials read through the stored pointers, so ForgetReceiver has to run
 * before a receiver is destroyed.
 */
#include "physics/collision_handler.h"

#include "physics/collision_filter.h"
#include "physics/physics_world.h"

#include <vector>

// The cast is unchecked: whatever is stored under key 0 has to be an ICollisionEventReceiver
// pointer, as CAnimatedCollisionHull stores it.
ICollisionEventReceiver *GetCollidableOwner(const pkWorldObject *object)
{
    return object ? static_cast<ICollisionEventReceiver *>(object->GetProperty(0)) : nullptr;
}

CTovrandelCollisionHandler::CTovrandelCollisionHandler(CPhysicsWorld *world) : m_world(world)
{
    if (m_world)
        m_world->m_EventPostPhysicsStep.AddDelegate(this, &CTovrandelCollisionHandler::DispatchEvents, -10,
                                                    "CTovrandelCollisionHandler::DispatchEvents");
}

// Reaches into the world's event, so a world passed to the constructor has to outlive the handler.
CTovrandelCollisionHandler::~CTovrandelCollisionHandler()
{
    if (m_world)
        m_world->m_EventPostPhysicsStep.RemoveDelegate(this, &CTovrandelCollisionHandler::DispatchEvents);
}

// May run for several contact points of one pair; the sets reduce them to one entry.
void CTovrandelCollisionHandler::ContactPointAdded(const pkContactPointEvent &event)
{
    const pkWorldObject *const a = event.bodyA.root;
    const pkWorldObject *const b = event.bodyB.root;
    if (!a || !b || a->GetKind() != pkWorldObject::RIGID_BODY || b->GetKind() != pkWorldObject::RIGID_BODY)
        return;
    ICollisionEventReceiver *const ra = GetCollidableOwner(a);
    ICollisionEventReceiver *const rb = GetCollidableOwner(b);
    if (ra && rb)
        RegisterPair(ra, rb);
}

void CTovrandelCollisionHandler::RegisterPair(ICollisionEventReceiver *a, ICollisionEventReceiver *b)
{
    if (!a || !b || !IsLayerPairEnabled(a->GetCollisionLayer(), b->GetCollisionLayer()))
        return;
    // The lower serial goes first, so a report of serials 7 and 3 gives the same key as one of 3
    // and 7.
    const ContactPair pair = a->GetReceiverSerial() < b->GetReceiverSerial() ? ContactPair(a, b) : ContactPair(b, a);
    if (!m_previous->count(pair))
        m_begin.insert(pair);
    m_current->insert(pair);
}

// Works in one direction only, so DispatchEvents calls it twice with the roles swapped. Each
// effect needs both sides to implement the matching interfaces. Plain damage is passed on even
// when the amount is 0, unlike projectile damage.
void CTovrandelCollisionHandler::ExchangeCollisionEffects(ICollisionEventReceiver *receiver,
                                                          ICollisionEventReceiver *giver)
{
    if (auto *const g = dynamic_cast<IGivesDamage *>(giver))
        if (auto *const r = dynamic_cast<IReceivesDamage *>(receiver)) {
            uint32_t amount = 0;
            bool flag = false;
            g->GiveDamage(receiver, amount, flag);
            r->ReceiveDamage(amount, flag, false);
        }
    if (auto *const g = dynamic_cast<IGivesProjectileDamage *>(giver))
        if (auto *const r = dynamic_cast<IReceivesProjectileDamage *>(receiver)) {
            uint32_t amount = 0;
            bool fromPlayer = false;
            g->GiveProjectileDamage(receiver, amount, fromPlayer);
            // A projectile spent on an earlier hit gives none: its touch is no hit.
            if (amount > 0)
                r->ReceiveProjectileDamage(amount, fromPlayer, false);
        }
    if (auto *const g = dynamic_cast<IGivesHealth *>(giver))
        if (auto *const r = dynamic_cast<IReceivesHealth *>(receiver))
            r->ReceiveHealth(g->GiveHealth(receiver));
    if (auto *const g = dynamic_cast<IGivesPadEffect *>(giver))
        if (auto *const r = dynamic_cast<IReceivesPadEffect *>(receiver))
            r->ReceivePadEffect(g->GetPadEffect(receiver));
}

void CTovrandelCollisionHandler::DispatchEvents()
{
    // The calls may delete objects (which then forget their pairs here): work on copies and
    // skip any pair whose member has been forgotten since.
    m_dispatching = true;
    m_forgotten.clear();
    // Compares addresses only, so it can be asked about a receiver that has already been deleted.
    // It is repeated after each call because that call may have deleted either member.
    const auto gone = [this](const ContactPair &p) {
        return m_forgotten.count(p.first) || m_forgotten.count(p.second);
    };
    const std::vector<ContactPair> begins(m_begin.begin(), m_begin.end());
    // Emptied before the calls, so that a new pair registered by one of them waits here for the
    // next dispatch.
    m_begin.clear();
    for (const ContactPair &p : begins) {
        if (gone(p))
            continue;
        ExchangeCollisionEffects(p.first, p.second);
        if (gone(p))
            continue;
        ExchangeCollisionEffects(p.second, p.first);
        if (gone(p))
            continue;
        p.first->OnCollision(p.second);
        if (gone(p))
            continue;
        p.second->OnCollision(p.first);
    }
    // Gathered after the begins, when pairs forgotten during those calls have already left both
    // sets.
    std::vector<ContactPair> ends;
    for (const ContactPair &p : *m_previous)
        if (!m_current->count(p))
            ends.push_back(p);
    for (const ContactPair &p : ends) {
        if (gone(p))
            continue;
        p.first->OnSeparate(p.second);
        if (gone(p))
            continue;
        p.second->OnSeparate(p.first);
    }
    // This step's pairs become the previous ones, and the old set is emptied for reuse. Only the
    // pointers change places.
    std::swap(m_previous, m_current);
    m_current->clear();
    // Pairs registered during the calls belong to the next step's sets already.
    m_dispatching = false;
    m_forgotten.clear();
}

void CTovrandelCollisionHandler::ForgetReceiver(const ICollisionEventReceiver *receiver)
{
    if (!receiver)
        return;
    const auto drop = [receiver](ContactPairSet &set) {
        // Matches by address and erases by iterator, so no serial is read from the receiver that
        // is going away.
        for (auto it = set.begin(); it != set.end();)
            it = (it->first == receiver || it->second == receiver) ? set.erase(it) : std::next(it);
    };
    drop(m_sets[0]);
    drop(m_sets[1]);
    drop(m_begin);
    // DispatchEvents is then walking its own copies, which the erasing above does not reach.
    if (m_dispatching)
        m_forgotten.insert(receiver);
}
