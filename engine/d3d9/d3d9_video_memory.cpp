/*
 * Keeps a singly linked list of rasters whose device objects a reset destroys, with nodes drawn
 * from a freelist. The list must be opened before rasters are added, and it stays intact across a
 * reset: Release walks it before the device's Reset and Restore walks the same nodes after it. The
 * two passes talk through each raster's extension: a field Release set to null is made anew, while
 * one it left non-null tells Restore to borrow or replace. The list head and the freelist are
 * file-wide state without a lock, so callers must not change the list while another walk runs.
 */
#include "engine/d3d9/d3d9_video_memory.h"

#include <cassert>

#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"

namespace {

constexpr RwUInt32 listHint = 0x30411;

// Non-null from Open until Destroy; the nodes are taken from it and must go back to it.
RwFreeList *listFreeList = nullptr;
RwD3D9VideoMemoryRasterList *listHead = nullptr;

RwD3D9DeviceState &Dev() { return rwD3D9Device; }

RwInt32 TypeOf(const RwRaster *raster) { return raster->cType & rwRASTERTYPEMASK; }

// A raster that is its own parent is a top raster. Release and Restore pass over the others, so
// work on a device object is done from its top raster alone.
bool IsTop(const RwRaster *raster) { return raster->parent == raster; }

}  // namespace

// A repeated call keeps the existing freelist but starts from an empty list, so it belongs before
// the first Add.
RwBool rwD3D9VideoMemoryRasterListOpen()
{
    if (!listFreeList) {
        listFreeList =
            RwFreeListCreate(sizeof(RwD3D9VideoMemoryRasterList), 127, alignof(RwD3D9VideoMemoryRasterList), listHint);
    }
    listHead = nullptr;
    return listFreeList != nullptr;
}

// Pushes the raster at the head. With no freelist, or no node to be had, it returns without a
// sign, and Release and Restore then never see the raster.
void RwD3D9VideoMemoryRasterListAdd(RwRaster *raster)
{
    assert(!rwD3D9VideoMemoryRasterListContains(raster));  // release and restore once per raster
    if (!listFreeList) {
        return;
    }
    auto *const node = static_cast<RwD3D9VideoMemoryRasterList *>(RwEngineFreeListAlloc(listFreeList, listHint));
    if (!node) {
        return;
    }
    node->raster = raster;
    node->next = listHead;
    listHead = node;
}

void RwD3D9VideoMemoryRasterListRemove(RwRaster *raster)
{
    // The walk holds the address of the pointer that leads to each node, so the head and a later
    // node are unlinked by the same store. With A then B listed, removing B writes B's next into
    // A's next.
    for (RwD3D9VideoMemoryRasterList **link = &listHead; *link; link = &(*link)->next) {
        if ((*link)->raster == raster) {
            RwD3D9VideoMemoryRasterList *const node = *link;
            *link = node->next;
            RwEngineFreeListFree(listFreeList, node);
            return;
        }
    }
}

// Gives back the nodes before the freelist they came from. The listed rasters are not touched.
void RwD3D9VideoMemoryRasterListDestroy()
{
    while (listHead) {
        RwD3D9VideoMemoryRasterList *const node = listHead;
        // The next pointer is read before the node goes back to the freelist, after which its
        // memory is no longer ours.
        listHead = node->next;
        RwEngineFreeListFree(listFreeList, node);
    }
    if (listFreeList) {
        RwFreeListDestroy(listFreeList);
        listFreeList = nullptr;
    }
}

RwInt32 rwD3D9VideoMemoryRasterListCount()
{
    RwInt32 count = 0;
    for (const RwD3D9VideoMemoryRasterList *node = listHead; node; node = node->next) {
        ++count;
    }
    return count;
}

// A linear walk. Add runs it only inside its assert, so a build with NDEBUG does not pay for it.
bool rwD3D9VideoMemoryRasterListContains(const RwRaster *raster)
{
    for (const RwD3D9VideoMemoryRasterList *node = listHead; node; node = node->next) {
        if (node->raster == raster) {
            return true;
        }
    }
    return false;
}

void RwD3D9VideoMemoryRasterListRelease()
{
    for (RwD3D9VideoMemoryRasterList *node = listHead; node; node = node->next) {
        RwRaster *const raster = node->raster;
        if (!IsTop(raster)) {
            continue;
        }
        RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
        switch (TypeOf(raster)) {
        case rwRASTERTYPENORMAL:
        case rwRASTERTYPETEXTURE:
            // A palettised raster of another format keeps its texture here; a depth texture goes,
            // and the null is what Restore looks for.
            if (ext->texture && rwD3D9IsDepthStencilFormat(ext->d3dFormat)) {
                ext->texture->Release();
                ext->texture = nullptr;
            }
            break;
        case rwRASTERTYPEZBUFFER:
            // A z-buffer that borrows the device's depth surface owns no reference and keeps its
            // pointer, which tells Restore to hand it the new surface. The comparison needs
            // depthStencilSurface to hold the old surface still, so this must run before the
            // device replaces it.
            if (ext->texture && ext->texture != Dev().depthStencilSurface) {
                ext->texture->Release();
                ext->texture = nullptr;
            }
            break;
        case rwRASTERTYPECAMERA:
            // The field keeps its value: restore replaces the swap chain.
            if (ext->swapChain) {
                ext->swapChain->Release();
            }
            break;
        case rwRASTERTYPECAMERATEXTURE:
            if (ext->texture) {
                ext->texture->Release();
                ext->texture = nullptr;
            }
            break;
        default:
            break;
        }
    }
}

RwBool RwD3D9VideoMemoryRasterListRestore()
{
    RwD3D9DeviceState &dev = Dev();
    bool ok = true;
    for (RwD3D9VideoMemoryRasterList *node = listHead; node; node = node->next) {
        RwRaster *const raster = node->raster;
        if (!IsTop(raster)) {
            continue;
        }
        RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
        switch (TypeOf(raster)) {
        case rwRASTERTYPENORMAL:
        case rwRASTERTYPETEXTURE:
            // The palette test comes first, so a palettised raster only has its entries set again
            // under its own index.
            if (ext->palette) {
                ok &= gfx::Succeeded(dev.device->SetPaletteEntries(ext->palette->globalIndex, ext->palette->entries));
            } else if (rwD3D9IsDepthStencilFormat(ext->d3dFormat) && !ext->texture) {
                gfx::Texture *texture = nullptr;
                const gfx::Result r = dev.device->CreateTexture(
                    static_cast<RwUInt32>(raster->width), static_cast<RwUInt32>(raster->height), 1,
                    gfx::USAGE_DEPTHSTENCIL, ext->d3dFormat, gfx::POOL_DEFAULT, &texture);
                // A failure leaves null, so a later Restore tries this raster again.
                ext->texture = gfx::Succeeded(r) ? texture : nullptr;
                ok &= gfx::Succeeded(r);
            }
            break;
        case rwRASTERTYPEZBUFFER:
            if (ext->texture) {
                // It borrowed the device's depth surface, which the reset replaced.
                RwUInt32 w = 0;
                RwUInt32 h = 0;
                rwD3D9WindowClientSize(dev.window, &w, &h);
                raster->width = static_cast<RwInt32>(w);
                raster->height = static_cast<RwInt32>(h);
                ext->texture = dev.depthStencilSurface;
                ext->d3dFormat = dev.present.autoDepthStencilFormat;
            } else {
                ext->d3dFormat = rwD3D9ZBufferFormat();
                gfx::Surface *surface = nullptr;
                // A surface needs at least one pixel each way, so a zero or negative size becomes
                // 1.
                const RwUInt32 w = raster->width > 0 ? static_cast<RwUInt32>(raster->width) : 1;
                const RwUInt32 h = raster->height > 0 ? static_cast<RwUInt32>(raster->height) : 1;
                // Direct3D 9 wants a depth surface to match the multisampling of the render target
                // it is used with, hence the present parameters' type and quality.
                const gfx::Result r = dev.device->CreateDepthStencilSurface(
                    w, h, ext->d3dFormat, dev.present.multiSampleType, dev.present.multiSampleQuality, false, &surface);
                ext->texture = gfx::Succeeded(r) ? surface : nullptr;
                ok &= gfx::Succeeded(r);
            }
            break;
        case rwRASTERTYPECAMERA:
            if (ext->swapChain) {
                // A swap chain the device refuses leaves the camera without one; that alone
                // does not fail the restore.
                ext->swapChain = rwD3D9SwapChainCreate(ext->window);
                ext->texture = nullptr;
                if (ext->swapChain) {
                    gfx::Surface *back = nullptr;
                    if (gfx::Succeeded(ext->swapChain->GetBackBuffer(0, gfx::BACKBUFFER_TYPE_MONO, &back))) {
                        ext->texture = back;
                        // GetBackBuffer added a reference, which is given up at once: the swap
                        // chain keeps the surface alive, and ext->texture only borrows it. That is
                        // why Release frees just the swap chain of a camera.
                        back->Release();
                    } else {
                        ok = false;
                    }
                    ext->d3dFormat = dev.present.backBufferFormat;
                }
            } else {
                const RwUInt32 modeWidth = dev.currentMode.width;
                const RwUInt32 modeHeight = dev.currentMode.height;
                // Keeps the camera's share of the screen. currentMode must still describe the old
                // mode here: a width of 320 in a 640 mode becomes 320 * 1280 / 640 = 640 for a
                // 1280 back buffer. A raster already as wide as the back buffer is left alone, and
                // the zero test guards the division.
                if (modeWidth != 0 && static_cast<RwUInt32>(raster->width) != dev.present.backBufferWidth) {
                    raster->width = static_cast<RwInt32>(static_cast<RwUInt32>(raster->width) *
                                                         dev.present.backBufferWidth / modeWidth);
                }
                if (modeHeight != 0 && static_cast<RwUInt32>(raster->height) != dev.present.backBufferHeight) {
                    raster->height = static_cast<RwInt32>(static_cast<RwUInt32>(raster->height) *
                                                          dev.present.backBufferHeight / modeHeight);
                }
                rwD3D9RasterTakeBackBufferFormat(raster, ext);
            }
            break;
        case rwRASTERTYPECAMERATEXTURE:
            if (!ext->texture) {
                ok &= rwD3D9RasterCreateCameraTexture(raster, ext, true) != 0;
            }
            break;
        default:
            break;
        }
    }
    return ok ? 1 : 0;
}
