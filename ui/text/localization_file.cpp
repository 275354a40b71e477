// Reading the language definition file and the text files.
#include "ui/text/localization_file.h"

#include <cstdio>
#include <cstring>

#include "engine/core/filesystem.h"
#include "framework/maths/frame_helpers.h"

const uint16_t kSystemTextToken[] = {u'$', u'S', u'Y', u'S', u'A', u'R', u'G', u'$', 0};

namespace {

// lang.def lines hold at most 255 characters; the rest of a longer line is dropped.
constexpr size_t kMaxDefinitionLine = 255;
// A text file is read from its byte-order mark; a file that does not start with one is tried
// again this often before it is given up (it may still be being written).
constexpr int kBomTries = 10;
// Language files are small; a larger one is not a language file.
constexpr size_t kLargestFile = 8u << 20;

enum class WholeFile { Read, TooLarge, NotOpened };

WholeFile ReadWholeFile(const char *virtualPath, std::vector<uint8_t> *bytes)
{
    RtFileSystemFile *const file = OpenMappedFile(virtualPath, "rb");
    if (!file) {
        return WholeFile::NotOpened;
    }
    uint8_t chunk[4096];
    RwUInt32 got = 0;
    bytes->clear();
    while ((got = RtFileSystemFileRead(chunk, 1, sizeof chunk, file)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + got);
        if (bytes->size() > kLargestFile) {
            break;
        }
    }
    RtFileSystemFileClose(file);
    return bytes->size() <= kLargestFile ? WholeFile::Read : WholeFile::TooLarge;
}

void HandleDefinitionLine(const std::string &line, LanguageList *list, bool *haveHeader)
{
    char first[kMaxDefinitionLine + 1] = {};
    char second[kMaxDefinitionLine + 1] = {};
    if (std::sscanf(line.c_str(), "%255s %255s", first, second) < 2) {
        return;
    }
    if (!*haveHeader) {
        list->headerWord = first;
        *haveHeader = true;
        return;
    }
    std::string id = first;
    if (line[0] == '*') {
        list->defaultLanguage = static_cast<int32_t>(list->ids.size());
        id.erase(0, 1);
    }
    list->ids.push_back(id);
    list->names.push_back(second);
}

}  // namespace

LanguageList ParseLanguageDefinition(const uint8_t *data, size_t size)
{
    LanguageList list;
    bool haveHeader = false;
    std::string line;
    bool controls = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        // Text holds no control characters but its line ends and blanks.
        if ((data[i] < 0x20 || data[i] == 0x7F) && !std::memchr("\t\n\v\f\r\0", c, 6)) {
            controls = true;
        }
        if (c == '\n') {
            continue;
        }
        if (c == '\r' || c == '\0') {
            HandleDefinitionLine(line, &list, &haveHeader);
            line.clear();
            continue;
        }
        if (line.size() < kMaxDefinitionLine) {
            line.push_back(c);
        }
    }
    // Characters after the last line end are not a line.
    const bool cutShort = line.find_first_not_of(" \t\v\f") != std::string::npos;
    if (controls) {
        list.problem = "holds bytes that are no text (control characters)";
    } else if (cutShort) {
        list.problem = list.ids.empty()
                           ? "cut short: it names no language before its last line, which has no CR and is not read"
                           : "cut short: its last line has no CR and is not read";
    } else if (!haveHeader) {
        // (A header alone is a list of no languages.)
        list.problem = "holds no line of two words (a header line, then a line of an id and a name for each "
                       "language, every line ended by CR)";
    }
    return list;
}

CLocalizationFileReader::CLocalizationFileReader(const char *virtualPath)
    : CLocalizationFileReader(virtualPath, nullptr, nullptr)
{}

CLocalizationFileReader::CLocalizationFileReader(const char *virtualPath, const CLocalizationFileReader *systemReader,
                                                 const uint16_t *token)
    : m_fileName(virtualPath ? virtualPath : ""), m_systemReader(systemReader), m_token(token)
{
    std::vector<uint8_t> bytes;
    WholeFile read = WholeFile::NotOpened;
    bool started = false;
    for (int attempt = 0; attempt < kBomTries && !started; ++attempt) {
        read = ReadWholeFile(m_fileName.c_str(), &bytes);
        if (read != WholeFile::Read) {
            m_error = "\"" + m_fileName + "\" cannot be opened";
            break;
        }
        started = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    }
    if (!started && m_error.empty()) {
        m_error = "\"" + m_fileName + "\" does not start with the byte-order mark U+FEFF";
    }
    if (started) {
        Read(bytes.data(), bytes.size());
    }
    m_systemReader = nullptr;
    m_token = nullptr;
    // A file that gives no text, or not all it holds, is named (one that did not open its open
    // named): the texts it lacks are blank.
    const char *refused = nullptr;
    if (read == WholeFile::TooLarge) {
        refused = "larger than a language's text file may be";
    } else if (read == WholeFile::Read && !started) {
        refused = "it does not start with the byte-order mark U+FEFF (16-bit little-endian text)";
    } else if (started && m_texts.empty()) {
        refused = "holds no text (lines of a four-digit id, a three-digit number and the text)";
    } else if (started && bytes.size() % 2 != 0) {
        refused = "cut short: it ends inside a 16-bit unit";
    }
    if (refused) {
        TellUnusableMappedFile(m_fileName.c_str(), refused);
    }
}

CLocalizationFileReader::CLocalizationFileReader(const std::string &name, const uint8_t *data, size_t size,
                                                 const CLocalizationFileReader *systemReader, const uint16_t *token)
    : m_fileName(name), m_systemReader(systemReader), m_token(token)
{
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        Read(data, size);
    } else {
        m_error = "\"" + m_fileName + "\" does not start with the byte-order mark U+FEFF";
    }
    m_systemReader = nullptr;
    m_token = nullptr;
}

void CLocalizationFileReader::Read(const uint8_t *data, size_t size)
{
    enum class State { Fixed, Text, Skip };
    State state = State::Fixed;
    int column = 0;
    int32_t id = 0;
    uint16_t number = 0;
    std::vector<uint16_t> text;
    auto restart = [&]() {
        state = State::Fixed;
        column = 0;
        id = 0;
        number = 0;
        text.clear();
    };
    // Units after the byte-order mark; an odd last byte is not a unit.
    for (size_t at = 2; at + 1 < size; at += 2) {
        const uint16_t unit = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
        if (unit == 0x000D) {
            continue;
        }
        if (state == State::Skip) {
            if (unit == 0x000A) {
                restart();
            }
            continue;
        }
        if (state == State::Text) {
            if (unit == 0x000A) {
                AddEntry(id, number, text);
                restart();
            } else if (text.size() < kMaxTextUnits) {
                text.push_back(unit);
            }
            continue;
        }
        // The fixed form: four digits, a blank, three digits, a blank.
        if (column == 0 && unit == u'#') {
            state = State::Skip;
            continue;
        }
        if (unit == 0x000A) {
            restart();  // an empty line, or a line broken inside its fixed form
            continue;
        }
        const bool digit = unit >= u'0' && unit <= u'9';
        if (column <= 3) {
            static constexpr int32_t kIdWeights[] = {1000, 100, 10, 1};
            if (!digit) {
                state = State::Skip;
                continue;
            }
            id += (unit - u'0') * kIdWeights[column];
        } else if (column == 4 || column == 8) {
            if (unit != u' ') {
                state = State::Skip;
                continue;
            }
            if (column == 8) {
                state = State::Text;
            }
        } else {
            static constexpr uint16_t kNumberWeights[] = {100, 10, 1};
            if (!digit) {
                state = State::Skip;
                continue;
            }
            number = static_cast<uint16_t>(number + (unit - u'0') * kNumberWeights[column - 5]);
        }
        ++column;
    }
    if (state == State::Text) {
        AddEntry(id, number, text);
    }
}

size_t CLocalizationFileReader::Substitute(const std::vector<uint16_t> &source, std::vector<uint16_t> *out) const
{
    size_t length = 0;
    auto put = [&](uint16_t unit) {
        if (out) {
            out->push_back(unit);
        }
        ++length;
    };
    const size_t tokenLength =
        m_token ? std::char_traits<char16_t>::length(reinterpret_cast<const char16_t *>(m_token)) : 0;
    size_t i = 0;
    while (i < source.size()) {
        if (tokenLength == 0 || source[i] != m_token[0]) {
            put(source[i++]);
            continue;
        }
        // A reference: the token's units as far as they match, the digits after any matched
        // unit until digits were read, then the system text of that number in their place.
        ++i;
        int32_t n = 0;
        bool haveDigits = false;
        auto readDigits = [&]() {
            while (!haveDigits && i < source.size() && source[i] >= u'0' && source[i] <= u'9') {
                while (i < source.size() && source[i] >= u'0' && source[i] <= u'9') {
                    n = n > 99999999 ? n : n * 10 + (source[i] - u'0');
                    ++i;
                }
                haveDigits = true;
            }
        };
        readDigits();
        for (size_t k = 1; k < tokenLength && i < source.size() && source[i] == m_token[k]; ++k) {
            ++i;
            readDigits();
        }
        const uint16_t *const text = m_systemReader ? m_systemReader->GetText(n) : nullptr;
        for (const uint16_t *p = text; p && *p; ++p) {
            put(*p);
        }
    }
    put(0);
    return length;
}

void CLocalizationFileReader::AddEntry(int32_t id, uint16_t number, const std::vector<uint16_t> &text)
{
    if (m_texts.count(id)) {
        return;  // the first entry of an id wins
    }
    std::vector<uint16_t> stored;
    stored.reserve(Substitute(text, nullptr));
    Substitute(text, &stored);
    m_texts.emplace(id, std::move(stored));
    m_numbers[id] = number;
}

const uint16_t *CLocalizationFileReader::GetText(int32_t id) const
{
    const auto found = m_texts.find(id);
    return found == m_texts.end() ? nullptr : found->second.data();
}

uint16_t CLocalizationFileReader::GetNumber(int32_t id) const
{
    const auto found = m_numbers.find(id);
    return found == m_numbers.end() ? 0 : found->second;
}

bool CLocalizationFileReader::HasSameIds(const CLocalizationFileReader &other) const
{
    for (const auto &[id, text] : m_texts) {
        if (!other.GetText(id)) {
            return false;
        }
    }
    return true;
}
