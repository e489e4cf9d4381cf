// The text form of a level: its tile layers drawn as characters, its exits, backdrop, units and
// scripts. The level tool turns each into the game's level file "data\NAME".
//
// A tile legend (content/levels/tiles.txt) gives each map character the tile codes it puts on
// the three layers:
//   CHAR MAIN [BACK [FRONT]] [DESCRIPTION]   e.g. "# 10 stone block", "~ 0 0 51 deep water";
// lines starting with "##" are comments.
//
// A level source, one item a line (a word starting with # starts a comment):
//   size W H                 the level's size in tiles (the main layer's; the others follow)
//   exit SIDE NAME           up, down, left or right: the level the player walks into there
//   backdrop SECTION         the image section drawn behind the level
//   tile CHAR MAIN [BACK [FRONT]]   a character of this level's own (as in the legend)
//   fill back CODE           the back-layer code of every cell whose character leaves it 0
//   map ... @end             H rows of W characters: every layer from the legend
//   back ... @end            optional H rows of W characters: the back layer alone, by the
//   front ... @end           characters' main codes ('.' = 0); the same for the front layer
//   unit TYPE X Y [SCRIPT]   a unit at pixel (X, Y) (its top-left, or its centre for centred
//                            units), with the script it runs (-1 or none: no script)
//   at TYPE COL ROW [SCRIPT] a unit standing on the floor of cell (COL, ROW): its hit box
//                            sits at the cell's bottom, centred across the cell
//   top TYPE COL ROW [SCRIPT]  a unit hanging from the ceiling of the cell
//   script ID ... @end       the Lua source of script ID (0 runs when the level starts)
#pragma once
#include <array>
#include <map>
#include <string>
#include <vector>

namespace levelsource {

constexpr int kTileCount = 92;  // codes 0..91
constexpr int kUnitTypes = 71;  // types 1..71

struct TileLegend {
    std::map<char, std::array<int, 3>> chars; // main, back, front
};

struct UnitPlacement {
    int type = 0;
    int x = 0, y = 0;
    int script = -1;
    int line = 0;
};

// A unit type's hit box as the game makes it, for placing by cell.
struct UnitSize {
    int w = 12, h = 12;
    bool centred = false;
};
UnitSize SizeOfType(int type);

struct LevelSource {
    std::string name; // the file name it is written to: the source's stem
    int width = 0, height = 0;
    std::string exitUp, exitDown, exitLeft, exitRight, backdrop;
    std::vector<int> main, back, front; // width * height cells, row by row
    std::vector<UnitPlacement> units;
    std::map<int, std::string> scripts;

    int At(const std::vector<int>& layer, int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height ? layer[static_cast<size_t>(y) * width + x] : 0;
    }
};

bool LoadLegend(const std::string& path, TileLegend& legend, std::string& error);
// Reads a level source; on failure error names the file and line.
bool LoadLevelSource(const std::string& path, const TileLegend& legend, LevelSource& level, std::string& error);

// Whether a main-layer code stops a unit walking under normal gravity (the one-way floors and
// the walk-through codes do not).
bool BlocksSideways(int code);

} // namespace levelsource
