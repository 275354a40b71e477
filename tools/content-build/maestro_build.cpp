/*
 * Turns the text of a maestro into the bytes of its chunk in two steps. ParseMaestro reads the
 * text line by line into a MaestroText, where changes refer to shapes by index instead of name.
 * BuildMaestro then makes toolkit objects from it (scene, animation, frame table) and writes the
 * finished maestro through a memory stream. The shape index ties the steps together: it is the
 * order in the scene, the place in the property list and the depth. BuildMaestro does not check
 * the indices or limits again, so it relies on what the parser accepted.
 */
#include "maestro_build.h"

#include <map>
#include <set>

#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_anim.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_maestro.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "engine/toolkit2d/rt2d_shape.h"
#include "text_words.h"

namespace content {

namespace {

// More would be no title card or banner but a film.
constexpr size_t kMaxShapes = 64;
// The limits here also stand as plain numbers in ParseMaestro's messages, so both have to change
// together.
constexpr size_t kMaxKeyframes = 256;
constexpr float kLongestTime = 3600.0f;

// Reads four words in a row starting at `from`. The caller checks the word count first, since the
// indexing here does not; on failure the numbers before the bad word are already in `out`.
bool Finite4(const std::vector<std::string> &w, size_t from, float *out, std::string *problem)
{
    for (size_t i = 0; i < 4; ++i) {
        if (!Number(w[from + i], &out[i])) {
            *problem = "'" + w[from + i] + "' is not a number";
            return false;
        }
    }
    return true;
}

// The 2-D toolkits, open while the maestro is built and written.
struct Toolkits {
    bool open = false;
    Toolkits()
    {
        Rt2dOpen(nullptr);
        // The animation toolkit is tried only once the 2-D toolkit is open, and `open` is true
        // only when both are.
        open = Rt2dIsOpen() && Rt2dAnimOpen();
    }
    ~Toolkits()
    {
        // Closed in reverse order, each by its own state and not by `open`: if only the 2-D
        // toolkit opened, `open` is false but that one still has to be closed.
        if (Rt2dAnimIsOpen())
            Rt2dAnimClose();
        if (Rt2dIsOpen())
            Rt2dClose();
    }
};

// The scene: a filled rectangle for each shape, in order.
Rt2dObject *BuildScene(const MaestroText &maestro)
{
    Rt2dObject *const scene = Rt2dSceneCreate();
    if (!scene)
        return nullptr;
    for (const MaestroShape &s : maestro.shapes) {
        Rt2dObject *const shape = Rt2dSceneAddNewShape(scene);
        Rt2dPath *const path = Rt2dPathCreate();
        Rt2dBrush *const brush = Rt2dBrushCreate();
        if (!shape || !path || !brush) {
            // A path or brush not yet joined to a shape has to be destroyed separately; the shapes
            // are left to the scene's own destruction.
            if (path)
                Rt2dPathDestroy(path);
            if (brush)
                Rt2dBrushDestroy(brush);
            Rt2dSceneDestroy(scene);
            return nullptr;
        }
        Rt2dPathRect(path, s.x, s.y, s.w, s.h);
        const RwRGBA c = {s.colour.r, s.colour.g, s.colour.b, s.colour.a};
        // The same colour at all four corners gives a flat fill instead of a gradient.
        Rt2dBrushSetRGBA(brush, &c, &c, &c, &c);
        Rt2dShapeAddNode(shape, 1, path, brush);
        Rt2dBrushDestroy(brush);
    }
    Rt2dSceneUnlock(scene);
    return scene;
}

// The scene's animation: a keyframe list for each keyframe, with the changes it makes.
Rt2dAnim *BuildAnimation(const MaestroText &maestro, Rt2dAnimProps *props)
{
    Rt2dAnim *const anim = Rt2dAnimCreate();
    if (!anim)
        return nullptr;
    for (const MaestroKeyframe &k : maestro.keyframes) {
        Rt2dKeyFrameList *const list = Rt2dKeyFrameListCreate(props);
        if (!list) {
            Rt2dAnimDestroy(anim, props);
            return nullptr;
        }
        for (const MaestroChange &change : k.changes) {
            // A copy of the shape's entry in the property list, so fields the change does not set
            // keep the values found there. Indexing by shape works because BuildScene adds the
            // shapes in the order they were parsed.
            Rt2dAnimObjectUpdate update = *Rt2dPropListGetProp(props, RwInt32(change.shape));
            if (change.kind == MaestroChange::Kind::Move) {
                update.hasMatrix = 1;
                // The matrix is rebuilt for each move, so moves do not add up: a move to 10 0
                // followed by one to 5 0 gives x = 5, not 15. The identity has to come first, as
                // it clears the position.
                RwMatrixSetIdentity(&update.matrix);
                update.matrix.pos.x = change.x;
                update.matrix.pos.y = change.y;
            } else {
                update.hasAttributes = 1;
                update.visible = change.kind == MaestroChange::Kind::Show ? 1 : 0;
                // Depth travels with visibility in the attributes, so it is set again from the
                // declaration order: showing or hiding the third shape writes depth 2.
                update.depth = RwInt32(change.shape);
            }
            Rt2dKeyFrameListSetUpdate(list, &update);
        }
        Rt2dKeyFrameListUnlock(list, props);
        Rt2dAnimAddKeyFrameList(anim, list, k.time);
    }
    return anim;
}

// The frames: each keyframe's label, and the stop where the text asks for one.
bool AddFrames(const MaestroText &maestro, Rt2dMaestro *made, Rt2dFrameTable *frames)
{
    // One message list serves all stopping frames and is made at the first of them; -1 means none
    // yet.
    RwInt32 stopList = -1;
    for (size_t i = 0; i < maestro.keyframes.size(); ++i) {
        const MaestroKeyframe &k = maestro.keyframes[i];
        RwInt32 label = -1;
        if (!k.label.empty()) {
            // The label carries the keyframe's index, which is also its frame number because this
            // loop adds one frame per keyframe, in order.
            label = Rt2dStringLabelAdd(made, rt2dLABELTYPEFRAME, k.label.c_str(), RwInt32(i));
            if (label < 0)
                return false;
        }
        if (k.stop && stopList < 0) {
            const Rt2dMessage stop = {rt2dMESSAGETYPESTOP, -1, 0, 0};
            stopList = Rt2dMaestroAddMessageList(made, &stop, 1);
            if (stopList < 0)
                return false;
        }
        // stopList stays set after the first stop, so k.stop is asked again: with stops on
        // keyframes 0 and 2, those two share the list and keyframe 1 gets -1.
        if (!Rt2dFrameTableAddFrame(frames, label, 0, nullptr, 0, k.stop ? stopList : -1))
            return false;
    }
    return true;
}

// Writes the maestro to a memory stream and returns a copy of the buffer. An empty result means
// failure.
std::vector<uint8_t> Written(Rt2dMaestro *maestro)
{
    std::vector<uint8_t> bytes;
    RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (!out)
        return bytes;
    const bool written = Rt2dMaestroStreamWrite(maestro, out) != nullptr;
    RwMemory memory = {nullptr, 0};
    // Closing hands the buffer over in `memory`, so it is done even after a failed write; the
    // buffer is then freed below in either case.
    RwStreamClose(out, &memory);
    if (written && memory.start)
        bytes.assign(memory.start, memory.start + memory.length);
    if (memory.start)
        RwFree(memory.start);
    return bytes;
}

}  // namespace

// Expects an empty `out`, since shapes and keyframes are appended to it. On failure it keeps
// whatever was read before the bad line.
bool ParseMaestro(const std::string &text, const std::string &file, MaestroText *out, std::string *error)
{
    std::map<std::string, size_t> shapes;
    std::set<std::string> labels;
    bool sawBox = false;
    const auto shapeOf = [&](const std::string &name, size_t *index, std::string *problem) {
        const auto found = shapes.find(name);
        if (found == shapes.end()) {
            *problem = "no shape '" + name + "' (shapes come before the keyframes)";
            return false;
        }
        *index = found->second;
        return true;
    };
    const bool parsed = ForEachLine(text, file, error, [&](const std::vector<std::string> &w, int, std::string *problem) {
        const std::string &d = w[0];
        if (d == "bbox") {
            // The box may be left out, in which case the default 0, 0, 1, 1 of MaestroText stands.
            if (sawBox || w.size() != 5) {
                *problem = "'bbox' takes x, y, width and height, once";
                return false;
            }
            sawBox = true;
            return Finite4(w, 1, out->box, problem);
        }
        if (d == "shape") {
            MaestroShape s;
            if (w.size() != 7 || !out->keyframes.empty()) {
                *problem = "'shape' takes a name, a colour, x, y, width and height, before the keyframes";
                return false;
            }
            s.name = w[1];
            if (s.name.size() > 63 || shapes.count(s.name)) {
                *problem = "a shape's name is unique and holds at most 63 characters";
                return false;
            }
            if (!ParseColour(w[2], &s.colour)) {
                *problem = "'" + w[2] + "' is not a colour (RRGGBB or RRGGBBAA)";
                return false;
            }
            float box[4];
            if (!Finite4(w, 3, box, problem))
                return false;
            // Written as a negated comparison so that a NaN would be refused along with zero and
            // negative sizes.
            if (!(box[2] > 0.0f) || !(box[3] > 0.0f)) {
                *problem = "a shape's width and height are positive";
                return false;
            }
            if (out->shapes.size() == kMaxShapes) {
                *problem = "a maestro holds at most 64 shapes";
                return false;
            }
            s.x = box[0];
            s.y = box[1];
            s.w = box[2];
            s.h = box[3];
            // The index is taken before the shape is appended, so the first shape gets 0.
            shapes[s.name] = out->shapes.size();
            out->shapes.push_back(s);
            return true;
        }
        if (d == "keyframe") {
            MaestroKeyframe k;
            if (w.size() < 2 || w.size() > 3 || !Number(w[1], &k.time) || k.time < 0.0f || k.time > kLongestTime) {
                *problem = "'keyframe' takes a time in seconds (0 to 3600) and a label";
                return false;
            }
            // Equal times pass: after a keyframe at 1.0 another at 1.0 is accepted, one at 0.5 is
            // not.
            if (!out->keyframes.empty() && k.time < out->keyframes.back().time) {
                *problem = "keyframes come in the order of their times";
                return false;
            }
            if (w.size() == 3) {
                k.label = w[2];
                // The insert both tests for a duplicate and records the label. Keyframes without a
                // label never reach it, so there may be several.
                if (k.label.size() > 63 || !labels.insert(k.label).second) {
                    *problem = "a keyframe's label is unique and holds at most 63 characters";
                    return false;
                }
            }
            if (out->keyframes.size() == kMaxKeyframes) {
                *problem = "a maestro holds at most 256 keyframes";
                return false;
            }
            out->keyframes.push_back(k);
            return true;
        }
        if (d == "move" || d == "show" || d == "hide" || d == "stop") {
            if (out->keyframes.empty()) {
                *problem = "'" + d + "' belongs to a keyframe: a 'keyframe' line comes first";
                return false;
            }
            // Changes go to the latest keyframe, which is why the order of lines matters.
            MaestroKeyframe &k = out->keyframes.back();
            if (d == "stop") {
                if (w.size() != 1) {
                    *problem = "'stop' takes nothing";
                    return false;
                }
                k.stop = true;
                return true;
            }
            MaestroChange change;
            if (w.size() != (d == "move" ? 4u : 2u)) {
                *problem = d == "move" ? "'move' takes a shape and x and y" : "'" + d + "' takes a shape";
                return false;
            }
            if (!shapeOf(w[1], &change.shape, problem))
                return false;
            change.kind = d == "move" ? MaestroChange::Kind::Move
                          : d == "show" ? MaestroChange::Kind::Show
                                        : MaestroChange::Kind::Hide;
            // Only a move has its numbers read; for show and hide x and y stay 0.
            if (d == "move" && (!Number(w[2], &change.x) || !Number(w[3], &change.y))) {
                *problem = "'move' takes a shape and x and y";
                return false;
            }
            k.changes.push_back(change);
            return true;
        }
        *problem = "unknown directive '" + d + "'";
        return false;
    });
    if (!parsed)
        return false;
    // Can only be judged once the whole text is read, so this message names the file but no line.
    if (out->shapes.empty() || out->keyframes.empty()) {
        *error = file + ": a maestro needs a shape and a keyframe";
        return false;
    }
    return true;
}

bool BuildMaestro(const MaestroText &maestro, const std::string &file, std::vector<uint8_t> *bytes,
                  std::string *error)
{
    // Declared first so that its destructor runs last, on every return, after the maestro has been
    // destroyed.
    const Toolkits toolkits;
    Rt2dMaestro *const made = toolkits.open ? Rt2dMaestroCreate() : nullptr;
    if (!made) {
        *error = file + ": the 2-D toolkit cannot make a maestro";
        return false;
    }
    const Rt2dBBox box = {maestro.box[0], maestro.box[1], maestro.box[2], maestro.box[3]};
    Rt2dMaestroSetBBox(made, &box);
    bool ok = false;
    if (Rt2dObject *const scene = BuildScene(maestro)) {
        Rt2dMaestroSetScene(made, scene);
        Rt2dAnimProps *const props = Rt2dPropListCreate(scene);
        Rt2dAnim *const anim = props ? BuildAnimation(maestro, props) : nullptr;
        Rt2dFrameTable *const frames = Rt2dFrameTableCreate();
        // The chain stops at the first failure, and the clean-up below copes with whichever
        // objects were made.
        ok = anim && frames && AddFrames(maestro, made, frames) &&
             Rt2dMaestroAddAnimation(made, -1, -1, anim, frames) != nullptr;
        if (frames)
            Rt2dFrameTableDestroy(frames);
        // Destroying the animation needs the property list, so the list goes after it.
        if (anim)
            Rt2dAnimDestroy(anim, props);
        if (props)
            Rt2dPropListDestroy(props);
    }
    if (ok)
        *bytes = Written(made);
    Rt2dMaestroDestroy(made);
    // An empty `bytes` after a good build means that the writing failed.
    if (!ok || bytes->empty()) {
        *error = file + ": the maestro cannot be built";
        return false;
    }
    return true;
}

}  // namespace content
