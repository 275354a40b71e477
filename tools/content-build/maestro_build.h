// Maestros (*.maestro): a 2-D presentation of coloured rectangles and the keyframes that move,
// show and hide them; each becomes the maestro chunk (0x1B1) a level carries as a resource of
// type "rwID_2DMAESTRO" (NAME.2dm). content/README.md describes the text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content_text.h"

namespace content {

struct MaestroShape {
    std::string name;
    Colour colour;
    float x = 0, y = 0, w = 0, h = 0;
};

// What one keyframe does to one shape.
struct MaestroChange {
    size_t shape = 0;
    enum class Kind { Move, Show, Hide } kind = Kind::Move;
    float x = 0, y = 0;
};

struct MaestroKeyframe {
    float time = 0;
    std::string label;  // names the frame; empty: none
    std::vector<MaestroChange> changes;
    bool stop = false;  // entering the frame stops the presentation
};

struct MaestroText {
    float box[4] = {0, 0, 1, 1};  // x, y, width, height
    std::vector<MaestroShape> shapes;
    std::vector<MaestroKeyframe> keyframes;
};

// False with "FILE:LINE: what is wrong" in error.
bool ParseMaestro(const std::string &text, const std::string &file, MaestroText *out, std::string *error);
// The maestro chunk, header included. The engine must be started; the 2-D toolkits are opened
// and closed around the build.
bool BuildMaestro(const MaestroText &maestro, const std::string &file, std::vector<uint8_t> *bytes,
                  std::string *error);

}  // namespace content
