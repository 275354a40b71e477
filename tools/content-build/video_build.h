// Clips of the content folder. NAME.video describes one clip, which ffmpeg draws and encodes
// (pictures in FFV1, sound tracks as 16-bit PCM at 22050 Hz, in a Matroska file named NAME.bik,
// the name the game asks for under "Video/"):
//
//     size WIDTH HEIGHT        pictures of 16..640 by 16..448 pixels
//     rate FRAMES_PER_SECOND   1..60
//     frames COUNT             1..600
//     colours FROM TO          the picture fills with TO from the left, one step each frame
//     tone HERTZ               one sound track of a sine tone (in order: track 0, 1, ...; up to 8)
//     title WORD ...           a white title centred over the pictures, in DejaVu Sans Bold a sixth
//                              of their height (letters, digits and spaces, up to 40 characters)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "content_text.h"

namespace content {

struct VideoRecipe {
    uint32_t width = 160, height = 112;
    uint32_t rate = 10;
    uint32_t frames = 10;
    Colour from{0, 0, 0, 255}, to{255, 255, 255, 255};
    std::vector<uint32_t> tones;
    std::string title;
};

bool ParseVideo(const std::string &text, const std::string &file, VideoRecipe *out, std::string *error);
// The ffmpeg arguments that write the clip to `target`.
std::vector<std::string> VideoCommand(const VideoRecipe &recipe, const std::filesystem::path &target);
// Runs ffmpeg into `target`.
bool BuildVideo(const VideoRecipe &recipe, const std::string &file, const std::filesystem::path &target,
                std::string *error);

}  // namespace content
