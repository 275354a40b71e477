/*
 * Reads the whole bank in one pass over a stream: header, emitters, scripts, atlas. Load sets the
 * stream and a byte budget, ReadBlock drives the readers for each part, and all of them draw their
 * bytes through Read, which keeps them within the budget. The order matters, because scripts look
 * up their emitters by name as they are read and the atlas must fill exactly what is left. The
 * definitions stay owned by the two maps, and live effects are built from pointers into them. Any
 * failure travels back to Load as false, and Load then releases everything through Unload.
 */
#include "render/particles/particle_bank.h"

#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/material.h"
#include "framework/runtime/debug_stream.h"
#include "render/particles/particle_bank_format.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_script.h"

#include <cstring>
#include <vector>

namespace {

// Lock level 0 for writing; bit 3 tells the driver the old contents are not wanted.
constexpr RwInt32 kAtlasLockMode = rwRASTERLOCKWRITE | 0x08;

// Put together byte by byte, so neither the host's byte order nor the alignment of b matters: 10
// 27 00 00 in hex gives 0x2710, which is 10000.
uint32_t LittleU32(const uint8_t *b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

float LittleF32(const uint8_t *b)
{
    const uint32_t bits = LittleU32(b);
    float v;
    // Copying the bits avoids reading the integer through a float pointer, which the language does
    // not allow.
    std::memcpy(&v, &bits, 4);
    return v;
}

}  // namespace

CParticleBank::~CParticleBank() { Unload(); }

// Each read is checked against the budget before the stream is touched, so a count taken from bad
// data cannot run into whatever follows the bank in the stream.
bool CParticleBank::Read(void *destination, uint32_t count)
{
    if (count > m_remaining || !m_stream)
        return false;
    // An empty name asks for 0 bytes and must succeed, even when the budget is used up.
    if (count == 0)
        return true;
    if (RwStreamRead(m_stream, destination, count) != count) {
        // After a short read the stream's position no longer matches the budget, so the budget
        // drops to 0 and every later read of at least one byte fails.
        m_remaining = 0;
        return false;
    }
    m_remaining -= count;
    return true;
}

// Whatever was loaded before is gone even when the new bank is refused. The stream is borrowed for
// the length of this call only; afterwards the pointer is null and Read fails.
bool CParticleBank::Load(RwStream *stream, uint32_t size, std::string *error)
{
    Unload();
    m_stream = stream;
    m_remaining = size;
    // Unload above releases both runtimes, so they have to be initialised after it.
    ParticleEmitterRuntime::Initialise();
    ParticleScriptRuntime::Initialise();
    const bool ok = ReadBlock(error);
    m_stream = nullptr;
    m_remaining = 0;
    if (!ok)
        Unload();
    return ok;
}

// May be called on an empty or half-loaded bank, as Load does at its start and after a failure:
// the pointers are checked and then cleared, so a second call destroys nothing twice.
void CParticleBank::Unload()
{
    // Scripts go first because their definitions hold plain pointers to the emitter definitions.
    m_scripts.clear();
    m_emitters.clear();
    ParticleEmitterRuntime::Release();
    ParticleScriptRuntime::Release();
    // The material refers to the texture, so it is destroyed before it.
    if (m_material)
        RpMaterialDestroy(m_material);
    m_material = nullptr;
    if (m_texture)
        RwTextureDestroy(m_texture);  // the raster goes with it
    m_texture = nullptr;
}

// The pointer belongs to the bank and is dead after Unload, or after a Load, which unloads first.
const CParticleEmitterDefinition *CParticleBank::FindEmitterDefinition(const std::string &name) const
{
    const auto it = m_emitters.find(name);
    return it == m_emitters.end() ? nullptr : it->second.get();
}

const CParticleScriptDefinition *CParticleBank::FindScriptDefinition(const std::string &name) const
{
    const auto it = m_scripts.find(name);
    return it == m_scripts.end() ? nullptr : it->second.get();
}

// The caller receives a new object that keeps a pointer to the bank's definition. Null also comes
// back while the emitter runtime is not initialised.
CParticleEmitter *CParticleBank::CreateEmitter(const std::string &name) const
{
    const CParticleEmitterDefinition *const definition = FindEmitterDefinition(name);
    if (!definition || !ParticleEmitterRuntime::IsInitialised())
        return nullptr;
    return new CParticleEmitter(definition);
}

CParticleScript *CParticleBank::CreateScript(const std::string &name) const
{
    const CParticleScriptDefinition *const definition = FindScriptDefinition(name);
    if (!definition || !ParticleEmitterRuntime::IsInitialised())
        return nullptr;
    std::vector<IParticleEmitter *> emitters;
    // One live emitter is made for each entry, in entry order, so index i still matches
    // startMs[i]. A definition named by two entries gives two separate emitters. No pointer here
    // is null, since ReadBlock drops scripts with an unknown emitter.
    for (const CParticleEmitterDefinition *emitter : definition->emitters)
        emitters.push_back(new CParticleEmitter(emitter));
    return new CParticleScript(definition, std::move(emitters));
}

std::vector<const CParticleEmitterDefinition *> CParticleBank::GetEmitterDefinitions() const
{
    std::vector<const CParticleEmitterDefinition *> out;
    for (const auto &[name, definition] : m_emitters)
        out.push_back(definition.get());
    return out;
}

std::vector<const CParticleScriptDefinition *> CParticleBank::GetScriptDefinitions() const
{
    std::vector<const CParticleScriptDefinition *> out;
    for (const auto &[name, definition] : m_scripts)
        out.push_back(definition.get());
    return out;
}

// A name is a 32-bit length followed by that many bytes, with no terminator.
bool CParticleBank::ReadName(std::string *name, std::string *error)
{
    uint8_t length[4];
    if (!Read(length, 4)) {
        *error = "the bank ends inside a name's length";
        return false;
    }
    const uint32_t n = LittleU32(length);
    // Checked before the bytes are read, because the buffer below holds 256.
    if (n > particle_format::kMaxNameLength) {
        *error = "a name of " + std::to_string(n) + " bytes (at most 255)";
        return false;
    }
    char buffer[256];
    if (!Read(buffer, n)) {
        *error = "the bank ends inside a name";
        return false;
    }
    name->assign(buffer, n);
    return true;
}

// Fills the definition from one fixed record and the keyframes after it, turning file units into
// those used at run time. False means the data is broken and refuses the whole bank.
bool CParticleBank::ReadEmitter(CParticleEmitterDefinition *d, std::string *error)
{
    // The record is read in one piece and taken apart by byte offset, because its fields are
    // packed: five flag bytes come first, so the next value starts at 5. The offsets must follow
    // the order in which WriteEmitter writes.
    uint8_t r[particle_format::kEmitterRecordSize];
    if (!Read(r, sizeof r)) {
        *error = "the bank ends inside emitter '" + d->name + "'";
        return false;
    }
    d->billboard = r[0];
    d->verticalAxis = r[1];
    d->localSpace = r[2];
    d->randomRadius = r[3];
    d->additive = r[4];
    d->shape = LittleU32(r + 5);
    d->mode = LittleU32(r + 9);
    d->rate = LittleF32(r + 13);
    // The one rate in the file is kept in three forms: as read, per millisecond and as a burst
    // count.
    d->ratePerMs = ParticleRatePerMs(d->rate);
    d->burstCount = ParticleBurstCount(d->rate);
    d->duration = LittleF32(r + 17);
    // Seconds become milliseconds: 2.5 gives 2500.
    d->durationMs = d->duration * 1000.0f;
    d->life = LittleF32(r + 21);
    d->fallSpeed = LittleF32(r + 25);
    d->radius = LittleF32(r + 29);
    d->coneFrom = LittleF32(r + 33);
    d->coneTo = LittleF32(r + 37);
    // The file holds full width and depth, the definition half of each: 3.0 becomes 1.5.
    d->halfWidth = LittleF32(r + 41) * 0.5f;
    d->halfDepth = LittleF32(r + 45) * 0.5f;
    // A hair inside the cell, so that linear filtering does not pull in the neighbour's edge.
    d->cellU = LittleF32(r + 49) + 0.0009765625f;
    d->cellV = LittleF32(r + 53) + 0.0009765625f;
    d->fixedRotation = r[57];
    d->rotation = ParticleRotationStep(LittleF32(r + 58));
    d->fallVariance = LittleF32(r + 62);
    d->distanceVariance = LittleF32(r + 66);
    d->sizeVariance = LittleF32(r + 70);
    d->useEmitterAngle = r[74];
    const uint32_t count = LittleU32(r + 75);
    // Tested before the resize, so a false count cannot ask for a huge allocation. The product
    // needs 64 bits: 400000000 keyframes of 11 bytes are 4400000000, which would wrap to 105032704
    // in 32 bits and could pass.
    if (uint64_t(count) * particle_format::kKeyframeRecordSize > m_remaining) {
        *error = "emitter '" + d->name + "' claims " + std::to_string(count) + " keyframes, more than the bank holds";
        return false;
    }
    d->keyframes.resize(count);
    for (CParticleKeyframe &k : d->keyframes) {
        uint8_t b[particle_format::kKeyframeRecordSize];
        if (!Read(b, sizeof b)) {
            *error = "the bank ends inside emitter '" + d->name + "''s keyframes";
            return false;
        }
        k.size = LittleF32(b);
        k.rotation = b[4];
        // Two bytes, low one first, in hundredths: 2C 01 in hex is 300 and gives 3.0.
        k.distance = float(uint32_t(b[5]) | uint32_t(b[6]) << 8) * 0.01f;
        k.red = b[7];
        k.green = b[8];
        k.blue = b[9];
        k.alpha = b[10];
    }
    return true;
}

// Has two ways to fail. A false return means broken data and refuses the bank; resolved set to
// false means the script was read whole but names an unknown emitter, and only that script is
// dropped.
bool CParticleBank::ReadScript(CParticleScriptDefinition *d, bool *resolved, std::string *error)
{
    uint8_t r[particle_format::kScriptRecordSize];
    if (!Read(r, sizeof r)) {
        *error = "the bank ends inside script '" + d->name + "'";
        return false;
    }
    d->durationMs = LittleF32(r) * 1000.0f;
    d->loop = r[4];
    const uint32_t count = LittleU32(r + 5);
    // The smallest entry is a start time and an empty name, 8 bytes, so with 40 bytes left a count
    // of 6 is refused. Longer names are caught later, by the reads themselves.
    if (uint64_t(count) * particle_format::kScriptEntryMinSize > m_remaining) {
        *error = "script '" + d->name + "' claims " + std::to_string(count) + " entries, more than the bank holds";
        return false;
    }
    d->startMs.resize(count);
    d->emitters.resize(count);
    *resolved = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t start[4];
        std::string emitter;
        if (!Read(start, 4)) {
            *error = "the bank ends inside script '" + d->name + "'";
            return false;
        }
        if (!ReadName(&emitter, error))
            return false;
        d->startMs[i] = LittleF32(start) * 1000.0f;
        // Works only because every emitter has been read by now.
        d->emitters[i] = FindEmitterDefinition(emitter);
        if (!d->emitters[i]) {
            // The loop goes on after an unknown name, since the remaining entries must be consumed
            // for the next script to start at the right byte.
            GetDebugStream() << "particle script '" << d->name << "' names the emitter '" << emitter
                             << "', which the bank does not hold; the script is left out" << std::endl;
            *resolved = false;
        }
    }
    return true;
}

// Averages each 2 x 2 block of pixels into one while reading, so only two source rows are in
// memory at a time.
bool CParticleBank::ReadAtlas(std::string *error)
{
    uint8_t size[8];
    if (!Read(size, 8)) {
        *error = "the bank ends before the atlas's size";
        return false;
    }
    const uint32_t width = LittleU32(size), height = LittleU32(size + 4);
    // The atlas is the rest of the bank, to the byte (an odd last row is counted, though the
    // halving never reads it).
    if (uint64_t(width) * height * 4 != m_remaining) {
        *error = "an atlas of " + std::to_string(width) + " x " + std::to_string(height) + " pixels, " +
                 (uint64_t(width) * height * 4 > m_remaining ? "larger" : "smaller") + " than the bank's remaining " +
                 std::to_string(m_remaining) + " bytes";
        return false;
    }
    // Rounds down: a width of 5 gives 2, and the fifth column is read with its row but not used.
    const uint32_t outWidth = width / 2, outHeight = height / 2;
    // A size of 0 x 0 at the very end of the bank passes the byte check above and is stopped here.
    if (outWidth == 0 || outHeight == 0) {
        *error = "an atlas of " + std::to_string(width) + " x " + std::to_string(height) + " pixels (at least 2 x 2)";
        return false;
    }
    RwRaster *const raster =
        RwRasterCreate(RwInt32(outWidth), RwInt32(outHeight), 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    if (!raster) {
        *error = "no raster for the atlas";
        return false;
    }
    RwUInt8 *pixels = RwRasterLock(raster, 0, kAtlasLockMode);
    if (!pixels) {
        RwRasterDestroy(raster);
        *error = "the atlas's raster cannot be locked";
        return false;
    }
    // A raster row may take more bytes than its pixels need, so the loop steps by the stride and
    // not by outWidth * 4.
    const RwInt32 stride = RwRasterGetStride(raster);
    // Two source rows of 4-byte pixels: a width of 512 takes 4096 bytes, with the lower row
    // starting at 2048.
    std::vector<uint8_t> rows(size_t(width) * 8);
    const uint8_t *const top = rows.data();
    const uint8_t *const bottom = rows.data() + size_t(width) * 4;
    bool ok = true;
    for (uint32_t y = 0; y < outHeight && ok; ++y, pixels += stride) {
        ok = Read(rows.data(), uint32_t(rows.size()));
        for (uint32_t x = 0; x < outWidth && ok; ++x) {
            for (uint32_t c = 0; c < 4; ++c) {
                // Output pixel x covers source columns 2x and 2x + 1. For x = 3 these start at
                // bytes 24 and 28 of each row, and c picks the channel.
                const uint32_t a = 8 * x + c;
                // The sum is formed as int, at most 1020, so it cannot overflow a byte before the
                // shift. The result rounds down: 10 + 20 + 30 + 41 is 101 and gives 25.
                pixels[4 * x + c] = uint8_t((top[a] + top[a + 4] + bottom[a] + bottom[a + 4]) >> 2);
            }
        }
    }
    // Unlocked on failure too, before the raster is destroyed.
    RwRasterUnlock(raster);
    if (!ok) {
        RwRasterDestroy(raster);
        *error = "the bank ends inside the atlas";
        return false;
    }
    // From here the texture owns the raster. Earlier failures destroy the raster themselves; later
    // ones leave the texture in its member for Load to release.
    m_texture = RwTextureCreate(raster);
    if (!m_texture) {
        RwRasterDestroy(raster);
        *error = "no texture for the atlas";
        return false;
    }
    RwTextureSetFilterMode(m_texture, rwTEXTUREFILTERLINEAR);
    // Made last, since IsLoaded goes by the material.
    m_material = RpMaterialCreate();
    if (!m_material) {
        *error = "no material for the atlas";
        return false;
    }
    RpMaterialSetTexture(m_material, m_texture);
    m_material->color = {0, 0, 0, 0};
    m_material->surfaceProps = {0.0f, 0.0f, 0.0f};
    return true;
}

bool CParticleBank::ReadBlock(std::string *error)
{
    // The format name and the emitter count are read together; only the count is used.
    uint8_t header[particle_format::kHeaderSize + 4];
    if (!Read(header, sizeof header)) {
        *error = "the bank ends inside its header";
        return false;
    }
    const uint32_t emitters = LittleU32(header + particle_format::kHeaderSize);
    // Each emitter takes at least a name length and its fixed record, 4 + 79 = 83 bytes.
    if (uint64_t(emitters) * (4 + particle_format::kEmitterRecordSize) > m_remaining) {
        *error = "the bank claims " + std::to_string(emitters) + " emitters, more than it holds";
        return false;
    }
    for (uint32_t i = 0; i < emitters; ++i) {
        auto definition = std::make_unique<CParticleEmitterDefinition>();
        if (!ReadName(&definition->name, error) || !ReadEmitter(definition.get(), error))
            return false;
        // The emitter's bytes are already consumed, so skipping it keeps the stream in step. A
        // script that names it will not resolve and is left out as well.
        if (definition->keyframes.empty()) {
            GetDebugStream() << "particle emitter '" << definition->name << "' has no keyframes; it is left out"
                             << std::endl;
            continue;
        }
        // A later definition of the same name replaces the earlier one, which no script can
        // have taken yet: scripts follow every emitter.
        std::string name = definition->name;
        m_emitters[std::move(name)] = std::move(definition);
    }
    uint8_t count[4];
    if (!Read(count, 4)) {
        *error = "the bank ends before its script count";
        return false;
    }
    const uint32_t scripts = LittleU32(count);
    // At least 4 + 9 = 13 bytes for each script.
    if (uint64_t(scripts) * (4 + particle_format::kScriptRecordSize) > m_remaining) {
        *error = "the bank claims " + std::to_string(scripts) + " scripts, more than it holds";
        return false;
    }
    for (uint32_t i = 0; i < scripts; ++i) {
        auto definition = std::make_unique<CParticleScriptDefinition>();
        bool resolved = false;
        if (!ReadName(&definition->name, error) || !ReadScript(definition.get(), &resolved, error))
            return false;
        if (!resolved)
            continue;
        // The key is a copy, so the definition keeps its own name. A later script of the same name
        // replaces the earlier one.
        std::string name = definition->name;
        m_scripts[std::move(name)] = std::move(definition);
    }
    return ReadAtlas(error);
}
