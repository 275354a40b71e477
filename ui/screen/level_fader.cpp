/*
 * Defines the fader's destruction event and looks up the fader, null for other entity types.
 */
#include "ui/screen/level_fader.h"

#include "framework/entities/attribute_handler.h"
#include "framework/entities/entity_registry.h"

CEvent<ILevelFader *> FaderDestroyedEvent;

ILevelFader *FindLevelFader() { return dynamic_cast<ILevelFader *>(EntityRegistry::FindByName("FaderStartEnd")); }
