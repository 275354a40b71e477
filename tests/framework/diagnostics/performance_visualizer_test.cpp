/*
 * Registers CPerformanceVisualizer with the class factory, creates it by name from a packet and
 * checks that the packet leaves no trace on it. The packet holds a flag command for the base
 * section and two commands for the class's own section, so a reader of either would have something
 * to apply. Creation returns the handler base class, and a dynamic_cast reaches the item list.
 */
#include "framework/diagnostics/performance_visualizer.h"
#include "framework/entities/attribute_handler.h"

#include "framework/entities/class_factory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Any attributes at all: the visualizer ignores its packet and shows nothing.
TEST(PerformanceVisualizer, IsCreatedAndDeletedWithoutEffect)
{
    ClassFactory::Register(CPerformanceVisualizer::TypeName(), CPerformanceVisualizer::Create,
                           sizeof(CPerformanceVisualizer), true);
    // Pooled: the object's size rounded up to the next multiple of 64 bytes.
    const uint32_t size = sizeof(CPerformanceVisualizer);
    const uint32_t pool = ClassFactory::GetPoolSize("CPerformanceVisualizer");
    // Together the three checks admit a single value: a size of 100 passes only with 128, and a
    // size of 128 only with 128.
    EXPECT_EQ(pool % 64, 0u);
    EXPECT_GE(pool, size);
    EXPECT_LT(pool - size, 64u);
    const std::vector<uint8_t> bytes = AttributePacketWriter("CPerformanceVisualizer")
                                           .InstanceId({{9, 8, 7, 6}})
                                           .Section("CAttributeHandler")
                                           .CommandUInt32(RWS::CAttributeHandler::kCmdSetFlag, 1)
                                           .Section("CPerformanceVisualizer")
                                           .CommandUInt32(3, 42)
                                           .CommandString(9, "anything")
                                           .Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    RWS::CAttributeHandler *const handler = ClassFactory::CreateByName("CPerformanceVisualizer", packet);
    ASSERT_NE(handler, nullptr);
    EXPECT_STREQ(handler->GetClassName(), "CPerformanceVisualizer");
    EXPECT_EQ(handler->GetFlags(), 0u);  // not even the base section is read
    const auto *const visualizer = dynamic_cast<CPerformanceVisualizer *>(handler);
    ASSERT_NE(visualizer, nullptr);
    EXPECT_EQ(visualizer->GetItems().GetCount(), 0);
    EXPECT_EQ(visualizer->GetItems().GetCapacity(), 200);  // room for 200 profiler items
    // The object came from the factory's pool, so DeleteEntity releases it instead of a delete
    // expression. The visualizer pointer names the same object and ends with it.
    handler->DeleteEntity();
}

}  // namespace
