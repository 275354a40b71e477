#include "ui/overlay/overlay_classes.h"

#include <iterator>

#include "game/objects/game_classes.h"
#include "ui/overlay/full_text_overlay.h"

namespace {

// The screens' common base is a class table only: levels name the screens themselves.
const GameClassEntry kOverlayClasses[] = {
    {"CFullTextOverlay", nullptr, 0, false, CFullTextOverlay::BindScript},
};
const CGameClassTableRegistrar g_classes(kOverlayClasses, std::size(kOverlayClasses));

}  // namespace

size_t LinkOverlayClasses() { return std::size(kOverlayClasses); }
