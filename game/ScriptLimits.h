// The bounds a level's scripts are held to: what one entry into the scripts and one frame
// may spend, and what a script may hand to the game and keep there.
#pragma once
#include "foundation/String.h"

namespace ScriptLimits {

// ---- Time and memory of the Lua state ----



// ---- Texts, lists and numbers that scripts hand to the game ----



} // namespace ScriptLimits
