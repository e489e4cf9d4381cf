// The bounds a level's scripts are held to: what one entry into the scripts and one frame
// may spend, and what a script may hand to the game and keep there.
#pragma once
#include "foundation/String.h"

namespace ScriptLimits {

// ---- Time and memory of the Lua state ----

// What one entry into the scripts (a frame's update of all threads, one chunk, one thread
// start from the host) may spend, and what all entries from one frame's update to the next
// may spend together. Instructions are counted, so that a run repeats exactly; the thread's
// CPU time is a backstop for work that the Lua library does in C within one instruction or
// call. The game's own scripts stay far below all of these.

// Lua instructions one entry may run before it is stopped with an error.
constexpr u64 kInstructionBudget = 50000000;
// The entries of one frame together may run this many budgets; once they are spent, later
// entries of the frame are refused at once.
constexpr u64 kFrameBudgets = 1;
// What an entry costs of that allowance at least, so that it also bounds how many short
// entries one frame makes.
constexpr u64 kEntryCost = 10000;
// What a call of a native function costs, in instructions.
constexpr u64 kCallCost = 500;
// Bytes a script allocates per instruction it is charged.
constexpr u64 kBytesPerInstruction = 16;
// The sandbox's own library functions (ScriptLibrary.h) count their work in C in steps of an
// instruction each, taken at about an instruction's time: a step for each call, each value
// pushed, each comparison made, each piece appended; kElementSteps for each element of a table
// read or written (a move is both); a step for each kCopyBytesPerStep bytes copied whole (a
// substring, a repetition, a piece of a concatenation) and for each byte worked on one at a
// time (a case changed, a byte quoted, a digit read); and kNumberTextSteps for each number
// written as text or text read as a number (a piece of a concatenation, a formatted item, a
// code of string.char).
constexpr u64 kCopyBytesPerStep = 16;
constexpr u64 kElementSteps = 2;
constexpr u64 kNumberTextSteps = 64;
// Steps a library function counts between two looks at the timer's flag (at the clock where
// no timer runs).
constexpr u64 kLookSteps = 4096;
// The most one call of a library function may be charged for its work in C (pattern
// matching: about a nanosecond a step); a call that would cost more is refused.
constexpr u64 kCallWorkLimit = 10000000;

// Milliseconds of the thread's CPU time one entry may run.
constexpr u64 kEntryTimeMs = 100;
// The most CPU time the entries of any one frame may run. What a frame has is an allowance
// that each frame refills by kFrameRefillMs up to kFrameTimeMs: a frame may spend all of it
// once, but scripts that keep spending get kFrameRefillMs a frame, which leaves the game
// half of a frame at 60 frames a second.
constexpr u64 kFrameTimeMs = 250;
constexpr u64 kFrameRefillMs = 8;
// In the update of the threads, each thread's resume gets its share of what the update may
// spend, but not less than kMinShareUs microseconds of time; a thread that spends its share
// is ended. Once the update has spent its whole, the threads not reached wait for the next
// frame.
constexpr u64 kMinShareUs = 500;
// Lua instructions between two looks at the budget and the clock. One instruction may do
// much more than copy one allocation (a table lookup compares every key of a chain), so the
// clock does not rest on it: a timer on the thread's CPU clock, armed while an entry runs,
// makes the next instruction look once the entry's time is up.
constexpr int kCountInterval = 250;
// Bytes of source text the parser of load reads between two looks.
constexpr u64 kSourcePiece = 16u << 10;
// What a script may set of the collector: its pause at least (percent), its pace at most
// (percent), one step at most (KiB); beyond them one step of it would sweep a large heap.
constexpr int kMinCollectorPause = 100;
constexpr int kMaxCollectorPace = 1000;
constexpr int kMaxCollectorStep = 1024;

// Bytes the Lua state of one host may hold; an allocation beyond it fails with a memory
// error in the script that asked for it.
constexpr u64 kMemoryLimit = 64ull << 20;
// The most bytes one allocation may have: the longest string, the largest part of a table.
// It bounds what one instruction copies or compares. The one exception is a thread's stack,
// which grows to Lua's own bound (a million slots of 16 bytes) within kMemoryLimit; Lua then
// raises "stack overflow" at the call that overflows.
constexpr u64 kMaxAllocation = 4ull << 20;
// Allocations that grow a block by this many bytes or more look at the clock, and once the
// entry is spent they are refused.
constexpr u64 kLargeAllocation = 64ull << 10;
// Thread entries a host keeps at most for the level's starts (ScriptStart::Level: a script's
// own, a delayed script's, a trigger's, a spawned unit's); the starts the game makes itself
// (ScriptStart::Game: a door's script, a pickup's, a level's first) have kGameThreads entries
// more. A start under way holds the room of its thread from before its first step on.
constexpr u32 kMaxThreads = 1024;
constexpr u32 kGameThreads = 64;
// What the level's entries (the update of the threads and the level's starts) leave of the
// frame's allowance for the entries the game makes itself, so that the level's scripts do not
// keep them from running: a kGameReserveShare-th of the instructions and kGameReserveMs of the
// time.
constexpr u64 kGameReserveShare = 10;
constexpr u64 kGameReserveMs = 4;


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
// Bytes of the names of the game variables that scripts and pickups add, together: without it
// the two bounds above would let a level hold 100 MiB of names.
inline constexpr u32 kMaxVariableBytes = 1u << 20;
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
// Units of a level, active and dormant, past which scripts spawn none. A level file holds at
// most this many: the reader refuses more, the writer writes no more, the editor places no more.
inline constexpr u32 kMaxUnits = 10000;
// Entries of the active unit list that the game's own walks in one update go through
// together: the unit pairs, the collision scans, the touch and type queries. Each pair of
// units is looked at in a walk, so a crowd's work grows with its square; past the allowance
// the update's further walks are left out (pairs do not interact, scans meet no unit, queries
// find none), logged once per level. The content's levels walk fewer than 10,000 a frame.
inline constexpr u64 kUnitWalkAllowance = 1000000;
// Bytes of one of a level's scripts (a source by its id): the reader refuses a level with a
// longer one, the writer writes none, the editor keeps none. A start copies, names and parses
// the text inside its entry, charged and timed.
inline constexpr u32 kMaxScriptLength = 256u << 10;
// Waypoints of a bat's path.
inline constexpr u32 kMaxBatPath = 1024;
// Delayed scripts one update starts; further due ones start in the next.
inline constexpr i32 kMaxDelayedStarts = 256;

// What scripts make the game write to the debug log and to standard output (print, _ALERT,
// their errors, the lines of refused and miscounted calls): a line is cut to kMaxLogLine
// bytes, and the lines share an allowance of kLogAllowance bytes that each frame refills by
// kLogRefill. Lines past it are left out; that is noted once until the allowance is full again.
inline constexpr u32 kMaxLogLine = 1024;
inline constexpr u32 kLogAllowance = 64u << 10;
inline constexpr u32 kLogRefill = 4u << 10;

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
