#include "ui/screen/screen_classes.h"

#include <iterator>

#include "game/flow/game_manager.h"
#include "game/objects/game_classes.h"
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

// The texts and the conversation panel are managers of each level, made and deleted with its
// scene in the game's order of managers.
[[maybe_unused]] const bool g_slots = [] {
    SetLevelManagerSlot(LevelManager::ShowTextManager, SingletonSlot<CShowTextManager>());
    SetLevelManagerSlot(LevelManager::ConversationHud, SingletonSlot<CConversationHUD>());
    return true;
}();

}  // namespace

size_t LinkScreenClasses() { return std::size(kScreenClasses); }
