// The vector module (core module 0x401): square-root tables and transform routines in the
// engine record.
#include "engine/core/vector.h"

#include <bit>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/matrix.h"
#include "engine/core/memory.h"

namespace {

// Computes fast approximate square roots and applies matrices to points and vectors. Opening the
// module builds two look-up tables and installs the default transform routines, all in a record
// inside the engine instance. Roots, lengths, normalising and the public transform calls work
// through that record, so the module must be open before they are used. The default transform
// routines need no record and can be called directly.
constexpr RwUInt32 vectorModuleId = 0x401;
constexpr RwInt32 tableEntries = 4096;
constexpr size_t tableBytes = tableEntries * sizeof(RwUInt32);

struct VectorModuleData {
    RwUInt32 *sqrtTable;
    RwUInt32 *invSqrtTable;
    RwV3dTransformFunction transformPoint;
    RwV3dTransformArrayFunction transformPoints;
    RwV3dTransformFunction transformVector;
    RwV3dTransformArrayFunction transformVectors;
};

// Stays -1 until the module is opened, and Data() depends on it, so nothing may call Data()
// earlier.
RwInt32 moduleOffset = -1;
RwInt32 moduleOpenCount = 0;

VectorModuleData *Data() { return rwEngineModuleData<VectorModuleData>(moduleOffset); }

// Entry k serves inputs whose exponent parity and top 11 mantissa bits give k: the samples
// 1..2 fill the upper half, 2..4 the lower half; the offsets take the exponent out so the
// look-up can put the halved exponent of the input back in.
void BuildTable(RwUInt32 *table, bool inverse)
{
    // Halving an exponent loses its lowest bit. The half of the table stands for that bit, so each
    // half needs its own offset.
    const RwUInt32 upperOffset = inverse ? 0x20000000u : 0x1FC00000u;
    const RwUInt32 lowerOffset = inverse ? 0x1FC00000u : 0x20000000u;
    RwUInt32 sampleBits = std::bit_cast<RwUInt32>(1.0f);
    for (RwInt32 pass = 0; pass < 2; ++pass) {
        // 1.0 has the odd stored exponent 127, and that odd bit is the top bit of the index, so
        // the first octave starts at 2048.
        const RwInt32 first = pass == 0 ? 2048 : 0;
        const RwUInt32 offset = pass == 0 ? upperOffset : lowerOffset;
        for (RwInt32 i = 0; i < 2048; ++i) {
            const RwReal r = std::bit_cast<RwReal>(sampleBits);
            const RwReal root = std::sqrt(r);
            const RwReal value = inverse ? 1.0f / root : root;
            table[first + i] = std::bit_cast<RwUInt32>(value) - offset;
            // One step in the top 11 mantissa bits. After 2048 steps the bits have grown by
            // 0x800000, one exponent, so the second pass starts at exactly 2.0.
            sampleBits += 0x1000;
        }
    }
}

void FreeTables(VectorModuleData *data)
{
    RwFree(data->invSqrtTable);
    RwFree(data->sqrtTable);
    data->invSqrtTable = nullptr;
    data->sqrtTable = nullptr;
}

RwReal SquaredLength2(const RwV2d *v) { return v->x * v->x + v->y * v->y; }

RwReal SquaredLength3(const RwV3d *v) { return v->x * v->x + v->y * v->y + v->z * v->z; }

}  // namespace

void *RwVectorModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    // Must come first, because Data() finds the record through this offset.
    moduleOffset = offset;
    VectorModuleData *const data = Data();
    data->sqrtTable = nullptr;
    data->invSqrtTable = nullptr;
    RwV3dSetTransformFunctions(nullptr, nullptr, nullptr, nullptr);

    data->sqrtTable = static_cast<RwUInt32 *>(RwMalloc(tableBytes, rwMEMHINTDUR_GLOBAL | vectorModuleId));
    if (!data->sqrtTable) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, tableBytes));
        return nullptr;
    }
    BuildTable(data->sqrtTable, false);
    data->invSqrtTable = static_cast<RwUInt32 *>(RwMalloc(tableBytes, rwMEMHINTDUR_GLOBAL | vectorModuleId));
    if (!data->invSqrtTable) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, tableBytes));
        // The first table exists by now and must go, since the open fails and the open count is
        // not raised.
        FreeTables(data);
        return nullptr;
    }
    BuildTable(data->invSqrtTable, true);
    ++moduleOpenCount;
    return instance;
}

void *RwVectorModuleClose(void *instance, RwInt32, RwInt32)
{
    FreeTables(Data());
    --moduleOpenCount;
    return instance;
}

// The result is approximate, as the input is rounded to 11 mantissa bits. The sign is masked off,
// so -4.0 gives 2.0 just as 4.0 does.
RwReal RwSqrt(RwReal x)
{
    const RwUInt32 a = std::bit_cast<RwUInt32>(x);
    // The look-up would give a tiny nonzero number for zero.
    if (a == 0) {
        return 0.0f;
    }
    // The added half step rounds the input to the nearest table sample; a carry into the
    // exponent lands on the right sample of the next octave.
    const RwUInt32 b = a + 0x800u;
    // For 4.0 the index is 2048, whose entry is 0x1FC00000, and the halved exponent adds
    // 0x20400000. The sum 0x40000000 is 2.0.
    const RwUInt32 bits = Data()->sqrtTable[(b >> 12) & 0xFFFu] + ((b >> 1) & 0x3FC00000u);
    return std::bit_cast<RwReal>(bits);
}

RwReal RwInvSqrt(RwReal x)
{
    const RwUInt32 a = std::bit_cast<RwUInt32>(x);
    // Returning 0 here lets a zero vector normalise to a zero vector instead of to infinities.
    if (a == 0) {
        return 0.0f;
    }
    const RwUInt32 b = a + 0x800u;
    // Inverting the bits makes the exponent count down as the input grows. For 4.0, entry 2048
    // holds 0x1F800000 and the inverted half adds 0x1F800000, giving 0x3F000000, which is 0.5.
    const RwUInt32 bits = Data()->invSqrtTable[(b >> 12) & 0xFFFu] + ((~b >> 1) & 0x3FC00000u);
    return std::bit_cast<RwReal>(bits);
}

RwReal RwV2dLength(const RwV2d *in) { return RwSqrt(SquaredLength2(in)); }

RwReal RwV3dLength(const RwV3d *in) { return RwSqrt(SquaredLength3(in)); }

// Returns the length from before the scaling: (3, 4) returns 5 and out gets about (0.6, 0.8). out
// may be the same vector as in.
RwReal RwV2dNormalize(RwV2d *out, const RwV2d *in)
{
    const RwReal squared = SquaredLength2(in);
    const RwReal length = RwSqrt(squared);
    const RwReal inverse = RwInvSqrt(squared);
    *out = RwV2d{in->x * inverse, in->y * inverse};
    // The error does not stop the call: out already holds zeros and 0 is returned.
    if (!(length > 0.0f)) {
        rwErrorPost(RwErrorMakeCode(rwERRORZEROLENGTHVECTOR));
    }
    return length;
}

RwReal RwV3dNormalize(RwV3d *out, const RwV3d *in)
{
    const RwReal squared = SquaredLength3(in);
    const RwReal length = RwSqrt(squared);
    const RwReal inverse = RwInvSqrt(squared);
    RwV3dScale(out, in, inverse);
    if (!(length > 0.0f)) {
        rwErrorPost(RwErrorMakeCode(rwERRORZEROLENGTHVECTOR));
    }
    return length;
}

// Returns the inverse length, not the length: about 0.2 for (3, 4, 0). A zero vector gives 0 and
// no error is posted.
RwReal RwV3dNormalizeFast(RwV3d *out, const RwV3d *in)
{
    const RwReal inverse = RwInvSqrt(SquaredLength3(in));
    RwV3dScale(out, in, inverse);
    return inverse;
}

void rwV3dTransformPointDefault(RwV3d *out, const RwV3d *in, const RwMatrix *m)
{
    // Copying the input first allows out and in to be the same vector.
    const RwReal x = in->x, y = in->y, z = in->z;
    out->x = x * m->right.x + y * m->up.x + z * m->at.x + m->pos.x;
    out->y = x * m->right.y + y * m->up.y + z * m->at.y + m->pos.y;
    out->z = x * m->right.z + y * m->up.z + z * m->at.z + m->pos.z;
}

// Leaves out pos, so a direction is turned and scaled but not moved.
void rwV3dTransformVectorDefault(RwV3d *out, const RwV3d *in, const RwMatrix *m)
{
    const RwReal x = in->x, y = in->y, z = in->z;
    out->x = x * m->right.x + y * m->up.x + z * m->at.x;
    out->y = x * m->right.y + y * m->up.y + z * m->at.y;
    out->z = x * m->right.z + y * m->up.z + z * m->at.z;
}

// Goes front to back, four per round and then the rest: 10 points take two rounds and 2 single
// calls. out may equal in, but an out that starts further on inside in would overwrite points not
// yet read. A count of zero or less does nothing.
void rwV3dTransformPointsDefault(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *m)
{
    RwInt32 i = 0;
    for (; i + 4 <= count; i += 4) {
        rwV3dTransformPointDefault(out + i, in + i, m);
        rwV3dTransformPointDefault(out + i + 1, in + i + 1, m);
        rwV3dTransformPointDefault(out + i + 2, in + i + 2, m);
        rwV3dTransformPointDefault(out + i + 3, in + i + 3, m);
    }
    for (; i < count; ++i) {
        rwV3dTransformPointDefault(out + i, in + i, m);
    }
}

// Calls the default single-vector routine directly, so installing another one does not change what
// this does.
void rwV3dTransformVectorsDefault(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *m)
{
    RwInt32 i = 0;
    for (; i + 4 <= count; i += 4) {
        rwV3dTransformVectorDefault(out + i, in + i, m);
        rwV3dTransformVectorDefault(out + i + 1, in + i + 1, m);
        rwV3dTransformVectorDefault(out + i + 2, in + i + 2, m);
        rwV3dTransformVectorDefault(out + i + 3, in + i + 3, m);
    }
    for (; i < count; ++i) {
        rwV3dTransformVectorDefault(out + i, in + i, m);
    }
}

RwV3d *RwV3dTransformPoint(RwV3d *out, const RwV3d *in, const RwMatrix *matrix)
{
    Data()->transformPoint(out, in, matrix);
    return out;
}

RwV3d *RwV3dTransformPoints(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix)
{
    Data()->transformPoints(out, in, count, matrix);
    return out;
}

RwV3d *RwV3dTransformVector(RwV3d *out, const RwV3d *in, const RwMatrix *matrix)
{
    Data()->transformVector(out, in, matrix);
    return out;
}

RwV3d *RwV3dTransformVectors(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix)
{
    Data()->transformVectors(out, in, count, matrix);
    return out;
}

// A null argument selects the default for that slot. To replace one function and keep the others,
// pass the current ones, which rwV3dGetTransformFunctions supplies.
RwBool RwV3dSetTransformFunctions(RwV3dTransformFunction point, RwV3dTransformArrayFunction points,
                                  RwV3dTransformFunction vector, RwV3dTransformArrayFunction vectors)
{
    VectorModuleData *const data = Data();
    data->transformPoint = point ? point : rwV3dTransformPointDefault;
    data->transformPoints = points ? points : rwV3dTransformPointsDefault;
    data->transformVector = vector ? vector : rwV3dTransformVectorDefault;
    data->transformVectors = vectors ? vectors : rwV3dTransformVectorsDefault;
    return 1;
}

// The four outputs are written without a test, so none may be null.
void rwV3dGetTransformFunctions(RwV3dTransformFunction *point, RwV3dTransformArrayFunction *points,
                                RwV3dTransformFunction *vector, RwV3dTransformArrayFunction *vectors)
{
    const VectorModuleData *const data = Data();
    *point = data->transformPoint;
    *points = data->transformPoints;
    *vector = data->transformVector;
    *vectors = data->transformVectors;
}

// Reserves room for the record in the engine instance. The module learns its offset from the open
// call, not from the value returned here.
RwInt32 rwVectorModuleRegister()
{
    return RwEngineRegisterPlugin(sizeof(VectorModuleData), vectorModuleId, RwVectorModuleOpen, RwVectorModuleClose);
}

RwInt32 rwVectorModuleOpenCount() { return moduleOpenCount; }
