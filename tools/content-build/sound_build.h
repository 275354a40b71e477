// Sounds of the content folder. NAME.sounds lists the waves of one wave dictionary, each made
// by sox from a recipe of sox's own effects (synthesised, 22050 Hz, mono, 16-bit WAV):
//
//     wave NAME [loop] EFFECTS...     e.g.  wave Door synth 0.3 sine 220-110 fade 0 0.3 0.1
//
// LANGUAGE.speech lists the spoken lines of one language; each line is a sub-sound of its
// speech file, in the order the lines name the file. The speech list "Speaks/LANGUAGE.dat"
// and the chained Ogg Vorbis speech files (sox, then oggenc for each line) come out of it:
//
//     line NAME FILE EFFECTS...       e.g.  line intro Speaks/Demo synth 0.8 sine 300:500
//
// FILE is "Speaks/" and a name: the speech folder's NAME.ogg; "FILE#NAME" fits 29 characters.
//
// NAME.music lists music tracks, each made by sox and encoded by oggenc into one Ogg Vorbis
// stream where the game looks for "Sound/TRACK.ogg" (a level's CAudioStream names the track):
//
//     track TRACK EFFECTS...          e.g.  track CalmBed synth 4 sine 110 vol 0.1
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace content {

// Runs a program with its arguments (no shell), its output thrown away; true when it exits 0.
bool RunProgram(const std::vector<std::string> &arguments);

struct SoundRecipe {
    std::string name;
    bool loop = false;
    std::string file;                  // speech lines: the speech file, without ".ogg"
    std::vector<std::string> effects;  // sox's arguments after the output file
    int line = 0;
};

// Parses a .sounds file (speech = false) or a .speech file (speech = true).
bool ParseSoundRecipes(const std::string &text, const std::string &file, bool speech, std::vector<SoundRecipe> *out,
                       std::string *error);

// Runs sox on the recipe into a WAV image; the temporary files live in `scratch`.
bool SynthesiseWave(const SoundRecipe &recipe, const std::filesystem::path &scratch, std::vector<uint8_t> *wav,
                    std::string *error);

// The wave dictionary of the recipes, in their order.
bool BuildWaveDictionaryFromRecipes(const std::vector<SoundRecipe> &recipes, const std::string &file,
                                    const std::filesystem::path &scratch, std::vector<uint8_t> *bytes,
                                    std::string *error);

// The speech list (CR LF lines "FILE#NAME") and each speech file's chained Ogg bytes, keyed by
// the file as the list names it.
bool BuildSpeech(const std::vector<SoundRecipe> &recipes, const std::string &file, const std::filesystem::path &scratch,
                 std::vector<uint8_t> *list, std::map<std::string, std::vector<uint8_t>> *files, std::string *error);

// Parses a .music file: "track NAME EFFECTS..." lines, names of letters, digits and '_'.
bool ParseMusicRecipes(const std::string &text, const std::string &file, std::vector<SoundRecipe> *out,
                       std::string *error);

// The Ogg Vorbis stream of one track.
bool BuildMusicTrack(const SoundRecipe &recipe, const std::string &file, const std::filesystem::path &scratch,
                     std::vector<uint8_t> *bytes, std::string *error);

}  // namespace content
