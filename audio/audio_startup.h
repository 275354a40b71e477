// Bringing the audio up and down: the sound-system owner, then the audio system (and with it
// the speech manager); the audio entity classes and the wave-dictionary handler.
#pragma once

// Creates DUVAudio and CAudioSystem (in this order) and registers the entity classes. The scene
// publishes the audio system to the scripts while it exists.
void AudioStartup();
// Deletes them in the reverse order and unregisters the classes.
void AudioShutdown();
// The wave-dictionary handler, in the resource handlers from the program's start to its end.
namespace RWS {
class CAudioResource;
}
RWS::CAudioResource &GetAudioResourceHandler();
