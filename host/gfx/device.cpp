/*
 * Creates and resets the device, validates and makes its resources, and presents finished frames.
 * Create, Reset and CreateAdditionalSwapChain all pass their parameters through
 * ValidatePresentParameters, which also fills in defaults, before anything is built from them.
 * Draws may still be pending in the renderer, so operations that release resources, measure memory
 * or lose the device flush it first. Loss is held in two flags, lost_ and resettable_: injected
 * loss must be followed by AllowReset before Reset can bring the device back. Most calls end by
 * recording their arguments and result in the adapter's log.
 */
#include "host/gfx/device.h"

#include "host/gfx/adapter.h"
#include "host/gfx/format.h"
#include "host/gfx/renderer.h"
#include "host/os/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace gfx {

namespace {

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, but 6 & 5 is 4.
// Zero itself is refused separately.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Size of one image without its smaller mip levels. The product is taken in 64 bits so that large
// sizes do not wrap before they meet the limit, and the division by 8 comes last so that formats
// under a byte per pixel count properly: 256 x 256 at 4 bits is 32768 bytes.
uint64_t ImageBytes(uint32_t width, uint32_t height, uint32_t format)
{
    return uint64_t(width) * height * GetFormatInfo(format).bitsPerPixel / 8;
}

}  // namespace

// ---- Creation -----------------------------------------------------------------------------

Result Device::Create(Adapter *adapter, uint32_t adapterIndex, WindowHandle focusWindow, uint32_t behaviorFlags,
                      PresentParameters *pp, Device **device)
{
    // The device is built first because validation needs its capabilities and focus window.
    Device *d = new Device(adapter, adapterIndex, focusWindow, behaviorFlags);
    Result r = d->ValidatePresentParameters(pp);
    if (r == OK)
        r = d->CreateImplicitResources(*pp);
    if (r != OK) {
        // Releasing the unfinished device lets its destructor undo whatever was made; the caller's
        // pointer is not touched.
        d->Release();
        return r;
    }
    // Must follow the implicit resources: the default viewport takes its size from render target
    // 0, and the default states depend on whether a depth surface is bound.
    d->ResetState();
    *device = d;
    return OK;
}

Device::Device(Adapter *adapter, uint32_t adapterIndex, WindowHandle focusWindow, uint32_t behaviorFlags)
    : adapter_(adapter), adapterIndex_(adapterIndex), focusWindow_(focusWindow), behaviorFlags_(behaviorFlags),
      log_(&adapter->Log())
{
    // log_ points into the adapter, and its configuration is read throughout the device's life, so
    // the device holds a reference until the end of its destructor.
    adapter_->AddRef();
    caps_ = adapter->Config().profile.caps;
    // The profile's capabilities are shared by all adapters, so this copy gets the device's own
    // index.
    caps_.adapterOrdinal = caps_.masterAdapterOrdinal = adapterIndex;
    state_.softwareVertexProcessing = (behaviorFlags & CREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    renderer_ = std::make_unique<Renderer>(*this);
    // Images do not depend on the count.
    renderer_->SetThreads(adapter->Config().rasterThreads);
}

Device::~Device()
{
    // Teardown runs from users to what they use: pending draws finish while their resources exist,
    // then the bindings and the implicit resources go. Objects that the application still holds
    // are detached from the device, and the renderer is destroyed after them.
    FlushDrawing();
    UnbindEverything();
    ReleaseImplicitResources();
    for (SwapChain *sc : swapChains_)
        sc->Detach();
    for (Resource *r : resources_)
        r->DetachFromDevice();
    renderer_.reset();
    // Last, since this may destroy the adapter and with it the log that log_ points to.
    adapter_->Release();
}

void Device::Record(const char *name, std::initializer_list<uint64_t> args, Result r) { log_->Add(name, args, r); }

void Device::RegisterResource(Resource *resource) { resources_.insert(resource); }
void Device::UnregisterResource(Resource *resource) { resources_.erase(resource); }

void Device::RegisterSwapChain(SwapChain *swapChain)
{
    // The list holds additional chains only, which lets Reset treat any entry as something the
    // application has yet to release.
    if (!swapChain->IsImplicit())
        swapChains_.push_back(swapChain);
}

void Device::UnregisterSwapChain(SwapChain *swapChain)
{
    // A chain that is not in the list, such as the implicit one, leaves it unchanged.
    swapChains_.erase(std::remove(swapChains_.begin(), swapChains_.end(), swapChain), swapChains_.end());
}

// Checks the parameters and completes them in place: missing window, back buffer count, format and
// size are filled in as it goes. A failure can therefore leave *pp partly filled, and callers that
// must not show this pass a copy.
Result Device::ValidatePresentParameters(PresentParameters *pp) const
{
    if (pp == nullptr)
        return ERR_INVALIDCALL;
    const AdapterConfig &config = adapter_->Config();
    if (pp->deviceWindow == nullptr)
        pp->deviceWindow = focusWindow_;
    if (pp->backBufferCount == 0)
        pp->backBufferCount = 1;
    if (pp->backBufferCount > 3 || pp->swapEffect < SWAPEFFECT_DISCARD || pp->swapEffect > SWAPEFFECT_COPY)
        return ERR_INVALIDCALL;
    // Copying leaves the back buffer's contents in place, which only makes sense with a single
    // buffer.
    if (pp->swapEffect == SWAPEFFECT_COPY && pp->backBufferCount != 1)
        return ERR_INVALIDCALL;
    // Every interval bit asked for must be among those in the capabilities; one unsupported bit
    // refuses the call.
    if (pp->presentationInterval != PRESENT_INTERVAL_DEFAULT &&
        (pp->presentationInterval & caps_.presentationIntervals) != pp->presentationInterval)
        return ERR_INVALIDCALL;
    if (pp->windowed) {
        // A window runs at the desktop's rate and cannot ask for its own.
        if (pp->fullScreenRefreshRate != 0)
            return ERR_INVALIDCALL;
        if (pp->backBufferFormat == FMT_UNKNOWN)
            pp->backBufferFormat = config.desktop.format;
        // Each zero side is taken from the window separately: 0 x 480 in an 800 x 600 window
        // becomes 800 x 480. A collapsed window still gives at least 1 pixel, so no empty surface
        // is made.
        if (pp->backBufferWidth == 0 || pp->backBufferHeight == 0) {
            if (pp->deviceWindow == nullptr)
                return ERR_INVALIDCALL;
            if (pp->backBufferWidth == 0)
                pp->backBufferWidth = uint32_t(std::max(pp->deviceWindow->Width(), 1));
            if (pp->backBufferHeight == 0)
                pp->backBufferHeight = uint32_t(std::max(pp->deviceWindow->Height(), 1));
        }
        if (!adapter_->AcceptsBackBuffer(config.desktop.format, pp->backBufferFormat, true))
            return ERR_INVALIDCALL;
    } else {
        bool found = false;
        // Display modes are listed without alpha, so an alpha back buffer is looked up by the
        // matching X format.
        uint32_t displayFormat = pp->backBufferFormat == FMT_A8R8G8B8   ? FMT_X8R8G8B8
                                 : pp->backBufferFormat == FMT_A1R5G5B5 ? FMT_X1R5G5B5
                                                                        : pp->backBufferFormat;
        // Full screen needs an exact mode from the list; a refresh rate of 0 accepts any rate.
        for (const DisplayMode &m : config.modes)
            found |= m.width == pp->backBufferWidth && m.height == pp->backBufferHeight && m.format == displayFormat &&
                     (pp->fullScreenRefreshRate == 0 || m.refreshRate == pp->fullScreenRefreshRate);
        if (!found || !adapter_->AcceptsBackBuffer(displayFormat, pp->backBufferFormat, false))
            return ERR_INVALIDCALL;
    }
    // Stands after the size has been filled in, or a window's 0 x 0 request would pass as zero
    // bytes.
    if (ImageBytes(pp->backBufferWidth, pp->backBufferHeight, pp->backBufferFormat) > kLargestAllocation)
        return ERR_OUTOFVIDEOMEMORY;
    // SupportsMultiSample writes the level count that the quality is then compared with, so the
    // order of these conditions matters.
    uint32_t levels = 0;
    if (pp->multiSampleType > 16 || !adapter_->SupportsMultiSample(pp->multiSampleType, &levels) ||
        pp->multiSampleQuality >= levels)
        return ERR_INVALIDCALL;
    // Multisampled contents are not kept after a present, so only the discarding swap effect goes
    // with them.
    if (pp->multiSampleType != MULTISAMPLE_NONE && pp->swapEffect != SWAPEFFECT_DISCARD)
        return ERR_INVALIDCALL;
    if (pp->enableAutoDepthStencil) {
        if (!adapter_->SupportsFormat(USAGE_DEPTHSTENCIL, RTYPE_SURFACE, pp->autoDepthStencilFormat))
            return ERR_INVALIDCALL;
        const Profile &p = config.profile;
        // The same 16-bit rule as in Adapter::CheckDepthStencilMatch, applied to the automatic
        // depth surface.
        if (p.depthMustMatchColourDepth && (GetFormatInfo(pp->backBufferFormat).bitsPerPixel > 16) !=
                                               (GetFormatInfo(pp->autoDepthStencilFormat).bitsPerPixel > 16))
            return ERR_INVALIDCALL;
    }
    return OK;
}

Result Device::CreateImplicitResources(const PresentParameters &pp)
{
    // Expects parameters that ValidatePresentParameters has completed; sizes and formats are used
    // unchecked.
    SurfaceDesc d;
    d.format = pp.backBufferFormat;
    d.usage = USAGE_RENDERTARGET;
    d.pool = POOL_DEFAULT;
    d.multiSampleType = pp.multiSampleType;
    d.multiSampleQuality = pp.multiSampleQuality;
    d.width = pp.backBufferWidth;
    d.height = pp.backBufferHeight;
    Surface *backBuffer = new Surface(this, d, (pp.flags & PRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, nullptr, 0, 0);
    implicitSwapChain_ = new SwapChain(this, pp, backBuffer, true);
    Bind(state_.renderTargets[0], backBuffer);
    if (pp.enableAutoDepthStencil) {
        // Copying the back buffer's description gives the depth surface the same size and
        // multisampling, so the two can be used together.
        SurfaceDesc z = d;
        z.format = pp.autoDepthStencilFormat;
        z.usage = USAGE_DEPTHSTENCIL;
        autoDepthStencil_ = new Surface(this, z, GetFormatInfo(z.format).lockableDepth, nullptr, 0, 0);
        Bind(state_.depthStencil, autoDepthStencil_);
    }
    return OK;
}

void Device::ReleaseImplicitResources()
{
    // Pending draws may still target these surfaces. The pointers are cleared after release, so a
    // second call does nothing.
    FlushDrawing();
    if (autoDepthStencil_ != nullptr) {
        autoDepthStencil_->Release();
        autoDepthStencil_ = nullptr;
    }
    if (implicitSwapChain_ != nullptr) {
        implicitSwapChain_->Release();
        implicitSwapChain_ = nullptr;
    }
}

void Device::UnbindEverything()
{
    for (auto &t : state_.textures)
        Bind(t, static_cast<BaseTexture *>(nullptr));
    for (auto &s : state_.streams) {
        // The buffer is unbound through Bind first; assigning a fresh StreamBinding would simply
        // overwrite the pointer.
        Bind(s.buffer, static_cast<VertexBuffer *>(nullptr));
        s = StreamBinding();
    }
    Bind(state_.indices, static_cast<IndexBuffer *>(nullptr));
    Bind(state_.declaration, static_cast<VertexDeclaration *>(nullptr));
    Bind(state_.vertexShader, static_cast<VertexShader *>(nullptr));
    Bind(state_.pixelShader, static_cast<PixelShader *>(nullptr));
    for (auto &rt : state_.renderTargets)
        Bind(rt, static_cast<Surface *>(nullptr));
    Bind(state_.depthStencil, static_cast<Surface *>(nullptr));
}

void Device::ResetState()
{
    // The states are told whether a depth surface is bound, so this must run after binding. The
    // viewport and scissor then cover the whole of render target 0, or are empty without one.
    SetDefaultStates(&state_, state_.depthStencil != nullptr);
    Surface *rt = state_.renderTargets[0];
    state_.viewport = Viewport{0, 0, rt ? rt->Desc().width : 0, rt ? rt->Desc().height : 0, 0.0f, 1.0f};
    state_.scissor = Rect{0, 0, int32_t(state_.viewport.width), int32_t(state_.viewport.height)};
}

// ---- Life cycle, presentation and loss ----------------------------------------------------

Result Device::TestCooperativeLevel()
{
    // The two codes tell the application whether to keep waiting (ERR_DEVICELOST) or to call Reset
    // now (ERR_DEVICENOTRESET).
    const Result r = !lost_ ? OK : resettable_ ? ERR_DEVICENOTRESET : ERR_DEVICELOST;
    Record("TestCooperativeLevel", {}, r);
    return r;
}

uint32_t Device::GetAvailableTextureMem()
{
    // Resources released while pending draws still use them are freed by the flush.
    FlushDrawing();
    // The helper neither flushes nor logs, so CreateTexture can try it first and flush only when
    // memory looks short.
    const uint32_t bytes = AvailableTextureBytes();
    Record("GetAvailableTextureMem", {}, 0);
    return bytes;
}

// Adds up the resources in the default pool, since only those occupy the simulated video memory. A
// texture counts every face and every stored level, including generated levels that the
// application does not see.
uint32_t Device::AvailableTextureBytes() const
{
    uint64_t used = 0;
    for (Resource *r : resources_) {
        if (r->GetPool() != POOL_DEFAULT)
            continue;
        if (auto *t = dynamic_cast<BaseTexture *>(r))
            for (uint32_t f = 0; f < t->FaceCount(); ++f)
                for (uint32_t l = 0; l < t->levelCount_; ++l)
                    used += t->Level(f, l)->ByteSize();
        else if (auto *s = dynamic_cast<Surface *>(r))
            used += s->ByteSize();
        else if (auto *b = dynamic_cast<Buffer *>(r))
            used += b->Size();
    }
    const uint64_t total = adapter_->Config().profile.textureMemory;
    // Use may exceed the profile's total, and an unsigned subtraction would then wrap to a huge
    // amount.
    const uint64_t left = used >= total ? 0 : total - used;
    // Rounds down to a whole MiB: 10.5 MiB left is reported as 10, and less than 1 MiB as 0. The
    // cap is the largest whole MiB that fits the 32-bit result.
    return uint32_t(std::min<uint64_t>(left, 0xFFF00000ull) & ~uint64_t(0xFFFFF));
}

Result Device::EvictManagedResources()
{
    FlushDrawing();
    Record("EvictManagedResources", {}, OK);
    return OK;
}

Result Device::GetDirect3D(Adapter **adapter)
{
    if (adapter == nullptr)
        return ERR_INVALIDCALL;
    *adapter = adapter_;
    // The caller receives its own reference and has to release it.
    adapter_->AddRef();
    return OK;
}

Result Device::GetDeviceCaps(Caps *caps)
{
    if (caps == nullptr)
        return ERR_INVALIDCALL;
    *caps = caps_;
    return OK;
}

Result Device::GetDisplayMode(uint32_t swapChain, DisplayMode *mode)
{
    if (mode == nullptr || swapChain > swapChains_.size())
        return ERR_INVALIDCALL;
    // The implicit chain answers for additional ones too: those can be made only while it is
    // windowed, and then all of them show on the desktop.
    const PresentParameters &pp = implicitSwapChain_->Parameters();
    if (pp.windowed) {
        *mode = adapter_->Config().desktop;
    } else {
        *mode = DisplayMode{pp.backBufferWidth, pp.backBufferHeight, pp.fullScreenRefreshRate,
                            pp.backBufferFormat == FMT_A8R8G8B8 ? uint32_t(FMT_X8R8G8B8) : pp.backBufferFormat};
    }
    return OK;
}

Result Device::GetCreationParameters(DeviceCreationParameters *params)
{
    if (params == nullptr)
        return ERR_INVALIDCALL;
    *params = DeviceCreationParameters{adapterIndex_, DEVTYPE_HAL, focusWindow_, behaviorFlags_};
    return OK;
}

Result Device::CreateAdditionalSwapChain(PresentParameters *pp, SwapChain **swapChain)
{
    // The null tests must come first, as the later conditions read *pp. Additional chains exist
    // only in windows, and only beside a windowed implicit chain.
    Result r = swapChain == nullptr || pp == nullptr || !pp->windowed || !implicitSwapChain_->Parameters().windowed
                   ? ERR_INVALIDCALL
                   : ValidatePresentParameters(pp);
    // Only the implicit chain can own the automatic depth surface.
    if (r == OK && pp->enableAutoDepthStencil)
        r = ERR_INVALIDCALL;
    if (r == OK) {
        SurfaceDesc d;
        d.format = pp->backBufferFormat;
        d.usage = USAGE_RENDERTARGET;
        d.pool = POOL_DEFAULT;
        d.width = pp->backBufferWidth;
        d.height = pp->backBufferHeight;
        Surface *backBuffer = new Surface(this, d, (pp->flags & PRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, nullptr, 0, 0);
        *swapChain = new SwapChain(this, *pp, backBuffer, false);
    }
    Record("CreateAdditionalSwapChain", {r == OK ? reinterpret_cast<uintptr_t>(*swapChain) : 0}, r);
    return r;
}

Result Device::GetSwapChain(uint32_t index, SwapChain **swapChain)
{
    // Additional chains have no index; the application reaches them only through the pointer it
    // got at creation.
    if (swapChain == nullptr || index != 0)
        return ERR_INVALIDCALL;
    *swapChain = implicitSwapChain_;
    implicitSwapChain_->AddRef();
    return OK;
}

// Counts the implicit chain alone, in step with GetSwapChain, which accepts only index 0.
uint32_t Device::GetNumberOfSwapChains() { return 1; }

// Rebuilds the implicit resources with new parameters, provided the application has let go of
// everything in the default pool. Managed and system memory resources survive. Checking is
// complete before anything is torn down, so a refused reset leaves the old resources in place.
Result Device::Reset(PresentParameters *pp)
{
    FlushDrawing();
    Result r = OK;
    // The loss is still in force, so the call is refused without changing the flags.
    if (lost_ && !resettable_) {
        r = ERR_DEVICELOST;
    } else if (pp == nullptr) {
        r = ERR_INVALIDCALL;
    } else {
        // Everything in the default pool must have been released by its owners first.
        for (Resource *res : resources_) {
            // An object with no references left has been released by the application, even if it
            // is still registered, and does not block the reset.
            if (res->GetPool() != POOL_DEFAULT || res->RefCount() == 0)
                continue;
            const bool implicit = res == implicitSwapChain_->BackBuffer() || res == autoDepthStencil_;
            // The device's own reference to an implicit surface is allowed for. If the application
            // still holds the back buffer as well, the count is 2 and the reset fails.
            if (!implicit || res->RefCount() > 1)
                r = ERR_INVALIDCALL;
        }
        if (!swapChains_.empty() || implicitSwapChain_->RefCount() > 1)
            r = ERR_INVALIDCALL;
        // Defaults are filled into a copy, so the caller's parameters change only when the reset
        // succeeds.
        PresentParameters copy = *pp;
        if (r == OK)
            r = ValidatePresentParameters(&copy);
        if (r == OK) {
            // Bindings are dropped before the surfaces they name are released, and the states come
            // last because they are derived from the new surfaces.
            UnbindEverything();
            ReleaseImplicitResources();
            CreateImplicitResources(copy);
            ResetState();
            *pp = copy;
            inScene_ = false;
            lost_ = false;
            resettable_ = false;
        } else {
            // A refused reset leaves the device lost but resettable, so the application can
            // release what it kept and call Reset again. Until then Present fails.
            lost_ = true;
            resettable_ = true;
        }
    }
    Record("Reset",
           {pp ? pp->backBufferWidth : 0, pp ? pp->backBufferHeight : 0, pp ? pp->backBufferFormat : 0,
            pp ? uint64_t(pp->windowed) : 0},
           r);
    return r;
}

// Simulates losing the device. Reset keeps failing until AllowReset is called, which gives the
// application a period of waiting to handle. Any open scene is ended.
void Device::InjectLoss()
{
    FlushDrawing();
    lost_ = true;
    resettable_ = false;
    inScene_ = false;
}

void Device::AllowReset()
{
    // Does nothing on a working device, so it cannot prepare for a loss that has not yet happened.
    if (lost_)
        resettable_ = true;
}

// With n = 1 the next present loses the device, with n = 3 the third from now; 0 cancels the plan.
void Device::LoseAtPresent(uint32_t n) { loseAtPresent_ = n; }

Result Device::Present(const Rect *source, const Rect *dest, WindowHandle window, const void *region)
{
    return PresentSwapChain(implicitSwapChain_, source, dest, window, region, 0);
}

Result Device::PresentSwapChain(SwapChain *swapChain, const Rect *source, const Rect *dest, WindowHandle window,
                                const void *region, uint32_t flags)
{
    Result r = OK;
    // Each present counts, on any swap chain that comes through here and even if it then fails.
    // The loss takes effect before the test of lost_, so this same call reports it.
    if (loseAtPresent_ > 0 && --loseAtPresent_ == 0)
        InjectLoss();
    if (lost_)
        r = ERR_DEVICELOST;
    else if (inScene_)
        r = ERR_INVALIDCALL;
    // A successful present finishes the pending draws by reading the surface back; a failed one
    // skips that and has to flush here.
    if (r != OK)
        FlushDrawing();
    if (r == OK) {
        // The window passed to the call comes first, then the chain's own, then the focus window.
        // With none of them the frame is still read into lastPresented_ and counted.
        WindowHandle target = window != nullptr ? window : swapChain->Parameters().deviceWindow;
        if (target == nullptr)
            target = focusWindow_;
        // The read-back finishes the pending draws, reading each band of rows as it is drawn;
        // a memory window takes each band from there.
        Surface *backBuffer = swapChain->BackBuffer();
        const bool shown = ReadSurfaceInto(backBuffer, lastPresented_, target);
        ++presentCount_;
        // When the read-back has already shown the frame in the window, presenting it again would
        // repeat the work. Otherwise the complete image is handed over, at 4 bytes per pixel and
        // with no padding between rows.
        if (target != nullptr && !shown && !lastPresented_.pixels.empty())
            target->Present(lastPresented_.pixels.data(), int(lastPresented_.width), int(lastPresented_.height),
                            int(lastPresented_.width * 4));
    }
    Record(swapChain == implicitSwapChain_ ? "Present" : "SwapChain::Present",
           {reinterpret_cast<uintptr_t>(source), reinterpret_cast<uintptr_t>(dest), reinterpret_cast<uintptr_t>(window),
            reinterpret_cast<uintptr_t>(region), flags},
           r);
    return r;
}

Result Device::GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, Surface **surface)
{
    if (swapChain != 0)
        return ERR_INVALIDCALL;
    return implicitSwapChain_->GetBackBuffer(index, type, surface);
}

Result Device::GetRasterStatus(uint32_t swapChain, RasterStatus *status)
{
    if (status == nullptr || swapChain != 0)
        return ERR_INVALIDCALL;
    *status = RasterStatus{false, 0};
    return OK;
}

Result Device::SetDialogBoxMode(bool enable)
{
    // A dialog can be drawn over a full-screen image only if the back buffer is lockable and not
    // multisampled. Windows have no such condition, and switching the mode off always succeeds.
    const PresentParameters &pp = implicitSwapChain_->Parameters();
    Result r = OK;
    if (enable &&
        (!pp.windowed && ((pp.flags & PRESENTFLAG_LOCKABLE_BACKBUFFER) == 0 || pp.multiSampleType != MULTISAMPLE_NONE)))
        r = ERR_INVALIDCALL;
    if (r == OK)
        dialogBoxMode_ = enable;
    Record("SetDialogBoxMode", {enable}, r);
    return r;
}

// ---- Resources ----------------------------------------------------------------------------

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                             uint32_t pool, Texture **texture, void *shared)
{
    Result r = OK;
    // The longest chain for this size, down to 1 x 1: 256 x 256 has 9 levels. Asking for 0 levels
    // means this whole chain.
    const uint32_t fullLevels = FullMipCount(width, height);
    const FormatInfo info = GetFormatInfo(format);
    const bool autoGen = (usage & USAGE_AUTOGENMIPMAP) != 0;
    // The tests go from malformed arguments to pool conflicts to device limits. Scratch textures
    // skip the device's format and size limits, as it never draws with them.
    if (texture == nullptr || shared != nullptr || width == 0 || height == 0 || pool > POOL_SCRATCH ||
        levels > fullLevels || info.bitsPerPixel == 0)
        r = ERR_INVALIDCALL;
    else if ((usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) != 0 && pool != POOL_DEFAULT)
        r = ERR_INVALIDCALL;
    else if ((usage & USAGE_DYNAMIC) != 0 && pool == POOL_MANAGED)
        r = ERR_INVALIDCALL;
    else if (autoGen && levels > 1)
        r = ERR_INVALIDCALL;
    else if (pool != POOL_SCRATCH && !adapter_->SupportsFormat(usage & ~USAGE_AUTOGENMIPMAP, RTYPE_TEXTURE, format))
        r = ERR_INVALIDCALL;
    else if (pool != POOL_SCRATCH) {
        // A size that is not a power of two may still pass under the conditional capability, but
        // only with exactly one level and no mip generation. Block-compressed formats need both
        // sides to be multiples of 4, the edge of a block.
        const bool pow2 = IsPowerOfTwo(width) && IsPowerOfTwo(height);
        const uint32_t tc = caps_.textureCaps;
        if (width > caps_.maxTextureWidth || height > caps_.maxTextureHeight)
            r = ERR_INVALIDCALL;
        else if ((tc & PTEXTURECAPS_SQUAREONLY) != 0 && width != height)
            r = ERR_INVALIDCALL;
        else if (!pow2 && (tc & PTEXTURECAPS_POW2) != 0 &&
                 ((tc & PTEXTURECAPS_NONPOW2CONDITIONAL) == 0 || levels != 1 || autoGen))
            r = ERR_INVALIDCALL;
        else if (info.blockBytes != 0 && ((width & 3) != 0 || (height & 3) != 0))
            r = ERR_INVALIDCALL;
    }
    if (r == OK && ImageBytes(width, height, format) > kLargestAllocation)
        r = ERR_OUTOFVIDEOMEMORY;
    // Only the default pool draws on video memory. Asking first without a flush spares the
    // renderer an interruption in the usual case where there is room.
    if (r == OK && pool == POOL_DEFAULT && ImageBytes(width, height, format) > AvailableTextureBytes()) {
        // Pending draws may keep released textures alive: finish them and look again.
        FlushDrawing();
        if (ImageBytes(width, height, format) > AvailableTextureBytes())
            r = ERR_OUTOFVIDEOMEMORY;
    }
    if (r == OK) {
        uint32_t storedUsage = usage;
        // Generation that the profile cannot do for this format is dropped quietly: the texture is
        // made without the usage bit, matching the success code of CheckDeviceFormat.
        const bool generate = autoGen && adapter_->Config().profile.caps.caps2 & CAPS2_CANAUTOGENMIPMAP &&
                              std::find(adapter_->Config().profile.autoGenMipmapFormats.begin(),
                                        adapter_->Config().profile.autoGenMipmapFormats.end(),
                                        format) != adapter_->Config().profile.autoGenMipmapFormats.end();
        if (!generate)
            storedUsage &= ~USAGE_AUTOGENMIPMAP;
        const uint32_t stored = generate ? fullLevels : levels == 0 ? fullLevels : levels;
        Texture *t = new Texture(this, RTYPE_TEXTURE, width, height, stored, storedUsage, format, pool, 1);
        // A generated chain is stored in full, but the application is told of one level only.
        if (generate)
            t->levelCount_ = stored, t->publicLevels_ = 1;
        *texture = t;
    }
    Record("CreateTexture", {width, height, levels, usage, format, pool}, r);
    return r;
}

Result Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                                 CubeTexture **texture, void *shared)
{
    Result r = OK;
    const uint32_t fullLevels = FullMipCount(edge, edge);
    const FormatInfo info = GetFormatInfo(format);
    const bool autoGen = (usage & USAGE_AUTOGENMIPMAP) != 0;
    if (texture == nullptr || shared != nullptr || edge == 0 || pool > POOL_SCRATCH || levels > fullLevels ||
        info.bitsPerPixel == 0 || (autoGen && levels > 1))
        r = ERR_INVALIDCALL;
    else if ((usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) != 0 && pool != POOL_DEFAULT)
        r = ERR_INVALIDCALL;
    else if (pool != POOL_SCRATCH &&
             (!adapter_->SupportsFormat(usage & ~USAGE_AUTOGENMIPMAP, RTYPE_CUBETEXTURE, format) ||
              edge > caps_.maxTextureWidth ||
              ((caps_.textureCaps & PTEXTURECAPS_CUBEMAP_POW2) != 0 && !IsPowerOfTwo(edge))))
        r = ERR_INVALIDCALL;
    // All six faces count towards the limit.
    if (r == OK && ImageBytes(edge, edge, format) * 6 > kLargestAllocation)
        r = ERR_OUTOFVIDEOMEMORY;
    if (r == OK) {
        const bool generate = autoGen && (caps_.caps2 & CAPS2_CANAUTOGENMIPMAP) != 0;
        const uint32_t stored = generate ? fullLevels : levels == 0 ? fullLevels : levels;
        CubeTexture *t = new CubeTexture(this, RTYPE_CUBETEXTURE, edge, edge, stored,
                                         generate ? usage : usage & ~USAGE_AUTOGENMIPMAP, format, pool, 6);
        if (generate)
            t->publicLevels_ = 1;
        *texture = t;
    }
    Record("CreateCubeTexture", {edge, levels, usage, format, pool}, r);
    return r;
}

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool, VertexBuffer **buffer,
                                  void *shared)
{
    Result r = OK;
    // A buffer with a vertex format must hold at least one whole vertex: at 32 bytes a vertex, a
    // length of 31 is refused. Dynamic buffers cannot be managed, as with textures.
    if (buffer == nullptr || shared != nullptr || length == 0 || pool > POOL_SCRATCH || pool == POOL_SCRATCH ||
        (fvf != 0 && length < FvfVertexSize(fvf)) || ((usage & USAGE_DYNAMIC) != 0 && pool == POOL_MANAGED))
        r = ERR_INVALIDCALL;
    else if (length > kLargestAllocation)
        r = ERR_OUTOFVIDEOMEMORY;
    if (r == OK) {
        BufferDesc d;
        d.format = FMT_VERTEXDATA;
        d.type = RTYPE_VERTEXBUFFER;
        d.usage = usage;
        d.pool = pool;
        d.size = length;
        d.fvf = fvf;
        *buffer = new VertexBuffer(this, d);
    }
    Record("CreateVertexBuffer", {length, usage, fvf, pool}, r);
    return r;
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, IndexBuffer **buffer,
                                 void *shared)
{
    Result r = OK;
    // The pool test excludes scratch and everything above it; only 16-bit and 32-bit indices
    // exist.
    if (buffer == nullptr || shared != nullptr || length == 0 || pool >= POOL_SCRATCH ||
        (format != FMT_INDEX16 && format != FMT_INDEX32) || ((usage & USAGE_DYNAMIC) != 0 && pool == POOL_MANAGED))
        r = ERR_INVALIDCALL;
    else if (length > kLargestAllocation)
        r = ERR_OUTOFVIDEOMEMORY;
    if (r == OK) {
        BufferDesc d;
        d.format = format;
        d.type = RTYPE_INDEXBUFFER;
        d.usage = usage;
        d.pool = pool;
        d.size = length;
        *buffer = new IndexBuffer(this, d);
    }
    Record("CreateIndexBuffer", {length, usage, format, pool}, r);
    return r;
}

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                  uint32_t quality, bool lockable, Surface **surface, void *shared)
{
    Result r = OK;
    uint32_t levels = 0;
    // SupportsMultiSample must run before the quality is compared, since it fills in `levels`. A
    // multisampled target cannot be lockable.
    if (surface == nullptr || shared != nullptr || width == 0 || height == 0 ||
        !adapter_->SupportsFormat(USAGE_RENDERTARGET, RTYPE_SURFACE, format) ||
        !adapter_->SupportsMultiSample(multiSample, &levels) || quality >= levels ||
        (lockable && multiSample != MULTISAMPLE_NONE))
        r = ERR_INVALIDCALL;
    else if (ImageBytes(width, height, format) > kLargestAllocation)
        r = ERR_OUTOFVIDEOMEMORY;
    if (r == OK) {
        SurfaceDesc d;
        d.format = format;
        d.usage = USAGE_RENDERTARGET;
        d.pool = POOL_DEFAULT;
        d.multiSampleType = multiSample;
        d.multiSampleQuality = quality;
        d.width = width;
        d.height = height;
        *surface = new Surface(this, d, lockable, nullptr, 0, 0);
    }
    Record("CreateRenderTarget", {width, height, format, multiSample, quality, lockable}, r);
    return r;
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                         uint32_t quality, bool discard, Surface **surface, void *shared)
{
    Result r = OK;
    uint32_t levels = 0;
    // As for render targets, but lockability follows from the format instead of being asked for.
    // The discard flag is only recorded.
    if (surface == nullptr || shared != nullptr || width == 0 || height == 0 ||
        !adapter_->SupportsFormat(USAGE_DEPTHSTENCIL, RTYPE_SURFACE, format) ||
        !adapter_->SupportsMultiSample(multiSample, &levels) || quality >= levels)
        r = ERR_INVALIDCALL;
    else if (ImageBytes(width, height, format) > kLargestAllocation)
        r = ERR_OUTOFVIDEOMEMORY;
    if (r == OK) {
        SurfaceDesc d;
        d.format = format;
        d.usage = USAGE_DEPTHSTENCIL;
        d.pool = POOL_DEFAULT;
        d.multiSampleType = multiSample;
        d.multiSampleQuality = quality;
        d.width = width;
        d.height = height;
        *surface = new Surface(this, d, GetFormatInfo(format).lockableDepth, nullptr, 0, 0);
    }
    Record("CreateDepthStencilSurface", {width, height, format, multiSample, quality, discard}, r);
    return r;
}

Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                           Surface **surface, void *shared)
{
    Result r = OK;
    const FormatInfo info = GetFormatInfo(format);
    // Plain surfaces need just a known format without depth, not one the profile can draw to or
    // sample. The managed pool is closed to them, and they are always lockable.
    if (surface == nullptr || shared != nullptr || width == 0 || height == 0 || pool == POOL_MANAGED ||
        pool > POOL_SCRATCH || info.bitsPerPixel == 0 || info.depth)
        r = ERR_INVALIDCALL;
    else if (ImageBytes(width, height, format) > kLargestAllocation)
        r = ERR_OUTOFVIDEOMEMORY;
    if (r == OK) {
        SurfaceDesc d;
        d.format = format;
        d.pool = pool;
        d.width = width;
        d.height = height;
        *surface = new Surface(this, d, true, nullptr, 0, 0);
    }
    Record("CreateOffscreenPlainSurface", {width, height, format, pool}, r);
    return r;
}

// Gives null for a palette number with no entry. The pointer leads into the device's own table,
// not to a copy, so it must not be kept once the entry is gone.
const std::array<PaletteEntry, 256> *Device::Palette(uint32_t number) const
{
    const auto it = drawingPalettes_.find(number);
    return it == drawingPalettes_.end() ? nullptr : &it->second;
}

// Returns 0 for a number without a recorded version.
uint64_t Device::PaletteVersion(uint32_t number) const
{
    const auto it = paletteVersions_.find(number);
    return it == paletteVersions_.end() ? 0 : it->second;
}

void Device::SetRasterThreads(uint32_t threads) { renderer_->SetThreads(threads); }

void Device::FlushDrawing()
{
    // The renderer is absent early in construction and late in destruction, when there is nothing
    // to flush.
    if (renderer_ != nullptr)
        renderer_->Flush();
}

void Device::FlushDrawingIfUsing(const Object *object)
{
    // Flushes only when pending draws use the object, so touching an unrelated resource does not
    // break up the batch of draws.
    if (renderer_ != nullptr && renderer_->Uses(object))
        renderer_->Flush();
}
uint32_t Device::RasterThreads() const { return renderer_->Threads(); }

}  // namespace gfx
