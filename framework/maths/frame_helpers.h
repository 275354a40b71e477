// Matrix and frame helpers shared by the game: building a matrix from at and up vectors, a frame
// looking at a point, a frame's matrix relative to its hierarchy root, the conversion of a matrix to
// the physics kit's transform, an orthonormality test, and file access through the virtual paths.
#pragma once

#include "engine/core/filesystem.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/quat.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"

#include <string>

// The physics kit's rigid transform: a translation (w 0) and a rotation quaternion.
struct PhysicsTransform {
    float translation[4];
    RtQuat rotation;
};

// at row = at, right = up x at, up row = at x right, the three normalised; the position row
// is kept and the matrix is marked changed.
void SetMatrixFromAtAndUp(RwMatrix *matrix, const RwV3d *at, const RwV3d *up);
// Places the frame at `eye` with its at vector pointing at `target` and its up vector as near
// world up as it can be, and marks it changed.
void FrameLookAt(RwFrame *frame, const RwV3d &eye, const RwV3d &target);
// out = the frame's world matrix taken into the space of its hierarchy root. False for a null
// frame or when no temporary matrix can be had.
bool GetFrameMatrixInRootSpace(RwMatrix *out, RwFrame *frame);
RwBool DestroyFrame(RwFrame *frame);
// Destroys the clump held in the slot, if any, and stores a clone of the given clump there (null
// when none is given or the clone fails). The clone belongs to the caller; it is also returned.
struct RpClump;
RpClump *ReplaceClumpWithClone(RpClump *&slot, RpClump *clump);
int CountFrameObjects(RwFrame *frame);
void RwMatrixToHkTransform(PhysicsTransform *out, const RwMatrix *matrix);
// Each row of the matrix lies within 0.0001 of the row of its orthonormalised copy.
bool IsMatrixOrthonormal(const RwMatrix *matrix);

// The path mapped through the virtual paths, opened with an fopen-style mode.
RtFileSystemFile *OpenMappedFile(const char *path, const char *mode);
// The file at the path mapped as OpenMappedFile maps it cannot be used for what it holds: named
// where the data files that cannot be read are (RtFileSystemFileTellUnusable), with the reason.
void TellUnusableMappedFile(const char *path, const std::string &reason);
// Reads a platform-independent texture dictionary and makes it current (null on failure).
RwTexDictionary *ReadTexDictionaryAndSetCurrent(RwStream *stream);
