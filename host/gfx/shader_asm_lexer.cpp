/*
 * Cuts assembly text into words, numbers and single-character marks, grouped by source line. One
 * pass moves an index through the text; each branch consumes a token, a blank or a comment, and a
 * newline closes the current group. Lines without tokens are dropped but still counted, so line
 * numbers match the text. Signs are never joined to numbers; the parser combines them.
 */
#include "host/gfx/shader_asm_lexer.h"

#include <cstdio>

namespace gfx {

namespace {

// The underscore counts as a letter, so "vs_1_1", "mad_sat" and "r0_bias" stay whole, while the
// dot in "r0.xyz" separates three tokens.
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool LexShaderText(const char *text, size_t length, std::vector<AsmLine> *lines, std::string *error)
{
    lines->clear();
    // Null text is treated as empty: the result is true with no lines.
    if (text == nullptr)
        length = 0;
    uint32_t lineNumber = 1;
    AsmLine current{1, {}};
    size_t i = 0;
    // Moves the current line out if it holds tokens, then starts a new one. The counter rises for
    // blank lines too.
    auto endLine = [&] {
        if (!current.tokens.empty())
            lines->push_back(std::move(current));
        ++lineNumber;
        current = AsmLine{lineNumber, {}};
    };
    while (i < length) {
        const char c = text[i];
        if (c == '\n') {
            endLine();
            ++i;
            continue;
        }
        // Carriage returns count as blanks, so CRLF text works.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            ++i;
            continue;
        }
        if (c == ';' || (c == '/' && i + 1 < length && text[i + 1] == '/')) {
            // Stops at the newline without consuming it, so the branch above still closes the
            // line.
            while (i < length && text[i] != '\n')
                ++i;
            continue;
        }
        if (IsAlpha(c)) {
            size_t j = i + 1;
            while (j < length && (IsAlpha(text[j]) || IsDigit(text[j])))
                ++j;
            std::string word(text + i, j - i);
            // "vs.1.1" and "ps.1.1" are version words with dots.
            if ((word == "vs" || word == "ps") && j < length && text[j] == '.') {
                while (j < length && (text[j] == '.' || IsAlpha(text[j]) || IsDigit(text[j])))
                    ++j;
                word.assign(text + i, j - i);
            }
            current.tokens.push_back({AsmTokenKind::Identifier, std::move(word)});
            i = j;
            continue;
        }
        // A dot starts a number only before a digit, as in ".5"; otherwise it becomes a Dot token.
        if (IsDigit(c) || (c == '.' && i + 1 < length && IsDigit(text[i + 1]))) {
            size_t j = i;
            while (j < length && IsDigit(text[j]))
                ++j;
            if (j < length && text[j] == '.') {
                ++j;
                while (j < length && IsDigit(text[j]))
                    ++j;
            }
            if (j < length && (text[j] == 'e' || text[j] == 'E')) {
                // k looks ahead, and j follows only if the exponent has digits. "1e-3" is one
                // number, while "1e" leaves the 'e' to start a word.
                size_t k = j + 1;
                if (k < length && (text[k] == '+' || text[k] == '-'))
                    ++k;
                if (k < length && IsDigit(text[k])) {
                    while (k < length && IsDigit(text[k]))
                        ++k;
                    j = k;
                }
            }
            if (j < length && text[j] == 'f')
                ++j;
            current.tokens.push_back({AsmTokenKind::Number, std::string(text + i, j - i)});
            i = j;
            continue;
        }
        AsmTokenKind kind;
        switch (c) {
        case ',':
            kind = AsmTokenKind::Comma;
            break;
        case '.':
            kind = AsmTokenKind::Dot;
            break;
        case '[':
            kind = AsmTokenKind::LeftBracket;
            break;
        case ']':
            kind = AsmTokenKind::RightBracket;
            break;
        case '+':
            kind = AsmTokenKind::Plus;
            break;
        case '-':
            kind = AsmTokenKind::Minus;
            break;
        default: {
            if (error != nullptr) {
                char buffer[64];
                // Unsigned, so that a byte above 0x7F prints as two hex digits and not as a
                // sign-extended value.
                const unsigned char u = static_cast<unsigned char>(c);
                if (u >= 0x20 && u < 0x7F)
                    std::snprintf(buffer, sizeof buffer, "line %u: unexpected character '%c'", lineNumber, c);
                else
                    std::snprintf(buffer, sizeof buffer, "line %u: unexpected byte 0x%02X", lineNumber, u);
                *error = buffer;
            }
            return false;
        }
        }
        // Marks keep their character as text so that error messages can quote them.
        current.tokens.push_back({kind, std::string(1, c)});
        ++i;
    }
    // The last line may lack a newline, and its tokens would be lost without this call.
    endLine();
    return true;
}

}  // namespace gfx
