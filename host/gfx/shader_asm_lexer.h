// Tokens of shader assembly text: one list per line that holds anything, comments ("//" and
// ";" to the end of the line) removed. Numbers keep their text; the parser converts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

enum class AsmTokenKind { Identifier, Number, Comma, Dot, LeftBracket, RightBracket, Plus, Minus };

struct AsmToken {
    AsmTokenKind kind;
    std::string text;
};

struct AsmLine {
    uint32_t number;  // 1-based line of the text
    std::vector<AsmToken> tokens;
};

// Splits `length` bytes of text into lines of tokens. False with "line N: ..." naming the
// character when the text holds one that the language does not use.
bool LexShaderText(const char *text, size_t length, std::vector<AsmLine> *lines, std::string *error);

}  // namespace gfx
