/*
 * Checks what an Adapter reports and permits: capabilities, display modes, format and multisample
 * support, device creation and the log of calls. A test builds its own adapter, usually through
 * MakeAdapter for the Minimal or the Full profile, so display modes set or calls logged in one
 * test do not reach another. Queries return a Result and write their answer through a pointer, and
 * the tests look at both. Devices come from CreateDevice as raw pointers, which the tests must
 * release themselves.
 */
#include "tests/host/gfx/gfx_test_util.h"

#include "host/gfx/adapter.h"

#include <gtest/gtest.h>

using namespace gfx;
using gfx_test::MakeAdapter;

TEST(GfxAdapter, RefusesOtherSdkVersions)
{
    EXPECT_EQ(Adapter::Create(32, AdapterConfig()), nullptr);
    Adapter *a = Adapter::Create(kSdkVersion, AdapterConfig());
    ASSERT_NE(a, nullptr);
    // A count of zero shows that Create handed over the sole reference. The pointer is raw here,
    // so without this call the adapter would leak.
    EXPECT_EQ(a->Release(), 0u);
}

TEST(GfxAdapter, ProfilesReportTheirCapabilities)
{
    struct Case {
        ProfileKind kind;
        uint32_t stages;
        uint32_t vertexShader;
        uint32_t pixelShader;
        bool nonPow2Conditional;
        bool hardwareTnl;
        bool autoMipmaps;
    } cases[] = {
        {ProfileKind::Minimal, 2, 0, 0, false, false, false},
        {ProfileKind::Full, 4, VertexShaderVersion(2, 0), PixelShaderVersion(1, 1), true, true, true},
    };
    // A new adapter per row keeps the profiles apart. The stage count is expected twice, as blend
    // stages and as simultaneous textures, so a profile with 4 stages must also take 4 textures at
    // once.
    for (const Case &c : cases) {
        auto adapter = MakeAdapter(c.kind);
        Caps caps;
        ASSERT_EQ(adapter->GetDeviceCaps(0, DEVTYPE_HAL, &caps), OK);
        EXPECT_EQ(caps.maxTextureBlendStages, c.stages);
        EXPECT_EQ(caps.maxSimultaneousTextures, c.stages);
        EXPECT_EQ(caps.vertexShaderVersion, c.vertexShader);
        EXPECT_EQ(caps.pixelShaderVersion, c.pixelShader);
        // Both profiles must set the power-of-two flag. The conditional flag on the next line only
        // qualifies it, so Full reports the two together and Minimal reports the first alone.
        EXPECT_NE(caps.textureCaps & PTEXTURECAPS_POW2, 0u);
        EXPECT_EQ((caps.textureCaps & PTEXTURECAPS_NONPOW2CONDITIONAL) != 0, c.nonPow2Conditional);
        EXPECT_EQ((caps.devCaps & DEVCAPS_HWTRANSFORMANDLIGHT) != 0, c.hardwareTnl);
        EXPECT_EQ((caps.caps2 & CAPS2_CANAUTOGENMIPMAP) != 0, c.autoMipmaps);
        EXPECT_NE(caps.textureFilterCaps & PTFILTERCAPS_MINFLINEAR, 0u);
        // The two failures must stay distinct: a device type that is not offered gives
        // ERR_NOTAVAILABLE, while an adapter index past the single adapter gives ERR_INVALIDCALL.
        EXPECT_EQ(adapter->GetDeviceCaps(0, DEVTYPE_REF, &caps), ERR_NOTAVAILABLE);
        EXPECT_EQ(adapter->GetDeviceCaps(1, DEVTYPE_HAL, &caps), ERR_INVALIDCALL);
    }
}

TEST(GfxAdapter, IdentifierAndAdapterCount)
{
    auto adapter = MakeAdapter(ProfileKind::Minimal);
    EXPECT_EQ(adapter->GetAdapterCount(), 1u);
    AdapterIdentifier id;
    ASSERT_EQ(adapter->GetAdapterIdentifier(0, 0, &id), OK);
    EXPECT_STREQ(id.description, "Brontavax software device (minimal)");
    EXPECT_NE(id.vendorId, 0x1002u);
    EXPECT_EQ(adapter->GetAdapterIdentifier(1, 0, &id), ERR_INVALIDCALL);
}

TEST(GfxAdapter, EnumeratesModesPerFormat)
{
    auto adapter = MakeAdapter(ProfileKind::Full);
    // Replaces the default list, so the counts below depend on these three entries alone: two in
    // X8R8G8B8, one in R5G6B5, none in A2R10G10B10.
    adapter->SetDisplayModes({{640, 480, 60, FMT_X8R8G8B8}, {640, 480, 75, FMT_X8R8G8B8}, {800, 600, 60, FMT_R5G6B5}});
    EXPECT_EQ(adapter->GetAdapterModeCount(0, FMT_X8R8G8B8), 2u);
    EXPECT_EQ(adapter->GetAdapterModeCount(0, FMT_R5G6B5), 1u);
    EXPECT_EQ(adapter->GetAdapterModeCount(0, FMT_A2R10G10B10), 0u);
    DisplayMode mode;
    // The index counts only modes of the requested format, from zero. Index 1 is therefore the 75
    // Hz entry, and index 2 is refused below although the whole list holds three modes.
    ASSERT_EQ(adapter->EnumAdapterModes(0, FMT_X8R8G8B8, 1, &mode), OK);
    EXPECT_EQ(mode.width, 640u);
    EXPECT_EQ(mode.refreshRate, 75u);
    EXPECT_EQ(adapter->EnumAdapterModes(0, FMT_X8R8G8B8, 2, &mode), ERR_INVALIDCALL);
    // The desktop mode is held apart from the mode list: 1024 by 768 is not among the modes set
    // above, yet it is reported back unchanged.
    adapter->SetDesktopMode({1024, 768, 60, FMT_R5G6B5});
    ASSERT_EQ(adapter->GetAdapterDisplayMode(0, &mode), OK);
    EXPECT_EQ(mode.format, uint32_t(FMT_R5G6B5));
    EXPECT_EQ(mode.width, 1024u);
}

TEST(GfxAdapter, DefaultModeListHasBothDepthsAtSeveralRates)
{
    auto adapter = MakeAdapter(ProfileKind::Full);
    const uint32_t count = adapter->GetAdapterModeCount(0, FMT_X8R8G8B8);
    EXPECT_EQ(count, adapter->GetAdapterModeCount(0, FMT_R5G6B5));
    uint32_t at640 = 0;
    for (uint32_t i = 0; i < count; ++i) {
        DisplayMode m;
        ASSERT_EQ(adapter->EnumAdapterModes(0, FMT_X8R8G8B8, i, &m), OK);
        // The comparison adds 1 for a match and 0 otherwise, so the same size listed at two
        // refresh rates counts twice.
        at640 += m.width == 640 && m.height == 480;
    }
    EXPECT_EQ(at640, 2u);  // 60 and 75 Hz
}

TEST(GfxAdapter, FormatChecksFollowTheProfile)
{
    struct Case {
        ProfileKind kind;
        uint32_t usage;
        uint32_t type;
        uint32_t format;
        Result expected;
    } cases[] = {
        {ProfileKind::Minimal, 0, RTYPE_TEXTURE, FMT_A8R8G8B8, OK},
        {ProfileKind::Minimal, 0, RTYPE_TEXTURE, FMT_P8, OK},
        {ProfileKind::Full, 0, RTYPE_TEXTURE, FMT_P8, ERR_NOTAVAILABLE},
        {ProfileKind::Minimal, 0, RTYPE_TEXTURE, FMT_DXT1, ERR_NOTAVAILABLE},
        {ProfileKind::Full, 0, RTYPE_TEXTURE, FMT_DXT5, OK},
        {ProfileKind::Full, 0, RTYPE_CUBETEXTURE, FMT_DXT1, OK},
        {ProfileKind::Full, 0, RTYPE_TEXTURE, FMT_L8, OK},
        {ProfileKind::Full, 0, RTYPE_TEXTURE, FMT_R16F, ERR_NOTAVAILABLE},
        {ProfileKind::Minimal, USAGE_RENDERTARGET, RTYPE_TEXTURE, FMT_A8R8G8B8, ERR_NOTAVAILABLE},
        {ProfileKind::Full, USAGE_RENDERTARGET, RTYPE_TEXTURE, FMT_A8R8G8B8, OK},
        {ProfileKind::Minimal, USAGE_DEPTHSTENCIL, RTYPE_SURFACE, FMT_D24S8, ERR_NOTAVAILABLE},
        {ProfileKind::Full, USAGE_DEPTHSTENCIL, RTYPE_SURFACE, FMT_D24S8, OK},
        {ProfileKind::Minimal, USAGE_DEPTHSTENCIL, RTYPE_TEXTURE, FMT_D16, ERR_NOTAVAILABLE},
        {ProfileKind::Full, USAGE_DEPTHSTENCIL, RTYPE_TEXTURE, FMT_D16, OK},
        {ProfileKind::Minimal, USAGE_AUTOGENMIPMAP, RTYPE_TEXTURE, FMT_A8R8G8B8, 0x0876086F},
        {ProfileKind::Full, USAGE_AUTOGENMIPMAP, RTYPE_TEXTURE, FMT_A8R8G8B8, OK},
        {ProfileKind::Full, USAGE_AUTOGENMIPMAP, RTYPE_TEXTURE, FMT_L8, 0x0876086F},
        {ProfileKind::Minimal, USAGE_DYNAMIC, RTYPE_TEXTURE, FMT_A8R8G8B8, ERR_NOTAVAILABLE},
    };
    for (const Case &c : cases) {
        auto adapter = MakeAdapter(c.kind);
        // The display format is X8R8G8B8 for the whole table, so a row's result depends only on
        // profile, usage, resource type and format. The rows share this one line, hence the
        // message that tells which of them failed.
        EXPECT_EQ(adapter->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, c.usage, c.type, c.format), c.expected)
            << "format " << c.format << " usage " << c.usage << " type " << c.type;
    }
    auto adapter = MakeAdapter(ProfileKind::Full);
    EXPECT_EQ(adapter->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_A8R8G8B8, 0, RTYPE_TEXTURE, FMT_A8R8G8B8),
              ERR_NOTAVAILABLE);  // not a display format
}

TEST(GfxAdapter, DepthStencilMatchPerProfile)
{
    auto minimal = MakeAdapter(ProfileKind::Minimal);
    // Minimal wants colour and depth of equal size: 32-bit colour goes with D24X8 but not with
    // D16, and 16-bit colour goes with D16.
    EXPECT_EQ(minimal->CheckDepthStencilMatch(0, DEVTYPE_HAL, FMT_X8R8G8B8, FMT_X8R8G8B8, FMT_D24X8), OK);
    EXPECT_EQ(minimal->CheckDepthStencilMatch(0, DEVTYPE_HAL, FMT_X8R8G8B8, FMT_X8R8G8B8, FMT_D16), ERR_NOTAVAILABLE);
    EXPECT_EQ(minimal->CheckDepthStencilMatch(0, DEVTYPE_HAL, FMT_R5G6B5, FMT_R5G6B5, FMT_D16), OK);
    auto full = MakeAdapter(ProfileKind::Full);
    // Full accepts the mix of 32-bit colour and 16-bit depth that Minimal has just refused. It
    // still has limits, as D15S1 fails with the same colour formats that pass with D24S8.
    EXPECT_EQ(full->CheckDepthStencilMatch(0, DEVTYPE_HAL, FMT_X8R8G8B8, FMT_X8R8G8B8, FMT_D16), OK);
    EXPECT_EQ(full->CheckDepthStencilMatch(0, DEVTYPE_HAL, FMT_X8R8G8B8, FMT_A8R8G8B8, FMT_D24S8), OK);
    EXPECT_EQ(full->CheckDepthStencilMatch(0, DEVTYPE_HAL, FMT_X8R8G8B8, FMT_A8R8G8B8, FMT_D15S1), ERR_NOTAVAILABLE);
}

TEST(GfxAdapter, DeviceTypeAcceptsAlphaBackBufferOnlyOnFull)
{
    auto minimal = MakeAdapter(ProfileKind::Minimal);
    auto full = MakeAdapter(ProfileKind::Full);
    // The last argument says whether the device is windowed. The display format stays X8R8G8B8
    // here, and only the back buffer has alpha.
    EXPECT_EQ(minimal->CheckDeviceType(0, DEVTYPE_HAL, FMT_X8R8G8B8, FMT_A8R8G8B8, true), ERR_NOTAVAILABLE);
    EXPECT_EQ(full->CheckDeviceType(0, DEVTYPE_HAL, FMT_X8R8G8B8, FMT_A8R8G8B8, true), OK);
    EXPECT_EQ(full->CheckDeviceType(0, DEVTYPE_HAL, FMT_X8R8G8B8, FMT_X8R8G8B8, false), OK);
    // Windowed devices must use the desktop's format.
    EXPECT_EQ(full->CheckDeviceType(0, DEVTYPE_HAL, FMT_R5G6B5, FMT_R5G6B5, true), ERR_NOTAVAILABLE);
    // Same formats as the refused call before it, with only the windowed flag cleared, so the
    // refusal came from the desktop rule and not from R5G6B5 itself.
    EXPECT_EQ(full->CheckDeviceType(0, DEVTYPE_HAL, FMT_R5G6B5, FMT_R5G6B5, false), OK);
    EXPECT_EQ(full->CheckDeviceType(0, DEVTYPE_REF, FMT_X8R8G8B8, FMT_X8R8G8B8, true), ERR_NOTAVAILABLE);
}

TEST(GfxAdapter, MultisampleLevelsPerProfile)
{
    auto minimal = MakeAdapter(ProfileKind::Minimal);
    auto full = MakeAdapter(ProfileKind::Full);
    // Starts at a value no answer here uses, so the zero expected below proves that a refused
    // query still writes its output.
    uint32_t quality = 99;
    EXPECT_EQ(minimal->CheckDeviceMultiSampleType(0, DEVTYPE_HAL, FMT_X8R8G8B8, true, 2, &quality), ERR_NOTAVAILABLE);
    EXPECT_EQ(quality, 0u);
    EXPECT_EQ(
        minimal->CheckDeviceMultiSampleType(0, DEVTYPE_HAL, FMT_X8R8G8B8, true, MULTISAMPLE_NONMASKABLE, &quality),
        ERR_NOTAVAILABLE);
    EXPECT_EQ(full->CheckDeviceMultiSampleType(0, DEVTYPE_HAL, FMT_X8R8G8B8, true, 4, &quality), OK);
    EXPECT_EQ(quality, 1u);
    // The quality pointer is optional. Level 8 is a valid request that Full does not support,
    // whereas 17 below is out of range and gives a different error.
    EXPECT_EQ(full->CheckDeviceMultiSampleType(0, DEVTYPE_HAL, FMT_X8R8G8B8, true, 8, nullptr), ERR_NOTAVAILABLE);
    EXPECT_EQ(full->CheckDeviceMultiSampleType(0, DEVTYPE_HAL, FMT_X8R8G8B8, true, MULTISAMPLE_NONMASKABLE, &quality),
              OK);
    // The value is the number of quality levels, not the highest index: one for the plain 4-sample
    // type, four for the non-maskable type.
    EXPECT_EQ(quality, 4u);
    EXPECT_EQ(full->CheckDeviceMultiSampleType(0, DEVTYPE_HAL, FMT_X8R8G8B8, true, 17, nullptr), ERR_INVALIDCALL);
}

TEST(GfxAdapter, CreateDeviceChecksVertexProcessing)
{
    auto minimal = MakeAdapter(ProfileKind::Minimal);
    PresentParameters pp = gfx_test::WindowedParameters(32, 32);
    // Begins as null so that the check after the failed creation can tell that no device was
    // handed out.
    Device *device = nullptr;
    EXPECT_EQ(minimal->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              ERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    // Passing no vertex processing flag is an error too; the adapter does not fall back to
    // software.
    EXPECT_EQ(minimal->CreateDevice(0, DEVTYPE_HAL, nullptr, 0, &pp, &device), ERR_INVALIDCALL);
    ASSERT_EQ(minimal->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), OK);
    EXPECT_EQ(device->Release(), 0u);
    auto full = MakeAdapter(ProfileKind::Full);
    ASSERT_EQ(full->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), OK);
    EXPECT_EQ(device->Release(), 0u);
}

TEST(GfxAdapter, CreateDeviceFillsWindowedParameters)
{
    auto adapter = MakeAdapter(ProfileKind::Full);
    PresentParameters pp = gfx_test::WindowedParameters(0, 0);
    Device *device = nullptr;
    // Without a window there is no client area to take the size from.
    EXPECT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              ERR_INVALIDCALL);
    pp = gfx_test::WindowedParameters(40, 30);
    // CreateDevice reads and writes these parameters. An unknown format and a zero count are
    // requests for defaults, and the caller finds the chosen values, X8R8G8B8 and 1, in the same
    // structure afterwards.
    pp.backBufferFormat = FMT_UNKNOWN;
    pp.backBufferCount = 0;
    ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), OK);
    EXPECT_EQ(pp.backBufferFormat, uint32_t(FMT_X8R8G8B8));
    EXPECT_EQ(pp.backBufferCount, 1u);
    device->Release();
    // Full screen needs a listed mode.
    pp = gfx_test::WindowedParameters(640, 480);
    pp.windowed = false;
    // The default list has 640 by 480 at 60 and 75 Hz, so this request matches an entry in size
    // and rate.
    pp.fullScreenRefreshRate = 75;
    ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), OK);
    device->Release();
    // One pixel wider matches no listed mode, and the request is refused rather than rounded to
    // the nearest one.
    pp.backBufferWidth = 641;
    EXPECT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              ERR_INVALIDCALL);
}

TEST(GfxAdapter, CallLogRecordsChecks)
{
    auto adapter = MakeAdapter(ProfileKind::Full);
    // Drops whatever was logged before this point, so the counts below cover just the two checks
    // that follow.
    adapter->Log().Clear();
    adapter->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_TEXTURE, FMT_DXT1);
    adapter->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_TEXTURE, FMT_P8);
    // Stops the test if the records are missing, since taking the last element of an empty list
    // below would be undefined.
    ASSERT_EQ(adapter->Log().Count("CheckDeviceFormat"), 2u);
    // With arguments given, only calls that match them count. The two checks differ in their last
    // argument alone, so one of the two matches.
    EXPECT_EQ(adapter->Log().Count("CheckDeviceFormat", {0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_TEXTURE, FMT_P8}), 1u);
    const CallRecord &last = adapter->Log().Records().back();
    EXPECT_EQ(last.result, ERR_NOTAVAILABLE);
    // Arguments are printed as plain numbers in call order: adapter 0, DEVTYPE_HAL 1, FMT_X8R8G8B8
    // 22, usage 0, RTYPE_TEXTURE 3, FMT_P8 41. Changing the value of such a constant breaks this
    // text.
    EXPECT_EQ(last.ToString(), "CheckDeviceFormat(0, 1, 22, 0, 3, 41) = " + std::to_string(ERR_NOTAVAILABLE));
}

// An adapter nobody asked to record its calls keeps none, nor do its devices: a game draws for
// hours, and a record of that would grow without end.
TEST(GfxAdapter, TheCallLogIsOffUnlessAskedFor)
{
    ASSERT_FALSE(AdapterConfig{}.callLog);
    AdapterConfig config;
    // Created directly instead of through MakeAdapter, so the configuration is the untouched
    // default whose callLog was just seen to be false.
    gfx_test::Ref<Adapter> adapter(Adapter::Create(kSdkVersion, config));
    ASSERT_NE(adapter, nullptr);
    PresentParameters pp = gfx_test::WindowedParameters(32, 32);
    Device *device = nullptr;
    ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), OK);
    for (int i = 0; i < 100; ++i) {
        device->SetRenderState(RS_ZENABLE, 1);
        device->Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
    }
    // By now one creation and 200 device calls have been made. The log is read through the adapter
    // and through the device, so neither may have kept anything.
    EXPECT_EQ(adapter->Log().Size(), 0u);
    EXPECT_EQ(device->Log().Size(), 0u);
    device->Release();
}

TEST(GfxAdapter, InternalChecksStayOutOfTheCallLog)
{
    // Only calls the caller made are logged, so tests can count them.
    auto adapter = MakeAdapter(ProfileKind::Full);
    adapter->Log().Clear();
    PresentParameters pp = gfx_test::WindowedParameters(32, 32);
    Device *device = nullptr;
    ASSERT_EQ(adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device), OK);
    Texture *t = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &t), OK);
    // A live texture in the default pool blocks Reset. Once it is released the same call succeeds,
    // which gives the log one failed and one successful Reset.
    ASSERT_EQ(device->Reset(&pp), ERR_INVALIDCALL);
    t->Release();
    ASSERT_EQ(device->Reset(&pp), OK);
    std::vector<std::string> names;
    for (const CallRecord &r : adapter->Log().Records())
        names.emplace_back(r.name);
    // The whole list is compared, so order and number matter. Device calls appear in the adapter's
    // log, the failed Reset is kept like the successful one, and neither the texture's Release nor
    // any check made inside CreateDevice adds an entry.
    EXPECT_EQ(names, (std::vector<std::string>{"CreateDevice", "CreateTexture", "Reset", "Reset"}));
    device->Release();
}
