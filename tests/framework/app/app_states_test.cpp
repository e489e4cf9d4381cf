/*
 * Drives the application's state stack from outside. The fixture's tests raise named events, let
 * the queue deliver them, then compare the stack, the states' journal, the log or the drawn
 * components with what is expected. Each pushed state brings a screen under the displayer, so the
 * tests follow that screen from its adding through its drawing to its removal. The last test uses
 * neither fixture nor events: it pushes a state directly and lets the application's destructor end
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/LogCapture.h"
#include "tests/framework/app/AppTest.h"
#include "tests/framework/app/FakeRenderer.h"

using apptest::FakeRenderer;
using apptest::Journal;
using apptest::TempFolder;
using apptest::TestApp;
using namespace Kelb::Gamebase;

namespace {

struct StatesThroughEvents : ::testing::Test {
    StatesThroughEvents() : app(user.path)
    {
        apptest::RegisterJournalStates({"GSScreenA", "GSScreenB"});
        app.Displayer()->SetSize(tPoint(640, 480), tPoint(640, 480)); // as after the renderer loads
    }
    // The displayer outlives the test, so it must not keep a pointer to a FakeRenderer from a test
    // body's stack.
    ~StatesThroughEvents() override { app.Displayer()->SetRenderer(nullptr); }

    void Send(const char* name, const char* text, EventParam p1 = 0)
    {
        // Raising only queues the event. Processing the queue at once means its effects can be
        // checked as soon as Send returns.
        EventQueue::Instance()->RaiseEvent(name, text, p1, 0, 0, 0);
        EventQueue::Instance()->ProcessQueue();
    }
    std::vector<GUIComponent*> Roots()
    {
        std::vector<GUIComponent*> roots;
        for (auto* state : app.States().States()) {
            roots.push_back(state->root);
        }
        return roots;
    }
    bool Shown(GUI::Component* component)
    {
        // The order matters: a popped screen may already be deleted, so IsRemoved is called only
        // on a component the displayer still lists.
        return app.Displayer()->HasChild(component) && !component->IsRemoved();
    }

    // Must stay declared before app, which is constructed with this path and has to be destroyed
    // before the folder.
    TempFolder user;
    TestApp app;
};

} // namespace

TEST_F(StatesThroughEvents, EveryStateGetsAScreenThatDrawsIt)
{
    Send("App.PushState", "GSScreenA( X=1 )");
    Send("App.PushState", "GSScreenB");
    ASSERT_EQ(app.States().States().size(), 2u);
    EXPECT_STREQ(GetParam(app.States().States()[0]->params, "X").CStr(), "1");
    for (GUIComponent* root : Roots()) {
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->className.CStr(), "Screen");
        EXPECT_TRUE(Shown(root));
        EXPECT_NE(root->GetFlags() & GUI::kOwnerDrawn, 0u);
    }
    // The state below is suspended before the new one is initialised.
    EXPECT_EQ(Journal(), (std::vector<std::string> {"GSScreenA.Init", "GSScreenA.Suspend", "GSScreenB.Init"}));

    FakeRenderer renderer;
    Journal().clear();
    app.Render(&renderer);
    // Drawing goes from the bottom of the stack upwards, and the suspended state is still drawn.
    EXPECT_EQ(Journal(), (std::vector<std::string> {"GSScreenA.Display", "GSScreenB.Display"}));
    EXPECT_EQ(renderer.Only("rect 1 2 3 4").size(), 2u);

    // A pop with parameters resumes the state below with them; the popped screen goes.
    GUIComponent* top = Roots().back();
    Journal().clear();
    Send("App.PopState", "( X=5 )");
    EXPECT_EQ(Journal(), (std::vector<std::string> {"GSScreenB.Exit", "GSScreenB.Delete", "GSScreenA.ResumeWithParams:5"}));
    // This pointer was taken before the pop and serves only as an address to look up.
    EXPECT_FALSE(Shown(top));

    // Changing the only state: Exit before Init, no Resume or Suspend.
    Journal().clear();
    Send("App.ChangeState", "GSScreenB");
    EXPECT_EQ(Journal(), (std::vector<std::string> {"GSScreenA.Exit", "GSScreenA.Delete", "GSScreenB.Init"}));
    ASSERT_EQ(app.States().States().size(), 1u);
    EXPECT_TRUE(Shown(Roots().front()));
}

TEST_F(StatesThroughEvents, UnknownNamesAndShutDown)
{
    Send("App.PushState", "GSScreenA");
    Kelb::LogCapture log;
    Send("App.ChangeState", "GSNowhere( a=1 )");
    EXPECT_TRUE(log.Contains("XFrameApp: Trying to change to unregistered state GSNowhere( a=1 )"));
    Send("App.PushState", "GSNowhere( a=1 )");
    EXPECT_TRUE(log.Contains("XFrameApp: Trying to push unregistered state GSNowhere"));
    Send("App.ChangeState", "");
    EXPECT_TRUE(log.Contains("XFrameApp: ChangeState event without set state encountered!"));
    // Neither unknown name nor the empty one cost the running state its place: GSScreenA is still
    // there.
    EXPECT_EQ(app.States().States().size(), 1u);

    // The first parameter, 3, becomes the exit code. The event only asks for the quit; the states
    // stay on the stack until ShutDown runs.
    EventQueue::Instance()->RaiseEvent("App.ShutDown", 3, 0, 0, 0);
    EventQueue::Instance()->ProcessQueue();
    EXPECT_TRUE(app.QuitRequested());
    EXPECT_EQ(app.ExitCode(), 3);

    // The application's end pops the states with their screens.
    GUIComponent* root = Roots().front();
    app.ShutDown();
    EXPECT_TRUE(app.States().States().empty());
    EXPECT_FALSE(Shown(root));
}

namespace {

// A component beside the screens that removes another one while the frame is drawn.
class Remover : public GUIComponent {
public:
    // The list is held by reference, so several components note their names in one shared drawing
    // order.
    Remover(std::vector<std::string>& drawn, const char* name) : GUIComponent(0, 0, 10, 10, 0), drawn(drawn), name(name) {}
    void Update(f32) override
    {
        // Runs during the frame, before the later siblings have had their turn. The victim is
        // forgotten afterwards, so the removal happens once and the pointer to a deleted component
        // is not used again.
        if (victim && GetParent()) GetParent()->Remove(victim);
        victim = nullptr;
    }
    void DisplayWidget(GUIComponentDisplayer*) override { drawn.push_back(name); }
    std::vector<std::string>& drawn;
    const char* name;
    GUI::Component* victim = nullptr;
};

} // namespace

// A component that removes a later one beside it while the frame is drawn: the later one is
// deleted at the end of the first one's drawing and not drawn.
TEST_F(StatesThroughEvents, ComponentsRemovedWhileTheFrameIsDrawnAreNotDrawn)
{
    Send("App.PushState", "GSScreenA");
    std::vector<std::string> drawn;
    auto* first = new Remover(drawn, "first");
    auto* second = new Remover(drawn, "second");
    auto* third = new Remover(drawn, "third");
    // Added in this order so that the victim, second, comes after the component that removes it.
    for (Remover* c : {first, second, third}) app.Displayer()->Add(c);
    first->victim = second;
    FakeRenderer renderer;
    app.Render(&renderer);
    EXPECT_EQ(drawn, (std::vector<std::string>{"first", "third"}));
    EXPECT_FALSE(GUI::Component::IsLive(second));
    drawn.clear();
    // A further frame shows that the removal lasts and that the two others go on being drawn.
    app.Render(&renderer);
    EXPECT_EQ(drawn, (std::vector<std::string>{"first", "third"}));
}

namespace {

// Notes whether the renderer service is still there when it is left.
class ExitProbe : public IGameState<XRenderer> {
public:
    ICloneAble* Clone() const override { return new ExitProbe(*this); }
    void Exit() override { rendererAtExit() = apptest::ServiceNamed("Renderer") != nullptr; }
    // Static, because the test reads the answer after the application that held the probe is gone.
    static bool& rendererAtExit()
    {
        static bool seen = false;
        return seen;
    }
};

} // namespace

TEST(XFrameAppEnd, StatesLeaveBeforeTheBackEndsWithoutAShutDown)
{
    // The flag outlives a single run of the test, so it is reset in case an earlier run left it
    // true.
    ExitProbe::rendererAtExit() = false;
    {
        TempFolder user;
        TestApp app(user.path);
        // Has to come before LoadRenderer, which is given just a file name.
        app.Storage().SetAppFolder(ZIZ_FAKES_DIR);
        app.LoadRenderer("Quenby.dll");
        ASSERT_NE(app.Renderer(), nullptr);
        app.States().PushState(new ExitProbe);
    }
    // Together these two checks fix the order: the renderer service was still registered when the
    // state left, and is gone once the application is.
    EXPECT_TRUE(ExitProbe::rendererAtExit());
    EXPECT_EQ(apptest::ServiceNamed("Renderer"), nullptr);
}
