// The physics world: the one owner of the kit's world for a level. It keeps the world settings,
// builds and rebuilds the kit world with the layer filter and the collision handler, keeps its
// own record of every body, phantom and constraint added so that a rebuild puts them back,
// steps the simulation once per running logic tick (0.02 s, never while paused, no make-up
// steps) between its pre-step and post-step events, and answers ray and sphere casts.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/maths/sphere_cast.h"
#include "framework/shared/event.h"
#include "framework/shared/object.h"
#include "framework/shared/singleton.h"
#include "host/physics/kit_world.h"

#include <set>

class CTovrandelCollisionHandler;

class CPhysicsWorld : public CSingleton<CPhysicsWorld, 20>, public IObject, public ISphereCastWorld {
public:
    static const char *GetScriptTypeName() { return "CPhysicsWorld*"; }
    static const char *GetGlobalName() { return "PhysicsWorld"; }
    static constexpr int kStepsPerSecond = 50;
    static constexpr int kUpdatePriority = 100000;

    ~CPhysicsWorld() override;

    CEvent<CVoid> m_EventPrePhysicsStep;
    CEvent<CVoid> m_EventPostPhysicsStep;
    CEvent<CVoid> m_EventCeilingHeightChanged;

    // The per-tick step (subscribed to the running tick event).
    void Update();
    void CreateWorld();
    void DestroyWorld();

    void AddEntity(pkRigidBody *body);
    void RemoveEntity(pkRigidBody *body);
    void AddPhantom(pkShapePhantom *phantom);
    void RemovePhantom(pkShapePhantom *phantom);
    void AddConstraint(pkConstraint *constraint);
    void RemoveConstraint(pkConstraint *constraint);

    void SetGravity(const pkVector4 &gravity);
    const pkVector4 &GetGravity() const { return m_gravity; }
    void SetBackstepping(bool on);
    bool GetBackstepping() const { return m_backstepping; }
    // These three rebuild the kit world.
    void SetCollisionTolerance(float tolerance);
    void SetWorldSize(float size);
    void SetSolverType(int type);
    float GetCollisionTolerance() const { return m_collisionTolerance; }
    float GetWorldSize() const { return m_worldSize; }
    int GetSolverType() const { return m_solverType; }
    int GetStepsPerSecond() const { return kStepsPerSecond; }

    CTovrandelCollisionHandler *GetCollisionHandler() const { return m_collisionHandler; }
    pkWorld *GetHkWorld() const { return m_world; }
    const std::set<pkRigidBody *> &GetEntities() const { return m_entities; }
    const std::set<pkShapePhantom *> &GetPhantoms() const { return m_phantoms; }
    const std::set<pkConstraint *> &GetConstraints() const { return m_constraints; }

    // The static world's tree shape (not owned; null clears it, as the static world does when
    // it goes). The box is kept from the last shape set.
    void SetStaticWorldShape(const pkBvTreeShape *shape);
    const pkBvTreeShape *GetStaticWorldShape() const { return m_staticWorldShape; }
    const pkAabb &GetStaticWorldBox() const { return m_staticWorldBox; }

    // The root collidable of the closest hit on the layer, or null; the fraction is 1.0 then.
    const pkWorldObject *CastRay(const pkVector4 &from, const pkVector4 &to, uint32_t layer,
                                 float *fraction = nullptr) const;
    bool CastRayWithNormal(const pkVector4 &from, const pkVector4 &to, float *fraction, uint32_t layer,
                           pkVector4 *normal = nullptr) const;
    // On layer 7, which meets the static world, animated level geometry and bullet rays.
    bool CastWorldRay(const pkVector4 &from, const pkVector4 &to, float *fraction = nullptr,
                      pkVector4 *normal = nullptr) const;
    bool QuerySphereAgainstStaticWorld(const pkVector4 &centre, float radius) const;

    // The sphere casts of the framework.
    bool CastSphere(const RwV3d &start, const RwV3d &target, float radius, uint32_t collisionFilterInfo,
                    float &fraction, RwV3d &normal) override;

    // Scripts.
    float GetCeilingConstraintHeight() const { return m_ceilingHeight; }
    void SetCeilingConstraintHeight(float height);

private:
    friend class CSingleton<CPhysicsWorld, 20>;
    CPhysicsWorld();

    pkWorld *m_world = nullptr;
    pkVector4 m_gravity{0.0f, -9.82f, 0.0f};
    float m_collisionTolerance = 0.0f;
    bool m_backstepping = true;
    float m_worldSize = 5000.0f;
    int m_solverType = 8;
    CTovrandelCollisionHandler *m_collisionHandler = nullptr;
    std::set<pkRigidBody *> m_entities;
    std::set<pkShapePhantom *> m_phantoms;
    std::set<pkConstraint *> m_constraints;
    const pkBvTreeShape *m_staticWorldShape = nullptr;
    pkAabb m_staticWorldBox{{0, 0, 0}, {0, 0, 0}};
    float m_ceilingHeight = -1.0f;
};

// The level entity whose packet overrides the world settings ("CPhysicsWorldBehaviour").
class CPhysicsWorldBehaviour : public RWS::CAttributeHandler {
public:
    static const char *TypeName() { return "CPhysicsWorldBehaviour"; }
    enum Command : uint32_t {
        kCmdCollisionTolerance = 0,  // float
        kCmdGravity = 1,             // three floats
        kCmdBackstepping = 2,        // u32, nonzero on
        kCmdWorldSize = 3,           // float
        kCmdSolverType = 4,          // u32 v: solver type v + 1
    };

    explicit CPhysicsWorldBehaviour(const AttributePacket &packet);
    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    static RWS::CAttributeHandler *Create(const AttributePacket &packet);
};
