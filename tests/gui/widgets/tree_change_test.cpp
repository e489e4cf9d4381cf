// The tree changed by its own handlers: rings refused, menus rebuilt from their own click,
// widgets that lost their own parts.
#include "foundation/LogCapture.h"
#include "gui/widgets/GUIEdit.h"
#include "gui/widgets/GUIListControl.h"
#include "../widget_test_util.h"

using namespace GUI;
using guitest::Probe;
using guitest::WidgetTest;

namespace {

class TreeChangeTest : public WidgetTest {
public:
    using WidgetTest::Click;
    using WidgetTest::Key;
};

// A detached panel added below itself is refused as adding it to itself is: no ring, and the
// walks to the root end.
TEST_F(TreeChangeTest, APanelAddedIntoItsOwnSubtreeIsRefused)
{
    Kelb::LogCapture log;
    auto* panel = new Probe(10, 20, 100, 100, 1);
    auto* child = new Probe(1, 2, 50, 50, 2);
    auto* grandchild = new Probe(3, 4, 20, 20, 3);
    panel->Add(child);
    child->Add(grandchild);
    for (ComponentContainer* below : {static_cast<ComponentContainer*>(child), static_cast<ComponentContainer*>(grandchild)}) {
        SCOPED_TRACE(below == child ? "child" : "grandchild");
        below->Add(panel);
        below->ComponentContainer::Add(panel);
        ASSERT_EQ(panel->GetParent(), nullptr);
        ASSERT_EQ(panel->GetParentComponent(), nullptr);
        EXPECT_TRUE(log.Contains("Tried to add component to its own subtree!"));
    }
    EXPECT_EQ(grandchild->GetRoot(), panel);
    EXPECT_EQ(grandchild->PointToRoot(tPoint(0, 0)), tPoint(14, 26));
    EXPECT_EQ(child->Children().size(), 1u);
    EXPECT_EQ(grandchild->Children().size(), 0u);
    // Put in the tree, the panel still takes a sibling and goes with the displayer.
    d.Add(panel);
    EXPECT_EQ(grandchild->GetRoot(), &d);
    child->Add(new Probe(0, 0, 5, 5, 4));
    EXPECT_EQ(child->Children().size(), 2u);
}

// A button that notes whether a delivery to it was still running when it was deleted.
class MenuButton : public GUIButton {
public:
    MenuButton(i32 y, u32 id, int* deletedInHandler, const bool* inHandler)
        : GUIButton(0, y, 80, 20, "item", id, 0), deletedInHandler(deletedInHandler), inHandler(inHandler)
    {
    }
    ~MenuButton() override
    {
        if (*inHandler) {
            ++*deletedInHandler;
        }
    }
    int* deletedInHandler;
    const bool* inHandler;
};

// A menu whose click handler (a listener of the displayer, as a game's screen is) rebuilds the
// whole menu with DetachAll: the clicked button stays alive until the delivery has ended.
class Menu : public EventListener<OutputEvent> {
public:
    Menu(Component* panel) : panel(panel) { Build(); }
    void Build()
    {
        for (u32 i = 0; i < 3; ++i) {
            panel->Add(new MenuButton(i32(i) * 30, 100 + generation * 10 + i, &deletedInHandler, &inHandler));
        }
        ++generation;
    }
    bool ProcessEvent(const OutputEvent& e) override
    {
        if (e.type != kOutButtonClicked) {
            return false;
        }
        clicked.push_back(e.id);
        inHandler = true;
        Component* old = e.component;
        panel->DetachAll();
        oldAliveAfterDetachAll = Component::IsLive(old) && !old->GetParent();
        Build();
        inHandler = false;
        return false;
    }
    Component* panel;
    u32 generation = 0;
    bool inHandler = false;
    int deletedInHandler = 0;
    bool oldAliveAfterDetachAll = false;
    std::vector<u32> clicked;
};

TEST_F(TreeChangeTest, AClickHandlerThatRebuildsItsMenuDeletesTheButtonAfterTheDelivery)
{
    struct Way {
        const char* name;
        void (*press)(TreeChangeTest&, Component*);
    };
    const Way ways[] = {
        {"mouse", [](TreeChangeTest& t, Component*) { t.Click(60, 50); }},
        {"enter", [](TreeChangeTest& t, Component* b) { b->TakeFocus(); t.Key(0x1C); }},
        {"space", [](TreeChangeTest& t, Component* b) { b->TakeFocus(); t.Key(Keys::kSpace); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        auto* panel = Put(new Probe(40, 40, 100, 100, 1));
        Menu menu(panel);
        d.AddListener(&menu);
        Component* first = panel->Children()[0];
        // The button's own handler runs after the screen's listener: on the button kept alive.
        int ownHandler = 0;
        first->AddEventHandler(kOutButtonClicked, &ownHandler, [](void* u, const OutputEvent*) {
            ++*static_cast<int*>(u);
        });
        way.press(*this, first);
        EXPECT_EQ(menu.clicked, std::vector<u32>{100});
        EXPECT_TRUE(menu.oldAliveAfterDetachAll);
        EXPECT_EQ(menu.deletedInHandler, 0);
        EXPECT_EQ(ownHandler, 1);
        EXPECT_FALSE(Component::IsLive(first));
        ASSERT_EQ(panel->Children().size(), 3u);
        // The new buttons work, and rebuild again.
        way.press(*this, panel->Children()[0]);
        EXPECT_EQ(menu.clicked, (std::vector<u32>{100, 110}));
        EXPECT_EQ(menu.deletedInHandler, 0);
        EXPECT_EQ(panel->Children().size(), 3u);
        EXPECT_EQ(panel->Children()[0]->ID(), 120u);
        d.RemoveListener(&menu);
        d.Remove(panel);
        d.Update(0.0f);
    }
}

// A component whose update (or whose closing handler) empties its parent: the walk goes on
// with what is left and the component goes when the walk has ended.
TEST_F(TreeChangeTest, AnUpdateOrAClosingHandlerThatEmptiesItsParent)
{
    class Emptier : public Probe {
    public:
        Emptier(bool* aliveAfter) : Probe(0, 0, 10, 10, 2), aliveAfter(aliveAfter) {}
        void Update(f32) override
        {
            if (auto* p = GetParentComponent()) {
                p->DetachAll();
                *aliveAfter = Component::IsLive(this) && !GetParent();
                SetCaption("still here");
            }
        }
        bool* aliveAfter;
    };
    auto* panel = Put(new Probe(0, 0, 100, 100, 1));
    bool aliveAfter = false;
    auto* e = new Emptier(&aliveAfter);
    panel->Add(e);
    auto* inner = new Probe(0, 0, 5, 5, 3);
    e->Add(inner);
    panel->Add(new Probe(0, 20, 10, 10, 4));
    d.Update(0.0f);
    EXPECT_TRUE(aliveAfter);
    EXPECT_TRUE(panel->Children().empty());
    EXPECT_FALSE(Component::IsLive(e));
    EXPECT_FALSE(Component::IsLive(inner));

    auto* a = new Probe(0, 0, 10, 10, 5);
    auto* b = new Probe(0, 20, 10, 10, 6);
    panel->Add(a);
    panel->Add(b);
    a->AddEventHandler(kOutClosing, panel, [](void* u, const OutputEvent*) {
        static_cast<Component*>(u)->DetachAll();
    });
    panel->RemoveAll(false);
    EXPECT_TRUE(panel->Children().empty());
    EXPECT_FALSE(Component::IsLive(a));
    EXPECT_FALSE(Component::IsLive(b));
    d.Update(0.0f);
    EXPECT_TRUE(Component::IsLive(panel));
}

// RemoveAll(false) on a widget takes its own parts too; after the frame that deletes them the
// widget goes on without them.
TEST_F(TreeChangeTest, AListWhoseBarsWereRemovedWorksWithoutThem)
{
    auto* list = Put(new GUIListControl(10, 10, 200, 100, kListSelects | kListHeader, 9));
    list->AddColumn("Name", -1, 1);
    list->RemoveAll(false);
    d.Update(0.0f);
    EXPECT_EQ(list->GetVerticalBar(), nullptr);
    EXPECT_EQ(list->GetHorizontalBar(), nullptr);
    for (int i = 0; i < 30; ++i) {
        list->AddItem(std::to_string(i).c_str(), i);
    }
    const u32 page = list->GetPageRows();
    EXPECT_GT(page, 1u);
    list->SetSelection(20);
    EXPECT_EQ(list->GetSelection(), 20);
    EXPECT_EQ(list->GetFirstRow(), 20 - page + 1);
    list->SetSelection(0);
    EXPECT_EQ(list->GetFirstRow(), 0u);
    Wheel(50, 50, true);
    list->SetSize(300, 150);
    tRect area;
    list->GetItemsArea(&area);
    EXPECT_EQ(area.right, list->ClientWidth());
    d.DisplayAll();
}

TEST_F(TreeChangeTest, AMultiLineEditWhoseBarsWereRemovedWorksWithoutThem)
{
    auto* edit = Put(new GUIEdit(10, 10, 200, 100, kEditMultiLine, 7));
    edit->RemoveAll(false);
    d.Update(0.0f);
    EXPECT_EQ(edit->GetVerticalBar(), nullptr);
    EXPECT_EQ(edit->GetHorizontalBar(), nullptr);
    edit->SetCaption("one\r\ntwo\r\nthree");
    edit->InsertText(tPoint(0, 1), "more ");
    EXPECT_EQ(std::string(edit->GetCaption().CStr()), "one\r\nmore two\r\nthree");
    edit->TakeFocus();
    Type("x");
    Wheel(50, 50, true);
    edit->SetSize(150, 80);
    d.DisplayAll();
    const std::string text = edit->GetCaption().CStr();
    EXPECT_EQ(text.size(), 21u);
    EXPECT_NE(text.find('x'), std::string::npos);
}

TEST_F(TreeChangeTest, AScrollBarWhosePartsWereRemovedWorksWithoutThem)
{
    auto* bar = Put(new GUIScrollBar(10, 10, 20, 200, 0, 5));
    bar->SetRange(10, 50, 0);
    bar->SetScrollPosition(30);
    bar->RemoveAll(false);
    d.Update(0.0f);
    EXPECT_EQ(bar->GetUpButton(), nullptr);
    EXPECT_EQ(bar->GetDownButton(), nullptr);
    EXPECT_EQ(bar->GetSlider(), nullptr);
    bar->SetRange(0, 100, 10);
    bar->SetScrollPosition(40);
    EXPECT_EQ(bar->GetScrollPosition(), 0);
    bar->ScrollBy(3);
    bar->TakeFocus();
    Key(0xC8);
    Wheel(15, 50, true);
    bar->SetSize(30, 100);
    bar->SetVisibleArea(20);
    d.DisplayAll();
    EXPECT_EQ(bar->GetScrollPosition(), 0);
}

} // namespace
