// content-build: turns the text descriptions of a content folder into the data folder the game
// reads. Each NAME.tex becomes the texture dictionary NAME.txd (chunk 0x23, platform
// independent), each NAME.world the world NAME.bsp (chunk 0x0B), each NAME.clump the clump
// NAME.dff (chunk 0x10), each NAME.railpath, NAME.spline and NAME.navmesh the rail path, spline
// and navigation mesh resources NAME.rail, NAME.spl and NAME.nav, and each NAME.level the level
// stream LEVEL.RWS it names (in the
// folder given by --streams, else beside the rest). Each NAME.sounds becomes the wave
// dictionary NAME.wdict, and each LANGUAGE.speech the speech list LANGUAGE.dat and its speech
// files (in the folder given by --speech, else beside the rest; sox and oggenc make the sounds).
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
                      "  list LANGUAGE.dat and its speech files from each LANGUAGE.speech, NAME.pbank\n"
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

// The wave dictionaries and the speech of the folder; sox and oggenc work in a scratch folder.
bool BuildSounds(const fs::path &source, const fs::path &out, const fs::path &speech, content::BuiltContent *built,
                 std::string *error)
{
    const std::vector<fs::path> sounds = FilesWith(source, ".sounds");
    const std::vector<fs::path> languages = FilesWith(source, ".speech");
    if (sounds.empty() && languages.empty()) {
        return true;
    }
    std::error_code made;
    const fs::path scratch = out / ".sound-build";
    fs::create_directories(scratch, made);
    if (made) {
        *error = "cannot make the folder '" + scratch.string() + "'";
        return false;
    }
    struct Remove {
        fs::path path;
        ~Remove()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } remove{scratch};
    std::string text;
    for (const fs::path &file : sounds) {
        std::vector<content::SoundRecipe> recipes;
        std::vector<uint8_t> bytes;
        if (!ReadText(file, &text)) {
            *error = "cannot read '" + file.string() + "'";
            return false;
        }
        if (!content::ParseSoundRecipes(text, file.string(), false, &recipes, error) ||
            !content::BuildWaveDictionaryFromRecipes(recipes, file.string(), scratch, &bytes, error)) {
            return false;
        }
        built->waves[file.stem().string()] = bytes;
        if (!WriteFile(out / (file.stem().string() + ".wdict"), bytes)) {
            *error = "cannot write " + (out / (file.stem().string() + ".wdict")).string();
            return false;
        }
    }
    for (const fs::path &file : languages) {
        std::vector<content::SoundRecipe> recipes;
        std::vector<uint8_t> list;
        std::map<std::string, std::vector<uint8_t>> files;
        if (!ReadText(file, &text)) {
            *error = "cannot read '" + file.string() + "'";
            return false;
        }
        if (!content::ParseSoundRecipes(text, file.string(), true, &recipes, error) ||
            !content::BuildSpeech(recipes, file.string(), scratch, &list, &files, error)) {
            return false;
        }
        // The list names its files from the data root ("Speaks/Demo"); they go into the speech
        // folder, which is the data root's "Speaks".
        for (const auto &[name, bytes] : files) {
            const fs::path target = speech / (fs::path(name).filename().string() + ".ogg");
            if (!WriteFile(target, bytes)) {
                *error = "cannot write " + target.string();
                return false;
            }
        }
        if (!WriteFile(speech / (file.stem().string() + ".dat"), list)) {
            *error = "cannot write " + (speech / (file.stem().string() + ".dat")).string();
            return false;
        }
    }
    return true;
}

// The rail paths, splines and navigation meshes of the folder, as the level streams embed them
// and written beside the rest (NAME.rail, NAME.spl, NAME.nav).
template <class Text>
bool BuildPathKind(const fs::path &source, const fs::path &out, const char *from, const char *to,
                   bool (*parse)(const std::string &, const std::string &, Text *, std::string *),
                   bool (*build)(const Text &, const std::string &, std::vector<uint8_t> *, std::string *),
                   std::map<std::string, std::vector<uint8_t>> *built, std::string *error)
{
    std::string text;
    std::vector<uint8_t> bytes;
    for (const fs::path &file : FilesWith(source, from)) {
        Text description;
        if (!ReadText(file, &text)) {
            *error = "cannot read '" + file.string() + "'";
            return false;
        }
        if (!parse(text, file.string(), &description, error) || !build(description, file.string(), &bytes, error)) {
            return false;
        }
        const fs::path target = out / (file.stem().string() + to);
        if (!WriteFile(target, bytes)) {
            *error = "cannot write " + target.string();
            return false;
        }
        (*built)[file.stem().string()] = bytes;
    }
    return true;
}

bool BuildPaths(const fs::path &source, const fs::path &out, content::BuiltContent *built, std::string *error)
{
    return BuildPathKind<content::RailPathText>(source, out, ".railpath", ".rail", content::ParseRailPath,
                                                content::BuildRailPath, &built->railPaths, error) &&
           BuildPathKind<content::SplineText>(source, out, ".spline", ".spl", content::ParseSpline,
                                              content::BuildSpline, &built->splines, error) &&
           BuildPathKind<content::NavigationMeshText>(source, out, ".navmesh", ".nav", content::ParseNavigationMesh,
                                                      content::BuildNavigationMesh, &built->meshes, error) &&
           BuildPathKind<content::LightVolumeText>(source, out, ".lightvolume", ".lvo", content::ParseLightVolume,
                                                   content::BuildLightVolume, &built->lightVolumes, error);
}

int Fail(const std::string &message)
{
    std::fprintf(stderr, "content-build: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    fs::path source, out, streams, speech, data;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (std::strcmp(argv[i], "--source") == 0 && value) {
            source = argv[++i];
        } else if (std::strcmp(argv[i], "--out") == 0 && value) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--streams") == 0 && value) {
            streams = argv[++i];
        } else if (std::strcmp(argv[i], "--speech") == 0 && value) {
            speech = argv[++i];
        } else if (std::strcmp(argv[i], "--data") == 0 && value) {
            data = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            Usage(stdout);
            return 0;
        } else {
            Usage(stderr);
            return 2;
        }
    }
    if (source.empty() || out.empty()) {
        Usage(stderr);
        return 2;
    }
    if (!fs::is_directory(source)) {
        return Fail("no source folder '" + source.string() + "'");
    }
    if (streams.empty()) {
        streams = data.empty() ? out : GameFolder(data, "Streams/");
    }
    if (speech.empty()) {
        speech = data.empty() ? out : GameFolder(data, "Speaks/");
    }
    for (const fs::path &folder : {out, streams, speech}) {
        std::error_code made;
        fs::create_directories(folder, made);
        if (made) {
            return Fail("cannot make the folder '" + folder.string() + "'");
        }
    }
    content::BuiltContent built;
    Engine engine;
    if (!engine.Start()) {
        return Fail("cannot start the engine");
    }
    if (fs::is_regular_file(source / "lang.def")) {
        std::string failure;
        return content::BuildLocalisation(source, out, &failure) ? 0 : Fail(failure);
    }
    content::TextureSet textures;
    struct Cleanup {
        content::TextureSet *set;
        ~Cleanup() { content::DestroyTextures(set); }
    } cleanup{&textures};
    std::string text, error;
    std::vector<uint8_t> bytes;
    for (const fs::path &file : FilesWith(source, ".tex")) {
        std::vector<content::TextureRecipe> recipes;
        if (!ReadText(file, &text)) {
            return Fail("cannot read '" + file.string() + "'");
        }
        if (!content::ParseTextures(text, file.string(), &recipes, &error)) {
            return Fail(error);
        }
        for (const content::TextureRecipe &r : recipes) {
            if (textures.count(r.name)) {
                return Fail(file.string() + ":" + std::to_string(r.line) + ": texture '" + r.name +
                            "' is described in another file too");
            }
        }
        if (!content::BuildTextureDictionary(recipes, &textures, &bytes, &error)) {
            return Fail(file.string() + ": " + error);
        }
        built.dictionaries[file.stem().string()] = bytes;
        if (!WriteFile(out / (file.stem().string() + ".txd"), bytes)) {
            return Fail("cannot write " + (out / (file.stem().string() + ".txd")).string());
        }
    }
    // Pictures the game reads as PNG files from "Graphics/LoadScr/" (the loading screen's).
    for (const fs::path &file : FilesWith(source, ".pictures")) {
        std::vector<content::TextureRecipe> recipes;
        if (!ReadText(file, &text)) {
            return Fail("cannot read '" + file.string() + "'");
        }
        if (!content::ParseTextures(text, file.string(), &recipes, &error)) {
            return Fail(error);
        }
        const fs::path folder = data.empty() ? out : GameFolder(data, "Graphics/LoadScr/");
        std::error_code made;
        fs::create_directories(folder, made);
        if (made) {
            return Fail("cannot make the folder '" + folder.string() + "'");
        }
        for (const content::TextureRecipe &r : recipes) {
            gfx::Image image;
            image.width = uint32_t(r.width);
            image.height = uint32_t(r.height);
            for (const content::Colour &c : content::DrawTexture(r)) {
                image.pixels.push_back(uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
            }
            if (!gfx::WritePng((folder / (r.name + ".png")).string(), image, &error)) {
                return Fail(file.string() + ":" + std::to_string(r.line) + ": " + error);
            }
        }
    }
    for (const fs::path &file : FilesWith(source, ".world")) {
        content::WorldText world;
        if (!ReadText(file, &text)) {
            return Fail("cannot read '" + file.string() + "'");
        }
        if (!content::ParseWorld(text, file.string(), &world, &error) ||
            !content::BuildWorld(world, textures, file.string(), &bytes, &error)) {
            return Fail(error);
        }
        if (!content::BuildWorldAtomics(world, textures, file.string(), &built.worlds[file.stem().string()], &error)) {
            return Fail(error);
        }
        if (!content::BuildWorldCollision(world, &built.collisions[file.stem().string()], &error)) {
            return Fail(file.string() + ": " + error);
        }
        if (!WriteFile(out / (file.stem().string() + ".bsp"), bytes)) {
            return Fail("cannot write " + (out / (file.stem().string() + ".bsp")).string());
        }
    }
    content::UVAnimationSet uvAnimations;
    for (const fs::path &file : FilesWith(source, ".uvanim")) {
        content::UVAnimText animations;
        if (!ReadText(file, &text)) {
            return Fail("cannot read '" + file.string() + "'");
        }
        if (!content::ParseUVAnimations(text, file.string(), &animations, &error) ||
            !content::BuildUVAnimDictionary(animations, file.string(), &bytes, &error)) {
            return Fail(error);
        }
        for (const content::UVAnimation &animation : animations.animations) {
            if (!uvAnimations.emplace(animation.name, animation).second) {
                return Fail(file.string() + ":" + std::to_string(animation.line) + ": UV animation '" +
                            animation.name + "' is described in another file too");
            }
        }
        built.uvAnimations[file.stem().string()] = bytes;
        if (!WriteFile(out / (file.stem().string() + ".uva"), bytes)) {
            return Fail("cannot write " + (out / (file.stem().string() + ".uva")).string());
        }
    }
    for (const fs::path &file : FilesWith(source, ".clump")) {
        content::ClumpText clump;
        if (!ReadText(file, &text)) {
            return Fail("cannot read '" + file.string() + "'");
        }
        if (!content::ParseClump(text, file.string(), &clump, &error) ||
            !content::BuildClump(clump, textures, uvAnimations, file.string(), &bytes, &error)) {
            return Fail(error);
        }
        built.clumps[file.stem().string()] = bytes;
        if (!WriteFile(out / (file.stem().string() + ".dff"), bytes)) {
            return Fail("cannot write " + (out / (file.stem().string() + ".dff")).string());
        }
    }
    for (const fs::path &file : FilesWith(source, ".character")) {
        content::CharacterText character;
        content::BuiltCharacter made;
        if (!ReadText(file, &text)) {
            return Fail("cannot read '" + file.string() + "'");
        }
        if (!content::ParseCharacter(text, file.string(), &character, &error) ||
            !content::BuildCharacter(character, textures, file.string(), &made, &error)) {
            return Fail(error);
        }
        const std::string stem = file.stem().string();
        if (built.clumps.count(stem)) {
            return Fail(file.string() + ": a clump '" + stem + "' is described in another file too");
        }
        built.clumps[stem] = made.clump;
        if (!WriteFile(out / (stem + ".dff"), made.clump)) {
            return Fail("cannot write " + (out / (stem + ".dff")).string());
        }
        for (const auto &[clip, animation] : made.animations) {
            built.animations[stem + "/" + clip] = animation;
            if (!WriteFile(out / (stem + "_" + clip + ".anm"), animation)) {
                return Fail("cannot write " + (out / (stem + "_" + clip + ".anm")).string());
            }
        }
    }
    if (!BuildSounds(source, out, speech, &built, &error)) {
        return Fail(error);
    }
    if (!BuildPaths(source, out, &built, &error)) {
        return Fail(error);
    }
    for (const fs::path &file : FilesWith(source, ".maestro")) {
        content::MaestroText maestro;
        if (!ReadText(file, &text)) {
            return Fail("cannot read '" + file.string() + "'");
        }
        if (!content::ParseMaestro(text, file.string(), &maestro, &error) ||
            !content::BuildMaestro(maestro, file.string(), &bytes, &error)) {
            return Fail(error);
        }
        built.maestros[file.stem().string()] = bytes;
        if (!WriteFile(out / (file.stem().string() + ".2dm"), bytes)) {
            return Fail("cannot write " + (out / (file.stem().string() + ".2dm")).string());
        }
    }
    for (const fs::path &file : FilesWith(source, ".particles")) {
        content::ParticleText particles;
        if (!ReadText(file, &text)) {
            return Fail("cannot read '" + file.string() + "'");
        }
        if (!content::ParseParticles(text, file.string(), &particles, &error) ||
            !content::BuildParticleBank(&particles, source, file.string(), &bytes, &error)) {
            return Fail(error);
        }
        built.particleBanks[file.stem().string()] = bytes;
        if (!WriteFile(out / (file.stem().string() + ".pbank"), bytes)) {
            return Fail("cannot write " + (out / (file.stem().string() + ".pbank")).string());
        }
    }
    // Clips go where the game's path rules look for "Video/" under the data root.
    const std::vector<fs::path> videos = FilesWith(source, ".video");
    if (!videos.empty()) {
        const fs::path folder = data.empty() ? out : GameFolder(data, "Video/");
        std::error_code made;
        fs::create_directories(folder, made);
        if (made) {
            return Fail("cannot make the folder '" + folder.string() + "'");
        }
        for (const fs::path &file : videos) {
            content::VideoRecipe recipe;
            if (!ReadText(file, &text)) {
                return Fail("cannot read '" + file.string() + "'");
            }
            if (!content::ParseVideo(text, file.string(), &recipe, &error) ||
                !content::BuildVideo(recipe, file.string(), folder / (file.stem().string() + ".bik"), &error)) {
                return Fail(error);
            }
        }
    }
    for (const fs::path &file : FilesWith(source, ".level")) {
        content::LevelText level;
        if (!ReadText(file, &text)) {
            return Fail("cannot read '" + file.string() + "'");
        }
        if (!content::ParseLevel(text, file.string(), &level, &error) ||
            !content::BuildLevel(level, built, source, file.string(), &bytes, &error)) {
            return Fail(error);
        }
        const fs::path target = streams / (level.name + ".RWS");
        if (!WriteFile(target, bytes)) {
            return Fail("cannot write " + target.string());
        }
    }
    return 0;
}
