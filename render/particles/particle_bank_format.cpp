/*
 * Turns a bank record into the byte layout that CParticleBank reads. WriteParticleBank first
 * checks names, script references and the atlas size, and only then appends everything in order
 * through a small Writer. The field order here and the offsets in the reader describe the same
 * layout and must change together.
 */
#include "render/particles/particle_bank_format.h"

#include <cstring>
#include <map>

namespace {

// Appends to a vector it borrows, which must outlive it. Values go out packed, without padding
// between them.
class Writer {
public:
    explicit Writer(std::vector<uint8_t> *out) : m_out(out) {}

    void U8(uint8_t v) { m_out->push_back(v); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    // Lowest byte first on any host: 300 becomes 2C 01 00 00 in hex.
    void U32(uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            U8(uint8_t(v >> shift));
    }
    void F32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    // The length comes first and no terminator follows, so "fire" takes 8 bytes.
    void Name(const std::string &name)
    {
        U32(uint32_t(name.size()));
        m_out->insert(m_out->end(), name.begin(), name.end());
    }

private:
    std::vector<uint8_t> *m_out;
};

bool NameFits(const std::string &name, const char *what, std::string *error)
{
    // The limit counts bytes, not characters, and a name of exactly 255 passes.
    if (name.size() <= particle_format::kMaxNameLength)
        return true;
    *error = std::string(what) + " name '" + name.substr(0, 32) + "...' is longer than 255 bytes";
    return false;
}

// After the name come 5 flags, 2 integers, 11 floats, a flag, 4 floats, a flag and the keyframe
// count: 5 + 8 + 44 + 1 + 16 + 1 + 4 = 79 bytes, which has to stay equal to kEmitterRecordSize.
void WriteEmitter(Writer &w, const ParticleEmitterRecord &e)
{
    w.Name(e.name);
    w.U8(e.billboard);
    w.U8(e.verticalAxis);
    w.U8(e.localSpace);
    w.U8(e.randomRadius);
    w.U8(e.additive);
    w.U32(e.shape);
    w.U32(e.mode);
    for (const float v : {e.rate, e.duration, e.life, e.fallSpeed, e.radius, e.coneFrom, e.coneTo, e.width, e.depth,
                          e.cellU, e.cellV})
        w.F32(v);
    w.U8(e.fixedRotation);
    for (const float v : {e.rotation, e.fallVariance, e.distanceVariance, e.sizeVariance})
        w.F32(v);
    w.U8(e.useEmitterAngle);
    w.U32(uint32_t(e.keyframes.size()));
    // Each keyframe takes 4 + 1 + 2 + 4 = 11 bytes, the reader's kKeyframeRecordSize.
    for (const ParticleKeyframeRecord &k : e.keyframes) {
        w.F32(k.size);
        w.U8(k.rotation);
        w.U16(k.distance);
        w.U8(k.red);
        w.U8(k.green);
        w.U8(k.blue);
        w.U8(k.alpha);
    }
}

}  // namespace

bool WriteParticleBank(const ParticleBankRecord &bank, std::vector<uint8_t> *out, std::string *error)
{
    // Used as a set; the stored value is not read.
    std::map<std::string, bool> emitterNames;
    for (const ParticleEmitterRecord &e : bank.emitters) {
        if (!NameFits(e.name, "emitter", error))
            return false;
        emitterNames[e.name] = true;
    }
    for (const ParticleScriptRecord &s : bank.scripts) {
        if (!NameFits(s.name, "script", error))
            return false;
        for (const ParticleScriptEntryRecord &entry : s.entries) {
            // A match also proves the entry's name short enough, since the emitter names have
            // passed the length check.
            if (!emitterNames.count(entry.emitter)) {
                *error = "script '" + s.name + "' names the emitter '" + entry.emitter + "', which the bank does not hold";
                return false;
            }
        }
    }
    // Widened to 64 bits so that large dimensions cannot wrap round to a matching size.
    if (uint64_t(bank.atlasWidth) * bank.atlasHeight * 4 != bank.atlas.size()) {
        *error = "the atlas holds " + std::to_string(bank.atlas.size()) + " bytes, not " +
                 std::to_string(bank.atlasWidth) + " x " + std::to_string(bank.atlasHeight) + " pixels";
        return false;
    }
    // Nothing is written before all checks have passed, so a refused bank leaves the caller's
    // bytes as they were.
    out->clear();
    Writer w(out);
    // The header is not interpreted by the reader; it names the format for a person with a dump.
    for (const char c : {'P', 'B', 'A', 'N', 'K', '0', '0', '1'})
        w.U8(uint8_t(c));
    w.U32(uint32_t(bank.emitters.size()));
    for (const ParticleEmitterRecord &e : bank.emitters)
        WriteEmitter(w, e);
    w.U32(uint32_t(bank.scripts.size()));
    for (const ParticleScriptRecord &s : bank.scripts) {
        w.Name(s.name);
        w.F32(s.duration);
        w.U8(s.loop);
        w.U32(uint32_t(s.entries.size()));
        for (const ParticleScriptEntryRecord &entry : s.entries) {
            w.F32(entry.start);
            w.Name(entry.emitter);
        }
    }
    w.U32(bank.atlasWidth);
    w.U32(bank.atlasHeight);
    // The pixels must come last: the reader takes all remaining bytes as the atlas.
    out->insert(out->end(), bank.atlas.begin(), bank.atlas.end());
    return true;
}
