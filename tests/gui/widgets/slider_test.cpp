// The slider: value and thumb position, paging, the wheel, dragging and its capture.
#include "foundation/XmlElement.h"
#include "gui/widgets/GUISlider.h"
#include "../widget_test_util.h"

using namespace GUI;
using guitest::OutputRecorder;
using guitest::WidgetTest;

namespace {

using SliderTest = WidgetTest;

// Exercises the slider as a two-way mapping between a value and a thumb position, first through
// its setters and then through the mouse, wheel and XML. The travel is the track less the thumb
// length; the position is value x travel / full length, and a dragged thumb is turned back into a
// value the same way. A press on the thumb takes the display's capture and sets the dragging
// style, and release or loss of the capture ends both with one event. Tests that drag attach a
// recorder to the slider itself and detach it before the recorder goes out of scope.
TEST_F(SliderTest, ValueAndThumbPositionTable)
{
    struct Case {
        const char* what;
        i32 width, height;
        u32 style;
        i32 full, thumb;
        bool setValue;
        i32 input;
        i32 value, position;
    };
    // With a track of 100 and a thumb of 20 the travel is 80, so value 50 sits at 50 x 80 / 100 =
    // 40. The horizontal rows travel 200 - 50 = 150, so a thumb at 120 reads 120 x 10 / 150 = 8. A
    // negative full length counts from 0 down to it: -60 is cut to -50, the far end. Where the
    // thumb is longer than the track there is no travel to divide by, and value and position stay
    // 0.
    const Case cases[] = {
        {"value 50 of 100", 20, 100, 0, 100, 20, true, 50, 50, 40},
        {"thumb at 80 is the end", 20, 100, 0, 100, 20, false, 80, 100, 80},
        {"thumb beyond the end", 20, 100, 0, 100, 20, false, 200, 100, 80},
        {"negative value", 20, 100, 0, 100, 20, true, -5, 0, 0},
        {"negative full length", 20, 100, 0, -50, 20, true, -60, -50, 80},
        {"negative thumb position", 20, 100, 0, 100, 20, false, -30, 0, 0},
        {"horizontal", 200, 20, kSliderHorizontal, 10, 50, true, 5, 5, 75},
        {"horizontal thumb", 200, 20, kSliderHorizontal, 10, 50, false, 120, 8, 120},
        {"thumb longer than the track", 20, 30, 0, 10, 50, false, 10, 0, 0},
        {"horizontal thumb longer than the track", 30, 20, kSliderHorizontal, 10, 50, false, 10, 0, 0},
    };
    for (const Case& c : cases) {
        GUISlider s(0, 0, c.width, c.height, c.style, 1);
        s.SetRange(c.full, c.thumb);
        if (c.setValue)
            s.SetValue(c.input);
        else
            s.SetThumbPosition(c.input);
        EXPECT_EQ(s.GetValue(), c.value) << c.what;
        EXPECT_EQ(s.GetThumbPosition(), c.position) << c.what;
    }
}

TEST_F(SliderTest, ConstructionAndEmptyRange)
{
    GUISlider s(0, 0, 20, 100, 0, 1);
    EXPECT_EQ(s.GetFullLength(), 100);
    EXPECT_EQ(s.GetThumbLength(), 100);
    EXPECT_EQ(s.GetPageStep(), 10);
    EXPECT_EQ(s.GetWheelStep(), 3);
    EXPECT_TRUE(s.GetFlags() & kTabStop);
    // The page step is a tenth of the length along the slider's own axis: 50 / 10 = 5 here, 100 /
    // 10 = 10 for the vertical one above. With a height of 0 the thumb length comes out as 20.
    GUISlider flat(0, 0, 50, 0, kSliderHorizontal, 1);
    EXPECT_EQ(flat.GetThumbLength(), 20);
    EXPECT_EQ(flat.GetPageStep(), 5);
    // With nothing to slide over, the thumb rectangle covers the whole 20 by 100 slider even
    // though the thumb length is 0.
    s.SetRange(0, 0);
    tRect r;
    s.GetThumbRect(&r);
    EXPECT_EQ(s.GetThumbLength(), 0);
    EXPECT_EQ(s.GetValue(), 0);
    EXPECT_EQ(r.right, 20);
    EXPECT_EQ(r.bottom, 100);
}

TEST_F(SliderTest, OnlyChangesRaiseTheValueEvent)
{
    auto* s = Put(new GUISlider(0, 0, 20, 100, 0, 1));
    s->SetRange(100, 20);
    s->SetValue(30);
    s->SetValue(30);
    s->SetValue(500);
    // The repeated 30 raises nothing, and 500 is reported as the value it was cut to, 100.
    EXPECT_EQ(Params(kOutSliderValue), (std::vector<intptr_t>{30, 100}));
}

TEST_F(SliderTest, MouseSequence)
{
    auto* s = Put(new GUISlider(10, 10, 20, 100, 0, 1));
    s->SetRange(100, 20);
    OutputRecorder own;
    s->AddListener(&own);
    MouseAt(15, 20);                   // over the thumb (0..20)
    MouseAt(15, 20, 1);                // grab it 10 below its start
    EXPECT_EQ(d.GetCapture(), s);
    EXPECT_TRUE(s->GetStyle() & kSliderDragging);
    // The slider starts at y = 10, so 60 is 50 inside it. Less the 10 at which the thumb was
    // grabbed, that puts the thumb at 40, and 40 x 100 / 80 = 50. Without the grab offset the
    // thumb would jump on the first move.
    MouseAt(15, 60, 1);                // thumb to 40: value 50
    EXPECT_EQ(s->GetValue(), 50);
    MouseAt(200, 400, 1);              // far outside: still dragged, to the end
    EXPECT_EQ(s->GetValue(), 100);
    MouseAt(200, 400, 0);
    EXPECT_EQ(d.GetCapture(), nullptr);
    EXPECT_FALSE(s->GetStyle() & kSliderDragging);
    std::vector<u32> ownTypes;
    for (auto& e : own.events)
        if (e.type == kOutSliderDragEnded || e.type == kOutSliderValue) ownTypes.push_back(e.type);
    // The order matters: both value changes come before the end of the drag, so a listener that
    // acts on the end already finds the final value.
    EXPECT_EQ(ownTypes, (std::vector<u32>{kOutSliderValue, kOutSliderValue, kOutSliderDragEnded}));
    out.events.clear();

    // Clicks beside the thumb page by height / 10 and start no drag.
    s->SetValue(50); // thumb 40..60
    MouseAt(15, 15);
    MouseAt(15, 15, 1);
    EXPECT_EQ(s->GetValue(), 40);
    EXPECT_EQ(d.GetCapture(), nullptr);
    // The move without the button ends the last press, so the next one counts as new. 105 is 95
    // inside the slider, below the thumb, which now spans 32 to 52, so it pages forward.
    MouseAt(15, 105, 0);
    MouseAt(15, 105, 1);
    EXPECT_EQ(s->GetValue(), 50);
    MouseAt(15, 105, 0);
    Wheel(15, 105, true);
    EXPECT_EQ(s->GetValue(), 53);
    Wheel(300, 300, true); // not over the slider
    EXPECT_EQ(s->GetValue(), 53);
    // The recorder is local to the test while the slider stays on the display, so it must be
    // detached here or the slider would keep a pointer to a dead object.
    s->RemoveListener(&own);
}

// Hidden, disabled, or with its capture taken from outside while dragged: the drag ends at
// once (0x4001), and moves with the button still held no longer move the thumb.
TEST_F(SliderTest, DragEndsWhenTheSliderLosesTheCapture)
{
    for (const char* how : {"hidden", "disabled", "taken"}) {
        auto* s = Put(new GUISlider(10, 10, 20, 100, 0, 1));
        s->SetRange(100, 20);
        OutputRecorder own;
        s->AddListener(&own);
        MouseAt(15, 20);
        MouseAt(15, 20, 1);
        ASSERT_EQ(d.GetCapture(), s);
        if (how[0] == 'h') {
            s->SetVisible(false);
        } else if (how[0] == 'd') {
            s->SetEnabled(false);
        } else {
            d.ReleaseCapture();
        }
        EXPECT_EQ(d.GetCapture(), nullptr) << how;
        EXPECT_FALSE(s->GetStyle() & kSliderDragging) << how;
        // The assertion leaves the test on an empty list, since back() on an empty vector is
        // undefined.
        ASSERT_FALSE(own.events.empty()) << how;
        EXPECT_EQ(own.events.back().type, kOutSliderDragEnded) << how;
        // If the drag were still on, this move would give 50; taken as a new press beside the
        // thumb, it would page. The value staying at 0 rules out both.
        MouseAt(15, 60, 1);
        MouseAt(15, 60, 0);
        EXPECT_EQ(s->GetValue(), 0) << how;
        s->RemoveListener(&own);
        d.Remove(s);
        // The slider is deleted in each round, so the next one, at the same place, does not
        // compete with it for the mouse.
        d.DeleteRemovedComponents(true);
    }
}

// A handler of the drag's end that hides or disables the slider (its page closes when the
// value is chosen) hears of that end once: the release ended the drag before the capture went.
TEST_F(SliderTest, TheDragEndsOnceWhenItsEndHidesTheSlider)
{
    for (const char* how : {"hidden", "disabled"}) {
        auto* s = Put(new GUISlider(10, 10, 20, 100, 0, 1));
        s->SetRange(100, 20);
        OutputRecorder own;
        s->AddListener(&own);
        // The lambda captures nothing, so the way to close the slider travels through the user
        // pointer. The const_cast relies on the handler only reading the text, as it points to a
        // string literal.
        s->AddEventHandler(kOutSliderDragEnded, const_cast<char*>(how), [](void* user, const OutputEvent* e) {
            Component* slider = e->component;
            if (static_cast<const char*>(user)[0] == 'h')
                slider->SetVisible(false);
            else
                slider->SetEnabled(false);
        });
        MouseAt(15, 20);
        MouseAt(15, 20, 1);
        MouseAt(15, 60, 1);
        // The release raises the end event, and the handler then hides or disables the slider from
        // inside it. That would end a drag too, so the dragging state must already be cleared or a
        // second end would follow.
        MouseAt(15, 60, 0);
        EXPECT_EQ(d.GetCapture(), nullptr) << how;
        EXPECT_FALSE(s->GetStyle() & kSliderDragging) << how;
        size_t ends = 0;
        for (auto& e : own.events) ends += e.type == kOutSliderDragEnded;
        EXPECT_EQ(ends, 1u) << how;
        EXPECT_EQ(s->GetValue(), 50) << how;
        s->RemoveListener(&own);
        d.Remove(s);
        d.DeleteRemovedComponents(true);
    }
}

TEST_F(SliderTest, XmlLengths)
{
    Kelb::Strings::XMLElement e("Component", "");
    e.SetAttribute("Height", "100");
    e.SetAttribute("Width", "20");
    e.SetAttribute("FullLength", "50");
    e.SetAttribute("SliderLength", "10");
    GUISlider s;
    s.ParseXML(&e, nullptr);
    EXPECT_EQ(s.GetFullLength(), 50);
    EXPECT_EQ(s.GetThumbLength(), 10);
    Kelb::Strings::XMLElement written("Component", "");
    // The lengths have to be written under the names they are read from, or a saved page would
    // lose them on the next load.
    s.WriteXML(&written);
    EXPECT_EQ(std::string(written.Attribute("FullLength").CStr()), "50");
    EXPECT_EQ(std::string(written.Attribute("SliderLength").CStr()), "10");
}

// A thumb length far below 0 from a page: the travel is cut to the 32-bit range instead of
// wrapping round, and the thumb follows the value.
TEST_F(SliderTest, ExtremeThumbLengthKeepsTheTravelInRange)
{
    Kelb::Strings::XMLElement e("Component", "");
    e.SetAttribute("Height", "100");
    e.SetAttribute("Width", "20");
    e.SetAttribute("FullLength", "100");
    e.SetAttribute("SliderLength", "-2147483647");
    GUISlider s;
    s.ParseXML(&e, nullptr);
    // 100 - (-2147483647) is 2147483747, which is 100 more than INT32_MAX, so the travel is cut to
    // INT32_MAX.
    EXPECT_EQ(s.Travel(), INT32_MAX);
    s.SetValue(100);
    // The full value maps to the full travel. The product on the way, 100 x INT32_MAX, needs more
    // than 32 bits.
    EXPECT_EQ(s.GetThumbPosition(), INT32_MAX);
    tRect thumb;
    s.GetThumbRect(&thumb);
    EXPECT_EQ(thumb.top, INT32_MAX);
}

} // namespace
