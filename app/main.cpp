// Entry point of the game executable.
#include <cstdio>
#include <cstring>

static void PrintUsage(FILE *out)
{
    std::fprintf(out,
        "usage: brontavax [options]\n"
        "  --version        print the version and exit\n"
        "  --help           print this text and exit\n");
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("brontavax %s\n", BRONTAVAX_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            PrintUsage(stdout);
            return 0;
        }
        std::fprintf(stderr, "brontavax: unknown option '%s'\n", argv[i]);
        PrintUsage(stderr);
        return 2;
    }
    std::fprintf(stderr, "brontavax: the game shell is not built yet; try --version\n");
    return 0;
}
