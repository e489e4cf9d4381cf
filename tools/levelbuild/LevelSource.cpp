/*
 * Turns the text of tile legends and levels into the structures declared in the header, and
 * answers what size a unit type has and which codes block walking. The legend has to be loaded
 * first, because a level is read against a copy of it. A level is read in two stages: one pass
 * over the lines collects settings, rows, units and scripts, then the three layers are filled cell
 * by cell and the units are checked against the finished level. Both loaders stop at the first
 * error and return false with a text that starts with the path or contains it.
 */
#include "tools/levelbuild/LevelSource.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/common/ByteOrderMark.h"

namespace levelsource {
namespace {

// Takes a word only if strtol uses all of it, so "12x" is refused. A number too large for long
// comes back as the largest or smallest long, which the range test refuses as well. On failure
// value keeps what it had.
bool ToInt(const std::string& text, int& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (!end || *end != 0 || v < -1000000 || v > 1000000) return false;
    value = static_cast<int>(v);
    return true;
}

std::vector<std::string> Words(std::string line)
{
    for (size_t i = 0; i < line.size(); ++i) {
        // A '#' inside a word stays: "a#b" is one word, while "a #b" is cut after "a ". The cast
        // matters because isspace is undefined for negative char values.
        if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
            line.erase(i);
            break;
        }
    }
    std::istringstream s(line);
    std::vector<std::string> out;
    for (std::string w; s >> w;) out.push_back(w);
    return out;
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // Has to come before the first getline, or a mark would become part of the first line.
    SkipByteOrderMark(in);
    for (std::string line; std::getline(in, line);) {
        // With CRLF line ends a leftover '\r' would make each map row one character too wide and
        // keep "@end" from matching.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return true;
}

// CHAR MAIN [BACK [FRONT]] into the legend.
bool LegendEntry(const std::vector<std::string>& w, size_t first, TileLegend& legend, std::string& what)
{
    // The codes end at the first word that is no number: a description may follow.
    size_t end = first + 1;
    int ignored = 0;
    while (end < w.size() && end < first + 4 && ToInt(w[end], ignored)) ++end;
    // Refuses an entry without codes, a first word longer than one character, and a fourth number.
    // "# 10 stone block" stops at "stone" with end = first + 2, giving the codes 10, 0, 0. A
    // description that begins with a number is read as a further code while fewer than three have
    // been found.
    if (end == first + 1 || w[first].size() != 1 || (end < w.size() && ToInt(w[end], ignored))) {
        what = "a tile needs one character and one to three codes";
        return false;
    }
    const char c = w[first][0];
    // Only visible ASCII can stand for a tile. Bytes from 0x80 up fail either way: they are
    // negative where char is signed and above '~' where it is not. '@' is kept out because "@end"
    // closes a block.
    if (c <= ' ' || c > '~' || c == '@') {
        what = std::string("'") + c + "' cannot stand for a tile";
        return false;
    }
    std::array<int, 3> codes{0, 0, 0};
    for (size_t i = first + 1; i < end; ++i) {
        int v = 0;
        if (!ToInt(w[i], v) || v < 0 || v >= kTileCount) {
            what = "tile codes are 0.." + std::to_string(kTileCount - 1);
            return false;
        }
        codes[i - first - 1] = v;
    }
    // Replaces an earlier entry for the same character, which is how a level's own tile line
    // overrides the shared legend.
    legend.chars[c] = codes;
    return true;
}

// Level names become file names, so dots, slashes and spaces are refused, as are empty names and
// those over 64 characters.
bool PlainLevelName(const std::string& name)
{
    if (name.empty() || name.size() > 64) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '-') return false;
    return true;
}

} // namespace

// The optional third value marks a type whose position is its centre instead of its top-left
// corner. Types without an entry get 12 by 12, so a new type of another size needs a case here, or
// its "at" and "top" placements will be off.
UnitSize SizeOfType(int type)
{
    switch (type) {
    case 2: return {10, 14};
    case 11: return {10, 11};
    case 64: case 69: return {18, 18};
    case 65: return {15, 14};
    case 68: return {10, 10};
    case 70: return {16, 16};
    case 5: case 8: case 10: return {5, 5};
    case 26: return {7, 7, true};
    case 54: return {16, 16, true};
    case 6: case 43: return {10, 7};
    case 44: case 45: return {7, 7};
    case 12: case 13: case 14: case 15: return {8, 10};
    case 16: case 17: return {6, 8};
    case 18: case 19: return {8, 6};
    case 20: case 21: return {36, 24};
    case 22: case 23: return {24, 36};
    case 27: case 28: return {9, 10};
    case 29: case 30: return {10, 10};
    case 48: case 55: return {10, 11};
    case 56: case 57: return {11, 10};
    case 58: return {24, 24, true};
    case 59: return {56, 56, true};
    case 52: return {93, 113};
    case 53: return {93, 83};
    case 60: case 61: case 66: return {15, 13};
    case 62: case 63: return {13, 15};
    case 67: return {54, 57, true};
    case 71: return {48, 48, true};
    default:
        if (type >= 31 && type <= 42) return {10, 7};
        return {12, 12};
    }
}

// Lists the codes that let a unit through; any other number counts as blocking, even one outside
// the tile range.
bool BlocksSideways(int code)
{
    if (code == 0 || code == 2 || code == 7 || code == 50 || code == 51) return false;
    if (code >= 34 && code <= 44) return false; // 34 is a floor from above only
    if (code >= 52 && code <= 54) return false;
    if (code >= 73 && code <= 85) return false;
    return true;
}

bool LoadLegend(const std::string& path, TileLegend& legend, std::string& error)
{
    std::vector<std::string> lines;
    if (!ReadLines(path, lines, error)) return false;
    for (size_t n = 0; n < lines.size(); ++n) {
        // The character itself may be '#': only a later '#' starts a comment.
        std::string line = lines[n];
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        if (line.compare(start, 2, "##") == 0) continue;
        // The tile character is cut off before Words sees the line, since a leading '#' would
        // otherwise turn the whole entry into a comment. It is then put back as the first word,
        // where LegendEntry expects it.
        std::vector<std::string> w = Words(line.substr(start + 1));
        w.insert(w.begin(), std::string(1, line[start]));
        std::string what;
        if (!LegendEntry(w, 0, legend, what)) {
            error = path + ":" + std::to_string(n + 1) + ": " + what;
            return false;
        }
    }
    if (legend.chars.empty()) {
        error = path + ": no tiles";
        return false;
    }
    return true;
}

// Adds to the level it is given without clearing it, so the caller should pass a fresh one. After
// a failure the level may be partly filled.
bool LoadLevelSource(const std::string& path, const TileLegend& shared, LevelSource& level, std::string& error)
{
    std::vector<std::string> lines;
    if (!ReadLines(path, lines, error)) return false;
    {
        const size_t slash = path.find_last_of("/\\");
        std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
        // Only the last extension is removed: "a.b.txt" gives "a.b", which the name check then
        // refuses because of the dot.
        if (const size_t dot = stem.rfind('.'); dot != std::string::npos) stem.erase(dot);
        level.name = stem;
    }
    // Index of the current line, counted from 0. fail reads it by reference and adds 1, so code
    // that reports another line moves n there first.
    size_t n = 0;
    auto fail = [&](const std::string& what) {
        error = path + ":" + std::to_string(n + 1) + ": " + what;
        return false;
    };
    if (!PlainLevelName(level.name)) return fail("'" + level.name + "' is no plain level name");
    // A copy, so that a level's own tile lines do not carry over into the next level.
    TileLegend legend = shared;
    int fillBack = 0;
    bool haveMap = false;
    std::vector<std::string> mapRows, backRows, frontRows;

    // The rows of a block up to its "@end".
    auto block = [&](std::vector<std::string>& rows) -> bool {
        // On success n rests on the "@end" line and the main loop steps past it. Without an "@end"
        // n goes back here, so that the error names the line that opened the block.
        const size_t opened = n;
        for (++n; n < lines.size(); ++n) {
            // The match is exact, without spaces around it. Rows are kept as they stand, so a '#'
            // in a map or script is no comment.
            if (lines[n] == "@end") return true;
            rows.push_back(lines[n]);
        }
        n = opened;
        return fail("block without @end");
    };

    for (; n < lines.size(); ++n) {
        std::vector<std::string> w = Words(lines[n]);
        if (w.empty()) continue;
        if (w[0] == "tile") {
            // The character may be '#' itself: take it from the line as it stands.
            const size_t at = lines[n].find("tile") + 4;
            const size_t c = lines[n].find_first_not_of(" \t", at);
            if (c == std::string::npos) return fail("tile CHAR MAIN [BACK [FRONT]]");
            w = Words(lines[n].substr(c + 1));
            w.insert(w.begin(), std::string(1, lines[n][c]));
            w.insert(w.begin(), "tile");
        }
        const std::string& key = w[0];
        std::vector<int> v;
        // These items take only numbers, so their values are converted once here and the branches
        // below just check count and range.
        if (key == "size" || key == "unit" || key == "at" || key == "top" || key == "script") {
            for (size_t i = 1; i < w.size(); ++i) {
                int x = 0;
                if (!ToInt(w[i], x)) return fail("'" + w[i] + "' is no number");
                v.push_back(x);
            }
        }
        if (key == "size") {
            if (v.size() != 2 || v[0] < 1 || v[1] < 1 || v[0] > 512 || v[1] > 512) return fail("size W H, each 1..512");
            level.width = v[0];
            level.height = v[1];
        } else if (key == "exit") {
            if (w.size() != 3) return fail("exit SIDE NAME");
            if (!PlainLevelName(w[2])) return fail("'" + w[2] + "' is no plain level name");
            std::string* side = w[1] == "up" ? &level.exitUp : w[1] == "down" ? &level.exitDown : w[1] == "left" ? &level.exitLeft
                                : w[1] == "right"                          ? &level.exitRight
                                                                           : nullptr;
            if (!side) return fail("the sides are up, down, left and right");
            *side = w[2];
        } else if (key == "backdrop") {
            if (w.size() != 2) return fail("backdrop SECTION");
            level.backdrop = w[1];
        } else if (key == "tile") {
            std::string what;
            if (!LegendEntry(w, 1, legend, what)) return fail(what);
        } else if (key == "fill") {
            int code = 0;
            if (w.size() != 3 || w[1] != "back" || !ToInt(w[2], code) || code < 0 || code >= kTileCount) return fail("fill back CODE");
            fillBack = code;
        } else if (key == "map" || key == "back" || key == "front") {
            if (w.size() != 1) return fail(key + " takes no values");
            if (key == "map") haveMap = true;
            std::vector<std::string>& rows = key == "map" ? mapRows : key == "back" ? backRows : frontRows;
            // A filled row list shows that the block has appeared before; without this test the
            // new rows would be added to the old ones.
            if (!rows.empty()) return fail("a second " + key);
            const size_t first = n;
            if (!block(rows)) return false;
            if (level.width <= 0) {
                n = first;
                return fail("size before the " + key);
            }
            if (static_cast<int>(rows.size()) != level.height) {
                n = first;
                return fail(key + " has " + std::to_string(rows.size()) + " rows, not " + std::to_string(level.height));
            }
            for (size_t r = 0; r < rows.size(); ++r) {
                if (static_cast<int>(rows[r].size()) != level.width) {
                    n = first + 1 + r;
                    return fail("row of " + std::to_string(rows[r].size()) + " characters, not " + std::to_string(level.width));
                }
                for (char c : rows[r]) {
                    // The legend is used as it stands at this point, so a tile line must come
                    // before the block that uses its character. Entries are never removed, so the
                    // later lookups with at() find the character.
                    if (c != '.' && !legend.chars.count(c)) {
                        n = first + 1 + r;
                        return fail(std::string("'") + c + "' is in no legend");
                    }
                }
            }
        } else if (key == "unit" || key == "at" || key == "top") {
            if (v.size() < 3 || v.size() > 4) return fail(key + " TYPE X Y [SCRIPT]");
            UnitPlacement u;
            u.type = v[0];
            u.script = v.size() == 4 ? v[3] : -1;
            // Kept because position and script are checked only after the whole source has been
            // read.
            u.line = static_cast<int>(n + 1);
            if (u.type < 1 || u.type > kUnitTypes) return fail("unit types are 1.." + std::to_string(kUnitTypes));
            if (u.script < -1) return fail("script ids are 0 and up, or -1 for none");
            const UnitSize size = SizeOfType(u.type);
            if (key == "unit") {
                u.x = v[1];
                u.y = v[2];
            } else {
                // Centres the box across a 16 pixel cell. Type 2 is 10 by 14, so "at 2 3 5" gives
                // left = 48 + 3 = 51 and top = 80 + 16 - 14 = 82. A box wider than the cell sticks
                // out on both sides.
                const int left = v[1] * 16 + (16 - size.w) / 2;
                const int top = key == "at" ? v[2] * 16 + 16 - size.h : v[2] * 16;
                // Centred types store their middle: type 26, 7 by 7, in the same cell has left 52
                // and top 89, and is placed at (55, 92).
                u.x = size.centred ? left + size.w / 2 : left;
                u.y = size.centred ? top + size.h / 2 : top;
            }
            level.units.push_back(u);
        } else if (key == "script") {
            if (v.size() != 1 || v[0] < 0) return fail("script ID (0 and up)");
            if (level.scripts.count(v[0])) return fail("a second script " + std::to_string(v[0]));
            std::vector<std::string> rows;
            if (!block(rows)) return false;
            std::string text;
            for (const auto& r : rows) text += r + "\n";
            if (text.find_first_not_of(" \t\n") == std::string::npos) return fail("empty script");
            level.scripts[v[0]] = text;
        } else {
            return fail("unknown item '" + key + "'");
        }
    }
    // Errors from here on point at the last line. An empty file needs the 0, because size() - 1
    // would wrap around.
    n = lines.size() ? lines.size() - 1 : 0;
    if (!haveMap) return fail("no map");

    const size_t cells = static_cast<size_t>(level.width) * level.height;
    level.main.assign(cells, 0);
    level.back.assign(cells, 0);
    level.front.assign(cells, 0);
    for (int y = 0; y < level.height; ++y) {
        for (int x = 0; x < level.width; ++x) {
            const size_t i = static_cast<size_t>(y) * level.width + x;
            const char c = mapRows[y][x];
            if (c != '.') {
                // Codes are looked up only now, so a tile line after the map that redefines a
                // character still changes the cells already drawn with it.
                const auto& codes = legend.chars.at(c);
                level.main[i] = codes[0];
                level.back[i] = codes[1];
                level.front[i] = codes[2];
            }
            // The order matters: the fill goes in first and a back block then overrides it. With
            // "fill back 7", a cell whose character has no back code gets 7, but a '.' in the back
            // block sets it to 0 again.
            if (level.back[i] == 0) level.back[i] = fillBack;
            if (!backRows.empty()) {
                const char b = backRows[y][x];
                level.back[i] = b == '.' ? 0 : legend.chars.at(b)[0];
            }
            if (!frontRows.empty()) {
                const char f = frontRows[y][x];
                level.front[i] = f == '.' ? 0 : legend.chars.at(f)[0];
            }
        }
    }
    for (const auto& u : level.units) {
        // Tests only the stored point, in pixels; the box itself may reach over the edge.
        if (u.x < 0 || u.y < 0 || u.x >= level.width * 16 || u.y >= level.height * 16) {
            n = static_cast<size_t>(u.line - 1);
            return fail("the unit stands outside the level");
        }
        // Checked after the whole file, so a unit may name a script that is defined further down.
        if (u.script >= 0 && !level.scripts.count(u.script)) {
            n = static_cast<size_t>(u.line - 1);
            return fail("the unit names script " + std::to_string(u.script) + ", which the level lacks");
        }
    }
    return true;
}

} // namespace levelsource
