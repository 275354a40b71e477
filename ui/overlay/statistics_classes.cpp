#include "ui/overlay/statistics_classes.h"

#include "game/flow/scene_services.h"
#include "game/objects/game_classes.h"
#include "ui/overlay/cut_scene.h"
#include "ui/overlay/statistics.h"
#include "ui/overlay/statistics_screen.h"
#include "ui/overlay/stopwatch.h"

#include <iterator>

namespace {

// The counters (scripts only, through their global), and the level's statistics screen,
// stopwatches and cut-scenes.
const GameClassEntry kStatisticsClasses[] = {
    {"CStatistics", nullptr, 0, false, CStatistics::BindScript},
    {"CStatScreen", CreateEntityOf<CStatScreen>, sizeof(CStatScreen), true, CStatScreen::BindScript},
    {"CStopWatch", CreateEntityOf<CStopWatch>, sizeof(CStopWatch), true, CStopWatch::BindScript},
    {"CInGameCutScene", CreateEntityOf<CInGameCutScene>, sizeof(CInGameCutScene), true, CInGameCutScene::BindScript},
};
const CGameClassTableRegistrar g_classes(kStatisticsClasses, std::size(kStatisticsClasses));

void CreateServices() { CStatistics::Create(); }

void DestroyServices() { CStatistics::DestroyInstance(); }

const SceneServices kServices = {CreateServices, DestroyServices, nullptr, nullptr, nullptr};
const CSceneServicesRegistrar g_services(&kServices);

}  // namespace

size_t LinkStatisticsClasses() { return std::size(kStatisticsClasses); }
