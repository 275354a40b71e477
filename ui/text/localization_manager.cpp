// The language list, language changes, and the font and texts of the current language.
#include "ui/text/localization_manager.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "audio/audio_services.h"
#include "audio/speak_manager.h"
#include "engine/core/chunk.h"
#include "engine/core/image.h"
#include "engine/core/pitexdict.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "framework/maths/frame_helpers.h"
#include "framework/runtime/file_path_mapper.h"
#include "framework/runtime/runtime_configuration.h"
#include "platform/aw_registry_key.h"
#include "ui/text/text_script.h"

namespace {

constexpr RwUInt32 kTexDictionaryChunk = 35;
constexpr RwUInt32 kFontChunk = 409;

// No language definition is this long.
constexpr size_t kLargestDefinition = 1u << 20;

// Reads in 4096-byte chunks and stops once the size has passed the limit, so a file that is too
// long comes back slightly larger than kLargestDefinition. ReadLanguageList tells a cut file by
// exactly that: 256 full chunks make 1048576 bytes, which still counts as whole, and one byte more
// does not. An empty file gives true with no bytes; false means the file could not be opened.
bool ReadWholeMappedFile(const char *path, std::vector<uint8_t> *bytes)
{
    RtFileSystemFile *const file = OpenMappedFile(path, "rb");
    if (!file) {
        return false;
    }
    uint8_t chunk[4096];
    RwUInt32 got = 0;
    while ((got = RtFileSystemFileRead(chunk, 1, sizeof chunk, file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
        if (bytes->size() > kLargestDefinition) {
            break;
        }
    }
    RtFileSystemFileClose(file);
    return true;
}

bool EqualNoCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for a negative value, which a plain char above
        // 127 can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The manager whose language the speech manager speaks (set from the start of its construction).
const CLocalizationManager *g_speechLanguageSource = nullptr;

// Null while no language is current (no manager, or an empty language list): the speech
// manager then speaks its own default.
const char *CurrentLanguageId()
{
    const char *const id = g_speechLanguageSource ? g_speechLanguageSource->GetLanguageId() : nullptr;
    return id && *id ? id : nullptr;
}

// The caller owns the stream and closes it; null when the file cannot be opened.
RwStream *OpenMappedStream(const std::string &virtualPath)
{
    const std::string real = MapFilePath(virtualPath);
    return RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, real.c_str());
}

}  // namespace

// The size becomes part of the font file names, so a new step here needs files to match. A width
// of 1024 gives 24, and FontPath then asks for the language id followed by "24.txd" and "24.fnt".
int32_t CLocalizationManager::FontSizeForScreenWidth(int32_t width)
{
    if (width <= 800) {
        return 15;
    }
    return width <= 1280 ? 24 : 36;
}

CLocalizationManager::CLocalizationManager()
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    // With no configuration yet, a width of 800 picks the smallest font. SetLanguage does not work
    // the size out again.
    m_fontSize = FontSizeForScreenWidth(config ? config->GetScreenWidth() : 800);
    // The list comes first: SetLanguage below checks its index against it and takes the default
    // language from it.
    ReadLanguageList();
    // Set before SetLanguage, so that CurrentLanguageId already has a source when LoadSpeech runs
    // during construction.
    g_speechLanguageSource = this;
    GetAudioServices().speechLanguage = CurrentLanguageId;
    text_script::PublishLocalizationManager(this);
    SetLanguage(m_defaultLanguage);
}

CLocalizationManager::~CLocalizationManager()
{
    text_script::RemoveGlobal("CLocalizationManager");
    // Cleared only while this manager is still the source, so that a callback set up for another
    // one is left alone.
    if (g_speechLanguageSource == this) {
        g_speechLanguageSource = nullptr;
        GetAudioServices().speechLanguage = nullptr;
    }
    ReleaseFont();
    ReleaseFontTextures();
    ReleaseTexts();
}

// Fills the list only. The current index, texts and font stay as they are until SetLanguage is
// called, and GetLanguageId checks the index against the new list.
void CLocalizationManager::ReadLanguageList()
{
    m_languageIds.clear();
    m_languageNames.clear();
    m_defaultLanguage = 0;
    std::vector<uint8_t> bytes;
    if (!ReadWholeMappedFile(kDefinitionPath, &bytes)) {
        return;  // no languages: every text id gives null
    }
    LanguageList list = ParseLanguageDefinition(bytes.data(), bytes.size());
    // A list that names no language, or not all it holds, is named: the game then has no texts.
    if (bytes.size() > kLargestDefinition) {
        // The length is reported ahead of the parser's own finding, because a list cut at the
        // limit can end inside a line and would then merely be called cut short. The languages
        // found in the part that was read are still kept.
        TellUnusableMappedFile(kDefinitionPath, "longer than a language definition may be; the rest is not read");
    } else if (!list.problem.empty()) {
        TellUnusableMappedFile(kDefinitionPath, list.problem);
    }
    m_headerWord = std::move(list.headerWord);
    m_languageIds = std::move(list.ids);
    m_languageNames = std::move(list.names);
    m_defaultLanguage = list.defaultLanguage;
}

// The pointer belongs to m_languageIds, so it holds only until the list is read again. An index
// outside the list gives "" rather than null, which lets the path functions pass it to snprintf.
const char *CLocalizationManager::GetLanguageId() const
{
    if (m_currentLanguage < 0 || m_currentLanguage >= GetLanguageCount()) {
        return "";
    }
    return m_languageIds[static_cast<size_t>(m_currentLanguage)].c_str();
}

std::string CLocalizationManager::LanguagePath(const char *format) const
{
    char path[512];
    std::snprintf(path, sizeof path, format, GetLanguageId());
    return path;
}

// The format must take a string and then an int, in that order. With the id "xx" and size 24,
// "Localiza/Fnt/%s%i.fnt" becomes "Localiza/Fnt/xx24.fnt".
std::string CLocalizationManager::FontPath(const char *format) const
{
    char path[512];
    std::snprintf(path, sizeof path, format, GetLanguageId(), m_fontSize);
    return path;
}

// Settles the index first (registry, then argument, then default), drops everything of the old
// language, and loads the new one. It runs in full even when the language does not change, so
// text, font and texture pointers taken earlier are no longer valid afterwards.
void CLocalizationManager::SetLanguage(int32_t language)
{
    CAWRegistryKey key;
    if (key.Open(kRegistryKey, true, OsRegHive::LocalMachine)) {
        if (key.IsStringValue(kRegistryValue)) {
            const std::string wanted = key.GetStringValue(kRegistryValue).str();
            for (size_t i = 0; i < m_languageNames.size(); ++i) {
                // The registry holds a language name, not an id. The first match wins; a name not
                // in the list leaves the caller's choice standing.
                if (EqualNoCase(m_languageNames[i], wanted)) {
                    language = static_cast<int32_t>(i);
                    break;
                }
            }
        }
        key.Close();
    }
    // An index outside the list falls back to the default language, so a language is always
    // current while any exists.
    if (language < 0 || language >= GetLanguageCount()) {
        // With three languages and default 1, an index of 5 becomes 1. A default mark that lies
        // outside the list itself gives the first language.
        language = m_defaultLanguage < GetLanguageCount() ? m_defaultLanguage : 0;
    }
    // Must precede the loading below: LanguagePath, FontPath and LoadSpeech all get the language
    // id through this index.
    m_currentLanguage = language;
    // Says that a language has been chosen, not that its files were read: it is set before the
    // loading and with an empty list too.
    m_languageLoaded = true;
    ReleaseFont();
    ReleaseFontTextures();
    ReleaseTexts();
    // With no languages everything stays released, and GetText answers null for every id.
    if (GetLanguageCount() == 0) {
        return;
    }
    LoadTexts();
    // The textures go before the font, whose pages are looked up in their dictionary while it is
    // read.
    LoadFontTextures();
    LoadFont();
    LoadSpeech();
}

void CLocalizationManager::LoadSpeech() const
{
    // Only a speech manager that already exists is reloaded; none is created here. One made later
    // can ask for the language through the callback set in the constructor.
    CSpeakManager *const speech = CSpeakManager::GetExisting();
    if (!speech || !CRuntimeConfiguration::GetInstance()->IsSpeakEnabled()) {
        return;
    }
    // The old table is emptied first, so that entries of the previous language do not remain
    // beside the new ones.
    if (speech->IsLoaded()) {
        speech->ClearTable();
    }
    speech->LoadSpeechList(GetLanguageId());
}

void CLocalizationManager::LoadTexts()
{
    // System texts are read first because the game text reader replaces its tokens while it reads:
    // a token followed by 12 needs system text 12 to be there already.
    m_systemTexts = std::make_unique<CLocalizationFileReader>(LanguagePath("Localiza/SysTxt/sys_%s.txt").c_str());
    m_gameTexts = std::make_unique<CLocalizationFileReader>(LanguagePath("Localiza/LangTxt/lang_%s.txt").c_str(),
                                                            m_systemTexts.get(), kSystemTextToken);
}

// Swaps the raster inside the texture and hands back the same texture in every case. When a step
// fails, whatever was created so far is destroyed and the page keeps its old raster. The result
// also serves as the return value of the dictionary walk in LoadFontTextures, where null would end
// the walk early.
RwTexture *CLocalizationManager::ConvertFontTexture(RwTexture *texture)
{
    RwRaster *const old = texture ? texture->raster : nullptr;
    if (!old) {
        return texture;
    }
    const RwInt32 width = old->width;
    const RwInt32 height = old->height;
    RwInt32 depth = 4;
    RwRaster *raster = RwRasterCreate(width, height, 4, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL4 | rwRASTERFORMAT8888);
    if (!raster) {
        depth = 32;
        raster = RwRasterCreate(width, height, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    }
    if (!raster) {
        return texture;
    }
    // The image takes the depth of the raster that could be created, so the loop below writes
    // either one palette index per byte or four bytes per texel.
    RwImage *const image = RwImageCreate(width, height, depth);
    if (!image || !RwImageAllocatePixels(image)) {
        if (image) {
            RwImageDestroy(image);
        }
        RwRasterDestroy(raster);
        return texture;
    }
    const RwUInt8 *const pixels = RwRasterLock(old, 0, rwRASTERLOCKREADWRITE);
    if (!pixels) {
        RwImageDestroy(image);
        RwRasterDestroy(raster);
        return texture;
    }
    const RwInt32 bytesPerTexel = old->depth / 8;
    for (RwInt32 y = 0; y < height; ++y) {
        // Rows are found by stride, not by width, since raster and image rows may each be padded.
        const RwUInt8 *const row = pixels + static_cast<size_t>(y) * old->stride;
        RwUInt8 *const out = image->cpPixels + static_cast<size_t>(y) * image->stride;
        for (RwInt32 x = 0; x < width; ++x) {
            RwUInt8 coverage = 0;
            if (bytesPerTexel == 4) {
                coverage = row[4 * x];
            } else if (bytesPerTexel == 2) {
                // Keeps the upper five bits: 0xFF becomes 248, which still reaches the top palette
                // index, 248 >> 4 = 15.
                coverage = static_cast<RwUInt8>(row[2 * x + 1] & 0xF8);
            }
            if (depth == 4) {
                // The index is the coverage in sixteen steps, and the palette below gives index i
                // the alpha 16 * i. Coverage 200 becomes index 12 and so alpha 192; the highest
                // index, 15, gives 240.
                out[x] = static_cast<RwUInt8>(coverage >> 4);
            } else {
                out[4 * x + 0] = 255;
                out[4 * x + 1] = 255;
                out[4 * x + 2] = 255;
                out[4 * x + 3] = coverage;
            }
        }
    }
    if (depth == 4) {
        for (int i = 0; i < 16; ++i) {
            image->palette[i] = RwRGBA{255, 255, 255, static_cast<RwUInt8>(16 * i)};
        }
    }
    RwRasterUnlock(old);
    RwRasterSetFromImage(raster, image);
    // Setting a raster does not free the one it replaces, so the old one is destroyed by hand, and
    // only after the texture has stopped pointing to it.
    RwTextureSetRaster(texture, raster);
    RwRasterDestroy(old);
    RwImageDestroy(image);
    return texture;
}

namespace {

// Opens a font file, finds the chunk it holds and reads it when wanted. A file that gives nothing
// is named with what it lacks (the chunk, or the bytes its chunk claims), or with its reader's
// refusal when the reader may blame the file.
template <class Read>
auto ReadFontFileChunk(const std::string &virtualPath, RwUInt32 type, const char *what, bool wanted,
                       bool blameReadFailure, Read read) -> decltype(read(nullptr))
{
    // A file that cannot be opened gives null without a message from here; only an opened file is
    // reported as unusable.
    RwStream *const stream = OpenMappedStream(virtualPath);
    if (!stream) {
        return nullptr;
    }
    decltype(read(nullptr)) result = nullptr;
    std::string refused;
    if (wanted) {
        // An empty refusal means the chunk was found and the stream stands at its contents, which
        // is what the reader passed in expects.
        refused = RwChunkSearchRefusal(RwStreamSearchChunk(stream, type), type, what);
        result = refused.empty() ? read(stream) : nullptr;
        if (refused.empty() && !result && blameReadFailure) {
            refused = std::string("its ") + what + " cannot be read";
        }
    }
    RwStreamClose(stream, nullptr);
    if (!refused.empty()) {
        TellUnusableMappedFile(virtualPath.c_str(), refused);
    }
    return result;
}

}  // namespace

void CLocalizationManager::LoadFontTextures()
{
    m_fontTextures =
        ReadFontFileChunk(FontPath("Localiza/Txd/%s%i.txd"), kTexDictionaryChunk, "texture dictionary", true, true,
                          [](RwStream *stream) { return RwTexDictionaryPIStreamRead(stream); });
    if (!m_fontTextures) {
        return;
    }
    RwTexDictionaryForAllTextures(
        m_fontTextures, [](RwTexture *texture, void *) { return ConvertFontTexture(texture); }, nullptr);
    // Makes the converted pages the dictionary in which LoadFont's read finds its textures.
    Rt2dFontTexDictionarySet(m_fontTextures);
}

void CLocalizationManager::LoadFont()
{
    // Without the 2-D toolkit no font is read, and what its file holds is not looked into. The
    // font takes its pages from the texture dictionary: without one, its read fails for the
    // dictionary's file, which was named.
    m_font = ReadFontFileChunk(FontPath("Localiza/Fnt/%s%i.fnt"), kFontChunk, "font", Rt2dIsOpen() != 0,
                               m_fontTextures != nullptr, [](RwStream *stream) { return Rt2dFontStreamRead(stream); });
    if (m_font) {
        // Every language's font goes under the same name, so code that looks it up by name need
        // not know the language. The previous font must therefore be unregistered first, as
        // ReleaseFont does.
        Rt2dFontRegister(m_font, kFontName);
    }
}

// The old font is destroyed before the new one is taken, so the font passed must not be the one
// already held. Null leaves the manager without a font.
void CLocalizationManager::UseFont(Rt2dFont *font)
{
    ReleaseFont();
    m_font = font;
    if (m_font) {
        Rt2dFontRegister(m_font, kFontName);
    }
}

// Unregisters before destroying, so the toolkit's list never holds a dead font. The pointer is
// then cleared, which makes a repeated call do nothing.
void CLocalizationManager::ReleaseFont()
{
    if (m_font) {
        Rt2dFontUnregister(m_font);
        Rt2dFontDestroy(m_font);
        m_font = nullptr;
    }
}

void CLocalizationManager::ReleaseFontTextures()
{
    if (m_fontTextures) {
        // The toolkit's current dictionary is reset only if it is this one; another set in the
        // meantime stays.
        if (Rt2dIsOpen() && Rt2dFontTexDictionaryGet() == m_fontTextures) {
            Rt2dFontTexDictionarySet(nullptr);
        }
        RwTexDictionaryDestroy(m_fontTextures);
        m_fontTextures = nullptr;
    }
}

void CLocalizationManager::ReleaseTexts()
{
    m_gameTexts.reset();
    m_systemTexts.reset();
}

// Looks in the game texts only; system texts reach the caller just where they were substituted
// into those. The two unnamed arguments are ignored. The pointer lives until the texts are
// released.
const uint16_t *CLocalizationManager::GetText(int32_t textId, int32_t, int32_t) const
{
    return m_gameTexts ? m_gameTexts->GetText(textId) : nullptr;
}

uint16_t CLocalizationManager::GetNumber(int32_t textId) const
{
    return m_gameTexts ? m_gameTexts->GetNumber(textId) : 0;
}

// Accepts two forms. A single digit is its own text and comes from the static table, with number
// left untouched. Otherwise four digits and a space must lead the string, and what follows the
// space is not looked at. Anything else, or an id without a text, gives null and leaves number as
// it was.
const uint16_t *CLocalizationManager::GetTextByIdString(const char *text, uint16_t *number) const
{
    static const uint16_t kDigits[10][2] = {{u'0', 0}, {u'1', 0}, {u'2', 0}, {u'3', 0}, {u'4', 0},
                                            {u'5', 0}, {u'6', 0}, {u'7', 0}, {u'8', 0}, {u'9', 0}};
    if (!text) {
        return nullptr;
    }
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (digit(text[0]) && text[1] == '\0') {
        return kDigits[text[0] - '0'];
    }
    // Stops at the first character that is no digit, the terminator included, so a short string is
    // not read past its end and text[4] below exists.
    for (int i = 0; i < 4; ++i) {
        if (!digit(text[i])) {
            return nullptr;
        }
    }
    if (text[4] != ' ') {
        return nullptr;
    }
    // "0123 Hello" gives 0 + 100 + 20 + 3 = 123.
    const int32_t id = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
    const uint16_t *const found = GetText(id);
    if (found && number) {
        *number = GetNumber(id);
    }
    return found;
}

// Compares each other language with the current one, reading its two files into readers that live
// for one turn of the loop. The current language's texts stay loaded and unchanged. False when
// there are none to compare with; true when the current language is the only one.
bool CLocalizationManager::CheckLanguages() const
{
    if (!m_systemTexts || !m_gameTexts) {
        return false;
    }
    bool same = true;
    for (int32_t i = 0; i < GetLanguageCount(); ++i) {
        if (i == m_currentLanguage) {
            continue;
        }
        const std::string &id = m_languageIds[static_cast<size_t>(i)];
        char path[512];
        std::snprintf(path, sizeof path, "Localiza/SysTxt/sys_%s.txt", id.c_str());
        CLocalizationFileReader system(path);
        std::snprintf(path, sizeof path, "Localiza/LangTxt/lang_%s.txt", id.c_str());
        CLocalizationFileReader game(path, &system, kSystemTextToken);
        // HasSameIds looks one way only, so each pair is asked in both directions: ids 1 and 2 are
        // all found among 1, 2 and 3, but not the reverse. After a mismatch the comparisons are
        // skipped, though the remaining files are still read.
        same = same && system.HasSameIds(*m_systemTexts) && m_systemTexts->HasSameIds(system) &&
               game.HasSameIds(*m_gameTexts) && m_gameTexts->HasSameIds(game);
    }
    return same;
}
