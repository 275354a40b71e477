// Data folders for runs of the game: level streams written where the game looks for them
// (bin/DirectX/NAME.RWS under the data root), and the persistent GLOBAL stream with a game script.
#pragma once

#include "framework/level_stream_writer.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace app_test {

inline void WriteLevelStream(const std::filesystem::path &data, const std::string &level,
                             const LevelStreamWriter &writer)
{
    std::filesystem::create_directories(data / "bin/DirectX");
    std::ofstream(data / "bin/DirectX" / (level + ".RWS"), std::ios::binary)
        .write(reinterpret_cast<const char *>(writer.Bytes().data()), std::streamsize(writer.Bytes().size()));
}

// GLOBAL carrying the text as the locked script resource "GameScript.scr".
inline void WriteGameScript(const std::filesystem::path &data, const std::string &script)
{
    LevelResourceHeader header;
    header.name = "GameScript.scr";
    header.guid = RwsGuid{{0x5C41, 1, 2, 3}};
    header.type = "SCRIPT";
    header.lock = true;
    LevelStreamWriter writer;
    writer.EmbeddedResource(header, std::vector<uint8_t>(script.begin(), script.end()));
    WriteLevelStream(data, "GLOBAL", writer);
}

}  // namespace app_test
