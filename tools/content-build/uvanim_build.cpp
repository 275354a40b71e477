/*
 * Turns the text of UV animations into the engine's keyframe animations, then either writes them
 * as a dictionary or hangs one on an atomic's materials. ParseUVAnimations fills a UVAnimText line
 * by line and, once all lines are read, checks that each animation spans its whole duration.
 * MakeUVAnimation converts one parsed animation, and both PlayUVAnimationOn and
 * BuildUVAnimDictionary go through it. None of these three checks key count or order again, so
 * they rely on input that meets the parser's rules. Both callers drop their own reference to an
 * animation once the material or dictionary has taken one.
 */
#include "uvanim_build.h"

#include "engine/world/atomic.h"
#include "engine/world/dict_schema.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/matfx.h"
#include "shape_build.h"
#include "text_words.h"

#include <algorithm>
#include <cctype>

namespace content {

namespace {

constexpr float kRadiansPerDegree = 3.14159265358979f / 180.0f;

bool AnimationName(const std::string &name)
{
    // The length test is strict because the terminating zero has to fit in rpUVANIMNAMELENGTH as
    // well. Taking unsigned char keeps isalnum defined for bytes above 127.
    return !name.empty() && name.size() < size_t(rpUVANIMNAMELENGTH) &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// key TIME [move U V] [turn DEGREES] [scale U V], the options in any order, each once.
bool Key(const std::vector<std::string> &w, UVAnimKey *key, std::string *problem)
{
    *problem = "'key' needs a time, then any of 'move U V', 'turn DEGREES' and 'scale U V', each once";
    // The message is already set, so each failing return in this function reports it.
    if (w.size() < 2 || !Number(w[1], &key->time)) {
        return false;
    }
    bool moved = false, turned = false, scaled = false;
    // Each branch steps over its word and that word's numbers: for "key 0.5 turn 90 move 1 0", at
    // goes 2, 4, 7 and the loop ends. A repeated option, a missing number or an unknown word
    // matches no branch and fails the line.
    for (size_t at = 2; at < w.size();) {
        if (w[at] == "move" && !moved && at + 2 < w.size() && Number(w[at + 1], &key->moveU) &&
            Number(w[at + 2], &key->moveV)) {
            moved = true;
            at += 3;
        } else if (w[at] == "turn" && !turned && at + 1 < w.size() && Number(w[at + 1], &key->turn)) {
            turned = true;
            at += 2;
        } else if (w[at] == "scale" && !scaled && at + 2 < w.size() && Number(w[at + 1], &key->scaleU) &&
                   Number(w[at + 2], &key->scaleV)) {
            scaled = true;
            at += 3;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// Appends to out without clearing it, so duplicate names are also looked for among animations
// already there. A key belongs to the animation described last, which makes the order of lines
// matter.
bool ParseUVAnimations(const std::string &text, const std::string &file, UVAnimText *out, std::string *error)
{
    const bool parsed =
        ForEachLine(text, file, error, [&](const std::vector<std::string> &w, int line, std::string *problem) {
            if (w[0] == "animation") {
                UVAnimation animation;
                animation.line = line;
                // The negated comparison also refuses a duration that is not a number.
                if (w.size() != 3 || !AnimationName(w[1]) || !Number(w[2], &animation.duration) ||
                    !(animation.duration > 0)) {
                    *problem = "'animation' needs a name (letters, digits, '_'; at most " +
                               std::to_string(rpUVANIMNAMELENGTH - 1) + ") and a duration above 0";
                    return false;
                }
                for (const UVAnimation &other : out->animations) {
                    if (other.name == w[1]) {
                        *problem = "animation '" + w[1] + "' is described twice";
                        return false;
                    }
                }
                animation.name = w[1];
                out->animations.push_back(animation);
                return true;
            }
            if (w[0] == "key") {
                if (out->animations.empty()) {
                    *problem = "'key' belongs to an animation: describe one first";
                    return false;
                }
                UVAnimation &animation = out->animations.back();
                // Options the line leaves out keep the struct's defaults: no move, no turn, scale
                // 1.
                UVAnimKey key;
                key.line = line;
                if (!Key(w, &key, problem)) {
                    return false;
                }
                // The first key must be at exactly 0 and times must rise strictly. With duration
                // 2, keys at 0, 1, 2 pass, while a second key at 1 or one at 3 is refused.
                const bool inOrder = animation.keys.empty()
                                         ? key.time == 0
                                         : key.time > animation.keys.back().time && key.time <= animation.duration;
                if (!inOrder) {
                    *problem = "an animation's keys run from time 0 up to its duration, each later than the one before";
                    return false;
                }
                animation.keys.push_back(key);
                return true;
            }
            *problem = "unknown directive '" + w[0] + "'";
            return false;
        });
    if (!parsed) {
        return false;
    }
    if (out->animations.empty()) {
        *error = file + ": no 'animation'";
        return false;
    }
    // This can only be judged after the last line, as more keys may follow until then. The size
    // test comes first so that back() is not called on an empty list.
    for (const UVAnimation &animation : out->animations) {
        if (animation.keys.size() < 2 || animation.keys.back().time != animation.duration) {
            *error = Where(file, animation.line) + "animation '" + animation.name +
                     "' needs keys at time 0 and at its duration";
            return false;
        }
    }
    return true;
}

RpUVAnim *MakeUVAnimation(const UVAnimation &animation)
{
    const RwUInt32 channels[1] = {0};
    RpUVAnim *const made =
        RpUVAnimCreate(animation.name.c_str(), 1, RwUInt32(animation.keys.size()), animation.duration, channels, 1);
    if (!made) {
        return nullptr;
    }
    // One node: the keyframes follow each other in time.
    for (size_t i = 0; i < animation.keys.size(); ++i) {
        const UVAnimKey &k = animation.keys[i];
        auto *const frame = static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(made, RwInt32(i)));
        // With a single node the previous keyframe is the neighbour in the array, and the first
        // one has none. Several nodes would need a different link.
        frame->prevFrame = i ? static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(made, RwInt32(i - 1))) : nullptr;
        frame->time = k.time;
        // The order is angle, scales, a value the text cannot set, then the moves. The angle goes
        // over in radians, so a turn of 90 becomes about 1.5708.
        frame->data.param =
            RpUVAnimParamKeyFrameData{k.turn * kRadiansPerDegree, k.scaleU, k.scaleV, 0.0f, k.moveU, k.moveV};
    }
    return made;
}

bool PlayUVAnimationOn(RpAtomic *atomic, const UVAnimation &animation)
{
    RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    RpUVAnim *const made = MakeUVAnimation(animation);
    // The animation is made before the geometry is checked, so failures run on to the release
    // below instead of returning here. A geometry without materials counts as a failure.
    bool ok = geometry && made && RpGeometryGetNumMaterials(geometry) > 0;
    for (RwInt32 i = 0; ok && i < RpGeometryGetNumMaterials(geometry); ++i) {
        RpMaterial *const material = RpGeometryGetMaterial(geometry, i);
        // The effect is set only once the material has taken the animation. A failure ends the
        // loop, and materials already handled keep what they were given.
        ok = RpUVAnimMaterialSetAnim(material, made, 0) &&
             RpMaterialEffectsSetEffects(material, rpMATFXEFFECTUVTRANSFORM);
    }
    if (made) {
        RpUVAnimDestroy(made);  // the materials hold their own references
    }
    // The atomic is switched over last, and only when all its materials were set up.
    return ok && RpMaterialEffectsAtomicEnable(atomic);
}

bool BuildUVAnimDictionary(const UVAnimText &text, const std::string &file, std::vector<uint8_t> *bytes,
                           std::string *error)
{
    RtDictType *const schema = RpUVAnimGetDictSchema();
    RtDict *const dictionary = schema ? RtDictTypeCreateDict(schema) : nullptr;
    if (!dictionary) {
        *error = file + ": cannot make the dictionary";
        return false;
    }
    bool ok = true;
    for (const UVAnimation &animation : text.animations) {
        RpUVAnim *const made = MakeUVAnimation(animation);
        // After a failure nothing more is added, but the loop still makes and releases the
        // remaining animations; ok stays false.
        ok = ok && made && RtDictAddEntry(dictionary, made);
        if (made) {
            RpUVAnimDestroy(made);  // the dictionary holds its own reference
        }
    }
    ok = ok && StreamBytes([dictionary](RwStream *stream) { return RtDictStreamWrite(dictionary, stream) != nullptr; },
                           bytes);
    // Reached on success and failure alike, and only after the stream has been written from the
    // dictionary.
    RtDictDestroy(dictionary);
    if (!ok) {
        *error = file + ": cannot write the dictionary";
    }
    return ok;
}

}  // namespace content
