// The sandbox of a host's Lua state: restricted libraries, the instruction budget of entries
// and frames, the capped allocator, the counting of the steps that library functions take, and
// the guarded and charged library functions of the base library.
#include "game/ScriptSandbox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "foundation/DebugLog.h"
#include "game/ScriptLibrary.h"
#include "game/ScriptPatterns.h"

using namespace ScriptLimits;

static_assert(kNumberTextSize >= LUAI_MAXNUMBER2STR + 8, "room for a number's text");

namespace {

// Every spent entry's error begins so; it goes on to name the bound: its steps (the
// instruction budget) or the thread's CPU time.
const char* const kBudgetSpent = "script runs too long without waiting";
const char* const kStepsSpent = "script runs too long without waiting (too many steps)";
const char* const kTimeSpent = "script runs too long without waiting (too much processor time)";

constexpr u64 kNanosPerMs = 1000000;

// The bytes of a new thread's stack: Lua's first stack is twice LUA_MINSTACK slots of a value
// each (a number or a pointer, and its type tag).
constexpr size_t kStackSlot = 16;
static_assert(sizeof(lua_Number) + sizeof(int) <= kStackSlot && sizeof(void*) <= 8, "a stack slot of 16 bytes");
constexpr size_t kFirstStack = 2 * LUA_MINSTACK * kStackSlot;
// A stack shrinks to what its calls use, and never below this; smaller blocks are no stack.
constexpr size_t kLeastStack = LUA_MINSTACK * kStackSlot;

bool MayBeStack(size_t bytes)
{
    return bytes >= kLeastStack && bytes % kStackSlot == 0;
}

u64 Nanos(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<u64>(now.tv_sec) * 1000000000u + static_cast<u64>(now.tv_nsec);
}

// The sandbox whose entry runs on this thread: the signal of its timer ends it.
constinit thread_local ScriptSandbox* t_timed = nullptr;

// Counts the forks of the process: a child has no timer of its parent's, and its thread
// another id.
std::atomic<u32> g_forkGeneration {1};
constinit thread_local i32 t_threadId = 0;
constinit thread_local u32 t_threadGeneration = 0;

i32 ThisThreadId()
{
    static const bool registered = [] {
        return pthread_atfork(nullptr, nullptr, [] { g_forkGeneration.fetch_add(1, std::memory_order_relaxed); }) == 0;
    }();
    (void)registered;
    const u32 generation = g_forkGeneration.load(std::memory_order_relaxed);
    if (t_threadGeneration != generation) {
        t_threadId = static_cast<i32>(syscall(SYS_gettid));
        t_threadGeneration = generation;
    }
    return t_threadId;
}

// The signal of the entries' timers, and its handler installed once.
int TimerSignal()
{
    return SIGRTMIN + 4;
}

void OnTimerSignal(int, siginfo_t*, void*)
{
    if (ScriptSandbox* sandbox = t_timed) {
        sandbox->Interrupt();
    }
}

bool InstallTimerSignal()
{
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = OnTimerSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return sigaction(TimerSignal(), &action, nullptr) == 0;
    }();
    return installed;
}

// Finalizers of script tables run protected, in a coroutine of their own: an error in one
// is logged, not raised inside whatever allocation started the collection, and the
// instruction budget counts them (Lua runs finalizers with hooks off). The table itself
// is not marked for finalization; a private sentinel that dies with it is, and calls the
// __gc its metatable holds at that time, so a __gc changed later runs the same way, and a
// metatable set later without one (or none) disarms it. This is the sentinel's finalizer;
// setmetatable (GuardedSetMetatable) makes the sentinels and keeps their metatable current.
const char* const kSentinelFinalizerSource =
    "local rawget, type, tostring, create, resume = rawget, type, tostring, coroutine.create, coroutine.resume\n"
    "return function(s)\n"
    "  local gc = s[2] and rawget(s[2], '__gc')\n"
    "  if type(gc) == 'function' then\n"
    "    local ok, e = resume(create(gc), s[1])\n"
    "    if not ok then _ALERT(tostring(e)) end\n"
    "  end\n"
    "end\n";

// setmetatable as the library's (its checks, its errors from the script's call), but a
// metatable with a __gc gets the table a sentinel instead, and a table that has one keeps it
// told of its metatable. Upvalues: the sentinels (weak keys: table to sentinel) and the
// sentinels' metatable.
int GuardedSetMetatable(lua_State* state)
{
    const int kind = lua_type(state, 2);
    luaL_checktype(state, 1, LUA_TTABLE);
    luaL_argcheck(state, kind == LUA_TNIL || kind == LUA_TTABLE, 2, "nil or table expected");
    if (luaL_getmetafield(state, 1, "__metatable")) {
        return luaL_error(state, "cannot change a protected metatable");
    }
    lua_settop(state, 2);
    if (kind == LUA_TTABLE) {
        lua_pushliteral(state, "__gc");
        lua_rawget(state, 2);
    } else {
        lua_pushnil(state);
    }
    if (lua_isnil(state, 3)) {
        lua_settop(state, 2);
        lua_pushvalue(state, 1);
        lua_rawget(state, lua_upvalueindex(1));
        if (lua_istable(state, -1)) {
            lua_pushvalue(state, 2);
            lua_rawseti(state, -2, 2);
        }
        lua_settop(state, 2);
        lua_setmetatable(state, 1);
        return 1;
    }
    // Set without its __gc, which is put back at once.
    lua_pushliteral(state, "__gc");
    lua_pushnil(state);
    lua_rawset(state, 2);
    lua_pushvalue(state, 2);
    lua_setmetatable(state, 1);
    lua_pushliteral(state, "__gc");
    lua_pushvalue(state, 3);
    lua_rawset(state, 2);
    lua_pushvalue(state, 1);
    lua_rawget(state, lua_upvalueindex(1));
    if (lua_istable(state, -1)) {
        lua_pushvalue(state, 2);
        lua_rawseti(state, -2, 2);
    } else {
        lua_pop(state, 1);
        lua_pushvalue(state, 1);
        lua_createtable(state, 2, 0);
        lua_pushvalue(state, 1);
        lua_rawseti(state, -2, 1);
        lua_pushvalue(state, 2);
        lua_rawseti(state, -2, 2);
        lua_pushvalue(state, lua_upvalueindex(2));
        lua_setmetatable(state, -2);
        lua_rawset(state, lua_upvalueindex(1));
    }
    lua_settop(state, 1);
    return 1;
}

// Installs GuardedSetMetatable as the global setmetatable.
void InstallGuardedSetMetatable(lua_State* state)
{
    lua_newtable(state);
    lua_newtable(state);
    lua_pushliteral(state, "k");
    lua_setfield(state, -2, "__mode");
    lua_setmetatable(state, -2);
    lua_newtable(state);
    if (luaL_loadstring(state, kSentinelFinalizerSource) != LUA_OK) {
        lua_pop(state, 3);
        return;
    }
    lua_call(state, 0, 1);
    lua_setfield(state, -2, "__gc");
    lua_pushcclosure(state, GuardedSetMetatable, 2);
    lua_setglobal(state, "setmetatable");
}

} // namespace

const char* const ScriptSandbox::kSpentMessage = kBudgetSpent;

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

bool ScriptSandbox::TakeLog(size_t bytes)
{
    if (bytes <= logLeft) {
        logLeft -= bytes;
        return true;
    }
    if (!logNoted) {
        logNoted = 1;
        DebugLog("LuaInstance: the scripts write more than %u KiB to the log at once; their lines are left out "
                 "until it has room again (%u bytes a frame)",
                 kLogAllowance >> 10, kLogRefill);
    }
    return false;
}

bool ScriptSandbox::LogV(const char* format, va_list args)
{
    // A spent allowance leaves the line out unformatted.
    if (!logLeft) {
        return TakeLog(1);
    }
    static thread_local char line[kMaxLogLine + 1];
    const int written = std::vsnprintf(line, sizeof line, format, args);
    if (written < 0) {
        return false;
    }
    size_t length = static_cast<size_t>(written);
    if (length > kMaxLogLine) {
        length = kMaxLogLine;
        std::memcpy(line + length - 3, "...", 3);
    }
    if (!TakeLog(length + 1)) {
        return false;
    }
    return DebugLog("%s", line);
}

bool ScriptLogV(lua_State* state, const char* format, va_list args)
{
    if (ScriptSandbox* sandbox = ScriptSandbox::Of(state)) {
        return sandbox->LogV(format, args);
    }
    char line[kMaxLogLine + 1];
    return std::vsnprintf(line, sizeof line, format, args) >= 0 && DebugLog("%s", line);
}

bool ScriptLog(lua_State* state, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool logged = ScriptLogV(state, format, args);
    va_end(args);
    return logged;
}

int ScriptSandbox::Print(lua_State* caller)
{
    // The texts that the global tostring makes of the arguments, tab between, to standard
    // output.
    char line[kMaxLogLine + 1];
    size_t used = 0;
    const int count = lua_gettop(caller);
    ScriptSandbox* sandbox = Of(caller);
    lua_getglobal(caller, "tostring");
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(caller, -1);
        lua_pushvalue(caller, i);
        lua_call(caller, 1, 1);
        size_t length = 0;
        const char* text = lua_tolstring(caller, -1, &length);
        if (!text) {
            return luaL_error(caller, "'tostring' must return a string to 'print'");
        }
        const size_t room = kMaxLogLine - used;
        if (i > 1 && room) {
            line[used++] = '\t';
        }
        const size_t part = std::min(length, kMaxLogLine - used);
        // A value made text, and what of it is copied.
        if (sandbox) {
            sandbox->Count(caller, 1 + part / kCopyBytesPerStep + (lua_type(caller, i) == LUA_TNUMBER ? kNumberTextSteps : 0));
        }
        std::memcpy(line + used, text, part);
        used += part;
        lua_pop(caller, 1);
    }
    if (!sandbox || sandbox->TakeLog(used + 1)) {
        line[used++] = '\n';
        std::fwrite(line, 1, used, stdout);
        std::fflush(stdout);
    }
    return 0;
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
    stacks.clear();
    stackNext = 0;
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

    // Once the budget is spent, no catch of an error gives a script control back.
    Replace(nullptr, "pcall", Pcall);
    Replace(nullptr, "xpcall", Xpcall);
    Replace(LUA_COLIBNAME, "resume", Resume);
    Replace(LUA_COLIBNAME, "wrap", Wrap);
    // The pattern functions are the sandbox's own, which count their work as they do it.
    ScriptPatterns::Install(state);
    // print writes within the log's bounds; load parses in pieces, each counted.
    lua_pushcfunction(state, Print);
    lua_setglobal(state, "print");
    Replace(nullptr, "load", Load);
    Replace(nullptr, "loadstring", Load);
    Replace(nullptr, "collectgarbage", Collect);
    // After the wrapping of coroutine.resume, which the finalizers of script tables call.
    InstallGuardedSetMetatable(state);
    // The library functions whose work grows with their data are the sandbox's own, and
    // count their steps as they go.
    ScriptLibrary::InstallStrings(state);
    ScriptLibrary::InstallTables(state);
    lua_sethook(state, CountHook, LUA_MASKCOUNT, kCountInterval);
}

void ScriptSandbox::CloseState()
{
    if (main) {
        // Finalizers run now, under a budget like any other entry. The timer's signal waits
        // while the state is freed: its handler would set a hook in freed memory.
        Entry entry(*this);
        sigset_t timerOnly;
        sigset_t previous;
        sigemptyset(&timerOnly);
        sigaddset(&timerOnly, TimerSignal());
        pthread_sigmask(SIG_BLOCK, &timerOnly, &previous);
        lua_close(main);
        main = nullptr;
        running.store(nullptr, std::memory_order_relaxed);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    main = nullptr;
}

void* ScriptSandbox::Allocate(void* owner, void* block, size_t oldSize, size_t newSize)
{
    auto* sandbox = static_cast<ScriptSandbox*>(owner);
    const size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        if (MayBeStack(held)) {
            sandbox->stacks.erase(block);
        }
        std::free(block);
        sandbox->memoryUsed -= held;
        return nullptr;
    }
    // Lua takes a thread (the kind in oldSize) and then its stack, of kFirstStack bytes.
    const bool firstStack = !block && sandbox->stackNext && newSize == kFirstStack;
    if (!block) {
        sandbox->stackNext = 0;
    }
    const bool grows = newSize > held;
    const bool large = grows && newSize - held >= kLargeAllocation;
    const bool charged = grows && sandbox->entryDepth > 0;
    // A refusal makes Lua collect the whole heap and ask again: a loop of refusals is timed
    // too. The reason (a bit) is logged once an entry.
    auto refuse = [sandbox](u8 reason, const char* line) -> void* {
        sandbox->Look();
        if (reason && !(sandbox->memoryLogged & reason)) {
            sandbox->memoryLogged |= reason;
            ScriptLog(sandbox->main, line, static_cast<u32>((reason == 1 ? kMemoryLimit : kMaxAllocation) >> 20));
        }
        return nullptr;
    };
    // A thread's stack grows past the cap to Lua's own bound, which raises "stack overflow" at
    // the call that overflows; the memory limit still holds it.
    const bool stack = block && MayBeStack(held) && sandbox->stacks.count(block);
    if (grows && newSize > kMaxAllocation && !stack) {
        return refuse(2, "LuaInstance: a script asks for more than the %u MiB one allocation may have");
    }
    if (large) {
        sandbox->Look();
    }
    if (charged && large && sandbox->Spent()) {
        return refuse(0, nullptr);
    }
    if (grows && newSize - held > kMemoryLimit - sandbox->memoryUsed) {
        return refuse(1, "LuaInstance: scripts reach the memory limit of %u MiB");
    }
    void* moved = std::realloc(block, newSize);
    if (moved) {
        sandbox->memoryUsed = sandbox->memoryUsed - held + newSize;
        if (charged) {
            sandbox->budgetUsed += (newSize - held) / kBytesPerInstruction;
        }
        if (stack && moved != block) {
            sandbox->stacks.erase(block);
            sandbox->stacks.insert(moved);
        }
    }
    if (moved && firstStack) {
        sandbox->stacks.insert(moved);
    }
    if (!block) {
        sandbox->stackNext = moved && oldSize == LUA_TTHREAD;
    }
    return moved;
}

int ScriptSandbox::Panic(lua_State* state)
{
    size_t length = 0;
    const char* message = lua_type(state, -1) == LUA_TSTRING ? lua_tolstring(state, -1, &length) : "";
    ScriptLog(state, "LuaInstance: unprotected Lua error %.*s", Width(length), message);
    return 0;
}

void ScriptSandbox::RaiseSpent(lua_State* caller)
{
    // Every later instruction of this thread raises again, so that an error handler or a
    // loop around a protected call does not run on.
    lua_sethook(caller, CountHook, LUA_MASKCOUNT, 1);
    const ScriptSandbox* sandbox = Of(caller);
    luaL_error(caller, "%s", sandbox ? sandbox->SpentMessage() : kStepsSpent);
    std::abort(); // luaL_error does not return
}

void ScriptSandbox::CountHook(lua_State* caller, lua_Debug*)
{
    ScriptSandbox* sandbox = Of(caller);
    if (!sandbox) {
        return;
    }
    sandbox->running.store(caller, std::memory_order_relaxed);
    const int interval = lua_gethookcount(caller);
    sandbox->budgetUsed += static_cast<u64>(interval > 0 ? interval : kCountInterval);
    // A signal from here on is seen below; one before has brought this look.
    sandbox->interrupted.store(0, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    sandbox->Look();
    // The entry stays spent until it ends, so the script that holds on is stopped too, not
    // only the thread it happened to call.
    if (sandbox->Spent()) {
        RaiseSpent(caller);
    }
    if (interval != kCountInterval) {
        lua_sethook(caller, CountHook, LUA_MASKCOUNT, kCountInterval);
    }
    // The signal came while the hook was set back: the next instruction looks again.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (sandbox->interrupted.load(std::memory_order_relaxed)) {
        lua_sethook(caller, CountHook, LUA_MASKCOUNT, 1);
    }
}

void ScriptSandbox::Interrupt()
{
    interrupted.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    lua_State* thread = running.load(std::memory_order_relaxed);
    // Between entries the host's own calls run Lua on the main state.
    thread = thread ? thread : main;
    if (thread) {
        lua_sethook(thread, CountHook, LUA_MASKCOUNT, 1);
    }
}

ScriptSandbox::~ScriptSandbox()
{
    if (t_timed == this) {
        t_timed = nullptr;
    }
    if (timerMade && timerGeneration == g_forkGeneration.load(std::memory_order_relaxed)) {
        timer_delete(timer);
    }
}

void ScriptSandbox::SetClock(Clock newClock, void* context)
{
    clock = newClock;
    clockContext = context;
    DisarmTimer();
    lastCpu = CpuNow();
    lastWall = WallNow();
}

u64 ScriptSandbox::CpuNow() const
{
    return clock ? clock(clockContext) : Nanos(CLOCK_THREAD_CPUTIME_ID);
}

u64 ScriptSandbox::WallNow() const
{
    return clock ? clock(clockContext) : Nanos(CLOCK_MONOTONIC);
}

void ScriptSandbox::ArmTimer()
{
    timerArmed = 0;
    if (clock || !InstallTimerSignal()) {
        return;
    }
    const i32 thisThread = ThisThreadId();
    const u32 generation = g_forkGeneration.load(std::memory_order_relaxed);
    if (timerMade && timerGeneration != generation) {
        // Made in the parent: the child does not have it.
        timerMade = 0;
    }
    if (timerMade && timerThread != thisThread) {
        timer_delete(timer);
        timerMade = 0;
    }
    if (!timerMade) {
        sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = TimerSignal();
        event._sigev_un._tid = thisThread;
        if (timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &timer) != 0) {
            // The instruction count still ends the entry.
            static std::atomic<int> logged {0};
            if (!logged.exchange(1)) {
                DebugLog("LuaInstance: no timer on the thread's CPU clock; entries are timed between instructions only");
            }
            return;
        }
        timerMade = 1;
        timerThread = thisThread;
        timerGeneration = generation;
    }
    itimerspec when {};
    const u64 at = std::max<u64>(deadline, 1);
    when.it_value.tv_sec = static_cast<time_t>(at / 1000000000u);
    when.it_value.tv_nsec = static_cast<long>(at % 1000000000u);
    timerArmed = timer_settime(timer, TIMER_ABSTIME, &when, nullptr) == 0 ? 1 : 0;
}

void ScriptSandbox::DisarmTimer()
{
    timerArmed = 0;
    if (timerMade && timerGeneration == g_forkGeneration.load(std::memory_order_relaxed)) {
        const itimerspec off {};
        timer_settime(timer, 0, &off, nullptr);
    }
}

void ScriptSandbox::Charge(lua_State* caller, u64 cost)
{
    ScriptSandbox* sandbox = Of(caller);
    if (!sandbox) {
        return;
    }
    // A call that would work too long at once is not made.
    if (cost > kCallWorkLimit) {
        sandbox->OverBudget(caller);
    }
    sandbox->Count(caller, cost);
}

void ScriptSandbox::OverBudget(lua_State* caller)
{
    // What it would have done is not counted: a thread's share that ends so leaves the rest
    // of the entry to the others.
    if (!stopped) {
        stopped = kStopSteps;
    }
    RaiseSpent(caller);
}

void ScriptSandbox::Settle(lua_State* caller)
{
    sinceLook = 0;
    // The timer's signal says that the deadline has come; without a timer the clock is read.
    if (!timerArmed || interrupted.load(std::memory_order_relaxed)) {
        Look();
    }
    if (Spent()) {
        RaiseSpent(caller);
    }
}

const char* ScriptSandbox::SpentMessage() const
{
    return stopped == kStopTime ? kTimeSpent : kStepsSpent;
}

int ScriptSandbox::Pcall(lua_State* caller)
{
    ScriptSandbox* sandbox = Of(caller);
    if (sandbox && sandbox->Spent()) {
        RaiseSpent(caller);
    }
    luaL_checkany(caller, 1);
    // Room for the status before the results.
    lua_pushnil(caller);
    lua_insert(caller, 1);
    const int status = lua_pcallk(caller, lua_gettop(caller) - 2, LUA_MULTRET, 0, 0, CallDone);
    return FinishCall(caller, status == LUA_OK);
}

int ScriptSandbox::Xpcall(lua_State* caller)
{
    ScriptSandbox* sandbox = Of(caller);
    if (sandbox && sandbox->Spent()) {
        RaiseSpent(caller);
    }
    const int count = lua_gettop(caller);
    luaL_argcheck(caller, count >= 2, 2, "value expected");
    // A handler that is a function is skipped once the entry is spent (it would run without
    // hooks after an error from one); any other value is Lua's to refuse.
    if (lua_isfunction(caller, 2)) {
        lua_pushvalue(caller, 2);
        lua_pushcclosure(caller, GuardedHandler, 1);
        lua_replace(caller, 2);
    }
    // The handler first, then the function and its arguments.
    lua_pushvalue(caller, 1);
    lua_copy(caller, 2, 1);
    lua_replace(caller, 2);
    const int status = lua_pcallk(caller, count - 2, LUA_MULTRET, 1, 0, CallDone);
    return FinishCall(caller, status == LUA_OK);
}

int ScriptSandbox::CallDone(lua_State* caller)
{
    // Back after a yield inside the call: it went well when it ended without an error.
    return FinishCall(caller, lua_getctx(caller, nullptr) == LUA_YIELD);
}

int ScriptSandbox::FinishCall(lua_State* caller, bool ok)
{
    ScriptSandbox* sandbox = Of(caller);
    if (sandbox && sandbox->Spent()) {
        RaiseSpent(caller);
    }
    if (!lua_checkstack(caller, 1)) {
        lua_settop(caller, 0);
        lua_pushboolean(caller, 0);
        lua_pushliteral(caller, "stack overflow");
        return 2;
    }
    lua_pushboolean(caller, ok);
    lua_replace(caller, 1);
    return lua_gettop(caller);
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

int ScriptSandbox::ResumeOn(lua_State* caller, lua_State* co, int args)
{
    if (!lua_checkstack(co, args)) {
        lua_pushliteral(caller, "too many arguments to resume");
        return -1;
    }
    if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
        lua_pushliteral(caller, "cannot resume dead coroutine");
        return -1;
    }
    lua_xmove(caller, co, args);
    ScriptSandbox* sandbox = Of(caller);
    if (sandbox) {
        sandbox->running.store(co, std::memory_order_relaxed);
    }
    const int status = lua_resume(co, caller, args);
    if (sandbox) {
        sandbox->running.store(caller, std::memory_order_relaxed);
        if (sandbox->Spent()) {
            RaiseSpent(caller);
        }
    }
    if (status == LUA_OK || status == LUA_YIELD) {
        const int results = lua_gettop(co);
        if (!lua_checkstack(caller, results + 1)) {
            lua_pop(co, results);
            lua_pushliteral(caller, "too many results to resume");
            return -1;
        }
        lua_xmove(co, caller, results);
        return results;
    }
    lua_xmove(co, caller, 1);
    return -1;
}

int ScriptSandbox::Resume(lua_State* caller)
{
    ScriptSandbox* sandbox = Of(caller);
    if (sandbox && sandbox->Spent()) {
        RaiseSpent(caller);
    }
    lua_State* co = lua_tothread(caller, 1);
    luaL_argcheck(caller, co, 1, "coroutine expected");
    const int results = ResumeOn(caller, co, lua_gettop(caller) - 1);
    if (results < 0) {
        lua_pushboolean(caller, 0);
        lua_insert(caller, -2);
        return 2;
    }
    lua_pushboolean(caller, 1);
    lua_insert(caller, -(results + 1));
    return results + 1;
}

int ScriptSandbox::Wrap(lua_State* caller)
{
    luaL_checktype(caller, 1, LUA_TFUNCTION);
    lua_State* co = lua_newthread(caller);
    lua_pushvalue(caller, 1);
    lua_xmove(caller, co, 1);
    lua_pushcclosure(caller, WrapResume, 1);
    return 1;
}

int ScriptSandbox::WrapResume(lua_State* caller)
{
    lua_State* co = lua_tothread(caller, lua_upvalueindex(1));
    const int results = ResumeOn(caller, co, lua_gettop(caller));
    if (results < 0) {
        // A text is raised on with the place of the call.
        if (lua_isstring(caller, -1)) {
            luaL_where(caller, 1);
            lua_insert(caller, -2);
            lua_concat(caller, 2);
        }
        return lua_error(caller);
    }
    return results;
}

void ScriptSandbox::Replace(const char* library, const char* name, int (*function)(lua_State*))
{
    lua_State* state = main;
    if (library) {
        lua_getglobal(state, library);
    } else {
        lua_pushglobaltable(state);
    }
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, name);
        const bool present = lua_isfunction(state, -1);
        lua_pop(state, 1);
        if (present) {
            lua_pushcfunction(state, function);
            lua_setfield(state, -2, name);
        }
    }
    lua_pop(state, 1);
}

namespace {

// What the parser of load reads: a source text in pieces, or the pieces of a script's reader
// function (at stack index kReaderFunction, each kept at kReaderPiece while it is read).
struct LoadSource {
    const char* data;
    size_t left;
    bool fromFunction;
    bool started;
};
constexpr int kReaderFunction = 1;
constexpr int kReaderPiece = 5;

} // namespace

const char* ScriptSandbox::LoadPiece(lua_State* caller, void* user, size_t* size)
{
    auto* source = static_cast<LoadSource*>(user);
    const char* piece = nullptr;
    *size = 0;
    if (source->fromFunction) {
        luaL_checkstack(caller, 2, "too many nested functions");
        lua_pushvalue(caller, kReaderFunction);
        lua_call(caller, 0, 1);
        if (lua_isnil(caller, -1)) {
            lua_pop(caller, 1);
        } else if (!lua_isstring(caller, -1)) {
            luaL_error(caller, "reader function must return a string");
        } else {
            lua_replace(caller, kReaderPiece);
            piece = lua_tolstring(caller, kReaderPiece, size);
        }
    } else if (source->left) {
        piece = source->data;
        *size = std::min<size_t>(kSourcePiece, source->left);
        source->data += *size;
        source->left -= *size;
    }
    // Each piece is counted as it comes, so that the clock is looked at while the parser works.
    Charge(caller, *size / kCopyBytesPerStep + 1);
    if (!source->started && *size > 0) {
        source->started = true;
        if (piece[0] == LUA_SIGNATURE[0]) {
            // As the library refuses a binary chunk in mode "t".
            lua_pushliteral(caller, "attempt to load a binary chunk (mode is 't')");
            lua_error(caller);
        }
    }
    return piece;
}

int ScriptSandbox::Load(lua_State* caller)
{
    ScriptSandbox* sandbox = Of(caller);
    const int count = lua_gettop(caller);
    size_t length = 0;
    const char* text = lua_tolstring(caller, 1, &length);
    const char* mode = luaL_optstring(caller, 3, "bt");
    LoadSource source {text, length, text == nullptr, false};
    const char* chunkName = nullptr;
    if (text) {
        chunkName = luaL_optstring(caller, 2, text);
    } else {
        chunkName = luaL_optstring(caller, 2, "=(load)");
        luaL_checktype(caller, kReaderFunction, LUA_TFUNCTION);
        lua_settop(caller, kReaderPiece);
    }
    Charge(caller, 1);
    const int status = lua_load(caller, LoadPiece, &source, chunkName, mode);
    if (sandbox && sandbox->Spent()) {
        RaiseSpent(caller);
    }
    if (status != LUA_OK) {
        lua_pushnil(caller);
        lua_insert(caller, -2);
        return 2;
    }
    // The environment given becomes the chunk's first upvalue.
    if (count >= 4) {
        lua_pushvalue(caller, 4);
        if (!lua_setupvalue(caller, -2, 1)) {
            lua_pop(caller, 1);
        }
    }
    return 1;
}

int ScriptSandbox::LoadText(lua_State* state, const char* data, size_t size, const char* chunkName)
{
    LoadSource source {data, size, false, false};
    return lua_load(state, LoadPiece, &source, chunkName, "t");
}

int ScriptSandbox::Collect(lua_State* caller)
{
    ScriptSandbox* sandbox = Of(caller);
    static const char* const kOptions[] = {"stop",       "restart",     "collect",   "count",        "step",
                                           "setpause",   "setstepmul",  "setmajorinc", "isrunning", "generational",
                                           "incremental", nullptr};
    static const int kWhat[] = {LUA_GCSTOP,     LUA_GCRESTART,     LUA_GCCOLLECT,   LUA_GCCOUNT,
                                LUA_GCSTEP,     LUA_GCSETPAUSE,    LUA_GCSETSTEPMUL, LUA_GCSETMAJORINC,
                                LUA_GCISRUNNING, LUA_GCGEN,        LUA_GCINC};
    enum { kCollect = 2, kCount = 3, kStep = 4, kSetPause = 5, kSetStepMul = 6, kIsRunning = 8, kGenerational = 9 };
    const int option = luaL_checkoption(caller, 1, "collect", kOptions);
    int data = static_cast<int>(ScriptLibrary::OptInteger(caller, 2, 0));
    if (sandbox && (option == kCollect || option == kStep)) {
        Charge(caller, sandbox->memoryUsed / kBytesPerInstruction + 1);
    }
    if (option == kCollect) {
        // The cycle under way and then a whole one, in steps with a look at the clock between
        // (the library's collection would sweep the heap at once).
        for (int cycles = 0; cycles < 2;) {
            cycles += lua_gc(caller, LUA_GCSTEP, 0) ? 1 : 0;
            if (sandbox) {
                sandbox->Look();
                if (sandbox->Spent()) {
                    RaiseSpent(caller);
                }
            }
        }
        lua_pushinteger(caller, 0);
        return 1;
    }
    if (option == kGenerational) {
        // Its minor collections sweep the whole heap; the collector stays incremental.
        lua_pushinteger(caller, 0);
        return 1;
    }
    // The pause, the pace and a step are held within bounds.
    if (!lua_isnoneornil(caller, 2) && (option == kSetPause || option == kSetStepMul || option == kStep)) {
        const lua_Number value = lua_tonumber(caller, 2);
        const auto clamp = [value](lua_Number least, lua_Number most) {
            return static_cast<int>(std::isnan(value) ? least : std::min(std::max(value, least), most));
        };
        data = option == kSetPause ? clamp(kMinCollectorPause, kMaxCollectorPace)
               : option == kSetStepMul ? clamp(0, kMaxCollectorPace)
                                       : clamp(0, kMaxCollectorStep);
    }
    const int result = lua_gc(caller, kWhat[option], data);
    if (option == kCount) {
        const int bytes = lua_gc(caller, LUA_GCCOUNTB, 0);
        lua_pushnumber(caller, result + static_cast<lua_Number>(bytes) / 1024);
        lua_pushinteger(caller, bytes);
        return 2;
    }
    if (option == kStep || option == kIsRunning) {
        lua_pushboolean(caller, result);
        return 1;
    }
    lua_pushinteger(caller, result);
    return 1;
}

// The allowance of one frame, saturated for very large budgets.
u64 ScriptSandbox::FrameAllowance() const
{
    return instructionBudget > std::numeric_limits<u64>::max() / kFrameBudgets ? std::numeric_limits<u64>::max()
                                                                             : instructionBudget * kFrameBudgets;
}

void ScriptSandbox::NewFrame()
{
    CloseGap();
    frameUsed = 0;
    frameLogged = 0;
    frameTimeLeft = std::min(frameTimeLeft + kFrameRefillMs * kNanosPerMs, kFrameTimeMs * kNanosPerMs);
    logLeft = std::min<u64>(logLeft + kLogRefill, kLogAllowance);
    if (logLeft == kLogAllowance) {
        logNoted = 0;
    }
}

bool ScriptSandbox::FrameSpent(bool leaveReserve) const
{
    const u64 allowance = FrameAllowance();
    const u64 reserve = leaveReserve ? allowance / kGameReserveShare : 0;
    const u64 timeReserve = leaveReserve ? kGameReserveMs * kNanosPerMs : 0;
    return entryDepth == 0 && (frameUsed >= allowance - reserve || frameTimeLeft <= timeReserve);
}

bool ScriptSandbox::RefuseEntry(bool leaveReserve)
{
    if (!FrameSpent(leaveReserve)) {
        return false;
    }
    if (!frameLogged) {
        frameLogged = 1;
        DebugLog("%s: the scripts of this frame used up their %s, later ones are refused", kBudgetSpent,
                 frameUsed >= FrameAllowance() ? "steps" : "processor time");
    }
    return true;
}

u64 ScriptSandbox::CpuEstimate()
{
    // The CPU time since the last reading is at most the wall time since then; it is read
    // again once that bound may be off by more than kEstimateSlack.
    constexpr u64 kEstimateSlack = kNanosPerMs;
    const u64 wall = WallNow();
    if (wall - lastWall >= kEstimateSlack) {
        lastWall = wall;
        lastCpu = CpuNow();
        return lastCpu;
    }
    return lastCpu + (wall - lastWall);
}

void ScriptSandbox::Look()
{
    if (entryDepth == 0) {
        if (!gapOpen) {
            OpenGap();
        }
        gapLast = CpuEstimate();
    }
    const u64 wall = WallNow();
    if (lastCpu + (wall - lastWall) < deadline) {
        return;
    }
    lastWall = wall;
    lastCpu = CpuNow();
    if (lastCpu >= deadline && !stopped) {
        stopped = kStopTime;
    }
}

void ScriptSandbox::OpenGap()
{
    gapOpen = 1;
    gapStart = CpuEstimate();
    gapLast = gapStart;
    deadline = gapStart + std::min(kEntryTimeMs * kNanosPerMs, frameTimeLeft);
    // Timed as an entry while no entry of another host is.
    if (!t_timed) {
        t_timed = this;
        gapTimed = 1;
        ArmTimer();
    }
}

void ScriptSandbox::CloseGap()
{
    if (gapTimed) {
        gapTimed = 0;
        DisarmTimer();
        if (t_timed == this) {
            t_timed = nullptr;
        }
    }
    if (gapOpen) {
        gapOpen = 0;
        frameTimeLeft -= std::min(gapLast - std::min(gapLast, gapStart), frameTimeLeft);
    }
}

void ScriptSandbox::BeginShare(u32 parts)
{
    parts = std::max<u32>(parts, 1);
    const u64 left = entryLimit > budgetUsed ? entryLimit - budgetUsed : 0;
    limit = budgetUsed + std::max<u64>(left / parts, 1);
    // From a time no earlier than now: the share is not shorter than its part. It may end
    // after the entry's deadline (by kMinShareUs at most), so that a light thread is not ended
    // for the work of those before it; the entry then ends after it.
    const u64 now = CpuEstimate();
    const u64 part = entryDeadline > now ? (entryDeadline - now) / parts : 0;
    deadline = now + std::max<u64>(part, kMinShareUs * 1000);
    stopped = 0;
    ArmTimer();
}

void ScriptSandbox::EndShare()
{
    limit = entryLimit;
    deadline = entryDeadline;
    stopped = 0;
    ArmTimer();
    Look();
}

ScriptSandbox::Entry::Entry(ScriptSandbox& sandbox, bool leaveReserve) : m_sandbox(sandbox)
{
    ScriptSandbox& s = m_sandbox;
    if (s.entryDepth++ == 0) {
        s.CloseGap();
        const u64 allowance = s.FrameAllowance();
        u64 left = allowance > s.frameUsed ? allowance - s.frameUsed : 0;
        u64 timeLeft = s.frameTimeLeft;
        if (leaveReserve) {
            left -= std::min(left, allowance / kGameReserveShare);
            timeLeft -= std::min(timeLeft, kGameReserveMs * kNanosPerMs);
        }
        s.entryLimit = std::min(s.instructionBudget, left);
        s.limit = s.entryLimit;
        s.budgetUsed = 0;
        s.sinceLook = 0;
        s.memoryLogged = 0;
        s.entryStart = s.CpuEstimate();
        s.entryDeadline = s.entryStart + std::min(kEntryTimeMs * kNanosPerMs, timeLeft);
        s.deadline = s.entryDeadline;
        s.stopped = 0;
        if (s.main) {
            lua_sethook(s.main, CountHook, LUA_MASKCOUNT, kCountInterval);
        }
        s.running.store(s.main, std::memory_order_relaxed);
        s.outerTimed = t_timed;
        t_timed = &s;
        s.ArmTimer();
    }
}

ScriptSandbox::Entry::~Entry()
{
    ScriptSandbox& s = m_sandbox;
    if (--s.entryDepth == 0) {
        s.DisarmTimer();
        t_timed = s.outerTimed;
        s.outerTimed = nullptr;
        s.running.store(nullptr, std::memory_order_relaxed);
        const u64 allowance = s.FrameAllowance();
        const u64 used = std::min(std::max<u64>(s.budgetUsed, kEntryCost), allowance);
        s.frameUsed = used > allowance - s.frameUsed ? allowance : s.frameUsed + used;
        const u64 now = s.CpuEstimate();
        s.frameTimeLeft -= std::min(now - std::min(now, s.entryStart), s.frameTimeLeft);
    }
}
