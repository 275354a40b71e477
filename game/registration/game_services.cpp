#include "game/registration/game_services.h"

#include "render/render_services.h"
#include "ui/text/localization_manager.h"

namespace {

class CGameRenderServices final : public IRenderServices {
public:
    int32_t CurrentLanguage() const override
    {
        const CLocalizationManager *const localisation = CLocalizationManager::GetExisting();
        return localisation ? localisation->GetLanguage() : 0;
    }
};

// Stateless: one for the whole program, never destroyed before the lower layers stop asking.
const CGameRenderServices kRenderServices;

}  // namespace

void InstallGameServices() { SetRenderServices(&kRenderServices); }

bool AreGameServicesInstalled() { return GetRenderServices() != nullptr; }
