// The collision handler: turns the kit's contact reports and the phantoms' overlap pairs into
// per-step sets of touching pairs of game objects, and after each step exchanges the effects of
// every new pair and calls their begin, then the end of every pair that has gone.
#pragma once

#include "host/physics/kit_world.h"
#include "physics/collision_receiver.h"

#include <set>
#include <utility>

class CPhysicsWorld;

class CTovrandelCollisionHandler : public pkCollisionListener {
public:
    // Lower receiver first; pairs are ordered by the receivers' addresses.
    using ContactPair = std::pair<ICollisionEventReceiver *, ICollisionEventReceiver *>;

    // Subscribes DispatchEvents to the world's post-step event at priority -10.
    explicit CTovrandelCollisionHandler(CPhysicsWorld *world);
    ~CTovrandelCollisionHandler() override;
    CTovrandelCollisionHandler(const CTovrandelCollisionHandler &) = delete;
    CTovrandelCollisionHandler &operator=(const CTovrandelCollisionHandler &) = delete;

    // The kit's report: both sides rigid bodies with an owner under property key 0, or nothing.
    void ContactPointAdded(const pkContactPointEvent &event) override;
    void ContactPointConfirmed(const pkContactPointEvent &) override {}
    void ContactPointRemoved(const pkContactPointEvent &) override {}

    // A pair whose layers meet joins this step's set (and the begin set when it is new).
    virtual void RegisterPair(ICollisionEventReceiver *a, ICollisionEventReceiver *b);
    // After the step: effects and begins of the new pairs, ends of the pairs gone.
    void DispatchEvents();
    // Forgets every pair with the receiver, without end calls: its object is going away.
    void ForgetReceiver(const ICollisionEventReceiver *receiver);

    const std::set<ContactPair> &GetPreviousPairs() const { return *m_previous; }
    const std::set<ContactPair> &GetCurrentPairs() const { return *m_current; }

    // Receiving object R takes from giving object G: damage, projectile damage, health, pad effect.
    static void ExchangeCollisionEffects(ICollisionEventReceiver *receiver, ICollisionEventReceiver *giver);

private:
    CPhysicsWorld *m_world;
    std::set<ContactPair> m_sets[2];
    std::set<ContactPair> *m_previous = &m_sets[0];
    std::set<ContactPair> *m_current = &m_sets[1];
    std::set<ContactPair> m_begin;
    bool m_dispatching = false;
    std::set<const ICollisionEventReceiver *> m_forgotten;  // while dispatching
};

// The receiver behind a collidable (its property key 0), or null.
ICollisionEventReceiver *GetCollidableOwner(const pkWorldObject *object);
