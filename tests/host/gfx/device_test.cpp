/*
 * Checks a Direct3D 9 style device through the calls an application makes: creating and locking
 * resources, setting states, losing and resetting the device, clearing, copying and drawing. The
 * tests share no state, since each builds its own device under the Full or Minimal profile, and
 * several build both to compare what they accept. Effects are read back through locks, surface
 * data, images and the device's call log, while refusals are told apart by result code. Objects
 * are reference counted, so the order of Release calls matters wherever a returned count or a
 * later Reset is checked.
 */
#include "tests/host/gfx/gfx_test_util.h"

#include "host/gfx/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace gfx;
using gfx_test::DeviceFixture;
using gfx_test::Ref;

// Pins the row pitch and byte size of a level. The uncompressed rows come out as multiples of four
// bytes: three FMT_R5G6B5 pixels take 6 bytes and get a pitch of 8, three FMT_L8 pixels take 3 and
// get 4. For compressed formats the pitch covers a row of 4 x 4 blocks, so 8 x 8 FMT_DXT1 has two
// 8-byte blocks a row, pitch 16, and two block rows, 32 bytes.
TEST(GfxDevice, LockPitchesPerFormat)
{
    struct Case {
        uint32_t format;
        uint32_t width, height;
        uint32_t level;
        int32_t pitch;
        size_t levelBytes;  // pitch times rows of the level
    } cases[] = {
        {FMT_A8R8G8B8, 5, 4, 0, 20, 80}, {FMT_X8R8G8B8, 8, 8, 2, 8, 16},
        {FMT_R5G6B5, 3, 2, 0, 8, 16},    {FMT_A1R5G5B5, 4, 4, 0, 8, 32},
        {FMT_A4R4G4B4, 6, 1, 0, 12, 12}, {FMT_L8, 3, 3, 0, 4, 12},
        {FMT_A8L8, 3, 1, 0, 8, 8},       {FMT_DXT1, 8, 8, 0, 16, 32},
        {FMT_DXT1, 8, 4, 1, 8, 8},  // a 4 x 2 level is one block
        {FMT_DXT3, 16, 8, 0, 64, 128},   {FMT_DXT5, 4, 4, 0, 16, 16},
    };
    DeviceFixture f(ProfileKind::Full);
    for (const Case &c : cases) {
        Texture *t = nullptr;
        // Asks for just enough levels that c.level is the last one: level 2 of an 8 x 8 texture
        // needs three levels and measures 2 x 2.
        ASSERT_EQ(f.device->CreateTexture(c.width, c.height, c.level + 1, 0, c.format, POOL_MANAGED, &t), OK)
            << c.format;
        LockedRect locked;
        ASSERT_EQ(t->LockRect(c.level, &locked, nullptr, 0), OK);
        EXPECT_EQ(locked.pitch, c.pitch) << "format " << c.format;
        Surface *s = nullptr;
        ASSERT_EQ(t->GetSurfaceLevel(c.level, &s), OK);
        EXPECT_EQ(s->ByteSize(), c.levelBytes) << "format " << c.format;
        // The surface has to go before the texture, whose own Release below is expected to report
        // that no reference is left.
        s->Release();
        EXPECT_EQ(t->UnlockRect(c.level), OK);
        EXPECT_EQ(t->Release(), 0u);
    }
}

// Paletted textures exist only under the Minimal profile, one byte a pixel. The 8 x 4 texture
// therefore has a pitch of 8, and the memset of 8 * 4 bytes fills its storage exactly, with no
// padding between rows.
TEST(GfxDevice, PalettedTexturesHaveByteStorageOnMinimal)
{
    DeviceFixture f(ProfileKind::Minimal);
    Texture *t = nullptr;
    ASSERT_EQ(f.device->CreateTexture(5, 4, 1, 0, FMT_P8, POOL_MANAGED, &t), ERR_INVALIDCALL);  // power of two only
    ASSERT_EQ(f.device->CreateTexture(8, 4, 1, 0, FMT_P8, POOL_MANAGED, &t), OK);
    LockedRect locked;
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), OK);
    EXPECT_EQ(locked.pitch, 8);
    std::memset(locked.bits, 3, 8 * 4);
    EXPECT_EQ(t->UnlockRect(0), OK);
    t->Release();
    // The same call with the same valid size is refused here, so the profile alone decides the
    // result.
    DeviceFixture full(ProfileKind::Full);
    EXPECT_EQ(full.device->CreateTexture(8, 4, 1, 0, FMT_P8, POOL_MANAGED, &t), ERR_INVALIDCALL);
}

// A level count of 0 asks for the whole chain, which the Full profile refuses for a size that is
// not a power of two, although it takes the same size with one level. The chain of 64 x 32 runs
// 64, 32, 16, 8, 4, 2, 1 along its longer side, seven levels, so asking for eight fails.
TEST(GfxDevice, TextureSizeRulesPerProfile)
{
    struct Case {
        ProfileKind kind;
        uint32_t width, height, levels;
        Result expected;
    } cases[] = {
        {ProfileKind::Minimal, 300, 200, 1, ERR_INVALIDCALL},
        {ProfileKind::Full, 300, 200, 1, OK},  // non-power-of-two, one level
        {ProfileKind::Full, 300, 200, 0, ERR_INVALIDCALL},
        {ProfileKind::Minimal, 4096, 16, 1, ERR_INVALIDCALL},  // above the maximum size
        {ProfileKind::Full, 4096, 16, 1, OK},
        {ProfileKind::Full, 64, 32, 8, ERR_INVALIDCALL},  // more levels than the chain
        {ProfileKind::Full, 0, 32, 1, ERR_INVALIDCALL},
    };
    for (const Case &c : cases) {
        DeviceFixture f(c.kind);
        // Starts as null for each case, so that the check after the call releases a texture only
        // where one was made.
        Texture *t = nullptr;
        EXPECT_EQ(f.device->CreateTexture(c.width, c.height, c.levels, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), c.expected)
            << c.width << "x" << c.height;
        if (t != nullptr)
            t->Release();
    }
}

// Each level halves both sides and stops at 1. From 64 x 32, level 2 is 16 x 8; at level 6 the
// width reaches 1, while the height, already 1 at level 5, stays there. Level 7 is past the end of
// the chain.
TEST(GfxDevice, LevelCountsAndLevelSizes)
{
    DeviceFixture f(ProfileKind::Full);
    Texture *t = nullptr;
    ASSERT_EQ(f.device->CreateTexture(64, 32, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), OK);
    EXPECT_EQ(t->GetLevelCount(), 7u);
    SurfaceDesc d;
    ASSERT_EQ(t->GetLevelDesc(2, &d), OK);
    EXPECT_EQ(d.width, 16u);
    EXPECT_EQ(d.height, 8u);
    ASSERT_EQ(t->GetLevelDesc(6, &d), OK);
    EXPECT_EQ(d.width, 1u);
    EXPECT_EQ(d.height, 1u);
    EXPECT_EQ(t->GetLevelDesc(7, &d), ERR_INVALIDCALL);
    t->Release();
    // With automatic mip-maps the caller sees one level.
    ASSERT_EQ(f.device->CreateTexture(64, 64, 0, USAGE_AUTOGENMIPMAP, FMT_A8R8G8B8, POOL_MANAGED, &t), OK);
    EXPECT_EQ(t->GetLevelCount(), 1u);
    t->Release();
}

// A level holds one lock at a time and an unlock needs a lock before it; both misuses give
// ERR_INVALIDCALL. The rest covers which rectangles, pools and usages a lock accepts.
TEST(GfxDevice, LockErrorsAndRectangles)
{
    DeviceFixture f(ProfileKind::Full);
    Texture *t = nullptr;
    ASSERT_EQ(f.device->CreateTexture(16, 16, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), OK);
    LockedRect whole, part;
    ASSERT_EQ(t->LockRect(0, &whole, nullptr, 0), OK);
    EXPECT_EQ(t->LockRect(0, &part, nullptr, 0), ERR_INVALIDCALL);
    ASSERT_EQ(t->UnlockRect(0), OK);
    EXPECT_EQ(t->UnlockRect(0), ERR_INVALIDCALL);
    const Rect r{2, 3, 6, 8};
    ASSERT_EQ(t->LockRect(0, &part, &r, LOCK_READONLY), OK);
    // A partial lock points at the rectangle's first pixel inside the same storage: 3 rows of 64
    // bytes plus 2 pixels of 4 bytes, 200 in all. The pointer from the earlier lock serves only as
    // a base address here, which needs the storage to stay in place between locks.
    EXPECT_EQ(static_cast<uint8_t *>(part.bits) - static_cast<uint8_t *>(whole.bits), 3 * 64 + 2 * 4);
    t->UnlockRect(0);
    // The right edge, 17, is one past the 16-pixel width. A right edge of 16 would still fit,
    // since right and bottom are exclusive.
    const Rect outside{10, 10, 17, 12};
    EXPECT_EQ(t->LockRect(0, &part, &outside, 0), ERR_INVALIDCALL);
    t->Release();
    // Default-pool textures are not lockable unless dynamic.
    ASSERT_EQ(f.device->CreateTexture(16, 16, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &t), OK);
    EXPECT_EQ(t->LockRect(0, &part, nullptr, 0), ERR_INVALIDCALL);
    t->Release();
    ASSERT_EQ(f.device->CreateTexture(16, 16, 1, USAGE_DYNAMIC, FMT_A8R8G8B8, POOL_DEFAULT, &t), OK);
    EXPECT_EQ(t->LockRect(0, &part, nullptr, LOCK_DISCARD), OK);
    t->UnlockRect(0);
    t->Release();
    // Compressed rectangles must start on a block.
    ASSERT_EQ(f.device->CreateTexture(16, 16, 1, 0, FMT_DXT1, POOL_MANAGED, &t), OK);
    // Only the left edge breaks the rule: 2 is not a multiple of the 4-pixel block, while the
    // other three edges are.
    const Rect unaligned{2, 0, 8, 4};
    EXPECT_EQ(t->LockRect(0, &part, &unaligned, 0), ERR_INVALIDCALL);
    t->Release();
}

// Faces lock independently, so two of them can be locked at the same level at once and must give
// different memory. Edge 16 gives levels 16, 8, 4, 2, 1; level 1 is 8 pixels of 4 bytes wide,
// hence the pitch of 32.
TEST(GfxDevice, CubeTexturesHaveSixFacesOfStorage)
{
    DeviceFixture f(ProfileKind::Full);
    CubeTexture *cube = nullptr;
    ASSERT_EQ(f.device->CreateCubeTexture(16, 0, 0, FMT_X8R8G8B8, POOL_MANAGED, &cube), OK);
    EXPECT_EQ(cube->GetLevelCount(), 5u);
    LockedRect a, b;
    ASSERT_EQ(cube->LockRect(CUBEMAP_FACE_POSITIVE_X, 1, &a, nullptr, 0), OK);
    ASSERT_EQ(cube->LockRect(CUBEMAP_FACE_NEGATIVE_Z, 1, &b, nullptr, 0), OK);
    EXPECT_NE(a.bits, b.bits);
    EXPECT_EQ(a.pitch, 32);
    // Faces 0 and 5 are the positive X and negative Z faces locked above, given by number. Valid
    // faces run from 0 to 5, so face 6 is refused below.
    cube->UnlockRect(0, 1);
    cube->UnlockRect(5, 1);
    EXPECT_EQ(cube->LockRect(6, 0, &a, nullptr, 0), ERR_INVALIDCALL);
    Surface *s = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(CUBEMAP_FACE_POSITIVE_Y, 0, &s), OK);
    EXPECT_EQ(cube->RefCount(), 2u);  // the surface counts on its cube
    // Gives back the count the surface held on its cube; without this the cube's own Release could
    // not return 0.
    s->Release();
    EXPECT_EQ(cube->Release(), 0u);
}

// Covers the range rules for buffer locks first, then what those locks leave in the device's call
// log.
TEST(GfxDevice, BuffersLockWithinTheirSize)
{
    DeviceFixture f(ProfileKind::Full);
    VertexBuffer *vb = nullptr;
    ASSERT_EQ(f.device->CreateVertexBuffer(96, USAGE_WRITEONLY, 0, POOL_MANAGED, &vb), OK);
    void *p = nullptr;
    // Bytes 90 to 97 would run past the 96-byte buffer, even though the offset itself lies inside
    // it.
    EXPECT_EQ(vb->Lock(90, 8, &p, 0), ERR_INVALIDCALL);
    ASSERT_EQ(vb->Lock(32, 0, &p, 0), OK);  // size 0: to the end
    EXPECT_EQ(static_cast<uint8_t *>(p) - vb->Data(), 32);
    EXPECT_EQ(vb->Unlock(), OK);
    EXPECT_EQ(vb->Unlock(), ERR_INVALIDCALL);
    IndexBuffer *ib = nullptr;
    // An index buffer takes an index format only; a colour format is refused. FMT_INDEX32 then
    // gives 4 bytes an index.
    EXPECT_EQ(f.device->CreateIndexBuffer(64, 0, FMT_A8R8G8B8, POOL_MANAGED, &ib), ERR_INVALIDCALL);
    ASSERT_EQ(f.device->CreateIndexBuffer(64, 0, FMT_INDEX32, POOL_MANAGED, &ib), OK);
    EXPECT_EQ(ib->IndexSize(), 4u);

    // Locks go into the call log with offset, size and flags as asked, refused ones too.
    f.device->Log().Clear();
    ASSERT_EQ(vb->Lock(16, 32, &p, LOCK_NOOVERWRITE | LOCK_NOSYSLOCK), OK);
    EXPECT_EQ(vb->Unlock(), OK);
    ASSERT_EQ(ib->Lock(0, 0, &p, LOCK_DISCARD), OK);
    EXPECT_EQ(ib->Unlock(), OK);
    // This lock is refused and so needs no unlock, yet it is the fifth record expected below.
    EXPECT_EQ(vb->Lock(90, 8, &p, LOCK_DISCARD), ERR_INVALIDCALL);
    // The log names an object by its address, so the expected text and arguments are built from
    // the pointers while both buffers are still alive.
    const uint64_t vbId = reinterpret_cast<uintptr_t>(vb);
    const uint64_t ibId = reinterpret_cast<uintptr_t>(ib);
    const auto &records = f.device->Log().Records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].name, "VertexBuffer::Lock");
    EXPECT_EQ(records[1].ToString(), "VertexBuffer::Unlock(" + std::to_string(vbId) + ") = 0");
    EXPECT_EQ(records[2].name, "IndexBuffer::Lock");
    EXPECT_EQ(records[3].name, "IndexBuffer::Unlock");
    EXPECT_EQ(f.device->Log().Count("VertexBuffer::Lock", {vbId, 16, 32, LOCK_NOOVERWRITE | LOCK_NOSYSLOCK}), 1u);
    EXPECT_EQ(f.device->Log().Count("IndexBuffer::Lock", {ibId, 0, 0, LOCK_DISCARD}), 1u);
    // The refused call keeps its arguments and carries its error code after the equals sign, just
    // as an accepted one ends in 0.
    EXPECT_EQ(records[4].ToString(), "VertexBuffer::Lock(" + std::to_string(vbId) + ", 90, 8, " +
                                         std::to_string(LOCK_DISCARD) + ") = " + std::to_string(ERR_INVALIDCALL));
    vb->Release();
    ib->Release();
}

// Covers vertex declarations, then which shader versions each profile accepts.
TEST(GfxDevice, DeclarationsAndShaders)
{
    DeviceFixture f(ProfileKind::Full);
    const VertexElement elements[] = {
        {0, 0, DECLTYPE_FLOAT3, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0},
        {0, 12, DECLTYPE_D3DCOLOR, DECLMETHOD_DEFAULT, DECLUSAGE_COLOR, 0},
        kDeclEnd,
    };
    VertexDeclaration *decl = nullptr;
    ASSERT_EQ(f.device->CreateVertexDeclaration(elements, &decl), OK);
    uint32_t count = 0;
    // Passing null asks for the number of elements alone. The end marker counts as one, so two
    // real elements give 3, and the array read into below needs room for it.
    ASSERT_EQ(decl->GetDeclaration(nullptr, &count), OK);
    EXPECT_EQ(count, 3u);
    VertexElement back[3];
    ASSERT_EQ(decl->GetDeclaration(back, &count), OK);
    EXPECT_EQ(std::memcmp(back, elements, sizeof elements), 0);
    // A declaration released while bound stays usable until unbound; the count is the caller's.
    ASSERT_EQ(f.device->SetVertexDeclaration(decl), OK);
    // AddRef returns 2, not 3, because the binding made just before does not show in the caller's
    // count. The two Release calls then bring that count to 0 while the declaration is still
    // bound.
    EXPECT_EQ(decl->AddRef(), 2u);
    EXPECT_EQ(decl->Release(), 1u);
    EXPECT_EQ(decl->Release(), 0u);
    EXPECT_EQ(f.device->SetVertexDeclaration(nullptr), OK);

    const VertexElement twice[] = {
        {0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},
        {0, 12, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},
        kDeclEnd,
    };
    // Both elements claim the position usage with usage index 0. Their offsets differ, but a usage
    // and index pair may appear only once in a declaration.
    EXPECT_EQ(f.device->CreateVertexDeclaration(twice, &decl), ERR_INVALIDCALL);

    // These shaders are two 32-bit words long, a version and a closing word, which is why
    // GetFunction reports 8 bytes below.
    const uint32_t vs20[] = {VertexShaderVersion(2, 0), 0x0000FFFF};
    const uint32_t vs30[] = {VertexShaderVersion(3, 0), 0x0000FFFF};
    const uint32_t ps11[] = {PixelShaderVersion(1, 1), 0x0000FFFF};
    const uint32_t ps20[] = {PixelShaderVersion(2, 0), 0x0000FFFF};
    VertexShader *vs = nullptr;
    PixelShader *ps = nullptr;
    ASSERT_EQ(f.device->CreateVertexShader(vs20, &vs), OK);
    uint32_t size = 0;
    EXPECT_EQ(vs->GetFunction(nullptr, &size), OK);
    EXPECT_EQ(size, 8u);
    vs->Release();
    // The Full profile takes vertex shader 2.0 and pixel shader 1.1 and refuses the higher
    // versions tried here, vertex 3.0 and pixel 2.0.
    EXPECT_EQ(f.device->CreateVertexShader(vs30, &vs), ERR_INVALIDCALL);
    ASSERT_EQ(f.device->CreatePixelShader(ps11, &ps), OK);
    ps->Release();
    EXPECT_EQ(f.device->CreatePixelShader(ps20, &ps), ERR_INVALIDCALL);

    DeviceFixture minimal(ProfileKind::Minimal);
    EXPECT_EQ(minimal.device->CreatePixelShader(ps11, &ps), ERR_INVALIDCALL);
    // Software vertex processing runs vertex shaders whatever the caps say.
    ASSERT_EQ(minimal.device->CreateVertexShader(vs20, &vs), OK);
    vs->Release();
}

TEST(GfxDevice, CallLogRecordsStateCallsInOrder)
{
    DeviceFixture f(ProfileKind::Full);
    // Drops whatever was logged while the device was set up, so that the record indices below
    // start at the first state call.
    f.device->Log().Clear();
    f.device->SetRenderState(RS_ZENABLE, 1);
    f.device->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
    f.device->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR);
    // State 300 is out of range. The call is refused but still logged, which makes four records
    // rather than three.
    f.device->SetRenderState(300, 1);
    const auto &records = f.device->Log().Records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].ToString(), "SetRenderState(7, 1) = 0");
    EXPECT_EQ(records[1].ToString(), "SetTextureStageState(1, 1, 1) = 0");
    EXPECT_EQ(records[2].ToString(), "SetSamplerState(0, 6, 2) = 0");
    EXPECT_EQ(records[3].result, ERR_INVALIDCALL);
    // Count compares only as many leading arguments as it is given: {RS_ZENABLE} matches the call
    // with arguments 7 and 1, and the call for state 300 does not count.
    EXPECT_EQ(f.device->Log().Count("SetRenderState", {RS_ZENABLE}), 1u);
}

// These are the values a new device holds before any state call. Two depend on context: a stage's
// texture coordinate index defaults to the stage's own number, so stage 3 gives 3, and the depth
// test starts enabled only if the device has a depth buffer.
TEST(GfxDevice, DefaultStates)
{
    DeviceFixture f(ProfileKind::Full);
    uint32_t v = 0;
    f.device->GetRenderState(RS_ZENABLE, &v);
    EXPECT_EQ(v, uint32_t(ZB_TRUE));
    f.device->GetRenderState(RS_CULLMODE, &v);
    EXPECT_EQ(v, uint32_t(CULL_CCW));
    f.device->GetRenderState(RS_LIGHTING, &v);
    EXPECT_EQ(v, 1u);
    f.device->GetTextureStageState(0, TSS_COLOROP, &v);
    EXPECT_EQ(v, uint32_t(TOP_MODULATE));
    f.device->GetTextureStageState(3, TSS_TEXCOORDINDEX, &v);
    EXPECT_EQ(v, 3u);
    f.device->GetSamplerState(2, SAMP_ADDRESSU, &v);
    EXPECT_EQ(v, uint32_t(TADDRESS_WRAP));
    Viewport vp;
    f.device->GetViewport(&vp);
    EXPECT_EQ(vp.width, 64u);
    EXPECT_EQ(vp.maxZ, 1.0f);
    // FMT_UNKNOWN as the depth format makes a device without a depth buffer.
    DeviceFixture noDepth(ProfileKind::Full, 16, 16, FMT_UNKNOWN);
    noDepth.device->GetRenderState(RS_ZENABLE, &v);
    EXPECT_EQ(v, uint32_t(ZB_FALSE));
}

// Walks the device through its states: working, lost, ready to be reset, and working again. While
// it is lost even Reset is refused; AllowReset moves it on, and only a successful Reset makes it
// work again.
TEST(GfxDevice, InjectedLossAndReset)
{
    DeviceFixture f(ProfileKind::Full);
    Device &d = *f.device;
    Texture *managed = nullptr, *target = nullptr;
    ASSERT_EQ(d.CreateTexture(8, 8, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &managed), OK);
    ASSERT_EQ(d.CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &target), OK);
    // Moves the cull mode off its default of CULL_CCW, so that finding the default again after the
    // reset proves the states were restored.
    d.SetRenderState(RS_CULLMODE, CULL_NONE);
    EXPECT_EQ(d.TestCooperativeLevel(), OK);

    d.InjectLoss();
    EXPECT_EQ(d.TestCooperativeLevel(), ERR_DEVICELOST);
    EXPECT_EQ(d.Present(nullptr, nullptr, nullptr, nullptr), ERR_DEVICELOST);
    PresentParameters pp = f.pp;
    EXPECT_EQ(d.Reset(&pp), ERR_DEVICELOST);

    d.AllowReset();
    EXPECT_EQ(d.TestCooperativeLevel(), ERR_DEVICENOTRESET);
    // A default-pool texture still held makes the reset fail.
    EXPECT_EQ(d.Reset(&pp), ERR_INVALIDCALL);
    // A failed reset leaves the device still waiting for one, so the caller can release what
    // blocks it and try again.
    EXPECT_EQ(d.TestCooperativeLevel(), ERR_DEVICENOTRESET);
    target->Release();
    // A new back buffer width shows that the reset applies its parameters instead of bringing back
    // the old buffers.
    pp.backBufferWidth = 32;
    ASSERT_EQ(d.Reset(&pp), OK);
    EXPECT_EQ(d.TestCooperativeLevel(), OK);
    uint32_t cull = 0;
    d.GetRenderState(RS_CULLMODE, &cull);
    EXPECT_EQ(cull, uint32_t(CULL_CCW));  // states back to their defaults
    Surface *bb = nullptr;
    ASSERT_EQ(d.GetBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &bb), OK);
    EXPECT_EQ(bb->Desc().width, 32u);
    bb->Release();
    LockedRect locked;  // the managed texture survived
    EXPECT_EQ(managed->LockRect(0, &locked, nullptr, 0), OK);
    managed->UnlockRect(0);
    managed->Release();

    const auto &log = d.Log();
    // Three resets were tried: one while lost, one blocked by the held render target, and the one
    // that succeeded. Refused calls are logged too.
    EXPECT_EQ(log.Count("Reset"), 3u);
    EXPECT_EQ(log.Named("Reset").back().result, OK);
}

// The argument counts Present calls from that point: with 2, the first succeeds and the second
// reports the loss. The loss happens once, so presenting works again after the reset.
TEST(GfxDevice, LossAtPresent)
{
    DeviceFixture f(ProfileKind::Full);
    f.device->LoseAtPresent(2);
    EXPECT_EQ(f.device->Present(nullptr, nullptr, nullptr, nullptr), OK);
    EXPECT_EQ(f.device->Present(nullptr, nullptr, nullptr, nullptr), ERR_DEVICELOST);
    EXPECT_EQ(f.device->TestCooperativeLevel(), ERR_DEVICELOST);
    f.device->AllowReset();
    PresentParameters pp = f.pp;
    EXPECT_EQ(f.device->Reset(&pp), OK);
    EXPECT_EQ(f.device->Present(nullptr, nullptr, nullptr, nullptr), OK);
    // Three Present calls were made, but the one that lost the device is not counted.
    EXPECT_EQ(f.device->PresentCount(), 2u);
}

// A clear touches only pixels inside both the viewport and one of its rectangles. The first clear,
// made before the viewport is narrowed, covers the whole 8 x 8 target and gives the background to
// compare against.
TEST(GfxDevice, ClearFillsTargetAndDepthWithinTheViewport)
{
    DeviceFixture f(ProfileKind::Full, 8, 8, FMT_D24S8);
    Device &d = *f.device;
    ASSERT_EQ(d.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0xFF102030, 1.0f, 7), OK);
    const Viewport vp{2, 2, 4, 3, 0.0f, 1.0f};
    ASSERT_EQ(d.SetViewport(&vp), OK);
    const ClearRect rect{0, 0, 3, 8};
    ASSERT_EQ(d.Clear(1, &rect, CLEAR_TARGET, 0xFFFF0000, 0.0f, 0), OK);
    const Image image = d.ReadBackBuffer();
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            // The viewport spans columns 2 to 5 and rows 2 to 4, the rectangle columns 0 to 2 and
            // all rows. They share column 2 in rows 2 to 4, so just three pixels turn red.
            const bool inside = x >= 2 && x < 3 && y >= 2 && y < 5;
            EXPECT_EQ(image.At(x, y), inside ? 0xFFFF0000u : 0xFF102030u) << x << "," << y;
        }
    Surface *depth = nullptr;
    ASSERT_EQ(d.GetDepthStencilSurface(&depth), OK);
    // This is pixel (0, 0), written by the first clear: depth 1.0 is the largest 24-bit value,
    // 0xFFFFFF, and the stencil is 7.
    const uint32_t value = LoadPixel(depth->Data(), 4);
    EXPECT_EQ(UnpackDepth(FMT_D24S8, value), 0xFFFFFFu);
    EXPECT_EQ(UnpackStencil(FMT_D24S8, value), 7u);
    depth->Release();
    // A stencil clear needs stencil bits.
    DeviceFixture noStencil(ProfileKind::Full, 8, 8, FMT_D24X8);
    EXPECT_EQ(noStencil.device->Clear(0, nullptr, CLEAR_STENCIL, 0, 1.0f, 0), ERR_INVALIDCALL);
}

TEST(GfxDevice, DepthClearsKeepTheFieldsTheyDoNotClear)
{
    // Every depth format, clearing depth, stencil or both inside a rectangle over a patterned
    // surface: each word must be the old one with exactly the cleared fields replaced.
    const struct {
        uint32_t format, bytes, flags;
    } cases[] = {
        {FMT_D24S8, 4, CLEAR_ZBUFFER}, {FMT_D24S8, 4, CLEAR_STENCIL}, {FMT_D24S8, 4, CLEAR_ZBUFFER | CLEAR_STENCIL},
        {FMT_D24X8, 4, CLEAR_ZBUFFER}, {FMT_D32, 4, CLEAR_ZBUFFER},   {FMT_D16, 2, CLEAR_ZBUFFER},
    };
    for (const auto &k : cases) {
        // The depth format is fixed when the device is made, so each case needs a device of its
        // own.
        DeviceFixture f(ProfileKind::Full, 8, 8, k.format);
        Device &d = *f.device;
        Surface *depth = nullptr;
        ASSERT_EQ(d.GetDepthStencilSurface(&depth), OK);
        std::vector<uint32_t> before(64);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                uint8_t *p = depth->Data() + y * depth->Pitch() + x * k.bytes;
                // Gives the words varied contents, so that a clear which disturbs a field it
                // should keep, or writes outside the rectangle, shows up as a changed word.
                const uint32_t v = (x * 0x9E3779B9u) ^ (y * 0x7F4A7C15u);
                StorePixel(p, k.bytes, v);
                // Reads the word back instead of keeping v, because a 2-byte format stores only
                // part of the 32-bit pattern.
                before[y * 8 + x] = LoadPixel(p, k.bytes);
            }
        const ClearRect rect{1, 2, 6, 7};
        ASSERT_EQ(d.Clear(1, &rect, k.flags, 0, 0.25f, 0x5C), OK);
        // Depth is scaled to the format's maximum and rounded to nearest. With a 24-bit maximum of
        // 16777215, 0.25 gives 4194303.75, stored as 4194304; truncating would be off by one.
        const uint32_t depthValue = uint32_t(std::llround(0.25 * DepthMax(k.format)));
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t old = before[y * 8 + x];
                const bool inside = x >= 1 && x < 6 && y >= 2 && y < 7;
                const uint32_t dv = (k.flags & CLEAR_ZBUFFER) ? depthValue : UnpackDepth(k.format, old);
                const uint32_t sv = (k.flags & CLEAR_STENCIL) ? 0x5Cu : UnpackStencil(k.format, old);
                // The old word is passed in as well, for bits that belong to neither field, such
                // as the unused ones of FMT_D24X8.
                const uint32_t expected = inside ? PackDepthStencil(k.format, dv, sv, old) : old;
                EXPECT_EQ(LoadPixel(depth->Data() + y * depth->Pitch() + x * k.bytes, k.bytes), expected)
                    << "format " << k.format << " flags " << k.flags << " at " << x << "," << y;
            }
        depth->Release();
    }
}

// Follows known colours through each kind of copy. The system-memory and render-target surfaces
// have the same size and format, as GetRenderTargetData requires.
TEST(GfxDevice, CopiesBetweenSurfaces)
{
    DeviceFixture f(ProfileKind::Full, 8, 8);
    Device &d = *f.device;
    Surface *system = nullptr, *target = nullptr;
    ASSERT_EQ(d.CreateOffscreenPlainSurface(8, 8, FMT_X8R8G8B8, POOL_SYSTEMMEM, &system), OK);
    ASSERT_EQ(d.CreateRenderTarget(8, 8, FMT_X8R8G8B8, MULTISAMPLE_NONE, 0, false, &target), OK);
    ASSERT_EQ(d.ColorFill(target, nullptr, 0xFF00FF00), OK);
    ASSERT_EQ(d.GetRenderTargetData(target, system), OK);
    EXPECT_EQ(d.ReadSurface(system).At(3, 3), 0xFF00FF00u);
    const Rect half{0, 0, 4, 8};
    ASSERT_EQ(d.ColorFill(target, &half, 0xFF0000FF), OK);
    Surface *bb = nullptr;
    ASSERT_EQ(d.GetBackBuffer(0, 0, 0, &bb), OK);
    const Rect left{0, 0, 4, 8};
    // Only the left four columns of the target are blue by now. Stretched to eight, they cover the
    // back buffer to its last column, so pixel (7, 7) is blue; an unstretched copy would not reach
    // it.
    ASSERT_EQ(d.StretchRect(target, &left, bb, nullptr, TEXF_POINT), OK);  // stretched to the width
    const Image image = d.ReadBackBuffer();
    EXPECT_EQ(image.At(7, 7), 0xFF0000FFu);
    // Update from system memory into a default-pool surface.
    LockedRect locked;
    ASSERT_EQ(system->LockRect(&locked, nullptr, 0), OK);
    static_cast<uint32_t *>(locked.bits)[0] = 0xFFABCDEF;
    system->UnlockRect();
    const Point origin{5, 5};
    const Rect one{0, 0, 1, 1};
    ASSERT_EQ(d.UpdateSurface(system, &one, target, &origin), OK);
    // Pixel (5, 5) lies in the right half, still green from the first fill, so the new colour
    // there can only come from the update.
    EXPECT_EQ(d.ReadSurface(target).At(5, 5), 0xFFABCDEFu);
    // The reverse direction is refused: UpdateSurface does not copy from a default-pool surface
    // into system memory.
    EXPECT_EQ(d.UpdateSurface(target, nullptr, system, nullptr), ERR_INVALIDCALL);
    bb->Release();
    system->Release();
    target->Release();
}

// The figure is rounded down to whole MiB, so the small back and depth buffers already cost a full
// one, 64 down to 63. The render target takes 1024 x 1024 x 4 bytes, exactly 4 MiB, and lowers the
// figure by 4.
TEST(GfxDevice, AvailableMemoryShrinksWithDefaultPoolTextures)
{
    DeviceFixture f(ProfileKind::Minimal);
    const uint32_t before = f.device->GetAvailableTextureMem();
    EXPECT_EQ(before, 63u << 20);  // 64 MiB less the back and depth buffers, in whole MiB
    Texture *t = nullptr;
    ASSERT_EQ(f.device->CreateTexture(1024, 1024, 1, USAGE_RENDERTARGET, FMT_X8R8G8B8, POOL_DEFAULT, &t), OK);
    EXPECT_EQ(f.device->GetAvailableTextureMem(), before - (4u << 20));
    t->Release();
}

// Draws are accepted only between BeginScene and EndScene. Scenes do not nest, and Present is
// refused while one is open.
TEST(GfxDevice, DrawsNeedAScene)
{
    DeviceFixture f(ProfileKind::Full);
    const float tri[3][4] = {{0, 0, 0, 1}, {4, 0, 0, 1}, {0, 4, 0, 1}};
    f.device->SetFVF(FVF_XYZRHW);
    // The vertices are sound and the stride of 16 matches four floats, so the missing scene is
    // what gets this call refused. The same call succeeds once the scene has begun.
    EXPECT_EQ(f.device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, 16), ERR_INVALIDCALL);
    ASSERT_EQ(f.device->BeginScene(), OK);
    EXPECT_EQ(f.device->BeginScene(), ERR_INVALIDCALL);
    EXPECT_EQ(f.device->DrawPrimitiveUP(PT_TRIANGLELIST, 1, tri, 16), OK);
    EXPECT_EQ(f.device->DrawPrimitive(PT_TRIANGLELIST, 0, 1), ERR_INVALIDCALL);  // no stream 0
    EXPECT_EQ(f.device->Present(nullptr, nullptr, nullptr, nullptr), ERR_INVALIDCALL);
    EXPECT_EQ(f.device->EndScene(), OK);
    // Counts both the refused draw and the accepted one, matching on the first two arguments.
    EXPECT_EQ(f.device->Log().Count("DrawPrimitiveUP", {PT_TRIANGLELIST, 1}), 2u);
}

// Makes the device by hand instead of through DeviceFixture, because the test itself must release
// the last reference to it.
TEST(GfxDevice, ResourcesMayOutliveTheirDevice)
{
    auto adapter = gfx_test::MakeAdapter(ProfileKind::Full);
    PresentParameters pp = gfx_test::WindowedParameters(16, 16);
    Device *device = nullptr;
    ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), OK);
    Texture *texture = nullptr;
    VertexBuffer *buffer = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture), OK);
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, POOL_MANAGED, &buffer), OK);
    // Neither this binding nor the two resources keep the device alive: its Release below returns
    // 0. The binding must not leave a count on the texture either, or the texture's last Release
    // would not return 0.
    device->SetTexture(0, texture);
    EXPECT_EQ(device->Release(), 0u);
    // The device is gone; its objects still lock, unlock and release.
    LockedRect locked;
    EXPECT_EQ(texture->LockRect(1, &locked, nullptr, 0), OK);
    EXPECT_EQ(texture->UnlockRect(1), OK);
    // A resource whose device is gone must report null here, not a stale pointer.
    EXPECT_EQ(texture->GetDevice(), nullptr);
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(buffer->Release(), 0u);
}

// A live default-pool buffer blocks a reset and a managed one does not: the second Reset succeeds
// while managed is still held.
TEST(GfxDevice, DynamicDefaultPoolBuffersBlockAReset)
{
    DeviceFixture f(ProfileKind::Full);
    VertexBuffer *dynamic = nullptr, *managed = nullptr;
    ASSERT_EQ(f.device->CreateVertexBuffer(256, USAGE_DYNAMIC | USAGE_WRITEONLY, 0, POOL_DEFAULT, &dynamic), OK);
    ASSERT_EQ(f.device->CreateVertexBuffer(256, USAGE_WRITEONLY, 0, POOL_MANAGED, &managed), OK);
    // Dynamic usage cannot be combined with the managed pool. The variable passed here already
    // holds a live buffer, which the last line releases, so the refused call has to leave it as it
    // was.
    EXPECT_EQ(f.device->CreateVertexBuffer(256, USAGE_DYNAMIC, 0, POOL_MANAGED, &managed), ERR_INVALIDCALL);
    PresentParameters pp = f.pp;
    EXPECT_EQ(f.device->Reset(&pp), ERR_INVALIDCALL);
    dynamic->Release();
    EXPECT_EQ(f.device->Reset(&pp), OK);
    managed->Release();
}

// Every request here is larger than kLargestAllocation, and each must fail with
// ERR_OUTOFVIDEOMEMORY, not ERR_INVALIDCALL, and leave its output pointer null.
TEST(GfxDevice, EveryKindOfResourceIsRefusedAboveOneCeiling)
{
    DeviceFixture f(ProfileKind::Full);
    Device &d = *f.device;
    // Rows of 4096 four-byte pixels: one row more than the ceiling holds.
    const uint32_t width = 4096;
    // The division gives the number of 16384-byte rows that fit, and the added one takes the total
    // past the ceiling. Were the ceiling 64 MiB, 4096 rows would fit and the height would be 4097.
    const uint32_t height = uint32_t(kLargestAllocation / (width * 4)) + 1;
    const uint32_t length = uint32_t(kLargestAllocation) + 1;
    Texture *texture = nullptr;
    CubeTexture *cube = nullptr;
    VertexBuffer *vertices = nullptr;
    IndexBuffer *indices = nullptr;
    Surface *surface = nullptr;
    struct Case {
        const char *what;
        Result result;
    };
    // The creation calls run here, in order, while the array is being filled; the loop below only
    // compares results. The texture has pixels four times as large, so it needs height / 4 + 1
    // rows to pass the ceiling. The cube relies on its six faces, 4096 x 4096 x 4 bytes each and
    // 384 MiB together.
    const Case cases[] = {
        {"texture, 16 bytes a pixel",
         d.CreateTexture(width, height / 4 + 1, 1, 0, FMT_A32B32G32R32F, POOL_SCRATCH, &texture)},
        {"cube texture", d.CreateCubeTexture(4096, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &cube)},
        {"vertex buffer", d.CreateVertexBuffer(length, 0, 0, POOL_MANAGED, &vertices)},
        {"index buffer", d.CreateIndexBuffer(length, 0, FMT_INDEX16, POOL_MANAGED, &indices)},
        {"render target", d.CreateRenderTarget(width, height, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, false, &surface)},
        {"depth surface", d.CreateDepthStencilSurface(width, height, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &surface)},
        {"off-screen surface", d.CreateOffscreenPlainSurface(width, height, FMT_A8R8G8B8, POOL_SYSTEMMEM, &surface)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, ERR_OUTOFVIDEOMEMORY) << c.what;
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(cube, nullptr);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(indices, nullptr);
    // Three creation calls share this pointer, so this covers the render target, depth and
    // off-screen cases together.
    EXPECT_EQ(surface, nullptr);
    PresentParameters pp = gfx_test::WindowedParameters(width, height);
    // No default-pool resource is held at this point, so nothing else blocks the reset and the
    // size of the back buffer decides the result.
    EXPECT_EQ(d.Reset(&pp), ERR_OUTOFVIDEOMEMORY) << "back buffer";
}
