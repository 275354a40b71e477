#include "render/particles/particle_emitter_definition.h"

#include <cmath>

namespace {

// Truncation toward zero of a file value that may be anything: out of range and NaN give 0
// instead of the undefined conversion.
int32_t TruncateToInt(float value)
{
    if (!(std::fabs(value) < 2147483648.0f))
        return 0;
    return int32_t(value);
}

}  // namespace

const CParticleKeyframe &CParticleEmitterDefinition::KeyframeAt(float ageMs) const
{
    const float t = ageMs * 0.1f;
    const size_t last = keyframes.size() - 1;
    if (!(t >= 0.0f))
        return keyframes[0];
    if (t >= float(last))
        return keyframes[last];
    return keyframes[size_t(t)];
}

uint8_t ParticleRotationStep(float degrees)
{
    // 256/360 as the single-precision constant the banks were made with.
    const float steps = degrees * 0.7111111f;
    return uint8_t(uint32_t(TruncateToInt(steps)) & 0xFFu);
}

float ParticleRatePerMs(float rate)
{
    const float msPerParticle = 1000.0f / rate;
    return 1.0f / msPerParticle;
}

int32_t ParticleBurstCount(float rate) { return TruncateToInt(rate); }
