// The math library: C library functions in double precision, results stored as floats;
// `random' draws from the program-wide generator.
#include <cmath>
#include <cstdint>

#include "script/auxlib.h"
#include "script/debug.h"
#include "script/libraries.h"

namespace {

// Each script function reads its arguments from the stack, pushes any results and returns how many
// it pushed, mostly through Arg and Push. scr_mathlibopen publishes them from kMathLib. Random and
// RandomSeed go through ScriptRandom and ScriptRandomSeed, which other code can call too, so a
// draw or reseed anywhere moves the one sequence kept in this state. It starts at 1, so a run that
// never seeds repeats the same draws.
uint32_t g_randomState = 1;

// Narrows to scr_Number only here, after the work in double, and returns 1 so that a one-result
// function can return the call itself.
int Push(scr_State *L, double x)
{
    scr_pushnumber(L, scr_Number(x));
    return 1;
}
double Arg(scr_State *L, int n) { return double(scrL_checknumber(L, n)); }

int Abs(scr_State *L) { return Push(L, std::fabs(Arg(L, 1))); }
int Sin(scr_State *L) { return Push(L, std::sin(Arg(L, 1))); }
int Cos(scr_State *L) { return Push(L, std::cos(Arg(L, 1))); }
int Tan(scr_State *L) { return Push(L, std::tan(Arg(L, 1))); }
int Asin(scr_State *L) { return Push(L, std::asin(Arg(L, 1))); }
int Acos(scr_State *L) { return Push(L, std::acos(Arg(L, 1))); }
int Atan(scr_State *L) { return Push(L, std::atan2(Arg(L, 1), 1.0)); }
int Atan2(scr_State *L) { return Push(L, std::atan2(Arg(L, 1), Arg(L, 2))); }
int Ceil(scr_State *L) { return Push(L, std::ceil(Arg(L, 1))); }
int Floor(scr_State *L) { return Push(L, std::floor(Arg(L, 1))); }
// The result takes the sign of the dividend: mod(-5, 3) is -2, not 1.
int Mod(scr_State *L) { return Push(L, std::fmod(Arg(L, 1), Arg(L, 2))); }
int Sqrt(scr_State *L) { return Push(L, std::sqrt(Arg(L, 1))); }
int Pow(scr_State *L) { return Push(L, std::pow(Arg(L, 1), Arg(L, 2))); }
int Log(scr_State *L) { return Push(L, std::log(Arg(L, 1))); }
int Log10(scr_State *L) { return Push(L, std::log10(Arg(L, 1))); }
int Exp(scr_State *L) { return Push(L, std::exp(Arg(L, 1))); }
int Deg(scr_State *L) { return Push(L, Arg(L, 1) * 57.29577951308232); }
int Rad(scr_State *L) { return Push(L, Arg(L, 1) * 0.017453292519943295); }

// Two results, fraction then exponent, so Push's count is ignored: 8 gives 0.5 and 4, which Ldexp
// turns back into 8.
int Frexp(scr_State *L)
{
    int e;
    Push(L, std::frexp(Arg(L, 1), &e));
    scr_pushnumber(L, scr_Number(e));
    return 2;
}

int Ldexp(scr_State *L) { return Push(L, std::ldexp(Arg(L, 1), scrL_checkint(L, 2))); }

int Min(scr_State *L)
{
    const int n = scr_gettop(L);
    // Read outside the loop so that a call with no arguments is an error. A NaN here stays the
    // result, while a later NaN is passed over, since comparing with it is false.
    scr_Number dmin = scrL_checknumber(L, 1);
    scrDebug_chargebudget(L, n);  // each argument read and compared
    for (int i = 2; i <= n; i++) {
        const scr_Number d = scrL_checknumber(L, i);
        if (d < dmin)
            dmin = d;
    }
    scr_pushnumber(L, dmin);
    return 1;
}

int Max(scr_State *L)
{
    const int n = scr_gettop(L);
    scr_Number dmax = scrL_checknumber(L, 1);
    scrDebug_chargebudget(L, n);  // each argument read and compared
    for (int i = 2; i <= n; i++) {
        const scr_Number d = scrL_checknumber(L, i);
        if (d > dmax)
            dmax = d;
    }
    scr_pushnumber(L, dmax);
    return 1;
}

int Random(scr_State *L)
{
    // The float nearest to 1/32767 (bit pattern 0x38000100), so 0 <= r < 1.
    const scr_Number r = scr_Number(ScriptRandom() % 32767) * (1.0f / 32767.0f);
    // The draw is already made, so a call that fails below still advances the generator.
    switch (scr_gettop(L)) {
    case 0:
        scr_pushnumber(L, r);
        break;
    case 1: {
        const int u = scrL_checkint(L, 1);
        scrL_argcheck(L, 1 <= u, 1, "interval is empty");
        // With u = 6, r = 0.5 gives floor(3.0) + 1 = 4, and the largest r gives 5 + 1 = 6. There
        // are only 32767 values of r, so a wider interval has numbers that never come up.
        scr_pushnumber(L, scr_Number(std::floor(double(r * scr_Number(u))) + 1));
        break;
    }
    case 2: {
        const int l = scrL_checkint(L, 1);
        const int u = scrL_checkint(L, 2);
        scrL_argcheck(L, l <= u, 2, "interval is empty");
        // Widened before subtracting, as the full int range spans 4294967296, which an int can't
        // hold.
        const scr_Number span = scr_Number(int64_t(u) - l + 1);
        scr_pushnumber(L, scr_Number(std::floor(double(r * span)) + l));
        break;
    }
    default:
        return scrL_error(L, "wrong number of arguments");
    }
    return 1;
}

int RandomSeed(scr_State *L)
{
    ScriptRandomSeed(unsigned(scrL_checkint(L, 1)));
    return 0;
}

const scrL_reg kMathLib[] = {{"abs", Abs},      {"sin", Sin},     {"cos", Cos},       {"tan", Tan},
                             {"asin", Asin},    {"acos", Acos},   {"atan", Atan},     {"atan2", Atan2},
                             {"ceil", Ceil},    {"floor", Floor}, {"mod", Mod},       {"frexp", Frexp},
                             {"ldexp", Ldexp},  {"sqrt", Sqrt},   {"min", Min},       {"max", Max},
                             {"log", Log},      {"log10", Log10}, {"exp", Exp},       {"deg", Deg},
                             {"pow", Pow},      {"rad", Rad},     {"random", Random}, {"randomseed", RandomSeed},
                             {nullptr, nullptr}};

}  // namespace

// The product wraps modulo 2^32 by unsigned arithmetic. Bits 16 to 30 are returned, as the low
// bits of such a generator repeat soonest: state 1 becomes 2745024, which yields 41.
int ScriptRandom()
{
    g_randomState = g_randomState * 214013u + 2531011u;
    return int((g_randomState >> 16) & 0x7FFF);
}

void ScriptRandomSeed(unsigned int seed) { g_randomState = seed; }

int scr_mathlibopen(scr_State *L)
{
    scrL_openlib(L, "math", kMathLib, 0);
    scr_pushstring(L, "pi");
    scr_pushnumber(L, 3.14159265358979323846f);
    scr_settable(L, -3);
    scr_pushstring(L, "__pow");  // the `^' operator calls the same function as math.pow
    scr_pushstring(L, "pow");
    // The key "pow" is replaced by its function, leaving "__pow" and the function for the next
    // settable, and the library table as the one result.
    scr_gettable(L, -3);
    scr_settable(L, SCR_GLOBALSINDEX);
    return 1;
}
