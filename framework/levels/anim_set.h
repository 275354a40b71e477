// Animation sets: named keyframe animations for one animated clump, played one at a time on the
// clump's animation hierarchy and switched with a timed cross-fade; and the hierarchy helpers
// beside them (finding hierarchies and frames by node id, checking node lists).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/world/anim.h"
#include "engine/world/clump.h"
#include "engine/world/hanim.h"
#include "engine/world/skin.h"
#include "framework/entities/attribute_handler.h"

namespace RWS {

class CAnimSet : public CSystemCommands {
public:
    enum LoopMode : int32_t {
        LOOP_Wrap = 0,  // wraps at the end as the interpolator does by itself
        LOOP_Once = 1,  // plays once and holds at either end
    };

    CAnimSet() = default;
    ~CAnimSet() override;
    CAnimSet(const CAnimSet &) = delete;
    CAnimSet &operator=(const CAnimSet &) = delete;

    // Appends an entry: speed 1, loop mode 0 (none without an animation). The animation and the
    // name stay their owner's.
    void AddAnimationEntry(RtAnimAnimation *animation, const char *name);
    // Appends the animation resource of the GUID (type "rwID_HANIMANIMATION") under the
    // resource's name; anything else adds nothing. False when nothing was added.
    bool AddAnimation(const RwsGuid &resource);
    // AddAnimation for the GUID of every "CSystemCommands" command 0 of the packet, in order.
    void AddAnimationsFromAttributes(const AttributePacket &packet);
    // Finds the clump's hierarchy (on its frame or below), lets it drive the frames and makes
    // the two blend hierarchies; false when the clump has none.
    bool AttachToClump(RpClump *clump);
    // Starts or switches to the entry; false, changing nothing, for an index that names no
    // entry or a set that is attached to no hierarchy.
    bool Play(int32_t index);
    // Advances by the step; false when nothing plays or a play-once animation was asked to step
    // past its end.
    bool Update(float step);
    bool FindAnimation(const char *name, int32_t &index) const;
    bool AnimationsFitHierarchy(const RpHAnimHierarchy *hierarchy) const;

    bool IsPlaying() const { return m_playing; }
    void SetPlaying(bool playing) { m_playing = playing; }
    bool IsBlending() const { return m_blending; }
    bool HasHierarchy() const { return m_main != nullptr; }
    int32_t GetCurrentIndex() const { return m_current; }
    int32_t GetPreviousIndex() const { return m_previous; }
    float GetBlendDuration() const { return m_blendDuration; }
    void SetBlendDuration(float seconds) { m_blendDuration = seconds; }
    int32_t GetNumAnimations() const { return static_cast<int32_t>(m_entries.size()); }
    // Per entry; an index that names no entry reads as speed 0, loop mode 0 and no animation,
    // and is not written.
    bool IsEntry(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < m_entries.size(); }
    float GetSpeed(int32_t index) const { return IsEntry(index) ? m_entries[index].speed : 0.0f; }
    void SetSpeed(int32_t index, float speed)
    {
        if (IsEntry(index))
            m_entries[index].speed = speed;
    }
    int32_t GetLoopMode(int32_t index) const { return IsEntry(index) ? m_entries[index].loopMode : 0; }
    void SetLoopMode(int32_t index, int32_t mode)
    {
        if (IsEntry(index))
            m_entries[index].loopMode = mode;
    }
    RtAnimAnimation *GetAnimation(int32_t index) const { return IsEntry(index) ? m_entries[index].animation : nullptr; }
    RpHAnimHierarchy *GetHierarchy() const { return m_main; }
    // Binds an existing hierarchy (for sets without a clump) and makes the blend hierarchies.
    bool AttachToHierarchy(RpHAnimHierarchy *hierarchy);

private:
    struct Entry {
        RtAnimAnimation *animation;
        float speed;
        int32_t loopMode;
        const char *name;
    };

    bool Advance(RpHAnimHierarchy *hierarchy, int32_t index, float step);
    // False, changing nothing, for an index that names no entry.
    bool StartSwitch(RpHAnimHierarchy *from, int32_t index);
    static void PlayAt(RpHAnimHierarchy *hierarchy, RtAnimAnimation *animation, float time);

    std::vector<Entry> m_entries;
    RpHAnimHierarchy *m_main = nullptr;  // the clump's, not owned
    RpHAnimHierarchy *m_blendOut = nullptr;
    RpHAnimHierarchy *m_blendIn = nullptr;
    float m_blendDuration = 0.0f;
    float m_blendElapsed = 0.0f;
    int32_t m_current = 0;
    int32_t m_previous = 0;
    bool m_playing = false;
    bool m_blending = false;
    bool m_running = false;
};

}  // namespace RWS

// The step a play-once animation may take from its time without leaving [0, duration].
float ClampAnimStep(const RtAnimInterpolator *interpolator, float step);
// Whether the animation has a scheme and as many leading keyframes at time 0 as the hierarchy
// has nodes.
bool AnimationFitsHierarchy(const RtAnimAnimation *animation, const RpHAnimHierarchy *hierarchy);
// Whether the node list, walked from its first node by its push and pop flags, is one tree
// that covers every node.
bool IsHierarchyTreeWellFormed(const RpHAnimHierarchy *hierarchy);
// The hierarchy on the frame or on the first of its descendants that has one, depth first.
RpHAnimHierarchy *FindHAnimHierarchyInFrameTree(RwFrame *frame);
RwFrame *FindChildFrameByNodeId(RwFrame *frame, int32_t nodeId);
bool HasChildFrameWithNodeId(RwFrame *frame, int32_t nodeId);
// Depth first, each child before its own children; the frame itself is not tested.
RwFrame *FindDescendantFrameByNodeId(RwFrame *frame, int32_t nodeId);
// The skin of the clump's first atomic whose geometry has one, or null.
RpSkin *GetClumpSkin(RpClump *clump);
// Atomic callback: gives a skinned atomic the hierarchy passed as data; always goes on.
RpAtomic *AttachHierarchyToSkinnedAtomic(RpAtomic *atomic, void *hierarchy);
// Whether the skin has as many bones as the hierarchy has nodes.
bool SkinMatchesHierarchy(const RpHAnimHierarchy *hierarchy, const RpSkin *skin);
// Whether the node list is one tree, the bones match the nodes and, for a hierarchy that drives
// frames, its frame tree has the nodes' ids where the node list puts them.
bool ValidateHierarchyForSkin(const RpHAnimHierarchy *hierarchy, const RpSkin *skin);
// Puts the hierarchy in the skin's bind pose: each node's frame (a hierarchy without matrices)
// or matrix (local-space matrices) from the inverse of its skin-to-bone matrix. Nodes past the
// skin's bones are left as they are.
void InitHierarchyFromSkin(RpHAnimHierarchy *hierarchy, const RpSkin *skin);
