// Arbitrary bytes as an Ogg Vorbis file opened the two ways the game's sound code opens one, by
// the sound-system owner on the loopback output: as the music (streamed whole and looped on the
// music group) and as a speech file, whose links are spoken lines played as sub-sounds (the
// first line, then the second, which a file of one link does not have). Both are started by the
// owner's tick as in the game, mixed for a few ticks with the streams refilled from the file,
// and stopped. The same bytes are then decoded whole from memory, as a bank sound is, and the
// sound and its sub-sounds (one per link) played and mixed.
//
// The file lives in memory (one of six in-memory files taken in turn, so that the owner's five
// speech files, kept open by name, never hand an earlier input's stream to a later one).
//
// Seeds (fuzz/corpus/ogg_stream), written by EncodeOggVorbis (host/sound/sound_encoder.h) from
// MakeTone: "mono.ogg", 0.25 s of 440 Hz mono at 22050 Hz; "chained.ogg", that file followed by
// a link of 0.5 s of 660 Hz stereo at 44100 Hz (serial 2); "cut.ogg", the first 3000 bytes of
// chained.ogg; "garbled.ogg", chained.ogg with bytes 1500 to 1531 set to 0xFF. Found by the
// fuzzer: "refused_by_vorbisfile.ogg", a file libvorbisfile refuses to open (and loses 8 bytes
// over).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <sys/mman.h>

#include "audio/duv_audio.h"
#include "framework/runtime/debug_stream.h"
#include "host/sound/sound_system.h"

namespace {

constexpr int kFiles = DUVAudio::kSpeechSlots + 1;
constexpr int kTicks = 4;
constexpr int kFramesPerTick = 2048;

DUVAudio *StartAudio()
{
    snd::CreateOptions options;
    options.output = snd::Output::Loopback;
    snd::SetCreateOptions(options);
    GetDebugStream().GetBuffer()->RemoveOutput(OutputToDebugger);
    std::atexit([] { DUVAudio::DestroyInstance(); });
    DUVAudio *const audio = DUVAudio::Create();
    if (!audio->IsEnabled())
        __builtin_trap();
    audio->GetSystem()->GetCallLog().SetEnabled(false);
    return audio;
}

// Writes the input into the next in-memory file; returns the path the sound code opens.
std::string WriteNextFile(const uint8_t *data, size_t size)
{
    static int descriptors[kFiles] = {};
    static int next = 0;
    int &fd = descriptors[next];
    next = (next + 1) % kFiles;
    if (fd == 0)
        fd = memfd_create("ogg_stream", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        __builtin_trap();
    return "/proc/self/fd/" + std::to_string(fd);
}

void Mix(DUVAudio &audio, int ticks)
{
    static float out[kFramesPerTick * 2];
    for (int i = 0; i < ticks; ++i) {
        audio.OnTick();
        audio.GetSystem()->RenderLoopback(out, kFramesPerTick);
    }
}

// Decodes the bytes as a memory sound and plays it and its sub-sounds for a piece of the mix
// each; what cannot be decoded is refused.
void PlayFromMemory(snd::System &system, const uint8_t *data, size_t size)
{
    snd::CreateSoundExInfo info{snd::kCreateSoundExInfoSize, uint32_t(size)};
    snd::Sound *sound = nullptr;
    if (system.createSound(reinterpret_cast<const char *>(data), 0x850, &info, &sound) != snd::OK)
        return;
    int count = 0;
    if (sound->getNumSubSounds(&count) != snd::OK)
        __builtin_trap();  // a decoded sound is ready
    static float out[kFramesPerTick * 2];
    // The whole sound and its first sub-sounds: enough to reach every kind of link.
    for (int index = -1; index < std::min(count, 8); ++index) {
        snd::Sound *play = sound;
        if (index >= 0 && (sound->getSubSound(index, &play) != snd::OK || !play))
            __builtin_trap();  // every link is a sub-sound
        snd::Channel *channel = nullptr;
        system.playSound(snd::CHANNEL_FREE, play, false, &channel);
        system.RenderLoopback(out, kFramesPerTick);
    }
    sound->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DUVAudio *const audio = StartAudio();
    const std::string path = WriteNextFile(data, size);
    audio->OpenMusicStream(path.c_str());
    audio->QueueSpeech(path.c_str(), "first line", 0);
    Mix(*audio, kTicks);
    audio->QueueSpeech(path.c_str(), "second line", 1);
    Mix(*audio, kTicks);
    audio->StopSpeechAndMusic();
    Mix(*audio, 1);
    if (audio->IsSpeechBusy() || audio->GetMusicChannel().IsPlaying())
        __builtin_trap();  // both stopped
    PlayFromMemory(*audio->GetSystem(), data, size);
    return 0;
}
