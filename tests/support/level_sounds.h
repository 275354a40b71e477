// The level's sounds in a test: the audio stack on the loopback output recording its calls, waves
// of the game's by name, and the level's audio objects made and deleted as its streams make and
// delete them; and the three ways a level's audio object may stand to the object that plays it.
#pragma once

#include "audio/audio_object.h"
#include "audio/audio_startup.h"
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/attribute_handler.h"
#include "host/sound/sound_encoder.h"
#include "host/sound/sound_system.h"
#include "tests/support/packet_entities.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace test_support {

class LevelSounds {
public:
    // How the level's audio object of a name stands to the object that plays it, and the plays
    // that gives: the sound is the audio object the level had when its user was made, played only
    // while the level still has it.
    struct HeldCase {
        const char *what;
        bool madeBefore;  // made before the user; else after it
        bool deleted;     // deleted again before the user plays it
        size_t plays;
    };
    static constexpr HeldCase kHeldCases[] = {
        {"made before the user", true, false, 1},
        {"made after the user", false, false, 0},
        {"made before the user, deleted before it plays", true, true, 0},
    };

    LevelSounds() = default;
    LevelSounds(const LevelSounds &) = delete;
    LevelSounds &operator=(const LevelSounds &) = delete;

    void Start()
    {
        snd::CreateOptions options;
        options.output = snd::Output::Loopback;
        options.callLog = true;
        snd::SetCreateOptions(options);
        AudioStartup();
        ASSERT_NE(DUVAudio::GetExisting(), nullptr);
    }
    void Stop()
    {
        objects.clear();
        AudioShutdown();
        snd::SetCreateOptions(snd::CreateOptions{});
    }
    // A wave of the game's under the name, a short tone unless the bytes are given.
    static void AddWave(const char *name, const std::vector<uint8_t> &bytes = {})
    {
        const std::vector<uint8_t> wave =
            bytes.empty() ? snd::EncodeWave(snd::MakeTone(880, 2205, 1, 22050), 1, 22050) : bytes;
        ASSERT_GE(DUVAudio::GetExisting()->AddWave(name, wave.data(), uint32_t(wave.size()), false), 0);
    }
    // The level's audio object of the name under the GUID, as a level makes it.
    void Make(PacketEntities &level, const char *name, const RwsGuid &guid)
    {
        AttributePacketWriter writer(CAudioObject::TypeName());
        writer.InstanceId(guid);
        writer.Section(CAudioObject::TypeName()).CommandString(RWS::CSystemCommands::kCmdAttachResource, name);
        const AttributePacket packet = level.Open(writer);
        level.Name(guid, name);
        auto sound = std::make_unique<CAudioObject>(packet);
        sound->HandleAttributes(packet);
        objects.push_back(std::move(sound));
    }
    // The sounds started on the mixer so far, of any name.
    static size_t Plays() { return DUVAudio::GetExisting()->GetSystem()->GetCallLog().Count("System::playSound"); }
    // The sounds the mixer starts while `play` runs, the audio object of the name (under the GUID)
    // made as the case says about `make`, which makes its user; the object goes afterwards.
    size_t HeldPlays(const HeldCase &c, PacketEntities &level, const char *name, const RwsGuid &guid,
                     const std::function<void()> &make, const std::function<void()> &play)
    {
        if (c.madeBefore)
            Make(level, name, guid);
        make();
        if (!c.madeBefore)
            Make(level, name, guid);
        if (c.deleted)
            objects.pop_back();
        const size_t before = Plays();
        play();
        const size_t plays = Plays() - before;
        objects.clear();
        return plays;
    }

    std::vector<std::unique_ptr<CAudioObject>> objects;
};

}  // namespace test_support
