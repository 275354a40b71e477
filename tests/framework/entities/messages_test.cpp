/*
 * Checks the message system that connects named messages to event handlers, and the deletion of
 * handlers through it. A MessageId handle registers a name and shares one record with the other
 * handles of that name; handlers are linked to the record with a priority, and a send walks them
 * in that order. QueueDelete() disables a handler and links it to iMsgDeleteEntity, whose linked
 * handlers are later deleted together. Records are shared by name across the whole program, so
 * tests unlink their handlers and unregister their handles before they end.
 */
#include "framework/entities/messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tags in the order of delivery. Shared by the tests that check an order, each of which clears it
// first.
std::vector<int> g_order;

// Handler that records its tag and answers a fixed result. It can also unlink another handler in
// the middle of a delivery, for which both unlinkOther and unlinkFrom have to be set.
class Receiver : public RWS::CEventHandler {
public:
    explicit Receiver(int tag, uint32_t result = 0) : m_tag(tag), m_result(result) {}
    void HandleEvents(const EventMessage &message) override
    {
        g_order.push_back(m_tag);
        // The result travels back to the sender inside the message, which handlers receive as
        // const. A result other than 0 ends an ordered delivery.
        const_cast<EventMessage &>(message).result = m_result;
        if (unlinkOther)
            UnLinkMsg(unlinkOther, *unlinkFrom);
    }
    Receiver *unlinkOther = nullptr;
    MessageId *unlinkFrom = nullptr;

private:
    int m_tag;
    uint32_t m_result;
};

TEST(HashString, ShiftsAndFoldsSignedCharacters)
{
    EXPECT_EQ(HashString(nullptr), 0u);
    EXPECT_EQ(HashString(""), 0u);
    // Each step shifts the hash left by one and xors in the next character: 0x61 becomes 0xC2, and
    // 0xC2 xor 0x62 is 0xA0.
    EXPECT_EQ(HashString("ab"), 0xA0u);
    EXPECT_EQ(HashString("\x80"), 0xFFFFFF80u);
}

TEST(Messages, DeliveryByDescendingPriorityNewestFirstAmongEquals)
{
    g_order.clear();
    MessageId id;
    RegisterMsg(id, "iMsgTest", nullptr);
    Receiver low(1), high(2), equalOld(3), equalNew(4);
    LinkMsg(&low, id, nullptr, 0x10);
    LinkMsg(&high, id, nullptr, 0xF000);
    LinkMsg(&equalOld, id, nullptr, 0x8000);
    LinkMsg(&equalNew, id, nullptr, 0x8000);
    EXPECT_TRUE(SendMsgIfLinked(id));
    // Priority 0xF000 comes first, then the two at 0x8000 with the later link ahead, then 0x10.
    EXPECT_EQ(g_order, (std::vector<int>{2, 4, 3, 1}));
    for (Receiver *r : {&low, &high, &equalOld, &equalNew})
        UnLinkMsg(r, id);
    // The message is still registered here, so false means that nobody is linked.
    EXPECT_FALSE(SendMsgIfLinked(id));
    UnRegisterMsg(id);
    EXPECT_FALSE(id.IsRegistered());
}

TEST(Messages, ResultStopsDeliveryAndDisabledHandlersAreSkipped)
{
    g_order.clear();
    MessageId id;
    RegisterMsg(id, "iMsgStop", nullptr);
    Receiver first(1), stopper(2, 1), last(3);
    first.m_enabled = 0;
    LinkMsg(&first, id, nullptr, 3);
    LinkMsg(&stopper, id, nullptr, 2);
    LinkMsg(&last, id, nullptr, 1);
    SendMsgIfLinked(id);
    // The disabled first handler is passed over without ending the walk, and the stopper's result
    // of 1 keeps the message from the last one.
    EXPECT_EQ(g_order, (std::vector<int>{2}));
    for (Receiver *r : {&first, &stopper, &last})
        UnLinkMsg(r, id);
    UnRegisterMsg(id);
}

TEST(Messages, ReceiverMayUnlinkTheNextDuringDelivery)
{
    g_order.clear();
    MessageId id;
    RegisterMsg(id, "iMsgUnlink", nullptr);
    Receiver a(1), b(2), c(3);
    a.unlinkOther = &b;
    a.unlinkFrom = &id;
    LinkMsg(&a, id, nullptr, 3);
    LinkMsg(&b, id, nullptr, 2);
    LinkMsg(&c, id, nullptr, 1);
    SendMsgIfLinked(id);
    // The first receiver removes the very handler that is next in line. The walk must neither call
    // the removed one nor lose the one behind it.
    EXPECT_EQ(g_order, (std::vector<int>{1, 3}));
    UnLinkMsg(&a, id);
    UnLinkMsg(&c, id);
    UnRegisterMsg(id);
}

TEST(Messages, SameKeySharesOneRecordAndTypesMustAgree)
{
    MessageId first, second;
    RegisterMsg(first, "iMsgShared", "RwUInt32");
    RegisterMsg(second, "iMsgShared", "RwUInt32");
    EXPECT_EQ(first.record, second.record);
    Receiver r(1);
    // Refused because the type differs from the one the message was registered with.
    EXPECT_FALSE(LinkMsg(&r, first, "RwCamera*"));
    EXPECT_TRUE(LinkMsg(&r, first, "RwUInt32"));
    // Linked through one handle and seen through the other, because links belong to the shared
    // record.
    EXPECT_TRUE(IsLinked(&r, second));
    UnLinkMsg(&r, first);
    UnRegisterMsg(first);
    // The record counts its registrations, so it lives on until the last handle lets go.
    EXPECT_TRUE(second.IsRegistered());
    UnRegisterMsg(second);
}

}  // namespace

namespace {

// Counts deliveries and deaths, and remembers what "iMsgOnDeleteEntity" said.
class Probe : public RWS::CEventHandler {
public:
    explicit Probe(int *deaths = nullptr) : m_deaths(deaths) {}
    ~Probe() override
    {
        if (m_deaths)
            ++*m_deaths;
    }
    void HandleEvents(const EventMessage &message) override
    {
        ++calls;
        lastData = message.data;
        // The message carries the record and not the handle, so the comparison is between records.
        if (message.id == iMsgOnDeleteEntity.record) {
            // The data is the address of the handler's CEventHandler part, so it has to be cast
            // back to that type and not to Probe.
            auto *const dying = reinterpret_cast<RWS::CEventHandler *>(message.data);
            dyingWasStillQueued = IsLinked(dying, iMsgDeleteEntity);
        }
        inDispatchSeen = message.id ? message.id->inDispatch : 0;
    }
    int calls = 0;
    uintptr_t lastData = 0;
    bool dyingWasStillQueued = false;
    uint32_t inDispatchSeen = 0;

private:
    int *m_deaths;
};

// Registers the deletion messages around each test. The queue is emptied before they are
// unregistered, so handlers still waiting in it are deleted and not leaked.
class HandlerLifetime : public ::testing::Test {
protected:
    void SetUp() override { RegisterDeletionMessages(); }
    void TearDown() override
    {
        DeleteHandlersLinkedTo(iMsgDeleteEntity);
        UnRegisterDeletionMessages();
    }
};

TEST(HashString, Table)
{
    struct Case {
        const char *text;
        uint32_t hash;
    };
    // For "abc" the 0xA0 of "ab" shifts to 0x140, and xor 0x63 gives 0x123. Characters from 0x80
    // up are sign-extended, so they flip all the upper bits.
    const Case cases[] = {
        {"a", 0x61u},          {"ab", 0xA0u},          {"abc", 0x123u},
        {"\xFF", 0xFFFFFFFFu}, {"a\x80", 0xFFFFFF42u},  // 0xC2 xor the sign-extended 0x80
    };
    for (const Case &c : cases)
        EXPECT_EQ(HashString(c.text), c.hash) << c.text;
    // The top bit falls off: 33 characters of 'a' leave only the last 32 shifts.
    const std::string longText(33, 'a');
    // All characters are equal, so the text from its second character on hashes like the first 32.
    // One more step, a shift and then xor 0x61, must give the hash of all 33.
    EXPECT_EQ(HashString(longText.c_str()), HashString(longText.c_str() + 1) << 1 ^ 0x61u);
}

TEST(Messages, EqualPrioritiesServeTheNewestFirst)
{
    g_order.clear();
    MessageId id;
    RegisterMsg(id, "iMsgOrder", nullptr);
    Receiver first(1), high(2), second(3);
    LinkMsg(&first, id, nullptr, 0x8000);
    // Linked between the two equal ones, so the order among equals has to hold even when another
    // handler is inserted in between.
    LinkMsg(&high, id, nullptr, 0x9000);
    LinkMsg(&second, id, nullptr, 0x8000);
    SendMsgIfLinked(id);
    EXPECT_EQ(g_order, (std::vector<int>{2, 3, 1}));
    for (Receiver *r : {&first, &high, &second})
        UnLinkMsg(r, id);
    UnRegisterMsg(id);
}

TEST(Messages, LinkingTwiceCountsAndKeepsTheFirstPriority)
{
    MessageId id;
    RegisterMsg(id, "iMsgTwice", nullptr);
    Probe probe;
    EXPECT_TRUE(LinkMsg(&probe, id, nullptr, 0x1234));
    // A second link raises a count instead of adding an entry: the handler is called once per
    // send, keeps priority 0x1234 and needs two unlinks to leave.
    EXPECT_TRUE(LinkMsg(&probe, id, nullptr, 0x9999));
    EXPECT_EQ(GetLinkCount(&probe, id), 2u);
    EXPECT_EQ(GetLinkPriority(&probe, id), 0x1234);
    SendMsgIfLinked(id);
    EXPECT_EQ(probe.calls, 1);
    UnLinkMsg(&probe, id);
    EXPECT_TRUE(IsLinked(&probe, id));
    UnLinkMsg(&probe, id);
    EXPECT_FALSE(IsLinked(&probe, id));
    UnRegisterMsg(id);
}

TEST(Messages, LinkPriorityAnswers)
{
    MessageId id;
    Probe probe;
    // The two negative answers differ, so a caller can tell an unregistered message from a handler
    // that is not linked to it.
    EXPECT_EQ(GetLinkPriority(&probe, id), -1);  // unregistered
    RegisterMsg(id, "iMsgPriority", nullptr);
    EXPECT_EQ(GetLinkPriority(&probe, id), -2);  // not linked
    LinkMsg(&probe, id, nullptr, 7);
    EXPECT_EQ(GetLinkPriority(&probe, id), 7);
    UnLinkMsg(&probe, id);
    UnRegisterMsg(id);
}

TEST(Messages, RandomDeliveryCallsOneEnabledHandler)
{
    MessageId id;
    RegisterMsg(id, "iMsgRandom", nullptr);
    Probe a, b, c, off;
    off.m_enabled = 0;
    for (Probe *p : {&a, &off, &b, &c})
        LinkMsg(p, id, nullptr, kDefaultMsgPriority);
    EventMessage message;
    message.id = id.record;
    message.result = 1;  // random delivery does not look at it
    for (int i = 0; i < 300; ++i)
        EXPECT_TRUE(SendMsg(message, true));
    // Exactly one call for each send, none of them lost on the disabled handler.
    EXPECT_EQ(a.calls + b.calls + c.calls, 300);
    EXPECT_EQ(off.calls, 0);
    // With an even choice among three, the chance that one of them is missed 300 times in a row is
    // (2/3) to the power of 300, which is practically nil.
    for (const Probe *p : {&a, &b, &c})
        EXPECT_GT(p->calls, 0);
    for (Probe *p : {&a, &off, &b, &c})
        UnLinkMsg(p, id);
    UnRegisterMsg(id);
}

TEST(Messages, RandomDeliveryWithOnlyDisabledHandlersCallsNobody)
{
    MessageId id;
    RegisterMsg(id, "iMsgRandomOff", nullptr);
    Probe off;
    off.m_enabled = 0;
    LinkMsg(&off, id, nullptr, kDefaultMsgPriority);
    EventMessage message;
    message.id = id.record;
    // True even though nobody was called, so the answer does not prove that a handler ran.
    EXPECT_TRUE(SendMsg(message, true));
    EXPECT_EQ(off.calls, 0);
    UnLinkMsg(&off, id);
    UnRegisterMsg(id);
}

TEST(Messages, SendToOneHandler)
{
    MessageId id;
    Probe target, other;
    SendMsgToHandler(id, &target);  // unregistered: nothing
    EXPECT_EQ(target.calls, 0);
    RegisterMsg(id, "iMsgDirect", nullptr);
    LinkMsg(&other, id, nullptr, kDefaultMsgPriority);
    SendMsgToHandler(id, &target);  // need not be linked
    EXPECT_EQ(target.calls, 1);
    // The record's dispatch count is 1 while the handler runs and back at 0 after the send, also
    // for a message sent directly to one handler.
    EXPECT_EQ(target.inDispatchSeen, 1u);
    EXPECT_EQ(other.calls, 0);
    EXPECT_EQ(id.record->inDispatch, 0u);
    target.m_enabled = 0;
    // Neither a disabled target nor a null one is an error; the call count below stays at 1.
    SendMsgToHandler(id, &target);
    SendMsgToHandler(id, nullptr);
    EXPECT_EQ(target.calls, 1);
    UnLinkMsg(&other, id);
    UnRegisterMsg(id);
}

TEST(Messages, CopyingAHandleHoldsARegistration)
{
    MessageId original;
    RegisterMsg(original, "iMsgCopied", "RwUInt32");
    // The copy registers for itself: its own count is 1 and the record's goes from 1 to 2. That is
    // why unregistering the original leaves the copy usable.
    MessageId copy(original);
    EXPECT_EQ(copy.record, original.record);
    EXPECT_EQ(copy.registrations, 1);
    EXPECT_EQ(original.record->registrations, 2u);
    UnRegisterMsg(original);
    ASSERT_TRUE(copy.IsRegistered());
    EXPECT_EQ(copy.record->registrations, 1u);

    MessageId assigned;
    RegisterMsg(assigned, "iMsgOther", nullptr);
    // Now two handles hold "iMsgCopied" again, while "iMsgOther" has lost its single one.
    assigned = copy;  // drops its hold on "iMsgOther"
    EXPECT_EQ(assigned.record, copy.record);
    EXPECT_EQ(copy.record->registrations, 2u);
    MessageId probeOther;
    RegisterMsg(probeOther, "iMsgOther", nullptr);
    EXPECT_EQ(probeOther.record->registrations, 1u);  // a fresh record: the old one was freed
    UnRegisterMsg(probeOther);
    UnRegisterMsg(assigned);
    UnRegisterMsg(copy);
    EXPECT_FALSE(copy.IsRegistered());

    MessageId unregistered;
    // Copying a handle that holds nothing must not count a registration, or it would later release
    // one that was never made.
    MessageId copyOfNothing(unregistered);
    EXPECT_FALSE(copyOfNothing.IsRegistered());
    EXPECT_EQ(copyOfNothing.registrations, 0);
}

TEST(Messages, RegisterAndLinkMovesTheHandlerToTheNewMessage)
{
    MessageId id;
    Probe probe;
    RegisterMsg(id, "iMsgSpeechA", nullptr);
    LinkMsg(&probe, id, nullptr, 3);
    // A second hold on the old message. It keeps that record alive after the id moves away, so the
    // test can still ask whether the probe is linked there.
    MessageId watchA;
    RegisterMsg(watchA, "iMsgSpeechA", nullptr);
    probe.RegisterAndLinkMsg(id, "iMsgSpeechB", "RwUInt32");
    EXPECT_FALSE(IsLinked(&probe, watchA));
    ASSERT_TRUE(id.IsRegistered());
    EXPECT_NE(id.record, watchA.record);
    // The new link gets the default priority; the 3 of the old link is not carried over.
    EXPECT_EQ(GetLinkPriority(&probe, id), int(kDefaultMsgPriority));
    EXPECT_STREQ(id.record->type, "RwUInt32");

    RWS::CEventHandler::ReRegisterMsg(watchA, "iMsgSpeechB", "RwUInt32");
    EXPECT_EQ(watchA.record, id.record);
    EXPECT_EQ(GetLinkCount(&probe, watchA), 1u);  // re-registering links nothing
    UnLinkMsg(&probe, id);
    UnRegisterMsg(id);
    UnRegisterMsg(watchA);
}

TEST_F(HandlerLifetime, QueuedTwiceIsDeletedOnce)
{
    int deaths = 0;
    Probe *const probe = new Probe(&deaths);
    probe->QueueDelete();
    probe->QueueDelete();
    EXPECT_EQ(probe->m_enabled, 0u);
    // Queueing twice makes one entry with a count of 2, and the deletion has to clear both counts,
    // as the two checks at the end show.
    EXPECT_EQ(GetLinkCount(probe, iMsgDeleteEntity), 2u);
    DeleteHandlersLinkedTo(iMsgDeleteEntity);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(iMsgDeleteEntity.record->sentinel.next, nullptr);
    EXPECT_EQ(iMsgDeleteEntity.linkCount, 0);
}

// The owner deletes a handler that is queued for deletion; the end of the tick must not
// delete it again (a use after free under the address sanitizer before the destructor
// unlinked it).
TEST_F(HandlerLifetime, QueuedHandlerDeletedByItsOwnerIsNotDeletedAgain)
{
    // The second round queues twice, so the destructor has to drop the whole link count. Taking
    // off a single link would leave a freed handler in the queue.
    for (int queued = 1; queued <= 2; ++queued) {
        int deaths = 0;
        Probe *const probe = new Probe(&deaths);
        for (int i = 0; i < queued; ++i)
            probe->QueueDelete();
        delete probe;
        EXPECT_EQ(iMsgDeleteEntity.record->sentinel.next, nullptr) << queued;
        DeleteHandlersLinkedTo(iMsgDeleteEntity);
        EXPECT_EQ(deaths, 1) << queued;
    }
}

TEST_F(HandlerLifetime, DestructionIsAnnouncedWhileTheHandlerIsStillLinked)
{
    Probe listener;
    LinkMsg(&listener, iMsgOnDeleteEntity, "CEventHandler*");
    auto *const dying = new Probe();
    dying->QueueDelete();
    // Worked out before the deletion, since the pointer may not be used afterwards. The cast to
    // the base class comes first because the notice carries that part's address.
    const uintptr_t address = reinterpret_cast<uintptr_t>(static_cast<RWS::CEventHandler *>(dying));
    // First way to die: the queue deletes the handler. The second way below is a plain delete by
    // the owner; both must send exactly one notice.
    DeleteHandlersLinkedTo(iMsgDeleteEntity);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.lastData, address);

    auto *const owned = new Probe();
    owned->QueueDelete();
    const uintptr_t ownedAddress = reinterpret_cast<uintptr_t>(static_cast<RWS::CEventHandler *>(owned));
    delete owned;
    EXPECT_EQ(listener.calls, 2);
    EXPECT_EQ(listener.lastData, ownedAddress);
    // Set anew by each notice, so this reads the owner's delete: the notice went out before the
    // destructor took the handler off the deletion queue.
    EXPECT_TRUE(listener.dyingWasStillQueued);
    UnLinkMsg(&listener, iMsgOnDeleteEntity);
}

TEST_F(HandlerLifetime, AListenerBeingDestroyedDoesNotHearItsOwnNotice)
{
    auto *const listener = new Probe();
    LinkMsg(listener, iMsgOnDeleteEntity, "CEventHandler*");
    delete listener;  // would call a pure virtual function of a half-destroyed object
    // The listener was the single handler linked to this message, so an empty list shows that its
    // destructor removed the link.
    EXPECT_EQ(iMsgOnDeleteEntity.record->sentinel.next, nullptr);
}

TEST_F(HandlerLifetime, ADeletedHandlerLeavesEveryMessage)
{
    MessageId id;
    RegisterMsg(id, "iMsgLeftBehind", nullptr);
    Probe survivor;
    auto *const doomed = new Probe();
    // The higher priority puts the doomed handler at the front, so a link left behind would make
    // the send below go to freed memory before it reached the survivor.
    LinkMsg(doomed, id, nullptr, 5);
    LinkMsg(&survivor, id, nullptr, 1);
    delete doomed;
    EXPECT_TRUE(SendMsgIfLinked(id));
    EXPECT_EQ(survivor.calls, 1);
    UnLinkMsg(&survivor, id);
    UnRegisterMsg(id);
}

TEST_F(HandlerLifetime, QueueDeleteLinkedHandlersQueuesEveryOne)
{
    MessageId id;
    RegisterMsg(id, "iMsgAudioGroup", nullptr);
    int deaths = 0;
    Probe *const a = new Probe(&deaths);
    Probe *const b = new Probe(&deaths);
    LinkMsg(a, id, nullptr, 1);
    LinkMsg(b, id, nullptr, 2);
    RWS::CEventHandler::QueueDeleteLinkedHandlers(id);
    EXPECT_EQ(a->m_enabled + b->m_enabled, 0u);
    // Queueing does not unlink the handlers from this message. The send still finds them linked
    // and answers true, but skips both because they are disabled.
    EXPECT_TRUE(SendMsgIfLinked(id));  // disabled: nobody hears it
    EXPECT_EQ(a->calls + b->calls, 0);
    DeleteHandlersLinkedTo(iMsgDeleteEntity);
    EXPECT_EQ(deaths, 2);
    // The handlers' destructors removed their links to this message too, so no unlinking is needed
    // before it is unregistered.
    EXPECT_FALSE(SendMsgIfLinked(id));
    UnRegisterMsg(id);
}

TEST_F(HandlerLifetime, QueueingFromTheDeletionMessageItselfDeletesEach)
{
    int deaths = 0;
    Probe *const a = new Probe(&deaths);
    Probe *const b = new Probe(&deaths);
    a->QueueDelete();
    b->QueueDelete();
    // The walk goes over the same list that queueing links into. Both handlers are on it already,
    // so their counts rise to 2 and the list does not grow while it is being walked.
    RWS::CEventHandler::QueueDeleteLinkedHandlers(iMsgDeleteEntity);
    DeleteHandlersLinkedTo(iMsgDeleteEntity);
    EXPECT_EQ(deaths, 2);
}

}  // namespace
