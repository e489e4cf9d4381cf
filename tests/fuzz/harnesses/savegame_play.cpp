// A savegame that is loaded and then played for some frames. Its levels lie in a data
// folder of the harness's own: "start" (a small level with water and a few units), and
// "game.lua" and "folder", which are no levels.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "foundation/Service.h"
#include "framework/ValueStorage.h"
#include "game/GameSession.h"
#include "FuzzInput.h"
#include "PlayLevel.h"

namespace {

// Parses each input as a savegame, applies it to a fresh session and plays that session only when
// both steps succeed. The first input also builds a data folder below the temporary directory,
// with the process id in its name so that parallel processes do not share it, and registers a
// ValueStorage pointing there. This root path is set once and used again by the exit handler that
// deletes the tree.
std::filesystem::path root;

void RemoveRoot()
{
    // The error_code overload reports failure through its argument instead of throwing; an
    // exception leaving an exit handler would end in std::terminate.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void WriteStartLevel(const std::filesystem::path& path)
{
    Level level;
    const i32 w = 40, h = 24;
    level.mainLayer.Init(w, h);
    level.backLayer.Init(w, h);
    level.frontLayer.Init(w, h);
    for (i32 c = 0; c < w; ++c) {
        level.mainLayer.SetTile(c, h - 2, 1);
        level.mainLayer.SetTile(c, 0, 1);
    }
    for (i32 r = 0; r < h; ++r) {
        level.mainLayer.SetTile(0, r, 1);
        level.mainLayer.SetTile(w - 1, r, 45);
    }
    for (i32 c = 20; c < 30; ++c)
        for (i32 r = 14; r < h - 2; ++r) level.frontLayer.SetTile(c, r, 50);
    level.mainLayer.SetTile(10, 15, 34);
    level.exitRight = "start";
    const struct {
        u32 type;
        i32 x, y;
    } units[] = {{1, 32, 320}, {4, 64, 320}, {46, 380, 280}, {2, 120, 320}, {7, 200, 320}, {12, 150, 336}, {48, 90, 320}};
    for (const auto& u : units) {
        if (Unit* unit = CreateUnit(u.type)) {
            unit->SetPos(u.x, u.y);
            level.AddUnit(unit);
        }
    }
    level.Save(path.string().c_str());
}

void MakeDataFolder()
{
    root = std::filesystem::temp_directory_path() / ("ziz_fuzz_savegame_" + std::to_string(::getpid()));
    const std::filesystem::path data = root / "data";
    std::filesystem::create_directories(data / "folder");
    WriteStartLevel(data / "start");
    std::ofstream(data / "game.lua") << "-- the game's script, no level\nfunction Message(text) ShowMessage(text) end\n";
    // Static, so the address handed to the environment stays valid after this function returns.
    static Kelb::Gamebase::ValueStorage storage;
    storage.SetAppFolder(root.string().c_str());
    storage.SetUserDataFolder((root / "user").string().c_str());
    Kelb::Service::Environment::Instance()->SetService("ValueStorage", &storage);
    // Registered after root and storage are constructed, so it runs before either of them is
    // destroyed.
    std::atexit(RemoveRoot);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    // A function-local static is initialised once, so the folder is built for the first input and
    // reused by later ones.
    static const bool ready = (MakeDataFolder(), true);
    (void)ready;
    const ByteBuffer bytes(data, u32(size));
    SavegameData parsed;
    if (!GameSession::ParseSavegame(bytes, parsed)) {
        return 0;
    }
    GameSession session;
    if (session.ApplySavegame(parsed)) {
        fuzz::PlayLevel(session);
    }
    return 0;
}
