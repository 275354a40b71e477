// What the HUD's script classes share: publishing an object as a global and reading the
// rectangle and colour tables of draw calls.
#pragma once

struct scr_State;
class IObject;
struct ImageColour;
struct ImageRect;

namespace hud_script {

// The object as the global of that name (remembered by the binder for states made later).
void Publish(IObject *object, const char *typeName, const char *name);
void RemoveGlobal(const char *name);
// The same for the object that published it: a name another object has taken since stays.
void RemoveGlobal(const char *name, const IObject *holder);
// {x=, y=, w=, h=} read as whole numbers; a non-table gives zeros.
ImageRect ReadRect(scr_State *L, int index);
// {r=, g=, b=, a=}: a missing or non-number channel is 255, as is every channel of a non-table.
ImageColour ReadColour(scr_State *L, int index);

}  // namespace hud_script
