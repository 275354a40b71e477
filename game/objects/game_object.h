// The base of every game entity that lives in a level and takes part in the simulation. On top
// of the entity behaviour it manages a life of activity: an active object hangs its callbacks
// on five per-frame events (the running logic tick, the physics world's pre- and post-step
// events, the renderer's pre- and post-render events) and checks on every running tick whether
// it should be suspended, in which case it unhooks itself from the five until it comes back.
#pragma once

#include "engine/core/vector.h"
#include "framework/entities/attribute_handler.h"
#include "framework/shared/event.h"
#include "framework/shared/object.h"
#include "render/game_render_events.h"

#include <cstdint>

struct RpClump;
struct RwCamera;
class CPhysicsEntity;

class CGameObject : public RWS::CSystemCommands, public RWS::CAttributeHandler, public IObject {
public:
    static const char *TypeName() { return "CGameObject"; }

    enum Command : uint32_t {
        kCmdAutoActivate = 0,  // u32: nonzero activates the object once its stream is processed
    };
    // The priorities of the subscriptions: the suspension check runs before every update of
    // the same tick; the physics world steps at 100000, after all of them.
    static constexpr int kSuspensionCheckPriority = -1;
    static constexpr int kCallbackPriority = 0;

    explicit CGameObject(const AttributePacket &packet);
    // Deactivates the object when it is still active, so no event keeps a subscription to a
    // dead object. The subclass's own Suspend does not run from here (its part is gone by
    // then): a class whose Suspend does more deactivates in its own destructor.
    ~CGameObject() override;
    CGameObject(const CGameObject &) = delete;
    CGameObject &operator=(const CGameObject &) = delete;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // The framework's sections, then "CGameObject".
    void HandleAttributes(const AttributePacket &packet) override;
    // Activates an inactive object whose packet asked for it.
    void OnStreamProcessed() override;
    void OnFirstStreamProcessed() override;

    virtual bool IsActive() const { return m_active; }
    // Both are idempotent: activating an active object or deactivating an inactive one
    // changes nothing.
    virtual void Activate();
    virtual void Deactivate();
    // Every running logic tick while the object is active and not suspended.
    virtual void Update() {}
    virtual void GetPosition2d(RwV2d &out) = 0;
    // One subscription in each of the five events, however often asked; and none.
    virtual void RegisterCallbacks();
    virtual void UnregisterCallbacks();
    // Subclasses extend both (show a map dot, add a clump to the world) and call these.
    virtual void Resume();
    virtual void Suspend();
    // Asked on activation and on every running tick while active.
    virtual bool IsSuspended() { return false; }
    virtual void OnPrePhysicsStep() {}
    // After each physics step, in update-priority order (lower first).
    virtual void OnPostPhysicsStep() {}
    virtual void OnPreRender() {}
    virtual void OnPostRender() {}

    // Active and not suspended.
    bool IsRunning() const { return m_active && m_running; }
    // Forces the running state; an active object whose state changes resumes or suspends at once.
    void SetRunning();
    void SetNotRunning();
    // The priority of the post-step callback. An object that is subscribed moves its post-step
    // subscription to the new priority.
    void SetUpdatePriority(int priority);
    int GetUpdatePriority() const { return m_updatePriority; }
    bool IsAutoActivate() const { return m_autoActivate; }
    bool AreCallbacksSubscribed() const { return m_callbacksSubscribed; }

    // The first inactive game object registered under the instance name, or null. The walk
    // stops at the first entity of the name that is not a game object.
    static CGameObject *FindInactiveByName(const char *name);
    // One of the inactive game objects under the name, picked by the engine's random numbers;
    // null when there is none.
    static CGameObject *FindRandomInactiveByName(const char *name);

private:
    void UpdateSuspension();
    // Forwarders bound to the events, so a subclass's replacement is what runs.
    void CallUpdate() { Update(); }
    void CallPrePhysicsStep() { OnPrePhysicsStep(); }
    void CallPostPhysicsStep() { OnPostPhysicsStep(); }
    void CallPreRender() { OnPreRender(); }
    void CallPostRender() { OnPostRender(); }

    bool m_active = false;
    bool m_running = true;
    bool m_autoActivate = false;
    bool m_callbacksSubscribed = false;
    int m_updatePriority = 0;
};

// Writes a rigid body's orientation and position into the modelling matrix of the clump's
// frame (the frame is not marked as changed). Nothing happens without a clump, a frame or a
// body.
void SetClumpFrameFromBody(RpClump *clump, const CPhysicsEntity *physicsEntity);
