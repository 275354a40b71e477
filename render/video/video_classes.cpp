/*
 * Puts the video behaviour in the game's class table and ties clip playback to the window and the
 * scene. Two static registrar objects receive the tables. Creating the services installs the
 * activation handler, which restores a clip's volume or mutes it, and destroying a scene closes a
 * clip that is still open.
 */
#include "render/video/video_classes.h"

#include "audio/audio_system.h"
#include "framework/shared/framework_services.h"
#include "framework/shell/application.h"
#include "framework/shell/scene_services.h"
#include "framework/scripting/game_class_table.h"
#include "render/video/fmv_behavior.h"

namespace {

const GameClassEntry kVideoClasses[] = {
    {"CFMVBehavior", CFMVBehavior::CreateFromPacket, sizeof(CFMVBehavior), false, CFMVBehavior::BindScript},
};
const CGameClassTableRegistrar g_classes(kVideoClasses, std::size(kVideoClasses));

void OnActivation(bool active)
{
    // Without an audio system FmvApplyVolume would fall back to a gain of 1.0, so track volumes
    // are left alone.
    if (!CAudioSystem::GetExisting())
        return;
    if (active)
        FmvApplyVolume();
    else
        FmvMute();
}

void CreateServices() { GetFrameworkServices().activationChanged = OnActivation; }
void DestroyServices() { GetFrameworkServices().activationChanged = nullptr; }

// No clip outlives its scene; the video behaviour is the last of a scene's managers to be made
// and to be deleted.
void SceneDestroyed()
{
    if (CFMVBehavior *const fmv = CFMVBehavior::GetExisting())
        fmv->EndStream();
}


const SceneServices kServices = {CreateServices, DestroyServices, nullptr, SceneDestroyed, nullptr};
const CSceneServicesRegistrar g_services(&kServices);

}  // namespace

size_t LinkVideoClasses() { return std::size(kVideoClasses); }
