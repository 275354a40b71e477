/*
 * Interprets a pixel shader program for one pixel. Run steps through the instructions: Compute
 * reads the sources through Fetch, Coord and Sample into a local result, and Write scales, masks
 * and clamps that result into the registers. Texture results and the partial rows of matrix
 * instructions travel between instructions in the t registers, so program order matters. All
 * registers belong to one PsMachine, built afresh for each pixel.
 */
#include "host/gfx/ps_interpreter.h"

#include <cmath>
#include <cstring>

namespace gfx {

namespace {

float Range(float x) { return x > -1.0f ? (x < 1.0f ? x : 1.0f) : -1.0f; }  // NaN becomes -1
// NaN fails the first comparison and becomes 0.
float Unit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

class PsMachine {
public:
    // Keeps references, so the program and the input must outlive the machine. The colours are
    // clamped on entry; r and t registers start at zero, which is what a read before any write
    // sees.
    PsMachine(const ShaderProgram &p, const PixelShaderInput &in) : p_(p), in_(in)
    {
        for (int c = 0; c < 4; ++c) {
            v_[0][c] = Unit(in.diffuse[c]);
            v_[1][c] = Unit(in.specular[c]);
        }
    }

    bool Run(float colour[4]);

private:
    // Indices are masked to the size of each register file, so c9 reads c1 instead of running past
    // the array. The pointer leads to the live register, so its value changes with the next Write
    // to it.
    const float *Register(const ShaderOperand &op) const
    {
        switch (op.type) {
        case SPR_TEMP:
            return r_[op.index & 1];
        case SPR_INPUT:
            return v_[op.index & 1];
        case SPR_CONST:
            return in_.constants[op.index & 7];
        default:
            return t_[op.index & 3];
        }
    }
    // The swizzle holds two bits per component, lowest first: 0xE4 keeps the order, 0xFF copies
    // the fourth component to all four. The modifier comes after the swizzle, and its result is
    // not clamped here.
    void Fetch(const ShaderOperand &op, float out[4]) const
    {
        const float *reg = Register(op);
        for (int c = 0; c < 4; ++c) {
            float x = reg[(op.swizzle >> (2 * c)) & 3];
            switch (op.modifier) {
            case SPSM_NEG:
                x = -x;
                break;
            case SPSM_BIAS:
                x = x - 0.5f;
                break;
            case SPSM_BIASNEG:
                x = 0.5f - x;
                break;
            // Spreads 0..1 over -1..1: 0.75 becomes 0.5.
            case SPSM_SIGN:
                x = 2.0f * (x - 0.5f);
                break;
            case SPSM_SIGNNEG:
                x = -2.0f * (x - 0.5f);
                break;
            case SPSM_COMP:
                x = 1.0f - x;
                break;
            default:
                break;
            }
            out[c] = x;
        }
    }
    // The mask also covers callers that subtract from an unsigned index: Coord(m - 2) with m = 1
    // wraps to set 3.
    const float *Coord(uint32_t set) const { return in_.texCoords + 4 * (set & 3); }
    void Sample(uint32_t stage, const float coord[3], float out[4]) const
    {
        in_.sample(in_.context, stage & 3, coord, out);
    }
    // Arithmetic result of an instruction, before its result modifiers.
    void Compute(const ShaderInstruction &in, float d[4]);
    void Write(const ShaderInstruction &in, const float value[4]);

    const ShaderProgram &p_;
    const PixelShaderInput &in_;
    float r_[2][4] = {};
    float t_[4][4] = {};
    float v_[2][4];
    // Once set it stays set; the remaining instructions still run, and Run reports the discard at
    // the end.
    bool killed_ = false;
};

// Changes no register, only d and killed_, which is what lets Run compute both halves of a pair
// before writing either. For texture instructions the destination index m also picks the stage and
// the coordinate set: a destination of t2 samples stage 2 with set 2.
void PsMachine::Compute(const ShaderInstruction &in, float d[4])
{
    float s0[4], s1[4], s2[4];
    const uint32_t m = in.dest.index & 3;
    switch (in.opcode) {
    case SIO_MOV:
        Fetch(in.source[0], d);
        break;
    case SIO_ADD:
    case SIO_SUB:
    case SIO_MUL:
        Fetch(in.source[0], s0);
        Fetch(in.source[1], s1);
        for (int c = 0; c < 4; ++c)
            d[c] = in.opcode == SIO_ADD ? s0[c] + s1[c] : in.opcode == SIO_SUB ? s0[c] - s1[c] : s0[c] * s1[c];
        break;
    case SIO_MAD:
    case SIO_LRP:
    case SIO_CND:
    case SIO_CMP:
        Fetch(in.source[0], s0);
        Fetch(in.source[1], s1);
        Fetch(in.source[2], s2);
        for (int c = 0; c < 4; ++c) {
            if (in.opcode == SIO_MAD) {
                const float product = s0[c] * s1[c];
                d[c] = product + s2[c];
            } else if (in.opcode == SIO_LRP) {
                const float product = s0[c] * (s1[c] - s2[c]);
                d[c] = product + s2[c];
            } else if (in.opcode == SIO_CND) {
                // One test of the fourth component decides for all four, and exactly 0.5 picks the
                // third source; SIO_CMP below tests each component by itself.
                d[c] = s0[3] > 0.5f ? s1[c] : s2[c];
            } else {
                d[c] = s0[c] >= 0.0f ? s1[c] : s2[c];
            }
        }
        break;
    case SIO_DP3:
    case SIO_DP4:
        Fetch(in.source[0], s0);
        Fetch(in.source[1], s1);
        d[0] = s0[0] * s1[0] + s0[1] * s1[1] + s0[2] * s1[2];
        if (in.opcode == SIO_DP4)
            d[0] += s0[3] * s1[3];
        d[1] = d[2] = d[3] = d[0];
        break;
    case SIO_TEX:
        Sample(m, Coord(m), d);
        break;
    case SIO_TEXCOORD:
        for (int c = 0; c < 3; ++c)
            d[c] = Unit(Coord(m)[c]);
        d[3] = 1.0f;
        break;
    case SIO_TEXKILL:
        for (int c = 0; c < 3; ++c)
            if (Coord(m)[c] < 0.0f)
                killed_ = true;
        // Hands back the register's own value, so the Write that follows has something harmless to
        // store.
        std::memcpy(d, t_[m], 16);
        break;
    case SIO_TEXBEM:
    case SIO_TEXBEML: {
        Fetch(in.source[0], s0);
        const float *e = in_.bumpEnv[m];
        const float *tc = Coord(m);
        // Offsets the coordinates by the source times the 2x2 matrix. From (0.5, 0.5), with a
        // source of (1, 0) and a first matrix row of 0.1, 0.2, the lookup moves to (0.6, 0.7).
        const float coord[3] = {tc[0] + e[0] * s0[0] + e[2] * s0[1], tc[1] + e[1] * s0[0] + e[3] * s0[1], 0.0f};
        Sample(m, coord, d);
        if (in.opcode == SIO_TEXBEML) {
            const float luminance = s0[2] * e[4] + e[5];
            for (int c = 0; c < 3; ++c)
                d[c] *= luminance;
        }
        break;
    }
    case SIO_TEXREG2AR:
    case SIO_TEXREG2GB: {
        Fetch(in.source[0], s0);
        const float coord[3] = {in.opcode == SIO_TEXREG2AR ? s0[3] : s0[1], in.opcode == SIO_TEXREG2AR ? s0[0] : s0[2],
                                0.0f};
        Sample(m, coord, d);
        break;
    }
    case SIO_TEXM3x2PAD:
    case SIO_TEXM3x3PAD:
        Fetch(in.source[0], s0);
        d[0] = d[1] = d[2] = d[3] = Coord(m)[0] * s0[0] + Coord(m)[1] * s0[1] + Coord(m)[2] * s0[2];
        break;
    case SIO_TEXM3x2TEX:
    case SIO_TEXM3x3TEX:
    case SIO_TEXM3x3SPEC:
    case SIO_TEXM3x3VSPEC: {
        Fetch(in.source[0], s0);
        // The last matrix row is worked out here; the earlier ones were left in the preceding t
        // registers by the pad instructions. With m = 3, a 3x3 form takes its rows from t1, t2 and
        // this product.
        const float last = Coord(m)[0] * s0[0] + Coord(m)[1] * s0[1] + Coord(m)[2] * s0[2];
        float n[3];
        if (in.opcode == SIO_TEXM3x2TEX) {
            n[0] = t_[(m - 1) & 3][0];
            n[1] = last;
            n[2] = 0.0f;
        } else {
            n[0] = t_[(m - 2) & 3][0];
            n[1] = t_[(m - 1) & 3][0];
            n[2] = last;
        }
        if (in.opcode == SIO_TEXM3x3SPEC || in.opcode == SIO_TEXM3x3VSPEC) {
            float eye[3];
            if (in.opcode == SIO_TEXM3x3SPEC) {
                Fetch(in.source[1], s1);
                std::memcpy(eye, s1, sizeof eye);
            } else {
                eye[0] = Coord(m - 2)[3];
                eye[1] = Coord(m - 1)[3];
                eye[2] = Coord(m)[3];
            }
            const float ne = n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2];
            const float nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            // Reflects the eye vector about n. Dividing by n.n spares normalising: n = (0, 0, 2)
            // and eye = (0, 0.6, 0.8) give k = 0.8 and (0, -0.6, 0.8). A zero normal gives k = 0
            // instead of a division by zero.
            const float k = nn != 0.0f ? 2.0f * ne / nn : 0.0f;
            for (int c = 0; c < 3; ++c)
                n[c] = k * n[c] - eye[c];
        }
        Sample(m, n, d);
        break;
    }
    default:
        // An opcode not handled above yields the destination's current value.
        std::memcpy(d, Register(in.dest), 16);
        break;
    }
}

// The order is scale, saturate, then the -1..1 clamp: 0.4 with shift 2 becomes 1.6 and is stored
// as 1. Components outside the mask keep their old value.
void PsMachine::Write(const ShaderInstruction &in, const float value[4])
{
    const ShaderOperand &dest = in.dest;
    float *target = dest.type == SPR_TEMP ? r_[dest.index & 1] : t_[dest.index & 3];
    const float scale = dest.shift == 1 ? 2.0f : dest.shift == 2 ? 4.0f : dest.shift == -1 ? 0.5f : 1.0f;
    for (int c = 0; c < 4; ++c) {
        if (!(dest.mask & (1u << c)))
            continue;
        float x = value[c] * scale;
        if (dest.modifier & kShaderResultSaturate)
            x = Unit(x);
        target[c] = Range(x);
    }
}

bool PsMachine::Run(float colour[4])
{
    const std::vector<ShaderInstruction> &code = p_.code;
    for (size_t i = 0; i < code.size(); ++i) {
        const ShaderInstruction &in = code[i];
        if (!in.hasDest)
            continue;
        float d[4];
        Compute(in, d);
        // A co-issued pair reads its registers before either writes.
        if (i + 1 < code.size() && code[i + 1].coissue && code[i + 1].hasDest) {
            float e[4];
            Compute(code[i + 1], e);
            Write(in, d);
            // Written second, so it wins where both masks name the same component of one register.
            Write(code[i + 1], e);
            // The partner has already run, so the loop must step over it.
            ++i;
            continue;
        }
        Write(in, d);
    }
    // Registers may hold negative values, so r0 is clamped once more for output. This happens for
    // discarded pixels too.
    for (int c = 0; c < 4; ++c)
        colour[c] = Unit(r_[0][c]);
    return !killed_;
}

}  // namespace

bool RunPixelShader(const ShaderProgram &program, const PixelShaderInput &input, float colour[4])
{
    return PsMachine(program, input).Run(colour);
}

}  // namespace gfx
