// The Lua library as the oracle of the sandbox's own library functions: a snippet runs in a
// plain state with the standard libraries (luaL_newstate + luaL_openlibs) and in a host's
// sandboxed state, as a level's scripts run, and what each gave (its results, or its error)
// is written as text, so that the two can be compared.
//
// A snippet is the text of a chunk named "snippet" (errors read "snippet:LINE: ..."); what it
// returns are its results. It should not rely on globals of earlier snippets: the plain state
// is new for each, the host is the caller's.
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/Scripting.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace luaoracle {

// Runs the snippet protected (in a function of its own, so that errors have the same levels
// in both states) and keeps the number of its results and the results.
inline const char* const kDriver =
    "local function keep(...) __oracle_n = select('#', ...) __oracle_r = {...} end\n"
    "local f, e = load(__oracle_code, '=snippet')\n"
    "if f then keep(pcall(f)) else keep(false, e) end\n";

// The value at index as text: its type and, for strings, numbers and booleans, its value
// (strings quoted, bytes outside printable ASCII escaped); a table's raw contents depth levels
// deep, sorted, without metatables.
inline std::string Describe(lua_State* state, int index, int depth = 2)
{
    index = lua_absindex(state, index);
    switch (lua_type(state, index)) {
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return lua_toboolean(state, index) ? "true" : "false";
    case LUA_TNUMBER: {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", static_cast<double>(lua_tonumber(state, index)));
        return text;
    }
    case LUA_TSTRING: {
        size_t length = 0;
        const char* bytes = lua_tolstring(state, index, &length);
        std::string text = "\"";
        for (size_t i = 0; i < length; ++i) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == '"' || c == '\\') {
                text += '\\';
                text += static_cast<char>(c);
            } else if (c >= 32 && c < 127) {
                text += static_cast<char>(c);
            } else {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\%03u", c);
                text += escape;
            }
        }
        return text + "\"";
    }
    case LUA_TTABLE: {
        if (depth <= 0) {
            return "table";
        }
        std::vector<std::string> entries;
        lua_pushnil(state);
        while (lua_next(state, index)) {
            entries.push_back("[" + Describe(state, -2, 0) + "]=" + Describe(state, -1, depth - 1));
            lua_pop(state, 1);
        }
        std::sort(entries.begin(), entries.end());
        std::string text = "{";
        for (size_t i = 0; i < entries.size(); ++i) {
            text += (i ? ", " : "") + entries[i];
        }
        return text + "}";
    }
    default:
        return luaL_typename(state, index);
    }
}

// What the driver left in the state: "ok: results" or "error: value", the values separated
// by ", ".
inline std::string Outcome(lua_State* state)
{
    lua_getglobal(state, "__oracle_n");
    const int count = lua_type(state, -1) == LUA_TNUMBER ? static_cast<int>(lua_tointeger(state, -1)) : -1;
    lua_pop(state, 1);
    lua_getglobal(state, "__oracle_r");
    if (count < 1 || !lua_istable(state, -1)) {
        lua_pop(state, 1);
        return "failed: the snippet did not end";
    }
    lua_rawgeti(state, -1, 1);
    std::string text = lua_toboolean(state, -1) ? "ok:" : "error:";
    lua_pop(state, 1);
    for (int i = 2; i <= count; ++i) {
        lua_rawgeti(state, -1, i);
        text += (i > 2 ? ", " : " ") + Describe(state, -1);
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return text;
}

// The snippet in a new plain state with all the standard libraries.
inline std::string RunPlain(const std::string& code)
{
    lua_State* state = luaL_newstate();
    if (!state) {
        return "failed: no state";
    }
    luaL_openlibs(state);
    lua_pushlstring(state, code.data(), code.size());
    lua_setglobal(state, "__oracle_code");
    std::string text;
    if (luaL_loadbuffer(state, kDriver, std::char_traits<char>::length(kDriver), "=driver") != LUA_OK ||
        lua_pcall(state, 0, 0, 0) != LUA_OK) {
        text = "failed: the driver failed";
    } else {
        text = Outcome(state);
    }
    lua_close(state);
    return text;
}

// The snippet in the host's state as a chunk of its own (one entry, in a frame of its own).
// "failed: ..." when the entry was ended (its budget or time spent: the host logs why).
inline std::string RunSandboxed(LuaInstance& host, const std::string& code)
{
    lua_State* state = host.State();
    if (!state) {
        return "failed: no state";
    }
    host.Update(0.0f);
    lua_pushnil(state);
    lua_setglobal(state, "__oracle_n");
    lua_pushnil(state);
    lua_setglobal(state, "__oracle_r");
    lua_pushlstring(state, code.data(), code.size());
    lua_setglobal(state, "__oracle_code");
    const bool ran = host.DoString(kDriver);
    std::string text = ran ? Outcome(state) : "failed: the entry was ended";
    for (const char* name : {"__oracle_n", "__oracle_r", "__oracle_code"}) {
        lua_pushnil(state);
        lua_setglobal(state, name);
    }
    return text;
}

// Empty when the snippet gave the same in both, else what each gave.
inline std::string Difference(LuaInstance& host, const std::string& code)
{
    const std::string ours = RunSandboxed(host, code);
    const std::string library = RunPlain(code);
    if (ours == library) {
        return std::string();
    }
    return "snippet: " + code + "\n  sandbox: " + ours + "\n  library: " + library;
}

} // namespace luaoracle
