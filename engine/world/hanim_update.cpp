// The matrix update of animation hierarchies: one walk over the nodes in order, with a stack of
// parent matrices instead of recursion, writing the matrix array and the nodes' frames.
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/hanim.h"

namespace {

// The world matrix of a frame, without synchronising a dirty hierarchy: the modelling
// matrices multiplied up to the root.
void WorldMatrixOf(RwFrame *frame, RwMatrix *out)
{
    if (!RwFrameIsDirty(frame)) {
        *out = *RwFrameGetWorldMatrix(frame);
        return;
    }
    RwMatrix product = frame->modelling;
    for (RwFrame *above = RwFrameGetParent(frame); above; above = RwFrameGetParent(above)) {
        RwMatrix next;
        RwMatrixMultiply(&next, &product, &above->modelling);
        product = next;
    }
    *out = product;
}

// The world matrix of the frame above the given one, or the identity when either is missing.
void WorldMatrixAbove(RwFrame *frame, RwMatrix *out)
{
    RwFrame *const outer = frame ? RwFrameGetParent(frame) : nullptr;
    if (outer) {
        WorldMatrixOf(outer, out);
    } else {
        RwMatrixSetIdentity(out);
    }
}

// Queues the frame tree's root for an update of its objects only (its world matrices are
// written directly, not rebuilt from the modelling matrices).
void QueueObjectUpdate(RwFrame *frame)
{
    RwFrame *const root = frame->root;
    if (!(root->object.privateFlags & rwFRAMEPRIVATEHIERARCHYSYNC)) {
        rwLinkListAddLLLink(&RWSRCGLOBAL(dirtyFrameList), &root->inDirtyListLink);
    }
    root->object.privateFlags |= rwFRAMEPRIVATEHIERARCHYSYNCOBJ;
}

void SetWorldMatrix(RwFrame *frame, const RwMatrix *world)
{
    frame->ltm = *world;
    frame->object.privateFlags |= rwFRAMEPRIVATESUBTREESYNCOBJ;
    QueueObjectUpdate(frame);
}

void LocalMatrix(RtAnimInterpolator *interpolator, RwInt32 node, RwMatrix *local)
{
    // Before any animation is set the interpolated keyframes are zero: the standard apply makes
    // them no rotation and no translation.
    const RtAnimKeyFrameApplyCallBack apply =
        interpolator->keyFrameApplyCB ? interpolator->keyFrameApplyCB : RpHAnimKeyFrameApply;
    apply(local, rtANIMGETINTERPFRAME(interpolator, node));
}

void WriteFrame(const RpHAnimHierarchy *hierarchy, RwFrame *frame, const RwMatrix *local, const RwMatrix *matrix,
                const RwMatrix *worldAbove)
{
    const RwInt32 flags = hierarchy->flags;
    if (flags & rpHANIMHIERARCHYUPDATEMODELLINGMATRICES) {
        frame->modelling = *local;
        if (!(flags & rpHANIMHIERARCHYUPDATELTMS)) {
            RwFrameUpdateObjects(frame);
        }
    }
    if (flags & rpHANIMHIERARCHYUPDATELTMS) {
        if (worldAbove) {
            RwMatrix world;
            RwMatrixMultiply(&world, matrix, worldAbove);
            SetWorldMatrix(frame, &world);
        } else {
            SetWorldMatrix(frame, matrix);
        }
    }
}

// The walk without a matrix array: a stack of matrix copies, every result into the frames.
RwBool UpdateWithoutMatrices(RpHAnimHierarchy *hierarchy)
{
    if (!hierarchy->parentFrame) {
        return 0;
    }
    RwMatrix above;
    WorldMatrixAbove(hierarchy->parentFrame, &above);
    if (hierarchy->flags & rpHANIMHIERARCHYUPDATELTMS) {
        QueueObjectUpdate(hierarchy->parentFrame);
    }
    RwMatrix stack[rpHANIMMAXSTACKDEPTH];
    RwInt32 top = 0;
    RwMatrix parent = above;
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i) {
        RwMatrix local;
        RwMatrix matrix;
        LocalMatrix(hierarchy->currentAnim, i, &local);
        RwMatrixMultiply(&matrix, &local, &parent);
        if (RwFrame *const frame = hierarchy->pNodeInfo[i].pFrame) {
            WriteFrame(hierarchy, frame, &local, &matrix, nullptr);
        }
        const RwInt32 f = hierarchy->pNodeInfo[i].flags & (rpHANIMPUSHPARENTMATRIX | rpHANIMPOPPARENTMATRIX);
        if (f == 0) {
            parent = matrix;
        } else if (f == rpHANIMPOPPARENTMATRIX) {
            parent = top > 0 ? stack[--top] : above;
        } else if (f == rpHANIMPUSHPARENTMATRIX) {
            if (top == rpHANIMMAXSTACKDEPTH) {
                return 0;  // node flags changed after creation to nest too deep
            }
            stack[top++] = parent;
            parent = matrix;
        }
    }
    return 1;
}

}  // namespace

RwBool RpHAnimHierarchyUpdateMatrices(RpHAnimHierarchy *hierarchy)
{
    if (hierarchy->flags & rpHANIMHIERARCHYNOMATRICES || !hierarchy->pMatrixArray) {
        return UpdateWithoutMatrices(hierarchy);
    }
    const RwInt32 flags = hierarchy->flags;
    const bool cutFromParent = (flags & rpHANIMHIERARCHYSUBHIERARCHY) && hierarchy->rootParentOffset != -1;
    RwMatrix above;
    if (cutFromParent && hierarchy->parentHierarchy->pMatrixArray) {
        above = hierarchy->parentHierarchy->pMatrixArray[hierarchy->rootParentOffset];
    } else if (flags & rpHANIMHIERARCHYLOCALSPACEMATRICES) {
        RwMatrixSetIdentity(&above);
    } else {
        WorldMatrixAbove(hierarchy->parentFrame, &above);
    }
    // Local-space matrices reach the frames' world matrices through the world matrix above
    // the hierarchy.
    RwMatrix worldAbove;
    const bool localToWorld = (flags & rpHANIMHIERARCHYLOCALSPACEMATRICES) && (flags & rpHANIMHIERARCHYUPDATELTMS);
    if (localToWorld) {
        WorldMatrixAbove(cutFromParent ? hierarchy->parentHierarchy->parentFrame : hierarchy->parentFrame, &worldAbove);
    }
    if ((flags & rpHANIMHIERARCHYUPDATELTMS) && hierarchy->parentFrame) {
        QueueObjectUpdate(hierarchy->parentFrame);
    }
    const RwMatrix *stack[rpHANIMMAXSTACKDEPTH];
    RwInt32 top = 0;
    const RwMatrix *parent = &above;
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i) {
        RwMatrix local;
        LocalMatrix(hierarchy->currentAnim, i, &local);
        RwMatrix *const matrix = &hierarchy->pMatrixArray[i];
        RwMatrixMultiply(matrix, &local, parent);
        if (RwFrame *const frame = hierarchy->pNodeInfo[i].pFrame) {
            WriteFrame(hierarchy, frame, &local, matrix, localToWorld ? &worldAbove : nullptr);
        }
        const RwInt32 f = hierarchy->pNodeInfo[i].flags & (rpHANIMPUSHPARENTMATRIX | rpHANIMPOPPARENTMATRIX);
        if (f == 0) {
            parent = matrix;
        } else if (f == rpHANIMPOPPARENTMATRIX) {
            parent = top > 0 ? stack[--top] : &above;
        } else if (f == rpHANIMPUSHPARENTMATRIX) {
            if (top == rpHANIMMAXSTACKDEPTH) {
                return 0;
            }
            stack[top++] = parent;
            parent = matrix;
        }
    }
    return 1;
}
