#include "ui/screen/screen_classes.h"

#include <iterator>

#include "game/flow/scene_services.h"
#include "game/objects/game_classes.h"
#include "ui/screen/conversation_hud.h"
#include "ui/screen/fade.h"
#include "ui/screen/show_text_manager.h"

namespace {

// The queued messages (scripts only), the conversation HUD (one instance, handed to the level
// that names it) and the level's fader.
const GameClassEntry kScreenClasses[] = {
    {"CShowTextManager", nullptr, 0, false, CShowTextManager::BindScript},
    {"CConversationHUD", CConversationHUD::Create, sizeof(CConversationHUD), false,
     CConversationHUD::BindScript},
    {"CFade", CreateEntityOf<CFade>, sizeof(CFade), true, CFade::BindScript},
};
const CGameClassTableRegistrar g_classes(kScreenClasses, std::size(kScreenClasses));

void CreateServices() { CConversationHUD::Create(); }

void DestroyServices() { CConversationHUD::DestroyInstance(); }

void ConnectToScene(CWbRender *) { CShowTextManager::Create(); }

void DisconnectFromScene()
{
    // The panel draws on the scene's render singleton, which goes with the scene; a conversation
    // left open gives its focus back with it.
    if (CConversationHUD *const conversation = CConversationHUD::GetExisting())
        conversation->Deactivate();
    CShowTextManager::DestroyInstance();
}

const SceneServices kServices = {CreateServices, DestroyServices, ConnectToScene, DisconnectFromScene};
const CSceneServicesRegistrar g_services(&kServices);

}  // namespace

size_t LinkScreenClasses() { return std::size(kScreenClasses); }
