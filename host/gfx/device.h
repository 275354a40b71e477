// The device: resources, states, drawing, presentation and device loss, in the shape of the
// Direct3D 9 device. Everything runs on the processor and is deterministic.
#pragma once

#include "host/gfx/call_log.h"
#include "host/gfx/device_state.h"
#include "host/gfx/gfx_types.h"
#include "host/gfx/image.h"
#include "host/gfx/resource.h"

#include <array>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

namespace gfx {

class Adapter;
class Renderer;

class Device : public Object {
public:
    // ---- Life cycle, presentation and loss ----
    Result TestCooperativeLevel();
    uint32_t GetAvailableTextureMem();
    Result EvictManagedResources();
    Result GetDirect3D(Adapter **adapter);
    Result GetDeviceCaps(Caps *caps);
    Result GetDisplayMode(uint32_t swapChain, DisplayMode *mode);
    Result GetCreationParameters(DeviceCreationParameters *params);
    Result CreateAdditionalSwapChain(PresentParameters *pp, SwapChain **swapChain);
    Result GetSwapChain(uint32_t index, SwapChain **swapChain);
    uint32_t GetNumberOfSwapChains();
    Result Reset(PresentParameters *pp);
    Result Present(const Rect *source, const Rect *dest, WindowHandle window, const void *region);
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, Surface **surface);
    Result GetRasterStatus(uint32_t swapChain, RasterStatus *status);
    Result SetDialogBoxMode(bool enable);

    // ---- Resources ----
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                         uint32_t pool, Texture **texture, void *shared = nullptr);
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                             CubeTexture **texture, void *shared = nullptr);
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool, VertexBuffer **buffer,
                              void *shared = nullptr);
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, IndexBuffer **buffer,
                             void *shared = nullptr);
    Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample, uint32_t quality,
                              bool lockable, Surface **surface, void *shared = nullptr);
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                     uint32_t quality, bool discard, Surface **surface, void *shared = nullptr);
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                       Surface **surface, void *shared = nullptr);
    Result UpdateSurface(Surface *source, const Rect *sourceRect, Surface *dest, const Point *destPoint);
    Result UpdateTexture(BaseTexture *source, BaseTexture *dest);
    Result GetRenderTargetData(Surface *renderTarget, Surface *dest);
    Result GetFrontBufferData(uint32_t swapChain, Surface *dest);
    Result StretchRect(Surface *source, const Rect *sourceRect, Surface *dest, const Rect *destRect, uint32_t filter);
    Result ColorFill(Surface *surface, const Rect *rect, uint32_t color);

    // ---- Targets, scene and clearing ----
    Result SetRenderTarget(uint32_t index, Surface *surface);
    Result GetRenderTarget(uint32_t index, Surface **surface);
    Result SetDepthStencilSurface(Surface *surface);
    Result GetDepthStencilSurface(Surface **surface);
    Result BeginScene();
    Result EndScene();
    Result Clear(uint32_t count, const ClearRect *rects, uint32_t flags, uint32_t color, float z, uint32_t stencil);

    // ---- Fixed-function state ----
    Result SetTransform(uint32_t state, const Matrix *matrix);
    Result GetTransform(uint32_t state, Matrix *matrix);
    Result MultiplyTransform(uint32_t state, const Matrix *matrix);
    Result SetViewport(const Viewport *viewport);
    Result GetViewport(Viewport *viewport);
    Result SetMaterial(const Material *material);
    Result GetMaterial(Material *material);
    Result SetLight(uint32_t index, const Light *light);
    Result GetLight(uint32_t index, Light *light);
    Result LightEnable(uint32_t index, bool enable);
    Result GetLightEnable(uint32_t index, bool *enable);
    Result SetClipPlane(uint32_t index, const float *plane);
    Result GetClipPlane(uint32_t index, float *plane);
    Result SetRenderState(uint32_t state, uint32_t value);
    Result GetRenderState(uint32_t state, uint32_t *value);
    Result SetTexture(uint32_t stage, BaseTexture *texture);
    Result GetTexture(uint32_t stage, BaseTexture **texture);
    Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    Result GetTextureStageState(uint32_t stage, uint32_t type, uint32_t *value);
    Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
    Result GetSamplerState(uint32_t sampler, uint32_t type, uint32_t *value);
    Result ValidateDevice(uint32_t *passes);
    Result SetPaletteEntries(uint32_t number, const PaletteEntry *entries);
    Result GetPaletteEntries(uint32_t number, PaletteEntry *entries);
    Result SetCurrentTexturePalette(uint32_t number);
    Result GetCurrentTexturePalette(uint32_t *number);
    Result SetScissorRect(const Rect *rect);
    Result GetScissorRect(Rect *rect);

    // ---- Vertex input and drawing ----
    Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount);
    Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertexIndex, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t primitiveCount);
    Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void *vertices, uint32_t stride);
    Result DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount,
                                  const void *indices, uint32_t indexFormat, const void *vertices, uint32_t stride);
    Result CreateVertexDeclaration(const VertexElement *elements, VertexDeclaration **declaration);
    Result SetVertexDeclaration(VertexDeclaration *declaration);
    Result GetVertexDeclaration(VertexDeclaration **declaration);
    Result SetFVF(uint32_t fvf);
    Result GetFVF(uint32_t *fvf);
    Result CreateVertexShader(const uint32_t *function, VertexShader **shader);
    Result SetVertexShader(VertexShader *shader);
    Result GetVertexShader(VertexShader **shader);
    Result SetVertexShaderConstantF(uint32_t start, const float *data, uint32_t count);
    Result GetVertexShaderConstantF(uint32_t start, float *data, uint32_t count);
    Result SetVertexShaderConstantI(uint32_t start, const int32_t *data, uint32_t count);
    Result SetVertexShaderConstantB(uint32_t start, const int32_t *data, uint32_t count);
    Result SetStreamSource(uint32_t stream, VertexBuffer *buffer, uint32_t offset, uint32_t stride);
    Result GetStreamSource(uint32_t stream, VertexBuffer **buffer, uint32_t *offset, uint32_t *stride);
    Result SetStreamSourceFreq(uint32_t stream, uint32_t divider);
    Result SetIndices(IndexBuffer *indices);
    Result GetIndices(IndexBuffer **indices);
    Result CreatePixelShader(const uint32_t *function, PixelShader **shader);
    Result SetPixelShader(PixelShader *shader);
    Result GetPixelShader(PixelShader **shader);
    Result SetPixelShaderConstantF(uint32_t start, const float *data, uint32_t count);
    Result GetPixelShaderConstantF(uint32_t start, float *data, uint32_t count);

    // ---- Our own: tests, tools and the shell ----
    CallLog &Log() { return *log_; }
    const DeviceState &State() const { return state_; }
    // Device loss: after InjectLoss the device is lost and cannot be reset until AllowReset;
    // LoseAtPresent makes the n-th following Present (1 = the next) lose it.
    void InjectLoss();
    void AllowReset();
    void LoseAtPresent(uint32_t n);
    bool IsLost() const { return lost_; }
    // Frames: the current back buffer, any surface, and the last frame presented.
    Image ReadBackBuffer(uint32_t swapChain = 0);
    Image ReadSurface(Surface *surface);
    // The same into an image whose pixel storage is kept when the size is unchanged. With a
    // memory-surface `window`, each band of rows read is copied into it as well, on the thread
    // that read it; true when every row went there (else the caller presents the image).
    bool ReadSurfaceInto(Surface *surface, Image &image, WindowHandle window = nullptr);
    const Image &LastPresentedFrame() const { return lastPresented_; }
    uint32_t PresentCount() const { return presentCount_; }
    // Rasterisation splits the target in bands of rows; this many threads work on them (at
    // least 1; a new device takes its adapter's rasterThreads). The image is the same.
    void SetRasterThreads(uint32_t threads);
    uint32_t RasterThreads() const;
    // Draws are kept and rasterised in batches (see Renderer): this finishes the pending ones.
    // The device and its resources call it before anything that reads or changes what those
    // draws write or sample; the second form only when they use `object`.
    void FlushDrawing();
    void FlushDrawingIfUsing(const Object *object);
    const Caps &DeviceCaps() const { return caps_; }
    // A palette as drawing sees it: without the alpha-palette capability its alpha is opaque.
    const std::array<PaletteEntry, 256> *Palette(uint32_t number) const;
    uint64_t PaletteVersion(uint32_t number) const;

    // Called by resources and swap chains.
    void RegisterResource(Resource *resource);
    void UnregisterResource(Resource *resource);
    void RegisterSwapChain(SwapChain *swapChain);
    void UnregisterSwapChain(SwapChain *swapChain);
    Result PresentSwapChain(SwapChain *swapChain, const Rect *source, const Rect *dest, WindowHandle window,
                            const void *region, uint32_t flags);

    static Result Create(Adapter *adapter, uint32_t adapterIndex, WindowHandle focusWindow, uint32_t behaviorFlags,
                         PresentParameters *pp, Device **device);

private:
    Device(Adapter *adapter, uint32_t adapterIndex, WindowHandle focusWindow, uint32_t behaviorFlags);
    ~Device() override;
    // Hands a clear of `pieces` (within the viewport) to the renderer to keep among the pending
    // draws, where it keeps clears and the surfaces allow; false where the caller clears at once.
    bool KeepClear(const std::vector<Rect> &pieces, uint32_t flags, uint32_t color, float z, uint32_t stencil);

    Result ValidatePresentParameters(PresentParameters *pp) const;
    uint32_t AvailableTextureBytes() const;
    Result CreateImplicitResources(const PresentParameters &pp);
    void ReleaseImplicitResources();
    void UnbindEverything();
    void ResetState();
    Result CheckDraw(uint32_t type, uint32_t primitiveCount, uint32_t *vertexCount) const;
    Result CopyRect(Surface *source, const Rect &sourceRect, Surface *dest, const Rect &destRect, uint32_t filter);
    // Points a binding slot at an object, moving the device's own reference along.
    template <class T>
    void Bind(T *&slot, T *value)
    {
        if (slot == value)
            return;
        if (value != nullptr)
            value->BindRef();
        T *old = slot;
        slot = value;
        if (old != nullptr)
            old->BindRelease();
    }
    void Record(const char *name, std::initializer_list<uint64_t> args, Result r);

    Adapter *adapter_;
    uint32_t adapterIndex_;
    WindowHandle focusWindow_;
    uint32_t behaviorFlags_;
    Caps caps_;
    CallLog *log_;
    DeviceState state_;
    SwapChain *implicitSwapChain_ = nullptr;
    Surface *autoDepthStencil_ = nullptr;
    std::vector<SwapChain *> swapChains_;  // additional ones, in creation order
    std::unordered_set<Resource *> resources_;
    std::map<uint32_t, std::array<PaletteEntry, 256>> palettes_;         // as given
    std::map<uint32_t, std::array<PaletteEntry, 256>> drawingPalettes_;  // as sampled
    std::map<uint32_t, uint64_t> paletteVersions_;
    uint64_t paletteCounter_ = 0;
    bool inScene_ = false;
    bool lost_ = false;
    bool resettable_ = false;
    uint32_t loseAtPresent_ = 0;
    bool dialogBoxMode_ = false;
    uint32_t presentCount_ = 0;
    Image lastPresented_;
    std::unique_ptr<Renderer> renderer_;

    friend class Renderer;
};

}  // namespace gfx
