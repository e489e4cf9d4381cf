// The game's script functions: each reads its arguments from the calling thread's
// stack, checks their count (a wrong count only writes the function's log line),
// acts on the Level of the owning session and empties the stack.
#include "game/ScriptBindings.h"

#include "foundation/DebugLog.h"
#include "foundation/FileUtil.h"
#include "game/GameHost.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "game/Scripting.h"
#include "game/Unit.h"

const char* const kScriptFunctionNames[kScriptFunctionCount] = {
    "MovieMode", "ShowMessage",      "SpawnUnit",         "PlayerRelativeMove", "SetTile",    "GetTile",
    "SetVar",    "GetVar",           "IncVar",            "Warp",               "PlayMusic",  "PlaySound",
    "RunScript", "RunDelayedScript", "KillDelayedScript", "Trigger",            "RemoveTrigger",
    "RestrictView", "SetMPMax",      "AddBat",            "KillAllBats",        "BossDisplay",
};

namespace {

// What every function works with: the Level the binding was made for, its session
// (the host's), and the argument count.
struct Call {
    Call(void* object, LuaInstance* host)
        : level(*static_cast<Level*>(object)), lua(*host), count(host->GetTop())
    {
        session = static_cast<Scripting*>(host)->session;
        if (!session) {
            session = level.session;
        }
    }

    Level& level;
    LuaInstance& lua;
    GameSession* session = nullptr;
    i32 count;
};

i32 MovieMode(void* object, LuaInstance* host)
{
    Call call(object, host);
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
    Call call(object, host);
    if (call.count == 1) {
        call.level.messages.push_back(NameBoundKeys(call.lua.ToString(1)));
    }
    call.lua.ClearStack();
    return 0;
}

i32 SpawnUnit(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count == 3 || call.count == 4) {
        const i32 x = Unit::ClampCoordinate(call.lua.ToInt(1));
        const i32 y = Unit::ClampCoordinate(call.lua.ToInt(2));
        const i32 type = call.lua.ToInt(3);
        const i32 scriptId = call.count == 4 ? call.lua.ToInt(4) : -1;
        Unit* unit = type > 0 ? CreateUnit(static_cast<u32>(type)) : nullptr;
        if (!unit) {
            DebugLog("SpawnUnit called with unknown unit type %d", type);
        } else {
            unit->SetPos(x, y);
            unit->session = call.session;
            unit->scriptId = scriptId;
            unit->startPos = tPoint {x, y};
            call.level.AddUnit(unit);
        }
    } else {
        DebugLog("SpawnUnit must be called with three or four parameters, X, Y, Type, ScriptID");
    }
    call.lua.ClearStack();
    return 0;
}

i32 PlayerRelativeMove(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count == 2) {
        Unit* player = call.session ? call.session->player : nullptr;
        if (auto* walker = dynamic_cast<IScriptedWalker*>(player)) {
            walker->SetRelativeMove(call.lua.ToFloat(1), call.lua.ToFloat(2));
        }
    } else {
        DebugLog("PlayerRelativeMove needs two parameters, DX, DY");
    }
    call.lua.ClearStack();
    return 0;
}

i32 SetTile(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count == 3) {
        const i32 tile = call.lua.ToInt(3);
        call.level.mainLayer.SetTile(call.lua.ToInt(1), call.lua.ToInt(2), tile);
    } else {
        DebugLog("SetTile needs 3 parameters, x,y, tile");
    }
    call.lua.ClearStack();
    return 0;
}

i32 GetTile(void* object, LuaInstance* host)
{
    Call call(object, host);
    i32 tile = 0;
    if (call.count == 2) {
        tile = call.level.mainLayer.Tile(call.lua.ToInt(1), call.lua.ToInt(2));
    } else {
        DebugLog("GetTile needs 2 parameters, x, y");
    }
    call.lua.ClearStack();
    call.lua.PushInt(tile);
    return 1;
}

i32 SetVar(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count == 2) {
        if (call.session) {
            call.session->variables.SetInt(call.lua.ToString(1), call.lua.ToInt(2));
        }
    } else {
        DebugLog("SetVar needs 2 parameters, name and value");
    }
    call.lua.ClearStack();
    return 0;
}

i32 GetVar(void* object, LuaInstance* host)
{
    Call call(object, host);
    i32 value = 0;
    if (call.count == 1) {
        if (call.session) {
            value = call.session->variables.GetInt(call.lua.ToString(1));
        }
    } else {
        DebugLog("GetVar needs 1 parameter, name");
    }
    call.lua.ClearStack();
    call.lua.PushInt(value);
    return 1;
}

i32 IncVar(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count == 1 || call.count == 2) {
        if (call.session) {
            const Kelb::String name = call.lua.ToString(1);
            const i32 step = call.count == 2 ? call.lua.ToInt(2) : 1;
            const i32 value = call.session->variables.GetInt(name);
            // Wraps like the two's complement sum instead of overflowing.
            call.session->variables.SetInt(name, static_cast<i32>(static_cast<u32>(value) + static_cast<u32>(step)));
        }
    } else {
        DebugLog("IncVar needs 1 or 2 parameters, name and optionally step");
    }
    call.lua.ClearStack();
    return 0;
}

// Loads the level (when named), places the player and brings the camera to it.
void WarpNow(GameSession* session, const Kelb::String& levelName, bool load, i32 x, i32 y)
{
    if (load && levelName.Length()) {
        session->LoadLevel(levelName);
    }
    session->SetPlayerPosition(x, y);
    if (Unit* player = session->player) {
        Level& level = session->level;
        const vector3 at = player->GetPosition();
        level.camera.SetPosition(at.x, at.y, level.cameraDistance);
        level.ActivateSectorsAroundCamera();
    }
}

i32 Warp(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count < 2) {
        DebugLog("Warp needs 2 or 3 parameters, [level,] x, y");
    } else if (call.session) {
        const bool named = call.count == 3;
        const Kelb::String levelName = named ? call.lua.ToString(1) : Kelb::String();
        const i32 x = Unit::ClampCoordinate(call.lua.ToInt(named ? 2 : 1));
        const i32 y = Unit::ClampCoordinate(call.lua.ToInt(named ? 3 : 2));
        GameSession* session = call.session;
        // Inside the level update the units are being walked: warp after its loops.
        session->level.RunAfterUpdate([session, levelName, named, x, y] { WarpNow(session, levelName, named, x, y); });
    }
    call.lua.ClearStack();
    call.lua.PushInt(0);
    return 1;
}

i32 PlayMusic(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count == 1) {
        GameHost().RequestMusic(call.lua.ToString(1));
    }
    call.lua.ClearStack();
    return 0;
}

i32 PlaySound(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count == 1) {
        call.level.QueueSound(call.lua.ToString(1), nullptr);
    }
    call.lua.ClearStack();
    return 0;
}

i32 RunScript(void* object, LuaInstance* host)
{
    Call call(object, host);
    const bool run = call.count == 1;
    const i32 id = run ? call.lua.ToInt(1) : 0;
    call.lua.ClearStack();
    if (run) {
        call.level.StartScript(id);
    }
    return 0;
}

i32 RunDelayedScript(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count == 3) {
        DelayedScript script;
        script.remaining = call.lua.ToFloat(1);
        script.scriptId = call.lua.ToInt(2);
        script.name = call.lua.ToString(3);
        call.level.delayedScripts.push_back(script);
    } else {
        DebugLog("RunDelayedScript needs three parameters, delay, script-id, script-name");
    }
    call.lua.ClearStack();
    return 0;
}

i32 KillDelayedScript(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count == 1) {
        const Kelb::String name = call.lua.ToString(1);
        for (auto it = call.level.delayedScripts.begin(); it != call.level.delayedScripts.end(); ++it) {
            if (it->name == name) {
                call.level.delayedScripts.erase(it);
                break;
            }
        }
    } else {
        DebugLog("KillDelayedScript needs one parameter, script-name");
    }
    call.lua.ClearStack();
    return 0;
}

i32 Trigger(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count == 6) {
        TriggerArea area;
        area.left = call.lua.ToInt(1);
        area.top = call.lua.ToInt(2);
        area.right = static_cast<i32>(static_cast<i64>(area.left) + call.lua.ToInt(3));
        area.bottom = static_cast<i32>(static_cast<i64>(area.top) + call.lua.ToInt(4));
        area.enterScript = call.lua.ToInt(5);
        area.leaveScript = call.lua.ToInt(6);
        call.level.triggers.push_back(area);
    } else {
        DebugLog("RegisterTrigger needs 6 parameters, x, y, w, h, enter-script, leave-script");
    }
    call.lua.ClearStack();
    return 0;
}

i32 RemoveTrigger(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count == 2) {
        const i32 x = call.lua.ToInt(1);
        const i32 y = call.lua.ToInt(2);
        for (auto it = call.level.triggers.begin(); it != call.level.triggers.end(); ++it) {
            if (it->left == x && it->top == y) {
                call.level.triggers.erase(it);
                break;
            }
        }
    } else {
        DebugLog("RemoveTrigger needs 2 parameters, x, y");
    }
    call.lua.ClearStack();
    return 0;
}

i32 RestrictView(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count == 2) {
        call.level.viewTarget.x = call.lua.ToFloat(1) + 106.666664f;
        call.level.viewTarget.y = call.lua.ToFloat(2) + 80.0f;
    } else if (call.count == 0) {
        call.level.viewTarget = vector3 {0.0f, 0.0f, 0.0f};
        call.level.viewRelease = 8.0f;
    }
    call.lua.ClearStack();
    return 0;
}

i32 SetMPMax(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count == 1) {
        if (call.session) {
            call.session->maxMP = call.lua.ToInt(1);
            call.session->MP = call.session->maxMP;
        }
    } else {
        DebugLog("SetMPMax needs one parameter, MP");
    }
    call.lua.ClearStack();
    return 0;
}

i32 AddBat(void* object, LuaInstance* host)
{
    Call call(object, host);
    if (call.count <= 4) {
        DebugLog("AddBat needs at least 3 parameters, Delay, Type, X, Y, Speed, <x,y>, <x,y>");
        return 0;
    }
    const f32 delay = call.lua.ToFloat(1);
    const i32 type = call.lua.ToInt(2);
    const tPoint start = Unit::ClampPosition(call.lua.ToInt(3), call.lua.ToInt(4));
    const f32 speed = call.lua.ToFloat(5);
    Unit* unit = type > 0 ? CreateUnit(static_cast<u32>(type)) : nullptr;
    if (unit) {
        if (type < kFirstBatType || type > kLastBatType) {
            // Only a bat has a path to fly.
            DebugLog("AddBat called with unit type %d, which is no bat", type);
            delete unit;
        } else {
            unit->SetPos(start);
            unit->session = call.session;
            if (auto* flight = dynamic_cast<IScriptedFlight*>(unit)) {
                flight->SetFlight(start, speed, delay);
                for (i32 k = 6; k + 1 <= call.count; k += 2) {
                    flight->AddPathPoint(Unit::ClampPosition(call.lua.ToInt(k), call.lua.ToInt(k + 1)));
                }
            }
            call.level.AddUnit(unit);
        }
    }
    call.lua.ClearStack();
    return 0;
}

i32 KillAllBats(void* object, LuaInstance* host)
{
    Call call(object, host);
    call.lua.ClearStack();
    // Killing may add units (their remains) at the end; those are no bats.
    for (Unit* unit : call.level.units) {
        if (unit->type >= kFirstBatType && unit->type <= kLastBatType) {
            unit->SendKilled();
        }
    }
    return 0;
}

i32 BossDisplay(void* object, LuaInstance* host)
{
    Call call(object, host);
    call.level.bossDisplay = 0;
    if (call.count == 1) {
        call.level.bossDisplay = 1;
        call.level.bossHealth = call.lua.ToInt(1);
        call.level.bossFullHealth = call.level.bossHealth;
    }
    call.lua.ClearStack();
    return 0;
}

const LuaHandlerFunction kScriptFunctions[kScriptFunctionCount] = {
    MovieMode, ShowMessage,      SpawnUnit,         PlayerRelativeMove, SetTile,       GetTile,
    SetVar,    GetVar,           IncVar,            Warp,               PlayMusic,     PlaySound,
    RunScript, RunDelayedScript, KillDelayedScript, Trigger,            RemoveTrigger, RestrictView,
    SetMPMax,  AddBat,           KillAllBats,       BossDisplay,
};

} // namespace

void Scripting::Init(GameSession* owner)
{
    session = owner;
    if (!owner) {
        return;
    }
    DoFile(GameSession::AppPath("data\\game.lua"));
    for (u32 i = 0; i < kScriptFunctionCount; ++i) {
        RegisterHandler(&owner->level, kScriptFunctions[i], kScriptFunctionNames[i]);
    }
}

Kelb::String ReplaceAll(const Kelb::String& text, const Kelb::String& pattern, const Kelb::String& replacement)
{
    if (!pattern.Length()) {
        return text;
    }
    return Win::Util::ReplaceAll(text, pattern, replacement);
}

Kelb::String NameBoundKeys(const Kelb::String& text)
{
    Kelb::String named = text;
    for (u32 k = 0; k < kGameKeyCount; ++k) {
        named = ReplaceAll(named, KeyPlaceholder(GameKey(k)), GameHost().BoundKeyName(GameKey(k)));
    }
    return named;
}
