// A page of every widget, built from XML by class name and driven by input events that go
// through the displayer's input listener.
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "foundation/Xml.h"
#include "foundation/XmlElement.h"
#include "gui/GUIScreen.h"
#include "gui/widgets/GUIEdit.h"
#include "gui/widgets/GUILabel.h"
#include "gui/widgets/GUIListControl.h"
#include "../widget_test_util.h"

using namespace GUI;
using guitest::FakeFont;
using guitest::WidgetTest;

namespace {

const char* const kPage = R"(<Component Class="Screen" Width="640" Height="480" ID="1">
  <Component Class="Button" X="10" Y="10" Width="60" Height="20" ID="2" Caption="Go" Flags="128" Edge="4"/>
  <Component Class="Edit" X="10" Y="40" Width="100" Height="24" ID="3" MaxCharacters="8" Flags="128" Edge="1"/>
  <Component Class="Label" X="10" Y="70" Width="100" Height="20" ID="4" Caption="Name" Flags="1024"/>
  <Component Class="ListControl" X="150" Y="10" Width="200" Height="100" ID="5" Style="3" Flags="128" Edge="1" ItemHeight="12">
    <Column Name="Name" Width="-1"/>
    <Column Name="Size" Width="40"/>
  </Component>
  <Component Class="Scrollbar" X="400" Y="10" Width="20" Height="140" ID="6" Min="0" Max="50" Flags="128"/>
  <Component Class="Slider" X="450" Y="10" Width="20" Height="100" ID="7" FullLength="100" SliderLength="20" Flags="128"/>
  <Component Class="Nonsense" ID="8"/>
</Component>)";

class WidgetPageTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        RegisterComponentClasses(&d);
        ASSERT_TRUE(xml.LoadText(kPage, u32(std::strlen(kPage))));
        page = d.ComponentFromXML(xml.FirstElement());
        ASSERT_NE(page, nullptr);
        d.Add(page);
    }
    template <class T>
    T* Find(u32 id)
    {
        return dynamic_cast<T*>(d.FindComponentByID(id));
    }
    XML xml;
    Component* page = nullptr;
};

TEST_F(WidgetPageTest, EveryClassIsBuiltByName)
{
    EXPECT_NE(dynamic_cast<GUIScreen*>(page), nullptr);
    EXPECT_NE(Find<GUIButton>(2), nullptr);
    EXPECT_NE(Find<GUIEdit>(3), nullptr);
    EXPECT_NE(Find<GUILabel>(4), nullptr);
    ASSERT_NE(Find<GUIListControl>(5), nullptr);
    EXPECT_NE(Find<GUIScrollBar>(6), nullptr);
    EXPECT_NE(Find<GUISlider>(7), nullptr);
    EXPECT_EQ(Find<Component>(8), nullptr);
    EXPECT_EQ(Find<GUIListControl>(5)->GetColumnCount(), 2u);
    EXPECT_EQ(Find<GUIEdit>(3)->GetMaxCharacters(), 8);
    EXPECT_EQ(Find<GUIScrollBar>(6)->GetMaximum(), 50);
    EXPECT_EQ(Find<GUISlider>(7)->GetThumbLength(), 20);
    // The displayer the program uses registers the widgets on its first use.
    for (const char* name : {"Button", "Edit", "Label", "ListControl", "Scrollbar", "Slider"}) {
        ICloneAble* made = GUIComponentDisplayer::Instance()->Create(name);
        ASSERT_NE(made, nullptr) << name;
        EXPECT_EQ(std::string(made->className.CStr()), name);
        delete made;
    }
}

// Copies own their parts: nothing is shared with the original, and both can go.
TEST_F(WidgetPageTest, ClonesHaveTheirOwnParts)
{
    for (u32 id = 2; id <= 7; ++id) {
        Component* original = Find<Component>(id);
        ASSERT_NE(original, nullptr) << id;
        std::unique_ptr<Component> copy(dynamic_cast<Component*>(original->Clone()));
        ASSERT_NE(copy, nullptr) << id;
        EXPECT_EQ(copy->className, original->className) << id;
        EXPECT_EQ(copy->Children().size(), original->Children().size()) << id;
        for (Component* part : copy->Children()) {
            EXPECT_FALSE(original->HasChild(part)) << id;
            EXPECT_EQ(part->GetParent(), copy.get()) << id;
        }
    }
    auto* list = Find<GUIListControl>(5);
    list->AddItem("kept", 3);
    std::unique_ptr<GUIListControl> copy(dynamic_cast<GUIListControl*>(list->Clone()));
    EXPECT_EQ(std::string(copy->GetItemText(0, 0).CStr()), "kept");
    EXPECT_EQ(copy->GetVerticalBar()->GetParent(), copy.get());
}

TEST_F(WidgetPageTest, DrivenByMouseAndKeys)
{
    FakeFont font;
    auto* edit = Find<GUIEdit>(3);
    edit->SetFont(&font);
    auto* list = Find<GUIListControl>(5);
    for (const char* n : {"alpha", "beta", "gamma"}) list->AddItem(n, 0);
    auto* bar = Find<GUIScrollBar>(6);
    auto* slider = Find<GUISlider>(7);

    // Button: a click activates it.
    Click(40, 20);
    EXPECT_EQ(Take({kOutButtonClicked}).size(), 1u);

    // Edit: a click gives it the focus, typing fills it up to its limit, Backspace removes.
    Click(30, 52);
    EXPECT_EQ(d.GetFocus(), edit);
    Type("hello world");
    EXPECT_EQ(std::string(edit->GetCaption().CStr()), "hello wo");
    KeyDown(0x0E);
    EXPECT_EQ(std::string(edit->GetCaption().CStr()), "hello w");
    EXPECT_EQ(Take({kOutEditChanged}).size(), 9u);

    // Tab to the list; End selects its last row, Home the first, a click the second.
    Key(15);
    EXPECT_EQ(d.GetFocus(), list);
    KeyDown(0xCF);
    KeyDown(0xC7);
    Click(170, 12 + 12 + 12 + 5);
    EXPECT_EQ(Params(kOutListSelection), (std::vector<intptr_t>{2, 0, 1}));

    // Tab to the scroll bar; End and the wheel move it.
    Key(15);
    EXPECT_EQ(d.GetFocus(), bar);
    KeyDown(0xCF);
    MouseAt(410, 80);
    Wheel(410, 80, false);
    EXPECT_EQ(Params(kOutScrollPosition), (std::vector<intptr_t>{50, 47}));

    // Slider: drag the thumb down by 40 pixels (value 50), then the wheel.
    MouseAt(460, 15);
    MouseAt(460, 15, 1);
    MouseAt(460, 55, 1);
    MouseAt(460, 55, 0);
    EXPECT_EQ(slider->GetValue(), 50);
    Wheel(460, 55, true);
    EXPECT_EQ(Params(kOutSliderValue), (std::vector<intptr_t>{50, 53}));

    // Label: two quick presses are a double click.
    Click(30, 80);
    guitest::g_now += 100;
    Click(30, 80);
    EXPECT_EQ(Take({kOutLabelDoubleClick}).size(), 1u);
    EXPECT_EQ(d.GetCapture(), nullptr);

    // One GUI update and drawing of the whole page run without a renderer call failing.
    d.Update(0.02f);
    const tPoint origin(0, 0);
    const tRect all(0, 0, 640, 480);
    d.DisplayComponentIn(page, &origin, &all);
    EXPECT_FALSE(r.calls.empty());
}

// Every holder of the mouse on the page (a pressed button, an edit selecting, a slider's thumb,
// the parts of a scroll bar and of a list's bar, a component moved by its frame), pressed and
// then hidden or disabled with its page while the button is down: it lets the mouse go at
// once. The moves and the release after that raise nothing on the page and change no value,
// and the next click goes where it would without the holder.
TEST_F(WidgetPageTest, MouseHoldersLetGoWhenTheirPageIsHiddenOrDisabled)
{
    d.Remove(page);
    d.DeleteRemovedComponents(true);
    auto* back = Put(new GUIButton(0, 0, 640, 480, 99, 0)); // beneath every page
    FakeFont font;
    Component* frame = nullptr;
    auto newPage = [&] {
        page = d.ComponentFromXML(xml.FirstElement());
        d.Add(page);
        frame = new GUIComponent(500, 200, 50, 30, 9);
        frame->SetEdge(4, 0);
        frame->SetFlags(kMovable, 0);
        page->Add(frame);
        Find<GUIEdit>(3)->SetFont(&font);
        Find<GUIEdit>(3)->SetCaption(Kelb::String("hello"));
        for (int i = 0; i < 30; ++i) Find<GUIListControl>(5)->AddItem("row", i);
    };
    // A point of a part of the page, in window pixels.
    auto at = [](Component* c, i32 dx, i32 dy) {
        const tRect r = c->GetRootRect();
        return tPoint(r.left + dx, r.top + dy);
    };
    auto listThumb = [&] { return Find<GUIListControl>(5)->GetVerticalBar()->FindByID(u32(-15)); };
    const struct {
        const char* what;
        std::function<tPoint()> press;
        tPoint moveBy;
        std::function<i64()> value;
    } holders[] = {
        {"button", [&] { return at(Find<Component>(2), 30, 10); }, {3, 2},
         [&] { return i64(Find<GUIButton>(2)->GetStyle() & (kButtonPushed | kButtonHeld)); }},
        {"edit", [&] { return at(Find<Component>(3), 20, 12); }, {40, 0},
         [&] {
             auto* e = Find<GUIEdit>(3);
             return i64(e->GetCursor().x) * 1000 + e->GetAnchor().x;
         }},
        {"slider", [&] { return at(Find<Component>(7), 10, 5); }, {0, 40},
         [&] { return i64(Find<GUISlider>(7)->GetValue()); }},
        {"scroll bar thumb", [&] { return at(Find<Component>(6), 10, 30); }, {0, 60},
         [&] { return i64(Find<GUIScrollBar>(6)->GetScrollPosition()); }},
        {"scroll bar arrow", [&] { return at(Find<Component>(6), 10, 130); }, {1, 1},
         [&] { return i64(Find<GUIScrollBar>(6)->GetScrollPosition()); }},
        {"list bar thumb", [&] { return at(listThumb(), 5, 5); }, {0, 30},
         [&] { return i64(Find<GUIListControl>(5)->GetVerticalBar()->GetScrollPosition()); }},
        {"moved frame", [&] { return at(frame, 0, 0); }, {20, 20}, [&] { return i64(frame->GetX()); }},
    };
    enum How { Hidden, HiddenByFlags, Disabled };
    // Output events that a widget raises only while it takes input.
    const std::set<u32> live = {0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007, kOutButtonClicked, kOutButtonPushed,
                                kOutSliderValue, kOutEditChanged, kOutScrollPosition, kOutListSelection, kOutMoved};
    for (const auto& h : holders) {
        for (How how : {Hidden, HiddenByFlags, Disabled}) {
            const std::string what = std::string(h.what) + (how == Hidden ? " hidden" : how == HiddenByFlags ? " flagged" : " disabled");
            newPage();
            const tPoint p = h.press();
            MouseAt(p.x, p.y);
            MouseAt(p.x, p.y, 1);
            MouseAt(p.x + 1, p.y, 1); // a frame's move starts with a move on its edge
            ASSERT_TRUE(d.GetCapture() || d.GetMoving()) << what;
            ASSERT_TRUE(d.GetCapture() != back && d.GetMoving() != back) << what;
            if (how == Hidden) {
                page->SetVisible(false);
            } else if (how == HiddenByFlags) {
                page->SetFlags(kHidden, 0);
            } else {
                page->SetEnabled(false);
            }
            EXPECT_EQ(d.GetCapture(), nullptr) << what;
            EXPECT_EQ(d.GetMoving(), nullptr) << what;
            const i64 before = h.value(); // a pushed button popped up with the hiding
            out.events.clear();
            MouseAt(p.x + h.moveBy.x, p.y + h.moveBy.y, 1);
            MouseAt(p.x + h.moveBy.x, p.y + h.moveBy.y, 0);
            for (const auto& e : out.events)
                EXPECT_FALSE(e.component != back && live.count(e.type)) << what << std::hex << " raised " << e.type;
            EXPECT_EQ(h.value(), before) << what;
            // The release, too, went where the mouse is: a hidden page lets it reach the button
            // beneath, a disabled one takes it without doing anything.
            out.events.clear();
            Click(p.x, p.y);
            std::vector<u32> clicked;
            for (const auto& e : out.events)
                if (e.type == kOutButtonClicked) clicked.push_back(e.id);
            EXPECT_EQ(clicked, how == Disabled ? std::vector<u32>{} : std::vector<u32>{99}) << what;
            EXPECT_EQ(d.GetCapture(), nullptr) << what;
            EXPECT_EQ(h.value(), before) << what;
            d.Remove(page);
            d.DeleteRemovedComponents(true);
            out.events.clear();
        }
    }
}

} // namespace
