/*
 * Merges several sources into one message stream, polled in a fixed order: close requests, posted
 * messages, due delayed ones, a lost window, SDL's events and last the pump timer. The wait
 * function takes nothing out; it sleeps no longer than the nearest deadline, and its caller then
 * peeks again. Only the close count is atomic. The queues, timer and listener have no lock, so
 * posting, peeking and waiting belong on one thread.
 */
#include "host/os/events.h"

#include "host/os/clock.h"
#include "host/os/window_guard.h"

#include <SDL.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <vector>

namespace {

std::deque<OsMessage> g_queue;
struct DelayedMessage {
    uint32_t postedAt;
    uint32_t delay;
    OsMessage message;
};
std::vector<DelayedMessage> g_delayed;  // in the order posted
// A count and not a queued message, because a signal can land in the middle of a queue change or
// an allocation; adding to an atomic disturbs neither.
std::atomic<int> g_closeRequests{0};
OsEventListener g_listener;
uint32_t g_timerId = 0;
uint32_t g_timerPeriod = 0;
uint32_t g_timerStart = 0;

void OnSignal(int) { OsRequestCloseAsync(); }

bool VideoRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

bool Translate(const SDL_Event &event, OsMessage &message)
{
    switch (event.type) {
    case SDL_QUIT:
        message = {OS_MSG_CLOSE, 0, 0};
        return true;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            message = {OS_MSG_CLOSE, 0, 0};
            return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            message = {OS_MSG_ACTIVATEAPP, 1, 0};
            return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            message = {OS_MSG_ACTIVATEAPP, 0, 0};
            return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // Each side is cut to 16 bits so that the width cannot spill into the height: 800 by
            // 600 packs as 800 + 600 * 65536 = 39322400.
            const uint32_t w = uint32_t(event.window.data1) & 0xFFFF, h = uint32_t(event.window.data2) & 0xFFFF;
            message = {OS_MSG_SIZE, 0, intptr_t(w | h << 16)};
            return true;
        }
        default:
            return false;
        }
    default:
        return false;
    }
}

// Milliseconds until the first delayed message falls due (0: due now); false when none waits.
bool NextDelayed(uint32_t now, uint32_t &left, size_t &index)
{
    bool found = false;
    for (size_t i = 0; i < g_delayed.size(); ++i) {
        // Unsigned subtraction holds across the clock's wrap: posted at 4294967290 and read at 10,
        // 16 ms have passed.
        const uint32_t elapsed = now - g_delayed[i].postedAt;
        const uint32_t remaining = elapsed >= g_delayed[i].delay ? 0 : g_delayed[i].delay - elapsed;
        // The strict comparison keeps the earlier posted of two equals. Overdue messages all count
        // as 0 left, so among them the order of posting decides.
        if (!found || remaining < left) {
            found = true;
            left = remaining;
            index = i;
        }
    }
    return found;
}

// The timer's message when its period has passed.
bool TimerDue(OsMessage &message)
{
    if (!g_timerPeriod)
        return false;
    const uint32_t now = OsGetMilliseconds();
    if (now - g_timerStart < g_timerPeriod)
        return false;
    // Restarts from now, so missed periods are not made up: with a period of 100 started at 0 and
    // first polled at 350, one message comes and the next is due at 450.
    g_timerStart = now;
    message = {OS_MSG_TIMER, g_timerId, 0};
    return true;
}

}  // namespace

void OsPostMessage(const OsMessage &message) { g_queue.push_back(message); }

// Going through unsigned keeps a negative code to 32 bits: -1 is carried as 4294967295.
void OsPostQuitMessage(int exitCode) { g_queue.push_back({OS_MSG_QUIT, uintptr_t(unsigned(exitCode)), 0}); }

void OsPostMessageAfter(const OsMessage &message, uint32_t delayMs)
{
    g_delayed.push_back({OsGetWallMilliseconds(), delayMs, message});
}

bool OsPeekMessage(OsMessage &message)
{
    if (g_closeRequests.load() > 0) {
        // A signal between the test and this line can only raise the count, so with one thread
        // peeking it does not fall below 0.
        g_closeRequests.fetch_sub(1);
        message = {OS_MSG_CLOSE, 0, 0};
        return true;
    }
    if (!g_queue.empty()) {
        message = g_queue.front();
        g_queue.pop_front();
        return true;
    }
    uint32_t left = 0;
    size_t due = 0;
    if (NextDelayed(OsGetWallMilliseconds(), left, due) && left == 0) {
        message = g_delayed[due].message;
        g_delayed.erase(g_delayed.begin() + std::ptrdiff_t(due));
        return true;
    }
    if (OsTakeWindowLoss()) {
        message = {OS_MSG_DESTROY, 0, 0};
        return true;
    }
    if (VideoRunning()) {
        SDL_Event event;
        // Events that translate to nothing are used up here once the listener has seen them; the
        // loop ends at the first that gives a message or when SDL has no more.
        while (SDL_PollEvent(&event)) {
            if (g_listener)
                g_listener(event);
            if (Translate(event, message))
                return true;
        }
    }
    // Asked last, so a short timer period cannot hold back other messages.
    return TimerDue(message);
}

void OsWaitMessage(uint32_t timeoutMs)
{
    if (g_closeRequests.load() > 0 || !g_queue.empty())
        return;
    uint32_t wait = timeoutMs;
    if (g_timerPeriod) {
        // The timer is measured on the replaceable clock and delayed messages on the wall clock;
        // only the time left is compared, never readings of the two.
        const uint32_t elapsed = OsGetMilliseconds() - g_timerStart;
        const uint32_t left = elapsed >= g_timerPeriod ? 0 : g_timerPeriod - elapsed;
        if (left < wait)
            wait = left;
    }
    uint32_t delayedLeft = 0;
    size_t delayed = 0;
    if (NextDelayed(OsGetWallMilliseconds(), delayedLeft, delayed) && delayedLeft < wait)
        wait = delayedLeft;
    if (wait == 0)
        return;
    if (VideoRunning()) {
        // Short slices so that a signal's close request is seen promptly.
        const uint32_t slice = wait < 50 ? wait : 50;
        // With a null event SDL leaves what arrived in its queue, so the next peek still shows it
        // to the listener.
        SDL_WaitEventTimeout(nullptr, int(slice));
    } else {
        // Sleeps through the installed source: a manual clock advances here instead of waiting.
        OsSleep(wait < 50 ? wait : 50);
    }
}

void OsSetPumpTimer(uint32_t id, uint32_t periodMs)
{
    g_timerId = id;
    g_timerPeriod = periodMs;
    g_timerStart = OsGetMilliseconds();
}

void OsKillPumpTimer() { g_timerPeriod = 0; }

void OsInstallCloseSignals()
{
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void OsRequestCloseAsync() { g_closeRequests.fetch_add(1); }

void OsSetEventListener(OsEventListener listener) { g_listener = std::move(listener); }

// The pump timer and the listener stay as they were.
void OsClearMessages()
{
    g_queue.clear();
    g_delayed.clear();
    g_closeRequests.store(0);
}
