/*
 * Lists the adapter's video modes, works out multisampling levels and the refresh-rate limit, and
 * turns these choices into the present parameters with which the device is reset. All of it reads
 * and writes the one global device state. Enumeration fills the mode list, and choosing an entry
 * sets the current mode, which the multisampling probes need for its format and windowed state.
 * The selections for multisampling, refresh rate and dialog boxes must be made before the present
 * parameters are calculated. Both switches release video memory, reset and restore, and on failure
 * go back to the saved parameters.
 */
#include "engine/d3d9/d3d9_video_mode.h"

#include <cstring>

#include "engine/core/memory.h"
#include "host/os/window.h"

namespace {

constexpr RwUInt32 videoModeHint = 0x1040411;
// Direct3D 9 lists display modes per format, so the mode list and the refresh-rate search both
// walk these formats in turn.
const RwUInt32 displayFormats[] = {gfx::FMT_R5G6B5, gfx::FMT_X8R8G8B8, gfx::FMT_A2R10G10B10};

RwD3D9DeviceState &Dev() { return rwD3D9Device; }

// Decides whether the desktop's own mode gets an entry in the mode list.
bool IsListedDesktopFormat(RwUInt32 format)
{
    switch (format) {
    case gfx::FMT_A8R8G8B8:
    case gfx::FMT_X8R8G8B8:
    case gfx::FMT_R5G6B5:
    case gfx::FMT_X1R5G5B5:
    case gfx::FMT_A1R5G5B5:
    case gfx::FMT_A2R10G10B10:
        return true;
    default:
        return false;
    }
}

// Read from the current mode and not from the present parameters, so the current mode must be set
// before multisampling is probed.
bool Windowed() { return !(Dev().currentMode.flags & rwD3D9VIDEOMODEEXCLUSIVE); }

// Asks two things: whether the adapter format allows a depth surface of this format at all, and
// whether that surface can be paired with a render target of the back buffer's format.
bool DepthCandidateAccepted(RwUInt32 adapterFormat, RwUInt32 backBufferFormat, RwUInt32 candidate)
{
    gfx::Adapter *const d3d = Dev().d3d;
    return gfx::Succeeded(d3d->CheckDeviceFormat(Dev().adapter, gfx::DEVTYPE_HAL, adapterFormat,
                                                 gfx::USAGE_DEPTHSTENCIL, gfx::RTYPE_SURFACE, candidate)) &&
           gfx::Succeeded(d3d->CheckDepthStencilMatch(Dev().adapter, gfx::DEVTYPE_HAL, adapterFormat, backBufferFormat,
                                                      candidate));
}

// Chooses by the depth of the back buffer, whose format must therefore be final. A depth of 32
// tries the list below, 16 goes straight to the 16-bit formats, and another depth records that
// there is no z-buffer depth or stencil.
void ChooseDepthFormat(RwUInt32 adapterFormat)
{
    gfx::PresentParameters &pp = Dev().present;
    const RwUInt32 depth = rwD3D9FormatDepth(pp.backBufferFormat);
    pp.enableAutoDepthStencil = true;
    if (depth == 32) {
        struct Candidate {
            RwUInt32 format;
            bool stencil;
        };
        const Candidate candidates[] = {
            {gfx::FMT_D24S8, true}, {gfx::FMT_D24X4S4, true}, {gfx::FMT_D32, false}, {gfx::FMT_D24X8, false}};
        // The first accepted format wins, and those with stencil stand first: if D24S8 is refused
        // and D24X4S4 accepted, stencil is still there. If all are refused, control falls through
        // to the 16-bit choice below.
        for (const Candidate &c : candidates) {
            if (DepthCandidateAccepted(adapterFormat, pp.backBufferFormat, c.format)) {
                pp.autoDepthStencilFormat = c.format;
                Dev().zBufferDepth = 32;
                Dev().zBufferHasStencil = c.stencil;
                Dev().depthFormat = c.format;
                return;
            }
        }
    } else if (depth != 16) {
        Dev().zBufferDepth = 0;
        Dev().zBufferHasStencil = false;
        return;
    }
    if (DepthCandidateAccepted(adapterFormat, pp.backBufferFormat, gfx::FMT_D15S1)) {
        pp.autoDepthStencilFormat = gfx::FMT_D15S1;
        Dev().zBufferHasStencil = true;
    } else {
        // The last resort, taken without asking the device.
        pp.autoDepthStencilFormat = gfx::FMT_D16;
        Dev().zBufferHasStencil = false;
    }
    Dev().zBufferDepth = 16;
    Dev().depthFormat = pp.autoDepthStencilFormat;
}

// Reads the back buffer format and windowed flag, so it runs after both are set. The selected
// maskable level is tried first, then the non-maskable type with a quality scaled from the other
// selection.
void ChooseMultiSampling()
{
    gfx::PresentParameters &pp = Dev().present;
    pp.multiSampleType = gfx::MULTISAMPLE_NONE;
    pp.multiSampleQuality = 0;
    if (Dev().dialogBoxMode ||
        (Dev().selectedMultiSamplingLevels <= 1 && Dev().selectedMultiSamplingLevelsNonMask <= 1)) {
        return;
    }
    RwUInt32 quality = 0;
    if (gfx::Succeeded(Dev().d3d->CheckDeviceMultiSampleType(Dev().adapter, gfx::DEVTYPE_HAL, pp.backBufferFormat,
                                                             pp.windowed, Dev().selectedMultiSamplingLevels,
                                                             &quality)) &&
        quality > 0) {
        pp.multiSampleType = Dev().selectedMultiSamplingLevels;
        // The device reports a count of quality levels, so the highest usable one is the count
        // less one.
        pp.multiSampleQuality = quality - 1;
    } else if (gfx::Succeeded(Dev().d3d->CheckDeviceMultiSampleType(Dev().adapter, gfx::DEVTYPE_HAL,
                                                                    pp.backBufferFormat, pp.windowed,
                                                                    gfx::MULTISAMPLE_NONMASKABLE, &quality)) &&
               quality > 0) {
        pp.multiSampleType = gfx::MULTISAMPLE_NONMASKABLE;
        // A selection of 2 gives quality 0, and 5 with a count of 4 gives 3. A selection of 1
        // wraps round to a huge number, which the next line cuts to the highest quality.
        const RwUInt32 scaled = Dev().selectedMultiSamplingLevelsNonMask - 2;  // unsigned on purpose
        pp.multiSampleQuality = scaled < quality - 1 ? scaled : quality - 1;
    }
    if (pp.multiSampleType != gfx::MULTISAMPLE_NONE) {
        // Direct3D 9 multisamples only with the discard swap effect, so this overrides the flip or
        // copy chosen earlier.
        pp.swapEffect = gfx::SWAPEFFECT_DISCARD;
    }
}

// Resizes the window so that its client area shows the back buffer.
void FitWindow(RwUInt32 width, RwUInt32 height)
{
    if (Dev().window && width > 0 && height > 0) {
        Dev().window->SetSize(static_cast<int>(width), static_cast<int>(height));
    }
}

}  // namespace

// Not reversible: A8R8G8B8 and A2R10G10B10 share one value.
RwInt32 rwD3D9DisplayFormatRasterFormat(RwUInt32 format)
{
    switch (format) {
    case gfx::FMT_A8R8G8B8:
    case gfx::FMT_A2R10G10B10:
        return 0x0500;
    case gfx::FMT_X8R8G8B8:
        return 0x0600;
    case gfx::FMT_R5G6B5:
        return 0x0200;
    case gfx::FMT_X1R5G5B5:
        return 0x0A00;
    case gfx::FMT_A1R5G5B5:
        return 0x0100;
    default:
        return 0;
    }
}

// Builds the list anew in the existing block if there is one. A desktop mode of a listed format
// goes first with flags 0, which makes it the windowed entry; the adapter's modes follow as
// exclusive ones. Indices held from an earlier enumeration may then mean other modes.
RwBool RwD3D9VideoModesEnumerate()
{
    RwD3D9DeviceState &dev = Dev();
    // The extra entry is room for the desktop mode.
    const size_t capacity = dev.displayModeCount + 1;
    auto *const modes = static_cast<RwD3D9VideoMode *>(
        dev.videoModes ? RwRealloc(dev.videoModes, capacity * sizeof(RwD3D9VideoMode), videoModeHint)
                       : RwMalloc(capacity * sizeof(RwD3D9VideoMode), videoModeHint));
    if (!modes) {
        return 0;
    }
    dev.videoModes = modes;
    RwInt32 used = 0;
    gfx::DisplayMode display;
    if (gfx::Succeeded(dev.d3d->GetAdapterDisplayMode(dev.adapter, &display)) &&
        IsListedDesktopFormat(display.format)) {
        modes[used++] = {display.width, display.height, display.refreshRate, display.format, 0};
    }
    for (const RwUInt32 format : displayFormats) {
        const RwUInt32 count = dev.d3d->GetAdapterModeCount(dev.adapter, format);
        for (RwUInt32 i = 0; i < count; ++i) {
            gfx::DisplayMode mode;
            if (gfx::Failed(dev.d3d->EnumAdapterModes(dev.adapter, format, i, &mode))) {
                continue;
            }
            bool merged = false;
            // Modes that differ only in refresh rate become one entry with the highest rate: 1024
            // x 768 at 60 and at 85 Hz is listed once, at 85. Starting at entry 1 keeps a desktop
            // mode in entry 0 from absorbing an exclusive mode of the same size and format.
            if (used >= 2) {
                for (RwInt32 e = 1; e < used; ++e) {
                    RwD3D9VideoMode &entry = modes[e];
                    if (entry.width == mode.width && entry.height == mode.height && entry.format == mode.format) {
                        if (mode.refreshRate > entry.refreshRate) {
                            entry.refreshRate = mode.refreshRate;
                        }
                        merged = true;
                        break;
                    }
                }
            }
            // The list was sized from the adapter's mode count; a count that grew since
            // must not write past it.
            if (!merged && static_cast<size_t>(used) < capacity) {
                modes[used++] = {mode.width, mode.height, mode.refreshRate, mode.format, rwD3D9VIDEOMODEEXCLUSIVE};
            }
        }
    }
    // Gives back the room that merging left over. If that fails the larger block simply stays in
    // use; an empty list is not shrunk, as that would ask for zero bytes.
    if (static_cast<size_t>(used) < capacity && used > 0) {
        auto *const shrunk =
            static_cast<RwD3D9VideoMode *>(RwRealloc(dev.videoModes, used * sizeof(RwD3D9VideoMode), videoModeHint));
        if (shrunk) {
            dev.videoModes = shrunk;
        }
    }
    dev.numVideoModes = used;
    return 1;
}

// With the count at 0, RwD3D9SwitchVideoMode treats any index as out of range until the next
// enumeration.
void rwD3D9VideoModesFree()
{
    if (Dev().videoModes) {
        RwFree(Dev().videoModes);
    }
    Dev().videoModes = nullptr;
    Dev().numVideoModes = 0;
}

// Needs the adapter interface and the current mode. It also puts both selections back to 1, so a
// level chosen earlier has to be set again afterwards.
void RwD3D9ComputeMultiSampleLimits()
{
    RwD3D9DeviceState &dev = Dev();
    dev.maxMultiSamplingLevels = 1;
    dev.selectedMultiSamplingLevelsNonMask = 1;
    dev.selectedMultiSamplingLevels = 1;
    dev.nonMaskableCount = 1;
    // The loop goes on past a refusal, so the result is the highest accepted level and not the end
    // of an unbroken run: with 2 and 4 accepted and 3 refused it is 4.
    for (RwUInt32 n = 2; n <= 16; ++n) {
        if (gfx::Succeeded(dev.d3d->CheckDeviceMultiSampleType(dev.adapter, gfx::DEVTYPE_HAL, dev.currentMode.format,
                                                               Windowed(), n, nullptr))) {
            dev.maxMultiSamplingLevels = n;
        }
    }
    RwUInt32 quality = 0;
    if (gfx::Failed(dev.d3d->CheckDeviceMultiSampleType(dev.adapter, gfx::DEVTYPE_HAL, dev.currentMode.format,
                                                        Windowed(), gfx::MULTISAMPLE_NONMASKABLE, &quality))) {
        return;
    }
    // One more than the quality count, since level 1 stands for no multisampling. A count of 4
    // gives 5, which also raises the maximum if the maskable levels ended at 4.
    dev.nonMaskableCount = quality + 1;
    if (dev.nonMaskableCount > dev.maxMultiSamplingLevels) {
        dev.maxMultiSamplingLevels = dev.nonMaskableCount;
    }
}

RwUInt32 RwD3D9GetMaxMultiSampleLevel() { return Dev().maxMultiSamplingLevels; }

// Only records the selection; it takes effect when the present parameters are next calculated and
// the device is created or reset with them.
void RwD3D9SetMultiSampleLevel(RwUInt32 level)
{
    RwD3D9DeviceState &dev = Dev();
    if (level > dev.maxMultiSamplingLevels) {
        level = dev.maxMultiSamplingLevels;
    }
    if (level < 2) {
        dev.selectedMultiSamplingLevels = 1;
        dev.selectedMultiSamplingLevelsNonMask = 1;
        return;
    }
    dev.selectedMultiSamplingLevels = level;
    // Steps down to the nearest level the device accepts. Level 1 is not asked about, as it means
    // no multisampling.
    while (dev.selectedMultiSamplingLevels >= 2 &&
           gfx::Failed(dev.d3d->CheckDeviceMultiSampleType(dev.adapter, gfx::DEVTYPE_HAL, dev.currentMode.format,
                                                           Windowed(), dev.selectedMultiSamplingLevels, nullptr))) {
        --dev.selectedMultiSamplingLevels;
    }
    if (dev.selectedMultiSamplingLevels < 2) {
        dev.selectedMultiSamplingLevels = 1;
    }
    // Maps the level onto the non-maskable range, rounding down: level 4 of at most 8 with a count
    // of 5 gives 4 * 5 / 8 = 2. The divisor is at least 2 here, because level was held to it and
    // is itself at least 2.
    dev.selectedMultiSamplingLevelsNonMask = level * dev.nonMaskableCount / dev.maxMultiSamplingLevels;
}

// Snaps the limit to a rate the adapter offers: the wanted one if it exists, else the highest
// below it. Asked for 75 with 60, 70 and 85 on offer, it keeps 70; with nothing lower it keeps 0.
// Before the adapter interface exists the value is stored as given.
void RwD3D9EngineSetRefreshRate(RwUInt32 refreshRate)
{
    RwD3D9DeviceState &dev = Dev();
    dev.refreshRateLimit = refreshRate;
    if (refreshRate == 0 || !dev.d3d) {
        return;
    }
    RwUInt32 best = 0;
    bool exact = false;
    for (const RwUInt32 format : displayFormats) {
        const RwUInt32 count = dev.d3d->GetAdapterModeCount(dev.adapter, format);
        // Counts down from count - 1 to 0; testing before the decrement keeps the unsigned index
        // from wrapping in the body.
        for (RwUInt32 i = count; i-- > 0;) {
            gfx::DisplayMode mode;
            if (gfx::Failed(dev.d3d->EnumAdapterModes(dev.adapter, format, i, &mode))) {
                continue;
            }
            if (mode.refreshRate == refreshRate) {
                exact = true;
                break;
            }
            if (mode.refreshRate < refreshRate && mode.refreshRate > best) {
                best = mode.refreshRate;
            }
        }
    }
    dev.refreshRateLimit = exact ? refreshRate : best;
}

RwUInt32 RwD3D9EngineGetRefreshRateLimit() { return Dev().refreshRateLimit; }

// Fills dev.present without touching the device. The mode is read only when the exclusive flag is
// set, so it matters only then; adapterFormat serves the windowed case.
void RwD3D9CalculatePresentParameters(RwUInt32 modeFlags, const RwD3D9VideoMode *mode, RwUInt32 adapterFormat)
{
    RwD3D9DeviceState &dev = Dev();
    gfx::PresentParameters &pp = dev.present;
    pp.backBufferCount = 1;
    pp.presentationInterval = gfx::PRESENT_INTERVAL_IMMEDIATE;
    if (modeFlags & rwD3D9VIDEOMODEEXCLUSIVE) {
        pp.windowed = false;
        pp.backBufferWidth = mode->width;
        pp.backBufferHeight = mode->height;
        pp.backBufferFormat = mode->format;
        // An exclusive mode changes the display's format, so the depth checks must ask about that
        // format and not the desktop's.
        adapterFormat = mode->format;
        // The lower of the two rates. A limit of 0 gives 0, which Direct3D 9 takes as the default
        // rate.
        pp.fullScreenRefreshRate = mode->refreshRate < dev.refreshRateLimit ? mode->refreshRate : dev.refreshRateLimit;
        pp.swapEffect = gfx::SWAPEFFECT_FLIP;
    } else {
        pp.windowed = true;
        pp.fullScreenRefreshRate = 0;
        RwUInt32 width = 0;
        RwUInt32 height = 0;
        rwD3D9WindowClientSize(dev.window, &width, &height);
        // Zero lets Direct3D take the size from the window's client area. A side that is itself
        // empty gets 1 instead: an 800 x 0 client area gives 0 and 1.
        pp.backBufferWidth = width == 0 ? 1 : 0;
        pp.backBufferHeight = height == 0 ? 1 : 0;
        pp.backBufferFormat = adapterFormat;
        pp.swapEffect = gfx::SWAPEFFECT_COPY;
    }
    if (dev.dialogBoxMode) {
        pp.swapEffect = gfx::SWAPEFFECT_DISCARD;
    } else if (pp.backBufferFormat == gfx::FMT_X8R8G8B8 &&
               gfx::Succeeded(dev.d3d->CheckDeviceType(dev.adapter, gfx::DEVTYPE_HAL, gfx::FMT_X8R8G8B8,
                                                       gfx::FMT_A8R8G8B8, pp.windowed))) {
        pp.backBufferFormat = gfx::FMT_A8R8G8B8;
    }
    ChooseDepthFormat(adapterFormat);
    ChooseMultiSampling();
}

// Does no range check: the index must lie within the enumerated list.
void rwD3D9UseVideoMode(RwInt32 index)
{
    RwD3D9DeviceState &dev = Dev();
    const RwD3D9VideoMode &mode = dev.videoModes[index];
    dev.currentMode.index = index;
    dev.currentMode.width = mode.width;
    dev.currentMode.height = mode.height;
    dev.currentMode.refreshRate = mode.refreshRate;
    dev.currentMode.format = mode.format;
    dev.currentMode.flags = mode.flags;
    dev.currentMode.depth = rwD3D9FormatDepth(mode.format);
}

// Answers 0 only when the device could not be reset even to its old parameters. An index out of
// range and a switch that fell back to the old mode both answer 1, so a caller must compare
// currentMode.index to learn whether the mode changed.
RwBool RwD3D9SwitchVideoMode(RwInt32 modeIndex)
{
    RwD3D9DeviceState &dev = Dev();
    if (!dev.started || modeIndex < 0 || modeIndex >= dev.numVideoModes || modeIndex == dev.currentMode.index) {
        return 1;
    }
    const gfx::PresentParameters saved = dev.present;
    // Direct3D 9 refuses a Reset while default-pool objects are still alive.
    RwD3D9DeviceReleaseVideoMemory();
    dev.device->TestCooperativeLevel();
    const RwD3D9VideoMode mode = dev.videoModes[modeIndex];
    RwD3D9CalculatePresentParameters(mode.flags, &mode, dev.desktopFormat);
    bool reset = gfx::Succeeded(dev.device->Reset(&dev.present));
    if (reset) {
        if (RwD3D9DeviceRestoreVideoMemory()) {
            // The current mode changes only after the restore, because
            // RwD3D9VideoMemoryRasterListRestore scales camera rasters from the old mode's size to
            // the new back buffer.
            rwD3D9UseVideoMode(modeIndex);
            FitWindow(dev.present.backBufferWidth, dev.present.backBufferHeight);
            // A windowed entry carries the desktop's size, so the current mode takes the client
            // area's size instead.
            if (dev.present.windowed) {
                rwD3D9WindowClientSize(dev.window, &dev.currentMode.width, &dev.currentMode.height);
            }
            return 1;
        }
        // A restore that failed may have made some objects, and they must go before the second
        // Reset.
        RwD3D9DeviceReleaseVideoMemory();
    }
    dev.present = saved;
    if (gfx::Failed(dev.device->Reset(&dev.present))) {
        return 0;
    }
    RwD3D9DeviceRestoreVideoMemory();
    return 1;
}

// Resets the device in its current mode with another level. As with the mode switch, a return of 1
// can also mean that the old level was put back.
RwBool RwD3D9SwitchMultiSampleLevel(RwUInt32 level)
{
    RwD3D9DeviceState &dev = Dev();
    if (!dev.started || level == dev.selectedMultiSamplingLevels) {
        return 1;
    }
    const RwUInt32 savedLevels = dev.selectedMultiSamplingLevels;
    const RwUInt32 savedNonMask = dev.selectedMultiSamplingLevelsNonMask;
    const gfx::PresentParameters saved = dev.present;
    // Must precede the calculation of the present parameters, which reads the selections this call
    // makes.
    RwD3D9SetMultiSampleLevel(level);
    RwD3D9DeviceReleaseVideoMemory();
    dev.device->TestCooperativeLevel();
    const RwD3D9VideoMode current = {dev.currentMode.width, dev.currentMode.height, dev.currentMode.refreshRate,
                                     dev.currentMode.format, dev.currentMode.flags};
    RwD3D9CalculatePresentParameters(current.flags, &current, dev.desktopFormat);
    if (gfx::Succeeded(dev.device->Reset(&dev.present))) {
        if (RwD3D9DeviceRestoreVideoMemory()) {
            return 1;
        }
        RwD3D9DeviceReleaseVideoMemory();
    }
    // The selections go back together with the parameters, so that the recorded level matches the
    // one the device runs with.
    dev.selectedMultiSamplingLevels = savedLevels;
    dev.selectedMultiSamplingLevelsNonMask = savedNonMask;
    dev.present = saved;
    if (gfx::Failed(dev.device->Reset(&dev.present))) {
        return 0;
    }
    RwD3D9DeviceRestoreVideoMemory();
    return 1;
}

void RwD3D9SetMultiThreadedDevice(RwBool enable) { Dev().multithreaded = enable != 0; }

void RwD3D9ForceSoftwareVertexProcessing(RwBool enable) { Dev().softwareVertexProcessing = enable != 0; }

// A running device is told at once. Otherwise the levels drop to 1, whether the mode goes on or
// off, so the multisampling limits must be computed again before a higher level can be chosen.
void RwD3D9SetDialogBoxMode(RwBool enable)
{
    RwD3D9DeviceState &dev = Dev();
    const bool on = enable != 0;
    if (on == dev.dialogBoxMode) {
        return;
    }
    dev.dialogBoxMode = on;
    if (dev.started && dev.device) {
        dev.device->SetDialogBoxMode(on);
    } else {
        dev.maxMultiSamplingLevels = 1;
        dev.selectedMultiSamplingLevels = 1;
        dev.nonMaskableCount = 1;
        dev.selectedMultiSamplingLevelsNonMask = 1;
    }
}
