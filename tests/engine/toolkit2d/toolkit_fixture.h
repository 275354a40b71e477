// The 2-D toolkit opened on a camera of the fake device, with immediate-mode pipelines that
// record every batch instead of drawing it, and a log of the render states the toolkit sets.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/im3d.h"
#include "engine/core/matrix.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "tests/support/engine_fixture.h"

namespace toolkit_test {

// One drawn batch: what was transformed and how it was rendered.
struct Batch {
    std::vector<RwImmediate3DVertex> vertices;  // as transformed
    RwMatrix matrix;
    RwUInt32 flags = 0;
    RwPrimitiveType primType = rwPRIMTYPENAPRIMTYPE;
    // Filled by the render stage; a draw without indices is stored as 0, 1, 2 and so on, so
    // readers need not tell the two kinds apart.
    std::vector<RwUInt16> indices;
    // Stays false when a batch was transformed but no render followed it.
    bool rendered = false;

    // The vertices in the order the indices visit them.
    std::vector<RwImmediate3DVertex> Visited() const
    {
        std::vector<RwImmediate3DVertex> out;
        for (RwUInt16 i : indices) {
            // The checked access throws on an index beyond the recorded vertices instead of
            // reading past them.
            out.push_back(vertices.at(i));
        }
        return out;
    }
};

struct StateSet {
    RwRenderState state;
    void *value;
};

// The pipeline callbacks are plain functions with no fixture to reach, so the log is a
// function-local static: one list for the whole program, emptied in SetUp so that tests do not see
// each other's batches.
inline std::vector<Batch> &Batches()
{
    static std::vector<Batch> batches;
    return batches;
}

inline std::vector<StateSet> &States()
{
    static std::vector<StateSet> states;
    return states;
}

// First half of a recorded draw: appends a batch with its vertices, matrix and flags. Vertices and
// matrix are copied, so the record does not depend on the caller's memory after the draw.
inline RwBool RecordTransform(RxPipelineNode *, const RxPipelineNodeParam *params)
{
    const auto *const batch = static_cast<const RwImmediate3DTransformBatch *>(params->dataParam);
    Batch record;
    record.vertices.assign(batch->objVerts, batch->objVerts + batch->numVerts);
    if (batch->ltm) {
        record.matrix = *batch->ltm;
    } else {
        // A batch without a matrix is recorded with the identity, so Placed works on it unchanged.
        RwMatrixSetIdentity(&record.matrix);
    }
    record.flags = batch->flags;
    Batches().push_back(record);
    return 1;
}

// Second half of a recorded draw: completes the batch most recently transformed. It needs a
// transform to have run before it, since the last element of an empty list cannot be used.
inline RwBool RecordRender(RxPipelineNode *, const RxPipelineNodeParam *params)
{
    const auto *const packet = static_cast<const RwImmediate3DRenderPacket *>(params->dataParam);
    Batch &batch = Batches().back();
    batch.primType = packet->primType;
    if (packet->indices) {
        batch.indices.assign(packet->indices, packet->indices + packet->numIndices);
    } else {
        for (RwUInt32 i = 0; i < packet->numIndices; ++i) {
            batch.indices.push_back(static_cast<RwUInt16>(i));
        }
    }
    batch.rendered = true;
    return 1;
}

inline RwBool RecordState(RwRenderState state, void *value)
{
    States().push_back({state, value});
    return 1;
}

// A 2-D point carried through a matrix (z = 0).
inline RwV3d Through(const RwMatrix *m, RwReal x, RwReal y, RwReal z = 0.0f)
{
    const RwV3d in = {x, y, z};
    RwV3d out;
    RwV3dTransformPoint(&out, &in, m);
    return out;
}

// A vertex of a batch carried into camera space by the batch's matrix.
inline RwV3d Placed(const Batch &batch, const RwImmediate3DVertex &v) { return Through(&batch.matrix, v.x, v.y, v.z); }

class ToolkitTest : public engine_test::EngineTest {
protected:
    // The camera: 640 x 480 pixels, view window 0.5 x 0.375 (twice: 1 x 0.75).
    static constexpr RwInt32 kWidth = 640;
    static constexpr RwInt32 kHeight = 480;

    void SetUp() override
    {
        // Set before the base class starts the engine. The logs are cleared after that start but
        // before the toolkit opens, so states set while opening remain in the log.
        device.record.fpRenderStateSet = RecordState;
        EngineTest::SetUp();
        Batches().clear();
        States().clear();
        transformDef.name = "RecordTransform";
        transformDef.body = RecordTransform;
        renderDef.name = "RecordRender";
        renderDef.body = RecordRender;
        transform = Pipeline(&transformDef);
        render = Pipeline(&renderDef);
        ASSERT_NE(transform, nullptr);
        ASSERT_NE(render, nullptr);
        // One recorder serves the transform stage, and one render recorder is shared by the five
        // primitive types listed below.
        RwImmediate3DSetTransformPipeline(transform);
        for (RwPrimitiveType type :
             {rwPRIMTYPETRILIST, rwPRIMTYPETRIFAN, rwPRIMTYPETRISTRIP, rwPRIMTYPELINELIST, rwPRIMTYPEPOLYLINE}) {
            RwImmediate3DSetRenderPipeline(render, type);
        }
        camera = RwCameraCreate();
        frame = RwFrameCreate();
        raster = RwRasterCreate(kWidth, kHeight, 0, rwRASTERTYPECAMERA);
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(raster, nullptr);
        RwCameraSetFrame(camera, frame);
        RwCameraSetRaster(camera, raster);
        const RwV2d window = {0.5f, 0.375f};
        RwCameraSetViewWindow(camera, &window);
        // The camera already has its frame, raster and view window here, so the toolkit opens on a
        // complete camera.
        Rt2dOpen(camera);
        ASSERT_TRUE(Rt2dIsOpen());
        // Drops an error left by the set-up, so that a test sees only its own.
        engine_test::TakeError();
    }

    void TearDown() override
    {
        // Undoes SetUp from the top: the toolkit closes while its camera still exists, and the
        // raster and frame are detached before any of the three is destroyed.
        Rt2dClose();
        RwCameraSetRaster(camera, nullptr);
        RwCameraSetFrame(camera, nullptr);
        RwCameraDestroy(camera);
        RwFrameDestroy(frame);
        RwRasterDestroy(raster);
        // The pipelines are unregistered before they are destroyed, so immediate mode is not left
        // pointing at freed ones.
        RwImmediate3DSetTransformPipeline(nullptr);
        for (RwPrimitiveType type :
             {rwPRIMTYPETRILIST, rwPRIMTYPETRIFAN, rwPRIMTYPETRISTRIP, rwPRIMTYPELINELIST, rwPRIMTYPEPOLYLINE}) {
            RwImmediate3DSetRenderPipeline(nullptr, type);
        }
        RxPipelineDestroy(transform);
        RxPipelineDestroy(render);
        EngineTest::TearDown();
    }

    // Builds a pipeline of a single node: create, lock, add the fragment, unlock. The conditions
    // stop at the first step that fails and null is returned, which SetUp asserts against.
    static RxPipeline *Pipeline(RxNodeDefinition *definition)
    {
        RxPipeline *const pipeline = RxPipelineCreate();
        if (!pipeline || !RxPipelineLock(pipeline) ||
            !RxLockedPipeAddFragment(pipeline, nullptr, definition, nullptr) || !RxPipelineUnlock(pipeline)) {
            return nullptr;
        }
        return pipeline;
    }

    // Kept as members so that the definitions live as long as the pipelines built from them.
    RxNodeDefinition transformDef = {};
    RxNodeDefinition renderDef = {};
    RxPipeline *transform = nullptr;
    RxPipeline *render = nullptr;
    RwCamera *camera = nullptr;
    RwFrame *frame = nullptr;
    RwRaster *raster = nullptr;
};

}  // namespace toolkit_test
