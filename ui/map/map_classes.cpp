/*
 * Registers CGUIMap with the game class table through a static object, and offers a function that
 * links it in.
 */
#include "ui/map/map_classes.h"

#include "framework/scripting/game_class_table.h"
#include "ui/map/gui_map.h"

namespace {

const GameClassEntry kMapClasses[] = {
    {"CGUIMap", CreateEntityOf<CGUIMap>, sizeof(CGUIMap), true, CGUIMap::BindScript},
};
const CGameClassTableRegistrar g_classes(kMapClasses, std::size(kMapClasses));

}  // namespace

size_t LinkMapClasses() { return std::size(kMapClasses); }
