/*
 * Reads a clip's recipe and has ffmpeg draw and encode it. ParseVideo fills a VideoRecipe from
 * directives in any order, VideoCommand turns it into an argument list whose pictures and tones
 * all come from ffmpeg's generated lavfi inputs, and BuildVideo runs that list. Ranges and the
 * title's characters are checked in ParseVideo alone, while VideoCommand pastes the values
 * straight into filter text, so a recipe filled in another way must keep the same limits.
 */
#include "video_build.h"

#include "localisation_build.h"
#include "sound_build.h"
#include "text_words.h"

#include <cctype>
#include <cstdio>
#include <system_error>

namespace content {

namespace {

// The error messages in ParseVideo spell out 8 and 40 themselves, so a change to either limit has
// to be made there too.
constexpr size_t kMaxTracks = 8;
constexpr size_t kMaxTitle = 40;
constexpr const char *kTitleFont = "DejaVuSans-Bold.ttf";

std::string Seconds(const VideoRecipe &recipe)
{
    char text[32];
    // Four decimals keep the rounding far below one frame even at 60 frames a second: 10 frames at
    // rate 30 give "0.3333".
    std::snprintf(text, sizeof text, "%.4f", double(recipe.frames) / double(recipe.rate));
    return text;
}

// The channel's value for the frame: TO left of the edge that moves one step a frame, FROM right.
std::string Channel(uint8_t from, uint8_t to, uint32_t frames)
{
    // X, W and N are geq's column, width and frame number from 0. N+1 makes the first frame show
    // one step and the last one full: at width 160 with 10 frames, frame 0 fills columns 0 to 15
    // and frame 9 all 160. The commas are escaped because a comma also separates filters.
    return "if(lt(X\\,W*(N+1)/" + std::to_string(frames) + ")\\," + std::to_string(to) + "\\," +
           std::to_string(from) + ")";
}

// The filter that draws the recipe's title, or "" without one (or without the font: BuildVideo
// refuses the recipe then).
std::string Title(const VideoRecipe &recipe)
{
    const std::string font = FindFont(kTitleFont);
    if (recipe.title.empty() || font.empty())
        return "";
    // The leading comma chains this filter after geq, so an empty result leaves the graph valid.
    // The title goes in unquoted, which the parser's character rule makes possible.
    return ",drawtext=fontfile=" + font + ":text=" + recipe.title +
           ":fontcolor=white:fontsize=h/6:x=(w-text_w)/2:y=(h-text_h)/2";
}

}  // namespace

bool ParseVideo(const std::string &text, const std::string &file, VideoRecipe *out, std::string *error)
{
    *out = VideoRecipe{};
    // Directives left out keep the defaults set by the reset above. A repeated one replaces the
    // earlier value, except tone, which adds a track.
    return ForEachLine(text, file, error, [out](const std::vector<std::string> &words, int, std::string *problem) {
        const std::string &what = words[0];
        if (what == "size" && words.size() == 3) {
            if (!Whole(words[1], 16, 640, &out->width) || !Whole(words[2], 16, 448, &out->height) ||
                out->width % 2 || out->height % 2) {
                *problem = "a size is two even numbers, 16..640 by 16..448";
                return false;
            }
        } else if (what == "rate" && words.size() == 2) {
            if (!Whole(words[1], 1, 60, &out->rate)) {
                *problem = "the rate is 1..60 frames a second";
                return false;
            }
        } else if (what == "frames" && words.size() == 2) {
            if (!Whole(words[1], 1, 600, &out->frames)) {
                *problem = "the frame count is 1..600";
                return false;
            }
        } else if (what == "colours" && words.size() == 3) {
            if (!ParseColour(words[1], &out->from) || !ParseColour(words[2], &out->to)) {
                *problem = "colours are RRGGBB";
                return false;
            }
        } else if (what == "tone" && words.size() == 2) {
            uint32_t hertz = 0;
            // The count is tested before the push, so the eighth tone is accepted and the ninth
            // refused.
            if (!Whole(words[1], 20, 10000, &hertz) || out->tones.size() >= kMaxTracks) {
                *problem = "a tone is 20..10000 Hz, at most 8 of them";
                return false;
            }
            out->tones.push_back(hertz);
        } else if (what == "title" && words.size() >= 2) {
            // Only letters, digits and single spaces: the text goes into ffmpeg's filter line as it is.
            std::string title;
            // The joining spaces count towards the length limit: "title A B" gives three
            // characters.
            for (size_t i = 1; i < words.size(); ++i)
                title += (i > 1 ? " " : "") + words[i];
            bool plain = title.size() <= kMaxTitle;
            for (const char c : title)
                plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == ' ');
            if (!plain) {
                *problem = "a title is letters, digits and spaces, at most 40 characters";
                return false;
            }
            out->title = title;
        } else {
            *problem = "expected size, rate, frames, colours, tone or title";
            return false;
        }
        return true;
    });
}

std::vector<std::string> VideoCommand(const VideoRecipe &recipe, const std::filesystem::path &target)
{
    const std::string seconds = Seconds(recipe);
    std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i"};
    arguments.push_back("color=c=black:s=" + std::to_string(recipe.width) + "x" + std::to_string(recipe.height) +
                        ":r=" + std::to_string(recipe.rate) + ":d=" + seconds + ",format=rgb24,geq=r='" +
                        Channel(recipe.from.r, recipe.to.r, recipe.frames) + "':g='" +
                        Channel(recipe.from.g, recipe.to.g, recipe.frames) + "':b='" +
                        Channel(recipe.from.b, recipe.to.b, recipe.frames) + "'" + Title(recipe));
    // Each tone is an input of its own after the pictures, so tone t of the list is input t + 1.
    for (uint32_t hertz : recipe.tones) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i"});
        arguments.push_back("sine=frequency=" + std::to_string(hertz) + ":sample_rate=22050:duration=" + seconds);
    }
    // Without explicit maps ffmpeg would keep just one sound stream. Two tones give "-map 0:v -map
    // 1:a -map 2:a", so tracks follow the recipe's order.
    arguments.insert(arguments.end(), {"-map", "0:v"});
    for (size_t t = 0; t < recipe.tones.size(); ++t)
        arguments.insert(arguments.end(), {"-map", std::to_string(t + 1) + ":a"});
    // The container is named outright because ffmpeg would otherwise choose it from the target's
    // extension.
    arguments.insert(arguments.end(), {"-frames:v", std::to_string(recipe.frames), "-c:v", "ffv1", "-c:a",
                                       "pcm_s16le", "-bitexact", "-f", "matroska", target.string()});
    return arguments;
}

bool BuildVideo(const VideoRecipe &recipe, const std::string &file, const std::filesystem::path &target,
                std::string *error)
{
    std::error_code ignored;
    // A clip left from an earlier run would pass the file check below even if ffmpeg wrote
    // nothing. The error is dropped because a missing target is the normal case.
    std::filesystem::remove(target, ignored);
    // Title returns an empty filter when the font is missing, so without this test the clip would
    // be made with no title and no error.
    if (!recipe.title.empty() && FindFont(kTitleFont).empty()) {
        *error = file + ": the title needs the TrueType font '" + kTitleFont + "' (package fonts-dejavu-core)";
        return false;
    }
    if (!RunProgram(VideoCommand(recipe, target)) || !std::filesystem::is_regular_file(target)) {
        *error = file + ": ffmpeg could not make " + target.string();
        return false;
    }
    return true;
}

}  // namespace content
