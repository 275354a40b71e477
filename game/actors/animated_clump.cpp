/*
 * Joins a clump with its animation controller and lets callers use their own animation ids in
 * place of clip indexes. MapAnimation fills the id table, and the calls taking an id translate it
 * through that table before turning to the controller. An id has to be mapped before it can play;
 * an unmapped one becomes -1, which the controller ignores. The clump is owned here and leaves its
 * world before it is destroyed.
 */
#include "game/actors/animated_clump.h"

#include <cmath>

#include "engine/core/frame.h"
#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "framework/levels/level_scene.h"

// The level's world is taken once, at construction, and AddToWorld uses that one from then on.
CAnimatedClump::CAnimatedClump(RpClump *clump) : m_world(GetLevelSceneWorld()), m_clump(clump)
{
    if (m_clump)
        m_controller.AttachToClump(m_clump);
}

CAnimatedClump::~CAnimatedClump()
{
    if (m_clump) {
        // A clump still in a world would leave the world holding a dead clump.
        RemoveFromWorld();
        // The controller is a member and so is destroyed after this body, when the clump is
        // already gone; its destructor touches only hierarchies it made itself.
        RpClumpDestroy(m_clump);
    }
}

int32_t CAnimatedClump::ClipOf(int32_t id) const
{
    // Ids compare unsigned: a negative id lies outside the table.
    const auto at = static_cast<uint32_t>(id);
    // As unsigned, -1 becomes 4294967295 and fails the range test like any other id beyond the
    // table.
    return at < m_idToClip.size() ? m_idToClip[at] : -1;
}

void CAnimatedClump::SetMatrix(const RwMatrix *matrix)
{
    RwFrame *const frame = m_clump && matrix ? RpClumpGetFrame(m_clump) : nullptr;
    if (frame)
        RwFrameTransform(frame, matrix, rwCOMBINEREPLACE);
}

// Every call advances by the same fixed step, however much time has really passed.
int CAnimatedClump::Update() { return m_controller.Update(kTickStep); }

bool CAnimatedClump::MapAnimation(const char *clipName, int32_t id, int32_t endType, float rate)
{
    int32_t clip = -1;
    if (id < 0 || !m_controller.FindClip(clipName, clip))
        return false;
    // New slots start as unmapped: mapping id 5 into an empty table makes six slots, with 0 to 4
    // holding -1.
    if (static_cast<size_t>(id) >= m_idToClip.size())
        m_idToClip.resize(static_cast<size_t>(id) + 1, -1);
    m_idToClip[static_cast<size_t>(id)] = m_controller.MapClip(clipName, endType, rate);
    return true;
}

bool CAnimatedClump::HasClip(const char *clipName)
{
    int32_t clip = -1;
    return m_controller.FindClip(clipName, clip);
}

bool CAnimatedClump::PlayAnimation(int32_t id, float time)
{
    // The id is recorded even if it turns out to lie outside the table.
    m_currentAnim = id;
    if (static_cast<uint32_t>(id) >= m_idToClip.size())
        return false;
    m_controller.PlayClip(m_idToClip[static_cast<size_t>(id)], time);
    return true;
}

void CAnimatedClump::SetAnimTime(int32_t id, float time) { m_controller.SetClipTime(ClipOf(id), time); }

float CAnimatedClump::GetAnimProgress(int32_t id) { return m_controller.GetClipProgress(ClipOf(id)); }

void CAnimatedClump::AdvanceCurrentAnim(float step)
{
    const int32_t clip = m_controller.GetCurrentClip();
    if (clip < 0)
        return;
    const float x = m_controller.GetClipProgress(clip) + step;
    // Keeps only the fraction, so the clip wraps: 0.9 plus a step of 0.25 gives 0.15. A result
    // below zero stays negative and is clamped to the start by SetClipTime.
    m_controller.SetClipTime(clip, x - std::trunc(x));
}

bool CAnimatedClump::MakeDeltaAnimation(int32_t id, float time) { return m_controller.MakeDeltaClip(ClipOf(id), time); }

// Start deltas after PlayAnimation, since playing a mapped animation empties the active list and
// takes them off again.
void CAnimatedClump::StartDeltaAnim(int32_t id) { m_controller.AddActiveClip(ClipOf(id)); }

void CAnimatedClump::StopDeltaAnim(int32_t id) { m_controller.RemoveActiveClip(ClipOf(id)); }

bool CAnimatedClump::IsDeltaAnim(int32_t id) { return m_controller.IsClipActive(ClipOf(id)); }

bool CAnimatedClump::IsCurrentAnimation(int32_t id)
{
    const int32_t clip = ClipOf(id);
    return clip >= 0 && m_controller.IsCurrentClip(clip);
}

bool CAnimatedClump::IsInWorld() { return m_clump && RpClumpGetWorld(m_clump); }

void CAnimatedClump::SetInWorld(bool inWorld)
{
    if (inWorld)
        AddToWorld();
    else
        RemoveFromWorld();
}

void CAnimatedClump::RemoveFromWorld()
{
    // Asks the clump which world it is in instead of assuming m_world, and does nothing if it is
    // in none.
    if (RpWorld *const world = m_clump ? RpClumpGetWorld(m_clump) : nullptr)
        RpWorldRemoveClump(world, m_clump);
}

void CAnimatedClump::AddToWorld()
{
    if (m_clump && m_world && !RpClumpGetWorld(m_clump))
        RpWorldAddClump(m_world, m_clump);
}

RwMatrix *CAnimatedClump::GetBoneMatrix(int32_t nodeId) { return m_controller.GetBoneMatrix(nodeId); }
