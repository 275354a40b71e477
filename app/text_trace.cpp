#include "text_trace.h"

#include "framework/runtime/game_clocks.h"

#include <cstdio>
#include <set>
#include <utility>

namespace {

// The texts drawn at the current game clock (one frame, or the frames of a hold, which all show
// the same) and at the clock before it.
struct TextsShown {
    bool started = false;
    uint32_t clock = 0;
    std::set<std::string> now, before;
};
TextsShown g_shown;

}  // namespace

void TraceTextsDrawn(const std::vector<TextRequest> &requests)
{
    const uint32_t clock = GetGameClockMs();
    if (!g_shown.started || clock != g_shown.clock) {
        g_shown.before = std::move(g_shown.now);
        g_shown.now.clear();
        g_shown.clock = clock;
        g_shown.started = true;
    }
    for (const TextRequest &request : requests) {
        std::string text = request.text.ToUtf8();
        if (text.empty())
            continue;
        const bool shownBefore = g_shown.before.count(text) != 0;
        const auto [at, added] = g_shown.now.insert(std::move(text));
        if (added && !shownBefore)
            std::printf("brontavax: at %u ms: the screen shows \"%s\" at (%d, %d)\n", clock, at->c_str(), request.x,
                        request.y);
    }
    std::fflush(stdout);
}
