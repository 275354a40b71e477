/*
 * Carries out the damage exchange: an inflictor writes its amount into the caller's variable, and
 * a damageable object filters incoming damage by its flags, takes it from its health and raises
 * events. Both ways of receiving damage end in ApplyDamage, which decides between a wound and
 * death. The player is reached through one global link, and the script functions work on the same
 * health store.
 */
#include "game/objects/damage.h"

#include "game/objects/game_classes.h"

#include "framework/binder/script_binder.h"
#include "framework/binder/object_script.h"
#include "game/objects/vehicle.h"
#include "script/auxlib.h"

// Whoever has these classes has the library's class table too: scripts see them through it.
[[maybe_unused]] static const size_t g_classTableLinked = LinkGameObjectClasses();

namespace {

IPlayerDamageLink *g_player = nullptr;

// Command 0 of the section, when there is one with its word.
bool FindHealthCommand(const AttributePacket &packet, uint32_t &health)
{
    bool found = false;
    for (AttributeIterator it(packet, CDamageableObject::TypeName()); !it.IsFinished(); it.Next()) {
        uint32_t value = 0;
        if (it.GetCommandId() == CDamageableObject::kCmdHealth && it.GetCommand().ReadUInt32(value)) {
            // The search goes on after a match, so with several health commands the last one
            // counts, as in HandleAttributes.
            health = value;
            found = true;
        }
    }
    return found;
}

}  // namespace

void IPlayerDamageLink::Install(IPlayerDamageLink *player) { g_player = player; }

void IPlayerDamageLink::Remove(IPlayerDamageLink *player)
{
    // A player removed after another was installed leaves the newer one in place.
    if (g_player == player)
        g_player = nullptr;
}

IPlayerDamageLink *IPlayerDamageLink::Get() { return g_player; }

void IPlayerDamageLink::Kill(int cause)
{
    if (!HasDied())
        SetDeathCause(cause);
}

CDamageableObject::CDamageableObject(const AttributePacket &packet)
{
    uint32_t health = 0;
    // Set without NotifyHealthChanged, which calls GetName: that is still pure virtual while this
    // base is being constructed.
    if (FindHealthCommand(packet, health))
        m_health = m_maxHealth = health;
}

void CDamageableObject::HandleAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        uint32_t value = 0;
        if (!it.GetCommand().ReadUInt32(value))
            continue;
        switch (it.GetCommandId()) {
        case kCmdHealth:
            m_health = m_maxHealth = value;
            NotifyHealthChanged(false);
            break;
        case kCmdAcceptsProjectileDamage:
            m_acceptsProjectileDamage = value != 0;
            break;
        case kCmdAcceptsDamage:
            m_acceptsDamage = value != 0;
            break;
        default:
            break;
        }
    }
}

void CDamageableObject::ReceiveDamage(uint32_t amount, bool flag, bool force)
{
    if (!m_acceptsDamage && !m_damageOverride && !force)
        return;
    ApplyDamage(amount, flag);
}

void CDamageableObject::ReceiveProjectileDamage(uint32_t amount, bool firedByPlayer, bool force)
{
    // The override and force let a player's shot through but have no part in the enemy branch
    // below, which takes no health away.
    if (firedByPlayer && (m_acceptsProjectileDamage || m_projectileDamageOverride || force))
        ApplyDamage(amount, false);
    if (m_acceptsProjectileDamage && !firedByPlayer) {
        // Only the player's own vehicle dies of an enemy projectile; any other object it hits
        // says nothing about how the player died.
        IPlayerDamageLink *const player = IPlayerDamageLink::Get();
        // A cross-cast from this part to the vehicle part of the same complete object; it gives
        // null when the owner is no IVehicle.
        IVehicle *const self = dynamic_cast<IVehicle *>(this);
        if (player && self && player->GetPlayerVehicle() == self)
            player->Kill(DEATH_CAUSE_ELECTROCUTION);
    }
}

void CDamageableObject::ApplyDamage(uint32_t amount, bool flag)
{
    if (m_health == 0)
        return;
    // With health 10, a hit of 4 leaves 6 and notifies; a further hit of 6 is not below 6, so it
    // kills. The strict test also keeps the unsigned subtraction from wrapping.
    if (amount < m_health) {
        m_health -= amount;
        NotifyHealthChanged(flag);
        return;
    }
    // Zeroed before the owner reacts, so that damage dealt from within OnKilled returns at the
    // first test and the death is reported once. The fatal hit raises no health-changed event
    // here.
    m_health = 0;
    OnKilled();
    RaiseDeathEvent();
}

void CDamageableObject::NotifyHealthChanged(bool) { m_EventHealthChanged.Raise(GetName(), m_health); }
void CDamageableObject::RaiseDeathEvent() { m_EventDeath.Raise(GetName()); }

void CDamageableObject::ResetHealth()
{
    // Also revives an object at 0, which can then be killed and report its death again.
    m_health = m_maxHealth;
    NotifyHealthChanged(false);
}

namespace {

// The damage part of the call's object; a script error for anything else.
CDamageableObject *DamageableOf(scr_State *L, const char *method)
{
    return ScriptSelfOf<CDamageableObject>(L, "CDamageableObject", method, "has no health");
}

int ScriptResetHealth(scr_State *L)
{
    if (CDamageableObject *const object = DamageableOf(L, "ResetHealth"))
        object->ResetHealth();
    return 0;
}

int ScriptGetHealth(scr_State *L)
{
    CDamageableObject *const object = DamageableOf(L, "GetHealth");
    if (!object)
        return 0;
    scr_pushnumber(L, scr_Number(object->GetHealth()));
    return 1;
}

int ScriptGetMaxHealth(scr_State *L)
{
    CDamageableObject *const object = DamageableOf(L, "GetMaxHealth");
    if (!object)
        return 0;
    scr_pushnumber(L, scr_Number(object->GetMaxHealth()));
    return 1;
}

}  // namespace

void CDamageableObject::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddFunction(type, ScriptResetHealth, "ResetHealth");
    binder->AddFunction(type, ScriptGetHealth, "GetHealth");
    binder->AddFunction(type, ScriptGetMaxHealth, "GetMaxHealth");
}

// Leaves the packet unread: the amount stays 0 until HandleAttributes or SetDamage changes it.
CDamageInflictor::CDamageInflictor(const AttributePacket &) {}

void CDamageInflictor::HandleAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        uint32_t value = 0;
        if (!it.GetCommand().ReadUInt32(value))
            continue;
        if (it.GetCommandId() == kCmdDamage)
            m_damage = value;
        else if (it.GetCommandId() == kCmdOnce)
            m_once = value;
    }
}

void CDamageInflictor::GiveDamage(ICollisionEventReceiver *, uint32_t &amount, bool &)
{
    if (m_given)
        return;
    amount = m_damage;
    // Without the once flag the amount is written on every call. With it, m_given is set before
    // the event, so a handler that leads to another contact finds the damage already given.
    if (m_once) {
        m_given = true;
        RaiseDamageGivenEvent();
    }
}

void CDamageInflictor::RaiseDamageGivenEvent() { m_EventDamageGiven.Raise(GetName()); }
