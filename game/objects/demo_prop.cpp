/*
 * Shows a model as a plain level object: the constructor creates its clump from the packet, later
 * packets have their system commands applied to that clump, and the destructor destroys it.
 * Register and Unregister hand the factory the same create function.
 */
#include "game/objects/demo_prop.h"

#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "framework/entities/class_factory.h"
#include "framework/levels/model_resources.h"
#include "game/objects/clump_life.h"

CDemoProp::CDemoProp(const AttributePacket &packet)
    : CAttributeHandler(packet), m_clump(CreateClumpInSceneFromModel(packet))
{}

CDemoProp::~CDemoProp() { DestroyClumpOutOfWorld(m_clump); }

void CDemoProp::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    ApplySystemCommandsToClump(m_clump, packet);
}

void CDemoProp::Register() { ClassFactory::Register(TypeName(), CreateEntityOf<CDemoProp>, sizeof(CDemoProp), false); }
void CDemoProp::Unregister() { ClassFactory::Unregister(TypeName(), CreateEntityOf<CDemoProp>); }
