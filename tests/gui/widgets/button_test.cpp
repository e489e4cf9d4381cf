// The button: press, release and activation by mouse and keys, its capture, its drawing.
#include "foundation/EventQueue.h"
#include "gui/widgets/GUIButton.h"
#include "../widget_test_util.h"

using namespace GUI;
using guitest::FakeFont;
using guitest::OutputRecorder;
using guitest::WidgetTest;

namespace {

// Drives one 40 x 20 button at (10, 10) through the displayer's input listener and compares the
// output events recorded at the root with the button's pushed state, its hold on the capture and
// its drawing. SetUp puts a fresh button into the displayer for each test, so its state builds up
// only within one test. Events() hands back the click, push and release events since the last call
// and empties the recorder, which makes each check cover just the input sent since the one before.
// Points inside 10..50 by 10..30 hit the button; (100, 100) misses it.
class ButtonTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        b = Put(new GUIButton(10, 10, 40, 20, "OK", 7, 0));
    }
    std::vector<u32> Events() { return Take({kOutButtonClicked, kOutButtonPushed, kOutButtonReleased}); }
    GUIButton* b = nullptr;
};

TEST_F(ButtonTest, Construction)
{
    EXPECT_EQ(std::string(b->className.CStr()), "Button");
    EXPECT_TRUE(b->GetFlags() & kTabStop);
    EXPECT_EQ(b->GetEdge() & 0x7, 0x4u);
    EXPECT_EQ(b->GetTextAlignment(), 0xFu);
    EXPECT_EQ(b->GetColor(1), GUIComponent::DefaultColor(15));
    EXPECT_TRUE(b->IsColorSet(1));
    EXPECT_FALSE(b->IsColorSet(14));
    EXPECT_EQ(b->GetPushedOffset().x, 1);
    // Built on the stack and not put into the displayer, so it is checked on its own. The two
    // arguments of SetStyle and SetEdge are the bits to set and the bits to clear.
    GUIButton bare(0, 0, 20, 20, 1, kButtonNoFrame);
    EXPECT_EQ(bare.GetEdge() & 0x7, 0u);
    bare.SetStyle(0x10, 0);
    // A frameless button must keep its frame bits at 0 even when an edge is set by hand and the
    // style bits change around it.
    bare.SetEdge(4, 0);
    bare.SetStyle(0, 0x10);
    EXPECT_EQ(bare.GetEdge() & 0x7, 0u);
}

TEST_F(ButtonTest, MouseSequence)
{
    // Each row continues from the state the previous one left, so rows can't be reordered or
    // dropped alone. The last two columns are the state after the row's mouse event.
    struct Step {
        const char* what;
        i32 x, y;
        u32 buttons;
        std::vector<u32> events;
        bool pushed;
        bool captured;
    };
    // Leaving with the button held pops it up with a release event but keeps the capture; that is
    // why coming back pushes it again. Letting go over the button reports a click and no release
    // event, while letting go at (100, 100) reports nothing and just ends the capture.
    const std::vector<Step> steps = {
        {"enter", 20, 20, 0, {}, false, false},
        {"press", 20, 20, 1, {kOutButtonPushed}, true, true},
        {"move inside", 25, 22, 1, {}, true, true},
        {"leave held", 100, 100, 1, {kOutButtonReleased}, false, true},
        {"come back held", 20, 20, 1, {kOutButtonPushed}, true, true},
        {"release over it", 20, 20, 0, {kOutButtonClicked}, false, false},
        {"press again", 20, 20, 1, {kOutButtonPushed}, true, true},
        {"leave", 100, 100, 1, {kOutButtonReleased}, false, true},
        {"release outside", 100, 100, 0, {}, false, false},
    };
    for (const Step& s : steps) {
        MouseAt(s.x, s.y, s.buttons);
        EXPECT_EQ(Events(), s.events) << s.what;
        EXPECT_EQ(b->IsPushed(), s.pushed) << s.what;
        EXPECT_EQ(d.GetCapture() == b, s.captured) << s.what;
    }
}

TEST_F(ButtonTest, KeySequence)
{
    // Keys go to the focused component, so without this the steps below would not reach the
    // button.
    b->TakeFocus();
    struct Step {
        const char* what;
        bool down;
        u16 key;
        std::vector<u32> events;
    };
    // Space works in two halves: down pushes, a repeated down while held adds nothing, and up
    // activates. Return and keypad enter activate on the way down without a push event, so these
    // rows send no key up.
    const std::vector<Step> steps = {
        {"space", true, 0x39, {kOutButtonPushed}},
        {"space held", true, 0x39, {}},
        {"space up", false, 0x39, {kOutButtonClicked}},
        {"return", true, 0x1C, {kOutButtonClicked}},
        {"keypad enter", true, 0x9C, {kOutButtonClicked}},
        {"other key", true, 0x1E, {}},
    };
    for (const Step& s : steps) {
        if (s.down)
            KeyDown(s.key);
        else
            KeyUp(s.key);
        EXPECT_EQ(Events(), s.events) << s.what;
    }
    EXPECT_FALSE(b->IsPushed());
}

TEST_F(ButtonTest, DefaultEventScriptReplacesTheClick)
{
    struct Catcher : IGlobalEventListener {
        std::vector<std::string> texts;
        void OnEvent(const tGlobalEvent& e) override { texts.emplace_back(e.text.CStr()); }
    } catcher;
    EventQueue* q = EventQueue::Instance();
    // The script's first word must be a registered event name; the rest, here "GSMenu", arrives as
    // the event's text.
    q->RegisterEvent("App.ChangeState");
    b->SetDefaultEventScript("App.ChangeState GSMenu");
    Click(20, 20);
    // The push is still reported, but no click event follows, because the script takes its place.
    EXPECT_EQ(Events(), (std::vector<u32>{kOutButtonPushed}));
    // Added after the click on purpose: the event waits in the queue until ProcessQueue, so a late
    // listener still gets it.
    q->AddListener(&catcher);
    q->ProcessQueue();
    // The catcher is a local object, so it has to leave the queue before the test ends.
    q->RemoveListener(&catcher);
    EXPECT_EQ(catcher.texts, (std::vector<std::string>{"GSMenu"}));
}

TEST_F(ButtonTest, DisabledButtonIgnoresPressesButReleaseClearsItsState)
{
    b->SetEnabled(false);
    MouseAt(20, 20);
    MouseAt(20, 20, 1);
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(b->IsPushed());
    EXPECT_EQ(d.GetCapture(), nullptr);
    // A disabled button can't be pressed by the mouse, so both state bits are set by hand, as if
    // it had been disabled in the middle of a press. The release goes straight to the button, past
    // the displayer's routing.
    b->SetStyle(kButtonPushed | kButtonHeld, 0);
    ComponentEvent up;
    up.type = kLeftUp;
    b->ProcessEvent(up);
    EXPECT_EQ(b->GetStyle() & (kButtonPushed | kButtonHeld), 0u);
}

TEST_F(ButtonTest, HiddenOrDisabledWhileHeldReleasesTheCapture)
{
    // The three ways share one button, so each round has to end with it enabled, visible and not
    // held; otherwise the capture assertion of the next round stops the test.
    for (int how = 0; how < 3; ++how) {
        MouseAt(20, 20);
        MouseAt(20, 20, 1);
        ASSERT_EQ(d.GetCapture(), b);
        if (how == 0) {
            b->SetEnabled(false); // at once
        } else if (how == 1) {
            b->SetFlags(kHidden, 0); // at once (flags-changed notice)
        } else {
            b->SetVisible(false); // at once as well
        }
        EXPECT_EQ(d.GetCapture(), nullptr) << how;
        EXPECT_FALSE(b->IsPushed()) << how;
        EXPECT_EQ(Events(), (std::vector<u32>{kOutButtonPushed, kOutButtonReleased})) << how;
        // Lets go of the mouse button before the component is restored, so that the next round
        // begins with a real press. The last Events() call drops whatever the clean-up recorded.
        MouseAt(20, 20, 0);
        b->SetEnabled(true);
        b->SetVisible(true);
        Events();
    }
}

// Whoever takes the capture from a held button ends its press: it pops up (0x3002) and a
// release over it activates nothing. A space key released meanwhile leaves the mouse press
// its capture until the mouse button goes up.
TEST_F(ButtonTest, CaptureTakenFromTheButtonEndsItsPress)
{
    MouseAt(20, 20);
    MouseAt(20, 20, 1);
    d.ReleaseCapture();
    EXPECT_FALSE(b->IsPushed());
    EXPECT_EQ(b->GetStyle() & kButtonHeld, 0u);
    // The mouse button is still down here, so this is a move and no new press; the push and the
    // release from the lost capture must remain the only events.
    MouseAt(22, 20, 1);
    MouseAt(22, 20, 0);
    EXPECT_EQ(Events(), (std::vector<u32>{kOutButtonPushed, kOutButtonReleased}));

    auto* other = Put(new GUIButton(100, 10, 40, 20, "Other", 8, 0));
    MouseAt(20, 20, 1);
    other->SetCapture();
    EXPECT_FALSE(b->IsPushed());
    EXPECT_EQ(Events(), (std::vector<u32>{kOutButtonPushed, kOutButtonReleased}));
    d.ReleaseCapture();
    MouseAt(20, 20, 0);

    // Space goes down and up inside the mouse press. The key activates the button once, and the
    // later mouse release frees the capture without a second click, hence exactly one push and one
    // click.
    MouseAt(20, 20, 1);
    KeyDown(Keys::kSpace);
    KeyUp(Keys::kSpace); // activates and pops the button up
    EXPECT_EQ(d.GetCapture(), b);
    MouseAt(20, 20, 0);
    EXPECT_EQ(d.GetCapture(), nullptr);
    EXPECT_EQ(Events(), (std::vector<u32>{kOutButtonPushed, kOutButtonClicked}));
    // Clicks the second button, at 100..140, to show that no capture is left behind: one click
    // event arrives, with first parameter 0.
    Click(120, 20);
    EXPECT_EQ(Params(kOutButtonClicked), (std::vector<intptr_t>{0}));
}

TEST_F(ButtonTest, DrawingPushedFocusedAndDisabled)
{
    FakeFont font;
    b->SetFont(&font);
    b->SetColor(18, 0xFF000018, false);
    b->SetColor(20, 0xFF000020, false);
    b->SetColor(17, 0xFF000017, false);
    d.SetColor(1, 0xFF0000F1);
    const tPoint origin(0, 0);
    const tRect all(0, 0, 640, 480);
    // Forgets the earlier draw calls first, so the returned text calls belong to this draw alone.
    // With 10 pixels a letter, "OK" is 20 wide and 10 high, which gives (36 - 20) / 2 = 8 and (16
    // - 10) / 2 = 3.
    auto draw = [&] {
        r.calls.clear();
        d.DisplayComponentIn(b, &origin, &all);
        return r.Only("text ");
    };
    // Normal: caption centred in the client area (36 x 16), colour 18; drawn at the client offset.
    EXPECT_EQ(draw(), (std::vector<std::string>{"text 8 3 OK ff000018"}));
    // Pushed: sunken frame, caption moved by (1, 1).
    MouseAt(20, 20);
    MouseAt(20, 20, 1);
    EXPECT_EQ(draw(), (std::vector<std::string>{"text 9 4 OK ff000020"}));
    EXPECT_EQ(b->GetEdge() & 0x5, 0x1u);
    MouseAt(20, 20, 0);
    draw();
    EXPECT_EQ(b->GetEdge() & 0x5, 0x4u);
    // Focused: four lines in the displayer's colour 1, whatever the button's own Edge bits
    // and colour 1 are.
    ASSERT_TRUE(b->HasFocus());
    b->SetColor(1, 0xFF000001, false);
    for (u32 edge : {0u, 0x100u}) {
        b->SetEdge(edge, 0);
        draw();
        // Looks for one of the four lines, the left one: x 1, y 1, 1 wide and 14 high, which is
        // the client height of 16 less one pixel at both ends.
        EXPECT_EQ(r.Only("rect 1 1 1 14 ff0000f1").size(), 1u) << edge;
    }
    // Disabled: colour 17 even with the mouse over it.
    b->SetEnabled(false);
    EXPECT_EQ(draw(), (std::vector<std::string>{"text 8 3 OK ff000017"}));
}

} // namespace
