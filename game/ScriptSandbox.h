// The sandbox of a host's Lua state: what its scripts may do and spend. The libraries lose
// file access and binary chunks. Each entry into the scripts, and the entries of one frame
// together, are bounded by counted instructions and by the thread's CPU time; the allocator
// holds the state to its memory limit and one allocation to its cap; the library functions
// whose work grows with their data are the sandbox's own (ScriptLibrary.h) and count their
// steps as they go; and no catch of an error gives a script control back once its entry is
// spent. The limits are in ScriptLimits.h.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <ctime>
#include <unordered_set>

#include "foundation/DebugLog.h"
#include "foundation/String.h"
#include "game/ScriptLimits.h"

struct lua_State;
struct lua_Debug;

class ScriptSandbox {
public:
    ScriptSandbox() = default;
    ~ScriptSandbox();
    ScriptSandbox(const ScriptSandbox&) = delete;
    ScriptSandbox& operator=(const ScriptSandbox&) = delete;

    // The clock entries are timed by: nanoseconds of the thread's CPU time, from any start.
    // Tests give one of their own (null gives the thread's CPU clock back); with one of their
    // own no timer is armed. Set it between entries.
    using Clock = u64 (*)(void* context);
    void SetClock(Clock clock, void* context);
    // From the signal of the running entry's timer, once its time is up: the running Lua
    // thread looks at the clock at its next instruction, however much the instructions before
    // it did. Only sets a hook and a flag, which a signal handler may.
    void Interrupt();

    // Creates a state that allocates through the sandbox; null when that fails.
    lua_State* NewState();
    // Restricts the opened libraries of the new state and starts counting its instructions.
    void Install();
    // Closes the state; its finalizers run under a budget like any other entry.
    void CloseState();
    // What the message of the error that ends a spent entry begins with; the message goes on
    // to name the bound the entry met (SpentMessage).
    static const char* const kSpentMessage;
    // The message of the error that ends the running entry: its steps (the instruction budget)
    // or its processor time.
    const char* SpentMessage() const;

    // The sandbox of a state (or of one of its coroutines).
    static ScriptSandbox* Of(lua_State* state);

    void SetInstructionBudget(u64 instructions) { instructionBudget = instructions; }
    u64 InstructionBudget() const { return instructionBudget; }
    // A new frame: the instruction allowance starts again and the time allowance is refilled.
    void NewFrame();
    // Whether the entries of this frame have spent the allowance (with leaveReserve, all of it
    // but the game's reserve: what the level's entries may spend).
    bool FrameSpent(bool leaveReserve = false) const;
    // True (and logged once a frame) when an entry would start with the frame's allowance
    // spent (with leaveReserve, all but the game's reserve).
    bool RefuseEntry(bool leaveReserve = false);
    // Loads a text chunk (mode "t") for the host in pieces of kSourcePiece bytes, each
    // counted as a script's load counts its pieces, so that parsing a long level script is
    // timed as the scripts are; a spent entry ends the load with its error. Call it inside
    // an entry; the result is lua_load's.
    int LoadText(lua_State* state, const char* data, size_t size, const char* chunkName);
    // Charges the running entry with the host's own work on bytes of a script's data (a copy,
    // a hash) and looks at the clock; a spent entry ends at its next instruction or piece.
    void ChargeHostWork(u64 bytes)
    {
        budgetUsed += bytes / ScriptLimits::kBytesPerInstruction;
        Look();
    }
    // Whether the running entry (or the running share of it) has spent what it may run.
    bool Spent() const { return budgetUsed > limit || stopped; }

    // Limits the running entry to a share of what it has left: its instructions and time
    // divided by parts (kMinShareUs of time at least). EndShare gives the entry back what is
    // left of the whole.
    void BeginShare(u32 parts);
    void EndShare();

    // Writes a line that the scripts caused to the debug log, cut to kMaxLogLine bytes, while
    // the log allowance lasts; false when it is left out.
    bool LogV(const char* format, va_list args);
    // Takes bytes of output from the log allowance; false (noted once) when it has not that many.
    bool TakeLog(size_t bytes);
    // The precision ("%.*s") that reads no more of a text of length bytes than a line holds.
    static int Width(size_t length)
    {
        return static_cast<int>(length < ScriptLimits::kMaxLogLine ? length : ScriptLimits::kMaxLogLine);
    }

    // Counts steps of work against the running entry (or its share), as the count hook counts
    // instructions: a call of a native function (kCallCost), or the work a library function
    // does in C as it goes (a byte copied, an element moved, a comparison made). Once the
    // steps pass what the entry may run, the call ends with the sandbox's error from inside;
    // every kLookSteps steps it looks at the timer's flag (at the clock where no timer runs)
    // and ends once the entry's time is up. A cost of more than kCallWorkLimit at once is
    // refused without being counted.
    static void Charge(lua_State* caller, u64 cost = ScriptLimits::kCallCost);
    // The same on a sandbox found already (ScriptSandbox::Of).
    void Count(lua_State* caller, u64 steps)
    {
        if (steps > Left() || stopped) {
            OverBudget(caller);
        }
        budgetUsed += steps;
        sinceLook += steps;
        if (sinceLook >= ScriptLimits::kLookSteps) {
            Settle(caller);
        }
    }
    // What the running entry (or its share) has left to run.
    u64 Left() const { return limit > budgetUsed ? limit - budgetUsed : 0; }
    // Raises the error of a spent entry on the calling thread.
    [[noreturn]] static void RaiseSpent(lua_State* caller);

    // Whether an entry runs: a start made inside one is the level's (ScriptStart), whatever asked.
    bool InEntry() const { return entryDepth > 0; }

    // One entry into the scripts; the outermost gets a fresh budget and time. The level's
    // entries (leaveReserve: the update of the threads, the level's starts) leave the game's
    // reserve of the frame's allowance.
    class Entry {
    public:
        explicit Entry(ScriptSandbox& sandbox, bool leaveReserve = false);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        ScriptSandbox& m_sandbox;
    };

private:
    static void* Allocate(void* owner, void* block, size_t oldSize, size_t newSize);
    static int Panic(lua_State* state);
    // Counts Lua instructions against the budget of the running entry and looks at the clock.
    static void CountHook(lua_State* state, lua_Debug* debug);
    // Marks the entry spent once its time is up.
    void Look();
    // After kLookSteps steps: looks at the clock when the timer's signal came (or no timer
    // runs), and raises the error when the entry is spent.
    void Settle(lua_State* caller);
    // Steps past what the entry has left: the entry is spent, and the call ends.
    [[noreturn]] void OverBudget(lua_State* caller);
    // A time no earlier than the thread's CPU time now, mostly without reading that clock.
    u64 CpuEstimate();
    // The thread's CPU time (a system call) and the wall clock, which passes at least as fast;
    // both are the test's clock when it gave one.
    u64 CpuNow() const;
    u64 WallNow() const;
    // The timer on the thread's CPU clock that interrupts the running entry (or its share) at
    // its deadline; disarmed between entries.
    void ArmTimer();
    void DisarmTimer();
    // The base and coroutine functions that catch errors or run Lua: each does the library
    // function's work itself, in the one C function the script calls, so that levels, places
    // and limits are the library's; and once the entry is spent, none gives the script
    // control back (the spent budget is raised again, xpcall's handler is skipped).
    static int Pcall(lua_State* caller);
    static int Xpcall(lua_State* caller);
    static int CallDone(lua_State* caller);
    static int FinishCall(lua_State* caller, bool ok);
    static int GuardedHandler(lua_State* caller);
    static int Resume(lua_State* caller);
    static int Wrap(lua_State* caller);
    static int WrapResume(lua_State* caller);
    // Resumes co with args values from the caller's stack, the running thread tracked for the
    // timer's signal; the number of results moved to the caller, or -1 with the error there.
    static int ResumeOn(lua_State* caller, lua_State* co, int args);
    // Lua that runs between entries (finalizers of collections that the host's own calls
    // start) is timed as an entry of its own from its first look; CloseGap charges the frame
    // with it up to its last look.
    void OpenGap();
    void CloseGap();
    // load and loadstring: a source text is parsed in pieces, and a reader's pieces are
    // counted as they come; a binary chunk is refused.
    static int Load(lua_State* caller);
    static const char* LoadPiece(lua_State* caller, void* source, size_t* size);
    // print: as the library's, but each line within the log's bounds, its work counted.
    static int Print(lua_State* caller);
    // collectgarbage: collections run in steps with looks between, within bounds.
    static int Collect(lua_State* caller);
    // Sets library.name (a global when library is null) to function, when the library has it.
    void Replace(const char* library, const char* name, int (*function)(lua_State*));
    u64 FrameAllowance() const;

    lua_State* main = nullptr;
    // Instructions run in the current entry, what it may run (its budget or the rest of the
    // frame's allowance) and what the running share of it may; how deep entries are nested.
    u64 budgetUsed = 0;
    u64 instructionBudget = ScriptLimits::kInstructionBudget;
    u64 entryLimit = ScriptLimits::kInstructionBudget;
    u64 limit = ScriptLimits::kInstructionBudget;
    i32 entryDepth = 0;
    // Instructions charged since the last look at the clock.
    u64 sinceLook = 0;
    // Instructions run by the entries since the start of the last frame; whether the
    // refusal of this frame was logged.
    u64 frameUsed = 0;
    u8 frameLogged = 0;
    // Nanoseconds of the thread's CPU time: when the entry started, when it and its running
    // share must end, the CPU and wall clocks at the last reading of the CPU clock, and what
    // the frame's time allowance holds.
    u64 entryStart = 0;
    u64 entryDeadline = 0;
    u64 deadline = 0;
    u64 lastCpu = 0;
    u64 lastWall = 0;
    u64 frameTimeLeft = ScriptLimits::kFrameTimeMs * 1000000;
    // The entry (or its share) is stopped, and by which bound: kStopSteps (a call would have
    // worked too long at once) or kStopTime (its time is up).
    static constexpr u8 kStopSteps = 1;
    static constexpr u8 kStopTime = 2;
    u8 stopped = 0;
    // Lua running between entries; the CPU clock when it was first and last seen.
    u8 gapOpen = 0;
    u8 gapTimed = 0;
    u64 gapStart = 0;
    u64 gapLast = 0;
    // What is left of the log allowance; whether leaving lines out was noted since it was full.
    u64 logLeft = ScriptLimits::kLogAllowance;
    u8 logNoted = 0;
    // The clock tests give, and its context.
    Clock clock = nullptr;
    void* clockContext = nullptr;
    // The Lua thread that runs now (for the timer's signal), and whether the signal came.
    std::atomic<lua_State*> running {nullptr};
    std::atomic<int> interrupted {0};
    // The sandbox whose entry ran on this thread before this one's began.
    ScriptSandbox* outerTimed = nullptr;
    // The timer of the entries, made on the thread that first ran one (made again on another).
    timer_t timer {};
    u8 timerMade = 0;
    // The timer is set for the running entry's deadline: its signal makes the next look read
    // the clock.
    u8 timerArmed = 0;
    i32 timerThread = 0;
    // The fork generation of the process the timer was made in: a child has none of its
    // parent's timers.
    u32 timerGeneration = 0;
    // The stacks of the state's threads, which grow past the allocation cap up to Lua's own
    // bound (only the memory limit holds them): a thread's stack is the first block taken
    // after the thread itself, and is followed as it moves.
    std::unordered_set<void*> stacks;
    u8 stackNext = 0;
    // Bytes the state holds; which memory refusals this entry logged.
    u64 memoryUsed = 0;
    u8 memoryLogged = 0;
};

// A string argument, or the text of a number argument written into buffer (not converted in
// place, which would allocate); false for anything else.
constexpr size_t kNumberTextSize = 64;
bool ScriptTextArgument(lua_State* state, int index, char (&buffer)[kNumberTextSize], const char*& text,
                        size_t& length);

// Writes a line that a script caused to the debug log through the sandbox of the state (cut
// and within its allowance); a state without one only cuts it. False when it is left out.
bool ScriptLog(lua_State* state, const char* format, ...) KELB_PRINTF_FORMAT(2, 3);
bool ScriptLogV(lua_State* state, const char* format, va_list args);
