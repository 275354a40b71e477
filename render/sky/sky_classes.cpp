// The sky entities levels name, registered with the class factory.
#include "render/sky/sky_classes.h"

#include "framework/entities/class_factory.h"
#include "framework/scripting/game_class_table.h"
#include "render/sky/sky_dome.h"
#include "render/sky/thunder.h"

namespace {

const GameClassEntry kSkyClasses[] = {
    {"CSkyDome", CreateEntityOf<CSkyDome>, sizeof(CSkyDome), true, nullptr},
    {"CThunder", CreateEntityOf<CThunder>, sizeof(CThunder), true, nullptr},
};
// Registers the table as a side effect of constructing this object.
const CGameClassTableRegistrar g_classes(kSkyClasses, std::size(kSkyClasses));

}  // namespace

// The registrar has internal linkage, so a reference to this function is what pulls the object
// file out of a static library.
size_t LinkSkyClasses() { return std::size(kSkyClasses); }
