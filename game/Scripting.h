// The Lua host of the game: one Lua 5.2 state with cooperative script threads
// (coroutines resumed once per frame, Wait counting milliseconds of script time),
// native handlers bound to Lua globals and the stack helpers those handlers use.
// Scripting adds the game's functions on top (ScriptBindings.cpp).
#pragma once
#include <map>
#include <vector>

#include "foundation/String.h"
#include "game/ScriptSandbox.h"
#include "game/ScriptStart.h"

struct lua_State;
class GameSession;
class LuaInstance;

// A native handler: reads its arguments and pushes its results through the host's
// stack helpers; returns the number of results.
using LuaHandlerFunction = i32 (*)(void* object, LuaInstance* host);
// A plain native Lua function.
using LuaNativeFunction = int (*)(lua_State* state);

struct LuaHandlerBinding {
    LuaHandlerFunction handler = nullptr;
    void* object = nullptr;
};

class LuaInstance {
public:
    // Creates the state (Init).
    LuaInstance();
    virtual ~LuaInstance();
    // The state, its threads and its handlers belong to one host.
    LuaInstance(const LuaInstance&) = delete;
    LuaInstance& operator=(const LuaInstance&) = delete;

    // Creates the state when there is none: the base, coroutine, string and table
    // libraries only (no loadfile, dofile or binary chunks), the thread functions
    // and the service functions. False when the state cannot be created.
    bool Init();
    // Closes the state and forgets the threads.
    void Close();

    // Loads a text chunk and calls it protected; a load or run error is logged and
    // gives false.
    bool DoFile(const Kelb::String& path);
    bool DoString(const Kelb::String& source);

    // Starts code as a new thread (its first step runs now); returns the thread name
    // (the generated function name when threadName is empty), empty on failure. by says whose
    // the start is; one made while a script runs is the level's whatever by says. A start runs
    // whole or not at all: it is refused before anything of it runs when it finds no room for
    // its thread or the frame spent (refused is then set, when given), and once let in it keeps
    // the room for its thread while its first step runs.
    Kelb::String StartThread(const Kelb::String& text, const Kelb::String& threadName = Kelb::String(),
                             ScriptStart by = ScriptStart::Game, bool* refused = nullptr);
    // Starts the global function functionName as a coroutine held by the global
    // "Thread" + threadName; false when the start failed. The game's start outside a script.
    bool LaunchThread(const Kelb::String& threadName, const Kelb::String& functionName);
    // Whether a start of by would be let in now (room for its thread, the frame not spent for
    // it); with log, a refusal is logged as the start would log it.
    bool CanStart(ScriptStart by, bool log = false);
    // Advances script time by elapsed seconds and resumes every thread once; each resume has
    // its share of the frame's entry, and a thread that spends its share is ended. When the
    // entry is spent before all are reached, the next update begins with those not reached.
    void Update(f32 elapsed);

    // Binds a native handler to the global name (replacing an earlier binding).
    void RegisterHandler(void* object, LuaHandlerFunction handler, const Kelb::String& name);
    void UnregisterHandler(const Kelb::String& name);
    bool HasHandler(const Kelb::String& name) const;
    void RegisterFunction(LuaNativeFunction function, const char* name);

    // Stack helpers: they act on the stack of the calling thread while a handler runs.
    i32 GetTop() const;
    void Pop(i32 count);
    void ClearStack();
    void PushBool(bool value);
    void PushNil();
    void PushInt(i32 value);
    void PushFloat(f32 value);
    void PushString(const Kelb::String& value);
    bool IsNil(i32 index) const;
    bool IsNumber(i32 index) const;
    bool IsString(i32 index) const;
    bool ToBool(i32 index) const;
    f32 ToFloat(i32 index) const;
    // The number truncated toward zero (0 for anything that is no number; saturated
    // at the i32 range).
    i32 ToInt(i32 index) const;
    // Empty when the value is not a string (numbers count as strings, as in Lua).
    Kelb::String ToString(i32 index) const;
    // Empty when the global is no string (or number).
    Kelb::String GetGlobalString(const Kelb::String& name) const;
    void SetGlobalString(const Kelb::String& name, const Kelb::String& value);
    // Pops the top value into the global name.
    void SetGlobalFromTop(const Kelb::String& name);
    void SetGlobalInt(const Kelb::String& name, i32 value);
    void SetGlobalFloat(const Kelb::String& name, f32 value);
    void SetGlobalBool(const Kelb::String& name, bool value);
    void DumpStack() const;

    // Dotted paths (a.b.c: every part but the last names a table).
    bool FunctionExists(const Kelb::String& path);
    // Pushes the table on success.
    bool GetTable(const Kelb::String& path);
    Kelb::String GetVar(const Kelb::String& path);
    bool SetVar(const Kelb::String& path, const Kelb::String& value);
    bool SetVar(const Kelb::String& path, i32 value);
    bool SetVar(const Kelb::String& path, f32 value);

    // name without the "Thread" prefix.
    bool ThreadExists(const Kelb::String& name) const;
    void KillAllThreads();
    u32 ThreadCount() const { return static_cast<u32>(threads.size() - (inPass ? passCursor - passKept : 0)); }
    // The entries between frames (while Update walks them, finished ones are emptied in
    // place until its walk ends).
    const std::vector<Kelb::String>& Threads() const { return threads; }

    // What the scripts of the host may spend (ScriptSandbox, ScriptLimits).
    static constexpr u64 kInstructionBudget = ScriptLimits::kInstructionBudget;
    static constexpr u64 kFrameBudgets = ScriptLimits::kFrameBudgets;
    static constexpr u32 kMaxThreads = ScriptLimits::kMaxThreads;
    static constexpr u64 kMemoryLimit = ScriptLimits::kMemoryLimit;
    void SetInstructionBudget(u64 instructions) { sandbox.SetInstructionBudget(instructions); }
    u64 InstructionBudget() const { return sandbox.InstructionBudget(); }
    // Whether the entries of this frame have spent the allowance: all of it for the game's
    // starts, all but the game's reserve for the level's.
    bool FrameSpent(ScriptStart by = ScriptStart::Game) const { return sandbox.FrameSpent(by == ScriptStart::Level); }
    // The clock that times the entries (the thread's CPU clock unless a test gives its own).
    void SetClock(ScriptSandbox::Clock clock, void* context) { sandbox.SetClock(clock, context); }

    // Seconds of script time.
    f32 TotalTime() const { return totalTime; }
    // The number the global "LuaHandler" holds: unique per host in the process.
    u32 HostId() const { return hostId; }
    lua_State* State() const { return state; }

    // The host of a state (or of one of its coroutines); null for a foreign state.
    static LuaInstance* FromState(lua_State* state);

    // Whose a start of by is: the level's while a script runs or calls the game's functions
    // (also a finalizer that runs between the entries).
    ScriptStart StartOf(ScriptStart by) const
    {
        return sandbox.InEntry() || handlerCalls ? ScriptStart::Level : by;
    }

protected:
    // Whether a start of by finds room for its thread's entry beside the entries and the starts
    // under way; with log, logs the refusal.
    bool ThreadRoom(ScriptStart by, bool log) const;
    // LaunchThread for a start of by (StartOf).
    bool Launch(const Kelb::String& threadName, const Kelb::String& functionName, ScriptStart by);
    // Runs the first step of a start let in (its entry open, its room held) and adds its entry
    // when it waits.
    bool FirstStep(const Kelb::String& threadName, const Kelb::String& functionName);
    // Appends or removes thread entries (the native functions and the update use them).
    void AddThreadEntry(const Kelb::String& name);
    void RemoveThreadEntries(const Kelb::String& name);
    // Sets the global to nil when it holds thread (the coroutine that finished) or another
    // coroutine that has ended; the caller makes sure that no entry still names it.
    void ReleaseThreadGlobal(const Kelb::String& name, const void* thread);
    // Loads text (mode "t") and calls it protected; logs the error.
    bool RunChunk(const char* data, size_t size, const char* chunkName);

    // An entry that Update has moved away from during its pass.
    bool IsHole(u32 index) const { return inPass && index >= passKept && index < passCursor; }

    static int HandlerTrampoline(lua_State* state);
    static int NativeAlert(lua_State* state);
    static int NativeAddThread(lua_State* state);
    static int NativeCreateThread(lua_State* state);
    static int NativeKillThread(lua_State* state);
    static int NativeGetTime(lua_State* state);

    lua_State* state = nullptr;
    // The state created by Init; state differs from it while a handler runs.
    lua_State* mainState = nullptr;
    ScriptSandbox sandbox;
    std::vector<Kelb::String> threads;
    f32 totalTime = 0.0f;
    std::map<Kelb::String, LuaHandlerBinding> handlers;
    u32 hostId = 0;

private:
    // The walk of Update over threads, kept so that entries removed while it runs
    // are skipped and entries added are reached.
    u32 passCursor = 0;
    // Entries before this one are kept; those from here to passCursor are gone.
    u32 passKept = 0;
    // Starts let in whose first step runs: each holds the room of its thread's entry, so that
    // the threads its first step starts cannot take it.
    u32 startsUnderWay = 0;
    // Native handlers (the game's functions) that scripts are calling now.
    u32 handlerCalls = 0;
    u8 inPass = 0;
    u8 currentRemoved = 0;
};

// The game's Lua host: runs "data\game.lua" and binds the 22 game functions, each
// acting on the Level of the owning session.
class Scripting : public LuaInstance {
public:
    Scripting() = default;
    // Closes the state while the bindings can still reach their session (scripts may
    // have finalizers that call game functions).
    ~Scripting() override { Close(); }

    // Stores the session, runs "data\game.lua" from the application folder and binds
    // the game functions.
    void Init(GameSession* owner);
    using LuaInstance::Init;

    GameSession* session = nullptr;
};

// Every occurrence of pattern, left to right without overlap; the inserted text is
// not searched again. An empty pattern changes nothing.
Kelb::String ReplaceAll(const Kelb::String& text, const Kelb::String& pattern, const Kelb::String& replacement);
// The text with every key placeholder ("<Fire>", KeyPlaceholder) replaced by the display name
// of the key bound to that action now.
Kelb::String NameBoundKeys(const Kelb::String& text);
