/*
 * Builds and converts engine matrices and frames, and wraps file, texture dictionary and clump
 * calls that need a path mapping or a replacement step. The functions keep no state of their own,
 * but some change the engine's: FrameLookAt marks a frame changed, and
 * ReadTexDictionaryAndSetCurrent switches the current dictionary.
 */
#include "framework/maths/frame_helpers.h"

#include "engine/core/pitexdict.h"
#include "engine/world/clump.h"
#include "framework/runtime/file_path_mapper.h"

#include <string>

// The cross products run on the raw inputs and lengths are fixed at the end: at (0, 0, 2) and up
// (0, 1, 0) give right (2, 0, 0) and up (0, 4, 0), then unit rows. The inputs must not be
// parallel, as their cross product would be zero.
void SetMatrixFromAtAndUp(RwMatrix *matrix, const RwV3d *at, const RwV3d *up)
{
    matrix->at = *at;
    RwV3dCrossProduct(&matrix->right, up, at);
    RwV3dCrossProduct(&matrix->up, at, &matrix->right);
    RwV3dNormalize(&matrix->at, &matrix->at);
    RwV3dNormalize(&matrix->up, &matrix->up);
    RwV3dNormalize(&matrix->right, &matrix->right);
    RwMatrixUpdate(matrix);
}

// This writes the frame's own matrix, so for a frame with a parent eye and target are in the
// parent's space. They must not lie on one vertical line, where world up gives no right vector.
void FrameLookAt(RwFrame *frame, const RwV3d &eye, const RwV3d &target)
{
    RwV3d at, right, up;
    RwV3dSub(&at, &target, &eye);
    RwV3dNormalize(&at, &at);
    const RwV3d worldUp = {0.0f, 1.0f, 0.0f};
    RwV3dCrossProduct(&right, &worldUp, &at);
    RwV3dNormalize(&right, &right);
    // Needs no normalising: at and right are already unit length and perpendicular.
    RwV3dCrossProduct(&up, &at, &right);
    RwMatrix *const m = RwFrameGetMatrix(frame);
    m->right = right;
    m->up = up;
    m->at = at;
    m->pos = eye;
    RwMatrixUpdate(m);
    RwMatrixOptimize(m, nullptr);
    RwFrameUpdateObjects(frame);
}

bool GetFrameMatrixInRootSpace(RwMatrix *out, RwFrame *frame)
{
    if (!frame)
        return false;
    RwFrame *root = frame;
    while (RwFrame *const parent = RwFrameGetParent(root))
        root = parent;
    // World matrices are brought up to date first, or the multiplication below would use old ones.
    if (RwFrameIsDirty(root))
        RwFrameSyncDirty();
    RwMatrix *const inverseRoot = RwMatrixCreate();
    if (!inverseRoot)
        return false;
    // The root has no parent, so its own matrix is also its world matrix. With translations only,
    // a root at x 10 and a child at world x 13 give 3; the root itself gives identity.
    RwMatrixInvert(inverseRoot, RwFrameGetMatrix(root));
    RwMatrixMultiply(out, RwFrameGetWorldMatrix(frame), inverseRoot);
    RwMatrixDestroy(inverseRoot);
    RwMatrixUpdate(out);
    return true;
}

RwBool DestroyFrame(RwFrame *frame) { return RwFrameDestroy(frame); }

namespace {

RwObjectHeader *CountObject(RwObjectHeader *object, void *data)
{
    ++*static_cast<int *>(data);
    return object;
}

}  // namespace

int CountFrameObjects(RwFrame *frame)
{
    int count = 0;
    RwFrameForAllObjects(frame, CountObject, &count);
    return count;
}

void RwMatrixToHkTransform(PhysicsTransform *out, const RwMatrix *matrix)
{
    out->translation[0] = matrix->pos.x;
    out->translation[1] = matrix->pos.y;
    out->translation[2] = matrix->pos.z;
    out->translation[3] = 0.0f;
    RtQuatConvertFromMatrix(&out->rotation, matrix);
}

bool IsMatrixOrthonormal(const RwMatrix *matrix)
{
    RwMatrix copy;
    RwMatrixOrthoNormalize(&copy, matrix);
    // Pointers to members let one loop compare all four rows. A matrix scaled by 1.001 has rows
    // about 0.001 off and fails.
    const RwV3d RwMatrix::*const rows[4] = {&RwMatrix::at, &RwMatrix::up, &RwMatrix::right, &RwMatrix::pos};
    for (const auto row : rows) {
        RwV3d difference;
        RwV3dSub(&difference, &(matrix->*row), &(copy.*row));
        if (RwV3dLength(&difference) > 0.0001f)
            return false;
    }
    return true;
}

RtFileSystemFile *OpenMappedFile(const char *path, const char *mode)
{
    if (!path || !mode)
        return nullptr;
    const std::string mapped = MapFilePath(path);
    return RtFileSystemFileOpen(mapped.c_str(), mode);
}

void TellUnusableMappedFile(const char *path, const std::string &reason)
{
    if (path)
        RtFileSystemFileTellUnusable(MapFilePath(path).c_str(), reason.c_str());
}

// On failure the dictionary that was current stays current.
RwTexDictionary *ReadTexDictionaryAndSetCurrent(RwStream *stream)
{
    RwTexDictionary *const dictionary = RwTexDictionaryPIStreamRead(stream);
    if (dictionary)
        RwTexDictionarySetCurrent(dictionary);
    return dictionary;
}

// The old clump goes before the clone is made, so the clump passed in must not be the one held in
// the slot.
RpClump *ReplaceClumpWithClone(RpClump *&slot, RpClump *clump)
{
    if (slot)
        RpClumpDestroy(slot);
    slot = clump ? RpClumpClone(clump) : nullptr;
    return slot;
}
