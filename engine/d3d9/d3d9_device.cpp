// The device layer of the Direct3D 9 driver: the request handler and the device's life.
#include "engine/d3d9/d3d9_device.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_im2d.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "engine/d3d9/d3d9_immediate_hooks.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_draw.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "engine/d3d9/d3d9_video_memory.h"
#include "engine/d3d9/d3d9_video_mode.h"
#include "engine/d3d9/nativetex.h"
#include "engine/d3d9/pixel.h"
#include "host/os/window.h"

// Keeps the one Direct3D 9 device state and answers the engine's numbered requests against it.
// Opening picks an adapter and reads its display mode; starting turns that mode into present
// parameters and creates the device; stopping and closing undo the two steps in turn. Nearly
// everything works on the shared rwD3D9Device, so adapter and mode changes are accepted only
// between open and start. When a lost device can be reset, recovery releases what the driver holds
// on it, resets it, then fetches the surfaces again and restores the rest.
RwD3D9DeviceState rwD3D9Device = {};

namespace {

constexpr RwUInt16 driverId = 2;
constexpr RwUInt32 atiVendor = 0x1002;
// Compared together with atiVendor in RwD3D9DeviceStart; only when both ids match is the stream
// offset capability taken away.
constexpr RwUInt32 atiStreamOffsetDevice = 0x5157;
// The formats whose modes CountDisplayModes adds up.
const RwUInt32 displayFormats[] = {gfx::FMT_R5G6B5, gfx::FMT_X8R8G8B8, gfx::FMT_A2R10G10B10};

// Holds 127 characters and the terminator; rwD3D9PostError cuts longer messages to fit.
char lastErrorMessage[128] = "";

RwD3D9DeviceState &Dev() { return rwD3D9Device; }

// Returns 0, so a caller of an entry the driver does not provide sees a failure rather than a jump
// through an unset pointer.
RwBool DoNothing(void *, void *, RwInt32) { return 0; }

// The driver's entry points in the engine's standard-function table, by id. Ids not
// listed (0 and the front-to-back hint 22) keep the do-nothing entry.
struct StandardEntry {
    RwStandardFunctionId id;
    RwStandardFunc fn;
};
// Installed by id, so the order of rows does not matter. If an id were listed twice, the later row
// would win.
const StandardEntry driverStandards[] = {
    {rwSTANDARDCAMERABEGINUPDATE, RwD3D9CameraBeginUpdate},
    {rwSTANDARDRGBTOPIXEL, RwD3D9RGBToPixel},
    {rwSTANDARDPIXELTORGB, RwD3D9PixelToRGB},
    {rwSTANDARDRASTERCREATE, RwD3D9RasterCreate},
    {rwSTANDARDRASTERDESTROY, RwD3D9RasterDestroy},
    {rwSTANDARDIMAGEGETRASTER, RwD3D9ImageGetFromRaster},
    {rwSTANDARDRASTERSETIMAGE, RwD3D9RasterSetFromImage},
    {rwSTANDARDTEXTURESETRASTER, RwD3D9TextureSetRaster},
    {rwSTANDARDIMAGEFINDRASTERFORMAT, RwD3D9ImageFindRasterFormat},
    {rwSTANDARDCAMERAENDUPDATE, RwD3D9CameraEndUpdate},
    {rwSTANDARDSETRASTERCONTEXT, RwD3D9SetRasterContext},
    {rwSTANDARDRASTERSUBRASTER, RwD3D9RasterSubRaster},
    {rwSTANDARDRASTERCLEARRECT, RwD3D9RasterClearRect},
    {rwSTANDARDRASTERCLEAR, RwD3D9RasterClear},
    {rwSTANDARDRASTERLOCK, RwD3D9RasterLock},
    {rwSTANDARDRASTERUNLOCK, RwD3D9RasterUnlock},
    {rwSTANDARDRASTERRENDER, RwD3D9RasterRender},
    {rwSTANDARDRASTERRENDERSCALED, RwD3D9RasterRenderScaled},
    {rwSTANDARDRASTERRENDERFAST, RwD3D9RasterRenderFast},
    {rwSTANDARDRASTERSHOWRASTER, RwD3D9RasterShowRaster},
    {rwSTANDARDCAMERACLEAR, RwD3D9CameraClear},
    {rwSTANDARDRASTERLOCKPALETTE, RwD3D9RasterLockPalette},
    {rwSTANDARDRASTERUNLOCKPALETTE, RwD3D9RasterUnlockPalette},
    {rwSTANDARDNATIVETEXTUREGETSIZE, RwD3D9NativeTextureGetSize},
    {rwSTANDARDNATIVETEXTUREREAD, RwD3D9NativeTextureRead},
    {rwSTANDARDNATIVETEXTUREWRITE, RwD3D9NativeTextureWrite},
    {rwSTANDARDRASTERGETMIPLEVELS, RwD3D9RasterGetMipLevels},
};

// The register request copies this record by value, while RwD3D9DeviceGet hands out its address.
RwDevice driverRecord = {
    1.0f,
    RwD3D9DeviceSystem,
    0.0f,
    1.0f,
    RwD3D9RenderStateSet,
    RwD3D9RenderStateGet,
    RwD3D9Immediate2DRenderLine,
    RwD3D9Immediate2DRenderTriangle,
    RwD3D9Immediate2DRenderPrimitive,
    RwD3D9Immediate2DRenderIndexedPrimitive,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Sets the fields whose starting value is not zero; the rest rely on the zero initialisation of
// rwD3D9Device.
void ResetDeviceStateDefaults()
{
    RwD3D9DeviceState &dev = Dev();
    dev.maxMultiSamplingLevels = 1;
    dev.selectedMultiSamplingLevels = 1;
    dev.nonMaskableCount = 1;
    dev.selectedMultiSamplingLevelsNonMask = 1;
    dev.refreshRateLimit = 0xFFFFFFFFu;
}

// Its constructor runs while the program loads, before any request arrives. It must stay below
// rwD3D9Device, because objects in one source file are initialised in the order of their
// definitions.
struct DefaultsAtLoad {
    DefaultsAtLoad() { ResetDeviceStateDefaults(); }
} defaultsAtLoad;

// The getters hand out a reference that is given back at once, so both stored pointers are
// borrowed and last only as long as the device keeps the surfaces. They must be fetched again
// after a reset. A getter that fails leaves its pointer null.
void FetchDeviceSurfaces()
{
    RwD3D9DeviceState &dev = Dev();
    dev.backBufferSurface = nullptr;
    dev.depthStencilSurface = nullptr;
    gfx::Surface *surface = nullptr;
    if (gfx::Succeeded(dev.device->GetRenderTarget(0, &surface)) && surface) {
        dev.backBufferSurface = surface;
        surface->Release();
    }
    surface = nullptr;
    if (gfx::Succeeded(dev.device->GetDepthStencilSurface(&surface)) && surface) {
        dev.depthStencilSurface = surface;
        surface->Release();
    }
}

// A Direct3D device keeps references to what is bound to it, so resources can only go away fully
// once they are unbound. These calls go straight to the device, which is why both callers also
// reset the input caches. The device must not be null.
void UnbindDeviceInputs()
{
    gfx::Device *const device = Dev().device;
    for (RwUInt32 stage = 0; stage < 8; ++stage) {
        device->SetTexture(stage, nullptr);
    }
    device->SetIndices(nullptr);
    for (RwUInt32 stream = 0; stream < 4; ++stream) {
        device->SetStreamSource(stream, nullptr, 0, 0);
    }
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(nullptr);
    device->SetVertexShader(nullptr);
}

// If the adapter does not answer, the earlier size and format stay, but flags and index still go
// to 0.
void ReadCurrentDisplayMode()
{
    RwD3D9DeviceState &dev = Dev();
    gfx::DisplayMode display;
    if (gfx::Succeeded(dev.d3d->GetAdapterDisplayMode(dev.adapter, &display))) {
        dev.currentMode.width = display.width;
        dev.currentMode.height = display.height;
        dev.currentMode.refreshRate = display.refreshRate;
        dev.currentMode.format = display.format;
        dev.currentMode.depth = rwD3D9FormatDepth(display.format);
        dev.desktopFormat = display.format;
    }
    // With no flags set the exclusive bit is clear, so focus requests leave the window alone until
    // a mode is chosen.
    dev.currentMode.flags = 0;
    dev.currentMode.index = 0;
}

// Sums over the formats, so a resolution offered in two of them counts twice: 10, 20 and 0 modes
// give 30.
RwUInt32 CountDisplayModes()
{
    RwUInt32 count = 0;
    for (const RwUInt32 format : displayFormats) {
        count += Dev().d3d->GetAdapterModeCount(Dev().adapter, format);
    }
    return count;
}

}  // namespace

// The text is stored before the error is posted, so it can already be read while the post is
// handled. A null message is stored as an empty string.
void rwD3D9PostError(RwInt32 code, const char *message)
{
    std::snprintf(lastErrorMessage, sizeof lastErrorMessage, "%s", message ? message : "");
    rwErrorPost(RwErrorMakeCode(code, message));
}

// Points into the static buffer, so the text changes with the next error or clear; copy it to keep
// it.
const char *RwD3D9GetLastErrorMessage() { return lastErrorMessage; }

void RwD3D9ClearLastErrorMessage() { lastErrorMessage[0] = '\0'; }

// Each side is judged alone, and a null window gives 0 by 0. A window reporting 640 by -1 gives
// 640 by 0, so a negative size never turns into a huge unsigned one.
void rwD3D9WindowClientSize(os::Window *window, RwUInt32 *width, RwUInt32 *height)
{
    *width = window && window->Width() > 0 ? static_cast<RwUInt32>(window->Width()) : 0;
    *height = window && window->Height() > 0 ? static_cast<RwUInt32>(window->Height()) : 0;
}

// Bits per pixel including unused or alpha bits: X8R8G8B8 gives 32 and X1R5G5B5 gives 16. A format
// not listed gives 0.
RwUInt32 rwD3D9FormatDepth(RwUInt32 format)
{
    switch (format) {
    case gfx::FMT_A8R8G8B8:
    case gfx::FMT_X8R8G8B8:
    case gfx::FMT_A2R10G10B10:
        return 32;
    case gfx::FMT_R5G6B5:
    case gfx::FMT_X1R5G5B5:
    case gfx::FMT_A1R5G5B5:
        return 16;
    default:
        return 0;
    }
}

RwDevice *RwD3D9DeviceGet() { return &driverRecord; }

// Only the raster plugin's result decides whether attaching succeeded.
RwBool RwD3D9DriverAttach()
{
    rwD3D9Immediate3DAttach();
    return RwD3D9RasterPluginAttach();
}

void RwD3D9Install() { RwEngineSetDriver(RwD3D9DriverAttach, RwD3D9DeviceGet); }

// Points at the live record, which open and start refill and RwD3D9RemoveDeclTypes edits.
const gfx::Caps *RwD3D9GetCaps() { return &Dev().caps; }

// Clears the masked bits: a mask of 0x3 on 0xF leaves 0xC. The change lasts until open or start
// reads the caps again, so it has to be made after the start.
void RwD3D9RemoveDeclTypes(RwUInt32 mask) { Dev().caps.declTypes &= ~mask; }

// More than a getter: whoever takes the raw device may change its state behind the driver's
// caches, so they are reset first. Code in this layer that only needs the pointer uses
// Dev().device and keeps its caches. Null while no device exists.
gfx::Device *RwD3D9GetDevice()
{
    rwD3D9TargetCachesReset();
    rwD3D9InputCachesReset();
    rwD3D9TransformCacheReset();
    rwD3D9LightCacheEmpty();
    return Dev().device;
}

// Stops at the first format the adapter accepts, so 1 means at least one of the five works, not
// all of them. Needs an open adapter, and asks against the current mode's format.
RwBool RwD3D9DeviceHasDXTFormats()
{
    const RwUInt32 formats[] = {gfx::FMT_DXT1, gfx::FMT_DXT2, gfx::FMT_DXT3, gfx::FMT_DXT4, gfx::FMT_DXT5};
    for (const RwUInt32 format : formats) {
        if (gfx::Succeeded(Dev().d3d->CheckDeviceFormat(Dev().adapter, gfx::DEVTYPE_HAL, Dev().currentMode.format, 0,
                                                        gfx::RTYPE_TEXTURE, format))) {
            return 1;
        }
    }
    return 0;
}

// Called at the end of RwD3D9DeviceReleaseVideoMemory, before the reset, which is the moment for
// the application to let go of its own video memory resources.
void RwD3D9DeviceSetReleaseCallback(RwD3D9DeviceCallback callback) { Dev().releaseCallback = callback; }

RwD3D9DeviceCallback RwD3D9DeviceGetReleaseCallback() { return Dev().releaseCallback; }

void RwD3D9DeviceSetRestoreCallback(RwD3D9DeviceCallback callback) { Dev().restoreCallback = callback; }

RwD3D9DeviceCallback RwD3D9DeviceGetRestoreCallback() { return Dev().restoreCallback; }

RwBool RwD3D9DeviceOpen(os::Window *window)
{
    RwD3D9DeviceState &dev = Dev();
    dev.window = window;
    dev.d3d = gfx::Adapter::Create(gfx::kSdkVersion);
    if (!dev.d3d) {
        return 0;
    }
    bool found = false;
    for (RwUInt32 adapter = 0; adapter < dev.d3d->GetAdapterCount(); ++adapter) {
        if (gfx::Succeeded(dev.d3d->GetDeviceCaps(adapter, gfx::DEVTYPE_HAL, &dev.caps))) {
            dev.adapter = adapter;
            found = true;
            break;
        }
    }
    if (!found) {
        dev.d3d->Release();
        dev.d3d = nullptr;
        return 0;
    }
    // These steps ask about dev.adapter, so they come after the adapter is settled.
    dev.displayModeCount = CountDisplayModes();
    ReadCurrentDisplayMode();
    RwD3D9ComputeMultiSampleLimits();
    dev.cpu = *rwD3D9CPUDetect();
    return 1;
}

// Does not release the device; RwD3D9DeviceStop has to come first. Closing with nothing open is
// harmless and returns 1.
RwBool RwD3D9DeviceClose()
{
    RwD3D9DeviceState &dev = Dev();
    rwD3D9VideoModesFree();
    if (dev.d3d) {
        dev.d3d->Release();
        dev.d3d = nullptr;
    }
    return 1;
}

// Needs a successful open. When device creation fails the interface stays open, so a start can be
// tried again.
RwBool RwD3D9DeviceStart()
{
    RwD3D9DeviceState &dev = Dev();
    if (!dev.d3d) {
        return 0;
    }
    gfx::DisplayMode display;
    dev.d3d->GetAdapterDisplayMode(dev.adapter, &display);
    // Cleared so that nothing from an earlier start carries over. The window and flags are filled
    // in after the calculation, so they have the last word.
    dev.present = gfx::PresentParameters();
    const RwD3D9VideoMode mode = {dev.currentMode.width, dev.currentMode.height, dev.currentMode.refreshRate,
                                  dev.currentMode.format, dev.currentMode.flags};
    RwD3D9CalculatePresentParameters(dev.currentMode.flags, &mode, display.format);
    dev.present.deviceWindow = dev.window;
    // Dialog box mode needs a lockable back buffer, which has to be requested before the device is
    // created.
    dev.present.flags = dev.dialogBoxMode ? RwUInt32(gfx::PRESENTFLAG_LOCKABLE_BACKBUFFER) : 0u;

    // Read afresh because an earlier start may have stripped bits, for example in software vertex
    // processing.
    dev.d3d->GetDeviceCaps(dev.adapter, gfx::DEVTYPE_HAL, &dev.caps);
    gfx::AdapterIdentifier identifier;
    if (gfx::Succeeded(dev.d3d->GetAdapterIdentifier(dev.adapter, 0, &identifier)) &&
        identifier.vendorId == atiVendor && identifier.deviceId == atiStreamOffsetDevice) {
        dev.caps.devCaps2 &= ~gfx::DEVCAPS2_STREAMOFFSET;
    }
    // Software processing is the fallback. An adapter with both hardware transform and pure device
    // support gets hardware plus pure; with softwareVertexProcessing set, the same adapter gets
    // software. In that case the matching caps are cleared too, so code reading them does not pick
    // a hardware path.
    RwUInt32 behaviour = gfx::CREATE_SOFTWARE_VERTEXPROCESSING;
    if (dev.softwareVertexProcessing) {
        dev.caps.devCaps &= ~gfx::DEVCAPS_HWTRANSFORMANDLIGHT;
        dev.caps.declTypes = 0;
    } else if (dev.caps.devCaps & gfx::DEVCAPS_HWTRANSFORMANDLIGHT) {
        behaviour = gfx::CREATE_HARDWARE_VERTEXPROCESSING;
        if (dev.caps.devCaps & gfx::DEVCAPS_PUREDEVICE) {
            behaviour |= gfx::CREATE_PUREDEVICE;
        }
    }
    if (dev.multithreaded) {
        behaviour |= gfx::CREATE_MULTITHREADED;
    }
    if (gfx::Failed(
            dev.d3d->CreateDevice(dev.adapter, gfx::DEVTYPE_HAL, dev.window, behaviour, &dev.present, &dev.device))) {
        dev.device = nullptr;
        return 0;
    }
    if (dev.dialogBoxMode) {
        dev.device->SetDialogBoxMode(true);
    }
    // From here the current mode's size is the window's client size, which may differ from the
    // chosen video mode.
    if (dev.window) {
        rwD3D9WindowClientSize(dev.window, &dev.currentMode.width, &dev.currentMode.height);
    }
    FetchDeviceSurfaces();

    // A new device starts with default state, so anything remembered from an earlier one would be
    // wrong.
    rwD3D9TargetCachesReset();
    rwD3D9InputCachesReset();
    rwD3D9TransformCacheReset();
    rwD3D9LightCacheEmpty();

    // These need the device, so they come after its creation; the stop closes each of them before
    // releasing it.
    RwD3D9RasterOpen();
    rwD3D9ImmediateHooks().Open();
    RwD3D9RenderStateOpen();
    RwD3D9VertexBufferManagerOpen();
    return 1;
}

// Also copes with a start that failed: steps that touch the device directly are skipped when it is
// null.
RwBool RwD3D9DeviceStop()
{
    RwD3D9DeviceState &dev = Dev();
    // Lets the mode and subsystem requests through again.
    dev.started = false;
    rwD3D9VideoModesFree();
    rwD3D9CPUStop();
    rwD3D9TransformCacheClose();
    rwD3D9LightCacheFree();
    if (dev.device) {
        UnbindDeviceInputs();
    }
    rwD3D9InputCachesReset();
    rwD3D9VertexDeclarationCacheClose();
    RwD3D9RasterClose();
    RwD3D9VertexBufferManagerClose();
    rwD3D9ImmediateHooks().Close();
    rwD3D9RenderStateClose();
    // Comes after the closers above, so the resources they hold go before the device does.
    if (dev.device) {
        dev.device->Release();
        dev.device = nullptr;
    }
    // Borrowed pointers, so they are dropped without a release; the device that owned the surfaces
    // is gone.
    dev.backBufferSurface = nullptr;
    dev.depthStencilSurface = nullptr;
    dev.inScene = false;
    return 1;
}

RwBool RwD3D9DeviceFinalizeStart() { return rwD3D9CPUFinalizeStart(); }

// Fills every slot with the do-nothing entry first, so ids the driver does not list still hold a
// callable function.
RwBool RwD3D9DeviceGetStandards(RwStandardFunctions *table, RwInt32 count)
{
    // Keeps the writes inside the table when the caller asks for more entries than it has.
    if (count > rwSTANDARDNUMOFSTANDARD) {
        count = rwSTANDARDNUMOFSTANDARD;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        table->fn[i] = DoNothing;
    }
    // Installing by id needs the whole table; a shorter one keeps the do-nothing entries.
    if (count < rwSTANDARDNUMOFSTANDARD) {
        return 1;
    }
    for (const StandardEntry &entry : driverStandards) {
        assert(entry.id > rwSTANDARDNASTANDARD && entry.id < rwSTANDARDNUMOFSTANDARD);
        table->fn[entry.id] = entry.fn;
    }
    return 1;
}

// Direct3D refuses a reset while resources in its default memory pool, or extra references to its
// surfaces, remain. The device must exist, since inputs are unbound on it directly.
RwBool RwD3D9DeviceReleaseVideoMemory()
{
    RwD3D9DeviceState &dev = Dev();
    rwD3D9InputCachesReset();
    rwD3D9TransformCacheReset();
    UnbindDeviceInputs();
    // Returning to the device's own back buffer and depth surface frees any other targets still
    // bound. Slot 0 gets a surface because Direct3D 9 does not accept null there; slots 1 to 3 do.
    RwD3D9SetRenderTargetSurface(0, dev.backBufferSurface);
    for (RwUInt32 slot = 1; slot < 4; ++slot) {
        RwD3D9SetRenderTargetSurface(slot, nullptr);
    }
    RwD3D9SetDepthStencil(dev.depthStencilSurface);
    rwD3D9ImmediateHooks().Release();
    RwD3D9DynamicVertexBufferRelease();
    RwD3D9VideoMemoryRasterListRelease();
    RwFreeListPurgeAllFreeLists();
    if (dev.releaseCallback) {
        dev.releaseCallback();
    }
    return 1;
}

// Runs only after a successful reset. Returns 0 if any of the driver's own parts failed to come
// back.
RwBool RwD3D9DeviceRestoreVideoMemory()
{
    RwD3D9DeviceState &dev = Dev();
    // The reset replaced the back buffer and depth surface, so the old pointers are stale and the
    // target caches must forget them.
    FetchDeviceSurfaces();
    rwD3D9TargetCachesReset();
    // Each step runs only if the one before it succeeded: when the rasters fail, the vertex
    // buffer, render states, lights and immediate hooks are left alone.
    bool restored = RwD3D9VideoMemoryRasterListRestore() && RwD3D9DynamicVertexBufferRestore();
    if (restored) {
        RwD3D9RenderStateRestore();
        rwD3D9LightsRestore();
        restored = rwD3D9ImmediateHooks().Restore();
    }
    // Called even when the restore above failed, so the callback cannot take the driver's
    // resources for granted.
    if (dev.restoreCallback) {
        dev.restoreCallback();
    }
    return restored ? 1 : 0;
}

// Meant to be called again until it returns 1: a device that is still lost gives 0 and nothing is
// touched.
RwBool RwD3D9DeviceRecover()
{
    RwD3D9DeviceState &dev = Dev();
    if (!dev.device) {
        return 0;
    }
    const gfx::Result level = dev.device->TestCooperativeLevel();
    // Only the not-reset answer goes on to a reset. A healthy device returns 1 here, and one that
    // is still lost returns 0.
    if (level != gfx::ERR_DEVICENOTRESET) {
        return gfx::Succeeded(level) ? 1 : 0;
    }
    // If the reset fails, the next call comes through here again, so every release step must bear
    // being repeated.
    RwD3D9DeviceReleaseVideoMemory();
    gfx::Result reset = dev.device->Reset(&dev.present);
    if (reset == gfx::ERR_INVALIDCALL && dev.present.windowed) {
        // The desktop changed its format under a windowed device.
        gfx::DisplayMode display;
        if (gfx::Succeeded(dev.d3d->GetAdapterDisplayMode(dev.adapter, &display))) {
            dev.currentMode.format = display.format;
            dev.present.backBufferFormat = display.format;
            dev.currentMode.depth = rwD3D9FormatDepth(display.format);
        }
        // One more try with the new format: a desktop switched from 32 to 16 bits now gets a
        // matching back buffer.
        reset = dev.device->Reset(&dev.present);
    }
    if (gfx::Succeeded(reset)) {
        RwD3D9DeviceRestoreVideoMemory();
        return 1;
    }
    return 0;
}

// The request decides what out points to and what in means, often an index. A return of 0 means
// refused, failed or unknown, and out should then not be read.
RwBool RwD3D9DeviceSystem(RwInt32 request, void *out, void *inOut, RwInt32 in)
{
    RwD3D9DeviceState &dev = Dev();
    switch (request) {
    case rwDEVICESYSTEMOPEN: {
        const auto *const params = static_cast<const RwEngineOpenParams *>(inOut);
        return RwD3D9DeviceOpen(params ? static_cast<os::Window *>(params->displayID) : nullptr);
    }
    case rwDEVICESYSTEMCLOSE:
        return RwD3D9DeviceClose();
    case rwDEVICESYSTEMSTART:
        // Set only on success; while it is true, mode and adapter changes are refused.
        dev.started = RwD3D9DeviceStart() != 0;
        return dev.started ? 1 : 0;
    case rwDEVICESYSTEMSTOP:
        return RwD3D9DeviceStop();
    case rwDEVICESYSTEMREGISTER:
        *static_cast<RwDevice *>(out) = driverRecord;
        return 1;
    case rwDEVICESYSTEMGETNUMMODES:
        // The mode list is built on first need and kept. Stop and close free it, so the next
        // request builds it again.
        if (!dev.d3d || (!dev.videoModes && !RwD3D9VideoModesEnumerate())) {
            return 0;
        }
        *static_cast<RwInt32 *>(out) = dev.numVideoModes;
        return 1;
    case rwDEVICESYSTEMGETMODEINFO: {
        if (!dev.d3d || (!dev.videoModes && !RwD3D9VideoModesEnumerate())) {
            return 0;
        }
        if (in < 0 || in >= dev.numVideoModes) {
            return 0;
        }
        const RwD3D9VideoMode &mode = dev.videoModes[in];
        auto *const info = static_cast<RwVideoMode *>(out);
        info->width = static_cast<RwInt32>(mode.width);
        info->height = static_cast<RwInt32>(mode.height);
        // The list stores a format, not a depth, so the depth is worked out here: R5G6B5 reports
        // 16.
        info->depth = static_cast<RwInt32>(rwD3D9FormatDepth(mode.format));
        info->flags = static_cast<RwInt32>(mode.flags);
        info->refRate = static_cast<RwInt32>(mode.refreshRate);
        info->format = rwD3D9DisplayFormatRasterFormat(mode.format);
        return 1;
    }
    case rwDEVICESYSTEMUSEMODE:
        // The present parameters are computed from the current mode at start, so a mode has to be
        // chosen before then.
        if (dev.started || !dev.d3d || in < 0) {
            return 0;
        }
        if (!dev.videoModes && !RwD3D9VideoModesEnumerate()) {
            return 0;
        }
        if (in >= dev.numVideoModes) {
            return 0;
        }
        rwD3D9UseVideoMode(in);
        // Follows the mode change so that the limits are computed with the new mode in place.
        RwD3D9ComputeMultiSampleLimits();
        return 1;
    case rwDEVICESYSTEMFOCUS:
        if (!dev.device) {
            return 0;
        }
        // Only an exclusive full-screen window is shown or hidden; in other modes the request
        // succeeds without doing anything.
        if ((dev.currentMode.flags & rwD3D9VIDEOMODEEXCLUSIVE) && dev.window) {
            if (in) {
                // Shown restored: a full-screen window minimised while away comes back whole.
                dev.window->Show();
                dev.window->Restore();
            } else {
                dev.window->Hide();
            }
        }
        return 1;
    case rwDEVICESYSTEMGETMODE:
        *static_cast<RwInt32 *>(out) = dev.currentMode.index;
        return 1;
    case rwDEVICESYSTEMSTANDARDS:
        return RwD3D9DeviceGetStandards(static_cast<RwStandardFunctions *>(out), in);
    case rwDEVICESYSTEMGETTEXMEMSIZE:
        if (!dev.device) {
            return 0;
        }
        *static_cast<RwInt32 *>(out) = static_cast<RwInt32>(dev.device->GetAvailableTextureMem());
        return 1;
    case rwDEVICESYSTEMGETNUMSUBSYSTEMS:
        if (!dev.d3d) {
            return 0;
        }
        *static_cast<RwInt32 *>(out) = static_cast<RwInt32>(dev.d3d->GetAdapterCount());
        return 1;
    case rwDEVICESYSTEMGETSUBSYSTEMINFO: {
        gfx::AdapterIdentifier identifier;
        // Only negative indices are caught here; one past the last adapter is refused by the
        // identifier query.
        if (!dev.d3d || in < 0 ||
            gfx::Failed(dev.d3d->GetAdapterIdentifier(static_cast<RwUInt32>(in), 0, &identifier))) {
            return 0;
        }
        auto *const info = static_cast<RwSubSystemInfo *>(out);
        // Copies at most 79 characters, and the size argument bounds the write as well.
        std::snprintf(info->name, sizeof info->name, "%.79s", identifier.description);
        return 1;
    }
    case rwDEVICESYSTEMGETCURRENTSUBSYSTEM:
        *static_cast<RwInt32 *>(out) = static_cast<RwInt32>(dev.adapter);
        return 1;
    case rwDEVICESYSTEMSETSUBSYSTEM:
        // The last valid index is one less than the adapter count: with two adapters, 0 and 1 are
        // accepted and 2 is refused.
        if (!dev.d3d || dev.started || in < 0 || static_cast<RwUInt32>(in) >= dev.d3d->GetAdapterCount()) {
            return 0;
        }
        dev.adapter = static_cast<RwUInt32>(in);
        // The count, current mode, mode list and multisample limits belong to the adapter, so they
        // are worked out again, after dev.adapter is set. Start reads the new adapter's caps.
        dev.displayModeCount = CountDisplayModes();
        ReadCurrentDisplayMode();
        RwD3D9VideoModesEnumerate();
        RwD3D9ComputeMultiSampleLimits();
        return 1;
    case rwDEVICESYSTEMFINALIZESTART:
        return RwD3D9DeviceFinalizeStart();
    // Reports the larger side: limits of 4096 by 2048 give 4096.
    case rwDEVICESYSTEMGETMAXTEXTURESIZE:
        *static_cast<RwInt32 *>(out) =
            static_cast<RwInt32>(dev.caps.maxTextureWidth > dev.caps.maxTextureHeight ? dev.caps.maxTextureWidth
                                                                                      : dev.caps.maxTextureHeight);
        return 1;
    case rwDEVICESYSTEMGETID:
        *static_cast<RwUInt16 *>(out) = driverId;
        return 1;
    default:
        return 0;
    }
}
