#include "host/gfx/resource.h"

#include "host/gfx/device.h"
#include "host/gfx/format.h"

#include <algorithm>
#include <cstring>

namespace gfx {

// ---- Object -------------------------------------------------------------------------------

uint32_t Object::AddRef()
{
    if (refOwner_ != this)
        return refOwner_->AddRef();
    return ++refs_;
}

uint32_t Object::Release()
{
    if (refOwner_ != this)
        return refOwner_->Release();
    if (refs_ == 0)
        return 0;
    const uint32_t left = --refs_;
    DeleteIfUnused();
    return left;
}

uint32_t Object::RefCount() const { return refOwner_ != this ? refOwner_->RefCount() : refs_; }

void Object::BindRef()
{
    if (refOwner_ != this) {
        refOwner_->BindRef();
        return;
    }
    ++binds_;
}

void Object::BindRelease()
{
    if (refOwner_ != this) {
        refOwner_->BindRelease();
        return;
    }
    if (binds_ > 0)
        --binds_;
    DeleteIfUnused();
}

void Object::DeleteIfUnused()
{
    if (refs_ == 0 && binds_ == 0)
        delete this;
}

// ---- Resource -----------------------------------------------------------------------------

Resource::Resource(Device *device, uint32_t type, uint32_t pool) : device_(device), type_(type), pool_(pool)
{
    if (device_ != nullptr) {
        device_->RegisterResource(this);
        registered_ = true;
    }
}

Resource::~Resource()
{
    if (device_ != nullptr && registered_)
        device_->UnregisterResource(this);
}

uint32_t Resource::SetPriority(uint32_t priority)
{
    const uint32_t old = priority_;
    priority_ = priority;
    return old;
}

uint32_t FullMipCount(uint32_t width, uint32_t height)
{
    uint32_t size = std::max(width, height);
    if (size == 0)
        return 0;
    uint32_t n = 1;
    while (size > 1) {
        size >>= 1;
        ++n;
    }
    return n;
}

// ---- Surface ------------------------------------------------------------------------------

Surface::Surface(Device *device, const SurfaceDesc &desc, bool lockable, BaseTexture *container, uint32_t level,
                 uint32_t face)
    : Resource(container != nullptr ? nullptr : device, RTYPE_SURFACE, desc.pool), desc_(desc), lockable_(lockable),
      container_(container), level_(level), face_(face)
{
    if (container != nullptr) {
        refOwner_ = container;
        device_ = device;
    }
    pitch_ = RowPitch(desc.format, desc.width);
    bits_.assign(SurfaceBytes(desc.format, desc.width, desc.height), 0);
}

uint8_t *Surface::Data()
{
    if (device_ != nullptr)
        device_->FlushDrawingIfUsing(this);
    return bits_.data();
}

const uint8_t *Surface::Data() const
{
    if (device_ != nullptr)
        device_->FlushDrawingIfUsing(this);
    return bits_.data();
}

Result Surface::GetDesc(SurfaceDesc *desc) const
{
    if (desc == nullptr)
        return ERR_INVALIDCALL;
    *desc = desc_;
    return OK;
}

Result Surface::LockRect(LockedRect *locked, const Rect *rect, uint32_t flags)
{
    // Draws still pending on the device may write or sample these pixels.
    if (device_ != nullptr)
        device_->FlushDrawingIfUsing(this);
    Result r = OK;
    if (locked == nullptr || locked_ || !lockable_ || bits_.empty())
        r = ERR_INVALIDCALL;
    const FormatInfo info = GetFormatInfo(desc_.format);
    size_t offset = 0;
    if (r == OK && rect != nullptr) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            uint32_t(rect->right) > desc_.width || uint32_t(rect->bottom) > desc_.height) {
            r = ERR_INVALIDCALL;
        } else if (info.blockBytes != 0) {
            if ((rect->left & 3) != 0 || (rect->top & 3) != 0)
                r = ERR_INVALIDCALL;
            else
                offset = size_t(rect->top / 4) * pitch_ + size_t(rect->left / 4) * info.blockBytes;
        } else {
            offset = size_t(rect->top) * pitch_ + size_t(rect->left) * (info.bitsPerPixel / 8);
        }
    }
    if (device_ != nullptr)
        device_->Log().Add("Surface::LockRect",
                           {reinterpret_cast<uintptr_t>(this), rect ? uint64_t(rect->left) : 0,
                            rect ? uint64_t(rect->top) : 0, rect ? uint64_t(rect->right) : 0,
                            rect ? uint64_t(rect->bottom) : 0, flags},
                           r);
    if (r != OK)
        return r;
    locked_ = true;
    lockedForWrite_ = (flags & LOCK_READONLY) == 0;
    locked->pitch = int32_t(pitch_);
    locked->bits = bits_.data() + offset;
    return OK;
}

Result Surface::UnlockRect()
{
    const Result r = locked_ ? OK : ERR_INVALIDCALL;
    if (device_ != nullptr)
        device_->Log().Add("Surface::UnlockRect", {reinterpret_cast<uintptr_t>(this)}, r);
    if (r != OK)
        return r;
    locked_ = false;
    if (lockedForWrite_)
        MarkWritten();
    lockedForWrite_ = false;
    return OK;
}

void Surface::MarkWritten()
{
    ++version_;
    if (container_ != nullptr)
        container_->NoteLevelWritten(level_);
}

const uint32_t *Surface::Decoded(const PaletteEntry *palette, uint64_t paletteVersion)
{
    const bool paletted = desc_.format == FMT_P8 || desc_.format == FMT_A8P8;
    if (decodedVersion_ == version_ && (!paletted || decodedPaletteVersion_ == paletteVersion))
        return decoded_.data();
    const uint32_t w = desc_.width, h = desc_.height;
    decoded_.assign(size_t(w) * h, 0xFF000000u);
    const FormatInfo info = GetFormatInfo(desc_.format);
    if (info.blockBytes != 0) {
        for (uint32_t by = 0; by * 4 < h || (h == 0 && by == 0); ++by) {
            if (size_t(by) * pitch_ >= bits_.size())
                break;
            DecodeBlockRow(desc_.format, bits_.data() + size_t(by) * pitch_, w, decoded_.data() + size_t(by) * 4 * w, w,
                           std::min(4u, h - by * 4));
        }
    } else if (info.decodable) {
        for (uint32_t y = 0; y < h; ++y)
            DecodeRow(desc_.format, bits_.data() + size_t(y) * pitch_, 0, w, decoded_.data() + size_t(y) * w, palette);
    }
    decodedVersion_ = version_;
    decodedPaletteVersion_ = paletteVersion;
    return decoded_.data();
}

void Surface::Fill(uint32_t value)
{
    const FormatInfo info = GetFormatInfo(desc_.format);
    if (info.blockBytes != 0 || bits_.empty())
        return;
    const uint32_t bytes = info.bitsPerPixel / 8;
    for (uint32_t y = 0; y < desc_.height; ++y) {
        uint8_t *row = bits_.data() + size_t(y) * pitch_;
        for (uint32_t x = 0; x < desc_.width; ++x)
            StorePixel(row + size_t(x) * bytes, bytes, value);
    }
    MarkWritten();
}

void Surface::ReleaseStorage()
{
    std::vector<uint8_t>().swap(bits_);
    std::vector<uint32_t>().swap(decoded_);
}

// ---- Textures -----------------------------------------------------------------------------

BaseTexture::BaseTexture(Device *device, uint32_t type, uint32_t width, uint32_t height, uint32_t levels,
                         uint32_t usage, uint32_t format, uint32_t pool, uint32_t faces)
    : Resource(device, type, pool), levelCount_(levels), publicLevels_(levels), faceCount_(faces), format_(format),
      usage_(usage)
{
    const bool lockable = pool != POOL_DEFAULT || (usage & USAGE_DYNAMIC) != 0;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            SurfaceDesc d;
            d.format = format;
            d.type = RTYPE_SURFACE;
            d.usage = usage;
            d.pool = pool;
            d.width = std::max(width >> level, 1u);
            d.height = std::max(height >> level, 1u);
            levels_.emplace_back(new Surface(device, d, lockable, this, level, face));
        }
    }
}

Result BaseTexture::GetLevelDesc(uint32_t level, SurfaceDesc *desc) const
{
    if (level >= publicLevels_ || desc == nullptr)
        return ERR_INVALIDCALL;
    *desc = levels_[level]->Desc();
    return OK;
}

uint32_t BaseTexture::SetLOD(uint32_t lod)
{
    const uint32_t old = lod_;
    if (pool_ == POOL_MANAGED)
        lod_ = std::min(lod, publicLevels_ == 0 ? 0 : publicLevels_ - 1);
    return old;
}

Result BaseTexture::SetAutoGenFilterType(uint32_t filter)
{
    if (filter != TEXF_POINT && filter != TEXF_LINEAR)
        return ERR_INVALIDCALL;
    autoGenFilter_ = filter;
    return OK;
}

Surface *BaseTexture::Level(uint32_t face, uint32_t level) const
{
    if (face >= faceCount_ || level >= levelCount_)
        return nullptr;
    return levels_[LevelIndex(face, level, levelCount_)].get();
}

void BaseTexture::DetachFromDevice()
{
    Resource::DetachFromDevice();
    for (auto &level : levels_)
        level->DetachFromDevice();
}

void BaseTexture::NoteLevelWritten(uint32_t level)
{
    if (level == 0 && (usage_ & USAGE_AUTOGENMIPMAP) != 0)
        mipsStale_ = true;
}

void BaseTexture::PrepareForSampling()
{
    if (mipsStale_)
        GenerateMipSubLevels();
}

// Box-filters each level from the one above, on the decoded colours, then stores them back in
// the texture's format. Used for automatic mip-map generation.
void BaseTexture::GenerateMipSubLevels()
{
    if (device_ != nullptr)
        device_->FlushDrawingIfUsing(this);
    mipsStale_ = false;
    if ((usage_ & USAGE_AUTOGENMIPMAP) == 0 || !GetFormatInfo(format_).encodable)
        return;
    const FormatInfo info = GetFormatInfo(format_);
    const uint32_t bytes = info.bitsPerPixel / 8;
    for (uint32_t face = 0; face < faceCount_; ++face) {
        for (uint32_t level = 1; level < levelCount_; ++level) {
            Surface *src = Level(face, level - 1);
            Surface *dst = Level(face, level);
            const uint32_t *s = src->Decoded(nullptr, 0);
            const uint32_t sw = src->Desc().width, sh = src->Desc().height;
            for (uint32_t y = 0; y < dst->Desc().height; ++y) {
                uint8_t *row = dst->Bits() + size_t(y) * dst->Pitch();
                for (uint32_t x = 0; x < dst->Desc().width; ++x) {
                    uint32_t sum[4] = {};
                    for (uint32_t k = 0; k < 4; ++k) {
                        const uint32_t sx = std::min(x * 2 + (k & 1), sw - 1);
                        const uint32_t sy = std::min(y * 2 + (k >> 1), sh - 1);
                        const uint32_t c = s[size_t(sy) * sw + sx];
                        for (int ch = 0; ch < 4; ++ch)
                            sum[ch] += (c >> (ch * 8)) & 255;
                    }
                    uint32_t c = 0;
                    for (int ch = 0; ch < 4; ++ch)
                        c |= ((sum[ch] + 2) / 4) << (ch * 8);
                    StorePixel(row + size_t(x) * bytes, bytes, EncodePixel(format_, c));
                }
            }
            ++dst->version_;
        }
    }
}

Result Texture::GetSurfaceLevel(uint32_t level, Surface **surface)
{
    if (surface == nullptr || level >= publicLevels_)
        return ERR_INVALIDCALL;
    *surface = Level(0, level);
    AddRef();
    return OK;
}

Result Texture::LockRect(uint32_t level, LockedRect *locked, const Rect *rect, uint32_t flags)
{
    if (level >= publicLevels_)
        return ERR_INVALIDCALL;
    return Level(0, level)->LockRect(locked, rect, flags);
}

Result Texture::UnlockRect(uint32_t level)
{
    if (level >= publicLevels_)
        return ERR_INVALIDCALL;
    return Level(0, level)->UnlockRect();
}

Result CubeTexture::GetCubeMapSurface(uint32_t face, uint32_t level, Surface **surface)
{
    if (surface == nullptr || face >= 6 || level >= publicLevels_)
        return ERR_INVALIDCALL;
    *surface = Level(face, level);
    AddRef();
    return OK;
}

Result CubeTexture::LockRect(uint32_t face, uint32_t level, LockedRect *locked, const Rect *rect, uint32_t flags)
{
    if (face >= 6 || level >= publicLevels_)
        return ERR_INVALIDCALL;
    return Level(face, level)->LockRect(locked, rect, flags);
}

Result CubeTexture::UnlockRect(uint32_t face, uint32_t level)
{
    if (face >= 6 || level >= publicLevels_)
        return ERR_INVALIDCALL;
    return Level(face, level)->UnlockRect();
}

// ---- Buffers ------------------------------------------------------------------------------

Buffer::Buffer(Device *device, uint32_t type, const BufferDesc &desc)
    : Resource(device, type, desc.pool), desc_(desc), bytes_(desc.size, 0)
{}

Result Buffer::Lock(uint32_t offset, uint32_t size, void **data, uint32_t flags)
{
    Result r = OK;
    if (data == nullptr || offset > desc_.size || bytes_.size() != desc_.size || uint64_t(offset) + size > desc_.size)
        r = ERR_INVALIDCALL;
    // Logged as asked: a size of 0 (the rest of the buffer) stays 0.
    if (device_ != nullptr)
        device_->Log().Add(type_ == RTYPE_VERTEXBUFFER ? "VertexBuffer::Lock" : "IndexBuffer::Lock",
                           {reinterpret_cast<uintptr_t>(this), offset, size, flags}, r);
    if (r != OK)
        return r;
    ++lockCount_;
    *data = bytes_.data() + offset;
    return OK;
}

Result Buffer::Unlock()
{
    const Result r = lockCount_ > 0 ? OK : ERR_INVALIDCALL;
    if (device_ != nullptr)
        device_->Log().Add(type_ == RTYPE_VERTEXBUFFER ? "VertexBuffer::Unlock" : "IndexBuffer::Unlock",
                           {reinterpret_cast<uintptr_t>(this)}, r);
    if (r == OK)
        --lockCount_;
    return r;
}

Result Buffer::GetDesc(BufferDesc *desc) const
{
    if (desc == nullptr)
        return ERR_INVALIDCALL;
    *desc = desc_;
    return OK;
}

void Buffer::ReleaseStorage() { std::vector<uint8_t>().swap(bytes_); }

// ---- Declarations and shaders -------------------------------------------------------------

Result VertexDeclaration::GetDeclaration(VertexElement *elements, uint32_t *count) const
{
    if (count == nullptr)
        return ERR_INVALIDCALL;
    const uint32_t n = uint32_t(elements_.size()) + 1;
    if (elements != nullptr) {
        std::copy(elements_.begin(), elements_.end(), elements);
        elements[n - 1] = kDeclEnd;
    }
    *count = n;
    return OK;
}

Result Shader::GetFunction(void *data, uint32_t *size) const
{
    if (size == nullptr)
        return ERR_INVALIDCALL;
    const uint32_t bytes = uint32_t(tokens_.size() * 4);
    if (data != nullptr) {
        if (*size < bytes)
            return ERR_INVALIDCALL;
        std::memcpy(data, tokens_.data(), bytes);
    }
    *size = bytes;
    return OK;
}

// ---- Swap chains --------------------------------------------------------------------------

SwapChain::SwapChain(Device *device, const PresentParameters &pp, Surface *backBuffer, bool implicit)
    : device_(device), pp_(pp), backBuffer_(backBuffer), implicit_(implicit)
{
    if (device_ != nullptr)
        device_->RegisterSwapChain(this);
}

SwapChain::~SwapChain()
{
    if (device_ != nullptr)
        device_->UnregisterSwapChain(this);
    if (backBuffer_ != nullptr)
        backBuffer_->Release();
}

void SwapChain::Detach() { device_ = nullptr; }

Result SwapChain::Present(const Rect *source, const Rect *dest, WindowHandle window, const void *region, uint32_t flags)
{
    if (device_ == nullptr)
        return ERR_INVALIDCALL;
    return device_->PresentSwapChain(this, source, dest, window, region, flags);
}

Result SwapChain::GetBackBuffer(uint32_t index, uint32_t type, Surface **surface)
{
    if (surface == nullptr || index != 0 || type != BACKBUFFER_TYPE_MONO || backBuffer_ == nullptr)
        return ERR_INVALIDCALL;
    *surface = backBuffer_;
    backBuffer_->AddRef();
    return OK;
}

Result SwapChain::GetPresentParameters(PresentParameters *pp) const
{
    if (pp == nullptr)
        return ERR_INVALIDCALL;
    *pp = pp_;
    return OK;
}

Result SwapChain::GetDisplayMode(DisplayMode *mode) const
{
    if (mode == nullptr || device_ == nullptr)
        return ERR_INVALIDCALL;
    return device_->GetDisplayMode(0, mode);
}

}  // namespace gfx
