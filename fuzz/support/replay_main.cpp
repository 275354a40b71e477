// Runs a fuzz target's entry point over files and folders of inputs, so the kept inputs
// stay regression tests in builds without libFuzzer; a target that defines FuzzReplayShortfall
// fails the replay when its inputs reached too little.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// A target may say what its inputs, all replayed, must have reached: null when they did, else
// what they did not reach, and the replay fails.
extern "C" __attribute__((weak)) const char *FuzzReplayShortfall();

static int RunFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char **argv)
{
    int failures = 0;
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto &entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    failures += RunFile(entry.path());
                    ++count;
                }
            }
        } else {
            failures += RunFile(arg);
            ++count;
        }
    }
    std::printf("replayed %d inputs\n", count);
    if (FuzzReplayShortfall) {
        if (const char *shortfall = FuzzReplayShortfall()) {
            std::fprintf(stderr, "the replay fell short: %s\n", shortfall);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
