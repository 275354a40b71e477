/*
 * Drives a hazard along a spline by passing a spline parameter through a damper. Update advances
 * the damper and then picks its next target, from Chase while the player is near and from Travel
 * otherwise. OnPrePhysicsStep turns the damper's value into a matrix and keyframes the body to it,
 * and OnPostPhysicsStep carries the body's pose over to the model's frame. m_knockedOff switches
 * between the two modes: once it is set, the spline no longer steers and the physics moves the
 * body. The lethal zone follows the model, or the body when there is no model.
 */
#include "game/props/moving_enemy.h"

#include "engine/core/frame.h"
#include "engine/world/clump.h"
#include "engine/world/spline.h"
#include "engine/world/world_objects.h"
#include "framework/binder/script_binder.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/model_resources.h"
#include "framework/maths/clump_helpers.h"
#include "framework/maths/frame_helpers.h"
#include "framework/shared/memory_category.h"
#include "game/actors/anim_controller.h"
#include "game/enemies/spline_manager.h"
#include "game/objects/clump_life.h"
#include "game/objects/damage.h"
#include "game/objects/game_classes.h"
#include "game/objects/vehicle.h"
#include "game/props/fatality_object.h"
#include "game/props/props_common.h"
#include "physics/physics_entity.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr int kEnemyMemoryCategory = 13;
const RwV3d kUp = {0.0f, 1.0f, 0.0f};

// Left squared so that comparisons need no root; the chase limit is squared too, so its default of
// 2500 means 50 units.
float DistanceSquared(const RwV3d &a, const RwV3d &b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// Where the player is: the vehicle the player drives; false without a player or a vehicle.
bool PlayerPosition(RwV3d &out)
{
    // The player, the vehicle and its matrix may each be missing, so each is tested before the
    // next is asked for. The output is written only on success.
    IPlayerDamageLink *const player = IPlayerDamageLink::Get();
    IVehicle *const vehicle = player ? player->GetPlayerVehicle() : nullptr;
    const RwMatrix *const matrix = vehicle ? vehicle->GetMatrix() : nullptr;
    if (!matrix)
        return false;
    out = matrix->pos;
    return true;
}

// The order of the operands sets the sign: up (0, 1, 0) crossed with at (0, 0, 1) gives right (1,
// 0, 0).
RwV3d Cross(const RwV3d &a, const RwV3d &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The unit vector of v; false (and v untouched) when it has no length to speak of.
bool Normalise(RwV3d &v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The negated comparison also rejects a NaN length, which a plain "length <= 1e-6f" would let
    // through to the division.
    if (!(length > 1e-6f) || !std::isfinite(length))
        return false;
    v = {v.x / length, v.y / length, v.z / length};
    return true;
}

}  // namespace

CMovingEnemy::CMovingEnemy(const AttributePacket &packet)
    : CScriptedGameObject(packet), m_damper(kDefaultSpring, kDefaultDamping)
{
    const MemoryCategoryScope scope(kEnemyMemoryCategory);
    m_animController = new CAnimController();
    // Has to come before the body, which takes its shape from m_hullClump, and before the
    // controller is attached to the visual clump.
    LoadClumps(packet);
    // Without a hull the body is the physics' default sphere.
    m_body = new CPhysicsEntity(m_hullClump);
    // The class has two bases, so the cast picks the receiver part, whose address may differ from
    // that of the whole enemy.
    m_body->SetUserObject(static_cast<ICollisionEventReceiver *>(this));
    m_body->SetCollisionLayer(kCollisionLayer);
    // The spline drives the body; only a knock-off lets the physics move it.
    m_body->SetMotionType(CPhysicsEntity::Keyframed);
    m_damper.SetLinearMode(false);
    // The damped value is the spline parameter itself, hence the range of 0 to 1 and the start at
    // the spline's beginning.
    m_damper.SetRange(0.0f, 1.0f);
    m_damper.SetMass(1.0f);
    m_damper.SetMaxRate(kDefaultMaxRate);
    m_damper.Reset(0.0f);
    if (m_visualClump && !m_animController->HasHierarchy())
        m_animController->AttachToClump(m_visualClump);
}

CMovingEnemy::~CMovingEnemy()
{
    // Comes first, while the body, zone and clumps still exist: anything that reaches Suspend
    // needs a live m_body.
    if (IsActive())
        Deactivate();
    delete m_body;
    m_body = nullptr;
    delete m_fatality;
    m_fatality = nullptr;
    // The controller may be attached to the visual clump, so it goes before the clump does.
    delete m_animController;
    m_animController = nullptr;
    DestroyClumpOutOfWorld(m_visualClump);
    DestroyClumpOutOfWorld(m_hullClump);
    if (m_spline)
        RpSplineDestroy(m_spline);
    m_spline = nullptr;
}

// Sorts the packet's resources by type, then clumps by name in any case. The first matching test
// wins: "_FATALITY" makes the zone, "_COLLHULL" the hull, "_COLLANIHULL" is passed over and any
// other clump becomes the visual model. A later resource of the same kind replaces the earlier
// one.
void CMovingEnemy::LoadClumps(const AttributePacket &packet)
{
    ForEachAttachedResource(packet, [this](void *resource, const char *type, const char *name) {
        if (!type)
            return;
        if (std::strcmp(type, "rwID_SPLINE") == 0) {
            // A copy of its own: the resource's spline goes when the level unloads its resources,
            // whatever the order of the entities' deletion.
            if (RpSpline *const copy = RpSplineClone(static_cast<const RpSpline *>(resource))) {
                // The old spline is released only once the new copy exists, so a failed clone
                // leaves the earlier one in use.
                if (m_spline)
                    RpSplineDestroy(m_spline);
                m_spline = copy;
            }
            return;
        }
        if (std::strcmp(type, "rwID_CLUMP") != 0)
            return;
        RpClump *const clump = static_cast<RpClump *>(resource);
        const std::string upper = UpperCaseName(name);
        if (upper.find("_FATALITY") != std::string::npos) {
            delete m_fatality;
            m_fatality = new CFatalityObject(clump, GetInstanceName());
        } else if (upper.find("_COLLHULL") != std::string::npos) {
            DestroyClumpOutOfWorld(m_hullClump);
            ReplaceClumpWithClone(m_hullClump, clump);
        } else if (upper.find("_COLLANIHULL") == std::string::npos) {
            DestroyClumpOutOfWorld(m_visualClump);
            if (ReplaceClumpWithClone(m_visualClump, clump))
                ApplyLightVolumeToClump(m_visualClump, true);
        }
    });
}

void CMovingEnemy::HandleAttributes(const AttributePacket &packet)
{
    m_body->HandleAttributes(packet);
    CScriptedGameObject::HandleAttributes(packet);
    if (m_fatality)
        m_fatality->ReadAttributes(packet);
    if (m_visualClump) {
        ApplySystemCommandsToClump(m_visualClump, packet);
        m_animController->AddClipsFromAttributes(packet);
    }
    ReadOwnSection(packet);
    // Follows AddClipsFromAttributes, which supplies the clips. Clip 0 needs both a hierarchy and
    // a clip to be there; it then loops at normal speed.
    if (m_animController->HasHierarchy() && m_animController->GetNumClips() > 0) {
        m_animController->PlayClip(0, 0.0f);
        m_animController->SetClipRate(0, 1.0f);
        m_animController->SetClipEndType(0, CAnimController::END_Loop);
    }
}

void CMovingEnemy::ReadOwnSection(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        uint32_t word = 0;
        float value = 0.0f;
        switch (it.GetCommandId()) {
        // At 50 updates a second, a pass of 4 seconds gives a step of 1 / 200 = 0.005, so 200
        // steps cover the spline from 0 to 1.
        case kCmdSecondsPerPass:
            // A pass of no time, or of none that can be told, would move by an endless step.
            if (command.ReadFloat(value) && value > 0.0f && std::isfinite(1.0f / (value * 50.0f)))
                m_parameterStep = 1.0f / (value * 50.0f);
            break;
        case kCmdPingPong:
            if (command.ReadUInt32(word))
                m_pingPong = word != 0;
            break;
        case kCmdFixedHeading:
            if (command.ReadUInt32(word)) {
                // The direction is worked out once, here, so the spline managers must exist by
                // now. Clearing the flag keeps the last direction, which KnockOff still uses.
                m_fixedHeading = word != 0;
                if (m_fixedHeading)
                    TakeFixedDirection();
            }
            break;
        case kCmdChaseFlag:
            if (command.ReadUInt32(word))
                m_chaseFlag = word != 0;
            break;
        // Squared once here because Chase compares squared distances: 30 is kept as 900.
        case kCmdChaseDistance:
            if (command.ReadFloat(value))
                m_chaseDistanceSquared = value * value;
            break;
        case kCmdSpring:
            if (command.ReadFloat(value)) {
                m_spring = value;
                m_damper.SetSpring(value);
            }
            break;
        case kCmdDamping:
            if (command.ReadFloat(value)) {
                m_dampingValue = value;
                m_damper.SetDamping(value);
            }
            break;
        case kCmdMaxRate:
            if (command.ReadFloat(value)) {
                m_damperMaxRate = value;
                m_damper.SetMaxRate(value);
            }
            break;
        default:
            break;
        }
    }
}

void CMovingEnemy::TakeFixedDirection()
{
    // Cleared first so that an early return leaves a zero vector, which SplineMatrix takes as no
    // heading and KnockOff as no sideways push.
    m_fixedDirection = {0.0f, 0.0f, 0.0f};
    CSplineManagerCollection *const managers = CSplineManagerCollection::GetExisting();
    CSplineManager *const main = managers ? managers->GetManager(0) : nullptr;
    if (!main || !m_spline)
        return;
    RwV3d middle;
    if (!RpSplineFindPosition(m_spline, rpSPLINEPATHSMOOTH, 0.5f, &middle, nullptr))
        return;
    main->GetDirectionNearest(m_fixedDirection, middle);
}

// Looks a short way behind and ahead on the spline and targets the first point that is nearer to
// the player than the body is now. Needs m_spline, which Update tests before calling.
bool CMovingEnemy::Chase()
{
    RwV3d player;
    if (!PlayerPosition(player)) {
        m_chasing = false;
        return false;
    }
    RwV3d self;
    GetPosition3d(self);
    const float d = DistanceSquared(self, player);
    // A distance equal to the limit, or a NaN one, ends the chase.
    if (!(d < m_chaseDistanceSquared)) {
        m_chasing = false;
        return false;
    }
    m_chasing = true;
    const float v = m_damper.GetValue();
    // A value of 0.40 probes 0.39 and then 0.41; near the end, 0.995 probes 0.985 and then 1.0,
    // because the probes are clamped to the spline.
    for (const float t : {std::fmax(v - kChaseProbe, 0.0f), std::fmin(v + kChaseProbe, 1.0f)}) {
        RwV3d point;
        if (RpSplineFindPosition(m_spline, rpSPLINEPATHSMOOTH, t, &point, nullptr) &&
            DistanceSquared(point, player) < d) {
            m_damper.SetTarget(t);
            break;
        }
    }
    // Also true when neither probe is nearer: the old target stays, and Update must not let Travel
    // move the enemy on.
    return true;
}

void CMovingEnemy::Travel()
{
    // Steps from the damper's present value, not from the last target. From 0.998 with a step of
    // 0.005, t is 1.003: with ping-pong the target becomes 1 and the direction turns back, without
    // it the target becomes 0.
    float t = m_damper.GetValue() + static_cast<float>(m_direction) * m_parameterStep;
    if (t > 1.0f) {
        if (m_pingPong) {
            t = 1.0f;
            m_direction = -1;
        } else {
            t = 0.0f;
        }
    } else if (t < 0.0f) {
        // With the value in 0 to 1 and a positive step, only a backward run gets here, so it turns
        // forward again.
        m_direction = 1;
        t = 0.0f;
    }
    m_damper.SetTarget(t);
}

void CMovingEnemy::Update()
{
    // The enemy's tick replaces the scripted object's: only its lethal zone's script is resumed.
    if (m_animController->HasHierarchy())
        m_animController->Update(kAnimationStep);
    if (!m_knockedOff && m_spline) {
        // The damper moves before a new target is chosen, so a target set in this update is acted
        // on in the next one.
        m_damper.Update();
        if (!Chase())
            Travel();
    }
    if (m_fatality) {
        m_fatality->ResumeScript();
        RwMatrix matrix;
        if (RwFrame *const frame = m_visualClump ? RpClumpGetFrame(m_visualClump) : nullptr)
            matrix = *RwFrameGetWorldMatrix(frame);
        else
            m_body->GetMatrix(&matrix);
        m_fatality->SetTransform(matrix);
    }
}

bool CMovingEnemy::SplineMatrix(RwMatrix &out) const
{
    if (!m_spline)
        return false;
    // A negative result counts as failure, and OnPrePhysicsStep then leaves the body where it is.
    if (RpSplineFindMatrix(m_spline, rpSPLINEPATHSMOOTH, m_damper.GetValue(), &kUp, &out) < 0.0f)
        return false;
    if (m_fixedHeading) {
        // A heading with no direction, or straight up or down, has no upright frame: the
        // spline's own stays.
        RwV3d at = {-m_fixedDirection.x, -m_fixedDirection.y, -m_fixedDirection.z};
        // A direction of (0, 0, 1) gives at (0, 0, -1), right (-1, 0, 0) and up (0, 1, 0). Up
        // needs no normalising, as at and right are unit vectors at right angles. The position
        // stays the spline's.
        const bool hasHeading = Normalise(at);
        RwV3d right = Cross(kUp, at);
        if (hasHeading && Normalise(right)) {
            out.right = right;
            out.up = Cross(at, right);
            out.at = at;
            RwMatrixUpdate(&out);
        }
    } else if (m_direction == -1) {
        // Turning both axes is a half turn about up; negating only one would mirror the model. The
        // axes are written directly, so RwMatrixUpdate has to follow.
        out.right = {-out.right.x, -out.right.y, -out.right.z};
        out.at = {-out.at.x, -out.at.y, -out.at.z};
        RwMatrixUpdate(&out);
    }
    return true;
}

void CMovingEnemy::OnPrePhysicsStep()
{
    if (m_fatality)
        m_fatality->ReportOverlaps();
    RwMatrix matrix;
    // The matrix is filled only when SplineMatrix succeeds, so that test must stay ahead of its
    // use.
    if (!m_knockedOff && SplineMatrix(matrix))
        m_body->KeyframeToMatrix(&matrix);
}

void CMovingEnemy::OnPostPhysicsStep()
{
    // Goes on after a knock-off, so the model follows the freely moving body.
    if (RwFrame *const frame = m_visualClump ? RpClumpGetFrame(m_visualClump) : nullptr)
        m_body->UpdateFrame(frame);
}

void CMovingEnemy::OnCollision(ICollisionEventReceiver *other)
{
    if (!other || m_knockedOff || !other->IsPlayer())
        return;
    // The receiver interface knows nothing of shields, so the cast looks for the obstacle
    // interface on the same object. A player without a raised shield changes nothing here.
    IObstacleCollider *const board = dynamic_cast<IObstacleCollider *>(other);
    if (board && board->IsShielded())
        KnockOff();
}

void CMovingEnemy::KnockOff()
{
    m_knockedOff = true;
    m_chasing = false;
    m_body->SetMotionType(CPhysicsEntity::Dynamic);
    // Both velocities are cleared so that the launch starts from rest and without spin.
    m_body->SetLinearVelocity(pkVector4());
    m_body->SetAngularVelocity(pkVector4());
    // The direction's height is ignored: (0.6, 0, 0.8) launches at (18, 9, 24), and a zero
    // direction leaves only the lift of 9.
    m_body->SetLinearVelocity(
        pkVector4(kKnockOffSpeed * m_fixedDirection.x, kKnockOffLift, kKnockOffSpeed * m_fixedDirection.z));
    if (m_fatality)
        m_fatality->Disable();
}

void CMovingEnemy::Resume()
{
    CScriptedGameObject::Resume();
    RpWorld *const world = GetLevelSceneWorld();
    // The clump and the body are each tested for being in a world already, so a repeated Resume
    // adds neither twice.
    if (m_visualClump && world && !RpClumpGetWorld(m_visualClump))
        RpWorldAddClump(world, m_visualClump);
    if (!m_body->IsInWorld())
        m_body->AddToWorld();
    // A knocked-off enemy has lost its lethal zone for good.
    if (m_fatality && !m_knockedOff)
        m_fatality->Enable();
}

void CMovingEnemy::Suspend()
{
    CScriptedGameObject::Suspend();
    // The clump leaves the world it is actually in, which need not be the level scene's current
    // one.
    if (m_visualClump)
        if (RpWorld *const world = RpClumpGetWorld(m_visualClump))
            RpWorldRemoveClump(world, m_visualClump);
    if (m_body->IsInWorld())
        m_body->RemoveFromWorld();
    if (m_fatality)
        m_fatality->Disable();
}

void CMovingEnemy::GetPosition3d(RwV3d &out)
{
    const pkVector4 *const p = m_body ? m_body->GetPosition() : nullptr;
    out = p ? RwV3d{p->x, p->y, p->z} : m_placement.pos;
}

void CMovingEnemy::GetBoundingSphere(RwSphere &out)
{
    GetPosition3d(out.center);
    // The offset is added along the world's axes, unrotated by the body. With the initial empty
    // sphere the result is a point at the body's position.
    out.center.x += m_boundingSphere.center.x;
    out.center.y += m_boundingSphere.center.y;
    out.center.z += m_boundingSphere.center.z;
    out.radius = m_boundingSphere.radius;
}

void CMovingEnemy::RegisterScriptInstance()
{
    // Without an instance name there is nothing to publish the script global under.
    if (!*GetInstanceName())
        return;
    const std::string type = CGameClassTable::ScriptTypeNameOf(TypeName());
    CScriptBinder::GetInstance()->SetGlobal(this, type.c_str(), GetInstanceName());
}

void CMovingEnemy::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const std::string name = CGameClassTable::ScriptTypeNameOf(TypeName());
    // The table has to exist before it can be linked to its base. No functions are added here, so
    // scripts get what the scripted object's table offers.
    binder->CreateClassTable(name.c_str());
    binder->LinkBase(name.c_str(), CScriptedGameObject::ScriptTypeName());
}
