/*
 * Builds a clump prop from an attribute packet and lets scripts drive its clips. The constructor
 * clones the clump resource and attaches the animation controller to it; HandleAttributes adds
 * clips and flags, Resume puts the clump into one of two render worlds, Update advances the clips,
 * and Suspend takes the clump out again. RegisterScriptInstance publishes clip numbers under their
 * names, and scripts hand those numbers back to SetAnim. The clump stays null when the packet
 * yields none, while the controller exists from constructor to destructor.
 */
#include "game/props/animated_prop.h"

#include "engine/core/frame.h"
#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "framework/binder/script_binder.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/model_resources.h"
#include "framework/maths/clump_helpers.h"
#include "framework/maths/frame_helpers.h"
#include "framework/shared/memory_category.h"
#include "game/actors/anim_controller.h"
#include "game/objects/clump_life.h"
#include "game/objects/game_classes.h"
#include "game/props/props_common.h"

#include <cmath>

namespace {

constexpr int kPropMemoryCategory = 13;
// Every Update advances by this amount whatever time has really passed, so playback speed follows
// the rate of calls: 50 updates add up to 1.0.
constexpr float kAnimationStep = 0.02f;

}  // namespace

CAnimatedProp::CAnimatedProp(const AttributePacket &packet) : CScriptedGameObject(packet)
{
    const MemoryCategoryScope scope(kPropMemoryCategory);
    m_animController = new CAnimController();
    ForEachClumpResource(packet, [this](RpClump *clump, const std::string &upper) {
        // The marker is in capitals, so the match relies on the name arriving upper-cased. Without
        // this test a hull clump could take the place of the model to be drawn.
        if (upper.find("_COLLHULL") != std::string::npos)
            return;
        ReplaceClumpWithClone(m_clump, clump);
        // No attribute has been read yet, so this applies the default of true; HandleAttributes
        // applies it again when the command arrives.
        ApplyLightVolumeToClump(m_clump, m_lightVolume);
    });
    // Done after the loop so that the controller gets the final clone and not one that a later
    // resource replaces.
    if (m_clump && !m_animController->HasHierarchy())
        m_animController->AttachToClump(m_clump);
}

CAnimatedProp::~CAnimatedProp()
{
    if (IsActive())
        Deactivate();
    // The controller goes before the clump whose hierarchy it was attached to.
    delete m_animController;
    m_animController = nullptr;
    DestroyClumpOutOfWorld(m_clump);
}

void CAnimatedProp::HandleAttributes(const AttributePacket &packet)
{
    CScriptedGameObject::HandleAttributes(packet);
    if (m_clump) {
        ApplySystemCommandsToClump(m_clump, packet);
        m_animController->AddClipsFromAttributes(packet);
        GetClumpBoundingSphere(&m_sphereOffset, m_clump);
        // Turns the centre into an offset from the placement, to which GetBoundingSphere adds the
        // current position. With a centre at x = 12 and a placement at x = 10 the offset is 2;
        // once the prop stands at x = 50 the sphere is centred on 52.
        m_sphereOffset.center.x -= m_placement.pos.x;
        m_sphereOffset.center.y -= m_placement.pos.y;
        m_sphereOffset.center.z -= m_placement.pos.z;
    }
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        uint32_t word = 0;
        if (!it.GetCommand().ReadUInt32(word))
            continue;
        switch (it.GetCommandId()) {
        case kCmdAutoPlay:
            m_autoPlay = word != 0;
            break;
        case kCmdLightVolume:
            m_lightVolume = word != 0;
            if (m_clump)
                ApplyLightVolumeToClump(m_clump, m_lightVolume);
            break;
        case kCmdTransparent:
            m_transparent = word != 0;
            break;
        default:
            break;
        }
    }
    if (m_animController->HasHierarchy() && m_animController->GetNumClips() > 0) {
        // Runs after every packet, so a later one also sends the prop back to the start of clip 0.
        m_animController->PlayClip(0, 0.0f);
        for (int32_t clip = 0; clip < m_animController->GetNumClips(); ++clip)
            m_animController->SetClipEndType(clip, CAnimController::END_HoldLast);
    }
}

void CAnimatedProp::Update()
{
    CScriptedGameObject::Update();
    if (m_animController->HasHierarchy())
        m_animController->Update(kAnimationStep);
}

void CAnimatedProp::Resume()
{
    CScriptedGameObject::Resume();
    RpWorld *const world = m_transparent ? GetLevelSceneTransparentWorld() : GetLevelSceneWorld();
    // A clump already in a world stays there, so a changed transparent flag counts only once
    // Suspend has taken the clump out.
    if (m_clump && world && !RpClumpGetWorld(m_clump))
        RpWorldAddClump(world, m_clump);
    if (m_animController->GetNumClips() == 0)
        return;
    if (m_autoPlay) {
        m_animController->PlayClip(0, 0.0f);
        m_animController->SetClipRate(0, 0.0f);
    }
    // Reached with or without auto-play. Without it the current clip is kept and only its rate is
    // set, so a rate chosen by a script before the resume gives way to 1.
    m_animController->SetClipRate(m_animController->GetCurrentClip(), 1.0f);
}

void CAnimatedProp::Suspend()
{
    CScriptedGameObject::Suspend();
    // The clump is asked for its world because m_transparent may have changed since Resume chose
    // one.
    if (m_clump)
        if (RpWorld *const world = RpClumpGetWorld(m_clump))
            RpWorldRemoveClump(world, m_clump);
}

void CAnimatedProp::RegisterScriptInstance()
{
    if (!*GetInstanceName())
        return;
    const std::string type = CGameClassTable::ScriptTypeNameOf(TypeName());
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    binder->SetGlobal(this, type.c_str(), GetInstanceName());
    scr_State *const L = binder->GetState();
    if (!L)
        return;
    // The global must have been set above, as its table is fetched back by name to receive the
    // clip fields.
    ScriptPushGlobal(L, GetInstanceName());
    if (scr_istable(L, -1)) {
        std::string name;
        for (int32_t clip = 0; clip < m_animController->GetNumClips(); ++clip) {
            if (!m_animController->GetClipName(clip, name))
                continue;
            scr_pushstring(L, name.c_str());
            scr_pushnumber(L, static_cast<float>(clip));
            // The key lies at -2 and the value at -1, which puts the table at -3. If the third
            // clip is called "open", the prop's field "open" becomes 2, the number SetAnim
            // expects.
            scr_settable(L, -3);
        }
    }
    // Removes the pushed global whether or not it was a table, so the script stack ends at its
    // former height.
    scr_pop(L, 1);
}

void CAnimatedProp::GetPosition3d(RwV3d &out)
{
    RwFrame *const frame = m_clump ? RpClumpGetFrame(m_clump) : nullptr;
    out = frame ? RwFrameGetMatrix(frame)->pos : m_placement.pos;
}

void CAnimatedProp::GetBoundingSphere(RwSphere &out)
{
    GetPosition3d(out.center);
    out.center.x += m_sphereOffset.center.x;
    out.center.y += m_sphereOffset.center.y;
    out.center.z += m_sphereOffset.center.z;
    out.radius = m_sphereOffset.radius;
}

void CAnimatedProp::SetAnimPosition(float time)
{
    // Without clips there is no current clip to address, and a NaN or infinite time from a script
    // must not reach the controller.
    if (m_animController->GetNumClips() == 0 || !std::isfinite(time))
        return;
    m_animController->PlayClip(m_animController->GetCurrentClip(), time);
}

void CAnimatedProp::SetAnimRate(float rate)
{
    if (m_animController->GetNumClips() == 0 || !std::isfinite(rate))
        return;
    m_animController->SetClipRate(m_animController->GetCurrentClip(), rate);
}

void CAnimatedProp::SetAnim(int32_t clip)
{
    if (clip < 0 || clip >= m_animController->GetNumClips())
        return;
    m_animController->PlayClip(clip, 0.0f);
    // The clip is held at its start until SetAnimRate or the next Resume gives it a rate.
    m_animController->SetClipRate(clip, 0.0f);
}

void CAnimatedProp::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const std::string name = CGameClassTable::ScriptTypeNameOf(TypeName());
    const char *const type = name.c_str();
    using P = CAnimatedProp;
    binder->CreateClassTable(type);
    binder->LinkBase(type, CScriptedGameObject::ScriptTypeName());
    binder->AddMethod<P>(type, &P::SetAnimPosition, "SetAnimPosition");
    binder->AddMethod<P>(type, &P::SetAnimRate, "SetAnimRate");
    binder->AddMethod<P>(type, &P::SetAnim, "SetAnim");
}
