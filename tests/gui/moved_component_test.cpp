// Components that a game moves between panels (a palette, a dragged item) and deletes itself:
// no reference of the tree outlives the component it names (issue 59).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui_test_util.h"

using namespace GUI;
using guitest::DisplayerTest;
using guitest::OutputRecorder;
using guitest::Probe;

namespace {

// The cases below set the references up through functions that reach the displayer.
class MovedComponentTest : public DisplayerTest {
public:
    using DisplayerTest::d;
    using DisplayerTest::Mouse;
};

bool Has(const std::vector<u32>& types, u32 type) { return std::find(types.begin(), types.end(), type) != types.end(); }

ComponentEvent Key(u32 type, u16 key)
{
    ComponentEvent e;
    e.type = type;
    e.key = key;
    return e;
}

// Made in P1, moved to P2 with Detach and Add, and P1 then deleted (by Remove at the end of the
// update, or by its caller after a Detach): the moved component's owner is gone, and what
// follows owner links (IsDescendantOf, SetVisible of another while it has the focus, a click on
// it while a sibling is modal) reads nothing of P1.
TEST_F(MovedComponentTest, AnOwnerThatIsDeletedIsNobodysOwner)
{
    for (const bool byRemove : {true, false}) {
        SCOPED_TRACE(byRemove ? "P1 removed" : "P1 detached and deleted");
        Probe* p1 = Make(0, 0, 100, 100, 1);
        Probe* p2 = Make(200, 0, 100, 100, 2);
        Probe* other = Make(400, 0, 50, 50, 5);
        Probe* moved = Make(10, 10, 30, 30, 3, p1);
        Probe* sibling = Make(50, 10, 30, 30, 4, p2);
        // A copy names the same owner; a component made in the moved one has it as owner.
        auto* copy = static_cast<Component*>(moved->Clone());
        Probe* inner = Make(0, 0, 10, 10, 6, moved);
        ASSERT_EQ(moved->GetOwner(), p1);
        ASSERT_EQ(copy->GetOwner(), p1);
        p1->Detach(moved);
        p2->Add(moved);
        EXPECT_EQ(moved->GetOwner(), p1); // Detach keeps the owner, as the Part says
        EXPECT_TRUE(moved->IsDescendantOf(p1));
        if (byRemove) {
            d.Remove(p1);
            d.Update(0.0f);
        } else {
            d.Detach(p1);
            delete p1;
        }
        EXPECT_EQ(moved->GetOwner(), nullptr);
        EXPECT_EQ(copy->GetOwner(), nullptr);
        EXPECT_EQ(inner->GetOwner(), moved);
        EXPECT_TRUE(moved->IsDescendantOf(p2));
        EXPECT_TRUE(inner->IsDescendantOf(p2));
        EXPECT_FALSE(moved->IsDescendantOf(other));
        EXPECT_FALSE(inner->IsDescendantOf(other));

        moved->TakeFocus();
        other->SetVisible(false);
        EXPECT_EQ(d.GetFocus(), moved);
        other->SetVisible(true);

        // The sibling is modal: a click on the moved component (beside its inner one) does not
        // reach it; without the modal one it does.
        OutputRecorder rec;
        moved->AddListener(&rec);
        sibling->BecomeModal();
        const tRect r = moved->GetRootRect();
        d.ProcessEvent(Mouse(kLeftDown, r.left + 20, r.top + 20, 1));
        EXPECT_FALSE(Has(rec.Types(), kOutLeftDown));
        d.SetModal(nullptr);
        d.ProcessEvent(Mouse(kLeftDown, r.left + 20, r.top + 20, 1));
        EXPECT_TRUE(Has(rec.Types(), kOutLeftDown));
        moved->RemoveListener(&rec);
        delete copy;
        d.RemoveAll(false);
        d.Update(0.0f);
    }
}

// Detach touches no root reference, as the Part says; the caller then deletes the component it
// took out. The deleted component is no longer the root's focus, capture, modal, moved or
// dragged one, nor its old parent's hot child; the events after the deletion read nothing of it.
TEST_F(MovedComponentTest, AComponentThatIsDeletedIsNoRootReference)
{
    struct Case {
        const char* what;
        void (*set)(MovedComponentTest&, Probe* panel, Probe* c);
        Component* (*get)(ComponentContainer& root, Probe* panel);
    };
    const Case cases[] = {
        {"focus", [](MovedComponentTest&, Probe*, Probe* c) { c->TakeFocus(); },
         [](ComponentContainer& r, Probe*) { return r.GetFocus(); }},
        {"capture", [](MovedComponentTest&, Probe*, Probe* c) { c->SetCapture(); },
         [](ComponentContainer& r, Probe*) { return r.GetCapture(); }},
        {"modal", [](MovedComponentTest&, Probe*, Probe* c) { c->BecomeModal(); },
         [](ComponentContainer& r, Probe*) { return r.GetModal(); }},
        {"hot", [](MovedComponentTest& t, Probe*, Probe* c) {
             const tRect r = c->GetRootRect();
             t.d.ProcessEvent(t.Mouse(kMouseMove, r.left + 5, r.top + 5));
         },
         [](ComponentContainer&, Probe* panel) { return panel->GetHot(); }},
        {"moving", [](MovedComponentTest& t, Probe*, Probe* c) {
             c->SetEdge(0x4, 0);
             c->SetFlags(kMovable, 0);
             const tRect r = c->GetRootRect();
             t.d.ProcessEvent(t.Mouse(kMouseMove, r.left, r.top, 1)); // a press on its edge
         },
         [](ComponentContainer& r, Probe*) { return r.GetMoving(); }},
        {"drag source", [](MovedComponentTest& t, Probe*, Probe* c) {
             c->SetFlags(kDraggable, 0);
             c->AddEventHandler(kOutDragVisualWanted, nullptr, [](void*, const OutputEvent* e) {
                 ParamToPointer<tDragRecord>(e->param1)->visual = new Probe(0, 0, 5, 5, 99);
             });
             const tRect r = c->GetRootRect();
             t.d.ProcessEvent(t.Mouse(kMouseMove, r.left + 10, r.top + 10, 1)); // the press
             t.d.ProcessEvent(t.Mouse(kMouseMove, r.left + 20, r.top + 10, 1)); // the drag
         },
         [](ComponentContainer& r, Probe*) { return r.GetDragSource(); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Probe* panel = Make(100, 100, 200, 200, 1);
        Probe* c = Make(10, 10, 50, 50, 2, panel);
        c->SetFlags(kTabStop, 0);
        Make(100, 100, 20, 20, 3, panel)->SetFlags(kTabStop, 0);
        k.set(*this, panel, c);
        ASSERT_EQ(k.get(d, panel), c);
        panel->Detach(c);
        EXPECT_EQ(k.get(d, panel), c);
        delete c;
        EXPECT_EQ(k.get(d, panel), nullptr);
        d.ProcessEvent(Key(kKeyDown, 30));
        d.ProcessEvent(Key(kCharacter, 'a'));
        d.ProcessEvent(Key(kKeyDown, 15)); // Tab
        d.ProcessEvent(Mouse(kMouseMove, 115, 115, 0));
        d.ProcessEvent(Mouse(kMouseMove, 500, 400, 0));
        d.ProcessEvent(Mouse(kLeftDown, 115, 115, 1));
        d.ProcessEvent(Mouse(kMouseMove, 500, 400, 0));
        d.Update(0.0f);
        d.DisplayAll();
        d.RemoveAll(false);
        d.Update(0.0f);
        EXPECT_EQ(d.GetFocus(), nullptr);
        EXPECT_EQ(d.GetCapture(), nullptr);
        EXPECT_EQ(d.GetModal(), nullptr);
        EXPECT_EQ(d.GetMoving(), nullptr);
        EXPECT_EQ(d.GetDragVisual(), nullptr);
        EXPECT_EQ(d.GetDragSource(), nullptr);
    }
}

// A component deleted by its caller while it still stands in its parent takes itself out of the
// parent's list and out of every reference to it.
TEST_F(MovedComponentTest, AComponentDeletedInItsParentLeavesIt)
{
    Probe* panel = Make(0, 0, 200, 200, 1);
    Probe* c = Make(10, 10, 50, 50, 2, panel);
    Probe* gone = Make(100, 10, 50, 50, 3, panel);
    panel->Remove(gone);
    c->TakeFocus();
    d.ProcessEvent(Mouse(kMouseMove, 20, 20));
    ASSERT_EQ(panel->GetHot(), c);
    delete c;
    delete gone;
    EXPECT_TRUE(panel->Children().empty());
    EXPECT_EQ(panel->GetHot(), nullptr);
    EXPECT_EQ(d.GetFocus(), nullptr);
    d.ProcessEvent(Mouse(kMouseMove, 300, 300));
    d.ProcessEvent(Key(kKeyDown, 30));
    d.Update(0.0f);
    EXPECT_TRUE(panel->Children().empty());
}

// Removed, then detached and added again: a live component, drawn, given events, taken by
// Remove, and deleted at the end of the update that follows.
TEST_F(MovedComponentTest, AComponentAddedAgainAfterItsRemovalIsLive)
{
    std::vector<std::string> log;
    Probe* p1 = Make(0, 0, 100, 100, 1);
    Probe* p2 = Make(200, 0, 100, 100, 2);
    Probe* c = Make(10, 10, 30, 30, 3, p1);
    Probe* child = Make(0, 0, 10, 10, 4, c);
    c->log = &log;
    c->name = "c";
    p1->Remove(c);
    ASSERT_TRUE(c->IsRemoved());
    p1->Detach(c);
    p2->Add(c);
    EXPECT_FALSE(c->IsRemoved());
    EXPECT_TRUE(c->IsVisible());
    EXPECT_TRUE(c->IsEnabled());
    EXPECT_TRUE(child->IsEnabled());
    EXPECT_FALSE(c->IsClosing());
    d.Update(0.0f);
    ASSERT_EQ(p2->Children().size(), 1u);
    EXPECT_EQ(p2->FindComponentByID(3), c);

    log.clear();
    d.DisplayAll();
    EXPECT_NE(std::find(log.begin(), log.end(), "draw c"), log.end());

    OutputRecorder rec;
    c->AddListener(&rec);
    d.ProcessEvent(Mouse(kLeftDown, 235, 35, 1)); // inside c, outside its child
    EXPECT_TRUE(Has(rec.Types(), kOutLeftDown));
    EXPECT_EQ(d.GetFocus(), c);
    EXPECT_TRUE(Has(rec.Types(), kOutFocusGained));
    c->RemoveListener(&rec);

    p2->Remove(c);
    EXPECT_TRUE(c->IsRemoved());
    EXPECT_EQ(d.GetFocus(), nullptr);
    d.Update(0.0f);
    EXPECT_TRUE(p2->Children().empty());
    EXPECT_TRUE(p1->Children().empty());
}

} // namespace
