/*
 * Answers an application's questions about a simulated graphics adapter and creates devices on it,
 * working from an AdapterConfig copied in at creation instead of asking real hardware. The public
 * queries share one pattern: choose a result code, record the call in log_, then write the output.
 * The checks without logging (IsDisplayFormat, AcceptsBackBuffer, SupportsFormat,
 * SupportsMultiSample) hold the actual rules, and the device calls them too, so a format reported
 * as usable here is judged the same way at creation. The process-wide default configuration is
 * filled on first use and guarded by a mutex.
 */
#include "host/gfx/adapter.h"

#include "host/gfx/device.h"
#include "host/gfx/format.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace gfx {

namespace {

// Guards gConfig and gConfigSet together; neither is read or written without it once the program
// runs.
std::mutex gConfigMutex;
// False until a configuration is set or first asked for, which delays reading the profile name
// from the environment until then.
bool gConfigSet = false;
AdapterConfig gConfig;

// An empty list contains nothing, so a profile with an empty format list supports no format of
// that kind.
bool Contains(const std::vector<uint32_t> &list, uint32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

uint32_t ColourDepth(uint32_t format) { return GetFormatInfo(format).bitsPerPixel; }

}  // namespace

// Accepts plain decimal text only and caps the count at 64: "8" gives 8 and "200" gives 64, while
// "0", "4x" and an unset variable give `otherwise`.
uint32_t RasterThreadsFromEnvironment(uint32_t otherwise)
{
    const char *const text = std::getenv("BRONTAVAX_GFX_THREADS");
    // strtoul would skip leading spaces and take a sign, turning "-1" into a huge count, so the
    // first character must be a digit. This also turns away an empty string.
    if (text == nullptr || *text < '0' || *text > '9')
        return otherwise;
    char *end = nullptr;
    const unsigned long threads = std::strtoul(text, &end, 10);
    // The end pointer must have reached the terminator, or trailing text was left over. A number
    // too large for strtoul comes back as its maximum, which the cap brings down to 64.
    return *end == '\0' && threads >= 1 ? uint32_t(std::min<unsigned long>(threads, 64)) : otherwise;
}

void SetDefaultAdapterConfig(const AdapterConfig &config)
{
    std::lock_guard<std::mutex> lock(gConfigMutex);
    gConfig = config;
    gConfigSet = true;
}

AdapterConfig DefaultAdapterConfig()
{
    // The lock covers the whole first-use set-up and the copy made on return, so two threads
    // asking at once get the same finished configuration.
    std::lock_guard<std::mutex> lock(gConfigMutex);
    // A configuration given to SetDefaultAdapterConfig beforehand wins, and the profile variable
    // is then not looked at.
    if (!gConfigSet) {
        gConfig = AdapterConfig();
        ProfileKind kind;
        const char *name = std::getenv("BRONTAVAX_GFX_PROFILE");
        // An unset or unknown name leaves the full profile that AdapterConfig starts with.
        if (name != nullptr && ProfileKindFromName(name, &kind))
            gConfig.profile = MakeProfile(kind);
        gConfigSet = true;
    }
    return gConfig;
}

Adapter *Adapter::Create(uint32_t sdkVersion) { return Create(sdkVersion, DefaultAdapterConfig()); }

Adapter *Adapter::Create(uint32_t sdkVersion, const AdapterConfig &config)
{
    if (sdkVersion != kSdkVersion)
        return nullptr;
    return new Adapter(config);
}

// A CallLog starts enabled, so the configuration's choice has to be applied here before the first
// call is recorded.
Adapter::Adapter(const AdapterConfig &config) : config_(config) { log_.SetEnabled(config.callLog); }

uint32_t Adapter::GetAdapterCount()
{
    log_.Add("GetAdapterCount", {}, 0);
    return config_.adapterCount;
}

Result Adapter::GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier *id)
{
    // The result is settled before logging and the output is written only on success, so a failed
    // call leaves *id as it was.
    const Result r = adapter < config_.adapterCount && id != nullptr ? OK : ERR_INVALIDCALL;
    log_.Add("GetAdapterIdentifier", {adapter, flags}, r);
    if (r == OK)
        *id = config_.profile.identifier;
    return r;
}

uint32_t Adapter::GetAdapterModeCount(uint32_t adapter, uint32_t format)
{
    uint32_t n = 0;
    // An adapter index out of range counts as having no modes, as there is no result code to
    // return.
    if (adapter < config_.adapterCount)
        for (const DisplayMode &m : config_.modes)
            n += m.format == format;
    log_.Add("GetAdapterModeCount", {adapter, format}, int32_t(n));
    return n;
}

Result Adapter::EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode *mode)
{
    Result r = ERR_INVALIDCALL;
    if (adapter < config_.adapterCount && mode != nullptr) {
        uint32_t n = 0;
        for (const DisplayMode &m : config_.modes) {
            if (m.format != format)
                continue;
            // The index counts only modes of the asked format. With modes in the formats X8R8G8B8,
            // R5G6B5, X8R8G8B8, index 1 for X8R8G8B8 skips the second entry and gives the third.
            // An index past the last match leaves the error in place and *mode unwritten.
            if (n++ == index) {
                *mode = m;
                r = OK;
                break;
            }
        }
    }
    log_.Add("EnumAdapterModes", {adapter, format, index}, r);
    return r;
}

Result Adapter::GetAdapterDisplayMode(uint32_t adapter, DisplayMode *mode)
{
    const Result r = adapter < config_.adapterCount && mode != nullptr ? OK : ERR_INVALIDCALL;
    log_.Add("GetAdapterDisplayMode", {adapter}, r);
    if (r == OK)
        *mode = config_.desktop;
    return r;
}

bool Adapter::IsDisplayFormat(uint32_t format) const
{
    return format == FMT_X8R8G8B8 || format == FMT_R5G6B5 || format == FMT_X1R5G5B5 || format == FMT_A2R10G10B10;
}

// Decides whether a back buffer can be shown on a display of the given format. A window shares the
// desktop, so its adapter format must be the desktop's; full screen may use any of the display
// formats.
bool Adapter::AcceptsBackBuffer(uint32_t adapterFormat, uint32_t backBufferFormat, bool windowed) const
{
    if (!IsDisplayFormat(adapterFormat) || (windowed && adapterFormat != config_.desktop.format))
        return false;
    // Besides an exact match, an alpha format may stand on the display format with the same colour
    // bits. FMT_UNKNOWN passes for windows only, where the device replaces it with the desktop
    // format.
    return backBufferFormat == adapterFormat || (windowed && backBufferFormat == FMT_UNKNOWN) ||
           (adapterFormat == FMT_X8R8G8B8 && Contains(config_.profile.alphaBackBufferFormats, backBufferFormat)) ||
           (adapterFormat == FMT_X1R5G5B5 && backBufferFormat == FMT_A1R5G5B5);
}

Result Adapter::CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                uint32_t backBufferFormat, bool windowed)
{
    // A bad adapter index is tested first, so it gives ERR_INVALIDCALL even when the formats are
    // unusable as well.
    Result r = OK;
    if (adapter >= config_.adapterCount)
        r = ERR_INVALIDCALL;
    else if (deviceType != DEVTYPE_HAL || !AcceptsBackBuffer(adapterFormat, backBufferFormat, windowed))
        r = ERR_NOTAVAILABLE;
    log_.Add("CheckDeviceType", {adapter, deviceType, adapterFormat, backBufferFormat, windowed}, r);
    return r;
}

// Success code of the format check when the format is usable but the device will not build
// its mip levels.
constexpr Result kOkNoAutoGen = 0x0876086F;

bool Adapter::SupportsFormat(uint32_t usage, uint32_t resourceType, uint32_t format) const
{
    const Profile &p = config_.profile;
    // Dynamic textures and surfaces need a capability of the profile; vertex and index buffers may
    // be dynamic without it.
    if ((usage & USAGE_DYNAMIC) != 0 && resourceType != RTYPE_VERTEXBUFFER && resourceType != RTYPE_INDEXBUFFER &&
        (p.caps.caps2 & CAPS2_DYNAMICTEXTURES) == 0)
        return false;
    switch (resourceType) {
    case RTYPE_VERTEXBUFFER:
        return format == FMT_VERTEXDATA;
    case RTYPE_INDEXBUFFER:
        return format == FMT_INDEX16 || format == FMT_INDEX32;
    case RTYPE_SURFACE:
        // Depth is tested before render target, so a usage with both bits is judged by the depth
        // formats alone.
        if ((usage & USAGE_DEPTHSTENCIL) != 0)
            return Contains(p.depthFormats, format);
        if ((usage & USAGE_RENDERTARGET) != 0)
            return Contains(p.renderTargetFormats, format);
        // A plain surface need not be usable as a texture: a format that pixels can be encoded to
        // is enough.
        return Contains(p.textureFormats, format) || GetFormatInfo(format).encodable;
    case RTYPE_TEXTURE:
        // Depth textures are tied to hardware transform and lighting in the profile, and the
        // lockable depth format is kept to surfaces.
        if ((usage & USAGE_DEPTHSTENCIL) != 0)
            return (p.caps.devCaps & DEVCAPS_HWTRANSFORMANDLIGHT) != 0 && Contains(p.depthFormats, format) &&
                   format != FMT_D16_LOCKABLE;
        if ((usage & USAGE_RENDERTARGET) != 0)
            return Contains(p.renderTargetFormats, format);
        return Contains(p.textureFormats, format);
    case RTYPE_CUBETEXTURE:
        if ((p.caps.textureCaps & PTEXTURECAPS_CUBEMAP) == 0 || (usage & USAGE_DEPTHSTENCIL) != 0)
            return false;
        // A cube render target must be in both lists, since its faces are drawn to and then
        // sampled as a cube.
        if ((usage & USAGE_RENDERTARGET) != 0)
            return Contains(p.renderTargetFormats, format) && Contains(p.cubeTextureFormats, format);
        return Contains(p.cubeTextureFormats, format);
    default:
        return false;
    }
}

Result Adapter::CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                                  uint32_t resourceType, uint32_t checkFormat)
{
    // Mip generation is judged last, once the plain use has passed. Its absence gives
    // kOkNoAutoGen, a success code different from OK, so a caller comparing with OK alone would
    // take it for a failure.
    Result r = OK;
    if (adapter >= config_.adapterCount)
        r = ERR_INVALIDCALL;
    else if (deviceType != DEVTYPE_HAL || !IsDisplayFormat(adapterFormat))
        r = ERR_NOTAVAILABLE;
    else if (!SupportsFormat(usage & ~USAGE_AUTOGENMIPMAP, resourceType, checkFormat))
        r = ERR_NOTAVAILABLE;
    else if ((usage & USAGE_AUTOGENMIPMAP) != 0 && ((config_.profile.caps.caps2 & CAPS2_CANAUTOGENMIPMAP) == 0 ||
                                                    !Contains(config_.profile.autoGenMipmapFormats, checkFormat)))
        r = kOkNoAutoGen;
    log_.Add("CheckDeviceFormat", {adapter, deviceType, adapterFormat, usage, resourceType, checkFormat}, r);
    return r;
}

// Reports how many quality levels a type has, with 0 meaning unsupported. Valid qualities run from
// 0 to levels - 1, so a type with one level takes quality 0 only.
bool Adapter::SupportsMultiSample(uint32_t type, uint32_t *qualityLevels) const
{
    uint32_t levels = 0;
    if (type == MULTISAMPLE_NONE)
        levels = 1;
    else if (type == MULTISAMPLE_NONMASKABLE)
        levels = config_.profile.nonMaskableQualityLevels;
    else if (Contains(config_.profile.multiSampleTypes, type))
        levels = 1;
    if (qualityLevels != nullptr)
        *qualityLevels = levels;
    return levels > 0;
}

Result Adapter::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat, bool windowed,
                                           uint32_t multiSampleType, uint32_t *qualityLevels)
{
    Result r = OK;
    uint32_t levels = 0;
    // A type above 16 is an invalid call, while one within range that the profile lacks is merely
    // not available.
    if (adapter >= config_.adapterCount || multiSampleType > 16)
        r = ERR_INVALIDCALL;
    else if (deviceType != DEVTYPE_HAL)
        r = ERR_NOTAVAILABLE;
    else if (multiSampleType != MULTISAMPLE_NONE && !Contains(config_.profile.renderTargetFormats, surfaceFormat) &&
             !Contains(config_.profile.depthFormats, surfaceFormat) && surfaceFormat != FMT_X8R8G8B8)
        r = ERR_NOTAVAILABLE;
    else if (!SupportsMultiSample(multiSampleType, &levels))
        r = ERR_NOTAVAILABLE;
    // A refused call reports 0 levels, so the caller's variable is written on every path when it
    // is given.
    if (qualityLevels != nullptr)
        *qualityLevels = r == OK ? levels : 0;
    log_.Add("CheckDeviceMultiSampleType", {adapter, deviceType, surfaceFormat, windowed, multiSampleType}, r);
    return r;
}

Result Adapter::CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                       uint32_t renderTargetFormat, uint32_t depthStencilFormat)
{
    // With depthMustMatchColourDepth, both formats must fall on the same side of 16 bits: 32-bit
    // colour with 24-bit depth in a 32-bit format passes, but with 16-bit depth it does not.
    Result r = OK;
    if (adapter >= config_.adapterCount)
        r = ERR_INVALIDCALL;
    else if (deviceType != DEVTYPE_HAL || !IsDisplayFormat(adapterFormat) ||
             !Contains(config_.profile.depthFormats, depthStencilFormat))
        r = ERR_NOTAVAILABLE;
    else if (config_.profile.depthMustMatchColourDepth &&
             (ColourDepth(renderTargetFormat) > 16) != (ColourDepth(depthStencilFormat) > 16))
        r = ERR_NOTAVAILABLE;
    log_.Add("CheckDepthStencilMatch", {adapter, deviceType, adapterFormat, renderTargetFormat, depthStencilFormat}, r);
    return r;
}

Result Adapter::CheckDeviceFormatConversion(uint32_t adapter, uint32_t deviceType, uint32_t source, uint32_t target)
{
    Result r = OK;
    if (adapter >= config_.adapterCount)
        r = ERR_INVALIDCALL;
    else if (deviceType != DEVTYPE_HAL || !GetFormatInfo(source).decodable || !GetFormatInfo(target).encodable)
        r = ERR_NOTAVAILABLE;
    log_.Add("CheckDeviceFormatConversion", {adapter, deviceType, source, target}, r);
    return r;
}

Result Adapter::GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps *caps)
{
    Result r = OK;
    if (adapter >= config_.adapterCount || caps == nullptr)
        r = ERR_INVALIDCALL;
    else if (deviceType != DEVTYPE_HAL)
        r = ERR_NOTAVAILABLE;
    log_.Add("GetDeviceCaps", {adapter, deviceType}, r);
    if (r == OK) {
        *caps = config_.profile.caps;
        // All adapters share one profile, so the ordinals in the copy are replaced by the index
        // asked for.
        caps->adapterOrdinal = adapter;
        caps->masterAdapterOrdinal = adapter;
    }
    return r;
}

Result Adapter::CreateDevice(uint32_t adapter, uint32_t deviceType, WindowHandle focusWindow, uint32_t behaviorFlags,
                             PresentParameters *pp, Device **device)
{
    Result r = OK;
    // Cleared before any check, so a failed creation never leaves an old pointer with the caller.
    if (device != nullptr)
        *device = nullptr;
    if (adapter >= config_.adapterCount || pp == nullptr || device == nullptr)
        r = ERR_INVALIDCALL;
    else if (deviceType != DEVTYPE_HAL)
        r = ERR_NOTAVAILABLE;
    else {
        // Exactly one vertex processing mode must be chosen. Masking and comparing for equality
        // refuses none as well as two at once, such as software with hardware.
        const uint32_t vp = behaviorFlags & (CREATE_SOFTWARE_VERTEXPROCESSING | CREATE_HARDWARE_VERTEXPROCESSING |
                                             CREATE_MIXED_VERTEXPROCESSING);
        const bool hwtl = (config_.profile.caps.devCaps & DEVCAPS_HWTRANSFORMANDLIGHT) != 0;
        if (vp != CREATE_SOFTWARE_VERTEXPROCESSING && vp != CREATE_HARDWARE_VERTEXPROCESSING &&
            vp != CREATE_MIXED_VERTEXPROCESSING)
            r = ERR_INVALIDCALL;
        else if (vp != CREATE_SOFTWARE_VERTEXPROCESSING && !hwtl)
            r = ERR_INVALIDCALL;
        else if ((behaviorFlags & CREATE_PUREDEVICE) != 0 && (config_.profile.caps.devCaps & DEVCAPS_PUREDEVICE) == 0)
            r = ERR_INVALIDCALL;
    }
    // Device::Create fills in defaults in *pp as it validates, so the caller's parameters may have
    // changed even when creation fails. The call is logged afterwards with the final result.
    if (r == OK)
        r = Device::Create(this, adapter, focusWindow, behaviorFlags, pp, device);
    log_.Add("CreateDevice", {adapter, deviceType, reinterpret_cast<uintptr_t>(focusWindow), behaviorFlags}, r);
    return r;
}

}  // namespace gfx
