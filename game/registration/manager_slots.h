// The slots of the game's order of managers that the render and ui libraries' managers fill:
// those libraries know nothing of the game's order, so the game's start-up fills them here.
#pragma once

void FillRenderAndUiManagerSlots();
