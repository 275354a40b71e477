// Vertex-shader text from a key. Registers are allocated first (the layout record), then the
// text is written line by line: declarations, position (morphing and skinning), fog,
// normalisation, lighting (standard or tangent space) and the texture outputs of the effect.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "engine/world/d3d9_vertex_shader.h"

namespace {

// The text buffer keeps its size between calls and grows when a key needs more: the largest
// keys (fifteen lights of each kind) write well over 4 KiB.
std::vector<char> text(4096);
size_t textEnd = 0;

// Appends one formatted line. When the line and its terminator do not fit, vsnprintf still returns
// the full length n, so the buffer grows and the same line is written again over the cut one.
// Growth can move the buffer, so a pointer into it may not outlast a call.
void Emit(const char *format, ...)
{
    for (;;) {
        va_list args;
        va_start(args, format);
        const size_t room = text.size() - textEnd;
        const int n = std::vsnprintf(text.data() + textEnd, room, format, args);
        va_end(args);
        if (n < 0) {
            return;
        }
        if (static_cast<size_t>(n) < room) {
            textEnd += static_cast<size_t>(n);
            return;
        }
        text.resize(text.size() * 2 + static_cast<size_t>(n));
    }
}

const char kComponents[] = "xyzw";
const char *const kMasks[] = {"", "x", "xy", "xyz", "xyzw"};
const char *const kReplicated[] = {"xxx", "yyy", "zzz", "www"};

// What the text depends on: light counts by kind (nd directional, np point, ns spot), nt texture
// sets, nw blend weights, and the device level and W fog, which come from the cache's settings and
// not from the key.
struct Shape {
    RwUInt32 nd, np, ns, nt, nw, fog, effect, level;
    bool morph, prelit, normalsUsed, normalise, modulate, tangent, skinned, wFog;
};

// The running light count of the standard lighting path: colour lines accumulate into r11
// until the last light, which writes oD0 unless the material colour still multiplies.
struct ColourLines {
    RwUInt32 left;
    bool modulate;
    // Call once for each light. With two lights and no material colour the first goes to r11 and
    // the second straight to oD0; with a material colour both stay in r11 for the final multiply.
    // The .xyz mask keeps the alpha in r11.w as it was.
    void Line(RwUInt32 colourRegister, RwUInt32 component)
    {
        if (left > 1 || modulate) {
            Emit("mad r11.xyz, c[%d].xyz, r6.%s, r11.xyz\n", colourRegister, kReplicated[component]);
        } else {
            Emit("mad oD0, c[%d], r6.%c, r11\n", colourRegister, kComponents[component]);
        }
        --left;
    }
};

void EffectOneLines(const char *n, RwUInt32 e)
{
    Emit("dp3 r9.x, %s, c[%d]\n", n, e);
    Emit("dp3 r9.y, %s, c[%d]\n", n, e + 1);
    Emit("mov oT0.xy, v5\n");
    Emit("add oT1.xy, r9.xy, v5.xy\n");
}

// Leaves the reflected view vector 2(N.V)N - V in r7, V being the unit vector from the vertex to
// the eye. With N = (0, 0, 1) and V = (0.6, 0, 0.8), N.V doubled is 1.6 and r7 is (-0.6, 0, 0.8).
// The formula needs n at unit length.
void ReflectionLines(const char *p, const char *n, RwUInt32 eye)
{
    Emit("add r7.xyz, c[%d].xyz, -%s.xyz\n", eye, p);
    Emit("dp3 r7.w, r7, r7\n");
    Emit("rsq r7.w, r7.w\n");
    Emit("mul r7.xyz, r7, r7.w\n");
    Emit("dp3 r7.w, r7, %s\n", n);
    Emit("add r7.w, r7.w, r7.w\n");
    Emit("mad r7, r7.w, %s, -r7\n", n);
}

}  // namespace

// Each count must cover the highest register EmitTextureOutputs or EmitTangentLighting reads for
// that effect: effect 11 reads e to e + 5, hence 6. An effect beyond the table needs none and
// copies its texture sets through.
RwUInt32 RpD3D9VertexShaderEffectRegisterCount(RwUInt32 effect)
{
    static const RwUInt32 counts[12] = {0, 2, 2, 4, 0, 0, 2, 2, 0, 2, 4, 6};
    return effect < 12 ? counts[effect] : 0;
}

namespace {

// The constant registers the shader reads, placed after the lights' blocks.
struct Registers {
    RwUInt32 pointStart, spotStart;  // the point and spot light blocks
    RwUInt32 k, g, m, b, e;          // material colour, fog, morph weights, bones, effect
};

// The shape of the shader the key asks for at the capability in force; false for a key no
// vertex can have.
bool ReadShape(RwUInt32 key, Shape *shape)
{
    Shape &s = *shape;
    s.nd = rpD3D9VSKeyGet(key, rpVSKEYDIRECTIONAL, 4);
    s.np = rpD3D9VSKeyGet(key, rpVSKEYPOINT, 4);
    s.ns = rpD3D9VSKeyGet(key, rpVSKEYSPOT, 4);
    s.nt = rpD3D9VSKeyGet(key, rpVSKEYTEXCOORDS, 4);
    s.morph = rpD3D9VSKeyGet(key, rpVSKEYMORPH, 1) != 0;
    s.nw = rpD3D9VSKeyGet(key, rpVSKEYWEIGHTS, 3);
    s.prelit = rpD3D9VSKeyGet(key, rpVSKEYPRELIT, 1) != 0;
    const bool normals = rpD3D9VSKeyGet(key, rpVSKEYNORMALS, 1) != 0;
    s.normalise = rpD3D9VSKeyGet(key, rpVSKEYNORMALIZE, 1) != 0;
    s.modulate = rpD3D9VSKeyGet(key, rpVSKEYMODULATE, 1) != 0;
    s.fog = rpD3D9VSKeyGet(key, rpVSKEYFOG, 2);
    s.effect = rpD3D9VSKeyGet(key, rpVSKEYEFFECT, 6);
    s.level = RpD3D9VertexShaderGetLevel();
    s.wFog = RpD3D9VertexShaderGetWFog() != 0;
    const RwUInt32 lights = s.nd + s.np + s.ns;
    const bool normalEffect = s.effect == 1 || s.effect == 2 || s.effect == 3 || (s.effect >= 8 && s.effect <= 11);
    // Normals the text would not read are dropped here, so no declaration, morph or skinning lines
    // are spent on them.
    s.normalsUsed = normals && (lights > 0 || normalEffect);
    s.tangent = s.normalsUsed && (s.effect == 8 || s.effect == 9);
    s.skinned = s.nw > 0;
    // A vertex has at most eight texture sets (v5..v12) and four blend weights.
    return s.nt <= 8 && s.nw <= 4;
}

// The registers in order, and the layout record that tells the renderer where they are; false
// when they do not fit the device.
bool AllocateRegisters(const Shape &s, Registers *registers, RpD3D9VertexShaderLayout *layout)
{
    const RwUInt32 maxConstants = RpD3D9VertexShaderGetMaxConstants();
    // c0 to c3 hold the position transform and c4 the starting colour; the light blocks follow
    // from c5. With one directional and two point lights, pointStart is 7 and the next free
    // register is 12.
    RwUInt32 r = 5 + 2 * s.nd;
    RwUInt32 pointStart = rpD3D9VSNOREGISTER, spotStart = rpD3D9VSNOREGISTER;
    if (s.np > 0) {
        pointStart = r;
        r += ((s.np + 3) >> 2) + 2 * s.np;
    }
    if (s.ns > 0) {
        spotStart = r;
        r += ((s.ns + 3) >> 2) + 4 * s.ns;
    }
    RpD3D9VertexShaderLayout &l = *layout;
    l.materialColor = l.fog = l.effect = l.morph = l.bones = rpD3D9VSNOREGISTER;
    l.unused[0] = l.unused[1] = l.unused[2] = rpD3D9VSNOREGISTER;
    const RwUInt32 k = s.modulate ? r++ : rpD3D9VSNOREGISTER;
    const RwUInt32 g = s.fog != 0 && !s.wFog ? r++ : rpD3D9VSNOREGISTER;
    const RwUInt32 m = s.morph ? r++ : rpD3D9VSNOREGISTER;
    const RwUInt32 b = s.skinned ? r : rpD3D9VSNOREGISTER;
    const RwUInt32 effectCount = RpD3D9VertexShaderEffectRegisterCount(s.effect);
    RwUInt32 e = rpD3D9VSNOREGISTER;
    if (effectCount != 0) {
        if (s.skinned) {
            // A skinned key puts its effect block at the very top so that the bone range below
            // stays unbroken: with 256 registers and effect 11, e is 250. Too small a device gives
            // 0, which the check below refuses.
            e = maxConstants >= effectCount ? maxConstants - effectCount : 0;
        } else {
            e = r;
            r += effectCount;
        }
    }
    // Refused like an unsupported key: blocks beyond the device's registers (a skinned key
    // needs room for at least one bone matrix below the effect block).
    const RwUInt32 top = s.skinned ? (effectCount != 0 ? e : maxConstants) : maxConstants;
    // The 0xFF limit is there because the layout record stores register numbers as bytes.
    if (r + (s.skinned ? 3 : 0) > top || r > 0xFF) {
        return false;
    }
    l.materialColor = static_cast<RwUInt8>(k);
    l.fog = static_cast<RwUInt8>(g);
    l.morph = static_cast<RwUInt8>(m);
    l.bones = static_cast<RwUInt8>(b);
    l.effect = static_cast<RwUInt8>(e);
    *registers = Registers{pointStart, spotStart, k, g, m, b, e};
    return true;
}

void EmitDeclarations(const Shape &s)
{
    const RwUInt32 nw = s.nw;
    Emit("dcl_position0 v0\n");
    // One weight counts as full influence, so that case declares indices but no weights.
    if (nw >= 2) {
        Emit("dcl_blendweight0 v1\n");
    }
    if (nw >= 1) {
        Emit("dcl_blendindices0 v2\n");
    }
    if (s.prelit) {
        Emit("dcl_color0 v4\n");
    }
    if (s.normalsUsed) {
        Emit("dcl_normal0 v3\n");
    }
    if (s.tangent) {
        Emit("dcl_tangent0 v13\n");
    }
    // Effects 4 and 7 read the second set alone; the declarations here have to cover the inputs
    // EmitTextureOutputs and EmitTangentLighting read.
    if (s.effect == 4 || s.effect == 7) {
        if (s.nt >= 2) {
            Emit("dcl_texcoord1 v6\n");
        }
    } else if (s.effect == 8 || s.effect == 9 || s.effect == 0 || s.effect > 11) {
        for (RwUInt32 n = 0; n < s.nt; ++n) {
            Emit("dcl_texcoord%u v%u\n", n, 5 + n);
        }
    } else if (s.nt >= 1) {
        Emit("dcl_texcoord0 v5\n");
    }
    if (s.morph) {
        Emit("dcl_position1 v14\n");
        if (s.normalsUsed) {
            Emit("dcl_normal1 v15\n");
        }
    }
}

// Blends the (morphed) position and normal by the bone matrices into r3 and r5.
void EmitSkinning(const Shape &s, RwUInt32 b, const char *p, const char *n)
{
    const RwUInt32 nw = s.nw;
    if (s.skinned) {
        if (nw == 1) {
            // vs_1_1 loads the address register with mov and has just a0.x; later models need
            // mova. The index is added to a register number unscaled, so v2 must hold offsets in
            // registers: a bone at offset 12 is read from c[b + 12] to c[b + 14].
            Emit(s.level == 10 ? "mov a0.x, v2.x\n" : "mova a0.x, v2.x\n");
            Emit("m4x3 r3.xyz, %s, c[a0.x + %d]\n", p, b);
            if (s.normalsUsed) {
                Emit("m3x3 r5.xyz, %s, c[a0.x + %d]\n", n, b);
            }
        } else if (s.normalsUsed) {
            // With normals the matrices themselves are blended, row by row into r8 to r10, so
            // position and normal share one result. EmitTangentLighting reads those rows again for
            // the tangent, so nothing in between may overwrite them.
            if (s.level != 10) {
                Emit("mova a0.%s, v2\n", kMasks[nw]);
            }
            for (RwUInt32 w = 0; w < nw; ++w) {
                const char c = kComponents[w];
                if (s.level == 10) {
                    Emit("mov a0.x, v2.%c\n", c);
                    if (w == 0) {
                        Emit("mul r8, v1.%c, c[a0.x + %d]\n", c, b);
                        Emit("mul r9, v1.%c, c[a0.x + %d]\n", c, b + 1);
                        Emit("mul r10, v1.%c, c[a0.x + %d]\n", c, b + 2);
                    } else {
                        Emit("mad r8, v1.%c, c[a0.x + %d], r8\n", c, b);
                        Emit("mad r9, v1.%c, c[a0.x + %d], r9\n", c, b + 1);
                        Emit("mad r10, v1.%c, c[a0.x + %d], r10\n", c, b + 2);
                    }
                } else if (w == 0) {
                    Emit("mul r8, v1.%c, c[a0.%c + %d]\n", c, c, b);
                    Emit("mul r9, v1.%c, c[a0.%c + %d]\n", c, c, b + 1);
                    Emit("mul r10, v1.%c, c[a0.%c + %d]\n", c, c, b + 2);
                } else {
                    Emit("mad r8, v1.%c, c[a0.%c + %d], r8\n", c, c, b);
                    Emit("mad r9, v1.%c, c[a0.%c + %d], r9\n", c, c, b + 1);
                    Emit("mad r10, v1.%c, c[a0.%c + %d], r10\n", c, c, b + 2);
                }
            }
            Emit("m4x3 r3.xyz, %s, r8\n", p);
            Emit("m3x3 r5.xyz, %s, r8\n", n);
        } else {
            if (s.level != 10) {
                Emit("mova a0.%s, v2\n", kMasks[nw]);
            }
            // Without normals the position is transformed by each bone and the weighted results
            // are added up in r3; r5 serves as scratch because no normal needs it.
            for (RwUInt32 w = 0; w < nw; ++w) {
                const char c = kComponents[w];
                if (s.level == 10) {
                    Emit("mov a0.x, v2.%c\n", c);
                    Emit("m4x3 r5.xyz, %s, c[a0.x + %d]\n", p, b);
                } else {
                    Emit("m4x3 r5.xyz, %s, c[a0.%c + %d]\n", p, c, b);
                }
                if (w == 0) {
                    Emit("mul r3.xyz, v1.%c, r5.xyz\n", c);
                } else {
                    Emit("mad r3.xyz, v1.%c, r5.xyz, r3.xyz\n", c);
                }
            }
        }
    }
}

// The morph targets, the skinning and the transformed position; the registers that hold the
// position and the normal from here on.
void EmitPosition(const Shape &s, const Registers &registers, const char **position, const char **normal)
{
    const RwUInt32 m = registers.m;
    const char *p = "v0";
    const char *n = "v3";
    if (s.morph && !s.skinned) {
        Emit("mul r3, v0, c[%d].x\n", m);
        Emit("mad r3, v14, c[%d].y, r3\n", m);
        p = "r3";
        if (s.normalsUsed) {
            Emit("mul r5, v3, c[%d].x\n", m);
            Emit("mad r5, v15, c[%d].y, r5\n", m);
            n = "r5";
        }
    } else if (s.morph) {
        // Skinning writes r3 and r5 while it still reads its inputs, so the morphed values wait in
        // r2 and r4.
        Emit("mul r2, v0, c[%d].x\n", m);
        Emit("mad r2, v14, c[%d].y, r2\n", m);
        p = "r2";
        if (s.normalsUsed) {
            Emit("mul r4, v3, c[%d].x\n", m);
            Emit("mad r4, v15, c[%d].y, r4\n", m);
            n = "r4";
        }
    }
    EmitSkinning(s, registers.b, p, n);
    if (s.morph || s.skinned) {
        p = "r3";
        if (s.normalsUsed && s.skinned) {
            n = "r5";
        }
        // m4x3 leaves w unwritten and the morph scales it, so it is taken from the vertex again
        // before the full transform.
        Emit("mov r3.w, v0.w\n");
        Emit("m4x4 oPos.xyzw, r3, c[0]\n");
    } else {
        Emit("m4x4 oPos.xyzw, v0, c[0]\n");
    }
    *position = p;
    *normal = n;
}

void EmitFog(const Shape &s, RwUInt32 g, const char *p)
{
    if (s.fog != 0) {
        if (s.wFog) {
            Emit("dp4 oFog, %s, c[3]\n", p);
        } else {
            Emit("dp4 r0.w, %s, c[3]\n", p);
            // vs_1_1's expp leaves 1 in w and the power in z; later models replicate it.
            const char *power = s.level == 10 ? "z" : "w";
            if (s.fog == 1) {
                // Linear fog: a scale and an offset on the depth, so with x = -0.01 and y = 1.5 a
                // depth of 100 gives 0.5.
                Emit("mad oFog, r0.w, c[%d].x, c[%d].y\n", g, g);
            } else {
                // Exponential fog as 1 / 2^(depth * x), with the exponent squared for mode 3. With
                // x = 0.01 a depth of 200 gives 2^2 = 4 and fog 0.25; in mode 3 it is 2^4 = 16 and
                // 0.0625.
                Emit("mul r0.w, r0.w, c[%d].x\n", g);
                if (s.fog == 3) {
                    Emit("mul r0.w, r0.w, r0.w\n");
                }
                Emit("expp r0.%s, r0.w\n", power);
                Emit("rcp oFog, r0.%s\n", power);
            }
        }
    }
}

// From the vertex to a point or spot light (its position in the register): the vector into r7,
// its inverse length into r1 and its dot product with the normal into r6, in one component.
void EmitLightVector(char c, RwUInt32 position, const char *p, const char *n)
{
    // The light's position is taken from the vertex, so r7 points away from the light and the dot
    // product is negative on lit faces; the callers negate it. r7 is not normalised, so r6 still
    // carries the distance as a factor.
    Emit("add r7.xyz, -c[%d].xyz, %s.xyz\n", position, p);
    Emit("dp3 r1.%c, r7, r7\n", c);
    Emit("rsq r1.%c, r1.%c\n", c, c);
    Emit("dp3 r6.%c, %s, r7\n", c, n);
}

// Directional, point and spot lights summed into the diffuse colour.
void EmitStandardLighting(const Shape &s, const Registers &registers, const char *p, const char *n)
{
    const RwUInt32 lights = s.nd + s.np + s.ns;
    const RwUInt32 k = registers.k, pointStart = registers.pointStart, spotStart = registers.spotStart;
    if (s.normalsUsed && lights > 0) {
        Emit(s.prelit ? "add r11, v4, c[4]\n" : "mov r11, c[4]\n");
        ColourLines colour{lights, s.modulate};
        for (RwUInt32 first = 0; first < s.nd; first += 4) {
            const RwUInt32 count = s.nd - first < 4 ? s.nd - first : 4;
            for (RwUInt32 i = 0; i < count; ++i) {
                Emit("dp3 r6.%c, c[%d], %s\n", kComponents[i], 5 + 2 * (first + i), n);
            }
            // Negated because a lit face gives a negative dot product. c[5].w is the lower limit
            // and has to be 0 for faces turned away to get no light.
            Emit("max r6.%s, c[5].w, -r6.%s\n", kMasks[count], kMasks[count]);
            for (RwUInt32 i = 0; i < count; ++i) {
                colour.Line(6 + 2 * (first + i), i);
            }
        }
        // Each group of up to four starts at q with a register of one inverse range per light,
        // then position and colour for each light in turn.
        RwUInt32 q = pointStart;
        for (RwUInt32 first = 0; first < s.np; first += 4) {
            const RwUInt32 count = s.np - first < 4 ? s.np - first : 4;
            const char *mask = kMasks[count];
            for (RwUInt32 i = 0; i < count; ++i) {
                const char c = kComponents[i];
                EmitLightVector(c, q + 2 * i + 1, p, n);
            }
            // The falloff: r6 holds cosine times distance d, and multiplying by 1/d - 1/range
            // gives cosine * (1 - d/range). With a range of 10 and d = 4 the factor is 4 * (0.25 -
            // 0.1) = 0.6. Past the range the max makes the difference 0.
            Emit("max r8.%s, c[%d].%s, r1.%s\n", mask, q, mask, mask);
            Emit("max r6.%s, c[%d].wwww, -r6.%s\n", mask, q + 1, mask);
            Emit("add r8.%s, -c[%d].%s, r8.%s\n", mask, q, mask, mask);
            Emit("mul r6.%s, r6.%s, r8.%s\n", mask, mask, mask);
            for (RwUInt32 i = 0; i < count; ++i) {
                colour.Line(q + 2 * i + 2, i);
            }
            q += 2 * count + 1;
        }
        RwUInt32 sp = spotStart;
        for (RwUInt32 first = 0; first < s.ns; first += 4) {
            const RwUInt32 count = s.ns - first < 4 ? s.ns - first : 4;
            const char *mask = kMasks[count];
            for (RwUInt32 i = 0; i < count; ++i) {
                const char c = kComponents[i];
                EmitLightVector(c, sp + 4 * i + 1, p, n);
                // Done after EmitLightVector, whose dot product needs the unnormalised vector for
                // the falloff; the cone test needs unit length.
                Emit("mul r7.xyz, r7.xyz, r1.%c\n", c);
                Emit("dp3 r7.w, r7, c[%d]\n", sp + 4 * i + 2);
                // Cone factor, cosine * x + y: with x = 5 and y = -4 a cosine of 0.9 gives 0.5,
                // and one below 0.8 goes negative and is raised to the limit by the max on r9. No
                // upper limit is applied.
                Emit("mad r9.%c, r7.w, c[%d].x, c[%d].y\n", c, sp + 4 * i + 3, sp + 4 * i + 3);
            }
            Emit("max r8.%s, c[%d].%s, r1.%s\n", mask, sp, mask, mask);
            Emit("max r9.%s, c[%d].wwww, r9.%s\n", mask, sp + 1, mask);
            Emit("max r6.%s, c[%d].wwww, -r6.%s\n", mask, sp + 1, mask);
            Emit("add r8.%s, -c[%d].%s, r8.%s\n", mask, sp, mask, mask);
            Emit("mul r6.%s, r6.%s, r8.%s\n", mask, mask, mask);
            Emit("mul r6.%s, r6.%s, r9.%s\n", mask, mask, mask);
            for (RwUInt32 i = 0; i < count; ++i) {
                colour.Line(sp + 4 * i + 4, i);
            }
            sp += 4 * count + 1;
        }
        if (s.modulate) {
            Emit("mul oD0, r11, c[%d]\n", k);
        }
    } else if (s.modulate) {
        Emit(s.prelit ? "add r11, v4, c[4]\n" : "mov r11, c[4]\n");
        Emit("mul oD0, r11, c[%d]\n", k);
    } else {
        Emit(s.prelit ? "add oD0, v4, c[4]\n" : "mov oD0, c[4]\n");
    }
}

// The first light in tangent space (r4 tangent, r2 binormal, r1 the light), for bump mapping.
void EmitTangentLighting(const Shape &s, const Registers &registers, const char *p, const char *n)
{
    const RwUInt32 nw = s.nw, b = registers.b, e = registers.e;
    if (s.skinned) {
        if (nw == 1) {
            // Relies on a0.x still holding the index EmitSkinning loaded, as the branch below
            // relies on r8 to r10.
            Emit("m3x3 r4.xyz, v13, c[a0.x + %d]\n", b);
        } else {
            Emit("m3x3 r4.xyz, v13, r8\n");
        }
        if (s.normalise) {
            Emit("dp3 r4.w, r4, r4\n");
            Emit("rsq r4.w, r4.w\n");
            Emit("mul r4.xyz, r4, r4.w\n");
        }
        // A value is not less than itself, so this puts 0 in w without a constant. The products
        // below read all four components, so w must be written.
        Emit("slt r4.w, v13.w, v13.w\n");
    } else {
        Emit("mov r4, v13\n");
    }
    if (s.morph || s.skinned) {
        Emit("mov %s.w, v3.w\n", n);
    }
    // Binormal as tangent cross normal, in this order: (1, 0, 0) and (0, 0, 1) give (0, -1, 0).
    // Swapping the operands would flip its sign.
    Emit("mul r2, r4.zxyw, %s.yzxw\n", n);
    Emit("mad r2, r4.yzxw, %s.zxyw, -r2\n", n);
    if (s.normalise) {
        Emit("dp3 r2.w, r2, r2\n");
        Emit("rsq r2.w, r2.w\n");
        Emit("mul r2.xyz, r2, r2.w\n");
    }
    if (s.prelit) {
        Emit("mov oD0, v4\n");
    }
    const char *bias = nullptr;
    if (s.nd > 0) {
        // Only the first directional light counts here, and c[5].w is not a lower limit but the
        // scale and bias: 0.5 takes -1..1 to 0..1.
        Emit("dp3 r1.x, c[5], r4\n");
        Emit("dp3 r1.y, c[5], r2\n");
        Emit("dp3 r1.z, c[5], %s\n", n);
        Emit("dp3 r1.w, r1, r1\n");
        Emit("rsq r1.w, r1.w\n");
        Emit("mul r1.xyz, r1, r1.w\n");
        bias = "w";
    } else if (s.np > 0 || s.ns > 0) {
        // With no directional lights the first block starts at c5, so c6 is the light's position;
        // point lights come before spots. This vector points to the light, the reverse of
        // EmitLightVector.
        Emit("add r7.xyz, c[1 + 5].xyz, -%s.xyz\n", p);
        Emit("dp3 r7.w, r7, r7\n");
        Emit("rsq r7.w, r7.w\n");
        Emit("mul r7.xyz, r7, r7.w\n");
        if (s.np == 0) {
            Emit("dp3 r9.w, r7, c[2 + 5]\n");
            Emit("mad r9.w, r9.w, c[3 + 5].x, c[3 + 5].y\n");
        }
        Emit("rcp r7.w, r7.w\n");
        // rcp turned the inverse length back into the distance, which gets a scale, an offset and
        // a lower limit: x = -0.1 and y = 1 give 0.6 at distance 4.
        Emit("mad r7.w, r7.w, c[5].x, c[5].y\n");
        Emit("max r7.w, r7.w, c[5].w\n");
        if (s.np == 0) {
            Emit("max r9.w, r9.w, c[5].w\n");
        }
        Emit("dp3 r1.x, r7, r4\n");
        Emit("dp3 r1.y, r7, r2\n");
        Emit("dp3 r1.z, r7, %s\n", n);
        Emit("dp3 r1.w, r1, r1\n");
        Emit("rsq r1.w, r1.w\n");
        Emit("mul r1.xyz, r1, r1.w\n");
        // Scaled after normalising, so the vector's length carries the light's strength.
        Emit("mul r1.xyz, r1, r7.w\n");
        if (s.np == 0) {
            Emit("mul r1.xyz, r1, r9.w\n");
        }
        bias = "z";
    }
    if (bias) {
        // Effect 9 fills oT2 and oT3 with its own rows, so its light vector goes out as a colour,
        // in oD1 when oD0 already holds the vertex colour.
        if (s.effect == 8) {
            Emit("mad oT2.xyz, r1, c[5].%s, c[5].%s\n", bias, bias);
        } else {
            Emit("mad %s.xyz, r1, c[5].%s, c[5].%s\n", s.prelit ? "oD1" : "oD0", bias, bias);
        }
    }
    if (s.effect == 9) {
        Emit("dp3 oT2.x, c[%d], r4\n", e);
        Emit("dp3 oT2.y, c[%d], r2\n", e);
        Emit("dp3 oT2.z, c[%d], %s\n", e, n);
        Emit("dp3 oT3.x, c[%d], r4\n", e + 1);
        Emit("dp3 oT3.y, c[%d], r2\n", e + 1);
        Emit("dp3 oT3.z, c[%d], %s\n", e + 1, n);
    }
    // Stage 0 gets the last texture set (two sets give v6) and stage 1 the first; the key must
    // have at least one set.
    Emit("mov oT0.xy, v%d\n", 4 + s.nt);
    Emit("mov oT1.xy, v5\n");
}

void EmitTextureOutputs(const Shape &s, RwUInt32 e, const char *p, const char *n)
{
    switch (s.effect) {
    case 1:
        EffectOneLines(n, e);
        break;
    case 2:
        if (s.nt == 0) {
            Emit("dp4 oT0.x, %s, c[%d]\n", n, e);
            Emit("dp4 oT0.y, %s, c[%d]\n", n, e + 1);
        } else {
            Emit("mov oT0.xy, v5\n");
            Emit("dp4 oT1.x, %s, c[%d]\n", n, e);
            Emit("dp4 oT1.y, %s, c[%d]\n", n, e + 1);
        }
        break;
    case 3:
        Emit("dp4 oT2.x, %s, c[%d]\n", n, e + 2);
        Emit("dp4 oT2.y, %s, c[%d]\n", n, e + 3);
        EffectOneLines(n, e);
        break;
    case 4:
        Emit("mov oT0.xy, v6\n");
        break;
    case 5:
        Emit("mov oT0.xy, v5\n");
        Emit("mov oT1.xy, v5\n");
        break;
    case 6:
    case 7:
        // A texture coordinate stored with two components reads as (u, v, 0, 1), so the w of each
        // constant row adds a translation.
        Emit("dp4 oT0.x, %s, c[%d]\n", s.effect == 6 ? "v5" : "v6", e);
        Emit("dp4 oT0.y, %s, c[%d]\n", s.effect == 6 ? "v5" : "v6", e + 1);
        break;
    case 8:
    case 9:
        break;
    case 10:
        ReflectionLines(p, n, e);
        if (s.nt == 0) {
            Emit("dp3 oT0.x, r7, c[%d]\n", e + 1);
            Emit("dp3 oT0.y, r7, c[%d]\n", e + 2);
            Emit("dp3 oT0.z, r7, c[%d]\n", e + 3);
        } else {
            Emit("mov oT0.xy, v5\n");
            Emit("dp3 oT1.x, r7, c[%d]\n", e + 1);
            Emit("dp3 oT1.y, r7, c[%d]\n", e + 2);
            Emit("dp3 oT1.z, r7, c[%d]\n", e + 3);
        }
        break;
    case 11:
        EffectOneLines(n, e);
        // The six registers split into two offset rows, the eye position at e + 2 and three rows
        // for the reflection.
        ReflectionLines(p, n, e + 2);
        Emit("dp3 oT2.x, r7, c[%d]\n", e + 3);
        Emit("dp3 oT2.y, r7, c[%d]\n", e + 4);
        Emit("dp3 oT2.z, r7, c[%d]\n", e + 5);
        break;
    default:
        for (RwUInt32 set = 0; set < s.nt; ++set) {
            Emit("mov oT%u.xy, v%u\n", set, 5 + set);
        }
        break;
    }
}

}  // namespace

// Returns null and leaves layout and length untouched for a refused key. The text lies in the
// shared buffer and lasts until the next call, so use it first.
const char *RpD3D9VertexShaderGenerateText(const RwUInt32 *keyPointer, RpD3D9VertexShaderLayout *layout,
                                           RwUInt32 *length)
{
    Shape s{};
    Registers r{};
    RpD3D9VertexShaderLayout l;
    if (!ReadShape(*keyPointer, &s) || !AllocateRegisters(s, &r, &l)) {
        return nullptr;
    }
    textEnd = 0;
    text[0] = '\0';
    // 1. Version.
    Emit(s.level == 10 ? "vs_1_1\n" : s.level == 20 ? "vs_2_0\n" : "vs_2_x\n");
    // 2. Declarations.
    EmitDeclarations(s);
    // 3. Position.
    const char *p = nullptr;
    const char *n = nullptr;
    EmitPosition(s, r, &p, &n);
    // 4. Fog.
    EmitFog(s, r.g, p);
    // 5. Normalisation.
    if (s.normalsUsed && s.normalise) {
        // The result goes to r5 because n may name the input register v3, which cannot be written.
        Emit("dp3 r5.w, %s, %s\n", n, n);
        Emit("rsq r5.w, r5.w\n");
        Emit("mul r5.xyz, %s, r5.w\n", n);
        n = "r5";
    }
    // 6. Lighting: the standard path, or 7. the tangent path.
    if (!s.tangent) {
        EmitStandardLighting(s, r, p, n);
    } else {
        EmitTangentLighting(s, r, p, n);
    }
    // 8. Texture outputs.
    EmitTextureOutputs(s, r.e, p, n);
    if (layout) {
        *layout = l;
    }
    if (length) {
        *length = static_cast<RwUInt32>(textEnd);
    }
    return text.data();
}
