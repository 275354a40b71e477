/*
 * Checks message registration, linking and delivery with receivers that write their tag to a
 * shared list, so the order of delivery can be compared afterwards. A test registers an id, links
 * receivers, sends, and then unlinks them before it unregisters the id, because the receivers are
 * locals.
 */
#include "framework/messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Outlives the single test, so each test that sends clears it first.
std::vector<int> g_order;

class Receiver : public RWS::CEventHandler {
public:
    explicit Receiver(int tag, uint32_t result = 0) : m_tag(tag), m_result(result) {}
    void HandleEvents(const EventMessage &message) override
    {
        g_order.push_back(m_tag);
        // The message arrives as const, but the result is the receiver's answer to the sender: a
        // nonzero value ends the delivery.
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
    // 'a' is 0x61; shifted left by one it is 0xC2, and 0xC2 xor 0x62 is 0xA0.
    EXPECT_EQ(HashString("ab"), 0xA0u);
    // The character counts as -128, and sign extension fills the upper 24 bits.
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
    EXPECT_EQ(g_order, (std::vector<int>{2, 4, 3, 1}));
    for (Receiver *r : {&low, &high, &equalOld, &equalNew})
        UnLinkMsg(r, id);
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
    // Has the highest priority, so its missing tag shows that it was skipped and not just cut off
    // by the stopper.
    first.m_enabled = 0;
    LinkMsg(&first, id, nullptr, 3);
    LinkMsg(&stopper, id, nullptr, 2);
    LinkMsg(&last, id, nullptr, 1);
    SendMsgIfLinked(id);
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
    // b is next in line when a unlinks it, so delivery must not follow a link to b saved
    // beforehand.
    a.unlinkOther = &b;
    a.unlinkFrom = &id;
    LinkMsg(&a, id, nullptr, 3);
    LinkMsg(&b, id, nullptr, 2);
    LinkMsg(&c, id, nullptr, 1);
    SendMsgIfLinked(id);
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
    EXPECT_FALSE(LinkMsg(&r, first, "RwCamera*"));
    EXPECT_TRUE(LinkMsg(&r, first, "RwUInt32"));
    EXPECT_TRUE(IsLinked(&r, second));
    UnLinkMsg(&r, first);
    // The record stays alive until its last id is unregistered.
    UnRegisterMsg(first);
    EXPECT_TRUE(second.IsRegistered());
    UnRegisterMsg(second);
}

}  // namespace
