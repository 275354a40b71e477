// Kernel sets: choice from the processor features and installation into the modules.
#include "engine/d3d9/kernel.h"

namespace {

// The initialisers are positional and must follow the field order of the struct. All the sets
// share this multiply, so they differ only in their transforms and summation order.
const RwD3D9KernelSet x87Set = {"x87",
                                rwD3D9KERNELORDERX87,
                                TransformPointX87,
                                TransformPointsX87,
                                TransformVectorX87,
                                TransformVectorsX87,
                                MatrixMultiplyX87};

#if defined(__SSE__)
const RwD3D9KernelSet ssePairedSet = {"SSE paired store", rwD3D9KERNELORDERSSE, TransformPointSSE, TransformPointsSSE,
                                      TransformVectorSSE, TransformVectorsSSE,  MatrixMultiplyX87};
const RwD3D9KernelSet sseScalarSet = {"SSE scalar store",
                                      rwD3D9KERNELORDERSSE,
                                      TransformPointSSEScalarStore,
                                      TransformPointsSSEScalarStore,
                                      TransformVectorSSEScalarStore,
                                      TransformVectorsSSEScalarStore,
                                      MatrixMultiplyX87};
#endif

}  // namespace

// Looks at the processor features only, not at the build, so it can return an SSE id for which
// rwD3D9KernelSetGet gives null.
RwD3D9KernelSetId rwD3D9KernelSetChoose(const RwD3D9CPUFeatures *features)
{
    if (!features->sse) {
        return rwD3D9KERNELSETX87;
    }
    // A processor with both SSE2 and 3DNow! fails this test and gets the paired store.
    if (features->sse2 && !features->amd3DNow) {
        return rwD3D9KERNELSETSSESCALARSTORE;
    }
    return rwD3D9KERNELSETSSEPAIREDSTORE;
}

const RwD3D9KernelSet *rwD3D9KernelSetGet(RwD3D9KernelSetId id)
{
    switch (id) {
    case rwD3D9KERNELSETX87:
        return &x87Set;
#if defined(__SSE__)
    case rwD3D9KERNELSETSSEPAIREDSTORE:
        return &ssePairedSet;
    case rwD3D9KERNELSETSSESCALARSTORE:
        return &sseScalarSet;
#endif
    // Unknown ids, the count rwD3D9NUMKERNELSETS and, without __SSE__, both SSE ids end here.
    default:
        return nullptr;
    }
}

RwBool rwD3D9KernelSetInstall(RwD3D9KernelSetId id)
{
    const RwD3D9KernelSet *set = rwD3D9KernelSetGet(id);
    // Falling back here means the modules always receive a complete set, and the result is 1 in
    // that case too.
    if (!set) {
        set = &x87Set;
    }
    RwMatrixSetMultiplyFunction(set->multiply);
    RwV3dSetTransformFunctions(set->point, set->points, set->vector, set->vectors);
    return 1;
}
