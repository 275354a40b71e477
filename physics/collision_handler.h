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
    // The receiver made first comes first; pairs are ordered by the receivers' serial numbers
    // (first members, then second), never by address, so the order is the same in every run.
    using ContactPair = std::pair<ICollisionEventReceiver *, ICollisionEventReceiver *>;
    struct ContactPairOrder {
        bool operator()(const ContactPair &a, const ContactPair &b) const
        {
            const uint64_t a1 = a.first->GetReceiverSerial(), b1 = b.first->GetReceiverSerial();
            if (a1 != b1)
                return a1 < b1;
            return a.second->GetReceiverSerial() < b.second->GetReceiverSerial();
        }
    };
    using ContactPairSet = std::set<ContactPair, ContactPairOrder>;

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

    const ContactPairSet &GetPreviousPairs() const { return *m_previous; }
    const ContactPairSet &GetCurrentPairs() const { return *m_current; }

    // Receiving object R takes from giving object G: damage, projectile damage, health, pad effect.
    static void ExchangeCollisionEffects(ICollisionEventReceiver *receiver, ICollisionEventReceiver *giver);

private:
    CPhysicsWorld *m_world;
    ContactPairSet m_sets[2];
    ContactPairSet *m_previous = &m_sets[0];
    ContactPairSet *m_current = &m_sets[1];
    ContactPairSet m_begin;
    bool m_dispatching = false;
    std::set<const ICollisionEventReceiver *> m_forgotten;  // while dispatching
};

// The receiver behind a collidable (its property key 0), or null.
ICollisionEventReceiver *GetCollidableOwner(const pkWorldObject *object);
