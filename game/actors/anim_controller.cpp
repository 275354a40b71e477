/*
 * Keeps a list of clips, each with a private hierarchy that serves only as its interpolator, and
 * mixes the active ones into the bound hierarchy. A hierarchy must be attached before clips can be
 * added, and attaching a different one discards them all. Clips are addressed by their index in
 * m_clips; m_active holds such indexes, so whatever reorders the clips must renumber it as well.
 * Update moves each active interpolator forward, lets Combine add the poses up, and then has the
 * matrices computed from the result. Times passed in by callers are fractions of the clip's
 * duration, while the interpolators count in seconds.
 */
#include "game/actors/anim_controller.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "engine/core/frame.h"
#include "engine/world/clump.h"
#include "framework/levels/anim_set.h"
#include "framework/levels/resource_registry.h"

namespace {

constexpr const char *kAnimationType = "rwID_HANIMANIMATION";
// A play-once clip whose step is smaller than this has reached its end.
constexpr float kEndStep = 0.000001f;

// The standard keyframe routines apply and add, whichever scheme a clip was stored with: the
// interpolated keyframes of both schemes have the same layout.
void SetStandardCallBacks(RpHAnimHierarchy *hierarchy)
{
    // Has to be repeated after every RtAnimInterpolatorSetCurrentAnim, because that call installs
    // the callbacks of the animation's own scheme.
    hierarchy->currentAnim->keyFrameApplyCB = RpHAnimKeyFrameApply;
    hierarchy->currentAnim->keyFrameAddCB = RpHAnimKeyFrameAdd;
}

// Null becomes an empty string. The characters go through unsigned char because tolower is
// undefined for negative values.
std::string Lower(const char *text)
{
    std::string lower = text ? text : "";
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool EndsWith(const std::string &text, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    // The length test comes first: for a shorter text the subtraction would wrap around to a huge
    // offset.
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

// Destroys only the hierarchies made here. The bound hierarchy and the animations belong to
// others.
CAnimController::~CAnimController()
{
    DestroyClips();
    if (m_blendHierarchy)
        RpHAnimHierarchyDestroy(m_blendHierarchy);
}

// The active list goes together with the clips, since its indexes would otherwise point past the
// emptied vector.
void CAnimController::DestroyClips()
{
    for (Clip &clip : m_clips)
        RpHAnimHierarchyDestroy(clip.interpolatorHierarchy);
    m_clips.clear();
    m_active.clear();
}

// Attaching the same hierarchy again keeps the clips and remakes only the scratch hierarchy. Null
// detaches: clips and scratch are destroyed and the result is false.
bool CAnimController::AttachToHierarchy(RpHAnimHierarchy *hierarchy)
{
    // Clips made for an earlier hierarchy would not fit another one.
    if (hierarchy != m_hierarchy)
        DestroyClips();
    m_hierarchy = hierarchy;
    if (m_blendHierarchy) {
        RpHAnimHierarchyDestroy(m_blendHierarchy);
        m_blendHierarchy = nullptr;
    }
    if (!hierarchy)
        return false;
    // Makes the matrix update write into the frames of the bones as well. It is set before the
    // copy below and before any clip is made, as both take over these flags.
    hierarchy->flags |= rpHANIMHIERARCHYUPDATEMODELLINGMATRICES;
    // The scratch gets the same keyframe size as the bound hierarchy because Combine uses the two
    // in turn as its output.
    m_blendHierarchy = RpHAnimHierarchyCreateFromHierarchy(hierarchy, hierarchy->flags,
                                                           hierarchy->currentAnim->maxInterpKeyFrameSize);
    SetStandardCallBacks(hierarchy);
    if (m_blendHierarchy)
        SetStandardCallBacks(m_blendHierarchy);
    return true;
}

bool CAnimController::AttachToClump(RpClump *clump)
{
    RwFrame *const frame = clump ? RpClumpGetFrame(clump) : nullptr;
    RpHAnimHierarchy *const hierarchy = FindHAnimHierarchyInFrameTree(frame);
    if (!hierarchy) {
        AttachToHierarchy(nullptr);
        return false;
    }
    // The order matters: the hierarchy is prepared from the skin first, then bound to the frames,
    // and only then handed to the skinned atomics. A clump without a skin skips the first step.
    if (const RpSkin *const skin = GetClumpSkin(clump))
        InitHierarchyFromSkin(hierarchy, skin);
    AttachToHierarchy(hierarchy);
    RpHAnimHierarchyAttach(hierarchy);
    RpClumpForAllAtomics(clump, AttachHierarchyToSkinnedAtomic, hierarchy);
    return true;
}

bool CAnimController::AddClipAnimation(RtAnimAnimation *animation, const char *name)
{
    // An animation for another node count would have the interpolator read past its keyframes.
    if (!m_hierarchy || !animation || !AnimationFitsHierarchy(animation, m_hierarchy))
        return false;
    // The interpolator is sized for this animation's keyframes, so clips stored with different
    // schemes can live side by side.
    RpHAnimHierarchy *const own =
        RpHAnimHierarchyCreateFromHierarchy(m_hierarchy, m_hierarchy->flags, animation->interpInfo->interpKeyFrameSize);
    if (!own)
        return false;
    if (!RtAnimInterpolatorSetCurrentAnim(own->currentAnim, animation)) {
        RpHAnimHierarchyDestroy(own);
        return false;
    }
    SetStandardCallBacks(own);
    // A new clip loops at rate 1 and is not active. Only the name pointer is stored, so the text
    // has to outlive the clip.
    m_clips.push_back(Clip{animation, 1.0f, END_Loop, name, false, own});
    return true;
}

void CAnimController::AddClip(const RwsGuid &resource)
{
    const char *type = nullptr;
    const char *name = nullptr;
    void *const animation = ResourceRegistry::FindByGuid(resource, &type, nullptr, &name);
    // The registry returns an untyped pointer, so the type name must match before the cast.
    if (animation && type && std::strcmp(type, kAnimationType) == 0)
        AddClipAnimation(static_cast<RtAnimAnimation *>(animation), name);
}

// Works in two passes: it first collects the animations the packet names, then rebuilds m_clips
// from them. Indexes may shift in the process, so a clip number a caller got earlier can stand for
// another clip afterwards.
void CAnimController::AddClipsFromAttributes(const AttributePacket &packet)
{
    struct Wanted {
        RtAnimAnimation *animation;
        const char *name;
    };
    std::vector<Wanted> wanted;
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); it.Next()) {
        RwsGuid guid;
        // ReadGuid runs only for attach commands. Commands of another kind, or without a readable
        // GUID, are skipped.
        if (it.GetCommandId() != RWS::CSystemCommands::kCmdAttachResource || !it.GetCommand().ReadGuid(guid))
            continue;
        const char *type = nullptr;
        const char *name = nullptr;
        void *const animation = ResourceRegistry::FindByGuid(guid, &type, nullptr, &name);
        if (animation && type && std::strcmp(type, kAnimationType) == 0)
            wanted.push_back({static_cast<RtAnimAnimation *>(animation), name});
    }
    // A packet that names no animation (an update of the placement, say) leaves the clips be.
    if (wanted.empty())
        return;
    // The packet's animations are the clips, in its order: a later packet replaces the clips of
    // an earlier one. An animation the controller plays already keeps its clip (its interpolator,
    // rate, end type and place in the active list), so a packet sent again changes nothing.
    std::vector<Clip> earlier = std::move(m_clips);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before being
    // refilled.
    m_clips.clear();
    // Maps each earlier index to its new one, -1 meaning dropped. With clips A, B and a packet
    // naming B, C it ends as {-1, 0}: B becomes clip 0, C is created as clip 1 and A is destroyed.
    std::vector<int32_t> moved(earlier.size(), -1);
    for (const Wanted &w : wanted) {
        size_t i = 0;
        // A clip already carried over is passed by, so an animation named twice does not end up
        // with two clips sharing one interpolator.
        while (i < earlier.size() && (moved[i] >= 0 || earlier[i].animation != w.animation))
            ++i;
        if (i < earlier.size()) {
            moved[i] = static_cast<int32_t>(m_clips.size());
            m_clips.push_back(earlier[i]);
            m_clips.back().name = w.name;
        } else {
            AddClipAnimation(w.animation, w.name);
        }
    }
    // Only dropped clips lose their hierarchy. A kept clip was copied with its pointer, so
    // destroying it here would leave the copy dangling.
    for (size_t i = 0; i < earlier.size(); ++i)
        if (moved[i] < 0)
            RpHAnimHierarchyDestroy(earlier[i].interpolatorHierarchy);
    // Rewrites the active list in the new numbering and keeps its order. In the example above an
    // active list of {0, 1} becomes {0}, which is B.
    std::vector<int32_t> active;
    for (const int32_t clip : m_active)
        if (clip >= 0 && static_cast<size_t>(clip) < moved.size() && moved[static_cast<size_t>(clip)] >= 0)
            active.push_back(moved[static_cast<size_t>(clip)]);
    m_active = std::move(active);
}

// Gives null for any index outside the list. The setters and getters rely on this, so -1 for "no
// clip" can be passed to them without harm.
const CAnimController::Clip *CAnimController::Get(int32_t clip) const
{
    return clip >= 0 && static_cast<size_t>(clip) < m_clips.size() ? &m_clips[static_cast<size_t>(clip)] : nullptr;
}

CAnimController::Clip *CAnimController::Get(int32_t clip)
{
    return const_cast<Clip *>(static_cast<const CAnimController *>(this)->Get(clip));
}

// The wanted text may stand anywhere in the name: "walk" finds "Hero_Walk.ANM", but also
// "walkback.anm" if that comes earlier. A null name matches the first clip ending in ".anm".
bool CAnimController::FindClip(const char *name, int32_t &clip) const
{
    const std::string wanted = Lower(name);
    for (size_t i = 0; i < m_clips.size(); ++i) {
        if (!m_clips[i].name)
            continue;
        const std::string own = Lower(m_clips[i].name);
        if (own.find(wanted) != std::string::npos && EndsWith(own, ".anm")) {
            clip = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

int32_t CAnimController::MapClip(const char *name, int32_t endType, float rate)
{
    int32_t clip = -1;
    if (!FindClip(name, clip))
        return -1;
    // These settings belong to the clip, not to the mapping. When two names lead to the same clip,
    // the last call decides for both.
    m_clips[static_cast<size_t>(clip)].endType = endType;
    m_clips[static_cast<size_t>(clip)].rate = rate;
    return clip;
}

bool CAnimController::GetClipName(int32_t clip, std::string &name) const
{
    const Clip *const c = Get(clip);
    if (!c)
        return false;
    name = c->name ? c->name : "";
    // The case counts here, unlike in FindClip: "walk.anm" gives "walk", while "Walk.ANM" comes
    // back whole with false.
    if (!EndsWith(name, ".anm"))
        return false;
    name.resize(name.size() - 4);
    return true;
}

void CAnimController::PlayClip(int32_t clip, float time)
{
    Clip *const c = Get(clip);
    if (!c)
        return;
    c->isActive = true;
    const float duration = c->animation->duration;
    RtAnimInterpolator *const interpolator = c->interpolatorHierarchy->currentAnim;
    // Binding the animation again resets the interpolator, so the callbacks and the time have to
    // be set after it, in this order.
    RtAnimInterpolatorSetCurrentAnim(interpolator, c->animation);
    SetStandardCallBacks(c->interpolatorHierarchy);
    // Half of a two-second clip is 1 second; a time of 1.5 is clamped to the end at 2 seconds.
    RtAnimInterpolatorSetCurrentTime(interpolator, std::clamp(time * duration, 0.0f, duration));
    m_active.clear();
    m_active.push_back(clip);
}

// Moves only the interpolator. Whether the clip is active, and its place in the list, stay as they
// are.
void CAnimController::SetClipTime(int32_t clip, float time)
{
    if (Clip *const c = Get(clip)) {
        const float duration = c->animation->duration;
        RtAnimInterpolatorSetCurrentTime(c->interpolatorHierarchy->currentAnim,
                                         std::clamp(time * duration, 0.0f, duration));
    }
}

float CAnimController::GetClipProgress(int32_t clip) const
{
    const Clip *const c = Get(clip);
    // A clip without length reports 0 rather than dividing by zero.
    if (!c || c->animation->duration <= 0.0f)
        return 0.0f;
    return RtAnimInterpolatorGetCurrentTime(c->interpolatorHierarchy->currentAnim) / c->animation->duration;
}

void CAnimController::SetClipRate(int32_t clip, float rate)
{
    if (Clip *const c = Get(clip))
        c->rate = rate;
}

void CAnimController::SetClipEndType(int32_t clip, int32_t endType)
{
    if (Clip *const c = Get(clip))
        c->endType = endType;
}

float CAnimController::GetClipRate(int32_t clip) const
{
    const Clip *const c = Get(clip);
    return c ? c->rate : 0.0f;
}

int32_t CAnimController::GetClipEndType(int32_t clip) const
{
    const Clip *const c = Get(clip);
    return c ? c->endType : 0;
}

// Being first in the active list is not enough: a hold-last clip that has ended still heads the
// list and supplies the pose, but its flag is down and the answer is false.
bool CAnimController::IsCurrentClip(int32_t clip) const
{
    return IsClipActive(clip) && GetCurrentClip() == clip;
}

bool CAnimController::IsClipActive(int32_t clip) const
{
    const Clip *const c = Get(clip);
    return c && c->isActive;
}

// Appends the clip without rewinding it, so it goes on from where its interpolator stands. A clip
// already listed only gets its flag raised again, and the first clip put into an empty list
// becomes the base pose.
void CAnimController::AddActiveClip(int32_t clip)
{
    Clip *const c = Get(clip);
    if (!c)
        return;
    c->isActive = true;
    if (std::find(m_active.begin(), m_active.end(), clip) == m_active.end())
        m_active.push_back(clip);
}

void CAnimController::RemoveActiveClip(int32_t clip)
{
    const auto at = std::find(m_active.begin(), m_active.end(), clip);
    if (at == m_active.end())
        return;
    m_active.erase(at);
    if (Clip *const c = Get(clip))
        c->isActive = false;
}

bool CAnimController::MakeDeltaClip(int32_t clip, float time)
{
    Clip *const c = Get(clip);
    if (!c)
        return false;
    // Rewrites the keyframes of the animation itself, so other users of the same animation see the
    // change too. The fraction is turned into seconds: 0.5 of a two-second clip takes the pose at
    // 1 second.
    const bool made = RtAnimAnimationMakeDelta(c->animation, c->interpolatorHierarchy->numNodes,
                                               time * c->animation->duration) != 0;
    // The keyframes changed under the interpolator: bind them again at the same time.
    RtAnimInterpolator *const interpolator = c->interpolatorHierarchy->currentAnim;
    const float at = RtAnimInterpolatorGetCurrentTime(interpolator);
    RtAnimInterpolatorSetCurrentAnim(interpolator, c->animation);
    SetStandardCallBacks(c->interpolatorHierarchy);
    RtAnimInterpolatorSetCurrentTime(interpolator, at);
    return made;
}

RtAnimAnimation *CAnimController::GetClipAnimation(int32_t clip) const
{
    const Clip *const c = Get(clip);
    return c ? c->animation : nullptr;
}

RpHAnimHierarchy *CAnimController::GetClipHierarchy(int32_t clip) const
{
    const Clip *const c = Get(clip);
    return c ? c->interpolatorHierarchy : nullptr;
}

int CAnimController::Update(float step)
{
    // Combine reads the first active entry without a check, so an empty list has to stop here.
    if (m_clips.empty() || m_active.empty() || !m_hierarchy || !m_blendHierarchy)
        return 0;
    for (const int32_t index : m_active) {
        // Indexed without a range check: PlayClip and AddActiveClip admit only existing clips, and
        // the list is renumbered or cleared whenever the clips change.
        Clip &clip = m_clips[static_cast<size_t>(index)];
        RtAnimInterpolator *const interpolator = clip.interpolatorHierarchy->currentAnim;
        float advance = step * clip.rate;
        if (clip.endType == END_HoldLast) {
            const float now = RtAnimInterpolatorGetCurrentTime(interpolator);
            // Cuts the step at the end of the clip. With duration 1, time 0.95 and an advance of
            // 0.1 only 0.05 is left; the next update gets 0 and lowers the flag. The clip stays in
            // m_active, which is what keeps its end pose on show.
            advance = std::clamp(now + advance, 0.0f, clip.animation->duration) - now;
            if (advance < kEndStep)
                clip.isActive = false;
        }
        // The interpolator only moves forward: a clip with a negative rate holds its pose.
        if (advance > 0.0f)
            RtAnimInterpolatorAddAnimTime(interpolator, advance);
    }
    // The matrices are computed from the combined keyframes, so the mixing has to come first.
    Combine(m_hierarchy, m_blendHierarchy, 0);
    return RpHAnimHierarchyUpdateMatrices(m_hierarchy);
}

// Adds the active poses from the last one back to the one at depth, swapping the two hierarchies
// at each level. For clips a, b, c the inner call puts b + c into scratch, and the outer one
// writes a + scratch to out. Two buffers are enough for any number of clips, since a level needs
// only the result of the one below it. Depth must be less than the number of active clips.
void CAnimController::Combine(RpHAnimHierarchy *out, RpHAnimHierarchy *scratch, size_t depth)
{
    RtAnimInterpolator *const first = m_clips[static_cast<size_t>(m_active[depth])].interpolatorHierarchy->currentAnim;
    const size_t n = m_active.size();
    if (n == depth + 1) {
        RtAnimInterpolatorCopy(out->currentAnim, first);
    } else if (n == depth + 2) {
        RtAnimInterpolatorAddTogether(
            out->currentAnim, first,
            m_clips[static_cast<size_t>(m_active[depth + 1])].interpolatorHierarchy->currentAnim);
    } else {
        Combine(scratch, out, depth + 1);
        RtAnimInterpolatorAddTogether(out->currentAnim, first, scratch->currentAnim);
    }
}

RwFrame *CAnimController::GetBoneFrame(int32_t nodeId) const
{
    if (!m_hierarchy || m_hierarchy->numNodes <= 0)
        return nullptr;
    const RwInt32 index = nodeId < 0 ? 0 : RpHAnimIDGetIndex(m_hierarchy, nodeId);
    // An id the hierarchy does not know yields a negative index, which must not reach the node
    // table.
    if (index < 0 || index >= m_hierarchy->numNodes)
        return nullptr;
    return m_hierarchy->pNodeInfo[index].pFrame;
}

RwMatrix *CAnimController::GetBoneMatrix(int32_t nodeId) const
{
    RwFrame *const frame = GetBoneFrame(nodeId);
    return frame ? RwFrameGetWorldMatrix(frame) : nullptr;
}
