// GameSession: one running game. The Level being played, the player unit, magic
// points, star power, the diving ability, the game variables, the units removed for
// good, and the Lua host with the game's functions; loads levels from "data\" and
// writes and reads the one savegame "savegame.dat" in the user's data folder.
#pragma once
#include <functional>
#include <set>

#include "foundation/ByteBuffer.h"
#include "foundation/LocalRegistry.h"
#include "foundation/String.h"
#include "game/Level.h"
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

class GameSession {
public:
    // Savegame layout version written.
    static constexpr u32 kSavegameVersion = 1;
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
    // for while the level updates, the load runs after the update's loops.
    void LoadLevel(const Kelb::String& name);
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
    // for a damaged savegame.
    static bool ParseSavegame(const ByteBuffer& data, SavegameData& out, const char** damage = nullptr);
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
    // What the user is told of the level file "data\" + name that did not load: "the level
    // <path> is missing" (or damaged), on screen with the name for the path.
    static LoadFailure LevelFailure(const Kelb::String& name);
    // The application folder's "data\" + name.
    static Kelb::String LevelPath(const Kelb::String& name);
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
    void LoadLevelNow(const Kelb::String& name);

    // Loads running inside loads (start scripts that warp at once).
    i32 loadDepth = 0;
    // Whether a removed unit past the bound was logged.
    u8 removedFullLogged = 0;
    // Bytes of the variables' names (those of the savegame loaded and those set since).
    u64 variableBytes = 0;
};
