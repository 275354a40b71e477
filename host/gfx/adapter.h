// The adapter object: the entry point of the graphics device, in the shape of the Direct3D 9
// object (adapter count, capabilities, identifier, display modes, format checks, device
// creation).
#pragma once

#include "host/gfx/call_log.h"
#include "host/gfx/gfx_types.h"
#include "host/gfx/profile.h"
#include "host/gfx/resource.h"

#include <memory>
#include <vector>

namespace gfx {

class Device;

constexpr uint32_t kSdkVersion = 31;

// BRONTAVAX_GFX_THREADS when it names a count of raster threads, else `otherwise`.
uint32_t RasterThreadsFromEnvironment(uint32_t otherwise = 1);

struct AdapterConfig {
    Profile profile = MakeProfile(ProfileKind::Full);
    uint32_t adapterCount = 1;
    DisplayMode desktop = {1280, 720, 60, FMT_X8R8G8B8};
    std::vector<DisplayMode> modes = DefaultDisplayModes();
    // Threads that rasterise each device's draws (the image is the same whatever the count).
    uint32_t rasterThreads = RasterThreadsFromEnvironment();
    // Whether the adapter and its devices record their calls (Log()). The record grows with
    // every call for as long as the adapter lives, so only tests that read it ask for it.
    bool callLog = false;
};

// The configuration every later CreateAdapter uses. Starts as the full profile, or the
// profile named by the environment variable BRONTAVAX_GFX_PROFILE ("minimal" or "full").
void SetDefaultAdapterConfig(const AdapterConfig &config);
AdapterConfig DefaultAdapterConfig();

class Adapter : public Object {
public:
    // Null for an SDK version other than kSdkVersion.
    static Adapter *Create(uint32_t sdkVersion);
    static Adapter *Create(uint32_t sdkVersion, const AdapterConfig &config);

    uint32_t GetAdapterCount();
    Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier *id);
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format);
    Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode *mode);
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode *mode);
    Result CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t backBufferFormat,
                           bool windowed);
    Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                             uint32_t resourceType, uint32_t checkFormat);
    Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat, bool windowed,
                                      uint32_t multiSampleType, uint32_t *qualityLevels);
    Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                  uint32_t renderTargetFormat, uint32_t depthStencilFormat);
    Result CheckDeviceFormatConversion(uint32_t adapter, uint32_t deviceType, uint32_t source, uint32_t target);
    Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps *caps);
    Result CreateDevice(uint32_t adapter, uint32_t deviceType, WindowHandle focusWindow, uint32_t behaviorFlags,
                        PresentParameters *pp, Device **device);

    // For tests and the shell: the profile and the simulated display.
    const AdapterConfig &Config() const { return config_; }
    Profile &MutableProfile() { return config_.profile; }
    void SetDesktopMode(const DisplayMode &mode) { config_.desktop = mode; }
    void SetDisplayModes(std::vector<DisplayMode> modes) { config_.modes = std::move(modes); }
    CallLog &Log() { return log_; }

    // Checks without logging, used by the device itself.
    bool IsDisplayFormat(uint32_t format) const;
    bool AcceptsBackBuffer(uint32_t adapterFormat, uint32_t backBufferFormat, bool windowed) const;
    bool SupportsFormat(uint32_t usage, uint32_t resourceType, uint32_t format) const;
    bool SupportsMultiSample(uint32_t type, uint32_t *qualityLevels) const;

private:
    explicit Adapter(const AdapterConfig &config);
    AdapterConfig config_;
    CallLog log_;
};

}  // namespace gfx
