// The page the game shows in design mode while it waits for the workspace: a black screen with
// the link's status text, a row of zero to three dots that grows every 20 frames and starts
// again after 80, and the version text below it.
#pragma once

#include "engine/core/charset.h"

#include <cstdint>
#include <string>

struct RwCamera;

// The debug character set the page prints with, and the page's drawing.
class ConnectionStatusOverlay {
public:
    ConnectionStatusOverlay();
    ConnectionStatusOverlay(const ConnectionStatusOverlay &) = delete;
    ConnectionStatusOverlay &operator=(const ConnectionStatusOverlay &) = delete;

    void Release();
    // A black quad over the whole frame buffer, the message (none when null) at one eighth of
    // the width and half the height, the version text 32 pixels below. Nothing when the camera
    // is null or its update cannot begin.
    void Draw(RwCamera *camera, const char *message);

private:
    RtCharset *m_charset = nullptr;
};

// The page on the camera render event. At most one exists.
class CRenderConnectionScreen {
public:
    CRenderConnectionScreen();
    ~CRenderConnectionScreen();
    CRenderConnectionScreen(const CRenderConnectionScreen &) = delete;
    CRenderConnectionScreen &operator=(const CRenderConnectionScreen &) = delete;

    void OnRender(RwCamera *camera);

    // The page while it lives, else null.
    static CRenderConnectionScreen *GetExisting();
    // The line the last rendered frame showed (status text and dots).
    const std::string &GetLastLine() const { return m_lastLine; }

private:
    ConnectionStatusOverlay *m_overlay = nullptr;
    std::string m_lastLine;
};

// Frames the pages have rendered, modulo 80; shared by every page and never reset by one, so a
// new page goes on where the last stopped. Tests set it to start from a known count.
uint32_t GetConnectionScreenFrameCount();
void SetConnectionScreenFrameCount(uint32_t count);
// "%s%s": the status text and one dot for every full 20 of the count.
std::string ConnectionScreenLine(const char *status, uint32_t count);
