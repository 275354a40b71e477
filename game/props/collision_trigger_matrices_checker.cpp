/*
 * Tells whether a point, usually the board's position, lies in one of a numbered series of trigger
 * boxes. CollectBoxes finds the board, registers this checker with it and records the box names;
 * each question then goes through BoxHolding, which looks every box up by name until one holds the
 * point. Boxes have to be registered before CollectBoxes runs, because the first name not found
 * ends the series.
 */
#include "game/props/collision_trigger_matrices_checker.h"

#include "engine/core/matrix.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/entity_registry.h"
#include "framework/runtime/debug_stream.h"
#include "game/objects/box_volume.h"
#include "game/objects/game_classes.h"
#include "game/props/collision_trigger_matrix.h"

#include <cstdio>

namespace {

CCollisionTriggerMatrix *FindBox(const std::string &name)
{
    // An entity of that name but of another type gives null, just like a missing one.
    return dynamic_cast<CCollisionTriggerMatrix *>(EntityRegistry::FindByName(name.c_str()));
}

}  // namespace

bool IsPointInsideBoxVolume(const IBoxVolume &box, const RwV3d &point)
{
    const RwMatrix *const m = box.GetBoxMatrix();
    const float *const e = box.GetHalfExtents();
    if (!m || !e)
        return false;
    const RwV3d d = {point.x - m->pos.x, point.y - m->pos.y, point.z - m->pos.z};
    RwMatrix inverse;
    RwMatrixInvert(&inverse, m);
    RwV3d l;
    // The offset from the centre is turned into the box's own axes, so the comparisons below also
    // hold for a rotated box.
    RwV3dTransformVector(&l, &d, &inverse);
    // Squares spare the absolute values. The slack is added to the squared half height: a half
    // height of 1 reaches to about 2.24 (root of 5), one of 10 only to about 10.2 (root of 104).
    return e[0] * e[0] > l.x * l.x && e[2] * e[2] > l.z * l.z &&
           e[1] * e[1] + CCollisionTriggerMatricesChecker::kHeightSlackSquared > l.y * l.y;
}

CCollisionTriggerMatricesChecker::CCollisionTriggerMatricesChecker(const AttributePacket &packet)
    : RWS::CAttributeHandler(packet)
{
    CollectBoxes();
    if (*GetInstanceName()) {
        const std::string type = CGameClassTable::ScriptTypeNameOf(TypeName());
        CScriptBinder::GetInstance()->SetGlobal(this, type.c_str(), GetInstanceName());
    }
}

CCollisionTriggerMatricesChecker::~CCollisionTriggerMatricesChecker()
{
    if (*GetInstanceName())
        if (CScriptBinder *const binder = CScriptBinder::GetExisting())
            binder->RemoveGlobal(GetInstanceName(), this);
    // Otherwise the board would keep a pointer to a destroyed checker.
    if (BoardIsLive())
        m_board->SetTriggerMatricesChecker(nullptr);
    m_board = nullptr;
    m_boxes.clear();
}

// A board that is no IObject offers no liveness test and counts as live while the pointer is set.
bool CCollisionTriggerMatricesChecker::BoardIsLive() const
{
    // The board may go first (both belong to the level); a gone board is not called.
    return m_board && (!m_boardObject || IObject::IsLiveObject(m_boardObject));
}

void CCollisionTriggerMatricesChecker::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        uint32_t word = 0;
        if (it.GetCommandId() == kCmdEnabled && it.GetCommand().ReadUInt32(word))
            m_enabled = word != 0;
    }
}

void CCollisionTriggerMatricesChecker::CollectBoxes()
{
    // A repeated call first detaches the earlier board, which may differ from the one found now.
    if (BoardIsLive())
        m_board->SetTriggerMatricesChecker(nullptr);
    RWS::CAttributeHandler *const board = EntityRegistry::FindByName(kBoardName);
    m_board = dynamic_cast<ITriggerMatricesCheckerClient *>(board);
    m_boardObject = dynamic_cast<IObject *>(board);
    if (m_board)
        m_board->SetTriggerMatricesChecker(this);
    m_boxes.clear();
    // Counting starts at 1, which leaves 0 free to mean "no box". With Box1, Box2 and Box4 present
    // only the first two are taken.
    for (uint32_t n = 1;; ++n) {
        char name[160];
        std::snprintf(name, sizeof name, "%s_Box%u", GetInstanceName(), n);
        if (!FindBox(name))
            break;
        m_boxes[n] = name;
    }
}

bool CCollisionTriggerMatricesChecker::IsInsideAnyBox()
{
    const uint32_t box = BoardIsLive() ? BoxHolding(m_board->GetCheckerTestPosition()) : 0;
    // Compares box numbers, not just inside or outside, so moving from box 1 to box 2 is reported
    // too. A board that has gone counts as outside.
    if (box != m_boardBox) {
        GetDebugStream() << TypeName() << " " << GetInstanceName() << ": the board is "
                         << (box ? "in " + m_boxes.at(box) : std::string("out of the boxes")) << std::endl;
        m_boardBox = box;
    }
    return box != 0;
}

bool CCollisionTriggerMatricesChecker::IsInsideAnyBox(const RwV3d &point) const { return BoxHolding(point) != 0; }

uint32_t CCollisionTriggerMatricesChecker::BoxHolding(const RwV3d &point) const
{
    // The map is ordered by number, so the lowest box wins where several overlap. A box no longer
    // found is passed over and the later ones are still tested.
    for (const auto &[number, name] : m_boxes) {
        const CCollisionTriggerMatrix *const box = FindBox(name);
        if (box && IsPointInsideBoxVolume(*box, point))
            return number;
    }
    return 0;
}

void CCollisionTriggerMatricesChecker::BindScript()
{
    const std::string type = CGameClassTable::ScriptTypeNameOf(TypeName());
    CScriptBinder::GetInstance()->CreateClassTable(type.c_str());
}
