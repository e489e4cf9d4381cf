// The game session and the savegame.
#include "game/GameSession.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "foundation/FileStream.h"
#include "foundation/FileUtil.h"
#include "foundation/MemoryStream.h"
#include "foundation/ModulePath.h"
#include "foundation/Path.h"
#include "foundation/SaveFile.h"
#include "foundation/SaveQueue.h"
#include "foundation/Service.h"
#include "framework/ValueStorage.h"
#include "game/GameHost.h"
#include "game/Unit.h"
#include "game/units/Player.h"
#include "game/units/Props.h"
#include "platform/win32/AppData.h"
#include "winapi.h"

namespace {

// Levels whose start scripts warp on to the next level at once may chain this deep.
constexpr i32 kMaxNestedLoads = 8;

// A level name is a plain file name inside "data\": no folders, no drive, no "..", and no
// longer than a savegame holds.
bool IsPlainLevelName(const Kelb::String& name)
{
    if (!name.Length() || name.Length() > GameSession::kMaxNameLength || name == "." || name == "..") {
        return false;
    }
    for (u32 i = 0; i < name.Length(); ++i) {
        const u8 c = static_cast<u8>(name[i]);
        if (c < 0x20 || c == '\\' || c == '/' || c == ':') {
            return false;
        }
    }
    return true;
}

// Reads the savegame's fields, checking each against the bytes that are really there.
class SavegameReader {
public:
    SavegameReader(const u8* data, u32 size) : m_data(data), m_size(size) {}

    u32 Left() const { return m_size - m_position; }

    bool U32(u32& out)
    {
        if (Left() < 4) {
            return false;
        }
        const u8* p = m_data + m_position;
        out = u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
        m_position += 4;
        return true;
    }

    bool I32(i32& out)
    {
        u32 value = 0;
        if (!U32(value)) {
            return false;
        }
        out = static_cast<i32>(value);
        return true;
    }

    bool Text(Kelb::String& out, u32 limit)
    {
        u32 length = 0;
        if (!U32(length) || length > limit || length > Left()) {
            return false;
        }
        out = Kelb::String(reinterpret_cast<const char*>(m_data + m_position), length);
        m_position += length;
        return true;
    }

private:
    const u8* m_data;
    u32 m_size;
    u32 m_position = 0;
};


} // namespace

bool RemovedUnitKey::operator<(const RemovedUnitKey& other) const
{
    const u32 n = levelName.Length() < other.levelName.Length() ? levelName.Length() : other.levelName.Length();
    for (u32 i = 0; i < n; ++i) {
        const u8 a = static_cast<u8>(levelName[i]);
        const u8 b = static_cast<u8>(other.levelName[i]);
        if (a != b) {
            return a < b;
        }
    }
    if (levelName.Length() != other.levelName.Length()) {
        return levelName.Length() < other.levelName.Length();
    }
    return x != other.x ? x < other.x : y < other.y;
}

GameSession::GameSession()
{
    scripting.Init(this);
}

GameSession::~GameSession()
{
    // The player is one of the level's units; the level deletes it.
    player = nullptr;
}

Kelb::String GameSession::AppPath(const Kelb::String& name)
{
    // The framework's folders (the application folder may be moved by "startuppath");
    // the program's folder before they are set up.
    auto* storage = dynamic_cast<Kelb::Gamebase::ValueStorage*>(Kelb::Service::Environment::Instance()->Service("ValueStorage"));
    if (storage && storage->AppFolder().Length()) {
        return Kelb::String(storage->AppPath(name.CStr()));
    }
    return Kelb::Path::AppFilePath("%s", name.CStr());
}

Kelb::String GameSession::LevelPath(const Kelb::String& name)
{
    return AppPath("data\\" + LevelFileName(name));
}

Kelb::String GameSession::LevelFileName(const Kelb::String& name)
{
    return Kelb::Convert::IsUTF8(name) ? name : Kelb::Convert::Cp1252ToUTF8(name);
}

LoadFailure GameSession::LevelFailure(const Kelb::String& name)
{
    const Kelb::String path = LevelPath(name);
    const char* format = Win::Util::FileExists(path) ? "the level %s is damaged" : "the level %s is missing";
    const Kelb::String told = StaticPrintf(format, path.CStr());
    // On screen in the font's code page.
    return {told, StaticPrintf(format, Kelb::Convert::UTF8ToCp1252Shown(name).CStr())};
}

Kelb::String GameSession::SavegamePath()
{
    return Win::Util::UserAppDataPath("savegame.dat");
}

Kelb::String GameSession::LevelMovesPath()
{
    return AppPath("data\\level_moves.txt");
}

bool GameSession::ReadLevelMoves(LevelMoves& out, Kelb::String* why)
{
    out = LevelMoves();
    const Kelb::String path = LevelMovesPath();
    // Opened once: its size is checked on the file that is read.
    Kelb::IO::FileStream file(path, kStreamSharedRead);
    if (!file.IsGood() && !Win::Util::FileExists(path)) {
        DebugLog("GameSession::ReadLevelMoves there is no %s: no level moved", path.CStr());
        return true;
    }
    const u64 size = file.IsGood() ? file.GetSize() : 0;
    std::string bytes;
    if (file.IsGood() && size <= LevelMoves::kMaxFileSize) {
        bytes.resize(size_t(size));
        if (size && file.ReadBlock(bytes.data(), u32(size)) != size)
            bytes.clear();
    }
    const ByteBuffer text(bytes.data(), u32(bytes.size()));
    Kelb::String error;
    if (!file.IsGood() || size > LevelMoves::kMaxFileSize || bytes.size() != size) {
        error = size > LevelMoves::kMaxFileSize ? "it is too long" : "it cannot be read";
    } else if (!out.Parse(text, error)) {
        out = LevelMoves();
    } else {
        return true;
    }
    DebugLog("GameSession::ReadLevelMoves the table %s is damaged: %s", path.CStr(), error.CStr());
    if (why) *why = StaticPrintf("the table of level moves %s is damaged: %s", path.CStr(), error.CStr());
    return false;
}

bool GameSession::StandsOnASaveSpot(Level& level, u32 rotation, i32 x, i32 y)
{
    std::unique_ptr<Unit> player(CreateUnit(1));
    const i32 type = PlayerSaveSpotType(i32(rotation));
    if (!player || !type) {
        return false;
    }
    player->SetPos(x, y);
    const tRect box = player->GetHitBox();
    level.ActivateAllUnits();
    for (Unit* spot : level.units) {
        if (spot->type != type) {
            continue;
        }
        // Every place of the spot's bob, as one box.
        tRect reach = spot->GetHitBox();
        if (Anything::BobsAcrossY(type)) {
            reach.top -= Anything::kBobReach;
            reach.bottom += Anything::kBobReach;
        } else {
            reach.left -= Anything::kBobReach;
            reach.right += Anything::kBobReach;
        }
        if (box.left < reach.right && reach.left < box.right && box.top < reach.bottom && reach.top < box.bottom) {
            return true;
        }
    }
    return false;
}

void TodaysLevel::Index()
{
    level.ActivateAllUnits();
    starts.clear();
    for (const Unit* unit : level.units) {
        if (unit->type != 1) {
            starts.emplace(unit->startPos.x, unit->startPos.y);
        }
    }
}

GameSession::TodaysLevels GameSession::ReadTodaysLevels(const SavegameData& data, const LevelMoves& moves)
{
    TodaysLevels levels;
    std::set<Kelb::String> tried;
    auto read = [&levels, &tried](const Kelb::String& name) {
        if (!tried.insert(name).second || !IsPlainLevelName(name) || !Win::Util::FileExists(LevelPath(name))) {
            return;
        }
        auto today = std::make_unique<TodaysLevel>();
        if (today->level.Load(LevelPath(name), nullptr)) {
            today->Index();
            levels.emplace(name, std::move(today));
        }
    };
    read(data.level);
    for (const RemovedUnitKey& key : data.removedUnits) {
        const LevelMove move = moves.Of(key.levelName);
        if (move.dx || move.dy) {
            read(key.levelName);
        }
    }
    return levels;
}

namespace {

// The removed units of moved levels that tell a layout: at the start of a unit of today's level
// as written (today's), or only once moved by their level's row (before the widening).
struct LayoutVotes {
    u32 asToday = 0;
    u32 asBefore = 0;

    GameSession::OldLayout Verdict() const
    {
        if (asToday == asBefore) {
            return GameSession::OldLayout::kUnknown;
        }
        return asToday > asBefore ? GameSession::OldLayout::kToday : GameSession::OldLayout::kBeforeWidening;
    }
};

// The votes of the removed units, level by level, in one walk.
std::map<Kelb::String, LayoutVotes> VotesByLevel(const SavegameData& data, const LevelMoves& moves,
                                                 const GameSession::TodaysLevels& today)
{
    std::map<Kelb::String, LayoutVotes> votes;
    for (const RemovedUnitKey& key : data.removedUnits) {
        const LevelMove move = moves.Of(key.levelName);
        const auto found = today.find(key.levelName);
        if ((!move.dx && !move.dy) || found == today.end()) {
            continue;
        }
        const auto& starts = found->second->starts;
        const bool written = starts.count({key.x, key.y}) != 0;
        const bool moved = starts.count({Unit::ClampCoordinate(i64(key.x) + move.dx),
                                         Unit::ClampCoordinate(i64(key.y) + move.dy)}) != 0;
        LayoutVotes& level = votes[key.levelName];
        level.asToday += written && !moved ? 1 : 0;
        level.asBefore += moved && !written ? 1 : 0;
    }
    return votes;
}

LayoutVotes AllVotes(const std::map<Kelb::String, LayoutVotes>& byLevel)
{
    LayoutVotes all;
    for (const auto& [name, votes] : byLevel) {
        all.asToday += votes.asToday;
        all.asBefore += votes.asBefore;
    }
    return all;
}

} // namespace

GameSession::OldLayout GameSession::SpotLayoutOf(const SavegameData& data, const LevelMoves& moves,
                                                 const TodaysLevels& today)
{
    const LevelMove here = moves.Of(data.level);
    const auto level = today.find(data.level);
    if (level == today.end()) {
        return OldLayout::kUnknown;
    }
    if (StandsOnASaveSpot(level->second->level, data.rotation, data.playerX, data.playerY)) {
        return OldLayout::kToday;
    }
    if (StandsOnASaveSpot(level->second->level, data.rotation, Unit::ClampCoordinate(i64(data.playerX) + here.dx),
                          Unit::ClampCoordinate(i64(data.playerY) + here.dy))) {
        return OldLayout::kBeforeWidening;
    }
    return OldLayout::kUnknown;
}

GameSession::OldLayout GameSession::LayoutOf(const SavegameData& data, const LevelMoves& moves, const TodaysLevels& today)
{
    const LevelMove here = moves.Of(data.level);
    if (here.dx || here.dy) {
        return SpotLayoutOf(data, moves, today);
    }
    // The player's place is the same in both layouts.
    const LayoutVotes votes = AllVotes(VotesByLevel(data, moves, today));
    // Nothing to move tells either.
    return votes.asToday || votes.asBefore ? votes.Verdict() : OldLayout::kToday;
}

void GameSession::CarryOver(SavegameData& data, const LevelMoves& moves, const TodaysLevels& today)
{
    if (data.version >= kSavegameVersion) {
        return;
    }
    // The player's place: by the save spot it stands on in a level that moved.
    const LevelMove here = moves.Of(data.level);
    const OldLayout spot = here.dx || here.dy ? SpotLayoutOf(data, moves, today) : OldLayout::kToday;
    if (spot == OldLayout::kUnknown) {
        DebugLog("GameSession::LoadGame the savegame of version %u of %s at %d,%d fits neither layout (no save "
                 "spot of either under the player); it is moved by the table of level moves",
                 data.version, data.level.CStr(), data.playerX, data.playerY);
    }
    if (spot != OldLayout::kToday) {
        data.playerX = Unit::ClampCoordinate(i64(data.playerX) + here.dx);
        data.playerY = Unit::ClampCoordinate(i64(data.playerY) + here.dy);
    }
    // A game played on in a build that widened the levels holds the removed units of each
    // layout, level by level: each level's are judged by themselves. A level whose own tell
    // neither follows the save spot, else the votes of every level, else the table.
    const std::map<Kelb::String, LayoutVotes> votesByLevel = VotesByLevel(data, moves, today);
    OldLayout others = here.dx || here.dy ? spot : OldLayout::kUnknown;
    if (others == OldLayout::kUnknown) {
        const LayoutVotes votes = AllVotes(votesByLevel);
        if (votes.asToday || votes.asBefore) {
            others = votes.Verdict();
        } else if (!here.dx && !here.dy) {
            // Nothing tells either, and nothing that tells would move.
            others = OldLayout::kToday;
        }
    }
    std::map<Kelb::String, OldLayout> layouts;
    std::set<RemovedUnitKey> removed;
    for (const RemovedUnitKey& key : data.removedUnits) {
        const LevelMove move = moves.Of(key.levelName);
        auto layout = layouts.find(key.levelName);
        if (layout == layouts.end()) {
            const auto votes = votesByLevel.find(key.levelName);
            OldLayout own = votes != votesByLevel.end() ? votes->second.Verdict() : OldLayout::kUnknown;
            if (own == OldLayout::kUnknown) {
                own = others;
            }
            if (own == OldLayout::kUnknown && (move.dx || move.dy)) {
                DebugLog("GameSession::LoadGame the removed units of %s in the savegame of version %u fit neither "
                         "layout; they are moved by the table of level moves",
                         key.levelName.CStr(), data.version);
            }
            layout = layouts.emplace(key.levelName, own).first;
        }
        if (layout->second == OldLayout::kToday) {
            removed.insert(key);
        } else {
            removed.insert(RemovedUnitKey {key.levelName, Unit::ClampCoordinate(i64(key.x) + move.dx),
                                           Unit::ClampCoordinate(i64(key.y) + move.dy)});
        }
    }
    data.removedUnits = std::move(removed);
    data.version = kSavegameVersion;
}

bool GameSession::IsRemoved(const Kelb::String& levelName, i32 x, i32 y) const
{
    return removedUnits.count(RemovedUnitKey {levelName, Unit::ClampCoordinate(x), Unit::ClampCoordinate(y)}) != 0;
}

bool GameSession::AddRemoved(const Kelb::String& levelName, i32 x, i32 y)
{
    // Kept as the savegame reader bounds positions, so that what is saved reads back the same.
    RemovedUnitKey key {levelName, Unit::ClampCoordinate(x), Unit::ClampCoordinate(y)};
    if (removedUnits.size() >= kMaxRemovedUnits && !removedUnits.count(key)) {
        if (!removedFullLogged) {
            removedFullLogged = 1;
            DebugLog("GameSession::AddRemoved %u units are removed for good already; further ones come back",
                     kMaxRemovedUnits);
        }
        return false;
    }
    removedUnits.insert(std::move(key));
    return true;
}

bool GameSession::SetVariable(const Kelb::String& name, i32 value)
{
    if (!variables.HasKey(name)) {
        if (variables.Values().size() >= kMaxVariables || variableBytes + name.Length() > ScriptLimits::kMaxVariableBytes) {
            return false;
        }
        variableBytes += name.Length();
    }
    variables.SetInt(name, value);
    return true;
}

void GameSession::LoadLevel(const Kelb::String& name, ScriptStart by)
{
    // Whose the level's first script is, decided now: the load may be put off.
    by = scripting.StartOf(by);
    if (level.InUpdate()) {
        // The update is walking the level's units: load when its loops are done.
        level.RunAfterUpdate([this, name, by] { LoadLevel(name, by); });
        return;
    }
    if (loadDepth >= kMaxNestedLoads) {
        ScriptLog(scripting.State(), "GameSession::LoadLevel levels warp on without end, %s not loaded", name.CStr());
        return;
    }
    ++loadDepth;
    LoadLevelNow(name, by);
    --loadDepth;
}

void GameSession::LoadLevelNow(const Kelb::String& name, ScriptStart by)
{
    Unit* oldPlayer = player;
    if (oldPlayer) {
        level.DetachUnit(oldPlayer);
    }
    player = nullptr;

    if (name.Length() && !IsPlainLevelName(name)) {
        // A script's warp may ask for it in a loop: logged within what the scripts may log.
        ScriptLog(scripting.State(), "GameSession::LoadLevel refuses the level name %s", name.CStr());
        level.Load(Kelb::String(), this);
        const Kelb::String refused = StaticPrintf("the level name %s is no file name", name.CStr());
        loadFailure = {refused, refused};
    } else if (!level.Load(LevelPath(name), this)) {
        loadFailure = LevelFailure(name);
    }

    if (oldPlayer) {
        if (player) {
            Unit* stored = player;
            level.DetachUnit(stored);
            delete stored;
        }
        player = oldPlayer;
        level.AddUnit(oldPlayer);
    }
    level.StartScriptOrWait(0, by);
}

void GameSession::SetPlayerPosition(i32 x, i32 y)
{
    if (player) {
        player->SetPos(x, y);
    }
}

void GameSession::Render(XRenderer& renderer)
{
    level.Render(renderer);
}

bool GameSession::WriteSavegame(IIOStream& stream) const
{
    if (!player) {
        return false;
    }
    bool ok = stream.WriteU32(kSavegameVersion) == 4;
    ok = ok && stream.WriteString(level.fileName) == 4 + level.fileName.Length();
    ok = ok && stream.WriteU32(static_cast<u32>(level.rotation)) == 4;
    ok = ok && stream.WriteI32(player->pos.x) == 4;
    ok = ok && stream.WriteI32(player->pos.y) == 4;
    ok = ok && variables.Save(stream);
    ok = ok && stream.WriteU32(static_cast<u32>(removedUnits.size())) == 4;
    for (const RemovedUnitKey& key : removedUnits) {
        ok = ok && stream.WriteString(key.levelName) == 4 + key.levelName.Length();
        ok = ok && stream.WriteI32(key.x) == 4;
        ok = ok && stream.WriteI32(key.y) == 4;
    }
    ok = ok && stream.WriteI32(MP) == 4;
    ok = ok && stream.WriteI32(maxMP) == 4;
    ok = ok && stream.WriteI32(starPower) == 4;
    ok = ok && stream.WriteU32(canDive ? 1u : 0u) == 4;
    const Kelb::String music = GameHost().CurrentMusic();
    ok = ok && stream.WriteString(music) == 4 + music.Length();
    return ok;
}

bool GameSession::SaveGame(std::function<void(bool saved)> ended)
{
    if (!player) {
        DebugLog("GameSession::SaveGame there is no player to save");
        return false;
    }
    // The player sees each save that failed, where "Game Saved" would show.
    const Kelb::String notSaved = "The game could not be saved";
    MemoryStream memory;
    if (!memory.OpenForWriting(kStreamWrite)) {
        DebugLog("kreisch");
        GameHost().ShowNotice(notSaved);
        return false;
    }
    if (!WriteSavegame(memory)) {
        DebugLog("GameSession::SaveGame the savegame could not be put together");
        GameHost().ShowNotice(notSaved);
        return false;
    }
    const ByteBuffer bytes = memory.GetBuffer();
    // What loading would refuse is not written: the old savegame is worth more.
    SavegameData check;
    if (!ParseSavegame(bytes, check)) {
        DebugLog("GameSession::SaveGame the game would not load back; the savegame is left as it was");
        GameHost().ShowNotice(notSaved);
        return false;
    }

    // A failed write never destroys the old savegame. The file is written beside the frames;
    // what is told of it comes when it is written.
    const Kelb::String path = SavegamePath();
    Win::Util::CreateSubDir(Win::Util::UserDataFolder(), Kelb::Path::kSeparators);
    // A savegame this game must not replace (a newer version's, or one a load kept) is put
    // beside first, whichever way the game came here: nothing of it is lost, and the player
    // can save.
    bool newer = false;
    const Kelb::String notToReplace = SavegameNotToReplace(newer);
    Kelb::String aside;
    if (notToReplace.Length()) {
        Kelb::String why;
        aside = PutSavegameAside(newer, why);
        if (!aside.Length()) {
            DebugLog("GameSession::SaveGame %s, and it cannot be put beside: %s", notToReplace.CStr(), why.CStr());
            GameHost().NoteWrite("savegame.dat", false,
                                 StaticPrintf("The game could not be saved: %s, and it cannot be put beside (%s); it is "
                                              "left as it is",
                                              notToReplace.CStr(), why.CStr()));
            GameHost().ShowNotice(notSaved + ":\n" + notToReplace + ",\nand it cannot be put beside");
            return false;
        }
        DebugLog("GameSession::SaveGame %s; it is put beside as %s, and the game is saved in its place",
                 notToReplace.CStr(), Win::Util::UserAppDataPath(aside).CStr());
    }
    const Kelb::String keptAs =
        aside.Length() ? (newer ? Kelb::String("The savegame of a newer version of the game")
                                : Kelb::String("The savegame that could not be taken over")) +
                             " is kept as " + aside
                       : Kelb::String();
    auto known = std::make_shared<int>(-1);
    Kelb::IO::SaveLater(path, std::vector<u8>(bytes.Data(), bytes.Data() + bytes.Size()), 0,
                        [path, notSaved, known, ended, aside, keptAs](const Kelb::IO::SaveOutcome& outcome) {
                            *known = outcome.ok ? 1 : 0;
                            if (outcome.ok) {
                                GameHost().NoteWrite("savegame.dat", true, Kelb::String());
                                if (keptAs.Length()) {
                                    GameHost().ShowNotice(keptAs);
                                }
                            } else {
                                // Nothing took its place: the savegame put beside goes back.
                                if (aside.Length() &&
                                    !Win::Util::MoveFile(Win::Util::UserAppDataPath(aside), path, false)) {
                                    DebugLog("GameSession::SaveGame the savegame put beside stays as %s",
                                             Win::Util::UserAppDataPath(aside).CStr());
                                }
                                const Kelb::String reason = Kelb::IO::SaveFailureReason(outcome.error);
                                DebugLog("GameSession::SaveGame cannot write %s: %s", path.CStr(), reason.CStr());
                                GameHost().NoteWrite("savegame.dat", false,
                                                     StaticPrintf("The game could not be saved to %s: %s; the game goes on",
                                                                  path.CStr(), reason.CStr()));
                                GameHost().ShowNotice(notSaved + ":\n" + reason);
                            }
                            if (ended) {
                                ended(outcome.ok);
                            }
                        });
    return *known != 0;
}

bool GameSession::SaveAtSaveSpot()
{
    if (!player) {
        return false;
    }
    player->health = player->maxHealth;
    // Shown as the game's own notices are: a level's scripts cannot hide it.
    const bool asked = SaveGame([](bool saved) {
        if (saved) {
            GameHost().ShowNotice("Game Saved");
        }
    });
    if (!asked) {
        DebugLog("GameSession::SaveAtSaveSpot the game was not saved");
    }
    return asked;
}

Kelb::String GameSession::SavegameNotToReplace(bool& newer)
{
    newer = false;
    const Kelb::String path = SavegamePath();
    // A save of this run waits: what is on disk was judged when it was asked.
    if (Kelb::IO::SavePending(path) || !Win::Util::RegularFileExists(path)) {
        return Kelb::String();
    }
    // One that cannot be read is kept where it is, and the save refused (SaveFile says why).
    ByteBuffer bytes;
    if (!Win::Util::ReadFile(path, bytes)) {
        return Kelb::String();
    }
    u32 version = 0;
    if (bytes.Size() >= 4) {
        version = u32(bytes.Data()[0]) | u32(bytes.Data()[1]) << 8 | u32(bytes.Data()[2]) << 16 |
                  u32(bytes.Data()[3]) << 24;
    }
    if (IsNewerVersion(version)) {
        newer = true;
        return "the savegame was saved by a newer version of the game";
    }
    if (Kelb::IO::IsKept(path)) {
        return "the savegame could not be taken over";
    }
    return Kelb::String();
}

Kelb::String GameSession::AsideName(bool newer)
{
    const char* stem = newer ? "savegame-newer" : "savegame-kept";
    for (int n = 1; n <= 99; ++n) {
        const Kelb::String name = n == 1 ? StaticPrintf("%s.dat", stem) : StaticPrintf("%s-%d.dat", stem, n);
        if (!Win::Util::FileExists(Win::Util::UserAppDataPath(name))) {
            return name;
        }
    }
    return Kelb::String();
}

Kelb::String GameSession::PutSavegameAside(bool newer, Kelb::String& why)
{
    const Kelb::String path = SavegamePath();
    for (int tries = 0; tries < 99; ++tries) {
        const Kelb::String name = AsideName(newer);
        if (!name.Length()) {
            why = "every name beside it is taken";
            return Kelb::String();
        }
        // Never over another file: a name taken since the look is passed over.
        if (Win::Util::MoveFile(path, Win::Util::UserAppDataPath(name), false)) {
            return name;
        }
        const u32 error = static_cast<u32>(GetLastError());
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            why = Kelb::IO::SaveFailureReason(error);
            return Kelb::String();
        }
    }
    why = "every name beside it is taken";
    return Kelb::String();
}

bool GameSession::SavegameExists()
{
    // One being written counts: the title does not wait for it.
    const Kelb::String path = SavegamePath();
    return Kelb::IO::SavePending(path) || Win::Util::FileExists(path);
}

bool GameSession::ParseSavegame(const ByteBuffer& data, SavegameData& out, const char** damage)
{
    auto Damaged = [damage](const char* what) {
        DebugLog("GameSession::LoadGame damaged savegame: %s", what);
        if (damage) *damage = what;
        return false;
    };
    out = SavegameData();
    SavegameReader reader(data.Data(), data.Size());
    if (!reader.U32(out.version)) {
        return Damaged("no version");
    }
    // Every savegame names its version: 0 was never written.
    if (out.version == 0) {
        return Damaged("version 0");
    }
    if (out.version > kLastPlausibleVersion) {
        return Damaged("a version no game wrote");
    }
    if (out.version > kSavegameVersion) {
        return Damaged("a version newer than this game knows");
    }
    if (!reader.Text(out.level, kMaxNameLength)) {
        return Damaged("level name");
    }
    if (!IsPlainLevelName(out.level)) {
        return Damaged("the level name is no file name");
    }
    if (!reader.U32(out.rotation)) {
        return Damaged("rotation");
    }
    if (out.rotation != 0 && out.rotation != 90 && out.rotation != 180 && out.rotation != 270) {
        return Damaged("rotation is no quarter turn");
    }
    if (!reader.I32(out.playerX) || !reader.I32(out.playerY)) {
        return Damaged("player position");
    }
    // Bounded as every position from outside.
    out.playerX = Unit::ClampCoordinate(out.playerX);
    out.playerY = Unit::ClampCoordinate(out.playerY);
    u32 count = 0;
    // Each variable takes two lengths at least.
    if (!reader.U32(count) || count > kMaxVariables || count > reader.Left() / 8) {
        return Damaged("variable count");
    }
    for (u32 i = 0; i < count; ++i) {
        Kelb::String key;
        Kelb::String value;
        if (!reader.Text(key, kMaxTextLength) || !reader.Text(value, kMaxTextLength)) {
            return Damaged("variable");
        }
        out.variables.SetString(key, value);
    }
    // Each removed unit takes a length and two integers at least.
    if (!reader.U32(count) || count > kMaxRemovedUnits || count > reader.Left() / 12) {
        return Damaged("removed unit count");
    }
    for (u32 i = 0; i < count; ++i) {
        RemovedUnitKey key;
        if (!reader.Text(key.levelName, kMaxNameLength) || !reader.I32(key.x) || !reader.I32(key.y)) {
            return Damaged("removed unit");
        }
        // Start positions, bounded as positions are.
        key.x = Unit::ClampCoordinate(key.x);
        key.y = Unit::ClampCoordinate(key.y);
        out.removedUnits.insert(key);
    }
    u32 canDive = 0;
    if (!reader.I32(out.MP) || !reader.I32(out.maxMP) || !reader.I32(out.starPower) || !reader.U32(canDive)) {
        return Damaged("magic points, star power or diving");
    }
    // The counters within their range (a star power of 0 or less reads as 1).
    out.MP = std::clamp(out.MP, -1, ScriptLimits::kMaxMagicPoints);
    out.maxMP = std::clamp(out.maxMP, -1, ScriptLimits::kMaxMagicPoints);
    out.starPower = std::clamp(out.starPower, 1, ScriptLimits::kMaxStarPower);
    out.canDive = canDive ? 1 : 0;
    if (!reader.Text(out.music, kMaxNameLength)) {
        return Damaged("music");
    }
    return true;
}

bool GameSession::ApplySavegame(const SavegameData& data)
{
    // The level is read and checked in full before anything of the running game changes.
    const Kelb::String path = LevelPath(data.level);
    ByteBuffer levelBytes;
    if (!Win::Util::ReadFile(path, levelBytes)) {
        DebugLog("GameSession::LoadGame the savegame's level %s does not exist", data.level.CStr());
        loadFailure = LevelFailure(data.level);
        return false;
    }
    {
        Level check;
        check.fileName = data.level;
        MemoryStream in(levelBytes, kStreamRead);
        if (levelBytes.Empty() || !check.Read(in, nullptr)) {
            DebugLog("GameSession::LoadGame the savegame's level %s is no level", data.level.CStr());
            loadFailure = LevelFailure(data.level);
            return false;
        }
    }
    player = nullptr;
    gameOver = 0;
    canDive = 0;
    // The saved variables replace the current ones.
    variables.Clear();
    variables.Merge(data.variables, true);
    variableBytes = 0;
    for (const auto& [key, value] : variables.Values()) {
        variableBytes += key.Length();
    }
    for (const RemovedUnitKey& key : data.removedUnits) {
        AddRemoved(key.levelName, key.x, key.y);
    }
    MP = data.MP;
    maxMP = data.maxMP;
    starPower = data.starPower;
    canDive = data.canDive;
    GameHost().RequestMusic(data.music);

    level.fileName = data.level;
    MemoryStream in(levelBytes, kStreamRead);
    if (!level.Read(in, this)) {
        loadFailure = LevelFailure(data.level);
        return false;
    }
    if (!player) {
        Unit* unit = CreateUnit(1);
        if (!unit) {
            DebugLog("GameSession::LoadGame no player unit could be made");
            loadFailure = {"no player unit could be made", "the player could not be made"};
            return false;
        }
        unit->session = this;
        player = unit;
        level.AddUnit(unit);
    }
    player->SetPos(data.playerX, data.playerY);
    if (level.SetRotation(static_cast<i32>(data.rotation))) {
        level.FinishRotation();
    }
    return true;
}

bool GameSession::LoadGame()
{
    ByteBuffer bytes;
    const Kelb::String path = SavegamePath();
    if (!Win::Util::ReadFile(path, bytes)) {
        if (Win::Util::FileExists(path)) {
            // Not written over while the game runs: the player's progress may still be in it.
            Kelb::IO::KeepFile(path);
            loadFailure = {StaticPrintf("the savegame %s cannot be read", path.CStr()), "the savegame cannot be read"};
        } else {
            loadFailure = {"there is no savegame", "there is no savegame"};
        }
        return false;
    }
    // The damaged field is named for the log; the player hears only that it is damaged.
    const char* damage = "the file is empty";
    SavegameData data;
    if (bytes.Empty() || !ParseSavegame(bytes, data, &damage)) {
        if (IsNewerVersion(data.version)) {
            // A later version's game may read it: it stays as it is.
            Kelb::IO::KeepFile(path);
            // Told where it will be kept when this game saves.
            const Kelb::String aside = AsideName(true);
            loadFailure = {StaticPrintf("the savegame was saved by a newer version of the game (its version %u, this "
                                        "game's %u); it is kept as it is, and put beside as %s when this game saves",
                                        data.version, kSavegameVersion, aside.CStr()),
                           "a newer version of the game saved it;\na save keeps it as " + aside};
            return false;
        }
        loadFailure = {StaticPrintf("the savegame is damaged (%s)", damage), "the savegame is damaged"};
        return false;
    }
    if (data.version < kSavegameVersion) {
        LevelMoves moves;
        Kelb::String why;
        if (!ReadLevelMoves(moves, &why)) {
            // The savegame is sound; the game cannot place it in its levels now.
            Kelb::IO::KeepFile(path);
            loadFailure = {StaticPrintf("the savegame cannot be carried over to these levels (%s)", why.CStr()),
                           "the savegame cannot be carried over"};
            return false;
        }
        CarryOver(data, moves, ReadTodaysLevels(data, moves));
    }
    // Read whole: what it held is in the game now, and later saves may replace it.
    Kelb::IO::FileWasRead(path);
    return ApplySavegame(data);
}
