// The level sources and the game script: every level reads, names only levels, tiles, units and
// assets that exist, fits its neighbours, lies on the road from the intro, and its scripts are
// Lua that calls only what the game offers.
#include "tools/levelbuild/LevelSource.h"
#include "foundation/Xml.h"
#include "game/GameHost.h"
#include "game/Level.h"
#include "game/Unit.h"
#include "game/units/Player.h"
#include "game/units/Props.h"
#include "foundation/XmlElement.h"
#include "ContentNames.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <queue>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using levelsource::LevelSource;
using levelsource::TileLegend;

const fs::path kLevels = fs::path(ZIZ_CONTENT_DIR) / "levels";

// The functions a level script may call: the game's 23, the host's own, game.lua's and the
// few Lua base functions that the game's Lua state opens.
const std::set<std::string>& CallableFunctions()
{
    static const std::set<std::string> names = {
        "MovieMode", "ShowMessage", "SpawnUnit", "PlayerRelativeMove", "SetTile", "GetTile", "SetVar", "GetVar",
        "IncVar", "Warp", "PlayMusic", "PlaySound", "RunScript", "RunDelayedScript", "KillDelayedScript", "Trigger",
        "RemoveTrigger", "RestrictView", "SetMPMax", "AddBat", "KillAllBats", "BossDisplay", "RemoveUnit",
        "Wait", "GetTime", "CreateThread", "KillThread",
        "Message", "Once", "Hint", "OpenColumn", "CloseColumn", "WalkPlayer", "LookAt", "LookBack",
        "tostring", "tonumber", "type", "pairs", "ipairs"};
    return names;
}

// A call of a script: the function name and its argument texts.
struct Call {
    std::string name;
    std::vector<std::string> args;
};

// The calls of plain global functions in Lua source (not methods, not field functions).
std::vector<Call> CallsIn(const std::string& code)
{
    std::vector<Call> calls;
    static const std::set<std::string> keywords = {"if", "then", "else", "elseif", "end", "for", "while", "do", "function",
                                                   "local", "return", "not", "and", "or", "repeat", "until", "in"};
    for (size_t i = 0; i < code.size();) {
        if (code.compare(i, 2, "--") == 0) {
            i = code.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (code[i] == '"') {
            i = code.find('"', i + 1);
            if (i == std::string::npos) break;
            ++i;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(code[i])) || code[i] == '_') {
            size_t j = i;
            while (j < code.size() && (std::isalnum(static_cast<unsigned char>(code[j])) || code[j] == '_')) ++j;
            const std::string word = code.substr(i, j - i);
            const bool field = i > 0 && (code[i - 1] == '.' || code[i - 1] == ':');
            size_t k = j;
            while (k < code.size() && code[k] == ' ') ++k;
            if (!field && !keywords.count(word) && k < code.size() && code[k] == '(') {
                Call call{word, {}};
                int depth = 0;
                std::string arg;
                for (++k; k < code.size(); ++k) {
                    const char c = code[k];
                    if (c == '"') {
                        const size_t end = code.find('"', k + 1);
                        arg += code.substr(k, end - k + 1);
                        k = end;
                        continue;
                    }
                    if (c == '(') ++depth;
                    if (c == ')' && depth-- == 0) break;
                    if (c == ',' && depth == 0) {
                        call.args.push_back(arg);
                        arg.clear();
                        continue;
                    }
                    if (c != ' ' || !arg.empty()) arg += c;
                }
                while (!arg.empty() && arg.back() == ' ') arg.pop_back();
                if (!arg.empty()) call.args.push_back(arg);
                calls.push_back(call);
            }
            i = j;
            continue;
        }
        ++i;
    }
    return calls;
}

std::string Unquoted(const std::string& arg)
{
    return arg.size() >= 2 && arg.front() == '"' && arg.back() == '"' ? arg.substr(1, arg.size() - 2) : std::string();
}

int Number(const std::string& arg)
{
    return std::atoi(arg.c_str());
}

class LevelSources : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        s_legendLoaded = levelsource::LoadLegend((kLevels / "tiles.txt").string(), s_legend, error);
        EXPECT_TRUE(s_legendLoaded) << error;
        for (const auto& e : fs::directory_iterator(kLevels)) {
            if (e.path().extension() != ".txt" || e.path().filename() == "tiles.txt") continue;
            LevelSource level;
            if (!levelsource::LoadLevelSource(e.path().string(), s_legend, level, error)) {
                s_errors.push_back(error);
                continue;
            }
            s_levels[level.name] = level;
        }
    }

    static std::vector<Call> Calls(const LevelSource& level)
    {
        std::vector<Call> all;
        for (const auto& [id, code] : level.scripts) {
            auto calls = CallsIn(code);
            all.insert(all.end(), calls.begin(), calls.end());
        }
        return all;
    }

    static bool Blocks(const LevelSource& level, int x, int y)
    {
        return levelsource::BlocksSideways(level.At(level.main, x, y));
    }

    // Where the player comes into each level of the road: the intro's player, the places that
    // warps lead to, and the standing places along a left edge that a neighbour leads over.
    static std::map<std::string, std::vector<std::pair<int, int>>> RoadEntries()
    {
        std::map<std::string, std::vector<std::pair<int, int>>> entries;
        for (const auto& u : s_levels.at("intro").units)
            if (u.type == 1) entries["intro"].push_back({u.x, u.y});
        for (const auto& [name, level] : s_levels) {
            if (name == "debug" || name == "start" || name == "menu") continue;
            for (const Call& c : Calls(level))
                if (c.name == "Warp" && c.args.size() == 3) entries[Unquoted(c.args[0])].push_back({Number(c.args[1]), Number(c.args[2])});
            // The road runs east: the level to the right is entered along its left edge.
            if (level.exitRight.empty() || !s_levels.count(level.exitRight)) continue;
            const LevelSource& next = s_levels.at(level.exitRight);
            for (int row = 0; row + 1 < next.height; ++row)
                if (!Blocks(next, 0, row) && Blocks(next, 0, row + 1)) entries[level.exitRight].push_back({0, row * 16 + 4});
        }
        return entries;
    }

    // Where the player can stand on a floor (a one-way floor too), at both ends of a free cell:
    // against a wall on its left at the cell's left, on its right 12 pixels before the next.
    static std::vector<std::pair<int, int>> StandingPlaces(const LevelSource& level)
    {
        std::vector<std::pair<int, int>> places;
        for (int row = 0; row + 1 < level.height; ++row)
            for (int col = 0; col < level.width; ++col)
                if (!Blocks(level, col, row) && (Blocks(level, col, row + 1) || level.At(level.main, col, row + 1) == 34))
                    for (int x : {16 * col, 16 * col + 4}) places.push_back({x, 16 * row + 4});
        return places;
    }

    // Where the player can stand on a wall or the ceiling of a turned world: a free cell with a
    // wall on its left, on its right or above it (the last flag: turned by a quarter).
    static std::vector<std::tuple<int, int, bool>> TurnedStandingPlaces(const LevelSource& level)
    {
        std::vector<std::tuple<int, int, bool>> places;
        for (int row = 0; row < level.height; ++row)
            for (int col = 0; col < level.width; ++col) {
                if (Blocks(level, col, row)) continue;
                if (row > 0 && Blocks(level, col, row - 1))
                    for (int x : {16 * col, 16 * col + 4}) places.push_back({x, 16 * row, false});
                if (col > 0 && Blocks(level, col - 1, row))
                    for (int y : {16 * row, 16 * row + 4}) places.push_back({16 * col, y, true});
                if (col + 1 < level.width && Blocks(level, col + 1, row))
                    for (int y : {16 * row, 16 * row + 4}) places.push_back({16 * col + 4, y, true});
            }
        return places;
    }

    // The levels in which the world turns: those with a turning arrow, one that gives the magic
    // points that pay for a turn and every level the road leads to from there.
    static std::set<std::string> TurningLevels()
    {
        std::set<std::string> turning, paid;
        std::queue<std::string> todo;
        for (const auto& [name, level] : s_levels) {
            if (std::any_of(level.units.begin(), level.units.end(), [](const auto& u) { return u.type >= 16 && u.type <= 19; }))
                turning.insert(name);
            for (const Call& c : Calls(level))
                if (c.name == "SetMPMax" && c.args.size() == 1 && Number(c.args[0]) > 0 && paid.insert(name).second) todo.push(name);
        }
        while (!todo.empty()) {
            const std::string name = todo.front();
            todo.pop();
            for (const std::string& next : Neighbours(s_levels.at(name)))
                if (s_levels.count(next) && next != "extro" && paid.insert(next).second) todo.push(next);
        }
        turning.insert(paid.begin(), paid.end());
        return turning;
    }

    // The levels a level leads to: its exits and the levels its scripts warp to.
    static std::set<std::string> Neighbours(const LevelSource& level)
    {
        std::set<std::string> out;
        for (const std::string* exit : {&level.exitUp, &level.exitDown, &level.exitLeft, &level.exitRight})
            if (!exit->empty()) out.insert(*exit);
        for (const Call& c : Calls(level))
            if (c.name == "Warp" && c.args.size() == 3 && !Unquoted(c.args[0]).empty()) out.insert(Unquoted(c.args[0]));
        return out;
    }

    static TileLegend s_legend;
    static bool s_legendLoaded;
    static std::map<std::string, LevelSource> s_levels;
    static std::vector<std::string> s_errors;
};

TileLegend LevelSources::s_legend;
bool LevelSources::s_legendLoaded = false;
std::map<std::string, LevelSource> LevelSources::s_levels;
std::vector<std::string> LevelSources::s_errors;

TEST_F(LevelSources, EveryLevelReadsAndTheGameLevelsExist)
{
    ASSERT_TRUE(s_legendLoaded);
    for (const auto& e : s_errors) ADD_FAILURE() << e;
    for (const char* name : {"menu", "intro", "start", "extro", "debug"}) {
        EXPECT_TRUE(s_levels.count(name)) << name;
    }
    EXPECT_GE(s_levels.size(), 8u) << "the road between intro and the end";
    for (const auto& [name, level] : s_levels) {
        for (const auto* layer : {&level.main, &level.back, &level.front})
            for (int code : *layer) ASSERT_TRUE(code >= 0 && code <= 91) << name;
        for (const auto& u : level.units) EXPECT_TRUE(u.type >= 1 && u.type <= 71) << name << ":" << u.line;
        // A level is at least one screen: the view spans 13 x 10 tiles.
        EXPECT_GE(level.width, 14) << name;
        EXPECT_GE(level.height, 11) << name;
    }
}

TEST_F(LevelSources, EveryPlayerLevelHasOnePlayerOnFreeGround)
{
    for (const auto& entry : s_levels) {
        // (Named references: the lambdas below capture them.)
        const std::string& name = entry.first;
        const LevelSource& level = entry.second;
        const auto players = std::count_if(level.units.begin(), level.units.end(), [](const auto& u) { return u.type == 1; });
        if (name == "menu") {
            EXPECT_EQ(players, 0) << "the title background has no player";
            continue;
        }
        // Levels entered by a door or an edge keep the player that comes in.
        const bool entered = name != "intro" && name != "start" && name != "extro" && name != "debug";
        EXPECT_EQ(players, entered ? 0 : 1) << name;
        for (const auto& u : level.units) {
            if (u.type != 1) continue;
            for (int x = u.x / 16; x <= (u.x + 11) / 16; ++x)
                for (int y = u.y / 16; y <= (u.y + 11) / 16; ++y) EXPECT_FALSE(Blocks(level, x, y)) << name << " player inside a wall";
            auto floor = [&](int x, int y) { return Blocks(level, x, y) || level.At(level.main, x, y) == 34; };
            EXPECT_TRUE(floor(u.x / 16, (u.y + 12) / 16) || floor((u.x + 11) / 16, (u.y + 12) / 16))
                << name << " player stands on nothing";
        }
    }
    ASSERT_TRUE(s_levels.count("intro"));
    EXPECT_TRUE(s_levels.at("intro").scripts.count(0)) << "the intro starts with its script 0";
}

// No unit starts inside a wall, where it could neither move nor be reached (the demon's parts
// move by their own path and pass through the debug level's floors).
TEST_F(LevelSources, UnitsStartInTheOpen)
{
    for (const auto& [name, level] : s_levels) {
        for (const auto& u : level.units) {
            if (u.type == 52 || u.type == 53) continue;
            const levelsource::UnitSize size = levelsource::SizeOfType(u.type);
            const int left = size.centred ? u.x - size.w / 2 : u.x, top = size.centred ? u.y - size.h / 2 : u.y;
            for (int x = left / 16; x <= (left + size.w - 1) / 16; ++x)
                for (int y = top / 16; y <= (top + size.h - 1) / 16; ++y)
                    EXPECT_FALSE(Blocks(level, x, y)) << name << ":" << u.line << " unit " << u.type << " inside the wall at " << x << "," << y;
        }
    }
}

TEST_F(LevelSources, ExitsWarpsAndDoorsNameExistingLevelsAndFreeGround)
{
    for (const auto& [name, level] : s_levels) {
        for (const std::string* exit : {&level.exitUp, &level.exitDown, &level.exitLeft, &level.exitRight})
            if (!exit->empty()) {
                EXPECT_TRUE(s_levels.count(*exit)) << name << " leads to the missing level " << *exit;
            }
        std::set<int> doorScripts;
        for (const auto& u : level.units)
            if (u.type >= 20 && u.type <= 23) {
                EXPECT_GE(u.script, 0) << name << ":" << u.line << " a door without a script";
                doorScripts.insert(u.script);
            }
        for (const Call& c : Calls(level))
            if (c.name == "SpawnUnit" && c.args.size() == 4 && Number(c.args[2]) >= 20 && Number(c.args[2]) <= 23)
                doorScripts.insert(Number(c.args[3]));
        for (int id : doorScripts) {
            if (!level.scripts.count(id)) continue; // the reader refuses placed units with missing scripts
            bool warps = false;
            for (const Call& c : CallsIn(level.scripts.at(id))) warps = warps || (c.name == "Warp" && c.args.size() == 3);
            EXPECT_TRUE(warps) << name << ": door script " << id << " leads nowhere";
        }
        for (const Call& c : Calls(level)) {
            if (c.name != "Warp") continue;
            ASSERT_EQ(c.args.size(), 3u) << name;
            const std::string target = Unquoted(c.args[0]);
            ASSERT_TRUE(s_levels.count(target)) << name << " warps to the missing level " << c.args[0];
            const LevelSource& to = s_levels.at(target);
            const int x = Number(c.args[1]), y = Number(c.args[2]);
            ASSERT_TRUE(x >= 0 && y >= 0 && x + 12 <= to.width * 16 && y + 12 <= to.height * 16) << name << " -> " << target;
            for (int cx = x / 16; cx <= (x + 11) / 16; ++cx)
                for (int cy = y / 16; cy <= (y + 11) / 16; ++cy)
                    EXPECT_FALSE(Blocks(to, cx, cy)) << name << " warps into a wall of " << target;
        }
    }
}

// Walking over an edge puts the player at the same height (or column) of the neighbour, so both
// edges are as long, lead back to each other and are open in the same places.
TEST_F(LevelSources, SharedEdgesMatch)
{
    int edges = 0;
    for (const auto& entry : s_levels) {
        // (Named references: the lambdas below capture them.)
        const std::string& name = entry.first;
        const LevelSource& level = entry.second;
        auto check = [&](const std::string& other, bool horizontal, bool far) {
            if (other.empty() || !s_levels.count(other)) return;
            const LevelSource& next = s_levels.at(other);
            const std::string& back = horizontal ? (far ? next.exitLeft : next.exitRight) : (far ? next.exitUp : next.exitDown);
            EXPECT_EQ(back, name) << other << " does not lead back to " << name;
            const int length = horizontal ? level.height : level.width;
            ASSERT_EQ(length, horizontal ? next.height : next.width) << name << " and " << other << " differ along their edge";
            for (int i = 0; i < length; ++i) {
                const bool here = horizontal ? Blocks(level, far ? level.width - 1 : 0, i) : Blocks(level, i, far ? level.height - 1 : 0);
                const bool there = horizontal ? Blocks(next, far ? 0 : next.width - 1, i) : Blocks(next, i, far ? 0 : next.height - 1);
                EXPECT_EQ(here, there) << name << " / " << other << " at " << i;
            }
            ++edges;
        };
        check(level.exitRight, true, true);
        check(level.exitLeft, true, false);
        check(level.exitDown, false, true);
        check(level.exitUp, false, false);
    }
    EXPECT_GE(edges, 4) << "two pairs of neighbours";
}

// From the intro every level of the road can be reached, and the road holds what the game is
// made of: doors, a save spot, both kinds of rotation, water to dive in, crates on switches,
// every enemy, the demon, the ghost and, at its end, the squid.
TEST_F(LevelSources, TheRoadFromTheIntroReachesEveryLevelAndHoldsTheWholeGame)
{
    ASSERT_TRUE(s_levels.count("intro"));
    std::set<std::string> reached{"intro"};
    std::queue<std::string> todo;
    todo.push("intro");
    while (!todo.empty()) {
        const std::string name = todo.front();
        todo.pop();
        for (const std::string& next : Neighbours(s_levels.at(name)))
            if (s_levels.count(next) && reached.insert(next).second) todo.push(next);
    }
    for (const auto& [name, level] : s_levels) {
        if (name == "menu" || name == "start" || name == "extro" || name == "debug") continue;
        EXPECT_TRUE(reached.count(name)) << name << " cannot be reached from the intro";
    }
    EXPECT_FALSE(reached.count("debug"));
    EXPECT_FALSE(reached.count("menu"));

    std::set<int> types;
    bool water = false, paidRotation = false;
    for (const std::string& name : reached) {
        const LevelSource& level = s_levels.at(name);
        for (const auto& u : level.units) types.insert(u.type);
        for (int code : level.front) water = water || code == 50 || code == 51;
        for (const Call& c : Calls(level)) {
            if (c.name == "AddBat" && c.args.size() >= 5) types.insert(Number(c.args[1]));
            if (c.name == "SpawnUnit" && c.args.size() >= 3) types.insert(Number(c.args[2]));
            if (c.name == "SetMPMax" && c.args.size() == 1 && Number(c.args[0]) > 0) paidRotation = true;
        }
    }
    auto any = [&](std::initializer_list<int> wanted) {
        return std::any_of(wanted.begin(), wanted.end(), [&](int t) { return types.count(t) > 0; });
    };
    EXPECT_TRUE(any({20, 21, 22, 23})) << "a door";
    EXPECT_TRUE(any({48, 55, 56, 57})) << "a save spot";
    EXPECT_TRUE(any({16, 17, 18, 19})) << "a rotation arrow";
    EXPECT_TRUE(paidRotation) << "magic points to pay for turning the world";
    EXPECT_TRUE(water) << "water";
    EXPECT_TRUE(types.count(70)) << "the diving ability";
    EXPECT_TRUE(types.count(4)) << "a crate";
    EXPECT_TRUE(any({12, 13, 14, 15})) << "a switch";
    for (int enemy : {7, 24, 25, 47, 46, 66, 67, 52, 53, 71}) EXPECT_TRUE(types.count(enemy)) << "enemy type " << enemy;
    EXPECT_TRUE(any({60, 61, 62, 63})) << "a bat";
    EXPECT_TRUE(any({3, 49, 50, 51})) << "a bouncing thing";
    EXPECT_TRUE(any({27, 28, 29, 30})) << "a cannon";
    EXPECT_TRUE(any({6, 43, 44, 45})) << "spikes";
}

double Distance(std::pair<int, int> a, int x, int y)
{
    return std::hypot(double(a.first - x), double(a.second - y));
}

// The view (640 x 480 screen pixels, 3 to a level pixel) is centred on the player: wherever the
// player comes in (the levels' own players, the road's warps and edges) and wherever it stands,
// against a wall too, and where the world turns on a wall or the ceiling, it shows the level and
// none of the black around it, but towards an edge that a neighbour leads over.
TEST_F(LevelSources, EveryWayIntoALevelAndEveryPlaceAgainstItsEdgeKeepsTheViewInTheLevel)
{
    constexpr int kHalfWidth = 320, kHalfHeight = 240;
    struct Place {
        int x, y;
        const char* what;
        bool quarter = false; // the world turned by a quarter: the view's width lies along the height
    };
    std::map<std::string, std::vector<Place>> places;
    for (const auto& [name, entries] : RoadEntries())
        for (const auto& [x, y] : entries) places[name].push_back({x, y, "coming in"});
    for (const auto& [name, level] : s_levels) {
        if (name == "menu") continue;
        for (const auto& u : level.units)
            if (u.type == 1 && name != "intro") places[name].push_back({u.x, u.y, "starting"});
        for (const auto& [x, y] : StandingPlaces(level)) places[name].push_back({x, y, "standing"});
    }
    const std::set<std::string> turning = TurningLevels();
    EXPECT_TRUE(turning.count("temple") && turning.count("depths")) << "the world turns from the temple on";
    for (const std::string& name : turning)
        for (const auto& [x, y, quarter] : TurnedStandingPlaces(s_levels.at(name)))
            places[name].push_back({x, y, quarter ? "standing on a wall" : "standing on the ceiling", quarter});
    EXPECT_GE(places.size(), 10u) << "the road, the editor's start, the closing scene and the debug level";
    for (const auto& [name, list] : places) {
        ASSERT_TRUE(s_levels.count(name)) << name;
        const LevelSource& level = s_levels.at(name);
        for (const Place& p : list) {
            SCOPED_TRACE(name + " " + p.what + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
            const int across = p.quarter ? kHalfHeight : kHalfWidth, down = p.quarter ? kHalfWidth : kHalfHeight;
            if (level.exitLeft.empty()) {
                EXPECT_GE(3 * p.x - across, 0);
            }
            if (level.exitRight.empty()) {
                EXPECT_LE(3 * p.x + across, 3 * 16 * level.width);
            }
            if (level.exitUp.empty()) {
                EXPECT_GE(3 * p.y - down, 0);
            }
            if (level.exitDown.empty()) {
                EXPECT_LE(3 * p.y + down, 3 * 16 * level.height);
            }
        }
    }
}

// A player who dies retries from the level they died in: every way into a level of the road
// has a save spot close by, and long levels have more.
TEST_F(LevelSources, EveryWayIntoALevelOfTheRoadHasASaveSpotNear)
{
    const auto entries = RoadEntries();
    for (const char* name : {"intro", "forest", "temple", "caves", "lair", "throne", "depths"})
        EXPECT_TRUE(entries.count(name)) << name << " is not entered";
    const std::set<int> saveSpots = {48, 55, 56, 57};
    for (const auto& [name, points] : entries) {
        if (name == "extro" || !s_levels.count(name)) continue;
        const LevelSource& level = s_levels.at(name);
        for (const auto& entry : points) {
            double save = 1e9;
            for (const auto& u : level.units)
                if (saveSpots.count(u.type)) save = std::min(save, Distance(entry, u.x, u.y));
            EXPECT_LE(save, 10 * 16) << name << ": no save spot near the entry at " << entry.first << "," << entry.second;
        }
        // A long level has a save spot every 30 columns or so, from the first place to stand to
        // the last (the walls at its ends are not walked).
        const auto standing = StandingPlaces(level);
        ASSERT_FALSE(standing.empty()) << name;
        const auto [first, last] = std::minmax_element(standing.begin(), standing.end());
        std::vector<int> columns = {first->first, last->first};
        for (const auto& u : level.units)
            if (saveSpots.count(u.type)) columns.push_back(u.x);
        std::sort(columns.begin(), columns.end());
        for (size_t i = 1; i < columns.size(); ++i) EXPECT_LE(columns[i] - columns[i - 1], 32 * 16) << name << " between save spots";
    }
}

// A level opens with room to see what comes: from every way into a level of the road the
// first danger (an enemy, a cannon, spikes, a bat's first place) is two seconds of walking away
// or more, beyond the reach within which units wake around the view (240 px). The squid of the
// depths grows out of the water for four seconds before it fights.
TEST_F(LevelSources, EveryWayIntoALevelOfTheRoadHasItsFirstDangerSecondsAway)
{
    auto danger = [](int t) {
        return t == 3 || t == 6 || t == 7 || t == 24 || t == 25 || (t >= 27 && t <= 47) || (t >= 49 && t <= 53) ||
               (t >= 60 && t <= 63) || t == 66 || t == 67 || t == 71;
    };
    auto rises = [](int t) { return t == 71 ? 4.0 : 0.0; };
    constexpr double kSeconds = 2.0;
    for (const auto& [name, points] : RoadEntries()) {
        if (name == "extro" || !s_levels.count(name)) continue;
        const LevelSource& level = s_levels.at(name);
        struct Danger {
            int x, y;
            double rises;
        };
        std::vector<Danger> dangers;
        for (const auto& u : level.units)
            if (danger(u.type)) dangers.push_back({u.x, u.y, rises(u.type)});
        for (const Call& c : Calls(level))
            if (c.name == "AddBat" && c.args.size() >= 4) dangers.push_back({Number(c.args[2]), Number(c.args[3]), 0.0});
        for (const auto& entry : points)
            for (const Danger& d : dangers) {
                const double walk = Distance(entry, d.x, d.y) / kPlayerWalkSpeed;
                EXPECT_GE(std::max(walk, d.rises), kSeconds) << name << ": a danger at " << d.x << "," << d.y << " is "
                                                             << walk << " s from the entry at " << entry.first << ","
                                                             << entry.second;
            }
    }
}

// Past the way in, the road comes to each enemy with room to see it and to act; the ninjas,
// which hurt only with their stars, are the next test's.
// - An enemy that waits for the player on a floor (a hopping thing starts at a player within
//   its reach) or walks it (a samurai, the giant ninja): the road runs east, so the player
//   comes onto such a floor over the step or up the edge at its west end (a wall of more
//   than three tiles is no way), which carries the player up to three tiles onto it. From
//   there half a second of walking lies before the enemy's reach (a walker may be anywhere
//   on its floor), so that a new player can stop, throw or jump; and past a waiting one the
//   floor goes on beyond its reach, so that a jump over it comes down clear of it.
// - A bat that a trigger lets loose takes a second or more (its delay and its flight) to
//   the trigger's area, where the player is.
TEST_F(LevelSources, EveryEnemyPastTheWayInIsMetWithRoomToSeeItAndAct)
{
    constexpr int kCarry = 48;   // a walk or a short jump off a step, past its edge
    constexpr int kClimb = 3;    // tiles a jump rises
    constexpr int kRoom = int(kPlayerWalkSpeed / 2);
    constexpr int kPlayerWidth = 12;
    for (const auto& named : s_levels) {
        const std::string& name = named.first;
        const LevelSource& level = named.second;
        if (name == "debug") continue;
        auto wall = [&](int x, int y) { return x < 0 || x >= level.width || Blocks(level, x, y); };
        auto floor = [&](int x, int y) { return wall(x, y) || level.At(level.main, x, y) == 34; };
        for (const auto& u : level.units) {
            const bool waits = u.type == 3, walks = u.type == 25 || u.type == 47;
            if (!waits && !walks) continue;
            const auto size = levelsource::SizeOfType(u.type);
            const int row = (u.y + size.h - 1) / 16;
            int left = (u.x + size.w / 2) / 16, right = left;
            while (!wall(left - 1, row) && floor(left - 1, row + 1)) --left;
            while (!wall(right + 1, row) && floor(right + 1, row + 1)) ++right;
            const int start = left * 16, end = (right + 1) * 16;
            if (waits) {
                EXPECT_GE(end - (u.x + size.w), int(Bouncy::kReach) + kPlayerWidth)
                    << name << ":" << u.line << " no room to come down past the enemy before the floor ends at " << end;
            }
            // The level's edge is a way in, the first danger test's.
            if (left == 0) continue;
            int height = 0;
            while (height <= kClimb && wall(left - 1, row - height)) ++height;
            if (height > kClimb) continue;
            const int nearest = walks ? start : u.x - int(Bouncy::kReach);
            EXPECT_GE(nearest - (start + kCarry), kRoom)
                << name << ":" << u.line << " the enemy at " << u.x << "," << u.y << " reaches to "
                << nearest - start << " px past the step at column " << left - 1;
        }
        for (const Call& trigger : Calls(level)) {
            if (trigger.name != "Trigger" || trigger.args.size() != 6 || !level.scripts.count(Number(trigger.args[4]))) continue;
            const int x = Number(trigger.args[0]), y = Number(trigger.args[1]);
            const int w = Number(trigger.args[2]), h = Number(trigger.args[3]);
            for (const Call& bat : CallsIn(level.scripts.at(Number(trigger.args[4])))) {
                if (bat.name != "AddBat" || bat.args.size() < 5) continue;
                const double delay = std::atof(bat.args[0].c_str()), speed = std::atof(bat.args[4].c_str());
                const int bx = Number(bat.args[2]), by = Number(bat.args[3]);
                const double away = std::hypot(double(std::clamp(bx, x, x + w) - bx), double(std::clamp(by, y, y + h) - by));
                EXPECT_GE(delay + away / speed, 1.0) << name << ": a bat let loose at " << bx << "," << by << " is "
                                                      << away << " px from the trigger at " << x << "," << y;
            }
        }
    }
}

// A ninja throws its stars along its row whether or not the player sees it, and the stars fly
// on to the next wall. It may hurt the player only from inside the view: no place on that row
// where the player stands (on the same ground as the ninja, up to the walls the stars reach)
// is farther than the view's half width from a place of the stretch the ninja wanders (up to
// a wall or a ledge) and yet near enough for the ninja to be awake there (units wake within
// 240 px of the view's centre). Columns the scripts open count as open.
TEST_F(LevelSources, StarThrowersHitOnlyFromInsideTheView)
{
    constexpr int kViewHalfWidth = 640 / 3 / 2;
    constexpr int kWakeReach = 240;
    for (const auto& named : s_levels) {
        const std::string& name = named.first;
        const LevelSource& level = named.second;
        if (name == "debug") continue;
        std::set<std::pair<int, int>> opened;
        for (const Call& c : Calls(level))
            if (c.name == "OpenColumn" && c.args.size() >= 3)
                for (int y = Number(c.args[1]); y <= Number(c.args[2]); ++y) opened.insert({Number(c.args[0]), y});
        auto wall = [&](int x, int y) { return x < 0 || x >= level.width || (Blocks(level, x, y) && !opened.count({x, y})); };
        auto floor = [&](int x, int y) { return wall(x, y) || level.At(level.main, x, y) == 34; };
        for (const auto& u : level.units) {
            if (u.type != 7 && u.type != 24) continue;
            const auto size = levelsource::SizeOfType(u.type);
            const int row = (u.y + size.h - 1) / 16;
            int left = (u.x + size.w / 2) / 16, right = left;
            while (!wall(left - 1, row) && floor(left - 1, row + 1)) --left;
            while (!wall(right + 1, row) && floor(right + 1, row + 1)) ++right;
            int flightLeft = left, flightRight = right;
            while (!wall(flightLeft - 1, row)) --flightLeft;
            while (!wall(flightRight + 1, row)) ++flightRight;
            // The centres of the ninja's places and of the player's, in pixels.
            int worst = 0, worstColumn = left;
            for (int x = flightLeft; x <= flightRight; ++x) {
                if (!floor(x, row + 1)) continue;
                for (int p = left * 16 + size.w / 2; p <= right * 16 + 16 - size.w / 2; ++p)
                    for (int q = x * 16 + 6; q <= x * 16 + 10; ++q) {
                        const int d = std::abs(p - q);
                        if (d > kViewHalfWidth && d <= kWakeReach && d > worst) worst = d, worstColumn = x;
                    }
            }
            EXPECT_EQ(worst, 0) << name << ": the ninja at " << u.x << "," << u.y << " (wandering columns " << left << "-"
                                << right << ") hits column " << worstColumn << " from " << worst << " px, out of view";
        }
    }
}

TEST_F(LevelSources, TheTitleBackgroundIsQuietAndFillsTheView)
{
    ASSERT_TRUE(s_levels.count("menu"));
    const LevelSource& menu = s_levels.at("menu");
    ASSERT_GE(menu.width, 17);
    ASSERT_GE(menu.height, 16);
    for (int x = 0; x <= 16; ++x)
        for (int y = 0; y <= 15; ++y)
            EXPECT_TRUE(menu.At(menu.main, x, y) || menu.At(menu.back, x, y) || menu.At(menu.front, x, y)) << x << "," << y;
    // Pickups, save spots and doors stay still and silent without a player; nothing else may be there.
    for (const auto& u : menu.units)
        EXPECT_TRUE(u.type == 2 || u.type == 11 || u.type == 48 || u.type == 64 || u.type == 65 || u.type == 68 || u.type == 69 ||
                    u.type == 70)
            << "unit " << u.type << " in the title background";
    EXPECT_TRUE(menu.scripts.empty());
}

TEST_F(LevelSources, TheDebugLevelHoldsEveryUnitType)
{
    ASSERT_TRUE(s_levels.count("debug"));
    std::set<int> types;
    for (const auto& u : s_levels.at("debug").units) types.insert(u.type);
    for (int t = 1; t <= 71; ++t) EXPECT_TRUE(types.count(t)) << t;
}

TEST_F(LevelSources, ScriptsAreLuaThatCallsOnlyWhatTheGameOffersAndNamesExistingAssets)
{
    XML xml;
    ASSERT_TRUE(xml.Load((content_test::BinDir() / "nimbel.assetproject").string().c_str()));
    std::set<std::string> sections, sounds, music;
    Kelb::Strings::XMLElement* project = xml.FindElement("AssetProject");
    ASSERT_NE(project, nullptr);
    for (auto* group = project->FirstChild(); group; group = group->NextSibling()) {
        const std::string type = group->Attribute("Type").CStr();
        for (auto* a = group->FirstChild(); a; a = a->NextSibling()) {
            const std::string n = a->Attribute("Name").CStr();
            if (type == "ImageSection") sections.insert(n);
            if (type == "Sound") sounds.insert(n);
            if (type == "Music") music.insert(n);
        }
    }
    lua_State* lua = luaL_newstate();
    ASSERT_NE(lua, nullptr);
    for (const auto& [name, level] : s_levels) {
        if (!level.backdrop.empty()) {
            EXPECT_TRUE(sections.count(level.backdrop)) << name << ": no section " << level.backdrop;
        }
        for (const auto& [id, code] : level.scripts) {
            // Scripts run as the body of a function, the way the game starts them.
            const std::string chunk = "function TestThread()\n" + code + "\nend;";
            EXPECT_EQ(luaL_loadstring(lua, chunk.c_str()), LUA_OK) << name << " script " << id << ": " << lua_tostring(lua, -1);
            lua_settop(lua, 0);
            // Functions the script defines itself.
            std::set<std::string> local;
            for (size_t at = code.find("function "); at != std::string::npos; at = code.find("function ", at + 9)) {
                size_t end = at + 9;
                while (end < code.size() && (std::isalnum(static_cast<unsigned char>(code[end])) || code[end] == '_')) ++end;
                local.insert(code.substr(at + 9, end - at - 9));
            }
            for (const Call& c : CallsIn(code)) {
                EXPECT_TRUE(CallableFunctions().count(c.name) || local.count(c.name)) << name << " script " << id << " calls " << c.name;
                if (c.name == "PlaySound") {
                    ASSERT_EQ(c.args.size(), 1u);
                    EXPECT_TRUE(sounds.count(Unquoted(c.args[0]))) << name << ": no sound " << c.args[0];
                }
                if (c.name == "PlayMusic") {
                    ASSERT_EQ(c.args.size(), 1u);
                    EXPECT_TRUE(music.count(Unquoted(c.args[0]))) << name << ": no music " << c.args[0];
                }
                if (c.name == "SpawnUnit" && c.args.size() >= 3) {
                    const int t = Number(c.args[2]);
                    EXPECT_TRUE(t >= 1 && t <= 71) << name << " spawns type " << t;
                    if (c.args.size() == 4) {
                        EXPECT_TRUE(level.scripts.count(Number(c.args[3]))) << name << " spawns with a missing script";
                    }
                }
                if (c.name == "AddBat") {
                    EXPECT_GE(c.args.size(), 5u);
                    EXPECT_EQ(c.args.size() % 2, 1u) << name << ": a path point without its y";
                    if (c.args.size() >= 2) {
                        EXPECT_TRUE(Number(c.args[1]) >= 60 && Number(c.args[1]) <= 63) << name;
                    }
                }
                if (c.name == "Trigger") {
                    EXPECT_EQ(c.args.size(), 6u) << name;
                }
                if ((c.name == "Trigger" && c.args.size() == 6) || c.name == "RunScript") {
                    for (const std::string& arg : c.name == "RunScript" ? std::vector<std::string>{c.args.at(0)}
                                                                       : std::vector<std::string>{c.args[4], c.args[5]})
                        if (Number(arg) != -1) {
                            EXPECT_TRUE(level.scripts.count(Number(arg))) << name << " runs the missing script " << arg;
                        }
                }
            }
        }
    }
    lua_close(lua);
}

// Units look their animations up when the reader makes them; there are no assets here.
class QuietHost : public IGameHost {
public:
    tAnimationPos AnimationPos(const Kelb::String&) const override { return {}; }
};

// The written level files read back with the game's own reader hold what the sources say.
TEST_F(LevelSources, EveryLevelFileLoadsWithTheGameReaderAsItsSourceSays)
{
    QuietHost host;
    SetGameHost(&host);
    ASSERT_FALSE(s_levels.empty());
    for (const auto& [name, source] : s_levels) {
        SCOPED_TRACE(name);
        Level level;
        ASSERT_TRUE(level.Load(Kelb::String((content_test::BinDir() / "data" / name).string().c_str()), nullptr));
        EXPECT_EQ(std::string(level.fileName.CStr()), name);
        EXPECT_EQ(std::string(level.exitUp.CStr()), source.exitUp);
        EXPECT_EQ(std::string(level.exitDown.CStr()), source.exitDown);
        EXPECT_EQ(std::string(level.exitLeft.CStr()), source.exitLeft);
        EXPECT_EQ(std::string(level.exitRight.CStr()), source.exitRight);
        EXPECT_EQ(std::string(level.backdrop.CStr()), source.backdrop);
        const std::pair<const TileLayer*, const std::vector<int>*> layers[] = {
            {&level.mainLayer, &source.main}, {&level.backLayer, &source.back}, {&level.frontLayer, &source.front}};
        for (const auto& [layer, cells] : layers) {
            ASSERT_EQ(layer->width, source.width);
            ASSERT_EQ(layer->height, source.height);
            for (int y = 0; y < source.height; ++y)
                for (int x = 0; x < source.width; ++x) ASSERT_EQ(layer->Tile(x, y), source.At(*cells, x, y)) << x << "," << y;
        }
        level.ActivateAllUnits();
        std::multiset<std::tuple<int, int, int, int>> read, wanted;
        for (const Unit* u : level.units) read.insert({u->type, u->startPos.x, u->startPos.y, u->scriptId});
        for (const auto& u : source.units) wanted.insert({u.type, u.x, u.y, u.script});
        EXPECT_EQ(read, wanted);
        ASSERT_EQ(level.scripts.size(), source.scripts.size());
        for (const auto& [id, text] : source.scripts) EXPECT_EQ(std::string(level.scripts[id].CStr()), text) << id;
    }
    SetGameHost(nullptr);
}

// game.lua runs in the game's bare Lua state before any game function exists, and its Message
// shows the text and waits until the player confirms it.
// The game's bare Lua state (the libraries it opens) with game.lua run in it.
lua_State* GameLuaState()
{
    lua_State* lua = luaL_newstate();
    luaL_requiref(lua, "_G", luaopen_base, 1);
    luaL_requiref(lua, "coroutine", luaopen_coroutine, 1);
    luaL_requiref(lua, "string", luaopen_string, 1);
    luaL_requiref(lua, "table", luaopen_table, 1);
    lua_settop(lua, 0);
    const std::string file = (fs::path(ZIZ_CONTENT_DIR) / "game.lua").string();
    EXPECT_EQ(luaL_dofile(lua, file.c_str()), LUA_OK) << lua_tostring(lua, -1);
    lua_settop(lua, 0);
    return lua;
}

TEST(GameScript, LoadsWithoutGameFunctionsAndMessageWaitsForTheConfirmation)
{
    lua_State* lua = GameLuaState();
    const std::string file = (fs::path(ZIZ_CONTENT_DIR) / "game.lua").string();
    for (const char* name : {"Message", "OpenColumn", "CloseColumn", "WalkPlayer", "LookAt", "LookBack"}) {
        lua_getglobal(lua, name);
        EXPECT_TRUE(lua_isfunction(lua, -1)) << name;
        lua_pop(lua, 1);
    }
    const char* run = R"(
        shown = {}
        function ShowMessage(text) shown[#shown + 1] = text end
        function Wait(ticks) coroutine.yield(1) end
        local co = coroutine.create(function() Message("Hello") end)
        coroutine.resume(co)
        local waiting = coroutine.status(co) == "suspended"
        coroutine.resume(co)
        local stillWaiting = coroutine.status(co) == "suspended"
        g_MessageConfirmed = true
        coroutine.resume(co)
        result = waiting and stillWaiting and coroutine.status(co) == "dead" and #shown == 1
          and shown[1]:find("Hello", 1, true) == 1
    )";
    ASSERT_EQ(luaL_dostring(lua, run), LUA_OK) << lua_tostring(lua, -1);
    lua_getglobal(lua, "result");
    EXPECT_TRUE(lua_toboolean(lua, -1));
    lua_close(lua);

    // The build puts it where the game looks for it.
    std::ifstream a(file), b(content_test::BinDir() / "data" / "game.lua");
    std::stringstream sa, sb;
    sa << a.rdbuf();
    sb << b.rdbuf();
    EXPECT_EQ(sa.str(), sb.str());
}

// A game's Lua state with game.lua and stand-ins for the game functions: messages are
// confirmed at once, variables live in a table, the clock runs 100 ms a call.
lua_State* ScriptStandIns()
{
    lua_State* lua = GameLuaState();
    const char* standIns = R"(
        shown, vars, triggers, clock = {}, {}, {}, 0
        local function none() return 0 end
        for _, name in ipairs({"MovieMode", "SpawnUnit", "SetTile", "GetTile", "IncVar", "Warp", "PlayMusic",
                               "PlaySound", "RunScript", "RunDelayedScript", "KillDelayedScript", "RemoveTrigger",
                               "SetMPMax", "AddBat", "KillAllBats", "BossDisplay", "Wait"}) do _G[name] = none end
        function ShowMessage(text) shown[#shown + 1] = text; g_MessageConfirmed = true end
        function SetVar(name, value) vars[name] = value end
        function GetVar(name) return vars[name] or 0 end
        function GetTime() clock = clock + 100; return clock end
        function Trigger(x, y, w, h, id) triggers[#triggers + 1] = id end
        function RestrictView() g_ViewRestricted = true end
        function PlayerRelativeMove() g_PlayerRelativeMoveDone = true end
    )";
    EXPECT_EQ(luaL_dostring(lua, standIns), LUA_OK) << lua_tostring(lua, -1);
    return lua;
}

std::vector<std::string> Shown(lua_State* lua)
{
    std::vector<std::string> texts;
    lua_getglobal(lua, "shown");
    for (int i = 1; lua_rawgeti(lua, -1, i), lua_type(lua, -1) == LUA_TSTRING; ++i) {
        texts.push_back(lua_tostring(lua, -1));
        lua_pop(lua, 1);
    }
    lua_pop(lua, 2);
    return texts;
}

// A box says how it is closed, with the keys the play screen takes (blank, and the bound Fire
// key by its placeholder); a hint comes once per game and stays up until it was up long
// enough to read, however soon a key closed it.
TEST(GameScript, BoxesSayHowToCloseThemAndHintsComeOnceAndStayUpToBeRead)
{
    lua_State* lua = ScriptStandIns();
    ASSERT_EQ(luaL_dostring(lua, "Message('Hello')"), LUA_OK) << lua_tostring(lua, -1);
    auto texts = Shown(lua);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Hello", 0), 0u);
    EXPECT_NE(texts[0].find("Space"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("Fire (<Fire>)"), std::string::npos) << texts[0];

    // Closed at once (the clock 100 ms on at each look), the hint comes back until it was up
    // for 1.5 s; asked for again, it does not come.
    ASSERT_EQ(luaL_dostring(lua, "shown = {}; Hint('Hint.Test', 'Jump!'); first = #shown; Hint('Hint.Test', 'Jump!')"
                                 "; again = #shown; once1, once2 = Once('Story.Test'), Once('Story.Test')"),
              LUA_OK)
        << lua_tostring(lua, -1);
    for (const auto& [name, check] : std::vector<std::pair<const char*, const char*>> {
             {"stays up", "return first > 1 and first * 100 >= 1500"}, {"once", "return again == first"},
             {"Once", "return once1 == true and once2 == false"}, {"kept as a game variable", "return vars['Story.Test'] == 1"}}) {
        ASSERT_EQ(luaL_dostring(lua, check), LUA_OK) << lua_tostring(lua, -1);
        EXPECT_TRUE(lua_toboolean(lua, -1)) << name;
        lua_pop(lua, 1);
    }
    lua_close(lua);
}

// Walking back into a level of the road (or coming again after a retry with the game
// variables of the savegame) tells no story twice: its start script and the scripts of its
// triggers run again show nothing.
TEST_F(LevelSources, StoriesAndHintsOfTheRoadAreShownOncePerGame)
{
    for (const char* name : {"intro", "forest", "temple", "caves", "lair", "throne", "depths"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(s_levels.count(name));
        const LevelSource& level = s_levels.at(name);
        lua_State* lua = ScriptStandIns();
        auto run = [&](int id) {
            ASSERT_EQ(luaL_dostring(lua, level.scripts.at(id).c_str()), LUA_OK) << id << ": " << lua_tostring(lua, -1);
        };
        auto enter = [&] {
            ASSERT_EQ(luaL_dostring(lua, "shown, triggers = {}, {}"), LUA_OK);
            if (level.scripts.count(0)) run(0);
            lua_getglobal(lua, "triggers");
            std::vector<int> ids;
            for (int i = 1; lua_rawgeti(lua, -1, i), lua_type(lua, -1) == LUA_TNUMBER; ++i) {
                ids.push_back(int(lua_tointeger(lua, -1)));
                lua_pop(lua, 1);
            }
            lua_pop(lua, 2);
            for (int id : ids)
                if (level.scripts.count(id)) run(id);
        };
        enter();
        enter();
        EXPECT_EQ(Shown(lua), std::vector<std::string>()) << "shown again";
        lua_close(lua);
    }
}

// A box that asks for an action names the key bound to it by the action's placeholder, which
// the game fills in with the key's name when it shows the box (so the name follows a
// rebinding): in every sentence that asks for an action, one of its placeholders. No box
// names a key itself, and every placeholder is one the game fills in. The boxes are every
// level's messages and hints and game.lua's note on how a box is closed.
TEST_F(LevelSources, EveryBoxThatAsksForAnActionNamesItsBoundKey)
{
    struct Action {
        std::set<std::string> words;  // how a sentence asks for it
        std::vector<GameKey> keys;
    };
    const Action actions[] = {
        {{"walk"}, {kKeyLeft, kKeyRight}},
        {{"jump", "swim", "swims", "climb"}, {kKeyJump}},
        {{"fire", "throw", "hit", "strike", "shoot"}, {kKeyFire}},
        {{"open", "enter", "save", "action"}, {kKeyAction}},
        {{"rotate", "turn"}, {kKeyRotateLeft, kKeyRotateRight}},
    };
    std::vector<std::pair<std::string, std::string>> boxes;  // where, text
    for (const auto& [name, level] : s_levels)
        for (const Call& c : Calls(level)) {
            const size_t text = c.name == "Hint" ? 1 : 0;
            if ((c.name == "Message" || c.name == "ShowMessage" || c.name == "Hint") && c.args.size() > text)
                boxes.emplace_back(name, Unquoted(c.args[text]));
        }
    lua_State* lua = GameLuaState();
    lua_getglobal(lua, "g_CloseNote");
    ASSERT_EQ(lua_type(lua, -1), LUA_TSTRING);
    boxes.emplace_back("game.lua", lua_tostring(lua, -1));
    lua_close(lua);
    EXPECT_GE(boxes.size(), 15u);

    for (const auto& [where, text] : boxes) {
        SCOPED_TRACE(where + ": " + text);
        EXPECT_FALSE(text.empty()) << "a box without a plain text";
        for (const std::string& sentence : [&text = text] {
                 std::vector<std::string> parts(1);
                 for (char c : text) {
                     parts.back() += c;
                     if (c == '.' || c == '!' || c == '?' || c == '\n') parts.emplace_back();
                 }
                 return parts;
             }()) {
            // The placeholders, then the words that are left.
            std::string rest;
            std::set<GameKey> named;
            for (size_t i = 0; i < sentence.size(); ++i) {
                if (sentence[i] == '<') {
                    const size_t close = sentence.find('>', i);
                    ASSERT_NE(close, std::string::npos) << "an open <";
                    const std::string placeholder = sentence.substr(i, close - i + 1);
                    bool known = false;
                    for (u32 k = 0; k < kGameKeyCount; ++k)
                        if (placeholder == KeyPlaceholder(GameKey(k)).CStr()) known = true, named.insert(GameKey(k));
                    EXPECT_TRUE(known) << placeholder << " is no placeholder the game fills in";
                    i = close;
                    rest += ' ';
                    continue;
                }
                rest += std::isalpha(static_cast<unsigned char>(sentence[i])) ? sentence[i] : ' ';
            }
            std::istringstream words(rest);
            for (std::string word; words >> word;) {
                for (const char* key : {"Up", "Down", "Left", "Right", "Ctrl", "Q", "W"})
                    EXPECT_NE(word, key) << "a key named in place of a placeholder";
                std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                for (const Action& action : actions)
                    if (action.words.count(word)) {
                        EXPECT_TRUE(std::any_of(action.keys.begin(), action.keys.end(), [&](GameKey k) { return named.count(k); }))
                            << "\"" << word << "\" asks for an action without naming its key";
                    }
            }
        }
    }
}

// The reader refuses broken sources with the file and line.
TEST(LevelSourceReader, RefusesBrokenSources)
{
    TileLegend legend;
    legend.chars['#'] = {10, 0, 0};
    legend.chars['~'] = {0, 0, 51};
    const fs::path file = fs::temp_directory_path() / ("level-test-" + std::to_string(::getpid())) / "lvl.txt";
    fs::create_directories(file.parent_path());
    const std::string map = "size 3 2\nmap\n...\n###\n@end\n";
    struct Case {
        std::string text, message;
    };
    const Case cases[] = {
        {"size 3 2\nmap\n...\n##\n@end\n", "row of 2"},
        {"size 3 2\nmap\n...\n#x#\n@end\n", "'x' is in no legend"},
        {"size 3 2\nmap\n...\n###\n", "without @end"},
        {"size 3 2\nmap\n...\n@end\n", "1 rows"},
        {"map\n...\n###\n@end\n", "size before"},
        {map + "unit 72 0 0\n", "unit types"},
        {map + "unit 0 0 0\n", "unit types"},
        {map + "unit 1 48 0\n", "outside"},
        {map + "at 1 0 0 4\n", "script 4"},
        {map + "tile x 92\n", "tile codes"},
        {map + "exit right ..\\evil\n", "plain level name"},
        {map + "exit sideways a\n", "sides"},
        {map + "script 1\n  \n@end\n", "empty script"},
        {map + "script 1\nx()\n@end\nscript 1\ny()\n@end\n", "second script"},
        {"size 3 2\n", "no map"},
        {map + "fly 3\n", "unknown item"},
    };
    for (const Case& c : cases) {
        std::ofstream(file) << c.text;
        LevelSource level;
        std::string error;
        EXPECT_FALSE(levelsource::LoadLevelSource(file.string(), legend, level, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find("lvl.txt:"), std::string::npos) << error;
    }
    // A good one: layers from the legend, a unit on the floor of a cell, its script.
    std::ofstream(file) << "size 3 2\nexit left other\ntile & 5 6 7\nfill back 2\nmap\n~&.\n###\n@end\nat 1 1 0 3\nscript 3\nWarp(\"a\", 1, 2)\n@end\n";
    LevelSource level;
    std::string error;
    ASSERT_TRUE(levelsource::LoadLevelSource(file.string(), legend, level, error)) << error;
    EXPECT_EQ(level.name, "lvl");
    EXPECT_EQ(level.exitLeft, "other");
    EXPECT_EQ(level.main, (std::vector<int>{0, 5, 0, 10, 10, 10}));
    EXPECT_EQ(level.back, (std::vector<int>{2, 6, 2, 2, 2, 2}));
    EXPECT_EQ(level.front, (std::vector<int>{51, 7, 0, 0, 0, 0}));
    ASSERT_EQ(level.units.size(), 1u);
    EXPECT_EQ(level.units[0].x, 18);
    EXPECT_EQ(level.units[0].y, 4);
    EXPECT_EQ(level.units[0].script, 3);
    fs::remove_all(file.parent_path());
}

// A level source and the tile legend that start with a UTF-8 byte-order mark (as some editors
// write one) read as they do without it.
TEST(LevelSourceReader, TakesALeadingByteOrderMarkAsNothing)
{
    const fs::path dir = fs::temp_directory_path() / ("level-mark-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string legendText = "## the legend\n# 10 stone\n~ 0 0 51 water\n";
    const std::string levelText = "size 3 2\nexit left other\nmap\n~..\n###\n@end\nscript 0\nWarp(\"a\", 1, 2)\n@end\n";
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(mark.empty() ? "without a mark" : "with a mark");
        std::ofstream(dir / "tiles.txt", std::ios::binary) << mark << legendText;
        std::ofstream(dir / "lvl.txt", std::ios::binary) << mark << levelText;
        TileLegend legend;
        std::string error;
        ASSERT_TRUE(levelsource::LoadLegend((dir / "tiles.txt").string(), legend, error)) << error;
        EXPECT_EQ(legend.chars['#'][0], 10);
        LevelSource level;
        ASSERT_TRUE(levelsource::LoadLevelSource((dir / "lvl.txt").string(), legend, level, error)) << error;
        EXPECT_EQ(level.width, 3);
        EXPECT_EQ(level.exitLeft, "other");
        EXPECT_EQ(level.main, (std::vector<int>{0, 0, 0, 10, 10, 10}));
        EXPECT_EQ(level.front, (std::vector<int>{51, 0, 0, 0, 0, 0}));
        EXPECT_EQ(level.scripts[0], "Warp(\"a\", 1, 2)\n");
    }
    fs::remove_all(dir);
}

} // namespace
