/*
 * Turns a held or pressed fire action into a launched projectile. CWeaponCollection passes the
 * input to its current weapon, whose FireIfPressed calls Fire; Fire checks ammunition and
 * interval, then lets the weapon's own Launch take a projectile from the pool and fill its launch
 * record from the settings and the owner. Sound, hook line, shot count and ammunition follow only
 * a launch that succeeded. Each weapon keeps its own ammunition and last shot time, so switching
 * weapons carries neither across.
 */
#include "game/player/weapon.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "framework/runtime/game_clocks.h"
#include "game/enemies/spline_manager.h"
#include "game/flow/gameplay_flow.h"
#include "game/objects/game_object.h"
#include "game/player/player.h"
#include "game/player/projectile.h"
#include "game/player/trigger_shapes.h"
#include "platform/input_manager_base.h"

#include <cmath>
#include <cstring>

namespace {

// The hook-line events of the weapons.
constexpr uint32_t kHooklineFired = 10;
constexpr uint32_t kHooklineNoWeapon = 7;
constexpr uint32_t kHooklineOutOfAmmo = 8;
constexpr uint32_t kHooklineOutOfBombs = 9;

float LengthSquared(const RwV3d &v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// A zero vector stays zero instead of dividing by zero, which lets callers test the result.
RwV3d Normalise(const RwV3d &v)
{
    const float length = std::sqrt(LengthSquared(v));
    return length > 0.0f ? RwV3d{v.x / length, v.y / length, v.z / length} : RwV3d{0, 0, 0};
}

// The vector turned by the matrix's rotation (no translation).
RwV3d Rotate(const RwMatrix &m, const RwV3d &v)
{
    // Each component of v scales one axis of the matrix: (0, 0, 1) comes out as its at vector.
    return {m.right.x * v.x + m.up.x * v.y + m.at.x * v.z, m.right.y * v.x + m.up.y * v.y + m.at.y * v.z,
            m.right.z * v.x + m.up.z * v.y + m.at.z * v.z};
}

// The first inactive projectile of the pool under the name, when it is of the kind.
template <class T>
T *TakeFromPool(const char *name)
{
    // An object of another class under that name gives null, which Launch treats like an empty
    // pool.
    return dynamic_cast<T *>(CGameObject::FindInactiveByName(name));
}

// Copies the bits rather than converting the number: 0x3F800000 gives 1.0. Infinity and NaN become
// 0, so they can't spread into velocities.
float FloatBits(uint32_t word)
{
    float f;
    std::memcpy(&f, &word, sizeof f);
    return std::isfinite(f) ? f : 0.0f;
}

}  // namespace

// The array parameter is a plain pointer and its length goes unchecked; the caller must supply ten
// words. Signed settings keep their bits, so 0xFFFFFFFF reads as -1.
WeaponSettings WeaponSettings::FromWords(const uint32_t words[10])
{
    WeaponSettings s;
    s.index = int32_t(words[0]);
    s.blastRadius = FloatBits(words[1]);
    s.damage = int32_t(words[2]);
    s.life = words[3];
    s.fireInterval = words[4];
    s.speed = FloatBits(words[5]);
    s.mountBone = int32_t(words[6]);
    s.turnRate = FloatBits(words[7]);
    s.steerTime = words[8];
    s.ammo = int32_t(words[9]);
    return s;
}

// ---------------------------------------------------------------------------------------------
// CWeaponBase

CWeaponBase::CWeaponBase() : m_soundOwner(NewAudioOwnerId()) {}

CWeaponBase::~CWeaponBase()
{
    // Stops the sound under this weapon's own owner id, the one PlayFireSound started it with.
    if (CAudioObject *const sound = m_fireSound.Get())
        sound->Stop(m_soundOwner);
}

void CWeaponBase::FireIfPressed(IWeaponCollectionOwner *owner, int inputContext)
{
    CInputManagerBase *const input = CInputManagerBase::GetCurrent();
    if (!input)
        return;
    // IsKeyTrigged serves weapons that fire once a press, IsButtonDown those that go on firing
    // while held, which Fire then limits by the interval.
    const bool fire =
        FiresOnPress() ? input->IsKeyTrigged(inputContext, kFireAction) : input->IsButtonDown(inputContext, kFireAction);
    if (fire)
        Fire(owner);
}

void CWeaponBase::PlayFireSound()
{
    CAudioObject *const sound = m_fireSound.Get();
    if (!sound)
        return;
    // Stopped first so that each shot starts the sound afresh, even when the last one is still
    // playing.
    sound->Stop(m_soundOwner);
    sound->Play(m_soundOwner, nullptr);
}

void CWeaponBase::OnOutOfAmmo(int32_t kind)
{
    CPlayer *const player = CPlayer::GetInstance();
    if (!player)
        return;
    // Fire passes the weapon's own kind, so a machine gun or missile launcher gives event 8 and a
    // smart bomb 9; event 7 needs a caller that passes KIND_NONE.
    const uint32_t event = kind == KIND_SMARTBOMB ? kHooklineOutOfBombs
                           : kind == KIND_NONE    ? kHooklineNoWeapon
                                                  : kHooklineOutOfAmmo;
    player->PlayHooklineFromEvent(event, true);
}

void CWeaponBase::OnFired(int32_t)
{
    if (CPlayer *const player = CPlayer::GetInstance())
        player->PlayHooklineFromEvent(kHooklineFired, false);
}

// ---------------------------------------------------------------------------------------------
// CWeaponProjectile

void CWeaponProjectile::Select(const WeaponSettings &settings)
{
    m_settings = settings;
    // The pad's ammunition replaces what was left rather than adding to it. The last shot time
    // stays, so selecting the weapon again doesn't cut the fire interval short.
    SetAmmo(settings.ammo);
}

void CWeaponProjectile::Fire(IWeaponCollectionOwner *owner)
{
    // Tested before the interval, so an empty weapon reports on every call, however soon it
    // follows the last.
    if (GetAmmo() <= 0) {
        OnOutOfAmmo(m_kind);
        return;
    }
    const uint32_t now = GetGameClockMs();
    // The unsigned difference holds across a clock wrap. With an interval of 200 and a last shot
    // at 1000, 1150 is refused and 1200 fires.
    if (now - m_lastShotTime < m_settings.fireInterval)
        return;
    // An empty pool costs nothing: no sound, no shot counted, no ammunition.
    if (!owner || !Launch(owner))
        return;
    PlayFireSound();
    OnFired(m_kind);
    if (CGameplayFlow *const goal = CGameplayFlow::GetExisting())
        goal->AddShotFired();
    // Set only after a successful launch, so a shot that found the pool empty can be tried again
    // on the next call.
    m_lastShotTime = now;
    SetAmmo(GetAmmo() - 1);
}

CWeaponMachineGun::CWeaponMachineGun() : CWeaponProjectile(KIND_MACHINEGUN) { SetFireSound("FireMGun"); }

bool CWeaponMachineGun::Launch(IWeaponCollectionOwner *owner)
{
    CBullet *const bullet = TakeFromPool<CBullet>("Bullet");
    if (!bullet)
        return false;
    BulletLaunch record;
    record.fromPlayer = owner->IsPlayer();
    record.position = owner->GetBoneMatrix(m_settings.mountBone).pos;
    const RwV3d at = owner->GetMatrix()->at;
    RwV3d carrier;
    // The carrier velocity has no value before this call, so the owner must always write it.
    owner->GetVelocity(&carrier);
    const float speed = m_settings.speed;
    // The bullet inherits the owner's motion: speed 100 along (0, 0, 1) with a carrier at (5, 0,
    // 20) gives (5, 0, 120).
    record.velocity = {at.x * speed + carrier.x, at.y * speed + carrier.y, at.z * speed + carrier.z};
    record.damage = m_settings.damage;
    record.layer = record.fromPlayer ? 5 : 9;
    record.life = m_settings.life;
    bullet->Launch(record);
    return true;
}

CWeaponMissileLauncher::CWeaponMissileLauncher() : CWeaponProjectile(KIND_MISSILE) { SetFireSound("FireMissile"); }

bool CWeaponMissileLauncher::Launch(IWeaponCollectionOwner *owner)
{
    CMissile *const missile = TakeFromPool<CMissile>("Missile");
    if (!missile)
        return false;
    MissileLaunch record;
    record.fromPlayer = owner->IsPlayer();
    RwV3d direction = owner->GetMatrix()->at;
    if (record.fromPlayer) {
        // Zero stands for no direction yet. The player's missile takes the main spline's
        // direction, else the vehicle's forward axis, else +x; any other owner's missile keeps the
        // owner's forward axis.
        direction = {0, 0, 0};
        if (const CSplineManager *const splines = MainSplineManager(); splines && splines->HasSplines())
            splines->GetDirectionAtNode(direction, nullptr);
        if (LengthSquared(direction) == 0.0f) {
            CPlayer *const player = CPlayer::GetInstance();
            if (const RwMatrix *const m = player ? player->GetVehicleMatrix() : nullptr)
                direction = m->at;
        }
        if (LengthSquared(direction) == 0.0f)
            direction = {1.0f, 0.0f, 0.0f};
    }
    direction = Normalise(direction);
    owner->GetVelocity(&record.launchVelocity);
    // An owner slower than 0.01 units counts as standing still, and the unit direction takes the
    // place of its velocity.
    if (LengthSquared(record.launchVelocity) <= 0.0001f)
        record.launchVelocity = direction;
    record.position = owner->GetBoneMatrix(m_settings.mountBone).pos;
    record.damage = m_settings.damage;
    record.layer = record.fromPlayer ? 10 : 9;
    record.speed = m_settings.speed;
    record.steerTime = m_settings.steerTime;
    record.launchDirection = direction;
    record.turnRate = m_settings.turnRate;
    record.life = m_settings.life;
    missile->Launch(record, false);
    return true;
}

CWeaponSmartBomb::CWeaponSmartBomb() : CWeaponProjectile(KIND_SMARTBOMB) { SetFireSound("FireSBomb"); }

bool CWeaponSmartBomb::Launch(IWeaponCollectionOwner *owner)
{
    CSmartBomb *const bomb = TakeFromPool<CSmartBomb>("SmartBomb");
    if (!bomb)
        return false;
    const RwMatrix matrix = *owner->GetMatrix();
    RwMatrix rotation = matrix;
    rotation.pos = {0, 0, 0};
    SmartBombLaunch record;
    record.fromPlayer = owner->IsPlayer();
    record.damage = m_settings.damage;
    // Thrown forward and slightly up, about 5.7 degrees above the owner's forward axis. The vector
    // has length 1 here, so a speed of 20 makes it roughly (0, 1.99, 19.9) in the owner's space.
    record.throwVelocity = Rotate(rotation, Normalise({0.0f, 0.1f, 1.0f}));
    // A speed of practically zero leaves the unit throw as it is instead of cancelling it.
    if (std::fabs(m_settings.speed) > 0.0001f)
        record.throwVelocity = {record.throwVelocity.x * m_settings.speed, record.throwVelocity.y * m_settings.speed,
                                record.throwVelocity.z * m_settings.speed};
    owner->GetVelocity(&record.carrierVelocity);
    if (LengthSquared(record.carrierVelocity) <= 0.0001f)
        record.carrierVelocity = matrix.at;
    // The bomb starts half a unit up and half a unit ahead in the owner's axes, not at the mount
    // bone: an unrotated owner at (10, 0, 0) drops it at (10, 0.5, 0.5).
    const RwV3d lift = Rotate(rotation, {0.0f, 0.5f, 0.5f});
    record.position = {matrix.pos.x + lift.x, matrix.pos.y + lift.y, matrix.pos.z + lift.z};
    record.blastRadius = m_settings.blastRadius;
    record.life = m_settings.life;
    bomb->Launch(record);
    return true;
}

// ---------------------------------------------------------------------------------------------
// CWeaponCollection

CWeaponCollection::CWeaponCollection(IWeaponCollectionOwner *owner) : m_owner(owner)
{
    m_smartBomb = std::make_unique<CWeaponSmartBomb>();
    m_machineGun = std::make_unique<CWeaponMachineGun>();
    m_missileLauncher = std::make_unique<CWeaponMissileLauncher>();
}

CWeaponCollection::~CWeaponCollection() = default;

// The one place that maps an index to a weapon; null for kNoWeapon and anything out of range,
// which the callers here test for. The collection keeps ownership.
CWeaponProjectile *CWeaponCollection::GetWeapon(int32_t index) const
{
    switch (index) {
    case CWeaponBase::KIND_MACHINEGUN:
        return m_machineGun.get();
    case CWeaponBase::KIND_MISSILE:
        return m_missileLauncher.get();
    case CWeaponBase::KIND_SMARTBOMB:
        return m_smartBomb.get();
    default:
        return nullptr;
    }
}

void CWeaponCollection::SelectWeapon(const WeaponSettings &settings)
{
    CWeaponProjectile *const weapon = GetWeapon(settings.index);
    if (!weapon) {
        m_current = kNoWeapon;
        return;
    }
    m_current = settings.index;
    weapon->Select(settings);
}

void CWeaponCollection::SetCurrentWeapon(int32_t index) { m_current = GetWeapon(index) ? index : kNoWeapon; }

int32_t CWeaponCollection::GetCurrentWeapon() const
{
    const CWeaponProjectile *const weapon = GetWeapon(m_current);
    // An empty weapon reads as none, but m_current keeps its index, so added ammunition brings it
    // back without a new selection.
    return weapon && weapon->GetAmmo() != 0 ? m_current : kNoWeapon;
}

int32_t CWeaponCollection::GetCurrentAmmo() const
{
    const CWeaponProjectile *const weapon = GetWeapon(m_current);
    return weapon ? weapon->GetAmmo() : 0;
}

void CWeaponCollection::FireIfPressed(int inputContext)
{
    // Goes by m_current rather than GetCurrentWeapon, so an empty weapon still gets the input and
    // can play its out-of-ammo line.
    if (CWeaponProjectile *const weapon = GetWeapon(m_current))
        weapon->FireIfPressed(m_owner, inputContext);
}

void CWeaponCollection::OnTick()
{
    // Only the selected weapon is ticked; the other two get no call until they are selected.
    if (CWeaponProjectile *const weapon = GetWeapon(m_current))
        weapon->OnTick();
}

void CWeaponCollection::OnPrePhysicsStep()
{
    if (CWeaponProjectile *const weapon = GetWeapon(m_current))
        weapon->OnPrePhysicsStep();
}
