/*
 * Gives the render layer a language lookup and the framework layer an attribute-update notifier,
 * and reports how full the service records of eight layers are. Both callbacks look up their
 * singleton at the moment they are called, so installing them does not depend on the localisation
 * or the renderer existing yet. The reports share one path: ListGameServices flattens the records
 * into a new list, and the missing and optional queries filter it. A report is therefore a
 * snapshot and does not follow later changes.
 */
#include "game/registration/game_services.h"

#include "audio/audio_services.h"
#include "framework/shared/framework_services.h"
#include "game/objects/gameplay_services.h"
#include "host/os/host_services.h"
#include "physics/physics_services.h"
#include "platform/platform_services.h"
#include "render/render_services.h"
#include "render/wb_render.h"
#include "ui/text/localization_manager.h"
#include "ui/text/ui_services.h"

namespace {

// The language whose soundtracks a video plays: the localisation's, the first without one.
int32_t CurrentLanguage()
{
    const CLocalizationManager *const localisation = CLocalizationManager::GetExisting();
    return localisation ? localisation->GetLanguage() : 0;
}

// The design-mode workspace's attribute updates are told to the renderer while there is one.
void NotifyRendererOfAttributeUpdate()
{
    if (CWbRender *const render = CWbRender::GetExisting())
        render->NotifyAttributeUpdate();
}

void Append(std::vector<GameServiceMember> &list, const char *layer, const ServiceMembers &members)
{
    // The layer prefix keeps members of the same name apart: a member "x" of the layer "ui" is
    // listed as "ui.x".
    for (const ServiceMember &member : members)
        list.push_back({std::string(layer) + "." + member.name, member.set, member.optional});
}

}  // namespace

void InstallGameServices()
{
    GetRenderServices().currentLanguage = CurrentLanguage;
    GetFrameworkServices().attributeUpdated = NotifyRendererOfAttributeUpdate;
}

bool AreGameServicesInstalled()
{
    return GetRenderServices().currentLanguage != nullptr && GetFrameworkServices().attributeUpdated != nullptr;
}

std::vector<GameServiceMember> ListGameServices()
{
    std::vector<GameServiceMember> list;
    Append(list, "host", GetHostServices().Members());
    Append(list, "framework", GetFrameworkServices().Members());
    Append(list, "platform", GetPlatformServices().Members());
    Append(list, "physics", GetPhysicsServices().Members());
    Append(list, "audio", GetAudioServices().Members());
    Append(list, "render", GetRenderServices().Members());
    Append(list, "ui", GetUiServices().Members());
    Append(list, "gameplay", GetGameplayServices().Members());
    return list;
}

std::vector<std::string> MissingGameServices()
{
    std::vector<std::string> missing;
    // An empty optional member is not missing; both flags must be false for a name to be returned.
    for (const GameServiceMember &member : ListGameServices())
        if (!member.set && !member.optional)
            missing.push_back(member.name);
    return missing;
}

std::vector<std::string> OptionalGameServices()
{
    std::vector<std::string> optional;
    // The set flag is not looked at here, so an optional member is listed whether it is filled or
    // empty.
    for (const GameServiceMember &member : ListGameServices())
        if (member.optional)
            optional.push_back(member.name);
    return optional;
}
