/*
 * Checks how engine states, textures, lights and materials become device calls. Render states and
 * texture stage states wait in a cache until RwD3D9RenderStateFlushCache, which sends only values
 * that differ from what the device last got. Sampler states, textures, lights and the world
 * transform go out during the setting call, again only when they change. The tests therefore flush
 * before they read a render state from the device, and clear the log before they count calls, so
 * that the calls of the driver's start are left out.
 */
#include "tests/engine/d3d9/d3d9_fixture.h"

#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_state_cache.h"

using namespace d3d9_test;

namespace {

// Engine states travel as a void pointer that holds the number itself. Going through uintptr_t
// widens the 32-bit value to pointer size before the cast. States that take an address, such as
// fog density, do not use this.
void *StateValue(RwUInt32 v) { return reinterpret_cast<void *>(static_cast<uintptr_t>(v)); }

class RenderStateTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverSetup setup;
        Open(setup);
    }
};

TEST_F(RenderStateTest, AStateSetAndSetBackBeforeTheFlushSendsNothing)
{
    // The first half relies on CULL_CW, and TOP_DISABLE for stage 1, being in force after
    // start-up, so that going back to them leaves no difference to send.
    Log().Clear();
    RwD3D9SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    RwD3D9SetRenderState(gfx::RS_CULLMODE, gfx::CULL_CW);
    RwD3D9SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
    RwD3D9SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
    RwD3D9RenderStateFlushCache();
    EXPECT_EQ(Log().Size(), 0u);

    // CULL_NONE is overwritten while still queued, so the device sees only the last value.
    RwD3D9SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    RwD3D9SetRenderState(gfx::RS_CULLMODE, gfx::CULL_CCW);
    EXPECT_EQ(Log().Size(), 0u);  // queued, not sent
    RwD3D9RenderStateFlushCache();
    // The first flush emptied the queue, so this one adds no call to the count.
    RwD3D9RenderStateFlushCache();
    EXPECT_EQ(Log().Count("SetRenderState"), 1u);
    EXPECT_EQ(Log().Count("SetRenderState", {gfx::RS_CULLMODE, gfx::CULL_CCW}), 1u);
}

TEST_F(RenderStateTest, FirstStatesFollowTheDevicesOwnDefaults)
{
    // At start the caches hold "never sent" except for four states the device starts at 0.
    EXPECT_EQ(Log().Count("SetRenderState", {gfx::RS_STENCILMASK, 0xFFFFFFFFu}), 1u);
    // Fog colour is one of those four: the driver's first value is 0 as well, so there is no
    // difference to send. The pattern names just the state and so matches whatever value was sent.
    EXPECT_EQ(Log().Count("SetRenderState", {gfx::RS_FOGCOLOR}), 0u);
    EXPECT_EQ(Log().Count("SetRenderState", {gfx::RS_ZENABLE, 1}), 1u);
    Log().Clear();
    RwD3D9RenderStateRestore();  // as after a reset
    // Restoring sends the states without a separate flush. Fog colour is skipped again, which
    // shows that the caches went back to their starting contents and not to "never sent"
    // throughout.
    EXPECT_EQ(Log().Count("SetRenderState", {gfx::RS_STENCILMASK, 0xFFFFFFFFu}), 1u);
    EXPECT_EQ(Log().Count("SetRenderState", {gfx::RS_FOGCOLOR}), 0u);
    EXPECT_EQ(Log().Count("SetRenderState", {gfx::RS_AMBIENT, 0xFFFFFFFFu}), 1u);
}

TEST_F(RenderStateTest, ZTestAndZWriteCombinations)
{
    // Turning depth off on the device also stops depth writes. With the test off and writing on,
    // depth therefore stays enabled with CMP_ALWAYS, which lets every pixel pass and still writes
    // it. Only with both off does zEnable become 0. The last row repeats the first to prove the
    // way back from writing off.
    struct Case {
        bool test, write;
        RwUInt32 zEnable, zFunc, zWrite;
    } cases[] = {
        {true, true, 1, gfx::CMP_LESSEQUAL, 1}, {false, true, 1, gfx::CMP_ALWAYS, 1},
        {false, false, 0, gfx::CMP_ALWAYS, 0},  {true, false, 1, gfx::CMP_LESSEQUAL, 0},
        {true, true, 1, gfx::CMP_LESSEQUAL, 1},
    };
    for (const Case &c : cases) {
        RwRenderStateSet(rwRENDERSTATEZTESTENABLE, StateValue(c.test));
        RwRenderStateSet(rwRENDERSTATEZWRITEENABLE, StateValue(c.write));
        // Both engine states feed the same three device states, so the flush waits until both are
        // set.
        RwD3D9RenderStateFlushCache();
        RwUInt32 enable = 0;
        RwUInt32 func = 0;
        RwUInt32 write = 0;
        Device()->GetRenderState(gfx::RS_ZENABLE, &enable);
        Device()->GetRenderState(gfx::RS_ZFUNC, &func);
        Device()->GetRenderState(gfx::RS_ZWRITEENABLE, &write);
        EXPECT_EQ(enable, c.zEnable) << c.test << c.write;
        EXPECT_EQ(func, c.zFunc) << c.test << c.write;
        EXPECT_EQ(write, c.zWrite) << c.test << c.write;
        // Starts at 2, which is neither answer, so a read that stores nothing fails.
        RwUInt32 readBack = 2;
        RwRenderStateGet(rwRENDERSTATEZTESTENABLE, &readBack);
        // The engine's own flag comes back, not the device's: with the test off and writing on,
        // the device has depth enabled but this reads 0.
        EXPECT_EQ(readBack, c.test ? 1u : 0u);
    }
}

TEST_F(RenderStateTest, FilterModesTranslateThroughTheTable)
{
    // The index is the engine's filter mode and the values are device filters: 0 none, 1 point, 2
    // linear. Mode 5, for example, gives 1 here and 2 in the mip table: point sampling within a
    // level, blending between levels.
    const RwUInt32 minMag[] = {0, 1, 2, 1, 2, 1, 2};
    const RwUInt32 mip[] = {0, 0, 0, 1, 1, 2, 2};
    for (RwUInt32 index = 0; index < 7; ++index) {
        RwRenderStateSet(rwRENDERSTATETEXTUREFILTER, StateValue(index));
        RwUInt32 value = 0;
        // Read without a flush, since sampler states are not queued.
        Device()->GetSamplerState(0, gfx::SAMP_MINFILTER, &value);
        EXPECT_EQ(value, minMag[index]) << index;
        Device()->GetSamplerState(0, gfx::SAMP_MAGFILTER, &value);
        EXPECT_EQ(value, minMag[index]) << index;
        Device()->GetSamplerState(0, gfx::SAMP_MIPFILTER, &value);
        EXPECT_EQ(value, mip[index]) << index;
        RwRenderStateGet(rwRENDERSTATETEXTUREFILTER, &value);
        EXPECT_EQ(value, index);
    }
    Log().Clear();
    RwRenderStateSet(rwRENDERSTATETEXTUREFILTER, StateValue(6));  // unchanged: nothing sent
    EXPECT_EQ(Log().Count("SetSamplerState"), 0u);
}

// A filter index past the fourteen of the table (a stored texture's filter byte, or render
// state 9), a shade mode or fog type past theirs, send the first entry; fog density without an
// argument, texture stages past the eighth and states past the caches are refused.
TEST_F(RenderStateTest, ValuesPastTheirTablesSendTheFirstEntryAndPastTheCachesAreRefused)
{
    // The odd starting value keeps a read that stores nothing from passing as the expected 0.
    auto sampler = [&](RwUInt32 stage, RwUInt32 type) {
        RwUInt32 value = 0xEEEE;
        Device()->GetSamplerState(stage, type, &value);
        return value;
    };
    // Render states are queued, so the lambda flushes before it asks the device; the sampler
    // lambda has no need to.
    auto renderState = [&](RwUInt32 state) {
        RwD3D9RenderStateFlushCache();
        RwUInt32 value = 0xEEEE;
        Device()->GetRenderState(state, &value);
        return value;
    };
    // 14 is the first index past the table and 0xFF the largest a filter byte can hold.
    for (const RwUInt32 index : {14u, 0x20u, 0xFFu}) {
        // Puts non-zero filters on the stage first. Without this step, the zeros checked below
        // could be left over from the previous round.
        RwRenderStateSet(rwRENDERSTATETEXTUREFILTER, StateValue(rwTEXTUREFILTERLINEARMIPLINEAR));
        RwRenderStateSet(rwRENDERSTATETEXTUREFILTER, StateValue(index));
        EXPECT_EQ(sampler(0, gfx::SAMP_MINFILTER), 0u) << index;
        EXPECT_EQ(sampler(0, gfx::SAMP_MIPFILTER), 0u) << index;
    }
    RwRaster *const raster = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888 | rwRASTERFORMATMIPMAP);
    RwTexture *const texture = RwTextureCreate(raster);
    ASSERT_NE(texture, nullptr);
    RwTextureSetFilterMode(texture, rwTEXTUREFILTERLINEARMIPLINEAR);
    ASSERT_TRUE(RwD3D9SetTexture(texture, 2));
    // Only the low byte changes; the addressing bits above it are kept.
    texture->filterAddressing = (texture->filterAddressing & ~0xFFu) | 0x20u;  // as a stored chunk may hold
    // The texture is the one already on the stage, so the driver has to compare its sampling as
    // well as its pointer.
    ASSERT_TRUE(RwD3D9SetTexture(texture, 2));
    EXPECT_EQ(sampler(2, gfx::SAMP_MAGFILTER), 0u);
    EXPECT_EQ(sampler(2, gfx::SAMP_MIPFILTER), 0u);

    RwRenderStateSet(rwRENDERSTATESHADEMODE, StateValue(1));
    EXPECT_EQ(renderState(gfx::RS_SHADEMODE), gfx::SHADE_FLAT);
    // Flat shading was set just before, so reading 0 shows that the bad value was acted on and not
    // ignored.
    RwRenderStateSet(rwRENDERSTATESHADEMODE, StateValue(7));
    EXPECT_EQ(renderState(gfx::RS_SHADEMODE), 0u);
    RwRenderStateSet(rwRENDERSTATEFOGTYPE, StateValue(1));
    // The fog type may go to the table mode or the vertex mode, so the two are combined and one
    // non-zero value is enough.
    EXPECT_NE(renderState(gfx::RS_FOGTABLEMODE) | renderState(gfx::RS_FOGVERTEXMODE), 0u);
    RwRenderStateSet(rwRENDERSTATEFOGTYPE, StateValue(0x10009));
    EXPECT_EQ(renderState(gfx::RS_FOGTABLEMODE), 0u);
    EXPECT_EQ(renderState(gfx::RS_FOGVERTEXMODE), 0u);

    // Density is passed by address, so null leaves no number to read.
    EXPECT_FALSE(RwRenderStateSet(rwRENDERSTATEFOGDENSITY, nullptr));
    const RwUInt32 far = 0x7FFFFFFF;
    // 8 is the first stage past the last valid one, and the large value would index far outside
    // the stage arrays.
    for (const RwUInt32 stage : {8u, far}) {
        EXPECT_FALSE(RwD3D9SetTexture(texture, stage)) << stage;
        EXPECT_FALSE(RwD3D9SetTexture(nullptr, stage)) << stage;
        EXPECT_FALSE(RwD3D9SetTextureRaster(raster, stage)) << stage;
        EXPECT_EQ(RwD3D9GetTextureRaster(stage), nullptr) << stage;
    }
    Log().Clear();
    // Each of these calls has a single argument out of range, so the stage and the type are tested
    // separately.
    RwD3D9SetRenderState(far, 1);
    RwD3D9SetTextureStageState(far, gfx::TSS_COLOROP, 1);
    RwD3D9SetTextureStageState(0, far, 1);
    RwD3D9SetSamplerState(far, gfx::SAMP_MINFILTER, 1);
    RwD3D9SetSamplerState(0, far, 1);
    const gfx::Matrix identity = {};
    EXPECT_FALSE(RwD3D9SetTransform(far, &identity));
    // A value that had been queued by mistake would reach the log here.
    RwD3D9RenderStateFlushCache();
    EXPECT_EQ(Log().Size(), 0u);
    RwUInt32 value = 1;
    RwD3D9GetRenderState(far, &value);
    // An unknown state reads as 0, and the caller's variable is overwritten rather than left at 1.
    EXPECT_EQ(value, 0u);
    // The texture holds the raster and releases it too, so the raster is not destroyed separately.
    RwTextureDestroy(texture);
}

// A texture's own filter and addressing reach the stage's sampler states when it is set.
TEST_F(RenderStateTest, TextureSamplingReachesTheDevice)
{
    RwRaster *const raster = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888 | rwRASTERFORMATMIPMAP);
    ASSERT_NE(raster, nullptr);
    RwTexture *const texture = RwTextureCreate(raster);
    ASSERT_NE(texture, nullptr);
    struct Case {
        RwTextureFilterMode filter;
        RwTextureAddressMode u, v;
        RwUInt32 minMag, mip;
    };
    // U and V differ in the first three rows, so swapping the two would be noticed.
    const Case cases[] = {
        {rwTEXTUREFILTERLINEARMIPLINEAR, rwTEXTUREADDRESSCLAMP, rwTEXTUREADDRESSMIRROR, gfx::TEXF_LINEAR,
         gfx::TEXF_LINEAR},
        {rwTEXTUREFILTERMIPNEAREST, rwTEXTUREADDRESSBORDER, rwTEXTUREADDRESSCLAMP, gfx::TEXF_POINT, gfx::TEXF_POINT},
        {rwTEXTUREFILTERLINEAR, rwTEXTUREADDRESSMIRROR, rwTEXTUREADDRESSWRAP, gfx::TEXF_LINEAR, gfx::TEXF_NONE},
        {rwTEXTUREFILTERNEAREST, rwTEXTUREADDRESSWRAP, rwTEXTUREADDRESSWRAP, gfx::TEXF_POINT, gfx::TEXF_NONE},
    };
    // Stage 3 repeats the cases to show that sampling follows the stage passed in and is not tied
    // to stage 0.
    for (RwUInt32 stage : {0u, 3u}) {
        for (const Case &c : cases) {
            RwTextureSetFilterMode(texture, c.filter);
            RwTextureSetAddressingU(texture, c.u);
            RwTextureSetAddressingV(texture, c.v);
            // The same texture object serves all rows, so from the second row on only its sampling
            // fields tell the driver that something changed.
            ASSERT_TRUE(RwD3D9SetTexture(texture, stage));
            RwD3D9RenderStateFlushCache();
            RwUInt32 value = 0;
            Device()->GetSamplerState(stage, gfx::SAMP_MINFILTER, &value);
            EXPECT_EQ(value, c.minMag) << stage << " filter " << c.filter;
            Device()->GetSamplerState(stage, gfx::SAMP_MAGFILTER, &value);
            EXPECT_EQ(value, c.minMag) << stage << " filter " << c.filter;
            Device()->GetSamplerState(stage, gfx::SAMP_MIPFILTER, &value);
            EXPECT_EQ(value, c.mip) << stage << " filter " << c.filter;
            Device()->GetSamplerState(stage, gfx::SAMP_ADDRESSU, &value);
            // The engine's address modes have the same numbers as the device's, so a plain cast
            // gives the expected value.
            EXPECT_EQ(value, static_cast<RwUInt32>(c.u)) << stage;
            Device()->GetSamplerState(stage, gfx::SAMP_ADDRESSV, &value);
            EXPECT_EQ(value, static_cast<RwUInt32>(c.v)) << stage;
            EXPECT_EQ(RwD3D9GetTextureRaster(stage), raster);
        }
    }
    RwTextureDestroy(texture);
}

// The anisotropy plug-in keeps its level in a byte of the texture's plug-in data.
class AnisotropyTest : public RenderStateTest {
protected:
    // Replaces the base SetUp instead of calling it, because the driver must be opened once, with
    // the registration hook in place. Plug-in data becomes part of each texture's allocation, so
    // it has to be registered before textures exist.
    void SetUp() override
    {
        DriverSetup setup;
        setup.registerPlugins = [] { anisotropyOffset = RwTextureRegisterPlugin(4, 0x99A, nullptr, nullptr, nullptr); };
        Open(setup);
        // A failed registration gives a negative offset, and 0 is the value that switches the
        // feature off, so a usable offset lies above both.
        ASSERT_GT(anisotropyOffset, 0);
        RwD3D9SetTextureAnisotropyOffset(anisotropyOffset);
    }
    void TearDown() override
    {
        // The driver keeps the offset outside the fixture. Left set, it would make later tests
        // read an anisotropy byte from textures that have no such plug-in data.
        RwD3D9SetTextureAnisotropyOffset(0);
        RenderStateTest::TearDown();
    }
    static void SetAnisotropy(RwTexture *texture, RwUInt8 level)
    {
        // The offset counts bytes from the start of the texture structure, so the pointer is
        // turned into a byte pointer first.
        reinterpret_cast<RwUInt8 *>(texture)[anisotropyOffset] = level;
    }
    // Static so that the registration lambda can store into it without capturing the fixture; -1
    // stands for not registered.
    inline static RwInt32 anisotropyOffset = -1;
};

TEST_F(AnisotropyTest, AnisotropicTexturesUseTheSecondHalfOfTheTable)
{
    RwRaster *const raster = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888);
    RwTexture *const texture = RwTextureCreate(raster);
    RwTextureSetFilterMode(texture, rwTEXTUREFILTERLINEARMIPLINEAR);
    RwTextureSetAddressing(texture, rwTEXTUREADDRESSCLAMP);
    // With the plain table this filter mode gives linear minification; a level of 4 turns that
    // into anisotropic and is itself sent as the stage's maximum.
    SetAnisotropy(texture, 4);
    Log().Clear();
    RwD3D9SetTexture(texture, 1);
    EXPECT_EQ(Log().Count("SetSamplerState", {1, gfx::SAMP_MAXANISOTROPY, 4}), 1u);
    EXPECT_EQ(Log().Count("SetSamplerState", {1, gfx::SAMP_MINFILTER, gfx::TEXF_ANISOTROPIC}), 1u);
    // The full profile has no anisotropic magnification.
    EXPECT_EQ(Log().Count("SetSamplerState", {1, gfx::SAMP_MAGFILTER, gfx::TEXF_LINEAR}), 1u);
    EXPECT_EQ(Log().Count("SetSamplerState", {1, gfx::SAMP_MIPFILTER, gfx::TEXF_LINEAR}), 1u);
    EXPECT_EQ(Log().Count("SetSamplerState", {1, gfx::SAMP_ADDRESSU, gfx::TADDRESS_CLAMP}), 1u);
    EXPECT_EQ(Log().Count("SetTexture", {1}), 1u);
    EXPECT_EQ(RwD3D9GetTextureRaster(1), raster);
    Log().Clear();
    RwD3D9SetTexture(texture, 1);  // the same again sends nothing
    EXPECT_EQ(Log().Size(), 0u);
    // Takes the texture off the stage before it is destroyed.
    RwD3D9SetTexture(nullptr, 1);
    EXPECT_EQ(RwD3D9GetTextureRaster(1), nullptr);
    RwTextureDestroy(texture);
}

TEST_F(RenderStateTest, TextureAlphaAndVertexAlphaShareTheBlendSwitch)
{
    // The 888 format has no alpha channel and 8888 has one; that is what makes the driver ask for
    // blending.
    RwRaster *const opaque = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888);
    RwRaster *const alpha = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    // Flushes first, because the blend switch is a queued render state.
    auto blend = [this] {
        RwD3D9RenderStateFlushCache();
        RwUInt32 value = 0;
        Device()->GetRenderState(gfx::RS_ALPHABLENDENABLE, &value);
        return value;
    };
    RwRenderStateSet(rwRENDERSTATETEXTURERASTER, opaque);
    EXPECT_EQ(blend(), 0u);
    RwRenderStateSet(rwRENDERSTATETEXTURERASTER, alpha);
    EXPECT_EQ(blend(), 1u);
    // Blending is on while the texture or the vertices want it. From here the pair goes from
    // texture and vertex, to vertex only, to neither, and the switch reads 1, then 0.
    RwRenderStateSet(rwRENDERSTATEVERTEXALPHAENABLE, StateValue(1));
    RwRenderStateSet(rwRENDERSTATETEXTURERASTER, opaque);
    EXPECT_EQ(blend(), 1u);  // vertex alpha still wants it
    RwRenderStateSet(rwRENDERSTATEVERTEXALPHAENABLE, StateValue(0));
    EXPECT_EQ(blend(), 0u);
    RwRasterDestroy(opaque);
    RwRasterDestroy(alpha);
}

TEST_F(RenderStateTest, EngineStatesReadBack)
{
    // The combined state sets both directions, so U and V agree and it can be read back.
    RwRenderStateSet(rwRENDERSTATETEXTUREADDRESS, StateValue(gfx::TADDRESS_MIRROR));
    RwUInt32 value = 0;
    EXPECT_TRUE(RwRenderStateGet(rwRENDERSTATETEXTUREADDRESS, &value));
    EXPECT_EQ(value, static_cast<RwUInt32>(gfx::TADDRESS_MIRROR));
    RwRenderStateSet(static_cast<RwRenderState>(rwRENDERSTATETEXTUREADDRESSU), StateValue(gfx::TADDRESS_CLAMP));
    // Now U is clamp while V is still mirror, so no single answer exists: the read returns false
    // and stores 0. Starting at 7 proves that the 0 was stored.
    value = 7;
    EXPECT_FALSE(RwRenderStateGet(rwRENDERSTATETEXTUREADDRESS, &value));
    EXPECT_EQ(value, 0u);
    RwReal density = 0.25f;
    // A float does not go through StateValue: the state takes the address of the number, and
    // reading writes into a float as well.
    EXPECT_TRUE(RwRenderStateSet(static_cast<RwRenderState>(rwRENDERSTATEFOGDENSITY), &density));
    RwReal readDensity = 0;
    RwRenderStateGet(static_cast<RwRenderState>(rwRENDERSTATEFOGDENSITY), &readDensity);
    EXPECT_EQ(readDensity, 0.25f);
    // State numbers the driver does not handle are refused with false, here once for setting and
    // once for reading.
    EXPECT_FALSE(RwRenderStateSet(static_cast<RwRenderState>(18), StateValue(1)));
    EXPECT_FALSE(RwRenderStateGet(static_cast<RwRenderState>(31), &value));
}

TEST_F(RenderStateTest, FogNeedsTheCaps)
{
    // The capabilities sit in the shared device record, so a full copy is kept to put back.
    const gfx::Caps saved = rwD3D9Device.caps;
    rwD3D9Device.caps.rasterCaps &= ~(gfx::PRASTERCAPS_FOGVERTEX | gfx::PRASTERCAPS_FOGTABLE);
    RwRenderStateSet(rwRENDERSTATEFOGENABLE, StateValue(1));
    // Starts at 1, so the 0 expected below must have been stored by the read.
    RwUInt32 value = 1;
    RwRenderStateGet(rwRENDERSTATEFOGENABLE, &value);
    EXPECT_EQ(value, 0u);
    rwD3D9Device.caps = saved;
    // The same request now succeeds, so it was the missing capability bits that held fog off.
    RwRenderStateSet(rwRENDERSTATEFOGENABLE, StateValue(1));
    RwRenderStateGet(rwRENDERSTATEFOGENABLE, &value);
    EXPECT_EQ(value, 1u);
}

TEST_F(RenderStateTest, LightsAndWorldTransformAreSentOnlyWhenTheyChange)
{
    Log().Clear();
    EXPECT_TRUE(RwD3D9EnableLight(5, 1));  // never set: nothing happens
    EXPECT_EQ(Log().Size(), 0u);
    gfx::Light light;
    light.type = gfx::LIGHT_DIRECTIONAL;
    light.direction = {0, 0, 1};
    light.diffuse = {1, 1, 1, 1};
    EXPECT_TRUE(RwD3D9SetLight(2, &light));
    // The stored light therefore counts as equal and the second call sends nothing.
    light.specular = {0.5f, 0, 0, 0};  // not compared
    EXPECT_TRUE(RwD3D9SetLight(2, &light));
    EXPECT_EQ(Log().Count("SetLight"), 1u);
    // The search ignores specular in the same way and finds the light at index 2, where it was
    // set.
    EXPECT_EQ(RwD3D9FindSimilarLight(&light), 2);
    EXPECT_TRUE(RwD3D9EnableLight(2, 1));
    EXPECT_TRUE(RwD3D9EnableLight(2, 1));
    EXPECT_EQ(Log().Count("LightEnable"), 1u);

    Log().Clear();
    RwMatrix identity;
    RwMatrixSetIdentity(&identity);
    RwD3D9SetTransformWorld(&identity);
    RwD3D9SetTransformWorld(&identity);
    // Null stands for the identity matrix, which is already current, so three calls lead to one
    // transform sent.
    RwD3D9SetTransformWorld(nullptr);
    EXPECT_EQ(Log().Count("SetTransform", {gfx::TS_WORLD}), 1u);
    RwMatrix moved = identity;
    moved.pos = {1, 2, 3};
    // The copy also took over the flag that marks an identity matrix. It has to be cleared once
    // the position changes, or the matrix could still be taken for identity.
    moved.flags = 0;
    RwD3D9SetTransformWorld(&moved);
    RwD3D9SetTransformWorld(&moved);
    RwD3D9SetTransformWorld(&identity);
    // The count runs on from the earlier 1: the moved matrix adds one, its repeat none, and going
    // back to identity one more.
    EXPECT_EQ(Log().Count("SetTransform", {gfx::TS_WORLD}), 3u);
}

// The render states of a material are put back even when the material itself is the one last
// set (and so not sent again): an object that no light reaches zeroes the ambient state between
// two materials, and a lit material must not come out without its ambient light.
TEST_F(RenderStateTest, SurfacePropertiesPutTheirRenderStatesBackWhenTheMaterialIsCached)
{
    struct Case {
        RwUInt32 flags;
        RwRGBA colour;
        RwUInt32 ambient, colourVertex, ambientSource, emissiveSource;
    };
    // The last row traces the colour: 200, 100, 50 are C8, 64, 32 in hex, and with alpha 255 on
    // top the ambient state becomes 0xFFC86432. The row before has the same colour, but with flags
    // 0x40 alone the ambient state stays white.
    const Case cases[] = {
        {0x00, {255, 255, 255, 255}, 0xFFFFFFFFu, 0, gfx::MCS_MATERIAL, gfx::MCS_MATERIAL},
        {0x08, {255, 255, 255, 255}, 0xFFFFFFFFu, 1, gfx::MCS_MATERIAL, gfx::MCS_COLOR1},
        {0x40, {200, 100, 50, 255}, 0xFFFFFFFFu, 0, gfx::MCS_MATERIAL, gfx::MCS_MATERIAL},
        {0x48, {200, 100, 50, 255}, 0xFFC86432u, 1, gfx::MCS_COLOR1, gfx::MCS_MATERIAL},
    };
    const RwSurfaceProperties properties = {1.0f, 0.0f, 1.0f};
    for (const Case &c : cases) {
        // Makes this material the last one set, so the second call below finds it cached.
        EXPECT_TRUE(RwD3D9SetSurfaceProperties(&properties, &c.colour, c.flags));
        // Spoils all four states with values the row does not expect: ambient 0, the vertex colour
        // switch flipped by the exclusive or, and both sources on MCS_COLOR2.
        RwD3D9SetRenderState(gfx::RS_AMBIENT, 0);
        RwD3D9SetRenderState(gfx::RS_COLORVERTEX, c.colourVertex ^ 1);
        RwD3D9SetRenderState(gfx::RS_AMBIENTMATERIALSOURCE, gfx::MCS_COLOR2);
        RwD3D9SetRenderState(gfx::RS_EMISSIVEMATERIALSOURCE, gfx::MCS_COLOR2);
        // Sends the spoiled values to the device. If they were only queued, the next call could
        // cancel them there and the test would prove less.
        RwD3D9RenderStateFlushCache();
        Log().Clear();
        EXPECT_TRUE(RwD3D9SetSurfaceProperties(&properties, &c.colour, c.flags));
        RwD3D9RenderStateFlushCache();
        // No material went out, so the states checked below were put back on the cached path.
        EXPECT_EQ(Log().Count("SetMaterial"), 0u) << c.flags;
        RwUInt32 ambient = 0, colourVertex = 0, ambientSource = 0, emissiveSource = 0;
        Device()->GetRenderState(gfx::RS_AMBIENT, &ambient);
        Device()->GetRenderState(gfx::RS_COLORVERTEX, &colourVertex);
        Device()->GetRenderState(gfx::RS_AMBIENTMATERIALSOURCE, &ambientSource);
        Device()->GetRenderState(gfx::RS_EMISSIVEMATERIALSOURCE, &emissiveSource);
        EXPECT_EQ(ambient, c.ambient) << c.flags;
        EXPECT_EQ(colourVertex, c.colourVertex) << c.flags;
        EXPECT_EQ(ambientSource, c.ambientSource) << c.flags;
        EXPECT_EQ(emissiveSource, c.emissiveSource) << c.flags;
    }
}

}  // namespace
