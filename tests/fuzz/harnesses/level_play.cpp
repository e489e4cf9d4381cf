// A level file that is loaded, then updated and drawn for some frames.
#include "foundation/MemoryStream.h"
#include "game/GameSession.h"
#include "FuzzInput.h"
#include "PlayLevel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    static const u8 none = 0;
    GameSession session;
    session.level.fileName = "fuzz";
    MemoryStream in(size ? data : &none, u32(size), kStreamRead);
    if (!session.level.Read(in, &session)) {
        return 0;
    }
    if (!session.player) {
        // As a savegame would: a player at the level's top left.
        if (Unit* player = CreateUnit(1)) {
            player->session = &session;
            player->SetPos(16, 16);
            session.player = player;
            session.level.AddUnit(player);
        }
    }
    fuzz::PlayLevel(session);
    return 0;
}
