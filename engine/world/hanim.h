// Hierarchical animation (plug-in 0x11E): animation hierarchies that play one interpolator over
// a tree of frames (bones), listed depth first with push and pop flags, and turn its
// interpolated keyframes into one matrix per node; the frame extension that carries each
// frame's node id and the hierarchy at the top of a tree; the standard keyframe scheme (type 1,
// rotation quaternion and translation in floats) and the compressed one (type 2, 16-bit floats
// with a per-animation offset and scale).
#pragma once

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/quat.h"
#include "engine/core/types.h"
#include "engine/world/anim.h"

constexpr RwUInt32 rwID_HANIMPLUGIN = 0x11E;

constexpr RwInt32 rpHANIMSTDKEYFRAMETYPEID = 1;
constexpr RwInt32 rpHANIMCOMPRESSEDKEYFRAMETYPEID = 2;

// Hierarchy flags.
constexpr RwInt32 rpHANIMHIERARCHYSUBHIERARCHY = 0x1;
constexpr RwInt32 rpHANIMHIERARCHYNOMATRICES = 0x2;
constexpr RwInt32 rpHANIMHIERARCHYUPDATEMODELLINGMATRICES = 0x1000;
constexpr RwInt32 rpHANIMHIERARCHYUPDATELTMS = 0x2000;
constexpr RwInt32 rpHANIMHIERARCHYLOCALSPACEMATRICES = 0x4000;

// Node flags.
constexpr RwInt32 rpHANIMPOPPARENTMATRIX = 0x1;
constexpr RwInt32 rpHANIMPUSHPARENTMATRIX = 0x2;

// The deepest nesting of pushes the matrix update follows; deeper hierarchies are refused.
constexpr RwInt32 rpHANIMMAXSTACKDEPTH = 31;

struct RpHAnimKeyFrame {
    RpHAnimKeyFrame *prevFrame;
    RwReal time;
    RtQuat q;
    RwV3d t;
};

struct RpHAnimInterpFrame {
    RpHAnimKeyFrame *keyFrame1;
    RpHAnimKeyFrame *keyFrame2;
    RtQuat q;
    RwV3d t;
};

struct RpHAnimCompressedKeyFrame {
    RpHAnimCompressedKeyFrame *prevFrame;
    RwReal time;
    RwUInt16 qx, qy, qz, qw;
    RwUInt16 tx, ty, tz;
};

// The compressed scheme's custom data: a keyframe's translation is offset + scale × value.
struct RpHAnimCompressedAnimData {
    RwV3d offset;
    RwV3d scale;
};

// The interpolated keyframe size to create hierarchies with for either scheme.
constexpr RwInt32 rpHANIMSTDKEYFRAMESIZE = static_cast<RwInt32>(sizeof(RpHAnimInterpFrame));

struct RpHAnimNodeInfo {
    RwInt32 nodeID;
    RwInt32 nodeIndex;
    RwInt32 flags;
    RwFrame *pFrame;  // null until attached
};

struct RpHAnimHierarchy {
    RwInt32 flags;
    RwInt32 numNodes;
    RwMatrix *pMatrixArray;       // 16-byte aligned; null with rpHANIMHIERARCHYNOMATRICES
    void *pMatrixArrayUnaligned;  // the allocation behind it
    RpHAnimNodeInfo *pNodeInfo;
    RwFrame *parentFrame;
    RpHAnimHierarchy *parentHierarchy;  // itself, or the hierarchy a sub-hierarchy is cut from
    RwInt32 rootParentOffset;           // sub-hierarchies: the parent's node above the root, -1 none
    RtAnimInterpolator *currentAnim;
};

// The frame extension.
struct RpHAnimFrameExtension {
    RwInt32 id;  // -1 when none
    RpHAnimHierarchy *hierarchy;
};

// The plug-in and its schemes.
RwBool RpHAnimPluginAttach();
RwBool RpHAnimRegisterCompressedKeyFrameScheme();
void RpHAnimHierarchySetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

// Hierarchies. Creation refuses (null) node flags whose pushes nest deeper than the matrix
// stack and node counts below 0.
RpHAnimHierarchy *RpHAnimHierarchyCreate(RwInt32 numNodes, const RwUInt32 *nodeFlags, const RwInt32 *nodeIDs,
                                         RwInt32 flags, RwInt32 maxInterpKeyFrameSize);
RpHAnimHierarchy *RpHAnimHierarchyCreateFromHierarchy(RpHAnimHierarchy *hierarchy, RwInt32 flags,
                                                      RwInt32 maxInterpKeyFrameSize);
RpHAnimHierarchy *RpHAnimHierarchyDestroy(RpHAnimHierarchy *hierarchy);
RpHAnimHierarchy *RpHAnimHierarchyCreateSubHierarchy(RpHAnimHierarchy *parentHierarchy, RwInt32 startNode,
                                                     RwInt32 flags, RwInt32 maxInterpKeyFrameSize);
RpHAnimHierarchy *RpHAnimHierarchyAttach(RpHAnimHierarchy *hierarchy);
RpHAnimHierarchy *RpHAnimHierarchyAttachFrameIndex(RpHAnimHierarchy *hierarchy, RwInt32 nodeIndex);
RpHAnimHierarchy *RpHAnimHierarchyDetach(RpHAnimHierarchy *hierarchy);
RpHAnimHierarchy *RpHAnimHierarchyDetachFrameIndex(RpHAnimHierarchy *hierarchy, RwInt32 nodeIndex);
RwBool RpHAnimHierarchyUpdateMatrices(RpHAnimHierarchy *hierarchy);
inline RwMatrix *RpHAnimHierarchyGetMatrixArray(RpHAnimHierarchy *hierarchy) { return hierarchy->pMatrixArray; }
RwInt32 RpHAnimIDGetIndex(const RpHAnimHierarchy *hierarchy, RwInt32 id);
inline RwBool RpHAnimHierarchySetFlags(RpHAnimHierarchy *hierarchy, RwInt32 flags)
{
    hierarchy->flags = flags;
    return 1;
}
inline RwInt32 RpHAnimHierarchyGetFlags(const RpHAnimHierarchy *hierarchy) { return hierarchy->flags; }
// Plays the animation on the hierarchy's interpolator (RtAnimInterpolatorSetCurrentAnim).
RwBool RpHAnimHierarchySetCurrentAnim(RpHAnimHierarchy *hierarchy, RtAnimAnimation *animation);

// The frame extension.
RpHAnimHierarchy *RpHAnimFrameGetHierarchy(RwFrame *frame);
RwFrame *RpHAnimFrameSetHierarchy(RwFrame *frame, RpHAnimHierarchy *hierarchy);
RwInt32 RpHAnimFrameGetID(RwFrame *frame);
RwBool RpHAnimFrameSetID(RwFrame *frame, RwInt32 id);

// Standard scheme callbacks.
void RpHAnimKeyFrameApply(void *matrix, void *interpFrame);
void RpHAnimKeyFrameInterpolate(void *out, void *keyFrame1, void *keyFrame2, RwReal time, void *customData);
void RpHAnimKeyFrameBlend(void *out, void *in1, void *in2, RwReal weight);
void RpHAnimKeyFrameAdd(void *out, void *in1, void *in2);
void RpHAnimKeyFrameMulRecip(void *keyFrame, void *pose);
RtAnimAnimation *RpHAnimKeyFrameStreamRead(RwStream *stream, RtAnimAnimation *animation);
RwBool RpHAnimKeyFrameStreamWrite(const RtAnimAnimation *animation, RwStream *stream);
RwInt32 RpHAnimKeyFrameStreamGetSize(const RtAnimAnimation *animation);

// Compressed scheme callbacks and the 16-bit floats.
RwUInt16 RpHAnimFloatToHalf(RwReal value);
RwReal RpHAnimHalfToFloat(RwUInt16 value);
void RpHAnimCompressedKeyFrameInterpolate(void *out, void *keyFrame1, void *keyFrame2, RwReal time, void *customData);
void RpHAnimCompressedKeyFrameMulRecip(void *keyFrame, void *pose);
RtAnimAnimation *RpHAnimCompressedKeyFrameStreamRead(RwStream *stream, RtAnimAnimation *animation);
RwBool RpHAnimCompressedKeyFrameStreamWrite(const RtAnimAnimation *animation, RwStream *stream);
RwInt32 RpHAnimCompressedKeyFrameStreamGetSize(const RtAnimAnimation *animation);

// Engine-internal: the frame extension of a frame, its offset, and its registration.
RpHAnimFrameExtension *rpHAnimFrameExtension(RwFrame *frame);
void rpHAnimSetExtensionOffset(RwInt32 offset);
RwBool rpHAnimFrameExtensionRegister();

// Engine-internal: the quaternion product and slerp shared by both schemes; a keyframe link
// read from a stream as a byte offset in keyframes of strideOnFile bytes, checked to name an
// earlier keyframe of the array (null otherwise); the offset written for a link.
void rpHAnimQuatSlerp(RtQuat *out, const RtQuat *q1, RtQuat *q2, RwReal t);
void *rpHAnimKeyFrameFromOffset(const RtAnimAnimation *animation, RwInt32 index, RwInt32 offset, RwInt32 strideOnFile);
RwInt32 rpHAnimKeyFrameToOffset(const RtAnimAnimation *animation, const void *prevFrame, RwInt32 strideOnFile);
// The scheme's interpolated keyframe size as stored in the frame extension (the 32-bit layout's
// 36 bytes), and the in-memory size for a stored one.
RwInt32 rpHAnimStreamInterpSize(RwInt32 memorySize);
RwInt32 rpHAnimMemoryInterpSize(RwInt32 streamSize);
