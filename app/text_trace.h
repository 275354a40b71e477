// --trace-texts: one line on the standard output for each text the screen comes to show (the
// loading screen's title and tip, the HUD's lines, the screens' and requesters' texts), with the
// game clock and where it stands. A text drawn again on the next frame is not told again; one
// that changes (a clock's next second) is told as a new text.
#pragma once

#include "ui/text/text_renderer.h"

#include <string>
#include <vector>

// The text renderer's answer for each batch of texts it has drawn.
void TraceTextsDrawn(const std::vector<TextRequest> &requests);
