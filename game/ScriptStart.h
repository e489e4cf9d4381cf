// Whose a thread start is: it decides what the start may take of the Lua host's bounds
// (ScriptLimits: kMaxThreads, kGameThreads, kGameReserveShare, kGameReserveMs).
#pragma once
#include "foundation/String.h"

enum class ScriptStart : u8 {
    // The game's own start, for what the player did with the content the level file placed:
    // a pickup taken, a door opened, a switch pushed, an enemy killed, and a level's first
    // script when the level is entered. It may take the threads kept for the game beyond the
    // scripts' and the reserve of the frame that the level's entries leave.
    Game,
    // The level's scripts' own start: a delayed script, a trigger's scripts, the scripts of the
    // units a script spawned, and every start made while a script runs (whatever asked for it
    // outside). It has the scripts' threads only and what the frame has beside the game's
    // reserve, as the update of the threads has.
    Level,
};
