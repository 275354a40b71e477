/*
 * Turns a text description of particle effects into the bytes of a particle bank, in two calls.
 * ParseParticles goes first: it gathers emitters, scripts and image placements line by line, and
 * after the last line works out the keyframes and checks that scripts start only described
 * emitters. BuildParticleBank then takes the same ParticleText, reads the PNGs, copies them into
 * an atlas of the size the parse stored, and has WriteParticleBank produce the bytes.
 */
#include "particle_build.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

#include "content_text.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "engine/core/stream.h"
#include "text_words.h"

namespace content {

namespace {

constexpr uint32_t kMaxAtlasSide = 2048;
constexpr float kDegrees = 3.14159265f / 180.0f;

// A keyframe given at an age; the tool fills in every 10 ms step between two given ones.
struct GivenKey {
    // Age in milliseconds. Keys may be given in any order, since FillKeyframes sorts them by this.
    float ms = 0;
    float size = 0, rotation = 0, distance = 0;
    Colour colour;
};

// An emitter while its lines are still being read. The keys wait here because the number of
// keyframes depends on the life, which may be given after them. The line is that of 'emitter', for
// problems found once all the text is read.
struct EmitterState {
    ParticleEmitterRecord record;
    std::vector<GivenKey> keys;
    int line = 0;
};

// Blends one colour channel, rounding to the nearest step: from 0 to 255 at f = 0.5 gives 127.5,
// stored as 128. With f from 0 to 1 the result stays between a and b, so the cast loses nothing.
uint8_t Mix(uint8_t a, uint8_t b, float f) { return uint8_t(std::lround(float(a) + (float(b) - float(a)) * f)); }

// The keyframes of every 10 ms step of the particle's life, from the keys given (in age order).
bool FillKeyframes(EmitterState *e, std::string *problem)
{
    if (e->keys.empty()) {
        *problem = "emitter '" + e->record.name + "' has no key";
        return false;
    }
    std::sort(e->keys.begin(), e->keys.end(), [](const GivenKey &a, const GivenKey &b) { return a.ms < b.ms; });
    // Both ends of the life get a keyframe, hence the + 1: with a 10 ms step, a life of 1 second
    // gives 101 keyframes, for 0 to 1000 ms.
    const size_t count = size_t(std::floor(1000.0f * e->record.life / particle_format::kKeyframeStepMs)) + 1;
    e->record.keyframes.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const float ms = float(i) * particle_format::kKeyframeStepMs;
        size_t next = 0;
        // Stops at the first key that is not younger than this step, so a step exactly on a key's
        // age takes that key's own values (f = 1).
        while (next < e->keys.size() && e->keys[next].ms < ms)
            ++next;
        const GivenKey &b = e->keys[std::min(next, e->keys.size() - 1)];
        const GivenKey &a = e->keys[next == 0 ? 0 : next - 1];
        // Before the first key and after the last one the nearest key holds unchanged. Between two
        // keys f is the share of the way: at 50 ms, between keys at 0 and 200 ms, f is 0.25, and a
        // size going from 1 to 3 is 1.5.
        const float f = (next == 0 || next == e->keys.size() || b.ms <= a.ms) ? (next == 0 ? 0.0f : 1.0f)
                                                                                : (ms - a.ms) / (b.ms - a.ms);
        const GivenKey &to = next == e->keys.size() ? a : b;
        ParticleKeyframeRecord &k = e->record.keyframes[i];
        k.size = a.size + (to.size - a.size) * f;
        // Blended first and wrapped to 8 bits afterwards, so going from 250 to 260 passes 255 and
        // carries on from 0 instead of turning back.
        k.rotation = uint8_t(int(std::lround(a.rotation + (to.rotation - a.rotation) * f)) & 0xFF);
        // Stored in hundredths: 1.5 becomes 150, and 655.35 is the most that 16 bits hold.
        k.distance = uint16_t(std::clamp(std::lround((a.distance + (to.distance - a.distance) * f) * 100.0f), 0L, 65535L));
        k.red = Mix(a.colour.r, to.colour.r, f);
        k.green = Mix(a.colour.g, to.colour.g, f);
        k.blue = Mix(a.colour.b, to.colour.b, f);
        k.alpha = Mix(a.colour.a, to.colour.a, f);
    }
    return true;
}

// Reads exactly count numbers, starting at words[first]; a missing or surplus word is an error, so
// the line must end with them. The caller's array needs room for count values, and may be partly
// filled on failure.
bool Numbers(const std::vector<std::string> &words, size_t first, size_t count, float *out, std::string *problem)
{
    if (words.size() != first + count) {
        *problem = "'" + words[0] + "' takes " + std::to_string(count) + " numbers";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!Number(words[first + i], &out[i])) {
            *problem = "'" + words[first + i] + "' is not a number";
            return false;
        }
    }
    return true;
}

// Applies one line to the emitter opened last. Words without arguments are handled first, then
// those with a form of their own, and the plain numeric ones through a table at the end.
bool EmitterDirective(const std::vector<std::string> &w, EmitterState *e, std::string *problem)
{
    ParticleEmitterRecord &r = e->record;
    const std::string &d = w[0];
    float v[5] = {};
    if (d == "billboard" || d == "flat" || d == "vertical" || d == "local" || d == "randomradius" ||
        d == "additive" || d == "emitterangle") {
        if (w.size() != 1) {
            *problem = "'" + d + "' takes nothing";
            return false;
        }
        // Both words set the same field, so the later of the two in an emitter decides.
        if (d == "billboard" || d == "flat")
            r.billboard = d == "billboard";
        else if (d == "vertical")
            r.verticalAxis = 1;
        else if (d == "local")
            r.localSpace = 1;
        else if (d == "randomradius")
            r.randomRadius = 1;
        else if (d == "additive")
            r.additive = 1;
        else
            r.useEmitterAngle = 1;
        return true;
    }
    if (d == "cone") {
        if (!Numbers(w, 1, 3, v, problem))
            return false;
        r.shape = 0;
        // The text gives degrees and the record holds radians: 90 becomes about 1.5708.
        r.coneFrom = v[0] * kDegrees;
        r.coneTo = v[1] * kDegrees;
        r.radius = v[2];
        return true;
    }
    if (d == "rect") {
        if (!Numbers(w, 1, 2, v, problem))
            return false;
        r.shape = 1;
        r.width = v[0];
        r.depth = v[1];
        return true;
    }
    if (d == "mode") {
        if (w.size() == 2 && (w[1] == "continuous" || w[1] == "burst")) {
            // Stored as 0 for continuous, 1 for timed and 2 for burst; only timed sets a duration,
            // which must be above 0.
            r.mode = w[1] == "burst" ? 2 : 0;
            return true;
        }
        if (w.size() == 3 && w[1] == "timed" && Number(w[2], &v[0]) && v[0] > 0) {
            r.mode = 1;
            r.duration = v[0];
            return true;
        }
        *problem = "'mode' takes continuous, burst or timed SECONDS";
        return false;
    }
    if (d == "rotation") {
        if (w.size() == 2 && w[1] == "random") {
            r.fixedRotation = 0;
            return true;
        }
        if (w.size() == 3 && w[1] == "fixed" && Number(w[2], &v[0])) {
            r.fixedRotation = 1;
            // Stored in the unit of the text, unlike the cone's angles, which are converted.
            r.rotation = v[0];
            return true;
        }
        *problem = "'rotation' takes random or fixed DEGREES";
        return false;
    }
    if (d == "key") {
        // key MS SIZE ROTATION-STEP DISTANCE COLOUR
        Colour colour;
        // Numbers wants its values to end the line, so it gets a copy of the first five words,
        // without the colour. Whatever it reports is replaced by the one message for the whole
        // directive.
        if (w.size() != 6 || !Numbers({w.begin(), w.begin() + 5}, 1, 4, v, problem) || !ParseColour(w[5], &colour) ||
            v[0] < 0 || v[3] < 0 || v[3] > 655.35f) {
            *problem = "'key' takes MS SIZE ROTATION DISTANCE COLOUR (age and distance 0 to 655.35)";
            return false;
        }
        e->keys.push_back({v[0], v[1], v[2], v[3], colour});
        return true;
    }
    struct Field {
        const char *name;
        size_t count;
        float *targets[3];
    };
    // The targets point into this emitter's record, so the table is built anew on each call. The
    // count says how many of the three pointers are set; only those may be followed.
    const Field fields[] = {{"rate", 1, {&r.rate}},
                            {"life", 1, {&r.life}},
                            {"fall", 1, {&r.fallSpeed}},
                            {"cell", 2, {&r.cellU, &r.cellV}},
                            {"variance", 3, {&r.fallVariance, &r.distanceVariance, &r.sizeVariance}}};
    for (const Field &f : fields) {
        if (d != f.name)
            continue;
        if (!Numbers(w, 1, f.count, v, problem))
            return false;
        for (size_t i = 0; i < f.count; ++i)
            *f.targets[i] = v[i];
        // The value is already in the record here, but returning false fails the whole parse, so
        // it never reaches a keyframe count.
        if (d == "life" && (r.life <= 0 || r.life > 60)) {
            *problem = "a life of 0 to 60 seconds";
            return false;
        }
        return true;
    }
    *problem = "unknown directive '" + d + "'";
    return false;
}

// The tool opens files itself: the engine has no file system of its own here.
RwImage *ReadPng(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened sets the fail bit and ends here, while reading through the
    // iterators to the end of the file leaves the stream good.
    if (!in.good() && !in.eof())
        return nullptr;
    // Gives an empty file a buffer too, so that data() does not depend on there being any bytes.
    bytes.reserve(1);
    // The stream reads straight from bytes, which must stay alive and unchanged until it is
    // closed. The image returned is the caller's to destroy.
    RwMemory memory = {bytes.data(), RwUInt32(bytes.size())};
    RwStream stream{};
    if (!RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory))
        return nullptr;
    RwImage *const image = RtPNGImageStreamRead(&stream);
    RwStreamClose(&stream, nullptr);
    return image;
}

}  // namespace

bool ParseParticles(const std::string &text, const std::string &file, ParticleText *out, std::string *error)
{
    std::vector<EmitterState> emitters;
    ParticleScriptRecord *script = nullptr;
    // Line of each description under a key such as "emitter:smoke". The prefix lets an emitter and
    // a script share a name.
    std::map<std::string, int> names;
    bool ok = ForEachLine(text, file, error, [&](const std::vector<std::string> &w, int line, std::string *problem) {
        const std::string &d = w[0];
        uint32_t n[2] = {};
        if (d == "atlas") {
            if (w.size() != 3 || !Whole(w[1], 2, kMaxAtlasSide, &n[0]) || !Whole(w[2], 2, kMaxAtlasSide, &n[1])) {
                *problem = "'atlas' takes WIDTH HEIGHT, 2 to 2048";
                return false;
            }
            out->bank.atlasWidth = n[0];
            out->bank.atlasHeight = n[1];
            return true;
        }
        if (d == "image") {
            if (w.size() != 4 || !Whole(w[2], 0, kMaxAtlasSide, &n[0]) || !Whole(w[3], 0, kMaxAtlasSide, &n[1])) {
                *problem = "'image' takes FILE X Y";
                return false;
            }
            out->images.push_back({w[1], n[0], n[1], line});
            return true;
        }
        if (d == "emitter" || d == "script") {
            if (w.size() < 2 || w[1].size() > particle_format::kMaxNameLength) {
                *problem = "'" + d + "' takes a name of at most 255 bytes";
                return false;
            }
            if (names.count(d + ":" + w[1])) {
                *problem = d + " '" + w[1] + "' is described twice";
                return false;
            }
            names[d + ":" + w[1]] = line;
            // Either word ends the script before it. Clearing the pointer also matters because the
            // push_back below may move the scripts and leave it dangling; it is set again from
            // back() right after.
            script = nullptr;
            if (d == "emitter") {
                if (w.size() != 2) {
                    *problem = "'emitter' takes a name";
                    return false;
                }
                emitters.push_back({});
                emitters.back().record.name = w[1];
                emitters.back().line = line;
                return true;
            }
            float duration = 0;
            if (w.size() < 3 || w.size() > 4 || !Number(w[2], &duration) || duration < 0 ||
                (w.size() == 4 && w[3] != "loop")) {
                *problem = "'script' takes NAME SECONDS [loop]";
                return false;
            }
            out->bank.scripts.push_back({w[1], duration, uint8_t(w.size() == 4), {}});
            script = &out->bank.scripts.back();
            return true;
        }
        if (d == "start") {
            float at = 0;
            if (!script || w.size() != 3 || !Number(w[1], &at) || at < 0) {
                *problem = "'start' takes SECONDS EMITTER, inside a script";
                return false;
            }
            script->entries.push_back({at, w[2]});
            return true;
        }
        // A 'script' line closes the emitter above it, so emitter directives after it need a new
        // 'emitter' line first.
        if (emitters.empty() || script) {
            *problem = "'" + d + "' belongs inside an emitter";
            return false;
        }
        return EmitterDirective(w, &emitters.back(), problem);
    });
    if (!ok)
        return false;
    // Done only now, when the life and all keys of each emitter are known. The records move into
    // the bank in the order of the text.
    for (EmitterState &e : emitters) {
        std::string problem;
        if (!FillKeyframes(&e, &problem)) {
            *error = Where(file, e.line) + problem;
            return false;
        }
        out->bank.emitters.push_back(std::move(e.record));
    }
    for (const ParticleScriptRecord &s : out->bank.scripts) {
        for (const ParticleScriptEntryRecord &entry : s.entries) {
            // Checked after all lines, so a script may start an emitter that is described further
            // down.
            if (!names.count("emitter:" + entry.emitter)) {
                *error = Where(file, names["script:" + s.name]) + "script '" + s.name + "' starts the emitter '" +
                         entry.emitter + "', which is not described";
                return false;
            }
        }
    }
    // An 'atlas' line sets at least 2, so a width of 0 means that none was read.
    if (out->bank.atlasWidth == 0) {
        *error = file + ": no 'atlas' line";
        return false;
    }
    return true;
}

bool BuildParticleBank(ParticleText *description, const std::filesystem::path &folder, const std::string &file,
                       std::vector<uint8_t> *out, std::string *error)
{
    ParticleBankRecord &bank = description->bank;
    // Four bytes a pixel, 131072 for 256 by 128. Parts that no image covers stay zero in all
    // channels, and where images overlap the later one in the text wins.
    bank.atlas.assign(size_t(bank.atlasWidth) * bank.atlasHeight * 4, 0);
    for (const AtlasImage &image : description->images) {
        RwImage *const png = ReadPng(folder / image.file);
        // The copy below reads rows as RwRGBA, four bytes a pixel, so other depths are refused
        // here.
        if (!png || png->depth != 32) {
            if (png)
                RwImageDestroy(png);
            *error = Where(file, image.line) + "cannot read '" + image.file + "' as a 32-bit PNG";
            return false;
        }
        // Checked here because the parse does not know the image's size: x 2000 with a width of 64
        // ends at 2064, past an atlas of 2048.
        if (uint64_t(image.x) + uint32_t(png->width) > bank.atlasWidth ||
            uint64_t(image.y) + uint32_t(png->height) > bank.atlasHeight) {
            RwImageDestroy(png);
            *error = Where(file, image.line) + "'" + image.file + "' does not fit into the atlas there";
            return false;
        }
        for (int32_t y = 0; y < png->height; ++y) {
            // Rows are stride bytes apart, which need not be four times the width. In an atlas 256
            // wide, an image at (16, 8) has its first pixel at byte 4 * (8 * 256 + 16) = 8256.
            const RwRGBA *const row = reinterpret_cast<const RwRGBA *>(png->cpPixels + y * png->stride);
            for (int32_t x = 0; x < png->width; ++x) {
                // The atlas keeps the byte order of a 32-bit texture in memory.
                uint8_t *const p = &bank.atlas[4 * ((size_t(image.y) + y) * bank.atlasWidth + image.x + x)];
                p[0] = row[x].blue;
                p[1] = row[x].green;
                p[2] = row[x].red;
                p[3] = row[x].alpha;
            }
        }
        RwImageDestroy(png);
    }
    if (!WriteParticleBank(bank, out, error)) {
        *error = file + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace content
