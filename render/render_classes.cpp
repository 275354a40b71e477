/*
 * Ties the names of camera and render classes to their creators, sizes and script binders in one
 * constant table, which a static registrar takes in during static initialisation.
 */
#include "render/render_classes.h"

#include "framework/entities/class_factory.h"
#include "framework/scripting/game_class_table.h"
#include "render/camera.h"
#include "render/camera_shaker.h"
#include "render/wb_render.h"

namespace {

// The cutscene behaviour has no creator and size 0, so its entry offers only a script binding;
// CWbRenderBehavior is the reverse.
const GameClassEntry kRenderClasses[] = {
    {"CCamera", &CCamera::CreateFromPacket, sizeof(CCamera), false, CCamera::BindScript},
    {"CCameraBehaviorCutscene", nullptr, 0, false, CCameraBehaviorCutscene::BindScript},
    {"CCameraShaker", CreateEntityOf<CCameraShaker>, sizeof(CCameraShaker), true, CCameraShaker::BindScript},
    {"CWbRenderBehavior", CreateEntityOf<CWbRenderBehavior>, sizeof(CWbRenderBehavior), true, nullptr},
};

const CGameClassTableRegistrar g_registration(kRenderClasses, std::size(kRenderClasses));

}  // namespace

size_t LinkRenderClasses() { return std::size(kRenderClasses); }
