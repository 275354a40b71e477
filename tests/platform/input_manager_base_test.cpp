// The focus stack and the action words: who is answered, triggers read and cleared per reader,
// held keys across focus changes, the pool's reuse of ids and the checks on every id.
#include "platform/input_manager_base.h"

#include <gtest/gtest.h>

namespace {

// The tests drive CInputManagerBase with no device behind it, through a subclass whose overrides
// do nothing. UpdateAction and SetAnalogValue put state in, and it is read back under a reader's
// id. AcquireFocus hands out an id from a pool and puts it on top of a stack; of the ids on the
// stack only the top one is answered, while the listeners -1 and -2 hear buttons and triggers
// whoever is on top. A press marks a trigger separately for the owner and each listener, and a
// change of focus clears those marks but leaves held buttons down.
class TestInputManager : public CInputManagerBase {
public:
    void Reserved() override {}
    bool IsRumbleEnabled() override { return false; }
    void SetRumbleEnabled(bool) override {}
    void Rumble(float, int32_t, bool) override {}
};

// An id inside the accepted range; BadIdsAreRefused covers -1 and 44, which lie outside it.
constexpr int32_t kAction = 20;

TEST(InputManagerBase, EmptyStackAnswersOnlyTheListeners)
{
    TestInputManager input;
    input.UpdateAction(kAction, true);
    input.SetAnalogValue(0, 0.5f);
    EXPECT_TRUE(input.IsButtonDown(-1, kAction));
    EXPECT_TRUE(input.IsButtonDown(-2, kAction));
    // Id 0 belongs to the pool but has not been acquired, so it gets no answer.
    EXPECT_FALSE(input.IsButtonDown(0, kAction));
    EXPECT_TRUE(input.IsKeyTrigged(-1, kAction));
    EXPECT_TRUE(input.IsKeyTrigged(-2, kAction));
    EXPECT_FALSE(input.IsKeyTrigged(0, kAction));
    // Axes have no listeners: even -1 and -2 read zero, although 0.5 is stored.
    for (int32_t id : {-2, -1, 0, 5})
        EXPECT_EQ(input.GetAnalogValue(id, 0), 0.0f) << id;
}

TEST(InputManagerBase, TriggersAreReadAndClearedPerReader)
{
    TestInputManager input;
    const int32_t owner = input.AcquireFocus();
    input.UpdateAction(kAction, true);
    EXPECT_TRUE(input.IsKeyTrigged(owner, kAction));
    EXPECT_FALSE(input.IsKeyTrigged(owner, kAction));  // the second read in the same tick
    EXPECT_TRUE(input.IsKeyTrigged(-1, kAction));      // still there for each listener, once
    EXPECT_FALSE(input.IsKeyTrigged(-1, kAction));
    EXPECT_TRUE(input.IsKeyTrigged(-2, kAction));
    EXPECT_FALSE(input.IsKeyTrigged(-2, kAction));
    input.UpdateAction(kAction, true);  // still held: no new trigger
    EXPECT_FALSE(input.IsKeyTrigged(owner, kAction));
    EXPECT_TRUE(input.IsButtonDown(owner, kAction));
    // A trigger comes from the change from up to down, so the release is needed before the second
    // press can count.
    input.UpdateAction(kAction, false);
    input.UpdateAction(kAction, true);
    EXPECT_TRUE(input.IsKeyTrigged(owner, kAction));
}

TEST(InputManagerBase, APressReleasedBeforeAnyReadIsLost)
{
    TestInputManager input;
    const int32_t owner = input.AcquireFocus();
    input.UpdateAction(kAction, true);
    input.UpdateAction(kAction, false);
    // The release takes the unread trigger away with the held bit, for the owner and the listener
    // alike.
    EXPECT_FALSE(input.IsKeyTrigged(owner, kAction));
    EXPECT_FALSE(input.IsKeyTrigged(-1, kAction));
}

TEST(InputManagerBase, AButtonHeldAcrossAFocusChangeIsDownButNotTriggeredForTheNewOwner)
{
    TestInputManager input;
    const int32_t scene = input.AcquireFocus();
    input.UpdateAction(kAction, true);
    // Acquiring puts menu above scene and clears the triggers, so the press that opened a menu
    // does not also act inside it.
    const int32_t menu = input.AcquireFocus();
    EXPECT_TRUE(input.IsButtonDown(menu, kAction));
    EXPECT_FALSE(input.IsKeyTrigged(menu, kAction));
    // scene is still on the stack, but a covered id reads as if nothing were pressed.
    EXPECT_FALSE(input.IsButtonDown(scene, kAction));
    EXPECT_FALSE(input.IsKeyTrigged(-1, kAction));  // every trigger went with the change
    input.UnAcquireFocus(menu);
    EXPECT_EQ(input.GetFocusOwner(), scene);
    EXPECT_TRUE(input.IsButtonDown(scene, kAction));
    // The button was never released, so returning to scene raises no new trigger.
    EXPECT_FALSE(input.IsKeyTrigged(scene, kAction));
}

TEST(InputManagerBase, OnlyTheOwnerReadsAxes)
{
    TestInputManager input;
    const int32_t first = input.AcquireFocus();
    const int32_t second = input.AcquireFocus();
    input.SetAnalogValue(5, -2.0f);
    // The value comes back as it was set; -2.0 is not limited to -1..1.
    EXPECT_EQ(input.GetAnalogValue(second, 5), -2.0f);
    EXPECT_EQ(input.GetAnalogValue(first, 5), 0.0f);
}

TEST(InputManagerBase, AReleasedIdIsHandedOutAgainFirst)
{
    TestInputManager input;
    const int32_t first = input.AcquireFocus();
    const int32_t second = input.AcquireFocus();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // This id lies below the top, so removing it leaves the owner alone.
    input.UnAcquireFocus(first);
    EXPECT_EQ(input.GetFocusOwner(), second);
    // The freed 0 is preferred to the unused 2. It goes on top of second, which brings the depth
    // back to 2.
    EXPECT_EQ(input.AcquireFocus(), first);
    EXPECT_EQ(input.GetFocusStackDepth(), 2);
}

TEST(InputManagerBase, TheSeventeenthAcquireIsRefusedAndChangesNothing)
{
    TestInputManager input;
    // A fresh pool hands out its ids in rising order, 0 to 15.
    for (int i = 0; i < CInputManagerBase::kFocusIdCount; ++i)
        ASSERT_EQ(input.AcquireFocus(), i);
    input.UpdateAction(kAction, true);
    EXPECT_EQ(input.AcquireFocus(), CInputManagerBase::kNoFocusId);
    EXPECT_EQ(input.GetFocusStackDepth(), 16);
    EXPECT_EQ(input.GetFocusOwner(), 15);
    EXPECT_TRUE(input.IsKeyTrigged(15, kAction));  // the refused acquire cleared no trigger
    // A caller that keeps the refused id gets no input at all, as it is neither on the stack nor a
    // listener.
    EXPECT_FALSE(input.IsButtonDown(CInputManagerBase::kNoFocusId, kAction));
    EXPECT_FALSE(input.IsKeyTrigged(CInputManagerBase::kNoFocusId, kAction));
    input.UnAcquireFocus(CInputManagerBase::kNoFocusId);
    EXPECT_EQ(input.GetFocusStackDepth(), 16);
    // Id 3 is in the middle of a full stack. Releasing it frees the only place, so the next
    // acquire must return 3.
    input.UnAcquireFocus(3);
    EXPECT_EQ(input.AcquireFocus(), 3);
}

TEST(InputManagerBase, BadIdsAreRefused)
{
    TestInputManager input;
    const int32_t owner = input.AcquireFocus();
    input.UpdateAction(kAction, true);
    for (int32_t action : {-1, 44, 1000, INT32_MIN}) {
        input.UpdateAction(action, true);
        EXPECT_FALSE(input.IsButtonDown(owner, action)) << action;
        EXPECT_FALSE(input.IsKeyTrigged(owner, action)) << action;
        // Asking for the word of a bad id gives 0 and does not reach outside the table.
        EXPECT_EQ(input.GetActionWord(action), 0u);
    }
    // Axis 5 is accepted in OnlyTheOwnerReadsAxes, so 6 is the nearest one refused above it.
    for (int32_t axis : {-1, 6, 99}) {
        input.SetAnalogValue(axis, 1.0f);
        EXPECT_EQ(input.GetAnalogValue(owner, axis), 0.0f) << axis;
    }
    // kAction is really held here, so a reader id that slipped through the check would show up as
    // true.
    for (int32_t id : {16, 17, -3, -100, INT32_MAX})
        EXPECT_FALSE(input.IsButtonDown(id, kAction)) << id;
}

// An id that is not in use, a pool id or any other (the listeners, the refused acquire's, ids
// outside 0..15), leaves the stack and the pool as they are and clears every trigger, the
// listeners' too; the held bits stay.
TEST(InputManagerBase, ReleasingAnIdNotInUseClearsTriggersAndKeepsTheStackAndThePool)
{
    for (int32_t id : {7, 15, 16, 17, CInputManagerBase::kListenerA, CInputManagerBase::kListenerB,
                       CInputManagerBase::kNoFocusId, -100, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(id);
        // A new manager for each id, so every round starts with one owner and unread triggers.
        TestInputManager input;
        const int32_t owner = input.AcquireFocus();
        input.UpdateAction(kAction, true);
        input.UnAcquireFocus(id);
        EXPECT_EQ(input.GetFocusOwner(), owner);
        EXPECT_EQ(input.GetFocusStackDepth(), 1);
        EXPECT_EQ(input.GetFocusIdsInUse(), 1);
        // Equal to kHeld exactly, so no trigger bit of any reader is left in the word.
        EXPECT_EQ(input.GetActionWord(kAction), CInputManagerBase::kHeld);
        EXPECT_TRUE(input.IsButtonDown(owner, kAction));
        EXPECT_FALSE(input.IsKeyTrigged(owner, kAction));
        EXPECT_FALSE(input.IsKeyTrigged(CInputManagerBase::kListenerA, kAction));
        EXPECT_FALSE(input.IsKeyTrigged(CInputManagerBase::kListenerB, kAction));
        // Only 0 is taken, so 1 is next. Had the release put 7 or 15 back into the pool, that id
        // would be handed out first.
        EXPECT_EQ(input.AcquireFocus(), 1);
    }
}

TEST(InputManagerBase, ClearTriggersKeepsHeldBits)
{
    TestInputManager input;
    const int32_t owner = input.AcquireFocus();
    input.UpdateAction(kAction, true);
    input.ClearTriggers();
    // Comparing the whole word shows the listeners' trigger bits are gone as well as the owner's.
    EXPECT_EQ(input.GetActionWord(kAction), uint32_t(CInputManagerBase::kHeld));
    EXPECT_TRUE(input.IsButtonDown(owner, kAction));
}

}  // namespace
