// The languages of the game: the list from "Localiza/lang.def", the current language's system
// and game texts, its font (for the font size that suits the screen) and the font's page
// textures. A machine-wide registry value naming a language wins over the game's choice. The
// speech manager speaks the current language: it takes the language id from here, and every
// language change reloads its speech list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/shared/object.h"
#include "framework/shared/singleton.h"
#include "ui/text/localization_file.h"

struct Rt2dFont;
struct RwTexDictionary;
struct RwTexture;

class CLocalizationManager : public CSingleton<CLocalizationManager, 20>, public IObject {
public:
    // The name the current language's font is registered under in the toolkit's font list.
    static constexpr const char *kFontName = "cobble48";
    static constexpr const char *kDefinitionPath = "Localiza/lang.def";
    static constexpr const char *kRegistryKey = "Software\\QEL\\Autorun\\4729PCG";
    static constexpr const char *kRegistryValue = "CurrentLanguage";

    ~CLocalizationManager() override;

    // 15 up to 800 pixels, 24 up to 1280, 36 above.
    static int32_t FontSizeForScreenWidth(int32_t width);

    const uint16_t *GetText(int32_t textId, int32_t = 0, int32_t = 0) const;
    int32_t GetLanguage() const { return m_currentLanguage; }
    void SetLanguage(int32_t language);
    void SetDefaultLanguage() { SetLanguage(m_defaultLanguage); }
    int32_t GetFontSize() const { return m_fontSize; }
    Rt2dFont *GetFont() const { return m_font; }
    RwTexDictionary *GetFontTextures() const { return m_fontTextures; }
    const char *GetLanguageId() const;
    const char *GetHeaderWord() const { return m_headerWord.c_str(); }
    uint16_t GetNumber(int32_t textId) const;
    const uint16_t *GetTextByIdString(const char *text, uint16_t *number) const;
    bool CheckLanguages() const;
    bool IsLanguageLoaded() const { return m_languageLoaded; }
    int32_t GetLanguageCount() const { return static_cast<int32_t>(m_languageIds.size()); }
    const std::vector<std::string> &GetLanguageIds() const { return m_languageIds; }
    const std::vector<std::string> &GetLanguageNames() const { return m_languageNames; }

    void ReadLanguageList();
    // The field "Languages" of the script global "CLocalizationManager": key 1, 2, ... to the
    // language ids in file order. Nothing while the global does not exist.
    void BuildLanguagesTable();
    // Makes a font the current language's (owned from now on, registered under kFontName) in
    // place of the one the language's files gave; for tools and tests that bring their own.
    void UseFont(Rt2dFont *font);
    void ReleaseFont();
    void ReleaseFontTextures();
    void ReleaseTexts();

    // Turns a font page into white texels whose alpha is the page's coverage (its first byte
    // in memory of a 32-bit texel, the high byte of a 16-bit one), 4-bit palettised when the
    // driver has such rasters, else 32-bit.
    static RwTexture *ConvertFontTexture(RwTexture *texture);

private:
    friend class CSingleton<CLocalizationManager, 20>;
    CLocalizationManager();

    void LoadTexts();
    void LoadFontTextures();
    void LoadFont();
    // When speech is on: the speech manager's list becomes the current language's.
    void LoadSpeech() const;
    std::string LanguagePath(const char *format) const;
    std::string FontPath(const char *format) const;

    std::unique_ptr<CLocalizationFileReader> m_systemTexts;
    std::unique_ptr<CLocalizationFileReader> m_gameTexts;
    RwTexDictionary *m_fontTextures = nullptr;
    Rt2dFont *m_font = nullptr;
    int32_t m_currentLanguage = 0;
    int32_t m_defaultLanguage = 0;
    std::vector<std::string> m_languageIds;
    std::vector<std::string> m_languageNames;
    std::string m_headerWord;
    bool m_languageLoaded = false;
    int32_t m_fontSize = 15;
};
