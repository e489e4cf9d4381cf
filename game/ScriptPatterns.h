// The sandbox's own string.find, string.match, string.gmatch and string.gsub: the Lua 5.2
// pattern language, with the library's arguments, results and errors, whose work (each item
// the matcher tries, each byte copied into a result, each replacement) is counted against the
// running entry's budget while it is done, so that a call ends inside itself once the entry
// is spent. The matcher's recursion is bounded as the library's ("pattern too complex"), and
// what it builds is allocated by the state, within the scripts' memory.
#pragma once

struct lua_State;

namespace ScriptPatterns {

// Sets the four functions of the state's string table (which the strings' metatable indexes)
// to these.
void Install(lua_State* state);

int Find(lua_State* state);
int Match(lua_State* state);
int Gmatch(lua_State* state);
int Gsub(lua_State* state);

} // namespace ScriptPatterns
