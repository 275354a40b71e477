// Device state calls, vertex input, shaders and draw calls.
#include "host/gfx/device.h"

#include "host/gfx/adapter.h"
#include "host/gfx/format.h"
#include "host/gfx/renderer.h"

#include <algorithm>
#include <cstring>

namespace gfx {

namespace {

// Record takes its arguments as plain integers, so objects are logged by address; a null pointer
// is logged as 0 on the platforms in common use.
uintptr_t Ptr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

constexpr uint32_t kShaderEndToken = 0x0000FFFF;
constexpr size_t kMaxShaderTokens = 1 << 16;

// Reads a shader token stream up to and including its end token; empty when there is none
// within kMaxShaderTokens.
std::vector<uint32_t> ReadShaderTokens(const uint32_t *function)
{
    std::vector<uint32_t> tokens;
    // A null function gives the same empty result as a stream with no end token, so the shader
    // creators need a single check, the one in DecodeAcceptedShader.
    if (function == nullptr)
        return tokens;
    for (size_t i = 0; i < kMaxShaderTokens; ++i) {
        tokens.push_back(function[i]);
        // Index 0 holds the version token, so it is not tested as an end token; the shortest
        // stream returned has two tokens.
        if (i > 0 && function[i] == kShaderEndToken)
            return tokens;
    }
    return {};
}

// The high half of a version token gives the shader kind and the low half the version, major in
// the upper byte: 0xFFFE0200 is a vertex shader of version 2.0.
constexpr uint32_t kVertexShaderKind = 0xFFFE0000u;
constexpr uint32_t kPixelShaderKind = 0xFFFF0000u;

// Decodes a shader the device accepts: tokens of the kind asked for (vertex or pixel), of a
// version from 1.1 up to the limit, making a program the interpreter can run.
bool DecodeAcceptedShader(const std::vector<uint32_t> &tokens, uint32_t kind, uint32_t limit, ShaderProgram *program)
{
    if (tokens.empty())
        return false;
    const uint32_t version = tokens[0];
    // Just the low half of limit is compared, so a limit may carry its own kind bits. For a vertex
    // shader with limit 0xFFFE0300, token 0xFFFE0200 passes (0x0101 <= 0x0200 <= 0x0300), while
    // 0xFFFF0200 fails on kind and 0xFFFE0100 falls below 1.1.
    if ((version & 0xFFFF0000u) != kind || (version & 0xFFFF) > (limit & 0xFFFF) || (version & 0xFFFF) < 0x0101)
        return false;
    return DecodeShader(tokens.data(), tokens.size(), program, nullptr);
}

// Whether count registers from start lie within limit.
bool RegistersFit(uint32_t start, uint32_t count, uint32_t limit) { return uint64_t(start) + count <= limit; }

// Copies count four-float constants between the caller's packed array and the registers.
void PutConstantsF(std::array<float, 4> *registers, const float *data, uint32_t count)
{
    // Register i takes data[4 * i] to data[4 * i + 3]. There is no range check here: callers run
    // RegistersFit first and pass a pointer already moved to the start register. A count of 0
    // copies nothing.
    for (uint32_t i = 0; i < count; ++i)
        std::copy_n(data + i * 4, 4, registers[i].begin());
}

// Hands out a bound object with a reference of the caller's own.
template <typename T>
Result HandOut(T *bound, T **out)
{
    // Having nothing bound is not an error: the caller gets OK and a null pointer. Only a null out
    // pointer is refused.
    if (out == nullptr)
        return ERR_INVALIDCALL;
    *out = bound;
    // The extra reference belongs to the caller, who has to release it; without it the object
    // could go away under the caller when the device binds something else.
    if (bound != nullptr)
        bound->AddRef();
    return OK;
}

// The reverse of PutConstantsF, under the same terms: the range must have been checked, and data
// must have room for count * 4 floats.
void GetConstantsF(const std::array<float, 4> *registers, float *data, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        std::copy_n(registers[i].begin(), 4, data + i * 4);
}

}  // namespace

// ---- Fixed-function state -----------------------------------------------------------------

Result Device::SetTransform(uint32_t state, const Matrix *matrix)
{
    // The pattern the setters here share: work out the result, change state_ only when it is OK,
    // then record the call with its result either way. A refused call thus leaves the state as it
    // was but still shows in the record.
    const Result r = state < kTransformSlots && matrix != nullptr ? OK : ERR_INVALIDCALL;
    if (r == OK)
        state_.transforms[state] = *matrix;
    Record("SetTransform", {state}, r);
    return r;
}

Result Device::GetTransform(uint32_t state, Matrix *matrix)
{
    // Getters check everything before writing, so the caller's variable keeps its value on
    // failure. Unlike the setters, they record nothing.
    if (state >= kTransformSlots || matrix == nullptr)
        return ERR_INVALIDCALL;
    *matrix = state_.transforms[state];
    return OK;
}

Result Device::MultiplyTransform(uint32_t state, const Matrix *matrix)
{
    const Result r = state < kTransformSlots && matrix != nullptr ? OK : ERR_INVALIDCALL;
    // The new matrix goes on the left of the stored one. With row vectors, v * (M * S) equals (v *
    // M) * S, so the given matrix acts before what was there; swapping the arguments would reverse
    // that. Multiply returns a fresh matrix, so reading and then replacing the same slot is fine.
    if (r == OK)
        state_.transforms[state] = Multiply(*matrix, state_.transforms[state]);
    Record("MultiplyTransform", {state}, r);
    return r;
}

Result Device::SetViewport(const Viewport *viewport)
{
    Result r = viewport == nullptr ? ERR_INVALIDCALL : OK;
    if (r == OK) {
        // The viewport is measured against render target 0, which must be set by the time this
        // runs.
        const Surface *rt = state_.renderTargets[0];
        // The sums are made in 64 bits so that a huge x or y cannot wrap round and seem to fit. On
        // a target 640 wide, x = 600 with width 64 gives 664 and is refused. The depth tests are
        // written as negated ranges because comparisons with NaN are false, which makes a NaN
        // depth fail too. minZ may be greater than maxZ.
        if (uint64_t(viewport->x) + viewport->width > rt->Desc().width ||
            uint64_t(viewport->y) + viewport->height > rt->Desc().height || viewport->width == 0 ||
            viewport->height == 0 || !(viewport->minZ >= 0.0f && viewport->minZ <= 1.0f) ||
            !(viewport->maxZ >= 0.0f && viewport->maxZ <= 1.0f))
            r = ERR_INVALIDCALL;
    }
    if (r == OK)
        state_.viewport = *viewport;
    // Failed calls are recorded too, so viewport may be null here and its fields then go in as 0.
    // The depths are logged as the raw bits of their floats.
    Record("SetViewport",
           {viewport ? viewport->x : 0, viewport ? viewport->y : 0, viewport ? viewport->width : 0,
            viewport ? viewport->height : 0, viewport ? FloatState(viewport->minZ) : 0,
            viewport ? FloatState(viewport->maxZ) : 0},
           r);
    return r;
}

Result Device::GetViewport(Viewport *viewport)
{
    if (viewport == nullptr)
        return ERR_INVALIDCALL;
    *viewport = state_.viewport;
    return OK;
}

Result Device::SetMaterial(const Material *material)
{
    const Result r = material != nullptr ? OK : ERR_INVALIDCALL;
    if (r == OK)
        state_.material = *material;
    Record("SetMaterial", {}, r);
    return r;
}

Result Device::GetMaterial(Material *material)
{
    if (material == nullptr)
        return ERR_INVALIDCALL;
    *material = state_.material;
    return OK;
}

Result Device::SetLight(uint32_t index, const Light *light)
{
    // The index is chosen by the caller and sets the size of the vectors below, so the cap of 1 <<
    // 20 bounds how much memory one call can ask for.
    Result r = light == nullptr || index >= (1u << 20) ? ERR_INVALIDCALL : OK;
    if (r == OK && (light->type < LIGHT_POINT || light->type > LIGHT_DIRECTIONAL))
        r = ERR_INVALIDCALL;
    if (r == OK) {
        // The lights are stored densely: setting light 5 on an empty list makes six slots. lights
        // and lightEnabled must grow together, since other methods check an index against
        // lights.size() alone and then use it on both. New slots start disabled; setting a light
        // does not turn it on.
        if (index >= state_.lights.size()) {
            state_.lights.resize(index + 1);
            state_.lightEnabled.resize(index + 1, 0);
        }
        state_.lights[index] = *light;
    }
    Record("SetLight", {index, light ? light->type : 0}, r);
    return r;
}

Result Device::GetLight(uint32_t index, Light *light)
{
    if (light == nullptr || index >= state_.lights.size())
        return ERR_INVALIDCALL;
    *light = state_.lights[index];
    return OK;
}

Result Device::LightEnable(uint32_t index, bool enable)
{
    // The same cap as in SetLight, needed because this call can grow the vectors as well.
    const Result r = index < (1u << 20) ? OK : ERR_INVALIDCALL;
    if (r == OK) {
        // This happens whether the light is being turned on or off, so turning off a light beyond
        // the end of the list also creates it.
        if (index >= state_.lights.size()) {
            // An unset light becomes the default: white, directional, pointing down +z.
            Light light;
            light.type = LIGHT_DIRECTIONAL;
            light.diffuse = ColorValue{1.0f, 1.0f, 1.0f, 0.0f};
            light.direction = Vector3{0.0f, 0.0f, 1.0f};
            state_.lights.resize(index + 1);
            state_.lightEnabled.resize(index + 1, 0);
            state_.lights[index] = light;
        }
        state_.lightEnabled[index] = enable;
    }
    Record("LightEnable", {index, enable}, r);
    return r;
}

Result Device::GetLightEnable(uint32_t index, bool *enable)
{
    // Checking lights is enough to index lightEnabled, as the two vectors are kept at the same
    // length.
    if (enable == nullptr || index >= state_.lights.size())
        return ERR_INVALIDCALL;
    *enable = state_.lightEnabled[index] != 0;
    return OK;
}

Result Device::SetClipPlane(uint32_t index, const float *plane)
{
    const Result r = index < kMaxClipPlanes && plane != nullptr ? OK : ERR_INVALIDCALL;
    // The size comes from the stored plane, so the caller's array must hold at least as many
    // floats as one row of clipPlanes.
    if (r == OK)
        std::memcpy(state_.clipPlanes[index], plane, sizeof state_.clipPlanes[index]);
    Record("SetClipPlane", {index}, r);
    return r;
}

Result Device::GetClipPlane(uint32_t index, float *plane)
{
    if (index >= kMaxClipPlanes || plane == nullptr)
        return ERR_INVALIDCALL;
    std::memcpy(plane, state_.clipPlanes[index], sizeof state_.clipPlanes[index]);
    return OK;
}

Result Device::SetRenderState(uint32_t state, uint32_t value)
{
    // Only the slot number is checked. The value is stored as given, and states that hold a float
    // expect its bits, as FloatState makes them.
    const Result r = state < kRenderStateCount ? OK : ERR_INVALIDCALL;
    if (r == OK)
        state_.renderStates[state] = value;
    Record("SetRenderState", {state, value}, r);
    return r;
}

Result Device::GetRenderState(uint32_t state, uint32_t *value)
{
    if (state >= kRenderStateCount || value == nullptr)
        return ERR_INVALIDCALL;
    *value = state_.renderStates[state];
    return OK;
}

Result Device::SetTexture(uint32_t stage, BaseTexture *texture)
{
    const Result r = stage < kMaxSamplers ? OK : ERR_INVALIDCALL;
    // A null texture is accepted and leaves the stage with nothing bound.
    if (r == OK)
        Bind(state_.textures[stage], texture);
    Record("SetTexture", {stage, Ptr(texture)}, r);
    return r;
}

Result Device::GetTexture(uint32_t stage, BaseTexture **texture)
{
    if (stage >= kMaxSamplers || texture == nullptr)
        return ERR_INVALIDCALL;
    *texture = state_.textures[stage];
    // The caller receives a reference of its own, as with HandOut; an empty stage gives null and
    // OK.
    if (*texture != nullptr)
        (*texture)->AddRef();
    return OK;
}

Result Device::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value)
{
    // Both indices are checked because they address a two-dimensional array: a type past the end
    // of its row would land in the next stage's states.
    const Result r = stage < kMaxTextureStages && type < kTextureStageStateCount ? OK : ERR_INVALIDCALL;
    if (r == OK)
        state_.stageStates[stage][type] = value;
    Record("SetTextureStageState", {stage, type, value}, r);
    return r;
}

Result Device::GetTextureStageState(uint32_t stage, uint32_t type, uint32_t *value)
{
    if (stage >= kMaxTextureStages || type >= kTextureStageStateCount || value == nullptr)
        return ERR_INVALIDCALL;
    *value = state_.stageStates[stage][type];
    return OK;
}

Result Device::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value)
{
    const Result r = sampler < kMaxSamplers && type < kSamplerStateCount ? OK : ERR_INVALIDCALL;
    if (r == OK)
        state_.samplerStates[sampler][type] = value;
    Record("SetSamplerState", {sampler, type, value}, r);
    return r;
}

Result Device::GetSamplerState(uint32_t sampler, uint32_t type, uint32_t *value)
{
    if (sampler >= kMaxSamplers || type >= kSamplerStateCount || value == nullptr)
        return ERR_INVALIDCALL;
    *value = state_.samplerStates[sampler][type];
    return OK;
}

Result Device::ValidateDevice(uint32_t *passes)
{
    Result r = passes == nullptr ? ERR_INVALIDCALL : OK;
    // Stages are checked in order up to the first whose colour operation is TOP_DISABLE; what
    // later stages hold does not matter. The loop also stops at the first error, so the result
    // describes the lowest failing stage.
    for (uint32_t stage = 0; r == OK && stage < kMaxTextureStages; ++stage) {
        const uint32_t colourOp = state_.stageStates[stage][TSS_COLOROP];
        const uint32_t alphaOp = state_.stageStates[stage][TSS_ALPHAOP];
        if (colourOp == TOP_DISABLE)
            break;
        // Within a stage the order of tests decides which error is reported: too many stages
        // first, then the colour operation, then the alpha one. Operation n is looked up as bit n
        // - 1 of textureOpCaps, so operation 4 tests 0x8. The range tests come before the shift to
        // keep its count within bounds.
        if (stage >= caps_.maxTextureBlendStages)
            r = ERR_TOOMANYOPERATIONS;
        else if (colourOp < TOP_DISABLE || colourOp > TOP_LERP || (caps_.textureOpCaps & (1u << (colourOp - 1))) == 0)
            r = ERR_UNSUPPORTEDCOLOROPERATION;
        else if (alphaOp < TOP_DISABLE || alphaOp > TOP_LERP || (caps_.textureOpCaps & (1u << (alphaOp - 1))) == 0)
            r = ERR_UNSUPPORTEDALPHAOPERATION;
    }
    // A setup that passes is reported as needing one pass; on failure *passes is left alone.
    if (r == OK)
        *passes = 1;
    Record("ValidateDevice", {}, r);
    return r;
}

Result Device::SetPaletteEntries(uint32_t number, const PaletteEntry *entries)
{
    // The flush has to stay ahead of the changes below, since drawing that is still pending may
    // look up palette entries and would otherwise see the new ones.
    FlushDrawing();
    const Result r = number < 0x10000 && entries != nullptr ? OK : ERR_INVALIDCALL;
    if (r == OK) {
        // Two copies are kept. palettes_ holds what the caller gave, for GetPaletteEntries to
        // return unchanged, while drawingPalettes_ holds the version adjusted for drawing. The
        // caller must supply all 256 entries.
        std::copy_n(entries, 256, palettes_[number].begin());
        std::array<PaletteEntry, 256> &drawn = drawingPalettes_[number];
        std::copy_n(entries, 256, drawn.begin());
        // Without the alpha palette capability the flags byte of the drawing copy is forced to
        // 0xFF, so whatever the caller left there has no effect on that copy.
        if ((caps_.textureCaps & PTEXTURECAPS_ALPHAPALETTE) == 0)
            for (PaletteEntry &e : drawn)
                e.flags = 0xFF;
        // The counter is shared by all palettes, so each successful call gives its palette a
        // number no earlier call used. Comparing versions is then enough to notice a change, even
        // when the entries are the same.
        paletteVersions_[number] = ++paletteCounter_;
    }
    Record("SetPaletteEntries", {number}, r);
    return r;
}

Result Device::GetPaletteEntries(uint32_t number, PaletteEntry *entries)
{
    // find is used because operator[] would add a palette for a number that was never set, and
    // SetCurrentTexturePalette would then accept it.
    const auto it = palettes_.find(number);
    if (entries == nullptr || it == palettes_.end())
        return ERR_INVALIDCALL;
    std::copy(it->second.begin(), it->second.end(), entries);
    return OK;
}

Result Device::SetCurrentTexturePalette(uint32_t number)
{
    // Flushed before the switch for the same reason as in SetPaletteEntries: pending drawing
    // belongs to the palette that was current when it was issued.
    FlushDrawing();
    // A palette can be made current only after SetPaletteEntries has filled it.
    const Result r = palettes_.count(number) != 0 ? OK : ERR_INVALIDCALL;
    if (r == OK)
        state_.currentPalette = number;
    Record("SetCurrentTexturePalette", {number}, r);
    return r;
}

Result Device::GetCurrentTexturePalette(uint32_t *number)
{
    if (number == nullptr)
        return ERR_INVALIDCALL;
    *number = state_.currentPalette;
    return OK;
}

Result Device::SetScissorRect(const Rect *rect)
{
    const Result r = rect != nullptr ? OK : ERR_INVALIDCALL;
    if (r == OK)
        state_.scissor = *rect;
    // The signed edges pass through uint32_t first, so -1 is logged as 0xFFFFFFFF and not
    // sign-extended to 64 bits. The rectangle itself is stored without comparing it to the render
    // target.
    Record("SetScissorRect",
           {rect ? uint64_t(uint32_t(rect->left)) : 0, rect ? uint64_t(uint32_t(rect->top)) : 0,
            rect ? uint64_t(uint32_t(rect->right)) : 0, rect ? uint64_t(uint32_t(rect->bottom)) : 0},
           r);
    return r;
}

Result Device::GetScissorRect(Rect *rect)
{
    if (rect == nullptr)
        return ERR_INVALIDCALL;
    *rect = state_.scissor;
    return OK;
}

// ---- Vertex input -------------------------------------------------------------------------

Result Device::CreateVertexDeclaration(const VertexElement *elements, VertexDeclaration **declaration)
{
    Result r = elements == nullptr || declaration == nullptr ? ERR_INVALIDCALL : OK;
    std::vector<VertexElement> list;
    if (r == OK) {
        // The caller passes no length: the array runs to an end marker. The loop gives up after
        // kMaxVertexElements entries, marker included, so it does not read on through memory when
        // the marker is absent.
        for (uint32_t i = 0;; ++i) {
            if (i >= kMaxVertexElements) {
                r = ERR_INVALIDCALL;
                break;
            }
            const VertexElement &e = elements[i];
            // The end marker has to be recognised before the checks below, which would refuse its
            // stream number and its type.
            if (e.stream == 0xFF && e.type == DECLTYPE_UNUSED)
                break;
            // DECLTYPE_UNUSED is valid in the end marker alone, so an element of that type on an
            // ordinary stream is refused. Offsets must be multiples of 4: 12 passes, 14 does not,
            // as 14 & 3 is 2.
            if (e.stream >= caps_.maxStreams || e.type >= DECLTYPE_UNUSED || e.usage > DECLUSAGE_SAMPLE ||
                (e.offset & 3) != 0) {
                r = ERR_INVALIDCALL;
                break;
            }
            // A usage and usage index may appear together once per declaration, whatever the
            // stream: two texture coordinate sets need different indices. A duplicate marks the
            // call as failed but the scan goes on to the end marker.
            for (const VertexElement &o : list)
                if (o.usage == e.usage && o.usageIndex == e.usageIndex)
                    r = ERR_INVALIDCALL;
            list.push_back(e);
        }
    }
    if (r == OK)
        *declaration = new VertexDeclaration(this, std::move(list));
    // declaration may be null when the call failed, so it is read only after r is known to be OK.
    Record("CreateVertexDeclaration", {r == OK ? Ptr(*declaration) : 0}, r);
    return r;
}

Result Device::SetVertexDeclaration(VertexDeclaration *declaration)
{
    Bind(state_.declaration, declaration);
    // A declaration and a vertex format code are alternatives, and the one set last wins: this
    // clears the code, and SetFVF with a nonzero code clears the declaration. Setting a null
    // declaration leaves the code as it is.
    if (declaration != nullptr)
        state_.fvf = 0;
    Record("SetVertexDeclaration", {Ptr(declaration)}, OK);
    return OK;
}

Result Device::GetVertexDeclaration(VertexDeclaration **declaration)
{
    return HandOut(state_.declaration, declaration);
}

Result Device::SetFVF(uint32_t fvf)
{
    // Zero is allowed and means no format code. Any other code for which FvfVertexSize gives 0 is
    // refused.
    const Result r = fvf == 0 || FvfVertexSize(fvf) != 0 ? OK : ERR_INVALIDCALL;
    if (r == OK) {
        state_.fvf = fvf;
        // Clearing the code with 0 leaves a bound declaration in place; only a real code replaces
        // it.
        if (fvf != 0)
            Bind(state_.declaration, static_cast<VertexDeclaration *>(nullptr));
    }
    Record("SetFVF", {fvf}, r);
    return r;
}

Result Device::GetFVF(uint32_t *fvf)
{
    if (fvf == nullptr)
        return ERR_INVALIDCALL;
    *fvf = state_.fvf;
    return OK;
}

Result Device::CreateVertexShader(const uint32_t *function, VertexShader **shader)
{
    // No error is raised here for a bad stream: it comes back empty and DecodeAcceptedShader
    // refuses it.
    std::vector<uint32_t> tokens = ReadShaderTokens(function);
    // Software vertex processing runs any shader model up to 3.0.
    const uint32_t limit = state_.softwareVertexProcessing ? VertexShaderVersion(3, 0) : caps_.vertexShaderVersion;
    ShaderProgram program;
    const Result r =
        shader != nullptr && DecodeAcceptedShader(tokens, kVertexShaderKind, limit, &program) ? OK : ERR_INVALIDCALL;
    // The tokens are moved into the shader after decoding has finished with them, so neither local
    // may be used below this point.
    if (r == OK)
        *shader = new VertexShader(this, std::move(tokens), std::move(program));
    Record("CreateVertexShader", {r == OK ? Ptr(*shader) : 0}, r);
    return r;
}

Result Device::SetVertexShader(VertexShader *shader)
{
    Bind(state_.vertexShader, shader);
    Record("SetVertexShader", {Ptr(shader)}, OK);
    return OK;
}

Result Device::GetVertexShader(VertexShader **shader)
{
    return HandOut(state_.vertexShader, shader);
}

Result Device::SetVertexShaderConstantF(uint32_t start, const float *data, uint32_t count)
{
    // Software processing offers the whole register array. Otherwise the adapter's limit applies,
    // cut to the array size so that a larger reported limit cannot lead past its end.
    const uint32_t limit = state_.softwareVertexProcessing
                               ? kMaxVertexShaderConstants
                               : std::min(caps_.maxVertexShaderConst, kMaxVertexShaderConstants);
    // With a limit of 256, start 254 with count 2 is accepted and count 3 is refused as a whole;
    // no partial write takes place.
    const Result r = data != nullptr && RegistersFit(start, count, limit) ? OK : ERR_INVALIDCALL;
    if (r == OK)
        PutConstantsF(state_.vertexConstantsF.data() + start, data, count);
    Record("SetVertexShaderConstantF", {start, count}, r);
    return r;
}

Result Device::GetVertexShaderConstantF(uint32_t start, float *data, uint32_t count)
{
    // Reads are checked against the full array, not the adapter's limit, so registers that
    // hardware mode refuses to set can still be read.
    if (data == nullptr || !RegistersFit(start, count, kMaxVertexShaderConstants))
        return ERR_INVALIDCALL;
    GetConstantsF(state_.vertexConstantsF.data() + start, data, count);
    return OK;
}

Result Device::SetVertexShaderConstantI(uint32_t start, const int32_t *data, uint32_t count)
{
    const Result r = data != nullptr && RegistersFit(start, count, 16) ? OK : ERR_INVALIDCALL;
    // An integer register holds four values, so the caller's array has count * 4 of them.
    if (r == OK)
        for (uint32_t i = 0; i < count; ++i)
            std::copy_n(data + i * 4, 4, state_.vertexConstantsI[start + i]);
    Record("SetVertexShaderConstantI", {start, count}, r);
    return r;
}

Result Device::SetVertexShaderConstantB(uint32_t start, const int32_t *data, uint32_t count)
{
    const Result r = data != nullptr && RegistersFit(start, count, 16) ? OK : ERR_INVALIDCALL;
    // Boolean registers take one integer apiece, and any nonzero value is stored as true.
    if (r == OK)
        for (uint32_t i = 0; i < count; ++i)
            state_.vertexConstantsB[start + i] = data[i] != 0;
    Record("SetVertexShaderConstantB", {start, count}, r);
    return r;
}

Result Device::SetStreamSource(uint32_t stream, VertexBuffer *buffer, uint32_t offset, uint32_t stride)
{
    // The stream must be within what the adapter reports and within the array that stores the
    // bindings.
    Result r = stream < caps_.maxStreams && stream < kMaxStreams ? OK : ERR_INVALIDCALL;
    // A nonzero offset needs the stream offset capability, but only when a buffer is being bound.
    // The multiple-of-4 rule below holds even for a null buffer.
    if (r == OK && buffer != nullptr && offset != 0 && (caps_.devCaps2 & DEVCAPS2_STREAMOFFSET) == 0)
        r = ERR_INVALIDCALL;
    if (r == OK && (offset & 3) != 0)
        r = ERR_INVALIDCALL;
    if (r == OK) {
        // Offset and stride are stored even when buffer is null. The stream's frequency is left
        // alone, as SetStreamSourceFreq sets it separately.
        Bind(state_.streams[stream].buffer, buffer);
        state_.streams[stream].offset = offset;
        state_.streams[stream].stride = stride;
    }
    Record("SetStreamSource", {stream, Ptr(buffer), offset, stride}, r);
    return r;
}

Result Device::GetStreamSource(uint32_t stream, VertexBuffer **buffer, uint32_t *offset, uint32_t *stride)
{
    // All three out pointers are required; a caller who wants just the buffer must still pass the
    // other two.
    if (stream >= kMaxStreams || buffer == nullptr || offset == nullptr || stride == nullptr)
        return ERR_INVALIDCALL;
    const StreamBinding &s = state_.streams[stream];
    *buffer = s.buffer;
    if (*buffer != nullptr)
        (*buffer)->AddRef();
    *offset = s.offset;
    *stride = s.stride;
    return OK;
}

Result Device::SetStreamSourceFreq(uint32_t stream, uint32_t divider)
{
    const Result r = stream < kMaxStreams ? OK : ERR_INVALIDCALL;
    if (r == OK)
        state_.streams[stream].frequency = divider;
    Record("SetStreamSourceFreq", {stream, divider}, r);
    return r;
}

Result Device::SetIndices(IndexBuffer *indices)
{
    // Null is accepted and unbinds the index buffer; DrawIndexedPrimitive then fails until another
    // is set.
    Bind(state_.indices, indices);
    Record("SetIndices", {Ptr(indices)}, OK);
    return OK;
}

Result Device::GetIndices(IndexBuffer **indices)
{
    return HandOut(state_.indices, indices);
}

Result Device::CreatePixelShader(const uint32_t *function, PixelShader **shader)
{
    std::vector<uint32_t> tokens = ReadShaderTokens(function);
    ShaderProgram program;
    // The limit comes from the adapter in either vertex processing mode, unlike the one in
    // CreateVertexShader.
    const Result r = shader != nullptr &&
                             DecodeAcceptedShader(tokens, kPixelShaderKind, caps_.pixelShaderVersion, &program)
                         ? OK
                         : ERR_INVALIDCALL;
    if (r == OK)
        *shader = new PixelShader(this, std::move(tokens), std::move(program));
    Record("CreatePixelShader", {r == OK ? Ptr(*shader) : 0}, r);
    return r;
}

Result Device::SetPixelShader(PixelShader *shader)
{
    Bind(state_.pixelShader, shader);
    Record("SetPixelShader", {Ptr(shader)}, OK);
    return OK;
}

Result Device::GetPixelShader(PixelShader **shader)
{
    return HandOut(state_.pixelShader, shader);
}

Result Device::SetPixelShaderConstantF(uint32_t start, const float *data, uint32_t count)
{
    // The bound is the fixed size of the pixel constant array; the adapter's capabilities play no
    // part.
    const Result r = data != nullptr && RegistersFit(start, count, kMaxPixelShaderConstants) ? OK : ERR_INVALIDCALL;
    if (r == OK)
        PutConstantsF(state_.pixelConstantsF + start, data, count);
    Record("SetPixelShaderConstantF", {start, count}, r);
    return r;
}

Result Device::GetPixelShaderConstantF(uint32_t start, float *data, uint32_t count)
{
    if (data == nullptr || !RegistersFit(start, count, kMaxPixelShaderConstants))
        return ERR_INVALIDCALL;
    GetConstantsF(state_.pixelConstantsF + start, data, count);
    return OK;
}

// ---- Draws --------------------------------------------------------------------------------

Result Device::CheckDraw(uint32_t type, uint32_t primitiveCount, uint32_t *vertexCount) const
{
    // Drawing is allowed only inside a scene. A primitiveCount of 0 passes: the draw calls report
    // success for it but send nothing to the renderer.
    if (!inScene_ || type < PT_POINTLIST || type > PT_TRIANGLEFAN || primitiveCount > caps_.maxPrimitiveCount)
        return ERR_INVALIDCALL;
    // Something must describe the vertices: a declaration, a format code or a vertex shader. Once
    // past this, the count handed back means vertices for plain draws and indices for indexed
    // ones.
    if (state_.declaration == nullptr && state_.fvf == 0 && state_.vertexShader == nullptr)
        return ERR_INVALIDCALL;
    *vertexCount = VertexCountFor(type, primitiveCount);
    return OK;
}

Result Device::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount)
{
    uint32_t vertexCount = 0;
    Result r = CheckDraw(type, primitiveCount, &vertexCount);
    DrawCall call;
    if (r == OK) {
        call.type = type;
        call.primitiveCount = primitiveCount;
        call.firstVertex = startVertex;
        for (uint32_t i = 0; i < kMaxStreams; ++i) {
            const StreamBinding &s = state_.streams[i];
            if (s.buffer == nullptr)
                continue;
            // One locked or storage-less buffer on any stream fails the draw, even if the current
            // shader would not read that stream.
            if (s.buffer->IsLocked() || !s.buffer->HasStorage())
                r = ERR_INVALIDCALL;
            // The offset is clamped to the buffer size so the subtraction cannot wrap. In a
            // 100-byte buffer, offset 40 leaves 60 bytes, and offset 120 gives a pointer to the
            // end with size 0.
            call.streams[i] = VertexSource{s.buffer->Data() + std::min(s.offset, s.buffer->Size()),
                                           s.buffer->Size() - std::min(s.offset, s.buffer->Size()), s.stride};
        }
        // Without a vertex shader the vertices must come from stream 0. Its size already excludes
        // the offset, so the range test counts from there: startVertex 10 with 6 vertices of
        // stride 32 needs 16 * 32 = 512 bytes. Stride 0 is exempt, since the position then does
        // not advance with the vertex number.
        if (call.streams[0].data == nullptr && state_.vertexShader == nullptr)
            r = ERR_INVALIDCALL;
        else if (primitiveCount > 0 && call.streams[0].stride != 0 &&
                 (uint64_t(startVertex) + vertexCount) * call.streams[0].stride > call.streams[0].size)
            r = ERR_INVALIDCALL;
    }
    Record("DrawPrimitive", {type, startVertex, primitiveCount}, r);
    // On a lost device the call is still checked, recorded and reported as OK, but nothing is
    // drawn.
    if (r == OK && !lost_ && primitiveCount > 0)
        renderer_->Draw(call);
    return r;
}

Result Device::DrawIndexedPrimitive(uint32_t type, int32_t baseVertexIndex, uint32_t minIndex, uint32_t numVertices,
                                    uint32_t startIndex, uint32_t primitiveCount)
{
    uint32_t indexCount = 0;
    Result r = CheckDraw(type, primitiveCount, &indexCount);
    DrawCall call;
    IndexBuffer *ib = state_.indices;
    // The short-circuit order matters: ib is tested for null before it is asked anything.
    if (r == OK && (ib == nullptr || ib->IsLocked() || !ib->HasStorage() || numVertices == 0))
        r = ERR_INVALIDCALL;
    if (r == OK) {
        const uint32_t size = ib->IndexSize();
        // The whole index range must lie in the buffer: startIndex 100 with 36 indices of 2 bytes
        // needs 136 * 2 = 272 bytes. The first term is widened to 64 bits so the sum cannot wrap.
        if ((uint64_t(startIndex) + indexCount) * size > ib->Size())
            r = ERR_INVALIDCALL;
        call.type = type;
        call.primitiveCount = primitiveCount;
        call.indices = ib->Data() + size_t(startIndex) * size;
        call.indexBytes = size_t(indexCount) * size;
        call.indexSize = size;
        call.baseVertex = baseVertexIndex;
        // Streams are gathered as in DrawPrimitive, but no vertex range is computed: that would
        // depend on the index values, which are not read here.
        for (uint32_t i = 0; i < kMaxStreams; ++i) {
            const StreamBinding &s = state_.streams[i];
            if (s.buffer == nullptr)
                continue;
            if (s.buffer->IsLocked() || !s.buffer->HasStorage())
                r = ERR_INVALIDCALL;
            call.streams[i] = VertexSource{s.buffer->Data() + std::min(s.offset, s.buffer->Size()),
                                           s.buffer->Size() - std::min(s.offset, s.buffer->Size()), s.stride};
        }
        if (call.streams[0].data == nullptr && state_.vertexShader == nullptr)
            r = ERR_INVALIDCALL;
    }
    // baseVertexIndex may be negative, so it is narrowed to 32 bits before widening: -1 is logged
    // as 0xFFFFFFFF.
    Record("DrawIndexedPrimitive",
           {type, uint64_t(uint32_t(baseVertexIndex)), minIndex, numVertices, startIndex, primitiveCount}, r);
    if (r == OK && !lost_ && primitiveCount > 0)
        renderer_->Draw(call);
    return r;
}

Result Device::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void *vertices, uint32_t stride)
{
    uint32_t vertexCount = 0;
    Result r = CheckDraw(type, primitiveCount, &vertexCount);
    if (r == OK && (vertices == nullptr || stride == 0))
        r = ERR_INVALIDCALL;
    // A draw from user memory leaves stream 0 unbound, as the platform does.
    if (r == OK) {
        // The buffer is released through Bind before the slot is reset; plain assignment alone
        // would bypass Bind's handling of the old pointer. The reset also returns offset, stride
        // and frequency to their defaults, and it happens even when nothing ends up being drawn.
        Bind(state_.streams[0].buffer, static_cast<VertexBuffer *>(nullptr));
        state_.streams[0] = StreamBinding();
    }
    Record("DrawPrimitiveUP", {type, primitiveCount, Ptr(vertices), stride}, r);
    if (r == OK && !lost_ && primitiveCount > 0) {
        DrawCall call;
        call.type = type;
        call.primitiveCount = primitiveCount;
        // The source spans exactly the vertices the primitives need: 6 vertices of stride 20 make
        // 120 bytes, which the caller's memory must hold.
        call.streams[0] = VertexSource{static_cast<const uint8_t *>(vertices), size_t(vertexCount) * stride, stride};
        renderer_->Draw(call);
    }
    return r;
}

Result Device::DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices, uint32_t primitiveCount,
                                      const void *indices, uint32_t indexFormat, const void *vertices, uint32_t stride)
{
    uint32_t indexCount = 0;
    Result r = CheckDraw(type, primitiveCount, &indexCount);
    // Besides the checks of DrawPrimitiveUP, the index format must be one of the two known ones,
    // because the index size below treats anything but FMT_INDEX32 as 2 bytes.
    if (r == OK && (vertices == nullptr || indices == nullptr || stride == 0 || numVertices == 0 ||
                    (indexFormat != FMT_INDEX16 && indexFormat != FMT_INDEX32)))
        r = ERR_INVALIDCALL;
    if (r == OK) {
        // Stream 0 is cleared as in DrawPrimitiveUP, and the index buffer is unbound too, so a
        // later DrawIndexedPrimitive needs both set again.
        Bind(state_.streams[0].buffer, static_cast<VertexBuffer *>(nullptr));
        state_.streams[0] = StreamBinding();
        Bind(state_.indices, static_cast<IndexBuffer *>(nullptr));
    }
    Record("DrawIndexedPrimitiveUP", {type, minIndex, numVertices, primitiveCount, indexFormat, stride}, r);
    if (r == OK && !lost_ && primitiveCount > 0) {
        // The vertices pointer stands for vertex 0, not vertex minIndex. With minIndex 4,
        // numVertices 8 and stride 20 the source spans (4 + 8) * 20 = 240 bytes.
        DrawCall call;
        call.type = type;
        call.primitiveCount = primitiveCount;
        call.indexSize = indexFormat == FMT_INDEX32 ? 4 : 2;
        call.indices = static_cast<const uint8_t *>(indices);
        call.indexBytes = size_t(indexCount) * call.indexSize;
        // Vertices the caller gave: indices may reach minIndex + numVertices - 1.
        call.streams[0] =
            VertexSource{static_cast<const uint8_t *>(vertices), (size_t(minIndex) + numVertices) * stride, stride};
        renderer_->Draw(call);
    }
    return r;
}

}  // namespace gfx
