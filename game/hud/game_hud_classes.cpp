/*
 * Registers the gauge and the mission indicator in a class table, each with its creation function,
 * size and script binding, so that levels can create them and scripts can call them.
 */
#include "game/hud/game_hud_classes.h"

#include "framework/scripting/game_class_table.h"
#include "game/hud/gui_gauge.h"
#include "game/hud/mission_indicator.h"

#include <iterator>

namespace {

const GameClassEntry kGameHudClasses[] = {
    {"CGUIGauge", CGUIGauge::Create, sizeof(CGUIGauge), true, CGUIGauge::BindScript},
    {"CMissionIndicator", CreateEntityOf<CMissionIndicator>, sizeof(CMissionIndicator), true,
     CMissionIndicator::BindScript},
};
const CGameClassTableRegistrar g_classes(kGameHudClasses, std::size(kGameHudClasses));

}  // namespace

size_t LinkGameHudClasses() { return std::size(kGameHudClasses); }
