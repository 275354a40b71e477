// The navigator's step after the steering: whether the target is reached, moving on along the
// chain, and the new target by mode and arrival kind; the box targets and the board's box.
#include "game/enemies/navigator.h"
#include "game/enemies/waypoint.h"
#include "game/objects/box_volume.h"
#include "game/objects/damage.h"
#include "game/objects/vehicle.h"
#include "physics/physics_world.h"
#include "script/libraries.h"

#include <cmath>

namespace {

float LengthSquared(const RwV3d &v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// Zero without a physics world, which leaves Step's position tolerance to the set's acceleration
// alone.
float GravityLength()
{
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    return world ? world->GetGravity().Length3() : 0.0f;
}

// Kinds 3 and 4 approach a target in two halves, and the phase is true during the first. Kind 3
// first turns at the home position and then travels; kind 4 first travels in the home orientation
// and then turns.
bool IsTwoPhase(int32_t kind) { return kind == 3 || kind == 4; }

// m with the position of p.
RwMatrix WithPosition(RwMatrix m, const RwV3d &p)
{
    m.pos = p;
    RwMatrixUpdate(&m);
    return m;
}

// The point in the box's own axes.
RwV3d ToBoxAxes(const IBoxVolume &box, const RwV3d &point)
{
    RwMatrix inverse;
    RwMatrixInvert(&inverse, box.GetBoxMatrix());
    RwV3d local;
    RwV3dTransformPoint(&local, &point, &inverse);
    return local;
}

// The point moved into the box (each axis clamped to the half extents).
RwV3d ClampIntoBox(const IBoxVolume &box, const RwV3d &point)
{
    // Clamping works in the box's axes, where its faces are straight limits: with half extents (2,
    // 1, 3), a local point (5, 0, -4) becomes (2, 0, -3). A point already inside is unchanged. The
    // result is then turned back and moved to the box's centre.
    const RwV3d v = ToBoxAxes(box, point);
    const float *const h = box.GetHalfExtents();
    const RwV3d clamped = {std::fmax(-h[0], std::fmin(h[0], v.x)), std::fmax(-h[1], std::fmin(h[1], v.y)),
                           std::fmax(-h[2], std::fmin(h[2], v.z))};
    RwV3d turned;
    RwV3dTransformVector(&turned, &clamped, box.GetBoxMatrix());
    const RwV3d &centre = box.GetBoxMatrix()->pos;
    return {centre.x + turned.x, centre.y + turned.y, centre.z + turned.z};
}

}  // namespace

// Judges arrival by the errors ComputeErrors left, moves the chain on, and only then writes the
// target, so a newly chosen member is already in this tick's answer and is steered for in the next
// one.
void CNavigator::Step(const SNavigatorState &state, SSet &s, uint32_t set, SNavigatorOutput &output)
{
    const float g = GravityLength();
    // 0.0002 equals half of kTick squared, so the slack is the distance gained from rest in one
    // tick at that acceleration. With acceleration 20 and gravity 10 it is 0.006, and the squared
    // limit is 0.000144 + 0.01, about 0.1007 units. The rotation limit is built the same way and
    // is never below 0.01 radians.
    const float linearSlack = (s.acceleration + g) * 0.0002f;
    const float turnSlack = s.turnAcceleration * 0.0002f;
    const bool positionReached = LengthSquared(s.positionError) < 4.0f * linearSlack * linearSlack + 0.01f;
    const bool rotationReached =
        s.rotationError.angle * s.rotationError.angle < 4.0f * turnSlack * turnSlack + 0.0001f;
    const int32_t kind = s.arrivalKind;
    bool reached = false;
    switch (kind) {
    case 0:
        reached = positionReached;
        break;
    case 1:
        reached = rotationReached;
        break;
    case 2:
        reached = positionReached && rotationReached;
        break;
    case 3:
        // In the first phase the target keeps the home position, so only the turn is tested; the
        // second phase needs both. Kind 4 mirrors this with the position.
        reached = s.phase ? rotationReached : positionReached && rotationReached;
        break;
    case 4:
        reached = s.phase ? positionReached : positionReached && rotationReached;
        break;
    default:
        break;
    }

    // Following and box tracking must react to things that move, so they advance every tick;
    // otherwise a chain waits for arrival. An arrival kind outside 0 to 4 never counts as reached.
    if (reached || s.mode == kFollow || (s.mode == kBoxes && s.boxTracking != 0)) {
        if (s.mode == kWaypoints)
            AdvanceWaypoint(s, set);
        else if (s.mode == kBoxes)
            AdvanceBox(state, s, set, reached);
        else if (s.mode == kFollow)
            AdvanceFollow(s, set);
    }

    const RwMatrix &home = s.home;
    if (s.mode == kExternal) {
        output.target = home;
    } else if (s.mode >= kWaypoints && s.mode <= kFollow) {
        RwMatrix target;
        // Without its source (no waypoint, no box, no leader) the set keeps its target.
        if (GetModeTarget(s, set, target)) {
            s.hasTarget = true;
            switch (kind) {
            // Kind 0 takes just the position from the source and keeps the home orientation; kind
            // 1 takes just the orientation and stays at the home position.
            case 0:
                output.target = WithPosition(home, target.pos);
                break;
            case 1:
                output.target = WithPosition(target, home.pos);
                break;
            case 2:
                output.target = target;
                break;
            case 3:
                output.target = s.phase ? WithPosition(target, home.pos) : target;
                break;
            case 4:
                output.target = s.phase ? WithPosition(home, target.pos) : target;
                break;
            default:
                // No target is written: the previous one stays.
                break;
            }
        }
    }

    // Tested after the advance, so the hold appears in the very tick in which the chain comes
    // round to waypoint 1. At other waypoints the 0 that Steer wrote remains.
    if (s.mode == kWaypoints && s.currentWaypoint == 1)
        output.hold = s.holdAtFirstWaypoint == 1 ? 1 : 0;
}

bool CNavigator::GetModeTarget(SSet &s, uint32_t set, RwMatrix &out)
{
    switch (s.mode) {
    case kWaypoints:
        if (const CWaypoint *const waypoint = GetWaypoint(set, s.currentWaypoint)) {
            // Read afresh each tick, so a waypoint that moves takes the target with it.
            out = *waypoint->GetMatrix();
            return true;
        }
        return false;
    case kBoxes:
        // The box only has to exist here; the pose comes from boxTarget, which AdvanceBox chooses.
        if (!GetBox(set, 1))
            return false;
        out = s.boxTarget;
        return true;
    case kFollow:
        if (!GetLeader(set))
            return false;
        out = s.followTarget;
        return true;
    default:
        return false;
    }
}

void CNavigator::AdvanceWaypoint(SSet &s, uint32_t set)
{
    if (!s.phase) {
        // Past the last member the chain returns to 1: with a count of 3 the order is 1, 2, 3, 1.
        // A count of 0 or 1 stays at 1.
        s.currentWaypoint = s.currentWaypoint < s.count ? uint16_t(s.currentWaypoint + 1) : uint16_t(1);
        s.phase = IsTwoPhase(s.arrivalKind);
        return;
    }
    if (IsTwoPhase(s.arrivalKind)) {
        // The first half is done, so the waypoint becomes the home from which the next leg is
        // mixed. The number stays, because the second half still goes to this same waypoint.
        if (const CWaypoint *const waypoint = GetWaypoint(set, s.currentWaypoint))
            s.home = *waypoint->GetMatrix();
    }
    s.phase = false;
}

void CNavigator::AdvanceBox(const SNavigatorState &state, SSet &s, uint32_t set, bool reached)
{
    const IBoxVolume *const box = GetBox(set, 1);
    // Arrival comes before the chase: a reached target leads to a random new one even when the
    // board is in the box, and the board is taken up again in a later tick that has not arrived.
    if (reached && !s.phase) {
        if (box)
            PickRandomBoxTarget(s, *box);
        s.phase = IsTwoPhase(s.arrivalKind);
    } else if (reached) {
        if (IsTwoPhase(s.arrivalKind))
            s.home = s.boxTarget;
        s.phase = false;
    } else if (box && s.boxTracking != 0 && IsBoardInBox(s, set)) {
        if (s.boxTracking == 1)
            PickNearestBoxTarget(state, s, *box);
        else
            PickInterceptBoxTarget(state, s, *box);
        // Each tick of the chase sets a new target, so a two-phase kind goes back to its first
        // half each time.
        s.phase = IsTwoPhase(s.arrivalKind);
    }
}

void CNavigator::AdvanceFollow(SSet &s, uint32_t set)
{
    // Called every tick whether or not the target is reached. A two-phase kind therefore
    // alternates: one tick renews the target, the next makes it the home. The other kinds renew it
    // each tick.
    if (!s.phase) {
        UpdateFollowTarget(s, set);
        s.phase = IsTwoPhase(s.arrivalKind);
        return;
    }
    if (IsTwoPhase(s.arrivalKind))
        s.home = s.followTarget;
    s.phase = false;
}

void CNavigator::UpdateFollowTarget(SSet &s, uint32_t set)
{
    CNavigator *const leader = GetLeader(set);
    if (!leader)
        return;
    // Follows the target of the leader's set 1, not the place where its body is. Preconcatenation
    // applies the offset in that target's axes, so (0, 0, -5) means five units back along its at
    // direction wherever it faces.
    s.followTarget = leader->GetOutput(1)->target;
    RwMatrixTranslate(&s.followTarget, &s.leaderOffset, rwCOMBINEPRECONCAT);
}

void CNavigator::PickRandomBoxTarget(SSet &s, const IBoxVolume &box)
{
    const float *const h = box.GetHalfExtents();
    RwV3d r;
    float *const components[3] = {&r.x, &r.y, &r.z};
    // Scales a draw to the half extent: 0 gives -h, 32767 gives +h, and 16384 lands almost at the
    // centre.
    for (int i = 0; i < 3; ++i)
        *components[i] = (float(ScriptRandom()) / 32767.0f - 0.5f) * 2.0f * h[i];
    RwV3d turned;
    RwV3dTransformVector(&turned, &r, box.GetBoxMatrix());
    const RwMatrix &b = *box.GetBoxMatrix();
    const RwV3d p = {b.pos.x + turned.x, b.pos.y + turned.y, b.pos.z + turned.z};
    // The new pose looks along the way from the previous box target, so this must be worked out
    // before boxTarget is overwritten.
    const RwV3d facing = {p.x - s.boxTarget.pos.x, p.y - s.boxTarget.pos.y, p.z - s.boxTarget.pos.z};
    s.boxTarget = NavigatorBoxPose(b, p, facing);
}

void CNavigator::PickNearestBoxTarget(const SNavigatorState &state, SSet &s, const IBoxVolume &box)
{
    IVehicle *const board = m_board.Get<IVehicle>();
    if (!board)
        return;
    const RwV3d p = ClampIntoBox(box, board->GetMatrix()->pos);
    // Faces from the body to the clamped point, which differs from the board's direction when the
    // board is outside the box.
    const RwV3d facing = {p.x - state.matrix.pos.x, p.y - state.matrix.pos.y, p.z - state.matrix.pos.z};
    s.boxTarget = NavigatorBoxPose(*box.GetBoxMatrix(), p, facing);
}

void CNavigator::PickInterceptBoxTarget(const SNavigatorState &state, SSet &s, const IBoxVolume &box)
{
    IVehicle *const board = m_board.Get<IVehicle>();
    if (!board)
        return;
    const float *const h = box.GetHalfExtents();
    const float reach = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    // The added 0.1 keeps the lead finite for a board at rest. With half extents (3, 0, 4) the
    // reach is 5, and a board speed of 9.9 gives a lead of 0.5 seconds, so the aim is 4.95 units
    // ahead of it.
    const float speed = board->GetSpeed() + 0.1f;
    const float lead = speed > 0.0f ? reach / speed : 0.0f;
    RwV3d velocity;
    board->GetVelocity(&velocity);
    const RwV3d &position = board->GetMatrix()->pos;
    const RwV3d ahead = {position.x + velocity.x * lead, position.y + velocity.y * lead,
                         position.z + velocity.z * lead};
    const RwV3d p = ClampIntoBox(box, ahead);
    // Looks at where the board is now, although the body is sent to where the board is heading.
    const RwV3d facing = {position.x - state.matrix.pos.x, position.y - state.matrix.pos.y,
                          position.z - state.matrix.pos.z};
    s.boxTarget = NavigatorBoxPose(*box.GetBoxMatrix(), p, facing);
}

bool CNavigator::IsBoardInBox(const SSet &s, uint32_t set) const
{
    if (s.mode != kBoxes)
        return false;
    RWS::CAttributeHandler *const entity = m_board.Get<RWS::CAttributeHandler>();
    IVehicle *const board = dynamic_cast<IVehicle *>(entity);
    const IBoxVolume *const box = GetBox(set, 1);
    if (!board || !box)
        return false;
    // Nobody is chased while the player lies dead.
    if (const IPlayerDamageLink *const player = IPlayerDamageLink::Get(); player && player->HasDied())
        return false;
    const RwV3d v = ToBoxAxes(*box, board->GetMatrix()->pos);
    const float *const h = box->GetHalfExtents();
    // Squares stand in for absolute values, and a board exactly on a side face counts as outside.
    // The height is more generous: with a half extent of 1.5 the limit is the root of 2.25 + 4, or
    // 2.5, so a board somewhat above or below the box still counts.
    return h[0] * h[0] > v.x * v.x && h[2] * h[2] > v.z * v.z && h[1] * h[1] + 4.0f > v.y * v.y;
}
