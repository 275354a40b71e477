// A window can go from under the game: another program destroys it, or the display server drops
// the connection. The display library's own answer is to end the process there and then (after
// its error lines); the guard notes the loss instead, and the event pump hands it to the shell as
// the window's destruction (OS_MSG_DESTROY), which ends the game the ordinary way.
#pragma once

struct SDL_Window;

// Watches the window (a no-op for windows without an X display behind them).
void OsGuardWindow(SDL_Window *window);
// Called once the window is destroyed, before the video driver stops: the display's answers to the
// window's last requests are taken while the guard still watches.
void OsUnguardWindow(SDL_Window *window);
// After the video driver may have made the window anew under another X window (it does when a
// window surface first needs a renderer of its own), the guard watches the new one.
void OsFollowWindow(SDL_Window *window);
// Asks the display about the guarded window (one round trip), so that a loss that has already
// happened is noted before a request that would wait for the window's answer: the video driver
// waits without end for the answer to a show or a hide, and on a lost connection or window it never
// comes. False when the window or its connection is lost; true without a display behind the window.
bool OsWindowAnswers();
// True once after a guarded window was lost.
bool OsTakeWindowLoss();
// True from the moment the display connection of a guarded window was lost (for the rest of the
// process): nothing more can be asked of that display.
bool OsDisplayConnectionLost();
