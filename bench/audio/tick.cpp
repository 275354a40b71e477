// The audio's per-tick work: the sound-system owner's tick (listener, update, speech and music
// scheduling) and the audio system's update of 50 audio objects with a playing instance each.
#include "audio/audio_object.h"
#include "audio/audio_startup.h"
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "framework/entities/entity_registry.h"
#include "framework/shell/logic_manager.h"
#include "host/sound/sound_encoder.h"
#include "host/sound/sound_system.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The options go in before AudioStartup, so that the loopback output is in place when the sound
// system is made. The call log can only be reached once startup has made the DUVAudio; it is
// turned off so that logging is not timed with the ticks.
void StartAudio()
{
    snd::CreateOptions options;
    options.output = snd::Output::Loopback;
    snd::SetCreateOptions(options);
    AudioStartup();
    DUVAudio::GetExisting()->GetSystem()->GetCallLog().SetEnabled(false);
}

void BM_OwnerTick(benchmark::State &state)
{
    StartAudio();
    for (auto _ : state)
        RunningTickEvent.Raise();
    AudioShutdown();
}
BENCHMARK(BM_OwnerTick)->Unit(benchmark::kMicrosecond);

void BM_AudioSystemUpdateWithFiftyObjects(benchmark::State &state)
{
    StartAudio();
    const std::vector<uint8_t> wave = snd::EncodeWave(snd::MakeTone(440, 22050, 1, 22050), 1, 22050);
    // Added under the name that the objects' command strings give below, before any of them plays.
    DUVAudio::GetExisting()->AddWave("hum", wave.data(), uint32_t(wave.size()), true);
    std::vector<EntityNameRecord> names(50);
    std::vector<std::vector<uint8_t>> packets;
    std::vector<std::unique_ptr<CAudioObject>> objects;
    for (uint32_t i = 0; i < 50; ++i) {
        // Counts from 1, so that no object has an all-zero first word: "object0" gets 1 and
        // "object49" gets 50.
        names[i].guid.words[0] = i + 1;
        std::snprintf(names[i].name, sizeof names[i].name, "object%u", i);
    }
    EntityRegistry::SetEntityNameList(names.data(), names.size());
    for (uint32_t i = 0; i < 50; ++i) {
        AttributePacketWriter writer(CAudioObject::TypeName());
        writer.InstanceId(names[i].guid);
        writer.Section(CAudioObject::TypeName());
        writer.CommandString(CAudioObject::kCmdVariant0, "hum");
        // Growing `packets` moves the inner vectors but not their heap buffers, so the bytes
        // opened for earlier objects stay at their addresses.
        packets.push_back(writer.Finish());
        AttributePacket packet;
        AttributePacket::Open(packets.back().data(), packets.back().size(), packet);
        objects.emplace_back(new CAudioObject(packet));
        objects.back()->HandleAttributes(packet);
        objects.back()->Play(i + 1, nullptr);
    }
    for (auto _ : state)
        CAudioSystem::GetExisting()->Update();
    // Destroyed by hand while the name list and the audio are still up; left to the end of the
    // scope, the objects would go only after AudioShutdown.
    objects.clear();
    EntityRegistry::SetEntityNameList(nullptr, 0);
    AudioShutdown();
}
BENCHMARK(BM_AudioSystemUpdateWithFiftyObjects)->Unit(benchmark::kMicrosecond);

}  // namespace
