// The actor tests' fixtures: the engine with the animation plug-ins, keyframe animations made
// by hand, bare hierarchies, and a clump whose frames carry a two-node hierarchy.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "engine/world/anim.h"
#include "engine/world/clump.h"
#include "engine/world/hanim.h"
#include "engine/world/skin.h"
#include "engine/world/world_attach.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/resource_registry.h"
#include "game/actors/animated_clump.h"
#include "game/actors/appearance_template.h"
#include "tests/support/engine_fixture.h"

namespace actors_test {

// Builds animation data in memory, so the tests need no asset files. ActorsTest attaches the
// plug-ins, makes animations and bare hierarchies, and owns both until TearDown.
// AnimatedClumpFixture adds a clump with a two-node hierarchy and clips of the same node count.
// RegistryFixture writes such clumps and animations to bytes, loads them into ResourceRegistry
// under numbered ids, and builds attribute packets that refer to them by the same numbers. Its
// TearDown empties the registry before the base classes clean up.
class ActorsTest : public engine_test::EngineTest {
protected:
    // A failing ASSERT_TRUE returns from this function at once, so no later plug-in is attached
    // after one that failed.
    void RegisterPlugins() override
    {
        ASSERT_TRUE(RtAnimInitialize());
        ASSERT_TRUE(RpWorldPluginAttach());
        ASSERT_TRUE(RpHAnimPluginAttach());
        ASSERT_TRUE(RpSkinPluginAttach());
    }
    void TearDown() override
    {
        // Runs after the test body, so controllers local to a test are already gone and none still
        // refers to these. The base TearDown comes last because these objects belong to the engine
        // it set up.
        for (RtAnimAnimation *a : animations)
            RtAnimAnimationDestroy(a);
        for (RpHAnimHierarchy *h : hierarchies)
            RpHAnimHierarchyDestroy(h);
        engine_test::EngineTest::TearDown();
    }
    // Every node held at translation x from time 0 to the duration.
    RtAnimAnimation *Hold(float x, float duration = 1.0f, RwInt32 nodes = 1)
    {
        RtAnimAnimation *const a = RtAnimAnimationCreate(rpHANIMSTDKEYFRAMETYPEID, 2 * nodes, 0, duration);
        // Key frames are ordered by time, then by node: the first half holds the start keys, the
        // second half the end keys. With two nodes, 0 and 1 are at time 0, and 2 and 3 at the
        // duration.
        for (RwInt32 i = 0; i < 2 * nodes; ++i) {
            auto *const k = static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, i));
            k->time = i < nodes ? 0.0f : duration;
            k->q = RtQuat{{0, 0, 0}, 1};
            k->t = RwV3d{x, 0, 0};
            // Links an end key to the start key of the same node, which lies one block of nodes
            // earlier: with two nodes, key 3 points to key 1.
            k->prevFrame = i < nodes ? nullptr : static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, i - nodes));
        }
        animations.push_back(a);
        return a;
    }
    // A translation from 0 to x over the duration.
    RtAnimAnimation *Ramp(float x, float duration = 1.0f)
    {
        RtAnimAnimation *const a = Hold(0.0f, duration);
        // Hold was called for one node, so key 1 is its end key. Moving that key alone makes the
        // translation grow linearly: Ramp(10) stands at 2.5 after a quarter of its duration.
        static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, 1))->t.x = x;
        return a;
    }
    RpHAnimHierarchy *Hierarchy(RwInt32 nodes = 1)
    {
        std::vector<RwUInt32> flags(static_cast<size_t>(nodes), 0);
        // Only the last node pops, so the nodes form one chain, each the child of the one before.
        // The count must be at least 1, since back() needs an element.
        flags.back() = rpHANIMPOPPARENTMATRIX;
        RpHAnimHierarchy *const h =
            RpHAnimHierarchyCreate(nodes, flags.data(), nullptr, rpHANIMHIERARCHYNOMATRICES, rpHANIMSTDKEYFRAMESIZE);
        hierarchies.push_back(h);
        return h;
    }
    // Reads the first node's interpolated translation. These hierarchies are made without
    // matrices, so the pose is checked here, as the last update left it.
    static float X(RpHAnimHierarchy *h)
    {
        return static_cast<RpHAnimInterpFrame *>(rtANIMGETINTERPFRAME(h->currentAnim, 0))->t.x;
    }
    std::vector<RtAnimAnimation *> animations;
    std::vector<RpHAnimHierarchy *> hierarchies;
};

// A clump whose root frame carries a two-node hierarchy over itself (id 1) and one child (id 2).
class AnimatedClumpFixture : public ActorsTest {
protected:
    // The caller takes over the clump. The frame ids must equal the hierarchy's node ids, as that
    // is how nodes are matched to frames.
    RpClump *MakeClump()
    {
        RpClump *const clump = RpClumpCreate();
        RwFrame *const root = RwFrameCreate();
        RwFrame *const child = RwFrameCreate();
        RwFrameAddChild(root, child);
        RpClumpSetFrame(clump, root);
        const RwUInt32 flags[] = {0, rpHANIMPOPPARENTMATRIX};
        const RwInt32 ids[] = {1, 2};
        RpHAnimHierarchy *const h = RpHAnimHierarchyCreate(2, flags, ids, 0, rpHANIMSTDKEYFRAMESIZE);
        RpHAnimFrameSetID(root, 1);
        RpHAnimFrameSetID(child, 2);
        RpHAnimFrameSetHierarchy(root, h);
        return clump;
    }
    // Walk (a ramp of 10 over 1 s) and wave.
    void AddClips(CAnimatedClump &clump)
    {
        // The order fixes the clip indexes that tests rely on: Walk is 0 and Wave is 1.
        ASSERT_TRUE(clump.GetAnimController()->AddClipAnimation(RampNodes(10.0f), "Walk.anm"));
        ASSERT_TRUE(clump.GetAnimController()->AddClipAnimation(Hold(1.0f, 1.0f, 2), "Wave.anm"));
    }
    RtAnimAnimation *RampNodes(float x)
    {
        RtAnimAnimation *const a = Hold(0.0f, 1.0f, 2);
        // Keys 2 and 3 are the end keys of the two nodes. The translations are relative to the
        // parent, so the child travels twice x in all.
        for (RwInt32 i = 2; i < 4; ++i)
            static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, i))->t.x = x;
        return a;
    }
};

// Resources loaded into the registry from chunks written by hand, and template packets.
inline RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0xAC70A000u, 0x0000C7C7u, n * 7}}; }

class RegistryFixture : public AnimatedClumpFixture {
protected:
    // The registry is emptied while the engine is still up, before the base classes take it down.
    void TearDown() override
    {
        ResourceRegistry::UnloadAll();
        AnimatedClumpFixture::TearDown();
    }
    // Loads the chunk bytes as a resource of the type under the name.
    void Load(const std::vector<RwUInt8> &bytes, const char *type, const char *name, uint32_t n)
    {
        // RwMemory wants a writable pointer, but the stream is opened for reading, so the caller's
        // bytes stay unchanged.
        RwMemory memory = {const_cast<RwUInt8 *>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        ASSERT_NE(ResourceRegistry::LoadEmbedded(name, Guid(n), type, stream, static_cast<uint32_t>(bytes.size())),
                  nullptr)
            << name;
        RwStreamClose(stream, nullptr);
    }
    void LoadClump(const char *name, uint32_t n)
    {
        RpClump *const clump = MakeClump();
        Load(engine_test::WrittenBytes([clump](RwStream *s) { RpClumpStreamWrite(clump, s); }), "rwID_CLUMP", name, n);
        // The registry has read its own clump from the bytes, so the source can go. LoadAnimation
        // destroys nothing, because animations from the helpers are already listed for TearDown.
        RpClumpDestroy(clump);
    }
    void LoadAnimation(RtAnimAnimation *animation, const char *name, uint32_t n)
    {
        Load(engine_test::WrittenBytes([animation](RwStream *s) { RtAnimAnimationStreamWrite(animation, s); }),
             "rwID_HANIMANIMATION", name, n);
    }
    AttributePacket Packet(const std::vector<uint32_t> &resources, const std::vector<std::string> &texts = {})
    {
        AttributePacketWriter writer("CActorAppearanceTemplate");
        // Packets kept so far number the instance: 1000 for the first in a test, 1001 for the
        // next, well away from the small resource numbers.
        writer.InstanceId(Guid(1000 + static_cast<uint32_t>(bytes.size())));
        writer.Section("CSystemCommands");
        for (const uint32_t n : resources)
            writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(n));
        writer.Section("CActorAppearanceTemplate");
        for (const std::string &text : texts)
            writer.CommandString(CActorAppearanceTemplate::kCmdClipAttributes, text.c_str());
        // Keeps the bytes alive as long as the fixture. When the outer vector grows it moves the
        // inner ones, so addresses given to earlier packets stay valid.
        bytes.push_back(writer.Finish());
        AttributePacket packet;
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(AttributePacket::Open(bytes.back().data(), bytes.back().size(), packet));
        return packet;
    }
    RWS::CEngineResource engineResources;
    std::vector<std::vector<uint8_t>> bytes;
};

}  // namespace actors_test
