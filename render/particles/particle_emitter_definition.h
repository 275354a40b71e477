// What the particle bank holds once read: the emitter definitions (with their keyframe tables)
// and the script definitions (timelines of emitters), shared read-only by every live effect
// made from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One 10 ms step of a particle's life.
struct CParticleKeyframe {
    float size = 0.0f;
    uint8_t rotation = 0;   // 256 steps make a full turn
    float distance = 0.0f;  // units (the file keeps hundredths)
    uint8_t red = 0, green = 0, blue = 0, alpha = 0;
};

struct CParticleEmitterDefinition {
    enum Shape : uint32_t { ShapeCone = 0, ShapeRectangle = 1 };
    enum Mode : uint32_t { ModeTimed = 1, ModeBurst = 2 };  // any other value: continuous

    uint8_t billboard = 0;
    uint8_t verticalAxis = 0;
    uint8_t localSpace = 0;
    uint8_t randomRadius = 0;
    uint8_t additive = 0;
    uint32_t shape = ShapeCone;
    uint32_t mode = 0;
    float rate = 0.0f;             // per second
    float ratePerMs = 0.0f;        // 1 / (1000 / rate)
    int32_t burstCount = 0;        // rate truncated
    float duration = 0.0f;         // seconds
    float durationMs = 0.0f;
    float life = 0.0f;             // seconds
    float fallSpeed = 0.0f;
    float radius = 0.0f;
    float coneFrom = 0.0f;         // radians from +Y
    float coneTo = 0.0f;
    float halfWidth = 0.0f;
    float halfDepth = 0.0f;
    float cellU = 0.0f;            // with the 1/1024 inset applied
    float cellV = 0.0f;
    uint8_t fixedRotation = 0;
    uint8_t rotation = 0;          // steps of 256 a turn
    float fallVariance = 0.0f;
    float distanceVariance = 0.0f;
    float sizeVariance = 0.0f;
    uint8_t useEmitterAngle = 0;
    std::vector<CParticleKeyframe> keyframes;
    std::string name;

    // The keyframe of a particle age in milliseconds; past the table's end, the last one (an
    // empty table is refused by the reader, so there always is one).
    const CParticleKeyframe &KeyframeAt(float ageMs) const;
};

struct CParticleScriptDefinition {
    float durationMs = 0.0f;
    uint8_t loop = 0;
    std::vector<float> startMs;                                // one per entry
    std::vector<const CParticleEmitterDefinition *> emitters;  // one per entry, into the bank
    std::string name;
};

// The stored values of the file's fields, as the reader converts them.
uint8_t ParticleRotationStep(float degrees);
float ParticleRatePerMs(float rate);
// The rate truncated toward zero; 0 for values no 32-bit count holds.
int32_t ParticleBurstCount(float rate);
