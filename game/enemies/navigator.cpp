/*
 * Builds the navigation sets from attribute commands and works out the velocities that bring a
 * body to a set's target. A written mode or leader name goes through BuildSet, which finds the
 * chain members or the leader by name and asks for a fresh home pose. Update then handles one set
 * in a fixed order: take the home, give a set without a source something to hold, measure the
 * errors against the target left by the previous tick, steer, and let Step choose the target for
 * the next tick. The set's record carries all of this, so each answer starts from the one before.
 */
#include "game/enemies/navigator.h"

#include "framework/binder/script_binder.h"
#include "game/enemies/waypoint.h"
#include "game/objects/box_volume.h"
#include "physics/physics_world.h"

#include <cmath>
#include <cstdio>

namespace {

// CAxisAnglePair keeps radians while the RtQuat and RwMatrix rotation calls take degrees; this
// factor and the next convert between them. 90 degrees become about 1.5708 and come back as 90.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;
// w x 0.02 s turned into degrees.
constexpr float kTickDegreesPerRadianPerSecond = 1.1459155f;
constexpr const char *kBoardName = "BoostBoard";

// An exact test without a tolerance: whether an error is small enough to count as arrival is
// judged in Step.
bool IsZero(const RwV3d &v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
float Length(const RwV3d &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
RwV3d Sub(const RwV3d &a, const RwV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
RwV3d Add(const RwV3d &a, const RwV3d &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
RwV3d Scale(const RwV3d &a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// The unit vector of v, or the fallback for a zero vector.
RwV3d UnitOr(const RwV3d &v, const RwV3d &fallback)
{
    const float length = Length(v);
    return length > 0.0f ? Scale(v, 1.0f / length) : fallback;
}

void Identity(RwMatrix &m) { RwMatrixSetIdentity(&m); }

// Without a physics world the answer is zero, so gravity compensation then adds nothing.
RwV3d Gravity()
{
    const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!world)
        return {0.0f, 0.0f, 0.0f};
    const pkVector4 &g = world->GetGravity();
    return {g.x, g.y, g.z};
}

}  // namespace

// Keeps the box's up and flattens the facing onto the plane across it. With up (0, 1, 0) and
// facing (3, 4, 0), f is (0.6, 0.8, 0), right is (0, 0, -0.6) and at is (0.6, 0, 0), which the
// orthonormalising stretches to (1, 0, 0). A zero facing takes the box's own at.
RwMatrix NavigatorBoxPose(const RwMatrix &box, const RwV3d &position, const RwV3d &facing)
{
    RwMatrix m;
    Identity(m);
    const RwV3d up = UnitOr(box.up, {0.0f, 1.0f, 0.0f});
    const RwV3d f = UnitOr(facing, box.at);
    RwV3d right;
    RwV3dCrossProduct(&right, &up, &f);
    // Facing straight along the box's up leaves no right: the box's own serves.
    if (Length(right) <= 0.0f)
        right = box.right;
    RwV3d at;
    RwV3dCrossProduct(&at, &right, &up);
    m.right = right;
    m.up = up;
    m.at = at;
    m.pos = position;
    // The axes were written straight into the members, so RenderWare has to refresh what it
    // records about the matrix before working on it.
    RwMatrixUpdate(&m);
    RwMatrixOrthoNormalize(&m, &m);
    m.pos = position;
    return m;
}

void CNavigator::CAxisAnglePair::FromQuaternion(const RtQuat &q)
{
    quaternion = q;
    float degrees = 0.0f;
    RtQuatQueryRotate(&q, &axis, &degrees);
    angle = degrees * kDegreesToRadians;
}

RtQuat CNavigator::CAxisAnglePair::ToQuaternion() const
{
    RtQuat q = {{0.0f, 0.0f, 0.0f}, 1.0f};
    // A zero axis names no direction to turn about, so the identity quaternion stays as the
    // answer.
    if (!IsZero(axis))
        RtQuatRotate(&q, &axis, angle * kRadiansToDegrees, rwCOMBINEREPLACE);
    return q;
}

void CNavigator::BindScript()
{
    // Scripts reach navigators by name but call nothing on them.
    CScriptBinder::GetInstance()->CreateClassTable(GetScriptTypeName());
}

CNavigator::CNavigator(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    // Creates all the records up front. Their mode is still kNone, so BuildSet looks up no chain
    // here and only asks for the home to be taken.
    for (uint32_t set = 1; set <= kSetCount; ++set) {
        SSet &s = Set(set);
        s.mode = kNone;
        s.count = 0;
        BuildSet(packet, set);
    }
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

CNavigator::~CNavigator()
{
    // The same test as in the constructor, so a navigator without a name, which set no global,
    // asks for no removal.
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->RemoveGlobal(GetInstanceName(), this);
}

void CNavigator::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        const uint32_t id = command.GetCommandId();
        // Higher ids must stop here: 44 would come out below as set 6, and Set would create a
        // record for it.
        if (id > kCmdLast)
            continue;
        if (id == kCmdBoard) {
            uint32_t on = 0;
            if (!command.ReadUInt32(on))
                continue;
            // The debug drawing would go to the renderer's debug routines, which draw nothing.
            if (on) {
                // This command is the one place where the board is found. Without it IsBoardInBox
                // has no board, and box tracking picks no target.
                m_board = CEntityLink::Find<RWS::CAttributeHandler>(kBoardName);
                m_debugHook = true;
            } else {
                m_board.Reset();
                m_debugHook = false;
            }
            continue;
        }
        if (id == kCmdBoxTracking) {
            command.ReadInt32(Set(1).boxTracking);
            continue;
        }
        if (id == kCmdLeaderName) {
            const char *name = nullptr;
            if (command.ReadString(name)) {
                Set(1).leaderName = name;
                // The lookup happens at once if set 1 is in follow mode. In waypoint mode the same
                // call finds the chain again and restarts it at waypoint 1.
                BuildSet(packet, 1);
            }
            continue;
        }
        if (id == kCmdLeaderOffset) {
            RwV3d offset;
            // The offset changes only when all three floats can be read; otherwise the old one
            // stays whole.
            if (command.ReadFloat(offset.x, 0) && command.ReadFloat(offset.y, 1) && command.ReadFloat(offset.z, 2))
                Set(1).leaderOffset = offset;
            continue;
        }
        const bool firstSet = id < kCmdBoxTracking;
        // Turns the id into a set and a field. Id 4 is field 3, the acceleration, of set 1; id 23
        // lies 11 past kCmdSet2Fields, which gives set 2 + 1 = 3 and again field 3.
        const uint32_t set = firstSet ? 1 : 2 + (id - kCmdSet2Fields) / kSetFieldCount;
        const uint32_t field = firstSet ? id - kCmdSet1Fields : (id - kCmdSet2Fields) % kSetFieldCount;
        SSet &s = Set(set);
        switch (field) {
        case kSetMode:
            if (command.ReadUInt32(s.mode))
                BuildSet(packet, set);
            break;
        case kSetArrivalKind:
            if (command.ReadInt32(s.arrivalKind)) {
                // The two-phase kinds begin in their first phase, which mixes home with the
                // target, so the home must be the body's pose at the next Update and not an older
                // one.
                s.phase = s.arrivalKind == 3 || s.arrivalKind == 4;
                s.takeHome = true;
            }
            break;
        case kSetMaxSpeed:
            command.ReadFloat(s.maxSpeed);
            break;
        case kSetAcceleration:
            command.ReadFloat(s.acceleration);
            break;
        case kSetMaxTurnSpeed:
            command.ReadFloat(s.maxTurnSpeed);
            break;
        case kSetTurnAcceleration:
            command.ReadFloat(s.turnAcceleration);
            break;
        case kSetCompensateGravity: {
            uint32_t flag = 0;
            if (command.ReadUInt32(flag))
                s.compensateGravity = flag != 0;
            break;
        }
        case kSetHoldAtFirstWaypoint:
            command.ReadInt32(s.holdAtFirstWaypoint);
            break;
        default:
            break;
        }
    }
}

// Looks up members by numbered name until the first gap. For an instance called Drone, set 2 asks
// for Drone_Set2Way1, Drone_Set2Way2 and so on; if numbers 1, 2 and 4 exist, the count is 2 and
// the fourth is not reached.
void CNavigator::FindChain(uint32_t set, bool boxes)
{
    auto &chain = boxes ? m_boxes : m_waypoints;
    SSet &s = Set(set);
    // Names of any length: formatted into a string of the size they need.
    const char *const format = boxes ? "%s_Set%uBox%u" : "%s_Set%uWay%u";
    uint32_t n = 1;
    for (; n <= kMostChainMembers; ++n) {
        const int length = std::snprintf(nullptr, 0, format, GetInstanceName(), set, n);
        std::string name(size_t(length > 0 ? length : 0), '\0');
        std::snprintf(name.data(), name.size() + 1, format, GetInstanceName(), set, n);
        const CEntityLink link = boxes ? CEntityLink::Find<IBoxVolume>(name) : CEntityLink::Find<CWaypoint>(name);
        if (!link.IsSet())
            break;
        chain[{set, n}] = link;
    }
    // n stands one past the last member found, so a missing first member gives 0. After a full
    // chain n is 65536, and the count of 65535 still fits 16 bits.
    s.count = uint16_t(n - 1);
}

void CNavigator::BuildSet(const AttributePacket &packet, uint32_t set)
{
    SSet &s = Set(set);
    // A set that had no members starts afresh. One with a count keeps its output and errors, so a
    // rebuild carries on from the present target. The matrices are made identities because a
    // zeroed matrix holds no orientation to convert into a quaternion.
    if (s.mode != kNone && s.count == 0) {
        s.positionError = {0.0f, 0.0f, 0.0f};
        s.rotationError = CAxisAnglePair();
        s.output = SNavigatorOutput{};
        Identity(s.output.predicted);
        Identity(s.output.target);
        s.hasTarget = false;
    }
    switch (s.mode) {
    case kWaypoints:
        FindChain(set, false);
        s.currentWaypoint = 1;
        break;
    case kBoxes:
        FindChain(set, true);
        // Until a point is drawn or the board is chased, the target is the pose of the box itself.
        if (const IBoxVolume *const box = GetBox(set, 1))
            s.boxTarget = *box->GetBoxMatrix();
        break;
    case kFollow: {
        // Reads the name from the packet directly, because the mode command may come before the
        // leader's name in the same packet.
        for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
            const char *name = nullptr;
            if (it.GetCommandId() == kCmdLeaderName && it.GetCommand().ReadString(name))
                Set(1).leaderName = name;
        }
        s.leader = s.leaderName.empty() ? CEntityLink() : CEntityLink::Find<CNavigator>(s.leaderName);
        s.count = 1;
        // The starting target is the leader's own, without the offset; UpdateFollowTarget applies
        // that when the set steps.
        if (CNavigator *const leader = GetLeader(set))
            s.followTarget = leader->GetOutput(1)->target;
        break;
    }
    default:
        break;
    }
    s.takeHome = true;
}

CWaypoint *CNavigator::GetWaypoint(uint32_t set, uint32_t n) const
{
    const auto found = m_waypoints.find({set, n});
    return found == m_waypoints.end() ? nullptr : found->second.Get<CWaypoint>();
}

IBoxVolume *CNavigator::GetBox(uint32_t set, uint32_t n) const
{
    const auto found = m_boxes.find({set, n});
    return found == m_boxes.end() ? nullptr : found->second.Get<IBoxVolume>();
}

CNavigator *CNavigator::GetLeader(uint32_t set) { return Set(set).leader.Get<CNavigator>(); }

// A set whose count is already 0 keeps its home. Clearing the count also makes the next BuildSet
// with a mode reset the output.
uint16_t CNavigator::ClearHome(uint32_t set)
{
    SSet &s = Set(set);
    const uint16_t count = s.count;
    if (count) {
        s.home = RwMatrix{};
        s.count = 0;
    }
    return count;
}

uint16_t CNavigator::ClearWaypoints(uint32_t set)
{
    const uint16_t count = Set(set).count;
    // The key is the pair (set, n), so comparing its first half removes this set's members and
    // leaves the other chains alone.
    std::erase_if(m_waypoints, [set](const auto &entry) { return entry.first.first == set; });
    Set(set).count = 0;
    return count;
}

uint16_t CNavigator::ClearBoxes(uint32_t set)
{
    const uint16_t count = Set(set).count;
    std::erase_if(m_boxes, [set](const auto &entry) { return entry.first.first == set; });
    Set(set).count = 0;
    return count;
}

// The returned pointer leads into the set's record, so the next Update of the same set overwrites
// what it shows.
const SNavigatorOutput *CNavigator::Update(const SNavigatorState &state, uint32_t set)
{
    SSet &s = Set(set);
    // Replaces a pose that SetHomeMatrix stored since the last build or change of arrival kind;
    // from the following tick on, the owner's pose stands.
    if (s.takeHome) {
        s.home = state.matrix;
        s.takeHome = false;
    }
    HoldWithoutSource(state, s, set);
    ComputeErrors(state, s);
    s.lastState = state;
    Steer(state, s, set);
    return &s.output;
}

void CNavigator::HoldWithoutSource(const SNavigatorState &state, SSet &s, uint32_t set)
{
    // A fresh output's target is the world origin: a chain set that found no waypoint, no box
    // or no leader (a misspelt name) would steer its body there for ever, and a hold at the
    // first waypoint would put it there at once. It holds the body where it stands instead.
    RwMatrix target;
    // hasTarget is tested first, so a set that once had a source and lost it keeps its last target
    // instead of taking a new pose.
    if (s.hasTarget || s.mode < kWaypoints || s.mode > kFollow || GetModeTarget(s, set, target))
        return;
    s.output.target = state.matrix;
    // Marks the pose as taken, once. Without this the target would be renewed every tick and would
    // drift along with the body.
    s.hasTarget = true;
}

// The rotation error is target times the inverse of current, and for a unit quaternion the
// conjugate is that inverse. A target turned 90 degrees and a body turned 30 about the same axis
// leave 60 degrees, stored as about 1.047 radians.
void CNavigator::ComputeErrors(const SNavigatorState &state, SSet &s)
{
    s.positionError = Sub(s.output.target.pos, state.matrix.pos);
    RtQuat target, current;
    RtQuatConvertFromMatrix(&target, &s.output.target);
    RtQuatConvertFromMatrix(&current, &state.matrix);
    const RtQuat conjugate = {{-current.imag.x, -current.imag.y, -current.imag.z}, current.real};
    RtQuat r;
    RtQuatMultiply(&r, &target, &conjugate);
    s.rotationError.FromQuaternion(r);
}

void CNavigator::Steer(const SNavigatorState &state, SSet &s, uint32_t set)
{
    // The previous answer is the start: an arrival kind that writes no target keeps the old one.
    SNavigatorOutput output = s.output;
    output.hold = 0;
    // One tick of gravity, reversed: a gravity of -9.81 along y adds 0.1962 to the desired y
    // velocity.
    const RwV3d gravity = s.compensateGravity ? Scale(Gravity(), -kTick) : RwV3d{0.0f, 0.0f, 0.0f};
    output.predicted = state.matrix;

    const RwV3d &e = s.positionError;
    if (!IsZero(e)) {
        const float d = Length(e);
        const RwV3d u = Scale(e, 1.0f / d);
        float speed = Length(state.linearVelocity);
        // v * v / 2d is the deceleration needed to stop within the remaining distance d. At speed
        // 10 with acceleration 4, 25 units left need 2, so the speed rises to 10.08; 10 units left
        // need 5, so it falls to 9.92.
        if (speed * speed * 0.5f / d < s.acceleration)
            speed += s.acceleration * kTick;
        else
            speed -= s.acceleration * kTick;
        // Zero is a real limit: a set whose maximum speed was never written does not travel.
        // Gravity is added after the cap and is not limited by it.
        if (s.maxSpeed < speed)
            speed = s.maxSpeed;
        output.linearVelocity = Add(Scale(u, speed), gravity);
    } else {
        output.linearVelocity = gravity;
    }
    output.predicted.pos = Add(output.predicted.pos, Scale(output.linearVelocity, kTick));

    const CAxisAnglePair &r = s.rotationError;
    if (!IsZero(r.axis)) {
        float w = Length(state.angularVelocity);
        // A zero angle left to turn (with an axis from rounding) can only mean braking.
        const bool mayAccelerate = r.angle > 0.0f && w * w * 0.5f / r.angle < s.turnAcceleration;
        if (mayAccelerate)
            w += s.turnAcceleration * kTick;
        else
            w -= s.turnAcceleration * kTick;
        if (s.maxTurnSpeed < w)
            w = s.maxTurnSpeed;
        output.angularVelocity = Scale(r.axis, w);
        // Preconcatenation turns the matrix about its own origin, so the position moved above
        // stays as it is.
        RwMatrixRotate(&output.predicted, &r.axis, w * kTickDegreesPerRadianPerSecond, rwCOMBINEPRECONCAT);
    } else {
        output.angularVelocity = {0.0f, 0.0f, 0.0f};
    }
    // Comes last, since it judges arrival by the errors against the old target and then puts the
    // new target into this answer.
    Step(state, s, set, output);
    s.output = output;
}
