/*
 * Turns the bytes of a chunk into tokens. scrInput_fill fetches blocks from the reader, and the
 * lexer looks at them one character at a time through ls->current. scrLex_setinput must run first,
 * as it loads the first character; after that each scrLex_lex call picks a token by the current
 * character and leaves current on the first one it did not use. Names, numbers and strings are
 * collected in ls->buff, which also supplies the text for error messages. Syntax errors all end in
 * scrLex_throwsyntax.
 */
#include "script/lexer.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "script/allocation.h"
#include "script/call.h"
#include "script/debug.h"
#include "script/string_table.h"

// Same words in the same order as the first 21 entries of kTokenText; the two lists have to change
// together.
const char *const scrLex_tokens[kNumReserved] = {"and", "break",    "do",     "else", "elseif", "end",   "false",
                                                 "for", "function", "if",     "in",   "local",  "nil",   "not",
                                                 "or",  "repeat",   "return", "then", "true",   "until", "while"};

namespace {

constexpr int kMaxSrc = 80;  // room for the chunk name in syntax messages
// The check in IncLineNumber comes after the increment and raises at INT_MAX - 1, so the line
// counter cannot overflow.
constexpr int kMaxLines = INT_MAX - 2;

// Indexed by token - FIRST_RESERVED, so the order has to follow the token values.
const char *const kTokenText[] = {"and",      "break", "do",   "else",  "elseif",  "end",     "false", "for",
                                  "function", "if",    "in",   "local", "nil",     "not",     "or",    "repeat",
                                  "return",   "then",  "true", "until", "while",   "*name",   "..",    "...",
                                  "==",       ">=",    "<=",   "~=",    "*number", "*string", "<eof>"};

inline void Next(LexState *ls) { ls->current = scrInput_getc(ls->z); }
inline void Save(LexState *ls, int c) { ls->buff.push_back(static_cast<char>(c)); }
inline void SaveAndNext(LexState *ls)
{
    Save(ls, ls->current);
    Next(ls);
}

// Expects current to be the newline. Newlines have to be consumed through here, or the line
// numbers in messages fall behind. A '\r' does not count as a line end; scrLex_lex skips it as
// white space.
void IncLineNumber(LexState *ls)
{
    Next(ls);  // skip the newline
    ++ls->linenumber;
    scrLex_checklimit(ls, ls->linenumber, kMaxLines, "lines in a chunk");
}

// Apart from TK_EOS, the token does not matter: the message quotes what is in buff. A caller
// therefore saves the offending characters first.
[[noreturn]] void LexError(LexState *ls, const char *msg, int token)
{
    if (token == TK_EOS)
        scrLex_errorline(ls, msg, scrLex_token2str(token), ls->linenumber);
    // The text collected so far, up to an embedded zero byte, as a C string would show it.
    scrLex_errorline(ls, msg, std::string(ls->buff.c_str()), ls->linenumber);
}

// Collects characters loosely and leaves the verdict to scrObject_str2d. Only digits, one point
// and an exponent are taken, so "0x10" gives the number 0 and leaves "x10" to be read as a name.
void ReadNumeral(LexState *ls, bool startsWithDot, SemInfo *seminfo)
{
    ls->buff.clear();
    // scrLex_lex has already consumed the point, so it is put back into the text here.
    if (startsWithDot)
        Save(ls, '.');
    while (std::isdigit(ls->current))
        SaveAndNext(ls);
    if (ls->current == '.') {
        SaveAndNext(ls);
        if (ls->current == '.') {
            // For "3..2" the second point is saved too, and the message ends with near `3..'.
            SaveAndNext(ls);
            LexError(ls, "ambiguous syntax (decimal point x string concatenation)", TK_NUMBER);
        }
    }
    while (std::isdigit(ls->current))
        SaveAndNext(ls);
    if (ls->current == 'e' || ls->current == 'E') {
        SaveAndNext(ls);
        if (ls->current == '+' || ls->current == '-')
            SaveAndNext(ls);
        while (std::isdigit(ls->current))
            SaveAndNext(ls);
    }
    if (!scrObject_str2d(ls->buff.c_str(), &seminfo->r))
        LexError(ls, "malformed number", TK_NUMBER);
}

// A long string or comment between "[[" and "]]"; inner pairs nest and stay in the text. A
// comment keeps no text: none of it ever shows in a message.
void ReadLongString(LexState *ls, SemInfo *seminfo)
{
    const bool keep = seminfo != nullptr;
    auto saveAndNext = [ls, keep] {
        if (keep)
            Save(ls, ls->current);
        Next(ls);
    };
    // Number of inner "[[" still open. In "[[a[[b]]c]]" it rises to 1 at the inner pair, the first
    // "]]" brings it back to 0, and the last one ends the text.
    int cont = 0;
    ls->buff.clear();
    // The caller has consumed the first '['. It is saved even for a comment, where it stays the
    // only character in buff.
    Save(ls, '[');
    saveAndNext();  // the second '['
    if (ls->current == '\n')
        IncLineNumber(ls);  // a first newline is dropped
    for (;;) {
        switch (ls->current) {
        case EOZ:
            LexError(ls, keep ? "unfinished long string" : "unfinished long comment", TK_EOS);
        case '[':
            saveAndNext();
            if (ls->current == '[') {
                cont++;
                saveAndNext();
            }
            continue;
        case ']':
            saveAndNext();
            if (ls->current == ']') {
                // A break would leave only the switch, not the loop around it.
                if (cont == 0)
                    goto endloop;
                cont--;
                saveAndNext();
            }
            continue;
        case '\n':
            if (keep)
                Save(ls, '\n');
            IncLineNumber(ls);
            continue;
        default:
            saveAndNext();
        }
    }
endloop:
    saveAndNext();  // the second ']'
    // Cuts two brackets from each end: "[[hi]]" is 6 bytes in buff and gives the 2 bytes "hi". A
    // dropped first newline was never saved, so it does not change the count.
    if (keep)
        seminfo->ts = scrString_newlstr(ls->L, ls->buff.data() + 2, ls->buff.size() - 4);
}

// Keeps the quotes in buff so that error messages show them, while escapes are stored already
// decoded. del is the quote that opened the string, so the other kind may appear inside unescaped.
void ReadString(LexState *ls, int del, SemInfo *seminfo)
{
    ls->buff.clear();
    SaveAndNext(ls);  // the opening quote
    while (ls->current != del) {
        switch (ls->current) {
        case EOZ:
            LexError(ls, "unfinished string", TK_EOS);
        // A bare newline ends the string with an error; only one after a backslash is accepted.
        case '\n':
            LexError(ls, "unfinished string", TK_STRING);
        case '\\':
            Next(ls);  // the backslash is not kept
            switch (ls->current) {
            case 'a':
                Save(ls, '\a');
                Next(ls);
                break;
            case 'b':
                Save(ls, '\b');
                Next(ls);
                break;
            case 'f':
                Save(ls, '\f');
                Next(ls);
                break;
            case 'n':
                Save(ls, '\n');
                Next(ls);
                break;
            case 'r':
                Save(ls, '\r');
                Next(ls);
                break;
            case 't':
                Save(ls, '\t');
                Next(ls);
                break;
            case 'v':
                Save(ls, '\v');
                Next(ls);
                break;
            case '\n':
                Save(ls, '\n');
                IncLineNumber(ls);
                break;
            case EOZ:
                break;  // the loop reports the unfinished string
            default:
                if (!std::isdigit(ls->current)) {
                    // Because the character is consumed here, an escaped quote never reaches the
                    // loop's test against del. An unknown escape just loses its backslash: "\q"
                    // gives "q".
                    SaveAndNext(ls);  // \\, \", \' and any other character
                } else {
                    int c = 0;
                    int i = 0;
                    // Takes at most three decimal digits. "\0651" gives 65, which is 'A' in ASCII,
                    // followed by a plain '1'; "\300" gives 300, above UCHAR_MAX, and raises.
                    do {
                        c = 10 * c + (ls->current - '0');
                        Next(ls);
                    } while (++i < 3 && std::isdigit(ls->current));
                    if (c > UCHAR_MAX)
                        LexError(ls, "escape sequence too large", TK_STRING);
                    Save(ls, c);
                }
            }
            break;
        default:
            SaveAndNext(ls);
        }
    }
    SaveAndNext(ls);  // the closing quote
    // Leaves out the two quotes. The length is passed along, so a zero byte written as "\0" stays
    // inside the string.
    seminfo->ts = scrString_newlstr(ls->L, ls->buff.data() + 1, ls->buff.size() - 2);
}

}  // namespace

LexBuffer::~LexBuffer()
{
    if (data_ != nullptr)
        scrAlloc_realloc(L_, data_, capacity_, 0);
}

// An empty buffer grows to 32 bytes, then 64, 128 and so on; doubling keeps the total copying in
// proportion to the length of the text.
void LexBuffer::Grow()
{
    const size_t newcapacity = capacity_ < 16 ? 32 : 2 * capacity_;
    data_ = static_cast<char *>(scrAlloc_realloc(L_, data_, capacity_, newcapacity));
    capacity_ = newcapacity;  // only once the block is there
}

// Fetches the next block and already consumes its first byte, which is why n becomes size - 1. A
// null or empty block counts as the end. Bytes come back as 0 to 255, which the ctype tests
// accept.
int scrInput_fill(ChunkInput *z)
{
    size_t size = 0;
    const char *buff = z->reader(z->L, z->data, &size);
    if (buff == nullptr || size == 0) {
        z->n = 0;
        return EOZ;
    }
    // Compiling or loading a block is paid before it is read, so a script that compiles more
    // than its budget leaves fails before the work.
    scrDebug_spendbudget(z->L, kCompileCost * int64_t(size));
    // Spending does not raise by itself, so the check has to follow it. A block of 1024 bytes
    // costs 8192 units.
    scrDebug_checkbudget(z->L);
    z->n = size - 1;
    z->p = buff;
    return static_cast<unsigned char>(*(z->p++));
}

// Peeks at the next byte without consuming it. scrInput_fill has stepped past the first byte of a
// new block, so n and p are moved back by one.
int scrInput_lookahead(ChunkInput *z)
{
    if (z->n == 0) {
        const int c = scrInput_fill(z);
        if (c == EOZ)
            return EOZ;
        z->n++;
        z->p--;
    }
    return static_cast<unsigned char>(*z->p);
}

// Returns the number of bytes that could not be read, 0 on success. Asked for 10 with 4 left in
// the block, it copies 4, lets scrInput_lookahead fetch the next block and copies 6 more. If the
// input ends early, the bytes copied so far stay in b.
size_t scrInput_read(ChunkInput *z, void *b, size_t n)
{
    char *out = static_cast<char *>(b);
    while (n) {
        if (scrInput_lookahead(z) == EOZ)
            return n;
        const size_t m = (n <= z->n) ? n : z->n;
        std::memcpy(out, z->p, m);
        z->n -= m;
        z->p += m;
        out += m;
        n -= m;
    }
    return 0;
}

// Raises SCR_ERRSYNTAX with the message on the stack top. If even the spare slots are full, top
// steps back by one and the message replaces the last value.
void scrLex_throwsyntax(scr_State *L, const std::string &msg)
{
    // The message always finds a slot: the spare slots above stack last are used if needed.
    if (L->top >= L->stack + L->stacksize)
        L->top = L->stack + L->stacksize - 1;
    TString *ts = scrString_newlstr(L, msg.data(), msg.size());
    setgcvalue(L, L->top, ts);
    L->top++;
    scrCall_throw(L, SCR_ERRSYNTAX);
}

// A token below FIRST_RESERVED is its own character, so '=' gives "="; the others are looked up,
// and TK_EOS gives "<eof>".
std::string scrLex_token2str(int token)
{
    if (token < FIRST_RESERVED)
        return std::string(1, static_cast<char>(token));
    return kTokenText[token - FIRST_RESERVED];
}

// Builds texts such as "chunk:3: unfinished string near `<eof>'". The chunk name is cut to fit
// kMaxSrc.
void scrLex_errorline(LexState *ls, const std::string &msg, const std::string &token, int line)
{
    char buff[kMaxSrc];
    scrObject_chunkid(buff, getstr(ls->source), kMaxSrc);
    char num[16];
    std::snprintf(num, sizeof num, "%d", line);
    scrLex_throwsyntax(ls->L, std::string(buff) + ":" + num + ": " + msg + " near `" + token + "'");
}

// Reports an error at the token in ls->t. A name carries its own string, while strings and numbers
// are quoted from buff, up to a zero byte if there is one.
void scrLex_syntaxerror(LexState *ls, const std::string &msg)
{
    std::string token;
    switch (ls->t.token) {
    case TK_NAME:
        token = getstr(ls->t.seminfo.ts);
        break;
    case TK_STRING:
    case TK_NUMBER:
        token = ls->buff.c_str();
        break;
    default:
        token = scrLex_token2str(ls->t.token);
        break;
    }
    scrLex_errorline(ls, msg, token, ls->linenumber);
}

// A val equal to limit still passes; limit + 1 raises.
void scrLex_checklimit(LexState *ls, int val, int limit, const char *what)
{
    if (val > limit) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "too many %s (limit=%d)", what, limit);
        scrLex_syntaxerror(ls, msg);
    }
}

void scrLex_setinput(scr_State *L, LexState *ls, ChunkInput *z, TString *source)
{
    ls->L = L;
    ls->lookahead.token = TK_EOS;
    ls->z = z;
    ls->fs = nullptr;
    ls->linenumber = 1;
    ls->lastline = 1;
    ls->source = source;
    // Loads the first character, since scrLex_lex looks at current before it reads anything.
    Next(ls);
    if (ls->current == '#') {  // skip a first line such as "#!/usr/bin/script-run"
        do {
            Next(ls);
        } while (ls->current != '\n' && ls->current != EOZ);
    }
}

// Returns the next token and fills seminfo only for names, strings and numbers. At the end of
// input nothing is consumed, so further calls return TK_EOS again.
int scrLex_lex(LexState *ls, SemInfo *seminfo)
{
    for (;;) {
        switch (ls->current) {
        case '\n':
            IncLineNumber(ls);
            continue;
        case '-':
            Next(ls);
            if (ls->current != '-')
                return '-';
            Next(ls);
            // The comma expression steps past the first '[' to see the second. In "--[x" that
            // bracket is gone, but it belonged to the line comment anyway.
            if (ls->current == '[' && (Next(ls), ls->current == '[')) {
                ReadLongString(ls, nullptr);
            } else {
                // The newline is left for the loop above, which counts it.
                while (ls->current != '\n' && ls->current != EOZ)
                    Next(ls);
            }
            continue;
        case '[':
            Next(ls);
            if (ls->current != '[')
                return '[';
            ReadLongString(ls, seminfo);
            return TK_STRING;
        // One character of lookahead decides between the short and the long operator: "===" gives
        // TK_EQ and then '='.
        case '=':
            Next(ls);
            if (ls->current != '=')
                return '=';
            Next(ls);
            return TK_EQ;
        case '<':
            Next(ls);
            if (ls->current != '=')
                return '<';
            Next(ls);
            return TK_LE;
        case '>':
            Next(ls);
            if (ls->current != '=')
                return '>';
            Next(ls);
            return TK_GE;
        case '~':
            Next(ls);
            if (ls->current != '=')
                return '~';
            Next(ls);
            return TK_NE;
        case '"':
        case '\'':
            ReadString(ls, ls->current, seminfo);
            return TK_STRING;
        case '.':
            // The longest match wins: "..." is TK_DOTS, ".." is TK_CONCAT, ".5" is a number, and a
            // point before anything else stands alone.
            Next(ls);
            if (ls->current == '.') {
                Next(ls);
                if (ls->current == '.') {
                    Next(ls);
                    return TK_DOTS;
                }
                return TK_CONCAT;
            }
            if (!std::isdigit(ls->current))
                return '.';
            ReadNumeral(ls, true, seminfo);
            return TK_NUMBER;
        case EOZ:
            return TK_EOS;
        default: {
            // Must come before the iscntrl test below, because tabs and '\r' are control
            // characters too.
            if (std::isspace(ls->current)) {
                Next(ls);
                continue;
            }
            if (std::isdigit(ls->current)) {
                ReadNumeral(ls, false, seminfo);
                return TK_NUMBER;
            }
            if (std::isalpha(ls->current) || ls->current == '_') {
                ls->buff.clear();
                do {
                    SaveAndNext(ls);
                } while (std::isalnum(ls->current) || ls->current == '_');
                TString *ts = scrString_newlstr(ls->L, ls->buff.data(), ls->buff.size());
                // reserved is 0 for an ordinary name and otherwise a position counted from 1: a
                // value of 3 gives FIRST_RESERVED + 2, which kTokenText shows as "do".
                if (ts->reserved > 0)
                    return ts->reserved - 1 + FIRST_RESERVED;
                seminfo->ts = ts;
                return TK_NAME;
            }
            const int c = ls->current;
            // The message names the byte by number, such as char(1), because it could not be shown
            // as text.
            if (std::iscntrl(c)) {
                char text[16];
                std::snprintf(text, sizeof text, "char(%d)", c);
                scrLex_errorline(ls, "invalid control char", text, ls->linenumber);
            }
            Next(ls);
            // A character no case above handles, such as '@', is returned as well; it is not
            // rejected here.
            return c;  // single-character tokens
        }
        }
    }
}
