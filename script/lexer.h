// The lexer: cuts source text into tokens, counts lines, turns numerals into 32-bit floats
// and reports every syntax error of a chunk ("chunk:line: message near `token'").
#pragma once

#include <string>

#include "script/object.h"

constexpr int FIRST_RESERVED = 257;

// The 21 reserved words, in token order.
extern const char *const scrLex_tokens[];
constexpr int kNumReserved = 21;

// Multi-character tokens, in the order of their message texts.
enum RESERVED {
    TK_AND = FIRST_RESERVED,
    TK_BREAK,
    TK_DO,
    TK_ELSE,
    TK_ELSEIF,
    TK_END,
    TK_FALSE,
    TK_FOR,
    TK_FUNCTION,
    TK_IF,
    TK_IN,
    TK_LOCAL,
    TK_NIL,
    TK_NOT,
    TK_OR,
    TK_REPEAT,
    TK_RETURN,
    TK_THEN,
    TK_TRUE,
    TK_UNTIL,
    TK_WHILE,
    TK_NAME,
    TK_CONCAT,
    TK_DOTS,
    TK_EQ,
    TK_GE,
    TK_LE,
    TK_NE,
    TK_NUMBER,
    TK_STRING,
    TK_EOS
};

constexpr int EOZ = -1;  // end of the input stream

// The chunk input stream: pulls blocks from the reader and hands them out byte by byte.
struct ChunkInput {
    size_t n = 0;             // bytes still unread in the current block
    const char *p = nullptr;  // next byte of the current block
    scr_Chunkreader reader = nullptr;
    void *data = nullptr;
    scr_State *L = nullptr;
    const char *name = nullptr;
};
int scrInput_fill(ChunkInput *z);
inline int scrInput_getc(ChunkInput *z)
{
    if (z->n > 0) {
        z->n--;
        return static_cast<unsigned char>(*z->p++);
    }
    return scrInput_fill(z);
}
// Reads up to n bytes into b; returns the number of bytes that could not be read.
size_t scrInput_read(ChunkInput *z, void *b, size_t n);
// Looks at the next byte without consuming it (EOZ at the end).
int scrInput_lookahead(ChunkInput *z);

union SemInfo {
    scr_Number r;
    TString *ts;
};

struct Token {
    int token;
    SemInfo seminfo;
};

struct FuncState;

// The text of the token being read. Its block comes from the state's allocation function, so
// it counts against the state's memory like every other block: an endless literal fails with
// "not enough memory" instead of growing without bound. It grows by doubling.
class LexBuffer {
public:
    explicit LexBuffer(scr_State *L) : L_(L) {}
    ~LexBuffer();
    LexBuffer(const LexBuffer &) = delete;
    LexBuffer &operator=(const LexBuffer &) = delete;

    void clear() { size_ = 0; }
    void push_back(char c)
    {
        if (size_ + 1 >= capacity_)  // room for the byte and a terminating zero
            Grow();
        data_[size_++] = c;
    }
    size_t size() const { return size_; }
    const char *data() const { return data_ != nullptr ? data_ : ""; }
    // The text with a terminating zero (as C functions read it: up to its first zero byte).
    const char *c_str()
    {
        if (data_ == nullptr)
            return "";
        data_[size_] = '\0';
        return data_;
    }

private:
    void Grow();

    scr_State *L_;
    char *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

struct LexState {
    explicit LexState(scr_State *state) : L(state), buff(state) {}

    int current = EOZ;   // current character
    int linenumber = 1;  // input line counter
    int lastline = 1;    // line of the last token consumed
    Token t{};           // current token
    Token lookahead{};   // look-ahead token
    FuncState *fs = nullptr;
    scr_State *L = nullptr;
    ChunkInput *z = nullptr;
    LexBuffer buff;  // text of the token being read
    TString *source = nullptr;
    int nestlevel = 0;
};

void scrLex_setinput(scr_State *L, LexState *ls, ChunkInput *z, TString *source);
int scrLex_lex(LexState *ls, SemInfo *seminfo);
std::string scrLex_token2str(int token);
[[noreturn]] void scrLex_syntaxerror(LexState *ls, const std::string &msg);
[[noreturn]] void scrLex_errorline(LexState *ls, const std::string &msg, const std::string &token, int line);
void scrLex_checklimit(LexState *ls, int val, int limit, const char *what);
// Raises msg as a syntax error (status 3) with the message pushed on the stack.
[[noreturn]] void scrLex_throwsyntax(scr_State *L, const std::string &msg);
