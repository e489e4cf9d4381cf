// The sandbox of a host's Lua state: what its scripts may do and spend. The libraries lose
// file access and binary chunks; an instruction budget bounds each entry into the scripts
// and the entries of one frame together; the allocator holds the state to its memory limit;
// the library functions whose work grows with their data are charged first, and no catch of
// an error gives a script control back once its budget is spent.
#pragma once
#include <cstddef>

#include "foundation/String.h"
#include "game/ScriptLimits.h"

struct lua_State;
struct lua_Debug;

class ScriptSandbox {
public:
    ScriptSandbox() = default;
    ScriptSandbox(const ScriptSandbox&) = delete;
    ScriptSandbox& operator=(const ScriptSandbox&) = delete;

    // Creates a state that allocates through the sandbox; null when that fails.
    lua_State* NewState();
    // Restricts the opened libraries of the new state and starts counting its instructions.
    void Install();
    // Closes the state; its finalizers run under a budget like any other entry.
    void CloseState();
    // Lua source that runs finalizers of script tables protected and under the budget.
    static const char* const kFinalizerGuard;

    // The sandbox of a state (or of one of its coroutines).
    static ScriptSandbox* Of(lua_State* state);

    void SetInstructionBudget(u64 instructions) { instructionBudget = instructions; }
    u64 InstructionBudget() const { return instructionBudget; }
    // A new frame: its entries have the whole allowance again.
    void NewFrame();
    // Whether the entries of this frame have spent the allowance.
    bool FrameSpent() const;
    // True (and logged once a frame) when an entry would start with the frame's allowance
    // spent.
    bool RefuseEntry();
    // Whether the running entry has spent what it may run.
    bool Spent() const { return budgetUsed > entryLimit; }

    // Charges a call of a native function (or the given instructions); raises the error
    // when the budget is spent.
    static void Charge(lua_State* caller, u64 cost = ScriptLimits::kCallCost);
    // Raises the error of a spent budget on the calling thread.
    [[noreturn]] static void RaiseSpent(lua_State* caller);

    // One entry into the scripts; the outermost gets a fresh instruction budget.
    class Entry {
    public:
        explicit Entry(ScriptSandbox& sandbox);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        ScriptSandbox& m_sandbox;
    };

private:
    static void* Allocate(void* owner, void* block, size_t oldSize, size_t newSize);
    static int Panic(lua_State* state);
    // Counts Lua instructions against the budget of the running entry.
    static void CountHook(lua_State* state, lua_Debug* debug);
    // pcall, xpcall and coroutine.resume: raise again after the call once the budget is spent.
    static int GuardedCall(lua_State* caller);
    static int GuardedCallDone(lua_State* caller);
    static int GuardedHandler(lua_State* caller);
    // string.find, match, gmatch and gsub: charge the worst case of their matching first.
    static int ChargedMatch(lua_State* caller);
    static int ChargedMatchStep(lua_State* caller);
    // Library functions whose work grows with their data: charge it first.
    static int ChargedCall(lua_State* caller);
    static int ChargedReader(lua_State* caller);
    // Replaces library.name (a global when library is null) by wrapper, a closure over the
    // original function and the name.
    void WrapLibraryFunction(const char* library, const char* name, int (*wrapper)(lua_State*));
    u64 FrameAllowance() const;

    lua_State* main = nullptr;
    // Instructions run in the current entry, and how deep entries are nested.
    u64 budgetUsed = 0;
    u64 instructionBudget = ScriptLimits::kInstructionBudget;
    i32 entryDepth = 0;
    // What the current entry may run: its budget or the rest of the frame's allowance.
    u64 entryLimit = ScriptLimits::kInstructionBudget;
    // Instructions run by the entries since the start of the last frame; whether the
    // refusal of this frame was logged.
    u64 frameUsed = 0;
    u8 frameLogged = 0;
    // Bytes the state holds; whether this entry logged the memory limit.
    u64 memoryUsed = 0;
    u8 memoryLogged = 0;
};

// A string argument, or the text of a number argument written into buffer (not converted in
// place, which would allocate); false for anything else.
constexpr size_t kNumberTextSize = 64;
bool ScriptTextArgument(lua_State* state, int index, char (&buffer)[kNumberTextSize], const char*& text,
                        size_t& length);
