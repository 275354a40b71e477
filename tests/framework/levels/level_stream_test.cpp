// Level streams through the chunk dispatcher: entities created with their copies and names,
// replaced, updated and deleted; messages; unknown containers; stream-processed calls; the
// instance-count bound; and streams cut or corrupted anywhere, refused without over-reads.
#include "framework/entities/attribute_handler.h"
#include "framework/entities/behavior_singleton.h"
#include "tests/framework/level_fixture.h"
#include "tests/support/output_text.h"

#include "framework/entities/messages.h"

namespace framework_test {
namespace {

using LevelStream = LevelTest;

// The list of names comes before the creations, so a name has to wait for its entity: the entry
// for Guid(1) is applied when the packet with that id is created. Asking for 3 instances gives a
// chain of three handlers in total, the first included, and the name reaches all three.
TEST_F(LevelStream, WriterBuiltStreamCreatesEntitiesWithTheirCopiesAndNames)
{
    LevelStreamWriter writer;
    // The second argument of CreateEntity makes the entity persistent. The crate leaves it out and
    // the door sets it, which is what the two IsPersistent checks below tell apart.
    writer.EntityNameList("names", Guid(900), {{Guid(1), "Crate"}, {Guid(2), "Door"}})
        .CreateEntity(EntityPacket(1, "crate", 3))
        .CreateEntity(EntityPacket(2, "door"), true);
    EXPECT_TRUE(Process(writer.Bytes())) << debug.Get();

    StreamEntity *const first = Entity(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(EntityRegistry::Count(), 2u);  // copies are not registered by id
    // The copies can be reached only by walking from the entity the id finds, because the registry
    // counts two ids here while four handlers exist. The walk yields them in chain order, so
    // chain[1] is the first copy.
    std::vector<RWS::CAttributeHandler *> chain;
    for (RWS::CAttributeHandler *h = first; h; h = h->GetNextInstance())
        chain.push_back(h);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_STREQ(first->GetInstanceName(), "Crate");
    EXPECT_EQ(EntityRegistry::CountNamed("Crate"), 3u);
    EXPECT_EQ(EntityRegistry::FindByName("Crate"), chain.back());  // the newest of the name
    // All members of the chain share the instance name, so the unique name is what separates them;
    // the first copy gets a suffix with the number 0001.
    EXPECT_STREQ(chain[1]->GetUniqueName(), "CrateNameSharer0001");
    EXPECT_EQ(first->number, 1u);
    EXPECT_FALSE(first->IsPersistent());
    ASSERT_NE(Entity(2), nullptr);
    EXPECT_TRUE(Entity(2)->IsPersistent());
    EXPECT_STREQ(Entity(2)->GetInstanceName(), "Door");

    // Deleting the head is enough: the named count falls from 3 to 0, and the id count falls from
    // 2 to 1 because only the door is left.
    first->DeleteEntity();  // the whole chain goes
    EXPECT_EQ(EntityRegistry::CountNamed("Crate"), 0u);
    EXPECT_EQ(EntityRegistry::Count(), 1u);
}

// The dispatch of a stream tells which lines of its entity-name lists name no entity the stream
// made: a GUID no entity has, one of an entity an earlier stream made, one whose entity's class
// nobody registered. Lines naming the stream's own entities, wherever the entity stands in the
// stream, are not told; nor is anything of a list an earlier stream loaded.
TEST_F(LevelStream, TheDispatchTellsTheNameListLinesThatNameNoEntityOfTheStream)
{
    // One dispatch object serves both streams on purpose. The second result must hold only lines
    // of the list "level", so Process has to start the record afresh and not append to what the
    // first stream left.
    StreamDispatch dispatch;
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .EntityNameList("earlier", Guid(901), {{Guid(3), "Nowhere"}})
                            .CreateEntity(EntityPacket(1, "earlier"), true)
                            .Bytes(),
                        &dispatch));
    ASSERT_EQ(dispatch.namesOfNoEntity.size(), 1u);
    EXPECT_EQ(dispatch.namesOfNoEntity[0].name, "Nowhere");

    std::vector<uint8_t> unknownClass = AttributePacketWriter("CNoSuchClass").InstanceId(Guid(6)).Finish();
    // Guid(2) and Guid(4) are made by this stream, the latter well after the list and behind a
    // resource chunk, so the verdict on a line can fall only once the whole stream has been read.
    // Guid(5) is made nowhere, Guid(1) exists but came from the earlier stream, and the chunk of
    // Guid(6) names an unregistered class, which leaves three lines to tell.
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .EntityNameList("level", Guid(902),
                                            {{Guid(2), "Made"},
                                             {Guid(4), "Later"},
                                             {Guid(5), "NoEntity"},
                                             {Guid(1), "Earlier"},
                                             {Guid(6), "Unmade"}})
                            .CreateEntity(EntityPacket(2, "made"))
                            .CreateEntity(unknownClass)
                            .EmbeddedResource(Blob("blob", 50), Bytes("payload"))
                            .CreateEntity(EntityPacket(4, "later"))
                            .Bytes(),
                        &dispatch))
        << debug.Get();
    std::vector<std::string> told;
    for (const ListedEntityName &listed : dispatch.namesOfNoEntity) {
        EXPECT_EQ(listed.list, "level");
        told.push_back(listed.name);
    }
    // The comparison is exact, so it fixes the order too: lines are told in the order of the list,
    // not in the order of the chunks.
    EXPECT_EQ(told, (std::vector<std::string>{"NoEntity", "Earlier", "Unmade"}));
    EXPECT_EQ(dispatch.namesOfNoEntity[0].guid, Guid(5));
    EXPECT_STREQ(Entity(4)->GetInstanceName(), "Later");
}

// The creation (or update) packet of the entity n whose resource commands name the resources.
std::vector<uint8_t> ReferringPacket(uint32_t n, std::initializer_list<uint32_t> resources)
{
    AttributePacketWriter writer(StreamEntity::TypeName());
    writer.InstanceId(Guid(n)).Section(RWS::CSystemCommands::TypeName());
    // One attach command is written per resource in the order given, and the test below relies on
    // that order when it indexes the references that were told.
    for (const uint32_t resource : resources)
        writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(resource));
    return writer.Finish();
}

// The dispatch of a stream tells the resource references of the entities it made or updated
// that reached no resource as the entity read them: a GUID no resource has, or a resource the
// stream brings only after the entity. A resource of the stream before the entity, one an
// earlier stream left loaded, and one the stream declares that loads as nothing on purpose (a
// kind that loads nothing) are reached; an entity of a class nobody registered refers to nothing.
TEST_F(LevelStream, TheDispatchTellsTheResourceReferencesThatReachNoResource)
{
    StreamDispatch dispatch;
    // Resource 50 is loaded by a stream of its own and stays loaded, so that the next stream can
    // refer to it without bringing it.
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Blob("kept", 50, true), Bytes("kept")).Bytes(), &dispatch));
    EXPECT_TRUE(dispatch.referencesOfNothing.empty());

    LevelResourceHeader nothing = Blob("nothing", 52);
    // The type is changed to a kind that loads as nothing, so resource 52 is declared by the
    // stream yet has no loaded object. A reference to it must still count as reached.
    nothing.type = "TEST_NOTHING";
    std::vector<uint8_t> unknownClass = AttributePacketWriter("CNoSuchClass")
                                            .InstanceId(Guid(9))
                                            .Section(RWS::CSystemCommands::TypeName())
                                            .CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(99))
                                            .Finish();
    // Entity 1 asks for 50, 51 and 52 and reaches them all. Entity 2 reaches 51, but 98 exists
    // nowhere and 53 comes three chunks too late. The update of entity 1 adds 97, and the
    // unregistered class's 99 is never read by an entity. That gives three references of nothing:
    // 98, 53 and 97.
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .EntityNameList("level", Guid(902), {{Guid(2), "Referrer"}})
                            .EmbeddedResource(Blob("own", 51), Bytes("own"))
                            .EmbeddedResource(nothing, Bytes("nothing"))
                            .CreateEntity(ReferringPacket(1, {50, 51, 52}))
                            .CreateEntity(ReferringPacket(2, {51, 98, 53}))
                            .CreateEntity(unknownClass)
                            .UpdateEntity(ReferringPacket(1, {97}))
                            .EmbeddedResource(Blob("late", 53), Bytes("late"))
                            .Bytes(),
                        &dispatch))
        << debug.Get();
    ASSERT_EQ(dispatch.referencesOfNothing.size(), 3u);
    const ResourceReferenceOfNothing &first = dispatch.referencesOfNothing[0];
    EXPECT_EQ(first.entity, Guid(2));
    EXPECT_EQ(first.className, StreamEntity::TypeName());
    EXPECT_EQ(first.name, "Referrer");
    EXPECT_EQ(first.resource, Guid(98));
    // Resource 53 does get loaded by the end of the stream, yet it is told: what counts is whether
    // it was there when the entity read its command.
    EXPECT_EQ(dispatch.referencesOfNothing[1].resource, Guid(53));
    // An update is judged like a creation, and its references follow in stream order, so the one
    // of entity 1 stands last although that entity was made first.
    EXPECT_EQ(dispatch.referencesOfNothing[2].entity, Guid(1));
    EXPECT_EQ(dispatch.referencesOfNothing[2].name, "");
    EXPECT_EQ(dispatch.referencesOfNothing[2].resource, Guid(97));
}

TEST_F(LevelStream, CreationReplacesTheEntityOfTheSameIdWithItsCopies)
{
    // The second stream reuses id 1 with a single instance. The replacement must not inherit the
    // old chain, so the new entity has no next instance and both old ones are destroyed.
    EXPECT_TRUE(Process(LevelStreamWriter().CreateEntity(EntityPacket(1, "old", 2)).Bytes()));
    EXPECT_TRUE(Process(LevelStreamWriter().CreateEntity(EntityPacket(1, "new")).Bytes()));
    ASSERT_NE(Entity(1), nullptr);
    EXPECT_EQ(Entity(1)->label, "new");
    EXPECT_EQ(Entity(1)->GetNextInstance(), nullptr);
    EXPECT_EQ(std::count(EntityLog().begin(), EntityLog().end(), "destroy old"), 2);
}

TEST_F(LevelStream, UpdateReachesEveryCopyInChainOrderAndDeleteTakesTheChain)
{
    EXPECT_TRUE(Process(LevelStreamWriter().CreateEntity(EntityPacket(1, "a", 3)).Bytes()));
    // The log is emptied after the creation so that the exact comparison below sees only what the
    // update stream caused.
    EntityLog().clear();
    // The packet carries the label command alone, without an instance count, so the update changes
    // the three existing instances and has no say in how many there are.
    const auto update = AttributePacketWriter(StreamEntity::TypeName())
                            .InstanceId(Guid(1))
                            .Section(TestEntity::TypeName())
                            .CommandString(TestEntity::kCmdLabel, "b")
                            .Finish();
    // No entity has id 77. An update for it neither fails the stream nor leaves a line in the log,
    // which is why exactly three entries are expected.
    EXPECT_TRUE(Process(LevelStreamWriter().UpdateEntity(update).UpdateEntity(EntityPacket(77, "nobody")).Bytes()));
    EXPECT_EQ(EntityLog(), (std::vector<std::string>{"handle b", "handle b", "handle b"}));
    for (RWS::CAttributeHandler *h = Entity(1); h; h = h->GetNextInstance())
        EXPECT_EQ(static_cast<StreamEntity *>(h)->label, "b");

    EXPECT_TRUE(Process(LevelStreamWriter().DeleteEntity(EntityPacket(1, "")).Bytes()));
    EXPECT_EQ(Entity(1), nullptr);
    // Counting "destroy b" instead of "destroy a" shows both that the whole chain went and that
    // each of its three members had taken the new label first.
    EXPECT_EQ(std::count(EntityLog().begin(), EntityLog().end(), "destroy b"), 3);
}

TEST_F(LevelStream, DeletingTheLevelsEntitiesKeepsThePersistentOnes)
{
    // The deleting chunk stands last because it acts on the entities that exist when it is
    // reached. It takes those made earlier in the same stream as well, and only the persistent
    // flag spares one.
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .CreateEntity(EntityPacket(1, "level"))
                            .CreateEntity(EntityPacket(2, "kept"), true)
                            .DeleteLevelEntities()
                            .Bytes()));
    EXPECT_EQ(Entity(1), nullptr);
    EXPECT_NE(Entity(2), nullptr);
}

TEST_F(LevelStream, UnknownContainersAreEnteredAndTheirChunksDispatched)
{
    LevelStreamWriter writer;
    // The second container is opened inside the first, so entity 2 lies two levels deep and both
    // have to be closed. Neither type needs to be known for the creations within to be dispatched.
    writer.BeginContainer(0x7F0).CreateEntity(EntityPacket(1, "inside")).BeginContainer(0x1234);
    writer.CreateEntity(EntityPacket(2, "deeper")).EndContainer().EndContainer();
    EXPECT_TRUE(Process(writer.Bytes())) << debug.Get();
    EXPECT_NE(Entity(1), nullptr);
    EXPECT_NE(Entity(2), nullptr);
}

// What a stream's dispatch came to: the chunks that did work (a handler took them, and doing so
// was more than passing over them) and the first chunk that has no handler.
TEST_F(LevelStream, TheDispatchCountsTheChunksThatDidWorkAndNamesTheFirstWithoutAHandler)
{
    std::vector<uint8_t> skipped;
    AppendUInt32(skipped, 7);
    std::vector<uint8_t> words;
    AppendUInt32(words, 1);
    AppendUInt32(words, 2);
    std::vector<uint8_t> noPacket;
    AppendUInt32(noPacket, 8);
    AppendUInt32(noPacket, 0);
    // Offsets count from the start of the stream. A container without a handler is recorded as
    // unhandled at 0 while the creation inside it still counts as one piece of work. In the last
    // case 0xBEEF begins right after the message chunk, so the size of a stream holding only that
    // message is the expected offset, and the later 0xDEAD must not overwrite it.
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        uint32_t worked;
        bool unhandled;
        uint32_t unhandledType;
        uint32_t unhandledOffset;
    } cases[] = {
        {"nothing", {}, 0, false, 0, 0},
        {"a chunk of a type without a handler", LevelStreamWriter().Chunk(0xDEAD, {}).Bytes(), 0, true, 0xDEAD, 0},
        {"ignored words and a skipped chunk",
         LevelStreamWriter().Chunk(kChunkIgnoredWords, words).Chunk(kChunkSkipped, skipped).Bytes(), 0, false, 0, 0},
        {"an update refused for want of its packet", LevelStreamWriter().Chunk(kChunkUpdateEntity, noPacket).Bytes(), 0,
         false, 0, 0},
        {"a container without a handler around a creation",
         LevelStreamWriter().BeginContainer(0x1234).CreateEntity(EntityPacket(1, "inside")).EndContainer().Bytes(), 1,
         true, 0x1234, 0},
        {"a message, then a chunk without a handler",
         LevelStreamWriter().Message("iMsgWork").Chunk(0xBEEF, {}).Chunk(0xDEAD, {}).Bytes(), 1, true, 0xBEEF,
         uint32_t(LevelStreamWriter().Message("iMsgWork").Bytes().size())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamDispatch dispatch;
        // A value that no case expects is put in first, so a dispatch that leaves the count alone,
        // or adds to it, fails even where the answer is 0.
        dispatch.worked = 99;
        // The return value is left aside because one of the cases is a refused chunk; only the
        // tally is compared here.
        Process(c.bytes, &dispatch);
        EXPECT_EQ(dispatch.worked, c.worked);
        EXPECT_EQ(dispatch.unhandled, c.unhandled);
        EXPECT_EQ(dispatch.unhandledType, c.unhandledType);
        EXPECT_EQ(dispatch.unhandledOffset, c.unhandledOffset);
        // The container case creates entity 1, which is cleared so that no case starts with
        // entities of another.
        EntityRegistry::DeleteAll();
    }
}

// Keeps the data of each message delivered to it, so the length of the vector is the number of
// deliveries and its contents are their arguments.
class MessageCounter : public RWS::CEventHandler {
public:
    void HandleEvents(const EventMessage &message) override { data.push_back(message.data); }
    std::vector<uintptr_t> data;
};

TEST_F(LevelStream, MessageChunkDeliversTheNamedMessageOnceWithDataZero)
{
    RegisterDeletionMessages();
    MessageId id;
    RegisterMsg(id, "iMsgPreDoRender", nullptr);
    MessageCounter counter;
    // The message must be registered before this call, since registering is what fills in the id.
    // The counter is a local object, so it is unlinked again before the test ends and it goes out
    // of scope.
    LinkMsg(&counter, id, nullptr);
    // Names of every length modulo 4, so the 4-byte grouping ends in every way.
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .Message("iMsgPreDoRender")
                            .Message("iMsgNobodyListens")
                            .Message("abc")
                            .Message("abcd")
                            .Bytes()));
    // The braces make a vector with one element of value 0, not an empty one, so this checks the
    // number of deliveries and the data together.
    EXPECT_EQ(counter.data, std::vector<uintptr_t>{0});
    UnLinkMsg(&counter, id);
    UnRegisterMsg(id);
    UnRegisterDeletionMessages();
}

TEST_F(LevelStream, FirstStreamProcessedRunsOnceAndStreamProcessedAfterEveryStream)
{
    // Entity 1 lives through both streams and entity 2 only through the second. Their processed
    // counts are therefore 2 and 1, while the first-time call stays at 1 for both: the second
    // stream must not repeat it for entity 1.
    EXPECT_TRUE(Process(LevelStreamWriter().CreateEntity(EntityPacket(1, "a")).Bytes()));
    EXPECT_TRUE(Process(LevelStreamWriter().CreateEntity(EntityPacket(2, "b")).Bytes()));
    EXPECT_EQ(Entity(1)->firstProcessed, 1);
    EXPECT_EQ(Entity(1)->processed, 2);
    EXPECT_EQ(Entity(2)->firstProcessed, 1);
    EXPECT_EQ(Entity(2)->processed, 1);
}

TEST_F(LevelStream, InstanceCountIsBoundedAndReported)
{
    // An excessive count is cut down and reported, but the stream still succeeds. The walk starts
    // at the entity itself, so the bound covers the whole chain and not just the extra copies.
    EXPECT_TRUE(Process(LevelStreamWriter().CreateEntity(EntityPacket(1, "many", 1000000)).Bytes()));
    size_t copies = 0;
    for (RWS::CAttributeHandler *h = Entity(1); h; h = h->GetNextInstance())
        ++copies;
    EXPECT_EQ(copies, size_t(kMaxInstanceCount));
    EXPECT_NE(debug.Get().find("asks for 1000000 instances"), std::string::npos) << debug.Get();
}

// A class nobody registered is no damage to the stream: its chunk creates nothing, is skipped
// without a word, and the stream goes on whole.
TEST_F(LevelStream, LastInstanceCommandCountsAndAnUnknownClassCreatesNothing)
{
    // Two count commands in one packet do not add up: the later 2 replaces the 5. The chain is
    // then the entity and one copy, which is why the second step along it ends in null.
    const auto packet = AttributePacketWriter(StreamEntity::TypeName())
                            .InstanceId(Guid(1))
                            .Section("CAttributeHandler")
                            .CommandUInt32(RWS::CAttributeHandler::kCmdInstanceCount, 5)
                            .CommandUInt32(RWS::CAttributeHandler::kCmdInstanceCount, 2)
                            .Finish();
    const auto unknown = AttributePacketWriter("CNoSuchClass").InstanceId(Guid(2)).Finish();
    EXPECT_TRUE(Process(
        LevelStreamWriter().CreateEntity(packet).CreateEntity(unknown).CreateEntity(EntityPacket(3, "after")).Bytes()))
        << debug.Get();
    ASSERT_NE(Entity(1), nullptr);
    EXPECT_NE(Entity(1)->GetNextInstance(), nullptr);
    EXPECT_EQ(Entity(1)->GetNextInstance()->GetNextInstance(), nullptr);
    EXPECT_EQ(Entity(2), nullptr);
    EXPECT_NE(Entity(3), nullptr);
    // Ids 1 and 3 are counted; the copy of entity 1 has no id entry of its own and the unknown
    // class left none behind.
    EXPECT_EQ(EntityRegistry::Count(), 2u);
    EXPECT_EQ(testing_support::CountOccurrences(debug.Get(), "CNoSuchClass"), 0) << debug.Get();
    EXPECT_EQ(debug.Get().find("creates nothing"), std::string::npos) << debug.Get();
}

// Counts how often it is acquired, which is how the test below can tell that a refused second
// chunk did not acquire the behaviour again.
class CStreamBehavior : public CBehaviorSingleton<CStreamBehavior, 20> {
public:
    static const char *TypeName() { return "CStreamBehavior"; }
    const char *GetClassName() const override { return TypeName(); }
    void OnBehaviorAcquired(const AttributePacket &) override { ++acquired; }
    void OnBehaviorReleased() override {}
    int acquired = 0;
};

// A level that names a behaviour singleton a second time while it holds it gets nothing for the
// second chunk; the stream goes on whole, the behaviour stays with its first id.
TEST_F(LevelStream, ABehaviourTheLevelHoldsAlreadyCreatesNothingAndTheStreamGoesOn)
{
    CStreamBehavior::Register();
    // The instance is made before the stream runs, and the test keeps its address. The first chunk
    // must hand out this very object under Guid(1) instead of making another.
    CStreamBehavior *const behaviour = CStreamBehavior::Create();
    const auto named = [](uint32_t n) {
        return AttributePacketWriter(CStreamBehavior::TypeName()).InstanceId(Guid(n)).Finish();
    };
    StreamDispatch dispatch;
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .CreateEntity(named(1))
                            .CreateEntity(named(2))
                            .CreateEntity(EntityPacket(3, "after"))
                            .Bytes(),
                        &dispatch))
        << debug.Get();
    // The second behaviour chunk counts as work although it creates nothing, because its handler
    // took it. The three are the two behaviour chunks and the entity after them.
    EXPECT_EQ(dispatch.worked, 3u);
    EXPECT_EQ(EntityRegistry::FindById(Guid(1)), behaviour);
    EXPECT_EQ(EntityRegistry::FindById(Guid(2)), nullptr);
    EXPECT_EQ(behaviour->GetNextInstance(), nullptr);
    EXPECT_EQ(behaviour->acquired, 1);
    EXPECT_NE(Entity(3), nullptr);
    // The class name turns up once in the debug text: the accepted chunk passes silently and the
    // refused one is reported a single time. An unregistered class, by contrast, gets no report.
    EXPECT_EQ(testing_support::CountOccurrences(debug.Get(), "CStreamBehavior"), 1) << debug.Get();
    // The order matters: the registry lets go of the behaviour first, then its instance is
    // destroyed, and the class stays registered until no instance is left.
    EntityRegistry::DeleteAll();
    CStreamBehavior::DestroyInstance();
    CStreamBehavior::Unregister();
}

TEST_F(LevelStream, ClassListIgnoredWordsAndSkippedChunksKeepTheStreamInStep)
{
    std::vector<uint8_t> skipped;
    AppendUInt32(skipped, 7);
    // Nine more bytes make the payload 13 long, which is no multiple of four. The next chunk is
    // found only if the skip goes by the chunk's length and does not round to whole words.
    skipped.insert(skipped.end(), 9, 0xEE);
    std::vector<uint8_t> words;
    AppendUInt32(words, 1);
    AppendUInt32(words, 2);
    // The class list names a class that is not registered, and that alone must not fail the
    // stream. The entity at the end proves that the three chunks before it were consumed to the
    // exact byte.
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .ClassList({{"CStreamEntity", 4}, {"CNoSuchClass", 1}})
                            .Chunk(kChunkIgnoredWords, words)
                            .Chunk(kChunkSkipped, skipped)
                            .CreateEntity(EntityPacket(1, "after"))
                            .Bytes()))
        << debug.Get();
    EXPECT_NE(Entity(1), nullptr);
}

// A stream of every kind of chunk, cut after every byte: what lies wholly before the cut
// has its effect, the rest is refused and reported, and nothing reads past the bytes given
// (the stream copies them into a block of exactly that size).
TEST_F(LevelStream, StreamsCutAnywhereLoadWhatIsWholeAndReportTheRest)
{
    LevelStreamWriter writer;
    writer.EntityNameList("names", Guid(900), {{Guid(1), "First"}})
        .EmbeddedResource(Blob("blob", 50), Bytes("payload"))
        .CreateEntity(EntityPacket(1, "one", 2))
        .Message("iMsgCut")
        .ClassList({{"CStreamEntity", 1}})
        .CreateEntity(EntityPacket(2, "two"));
    const std::vector<uint8_t> whole = writer.Bytes();
    // Offsets where a chunk ends.
    std::vector<size_t> boundaries;
    // A chunk is a 12-byte header followed by its payload, and the payload's length is the word at
    // byte 4 of the header. A payload of 20 bytes, for instance, puts the next chunk 32 bytes
    // further on. The assignment inside push_back both stores the end of the chunk and advances
    // the loop.
    for (size_t at = 0; at < whole.size();)
        boundaries.push_back(at += 12 + ReadLittleEndian32(&whole[at + 4]));
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + ptrdiff_t(cut));
        // A cut at 0 leaves an empty stream, which is valid. A cut on a boundary leaves a shorter
        // but whole stream, so success is expected exactly in these two situations.
        const bool atBoundary = cut == 0 || std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
        debug.Clear();
        EXPECT_EQ(Process(part), atBoundary) << "cut at " << cut;
        if (!atBoundary) {
            EXPECT_NE(debug.Get().find("level stream"), std::string::npos) << "cut at " << cut;
        }
        // The second entity exists only when its chunk is whole.
        EXPECT_EQ(Entity(2) != nullptr, cut == whole.size()) << "cut at " << cut;
        // Entities and resources are both cleared, since a long enough part creates entity 1 and
        // loads the blob, and the next cut must start from nothing.
        EntityRegistry::DeleteAll();
        ResourceRegistry::UnloadAll();
    }
}

// One damaged chunk: the type and payload go through the writer, so the chunk's own length is
// right and only the contents are wrong.
struct BrokenCase {
    const char *what;
    uint32_t type;
    std::vector<uint8_t> payload;
};

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        AppendUInt32(bytes, w);
    return bytes;
}

TEST_F(LevelStream, ChunksWithWrongSizesAreRefusedAndTheNextChunkStillLoads)
{
    std::vector<uint8_t> badPacket = EntityPacket(5, "x");
    badPacket[0] = 0xFF;  // the class record claims more than the packet holds
    // The declared length of 300 matches the bytes that follow, so this case is refused for the
    // length of the name and not for running out of data.
    std::vector<uint8_t> longText = Words({300});
    longText.resize(longText.size() + 300, 'a');
    // Here the length of 4 also matches, but the four bytes hold no terminating zero.
    std::vector<uint8_t> unterminated = Words({4});
    unterminated.insert(unterminated.end(), {'a', 'b', 'c', 'd'});
    // Most payloads claim more than they carry. The first has two bytes where a four-byte flag is
    // due; the embedded header claims 1000 bytes in a payload of 8; the last has a valid header
    // and then claims 1 << 30 bytes of data with none behind it.
    const BrokenCase cases[] = {
        {"create without its flag", kChunkCreateEntity, {1, 0}},
        {"create with a broken packet", kChunkCreateEntity,
         [&] {
             // The leading word is the creation flag, given whole and valid so that the refusal
             // comes from the packet after it.
             auto p = Words({0});
             p.insert(p.end(), badPacket.begin(), badPacket.end());
             return p;
         }()},
        {"update with no packet", kChunkUpdateEntity, Words({8, 0})},
        {"delete with no end record", kChunkDeleteEntity, Words({12, 0x40000000, 1})},
        {"message without its end", kChunkSendMessage, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
        {"class list longer than its chunk", kChunkClassList, Words({0x7FFFFFFF, 0x41414141})},
        {"ignored words cut short", kChunkIgnoredWords, Words({1})},
        {"unload without a whole GUID", kChunkUnloadResource, Words({1, 2})},
        {"resource name of 300 bytes", kChunkLoadResourceFile, longText},
        {"resource name without terminator", kChunkLoadResourceFile, unterminated},
        {"embedded header longer than the chunk", kChunkLoadResourceEmbedded, Words({1000, 0})},
        {"embedded data longer than the chunk", kChunkLoadResourceEmbedded,
         [] {
             const auto header = EncodeResourceHeader(Blob("b", 60));
             auto p = Words({uint32_t(header.size())});
             p.insert(p.end(), header.begin(), header.end());
             AppendUInt32(p, 1u << 30);
             return p;
         }()},
    };
    for (const BrokenCase &c : cases) {
        debug.Clear();
        // The stream reports failure, yet the entity after the bad chunk is created: the intact
        // chunk length tells where to resume whatever the handler had read.
        EXPECT_FALSE(
            Process(LevelStreamWriter().Chunk(c.type, c.payload).CreateEntity(EntityPacket(1, "next")).Bytes()))
            << c.what;
        EXPECT_NE(debug.Get().find("level stream"), std::string::npos) << c.what << ": " << debug.Get();
        EXPECT_NE(Entity(1), nullptr) << c.what;
        // The count is never reset between the cases, so a single refused resource chunk that got
        // as far as loading its blob would show from then on.
        EXPECT_EQ(blobs.loads, 0) << c.what;
        EntityRegistry::DeleteAll();
    }
}

TEST_F(LevelStream, ChunkClaimingMoreThanTheStreamHoldsEndsTheStream)
{
    std::vector<uint8_t> bytes = LevelStreamWriter().CreateEntity(EntityPacket(1, "a")).Bytes();
    const std::vector<uint8_t> second = LevelStreamWriter().CreateEntity(EntityPacket(2, "b")).Bytes();
    // A stream is a plain run of chunks without any outer frame, so two of them joined end to end
    // form one valid stream.
    bytes.insert(bytes.end(), second.begin(), second.end());
    // Raises the lowest byte of the length, which is stored little-endian at byte 4 of the second
    // header. Unlike a bad payload, a wrong length leaves no place to resume, so reading stops
    // there and only entity 1 remains.
    bytes[bytes.size() - second.size() + 4] += 100;  // the second chunk's length
    EXPECT_FALSE(Process(bytes));
    EXPECT_NE(Entity(1), nullptr);
    EXPECT_EQ(Entity(2), nullptr);
    EXPECT_NE(debug.Get().find("claims"), std::string::npos) << debug.Get();
}

TEST_F(LevelStream, StringsAreReadInGroupsOfFour)
{
    // Reading goes on in groups of four until one holds a zero, and the rest of that group is
    // passed over. "abc" and its zero fill one group, giving offset 4; "abcd" needs a second group
    // for its zero, giving 8. The z bytes lie beyond the string and must stay unread.
    struct Case {
        std::vector<uint8_t> bytes;
        const char *text;
        uint32_t offset;
    } cases[] = {
        {{'a', 'b', 'c', 0, 'z', 'z', 'z', 'z'}, "abc", 4},
        {{'a', 'b', 'c', 'd', 0, 0, 0, 0, 'z'}, "abcd", 8},
        {{0, 'x', 'x', 'x'}, "", 4},
    };
    for (const Case &c : cases) {
        LoadProgressStream *const stream = LoadProgressStream::OpenMemory(c.bytes.data(), c.bytes.size());
        std::string text;
        EXPECT_TRUE(stream->ReadString(text));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(stream->GetOffset(), c.offset);
        EXPECT_TRUE(stream->SkipTo(stream->GetOffset()));  // to the current offset: nothing
        EXPECT_EQ(stream->GetOffset(), c.offset);
        LoadProgressStream::Close(stream);
    }
}

}  // namespace
}  // namespace framework_test
