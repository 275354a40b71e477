/*
 * Carries objects and draw arguments between the script binder and the HUD classes. Publishing
 * makes sure of a binder through GetInstance, while removal uses only an existing one, so a late
 * destructor does not bring the binder back.
 */
#include "ui/hud/hud_script.h"

#include <cstdint>

#include "framework/binder/script_binder.h"
#include "framework/binder/script_readers.h"
#include "ui/hud/image_renderer.h"

namespace hud_script {

void Publish(IObject *object, const char *typeName, const char *name)
{
    if (object)
        CScriptBinder::GetInstance()->SetGlobal(object, typeName, name);
}

void RemoveGlobal(const char *name, const IObject *holder)
{
    if (CScriptBinder *const binder = CScriptBinder::GetExisting())
        binder->RemoveGlobal(name, holder);
}

void RemoveGlobal(const char *name)
{
    if (CScriptBinder *const binder = CScriptBinder::GetExisting())
        binder->RemoveGlobal(name);
}

ImageRect ReadRect(scr_State *L, int index)
{
    const ScriptRectFloat r = ScriptReadRectTableFloat(L, index);
    return ImageRect{r.x, r.y, r.w, r.h};
}

ImageColour ReadColour(scr_State *L, int index)
{
    // Made absolute first, since each pushed key would shift an index counted from the top.
    index = ScriptAbsoluteIndex(L, index);
    ImageColour colour = {255, 255, 255, 255};
    if (!scr_istable(L, index))
        return colour;
    uint8_t *const channels[] = {&colour.red, &colour.green, &colour.blue, &colour.alpha};
    const char *const names[] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i) {
        scr_pushstring(L, names[i]);
        scr_gettable(L, index);
        if (scr_type(L, -1) == SCR_TNUMBER)
            *channels[i] = static_cast<uint8_t>(ScriptReadInt(L, -1));
        // Pops the value fetched, number or not, leaving the stack as it was found.
        scr_pop(L, 1);
    }
    return colour;
}

}  // namespace hud_script
