// The game's script functions: each reads its arguments from the calling thread's
// stack, checks their count (a wrong count only writes the function's log line),
// acts on the Level of the owning session and empties the stack.
#include "game/ScriptBindings.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "foundation/DebugLog.h"
#include "foundation/FileUtil.h"
#include "game/GameHost.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "game/ScriptLimits.h"
#include "game/Scripting.h"
#include "game/Unit.h"

// The position of a name is the function's number: "GetTile" is entry 5, as kGetTile is 5.
// Scripting::Init pairs this table with kScriptFunctions by index, and Refuse looks names up here,
// so a new function must go to the same place in both tables and in the enum.
const char* const kScriptFunctionNames[kScriptFunctionCount] = {
    "MovieMode", "ShowMessage",      "SpawnUnit",         "PlayerRelativeMove", "SetTile",    "GetTile",
    "SetVar",    "GetVar",           "IncVar",            "Warp",               "PlayMusic",  "PlaySound",
    "RunScript", "RunDelayedScript", "KillDelayedScript", "Trigger",            "RemoveTrigger",
    "RestrictView", "SetMPMax",      "AddBat",            "KillAllBats",        "BossDisplay",
    "RemoveUnit",
};

namespace {

using namespace ScriptLimits;

// The functions' numbers, in the order of kScriptFunctionNames.
enum Function : u32 {
    kMovieMode, kShowMessage, kSpawnUnit, kPlayerRelativeMove, kSetTile, kGetTile, kSetVar, kGetVar, kIncVar,
    kWarp, kPlayMusic, kPlaySound, kRunScript, kRunDelayedScript, kKillDelayedScript, kTrigger, kRemoveTrigger,
    kRestrictView, kSetMPMax, kAddBat, kKillAllBats, kBossDisplay, kRemoveUnit,
};
// This catches an enum whose length differs from the count, but not a changed order.
static_assert(kRemoveUnit + 1 == kScriptFunctionCount);

// What every function works with: the Level the binding was made for, its session
// (the host's), and the argument count; and the readers every argument goes through.
// A text longer than its bound (not copied), a number that is NaN or infinite, or a
// full list refuses the call: ok turns false, the function does nothing more, and the
// first refusal of each function in a level is logged.
struct Call {
    // The object must be the Level that Scripting::Init registered and the host must be a
    // Scripting, since both casts are unchecked. The argument count is taken here once, so it
    // still holds after the stack is cleared.
    Call(void* object, LuaInstance* host, Function which)
        : level(*static_cast<Level*>(object)), lua(*host), count(host->GetTop()), function(which)
    {
        // The session can still be null after the fallback to the level's own, which is why the
        // functions that need it test it first.
        session = static_cast<Scripting*>(host)->session;
        if (!session) {
            session = level.session;
        }
    }

    // A string argument (or the text of a number) of at most limit bytes; empty for
    // anything else, as LuaInstance::ToString.
    Kelb::String Text(i32 index, u32 limit)
    {
        // The length is measured before ToString makes a string of the argument. Only real Lua
        // strings are measured; a number passes straight on. An empty result may thus mean a
        // refusal, so callers look at ok before they use the text.
        lua_State* state = lua.State();
        if (state && lua_type(state, index) == LUA_TSTRING && !Fits(u64(lua_rawlen(state, index)), limit)) {
            return Kelb::String();
        }
        return lua.ToString(index);
    }
    // False (refused) for a text of more than limit bytes.
    bool Fits(u64 length, u32 limit)
    {
        if (length > limit) {
            Refuse("a text of " + std::to_string(length) + " bytes (at most " + std::to_string(limit) + ")");
        }
        // This returns the state of the whole call, not just of this test: after an earlier
        // refusal even a short text gives false.
        return ok;
    }
    // A number argument clamped to [low, high]; 0 for anything that is no number.
    f64 Number(i32 index, f64 low, f64 high)
    {
        // lua_tonumberx also converts strings that read as numbers, so "12" counts as 12. What
        // cannot be converted gives 0 without refusing the call.
        lua_State* state = lua.State();
        int isNumber = 0;
        const f64 value = state ? static_cast<f64>(lua_tonumberx(state, index, &isNumber)) : 0.0;
        if (!isNumber) {
            return 0.0;
        }
        // This has to come before the clamp: NaN compares false with both bounds, would pass
        // through unchanged, and has no defined conversion to an integer.
        if (!std::isfinite(value)) {
            Refuse("argument " + std::to_string(index) + " is not a finite number");
            return 0.0;
        }
        return std::clamp(value, low, high);
    }
    f32 Float(i32 index, f32 limit) { return static_cast<f32>(Number(index, -limit, limit)); }
    // Truncated toward zero.
    i32 Int(i32 index, i32 low = INT32_MIN, i32 high = INT32_MAX)
    {
        // An f64 holds each i32 exactly, so the clamped value fits the cast. 2.9 becomes 2, -2.9
        // becomes -2, and 3000000000 becomes 2147483647 with the default bounds.
        return static_cast<i32>(std::trunc(Number(index, low, high)));
    }
    i32 Coordinate(i32 index) { return Int(index, -Unit::kMaxCoordinate, Unit::kMaxCoordinate); }
    // False (refused) when a list of size entries may hold no more.
    bool Room(size_t size, u32 limit, const char* what)
    {
        // The size is the one before adding, so with a limit of 5 the fifth entry is accepted and
        // the sixth refused. As in Fits, an earlier refusal also gives false.
        if (size >= limit) {
            Refuse(std::string("the level holds ") + std::to_string(limit) + " " + what + " already");
        }
        return ok;
    }
    // A line of the function's log, cut and within what the scripts may log.
    void Log(const char* format, ...) KELB_PRINTF_FORMAT(2, 3)
    {
        va_list args;
        va_start(args, format);
        ScriptLogV(lua.State(), format, args);
        va_end(args);
    }
    void Refuse(const std::string& why)
    {
        ok = false;
        // One bit for each function, kept in the level: kGetTile, number 5, uses the value 32. The
        // mask is a u32, so it has room for at most 32 functions.
        const u32 bit = 1u << function;
        if (!(level.refusalsLogged & bit)) {
            level.refusalsLogged |= bit;
            Log("%s refused: %s (further refusals of %s in this level are not logged)",
                kScriptFunctionNames[function], why.c_str(), kScriptFunctionNames[function]);
        }
    }

    Level& level;
    LuaInstance& lua;
    GameSession* session = nullptr;
    i32 count;
    Function function;
    // Nothing sets this back to true. A function can therefore read its arguments one after
    // another and test ok once before it acts.
    bool ok = true;
};

// A wrong count acts here instead of being logged: MovieMode() and MovieMode(1, 2) both end the
// movie. Numbers are tested apart because Lua itself takes 0 for true.
i32 MovieMode(void* object, LuaInstance* host)
{
    Call call(object, host, kMovieMode);
    if (call.count == 1) {
        // A number counts by its value (MovieMode(0) ends the movie), anything else as in Lua.
        call.level.movieMode = call.lua.IsNumber(1) ? (call.lua.ToInt(1) != 0 ? 1 : 0) : (call.lua.ToBool(1) ? 1 : 0);
    } else {
        call.level.movieMode = 0;
    }
    call.lua.ClearStack();
    return 0;
}

i32 ShowMessage(void* object, LuaInstance* host)
{
    Call call(object, host, kShowMessage);
    // Room comes after the count in the condition, so a call with the wrong count cannot use up
    // the one logged refusal. A full queue is refused before the text is read.
    if (call.count == 1 && call.Room(call.level.messages.size(), kMaxMessages, "messages")) {
        const Kelb::String source = call.Text(1, kMaxTextLength);
        const Kelb::String text = NameBoundKeys(source);
        // Putting key names in place of the placeholders can lengthen the text, so the result is
        // measured again although the source did fit. The level receives both forms.
        if (call.ok && call.Fits(text.Length(), kMaxTextLength)) {
            call.level.QueueMessage(text, source);
        }
    }
    call.lua.ClearStack();
    return 0;
}

i32 SpawnUnit(void* object, LuaInstance* host)
{
    Call call(object, host, kSpawnUnit);
    if (call.count == 3 || call.count == 4) {
        const i32 x = call.Coordinate(1);
        const i32 y = call.Coordinate(2);
        const i32 type = call.Int(3);
        const i32 scriptId = call.count == 4 ? call.Int(4) : -1;
        // The room is tested before CreateUnit, so no unit is made that the level could not take.
        if (call.ok && call.Room(call.level.UnitCount(), kMaxUnits, "units")) {
            // A number outside the factory's table is told in the function's own line only.
            Unit* unit = type > 0 && UnitClass(static_cast<u32>(type)) ? CreateUnit(static_cast<u32>(type)) : nullptr;
            // The unit is null for a type of 0 or less, for one without a class, or when
            // CreateUnit gives none. The sign is tested before the cast because -1 as a u32 would
            // be 4294967295.
            if (!unit) {
                call.Log("SpawnUnit called with unknown unit type %d", type);
            } else {
                // Position, session and script settings are filled in before AddUnit, so the level
                // receives a unit that is complete.
                unit->SetPos(x, y);
                unit->session = call.session;
                unit->scriptId = scriptId;
                // Its script's starts are the level's, as the script that spawned it is.
                unit->scriptStart = ScriptStart::Level;
                unit->startPos = tPoint {x, y};
                call.level.AddUnit(unit);
            }
        }
    } else {
        call.Log("SpawnUnit must be called with three or four parameters, X, Y, Type, ScriptID");
    }
    call.lua.ClearStack();
    return 0;
}

i32 PlayerRelativeMove(void* object, LuaInstance* host)
{
    Call call(object, host, kPlayerRelativeMove);
    if (call.count == 2) {
        const f32 dx = call.Float(1, kMaxWalk);
        const f32 dy = call.Float(2, kMaxWalk);
        Unit* player = call.session ? call.session->player : nullptr;
        // A dynamic_cast of a null pointer gives null, so the one test below covers a missing
        // session, a missing player and a player that cannot be walked by scripts.
        auto* walker = dynamic_cast<IScriptedWalker*>(player);
        if (walker && call.ok) {
            walker->SetRelativeMove(dx, dy);
        }
    } else {
        call.Log("PlayerRelativeMove needs two parameters, DX, DY");
    }
    call.lua.ClearStack();
    return 0;
}

i32 SetTile(void* object, LuaInstance* host)
{
    Call call(object, host, kSetTile);
    if (call.count == 3) {
        const i32 x = call.Int(1);
        const i32 y = call.Int(2);
        const i32 tile = call.Int(3);
        if (call.ok) {
            call.level.mainLayer.SetTile(x, y, tile);
        }
    } else {
        call.Log("SetTile needs 3 parameters, x,y, tile");
    }
    call.lua.ClearStack();
    return 0;
}

i32 GetTile(void* object, LuaInstance* host)
{
    Call call(object, host, kGetTile);
    // The script receives this 0 when the count is wrong or an argument is refused, so it gets one
    // number whatever happens.
    i32 tile = 0;
    if (call.count == 2) {
        const i32 x = call.Int(1);
        const i32 y = call.Int(2);
        if (call.ok) {
            tile = call.level.mainLayer.Tile(x, y);
        }
    } else {
        call.Log("GetTile needs 2 parameters, x, y");
    }
    call.lua.ClearStack();
    // The result is pushed after the stack is cleared, as clearing would remove it too. The 1
    // returned is the number of results; functions without a result return 0.
    call.lua.PushInt(tile);
    return 1;
}

// Sets a game variable; a new one only while the session has room for it.
void StoreVariable(Call& call, const Kelb::String& name, i32 value)
{
    // The session must not be null here; SetVar and IncVar test it before they call.
    if (!call.session->SetVariable(name, value)) {
        call.Refuse("the session holds " + std::to_string(kMaxVariables) + " game variables or " +
                    std::to_string(kMaxVariableBytes) + " bytes of their names already");
    }
}

i32 SetVar(void* object, LuaInstance* host)
{
    Call call(object, host, kSetVar);
    if (call.count == 2) {
        const Kelb::String name = call.Text(1, kMaxNameLength);
        const i32 value = call.Int(2);
        if (call.session && call.ok) {
            StoreVariable(call, name, value);
        }
    } else {
        call.Log("SetVar needs 2 parameters, name and value");
    }
    call.lua.ClearStack();
    return 0;
}

i32 GetVar(void* object, LuaInstance* host)
{
    Call call(object, host, kGetVar);
    // A wrong count, a refused name and a missing session all read as 0, which a script cannot
    // tell from a variable that holds 0.
    i32 value = 0;
    if (call.count == 1) {
        const Kelb::String name = call.Text(1, kMaxNameLength);
        if (call.session && call.ok) {
            value = call.session->variables.GetInt(name);
        }
    } else {
        call.Log("GetVar needs 1 parameter, name");
    }
    call.lua.ClearStack();
    call.lua.PushInt(value);
    return 1;
}

i32 IncVar(void* object, LuaInstance* host)
{
    Call call(object, host, kIncVar);
    if (call.count == 1 || call.count == 2) {
        const Kelb::String name = call.Text(1, kMaxNameLength);
        const i32 step = call.count == 2 ? call.Int(2) : 1;
        if (call.session && call.ok) {
            // The sum is formed in 64 bits because 2147483647 + 1 would overflow an i32 before
            // ClampCount could act on it. The step may be negative and counts down then.
            StoreVariable(call, name, ClampCount(i64(call.session->variables.GetInt(name)) + step));
        }
    } else {
        call.Log("IncVar needs 1 or 2 parameters, name and optionally step");
    }
    call.lua.ClearStack();
    return 0;
}

// Loads the level (when named), places the player and brings the camera to it.
void WarpNow(GameSession* session, const Kelb::String& levelName, bool load, i32 x, i32 y)
{
    if (load && levelName.Length()) {
        // A script asked for it: the level's first script is the level's start.
        session->LoadLevel(levelName, ScriptStart::Level);
    }
    // The position is set after the load, so that it applies to the player in the level just
    // loaded.
    session->SetPlayerPosition(x, y);
    if (Unit* player = session->player) {
        Level& level = session->level;
        const vector3 at = player->GetPosition();
        // The camera goes to where the player stands now, read back from the unit and not taken
        // from x and y. The sectors are activated last because they depend on the camera's
        // position.
        level.camera.SetPosition(at.x, at.y, level.cameraDistance);
        level.ActivateSectorsAroundCamera();
    }
}

i32 Warp(void* object, LuaInstance* host)
{
    Call call(object, host, kWarp);
    if (call.count < 2) {
        call.Log("Warp needs 2 or 3 parameters, [level,] x, y");
    } else if (call.session) {
        const bool named = call.count == 3;
        // The name stays empty in the form without a level, and WarpNow then moves the player
        // within the current one.
        const Kelb::String levelName = named ? call.Text(1, kMaxNameLength) : Kelb::String();
        const i32 x = call.Coordinate(named ? 2 : 1);
        const i32 y = call.Coordinate(named ? 3 : 2);
        GameSession* session = call.session;
        // Inside the level update the units are being walked: warp after its loops.
        if (call.ok && call.Room(session->level.PendingJobs(), kMaxPendingWarps, "warps waiting for its update")) {
            // The job runs after this function has returned, when the Call and its stack are gone.
            // It therefore captures the name and coordinates by value, and the session as a
            // pointer that must still be valid at that time.
            session->level.RunAfterUpdate(
                [session, levelName, named, x, y] { WarpNow(session, levelName, named, x, y); });
        }
    }
    call.lua.ClearStack();
    // The script gets 0 whether the warp was queued or not, so the result says nothing about
    // success.
    call.lua.PushInt(0);
    return 1;
}

i32 PlayMusic(void* object, LuaInstance* host)
{
    Call call(object, host, kPlayMusic);
    if (call.count == 1) {
        const Kelb::String name = call.Text(1, kMaxNameLength);
        if (call.ok) {
            GameHost().RequestMusic(name);
        }
    }
    call.lua.ClearStack();
    return 0;
}

i32 PlaySound(void* object, LuaInstance* host)
{
    Call call(object, host, kPlaySound);
    if (call.count == 1 && call.Room(call.level.soundRequests.size(), kMaxSoundRequests, "sound requests")) {
        const Kelb::String name = call.Text(1, kMaxNameLength);
        if (call.ok) {
            call.level.QueueSound(name, nullptr);
        }
    }
    call.lua.ClearStack();
    return 0;
}

i32 RunScript(void* object, LuaInstance* host)
{
    Call call(object, host, kRunScript);
    const bool run = call.count == 1;
    const i32 id = run ? call.Int(1) : 0;
    // The id is read before this, since clearing takes the arguments away. Nothing of this call is
    // left on the stack while StartScript runs.
    call.lua.ClearStack();
    if (run && call.ok) {
        call.level.StartScript(id, ScriptStart::Level);
    }
    return 0;
}

i32 RunDelayedScript(void* object, LuaInstance* host)
{
    Call call(object, host, kRunDelayedScript);
    if (call.count == 3) {
        DelayedScript script;
        // The delay is clamped to kMaxDelay either way, so an overlong one is shortened, whereas
        // an overlong name refuses the call. The name is what a script later gives to
        // KillDelayedScript.
        script.remaining = call.Float(1, kMaxDelay);
        script.scriptId = call.Int(2);
        script.name = call.Text(3, kMaxNameLength);
        if (call.ok && call.Room(call.level.delayedScripts.size(), kMaxDelayedScripts, "delayed scripts")) {
            call.level.delayedScripts.push_back(script);
        }
    } else {
        call.Log("RunDelayedScript needs three parameters, delay, script-id, script-name");
    }
    call.lua.ClearStack();
    return 0;
}

i32 KillDelayedScript(void* object, LuaInstance* host)
{
    Call call(object, host, kKillDelayedScript);
    if (call.count == 1) {
        const Kelb::String name = call.Text(1, kMaxNameLength);
        if (call.ok) {
            call.level.KillDelayedScript(name);
        }
    } else {
        call.Log("KillDelayedScript needs one parameter, script-name");
    }
    call.lua.ClearStack();
    return 0;
}

i32 Trigger(void* object, LuaInstance* host)
{
    Call call(object, host, kTrigger);
    if (call.count == 6) {
        TriggerArea area;
        area.left = call.Coordinate(1);
        area.top = call.Coordinate(2);
        // Scripts give a width and height, but the area stores its far corner: x 100 and width 50
        // give a right edge of 150. The width may be as large as an i32 allows, so the sum is made
        // in 64 bits and then clamped.
        area.right = Unit::ClampCoordinate(i64(area.left) + call.Int(3));
        area.bottom = Unit::ClampCoordinate(i64(area.top) + call.Int(4));
        area.enterScript = call.Int(5);
        area.leaveScript = call.Int(6);
        if (call.ok && call.Room(call.level.triggers.size(), kMaxTriggers, "triggers")) {
            call.level.triggers.push_back(area);
        }
    } else {
        call.Log("RegisterTrigger needs 6 parameters, x, y, w, h, enter-script, leave-script");
    }
    call.lua.ClearStack();
    return 0;
}

i32 RemoveTrigger(void* object, LuaInstance* host)
{
    Call call(object, host, kRemoveTrigger);
    if (call.count == 2) {
        // The corners of triggers are kept clamped.
        const i32 x = call.Coordinate(1);
        const i32 y = call.Coordinate(2);
        auto& triggers = call.level.triggers;
        // Only the first match in order of registration goes. If two triggers share a corner, the
        // later one stays until the function is called again. The arguments are clamped as Trigger
        // clamps them, so a corner beyond the limit is still found.
        const auto it = std::find_if(triggers.begin(), triggers.end(),
                                     [x, y](const TriggerArea& area) { return area.left == x && area.top == y; });
        if (call.ok && it != triggers.end()) {
            triggers.erase(it);
        }
    } else {
        call.Log("RemoveTrigger needs 2 parameters, x, y");
    }
    call.lua.ClearStack();
    return 0;
}

i32 RestrictView(void* object, LuaInstance* host)
{
    Call call(object, host, kRestrictView);
    if (call.count == 2) {
        const f32 x = call.Float(1, f32(Unit::kMaxCoordinate));
        const f32 y = call.Float(2, f32(Unit::kMaxCoordinate));
        if (call.ok) {
            // The target is the given point moved by a fixed offset: RestrictView(0, 0) sets about
            // (106.67, 80). A zero target is what the form without arguments sets, so the offset
            // keeps the two apart at the origin. z is left as it was.
            call.level.viewTarget.x = x + 106.666664f;
            call.level.viewTarget.y = y + 80.0f;
        }
    } else if (call.count == 0) {
        // Without arguments the target is cleared and the release value set. A count other than 0
        // or 2 changes nothing.
        call.level.viewTarget = vector3 {0.0f, 0.0f, 0.0f};
        call.level.viewRelease = 8.0f;
    }
    call.lua.ClearStack();
    return 0;
}

i32 SetMPMax(void* object, LuaInstance* host)
{
    Call call(object, host, kSetMPMax);
    if (call.count == 1) {
        // -1: no magic yet.
        const i32 mp = call.Int(1, -1, kMaxMagicPoints);
        if (call.session && call.ok) {
            // Both values are set, so giving a new maximum also replaces the current magic points,
            // whether that raises or lowers them.
            call.session->maxMP = mp;
            call.session->MP = mp;
        }
    } else {
        call.Log("SetMPMax needs one parameter, MP");
    }
    call.lua.ClearStack();
    return 0;
}

i32 AddBat(void* object, LuaInstance* host)
{
    Call call(object, host, kAddBat);
    if (call.count <= 4) {
        call.Log("AddBat needs at least 3 parameters, Delay, Type, X, Y, Speed, <x,y>, <x,y>");
        return 0;
    }
    const f32 delay = call.Float(1, kMaxDelay);
    const i32 type = call.Int(2);
    const tPoint start {call.Coordinate(3), call.Coordinate(4)};
    const f32 speed = call.Float(5, kMaxSpeed);
    std::vector<tPoint> path;
    // Five arguments come before the path and the rest are pairs: 9 arguments give (9 - 5) / 2 = 2
    // waypoints, and 8 give 1 with the last number ignored. The count is at least 5 here, so the
    // cast never sees a negative number.
    const u32 points = static_cast<u32>((call.count - 5) / 2);
    if (points > kMaxBatPath) {
        call.Refuse("a path of " + std::to_string(points) + " waypoints (at most " + std::to_string(kMaxBatPath) + ")");
    }
    // A path that is too long has turned ok false already, so no waypoint is read. The same test
    // ends the loop at the first coordinate that is refused, and the points gathered so far are
    // then not used.
    for (i32 k = 6; k + 1 <= call.count && call.ok; k += 2) {
        path.push_back(tPoint {call.Coordinate(k), call.Coordinate(k + 1)});
    }
    Unit* unit = nullptr;
    if (call.ok && call.Room(call.level.UnitCount(), kMaxUnits, "units")) {
        // The type is tested before CreateUnit, so a number outside the bat range makes no unit
        // and leaves the pointer null.
        if (type < kFirstBatType || type > kLastBatType) {
            // Only a bat has a path to fly.
            call.Log("AddBat called with unit type %d, which is no bat", type);
        } else {
            unit = CreateUnit(static_cast<u32>(type));
        }
    }
    if (unit) {
        unit->SetPos(start);
        unit->session = call.session;
        // The flight gets its start, speed and delay first and then the waypoints in argument
        // order. A unit without this interface is still added, but without a path.
        if (auto* flight = dynamic_cast<IScriptedFlight*>(unit)) {
            flight->SetFlight(start, speed, delay);
            for (const tPoint& point : path) {
                flight->AddPathPoint(point);
            }
        }
        call.level.AddUnit(unit);
    }
    call.lua.ClearStack();
    return 0;
}

i32 KillAllBats(void* object, LuaInstance* host)
{
    Call call(object, host, kKillAllBats);
    call.lua.ClearStack();
    // Killing may add units (their remains) at the end; those are no bats.
    for (Unit* unit : call.level.units) {
        // Both ends of the range count as bats. The test goes by type, so bats made by SpawnUnit
        // are killed as well as those from AddBat. SendKilled gives them their deaths, unlike
        // RemoveUnit.
        if (unit->type >= kFirstBatType && unit->type <= kLastBatType) {
            unit->SendKilled();
        }
    }
    return 0;
}

i32 BossDisplay(void* object, LuaInstance* host)
{
    Call call(object, host, kBossDisplay);
    const i32 value = call.count == 1 ? call.Int(1) : 0;
    if (call.ok) {
        // Any count but 1 turns the display off and leaves the health values as they were. With
        // one argument the current and the full health start equal, so BossDisplay(40) begins at
        // 40 of 40.
        call.level.bossDisplay = call.count == 1 ? 1 : 0;
        if (call.count == 1) {
            call.level.bossHealth = value;
            call.level.bossFullHealth = value;
        }
    }
    call.lua.ClearStack();
    return 0;
}

// Takes the units that started at (x, y) away for good, without their deaths: how a level's
// start script gives back what its game variables say is done (a boss beaten).
i32 RemoveUnit(void* object, LuaInstance* host)
{
    Call call(object, host, kRemoveUnit);
    if (call.count == 2) {
        // Read with the same clamping as in SpawnUnit, so the numbers a script used to spawn a
        // unit also name its start here.
        const i32 x = call.Coordinate(1);
        const i32 y = call.Coordinate(2);
        if (call.ok) {
            call.level.RemoveUnitsAt(x, y);
        }
    } else {
        call.Log("RemoveUnit needs 2 parameters, x, y");
    }
    call.lua.ClearStack();
    return 0;
}

// The order must match kScriptFunctionNames entry by entry. The size is fixed by the count, so a
// list that is too short would still compile and end in null pointers.
const LuaHandlerFunction kScriptFunctions[kScriptFunctionCount] = {
    MovieMode, ShowMessage,      SpawnUnit,         PlayerRelativeMove, SetTile,       GetTile,
    SetVar,    GetVar,           IncVar,            Warp,               PlayMusic,     PlaySound,
    RunScript, RunDelayedScript, KillDelayedScript, Trigger,            RemoveTrigger, RestrictView,
    SetMPMax,  AddBat,           KillAllBats,       BossDisplay,        RemoveUnit,
};

} // namespace

void Scripting::Init(GameSession* owner)
{
    session = owner;
    // The session is stored even when it is null, but then no script file is run and no function
    // is registered.
    if (!owner) {
        return;
    }
    // The file runs before the loop below has registered the functions, so code at its top level
    // cannot count on this call having made them available.
    DoFile(GameSession::AppPath("data\\game.lua"));
    for (u32 i = 0; i < kScriptFunctionCount; ++i) {
        // The level's address is what each function later gets as its object and Call casts back
        // to Level. It must be a Level and must outlive this script host's calls.
        RegisterHandler(&owner->level, kScriptFunctions[i], kScriptFunctionNames[i]);
    }
}

Kelb::String ReplaceAll(const Kelb::String& text, const Kelb::String& pattern, const Kelb::String& replacement)
{
    // An empty pattern would match at every position, so there is nothing sensible to replace and
    // the text comes back unchanged.
    if (!pattern.Length()) {
        return text;
    }
    return Win::Util::ReplaceAll(text, pattern, replacement);
}

Kelb::String NameBoundKeys(const Kelb::String& text)
{
    Kelb::String named = text;
    for (u32 k = 0; k < kGameKeyCount; ++k) {
        // Each pass works on the result of the one before, in the order of the key numbers. A text
        // without placeholders comes back as it was.
        named = ReplaceAll(named, KeyPlaceholder(GameKey(k)), GameHost().BoundKeyName(GameKey(k)));
    }
    return named;
}
