/*
 * Runs a vertex program on the CPU for one vertex, one instruction at a time. PrepareVsConstants
 * must first merge the device's constants with those the program defines; RunVertexShader then
 * sets default outputs, builds a VsMachine and starts its Run loop, which fetches operands,
 * computes into a four-float scratch and stores through Write. Flow steps return the index of the
 * next instruction, using fixed-size loop and call stacks. A machine lives for a single run, so
 * its registers never carry over to the next vertex, while the constant set is only read and can
 * serve many vertices.
 */
#include "host/gfx/vs_interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx {

// Device values go in first and the program's own definitions overwrite them, so a constant
// defined in the program wins over the device's value for the same slot. The result is a copy:
// later changes to the device state show only after another call.
void PrepareVsConstants(const ShaderProgram &program, const DeviceState &state, VsConstantSet *out)
{
    for (uint32_t i = 0; i < kMaxVertexShaderConstants; ++i)
        std::memcpy(out->f[i], state.vertexConstantsF[i].data(), 16);
    std::memcpy(out->i, state.vertexConstantsI, sizeof out->i);
    for (uint32_t i = 0; i < 16; ++i)
        out->b[i] = state.vertexConstantsB[i] != 0;
    for (const ShaderProgram::FloatDef &d : program.floatDefs)
        std::memcpy(out->f[d.index], d.value, 16);
    for (const ShaderProgram::IntDef &d : program.intDefs)
        std::memcpy(out->i[d.index], d.value, 16);
    for (const ShaderProgram::BoolDef &d : program.boolDefs)
        out->b[d.index] = d.value;
}

namespace {

// Register points here for an unsupported register type or an index out of range, so Fetch needs
// no null check and such operands read as zero.
const float kZero[4] = {0, 0, 0, 0};

// Float to a register index or address value without overflow: NaN gives 0.
int32_t ToAddress(float v, bool round)
{
    // NaN is the one value unequal to itself. It must go before the clamp, which would let it
    // through to an undefined integer conversion.
    if (!(v == v))
        return 0;
    // With rounding, 2.5 becomes 3 and -1.5 becomes -1; without it they become 2 and -2.
    v = round ? std::floor(v + 0.5f) : std::floor(v);
    return int32_t(std::clamp(v, -1.0e6f, 1.0e6f));
}

float Dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Dot4(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// The state of one run. It refers to the program, constants, inputs and output without owning
// them, so they must outlive it.
class VsMachine {
public:
    VsMachine(const ShaderProgram &p, const VsConstantSet &k, const float (*inputs)[4], VsOutput *out)
        : p_(p), k_(k), v_(inputs), o_(*out)
    {}

    void Run();

private:
    const float *Register(const ShaderOperand &op, uint32_t offset) const
    {
        // Signed and 64 bits wide, so a negative address value gives a negative index that the
        // range check catches instead of one that wraps round.
        int64_t index = int64_t(op.index) + offset;
        switch (op.type) {
        case SPR_TEMP:
            return index < 32 ? r_[index] : kZero;
        case SPR_INPUT:
            return index < 16 ? v_[index] : kZero;
        case SPR_CONST:
            // The offset is already in the index, so matrix rows combine with relative addressing:
            // index 10, row offset 2 and an address value of 3 read constant 15. The range check
            // has to follow this sum.
            if (op.relative)
                index += op.relativeType == SPR_LOOP ? aL_ : a0_[op.relativeComponent];
            return index >= 0 && index < int64_t(kMaxVertexShaderConstants) ? k_.f[index] : kZero;
        default:
            return kZero;
        }
    }
    void Fetch(const ShaderOperand &op, float out[4], uint32_t offset = 0) const
    {
        const float *reg = Register(op, offset);
        // Each component takes two swizzle bits, the lowest pair for x: 0xE4 keeps the order x, y,
        // z, w, and 0x00 repeats x four times. Negation comes after the swizzle.
        for (int c = 0; c < 4; ++c)
            out[c] = reg[(op.swizzle >> (2 * c)) & 3];
        if (op.modifier == SPSM_NEG)
            for (int c = 0; c < 4; ++c)
                out[c] = -out[c];
    }
    void Write(const ShaderInstruction &in, const float value[4], uint32_t mask);
    bool Condition(const ShaderInstruction &in) const;

    // The arithmetic steps: each fetches its sources and sets the components of d it computes;
    // the ones that set fewer than four return the mask of those.
    void Componentwise(const ShaderInstruction &in, float d[4]) const;
    void MultiplyAdd(const ShaderInstruction &in, float d[4]) const;
    void Scalar(const ShaderInstruction &in, float d[4]) const;
    void Lighting(const ShaderInstruction &in, float d[4]) const;
    void Distance(const ShaderInstruction &in, float d[4]) const;
    uint32_t Matrix(const ShaderInstruction &in, float d[4]) const;
    uint32_t Cross(const ShaderInstruction &in, float d[4]) const;
    void Normalise(const ShaderInstruction &in, float d[4]) const;
    uint32_t SinCos(const ShaderInstruction &in, float d[4]) const;

    // The flow steps: each gives the instruction to run next.
    uint32_t BeginLoop(const ShaderInstruction &in, uint32_t pc);
    uint32_t EndLoop(const ShaderInstruction &in, uint32_t next);
    uint32_t Break(const ShaderInstruction &in, uint32_t next);
    uint32_t CallRoutine(const ShaderInstruction &in, uint32_t pc);
    uint32_t Return();

    // The start is the index of the rep or loop instruction itself: the body begins one further
    // on, and that instruction's jump leads to the loop's end. The remaining count includes the
    // pass under way.
    struct Loop {
        uint32_t start;
        int32_t remaining;
        int32_t savedAL;
        int32_t step;
    };
    struct Call {
        uint32_t back;
        uint32_t loops;  // loop frames open when the call was made
    };
    static constexpr uint32_t kMaxLoops = 32, kMaxCalls = 8;

    const ShaderProgram &p_;
    const VsConstantSet &k_;
    const float (*v_)[4];
    VsOutput &o_;
    float r_[32][4] = {};
    int32_t a0_[4] = {};
    int32_t aL_ = 0;
    // Entries are uninitialised until pushed; loopCount_ says how many frames are open, as
    // callCount_ does for calls_.
    Loop loops_[kMaxLoops];
    uint32_t loopCount_ = 0;
    Call calls_[kMaxCalls];
    uint32_t callCount_ = 0;
};

// Stores only the components that the instruction computed and the destination also selects; the
// others keep their old values. A computed mask of 7 with a destination mask of 0xA (y and w)
// writes y alone.
void VsMachine::Write(const ShaderInstruction &in, const float value[4], uint32_t mask)
{
    const ShaderOperand &d = in.dest;
    mask &= d.mask;
    float v[4];
    std::memcpy(v, value, sizeof v);
    // NaN fails the first comparison and so becomes 0.
    if (d.modifier & kShaderResultSaturate)
        for (float &x : v)
            x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    float *target;
    switch (d.type) {
    case SPR_TEMP:
        target = r_[d.index];
        break;
    // Address registers hold integers, so they are stored here and not through the float target
    // below. mova rounds to nearest, while other opcodes round down.
    case SPR_ADDR:
        for (int c = 0; c < 4; ++c)
            if (mask & (1u << c))
                a0_[c] = ToAddress(v[c], in.opcode == SIO_MOVA);
        return;
    case SPR_RASTOUT:
        // Index 0 is the position, 1 the fog and any other the point size.
        if (d.index == 0) {
            target = o_.position;
        } else {
            // oFog and oPts keep one value: the lowest written component.
            for (int c = 0; c < 4; ++c)
                if (mask & (1u << c)) {
                    (d.index == 1 ? o_.fog : o_.pointSize) = v[c];
                    break;
                }
            return;
        }
        break;
    case SPR_ATTROUT:
        target = o_.colour[d.index];
        break;
    case SPR_TEXCRDOUT:
        target = o_.texCoord[d.index];
        break;
    default:
        return;
    }
    for (int c = 0; c < 4; ++c)
        if (mask & (1u << c))
            target[c] = v[c];
}

// Decides if and callnz from a boolean constant, and the comparing forms ifc and breakc from two
// operands. callnz has its label in source 0, so its boolean is source 1. A boolean index of 16 or
// more reads as false, which the not modifier turns into true.
bool VsMachine::Condition(const ShaderInstruction &in) const
{
    if (in.opcode == SIO_IF || in.opcode == SIO_CALLNZ) {
        const ShaderOperand &b = in.source[in.opcode == SIO_IF ? 0 : 1];
        const bool value = b.index < 16 && k_.b[b.index];
        return b.modifier == SPSM_NOT ? !value : value;
    }
    float a[4], b[4];
    Fetch(in.source[0], a);
    Fetch(in.source[1], b);
    // Only the first component after the swizzle counts. When an operand is NaN, only the
    // not-equal test holds.
    switch (in.control) {
    case SCMP_GT:
        return a[0] > b[0];
    case SCMP_EQ:
        return a[0] == b[0];
    case SCMP_GE:
        return a[0] >= b[0];
    case SCMP_LT:
        return a[0] < b[0];
    case SCMP_NE:
        return a[0] != b[0];
    case SCMP_LE:
        return a[0] <= b[0];
    default:
        return false;
    }
}

// add, sub, mul, min, max, slt, sge: channel by channel.
void VsMachine::Componentwise(const ShaderInstruction &in, float d[4]) const
{
    float s0[4], s1[4];
    Fetch(in.source[0], s0);
    Fetch(in.source[1], s1);
    for (int c = 0; c < 4; ++c) {
        switch (in.opcode) {
        case SIO_ADD:
            d[c] = s0[c] + s1[c];
            break;
        case SIO_SUB:
            d[c] = s0[c] - s1[c];
            break;
        case SIO_MUL:
            d[c] = s0[c] * s1[c];
            break;
        case SIO_MIN:
            // min and max fall back to the second source when their comparison fails, so a NaN in
            // either source gives s1.
            d[c] = s0[c] < s1[c] ? s0[c] : s1[c];
            break;
        case SIO_MAX:
            d[c] = s0[c] >= s1[c] ? s0[c] : s1[c];
            break;
        case SIO_SLT:
            d[c] = s0[c] < s1[c] ? 1.0f : 0.0f;
            break;
        default:
            d[c] = s0[c] >= s1[c] ? 1.0f : 0.0f;
            break;
        }
    }
}

// mad: s0 * s1 + s2; lrp: s0 * (s1 - s2) + s2; each product rounded before the sum.
void VsMachine::MultiplyAdd(const ShaderInstruction &in, float d[4]) const
{
    float s0[4], s1[4], s2[4];
    Fetch(in.source[0], s0);
    Fetch(in.source[1], s1);
    Fetch(in.source[2], s2);
    if (in.opcode == SIO_MAD) {
        for (int c = 0; c < 4; ++c) {
            const float product = s0[c] * s1[c];
            d[c] = product + s2[c];
        }
        return;
    }
    for (int c = 0; c < 4; ++c) {
        const float product = s0[c] * (s1[c] - s2[c]);
        d[c] = product + s2[c];
    }
}

// rcp, rsq, exp, log, expp, logp on the source's w, their value in every component (expp and
// logp of vs_1_1 give four different ones); frc and abs channel by channel.
void VsMachine::Scalar(const ShaderInstruction &in, float d[4]) const
{
    const bool model1 = p_.model == SMB_VS11;
    float s0[4];
    Fetch(in.source[0], s0);
    // A swizzle that repeats one component, such as 0x55 for y, puts it in w too, so reading w
    // serves whichever component was chosen.
    const float x = s0[3];
    float value = 0.0f;
    switch (in.opcode) {
    case SIO_RCP:
        value = x == 1.0f ? 1.0f : 1.0f / x;
        break;
    case SIO_RSQ: {
        // Taking the magnitude makes -4 give 0.5 instead of NaN; log and logp do the same before
        // their logarithm.
        const float a = std::fabs(x);
        value = a == 1.0f ? 1.0f : 1.0f / std::sqrt(a);
        break;
    }
    case SIO_EXP:
        value = std::exp2(x);
        break;
    case SIO_LOG:
        value = std::log2(std::fabs(x));
        break;
    case SIO_FRC:
    case SIO_ABS:
        // Subtracting the floor keeps the fraction of a negative number positive: -0.25 gives
        // 0.75.
        for (int c = 0; c < 4; ++c)
            d[c] = in.opcode == SIO_FRC ? s0[c] - std::floor(s0[c]) : std::fabs(s0[c]);
        return;
    case SIO_EXPP:
        value = std::exp2(x);
        if (model1) {
            // vs_1_1: 2^floor(x), the fraction, the power, 1.
            const float f = std::floor(x);
            // For x = 2.5 the four components are 4, 0.5, about 5.66 and 1.
            d[0] = std::exp2(f);
            d[1] = x - f;
            d[2] = value;
            d[3] = 1.0f;
            return;
        }
        break;
    default: {  // logp
        const float a = std::fabs(x);
        value = std::log2(a);
        if (model1) {
            // For x = 10 the logarithm is about 3.32, so the exponent is 3 and the mantissa 10 / 8
            // = 1.25.
            const float e = std::floor(value);
            d[0] = e;
            d[1] = a / std::exp2(e);
            d[2] = value;
            d[3] = 1.0f;
            return;
        }
        break;
    }
    }
    d[0] = d[1] = d[2] = d[3] = value;
}

// lit: 1, the diffuse factor, the specular power where both factors are positive, 1.
void VsMachine::Lighting(const ShaderInstruction &in, float d[4]) const
{
    float s0[4];
    Fetch(in.source[0], s0);
    // The exponent comes from w. A source of x = 0.5, y = 0.5 and w = 2 gives (1, 0.5, 0.25, 1).
    const float power = std::clamp(s0[3], -128.0f, 128.0f);
    d[0] = 1.0f;
    d[1] = s0[0] > 0.0f ? s0[0] : 0.0f;
    // Testing both factors first keeps pow away from a zero or negative base, which could give
    // infinity or NaN.
    d[2] = s0[0] > 0.0f && s0[1] > 0.0f ? std::pow(s0[1], power) : 0.0f;
    d[3] = 1.0f;
}

// dst: the distance vector (1, d * d, d, 1 / d) from the squared and reciprocal distances.
void VsMachine::Distance(const ShaderInstruction &in, float d[4]) const
{
    float s0[4], s1[4];
    Fetch(in.source[0], s0);
    Fetch(in.source[1], s1);
    // For a distance of 4, the first source carries 16 in y and z and the second 0.25 in y and w.
    // The result is (1, 4, 16, 0.25): one, the distance, its square and its reciprocal.
    d[0] = 1.0f;
    d[1] = s0[1] * s1[1];
    d[2] = s0[2];
    d[3] = s1[3];
}

// m4x4, m4x3, m3x4, m3x3, m3x2: the source against consecutive constant rows, one component each.
uint32_t VsMachine::Matrix(const ShaderInstruction &in, float d[4]) const
{
    float s0[4], s1[4];
    Fetch(in.source[0], s0);
    const bool four = in.opcode == SIO_M4x4 || in.opcode == SIO_M4x3;
    // The first digit of the opcode is the vector width and the second the row count: m4x3 takes
    // three four-component products, m3x4 four three-component ones.
    const uint32_t rows = in.opcode == SIO_M4x4 || in.opcode == SIO_M3x4 ? 4 : in.opcode == SIO_M3x2 ? 2 : 3;
    for (uint32_t row = 0; row < rows; ++row) {
        Fetch(in.source[1], s1, row);
        d[row] = four ? Dot4(s0, s1) : Dot3(s0, s1);
    }
    // One bit for each row computed, so three rows give 7. Components of d beyond the rows are not
    // set here, and the mask keeps them out of the destination.
    return (1u << rows) - 1;
}

// The cross product of the first source with the second: (1, 0, 0) and (0, 1, 0) give (0, 0, 1).
// The returned mask covers x, y and z, so the destination's w stays as it was.
uint32_t VsMachine::Cross(const ShaderInstruction &in, float d[4]) const
{
    float s0[4], s1[4];
    Fetch(in.source[0], s0);
    Fetch(in.source[1], s1);
    d[0] = s0[1] * s1[2] - s0[2] * s1[1];
    d[1] = s0[2] * s1[0] - s0[0] * s1[2];
    d[2] = s0[0] * s1[1] - s0[1] * s1[0];
    d[3] = 0.0f;
    return 7;
}

// The length comes from x, y and z, but w is scaled too: (3, 0, 4, 10) has a squared length of 25
// and becomes (0.6, 0, 0.8, 2).
void VsMachine::Normalise(const ShaderInstruction &in, float d[4]) const
{
    float s0[4];
    Fetch(in.source[0], s0);
    const float squared = Dot3(s0, s0);
    const float scale = squared == 1.0f ? 1.0f : 1.0f / std::sqrt(squared);
    for (int c = 0; c < 4; ++c)
        d[c] = s0[c] * scale;
}

// Takes the angle in radians from w and puts the cosine in x and the sine in y; the mask of 3
// leaves the destination's z and w untouched.
uint32_t VsMachine::SinCos(const ShaderInstruction &in, float d[4]) const
{
    float s0[4];
    Fetch(in.source[0], s0);
    d[0] = std::cos(s0[3]);
    d[1] = std::sin(s0[3]);
    d[2] = d[3] = 0.0f;
    return 3;
}

// rep and loop: a frame with the integer constant's count (0 to 255), loop's counter start and
// step; no pass at all skips past the loop's end.
uint32_t VsMachine::BeginLoop(const ShaderInstruction &in, uint32_t pc)
{
    // rep names its integer constant in source 0, loop in source 1. For loop the constant holds
    // count, start and step: (3, 4, 2) runs the body three times with the counter at 4, 6 and 8.
    const int32_t *counter = k_.i[in.source[in.opcode == SIO_REP ? 0 : 1].index];
    const int32_t count = std::clamp(counter[0], 0, 255);
    if (count == 0 || loopCount_ == kMaxLoops)
        return in.jump + 1;
    // The frame must be pushed before aL_ changes, since it saves the outer value that EndLoop and
    // Break put back. rep saves it as well but leaves the counter alone.
    loops_[loopCount_++] = Loop{pc, count, aL_, in.opcode == SIO_LOOP ? counter[2] : 0};
    if (in.opcode == SIO_LOOP)
        aL_ = counter[1];
    return pc + 1;
}

// endrep and endloop: back to the loop's first instruction while passes remain, else the frame
// closes and the counter register is restored.
uint32_t VsMachine::EndLoop(const ShaderInstruction &in, uint32_t next)
{
    if (loopCount_ == 0)
        return next;
    Loop &l = loops_[loopCount_ - 1];
    // The pass just finished is counted off first: a count of 3 goes back with 2 and 1 left and
    // closes the loop at 0.
    if (--l.remaining > 0) {
        if (in.opcode == SIO_ENDLOOP)
            aL_ += l.step;
        return l.start + 1;
    }
    aL_ = l.savedAL;
    --loopCount_;
    return next;
}

// break and breakc: leaves the innermost loop past its end.
uint32_t VsMachine::Break(const ShaderInstruction &in, uint32_t next)
{
    if ((in.opcode == SIO_BREAK || Condition(in)) && loopCount_ > 0) {
        // Popping only lowers the count, so the slot keeps its contents for the two reads below.
        const Loop &l = loops_[--loopCount_];
        aL_ = l.savedAL;
        return p_.code[l.start].jump + 1;
    }
    return next;
}

// call and callnz: into the routine after its label, remembering where to come back.
uint32_t VsMachine::CallRoutine(const ShaderInstruction &in, uint32_t pc)
{
    // When the call stack is full, the call is passed over and execution goes on with the
    // instruction after it.
    if ((in.opcode == SIO_CALL || Condition(in)) && callCount_ < kMaxCalls) {
        calls_[callCount_++] = Call{pc + 1, loopCount_};
        // The extra one steps over the label instruction, which Run would treat as a return.
        return p_.labels[in.source[0].index] + 1;
    }
    return pc + 1;
}

// ret, and a label reached in straight-line flow, end the routine they follow: back to the
// caller, or the end of the program from the main routine.
uint32_t VsMachine::Return()
{
    // An index equal to the program's size ends the loop in Run.
    if (callCount_ == 0)
        return uint32_t(p_.code.size());
    const Call &c = calls_[--callCount_];
    // A return from inside a loop leaves that loop's frames open, so the depth goes back to what
    // it was at the call. Otherwise the caller's next loop end would act on a frame of the
    // routine.
    loopCount_ = c.loops;
    return c.back;
}

// Fetches, computes and stores one instruction per turn. Results are gathered in d before Write
// touches a register, so an instruction can use the same register as source and destination.
void VsMachine::Run()
{
    const std::vector<ShaderInstruction> &code = p_.code;
    uint32_t pc = 0;
    uint32_t executed = 0;
    float d[4];
    // The instruction budget ends programs whose nested loops and calls would run too long; what
    // they have written so far stays in the output.
    while (pc < code.size() && ++executed <= kMaxVsInstructionsExecuted) {
        const ShaderInstruction &in = code[pc];
        uint32_t next = pc + 1;
        // Steps that compute fewer than four components narrow this mask, since d may still hold
        // values from an earlier instruction.
        uint32_t mask = 0xF;
        bool write = in.hasDest;
        switch (in.opcode) {
        case SIO_MOV:
        case SIO_MOVA:
            Fetch(in.source[0], d);
            break;
        case SIO_ADD:
        case SIO_SUB:
        case SIO_MUL:
        case SIO_MIN:
        case SIO_MAX:
        case SIO_SLT:
        case SIO_SGE:
            Componentwise(in, d);
            break;
        case SIO_MAD:
        case SIO_LRP:
            MultiplyAdd(in, d);
            break;
        case SIO_DP3:
        case SIO_DP4: {
            float s0[4], s1[4];
            Fetch(in.source[0], s0);
            Fetch(in.source[1], s1);
            d[0] = d[1] = d[2] = d[3] = in.opcode == SIO_DP3 ? Dot3(s0, s1) : Dot4(s0, s1);
            break;
        }
        case SIO_RCP:
        case SIO_RSQ:
        case SIO_EXP:
        case SIO_LOG:
        case SIO_FRC:
        case SIO_ABS:
        case SIO_EXPP:
        case SIO_LOGP:
            Scalar(in, d);
            break;
        case SIO_LIT:
            Lighting(in, d);
            break;
        case SIO_DST:
            Distance(in, d);
            break;
        case SIO_M4x4:
        case SIO_M4x3:
        case SIO_M3x4:
        case SIO_M3x3:
        case SIO_M3x2:
            mask = Matrix(in, d);
            break;
        case SIO_POW: {
            float s0[4], s1[4];
            Fetch(in.source[0], s0);
            Fetch(in.source[1], s1);
            // The magnitude of the base is used, so a negative base with a fractional exponent
            // does not give NaN.
            d[0] = d[1] = d[2] = d[3] = std::pow(std::fabs(s0[3]), s1[3]);
            break;
        }
        case SIO_CRS:
            mask = Cross(in, d);
            break;
        case SIO_SGN: {
            float s0[4];
            Fetch(in.source[0], s0);
            for (int c = 0; c < 4; ++c)
                d[c] = s0[c] > 0.0f ? 1.0f : s0[c] < 0.0f ? -1.0f : 0.0f;
            break;
        }
        case SIO_NRM:
            Normalise(in, d);
            break;
        case SIO_SINCOS:
            mask = SinCos(in, d);
            break;
        case SIO_REP:
        case SIO_LOOP:
            next = BeginLoop(in, pc);
            break;
        case SIO_ENDREP:
        case SIO_ENDLOOP:
            next = EndLoop(in, next);
            break;
        case SIO_BREAK:
        case SIO_BREAKC:
            next = Break(in, next);
            break;
        case SIO_IF:
        case SIO_IFC:
            // A false condition lands just past the jump target. Landing on an else itself would
            // run its jump and skip the very branch wanted.
            if (!Condition(in))
                next = in.jump + 1;
            break;
        case SIO_ELSE:
            // Reached only by running off the end of the taken branch, since a false condition
            // enters after the else; the other branch is therefore skipped.
            next = in.jump + 1;
            break;
        case SIO_ENDIF:
            break;
        case SIO_CALL:
        case SIO_CALLNZ:
            next = CallRoutine(in, pc);
            break;
        case SIO_RET:
        case SIO_LABEL:
            next = Return();
            break;
        default:  // nop and what the machine does not run
            write = false;
            break;
        }
        if (write)
            Write(in, d, mask);
        pc = next;
    }
}

}  // namespace

// Sets the defaults, runs the program, then limits the colours. The inputs must have a row for
// each input register the program reads, up to 16. Whatever the output held before is discarded.
void RunVertexShader(const ShaderProgram &program, const VsConstantSet &constants, const float (*inputs)[4],
                     VsOutput *out)
{
    *out = VsOutput{};
    // Defaults for outputs the program does not write: first colour white, texture coordinates
    // with w = 1, fog factor 1 and point size 1. They must be set before the run, and a partial
    // write keeps them in its other components.
    out->colour[0][0] = out->colour[0][1] = out->colour[0][2] = out->colour[0][3] = 1.0f;
    for (auto &t : out->texCoord)
        t[3] = 1.0f;
    out->fog = 1.0f;
    out->pointSize = 1.0f;
    VsMachine(program, constants, inputs, out).Run();
    // Only the colours are limited to 0 to 1; position, texture coordinates, fog and point size
    // stay as the program left them.
    for (auto &colour : out->colour)
        for (float &x : colour)
            x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;  // NaN becomes 0
}

}  // namespace gfx
