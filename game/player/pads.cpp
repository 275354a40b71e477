/*
 * Builds overlap triggers from a pad's placed clump, reports their contacts each physics step
 * while the pad runs, and answers a contact with weapon settings or a launch. The triggers are
 * made in the constructor and again after each attribute packet, since a packet can move the
 * placement. For a jump, GetPadEffect finds the target, Launch fixes the start and the flight
 * time, and GetJumpOffset works out the arc from them, so Launch has to come first. The trajectory
 * drawing goes through the same Launch and the same fields, which is why it stays off during a
 * real flight. All jump pads share one launch clock.
 */
#include "game/player/pads.h"

#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/model_resources.h"
#include "framework/maths/frame_helpers.h"
#include "framework/runtime/game_clocks.h"
#include "game/enemies/waypoint.h"
#include "game/objects/clump_life.h"
#include "game/player/board_rules.h"
#include "game/player/boost_board.h"
#include "game/player/trigger_shapes.h"
#include "physics/interval_caster.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"
#include "render/wb_render.h"

#include <cmath>

namespace {

// When any jump pad last launched, in game-clock milliseconds: none yet is the clock's start.
uint32_t g_lastLaunch = 0;

void BindPad(const char *type)
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    binder->CreateClassTable(type);
    binder->LinkBase(type, "CPad*");
}

}  // namespace

void CPad::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    binder->CreateClassTable("CPad*");
    binder->LinkBase("CPad*", CScriptedGameObject::ScriptTypeName());
}
void CSpeedPad::BindScript() { BindPad("CSpeedPad*"); }
void CShieldPad::BindScript() { BindPad("CShieldPad*"); }
void CMachineGunPad::BindScript() { BindPad("CMachineGunPad*"); }
void CMissilePad::BindScript() { BindPad("CMissilePad*"); }
void CSmartBombPad::BindScript() { BindPad("CSmartBombPad*"); }
void CJumpPad::BindScript() { BindPad("CJumpPad*"); }

CPad::CPad(const AttributePacket &packet, int32_t type) : CScriptedGameObject(packet), m_type(type)
{
    ForEachClumpResource(packet, [this](RpClump *clump, const char *) { ReplaceClumpWithClone(m_clump, clump); });
    BuildPhantoms();
}

CPad::~CPad()
{
    if (IsActive())
        Deactivate();
    // The phantoms carry a pointer to this pad as their property, so they have to leave the world
    // before the pad is gone.
    DropPhantoms();
    DestroyClumpOutOfWorld(m_clump);
}

void CPad::DropPhantoms()
{
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    for (pkShapePhantom *phantom : m_phantoms) {
        // A phantom made while no physics world existed was never added to one; it only loses the
        // pad's reference.
        if (world && phantom->GetWorld())
            world->RemovePhantom(phantom);
        phantom->RemoveReference();
    }
    m_phantoms.clear();
}

void CPad::BuildPhantoms()
{
    DropPhantoms();
    // Without a clump there are no triggers, and m_centre keeps the value it had.
    if (!m_clump)
        return;
    // The triggers are the arch as it stands: its parts taken through the pad's own placement
    // (position, turn and scale), as large as they are drawn.
    std::vector<pkConvexVerticesShape *> shapes;
    std::vector<pkVector4> centres;
    BuildPlacedTriggerShapes(m_clump, m_placement, shapes, centres);
    // The shapes already contain the placement, so all phantoms share one default transform;
    // passing the placement here too would apply it twice.
    const pkTransform transform;
    pkVector4 sum;
    for (size_t i = 0; i < shapes.size(); ++i) {
        auto *const phantom = new pkShapePhantom(shapes[i], transform, 14);
        // The pad gives up its own reference; from here the shape lives as long as its phantom.
        shapes[i]->RemoveReference();
        // The pointer is converted to the receiver base first: with several bases its address
        // differs from the pad's own, so whoever reads property 0 must read it as that type.
        phantom->AddProperty(0, static_cast<ICollisionEventReceiver *>(this));
        if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
            world->AddPhantom(phantom);
        m_phantoms.push_back(phantom);
        if (i < centres.size())
            sum = sum + centres[i];
    }
    if (!m_phantoms.empty()) {
        // The centre is the mean of the part centres: two parts at x = 2 and x = 6 give x = 4.
        // Release and the trajectory drawing start from it.
        const float n = 1.0f / float(m_phantoms.size());
        m_centre = {sum.x * n, sum.y * n, sum.z * n};
    } else {
        m_centre = m_placement.pos;
    }
}

void CPad::HandleAttributes(const AttributePacket &packet)
{
    CScriptedGameObject::HandleAttributes(packet);
    if (m_clump)
        ApplySystemCommandsToClump(m_clump, packet);
    // The triggers stand at the placement, which the packet has only now given.
    BuildPhantoms();
    // Weapon settings, in the order the weapons take them.
    static const int kSlot[9] = {9, 2, 3, 4, 6, 5, 1, 7, 8};
    // TypeName() is CPad's own here, also for derived pads, so weapon settings are read from the
    // "CPad" section whatever the concrete class is.
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const uint32_t id = it.GetCommandId();
        // kSlot has nine entries for commands 0 to 8; a higher id would index past its end.
        if (id > kCmdSteerTime)
            continue;
        uint32_t word = 0;
        float seconds = 0.0f;
        const CAttributeCommand c = it.GetCommand();
        // These three arrive in seconds and are stored as milliseconds. A value that can't be read
        // or isn't finite leaves the earlier setting in place.
        if (id == kCmdLife || id == kCmdInterval || id == kCmdSteerTime) {
            if (c.ReadFloat(seconds) && std::isfinite(seconds))
                m_weapon[kSlot[id]] = board_rules::SecondsToMs(seconds);
        } else if (c.ReadUInt32(word)) {
            // The other settings are stored as the word that was read, without conversion:
            // ammunition (command 0) lands in slot 9, blast radius (command 6) in slot 1. No
            // command writes slot 0, which the pad classes set in their constructors.
            m_weapon[kSlot[id]] = word;
        }
    }
}

void CPad::RegisterScriptInstance()
{
    if (!*GetInstanceName())
        return;
    // ScriptClassName is virtual, so this one method registers each pad under its concrete class.
    // A pad without a name gets no global.
    CScriptBinder::GetInstance()->SetGlobal(this, ScriptClassName(), GetInstanceName());
}

void CPad::OnPrePhysicsStep()
{

    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (!IsRunning() || !world)
        return;
    // The collector passes the overlaps it finds to the world's collision handler. A pad that
    // isn't running skips this, so its contacts are not refreshed.
    CPhantomCollisionCollector collector(world->GetCollisionHandler());
    for (pkShapePhantom *phantom : m_phantoms)
        if (phantom->GetWorld())
            phantom->GetWorld()->GetPhantomPenetrations(phantom, collector);
}

void CPad::OnCollision(ICollisionEventReceiver *other)
{
    // The range test relies on the weapon pad types being consecutive; speed, shield and jump pads
    // fall outside it.
    if (other && other->IsPlayer() && m_type >= CBoostBoard::PAD_MACHINEGUN && m_type <= CBoostBoard::PAD_SMARTBOMB)
        GiveWeaponToBoard();
}

void CPad::GiveWeaponToBoard()
{
    // The board is looked up on each contact instead of being kept, so a level without one simply
    // gives nothing.
    if (auto *const board = dynamic_cast<CBoostBoard *>(EntityRegistry::FindByName(CBoostBoard::kInstanceName)))
        board->SetWeaponFromPad(m_weapon);
}

CJumpPad::CJumpPad(const AttributePacket &packet) : CPad(packet, 2) { RwMatrixSetIdentity(&m_drawMatrix); }

CJumpPad::~CJumpPad() { SetShowTrajectory(false); }

void CJumpPad::ResetLaunchClock() { g_lastLaunch = 0; }

void CJumpPad::SetTarget(const RwV3d &target)
{
    m_target = target;
    m_hasTarget = true;
}

bool CJumpPad::ResolveTarget()
{
    // With no name, only a position given through SetTarget counts. With a name, the waypoint is
    // looked up on each call, so a moved waypoint is followed, and the last known position stays
    // if the lookup fails.
    if (m_targetName.empty())
        return m_hasTarget;
    if (const CWaypoint *const w = dynamic_cast<CWaypoint *>(EntityRegistry::FindByName(m_targetName.c_str())))
        SetTarget(w->GetPosition());
    return m_hasTarget;
}

void CJumpPad::HandleAttributes(const AttributePacket &packet)
{
    CPad::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand c = it.GetCommand();
        switch (it.GetCommandId()) {
        case kCmdTarget: {
            const char *text = nullptr;
            if (c.ReadString(text) && text && *text) {
                m_targetName = text;
                ResolveTarget();
            }
            break;
        }
        case kCmdArcFactor: {
            float f;
            if (c.ReadFloat(f) && std::isfinite(f))
                m_arcFactor = f;
            break;
        }
        case kCmdShowTrajectory: {
            uint32_t on;
            if (c.ReadUInt32(on)) {
                // This is the only place that binds the board. Release does nothing without it, so
                // a nonzero show command has to come before the release command.
                m_boundBoard = on ? dynamic_cast<CBoostBoard *>(EntityRegistry::FindByName("BoostBoard")) : nullptr;
                SetShowTrajectory(on != 0);
            }
            break;
        }
        case kCmdRelease: {
            int32_t level;
            if (c.ReadInt32(level)) {
                m_releaseLevel = level;
                Release();
            }
            break;
        }
        default:
            break;
        }
    }
}

int CJumpPad::GetPadEffect(ICollisionEventReceiver *receiver)
{
    const uint32_t now = GetGameClockMs();
    CBoostBoard *const board = dynamic_cast<CBoostBoard *>(receiver);
    // A target named before its waypoint was read is looked up again now. Without one there is
    // nowhere to fly: the pad gives no effect at all rather than a jump that goes nowhere.
    if (!ResolveTarget())
        return kNoPadEffect;
    // The difference is unsigned: with the last launch at 1000, a contact at 1200 gives 200 and
    // does not launch, one at 1250 does. The pad type is returned either way.
    if (board && now - g_lastLaunch >= kRelaunchMs) {
        g_lastLaunch = now;
        m_launched = true;
        RwV3d velocity;
        board->GetVelocity(&velocity);
        Launch(*board->GetMatrix(), velocity, board->GetSpeedMax(0));
        // The board gets the pad only after Launch has filled in the flight.
        board->SetJumpPad(this);
    }
    return m_type;
}

void CJumpPad::Launch(const RwMatrix &board, const RwV3d &velocity, float baseTopSpeed)
{
    m_start = board.pos;
    m_launchVelocity = velocity;
    const float dx = m_target.x - m_start.x, dy = m_target.y - m_start.y, dz = m_target.z - m_start.z;
    float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    // A slow board is raised to the base top speed in its own direction: speed 10 with base 25
    // scales by 2.5, and a target 100 away takes 4 seconds. A standing board has no direction, so
    // its velocity stays zero while the time still uses the base speed.
    if (speed < baseTopSpeed) {
        const float k = speed > 0.0f ? baseTopSpeed / speed : 0.0f;
        m_launchVelocity = {velocity.x * k, velocity.y * k, velocity.z * k};
        speed = baseTopSpeed;
    }
    m_flightTime = speed > 0.0f ? std::sqrt(dx * dx + dy * dy + dz * dz) / speed : 0.0f;
}

RwV3d CJumpPad::GetJumpOffset(float t) const
{
    // Without a flight time the division below is impossible; only the slow lift of 0.5 per second
    // remains.
    if (!(m_flightTime > 0.0f))
        return {0.0f, 0.5f * t, 0.0f};
    const float u = t / m_flightTime;
    const RwV3d d = {m_target.x - m_start.x, m_target.y - m_start.y, m_target.z - m_start.z};
    pkVector4 g(0.0f, -9.82f, 0.0f);
    if (const CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
        g = world->GetGravity();
    // The sine is zero at both ends and largest halfway, so the arc bends the straight line
    // without moving its ends. With a flight time of 2, an arc factor of 2 and gravity -9.82,
    // halfway gives -1.5 * -9.82 = 14.73 upwards. The extra 0.5 * t leaves the board 1 above the
    // target at the end.
    const float arc = -0.125f * m_flightTime * m_flightTime * (m_arcFactor + 1.0f) * std::sin(3.14159265f * u);
    return {u * d.x + g.x * arc, u * d.y + g.y * arc + 0.5f * t, u * d.z + g.z * arc};
}

void CJumpPad::EndJump()
{
    m_launched = false;
    // With a nonzero release level, each ended jump puts the bound board back at the pad and sends
    // it off again.
    Release();
}

void CJumpPad::Release()
{
    if (m_releaseLevel == 0 || !m_boundBoard || !m_hasTarget)
        return;
    float hx = m_target.x - m_centre.x, hz = m_target.z - m_centre.z;
    const float length = std::sqrt(hx * hx + hz * hz);
    if (length > 0.0f) {
        hx /= length;
        hz /= length;
    }
    // Release levels count from 1 and speed levels from 0: release level 1 uses GetSpeedMax(0),
    // and 0 means no release.
    const float speed = m_boundBoard->GetSpeedMax(m_releaseLevel - 1);
    const pkVector4 v(hx * speed, 0.0f, hz * speed);
    CPhysicsEntity *const body = m_boundBoard->GetPhysicsEntity();
    // The body starts 0.02 seconds of travel behind the centre, so it moves through the pad: at
    // speed 50 that is 1 unit back.
    body->SetPositionKeepRotation(pkVector4(m_centre.x, m_centre.y, m_centre.z) - v * 0.02f, true);
    body->SetLinearVelocity(v);
}

// The old hook is taken off first, so switching on twice leaves one delegate, and the destructor's
// call leaves none pointing at a dead pad. Without a render singleton, switching on sets only the
// flag; a later call is needed to hook the drawing.
void CJumpPad::SetShowTrajectory(bool on)
{
    CWbRender *const render = CWbRender::GetExisting();
    // A scene's render singleton goes with its scene: only the one still there is let go.
    if (m_trajectoryRender && m_trajectoryRender == render)
        render->m_EventRenderPostWorld.RemoveDelegate(this, &CJumpPad::DrawTrajectory);
    m_trajectoryRender = nullptr;
    m_showTrajectory = on;
    if (on && render) {
        render->m_EventRenderPostWorld.AddDelegate(this, &CJumpPad::DrawTrajectory, 0, "UnknownName");
        m_trajectoryRender = render;
    }
}

void CJumpPad::DrawTrajectory(RwCamera *)
{
    CWbRender *const render = CWbRender::GetExisting();
    // Launch below overwrites the start, velocity and flight time, so drawing during a real jump
    // would bend the board's path.
    if (m_launched || !m_boundBoard || !render || !ResolveTarget())
        return;
    const RwV3d &board = m_boundBoard->GetMatrix()->pos;
    const RwV3d gap = {board.x - m_centre.x, board.y - m_centre.y, board.z - m_centre.z};
    // The limit is about 141 units. Written as a negated comparison, it also stops on a distance
    // that is not a number.
    if (!(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z < kTrajectoryRangeSquared))
        return;
    float hx = m_target.x - m_centre.x, hz = m_target.z - m_centre.z;
    const float length = std::sqrt(hx * hx + hz * hz);
    if (length > 0.0f) {
        hx /= length;
        hz /= length;
    }
    static constexpr uint32_t kLevelColours[4] = {0xFF00FF00u, 0xFFFFFF00u, 0xFFFF8000u, 0xFFFF0000u};
    constexpr int kWidth = 3;
    constexpr int kDurationMs = 0;
    constexpr float kStep = 0.02f;
    m_drawMatrix.pos = m_centre;
    for (int level = 0; level < 4; ++level) {
        const float speed = m_boundBoard->GetSpeedMax(level);
        Launch(m_drawMatrix, RwV3d{hx * speed, 0.0f, hz * speed}, m_boundBoard->GetSpeedMax(0));
        render->DebugBeginLineStrip(kLevelColours[level], kWidth, kDurationMs);
        // A flight of a few seconds at most; a degenerate one is its start alone.
        const int steps = m_flightTime > 0.0f && m_flightTime < 60.0f ? int(std::ceil(m_flightTime / kStep)) : 0;
        // The last point is clamped to the flight time: 1.01 seconds gives 51 steps, and the final
        // one is drawn at 1.01 instead of 1.02.
        for (int i = 0; i <= steps; ++i) {
            const RwV3d offset = GetJumpOffset(std::fmin(float(i) * kStep, m_flightTime));
            render->DebugLineStripPoint(RwV3d{m_start.x + offset.x, m_start.y + offset.y, m_start.z + offset.z});
        }
    }
}
