/*
 * Tests how CEvent orders, calls, finds and frees its subscribers, including changes made to the
 * list while a raise is walking it. Recorder objects append their names to g_calls and may remove,
 * add or raise from inside their own call, so the resulting list shows the path a raise took.
 * Tracked and its specialised delegate count live delegates to show what the event frees. The last
 * tests pin down the delegate and base class types that belong to an argument list.
 */
#include "framework/shared/event.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

// A subscriber whose delegates count themselves, to see that an event frees them.
struct Tracked {
    int calls = 0;
    void OnNamed(const char *, unsigned int) { ++calls; }
};
// Goes up in the delegate's constructor and down in its destructor, so it returns to zero only
// when each delegate made has been deleted.
int g_liveTrackedDelegates = 0;

}  // namespace

// The event's own delegate type, specialised for that subscriber alone so that its life can be
// counted; events make and delete it as they make and delete any delegate.
template <>
class CEventDelegate<Tracked, const char *, unsigned int> final : public IEventDelegate<const char *, unsigned int> {
public:
    using Member = void (Tracked::*)(const char *, unsigned int);

    // This specialisation must stand before the first AddDelegate for a Tracked, because a
    // template may not be specialised after its general form has been instantiated for the same
    // arguments.
    CEventDelegate(Tracked *owner, Member member, const char *name) : m_owner(owner), m_name(name), m_member(member)
    {
        ++g_liveTrackedDelegates;
    }
    ~CEventDelegate() override { --g_liveTrackedDelegates; }
    void Invoke(const char *text, unsigned int value) override { (m_owner->*m_member)(text, value); }
    void *GetObject() const override { return m_owner; }
    const char *GetName() const override { return m_name; }
    // Owner and member must both match: one object may subscribe several members, and many objects
    // the same one.
    bool IsSame(const Tracked *owner, Member member) const { return m_owner == owner && m_member == member; }

private:
    Tracked *m_owner;
    // Only the pointer is kept, so the text must outlive the delegate.
    const char *m_name;
    Member m_member;
};

namespace {

struct Recorder;
// Shared by all recorders and emptied in SetUp, since it would otherwise carry names over from the
// previous test.
std::vector<std::string> g_calls;

// A subscriber whose fields say what it does when called. It acts in a fixed order: log, remove,
// subscribe, raise.
struct Recorder {
    std::string name;
    CEvent<CVoid> *event = nullptr;
    Recorder *victim = nullptr;    // removed when this one is called
    Recorder *newcomer = nullptr;  // subscribed when this one is called
    int newcomerPriority = 0;
    int raisesLeft = 0;  // raises the event again this many times

    void OnEvent()
    {
        // Logged before anything else, so the names added by a nested raise come after this one.
        g_calls.push_back(name);
        if (victim)
            event->RemoveDelegate(victim, &Recorder::OnEvent);
        if (newcomer) {
            event->AddDelegate(newcomer, &Recorder::OnEvent, newcomerPriority);
            // Cleared so that a later or nested call does not subscribe the newcomer again.
            newcomer = nullptr;
        }
        if (raisesLeft > 0) {
            // Counted down before raising: the nested raise calls this method again, and with the
            // old count it would recurse without end.
            --raisesLeft;
            event->Raise();
        }
    }
    // Takes away the very subscription that is being run, so the event must cope with losing its
    // current entry.
    void RemoveSelf()
    {
        g_calls.push_back(name);
        event->RemoveDelegate(this, &Recorder::RemoveSelf);
    }
};

class EventTest : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
    // Returns by value, so tests subscribe the address of their own local and not of the one made
    // here.
    Recorder Make(const std::string &name)
    {
        Recorder r;
        r.name = name;
        r.event = &event;
        return r;
    }
    CEvent<CVoid> event;
};

using Calls = std::vector<std::string>;

TEST_F(EventTest, CallsInPriorityOrderAndEqualPrioritiesInSubscriptionOrder)
{
    // Subscribed out of order on purpose; only the two of priority 0 depend on their order of
    // subscription.
    Recorder p5 = Make("5"), m1 = Make("-1"), z1 = Make("0a"), z2 = Make("0b"), big = Make("100000");
    event.AddDelegate(&p5, &Recorder::OnEvent, 5);
    event.AddDelegate(&m1, &Recorder::OnEvent, -1);
    event.AddDelegate(&z1, &Recorder::OnEvent, 0);
    event.AddDelegate(&z2, &Recorder::OnEvent, 0);
    event.AddDelegate(&big, &Recorder::OnEvent, 100000);
    event.Raise();
    EXPECT_EQ(g_calls, (Calls{"-1", "0a", "0b", "5", "100000"}));
}

TEST_F(EventTest, RaiseWithoutSubscribersDoesNothing)
{
    event.Raise();
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(EventTest, DelegateRemovingItselfLetsTheOthersRunOnce)
{
    Recorder a = Make("a"), b = Make("b"), c = Make("c");
    event.AddDelegate(&a, &Recorder::OnEvent, 0);
    event.AddDelegate(&b, &Recorder::RemoveSelf, 1);
    event.AddDelegate(&c, &Recorder::OnEvent, 2);
    event.Raise();
    event.Raise();
    // The first raise gives a, b, c although b leaves during it; the second gives a, c.
    EXPECT_EQ(g_calls, (Calls{"a", "b", "c", "a", "c"}));
}

TEST_F(EventTest, RemovingTheNextSubscriberSkipsIt)
{
    Recorder a = Make("a"), b = Make("b"), c = Make("c");
    // b is still waiting its turn when a removes it, so the running raise must not go on to a
    // freed entry.
    a.victim = &b;
    event.AddDelegate(&a, &Recorder::OnEvent, 0);
    event.AddDelegate(&b, &Recorder::OnEvent, 1);
    event.AddDelegate(&c, &Recorder::OnEvent, 2);
    event.Raise();
    EXPECT_EQ(g_calls, (Calls{"a", "c"}));
}

TEST_F(EventTest, SubscriptionDuringRaiseRunsOnlyWhenPlacedAfterTheCursor)
{
    Recorder a = Make("a"), b = Make("b"), c = Make("c"), late = Make("late");
    a.newcomer = &late;
    // Priority 10 puts late behind c, which the raise has not reached yet, so it still runs in the
    // same raise.
    a.newcomerPriority = 10;
    event.AddDelegate(&a, &Recorder::OnEvent, 0);
    event.AddDelegate(&b, &Recorder::OnEvent, 1);
    event.AddDelegate(&c, &Recorder::OnEvent, 2);
    event.Raise();
    EXPECT_EQ(g_calls, (Calls{"a", "b", "c", "late"}));
}

TEST_F(EventTest, SubscriptionWhileLastDelegateRunsWaitsForNextRaise)
{
    Recorder a = Make("a"), b = Make("b"), c = Make("c"), late = Make("late");
    // The same priority as above, but added by the last subscriber: once c is running, the raise
    // has nothing further to go to.
    c.newcomer = &late;
    c.newcomerPriority = 10;
    event.AddDelegate(&a, &Recorder::OnEvent, 0);
    event.AddDelegate(&b, &Recorder::OnEvent, 1);
    event.AddDelegate(&c, &Recorder::OnEvent, 2);
    event.Raise();
    EXPECT_EQ(g_calls, (Calls{"a", "b", "c"}));
    g_calls.clear();
    event.Raise();
    EXPECT_EQ(g_calls, (Calls{"a", "b", "c", "late"}));
}

TEST_F(EventTest, ReentrantRaiseRunsTheWholeListAndEndsTheOuterRaise)
{
    Recorder r1 = Make("1"), r2 = Make("2"), r3 = Make("3"), r4 = Make("4");
    r2.raisesLeft = 1;
    event.AddDelegate(&r1, &Recorder::OnEvent, 1);
    event.AddDelegate(&r2, &Recorder::OnEvent, 2);
    event.AddDelegate(&r3, &Recorder::OnEvent, 3);
    event.AddDelegate(&r4, &Recorder::OnEvent, 4);
    event.Raise();
    // The outer raise calls 1 and 2, then the inner one runs 1, 2, 3, 4. The outer does not resume
    // with 3 and 4, so there are six calls and not eight.
    EXPECT_EQ(g_calls, (Calls{"1", "2", "1", "2", "3", "4"}));
}

TEST_F(EventTest, DoubleSubscriptionCallsTwiceAndOneRemovalLeavesOne)
{
    Recorder a = Make("a");
    event.AddDelegate(&a, &Recorder::OnEvent, 0);
    event.AddDelegate(&a, &Recorder::OnEvent, 0);
    event.Raise();
    EXPECT_EQ(g_calls.size(), 2u);
    // One removal takes out one matching subscription, not all of them.
    event.RemoveDelegate(&a, &Recorder::OnEvent);
    g_calls.clear();
    event.Raise();
    EXPECT_EQ(g_calls.size(), 1u);
    event.RemoveDelegate(&a, &Recorder::OnEvent);
    event.RemoveDelegate(&a, &Recorder::OnEvent);  // absent: nothing happens
    EXPECT_TRUE(event.IsEmpty());
}

TEST_F(EventTest, FindDelegateMatchesOwnerAndMember)
{
    Recorder a = Make("a"), b = Make("b");
    event.AddDelegate(&a, &Recorder::OnEvent, 0);
    EXPECT_NE(event.FindDelegate(&a, &Recorder::OnEvent), nullptr);
    // The owner matches but the member does not; the next check has it the other way round.
    EXPECT_EQ(event.FindDelegate(&a, &Recorder::RemoveSelf), nullptr);
    EXPECT_EQ(event.FindDelegate(&b, &Recorder::OnEvent), nullptr);
    // The name a delegate reports when AddDelegate is given none.
    EXPECT_STREQ(event.GetHead()->delegate->GetName(), "UnknownName");
    EXPECT_EQ(event.GetHead()->delegate->GetObject(), &a);
}

struct Listener {
    std::vector<std::pair<std::string, unsigned>> got;
    void OnNamed(const char *name, unsigned value) { got.emplace_back(name, value); }
};

TEST(EventArguments, ArgumentsReachTheMemberUnchanged)
{
    CEvent<const char *, unsigned int> event;
    Listener listener;
    event.AddDelegate(&listener, &Listener::OnNamed, 0);
    event.Raise("Robot01", 42u);
    ASSERT_EQ(listener.got.size(), 1u);
    EXPECT_EQ(listener.got[0].first, "Robot01");
    EXPECT_EQ(listener.got[0].second, 42u);
}

TEST(EventLifetime, DestroyedEventFreesItsSubscriptions)
{
    Tracked tracked;
    // On the heap so that the test decides when the event ends and can look at the count
    // afterwards.
    auto *event = new CEvent<const char *, unsigned int>();
    event->AddDelegate(&tracked, &Tracked::OnNamed, 0);
    event->AddDelegate(&tracked, &Tracked::OnNamed, 1);
    event->Raise("Robot01", 42u);
    EXPECT_EQ(tracked.calls, 2);
    // Both delegates must be alive first, or the zero after the delete would prove nothing.
    ASSERT_EQ(g_liveTrackedDelegates, 2);
    delete event;
    EXPECT_EQ(g_liveTrackedDelegates, 0);  // the nodes go with them (the sanitizer build checks)
}

}  // namespace

namespace {

TEST(EventWrappers, NameTheDelegateOfAnArgumentList)
{
    CEvent<const char *, unsigned int> event;
    Listener listener;
    event.AddDelegate(&listener, &Listener::OnNamed, 0);
    // The cast gives null unless the delegate's real type is the one named through the wrapper, so
    // this ties the two names to the same class.
    const auto *bound = dynamic_cast<const CEventWrapper2<const char *, unsigned int>::CDelegate<Listener> *>(
        event.GetHead()->delegate);
    ASSERT_NE(bound, nullptr);
    EXPECT_TRUE(bound->IsSame(&listener, &Listener::OnNamed));
}

}  // namespace

namespace {

// Each event derives from the base of its argument count, which is the common base of that
// argument list's wrapper.
TEST(EventBases, EachEventDerivesFromTheBaseOfItsArgumentCount)
{
    static_assert(std::is_base_of_v<CEvent0, CEvent<CVoid>>);
    static_assert(std::is_base_of_v<CEvent1<int *>, CEvent<int *>>);
    static_assert(std::is_base_of_v<CEvent2<const char *, unsigned int>, CEvent<const char *, unsigned int>>);
    // Checks for the very same type, which is stricter than the derivation checks above.
    static_assert(std::is_same_v<AEventBase<CEventWrapper1<float>>, CEvent1<float>>);
    CEvent<const char *, unsigned int> event;
    // Subscribing through the base and raising through the derived event must work on one list,
    // and so must the removal through the base below.
    CEvent2<const char *, unsigned int> &base = event;
    Listener listener;
    base.AddDelegate(&listener, &Listener::OnNamed, 0);
    event.Raise("Robot02", 7u);
    ASSERT_EQ(listener.got.size(), 1u);
    EXPECT_EQ(listener.got[0].second, 7u);
    base.RemoveDelegate(&listener, &Listener::OnNamed);
    EXPECT_TRUE(event.IsEmpty());
}

}  // namespace
