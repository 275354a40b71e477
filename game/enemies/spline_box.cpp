/*
 * Turns an entity's attributes into a trigger volume that sends spline manager 0 to one control
 * point. The constructor reads the transform, the two indices and the shape from the packet and
 * makes the phantom, but only activation puts it into the physics world. Before a physics step the
 * phantom's overlaps are gathered for the world's collision handler, and OnCollision reacts to the
 * player alone. The world can go away while a box lives, so m_phantomInWorld only records that the
 * box added its phantom; removal and the overlap query also check the current world.
 */
#include "game/enemies/spline_box.h"

#include "engine/world/clump.h"
#include "framework/levels/resource_registry.h"
#include "framework/runtime/debug_stream.h"
#include "game/enemies/spline_manager.h"
#include "physics/clump_convex.h"
#include "physics/collision_handler.h"
#include "physics/interval_caster.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"

#include <cctype>
#include <cstring>
#include <vector>

int32_t SplineBoxNameIndex(const std::string &name, char letter, int32_t most, int32_t previous)
{
    std::string upper = name;
    // The whole name is upper-cased, so "_s2_" counts as "_S2_" and the letter passed in must be a
    // capital. The cast matters because toupper is undefined for negative char values.
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    int32_t found = previous;
    for (int32_t i = 0; i <= most; ++i) {
        // The closing underscore keeps index 1 from matching inside "_S12_". Numbers are spelled
        // without leading zeros, so "_V17_" gives 17 but "_V017_" leaves the previous value.
        const std::string key = std::string("_") + letter + std::to_string(i) + "_";
        if (upper.find(key) != std::string::npos)
            found = i;
    }
    return found;
}

CSplineBox::CSplineBox(const AttributePacket &packet) : CGameObject(packet)
{
    RwMatrixSetIdentity(&m_matrix);
    RpClump *shapes = nullptr;
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        if (command.GetCommandId() == RWS::CSystemCommands::kCmdSetTransform) {
            command.ReadMatrix(m_matrix);
            continue;
        }
        RwsGuid guid;
        if (command.GetCommandId() != RWS::CSystemCommands::kCmdAttachResource || !command.ReadGuid(guid))
            continue;
        const char *type = nullptr;
        const char *name = nullptr;
        void *const resource = ResourceRegistry::FindByGuid(guid, &type, nullptr, &name);
        // Eleven characters include the terminator, so the type must be exactly "rwID_CLUMP".
        if (!resource || !type || std::strncmp(type, "rwID_CLUMP", 11) != 0)
            continue;
        const std::string text = name ? name : "";
        // With several clumps the shape comes from the last one, but an index its name lacks stays
        // as an earlier name set it.
        m_splineIndex = SplineBoxNameIndex(text, 'S', 9, m_splineIndex);
        m_controlPointIndex = SplineBoxNameIndex(text, 'V', 499, m_controlPointIndex);
        shapes = static_cast<RpClump *>(resource);
    }
    if (!shapes)
        return;
    std::vector<pkConvexVerticesShape *> convex;
    CreateConvexShapesFromClumpAtomics(shapes, convex, nullptr);
    // One phantom per shape would be made and all but the last dropped: the last is the one.
    if (!convex.empty()) {
        // The phantom is made after the loop, so the transform may come before or after the
        // resource in the packet.
        pkTransform transform;
        transform.rotation = QuaternionFromMatrix(&m_matrix);
        transform.translation = pkVector4(m_matrix.pos.x, m_matrix.pos.y, m_matrix.pos.z);
        m_phantom = new pkShapePhantom(convex.back(), transform, kCollisionLayer);
        // With several base classes the receiver part can have another address than the object,
        // hence the explicit cast.
        m_phantom->AddProperty(0, static_cast<ICollisionEventReceiver *>(this));
    }
    for (pkConvexVerticesShape *shape : convex)
        shape->RemoveReference();
}

CSplineBox::~CSplineBox()
{
    if (IsActive())
        Deactivate();
    // Does nothing after a Deactivate, which has cleared the flag. The phantom has to leave the
    // world before its reference is dropped below.
    RemovePhantom();
    if (m_phantom)
        m_phantom->RemoveReference();
    m_phantom = nullptr;
}

void CSplineBox::AddPhantom()
{
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!m_phantom || m_phantomInWorld || !world)
        return;
    world->AddPhantom(m_phantom);
    m_phantomInWorld = true;
}

void CSplineBox::RemovePhantom()
{
    if (!m_phantomInWorld)
        return;
    m_phantomInWorld = false;
    // The world the phantom went into may have gone with its scene and taken the phantom out.
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    // The phantom is looked up by pointer, so a world that never received it is left alone.
    if (world && world->GetPhantoms().count(m_phantom))
        world->RemovePhantom(m_phantom);
}

void CSplineBox::Activate()
{
    if (IsActive())
        return;
    CGameObject::Activate();
    AddPhantom();
}

void CSplineBox::Deactivate()
{
    if (!IsActive())
        return;
    CGameObject::Deactivate();
    RemovePhantom();
}

void CSplineBox::OnPrePhysicsStep()
{
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    // The flag can outlast the world the phantom was added to, so the phantom's own world is
    // compared with the current one before the query.
    if (!m_phantom || !m_phantomInWorld || !world || !world->GetHkWorld() || m_phantom->GetWorld() != world->GetHkWorld())
        return;
    CPhantomCollisionCollector collector(world->GetCollisionHandler());
    world->GetHkWorld()->GetPhantomPenetrations(m_phantom, collector);
}

void CSplineBox::OnCollision(ICollisionEventReceiver *other)
{
    if (!other || !other->IsPlayer())
        return;
    CSplineManagerCollection *const managers = CSplineManagerCollection::GetExisting();
    if (!managers)
        return;
    CSplineManager *const main = managers->GetManager(0);
    main->SetNearestByKey(m_splineIndex, m_controlPointIndex);
    const SSplineSample *const node = main->GetCurrentNode();
    // The current node is read back after the move to learn whether the track has this key; the
    // result only words the debug line.
    const bool moved = node && node->splineIndex == m_splineIndex && node->pointIndex == m_controlPointIndex;
    GetDebugStream() << TypeName() << " " << GetInstanceName() << ": the main track "
                     << (moved ? "goes on from" : "has no") << " spline " << m_splineIndex << ", point "
                     << m_controlPointIndex << std::endl;
}
