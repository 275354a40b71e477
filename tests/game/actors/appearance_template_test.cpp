// Actor appearance templates: how the costume's resources are sorted by type and name, the
// clip attribute texts, and the animated copies made from a template.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actors_fixture.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/geometry.h"
#include "framework/entities/attribute_packet.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/resource_registry.h"
#include "game/actors/appearance_template.h"

namespace {

using AppearanceTemplateTest = actors_test::RegistryFixture;
using actors_test::Guid;

// Checks what a costume makes of the resources and texts in its packet, and what its instances
// contain. Resources are loaded into the registry first, then a packet lists them by number and
// the template is built from it. The order in the packet, not the order of loading, decides the
// clip indexes.
TEST_F(AppearanceTemplateTest, ResourcesAreSortedByTypeAndNoInstanceNames)
{
    LoadClump("hero", 1);
    LoadClump("hero_NoInstance_board", 2);
    LoadClump("hero_NOINSTANCE_CollAniHull", 3);
    LoadAnimation(RampNodes(1.0f), "walk.anm", 4);
    LoadAnimation(RampNodes(2.0f), "run.anm", 5);
    // 99 was never loaded; it is passed over, and 5 after it is still taken.
    const CActorAppearanceTemplate costume(Packet({1, 2, 3, 4, 99, 5}));
    // Clumps 2 and 3 follow in the packet but do not replace 1: a name containing NoInstance, in
    // either case, keeps a clump from becoming the template.
    EXPECT_EQ(costume.GetTemplateClump(), ResourceRegistry::FindByGuid(Guid(1)));
    ASSERT_NE(costume.GetSharedClump(), nullptr);
    // A copy of its own, not the registry's clump.
    EXPECT_NE(costume.GetSharedClump(), ResourceRegistry::FindByGuid(Guid(2)));
    ASSERT_EQ(costume.GetAnimationGuids().size(), 2u);
    EXPECT_EQ(costume.GetAnimationGuids()[0], Guid(4));
    EXPECT_EQ(costume.GetAnimationGuids()[1], Guid(5));
}

TEST_F(AppearanceTemplateTest, InstancesAreAnimatedCopiesWhoseClipsFollowThePacketOrder)
{
    LoadClump("hero", 1);
    LoadAnimation(RampNodes(1.0f), "run.anm", 4);
    LoadAnimation(RampNodes(2.0f), "walk.anm", 5);
    // Both the packet and the loading order differ from the alphabet: 5 is walk, so it becomes
    // clip 0. It is kept although it precedes the clump.
    const CActorAppearanceTemplate costume(Packet({5, 1, 4}));
    CAnimatedClump *const instance = costume.CreateInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance->GetClump(), costume.GetTemplateClump());
    const CAnimController *const controller = instance->GetAnimController();
    ASSERT_EQ(controller->GetNumClips(), 2);
    std::string name;
    EXPECT_TRUE(controller->GetClipName(0, name));
    EXPECT_EQ(name, "walk");
    EXPECT_TRUE(controller->GetClipName(1, name));
    EXPECT_EQ(name, "run");
    // The caller owns an instance and deletes it.
    delete instance;
    // An animation alone gives no clump to copy, so CreateInstance returns null.
    const CActorAppearanceTemplate bare(Packet({4}));
    EXPECT_EQ(bare.CreateInstance(), nullptr);
}

TEST_F(AppearanceTemplateTest, ClipAttributeTextsTakeTheLaterSectionAndTheFirstKeyOfAName)
{
    // The second [Run] replaces the first, so 1.5 is dropped. Keys ignore case and the first one
    // counts, so Rate=2.5 beats RATE=3.5.
    const CActorAppearanceTemplate costume(
        Packet({}, {"[Run]\nrate=1.5\n[Run]\nRate=2.5\nRATE=3.5\nendtype=Loop\nmovelength=0.75\n[Walk]\nendtype=stop\n",
                    "[Walk]\nrate=9\n[Jump]\nendtype=hold\n"}));
    const auto &clips = costume.GetClipAttributes();
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_FLOAT_EQ(clips.at("Run").rate, 2.5f);
    EXPECT_EQ(clips.at("Run").endType, 0);
    EXPECT_FLOAT_EQ(clips.at("Run").moveLength, 0.75f);
    // An unknown end type keeps the default; a later text does not replace a known clip.
    EXPECT_EQ(clips.at("Walk").endType, 1);
    // The second text's rate of 9 is ignored because Walk is already known, and its own section
    // set none, so the default 0 remains.
    EXPECT_FLOAT_EQ(clips.at("Walk").rate, 0.0f);
    EXPECT_EQ(clips.at("Jump").endType, 1);
}

}  // namespace
