/*
 * Turns a raw shader token stream into a ShaderProgram in one forward pass. DecodeShader builds a
 * Decoder for one call, and Run looks up the model, then takes the tokens instruction by
 * instruction: a table entry gives the parameter counts, the Read methods unpack operands, the
 * Check methods hold them to the model's limits, and Structure links flow control by instruction
 * index. The steps share a read window, the current instruction's position for messages, and a
 * stack of open blocks. Any failure goes through Fail and ends the decode, leaving the program
 * partly filled.
 */
#include "host/gfx/shader_bytecode.h"

#include <cstdio>
#include <cstring>

namespace gfx {

namespace {

constexpr uint16_t kAll = kSmbVsAll | kSmbPsAll;

// Before the vs 2 models the counts here also give an instruction's length: mad, with one
// destination and three sources, takes 4 parameter tokens. dcl and the def family show 0 and 0
// because Run reads their parameters itself. No entry may have more than four sources, the size of
// ShaderInstruction::source.
const ShaderOpInfo kOps[] = {
    {"nop", SIO_NOP, 0, 0, kAll},
    {"mov", SIO_MOV, 1, 1, kAll},
    {"add", SIO_ADD, 1, 2, kAll},
    {"sub", SIO_SUB, 1, 2, kAll},
    {"mad", SIO_MAD, 1, 3, kAll},
    {"mul", SIO_MUL, 1, 2, kAll},
    {"rcp", SIO_RCP, 1, 1, kSmbVsAll},
    {"rsq", SIO_RSQ, 1, 1, kSmbVsAll},
    {"dp3", SIO_DP3, 1, 2, kAll},
    {"dp4", SIO_DP4, 1, 2, kSmbVsAll | SMB_PS12},
    {"min", SIO_MIN, 1, 2, kSmbVsAll},
    {"max", SIO_MAX, 1, 2, kSmbVsAll},
    {"slt", SIO_SLT, 1, 2, kSmbVsAll},
    {"sge", SIO_SGE, 1, 2, kSmbVsAll},
    {"exp", SIO_EXP, 1, 1, kSmbVsAll},
    {"log", SIO_LOG, 1, 1, kSmbVsAll},
    {"lit", SIO_LIT, 1, 1, kSmbVsAll},
    {"dst", SIO_DST, 1, 2, kSmbVsAll},
    {"lrp", SIO_LRP, 1, 3, kSmbVs2 | kSmbPsAll},
    {"frc", SIO_FRC, 1, 1, kSmbVsAll},
    {"m4x4", SIO_M4x4, 1, 2, kSmbVsAll},
    {"m4x3", SIO_M4x3, 1, 2, kSmbVsAll},
    {"m3x4", SIO_M3x4, 1, 2, kSmbVsAll},
    {"m3x3", SIO_M3x3, 1, 2, kSmbVsAll},
    {"m3x2", SIO_M3x2, 1, 2, kSmbVsAll},
    {"call", SIO_CALL, 0, 1, kSmbVs2},
    {"callnz", SIO_CALLNZ, 0, 2, kSmbVs2},
    {"loop", SIO_LOOP, 0, 2, kSmbVs2},
    {"ret", SIO_RET, 0, 0, kSmbVs2},
    {"endloop", SIO_ENDLOOP, 0, 0, kSmbVs2},
    {"label", SIO_LABEL, 0, 1, kSmbVs2},
    {"dcl", SIO_DCL, 0, 0, kSmbVsAll},
    {"pow", SIO_POW, 1, 2, kSmbVs2},
    {"crs", SIO_CRS, 1, 2, kSmbVs2},
    {"sgn", SIO_SGN, 1, 3, kSmbVs2},
    {"abs", SIO_ABS, 1, 1, kSmbVs2},
    {"nrm", SIO_NRM, 1, 1, kSmbVs2},
    {"sincos", SIO_SINCOS, 1, 3, kSmbVs2},
    {"rep", SIO_REP, 0, 1, kSmbVs2},
    {"endrep", SIO_ENDREP, 0, 0, kSmbVs2},
    {"if", SIO_IF, 0, 1, kSmbVs2},
    {"ifc", SIO_IFC, 0, 2, SMB_VS2X},
    {"else", SIO_ELSE, 0, 0, kSmbVs2},
    {"endif", SIO_ENDIF, 0, 0, kSmbVs2},
    {"break", SIO_BREAK, 0, 0, SMB_VS2X},
    {"breakc", SIO_BREAKC, 0, 2, SMB_VS2X},
    {"mova", SIO_MOVA, 1, 1, kSmbVs2},
    {"defb", SIO_DEFB, 0, 0, kSmbVs2},
    {"defi", SIO_DEFI, 0, 0, kSmbVs2},
    {"texcoord", SIO_TEXCOORD, 1, 0, kSmbPsAll},
    {"texkill", SIO_TEXKILL, 1, 0, kSmbPsAll},
    {"tex", SIO_TEX, 1, 0, kSmbPsAll},
    {"texbem", SIO_TEXBEM, 1, 1, kSmbPsAll},
    {"texbeml", SIO_TEXBEML, 1, 1, kSmbPsAll},
    {"texreg2ar", SIO_TEXREG2AR, 1, 1, kSmbPsAll},
    {"texreg2gb", SIO_TEXREG2GB, 1, 1, kSmbPsAll},
    {"texm3x2pad", SIO_TEXM3x2PAD, 1, 1, kSmbPsAll},
    {"texm3x2tex", SIO_TEXM3x2TEX, 1, 1, kSmbPsAll},
    {"texm3x3pad", SIO_TEXM3x3PAD, 1, 1, kSmbPsAll},
    {"texm3x3tex", SIO_TEXM3x3TEX, 1, 1, kSmbPsAll},
    {"texm3x3spec", SIO_TEXM3x3SPEC, 1, 2, kSmbPsAll},
    {"texm3x3vspec", SIO_TEXM3x3VSPEC, 1, 1, kSmbPsAll},
    {"expp", SIO_EXPP, 1, 1, kSmbVsAll},
    {"logp", SIO_LOGP, 1, 1, kSmbVsAll},
    {"cnd", SIO_CND, 1, 3, kSmbPsAll},
    {"def", SIO_DEF, 0, 0, kAll},
    {"cmp", SIO_CMP, 1, 3, SMB_PS12},
};

// Relies on the texture opcodes being contiguous, 64 to 77. 75 falls inside the range but has no
// table entry, so Run rejects it before asking.
bool IsTextureOp(uint32_t op) { return op >= SIO_TEXCOORD && op <= SIO_TEXM3x3VSPEC; }

// One object serves one Run: the program is reset there, but the block stack and loop depth start
// clean only through construction.
class Decoder {
public:
    // Keeps the caller's pointers without copying the tokens, so they must outlive Run. error and
    // errorAt may be null; program may not, since Run writes through it at once.
    Decoder(const uint32_t *tokens, size_t count, ShaderProgram *program, std::string *error, size_t *errorAt)
        : t_(tokens), count_(count), p_(program), error_(error), errorAt_(errorAt)
    {}

    bool Run();

private:
    // Returns false in every case, so callers can write return Fail(...). When a caller fails
    // again after a callee did, the later message replaces the earlier one. The position is that
    // of the instruction, not of the parameter at fault, and stays 0 for failures before the first
    // instruction.
    bool Fail(const char *what)
    {
        if (errorAt_ != nullptr)
            *errorAt_ = at_;
        if (error_ != nullptr) {
            char buffer[160];
            std::snprintf(buffer, sizeof buffer, "token %zu: %s", at_, what);
            *error_ = buffer;
        }
        return false;
    }
    // Reads within the current instruction's window, not to the end of the stream, so a short
    // instruction cannot take its successor's tokens as parameters. On false the output is left
    // unset; callers must test the result before looking at the token.
    bool Next(uint32_t *token)
    {
        if (pos_ >= end_)
            return false;
        *token = t_[pos_++];
        return true;
    }
    bool ReadDest(ShaderOperand *op);
    bool ReadSource(ShaderOperand *op);
    bool CheckDest(const ShaderInstruction &in);
    bool CheckSource(const ShaderInstruction &in, uint32_t k);
    bool Structure(ShaderInstruction &in, uint32_t index);

    const uint32_t *t_;
    size_t count_;
    ShaderProgram *p_;
    std::string *error_;
    size_t *errorAt_;
    ShaderLimits limits_{};
    // pos_ and end_ bound the parameters still to be read from the current instruction; at_ is the
    // position that Fail reports.
    size_t pos_ = 0, end_ = 0, at_ = 0;
    std::vector<uint32_t> open_;  // indices of open if/else/rep/loop instructions
    // Counts just the rep and loop entries of open_, so a break nested in an if can still tell
    // that a loop surrounds it.
    uint32_t loopDepth_ = 0;
};

bool Decoder::ReadDest(ShaderOperand *op)
{
    uint32_t token;
    if (!Next(&token) || !(token & kShaderParamBit))
        return Fail("missing destination parameter");
    // The register type is split over two bit fields, which the header's helper joins. Mask,
    // result modifier and shift follow as 4-bit fields from bits 16, 20 and 24.
    op->type = ShaderRegisterType(token);
    op->index = ShaderRegisterIndex(token);
    op->mask = (token >> 16) & 0xF;
    op->modifier = (token >> 20) & 0xF;
    const uint32_t shift = (token >> 24) & 0xF;
    // Sign-extends the 4-bit shift: 0xF becomes 15 - 16 = -1 (halve), while 2 stays 2 (times
    // four).
    op->shift = shift >= 8 ? int32_t(shift) - 16 : int32_t(shift);
    if (token & kShaderRelativeBit)
        return Fail("relative addressing of a destination");
    if (op->mask == 0)
        return Fail("empty write mask");
    return true;
}

bool Decoder::ReadSource(ShaderOperand *op)
{
    uint32_t token;
    if (!Next(&token) || !(token & kShaderParamBit))
        return Fail("missing source parameter");
    op->type = ShaderRegisterType(token);
    op->index = ShaderRegisterIndex(token);
    op->swizzle = (token >> 16) & 0xFF;
    op->modifier = (token >> 24) & 0xF;
    op->relative = (token & kShaderRelativeBit) != 0;
    if (op->relative) {
        // vs 1.1 has no token for the address register, so a0.x is implied. Reading one here would
        // swallow the next operand.
        if (p_->model == SMB_VS11) {
            op->relativeType = SPR_ADDR;
            op->relativeComponent = 0;
        } else {
            // Later vertex models spend an extra token on the address register, which their
            // instruction length includes: a mov from c[a0.x + 1] has length 3, not 2. A pixel
            // shader's window holds one token per parameter, so a relative source there runs out
            // of tokens and fails.
            uint32_t rel;
            if (!Next(&rel) || !(rel & kShaderParamBit))
                return Fail("missing relative address parameter");
            op->relativeType = ShaderRegisterType(rel);
            // The first two swizzle bits pick the address component, 0 for x up to 3 for w.
            op->relativeComponent = (rel >> 16) & 3;
            if ((op->relativeType != SPR_ADDR && op->relativeType != SPR_LOOP) || ShaderRegisterIndex(rel) != 0)
                return Fail("relative address through a register other than a0 or aL");
        }
    }
    return true;
}

bool Decoder::CheckDest(const ShaderInstruction &in)
{
    const ShaderOperand &d = in.dest;
    // Pixel shaders must be split off first: SPR_TEXTURE and SPR_ADDR are both 3, so the type
    // alone does not tell t0 from a0.
    if (p_->pixel) {
        if (d.modifier & ~kShaderResultSaturate)
            return Fail("result modifier not allowed");
        if (d.shift < -1 || d.shift > 2)
            return Fail("result shift out of range");
        // Texture instructions may write just t registers, while arithmetic ones may write r or t
        // registers.
        if (d.type == SPR_TEMP && d.index < limits_.temps && !IsTextureOp(in.opcode))
            return true;
        if (d.type == SPR_TEXTURE && d.index < limits_.textures)
            return true;
        return Fail("destination register not allowed");
    }
    if ((d.modifier & ~(kShaderResultSaturate | kShaderResultPartialPrecision)) || d.shift != 0)
        return Fail("result modifier not allowed");
    // mova and the address register belong together: from vs 2.0 a0 is written by mova alone, and
    // mova writes nothing else. In vs 1.1, which lacks mova, a plain mov loads a0.
    switch (d.type) {
    case SPR_TEMP:
        if (d.index < limits_.temps && in.opcode != SIO_MOVA)
            return true;
        break;
    case SPR_ADDR:
        if (d.index == 0 && (p_->model == SMB_VS11 ? in.opcode == SIO_MOV : in.opcode == SIO_MOVA))
            return true;
        break;
    case SPR_RASTOUT:
        // oPos, oFog and oPts; the fog and point size take their x.
        if (d.index <= 2 && in.opcode != SIO_MOVA)
            return true;
        break;
    case SPR_ATTROUT:
        if (d.index < limits_.colourOut && in.opcode != SIO_MOVA)
            return true;
        break;
    case SPR_TEXCRDOUT:
        if (d.index < limits_.texOut && in.opcode != SIO_MOVA)
            return true;
        break;
    default:
        break;
    }
    return Fail("destination register not allowed");
}

bool Decoder::CheckSource(const ShaderInstruction &in, uint32_t k)
{
    const ShaderOperand &s = in.source[k];
    const uint32_t op = in.opcode;
    if (s.relative && s.type != SPR_CONST)
        return Fail("relative addressing of a register other than a constant");
    if (p_->pixel) {
        if (s.modifier > SPSM_COMP)
            return Fail("source modifier not allowed");
        bool ok = false;
        if (IsTextureOp(op)) {
            ok = s.type == SPR_TEXTURE && s.index < limits_.textures && s.modifier == SPSM_NONE;
            // The second source of texm3x3spec is a constant, so this replaces the t-register
            // verdict above instead of adding to it.
            if (op == SIO_TEXM3x3SPEC && k == 1)
                ok = s.type == SPR_CONST && s.index < limits_.consts && s.modifier == SPSM_NONE;
        } else {
            ok = (s.type == SPR_TEMP && s.index < limits_.temps) || (s.type == SPR_INPUT && s.index < limits_.inputs) ||
                 (s.type == SPR_CONST && s.index < limits_.consts) ||
                 (s.type == SPR_TEXTURE && s.index < limits_.textures);
        }
        return ok ? true : Fail("source register not allowed");
    }
    // Flow control takes its own register kinds.
    const bool boolOp = op == SIO_IF || (op == SIO_CALLNZ && k == 1);
    const bool intOp = op == SIO_REP || (op == SIO_LOOP && k == 1);
    const bool labelOp = op == SIO_CALL || op == SIO_LABEL || (op == SIO_CALLNZ && k == 0);
    if (boolOp)
        return s.type == SPR_CONSTBOOL && s.index < limits_.boolConsts &&
                       (s.modifier == SPSM_NONE || (s.modifier == SPSM_NOT && p_->model == SMB_VS2X))
                   ? true
                   : Fail("flow control needs a boolean constant");
    if (intOp)
        return s.type == SPR_CONSTINT && s.index < limits_.intConsts && s.modifier == SPSM_NONE
                   ? true
                   : Fail("loop needs an integer constant");
    // The limit of 16 labels matches the size of ShaderProgram::labels. Structure and the final
    // call check index that array with this value unchecked, so the bound has to hold here.
    if (labelOp)
        return s.type == SPR_LABEL && s.index < limits_.labels ? true : Fail("call needs a label");
    if (op == SIO_LOOP && k == 0)
        return s.type == SPR_LOOP && s.index == 0 ? true : Fail("loop counts in aL");
    if (s.modifier != SPSM_NONE && s.modifier != SPSM_NEG)
        return Fail("source modifier not allowed");
    // a0 and aL are refused as plain sources; they can be read only as the address of a relative
    // constant.
    switch (s.type) {
    case SPR_TEMP:
        return s.index < limits_.temps ? true : Fail("temporary register out of range");
    case SPR_INPUT:
        return s.index < limits_.inputs ? true : Fail("input register out of range");
    case SPR_CONST:
        return s.index < limits_.consts ? true : Fail("constant register out of range");
    default:
        return Fail("source register not allowed");
    }
}

// Matches flow control: if/else/endif, rep/endrep, loop/endloop, break inside a loop.
bool Decoder::Structure(ShaderInstruction &in, uint32_t index)
{
    // The current instruction is not in code yet; index is the place it will take. Openers are
    // therefore patched through code, and the current instruction through in. With if at 3, else
    // at 5 and endif at 8, code[3].jump becomes 5 and code[5].jump becomes 8.
    std::vector<ShaderInstruction> &code = p_->code;
    switch (in.opcode) {
    case SIO_IF:
    case SIO_IFC:
    case SIO_REP:
    case SIO_LOOP:
        // Ifs and loops share this one count, 16 for vs 2.0 and 24 for vs 2.x. Loops are also held
        // to four deep below.
        if (open_.size() >= limits_.nesting)
            return Fail("flow control nested too deeply");
        if (in.opcode == SIO_REP || in.opcode == SIO_LOOP) {
            if (loopDepth_ >= 4)
                return Fail("loops nested too deeply");
            ++loopDepth_;
        }
        open_.push_back(index);
        return true;
    case SIO_ELSE: {
        if (open_.empty())
            return Fail("else without if");
        ShaderInstruction &opener = code[open_.back()];
        if (opener.opcode != SIO_IF && opener.opcode != SIO_IFC)
            return Fail("else without if");
        opener.jump = index;
        // The else takes the if's place on the stack, so the depth is unchanged, endif will patch
        // the else, and a second else finds no if on top and fails.
        open_.back() = index;
        return true;
    }
    case SIO_ENDIF: {
        if (open_.empty())
            return Fail("endif without if");
        ShaderInstruction &opener = code[open_.back()];
        if (opener.opcode != SIO_IF && opener.opcode != SIO_IFC && opener.opcode != SIO_ELSE)
            return Fail("endif without if");
        opener.jump = index;
        open_.pop_back();
        return true;
    }
    case SIO_ENDREP:
    case SIO_ENDLOOP: {
        // The innermost open block must be of the matching kind, so endrep cannot close a loop,
        // nor either of them close over an unfinished if.
        const uint32_t want = in.opcode == SIO_ENDREP ? SIO_REP : SIO_LOOP;
        if (open_.empty() || code[open_.back()].opcode != want)
            return Fail("end of a loop that is not open");
        // Loops are linked both ways: with loop at 2 and endloop at 6, code[2].jump is 6 and the
        // endloop's own jump is 2.
        code[open_.back()].jump = index;
        in.jump = open_.back();
        open_.pop_back();
        --loopDepth_;
        return true;
    }
    case SIO_BREAK:
    case SIO_BREAKC:
        // Just the presence of a surrounding loop is checked; no target is recorded, and jump
        // keeps its default 0.
        if (loopDepth_ == 0)
            return Fail("break outside a loop");
        return true;
    case SIO_LABEL:
        // A label has to start at the outermost level, so no subroutine begins halfway through an
        // if or loop.
        if (!open_.empty())
            return Fail("label inside flow control");
        if (p_->labels[in.source[0].index] != UINT32_MAX)
            return Fail("label defined twice");
        p_->labels[in.source[0].index] = index;
        return true;
    default:
        return true;
    }
}

bool Decoder::Run()
{
    ShaderProgram &p = *p_;
    p = ShaderProgram();
    // 0 is a valid instruction index, so an undefined label needs a marker of its own. Both the
    // duplicate check and the final call check test for it.
    for (uint32_t &l : p.labels)
        l = UINT32_MAX;
    // The shortest program is a version token and an end token.
    if (t_ == nullptr || count_ < 2)
        return Fail("no program");
    p.version = t_[0];
    p.model = ShaderModelOf(p.version);
    if (p.model == 0)
        return Fail("unknown shader version");
    p.pixel = (p.model & kSmbPsAll) != 0;
    limits_ = ShaderLimitsOf(p.model);
    size_t i = 1;
    bool ended = false;
    while (i < count_) {
        at_ = i;
        const uint32_t token = t_[i];
        // Compared as a whole token and tested before the table lookup, where the end opcode has
        // no entry and would fail. Tokens after the end are ignored.
        if (token == kShaderEnd) {
            ended = true;
            break;
        }
        if (token & kShaderParamBit)
            return Fail("parameter where an instruction was expected");
        const uint32_t opcode = token & 0xFFFF;
        if (opcode == SIO_COMMENT) {
            // A comment holds its length in 15 bits: 0x0003FFFE skips 3 tokens besides its own.
            // Comparing with what remains, rather than adding to i first, keeps the bound free of
            // overflow; i < count_ keeps the subtraction from wrapping.
            const size_t length = (token >> 16) & 0x7FFF;
            if (length > count_ - i - 1)
                return Fail("comment runs past the end");
            i += 1 + length;
            continue;
        }
        const ShaderOpInfo *info = FindShaderOp(opcode);
        if (info == nullptr || !(info->models & p.model))
            return Fail("instruction not in this shader model");
        size_t length;
        // From vs 2.0 the token states its own length, which covers the extra address tokens.
        // Earlier vertex models and pixel shaders get it from the instruction: dcl has a usage and
        // a register, def a register and four floats.
        if (p.model & kSmbVs2) {
            length = (token >> 24) & 0xF;
        } else if (opcode == SIO_DCL) {
            length = 2;
        } else if (opcode == SIO_DEF) {
            length = 5;
        } else {
            length = size_t(info->dests) + info->sources;
        }
        if (length > count_ - i - 1)
            return Fail("instruction runs past the end");
        pos_ = i + 1;
        end_ = pos_ + length;
        ShaderInstruction in;
        in.opcode = opcode;
        in.control = (token >> 16) & 0xFF;
        in.coissue = (token & kShaderCoissueBit) != 0;
        in.line = uint32_t(i);
        // Co-issue pairs an instruction with the one before it, so the first cannot carry it. def
        // does not enter code and therefore does not count as a predecessor.
        if (in.coissue && (!p.pixel || IsTextureOp(opcode) || p.code.empty()))
            return Fail("co-issue not allowed here");
        if (token & 0x10000000u)
            return Fail("predication is not supported");
        if ((opcode == SIO_IFC || opcode == SIO_BREAKC) && (in.control < SCMP_GT || in.control > SCMP_LE))
            return Fail("unknown comparison");
        if (opcode == SIO_DCL) {
            uint32_t usage;
            ShaderOperand reg;
            if (!Next(&usage) || !(usage & kShaderParamBit) || !ReadDest(&reg))
                return Fail("malformed declaration");
            if (reg.type != SPR_INPUT || reg.index >= limits_.inputs || reg.modifier != 0)
                return Fail("declaration of a register other than an input");
            for (const ShaderDeclaration &d : p.declarations)
                if (d.registerIndex == reg.index)
                    return Fail("input declared twice");
            // The usage is in the low 5 bits and its index in bits 16 to 19: 0x80010005 gives
            // usage 5, index 1.
            p.declarations.push_back({reg.type, reg.index, usage & 0x1F, (usage >> 16) & 0xF, reg.mask});
        } else if (opcode == SIO_DEF || opcode == SIO_DEFI || opcode == SIO_DEFB) {
            ShaderOperand reg;
            if (!ReadDest(&reg))
                return false;
            if (opcode == SIO_DEF) {
                if (reg.type != SPR_CONST || reg.index >= limits_.consts)
                    return Fail("def of a register other than a constant");
                ShaderProgram::FloatDef d{reg.index, {}};
                for (float &v : d.value) {
                    uint32_t bits;
                    if (!Next(&bits))
                        return Fail("def needs four values");
                    // Copies the bit pattern, not the numeric value: 0x3F800000 becomes 1.0.
                    std::memcpy(&v, &bits, 4);
                }
                p.floatDefs.push_back(d);
            } else if (opcode == SIO_DEFI) {
                if (reg.type != SPR_CONSTINT || reg.index >= limits_.intConsts)
                    return Fail("defi of a register other than an integer constant");
                ShaderProgram::IntDef d{reg.index, {}};
                for (int32_t &v : d.value) {
                    uint32_t bits;
                    if (!Next(&bits))
                        return Fail("defi needs four values");
                    v = int32_t(bits);
                }
                p.intDefs.push_back(d);
            } else {
                if (reg.type != SPR_CONSTBOOL || reg.index >= limits_.boolConsts)
                    return Fail("defb of a register other than a boolean constant");
                uint32_t bits;
                if (!Next(&bits))
                    return Fail("defb needs a value");
                p.boolDefs.push_back({reg.index, bits != 0});
            }
        } else {
            in.hasDest = info->dests != 0;
            in.sourceCount = info->sources;
            if (in.hasDest && !ReadDest(&in.dest))
                return false;
            for (uint32_t k = 0; k < in.sourceCount; ++k)
                if (!ReadSource(&in.source[k]))
                    return false;
            // All operands are read before any is checked, and both checks must pass before
            // Structure, which uses the label number as an array index.
            if (in.hasDest && !CheckDest(in))
                return false;
            for (uint32_t k = 0; k < in.sourceCount; ++k)
                if (!CheckSource(in, k))
                    return false;
            // The matrix rows sit in consecutive t registers ending at the destination, so
            // texm3x2tex needs at least t1 and the texm3x3 forms at least t2.
            if (p.pixel && (in.opcode == SIO_TEXM3x2TEX ? in.dest.index < 1 : false))
                return Fail("texm3x2tex needs the pad register before it");
            if (p.pixel &&
                (in.opcode == SIO_TEXM3x3TEX || in.opcode == SIO_TEXM3x3SPEC || in.opcode == SIO_TEXM3x3VSPEC) &&
                in.dest.index < 2)
                return Fail("texm3x3 needs the two pad registers before it");
            if (!p.pixel && in.hasDest) {
                if (in.dest.type == SPR_TEXCRDOUT)
                    p.writtenTextureCoords |= 1u << in.dest.index;
                if (in.dest.type == SPR_RASTOUT && in.dest.index == 1)
                    p.writesFog = true;
            }
            // Must run before the push: it sets in.jump on this local copy, and the size of code
            // is still the index the instruction will get.
            if (!Structure(in, uint32_t(p.code.size())))
                return false;
            p.code.push_back(in);
        }
        // Leftover tokens mean the stated length and the operands disagree; continuing would hide
        // a malformed instruction.
        if (pos_ != end_)
            return Fail("instruction length does not match its parameters");
        i = end_;
    }
    if (!ended)
        return Fail("no end token");
    if (!open_.empty())
        return Fail("flow control left open");
    // Calls are checked after the whole stream because a label may come later than its call. at_
    // is moved back to the call so that the message points there and not at the end token.
    for (const ShaderInstruction &in : p.code)
        if ((in.opcode == SIO_CALL || in.opcode == SIO_CALLNZ) && p.labels[in.source[0].index] == UINT32_MAX) {
            at_ = in.line;
            return Fail("call of a label that is not defined");
        }
    return true;
}

}  // namespace

uint16_t ShaderModelOf(uint32_t version)
{
    switch (version) {
    case 0xFFFE0101u:
        return SMB_VS11;
    case 0xFFFE0200u:
        return SMB_VS20;
    case 0xFFFE0201u:
        return SMB_VS2X;
    case 0xFFFF0101u:
        return SMB_PS11;
    case 0xFFFF0102u:
    case 0xFFFF0103u:
        return SMB_PS12;
    default:
        return 0;
    }
}

// Scans the table in order and returns a pointer into it, valid for the life of the program and
// not to be freed.
const ShaderOpInfo *FindShaderOp(uint32_t opcode)
{
    for (const ShaderOpInfo &op : kOps)
        if (op.opcode == opcode)
            return &op;
    return nullptr;
}

// The mnemonic must match exactly, in lower case as the table has it.
const ShaderOpInfo *FindShaderOp(const std::string &name)
{
    for (const ShaderOpInfo &op : kOps)
        if (name == op.name)
            return &op;
    return nullptr;
}

ShaderLimits ShaderLimitsOf(uint16_t model)
{
    switch (model) {
    case SMB_VS11:
        return {12, 16, 256, 0, 0, 0, 1, 0, 2, 8, 0};
    case SMB_VS20:
        return {12, 16, 256, 16, 16, 0, 1, 16, 2, 8, 16};
    case SMB_VS2X:
        return {32, 16, 256, 16, 16, 0, 1, 16, 2, 8, 24};
    default:
        // Both pixel models share these limits. An unknown model would land here too, but Run
        // rejects model 0 before asking.
        return {2, 2, 8, 0, 0, 4, 0, 0, 0, 0, 0};
    }
}

bool DecodeShader(const uint32_t *tokens, size_t count, ShaderProgram *program, std::string *error, size_t *errorToken)
{
    return Decoder(tokens, count, program, error, errorToken).Run();
}

}  // namespace gfx
