// Savegames of other versions: one written before the levels were widened is carried over by
// the table of level moves (the player where it saved, what it collected still gone), and one
// of a version newer than the game knows is refused and kept as it is.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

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

// The player's position and the removed units of the levels the table names move by their
// rows; the rest stay; a savegame of today's version is left as it is.
TEST_F(SavegameVersionTest, AnOlderSavegameIsCarriedOverByItsLevelsMoves)
{
    LevelMoves moves;
    Kelb::String error;
    const std::string table = "intro 80 0\nthrone 80 160\n";
    ASSERT_TRUE(moves.Parse(ByteBuffer(table.data(), u32(table.size())), error));
    const ByteBuffer old = Savegame(1, "throne", 163, 469,
                                    {{"intro", 10, 20}, {"forest", 30, 40}, {"throne", 50, 60}, {"throne", 999999990, 0}});
    SavegameData data;
    ASSERT_TRUE(GameSession::ParseSavegame(old, data));
    EXPECT_EQ(data.version, 1u);
    GameSession::CarryOver(data, moves);
    EXPECT_EQ(data.version, GameSession::kSavegameVersion);
    EXPECT_EQ(data.playerX, 243);
    EXPECT_EQ(data.playerY, 629);
    const std::set<RemovedUnitKey> expected = {
        {"intro", 90, 20}, {"forest", 30, 40}, {"throne", 130, 220}, {"throne", Unit::kMaxCoordinate, 160}};
    EXPECT_EQ(data.removedUnits, expected);
    EXPECT_EQ(data.MP, 5);
    EXPECT_EQ(data.variables.GetInt("Story.Intro"), 1);
    // Once carried over it moves no more.
    GameSession::CarryOver(data, moves);
    EXPECT_EQ(data.playerX, 243);
    EXPECT_EQ(data.removedUnits, expected);

    SavegameData today;
    ASSERT_TRUE(GameSession::ParseSavegame(Savegame(2, "throne", 163, 469, {{"throne", 50, 60}}), today));
    GameSession::CarryOver(today, moves);
    EXPECT_EQ(today.playerX, 163);
    EXPECT_EQ(today.playerY, 469);
    EXPECT_EQ(today.removedUnits, (std::set<RemovedUnitKey> {{"throne", 50, 60}}));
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
    session.LoadLevel("moved");
    EXPECT_FALSE(session.SaveGame());
    const ByteBuffer after = Win::Util::ReadFile(path);
    ASSERT_EQ(after.Size(), old.Size());
    EXPECT_EQ(0, std::memcmp(after.Data(), old.Data(), old.Size()));
}

// A savegame of a later version is refused with the damaged savegame's words and kept: no save
// of this run of the game replaces it.
TEST_F(SavegameVersionTest, ASavegameOfANewerVersionIsRefusedAndKept)
{
    WriteLevel("here", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    const Kelb::String path = GameSession::SavegamePath();
    ASSERT_TRUE(Win::Util::CreateSubDir(Win::Util::UserDataFolder()));
    for (const u32 version : {GameSession::kSavegameVersion + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(version);
        const ByteBuffer newer = Savegame(version, "here", 40, 52);
        // A file of its own: the last one was kept.
        Win::Util::DeleteFile(path);
        ASSERT_TRUE(Win::Util::WriteFile(path, newer));
        SavegameData data;
        EXPECT_FALSE(GameSession::ParseSavegame(newer, data));
        EXPECT_EQ(data.version, version);

        GameSession session;
        session.LoadLevel("here");
        Unit* player = session.player;
        log.Clear();
        EXPECT_FALSE(session.LoadGame());
        EXPECT_EQ(session.loadFailure.shown, "the savegame is damaged");
        EXPECT_TRUE(log.Contains("a version newer than this game knows"));
        EXPECT_EQ(session.player, player);
        EXPECT_EQ(session.level.fileName, "here");
        EXPECT_FALSE(session.SaveGame());
        EXPECT_FALSE(session.SaveAtSaveSpot());
        // Nor does a new game's save while the game runs.
        GameSession fresh;
        fresh.LoadLevel("here");
        EXPECT_FALSE(fresh.SaveGame());
        const ByteBuffer after = Win::Util::ReadFile(path);
        ASSERT_EQ(after.Size(), newer.Size());
        EXPECT_EQ(0, std::memcmp(after.Data(), newer.Data(), newer.Size()));
        EXPECT_TRUE(GameSession::SavegameExists());
    }
    // Version 0 was never written: damaged, and not kept.
    Win::Util::DeleteFile(path);
    ASSERT_TRUE(Win::Util::WriteFile(path, Savegame(0, "here", 40, 52)));
    GameSession session;
    session.LoadLevel("here");
    EXPECT_FALSE(session.LoadGame());
    EXPECT_EQ(session.loadFailure.shown, "the savegame is damaged");
    EXPECT_TRUE(session.SaveGame());
}

} // namespace
