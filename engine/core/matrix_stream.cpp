// The matrix chunk (type 0x0D): a struct chunk of four rows and the normal and orthogonal
// bits of the flag word.
#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/matrix.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"

namespace {

// Four rows of three 4-byte reals make 48 bytes, and the flag word makes 52. The padding words of
// RwMatrix are not stored.
constexpr RwUInt32 matrixRecordSize = 52;

}  // namespace

// Works on a copy, so the caller's matrix keeps its exact rows even when orthonormalised ones are
// written.
const RwMatrix *RwMatrixStreamWrite(const RwMatrix *matrix, RwStream *stream)
{
    RwMatrix copy = *matrix;
    if ((matrix->flags & rwMATRIXTYPEORTHONORMAL) == rwMATRIXTYPEORTHONORMAL) {
        copy.flags = 0;
        RwMatrixOrthoNormalize(&copy, matrix);
    }
    RwUInt8 record[matrixRecordSize];
    rwRecordPutV3d(record, copy.right);
    rwRecordPutV3d(record + 12, copy.up);
    rwRecordPutV3d(record + 24, copy.at);
    rwRecordPutV3d(record + 36, copy.pos);
    // Masking leaves the identity bit out, so an identity matrix is stored as merely orthonormal.
    rwRecordPutUInt32(record + 48, copy.flags & rwMATRIXTYPEORTHONORMAL);
    // The outer length counts the inner chunk's header as well as its payload.
    if (!RwStreamWriteChunkHeader(stream, rwID_MATRIX, rwCHUNKHEADERSIZE + matrixRecordSize, rwLIBRARYVERSION,
                                  rwLIBRARYBUILD) ||
        !RwStreamWriteChunkHeader(stream, rwID_STRUCT, matrixRecordSize, rwLIBRARYVERSION, rwLIBRARYBUILD) ||
        !RwStreamWrite(stream, record, sizeof(record))) {
        rwErrorPost(RwErrorMakeCode(rwERRORWRITE));
        return nullptr;
    }
    return matrix;
}

// Starts at the struct chunk, so the caller must already have read the matrix chunk's own header.
// Returns the matrix given or a new one that the caller owns, and null on failure.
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
    // A length of 48 reads the rows and leaves the flags 0; a length of 60 reads 52 bytes and
    // skips 8, so the stream ends up just past the chunk.
    const RwUInt32 used = length < matrixRecordSize ? length : matrixRecordSize;
    if (RwStreamRead(stream, record, used) != used ||
        (length > matrixRecordSize && !RwStreamSkip(stream, length - matrixRecordSize))) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
        return nullptr;
    }
    // Creation waits until the payload has been read, so a bad stream allocates nothing and leaves
    // a given matrix untouched.
    if (!matrix) {
        matrix = RwMatrixCreate();
        if (!matrix) {
            return nullptr;
        }
    }
    matrix->right = rwRecordGetV3d(record);
    matrix->up = rwRecordGetV3d(record + 12);
    matrix->at = rwRecordGetV3d(record + 24);
    matrix->pos = rwRecordGetV3d(record + 36);
    matrix->flags = rwRecordGetUInt32(record + 48) & rwMATRIXTYPEORTHONORMAL;
    // Stored rows that claim to be orthonormal are made so again, because RwMatrixInvert relies on
    // the flag and uses the transpose.
    if (matrix->flags == rwMATRIXTYPEORTHONORMAL) {
        RwMatrixOrthoNormalize(matrix, matrix);
    }
    return matrix;
}
