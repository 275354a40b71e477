// Device objects: reference counting, surfaces with real pixel storage, textures, cube
// textures, vertex and index buffers, vertex declarations, shaders and swap chains.
#pragma once

#include "host/gfx/gfx_types.h"
#include "host/gfx/shader_bytecode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gfx {

class Device;
class BaseTexture;

// Reference-counted object. The public count is what AddRef and Release report; the device's
// bindings hold separate references, so an object released while still bound stays alive
// until it is unbound, without changing the counts callers see.
class Object {
public:
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    uint32_t AddRef();
    uint32_t Release();
    uint32_t RefCount() const;

    void BindRef();
    void BindRelease();

protected:
    Object() = default;
    virtual ~Object() = default;
    Object *refOwner_ = this;  // surfaces of a texture count on the texture

private:
    void DeleteIfUnused();
    uint32_t refs_ = 1;
    uint32_t binds_ = 0;
};

class Resource : public Object {
public:
    Device *GetDevice() const { return device_; }
    uint32_t GetType() const { return type_; }
    uint32_t GetPool() const { return pool_; }
    uint32_t SetPriority(uint32_t priority);
    uint32_t GetPriority() const { return priority_; }
    void PreLoad() {}

    // The device is going away: forget it (and so must everything this object holds).
    virtual void DetachFromDevice() { device_ = nullptr; }

protected:
    Resource(Device *device, uint32_t type, uint32_t pool);
    ~Resource() override;
    Device *device_;
    uint32_t type_;
    uint32_t pool_;
    uint32_t priority_ = 0;
    bool registered_ = false;
};

class Surface : public Resource {
public:
    Result GetDesc(SurfaceDesc *desc) const;
    Result LockRect(LockedRect *locked, const Rect *rect, uint32_t flags);
    Result UnlockRect();
    BaseTexture *GetContainer() const { return container_; }

    // Device side.
    const SurfaceDesc &Desc() const { return desc_; }
    // The pixels as the draws made so far leave them: pending draws that write or sample the
    // surface are finished first. The device's own work reaches them through Bits.
    uint8_t *Data();
    const uint8_t *Data() const;
    uint8_t *Bits() { return bits_.data(); }
    const uint8_t *Bits() const { return bits_.data(); }
    uint32_t Pitch() const { return pitch_; }
    size_t ByteSize() const { return bits_.size(); }
    bool IsLocked() const { return locked_; }
    bool IsLockable() const { return lockable_; }
    uint32_t Level() const { return level_; }
    uint32_t Face() const { return face_; }
    uint64_t Version() const { return version_; }
    void MarkWritten();  // bumps the version; textures note that their mips are stale
    // Pixels as 0xAARRGGBB rows of Desc().width, decoded on demand and cached per version.
    const uint32_t *Decoded(const PaletteEntry *palette, uint64_t paletteVersion);
    void Fill(uint32_t value);  // every pixel (or block) set to a raw format value
    void ReleaseStorage();      // frees the pixels of a surface the device lost
    void SetLockable(bool lockable) { lockable_ = lockable; }

private:
    friend class Device;
    friend class BaseTexture;
    Surface(Device *device, const SurfaceDesc &desc, bool lockable, BaseTexture *container, uint32_t level,
            uint32_t face);

    SurfaceDesc desc_;
    std::vector<uint8_t> bits_;
    uint32_t pitch_ = 0;
    bool lockable_ = true;
    bool locked_ = false;
    bool lockedForWrite_ = false;
    BaseTexture *container_ = nullptr;
    uint32_t level_ = 0;
    uint32_t face_ = 0;
    uint64_t version_ = 1;
    std::vector<uint32_t> decoded_;
    uint64_t decodedVersion_ = 0;
    uint64_t decodedPaletteVersion_ = 0;
};

class BaseTexture : public Resource {
public:
    uint32_t GetLevelCount() const { return publicLevels_; }
    Result GetLevelDesc(uint32_t level, SurfaceDesc *desc) const;
    uint32_t SetLOD(uint32_t lod);
    uint32_t GetLOD() const { return lod_; }
    Result SetAutoGenFilterType(uint32_t filter);
    uint32_t GetAutoGenFilterType() const { return autoGenFilter_; }
    void GenerateMipSubLevels();

    // Device side.
    uint32_t Format() const { return format_; }
    uint32_t Usage() const { return usage_; }
    uint32_t FaceCount() const { return faceCount_; }
    uint32_t StoredLevels() const { return levelCount_; }
    Surface *Level(uint32_t face, uint32_t level) const;
    void NoteLevelWritten(uint32_t level);  // level 0 written: automatic mips are stale
    void DetachFromDevice() override;
    void PrepareForSampling();  // builds stale automatic mips

protected:
    BaseTexture(Device *device, uint32_t type, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                uint32_t format, uint32_t pool, uint32_t faces);
    std::vector<std::unique_ptr<Surface>> levels_;  // face-major
    uint32_t levelCount_ = 0;                       // levels stored
    uint32_t publicLevels_ = 0;                     // levels callers see: 1 when the device builds the mips
    uint32_t faceCount_ = 1;
    uint32_t format_ = FMT_UNKNOWN;
    uint32_t usage_ = 0;
    uint32_t lod_ = 0;
    uint32_t autoGenFilter_ = TEXF_LINEAR;
    bool mipsStale_ = false;

    friend class Device;
};

class Texture : public BaseTexture {
public:
    Result GetSurfaceLevel(uint32_t level, Surface **surface);
    Result LockRect(uint32_t level, LockedRect *locked, const Rect *rect, uint32_t flags);
    Result UnlockRect(uint32_t level);
    Result AddDirtyRect(const Rect *) { return OK; }

private:
    friend class Device;
    using BaseTexture::BaseTexture;
};

class CubeTexture : public BaseTexture {
public:
    Result GetCubeMapSurface(uint32_t face, uint32_t level, Surface **surface);
    Result LockRect(uint32_t face, uint32_t level, LockedRect *locked, const Rect *rect, uint32_t flags);
    Result UnlockRect(uint32_t face, uint32_t level);

private:
    friend class Device;
    using BaseTexture::BaseTexture;
};

// Vertex and index buffers share their storage and locking.
class Buffer : public Resource {
public:
    Result Lock(uint32_t offset, uint32_t size, void **data, uint32_t flags);
    Result Unlock();
    Result GetDesc(BufferDesc *desc) const;

    const uint8_t *Data() const { return bytes_.data(); }
    uint32_t Size() const { return desc_.size; }
    bool IsLocked() const { return lockCount_ > 0; }
    bool HasStorage() const { return bytes_.size() == desc_.size; }
    void ReleaseStorage();

protected:
    Buffer(Device *device, uint32_t type, const BufferDesc &desc);
    BufferDesc desc_;
    std::vector<uint8_t> bytes_;
    uint32_t lockCount_ = 0;
};

class VertexBuffer : public Buffer {
private:
    friend class Device;
    VertexBuffer(Device *device, const BufferDesc &desc) : Buffer(device, RTYPE_VERTEXBUFFER, desc) {}
};

class IndexBuffer : public Buffer {
public:
    uint32_t IndexSize() const { return desc_.format == FMT_INDEX32 ? 4 : 2; }

private:
    friend class Device;
    IndexBuffer(Device *device, const BufferDesc &desc) : Buffer(device, RTYPE_INDEXBUFFER, desc) {}
};

class VertexDeclaration : public Object {
public:
    // With a null `elements`, writes the element count (end element included) only.
    Result GetDeclaration(VertexElement *elements, uint32_t *count) const;
    const std::vector<VertexElement> &Elements() const { return elements_; }  // without the end
    Device *GetDevice() const { return device_; }

private:
    friend class Device;
    VertexDeclaration(Device *device, std::vector<VertexElement> elements)
        : device_(device), elements_(std::move(elements))
    {}
    Device *device_;
    std::vector<VertexElement> elements_;
};

class Shader : public Object {
public:
    // With a null `data`, writes the byte size only.
    Result GetFunction(void *data, uint32_t *size) const;
    const std::vector<uint32_t> &Tokens() const { return tokens_; }
    uint32_t Version() const { return tokens_.empty() ? 0 : tokens_[0]; }
    Device *GetDevice() const { return device_; }
    // The decoded program the interpreters run.
    const ShaderProgram &Program() const { return program_; }

protected:
    Shader(Device *device, std::vector<uint32_t> tokens, ShaderProgram program)
        : device_(device), tokens_(std::move(tokens)), program_(std::move(program))
    {}
    Device *device_;
    std::vector<uint32_t> tokens_;
    ShaderProgram program_;
};

class VertexShader : public Shader {
private:
    friend class Device;
    using Shader::Shader;
};

class PixelShader : public Shader {
private:
    friend class Device;
    using Shader::Shader;
};

enum BackBufferType : uint32_t { BACKBUFFER_TYPE_MONO = 0 };

class SwapChain : public Object {
public:
    Result Present(const Rect *source, const Rect *dest, WindowHandle window, const void *region, uint32_t flags);
    Result GetBackBuffer(uint32_t index, uint32_t type, Surface **surface);
    Result GetPresentParameters(PresentParameters *pp) const;
    Result GetDisplayMode(DisplayMode *mode) const;

    // Device side.
    Surface *BackBuffer() const { return backBuffer_; }
    const PresentParameters &Parameters() const { return pp_; }
    bool IsImplicit() const { return implicit_; }
    void Detach();  // the device has gone: drop the back buffer

private:
    friend class Device;
    SwapChain(Device *device, const PresentParameters &pp, Surface *backBuffer, bool implicit);
    ~SwapChain() override;
    Device *device_;
    PresentParameters pp_;
    Surface *backBuffer_;
    bool implicit_;
};

// Index of a texture's level surface when levels are stored face-major.
inline size_t LevelIndex(uint32_t face, uint32_t level, uint32_t levelCount)
{
    return size_t(face) * levelCount + level;
}

// Number of levels of a full mip chain for the larger of width and height.
uint32_t FullMipCount(uint32_t width, uint32_t height);

}  // namespace gfx
