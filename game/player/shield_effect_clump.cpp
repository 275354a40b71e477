/*
 * Keeps a copied clump for a shield and turns the game clock into its alpha, scale and placement.
 * Start puts the clump into the additive world and opens the growth, Update steps the growth or
 * the fade and rewrites the clump's frame, and Stop just marks the fade, which a later Update ends
 * by taking the clump out. Drawing runs apart from that: the atomic callback finds its shield
 * through g_shields and writes the alpha that Start or Update left there into the materials.
 */
#include "game/player/shield_effect_clump.h"

#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world_objects.h"
#include "framework/levels/level_scene.h"
#include "framework/maths/frame_helpers.h"
#include "framework/runtime/game_clocks.h"
#include "game/props/props_common.h"
#include "physics/physics_entity.h"

#include <cmath>
#include <map>

namespace {

// The constructor adds an entry and the destructor erases it, so RenderAtomic, which is handed
// just an atomic, can get from its clump to a living shield.
std::map<const RpClump *, CShieldEffectClump *> g_shields;

// Seconds as whole milliseconds, truncated; what is not a positive finite number gives 0.
uint32_t SecondsToMsTruncated(float seconds)
{
    const float ms = seconds * 1000.0f;
    // Written as a negated comparison so that NaN, which fails every ordering test, also gives 0.
    if (!(ms > 0.0f))
        return 0;
    // The cap is the largest float below 2^32; casting anything larger to uint32_t would be
    // undefined. 0.0015 s gives 1.5 and so 1 ms.
    return ms >= 4294967040.0f ? 4294967040u : uint32_t(ms);
}

}  // namespace

CShieldEffectClump *CShieldEffectClump::FindByClump(const RpClump *clump)
{
    const auto it = g_shields.find(clump);
    return it == g_shields.end() ? nullptr : it->second;
}

CShieldEffectClump::CShieldEffectClump(RpClump *model)
{
    if (!model)
        return;
    ReplaceClumpWithClone(m_clump, model);
    if (!m_clump)
        return;
    g_shields[m_clump] = this;
    InstallMaterialColourCallback(m_clump, RenderAtomic);
}

CShieldEffectClump::~CShieldEffectClump()
{
    if (!m_clump)
        return;
    // The clump leaves the world and the map before it is destroyed, so neither keeps a pointer to
    // freed memory.
    RemoveFromWorld();
    g_shields.erase(m_clump);
    RpClumpDestroy(m_clump);
    m_clump = nullptr;
}

void CShieldEffectClump::HandleAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        float f = 0.0f;
        // A command without a readable finite float is skipped, and its setting keeps the value it
        // had.
        if (!command.ReadFloat(f) || !std::isfinite(f))
            continue;
        switch (command.GetCommandId()) {
        case kCmdHeight: m_height = f; break;
        case kCmdGrowTime: m_growTime = SecondsToMsTruncated(f); break;
        case kCmdShrinkTime: m_shrinkTime = SecondsToMsTruncated(f); break;
        case kCmdFullAlpha: m_fullAlpha = f; break;
        case kCmdStartScale: m_startScale = f; break;
        case kCmdFullScale: m_fullScale = f; break;
        // The factor means 50 ticks a second: 100 degrees a second becomes 2 a tick.
        case kCmdSpin1: m_spin1 = f * 0.02f; break;  // degrees a second -> degrees a tick
        case kCmdSpin2: m_spin2 = f * 0.02f; break;
        case kCmdWobbleTime: m_wobbleTime = SecondsToMsTruncated(f); break;
        case kCmdWobbleSize: m_wobbleSize = f; break;
        default: break;
        }
    }
}

void CShieldEffectClump::RemoveFromWorld()
{
    if (m_clump && m_inWorld)
        if (RpWorld *const world = RpClumpGetWorld(m_clump))
            RpWorldRemoveClump(world, m_clump);
    m_inWorld = false;
}

void CShieldEffectClump::Start()
{
    // A shield that is growing or fully up ignores a new start; one that is fading is reset below
    // and grows again from the start scale.
    if (m_active && !m_shrinking)
        return;
    if (m_active) {
        RemoveFromWorld();
        m_shrinking = false;
        m_active = false;
    }
    if (m_clump && !m_inWorld)
        if (RpWorld *const world = GetLevelSceneAdditiveWorld()) {
            RpWorldAddClump(world, m_clump);
            m_inWorld = true;
        }
    m_startTime = GetGameClockMs();
    m_alpha = 0.0f;
    m_scale = m_startScale;
    m_growing = true;
    m_active = true;
}

void CShieldEffectClump::Stop()
{
    if (!m_active)
        return;
    // A stop during the growth leaves m_growing set, and Update finishes the growth first, with
    // the fade time already running from here.
    m_stopTime = GetGameClockMs();
    m_shrinking = true;
}

void CShieldEffectClump::Update(const CPhysicsEntity *body)
{
    if (!m_inWorld || !m_clump)
        return;
    const uint32_t now = GetGameClockMs();
    if (m_growing) {
        // Unsigned subtraction keeps the elapsed time right when the millisecond clock wraps.
        const uint32_t t = now - m_startTime;
        if (t > m_growTime) {
            m_growing = false;
            m_alpha = m_fullAlpha;
            m_scale = m_fullScale;
        } else {
            m_alpha = m_fullAlpha * float(t) / float(m_growTime);
            // The straight part is what the wobble leaves of the growth, counted unsigned: a
            // wobble longer than the growth leaves a straight part longer than any growth, which
            // keeps the start scale until the shield is grown. A zero wobble time is all straight
            // and ends at the full scale rather than dividing zero by zero.
            const uint32_t straight = m_growTime - m_wobbleTime;
            // With the default 500 ms growth and 300 ms wobble the straight part is 200 ms, so t =
            // 100 gives scale 0.5.
            if (t < straight) {
                m_scale = m_startScale + (m_fullScale - m_startScale) * float(t) / float(straight);
            } else {
                const float d = m_wobbleTime ? float(t - straight) / float(m_wobbleTime) : 1.0f;
                // The factor is 3 pi, three half waves that die away as d nears 1: over, under and
                // over the full scale. By default t = 350 gives d = 0.5 and scale 1 - 0.5 * 0.5 =
                // 0.75.
                m_scale = m_fullScale + std::sin(d * 9.424778f) * (1.0f - d) * m_wobbleSize;
            }
        }
    } else if (m_shrinking) {
        const uint32_t t = now - m_stopTime;
        if (t > m_shrinkTime) {
            m_shrinking = false;
            RemoveFromWorld();
            m_active = false;
            return;
        }
        // The scale runs to m_endScale, which is 1.3 and so above the default full scale: halfway
        // through, the alpha is 90 and the scale 1.15.
        const float c = float(t) / float(m_shrinkTime);
        m_alpha = m_fullAlpha * (1.0f - c);
        m_scale = m_fullScale + c * (m_endScale - m_fullScale);
    }
    RwFrame *const frame = RpClumpGetFrame(m_clump);
    if (!body || !frame)
        return;
    const pkVector4 up = body->GetWorldAxisY(), side = body->GetWorldAxisX();
    const RwV3d upAxis = {up.x, up.y, up.z}, sideAxis = {side.x, side.y, side.z};
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    // Each PRECONCAT step acts on the model before those already in the matrix, so a vertex is
    // scaled, turned about the side axis, then about the up axis.
    RwMatrixRotate(&m, &upAxis, m_angle1, rwCOMBINEPRECONCAT);
    RwMatrixRotate(&m, &sideAxis, m_angle2, rwCOMBINEPRECONCAT);
    m_angle1 += m_spin1;
    if (m_angle1 > 360.0f)
        m_angle1 = 0.0f;
    m_angle2 += m_spin2;
    if (m_angle2 > 360.0f)
        m_angle2 = 0.0f;
    if (m_growing || m_shrinking) {
        const RwV3d s = {m_scale, m_scale, m_scale};
        RwMatrixScale(&m, &s, rwCOMBINEPRECONCAT);
    }
    const pkVector4 *const p = body->GetPosition();
    const RwV3d at = {p->x + up.x * m_height, p->y + up.y * m_height, p->z + up.z * m_height};
    // POSTCONCAT puts the move last, so the spins and the scale leave the position alone.
    RwMatrixTranslate(&m, &at, rwCOMBINEPOSTCONCAT);
    RwFrameTransform(frame, &m, rwCOMBINEREPLACE);
}

RpAtomic *CShieldEffectClump::RenderAtomic(RpAtomic *atomic)
{
    const CShieldEffectClump *const shield = FindByClump(RpAtomicGetClump(atomic));
    RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    if (!shield || !geometry)
        return RenderPropAtomic(atomic);
    const float a = shield->m_alpha;
    // Clamped before the cast, since a float outside the range of uint8_t has no defined
    // conversion; NaN gives 0.
    const uint8_t alpha = !(a > 0.0f) ? 0 : a >= 255.0f ? 255 : uint8_t(a);
    RpGeometryLock(geometry, rpGEOMETRYLOCKPRELIGHT);
    for (RwInt32 i = 0; i < RpGeometryGetNumMaterials(geometry); ++i) {
        geometry->flags |= rpGEOMETRYMODULATEMATERIALCOLOR;
        RpGeometryGetMaterial(geometry, i)->color.alpha = alpha;
    }
    RpGeometryUnlock(geometry);
    return RenderPropAtomic(atomic);
}
