// The table of level moves against the levels' history: every unit of the layout savegames of
// version 1 were written in, moved by its level's row, is a unit of today's level, so that such
// a savegame's player stands on the save spot it saved at and its removed units are today's.
#include "game/LevelMoves.h"
#include "tools/levelbuild/LevelSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kContent = ZIZ_CONTENT_DIR;

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct OldUnit {
    std::string level;
    int type = 0, x = 0, y = 0;
};

// The units of the layout before the levels were widened.
std::vector<OldUnit> UnitsBeforeWidening()
{
    std::vector<OldUnit> units;
    std::istringstream lines(ReadAll(kContent / ".." / "tests" / "content" / "levels_before_widening.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        OldUnit unit;
        if (words >> unit.level >> unit.type >> unit.x >> unit.y) units.push_back(unit);
    }
    return units;
}

TEST(LevelMoves, EveryUnitOfTheLayoutBeforeTheWideningIsTodaysMovedByItsLevelsRow)
{
    const std::string text = ReadAll(kContent / "level_moves.txt");
    LevelMoves moves;
    Kelb::String parseError;
    ASSERT_TRUE(moves.Parse(ByteBuffer(text.data(), u32(text.size())), parseError)) << parseError;
    ASSERT_FALSE(moves.Rows().empty());

    std::string error;
    levelsource::TileLegend legend;
    ASSERT_TRUE(levelsource::LoadLegend((kContent / "levels" / "tiles.txt").string(), legend, error)) << error;
    std::map<std::string, levelsource::LevelSource> today;
    for (const auto& entry : fs::directory_iterator(kContent / "levels")) {
        const std::string name = entry.path().stem().string();
        if (name == "tiles") continue;
        ASSERT_TRUE(levelsource::LoadLevelSource(entry.path().string(), legend, today[name], error)) << error;
    }
    // The table names levels that are there.
    for (const auto& [name, move] : moves.Rows()) {
        EXPECT_TRUE(today.count(name.CStr())) << name;
        EXPECT_TRUE(move.dx || move.dy) << name << " is named but did not move";
    }

    const std::vector<OldUnit> old = UnitsBeforeWidening();
    ASSERT_GT(old.size(), 100u);
    // Today's units by level, type and place; each old unit takes one.
    std::map<std::tuple<std::string, int, int, int>, int> left;
    for (const auto& [name, level] : today) {
        for (const levelsource::UnitPlacement& unit : level.units) ++left[{name, unit.type, unit.x, unit.y}];
    }
    std::map<std::string, int> saveSpots;
    for (const OldUnit& unit : old) {
        ASSERT_TRUE(today.count(unit.level)) << unit.level;
        const LevelMove move = moves.Of(unit.level.c_str());
        const auto key = std::make_tuple(unit.level, unit.type, unit.x + move.dx, unit.y + move.dy);
        EXPECT_GT(left[key]--, 0) << unit.level << ": the unit of type " << unit.type << " that stood at " << unit.x
                                  << "," << unit.y << " is not at " << unit.x + move.dx << "," << unit.y + move.dy;
        saveSpots[unit.level] += unit.type == 48 ? 1 : 0;
    }
    // Every level of the road had its save spots then.
    for (const char* level : {"intro", "forest", "temple", "caves", "lair", "throne", "depths"}) {
        EXPECT_GT(saveSpots[level], 0) << level;
    }
}

} // namespace
