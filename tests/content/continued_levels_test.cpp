// A game continued at a save spot of the road shows each level as the player left it: for every
// save spot and every game variable that the level's scripts set, a savegame with the variable
// set (and with it clear), continued through the game's own loader and the level's start script,
// gives the level's tiles and units what the variable says is done.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "ContentNames.h"
#include "foundation/ByteBuffer.h"
#include "foundation/FileUtil.h"
#include "foundation/Service.h"
#include "framework/ValueStorage.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "game/Unit.h"

namespace {

namespace fs = std::filesystem;
using content_test::BinDir;

std::string U32(unsigned v)
{
    std::string out;
    for (int b = 0; b < 4; ++b) out.push_back(char((v >> (8 * b)) & 0xFF));
    return out;
}

std::string Text(const std::string& t) { return U32(unsigned(t.size())) + t; }

// Every story and hint of the road read, so that no box waits in a start script.
const char* const kSeen[] = {"Hint.Arrow",  "Hint.Gate",   "Hint.Spikes", "Hint.Throw",  "Hint.Walk",
                             "Story.Caves", "Story.Demon", "Story.Ghost", "Story.Giant", "Story.Intro",
                             "Story.Ninja", "Story.Squid", "Story.Temple"};

// A savegame of today's levels: the player at (x, y), the variables (kept in key order), nothing
// collected, full magic, diving.
std::string Savegame(const std::string& level, int x, int y, const std::string& var, int value)
{
    std::map<std::string, std::string> vars;
    for (const char* name : kSeen) vars[name] = "1";
    if (!var.empty()) vars[var] = std::to_string(value);
    std::string out = U32(2) + Text(level) + U32(0) + U32(unsigned(x)) + U32(unsigned(y)) + U32(unsigned(vars.size()));
    for (const auto& [k, v] : vars) out += Text(k) + Text(v);
    return out + U32(0) + U32(10) + U32(10) + U32(1) + U32(1) + Text("");
}

// The units of a level, active and dormant.
std::vector<const Unit*> UnitsOf(const Level& level)
{
    std::vector<const Unit*> all(level.units.begin(), level.units.end());
    for (const auto& [sector, bucket] : level.dormantUnits) all.insert(all.end(), bucket.begin(), bucket.end());
    return all;
}

int UnitsAt(const Level& level, int type, int x, int y)
{
    int n = 0;
    for (const Unit* u : UnitsOf(level)) n += i32(u->type) == type && u->startPos.x == x && u->startPos.y == y;
    return n;
}

bool ColumnOpen(const Level& level, int x, int top, int bottom)
{
    for (int y = top; y <= bottom; ++y)
        if (level.mainLayer.Tile(x, y) != 0) return false;
    return true;
}

bool ColumnShut(const Level& level, int x, int top, int bottom)
{
    for (int y = top; y <= bottom; ++y)
        if (level.mainLayer.Tile(x, y) == 0) return false;
    return true;
}

// A variable that a level's scripts set, and what the level shows after Continue with each value.
struct Case {
    std::string level, var;
    std::function<void(const Level&, bool set)> check;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.level << " " << (c.var.empty() ? "(stories)" : c.var); }

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        // The crate on the switch opens the gate; taken off, it shuts again.
        {"forest", "Forest.GateOpen",
         [](const Level& l, bool set) { EXPECT_TRUE(set ? ColumnOpen(l, 57, 3, 7) : ColumnShut(l, 57, 3, 7)); }},
        // The ghost's death opens the rock column east of its chamber.
        {"caves", "Caves.GhostDown",
         [](const Level& l, bool set) {
             EXPECT_TRUE(set ? ColumnOpen(l, 38, 13, 16) : ColumnShut(l, 38, 13, 16));
             EXPECT_EQ(UnitsAt(l, 67, 552, 163), set ? 0 : 1) << "the ghost";
         }},
        {"lair", "Lair.GiantDown",
         [](const Level& l, bool set) { EXPECT_EQ(UnitsAt(l, 25, 354, 260), set ? 0 : 1) << "the giant ninja"; }},
        // The demon's death opens the door behind its throne.
        {"throne", "Throne.DemonDown",
         [](const Level& l, bool set) {
             EXPECT_EQ(UnitsAt(l, 52, 353, 176) + UnitsAt(l, 53, 353, 272), set ? 0 : 2) << "the demon";
             EXPECT_EQ(UnitsAt(l, 20, 384, 616), set ? 1 : 0) << "the door down";
             EXPECT_EQ(l.bossDisplay, set ? 0 : 1) << "the demon's bar";
         }},
        // Levels whose scripts set only the marks of their stories and hints.
        {"intro", "", nullptr},
        {"temple", "", nullptr},
        {"depths", "", nullptr},
    };
    return cases;
}

// The game's own levels, in a user folder of the test's own.
class ContentSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("ziz_continued_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "user");
        const char* old = std::getenv("XDG_DATA_HOME");
        oldXdg = old ? old : "";
        hadXdg = old != nullptr;
        ::setenv("XDG_DATA_HOME", (root / "user").c_str(), 1);
        storage.SetAppFolder(fs::absolute(BinDir()).string());
        storage.SetUserDataFolder((root / "user").string());
        Kelb::Service::Environment::Instance()->SetService("ValueStorage", &storage);
    }
    void TearDown() override
    {
        Kelb::Service::Environment::Instance()->RemoveService("ValueStorage");
        hadXdg ? ::setenv("XDG_DATA_HOME", oldXdg.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(root);
    }

    // The save spots of a level: where the player stands on each (centred on its 10 x 11 box).
    std::vector<std::pair<int, int>> SaveSpots(const std::string& level)
    {
        GameSession session;
        EXPECT_TRUE(session.level.Load(GameSession::LevelPath(level.c_str()), &session)) << level;
        std::vector<std::pair<int, int>> spots;
        for (const Unit* u : UnitsOf(session.level))
            if (u->type == 48) spots.push_back({u->startPos.x - 1, u->startPos.y - 1});
        return spots;
    }

    fs::path root;
    std::string oldXdg;
    bool hadXdg = false;
    Kelb::Gamebase::ValueStorage storage;
};

class ContinuedLevels : public ContentSession, public ::testing::WithParamInterface<Case> {};

// Runs the level's scripts and what they asked for after its update for a few frames.
void RunFrames(GameSession& session, int frames = 5)
{
    for (int frame = 0; frame < frames; ++frame) {
        session.scripting.Update(0.02f);
        session.level.Update(0.02f);
    }
}

TEST_P(ContinuedLevels, EverySaveSpotShowsTheLevelAsItsVariablesSay)
{
    const Case& c = GetParam();
    const auto spots = SaveSpots(c.level);
    ASSERT_FALSE(spots.empty()) << "a level of the road without a save spot";
    for (const auto& [x, y] : spots) {
        for (const bool set : {false, true}) {
            if (c.var.empty() && set) continue;
            SCOPED_TRACE(c.level + " at " + std::to_string(x) + "," + std::to_string(y) + (set ? " set" : " clear"));
            const std::string bytes = Savegame(c.level, x, y, c.var, set ? 1 : 0);
            ASSERT_TRUE(Win::Util::WriteFile(GameSession::SavegamePath(), ByteBuffer(bytes.data(), u32(bytes.size()))));
            GameSession session;
            ASSERT_TRUE(session.LoadGame());
            session.level.RunStartScript();
            for (int frame = 0; frame < 5; ++frame) session.scripting.Update(0.02f);
            ASSERT_EQ(session.level.fileName, c.level.c_str());
            ASSERT_NE(session.player, nullptr);
            EXPECT_EQ(session.player->pos, (tPoint {x, y})) << "the player on the save spot";
            EXPECT_TRUE(session.level.messages.empty()) << "a box of a story already read";
            if (c.check) c.check(session.level, set);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TheRoad, ContinuedLevels, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.level; });

// A boss's bar is the level's: the player who leaves a boss's level, beaten or not, by an edge
// or a door, meets no bar in the next level until a boss of its own shows one.
TEST_F(ContentSession, ABossBarGoesWithTheLevelItWasShownIn)
{
    const struct {
        const char* boss;
        i32 script; // the script that shows the boss's bar
        const char* next;
        const char* beaten; // set before the next level is entered
    } cases[] = {
        {"caves", 7, "lair", ""},
        {"lair", 1, "caves", ""},
        {"lair", 1, "throne", "Throne.DemonDown"},
        {"throne", 0, "lair", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.boss) + " to " + c.next);
        GameSession session;
        session.LoadLevel(c.boss);
        RunFrames(session);
        session.level.StartScript(c.script, ScriptStart::Game);
        RunFrames(session);
        ASSERT_EQ(session.level.bossDisplay, 1) << "the boss's bar";
        if (*c.beaten) session.SetVariable(c.beaten, 1);
        session.LoadLevel(c.next);
        RunFrames(session);
        ASSERT_EQ(session.level.fileName, c.next);
        EXPECT_EQ(session.level.bossDisplay, 0);
    }
}

// The lair's door leads on to the throne only once the giant is down.
TEST_F(ContentSession, TheLairsDoorOpensWhenTheGiantIsDown)
{
    const auto spots = SaveSpots("lair");
    ASSERT_FALSE(spots.empty());
    const std::string bytes = Savegame("lair", spots.front().first, spots.front().second, "", 0);
    ASSERT_TRUE(Win::Util::WriteFile(GameSession::SavegamePath(), ByteBuffer(bytes.data(), u32(bytes.size()))));
    GameSession session;
    ASSERT_TRUE(session.LoadGame());
    session.level.RunStartScript();
    RunFrames(session);
    ASSERT_NE(session.player, nullptr);
    session.level.messages.clear();
    session.level.StartScript(3, ScriptStart::Game);
    RunFrames(session);
    EXPECT_EQ(session.level.fileName, "lair") << "through the door while the giant stands";
    EXPECT_FALSE(session.level.messages.empty()) << "the player is told why";
    session.SetVariable("Lair.GiantDown", 1);
    session.level.StartScript(3, ScriptStart::Game);
    RunFrames(session);
    EXPECT_EQ(session.level.fileName, "throne");
}

} // namespace
