// Shader byte code: the token stream the device's CreateVertexShader and CreatePixelShader
// take (a version token, instructions each followed by their parameter tokens, an end token),
// and its decoded form that the interpreters run. The decoder checks every register, operand
// and nesting against the shader model, so a program that decodes can run on any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

// ---- Tokens ---------------------------------------------------------------------------------

enum ShaderOpcode : uint32_t {
    SIO_NOP = 0,
    SIO_MOV = 1,
    SIO_ADD = 2,
    SIO_SUB = 3,
    SIO_MAD = 4,
    SIO_MUL = 5,
    SIO_RCP = 6,
    SIO_RSQ = 7,
    SIO_DP3 = 8,
    SIO_DP4 = 9,
    SIO_MIN = 10,
    SIO_MAX = 11,
    SIO_SLT = 12,
    SIO_SGE = 13,
    SIO_EXP = 14,
    SIO_LOG = 15,
    SIO_LIT = 16,
    SIO_DST = 17,
    SIO_LRP = 18,
    SIO_FRC = 19,
    SIO_M4x4 = 20,
    SIO_M4x3 = 21,
    SIO_M3x4 = 22,
    SIO_M3x3 = 23,
    SIO_M3x2 = 24,
    SIO_CALL = 25,
    SIO_CALLNZ = 26,
    SIO_LOOP = 27,
    SIO_RET = 28,
    SIO_ENDLOOP = 29,
    SIO_LABEL = 30,
    SIO_DCL = 31,
    SIO_POW = 32,
    SIO_CRS = 33,
    SIO_SGN = 34,
    SIO_ABS = 35,
    SIO_NRM = 36,
    SIO_SINCOS = 37,
    SIO_REP = 38,
    SIO_ENDREP = 39,
    SIO_IF = 40,
    SIO_IFC = 41,
    SIO_ELSE = 42,
    SIO_ENDIF = 43,
    SIO_BREAK = 44,
    SIO_BREAKC = 45,
    SIO_MOVA = 46,
    SIO_DEFB = 47,
    SIO_DEFI = 48,
    SIO_TEXCOORD = 64,
    SIO_TEXKILL = 65,
    SIO_TEX = 66,
    SIO_TEXBEM = 67,
    SIO_TEXBEML = 68,
    SIO_TEXREG2AR = 69,
    SIO_TEXREG2GB = 70,
    SIO_TEXM3x2PAD = 71,
    SIO_TEXM3x2TEX = 72,
    SIO_TEXM3x3PAD = 73,
    SIO_TEXM3x3TEX = 74,
    SIO_TEXM3x3SPEC = 76,
    SIO_TEXM3x3VSPEC = 77,
    SIO_EXPP = 78,
    SIO_LOGP = 79,
    SIO_CND = 80,
    SIO_DEF = 81,
    SIO_CMP = 88,
    SIO_COMMENT = 0xFFFE,
    SIO_END = 0xFFFF,
};

enum ShaderRegisterType : uint32_t {
    SPR_TEMP = 0,
    SPR_INPUT = 1,
    SPR_CONST = 2,
    SPR_ADDR = 3,       // vertex shaders: a0
    SPR_TEXTURE = 3,    // pixel shaders: t#
    SPR_RASTOUT = 4,    // oPos 0, oFog 1, oPts 2
    SPR_ATTROUT = 5,    // oD#
    SPR_TEXCRDOUT = 6,  // oT#
    SPR_CONSTINT = 7,
    SPR_COLOROUT = 8,
    SPR_DEPTHOUT = 9,
    SPR_SAMPLER = 10,
    SPR_CONSTBOOL = 14,
    SPR_LOOP = 15,
    SPR_LABEL = 18,
    SPR_PREDICATE = 19,
};

enum ShaderSourceModifier : uint32_t {
    SPSM_NONE = 0,
    SPSM_NEG = 1,
    SPSM_BIAS = 2,
    SPSM_BIASNEG = 3,
    SPSM_SIGN = 4,  // _bx2
    SPSM_SIGNNEG = 5,
    SPSM_COMP = 6,  // 1 - x
    SPSM_X2 = 7,
    SPSM_X2NEG = 8,
    SPSM_ABS = 11,
    SPSM_ABSNEG = 12,
    SPSM_NOT = 13,
};

// Comparisons of if_comp and break_comp, in the instruction token's control bits.
enum ShaderComparison : uint32_t { SCMP_GT = 1, SCMP_EQ = 2, SCMP_GE = 3, SCMP_LT = 4, SCMP_NE = 5, SCMP_LE = 6 };

constexpr uint32_t kShaderResultSaturate = 0x1;
constexpr uint32_t kShaderResultPartialPrecision = 0x2;
constexpr uint32_t kShaderSwizzleIdentity = 0xE4;  // x y z w, two bits a component
constexpr uint32_t kShaderParamBit = 0x80000000u;
constexpr uint32_t kShaderEnd = 0x0000FFFF;
constexpr uint32_t kShaderRelativeBit = 0x2000;
constexpr uint32_t kShaderCoissueBit = 0x40000000u;

constexpr uint32_t ShaderInstructionToken(uint32_t opcode, uint32_t length, uint32_t control = 0)
{
    return (opcode & 0xFFFF) | ((control & 0xFF) << 16) | ((length & 0xF) << 24);
}
constexpr uint32_t ShaderRegisterBits(uint32_t type, uint32_t index)
{
    return (index & 0x7FF) | ((type & 7) << 28) | (((type >> 3) & 3) << 11);
}
constexpr uint32_t ShaderDestToken(uint32_t type, uint32_t index, uint32_t mask, uint32_t modifiers = 0,
                                   int32_t shift = 0)
{
    return kShaderParamBit | ShaderRegisterBits(type, index) | ((mask & 0xF) << 16) | ((modifiers & 0xF) << 20) |
           ((uint32_t(shift) & 0xF) << 24);
}
constexpr uint32_t ShaderSourceToken(uint32_t type, uint32_t index, uint32_t swizzle = kShaderSwizzleIdentity,
                                     uint32_t modifier = SPSM_NONE, bool relative = false)
{
    return kShaderParamBit | ShaderRegisterBits(type, index) | ((swizzle & 0xFF) << 16) | ((modifier & 0xF) << 24) |
           (relative ? kShaderRelativeBit : 0);
}
constexpr uint32_t ShaderRegisterType(uint32_t token) { return ((token >> 28) & 7) | (((token >> 11) & 3) << 3); }
constexpr uint32_t ShaderRegisterIndex(uint32_t token) { return token & 0x7FF; }

// Per-instruction facts of the models this device runs.
struct ShaderOpInfo {
    const char *name;
    uint32_t opcode;
    uint8_t dests;    // 0 or 1
    uint8_t sources;  // source parameters after the destination
    uint16_t models;  // ShaderModelBit set in which the instruction exists
};
enum ShaderModelBit : uint16_t {
    SMB_VS11 = 1,
    SMB_VS20 = 2,
    SMB_VS2X = 4,
    SMB_PS11 = 8,
    SMB_PS12 = 16,  // 1.2 and 1.3
};
constexpr uint16_t kSmbVsAll = SMB_VS11 | SMB_VS20 | SMB_VS2X;
constexpr uint16_t kSmbVs2 = SMB_VS20 | SMB_VS2X;
constexpr uint16_t kSmbPsAll = SMB_PS11 | SMB_PS12;

// The model bit of a version token; 0 for a model this device does not run.
uint16_t ShaderModelOf(uint32_t versionToken);
// The instruction of an opcode (or of a mnemonic); null when unknown.
const ShaderOpInfo *FindShaderOp(uint32_t opcode);
const ShaderOpInfo *FindShaderOp(const std::string &name);

// ---- Decoded programs -----------------------------------------------------------------------

struct ShaderOperand {
    uint32_t type = SPR_TEMP;
    uint32_t index = 0;
    uint32_t swizzle = kShaderSwizzleIdentity;  // sources
    uint32_t mask = 0xF;                        // destinations
    uint32_t modifier = SPSM_NONE;              // source modifier or result modifiers
    int32_t shift = 0;                          // destinations: -1 /2, 1 x2, 2 x4
    bool relative = false;
    uint32_t relativeType = SPR_ADDR;  // a0 or aL
    uint32_t relativeComponent = 0;
};

struct ShaderInstruction {
    uint32_t opcode = SIO_NOP;
    uint32_t control = 0;
    bool coissue = false;
    uint32_t sourceCount = 0;
    bool hasDest = false;
    ShaderOperand dest;
    ShaderOperand source[4];
    uint32_t jump = 0;  // flow control: the matching instruction (else/endif/end of loop/label)
    uint32_t line = 0;  // position in the token stream, for messages
};

struct ShaderDeclaration {
    uint32_t registerType = SPR_INPUT;
    uint32_t registerIndex = 0;
    uint32_t usage = 0;
    uint32_t usageIndex = 0;
    uint32_t mask = 0xF;
};

struct ShaderProgram {
    bool pixel = false;
    uint32_t version = 0;  // the version token
    uint16_t model = 0;
    std::vector<ShaderInstruction> code;
    std::vector<ShaderDeclaration> declarations;
    // Constants the program defines, which override the device's.
    struct FloatDef {
        uint32_t index;
        float value[4];
    };
    struct IntDef {
        uint32_t index;
        int32_t value[4];
    };
    struct BoolDef {
        uint32_t index;
        bool value;
    };
    std::vector<FloatDef> floatDefs;
    std::vector<IntDef> intDefs;
    std::vector<BoolDef> boolDefs;
    uint32_t labels[16];                // instruction index of each label, or UINT32_MAX
    uint32_t writtenTextureCoords = 0;  // vertex shaders: bit n when oTn is written
    bool writesFog = false;
};

// Register limits of a model.
struct ShaderLimits {
    uint32_t temps, inputs, consts, intConsts, boolConsts, textures, addr, labels, colourOut, texOut;
    uint32_t nesting;  // loops and ifs, each
};
ShaderLimits ShaderLimitsOf(uint16_t model);

// Decodes `count` tokens (through the end token). False with a message when the stream is not
// a well-formed program of a model this device runs; `errorToken` then receives the position
// of the instruction at fault.
bool DecodeShader(const uint32_t *tokens, size_t count, ShaderProgram *program, std::string *error,
                  size_t *errorToken = nullptr);

}  // namespace gfx
