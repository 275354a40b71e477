// The services the lower layers ask of the game: the game's start-up (as the game's main runs it)
// installs every one of them, and each answers from the game's own objects.
#include "app/startup/game_startup.h"
#include "game/registration/game_services.h"
#include "render/render_services.h"
#include "ui/text/localization_manager.h"

#include <gtest/gtest.h>

namespace {

TEST(GameServices, TheStartUpInstallsEveryServiceTheLowerLayersAsk)
{
    PrepareGameProcess(1);
    EXPECT_TRUE(AreGameServicesInstalled());
    EXPECT_NE(GetRenderServices(), nullptr);
}

TEST(GameServices, TheVideoLanguageIsTheLocalisationsAndTheFirstWithoutOne)
{
    PrepareGameProcess(1);
    const IRenderServices *const services = GetRenderServices();
    ASSERT_NE(services, nullptr);
    ASSERT_EQ(CLocalizationManager::GetExisting(), nullptr);
    EXPECT_EQ(services->CurrentLanguage(), 0);
    CLocalizationManager *const localisation = CLocalizationManager::Create();
    EXPECT_EQ(services->CurrentLanguage(), localisation->GetLanguage());
    CLocalizationManager::DestroyInstance();
}

}  // namespace
