// The bounds a level's scripts are held to: what one entry into the scripts and one frame
// may spend, and what a script may hand to the game and keep there.
#pragma once
#include "foundation/String.h"

namespace ScriptLimits {

// ---- Time and memory of the Lua state ----

// Lua instructions one entry into the scripts may run (a frame's update of all threads, one
// chunk, one thread start from the host) before it is stopped with an error.
constexpr u64 kInstructionBudget = 50000000;
// All entries from one frame's update to the next together may run this many budgets; once
// they are spent, later entries of the frame are refused at once.
constexpr u64 kFrameBudgets = 4;
// Lua instructions between two looks at the budget.
constexpr int kCountInterval = 10000;
// What a call of a native function costs, in instructions.
constexpr u64 kCallCost = 500;
// Bytes a script allocates per instruction it is charged; once the budget is spent, no
// allocation of kLargeAllocation bytes or more is granted (the copies of large strings run
// in C).
constexpr u64 kBytesPerInstruction = 16;
constexpr u64 kLargeAllocation = 1u << 20;
// Bytes the Lua state of one host may hold; an allocation beyond it fails with a memory
// error in the script that asked for it.
constexpr u64 kMemoryLimit = 64ull << 20;
// Thread entries a host keeps at most.
constexpr u32 kMaxThreads = 1024;


// ---- Texts, lists and numbers that scripts hand to the game ----



} // namespace ScriptLimits
