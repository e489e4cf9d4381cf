// The game's 22 script functions and what they ask of unit classes beyond the base.
#pragma once
#include "foundation/String.h"
#include "game/Scripting.h"
#include "math/Vector.h"

// A unit that takes a scripted walk (the player): "PlayerRelativeMove" sets it.
class IScriptedWalker {
public:
    virtual ~IScriptedWalker() = default;
    // The remaining walk in pixels.
    virtual void SetRelativeMove(f32 dx, f32 dy) = 0;
};

// A unit that flies a path (the bats): "AddBat" sets it up (a bat without it gets no path).
class IScriptedFlight {
public:
    virtual ~IScriptedFlight() = default;
    // The start of the first segment, the speed and the delay before the flight (seconds).
    virtual void SetFlight(const tPoint& segmentStart, f32 flySpeed, f32 startDelay) = 0;
    // Appends a point to the path.
    virtual void AddPathPoint(const tPoint& point) = 0;
};

// The Lua globals that the game sets for scripts to read.
namespace ScriptGlobals {
inline constexpr const char* kMessageConfirmed = "g_MessageConfirmed";
inline constexpr const char* kPlayerRelativeMoveDone = "g_PlayerRelativeMoveDone";
inline constexpr const char* kViewRestricted = "g_ViewRestricted";
inline constexpr const char* kLastUnitEvent = "g_LastUnitEvent";
inline constexpr const char* kPushed = "Pushed";
} // namespace ScriptGlobals

// The names of the game functions, in the order they are bound.
inline constexpr u32 kScriptFunctionCount = 23;
extern const char* const kScriptFunctionNames[kScriptFunctionCount];

// The bat unit types "AddBat" accepts.
inline constexpr i32 kFirstBatType = 60;
inline constexpr i32 kLastBatType = 63;
