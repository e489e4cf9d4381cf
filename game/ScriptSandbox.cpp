// The sandbox of a host's Lua state: restricted libraries, the instruction budget of entries
// and frames, the capped allocator, and the guarded and charged library functions.
#include "game/ScriptSandbox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "foundation/DebugLog.h"

using namespace ScriptLimits;

static_assert(kNumberTextSize >= LUAI_MAXNUMBER2STR + 8, "room for a number's text");

namespace {

const char* const kBudgetSpent = "script runs too long without waiting";

// load and loadstring through this wrapper accept text chunks only.
int TextOnlyLoad(lua_State* state)
{
    const int count = lua_gettop(state);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_pushvalue(state, 1);
    if (count >= 2) {
        lua_pushvalue(state, 2);
    } else {
        lua_pushnil(state);
    }
    lua_pushliteral(state, "t");
    if (count >= 4) {
        lua_pushvalue(state, 4);
        lua_call(state, 4, LUA_MULTRET);
    } else {
        lua_call(state, 3, LUA_MULTRET);
    }
    return lua_gettop(state) - count;
}

// Finalizers of script tables run protected, in a coroutine of their own: an error in one
// is logged, not raised inside whatever allocation started the collection, and the
// instruction budget counts them (Lua runs finalizers with hooks off). The table itself
// is not marked for finalization; a private sentinel that dies with it is, and calls the
// __gc its metatable holds at that time, so a __gc changed later runs the same way.
const char* const kGuardedFinalizersSource =
    "do\n"
    "  local set, rawget, rawset, type, tostring, create, resume, pcall, error = setmetatable, rawget,\n"
    "    rawset, type, tostring, coroutine.create, coroutine.resume, pcall, error\n"
    "  local sentinels = set({}, {__mode = 'k'})\n"
    "  local runner = {__gc = function(s)\n"
    "    local gc = rawget(s[2], '__gc')\n"
    "    if type(gc) == 'function' then\n"
    "      local ok, e = resume(create(gc), s[1])\n"
    "      if not ok then _ALERT(tostring(e)) end\n"
    "    end\n"
    "  end}\n"
    "  setmetatable = function(t, mt)\n"
    "    if type(t) == 'table' and type(mt) == 'table' and rawget(mt, '__gc') ~= nil then\n"
    "      local gc = rawget(mt, '__gc')\n"
    "      rawset(mt, '__gc', nil)\n"
    "      local ok, r = pcall(set, t, mt)\n"
    "      rawset(mt, '__gc', gc)\n"
    "      if not ok then error(r, 2) end\n"
    "      local s = sentinels[t]\n"
    "      if s then s[2] = mt else sentinels[t] = set({t, mt}, runner) end\n"
    "      return r\n"
    "    end\n"
    "    return set(t, mt)\n"
    "  end\n"
    "end\n";

// Where the pattern item at i ends (after its class or set); 0 when it is malformed (the
// matcher raises its error when it reaches it).
size_t PatternClassEnd(const char* p, size_t m, size_t i)
{
    if (p[i] == '%') {
        return i + 1 < m ? i + 2 : 0;
    }
    if (p[i] != '[') {
        return i + 1;
    }
    size_t k = i + 1;
    if (k < m && p[k] == '^') {
        ++k;
    }
    do {
        if (k >= m) {
            return 0;
        }
        if (p[k++] == '%' && k < m) {
            ++k;
        }
    } while (k >= m || p[k] != ']');
    return k + 1;
}

// An upper bound of the steps the backtracking matcher takes to match the pattern at
// one place of a subject of n bytes: every item is charged for its worst case (a
// repetition tries the rest of the pattern after each of up to n + 1 lengths).
double PatternWork(const char* p, size_t m, double n)
{
    // The work from the start is A + B * (work of the rest).
    double a = 0.0;
    double b = 1.0;
    auto step = [&](double own, double rest) {
        a = std::min(a + b * own, 1e30);
        b = std::min(b * rest, 1e30);
    };
    size_t i = 0;
    while (i < m) {
        const char ch = p[i];
        if (ch == '(') {
            i += i + 1 < m && p[i + 1] == ')' ? 2 : 1;
            step(1.0, 1.0);
        } else if (ch == ')') {
            ++i;
            step(1.0, 1.0);
        } else if (ch == '$' && i + 1 == m) {
            ++i;
            step(1.0, 0.0);
        } else if (ch == '%' && i + 1 < m && p[i + 1] == 'b') {
            if (i + 4 > m) {
                break;
            }
            i += 4;
            step(n, 1.0);
        } else if (ch == '%' && i + 1 < m && p[i + 1] == 'f') {
            const size_t set = i + 2;
            const size_t end = set < m && p[set] == '[' ? PatternClassEnd(p, m, set) : 0;
            if (!end) {
                break;
            }
            step(static_cast<double>(end - set), 1.0);
            i = end;
        } else if (ch == '%' && i + 1 < m && p[i + 1] >= '0' && p[i + 1] <= '9') {
            i += 2;
            step(n, 1.0);
        } else {
            const size_t end = PatternClassEnd(p, m, i);
            if (!end) {
                break;
            }
            const double cost = static_cast<double>(end - i);
            const char repeat = end < m ? p[end] : 0;
            if (repeat == '?') {
                step(cost, 2.0);
            } else if (repeat == '*' || repeat == '+') {
                step(n * cost, n + 1.0);
            } else if (repeat == '-') {
                step((n + 1.0) * cost, n + 1.0);
            } else {
                step(cost, 1.0);
                i = end;
                continue;
            }
            i = end + 1;
        }
    }
    return std::min(a + b, 1e30);
}

u64 SaturatedSteps(double steps)
{
    return steps >= 1.8e19 ? std::numeric_limits<u64>::max() : static_cast<u64>(steps);
}

} // namespace

const char* const ScriptSandbox::kFinalizerGuard = kGuardedFinalizersSource;

bool ScriptTextArgument(lua_State* state, int index, char (&buffer)[kNumberTextSize], const char*& text,
                        size_t& length)
{
    if (lua_type(state, index) == LUA_TSTRING) {
        text = lua_tolstring(state, index, &length);
        return true;
    }
    if (lua_type(state, index) == LUA_TNUMBER) {
        const int written = std::snprintf(buffer, sizeof(buffer), LUA_NUMBER_FMT, lua_tonumber(state, index));
        text = buffer;
        length = written > 0 ? static_cast<size_t>(written) : 0;
        return true;
    }
    return false;
}

ScriptSandbox* ScriptSandbox::Of(lua_State* state)
{
    void* sandbox = nullptr;
    if (state && lua_getallocf(state, &sandbox) == Allocate) {
        return static_cast<ScriptSandbox*>(sandbox);
    }
    return nullptr;
}

lua_State* ScriptSandbox::NewState()
{
    memoryUsed = 0;
    main = lua_newstate(Allocate, this);
    if (main) {
        lua_atpanic(main, Panic);
    }
    return main;
}

void ScriptSandbox::Install()
{
    lua_State* state = main;
    // Level scripts come from files: no file access, no binary chunks.
    lua_pushnil(state);
    lua_setglobal(state, "dofile");
    lua_pushnil(state);
    lua_setglobal(state, "loadfile");
    for (const char* name : {"load", "loadstring"}) {
        lua_getglobal(state, name);
        if (lua_isfunction(state, -1)) {
            lua_pushcclosure(state, TextOnlyLoad, 1);
            lua_setglobal(state, name);
        } else {
            lua_pop(state, 1);
        }
    }

    // Once the budget is spent, no catch of an error gives a script control back, and the
    // pattern functions pay for the worst case of their matching first.
    WrapLibraryFunction(nullptr, "pcall", GuardedCall);
    WrapLibraryFunction(nullptr, "xpcall", GuardedCall);
    WrapLibraryFunction(LUA_COLIBNAME, "resume", GuardedCall);
    for (const char* name : {"find", "match", "gmatch", "gsub"}) {
        WrapLibraryFunction(LUA_STRLIBNAME, name, ChargedMatch);
    }
    // So do the library functions whose work grows with their data without allocating.
    for (const char* name : {"load", "loadstring", "tonumber", "print", "collectgarbage", "unpack"}) {
        WrapLibraryFunction(nullptr, name, ChargedCall);
    }
    for (const char* name : {"sort", "insert", "remove", "concat", "unpack"}) {
        WrapLibraryFunction(LUA_TABLIBNAME, name, ChargedCall);
    }
    for (const char* name : {"rep", "byte"}) {
        WrapLibraryFunction(LUA_STRLIBNAME, name, ChargedCall);
    }
    lua_sethook(state, CountHook, LUA_MASKCOUNT, kCountInterval);
}

void ScriptSandbox::CloseState()
{
    if (main) {
        // Finalizers run now, under a budget like any other entry.
        Entry entry(*this);
        lua_close(main);
    }
    main = nullptr;
}

void* ScriptSandbox::Allocate(void* owner, void* block, size_t oldSize, size_t newSize)
{
    auto* sandbox = static_cast<ScriptSandbox*>(owner);
    const size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        sandbox->memoryUsed -= held;
        return nullptr;
    }
    const bool charged = newSize > held && sandbox->entryDepth > 0;
    if (charged && sandbox->Spent() && newSize - held >= kLargeAllocation) {
        return nullptr;
    }
    if (newSize > held && newSize - held > kMemoryLimit - sandbox->memoryUsed) {
        if (!sandbox->memoryLogged) {
            sandbox->memoryLogged = 1;
            DebugLog("LuaInstance: scripts reach the memory limit of %u MiB", static_cast<u32>(kMemoryLimit >> 20));
        }
        return nullptr;
    }
    void* moved = std::realloc(block, newSize);
    if (moved) {
        sandbox->memoryUsed = sandbox->memoryUsed - held + newSize;
        if (charged) {
            sandbox->budgetUsed += (newSize - held) / kBytesPerInstruction;
        }
    }
    return moved;
}

int ScriptSandbox::Panic(lua_State* state)
{
    DebugLog("LuaInstance: unprotected Lua error %s", lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : "");
    return 0;
}

void ScriptSandbox::RaiseSpent(lua_State* caller)
{
    // Every later instruction of this thread raises again, so that an error handler or a
    // loop around a protected call does not run on.
    lua_sethook(caller, CountHook, LUA_MASKCOUNT, 1);
    luaL_error(caller, kBudgetSpent);
    std::abort(); // luaL_error does not return
}

void ScriptSandbox::CountHook(lua_State* caller, lua_Debug*)
{
    ScriptSandbox* sandbox = Of(caller);
    if (!sandbox) {
        return;
    }
    const int interval = lua_gethookcount(caller);
    sandbox->budgetUsed += static_cast<u64>(interval > 0 ? interval : kCountInterval);
    // The budget stays spent until the entry ends, so the script that holds on is stopped
    // too, not only the thread it happened to call.
    if (sandbox->Spent()) {
        RaiseSpent(caller);
    }
    if (interval != kCountInterval) {
        lua_sethook(caller, CountHook, LUA_MASKCOUNT, kCountInterval);
    }
}

void ScriptSandbox::Charge(lua_State* caller, u64 cost)
{
    ScriptSandbox* sandbox = Of(caller);
    if (!sandbox) {
        return;
    }
    sandbox->budgetUsed = cost > sandbox->entryLimit ? sandbox->entryLimit + 1 : sandbox->budgetUsed + cost;
    if (sandbox->Spent()) {
        RaiseSpent(caller);
    }
}

int ScriptSandbox::GuardedCall(lua_State* caller)
{
    ScriptSandbox* sandbox = Of(caller);
    if (sandbox && sandbox->Spent()) {
        RaiseSpent(caller);
    }
    // The message handler of xpcall runs without hooks when the error comes from the
    // budget: then it is skipped.
    const char* which = lua_tostring(caller, lua_upvalueindex(2));
    if (which && std::strcmp(which, "xpcall") == 0 && lua_gettop(caller) >= 2) {
        lua_pushvalue(caller, 2);
        lua_pushcclosure(caller, GuardedHandler, 1);
        lua_replace(caller, 2);
    }
    lua_pushvalue(caller, lua_upvalueindex(1));
    lua_insert(caller, 1);
    lua_callk(caller, lua_gettop(caller) - 1, LUA_MULTRET, 0, GuardedCallDone);
    return GuardedCallDone(caller);
}

int ScriptSandbox::GuardedHandler(lua_State* caller)
{
    ScriptSandbox* sandbox = Of(caller);
    if (sandbox && sandbox->Spent()) {
        return lua_gettop(caller);
    }
    const int args = lua_gettop(caller);
    lua_pushvalue(caller, lua_upvalueindex(1));
    lua_insert(caller, 1);
    lua_call(caller, args, LUA_MULTRET);
    return lua_gettop(caller);
}

int ScriptSandbox::GuardedCallDone(lua_State* caller)
{
    ScriptSandbox* sandbox = Of(caller);
    if (sandbox && sandbox->Spent()) {
        RaiseSpent(caller);
    }
    return lua_gettop(caller);
}

void ScriptSandbox::WrapLibraryFunction(const char* library, const char* name, int (*wrapper)(lua_State*))
{
    lua_State* state = main;
    if (library) {
        lua_getglobal(state, library);
    } else {
        lua_pushglobaltable(state);
    }
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, name);
        if (lua_isfunction(state, -1)) {
            lua_pushstring(state, name);
            lua_pushcclosure(state, wrapper, 2);
            lua_setfield(state, -2, name);
        } else {
            lua_pop(state, 1);
        }
    }
    lua_pop(state, 1);
}

int ScriptSandbox::ChargedMatch(lua_State* caller)
{
    ScriptSandbox* sandbox = Of(caller);
    const char* which = lua_tostring(caller, lua_upvalueindex(2));
    const bool gmatch = which && std::strcmp(which, "gmatch") == 0;
    char subjectText[kNumberTextSize];
    char patternText[kNumberTextSize];
    const char* subject = nullptr;
    const char* pattern = nullptr;
    size_t n = 0;
    size_t m = 0;
    double work = 0.0;
    if (sandbox && which && ScriptTextArgument(caller, 1, subjectText, subject, n) &&
        ScriptTextArgument(caller, 2, patternText, pattern, m)) {
        const double length = static_cast<double>(n);
        const bool find = std::strcmp(which, "find") == 0;
        bool plain = find && lua_toboolean(caller, 4);
        if (find && !plain) {
            plain = true;
            for (size_t i = 0; i < m && plain; ++i) {
                plain = std::strchr("^$*+?.([%-", pattern[i]) == nullptr || pattern[i] == 0;
            }
        }
        const bool anchored = !gmatch && m > 0 && pattern[0] == '^';
        if (plain) {
            work = (length + 1.0) * (static_cast<double>(m) + 1.0);
        } else if (gmatch) {
            // Charged at each step of the iteration, from where it stands.
            work = PatternWork(pattern, m, length);
        } else {
            work = (anchored ? 1.0 : length + 1.0) * PatternWork(pattern + (anchored ? 1 : 0), m - (anchored ? 1 : 0), length);
            if (lua_type(caller, 3) == LUA_TSTRING && std::strcmp(which, "gsub") == 0) {
                work += (length + 1.0) * static_cast<double>(lua_rawlen(caller, 3));
            }
        }
        if (!gmatch) {
            Charge(caller, SaturatedSteps(work));
        }
    }
    const int args = lua_gettop(caller);
    lua_pushvalue(caller, lua_upvalueindex(1));
    lua_insert(caller, 1);
    lua_call(caller, args, LUA_MULTRET);
    if (gmatch && sandbox && lua_gettop(caller) >= 1 && lua_isfunction(caller, 1)) {
        lua_settop(caller, 1);
        lua_pushnumber(caller, static_cast<lua_Number>(n));
        lua_pushnumber(caller, work);
        lua_pushcclosure(caller, ChargedMatchStep, 3);
    }
    return lua_gettop(caller);
}

namespace {

// The number of places from i to j (Lua's negative places count from the end) within a
// sequence of the given length.
double PlaceCount(lua_State* state, int first, double firstDefault, int last, double lastDefault, double length)
{
    double i = lua_type(state, first) == LUA_TNUMBER ? lua_tonumber(state, first) : firstDefault;
    double j = lua_type(state, last) == LUA_TNUMBER ? lua_tonumber(state, last) : lastDefault;
    i = i < 0 ? length + i + 1 : i;
    j = j < 0 ? length + j + 1 : j;
    return std::isfinite(i) && std::isfinite(j) && j >= i ? j - i + 1.0 : 0.0;
}

double TextLength(lua_State* state, int index)
{
    return lua_type(state, index) == LUA_TSTRING ? static_cast<double>(lua_rawlen(state, index)) : 0.0;
}

} // namespace

int ScriptSandbox::ChargedCall(lua_State* caller)
{
    ScriptSandbox* sandbox = Of(caller);
    const char* which = lua_tostring(caller, lua_upvalueindex(2));
    if (sandbox && which) {
        const auto is = [which](const char* name) { return std::strcmp(which, name) == 0; };
        const double size = lua_type(caller, 1) == LUA_TTABLE ? static_cast<double>(lua_rawlen(caller, 1)) : 0.0;
        double work = 0.0;
        if (is("load") || is("loadstring")) {
            work = TextLength(caller, 1);
            if (lua_type(caller, 1) == LUA_TFUNCTION) {
                // Each piece the reader gives is charged as it comes.
                lua_pushvalue(caller, 1);
                lua_pushcclosure(caller, ChargedReader, 1);
                lua_replace(caller, 1);
            }
        } else if (is("tonumber")) {
            work = TextLength(caller, 1);
        } else if (is("print")) {
            for (int i = 1; i <= lua_gettop(caller); ++i) {
                work += TextLength(caller, i) + 1.0;
            }
        } else if (is("collectgarbage")) {
            const char* option = lua_type(caller, 1) == LUA_TSTRING ? lua_tostring(caller, 1) : "collect";
            if (std::strcmp(option, "collect") == 0 || std::strcmp(option, "step") == 0) {
                work = static_cast<double>(sandbox->memoryUsed / kBytesPerInstruction);
            }
        } else if (is("sort")) {
            work = size * std::log2(size + 2.0) * 2.0;
        } else if (is("insert") || is("remove")) {
            work = size;
        } else if (is("concat")) {
            work = PlaceCount(caller, 3, 1.0, 4, size, size);
        } else if (is("unpack")) {
            work = PlaceCount(caller, 2, 1.0, 3, size, size);
        } else if (is("rep")) {
            work = lua_type(caller, 2) == LUA_TNUMBER ? std::max(lua_tonumber(caller, 2), 0.0) : 0.0;
        } else if (is("byte")) {
            const double first = lua_type(caller, 2) == LUA_TNUMBER ? lua_tonumber(caller, 2) : 1.0;
            work = std::min(PlaceCount(caller, 2, 1.0, 3, first, TextLength(caller, 1)), TextLength(caller, 1));
        }
        Charge(caller, SaturatedSteps(work) + 1);
    }
    const int args = lua_gettop(caller);
    lua_pushvalue(caller, lua_upvalueindex(1));
    lua_insert(caller, 1);
    lua_call(caller, args, LUA_MULTRET);
    return lua_gettop(caller);
}

int ScriptSandbox::ChargedReader(lua_State* caller)
{
    lua_settop(caller, 0);
    lua_pushvalue(caller, lua_upvalueindex(1));
    lua_call(caller, 0, 1);
    Charge(caller, SaturatedSteps(TextLength(caller, 1)) + 1);
    return 1;
}

int ScriptSandbox::ChargedMatchStep(lua_State* caller)
{
    lua_settop(caller, 0);
    // The library's iterator keeps the place it goes on from as its third value.
    const double n = lua_tonumber(caller, lua_upvalueindex(2));
    double from = 0.0;
    if (lua_getupvalue(caller, lua_upvalueindex(1), 3)) {
        from = lua_type(caller, -1) == LUA_TNUMBER ? lua_tonumber(caller, -1) : 0.0;
        lua_pop(caller, 1);
    }
    const double starts = from >= 0.0 && from <= n ? n - from + 1.0 : n + 1.0;
    Charge(caller, SaturatedSteps(starts * lua_tonumber(caller, lua_upvalueindex(3))));
    lua_pushvalue(caller, lua_upvalueindex(1));
    lua_call(caller, 0, LUA_MULTRET);
    return lua_gettop(caller);
}

// The allowance of one frame, saturated for very large budgets.
u64 ScriptSandbox::FrameAllowance() const
{
    return instructionBudget > std::numeric_limits<u64>::max() / kFrameBudgets ? std::numeric_limits<u64>::max()
                                                                             : instructionBudget * kFrameBudgets;
}

void ScriptSandbox::NewFrame()
{
    frameUsed = 0;
    frameLogged = 0;
}

bool ScriptSandbox::FrameSpent() const
{
    return entryDepth == 0 && frameUsed >= FrameAllowance();
}

bool ScriptSandbox::RefuseEntry()
{
    if (!FrameSpent()) {
        return false;
    }
    if (!frameLogged) {
        frameLogged = 1;
        DebugLog("%s: the scripts of this frame used up their time, later ones are refused", kBudgetSpent);
    }
    return true;
}

ScriptSandbox::Entry::Entry(ScriptSandbox& sandbox) : m_sandbox(sandbox)
{
    if (m_sandbox.entryDepth++ == 0) {
        const u64 allowance = m_sandbox.FrameAllowance();
        const u64 left = allowance > m_sandbox.frameUsed ? allowance - m_sandbox.frameUsed : 0;
        m_sandbox.entryLimit = std::min(m_sandbox.instructionBudget, left);
        m_sandbox.budgetUsed = 0;
        m_sandbox.memoryLogged = 0;
        if (m_sandbox.main) {
            lua_sethook(m_sandbox.main, CountHook, LUA_MASKCOUNT, kCountInterval);
        }
    }
}

ScriptSandbox::Entry::~Entry()
{
    if (--m_sandbox.entryDepth == 0) {
        const u64 allowance = m_sandbox.FrameAllowance();
        // Each entry costs at least one count interval, so that the allowance also bounds
        // how many short entries one frame makes.
        const u64 used = std::min(std::max<u64>(m_sandbox.budgetUsed, kCountInterval), allowance);
        m_sandbox.frameUsed = used > allowance - m_sandbox.frameUsed ? allowance : m_sandbox.frameUsed + used;
    }
}
