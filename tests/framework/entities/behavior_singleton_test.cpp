// Behaviour singletons: the class factory hands out the one instance to the level that names
// the class, and deleting the entity releases it without destroying it.
#include "framework/entities/behavior_singleton.h"

#include "framework/entities/attribute_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Test behaviour that writes a line to its log in each callback, so a test can compare both which
// callbacks ran and in what order. The log lives in the instance, which outlives a deletion, so
// lines from an earlier level stay until a test clears them.
class CTestBehavior : public CBehaviorSingleton<CTestBehavior, 20> {
public:
    static const char *TypeName() { return "CTestBehavior"; }
    const char *GetClassName() const override { return TypeName(); }
    void OnBehaviorAcquired(const AttributePacket &packet) override
    {
        log.push_back(std::string("acquired ") + packet.GetClassName());
    }
    void OnBehaviorReleased() override { log.push_back("released"); }
    // Runs the base class's handling first and logs afterwards, so the "attributes" line stands
    // for a finished call.
    void HandleAttributes(const AttributePacket &packet) override
    {
        CBehaviorSingleton::HandleAttributes(packet);
        log.push_back("attributes");
    }

    std::vector<std::string> log;
};

const RwsGuid kSingletonId = {{7, 0, 0, 1}};
// Built from kSingletonId, which therefore has to be defined above it: globals of one source file
// are initialised in order of definition.
const std::vector<uint8_t> kBytes = AttributePacketWriter("CTestBehavior").InstanceId(kSingletonId).Finish();

class BehaviorSingletonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CTestBehavior::Register();
        ASSERT_TRUE(AttributePacket::Open(kBytes.data(), kBytes.size(), packet));
    }
    // Deletion leaves the instance alive, so it has to be destroyed here. A leftover one would
    // break the test that expects no hand-out before Create().
    void TearDown() override
    {
        CTestBehavior::DestroyInstance();
        CTestBehavior::Unregister();
    }
    AttributePacket packet;
};

TEST_F(BehaviorSingletonTest, TheFactoryHandsOutTheOneInstanceAndDeletionOnlyReleasesIt)
{
    EXPECT_EQ(ClassFactory::GetPoolSize("CTestBehavior"), 0u);  // never pooled
    CTestBehavior *const instance = CTestBehavior::Create();
    ASSERT_EQ(ClassFactory::CreateByName("CTestBehavior", packet), instance);
    EXPECT_TRUE(instance->IsInUse());
    EXPECT_EQ(instance->log, (std::vector<std::string>{"acquired CTestBehavior", "attributes"}));
    // Filed by hand, so that the failed lookup after DeleteEntity() shows that the deletion took
    // the entity out of the registry.
    EntityRegistry::Add(instance, kSingletonId);
    instance->AddToNameIndex();

    instance->DeleteEntity();
    EXPECT_EQ(CTestBehavior::GetExisting(), instance);
    EXPECT_FALSE(instance->IsInUse());
    EXPECT_EQ(instance->log.back(), "released");
    EXPECT_EQ(EntityRegistry::FindById(kSingletonId), nullptr);

    // The next level takes the same instance again.
    instance->log.clear();
    // This would answer null had the deletion not ended the use, since a held instance is not
    // handed out twice.
    EXPECT_EQ(ClassFactory::CreateByName("CTestBehavior", packet), instance);
    EXPECT_EQ(instance->log, (std::vector<std::string>{"acquired CTestBehavior", "attributes"}));
}

// Each level's stream ends with the instance's first-stream call again (its global, its
// level's entities looked up anew), not only the first level's.
TEST_F(BehaviorSingletonTest, TheNextLevelsStreamIsTheInstancesFirstAgain)
{
    CTestBehavior *const instance = CTestBehavior::Create();
    ASSERT_EQ(ClassFactory::CreateByName("CTestBehavior", packet), instance);
    EntityRegistry::Add(instance, kSingletonId);
    instance->SetFirstStreamProcessed();  // as the end of the level's stream marks it
    EXPECT_TRUE(instance->IsFirstStreamProcessed());
    instance->DeleteEntity();
    EXPECT_FALSE(instance->IsFirstStreamProcessed());
}

TEST_F(BehaviorSingletonTest, NothingIsHandedOutWithoutAnInstanceOrWhileALevelHoldsIt)
{
    EXPECT_EQ(ClassFactory::CreateByName("CTestBehavior", packet), nullptr);
    CTestBehavior *const instance = CTestBehavior::Create();
    ASSERT_EQ(ClassFactory::CreateByName("CTestBehavior", packet), instance);
    // The instance exists but has been in use since the call before, so the same request now gets
    // null instead of a second holder.
    EXPECT_EQ(ClassFactory::CreateByName("CTestBehavior", packet), nullptr);
    instance->DeleteEntity();
}

TEST_F(BehaviorSingletonTest, TheLevelsBulkDeletionLeavesTheInstance)
{
    CTestBehavior *const instance = CTestBehavior::Create();
    ASSERT_EQ(ClassFactory::CreateByName("CTestBehavior", packet), instance);
    EntityRegistry::Add(instance, kSingletonId);
    // The instance was not made persistent, so the bulk deletion does reach it: it is unfiled and
    // released, yet GetExisting() still answers it.
    EntityRegistry::DeleteNonPersistent();
    EXPECT_EQ(CTestBehavior::GetExisting(), instance);
    EXPECT_FALSE(instance->IsInUse());
    EXPECT_EQ(EntityRegistry::Count(), 0u);
}

}  // namespace
