// The sound system's mix through the loopback: one 20 ms logic tick of output (882 frames at
// 44.1 kHz) with 8 and 32 channels of 3-D waves, and with a streamed Ogg file; and decoding a
// one-second wave from memory, as a wave dictionary's load does for each of its waves.
#include "host/sound/sound_encoder.h"
#include "host/sound/sound_system.h"
#include "tests/support/test_paths.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <vector>

namespace {

// Times the sound system's loopback rendering and its decoding of waves held in memory. Every
// benchmark gets its system from LoopbackSystem, encodes generated tones as its input before the
// timed loop, and releases the system at the end. The two mixing benchmarks start looping sounds
// once, then each iteration renders one tick into a float buffer and updates the system. The
// decoding benchmark plays nothing and creates and releases one sound per iteration.
constexpr int kRate = 44100;
constexpr int kTickFrames = kRate / 50;

snd::System *LoopbackSystem()
{
    // The options carry no system handle, so they are set before System_Create. The caller owns
    // the system returned and must release it.
    snd::CreateOptions options;
    options.output = snd::Output::Loopback;
    options.sampleRate = kRate;
    snd::SetCreateOptions(options);
    snd::System *system = nullptr;
    snd::System_Create(&system);
    // 32 channels are enough for the largest row, which plays 32 waves at once.
    system->init(32, snd::INIT_3D_RIGHTHANDED, nullptr);
    system->GetCallLog().SetEnabled(false);
    return system;
}

snd::Sound *Wave(snd::System *system, int frames)
{
    const std::vector<uint8_t> wave = snd::EncodeWave(snd::MakeTone(440, frames, 1, 22050), 1, 22050);
    snd::CreateSoundExInfo info{snd::kCreateSoundExInfoSize, uint32_t(wave.size())};
    snd::Sound *sound = nullptr;
    system->createSound(reinterpret_cast<const char *>(wave.data()), 0x850, &info, &sound);
    // Looping keeps every channel sounding however many ticks the benchmark runs; the one-second
    // tone lasts only 50.
    sound->setMode(snd::MODE_LOOP_NORMAL);
    return sound;
}

void BM_MixOneTickOfWaves(benchmark::State &state)
{
    snd::System *const system = LoopbackSystem();
    snd::Sound *const sound = Wave(system, 22050);
    for (int i = 0; i < state.range(0); ++i) {
        snd::Channel *channel = nullptr;
        system->playSound(snd::CHANNEL_FREE, sound, false, &channel);
        // Spreads the channels out: i = 8 gives x = -2 and z = -10.
        const snd::Vector position{float(i % 7) - 3.0f, 0.0f, -2.0f - float(i)};
        channel->set3DAttributes(&position, nullptr);
    }
    // Two floats a frame, 1764 for a tick.
    std::vector<float> out(size_t(kTickFrames) * 2);
    for (auto _ : state) {
        system->RenderLoopback(out.data(), kTickFrames);
        system->update();
        benchmark::DoNotOptimize(out.data());
    }
    system->release();
}
BENCHMARK(BM_MixOneTickOfWaves)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_MixOneTickOfAStream(benchmark::State &state)
{
    // Declared first so that the folder is removed only after the system playing from it is
    // released.
    testing_support::ScratchDir scratch;
    const std::vector<uint8_t> ogg = snd::EncodeOggVorbis(snd::MakeTone(220, 22050 * 10, 2, 22050), 2, 22050);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // createStream opens it.
    std::ofstream(scratch / "Music.ogg", std::ios::binary)
        .write(reinterpret_cast<const char *>(ogg.data()), std::streamsize(ogg.size()));
    snd::System *const system = LoopbackSystem();
    snd::Sound *stream = nullptr;
    system->createStream((scratch / "Music.ogg").string().c_str(), 0x02010048, nullptr, &stream);
    stream->setMode(snd::MODE_LOOP_NORMAL);
    snd::Channel *channel = nullptr;
    system->playSound(snd::CHANNEL_FREE, stream, false, &channel);
    std::vector<float> out(size_t(kTickFrames) * 2);
    for (auto _ : state) {
        system->RenderLoopback(out.data(), kTickFrames);
        system->update();
        benchmark::DoNotOptimize(out.data());
    }
    system->release();
}
BENCHMARK(BM_MixOneTickOfAStream)->Unit(benchmark::kMicrosecond);

void BM_DecodeAOneSecondWave(benchmark::State &state)
{
    snd::System *const system = LoopbackSystem();
    const std::vector<uint8_t> wave = snd::EncodeWave(snd::MakeTone(440, 22050, 1, 22050), 1, 22050);
    snd::CreateSoundExInfo info{snd::kCreateSoundExInfoSize, uint32_t(wave.size())};
    for (auto _ : state) {
        snd::Sound *sound = nullptr;
        system->createSound(reinterpret_cast<const char *>(wave.data()), 0x850, &info, &sound);
        // The release is timed too, and keeps sounds from piling up over the iterations.
        sound->release();
    }
    system->release();
}
BENCHMARK(BM_DecodeAOneSecondWave)->Unit(benchmark::kMicrosecond);

}  // namespace
