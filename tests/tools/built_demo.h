// The demo content as the build made it: content-build on content/demo with the build tree's
// data folder as its data root (the models, textures and animations in data/demo, the streams and
// the speech where the game's path rules look under data). Building the tools' tests builds it
// too (tests.cmake), so it is what the content-build beside the tests makes of the demo's sources
// today. Tests that look at what the demo's build wrote read it here rather than each building
// the whole demo (its sounds alone start sox and oggenc over a hundred times) once more.
#pragma once

#include <filesystem>

namespace tools_test {

// The data root of the built demo (build/data).
inline std::filesystem::path BuiltDemoData() { return std::filesystem::path(BRONTAVAX_BINARY_DIR) / "data"; }

// Where the demo's models, textures and animations are (build/data/demo).
inline std::filesystem::path BuiltDemoModels() { return BuiltDemoData() / "demo"; }

}  // namespace tools_test
