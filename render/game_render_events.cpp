/*
 * Keeps borrowed pointers to the renderer's events in one shared record, so that other objects can
 * reach them without the renderer itself. Callers must expect null before installation and after
 * Remove.
 */
#include "render/game_render_events.h"

namespace {

// The events of the renderer that exists (there is at most one), or none.
struct LentEvents {
    CEvent<CVoid> *preRender = nullptr;
    CEvent<CVoid> *postRender = nullptr;
    CEvent<RwCamera *> *renderWorld = nullptr;
    CEvent<RwCamera *> *renderFader = nullptr;
};

// Built on first use, so it is ready even for calls made during static initialisation.
LentEvents &Lent()
{
    static LentEvents events;
    return events;
}

}  // namespace

void CGameRenderEvents::Install(CEvent<CVoid> *preRender, CEvent<CVoid> *postRender, CEvent<RwCamera *> *renderWorld)
{
    Lent().preRender = preRender;
    Lent().postRender = postRender;
    Lent().renderWorld = renderWorld;
}

// Clears the fader event too, although InstallFader sets it separately from Install.
void CGameRenderEvents::Remove() { Lent() = LentEvents{}; }
void CGameRenderEvents::InstallFader(CEvent<RwCamera *> *renderFader) { Lent().renderFader = renderFader; }
CEvent<RwCamera *> *CGameRenderEvents::RenderFader() { return Lent().renderFader; }
CEvent<CVoid> *CGameRenderEvents::PreRender() { return Lent().preRender; }
CEvent<CVoid> *CGameRenderEvents::PostRender() { return Lent().postRender; }
CEvent<RwCamera *> *CGameRenderEvents::RenderWorld() { return Lent().renderWorld; }
