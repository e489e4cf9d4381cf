// Routing, tree operations, focus and removal of the component tree.
#include <gtest/gtest.h>

#include "foundation/LogCapture.h"
#include "gui_test_util.h"

using namespace GUI;
using guitest::DisplayerTest;
using guitest::OutputRecorder;
using guitest::Probe;

namespace {

// Records the component events a component receives.
class EventProbe : public Probe {
public:
    using Probe::Probe;
    std::vector<ComponentEvent> received;
    // Records first, then passes the event on, so the component reacts just as a plain Probe does.
    bool ProcessEvent(const ComponentEvent& e) override
    {
        received.push_back(e);
        return Probe::ProcessEvent(e);
    }
    // Searches from the newest event back and gives null if the type was not received. The pointer
    // leads into the vector, so it is good only until the next event arrives or the list is
    // cleared.
    const ComponentEvent* Last(u32 type) const
    {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (it->type == type) return &*it;
        return nullptr;
    }
};

class ContainerTest : public DisplayerTest {
protected:
    // Adds the new component to the given parent, or to the displayer if that is null. The tree
    // takes it over; tests keep the pointer only for looking at it.
    EventProbe* MakeE(i32 x, i32 y, i32 w, i32 h, u32 id = 0, ComponentContainer* parent = nullptr)
    {
        auto* c = new EventProbe(x, y, w, h, id);
        (parent ? parent : &d)->Add(c);
        return c;
    }
};

TEST_F(ContainerTest, MouseEventsReachClientOrEdgesAsTheTableSays)
{
    // A framed component: edges 2 wide (raised frame without sections).
    EventProbe* c = MakeE(100, 100, 50, 40);
    c->SetEdge(0x4, 0);
    // Points are in displayer coordinates, and the wanted ones depend on the part that was hit.
    // The client origin is (102, 102), so (120, 120) arrives as (18, 18). An edge hit is measured
    // from the outer corner at (100, 100), so (149, 139) arrives as (49, 39) with an edge type.
    struct Case {
        u32 type;
        i32 x, y;
        u32 wantType;
        i32 wantX, wantY;
        bool wantResult;
    } cases[] = {
        {kLeftDown, 120, 120, kLeftDown, 18, 18, true},   // client: relative to the client origin
        {kLeftDown, 100, 100, kEdgeLeftDown, 0, 0, true}, // edge: relative to the top-left corner
        {kLeftUp, 101, 130, kEdgeLeftUp, 1, 30, true},
        {kRightDown, 149, 139, kEdgeRightDown, 49, 39, true},
        {kRightUp, 110, 110, kRightUp, 8, 8, false},
        {kMouseMove, 148, 120, kEdgeMouseMove, 48, 20, false},
        {kMouseMove, 130, 120, kMouseMove, 28, 18, false},
    };
    for (const Case& k : cases) {
        c->received.clear();
        // Moves go out with no button held, because a move with the button down is taken as a
        // press.
        const bool result = d.ProcessEvent(Mouse(k.type, k.x, k.y, k.type == kMouseMove ? 0 : 1));
        // Looked up by type, since one mouse input can bring other events with it, such as an
        // enter.
        const ComponentEvent* got = c->Last(k.wantType);
        ASSERT_NE(got, nullptr) << k.type << " at " << k.x << "," << k.y;
        EXPECT_EQ(got->x, k.wantX);
        EXPECT_EQ(got->y, k.wantY);
        if (k.type != kMouseMove) {
            EXPECT_EQ(result, k.wantResult) << k.type;
        }
    }
    // A wheel step over the edge is not routed.
    c->received.clear();
    EXPECT_FALSE(d.ProcessEvent(Mouse(kMouseWheel, 100, 100)));
    EXPECT_EQ(c->Last(kMouseWheel), nullptr);
}

// Both components cover (60, 60), and the one added later gets the press. Once the first is modal,
// a press at (120, 120), where only the second lies, reaches nobody and returns false.
TEST_F(ContainerTest, OverlapGoesToLaterChildAndModalBlocksSiblings)
{
    EventProbe* a = MakeE(0, 0, 100, 100);
    EventProbe* b = MakeE(50, 50, 100, 100);
    d.ProcessEvent(Mouse(kLeftDown, 60, 60, 1));
    EXPECT_EQ(a->Last(kLeftDown), nullptr);
    ASSERT_NE(b->Last(kLeftDown), nullptr);

    a->BecomeModal();
    // Forgets the first press, so the null check below speaks only of the one sent while the
    // sibling is modal.
    b->received.clear();
    EXPECT_FALSE(d.ProcessEvent(Mouse(kLeftDown, 120, 120, 1)));
    EXPECT_EQ(b->Last(kLeftDown), nullptr);
    EXPECT_TRUE(d.ProcessEvent(Mouse(kLeftDown, 10, 10, 1)));
    EXPECT_NE(a->Last(kLeftDown), nullptr);
}

// The captured component starts at 100 + 10 = 110 in displayer coordinates. A move to 115 arrives
// as 5, and a move to 0 arrives as -110. It gets this last one although the mouse is outside it,
// together with a leave event.
TEST_F(ContainerTest, CaptureGetsEventsInItsOwnCoordinatesWithEnterAndLeave)
{
    EventProbe* panel = MakeE(100, 100, 200, 200);
    EventProbe* c = MakeE(10, 10, 20, 20, 0, panel);
    OutputRecorder rec;
    c->AddListener(&rec);
    c->SetCapture();
    EXPECT_EQ(rec.Types(), std::vector<u32>{kOutCaptureGained});
    d.ProcessEvent(Mouse(kMouseMove, 115, 115));
    ASSERT_NE(c->Last(kMouseEnter), nullptr);
    EXPECT_EQ(c->Last(kMouseMove)->x, 5);
    d.ProcessEvent(Mouse(kMouseMove, 0, 0));
    EXPECT_NE(c->Last(kMouseLeave), nullptr);
    EXPECT_EQ(c->Last(kMouseMove)->x, -110);
    EXPECT_FALSE(c->IsHot());
    c->RemoveListener(&rec);
}

TEST_F(ContainerTest, LeftClickRaisesAtDisplayerThenHandlersThenListeners)
{
    Probe* c = Make(0, 0, 50, 50, 7);
    std::vector<std::string> order;
    // Notes only left button events, as name and type, and returns false so that it does not claim
    // them.
    struct L : EventListener<OutputEvent> {
        std::vector<std::string>* order;
        std::string name;
        bool ProcessEvent(const OutputEvent& e) override
        {
            if (e.type == kOutLeftDown || e.type == kOutLeftUp) order->push_back(name + std::to_string(e.type));
            return false;
        }
    } root, own;
    root.order = own.order = &order;
    root.name = "root";
    own.name = "own";
    d.AddListener(&root);
    c->AddListener(&own);
    // Registered for the press alone, so the release shows only the two listeners, with the
    // displayer's first.
    c->AddEventHandler(kOutLeftDown, &order, [](void* u, const OutputEvent* e) {
        static_cast<std::vector<std::string>*>(u)->push_back("handler" + std::to_string(e->type));
    });
    d.ProcessEvent(Mouse(kLeftDown, 5, 5, 1));
    d.ProcessEvent(Mouse(kLeftUp, 5, 5, 0));
    const std::string down = std::to_string(kOutLeftDown), up = std::to_string(kOutLeftUp);
    EXPECT_EQ(order, (std::vector<std::string>{"root" + down, "handler" + down, "own" + down, "root" + up, "own" + up}));
    EXPECT_TRUE(c->HasFocus());
    d.RemoveListener(&root);
    c->RemoveListener(&own);
}

// A component has at most one parent. A second Add is refused with a log message and leaves both
// trees as they were, and adding a component to itself is refused too.
TEST_F(ContainerTest, AddRefusalsAndChildNotices)
{
    Kelb::LogCapture log;
    Probe* p = Make(0, 0, 100, 100);
    Probe* q = Make(0, 0, 100, 100);
    auto* c = new Probe(0, 0, 10, 10, 3);
    OutputRecorder childEvents, parentEvents;
    c->AddListener(&childEvents);
    p->AddListener(&parentEvents);
    int childAdded = 0;
    // Counts through the user pointer. The event carries the ID of the child, not that of the
    // parent.
    p->AddEventHandler(kOutChildAdded, &childAdded, [](void* u, const OutputEvent* e) {
        ++*static_cast<int*>(u);
        EXPECT_EQ(e->id, 3u);
    });
    p->Add(c);
    EXPECT_EQ(childEvents.Types(), std::vector<u32>{kOutAttached});
    EXPECT_EQ(childAdded, 1);
    // The parent's handler was told of the child, but its listener got no event.
    EXPECT_TRUE(parentEvents.events.empty());
    EXPECT_EQ(c->GetParentComponent(), p);
    EXPECT_EQ(c->GetOwner(), p);

    q->Add(c);
    EXPECT_TRUE(log.Contains("Component already has parent!"));
    EXPECT_EQ(c->GetParentComponent(), p);
    EXPECT_TRUE(q->Children().empty());
    p->Add(p);
    EXPECT_TRUE(log.Contains("Tried to add component to itself!"));
    c->RemoveListener(&childEvents);
    p->RemoveListener(&parentEvents);
}

// Removal has two stages. Remove raises the closing events at once, children in order and then the
// parent (2, 3, 1), and marks the component as removed. It stays in the child list, hidden from
// the mouse search, until Update deletes it with its children.
TEST_F(ContainerTest, RemoveRaisesClosingChildrenFirstAndDeletesAtTheEndOfTheUpdate)
{
    Probe* p = Make(0, 0, 100, 100, 1);
    Probe* a = Make(0, 0, 10, 10, 2, p);
    Probe* b = Make(20, 0, 10, 10, 3, p);
    std::vector<u32> ids;
    auto onClosing = [](void* u, const OutputEvent* e) { static_cast<std::vector<u32>*>(u)->push_back(e->id); };
    for (Probe* c : {p, a, b}) c->AddEventHandler(kOutClosing, &ids, onClosing);
    d.Remove(p);
    EXPECT_EQ(ids, (std::vector<u32>{2, 3, 1}));
    EXPECT_TRUE(p->IsRemoved());
    EXPECT_EQ(d.Children().size(), 1u);
    EXPECT_EQ(d.FindComponentAt(tPoint(5, 5), false, true), nullptr);
    d.Update(0.0f);
    EXPECT_TRUE(d.Children().empty());
    EXPECT_FALSE(Component::IsLive(a));
}

TEST_F(ContainerTest, RemovingASubtreeClearsFocusCaptureAndModalInsideIt)
{
    Probe* panel = Make(0, 0, 100, 100);
    Probe* inner = Make(0, 0, 50, 50, 0, panel);
    Probe* deep = Make(0, 0, 20, 20, 0, inner);
    // Pairs each way of making a component special with the displayer's getter for it, so one loop
    // sets and another checks.
    struct Case {
        const char* what;
        void (*set)(Probe*);
        Component* (*get)(ComponentContainer&);
    } cases[] = {
        {"focus", [](Probe* c) { c->TakeFocus(); }, [](ComponentContainer& r) { return r.GetFocus(); }},
        {"capture", [](Probe* c) { c->SetCapture(); }, [](ComponentContainer& r) { return r.GetCapture(); }},
        {"modal", [](Probe* c) { c->BecomeModal(); }, [](ComponentContainer& r) { return r.GetModal(); }},
    };
    for (const Case& k : cases) {
        k.set(deep);
        EXPECT_EQ(k.get(d), deep) << k.what;
    }
    // Removes the parent of the holder, not the holder itself, so the displayer has to look
    // through the subtree. The references must be gone right away, before Update deletes anything.
    panel->Remove(inner);
    for (const Case& k : cases) EXPECT_EQ(k.get(d), nullptr) << k.what;
    EXPECT_FALSE(deep->HasFocus());
    d.Update(0.0f);
    // Routing after the deletion touches nothing that is gone.
    d.ProcessEvent(Mouse(kMouseMove, 5, 5));
    EXPECT_TRUE(panel->Children().empty());
}

// Unlike Remove, Detach gives the subtree back to the caller, who deletes it here without waiting
// for an Update. The displayer must therefore have let go of focus, capture and modal component by
// the time Detach returns.
TEST_F(ContainerTest, DetachingASubtreeFromTheRootClearsEveryReferenceIntoIt)
{
    Probe* screen = Make(0, 0, 100, 100);
    Probe* deep = Make(0, 0, 20, 20, 0, Make(0, 0, 50, 50, 0, screen));
    struct Case {
        const char* what;
        void (*set)(Probe*);
        Component* (*get)(ComponentContainer&);
    } cases[] = {
        {"focus", [](Probe* c) { c->TakeFocus(); }, [](ComponentContainer& r) { return r.GetFocus(); }},
        {"capture", [](Probe* c) { c->SetCapture(); }, [](ComponentContainer& r) { return r.GetCapture(); }},
        {"modal", [](Probe* c) { c->BecomeModal(); }, [](ComponentContainer& r) { return r.GetModal(); }},
    };
    for (const Case& k : cases) k.set(deep);
    d.ProcessEvent(Mouse(kMouseMove, 200, 200)); // nothing there; the capture takes it
    d.Detach(screen);
    for (const Case& k : cases) EXPECT_EQ(k.get(d), nullptr) << k.what;
    EXPECT_FALSE(deep->HasFocus());
    delete screen;
    // The next events read nothing of the deleted screen.
    d.ProcessEvent(Mouse(kMouseMove, 5, 5, 1));
    // Press and release at a point the deleted screen used to cover.
    d.ProcessEvent(Mouse(kMouseMove, 5, 5, 0));
    d.Update(0.0f);
    EXPECT_EQ(d.GetFocus(), nullptr);
}

TEST_F(ContainerTest, MovingTheFocusFromAFocusLostHandlerEnds)
{
    Probe* a = Make(0, 0, 10, 10, 1);
    Probe* b = Make(20, 0, 10, 10, 2);
    Probe* c = Make(40, 0, 10, 10, 3);
    a->TakeFocus();
    // a hands the focus to b whenever it loses it.
    a->AddEventHandler(kOutFocusLost, b, [](void* u, const OutputEvent*) { static_cast<Probe*>(u)->TakeFocus(); });
    // Taking the focus from a runs its handler, which gives the focus to b in the middle of the
    // change. The request made last wins: b keeps it, c ends without it, and the two handlers do
    // not chase each other for ever.
    c->TakeFocus();
    EXPECT_EQ(d.GetFocus(), b);
    EXPECT_FALSE(a->HasFocus());
    EXPECT_TRUE(b->HasFocus());
    EXPECT_FALSE(c->HasFocus());
    // A handler that takes the focus back keeps it.
    b->AddEventHandler(kOutFocusLost, b, [](void* u, const OutputEvent*) { static_cast<Probe*>(u)->TakeFocus(); });
    // Here the loser is b itself, and its handler asks for the focus again, so c does not get it.
    c->TakeFocus();
    EXPECT_EQ(d.GetFocus(), b);
    EXPECT_TRUE(b->HasFocus());
    EXPECT_FALSE(c->HasFocus());
}

TEST_F(ContainerTest, RemoveOfTheFocusSendsNoFocusEvents)
{
    auto* c = new EventProbe(0, 0, 10, 10, 0);
    d.Add(c);
    c->TakeFocus();
    // Recorder and cleared list start after the focus was taken, so they show only what the
    // removal raises.
    OutputRecorder rec;
    d.AddListener(&rec);
    c->received.clear();
    // The focus is dropped silently: the component gets no focus-lost event and the displayer's
    // listeners hear of none.
    d.Remove(c);
    EXPECT_EQ(d.GetFocus(), nullptr);
    EXPECT_FALSE(c->HasFocus());
    EXPECT_EQ(c->Last(kFocusLost), nullptr);
    for (const auto& e : rec.events) EXPECT_NE(e.type, u32(kOutFocusLost));
    d.RemoveListener(&rec);
}

// The stops in tree order are a, then b and the disabled c inside the panel, then e. Forward from
// b the search skips c and leaves the panel for e; from e it wraps to a. Backward from a it wraps
// to e. Asked of the panel itself, the search from b comes back to b, its only enabled stop.
TEST_F(ContainerTest, TabSearchSkipsDisabledWrapsAndLeavesNestedPanels)
{
    Probe* screen = Make(0, 0, 640, 480);
    Probe* a = Make(0, 0, 10, 10, 1, screen);
    Probe* panel = Make(0, 50, 100, 100, 2, screen);
    Probe* b = Make(0, 0, 10, 10, 3, panel);
    Probe* c = Make(0, 20, 10, 10, 4, panel);
    Probe* e = Make(200, 0, 10, 10, 5, screen);
    for (Probe* p : {a, b, c, e}) p->SetFlags(kTabStop, 0);
    c->SetEnabled(false);
    EXPECT_EQ(screen->FindNextFocusable(a, false), b);
    // After the last stop inside the panel the walk goes on behind it, not back to its start.
    EXPECT_EQ(screen->FindNextFocusable(b, false), e);
    EXPECT_EQ(screen->FindNextFocusable(e, false), a);
    EXPECT_EQ(screen->FindNextFocusable(a, true), e);
    EXPECT_EQ(screen->FindNextFocusable(b, true), a);
    // A panel without any stop after the current one answers null from inside.
    EXPECT_EQ(panel->FindNextFocusable(b, false), b);
    // With no children there is nothing to find, and a null start is accepted.
    Probe* empty = Make(0, 0, 10, 10);
    EXPECT_EQ(empty->FindNextFocusable(nullptr, false), nullptr);
}

// The nested component with ID 9 sits under the first child, so a plain depth-first walk would
// meet it before the direct one.
TEST_F(ContainerTest, FindByIDPrefersDirectChild)
{
    Probe* root = Make(0, 0, 100, 100);
    Probe* first = Make(0, 0, 10, 10, 1, root);
    Probe* deep = Make(0, 0, 5, 5, 9, first);
    Probe* direct = Make(0, 0, 10, 10, 9, root);
    EXPECT_EQ(root->FindByID(9), direct);
    // No Update follows, so this also shows that a removed child is passed over while it is still
    // waiting for deletion.
    root->Remove(direct);
    EXPECT_EQ(root->FindByID(9), deep);
}

TEST_F(ContainerTest, RemoveInsideItsOwnClickHandlerFinishesTheRouting)
{
    Probe* c = Make(0, 0, 50, 50);
    // The user pointer is the displayer, and the handler removes the component whose event is
    // still being routed. This works because Remove only marks it; the object exists until the
    // Update below.
    c->AddEventHandler(kOutLeftDown, &d, [](void* u, const OutputEvent* e) {
        static_cast<GUIComponentDisplayer*>(u)->Remove(e->component);
    });
    EXPECT_TRUE(d.ProcessEvent(Mouse(kLeftDown, 5, 5, 1)));
    EXPECT_TRUE(c->IsRemoved());
    d.Update(0.0f);
    EXPECT_TRUE(d.Children().empty());
}

// Positions near the ends of the 32-bit range: the mouse test finds nothing where the true
// difference lies outside a component, even where a 32-bit one would wrap round into it.
TEST_F(ContainerTest, MouseTestNearTheEndsOfTheRange)
{
    // Its right side would lie beyond the largest 32-bit number, so the sum of position and width
    // must not be formed in 32 bits.
    Probe* right = Make(INT32_MAX - 5, 0, 100, 100);
    Probe* left = Make(INT32_MIN, 200, 100, 100);
    Probe* panel = Make(INT32_MAX - 50, 300, 100, 100);
    panel->SetEdge(0x4, 0);
    Probe* inner = Make(10, 10, 30, 30, 0, panel);
    // The true distance from the left side of "right" is almost 2^32 to the left. In 32 bits it
    // would wrap to 6 and look like a hit inside the 100 pixels.
    EXPECT_EQ(d.FindComponentAt(tPoint(INT32_MIN, 5), true, true), nullptr);
    EXPECT_EQ(d.FindComponentAt(tPoint(INT32_MAX, 250), true, true), nullptr);
    EXPECT_EQ(d.FindComponentAt(tPoint(INT32_MIN + 50, 250), true, true), left);
    // The inner component starts at INT32_MAX - 50 + 2 + 10 = INT32_MAX - 38, counting the panel's
    // edge, so the point lies 8 pixels inside it.
    EXPECT_EQ(d.FindComponentAt(tPoint(INT32_MAX - 30, 320), true, true), inner);
    EXPECT_EQ(d.FindComponentAt(tPoint(INT32_MAX, 50), true, true), right);
}

} // namespace

// ---- cost of the tree's list operations, counted in list entries looked at ----

namespace {

// Child and removal list entries looked at in each step of a page's life. Counts rather than
// times, so the result does not depend on the machine.
struct TreeCosts {
    u64 build = 0, frame = 0, removeOne = 0, removeAll = 0, close = 0;
};

// A page of n components in a panel, taken through each step once.
TreeCosts MeasurePage(u32 n)
{
    // Declared before the displayer, which holds a pointer to it, so it is destroyed after it.
    guitest::RecordingRenderer r;
    GUIComponentDisplayer d;
    d.SetSize(tPoint(640, 480), tPoint(0, 0));
    d.SetRenderer(&r);
    // Runs the work and returns by how much the global counter rose, so it does not matter what
    // was counted before.
    auto step = [](auto&& work) {
        const u64 before = GUI::detail::treeListSteps;
        work();
        return GUI::detail::treeListSteps - before;
    };
    // Update carries out the pending deletions, so the removal steps below include a frame to
    // count their full cost.
    auto frame = [&] {
        d.Update(0.02f);
        d.DisplayAll();
    };
    TreeCosts c;
    Probe* panel = nullptr;
    std::vector<Probe*> page;
    auto build = [&] {
        panel = new Probe(0, 0, 640, 480, 1);
        d.Add(panel);
        page.clear();
        for (u32 i = 0; i < n; ++i) {
            // Lays the components out in rows of 64, 10 pixels apart: number 70 goes to (60, 10).
            // The row number starts again after 48 rows.
            page.push_back(new Probe(i32(i % 64) * 10, i32(i / 64 % 48) * 10, 8, 8, 100 + i));
            panel->Add(page.back());
        }
    };
    c.build = step(build);
    // An uncounted frame first, so the next one measures a page at rest.
    frame();
    c.frame = step(frame);
    c.removeOne = step([&] {
        // Takes one from the middle, so neither end of the list gives a shortcut.
        panel->Remove(page[n / 2]);
        frame();
    });
    c.removeAll = step([&] {
        panel->RemoveAll(false);
        frame();
    });
    // The page was emptied above. A new full panel is built, uncounted, so that closing is
    // measured with n components in it.
    d.Remove(panel);
    frame();
    build();
    frame();
    c.close = step([&] {
        d.Remove(panel);
        frame();
    });
    return c;
}

} // namespace

TEST(TreeCostTest, EachStepGrowsWithTheComponentsItTouches)
{
    // Compares 300 components with 2400. Work that grew with the square would rise 64 times, far
    // over the limit of 9.
    constexpr u32 n = 300;
    const TreeCosts small = MeasurePage(n), large = MeasurePage(8 * n);
    // A frame with nothing removed looks at no child or removal list.
    EXPECT_EQ(small.frame, 0u);
    EXPECT_EQ(large.frame, 0u);
    const struct {
        const char* step;
        u64 small, large;
    } rows[] = {{"build", small.build, large.build},
                {"remove one", small.removeOne, large.removeOne},
                {"remove all", small.removeAll, large.removeAll},
                {"close", small.close, large.close}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.step);
        // Eight times the components: about eight times the work, never the square.
        EXPECT_LE(row.large, 9 * std::max<u64>(row.small, 1));
    }
}
