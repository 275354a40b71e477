// Waypoints: placed points with an orientation and an angle value, which navigator chains,
// cut-scenes and scripts use as targets. Unless told not to, a waypoint's ground position snaps
// to the nearest vertex of the level's rail path (its height stays); without a rail path it
// stays where the level put it.
#pragma once

#include "engine/core/matrix.h"
#include "framework/binder/script_readers.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/object.h"

#include <cstdint>

class CWaypoint : public RWS::CSystemCommands,
                  public RWS::CAttributeHandler,
                  public IObject,
                  public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CWaypoint"; }
    static const char *GetScriptTypeName() { return "CWaypoint*"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdSnapToRailPath = 0,  // u32 flag, default on
        kCmdAngle = 1,           // f32: what GetAngle answers
    };

    explicit CWaypoint(const AttributePacket &packet);
    ~CWaypoint() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // The transform, then the section; then the snap, when it is on.
    void HandleAttributes(const AttributePacket &packet) override;

    RwMatrix *GetMatrix() { return &m_matrix; }
    const RwMatrix *GetMatrix() const { return &m_matrix; }
    RwV3d GetPosition() const { return m_matrix.pos; }
    // (x, z) of the position.
    RwV2d GetPosition2d() const { return {m_matrix.pos.x, m_matrix.pos.z}; }
    float GetAngle() const { return m_angle; }
    bool IsSnappedToRailPath() const { return m_snapToRailPath; }

    // The waypoint behind the script object table at the stack index; null when it is none.
    static CWaypoint *FromScript(scr_State *L, int index);

    // Script methods.
    ScriptVector3 ScriptGetPosition3d() { return {m_matrix.pos.x, m_matrix.pos.y, m_matrix.pos.z}; }
    ScriptVector2 ScriptGetPosition2d() { return {m_matrix.pos.x, m_matrix.pos.z}; }
    float ScriptGetAngle() { return m_angle; }

private:
    RwMatrix m_matrix;
    float m_angle = 0.0f;
    bool m_snapToRailPath = true;
};
