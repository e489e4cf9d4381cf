// A script from the input, run by a game session the way the game runs a level's scripts:
// as the start script of a small level with a player, then frames of the threads, the
// messages and the level update.
#include "foundation/MemoryStream.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "game/Unit.h"
#include "FuzzInput.h"

namespace {

// Keeps each input quick: a fiftieth of the game's budget per entry.
constexpr u64 kBudget = LuaInstance::kInstructionBudget / 50;
constexpr int kFrames = 12;

// A closed room 30 x 20 tiles with a floor, the player and the script as scripts 0 and 1.
ByteBuffer RoomWith(const Kelb::String& code)
{
    Level room;
    for (TileLayer* layer : {&room.mainLayer, &room.backLayer, &room.frontLayer}) {
        layer->Init(30, 20);
    }
    for (i32 x = 0; x < 30; ++x) {
        room.mainLayer.SetTile(x, 19, 1);
        room.mainLayer.SetTile(x, 0, 1);
    }
    for (i32 y = 0; y < 20; ++y) {
        room.mainLayer.SetTile(0, y, 1);
        room.mainLayer.SetTile(29, y, 1);
    }
    room.scripts[0] = code;
    room.scripts[1] = code;
    if (Unit* player = CreateUnit(1)) {
        player->SetPos(64, 64);
        player->startPos = player->pos;
        room.AddUnit(player);
    }
    ByteBuffer bytes;
    MemoryStream out(bytes, kStreamWrite);
    room.Write(out);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x10000) {
        return 0;
    }
    const Kelb::String code(reinterpret_cast<const char*>(data), u32(size));
    GameSession session;
    session.scripting.SetInstructionBudget(kBudget);
    const ByteBuffer room = RoomWith(code);
    MemoryStream in(room, kStreamRead);
    if (!session.level.Read(in, &session)) {
        return 0;
    }
    session.level.RunStartScript();
    for (int frame = 0; frame < kFrames; ++frame) {
        session.scripting.Update(0.05f);
        if (session.level.messages.empty()) {
            session.level.Update(0.05f);
        } else {
            session.level.messages.pop_front();
            session.scripting.SetGlobalBool("g_MessageConfirmed", true);
        }
        session.scripting.SetGlobalBool("g_ViewRestricted", frame % 2 == 0);
    }
    return 0;
}
