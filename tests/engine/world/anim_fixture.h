// The engine started with the world library and the animation plug-ins attached (toolkit,
// hierarchical and UV animation, splines, user data, the compressed keyframe scheme), and a
// builder of hierarchical animations from per-node keyframe lists in the toolkit's order.
#pragma once

#include <algorithm>
#include <vector>

#include "engine/world/anim.h"
#include "engine/world/hanim.h"
#include "engine/world/spline.h"
#include "engine/world/user_data.h"
#include "engine/world/uvanim.h"
#include "tests/engine/world/world_fixture.h"

namespace anim_test {

class AnimTest : public world_test::WorldTest {
protected:
    void RegisterPlugins() override
    {
        ASSERT_TRUE(RtAnimInitialize());
        world_test::WorldTest::RegisterPlugins();
        ASSERT_TRUE(RpHAnimPluginAttach());
        ASSERT_TRUE(RpUVAnimPluginAttach());
        ASSERT_TRUE(RpSplinePluginAttach());
        ASSERT_TRUE(RpUserDataPluginAttach());
        ASSERT_TRUE(RpHAnimRegisterCompressedKeyFrameScheme());
    }
};

// One keyframe of a node: its time, rotation and translation.
struct Key {
    float time;
    RtQuat q;
    RwV3d t;
};

inline Key At(float time, float x) { return Key{time, {{0, 0, 0}, 1}, {x, 0, 0}}; }

// The animation's keyframe order: every node's first keyframe, every node's second, then the
// rest by the time of their predecessor (node order among equal times). Each node's keyframe
// at index k links to its keyframe k - 1.
inline RtAnimAnimation *MakeStandard(const std::vector<std::vector<Key>> &nodes, float duration)
{
    struct Slot {
        size_t node;
        size_t k;
        float sortTime;
    };
    std::vector<Slot> order;
    for (size_t n = 0; n < nodes.size(); ++n) {
        order.push_back({n, 0, -2.0f});
    }
    for (size_t n = 0; n < nodes.size(); ++n) {
        order.push_back({n, 1, -1.0f});
    }
    std::vector<Slot> rest;
    for (size_t n = 0; n < nodes.size(); ++n) {
        for (size_t k = 2; k < nodes[n].size(); ++k) {
            rest.push_back({n, k, nodes[n][k - 1].time});
        }
    }
    std::stable_sort(rest.begin(), rest.end(), [](const Slot &a, const Slot &b) { return a.sortTime < b.sortTime; });
    order.insert(order.end(), rest.begin(), rest.end());
    RtAnimAnimation *const animation =
        RtAnimAnimationCreate(rpHANIMSTDKEYFRAMETYPEID, static_cast<RwInt32>(order.size()), 0, duration);
    std::vector<std::vector<RpHAnimKeyFrame *>> placed(nodes.size());
    for (size_t i = 0; i < order.size(); ++i) {
        auto *const frame = static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, static_cast<RwInt32>(i)));
        const Key &key = nodes[order[i].node][order[i].k];
        frame->time = key.time;
        frame->q = key.q;
        frame->t = key.t;
        frame->prevFrame = order[i].k > 0 ? placed[order[i].node][order[i].k - 1] : nullptr;
        placed[order[i].node].push_back(frame);
    }
    return animation;
}

inline RpHAnimInterpFrame *Pose(RtAnimInterpolator *interpolator, RwInt32 node)
{
    return static_cast<RpHAnimInterpFrame *>(rtANIMGETINTERPFRAME(interpolator, node));
}

}  // namespace anim_test
