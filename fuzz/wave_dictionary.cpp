// Arbitrary bytes as a wave dictionary: the reader checks them, and a dictionary it accepts is
// loaded into the wave table of a sound-system owner on the loopback output, so every wave's
// bytes are decoded by the sound system; each wave is then played and the mix rendered. The
// table is emptied after each input.
//
// Seeds (fuzz/corpus/wave_dictionary): "two_waves.bin", a dictionary of two 16-bit mono WAV
// images of 100 frames at 22050 Hz (one looping), written by WriteWaveDictionary and
// EncodeWave; "empty.bin", count 0; "zero_sizes.bin", two records of size 0 with largest 0.
#include "audio/audio_resource.h"
#include "audio/duv_audio.h"
#include "framework/runtime/debug_stream.h"
#include "host/sound/sound_system.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DUVAudio *const audio = [] {
        snd::CreateOptions options;
        options.output = snd::Output::Loopback;
        snd::SetCreateOptions(options);
        // The reasons a dictionary is refused would drown the fuzzer's own output.
        GetDebugStream().GetBuffer()->RemoveOutput(OutputToDebugger);
        std::atexit([] { DUVAudio::DestroyInstance(); });
        return DUVAudio::Create();
    }();
    audio->GetSystem()->GetCallLog().SetEnabled(false);
    RWS::CAudioResource::LoadFromMemory("fuzz", data, size);
    std::vector<CAudioChannel> channels(size_t(audio->GetWaveCount()));
    for (int i = 0; i < audio->GetWaveCount(); ++i)
        audio->PlaySoundByIndex(i, channels[size_t(i)]);
    float out[256 * 2];
    audio->GetSystem()->RenderLoopback(out, 256);
    channels.clear();
    audio->ReleaseWaves();
    return 0;
}
