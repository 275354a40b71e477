#include "ui/screen/screen_classes.h"

#include <iterator>

#include "framework/scripting/game_class_table.h"
#include "ui/screen/conversation_hud.h"
#include "ui/screen/fade.h"
#include "ui/screen/show_text_manager.h"

namespace {

// The queued messages (scripts only), the conversation HUD (one instance a level, handed the
// packet of the level that names it) and the level's fader.
const GameClassEntry kScreenClasses[] = {
    {"CShowTextManager", nullptr, 0, false, CShowTextManager::BindScript},
    {"CConversationHUD", CConversationHUD::Create, sizeof(CConversationHUD), false,
     CConversationHUD::BindScript},
    {"CFade", CreateEntityOf<CFade>, sizeof(CFade), true, CFade::BindScript},
};
const CGameClassTableRegistrar g_classes(kScreenClasses, std::size(kScreenClasses));

}  // namespace

size_t LinkScreenClasses() { return std::size(kScreenClasses); }
