#include "game/registration/game_registration.h"

#include "framework/diagnostics/performance_visualizer.h"
#include "framework/scripting/debug_renderer.h"
#include "game/actors/actor_classes.h"
#include "game/boss/geekdorf.h"
#include "game/enemies/enemy_classes.h"
#include "game/robots/enemy.h"
#include "game/flow/progress_indicator.h"
#include "game/flow/save_game_data.h"
#include "game/flow/scripted_game_object.h"
#include "game/objects/game_classes.h"
#include "game/player/pickup_point.h"
#include "game/player/player_classes.h"
#include "game/props/props_classes.h"
#include "game/registration/game_services.h"
#include "game/registration/manager_slots.h"
#include "game/hud/game_hud_classes.h"
#include "render/effects/effects_classes.h"
#include "render/particles/particle_system.h"
#include "render/render_classes.h"
#include "render/sky/sky_classes.h"
#include "render/video/video_classes.h"
#include "ui/hud/hud_classes.h"
#include "ui/map/map_classes.h"
#include "ui/overlay/overlay_classes.h"
#include "ui/overlay/statistics_classes.h"
#include "ui/screen/screen_classes.h"

namespace {

// Entity classes of the framework that levels may place. Their own files register them too,
// but only when something links those files in; listing them here makes sure the game has
// them. The factory and the binder keep the first registration of a name, and both are the
// same functions.
const GameClassEntry kFrameworkEntityClasses[] = {
    {"CDebugRenderer", CDebugRenderer::Create, sizeof(CDebugRenderer), true, CDebugRenderer::BindScript},
    {"CPerformanceVisualizer", CPerformanceVisualizer::Create, sizeof(CPerformanceVisualizer), true, nullptr},
};

const CGameClassTableRegistrar g_registration(kFrameworkEntityClasses, std::size(kFrameworkEntityClasses));

}  // namespace

size_t LinkGameClasses()
{
    LinkGameObjectClasses();
    LinkGameFlowClasses();
    LinkRenderClasses();
    LinkSkyClasses();
    LinkEffectClasses();
    LinkVideoClasses();
    LinkGameActorClasses();
    LinkGamePlayerClasses();
    LinkPickupClasses();
    LinkGameEnemyClasses();
    LinkGameRobotClasses();
    LinkGameBossClasses();
    LinkParticleClasses();
    LinkHudClasses();
    LinkScreenClasses();
    LinkOverlayClasses();
    LinkGamePropsClasses();
    LinkMapClasses();
    LinkStatisticsClasses();
    LinkProgressIndicatorClasses();
    LinkSaveGameClasses();
    LinkGameHudClasses();
    FillRenderAndUiManagerSlots();
    FillAudioManagerSlots();
    InstallGameServices();
    return CGameClassTable::GetEntries().size();
}
