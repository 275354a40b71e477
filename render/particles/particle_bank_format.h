// The particle bank resource ("qelID_PARTICLEBANK") as the file holds it: the values an
// author writes (file units: seconds, degrees, hundredths) and the writer that lays them out
// byte-exact, little-endian, for the content tool and the tests. The reader is CParticleBank.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ParticleKeyframeRecord {
    float size = 1.0f;
    uint8_t rotation = 0;
    uint16_t distance = 0;  // hundredths of a unit
    uint8_t red = 255, green = 255, blue = 255, alpha = 255;
};

struct ParticleEmitterRecord {
    std::string name;
    uint8_t billboard = 1, verticalAxis = 0, localSpace = 0, randomRadius = 0, additive = 0;
    uint32_t shape = 0, mode = 0;
    float rate = 0, duration = 0, life = 0, fallSpeed = 0, radius = 0, coneFrom = 0, coneTo = 0;
    float width = 0, depth = 0, cellU = 0, cellV = 0;
    uint8_t fixedRotation = 0;
    float rotation = 0;  // degrees
    float fallVariance = 0, distanceVariance = 0, sizeVariance = 0;
    uint8_t useEmitterAngle = 0;
    std::vector<ParticleKeyframeRecord> keyframes;
};

struct ParticleScriptEntryRecord {
    float start = 0;  // seconds
    std::string emitter;
};

struct ParticleScriptRecord {
    std::string name;
    float duration = 0;  // seconds
    uint8_t loop = 0;
    std::vector<ParticleScriptEntryRecord> entries;
};

struct ParticleBankRecord {
    std::vector<ParticleEmitterRecord> emitters;
    std::vector<ParticleScriptRecord> scripts;
    uint32_t atlasWidth = 0, atlasHeight = 0;
    std::vector<uint8_t> atlas;  // W x H pixels, rows top down, bytes blue, green, red, alpha
};

namespace particle_format {
constexpr const char *kResourceType = "qelID_PARTICLEBANK";
constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kMaxNameLength = 255;
constexpr uint32_t kEmitterRecordSize = 79;  // before the keyframes
constexpr uint32_t kKeyframeRecordSize = 11;
constexpr uint32_t kScriptRecordSize = 9;      // before the entries
constexpr uint32_t kScriptEntryMinSize = 8;    // start time and name length
constexpr float kKeyframeStepMs = 10.0f;
}  // namespace particle_format

// The bank's bytes; false with a reason when a name is longer than 255 bytes, the atlas's
// pixels do not match its size, or an entry names an emitter the bank does not hold.
bool WriteParticleBank(const ParticleBankRecord &bank, std::vector<uint8_t> *out, std::string *error);
