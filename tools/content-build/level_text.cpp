/*
 * Turns the text of a level description into a LevelText: resources and entities go into lists of
 * their own, and a list of items keeps the order in which they came. ParseLevel feeds the lines
 * one by one to a Parser, whose Directive sends resource words to Resource and, while an entity
 * block is open, hands the line to InEntity, which passes attribute commands on to Attribute. The
 * open block is a pointer into the entity list, so that list must not reallocate during a parse.
 * The first mistake ends the parse with its file and line.
 */
#include "level_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "framework/levels/entity_name_list_resource.h"
#include "text_words.h"

namespace content {

namespace {

// The message in InEntity spells this number out, so change both together.
constexpr uint32_t kMaxInstances = 1024;

// 38 characters are 32 digits, four hyphens and the two braces. The shape is tested first, so
// ParseGuidText only sees words of that length inside braces.
bool Guid(const std::string &word, RwsGuid *out)
{
    return word.size() == 38 && word.front() == '{' && word.back() == '}' && ParseGuidText(word, *out);
}

// Names and texts of the stream: printable, without spaces, at most 255 bytes.
bool Name(const std::string &word) { return !word.empty() && word.size() < 256; }

// State of one parse. It holds a reference and pointers to the caller's objects, so it must not
// outlive them. A method that returns false ends the parse, so none of them undoes a half-made
// entry.
struct Parser {
    Parser(const std::string &f, LevelText *o, std::string *e) : file(f), out(o), error(e) {}

    const std::string &file;
    LevelText *out;
    std::string *error;
    // Counted from 1 by ParseLevel; 0 means that no line has been read yet.
    int line = 0;
    LevelEntity *entity = nullptr;  // the open entity block
    // GUIDs defined so far by resources, name lists and entities together, so that one cannot
    // stand for two things.
    std::set<std::string> guids;
    // Stays true after the first entity, unlike the pointer above, which 'end' clears.
    bool sawEntity = false;

    // Returns false so that callers can write 'return Fail(...)' or 'condition || Fail(...)'.
    bool Fail(const std::string &message)
    {
        *error = file + ":" + std::to_string(line) + ": " + message;
        return false;
    }

    // For a GUID that a directive defines. Places that only refer to one, such as 'model' and the
    // 'guid' attribute, call Guid instead, because a repeat is legitimate there.
    bool NewGuid(const std::string &word, RwsGuid *guid)
    {
        if (!Guid(word, guid)) {
            return Fail("'" + word + "' is not a GUID in the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
        }
        // The set holds text formatted from the parsed value, not the word as written, so the
        // comparison is by value. The second member of insert's result is false when the text was
        // already there.
        if (!guids.insert(FormatGuidText(*guid)).second) {
            return Fail("the GUID " + word + " is given twice");
        }
        return true;
    }

    // Each branch checks the word count before it indexes the words, fills the fields its kind
    // uses and leaves in next the position of the first option. For 'textures NAME GUID locked'
    // next becomes 3, the word 'locked'.
    bool Resource(const std::vector<std::string> &w)
    {
        LevelResource r;
        r.line = line;
        size_t next = 0;
        if (w[0] == "textures" || w[0] == "world" || w[0] == "clump" || w[0] == "waves" || w[0] == "railpath" ||
            w[0] == "spline" || w[0] == "navmesh" || w[0] == "particles" || w[0] == "collision" ||
            w[0] == "lightvolume" || w[0] == "uvanim" || w[0] == "maestro") {
            if (w.size() < 3) {
                return Fail("'" + w[0] + "' needs a source name and a GUID");
            }
            // Clump is the fallback of this chain: a keyword added to the condition above but not
            // here would be read as a clump.
            r.kind = w[0] == "textures"   ? LevelResource::Kind::Textures
                     : w[0] == "world"    ? LevelResource::Kind::World
                     : w[0] == "waves"    ? LevelResource::Kind::Waves
                     : w[0] == "railpath" ? LevelResource::Kind::RailPath
                     : w[0] == "spline"   ? LevelResource::Kind::Spline
                     : w[0] == "navmesh"  ? LevelResource::Kind::NavigationMesh
                     : w[0] == "particles" ? LevelResource::Kind::Particles
                     : w[0] == "collision" ? LevelResource::Kind::Collision
                     : w[0] == "lightvolume" ? LevelResource::Kind::LightVolume
                     : w[0] == "uvanim"   ? LevelResource::Kind::UVAnimation
                     : w[0] == "maestro"     ? LevelResource::Kind::Maestro
                                          : LevelResource::Kind::Clump;
            r.name = w[1];
            if (!NewGuid(w[2], &r.guid)) {
                return false;
            }
            next = 3;
        } else if (w[0] == "animation") {
            if (w.size() < 4) {
                return Fail("'animation' needs a character's source name, a clip name and a GUID");
            }
            r.kind = LevelResource::Kind::Animation;
            r.name = w[1];
            r.source = w[2];
            if (!NewGuid(w[3], &r.guid)) {
                return false;
            }
            next = 4;
        } else if (w[0] == "texture") {
            // The path names the texture, by its last component, in the dictionary loaded last.
            if (w.size() < 4 || w[2].find('.') == std::string::npos) {
                return Fail("'texture' needs a resource name, a path with the texture's name and a GUID");
            }
            r.kind = LevelResource::Kind::Texture;
            r.type = "wbID_Texture";
            r.name = w[1];
            r.source = w[2];
            if (!NewGuid(w[3], &r.guid)) {
                return false;
            }
            next = 4;
        } else if (w[0] == "text" || w[0] == "script") {
            if (w.size() < 4) {
                return Fail("'" + w[0] + "' needs a resource name, a file and a GUID");
            }
            r.kind = LevelResource::Kind::Text;
            // A script is a text the game script machine runs.
            r.type = w[0] == "script" ? "SCRIPT" : "TEXT";
            r.name = w[1];
            r.source = w[2];
            if (!NewGuid(w[3], &r.guid)) {
                return false;
            }
            next = 4;
        } else {
            // Reached by 'file' alone, since Directive lets only the known resource words through.
            // A keyword added there without a branch here would be parsed as a 'file'.
            if (w.size() < 5) {
                return Fail("'file' needs a resource name, a type, a GUID and a path");
            }
            r.kind = LevelResource::Kind::File;
            r.name = w[1];
            r.type = w[2];
            if (!NewGuid(w[3], &r.guid)) {
                return false;
            }
            r.path = w[4];
            next = 5;
        }
        // A kind without a type tests its name twice, which changes nothing; the path is empty
        // except for 'file'.
        if (!Name(r.name) || !Name(r.type.empty() ? r.name : r.type) || r.path.size() > 255) {
            return Fail("names, types and paths hold at most 255 characters");
        }
        for (; next < w.size(); ++next) {
            if (w[next] != "locked") {
                return Fail("unknown option '" + w[next] + "' (only 'locked')");
            }
            r.locked = true;
        }
        out->resources.push_back(r);
        // The item refers to the resource by index, since a pointer would dangle once the vector
        // grows.
        LevelItem item;
        item.kind = LevelItem::Kind::Resource;
        item.index = out->resources.size() - 1;
        out->items.push_back(item);
        return true;
    }

    // Called only from InEntity, so entity is set and w[0] is one of the four attribute words. The
    // value starts at w[3].
    bool Attribute(const std::vector<std::string> &w)
    {
        LevelAttribute a;
        if (w.size() < 4) {
            return Fail("'" + w[0] + "' needs a section, a command number and a value");
        }
        a.section = w[1];
        // The limit 0x1FFFFFFF is 2^29 - 1, so the top three bits of an accepted number are zero.
        if (!Name(a.section) || !Whole(w[2], 0, 0x1FFFFFFF, &a.command)) {
            return Fail("'" + w[2] + "' is not a command number (0 to 536870911)");
        }
        if (w[0] == "u32") {
            a.kind = LevelAttribute::Kind::UInt32;
            if (w.size() != 4 || !Whole(w[3], 0, UINT32_MAX, &a.number)) {
                return Fail("'u32' takes one whole number");
            }
        } else if (w[0] == "float") {
            a.kind = LevelAttribute::Kind::Floats;
            // The count check above guarantees at least one value; 'float SECTION 3 1 0.5' stores
            // 1 and 0.5 under command 3.
            for (size_t i = 3; i < w.size(); ++i) {
                float v;
                if (!Number(w[i], &v)) {
                    return Fail("'" + w[i] + "' is not a number");
                }
                a.floats.push_back(v);
            }
        } else if (w[0] == "string") {
            a.kind = LevelAttribute::Kind::Text;
            for (size_t i = 3; i < w.size(); ++i) {
                // Joins the remaining words with single spaces, so the text may be several words
                // long.
                a.text += (i > 3 ? " " : "") + w[i];
            }
        } else {
            a.kind = LevelAttribute::Kind::Guid;
            if (w.size() != 4 || !Guid(w[3], &a.guid)) {
                return Fail("'guid' takes one GUID");
            }
        }
        entity->attributes.push_back(a);
        return true;
    }

    // Handles the lines of an open block, so a level directive such as 'message' or a second
    // 'entity' is an unknown word here until 'end' closes the block.
    bool InEntity(const std::vector<std::string> &w)
    {
        const std::string &d = w[0];
        if (d == "end") {
            entity = nullptr;
            return w.size() == 1 || Fail("'end' takes nothing");
        }
        if (d == "persistent" || d == "hidden") {
            (d == "persistent" ? entity->persistent : entity->hidden) = true;
            return w.size() == 1 || Fail("'" + d + "' takes nothing");
        }
        if (d == "instances") {
            return (w.size() == 2 && Whole(w[1], 1, kMaxInstances, &entity->instances)) ||
                   Fail("'instances' takes a count from 1 to 1024");
        }
        if (d == "model") {
            RwsGuid guid;
            if (w.size() != 2 || !Guid(w[1], &guid)) {
                return Fail("'model' takes the GUID of a resource");
            }
            // Models add up in the order given. Whether a resource has this GUID is not checked
            // here.
            entity->models.push_back(guid);
            return true;
        }
        if (d == "position") {
            if (w.size() != 4) {
                return Fail("'position' takes three numbers");
            }
            for (int i = 0; i < 3; ++i) {
                // A second 'position' replaces the first, as a second 'scale' does, while turns
                // and models accumulate.
                if (!Number(w[size_t(i) + 1], &entity->position[i])) {
                    return Fail("'" + w[size_t(i) + 1] + "' is not a number");
                }
            }
            return true;
        }
        if (d == "scale") {
            if (w.size() != 4) {
                return Fail("'scale' takes three numbers");
            }
            for (int i = 0; i < 3; ++i) {
                // Written as a negation so that a NaN, which fails every ordered comparison, is
                // refused along with zero and negative lengths.
                if (!Number(w[size_t(i) + 1], &entity->scale[i]) || !(entity->scale[i] > 0.0f)) {
                    return Fail("'" + w[size_t(i) + 1] + "' is not a positive number");
                }
            }
            return true;
        }
        if (d == "turn") {
            float degrees;
            if (w.size() != 3 || w[1].size() != 1 || w[1][0] < 'x' || w[1][0] > 'z' || !Number(w[2], &degrees)) {
                return Fail("'turn' takes an axis (x, y or z) and degrees");
            }
            // Kept as a list because the order of turns matters: 'turn y 90' and then 'turn x 45'
            // gives ('y', 90), ('x', 45).
            entity->turns.emplace_back(w[1][0], degrees);
            return true;
        }
        if (d == "u32" || d == "float" || d == "string" || d == "guid") {
            return Attribute(w);
        }
        return Fail("unknown entity directive '" + d + "'");
    }

    // Needs at least one word in w; ParseLevel skips the lines that have none.
    bool Directive(const std::vector<std::string> &w)
    {
        const std::string &d = w[0];
        if (entity) {
            return InEntity(w);
        }
        if (d == "level") {
            if (w.size() != 2 || !Name(w[1])) {
                return Fail("'level' takes the level's name");
            }
            out->name = w[1];
            return true;
        }
        if (d == "textures" || d == "world" || d == "clump" || d == "waves" || d == "text" || d == "script" || d == "texture" ||
            d == "file" || d == "railpath" || d == "spline" || d == "navmesh" || d == "animation" ||
            d == "particles" || d == "collision" || d == "lightvolume" || d == "uvanim" || d == "maestro") {
            return Resource(w);
        }
        if (d == "names") {
            LevelItem item;
            item.kind = LevelItem::Kind::Names;
            if (w.size() != 3 || !Name(w[1]) || !NewGuid(w[2], &item.guid)) {
                // NewGuid may have described the failure already, and its message is more exact,
                // so the general one is written only if there is none.
                return error->empty() ? Fail("'names' takes a resource name and a GUID") : false;
            }
            // Tests sawEntity because the pointer is null again by now, the block before having
            // been closed.
            if (sawEntity) {
                return Fail("'names' must come before the entities it names");
            }
            item.name = w[1];
            out->items.push_back(item);
            return true;
        }
        if (d == "entity") {
            LevelEntity e;
            e.line = line;
            if (w.size() < 3 || w.size() > 4 || !Name(w[1])) {
                return Fail("'entity' takes a class name, a GUID and a name");
            }
            e.className = w[1];
            if (!NewGuid(w[2], &e.guid)) {
                return false;
            }
            if (w.size() == 4) {
                if (w[3].size() > 127) {
                    return Fail("an entity's name holds at most 127 characters");
                }
                e.name = w[3];
            }
            out->entities.push_back(e);
            // Later lines of the block change the stored entity through this pointer, not the
            // local e. It stays valid because ParseLevel reserves the room and refuses an entity
            // beyond it.
            entity = &out->entities.back();
            sawEntity = true;
            LevelItem item;
            item.kind = LevelItem::Kind::Entity;
            item.index = out->entities.size() - 1;
            out->items.push_back(item);
            return true;
        }
        if (d == "message") {
            if (w.size() != 2 || !Name(w[1])) {
                return Fail("'message' takes a message name");
            }
            LevelItem item;
            item.kind = LevelItem::Kind::Message;
            item.name = w[1];
            out->items.push_back(item);
            return true;
        }
        return Fail("unknown directive '" + d + "'");
    }
};

}  // namespace

// On failure out keeps what came before the mistake. The error string has to be empty at the
// start, since 'names' looks at it to tell whether a message is there already.
bool ParseLevel(const std::string &text, const std::string &file, LevelText *out, std::string *error)
{
    Parser parser(file, out, error);
    // Reserved once, so that adding an entity does not move the others.
    out->entities.reserve(4096);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Counted before the empty lines are skipped, so that the number matches the line in the
        // file.
        ++parser.line;
        const std::vector<std::string> words = Words(line);
        if (words.empty()) {
            continue;
        }
        // When the size has reached the capacity, the next push_back would reallocate the list.
        if (out->entities.size() == out->entities.capacity() && words[0] == "entity") {
            return parser.Fail("a level holds at most 4096 entities");
        }
        if (!parser.Directive(words)) {
            return false;
        }
    }
    // The message carries the number of the last line read and names the line where the block
    // began.
    if (parser.entity) {
        return parser.Fail("the entity of line " + std::to_string(parser.entity->line) + " has no 'end'");
    }
    if (out->name.empty()) {
        // No single line is to blame for a missing name, so the message points at the first.
        parser.line = 1;
        return parser.Fail("no 'level' names the level");
    }
    return true;
}

}  // namespace content
