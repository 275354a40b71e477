// Building a localisation folder.
#include "localisation_build.h"

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "engine/toolkit2d/rt2d_device.h"
#include "font_bake.h"
#include "ui/text/localization_file.h"

namespace fs = std::filesystem;

namespace content {

namespace {

// Where the TrueType fonts Debian installs live; a recipe may also name a full path.
const char *const kFontFolders[] = {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/"};

// An empty file is a success with no bytes; false means that the file could not be opened.
bool ReadBytes(const fs::path &path, std::vector<uint8_t> *bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// Writes beside the target and then renames over it, so that a failed write leaves an existing
// file at path as it was.
bool WriteBytes(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    const fs::path temporary = path.string() + ".part";
    {
        // The inner block ends the stream's life, which flushes and closes it before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            return false;
        }
    }
    std::error_code failed;
    fs::rename(temporary, path, failed);
    return !failed;
}

struct FontRecipe {
    std::string font;
    std::vector<int> sizes;
    // Upper limit of a page's side; BuildLocalisation tries smaller ones first.
    int pageSize = 512;
};

// Takes one keyword a line and skips blank lines and those starting with '#'. Several 'sizes'
// lines add up, while a later 'font' or 'page' replaces an earlier one.
bool ParseRecipe(const std::string &text, const std::string &file, FontRecipe *recipe, std::string *error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword) || keyword[0] == '#') {
            continue;
        }
        const std::string where = file + ":" + std::to_string(number) + ": ";
        if (keyword == "font") {
            if (!(words >> recipe->font)) {
                *error = where + "'font' names a TrueType file";
                return false;
            }
        } else if (keyword == "sizes") {
            int size = 0;
            while (words >> size) {
                if (size < 4 || size > 200) {
                    *error = where + "sizes run from 4 to 200 pixels";
                    return false;
                }
                recipe->sizes.push_back(size);
            }
        } else if (keyword == "page") {
            // A power of two has a single bit set, so ANDing it with itself less one gives 0: 512
            // & 511 is 0, but 600 & 599 is 592.
            if (!(words >> recipe->pageSize) || recipe->pageSize < 64 || recipe->pageSize > 2048 ||
                (recipe->pageSize & (recipe->pageSize - 1)) != 0) {
                *error = where + "'page' takes a power of two from 64 to 2048";
                return false;
            }
        } else {
            *error = where + "unknown keyword '" + keyword + "' (font, sizes, page)";
            return false;
        }
    }
    if (recipe->font.empty() || recipe->sizes.empty()) {
        *error = file + ": needs a 'font' and 'sizes'";
        return false;
    }
    return true;
}

// Reads and checks a text file the way the game does; adds the codes of its texts.
bool ReadTexts(const fs::path &path, const CLocalizationFileReader *system, std::set<uint32_t> *codes,
               std::vector<uint8_t> *bytes, std::unique_ptr<CLocalizationFileReader> *reader, std::string *error)
{
    if (!ReadBytes(path, bytes)) {
        *error = "cannot read '" + path.string() + "'";
        return false;
    }
    *reader = std::make_unique<CLocalizationFileReader>(path.string(), bytes->data(), bytes->size(), system,
                                                        system ? kSystemTextToken : nullptr);
    if (!(*reader)->GetError().empty()) {
        *error = (*reader)->GetError();
        return false;
    }
    // Every unit of the file that could be a character of a text.
    for (size_t i = 2; i + 1 < bytes->size(); i += 2) {
        // Units are 16 bits, low byte first: the bytes 0x41 0x00 give 0x0041. The loop starts at 2
        // to pass over the first unit.
        const uint32_t unit = (*bytes)[i] | (*bytes)[i + 1] << 8;
        // Leaves out control characters, the byte order mark and surrogates, so a character
        // written as a surrogate pair adds no code.
        if (unit >= 0x20 && unit != 0xFEFF && (unit < 0xD800 || unit > 0xDFFF)) {
            codes->insert(unit);
        }
    }
    return true;
}

}  // namespace

// The name is tried as a path first, then in each font folder in turn; an empty result means that
// it was found nowhere.
std::string FindFont(const std::string &name)
{
    if (fs::is_regular_file(name)) {
        return name;
    }
    for (const char *folder : kFontFolders) {
        if (fs::is_regular_file(fs::path(folder) / name)) {
            return (fs::path(folder) / name).string();
        }
    }
    return {};
}

// Reads the language list and the font recipe, then for each language checks its two text files,
// copies them and bakes one font per size. A failure returns at once, so the files of languages
// already finished stay in the output folder.
bool BuildLocalisation(const fs::path &source, const fs::path &out, std::string *error)
{
    // Kept as raw bytes, since the same bytes are written out at the end.
    std::vector<uint8_t> definition;
    if (!ReadBytes(source / "lang.def", &definition)) {
        *error = "cannot read '" + (source / "lang.def").string() + "'";
        return false;
    }
    const LanguageList languages = ParseLanguageDefinition(definition.data(), definition.size());
    if (languages.ids.empty()) {
        *error = (source / "lang.def").string() + ": names no language (lines end with CR LF)";
        return false;
    }
    std::string recipeText;
    {
        std::ifstream in(source / "fonts.txt", std::ios::binary);
        if (!in) {
            *error = "cannot read '" + (source / "fonts.txt").string() + "'";
            return false;
        }
        recipeText.assign(std::istreambuf_iterator<char>(in), {});
    }
    FontRecipe recipe;
    if (!ParseRecipe(recipeText, (source / "fonts.txt").string(), &recipe, error)) {
        return false;
    }
    const std::string ttf = FindFont(recipe.font);
    if (ttf.empty()) {
        *error = "no TrueType font '" + recipe.font + "' (package fonts-dejavu-core)";
        return false;
    }
    std::error_code made;
    fs::create_directories(out / "Win", made);
    if (made) {
        *error = "cannot make the folder '" + (out / "Win").string() + "'";
        return false;
    }
    // Opened once for all the baking; the destructor of the local struct closes it on each return
    // below.
    Rt2dOpen(nullptr);
    struct Close {
        ~Close() { Rt2dClose(); }
    } close;
    for (const std::string &id : languages.ids) {
        // A fresh set for each language, filled from both of its text files, so that one
        // language's characters do not enlarge another's fonts.
        std::set<uint32_t> codes;
        // Printable ASCII and, below, the upper part of Latin-1 are baked even if no text uses
        // them.
        for (uint32_t c = 0x20; c < 0x7F; ++c) {
            codes.insert(c);
        }
        for (uint32_t c = 0xA0; c <= 0xFF; ++c) {
            codes.insert(c);
        }
        std::vector<uint8_t> systemBytes, gameBytes;
        // Locals are destroyed in reverse order: the game reader goes before the system reader it
        // was given, and both go before the byte buffers they were made from.
        std::unique_ptr<CLocalizationFileReader> system, game;
        const std::string systemName = "sys_" + id + ".txt";
        const std::string gameName = "lang_" + id + ".txt";
        // The system texts come first because their reader is passed to the game texts' reader; if
        // the first call fails, the second is not made.
        if (!ReadTexts(source / systemName, nullptr, &codes, &systemBytes, &system, error) ||
            !ReadTexts(source / gameName, system.get(), &codes, &gameBytes, &game, error)) {
            return false;
        }
        if (!WriteBytes(out / systemName, systemBytes) || !WriteBytes(out / gameName, gameBytes)) {
            *error = "cannot write the text files of '" + id + "'";
            return false;
        }
        for (const int size : recipe.sizes) {
            BakedFont baked;
            // The language 'en' at size 16 gives the stem 'en16'.
            const std::string stem = id + std::to_string(size);
            // The smallest page that holds every glyph, else as many of the largest as needed.
            for (int pageSize = 128; pageSize <= recipe.pageSize; pageSize *= 2) {
                // Each try starts clean, so that no pages or message of a smaller try remain.
                baked = BakedFont();
                error->clear();
                const bool fits = BakeFont(ttf, size, codes, stem, pageSize, &baked, error);
                // With a limit of 512 the sides tried are 128, 256 and 512. A result of several
                // pages does not stop the search, but at the limit it is the one kept.
                if (fits && baked.pages <= 1) {
                    break;
                }
                // A failed bake is an error only at the limit; before that the next size is tried.
                if (pageSize == recipe.pageSize && !fits) {
                    *error = stem + ": " + *error;
                    return false;
                }
            }
            if (!WriteBytes(out / "Win" / (stem + ".fnt"), baked.font) ||
                !WriteBytes(out / "Win" / (stem + ".txd"), baked.dictionary)) {
                *error = "cannot write the font files of '" + stem + "'";
                return false;
            }
        }
    }
    // Last, so that a build that failed on the way leaves no language list behind.
    if (!WriteBytes(out / "lang.def", definition)) {
        *error = "cannot write " + (out / "lang.def").string();
        return false;
    }
    return true;
}

}  // namespace content
