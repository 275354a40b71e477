// The audio stack on the loopback output, in a scratch folder that is the working directory and
// the engine's default file system (speech lists name their files relative to the data root), with ticks raised by hand and
// entities made from attribute packets under names of an entity-name list.
#pragma once

#include "audio/audio_object.h"
#include "audio/audio_startup.h"
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "audio/speak_manager.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/entity_registry.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/logic_manager.h"
#include "host/sound/sound_encoder.h"
#include "host/sound/sound_system.h"
#include "tests/support/scratch_drive.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace audio_test {

constexpr int kWaveRate = 22050;

// A mono 440 Hz wave file of `frames` frames, as wave dictionaries hold them.
inline std::vector<uint8_t> ToneWave(int frames = kWaveRate)
{
    return snd::EncodeWave(snd::MakeTone(440, frames, 1, kWaveRate), 1, kWaveRate);
}

// A chained Ogg Vorbis file with one link per entry of `seconds`: link k (from 1) a mono tone of
// 300 + 100 k Hz.
inline std::vector<uint8_t> ChainedOgg(const std::vector<double> &seconds)
{
    std::vector<uint8_t> bytes;
    int serial = 1;
    for (const double length : seconds) {
        const std::vector<uint8_t> link = snd::EncodeOggVorbis(
            snd::MakeTone(300 + 100 * serial, int(length * kWaveRate), 1, kWaveRate), 1, kWaveRate, 0.3f, serial);
        bytes.insert(bytes.end(), link.begin(), link.end());
        ++serial;
    }
    return bytes;
}

// That file on disk.
inline void WriteChainedOgg(const std::filesystem::path &path, const std::vector<double> &seconds)
{
    const std::vector<uint8_t> bytes = ChainedOgg(seconds);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteFile(const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class AudioFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousDirectory = std::filesystem::current_path();
        ASSERT_TRUE(m_scratch.Mount());
        std::filesystem::current_path(m_scratch.path());
        CRuntimeConfiguration *const config = CRuntimeConfiguration::GetInstance();
        config->SetSoundEnabled(m_sound);
        config->SetMusicEnabled(m_music);
        config->SetSpeakEnabled(m_speak);
        snd::CreateOptions options;
        options.output = snd::Output::Loopback;
        options.openLatencyUpdates = m_openLatency;
        options.callLog = true;  // the tests read the calls
        snd::SetCreateOptions(options);
        AudioStartup();
        m_audio = DUVAudio::GetExisting();
        m_system = CAudioSystem::GetExisting();
        if (System())
            System()->GetCallLog().Clear();
    }

    void TearDown() override
    {
        m_entities.clear();
        AudioShutdown();
        EntityRegistry::SetEntityNameList(nullptr, 0);
        snd::SetCreateOptions(snd::CreateOptions{});
        CRuntimeConfiguration *const config = CRuntimeConfiguration::GetInstance();
        config->SetSoundEnabled(true);
        config->SetMusicEnabled(true);
        config->SetSpeakEnabled(true);
        std::filesystem::current_path(m_previousDirectory);
        m_scratch.Unmount();
    }

    snd::System *System() const { return m_audio ? m_audio->GetSystem() : nullptr; }
    snd::SoundCallLog &Log() { return System()->GetCallLog(); }

    // The logged calls that change something (queries left out), in order.
    std::vector<snd::SoundCall> Changes()
    {
        std::vector<snd::SoundCall> calls;
        for (const snd::SoundCall &call : Log().Calls()) {
            const std::string &name = call.name;
            if (name.find("::get") == std::string::npos && name.find("::is") == std::string::npos)
                calls.push_back(call);
        }
        return calls;
    }

    // One running logic tick: what the sound-system owner, the action music and the entities
    // linked on the tick do.
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            RunningTickEvent.Raise();
    }

    int AddWave(const char *name, bool loop = false, int frames = kWaveRate)
    {
        const std::vector<uint8_t> wave = ToneWave(frames);
        return m_audio->AddWave(name, wave.data(), uint32_t(wave.size()), loop);
    }

    // A packet for an entity of the class with the given instance name and its own section
    // filled in by `fill`.
    template <class Fill>
    std::vector<uint8_t> Packet(const char *className, const char *instanceName, Fill fill)
    {
        RwsGuid id;
        id.words[0] = ++m_nextId;
        EntityNameRecord record{};
        record.guid = id;
        std::strncpy(record.name, instanceName, sizeof record.name - 1);
        m_names.push_back(record);
        EntityRegistry::SetEntityNameList(m_names.data(), m_names.size());
        AttributePacketWriter writer(className);
        writer.InstanceId(id);
        fill(writer);
        return writer.Finish();
    }

    // Constructs the entity from its packet and hands it the packet's attributes.
    template <class T, class Fill>
    T *Make(const char *instanceName, Fill fill)
    {
        m_packets.push_back(Packet(T::TypeName(), instanceName, fill));
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(m_packets.back().data(), m_packets.back().size(), packet));
        T *const entity = new T(packet);
        entity->HandleAttributes(packet);
        m_entities.push_back(std::unique_ptr<RWS::CAttributeHandler>(entity));
        return entity;
    }

    template <class T>
    void Destroy(T *entity)
    {
        for (auto it = m_entities.begin(); it != m_entities.end(); ++it) {
            if (it->get() == entity) {
                m_entities.erase(it);
                return;
            }
        }
    }

    // An audio object with the given wave names as its variants and choice mode.
    CAudioObject *MakeObject(const char *name, const std::vector<const char *> &variants, uint32_t mode = 0)
    {
        return Make<CAudioObject>(name, [&](AttributePacketWriter &writer) {
            writer.Section(CAudioObject::TypeName());
            for (size_t i = 0; i < variants.size(); ++i)
                writer.CommandString(uint32_t(i), variants[i]);
            writer.CommandUInt32(CAudioObject::kCmdChoiceMode, mode);
        });
    }

    // Stereo loopback mix: the RMS of both sides over `frames` frames after the gain ramps.
    double RenderLevel(int frames = 8192)
    {
        std::vector<float> out(size_t(frames + 2048) * 2);
        System()->RenderLoopback(out.data(), frames + 2048);
        double sum = 0;
        for (size_t i = 2048 * 2; i < out.size(); ++i)
            sum += double(out[i]) * out[i];
        return std::sqrt(sum / (double(frames) * 2));
    }

    bool m_sound = true, m_music = true, m_speak = true;
    int m_openLatency = 0;
    // The working directory, also the engine's default file system (drive T).
    engine_test::ScratchDrive m_scratch;
    std::filesystem::path m_previousDirectory;
    DUVAudio *m_audio = nullptr;
    CAudioSystem *m_system = nullptr;
    std::vector<EntityNameRecord> m_names;
    std::vector<std::vector<uint8_t>> m_packets;
    std::vector<std::unique_ptr<RWS::CAttributeHandler>> m_entities;
    uint32_t m_nextId = 0;
};

}  // namespace audio_test
