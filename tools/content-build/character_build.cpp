/*
 * Turns a character's text description into a clump chunk and one animation chunk for each clip.
 * ParseCharacter passes the words of each line to a Parser, which fills a CharacterText and
 * refuses a reference to something not yet described: bones come before their boxes and keys, an
 * animation before its keys. BuildCharacter then puts the bones in hierarchy order, adds the boxes
 * as one skinned atomic or as separate atomics on the bones' frames, and writes the clump.
 * BuildAnimation gets the same bone order, since a keyframe carries no node id and finds its node
 * by position.
 */
#include "character_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/anim.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/hanim.h"
#include "engine/world/skin.h"
#include "framework/levels/anim_set.h"
#include "text_words.h"

namespace content {

namespace {

// The longest clip name a resource name keeps with its ".anm" ending.
constexpr size_t kMaxClipName = 27;

bool Vec(const std::vector<std::string> &w, size_t at, Vec3 *out)
{
    return w.size() >= at + 3 && Number(w[at], &out->x) && Number(w[at + 1], &out->y) && Number(w[at + 2], &out->z);
}

// With the 4 characters of ".anm" the longest name comes to 31. The lambda takes unsigned char
// because isalnum is undefined for the negative values a plain char can hold.
bool ClipName(const std::string &name)
{
    return !name.empty() && name.size() <= kMaxClipName &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// Carries what later lines need from earlier ones. boneIndex gets a bone only after ParseBone has
// accepted it, so Box and Key can use the map as their test for a described bone.
struct Parser {
    CharacterText *out;
    std::map<int, size_t> boneIndex;  // node id -> index in out->bones

    bool Bone(const std::vector<std::string> &w, int line, std::string *why)
    {
        if (!ParseBone(w, line, "character", &out->bones, why)) {
            return false;
        }
        boneIndex[out->bones.back().id] = out->bones.size() - 1;
        return true;
    }

    bool Box(const std::vector<std::string> &w, int line, std::string *why)
    {
        uint32_t id = 0;
        if (w.size() < 3 || !Whole(w[1], 1, 0x7FFFFFFF, &id) || !boneIndex.count(int(id))) {
            *why = "'box' needs a described bone, then a texture and its corners";
            return false;
        }
        // ParseShape knows no bone id, so the id is cut out: 'box 3 steel 0 0 0 1 1 1' becomes
        // 'box steel 0 0 0 1 1 1'. The size test above makes w.begin() + 2 a valid start.
        std::vector<std::string> shapeWords = {"box"};
        shapeWords.insert(shapeWords.end(), w.begin() + 2, w.end());
        Shape shape;
        shape.line = line;
        if (!ParseShape(shapeWords, &shape, why)) {
            return false;
        }
        // The group is the bone's index in file order, not its node id or its place in the
        // hierarchy; both atomic builders translate it through nodeOf.
        shape.group = int(boneIndex[int(id)]);
        out->body.shapes.push_back(shape);
        return true;
    }

    bool Animation(const std::vector<std::string> &w, int line, std::string *why)
    {
        CharacterAnimation animation;
        // Written as a negated 'above 0' so that a NaN would be refused as well. Chain relies on
        // the positive duration to give each bone at least two poses.
        if (w.size() != 3 || !ClipName(w[1]) || !Number(w[2], &animation.duration) || !(animation.duration > 0)) {
            *why = "'animation' needs a name (letters, digits, '_'; at most " + std::to_string(kMaxClipName) +
                   ") and a duration above 0";
            return false;
        }
        for (const CharacterAnimation &a : out->animations) {
            if (a.name == w[1]) {
                *why = "animation '" + w[1] + "' is described twice";
                return false;
            }
        }
        animation.name = w[1];
        animation.line = line;
        out->animations.push_back(animation);
        return true;
    }

    bool Key(const std::vector<std::string> &w, int line, std::string *why)
    {
        if (out->animations.empty()) {
            *why = "'key' belongs to an animation: describe one first";
            return false;
        }
        CharacterAnimation &animation = out->animations.back();
        CharacterKey key;
        uint32_t id = 0;
        // A key has 5 words, or 9 with a move, as in 'key 2 0.5 x 45 move 0 0.1 0'. The size is
        // tested before w[5] is read.
        const bool moves = w.size() == 9 && w[5] == "move";
        if ((w.size() != 5 && !moves) || !Whole(w[1], 1, 0x7FFFFFFF, &id) || !boneIndex.count(int(id)) ||
            !Number(w[2], &key.time) || w[3].size() != 1 || (w[3][0] < 'x' || w[3][0] > 'z') ||
            !Number(w[4], &key.degrees) || (moves && !Vec(w, 6, &key.move))) {
            *why = "'key' needs a described bone, a time, an axis (x, y or z) and degrees, then optionally "
                   "'move X Y Z'";
            return false;
        }
        if (key.time < 0 || key.time > animation.duration) {
            *why = "a key's time lies from 0 to its animation's duration";
            return false;
        }
        key.bone = int(id);
        key.axis = w[3][0];
        key.line = line;
        // BuildAnimation's links between a bone's keys rest on distinct times. The parsed floats
        // are compared, so '0.5' and '0.50' clash, while other bones may have keys at the same
        // time.
        for (const CharacterKey &k : animation.keys) {
            if (k.bone == key.bone && k.time == key.time) {
                *why = "bone " + w[1] + " has a key at that time already";
                return false;
            }
        }
        animation.keys.push_back(key);
        return true;
    }
};

// A quaternion for a turn about one axis: the axis scaled by the sine of half the angle, then the
// cosine. Dividing by 360 instead of 180 halves the angle on its way to radians, so 90 degrees
// about x gives about (0.707, 0, 0) and 0.707.
RtQuat Turn(char axis, float degrees)
{
    const float half = degrees * 3.14159265358979f / 360.0f;
    const float s = std::sin(half);
    return RtQuat{{axis == 'x' ? s : 0.0f, axis == 'y' ? s : 0.0f, axis == 'z' ? s : 0.0f}, std::cos(half)};
}

struct Pose {
    float time;
    RtQuat q;
    RwV3d t;
};

// The keys of one bone as a chain from time 0 to the duration: without keys the bone rests; a
// chain that starts late begins with its first pose, one that ends early ends with the pose it
// started with, so that a loop closes.
std::vector<Pose> Chain(const CharacterAnimation &animation, const CharacterBone &bone)
{
    std::vector<Pose> chain;
    for (const CharacterKey &k : animation.keys) {
        if (k.bone == bone.id) {
            // The keyframe stores the joint's whole offset from its parent, not only the move: a
            // joint at y 1 with a move of 0.2 is stored as 1.2.
            chain.push_back(Pose{k.time, Turn(k.axis, k.degrees),
                                 RwV3d{bone.joint.x + k.move.x, bone.joint.y + k.move.y, bone.joint.z + k.move.z}});
        }
    }
    std::sort(chain.begin(), chain.end(), [](const Pose &a, const Pose &b) { return a.time < b.time; });
    if (chain.empty()) {
        chain.push_back(Pose{0.0f, RtQuat{{0, 0, 0}, 1}, RwV3d{bone.joint.x, bone.joint.y, bone.joint.z}});
    }
    // The pose is copied before the insert, which shifts the elements. With a duration of 2 and
    // one key at 0.5, the chain becomes 0, 0.5, 2, all with that key's pose.
    if (chain.front().time > 0) {
        Pose first = chain.front();
        first.time = 0;
        chain.insert(chain.begin(), first);
    }
    // Taken from the front, not the back: keys of 0 degrees at 0 and 90 at 1 in a clip of 2 gain a
    // third pose at 2 with 0 degrees. As the duration is above 0, the chain ends up with at least
    // two poses and strictly rising times.
    if (chain.back().time < animation.duration) {
        Pose last = chain.front();
        last.time = animation.duration;
        chain.push_back(last);
    }
    return chain;
}

// Keyframes as the interpolator reads them: every node's first, every node's second, then the
// rest in the order their predecessors' times come round.
bool BuildAnimation(const CharacterAnimation &animation, const std::vector<CharacterBone> &bones,
                    const std::vector<size_t> &order, std::vector<uint8_t> *bytes)
{
    std::vector<std::vector<Pose>> chains;
    size_t total = 0;
    for (const size_t b : order) {
        chains.push_back(Chain(animation, bones[b]));
        total += chains.back().size();
    }
    struct Slot {
        size_t node, key;
    };
    std::vector<Slot> slots;
    // Takes for granted that each chain has a key 1, which Chain ensures even for a bone without
    // keys.
    for (size_t key = 0; key < 2; ++key) {
        for (size_t node = 0; node < chains.size(); ++node) {
            slots.push_back(Slot{node, key});
        }
    }
    std::vector<Slot> rest;
    for (size_t node = 0; node < chains.size(); ++node) {
        for (size_t key = 2; key < chains[node].size(); ++key) {
            rest.push_back(Slot{node, key});
        }
    }
    // A node's next keyframe is wanted once playback reaches the one before it, hence key - 1.
    // With node 0 at 0, 1, 2, 3 and node 1 at 0, 2, 3, the predecessors' times are 1 and 2 for
    // node 0 and 2 for node 1, giving (0,2), (0,3), (1,2). The stable sort settles ties in node
    // order.
    std::stable_sort(rest.begin(), rest.end(), [&](const Slot &a, const Slot &b) {
        return chains[a.node][a.key - 1].time < chains[b.node][b.key - 1].time;
    });
    slots.insert(slots.end(), rest.begin(), rest.end());
    RtAnimAnimation *const anim =
        RtAnimAnimationCreate(rpHANIMSTDKEYFRAMETYPEID, RwInt32(total), 0, animation.duration);
    if (!anim) {
        return false;
    }
    std::vector<std::vector<RpHAnimKeyFrame *>> placed(chains.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        auto *const frame = static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(anim, RwInt32(i)));
        const Pose &pose = chains[slots[i].node][slots[i].key];
        // A node's slots come in rising key order, so the frame for key - 1 is already in placed;
        // the first key of a node has no predecessor and gets null.
        frame->prevFrame = slots[i].key ? placed[slots[i].node][slots[i].key - 1] : nullptr;
        frame->time = pose.time;
        frame->q = pose.q;
        frame->t = pose.t;
        placed[slots[i].node].push_back(frame);
    }
    const bool ok =
        StreamBytes([anim](RwStream *stream) { return RtAnimAnimationStreamWrite(anim, stream) != 0; }, bytes);
    RtAnimAnimationDestroy(anim);
    return ok;
}

Shape Moved(Shape shape, const RwV3d &by)
{
    for (Vec3 *p :
         {&shape.min, &shape.max, &shape.corners[0], &shape.corners[1], &shape.corners[2], &shape.corners[3]}) {
        p->x += by.x;
        p->y += by.y;
        p->z += by.z;
    }
    return shape;
}

// The skinned kind: one atomic on the character's frame whose vertices each follow their box's
// bone alone; a bone's skin-to-bone matrix takes the character's space to the bone's at rest.
bool AddSkinnedAtomic(const CharacterText &text, const TextureSet &textures, const std::string &file,
                      const std::vector<size_t> &nodeOf, const std::vector<RwV3d> &rest, RwFrame *root, RpClump *clump,
                      std::string *error)
{
    const size_t n = rest.size();
    std::vector<int> groups;
    RpGeometry *const geometry = MakeClumpGeometry(text.body, textures, file, &groups, error);
    if (!geometry) {
        return false;
    }
    std::vector<RwReal> weights(groups.size() * 4, 0.0f);
    std::vector<RwUInt32> indices(groups.size());
    for (size_t v = 0; v < groups.size(); ++v) {
        // Each vertex has four weights, of which only the first counts here: with 0 in the other
        // three, the zero indices that go with them have no effect.
        weights[v * 4] = 1.0f;
        indices[v] = RwUInt32(nodeOf[size_t(groups[v])]);
    }
    std::vector<RwMatrix> inverse(n);
    for (size_t i = 0; i < n; ++i) {
        // A translation, flagged as one: the flags are stored and read back with the matrix, and
        // a matrix flagged the identity is taken for it wherever it is used.
        const RwV3d back = {-rest[i].x, -rest[i].y, -rest[i].z};
        // A bone resting at (0, 1.5, 0) gets a translation by (0, -1.5, 0), so a vertex at its
        // joint comes out at the origin.
        RwMatrixTranslate(&inverse[i], &back, rwCOMBINEREPLACE);
    }
    RpSkin *const skin =
        RpSkinCreate(RwUInt32(groups.size()), RwUInt32(n), weights.data(), indices.data(), inverse.data());
    if (!skin || !RpSkinGeometrySetSkin(geometry, skin)) {
        if (skin) {
            RpSkinDestroy(skin);
        }
        RpGeometryDestroy(geometry);
        *error = file + ": cannot make the skin";
        return false;
    }
    RpAtomic *const atomic = RpAtomicCreate();
    RpAtomicSetFrame(atomic, root);
    RpAtomicSetGeometry(atomic, geometry, 0);
    // The atomic holds its own reference by now, so this gives up only the one from
    // MakeClumpGeometry.
    RpGeometryDestroy(geometry);
    RpClumpAddAtomic(clump, atomic);
    return true;
}

// The rigid kind: each bone's boxes, moved into the bone's space at rest, an atomic on its frame.
bool AddRigidAtomics(const CharacterText &text, const TextureSet &textures, const std::string &file,
                     const std::vector<size_t> &nodeOf, const std::vector<RwV3d> &rest,
                     const std::vector<RwFrame *> &frames, RpClump *clump, std::string *error)
{
    for (size_t bone = 0; bone < text.bones.size(); ++bone) {
        const size_t node = nodeOf[bone];
        ClumpText part;
        part.colour = text.body.colour;
        const RwV3d back = {-rest[node].x, -rest[node].y, -rest[node].z};
        for (const Shape &shape : text.body.shapes) {
            if (shape.group == int(bone)) {
                // A box from y 1 to 2 on a bone resting at y 1.5 becomes -0.5 to 0.5; the bone's
                // frame puts it back in place.
                part.shapes.push_back(Moved(shape, back));
            }
        }
        if (part.shapes.empty()) {
            continue;
        }
        RpGeometry *const geometry = MakeClumpGeometry(part, textures, file, nullptr, error);
        if (!geometry) {
            // Atomics of earlier bones are already in the clump, which the caller destroys on
            // failure.
            return false;
        }
        RpAtomic *const atomic = RpAtomicCreate();
        RpAtomicSetFrame(atomic, frames[node]);
        RpAtomicSetGeometry(atomic, geometry, 0);
        RpGeometryDestroy(geometry);
        RpClumpAddAtomic(clump, atomic);
    }
    return true;
}

}  // namespace

bool ParseCharacter(const std::string &text, const std::string &file, CharacterText *out, std::string *error)
{
    Parser parser{out, {}};
    const bool read = ForEachLine(text, file, error, [&](const std::vector<std::string> &w, int line,
                                                         std::string *why) {
        if (w[0] == "colour") {
            if (w.size() != 2 || !ColourOf(w[1], &out->body.colour)) {
                *why = "'colour' needs one colour (RRGGBB or RRGGBBAA)";
                return false;
            }
            return true;
        }
        if (w[0] == "rigid") {
            if (w.size() != 1) {
                *why = "'rigid' takes nothing";
                return false;
            }
            out->rigid = true;
            return true;
        }
        if (w[0] == "bone") {
            return parser.Bone(w, line, why);
        }
        if (w[0] == "box") {
            return parser.Box(w, line, why);
        }
        if (w[0] == "animation") {
            return parser.Animation(w, line, why);
        }
        if (w[0] == "key") {
            return parser.Key(w, line, why);
        }
        *why = "unknown directive '" + w[0] + "'";
        return false;
    });
    if (!read) {
        return false;
    }
    // Known only after the last line, so the message has no line number. Animations are optional.
    if (out->bones.empty() || out->body.shapes.empty()) {
        *error = file + ": a character needs bones and boxes";
        return false;
    }
    return true;
}

bool BuildCharacter(const CharacterText &text, const TextureSet &textures, const std::string &file,
                    BuiltCharacter *out, std::string *error)
{
    const std::vector<size_t> order = BoneOrder(text.bones);
    const size_t n = order.size();
    std::vector<size_t> nodeOf(text.bones.size());
    // Inverts order, which gives the bone at each node, into the node of each bone: an order of 0,
    // 2, 3, 1 gives nodeOf 0, 3, 1, 2.
    for (size_t i = 0; i < n; ++i) {
        nodeOf[order[i]] = i;
    }
    std::vector<RwV3d> rest(n);
    std::map<int, size_t> nodeOfId;
    for (size_t i = 0; i < n; ++i) {
        const CharacterBone &bone = text.bones[order[i]];
        // Depth first, a parent comes before its children.
        const RwV3d above = bone.parent ? rest[nodeOfId.at(bone.parent)] : RwV3d{0, 0, 0};
        nodeOfId[bone.id] = i;
        // Joints are relative to the parent, so they add up down the hierarchy: a root at y 1 and
        // a child joint of 0.5 rest at 1 and 1.5.
        rest[i] = RwV3d{above.x + bone.joint.x, above.y + bone.joint.y, above.z + bone.joint.z};
    }
    RpClump *const clump = RpClumpCreate();
    RwFrame *const root = RwFrameCreate();
    RpClumpSetFrame(clump, root);
    std::vector<RwFrame *> frames;
    if (!AddBoneFrames(text.bones, root, &frames)) {
        RpClumpDestroy(clump);
        *error = file + ": the bones make no animation hierarchy";
        return false;
    }
    if (text.rigid ? !AddRigidAtomics(text, textures, file, nodeOf, rest, frames, clump, error)
                   : !AddSkinnedAtomic(text, textures, file, nodeOf, rest, root, clump, error)) {
        RpClumpDestroy(clump);
        return false;
    }
    const bool ok = WriteClump(clump, &out->clump);
    RpClumpDestroy(clump);
    if (!ok) {
        *error = file + ": cannot write the clump";
        return false;
    }
    // A failure here leaves the clump and any earlier clips in out, so a caller has to go by the
    // return value.
    for (const CharacterAnimation &animation : text.animations) {
        if (!BuildAnimation(animation, text.bones, order, &out->animations[animation.name])) {
            *error = file + ":" + std::to_string(animation.line) + ": cannot write the animation";
            return false;
        }
    }
    return true;
}

}  // namespace content
