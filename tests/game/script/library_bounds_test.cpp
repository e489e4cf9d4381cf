// The sandbox's own string and table functions count their work as they do it: a hostile
// call ends inside the call, with the sandbox's error naming the bound it met (its steps on a
// clock that stands still, so that only the counts decide; its processor time on the real
// clock, when the steps are many more than it could take), and honest use of them runs. Every
// function a level script reaches is accounted for.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/LogCapture.h"
#include "game/Scripting.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

struct TestClock {
    static u64 Read(void* context) { return static_cast<TestClock*>(context)->now; }
    u64 now = 1;
};

const char* const kSteps = "script runs too long without waiting (too many steps)";
const char* const kTime = "script runs too long without waiting (too much processor time)";

// Far above what an entry may take, also in the sanitizer build on a loaded machine: it only
// catches a call that holds on.
constexpr std::chrono::seconds kHangGuard {30};

class LibraryBoundsTest : public ::testing::Test {
protected:
    i32 Count(const std::string& part) const
    {
        i32 n = 0;
        for (const std::string& line : log.Lines()) {
            n += line.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }
    std::string Text(const char* name) { return lua.GetVar(name).CStr(); }

    // Frames enough to refill the time that the scripts of a frame may spend.
    void Rest()
    {
        for (u64 frame = 0; frame * ScriptLimits::kFrameRefillMs <= ScriptLimits::kFrameTimeMs; ++frame) {
            lua.Update(0.0f);
        }
    }

    // The code, run as a chunk in a frame of its own, ends with the error naming the bound,
    // logged once, within the guard; the host goes on.
    void ExpectEnded(const std::string& code, const char* bound)
    {
        SCOPED_TRACE(code);
        Rest();
        log.Clear();
        lua.SetGlobalInt("done", 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(lua.DoString(code.c_str()));
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
        EXPECT_EQ(Count(bound), 1) << (log.Lines().empty() ? std::string() : log.Lines().back());
        EXPECT_EQ(Count("script runs too long without waiting"), 1);
        EXPECT_EQ(lua.GetVar("done"), "0");
        Rest();
        EXPECT_TRUE(lua.DoString("after = 1"));
    }

    // A test's clock lives on its stack; the host, which reads the clock until it is closed,
    // outlives it.
    void TearDown() override { lua.SetClock(nullptr, nullptr); }

    Kelb::LogCapture log;
    LuaInstance lua;
};

// Calls that freeze plain Lua inside one C function, ended by their counts.
TEST_F(LibraryBoundsTest, HostileCallsEndInsideTheCallByTheirSteps)
{
    TestClock frozen;
    lua.SetClock(TestClock::Read, &frozen);
    // A tenth of the game's budget, so that the test is quick: what is counted decides.
    lua.SetInstructionBudget(LuaInstance::kInstructionBudget / 10);
    const std::string longLength = "local t = setmetatable({}, {__len = function() return 2^30 end}) ";
    for (const std::string& code : {
             // Counts and positions written as text are what the library takes them for.
             longLength + "table.remove(t, '1') done = 1",
             longLength + "table.insert(t, '1', 0) done = 1",
             longLength + "table.insert(t, 1, 0) done = 1",
             longLength + "table.remove(t, 1) done = 1",
             std::string("local s = (''):rep('2147483647') done = 1"),
             std::string("local s = string.rep('', 2^31 - 1, '') done = 1"),
             // A length that answers differently the second time is read once.
             std::string("local n = 0 local t = setmetatable({}, {__len = function() n = n + 1 return n == 1 and 2^30 or 1 end})\n"
                         "table.insert(t, 1, 0) done = 1"),
             // Sorting a length of nothing with an order that takes anything.
             longLength + "table.sort(t, function(a, b) return false end) done = 1",
             longLength + "table.sort(t, rawequal) done = 1",
             // Each is within what one call may do; in a loop they spend the budget.
             std::string("local s = string.rep('aB', 2^20) while true do s:upper() s:reverse() end"),
             std::string("local t = {} for i = 1, 20000 do t[i] = i * 1.5 end while true do table.concat(t, ',') end"),
             std::string("local t = {} for i = 1, 2^16 do t[i] = i end while true do table.insert(t, 1, 0) table.remove(t, 1) end"),
             std::string("local t = {} for i = 1, 2^16 do t[i] = i end while true do table.sort(t) end"),
             std::string("local s = string.rep('\\1', 2^19) while true do string.format('%q', s) end"),
             std::string("local t = {} for i = 1, 2^16 do t[i] = '65' end while true do string.char(table.unpack(t)) end"),
             std::string("local s = string.rep('1', 2^20) while true do tonumber(s, 16) end"),
         }) {
        ExpectEnded(code, kSteps);
    }
}

// table.remove at the front of a table whose elements live in the hash part moves each of
// them, counted as it moves them; the same in the array part.
TEST_F(LibraryBoundsTest, ElementsMovedAreCountedWhateverPartHoldsThem)
{
    TestClock frozen;
    lua.SetClock(TestClock::Read, &frozen);
    // A constructor with explicit keys puts them in the hash part.
    const std::string make = "local parts = {} for i = 1, 60000 do parts[i] = '[' .. i .. ']=' .. i end\n"
                             "hashed = load('return {' .. table.concat(parts, ',') .. '}')()\n"
                             "arrayed = {} for i = 1, 60000 do arrayed[i] = i end";
    for (const char* name : {"hashed", "arrayed"}) {
        SCOPED_TRACE(name);
        // Fewer steps than the elements it moves: ended.
        lua.SetInstructionBudget(LuaInstance::kInstructionBudget);
        Rest();
        ASSERT_TRUE(lua.DoString(make.c_str()));
        lua.SetInstructionBudget(50000);
        Rest();
        log.Clear();
        EXPECT_FALSE(lua.DoString((std::string("table.remove(") + name + ", 1)").c_str()));
        EXPECT_EQ(Count(kSteps), 1);
        // With room for them, it moves them all.
        lua.SetInstructionBudget(LuaInstance::kInstructionBudget);
        Rest();
        ASSERT_TRUE(lua.DoString(make.c_str()));
        Rest();
        ASSERT_TRUE(lua.DoString((std::string("local t = ") + name + " local first = table.remove(t, 1)\n"
                                  "ok = first .. ' ' .. t[1] .. ' ' .. #t .. ' ' .. tostring(t[60000])").c_str()));
        EXPECT_EQ(Text("ok"), "1 2 59999 nil");
    }
}

// A length read once, as the library reads it: a __len that answers 2^30 from its second
// reading on does not matter.
TEST_F(LibraryBoundsTest, ALengthIsReadOnce)
{
    ASSERT_TRUE(lua.DoString("local n = 0 local t = setmetatable({1, 2}, {__len = function() n = n + 1 return n == 1 and 2 or 2^30 end})\n"
                             "table.insert(t, 1, 0) readings = n"));
    EXPECT_EQ(Text("readings"), "1");
}

// The collector's pace and pause given as texts are clamped as the numbers are.
TEST_F(LibraryBoundsTest, TheCollectorsSettingsAsTextsAreClampedAsNumbers)
{
    ASSERT_TRUE(lua.DoString("collectgarbage('setstepmul', '1e9') stepmul = collectgarbage('setstepmul', 200)\n"
                             "collectgarbage('setpause', '0') pause = collectgarbage('setpause', 200)\n"
                             "collectgarbage('setpause', ' 5 ') low = collectgarbage('setpause', 200)\n"
                             "collectgarbage('step', '1e9')\n"
                             "local ok, e = pcall(function() collectgarbage('setpause', 'x') end) refused = tostring(ok) .. ' ' .. e"));
    EXPECT_EQ(Text("stepmul"), "1000");
    EXPECT_EQ(Text("pause"), "100");
    EXPECT_EQ(Text("low"), "100");
    EXPECT_NE(Text("refused").find("bad argument #2 to 'collectgarbage' (number expected, got string)"), std::string::npos)
        << Text("refused");
}

// An order made up as the sort asks (McIlroy's adversary) makes a quicksort compare its
// elements some n^2 / 4 times, the library's among them; the sandbox's sort compares them
// O(n log n) times, and sorts them.
TEST_F(LibraryBoundsTest, AnAdversaryOfQuicksortIsSortedInFewComparisons)
{
    const char* const adversary =
        "local n = ...\n"
        "local gas, value, frozen, candidate, compared = n + 1, {}, 0, nil, 0\n"
        "for i = 1, n do value[i] = gas end\n"
        "local t = {} for i = 1, n do t[i] = i end\n"
        "table.sort(t, function(x, y)\n"
        "  compared = compared + 1\n"
        "  if value[x] == gas and value[y] == gas then\n"
        "    if x == candidate then value[x] = frozen else value[y] = frozen end\n"
        "    frozen = frozen + 1\n"
        "  end\n"
        "  if value[x] == gas then candidate = x elseif value[y] == gas then candidate = y end\n"
        "  return value[x] < value[y]\n"
        "end)\n"
        "for i = 2, n do if value[t[i - 1]] > value[t[i]] then return -1 end end\n"
        "return compared\n";
    // The library, on a size it takes seconds for at most.
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    ASSERT_EQ(luaL_loadstring(plain, adversary), LUA_OK);
    lua_pushinteger(plain, 3000);
    ASSERT_EQ(lua_pcall(plain, 1, 1, 0), LUA_OK);
    const double library = lua_tonumber(plain, -1);
    lua_close(plain);
    EXPECT_GT(library, 3000.0 * 3000.0 / 8.0);
    // The sandbox's, on that size and a larger one.
    // The order function's own instructions are many for each comparison.
    lua.SetInstructionBudget(20 * LuaInstance::kInstructionBudget);
    for (const int n : {3000, 50000}) {
        SCOPED_TRACE(n);
        TestClock frozen;
        lua.SetClock(TestClock::Read, &frozen);
        Rest();
        ASSERT_TRUE(lua.DoString((std::string("compared = load([==[") + adversary + "]==])(" + std::to_string(n) + ")").c_str()))
            << (log.Lines().empty() ? std::string() : log.Lines().back());
        const double ours = std::stod(Text("compared"));
        EXPECT_GT(ours, 0.0);
        EXPECT_LT(ours, 16.0 * n * std::log2(n));
    }
}

// Honest use at the sizes scripts have, on a clock that stands still: the counts let them run.
TEST_F(LibraryBoundsTest, HonestUseRuns)
{
    const struct {
        const char* what;
        const char* code;
        const char* result;
    } cases[] = {
        {"12,000 appends and pops through a list class",
         "local List = {} List.__index = List\n"
         "function List:push(v) table.insert(self, v) end function List:pop() return table.remove(self) end\n"
         "local l = setmetatable({}, List) for i = 1, 12000 do l:push(i) end\n"
         "local s = 0 for i = 1, 12000 do s = s + l:pop() end r = s .. ' ' .. #l",
         "72006000 0"},
        {"a concatenation of 20,000 numbers",
         "local t = {} for i = 1, 20000 do t[i] = i / 4 end r = #table.concat(t, ',')", "135562"},
        {"a sort of 100,000 numbers",
         "local t, s = {}, 7 for i = 1, 100000 do s = (s * 1103515245 + 12345) % 2147483648 t[i] = s % 1000000 end\n"
         "table.sort(t) local ok = 1 for i = 2, #t do if t[i - 1] > t[i] then ok = 0 end end r = ok .. ' ' .. #t",
         "1 100000"},
        {"a sort of 20,000 texts with an order function",
         "local t = {} for i = 1, 20000 do t[i] = 'k' .. (i * 7919) % 20000 end\n"
         "table.sort(t, function(a, b) return a > b end) r = t[1] .. ' ' .. t[20000]",
         "k9999 k0"},
        {"a repetition to 3 MiB", "r = #string.rep('abcdefgh', 3 * 2^17, '')", "3145728"},
        {"a repetition to 2 MiB with a separator", "r = #string.rep('abc', 2^19, '-')", "2097151"},
        {"case and reversal of 1 MiB", "local s = string.rep('aBc', 2^18) r = #s:upper():lower():reverse()", "786432"},
        {"a byte loop over 100 KB", "local s = string.rep('abcd', 25000) local n = 0 for i = 1, #s do n = n + s:byte(i) end r = n",
         "9850000"},
        {"substrings of every token of 100 KB",
         "local s = string.rep('word ', 20000) local n, at = 0, 1\n"
         "while at <= #s do n = n + #s:sub(at, at + 3) at = at + 5 end r = n",
         "80000"},
        {"10,000 formatted lines", "local t = {} for i = 1, 10000 do t[i] = string.format('%5d %-8s %6.2f %q', i, 'x', i / 3, 'a\\n') end\n"
                                  "r = #table.concat(t, '\\n')",
         "287000"},
        {"an unpack of 10,000", "local t = {} for i = 1, 10000 do t[i] = i end r = select('#', table.unpack(t))", "10000"},
    };
    TestClock frozen;
    lua.SetClock(TestClock::Read, &frozen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rest();
        log.Clear();
        lua.SetGlobalString("r", "");
        EXPECT_TRUE(lua.DoString(c.code));
        EXPECT_EQ(Text("r"), c.result);
        EXPECT_EQ(Count("script runs too long without waiting"), 0);
    }
}

// With steps to spare, a call that holds on in C is ended by the entry's processor time, from
// inside the call (the real clock and its timer), and the error says so.
TEST_F(LibraryBoundsTest, ACallThatHoldsOnEndsInsideByItsTime)
{
    lua.SetInstructionBudget(u64(1) << 50);
    const std::string longLength = "local t = setmetatable({}, {__len = function() return 2^30 end}) ";
    for (const std::string& code : {
             std::string("local s = (''):rep(2^31 - 1) done = 1"),
             longLength + "table.insert(t, 1, 0) done = 1",
             longLength + "table.sort(t, function(a, b) return false end) done = 1",
             std::string("local s = string.rep('aB', 2^20) while true do s:upper() end"),
             // A set of megabytes read at every place tried, a number of megabytes of text.
             std::string("local s, set = ('a'):rep(10000), '[' .. ('b'):rep(4e6) .. ']' s:find(set) done = 1"),
             std::string("local s, set = ('a'):rep(10000), '[' .. ('b'):rep(4e6) .. ']' for x in s:gmatch('%f' .. set) do end done = 1"),
             std::string("local n, t = (' '):rep(2^22 - 64) .. '1', {1} while true do table.remove(t, n) t[1] = 1 end"),
         }) {
        ExpectEnded(code, kTime);
    }
}

// Every function a level script reaches is the sandbox's own (which counts its work), a
// wrapper of the sandbox, a function of the host, or the library's own, whose work is
// constant or bounded as an instruction's (ScriptLibrary.h); the string methods are the string
// library's.
TEST_F(LibraryBoundsTest, EveryFunctionAScriptReachesIsAccountedFor)
{
    // The sandbox's own (ScriptStrings.cpp, ScriptTables.cpp, the pattern functions) and its
    // wrappers (ScriptSandbox.cpp).
    const std::set<std::string> counted = {
        "string.byte", "string.char", "string.rep", "string.sub", "string.upper", "string.lower",
        "string.reverse", "string.format", "string.dump", "string.find", "string.match", "string.gmatch",
        "string.gsub", "table.insert", "table.remove", "table.concat", "table.sort", "table.unpack",
        "table.pack", "table.maxn", "unpack", "tonumber", "print", "load", "loadstring", "collectgarbage",
        "pcall", "xpcall", "coroutine.resume", "coroutine.wrap", "setmetatable", "select", "error",
    };
    // The library's own: constant, or bounded as one instruction is.
    const std::set<std::string> constant = {
        "string.len", "tostring", "type", "rawlen", "rawequal", "rawget", "rawset", "next", "pairs",
        "ipairs", "getmetatable", "assert", "coroutine.create", "coroutine.running", "coroutine.status",
        "coroutine.yield",
    };
    // The host's.
    const std::set<std::string> host = {"_ALERT", "LuaAddThread", "CreateThread", "KillThread", "GetTime",
                                        "LuaContinueThread", "Wait", "LuaStartThread"};
    // The functions of a plain state's libraries that a level's state has: by name, the C
    // function of each.
    const auto functions = [](lua_State* state) {
        std::map<std::string, const void*> found;
        for (const char* library : {"_G", "string", "table", "coroutine"}) {
            lua_getglobal(state, library);
            lua_pushnil(state);
            while (lua_next(state, -2)) {
                if (lua_type(state, -2) == LUA_TSTRING && lua_isfunction(state, -1)) {
                    const std::string name = std::string(library) == "_G" ? lua_tostring(state, -2)
                                                                          : std::string(library) + "." + lua_tostring(state, -2);
                    found[name] = lua_iscfunction(state, -1) ? reinterpret_cast<const void*>(lua_tocfunction(state, -1))
                                                             : lua_topointer(state, -1);
                }
                lua_pop(state, 1);
            }
            lua_pop(state, 1);
        }
        return found;
    };
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    const std::map<std::string, const void*> library = functions(plain);
    lua_close(plain);
    const std::map<std::string, const void*> level = functions(lua.State());
    ASSERT_GT(level.size(), 40u);
    for (const auto& [name, function] : level) {
        SCOPED_TRACE(name);
        const int kinds = int(counted.count(name)) + int(constant.count(name)) + int(host.count(name));
        EXPECT_EQ(kinds, 1);
        const auto plainOne = library.find(name);
        if (constant.count(name)) {
            ASSERT_NE(plainOne, library.end());
            EXPECT_EQ(function, plainOne->second);
        } else if (counted.count(name) && plainOne != library.end()) {
            EXPECT_NE(function, plainOne->second);
        }
    }
    // Every function of those libraries is reached but for file access; the string methods are
    // the string library.
    for (const auto& [name, function] : library) {
        if (name.find('.') != std::string::npos || counted.count(name) || constant.count(name)) {
            EXPECT_TRUE(level.count(name)) << name;
        }
    }
    EXPECT_FALSE(level.count("dofile"));
    EXPECT_FALSE(level.count("loadfile"));
    ASSERT_TRUE(lua.DoString("same = tostring(getmetatable('').__index == string)"));
    EXPECT_EQ(Text("same"), "true");
}

} // namespace
