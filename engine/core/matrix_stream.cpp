// The matrix chunk (type 0x0D): a struct chunk of four rows and the normal and orthogonal
// bits of the flag word.
#include <bit>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/matrix.h"
#include "engine/core/stream.h"

namespace {

constexpr RwUInt32 matrixRecordSize = 52;

void PutUInt32(RwUInt8 *bytes, RwUInt32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<RwUInt8>(value >> (8 * i));
    }
}

RwUInt32 GetUInt32(const RwUInt8 *bytes)
{
    return static_cast<RwUInt32>(bytes[0]) | static_cast<RwUInt32>(bytes[1]) << 8 |
           static_cast<RwUInt32>(bytes[2]) << 16 | static_cast<RwUInt32>(bytes[3]) << 24;
}

void PutRow(RwUInt8 *bytes, const RwV3d &v)
{
    PutUInt32(bytes, std::bit_cast<RwUInt32>(v.x));
    PutUInt32(bytes + 4, std::bit_cast<RwUInt32>(v.y));
    PutUInt32(bytes + 8, std::bit_cast<RwUInt32>(v.z));
}

RwV3d GetRow(const RwUInt8 *bytes)
{
    return RwV3d{std::bit_cast<RwReal>(GetUInt32(bytes)), std::bit_cast<RwReal>(GetUInt32(bytes + 4)),
                 std::bit_cast<RwReal>(GetUInt32(bytes + 8))};
}

} // namespace

const RwMatrix *RwMatrixStreamWrite(const RwMatrix *matrix, RwStream *stream)
{
    RwMatrix copy = *matrix;
    if ((matrix->flags & rwMATRIXTYPEORTHONORMAL) == rwMATRIXTYPEORTHONORMAL) {
        copy.flags = 0;
        RwMatrixOrthoNormalize(&copy, matrix);
    }
    RwUInt8 record[matrixRecordSize];
    PutRow(record, copy.right);
    PutRow(record + 12, copy.up);
    PutRow(record + 24, copy.at);
    PutRow(record + 36, copy.pos);
    PutUInt32(record + 48, copy.flags & rwMATRIXTYPEORTHONORMAL);
    if (!RwStreamWriteChunkHeader(stream, rwID_MATRIX, rwCHUNKHEADERSIZE + matrixRecordSize, rwLIBRARYVERSION,
                                  rwLIBRARYBUILD) ||
        !RwStreamWriteChunkHeader(stream, rwID_STRUCT, matrixRecordSize, rwLIBRARYVERSION, rwLIBRARYBUILD) ||
        !RwStreamWrite(stream, record, sizeof(record))) {
        rwErrorPost(RwErrorMakeCode(rwERRORWRITE));
        return nullptr;
    }
    return matrix;
}

RwMatrix *RwMatrixStreamRead(RwStream *stream, RwMatrix *matrix)
{
    RwUInt32 length = 0, version = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, &version)) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT));
        return nullptr;
    }
    if (!RwChunkVersionAccepted(version)) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADVERSION, version));
        return nullptr;
    }
    // A shorter payload leaves the missing fields 0; a longer one has the rest skipped.
    RwUInt8 record[matrixRecordSize] = {};
    const RwUInt32 used = length < matrixRecordSize ? length : matrixRecordSize;
    if (RwStreamRead(stream, record, used) != used ||
        (length > matrixRecordSize && !RwStreamSkip(stream, length - matrixRecordSize))) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
        return nullptr;
    }
    if (!matrix) {
        matrix = RwMatrixCreate();
        if (!matrix) {
            return nullptr;
        }
    }
    matrix->right = GetRow(record);
    matrix->up = GetRow(record + 12);
    matrix->at = GetRow(record + 24);
    matrix->pos = GetRow(record + 36);
    matrix->flags = GetUInt32(record + 48) & rwMATRIXTYPEORTHONORMAL;
    if (matrix->flags == rwMATRIXTYPEORTHONORMAL) {
        RwMatrixOrthoNormalize(matrix, matrix);
    }
    return matrix;
}
