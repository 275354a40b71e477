// What the scene manager needs of a level's screen fader: it covers the screen while a level is
// switched and fades the new level in. The fader itself is drawn by the 2-D interface above the
// game flow; its entity is found by the instance name "FaderStartEnd".
#pragma once

#include "framework/shared/event.h"

class ILevelFader {
public:
    // Only the direction changes; the coverage goes on from where it is.
    virtual void FadeOut() = 0;
    virtual void FadeIn() = 0;
    // Covered at once, without an event.
    virtual void SetFadedOut() = 0;
    // Raised with the fader's instance name when a fade-out ends.
    virtual CEvent<const char *> &FadeOutDoneEvent() = 0;

protected:
    ~ILevelFader() = default;
};

// Raised by every fader as it goes, so that whoever waits for its end stops waiting.
extern CEvent<ILevelFader *> FaderDestroyedEvent;

// The level's fader, "FaderStartEnd", when it exists.
ILevelFader *FindLevelFader();
