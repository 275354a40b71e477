/*
 * Turns emitter definitions into moving textured quads. Tick advances the clocks of running
 * emitters, which claim records in a shared pool through Emit, and adds up the time that passes
 * until Render. Render then ages the records in both pools, drops the expired ones and computes a
 * place and shape for the rest from their age. The particles point back at their emitter by raw
 * pointer, so an emitter has to clear its records before it dies. Everything hangs on g_runtime,
 * which must exist before the first emitter is constructed.
 */
#include "render/particles/particle_emitter.h"

#include "engine/core/camera.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/im3d.h"
#include "engine/core/random.h"
#include "engine/core/render_state_scope.h"
#include "engine/core/texture.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr uintptr_t kBlendOne = 2, kBlendSourceAlpha = 5, kBlendInverseSourceAlpha = 6;
constexpr uintptr_t kCullNone = 1;
// An eighth of the atlas, less 1/256, so that linear filtering stays inside the cell.
constexpr float kCellSpan = 0.12109375f;
constexpr RwUInt32 kVertexFlags = rwIM3DVERTEXUV | rwIM3DVERTEXXYZ | rwIM3DVERTEXRGBA;

// What is fixed at birth, plus the age. The position stays the birth point: DrawPool works out the
// travelled path afresh from the age, so nothing is integrated from frame to frame.
struct Particle {
    RwV3d position;
    RwV3d direction;
    float age;
    uint8_t startRotation;
    uint8_t rotationSign;
    // Dereferenced at every draw, so no live record may outlast its emitter.
    CParticleEmitter *owner;
    float fallFactor;
    float distanceFactor;
    float sizeFactor;
};

// The first count entries of live are the particles in use and the rest are free. The entries are
// only ever swapped, so live stays a permutation of all records and claiming one is just count++.
struct Pool {
    std::array<Particle, ParticleEmitterRuntime::kPoolSize> records;
    std::array<Particle *, ParticleEmitterRuntime::kPoolSize> live;
    uint32_t count = 0;
    uint32_t drawn = 0;

    Pool()
    {
        for (uint32_t i = 0; i < live.size(); ++i)
            live[i] = &records[i];
    }
    // The last live record moves into the hole; the freed record goes to the end.
    void Remove(uint32_t index)
    {
        // With the last live index this swaps an entry with itself, which is harmless. The pool
        // must not be empty, or count - 1 wraps around.
        std::swap(live[index], live[count - 1]);
        --count;
    }
};

struct Runtime {
    std::vector<CParticleEmitter *> emitters;
    // Milliseconds ticked since the last Render: three ticks between two draws make 60, added to
    // the ages in one go.
    float sinceDraw = 0.0f;
    bool running = true;
    Pool alpha, additive;
    float sine[256], cosine[256];
    std::array<RwImmediate3DVertex, ParticleEmitterRuntime::kPoolSize * 6> vertices;

    Runtime()
    {
        // Only spares reallocations; the list may grow beyond it.
        emitters.reserve(1000);
        const float step = 3.14159265f / 128.0f;
        for (int j = 0; j < 256; ++j) {
            // The tables are turned by half a turn: entry 0 holds the sine and cosine of pi, about
            // 0 and -1, and entry 128 those of angle 0. The corner formulas in DrawPool count on
            // this.
            const float angle = float((j + 128) % 256) * step;
            sine[j] = std::sin(angle);
            cosine[j] = std::cos(angle);
        }
    }
};

std::unique_ptr<Runtime> g_runtime;

// A uniform draw in [0, 1).
float Uniform() { return float(RwRandomNext() % 100000u) * 0.00001f; }

// A random unit vector whose angle from +Y lies between the two angles. Drawing the cosine evenly,
// not the angle, spreads directions evenly over the sphere's surface: from 0 to pi/2 gives y
// between 1 and 0. The clamp keeps rounding from handing sqrt a negative number.
RwV3d ConeDirection(float from, float to)
{
    const float ca = std::cos(from);
    const float y = ca + Uniform() * (std::cos(to) - ca);
    const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
    const float phi = float(RwRandomNext() % 100000u) * 0.000062831852f;
    return {std::cos(phi) * r, y, std::sin(phi) * r};
}

RwV3d Add(const RwV3d &a, const RwV3d &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
RwV3d Scale(const RwV3d &a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const RwV3d &a, const RwV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The matrix's rotation and scale applied to a vector (rows: right, up, at).
RwV3d Turn(const RwV3d &v, const RwMatrix &m)
{
    return {v.x * m.right.x + v.y * m.up.x + v.z * m.at.x, v.x * m.right.y + v.y * m.up.y + v.z * m.at.y,
            v.x * m.right.z + v.y * m.up.z + v.z * m.at.z};
}

void *StateValue(uintptr_t value) { return reinterpret_cast<void *>(value); }

}  // namespace

// What the runtime's drawing needs of an emitter's private state.
struct ParticleRuntimeAccess {
    static const RwMatrix &Matrix(const CParticleEmitter *e) { return *e->m_matrix; }
    static float Scale(const CParticleEmitter *e) { return e->m_scale; }
    static float FallSpeed(const CParticleEmitter *e) { return e->m_fallSpeed; }
    static float Life(const CParticleEmitter *e) { return e->m_particleLife; }
    static bool UpdateWhenPaused(const CParticleEmitter *e) { return e->m_updateWhenPaused; }
    static void Update(CParticleEmitter *e, bool running) { e->Update(running); }
};

CParticleEmitter::CParticleEmitter(const CParticleEmitterDefinition *definition) : m_definition(definition)
{
    RwMatrixSetIdentity(&m_ownMatrix);
    m_matrix = &m_ownMatrix;
    assert(g_runtime);
    g_runtime->emitters.push_back(this);
}

CParticleEmitter::~CParticleEmitter()
{
    m_running = false;
    m_hasLastPosition = false;
    if (!g_runtime)
        return;
    // Must come before the emitter is gone, and needs the definition still alive, as it picks the
    // pool from it.
    KillParticles();
    std::vector<CParticleEmitter *> &list = g_runtime->emitters;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void CParticleEmitter::Release() { delete this; }

// Restarts the clock and the count but leaves particles of an earlier run alive. Fall speed and
// life are converted here, life from seconds to milliseconds, so they are zero until the first
// Start.
void CParticleEmitter::Start()
{
    m_time = 0.0f;
    m_emitted = 0;
    m_hasLastPosition = false;
    m_running = true;
    m_fallSpeed = m_definition->fallSpeed * 0.01f;
    m_particleLife = m_definition->life * 1000.0f;
}

void CParticleEmitter::Stop()
{
    m_running = false;
    m_hasLastPosition = false;
}

// Writes the emitter's own matrix, which has no effect on emission while another one is attached.
// With reset the last position is forgotten, so a jump does not leave a row of particles between
// the old and new places.
void CParticleEmitter::SetPosition(const RwV3d *position, bool reset)
{
    m_ownMatrix.pos = *position;
    if (reset)
        m_hasLastPosition = false;
}

void CParticleEmitter::SetMatrix(const RwMatrix *matrix, bool reset)
{
    m_ownMatrix = *matrix;
    if (reset)
        m_hasLastPosition = false;
}

void CParticleEmitter::KillParticles()
{
    if (!g_runtime)
        return;
    Pool &pool = m_definition->additive ? g_runtime->additive : g_runtime->alpha;
    for (uint32_t i = 0; i < pool.count;) {
        if (pool.live[i]->owner == this)
            pool.Remove(i);  // the moved-in record is looked at next
        else
            ++i;
    }
}

void CParticleEmitter::Update(bool running)
{
    if (running || m_updateWhenPaused)
        m_time += ParticleEmitterRuntime::kTickMs;
    // The comparison is strict: with a duration of 100 ms the tick that reaches 100 still emits,
    // and the one at 120 stops.
    if (m_definition->mode == CParticleEmitterDefinition::ModeTimed && m_time > m_definition->durationMs) {
        Stop();
        return;
    }
    // Emission follows the total due since Start, not a per-tick amount, so fractions are not
    // lost. At 0.125 per ms, 20 ms make 2.5, so 2 are emitted; 40 ms make 5, so 3 more follow.
    const float wanted = m_definition->ratePerMs * m_time;
    // Beyond the int32_t range, or for NaN, the old count is kept and k becomes 0, which avoids an
    // undefined conversion.
    const int32_t n = std::fabs(wanted) < 2147483648.0f ? int32_t(wanted) : m_emitted;
    const int32_t k = n - m_emitted;
    m_emitted = n;
    // A burst passes even with k at 0, because Emit replaces the count with the definition's own.
    if (k != 0 || m_definition->mode == CParticleEmitterDefinition::ModeBurst)
        Emit(k);
}

void CParticleEmitter::Emit(int32_t count)
{
    const CParticleEmitterDefinition &d = *m_definition;
    // In local space the origin stands in for the emitter's place, since DrawPool applies the
    // matrix to the finished offset.
    const RwV3d current = d.localSpace ? RwV3d{0.0f, 0.0f, 0.0f} : m_matrix->pos;
    if (d.mode == CParticleEmitterDefinition::ModeBurst) {
        count = d.burstCount;
        // Ends the run, so a burst fires once for each Start.
        m_running = false;
    }
    RwV3d start = m_hasLastPosition ? m_lastPosition : current;
    m_lastPosition = current;
    m_hasLastPosition = true;
    // A count that went backwards (a clock beyond float precision) emits nothing.
    if (count <= 0)
        return;
    // Spreads the particles along the way covered since the last emission. Having moved 3 units
    // with 3 to emit, they sit at 1, 2 and 3, the last one at the current place. Without a last
    // position the step is zero.
    const RwV3d step = Scale({current.x - start.x, current.y - start.y, current.z - start.z}, 1.0f / float(uint32_t(count)));
    Pool &pool = d.additive ? g_runtime->additive : g_runtime->alpha;
    // When the pool is full the remaining particles are dropped. Update has already counted them,
    // so they are not made up for later.
    for (int32_t i = 0; i < count && pool.count < ParticleEmitterRuntime::kPoolSize; ++i) {
        Particle &p = *pool.live[pool.count++];
        start = Add(start, step);
        p.owner = this;
        p.age = 0.0f;
        p.rotationSign = uint8_t(RwRandomNext() & 1u);
        p.fallFactor = d.fallVariance == 0.0f ? 1.0f : 1.0f + Uniform() * d.fallVariance;
        p.distanceFactor = (d.distanceVariance == 0.0f ? 1.0f : 1.0f + Uniform() * d.distanceVariance) * 0.01f;
        p.sizeFactor = d.sizeVariance == 0.0f ? 1.0f : 1.0f + Uniform() * d.sizeVariance;
        if (d.shape == CParticleEmitterDefinition::ShapeRectangle) {
            const float w = d.halfWidth, depth = d.halfDepth;
            const float x = -w + Uniform() * (w - (-w));
            const float z = -depth + Uniform() * (depth - (-depth));
            p.position = {x, 0.0f, z};
            p.direction = {0.0f, 1.0f, 0.0f};
        } else if (d.shape == CParticleEmitterDefinition::ShapeCone && d.radius > 0.0f) {
            p.direction = ConeDirection(d.coneFrom, d.coneTo);
            const float length = d.randomRadius ? Uniform() * d.radius : d.radius;
            p.position = Scale(p.direction, length);
        } else {
            // No radius, or a shape no bank holds: the particle starts still at the point.
            p.position = {0.0f, 0.0f, 0.0f};
            p.direction = {0.0f, 0.0f, 0.0f};
        }
        p.position = Add(p.position, start);
        // World-space particles take the matrix's rotation now and keep it. Local ones are turned
        // when drawn, and doing it here as well would apply the rotation twice.
        if (!d.localSpace)
            p.direction = Turn(p.direction, *m_matrix);
        p.startRotation = d.useEmitterAngle ? 0 : d.fixedRotation ? d.rotation : uint8_t(RwRandomNext() & 0xFFu);
    }
}

namespace {

// Ages one pool and draws what survives as a single batch. It must run once per pool between two
// resets of sinceDraw, or particles would age twice or not at all.
void DrawPool(Pool &pool, const RwMatrix &camera)
{
    Runtime &rt = *g_runtime;
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < pool.count;) {
        Particle &p = *pool.live[i];
        const CParticleEmitter *const owner = p.owner;
        if (rt.running || ParticleRuntimeAccess::UpdateWhenPaused(owner))
            p.age += rt.sinceDraw;
        if (p.age >= ParticleRuntimeAccess::Life(owner)) {
            // The index stays put, as Remove has moved another record into this slot.
            pool.Remove(i);
            continue;
        }
        // Advanced already here because the near test below also skips the rest of the body; p
        // refers to the record, not to the slot.
        ++i;
        const CParticleEmitterDefinition &d = *owner->GetDefinition();
        const float t = p.age * 0.1f;
        const CParticleKeyframe &k = d.KeyframeAt(p.age);
        const float scale = ParticleRuntimeAccess::Scale(owner);
        // The keyframe holds the distance reached at this age, not a speed. The fall below is
        // linear in 10 ms steps: at a fall speed of 0.2, factor and scale 1, a particle 500 ms old
        // is 10 units lower.
        RwV3d offset = Scale(p.direction, p.distanceFactor * k.distance * scale);
        offset.y -= p.fallFactor * ParticleRuntimeAccess::FallSpeed(owner) * t * scale;
        RwV3d point;
        if (d.localSpace) {
            const RwMatrix &m = ParticleRuntimeAccess::Matrix(owner);
            point = Add(Turn(Add(offset, p.position), m), m.pos);
        } else {
            point = Add(offset, p.position);
        }
        // Particles behind the camera or less than 0.5 units in front of it are not drawn, but
        // they stay live and keep ageing.
        if (Dot({point.x - camera.pos.x, point.y - camera.pos.y, point.z - camera.pos.z}, camera.at) < 0.5f)
            continue;
        const float size = p.sizeFactor * k.size * scale;
        // The casts wrap at a full turn of 256: start 250 with keyframe rotation 10 gives 4, or
        // 240 when turning the other way.
        uint8_t angle = p.rotationSign ? uint8_t(p.startRotation + k.rotation) : uint8_t(p.startRotation - k.rotation);
        if (d.useEmitterAngle)
            angle = uint8_t(angle - 64);
        const float s = rt.sine[angle], c = rt.cosine[angle];
        // Corner factors of the rotated square. At angle 0 the tables give s = 0 and c = -1, so A
        // and B are 1, D and E are -1, and corners 0 and 1 are opposite ends of a diagonal. The
        // half side is the particle's size.
        const float A = s - c, B = -c - s, D = c + s, E = c - s;
        const float coefficients[4][2] = {{B, A}, {D, E}, {E, B}, {A, D}};
        RwV3d corners[4];
        for (int n = 0; n < 4; ++n) {
            const float r = coefficients[n][0], u = coefficients[n][1];
            // Billboards are spanned by the camera's right and either its up or the world's Y;
            // other quads lie flat in the XZ plane.
            if (d.billboard) {
                const RwV3d up = d.verticalAxis ? RwV3d{0.0f, 1.0f, 0.0f} : camera.up;
                corners[n] = Add(point, Scale(Add(Scale(camera.right, r), Scale(up, u)), size));
            } else {
                corners[n] = {point.x + size * u, point.y, point.z + size * r};
            }
        }
        const float ua = d.cellU, va = d.cellV, ub = ua + kCellSpan, vb = va + kCellSpan;
        const RwUInt32 colour = RwUInt32(k.alpha) << 24 | RwUInt32(k.red) << 16 | RwUInt32(k.green) << 8 | k.blue;
        // Two triangles that share the diagonal from corner 0 to corner 1.
        const struct {
            int corner;
            float u, v;
        } order[6] = {{0, ua, va}, {1, ub, vb}, {2, ua, vb}, {0, ua, va}, {3, ub, va}, {1, ub, vb}};
        // Both pools fill the same buffer from its start, so each batch has to be submitted before
        // the next DrawPool. A pool's 600 particles of 6 vertices are just what it holds.
        RwImmediate3DVertex *const out = &rt.vertices[size_t(drawn) * 6];
        for (int n = 0; n < 6; ++n) {
            const RwV3d &c3 = corners[order[n].corner];
            out[n].x = c3.x;
            out[n].y = c3.y;
            out[n].z = c3.z;
            out[n].color = colour;
            out[n].u = order[n].u;
            out[n].v = order[n].v;
        }
        ++drawn;
    }
    pool.drawn = drawn;
    // The vertices are already in world space, hence no matrix. If the transform fails, there is
    // no open batch to render or end.
    if (drawn && RwImmediate3DTransform(rt.vertices.data(), drawn * 6, nullptr, kVertexFlags)) {
        RwImmediate3DRenderPrimitive(rwPRIMTYPETRILIST);
        RwImmediate3DEnd();
    }
}

}  // namespace

namespace ParticleEmitterRuntime {

void Initialise()
{
    if (!g_runtime)
        g_runtime = std::make_unique<Runtime>();
}

void Release()
{
    // Emitters still alive keep their definitions but lose their pools; their destructors see
    // no runtime.
    g_runtime.reset();
}

bool IsInitialised() { return g_runtime != nullptr; }

void Tick(bool running)
{
    if (!g_runtime)
        return;
    // Counted during a pause too: DrawPool decides for each owner whether the time applies.
    g_runtime->sinceDraw += kTickMs;
    g_runtime->running = running;
    // An emitter an update releases would break the walk; updates only emit and stop.
    for (CParticleEmitter *e : g_runtime->emitters) {
        // A rate below 1 truncates to a burstCount of 0, and such an emitter gets no update, so
        // its clock stands still as well.
        if (!e->IsSuspended() && e->IsRunning() && e->GetDefinition()->burstCount != 0)
            ParticleRuntimeAccess::Update(e, running);
    }
}

void Render(RwCamera *camera, RwTexture *atlas)
{
    if (!g_runtime || !camera)
        return;
    const RwMatrix view = *RwFrameGetWorldMatrix(RwCameraGetFrame(camera));
    {
        // The atlas is left set as the texture raster.
        const RwRenderStateScope states({
            {rwRENDERSTATEZWRITEENABLE, 0},
            {rwRENDERSTATESRCBLEND, kBlendOne},
            {rwRENDERSTATEDESTBLEND, kBlendOne},
            {rwRENDERSTATEVERTEXALPHAENABLE, 1},
            {rwRENDERSTATECULLMODE, kCullNone},
        });
        RwRenderStateSet(rwRENDERSTATETEXTURERASTER, atlas ? atlas->raster : nullptr);
        const RwRenderStateScope filter({{rwRENDERSTATETEXTUREFILTER, rwTEXTUREFILTERLINEAR}});
        {
            // Additive particles add light: fog must not add its colour once per particle.
            const RwRenderStateScope unfogged({{rwRENDERSTATEFOGCOLOR, 0}});
            DrawPool(g_runtime->additive, view);
        }
        RwRenderStateSet(rwRENDERSTATESRCBLEND, StateValue(kBlendSourceAlpha));
        RwRenderStateSet(rwRENDERSTATEDESTBLEND, StateValue(kBlendInverseSourceAlpha));
        DrawPool(g_runtime->alpha, view);
    }
    // Only after both pools have used it. A call without a camera returns earlier and keeps the
    // time, which the next draw then adds.
    g_runtime->sinceDraw = 0.0f;
}

// Emitters keep their clocks and running state, so those still running emit again on the next
// tick.
void Flush()
{
    if (!g_runtime)
        return;
    for (CParticleEmitter *e : g_runtime->emitters)
        e->KillParticles();
    // Resetting the counts is enough, as the live arrays still hold every record.
    g_runtime->alpha.count = 0;
    g_runtime->additive.count = 0;
}

uint32_t GetLiveCount(bool additive)
{
    return g_runtime ? (additive ? g_runtime->additive : g_runtime->alpha).count : 0;
}

// Can be lower than the live count, because particles too near the camera or behind it are
// skipped.
uint32_t GetDrawnCount(bool additive)
{
    return g_runtime ? (additive ? g_runtime->additive : g_runtime->alpha).drawn : 0;
}

uint32_t GetEmitterCount() { return g_runtime ? uint32_t(g_runtime->emitters.size()) : 0; }

}  // namespace ParticleEmitterRuntime
