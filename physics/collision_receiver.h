// What a game object shows the physics: its collision receiver (layer, begin and end of
// touching, whether it is the player) and the paired give and receive interfaces through which
// damage, projectile damage, health and pad effects change hands when two objects meet. Damage
// and health are whole points.
#pragma once

#include <cstdint>

class ICollisionEventReceiver {
public:
    // Each receiver gets the next serial number when it is made; a copy is a new receiver.
    ICollisionEventReceiver();
    ICollisionEventReceiver(const ICollisionEventReceiver &);
    ICollisionEventReceiver &operator=(const ICollisionEventReceiver &) { return *this; }
    // A receiver that goes leaves no pairs in the physics world's collision handler, so none of
    // its begin or end calls can come after it (whoever owned its bodies), and no caster's
    // cached answer names it as an owner.
    virtual ~ICollisionEventReceiver();

    virtual uint32_t GetCollisionLayer() = 0;
    // The two objects started touching.
    virtual void OnCollision(ICollisionEventReceiver *other) = 0;
    // The two objects stopped touching.
    virtual void OnSeparate(ICollisionEventReceiver *other) = 0;
    virtual bool IsPlayer() { return false; }

    // The order receivers were made in: contact pairs are ordered by it, so that one run
    // dispatches its collisions in the same order as the next.
    uint64_t GetReceiverSerial() const { return m_receiverSerial; }

private:
    uint64_t m_receiverSerial;
};

class IGivesDamage {
public:
    virtual ~IGivesDamage() = default;
    // Leaves both outputs as they are when this giver deals the receiver no damage.
    virtual void GiveDamage(ICollisionEventReceiver *receiver, uint32_t &amount, bool &flag) = 0;
};

class IReceivesDamage {
public:
    virtual ~IReceivesDamage() = default;
    virtual void ReceiveDamage(uint32_t amount, bool flag, bool force) = 0;
};

class IGivesProjectileDamage {
public:
    virtual ~IGivesProjectileDamage() = default;
    virtual void GiveProjectileDamage(ICollisionEventReceiver *receiver, uint32_t &amount, bool &fromPlayer) = 0;
};

class IReceivesProjectileDamage {
public:
    virtual ~IReceivesProjectileDamage() = default;
    virtual void ReceiveProjectileDamage(uint32_t amount, bool fromPlayer, bool force) = 0;
};

class IGivesHealth {
public:
    virtual ~IGivesHealth() = default;
    virtual uint32_t GiveHealth(ICollisionEventReceiver *receiver) = 0;
};

class IReceivesHealth {
public:
    virtual ~IReceivesHealth() = default;
    virtual void ReceiveHealth(uint32_t amount) = 0;
};

// Pad effect types: 0 speed, 1 shield, 2 jump, 3 machine gun, 4 missile launcher, 5 smart bomb.
class IGivesPadEffect {
public:
    virtual ~IGivesPadEffect() = default;
    virtual int GetPadEffect(ICollisionEventReceiver *receiver) = 0;
};

class IReceivesPadEffect {
public:
    virtual ~IReceivesPadEffect() = default;
    virtual void ReceivePadEffect(int type) = 0;
};
