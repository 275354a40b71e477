#include "ui/map/map_classes.h"

#include "game/objects/game_classes.h"
#include "ui/map/gui_map.h"
#include "ui/map/mission_indicator.h"

namespace {

const GameClassEntry kMapClasses[] = {
    {"CGUIMap", CreateEntityOf<CGUIMap>, sizeof(CGUIMap), true, CGUIMap::BindScript},
    {"CMissionIndicator", CreateEntityOf<CMissionIndicator>, sizeof(CMissionIndicator), true,
     CMissionIndicator::BindScript},
};
const CGameClassTableRegistrar g_classes(kMapClasses, std::size(kMapClasses));

}  // namespace

size_t LinkMapClasses() { return std::size(kMapClasses); }
