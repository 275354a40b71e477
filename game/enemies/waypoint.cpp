/*
 * Places a waypoint from its level packet and makes it reachable from scripts, under its instance
 * name if it has one. HandleAttributes reads the transform and the waypoint's own commands and
 * then snaps the result; the script getters read the stored matrix and angle.
 */
#include "game/enemies/waypoint.h"

#include "framework/binder/object_script.h"
#include "framework/binder/script_binder.h"
#include "game/enemies/rail_path.h"

void CWaypoint::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CWaypoint>(type, &CWaypoint::ScriptGetPosition3d, "GetPosition3d");
    binder->AddMethod<CWaypoint>(type, &CWaypoint::ScriptGetPosition2d, "GetPosition2d");
    binder->AddMethod<CWaypoint>(type, &CWaypoint::ScriptGetAngle, "GetAngle");
}

CWaypoint::CWaypoint(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    // Gives a defined position, the origin, until a packet brings a transform.
    RwMatrixSetIdentity(&m_matrix);
    // An unnamed waypoint has no global to be reached by.
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

CWaypoint::~CWaypoint()
{
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->RemoveGlobal(GetInstanceName(), this);
}

void CWaypoint::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        RwMatrix matrix;
        if (it.GetCommandId() == RWS::CSystemCommands::kCmdSetTransform && it.GetCommand().ReadMatrix(matrix)) {
            m_matrix = matrix;
            // Recomputes the matrix's internal flags, which the values read from the packet need
            // not match.
            RwMatrixOptimize(&m_matrix, nullptr);
        }
    }
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        if (command.GetCommandId() == kCmdSnapToRailPath) {
            uint32_t flag = 0;
            if (command.ReadUInt32(flag))
                m_snapToRailPath = flag != 0;
        } else if (command.GetCommandId() == kCmdAngle) {
            command.ReadFloat(m_angle);
        }
    }
    // Snapping waits until both loops are done, so the order of the commands does not matter.
    if (!m_snapToRailPath)
        return;
    const CRailPath *const railPath = CRailPath::GetInstance();
    RwV2d snapped;
    if (railPath && railPath->GetNearestVertexPosition(GetPosition2d(), snapped)) {
        m_matrix.pos.x = snapped.x;
        // The rail path is flat: its y is the world's z. A waypoint at (12, 3, 40) snapped to (10,
        // 42) ends at (10, 3, 42).
        m_matrix.pos.z = snapped.y;
        // RenderWare requires this after matrix elements are written directly.
        RwMatrixUpdate(&m_matrix);
    }
}

CWaypoint *CWaypoint::FromScript(scr_State *L, int index) { return ScriptObjectOf<CWaypoint>(L, index); }
