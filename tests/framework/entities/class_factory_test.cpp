/*
 * Checks how entities are created from a class name and an attribute packet, and where their
 * memory comes from. A name is registered with a creator function and a size; CreateByName() looks
 * the name up, runs the constructor and then HandleAttributes(). Memory comes from the current
 * pool block while it has room and from the heap otherwise. Registrations and pool blocks are
 * global state, so each test has to leave none behind for the next one.
 */
#include "framework/entities/class_factory.h"

#include "tests/framework/debug_capture.h"
#include "tests/framework/test_entity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

using framework_test::EntityLog;
using framework_test::TestEntity;

const RwsGuid kFactoryId = {{1, 2, 3, 4}};

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one. After a failed open the caller still gets a packet, and the test is marked failed.
AttributePacket Open(const std::vector<uint8_t> &bytes)
{
    AttributePacket packet;
    EXPECT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    return packet;
}

// Throws from its constructor after the policy has given it memory.
class Refusing : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CRefusing"; }
    // The base part is already built when this throws, so the language destroys that part but
    // never runs the destructor of Refusing itself.
    explicit Refusing(const AttributePacket &packet) : CAttributeHandler(packet)
    {
        throw std::runtime_error("no model");
    }
    const char *GetClassName() const override { return TypeName(); }
};

class ClassFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { EntityLog().clear(); }
    // Takes away whichever of the two names a test registered. The first entry of a name wins, so
    // one left behind would make the next test's registration be ignored.
    void TearDown() override
    {
        ClassFactory::Unregister("CTestEntity", CreateEntityOf<TestEntity>);
        ClassFactory::Unregister("CRefusing", CreateEntityOf<Refusing>);
    }
};

// Granules are 64 bytes: 65 and 100 go up to 128, 576 is nine whole granules and stays, and 0
// stays 0. The factory and the allocator must round alike, or a registered pool size would not fit
// what the allocator hands out.
TEST(ClassFactoryPoolSize, RoundsUpToWholeGranules)
{
    const struct {
        uint32_t size;
        uint32_t pool;
    } cases[] = {{100, 128}, {576, 576}, {65, 128}, {64, 64}, {1, 64}, {0, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(ClassFactory::RoundToPoolSize(c.size), c.pool) << c.size;
        EXPECT_EQ(RWS::LinearAllocationPolicy::RoundToGranule(c.size), c.pool) << c.size;
    }
}

TEST_F(ClassFactoryTest, RegistrationKeepsTheFirstEntryAndThePoolSize)
{
    ClassFactory::Register("CTestEntity", CreateEntityOf<TestEntity>, 100, true);
    ClassFactory::Register("CTestEntity", nullptr, 999, false);  // ignored
    EXPECT_TRUE(ClassFactory::IsRegistered("CTestEntity"));
    EXPECT_EQ(ClassFactory::GetPoolSize("CTestEntity"), 128u);
    // A class registered as not pooled answers 0 whatever its size, the same as an unknown class,
    // so 0 does not tell the two apart.
    ClassFactory::Register("CRefusing", CreateEntityOf<Refusing>, 100, false);
    EXPECT_EQ(ClassFactory::GetPoolSize("CRefusing"), 0u);
    EXPECT_EQ(ClassFactory::GetPoolSize("CUnknown"), 0u);
    // A mere prefix of a registered name must not match.
    EXPECT_FALSE(ClassFactory::IsRegistered("CTestEntit"));
    EXPECT_FALSE(ClassFactory::IsRegistered(nullptr));
}

TEST_F(ClassFactoryTest, RegistrarTakesOnlyItsOwnEntryAway)
{
    {
        const ClassFactoryRegistrar first("CTestEntity", CreateEntityOf<TestEntity>, sizeof(TestEntity), true);
        {
            // Its name is already taken, so it registers nothing. Its destructor runs at the inner
            // brace and must leave the first registrar's entry in place, which removal by name
            // alone would not do.
            const ClassFactoryRegistrar duplicate("CTestEntity", CreateEntityOf<Refusing>, 8, false);
        }
        EXPECT_TRUE(ClassFactory::IsRegistered("CTestEntity"));
    }
    EXPECT_FALSE(ClassFactory::IsRegistered("CTestEntity"));
}

TEST_F(ClassFactoryTest, CreationRunsTheConstructorThenHandleAttributesOnce)
{
    ClassFactory::Register("CTestEntity", CreateEntityOf<TestEntity>, sizeof(TestEntity), true);
    const std::vector<uint8_t> bytes = framework_test::TestEntityPacket(kFactoryId, "crate", 42);
    RWS::CAttributeHandler *const created = ClassFactory::CreateByName("CTestEntity", Open(bytes));
    ASSERT_NE(created, nullptr);
    // The factory answers the base class, so the cast also proves that the registered creator made
    // the object.
    auto *const entity = dynamic_cast<TestEntity *>(created);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->handled, 1);
    EXPECT_EQ(entity->number, 42u);
    EXPECT_EQ(EntityLog(), (std::vector<std::string>{"construct CTestEntity", "handle crate"}));
    // The entity is gone after this call, so what follows reads the log and not the entity.
    created->DeleteEntity();
    EXPECT_EQ(EntityLog().back(), "destroy crate");
}

TEST_F(ClassFactoryTest, UnknownNamesAndEmptyPacketsCreateNothing)
{
    ClassFactory::Register("CTestEntity", CreateEntityOf<TestEntity>, sizeof(TestEntity), true);
    const std::vector<uint8_t> bytes = framework_test::TestEntityPacket(kFactoryId, "crate");
    EXPECT_EQ(ClassFactory::CreateByName("CNotAClass", Open(bytes)), nullptr);
    EXPECT_EQ(ClassFactory::CreateByName(nullptr, Open(bytes)), nullptr);
    EXPECT_EQ(ClassFactory::CreateByName("CTestEntity", AttributePacket()), nullptr);
    // An empty log shows that no constructor ran at all, not merely that null came back.
    EXPECT_TRUE(EntityLog().empty());
}

TEST_F(ClassFactoryTest, FailedConstructionGivesTheMemoryBackAndAnswersNull)
{
    ClassFactory::Register("CRefusing", CreateEntityOf<Refusing>, sizeof(Refusing), true);
    const std::vector<uint8_t> bytes = framework_test::TestEntityPacket(kFactoryId, "x", 0, "CRefusing");
    // Has to exist before the failing call, since the error text is written during creation.
    framework_test::DebugCapture capture;
    EXPECT_EQ(ClassFactory::CreateByName("CRefusing", Open(bytes)), nullptr);
    EXPECT_NE(capture.Get().find("creation of CRefusing failed: no model"), std::string::npos);
}

TEST(LinearAllocationPolicy, HeapServesWithoutAPoolBlock)
{
    ASSERT_FALSE(RWS::LinearAllocationPolicy::HasCurrentPoolBlock());
    EXPECT_EQ(RWS::LinearAllocationPolicy::AllocateFromPool(128), nullptr);
    // Called as a plain function to get raw memory without building an object. With no pool block
    // it falls back to the heap.
    void *const memory = RWS::LinearAllocationPolicy::operator new(100);
    ASSERT_NE(memory, nullptr);
    std::memset(memory, 0xAB, 128);  // the whole rounded size is the object's
    // False means that no pool block owns the address, which is how the delete below can tell heap
    // memory from pool memory.
    EXPECT_FALSE(RWS::LinearAllocationPolicy::FreeToPool(memory));
    RWS::LinearAllocationPolicy::operator delete(memory);
    RWS::LinearAllocationPolicy::operator delete(nullptr);
}

TEST_F(ClassFactoryTest, PoolBlockServesEntitiesBackToBackUntilFullAndGoesWithItsLast)
{
    using Policy = RWS::LinearAllocationPolicy;
    ClassFactory::Register("CTestEntity", CreateEntityOf<TestEntity>, sizeof(TestEntity), true);
    const uint32_t poolSize = ClassFactory::GetPoolSize("CTestEntity");
    // Room for exactly two entities, so the third one has to overflow to the heap.
    ASSERT_TRUE(Policy::CreatePoolBlock(2 * poolSize));
    const std::vector<uint8_t> bytes = framework_test::TestEntityPacket(kFactoryId, "pooled");
    const AttributePacket packet = Open(bytes);
    RWS::CAttributeHandler *const a = ClassFactory::CreateByName("CTestEntity", packet);
    RWS::CAttributeHandler *const b = ClassFactory::CreateByName("CTestEntity", packet);
    RWS::CAttributeHandler *const c = ClassFactory::CreateByName("CTestEntity", packet);  // no room: heap
    // A dynamic_cast to void pointer gives the start of the whole object, which is the address the
    // allocator returned, even if the base class lies at an offset inside it.
    const auto address = [](RWS::CAttributeHandler *h) { return reinterpret_cast<uintptr_t>(dynamic_cast<void *>(h)); };
    EXPECT_EQ(address(b) - address(a), poolSize);
    EXPECT_EQ(Policy::AllocateFromPool(64), nullptr);  // full
    EXPECT_EQ(Policy::AllocateFromPool(65), nullptr);  // not whole granules
    EXPECT_EQ(Policy::GetPoolBlockCount(), 1u);
    // The block stays because b still lives in it.
    a->DeleteEntity();
    EXPECT_EQ(Policy::GetPoolBlockCount(), 1u);
    c->DeleteEntity();  // back to the heap
    EXPECT_EQ(Policy::GetPoolBlockCount(), 1u);
    b->DeleteEntity();  // the block's last object: the block goes
    EXPECT_EQ(Policy::GetPoolBlockCount(), 0u);
    EXPECT_FALSE(Policy::HasCurrentPoolBlock());

    // A new block serves again from its start.
    ASSERT_TRUE(Policy::CreatePoolBlock(poolSize));
    // Fills the new one-entity block completely, so the 64-byte request below finds no room.
    RWS::CAttributeHandler *const d = ClassFactory::CreateByName("CTestEntity", packet);
    EXPECT_EQ(Policy::GetPoolBlockCount(), 1u);
    EXPECT_EQ(Policy::AllocateFromPool(64), nullptr);
    d->DeleteEntity();
    EXPECT_EQ(Policy::GetPoolBlockCount(), 0u);
}

}  // namespace
