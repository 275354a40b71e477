// The screen and material effect entities levels name, registered with the class factory.
#include "render/effects/effects_classes.h"

#include "framework/entities/class_factory.h"
#include "framework/scripting/game_class_table.h"
#include "render/effects/light_volume.h"
#include "render/effects/motion_blur.h"
#include "render/effects/uv_anim.h"

namespace {

const GameClassEntry kEffectClasses[] = {
    {"CMotionBlur", CreateEntityOf<CMotionBlur>, sizeof(CMotionBlur), true, nullptr},
    {"CUVAnimController", CreateEntityOf<CUVAnimController>, sizeof(CUVAnimController), true, nullptr},
};
const CGameClassTableRegistrar g_classes(kEffectClasses, std::size(kEffectClasses));

}  // namespace

size_t LinkEffectClasses()
{
    // The light volume has no entity of its own: naming it keeps its resource handler.
    return std::size(kEffectClasses) + LinkLightVolume();
}
