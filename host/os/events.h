// The message queue and event pump of the shell: the program's own posted messages first,
// then SDL's window events translated into window messages. SIGINT and SIGTERM become a close
// request. Listeners (the input devices) see every SDL event before it is translated.
#pragma once

#include <cstdint>
#include <functional>

union SDL_Event;

enum OsMessageType : uint32_t {
    OS_MSG_NONE = 0,
    OS_MSG_DESTROY = 0x0002,
    OS_MSG_SIZE = 0x0005,  // wParam: 0; lParam: width | height << 16
    OS_MSG_CLOSE = 0x0010,
    OS_MSG_QUIT = 0x0012,         // wParam: exit code
    OS_MSG_ACTIVATEAPP = 0x001C,  // wParam: 1 activated, 0 deactivated
    OS_MSG_TIMER = 0x0113,        // wParam: timer id
};

struct OsMessage {
    uint32_t type = OS_MSG_NONE;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

void OsPostMessage(const OsMessage &message);
void OsPostQuitMessage(int exitCode);
// Posts the message once that many milliseconds of real time (the wall clock, whatever the clock
// reads in a stepped run) have passed; messages due at the same time come in the order they were
// posted, after what the queue held when they fell due.
void OsPostMessageAfter(const OsMessage &message, uint32_t delayMs);

// Takes the next message; false when none waits. A pending close request from a signal comes
// first, once per request; a window lost from under the program (window_guard.h) comes as its
// destruction.
bool OsPeekMessage(OsMessage &message);

// Waits until a message may be there, at most the timeout (and never past the pump timer or a
// delayed message's time).
void OsWaitMessage(uint32_t timeoutMs);

// The period after which a wait ends at the latest (the window timer); 0 switches it off.
void OsSetPumpTimer(uint32_t id, uint32_t periodMs);
void OsKillPumpTimer();

// SIGINT and SIGTERM post a close request instead of ending the process.
void OsInstallCloseSignals();
// What the signal handler does; safe in a signal handler.
void OsRequestCloseAsync();

// Every SDL event is offered to the listener before translation (one listener; null removes).
using OsEventListener = std::function<void(const SDL_Event &)>;
void OsSetEventListener(OsEventListener listener);

// Drops everything queued (tests).
void OsClearMessages();
