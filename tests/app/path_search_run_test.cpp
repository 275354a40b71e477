// The rail path's search through the game's real start-up, at its limits: a level whose rail
// path is a chain of 12,000 vertices, on which scripts ask for a path longer than the shared
// point pool and for 150 paths that cannot all fit it, and a level whose rail path fills the
// search's open list before the goals come up. A search that runs out of room says so, with the
// status scripts read as CRailPath.PATH_OUT_OF_ROOM, and is never "done" with points missing
// nor "no path".
#include "tests/app/game_data.h"
#include "tests/support/rail_path_graphs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::ScratchDir;

void WriteRailPathLevel(const std::filesystem::path &data, const std::string &level, uint32_t id,
                        const test_support::RailGraph &graph)
{
    LevelResourceHeader header;
    header.name = level + ".railpath";
    header.guid = RwsGuid{{0x9A11, id, 0, 0}};
    header.type = "qelID_RAILPATH";
    LevelStreamWriter writer;
    writer.EmbeddedResource(header, graph.Bytes());
    app_test::WriteLevelStream(data, level, writer);
}

// STARTUPL and VIDEOLEV are the levels the loading page's minimum time spares.
const char *const kSearchingScript = R"(
local function Status(id)
    local s = CRailPath:GetPathStatus(id)
    if s == CRailPath.PATH_DONE then return 'done' end
    if s == CRailPath.PATH_OUT_OF_ROOM then return 'out of room' end
    if s == CRailPath.PATH_NO_PATH then return 'no path' end
    return 'status ' .. s
end
local function Points(id)
    local count = CRailPath:GetPathPointCount(id)
    local first, last = CRailPath:GetPathPoint(id, 0), CRailPath:GetPathPoint(id, count - 1)
    return string.format('%d points from (%g, %g) to (%g, %g)', count, first.x, first.y, last.x, last.y)
end
local function Waiting(ids)
    for _, id in ipairs(ids) do
        local s = CRailPath:GetPathStatus(id)
        if s == CRailPath.PATH_QUEUED or s == CRailPath.PATH_SEARCHING then return true end
    end
    return false
end

local phase = nil
local entered = 0
local long, walks, again, reachable, cutoff
Root = {
    EnterState = function() SceneManager:LoadLevel('STARTUPL') end,
    ParseEventHandler{ function() SceneManager:LevelEnter() end, function()
        entered = entered + 1
        if entered == 1 then
            long = CRailPath:RequestPath({x = 0, y = 0}, {x = 11999, y = 0}, 1)
            walks = {}
            for i = 1, 150 do
                walks[i] = CRailPath:RequestPath({x = 0, y = 0}, {x = 99, y = 0}, 0)
            end
            phase = 'chain'
        else
            reachable = CRailPath:RequestPath({x = 0, y = 0}, {x = 100, y = 0}, 0)
            cutoff = CRailPath:RequestPath({x = 0, y = 0}, {x = 100, y = 0.5}, 0)
            phase = 'tree'
        end
    end },
}
Root._State = ParseState(Root)

function ResumeCoroutines()
    if phase == 'chain' then
        local all = {long}
        for _, id in ipairs(walks) do table.insert(all, id) end
        if Waiting(all) then return end
        print('chain: the long walk: ' .. Status(long) .. ', ' .. Points(long))
        local counts, kinds = {}, {}
        for _, id in ipairs(walks) do
            local kind = Status(id) .. ', ' .. Points(id)
            if counts[kind] == nil then table.insert(kinds, kind); counts[kind] = 0 end
            counts[kind] = counts[kind] + 1
        end
        for _, kind in ipairs(kinds) do print(string.format('chain: %d walks %s', counts[kind], kind)) end
        CRailPath:ReleasePath(walks[1])
        CRailPath:ReleasePath(walks[2])
        again = CRailPath:RequestPath({x = 0, y = 0}, {x = 99, y = 0}, 0)
        phase = 'again'
    elseif phase == 'again' then
        if Waiting({again}) then return end
        print('chain: asked again: ' .. Status(again) .. ', ' .. Points(again))
        phase = nil
        SceneManager:LoadLevel('VIDEOLEV')
    elseif phase == 'tree' then
        if Waiting({reachable, cutoff}) then return end
        print('tree: to (100, 0): ' .. Status(reachable) .. ', ' .. Points(reachable))
        local p = CRailPath:GetPathPoint(reachable, 2)
        print(string.format('tree: by way of (%g, %g)', p.x, p.y))
        print('tree: to (100, 0.5): ' .. Status(cutoff) .. ', ' .. Points(cutoff))
        phase = nil
        SceneManager:QuitGame()
    end
end
return Root
)";

TEST(PathSearchRun, ScriptsTellASearchThatRanOutOfRoomFromADonePathAndFromNoPath)
{
    ScratchDir dir;
    const auto data = dir / "data";
    app_test::WriteGameScript(data, kSearchingScript);
    WriteRailPathLevel(data, "STARTUPL", 1, test_support::ChainGraph(12000));
    WriteRailPathLevel(data, "VIDEOLEV", 2, test_support::FullOpenListGraph().graph);
    const auto r = app_test::RunGameHeadless(dir, data.string(), "--frames 3000");
    ASSERT_EQ(r.status, 0) << r.output;
    app_test::ExpectLinesInOrder(
        r.output, {
                      // 12,000 points do not fit the pool of 10,000: the request keeps its ends.
                      "chain: the long walk: out of room, 2 points from (0, 0) to (11999, 0)",
                      // Each of the 150 holds its two ends (300 points); each done walk 98 more:
                      // 98 fit the pool whole, the other 52 ran out of room.
                      "chain: 98 walks done, 100 points from (0, 0) to (99, 0)",
                      "chain: 52 walks out of room, 2 points from (0, 0) to (99, 0)",
                      // Two walks given back make room for the same request.
                      "chain: asked again: done, 100 points from (0, 0) to (99, 0)",
                      // The goal the full open list refused is found over the leaf that leads
                      // to it too.
                      "tree: to (100, 0): done, 4 points from (0, 0) to (100, 0)",
                      "tree: by way of (-50, -125)",
                      "tree: to (100, 0.5): out of room, 2 points from (0, 0) to (100, 0.5)",
                  });
    EXPECT_NE(r.output.find("path search ran out of room: the open list of 1000 vertices was full"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

}  // namespace
