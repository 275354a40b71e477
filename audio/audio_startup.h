// Bringing the audio up and down. The game's program registers the audio entity classes and the
// deactivation hook for the whole run; the sound-system owner and the audio system (and with it
// the speech manager) are game-wide managers that the scene manager makes and deletes (see
// FillAudioManagerSlots). Programs without a scene manager (tools, tests, benches) make the two
// themselves with AudioStartup.
#pragma once

// The entity classes of the audio and the hook that pauses the audio while a deactivated window
// keeps the game frozen; UnregisterAudioClasses takes them back.
void RegisterAudioClasses();
void UnregisterAudioClasses();
// The classes, then DUVAudio and CAudioSystem (in this order). A scene manager made meanwhile
// leaves the two to their maker.
void AudioStartup();
// Deletes them in the reverse order and unregisters the classes.
void AudioShutdown();
// The wave-dictionary handler, in the resource handlers from the program's start to its end.
namespace RWS {
class CAudioResource;
}
RWS::CAudioResource &GetAudioResourceHandler();
