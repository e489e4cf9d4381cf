// The table functions of a level script's state: Lua 5.2's, with their arguments read as its
// library reads them (through the same auxiliary functions: a position written as text is a
// position, a table's length is its __len, read once), the table read and written raw as the
// library does ("for performance reasons, all table accesses performed by these functions are
// raw", the manual's 6.5), the same results and errors, and their work counted as it goes:
// each element read or written, each comparison, whatever part of the table holds the element
// (ScriptLibrary.h, ScriptLimits::kElementSteps).
#include <algorithm>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "game/ScriptLibrary.h"
#include "game/ScriptSandbox.h"

using namespace ScriptLimits;

namespace {

using ScriptLibrary::Count;

// Sums of the library's int positions as its C code wraps them.
inline int WrapAdd(int a, int b)
{
    return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
}

inline int WrapSub(int a, int b)
{
    return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}

// The length of the table argument as the library takes it: its __len when it has one.
int Length(lua_State* state, int index)
{
    luaL_checktype(state, index, LUA_TTABLE);
    return luaL_len(state, index);
}

int Insert(lua_State* state)
{
    ScriptSandbox* const sandbox = ScriptSandbox::Of(state);
    // The first place after the elements.
    const int end = WrapAdd(Length(state, 1), 1);
    int at = end;
    switch (lua_gettop(state)) {
    case 2:
        break;
    case 3:
        at = ScriptLibrary::CheckInt(state, 2);
        luaL_argcheck(state, 1 <= at && at <= end, 2, "position out of bounds");
        // The elements from the place on move up by one.
        for (int i = end; i > at; --i) {
            Count(state, sandbox, 2 * kElementSteps);
            lua_rawgeti(state, 1, i - 1);
            lua_rawseti(state, 1, i);
        }
        break;
    default:
        return luaL_error(state, "wrong number of arguments to 'insert'");
    }
    Count(state, sandbox, 1 + kElementSteps);
    lua_rawseti(state, 1, at);
    return 0;
}

int Remove(lua_State* state)
{
    ScriptSandbox* const sandbox = ScriptSandbox::Of(state);
    const int size = Length(state, 1);
    int at = ScriptLibrary::OptInt(state, 2, size);
    // A place given is checked (the last place and the one after it are let through).
    if (at != size) {
        luaL_argcheck(state, 1 <= at && at <= WrapAdd(size, 1), 1, "position out of bounds");
    }
    Count(state, sandbox, 1 + 2 * kElementSteps);
    lua_rawgeti(state, 1, at);
    // The elements after it move down by one.
    for (; at < size; ++at) {
        Count(state, sandbox, 2 * kElementSteps);
        lua_rawgeti(state, 1, at + 1);
        lua_rawseti(state, 1, at);
    }
    lua_pushnil(state);
    lua_rawseti(state, 1, at);
    return 1;
}

// An element of table.concat: a string, or a number written as text; a step, its bytes, and
// the writing of a number.
void AddPiece(lua_State* state, ScriptSandbox* sandbox, luaL_Buffer* buffer, int i)
{
    lua_rawgeti(state, 1, i);
    if (!lua_isstring(state, -1)) {
        luaL_error(state, "invalid value (%s) at index %d in table for 'concat'", luaL_typename(state, -1), i);
    }
    const bool number = lua_type(state, -1) == LUA_TNUMBER;
    size_t length = 0;
    lua_tolstring(state, -1, &length);
    Count(state, sandbox, 1 + kElementSteps + length / kCopyBytesPerStep + (number ? kNumberTextSteps : 0));
    luaL_addvalue(buffer);
}

int Concat(lua_State* state)
{
    ScriptSandbox* const sandbox = ScriptSandbox::Of(state);
    size_t separatorLength = 0;
    const char* separator = luaL_optlstring(state, 2, "", &separatorLength);
    luaL_checktype(state, 1, LUA_TTABLE);
    int i = ScriptLibrary::OptInt(state, 3, 1);
    const int last = luaL_opt(state, ScriptLibrary::CheckInt, 4, luaL_len(state, 1));
    Count(state, sandbox, 1);
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    for (; i < last; ++i) {
        AddPiece(state, sandbox, &buffer, i);
        Count(state, sandbox, separatorLength / kCopyBytesPerStep);
        luaL_addlstring(&buffer, separator, separatorLength);
    }
    if (i == last) {
        AddPiece(state, sandbox, &buffer, i);
    }
    luaL_pushresult(&buffer);
    return 1;
}

int Unpack(lua_State* state)
{
    ScriptSandbox* const sandbox = ScriptSandbox::Of(state);
    luaL_checktype(state, 1, LUA_TTABLE);
    const int first = ScriptLibrary::OptInt(state, 2, 1);
    const int last = luaL_opt(state, ScriptLibrary::CheckInt, 3, luaL_len(state, 1));
    Count(state, sandbox, 1);
    if (first > last) {
        return 0;
    }
    // Not positive: the count does not fit.
    const int count = WrapAdd(WrapSub(last, first), 1);
    if (count <= 0 || !lua_checkstack(state, count)) {
        return luaL_error(state, "too many results to unpack");
    }
    // Each value read and pushed.
    Count(state, sandbox, static_cast<u64>(count) * kElementSteps);
    for (int k = 0; k < count; ++k) {
        lua_rawgeti(state, 1, first + k);
    }
    return count;
}

int Pack(lua_State* state)
{
    ScriptSandbox* const sandbox = ScriptSandbox::Of(state);
    const int count = lua_gettop(state);
    Count(state, sandbox, 1 + static_cast<u64>(count) * kElementSteps);
    lua_createtable(state, count, 1);
    lua_pushinteger(state, count);
    lua_setfield(state, -2, "n");
    if (count > 0) {
        lua_pushvalue(state, 1);
        lua_rawseti(state, -2, 1);
        lua_replace(state, 1);
        for (int i = count; i >= 2; --i) {
            lua_rawseti(state, 1, i);
        }
    }
    return 1;
}

int Maxn(lua_State* state)
{
    ScriptSandbox* const sandbox = ScriptSandbox::Of(state);
    lua_Number most = 0;
    luaL_checktype(state, 1, LUA_TTABLE);
    lua_pushnil(state);
    // Each key read.
    while (lua_next(state, 1)) {
        Count(state, sandbox, kElementSteps);
        lua_pop(state, 1);
        if (lua_type(state, -1) == LUA_TNUMBER) {
            const lua_Number key = lua_tonumber(state, -1);
            most = key > most ? key : most;
        }
    }
    lua_pushnumber(state, most);
    return 1;
}

// table.sort: a quicksort whose partitions make the comparisons and moves that the library's
// makes, in its order (so that ties and order functions that are no order come out as
// lua5.2's, its error included), but which sorts a range whose partitions nest deeper than
// twice the logarithm of the length and 16 by a heapsort: no input makes it compare more than
// O(n log n) times. (The library's partitions of a sequence of random numbers nest less than
// twice the logarithm deep; those of an organ pipe of 1,000 numbers 30 deep, of 100,000 some
// 80: these are sorted as the library sorts them up to a thousand or so, beyond it with ties
// in another order, as the manual allows.) The values it holds are on the Lua stack, where the collector sees them,
// and the order function may change the table as it likes.
struct Sorter {
    lua_State* state;
    ScriptSandbox* sandbox;
    // The order function (argument 2), and whether it is a C function: its work then counts
    // as the library's.
    bool order;
    bool native;
};

// Whether the value at a is before the one at b (stack places below the top); a step, an
// element read for it, and the bytes of two strings that C compares.
bool Before(const Sorter& sort, int a, int b)
{
    lua_State* const state = sort.state;
    u64 steps = 1 + kElementSteps;
    if ((!sort.order || sort.native) && lua_type(state, a) == LUA_TSTRING && lua_type(state, b) == LUA_TSTRING) {
        steps += std::min(lua_rawlen(state, a), lua_rawlen(state, b)) / kCopyBytesPerStep;
    }
    Count(state, sort.sandbox, steps);
    if (!sort.order) {
        return lua_compare(state, a, b, LUA_OPLT) != 0;
    }
    lua_pushvalue(state, 2);
    lua_pushvalue(state, a - 1);
    lua_pushvalue(state, b - 2);
    lua_call(state, 2, 1);
    const bool before = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return before;
}

// t[i] = the top value, t[j] = the one below it; both popped, each an element written.
void SetTwo(const Sorter& sort, int i, int j)
{
    Count(sort.state, sort.sandbox, 2 * kElementSteps);
    lua_rawseti(sort.state, 1, i);
    lua_rawseti(sort.state, 1, j);
}

[[noreturn]] void InvalidOrder(lua_State* state)
{
    luaL_error(state, "invalid order function for sorting");
    std::abort(); // luaL_error does not return
}

// Moves t[root] down the heap of [low, high] (children of place k are 2k + 1 and 2k + 2 from
// low on) until neither child is after it.
void SiftDown(const Sorter& sort, int low, int root, int high)
{
    lua_State* const state = sort.state;
    for (;;) {
        const i64 left = static_cast<i64>(low) + 2 * (static_cast<i64>(root) - low) + 1;
        if (left > high) {
            return;
        }
        int child = static_cast<int>(left);
        lua_rawgeti(state, 1, child);
        if (child < high) {
            lua_rawgeti(state, 1, child + 1);
            if (Before(sort, -2, -1)) {
                lua_remove(state, -2);
                ++child;
            } else {
                lua_pop(state, 1);
            }
        }
        lua_rawgeti(state, 1, root);
        if (!Before(sort, -1, -2)) {
            lua_pop(state, 2);
            return;
        }
        // The root goes to the child's place and the child to the root's.
        SetTwo(sort, child, root);
        root = child;
    }
}

void HeapSort(const Sorter& sort, int low, int high)
{
    lua_State* const state = sort.state;
    const i64 size = static_cast<i64>(high) - low + 1;
    for (i64 start = low + (size - 2) / 2; start >= low; --start) {
        SiftDown(sort, low, static_cast<int>(start), high);
    }
    for (int end = high; end > low; --end) {
        lua_rawgeti(state, 1, low);
        lua_rawgeti(state, 1, end);
        SetTwo(sort, low, end);
        SiftDown(sort, low, low, end - 1);
    }
}

void SortRange(const Sorter& sort, int low, int high, int depth)
{
    lua_State* const state = sort.state;
    while (low < high) {
        if (depth-- <= 0) {
            HeapSort(sort, low, high);
            return;
        }
        // The first, middle and last elements in order.
        lua_rawgeti(state, 1, low);
        lua_rawgeti(state, 1, high);
        if (Before(sort, -1, -2)) {
            SetTwo(sort, low, high);
        } else {
            lua_pop(state, 2);
        }
        if (high - low == 1) {
            return;
        }
        int middle = low + (high - low) / 2;
        lua_rawgeti(state, 1, middle);
        lua_rawgeti(state, 1, low);
        if (Before(sort, -2, -1)) {
            SetTwo(sort, middle, low);
        } else {
            lua_pop(state, 1);
            lua_rawgeti(state, 1, high);
            if (Before(sort, -1, -2)) {
                SetTwo(sort, middle, high);
            } else {
                lua_pop(state, 2);
            }
        }
        if (high - low == 2) {
            return;
        }
        // The middle one is the pivot: it goes before the last, and stays on the stack.
        lua_rawgeti(state, 1, middle);
        lua_pushvalue(state, -1);
        lua_rawgeti(state, 1, high - 1);
        SetTwo(sort, middle, high - 1);
        int i = low;
        int j = high - 1;
        for (;;) {
            // Up to the first element not before the pivot, down to the first the pivot is
            // not before; an order that lets either run past the range is none.
            while (lua_rawgeti(state, 1, ++i), Before(sort, -1, -2)) {
                if (i >= high) {
                    InvalidOrder(state);
                }
                lua_pop(state, 1);
            }
            while (lua_rawgeti(state, 1, --j), Before(sort, -3, -1)) {
                if (j <= low) {
                    InvalidOrder(state);
                }
                lua_pop(state, 1);
            }
            if (j < i) {
                lua_pop(state, 3);
                break;
            }
            SetTwo(sort, i, j);
        }
        // The pivot into its place; the smaller side sorted now, the larger next.
        lua_rawgeti(state, 1, high - 1);
        lua_rawgeti(state, 1, i);
        SetTwo(sort, high - 1, i);
        int fromLow = 0;
        int fromHigh = 0;
        if (i - low < high - i) {
            fromLow = low;
            fromHigh = i - 1;
            low = i + 1;
        } else {
            fromLow = i + 1;
            fromHigh = high;
            high = i - 1;
        }
        SortRange(sort, fromLow, fromHigh, depth);
    }
}

int Sort(lua_State* state)
{
    Sorter sort {state, ScriptSandbox::Of(state), false, false};
    const int size = Length(state, 1);
    luaL_checkstack(state, 40, "");
    if (!lua_isnoneornil(state, 2)) {
        luaL_checktype(state, 2, LUA_TFUNCTION);
    }
    lua_settop(state, 2);
    sort.order = !lua_isnil(state, 2);
    sort.native = sort.order && lua_iscfunction(state, 2);
    Count(state, sort.sandbox, 1);
    if (size > 1) {
        // Twice the logarithm of the size, and 16.
        int depth = 16;
        for (u32 n = static_cast<u32>(size); n > 1; n >>= 1) {
            depth += 2;
        }
        SortRange(sort, 1, size, depth);
    }
    return 0;
}

} // namespace

namespace ScriptLibrary {

namespace {

// select and error, as the library's: their number argument may be a long text.
int Select(lua_State* state)
{
    const int count = lua_gettop(state);
    if (lua_type(state, 1) == LUA_TSTRING && *lua_tostring(state, 1) == '#') {
        lua_pushinteger(state, count - 1);
        return 1;
    }
    int i = ScriptLibrary::CheckInt(state, 1);
    if (i < 0) {
        i = count + i;
    } else if (i > count) {
        i = count;
    }
    luaL_argcheck(state, 1 <= i, 1, "index out of range");
    return count - i;
}

int Error(lua_State* state)
{
    const int level = ScriptLibrary::OptInt(state, 2, 1);
    lua_settop(state, 1);
    if (lua_isstring(state, 1) && level > 0) {
        luaL_where(state, level);
        lua_pushvalue(state, 1);
        lua_concat(state, 2);
    }
    return lua_error(state);
}

} // namespace

void InstallTables(lua_State* state)
{
    lua_getglobal(state, LUA_TABLIBNAME);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    // The global unpack of Lua 5.1, where the state has it, is table.unpack.
    lua_getfield(state, -1, "unpack");
    lua_getglobal(state, "unpack");
    const bool globalUnpack = !lua_isnil(state, -1) && lua_rawequal(state, -1, -2);
    lua_pop(state, 2);
    lua_getfield(state, -1, "maxn");
    const bool maxn = lua_isfunction(state, -1);
    lua_pop(state, 1);
    static const luaL_Reg functions[] = {
        {"concat", Concat}, {"insert", Insert}, {"pack", Pack},     {"remove", Remove},
        {"sort", Sort},     {"unpack", Unpack}, {nullptr, nullptr},
    };
    luaL_setfuncs(state, functions, 0);
    if (maxn) {
        lua_pushcfunction(state, Maxn);
        lua_setfield(state, -2, "maxn");
    }
    lua_pop(state, 1);
    if (globalUnpack) {
        lua_pushcfunction(state, Unpack);
        lua_setglobal(state, "unpack");
    }
    lua_pushcfunction(state, Select);
    lua_setglobal(state, "select");
    lua_pushcfunction(state, Error);
    lua_setglobal(state, "error");
}

} // namespace ScriptLibrary
