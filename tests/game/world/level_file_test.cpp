/*
 * Checks reading and writing of level files, both through memory and through files on disk. The
 * small byte builder assembles files by hand, so the tests can also feed the reader data that the
 * writer would not produce. A file is a row of chunks, each with a 16-bit id, a 32-bit payload
 * size and the payload; unit records are chunks nested inside a units chunk. ReadBytes and
 * WriteBytes join the builder to Level::Read and Level::Write. After a read only the player is
 * active and other units wait in dormantUnits, so tests count with UnitCount or call
 * ActivateAllUnits before they look at units.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/CutWrite.h"
#include "foundation/LogCapture.h"
#include "foundation/MemoryStream.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "tests/game/game_test_util.h"

namespace {

// Builds level-file bytes by hand.
struct Bytes {
    // The bytes built so far. Tests also change them directly, to cut a file short or to start
    // from one that the level wrote.
    std::vector<u8> b;
    // Low byte first: 0x0102 is stored as 02 01. Like the other builders it returns the object, so
    // calls can be chained.
    Bytes& U16(u16 v)
    {
        b.push_back(u8(v));
        b.push_back(u8(v >> 8));
        return *this;
    }
    // Low byte first as well: 0x10000 is stored as 00 00 01 00.
    Bytes& U32(u32 v)
    {
        for (int i = 0; i < 4; ++i) b.push_back(u8(v >> (8 * i)));
        return *this;
    }
    // Stores the bit pattern of the float, not its rounded value, so a NaN reaches the reader as
    // it is. The copy through memcpy avoids reading a float through an integer pointer.
    Bytes& F32(f32 v)
    {
        u32 bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    // A 32-bit length and then the characters, with no terminating zero: "a" becomes 01 00 00 00
    // 61.
    Bytes& Str(const std::string& s)
    {
        U32(u32(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Appends bytes without id or size. The argument must be another object, because a vector
    // cannot insert a range of itself.
    Bytes& Raw(const Bytes& o)
    {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
    // A chunk with this payload.
    Bytes& Chunk(u16 id, const Bytes& payload) { return U16(id).U32(u32(payload.b.size())).Raw(payload); }
};

// Payload of chunk 1: six texts in a fixed order, the level's name first, the upper exit second
// and the backdrop last.
Bytes Texts(const std::string& up = "", const std::string& backdrop = "")
{
    return Bytes().Str("saved.lvl").Str(up).Str("").Str("").Str("").Str(backdrop);
}

// Payload of a layer chunk: width, height, then one 32-bit value per cell. A 2 x 2 layer takes 8 +
// 4 x 4 = 24 bytes.
Bytes Layer(u32 w, u32 h, i32 fill)
{
    Bytes p;
    p.U32(w).U32(h);
    for (u32 i = 0; i < w * h; ++i) p.U32(u32(fill));
    return p;
}

// Payload of a unit record, 16 bytes. The position is stored as floats although a unit stands on
// whole pixels, so the reader has to convert it.
Bytes UnitChunk(u32 type, f32 x, f32 y, u32 script)
{
    return Bytes().U32(type).F32(x).F32(y).U32(script);
}

bool ReadBytes(Level& level, const Bytes& bytes, GameSession* session = nullptr)
{
    // An empty vector may return a null data pointer; this byte gives the stream a valid address
    // with a size of 0.
    static const u8 none = 0;
    MemoryStream in(bytes.b.empty() ? &none : bytes.b.data(), u32(bytes.b.size()), kStreamRead);
    return level.Read(in, session);
}

std::vector<u8> WriteBytes(Level& level)
{
    ByteBuffer buffer;
    MemoryStream out(buffer, kStreamWrite);
    EXPECT_TRUE(level.Write(out));
    out.Close();
    // Copied out because the buffer ends with this function.
    return std::vector<u8>(buffer.Data(), buffer.Data() + buffer.Size());
}

size_t UnitCount(const Level& level)
{
    // Units lie in two places, the active list and the dormant buckets by sector; the active list
    // alone would miss nearly everything after a read.
    size_t n = level.units.size();
    for (auto& [key, bucket] : level.dormantUnits) n += bucket.size();
    return n;
}

} // namespace

TEST(LevelFile, RoundTripKeepsLayersTextsScriptsAndUnits)
{
    Level level;
    // Width and height differ, so a reader or writer that swaps them is noticed.
    gametest::MakeEmpty(level, 7, 5);
    for (i32 y = 0; y < 5; ++y)
        for (i32 x = 0; x < 7; ++x) {
            // With x below 10 each cell gets a value of its own, so a cell at the wrong place is
            // noticed. The negative values of the back layer check that the sign survives.
            level.mainLayer.SetTile(x, y, x + 10 * y);
            level.backLayer.SetTile(x, y, -x);
            level.frontLayer.SetTile(x, y, (x + y) % 2 ? 50 : 0);
        }
    level.exitUp = "up.lvl";
    level.exitDown = "down.lvl";
    level.exitLeft = "left.lvl";
    level.exitRight = "right.lvl";
    level.backdrop = "Backdrop.Sky";
    level.fileName = "room.lvl";
    level.scripts[0] = "Wait(1)";
    level.scripts[3] = "ShowMessage(\"hi\")";
    level.scripts[9] = ""; // empty scripts are not stored
    struct U {
        u32 type;
        i32 x, y, script;
    } units[] = {{1, 20, 30, 5}, {4, 40, 16, -1}, {48, 500, 300, 2}, {11, 0, 0, 7}};
    // The script id -1 in the table has to come back as -1, although the file stores it in 32 bits
    // without a sign.
    for (const U& u : units) {
        Unit* unit = CreateUnit(u.type);
        unit->SetPos(u.x, u.y);
        unit->scriptId = u.script;
        level.AddUnit(unit);
    }
    const std::vector<u8> bytes = WriteBytes(level);

    Level back;
    Bytes in;
    in.b = bytes;
    ASSERT_TRUE(ReadBytes(back, in));
    ASSERT_EQ(back.mainLayer.Width(), 7);
    ASSERT_EQ(back.mainLayer.Height(), 5);
    ASSERT_EQ(back.backLayer.Width(), 7);
    for (i32 y = 0; y < 5; ++y)
        for (i32 x = 0; x < 7; ++x) {
            EXPECT_EQ(back.mainLayer.Tile(x, y), x + 10 * y);
            EXPECT_EQ(back.backLayer.Tile(x, y), -x);
            EXPECT_EQ(back.frontLayer.Tile(x, y), level.frontLayer.Tile(x, y));
        }
    EXPECT_EQ(back.exitUp, Kelb::String("up.lvl"));
    EXPECT_EQ(back.exitDown, Kelb::String("down.lvl"));
    EXPECT_EQ(back.exitLeft, Kelb::String("left.lvl"));
    EXPECT_EQ(back.exitRight, Kelb::String("right.lvl"));
    EXPECT_EQ(back.backdrop, Kelb::String("Backdrop.Sky"));
    ASSERT_EQ(back.scripts.size(), 2u);
    EXPECT_EQ(back.scripts[0], Kelb::String("Wait(1)"));
    EXPECT_EQ(back.scripts[3], Kelb::String("ShowMessage(\"hi\")"));
    // The player is active at once, the others wait in their sectors.
    ASSERT_EQ(back.units.size(), 1u);
    EXPECT_EQ(back.units.front()->type, 1);
    EXPECT_EQ(back.dormantUnits.size(), 2u); // (40, 16) and (0, 0) share sector (0, 0)
    EXPECT_EQ(back.dormantUnits.count(SectorKey{6, 3}), 1u); // (500, 300)
    // Moves the waiting units into the active list, where the checks below look for them.
    back.ActivateAllUnits();
    ASSERT_EQ(back.units.size(), 4u);
    for (const U& u : units) {
        // Each type occurs once in the table, so the type is enough to find the matching unit.
        Unit* found = back.FindUnitOfType(i32(u.type));
        ASSERT_NE(found, nullptr) << u.type;
        EXPECT_EQ(found->pos, tPoint(u.x, u.y));
        // The start position has to match the file, because a session remembers removed units by
        // level name and start position.
        EXPECT_EQ(found->startPos, tPoint(u.x, u.y));
        EXPECT_EQ(found->scriptId, u.script);
    }
    // Written again, the file has the same size (only the unit order differs).
    back.fileName = "room.lvl";
    // The dropped empty script 9 does not disturb this, as it was in neither file.
    EXPECT_EQ(WriteBytes(back).size(), bytes.size());
}

TEST(LevelFile, SaveAndLoadThroughAFile)
{
    const std::string dir = testing::TempDir() + "/world_level_file";
    // Clears what an earlier run that stopped halfway may have left.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/room.lvl";

    Level level;
    gametest::MakeEmpty(level, 3, 3);
    level.mainLayer.SetTile(1, 1, 42);
    level.scripts[0] = "x = 1";
    ASSERT_TRUE(level.Save(path.c_str()));
    // A successful save leaves only the finished file in the folder.
    EXPECT_FALSE(ZizTest::TemporaryLeft(dir));

    Level back;
    // A backslash works as a separator too, and the level's file name is only the last part of the
    // path.
    ASSERT_TRUE(back.Load((dir + "\\room.lvl").c_str(), nullptr));
    EXPECT_EQ(back.fileName, Kelb::String("room.lvl"));
    EXPECT_EQ(back.mainLayer.Tile(1, 1), 42);

    // A save cut short leaves the old file as it was; one that cannot write says so.
    const auto before = std::filesystem::file_size(path);
    // 100 cells of 4 bytes take 400 bytes, well over the 100 allowed below, so the write is
    // certain to be cut.
    level.mainLayer.Init(10, 10);
    EXPECT_EQ(ZizTest::WriteCutShort(100, [&] { return level.Save(path.c_str()); }), ZizTest::CutResult::kFailed);
    EXPECT_EQ(std::filesystem::file_size(path), before);
    std::filesystem::create_directory(dir + "/folder.lvl");
    Kelb::LogCapture log;
    // A folder already has this name, so no file can take its place.
    EXPECT_FALSE(level.Save((dir + "/folder.lvl").c_str()));
    EXPECT_TRUE(log.Contains("Level::Save"));
    // Save does not create the missing folder; it fails.
    EXPECT_FALSE(level.Save((dir + "/missing/room.lvl").c_str()));

    // A file that cannot be opened clears the level and fails.
    EXPECT_FALSE(back.Load((dir + "/nothing.lvl").c_str(), nullptr));
    EXPECT_EQ(back.mainLayer.Width(), 0);
    EXPECT_TRUE(back.scripts.empty());
    std::filesystem::remove_all(dir);
}

TEST(LevelFile, ReaderRules)
{
    // Chunks 1, 2 and 3 only: back and front layers of the main layer's size.
    Level level;
    Bytes file;
    file.Chunk(1, Texts("up.lvl")).Chunk(2, Layer(4, 3, 1)).Chunk(3, Bytes().U32(0));
    ASSERT_TRUE(ReadBytes(level, file));
    EXPECT_EQ(level.backLayer.Width(), 4);
    EXPECT_EQ(level.frontLayer.Height(), 3);
    // The layers that the file lacks are filled with 0, not with the main layer's tile 1.
    EXPECT_EQ(level.frontLayer.Tile(0, 0), 0);
    EXPECT_EQ(level.exitUp, Kelb::String("up.lvl"));

    // A later script of the same id wins; unknown chunks, unknown unit types and nested
    // chunks other than 4 are skipped; a short text chunk reads empty texts.
    Bytes units;
    // The count of 3 covers all nested chunks, including the two that the reader skips.
    units.U32(3).Chunk(4, UnitChunk(200, 10, 10, 0)).Chunk(9, Bytes().U32(1)).Chunk(4, UnitChunk(48, 33.9f, -0.5f, 1));
    Bytes two;
    two.Chunk(5, Bytes().U32(2).Str("a")).Chunk(99, Bytes().U32(7).U32(8)).Chunk(5, Bytes().U32(2).Str("b"))
        .Chunk(1, Bytes().Str("name").Str("u")).Chunk(3, units);
    Kelb::LogCapture log;
    // The same level is read into again, so the zero widths below also show that the layers of the
    // former file are gone.
    ASSERT_TRUE(ReadBytes(level, two));
    EXPECT_EQ(level.scripts[2], Kelb::String("b"));
    EXPECT_EQ(level.exitUp, Kelb::String("u"));
    EXPECT_EQ(level.backdrop.Length(), 0u);
    EXPECT_TRUE(log.Contains("Unknown Unit Type 200"));
    level.ActivateAllUnits();
    ASSERT_EQ(level.units.size(), 1u);
    EXPECT_EQ(level.units.front()->pos, tPoint(33, 0)); // truncated toward zero
    EXPECT_EQ(level.mainLayer.Width(), 0);             // no chunk 2
    EXPECT_EQ(level.backLayer.Width(), 0);

    // An empty file is an empty level.
    EXPECT_TRUE(ReadBytes(level, Bytes()));
}

TEST(LevelFile, AFileHoldsAtMostTheUnitsALevelMay)
{
    // The most a level holds are written and read back; one more is neither written nor read,
    // also when the records lie in two units chunks.
    Level level;
    gametest::MakeEmpty(level, 4, 4);
    for (u32 i = 0; i < ScriptLimits::kMaxUnits; ++i) level.AddUnit(CreateUnit(48));
    // Exactly at the limit the write still succeeds, which WriteBytes checks.
    const std::vector<u8> most = WriteBytes(level);
    Level back;
    Bytes file;
    file.b = most;
    EXPECT_TRUE(ReadBytes(back, file));
    EXPECT_EQ(UnitCount(back), size_t(ScriptLimits::kMaxUnits));

    // One more than the level lets in (through a way around its own gate).
    EXPECT_FALSE(level.AddUnit(CreateUnit(48)));
    level.units.push_back(CreateUnit(48));
    Kelb::LogCapture log;
    ByteBuffer buffer;
    MemoryStream out(buffer, kStreamWrite);
    EXPECT_FALSE(level.Write(out));
    EXPECT_TRUE(log.Contains("Level::Write"));

    // Adds a second units chunk with one record to a file that is already full. Each chunk is
    // within the limit by itself, so the reader has to count over the whole file.
    file.Chunk(3, Bytes().U32(1).Chunk(4, UnitChunk(48, 8, 8, 0)));
    EXPECT_FALSE(ReadBytes(back, file));
    EXPECT_TRUE(log.Contains("more units than a level holds"));
    EXPECT_EQ(UnitCount(back), 0u);
}

TEST(LevelFile, AScriptIsAtMostAsLongAsALevelsScriptMay)
{
    // The longest script is written and read back; one byte more is neither written nor read.
    Level level;
    gametest::MakeEmpty(level, 4, 4);
    level.scripts[3] = Kelb::String(std::string(ScriptLimits::kMaxScriptLength, '-'));
    Bytes file;
    file.b = WriteBytes(level);
    Level back;
    ASSERT_TRUE(ReadBytes(back, file));
    ASSERT_EQ(back.scripts.size(), 1u);
    EXPECT_EQ(back.scripts[3].Length(), ScriptLimits::kMaxScriptLength);

    Kelb::LogCapture log;
    level.scripts[3] = Kelb::String(std::string(ScriptLimits::kMaxScriptLength + 1, '-'));
    ByteBuffer buffer;
    MemoryStream out(buffer, kStreamWrite);
    EXPECT_FALSE(level.Write(out));
    EXPECT_TRUE(log.Contains("more than a level's script may"));

    const std::string longer(ScriptLimits::kMaxScriptLength + 1, '-');
    // The file now holds a valid script 3 followed by one that is a byte too long; the failure
    // must remove the valid one as well.
    file.Chunk(5, Bytes().U32(4).Str(longer));
    EXPECT_FALSE(ReadBytes(back, file));
    EXPECT_TRUE(log.Contains("script longer than a level's script may be"));
    EXPECT_TRUE(back.scripts.empty());
}

TEST(LevelFile, DamagedFilesFailWithALogLineAndLeaveTheLevelEmpty)
{
    const Bytes good = Bytes().Chunk(1, Texts()).Chunk(2, Layer(2, 2, 3));
    Bytes truncated = Bytes().Raw(good).Chunk(5, Bytes().U32(0).Str("abcdef"));
    // The last header announces 4 + 4 + 6 = 14 bytes, but only 11 are left.
    truncated.b.resize(truncated.b.size() - 3);
    Bytes halfHeader = Bytes().Raw(good);
    // A chunk header takes 6 bytes; here only the id 5 and the first byte of the size follow.
    halfHeader.b.push_back(5);
    halfHeader.b.push_back(0);
    halfHeader.b.push_back(1);

    // Each file breaks one rule on sizes or positions. A side of 0x10000 squared is 2^32, which is
    // 0 in 32 bits, so a check on a wrapped product would accept a layer without cells. The text
    // length 0xFFFFFFF0 could wrap in the same way when added to an offset. One nested record
    // claims 64 bytes where 4 remain, and an x of 3.0e9 is above the largest 32-bit integer,
    // 2147483647.
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"layer larger than its payload", Bytes().Chunk(2, Bytes().U32(1000).U32(1000).U32(1))},
        {"layer of the largest sizes", Bytes().Chunk(16, Bytes().U32(0xFFFFFFFF).U32(0xFFFFFFFF))},
        {"layer product wrapping 32 bits", Bytes().Chunk(17, Bytes().U32(0x10000).U32(0x10000).U32(0))},
        {"layer one cell short", Bytes().Chunk(2, Bytes().Raw(Layer(3, 3, 1)).U32(0)).Chunk(2, [] {
             Bytes b = Layer(3, 3, 1);
             // A 3 x 3 layer needs 8 + 36 = 44 bytes; one is taken off, so the last cell is
             // incomplete.
             b.b.resize(b.b.size() - 1);
             return b;
         }())},
        {"text longer than its chunk", Bytes().Chunk(1, Bytes().Str("a").U32(0xFFFFFFF0).U32(0))},
        {"script longer than its chunk", Bytes().Raw(good).Chunk(5, Bytes().U32(0).U32(100).Str("x"))},
        {"truncated chunk", truncated},
        {"truncated chunk header", halfHeader},
        {"unit chunk past the units chunk", Bytes().Raw(good).Chunk(3, Bytes().U32(1).U16(4).U32(64).U32(48))},
        {"cut unit chunk header", Bytes().Raw(good).Chunk(3, Bytes().U32(1).U16(4).U16(0))},
        {"unit at a position no level holds", Bytes().Raw(good).Chunk(3, Bytes().U32(1).Chunk(4, UnitChunk(48, NAN, 0, 0)))},
        {"unit far outside", Bytes().Raw(good).Chunk(3, Bytes().U32(1).Chunk(4, UnitChunk(48, 3.0e9f, 0, 0)))},
    };
    for (const Case& c : cases) {
        Level level;
        // Gives the level something to lose: a failed read has to remove this unit too, not just
        // what it had read itself.
        level.AddUnit(CreateUnit(48));
        // A new capture for each case, so a line logged by an earlier case cannot satisfy the
        // checks.
        Kelb::LogCapture log;
        EXPECT_FALSE(ReadBytes(level, c.file)) << c.name;
        EXPECT_FALSE(log.Lines().empty()) << c.name;
        EXPECT_TRUE(log.Contains("Level::Read")) << c.name;
        EXPECT_EQ(level.mainLayer.Width(), 0) << c.name;
        EXPECT_EQ(level.backLayer.Width(), 0) << c.name;
        EXPECT_EQ(UnitCount(level), 0u) << c.name;
        EXPECT_TRUE(level.scripts.empty()) << c.name;
    }
}

TEST(LevelFile, RemovedUnitsStayAwayAndThePlayerJoinsTheSession)
{
    GameSession session;
    // Has to be set before the read, because the removed units are looked up under this name.
    session.level.fileName = "room.lvl";
    session.AddRemoved("room.lvl", 64, 32);
    Bytes units;
    // Two units of the same type, of which only the one at the removed position (64, 32) may stay
    // away, and the player.
    units.U32(3).Chunk(4, UnitChunk(11, 64, 32, 0)).Chunk(4, UnitChunk(11, 80, 32, 0)).Chunk(4, UnitChunk(1, 5, 6, 0));
    Bytes file = Bytes().Chunk(2, Layer(10, 10, 0)).Chunk(3, units);
    ASSERT_TRUE(ReadBytes(session.level, file, &session));
    EXPECT_EQ(session.level.session, &session);
    ASSERT_NE(session.player, nullptr);
    EXPECT_EQ(session.player->type, 1);
    EXPECT_EQ(session.player->session, &session);
    EXPECT_EQ(session.level.units.front(), session.player);
    session.level.ActivateAllUnits();
    ASSERT_EQ(session.level.units.size(), 2u);
    EXPECT_EQ(session.level.units.back()->pos, tPoint(80, 32));
    // Reading again forgets the player pointer first.
    ASSERT_TRUE(ReadBytes(session.level, Bytes().Chunk(2, Layer(2, 2, 0)), &session));
    EXPECT_EQ(session.player, nullptr);
    EXPECT_TRUE(session.level.units.empty());
}

// A level holds one player: of several player records the reader keeps the first and logs
// the rest, also when they lie in two units chunks; the writer writes only the first.
TEST(LevelFile, ALevelHoldsOnePlayer)
{
    GameSession session;
    Bytes units;
    units.U32(6);
    // Each record differs in x and script id, so x 0 and script 0 below prove that the first one
    // was kept.
    for (u32 i = 0; i < 5; ++i) units.Chunk(4, UnitChunk(1, f32(16 * i), 32, i));
    units.Chunk(4, UnitChunk(11, 80, 48, 0));
    const Bytes file = Bytes()
                           .Chunk(2, Layer(10, 10, 0))
                           .Chunk(3, units)
                           .Chunk(3, Bytes().U32(1).Chunk(4, UnitChunk(1, 96, 96, 7)));
    Kelb::LogCapture log;
    ASSERT_TRUE(ReadBytes(session.level, file, &session));
    ASSERT_EQ(session.level.units.size(), 1u);
    EXPECT_EQ(session.player, session.level.units.front());
    EXPECT_EQ(session.player->pos, tPoint(0, 32));
    EXPECT_EQ(session.player->scriptId, 0);
    // The player and the unit of type 11, which waits in its sector.
    EXPECT_EQ(UnitCount(session.level), 2u);
    // Six player records in both chunks together, less the one kept.
    EXPECT_TRUE(log.Contains("5 more player records are left out"));

    Level level;
    gametest::MakeEmpty(level, 4, 4);
    for (const tPoint at : {tPoint(8, 8), tPoint(24, 8)}) {
        Unit* player = CreateUnit(1);
        player->SetPos(at.x, at.y);
        // Put straight into the list, so that the level holds two players when it is written.
        level.units.push_back(player);
    }
    level.AddUnit(CreateUnit(48));
    Bytes written;
    // Leaving out the second player does not make the write fail; WriteBytes expects success.
    written.b = WriteBytes(level);
    EXPECT_TRUE(log.Contains("1 more are not written"));
    Level back;
    ASSERT_TRUE(ReadBytes(back, written));
    back.ActivateAllUnits();
    // The first player and the unit of type 48; the player at (24, 8) was not stored.
    ASSERT_EQ(back.units.size(), 2u);
    EXPECT_EQ(back.units.front()->type, 1);
    EXPECT_EQ(back.units.front()->pos, tPoint(8, 8));
    EXPECT_EQ(back.units.back()->type, 48);
}
