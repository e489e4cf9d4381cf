// The library functions of a level script's state whose work grows with their data are the
// sandbox's own: they are the Lua 5.2 library's functions (the same arguments, read as the
// library reads them, the same results and errors), each a C function of its own, and they
// count their work in C as they do it (ScriptSandbox::Count, ScriptLimits::kCopyBytesPerStep),
// so that a call ends from inside with the sandbox's error once the entry's budget or time is
// spent. The pattern functions (find, match, gmatch, gsub) are in ScriptPatterns.
//
// Every function a level script reaches, and how its work is counted:
//   string.byte, char, rep, sub, upper, lower, reverse, format, dump, and tonumber: here,
//     ScriptStrings.cpp.
//   table.insert, remove, concat, sort, unpack (and the global unpack), pack, maxn, and select
//     and error (whose number argument may be a long text): here, ScriptTables.cpp.
//   print, load, loadstring, collectgarbage, pcall, xpcall, coroutine.resume and wrap, and
//     setmetatable (whose __gc runs guarded): the sandbox's own (ScriptSandbox.cpp), counted
//     or bounded there; each does the library function's work itself, with its checks, levels
//     and messages.
//   string.len, tostring, type, rawlen, rawequal, rawget, rawset, next, pairs, ipairs,
//     getmetatable, assert, coroutine.create, running, status, yield:
//     the library's own. Their work does not grow with a script's data beyond what one
//     instruction may do (a long string compared or copied at most once, bounded by the
//     allocation cap; a table part scanned by next at most once, bounded by the same cap;
//     values handed on that the virtual machine moves), a metamethod they call is a Lua
//     function counted by the hook, and the timer bounds the rest as it bounds an instruction.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "game/ScriptLimits.h"
#include "game/ScriptSandbox.h"

namespace ScriptLibrary {

// Counts steps against the running entry of the state's sandbox (none without one).
inline void Count(lua_State* state, ScriptSandbox* sandbox, u64 steps)
{
    if (sandbox) {
        sandbox->Count(state, steps);
    }
}

// A number given as a text is read whole where the library converts it (a position or a
// count may be megabytes of blanks and digits): its bytes are counted as a copy's first.
inline void CountNumberText(lua_State* state, int arg)
{
    if (lua_type(state, arg) == LUA_TSTRING) {
        ScriptSandbox::Charge(state, lua_rawlen(state, arg) / ScriptLimits::kCopyBytesPerStep + 1);
    }
}
// The library's readers of number arguments, with the text counted.
inline lua_Integer CheckInteger(lua_State* state, int arg)
{
    CountNumberText(state, arg);
    return luaL_checkinteger(state, arg);
}
inline lua_Integer OptInteger(lua_State* state, int arg, lua_Integer fallback)
{
    CountNumberText(state, arg);
    return luaL_optinteger(state, arg, fallback);
}
inline int CheckInt(lua_State* state, int arg)
{
    return static_cast<int>(CheckInteger(state, arg));
}
inline int OptInt(lua_State* state, int arg, int fallback)
{
    return static_cast<int>(OptInteger(state, arg, fallback));
}
inline lua_Number CheckNumber(lua_State* state, int arg)
{
    CountNumberText(state, arg);
    return luaL_checknumber(state, arg);
}

// Replaces the functions of the string library (and tonumber) of the state by the sandbox's.
void InstallStrings(lua_State* state);
// Replaces the functions of the table library (and the global unpack, when the state has it)
// by the sandbox's.
void InstallTables(lua_State* state);

} // namespace ScriptLibrary
