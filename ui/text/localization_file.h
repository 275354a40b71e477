// The language files: the language definition file ("Localiza/lang.def") and the text files of
// a language (16-bit little-endian, a byte-order mark first, one "IIII NNN text" entry a line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What a language definition file says. Lines end at CR or a zero byte (LF is skipped,
// characters after the last CR are ignored); the first line with two words is the header, every
// later one a language; a leading '*' marks the default language (the last mark wins).
struct LanguageList {
    std::string headerWord;
    std::vector<std::string> ids;
    std::vector<std::string> names;
    int32_t defaultLanguage = 0;
    // What keeps the file, or a part of it, from being used, for the file to be named by: bytes
    // that are no text, characters after the last line end (cut short), or no line at all, not
    // even the header; "" otherwise. The languages read stand whatever it says.
    std::string problem;
};
LanguageList ParseLanguageDefinition(const uint8_t *data, size_t size);

class CLocalizationFileReader {
public:
    // The longest text of an entry, in units; longer texts are cut there.
    static constexpr size_t kMaxTextUnits = 399;

    // A system text file, read at once from its virtual path.
    explicit CLocalizationFileReader(const char *virtualPath);
    // A game text file: every token followed by digits N is replaced by system text N.
    CLocalizationFileReader(const char *virtualPath, const CLocalizationFileReader *systemReader,
                            const uint16_t *token);
    // The same readers over bytes already in memory (name: for messages).
    CLocalizationFileReader(const std::string &name, const uint8_t *data, size_t size,
                            const CLocalizationFileReader *systemReader = nullptr, const uint16_t *token = nullptr);
    virtual ~CLocalizationFileReader() = default;

    CLocalizationFileReader(const CLocalizationFileReader &) = delete;
    CLocalizationFileReader &operator=(const CLocalizationFileReader &) = delete;

    // The zero-terminated text of an id, or null.
    const uint16_t *GetText(int32_t id) const;
    // The entry number of an id, 0 when it has no text.
    uint16_t GetNumber(int32_t id) const;
    // True when every id with a text here has one in the other reader too.
    bool HasSameIds(const CLocalizationFileReader &other) const;

    const std::string &GetFileName() const { return m_fileName; }
    size_t GetEntryCount() const { return m_texts.size(); }
    // Why the file gave no entries ("" when it was read).
    const std::string &GetError() const { return m_error; }

private:
    void Read(const uint8_t *data, size_t size);
    void AddEntry(int32_t id, uint16_t number, const std::vector<uint16_t> &text);
    // Writes the substituted text (zero-terminated) to out when given; returns its length in
    // units with the terminator.
    size_t Substitute(const std::vector<uint16_t> &source, std::vector<uint16_t> *out) const;

    std::string m_fileName;
    std::map<int32_t, std::vector<uint16_t>> m_texts;  // each zero-terminated
    std::map<int32_t, uint16_t> m_numbers;
    const CLocalizationFileReader *m_systemReader = nullptr;  // only while reading
    const uint16_t *m_token = nullptr;                        // only while reading
    std::string m_error;
};

// The token game texts use to refer to system texts.
extern const uint16_t kSystemTextToken[];
