// The two reusable halves of the damage exchange between colliding objects: a health store
// that receives damage and reports death (CDamageableObject), and a damage amount given on
// contact, optionally only once (CDamageInflictor). Both are parts of entity classes, not
// entities: the owner constructs them with its creation packet, calls their HandleAttributes
// from its own and answers their GetName with its instance name.
#pragma once

#include "framework/entities/attribute_packet.h"
#include "framework/shared/event.h"
#include "physics/collision_receiver.h"

#include <cstdint>

class IVehicle;

// How the player died, as the scripts number it.
enum DeathCause : int {
    DEATH_CAUSE_EXPLODED = 0,
    DEATH_CAUSE_FALLING = 1,
    DEATH_CAUSE_COLLISION = 2,
    DEATH_CAUSE_CRUSHED = 3,
    DEATH_CAUSE_ELECTROCUTION = 4,
    DEATH_CAUSE_KILLEDBYENEMY = 5,
    DEATH_CAUSE_SLICED = 6,
};

// The player as the damage rules reach it. The player object lends itself here for as long as
// it exists (Install, then Remove before it dies); without one no death cause is recorded.
class IPlayerDamageLink {
public:
    virtual ~IPlayerDamageLink() = default;
    // The vehicle the player drives now, or null.
    virtual IVehicle *GetPlayerVehicle() = 0;
    // Records the cause and counts one more death, every call.
    virtual void SetDeathCause(int cause) = 0;
    // The player lies dead until its board is brought back for a new life.
    virtual bool HasDied() const = 0;
    // What every hazard, robot and shot that kills the player calls: the cause is set only on a
    // living player, so that a dead board touched again, by the same thing or by another, dies
    // no second time.
    void Kill(int cause);

    static void Install(IPlayerDamageLink *player);
    // Only the installed player takes itself away.
    static void Remove(IPlayerDamageLink *player);
    static IPlayerDamageLink *Get();
};

class CDamageableObject : public IReceivesDamage, public IReceivesProjectileDamage {
public:
    static const char *TypeName() { return "CDamageableObject"; }
    static const char *GetScriptTypeName() { return "CDamageableObject*"; }
    static constexpr uint32_t kDefaultHealth = 10;

    enum Command : uint32_t {
        kCmdHealth = 0,                   // u32: health and maximum health
        kCmdAcceptsProjectileDamage = 1,  // u32: nonzero accepts
        kCmdAcceptsDamage = 2,            // u32: nonzero accepts
    };

    // Health and maximum health come from command 0 of the section when it is there (without
    // notification), else both are 10.
    explicit CDamageableObject(const AttributePacket &packet);
    ~CDamageableObject() override = default;
    CDamageableObject(const CDamageableObject &) = delete;
    CDamageableObject &operator=(const CDamageableObject &) = delete;

    // Ignored unless damage is accepted, overridden or forced, and once the health is 0.
    void ReceiveDamage(uint32_t amount, bool flag, bool force) override;
    // Only projectiles fired by the player do damage, and only where projectile damage is
    // accepted, overridden or forced. An enemy projectile hitting an object that accepts
    // projectile damage records the player's death by electrocution when that object is the
    // vehicle the player drives.
    void ReceiveProjectileDamage(uint32_t amount, bool firedByPlayer, bool force) override;

    virtual const char *GetClassName() const { return TypeName(); }
    // Reads the whole section; a health command notifies the new health.
    virtual void HandleAttributes(const AttributePacket &packet);
    // The owning entity's instance name.
    virtual const char *GetName() const = 0;
    virtual uint32_t GetHealth() const { return m_health; }
    virtual void SetDamageOverride(bool on) { m_damageOverride = on; }
    virtual void SetProjectileDamageOverride(bool on) { m_projectileDamageOverride = on; }
    // The owner's reaction to its death; the death event follows.
    virtual void OnKilled() = 0;
    // Raises the health-changed event with the name and the health; the flag is not used.
    virtual void NotifyHealthChanged(bool flag);
    virtual void RaiseDeathEvent();

    // Back to full health, notified.
    void ResetHealth();
    uint32_t GetMaxHealth() const { return m_maxHealth; }
    void SetMaxHealth(uint32_t value) { m_maxHealth = value; }
    // Damage without the acceptance tests.
    void ApplyDamage(uint32_t amount, bool flag);
    bool IsDead() const { return m_health == 0; }
    bool AcceptsDamage() const { return m_acceptsDamage; }
    bool AcceptsProjectileDamage() const { return m_acceptsProjectileDamage; }

    // Raised with the instance name.
    CEvent<const char *> m_EventDeath;
    // Raised with the instance name and the new health.
    CEvent<const char *, unsigned int> m_EventHealthChanged;

    // The class table "CDamageableObject*": ResetHealth, GetHealth, GetMaxHealth.
    static void BindScript();

private:
    uint32_t m_health = kDefaultHealth;
    uint32_t m_maxHealth = kDefaultHealth;
    bool m_acceptsDamage = true;
    bool m_acceptsProjectileDamage = true;
    bool m_damageOverride = false;
    bool m_projectileDamageOverride = false;
};

class CDamageInflictor : public IGivesDamage {
public:
    static const char *TypeName() { return "CDamageInflictor"; }

    enum Command : uint32_t {
        kCmdDamage = 0,  // u32: the amount given
        kCmdOnce = 1,    // u32: nonzero gives only on the first contact
    };

    explicit CDamageInflictor(const AttributePacket &packet);
    ~CDamageInflictor() override = default;
    CDamageInflictor(const CDamageInflictor &) = delete;
    CDamageInflictor &operator=(const CDamageInflictor &) = delete;

    // Writes the amount (never the flag); a once-only inflictor that has given writes nothing
    // (so the receiver is still called, with the amount the caller prepared).
    void GiveDamage(ICollisionEventReceiver *receiver, uint32_t &amount, bool &flag) override;

    virtual const char *GetClassName() const { return TypeName(); }
    virtual void HandleAttributes(const AttributePacket &packet);
    virtual const char *GetName() const = 0;
    virtual void RaiseDamageGivenEvent();

    uint32_t GetDamage() const { return m_damage; }
    void SetDamage(uint32_t damage) { m_damage = damage; }
    bool IsOnce() const { return m_once != 0; }
    bool HasGiven() const { return m_given; }

    // Raised with the instance name when a once-only inflictor gives its damage.
    CEvent<const char *> m_EventDamageGiven;

private:
    uint32_t m_damage = 0;
    uint32_t m_once = 0;
    bool m_given = false;
};
