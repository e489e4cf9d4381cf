// The game session: level loads that keep the player, the savegame round trip, damaged
// savegames, safe writing, the save spot, and game.lua.
#include <algorithm>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <type_traits>

#include "tests/CutWrite.h"
#include "foundation/FileUtil.h"
#include "foundation/MemoryStream.h"
#include "platform/win32/AppData.h"
#include "tests/game/script/script_test_util.h"

extern "C" {
#include <lua.h>
}

namespace {

using scripttest::SessionTest;
using scripttest::TestPlayer;

static_assert(!std::is_copy_constructible_v<GameSession>, "a session owns its Lua state");
static_assert(!std::is_copy_assignable_v<GameSession>, "a session owns its Lua state");

TEST_F(SessionTest, StartsWithTheStartValues)
{
    GameSession session;
    EXPECT_EQ(session.player, nullptr);
    EXPECT_EQ(session.MP, -1);
    EXPECT_EQ(session.maxMP, -1);
    EXPECT_EQ(session.starPower, 1);
    EXPECT_EQ(session.canDive, 0);
    EXPECT_EQ(session.gameOver, 0);
    EXPECT_EQ(session.scripting.session, &session);
    for (const char* name : kScriptFunctionNames) {
        EXPECT_TRUE(session.scripting.HasHandler(name)) << name;
    }
}

TEST_F(SessionTest, GameLuaRunsBeforeTheFunctionsAreBound)
{
    ASSERT_TRUE(Win::Util::WriteFile(GameSession::AppPath("data\\game.lua"),
                                     Kelb::String("function Message(text) ShowMessage(text) end\n"
                                                  "loaded = 1\n"
                                                  "ShowMessage('too early')\n")));
    GameSession session;
    EXPECT_EQ(session.scripting.GetVar("loaded"), "1");
    // The top-level call fails: the functions are bound afterwards.
    EXPECT_TRUE(log.Contains("ShowMessage"));
    EXPECT_TRUE(session.level.messages.empty());
    Run(session, "Message('later')");
    ASSERT_EQ(session.level.messages.size(), 1u);
    EXPECT_EQ(session.level.messages.front(), "later");
}

TEST_F(SessionTest, LoadLevelKeepsThePlayerAndStartsScriptZero)
{
    WriteLevel("keep_a", {{0, "SetVar('startedA', 1)"}}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    WriteLevel("keep_b", {{0, "SetVar('startedB', 1)"}}, [](Level& l) {
        AddUnit(l, 1, 64, 64);
        AddUnit(l, 48, 32, 32);
    });
    GameSession session;
    session.LoadLevel("keep_a");
    Unit* first = session.player;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(session.variables.GetInt("startedA"), 1);
    first->health = 3;
    first->SetPos(5, 6);

    session.LoadLevel("keep_b");
    EXPECT_EQ(session.player, first);
    EXPECT_EQ(session.player->health, 3);
    EXPECT_EQ(session.player->pos, (tPoint {5, 6}));
    EXPECT_EQ(session.level.fileName, "keep_b");
    EXPECT_EQ(session.variables.GetInt("startedB"), 1);
    // The level's own player unit is gone; the old player is the only active player.
    i32 players = 0;
    for (Unit* unit : session.level.units) {
        players += unit->type == 1 ? 1 : 0;
    }
    EXPECT_EQ(players, 1);
    session.level.ActivateAllUnits();
    EXPECT_EQ(session.level.units.size(), 2u);
}

TEST_F(SessionTest, LoadLevelWithNoFileOrAnUnsafeNameLeavesAnEmptyLevelWithThePlayer)
{
    WriteLevel("empty_a", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    // A file outside "data\" that an unsafe name would reach.
    WriteLevel("..\\outside", {{0, "SetVar('escaped', 1)"}});
    GameSession session;
    for (const char* name : {"", "no_such_level", "..\\outside", "sub/level"}) {
        session.LoadLevel("empty_a");
        Unit* player = session.player;
        session.LoadLevel(name);
        EXPECT_EQ(session.player, player) << name;
        EXPECT_EQ(session.level.mainLayer.Width(), 0) << name;
        EXPECT_TRUE(session.level.scripts.empty()) << name;
        ASSERT_EQ(session.level.units.size(), 1u) << name;
        EXPECT_EQ(session.level.units.front(), player) << name;
    }
    EXPECT_EQ(session.variables.GetInt("escaped"), 0);
    EXPECT_TRUE(log.Contains("refuses the level name"));
}

TEST_F(SessionTest, ACollectedPickupStaysAwayAfterReenteringAndAfterLoading)
{
    WriteLevel("pick_a", {}, [](Level& l) {
        AddUnit(l, 1, 16, 16);
        AddUnit(l, 48, 40, 16);
    });
    GameSession session;
    session.LoadLevel("pick_a");
    session.level.ActivateAllUnits();
    ASSERT_EQ(session.level.units.size(), 2u);
    session.AddRemoved("pick_a", 40, 16);
    session.LoadLevel("pick_a");
    session.level.ActivateAllUnits();
    EXPECT_EQ(session.level.units.size(), 1u);

    ASSERT_TRUE(session.SaveGame());
    GameSession restored;
    ASSERT_TRUE(restored.LoadGame());
    restored.level.ActivateAllUnits();
    EXPECT_EQ(restored.level.units.size(), 1u);
    EXPECT_TRUE(restored.IsRemoved("pick_a", 40, 16));
}

TEST_F(SessionTest, TheSavegameRoundTripRestoresTheGame)
{
    WriteLevel("round", {{0, "IncVar('starts')"}}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    GameSession session;
    session.LoadLevel("round");
    ASSERT_NE(session.player, nullptr);
    session.player->SetPos(40, 52);
    ASSERT_TRUE(session.level.SetRotation(90));
    session.level.FinishRotation();
    session.variables.SetInt("Tokens", 3);
    session.variables.SetString("Door", "open");
    session.AddRemoved("round", 100, 20);
    session.AddRemoved("elsewhere", -4, 7);
    session.MP = 5;
    session.maxMP = 50;
    session.starPower = 3;
    session.canDive = 1;
    session.gameOver = 1;
    host.current = "Level 2.ogg";
    EXPECT_FALSE(GameSession::SavegameExists());
    ASSERT_TRUE(session.SaveGame());
    EXPECT_TRUE(GameSession::SavegameExists());
    EXPECT_FALSE(ZizTest::TemporaryLeft(Win::Util::UserDataFolder().CStr()));

    GameSession restored;
    ASSERT_TRUE(restored.LoadGame());
    EXPECT_EQ(restored.level.fileName, "round");
    EXPECT_EQ(restored.level.rotation, 90);
    EXPECT_EQ(restored.level.gravity, (tPoint {1, 0}));
    EXPECT_EQ(restored.level.rotating, 0);
    EXPECT_FLOAT_EQ(restored.level.viewAngle, 90.0f);
    ASSERT_NE(restored.player, nullptr);
    EXPECT_EQ(restored.player->pos, (tPoint {40, 52}));
    EXPECT_EQ(restored.player->session, &restored);
    EXPECT_EQ(restored.variables.GetInt("Tokens"), 3);
    EXPECT_EQ(restored.variables.GetString("Door"), "open");
    EXPECT_EQ(restored.removedUnits, session.removedUnits);
    EXPECT_EQ(restored.MP, 5);
    EXPECT_EQ(restored.maxMP, 50);
    EXPECT_EQ(restored.starPower, 3);
    EXPECT_EQ(restored.canDive, 1);
    EXPECT_EQ(restored.gameOver, 0);
    ASSERT_FALSE(host.music.empty());
    EXPECT_EQ(host.music.back(), "Level 2.ogg");
    // The start script is the play screen's to run: the count is the saved one.
    EXPECT_EQ(restored.variables.GetInt("starts"), 1);

    // Loading replaces the variables: one set after the save (a door opened) is gone.
    restored.variables.SetString("Door2", "open");
    restored.variables.SetString("Door", "shut");
    ASSERT_TRUE(restored.LoadGame());
    EXPECT_FALSE(restored.variables.HasKey("Door2"));
    EXPECT_EQ(restored.variables.GetString("Door"), "open");
    EXPECT_EQ(restored.variables.Values(), session.variables.Values());
}

TEST_F(SessionTest, ALevelWithoutPlayerStillYieldsOneAtTheStoredPosition)
{
    WriteLevel("noplayer", {}, [](Level& l) { AddUnit(l, 48, 32, 32); });
    GameSession session;
    session.level.fileName = "noplayer";
    auto* player = new TestPlayer();
    player->session = &session;
    session.player = player;
    session.level.AddUnit(player);
    player->SetPos(70, 80);
    ASSERT_TRUE(session.SaveGame());

    GameSession restored;
    ASSERT_TRUE(restored.LoadGame());
    ASSERT_NE(restored.player, nullptr);
    EXPECT_EQ(restored.player->type, 1);
    EXPECT_EQ(restored.player->pos, (tPoint {70, 80}));
    EXPECT_EQ(restored.level.units.front(), restored.player);
}

TEST_F(SessionTest, SavingNeedsAPlayerAndNeverDestroysTheOldSavegame)
{
    GameSession session;
    EXPECT_FALSE(session.SaveGame());
    EXPECT_FALSE(GameSession::SavegameExists());

    WriteLevel("safe", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    session.LoadLevel("safe");
    ASSERT_TRUE(session.SaveGame());
    const ByteBuffer before = Win::Util::ReadFile(GameSession::SavegamePath());

    // A write cut short fails and the old savegame stays.
    session.player->SetPos(99, 99);
    EXPECT_EQ(ZizTest::WriteCutShort(10, [&] { return session.SaveGame(); }), ZizTest::CutResult::kFailed);
    const ByteBuffer after = Win::Util::ReadFile(GameSession::SavegamePath());
    ASSERT_EQ(after.Size(), before.Size());
    EXPECT_EQ(0, std::memcmp(after.Data(), before.Data(), before.Size()));
}

TEST_F(SessionTest, TheSaveSpotShowsGameSavedOnlyWhenTheSaveSucceeded)
{
    WriteLevel("spot", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    GameSession session;
    // A level that redefines Message does not hide it: it is the game's own notice.
    ASSERT_TRUE(session.scripting.DoString("function Message(text) end"));
    EXPECT_FALSE(session.SaveAtSaveSpot());
    session.LoadLevel("spot");
    session.player->health = 2;

    // A folder in the savegame's place cannot be replaced.
    ASSERT_TRUE(Win::Util::CreateSubDir(GameSession::SavegamePath()));
    EXPECT_FALSE(session.SaveAtSaveSpot());
    EXPECT_TRUE(session.level.messages.empty());
    EXPECT_EQ(std::count(host.notices.begin(), host.notices.end(), "Game Saved"), 0);
    EXPECT_TRUE(log.Contains("not saved"));

    ASSERT_TRUE(Win::Util::RemoveDirectory(GameSession::SavegamePath()));
    EXPECT_TRUE(session.SaveAtSaveSpot());
    EXPECT_EQ(session.player->health, 10);
    EXPECT_TRUE(session.level.messages.empty());
    ASSERT_FALSE(host.notices.empty());
    EXPECT_EQ(host.notices.back(), "Game Saved");
}

// The bytes of a valid savegame and the offsets of its fields.
struct SavegameBytes {
    ByteBuffer bytes;
    u32 levelLength = 0;   // offset of the level name's length
    u32 rotation = 0;      // offset of the rotation
    u32 variableCount = 0; // offset of the variable count
    u32 keyLength = 0;     // offset of the first key's length
    u32 removedCount = 0;  // offset of the removed count
    u32 starPower = 0;
    u32 musicLength = 0;
};

void PutU32(ByteBuffer& bytes, u32 at, u32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.Data()[at + i] = static_cast<u8>(value >> (8 * i));
    }
}

TEST_F(SessionTest, ADamagedSavegameFailsWithALogLineAndLeavesTheGameAsItWas)
{
    WriteLevel("dmg", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    GameSession writer;
    writer.LoadLevel("dmg");
    writer.variables.SetInt("k", 1);
    writer.AddRemoved("dmg", 1, 2);
    host.current = "m.ogg";
    MemoryStream out;
    ASSERT_TRUE(out.OpenForWriting(kStreamWrite));
    ASSERT_TRUE(writer.WriteSavegame(out));
    SavegameBytes good;
    good.bytes = out.GetBuffer();
    // version, "dmg", rotation, x, y, 1 variable "k"="1", 1 removed ("dmg", 1, 2), MP, maxMP, star, dive, music
    good.levelLength = 4;
    good.rotation = 4 + 4 + 3;
    good.variableCount = good.rotation + 12;
    good.keyLength = good.variableCount + 4;
    good.removedCount = good.keyLength + 5 + 5;
    good.starPower = good.removedCount + 4 + 7 + 8 + 8;
    good.musicLength = good.starPower + 8;
    ASSERT_EQ(good.bytes.Size(), good.musicLength + 4 + 5);

    struct Case {
        const char* what;
        u32 at;
        u32 value;
    };
    const Case cases[] = {
        {"level name longer than the file", good.levelLength, 0xFFFFFFFFu},
        {"level name just past the end", good.levelLength, 1000},
        {"rotation no quarter turn", good.rotation, 45},
        {"rotation huge", good.rotation, 0x80000000u},
        {"variable count huge", good.variableCount, 0x7FFFFFFFu},
        {"variable count one too many", good.variableCount, 2},
        {"key length huge", good.keyLength, 0xFFFFFFF0u},
        {"removed count huge", good.removedCount, 0xFFFFFFFFu},
        {"music length past the end", good.musicLength, 6},
    };

    WriteLevel("running", {}, [](Level& l) { AddUnit(l, 1, 30, 30); });
    GameSession session;
    session.LoadLevel("running");
    Unit* player = session.player;
    session.MP = 7;
    session.variables.SetInt("here", 1);
    auto expectUnchanged = [&](const std::string& what) {
        EXPECT_EQ(session.player, player) << what;
        EXPECT_EQ(session.level.fileName, "running") << what;
        EXPECT_EQ(session.level.units.size(), 1u) << what;
        EXPECT_EQ(session.MP, 7) << what;
        EXPECT_EQ(session.variables.GetInt("here"), 1) << what;
        EXPECT_EQ(session.variables.GetInt("k"), 0) << what;
        EXPECT_TRUE(session.removedUnits.empty()) << what;
    };
    const Kelb::String path = GameSession::SavegamePath();
    for (const Case& c : cases) {
        ByteBuffer bytes = good.bytes;
        PutU32(bytes, c.at, c.value);
        ASSERT_TRUE(Win::Util::WriteFile(path, bytes));
        log.Clear();
        EXPECT_FALSE(session.LoadGame()) << c.what;
        EXPECT_TRUE(log.Contains("damaged savegame")) << c.what;
        expectUnchanged(c.what);
    }
    // Every cut of the file fails the same way.
    for (u32 size = 1; size < good.bytes.Size(); ++size) {
        ASSERT_TRUE(Win::Util::WriteFile(path, ByteBuffer(good.bytes.Data(), size)));
        log.Clear();
        EXPECT_FALSE(session.LoadGame()) << size;
        EXPECT_TRUE(log.Contains("damaged savegame")) << size;
        expectUnchanged("cut at " + std::to_string(size));
    }
    // A level name that leaves "data\", one that names no file, and files and a folder
    // that are no level.
    {
        std::ofstream(root / "app" / "data" / "script.lua") << "-- a script, no level\nSetVar('x', 1)\n";
        std::ofstream(root / "app" / "data" / "empty.lvl");
        std::filesystem::create_directories(root / "app" / "data" / "folder");
    }
    for (const char* name : {"..\\dmg", "nothere", "script.lua", "empty.lvl", "folder"}) {
        host.music.clear();
        MemoryStream bad;
        ASSERT_TRUE(bad.OpenForWriting(kStreamWrite));
        writer.level.fileName = name;
        ASSERT_TRUE(writer.WriteSavegame(bad));
        ASSERT_TRUE(Win::Util::WriteFile(path, bad.GetBuffer()));
        log.Clear();
        EXPECT_FALSE(session.LoadGame()) << name;
        EXPECT_FALSE(log.Lines().empty()) << name;
        expectUnchanged(name);
        EXPECT_TRUE(host.music.empty()) << name;
    }
    // Missing and empty savegames fail quietly.
    ASSERT_TRUE(Win::Util::WriteFile(path, ByteBuffer()));
    EXPECT_FALSE(session.LoadGame());
    Win::Util::DeleteFile(path);
    EXPECT_FALSE(session.LoadGame());
    expectUnchanged("missing");

    // The unchanged bytes still load; a star power of 0 loads as 1 and any non-zero
    // diving value as true.
    ByteBuffer bytes = good.bytes;
    PutU32(bytes, good.starPower, 0);
    PutU32(bytes, good.starPower + 4, 7);
    ASSERT_TRUE(Win::Util::WriteFile(path, bytes));
    ASSERT_TRUE(session.LoadGame());
    EXPECT_EQ(session.level.fileName, "dmg");
    EXPECT_EQ(session.starPower, 1);
    EXPECT_EQ(session.canDive, 1);
    EXPECT_EQ(session.variables.GetInt("k"), 1);
}

TEST_F(SessionTest, WhatLoadingWouldRefuseIsNotSavedAndTheOldSavegameStays)
{
    WriteLevel("limits", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    GameSession session;
    ASSERT_TRUE(session.scripting.DoString("function Message(text) ShowMessage(text) end"));
    session.LoadLevel("limits");
    ASSERT_TRUE(session.SaveGame());
    const ByteBuffer before = Win::Util::ReadFile(GameSession::SavegamePath());

    const std::string tooLong(GameSession::kMaxTextLength + 1, 'k');
    const std::string longName(GameSession::kMaxNameLength + 1, 'n');
    const struct {
        const char* what;
        std::function<void(GameSession&)> spoil;
        std::function<void(GameSession&)> mend;
    } cases[] = {
        {"a variable key of 70,000 bytes", [](GameSession& g) { g.variables.SetInt(std::string(70000, 'k').c_str(), 1); },
         [](GameSession& g) { g.variables.Clear(); }},
        {"a value one byte too long", [&](GameSession& g) { g.variables.SetString("v", tooLong.c_str()); },
         [](GameSession& g) { g.variables.Clear(); }},
        {"one variable too many",
         [](GameSession& g) {
             for (u32 i = 0; i <= GameSession::kMaxVariables; ++i) g.variables.SetInt(("v" + std::to_string(i)).c_str(), 1);
         },
         [](GameSession& g) { g.variables.Clear(); }},
        {"a removed unit's level name too long", [&](GameSession& g) { g.AddRemoved(longName.c_str(), 1, 2); },
         [](GameSession& g) { g.removedUnits.clear(); }},
        {"a music name too long", [&](GameSession&) { host.current = longName.c_str(); },
         [&](GameSession&) { host.current = ""; }},
        {"a level name that is no file name", [](GameSession& g) { g.level.fileName = "..\\limits"; },
         [](GameSession& g) { g.level.fileName = "limits"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil(session);
        log.Clear();
        session.level.messages.clear();
        EXPECT_FALSE(session.SaveGame());
        EXPECT_FALSE(session.SaveAtSaveSpot());
        EXPECT_EQ(std::count(host.notices.begin(), host.notices.end(), "Game Saved"), 0) << "no Game Saved";
        EXPECT_TRUE(log.Contains("GameSession::SaveGame the game would not load back"));
        const ByteBuffer after = Win::Util::ReadFile(GameSession::SavegamePath());
        ASSERT_EQ(after.Size(), before.Size());
        EXPECT_EQ(0, std::memcmp(after.Data(), before.Data(), before.Size()));
        EXPECT_FALSE(ZizTest::TemporaryLeft(Win::Util::UserDataFolder().CStr()));
        c.mend(session);
    }

    // At the limits themselves the game saves and loads back.
    session.variables.SetString(std::string(GameSession::kMaxTextLength, 'k').c_str(), tooLong.substr(1).c_str());
    for (u32 i = 1; i < GameSession::kMaxVariables; ++i) session.variables.SetInt(("v" + std::to_string(i)).c_str(), i32(i));
    session.AddRemoved(longName.substr(1).c_str(), 1, 2);
    host.current = longName.substr(1).c_str();
    ASSERT_TRUE(session.SaveGame());
    GameSession restored;
    ASSERT_TRUE(restored.LoadGame());
    EXPECT_EQ(restored.variables.Values().size(), size_t(GameSession::kMaxVariables));
    EXPECT_EQ(restored.variables.Values(), session.variables.Values());
    EXPECT_EQ(restored.removedUnits, session.removedUnits);
}

// Writes the session's savegame as the savegame file.
void WriteSavegameOf(const GameSession& writer)
{
    MemoryStream out;
    ASSERT_TRUE(out.OpenForWriting(kStreamWrite));
    ASSERT_TRUE(writer.WriteSavegame(out));
    ASSERT_TRUE(Win::Util::WriteFile(GameSession::SavegamePath(), out.GetBuffer()));
}

TEST_F(SessionTest, PlayerPositionsFromTheSavegameAreBounded)
{
    WriteLevel("far", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    GameSession writer;
    writer.LoadLevel("far");
    const i32 m = Unit::kMaxCoordinate;
    const struct {
        i32 x, y;
        tPoint at;
    } cases[] = {
        {std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max(), {-m, m}},
        {std::numeric_limits<i32>::max(), std::numeric_limits<i32>::min(), {m, -m}},
        {-m, m, {-m, m}},
        {40, -3, {40, -3}},
    };
    for (const auto& c : cases) {
        writer.player->pos = {c.x, c.y};
        WriteSavegameOf(writer);
        GameSession session;
        ASSERT_TRUE(session.LoadGame());
        ASSERT_NE(session.player, nullptr);
        EXPECT_EQ(session.player->pos, c.at) << c.x << ", " << c.y;
        // The next updates move and scan the player without leaving 32 bits.
        for (int f = 0; f < 5; ++f) session.level.Update(0.02f);
    }
}

TEST_F(SessionTest, CountersFromTheSavegameAreBoundedToTheirRange)
{
    // The savegame's counters are read into their ranges; a star thrown with the star power
    // read then hits a ninja as a star of that power.
    WriteLevel("counts", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    GameSession writer;
    writer.LoadLevel("counts");
    const i32 stars = ScriptLimits::kMaxStarPower, mp = ScriptLimits::kMaxMagicPoints, m = Unit::kMaxCoordinate;
    const struct {
        i32 starPower, MP, maxMP;
        i32 readStarPower, readMP, readMaxMP;
        i32 ninjaHealth; // after one hit (6 before), 6 = killed
    } cases[] = {
        {INT32_MIN, INT32_MIN, INT32_MIN, 1, -1, -1, 5},
        {INT32_MIN + 1, -2, -2, 1, -1, -1, 5},
        {-1000000000, -1, -1, 1, -1, -1, 5},
        {0, 0, 0, 1, 0, 0, 5},
        {3, 7, 50, 3, 7, 50, 3},
        {INT32_MAX, INT32_MAX, INT32_MAX, stars, mp, mp, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.starPower);
        writer.starPower = c.starPower;
        writer.MP = c.MP;
        writer.maxMP = c.maxMP;
        writer.removedUnits.clear();
        writer.AddRemoved("counts", INT32_MIN, INT32_MAX);
        WriteSavegameOf(writer);
        GameSession session;
        ASSERT_TRUE(session.LoadGame());
        EXPECT_EQ(session.starPower, c.readStarPower);
        EXPECT_EQ(session.MP, c.readMP);
        EXPECT_EQ(session.maxMP, c.readMaxMP);
        EXPECT_TRUE(session.IsRemoved("counts", -m, m));

        Unit* star = CreateUnit(5);
        Unit* ninja = CreateUnit(7);
        ASSERT_TRUE(star && ninja);
        star->health = session.starPower;
        session.level.AddUnit(star);
        session.level.AddUnit(ninja);
        EXPECT_TRUE(session.level.Interact(star, ninja));
        EXPECT_EQ(ninja->health, c.ninjaHealth);
        EXPECT_EQ(ninja->dying != 0, c.ninjaHealth == 6);
    }
}

TEST_F(SessionTest, RemovedUnitsStopAtTheSavegamesBound)
{
    WriteLevel("full", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    GameSession session;
    session.LoadLevel("full");
    for (u32 i = 0; i + 1 < GameSession::kMaxRemovedUnits; ++i) {
        session.removedUnits.emplace_hint(session.removedUnits.end(), RemovedUnitKey {"full", i32(i), 0});
    }
    log.Clear();
    EXPECT_TRUE(session.AddRemoved("full", -1, 0));
    EXPECT_FALSE(session.AddRemoved("full", -2, 0));
    EXPECT_FALSE(session.AddRemoved("full", -3, 0));
    EXPECT_TRUE(session.AddRemoved("full", 5, 0)) << "a key held already";
    EXPECT_EQ(session.removedUnits.size(), size_t(GameSession::kMaxRemovedUnits));
    EXPECT_EQ(Count("GameSession::AddRemoved"), 1);
}

TEST_F(SessionTest, AScriptFinalizerCallingGameFunctionsWhenTheSessionEndsIsSafe)
{
    WriteLevel("fin", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    auto session = std::make_unique<GameSession>();
    session->LoadLevel("fin");
    Run(*session, "keep = setmetatable({}, {__gc = function() SetVar('bye', 1) ShowMessage('bye') SpawnUnit(1, 1, 60) end})");
    session.reset();
}

TEST_F(SessionTest, RemovedUnitKeysOrderByUnsignedBytesThenPosition)
{
    const RemovedUnitKey a {"a", 5, 5};
    const RemovedUnitKey high {"\xe4", 0, 0};
    const RemovedUnitKey ab {"ab", 0, 0};
    EXPECT_TRUE(a < high);
    EXPECT_FALSE(high < a);
    EXPECT_TRUE(a < ab);
    EXPECT_TRUE((RemovedUnitKey {"a", 1, 9}) < (RemovedUnitKey {"a", 2, 0}));
    EXPECT_TRUE((RemovedUnitKey {"a", 1, 1}) < (RemovedUnitKey {"a", 1, 2}));
    EXPECT_FALSE(a < a);
}

TEST_F(SessionTest, LevelsThatWarpOnAtOnceDoNotLoadWithoutEnd)
{
    WriteLevel("loop", {{0, "IncVar('loads') Warp('loop', 16, 16)"}}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    GameSession session;
    session.LoadLevel("loop");
    EXPECT_GT(session.variables.GetInt("loads"), 1);
    EXPECT_LE(session.variables.GetInt("loads"), 8);
    EXPECT_TRUE(log.Contains("GameSession::LoadLevel levels warp on without end"));
    EXPECT_EQ(session.level.fileName, "loop");
    ASSERT_NE(session.player, nullptr);
    EXPECT_EQ(session.player->pos, (tPoint {16, 16}));
}

TEST_F(SessionTest, AStartScriptThatNeverWaitsDoesNotHoldTheLevelLoadOrTheWarp)
{
    WriteLevel("spin", {{0, "SetVar('started', 1) while true do pcall(function() while true do end end) end"}},
               [](Level& l) { AddUnit(l, 1, 16, 16); });
    GameSession session;
    session.scripting.SetInstructionBudget(500000);
    session.LoadLevel("spin");
    EXPECT_EQ(session.level.fileName, "spin");
    EXPECT_EQ(session.variables.GetInt("started"), 1);
    EXPECT_TRUE(log.Contains("script runs too long without waiting"));
    ASSERT_NE(session.player, nullptr);
    // The level change of a script runs the same start script.
    Run(session, "Warp('spin', 32, 32) SetVar('warped', 1)");
    EXPECT_EQ(session.level.fileName, "spin");
    EXPECT_EQ(session.variables.GetInt("started"), 1);
    EXPECT_EQ(session.scripting.ThreadCount(), 0u);
}

// Threads that a level's scripts start end in all their ways while the player goes from level
// to level and back: the script state holds no more after many rounds than after the first.
TEST_F(SessionTest, GoingFromLevelToLevelHoldsNoMoreScriptMemory)
{
    const auto scripts = [](const char* next) {
        return std::map<i32, std::string> {
            {0, std::string("RunScript(1) RunScript(2) RunScript(3) Wait(10) Warp('") + next + "', 16, 16)"},
            {1, "error('its first step fails')"},
            {2, "Wait(30) error('a later step fails')"},
            {3, "Wait(50) coroutine.yield()"},
        };
    };
    WriteLevel("east", scripts("west"), [](Level& l) { AddUnit(l, 1, 16, 16); });
    WriteLevel("west", scripts("east"), [](Level& l) { AddUnit(l, 1, 16, 16); });
    GameSession session;
    session.LoadLevel("east");
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            session.scripting.Update(0.02f);
            session.level.Update(0.02f);
        }
    };
    const auto held = [&] {
        lua_State* state = session.scripting.State();
        lua_gc(state, LUA_GCCOLLECT, 0);
        return static_cast<u64>(lua_gc(state, LUA_GCCOUNT, 0)) * 1024 + static_cast<u64>(lua_gc(state, LUA_GCCOUNTB, 0));
    };
    frames(40);
    const i32 loadsBefore = Count("its first step fails");
    const u64 before = held();
    frames(600);
    EXPECT_GT(Count("its first step fails") - loadsBefore, 200);
    EXPECT_LE(held(), before + 16 * 1024) << "from " << before;
    EXPECT_LE(session.scripting.ThreadCount(), 8u);
    EXPECT_FALSE(log.Contains("not enough memory"));
}

} // namespace

// Removed units are kept with their positions bounded as the savegame reader bounds them, so
// that two of them far out are one entry before saving as after loading.
TEST_F(SessionTest, RemovedUnitsFarOutReadBackAsTheyWereKept)
{
    WriteLevel("far", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    GameSession session;
    session.LoadLevel("far");
    EXPECT_TRUE(session.AddRemoved("far", 2000000000, 7));
    EXPECT_TRUE(session.AddRemoved("far", 1500000000, 7));
    EXPECT_TRUE(session.AddRemoved("far", -2000000000, 7));
    EXPECT_TRUE(session.IsRemoved("far", 1000000000, 7));
    EXPECT_TRUE(session.IsRemoved("far", 2100000000, 7));
    ASSERT_TRUE(session.SaveGame());
    SavegameData back;
    ASSERT_TRUE(GameSession::ParseSavegame(Win::Util::ReadFile(GameSession::SavegamePath()), back));
    EXPECT_EQ(back.removedUnits, session.removedUnits);
    EXPECT_EQ(back.removedUnits.size(), 2u);
}

// A savegame that is there but cannot be read is kept: saving does not replace it.
TEST_F(SessionTest, ASavegameThatCannotBeReadIsNotWrittenOver)
{
    WriteLevel("kept", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    GameSession session;
    session.LoadLevel("kept");
    Win::Util::CreateSubDir(Win::Util::UserDataFolder(), "\\/");
    std::string native = GameSession::SavegamePath().CStr();
    for (char& c : native)
        if (c == '\\')
            c = '/';
    // Something that is not a file the game reads (as root every file can be read).
    ASSERT_EQ(mkfifo(native.c_str(), 0600), 0);
    EXPECT_FALSE(session.LoadGame());
    EXPECT_FALSE(session.SaveGame());
    EXPECT_TRUE(log.Contains("is not replaced: it could not be read and is kept as it is"));
    struct stat st {};
    ASSERT_EQ(stat(native.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The mark on a savegame that could not be read lasts only while that file is there: once it
// is removed, or a good savegame stands in its place and is loaded, the game saves again.
TEST_F(SessionTest, ASavegameKeptMarkLapsesWhenTheFileIsGoneOrAGoodOneIsLoaded)
{
    WriteLevel("kept", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    std::string native = GameSession::SavegamePath().CStr();
    for (char& c : native)
        if (c == '\\')
            c = '/';
    const struct {
        const char* what;
        std::function<void(GameSession& session)> mend;
    } cases[] = {
        {"the file is removed", [&](GameSession&) { ASSERT_EQ(unlink(native.c_str()), 0); }},
        {"a good savegame is loaded from its place", [&](GameSession& session) {
             GameSession other;
             other.LoadLevel("kept");
             ASSERT_EQ(unlink(native.c_str()), 0);
             ASSERT_TRUE(other.SaveGame());
             EXPECT_TRUE(session.LoadGame());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameSession session;
        session.LoadLevel("kept");
        Win::Util::CreateSubDir(Win::Util::UserDataFolder(), "\\/");
        unlink(native.c_str());
        ASSERT_EQ(mkfifo(native.c_str(), 0600), 0);
        EXPECT_FALSE(session.LoadGame());
        EXPECT_FALSE(session.SaveGame());
        c.mend(session);
        EXPECT_TRUE(session.SaveGame());
        EXPECT_TRUE(session.SaveGame());
        EXPECT_TRUE(GameSession::SavegameExists());
    }
}

namespace {

// A clock of the sandbox that passes only when a script calls Pass() (10 microseconds a call),
// so that what the frames allow is the same in every run.
struct PassingClock {
    static u64 Read(void*) { return now; }
    static int Pass(lua_State*)
    {
        now += 10000;
        return 0;
    }
    static inline u64 now = 1;
};

class PickupTest : public scripttest::SessionTest {
protected:
    struct Pickup {
        u32 type;
        i32 script;
        i32 x;
    };

    // A level of a player at (100, 100) and pickups that it touches there.
    void WritePickupLevel(const char* name, const std::map<i32, std::string>& scripts,
                          const std::vector<Pickup>& pickups)
    {
        WriteLevel(name, scripts, [&](Level& l) {
            AddUnit(l, 1, 100, 100);
            for (const Pickup& p : pickups) {
                if (Unit* unit = AddUnit(l, p.type, p.x, 100)) unit->scriptId = p.script;
            }
        });
    }

    // A session on the level, its units awake, timed by the passing clock.
    void Start(GameSession& session, const char* name)
    {
        PassingClock::now = 1;
        session.scripting.SetClock(PassingClock::Read, nullptr);
        session.scripting.RegisterFunction(PassingClock::Pass, "Pass");
        session.LoadLevel(name);
        session.level.ActivateAllUnits();
    }

    // One play frame as the play screen runs it: the threads, then the level.
    static void Frame(GameSession& session, f32 seconds = 0.02f)
    {
        session.scripting.Update(seconds);
        session.level.Update(seconds);
    }

    // A unit of the type that is not taken (a taken one is dead until the next update).
    static Unit* UnitOfType(Level& level, i32 type)
    {
        for (Unit* unit : level.units) {
            if (unit->type == type && !unit->dead) return unit;
        }
        return nullptr;
    }
};

// The delayed scripts are the level's: they take the scripts' threads only, and the game's own
// start of a key pickup's script finds the threads kept for the game, however many are due.
TEST_F(PickupTest, EightyDelayedScriptsLeaveTheGamesThreadsToAKeyPickup)
{
    WritePickupLevel("keys", {{1, "while true do Wait(0) end"}, {2, "SetVar('key', 1) Wait(0) SetVar('key', 2)"}},
                     {{65, 2, 100}});
    GameSession session;
    Start(session, "keys");
    // The scripts' own threads, to 16 below their bound, and 80 delayed scripts that wait for ever.
    const u32 own = LuaInstance::kMaxThreads - 16;
    Run(session, "for i = 1, " + std::to_string(own) +
                     " do _G['S' .. i] = function() while true do Wait(0) end end CreateThread('S' .. i) end\n"
                     "for i = 1, 80 do RunDelayedScript(0, 1, 'd' .. i) end");
    ASSERT_EQ(session.scripting.ThreadCount(), own);
    ASSERT_EQ(session.level.delayedScripts.size(), 80u);
    log.Clear();
    Frame(session);
    // 16 of them found threads, the others were refused as a script's own start is.
    EXPECT_TRUE(session.level.delayedScripts.empty());
    EXPECT_EQ(Count("too many script threads (1024)"), 64);
    // The key was taken with its script.
    EXPECT_EQ(session.variables.GetInt("key"), 1);
    EXPECT_EQ(session.variables.GetInt("Tokens"), 1);
    EXPECT_TRUE(session.IsRemoved("keys", 100, 100));
    EXPECT_EQ(session.scripting.ThreadCount(), LuaInstance::kMaxThreads + 1);
    Frame(session, 0.1f);
    EXPECT_EQ(session.variables.GetInt("key"), 2);
}

// A delayed script that spins spends what the level's entries may spend of the frame, and leaves
// the game's reserve of instructions and of time to a pickup's script in the same frame.
TEST_F(PickupTest, ASpinningDelayedScriptLeavesTheFramesReserveToAPickupInTheSameFrame)
{
    for (const bool byTime : {false, true}) {
        SCOPED_TRACE(byTime ? "time" : "instructions");
        WritePickupLevel("spins",
                         {{1, byTime ? "while true do Pass() end" : "while true do end"}, {2, "SetVar('key', 1)"}},
                         {{65, 2, 100}});
        GameSession session;
        if (!byTime) {
            session.scripting.SetInstructionBudget(2000000);
        }
        Start(session, "spins");
        Run(session, "RunDelayedScript(0, 1, 'spin')");
        if (byTime) {
            // The frame's time runs low first: what is left is a frame's refill.
            for (int i = 0; i < 3; ++i) {
                session.scripting.DoString("while true do Pass() end");
            }
            ASSERT_TRUE(session.scripting.FrameSpent());
        }
        log.Clear();
        Frame(session);
        EXPECT_TRUE(log.Contains("script runs too long without waiting"));
        EXPECT_FALSE(log.Contains("later ones are refused"));
        EXPECT_EQ(session.variables.GetInt("key"), 1);
        EXPECT_EQ(session.variables.GetInt("Tokens"), 1);
        EXPECT_TRUE(session.IsRemoved("spins", 100, 100));
        EXPECT_EQ(UnitOfType(session.level, 65), nullptr);
    }
}

// A pickup whose script the host refuses is not taken: it stays in the level, uncounted, and out
// of the removed units the savegame keeps; the player takes it at the next touch.
TEST_F(PickupTest, ARefusedPickupScriptLeavesThePickupInTheLevelAndOutOfTheSavegame)
{
    // The first pickup's script spends the whole frame: the second's, in the same update, is
    // refused.
    WritePickupLevel("two", {{1, "SetVar('star', 1) while true do end"}, {2, "IncVar('key')"}},
                     {{68, 1, 98}, {65, 2, 102}});
    GameSession session;
    session.scripting.SetInstructionBudget(2000000);
    Start(session, "two");
    ASSERT_EQ(session.level.units.size(), 3u);
    log.Clear();
    Frame(session);
    EXPECT_EQ(session.variables.GetInt("star"), 1);
    EXPECT_EQ(session.starPower, 2);
    EXPECT_TRUE(session.IsRemoved("two", 98, 100));
    // The key: still there, nothing of it done.
    Unit* key = UnitOfType(session.level, 65);
    ASSERT_NE(key, nullptr);
    EXPECT_FALSE(key->dead);
    EXPECT_EQ(session.variables.GetInt("key"), 0);
    EXPECT_EQ(session.variables.GetInt("Tokens"), 0);
    EXPECT_TRUE(log.Contains("later ones are refused"));
    EXPECT_FALSE(session.IsRemoved("two", 102, 100));
    EXPECT_EQ(session.removedUnits.size(), 1u);

    // Saved now, the savegame holds the star's pickup only, and the key comes back with the level.
    ASSERT_TRUE(session.SaveGame());
    SavegameData saved;
    ASSERT_TRUE(GameSession::ParseSavegame(Win::Util::ReadFile(GameSession::SavegamePath()), saved));
    EXPECT_EQ(saved.removedUnits.size(), 1u);
    EXPECT_EQ(saved.removedUnits.count(RemovedUnitKey {"two", 102, 100}), 0u);
    {
        GameSession restored;
        ASSERT_TRUE(restored.LoadGame());
        restored.level.ActivateAllUnits();
        EXPECT_NE(UnitOfType(restored.level, 65), nullptr);
        EXPECT_EQ(UnitOfType(restored.level, 68), nullptr);
        EXPECT_EQ(restored.variables.GetInt("Tokens"), 0);
    }

    // The next frame the player, still on it, takes it with its script.
    Frame(session);
    EXPECT_EQ(session.variables.GetInt("key"), 1);
    EXPECT_EQ(session.variables.GetInt("Tokens"), 1);
    EXPECT_TRUE(session.IsRemoved("two", 102, 100));
    EXPECT_EQ(UnitOfType(session.level, 65), nullptr);
}

} // namespace

namespace {

// A unit a script spawned is the level's: its pickup's script has the scripts' threads only, and
// when they are full the pickup stays, while one of the level file finds the game's threads.
TEST_F(PickupTest, APickupThatAScriptSpawnedHasTheScriptsThreadsOnly)
{
    WritePickupLevel("spawned", {{2, "IncVar('placed')"}, {3, "IncVar('spawned')"}}, {{65, 2, 98}});
    GameSession session;
    Start(session, "spawned");
    // A chunk, which holds no thread's room itself.
    ASSERT_TRUE(session.scripting.DoString(("SpawnUnit(102, 100, 68, 3)\n"
                                            "for i = 1, " + std::to_string(LuaInstance::kMaxThreads) +
                                            " do _G['S' .. i] = function() while true do Wait(0) end end CreateThread('S' .. i) end")
                                               .c_str()));
    ASSERT_EQ(session.scripting.ThreadCount(), LuaInstance::kMaxThreads);
    Frame(session);
    EXPECT_EQ(session.variables.GetInt("placed"), 1);
    EXPECT_EQ(session.variables.GetInt("spawned"), 0);
    ASSERT_NE(UnitOfType(session.level, 68), nullptr);
    EXPECT_EQ(session.starPower, 1);
    EXPECT_FALSE(session.IsRemoved("spawned", 102, 100));
    // Once a thread has ended, the player takes it.
    ASSERT_TRUE(session.scripting.DoString("KillThread('ThreadS1')"));
    Frame(session);
    EXPECT_EQ(session.variables.GetInt("spawned"), 1);
    EXPECT_EQ(session.starPower, 2);
    EXPECT_TRUE(session.IsRemoved("spawned", 102, 100));
}

// A trigger's scripts are the level's, and the player has entered it whatever the host says: a
// refused start waits and runs at the beginning of a later update.
TEST_F(PickupTest, ATriggersRefusedScriptWaitsForTheHost)
{
    WritePickupLevel("area", {{0, "Trigger(90, 90, 40, 40, 4, -1)"}, {1, "while true do end"}, {4, "IncVar('entered')"}},
                     {});
    GameSession session;
    session.scripting.SetInstructionBudget(2000000);
    Start(session, "area");
    ASSERT_EQ(session.level.triggers.size(), 1u);
    // A delayed script spends what the level's entries may spend of the frame before the player
    // steps into the area.
    Run(session, "RunDelayedScript(0, 1, 'spin')");
    Frame(session);
    EXPECT_EQ(session.variables.GetInt("entered"), 0);
    ASSERT_EQ(session.level.waitingStarts.size(), 1u);
    EXPECT_EQ(session.level.waitingStarts.front().scriptId, 4);
    EXPECT_EQ(session.level.waitingStarts.front().by, ScriptStart::Level);
    Frame(session);
    EXPECT_EQ(session.variables.GetInt("entered"), 1);
    EXPECT_TRUE(session.level.waitingStarts.empty());
    // Standing on, the player does not enter again.
    Frame(session);
    EXPECT_EQ(session.variables.GetInt("entered"), 1);
}

// A level's first script that the host refuses waits for the host too; the next level forgets
// what waits of the last.
TEST_F(PickupTest, ALevelsRefusedFirstScriptWaitsAndALoadForgetsTheLastLevels)
{
    WritePickupLevel("first", {{0, "IncVar('firsts')"}}, {});
    WritePickupLevel("second", {{0, "IncVar('seconds')"}}, {});
    GameSession session;
    session.scripting.SetInstructionBudget(2000000);
    Start(session, "first");
    ASSERT_EQ(session.variables.GetInt("firsts"), 1);
    // The game's own start spends the whole frame: the level entered next waits for its script.
    session.scripting.StartThread("while true do end");
    session.LoadLevel("first");
    EXPECT_EQ(session.variables.GetInt("firsts"), 1);
    ASSERT_EQ(session.level.waitingStarts.size(), 1u);
    EXPECT_EQ(session.level.waitingStarts.front().by, ScriptStart::Game);
    session.LoadLevel("second");
    ASSERT_EQ(session.level.waitingStarts.size(), 1u);
    Frame(session);
    EXPECT_EQ(session.variables.GetInt("firsts"), 1);
    EXPECT_EQ(session.variables.GetInt("seconds"), 1);
    EXPECT_TRUE(session.level.waitingStarts.empty());
}

} // namespace

namespace {

// A level that a script enters (Warp) starts its first script as the level's, also when the load
// was put off to the end of the update that the script ran in.
TEST_F(PickupTest, ALevelAScriptEntersStartsItsFirstScriptAsTheLevels)
{
    WritePickupLevel("from", {{1, "Warp('to', 100, 100) Wait(0)"}}, {});
    WritePickupLevel("to", {{0, "IncVar('arrived')"}}, {});
    GameSession session;
    Start(session, "from");
    // The scripts' own threads to one below their bound: the delayed script takes the last.
    ASSERT_TRUE(session.scripting.DoString(("for i = 1, " + std::to_string(LuaInstance::kMaxThreads - 1) +
                                            " do _G['S' .. i] = function() while true do Wait(0) end end CreateThread('S' .. i) end\n"
                                            "RunDelayedScript(0, 1, 'go')")
                                               .c_str()));
    Frame(session);
    EXPECT_EQ(session.level.fileName, "to");
    EXPECT_EQ(session.scripting.ThreadCount(), LuaInstance::kMaxThreads);
    EXPECT_EQ(session.variables.GetInt("arrived"), 0);
    ASSERT_EQ(session.level.waitingStarts.size(), 1u);
    EXPECT_EQ(session.level.waitingStarts.front().by, ScriptStart::Level);
    ASSERT_TRUE(session.scripting.DoString("KillThread('ThreadS1')"));
    Frame(session);
    EXPECT_EQ(session.variables.GetInt("arrived"), 1);
}

} // namespace
