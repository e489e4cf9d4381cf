// The Lua host: state, libraries, script threads and native handlers.
#include "game/Scripting.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "foundation/ByteBuffer.h"
#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "foundation/FileUtil.h"
#include "foundation/Formatter.h"

namespace {

// Registry key of the host that owns a state (scripts cannot reach the registry).
const char kHostKey = 0;

std::atomic<u32> g_nextHostId {1};

// Numbers the functions made for code started as threads.
std::atomic<u32> g_threadCounter {0};

// A string, or a number written as Lua writes it (not converted in place, which would
// allocate); empty for anything else.
Kelb::String StackText(lua_State* state, int index)
{
    char buffer[kNumberTextSize];
    const char* text = nullptr;
    size_t size = 0;
    return ScriptTextArgument(state, index, buffer, text, size) ? Kelb::String(text, static_cast<u32>(size)) : Kelb::String();
}

// A thread's name is a function's name, which the game keeps no longer than its other names;
// its global and entry have "Thread" before it.
constexpr size_t kMaxThreadName = ScriptLimits::kMaxNameLength;
constexpr size_t kMaxThreadGlobal = kMaxThreadName + 6;

// Raises an error in the script when the string at index is a name longer than limit. Called
// before any object with a destructor is made.
void CheckThreadName(lua_State* state, int index, size_t limit)
{
    size_t length = 0;
    lua_tolstring(state, index, &length);
    if (length > limit) {
        luaL_error(state, "script thread name longer than %d bytes", static_cast<int>(limit));
    }
}

// Stands for the text of a code string in the names of its generated functions.
u32 CodeId(const Kelb::String& code)
{
    u32 hash = 2166136261u;
    for (u32 i = 0; i < code.Length(); ++i) {
        hash = (hash ^ static_cast<u8>(code[i])) * 16777619u;
    }
    return hash;
}

// Script-side helpers of the thread machinery. They keep the library functions they
// use, so a script that replaces a global does not break them.
const char* const kThreadFunctions =
    "do\n"
    "  local resume, status, create, yield, rawget, rawset, tostring, tonumber, error, G_ = coroutine.resume,\n"
    "    coroutine.status, coroutine.create, coroutine.yield, rawget, rawset, tostring, tonumber, error, _G\n"
    "  function LuaContinueThread(co, elapsed)\n"
    "    local ok, value = resume(co, elapsed)\n"
    "    if not ok then _ALERT(tostring(value)) return 1 end\n"
    "    if value == nil or status(co) == 'dead' then return 1 end\n"
    "    return 0\n"
    "  end\n"
    "  function Wait(ticks)\n"
    "    ticks = tonumber(ticks)\n"
    "    if not ticks then error('Wait needs 1 parameter, ms', 2) end\n"
    "    local start = GetTime()\n"
    "    while true do\n"
    "      if GetTime() > start + ticks then return end\n"
    "      yield(1)\n"
    "    end\n"
    "  end\n"
    "  function LuaStartThread(Func, G)\n"
    "    if Func == nil then return 1 end\n"
    "    local co = create(Func)\n"
    "    rawset(G_, G, co)\n"
    "    local ok, value = resume(co, 0)\n"
    "    local ended = not ok or value == nil or status(co) == 'dead'\n"
    "    if ended and rawget(G_, G) == co then rawset(G_, G, nil) end\n"
    "    if not ok then _ALERT(tostring(value)) return 0 end\n"
    "    if ended then return 1 end\n"
    "    return 2\n"
    "  end\n"
    "end\n";

// The chunk name of the functions above: a place in them is the host's, not a script's.
const char* const kThreadChunk = "=(script threads)";

// Logs the error message on top of the stack after prefix, when it is a string.
void LogError(lua_State* state, const char* prefix = "")
{
    if (lua_type(state, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* message = lua_tolstring(state, -1, &length);
        ScriptLog(state, "%s%.*s", prefix, ScriptSandbox::Width(length), message);
    }
}

// The length of the place "(script threads):N:" that an error raised in the host's thread
// functions begins with; 0 for any other message.
size_t HostPlaceLength(const char* message, size_t length)
{
    const size_t name = std::strlen(kThreadChunk + 1);
    if (length <= name + 1 || std::memcmp(message, kThreadChunk + 1, name) != 0 || message[name] != ':') {
        return 0;
    }
    size_t at = name + 1;
    while (at < length && message[at] >= '0' && message[at] <= '9') {
        ++at;
    }
    return at > name + 1 && at < length && message[at] == ':' ? at + 1 : 0;
}

// Writes "source:line:" of the innermost line of a script that the thread runs (or ran, when
// its error left its stack) into place, past the host's own functions; false when it has none.
bool ScriptPlace(lua_State* thread, char (&place)[LUA_IDSIZE + 24])
{
    lua_Debug frame;
    for (int level = 0; lua_getstack(thread, level, &frame); ++level) {
        if (lua_getinfo(thread, "Sl", &frame) && frame.currentline > 0 && std::strcmp(frame.source, kThreadChunk) != 0) {
            std::snprintf(place, sizeof place, "%s:%d:", frame.short_src, frame.currentline);
            return true;
        }
    }
    return false;
}

// Logs the error message on top of the stack after prefix, when it is a string or a number;
// one raised in the host's thread functions (a spent budget) names the place of the thread's
// script instead, when thread (the stack index of the coroutine) has one.
void LogThreadError(lua_State* state, int thread, const char* prefix, const char* suffix = "")
{
    char number[kNumberTextSize];
    const char* text = "";
    size_t length = 0;
    ScriptTextArgument(state, -1, number, text, length);
    char place[LUA_IDSIZE + 24] = "";
    const size_t host = HostPlaceLength(text, length);
    if (host && lua_type(state, thread) == LUA_TTHREAD && ScriptPlace(lua_tothread(state, thread), place)) {
        text += host;
        length -= host;
    }
    ScriptLog(state, "%s%s%.*s%s", prefix, place, ScriptSandbox::Width(length), text, suffix);
}

// Runs body on the state inside a protected call, so that an error there (a failing
// finalizer of the collection an allocation starts, the memory limit) is logged instead
// of ending the program. The top args values are the call's arguments; it leaves results
// values (nils when it failed). The error unwinds past body: it keeps no object with a
// destructor alive while it calls Lua.
template <class Body>
bool Protect(lua_State* state, int args, int results, const Body& body)
{
    struct Task {
        const Body* body;
        int results;
    };
    Task task {&body, results};
    if (!lua_checkstack(state, results + 2)) {
        DebugLog("LuaInstance: the Lua stack cannot grow");
        lua_pop(state, args);
        for (int i = 0; i < results && lua_checkstack(state, 1); ++i) {
            lua_pushnil(state);
        }
        return false;
    }
    lua_pushcfunction(state, [](lua_State* inner) -> int {
        const Task* running = static_cast<const Task*>(lua_touserdata(inner, -1));
        lua_pop(inner, 1);
        (*running->body)(inner);
        return running->results;
    });
    lua_insert(state, -(args + 1));
    lua_pushlightuserdata(state, &task);
    if (lua_pcall(state, args + 1, results, 0) == LUA_OK) {
        return true;
    }
    LogError(state, "LuaInstance: ");
    lua_pop(state, 1);
    for (int i = 0; i < results; ++i) {
        lua_pushnil(state);
    }
    return false;
}

// Globals are read and written raw, so a script's metatable on the global table
// cannot raise an error where the host touches them.
void RawGetGlobal(lua_State* state, const char* name, size_t length)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushlstring(state, name, length);
    lua_rawget(state, -2);
    lua_remove(state, -2);
}

// Pops the top value into the global.
void RawSetGlobal(lua_State* state, const char* name, size_t length)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_insert(state, -2);
    lua_pushlstring(state, name, length);
    lua_insert(state, -2);
    lua_rawset(state, -3);
    lua_pop(state, 1);
}

void GetGlobal(lua_State* state, const char* name, size_t length)
{
    Protect(state, 0, 1, [&](lua_State* inner) { RawGetGlobal(inner, name, length); });
}

void GetGlobal(lua_State* state, const char* name)
{
    GetGlobal(state, name, std::strlen(name));
}

void GetGlobal(lua_State* state, const Kelb::String& name)
{
    GetGlobal(state, name.CStr(), name.Length());
}

void SetGlobal(lua_State* state, const char* name, size_t length)
{
    Protect(state, 1, 0, [&](lua_State* inner) { RawSetGlobal(inner, name, length); });
}

void SetGlobal(lua_State* state, const char* name)
{
    SetGlobal(state, name, std::strlen(name));
}

void SetGlobal(lua_State* state, const Kelb::String& name)
{
    SetGlobal(state, name.CStr(), name.Length());
}

// Pushes the string.
void PushText(lua_State* state, const char* text, size_t length)
{
    Protect(state, 0, 1, [&](lua_State* inner) { lua_pushlstring(inner, text, length); });
}

// Pushes table[name] of the table at index, raw.
void GetField(lua_State* state, int index, const Kelb::String& name)
{
    lua_pushvalue(state, index);
    Protect(state, 1, 1, [&](lua_State* inner) {
        lua_pushlstring(inner, name.CStr(), name.Length());
        lua_rawget(inner, 1);
    });
}

// Pops the top value into table[name] of the table at index, raw.
void SetField(lua_State* state, int index, const Kelb::String& name)
{
    lua_pushvalue(state, index);
    lua_insert(state, -2);
    Protect(state, 2, 0, [&](lua_State* inner) {
        lua_pushlstring(inner, name.CStr(), name.Length());
        lua_insert(inner, -2);
        lua_rawset(inner, 1);
    });
}

// Makes a calling thread the host's state while a native function runs.
class StateScope {
public:
    StateScope(lua_State*& slot, lua_State* state) : m_slot(slot), m_previous(slot) { slot = state; }
    ~StateScope() { m_slot = m_previous; }
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

private:
    lua_State*& m_slot;
    lua_State* m_previous;
};

// Splits "a.b.c" into its parts.
std::vector<Kelb::String> PathParts(const Kelb::String& path)
{
    std::vector<Kelb::String> parts;
    u32 start = 0;
    for (u32 i = 0; i <= path.Length(); ++i) {
        if (i == path.Length() || path[i] == '.') {
            parts.push_back(path.Mid(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Pushes the value at a (possibly dotted) name of a function; nil when there is none.
void PushFunctionAt(lua_State* state, const Kelb::String& functionName)
{
    const std::vector<Kelb::String> parts = PathParts(functionName);
    lua_pushglobaltable(state);
    for (const Kelb::String& part : parts) {
        if (!lua_istable(state, -1)) {
            lua_pop(state, 1);
            lua_pushnil(state);
            break;
        }
        GetField(state, -1, part);
        lua_remove(state, -2);
    }
}

} // namespace

LuaInstance::LuaInstance() : hostId(g_nextHostId++)
{
    Init();
}

LuaInstance::~LuaInstance()
{
    Close();
}

LuaInstance* LuaInstance::FromState(lua_State* state)
{
    if (!state) {
        return nullptr;
    }
    lua_rawgetp(state, LUA_REGISTRYINDEX, &kHostKey);
    void* host = lua_touserdata(state, -1);
    lua_pop(state, 1);
    return static_cast<LuaInstance*>(host);
}

bool LuaInstance::Init()
{
    if (state) {
        return true;
    }
    state = sandbox.NewState();
    if (!state) {
        DebugLog("LuaInstance::Init cannot create a Lua state");
        return false;
    }
    mainState = state;
    lua_pushlightuserdata(state, this);
    lua_rawsetp(state, LUA_REGISTRYINDEX, &kHostKey);

    luaL_requiref(state, "_G", luaopen_base, 1);
    luaL_requiref(state, LUA_COLIBNAME, luaopen_coroutine, 1);
    luaL_requiref(state, LUA_STRLIBNAME, luaopen_string, 1);
    luaL_requiref(state, LUA_TABLIBNAME, luaopen_table, 1);
    lua_settop(state, 0);
    sandbox.Install();

    SetGlobalInt("LuaHandler", static_cast<i32>(hostId));
    RegisterFunction(NativeAlert, "_ALERT");
    RegisterFunction(NativeAddThread, "LuaAddThread");
    RegisterFunction(NativeCreateThread, "CreateThread");
    RegisterFunction(NativeKillThread, "KillThread");
    RegisterFunction(NativeGetTime, "GetTime");
    RunChunk(kThreadFunctions, std::strlen(kThreadFunctions), kThreadChunk);
    return true;
}

void LuaInstance::Close()
{
    sandbox.CloseState();
    state = nullptr;
    mainState = nullptr;
    if (inPass) {
        currentRemoved = 1;
        passCursor = 0;
        passKept = 0;
    }
    threads.clear();
    handlers.clear();
}

bool LuaInstance::RunChunk(const char* data, size_t size, const char* chunkName)
{
    if (!state || sandbox.RefuseEntry()) {
        return false;
    }
    ScriptSandbox::Entry entry(sandbox);
    const int top = lua_gettop(state);
    int result = sandbox.LoadText(state, data, size, chunkName);
    if (result == LUA_OK) {
        result = lua_pcall(state, 0, LUA_MULTRET, 0);
    }
    if (result != LUA_OK) {
        // Past its budget or time a chunk may fail in other ways first (a large allocation
        // is refused): the log names the cause.
        const char* message = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : nullptr;
        if (sandbox.Spent() && !(message && std::strstr(message, ScriptSandbox::kSpentMessage))) {
            ScriptLog(state, "LuaInstance: %s", sandbox.SpentMessage());
        } else {
            LogError(state);
        }
        lua_settop(state, top);
        return false;
    }
    lua_settop(state, top);
    return true;
}

bool LuaInstance::DoFile(const Kelb::String& path)
{
    if (!state) {
        return false;
    }
    ByteBuffer data;
    if (!Win::Util::ReadFile(path, data)) {
        DebugLog("cannot open %s", path.CStr());
        return false;
    }
    const Kelb::String chunkName = "@" + path;
    const u32 mark = Kelb::Convert::ByteOrderMarkLength(data.Data(), data.Size());
    return RunChunk(reinterpret_cast<const char*>(data.Data()) + mark, data.Size() - mark, chunkName.CStr());
}

bool LuaInstance::DoString(const Kelb::String& source)
{
    return RunChunk(source.CStr(), source.Length(), source.CStr());
}

bool LuaInstance::ThreadRoom(ScriptStart by, bool log) const
{
    const u32 most = by == ScriptStart::Game ? kMaxThreads + ScriptLimits::kGameThreads : kMaxThreads;
    if (ThreadCount() + startsUnderWay < most) {
        return true;
    }
    if (log) {
        ScriptLog(state, "LuaInstance: too many script threads (%u); the start is refused", most);
    }
    return false;
}

bool LuaInstance::CanStart(ScriptStart by, bool log)
{
    by = StartOf(by);
    if (!state || !ThreadRoom(by, log)) {
        return false;
    }
    return log ? !sandbox.RefuseEntry(by == ScriptStart::Level) : !sandbox.FrameSpent(by == ScriptStart::Level);
}

namespace {

// Holds the room of a start's thread while its first step runs.
class StartRoom {
public:
    explicit StartRoom(u32& count) : m_count(count) { ++m_count; }
    ~StartRoom() { --m_count; }
    StartRoom(const StartRoom&) = delete;
    StartRoom& operator=(const StartRoom&) = delete;

private:
    u32& m_count;
};

} // namespace

Kelb::String LuaInstance::StartThread(const Kelb::String& text, const Kelb::String& threadName, ScriptStart by,
                                      bool* refused)
{
    by = StartOf(by);
    if (refused) {
        *refused = false;
    }
    if (!state) {
        return Kelb::String();
    }
    if (!CanStart(by, true)) {
        if (refused) {
            *refused = true;
        }
        return Kelb::String();
    }
    // Copying, naming and parsing the code are part of the start's entry: a long level script
    // started often is charged and timed as the scripts are. The copy is made before any Lua
    // runs, which may free the text the caller holds. The room of the thread is held from
    // here on: a finalizer that the parse runs cannot take it either.
    ScriptSandbox::Entry entry(sandbox, by == ScriptStart::Level);
    StartRoom room(startsUnderWay);
    const Kelb::String code = text;
    sandbox.ChargeHostWork(2ull * code.Length());
    const u32 number = ++g_threadCounter;
    const Kelb::String functionName = (Kelb::Formatter("TempThreadFunc_%1%_%2%") % number % CodeId(code)).Result();
    const Kelb::String name = threadName.Length() ? threadName : functionName;

    const Kelb::String chunkName = "=" + functionName;
    if (sandbox.LoadText(state, code.CStr(), code.Length(), chunkName.CStr()) != LUA_OK) {
        LogError(state);
        lua_pop(state, 1);
        return Kelb::String();
    }
    SetGlobal(state, functionName);
    const bool launched = FirstStep(name, functionName);
    // The coroutine keeps the function; the global is not needed any longer.
    lua_pushnil(state);
    SetGlobal(state, functionName);
    return launched ? name : Kelb::String();
}

bool LuaInstance::LaunchThread(const Kelb::String& threadName, const Kelb::String& functionName)
{
    return Launch(threadName, functionName, StartOf(ScriptStart::Game));
}

bool LuaInstance::Launch(const Kelb::String& threadName, const Kelb::String& functionName, ScriptStart by)
{
    // No step of the thread runs when it would find no room: nothing of it is held.
    if (!state || !CanStart(by, true)) {
        return false;
    }
    ScriptSandbox::Entry entry(sandbox, by == ScriptStart::Level);
    StartRoom room(startsUnderWay);
    return FirstStep(threadName, functionName);
}

bool LuaInstance::FirstStep(const Kelb::String& threadName, const Kelb::String& functionName)
{
    const int top = lua_gettop(state);
    GetGlobal(state, "LuaStartThread");
    PushFunctionAt(state, functionName);
    const Kelb::String global = "Thread" + threadName;
    PushText(state, global.CStr(), global.Length());
    // The first step may start threads of its own: they find the room of this one held, and
    // its entry is added in that room once the step has waited.
    const bool ok = lua_pcall(state, 2, 1, 0) == LUA_OK;
    if (!ok) {
        // Stopped past its budget, the step ends in the host's function that resumed it: the
        // coroutine in the global (unless a running thread of the name holds it) tells where.
        const bool held = std::find(threads.begin(), threads.end(), global) != threads.end();
        if (held) {
            lua_pushnil(state);
        } else {
            GetGlobal(state, global);
        }
        lua_insert(state, -2);
        LogThreadError(state, -2, "");
        // A failing first step leaves no coroutine behind.
        if (!held) {
            lua_pushnil(state);
            SetGlobal(state, global);
        }
    } else if (lua_type(state, -1) == LUA_TNUMBER && lua_tonumber(state, -1) == 2) {
        AddThreadEntry(global);
    }
    lua_settop(state, top);
    return ok;
}

void LuaInstance::Update(f32 elapsed)
{
    if (!state || inPass) {
        return;
    }
    totalTime += elapsed;
    sandbox.NewFrame();
    inPass = 1;
    passCursor = 0;
    passKept = 0;
    // One entry for the whole frame, and each thread's resume a share of what it has left:
    // a thread that spends its share is ended, and the threads after it have theirs. Once the
    // whole is spent, the threads not reached yet wait for the next frame.
    ScriptSandbox::Entry entry(sandbox, true);
    std::vector<std::pair<Kelb::String, const void*>> finished;
    while (state && passCursor < threads.size() && !sandbox.Spent()) {
        // A copy: the scripts may remove the entry while it runs.
        const Kelb::String name = threads[passCursor];
        currentRemoved = 0;
        const int top = lua_gettop(state);
        sandbox.BeginShare(static_cast<u32>(threads.size() - passCursor));
        // The coroutine stays below the call: its place names a stop, and it is let go once done.
        GetGlobal(state, name);
        const void* thread = lua_type(state, -1) == LUA_TTHREAD ? lua_topointer(state, -1) : nullptr;
        GetGlobal(state, "LuaContinueThread");
        lua_pushvalue(state, -2);
        lua_pushnumber(state, elapsed);
        bool done = true;
        const int status = lua_pcall(state, 2, 1, 0);
        sandbox.EndShare();
        if (status != LUA_OK) {
            const Kelb::String prefix = "Thread (" + name + ") error ";
            LogThreadError(state, -2, prefix.CStr(), "\n");
        } else {
            const lua_Number result = lua_tonumber(state, -1);
            done = std::isfinite(result) ? std::trunc(result) != 0 : true;
        }
        if (state) {
            lua_settop(state, top);
        }
        if (currentRemoved) {
            continue;
        }
        if (done) {
            finished.push_back({std::move(threads[passCursor]), thread});
        } else if (passKept != passCursor) {
            threads[passKept] = std::move(threads[passCursor]);
        }
        passKept += done ? 0 : 1;
        ++passCursor;
    }
    // The entries not reached go first, so that the next pass goes on where this one stopped
    // and every thread has its turn however many come before it.
    threads.erase(threads.begin() + passKept, threads.begin() + passCursor);
    std::rotate(threads.begin(), threads.begin() + passKept, threads.end());
    inPass = 0;
    currentRemoved = 0;
    passCursor = 0;
    passKept = 0;
    if (!finished.empty()) {
        const std::unordered_set<Kelb::String> running(threads.begin(), threads.end());
        for (const auto& [name, thread] : finished) {
            if (!running.count(name)) {
                ReleaseThreadGlobal(name, thread);
            }
        }
    }
}

void LuaInstance::AddThreadEntry(const Kelb::String& name)
{
    threads.push_back(name);
}

void LuaInstance::RemoveThreadEntries(const Kelb::String& name)
{
    if (!inPass) {
        threads.erase(std::remove(threads.begin(), threads.end(), name), threads.end());
        return;
    }
    // Kept entries before the pass's place, the rest after it; between them nothing.
    u32 write = 0;
    for (u32 i = 0; i < passKept; ++i) {
        if (threads[i] != name) {
            threads[write++] = std::move(threads[i]);
        }
    }
    if (passCursor < threads.size() && threads[passCursor] == name) {
        currentRemoved = 1;
    }
    u32 read = passCursor;
    passKept = write;
    passCursor = write;
    for (; read < threads.size(); ++read) {
        if (threads[read] != name) {
            threads[write++] = std::move(threads[read]);
        }
    }
    threads.resize(write);
}

void LuaInstance::ReleaseThreadGlobal(const Kelb::String& name, const void* thread)
{
    if (!state) {
        return;
    }
    // The coroutine that finished is let go (also one that yielded nothing), or one that has
    // ended; the global may hold something else by now.
    GetGlobal(state, name);
    bool finished = false;
    if (lua_type(state, -1) == LUA_TTHREAD) {
        lua_State* held = lua_tothread(state, -1);
        const int status = lua_status(held);
        finished = lua_topointer(state, -1) == thread ||
                   (status != LUA_YIELD && !(status == LUA_OK && lua_gettop(held) > 0));
    }
    lua_pop(state, 1);
    if (finished) {
        lua_pushnil(state);
        SetGlobal(state, name);
    }
}

void LuaInstance::RegisterHandler(void* object, LuaHandlerFunction handler, const Kelb::String& name)
{
    if (!state || !handler || !name.Length()) {
        return;
    }
    ClearStack();
    const LuaHandlerBinding binding {handler, object};
    handlers["HandlerFunc" + name] = binding;
    Protect(state, 0, 1, [&](lua_State* inner) {
        auto* stored = static_cast<LuaHandlerBinding*>(lua_newuserdata(inner, sizeof(LuaHandlerBinding)));
        *stored = binding;
        lua_pushlightuserdata(inner, this);
        lua_pushcclosure(inner, HandlerTrampoline, 2);
    });
    SetGlobal(state, name);
}

void LuaInstance::UnregisterHandler(const Kelb::String& name)
{
    auto it = handlers.find("HandlerFunc" + name);
    if (it == handlers.end()) {
        return;
    }
    handlers.erase(it);
    if (state) {
        lua_pushnil(state);
        SetGlobal(state, name);
    }
}

bool LuaInstance::HasHandler(const Kelb::String& name) const
{
    return handlers.count("HandlerFunc" + name) != 0;
}

void LuaInstance::RegisterFunction(LuaNativeFunction function, const char* name)
{
    if (!state || !function || !name) {
        return;
    }
    lua_pushcfunction(state, function);
    SetGlobal(state, name);
}

int LuaInstance::HandlerTrampoline(lua_State* caller)
{
    const auto* binding = static_cast<const LuaHandlerBinding*>(lua_touserdata(caller, lua_upvalueindex(1)));
    auto* host = static_cast<LuaInstance*>(lua_touserdata(caller, lua_upvalueindex(2)));
    if (!binding || !host || !binding->handler) {
        return 0;
    }
    ScriptSandbox::Charge(caller);
    i32 results = 0;
    {
        // Handlers raise no Lua error: the count and the state are set back.
        StateScope scope(host->state, caller);
        ++host->handlerCalls;
        results = binding->handler(binding->object, host);
        --host->handlerCalls;
    }
    // A script the handler started may have spent the budget: the caller does not go on.
    if (host->sandbox.Spent()) {
        ScriptSandbox::RaiseSpent(caller);
    }
    const int top = lua_gettop(caller);
    if (results < 0) {
        results = 0;
    }
    return results > top ? top : results;
}

int LuaInstance::NativeAlert(lua_State* caller)
{
    if (lua_gettop(caller) > 0 && lua_type(caller, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(caller, -1, &length);
        ScriptLog(caller, "%.*s", ScriptSandbox::Width(length), text);
    }
    if (lua_gettop(caller) > 0) {
        lua_pop(caller, 1);
    }
    return 0;
}

int LuaInstance::NativeAddThread(lua_State* caller)
{
    LuaInstance* host = FromState(caller);
    if (host && lua_gettop(caller) > 0 && lua_type(caller, -1) == LUA_TSTRING) {
        ScriptSandbox::Charge(caller);
        // A script's own entry, within the scripts' threads beside the rooms that starts hold.
        if (host->ThreadCount() + host->startsUnderWay >= kMaxThreads) {
            luaL_error(caller, "too many script threads (%d)", static_cast<int>(kMaxThreads));
        }
        CheckThreadName(caller, -1, kMaxThreadGlobal);
        host->AddThreadEntry(StackText(caller, -1));
    }
    if (lua_gettop(caller) > 0) {
        lua_pop(caller, 1);
    }
    return 0;
}

int LuaInstance::NativeCreateThread(lua_State* caller)
{
    LuaInstance* host = FromState(caller);
    if (!host) {
        return 0;
    }
    if (lua_gettop(caller) == 0 || lua_type(caller, -1) != LUA_TSTRING) {
        ScriptLog(caller, "CreateThread needs 1 parameter, the name of a global function");
        lua_settop(caller, 0);
        return 0;
    }
    ScriptSandbox::Charge(caller);
    CheckThreadName(caller, -1, kMaxThreadName);
    // A script's own start past the bound is its error, as a name too long is.
    if (!host->ThreadRoom(ScriptStart::Level, false)) {
        luaL_error(caller, "too many script threads (%d)", static_cast<int>(kMaxThreads));
    }
    {
        const Kelb::String name = StackText(caller, -1);
        lua_pop(caller, 1);
        StateScope scope(host->state, caller);
        PushFunctionAt(caller, name);
        const bool function = lua_type(caller, -1) == LUA_TFUNCTION;
        lua_pop(caller, 1);
        if (!function) {
            ScriptLog(caller, "CreateThread called with %s, which names no function", name.CStr());
        } else {
            // A script's own start, also from a finalizer that runs between the entries.
            host->Launch(name, name, ScriptStart::Level);
        }
    }
    // Raised after the objects above are gone.
    if (host->sandbox.Spent()) {
        ScriptSandbox::RaiseSpent(caller);
    }
    return 0;
}

int LuaInstance::NativeKillThread(lua_State* caller)
{
    LuaInstance* host = FromState(caller);
    if (!host) {
        return 0;
    }
    if (lua_gettop(caller) == 0 || lua_type(caller, -1) != LUA_TSTRING) {
        ScriptLog(caller, "KillThread needs 1 parameter, the name of a thread");
        lua_settop(caller, 0);
        return 0;
    }
    ScriptSandbox::Charge(caller);
    // The name stays on the stack while its text is used.
    size_t length = 0;
    const char* text = lua_tolstring(caller, -1, &length);
    // Set through the table, not assembled into source text.
    lua_pushnil(caller);
    SetGlobal(caller, text, length);
    // A longer name names no thread entry.
    if (length <= kMaxThreadGlobal) {
        host->RemoveThreadEntries(Kelb::String(text, static_cast<u32>(length)));
    }
    lua_pop(caller, 1);
    return 0;
}

int LuaInstance::NativeGetTime(lua_State* caller)
{
    LuaInstance* host = FromState(caller);
    lua_pushnumber(caller, host ? static_cast<lua_Number>(host->totalTime * 1000.0f) : 0.0);
    return 1;
}

i32 LuaInstance::GetTop() const
{
    return state ? lua_gettop(state) : 0;
}

void LuaInstance::Pop(i32 count)
{
    if (!state || count <= 0) {
        return;
    }
    const int top = lua_gettop(state);
    lua_settop(state, count >= top ? 0 : top - count);
}

void LuaInstance::ClearStack()
{
    if (state) {
        lua_settop(state, 0);
    }
}

void LuaInstance::PushBool(bool value)
{
    if (state) {
        lua_pushboolean(state, value ? 1 : 0);
    }
}

void LuaInstance::PushNil()
{
    if (state) {
        lua_pushnil(state);
    }
}

void LuaInstance::PushInt(i32 value)
{
    if (state) {
        lua_pushnumber(state, static_cast<lua_Number>(value));
    }
}

void LuaInstance::PushFloat(f32 value)
{
    if (state) {
        lua_pushnumber(state, static_cast<lua_Number>(value));
    }
}

void LuaInstance::PushString(const Kelb::String& value)
{
    if (state) {
        PushText(state, value.CStr(), value.Length());
    }
}

bool LuaInstance::IsNil(i32 index) const
{
    return !state || lua_isnoneornil(state, index);
}

bool LuaInstance::IsNumber(i32 index) const
{
    return state && lua_isnumber(state, index);
}

bool LuaInstance::IsString(i32 index) const
{
    return state && lua_isstring(state, index);
}

bool LuaInstance::ToBool(i32 index) const
{
    return state && lua_toboolean(state, index) != 0;
}

f32 LuaInstance::ToFloat(i32 index) const
{
    return state ? static_cast<f32>(lua_tonumberx(state, index, nullptr)) : 0.0f;
}

i32 LuaInstance::ToInt(i32 index) const
{
    if (!state) {
        return 0;
    }
    const lua_Number value = std::trunc(lua_tonumberx(state, index, nullptr));
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<lua_Number>(std::numeric_limits<i32>::max())) {
        return std::numeric_limits<i32>::max();
    }
    if (value <= static_cast<lua_Number>(std::numeric_limits<i32>::min())) {
        return std::numeric_limits<i32>::min();
    }
    return static_cast<i32>(value);
}

Kelb::String LuaInstance::ToString(i32 index) const
{
    if (!state || !lua_isstring(state, index)) {
        return Kelb::String();
    }
    return StackText(state, index);
}

Kelb::String LuaInstance::GetGlobalString(const Kelb::String& name) const
{
    if (!state) {
        return Kelb::String();
    }
    GetGlobal(state, name);
    Kelb::String value = lua_isstring(state, -1) ? StackText(state, -1) : Kelb::String();
    lua_pop(state, 1);
    return value;
}

void LuaInstance::SetGlobalString(const Kelb::String& name, const Kelb::String& value)
{
    if (state) {
        PushText(state, value.CStr(), value.Length());
        SetGlobal(state, name);
    }
}

void LuaInstance::SetGlobalFromTop(const Kelb::String& name)
{
    if (state && lua_gettop(state) > 0) {
        SetGlobal(state, name);
    }
}

void LuaInstance::SetGlobalInt(const Kelb::String& name, i32 value)
{
    if (state) {
        lua_pushnumber(state, static_cast<lua_Number>(value));
        SetGlobal(state, name);
    }
}

void LuaInstance::SetGlobalFloat(const Kelb::String& name, f32 value)
{
    if (state) {
        lua_pushnumber(state, static_cast<lua_Number>(value));
        SetGlobal(state, name);
    }
}

void LuaInstance::SetGlobalBool(const Kelb::String& name, bool value)
{
    if (state) {
        lua_pushboolean(state, value ? 1 : 0);
        SetGlobal(state, name);
    }
}

void LuaInstance::DumpStack() const
{
    if (!state) {
        return;
    }
    for (int i = lua_gettop(state); i >= 1; --i) {
        DebugLog("Type: (%s)", luaL_typename(state, i));
    }
}

namespace {

// Pushes the table that holds the last part of path; false (stack as before) with the
// log line when a part on the way is no table.
bool PushOwnerTable(lua_State* state, const std::vector<Kelb::String>& parts, const char* operation)
{
    const int top = lua_gettop(state);
    lua_pushglobaltable(state);
    Kelb::String walked;
    for (u32 i = 0; i + 1 < parts.size(); ++i) {
        GetField(state, -1, parts[i]);
        lua_remove(state, -2);
        walked += (i ? "." : "") + parts[i];
        if (!lua_istable(state, -1)) {
            DebugLog("LuaInstance:%s - no table %s", operation, walked.CStr());
            lua_settop(state, top);
            return false;
        }
    }
    return true;
}

} // namespace

bool LuaInstance::FunctionExists(const Kelb::String& path)
{
    if (!state) {
        return false;
    }
    const std::vector<Kelb::String> parts = PathParts(path);
    const int top = lua_gettop(state);
    if (!PushOwnerTable(state, parts, "FunctionExists")) {
        return false;
    }
    GetField(state, -1, parts.back());
    const bool exists = lua_isfunction(state, -1);
    lua_settop(state, top);
    return exists;
}

bool LuaInstance::GetTable(const Kelb::String& path)
{
    if (!state) {
        return false;
    }
    const std::vector<Kelb::String> parts = PathParts(path);
    const int top = lua_gettop(state);
    if (!PushOwnerTable(state, parts, "GetTable")) {
        return false;
    }
    GetField(state, -1, parts.back());
    lua_remove(state, -2);
    if (!lua_istable(state, -1)) {
        DebugLog("LuaInstance:GetTable - no table %s", path.CStr());
        lua_settop(state, top);
        return false;
    }
    return true;
}

Kelb::String LuaInstance::GetVar(const Kelb::String& path)
{
    if (!state) {
        return Kelb::String();
    }
    const std::vector<Kelb::String> parts = PathParts(path);
    const int top = lua_gettop(state);
    if (!PushOwnerTable(state, parts, "GetVar")) {
        return Kelb::String();
    }
    GetField(state, -1, parts.back());
    Kelb::String value = lua_isstring(state, -1) ? StackText(state, -1) : Kelb::String();
    lua_settop(state, top);
    return value;
}

namespace {

template <class Push>
bool SetPathValue(lua_State* state, const Kelb::String& path, Push push)
{
    if (!state) {
        return false;
    }
    const std::vector<Kelb::String> parts = PathParts(path);
    const int top = lua_gettop(state);
    if (!PushOwnerTable(state, parts, "SetVar")) {
        return false;
    }
    push();
    SetField(state, -2, parts.back());
    lua_settop(state, top);
    return true;
}

} // namespace

bool LuaInstance::SetVar(const Kelb::String& path, const Kelb::String& value)
{
    return SetPathValue(state, path, [&] { PushText(state, value.CStr(), value.Length()); });
}

bool LuaInstance::SetVar(const Kelb::String& path, i32 value)
{
    return SetPathValue(state, path, [&] { lua_pushnumber(state, static_cast<lua_Number>(value)); });
}

bool LuaInstance::SetVar(const Kelb::String& path, f32 value)
{
    return SetPathValue(state, path, [&] { lua_pushnumber(state, static_cast<lua_Number>(value)); });
}

bool LuaInstance::ThreadExists(const Kelb::String& name) const
{
    for (u32 i = 0; i < threads.size(); ++i) {
        if (!IsHole(i) && threads[i].Mid(6) == name) {
            return true;
        }
    }
    return false;
}

void LuaInstance::KillAllThreads()
{
    std::vector<Kelb::String> names;
    for (u32 i = 0; i < threads.size(); ++i) {
        if (!IsHole(i)) {
            names.push_back(std::move(threads[i]));
        }
    }
    threads.clear();
    if (inPass) {
        passCursor = 0;
        passKept = 0;
        currentRemoved = 1;
    }
    // Finalizers that run meanwhile may start threads again; those stay.
    if (state) {
        for (const Kelb::String& name : names) {
            lua_pushnil(state);
            SetGlobal(state, name);
        }
    }
}
