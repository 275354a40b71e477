// The scripted game object: the base of the level entities a script drives. It adds to the
// game object a placement matrix from the level, an optional script whose main function runs
// as a coroutine resumed once every running tick while the object is active and in view, the
// spawn operations scripts use to switch the object on and off, position and distance queries,
// and the bounding sphere by which it suspends itself while the camera cannot see it.
#pragma once

#include "engine/core/bbox.h"
#include "engine/core/matrix.h"
#include "framework/binder/script_readers.h"
#include "game/objects/game_object.h"

#include <string>

class CScript;

class CScriptedGameObject : public CGameObject {
public:
    static const char *TypeName() { return "CScriptedGameObject"; }
    static const char *ScriptTypeName() { return "CScriptedGameObject*"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdMainName = 0,  // text: the main function, "Table.member"
    };
    static constexpr float kBoundingRadius = 5.0f;

    explicit CScriptedGameObject(const AttributePacket &packet);
    ~CScriptedGameObject() override;

    const char *GetTypeName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void OnFirstStreamProcessed() override;
    void OnDelete() override;

    // Activation creates the coroutine, deactivation destroys it; both stay idempotent.
    void Activate() override;
    void Deactivate() override;
    void Update() override;
    void GetPosition2d(RwV2d &out) override;
    bool IsSuspended() override { return IsOutOfView(); }

    // Publishes the object's script object table as the global named by its instance name.
    virtual void RegisterScriptInstance() = 0;
    virtual void GetPosition3d(RwV3d &out) = 0;
    virtual bool WithinDistance2d(float x, float y, float distance);
    virtual float DistanceTo2d(float x, float y);
    virtual bool WithinDistance3d(float x, float y, float z, float distance);
    virtual void GetBoundingSphere(RwSphere &out);
    // Restarts the main function from its beginning without deactivating the object.
    virtual void ReSpawn();
    // True when the bounding sphere is hidden from the game camera (the occlusion system's
    // sphere test); objects that must never suspend answer false.
    virtual bool IsOutOfView();
    void ResumeScript();

    // Script methods.
    void Spawn();
    void DeSpawn();
    void ScriptReSpawn() { ReSpawn(); }
    bool IsSpawned() { return IsActive(); }
    ScriptVector3 ScriptGetPosition3d();
    ScriptVector2 ScriptGetPosition2d();
    bool ScriptWithinDistance2d(ScriptVector2 point, float distance)
    {
        return WithinDistance2d(point.x, point.y, distance);
    }
    bool ScriptWithinDistance3d(ScriptVector3 point, float distance)
    {
        return WithinDistance3d(point.x, point.y, point.z, distance);
    }
    float ScriptDistanceTo2d(ScriptVector2 point) { return DistanceTo2d(point.x, point.y); }
    const char *ScriptGetInstanceName() { return GetInstanceName(); }

    const RwMatrix &GetPlacementMatrix() const { return m_placement; }
    CScript *GetScript() const { return m_script; }
    const std::string &GetMainName() const { return m_mainName; }
    const std::string &GetScriptFileName() const { return m_scriptFileName; }

    // Whether a sphere can be seen from the game camera is the gameplay services' sphereVisible.

protected:
    RwMatrix m_placement;

private:
    CScript *m_script = nullptr;
    std::string m_mainName;
    std::string m_scriptFileName;
};

// Names the game flow's class table so that it is linked and registered.
size_t LinkGameFlowClasses();
