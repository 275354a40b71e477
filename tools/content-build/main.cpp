// content-build: turns the text descriptions of a content folder into the data folder the game
// reads. Each NAME.tex becomes the texture dictionary NAME.txd (chunk 0x23, platform
// independent), each NAME.world the world NAME.bsp (chunk 0x0B), each NAME.clump the clump
// NAME.dff (chunk 0x10), each NAME.railpath, NAME.spline and NAME.navmesh the rail path, spline
// and navigation mesh resources NAME.rail, NAME.spl and NAME.nav, and each NAME.level the level
// stream LEVEL.RWS it names (in the
// folder given by --streams, else beside the rest). Each NAME.sounds becomes the wave
// dictionary NAME.wdict, and each LANGUAGE.speech the speech list LANGUAGE.dat and its speech
// files (in the folder given by --speech, else beside the rest; sox and oggenc make the sounds),
// and each NAME.music its tracks TRACK.ogg (where the game looks for "Sound/TRACK.ogg" under the
// --data root, else beside the rest).
// Each NAME.particles becomes the particle bank NAME.pbank, its atlas laid out from the
// folder's PNG images, each NAME.lightvolume the light-volume grid NAME.lvo, and each
// NAME.uvanim the UV animation dictionary NAME.uva (before the clumps, which name its
// animations), and each NAME.maestro the 2-D maestro NAME.2dm (chunk 0x1B1).
// With --data ROOT the streams and the speech go where the game's own path rules look for
// "Streams/" and "Speaks/" under that data root.
// The engine is started on the software device in memory, since textures are made through
// rasters.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "character_build.h"
#include "collision_build.h"
#include "content_text.h"
#include "engine/core/engine.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/anim.h"
#include "engine/world/hanim.h"
#include "engine/world/matfx.h"
#include "engine/world/skin.h"
#include "engine/world/spline.h"
#include "engine/world/uvanim.h"
#include "engine/world/world_attach.h"
#include "framework/runtime/file_path_mapper.h"
#include "host/gfx/adapter.h"
#include "host/gfx/image.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"
#include "level_build.h"
#include "level_text.h"
#include "light_volume_build.h"
#include "maestro_build.h"
#include "localisation_build.h"
#include "particle_build.h"
#include "path_build.h"
#include "shape_build.h"
#include "sound_build.h"
#include "texture_recipes.h"
#include "uvanim_build.h"
#include "video_build.h"

namespace fs = std::filesystem;

namespace {

void Usage(FILE *out)
{
    std::fprintf(out, "usage: content-build --source DIR --out DIR [--data DIR] [--streams DIR] [--speech DIR]\n"
                      "  a source folder holding lang.def is a localisation folder: its language\n"
                      "  list and text files are checked and copied to the --out folder, and each\n"
                      "  language's font is baked into --out/Win (content/README.md)\n"
                      "  builds NAME.txd from each NAME.tex, NAME.bsp from each NAME.world,\n"
                      "  NAME.dff from each NAME.clump and each NAME.character (with NAME_CLIP.anm for its\n"
                      "  animations), NAME.wdict from each NAME.sounds, NAME.rail,\n"
                      "  NAME.spl and NAME.nav from each NAME.railpath, NAME.spline and NAME.navmesh, the speech\n"
                      "  list LANGUAGE.dat and its speech files from each LANGUAGE.speech, the tracks\n"
                      "  TRACK.ogg of each NAME.music, NAME.pbank\n"
                      "  from each NAME.particles, NAME.lvo from each NAME.lightvolume, NAME.uva from\n"
                      "  each NAME.uvanim, NAME.2dm from each NAME.maestro, PNG pictures\n"
                      "  under Graphics/LoadScr from each NAME.pictures, and the\n"
                      "  level stream LEVEL.RWS from each NAME.level of the source folder\n"
                      "  (content/README.md); level streams go to the --streams folder, speech to\n"
                      "  the --speech folder, else where the game finds them under the --data\n"
                      "  root, else to the --out folder\n");
}

// The folder under the data root where the game's path rules put a virtual folder ("Speaks/").
fs::path GameFolder(const fs::path &root, const char *virtualFolder)
{
    const bool ownMapper = CFilePathMapper::GetExisting() == nullptr;
    CFilePathMapper *const mapper = CFilePathMapper::Create();
    mapper->InstallRules();
    std::string mapped = mapper->MapPath(virtualFolder);
    if (ownMapper) {
        CFilePathMapper::DestroyInstance();
    }
    std::replace(mapped.begin(), mapped.end(), '\\', '/');
    return root / fs::path(mapped).relative_path();
}

bool ReadText(const fs::path &path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

// Written beside the target and renamed over it, so a failed build never leaves half a file.
bool WriteFile(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    const fs::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
}

std::vector<fs::path> FilesWith(const fs::path &folder, const std::string &extension)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == extension) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The engine on the software device, in a window that lives in memory only.
class Engine {
public:
    bool Start()
    {
        gfx::AdapterConfig config = gfx::DefaultAdapterConfig();
        config.profile = gfx::MakeProfile(gfx::ProfileKind::Full);
        gfx::SetDefaultAdapterConfig(config);
        os::WindowDesc desc;
        desc.width = 64;
        desc.height = 64;
        desc.memoryOnly = true;
        window_ = os::Window::Create(desc);
        if (!window_) {
            return false;
        }
        RwD3D9Install();
        if (!RwEngineInit(nullptr, 0, 1 << 20)) {
            return false;
        }
        initialised_ = true;
        if (!RpWorldPluginAttach() || !RpMaterialEffectsPluginAttach() || !RpSplinePluginAttach() ||
            !RtAnimInitialize() || !RpHAnimPluginAttach() || !RpSkinPluginAttach() || !RpUVAnimPluginAttach()) {
            return false;
        }
        const RwEngineOpenParams params = {window_.get()};
        if (!RwEngineOpen(&params)) {
            return false;
        }
        opened_ = true;
        started_ = RwEngineStart() != 0;
        return started_;
    }
    ~Engine()
    {
        if (started_) {
            RwEngineStop();
        }
        if (opened_) {
            RwEngineClose();
        }
        if (initialised_) {
            RwEngineTerm();
        }
    }

private:
    std::unique_ptr<os::Window> window_;
    bool initialised_ = false, opened_ = false, started_ = false;
};

// One build: its folders, what the kinds built so far made for the later ones (the level
// streams embed nearly everything), and the first failure.
struct Build {
    fs::path source, out, streams, speech, data;
    content::BuiltContent built;
    content::TextureSet textures;
    content::UVAnimationSet uvAnimations;
    // Where sox and oggenc work; made for the first sound source and removed with the build.
    fs::path soundScratch;
    std::string error;

    ~Build()
    {
        content::DestroyTextures(&textures);
        if (!soundScratch.empty()) {
            std::error_code ignored;
            fs::remove_all(soundScratch, ignored);
        }
    }
    bool Fail(std::string message)
    {
        error = std::move(message);
        return false;
    }
    bool Write(const fs::path &target, const std::vector<uint8_t> &bytes)
    {
        return WriteFile(target, bytes) || Fail("cannot write " + target.string());
    }
    // What a source file built: kept under its name for the kinds after it and written beside
    // the rest as NAME + extension.
    bool Keep(std::map<std::string, std::vector<uint8_t>> &kept, const fs::path &file, const char *extension,
              const std::vector<uint8_t> &bytes)
    {
        kept[file.stem().string()] = bytes;
        return Write(out / (file.stem().string() + extension), bytes);
    }
    // The folder under the data root where the game looks for a virtual folder, made if missing;
    // without a data root, the --out folder.
    bool GameFolderMade(const char *virtualFolder, fs::path *folder)
    {
        *folder = data.empty() ? out : GameFolder(data, virtualFolder);
        std::error_code made;
        fs::create_directories(*folder, made);
        return !made || Fail("cannot make the folder '" + folder->string() + "'");
    }
    bool SoundScratchMade()
    {
        if (!soundScratch.empty()) {
            return true;
        }
        std::error_code made;
        const fs::path scratch = out / ".sound-build";
        fs::create_directories(scratch, made);
        if (made) {
            return Fail("cannot make the folder '" + scratch.string() + "'");
        }
        soundScratch = scratch;
        return true;
    }
};

// A builder turns one source file (its path and text) into its outputs.
using Builder = bool (*)(Build &build, const fs::path &file, const std::string &text);

bool BuildTextureFile(Build &b, const fs::path &file, const std::string &text)
{
    std::vector<content::TextureRecipe> recipes;
    std::vector<uint8_t> bytes;
    if (!content::ParseTextures(text, file.string(), &recipes, &b.error)) {
        return false;
    }
    for (const content::TextureRecipe &r : recipes) {
        if (b.textures.count(r.name)) {
            return b.Fail(file.string() + ":" + std::to_string(r.line) + ": texture '" + r.name +
                          "' is described in another file too");
        }
    }
    if (!content::BuildTextureDictionary(recipes, &b.textures, &bytes, &b.error)) {
        return b.Fail(file.string() + ": " + b.error);
    }
    return b.Keep(b.built.dictionaries, file, ".txd", bytes);
}

// Pictures the game reads as PNG files from "Graphics/LoadScr/" (the loading screen's).
bool BuildPictureFile(Build &b, const fs::path &file, const std::string &text)
{
    std::vector<content::TextureRecipe> recipes;
    fs::path folder;
    if (!content::ParseTextures(text, file.string(), &recipes, &b.error) ||
        !b.GameFolderMade("Graphics/LoadScr/", &folder)) {
        return false;
    }
    for (const content::TextureRecipe &r : recipes) {
        gfx::Image image;
        image.width = uint32_t(r.width);
        image.height = uint32_t(r.height);
        for (const content::Colour &c : content::DrawTexture(r)) {
            image.pixels.push_back(uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
        if (!gfx::WritePng((folder / (r.name + ".png")).string(), image, &b.error)) {
            return b.Fail(file.string() + ":" + std::to_string(r.line) + ": " + b.error);
        }
    }
    return true;
}

bool BuildWorldFile(Build &b, const fs::path &file, const std::string &text)
{
    content::WorldText world;
    std::vector<uint8_t> bytes;
    if (!content::ParseWorld(text, file.string(), &world, &b.error) ||
        !content::BuildWorld(world, b.textures, file.string(), &bytes, &b.error) ||
        !content::BuildWorldAtomics(world, b.textures, file.string(), &b.built.worlds[file.stem().string()],
                                    &b.error)) {
        return false;
    }
    if (!content::BuildWorldCollision(world, &b.built.collisions[file.stem().string()], &b.error)) {
        return b.Fail(file.string() + ": " + b.error);
    }
    return b.Write(b.out / (file.stem().string() + ".bsp"), bytes);
}

// Before the clumps, which name its animations.
bool BuildUVAnimFile(Build &b, const fs::path &file, const std::string &text)
{
    content::UVAnimText animations;
    std::vector<uint8_t> bytes;
    if (!content::ParseUVAnimations(text, file.string(), &animations, &b.error) ||
        !content::BuildUVAnimDictionary(animations, file.string(), &bytes, &b.error)) {
        return false;
    }
    for (const content::UVAnimation &animation : animations.animations) {
        if (!b.uvAnimations.emplace(animation.name, animation).second) {
            return b.Fail(file.string() + ":" + std::to_string(animation.line) + ": UV animation '" +
                          animation.name + "' is described in another file too");
        }
    }
    return b.Keep(b.built.uvAnimations, file, ".uva", bytes);
}

bool BuildClumpFile(Build &b, const fs::path &file, const std::string &text)
{
    content::ClumpText clump;
    std::vector<uint8_t> bytes;
    if (!content::ParseClump(text, file.string(), &clump, &b.error) ||
        !content::BuildClump(clump, b.textures, b.uvAnimations, file.string(), &bytes, &b.error)) {
        return false;
    }
    return b.Keep(b.built.clumps, file, ".dff", bytes);
}

// A character is a clump and its animations, NAME_CLIP.anm.
bool BuildCharacterFile(Build &b, const fs::path &file, const std::string &text)
{
    content::CharacterText character;
    content::BuiltCharacter made;
    if (!content::ParseCharacter(text, file.string(), &character, &b.error) ||
        !content::BuildCharacter(character, b.textures, file.string(), &made, &b.error)) {
        return false;
    }
    const std::string stem = file.stem().string();
    if (b.built.clumps.count(stem)) {
        return b.Fail(file.string() + ": a clump '" + stem + "' is described in another file too");
    }
    b.built.clumps[stem] = made.clump;
    if (!b.Write(b.out / (stem + ".dff"), made.clump)) {
        return false;
    }
    for (const auto &[clip, animation] : made.animations) {
        b.built.animations[stem + "/" + clip] = animation;
        if (!b.Write(b.out / (stem + "_" + clip + ".anm"), animation)) {
            return false;
        }
    }
    return true;
}

bool BuildWaveFile(Build &b, const fs::path &file, const std::string &text)
{
    std::vector<content::SoundRecipe> recipes;
    std::vector<uint8_t> bytes;
    if (!b.SoundScratchMade() || !content::ParseSoundRecipes(text, file.string(), false, &recipes, &b.error) ||
        !content::BuildWaveDictionaryFromRecipes(recipes, file.string(), b.soundScratch, &bytes, &b.error)) {
        return false;
    }
    return b.Keep(b.built.waves, file, ".wdict", bytes);
}

bool BuildSpeechFile(Build &b, const fs::path &file, const std::string &text)
{
    std::vector<content::SoundRecipe> recipes;
    std::vector<uint8_t> list;
    std::map<std::string, std::vector<uint8_t>> files;
    if (!b.SoundScratchMade() || !content::ParseSoundRecipes(text, file.string(), true, &recipes, &b.error) ||
        !content::BuildSpeech(recipes, file.string(), b.soundScratch, &list, &files, &b.error)) {
        return false;
    }
    // The list names its files from the data root ("Speaks/Demo"); they go into the speech
    // folder, which is the data root's "Speaks".
    for (const auto &[name, bytes] : files) {
        if (!b.Write(b.speech / (fs::path(name).filename().string() + ".ogg"), bytes)) {
            return false;
        }
    }
    return b.Write(b.speech / (file.stem().string() + ".dat"), list);
}

// Music tracks go where the game's path rules look for "Sound/" under the data root.
bool BuildMusicFile(Build &b, const fs::path &file, const std::string &text)
{
    std::vector<content::SoundRecipe> recipes;
    fs::path folder;
    if (!b.SoundScratchMade() || !b.GameFolderMade("Sound/", &folder) ||
        !content::ParseMusicRecipes(text, file.string(), &recipes, &b.error)) {
        return false;
    }
    for (const content::SoundRecipe &recipe : recipes) {
        std::vector<uint8_t> bytes;
        if (!content::BuildMusicTrack(recipe, file.string(), b.soundScratch, &bytes, &b.error) ||
            !b.Write(folder / (recipe.name + ".ogg"), bytes)) {
            return false;
        }
    }
    return true;
}

// The rail paths, splines, navigation meshes and light volumes, as the level streams embed
// them and written beside the rest (NAME.rail, NAME.spl, NAME.nav, NAME.lvo).
template <class Text, bool (*Parse)(const std::string &, const std::string &, Text *, std::string *),
          bool (*Make)(const Text &, const std::string &, std::vector<uint8_t> *, std::string *),
          std::map<std::string, std::vector<uint8_t>> content::BuiltContent::*Built, const char *Extension>
bool BuildResourceFile(Build &b, const fs::path &file, const std::string &text)
{
    Text description;
    std::vector<uint8_t> bytes;
    if (!Parse(text, file.string(), &description, &b.error) || !Make(description, file.string(), &bytes, &b.error)) {
        return false;
    }
    return b.Keep(b.built.*Built, file, Extension, bytes);
}

constexpr char kRailExtension[] = ".rail", kSplineExtension[] = ".spl", kMeshExtension[] = ".nav",
               kLightVolumeExtension[] = ".lvo";

// A spline file is written and checked through the engine's spline file functions.
bool BuildSplineFile(Build &b, const fs::path &file, const std::string &text)
{
    content::SplineText spline;
    std::vector<uint8_t> bytes;
    if (!content::ParseSpline(text, file.string(), &spline, &b.error) ||
        !content::BuildSpline(spline, file.string(), &bytes, &b.error) ||
        !content::WriteSplineFile(bytes, b.out / (file.stem().string() + kSplineExtension), &b.error)) {
        return false;
    }
    b.built.splines[file.stem().string()] = bytes;
    return true;
}

bool BuildMaestroFile(Build &b, const fs::path &file, const std::string &text)
{
    content::MaestroText maestro;
    std::vector<uint8_t> bytes;
    if (!content::ParseMaestro(text, file.string(), &maestro, &b.error) ||
        !content::BuildMaestro(maestro, file.string(), &bytes, &b.error)) {
        return false;
    }
    return b.Keep(b.built.maestros, file, ".2dm", bytes);
}

bool BuildParticleFile(Build &b, const fs::path &file, const std::string &text)
{
    content::ParticleText particles;
    std::vector<uint8_t> bytes;
    if (!content::ParseParticles(text, file.string(), &particles, &b.error) ||
        !content::BuildParticleBank(&particles, b.source, file.string(), &bytes, &b.error)) {
        return false;
    }
    return b.Keep(b.built.particleBanks, file, ".pbank", bytes);
}

// Clips go where the game's path rules look for "Video/" under the data root.
bool BuildVideoFile(Build &b, const fs::path &file, const std::string &text)
{
    content::VideoRecipe recipe;
    fs::path folder;
    return b.GameFolderMade("Video/", &folder) && content::ParseVideo(text, file.string(), &recipe, &b.error) &&
           content::BuildVideo(recipe, file.string(), folder / (file.stem().string() + ".bik"), &b.error);
}

// Last: a level stream embeds what the other kinds built.
bool BuildLevelFile(Build &b, const fs::path &file, const std::string &text)
{
    content::LevelText level;
    std::vector<uint8_t> bytes;
    if (!content::ParseLevel(text, file.string(), &level, &b.error) ||
        !content::BuildLevel(level, b.built, b.source, file.string(), &bytes, &b.error)) {
        return false;
    }
    return b.Write(b.streams / (level.name + ".RWS"), bytes);
}

// The source kinds in the order they are built: every kind comes after the kinds it uses.
struct SourceKind {
    const char *extension;
    Builder build;
};
const SourceKind kSourceKinds[] = {
    {".tex", BuildTextureFile},
    {".pictures", BuildPictureFile},
    {".world", BuildWorldFile},
    {".uvanim", BuildUVAnimFile},
    {".clump", BuildClumpFile},
    {".character", BuildCharacterFile},
    {".sounds", BuildWaveFile},
    {".speech", BuildSpeechFile},
    {".music", BuildMusicFile},
    {".railpath", BuildResourceFile<content::RailPathText, content::ParseRailPath, content::BuildRailPath,
                                    &content::BuiltContent::railPaths, kRailExtension>},
    {".spline", BuildSplineFile},
    {".navmesh", BuildResourceFile<content::NavigationMeshText, content::ParseNavigationMesh,
                                   content::BuildNavigationMesh, &content::BuiltContent::meshes, kMeshExtension>},
    {".lightvolume",
     BuildResourceFile<content::LightVolumeText, content::ParseLightVolume, content::BuildLightVolume,
                       &content::BuiltContent::lightVolumes, kLightVolumeExtension>},
    {".maestro", BuildMaestroFile},
    {".particles", BuildParticleFile},
    {".video", BuildVideoFile},
    {".level", BuildLevelFile},
};

bool BuildAll(Build &b)
{
    std::string text;
    for (const SourceKind &kind : kSourceKinds) {
        for (const fs::path &file : FilesWith(b.source, kind.extension)) {
            if (!ReadText(file, &text)) {
                return b.Fail("cannot read '" + file.string() + "'");
            }
            if (!kind.build(b, file, text)) {
                return false;
            }
        }
    }
    return true;
}

int Fail(const std::string &message)
{
    std::fprintf(stderr, "content-build: %s\n", message.c_str());
    return 1;
}

// The options; false (with the exit status in *status) where the run ends here.
bool ReadOptions(int argc, char **argv, Build *b, int *status)
{
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        fs::path *const target = std::strcmp(argv[i], "--source") == 0    ? &b->source
                                 : std::strcmp(argv[i], "--out") == 0     ? &b->out
                                 : std::strcmp(argv[i], "--streams") == 0 ? &b->streams
                                 : std::strcmp(argv[i], "--speech") == 0  ? &b->speech
                                 : std::strcmp(argv[i], "--data") == 0    ? &b->data
                                                                          : nullptr;
        if (target && value) {
            *target = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            Usage(stdout);
            *status = 0;
            return false;
        } else {
            Usage(stderr);
            *status = 2;
            return false;
        }
    }
    if (b->source.empty() || b->out.empty()) {
        Usage(stderr);
        *status = 2;
        return false;
    }
    return true;
}

// The output folders, made where missing.
bool MakeFolders(Build &b)
{
    if (!fs::is_directory(b.source)) {
        return b.Fail("no source folder '" + b.source.string() + "'");
    }
    if (b.streams.empty()) {
        b.streams = b.data.empty() ? b.out : GameFolder(b.data, "Streams/");
    }
    if (b.speech.empty()) {
        b.speech = b.data.empty() ? b.out : GameFolder(b.data, "Speaks/");
    }
    for (const fs::path &folder : {b.out, b.streams, b.speech}) {
        std::error_code made;
        fs::create_directories(folder, made);
        if (made) {
            return b.Fail("cannot make the folder '" + folder.string() + "'");
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    // The engine goes last: the build's textures are engine objects.
    Engine engine;
    Build build;
    int status = 0;
    if (!ReadOptions(argc, argv, &build, &status)) {
        return status;
    }
    if (!MakeFolders(build)) {
        return Fail(build.error);
    }
    if (!engine.Start()) {
        return Fail("cannot start the engine");
    }
    if (fs::is_regular_file(build.source / "lang.def")) {
        return content::BuildLocalisation(build.source, build.out, &build.error) ? 0 : Fail(build.error);
    }
    return BuildAll(build) ? 0 : Fail(build.error);
}
