// The slots of the game's order of managers that the render, ui and audio libraries' managers
// fill: those libraries know nothing of the game's order, so the game's start-up fills them here.
#pragma once

void FillRenderAndUiManagerSlots();
// The sound-system owner and the audio system: made by the scene manager when none exists yet
// (a program's own are left to it) and deleted with it. A loopback mix of the run follows the
// owner: it renders after each update of the owner the scene manager made.
void FillAudioManagerSlots();
