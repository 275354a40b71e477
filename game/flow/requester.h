// The requester: a full-screen modal message box. While it is up the game is paused, the sound
// muted and the controls belong to it; it runs frames of its own (the message loop does not run
// meanwhile), drawing a localised message word-wrapped on up to ten lines and, by mode, button
// labels or a two-way choice, until the player answers or its time runs out.
//
// Modes of Show(type, mode, first, second):
//   0 show     draws it and returns 0 at once; it stays up until Close
//   1 timed    up for `first` milliseconds; answers 2
//   2 buttons  `first` is the confirm button's label number (OK), `second` the cancel button's
//              (0: none); answers the label number of the button pressed
//   3 choice   `first` and `second` are the label numbers of two choices (up and down choose,
//              OK confirms); answers the label number confirmed
// Label numbers are 1 to 6 (texts 9990 to 9995). A Show that cannot end (a label number outside
// 1..6 where one is needed, an unknown mode), a Show while the requester is up and a Show the run
// ends in the middle of (the window closed) answer 0: no answer.
//
// The box's frames are no time of the game's: once a Show that waited ends, the frame loop takes
// up the time from then on, and the seconds the box stood never come back as a burst of logic
// ticks (the game clock, and every timer on it, stand still while it is up). Each of its frames is
// cleared to its background colour before its texts are drawn: nothing of the game shows behind
// them.
#pragma once

#include "audio/audio_system.h"
#include "ui/text/text_renderer.h"
#include "ui/text/wide_text.h"

#include <cstdint>
#include <functional>

class CAudioObject;

// The message types 0..31 and their localised text ids; -1 for any other type.
int32_t RequesterMessageTextId(int32_t type);
// Label n is localised text 9989 + n (the game's labels are 1..6).
constexpr int32_t kRequesterFirstLabelTextId = 9990;
constexpr int kRequesterLineCount = 10;

// The word wrap of a requester's message: words end after a space (which stays with them) or at
// the message's end; a word that would make its line wider than maxWidth starts the next line
// (never the first word of a line: a word wider than the box has a line of its own). Lines
// beyond the tenth are dropped. Width answers a text's width in pixels.
using RequesterTextWidth = std::function<float(const WideText &)>;
void RequesterWrap(const WideText &message, int32_t maxWidth, const RequesterTextWidth &width,
                   WideText lines[kRequesterLineCount]);

// The colour of the selected choice at a pulse of p (0 to 1): red, green and blue moved towards
// 255 by p.
TextColour RequesterHighlight(TextColour colour, float p);

class CRequester {
public:
    enum Mode : int32_t { kShow = 0, kTimed = 1, kButtons = 2, kChoice = 3 };

    CRequester();
    virtual ~CRequester();
    CRequester(const CRequester &) = delete;
    CRequester &operator=(const CRequester &) = delete;

    int32_t Show(int32_t type, int32_t mode, int32_t first, int32_t second);
    // The same with a message of the caller's instead of a type's.
    int32_t ShowMessage(const WideText &message, int32_t mode, int32_t first, int32_t second);
    // Ends a mode-0 requester: the game, the sound and the controls are given back.
    void Close();
    bool IsOpen() const { return m_open; }

    static WideText GetMessageText(int32_t type);
    static WideText GetButtonText(int32_t label);

    // One frame of the requester's own loop waits for the gameplay services' requesterFrame
    // before it polls the input, else for the shell's modal frame (RunModalFrame), which it tells
    // whether it waits for the player's answer (a timed requester does not).

    // What the last Show laid out, for whoever checks it.
    const WideText &GetLine(int index) const { return m_lines[index]; }
    const WideText &GetFirstLabel() const { return m_firstLabel; }
    const WideText &GetSecondLabel() const { return m_secondLabel; }
    const WideText &GetConfirmHint() const { return m_confirmHint; }
    int32_t GetSelection() const { return m_selection; }
    int32_t GetInputFocus() const { return m_inputFocus; }
    // Frames the last Show ran.
    uint32_t GetFramesRun() const { return m_framesRun; }

    static constexpr TextColour kBackgroundColour = {0, 0, 0, 255};
    static constexpr TextColour kTextColour = {35, 215, 0, 255};

private:
    struct Layout {
        int32_t width = 0, height = 0, margin = 0, top = 0, lineHeight = 0;
    };
    // Pause, mute, focus; and their return.
    void Open();
    // The answer of this frame's input; 0 while there is none.
    int32_t Answer(int32_t mode, int32_t first, int32_t second, uint32_t startMs, int32_t duration);
    void Draw(int32_t mode, const Layout &layout);
    void PlaySound(const CHeldAudioObject &sound);

    bool m_open = false;
    TextColour m_background = kBackgroundColour;
    TextColour m_textColour = kTextColour;
    int32_t m_inputFocus = -1;
    WideText m_lines[kRequesterLineCount];
    WideText m_firstLabel;
    WideText m_secondLabel;
    WideText m_confirmHint;
    WideText m_message;
    CHeldAudioObject m_selectSound{"MenuSelect"};
    CHeldAudioObject m_moveSound{"MenuMove"};
    int32_t m_selection = 0;
    int32_t m_secondValue = 0;
    float m_pulse = 0.0f;
    bool m_pulseFalling = false;
    uint32_t m_framesRun = 0;
};
