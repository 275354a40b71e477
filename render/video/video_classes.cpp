#include "render/video/video_classes.h"

#include "audio/audio_system.h"
#include "framework/shell/application.h"
#include "game/flow/game_manager.h"
#include "game/flow/scene_services.h"
#include "game/objects/game_classes.h"
#include "render/video/fmv_behavior.h"

namespace {

const GameClassEntry kVideoClasses[] = {
    {"CFMVBehavior", CFMVBehavior::CreateFromPacket, sizeof(CFMVBehavior), false, CFMVBehavior::BindScript},
};
const CGameClassTableRegistrar g_classes(kVideoClasses, std::size(kVideoClasses));

void OnActivation(bool active)
{
    if (!CAudioSystem::GetExisting())
        return;
    if (active)
        FmvApplyVolume();
    else
        FmvMute();
}

void CreateServices() { SetActivationObserver(OnActivation); }
void DestroyServices() { SetActivationObserver(nullptr); }
// The video behaviour is the last of a scene's managers to be made and to be deleted.
void SceneBuilt(CWbRender *)
{
    if (!CFMVBehavior::GetExisting()) {
        CFMVBehavior::Create();
        TraceLevelManager(LevelManager::Video, true);
    }
}

void SceneDestroyed()
{
    // No clip outlives its scene.
    if (CFMVBehavior *const fmv = CFMVBehavior::GetExisting())
        fmv->EndStream();
}

void SceneGone()
{
    if (CFMVBehavior::GetExisting()) {
        CFMVBehavior::DestroyInstance();
        TraceLevelManager(LevelManager::Video, false);
    }
}

const SceneServices kServices = {CreateServices, DestroyServices, SceneBuilt, SceneDestroyed, SceneGone};
const CSceneServicesRegistrar g_services(&kServices);

}  // namespace

size_t LinkVideoClasses() { return std::size(kVideoClasses); }
