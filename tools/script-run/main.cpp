// script-run: runs a script file (source or precompiled) with the full library set,
// compiles it to a precompiled chunk (-c OUT), or lists its compiled code (-l). The state
// runs under a memory limit (--memory-limit BYTES, by default the interpreter's default),
// so a runaway script ends with "not enough memory". A script runs as long as it likes
// unless --budget INSTRUCTIONS gives it an instruction budget ("script ran too long").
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

// A count: decimal digits only, at least 1.
bool ParseLimit(const char *text, size_t *limit)
{
    if (*text == '\0')
        return false;
    size_t value = 0;
    for (; *text != '\0'; text++) {
        if (*text < '0' || *text > '9' || value > (SIZE_MAX - 9) / 10)
            return false;
        value = value * 10 + size_t(*text - '0');
    }
    *limit = value;
    return value > 0;
}

}  // namespace

int main(int argc, char **argv)
{
    ScriptMemoryLimit memory;
    size_t budget = 0;
    for (;;) {
        if (argc >= 2 && std::strcmp(argv[1], "--memory-limit") == 0) {
            if (argc < 3 || !ParseLimit(argv[2], &memory.limit)) {
                std::fprintf(stderr, "script-run: --memory-limit needs a byte count above 0\n");
                return Usage();
            }
        } else if (argc >= 2 && std::strcmp(argv[1], "--budget") == 0) {
            if (argc < 3 || !ParseLimit(argv[2], &budget) || budget > size_t(INT64_MAX)) {
                std::fprintf(stderr, "script-run: --budget needs an instruction count above 0\n");
                return Usage();
            }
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
