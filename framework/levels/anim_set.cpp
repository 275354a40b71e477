/*
 * Plays key-frame animations on a clump's bone hierarchy and cross-fades from one to the next.
 * Attaching stores the shown hierarchy in m_main and makes two owned copies; Play starts the first
 * animation directly on m_main, and later calls run the old and new animations on the copies.
 * Update advances whatever is active, writes the mix into m_main and rebuilds the matrices, so it
 * needs an attach and a successful Play before it. The free functions find hierarchies, frames and
 * skins, check that they fit together and set a hierarchy to the skin's bind pose.
 */
#include "framework/levels/anim_set.h"

#include <cstring>
#include <vector>

#include "framework/levels/resource_registry.h"
#include "framework/shared/memory_category.h"

namespace {

// The category the blend hierarchies are allocated under.
constexpr int kAnimSetMemoryCategory = 18;

RpHAnimHierarchy *FindInTree(RwFrame *frame)
{
    if (RpHAnimHierarchy *const hierarchy = RpHAnimFrameGetHierarchy(frame)) {
        return hierarchy;
    }
    for (RwFrame *child = RwFrameGetFirstChild(frame); child; child = RwFrameGetNextSibling(child)) {
        if (RpHAnimHierarchy *const hierarchy = FindInTree(child)) {
            return hierarchy;
        }
    }
    return nullptr;
}

// Walks the subtree of the node at index; returns the index after it, or -1 when a child is
// expected past the last node. A node with the pop flag has no children; otherwise its
// children follow, each with its subtree, the last one being the first without the push flag.
int32_t WalkSubtree(const RpHAnimHierarchy *hierarchy, int32_t index, int depth)
{
    if (depth > rpHANIMMAXSTACKDEPTH + 1) {
        return -1;
    }
    const int32_t flags = hierarchy->pNodeInfo[index].flags;
    int32_t next = index + 1;
    if (flags & rpHANIMPOPPARENTMATRIX) {
        return next;
    }
    for (;;) {
        if (next >= hierarchy->numNodes) {
            return -1;
        }
        // Read the push flag before next moves past the child's subtree. For three nodes flagged
        // none, push and pop, pop: the root takes node 1, goes on because of its push, takes node
        // 2 and returns 3.
        const bool more = (hierarchy->pNodeInfo[next].flags & rpHANIMPUSHPARENTMATRIX) != 0;
        next = WalkSubtree(hierarchy, next, depth + 1);
        if (next < 0 || !more) {
            return next;
        }
    }
}

}  // namespace

namespace RWS {

// m_main and the animations are only borrowed; the two copies are what this class creates.
CAnimSet::~CAnimSet()
{
    if (m_blendOut) {
        RpHAnimHierarchyDestroy(m_blendOut);
    }
    if (m_blendIn) {
        RpHAnimHierarchyDestroy(m_blendIn);
    }
}

void CAnimSet::AddAnimationEntry(RtAnimAnimation *animation, const char *name)
{
    if (!animation) {
        return;
    }
    m_entries.push_back(Entry{animation, 1.0f, LOOP_Wrap, name});
}

bool CAnimSet::AddAnimation(const RwsGuid &resource)
{
    const char *type = nullptr;
    const char *name = nullptr;
    void *const animation = ResourceRegistry::FindByGuid(resource, &type, nullptr, &name);
    // The registry returns an untyped pointer, so the type name must match before the cast below.
    if (!animation || !type || std::strcmp(type, "rwID_HANIMANIMATION") != 0)
        return false;
    AddAnimationEntry(static_cast<RtAnimAnimation *>(animation), name);
    return true;
}

void CAnimSet::AddAnimationsFromAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, CSystemCommands::TypeName()); !it.IsFinished(); it.Next()) {
        RwsGuid guid;
        if (it.GetCommandId() == CSystemCommands::kCmdAttachResource && it.GetCommand().ReadGuid(guid))
            AddAnimation(guid);
    }
}

bool CAnimSet::AttachToHierarchy(RpHAnimHierarchy *hierarchy)
{
    m_main = hierarchy;
    if (!hierarchy) {
        return false;
    }
    // The copies need room for key frames as large as the main hierarchy's, since poses are
    // blended between them. Copies from an earlier attach are kept.
    const RwInt32 size = hierarchy->currentAnim->maxInterpKeyFrameSize;
    const MemoryCategoryScope scope(kAnimSetMemoryCategory);
    if (!m_blendOut) {
        m_blendOut = RpHAnimHierarchyCreateFromHierarchy(hierarchy, hierarchy->flags, size);
    }
    if (!m_blendIn) {
        m_blendIn = RpHAnimHierarchyCreateFromHierarchy(hierarchy, hierarchy->flags, size);
    }
    return m_blendOut && m_blendIn;
}

bool CAnimSet::AttachToClump(RpClump *clump)
{
    RwFrame *const frame = RpClumpGetFrame(clump);
    m_main = frame ? FindHAnimHierarchyInFrameTree(frame) : nullptr;
    if (!m_main) {
        return false;
    }
    if (const RpSkin *const skin = GetClumpSkin(clump)) {
        InitHierarchyFromSkin(m_main, skin);
    }
    // Set before AttachToHierarchy, which creates the copies with the flags of m_main.
    m_main->flags |= rpHANIMHIERARCHYUPDATEMODELLINGMATRICES | rpHANIMHIERARCHYUPDATELTMS;
    RpHAnimHierarchyAttach(m_main);
    RpClumpForAllAtomics(clump, AttachHierarchyToSkinnedAtomic, m_main);
    return AttachToHierarchy(m_main);
}

void CAnimSet::PlayAt(RpHAnimHierarchy *hierarchy, RtAnimAnimation *animation, float time)
{
    // Setting the animation rewinds the interpolator, so the time has to follow.
    RtAnimInterpolatorSetCurrentAnim(hierarchy->currentAnim, animation);
    RtAnimInterpolatorSetCurrentTime(hierarchy->currentAnim, time);
}

bool CAnimSet::StartSwitch(RpHAnimHierarchy *from, int32_t index)
{
    if (!IsEntry(index) || !IsEntry(m_current) || !m_blendOut || !m_blendIn) {
        return false;
    }
    // Taken first, because from may be m_blendIn, which is restarted below. During a fade the
    // incoming animation becomes the outgoing one and the older outgoing one is dropped.
    const float time = RtAnimInterpolatorGetCurrentTime(from->currentAnim);
    PlayAt(m_blendOut, m_entries[m_current].animation, time);
    m_previous = m_current;
    m_blending = true;
    m_blendElapsed = 0.0f;
    PlayAt(m_blendIn, m_entries[index].animation, 0.0f);
    m_current = index;
    return true;
}

bool CAnimSet::Play(int32_t index)
{
    if (!m_main || !IsEntry(index)) {
        return false;
    }
    if (!m_playing) {
        PlayAt(m_main, m_entries[index].animation, 0.0f);
        m_current = index;
        m_playing = true;
        return true;
    }
    return StartSwitch(m_blending ? m_blendIn : m_main, index);
}

bool CAnimSet::Advance(RpHAnimHierarchy *hierarchy, int32_t index, float step)
{
    m_running = true;
    const Entry &entry = m_entries[index];
    float scaled = step * entry.speed;
    // A one-shot stops at its end, and the end is reported by the update after it is reached: at
    // 0.75 of 1.0 a step of 0.5 shrinks to 0.25 and still runs; the next shrinks to 0 and returns
    // false. A step of 0 also returns false.
    if (entry.loopMode == LOOP_Once) {
        scaled = ClampAnimStep(hierarchy->currentAnim, scaled);
        if (scaled == 0.0f) {
            m_running = false;
        }
    }
    if (scaled >= 0.0f) {
        RtAnimInterpolatorAddAnimTime(hierarchy->currentAnim, scaled);
    } else {
        RtAnimInterpolatorSubAnimTime(hierarchy->currentAnim, -scaled);
    }
    return m_running;
}

bool CAnimSet::Update(float step)
{
    // A set made to play through SetPlaying before any entry was played has nothing to advance.
    if (!m_playing || !m_main || !IsEntry(m_current)) {
        return false;
    }
    bool running;
    if (m_blending) {
        // The fade runs on the raw step, not on the entry's speed. With a duration of 0.25 and
        // steps of 0.125, the first update mixes half and half and the second reaches the duration
        // and hands over to m_main.
        m_blendElapsed += step;
        if (m_blendElapsed >= m_blendDuration) {
            // m_main last held a mix, so it takes over the incoming animation at the incoming
            // copy's time before it is advanced; otherwise the animation would jump.
            PlayAt(m_main, m_entries[m_current].animation, RtAnimInterpolatorGetCurrentTime(m_blendIn->currentAnim));
            m_blending = false;
            running = Advance(m_main, m_current, step);
        } else {
            // Both calls write m_running; the incoming one goes last, so its state decides.
            Advance(m_blendOut, m_previous, step);
            running = Advance(m_blendIn, m_current, step);
            RtAnimInterpolatorBlend(m_main->currentAnim, m_blendOut->currentAnim, m_blendIn->currentAnim,
                                    m_blendElapsed / m_blendDuration);
        }
    } else {
        running = Advance(m_main, m_current, step);
    }
    RpHAnimHierarchyUpdateMatrices(m_main);
    return running;
}

// The first of equal names wins, unnamed entries are skipped, and index stays untouched when
// nothing matches.
bool CAnimSet::FindAnimation(const char *name, int32_t &index) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].name && std::strcmp(m_entries[i].name, name) == 0) {
            index = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

bool CAnimSet::AnimationsFitHierarchy(const RpHAnimHierarchy *hierarchy) const
{
    for (const Entry &entry : m_entries) {
        if (!AnimationFitsHierarchy(entry.animation, hierarchy)) {
            return false;
        }
    }
    return true;
}

}  // namespace RWS

// Shortens a step so the time stays between 0 and the duration: at 0.75 of 1.0, a step of -1
// becomes -0.75. Without a current animation the duration counts as 0, so the result leads back to
// time 0.
float ClampAnimStep(const RtAnimInterpolator *interpolator, float step)
{
    const float current = interpolator->currentTime;
    const float duration = interpolator->pCurrentAnim ? interpolator->pCurrentAnim->duration : 0.0f;
    const float t = current + step;
    if (t > duration) {
        return duration - current;
    }
    if (t < 0.0f) {
        return -current;
    }
    return t - current;
}

bool AnimationFitsHierarchy(const RtAnimAnimation *animation, const RpHAnimHierarchy *hierarchy)
{
    if (!animation || !animation->interpInfo) {
        return false;
    }
    // The first key frame of each node stands at the start with time 0, so their number is the
    // node count: times 0, 0, 0, 0.5 fit three nodes.
    int32_t leading = 0;
    while (leading < animation->numFrames &&
           static_cast<const RtAnimKeyFrameHeader *>(rtANIMGETKEYFRAME(animation, leading))->time == 0.0f) {
        ++leading;
    }
    return leading == hierarchy->numNodes;
}

bool IsHierarchyTreeWellFormed(const RpHAnimHierarchy *hierarchy)
{
    if (!hierarchy || hierarchy->numNodes <= 0) {
        return false;
    }
    // A smaller index means nodes left over outside the root's subtree: three nodes whose root has
    // the pop flag return 1.
    return WalkSubtree(hierarchy, 0, 0) == hierarchy->numNodes;
}

RpHAnimHierarchy *FindHAnimHierarchyInFrameTree(RwFrame *frame) { return frame ? FindInTree(frame) : nullptr; }

RwFrame *FindChildFrameByNodeId(RwFrame *frame, int32_t nodeId)
{
    for (RwFrame *child = RwFrameGetFirstChild(frame); child; child = RwFrameGetNextSibling(child)) {
        if (RpHAnimFrameGetID(child) == nodeId) {
            return child;
        }
    }
    return nullptr;
}

bool HasChildFrameWithNodeId(RwFrame *frame, int32_t nodeId)
{
    return FindChildFrameByNodeId(frame, nodeId) != nullptr;
}

// Tests each child before its subtree, and never the starting frame itself.
RwFrame *FindDescendantFrameByNodeId(RwFrame *frame, int32_t nodeId)
{
    for (RwFrame *child = RwFrameGetFirstChild(frame); child; child = RwFrameGetNextSibling(child)) {
        if (RpHAnimFrameGetID(child) == nodeId) {
            return child;
        }
        if (RwFrame *const found = FindDescendantFrameByNodeId(child, nodeId)) {
            return found;
        }
    }
    return nullptr;
}

RpSkin *GetClumpSkin(RpClump *clump)
{
    RpSkin *found = nullptr;
    RpClumpForAllAtomics(
        clump,
        [](RpAtomic *atomic, void *data) -> RpAtomic * {
            RpSkin *const skin = RpSkinGeometryGetSkin(RpAtomicGetGeometry(atomic));
            if (skin) {
                *static_cast<RpSkin **>(data) = skin;
                // Returning null ends the iteration, so the first skin found is used.
                return nullptr;
            }
            return atomic;
        },
        &found);
    return found;
}

RpAtomic *AttachHierarchyToSkinnedAtomic(RpAtomic *atomic, void *hierarchy)
{
    if (RpSkinGeometryGetSkin(RpAtomicGetGeometry(atomic))) {
        RpSkinAtomicSetHAnimHierarchy(atomic, static_cast<RpHAnimHierarchy *>(hierarchy));
    }
    return atomic;
}

bool SkinMatchesHierarchy(const RpHAnimHierarchy *hierarchy, const RpSkin *skin)
{
    return hierarchy && skin && static_cast<RwInt32>(RpSkinGetNumBones(skin)) == hierarchy->numNodes;
}

namespace {

// Visits the subtree of node index (see WalkSubtree), calling visit(child, parent) for each node
// below it; returns the index after the subtree or -1.
template <typename Visit>
int32_t VisitSubtree(const RpHAnimHierarchy *hierarchy, int32_t index, int depth, const Visit &visit)
{
    if (depth > rpHANIMMAXSTACKDEPTH + 1) {
        return -1;
    }
    int32_t next = index + 1;
    if (hierarchy->pNodeInfo[index].flags & rpHANIMPOPPARENTMATRIX) {
        return next;
    }
    for (;;) {
        if (next >= hierarchy->numNodes) {
            return -1;
        }
        const bool more = (hierarchy->pNodeInfo[next].flags & rpHANIMPUSHPARENTMATRIX) != 0;
        // The parent is visited before its children, so visit can use what it stored for the
        // parent. The root itself is not visited; callers handle index 0.
        if (!visit(next, index)) {
            return -1;
        }
        next = VisitSubtree(hierarchy, next, depth + 1, visit);
        if (next < 0 || !more) {
            return next;
        }
    }
}

}  // namespace

bool ValidateHierarchyForSkin(const RpHAnimHierarchy *hierarchy, const RpSkin *skin)
{
    if (!IsHierarchyTreeWellFormed(hierarchy) || !SkinMatchesHierarchy(hierarchy, skin)) {
        return false;
    }
    // A hierarchy with its own matrices needs no frames, so the frame search is only for those
    // without.
    if (!(hierarchy->flags & rpHANIMHIERARCHYNOMATRICES)) {
        return true;
    }
    if (!hierarchy->parentFrame) {
        return false;
    }
    std::vector<RwFrame *> frames(static_cast<size_t>(hierarchy->numNodes), nullptr);
    // The root may lie anywhere below parentFrame, while each other node must be a direct child of
    // its parent's frame.
    frames[0] = FindDescendantFrameByNodeId(hierarchy->parentFrame, hierarchy->pNodeInfo[0].nodeID);
    if (!frames[0]) {
        return false;
    }
    return VisitSubtree(hierarchy, 0, 0, [&](int32_t child, int32_t parent) {
               frames[child] = frames[parent]
                                   ? FindChildFrameByNodeId(frames[parent], hierarchy->pNodeInfo[child].nodeID)
                                   : nullptr;
               return frames[child] != nullptr;
           }) == hierarchy->numNodes;
}

void InitHierarchyFromSkin(RpHAnimHierarchy *hierarchy, const RpSkin *skin)
{
    if (!hierarchy || !skin || hierarchy->numNodes <= 0) {
        return;
    }
    const RwMatrix *const s = RpSkinGetSkinToBoneMatrices(skin);
    if (!s) {
        return;  // a native skin keeps no bind pose to set
    }
    const RwInt32 bones = static_cast<RwInt32>(RpSkinGetNumBones(skin));
    if (!(hierarchy->flags & rpHANIMHIERARCHYNOMATRICES)) {
        // The inverse of a skin-to-bone matrix is the bone's bind pose in the skin's space, hence
        // the local-space flag.
        hierarchy->flags |= rpHANIMHIERARCHYLOCALSPACEMATRICES;
        for (RwInt32 i = 0; i < bones && i < hierarchy->numNodes; ++i) {
            RwMatrixInvert(&hierarchy->pMatrixArray[i], &s[i]);
        }
        return;
    }
    // Attaching fills in the pFrame pointers used from here on.
    RpHAnimHierarchyAttach(hierarchy);
    RwFrame *const root = hierarchy->pNodeInfo[0].pFrame;
    if (root && bones > 0) {
        RwMatrixInvert(RwFrameGetMatrix(root), &s[0]);
        // The matrix was written directly, so the frame must be marked as changed;
        // RwFrameTransform does that for the children.
        RwFrameUpdateObjects(root);
    }
    VisitSubtree(hierarchy, 0, 0, [&](int32_t child, int32_t parent) {
        RwFrame *const frame = hierarchy->pNodeInfo[child].pFrame;
        if (frame && child < bones && parent < bones) {
            RwMatrixInvert(RwFrameGetMatrix(frame), &s[child]);
            // Frames hold poses relative to the parent: bone to skin space, then into the parent
            // bone. With pure shifts, a child at 5 and a parent at 3 give 5 - 3 = 2.
            RwFrameTransform(frame, &s[parent], rwCOMBINEPOSTCONCAT);
        }
        return true;
    });
}
