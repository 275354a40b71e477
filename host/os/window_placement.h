// Placement of the game window beyond what the window itself offers: position, frame, the
// maximised and minimised states and the restored rectangle, and the mouse cursor.
#pragma once

namespace os {
class Window;
}

struct OsWindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;  // the restored (normal) rectangle
    bool maximised = false;
    bool minimised = false;
};

void OsWindowSetPosition(os::Window &window, int x, int y);
void OsWindowSetBorderless(os::Window &window, bool borderless);
void OsWindowSetResizable(os::Window &window, bool resizable);
void OsWindowMaximise(os::Window &window);
void OsWindowMinimise(os::Window &window);
// False for a window with no SDL window behind it.
bool OsWindowGetPlacement(const os::Window &window, OsWindowPlacement &placement);
// The system cursor over the game's windows; without a video driver there is none to hide.
void OsShowCursor(bool show);
bool OsIsCursorShown();
