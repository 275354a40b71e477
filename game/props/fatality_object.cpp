/*
 * Turns a clump into convex phantoms that react when the player touches them, either with a death
 * or by starting a script. An owner drives the zone: it forwards attributes, enables and places
 * it, asks for overlaps before each physics step and resumes its script on update. The enabled
 * flag gates nearly all of this, so placing, reporting, contacts and script progress stop while
 * the zone is off. CFatalityObjectBehavior is such an owner, a level entity that does little more
 * than pass its own life cycle on to one zone.
 */
#include "game/props/fatality_object.h"

#include "framework/binder/script_binder.h"
#include "framework/levels/resource_registry.h"
#include "framework/shared/memory_category.h"
#include "game/actors/anim_controller.h"
#include "game/flow/script_manager.h"
#include "game/objects/damage.h"
#include "game/objects/game_classes.h"
#include "game/props/props_common.h"
#include "physics/clump_convex.h"
#include "physics/physics_world.h"

#include <cstring>

namespace {

constexpr int kFatalityMemoryCategory = 13;

}  // namespace

// Type 0 yields -1, which OnCollision takes as "start the script, kill nobody". Type 1 and
// anything above 6 fall through to the falling death.
int FatalityTypeToDeathCause(uint32_t type)
{
    switch (type) {
    case 0:
        return -1;
    case 2:
        return DEATH_CAUSE_ELECTROCUTION;
    case 3:
        return DEATH_CAUSE_CRUSHED;
    case 4:
        return DEATH_CAUSE_SLICED;
    case 5:
        return DEATH_CAUSE_COLLISION;
    case 6:
        return DEATH_CAUSE_EXPLODED;
    default:
        return DEATH_CAUSE_FALLING;
    }
}

CFatalityObject::CFatalityObject(RpClump *clump, const char *name) : m_name(name ? name : "")
{
    CreatePhantoms(clump);
}

CFatalityObject::~CFatalityObject()
{
    // The script goes first, while the zone is still whole. Disable then takes the phantoms out of
    // the world before their references are dropped.
    DestroyScript(m_script);
    m_script = nullptr;
    Disable();
    for (pkShapePhantom *phantom : m_phantoms)
        phantom->RemoveReference();
    m_phantoms.clear();
}

void CFatalityObject::CreatePhantoms(RpClump *clump)
{
    if (!clump)
        return;
    const MemoryCategoryScope scope(kFatalityMemoryCategory);
    std::vector<pkConvexVerticesShape *> shapes;
    CreateConvexShapesFromClumpAtomics(clump, shapes, nullptr);
    // A level's clumps give their vertices to the graphics device when the level loads: such a
    // zone is shaped by the vertices its parts' device instances hold, or it would never kill
    // anything.
    if (shapes.empty()) {
        std::vector<pkVector4> centres;
        BuildTriggerShapes(clump, shapes, centres);
    }
    // Makes one phantom per shape and keeps them in shape order, which SetTransformsFromBones
    // depends on.
    for (pkConvexVerticesShape *shape : shapes) {
        auto *const phantom = new pkShapePhantom(shape, pkTransform::Identity(), GetCollisionLayer());
        // Drops the reference held since the shape was created, leaving the shape to its phantom.
        shape->RemoveReference();
        // Stored as a pointer to the receiver part, which may lie at another address than the
        // whole object; whoever reads the property back must use the same type.
        phantom->AddProperty(0, static_cast<ICollisionEventReceiver *>(this));
        // A zone enabled already takes its new phantoms into the world with the others.
        if (m_enabled)
            if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
                world->AddPhantom(phantom);
        m_phantoms.push_back(phantom);
    }
}

void CFatalityObject::Enable()
{
    // Keeps the phantoms from being added to the world a second time.
    if (m_enabled)
        return;
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
        for (pkShapePhantom *phantom : m_phantoms)
            world->AddPhantom(phantom);
    m_enabled = true;
}

void CFatalityObject::Disable()
{
    if (!m_enabled)
        return;
    for (pkShapePhantom *phantom : m_phantoms)
        RemovePhantomFromWorld(phantom);
    m_enabled = false;
}

void CFatalityObject::SetTransform(const RwMatrix &matrix)
{
    // Transforms that arrive while the zone is off are dropped, not remembered, so an owner has to
    // place the zone again after enabling it.
    if (!m_enabled)
        return;
    const pkTransform transform = RwMatrixToHavokTransform(matrix);
    for (pkShapePhantom *phantom : m_phantoms)
        phantom->SetTransform(transform);
}

void CFatalityObject::SetTransformsFromBones(const CAnimController *controller)
{
    if (!m_enabled || !controller || !controller->HasHierarchy())
        return;
    for (size_t i = 0; i < m_phantoms.size(); ++i) {
        // Phantom i follows the bone whose id is kFirstBoneId + i, so the third phantom takes
        // kFirstBoneId + 2. The clump's parts must therefore come in bone order.
        const RwMatrix *const bone = controller->GetBoneMatrix(kFirstBoneId + static_cast<int32_t>(i));
        // A phantom without a matching bone stays where it was.
        if (bone)
            m_phantoms[i]->SetTransform(RwMatrixToHavokTransform(*bone));
    }
}

void CFatalityObject::ReportOverlaps()
{
    if (!m_enabled)
        return;
    for (const pkShapePhantom *phantom : m_phantoms)
        ReportPhantomOverlaps(phantom);
}

void CFatalityObject::StartScript()
{
    if (!m_script)
        return;
    // Only prepares the coroutine; the script advances when the owner next calls ResumeScript.
    m_script->CreateCoroutine();
    m_scriptStarted = true;
}

bool CFatalityObject::ResumeScript()
{
    // Disabling the zone pauses a started script without ending it: the started flag survives, and
    // the script goes on once the zone is enabled again.
    if (!m_script || !m_scriptStarted || !m_enabled)
        return false;
    return m_script->Resume();
}

void CFatalityObject::ReadAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        uint32_t word = 0;
        const char *text = nullptr;
        switch (command.GetCommandId()) {
        case kCmdIgnoreProtection:
            if (command.ReadUInt32(word))
                m_ignoreProtection = word != 0;
            break;
        case kCmdType:
            if (command.ReadUInt32(word))
                m_type = word;
            break;
        case kCmdMainName:
            if (command.ReadString(text))
                m_mainName = text;
            break;
        default:
            break;
        }
    }
    // The first script file name found is kept; later packets cannot change it.
    if (m_scriptFileName.empty())
        m_scriptFileName = FirstScriptResourceName(packet);
    // The script needs both a file and a main function name, and these may come in different
    // packets. A packet with only the file creates nothing; a later one with the name does. Once
    // made, the script is not made again.
    if (!m_script && !m_scriptFileName.empty() && !m_mainName.empty())
        if (CScriptManager *const scripts = CScriptManager::GetExisting())
            m_script = scripts->CreateScriptFromFile(m_name.c_str(), m_mainName.c_str(), m_scriptFileName.c_str());
}

void CFatalityObject::OnCollision(ICollisionEventReceiver *other)
{
    // The triggered flag lets one contact act once, although overlaps are reported before every
    // physics step while the player stays inside.
    if (!m_enabled || !other || !other->IsPlayer() || m_triggered)
        return;
    // A shielded player leaves before the triggered flag is set, so a contact reported after the
    // shield has gone still acts. A receiver that is no IObstacleCollider counts as unshielded.
    if (!m_ignoreProtection)
        if (auto *const obstacle = dynamic_cast<IObstacleCollider *>(other); obstacle && obstacle->IsShielded())
            return;
    const int cause = FatalityTypeToDeathCause(m_type);
    // A negative cause comes only from type 0 in the table above, and selects the script.
    if (cause >= 0) {
        if (IPlayerDamageLink *const player = IPlayerDamageLink::Get())
            player->Kill(cause);
    } else {
        StartScript();
    }
    m_triggered = true;
}

void CFatalityObject::OnSeparate(ICollisionEventReceiver *other)
{
    // Arms the zone again, so the next entry by the player can kill or start the script once more.
    if (m_enabled && other && other->IsPlayer())
        m_triggered = false;
}

CFatalityObjectBehavior::CFatalityObjectBehavior(const AttributePacket &packet) : CScriptedGameObject(packet)
{
    const MemoryCategoryScope scope(kFatalityMemoryCategory);
    ForEachClumpResource(packet, [this](RpClump *clump, const std::string &upper) {
        // Clumps without FATALITY in their name are ignored. Of several that match, the last one
        // makes the zone.
        if (upper.find("FATALITY") == std::string::npos)
            return;
        delete m_fatality;
        m_fatality = new CFatalityObject(clump, GetInstanceName());
    });
}

CFatalityObjectBehavior::~CFatalityObjectBehavior()
{
    // Runs while the zone still exists and virtual calls still reach this class's overrides.
    if (IsActive())
        Deactivate();
    delete m_fatality;
    m_fatality = nullptr;
}

void CFatalityObjectBehavior::HandleAttributes(const AttributePacket &packet)
{
    // The base class goes first, because m_placement, used below to place the zone, belongs to it.
    CScriptedGameObject::HandleAttributes(packet);
    if (!m_fatality)
        return;
    m_fatality->ReadAttributes(packet);
    // The zone stands where the entity is placed (its phantoms move only while it is enabled).
    m_fatality->SetTransform(m_placement);
}

void CFatalityObjectBehavior::Update()
{
    CScriptedGameObject::Update();
    if (m_fatality)
        m_fatality->ResumeScript();
}

void CFatalityObjectBehavior::Resume()
{
    CScriptedGameObject::Resume();
    if (!m_fatality)
        return;
    // The order matters: SetTransform has no effect on a zone that is still disabled.
    m_fatality->Enable();
    m_fatality->SetTransform(m_placement);
}

void CFatalityObjectBehavior::Suspend()
{
    CScriptedGameObject::Suspend();
    // Takes the phantoms out of the world and also halts the script, which resumes only in an
    // enabled zone.
    if (m_fatality)
        m_fatality->Disable();
}

void CFatalityObjectBehavior::OnPrePhysicsStep()
{
    // The zone has no step hook of its own, so without this call its overlaps would not be
    // reported.
    if (m_fatality)
        m_fatality->ReportOverlaps();
}

void CFatalityObjectBehavior::RegisterScriptInstance()
{
    if (!*GetInstanceName())
        return;
    const std::string type = CGameClassTable::ScriptTypeNameOf(TypeName());
    CScriptBinder::GetInstance()->SetGlobal(this, type.c_str(), GetInstanceName());
}

void CFatalityObjectBehavior::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const std::string type = CGameClassTable::ScriptTypeNameOf(TypeName());
    binder->CreateClassTable(type.c_str());
    // Adds no functions of its own; scripts use what the scripted object offers.
    binder->LinkBase(type.c_str(), CScriptedGameObject::ScriptTypeName());
}
