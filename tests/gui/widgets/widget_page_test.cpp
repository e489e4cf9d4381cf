// A page of every widget, built from XML by class name and driven by input events that go
// through the displayer's input listener.
#include <cstring>
#include <memory>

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

} // namespace
