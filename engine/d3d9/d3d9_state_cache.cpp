// The device state caches. Render and texture-stage states are queued when they change and
// sent at the flush when they differ from what the device holds; a state off the queue
// always holds the device's value. Sampler states, transforms, lights and materials are
// sent at once, but only when they change.
#include "engine/d3d9/d3d9_state_cache.h"

#include <cassert>
#include <cstring>

#include "engine/core/freelist.h"
#include "engine/core/matrix.h"
#include "engine/core/memory.h"
#include "engine/d3d9/d3d9_device.h"

namespace {

// Setters compare each request with a remembered copy and do nothing when it matches, so callers
// can repeat states freely between draws. RwD3D9RenderStateFlushCache has to run before a draw
// that depends on queued render or stage states; the other kinds reach the device inside their
// setters. The Force functions skip the comparison and bring the copy into line with what they
// send. RwD3D9SetSurfaceProperties builds on both paths, queuing render states and sending a
// material computed from the shared ambient light. The reset functions must run before the setters
// are used: they mark remembered values as unknown and create the list that transform slots come
// from.
constexpr RwUInt32 numRenderStates = 210;
// These sizes bound arrays indexed directly by the device's own state numbers, so each is one more
// than the highest number accepted. The public setters and getters check against them before
// indexing.
constexpr RwUInt32 numStages = rwD3D9NUMTEXTURESTAGES;
constexpr RwUInt32 numStageTypes = 33;
constexpr RwUInt32 numSamplerTypes = 14;
constexpr RwUInt32 numTransforms = 260;
// Marks a value the device is not known to hold. A first request for any other value differs from
// it and is therefore queued or sent.
constexpr RwUInt32 unsent = 0xFFFFFFFFu;
constexpr RwUInt32 matrixHint = 0x30411;
constexpr RwUInt32 lightHint = 0x1030411;

// value is the latest request and deviceValue the last one sent. A state that goes 1, 2, 1 between
// flushes is queued once and then sends nothing, because both fields are 1 again at the flush.
// queued is true exactly while the state's index sits in its queue.
struct CachedState {
    RwUInt32 value;
    bool queued;
    RwUInt32 deviceValue;
};

// enabled is kept apart from the light's data, so replacing the light leaves its on or off state
// alone.
struct CachedLight {
    gfx::Light light;
    RwUInt32 enabled;
};

CachedState renderStates[numRenderStates];
RwUInt32 renderQueue[numRenderStates];
RwUInt32 renderQueueCount = 0;
CachedState stageStates[numStages][numStageTypes];
// Each entry packs a pair as stage * numStageTypes + type. Stage 2, type 5 is stored as 71, and 71
// / 33 = 2 and 71 % 33 = 5 give the pair back.
RwUInt32 stageQueue[numStages * numStageTypes];
RwUInt32 stageQueueCount = 0;
RwUInt32 samplerStates[numStages][numSamplerTypes];
// A slot stays null until its transform is first set; RwD3D9GetTransform reads a null slot as
// identity.
gfx::Matrix *transforms[numTransforms];
// True only when the world slot holds an identity set through a null or identity-flagged matrix.
// It spares RwD3D9SetTransformWorld from building and comparing a matrix for repeated identities.
bool worldIsIdentity = false;
RwFreeList *matrixFreeList = nullptr;
CachedLight *lights = nullptr;
RwInt32 numLights = 0;
gfx::Material materialCache;
// The inputs of the last material that RwD3D9SetSurfaceProperties built. Comparing inputs avoids
// computing the material just to find it unchanged.
struct {
    RwReal ambient, diffuse;
    RwUInt32 colour, flags;
    RwReal lightRed, lightGreen, lightBlue;
} surfaceCache;
RwReal ambientLight[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Read afresh at each use rather than copied, so a replaced device is picked up. It can be null,
// which is why callers test it first.
gfx::Device *Device() { return rwD3D9Device.device; }

// Compares only the fields that matter to the light's type: a directional light's position is
// ignored, for example. Lights that differ only in a field not compared count as equal, so
// RwD3D9SetLight sends nothing for them, while RwD3D9ForceLight does.
bool LightsEqual(const gfx::Light &a, const gfx::Light &b)
{
    if (a.type != b.type || a.diffuse.r != b.diffuse.r || a.diffuse.g != b.diffuse.g || a.diffuse.b != b.diffuse.b) {
        return false;
    }
    auto same = [](const gfx::Vector3 &u, const gfx::Vector3 &v) { return u.x == v.x && u.y == v.y && u.z == v.z; };
    switch (a.type) {
    case gfx::LIGHT_POINT:
        return same(a.position, b.position) && a.range == b.range;
    case gfx::LIGHT_SPOT:
        return same(a.position, b.position) && same(a.direction, b.direction) && a.range == b.range &&
               a.theta == b.theta && a.phi == b.phi;
    case gfx::LIGHT_DIRECTIONAL:
        return same(a.direction, b.direction);
    default:
        return true;
    }
}

gfx::Matrix IdentityMatrix()
{
    gfx::Matrix m;
    for (int i = 0; i < 4; ++i) {
        m.m[i][i] = 1.0f;
    }
    return m;
}

// Compares bits, not numbers: 0.0 and -0.0 count as different, which costs no more than an extra
// send.
bool SameMatrix(const gfx::Matrix &a, const gfx::Matrix &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Takes a matrix from the free list on a slot's first use. The caller must have checked the index
// and must fill a new slot, since nothing is written to it here. Returns null when there is no
// free list or the allocation fails.
gfx::Matrix *SlotMatrix(RwUInt32 state)
{
    if (!transforms[state] && matrixFreeList) {
        transforms[state] = static_cast<gfx::Matrix *>(RwEngineFreeListAlloc(matrixFreeList, matrixHint));
    }
    return transforms[state];
}

}  // namespace

void rwD3D9StateCachesReset()
{
    for (RwUInt32 i = 0; i < numRenderStates; ++i) {
        renderStates[i].deviceValue = unsent;
    }
    // All bits set is a usable value for these four, so they cannot start at the unsent mark.
    // RwD3D9SetSurfaceProperties asks for an ambient of 0xFFFFFFFF; against unsent that first
    // request would look already in place and never be queued.
    renderStates[gfx::RS_FOGCOLOR].deviceValue = 0;
    renderStates[gfx::RS_AMBIENT].deviceValue = 0;
    renderStates[gfx::RS_STENCILMASK].deviceValue = 0;
    renderStates[gfx::RS_STENCILWRITEMASK].deviceValue = 0;
    for (RwUInt32 i = 0; i < numRenderStates; ++i) {
        renderStates[i].value = renderStates[i].deviceValue;
        renderStates[i].queued = false;
    }
    renderQueueCount = 0;
    for (auto &stage : stageStates) {
        for (CachedState &s : stage) {
            s = {unsent, false, unsent};
        }
    }
    stageQueueCount = 0;
    for (auto &sampler : samplerStates) {
        for (RwUInt32 &v : sampler) {
            v = unsent;
        }
    }
    std::memset(static_cast<void *>(&materialCache), 0, sizeof materialCache);
    std::memset(static_cast<void *>(&surfaceCache), 0, sizeof surfaceCache);
}

void rwD3D9StateCachesClose()
{
    // The flags must be cleared along with the queue. The setters queue a state only when its flag
    // is off, so a flag left on would keep that state out of the emptied queue.
    for (RwUInt32 i = 0; i < renderQueueCount; ++i) {
        renderStates[renderQueue[i]].queued = false;
    }
    renderQueueCount = 0;
    for (RwUInt32 i = 0; i < stageQueueCount; ++i) {
        stageStates[stageQueue[i] / numStageTypes][stageQueue[i] % numStageTypes].queued = false;
    }
    stageQueueCount = 0;
}

void RwD3D9SetRenderState(RwUInt32 state, RwUInt32 value)
{
    if (state >= numRenderStates) {
        return;
    }
    CachedState &s = renderStates[state];
    if (s.value != value) {
        s.value = value;
        // A state already queued only has its value replaced; the flush reads the value then, so
        // the last request wins.
        if (!s.queued) {
            assert(renderQueueCount < numRenderStates);  // each state is queued at most once
            s.queued = true;
            renderQueue[renderQueueCount++] = state;
        }
    }
}

// Gives the latest request, even one still waiting for the flush. A state not set since the reset
// reads as its starting mark, and a number out of range reads as 0.
void RwD3D9GetRenderState(RwUInt32 state, void *value)
{
    *static_cast<RwUInt32 *>(value) = state < numRenderStates ? renderStates[state].value : 0;
}

void RwD3D9SetTextureStageState(RwUInt32 stage, RwUInt32 type, RwUInt32 value)
{
    if (stage >= numStages || type >= numStageTypes) {
        return;
    }
    CachedState &s = stageStates[stage][type];
    if (s.value != value) {
        s.value = value;
        if (!s.queued) {
            // The queue has one place for each stage and type pair, and the flag admits each pair
            // once, so the count stays within the array.
            assert(stageQueueCount < numStages * numStageTypes);
            s.queued = true;
            stageQueue[stageQueueCount++] = stage * numStageTypes + type;
        }
    }
}

void RwD3D9GetTextureStageState(RwUInt32 stage, RwUInt32 type, void *value)
{
    *static_cast<RwUInt32 *>(value) = stage < numStages && type < numStageTypes ? stageStates[stage][type].value : 0;
}

void RwD3D9SetSamplerState(RwUInt32 sampler, RwUInt32 type, RwUInt32 value)
{
    if (sampler >= numStages || type >= numSamplerTypes) {
        return;
    }
    if (samplerStates[sampler][type] != value) {
        samplerStates[sampler][type] = value;
        if (Device()) {
            Device()->SetSamplerState(sampler, type, value);
        }
    }
}

void RwD3D9GetSamplerState(RwUInt32 sampler, RwUInt32 type, void *value)
{
    *static_cast<RwUInt32 *>(value) = sampler < numStages && type < numSamplerTypes ? samplerStates[sampler][type] : 0;
}

// Sends at once, whatever the cache holds. If the state is also queued it stays there, but both
// fields now agree, so the flush passes over it. Returns 0 and leaves the cache alone when the
// number is out of range or there is no device.
RwBool RwD3D9ForceRenderState(RwUInt32 state, RwUInt32 value)
{
    if (state >= numRenderStates || !Device()) {
        return 0;
    }
    renderStates[state].value = value;
    renderStates[state].deviceValue = value;
    return gfx::Succeeded(Device()->SetRenderState(state, value));
}

RwBool RwD3D9ForceTextureStageState(RwUInt32 stage, RwUInt32 type, RwUInt32 value)
{
    if (stage >= numStages || type >= numStageTypes || !Device()) {
        return 0;
    }
    stageStates[stage][type].value = value;
    stageStates[stage][type].deviceValue = value;
    return gfx::Succeeded(Device()->SetTextureStageState(stage, type, value));
}

RwBool RwD3D9ForceSamplerState(RwUInt32 sampler, RwUInt32 type, RwUInt32 value)
{
    if (sampler >= numStages || type >= numSamplerTypes || !Device()) {
        return 0;
    }
    samplerStates[sampler][type] = value;
    return gfx::Succeeded(Device()->SetSamplerState(sampler, type, value));
}

void RwD3D9RenderStateFlushCache()
{
    for (RwUInt32 i = 0; i < renderQueueCount; ++i) {
        CachedState &s = renderStates[renderQueue[i]];
        assert(s.queued);
        // Cleared even when nothing is sent, so that a later change can queue the state again.
        s.queued = false;
        if (s.value != s.deviceValue) {
            s.deviceValue = s.value;
            if (Device()) {
                Device()->SetRenderState(renderQueue[i], s.value);
            }
        }
    }
    renderQueueCount = 0;
    for (RwUInt32 i = 0; i < stageQueueCount; ++i) {
        const RwUInt32 stage = stageQueue[i] / numStageTypes;
        const RwUInt32 type = stageQueue[i] % numStageTypes;
        CachedState &s = stageStates[stage][type];
        assert(s.queued);
        s.queued = false;
        if (s.value != s.deviceValue) {
            s.deviceValue = s.value;
            if (Device()) {
                Device()->SetTextureStageState(stage, type, s.value);
            }
        }
    }
    stageQueueCount = 0;
}

RwBool RwD3D9SetTransform(RwUInt32 state, const gfx::Matrix *matrix)
{
    if (state >= numTransforms) {
        return 0;
    }
    // Null stands for identity, and the rest of the function treats it like any other matrix.
    const gfx::Matrix value = matrix ? *matrix : IdentityMatrix();
    if (transforms[state] && SameMatrix(*transforms[state], value)) {
        return 1;
    }
    gfx::Matrix *const slot = SlotMatrix(state);
    if (!slot) {
        return 0;
    }
    *slot = value;
    if (state == gfx::TS_WORLD) {
        worldIsIdentity = matrix == nullptr;
    }
    // Without a device the matrix is still stored, but the result is 0.
    return Device() && gfx::Succeeded(Device()->SetTransform(state, slot));
}

void RwD3D9GetTransform(RwUInt32 state, gfx::Matrix *matrix)
{
    if (!matrix) {
        return;
    }
    *matrix = state < numTransforms && transforms[state] ? *transforms[state] : IdentityMatrix();
}

RwBool RwD3D9SetTransformWorld(const RwMatrix *matrix)
{
    gfx::Matrix *const slot = SlotMatrix(gfx::TS_WORLD);
    if (!slot) {
        return 0;
    }
    // The identity flag is trusted without looking at the elements, so code that edits a matrix
    // must keep its flags true.
    if (!matrix || (matrix->flags & rwMATRIXINTERNALIDENTITY)) {
        if (!worldIsIdentity) {
            *slot = IdentityMatrix();
            if (Device()) {
                Device()->SetTransform(gfx::TS_WORLD, slot);
            }
            worldIsIdentity = true;
        }
        return 1;
    }
    gfx::Matrix m;
    // The engine matrix has three components per row, so the fourth column is filled in: 0 for the
    // three axes and 1 for the position. A position of (5, 6, 7) becomes the last row 5, 6, 7, 1.
    const RwV3d *rows[4] = {&matrix->right, &matrix->up, &matrix->at, &matrix->pos};
    for (int r = 0; r < 4; ++r) {
        m.m[r][0] = rows[r]->x;
        m.m[r][1] = rows[r]->y;
        m.m[r][2] = rows[r]->z;
        m.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    // After an identity the new matrix is sent without comparing; otherwise only a difference in
    // bits sends it.
    if (worldIsIdentity || !SameMatrix(*slot, m)) {
        *slot = m;
        if (Device()) {
            Device()->SetTransform(gfx::TS_WORLD, slot);
        }
        worldIsIdentity = false;
    }
    return 1;
}

void rwD3D9TransformCacheReset()
{
    if (!matrixFreeList) {
        matrixFreeList = RwFreeListCreate(sizeof(gfx::Matrix), 15, 16, 0x30411);
    } else {
        // Matrices go back to the list before it is purged, and the loop below then clears the
        // pointers so that no slot refers to a returned matrix.
        for (gfx::Matrix *&slot : transforms) {
            if (slot) {
                RwEngineFreeListFree(matrixFreeList, slot);
            }
        }
        RwFreeListPurge(matrixFreeList);
    }
    for (gfx::Matrix *&slot : transforms) {
        slot = nullptr;
    }
    gfx::Matrix *const world = SlotMatrix(gfx::TS_WORLD);
    // Filling the slot gives the comparison in RwD3D9SetTransformWorld a real matrix to read. The
    // flag stays false, so the next identity set there is still sent.
    if (world) {
        *world = IdentityMatrix();
    }
    worldIsIdentity = false;
}

// Slots are returned and cleared before the list is destroyed. Until the next
// rwD3D9TransformCacheReset, setting a transform fails with 0 and reading one gives identity.
void rwD3D9TransformCacheClose()
{
    if (matrixFreeList) {
        for (gfx::Matrix *&slot : transforms) {
            if (slot) {
                RwEngineFreeListFree(matrixFreeList, slot);
            }
            slot = nullptr;
        }
        RwFreeListDestroy(matrixFreeList);
        matrixFreeList = nullptr;
    }
}

RwBool RwD3D9SetLight(RwInt32 index, const gfx::Light *light)
{
    if (index < 0) {
        return 0;
    }
    // The range test comes first because lights is null while no light has been stored.
    if (index < numLights && LightsEqual(lights[index].light, *light)) {
        return 1;
    }
    return RwD3D9ForceLight(index, light);
}

RwBool RwD3D9ForceLight(RwInt32 index, const gfx::Light *light)
{
    if (index < 0) {
        return 0;
    }
    // The array grows to just fit the index. With 2 lights and index 5 it becomes 6 records;
    // records 2 to 5 are zeroed, hence disabled, and numLights becomes 6. If the allocation fails,
    // lights and numLights keep their old values.
    if (index >= numLights) {
        const size_t bytes = static_cast<size_t>(index + 1) * sizeof(CachedLight);
        auto *const grown = static_cast<CachedLight *>(lights ? RwRealloc(lights, bytes, lightHint)
                                                              : RwMalloc(bytes, lightHint & 0xFFFFFF));
        if (!grown) {
            return 0;
        }
        lights = grown;
        for (RwInt32 i = numLights; i <= index; ++i) {
            std::memset(static_cast<void *>(&lights[i]), 0, sizeof(CachedLight));
        }
        numLights = index + 1;
    }
    lights[index].light = *light;
    return Device() && gfx::Succeeded(Device()->SetLight(static_cast<RwUInt32>(index), light));
}

void RwD3D9GetLight(RwInt32 index, gfx::Light *light)
{
    if (index >= 0 && index < numLights) {
        *light = lights[index].light;
    } else {
        std::memset(static_cast<void *>(light), 0, sizeof *light);
    }
}

RwBool RwD3D9EnableLight(RwInt32 index, RwBool enable)
{
    // A light must be stored before it can be enabled; an index past the array reports success and
    // changes nothing.
    if (index < 0 || index >= numLights) {
        return 1;
    }
    const RwUInt32 flag = enable ? 1 : 0;
    if (lights[index].enabled == flag) {
        return 1;
    }
    lights[index].enabled = flag;
    return Device() && gfx::Succeeded(Device()->LightEnable(static_cast<RwUInt32>(index), flag != 0));
}

// Returns the lowest matching index, by the same type-dependent comparison as RwD3D9SetLight and
// whether or not the light is enabled, or -1 when none matches.
RwInt32 RwD3D9FindSimilarLight(const gfx::Light *light)
{
    for (RwInt32 i = 0; i < numLights; ++i) {
        if (LightsEqual(lights[i].light, *light)) {
            return i;
        }
    }
    return -1;
}

// Keeps the memory for reuse. The next RwD3D9ForceLight resizes it and zeroes records from index
// 0, so old lights and enabled flags do not come back. The device is not told.
void rwD3D9LightCacheEmpty() { numLights = 0; }

void rwD3D9LightCacheFree()
{
    if (lights) {
        RwFree(lights);
    }
    lights = nullptr;
    numLights = 0;
}

// Sends each light and its enabled flag without comparing, because the records describe what was
// set earlier, not what the device holds after a reset.
void rwD3D9LightsRestore()
{
    for (RwInt32 i = 0; i < numLights && Device(); ++i) {
        Device()->SetLight(static_cast<RwUInt32>(i), &lights[i].light);
        Device()->LightEnable(static_cast<RwUInt32>(i), lights[i].enabled != 0);
    }
}

RwBool RwD3D9SetMaterial(const gfx::Material *material)
{
    if (std::memcmp(&materialCache, material, sizeof materialCache) == 0) {
        return 1;
    }
    materialCache = *material;
    surfaceCache.flags = 0;
    return Device() && gfx::Succeeded(Device()->SetMaterial(material));
}

// Clip planes are not remembered, so each call goes to the device when there is one.
RwBool RwD3D9SetClipPlane(RwUInt32 index, const RwReal *plane)
{
    return Device() && gfx::Succeeded(Device()->SetClipPlane(index, plane));
}

// Hands out the array itself for callers to write. RwD3D9SetSurfaceProperties compares its red,
// green and blue with those last used, so a change takes effect at the next call there.
RwReal *rwD3D9AmbientLightColour() { return ambientLight; }

RwBool RwD3D9SetSurfaceProperties(const RwSurfaceProperties *properties, const RwRGBA *color, RwUInt32 flags)
{
    // Red is in the low byte here, while argb below has the order the device expects. Red 255,
    // green 128, blue 0, alpha 255 gives 0xFF0080FF here and 0xFFFF8000 there. This one serves
    // only for comparing.
    const RwUInt32 colour = RwUInt32(color->red) | (RwUInt32(color->green) << 8) | (RwUInt32(color->blue) << 16) |
                            (RwUInt32(color->alpha) << 24);
    const RwUInt32 masked = flags & 0x48;
    const bool prelit = (flags & 0x08) != 0;
    // Opaque white would multiply everything by one, so it takes the simpler unmodulated path.
    const bool modulate = (flags & 0x40) && colour != 0xFFFFFFFFu;
    const RwUInt32 argb =
        (RwUInt32(color->alpha) << 24) | (RwUInt32(color->red) << 16) | (RwUInt32(color->green) << 8) | color->blue;
    // The render states that go with the material are sent even when the material itself is the
    // cached one: between two materials other drawing changes them (an object that no light
    // reaches zeroes the ambient state), and the state cache drops what is already in place.
    if (modulate && prelit) {
        // The device multiplies the ambient state by the ambient source. With the vertex colour as
        // source and the material colour as state, the product is the prelit colour tinted by the
        // material. That uses up the ambient term, so the ambient light travels in the emissive
        // colour below.
        RwD3D9SetRenderState(gfx::RS_AMBIENT, argb);
        RwD3D9SetRenderState(gfx::RS_COLORVERTEX, 1);
        RwD3D9SetRenderState(gfx::RS_AMBIENTMATERIALSOURCE, gfx::MCS_COLOR1);
        RwD3D9SetRenderState(gfx::RS_EMISSIVEMATERIALSOURCE, gfx::MCS_MATERIAL);
    } else {
        // With a white ambient state the material's ambient colour passes through unchanged and
        // carries the ambient light. Prelit vertex colours, if present, are added through the
        // emissive source instead.
        RwD3D9SetRenderState(gfx::RS_AMBIENT, 0xFFFFFFFFu);
        RwD3D9SetRenderState(gfx::RS_COLORVERTEX, prelit && !modulate ? 1 : 0);
        RwD3D9SetRenderState(gfx::RS_AMBIENTMATERIALSOURCE, gfx::MCS_MATERIAL);
        RwD3D9SetRenderState(gfx::RS_EMISSIVEMATERIALSOURCE,
                             prelit && !modulate ? gfx::MCS_COLOR1 : gfx::MCS_MATERIAL);
    }
    // The ambient light is part of the comparison because it is multiplied into the material; the
    // same surface under a different ambient needs a new one.
    if (surfaceCache.diffuse == properties->diffuse && surfaceCache.ambient == properties->ambient &&
        surfaceCache.colour == colour && surfaceCache.flags == masked && surfaceCache.lightRed == ambientLight[0] &&
        surfaceCache.lightGreen == ambientLight[1] && surfaceCache.lightBlue == ambientLight[2]) {
        return 1;
    }
    surfaceCache = {properties->ambient, properties->diffuse, colour,         masked,
                    ambientLight[0],     ambientLight[1],     ambientLight[2]};
    gfx::Material m;
    if (modulate) {
        const RwReal d = properties->diffuse;
        m.diffuse = {d * color->red / 255.0f, d * color->green / 255.0f, d * color->blue / 255.0f,
                     color->alpha / 255.0f};
        // The division by 255 is folded into the factor. With ambient 1.0, red 51 and an ambient
        // light of 0.5, the tinted red is 51 / 255 * 0.5 = 0.1.
        const RwReal k = properties->ambient / 255.0f;
        const gfx::ColorValue tinted = {k * color->red * ambientLight[0], k * color->green * ambientLight[1],
                                        k * color->blue * ambientLight[2], 1.0f};
        if (prelit) {
            m.ambient = {0.0f, 0.0f, 0.0f, 1.0f};
            m.emissive = tinted;
        } else {
            m.ambient = tinted;
            m.emissive = {0.0f, 0.0f, 0.0f, 1.0f};
        }
    } else {
        const RwReal d = properties->diffuse;
        // The colour plays no part on this path, including its alpha: the diffuse alpha is 1 even
        // when the colour given is translucent.
        m.diffuse = {d, d, d, 1.0f};
        m.emissive = {0.0f, 0.0f, 0.0f, 1.0f};
        const RwReal a = properties->ambient;
        if (a == 1.0f) {
            m.ambient = {ambientLight[0], ambientLight[1], ambientLight[2], 1.0f};
        } else {
            m.ambient = {a * ambientLight[0], a * ambientLight[1], a * ambientLight[2], 1.0f};
        }
    }
    m.specular = {0.0f, 0.0f, 0.0f, 1.0f};
    m.power = 0.0f;
    return Device() && gfx::Succeeded(Device()->SetMaterial(&m));
}
