/*
 * Flashes clones of the entity's clumps at random intervals and runs a deadly volume beside them.
 * A flicker has no update of its own: its clock test sits in GetAlpha, which the render callback
 * calls as an atomic draws, so its periods advance only while it is drawn. The callback gets from
 * an atomic to its flicker through a file-wide map keyed by the cloned clump. The field owns the
 * flickers and the volume, passes attributes on to both, and switches them on and off together in
 * Resume and Suspend.
 */
#include "game/props/electric_field.h"

#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world_objects.h"
#include "framework/binder/script_binder.h"
#include "framework/levels/level_scene.h"
#include "framework/maths/clump_helpers.h"
#include "framework/maths/frame_helpers.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shared/memory_category.h"
#include "game/objects/game_classes.h"
#include "game/props/fatality_object.h"
#include "game/props/props_common.h"

#include <limits>
#include <map>

namespace {

constexpr int kFieldMemoryCategory = 13;
constexpr float kFullStrength = 255.0f;
// Strength lost per GetAlpha call for each millisecond of the on period, 0.0051 in all: a 500 ms
// period gives a step of 2.55.
constexpr float kFadeScale = 0.001f * 255.0f * 0.02f;

// Holds pointers it does not own. A flicker enters itself on construction and must leave through
// Release before its clump is destroyed, or the callback could find a dead object.
std::map<const RpClump *, CClumpFlicker *> g_flickers;

// Whole milliseconds of the seconds, cut towards zero, as the bounds' integer (a negative
// bound stays negative; the draw reads it back as such). What no integer holds is made one:
// not a number is 0, beyond the range the nearest end.
uint32_t SecondsToMs(float seconds)
{
    const float ms = seconds * 1000.0f;
    int32_t whole = 0;
    // The limit is the largest float below 2 to the power 31; casting anything greater to a 32-bit
    // integer would be undefined. Not a number fails all three comparisons and keeps the 0.
    if (ms >= 2147483520.0f)
        whole = 2147483520;
    else if (ms < -2147483648.0f)
        whole = std::numeric_limits<int32_t>::min();
    else if (ms == ms)
        whole = static_cast<int32_t>(ms);
    // A negative value wraps: -0.0015 seconds becomes -1.5, is cut to -1 and returned as
    // 4294967295.
    return static_cast<uint32_t>(whole);
}

}  // namespace

CClumpFlicker *CClumpFlicker::FindByClump(const RpClump *clump)
{
    const auto it = g_flickers.find(clump);
    return it == g_flickers.end() ? nullptr : it->second;
}

CClumpFlicker::CClumpFlicker(RpClump *clump)
{
    if (clump)
        ReplaceClumpWithClone(m_clump, clump);
    // A flicker starts in an off period counted from its creation. The on duration drawn next is
    // replaced when the first on period begins.
    m_offStart = GetGameClockMs();
    m_onDuration = RandomPeriodMs(m_onMin, m_onMax);
    m_offDuration = RandomPeriodMs(m_offMin, m_offMax);
    if (!m_clump)
        return;
    g_flickers.emplace(m_clump, this);
    InstallMaterialColourCallback(m_clump, RenderAtomic);
}

CClumpFlicker::~CClumpFlicker() { Release(); }

// Unregisters first, then leaves the world, then destroys the clone. Clearing the pointer makes a
// second call do nothing, which the destructor relies on when the owner has already called this.
void CClumpFlicker::Release()
{
    if (!m_clump)
        return;
    g_flickers.erase(m_clump);
    RemoveFromWorld();
    RpClumpDestroy(m_clump);
    m_clump = nullptr;
}

void CClumpFlicker::AddToWorld()
{
    RpWorld *const world = GetLevelSceneAdditiveWorld();
    if (m_clump && world && !RpClumpGetWorld(m_clump))
        RpWorldAddClump(world, m_clump);
}

void CClumpFlicker::RemoveFromWorld()
{
    if (!m_clump)
        return;
    if (RpWorld *const world = RpClumpGetWorld(m_clump))
        RpWorldRemoveClump(world, m_clump);
}

// One call makes at most one change of state, however long the clock ran since the last call.
// Limits set in between count only when the next period of that kind is drawn.
int CClumpFlicker::GetAlpha()
{
    const uint32_t now = GetGameClockMs();
    // The unsigned subtraction stays right when the clock wraps: a start of 4294967290 and a
    // present time of 10 give 16 ms elapsed. The test is strict, so a period lasts at least its
    // full duration.
    if (!m_isOn && now - m_offStart > m_offDuration) {
        m_onStart = now;
        m_isOn = true;
        m_onDuration = RandomPeriodMs(m_onMin, m_onMax);
        m_alpha = kFullStrength;
        m_fadeStep = static_cast<float>(m_onDuration) * kFadeScale;
    } else if (m_isOn && now - m_onStart > m_onDuration) {
        m_offStart = now;
        m_isOn = false;
        m_alpha = 0.0f;
        m_offDuration = RandomPeriodMs(m_offMin, m_offMax);
    } else if (m_isOn) {
        // The fade goes down by one step per call and stops at 0, where it stays until the on
        // period ends.
        m_alpha -= m_fadeStep;
        if (m_alpha < 0.0f)
            m_alpha = 0.0f;
    }
    const int alpha = static_cast<int>(m_alpha);
    // The cap shows on the call that switches on: full strength 255 is answered as 254.
    return alpha > 254 ? 254 : alpha;
}

RpAtomic *CClumpFlicker::RenderAtomic(RpAtomic *atomic)
{
    CClumpFlicker *const flicker = FindByClump(RpAtomicGetClump(atomic));
    RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    // An atomic of an unregistered clump, or one without geometry, is drawn with its materials
    // untouched.
    if (!flicker || !geometry)
        return RenderPropAtomic(atomic);
    // Taken once per atomic, so all materials of a geometry get the same strength.
    const int alpha = flicker->GetAlpha();
    RpGeometryLock(geometry, rpGEOMETRYLOCKPRELIGHT);
    for (RwInt32 i = 0; i < RpGeometryGetNumMaterials(geometry); ++i) {
        // Without this flag RenderWare ignores the material colour, and the alpha written below
        // would have no effect.
        geometry->flags |= rpGEOMETRYMODULATEMATERIALCOLOR;
        RpGeometryGetMaterial(geometry, i)->color.alpha = static_cast<RwUInt8>(alpha);
    }
    RpGeometryUnlock(geometry);
    return RenderPropAtomic(atomic);
}

CElectricField::CElectricField(const AttributePacket &packet) : CScriptedGameObject(packet)
{
    const MemoryCategoryScope scope(kFieldMemoryCategory);
    ForEachClumpResource(packet, [this](RpClump *clump, const std::string &upper) {
        // One volume is kept: a later hull clump replaces the earlier one. Any other clump becomes
        // a flicker.
        if (upper.find("_COLLHULL") != std::string::npos) {
            delete m_fatality;
            m_fatality = new CFatalityObject(clump, GetInstanceName());
            return;
        }
        m_flickers.push_back(new CClumpFlicker(clump));
        // Overwritten for each flickering clump, so the last one gives the field its bounding
        // sphere.
        GetClumpBoundingSphere(&m_sphereOffset, clump);
    });
}

CElectricField::~CElectricField()
{
    if (IsActive())
        Deactivate();
    for (CClumpFlicker *flicker : m_flickers) {
        flicker->Release();
        delete flicker;
    }
    m_flickers.clear();
    delete m_fatality;
    m_fatality = nullptr;
}

void CElectricField::HandleAttributes(const AttributePacket &packet)
{
    // The base class goes first, because the volume is then moved to m_placement, a member of the
    // base.
    CScriptedGameObject::HandleAttributes(packet);
    if (m_fatality) {
        m_fatality->ReadAttributes(packet);
        // The deadly volume stands where the entity is placed.
        m_fatality->SetTransform(m_placement);
    }
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        float seconds = 0.0f;
        if (!it.GetCommand().ReadFloat(seconds))
            continue;
        const uint32_t ms = SecondsToMs(seconds);
        // A limit goes to every flicker of the field; there is no way to address one of them.
        for (CClumpFlicker *flicker : m_flickers) {
            switch (it.GetCommandId()) {
            case kCmdOffMin:
                flicker->SetOffMin(ms);
                break;
            case kCmdOffMax:
                flicker->SetOffMax(ms);
                break;
            case kCmdOnMin:
                flicker->SetOnMin(ms);
                break;
            case kCmdOnMax:
                flicker->SetOnMax(ms);
                break;
            default:
                break;
            }
        }
    }
}

void CElectricField::Update()
{
    CScriptedGameObject::Update();
    // Does nothing until a contact has started the volume's script.
    if (m_fatality)
        m_fatality->ResumeScript();
}

void CElectricField::Resume()
{
    CScriptedGameObject::Resume();
    for (CClumpFlicker *flicker : m_flickers)
        flicker->AddToWorld();
    if (m_fatality) {
        // Enabled before it is placed, since the volume ignores transforms while it is disabled.
        m_fatality->Enable();
        m_fatality->SetTransform(m_placement);
    }
}

void CElectricField::Suspend()
{
    CScriptedGameObject::Suspend();
    for (CClumpFlicker *flicker : m_flickers)
        flicker->RemoveFromWorld();
    if (m_fatality)
        m_fatality->Disable();
}

void CElectricField::OnPrePhysicsStep()
{
    if (m_fatality)
        m_fatality->ReportOverlaps();
}

void CElectricField::GetBoundingSphere(RwSphere &out)
{
    // The offset is added without rotation: a position of (10, 0, 5) and an offset of (0, 2, 0)
    // give a centre of (10, 2, 5).
    GetPosition3d(out.center);
    out.center.x += m_sphereOffset.center.x;
    out.center.y += m_sphereOffset.center.y;
    out.center.z += m_sphereOffset.center.z;
    out.radius = m_sphereOffset.radius;
}

void CElectricField::RegisterScriptInstance()
{
    // A field without a name gets no script global.
    if (!*GetInstanceName())
        return;
    const std::string type = CGameClassTable::ScriptTypeNameOf(TypeName());
    CScriptBinder::GetInstance()->SetGlobal(this, type.c_str(), GetInstanceName());
}

void CElectricField::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const std::string name = CGameClassTable::ScriptTypeNameOf(TypeName());
    binder->CreateClassTable(name.c_str());
    binder->LinkBase(name.c_str(), CScriptedGameObject::ScriptTypeName());
}
