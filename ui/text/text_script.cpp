// Script access to the text renderer and the localisation manager. The methods that take
// tables read the call's arguments directly: argument 1 is the object table, then the text
// id, the table of argument strings, the position or rectangle table and the colour table.
#include "ui/text/text_script.h"

#include <string>
#include <vector>

#include "framework/binder/script_binder.h"
#include "framework/binder/script_readers.h"
#include "ui/text/localization_manager.h"
#include "ui/text/text_renderer.h"

namespace {

constexpr const char *kRendererType = "CTextRenderer*";
constexpr const char *kRendererGlobal = "CTextRenderer";
constexpr const char *kManagerType = "CLocalizationManager*";
constexpr const char *kManagerGlobal = "CLocalizationManager";

// The argument strings, kept alive for the call.
struct Arguments {
    // Must be filled before args, which points into these strings, and must not change afterwards.
    // A copied Arguments would still point into the strings of its source.
    std::vector<std::string> strings;
    TextArgs args;
    Arguments(scr_State *L, int index) : strings(ScriptReadStringArray(L, index))
    {
        for (const std::string &s : strings) {
            args.push_back(s.c_str());
        }
    }
};

// Fields "r", "g", "b", "a": a missing or non-number channel is 255, as is every channel of a
// missing table.
TextColour ReadColour(scr_State *L, int index)
{
    // The pushes below move the stack top, so a relative index such as -1 would soon name another
    // value.
    index = ScriptAbsoluteIndex(L, index);
    TextColour colour = {255, 255, 255, 255};
    if (!scr_istable(L, index)) {
        return colour;
    }
    uint8_t *const channels[] = {&colour.red, &colour.green, &colour.blue, &colour.alpha};
    const char *const names[] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i) {
        scr_pushstring(L, names[i]);
        // Replaces the pushed name by the field's value, so the single pop below leaves the stack
        // as it was, whatever the type of the value.
        scr_gettable(L, index);
        if (scr_type(L, -1) == SCR_TNUMBER) {
            *channels[i] = static_cast<uint8_t>(ScriptReadInt(L, -1));
        }
        scr_pop(L, 1);
    }
    return colour;
}

TextRect ReadRect(scr_State *L, int index)
{
    const ScriptRect r = ScriptReadRectTable(L, index);
    return TextRect{r.x, r.y, r.w, r.h};
}

// Null when no renderer exists; each script function below tests for that, so a call then draws
// nothing or yields 0.
CTextRenderer *Renderer() { return CTextRenderer::GetExisting(); }

// The object table in argument 1 is not read, as the singleton is used instead. The renderer
// copies the formatted characters into its queue, so the argument strings may go when this
// returns. The 0 is the number of results given to the script.
int RenderFormattedText(scr_State *L)
{
    const Arguments arguments(L, 3);
    const ScriptVector2 at = ScriptReadVector2Table(L, 4);
    if (CTextRenderer *const renderer = Renderer()) {
        renderer->RenderFormattedText(ScriptReadInt(L, 2), arguments.args, at.x, at.y, ReadColour(L, 5));
    }
    return 0;
}

// Argument 4 is a rectangle here, and the text is stretched to its width and height.
int RenderScaledFormattedText(scr_State *L)
{
    const Arguments arguments(L, 3);
    if (CTextRenderer *const renderer = Renderer()) {
        renderer->RenderScaledFormattedText(ScriptReadInt(L, 2), arguments.args, ReadRect(L, 4), ReadColour(L, 5));
    }
    return 0;
}

// Takes the same arguments as the scaled form, but the rectangle's width limits the lines instead
// of stretching them.
int RenderWordwrappedFormattedText(scr_State *L)
{
    const Arguments arguments(L, 3);
    if (CTextRenderer *const renderer = Renderer()) {
        renderer->RenderWordwrappedFormattedText(ScriptReadInt(L, 2), arguments.args, ReadRect(L, 4), ReadColour(L, 5));
    }
    return 0;
}

int GetFormattedTextWidth(scr_State *L)
{
    const Arguments arguments(L, 3);
    CTextRenderer *const renderer = Renderer();
    // A number is pushed in either case, because the return value of 1 promises the script one
    // result.
    scr_pushnumber(L, renderer ? renderer->GetFormattedTextWidth(ScriptReadInt(L, 2), arguments.args) : 0.0f);
    return 1;
}

// Sets the "Languages" field of the table on the stack top to the list of language ids.
void FillLanguageIds(scr_State *L, const std::vector<std::string> &ids)
{
    // The key goes on before the new table, so that the closing scr_settable finds key and value
    // on top and the target at -3. It takes both off, leaving the target on top again.
    scr_pushstring(L, "Languages");
    scr_newtable(L);
    // Script lists count from 1, so the first language gets key 1.
    int key = 1;
    for (const std::string &id : ids) {
        scr_pushstring(L, id.c_str());
        scr_rawseti(L, -2, key++);
    }
    scr_settable(L, -3);
}

// Every state the manager's global reaches gets its language list with it.
void FillLanguages(scr_State *L, IObject *object)
{
    // The downcast holds because this function is registered only by PublishLocalizationManager,
    // together with a manager.
    FillLanguageIds(L, static_cast<CLocalizationManager *>(object)->GetLanguageIds());
}

// The type names are compile-time constants, so these two objects can use them however static
// initialisation is ordered between files.
const CScriptTypeRegistration g_rendererRegistration(kRendererType, text_script::BindTextRenderer);
const CScriptTypeRegistration g_managerRegistration(kManagerType, text_script::BindLocalizationManager);

}  // namespace

namespace text_script {

// The class table comes first, as the entries are added to it by type name. Calls that take tables
// are registered as raw functions reading the script stack; Clear and GetFontHeight need no such
// reading and are bound as methods directly.
void BindTextRenderer()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    binder->CreateClassTable(kRendererType);
    binder->AddMethod<CTextRenderer>(kRendererType, &CTextRenderer::Clear, "Clear");
    binder->AddFunction(kRendererType, RenderFormattedText, "RenderFormattedText");
    binder->AddFunction(kRendererType, RenderScaledFormattedText, "RenderScaledFormattedText");
    binder->AddFunction(kRendererType, RenderWordwrappedFormattedText, "RenderWordwrappedFormattedText");
    binder->AddFunction(kRendererType, GetFormattedTextWidth, "GetFormattedTextWidth");
    binder->AddMethod<CTextRenderer>(kRendererType, &CTextRenderer::GetFontHeight, "GetFontHeight");
}

void BindLocalizationManager()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    binder->CreateClassTable(kManagerType);
    binder->AddMethod<CLocalizationManager>(kManagerType, &CLocalizationManager::GetLanguage, "GetLanguage");
    binder->AddMethod<CLocalizationManager>(kManagerType, &CLocalizationManager::SetLanguage, "SetLanguage");
    binder->AddMethod<CLocalizationManager>(kManagerType, &CLocalizationManager::GetFontSize, "GetFontSize");
}

// Runs from the renderer's constructor, so the object is published before its creator has called
// Activate.
void PublishTextRenderer(CTextRenderer *renderer)
{
    if (renderer) {
        CScriptBinder::GetInstance()->SetGlobal(renderer, kRendererType, kRendererGlobal);
    }
}

void PublishLocalizationManager(CLocalizationManager *manager)
{
    if (manager) {
        // FillLanguages goes along so that the global's table receives its "Languages" list.
        CScriptBinder::GetInstance()->SetGlobal(manager, kManagerType, kManagerGlobal, FillLanguages);
    }
}

void RemoveGlobal(const char *name)
{
    // Withdrawal runs from destructors, so it must not bring a binder into being just to remove a
    // name from it.
    if (CScriptBinder *const binder = CScriptBinder::GetExisting()) {
        binder->RemoveGlobal(name);
    }
}

}  // namespace text_script

// Replaces the "Languages" list in the current script state with a new table; a script that kept
// the old list does not see the change. If the global is not a table nothing is written, and the
// pop still removes what was pushed.
void CLocalizationManager::BuildLanguagesTable()
{
    CScriptBinder *const binder = CScriptBinder::GetExisting();
    scr_State *const L = binder ? binder->GetState() : nullptr;
    if (!L)
        return;
    ScriptPushGlobal(L, kManagerGlobal);
    if (scr_istable(L, -1)) {
        FillLanguageIds(L, GetLanguageIds());
    }
    scr_pop(L, 1);
}
