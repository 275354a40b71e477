/*
 * Forwards device open, close, release and restore events to the immediate-mode modules through
 * one shared table of function pointers, in which a null entry is skipped and counts as success.
 */
#include "engine/d3d9/d3d9_immediate_hooks.h"

#include "engine/d3d9/d3d9_im2d.h"
#include "engine/d3d9/d3d9_im3d.h"

namespace {

RwD3D9ImmediateHookSet immediateHooks = {RwD3D9Immediate2DOpen, RwD3D9Immediate2DClose, RwD3D9Immediate2DClose,
                                         rwD3D9Immediate3DRelease, rwD3D9Immediate3DRestore};

}  // namespace

void RwD3D9ImmediateHookSet::Open() const
{
    if (im2DOpen) {
        im2DOpen();
    }
}

void RwD3D9ImmediateHookSet::Close() const
{
    if (im2DClose) {
        im2DClose();
    }
}

void RwD3D9ImmediateHookSet::Release() const
{
    if (im2DRelease) {
        im2DRelease();
    }
    if (im3DRelease) {
        im3DRelease();
    }
}

RwBool RwD3D9ImmediateHookSet::Restore() const
{
    // Stops at the first failure, so 3-D is not restored when 2-D could not reopen.
    if (im2DOpen && !im2DOpen()) {
        return 0;
    }
    if (im3DRestore && !im3DRestore()) {
        return 0;
    }
    return 1;
}

RwD3D9ImmediateHookSet &rwD3D9ImmediateHooks() { return immediateHooks; }
