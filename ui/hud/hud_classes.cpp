#include "ui/hud/hud_classes.h"

#include "framework/shell/scene_services.h"
#include "framework/scripting/game_class_table.h"
#include "render/wb_render.h"
#include "ui/hud/gui_icon.h"
#include "ui/hud/gui_number.h"
#include "ui/hud/gui_text.h"
#include "ui/hud/hud_panel.h"
#include "ui/hud/image_renderer.h"
#include "ui/hud/object_factory.h"

namespace {

// The level's images, the HUD panel (both one instance each, made with the scene manager)
// and the GUI behaviours levels place.
const GameClassEntry kHudClasses[] = {
    {"CImageRenderer", CImageRenderer::Create, sizeof(CImageRenderer), false, CImageRenderer::RegisterScript},
    {"CHUD", CHUD::Create, sizeof(CHUD), false, CHUD::BindScript},
    {"CGUIIconBehaviour", CGUIIconBehaviour::Create, sizeof(CGUIIconBehaviour), true, CGUIIconBehaviour::BindScript},
    {"CGUINumberBehaviour", CGUINumberBehaviour::Create, sizeof(CGUINumberBehaviour), true,
     CGUINumberBehaviour::BindScript},
    {"CGUITextBehaviour", CGUITextBehaviour::Create, sizeof(CGUITextBehaviour), true, CGUITextBehaviour::BindScript},
};
const CGameClassTableRegistrar g_classes(kHudClasses, std::size(kHudClasses));

// Under a scene manager the three are game-wide managers of their own, made and deleted in the
// game's order of managers; programs without one (tools, tests) make them as services.
void CreateServices()
{
    CImageRenderer::Create();
    CObjectFactory::Create();
    CHUD::Create();
}

void DestroyServices()
{
    CHUD::DestroyInstance();
    CObjectFactory::DestroyInstance();
    CImageRenderer::DestroyInstance();
}

void ConnectToScene(CWbRender *render)
{
    if (CImageRenderer *const images = CImageRenderer::GetExisting())
        images->ConnectEvents(render ? &render->m_EventRenderAdditive : nullptr);
}

void DisconnectFromScene()
{
    // The panel draws on the scene's render singleton, which goes with the scene.
    if (CHUD *const hud = CHUD::GetExisting())
        hud->Hide();
    if (CImageRenderer *const images = CImageRenderer::GetExisting())
        images->DisconnectEvents();
}

const SceneServices kServices = {CreateServices, DestroyServices, ConnectToScene, DisconnectFromScene};
const CSceneServicesRegistrar g_services(&kServices);

}  // namespace

size_t LinkHudClasses() { return std::size(kHudClasses); }
