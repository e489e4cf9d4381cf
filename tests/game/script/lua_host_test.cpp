// The Lua host: libraries, running code, script threads with Wait in script time,
// errors, and native handlers that act on the calling thread's stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "foundation/FileUtil.h"
#include "foundation/LogCapture.h"
#include "game/Scripting.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

// A clock of the sandbox that the test moves: nanoseconds that pass only when "Spend" (or
// the test) says so.
struct TestClock {
    static u64 Read(void* context) { return static_cast<TestClock*>(context)->now; }
    u64 now = 1;
};

class LuaHostTest : public ::testing::Test {
protected:
    // A global read back as a number (0 when it is none).
    f32 Number(const char* name)
    {
        return lua.GetVar(name).Length() ? std::stof(lua.GetVar(name).CStr()) : 0.0f;
    }
    std::string Text(const char* name) { return lua.GetVar(name).CStr(); }
    i32 Count(const std::string& part) const
    {
        i32 n = 0;
        for (const std::string& line : log.Lines()) {
            n += line.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    // Each code fails with the budget's message, in a frame of its own (a frame's entries
    // together have only a few budgets); a fresh frame follows.
    template <size_t N>
    void ExpectEachRunsOutOfBudget(const char* const (&codes)[N])
    {
        for (const char* code : codes) {
            lua.Update(0.0f);
            log.Clear();
            EXPECT_FALSE(lua.DoString(code)) << code;
            EXPECT_TRUE(log.Contains("script runs too long without waiting")) << code;
        }
        lua.Update(0.0f);
    }

    // Runs code that never ends, as a chunk and as a thread, each in a host of its own: it
    // must be stopped with the budget's message, logged once, and the frames after it run
    // scripts as before.
    void ExpectStoppedAndTheFramesGoOn(const std::string& code)
    {
        for (const bool asThread : {false, true}) {
            LuaInstance host;
            log.Clear();
            const auto start = std::chrono::steady_clock::now();
            if (asThread) {
                ASSERT_TRUE(host.StartThread(("Wait(0) " + code).c_str()).Length()) << code;
                host.Update(1.0f / 60.0f);
                EXPECT_EQ(host.ThreadCount(), 0u) << code;
            } else {
                EXPECT_FALSE(host.DoString(code.c_str())) << code;
            }
            EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard) << code;
            EXPECT_EQ(Count("script runs too long without waiting"), 1) << code;
            host.Update(1.0f / 60.0f);
            ASSERT_TRUE(host.StartThread("while true do ticks = (ticks or 0) + 1 Wait(0) end").Length()) << code;
            for (int frame = 0; frame < 3; ++frame) {
                host.Update(1.0f / 60.0f);
            }
            EXPECT_EQ(host.GetVar("ticks"), "4") << code;
        }
    }

    // Frames enough to refill the time that the scripts of a frame may spend.
    static void Rest(LuaInstance& host)
    {
        for (u64 frame = 0; frame * ScriptLimits::kFrameRefillMs <= ScriptLimits::kFrameTimeMs; ++frame) {
            host.Update(0.0f);
        }
    }

    // Far above the time an entry may take, also in the sanitizer build on a loaded machine:
    // it only catches a case that holds on.
    static constexpr std::chrono::seconds kHangGuard {30};

    // A test's clock lives on its stack; the host, which reads the clock until it is closed,
    // outlives it.
    void TearDown() override { lua.SetClock(nullptr, nullptr); }

    Kelb::LogCapture log;
    LuaInstance lua;
};

TEST_F(LuaHostTest, OpensOnlyTheFourLibrariesAndNoFileOrBinaryLoading)
{
    ASSERT_TRUE(lua.DoString("r = {}\n"
                             "for _, n in ipairs({'io','os','math','debug','package','require','dofile','loadfile'}) do\n"
                             "  r[#r+1] = n .. '=' .. type(_G[n])\n"
                             "end\n"
                             "libs = type(coroutine) .. type(string) .. type(table) .. type(print)\n"
                             "result = table.concat(r, ' ')"));
    EXPECT_EQ(Text("result"), "io=nil os=nil math=nil debug=nil package=nil require=nil dofile=nil loadfile=nil");
    EXPECT_EQ(Text("libs"), "tabletabletablefunction");

    // Text chunks still load; binary chunks are refused by every way in.
    ASSERT_TRUE(lua.DoString("f = load('return 7')\n seven = f()\n"
                             "local blob = string.dump(function() return 1 end)\n"
                             "local g, message = load(blob)\n"
                             "binary = tostring(g) .. ' ' .. tostring(message ~= nil)\n"
                             "if loadstring then local h = loadstring(blob) ; viaLoadstring = tostring(h) else viaLoadstring = 'nil' end\n"
                             "local e = load('return x', 'chunk', 'bt', {x = 5})\n"
                             "withEnv = e()"));
    EXPECT_EQ(Number("seven"), 7.0f);
    EXPECT_EQ(Text("binary"), "nil true");
    EXPECT_EQ(Text("viaLoadstring"), "nil");
    EXPECT_EQ(Number("withEnv"), 5.0f);
    EXPECT_FALSE(lua.DoString(Kelb::String("\x1bLua", 4)));
}

TEST_F(LuaHostTest, EachHostHasItsOwnIdentityNumber)
{
    LuaInstance other;
    EXPECT_NE(lua.HostId(), other.HostId());
    EXPECT_EQ(Number("LuaHandler"), static_cast<f32>(lua.HostId()));
    EXPECT_EQ(LuaInstance::FromState(lua.State()), &lua);
    EXPECT_EQ(LuaInstance::FromState(other.State()), &other);
    // A script that overwrites the global does not change which host the functions find.
    ASSERT_TRUE(lua.DoString("LuaHandler = 12345"));
    lua.StartThread("Wait(10)", "W");
    EXPECT_EQ(lua.ThreadCount(), 1u);
    EXPECT_EQ(other.ThreadCount(), 0u);
}

TEST_F(LuaHostTest, RunErrorsAreLoggedWithTheirMessageAndReportFalse)
{
    EXPECT_TRUE(lua.DoString("x = 1"));
    EXPECT_FALSE(lua.DoString("error('broken on purpose')"));
    EXPECT_TRUE(log.Contains("broken on purpose"));
    EXPECT_FALSE(lua.DoString("this is not lua"));
    EXPECT_EQ(lua.GetTop(), 0);

    const std::filesystem::path file = std::filesystem::temp_directory_path() / "lua_host_test_dofile.lua";
    ASSERT_TRUE(Win::Util::WriteFile(file.string(), Kelb::String("fromFile = 42")));
    EXPECT_TRUE(lua.DoFile(file.string()));
    EXPECT_EQ(Number("fromFile"), 42.0f);
    std::filesystem::remove(file);
    EXPECT_FALSE(lua.DoFile(file.string()));
}

TEST_F(LuaHostTest, AThreadWithoutWaitRunsToItsEndAtOnce)
{
    const Kelb::String name = lua.StartThread("done = 1");
    EXPECT_TRUE(name.Length());
    EXPECT_EQ(Number("done"), 1.0f);
    EXPECT_EQ(lua.ThreadCount(), 0u);
    // A thread that returns a value is finished too.
    lua.StartThread("return 5");
    EXPECT_EQ(lua.ThreadCount(), 0u);
    lua.Update(0.1f);
    EXPECT_FALSE(log.Contains("error"));
}

TEST_F(LuaHostTest, WaitCountsMillisecondsOfScriptTime)
{
    lua.StartThread("step = 1\nWait(250)\nstep = 2", "Waiter");
    EXPECT_EQ(Number("step"), 1.0f);
    ASSERT_EQ(lua.ThreadCount(), 1u);
    EXPECT_EQ(lua.Threads()[0], "ThreadWaiter");
    EXPECT_TRUE(lua.ThreadExists("Waiter"));

    lua.Update(0.1f);
    lua.Update(0.1f);
    EXPECT_EQ(Number("step"), 1.0f);
    EXPECT_EQ(lua.ThreadCount(), 1u);
    lua.Update(0.1f);
    EXPECT_EQ(Number("step"), 2.0f);
    EXPECT_EQ(lua.ThreadCount(), 0u);
    EXPECT_NEAR(lua.TotalTime(), 0.3f, 1e-5f);
    ASSERT_TRUE(lua.DoString("now = GetTime()"));
    EXPECT_NEAR(Number("now"), 300.0f, 0.01f);
}

TEST_F(LuaHostTest, AThreadStartedDuringAFrameSeesThatFramesTime)
{
    lua.Update(1.0f);
    lua.StartThread("Wait(100)\nreached = GetTime()");
    lua.Update(0.05f);
    EXPECT_EQ(Number("reached"), 0.0f);
    lua.Update(0.06f);
    EXPECT_NEAR(Number("reached"), 1110.0f, 0.01f);
}

TEST_F(LuaHostTest, AnErrorAfterAWaitIsReportedOnceAndTheThreadDropped)
{
    lua.StartThread("Wait(0)\nerror('after the wait')", "Bad");
    lua.StartThread("while true do Wait(0) ticks = (ticks or 0) + 1 end", "Good");
    ASSERT_EQ(lua.ThreadCount(), 2u);
    for (int i = 0; i < 5; ++i) {
        lua.Update(0.1f);
    }
    EXPECT_EQ(Count("after the wait"), 1);
    EXPECT_EQ(lua.ThreadCount(), 1u);
    EXPECT_FALSE(lua.ThreadExists("Bad"));
    EXPECT_EQ(Number("ticks"), 5.0f);
}

TEST_F(LuaHostTest, AnErrorInTheFirstStepIsReportedOnce)
{
    const Kelb::String name = lua.StartThread("error('first step')");
    EXPECT_EQ(Count("first step"), 1);
    EXPECT_EQ(lua.ThreadCount(), 0u);
    lua.Update(0.1f);
    EXPECT_EQ(Count("first step"), 1);
    // Code that does not compile starts nothing.
    EXPECT_EQ(lua.StartThread("if then"), Kelb::String());
}

TEST_F(LuaHostTest, AYieldWithoutValueCountsAsFinished)
{
    lua.StartThread("coroutine.yield(1)\ncoroutine.yield()\nafter = 1", "Y");
    EXPECT_EQ(lua.ThreadCount(), 1u);
    lua.Update(0.1f);
    EXPECT_EQ(lua.ThreadCount(), 0u);
    lua.Update(0.1f);
    EXPECT_EQ(Number("after"), 0.0f);
    EXPECT_FALSE(log.Contains("error"));
}

TEST_F(LuaHostTest, KillThreadStopsByTheThreadGlobalOnly)
{
    ASSERT_TRUE(lua.DoString("function Loop() while true do n = (n or 0) + 1 Wait(0) end end\nCreateThread('Loop')"));
    ASSERT_EQ(lua.ThreadCount(), 1u);
    EXPECT_EQ(lua.Threads()[0], "ThreadLoop");
    lua.Update(0.1f);
    EXPECT_EQ(Number("n"), 2.0f);

    // The bare function name only clears the function's global.
    ASSERT_TRUE(lua.DoString("KillThread('Loop') loopType = type(Loop)"));
    EXPECT_EQ(Text("loopType"), "nil");
    lua.Update(0.1f);
    EXPECT_EQ(Number("n"), 3.0f);
    EXPECT_EQ(lua.ThreadCount(), 1u);

    ASSERT_TRUE(lua.DoString("KillThread('ThreadLoop')"));
    EXPECT_EQ(lua.ThreadCount(), 0u);
    lua.Update(0.1f);
    EXPECT_EQ(Number("n"), 3.0f);
    EXPECT_FALSE(log.Contains("error"));
}

TEST_F(LuaHostTest, AThreadWhoseGlobalNoLongerHoldsItIsDroppedWithTheErrorLine)
{
    lua.StartThread("while true do Wait(0) end", "Lost");
    ASSERT_TRUE(lua.DoString("ThreadLost = 5"));
    lua.Update(0.1f);
    EXPECT_EQ(lua.ThreadCount(), 0u);
    EXPECT_EQ(Count("Thread (ThreadLost) error"), 1);
    lua.Update(0.1f);
    EXPECT_EQ(Count("Thread (ThreadLost) error"), 1);
}

TEST_F(LuaHostTest, ThreadsStartedOrKilledDuringAPassFollowTheirOrder)
{
    // A starts C during the pass (C is resumed in the same pass); B is killed by A before its turn.
    ASSERT_TRUE(lua.DoString("order = ''\n"
                             "function A() Wait(0) while true do order = order .. 'A' if order == 'A' then KillThread('ThreadB') CreateThread('C') end coroutine.yield(1) end end\n"
                             "function B() Wait(0) while true do order = order .. 'B' coroutine.yield(1) end end\n"
                             "function C() while true do coroutine.yield(1) order = order .. 'C' end end\n"
                             "CreateThread('A') CreateThread('B')"));
    ASSERT_EQ(lua.ThreadCount(), 2u);
    lua.Update(0.1f);
    EXPECT_EQ(Text("order"), "AC");
    lua.Update(0.1f);
    EXPECT_EQ(Text("order"), "ACAC");
    ASSERT_EQ(lua.ThreadCount(), 2u);
    EXPECT_TRUE(lua.ThreadExists("A"));
    EXPECT_TRUE(lua.ThreadExists("C"));
}

TEST_F(LuaHostTest, AThreadThatKillsItselfIsNotResumedAgain)
{
    lua.StartThread("Wait(0)\nKillThread('ThreadSelf')\nstopped = 1\ncoroutine.yield(1)\nagain = 1", "Self");
    lua.Update(0.1f);
    EXPECT_EQ(Number("stopped"), 1.0f);
    EXPECT_EQ(lua.ThreadCount(), 0u);
    lua.Update(0.1f);
    EXPECT_EQ(Number("again"), 0.0f);
}

// A handler that sums its arguments and returns the sum and the argument count.
i32 SumHandler(void* object, LuaInstance* host)
{
    const i32 n = host->GetTop();
    f32 sum = 0;
    for (i32 i = 1; i <= n; ++i) {
        sum += host->ToFloat(i);
    }
    ++*static_cast<i32*>(object);
    host->ClearStack();
    host->PushFloat(sum);
    host->PushInt(n);
    return 2;
}

i32 OtherHandler(void* object, LuaInstance* host)
{
    host->ClearStack();
    host->PushString("second");
    return 1;
}

TEST_F(LuaHostTest, AHandlerCalledFromACoroutineReadsThatCoroutinesStack)
{
    i32 calls = 0;
    lua.RegisterHandler(&calls, SumHandler, "Sum");
    EXPECT_TRUE(lua.HasHandler("Sum"));
    // Values on the main stack must not be seen by the handler.
    lua.PushInt(1000);
    lua.PushInt(2000);
    lua.StartThread("local keep = 'x'\nWait(0)\nlocal s, n = Sum(1, 2, 3.5)\nsum = s count = n\nafter = keep", "H");
    EXPECT_EQ(lua.GetTop(), 2);
    lua.Update(0.1f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Number("sum"), 6.5f);
    EXPECT_EQ(Number("count"), 3.0f);
    EXPECT_EQ(Text("after"), "x");
    EXPECT_EQ(lua.GetTop(), 2);
    // After the call the host acts on its own stack again.
    EXPECT_EQ(lua.ToInt(-1), 2000);
}

TEST_F(LuaHostTest, RegisteringANameAgainLeavesOnlyTheSecondBinding)
{
    i32 calls = 0;
    lua.RegisterHandler(&calls, SumHandler, "F");
    lua.RegisterHandler(nullptr, OtherHandler, "F");
    ASSERT_TRUE(lua.DoString("r = F(1, 2)"));
    EXPECT_EQ(Text("r"), "second");
    EXPECT_EQ(calls, 0);
    lua.UnregisterHandler("F");
    EXPECT_FALSE(lua.HasHandler("F"));
    ASSERT_TRUE(lua.DoString("t = type(F)"));
    EXPECT_EQ(Text("t"), "nil");
}

TEST_F(LuaHostTest, StackAndGlobalHelpers)
{
    lua.SetGlobalInt("i", -7);
    lua.SetGlobalFloat("f", 2.5f);
    lua.SetGlobalBool("b", true);
    lua.SetGlobalString("s", "text");
    ASSERT_TRUE(lua.DoString("r = tostring(i) .. tostring(f) .. tostring(b) .. s"));
    EXPECT_EQ(Text("r"), "-72.5truetext");
    EXPECT_EQ(lua.GetGlobalString("s"), "text");
    EXPECT_EQ(lua.GetGlobalString("i"), "-7");
    EXPECT_EQ(lua.GetGlobalString("b"), "");
    EXPECT_EQ(lua.GetGlobalString("missing"), "");

    lua.PushFloat(-2.9f);
    lua.PushFloat(3.9f);
    lua.PushString("word");
    lua.PushNil();
    lua.PushFloat(1e20f);
    EXPECT_EQ(lua.GetTop(), 5);
    EXPECT_EQ(lua.ToInt(1), -2);
    EXPECT_EQ(lua.ToInt(2), 3);
    EXPECT_EQ(lua.ToInt(3), 0);
    EXPECT_EQ(lua.ToInt(5), 2147483647);
    EXPECT_EQ(lua.ToString(3), "word");
    EXPECT_EQ(lua.ToString(4), "");
    EXPECT_TRUE(lua.IsNil(4));
    EXPECT_TRUE(lua.IsNumber(1));
    EXPECT_FALSE(lua.ToBool(4));
    lua.DumpStack();
    EXPECT_TRUE(log.Contains("Type: (number)"));
    EXPECT_TRUE(log.Contains("Type: (nil)"));
    lua.Pop(2);
    EXPECT_EQ(lua.GetTop(), 3);
    lua.PushString("top");
    lua.SetGlobalFromTop("fromTop");
    EXPECT_EQ(lua.GetGlobalString("fromTop"), "top");
    lua.ClearStack();
    EXPECT_EQ(lua.GetTop(), 0);
}

TEST_F(LuaHostTest, DottedPaths)
{
    ASSERT_TRUE(lua.DoString("a = { b = { f = function() end, v = 'x' }, n = 3 }"));
    EXPECT_TRUE(lua.FunctionExists("a.b.f"));
    EXPECT_FALSE(lua.FunctionExists("a.b.v"));
    EXPECT_EQ(lua.GetVar("a.b.v"), "x");
    EXPECT_TRUE(lua.SetVar("a.b.w", 5));
    EXPECT_EQ(lua.GetVar("a.b.w"), "5");
    EXPECT_TRUE(lua.GetTable("a.b"));
    EXPECT_EQ(lua.GetTop(), 1);
    lua.ClearStack();

    EXPECT_FALSE(lua.FunctionExists("a.n.f"));
    EXPECT_TRUE(log.Contains("LuaInstance:FunctionExists - no table a.n"));
    EXPECT_EQ(lua.GetVar("missing.x"), "");
    EXPECT_TRUE(log.Contains("LuaInstance:GetVar - no table missing"));
    EXPECT_FALSE(lua.SetVar("a.n.x", "v"));
    EXPECT_TRUE(log.Contains("LuaInstance:SetVar - no table a.n"));
    EXPECT_FALSE(lua.GetTable("a.q.r"));
    EXPECT_TRUE(log.Contains("LuaInstance:GetTable - no table a.q"));
    EXPECT_EQ(lua.GetTop(), 0);
}

TEST_F(LuaHostTest, KillAllThreadsAndClose)
{
    lua.StartThread("while true do Wait(0) end", "One");
    lua.StartThread("while true do Wait(0) end", "Two");
    EXPECT_EQ(lua.ThreadCount(), 2u);
    lua.KillAllThreads();
    EXPECT_EQ(lua.ThreadCount(), 0u);
    ASSERT_TRUE(lua.DoString("t = type(ThreadOne) .. type(ThreadTwo)"));
    EXPECT_EQ(Text("t"), "nilnil");

    lua.StartThread("while true do Wait(0) end", "Three");
    lua.Close();
    EXPECT_EQ(lua.State(), nullptr);
    EXPECT_EQ(lua.ThreadCount(), 0u);
    EXPECT_FALSE(lua.DoString("x = 1"));
    lua.Update(0.1f);
    EXPECT_TRUE(lua.Init());
    EXPECT_TRUE(lua.DoString("x = 1"));
}

TEST_F(LuaHostTest, AScriptThatNeverWaitsIsStoppedWithAnError)
{
    EXPECT_FALSE(lua.DoString("while true do end"));
    EXPECT_EQ(Count("script runs too long without waiting"), 1);
    lua.SetInstructionBudget(1000000);
    lua.Update(0.1f);
    lua.StartThread("Wait(0)\nwhile true do end", "Spin");
    lua.StartThread("Wait(0)\nok = 1");
    EXPECT_EQ(lua.ThreadCount(), 2u);
    lua.Update(0.1f);
    EXPECT_EQ(Count("script runs too long without waiting"), 2);
    // The spinning thread spends its share of the frame and is ended; the other has its own.
    EXPECT_EQ(lua.ThreadCount(), 0u);
    EXPECT_EQ(Number("ok"), 1.0f);
    // A loop that keeps starting short threads is stopped as a whole.
    lua.Update(0.1f);
    EXPECT_FALSE(lua.DoString("function Short() x = (x or 0) + 1 end\nwhile true do CreateThread('Short') end"));
    EXPECT_GT(Number("x"), 0.0f);
    // Long but finite work is fine.
    lua.Update(0.1f);
    EXPECT_TRUE(lua.DoString("local s = 0 for i = 1, 200000 do s = s + i end sum = s"));
    EXPECT_EQ(Number("sum"), 20000100000.0f);
}

TEST_F(LuaHostTest, ScriptMetatablesCannotBreakTheHost)
{
    // Finalizers that fail are logged, also when the collection runs inside the host's
    // own calls (outside any script).
    ASSERT_TRUE(lua.DoString("for i = 1, 50 do setmetatable({}, {__gc = function() error('finalizer ' .. i) end}) end"));
    for (int i = 0; i < 10000; ++i) {
        lua.SetGlobalString("filler", Kelb::String(std::string(100, 'x')));
    }
    EXPECT_TRUE(log.Contains("finalizer"));
    // A global table that refuses every access does not reach the host's own globals.
    lua.StartThread("while true do Wait(0) rawset(_G, 'ticks', (rawget(_G, 'ticks') or 0) + 1) end", "Tick");
    ASSERT_TRUE(lua.DoString("setmetatable(_G, {__index = function() error('no read') end,"
                             " __newindex = function() error('no write') end})"));
    lua.SetGlobalBool("g_MessageConfirmed", true);
    lua.SetGlobalInt("g_LastUnitEvent", 8);
    EXPECT_EQ(lua.GetGlobalString("g_LastUnitEvent"), "8");
    lua.Update(0.1f);
    lua.Update(0.1f);
    EXPECT_EQ(lua.GetGlobalString("ticks"), "2");
    EXPECT_EQ(lua.ThreadCount(), 1u);
    lua.Close();
}

TEST_F(LuaHostTest, ASpentBudgetIsNotCaughtByAnyNesting)
{
    lua.SetInstructionBudget(300000);
    const char* const spinners[] = {
        "while true do pcall(function() while true do end end) end",
        "while true do pcall(pcall, function() while true do end end) end",
        "while true do xpcall(function() while true do end end, function(e) while true do end end) end",
        "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
        "while true do pcall(coroutine.wrap(function() while true do end end)) end",
        "local function nest(d)\n"
        "  if d == 0 then while true do end end\n"
        "  while true do pcall(nest, d - 1) coroutine.resume(coroutine.create(nest), d - 1) end\n"
        "end\n"
        "nest(6)",
        // Lua runs finalizers without hooks; one swapped in after setmetatable too.
        "local mt = {__gc = true}\n"
        "setmetatable({}, mt)\n"
        "rawset(mt, '__gc', function() while true do end end)\n"
        "collectgarbage()",
    };
    for (const char* code : spinners) {
        // Each entry in a frame of its own: one entry spends the frame's allowance.
        lua.Update(0.0f);
        log.Clear();
        EXPECT_FALSE(lua.DoString(code)) << code;
        EXPECT_TRUE(log.Contains("script runs too long without waiting")) << code;
        // As a thread: dropped in the frame that spends the budget.
        lua.Update(0.0f);
        lua.StartThread(Kelb::String("Wait(0)\n") + code, "Spin");
        ASSERT_EQ(lua.ThreadCount(), 1u) << code;
        lua.Update(0.1f);
        EXPECT_EQ(lua.ThreadCount(), 0u) << code;
    }
    // The next frame's entry has its budget again.
    lua.Update(0.0f);
    EXPECT_TRUE(lua.DoString("local s = 0 for i = 1, 20000 do s = s + i end sum = s"));
    EXPECT_EQ(Number("sum"), 200010000.0f);
}

TEST_F(LuaHostTest, EachThreadOfAFrameHasItsShareAndOneThatSpendsItIsEnded)
{
    lua.SetInstructionBudget(1000000);
    // Light threads that count their frames, and between them ones that spin from their
    // second step on; one chunk starts them all.
    ASSERT_TRUE(lua.DoString("light = 0\n"
                             "for i = 1, 20 do\n"
                             "  _G['Light' .. i] = function() while true do Wait(0) light = light + 1 end end\n"
                             "  _G['Spin' .. i] = function() Wait(0) while true do end end\n"
                             "  CreateThread('Light' .. i) CreateThread('Spin' .. i)\n"
                             "end"));
    ASSERT_EQ(lua.ThreadCount(), 40u);
    lua.Update(0.1f);
    // Each spinner spent its share and was ended, logged once; the light threads all ran.
    EXPECT_EQ(Count("script runs too long without waiting"), 20);
    EXPECT_EQ(lua.ThreadCount(), 20u);
    EXPECT_EQ(Number("light"), 20.0f);
    lua.Update(0.1f);
    EXPECT_EQ(Number("light"), 40.0f);
    EXPECT_EQ(Count("script runs too long without waiting"), 20);
    // A thread may spend the whole of a frame when it is the only one.
    lua.KillAllThreads();
    ASSERT_TRUE(lua.StartThread("Wait(0) local s = 0 for i = 1, 400000 do s = s + i end heavy = s").Length());
    lua.Update(0.1f);
    EXPECT_EQ(Text("heavy"), "80000200000");
}

TEST_F(LuaHostTest, EntriesBetweenTwoFramesShareOneAllowance)
{
    const u64 budget = 200000;
    lua.SetInstructionBudget(budget);
    // Each spin is four instructions; every entry spins until it is stopped.
    const u64 bound = (LuaInstance::kFrameBudgets * budget + 100000) / 4;
    ASSERT_TRUE(lua.DoString("spins = 0"));
    for (int i = 0; i < 100; ++i) {
        lua.DoString("while true do spins = spins + 1 end");
        lua.StartThread("while true do spins = spins + 1 end");
    }
    EXPECT_LE(Number("spins"), static_cast<f32>(bound));
    EXPECT_GT(Number("spins"), static_cast<f32>(budget / 8));
    // The refusals of the frame are logged once; the entries fail.
    EXPECT_EQ(Count("later ones are refused"), 1);
    EXPECT_FALSE(lua.DoString("late = 1"));
    EXPECT_EQ(lua.StartThread("late = 1"), "");
    EXPECT_EQ(Number("late"), 0.0f);
    EXPECT_EQ(Count("later ones are refused"), 1);
    // The next frame refills the allowance; its thread pass counts against it too, but
    // leaves the game's own entries their reserve, which they may spend in turn.
    lua.Update(0.1f);
    ASSERT_TRUE(lua.StartThread("Wait(0) while true do spins = spins + 1 end").Length());
    lua.Update(0.1f);
    ASSERT_EQ(lua.ThreadCount(), 0u);
    EXPECT_TRUE(lua.DoString("late = 1"));
    EXPECT_EQ(Number("late"), 1.0f);
    EXPECT_FALSE(lua.DoString("while true do spins = spins + 1 end"));
    EXPECT_LE(Number("spins"), static_cast<f32>(2 * bound));
    EXPECT_FALSE(lua.DoString("later = 1"));
    EXPECT_EQ(Count("later ones are refused"), 2);
    lua.Update(0.1f);
    EXPECT_TRUE(lua.DoString("later = 1"));
    EXPECT_EQ(Number("later"), 1.0f);
}

TEST_F(LuaHostTest, AddingThreadEntriesIsChargedAndBounded)
{
    EXPECT_FALSE(lua.DoString("for i = 1, 1e6 do LuaAddThread('x') end"));
    ASSERT_LE(lua.ThreadCount(), LuaInstance::kMaxThreads);
    // Entries that hold no coroutine are all dropped within the time of a few frames.
    for (int frame = 0; frame < 100 && lua.ThreadCount() > 0; ++frame) {
        lua.Update(0.1f);
    }
    EXPECT_EQ(lua.ThreadCount(), 0u);

    // Finished threads leave in one frame, the others stay in their order.
    Rest(lua);
    ASSERT_TRUE(lua.DoString("function Short() Wait(0) end\n"
                             "function Long() while true do Wait(0) end end"));
    for (int i = 0; i < 300; ++i) {
        lua.StartThread(i % 3 ? "Short()" : "Long()", ("T" + std::to_string(i)).c_str());
    }
    lua.Update(0.1f);
    ASSERT_EQ(lua.ThreadCount(), 100u);
    for (u32 i = 0; i < 100; ++i) {
        EXPECT_EQ(lua.Threads()[i], ("ThreadT" + std::to_string(i * 3)).c_str());
    }
    ASSERT_TRUE(lua.DoString("alive = type(ThreadT0) .. type(ThreadT1)"));
    EXPECT_EQ(Text("alive"), "threadnil");
}

TEST_F(LuaHostTest, ThreadNamesAreNoLongerThanTheGamesOtherNames)
{
    // Names at the bound start, are listed and are killed; a longer one is an error in the
    // script and the host keeps no copy of it.
    const std::string fits(ScriptLimits::kMaxNameLength, 'f');
    const std::string over(ScriptLimits::kMaxNameLength + 1, 'o');
    ASSERT_TRUE(lua.DoString(("local long = '" + fits + "'\n"
                              "_G[long] = function() while true do Wait(0) end end\n"
                              "CreateThread(long)").c_str()));
    ASSERT_EQ(lua.ThreadCount(), 1u);
    EXPECT_EQ(lua.Threads()[0], ("Thread" + fits).c_str());
    for (const std::string& code : {
             "local long = '" + over + "' _G[long] = function() Wait(0) end CreateThread(long)",
             "LuaAddThread('Thread" + over + "')",
             std::string("local s = string.rep('x', 2^20) for i = 1, 1e4 do LuaAddThread(s) end"),
         }) {
        log.Clear();
        EXPECT_FALSE(lua.DoString(code.c_str())) << code;
        EXPECT_EQ(Count("script thread name longer than"), 1) << code;
        EXPECT_EQ(lua.ThreadCount(), 1u) << code;
    }
    // Killing by a longer name clears its global and leaves the threads.
    ASSERT_TRUE(lua.DoString(("_G['" + over + "'] = 1 KillThread('" + over + "') gone = type(_G['" + over + "'])").c_str()));
    EXPECT_EQ(Text("gone"), "nil");
    EXPECT_EQ(lua.ThreadCount(), 1u);
    ASSERT_TRUE(lua.DoString(("KillThread('Thread" + fits + "')").c_str()));
    EXPECT_EQ(lua.ThreadCount(), 0u);
}

TEST_F(LuaHostTest, PatternMatchingOnLongTextsIsBoundedByTheBudget)
{
    const char* const costly[] = {
        "string.find(string.rep('a', 30000), '.-.-.-.-b')",
        "string.match(string.rep('a', 30000), '(.*)(.*)(.*)b')",
        "string.gsub(string.rep('a', 30000), 'a*b', '')",
        "local it = string.rep('a', 30000):gmatch('a*b') while true do it() end",
        "for i = 1, 1e6 do string.find(string.rep('a', 3000), '.-b') end",
    };
    ExpectEachRunsOutOfBudget(costly);
    // Ordinary matching is unchanged.
    ASSERT_TRUE(lua.DoString("local a, b = string.find('hello world', 'o w')\n"
                             "local k, v = string.match('key=value', '^(%w+)=(%w+)$')\n"
                             "local g, n = string.gsub('a b   c', '%s+', '-')\n"
                             "local words = {} for w in ('one two three'):gmatch('%a+') do words[#words + 1] = w end\n"
                             "local p = string.find('a.b', '.', 1, true)\n"
                             "local long = string.find(string.rep('ab', 2000) .. 'c', 'b(c)')\n"
                             "r = table.concat({a, b, k, v, g, n, table.concat(words, ','), p, long}, ' ')"));
    EXPECT_EQ(Text("r"), "5 7 key value a-b-c 2 one,two,three 2 4000");
    // A wait inside a protected call still suspends the thread.
    lua.StartThread("local ok = pcall(Wait, 100) local again = xpcall(Wait, print, 0) waited = tostring(ok) .. tostring(again)");
    lua.Update(0.2f);
    lua.Update(0.1f);
    EXPECT_EQ(Text("waited"), "truetrue");
    EXPECT_EQ(lua.ThreadCount(), 0u);
}

TEST_F(LuaHostTest, LibraryWorkOnLargeDataCountsAgainstTheBudget)
{
    lua.SetInstructionBudget(2000000);
    const char* const costly[] = {
        "local s = string.rep('x', 2^21) while true do local t = s .. 'y' end",
        "local s = string.rep(' ', 2^20) while true do load(s) end",
        "local s = string.rep(' ', 2^20) load(function() return s end)",
        "while true do string.rep('', 2^30) end",
        "local s = string.rep('x', 2^16) while true do string.byte(s, 1, -1) end",
        "local s = string.rep('1', 2^20) while true do tonumber(s) end",
        "local t = {} for i = 1, 2^16 do t[i] = i end while true do table.sort(t) end",
        "local t = {} for i = 1, 2^16 do t[i] = i end while true do table.insert(t, 1, 0) table.remove(t, 1) end",
        "local t = {} for i = 1, 2^16 do t[i] = '' end while true do table.concat(t) end",
        "local t = {} for i = 1, 2^16 do t[i] = i end while true do select('#', table.unpack(t)) end",
        "local t = {} for i = 1, 2^16 do t[i] = {} end while true do collectgarbage() end",
    };
    ExpectEachRunsOutOfBudget(costly);
    ASSERT_TRUE(lua.DoString("local t = {3, 1, 2} table.sort(t) table.insert(t, 4) table.remove(t, 1)\n"
                             "r = table.concat(t, ',') .. ' ' .. select('#', table.unpack({1, 2, 3})) .. ' ' ..\n"
                             "  table.concat({string.byte('abc', 1, -1)}, ',') .. ' ' .. load('return 5')() .. ' ' ..\n"
                             "  tonumber('12') .. ' ' .. tostring(collectgarbage('count') > 0) .. ' ' .. string.rep('ab', 3, '-')\n"
                             "local u = {'b', 'c', 'a'} table.sort(u, function(x, y) return x > y end)\n"
                             "local ok, e = pcall(table.sort, {2, 1}, 5)\n"
                             "r = r .. ' ' .. table.concat(u) .. ' ' .. tostring(ok) .. ' ' .. tostring(e:find('function expected') ~= nil)"));
    EXPECT_EQ(Text("r"), "2,3,4 3 97,98,99 5 12 true ab-ab-ab cba false true");
}

TEST_F(LuaHostTest, WorkThatTheLibraryDoesInCWithinOneStepIsStoppedInItsTime)
{
    // Each comparison of two equal long strings that are separate objects, and each copy of a
    // long string, is one instruction or call of the library.
    const std::string strings = "local a, b = string.rep('x', 2^20), string.rep('x', 2^20) ";
    const std::string copies = "local s = string.rep('x', 2^20) local t = {} for i = 1, 2e5 do t[i] = s end ";
    for (const std::string& code : {
             strings + "while true do local c = a == b end",
             strings + "while true do local c = a < b end",
             strings + "while true do local c = rawequal(a, b) end",
             copies + "table.sort(t)",
             copies + "table.sort(t, function(x, y) return x < y end)",
             copies + "table.sort(t, rawequal)",
             std::string("local s = string.rep('x', 2^21) while true do local t = s .. 'y' end"),
             std::string("local t = {} for i = 1, 31 do t[i] = string.rep('x', 2^16) end while true do local u = table.concat(t) end"),
             std::string("local s = 'return ' .. string.rep('1+', 2^20) .. '1' while true do load(s) end"),
         }) {
        ExpectStoppedAndTheFramesGoOn(code);
    }
}

TEST_F(LuaHostTest, ManyBusyThreadsAreEndedAndTheFramesAfterThemGoOn)
{
    for (const u32 count : {200u, LuaInstance::kMaxThreads}) {
        // Time that does not pass: each thread is ended by the instructions of its share, as
        // many in each run however slow or busy the machine is. The host, which reads the clock
        // until it is closed, goes first.
        TestClock clock;
        LuaInstance host;
        host.SetClock(TestClock::Read, &clock);
        log.Clear();
        // Chunks start them, as a level's scripts would, in frames without time passing; each
        // spins from the first step after its Wait on.
        ASSERT_TRUE(host.DoString("function Start(first, last) for i = first, last do\n"
                                  "  _G['Busy' .. i] = function() Wait(0) while true do end end\n"
                                  "  CreateThread('Busy' .. i)\n"
                                  "end end"));
        for (u32 first = 1; first <= count; first += 100) {
            host.Update(0.0f);
            ASSERT_TRUE(host.DoString(("Start(" + std::to_string(first) + ", " +
                                       std::to_string(std::min(first + 99, count)) + ")").c_str()));
        }
        ASSERT_EQ(host.ThreadCount(), count);
        Rest(host);
        // Within a few frames each has spent its share and is ended, logged once.
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < 100 && host.ThreadCount() > 0; ++frame) {
            host.Update(1.0f / 60.0f);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
        EXPECT_EQ(host.ThreadCount(), 0u) << count;
        // Each is logged once while what the scripts may log lasts; past it, that is noted once.
        const i32 logged = Count("script runs too long without waiting");
        EXPECT_GT(logged, 0);
        EXPECT_LE(logged, static_cast<i32>(count));
        EXPECT_EQ(Count("their lines are left out"), logged < static_cast<i32>(count) ? 1 : 0);
        host.Update(1.0f / 60.0f);
        ASSERT_TRUE(host.StartThread("while true do ticks = (ticks or 0) + 1 Wait(0) end").Length());
        for (int frame = 0; frame < 3; ++frame) {
            host.Update(1.0f / 60.0f);
        }
        EXPECT_EQ(host.GetVar("ticks"), "4") << count;
    }
}

TEST_F(LuaHostTest, AFinalizerThatTheHostsOwnCallsRunIsStoppedInItsTime)
{
    ASSERT_TRUE(lua.DoString("local a, b = string.rep('x', 2^18), string.rep('x', 2^18)\n"
                             "setmetatable({}, {__gc = function() while true do local c = a == b end end})"));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100000 && !log.Contains("script runs too long without waiting"); ++i) {
        lua.SetGlobalString("filler", Kelb::String(std::string(100, 'x')));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
    EXPECT_EQ(Count("script runs too long without waiting"), 1);
    lua.Update(0.1f);
    EXPECT_TRUE(lua.DoString("after = 1"));
}

TEST_F(LuaHostTest, ACallThatWouldWorkTooLongAtOnceIsNotMade)
{
    // Within the entry's budget, but more than one call of the library may do.
    // (A repetition and a pattern's search are counted as they go and no longer refused in
    // advance.)
    for (const char* code : {"string.rep('', 2^30)"}) {
        lua.Update(0.0f);
        log.Clear();
        EXPECT_FALSE(lua.DoString(code)) << code;
        EXPECT_EQ(Count("script runs too long without waiting"), 1) << code;
    }
    lua.Update(0.0f);
    EXPECT_TRUE(lua.DoString("r = #string.rep('ab', 1e5) .. ' ' .. tostring(string.find(string.rep('a', 1000), '.-b'))"));
    EXPECT_EQ(Text("r"), "200000 nil");
}

TEST_F(LuaHostTest, TheCollectorsPaceAndStepsStayWithinBounds)
{
    ASSERT_TRUE(lua.DoString("collectgarbage('setstepmul', 1e9) stepmul = collectgarbage('setstepmul', 200)\n"
                             "collectgarbage('setpause', 0) pause = collectgarbage('setpause', 200)\n"
                             "collectgarbage('generational') collectgarbage('incremental')\n"
                             "local weak = setmetatable({}, {__mode = 'k'}) weak[{}] = 1\n"
                             "collectgarbage() collectgarbage('step', 1e9)\n"
                             "emptied = tostring(next(weak) == nil)"));
    EXPECT_EQ(Number("stepmul"), 1000.0f);
    EXPECT_EQ(Number("pause"), 100.0f);
    EXPECT_EQ(Text("emptied"), "true");
}

TEST_F(LuaHostTest, AScriptPastTheMemoryLimitGetsAMemoryErrorAndTheHostGoesOn)
{
    // Filled a little in each frame (fresh memory takes time of its own) up to the limit.
    ASSERT_TRUE(lua.DoString("big = {} function Fill() big[#big + 1] = string.rep('x', 2^19 - 64) .. #big end"));
    for (int frame = 0; frame < 200 && !log.Contains("not enough memory"); ++frame) {
        Rest(lua);
        log.Clear();
        lua.DoString("Fill()");
    }
    // Refused, collected and refused again: logged once.
    ASSERT_TRUE(log.Contains("not enough memory"));
    EXPECT_EQ(Count("memory limit"), 1);
    // The host goes on with what the state holds.
    Rest(lua);
    EXPECT_TRUE(lua.DoString("n = #big"));
    EXPECT_GT(Number("n"), 80.0f);
}

TEST_F(LuaHostTest, AnAllocationOverTheCapGetsAMemoryErrorAndTheHostGoesOn)
{
    // Time stands still, so that on a slow machine the entry meets the cap before its time.
    TestClock frozen;
    lua.SetClock(TestClock::Read, &frozen);
    // The longest string: one allocation of a string (or of the buffer it is made in).
    const char* const over[] = {
        "big = string.rep('x', 2^22)",
        "local s = string.rep('x', 2^20) big = s:rep(4)",
    };
    for (const char* code : over) {
        Rest(lua);
        log.Clear();
        EXPECT_FALSE(lua.DoString(code)) << code;
        EXPECT_EQ(Count("not enough memory") + Count("script runs too long without waiting"), 1) << code;
        EXPECT_EQ(Count("one allocation may have"), 1) << code;
        Rest(lua);
        EXPECT_TRUE(lua.DoString("big = nil after = #string.rep('x', 2^16)")) << code;
        EXPECT_EQ(Number("after"), 65536.0f) << code;
    }
    // Refused again and again within one entry, it is logged once.
    Rest(lua);
    log.Clear();
    EXPECT_TRUE(lua.DoString("local s = string.rep('x', 2^12) for i = 1, 20 do pcall(string.rep, s, 2^11) end"));
    EXPECT_EQ(Count("one allocation may have"), 1);
    lua.SetClock(nullptr, nullptr);
}

TEST_F(LuaHostTest, AFinalizerSwappedInAfterSetmetatableCannotPanicTheHost)
{
    ASSERT_TRUE(lua.DoString("local mt = {__gc = true}\n"
                             "for i = 1, 50 do setmetatable({}, mt) end\n"
                             "rawset(mt, '__gc', function() error('swapped finalizer') end)"));
    for (int i = 0; i < 20000; ++i) {
        lua.SetGlobalString("filler", Kelb::String(std::string(64 + i % 64, 'x')));
        lua.SetGlobalBool("g_MessageConfirmed", true);
    }
    EXPECT_TRUE(log.Contains("swapped finalizer"));
    EXPECT_EQ(lua.GetTop(), 0);
    EXPECT_TRUE(lua.DoString("after = 1"));
    EXPECT_EQ(Number("after"), 1.0f);
    // Finalizers still get their table, also one set after setmetatable; a protected
    // metatable keeps its __gc.
    ASSERT_TRUE(lua.DoString("local mt = {__gc = true}\n"
                             "setmetatable({name = 'a'}, mt)\n"
                             "rawset(mt, '__gc', function(o) gone = o.name end)\n"
                             "local locked = setmetatable({}, {__metatable = 'no'})\n"
                             "local keep = {__gc = function() end}\n"
                             "refused = tostring(not pcall(setmetatable, locked, keep))\n"
                             "kept = type(rawget(keep, '__gc'))\n"
                             "collectgarbage()"));
    EXPECT_EQ(Text("gone"), "a");
    EXPECT_EQ(Text("refused"), "true");
    EXPECT_EQ(Text("kept"), "function");
}

TEST_F(LuaHostTest, WhatScriptsWriteToTheLogIsCutAndBoundedAcrossFrames)
{
    // Spent in a loop, in threads that fail, or printed: each line is cut, and what one frame
    // logs is what the allowance holds, noted once; after frames enough to refill it, lines
    // are logged again.
    const struct {
        const char* code;
        bool printed;
    } cases[] = {
        {"local s = string.rep('x', 2^16) while true do _ALERT(s) end", false},
        {"local s = string.rep('x', 2^12) for i = 1, 1000 do\n"
         "  _G['f' .. i] = function() error(s) end CreateThread('f' .. i) end", false},
        {"local s = string.rep('x', 2^9) while true do print(s, s, s) end", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        LuaInstance host;
        Rest(host);
        log.Clear();
        if (c.printed) {
            ::testing::internal::CaptureStdout();
        }
        host.DoString(c.code);
        host.Update(1.0f / 60.0f);
        size_t bytes = 0;
        size_t longest = 0;
        for (const std::string& line : log.Lines()) {
            bytes += line.size();
            longest = std::max(longest, line.size());
        }
        if (c.printed) {
            const std::string out = ::testing::internal::GetCapturedStdout();
            EXPECT_GT(out.size(), 2048u);
            EXPECT_LE(out.size(), size_t(ScriptLimits::kLogAllowance));
            EXPECT_EQ(out.substr(0, 1025), std::string(512, 'x') + "\t" + std::string(511, 'x') + "\n");
        } else {
            EXPECT_GT(bytes, size_t(ScriptLimits::kMaxLogLine));
        }
        // The lines the scripts caused, beside a few of the host's own.
        EXPECT_LE(bytes, size_t(ScriptLimits::kLogAllowance) + 1024);
        EXPECT_LE(longest, size_t(ScriptLimits::kMaxLogLine) + 2);
        EXPECT_EQ(Count("their lines are left out"), 1);
        Rest(host);
        log.Clear();
        host.DoString("_ALERT('again')");
        EXPECT_EQ(Count("again"), 1);
    }
}

TEST_F(LuaHostTest, AlertWritesStringsOnly)
{
    ASSERT_TRUE(lua.DoString("_ALERT('alert line') _ALERT(12) _ALERT({})"));
    EXPECT_EQ(Count("alert line"), 1);
    EXPECT_FALSE(log.Contains("12"));
}

} // namespace

namespace {

TestClock* g_spendClock = nullptr;

// Spend(us): the script's work takes that many microseconds of the test's clock.
int Spend(lua_State* state)
{
    g_spendClock->now += static_cast<u64>(lua_tonumber(state, 1) * 1000.0);
    lua_settop(state, 0);
    return 0;
}

// The CPU time of the calling thread, in seconds.
double ThreadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

TEST_F(LuaHostTest, EveryThreadOfACrowdHasItsTurnWithinABoundedNumberOfFrames)
{
    // 400 threads that spend 0.1 ms each resume, well within a share, spend more than a frame
    // may: each pass goes on where the last stopped, so the thread behind them runs too.
    TestClock clock;
    g_spendClock = &clock;
    lua.SetClock(TestClock::Read, &clock);
    lua.RegisterFunction(Spend, "Spend");
    ASSERT_TRUE(lua.DoString("turns = {}\n"
                             "for i = 1, 400 do\n"
                             "  _G['Crowd' .. i] = function() while true do Spend(100) turns[i] = (turns[i] or 0) + 1 _G['T' .. i] = turns[i] Wait(0) end end\n"
                             "  CreateThread('Crowd' .. i)\n"
                             "end\n"
                             "function Behind() while true do behind = (behind or 0) + 1 Wait(0) end end\n"
                             "CreateThread('Behind')"));
    ASSERT_EQ(lua.ThreadCount(), 401u);
    for (int frame = 0; frame < 200; ++frame) {
        lua.Update(1.0f / 60.0f);
    }
    EXPECT_EQ(lua.ThreadCount(), 401u);
    // A frame reaches some 80 of them once the time it has is down to its refill.
    EXPECT_GE(Number("behind"), 25.0f);
    const auto turns = [this](int i) { return Number(("T" + std::to_string(i)).c_str()); };
    std::vector<f32> before(401);
    for (int i = 1; i <= 400; ++i) {
        EXPECT_GE(turns(i), 25.0f) << i;
        before[i] = turns(i);
    }
    before[0] = Number("behind");
    // Within six frames every thread runs once more.
    for (int frame = 0; frame < 6; ++frame) {
        lua.Update(1.0f / 60.0f);
    }
    EXPECT_GT(Number("behind"), before[0]);
    for (int i = 1; i <= 400; ++i) {
        EXPECT_GT(turns(i), before[i]) << i;
    }
    g_spendClock = nullptr;
}

TEST_F(LuaHostTest, WorkInsideOneInstructionEndsTheEntryInItsTime)
{
    // Long strings that differ only in a byte the string hash does not read share one chain
    // of a table: one lookup of another such string compares every key of it, 44 MiB. The
    // real clock, with a wide margin. Time stands still while the keys go in (each compares
    // those before).
    TestClock frozen;
    lua.SetClock(TestClock::Read, &frozen);
    ASSERT_TRUE(lua.DoString("local n = 2^20 - 64\n"
                             "local base = string.rep('x', n - 2)\n"
                             "keys = {}\n"
                             "for k = 1, 44 do keys[base .. string.char(k) .. 'x'] = true end\n"
                             "probe = base .. string.char(200) .. 'x'"))
        << (log.Lines().empty() ? std::string() : log.Lines().back());
    lua.SetClock(nullptr, nullptr);
    for (const char* code : {
             "local t, q = keys, probe while true do local v = t[q] end",
             "local t, q = keys, probe coroutine.wrap(function() while true do local v = t[q] end end)()",
             "local t, q = keys, probe coroutine.resume(coroutine.create(function() while true do local v = t[q] end end))",
         }) {
        for (const bool asThread : {false, true}) {
            SCOPED_TRACE(std::string(code) + (asThread ? " as a thread" : ""));
            // The frame's time is spent down to what a frame refills (8 ms): a look every 250
            // instructions would come some 100 ms later, here as in the sanitizer build.
            for (int i = 0; i < 4; ++i) {
                lua.DoString(code);
            }
            lua.Update(0.0f);
            log.Clear();
            double spent = 0.0;
            if (asThread) {
                ASSERT_TRUE(lua.StartThread((std::string("Wait(0) ") + code).c_str()).Length());
                const double start = ThreadSeconds();
                lua.Update(1.0f / 60.0f);
                spent = ThreadSeconds() - start;
                EXPECT_EQ(lua.ThreadCount(), 0u);
            } else {
                const double start = ThreadSeconds();
                EXPECT_FALSE(lua.DoString(code));
                spent = ThreadSeconds() - start;
            }
            EXPECT_LT(spent, 0.08);
            EXPECT_GE(Count("script runs too long without waiting"), 1);
            // The frames after it go on.
            lua.Update(1.0f / 60.0f);
            EXPECT_TRUE(lua.DoString("after = 1"));
        }
    }
}

// NaN, infinities and huge counts are read as the library reads them (through its conversion
// to an integer, which makes each of these 0 or the least integer): the calls give what they
// give in lua5.2, and nothing is charged in advance. (The estimates before refused them.)
TEST_F(LuaHostTest, CountsFromAScriptsNumbersAreReadAsTheLibraryReadsThem)
{
    // The results of a protected call as text, an error without its place.
    ASSERT_TRUE(lua.DoString("function Show(...)\n"
                             "  local t = table.pack(...)\n"
                             "  if t[1] == false then t[2] = t[2]:gsub('^%[string .-%]:%d+: ', '') end\n"
                             "  for i = 1, t.n do t[i] = type(t[i]) == 'string' and ('%q'):format(t[i]) or tostring(t[i]) end\n"
                             "  return t.n .. ':' .. table.concat(t, ',', 1, t.n)\n"
                             "end"));
    const struct {
        const char* call;
        const char* plain;
    } cases[] = {
        {"string.rep('x', 6 % 0)", "2:true,\"\""},
        {"string.rep('x', 1/0)", "2:true,\"\""},
        {"string.rep('x', 2^70)", "2:true,\"\""},
        {"string.rep('', 2^63, '')", "2:true,\"\""},
        {"table.concat({}, '', -2^70, 2^70)", "2:false,\"invalid value (nil) at index 0 in table for 'concat'\""},
        {"table.concat({}, '', 0/0, 1)", "2:false,\"invalid value (nil) at index 0 in table for 'concat'\""},
        {"unpack({1, 2}, 1, 2^70)", "1:true"},
        {"unpack({1, 2}, 0/0)", "4:true,nil,1,2"},
        {"table.unpack({1, 2}, 1, 1/0)", "1:true"},
        {"string.rep('ab', '3', '-')", "2:true,\"ab-ab-ab\""},
        {"table.remove({1, 2, 3}, '1')", "2:true,1"},
        {"string.sub('hello', '2', -2^63)", "2:true,\"\""},
        {"string.sub('hello', 2^63)", "2:true,\"hello\""},
        {"string.byte('hello', -2^63, 2^63)", "1:true"},
    };
    TestClock frozen;
    lua.SetClock(TestClock::Read, &frozen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        lua.Update(0.0f);
        log.Clear();
        ASSERT_TRUE(lua.DoString((std::string("r = Show(pcall(function() return ") + c.call + " end))").c_str()));
        EXPECT_EQ(Text("r"), c.plain);
        EXPECT_EQ(Count("script runs too long without waiting"), 0);
    }
    ASSERT_TRUE(lua.DoString("a = #string.rep('x', -5) b = #string.rep('x', 3, ', ')"));
    EXPECT_EQ(Text("a"), "0");
    EXPECT_EQ(Text("b"), "7");
}

TEST_F(LuaHostTest, AStartIsChargedForItsWholeText)
{
    // Copying, naming and parsing a long text are part of the start's entry: with a budget
    // below what they cost together, the start is refused with the budget's message; a short
    // text starts.
    const std::string comment = "--" + std::string(ScriptLimits::kMaxScriptLength - 2, '-');
    lua.SetInstructionBudget(40000);
    lua.Update(0.0f);
    log.Clear();
    EXPECT_EQ(lua.StartThread(Kelb::String(comment + "\nWait(1)")).Length(), 0u);
    EXPECT_EQ(Count("script runs too long without waiting"), 1);
    lua.Update(0.0f);
    EXPECT_NE(lua.StartThread("Wait(1)").Length(), 0u);
    lua.SetInstructionBudget(LuaInstance::kInstructionBudget);
    lua.Update(0.0f);
    EXPECT_NE(lua.StartThread(Kelb::String(comment + "\nWait(1)")).Length(), 0u);
}

// The common idioms of Lua libraries are charged the work they do, at sizes where a charge
// of their worst case refused them: appending and popping, finds from a start position near
// the end, a pass of gmatch, and a tokenizer's find of the next non-blank at every token.
// The clock stands still: only what the calls are charged decides.
TEST_F(LuaHostTest, HonestIdiomsAreChargedTheWorkTheyDo)
{
    const struct {
        const char* what;
        const char* code;
    } cases[] = {
        {"12,000 appends", "local t = {} for i = 1, 12000 do table.insert(t, i) end ok = #t == 12000 and 1 or 0"},
        {"12,000 pops", "local t = {} for i = 1, 12000 do t[i] = i end\n"
                        "for i = 1, 12000 do table.remove(t) end ok = #t == 0 and 1 or 0"},
        {"inserts and removes near the end",
         "local t = {} for i = 1, 12000 do table.insert(t, #t + (i % 2), i) end\n"
         "for i = 1, 11000 do table.remove(t, #t - 1) end ok = #t == 1000 and 1 or 0"},
        {"3,000 plain finds near the end of 20 KB",
         "local s = string.rep('abcdefghij', 2000) .. 'needle.' local n = 0\n"
         "for i = 1, 3000 do if s:find('needle.', #s - 20, true) then n = n + 1 end end ok = n == 3000 and 1 or 0"},
        {"3,000 matches near the end of 20 KB",
         "local s = string.rep('abcdefghij', 2000) .. '42' local n = 0\n"
         "for i = 1, 3000 do if s:match('%d', -8) == '4' then n = n + 1 end end ok = n == 3000 and 1 or 0"},
        {"a gmatch pass over 108 KB",
         "local s = string.rep('word ', 21600) local n = 0 for w in s:gmatch('%a+') do n = n + 1 end ok = n == 21600 and 1 or 0"},
        {"the next non-blank at every token of 12 KB",
         "local s = string.rep('  x', 4000) local pos, n = 1, 0\n"
         "while true do local at = s:find('%S', pos) if not at then break end n = n + 1 pos = at + 1 end\n"
         "ok = n == 4000 and 1 or 0"},
        {"a gsub over 108 KB", "local s, n = string.rep('word ', 21600):gsub('%s', '_') ok = n == 21600 and 1 or 0"},
        {"a number at every token of 12 KB",
         "local s = string.rep('12.5e3 ', 1700) local pos, n = 1, 0\n"
         "while pos <= #s do local a, b = s:find('^%-?[%d%.]+[eE]?[%+%-]?%d*', pos) n = n + 1 pos = b + 2 end\n"
         "ok = n == 1700 and 1 or 0"},
    };
    TestClock clock;
    lua.SetClock(TestClock::Read, &clock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lua.Update(0.0f);
        lua.SetGlobalInt("ok", 0);
        EXPECT_TRUE(lua.DoString(c.code));
        EXPECT_EQ(Number("ok"), 1.0f);
        EXPECT_FALSE(log.Contains("script runs too long without waiting"));
    }
}

// A start that finds the threads full runs no step of its script and holds nothing; the
// game's own starts have room beyond the scripts' threads.
TEST_F(LuaHostTest, AStartRefusedForThreadsRunsNothingAndHoldsNothing)
{
    TestClock clock;
    lua.SetClock(TestClock::Read, &clock);
    ASSERT_TRUE(lua.DoString("steps = 0 function Spin() steps = steps + 1 while true do Wait(0) end end"));
    for (u32 first = 0; first < LuaInstance::kMaxThreads; first += 256) {
        lua.Update(0.0f);
        ASSERT_TRUE(lua.DoString(("for i = " + std::to_string(first) + ", " + std::to_string(first + 255) +
                                  " do _G['S' .. i] = Spin CreateThread('S' .. i) end")
                                     .c_str()));
    }
    ASSERT_EQ(lua.ThreadCount(), LuaInstance::kMaxThreads);
    EXPECT_EQ(Number("steps"), f32(LuaInstance::kMaxThreads));
    lua.Update(0.0f);
    // A script's own start past the bound is its error.
    EXPECT_TRUE(lua.DoString("refused = 0\n"
                             "for i = 1, 600 do\n"
                             "  _G['Late' .. i] = Spin\n"
                             "  local ok, e = pcall(CreateThread, 'Late' .. i)\n"
                             "  if not ok and e == 'too many script threads (1024)' then refused = refused + 1 end\n"
                             "end\n"
                             "held = 0 for i = 1, 600 do if _G['ThreadLate' .. i] then held = held + 1 end end"));
    EXPECT_EQ(Number("steps"), f32(LuaInstance::kMaxThreads));
    EXPECT_EQ(Number("held"), 0.0f);
    EXPECT_EQ(Number("refused"), 600.0f);
    EXPECT_EQ(lua.ThreadCount(), LuaInstance::kMaxThreads);

    // The game's own start (a door's script) still runs and keeps its thread.
    EXPECT_GT(lua.StartThread("door = 1 Wait(0) door = 2").Length(), 0u);
    EXPECT_EQ(Number("door"), 1.0f);
    EXPECT_EQ(lua.ThreadCount(), LuaInstance::kMaxThreads + 1);
    lua.Update(0.1f);
    EXPECT_EQ(Number("door"), 2.0f);
}

// A crowd of threads that spends each frame's whole time does not keep the game's own
// entries of that frame from running.
TEST_F(LuaHostTest, TheGamesOwnEntriesRunBesideACrowdThatSpendsTheFrame)
{
    // Each thread's step passes 0.1 ms of the clock.
    TestClock clock;
    lua.SetClock(TestClock::Read, &clock);
    lua_pushlightuserdata(lua.State(), &clock);
    lua_pushcclosure(lua.State(), [](lua_State* state) -> int {
        static_cast<TestClock*>(lua_touserdata(state, lua_upvalueindex(1)))->now += 100000;
        return 0;
    }, 1);
    lua_setglobal(lua.State(), "Pass");
    ASSERT_TRUE(lua.DoString("function Light() Wait(0) while true do Pass() Wait(0) end end\n"
                             "for i = 1, 1024 do _G['L' .. i] = Light CreateThread('L' .. i) end"));
    for (int frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE(frame);
        lua.Update(1.0f / 60.0f);
        lua.SetGlobalInt("opened", 0);
        EXPECT_TRUE(lua.DoString("opened = 1"));
        EXPECT_GT(lua.StartThread("opened = opened + 1").Length(), 0u);
        EXPECT_EQ(Number("opened"), 2.0f);
    }
    EXPECT_FALSE(log.Contains("later ones are refused"));
}

// A forked child times its entries with a CPU timer of its own, for a host it made and for
// one it took over from its parent, whose timer it does not have.
TEST_F(LuaHostTest, AForkedChildMakesItsOwnTimer)
{
    ASSERT_TRUE(lua.DoString("x = 1"));
    ASSERT_FALSE(log.Contains("no timer"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Kelb::LogCapture childLog;
        LuaInstance own;
        const bool ran = own.DoString("y = 1") && lua.DoString("y = 2");
        // The parent's spin would hold a C call far past the entry's time without a timer.
        const bool stopped = !lua.DoString("local a, b = string.rep('x', 2^22), string.rep('x', 2^22)\n"
                                           "while true do local c = a == b end");
        _exit(ran && stopped && !childLog.Contains("no timer") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Inserting and removing at a place are charged the places the library moves, which a
// table's own length (__len) decides: a length far past the entries is refused at once.
TEST_F(LuaHostTest, AnInsertOrRemoveIsChargedByTheLengthTheLibraryTakes)
{
    TestClock clock;
    lua.SetClock(TestClock::Read, &clock);
    for (const char* call : {"table.remove(t, 1)", "table.insert(t, 1, 0)"}) {
        SCOPED_TRACE(call);
        lua.Update(0.0f);
        log.Clear();
        const std::string code = std::string("t = setmetatable({}, {__len = function() return 2^28 end}) ") + call +
                                 " done = 1";
        EXPECT_FALSE(lua.DoString(code.c_str()));
        EXPECT_TRUE(log.Contains("script runs too long without waiting"));
        EXPECT_EQ(Number("done"), 0.0f);
    }
}

// A start let in at one below the thread bound keeps the room of its own thread while its first
// step runs: the threads that step starts are refused, as a script's own start at the bound is,
// and the start runs whole. So it is for the level's starts, a script's and the game's.
TEST_F(LuaHostTest, AStartAtTheBoundRunsWholeAndTheThreadsOfItsFirstStepAreRefused)
{
    TestClock clock;
    lua.SetClock(TestClock::Read, &clock);
    ASSERT_TRUE(lua.DoString("function Spin() while true do Wait(0) end end\n"
                             "function Inner() inner = (inner or 0) + 1 Wait(0) end\n"
                             "function Outer() first = (first or 0) + 1 refusal = select(2, pcall(CreateThread, 'Inner'))\n"
                             "  second = (second or 0) + 1\n"
                             "  Wait(0) third = (third or 0) + 1 end"));
    // The scripts' own threads, to one below their bound.
    const u32 below = LuaInstance::kMaxThreads - 1;
    for (u32 first = 0; first < below; first += 256) {
        lua.Update(0.0f);
        const u32 last = std::min(first + 255, below - 1);
        ASSERT_TRUE(lua.DoString(("for i = " + std::to_string(first) + ", " + std::to_string(last) +
                                  " do _G['S' .. i] = Spin CreateThread('S' .. i) end")
                                     .c_str()));
    }
    ASSERT_EQ(lua.ThreadCount(), below);

    struct Case {
        const char* what;
        std::function<bool()> start;
        u32 bound;
    };
    const Case cases[] = {
        {"the level's start", [&] { return lua.StartThread("Outer()", "", ScriptStart::Level).Length() > 0; },
         LuaInstance::kMaxThreads},
        {"a script's start", [&] { return lua.DoString("CreateThread('Outer')"); }, LuaInstance::kMaxThreads},
        {"the game's start", [&] { return lua.StartThread("Outer()", "", ScriptStart::Game).Length() > 0; },
         LuaInstance::kMaxThreads + ScriptLimits::kGameThreads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One below the start's bound.
        while (lua.ThreadCount() + 1 < c.bound) {
            ASSERT_GT(lua.StartThread("Spin()", "", ScriptStart::Game).Length(), 0u);
        }
        lua.Update(0.0f);
        ASSERT_EQ(lua.ThreadCount(), c.bound - 1);
        ASSERT_TRUE(lua.DoString("first, second, third, inner, refusal = nil, nil, nil, nil, nil"));
        log.Clear();
        EXPECT_TRUE(c.start());
        // The first step ran whole; the thread it started was refused with its error before any
        // of it ran, and holds nothing.
        EXPECT_EQ(Number("first"), 1.0f);
        EXPECT_EQ(Number("second"), 1.0f);
        EXPECT_EQ(Number("inner"), 0.0f);
        EXPECT_EQ(Text("ThreadInner"), "");
        EXPECT_EQ(Text("refusal"), "too many script threads (1024)");
        EXPECT_EQ(lua.ThreadCount(), c.bound);
        // The start's thread goes on and ends.
        lua.Update(0.1f);
        EXPECT_EQ(Number("third"), 1.0f);
        EXPECT_EQ(lua.ThreadCount(), c.bound - 1);
        // At the bound itself a start is refused whole.
        const Kelb::String filler = lua.StartThread("Spin()", "", ScriptStart::Game);
        ASSERT_GT(filler.Length(), 0u);
        ASSERT_EQ(lua.ThreadCount(), c.bound);
        ASSERT_TRUE(lua.DoString("first = nil"));
        log.Clear();
        c.start();
        EXPECT_EQ(Number("first"), 0.0f);
        EXPECT_EQ(lua.ThreadCount(), c.bound);
        EXPECT_EQ(Count("too many script threads"), 1);
        ASSERT_TRUE(lua.DoString(("KillThread('Thread" + std::string(filler.CStr()) + "')").c_str()));
    }
    // Nor does an entry that the first step adds itself take the room that its start holds.
    lua.Update(0.0f);
    const u32 kill = lua.ThreadCount() - below;
    ASSERT_TRUE(lua.DoString(("for i = 0, " + std::to_string(kill - 1) + " do KillThread('ThreadS' .. i) end").c_str()));
    ASSERT_EQ(lua.ThreadCount(), below);
    ASSERT_TRUE(lua.DoString("function Adds() added = tostring(pcall(LuaAddThread, 'x')) Wait(0) end\n"
                             "CreateThread('Adds') kind = type(ThreadAdds)"));
    EXPECT_EQ(Text("added"), "false");
    EXPECT_EQ(Text("kind"), "thread");
    EXPECT_EQ(lua.ThreadCount(), LuaInstance::kMaxThreads);
}

// The function of coroutine.wrap raises what its coroutine raised as the library does: a string
// (or a number) with its caller's place before it, anything else as it is. The messages are
// those of plain Lua 5.2 for the same chunk.
TEST_F(LuaHostTest, ErrorsThroughCoroutineWrapReadAsInPlainLua)
{
    const char* const cases[] = {
        // A string, raised two lines below the call.
        "local f = coroutine.wrap(function()\n  error('boom')\nend)\nok, msg = pcall(function()\n  f()\nend)",
        // With a level: 2 names no place inside a coroutine, 0 none at all.
        "ok, msg = pcall(function()\n  coroutine.wrap(function() error('up', 2) end)()\nend)",
        "ok, msg = pcall(function()\n  coroutine.wrap(function() error('none', 0) end)()\nend)",
        // Values that are no string pass as they are; a number takes the place.
        "ok, msg = pcall(function()\n  coroutine.wrap(function() error({}) end)()\nend) msg = type(msg)",
        "ok, msg = pcall(function()\n  coroutine.wrap(function() error(setmetatable({}, {__tostring = function() return 't' end})) end)()\nend) msg = type(msg)",
        "ok, msg = pcall(function()\n  coroutine.wrap(function() error(42) end)()\nend)",
        "ok, msg = pcall(function()\n  coroutine.wrap(function() error() end)()\nend) msg = type(msg)",
        // An error of the language.
        "ok, msg = pcall(function()\n  coroutine.wrap(function() local t return t.x end)()\nend)",
        // Nested wraps: each call adds its caller's place.
        "ok, msg = pcall(function()\n  coroutine.wrap(function()\n    coroutine.wrap(function()\n      error('deep')\n"
        "    end)()\n  end)()\nend)",
        // After a yield, and the dead coroutine.
        "local f = coroutine.wrap(function() coroutine.yield(1) error('later') end)\nf()\nok, msg = pcall(f)",
        "local f = coroutine.wrap(function() end)\nf()\nok, msg = pcall(function()\n  f()\nend)",
        "local f f = coroutine.wrap(function() f() end)\nok, msg = pcall(function()\n  f()\nend)",
        // Called from C: no place.
        "ok, msg = pcall(coroutine.wrap(function() error('from C') end))",
        // wrap's own argument.
        "ok, msg = pcall(function()\n  coroutine.wrap(5)\nend)",
        "ok, msg = pcall(coroutine.wrap, 5)",
        "local w = coroutine.wrap\nok, msg = pcall(function()\n  w()\nend)",
        // What goes well still does.
        "local f = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
        "ok, msg = pcall(function() return f(1) + f(10) end)",
    };
    for (const char* code : cases) {
        SCOPED_TRACE(code);
        lua_State* plain = luaL_newstate();
        ASSERT_NE(plain, nullptr);
        luaL_openlibs(plain);
        ASSERT_EQ(luaL_loadbuffer(plain, code, std::strlen(code), code), LUA_OK);
        ASSERT_EQ(lua_pcall(plain, 0, 0, 0), LUA_OK);
        lua_getglobal(plain, "ok");
        const std::string plainOk = lua_toboolean(plain, -1) ? "true" : "false";
        lua_getglobal(plain, "msg");
        const std::string plainMessage = luaL_tolstring(plain, -1, nullptr);
        lua_close(plain);

        ASSERT_TRUE(lua.DoString((std::string(code) + "\nok, msg = tostring(ok), tostring(msg)").c_str()));
        EXPECT_EQ(Text("ok"), plainOk);
        EXPECT_EQ(Text("msg"), plainMessage);
    }
}

// A script's own start is the level's also when no entry runs: a finalizer that a collection of
// the host's own runs between the entries has the scripts' threads only.
TEST_F(LuaHostTest, AFinalizerBetweenTheEntriesStartsItsThreadsAsTheLevels)
{
    TestClock clock;
    lua.SetClock(TestClock::Read, &clock);
    for (u32 first = 0; first < LuaInstance::kMaxThreads; first += 256) {
        lua.Update(0.0f);
        ASSERT_TRUE(lua.DoString(("for i = " + std::to_string(first) + ", " + std::to_string(first + 255) +
                                  " do _G['S' .. i] = function() while true do Wait(0) end end CreateThread('S' .. i) end")
                                     .c_str()));
    }
    ASSERT_EQ(lua.ThreadCount(), LuaInstance::kMaxThreads);
    ASSERT_TRUE(lua.DoString("function Late() late = 1 Wait(0) end\n"
                             "setmetatable({}, {__gc = function() finalized = 1 CreateThread('Late') end})"));
    lua.Update(0.0f);
    log.Clear();
    lua_gc(lua.State(), LUA_GCCOLLECT, 0);
    ASSERT_EQ(Number("finalized"), 1.0f);
    EXPECT_EQ(Number("late"), 0.0f);
    EXPECT_EQ(lua.ThreadCount(), LuaInstance::kMaxThreads);
    EXPECT_TRUE(log.Contains("too many script threads (1024)"));
}

namespace {

// Bytes the state of a host holds after a full collection.
u64 HeldBytes(LuaInstance& host)
{
    lua_gc(host.State(), LUA_GCCOLLECT, 0);
    return static_cast<u64>(lua_gc(host.State(), LUA_GCCOUNT, 0)) * 1024 +
           static_cast<u64>(lua_gc(host.State(), LUA_GCCOUNTB, 0));
}

} // namespace

// However a thread ends, its coroutine (and the stack it grew) is let go: after many threads
// that end one way the state holds what it held after the first few.
TEST_F(LuaHostTest, EveryWayAThreadEndsLetsItsCoroutineGo)
{
    TestClock clock;
    lua.SetClock(TestClock::Read, &clock);
    ASSERT_TRUE(lua.DoString("function Fails() error('created and failed') end\n"
                             "function Waits() Wait(1e9) end"));
    const auto kill = [this](const Kelb::String& name) {
        ASSERT_GT(name.Length(), 0u);
        ASSERT_TRUE(lua.DoString(("KillThread('Thread" + std::string(name.CStr()) + "')").c_str()));
    };
    struct Case {
        const char* what;
        u64 budget;
        int times;
        std::function<void()> start;
    };
    const u64 full = LuaInstance::kInstructionBudget;
    const Case cases[] = {
        {"its first step raises an error", full, 300, [&] { lua.StartThread("error('first step')"); }},
        {"the first step of CreateThread raises an error", full, 300,
         [&] { lua.DoString("k = (k or 0) + 1 local name = 'F' .. k _G[name] = Fails CreateThread(name) _G[name] = nil"); }},
        {"its first step overflows the stack", full, 12,
         [&] { lua.StartThread("local function f(n) return 1 + f(n + 1) end f(1)"); }},
        {"its first step spends the budget", 20000, 100, [&] { lua.StartThread("while true do end"); }},
        {"a later step raises an error", full, 300,
         [&] {
             lua.StartThread("Wait(0) error('later step')");
             lua.Update(0.01f);
         }},
        {"a later step overflows the stack", full, 12,
         [&] {
             lua.StartThread("Wait(0) local function f(n) return 1 + f(n + 1) end f(1)");
             lua.Update(0.01f);
         }},
        {"a later step spends the budget", 20000, 100,
         [&] {
             lua.StartThread("Wait(0) while true do end");
             lua.Update(0.01f);
         }},
        {"a later step yields nothing", full, 300,
         [&] {
             lua.StartThread("Wait(0) coroutine.yield()");
             lua.Update(0.01f);
         }},
        {"a later step returns", full, 300,
         [&] {
             lua.StartThread("Wait(0)");
             lua.Update(0.01f);
         }},
        {"KillThread", full, 300, [&] { kill(lua.StartThread("Wait(1e9)")); }},
        {"KillThread of a CreateThread", full, 300,
         [&] { lua.DoString("CreateThread('Waits') KillThread('ThreadWaits')"); }},
        {"KillAllThreads", full, 300,
         [&] {
             lua.StartThread("Wait(1e9)");
             lua.KillAllThreads();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lua.SetInstructionBudget(c.budget);
        const auto round = [&] {
            lua.Update(0.01f);
            log.Clear();
            c.start();
            lua.Update(0.01f);
        };
        for (int i = 0; i < 3; ++i) {
            round();
        }
        const u64 before = HeldBytes(lua);
        for (int i = 0; i < c.times; ++i) {
            round();
        }
        EXPECT_EQ(lua.ThreadCount(), 0u);
        EXPECT_LE(HeldBytes(lua), before + 16 * 1024) << "from " << before;
        // The scripts still run.
        ASSERT_TRUE(lua.DoString("alive = 1"));
        EXPECT_FALSE(log.Contains("not enough memory"));
    }
    lua.SetInstructionBudget(LuaInstance::kInstructionBudget);
}

// A thread stopped past its budget is logged with the place in its script where it was, not
// with a place in the host's own functions that resumed it.
TEST_F(LuaHostTest, ABudgetStopNamesThePlaceInTheScript)
{
    TestClock clock;
    lua.SetClock(TestClock::Read, &clock);
    lua.SetInstructionBudget(50000);
    ASSERT_TRUE(lua.DoString("function Spins()\n"
                             "  Wait(0)\n"
                             "  while true do end\n"
                             "end"));
    struct Case {
        const char* what;
        std::function<void()> start;
        const char* place;
    };
    const Case cases[] = {
        {"in its first step", [&] { lua.StartThread("local n = 0\nwhile true do n = n + 1 end"); }, ":2: "},
        {"in a later step", [&] { lua.StartThread("Wait(0)\nlocal n = 0\n\nwhile true do n = n + 1 end"); },
         ":4: "},
        {"in a function it calls",
         [&] { lua.StartThread("local function spin()\n  while true do end\nend\nWait(0)\nspin()"); }, ":2: "},
        {"in a library function",
         [&] { lua.StartThread("local s = ('x'):rep(4096)\nwhile true do\n  s:find('y')\nend"); }, ":3: "},
        {"in a function CreateThread starts", [&] { lua.DoString("CreateThread('Spins')"); },
         "[string \"function Spins()...\"]:3: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rest(lua);
        log.Clear();
        c.start();
        for (int frame = 0; frame < 3; ++frame) {
            lua.Update(0.01f);
        }
        ASSERT_EQ(lua.ThreadCount(), 0u);
        ASSERT_EQ(Count("script runs too long without waiting"), 1);
        bool named = false;
        for (const std::string& line : log.Lines()) {
            const size_t at = line.find(std::string(c.place) + "script runs too long without waiting");
            named = named || at != std::string::npos;
            EXPECT_EQ(line.find("(script threads)"), std::string::npos) << line;
            EXPECT_EQ(line.find("[string \"do"), std::string::npos) << line;
        }
        EXPECT_TRUE(named) << (log.Lines().empty() ? "" : log.Lines().back());
    }
    lua.SetInstructionBudget(LuaInstance::kInstructionBudget);
}
