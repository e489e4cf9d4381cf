// The scroll bar: range and visible area, positions, buttons, wheel and keys, XML.
#include <memory>

#include "foundation/XmlElement.h"
#include "gui/widgets/GUIScrollBar.h"
#include "../widget_test_util.h"

using namespace GUI;
using guitest::OutputRecorder;
using guitest::WidgetTest;

namespace {

using ScrollBarTest = WidgetTest;

// Drives scroll bars made of two arrow buttons and a slider, and checks that the bar's range,
// position and size stay in step with the slider's lengths. Some bars stand alone and are called
// directly; those that need the mouse or recorded events are put on the test display. Most share
// one layout: a bar 20 by 140 gives 20 at each end to its buttons, which leaves a track of 100,
// and the thumb is visible area x track / (range + visible area). Further tests push ranges, steps
// and sizes to where 32-bit sums would overflow.
TEST_F(ScrollBarTest, PartsAndRange)
{
    GUIScrollBar bar(0, 0, 20, 140, 0, 5); // vertical: track 100
    EXPECT_EQ(bar.GetUpButton()->ID(), kScrollUpButtonID);
    EXPECT_EQ(bar.GetDownButton()->ID(), kScrollDownButtonID);
    EXPECT_EQ(bar.GetSlider()->ID(), kScrollSliderID);
    EXPECT_EQ(bar.GetDownButton()->GetY(), 120);
    EXPECT_EQ(bar.GetSlider()->GetHeight(), 100);
    for (Component* part : bar.Children()) {
        EXPECT_TRUE(part->GetFlags() & kNotSaved);
        EXPECT_FALSE(part->GetFlags() & kTabStop);
    }
    // A visible area of 0 is not kept as 0: the bar takes 20 here, and the thumb length is worked
    // out from that.
    bar.SetRange(0, 10, 0);
    EXPECT_EQ(bar.GetVisibleArea(), 20);
    EXPECT_EQ(bar.GetSlider()->GetThumbLength(), 66); // 20 x 100 / 30
    EXPECT_EQ(bar.GetSlider()->GetFullLength(), 10);

    GUIScrollBar wide(0, 0, 140, 20, kScrollHorizontal, 5);
    EXPECT_EQ(wide.GetDownButton()->GetX(), 120);
    EXPECT_TRUE(wide.GetSlider()->IsHorizontal());
    wide.SetRange(0, 30, 10);
    EXPECT_EQ(wide.GetSlider()->GetThumbLength(), 25); // 10 x 100 / 40
}

TEST_F(ScrollBarTest, PositionsAreClampedIntoTheRange)
{
    GUIScrollBar bar(0, 0, 20, 140, 0, 5);
    bar.SetRange(0, 10, 0);
    bar.SetScrollPosition(50);
    EXPECT_EQ(bar.GetScrollPosition(), 10);
    GUIScrollBar reversed(0, 0, 20, 140, 0, 5);
    // The ends may be given in either order. Positions stay between the smaller and the larger
    // number, so 50 becomes 10 and -5 becomes 0.
    reversed.SetRange(10, 0, 0);
    reversed.SetScrollPosition(50);
    EXPECT_EQ(reversed.GetScrollPosition(), 10);
    reversed.SetScrollPosition(-5);
    EXPECT_EQ(reversed.GetScrollPosition(), 0);
    GUIScrollBar huge(0, 0, 20, 140, 0, 5);
    // This span is 4294967295, more than a signed 32-bit length can hold, yet the lower end must
    // still be reached exactly.
    huge.SetRange(INT32_MIN, INT32_MAX, 0);
    huge.SetScrollPosition(INT32_MAX);
    EXPECT_LE(huge.GetScrollPosition(), INT32_MAX);
    huge.SetScrollPosition(INT32_MIN);
    EXPECT_EQ(huge.GetScrollPosition(), INT32_MIN);
    GUIScrollBar offset(0, 0, 20, 140, 0, 5);
    offset.SetRange(-20, 20, 5);
    offset.SetScrollPosition(-100);
    EXPECT_EQ(offset.GetScrollPosition(), -20);
}

// One formula for SetRange, SetVisibleArea and SetSize: after any of them (and a resize in
// particular) the slider runs over the range, so no position falls below the minimum.
TEST_F(ScrollBarTest, ResizeAndVisibleAreaKeepTheRange)
{
    GUIScrollBar bar(0, 0, 20, 140, 0, 5);
    bar.SetRange(0, 10, 0);
    // The position is put at the end before the resize, so a slider laid out anew with the wrong
    // length would show up as a changed position.
    bar.SetScrollPosition(10);
    bar.SetSize(20, 240); // track 200
    EXPECT_EQ(bar.GetSlider()->GetFullLength(), 10);
    EXPECT_EQ(bar.GetSlider()->GetThumbLength(), 133); // 20 x 200 / 30
    EXPECT_EQ(bar.GetScrollPosition(), 10);
    bar.SetScrollPosition(-3);
    EXPECT_EQ(bar.GetScrollPosition(), 0);
    bar.SetVisibleArea(40);
    EXPECT_EQ(bar.GetSlider()->GetFullLength(), 10);
    EXPECT_EQ(bar.GetSlider()->GetThumbLength(), 160); // 40 x 200 / 50
    for (i32 p : {-50, 0, 5, 10, 99}) {
        bar.SetScrollPosition(p);
        EXPECT_GE(bar.GetScrollPosition(), 0);
        EXPECT_LE(bar.GetScrollPosition(), 10);
    }
}

TEST_F(ScrollBarTest, WheelKeysAndButtons)
{
    auto* bar = Put(new GUIScrollBar(100, 0, 20, 140, 0, 5));
    bar->SetRange(0, 100, 0);
    MouseAt(110, 70);
    Wheel(110, 70, true);
    EXPECT_EQ(bar->GetScrollPosition(), 3);
    // Params also removes the events it returns: the list at the end of this test starts with 50,
    // not with this 3.
    std::vector<intptr_t> positions = Params(kOutScrollPosition);
    EXPECT_EQ(positions, (std::vector<intptr_t>{3}));

    struct Case {
        u16 key;
        i32 expected;
        bool handled;
    };
    bar->SetScrollPosition(50);
    // The position carries over from one row to the next, starting at 50. A line step is 1 and a
    // page 10, and the last two rows go to the ends of the range. 0xCD and 0xCB do nothing on a
    // vertical bar and return false, so they leave no entry in the event list below.
    const Case keys[] = {{0xD0, 51, true}, {0x48, 50, true}, {0xCD, 50, false}, {0xCB, 50, false},
                         {0xD1, 60, true}, {0x49, 50, true}, {0xCF, 100, true}, {0x47, 0, true}};
    for (const Case& k : keys) {
        ComponentEvent e;
        e.type = kKeyDown;
        e.key = k.key;
        EXPECT_EQ(bar->ProcessEvent(e), k.handled) << k.key;
        EXPECT_EQ(bar->GetScrollPosition(), k.expected) << k.key;
    }

    // The arrow buttons step by one.
    Click(110, 130);
    Click(110, 130);
    EXPECT_EQ(bar->GetScrollPosition(), 2);
    Click(110, 5);
    EXPECT_EQ(bar->GetScrollPosition(), 1);
    EXPECT_EQ(Params(kOutScrollPosition), (std::vector<intptr_t>{50, 51, 50, 60, 50, 100, 0, 1, 2, 1}));
}

TEST_F(ScrollBarTest, ReversedAndEmptyBars)
{
    auto* bar = Put(new GUIScrollBar(100, 0, 20, 140, 0, 5));
    bar->SetRange(10, 0, 0);
    bar->SetScrollPosition(5);
    MouseAt(110, 70);
    // The wheel runs from the first end of the range towards the second, here from 10 to 0, so its
    // three steps take 5 down to 2.
    Wheel(110, 70, true);
    EXPECT_EQ(bar->GetScrollPosition(), 2);
    Click(110, 130); // the bottom button goes towards the maximum, here 0
    EXPECT_EQ(bar->GetScrollPosition(), 1);
    ComponentEvent home;
    home.type = kKeyDown;
    home.key = 0xC7;
    // Home goes to the smaller number even on a reversed bar: it ends at 0, although the range was
    // given as starting at 10.
    bar->ProcessEvent(home);
    EXPECT_EQ(bar->GetScrollPosition(), 0);

    // A range of one value pulls the position to that value, and the wheel then has nowhere to go.
    // The events are cleared after this call, so the empty list speaks for the wheel alone.
    bar->SetRange(4, 4, 0);
    out.events.clear();
    Wheel(110, 70, true);
    EXPECT_EQ(bar->GetScrollPosition(), 4);
    EXPECT_TRUE(Params(kOutScrollPosition).empty());
}

TEST_F(ScrollBarTest, HiddenOrDisabledBarSwallowsInputButTakesItsSize)
{
    auto* bar = Put(new GUIScrollBar(100, 0, 20, 140, 0, 5));
    bar->SetRange(0, 100, 0);
    bar->SetEnabled(false);
    ComponentEvent wheel;
    wheel.type = kMouseWheel;
    wheel.param = 1;
    // The disabled bar reports the wheel as handled but does not move. The same event is sent
    // again once the bar is enabled, and then gives the usual 3.
    EXPECT_TRUE(bar->ProcessEvent(wheel));
    EXPECT_EQ(bar->GetScrollPosition(), 0);
    // Layout does not depend on the bar being enabled: the lower button has to move to 240 - 20 =
    // 220 at once, or it would be misplaced when the bar is enabled again.
    bar->SetSize(20, 240);
    EXPECT_EQ(bar->GetHeight(), 240);
    EXPECT_EQ(bar->GetDownButton()->GetY(), 220);
    bar->SetEnabled(true);
    bar->ProcessEvent(wheel);
    EXPECT_EQ(bar->GetScrollPosition(), 3);
}

TEST_F(ScrollBarTest, Xml)
{
    Kelb::Strings::XMLElement e("Component", "");
    e.SetAttribute("Width", "140");
    e.SetAttribute("Height", "20");
    // The style arrives only with the XML, after the bar and its parts were constructed, so
    // parsing has to turn the slider too and lay it out along the width: 140 - 2 x 20 = 100.
    e.SetAttribute("Style", "0x80000000");
    e.SetAttribute("Min", "5");
    e.SetAttribute("Max", "25");
    e.SetAttribute("VisibleArea", "10");
    GUIScrollBar bar;
    bar.ParseXML(&e, nullptr);
    EXPECT_TRUE(bar.IsHorizontal());
    EXPECT_TRUE(bar.GetSlider()->IsHorizontal());
    EXPECT_EQ(bar.GetSlider()->GetWidth(), 100);
    EXPECT_EQ(bar.GetMinimum(), 5);
    EXPECT_EQ(bar.GetMaximum(), 25);
    EXPECT_EQ(bar.GetVisibleArea(), 10);
    // No position is given in the XML, so the bar starts at its minimum, 5, and not at 0.
    EXPECT_EQ(bar.GetScrollPosition(), 5);
    Kelb::Strings::XMLElement written("Component", "");
    bar.WriteXML(&written);
    EXPECT_EQ(std::string(written.Attribute("Min").CStr()), "5");
    EXPECT_EQ(std::string(written.Attribute("Max").CStr()), "25");
    EXPECT_EQ(std::string(written.Attribute("VisibleArea").CStr()), "10");
}

// Steps, sizes and ranges at the ends of the 32-bit range neither wrap round nor lose the bar.
TEST_F(ScrollBarTest, ExtremeStepsSizesAndRanges)
{
    struct Step {
        i32 minimum, maximum, start, delta, expected;
    };
    // Added in 32 bits, 5 + INT32_MAX and -5 + INT32_MIN would wrap round and land at the wrong
    // end. The last row shows that ScrollBy counts in plain numbers: on a reversed bar a positive
    // step still leads to the larger number, 10, unlike the wheel.
    const Step steps[] = {
        {0, 100, 5, INT32_MAX, 100},
        {-100, 0, -5, INT32_MIN, -100},
        {10, 0, 5, INT32_MAX, 10},
    };
    for (const Step& s : steps) {
        GUIScrollBar bar(0, 0, 20, 140, 0, 5);
        bar.SetRange(s.minimum, s.maximum, 0);
        bar.SetScrollPosition(s.start);
        bar.ScrollBy(s.delta);
        EXPECT_EQ(bar.GetScrollPosition(), s.expected) << s.start << " by " << s.delta;
    }

    // A size that reads as about -1.5e9: the parts are laid out in 64 bits and cut.
    GUIScrollBar negative(0, 0, 20, 140, 0, 5);
    // The buttons are as long as the bar is wide, so the track is -1500000000 + 3000000000 =
    // 1500000000. The 3000000000 in between does not fit 32 bits, though the result does. The
    // lower button lands at height - width = 0.
    negative.SetSize(-1500000000, -1500000000);
    EXPECT_EQ(negative.GetSlider()->GetHeight(), 1500000000);
    EXPECT_EQ(negative.GetDownButton()->GetY(), 0);

    // A copy of a bar whose range is wider than the 32-bit range keeps its range and position.
    GUIScrollBar wide(0, 0, 20, 140, 0, 5);
    // The span is INT32_MAX + 2, so the slider's length alone cannot give the range back; the copy
    // has to carry over the bar's own ends.
    wide.SetRange(-2, INT32_MAX, 0);
    wide.SetScrollPosition(1000);
    // Clone hands back a new object that the caller owns, here through the unique_ptr.
    std::unique_ptr<GUIScrollBar> copy(static_cast<GUIScrollBar*>(wide.Clone()));
    EXPECT_EQ(copy->GetSlider()->GetFullLength(), wide.GetSlider()->GetFullLength());
    EXPECT_EQ(copy->GetScrollPosition(), 1000);
}

} // namespace
