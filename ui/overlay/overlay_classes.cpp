#include "ui/overlay/overlay_classes.h"

#include <iterator>

#include "framework/scripting/game_class_table.h"
#include "ui/overlay/briefing_screen.h"
#include "ui/overlay/full_text_overlay.h"
#include "ui/overlay/highscore_screen.h"
#include "ui/overlay/screen_text_box.h"

namespace {

// The screens' common base is a class table only: levels name the screens themselves, and the
// box they stand on.
const GameClassEntry kOverlayClasses[] = {
    {"CFullTextOverlay", nullptr, 0, false, CFullTextOverlay::BindScript},
    {"CBriefingScreen", CreateEntityOf<CBriefingScreen>, sizeof(CBriefingScreen), true, CBriefingScreen::BindScript},
    {"CHighscoreScreen", CreateEntityOf<CHighscoreScreen>, sizeof(CHighscoreScreen), true,
     CHighscoreScreen::BindScript},
    {"CScreenTextBox", CreateEntityOf<CScreenTextBox>, sizeof(CScreenTextBox), true, CScreenTextBox::BindScript},
};
const CGameClassTableRegistrar g_classes(kOverlayClasses, std::size(kOverlayClasses));

}  // namespace

size_t LinkOverlayClasses() { return std::size(kOverlayClasses); }
