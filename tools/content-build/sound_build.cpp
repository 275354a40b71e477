/*
 * Turns recipe lines into sound bytes by running sox and oggenc as child processes. The two
 * parsers check the text and produce SoundRecipe records; the builders pass each record to
 * SynthesiseWave, which returns the WAV bytes and also leaves them in the scratch directory as
 * recipe.wav. The speech and music builders encode from that file rather than from the returned
 * bytes, so builds that share a scratch directory must not overlap. Failures return false with a
 * reason in error; SynthesiseWave leaves out the file and line, and the builders put them in
 * front.
 */
#include "sound_build.h"

#include "audio/wave_dictionary.h"
#include "text_words.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

// POSIX leaves this declaration to the program; passing it on gives the child this process's
// environment.
extern char **environ;

namespace content {

// Runs a program with its arguments (no shell), its output thrown away; true when it exits 0.
bool RunProgram(const std::vector<std::string> &arguments)
{
    // Holds pointers into the strings of arguments, which therefore must stay unchanged until the
    // spawn returns. The first one names the program, so the list must not be empty.
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These redirections apply in the child only; this process keeps its own output streams.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Searches PATH for the program and returns an error number instead of setting errno. A
    // program that cannot be run may show up here or as a non-zero exit status below, so both are
    // checked.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    // Waiting makes the call synchronous, so the output file is complete when callers read it, and
    // it also reaps the child.
    if (waitpid(pid, &status, 0) != pid)
        return false;
    // A child killed by a signal has no exit status and counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

constexpr int kWaveRate = 22050;
// What the speech list and the wave table can hold.
constexpr size_t kSpeechLineLength = 29;
constexpr size_t kWaveNameLength = 15;
constexpr size_t kWavesPerDictionary = 128;
constexpr size_t kTrackNameLength = 127;

// Replaces what bytes held. An empty file still reads as a success, so callers check the size
// themselves.
bool ReadBytes(const std::filesystem::path &path, std::vector<uint8_t> *bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Joins the words with single spaces and no quoting: text for error messages, not for running.
std::string Command(const std::vector<std::string> &arguments)
{
    std::string text;
    for (const std::string &argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

}  // namespace

// Appends to out without clearing it, so after a failure the recipes accepted before the bad line
// are still there.
bool ParseSoundRecipes(const std::string &text, const std::string &file, bool speech, std::vector<SoundRecipe> *out,
                       std::string *error)
{
    std::istringstream in(text);
    std::string line;
    std::set<std::string> names;
    // Counts blank and comment lines too, so the number in an error matches the line in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::vector<std::string> w = Words(line);
        if (w.empty())
            continue;
        SoundRecipe recipe;
        recipe.line = number;
        // Index of the first effect word: 2 after "wave NAME", 3 after "wave NAME loop" or "line
        // NAME FILE".
        size_t next = 2;
        if (!speech && w[0] == "wave" && w.size() >= 3) {
            recipe.name = w[1];
            if (w[2] == "loop") {
                recipe.loop = true;
                next = 3;
            }
            if (recipe.name.size() > kWaveNameLength) {
                *error = Where(file, number) + "the wave name '" + recipe.name + "' is longer than " +
                         std::to_string(kWaveNameLength) + " characters";
                return false;
            }
        } else if (speech && w[0] == "line" && w.size() >= 4) {
            recipe.name = w[1];
            recipe.file = w[2];
            next = 3;
            // 7 is the length of "Speaks/": a file of just that size has no name after it, and the
            // search for a further slash starts there. "Speaks/Demo" passes, "Speaks/a/b" does
            // not.
            if (recipe.file.rfind("Speaks/", 0) != 0 || recipe.file.size() == 7 ||
                recipe.file.find_first_of("/\\", 7) != std::string::npos) {
                *error = Where(file, number) + "the speech file '" + recipe.file +
                         "' is not in the form Speaks/NAME (the speech folder's NAME.ogg)";
                return false;
            }
            // The 1 counts the joining '#'; the line ending is not counted. "Speaks/Demo#intro"
            // takes 11 + 1 + 5 = 17 of the 29.
            if (recipe.file.find('#') != std::string::npos ||
                recipe.file.size() + 1 + recipe.name.size() > kSpeechLineLength) {
                *error = Where(file, number) + "'" + recipe.file + "#" + recipe.name +
                         "' does not fit a speech list line (" + std::to_string(kSpeechLineLength) +
                         " characters, no '#' in the file)";
                return false;
            }
        } else {
            *error = Where(file, number) +
                     (speech ? "expected 'line NAME FILE EFFECTS...'" : "expected 'wave NAME [loop] EFFECTS...'");
            return false;
        }
        recipe.effects.assign(w.begin() + std::ptrdiff_t(next), w.end());
        // Reached by "wave NAME loop" with nothing after it, which has the three words asked for
        // above but no effects.
        if (recipe.effects.empty()) {
            *error = Where(file, number) + "'" + recipe.name + "' has no sox effects to make it from";
            return false;
        }
        // Speech names must be unique in the whole description, even between lines that go to
        // different speech files.
        if (!names.insert(recipe.name).second) {
            *error = Where(file, number) + "'" + recipe.name + "' is listed twice";
            return false;
        }
        out->push_back(std::move(recipe));
    }
    // Counts everything in out, including recipes the caller had there before. 128 pass, 129 fail.
    if (!speech && out->size() > kWavesPerDictionary) {
        *error = file + ": more than " + std::to_string(kWavesPerDictionary) + " waves";
        return false;
    }
    return true;
}

bool ParseMusicRecipes(const std::string &text, const std::string &file, std::vector<SoundRecipe> *out,
                       std::string *error)
{
    std::istringstream in(text);
    std::string line;
    std::set<std::string> names;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::vector<std::string> w = Words(line);
        if (w.empty())
            continue;
        // Three words guarantee at least one effect, so no separate check for empty effects is
        // needed here.
        if (w[0] != "track" || w.size() < 3) {
            *error = Where(file, number) + "expected 'track NAME EFFECTS...'";
            return false;
        }
        SoundRecipe recipe;
        recipe.line = number;
        recipe.name = w[1];
        // The stream's name field holds 127 characters; the game opens "Sound/NAME.ogg".
        const bool plain = recipe.name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                         "0123456789_") == std::string::npos;
        // The name becomes part of a path, and this alphabet keeps slashes and dots out of it.
        if (!plain || recipe.name.size() > kTrackNameLength) {
            *error = Where(file, number) + "the track name '" + recipe.name + "' is not 1 to " +
                     std::to_string(kTrackNameLength) + " letters, digits or '_'";
            return false;
        }
        if (!names.insert(recipe.name).second) {
            *error = Where(file, number) + "'" + recipe.name + "' is listed twice";
            return false;
        }
        recipe.effects.assign(w.begin() + 2, w.end());
        out->push_back(std::move(recipe));
    }
    return true;
}

bool BuildMusicTrack(const SoundRecipe &recipe, const std::string &file, const std::filesystem::path &scratch,
                     std::vector<uint8_t> *bytes, std::string *error)
{
    std::vector<uint8_t> wav;
    // The bytes in wav are not used further; the call matters for the recipe.wav it leaves for
    // oggenc.
    if (!SynthesiseWave(recipe, scratch, &wav, error)) {
        *error = Where(file, recipe.line) + *error;
        return false;
    }
    const std::filesystem::path encoded = scratch / "track.ogg";
    // Removes an earlier track's output, so that a run that writes nothing cannot pass off old
    // bytes as this track.
    std::filesystem::remove(encoded);
    // A fixed serial: the same recipe makes the same bytes on every build.
    const std::vector<std::string> arguments = {
        "oggenc", "-Q", "-s", "1", "-o", encoded.string(), (scratch / "recipe.wav").string()};
    if (!RunProgram(arguments) || !ReadBytes(encoded, bytes) || bytes->empty()) {
        *error = Where(file, recipe.line) + "'" + recipe.name + "': oggenc made no file (" + Command(arguments) + ")";
        return false;
    }
    return true;
}

bool SynthesiseWave(const SoundRecipe &recipe, const std::filesystem::path &scratch, std::vector<uint8_t> *wav,
                    std::string *error)
{
    // The name is the same for each recipe, so a caller that needs the file must use it before the
    // next call.
    const std::filesystem::path target = scratch / "recipe.wav";
    // No dither (-D): the same recipe makes the same bytes on every build.
    std::vector<std::string> arguments = {"sox", "-R", "-D",     "-n", "-r", std::to_string(kWaveRate), "-c",
                                          "1",   "-b",           "16", "-e", "signed-integer",          "-t",
                                          "wav", target.string()};
    // sox takes effects after the output file. With -n there is no input, so the effects must
    // generate the sound: "wave Door synth 0.3 sine 220-110" ends in "recipe.wav synth 0.3 sine
    // 220-110".
    arguments.insert(arguments.end(), recipe.effects.begin(), recipe.effects.end());
    std::filesystem::remove(target);
    // A plain PCM WAV header is 44 bytes, so a file no longer than that holds no samples.
    if (!RunProgram(arguments) || !ReadBytes(target, wav) || wav->size() <= 44) {
        *error = "'" + recipe.name + "': sox made no sound (" + Command(arguments) + ")";
        return false;
    }
    return true;
}

bool BuildWaveDictionaryFromRecipes(const std::vector<SoundRecipe> &recipes, const std::string &file,
                                    const std::filesystem::path &scratch, std::vector<uint8_t> *bytes,
                                    std::string *error)
{
    // Owns the samples that the records only point to, so it must outlive the WriteWaveDictionary
    // call.
    std::vector<std::vector<uint8_t>> waves(recipes.size());
    std::vector<WaveRecord> records;
    for (size_t i = 0; i < recipes.size(); ++i) {
        if (!SynthesiseWave(recipes[i], scratch, &waves[i], error)) {
            *error = Where(file, recipes[i].line) + *error;
            return false;
        }
        // The pointer and size are taken only after SynthesiseWave has filled the buffer, since
        // filling it may reallocate.
        records.push_back(WaveRecord{recipes[i].name, recipes[i].loop, waves[i].data(), uint32_t(waves[i].size())});
    }
    *bytes = WriteWaveDictionary(records);
    return true;
}

bool BuildSpeech(const std::vector<SoundRecipe> &recipes, const std::string &file, const std::filesystem::path &scratch,
                 std::vector<uint8_t> *list, std::map<std::string, std::vector<uint8_t>> *files, std::string *error)
{
    // Both outputs start empty but grow line by line, so after a failure they hold only the lines
    // before the bad one.
    list->clear();
    files->clear();
    // Runs on over all the speech files instead of restarting for each, which keeps serials
    // distinct within any one chain.
    int serial = 1;
    for (const SoundRecipe &recipe : recipes) {
        std::vector<uint8_t> wav;
        if (!SynthesiseWave(recipe, scratch, &wav, error)) {
            *error = Where(file, recipe.line) + *error;
            return false;
        }
        // Each line is one link of its file's chained Ogg stream; links need their own serials.
        const std::filesystem::path source = scratch / "recipe.wav";
        const std::filesystem::path encoded = scratch / "recipe.ogg";
        std::filesystem::remove(encoded);
        const std::vector<std::string> arguments = {
            "oggenc", "-Q", "-s", std::to_string(serial++), "-o", encoded.string(), source.string()};
        std::vector<uint8_t> link;
        if (!RunProgram(arguments) || !ReadBytes(encoded, &link) || link.empty()) {
            *error =
                Where(file, recipe.line) + "'" + recipe.name + "': oggenc made no file (" + Command(arguments) + ")";
            return false;
        }
        // The first line to name a file creates its empty entry; later ones append, so links
        // follow recipe order. Lines intro and bye, both in Speaks/Demo, give serials 1 and 2 back
        // to back under one key, and two list entries.
        std::vector<uint8_t> &chained = (*files)[recipe.file];
        chained.insert(chained.end(), link.begin(), link.end());
        const std::string entry = recipe.file + "#" + recipe.name + "\r\n";
        list->insert(list->end(), entry.begin(), entry.end());
    }
    return true;
}

}  // namespace content
