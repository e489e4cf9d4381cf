// Savegames of other versions: one written before the levels were widened is carried over by
// the table of level moves (the player where it saved, what it collected still gone), and one
// of a version newer than the game knows is refused and kept: a save puts it beside.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "foundation/FileUtil.h"
#include "foundation/MemoryStream.h"
#include "platform/win32/AppData.h"
#include "tests/game/script/script_test_util.h"

namespace {

using scripttest::SessionTest;

class SavegameVersionTest : public SessionTest {
protected:
    void WriteMoves(const std::string& text)
    {
        std::ofstream(root / "app" / "data" / "level_moves.txt", std::ios::binary) << text;
    }

    // The bytes of a savegame as the game of version 1 wrote it: the version, the level, the
    // rotation, the player's position, the variables, the removed units, the magic points, the
    // star power, the diving and the music.
    static ByteBuffer Savegame(u32 version, const std::string& level, i32 x, i32 y,
                               const std::vector<RemovedUnitKey>& removed = {})
    {
        MemoryStream out;
        EXPECT_TRUE(out.OpenForWriting(kStreamWrite));
        out.WriteU32(version);
        out.WriteString(level.c_str());
        out.WriteU32(0);
        out.WriteI32(x);
        out.WriteI32(y);
        out.WriteU32(1);
        out.WriteString("Story.Intro");
        out.WriteString("1");
        out.WriteU32(u32(removed.size()));
        for (const RemovedUnitKey& key : removed) {
            out.WriteString(key.levelName);
            out.WriteI32(key.x);
            out.WriteI32(key.y);
        }
        out.WriteI32(5);
        out.WriteI32(10);
        out.WriteI32(2);
        out.WriteU32(1);
        out.WriteString("m.ogg");
        return out.GetBuffer();
    }

    // The throne room as it is today, by its save spots and a pickup: those of the layout
    // before the widening (163,469, 531,373 and 50,60) moved by its row, 80 right and 160 down.
    static const char* ThroneMove() { return "throne 80 160\n"; }
    static GameSession::TodaysLevels ThroneToday()
    {
        auto throne = std::make_unique<TodaysLevel>();
        AddUnit(throne->level, 48, 243, 629);
        AddUnit(throne->level, 48, 611, 533);
        AddUnit(throne->level, 11, 130, 220);
        throne->Index();
        GameSession::TodaysLevels levels;
        levels.emplace("throne", std::move(throne));
        return levels;
    }

    static u32 VersionOf(const ByteBuffer& bytes)
    {
        u32 version = 0;
        if (bytes.Size() >= 4) std::memcpy(&version, bytes.Data(), 4);
        return version;
    }
};

TEST_F(SavegameVersionTest, TheTableOfLevelMovesReadsItsRowsAndRefusesWhatIsNoRow)
{
    LevelMoves moves;
    Kelb::String error;
    const std::string good = "# a comment\n\nintro 80 0\r\n  throne\t80 160 # widened\ndebug 0 -160\n";
    ASSERT_TRUE(moves.Parse(ByteBuffer(good.data(), u32(good.size())), error)) << error;
    EXPECT_EQ(moves.Rows().size(), 3u);
    EXPECT_EQ(moves.Of("throne").dx, 80);
    EXPECT_EQ(moves.Of("throne").dy, 160);
    EXPECT_EQ(moves.Of("debug").dy, -160);
    EXPECT_EQ(moves.Of("forest").dx, 0);
    EXPECT_EQ(moves.Of("forest").dy, 0);

    for (const std::string bad : {"intro 80\n", "intro 80 0 1\n", "intro eighty 0\n", "intro 80 0x10\n",
                                  "intro 2000000 0\n", "intro 99999999999 0\n", "intro - 0\n", "..\\intro 1 1\n",
                                  "sub/intro 1 1\n", "intro 1 1\nintro 2 2\n"}) {
        LevelMoves table;
        EXPECT_FALSE(table.Parse(ByteBuffer(bad.data(), u32(bad.size())), error)) << bad;
        EXPECT_TRUE(table.Rows().empty()) << bad;
        EXPECT_NE(std::string(error.CStr()).find("line"), std::string::npos) << bad;
    }
    const std::string huge(LevelMoves::kMaxFileSize + 1, ' ');
    EXPECT_FALSE(moves.Parse(ByteBuffer(huge.data(), u32(huge.size())), error));
}

// The table's size is checked on the file that is read: while another program replaces it
// with a table too long to be read, each reading is of one file, the short one (read) or the
// long one (refused as too long), never the long one read after the short one's size.
TEST_F(SavegameVersionTest, TheTableOfLevelMovesIsMeasuredWhereItIsRead)
{
    const std::filesystem::path data = root / "app" / "data";
    const std::string shortTable = "intro 80 0\n";
    std::string longTable;
    while (longTable.size() <= LevelMoves::kMaxFileSize)
        longTable += "no row here\n";
    std::ofstream(data / "short", std::ios::binary) << shortTable;
    std::ofstream(data / "long", std::ios::binary) << longTable;
    std::atomic<bool> stop {false};
    std::thread swapper([&] {
        for (unsigned n = 0; !stop; ++n) {
            const std::filesystem::path from = data / (n % 2 ? "long" : "short"), next = data / "next";
            ::link(from.c_str(), next.c_str());
            ::rename(next.c_str(), (data / "level_moves.txt").c_str());
        }
    });
    // A long table read whole is told by the table's own reading ("longer than").
    int read = 0, refused = 0, misread = 0;
    for (int i = 0; i < 3000; ++i) {
        LevelMoves moves;
        Kelb::String why;
        const std::string told = GameSession::ReadLevelMoves(moves, &why) ? "" : why.CStr();
        if (told.empty())
            ++read;
        else if (told.find("longer than") != std::string::npos || told.find("line") != std::string::npos)
            ++misread;
        else
            ++refused;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(misread, 0) << read << " read, " << refused << " refused";
    EXPECT_GT(read, 0);
}

// Which layout a savegame of version 1 was written in, by the save spot of today's level that
// the player stands on as written (today's) or moved by the level's row (the layout before the
// widening), with the player's and the spot's own boxes and the spot anywhere in its bob.
TEST_F(SavegameVersionTest, AnOldSavegamesLayoutIsTheOneWhoseSaveSpotThePlayerStandsOn)
{
    // The game's own player.
    SetUnitCreatorOverride(nullptr);
    LevelMoves moves;
    Kelb::String error;
    ASSERT_TRUE(moves.Parse(ByteBuffer(ThroneMove(), u32(std::strlen(ThroneMove()))), error));
    const GameSession::TodaysLevels today = ThroneToday();
    using Layout = GameSession::OldLayout;
    const struct {
        i32 x, y;
        u32 rotation;
        Layout layout;
    } cases[] = {
        // Standing on today's spots (the spot is 10 by 11, the player 12 by 12).
        {242, 628, 0, Layout::kToday},
        {610, 532, 0, Layout::kToday},
        // Touching the spot by a pixel at either side, and only while it bobs 2 up or down.
        {243 - 11, 628, 0, Layout::kToday},
        {243 + 9, 628, 0, Layout::kToday},
        {242, 629 - 13, 0, Layout::kToday},
        {242, 629 + 12, 0, Layout::kToday},
        // The same spots as the layout before the widening had them.
        {162, 468, 0, Layout::kBeforeWidening},
        {530, 372, 0, Layout::kBeforeWidening},
        {163 - 11, 468, 0, Layout::kBeforeWidening},
        // On neither: beside a spot, past its bob, far off, and upside down (where the spots are
        // of another type).
        {243 - 12, 628, 0, Layout::kUnknown},
        {243 + 10, 628, 0, Layout::kUnknown},
        {242, 629 - 14, 0, Layout::kUnknown},
        {242, 629 + 13, 0, Layout::kUnknown},
        {400, 300, 0, Layout::kUnknown},
        {242, 628, 180, Layout::kUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " at " << c.rotation);
        SavegameData data;
        ASSERT_TRUE(GameSession::ParseSavegame(Savegame(1, "throne", c.x, c.y), data));
        data.rotation = c.rotation;
        EXPECT_EQ(GameSession::LayoutOf(data, moves, today), c.layout);
    }

    // In a level that did not move, the removed units of the levels that did tell: at the place
    // of a unit of today's level, or moved to one; as many of each, or none, tell nothing.
    const struct {
        std::vector<RemovedUnitKey> removed;
        Layout layout;
    } forest[] = {
        {{{"throne", 130, 220}, {"forest", 5, 5}}, Layout::kToday},
        {{{"throne", 50, 60}, {"forest", 5, 5}}, Layout::kBeforeWidening},
        {{{"throne", 50, 60}, {"throne", 130, 220}}, Layout::kUnknown},
        {{{"throne", 1, 1}}, Layout::kToday},
        {{}, Layout::kToday},
    };
    for (const auto& c : forest) {
        SCOPED_TRACE(testing::Message() << "forest " << c.removed.size() << " removed, " << int(c.layout));
        SavegameData data;
        ASSERT_TRUE(GameSession::ParseSavegame(Savegame(1, "forest", 34, 148, c.removed), data));
        EXPECT_EQ(GameSession::LayoutOf(data, moves, today), c.layout);
    }
}

// Written before the widening, the player's position and the removed units of the levels the
// table names move by their rows and the rest stay; written after it, nothing moves; on no save
// spot it moves by the table, logged; a savegame of today's version is left as it is.
TEST_F(SavegameVersionTest, AnOlderSavegameIsCarriedOverByItsLevelsMoves)
{
    SetUnitCreatorOverride(nullptr);
    LevelMoves moves;
    Kelb::String error;
    const std::string table = std::string("intro 80 0\n") + ThroneMove();
    ASSERT_TRUE(moves.Parse(ByteBuffer(table.data(), u32(table.size())), error));
    const GameSession::TodaysLevels throne = ThroneToday();
    const ByteBuffer old = Savegame(1, "throne", 163, 469,
                                    {{"intro", 10, 20}, {"forest", 30, 40}, {"throne", 50, 60}, {"throne", 999999990, 0}});
    SavegameData data;
    ASSERT_TRUE(GameSession::ParseSavegame(old, data));
    EXPECT_EQ(data.version, 1u);
    log.Clear();
    GameSession::CarryOver(data, moves, throne);
    EXPECT_EQ(Count("fits neither layout"), 0);
    EXPECT_EQ(data.version, GameSession::kSavegameVersion);
    EXPECT_EQ(data.playerX, 243);
    EXPECT_EQ(data.playerY, 629);
    const std::set<RemovedUnitKey> expected = {
        {"intro", 90, 20}, {"forest", 30, 40}, {"throne", 130, 220}, {"throne", Unit::kMaxCoordinate, 160}};
    EXPECT_EQ(data.removedUnits, expected);
    EXPECT_EQ(data.MP, 5);
    EXPECT_EQ(data.variables.GetInt("Story.Intro"), 1);
    // Once carried over it moves no more.
    GameSession::CarryOver(data, moves, throne);
    EXPECT_EQ(data.playerX, 243);
    EXPECT_EQ(data.removedUnits, expected);

    // Version 1 as the widening's builds wrote it, on today's spot: nothing moves.
    const std::set<RemovedUnitKey> todays = {{"intro", 90, 20}, {"throne", 130, 220}};
    SavegameData widened;
    ASSERT_TRUE(GameSession::ParseSavegame(Savegame(1, "throne", 243, 629, {todays.begin(), todays.end()}), widened));
    GameSession::CarryOver(widened, moves, throne);
    EXPECT_EQ(widened.version, GameSession::kSavegameVersion);
    EXPECT_EQ(widened.playerX, 243);
    EXPECT_EQ(widened.playerY, 629);
    EXPECT_EQ(widened.removedUnits, todays);
    EXPECT_EQ(Count("fits neither layout"), 0);

    // On no save spot of either layout: moved by the table, and told in the log.
    SavegameData edited;
    ASSERT_TRUE(GameSession::ParseSavegame(Savegame(1, "throne", 400, 300, {{"throne", 50, 60}}), edited));
    GameSession::CarryOver(edited, moves, throne);
    EXPECT_EQ(edited.playerX, 480);
    EXPECT_EQ(edited.playerY, 460);
    EXPECT_EQ(edited.removedUnits, (std::set<RemovedUnitKey> {{"throne", 130, 220}}));
    EXPECT_EQ(Count("the savegame of version 1 of throne at 400,300 fits neither layout"), 1);

    SavegameData today;
    ASSERT_TRUE(GameSession::ParseSavegame(Savegame(2, "throne", 163, 469, {{"throne", 50, 60}}), today));
    GameSession::CarryOver(today, moves, throne);
    EXPECT_EQ(today.playerX, 163);
    EXPECT_EQ(today.playerY, 469);
    EXPECT_EQ(today.removedUnits, (std::set<RemovedUnitKey> {{"throne", 50, 60}}));
}

// A game played on in a build that widened the levels holds both layouts: the removed units of
// each level are judged by themselves, whatever the save spot or the other levels tell. A level
// whose own tell neither follows the save spot, else the other levels, else the table.
TEST_F(SavegameVersionTest, EachLevelsRemovedUnitsAreJudgedByThemselves)
{
    SetUnitCreatorOverride(nullptr);
    LevelMoves moves;
    Kelb::String error;
    const std::string table = std::string("intro 80 0\n") + ThroneMove();
    ASSERT_TRUE(moves.Parse(ByteBuffer(table.data(), u32(table.size())), error));
    GameSession::TodaysLevels today = ThroneToday();
    // The intro today: two pickups, 10,20 and 30,40 before the widening.
    auto intro = std::make_unique<TodaysLevel>();
    AddUnit(intro->level, 11, 90, 20);
    AddUnit(intro->level, 64, 110, 40);
    intro->Index();
    today.emplace("intro", std::move(intro));

    const struct {
        const char* what;
        i32 x, y;
        std::vector<RemovedUnitKey> removed;
        tPoint player;
        std::set<RemovedUnitKey> expected;
    } cases[] = {
        {"the intro's before, the throne's today, on today's spot", 243, 629,
         {{"intro", 10, 20}, {"intro", 30, 40}, {"throne", 130, 220}}, {243, 629},
         {{"intro", 90, 20}, {"intro", 110, 40}, {"throne", 130, 220}}},
        {"the intro's today, the throne's before, on the old spot", 163, 469,
         {{"intro", 90, 20}, {"throne", 50, 60}}, {243, 629}, {{"intro", 90, 20}, {"throne", 130, 220}}},
        {"a level whose own tell neither follows the spot", 243, 629,
         {{"intro", 10, 20}, {"intro", 90, 20}, {"throne", 130, 220}}, {243, 629},
         {{"intro", 10, 20}, {"intro", 90, 20}, {"throne", 130, 220}}},
        {"in a level that did not move, by the other levels", 34, 148,
         {{"intro", 7, 7}, {"throne", 50, 60}, {"forest", 5, 5}}, {34, 148},
         {{"intro", 87, 7}, {"throne", 130, 220}, {"forest", 5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const char* level = c.x == 34 ? "forest" : "throne";
        SavegameData data;
        ASSERT_TRUE(GameSession::ParseSavegame(Savegame(1, level, c.x, c.y, c.removed), data));
        log.Clear();
        GameSession::CarryOver(data, moves, today);
        EXPECT_EQ(Count("fit neither layout"), 0);
        EXPECT_EQ(data.version, GameSession::kSavegameVersion);
        EXPECT_EQ((tPoint {data.playerX, data.playerY}), c.player);
        EXPECT_EQ(data.removedUnits, c.expected);
    }
}

// Continued: the player stands where the savegame said in the moved level, the pickup it took
// stays away, and the next save is of today's version with today's places.
TEST_F(SavegameVersionTest, AnOlderSavegameContinuesInTheMovedLevelAndSavesAsToday)
{
    WriteMoves("moved 80 160\n");
    // The level as it is today: its pickups and save spot 80 pixels right and 160 down.
    WriteLevel("moved", {}, [](Level& l) {
        AddUnit(l, 48, 80 + 40, 160 + 60);
        AddUnit(l, 11, 80 + 100, 160 + 60);
        AddUnit(l, 64, 80 + 140, 160 + 60);
    }, 40, 40);
    WriteLevel("still", {}, [](Level& l) { AddUnit(l, 11, 100, 60); });
    const Kelb::String path = GameSession::SavegamePath();
    ASSERT_TRUE(Win::Util::CreateSubDir(Win::Util::UserDataFolder()));
    ASSERT_TRUE(Win::Util::WriteFile(path, Savegame(1, "moved", 39, 59, {{"moved", 100, 60}, {"still", 100, 60}})));

    GameSession session;
    ASSERT_TRUE(session.LoadGame()) << session.loadFailure.told;
    ASSERT_NE(session.player, nullptr);
    EXPECT_EQ(session.player->pos, (tPoint {80 + 39, 160 + 59}));
    session.level.ActivateAllUnits();
    std::vector<i32> types;
    for (Unit* unit : session.level.units) types.push_back(unit->type);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<i32> {1, 48, 64}));
    EXPECT_TRUE(session.IsRemoved("still", 100, 60));
    EXPECT_EQ(session.MP, 5);

    ASSERT_TRUE(session.SaveGame());
    const ByteBuffer saved = Win::Util::ReadFile(path);
    EXPECT_EQ(VersionOf(saved), GameSession::kSavegameVersion);
    SavegameData data;
    ASSERT_TRUE(GameSession::ParseSavegame(saved, data));
    EXPECT_EQ(data.playerX, 80 + 39);
    EXPECT_EQ(data.playerY, 160 + 59);
    EXPECT_EQ(data.removedUnits, (std::set<RemovedUnitKey> {{"moved", 180, 220}, {"still", 100, 60}}));

    // Loaded again it is not moved a second time.
    GameSession again;
    ASSERT_TRUE(again.LoadGame());
    EXPECT_EQ(again.player->pos, (tPoint {80 + 39, 160 + 59}));
}

// Without a table nothing moved; a damaged table carries no savegame over and keeps it.
TEST_F(SavegameVersionTest, WithoutATableNothingMovesAndADamagedTableKeepsTheSavegame)
{
    WriteLevel("moved", {}, [](Level& l) { AddUnit(l, 1, 16, 16); }, 40, 40);
    const Kelb::String path = GameSession::SavegamePath();
    ASSERT_TRUE(Win::Util::CreateSubDir(Win::Util::UserDataFolder()));
    const ByteBuffer old = Savegame(1, "moved", 39, 59);
    ASSERT_TRUE(Win::Util::WriteFile(path, old));
    {
        GameSession session;
        ASSERT_TRUE(session.LoadGame());
        EXPECT_EQ(session.player->pos, (tPoint {39, 59}));
    }
    WriteMoves("moved 80\n");
    GameSession session;
    log.Clear();
    EXPECT_FALSE(session.LoadGame());
    EXPECT_EQ(session.loadFailure.shown, "the savegame cannot be carried over");
    EXPECT_NE(std::string(session.loadFailure.told.CStr()).find("level_moves.txt is damaged: line 1"), std::string::npos)
        << session.loadFailure.told;
    // A save puts it beside, as it is, and saves: it is not lost, and the game can be saved.
    session.LoadLevel("moved");
    host.notices.clear();
    EXPECT_TRUE(session.SaveGame());
    const ByteBuffer after = Win::Util::ReadFile(Win::Util::UserAppDataPath("savegame-kept.dat"));
    ASSERT_EQ(after.Size(), old.Size());
    EXPECT_EQ(0, std::memcmp(after.Data(), old.Data(), old.Size()));
    EXPECT_EQ(host.notices, (std::vector<std::string> {"The savegame that could not be taken over is kept as savegame-kept.dat"}));
    EXPECT_EQ(VersionOf(Win::Util::ReadFile(path)), GameSession::kSavegameVersion);
}

// A savegame of a later version is refused, told as saved by a newer version of the game (not as
// damaged), and kept: a save of this game, after Continue or straight from a new game, puts it
// beside under a name of its own that the player is told, and then saves.
TEST_F(SavegameVersionTest, ASavegameOfANewerVersionIsKeptBesideWhenTheGameSaves)
{
    WriteLevel("here", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    const Kelb::String path = GameSession::SavegamePath();
    const Kelb::String first = Win::Util::UserAppDataPath("savegame-newer.dat");
    const Kelb::String second = Win::Util::UserAppDataPath("savegame-newer-2.dat");
    ASSERT_TRUE(Win::Util::CreateSubDir(Win::Util::UserDataFolder()));
    const ByteBuffer newer = Savegame(GameSession::kSavegameVersion + 1, "here", 40, 52);
    const ByteBuffer newest = Savegame(GameSession::kLastPlausibleVersion, "here", 40, 52);
    auto Same = [](const ByteBuffer& a, const ByteBuffer& b) {
        return a.Size() == b.Size() && std::memcmp(a.Data(), b.Data(), a.Size()) == 0;
    };
    SavegameData data;
    EXPECT_FALSE(GameSession::ParseSavegame(newer, data));
    EXPECT_EQ(data.version, GameSession::kSavegameVersion + 1);

    // Continue first: refused and told, then a save at a save spot.
    ASSERT_TRUE(Win::Util::WriteFile(path, newer));
    {
        GameSession session;
        session.LoadLevel("here");
        Unit* player = session.player;
        log.Clear();
        EXPECT_FALSE(session.LoadGame());
        EXPECT_EQ(session.loadFailure.shown,
                  "a newer version of the game saved it;\na save keeps it as savegame-newer.dat");
        EXPECT_NE(std::string(session.loadFailure.told.CStr()).find("saved by a newer version of the game (its version"),
                  std::string::npos)
            << session.loadFailure.told;
        EXPECT_TRUE(log.Contains("a version newer than this game knows"));
        EXPECT_EQ(session.player, player);
        EXPECT_EQ(session.level.fileName, "here");
        host.notices.clear();
        EXPECT_TRUE(session.SaveAtSaveSpot());
        EXPECT_TRUE(Same(Win::Util::ReadFile(first), newer));
        ASSERT_TRUE(GameSession::ParseSavegame(Win::Util::ReadFile(path), data));
        EXPECT_EQ(data.level, "here");
        EXPECT_EQ(host.notices, (std::vector<std::string> {
                                    "The savegame of a newer version of the game is kept as savegame-newer.dat",
                                    "Game Saved"}));
        // Its own savegame is saved over as ever.
        host.notices.clear();
        EXPECT_TRUE(session.SaveAtSaveSpot());
        EXPECT_EQ(host.notices, (std::vector<std::string> {"Game Saved"}));
        EXPECT_TRUE(Same(Win::Util::ReadFile(first), newer));
    }
    // A new game straight from the title: the name beside is taken, so the next one.
    ASSERT_TRUE(Win::Util::WriteFile(path, newest));
    {
        GameSession fresh;
        fresh.LoadLevel("here");
        host.notices.clear();
        EXPECT_TRUE(fresh.SaveGame());
        EXPECT_TRUE(Same(Win::Util::ReadFile(second), newest));
        EXPECT_TRUE(Same(Win::Util::ReadFile(first), newer));
        ASSERT_TRUE(GameSession::ParseSavegame(Win::Util::ReadFile(path), data));
        EXPECT_EQ(host.notices,
                  (std::vector<std::string> {"The savegame of a newer version of the game is kept as savegame-newer-2.dat"}));
    }
    // Version 0 was never written, nor is a version past any a game could have (a text in the
    // file's place reads so): damaged, not kept, and saved over.
    for (const u32 version : {0u, GameSession::kLastPlausibleVersion + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(version);
        Win::Util::DeleteFile(path);
        ASSERT_TRUE(Win::Util::WriteFile(path, Savegame(version, "here", 40, 52)));
        GameSession session;
        session.LoadLevel("here");
        EXPECT_FALSE(session.LoadGame());
        EXPECT_EQ(session.loadFailure.shown, "the savegame is damaged");
        EXPECT_TRUE(session.SaveGame());
        EXPECT_EQ(VersionOf(Win::Util::ReadFile(path)), GameSession::kSavegameVersion);
    }
    EXPECT_FALSE(Win::Util::FileExists(Win::Util::UserAppDataPath("savegame-kept.dat")));
    EXPECT_FALSE(Win::Util::FileExists(Win::Util::UserAppDataPath("savegame-newer-3.dat")));
}

} // namespace
