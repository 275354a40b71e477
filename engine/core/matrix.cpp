// The matrix module (core module 0x402): the matrix freelist, the multiply routine and the
// tolerances in the engine record, and the matrix operations.
#include "engine/core/matrix.h"

#include <cmath>
#include <initializer_list>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"

namespace {

constexpr RwUInt32 matrixModuleId = 0x402;
constexpr RwUInt32 matrixObjectId = 0x0D;
// The three bits that describe the rows. Code that changes the rows freely clears them all, and
// RwMatrixOptimize works them out again.
constexpr RwUInt32 matrixTypeMask = rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY;

// The module's part of the engine record, reached through Data(). It holds valid values only after
// RwMatrixModuleOpen has filled it.
struct MatrixModuleData {
    RwFreeList *freeList;
    RwUInt32 optimizeFlags;  // identity bit: multiply and invert short-cut identity operands
    RwMatrixMultiplyFunction multiply;
    RwMatrixTolerance tolerance;
};

// State kept outside the engine record, because the freelist parameters are set before the
// record's data exists and the open count has to be readable when the module is closed.
struct MatrixModuleStatic {
    RwInt32 offset = -1;
    RwInt32 openCount = 0;
    RwInt32 entriesPerBlock = 256;
    RwInt32 blocksToPreallocate = 1;
    RwFreeList freeListSpace;
};

MatrixModuleStatic matrixModule;

MatrixModuleData *Data() { return rwEngineModuleData<MatrixModuleData>(matrixModule.offset); }

// True only if the module allows the short cut and the matrix carries the identity bit. The rows
// themselves are not examined, so whoever edits them must clear the flag, or multiply and invert
// will treat the matrix as identity.
bool ShortCutsIdentity(const RwMatrix *matrix)
{
    return (Data()->optimizeFlags & matrix->flags & rwMATRIXINTERNALIDENTITY) != 0;
}

void SetIdentityRows(RwMatrix *m)
{
    m->right = RwV3d{1.0f, 0.0f, 0.0f};
    m->up = RwV3d{0.0f, 1.0f, 0.0f};
    m->at = RwV3d{0.0f, 0.0f, 1.0f};
    m->pos = RwV3d{0.0f, 0.0f, 0.0f};
}

void PostInvalidCombine() { rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, "Invalid combination type")); }

// The enum has a fixed underlying type, so a cast integer can hold a value outside the three
// names.
bool ValidCombine(RwCombineType combine)
{
    return combine == rwCOMBINEREPLACE || combine == rwCOMBINEPRECONCAT || combine == rwCOMBINEPOSTCONCAT;
}

// matrix = (pre ? t*matrix : matrix*t), through RwMatrixMultiply into a temporary, with the
// product's flag word.
void Concatenate(RwMatrix *matrix, const RwMatrix *t, bool pre)
{
    RwMatrix product = *matrix;  // the fourth words stay as they were
    if (pre) {
        RwMatrixMultiply(&product, t, matrix);
    } else {
        RwMatrixMultiply(&product, matrix, t);
    }
    *matrix = product;
}

// The general inverse of the rotation rows: the adjugate divided by the determinant (the
// adjugate itself when the determinant is 0); the position is left to the caller.
void InvertRotation(RwMatrix *result, const RwMatrix *s)
{
    const RwV3d &r = s->right, &u = s->up, &a = s->at;
    const RwReal c00 = u.y * a.z - u.z * a.y;
    const RwReal c01 = r.z * a.y - r.y * a.z;
    const RwReal c02 = r.y * u.z - r.z * u.y;
    const RwReal c10 = u.z * a.x - u.x * a.z;
    const RwReal c11 = r.x * a.z - r.z * a.x;
    const RwReal c12 = r.z * u.x - r.x * u.z;
    const RwReal c20 = u.x * a.y - u.y * a.x;
    const RwReal c21 = r.y * a.x - r.x * a.y;
    const RwReal c22 = r.x * u.y - r.y * u.x;
    RwReal det = r.x * c00 + r.y * c10 + r.z * c20;
    if (det == 0.0f) {
        det = 1.0f;
    }
    result->right = RwV3d{c00 / det, c01 / det, c02 / det};
    result->up = RwV3d{c10 / det, c11 / det, c12 / det};
    result->at = RwV3d{c20 / det, c21 / det, c22 / det};
}

}  // namespace

void *RwMatrixModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    // The offset has to be stored first, since Data() finds the module's data through it.
    matrixModule.offset = offset;
    MatrixModuleData *const data = Data();
    data->freeList = RwFreeListCreateAndPreallocateSpace(sizeof(RwMatrix), matrixModule.entriesPerBlock, 4,
                                                         matrixModule.blocksToPreallocate, &matrixModule.freeListSpace,
                                                         rwMEMHINTDUR_GLOBAL | matrixObjectId);
    // Leaving before the count goes up means RwMatrixCreate keeps returning null after a failed
    // open.
    if (!data->freeList) {
        return nullptr;
    }
    data->optimizeFlags = rwMATRIXINTERNALIDENTITY;
    data->multiply = rwMatrixMultiplyDefault;
    data->tolerance = RwMatrixTolerance{0.01f, 0.01f, 0.01f};
    ++matrixModule.openCount;
    return instance;
}

void *RwMatrixModuleClose(void *instance, RwInt32, RwInt32)
{
    MatrixModuleData *const data = Data();
    if (data->freeList) {
        RwFreeListDestroy(data->freeList);
        data->freeList = nullptr;
    }
    --matrixModule.openCount;
    return instance;
}

RwMatrix *RwMatrixCreate()
{
    // Before a successful open the offset does not lead to usable data, so the count is tested
    // before Data() is called.
    if (matrixModule.openCount <= 0) {
        return nullptr;
    }
    MatrixModuleData *const data = Data();
    auto *const matrix =
        static_cast<RwMatrix *>(RwEngineFreeListAlloc(data->freeList, rwMEMHINTDUR_EVENT | matrixObjectId));
    if (!matrix) {
        return nullptr;
    }
    // The rows, the flags and the three padding words together fill all 64 bytes, so nothing left
    // in a reused freelist entry shows through.
    SetIdentityRows(matrix);
    matrix->flags = rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY;
    matrix->pad1 = matrix->pad2 = matrix->pad3 = 0;
    return matrix;
}

// The entry goes back to the module's freelist, so the matrix must have come from RwMatrixCreate
// and the module must still be open.
RwBool RwMatrixDestroy(RwMatrix *matrix)
{
    RwEngineFreeListFree(Data()->freeList, matrix);
    return 1;
}

void RwMatrixSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    // These values are read once, when the module opens; changing them later has no effect on the
    // freelist already made.
    matrixModule.entriesPerBlock = blockSize;
    matrixModule.blocksToPreallocate = numBlocksToPrealloc;
}

RwBool RwMatrixSetMultiplyFunction(RwMatrixMultiplyFunction multiply)
{
    // Null is replaced here, so the stored pointer is set from open onwards and RwMatrixMultiply
    // can call it without a check.
    Data()->multiply = multiply ? multiply : rwMatrixMultiplyDefault;
    return 1;
}

RwMatrixMultiplyFunction rwMatrixGetMultiplyFunction() { return Data()->multiply; }

RwBool RwMatrixSetTolerances(const RwMatrixTolerance *tolerance)
{
    Data()->tolerance = *tolerance;
    return 1;
}

const RwMatrixTolerance *RwMatrixGetTolerances() { return &Data()->tolerance; }

// Measures how far the rows are from unit length, from perpendicular and from identity, and sets a
// flag for each error within its tolerance. The rows are not altered, so a flagged matrix may
// still be slightly off. A NaN in the rows fails the comparisons and leaves the flags clear.
RwMatrix *RwMatrixOptimize(RwMatrix *matrix, const RwMatrixTolerance *tolerance)
{
    const RwMatrixTolerance &tol = tolerance ? *tolerance : Data()->tolerance;
    const RwV3d &r = matrix->right, &u = matrix->up, &a = matrix->at, &p = matrix->pos;

    // The error is the squared length minus 1, squared again and summed over the rows. With the
    // default 0.01, one row of length 1.04 gives about 0.0067 and passes, while 1.1 gives about
    // 0.044 and fails.
    const RwReal nr = RwV3dDotProduct(&r, &r) - 1.0f;
    const RwReal nu = RwV3dDotProduct(&u, &u) - 1.0f;
    const RwReal na = RwV3dDotProduct(&a, &a) - 1.0f;
    const RwReal normalError = nr * nr + nu * nu + na * na;

    const RwReal ar = RwV3dDotProduct(&a, &r);
    const RwReal au = RwV3dDotProduct(&a, &u);
    const RwReal ru = RwV3dDotProduct(&r, &u);
    const RwReal orthogonalError = ar * ar + au * au + ru * ru;

    // Old claims are dropped first, so a flag from before the rows changed cannot survive; other
    // bits are kept.
    RwUInt32 flags = matrix->flags & ~matrixTypeMask;
    const bool normal = normalError <= tol.normal;
    const bool orthogonal = orthogonalError <= tol.orthogonal;
    if (normal) {
        flags |= rwMATRIXTYPENORMAL;
    }
    if (orthogonal) {
        flags |= rwMATRIXTYPEORTHOGONAL;
    }
    // Identity is tried only for a matrix that is already both normal and orthogonal. Its error
    // includes the position, so unit rows with a position of (0.2, 0, 0) give 0.04 and fail the
    // default tolerance.
    if (normal && orthogonal) {
        const RwV3d dr = {r.x - 1.0f, r.y, r.z};
        const RwV3d du = {u.x, u.y - 1.0f, u.z};
        const RwV3d da = {a.x, a.y, a.z - 1.0f};
        const RwReal identityError =
            RwV3dDotProduct(&dr, &dr) + RwV3dDotProduct(&du, &du) + RwV3dDotProduct(&da, &da) + RwV3dDotProduct(&p, &p);
        if (identityError <= tol.identity) {
            flags |= rwMATRIXINTERNALIDENTITY;
        }
    }
    matrix->flags = flags;
    return matrix;
}

RwMatrix *RwMatrixUpdate(RwMatrix *matrix)
{
    matrix->flags &= ~matrixTypeMask;
    return matrix;
}

// Each output row is written while the same row of a and all of b are still being read, so result
// must be neither of them.
void rwMatrixMultiplyDefault(RwMatrix *result, const RwMatrix *a, const RwMatrix *b)
{
    const RwV3d *const rows[3] = {&a->right, &a->up, &a->at};
    RwV3d *const out[3] = {&result->right, &result->up, &result->at};
    for (int i = 0; i < 3; ++i) {
        const RwV3d &v = *rows[i];
        out[i]->x = v.x * b->right.x + v.y * b->up.x + v.z * b->at.x;
        out[i]->y = v.x * b->right.y + v.y * b->up.y + v.z * b->at.y;
        out[i]->z = v.x * b->right.z + v.y * b->up.z + v.z * b->at.z;
    }
    const RwV3d &p = a->pos;
    // The position is a point and not a direction, so b's position is added as well. Translations
    // by (1, 0, 0) and (0, 2, 0) combine to (1, 2, 0).
    result->pos.x = p.x * b->right.x + p.y * b->up.x + p.z * b->at.x + b->pos.x;
    result->pos.y = p.x * b->right.y + p.y * b->up.y + p.z * b->at.y + b->pos.y;
    result->pos.z = p.x * b->right.z + p.y * b->up.z + p.z * b->at.z + b->pos.z;
}

// An identity operand makes the result a whole copy of the other operand, flags included, without
// calling the installed routine. When both are identity the result is b and keeps the identity
// bit.
RwMatrix *RwMatrixMultiply(RwMatrix *result, const RwMatrix *a, const RwMatrix *b)
{
    if (ShortCutsIdentity(a)) {
        *result = *b;
    } else if (ShortCutsIdentity(b)) {
        *result = *a;
    } else {
        Data()->multiply(result, a, b);
        // The installed routine does not write flags, so they are set here. A bit stays only if
        // both operands have it: 3 with 3 gives 3, and 3 with 0 gives 0.
        result->flags = a->flags & b->flags;
    }
    return result;
}

RwMatrix *RwMatrixInvert(RwMatrix *result, const RwMatrix *source)
{
    if (ShortCutsIdentity(source)) {
        *result = *source;
        return result;
    }
    const RwV3d &p = source->pos;
    // For orthonormal rows the inverse is the transpose, which needs no division. The position
    // becomes minus its dot product with each source row. The first write to result would spoil
    // later reads if it were the source.
    if ((source->flags & rwMATRIXTYPEORTHONORMAL) == rwMATRIXTYPEORTHONORMAL) {
        const RwV3d &r = source->right, &u = source->up, &a = source->at;
        result->right = RwV3d{r.x, u.x, a.x};
        result->up = RwV3d{r.y, u.y, a.y};
        result->at = RwV3d{r.z, u.z, a.z};
        result->pos = RwV3d{-RwV3dDotProduct(&p, &r), -RwV3dDotProduct(&p, &u), -RwV3dDotProduct(&p, &a)};
        result->flags = rwMATRIXTYPEORTHONORMAL;
        return result;
    }
    const RwV3d pos = p;
    // The inverse rows must be in result before the position is done, because the position is
    // turned by them and then negated. No type flag is claimed, since the source's rows were not
    // known to be orthonormal.
    InvertRotation(result, source);
    RwV3d moved;
    rwV3dTransformVectorDefault(&moved, &pos, result);
    RwV3dNegate(&result->pos, &moved);
    result->flags = 0;
    return result;
}

RwMatrix *RwMatrixOrthoNormalize(RwMatrix *result, const RwMatrix *source)
{
    // Rows and position are copied before result is written, which is what lets result be the
    // source.
    RwV3d rows[3] = {source->right, source->up, source->at};
    const RwV3d pos = source->pos;
    RwReal inverse[3];
    for (int i = 0; i < 3; ++i) {
        inverse[i] = RwV3dNormalizeFast(&rows[i], &rows[i]);
    }

    // (a, b, c): a is kept, c = a x b, b = c x a. The pair of rows closest to perpendicular
    // survives; a zero row is rebuilt from the other two.
    enum { R = 0, U = 1, A = 2 };
    int a, b, c;
    // The negated comparison treats a NaN as a zero row. Rows are tested in the order right, up,
    // at, and the first one that fails becomes c, the row built from the other two.
    if (!(inverse[R] > 0.0f)) {
        a = U, b = A, c = R;
    } else if (!(inverse[U] > 0.0f)) {
        a = A, b = R, c = U;
    } else if (!(inverse[A] > 0.0f)) {
        a = R, b = U, c = A;
    } else {
        // The smallest of the three absolute dot products picks the pair. With 0.3 for up and at,
        // 0.1 for at and right and 0.2 for right and up, at is kept, right is squared to it and up
        // is rebuilt. Ties lean towards keeping right.
        const RwReal dUA = std::fabs(RwV3dDotProduct(&rows[U], &rows[A]));
        const RwReal dAR = std::fabs(RwV3dDotProduct(&rows[A], &rows[R]));
        const RwReal dRU = std::fabs(RwV3dDotProduct(&rows[R], &rows[U]));
        bool rightUpAt;
        if (dUA >= dAR) {
            rightUpAt = dAR >= dRU;
            if (!rightUpAt) {
                a = A, b = R, c = U;
            }
        } else {
            rightUpAt = !(dUA < dRU);
            if (!rightUpAt) {
                a = U, b = A, c = R;
            }
        }
        if (rightUpAt) {
            a = R, b = U, c = A;
        }
    }
    // The choices of a, b and c are all cyclic (right, up, at), so this product gives a
    // right-handed set. A mirrored source therefore loses its mirroring.
    RwV3dCrossProduct(&rows[c], &rows[a], &rows[b]);
    RwV3dNormalizeFast(&rows[c], &rows[c]);
    // The row b is replaced by the part of it perpendicular to a, so it stays in the plane the two
    // rows spanned.
    RwV3dCrossProduct(&rows[b], &rows[c], &rows[a]);
    RwV3dNormalizeFast(&rows[b], &rows[b]);

    result->right = rows[R];
    result->up = rows[U];
    result->at = rows[A];
    result->pos = pos;
    // The remaining bits come from result and not from source, so a caller with a fresh result
    // must set its flags beforehand. Identity is dropped because the rows were recomputed.
    result->flags = (result->flags & ~rwMATRIXINTERNALIDENTITY) | rwMATRIXTYPEORTHONORMAL;
    return result;
}

// Builds the rotation from the axis and an angle in degrees, then stores or concatenates it. The
// axis may have any length, as it is normalised first. The type is checked before anything else,
// so a bad one leaves the matrix as it was.
RwMatrix *RwMatrixRotate(RwMatrix *matrix, const RwV3d *axis, RwReal angle, RwCombineType combine)
{
    if (!ValidCombine(combine)) {
        PostInvalidCombine();
        return matrix;
    }
    const RwReal radians = angle * 0.0174532924f;
    RwV3d n;
    RwV3dNormalizeFast(&n, axis);
    const RwReal s = static_cast<RwReal>(std::sin(static_cast<double>(radians)));
    const RwReal cosine = static_cast<RwReal>(std::cos(static_cast<double>(radians)));
    const RwReal t = 1.0f - cosine;
    const RwReal x = n.x, y = n.y, z = n.z;

    RwMatrix rotation;
    // For 90 degrees about z, s is 1 and t is about 1, so right becomes (0, 1, 0) and up becomes
    // (-1, 0, 0): the x axis turns towards y.
    rotation.right = RwV3d{1.0f - (1.0f - x * x) * t, x * y * t + z * s, x * z * t - y * s};
    rotation.up = RwV3d{x * y * t - z * s, 1.0f - (1.0f - y * y) * t, y * z * t + x * s};
    rotation.at = RwV3d{x * z * t + y * s, y * z * t - x * s, 1.0f - (1.0f - z * z) * t};
    rotation.pos = RwV3d{0.0f, 0.0f, 0.0f};
    rotation.flags = rwMATRIXTYPEORTHONORMAL;
    rotation.pad1 = rotation.pad2 = rotation.pad3 = 0;

    if (combine == rwCOMBINEREPLACE) {
        *matrix = rotation;
    } else {
        Concatenate(matrix, &rotation, combine == rwCOMBINEPRECONCAT);
    }
    return matrix;
}

RwMatrix *RwMatrixTranslate(RwMatrix *matrix, const RwV3d *translation, RwCombineType combine)
{
    switch (combine) {
    case rwCOMBINEREPLACE:
        // Only the rows and position are replaced here; the identity bit is removed after the
        // switch, for all three types.
        SetIdentityRows(matrix);
        matrix->pos = *translation;
        matrix->flags |= rwMATRIXTYPEORTHONORMAL;
        break;
    case rwCOMBINEPRECONCAT: {
        RwV3d moved;
        // In local space the translation is first turned by the matrix's rows. If right is (0, 1,
        // 0), translating by (1, 0, 0) adds (0, 1, 0) to the position, whereas postconcat adds (1,
        // 0, 0) as given.
        rwV3dTransformVectorDefault(&moved, translation, matrix);
        RwV3dAdd(&matrix->pos, &matrix->pos, &moved);
        break;
    }
    case rwCOMBINEPOSTCONCAT:
        RwV3dAdd(&matrix->pos, &matrix->pos, translation);
        break;
    default:
        PostInvalidCombine();
        return nullptr;
    }
    // The rows are unchanged, so the normal and orthogonal bits still hold. A translation of zero
    // clears the identity bit too.
    matrix->flags &= ~rwMATRIXINTERNALIDENTITY;
    return matrix;
}

RwMatrix *RwMatrixScale(RwMatrix *matrix, const RwV3d *scale, RwCombineType combine)
{
    // The copy lets scale point into the matrix itself; otherwise scaling the first row could
    // change the factors used for the next.
    const RwV3d s = *scale;
    switch (combine) {
    case rwCOMBINEREPLACE:
        matrix->right = RwV3d{s.x, 0.0f, 0.0f};
        matrix->up = RwV3d{0.0f, s.y, 0.0f};
        matrix->at = RwV3d{0.0f, 0.0f, s.z};
        matrix->pos = RwV3d{0.0f, 0.0f, 0.0f};
        break;
    case rwCOMBINEPRECONCAT:
        // Scaling in local space stretches the rows and leaves the position alone. Postconcat
        // scales the columns, position included: by 2, a position of (10, 0, 0) stays put here and
        // moves to (20, 0, 0) there.
        RwV3dScale(&matrix->right, &matrix->right, s.x);
        RwV3dScale(&matrix->up, &matrix->up, s.y);
        RwV3dScale(&matrix->at, &matrix->at, s.z);
        break;
    case rwCOMBINEPOSTCONCAT:
        for (RwV3d *row : {&matrix->right, &matrix->up, &matrix->at, &matrix->pos}) {
            *row = RwV3d{row->x * s.x, row->y * s.y, row->z * s.z};
        }
        break;
    default:
        PostInvalidCombine();
        return nullptr;
    }
    matrix->flags &= ~matrixTypeMask;
    return matrix;
}

RwMatrix *RwMatrixTransform(RwMatrix *matrix, const RwMatrix *transform, RwCombineType combine)
{
    switch (combine) {
    case rwCOMBINEREPLACE:
        *matrix = *transform;
        break;
    case rwCOMBINEPRECONCAT:
    case rwCOMBINEPOSTCONCAT:
        // The product is built in a temporary, so transform may be the matrix itself.
        Concatenate(matrix, transform, combine == rwCOMBINEPRECONCAT);
        break;
    default:
        PostInvalidCombine();
        return nullptr;
    }
    return matrix;
}

const RwMatrix *RwMatrixQueryRotate(const RwMatrix *matrix, RwV3d *unitAxis, RwReal *angle, RwV3d *center)
{
    const RwV3d &r = matrix->right, &u = matrix->up, &a = matrix->at;
    // For a rotation the trace minus 1 is twice the cosine, and the length of v is twice the sine.
    // The shared factor cancels in atan2, and as y is not negative the angle lies from 0 to 180.
    // For 90 degrees about z, c is 0 and v is (0, 0, 2).
    const RwReal c = r.x + u.y + a.z - 1.0f;
    const RwV3d v = {u.z - a.y, a.x - r.z, r.y - u.x};
    const RwReal y = RwV3dLength(&v);
    if (y > 0.0f) {
        RwV3dScale(unitAxis, &v, 1.0f / y);
    } else {
        *unitAxis = RwV3d{0.0f, 0.0f, 0.0f};
    }
    *angle = static_cast<RwReal>(std::atan2(static_cast<double>(y), static_cast<double>(c))) * 57.29578f;

    if (y <= 0.01f && c <= 0.0f) {
        // Near 180 degrees the sine part vanishes: the axis comes from the largest diagonal.
        RwV3d axis;
        // At 180 degrees each diagonal entry is twice the squared axis component minus 1, so the
        // largest entry belongs to the largest component and the vector built from it is far from
        // zero. A half turn about z has diagonal (-1, -1, 1), giving (0, 0, 4) and then (0, 0, 1).
        if (r.x > u.y) {
            if (r.x > a.z) {
                axis = RwV3d{2.0f * (r.x + 1.0f), u.x + r.y, a.x + r.z};
            } else {
                axis = RwV3d{a.x + r.z, a.y + u.z, 2.0f * (a.z + 1.0f)};
            }
        } else if (u.y > a.z) {
            axis = RwV3d{u.x + r.y, 2.0f * (u.y + 1.0f), a.y + u.z};
        } else {
            axis = RwV3d{a.x + r.z, a.y + u.z, 2.0f * (a.z + 1.0f)};
        }
        RwV3dNormalizeFast(unitAxis, &axis);
    }

    // The centre is the point of the axis nearest the origin: across the axis the matrix
    // moves it by its own rotation plus pos, so c - c*R = pos across the axis, whose
    // solution is (pos + cot(angle/2) * (axis x pos)) / 2. (I - R) itself is singular for
    // every rotation, so it cannot be inverted for this. Along the axis pos is a slide that
    // no centre absorbs; without a rotation there is no axis and the centre is the origin.
    const RwV3d n = *unitAxis;
    // This is twice (1 - cosine), so y divided by it is cot(angle/2). It is 0 when there is no
    // rotation, hence the test before the division.
    const RwReal oneMinusCos2 = 2.0f - c;
    if (RwV3dDotProduct(&n, &n) > 0.0f && oneMinusCos2 > 0.0f) {
        RwV3d across;
        // Subtracts the part of the position along the axis. For 90 degrees about z and a position
        // of (2, 0, 0), nothing is removed, turned is (0, 2, 0), the ratio is 1 and the centre is
        // (1, 1, 0), which the matrix maps to itself.
        RwV3dScale(&across, &n, -RwV3dDotProduct(&matrix->pos, &n));
        RwV3dAdd(&across, &across, &matrix->pos);
        RwV3d turned;
        RwV3dCrossProduct(&turned, &n, &across);
        RwV3dIncrementScaled(&across, &turned, y / oneMinusCos2);
        RwV3dScale(center, &across, 0.5f);
    } else {
        *center = RwV3d{0.0f, 0.0f, 0.0f};
    }
    return matrix;
}

void RwMatrixSetIdentity(RwMatrix *matrix)
{
    SetIdentityRows(matrix);
    matrix->flags |= rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY;
}

RwInt32 rwMatrixModuleRegister()
{
    return RwEngineRegisterPlugin(sizeof(MatrixModuleData), matrixModuleId, RwMatrixModuleOpen, RwMatrixModuleClose);
}
