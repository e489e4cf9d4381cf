// Savegames of version 1 in the real program by scripted keys, written before the levels were
// widened at every save spot of that layout, and by the builds that widened them (still version
// 1, with today's places) at every save spot that moved: Continue Game puts the player on the
// save spot, where it can walk, what it collected is still gone, and a save at the spot writes
// today's version with today's places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/app/GamePlay.h"

using namespace demotest;

namespace {

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Place {
    std::string level;
    int type = 0, x = 0, y = 0;
    bool operator<(const Place& o) const { return std::tie(level, x, y) < std::tie(o.level, o.x, o.y); }
    bool operator==(const Place& o) const { return !(*this < o) && !(o < *this); }
};

void PrintTo(const Place& place, std::ostream* os)
{
    *os << place.level << " " << place.type << " " << place.x << "," << place.y;
}

// The units of the layout before the widening (the content test holds them to today's levels).
std::vector<Place> UnitsBeforeWidening()
{
    std::vector<Place> units;
    std::istringstream lines(ReadAll(fs::path(ZIZ_SOURCE_DIR) / "tests" / "content" / "levels_before_widening.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        Place unit;
        std::istringstream words(line);
        if (line[0] != '#' && words >> unit.level >> unit.type >> unit.x >> unit.y) units.push_back(unit);
    }
    return units;
}

// The game's table of how far each level moved (by default the one the game reads).
std::map<std::string, std::pair<int, int>> LevelMoves()
{
    std::map<std::string, std::pair<int, int>> moves;
    std::istringstream lines(ReadAll(BinDir() / "data" / "level_moves.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string level;
        int dx = 0, dy = 0;
        if (words >> level >> dx >> dy) moves[level] = {dx, dy};
    }
    return moves;
}

bool Collectible(int type)
{
    return type == 11 || type == 64 || type == 65 || type == 68 || type == 69 || type == 70;
}

void PutU32(std::string& out, uint32_t v)
{
    for (int b = 0; b < 4; ++b) out.push_back(char((v >> (8 * b)) & 0xFF));
}

void PutText(std::string& out, const std::string& text)
{
    PutU32(out, uint32_t(text.size()));
    out += text;
}

// The player standing centred on a save spot (10 by 11 pixels; the player is 12 by 12).
std::pair<int, int> StandingOn(const Place& spot)
{
    return {spot.x - 1, spot.y + 11 - 12};
}

// What the game of version 1 wrote when the player saved there, having read every story and hint
// and collected every pickup of the game: the version, the level, the rotation, the position,
// the variables (key and value texts, in key order), the removed units (in the set's order:
// level name, x, y), magic points, their maximum, the star power, the diving and the music.
std::string SavegameOfVersion1(const Place& spot, const std::vector<Place>& collected)
{
    static const char* const kSeen[] = {"Hint.Arrow", "Hint.Gate", "Hint.Spikes", "Hint.Throw", "Hint.Walk",
                                       "Story.Caves", "Story.Demon", "Story.Ghost", "Story.Giant", "Story.Intro",
                                       "Story.Ninja", "Story.Squid", "Story.Temple"};
    std::string out;
    PutU32(out, 1);
    PutText(out, spot.level);
    PutU32(out, 0);
    const auto [x, y] = StandingOn(spot);
    PutU32(out, uint32_t(x));
    PutU32(out, uint32_t(y));
    PutU32(out, uint32_t(std::size(kSeen)));
    for (const char* name : kSeen) PutText(out, name), PutText(out, "1");
    PutU32(out, uint32_t(collected.size()));
    for (const Place& unit : collected) PutText(out, unit.level), PutU32(out, uint32_t(unit.x)), PutU32(out, uint32_t(unit.y));
    for (const int value : {10, 10, 2, 1}) PutU32(out, uint32_t(value));
    PutText(out, "");
    return out;
}

// The fields of a savegame that the test reads back.
struct Saved {
    uint32_t version = 0;
    std::string level;
    int x = 0, y = 0;
    std::set<Place> removed;
};

bool ReadSaved(const std::string& bytes, Saved& saved)
{
    size_t at = 0;
    auto u32 = [&](uint32_t& v) {
        if (at + 4 > bytes.size()) return false;
        v = uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16 |
            uint32_t(uint8_t(bytes[at + 3])) << 24;
        at += 4;
        return true;
    };
    auto text = [&](std::string& t) {
        uint32_t n = 0;
        if (!u32(n) || at + n > bytes.size()) return false;
        t = bytes.substr(at, n);
        at += n;
        return true;
    };
    uint32_t rotation = 0, x = 0, y = 0, count = 0;
    if (!u32(saved.version) || !text(saved.level) || !u32(rotation) || !u32(x) || !u32(y) || !u32(count)) return false;
    saved.x = int(x);
    saved.y = int(y);
    for (uint32_t i = 0; i < count; ++i) {
        std::string key, value;
        if (!text(key) || !text(value)) return false;
    }
    if (!u32(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        Place unit;
        uint32_t ux = 0, uy = 0;
        if (!text(unit.level) || !u32(ux) || !u32(uy)) return false;
        unit.x = int(ux);
        unit.y = int(uy);
        saved.removed.insert(unit);
    }
    return true;
}

std::pair<int, int> MoveOf(const std::map<std::string, std::pair<int, int>>& moves, const std::string& level)
{
    return moves.count(level) ? moves.at(level) : std::pair {0, 0};
}

// A place of the layout before the widening at today's place (the content test holds the two).
Place Today(Place place)
{
    const auto [dx, dy] = MoveOf(LevelMoves(), place.level);
    place.x += dx;
    place.y += dy;
    return place;
}

// Every save spot of the old layout on a level that is played (the title's menu is not).
std::vector<Place> SaveSpots()
{
    std::vector<Place> spots;
    for (const Place& unit : UnitsBeforeWidening())
        if (unit.type == 48 && unit.level != "menu") spots.push_back(unit);
    return spots;
}

// A savegame of version 1: the save spot of the old layout, and whether the builds that widened
// the levels wrote it (at that spot's place of today, with today's places of what it collected:
// also where the spot did not move, what it collected elsewhere did).
struct Case {
    Place spot;
    bool widened = false;
    // Widened, but what was collected in this level was collected before the widening (a game
    // played on in a build that widened the levels).
    std::string collectedBefore;
};

void PrintTo(const Case& c, std::ostream* os)
{
    PrintTo(c.spot, os);
    *os << (c.widened ? " widened" : "") << (c.collectedBefore.empty() ? "" : " but " + c.collectedBefore);
}

std::vector<Case> Cases(bool widened)
{
    std::vector<Case> cases;
    for (const Place& spot : SaveSpots()) cases.push_back({spot, widened, ""});
    return cases;
}

class OldSavegame : public ::testing::TestWithParam<Case> {};

TEST_P(OldSavegame, ContinuesOnItsSaveSpotAndSavesThereAsToday)
{
    const bool widened = GetParam().widened;
    const Place spot = widened ? Today(GetParam().spot) : GetParam().spot;
    const std::vector<Place> units = UnitsBeforeWidening();
    std::vector<Place> collected;
    for (const Place& unit : units)
        if (Collectible(unit.type))
            collected.push_back(widened && unit.level != GetParam().collectedBefore ? Today(unit) : unit);
    std::sort(collected.begin(), collected.end());
    ASSERT_FALSE(collected.empty());

    TempDir dir;
    // Continue Game (the title opens on it), the level's messages confirmed with blank (which does
    // nothing else in play), a few steps right and fewer back left, then Action on the spot.
    RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-script",
                                           "10:Return,14:Space,17:Space,20:Space,23:Space,26:down=Right,33:up=Right,"
                                           "35:down=Left,38:up=Left,43:Down,50:close"});
    const fs::path folder = UserFolder(options.dataHome);
    fs::create_directories(folder);
    std::ofstream(folder / "savegame.dat", std::ios::binary) << SavegameOfVersion1(spot, collected);
    const RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_EQ(Count(run.err, "Cannot continue the game"), 0u) << run.err;
    EXPECT_NE(run.out.find("game: level " + spot.level), std::string::npos) << run.out;

    Saved saved;
    ASSERT_TRUE(ReadSaved(ReadAll(folder / "savegame.dat"), saved));
    EXPECT_EQ(saved.version, 2u) << "no save at the spot";
    EXPECT_EQ(saved.level, spot.level);
    // Where it saved, today: moved by the table unless the widening's builds wrote it.
    const auto moves = widened ? std::map<std::string, std::pair<int, int>> {} : LevelMoves();
    const auto move = MoveOf(moves, spot.level);
    const auto [oldX, oldY] = StandingOn(spot);
    // On the spot's floor, a few pixels from where it stood: it walked, and saved on the spot.
    EXPECT_EQ(saved.y, oldY + move.second);
    EXPECT_NE(saved.x, oldX + move.first) << "the player did not move";
    EXPECT_LE(std::abs(saved.x - (oldX + move.first)), 10);
    // What was collected is still collected, at today's places.
    std::set<Place> expected;
    for (Place unit : collected) {
        const auto m = MoveOf(unit.level == GetParam().collectedBefore ? LevelMoves() : moves, unit.level);
        unit.x += m.first;
        unit.y += m.second;
        unit.type = 0;
        expected.insert(unit);
    }
    EXPECT_TRUE(saved.removed == expected) << saved.removed.size() << " removed units of " << expected.size();
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    const Place& spot = info.param.spot;
    return spot.level + "_" + std::to_string(spot.x) + "_" + std::to_string(spot.y);
}

INSTANTIATE_TEST_SUITE_P(EverySaveSpot, OldSavegame, ::testing::ValuesIn(Cases(false)), CaseName);
INSTANTIATE_TEST_SUITE_P(EverySaveSpotAsTheWideningWroteIt, OldSavegame, ::testing::ValuesIn(Cases(true)),
                         CaseName);

// Both layouts in one savegame: the intro's things collected before the widening, the rest (the
// caves' among them) in a widening build, which saved on today's spot in the caves.
std::vector<Case> MixedCases()
{
    std::vector<Case> cases;
    for (const Place& spot : SaveSpots())
        if (spot.level == "caves") cases.push_back({spot, true, "intro"});
    return cases;
}
INSTANTIATE_TEST_SUITE_P(IntroCollectedBeforeTheWidening, OldSavegame, ::testing::ValuesIn(MixedCases()), CaseName);

} // namespace

// A savegame of a version newer than the game knows: Continue is refused as saved by a newer
// version of the game, the title comes back, and the file stays as it was.
TEST(NewerSavegame, IsRefusedAsOfANewerGameAndKept)
{
    TempDir dir;
    RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-script", "10:Return,25:close"});
    const fs::path folder = UserFolder(options.dataHome);
    fs::create_directories(folder);
    std::string newer = SavegameOfVersion1(SaveSpots().front(), {});
    newer[0] = 3;
    std::ofstream(folder / "savegame.dat", std::ios::binary) << newer;
    const RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Count(run.err, "Cannot continue the game: the savegame was saved by a newer version of the game (its "
                             "version 3, this game's 2); it is kept as it is"),
              1u)
        << run.err;
    EXPECT_EQ(Count(run.err, "damaged"), 0u) << run.err;
    EXPECT_EQ(ScreensReached(run.out), (std::vector<std::string> {"GSMenu", "GSGame", "GSMenu"})) << run.out;
    EXPECT_EQ(ReadAll(folder / "savegame.dat"), newer);
}
