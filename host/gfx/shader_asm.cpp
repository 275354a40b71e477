/*
 * Turns vertex and pixel shader assembly text into a stream of 32-bit tokens. AssembleShader wraps
 * AssembleShaderText, which gives each call a fresh Assembler; its Run lexes the text, takes the
 * version from the first line and then parses one instruction per line. The operand parsers move a
 * shared cursor over the current line, and finished instructions are appended to one output
 * vector. Two parallel vectors remember the source line and word of each token, so that a
 * complaint from DecodeShader about the finished stream can be traced back to the text. Parsing
 * stops at the first error.
 */
#include "host/gfx/shader_asm.h"

#include "host/gfx/shader_asm_lexer.h"
#include "host/gfx/shader_bytecode.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gfx {

uint32_t ShaderBuffer::Release()
{
    // The count is copied to a local because refs_ no longer exists once delete this has run, yet
    // the result is still returned. A new buffer starts at 1, so a single Release without any
    // AddRef frees it.
    const uint32_t left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

namespace {

// Limit shared by plain register numbers and the summed offset inside c[...]: 2047 passes, 2048
// fails.
constexpr uint32_t kMaxRegisterIndex = 2047;

struct UsageName {
    const char *name;
    uint32_t usage;
};
// Longest names first, so "positiont" is not taken for "position" and a digit.
const UsageName kUsages[] = {
    {"blendindices", DECLUSAGE_BLENDINDICES},
    {"blendweight", DECLUSAGE_BLENDWEIGHT},
    {"tessfactor", DECLUSAGE_TESSFACTOR},
    {"positiont", DECLUSAGE_POSITIONT},
    {"position", DECLUSAGE_POSITION},
    {"texcoord", DECLUSAGE_TEXCOORD},
    {"binormal", DECLUSAGE_BINORMAL},
    {"tangent", DECLUSAGE_TANGENT},
    {"normal", DECLUSAGE_NORMAL},
    {"sample", DECLUSAGE_SAMPLE},
    {"color", DECLUSAGE_COLOR},
    {"depth", DECLUSAGE_DEPTH},
    {"psize", DECLUSAGE_PSIZE},
    {"fog", DECLUSAGE_FOG},
};

std::string Lower(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Parses decimal digits [begin, end) of a string; false when empty, not digits or too large.
bool ParseIndex(const std::string &s, size_t begin, uint32_t *value)
{
    // Five digits cap the value at 99999, so the arithmetic below cannot wrap. A begin at or past
    // the end counts as empty, which is how a bare "r" is refused.
    if (begin >= s.size() || s.size() - begin > 5)
        return false;
    uint32_t v = 0;
    for (size_t i = begin; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
        v = v * 10 + uint32_t(s[i] - '0');
    }
    *value = v;
    // The value has been stored even when this range test fails, so callers must check the result
    // before using it.
    return v <= kMaxRegisterIndex;
}

// Maps xyzw and rgba alike to 0..3. The -1 for other letters lets callers reject them with a
// simple comparison.
int ComponentOf(char c)
{
    switch (c) {
    case 'x':
    case 'r':
        return 0;
    case 'y':
    case 'g':
        return 1;
    case 'z':
    case 'b':
        return 2;
    case 'w':
    case 'a':
        return 3;
    default:
        return -1;
    }
}

// One Assembler serves one Run: the per-token vectors are filled as the stream grows and are not
// reset. Parser methods return false after recording a message, and callers pass that straight up,
// so the first message survives.
class Assembler {
public:
    Assembler(std::vector<uint32_t> *tokens, std::string *error) : out_(*tokens), error_(error) {}
    bool Run(const char *text, size_t length);

private:
    // Returns false so that a parser can end with "return Fail(...)". The fixed buffer holds the
    // line prefix alone; the message and the quoted word are joined as strings and cannot be cut
    // short.
    bool Fail(const std::string &what, const std::string &near)
    {
        if (error_ != nullptr) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "line %u: ", line_);
            *error_ = buffer + what + (near.empty() ? std::string() : " '" + near + "'");
        }
        return false;
    }
    // Token cursor over the current line.
    const AsmToken *Peek() const { return pos_ < tokens_->size() ? &(*tokens_)[pos_] : nullptr; }
    // Moves the cursor on a match and leaves it alone otherwise, so optional tokens can be tried
    // one after another.
    bool Accept(AsmTokenKind kind)
    {
        if (Peek() != nullptr && Peek()->kind == kind) {
            ++pos_;
            return true;
        }
        return false;
    }
    std::string Near() const { return Peek() != nullptr ? Peek()->text : std::string("end of line"); }

    bool Version(const std::string &word);
    bool Instruction();
    bool Register(const std::string &word, uint32_t *type, uint32_t *index);
    bool Bracket(uint32_t *index, bool *relative, uint32_t *relType, uint32_t *relComponent);
    bool Dest(uint32_t *token);
    bool Source(std::vector<uint32_t> *tokens);
    bool Number(float *value);
    bool Integer(int32_t *value);
    bool Declaration(const std::string &mnemonic);
    bool Definition(uint32_t opcode);

    std::vector<uint32_t> &out_;
    std::string *error_;
    // Line that Fail reports; Run sets it before parsing each line and again when it places a
    // decoder message.
    uint32_t line_ = 0;
    // Points into the line list local to Run. That list does not change during parsing, so token
    // pointers taken from Peek stay valid after the cursor moves on.
    const std::vector<AsmToken> *tokens_ = nullptr;
    size_t pos_ = 0;
    // Set by Version before any instruction is parsed; it decides length fields, relative
    // addressing and which registers are legal.
    uint16_t model_ = 0;
    bool pixel_ = false;
    std::vector<uint32_t> tokenLines_;  // line of each token written, for decoder messages
    // Mnemonic that produced each token, kept at the same length as tokenLines_.
    std::vector<std::string> tokenWords_;
};

bool Assembler::Version(const std::string &word)
{
    struct Known {
        const char *name;
        uint32_t token;
    };
    static const Known known[] = {
        {"vs_1_1", 0xFFFE0101u}, {"vs.1.1", 0xFFFE0101u}, {"vs_2_0", 0xFFFE0200u}, {"vs.2.0", 0xFFFE0200u},
        {"vs_2_x", 0xFFFE0201u}, {"vs.2.x", 0xFFFE0201u}, {"ps_1_1", 0xFFFF0101u}, {"ps.1.1", 0xFFFF0101u},
        {"ps_1_2", 0xFFFF0102u}, {"ps.1.2", 0xFFFF0102u}, {"ps_1_3", 0xFFFF0103u}, {"ps.1.3", 0xFFFF0103u},
    };
    // The table is in lower case and lists both the underscore and the dotted spelling, so the
    // word is lowered before comparing. In the tokens the high half is FFFE for vertex and FFFF
    // for pixel shaders, and the low bytes are major and minor version, with 2_x stored as minor
    // 1.
    for (const Known &k : known) {
        if (Lower(word) == k.name) {
            out_.push_back(k.token);
            model_ = ShaderModelOf(k.token);
            pixel_ = (model_ & kSmbPsAll) != 0;
            return true;
        }
    }
    return Fail("expected a shader version, found", word);
}

// Splits a register word into type and number, such as "c12" into SPR_CONST and 12. It checks the
// name against the shader kind; whether the number exists in the model is left to the decoder.
bool Assembler::Register(const std::string &word, uint32_t *type, uint32_t *index)
{
    const std::string w = Lower(word);
    *index = 0;
    // These whole names come before the prefix tests, since the number here is implied by the
    // name: 0, 1 or 2.
    if (w == "opos" || w == "ofog" || w == "opts") {
        if (pixel_)
            return Fail("register not in a pixel shader", word);
        *type = SPR_RASTOUT;
        *index = w == "opos" ? 0 : w == "ofog" ? 1 : 2;
        return true;
    }
    // Must be tested before the 'a' case below, which would otherwise take "aL" for an address
    // register with a bad number.
    if (w == "al") {
        *type = SPR_LOOP;
        return true;
    }
    // Position of the first digit: 1 for "r0", 2 for two-letter prefixes such as "oT0".
    size_t digits = 1;
    if (w.size() >= 2 && w[0] == 'o' && (w[1] == 'd' || w[1] == 't')) {
        if (pixel_)
            return Fail("register not in a pixel shader", word);
        *type = w[1] == 'd' ? SPR_ATTROUT : SPR_TEXCRDOUT;
        digits = 2;
    } else {
        switch (w.empty() ? 0 : w[0]) {
        case 'r':
            *type = SPR_TEMP;
            break;
        case 'v':
            *type = SPR_INPUT;
            break;
        case 'c':
            *type = SPR_CONST;
            break;
        case 'a':
            if (pixel_)
                return Fail("register not in a pixel shader", word);
            *type = SPR_ADDR;
            break;
        case 't':
            if (!pixel_)
                return Fail("register not in a vertex shader", word);
            *type = SPR_TEXTURE;
            break;
        case 'i':
            *type = SPR_CONSTINT;
            break;
        case 'b':
            *type = SPR_CONSTBOOL;
            break;
        case 'l':
            *type = SPR_LABEL;
            break;
        default:
            return Fail("unknown register", word);
        }
    }
    if (!ParseIndex(w, digits, index))
        return Fail("bad register", word);
    return true;
}

// The inside of c[...]: integers added or subtracted and at most one a0.c or aL.
bool Assembler::Bracket(uint32_t *index, bool *relative, uint32_t *relType, uint32_t *relComponent)
{
    // Signed and wide, so that a running total may dip below zero: "a0.x - 2 + 5" passes through
    // -2 and ends at 3. Only the final sum is range checked.
    int64_t sum = 0;
    *relative = false;
    bool first = true;
    for (;;) {
        bool negative = false;
        // The first term has no sign and cannot be the closing bracket, so "c[]" and "c[-1]" both
        // fail as bad offsets. Later rounds need ']' to finish or a sign to go on.
        if (!first) {
            if (Accept(AsmTokenKind::RightBracket))
                break;
            if (Accept(AsmTokenKind::Minus))
                negative = true;
            else if (!Accept(AsmTokenKind::Plus))
                return Fail("expected '+' or ']' near", Near());
        }
        first = false;
        const AsmToken *t = Peek();
        if (t == nullptr)
            return Fail("unclosed '['", "");
        if (t->kind == AsmTokenKind::Number) {
            uint32_t v;
            if (!ParseIndex(t->text, 0, &v))
                return Fail("bad register offset", t->text);
            sum += negative ? -int64_t(v) : int64_t(v);
            ++pos_;
        } else if (t->kind == AsmTokenKind::Identifier && !negative && !*relative) {
            // Reached only while no address register has been seen and the term is not subtracted,
            // because the token stream can express neither a second register nor a negated one.
            const std::string w = Lower(t->text);
            ++pos_;
            if (w == "a0") {
                // The lexer delivers "a0.x" as three tokens, so the dot and a single component
                // letter are checked here one by one.
                if (!Accept(AsmTokenKind::Dot) || Peek() == nullptr || Peek()->kind != AsmTokenKind::Identifier ||
                    Peek()->text.size() != 1 || ComponentOf(Peek()->text[0]) < 0)
                    return Fail("a0 needs one component near", Near());
                *relType = SPR_ADDR;
                *relComponent = uint32_t(ComponentOf(Peek()->text[0]));
                ++pos_;
            } else if (w == "al") {
                *relType = SPR_LOOP;
                *relComponent = 0;
            } else {
                return Fail("bad relative address", t->text);
            }
            *relative = true;
        } else {
            return Fail("bad register offset", t->text);
        }
    }
    if (sum < 0 || sum > kMaxRegisterIndex)
        return Fail("register offset out of range", std::to_string(sum));
    *index = uint32_t(sum);
    // vs_1_1 gets no separate address token from Source, so the register used must be the implied
    // a0.x; anything else would be lost without a trace.
    if (*relative && model_ == SMB_VS11 && (*relType != SPR_ADDR || *relComponent != 0))
        return Fail("vs_1_1 addresses through a0.x only", "");
    return true;
}

// Parses a register with an optional write mask into one token. Result modifiers are not known
// here; Instruction merges them into the token afterwards.
bool Assembler::Dest(uint32_t *token)
{
    const AsmToken *t = Peek();
    if (t == nullptr || t->kind != AsmTokenKind::Identifier)
        return Fail("expected a destination register near", Near());
    ++pos_;
    uint32_t type, index;
    if (!Register(t->text, &type, &index))
        return false;
    if (Peek() != nullptr && Peek()->kind == AsmTokenKind::LeftBracket)
        return Fail("relative addressing of a destination", t->text);
    // Without a mask all four components are written.
    uint32_t mask = 0xF;
    if (Accept(AsmTokenKind::Dot)) {
        const AsmToken *m = Peek();
        if (m == nullptr || m->kind != AsmTokenKind::Identifier || m->text.size() > 4)
            return Fail("bad write mask", Near());
        mask = 0;
        int last = -1;
        for (char c : m->text) {
            const int k = ComponentOf(c);
            // Starting from -1, this one test rejects unknown letters (-1), repeats and wrong
            // order, since components must strictly rise.
            if (k <= last)
                return Fail("bad write mask", m->text);
            // One bit per component: ".xzw" gives 1 + 4 + 8 = 0xD.
            mask |= 1u << k;
            last = k;
        }
        ++pos_;
    }
    *token = ShaderDestToken(type, index, mask);
    return true;
}

// Appends one token for the operand, or two when a relative address needs its own. The order of
// parsing is sign or "1-", register with suffix, bracket, then swizzle.
bool Assembler::Source(std::vector<uint32_t> *tokens)
{
    uint32_t modifier = SPSM_NONE;
    bool negate = Accept(AsmTokenKind::Minus);
    bool complement = false;
    // "1-r0" arrives as the number 1, a minus and a word. The exact text "1" is required, so
    // "1.0-r0" is not taken for a complement.
    if (Peek() != nullptr && Peek()->kind == AsmTokenKind::Number && Peek()->text == "1") {
        ++pos_;
        if (!Accept(AsmTokenKind::Minus))
            return Fail("expected '1-' before a register near", Near());
        complement = true;
    }
    const AsmToken *t = Peek();
    if (t == nullptr || t->kind != AsmTokenKind::Identifier)
        return Fail("expected a source register near", Near());
    ++pos_;
    // "r0_bias", "t0_bx2": the modifier follows an underscore.
    std::string word = t->text, suffix;
    // The lexer counts '_' as a letter, so "r0_bias" is one word and has to be split before
    // Register sees it.
    const size_t underscore = word.find('_');
    if (underscore != std::string::npos) {
        suffix = Lower(word.substr(underscore + 1));
        word.resize(underscore);
    }
    // These defaults serve the "c[...]" form, which carries no number for Register to parse;
    // Bracket fills in the index.
    uint32_t type = SPR_CONST, index = 0;
    const bool bracket = Peek() != nullptr && Peek()->kind == AsmTokenKind::LeftBracket;
    if (bracket) {
        if (Lower(word) != "c")
            return Fail("only c[...] takes an address", t->text);
    } else if (!Register(word, &type, &index)) {
        return false;
    }
    bool relative = false;
    uint32_t relType = SPR_ADDR, relComponent = 0;
    if (Accept(AsmTokenKind::LeftBracket)) {
        if (!Bracket(&index, &relative, &relType, &relComponent))
            return false;
    }
    // Sign, complement and suffix share one modifier field, so each legal pair has its own code:
    // "-r0_bx2" becomes SPSM_SIGNNEG. Pairs without a code are errors.
    if (suffix.empty()) {
        modifier = complement ? SPSM_COMP : negate ? SPSM_NEG : SPSM_NONE;
        if (complement && negate)
            return Fail("'-' and '1-' together", t->text);
    } else {
        if (complement)
            return Fail("'1-' with another modifier", t->text);
        if (suffix == "bias")
            modifier = negate ? SPSM_BIASNEG : SPSM_BIAS;
        else if (suffix == "bx2")
            modifier = negate ? SPSM_SIGNNEG : SPSM_SIGN;
        else if (suffix == "x2")
            modifier = negate ? SPSM_X2NEG : SPSM_X2;
        else if (suffix == "abs")
            modifier = negate ? SPSM_ABSNEG : SPSM_ABS;
        else
            return Fail("unknown source modifier", t->text);
    }
    // Vertex shaders accept plain negation and nothing else.
    if (!pixel_ && modifier != SPSM_NONE && modifier != SPSM_NEG)
        return Fail("source modifier not allowed in a vertex shader", t->text);
    uint32_t swizzle = kShaderSwizzleIdentity;
    if (Accept(AsmTokenKind::Dot)) {
        const AsmToken *s = Peek();
        if (s == nullptr || s->kind != AsmTokenKind::Identifier || s->text.empty() || s->text.size() > 4)
            return Fail("bad swizzle", Near());
        int comps[4];
        for (size_t k = 0; k < 4; ++k) {
            // A short swizzle repeats its last letter, so ".xy" reads as x, y, y, y.
            const char c = s->text[k < s->text.size() ? k : s->text.size() - 1];
            comps[k] = ComponentOf(c);
            if (comps[k] < 0)
                return Fail("bad swizzle", s->text);
        }
        // Two bits per component with the first lowest: ".xy" gives 0 + 4 + 16 + 64 = 0x54.
        swizzle = uint32_t(comps[0] | comps[1] << 2 | comps[2] << 4 | comps[3] << 6);
        ++pos_;
    }
    tokens->push_back(ShaderSourceToken(type, index, swizzle, modifier, relative));
    // The address token follows its operand directly. Multiplying by 0x55 copies the component
    // into all four swizzle slots: y is 0x55 and w is 0xFF.
    if (relative && model_ != SMB_VS11)
        tokens->push_back(ShaderSourceToken(relType, 0, relComponent * 0x55));
    return true;
}

bool Assembler::Number(float *value)
{
    // The lexer makes signs separate tokens, so a leading '-' or '+' is taken here and the sign is
    // applied after conversion.
    const bool negative = Accept(AsmTokenKind::Minus);
    if (!negative)
        Accept(AsmTokenKind::Plus);
    const AsmToken *t = Peek();
    if (t == nullptr || t->kind != AsmTokenKind::Number)
        return Fail("expected a number near", Near());
    std::string text = t->text;
    // The lexer keeps the 'f' of "1.0f" in the token text.
    if (!text.empty() && text.back() == 'f')
        text.pop_back();
    const float v = std::strtof(text.c_str(), nullptr);
    *value = negative ? -v : v;
    ++pos_;
    return true;
}

bool Assembler::Integer(int32_t *value)
{
    const bool negative = Accept(AsmTokenKind::Minus);
    const AsmToken *t = Peek();
    // At most ten plain digits, which long long holds easily, so the range test below sees the
    // true value. Fractions, exponents and an 'f' suffix are refused.
    if (t == nullptr || t->kind != AsmTokenKind::Number || t->text.size() > 10 ||
        t->text.find_first_not_of("0123456789") != std::string::npos)
        return Fail("expected an integer near", Near());
    const long long v = std::strtoll(t->text.c_str(), nullptr, 10);
    if (v > 2147483647LL)
        return Fail("integer out of range", t->text);
    *value = int32_t(negative ? -v : v);
    ++pos_;
    return true;
}

bool Assembler::Declaration(const std::string &mnemonic)
{
    if (pixel_)
        return Fail("declarations are not part of ps_1_x", mnemonic);
    // Instruction calls this only for words starting with "dcl_", so there are at least four
    // characters to skip.
    const std::string name = Lower(mnemonic.substr(4));
    for (const UsageName &u : kUsages) {
        const size_t n = std::strlen(u.name);
        if (name.compare(0, n, u.name) != 0)
            continue;
        uint32_t usageIndex = 0;
        // For "texcoord3" n is 8 and the index 3; without digits the index is 0. A bad tail or an
        // index above 15 moves on to the next name, and ends as an unknown declaration when none
        // fits.
        if (name.size() > n && (!ParseIndex(name, n, &usageIndex) || usageIndex > 15))
            continue;
        uint32_t dest;
        if (!Dest(&dest))
            return false;
        const size_t at = out_.size();
        // Two tokens follow, the usage and the register; vs_1_1 leaves the length field at zero.
        out_.push_back(ShaderInstructionToken(SIO_DCL, model_ == SMB_VS11 ? 0 : 2));
        // The usage index sits from bit 16 up, so texcoord3 contributes 0x30000.
        out_.push_back(kShaderParamBit | u.usage | (usageIndex << 16));
        out_.push_back(dest);
        tokenLines_.resize(out_.size(), line_);
        tokenWords_.resize(out_.size(), mnemonic);
        (void)at;
        return true;
    }
    return Fail("unknown declaration", mnemonic);
}

// Writes the opcode, the register and the constant's raw values: four for def and defi, one for
// defb. Nothing is appended until the whole line has parsed.
bool Assembler::Definition(uint32_t opcode)
{
    uint32_t dest;
    if (!Dest(&dest))
        return false;
    std::vector<uint32_t> values;
    if (opcode == SIO_DEFB) {
        if (!Accept(AsmTokenKind::Comma))
            return Fail("expected ',' near", Near());
        const AsmToken *t = Peek();
        if (t == nullptr || t->kind != AsmTokenKind::Identifier ||
            (Lower(t->text) != "true" && Lower(t->text) != "false"))
            return Fail("expected true or false near", Near());
        values.push_back(Lower(t->text) == "true" ? 1 : 0);
        ++pos_;
    } else {
        for (int k = 0; k < 4; ++k) {
            if (!Accept(AsmTokenKind::Comma))
                return Fail("expected ',' near", Near());
            if (opcode == SIO_DEF) {
                float v;
                if (!Number(&v))
                    return false;
                uint32_t bits;
                // Copies the float's bit pattern rather than converting its value, so 1.0 is
                // stored as 0x3F800000.
                std::memcpy(&bits, &v, 4);
                values.push_back(bits);
            } else {
                int32_t v;
                if (!Integer(&v))
                    return false;
                values.push_back(uint32_t(v));
            }
        }
    }
    const bool lengths = (model_ & kSmbVs2) != 0;
    // The length counts the register as well as the values: 5 for def and defi, 2 for defb.
    out_.push_back(ShaderInstructionToken(opcode, lengths ? uint32_t(1 + values.size()) : 0));
    out_.push_back(dest);
    out_.insert(out_.end(), values.begin(), values.end());
    return true;
}

// Parses one line: an optional '+', the mnemonic with its suffixes, then operands in the order the
// opcode table gives. Operand tokens are collected first, because the instruction token in front
// of them may need their count.
bool Assembler::Instruction()
{
    // A leading '+' pairs this instruction with the one before it, and sets the co-issue bit
    // below.
    const bool coissue = Accept(AsmTokenKind::Plus);
    const AsmToken *t = Peek();
    if (t == nullptr || t->kind != AsmTokenKind::Identifier)
        return Fail("expected an instruction near", Near());
    const std::string mnemonic = t->text;
    ++pos_;
    const size_t start = out_.size();
    const std::string lower = Lower(mnemonic);
    bool ok;
    // Declarations leave before the split below, since their suffix is a usage name and not a
    // modifier.
    if (lower.compare(0, 4, "dcl_") == 0) {
        ok = Declaration(mnemonic);
    } else {
        // Split "mad_sat", "mul_x2_sat", "if_gt", "break_ne".
        std::vector<std::string> parts;
        size_t from = 0;
        for (;;) {
            const size_t u = lower.find('_', from);
            parts.push_back(lower.substr(from, u == std::string::npos ? std::string::npos : u - from));
            if (u == std::string::npos)
                break;
            from = u + 1;
        }
        std::string base = parts[0];
        uint32_t control = 0, modifiers = 0;
        int32_t shift = 0;
        size_t k = 1;
        if ((base == "if" || base == "break") && parts.size() > 1) {
            static const char *const cmp[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};
            // The position in the table is the comparison code, so "if_gt" gives 1 and "break_ne"
            // gives 5. Slot 0 is skipped and means that nothing matched.
            for (uint32_t c = 1; c <= 6; ++c)
                if (parts[1] == cmp[c])
                    control = c;
            if (control == 0)
                return Fail("unknown comparison", mnemonic);
            // The comparing forms have their own table entries, "ifc" and "breakc". The comparison
            // suffix is used up, so modifiers start at part 2.
            base += "c";
            k = 2;
        }
        // Suffixes may come in any order, but a second shift fails every test and is rejected, as
        // in "mul_x2_x4".
        for (; k < parts.size(); ++k) {
            const std::string &m = parts[k];
            if (m == "sat")
                modifiers |= kShaderResultSaturate;
            else if (m == "pp")
                modifiers |= kShaderResultPartialPrecision;
            else if (m == "x2" && shift == 0)
                shift = 1;
            else if (m == "x4" && shift == 0)
                shift = 2;
            else if (m == "d2" && shift == 0)
                shift = -1;
            else
                return Fail("unknown instruction", mnemonic);
        }
        // "ifc" and "breakc" are internal names that must come with a comparison, and a bare "dcl"
        // has no usage. They are replaced by "?", which the lexer never lets through from the
        // text.
        if (base == "ifc" || base == "breakc" || base == "dcl")
            base = control != 0 ? base : std::string("?");
        const ShaderOpInfo *info = FindShaderOp(base);
        if (info == nullptr)
            return Fail("unknown instruction", mnemonic);
        if (info->opcode == SIO_DEF || info->opcode == SIO_DEFI || info->opcode == SIO_DEFB) {
            if (modifiers != 0 || shift != 0 || coissue)
                return Fail("unknown instruction", mnemonic);
            ok = Definition(info->opcode);
        } else {
            std::vector<uint32_t> params;
            uint32_t operands = 0;
            if (info->dests != 0) {
                uint32_t dest;
                if (!Dest(&dest))
                    return false;
                // The shift is a signed four-bit field at bit 24: _x2 stores 1, _x4 stores 2, and
                // _d2 is -1, masked to 0xF.
                dest |= ((modifiers & 0xF) << 20) | ((uint32_t(shift) & 0xF) << 24);
                params.push_back(dest);
                operands = 1;
            } else if (modifiers != 0 || shift != 0) {
                return Fail("result modifier on an instruction without a result", mnemonic);
            }
            for (uint32_t s = 0; s < info->sources; ++s) {
                // The first operand follows the mnemonic directly and takes no comma, whether it
                // is a destination or, as in "if b0", a source.
                if ((operands > 0 || s > 0) && !Accept(AsmTokenKind::Comma))
                    return Fail("expected ',' near", Near());
                if (!Source(&params))
                    return false;
                ++operands;
            }
            const bool lengths = (model_ & kSmbVs2) != 0;
            // Counts tokens, not operands: a vs_2_0 "mov r0, c[a0.x+1]" has two operands but a
            // length of 3, because the address adds a token.
            uint32_t token = ShaderInstructionToken(info->opcode, lengths ? uint32_t(params.size()) : 0, control);
            if (coissue)
                token |= kShaderCoissueBit;
            out_.push_back(token);
            out_.insert(out_.end(), params.begin(), params.end());
            ok = true;
        }
    }
    if (!ok)
        return false;
    // Text left after the last operand, such as an extra register, is an error rather than being
    // ignored.
    if (Peek() != nullptr)
        return Fail("unexpected", Peek()->text);
    // Growing to the stream's size fills only the new slots with this line and word; earlier
    // entries keep theirs.
    tokenLines_.resize(out_.size(), line_);
    tokenWords_.resize(out_.size(), mnemonic);
    (void)start;
    return true;
}

// Drives the whole translation. The error message comes from the lexer, a parser method or the
// decoder, in that order of stages.
bool Assembler::Run(const char *text, size_t length)
{
    std::vector<AsmLine> lines;
    // The lexer writes its own "line N:" message, since line_ is not set yet.
    if (!LexShaderText(text, length, &lines, error_))
        return false;
    out_.clear();
    if (lines.empty()) {
        line_ = 1;
        return Fail("no shader version", "");
    }
    // Entry for the version token that Version writes below at index 0. Lines from the lexer hold
    // at least one token, so the first one can be read directly.
    tokenLines_.push_back(lines[0].number);
    tokenWords_.push_back(lines[0].tokens[0].text);
    for (size_t i = 0; i < lines.size(); ++i) {
        line_ = lines[i].number;
        tokens_ = &lines[i].tokens;
        pos_ = 0;
        if (i == 0) {
            // The version must stand alone on its line.
            if (tokens_->size() != 1 || (*tokens_)[0].kind != AsmTokenKind::Identifier)
                return Fail("expected a shader version, found", (*tokens_)[0].text);
            if (!Version((*tokens_)[0].text))
                return false;
            continue;
        }
        // Keep the stream within what the device reads: 64 Ki tokens.
        if (out_.size() > 60000)
            return Fail("program too long", "");
        if (!Instruction())
            return false;
    }
    out_.push_back(kShaderEnd);
    // The end token belongs to no instruction, so it is given the last line and the word "end".
    tokenLines_.resize(out_.size(), line_);
    tokenWords_.resize(out_.size(), std::string("end"));
    // The decoder checks registers, models and nesting; its complaint is put on the line.
    ShaderProgram program;
    std::string message;
    size_t at = 0;
    if (!DecodeShader(out_.data(), out_.size(), &program, &message, &at)) {
        // at is an index into the token stream, and so into the parallel vectors. If it lies past
        // their end, the last line is kept.
        line_ = at < tokenLines_.size() ? tokenLines_[at] : line_;
        // Cuts the decoder's own prefix up to the first ": ", as Fail puts a line number in its
        // place.
        const size_t colon = message.find(": ");
        if (colon != std::string::npos)
            message = message.substr(colon + 2);
        return Fail(message + " at", at < tokenWords_.size() ? tokenWords_[at] : std::string());
    }
    return true;
}

}  // namespace

// Works on a local vector and hands it over only on success, so a half-written stream never
// reaches the caller. tokens must not be null; error may be.
bool AssembleShaderText(const char *text, size_t length, std::vector<uint32_t> *tokens, std::string *error)
{
    std::vector<uint32_t> out;
    std::string message;
    Assembler assembler(&out, &message);
    if (!assembler.Run(text, length)) {
        tokens->clear();
        if (error != nullptr)
            *error = message;
        return false;
    }
    *tokens = std::move(out);
    return true;
}

Result AssembleShader(const char *source, uint32_t length, const void *defines, void *include, uint32_t flags,
                      ShaderBuffer **shader, ShaderBuffer **errors)
{
    (void)flags;
    // Both results are nulled before any check, so after a failure the caller finds null instead
    // of a stale pointer.
    if (shader != nullptr)
        *shader = nullptr;
    if (errors != nullptr)
        *errors = nullptr;
    std::vector<uint32_t> tokens;
    std::string message;
    bool ok;
    if (source == nullptr || shader == nullptr) {
        ok = false;
        message = "no source text";
    } else if (defines != nullptr || include != nullptr) {
        ok = false;
        message = "macro definitions and include handlers are not supported";
    } else {
        ok = AssembleShaderText(source, length, &tokens, &message);
    }
    if (!ok) {
        if (errors != nullptr) {
            std::vector<uint8_t> bytes(message.begin(), message.end());
            // The terminator is part of the buffer, so GetBufferSize is one more than the length
            // of the message.
            bytes.push_back(0);
            *errors = new ShaderBuffer(std::move(bytes));
        }
        return ERR_INVALIDCALL;
    }
    // Four bytes per token in the host's byte order. A successful stream has at least a version
    // and an end token, so the copy is never empty. The caller receives the buffer with one
    // reference and ends it with Release.
    std::vector<uint8_t> bytes(tokens.size() * 4);
    std::memcpy(bytes.data(), tokens.data(), bytes.size());
    *shader = new ShaderBuffer(std::move(bytes));
    return OK;
}

}  // namespace gfx
