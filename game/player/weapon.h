// The hover board's weapons: a machine gun, a missile launcher and a smart bomb, of which one
// is selected at a time by the weapon pads, with its firing parameters and ammunition. A weapon
// fires while the weapon action is held (machine gun, smart bomb) or when it is pressed
// (missile launcher), no faster than its fire interval and only while it has ammunition; each
// shot takes an inactive projectile of the level's pool by instance name and launches it. The
// weapons ask their owner for the positions and velocities they need.
#pragma once

#include "audio/audio_system.h"
#include "engine/core/matrix.h"
#include "engine/core/vector.h"

#include <cstdint>
#include <memory>

class IWeaponCollectionOwner {
public:
    virtual ~IWeaponCollectionOwner() = default;
    // The owner's transform, position included.
    virtual const RwMatrix *GetMatrix() = 0;
    // The world matrix of a bone of the owner's model: the weapon's muzzle.
    virtual RwMatrix GetBoneMatrix(int32_t nodeId) = 0;
    // The owner's linear velocity.
    virtual void GetVelocity(RwV3d *out) = 0;
    // Whether the shots are the player's.
    virtual bool IsPlayer() = 0;
};

class CWeaponBase {
public:
    enum Kind : int32_t { KIND_MACHINEGUN = 0, KIND_MISSILE = 1, KIND_SMARTBOMB = 2, KIND_NONE = 3 };
    // The weapon action of the input manager.
    static constexpr int32_t kFireAction = 43;

    CWeaponBase();
    virtual ~CWeaponBase();
    CWeaponBase(const CWeaponBase &) = delete;
    CWeaponBase &operator=(const CWeaponBase &) = delete;

    virtual void SetAmmo(int32_t n) { m_ammo = n; }
    virtual int32_t AddAmmo(int32_t n)
    {
        m_ammo += n;
        return n;
    }
    virtual int32_t GetAmmo() const { return m_ammo; }
    virtual void Fire(IWeaponCollectionOwner *) {}
    // Fires when the weapon action is held (or, for a weapon fired by the press, pressed since
    // the last reading) for the input context.
    virtual void FireIfPressed(IWeaponCollectionOwner *owner, int inputContext);
    // The two per-tick hooks: every logic tick and before every physics step.
    virtual void OnTick() {}
    virtual void OnPrePhysicsStep() {}
    // The sound of the name, found now: each weapon sets its own as it is made.
    virtual void SetFireSound(const char *name) { m_fireSound = CHeldAudioObject(name); }
    virtual void PlayFireSound();
    virtual void OnOutOfAmmo(int32_t kind);
    virtual void OnFired(int32_t kind);
    // Fired by a press rather than while held.
    virtual bool FiresOnPress() const { return false; }

    const char *GetFireSound() const { return m_fireSound.GetName().empty() ? nullptr : m_fireSound.GetName().c_str(); }
    uint32_t GetSoundOwner() const { return m_soundOwner; }

private:
    int32_t m_ammo = 0;
    CHeldAudioObject m_fireSound;
    uint32_t m_soundOwner;
};

// The ten settings a weapon pad hands over, in their order.
struct WeaponSettings {
    int32_t index = 0;
    float blastRadius = 0.0f;
    int32_t damage = 0;
    uint32_t life = 0;
    uint32_t fireInterval = 0;
    float speed = 0.0f;
    int32_t mountBone = 0;
    float turnRate = 0.0f;
    uint32_t steerTime = 0;
    int32_t ammo = 0;

    // The pad's ten 32-bit words, copied as they are: the float settings are the words' bits.
    static WeaponSettings FromWords(const uint32_t words[10]);
};

class CWeaponProjectile : public CWeaponBase {
public:
    explicit CWeaponProjectile(int32_t kind) : m_kind(kind) {}

    void Fire(IWeaponCollectionOwner *owner) override;
    // Takes an inactive projectile of the pool and launches it; false when there is none.
    virtual bool Launch(IWeaponCollectionOwner *owner) = 0;
    void Select(const WeaponSettings &settings);

    int32_t GetKind() const { return m_kind; }
    const WeaponSettings &GetSettings() const { return m_settings; }
    uint32_t GetLastShotTime() const { return m_lastShotTime; }

protected:
    int32_t m_kind;
    WeaponSettings m_settings;
    uint32_t m_lastShotTime = 0;
};

class CWeaponMachineGun final : public CWeaponProjectile {
public:
    CWeaponMachineGun();
    bool Launch(IWeaponCollectionOwner *owner) override;
};

class CWeaponMissileLauncher final : public CWeaponProjectile {
public:
    CWeaponMissileLauncher();
    bool Launch(IWeaponCollectionOwner *owner) override;
    bool FiresOnPress() const override { return true; }
};

class CWeaponSmartBomb final : public CWeaponProjectile {
public:
    CWeaponSmartBomb();
    bool Launch(IWeaponCollectionOwner *owner) override;
};

class CWeaponCollection {
public:
    static const char *TypeName() { return "CWeaponCollection"; }
    static constexpr int32_t kNoWeapon = CWeaponBase::KIND_NONE;

    explicit CWeaponCollection(IWeaponCollectionOwner *owner);
    virtual ~CWeaponCollection();
    CWeaponCollection(const CWeaponCollection &) = delete;
    CWeaponCollection &operator=(const CWeaponCollection &) = delete;
    virtual const char *GetClassName() const { return TypeName(); }

    // Selects the weapon at the settings' index and loads it; the others keep their values. An
    // index outside 0..2 selects no weapon and loads nothing.
    void SelectWeapon(const WeaponSettings &settings);
    void SetCurrentWeapon(int32_t index);
    // The current index while that weapon has ammunition, else 3.
    int32_t GetCurrentWeapon() const;
    // The current weapon's ammunition; 0 with none current.
    int32_t GetCurrentAmmo() const;
    int32_t GetCurrentIndex() const { return m_current; }
    void FireIfPressed(int inputContext);
    void OnTick();
    void OnPrePhysicsStep();

    CWeaponProjectile *GetWeapon(int32_t index) const;

private:
    std::unique_ptr<CWeaponMachineGun> m_machineGun;
    std::unique_ptr<CWeaponMissileLauncher> m_missileLauncher;
    std::unique_ptr<CWeaponSmartBomb> m_smartBomb;
    IWeaponCollectionOwner *m_owner;
    int32_t m_current = kNoWeapon;
};
