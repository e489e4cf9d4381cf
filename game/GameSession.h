// GameSession: one running game. The Level being played, the player unit, magic
// points, star power, the diving ability, the game variables, the units removed for
// good, and the Lua host with the game's functions; loads levels from "data\" and
// writes and reads the one savegame "savegame.dat" in the user's data folder.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "foundation/ByteBuffer.h"
#include "foundation/LocalRegistry.h"
#include "foundation/String.h"
#include "game/Level.h"
#include "game/LevelMoves.h"
#include "game/ScriptLimits.h"
#include "game/Scripting.h"

class IIOStream;
class Unit;
class XRenderer;

// A unit that never comes back: its level's file name and its start position.
struct RemovedUnitKey {
    Kelb::String levelName;
    i32 x = 0;
    i32 y = 0;

    // By the level name (bytes as unsigned characters), then x, then y.
    bool operator<(const RemovedUnitKey& other) const;
    bool operator==(const RemovedUnitKey& other) const
    {
        return x == other.x && y == other.y && levelName == other.levelName;
    }
};

// The fields of a savegame, read and checked in full before anything is applied.
struct SavegameData {
    // The layout version the file was written in (also when it is newer than this game knows).
    u32 version = 0;
    Kelb::String level;
    u32 rotation = 0;
    i32 playerX = 0;
    i32 playerY = 0;
    LocalRegistry variables;
    std::set<RemovedUnitKey> removedUnits;
    i32 MP = -1;
    i32 maxMP = -1;
    i32 starPower = 1;
    u8 canDive = 0;
    Kelb::String music;
};

// Why a load failed: in full for the log and standard error (paths as they are), and in the
// words the player reads on screen. Empty when nothing failed.
struct LoadFailure {
    Kelb::String told;
    Kelb::String shown;

    bool Failed() const { return told.Length() != 0; }
};

// A level as it is today, for carrying an older savegame over: its units, and the start
// positions of those but the player.
struct TodaysLevel {
    Level level;
    std::set<std::pair<i32, i32>> starts;
    // Fills starts from the level's units (all of them active then).
    void Index();
};

class GameSession {
public:
    // Savegame layout version written. Version 1 was written before the levels were widened,
    // and by the builds that widened them: its places are carried over by the table of level
    // moves where they are the older layout's (CarryOver).
    static constexpr u32 kSavegameVersion = 2;
    // A later game's version is small; what reads as a larger one was never a version (a text
    // in the file's place reads as hundreds of millions) and counts as damage.
    static constexpr u32 kLastPlausibleVersion = 0xFFFF;
    static bool IsNewerVersion(u32 version)
    {
        return version > kSavegameVersion && version <= kLastPlausibleVersion;
    }
    // Limits of what a savegame may hold; larger values mark a damaged file. Scripts are
    // held to the same (ScriptLimits.h).
    static constexpr u32 kMaxNameLength = ScriptLimits::kMaxNameLength;
    static constexpr u32 kMaxTextLength = ScriptLimits::kMaxTextLength;
    static constexpr u32 kMaxVariables = ScriptLimits::kMaxVariables;
    static constexpr u32 kMaxRemovedUnits = ScriptLimits::kMaxRemovedUnits;

    // Start values; runs "data\game.lua" and binds the game functions.
    GameSession();
    ~GameSession();
    // A session owns its Lua state and its level's units: no copies.
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // Loads "data\" + name into the level, keeping the current player object (a player
    // stored in the new level is discarded), then starts the level's script 0. Asked
    // for while the level updates, the load runs after the update's loops. Script 0 is the
    // game's start, or the level's when a script asked for the load (Warp), also once the
    // load was put off.
    void LoadLevel(const Kelb::String& name, ScriptStart by = ScriptStart::Game);
    void SetPlayerPosition(i32 x, i32 y);
    void Render(XRenderer& renderer);

    // Hands savegame.dat to the application's writer (it is written through a temporary file
    // renamed over the old one, beside the frames); a failure is told, with its reason, when
    // the save has ended, and then ended(true or false) runs (it must not need this session).
    // False when there is no player, the savegame cannot be put together, or the save is known
    // to have failed already (the old file stays).
    bool SaveGame(std::function<void(bool saved)> ended = {});
    // Reads savegame.dat; false for a missing, truncated or damaged file (logged), and
    // then the running game is left as it was.
    bool LoadGame();
    static bool SavegameExists();

    // The save spot: restores the player's health, saves, and shows "Game Saved" only
    // when the save succeeded, once it has ended. False as SaveGame.
    bool SaveAtSaveSpot();

    // The savegame's bytes and their reader (the file functions use them).
    bool WriteSavegame(IIOStream& stream) const;
    // Checks every field against the data; false (logged, and what is damaged in *damage)
    // for a damaged savegame, and for one of a version newer than this game knows (out.version
    // tells it then).
    static bool ParseSavegame(const ByteBuffer& data, SavegameData& out, const char** damage = nullptr);
    // Today's levels by name, as a carry-over reads them: the savegame's own and those of its
    // removed units that moved (a level that does not load is not there).
    using TodaysLevels = std::map<Kelb::String, std::unique_ptr<TodaysLevel>>;
    static TodaysLevels ReadTodaysLevels(const SavegameData& data, const LevelMoves& moves);
    // Which layout a savegame of version 1 was written in. The builds that widened the levels
    // wrote version 1 too, with today's places; a save is written only at a save spot, so in a
    // level that moved the spot the player stands on tells: today's (kToday) or, moved by the
    // level's row, the layout before the widening (kBeforeWidening); neither (kUnknown) for a
    // file edited by hand or a spot that moved otherwise. In a level that did not move the
    // removed units of the levels that did tell, by the units of today's levels that start where
    // they say (kToday) or, moved, where they would (kBeforeWidening); kUnknown when as many tell
    // the one as the other.
    enum class OldLayout { kToday, kBeforeWidening, kUnknown };
    static OldLayout LayoutOf(const SavegameData& data, const LevelMoves& moves, const TodaysLevels& today);
    // Whether the player standing at x, y touches a save spot of the level for the world's
    // angle, as the Action at a spot asks it, with the spot anywhere in its bob.
    static bool StandsOnASaveSpot(Level& level, u32 rotation, i32 x, i32 y);
    // A parsed savegame of an older version in today's levels. The player's position is moved
    // by its level's row when the save spot tells the layout before the widening or tells
    // neither (logged); the removed units of each level are judged by themselves (a game played
    // on in a widening build holds both layouts), and moved by their level's row when they are
    // of the layout before, or tell neither and the save spot (else every level's units) tells
    // that layout or nothing (logged). Then it is of today's version.
    static void CarryOver(SavegameData& data, const LevelMoves& moves, const TodaysLevels& today);
    // The layout the save spot under the player tells in its level (today's levels hold it).
    static OldLayout SpotLayoutOf(const SavegameData& data, const LevelMoves& moves, const TodaysLevels& today);
    // Reads the table of level moves ("data\level_moves.txt"); a missing table moves nothing.
    // False (logged, and why in *why) for one that cannot be read or is damaged.
    static bool ReadLevelMoves(LevelMoves& out, Kelb::String* why = nullptr);
    // Applies a parsed savegame: loads its level; false (the game as it was, but for
    // the level) when the level does not load.
    bool ApplySavegame(const SavegameData& data);

    bool IsRemoved(const Kelb::String& levelName, i32 x, i32 y) const;
    // False (logged once) when the set holds kMaxRemovedUnits keys already.
    bool AddRemoved(const Kelb::String& levelName, i32 x, i32 y);
    // Sets a game variable; false for a new name while kMaxVariables are set, or when its name
    // would take the names past kMaxVariableBytes.
    bool SetVariable(const Kelb::String& name, i32 value);

    // "savegame.dat" in the user's data folder.
    static Kelb::String SavegamePath();
    // Why the savegame on disk is put beside before a save (empty when it is saved over, or
    // when there is none): a newer version wrote it, or a load read it and kept it.
    static Kelb::String SavegameNotToReplace(bool& newer);
    // The first free name in the user's data folder ("savegame-newer.dat", "savegame-kept.dat",
    // then "-2" and on) for such a savegame put beside; empty when none is free.
    static Kelb::String AsideName(bool newer);
    // Moves such a savegame beside under AsideName; its file name, or empty with the reason.
    static Kelb::String PutSavegameAside(bool newer, Kelb::String& why);
    // The table of level moves, "data\level_moves.txt" in the application folder.
    static Kelb::String LevelMovesPath();
    // What the user is told of the level file "data\" + name that did not load: "the level
    // <path> is missing" (or damaged), on screen with the name for the path.
    static LoadFailure LevelFailure(const Kelb::String& name);
    // The application folder's "data\" + the level's file name.
    static Kelb::String LevelPath(const Kelb::String& name);
    // The file name a level name means: the name itself when it is UTF-8. One that is not was
    // typed in code page 1252 (an exit or a warp that an older editor wrote as typed) and means
    // that text in UTF-8: no file can have the name as it is.
    static Kelb::String LevelFileName(const Kelb::String& name);
    // The name inside the application folder.
    static Kelb::String AppPath(const Kelb::String& name);

    // Members, in order.
    LocalRegistry variables;
    std::set<RemovedUnitKey> removedUnits;
    Level level;
    Unit* player = nullptr;
    i32 MP = -1;
    i32 maxMP = -1;
    i32 starPower = 1;
    u8 canDive = 0;
    Scripting scripting;
    u8 gameOver = 0;
    // Why the last load of a level or of the savegame failed ("the savegame is damaged",
    // "there is no savegame"). The play screen tells it and clears it.
    LoadFailure loadFailure;

private:
    void LoadLevelNow(const Kelb::String& name, ScriptStart by);

    // Loads running inside loads (start scripts that warp at once).
    i32 loadDepth = 0;
    // Whether a removed unit past the bound was logged.
    u8 removedFullLogged = 0;
    // Bytes of the variables' names (those of the savegame loaded and those set since).
    u64 variableBytes = 0;
};
