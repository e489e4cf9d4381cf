// The label: double clicks measured on the widget clock, drawing with and without a font.
#include "gui/widgets/GUILabel.h"
#include "../widget_test_util.h"

using namespace GUI;
using guitest::FakeFont;
using guitest::OutputRecorder;
using guitest::WidgetTest;

namespace {

// Checks a label placed on the test display: the fixture puts one captioned label at (10, 10), and
// the tests send it mouse moves and then read back the events and drawing calls that resulted.
// Time is simulated, so a test moves the shared clock forward before a press and double clicks
// come out the same on each run. Drawing is judged by the recorded calls alone.
class LabelTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        l = Put(new GUILabel(10, 10, 100, 20, "Name", 3));
    }
    // A press: a move without the button, then one with it.
    void Press()
    {
        // The move without the button ends any press still held; without it the second move would
        // count as a held button, not a new press.
        MouseAt(20, 20, 0);
        MouseAt(20, 20, 1);
    }
    size_t DoubleClicks() { return Take({kOutLabelDoubleClick}).size(); }
    GUILabel* l = nullptr;
};

TEST_F(LabelTest, Construction)
{
    EXPECT_EQ(std::string(l->className.CStr()), "Label");
    EXPECT_EQ(l->GetTextAlignment(), 15u);
    EXPECT_TRUE(l->GetFlags() & kNoFocusOnClick);
    EXPECT_FALSE(l->GetFlags() & kTabStop);
    EXPECT_EQ(l->GetEdge() & 0x5, 0u);
    GUILabel left(0, 0, 10, 10, 0x11, "x", 1);
    EXPECT_EQ(left.GetTextAlignment(), 0x11u);
}

TEST_F(LabelTest, DoubleClickSequence)
{
    struct Step {
        const char* what;
        u64 advance;
        int action; // 0 press, 1 move with the button held, 2 release
        size_t doubles;
    };
    // Each press is timed from the press before it, and a double click does not restart the count,
    // so the third quick press counts again. A gap of 500 is still quick, while the 610 since the
    // last press (10 for the held move, then 600) is not.
    const Step steps[] = {
        {"first press right after construction", 10, 0, 0},
        {"second press within the time", 200, 0, 1},
        {"third quick press", 200, 0, 1},
        {"moving while held", 10, 1, 0},
        {"press after the time", 600, 0, 0},
        {"quick press again", 500, 0, 1},
    };
    for (const Step& s : steps) {
        guitest::g_now += s.advance;
        if (s.action == 0)
            Press();
        else if (s.action == 1)
            MouseAt(25, 20, 1);
        EXPECT_EQ(DoubleClicks(), s.doubles) << s.what;
    }
}

TEST_F(LabelTest, HiddenLabelSwallowsInputButTakesItsCaption)
{
    l->SetVisible(false);
    ComponentEvent move;
    move.type = kMouseMove;
    move.buttons = 1;
    EXPECT_TRUE(l->ProcessEvent(move));
    l->SetCaption("Other");
    EXPECT_EQ(std::string(l->GetCaption().CStr()), "Other");
    l->SetSize(50, 10);
    EXPECT_EQ(l->GetWidth(), 50);
}

TEST_F(LabelTest, Drawing)
{
    const tPoint origin(0, 0);
    const tRect all(0, 0, 640, 480);
    d.DisplayComponentIn(l, &origin, &all);
    EXPECT_TRUE(r.Only("text ").empty());
    EXPECT_FALSE(r.Only("blend 3").empty());

    FakeFont font;
    l->SetFont(&font);
    l->SetColor(8, 0xFF000008, false);
    // With 10 cut off on the left, the middle is (10 + 100) / 2 = 55, so a text 40 wide starts at
    // 35.
    l->SetTextInset(tRect(10, 0, 0, 0));
    r.calls.clear();
    d.DisplayComponentIn(l, &origin, &all);
    // "Name" is 40 wide, centred in (10, 0, 100, 20), drawn at the client offset.
    EXPECT_EQ(r.Only("text "), (std::vector<std::string>{"text 35 5 Name ff000008"}));
    l->SetStyle(kLabelScaled, 0);
    l->SetTextScale(2.0f);
    r.calls.clear();
    d.DisplayComponentIn(l, &origin, &all);
    EXPECT_EQ(r.Only("stext").size(), 1u);
}

} // namespace
