// The shared base of the physics-driven vehicles (the player's board derives from it): a
// scripted game object that is also damageable, gives damage, receives collision events and can
// be driven. It follows its physics body after every step, carries a mini-map dot that runs with
// it, and draws an enemy-style health bar in the world render pass while it is active. The
// concrete vehicle owns the physics entity, answers the collision and driving operations and its
// death, and deactivates itself in its destructor.
#pragma once

#include "game/flow/scripted_game_object.h"
#include "game/objects/damage.h"
#include "game/objects/enemy_health_bar.h"
#include "framework/entities/map_dot.h"
#include "game/objects/vehicle.h"
#include "physics/collision_receiver.h"

#include <cstdint>

class CPhysicsEntity;
struct RpClump;
struct RwCamera;

class CAbstractVehicle : public CScriptedGameObject,
                         public CDamageableObject,
                         public CDamageInflictor,
                         public ICollisionEventReceiver,
                         public IVehicle {
public:
    static const char *TypeName() { return "CAbstractVehicle"; }
    static const char *GetScriptTypeName() { return "CAbstractVehicle*"; }
    // The class table "CAbstractVehicle*" (bases "CScriptedGameObject*" and "CDamageableObject*").
    static void BindScript();

    explicit CAbstractVehicle(const AttributePacket &packet);
    ~CAbstractVehicle() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // The scripted object's sections, the damage and inflictor sections, the health bar's and
    // the map dot's; then the matrix is the spawn transform.
    void HandleAttributes(const AttributePacket &packet) override;
    // Both damage parts answer with the entity's instance name.
    const char *GetName() const override { return GetInstanceName(); }

    void Update() override;
    // The callbacks, then the matrix and the dot from the body at once, then the dot announced
    // again.
    void Resume() override;
    void Suspend() override;
    void OnPrePhysicsStep() override;
    // The matrix from the body, the dot's position from the matrix.
    void OnPostPhysicsStep() override;
    // Restarts the script and puts matrix and body back at the spawn transform.
    void ReSpawn() override;

    // The last clump resource of the packet's resource references whose name holds "_COLLHULL"
    // (upper-cased, at most 255 characters looked at) becomes the vehicle's own copy; a copy
    // held before is destroyed. Resources of other types are passed over.
    void LoadCollisionHull(const AttributePacket &packet);

    RwMatrix *GetMatrix() override { return &m_matrix; }
    virtual bool IsPlayerControlled() { return false; }
    // The body's linear velocity (zero without a body).
    virtual void GetLinearVelocity(RwV3d *out);
    // The concrete vehicle's body; null while it has none.
    virtual CPhysicsEntity *GetPhysicsEntity() = 0;

    // Script methods.
    void Pause() { m_paused = true; }
    void Unpause() { m_paused = false; }
    void ShowMapDot() { m_mapDot.SetEnabled(true); }
    void HideMapDot() { m_mapDot.SetEnabled(false); }
    void ChangeMapDot(int type) { m_mapDot.SetTextureType(type); }
    bool ScriptIsDead() { return IsDead(); }

    bool IsPaused() const { return m_paused; }
    CMapDot &GetMapDot() { return m_mapDot; }
    CEnemyHealthBar &GetHealthBar() { return m_healthBar; }
    RpClump *GetCollisionHullClump() const { return m_clump; }

protected:
    CMapDot m_mapDot;
    // A collision-hull clump, destroyed with the vehicle when set.
    RpClump *m_clump = nullptr;
    // Set and cleared by scripts; a concrete vehicle may act on it.
    bool m_paused = false;
    CEnemyHealthBar m_healthBar;
    // The current world transform: as last read from the body, or the spawn transform.
    RwMatrix m_matrix;

private:
    void RenderHealthBar(RwCamera *camera);
    // The world-render event subscribed to at construction (the renderer's, if it had lent it).
    CEvent<RwCamera *> *m_renderWorld = nullptr;
};
