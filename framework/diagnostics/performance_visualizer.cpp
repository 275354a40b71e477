/*
 * Registers the class with the class factory during static initialisation, so that an entity can
 * be made from its attribute packet, and gives its item list its capacity on construction.
 */
#include "framework/diagnostics/performance_visualizer.h"

#include "framework/entities/class_factory.h"

namespace {

const ClassFactoryRegistrar g_factoryRegistration(CPerformanceVisualizer::TypeName(), CPerformanceVisualizer::Create,
                                                  sizeof(CPerformanceVisualizer), true);

}  // namespace

RWS::CAttributeHandler *CPerformanceVisualizer::Create(const AttributePacket &packet)
{
    return CreateEntityOf<CPerformanceVisualizer>(packet);
}

CPerformanceVisualizer::CPerformanceVisualizer(const AttributePacket &packet)
    : CAttributeHandler(packet), m_items(kItemCapacity)
{}
