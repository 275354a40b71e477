// Object strings: the text, its font by name, its brush, drawing and the chunk.
#include "engine/toolkit2d/rt2d_object_string.h"

#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_fields.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_internal.h"

namespace {

// Keeps a text object's own byte buffer, font name and brush, draws it, and reads and writes its
// chunk body. No font pointer is kept: the name is looked up again when the font is needed, and
// whether that font is wide decides where a given text ends. Creating a string, naming a font and
// reading a chunk may load the font and flag the string when that fails; setting a text and
// drawing ask for it without loading. Drawing tints the string's own brush in place between a
// matrix push and its pop, then puts the colours back.
constexpr RwUInt32 kHint = rt2dHintEvent(rt2dID_OBJECTSTRING);
// A text or font name read from a stream is no longer than this.
constexpr RwInt32 kMostText = 1 << 20;

// Guards the data union: its objectString member may be read only when this holds. Null counts as
// no string.
bool IsObjectString(const Rt2dObject *object) { return object && object->type == rt2DOBJECTTYPEOBJECTSTRING; }

// A font name is a name: one that reaches into folders is not looked up.
bool UsableFontName(const RwChar *name)
{
    // Null and empty names fail before the searches run. A double dot is refused anywhere, so a..b
    // is unusable too.
    return name && name[0] != '\0' && !std::strpbrk(name, "/\\:") && !std::strstr(name, "..");
}

Rt2dFont *FontNamed(const RwChar *name, bool load)
{
    if (!UsableFontName(name)) {
        return nullptr;
    }
    if (!load) {
        return Rt2dFontFind(name);
    }
    const Rt2dFontNameEntry *const entry = Rt2dFontRead(name);
    return entry ? entry->font : nullptr;
}

// Bytes of the text: up to its 16-bit zero in a wide font, else up to its zero.
RwInt32 TextBytes(const RwChar *text, bool wide)
{
    if (!text) {
        return 0;
    }
    if (!wide) {
        return static_cast<RwInt32>(std::strlen(text));
    }
    RwInt32 n = 0;
    // Both bytes of a pair must be zero to end the text, since one zero byte can be half of an
    // ordinary code: the bytes 41 00 42 00 00 00 give 4. The text must hold such a pair at an even
    // offset, or the loop runs past its end.
    while (text[n] != 0 || text[n + 1] != 0) {
        n += 2;
    }
    return n;
}

// Replaces the text by `length` bytes followed by three zero bytes, so that it ends whether
// it is read with 8-bit or 16-bit codes.
bool SetTextBytes(Rt2dObject *object, const RwChar *bytes, RwInt32 length)
{
    Rt2dObjectStringData &data = object->data.objectString;
    // The new buffer is filled before the old one is freed, so a failed allocation keeps the old
    // text, and the bytes may come from the string's own text. Null bytes remove the text and set
    // the length to 0.
    RwChar *text = nullptr;
    if (bytes) {
        text = static_cast<RwChar *>(RwMalloc(static_cast<size_t>(length) + 3, kHint));
        if (!text) {
            return false;
        }
        std::memcpy(text, bytes, static_cast<size_t>(length));
        // Three zeros, because the length may be odd: after 5 bytes a 16-bit reader takes the
        // fifth byte with the first zero as one code and needs the other two as its end.
        std::memset(text + length, 0, 3);
    }
    RwFree(data.text);
    data.text = text;
    data.textLength = bytes ? length : 0;
    return true;
}

// Null comes back both for a null name and for a failed allocation; callers tell them apart by the
// name they passed.
RwChar *CopyName(const RwChar *name)
{
    if (!name) {
        return nullptr;
    }
    const size_t n = std::strlen(name);
    auto *const copy = static_cast<RwChar *>(RwMalloc(n + 1, kHint));
    if (copy) {
        std::memcpy(copy, name, n + 1);
    }
    return copy;
}

// Looks the font up by the string's name; when there is none, the string is flagged as one
// without a font (never drawn: the flag stays when a font is named later).
Rt2dFont *BindFont(Rt2dObject *object)
{
    Rt2dFont *const font = FontNamed(object->data.objectString.fontName, true);
    if (!font) {
        object->flags |= rt2dOBJECTSTRINGNOFONT;
        rt2dErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT));
    }
    return font;
}

// Goes field by field, with the texture through its setter, so that a member not named here keeps
// the target's own value.
void CopyBrush(Rt2dBrush *to, const Rt2dBrush *from)
{
    to->colourABase = from->colourABase;
    to->uvABase = from->uvABase;
    to->colourADelta = from->colourADelta;
    to->uvADelta = from->uvADelta;
    to->colourBBase = from->colourBBase;
    to->uvBBase = from->uvBBase;
    to->colourBDelta = from->colourBDelta;
    to->uvBDelta = from->uvBDelta;
    to->colour = from->colour;
    to->halfWidth = from->halfWidth;
    Rt2dBrushSetTexture(to, from->texture);
    to->flags = from->flags;
}

}  // namespace

// Takes the name before the text, because the font found decides how the text is measured. A
// missing font is not a failure: the string is returned flagged, its text measured as 8-bit. When
// a copy fails, the data is destroyed and the record stays with the caller.
Rt2dObject *Rt2dObjectStringInit(Rt2dObject *object, const RwChar *text, const RwChar *font)
{
    if (!Rt2dObjectInit(object, rt2DOBJECTTYPEOBJECTSTRING)) {
        return nullptr;
    }
    Rt2dObjectStringData &data = object->data.objectString;
    data.height = 1.0f;
    object->flags &= ~rt2dOBJECTFORM;
    data.brush = Rt2dBrushCreate();
    if (!data.brush) {
        return nullptr;
    }
    data.fontName = CopyName(font);
    if (font && !data.fontName) {
        rt2dObjectStringDestroyData(object);
        return nullptr;
    }
    const Rt2dFont *const found = BindFont(object);
    if (text && !SetTextBytes(object, text, TextBytes(text, found && Rt2dFontIsWide(found)))) {
        rt2dObjectStringDestroyData(object);
        return nullptr;
    }
    return object;
}

Rt2dObject *Rt2dObjectStringCreate(const RwChar *text, const RwChar *font)
{
    Rt2dObject *const object = rt2dObjectAlloc();
    if (!object) {
        return nullptr;
    }
    if (!Rt2dObjectStringInit(object, text, font)) {
        // Gives back the record alone: a failed init has already released the data it had
        // allocated.
        rt2dObjectFree(object);
        return nullptr;
    }
    return object;
}

RwBool Rt2dObjectStringDestroy(Rt2dObject *objectString) { return Rt2dObjectDestroy(objectString); }

// Leaves the record to its owner. Clearing the data at the end keeps a later destroy from freeing
// the same pointers again.
void rt2dObjectStringDestroyData(Rt2dObject *objectString)
{
    Rt2dObjectStringData &data = objectString->data.objectString;
    RwFree(data.text);
    RwFree(data.fontName);
    if (data.brush) {
        Rt2dBrushDestroy(data.brush);
    }
    data = Rt2dObjectStringData{};
}

Rt2dBrush *Rt2dObjectStringGetBrush(const Rt2dObject *objectString)
{
    return IsObjectString(objectString) ? objectString->data.objectString.brush : nullptr;
}

const RwChar *Rt2dObjectStringGetText(const Rt2dObject *objectString)
{
    return IsObjectString(objectString) ? objectString->data.objectString.text : nullptr;
}

const RwChar *Rt2dObjectStringGetFont(const Rt2dObject *objectString)
{
    return IsObjectString(objectString) ? objectString->data.objectString.fontName : nullptr;
}

RwReal Rt2dObjectStringGetHeight(const Rt2dObject *objectString)
{
    return IsObjectString(objectString) ? objectString->data.objectString.height : 0.0f;
}

Rt2dObject *Rt2dObjectStringSetHeight(Rt2dObject *objectString, RwReal height)
{
    if (!IsObjectString(objectString)) {
        return nullptr;
    }
    objectString->data.objectString.height = height;
    return objectString;
}

// Null from an object string has two meanings. If the copy fails, the old name stays; if the font
// cannot be had, the new name stays and the string is flagged. The stored text is not measured
// again, so its length still follows the font it was set under.
Rt2dObject *Rt2dObjectStringSetFont(Rt2dObject *objectString, const RwChar *font)
{
    if (!IsObjectString(objectString)) {
        return nullptr;
    }
    RwChar *const name = CopyName(font);
    if (font && !name) {
        return nullptr;
    }
    RwFree(objectString->data.objectString.fontName);
    objectString->data.objectString.fontName = name;
    return BindFont(objectString) ? objectString : nullptr;
}

Rt2dObject *Rt2dObjectStringSetText(Rt2dObject *objectString, const RwChar *text)
{
    if (!IsObjectString(objectString)) {
        return nullptr;
    }
    // Asked without loading: if the font is not found, the text is measured as 8-bit, up to its
    // first zero byte.
    const Rt2dFont *const font = FontNamed(objectString->data.objectString.fontName, false);
    return SetTextBytes(objectString, text, TextBytes(text, font && Rt2dFontIsWide(font))) ? objectString : nullptr;
}

Rt2dObject *Rt2dObjectStringSetBrush(Rt2dObject *objectString, const Rt2dBrush *brush)
{
    if (!IsObjectString(objectString) || !brush || !objectString->data.objectString.brush) {
        return nullptr;
    }
    if (brush != objectString->data.objectString.brush) {
        CopyBrush(objectString->data.objectString.brush, brush);
    }
    return objectString;
}

Rt2dObject *Rt2dObjectStringRender(Rt2dObject *objectString)
{
    if (!IsObjectString(objectString)) {
        return nullptr;
    }
    Rt2dObjectStringData &data = objectString->data.objectString;
    // Having nothing to draw is no error: the object comes back just as after drawing.
    if (!Rt2dObjectIsVisible(objectString) || (objectString->flags & rt2dOBJECTSTRINGNOFONT) || !data.text ||
        !data.brush) {
        return objectString;
    }
    // The font may have been unregistered since the string named it.
    Rt2dFont *const font = FontNamed(data.fontName, false);
    if (!font) {
        return objectString;
    }
    // A negative step has pushed nothing, so leaving without a pop keeps the stack balanced; past
    // this point the Rt2dCTMPop below must be reached.
    if (rt2dObjectMatrixStep(objectString) < 0) {
        return objectString;
    }
    Rt2dBrush *const brush = data.brush;
    // The transform below writes into the string's own brush, so these values are saved first and
    // restored after drawing. Otherwise the next draw would transform colours already transformed.
    const Rt2dColour aBase = brush->colourABase, aDelta = brush->colourADelta;
    const Rt2dColour bBase = brush->colourBBase, bDelta = brush->colourBDelta;
    const RwRGBA colour = brush->colour;
    rt2dBrushTransformCorners(brush, &objectString->colourMultiplier, &objectString->colourOffset);
    RwV2d anchor = {0.0f, 0.0f};
    Rt2dFontShow(font, data.text, data.height, &anchor, brush);
    Rt2dCTMPop();
    brush->colourABase = aBase;
    brush->colourADelta = aDelta;
    brush->colourBBase = bBase;
    brush->colourBDelta = bDelta;
    brush->colour = colour;
    return objectString;
}

// The chunk.

RwUInt32 rt2dObjectStringBodyStreamGetSize(const Rt2dObject *objectString)
{
    const Rt2dObjectStringData &data = objectString->data.objectString;
    const RwUInt32 name = data.fontName ? static_cast<RwUInt32>(std::strlen(data.fontName)) : 0;
    const RwUInt32 brush = data.brush ? Rt2dBrushStreamGetSize(data.brush) : 0;
    // Must match the writer byte for byte: a 5-byte text with a 5-letter font name takes 4 + 4 + 5
    // + 1 + 4 + 6 = 24 bytes before the brush. An empty name costs just its 4-byte length.
    return 4 + 4 + static_cast<RwUInt32>(data.textLength) + 1 + 4 + (name > 0 ? name + 1 : 0) + brush;
}

bool rt2dObjectStringBodyStreamWrite(const Rt2dObject *objectString, RwStream *stream)
{
    const Rt2dObjectStringData &data = objectString->data.objectString;
    if (!data.brush) {
        return false;
    }
    rt2dFieldWriter out{stream};
    out.Int32(data.textLength);
    out.Real(data.height);
    const RwChar zero = 0;
    if (data.text) {
        out.Bytes(data.text, static_cast<RwUInt32>(data.textLength));
    }
    // Written apart from the text, so that a string without text still has the zero the reader
    // expects.
    out.Bytes(&zero, 1);
    const RwInt32 name = data.fontName ? static_cast<RwInt32>(std::strlen(data.fontName)) : 0;
    out.Int32(name);
    if (name > 0) {
        out.Bytes(data.fontName, static_cast<RwUInt32>(name) + 1);
    }
    return out.ok && Rt2dBrushStreamWrite(data.brush, stream);
}

bool rt2dObjectStringBodyStreamRead(Rt2dObject *objectString, RwStream *stream)
{
    // Overwrites the pointers without freeing them, so the record must not own any data yet.
    objectString->data.objectString = Rt2dObjectStringData{};
    objectString->flags &= ~rt2dOBJECTFORM;
    rt2dFieldReader in{stream};
    const RwInt32 length = in.Int32();
    const RwReal height = in.Real();
    // Checked before the allocation, so a false length cannot ask for more than the stream holds;
    // the extra byte is the text's zero.
    if (!in.ok || length < 0 || length > kMostText || !in.Fits(1, static_cast<RwUInt64>(length) + 1)) {
        rt2dRefuseChunk("object-string chunk", in.ok ? rwERRORBADARGUMENT : rwERRORREADSHORT,
                        in.ok ? "a text of " + std::to_string(length) + " bytes does not fit in the bytes left"
                              : "the stream ends before its text");
        return false;
    }
    // The text and its zero, then zeros enough to end it read as 16-bit codes from either byte.
    std::string text(static_cast<size_t>(length) + 4, '\0');
    in.Bytes(text.data(), static_cast<RwUInt32>(length) + 1);
    const RwInt32 nameLength = in.Int32();
    if (!in.ok || nameLength < 0 || nameLength > kMostText || !in.Fits(1, static_cast<RwUInt64>(nameLength) + 1)) {
        rt2dRefuseChunk("object-string chunk", in.ok ? rwERRORBADARGUMENT : rwERRORREADSHORT,
                        in.ok ? "a font name of " + std::to_string(nameLength) + " bytes does not fit in the bytes left"
                              : "the stream ends inside its text");
        return false;
    }
    std::string name;
    if (nameLength > 0) {
        name.assign(static_cast<size_t>(nameLength) + 1, '\0');
        in.Bytes(name.data(), static_cast<RwUInt32>(nameLength) + 1);
        name.resize(std::strlen(name.c_str()));
    }
    if (!in.ok) {
        rt2dRefuseChunk("object-string chunk", rwERRORREADSHORT, "the stream ends inside its font name");
        return false;
    }
    Rt2dObjectStringData &data = objectString->data.objectString;
    data.height = height;
    data.brush = Rt2dBrushCreate();
    data.fontName = nameLength > 0 ? CopyName(name.c_str()) : nullptr;
    if (!data.brush || (nameLength > 0 && !data.fontName)) {
        rt2dRefuseChunk("object-string chunk", rwERRORNOMEMORY, "no memory for its text or brush");
        return false;
    }
    // The string takes its text as one made with its font would: up to the text's zero.
    const Rt2dFont *const font = BindFont(objectString);
    // Measured anew rather than taken from the stream: 6 bytes holding ab, a zero and three more
    // are kept as 2 in an 8-bit font.
    if (!SetTextBytes(objectString, text.data(), TextBytes(text.data(), font && Rt2dFontIsWide(font)))) {
        rt2dRefuseChunk("object-string chunk", rwERRORNOMEMORY, "no memory for its text");
        return false;
    }
    // Reads into the brush made above, so the string's pointer stays the same; without a brush
    // chunk the whole read fails.
    if (!RwStreamFindChunk(stream, rt2dID_BRUSH, nullptr, nullptr) || !Rt2dBrushStreamReadInto(data.brush, stream)) {
        rt2dRefuseChunk("object-string chunk", rwERRORREADSHORT, "it has no readable brush chunk");
        return false;
    }
    return true;
}

RwUInt32 Rt2dObjectStringStreamGetSize(const Rt2dObject *objectString) { return rt2dObjectStreamGetSize(objectString); }

Rt2dObject *Rt2dObjectStringStreamWrite(Rt2dObject *objectString, RwStream *stream)
{
    return rt2dObjectStreamWrite(objectString, stream, rt2DOBJECTTYPEOBJECTSTRING);
}

Rt2dObject *Rt2dObjectStringStreamRead(RwStream *stream)
{
    return rt2dObjectStreamRead(stream, rt2DOBJECTTYPEOBJECTSTRING);
}
