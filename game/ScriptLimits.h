// The bounds a level's scripts are held to: what one entry into the scripts and one frame
// may spend, and what a script may hand to the game and keep there.
#pragma once
#include "foundation/String.h"

namespace ScriptLimits {

// ---- Time and memory of the Lua state ----



// ---- Texts, lists and numbers that scripts hand to the game ----
// What the game keeps of a script fits the savegame, so that saving never fails on it, and
// stays small beside the Lua state. A call over a bound is refused: the function does nothing
// (its result is the empty one), the first refusal of each function in a level is logged, and
// the game goes on.

// Bytes of a name: a level, a music track, a sound, a game variable, a delayed script. The
// savegame's limit of the level and music names and of the removed units' level names.
inline constexpr u32 kMaxNameLength = 1024;
// Bytes of a message. The savegame's limit of a game variable's key and value.
inline constexpr u32 kMaxTextLength = 65536;
// Game variables; the savegame's limit.
inline constexpr u32 kMaxVariables = 100000;
// Units removed for good (collected pickups); the savegame's limit.
inline constexpr u32 kMaxRemovedUnits = 1000000;

// Entries of the lists that scripts fill.
inline constexpr u32 kMaxMessages = 256;
inline constexpr u32 kMaxDelayedScripts = 1024;
inline constexpr u32 kMaxTriggers = 1024;
// Sounds waiting for the next update (while there is no player, units' requests push out
// the oldest).
inline constexpr u32 kMaxSoundRequests = 256;
// Warps asked for inside a level update, waiting for its end.
inline constexpr u32 kMaxPendingWarps = 16;
// Units of a level, active and dormant, past which scripts spawn none.
inline constexpr u32 kMaxUnits = 10000;
// Waypoints of a bat's path.
inline constexpr u32 kMaxBatPath = 1024;
// Delayed scripts one update starts; further due ones start in the next.
inline constexpr i32 kMaxDelayedStarts = 256;

// Numbers: NaN and infinities are refused, the rest clamped to +-limit, so that later sums
// stay defined. Positions, view targets and trigger corners take Unit::kMaxCoordinate.
// Seconds of a delay (a delayed script, a bat's start): a frame's time still counts it down.
inline constexpr f32 kMaxDelay = 3600.0f;
// Pixels of a scripted walk: a frame's step still shortens it.
inline constexpr f32 kMaxWalk = 65536.0f;
// Pixels per second of a bat.
inline constexpr f32 kMaxSpeed = 65536.0f;

// Counters of the session, as savegames and scripts may set them; what the game adds to
// them saturates.
// Magic points and their maximum (-1 = none yet); a maximum of this many makes rotations free.
inline constexpr i32 kMaxMagicPoints = 100;
// The damage of a thrown star (at least 1).
inline constexpr i32 kMaxStarPower = 1000000;

// A count the game adds to, kept within [low, high] (the sum is taken in 64 bits).
constexpr i32 ClampCount(i64 value, i64 low = INT32_MIN, i64 high = INT32_MAX)
{
    return static_cast<i32>(value < low ? low : value > high ? high : value);
}

} // namespace ScriptLimits
