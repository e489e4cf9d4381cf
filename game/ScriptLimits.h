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
// Lua instructions between two looks at the budget and the clock. One instruction compares
// or copies at most one allocation (kMaxAllocation), a fifth of a millisecond at most, so that
// a look comes within some milliseconds whatever the instructions do.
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
// It bounds what one instruction copies or compares.
constexpr u64 kMaxAllocation = 4ull << 20;
// Allocations that grow a block by this many bytes or more look at the clock, and once the
// entry is spent they are refused.
constexpr u64 kLargeAllocation = 64ull << 10;
// Thread entries a host keeps at most.
constexpr u32 kMaxThreads = 1024;


// ---- Texts, lists and numbers that scripts hand to the game ----



} // namespace ScriptLimits
