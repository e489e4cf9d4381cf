// The savegame's checked parse.
#include "game/GameSession.h"
#include "FuzzInput.h"

// Runs only the savegame parse on the input and ignores its result, so rejected input counts as
// normal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    const ByteBuffer bytes(data, u32(size));
    SavegameData parsed;
    GameSession::ParseSavegame(bytes, parsed);
    return 0;
}
