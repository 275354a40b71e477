/*
 * Checks how live entities are filed under their id, indexed under their name and deleted in bulk.
 * A name list maps ids to names; an entity filed with Add() gets its instance name and unique name
 * from it and joins the chain of its name through AddToNameIndex(). Deleting an entity takes it
 * out of both indexes. The registry and the name list are global, so the fixture sets the list
 * before each test and empties everything after it.
 */
#include "framework/entities/entity_registry.h"

#include "framework/entities/class_factory.h"
#include "tests/framework/test_entity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using framework_test::EntityLog;
using framework_test::TestEntity;

// Spreads n over the first and last words, so different numbers give different ids: Guid(3) is 3,
// 0xAAAA0000, 0xBBBB, 21.
RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0xAAAA0000u, 0x0000BBBBu, n * 7}}; }

EntityNameRecord NameRecord(uint32_t n, const char *name)
{
    // Zeroed first, so the copy of at most one byte less than the field always leaves a
    // terminating zero.
    EntityNameRecord record = {};
    record.guid = Guid(n);
    std::strncpy(record.name, name, sizeof(record.name) - 1);
    return record;
}

// Entities made the way the stream handler makes them: created by the factory, filed under
// their id and indexed under their name.
class EntityRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EntityLog().clear();
        // Ids 1, 2 and 4 share a name and 3 has its own, so tests can pick shared or single names
        // by number. The array is a member and stays in place until TearDown() clears the list.
        names = {NameRecord(1, "Crate"), NameRecord(2, "Crate"), NameRecord(3, "Door"), NameRecord(4, "Crate")};
        EntityRegistry::SetEntityNameList(names.data(), names.size());
    }
    // The order matters: Destroy() forgets entities without deleting them, so DeleteAll() has to
    // run while the registry still knows them.
    void TearDown() override
    {
        EntityRegistry::DeleteAll();
        EntityRegistry::SetEntityNameList(nullptr, 0);
        EntityRegistry::Destroy();
    }

    // Builds the packet, constructs the entity, handles its attributes and files it before
    // indexing its name. The bytes are kept in packets for the whole test; growing that vector
    // moves the inner vectors but leaves their buffers where they are.
    TestEntity *Make(uint32_t n, const char *label, bool persistent = false)
    {
        packets.push_back(framework_test::TestEntityPacket(Guid(n), label));
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(packets.back().data(), packets.back().size(), packet));
        auto *const entity = new TestEntity(packet);
        entity->HandleAttributes(packet);
        if (persistent)
            entity->SetPersistent();
        EntityRegistry::Add(entity, packet.GetInstanceId());
        entity->AddToNameIndex();
        return entity;
    }
    // A copy made from the same packet, chained behind the first; copies are not filed.
    TestEntity *MakeCopy(TestEntity *first, const char *label)
    {
        AttributePacket packet;
        // Reads the newest packet, so a copy has to be made right after the entity it copies,
        // before another Make().
        EXPECT_TRUE(AttributePacket::Open(packets.back().data(), packets.back().size(), packet));
        auto *const copy = new TestEntity(packet);
        // Set by hand because HandleAttributes() is not called for the copy.
        copy->label = label;
        // Inserts the copy directly behind the first: it takes over the old successor before the
        // first is pointed at it. The other order would link the copy to itself.
        copy->SetNextInstance(first->GetNextInstance());
        first->SetNextInstance(copy);
        return copy;
    }

    std::vector<EntityNameRecord> names;
    std::vector<std::vector<uint8_t>> packets;
};

TEST_F(EntityRegistryTest, SharedNamesGetNumberedUniqueNamesAndTheNewestIsFound)
{
    TestEntity *const first = Make(1, "first");
    TestEntity *const second = Make(2, "second");
    EXPECT_STREQ(first->GetInstanceName(), "Crate");
    EXPECT_STREQ(first->GetUniqueName(), "CrateNameSharer0000");
    EXPECT_STREQ(second->GetUniqueName(), "CrateNameSharer0001");
    EXPECT_EQ(EntityRegistry::FindByName("Crate"), second);
    // The list names three crates, but two entities exist, so the count is of live entities and
    // not of list records.
    EXPECT_EQ(EntityRegistry::CountNamed("Crate"), 2u);
    EXPECT_EQ(EntityRegistry::FindById(Guid(1)), first);
    EXPECT_EQ(first->GetInstanceId(), Guid(1));
}

// Deleting one of several entities of a name takes only that one out of the name index.
TEST_F(EntityRegistryTest, DeletingOneOfASharedNameKeepsTheOthersFindable)
{
    // With three crates 0, 1 and 2, deleting 2 makes 1 the newest left, while deleting 1 or 0
    // leaves 2 in front.
    const struct {
        const char *name;
        int deleted;     // which of the three Crates goes (0 the oldest)
        int foundAfter;  // which FindByName then answers
    } cases[] = {{"newest", 2, 1}, {"middle", 1, 2}, {"oldest", 0, 2}};
    for (const auto &c : cases) {
        // A braced list is evaluated from left to right, so index 0 is sure to be the oldest.
        TestEntity *const crates[3] = {Make(1, "a"), Make(2, "b"), Make(4, "c")};
        crates[c.deleted]->DeleteEntity();
        EXPECT_EQ(EntityRegistry::FindByName("Crate"), crates[c.foundAfter]) << c.name;
        EXPECT_EQ(EntityRegistry::CountNamed("Crate"), 2u) << c.name;
        EntityRegistry::DeleteAll();
        EXPECT_EQ(EntityRegistry::FindByName("Crate"), nullptr) << c.name;
    }
}

TEST_F(EntityRegistryTest, AnUnlistedGuidIsFoundByIdButNotByAName)
{
    TestEntity *const stranger = Make(99, "stranger");
    EXPECT_STREQ(stranger->GetInstanceName(), "");
    EXPECT_STREQ(stranger->GetUniqueName(), "");
    EXPECT_EQ(EntityRegistry::FindById(Guid(99)), stranger);
    EXPECT_EQ(EntityRegistry::FindByName("Crate"), nullptr);
    EXPECT_EQ(EntityRegistry::FindByName(""), stranger);  // indexed under the empty name
}

TEST_F(EntityRegistryTest, DeleteNonPersistentKeepsPersistentEntitiesWithTheirCopies)
{
    TestEntity *const kept = Make(1, "kept", true);
    MakeCopy(kept, "kept copy");
    TestEntity *const gone = Make(2, "gone");
    MakeCopy(gone, "gone copy");
    Make(3, "door");
    EntityRegistry::DeleteNonPersistent();
    // The copy behind the kept entity is not filed, so it does not add to the count.
    EXPECT_EQ(EntityRegistry::Count(), 1u);
    EXPECT_EQ(EntityRegistry::FindById(Guid(1)), kept);
    ASSERT_NE(kept->GetNextInstance(), nullptr);
    EXPECT_EQ(EntityRegistry::FindByName("Door"), nullptr);
    // A copy is deleted before the entity it hangs on, and each deletion is finished before the
    // next begins.
    const std::vector<std::string> expected = {"delete gone copy", "destroy gone copy", "delete gone",
                                               "destroy gone",     "delete door",       "destroy door"};
    // Compares the last six lines, since the log also holds the lines written while the entities
    // were made.
    EXPECT_EQ(std::vector<std::string>(EntityLog().end() - 6, EntityLog().end()), expected);
}

// An entity whose deletion deletes another registered entity: the walk must not visit the
// second one again (it was freed), nor stop short of the rest.
TEST_F(EntityRegistryTest, BulkDeletionSurvivesDeletionsThatDeleteOthers)
{
    TestEntity *const first = Make(1, "first");
    TestEntity *const second = Make(2, "second");
    Make(3, "third");
    // Deleting the first now also deletes the second, which is its neighbour in filing order and
    // so the likeliest next stop of the walk.
    first->alsoDelete = second;
    EntityRegistry::DeleteNonPersistent();
    EXPECT_EQ(EntityRegistry::Count(), 0u);
    int destroyed = 0;
    // A search limited to position 0 tests for a prefix, and each match adds one. A total of three
    // means that each entity died once.
    for (const std::string &line : EntityLog())
        destroyed += line.rfind("destroy", 0) == 0;
    EXPECT_EQ(destroyed, 3);
}

TEST_F(EntityRegistryTest, DeleteAllTakesPersistentEntitiesToo)
{
    EntityRegistry::DeleteAll();  // empty: nothing happens
    EXPECT_TRUE(EntityLog().empty());
    Make(1, "kept", true);
    Make(3, "door");
    EntityRegistry::DeleteAll();
    EXPECT_EQ(EntityRegistry::Count(), 0u);
    // The persistent entity goes last although it was filed first.
    EXPECT_EQ(EntityLog().back(), "destroy kept");
}

TEST_F(EntityRegistryTest, SameIdFiledTwiceLeavesTheOtherWhenOneGoes)
{
    TestEntity *const older = Make(3, "older");
    TestEntity *const newer = Make(3, "newer");
    EXPECT_EQ(EntityRegistry::FindById(Guid(3)), older);  // the first filed
    // Removal has to go by the object and not by the id alone, or the newer entity could lose its
    // entry instead.
    older->DeleteEntity();
    EXPECT_EQ(EntityRegistry::FindById(Guid(3)), newer);
    EXPECT_EQ(EntityRegistry::Count(), 1u);
    // Unfiles the entity without deleting it, which is why it can still be deleted through its
    // pointer below.
    EntityRegistry::RemoveById(Guid(3));
    EXPECT_EQ(EntityRegistry::FindById(Guid(3)), nullptr);
    newer->DeleteEntity();
}

TEST_F(EntityRegistryTest, LongNamesAreCutToTheirField)
{
    EntityNameRecord longName = {};
    longName.guid = Guid(7);
    std::memset(longName.name, 'x', sizeof(longName.name));  // no zero inside the field
    EntityRegistry::SetEntityNameList(&longName, 1);
    TestEntity *const entity = Make(7, "long");
    // The name fills its field with no terminator, so the length must be cut at the field's end
    // instead of running on into whatever follows.
    EXPECT_EQ(std::strlen(entity->GetInstanceName()), sizeof(longName.name));
}

TEST_F(EntityRegistryTest, FlagCommandSetsAndClearsBitZero)
{
    TestEntity *const entity = Make(3, "door");
    // Any value but zero sets the flag: 7 counts as set just like 1. The zeros in between show
    // that each setting can be undone.
    for (const uint32_t value : {1u, 0u, 7u, 0u}) {
        const std::vector<uint8_t> bytes = AttributePacketWriter("CTestEntity")
                                               .InstanceId(Guid(3))
                                               .Section("CAttributeHandler")
                                               .CommandUInt32(RWS::CAttributeHandler::kCmdSetFlag, value)
                                               .Finish();
        AttributePacket packet;
        ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        entity->HandleAttributes(packet);
        EXPECT_EQ(entity->GetFlags() & RWS::CAttributeHandler::FLAG_Attribute, value ? 1u : 0u) << value;
    }
    entity->SetPersistent();
    EXPECT_TRUE(entity->IsPersistent());
    EXPECT_STREQ(entity->GetTypeName(), "CTestEntity");
}

TEST_F(EntityRegistryTest, DestroyForgetsEverythingWithoutDeleting)
{
    // Owned here because the registry forgets the entity, so the fixture's DeleteAll() will no
    // longer reach it.
    std::unique_ptr<TestEntity> survivor(Make(1, "survivor"));
    EntityRegistry::Destroy();
    EXPECT_EQ(EntityRegistry::Count(), 0u);
    EXPECT_EQ(EntityRegistry::FindByName("Crate"), nullptr);
    // The link to the next entity of the same name is cleared as well, so a survivor does not
    // point into a chain that no longer exists.
    EXPECT_EQ(survivor->GetNextWithSameName(), nullptr);
}

}  // namespace
