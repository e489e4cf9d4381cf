// The 22 game functions: the call table with the log texts of wrong argument counts,
// their effects on the level and the session, delayed scripts, triggers, the refused
// calls, a warp from inside the level update, and one level that uses them all.
#include <algorithm>
#include <functional>
#include <string>
#include <tuple>

#include "tests/game/script/script_test_util.h"

namespace {

using scripttest::SessionTest;
using scripttest::TestBat;
using scripttest::TestPlayer;

// Runs short Lua snippets against a real GameSession and then compares the session, its level, the
// host and the log with what the calls should have left behind. Each test starts from a level
// "base" that holds one unit of type 1, which the session takes as its player, so unit counts
// below start at one. Call runs a snippet at once; effects that belong to the level's own loops,
// such as delayed scripts, triggers and the removal of dead units, need an Update of the level
// afterwards. Results come back over two ways: Lua globals through scripting.GetVar and game
// variables through session->variables.
class BindingsTest : public SessionTest {
protected:
    // The base fixture is set up first, and the level must be written before LoadLevel can find it
    // by name. The log is cleared last, so that the tests see only lines their own calls caused,
    // not those of loading.
    void SetUp() override
    {
        SessionTest::SetUp();
        session = std::make_unique<GameSession>();
        WriteLevel("base", {}, [](Level& l) { AddUnit(l, 1, 40, 40); });
        session->LoadLevel("base");
        ASSERT_NE(session->player, nullptr);
        log.Clear();
    }
    // The session is destroyed by hand before the base fixture is taken down. Left to the member's
    // destructor, it would outlive what SessionTest::TearDown clears away.
    void TearDown() override
    {
        session.reset();
        SessionTest::TearDown();
    }
    void Call(const std::string& code) { Run(*session, code); }
    // Time that does not pass: the calls are bounded by their instructions only, so a slow or
    // busy machine makes none of them run out of time first.
    void StopTime()
    {
        // A clock that returns the same value at each reading makes the time between two readings
        // zero, so a limit on elapsed time cannot be reached.
        session->scripting.SetClock([](void*) -> u64 { return 1; }, nullptr);
    }
    Level& level() { return session->level; }
    // The active units of a type.
    std::vector<Unit*> UnitsOfType(i32 type)
    {
        // Walks the active list alone, so units parked in dormantUnits are not found. The pointers
        // are good only until the units leave the level, which an Update or a level load can bring
        // about; fetch them again after either.
        std::vector<Unit*> found;
        for (Unit* unit : level().units) {
            if (unit->type == type) {
                found.push_back(unit);
            }
        }
        return found;
    }

    std::unique_ptr<GameSession> session;
};

TEST_F(BindingsTest, AWrongArgumentCountOnlyLogsTheFunctionsMessage)
{
    struct Case {
        const char* call;
        const char* message; // null: nothing is logged
    };
    // One row per call with a wrong argument count. The texts are compared word for word, so a
    // changed wording in a binding must be changed here as well; note that Trigger logs under the
    // name RegisterTrigger. The rows with a null message pin down that these functions ignore a
    // wrong count in silence.
    const Case cases[] = {
        {"SpawnUnit(1, 2)", "SpawnUnit must be called with three or four parameters, X, Y, Type, ScriptID"},
        {"SpawnUnit(1, 2, 48, 0, 9)", "SpawnUnit must be called with three or four parameters, X, Y, Type, ScriptID"},
        {"PlayerRelativeMove(1)", "PlayerRelativeMove needs two parameters, DX, DY"},
        {"SetTile(1, 2)", "SetTile needs 3 parameters, x,y, tile"},
        {"GetTile(1)", "GetTile needs 2 parameters, x, y"},
        {"SetVar('a')", "SetVar needs 2 parameters, name and value"},
        {"GetVar()", "GetVar needs 1 parameter, name"},
        {"IncVar('a', 1, 2)", "IncVar needs 1 or 2 parameters, name and optionally step"},
        {"RunDelayedScript(1, 2)", "RunDelayedScript needs three parameters, delay, script-id, script-name"},
        {"KillDelayedScript()", "KillDelayedScript needs one parameter, script-name"},
        {"Trigger(1, 2, 3, 4, 5)", "RegisterTrigger needs 6 parameters, x, y, w, h, enter-script, leave-script"},
        {"RemoveTrigger(1)", "RemoveTrigger needs 2 parameters, x, y"},
        {"SetMPMax()", "SetMPMax needs one parameter, MP"},
        {"AddBat(0, 60, 1, 2)", "AddBat needs at least 3 parameters, Delay, Type, X, Y, Speed, <x,y>, <x,y>"},
        {"Warp(5)", "Warp needs 2 or 3 parameters, [level,] x, y"},
        {"ShowMessage()", nullptr},
        {"ShowMessage('a', 'b')", nullptr},
        {"PlayMusic()", nullptr},
        {"PlaySound('a', 'b')", nullptr},
        {"RunScript()", nullptr},
        {"RestrictView(1)", nullptr},
        {"BossDisplay(1, 2)", nullptr},
        {"MovieMode(1, 2)", nullptr},
    };
    const tPoint playerAt = session->player->pos;
    for (const Case& c : cases) {
        // Cleared for each row so that the line count belongs to this call alone. The count is
        // asserted, not just expected, because the next check reads the first line and would run
        // off an empty log.
        log.Clear();
        Call(c.call);
        if (c.message) {
            ASSERT_EQ(log.Lines().size(), 1u) << c.call;
            EXPECT_EQ(log.Lines()[0], std::string(c.message) + "\n") << c.call;
        } else {
            EXPECT_TRUE(log.Lines().empty()) << c.call;
        }
    }
    // Nothing changed.
    EXPECT_TRUE(level().messages.empty());
    EXPECT_TRUE(level().delayedScripts.empty());
    EXPECT_TRUE(level().triggers.empty());
    EXPECT_TRUE(level().soundRequests.empty());
    EXPECT_TRUE(host.music.empty());
    // The player of "base" is still the only unit, so neither the SpawnUnit rows nor the AddBat
    // row made one.
    EXPECT_EQ(level().units.size(), 1u);
    // -1 is the value before any SetMPMax call, and also what a negative maximum is turned into.
    EXPECT_EQ(session->maxMP, -1);
    EXPECT_EQ(session->player->pos, playerAt);
    EXPECT_EQ(level().viewTarget, (vector3 {0, 0, 0}));
    EXPECT_EQ(level().bossDisplay, 0);
    EXPECT_EQ(level().movieMode, 0);
    EXPECT_TRUE(session->variables.IsEmpty());
    EXPECT_EQ(static_cast<TestPlayer*>(session->player)->moveX, 0.0f);
}

TEST_F(BindingsTest, TheLinesOfCallsInALoopAreBoundedAsAllThatScriptsLog)
{
    // Four endless loops, each logging in every round by another road: a wrong argument count, an
    // unknown unit type, a unit type that is no bat, and a warp to a level name of about a
    // thousand characters. The last one makes long lines, so a bound on the number of lines alone
    // would not be enough.
    for (const char* code : {"while true do SetVar() end", "while true do SpawnUnit(0, 0, 999) end",
                             "while true do AddBat(0, 48, 0, 0, 1) end",
                             "while true do Warp('a/' .. string.rep('x', 1000), 1, 1) end"}) {
        SCOPED_TRACE(code);
        Rest(*session);
        log.Clear();
        Call(code);
        size_t bytes = 0;
        for (const std::string& line : log.Lines()) {
            bytes += line.size();
        }
        // The bound is on bytes over the whole entry. The 1,024 bytes on top leave room for what
        // is logged beyond the allowance itself.
        EXPECT_LE(bytes, size_t(ScriptLimits::kLogAllowance) + 1024);
        // Noted when the entry's time let it reach the bound.
        EXPECT_LE(Count("their lines are left out"), 1);
    }
}

TEST_F(BindingsTest, GameVariables)
{
    // A variable that was never set reads as 0, and IncVar starts a missing one from 0 with a step
    // of 1. Fractions are cut towards zero, not rounded down: 2.9 is stored as 2 and becomes 12
    // after the step of 10, while -2.9 becomes -2. GetVar without a name still hands a 0 back to
    // the script.
    Call("never = GetVar('never')\n"
         "IncVar('fresh')\n"
         "fresh = GetVar('fresh')\n"
         "SetVar('cut', 2.9)\n"
         "SetVar('neg', -2.9)\n"
         "IncVar('cut', 10)\n"
         "wrong = GetVar()");
    // scripting.GetVar reads a Lua global as text, here the results the snippet stored;
    // variables.GetInt on the next lines reads the game variables themselves.
    EXPECT_EQ(session->scripting.GetVar("never"), "0");
    EXPECT_EQ(session->scripting.GetVar("fresh"), "1");
    EXPECT_EQ(session->variables.GetInt("cut"), 12);
    EXPECT_EQ(session->variables.GetInt("neg"), -2);
    EXPECT_EQ(session->scripting.GetVar("wrong"), "0");
}

TEST_F(BindingsTest, ShowMessageNamesTheRotateKeys)
{
    // Each occurrence of a placeholder is replaced, not just the first, and a number is taken as
    // its text.
    Call("ShowMessage('Turn with <RotateLeft> or <RotateRight>, <RotateLeft>!')\nShowMessage(42)");
    ASSERT_EQ(level().messages.size(), 2u);
    EXPECT_EQ(level().messages.front(), "Turn with Q or E, Q!");
    EXPECT_EQ(level().messages.back(), "42");
}

TEST_F(BindingsTest, EachQueuedMessageKeepsItsSourceWhileTheBoxShowsAndDropsThem)
{
    // The play screen takes the front message when the player confirms it; scripts queue on.
    for (i32 i = 0; i < 600; ++i) {
        Call("ShowMessage('<RotateLeft> " + std::to_string(i) + "')");
        // The first 100 messages fill the queue; from number 100 on each new one pushes the front
        // one out. After number 599 the queue therefore holds 500 to 599, which is where the check
        // below starts counting.
        if (level().messages.size() > 100) {
            level().messages.pop_front();
        }
    }
    ASSERT_EQ(level().messages.size(), 100u);
    i32 i = 500;
    for (const Kelb::String& text : level().messages) {
        EXPECT_EQ(text, ("Q " + std::to_string(i)).c_str());
        // The source is asked for with the queued string itself, after many entries in front of it
        // were dropped. It must still give this message's own text with the placeholder in it, not
        // that of a neighbour. The counter moves on here, after both checks have used it.
        EXPECT_EQ(level().MessageSource(text), ("<RotateLeft> " + std::to_string(i++)).c_str());
    }
}

TEST_F(BindingsTest, SpawnUnit)
{
    Call("SpawnUnit(64, 32, 60)\nSpawnUnit(80, 16, 61, 7)\nSpawnUnit(1, 1, 200)\nSpawnUnit(1, 1, 0)");
    // The player and two spawned units: the unknown types 200 and 0 make nothing and only log.
    ASSERT_EQ(level().units.size(), 3u);
    // New units are appended, so the one behind the player is the first spawned and the last in
    // the list is the second.
    Unit* first = *std::next(level().units.begin());
    Unit* second = level().units.back();
    EXPECT_EQ(first->type, 60);
    EXPECT_EQ(first->pos, (tPoint {64, 32}));
    EXPECT_EQ(first->startPos, (tPoint {64, 32}));
    // Called without a fourth argument, a unit gets the script id -1, the same number that stands
    // for "no script" in triggers.
    EXPECT_EQ(first->scriptId, -1);
    EXPECT_EQ(first->session, session.get());
    EXPECT_EQ(second->scriptId, 7);
    EXPECT_EQ(Count("SpawnUnit called with unknown unit type 200"), 1);
    EXPECT_EQ(Count("SpawnUnit called with unknown unit type 0"), 1);
}

TEST_F(BindingsTest, TilesPlayerWalkMusicSoundsMagicAndBossDisplay)
{
    // Coordinates outside the map do no harm: the SetTile at column 500 is dropped and the GetTile
    // at column -1 gives 0.
    Call("SetTile(3, 4, 17)\nSetTile(500, 4, 9)\nt = GetTile(3, 4)\noutside = GetTile(-1, 4)\n"
         "PlayerRelativeMove(48.5, -2)\nPlayMusic('Cave.ogg')\nPlaySound('Pickup.HP')\n"
         "SetMPMax(40)\nMovieMode(1)");
    EXPECT_EQ(level().mainLayer.Tile(3, 4), 17);
    EXPECT_EQ(session->scripting.GetVar("t"), "17");
    EXPECT_EQ(session->scripting.GetVar("outside"), "0");
    auto* player = static_cast<TestPlayer*>(session->player);
    EXPECT_FLOAT_EQ(player->moveX, 48.5f);
    EXPECT_FLOAT_EQ(player->moveY, -2.0f);
    ASSERT_EQ(host.music.size(), 1u);
    EXPECT_EQ(host.music[0], "Cave.ogg");
    ASSERT_EQ(level().soundRequests.size(), 1u);
    EXPECT_EQ(level().soundRequests.front().name, "Pickup.HP");
    // A sound asked for by a script carries no place in the level, which this constant marks.
    EXPECT_EQ(level().soundRequests.front().x, SoundRequest::kNoPosition);
    EXPECT_EQ(session->maxMP, 40);
    // Setting the maximum fills the current magic points up to it as well.
    EXPECT_EQ(session->MP, 40);
    EXPECT_EQ(level().movieMode, 1);

    Call("MovieMode(0)");
    EXPECT_EQ(level().movieMode, 0);
    // The argument may be a number or a boolean, and no argument at all means off.
    Call("MovieMode(true)");
    EXPECT_EQ(level().movieMode, 1);
    Call("MovieMode()");
    EXPECT_EQ(level().movieMode, 0);

    // The one number given is both the current and the full health, so the display starts full. A
    // call without arguments switches the display off.
    Call("BossDisplay(30)");
    EXPECT_EQ(level().bossDisplay, 1);
    EXPECT_EQ(level().bossHealth, 30);
    EXPECT_EQ(level().bossFullHealth, 30);
    Call("BossDisplay()");
    EXPECT_EQ(level().bossDisplay, 0);
}

TEST_F(BindingsTest, RestrictViewAimsAtTheScreenCentreAndReleases)
{
    // A depth other than zero shows what each form does with z: with two arguments it is left
    // alone, and the release sets it back to 0 with the rest.
    level().viewTarget.z = 5.0f;
    Call("RestrictView(100, 40)");
    // The script's point is moved by 106.67 and 80 to the screen's centre: 100 becomes 206.67 and
    // 40 becomes 120.
    EXPECT_FLOAT_EQ(level().viewTarget.x, 206.666664f);
    EXPECT_FLOAT_EQ(level().viewTarget.y, 120.0f);
    EXPECT_FLOAT_EQ(level().viewTarget.z, 5.0f);
    // Three arguments are a wrong count, so the earlier target stands.
    Call("RestrictView(1, 2, 3)");
    EXPECT_FLOAT_EQ(level().viewTarget.x, 206.666664f);
    Call("RestrictView()");
    EXPECT_EQ(level().viewTarget, (vector3 {0, 0, 0}));
    EXPECT_FLOAT_EQ(level().viewRelease, 8.0f);
}

TEST_F(BindingsTest, ADelayedScriptStartsInTheNextUpdateUnlessKilled)
{
    level().scripts[5] = "IncVar('five')";
    level().scripts[6] = "IncVar('six')";
    Call("RunDelayedScript(0, 5, 'soon')\nRunDelayedScript(0, 6, 'other')\nRunDelayedScript(0.75, 6, 'later')");
    // Even a delay of 0 does not start the script inside the call; it waits for the level's next
    // update.
    EXPECT_EQ(session->variables.GetInt("five"), 0);
    ASSERT_EQ(level().delayedScripts.size(), 3u);
    // Killing a name that is not queued is no error and leaves the other entries as they are.
    Call("KillDelayedScript('other')\nKillDelayedScript('nothing')");
    ASSERT_EQ(level().delayedScripts.size(), 2u);
    level().Update(0.0f);
    EXPECT_EQ(session->variables.GetInt("five"), 1);
    EXPECT_EQ(session->variables.GetInt("six"), 0);
    // 0.75 less 0.5 leaves 0.25, so nothing starts yet, and the next step of 0.25 brings it to
    // exactly 0, which counts as due. These fractions are exact in binary; steps such as 0.1 could
    // miss zero by a rounding error.
    level().Update(0.5f);
    EXPECT_EQ(session->variables.GetInt("six"), 0);
    level().Update(0.25f);
    EXPECT_EQ(session->variables.GetInt("six"), 1);
    EXPECT_TRUE(level().delayedScripts.empty());
}

TEST_F(BindingsTest, ADelayedScriptThatQueuesItselfStartsABoundedNumberOfTimesPerUpdate)
{
    // Queued again without delay, it is reached in the same pass, up to the bound.
    level().scripts[5] = "IncVar('runs') RunDelayedScript(0, 5, 'again')";
    Call("RunDelayedScript(0, 5, 'again')");
    for (i32 update = 1; update <= 3; ++update) {
        session->scripting.Update(0.05f);
        level().Update(0.05f);
        // The script adds one entry each time it runs, so without the bound a single update would
        // not come to an end. Each update makes exactly the bounded number of starts, hence the
        // product.
        EXPECT_EQ(session->variables.GetInt("runs"), update * Level::kMaxDelayedStarts);
    }
    // The last run's own request is left over, which is what lets the chain go on in the next
    // update.
    EXPECT_EQ(level().delayedScripts.size(), 1u);
}

TEST_F(BindingsTest, ADelayedScriptThatQueuesItselfEndsItsUpdateAndGoesOnInTheNext)
{
    // With a small budget the frame's allowance ends the chain before the bound of starts.
    session->scripting.SetInstructionBudget(200000);
    level().scripts[5] = "IncVar('runs') RunDelayedScript(0, 5, 'again')";
    Call("RunDelayedScript(0, 5, 'again')");
    i32 before = 0;
    for (i32 update = 1; update <= 3; ++update) {
        session->scripting.Update(0.05f);
        level().Update(0.05f);
        const i32 runs = session->variables.GetInt("runs");
        // Each frame must bring the chain forward by at least one start, or a script could be
        // starved for good.
        EXPECT_GT(runs, before);
        // Each start is charged at least kEntryCost, so a frame's allowance of kFrameBudgets
        // budgets pays for no more than this quotient.
        EXPECT_LE(runs - before, i32(LuaInstance::kFrameBudgets * 200000 / ScriptLimits::kEntryCost));
        before = runs;
    }
    EXPECT_EQ(level().delayedScripts.size(), 1u);
}

TEST_F(BindingsTest, ManySpinningDelayedScriptsShareTheFramesAllowance)
{
    const u64 budget = 200000;
    session->scripting.SetInstructionBudget(budget);
    // Four instructions a spin; every started script spins until it is stopped.
    level().scripts[5] = "while true do spins = spins + 1 end";
    for (i32 i = 0; i < 1000; ++i) {
        level().delayedScripts.push_back({0.0f, 5, "spin"});
    }
    // Behind them one that is not due yet: it is counted down whether or not there is time.
    level().delayedScripts.push_back({1.0f, 6, "later"});
    size_t waiting = 1001;
    for (i32 frame = 0; frame < 2; ++frame) {
        session->scripting.Update(0.05f);
        // The counter is set to zero between the frame's start and the level's update, so that
        // spins holds this frame's work alone.
        Call("spins = 0");
        level().Update(0.05f);
        const f32 spins = std::stof(session->scripting.GetVar("spins").CStr());
        // At four instructions a spin, budget / 8 is 25,000 spins or 100,000 instructions, half of
        // one budget: the scripts really got to run. The upper limit is the frame's whole
        // allowance with 100,000 instructions of slack, again divided by four. A thousand separate
        // budgets would go far beyond it.
        EXPECT_GT(spins, budget / 8.0f);
        EXPECT_LE(spins, (LuaInstance::kFrameBudgets * budget + 100000) / 4.0f);
        // The scripts the frame had no time for wait for the next.
        EXPECT_LT(level().delayedScripts.size(), waiting);
        // Of the 1,001 entries at most a hundred may be gone after both frames, since each spinner
        // eats a good part of the allowance before it is stopped.
        EXPECT_GT(level().delayedScripts.size(), 900u);
        waiting = level().delayedScripts.size();
        // Nothing is appended here, so the last entry stays the one that is not due. It must read
        // 0.95 and then 0.9, although the walk ran out of allowance on entries before it.
        EXPECT_FLOAT_EQ(level().delayedScripts.back().remaining, 1.0f - 0.05f * f32(frame + 1));
    }
}

TEST_F(BindingsTest, ParsingALongLevelScriptCountsAgainstTheFramesAllowance)
{
    // 8 MiB of comment: no instruction runs, but each start parses all of it.
    level().scripts[5] = ("--" + std::string(8u << 20, 'x')).c_str();
    // Exactly as many entries as one update may start. If the bound of starts were the only limit,
    // the first update would empty the list, so what remains then is due to the cost of parsing.
    for (i32 i = 0; i < Level::kMaxDelayedStarts; ++i) {
        level().delayedScripts.push_back({0.0f, 5, "long"});
    }
    size_t waiting = level().delayedScripts.size();
    for (i32 frame = 0; frame < 2; ++frame) {
        session->scripting.Update(0.05f);
        level().Update(0.05f);
        // Some start in each frame; those the frame has no allowance for wait for the next.
        EXPECT_LT(level().delayedScripts.size(), waiting);
        EXPECT_GT(level().delayedScripts.size(), 0u);
        waiting = level().delayedScripts.size();
    }
}

TEST_F(BindingsTest, KillDelayedScriptRemovesTheFirstOfEqualNames)
{
    // Three entries: two share a name and the third only begins with it. The kill takes the one
    // queued first, with script 1, and must not match "samex" by its beginning.
    Call("RunDelayedScript(1, 1, 'same')\nRunDelayedScript(2, 2, 'same')\nRunDelayedScript(3, 3, 'samex')\n"
         "KillDelayedScript('same')");
    ASSERT_EQ(level().delayedScripts.size(), 2u);
    EXPECT_EQ(level().delayedScripts.front().scriptId, 2);
    EXPECT_FLOAT_EQ(level().delayedScripts.front().remaining, 2.0f);
    EXPECT_EQ(level().delayedScripts.back().name, "samex");
}

TEST_F(BindingsTest, OneUpdateWalksTheDelayedScriptsOnceWhileStartedScriptsChangeThem)
{
    // Each due script kills the entry behind it, appends one, and kills itself by name (it
    // is out of the list already, so that kills the next of its name).
    level().scripts[1] = "IncVar('ones') KillDelayedScript('b') RunDelayedScript(0, 2, 'tail') KillDelayedScript('a')";
    level().scripts[2] = "IncVar('tails')";
    for (const char* name : {"a", "b", "a", "c", "a"}) {
        // Entry "c" gets five seconds and the others none, so in the update below it is the only
        // one that is not due.
        level().delayedScripts.push_back({name[0] == 'c' ? 5.0f : 0.0f, 1, name});
    }
    level().Update(0.5f);
    // The first "a" ran and removed "b" and the second "a"; "c" is counted down once; the
    // third "a" ran (removing none of its name); both tails ran in the same walk.
    EXPECT_EQ(session->variables.GetInt("ones"), 2);
    EXPECT_EQ(session->variables.GetInt("tails"), 2);
    ASSERT_EQ(level().delayedScripts.size(), 1u);
    EXPECT_EQ(level().delayedScripts.front().name, "c");
    // 5 less one step of 0.5. Counting it down a second time in the same update, for instance
    // after the list changed under the walk, would give 4.0.
    EXPECT_FLOAT_EQ(level().delayedScripts.front().remaining, 4.5f);
}

TEST_F(BindingsTest, TriggersCoverTheirPixelsAndRunTheirScripts)
{
    level().scripts[1] = "IncVar('entered')";
    level().scripts[2] = "IncVar('left')";
    // The arguments are x, y, width and height, then the scripts for entering and leaving, with -1
    // for none. The edges are stored as sums, 10 + 5 = 15 and 20 + 5 = 25, and the right and
    // bottom ones no longer belong to the area.
    Call("Trigger(10, 20, 5, 5, 1, -1)\nTrigger(100, 100, 4, 4, -1, 2)");
    ASSERT_EQ(level().triggers.size(), 2u);
    const TriggerArea& area = level().triggers.front();
    EXPECT_EQ(area.left, 10);
    EXPECT_EQ(area.top, 20);
    EXPECT_EQ(area.right, 15);
    EXPECT_EQ(area.bottom, 25);
    EXPECT_EQ(area.enterScript, 1);
    EXPECT_EQ(area.leaveScript, -1);

    // A one-pixel probe finds the trigger on x 10-14 and y 20-24 only.
    Unit probe;
    probe.hitWidth = 1;
    probe.hitHeight = 1;
    for (const auto& [x, y, inside] : std::vector<std::tuple<i32, i32, bool>> {
             {10, 20, true}, {14, 24, true}, {15, 20, false}, {10, 25, false}, {9, 22, false}}) {
        probe.SetPos(x, y);
        // The probe is compared by the trigger's address, so finding the other trigger would not
        // pass as a hit.
        EXPECT_EQ(level().FindTrigger(&probe) == &area, inside) << x << "," << y;
    }

    // The player walks in and out of the second trigger.
    session->player->SetPos(100, 100);
    level().Update(0.02f);
    session->player->SetPos(200, 100);
    level().Update(0.02f);
    EXPECT_EQ(session->variables.GetInt("left"), 1);
    session->player->SetPos(12, 22);
    level().Update(0.02f);
    EXPECT_EQ(session->variables.GetInt("entered"), 1);

    // A trigger is removed by its exact top left corner. The point 11, 20 lies inside the first
    // one but is not its corner, so that one stays.
    Call("RemoveTrigger(100, 100)\nRemoveTrigger(11, 20)");
    ASSERT_EQ(level().triggers.size(), 1u);
    EXPECT_EQ(level().triggers.front().left, 10);
    // Removing the trigger the player stands in.
    Call("RemoveTrigger(10, 20)");
    EXPECT_TRUE(level().triggers.empty());
    // The player still stands where the removed trigger was. The update has to cope with the area
    // being gone and must not start its enter script again.
    level().Update(0.02f);
    EXPECT_EQ(session->variables.GetInt("entered"), 1);
}

TEST_F(BindingsTest, RunScriptStartsALevelScript)
{
    level().scripts[3] = "IncVar('three')";
    // RunScript starts the script within the call, without an update. Script 4 is not in the
    // level, which is passed over without a log line.
    Call("RunScript(3)\nRunScript(4)");
    EXPECT_EQ(session->variables.GetInt("three"), 1);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(BindingsTest, AScriptThatStartsItselfWithoutEndIsStoppedByLua)
{
    level().scripts[1] = "IncVar('depth') RunScript(1)";
    Call("RunScript(1)");
    // Each start nests inside the one before it, so the depth grows until Lua raises its overflow
    // error. Where that happens depends on Lua's own limits, so the test asks only for more than a
    // handful.
    EXPECT_GT(session->variables.GetInt("depth"), 10);
    EXPECT_TRUE(log.Contains("overflow"));
    // The error has to unwind every nested start: no thread may be left over and the Lua stack
    // must be empty, or later calls would work on leftovers.
    EXPECT_EQ(session->scripting.ThreadCount(), 0u);
    EXPECT_EQ(session->scripting.GetTop(), 0);
    // The host still works.
    Call("SetVar('after', 1)");
    EXPECT_EQ(session->variables.GetInt("after"), 1);
}

TEST_F(BindingsTest, AddBatTakesBatTypesOnly)
{
    // After delay, type, x, y and speed come the points of the path in pairs. The last argument,
    // 7, has no partner and is dropped, so the path has two points.
    Call("AddBat(0.5, 61, 64, 32, 30, 80, 32, 96, 48, 7)");
    auto bats = UnitsOfType(61);
    ASSERT_EQ(bats.size(), 1u);
    auto* bat = static_cast<TestBat*>(bats[0]);
    EXPECT_EQ(bat->pos, (tPoint {64, 32}));
    EXPECT_EQ(bat->segmentStart, (tPoint {64, 32}));
    EXPECT_FLOAT_EQ(bat->flySpeed, 30.0f);
    EXPECT_FLOAT_EQ(bat->startDelay, 0.5f);
    EXPECT_EQ(bat->session, session.get());
    ASSERT_EQ(bat->path.size(), 2u);
    EXPECT_EQ(bat->path[0], (tPoint {80, 32}));
    EXPECT_EQ(bat->path[1], (tPoint {96, 48}));

    const size_t before = level().units.size();
    log.Clear();
    // Another unit type is refused, no unit made.
    Call("AddBat(0, 48, 1, 2, 3)\nAddBat(0, 200, 1, 2, 3)");
    EXPECT_EQ(level().units.size(), before);
    EXPECT_EQ(Count("AddBat called with unit type 48, which is no bat"), 1);
    EXPECT_EQ(Count("AddBat called with unit type 200, which is no bat"), 1);
    // A bat without any path points is a valid call.
    Call("AddBat(0, 60, 1, 2, 3)");
    EXPECT_EQ(level().units.size(), before + 1);
}

TEST_F(BindingsTest, PositionsFromScriptsAreBoundedSoThatTheNextUpdatesStayDefined)
{
    // Coordinates are clamped to this size on either side before they become integers. A value
    // such as 2^31 does not fit an i32, and converting it directly would be undefined in C++.
    const i32 m = Unit::kMaxCoordinate;
    const struct {
        const char* code;
        i32 type;
        tPoint at;
    } cases[] = {
        {"SpawnUnit(2^31, -2^31 - 5, 48)", 48, {m, -m}},
        {"SpawnUnit(-1e300, 1e300, 4)", 4, {-m, m}},
        {"AddBat(0, 60, 2^40, 2^31, 30, -2^31, 2^31)", 60, {m, m}},
        {"Warp(2^31, -2^31)", 1, {m, -m}},
        {"Warp('', -2^32, 2^32)", 1, {-m, m}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Call(c.code);
        // Type 1 stands for the player, whom the warps move. For the others the last unit of the
        // type is the one the call just appended.
        Unit* unit = c.type == 1 ? session->player : UnitsOfType(c.type).back();
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->pos, c.at);
        // The points of a bat's path pass through the same clamp as its start, each coordinate
        // with its own sign.
        if (c.type == 60) {
            auto* bat = static_cast<TestBat*>(unit);
            ASSERT_EQ(bat->path.size(), 1u);
            EXPECT_EQ(bat->path[0], (tPoint {-m, m}));
        }
        // Their hit boxes, moves and scans in the following frames stay in range.
        for (int f = 0; f < 5; ++f) level().Update(0.02f);
    }
}

TEST_F(BindingsTest, TextsOverTheirBoundAreRefusedUncopiedAndLoggedOnce)
{
    StopTime();
    // 24 calls each with a text of 2 MiB: nothing is kept, one line is logged per function.
    Call("big = string.rep('x', 2^21)");
    // Kept to show at the end that the refused warps did not move the player.
    const tPoint playerAt = session->player->pos;
    const struct {
        const char* function;
        const char* call;
    } cases[] = {
        {"ShowMessage", "ShowMessage(big)"},
        {"SetVar", "SetVar(big, 1)"},
        {"IncVar", "IncVar(big)"},
        {"GetVar", "got = GetVar(big)"},
        {"RunDelayedScript", "RunDelayedScript(0, 1, big)"},
        {"KillDelayedScript", "KillDelayedScript(big)"},
        {"PlaySound", "PlaySound(big)"},
        {"PlayMusic", "PlayMusic(big)"},
        {"Warp", "Warp(big, 1, 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        log.Clear();
        // The text is the global "big", made once, so the loop passes the same string 24 times.
        // 2^21 is 2,097,152, the size named in the log line; the other 23 refusals of a function
        // must stay silent.
        Call(std::string("for i = 1, 24 do ") + c.call + " end");
        EXPECT_EQ(Count(std::string(c.function) + " refused: a text of 2097152 bytes"), 1);
        EXPECT_EQ(log.Lines().size(), 1u);
    }
    EXPECT_TRUE(level().messages.empty());
    EXPECT_TRUE(session->variables.IsEmpty());
    // A refused GetVar still returns 0 to the script, as it does for a variable that is not set.
    EXPECT_EQ(session->scripting.GetVar("got"), "0");
    EXPECT_TRUE(level().delayedScripts.empty());
    EXPECT_TRUE(level().soundRequests.empty());
    EXPECT_TRUE(host.music.empty());
    EXPECT_EQ(session->player->pos, playerAt);
    EXPECT_EQ(level().fileName, "base");

    // Texts at their bounds are taken; one byte more is refused.
    const u32 name = ScriptLimits::kMaxNameLength, text = ScriptLimits::kMaxTextLength;
    // The over-long ShowMessage and SetVar calls add no log check here, since both functions used
    // up their one line above; the counts below show that just the text at the bound was taken.
    Call("ShowMessage(string.rep('m', " + std::to_string(text) + "))\n"
         "ShowMessage(string.rep('m', " + std::to_string(text + 1) + "))\n"
         "SetVar(string.rep('n', " + std::to_string(name) + "), 3)\n"
         "SetVar(string.rep('n', " + std::to_string(name + 1) + "), 3)\n"
         "PlayMusic(string.rep('t', " + std::to_string(name) + "))");
    ASSERT_EQ(level().messages.size(), 1u);
    EXPECT_EQ(level().messages.front().Length(), text);
    EXPECT_EQ(session->variables.GetInt(std::string(name, 'n').c_str()), 3);
    EXPECT_EQ(session->variables.Values().size(), 1u);
    ASSERT_EQ(host.music.size(), 1u);
    // What scripts handed over, the savegame holds.
    EXPECT_TRUE(session->SaveGame());

    // A level loaded anew logs a refusal again.
    session->LoadLevel("base");
    log.Clear();
    // The global "big" outlives the level load, so the same text can be passed again.
    Call("ShowMessage(big) ShowMessage(big)");
    EXPECT_EQ(Count("ShowMessage refused"), 1);
}

TEST_F(BindingsTest, ListsThatScriptsFillAreBounded)
{
    // Each list is filled past its bound in a loop: it stops at the bound and one line is
    // logged.
    // Each case in the level loaded anew, which logs refusals again. Each unit made logs a
    // line, which the sanitizer build writes slowly.
    StopTime();
    const u32 units = ScriptLimits::kMaxUnits;
    // The size is a function, not a value, because it has to be read after the loop has filled the
    // list. The loops call their function ten times more than the bound allows, and the x
    // positions wrap at 300 to keep the units within a small stretch.
    const struct {
        const char* function;
        const char* loop; // the body of a loop over i
        u32 bound;
        std::function<size_t()> size;
    } cases[] = {
        {"Trigger", "Trigger(i, 0, 1, 1, -1, -1)", ScriptLimits::kMaxTriggers, [&] { return level().triggers.size(); }},
        {"RunDelayedScript", "RunDelayedScript(10, 1, 'd' .. i)", ScriptLimits::kMaxDelayedScripts,
         [&] { return level().delayedScripts.size(); }},
        {"ShowMessage", "ShowMessage('m' .. i)", ScriptLimits::kMaxMessages, [&] { return level().messages.size(); }},
        {"PlaySound", "PlaySound('s' .. i)", ScriptLimits::kMaxSoundRequests,
         [&] { return level().soundRequests.size(); }},
        {"AddBat", "AddBat(0, 60, i % 300, 40, 30)", units, [&] { return level().UnitCount(); }},
        {"SpawnUnit", "SpawnUnit(i % 300, 40, 48)", units, [&] { return level().UnitCount(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        session->LoadLevel("base");
        log.Clear();
        // A hundred calls a frame: what one frame's scripts may spend is not the question.
        for (u32 from = 1; from <= c.bound + 10; from += 100) {
            Rest(*session);
            // The last hundred is cut short at bound + 10, so the number of calls is the same
            // whatever the bound.
            Call("for i = " + std::to_string(from) + ", " + std::to_string(std::min(from + 99, c.bound + 10)) +
                 " do " + c.loop + " end");
        }
        // For the two unit cases the count includes the player, so the loop gets to make one unit
        // fewer than the bound.
        EXPECT_EQ(c.size(), size_t(c.bound));
        EXPECT_EQ(Count(std::string(c.function) + " refused"), 1);
    }
    // Units parked far from the camera count as well.
    level().Update(0.02f);
    // The update has moved some units out of the active list. Were the bound checked against that
    // list, the next SpawnUnit would slip through; UnitCount takes in the parked ones, so it is
    // refused.
    EXPECT_LT(level().units.size(), size_t(units));
    Call("SpawnUnit(100, 40, 48)");
    EXPECT_EQ(level().UnitCount(), size_t(units));

    // A bat's path: up to its bound.
    session->LoadLevel("base");
    log.Clear();
    // Builds the argument list in a table: five fixed values and then 2 * n numbers, which make n
    // points. The global n is set in front of this text by each call.
    const std::string path =
        " local t = {0, 61, 10, 10, 30} for i = 1, 2 * n do t[#t + 1] = i end AddBat(table.unpack(t))";
    Call("n = " + std::to_string(ScriptLimits::kMaxBatPath + 1) + path);
    // A path one point too long refuses the whole bat; it is not cut to the bound.
    EXPECT_TRUE(UnitsOfType(61).empty());
    EXPECT_EQ(Count("AddBat refused: a path of"), 1);
    Call("n = " + std::to_string(ScriptLimits::kMaxBatPath) + path);
    ASSERT_EQ(UnitsOfType(61).size(), 1u);
    EXPECT_EQ(static_cast<TestBat*>(UnitsOfType(61)[0])->path.size(), size_t(ScriptLimits::kMaxBatPath));

    // Game variables: new names stop at the savegame's bound, known ones still change.
    for (u32 i = 0; i + 1 < ScriptLimits::kMaxVariables; ++i) {
        session->variables.SetString(("v" + std::to_string(i)).c_str(), "1");
    }
    log.Clear();
    Call("SetVar('new', 1) SetVar('newer', 1) IncVar('newest') IncVar('v7', 5) SetVar('v8', 9)");
    EXPECT_EQ(session->variables.Values().size(), size_t(ScriptLimits::kMaxVariables));
    EXPECT_TRUE(session->variables.HasKey("new"));
    EXPECT_FALSE(session->variables.HasKey("newer"));
    EXPECT_FALSE(session->variables.HasKey("newest"));
    // Variables that exist may change in a full store: v7 goes from 1 to 6 by the step of 5.
    EXPECT_EQ(session->variables.GetInt("v7"), 6);
    EXPECT_EQ(session->variables.GetInt("v8"), 9);
    EXPECT_EQ(Count("SetVar refused"), 1);
    EXPECT_EQ(Count("IncVar refused"), 1);
}

TEST_F(BindingsTest, TheNamesOfGameVariablesTogetherAreBounded)
{
    // Names of 1 KiB: 1,024 of them take what the names may.
    const std::string pad = "string.rep('x', 1020)";
    // Four digits and 1,020 letters make names of 1,024 bytes. 1,100 are tried, 76 more than fit,
    // and those 76 refusals share one log line although they are spread over several calls.
    for (i32 from = 1; from <= 1100; from += 100) {
        Rest(*session);
        Call("for i = " + std::to_string(from) + ", " + std::to_string(from + 99) +
             " do SetVar(string.format('%04d', i) .. " + pad + ", i) end");
    }
    const size_t full = ScriptLimits::kMaxVariableBytes / 1024;
    EXPECT_EQ(session->variables.Values().size(), full);
    EXPECT_EQ(Count("SetVar refused"), 1);
    // Known names still change; a loaded savegame's names count as well.
    Call("IncVar('0001' .. " + pad + ", 6) SetVar('n', 1)");
    // The stored value 1 plus 6. The name is already counted, so the change needs no room, while
    // even the one-letter "n" finds none left.
    EXPECT_EQ(session->variables.GetInt(("0001" + std::string(1020, 'x')).c_str()), 7);
    EXPECT_FALSE(session->variables.HasKey("n"));
    ASSERT_TRUE(session->SaveGame());
    GameSession restored;
    ASSERT_TRUE(restored.LoadGame());
    EXPECT_EQ(restored.variables.Values().size(), full);
    // The bound has to be counted anew from the loaded names. A count that started at zero after
    // loading would let this one in.
    EXPECT_FALSE(restored.SetVariable("n", 1));
    EXPECT_TRUE(restored.SetVariable("0002" + Kelb::String(std::string(1020, 'x').c_str()), 1));
}

TEST_F(BindingsTest, WarpsAskedForInsideTheUpdateAreBounded)
{
    // A warp asked for during the update is queued and carried out after it. The x of each warp is
    // its own number, so the player's final x tells how many were taken: the first
    // kMaxPendingWarps, in order, and the rest refused.
    level().scripts[7] = "for i = 1, 100 do Warp(i, 1) end";
    Call("RunDelayedScript(0, 7, 'warps')");
    log.Clear();
    level().Update(0.0f);
    EXPECT_EQ(session->player->pos, (tPoint {i32(ScriptLimits::kMaxPendingWarps), 1}));
    EXPECT_EQ(Count("Warp refused"), 1);
    // The queue must be empty again, or old warps would run in a later update.
    EXPECT_EQ(level().PendingJobs(), 0u);
}

TEST_F(BindingsTest, NumbersThatAreNotFiniteAreRefusedAndTheRestClamped)
{
    auto* player = static_cast<TestPlayer*>(session->player);
    const tPoint playerAt = player->pos;
    level().scripts[3] = "IncVar('three')";
    // Each refused call changes nothing at all.
    const char* const refused[] = {
        "PlayerRelativeMove(0/0, 0)", "PlayerRelativeMove(1/0, 0)", "PlayerRelativeMove(0, -1/0)",
        "RestrictView(1/0, 0)", "RestrictView(0, 0/0)", "RunDelayedScript(0/0, 1, 'n')",
        "RunDelayedScript(-1/0, 1, 'n')", "AddBat(0/0, 60, 1, 1, 30)", "AddBat(0, 60, 1, 1, 1/0)",
        "AddBat(0, 60, 1, 1, 30, 0/0, 5)", "SpawnUnit(0/0, 0, 48)", "SpawnUnit(0, 1/0, 48)",
        "SpawnUnit(0, 0, 48, 0/0)", "Trigger(1/0, 0, 5, 5, 1, -1)", "Trigger(0, 0, 0/0, 5, 1, -1)",
        "SetTile(0/0, 0, 5)", "SetTile(1, 1, 1/0)", "SetVar('v', 0/0)", "IncVar('v', -1/0)",
        "SetMPMax(0/0)", "BossDisplay(1/0)", "Warp(0/0, 5)", "Warp('', 5, 1/0)", "RunScript(0/0)",
        "RemoveTrigger(0/0, 0)", "t = GetTile(1/0, 1)",
    };
    // In Lua 0/0 is not a number and 1/0 is infinite. Each call has such a value in just one
    // place, so a single bad argument must be enough to refuse the call, even one in the middle of
    // a bat's path.
    for (const char* code : refused) {
        Call(code);
    }
    EXPECT_EQ(player->moveX, 0.0f);
    EXPECT_EQ(player->moveY, 0.0f);
    EXPECT_EQ(level().viewTarget, (vector3 {0, 0, 0}));
    EXPECT_TRUE(level().delayedScripts.empty());
    EXPECT_EQ(level().units.size(), 1u);
    EXPECT_TRUE(level().triggers.empty());
    // These two tiles are where a SetTile that took the bad number for 0, or wrote the infinite
    // one, would have left a trace.
    EXPECT_EQ(level().mainLayer.Tile(0, 0), 0);
    EXPECT_EQ(level().mainLayer.Tile(1, 1), 0);
    EXPECT_TRUE(session->variables.IsEmpty());
    EXPECT_EQ(session->maxMP, -1);
    EXPECT_EQ(level().bossDisplay, 0);
    EXPECT_EQ(player->pos, playerAt);
    EXPECT_EQ(session->scripting.GetVar("t"), "0");
    for (const std::string function : {"PlayerRelativeMove", "RestrictView", "RunDelayedScript", "AddBat", "SpawnUnit",
                                       "Trigger", "SetTile", "SetVar", "IncVar", "SetMPMax", "BossDisplay", "Warp",
                                       "RunScript", "RemoveTrigger", "GetTile"}) {
        const auto& lines = log.Lines();
        // rfind with position 0 can match at the line's start only, so this is a test for a
        // prefix. Several rows above share a function, yet each function may log its refusal once.
        auto refused = [&](const std::string& line) { return line.rfind(function + " refused: argument", 0) == 0; };
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), refused), 1) << function;
    }

    // Finite numbers are clamped into ranges in which the game's sums stay defined.
    const f32 m = f32(Unit::kMaxCoordinate);
    // The trigger shows the order of the clamps. Its x goes to the greatest coordinate and the
    // right edge, which would lie beyond, is held there too, leaving it without width; its y goes
    // to the smallest, and the height of 5 is added from there.
    Call("PlayerRelativeMove(1e30, -1e30) RestrictView(1e30, -1e30) RunDelayedScript(1e30, 3, 'late')"
         " Trigger(2e9, -2e9, 2e9, 5, 1, -1) AddBat(1e30, 62, 0, 0, 1e30) SetMPMax(500)");
    EXPECT_EQ(player->moveX, ScriptLimits::kMaxWalk);
    EXPECT_EQ(player->moveY, -ScriptLimits::kMaxWalk);
    // The offset to the screen's centre is added after the clamp, so the target may lie that much
    // beyond the greatest coordinate.
    EXPECT_EQ(level().viewTarget.x, m + 106.666664f);
    EXPECT_EQ(level().viewTarget.y, -m + 80.0f);
    ASSERT_EQ(level().delayedScripts.size(), 1u);
    EXPECT_EQ(level().delayedScripts.front().remaining, ScriptLimits::kMaxDelay);
    ASSERT_EQ(level().triggers.size(), 1u);
    const TriggerArea& area = level().triggers.front();
    EXPECT_EQ(area.left, Unit::kMaxCoordinate);
    EXPECT_EQ(area.right, Unit::kMaxCoordinate);
    EXPECT_EQ(area.top, -Unit::kMaxCoordinate);
    EXPECT_EQ(area.bottom, -Unit::kMaxCoordinate + 5);
    ASSERT_EQ(UnitsOfType(62).size(), 1u);
    auto* bat = static_cast<TestBat*>(UnitsOfType(62)[0]);
    EXPECT_EQ(bat->startDelay, ScriptLimits::kMaxDelay);
    EXPECT_EQ(bat->flySpeed, ScriptLimits::kMaxSpeed);
    EXPECT_EQ(session->maxMP, ScriptLimits::kMaxMagicPoints);
    Call("SetMPMax(-7)");
    // Any negative maximum becomes -1, the value of a session that has no magic yet, and the
    // current points follow.
    EXPECT_EQ(session->maxMP, -1);
    EXPECT_EQ(session->MP, -1);
    // A delay at its bound still counts down by a frame's time.
    level().Update(1.0f / 60.0f);
    // The bound must be small enough for f32 to tell one frame less from no change. From a value
    // like 1e30 the subtraction of 1/60 would be lost in rounding and the script would never come
    // due.
    EXPECT_LT(level().delayedScripts.front().remaining, ScriptLimits::kMaxDelay);
}

TEST_F(BindingsTest, KillAllBatsKillsTheActiveBats)
{
    Call("AddBat(0, 60, 64, 32, 30)\nAddBat(0, 63, 64, 48, 30)\nSpawnUnit(60, 60, 48)");
    ASSERT_EQ(UnitsOfType(60).size() + UnitsOfType(63).size(), 2u);
    Call("KillAllBats()");
    for (Unit* unit : level().units) {
        // The call marks the units of types 60 to 63 as dead but leaves them in the list; the
        // player and the unit of type 48 keep 0. They go in the next update, which is why the
        // lists are checked empty only after it.
        EXPECT_EQ(unit->dead, unit->type >= 60 && unit->type <= 63 ? 1 : 0) << unit->type;
    }
    level().Update(0.02f);
    EXPECT_TRUE(UnitsOfType(60).empty());
    EXPECT_TRUE(UnitsOfType(63).empty());
}

// RemoveUnit takes the units that started at a place out of the level, awake or asleep, with no
// death and no script of theirs; the player stays, and so does every other unit.
TEST_F(BindingsTest, RemoveUnitTakesTheUnitsOfAStartPlaceAwayWithoutTheirDeaths)
{
    level().scripts[7] = "SetVar('died', 1)";
    // Two units start at the same place, the first with a death script, and the third starts one
    // pixel below. Both of the first two must go, and the third must not be caught.
    Call("SpawnUnit(60, 60, 48, 7)\nSpawnUnit(60, 60, 48)\nSpawnUnit(60, 61, 48)");
    Unit* asleep = CreateUnit(48);
    ASSERT_NE(asleep, nullptr);
    asleep->SetPos(400, 400);
    // RemoveUnit goes by the start place, not the present one. This unit is made without
    // SpawnUnit, so its start place has to be set by hand.
    asleep->startPos = asleep->pos;
    level().AddDormantUnit(asleep);
    const size_t before = level().UnitCount();
    const tPoint at = session->player->startPos;
    Call("RemoveUnit(60, 60)\nRemoveUnit(400, 400)\nRemoveUnit(" + std::to_string(at.x) + ", " + std::to_string(at.y) +
         ")\nRemoveUnit(1)");
    // Two units from 60, 60 and the sleeping one. The call on the player's own start place takes
    // nothing, and the one with a single argument only logs.
    EXPECT_EQ(level().UnitCount(), before - 3);
    EXPECT_TRUE(level().dormantUnits.empty());
    ASSERT_EQ(UnitsOfType(48).size(), 1u);
    EXPECT_EQ(UnitsOfType(48)[0]->startPos, (tPoint {60, 61}));
    EXPECT_NE(session->player, nullptr);
    EXPECT_EQ(Count("RemoveUnit needs 2 parameters, x, y"), 1);
    // Both updates run to give script 7 the chance to start, if the removal had counted as a
    // death.
    level().Update(0.02f);
    session->scripting.Update(0.02f);
    EXPECT_EQ(session->variables.GetInt("died"), 0);
}

TEST_F(BindingsTest, WarpMovesThePlayerWithOrWithoutALevel)
{
    WriteLevel("target", {{0, "SetVar('targetStarted', 1)"}}, [](Level& l) { AddUnit(l, 1, 8, 8); });
    Unit* player = session->player;
    Call("r = Warp('', 100, 50)");
    EXPECT_EQ(session->scripting.GetVar("r"), "0");
    EXPECT_EQ(level().fileName, "base");
    EXPECT_EQ(player->pos, (tPoint {100, 50}));
    // The camera jumps along with the player, in units of three to the pixel: 100 becomes 300 and
    // 50 becomes 150.
    EXPECT_FLOAT_EQ(level().camera.GetPosition().x, 300.0f);
    EXPECT_FLOAT_EQ(level().camera.GetPosition().y, 150.0f);
    EXPECT_FLOAT_EQ(level().camera.GetPosition().z, level().cameraDistance);

    Call("Warp(30, 20)");
    EXPECT_EQ(player->pos, (tPoint {30, 20}));
    // When the first argument is a number, the first two are the place and further ones are
    // ignored.
    Call("Warp(70, 60, 1, 2)");
    EXPECT_EQ(player->pos, (tPoint {70, 60}));

    Call("Warp('target', 64, 32)");
    EXPECT_EQ(level().fileName, "target");
    // The session carries the same player object into the new level, so pointers to it stay good.
    // The place given in the warp wins over the 8, 8 at which the level's own player unit is put.
    EXPECT_EQ(session->player, player);
    EXPECT_EQ(player->pos, (tPoint {64, 32}));
    EXPECT_EQ(session->variables.GetInt("targetStarted"), 1);
}

TEST_F(BindingsTest, AWarpFromAScriptInsideTheLevelUpdateLoadsAfterItsLoops)
{
    // Level "from": a delayed script and a trigger script both warp while the update
    // walks its lists; the loads run after the loops, in the order asked.
    WriteLevel("from", {{0, "RunDelayedScript(0, 1, 'go') Trigger(0, 0, 320, 320, 2, -1)"},
                        {1, "SpawnUnit(40, 40, 60) Warp('to', 24, 24)"},
                        {2, "Warp('to', 30, 30)"}},
               [](Level& l) {
                   AddUnit(l, 1, 40, 40);
                   AddUnit(l, 60, 48, 40);
                   AddUnit(l, 61, 56, 40);
               });
    WriteLevel("to", {{0, "IncVar('arrived')"}}, [](Level& l) { AddUnit(l, 1, 8, 8); });
    session->LoadLevel("from");
    Unit* player = session->player;
    // Three times the player's 40, 40, so the camera is over the units and they stay active
    // through the update.
    level().camera.SetPosition(120.0f, 120.0f, 9.0f);
    level().Update(0.02f);
    EXPECT_EQ(level().fileName, "to");
    EXPECT_EQ(session->player, player);
    // Both warps were carried out, so the start script of "to" ran twice. The trigger's warp was
    // asked for after the delayed script's, and its place, 30, 30, is the one that remains.
    EXPECT_EQ(session->variables.GetInt("arrived"), 2);
    EXPECT_EQ(player->pos, (tPoint {30, 30}));
    level().Update(0.02f);
    level().Update(0.02f);
    EXPECT_EQ(level().fileName, "to");
}

TEST_F(BindingsTest, ALevelWhoseStartScriptUsesEveryFunctionRunsForSeconds)
{
    WriteLevel("all",
               {{0, "MovieMode(1)\n"
                    "ShowMessage('Press <RotateLeft>')\n"
                    "SpawnUnit(100, 40, 48, 3)\n"
                    "PlayerRelativeMove(32, 0)\n"
                    "SetTile(2, 2, 7)\n"
                    "SetVar('tile', GetTile(2, 2))\n"
                    "IncVar('tile', 3)\n"
                    "PlayMusic('Level.ogg')\n"
                    "PlaySound('Pickup.HP')\n"
                    "RunDelayedScript(0.5, 2, 'later')\n"
                    "RunDelayedScript(9, 3, 'never')\n"
                    "KillDelayedScript('never')\n"
                    "Trigger(0, 0, 64, 64, 4, -1)\n"
                    "Trigger(200, 200, 8, 8, -1, -1)\n"
                    "RemoveTrigger(200, 200)\n"
                    "RestrictView(10, 20)\n"
                    "SetMPMax(50)\n"
                    "AddBat(0.5, 60, 64, 32, 30, 80, 32, 80, 64)\n"
                    "BossDisplay(30)\n"
                    "Wait(1000)\n"
                    "SetVar('afterWait', GetVar('tile'))\n"
                    "RestrictView()\n"
                    "KillAllBats()\n"
                    "MovieMode(0)\n"
                    "RunScript(5)\n"
                    "Wait(500)\n"
                    "Warp('', 24, 40)\n"
                    "SetVar('done', 1)\n"},
                {2, "SetVar('delayed', GetVar('tile'))"},
                {3, "SetVar('neverRan', 1)"},
                {4, "IncVar('entered')"},
                {5, "SetVar('ran5', 1)"}},
               [](Level& l) { AddUnit(l, 1, 16, 16); });
    session->LoadLevel("all");
    Unit* player = session->player;
    ASSERT_NE(player, nullptr);
    level().camera.SetPosition(48.0f, 48.0f, 9.0f);

    // The start script has run up to its first Wait by the time LoadLevel returns. The checks from
    // here to the loop see that halfway state: movie mode, boss display and view target are set,
    // and the calls behind the Wait have not happened.
    EXPECT_EQ(level().movieMode, 1);
    ASSERT_EQ(level().messages.size(), 1u);
    EXPECT_EQ(level().messages.front(), "Press Q");
    EXPECT_EQ(static_cast<TestPlayer*>(player)->moveX, 32.0f);
    EXPECT_EQ(level().bossDisplay, 1);
    EXPECT_EQ(session->maxMP, 50);
    EXPECT_FLOAT_EQ(level().viewTarget.x, 116.666664f);
    ASSERT_EQ(level().triggers.size(), 1u);
    ASSERT_EQ(UnitsOfType(60).size(), 1u);
    EXPECT_EQ(static_cast<TestBat*>(UnitsOfType(60)[0])->path.size(), 2u);
    EXPECT_EQ(UnitsOfType(48).size(), 1u);

    const f32 frame = 1.0f / 60.0f;
    // 180 frames are three seconds. The start script waits 1,000 and then 500 milliseconds, and
    // the delayed script is due after half a second, so both finish with time to spare. The
    // scripts are updated before the level in each frame.
    for (int i = 0; i < 180; ++i) {
        session->scripting.Update(frame);
        level().Update(frame);
    }
    // The tile read back is 7, and IncVar adds 3. The delayed script and the part after the first
    // Wait see the same 10.
    EXPECT_EQ(session->variables.GetInt("tile"), 10);
    EXPECT_EQ(session->variables.GetInt("delayed"), 10);
    EXPECT_EQ(session->variables.GetInt("afterWait"), 10);
    EXPECT_EQ(session->variables.GetInt("neverRan"), 0);
    // The player starts at 16, 16 inside the trigger and the last warp puts it at 24, 40, which is
    // inside too, so it enters just once.
    EXPECT_EQ(session->variables.GetInt("entered"), 1);
    EXPECT_EQ(session->variables.GetInt("ran5"), 1);
    EXPECT_EQ(session->variables.GetInt("done"), 1);
    EXPECT_EQ(level().mainLayer.Tile(2, 2), 7);
    EXPECT_EQ(level().movieMode, 0);
    EXPECT_EQ(level().viewTarget, (vector3 {0, 0, 0}));
    EXPECT_FLOAT_EQ(level().viewRelease, 8.0f);
    EXPECT_TRUE(UnitsOfType(60).empty());
    EXPECT_EQ(level().bossHealth, 30);
    EXPECT_EQ(player->pos, (tPoint {24, 40}));
    EXPECT_EQ(session->player, player);
    ASSERT_EQ(host.music.size(), 1u);
    EXPECT_EQ(host.music[0], "Level.ogg");
    // The start script ran to its end after two waits, and its thread must be gone with it.
    EXPECT_EQ(session->scripting.ThreadCount(), 0u);
    EXPECT_FALSE(log.Contains("error"));
}

} // namespace
