// The game session and the savegame.
#include "game/GameSession.h"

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

GameSession::GameSession() { scripting.Init(this); }
GameSession::~GameSession() = default;
void GameSession::LoadLevel(const Kelb::String& name) {}
void GameSession::LoadLevelNow(const Kelb::String& name) {}
void GameSession::SetPlayerPosition(i32 x, i32 y) {}
void GameSession::Render(XRenderer& renderer) {}
bool GameSession::SaveGame() { return false; }
bool GameSession::LoadGame() { return false; }
bool GameSession::SavegameExists() { return false; }
bool GameSession::SaveAtSaveSpot() { return false; }
bool GameSession::WriteSavegame(IIOStream& stream) const { return false; }
bool GameSession::ParseSavegame(const ByteBuffer& data, SavegameData& out) { return false; }
bool GameSession::ApplySavegame(const SavegameData& data) { return false; }
bool GameSession::IsRemoved(const Kelb::String& levelName, i32 x, i32 y) const
{
    return removedUnits.count(RemovedUnitKey {levelName, x, y}) != 0;
}
void GameSession::AddRemoved(const Kelb::String& levelName, i32 x, i32 y)
{
    removedUnits.insert(RemovedUnitKey {levelName, x, y});
}
Kelb::String GameSession::SavegamePath() { return {}; }
Kelb::String GameSession::LevelPath(const Kelb::String& name) { return {}; }
Kelb::String GameSession::AppPath(const Kelb::String& name) { return {}; }
