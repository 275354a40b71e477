// The animation controller: plays keyframe clips on the animation hierarchy of one skinned
// clump. Every clip has its own interpolator, rate and end type; the active list layers clips,
// its first entry being the base pose and every later one added on top of it (delta clips).
// Each update advances the active clips, combines them into the clump's hierarchy and rebuilds
// the bone matrices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/world/anim.h"
#include "engine/world/hanim.h"
#include "framework/entities/attribute_handler.h"

struct RpClump;
struct RwFrame;
struct RwMatrix;

class CAnimController {
public:
    enum EndType : int32_t {
        END_Loop = 0,
        END_HoldLast = 1,  // plays once and holds its end pose
    };

    CAnimController() = default;
    virtual ~CAnimController();
    CAnimController(const CAnimController &) = delete;
    CAnimController &operator=(const CAnimController &) = delete;

    // Binds the controller to the first hierarchy on the clump's frame or below it, prepares
    // it for the clump's skin and makes the scratch hierarchy; false when there is none.
    bool AttachToClump(RpClump *clump);
    // The same for a hierarchy that drives no clump (it is not attached to frames).
    bool AttachToHierarchy(RpHAnimHierarchy *hierarchy);
    bool HasHierarchy() const { return m_hierarchy != nullptr; }
    RpHAnimHierarchy *GetHierarchy() const { return m_hierarchy; }

    // Adds the loaded animation resource of the GUID as the next clip; anything else, or a
    // controller without a hierarchy, adds nothing.
    void AddClip(const RwsGuid &resource);
    // Adds the animation under the name (both stay their owner's); false when the controller
    // has no hierarchy or the animation no keyframe scheme.
    bool AddClipAnimation(RtAnimAnimation *animation, const char *name);
    // The loaded animations of the packet's "CSystemCommands" commands 0 become the clips, in
    // order: they replace the clips of an earlier packet, keeping the state of those whose
    // animation the packet names again. A packet naming no animation keeps the clips.
    void AddClipsFromAttributes(const AttributePacket &packet);
    int32_t GetNumClips() const { return static_cast<int32_t>(m_clips.size()); }

    // The first clip whose lower-cased name holds the lower-cased wanted text and ends in ".anm".
    bool FindClip(const char *name, int32_t &clip) const;
    // FindClip, then the found clip's end type and rate; -1 when none matches.
    int32_t MapClip(const char *name, int32_t endType, float rate);
    // The clip's name less a ".anm" ending (true); a name without it is given whole (false).
    // False with the text unchanged for an index past the clips.
    bool GetClipName(int32_t clip, std::string &name) const;

    // Makes the clip the only active one, started at the normalised time.
    void PlayClip(int32_t clip, float time);
    void SetClipTime(int32_t clip, float time);
    float GetClipProgress(int32_t clip) const;
    void SetClipRate(int32_t clip, float rate);
    void SetClipEndType(int32_t clip, int32_t endType);
    float GetClipRate(int32_t clip) const;
    int32_t GetClipEndType(int32_t clip) const;
    int32_t GetCurrentClip() const { return m_active.empty() ? -1 : m_active.front(); }
    bool IsCurrentClip(int32_t clip) const;
    bool IsClipActive(int32_t clip) const;
    void AddActiveClip(int32_t clip);
    void RemoveActiveClip(int32_t clip);
    const std::vector<int32_t> &GetActiveClips() const { return m_active; }
    // Turns the clip's animation into one relative to its own pose at the normalised time.
    bool MakeDeltaClip(int32_t clip, float time);
    RtAnimAnimation *GetClipAnimation(int32_t clip) const;
    RpHAnimHierarchy *GetClipHierarchy(int32_t clip) const;

    // Advances the active clips by the step (seconds), combines them into the hierarchy and
    // updates its matrices; 0 when nothing plays.
    int Update(float step);

    // The node's frame (a negative id is the root node); null when absent.
    RwFrame *GetBoneFrame(int32_t nodeId) const;
    RwMatrix *GetBoneMatrix(int32_t nodeId) const;

private:
    struct Clip {
        RtAnimAnimation *animation;
        float rate;
        int32_t endType;
        const char *name;
        bool isActive;
        RpHAnimHierarchy *interpolatorHierarchy;
    };

    const Clip *Get(int32_t clip) const;
    Clip *Get(int32_t clip);
    void Combine(RpHAnimHierarchy *out, RpHAnimHierarchy *scratch, size_t depth);
    void DestroyClips();

    std::vector<Clip> m_clips;
    RpHAnimHierarchy *m_hierarchy = nullptr;  // the clump's, not owned
    RpHAnimHierarchy *m_blendHierarchy = nullptr;
    std::vector<int32_t> m_active;
};
