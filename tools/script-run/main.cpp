// script-run: runs a script file (source or precompiled) with the full library set,
// compiles it to a precompiled chunk (-c OUT), or lists its compiled code (-l). The state
// runs under a memory limit (--memory-limit BYTES, by default the interpreter's default),
// so a runaway script ends with "not enough memory". A script runs as long as it likes
// unless --budget INSTRUCTIONS gives it an instruction budget ("script ran too long"). Both
// counts may be written with a power of ten ("1e8"), as long as they name a whole number.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "script/auxlib.h"
#include "script/libraries.h"
#include "script/object.h"
#include "tools/script-run/listing.h"

namespace {

void PrintToStdout(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
}

int Usage()
{
    std::fprintf(stderr, "usage: script-run [--memory-limit BYTES] [--budget INSTRUCTIONS] FILE [ARGS...]\n"
                         "       script-run [--memory-limit BYTES] -c OUT FILE   write FILE compiled to OUT\n"
                         "       script-run [--memory-limit BYTES] -l FILE       list FILE's compiled code\n");
    return 2;
}

const char *Message(scr_State *L)
{
    const char *msg = scr_tostring(L, -1);
    return msg != nullptr ? msg : "(error object is not a string)";
}

// Loads the file as a function on the stack; false (message printed) when it fails.
bool Load(scr_State *L, const char *file)
{
    if (scrL_loadfile(L, file) == 0)
        return true;
    std::fprintf(stderr, "%s\n", Message(L));
    return false;
}

int Writer(scr_State *, const void *p, size_t size, void *data)
{
    return std::fwrite(p, 1, size, static_cast<FILE *>(data)) == size ? 0 : 1;
}

int Compile(scr_State *L, const char *out, const char *file)
{
    if (!Load(L, file))
        return 1;
    FILE *f = std::fopen(out, "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    scr_dump(L, Writer, f);
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    return 0;
}

int List(scr_State *L, const char *file)
{
    if (!Load(L, file))
        return 1;
    const LClosure *cl = static_cast<const LClosure *>(scr_topointer(L, -1));
    std::string text;
    ListFunction(cl->p, text);
    std::fputs(text.c_str(), stdout);
    return 0;
}

int Run(scr_State *L, int argc, char **argv)
{
    // The global "arg": arg[0] is the script, then its arguments.
    scr_newtable(L);
    for (int i = 1; i < argc; i++) {
        scr_pushstring(L, argv[i]);
        scr_rawseti(L, -2, i - 1);
    }
    scr_pushstring(L, "n");
    scr_pushnumber(L, scr_Number(argc - 2));
    scr_rawset(L, -3);
    scr_pushstring(L, "arg");
    scr_insert(L, -2);
    scr_settable(L, SCR_GLOBALSINDEX);

    if (!Load(L, argv[1]))
        return 1;
    if (scr_pcall(L, 0, 0, 0) != 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", Message(L));
        return 1;
    }
    return 0;
}

// What a count on the command line reads as.
enum class CountText { kCount, kNotANumber, kNotWhole, kNotAboveZero, kTooLarge };

// A count written in decimal digits, with a fraction and a power of ten if the writer likes
// ("100000000", "1e8", "2.5E6", "1.0e+7"), as long as what it names is a whole number above 0
// and at most max. The digits are shifted as text, so no rounding makes a fraction whole.
CountText ParseCount(const char *text, uint64_t max, uint64_t *count)
{
    const char *p = text;
    std::string digits;
    while (*p >= '0' && *p <= '9')
        digits += *p++;
    if (digits.empty())
        return CountText::kNotANumber;
    int64_t scale = 0;  // the power of ten the digits are multiplied by
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p, --scale)
            digits += *p;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        if (*p < '0' || *p > '9')
            return CountText::kNotANumber;
        int64_t exponent = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), 100000);
        scale += negative ? -exponent : exponent;
    }
    if (*p != '\0')
        return CountText::kNotANumber;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty())
        return CountText::kNotAboveZero;
    if (scale < 0) {
        // The digits shifted out must all be 0.
        const size_t dropped = size_t(-scale);
        if (dropped >= digits.size() || digits.find_first_not_of('0', digits.size() - dropped) != std::string::npos)
            return CountText::kNotWhole;
        digits.resize(digits.size() - dropped);
    } else if (int64_t(digits.size()) + scale > 20) {
        return CountText::kTooLarge;
    } else {
        digits.append(size_t(scale), '0');
    }
    uint64_t value = 0;
    for (const char c : digits) {
        if (value > (max - uint64_t(c - '0')) / 10)
            return CountText::kTooLarge;
        value = value * 10 + uint64_t(c - '0');
    }
    *count = value;
    return CountText::kCount;
}

// Reads the option's count into *count; false, with what is wrong said, when it is no count.
bool TakeCount(const char *option, const char *text, const char *unit, uint64_t max, uint64_t *count)
{
    if (text == nullptr) {
        std::fprintf(stderr, "script-run: %s needs %s count above 0\n", option, unit);
        return false;
    }
    switch (ParseCount(text, max, count)) {
    case CountText::kCount:
        return true;
    case CountText::kNotANumber:
        std::fprintf(stderr,
                     "script-run: %s needs %s count above 0, written in digits such as 100000000 or 1e8, not '%s'\n",
                     option, unit, text);
        break;
    case CountText::kNotWhole:
        std::fprintf(stderr, "script-run: %s %s is not a whole number\n", option, text);
        break;
    case CountText::kNotAboveZero:
        std::fprintf(stderr, "script-run: %s needs %s count above 0, not %s\n", option, unit, text);
        break;
    case CountText::kTooLarge:
        std::fprintf(stderr, "script-run: %s %s is more than it can take (at most %llu)\n", option, text,
                     static_cast<unsigned long long>(max));
        break;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    ScriptMemoryLimit memory;
    uint64_t budget = 0;
    for (;;) {
        if (argc >= 2 && std::strcmp(argv[1], "--memory-limit") == 0) {
            uint64_t limit = 0;
            if (!TakeCount("--memory-limit", argc >= 3 ? argv[2] : nullptr, "a byte", SIZE_MAX, &limit))
                return Usage();
            memory.limit = size_t(limit);
        } else if (argc >= 2 && std::strcmp(argv[1], "--budget") == 0) {
            if (!TakeCount("--budget", argc >= 3 ? argv[2] : nullptr, "an instruction", uint64_t(INT64_MAX), &budget))
                return Usage();
        } else {
            break;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 2)
        return Usage();
    scr_State *L = ScriptOpenWithLimit(&memory);
    if (L == nullptr) {
        std::fprintf(stderr, "script-run: cannot open a script state\n");
        return 1;
    }
    ScriptOpenLibraries(L);
    ScriptSetCallBudget(L, int64_t(budget));
    ScriptDebugPrintHandler = PrintToStdout;
    const std::string option = argv[1];
    int status;
    if (option == "-c") {
        status = (argc == 4) ? Compile(L, argv[2], argv[3]) : Usage();
    } else if (option == "-l") {
        status = (argc == 3) ? List(L, argv[2]) : Usage();
    } else {
        status = Run(L, argc, argv);
    }
    std::fflush(stdout);
    scr_close(L);
    return status;
}
