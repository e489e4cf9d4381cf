/*
 * Drives a game-state stack through requests and direct calls, and checks which calls its states
 * receive and in what order. The states are recorders that append each call to one shared journal;
 * a test sets up a stack, empties the journal, acts, and compares what was written since. Requests
 * name states by registered name, by a pointer in the event, or by a handle written as decimal
 * text, and the tests cover what happens when such a name is wrong or stale. The first tests check
 * the text parser and the parameter helpers alone. The last ones use states that change the stack
 * from inside their own Init or Update.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/LogCapture.h"
#include "framework/GameStateManager.h"

using namespace Kelb::Gamebase;

namespace {

// Only declared, as a template argument: the states here do nothing with a renderer, so an
// incomplete type is enough.
class FakeRenderer;
using Manager = IGameStateManager<FakeRenderer>;

std::vector<std::string>& Journal()
{
    // Created on first use and shared by the whole program, so entries outlive a single test.
    // Whatever is written while one fixture is torn down stays here until the next SetUp clears
    // it.
    static std::vector<std::string> journal;
    return journal;
}

// Writes every call into the journal as "Name.Call".
class RecordingState : public IGameState<FakeRenderer> {
public:
    // Neither constructing nor copying writes an entry, so a state made by the factory first shows
    // up in the journal with its first real call.
    ICloneAble* Clone() const override { return new RecordingState(*this); }
    void Init() override { Note("Init"); }
    void Exit() override { Note("Exit"); }
    void Suspend() override { Note("Suspend"); }
    void Resume() override { Note("Resume"); }
    // Logs the value of "X" as well, which proves that the event's parameters arrived and not
    // merely that the call was made.
    void ResumeWithParams(const StateParams& p) override { Note("ResumeWithParams:" + std::string(GetParam(p, "X").CStr())); }
    // Whole milliseconds, cut off after the point: 0.5 becomes 500 and 0.25 becomes 250. Both are
    // exact in binary, so the cut loses nothing.
    void Update(f32 seconds) override { Note("Update:" + std::to_string(int(seconds * 1000))); }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Activate() override { Note("Activate"); }
    void Deactivate() override { Note("Deactivate"); }
    // className belongs to the base class and is still alive while this body runs, so the entry
    // can carry the state's name. A derived recorder also gets exactly one "Delete" entry.
    ~RecordingState() override { Note("Delete"); }

    std::string Name() const { return className.Length() ? className.CStr() : "?"; }
    void Note(const std::string& call) const { Journal().push_back(Name() + "." + call); }
};

// The caller gets a raw heap object. Pushing it hands it to the stack, which deletes it on
// removal, as the "Delete" entries show; a state that isn't pushed has to be deleted by the test.
RecordingState* Named(const char* name)
{
    auto* state = new RecordingState();
    state->className = name;
    return state;
}

class StateStackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once, before the first test of the suite. The three names create the same class, so
        // in the journal they differ only by className.
        for (const char* name : {"GSMenu", "GSGame", "GSIntro"}) {
            GameStateFactory::Instance()->Register(name, &CreateClone<RecordingState>, true);
        }
    }
    void SetUp() override { Journal().clear(); }

    // A first parameter of 0 means that no state object is given, so the text has to name one.
    // Tests add further parameters through the event's extra map.
    tGlobalEvent Event(const char* text, EventParam p1 = 0)
    {
        tGlobalEvent event;
        event.text = text;
        event.param1 = p1;
        return event;
    }

    // Swapping empties the journal as it is read, so an expectation covers only the calls since
    // the previous Take. A Take whose result is dropped discards the entries of the setup.
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(Journal());
        return out;
    }

    Manager stack;
};

using Calls = std::vector<std::string>;

// std::to_string has no overload for 128-bit integers. Digits come off the low end and go in at
// the front: 120 gives "0", "20", "120". The loop tests at its end, so 0 gives "0" and not an
// empty text.
std::string Decimal(unsigned __int128 n)
{
    std::string out;
    do {
        out.insert(out.begin(), char('0' + int(n % 10)));
        n /= 10;
    } while (n);
    return out;
}

} // namespace

TEST(StateDescription, ParsesNameAndParameters)
{
    struct Case {
        const char* text;
        const char* name;
        StateParams params;
    };
    // The name is everything before the first '(', a trailing space included. Spaces next to the
    // parentheses are dropped, those around '=' are kept. A pair splits at its first '=', so
    // "c=x=y" gives c the value "x=y"; pieces without '=' vanish. Without a ')' there are no
    // parameters at all, and text after the first ')' is ignored.
    const Case cases[] = {
        {"GSGame( Load=1 )", "GSGame", {{"Load", "1"}}},
        {"GSGame", "GSGame", {}},
        {"GSGame(Load = 1)", "GSGame", {{"Load ", " 1"}}},
        {"GSGame (Load=1)", "GSGame ", {{"Load", "1"}}},
        {"GSGame(a=1,,b,c=x=y)", "GSGame", {{"a", "1"}, {"c", "x=y"}}},
        {"GSGame(a=1", "GSGame", {}},
        {"GSGame(a=1) (b=2)", "GSGame", {{"a", "1"}}},
        {"GSGame()", "GSGame", {}},
    };
    for (const Case& c : cases) {
        StateDescription parsed = ParseStateDescription(c.text);
        EXPECT_STREQ(parsed.name.CStr(), c.name) << c.text;
        EXPECT_EQ(parsed.params, c.params) << c.text;
    }
}

TEST(StateDescription, TextPairsReplaceExtraOnes)
{
    // "Load" stands in both sources and the text's 1 wins over 0; "Keep" stands only here and
    // survives.
    StateParams extra{{"Load", "0"}, {"Keep", "yes"}};
    StateDescription parsed = ParseStateDescription("GSGame(Load=1)", extra);
    EXPECT_EQ(parsed.params, (StateParams{{"Keep", "yes"}, {"Load", "1"}}));
}

TEST(StateDescription, CommaSplitting)
{
    // Empty text yields no pieces, yet a trailing comma does yield an empty last one: "a," gives
    // "a" and "".
    EXPECT_TRUE(SplitAtCommas("").empty());
    EXPECT_EQ(SplitAtCommas("a,b").size(), 2u);
    std::vector<Kelb::String> trailing = SplitAtCommas("a,");
    ASSERT_EQ(trailing.size(), 2u);
    EXPECT_EQ(trailing[1].Length(), 0u);
}

TEST(StateParamHelpers, ReadAndWrite)
{
    StateParams params;
    EXPECT_FALSE(HasParam(params, "Load"));
    // A missing parameter reads as 0, so only HasParam can tell it from one that is set to "0".
    EXPECT_EQ(GetParamInt(params, "Load"), 0);
    SetParam(params, "Load", "42");
    EXPECT_TRUE(HasParam(params, "Load"));
    EXPECT_EQ(GetParamInt(params, "Load"), 42);
    EXPECT_STREQ(GetParam(params, "Load").CStr(), "42");
}

TEST_F(StateStackTest, ReplacingTheOnlyStateExitsBeforeInit)
{
    stack.HandleRequest(StateRequest::Change, Event("GSMenu"));
    Take();
    stack.HandleRequest(StateRequest::Change, Event("GSGame( Start=1 )"));
    // The old state is gone before the new one starts, so a new state's Init can't rely on
    // anything the old one held.
    EXPECT_EQ(Take(), (Calls{"GSMenu.Exit", "GSMenu.Delete", "GSGame.Init"}));
    ASSERT_EQ(stack.States().size(), 1u);
    EXPECT_STREQ(GetParam(stack.States()[0]->params, "Start").CStr(), "1");
}

TEST_F(StateStackTest, ReplacingTheTopSuspendsTheOneBelowWithoutResume)
{
    stack.PushState(Named("A"));
    stack.PushState(Named("B"));
    Take();
    stack.HandleRequest(StateRequest::Change, Event("GSGame"));
    // A was already suspended when B was pushed and is suspended again here with no Resume in
    // between. A state must therefore bear two Suspend calls in a row.
    EXPECT_EQ(Take(), (Calls{"B.Exit", "B.Delete", "A.Suspend", "GSGame.Init"}));
}

// Pop hands the event's parameters to the state that becomes the top, while PopAny calls the plain
// Resume. With the last state gone there is nobody to resume, so X=9 is dropped, and popping an
// empty stack does nothing.
TEST_F(StateStackTest, PopResumesWithParametersPopAnyWithout)
{
    stack.PushState(Named("A"));
    stack.PushState(Named("B"));
    stack.PushState(Named("C"));
    Take();
    tGlobalEvent pop = Event("");
    pop.extra["X"] = "7";
    stack.HandleRequest(StateRequest::Pop, pop);
    EXPECT_EQ(Take(), (Calls{"C.Exit", "C.Delete", "B.ResumeWithParams:7"}));
    stack.HandleRequest(StateRequest::PopAny, Event(""));
    EXPECT_EQ(Take(), (Calls{"B.Exit", "B.Delete", "A.Resume"}));
    stack.HandleRequest(StateRequest::Pop, Event("(X=9)"));
    EXPECT_EQ(Take(), (Calls{"A.Exit", "A.Delete"}));
    stack.HandleRequest(StateRequest::Pop, Event(""));
    EXPECT_TRUE(Take().empty());
}

TEST_F(StateStackTest, StateParameterNamesAStateByHandle)
{
    RecordingState* a = Named("A");
    stack.PushState(a);
    stack.PushState(Named("B"));
    Take();
    tGlobalEvent pop = Event("");
    // The parameter is the handle as decimal text, not an address. It picks A from below B, and B
    // gets a Resume although it was the top the whole time.
    pop.extra["State"] = std::to_string(a->Handle()).c_str();
    stack.HandleRequest(StateRequest::PopAny, pop);
    EXPECT_EQ(Take(), (Calls{"A.Exit", "A.Delete", "B.Resume"}));
}

TEST_F(StateStackTest, TextNamingNoStateIsLoggedAndIgnored)
{
    Kelb::LogCapture log;
    RecordingState* a = Named("A");
    stack.PushState(a);
    stack.PushState(Named("B"));
    Take();
    // An address or an unknown number never reaches the stack as an object, nor does a number
    // that 64 bits would read as a state's handle (or as 0).
    const unsigned __int128 wrap = static_cast<unsigned __int128>(1) << 64;
    // With a handle of 5 the third text is 18446744073709551621 and the fourth
    // -18446744073709551611; cut to 64 bits both would read as 5 and hit A. The fifth would read
    // as 0, which means "no state named" and would pop the top.
    for (std::string text : {std::to_string(reinterpret_cast<std::uintptr_t>(a)), std::string("999999999"),
                             Decimal(wrap + a->Handle()), "-" + Decimal(wrap - a->Handle()), Decimal(wrap),
                             std::string("junk")}) {
        tGlobalEvent pop = Event("");
        pop.extra["State"] = text.c_str();
        stack.HandleRequest(StateRequest::PopAny, pop);
    }
    // Only "junk" (read as 0, no state named) fell back to the topmost state; the
    // address and the unknown number popped nothing.
    EXPECT_EQ(stack.States().size(), 1u);
    EXPECT_TRUE(log.Contains("no state"));
    // Starts the second half with an empty stack; the remaining A would otherwise lie below the
    // new pair.
    stack.PopAllStates();

    // A change naming an old state that is not on the stack changes nothing either.
    stack.PushState(Named("A"));
    stack.PushState(Named("B"));
    Take();
    // These texts point at the lower state, so a wrongly accepted one would remove A and show up
    // in the journal.
    for (std::string text : {std::to_string(reinterpret_cast<std::uintptr_t>(stack.States()[0])),
                             std::string("123456789"), Decimal(wrap + stack.States()[0]->Handle()), Decimal(wrap)}) {
        tGlobalEvent change = Event("GSGame");
        change.extra["OldState"] = text.c_str();
        stack.HandleRequest(StateRequest::Change, change);
        EXPECT_TRUE(Take().empty()) << text;
        // Fatal on purpose, because the next line indexes the second state.
        ASSERT_EQ(stack.States().size(), 2u) << text;
        EXPECT_STREQ(stack.States()[1]->className.CStr(), "B");
    }
    // Text read as 0 names no state: the active state is replaced, as without the parameter.
    tGlobalEvent change = Event("GSGame");
    change.extra["OldState"] = "junk";
    stack.HandleRequest(StateRequest::Change, change);
    EXPECT_EQ(Take(), (Calls{"B.Exit", "B.Delete", "A.Suspend", "GSGame.Init"}));
}

TEST_F(StateStackTest, OldStateReplacesTheNamedState)
{
    RecordingState* a = Named("A");
    stack.PushState(a);
    stack.PushState(Named("B"));
    Take();
    tGlobalEvent change = Event("GSGame");
    // Names the lower state. B, which remains, gets its Suspend before GSGame.Init, the same order
    // as when the top is replaced.
    change.extra["OldState"] = std::to_string(a->Handle()).c_str();
    stack.HandleRequest(StateRequest::Change, change);
    EXPECT_EQ(Take(), (Calls{"A.Exit", "A.Delete", "B.Suspend", "GSGame.Init"}));
}

TEST_F(StateStackTest, ChangeToAStateAlreadyOnTheStackIsIgnored)
{
    Kelb::LogCapture log;
    RecordingState* a = Named("A");
    stack.PushState(a);
    Take();
    // The event parameter carries no type, so the pointer is converted to GameStateBase before it
    // is packed; the receiver gets the address of that base part. Going ahead with this request
    // would mean deleting A as the old state and then pushing the same, freed object.
    stack.HandleRequest(StateRequest::Change, Event("", EventParamFromPointer(static_cast<GameStateBase*>(a))));
    EXPECT_TRUE(Take().empty());
    ASSERT_EQ(stack.States().size(), 1u);
    EXPECT_EQ(stack.States()[0], a);
    EXPECT_TRUE(log.Contains("already on the stack"));
}

TEST_F(StateStackTest, ChangeWithAGivenState)
{
    stack.PushState(Named("A"));
    Take();
    RecordingState* b = Named("B");
    tGlobalEvent change = Event("", EventParamFromPointer(static_cast<GameStateBase*>(b)));
    // Parameters of the event also reach a state that is handed over ready-made, not just one
    // created by name.
    change.extra["K"] = "v";
    stack.HandleRequest(StateRequest::Change, change);
    EXPECT_EQ(Take(), (Calls{"A.Exit", "A.Delete", "B.Init"}));
    EXPECT_STREQ(GetParam(b->params, "K").CStr(), "v");
}

TEST_F(StateStackTest, EventWithADeadStateIsIgnored)
{
    stack.PushState(Named("A"));
    RecordingState* gone = Named("Gone");
    // Packed while the state still lives; afterwards the address is only a number that must not be
    // followed.
    EventParam stale = EventParamFromPointer(static_cast<GameStateBase*>(gone));
    delete gone;
    Take();
    for (StateRequest request :
         {StateRequest::Change, StateRequest::Push, StateRequest::PushOnStack, StateRequest::Pop, StateRequest::PopAny}) {
        // Sent without and with parameters. Even the two pops must do nothing: a dead state in the
        // event doesn't count as "none given", which would take the topmost state.
        stack.HandleRequest(request, Event("", stale));
        stack.HandleRequest(request, Event("(X=1)", stale));
        EXPECT_TRUE(Take().empty()) << int(request);
        EXPECT_EQ(stack.States().size(), 1u) << int(request);
    }
}

TEST_F(StateStackTest, UnregisteredNamesAreLoggedAndLeaveTheStack)
{
    Kelb::LogCapture log;
    stack.PushState(Named("A"));
    Take();
    // GSGame is registered, but the space before '(' belongs to the name, and "GSGame " is not.
    // The message quotes the whole text, so the stray space can be seen.
    stack.HandleRequest(StateRequest::Change, Event("GSGame (Load=1)"));
    EXPECT_TRUE(log.Contains("Trying to change to unregistered state GSGame (Load=1)"));
    stack.HandleRequest(StateRequest::Push, Event("Nope(x=1)"));
    EXPECT_TRUE(log.Contains("Trying to push unregistered state Nope"));
    // Neither text nor state: this case has a message of its own.
    stack.HandleRequest(StateRequest::Change, Event(""));
    EXPECT_TRUE(log.Contains("ChangeState event without set state encountered!"));
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(stack.States().size(), 1u);
}

TEST_F(StateStackTest, PushGivenStateKeepsItsOwnParameters)
{
    RecordingState* a = Named("A");
    a->params["K"] = "mine";
    tGlobalEvent push = Event("", EventParamFromPointer(static_cast<GameStateBase*>(a)));
    push.extra["K"] = "theirs";
    push.extra["N"] = "new";
    // PushOnStack puts the state on the stack without calling Init. The event's parameters only
    // fill gaps: K keeps "mine" and N is added.
    stack.HandleRequest(StateRequest::PushOnStack, push);
    EXPECT_TRUE(Take().empty()); // not initialised
    EXPECT_EQ(a->params, (StateParams{{"K", "mine"}, {"N", "new"}}));
    stack.HandleRequest(StateRequest::Push, Event("GSIntro(P=1)"));
    // A is suspended although it was never initialised, so Suspend can't assume that Init has run.
    EXPECT_EQ(Take(), (Calls{"A.Suspend", "GSIntro.Init"}));
}

TEST_F(StateStackTest, UpdateGivesBlockedStatesZeroUnlessTheyRun)
{
    RecordingState* bottom = Named("Bottom");
    RecordingState* middle = Named("Middle");
    RecordingState* top = Named("Top");
    stack.PushState(bottom);
    stack.PushState(middle);
    stack.PushState(top);
    // Middle and Bottom now give up their time while a state above them blocks. Bottom is also
    // passive, which outweighs this.
    middle->runsWhenBlocked = 0;
    bottom->runsWhenBlocked = 0;
    bottom->passive = 1;
    Take();
    stack.Update(0.5f);
    // Blocked states are still called, with 0 seconds, so the number of Update calls doesn't
    // depend on blocking. Top blocks Middle, which gets 0; Bottom is passive and gets the full
    // 500.
    EXPECT_EQ(Take(), (Calls{"Top.Update:500", "Middle.Update:0", "Bottom.Update:500"}));
    // With Top no longer blocking, Middle gets its full time. Middle itself still blocks, and
    // Bottom, not passive any more, drops to 0.
    top->blocking = 0;
    bottom->passive = 0;
    stack.Update(0.5f);
    EXPECT_EQ(Take(), (Calls{"Top.Update:500", "Middle.Update:500", "Bottom.Update:0"}));
}

TEST_F(StateStackTest, ActiveStateSkipsPassiveOnes)
{
    RecordingState* a = Named("A");
    RecordingState* b = Named("B");
    stack.PushState(a);
    stack.PushState(b);
    b->passive = 1;
    EXPECT_EQ(stack.ActiveState(), a);
    Take();
    stack.FixedUpdate();
    // Only the active state gets FixedUpdate, unlike Update, which visits the whole stack.
    EXPECT_EQ(Take(), (Calls{"A.FixedUpdate"}));
    // Removing with no state takes the active one; popping takes the topmost.
    stack.RemoveState();
    // B is passive and gets no Resume here; in StatesRemovedDuringUpdateAreNotUpdatedAfterDeletion
    // a top that isn't passive does get one after a removal below it.
    EXPECT_EQ(Take(), (Calls{"A.Exit", "A.Delete"}));
    b->passive = 1;
    EXPECT_EQ(stack.ActiveState(), nullptr);
    // With only passive states left there is no active one, and the call falls back to the topmost
    // state.
    stack.RemoveState();
    EXPECT_EQ(Take(), (Calls{"B.Exit", "B.Delete"}));
}

TEST_F(StateStackTest, PopAllResumesEachNewTopAndActivateOrder)
{
    stack.PushState(Named("A"));
    stack.PushState(Named("B"));
    Take();
    stack.DeactivateAll();
    stack.ActivateAll();
    // Both directions run from the top down; activating does not reverse the order of
    // deactivating.
    EXPECT_EQ(Take(), (Calls{"B.Deactivate", "A.Deactivate", "B.Activate", "A.Activate"}));
    stack.PopAllStates();
    // A becomes the top for a moment and is resumed just before its own Exit, so Resume must not
    // count on a following Update.
    EXPECT_EQ(Take(), (Calls{"B.Exit", "B.Delete", "A.Resume", "A.Exit", "A.Delete"}));
}

TEST_F(StateStackTest, StateEventsAreQueuedWithTheClassName)
{
    struct Listener : IGlobalEventListener {
        void OnEvent(const tGlobalEvent& e) override
        {
            if (e.id == u32(EventQueue::Instance()->EventId("App.StateInitialized")) ||
                e.id == u32(EventQueue::Instance()->EventId("App.StateExited"))) {
                seen.push_back(e.text.CStr());
            }
        }
        std::vector<std::string> seen;
    } listener;
    // The queue is a singleton, so events left by earlier tests are flushed before the listener is
    // added.
    EventQueue::Instance()->ProcessQueue();
    EventQueue::Instance()->AddListener(&listener);
    stack.PushState(Named("A"));
    stack.RemoveState();
    // Nothing arrives until the queue is processed. By then the state is deleted, so the event has
    // to carry the name itself and not a pointer to the state.
    EXPECT_TRUE(listener.seen.empty());
    EventQueue::Instance()->ProcessQueue();
    // The listener is a local object and has to leave the shared queue before this function ends.
    EventQueue::Instance()->RemoveListener(&listener);
    // One entry from the initialisation and one from the exit.
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"A", "A"}));
}

namespace {

// A recording state that runs a step of the test from inside one of its calls.
class ScriptedState : public RecordingState {
public:
    // Both actions are optional and receive the state they run in. onInit must be set before the
    // push, because pushing calls Init.
    std::function<void(ScriptedState*)> onInit;
    std::function<void(ScriptedState*)> onUpdate;
    void Init() override
    {
        // The base call comes first, so the state's own entry precedes those its action causes.
        // Nothing after the action reads the state, which may have been removed by then.
        RecordingState::Init();
        if (onInit) {
            onInit(this);
        }
    }
    void Update(f32 seconds) override
    {
        RecordingState::Update(seconds);
        if (onUpdate) {
            onUpdate(this);
        }
    }
};

ScriptedState* Scripted(const char* name)
{
    auto* state = new ScriptedState();
    state->className = name;
    return state;
}

} // namespace

TEST_F(StateStackTest, PopNamingAStateReplacedEarlierPopsNothing)
{
    Kelb::LogCapture log;
    stack.PushState(Named("A"));
    RecordingState* b = Named("B");
    stack.PushState(b);
    // Taken while B is alive; after the change there is no object left to ask.
    const std::string gone = std::to_string(b->Handle());
    Take();
    // One flush: B is replaced, then a pop still names B.
    stack.HandleRequest(StateRequest::Change, Event("GSGame"));
    for (StateRequest request : {StateRequest::Pop, StateRequest::PopAny}) {
        tGlobalEvent pop = Event("");
        pop.extra["State"] = gone.c_str();
        stack.HandleRequest(request, pop);
        // The handle is sent both as an extra parameter and inside the text. With two kinds of pop
        // that makes four attempts, and a single fallback to the topmost state would remove
        // GSGame.
        stack.HandleRequest(request, Event(("(State=" + gone + ")").c_str()));
    }
    EXPECT_EQ(Take(), (Calls{"B.Exit", "B.Delete", "A.Suspend", "GSGame.Init"}));
    ASSERT_EQ(stack.States().size(), 2u);
    EXPECT_STREQ(stack.States()[1]->className.CStr(), "GSGame");
    EXPECT_TRUE(log.Contains("no state"));
}

TEST_F(StateStackTest, InitThatChangesStateAtOnceLeavesNoFreedState)
{
    struct Observer : IGameStateObserver<FakeRenderer> {
        void OnStateChange(u32 code, IGameState<FakeRenderer>* state) override
        {
            // A state passed to the observer must still exist at that moment; the code in the
            // failure message tells which notification broke the rule.
            EXPECT_TRUE(GameStateBase::IsLive(state)) << code;
        }
    } observer;
    stack.SetObserver(&observer);
    ScriptedState* self = Scripted("Self");
    // As a synchronous "App.ChangeState" sent from Init reaches the stack.
    self->onInit = [this](ScriptedState*) { stack.HandleRequest(StateRequest::Change, Event("GSMenu")); };
    stack.PushState(self);
    // The change arrives while PushState is still inside Self's Init. Self is exited and deleted
    // like any active state, and the outer push must not go on to report or use it.
    EXPECT_EQ(Take(), (Calls{"Self.Init", "Self.Exit", "Self.Delete", "GSMenu.Init"}));
    ASSERT_EQ(stack.States().size(), 1u);
    EXPECT_STREQ(stack.States()[0]->className.CStr(), "GSMenu");

    // The same through a push made from Init, then a change of the pushing state.
    ScriptedState* pusher = Scripted("Pusher");
    pusher->onInit = [this](ScriptedState* me) {
        // Child goes on top while Pusher's Init is still running, so Pusher is suspended before
        // its Init returns. It then removes itself from below Child, which gets the Resume.
        stack.PushState(Named("Child"));
        stack.RemoveState(me);
    };
    stack.PushState(pusher);
    EXPECT_EQ(Take(), (Calls{"GSMenu.Suspend", "Pusher.Init", "Pusher.Suspend", "Child.Init", "Pusher.Exit",
                             "Pusher.Delete", "Child.Resume"}));
    ASSERT_EQ(stack.States().size(), 2u);
    EXPECT_STREQ(stack.States()[1]->className.CStr(), "Child");
    stack.PopAllStates();
    // The observer is local and the stack belongs to the fixture, which outlives it, so it is
    // detached here, after the last pops.
    stack.SetObserver(nullptr);
}

TEST_F(StateStackTest, StatesRemovedDuringUpdateAreNotUpdatedAfterDeletion)
{
    RecordingState* bottom = Named("Bottom");
    ScriptedState* middle = Scripted("Middle");
    ScriptedState* top = Scripted("Top");
    stack.PushState(bottom);
    stack.PushState(middle);
    stack.PushState(top);
    // Middle is removed twice in one pass, first by Top and then by itself, and must still be
    // exited and deleted only once.
    top->onUpdate = [this, middle](ScriptedState*) { stack.RemoveState(middle); };
    middle->onUpdate = [this](ScriptedState* me) { stack.RemoveState(me); };
    Take();
    stack.Update(0.25f);
    // Removal takes effect after the pass: Middle still gets its Update, and its Exit and Delete
    // follow Bottom's Update. Deleting at once would leave the running pass with a freed state.
    EXPECT_EQ(Take(), (Calls{"Top.Update:250", "Middle.Update:250", "Bottom.Update:250", "Middle.Exit",
                             "Middle.Delete", "Top.Resume"}));
    ASSERT_EQ(stack.States().size(), 2u);
    // A state that pops itself (the top) from its update.
    top->onUpdate = [this](ScriptedState*) { stack.PopAnyState({}); };
    stack.Update(0.25f);
    // Top's new action also replaced the one that held the pointer to Middle, deleted by now.
    // Bottom is updated before Top goes, and resumed only after that.
    EXPECT_EQ(Take(), (Calls{"Top.Update:250", "Bottom.Update:250", "Top.Exit", "Top.Delete", "Bottom.Resume"}));
    EXPECT_EQ(stack.States().size(), 1u);
}
