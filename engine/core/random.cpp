/*
 * Provides two independent random generators. RwRandomNext draws from one static Mersenne twister,
 * which seeds itself and refills its 624 words whenever they are used up. The RwRandomEngine
 * functions work on a table allocated by the plug-in constructor and reached through
 * engineRandomOffset, so they have an effect only between construction and destruction. Neither
 * generator takes a lock.
 */
#include "engine/core/random.h"

#include "engine/core/engine.h"
#include "engine/core/memory.h"

namespace {

// MT19937 as published in 1998, seeded by the multiplier 69069.
constexpr RwInt32 mtWords = 624;
constexpr RwInt32 mtMiddle = 397;
constexpr RwUInt32 mtMatrix = 0x9908B0DFu;
constexpr RwUInt32 mtUpperMask = 0x80000000u;
constexpr RwUInt32 mtLowerMask = 0x7FFFFFFFu;

struct MersenneTwister {
    RwUInt32 state[mtWords];
    RwInt32 left = -1;  // -1: never seeded
    RwUInt32 *next = nullptr;
};

MersenneTwister twister;

// Products wrap modulo 2^32. A seed of 0 would leave every word 0, and the generator would then
// return only zeros.
void SeedTwister(RwUInt32 seed)
{
    twister.state[0] = seed;
    for (RwInt32 i = 1; i < mtWords; ++i) {
        twister.state[i] = twister.state[i - 1] * 69069u;
    }
}

RwUInt32 Twist(RwUInt32 upper, RwUInt32 lower, RwUInt32 middle)
{
    const RwUInt32 y = (upper & mtUpperMask) | (lower & mtLowerMask);
    return middle ^ (y >> 1) ^ ((lower & 1u) ? mtMatrix : 0u);
}

// Works in place and in ascending order: from i = 227 on, the middle word is one already renewed
// in this pass (227 + 397 - 624 = 0), and the last word pairs with the new s[0].
void RefillTwister()
{
    RwUInt32 *const s = twister.state;
    RwInt32 i = 0;
    for (; i < mtWords - mtMiddle; ++i) {
        s[i] = Twist(s[i], s[i + 1], s[i + mtMiddle]);
    }
    for (; i < mtWords - 1; ++i) {
        s[i] = Twist(s[i], s[i + 1], s[i + mtMiddle - mtWords]);
    }
    s[mtWords - 1] = Twist(s[mtWords - 1], s[0], s[mtMiddle - 1]);
}

// Scrambles the output only; the state is untouched. The masks act before the shifts, so their top
// bits fall away: 0xFF3A58AD << 7 keeps 0x9D2C5680.
RwUInt32 Temper(RwUInt32 y)
{
    y ^= y >> 11;
    y ^= (y & 0xFF3A58ADu) << 7;
    y ^= (y & 0xFFFFDF8Cu) << 15;
    y ^= y >> 18;
    return y;
}

// The per-engine generator's plug-in data on the engine record.
constexpr RwInt32 engineStateWords = 31;
constexpr RwInt32 engineSeparation = 3;

struct EngineRandom {
    RwUInt32 *state;
    RwUInt32 *front;
    RwUInt32 *rear;
    RwUInt32 *end;
};

RwInt32 engineRandomOffset = -1;  // set while a record carrying the plug-in is started

EngineRandom *EngineData()
{
    return engineRandomOffset < 0 ? nullptr : rwEngineModuleData<EngineRandom>(engineRandomOffset);
}

void *EngineRandomConstruct(void *instance, RwInt32 offset, RwInt32)
{
    auto *const data = reinterpret_cast<EngineRandom *>(static_cast<char *>(instance) + offset);
    data->state =
        static_cast<RwUInt32 *>(RwMalloc(engineStateWords * sizeof(RwUInt32), rwMEMHINTDUR_GLOBAL | rwID_RANDOMPLUGIN));
    if (!data->state) {
        return nullptr;
    }
    data->front = data->state + engineSeparation;
    data->rear = data->state;
    data->end = data->state + engineStateWords;
    // The offset must be set before seeding, since RwRandomEngineSeed finds the table through
    // EngineData and would otherwise return without doing anything.
    engineRandomOffset = offset;
    RwRandomEngineSeed(0x9A319039u);
    return instance;
}

void *EngineRandomDestruct(void *instance, RwInt32 offset, RwInt32)
{
    auto *const data = reinterpret_cast<EngineRandom *>(static_cast<char *>(instance) + offset);
    RwFree(data->state);
    data->state = nullptr;
    engineRandomOffset = -1;
    return instance;
}

}  // namespace

RwUInt32 RwRandomNext()
{
    if (--twister.left >= 0) {
        return Temper(*twister.next++);
    }
    // An unseeded generator goes from -1 to -2 here, while a used-up one goes from 0 to -1 and is
    // refilled without reseeding.
    if (twister.left < -1) {
        SeedTwister(4357u);
    }
    RefillTwister();
    // This call returns word 0 itself, which leaves 623 for later calls.
    twister.left = mtWords - 1;
    twister.next = twister.state + 1;
    return Temper(twister.state[0]);
}

void rwRandomNextRestart()
{
    twister.left = -1;
    twister.next = nullptr;
}

RwBool RwRandomPluginAttach()
{
    return RwEngineRegisterPlugin(sizeof(EngineRandom), rwID_RANDOMPLUGIN, EngineRandomConstruct,
                                  EngineRandomDestruct) >= 0;
}

void RwRandomEngineSeed(RwUInt32 seed)
{
    EngineRandom *const data = EngineData();
    if (!data || !data->state) {
        return;
    }
    data->state[0] = seed;
    for (RwInt32 i = 1; i < engineStateWords; ++i) {
        data->state[i] = data->state[i - 1] * 1103515245u + 12345u;
    }
    data->front = data->state + engineSeparation;
    data->rear = data->state;
    for (RwInt32 i = 0; i < 10 * engineStateWords; ++i) {
        RwRandomEngineNext();
    }
}

RwUInt32 RwRandomEngineNext()
{
    EngineRandom *const data = EngineData();
    if (!data || !data->state) {
        return 0;
    }
    *data->front += *data->rear;
    const RwUInt32 result = *data->front >> 1;
    // The pointers stay three words apart around the ring, so they cannot both reach the end in
    // one call; when front wraps, rear needs no test.
    if (++data->front >= data->end) {
        data->front = data->state;
        ++data->rear;
    } else if (++data->rear >= data->end) {
        data->rear = data->state;
    }
    return result;
}
