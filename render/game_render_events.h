// The renderer's events, as the objects above the renderer reach them.
#pragma once

#include "framework/shared/event.h"

struct RwCamera;

// The renderer lends its events here for as long as it exists and takes them back (Remove)
// before they die. Objects that subscribe while no renderer is installed make no render
// subscription; a removal finds the events installed at that moment, so a subscription whose
// event has died with its renderer is never touched again.
class CGameRenderEvents {
public:
    static void Install(CEvent<CVoid> *preRender, CEvent<CVoid> *postRender, CEvent<RwCamera *> *renderWorld);
    static void Remove();
    static CEvent<CVoid> *PreRender();
    static CEvent<CVoid> *PostRender();
    static CEvent<RwCamera *> *RenderWorld();
    // The last pass of a frame, over everything else (the screen fader draws there).
    static void InstallFader(CEvent<RwCamera *> *renderFader);
    static CEvent<RwCamera *> *RenderFader();
};
