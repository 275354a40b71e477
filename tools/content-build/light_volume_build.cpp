/*
 * Reads the text of a light volume and writes it as bytes. ParseLightVolume needs one 'grid'
 * before any 'fill': the grid sets the size and gives the samples one colour, and each fill paints
 * a rectangle over them, a later one covering an earlier. BuildLightVolume stores the result with
 * the colours split by channel.
 */
#include "light_volume_build.h"

#include "text_words.h"

#include <cstring>

namespace content {

namespace {

// Grids are a few hundred samples a side at most: a level is a few hundred units across.
constexpr uint32_t kMostSide = 1024;

}  // namespace

bool ParseLightVolume(const std::string &text, const std::string &file, LightVolumeText *out, std::string *error)
{
    bool grid = false;
    const bool parsed = ForEachLine(text, file, error, [&](const std::vector<std::string> &w, int, std::string *problem) {
        if (w[0] == "grid") {
            float numbers[3] = {};
            Colour colour;
            // The negated comparison refuses a NaN cell size too. Both sides are at least 2, so
            // the subtractions in 'fill' cannot wrap.
            if (grid || w.size() != 7 || !Number(w[1], &numbers[0]) || !Number(w[2], &numbers[1]) ||
                !Number(w[3], &numbers[2]) || !(numbers[2] > 0) || !Whole(w[4], 2, kMostSide, &out->columns) ||
                !Whole(w[5], 2, kMostSide, &out->rows) || !ParseColour(w[6], &colour)) {
                *problem = "'grid' comes once, first: the origin's x and z, the cell size (above 0), 2..1024 "
                           "columns and rows, and the colour of every sample";
                return false;
            }
            out->originX = numbers[0];
            out->originZ = numbers[1];
            out->cell = numbers[2];
            out->samples.assign(size_t(out->columns) * out->rows, colour);
            grid = true;
            return true;
        }
        if (w[0] == "fill") {
            uint32_t c = 0, r = 0, columns = 0, rows = 0;
            Colour colour;
            if (!grid) {
                *problem = "'fill' comes after the 'grid'";
                return false;
            }
            // The tests run left to right, so c and r lie inside the grid before they are
            // subtracted: with 10 columns and a first column of 7, the count may be 1 to 3.
            if (w.size() != 6 || !Whole(w[1], 0, out->columns - 1, &c) || !Whole(w[2], 0, out->rows - 1, &r) ||
                !Whole(w[3], 1, out->columns - c, &columns) || !Whole(w[4], 1, out->rows - r, &rows) ||
                !ParseColour(w[5], &colour)) {
                *problem = "'fill' takes the first column and row, how many columns and rows (inside the grid) and "
                           "a colour";
                return false;
            }
            for (uint32_t y = r; y < r + rows; ++y)
                for (uint32_t x = c; x < c + columns; ++x)
                    out->samples[size_t(y) * out->columns + x] = colour;
            return true;
        }
        *problem = "unknown directive '" + w[0] + "'";
        return false;
    });
    // Only when the lines themselves passed, so that an earlier message is kept.
    if (parsed && !grid) {
        *error = file + ": no 'grid'";
        return false;
    }
    return parsed;
}

bool BuildLightVolume(const LightVolumeText &volume, const std::string &, std::vector<uint8_t> *bytes, std::string *)
{
    bytes->clear();
    // Shifts put the lowest byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
    auto word = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i)
            bytes->push_back(uint8_t(w >> (8 * i)));
    };
    auto real = [&](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        word(w);
    };
    real(volume.originX);
    real(volume.originZ);
    real(volume.cell);
    word(0);
    word(volume.columns);
    word(volume.rows);
    // The six words before the planes take 24 bytes, so a grid of 2 by 2 gives 24 + 3 * 4 = 36.
    for (uint8_t Colour::*channel : {&Colour::r, &Colour::g, &Colour::b})
        for (const Colour &sample : volume.samples)
            bytes->push_back(sample.*channel);
    return true;
}

}  // namespace content
