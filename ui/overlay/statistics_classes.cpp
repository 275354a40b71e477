/*
 * Registers the counters, the statistics screen and the stopwatch through static registrar
 * objects, so defining them is enough to run the registration at static initialisation.
 * CStatistics has no create function and size 0: it is only bound to scripts by its row, and its
 * one instance comes and goes through the service callbacks.
 */
#include "ui/overlay/statistics_classes.h"

#include "framework/shell/scene_services.h"
#include "framework/scripting/game_class_table.h"
#include "ui/overlay/statistics.h"
#include "ui/overlay/stat_screen.h"
#include "ui/overlay/stop_watch.h"

#include <iterator>

namespace {

// The counters (scripts only, through their global), and the level's statistics screen,
// stopwatches and cut-scenes.
const GameClassEntry kStatisticsClasses[] = {
    {"CStatistics", nullptr, 0, false, CStatistics::BindScript},
    {"CStatScreen", CreateEntityOf<CStatScreen>, sizeof(CStatScreen), true, CStatScreen::BindScript},
    {"CStopWatch", CreateEntityOf<CStopWatch>, sizeof(CStopWatch), true, CStopWatch::BindScript},
};
// Takes the row count from the table itself, so adding a row needs no second change.
const CGameClassTableRegistrar g_classes(kStatisticsClasses, std::size(kStatisticsClasses));

void CreateServices() { CStatistics::Create(); }

void DestroyServices() { CStatistics::DestroyInstance(); }

const SceneServices kServices = {CreateServices, DestroyServices, nullptr, nullptr, nullptr};
const CSceneServicesRegistrar g_services(&kServices);

}  // namespace

size_t LinkStatisticsClasses() { return std::size(kStatisticsClasses); }
