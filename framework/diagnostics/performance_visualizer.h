// CPerformanceVisualizer: an entity a level may place to show the profiler's sections. It
// holds a list with room for 200 profiler items, which nothing fills, and draws nothing.
#pragma once

#include "framework/diagnostics/realtime_profiler.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/fixed_list.h"

class CPerformanceVisualizer : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static constexpr int kItemCapacity = 200;

    // Name getters.
    static const char *TypeName() { return "CPerformanceVisualizer"; }
    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }

    // The packet holds nothing for this class: it is ignored, base sections included.
    void HandleAttributes(const AttributePacket &) override {}
    const CFixedList<CRealtimeProfilerItem *, 20> &GetItems() const { return m_items; }

    // Create function (class factory).
    static RWS::CAttributeHandler *Create(const AttributePacket &packet);
    explicit CPerformanceVisualizer(const AttributePacket &packet);

    ~CPerformanceVisualizer() override = default;

private:
    CFixedList<CRealtimeProfilerItem *, 20> m_items;
};
